// Opens the window under a real X server (Xvfb), runs a check against local proxies and
// saves pictures of what a user sees: before, during and after the run, an open context
// menu, a drag in progress, the three pages of the settings dialog, the dialog after Enter
// (pressed on the X server's keyboard), a file dialog, the close guard and the question of
// the start command when the test file cannot be fetched, the last three
// with Qt's own Japanese texts.
#include "RawClient.h"
#include "ScriptedServer.h"
#include "TempDir.h"
#include "Tinyproxy.h"
#include "check/Payload.h"
#include "document/Commands.h"
#include "document/Document.h"
#include "platform/MessageBox.h"
#include "platform/Socket.h"
#include "proxylist/ProxyList.h"
#include "qtglue/QtNotifiers.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "ui/App.h"
#include "ui/Icons.h"
#include "ui/LockKeys.h"
#include "ui/MainFrame.h"
#include "ui/ProxyTreeView.h"
#include "ui/QtMessageBox.h"
#include "ui/ResultView.h"
#include "ui/SettingDialog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <functional>

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace testsupport;

namespace {

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void shoot(const QWidget& w, const QString& path)
{
    const QRect r = w.frameGeometry();
    QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(path);
    std::printf("wrote %s\n", path.toLocal8Bit().constData());
}

Display* xDisplay()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// A key pressed and released on the X server's keyboard: it reaches whichever window the
// server gives the focus, the way a user's key press does.
void pressKey(KeySym key)
{
    Display* display = xDisplay();
    if (!display)
        return;
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}

// Once the modal window that `open` shows is up: its picture, together with the window
// `under`, then `close` (a key) ends it. Returns once `open` has returned.
void shootModal(const QWidget& under, const QString& path, KeySym close,
                const std::function<void()>& open)
{
    QTimer::singleShot(800, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            std::fprintf(stderr, "no modal window for %s\n", path.toLocal8Bit().constData());
            return;
        }
        const QRect r = under.frameGeometry().united(modal->frameGeometry());
        QGuiApplication::primaryScreen()
            ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
            .save(path);
        std::printf("wrote %s\n", path.toLocal8Bit().constData());
        pressKey(close);
    });
    open();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: quorvantelix-screens OUTDIR\n");
        return 2;
    }
    QApplication app(argc, argv);
    InstallQtNotifiers notifiers;
    QApplication::setWindowIcon(icons::AppIcon());
    QTranslator qtJapanese;
    if (!UseJapaneseInterface(qtJapanese))
        std::fprintf(stderr, "Qt's Japanese translation is not installed\n");
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    platform::InitSockets();
    platform::RecordingMessageBoxHandler boxes;

    TempDir dir;
    Tinyproxy tiny;
    if (!tiny.ok()) {
        std::fprintf(stderr, "%s\n", tiny.error().c_str());
        return 1;
    }
    const int serverPort = ScriptedServer::unusedPort();
    // Fake proxies that fetch the file from the built-in server: one slow, one that
    // changes a byte on the way.
    auto relay = [serverPort](int delayMs, bool corrupt) {
        return [=](int, const std::string& request) {
            if (request.empty())
                return Exchange{};
            std::string answer =
                RawExchange(serverPort, {"GET /Quorvantelix.zip HTTP/1.0\r\n\r\n"}).received;
            if (corrupt && answer.size() > 300)
                answer[answer.size() - 200] ^= 1;
            return Exchange{.delayMs = delayMs, .answer = answer};
        };
    };
    ScriptedServer slow(relay(1300, false));
    ScriptedServer corrupting(relay(0, true));
    const int dead = ScriptedServer::unusedPort();
    const std::string tp = std::to_string(tiny.port());
    WriteFileBytes(dir.file("proxies.txt"),
                   "127.0.0.1:" + tp + "\r\n127.0.0.1:" + std::to_string(slow.port()) +
                       "\r\n127.0.0.1:" + std::to_string(dead) + "\r\n127.0.0.1:" +
                       std::to_string(corrupting.port()) + "\r\nlocalhost:" + tp + "\r\n");
    WriteFileBytes(dir.file("sleipnir-proxy.ini"),
                   "[Proxy]\r\nCount=2\r\nProxy0_Title=\"localhost:" + tp +
                       "\"\r\nProxy0_HTTP=\"localhost\"\r\nProxy0_HTTPPort=" + tp +
                       "\r\nProxy1_Title=\"127.0.0.1:" + std::to_string(slow.port()) + "\"\r\n");
    SettingsRecord shown;
    ApplyDefaultSettings(shown);
    shown.nServerMode = 1;
    shown.nPort = serverPort;
    shown.strHostAddr = "127.0.0.1";
    shown.nRepeat = 3;
    shown.dNgPercent = 50;
    shown.dSlowSec = 1.0;
    shown.nMaxThreads = 3;
    // The lists are bound by names relative to the start-up directory, so the pictures show
    // a user's file names and not where this run's scratch directory happens to be.
    QDir::setCurrent(QString::fromStdString(dir.path()));
    ProxyLists bound;
    bound[0].m_strListFile = "proxies.txt";
    bound[1].m_strListFile = "sleipnir-proxy.ini";
    bound[1].m_bSleipnir = true;
    SaveSettingsFile(dir.file("Quorvantelix.ini"), shown, bound);

    CQuorvantelixDoc doc(DocumentStartup{dir.path()});
    // The pictures have always been taken with the defaults' give-up threshold, which a
    // start-up that reads its settings file does not set.
    doc.SettingsToEdit().nGiveUpSec = shown.nGiveUpSec;
    CMainFrame frame(doc);
    frame.TreeView().OnInitialUpdate();
    frame.ResultView().OnInitialUpdate();
    frame.SetMessageText(QString::fromUtf8(kIdleText));
    frame.move(20, 20);
    frame.resize(900, 560);
    frame.Splitter().setSizes({380, 520});
    frame.show();
    // Num Lock on, so the status bar shows one lit indicator.
    if (Display* display = xDisplay()) {
        XkbLockModifiers(display, XkbUseCoreKbd, Mod2Mask, Mod2Mask);
        XFlush(display);
    }
    spin(600);
    std::printf("lock keys: caps %d, num %d\n", LockKeyState(LockKey::Caps).value_or(false),
                LockKeyState(LockKey::Num).value_or(false));
    shoot(frame, out + QStringLiteral("/before.png"));

    CQuorvantelixView& tree = frame.TreeView();
    tree.setCurrentItem(tree.ItemFor(EntryHint(0, 1)));
    frame.OnCommand(ID_CHECK_START);
    spin(1600);
    shoot(frame, out + QStringLiteral("/during.png"));
    QElapsedTimer t;
    t.start();
    while (!doc.IsIdle() && t.elapsed() < 120000)
        spin(100);
    tree.setCurrentItem(tree.ItemFor(EntryHint(0, 1)));
    spin(400);
    shoot(frame, out + QStringLiteral("/after.png"));

    // A second run, stopped while the slow proxy is being probed: the judged keep their
    // verdicts, the cut probes are not counted, and the status bar says so.
    frame.OnCommand(ID_CHECK_START);
    t.restart();
    while (doc.List(0).Figures(1).nStatus != STATUS_CHECKING && t.elapsed() < 30000)
        spin(20);
    spin(300);
    shoot(frame, out + QStringLiteral("/stopping.png"));
    frame.OnCommand(ID_CHECK_STOP);
    t.restart();
    while (!doc.IsIdle() && t.elapsed() < 30000)
        spin(20);
    std::printf("the stop took %lld ms\n", static_cast<long long>(t.elapsed()));
    spin(400);
    shoot(frame, out + QStringLiteral("/stopped.png"));

    // An open context menu over an entry.
    const auto runMenu =
        CQuorvantelixView::s_runMenu.Replace([&](QMenu& menu, const QPoint& pos) -> QAction* {
            menu.popup(pos);
            spin(500);
            shoot(frame, out + QStringLiteral("/context-menu.png"));
            menu.close();
            return nullptr;
        });
    QTest::mouseClick(tree.viewport(), Qt::RightButton, {},
                      tree.visualItemRect(tree.ItemFor(EntryHint(0, 3))).center());
    spin(200);

    // A drag in progress, from list 0 towards the folder of list 1.
    QWidget* vp = tree.viewport();
    const QPoint from = tree.visualItemRect(tree.ItemFor(EntryHint(0, 0))).center();
    const QPoint to = tree.visualItemRect(tree.ItemFor(FolderHint(1))).center() + QPoint(30, 4);
    QTest::mousePress(vp, Qt::LeftButton, {}, from);
    QTest::mouseMove(vp, from + QPoint(0, 12));
    QTest::mouseMove(vp, to);
    spin(500);
    shoot(frame, out + QStringLiteral("/drag.png"));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(5, vp->height() - 3));
    spin(200);

    // From here on, message boxes are real windows.
    QtMessageBoxHandler realBoxes;
    platform::SetMessageBoxHandler(&realBoxes);

    // The settings dialog, one picture per page; then Enter in a field of the last page,
    // which holds a time-out out of range: OK validates and says so. Then a file dialog
    // from a browse button.
    const auto runDialog = CMainFrame::s_runDialog.Replace([&](QDialog& d) {
        auto& dialog = static_cast<CSettingDialog&>(d);
        dialog.move(frame.pos() + QPoint(200, 60));
        dialog.show();
        dialog.activateWindow();
        for (int page = 0; page < 3; ++page) {
            dialog.SelectTab(page);
            spin(400);
            shoot(dialog, out + QStringLiteral("/settings-%1.png").arg(page + 1));
        }
        dialog.m_page3.m_timeout->setText(QStringLiteral("5"));
        dialog.m_page3.m_repeat->setFocus();
        spin(300);
        shootModal(dialog, out + QStringLiteral("/settings-enter.png"), XK_Return, [&] {
            pressKey(XK_Return);
            spin(1500);
        });
        std::printf("after Enter: %s, focus on the time-out: %d\n",
                    dialog.isVisible() ? "the dialog stays open" : "the dialog closed",
                    dialog.focusWidget() == dialog.m_page3.m_timeout);
        dialog.m_page3.m_timeout->setText(QStringLiteral("10"));
        dialog.SelectTab(0);
        spin(300);
        QWidget* browse = dialog.m_page1.m_edit[0]->nextInFocusChain();
        shootModal(dialog, out + QStringLiteral("/file-dialog.png"), XK_Escape,
                   [&] { QTest::mouseClick(browse, Qt::LeftButton); });
        return static_cast<int>(QDialog::Rejected);
    });
    frame.OnCommand(ID_SETTING);
    spin(300);

    // The close guard with unsaved changes; Escape cancels it and the window stays.
    doc.MarkChanged();
    frame.activateWindow();
    spin(300);
    shootModal(frame, out + QStringLiteral("/close-guard.png"), XK_Escape, [&] { frame.close(); });
    std::printf("after the close guard: %s\n", frame.isVisible() ? "still open" : "closed");
    doc.DiscardChanges();

    // The start command with a test file that cannot be fetched: the question, whose
    // default answer (Enter) is No, and nothing starts.
    doc.SettingsToEdit().nServerMode = 0;
    doc.SettingsToEdit().strServerURL = "127.0.0.1:" + std::to_string(dead);
    frame.activateWindow();
    spin(300);
    const int triesBefore = doc.List(0).m_nTry[0];
    shootModal(frame, out + QStringLiteral("/test-file-question.png"), XK_Return, [&] {
        frame.OnCommand(ID_CHECK_START);
        while (!doc.IsIdle())
            spin(50);
    });
    std::printf("after the test file question: %s\n",
                doc.List(0).m_nTry[0] == triesBefore ? "nothing started" : "a run started");
    platform::SetMessageBoxHandler(&boxes);
    return 0;
}
