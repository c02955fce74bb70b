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
      m_notifiers(std::make_unique<InstallQtNotifiers>()), m_program(*m_boxes)
{
    UseJapaneseInterface(*m_qtJapanese);
}

CQuorvantelixApp::~CQuorvantelixApp() = default;

bool CQuorvantelixApp::InitInstance()
{
    struct QtSteps
    {
        void SocketsFailed() { platform::ShowMessageBox(kSocketInitFailed); }
        bool Create(CMainFrame&) { return true; }
        QString IdleText() { return QString::fromUtf8(kIdleText); }
        void Show(CMainFrame& frame) { frame.show(); }
    };
    return m_program.Start(QtSteps{});
}
