// Opens the window under a real X server (Xvfb), runs a check against local proxies and
// saves pictures of what a user sees: before, during and after the run, an open context
// menu, a drag in progress and the three pages of the settings dialog.
#include "RawClient.h"
#include "ScriptedServer.h"
#include "TempDir.h"
#include "Tinyproxy.h"
#include "check/Payload.h"
#include "document/Document.h"
#include "platform/MessageBox.h"
#include "platform/Socket.h"
#include "proxylist/ProxyList.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "ui/Commands.h"
#include "ui/Icons.h"
#include "ui/LockKeys.h"
#include "ui/MainFrame.h"
#include "ui/ProxyTreeView.h"
#include "ui/ResultView.h"
#include "ui/SettingDialog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <cstdio>
#include <functional>

#include <X11/XKBlib.h>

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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: quorvantelix-screens OUTDIR\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setWindowIcon(icons::AppIcon());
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
    ApplyDefaultSettings();
    g_nServerMode = 1;
    g_nPort = serverPort;
    g_strHostAddr = "127.0.0.1";
    g_nRepeat = 3;
    g_dNgPercent = 50;
    g_dSlowSec = 1.0;
    g_nMaxThreads = 3;
    g_ProxyList[0].m_strListFile = dir.file("proxies.txt");
    g_ProxyList[1].m_strListFile = dir.file("sleipnir-proxy.ini");
    g_ProxyList[1].m_bSleipnir = true;
    SaveSettingsFile(dir.file("Quorvantelix.ini"));

    CQuorvantelixDoc doc(DocumentStartup{dir.path()});
    CMainFrame frame(doc);
    frame.TreeView().OnInitialUpdate();
    frame.ResultView().OnInitialUpdate();
    frame.SetMessageText(QString::fromUtf8(kIdleText));
    frame.move(20, 20);
    frame.resize(900, 560);
    frame.Splitter().setSizes({380, 520});
    frame.show();
    // Num Lock on, so the status bar shows one lit indicator.
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        XkbLockModifiers(x11->display(), XkbUseCoreKbd, Mod2Mask, Mod2Mask);
        XFlush(x11->display());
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
    while (!doc.m_bIdle && t.elapsed() < 120000)
        spin(100);
    tree.setCurrentItem(tree.ItemFor(EntryHint(0, 1)));
    spin(400);
    shoot(frame, out + QStringLiteral("/after.png"));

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

    // The settings dialog, one picture per page.
    const auto runDialog = CMainFrame::s_runDialog.Replace([&](QDialog& d) {
        auto& dialog = static_cast<CSettingDialog&>(d);
        dialog.move(frame.pos() + QPoint(200, 60));
        dialog.show();
        for (int page = 0; page < 3; ++page) {
            dialog.SelectTab(page);
            spin(400);
            shoot(dialog, out + QStringLiteral("/settings-%1.png").arg(page + 1));
        }
        return static_cast<int>(QDialog::Rejected);
    });
    frame.OnCommand(ID_SETTING);
    return 0;
}
