#include "ui/App.h"

#include "document/Document.h"
#include "platform/Socket.h"
#include "qtglue/QtNotifiers.h"
#include "ui/Commands.h"
#include "ui/MainFrame.h"
#include "ui/ProxyTreeView.h"
#include "ui/QtMessageBox.h"
#include "ui/ResultView.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool LoadQtJapanese(QTranslator& translator)
{
    return translator.load(QStringLiteral("qtbase_ja"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

CQuorvantelixApp::CQuorvantelixApp()
    : m_qtJapanese(std::make_unique<QTranslator>()),
      m_boxes(std::make_unique<QtMessageBoxHandler>()),
      m_notifiers(std::make_unique<InstallQtNotifiers>())
{
    // The program speaks Japanese whatever the system's language, so Qt's own buttons and
    // dialogs do too; without the translation they stay in English.
    if (LoadQtJapanese(*m_qtJapanese))
        QCoreApplication::installTranslator(m_qtJapanese.get());
    platform::SetMessageBoxHandler(m_boxes.get());
}

CQuorvantelixApp::~CQuorvantelixApp()
{
    m_frame.reset();
    m_doc.reset();
    platform::SetMessageBoxHandler(nullptr);
}

bool CQuorvantelixApp::InitInstance()
{
    if (!platform::InitSockets()) {
        platform::ShowMessageBox(kSocketInitFailed);
        return false;
    }
    // The document loads everything (its message boxes come before the window), then
    // the frame and its views are made and filled.
    m_doc = std::make_unique<CQuorvantelixDoc>();
    m_frame = std::make_unique<CMainFrame>(*m_doc);
    m_frame->TreeView().OnInitialUpdate();
    m_frame->ResultView().OnInitialUpdate();
    m_frame->SetMessageText(QString::fromUtf8(kIdleText));
    m_frame->UpdateCommandUI();
    m_frame->show();
    return true;
}
