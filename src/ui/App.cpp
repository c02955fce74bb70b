#include "ui/App.h"

#include "document/Commands.h"
#include "document/Document.h"
#include "platform/Socket.h"
#include "qtglue/QtNotifiers.h"
#include "ui/MainFrame.h"
#include "ui/ProxyTreeView.h"
#include "ui/QtMessageBox.h"
#include "ui/ResultView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

const char* const kJapaneseUiFonts[] = {"MS PGothic",   "IPAPGothic",       "VL PGothic",
                                        "TakaoPGothic", "Noto Sans CJK JP", nullptr};

namespace {

// The system's Japanese fallback is often a fixed-width face, which makes the whole window
// look like a terminal; a proportional one is taken when the system has one, else the
// system's choice stays.
void useJapaneseUiFont()
{
    QStringList families;
    for (const char* const* f = kJapaneseUiFonts; *f; ++f)
        if (QFontDatabase::hasFamily(QString::fromUtf8(*f)))
            families << QString::fromUtf8(*f);
    if (families.isEmpty())
        return;
    QFont font = QApplication::font();
    font.setFamilies(families);
    QApplication::setFont(font);
}

} // namespace

bool LoadQtJapanese(QTranslator& translator)
{
    return translator.load(QStringLiteral("qtbase_ja"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

bool UseJapaneseInterface(QTranslator& translator)
{
    // The program speaks Japanese whatever the system's language, so Qt's own buttons and
    // dialogs do too; without the translation they stay in English.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    useJapaneseUiFont();
    if (!LoadQtJapanese(translator))
        return false;
    QCoreApplication::installTranslator(&translator);
    return true;
}

CQuorvantelixApp::CQuorvantelixApp()
    : m_qtJapanese(std::make_unique<QTranslator>()),
      m_boxes(std::make_unique<QtMessageBoxHandler>()),
      m_notifiers(std::make_unique<InstallQtNotifiers>())
{
    UseJapaneseInterface(*m_qtJapanese);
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
