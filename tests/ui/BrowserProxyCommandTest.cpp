// IEに設定 from the window's menu on a desktop of the test's own (DesktopSandbox): GSettings
// through the real GIO with its keyfile backend and the real schema, read back with the real
// gsettings. The command runs in a fresh process, since GIO reads its environment only once.
#include "DesktopSandbox.h"
#include "OrdinaryUser.h"
#include "UiFixture.h"
#include "browserproxy/BrowserProxy.h"

#include <QMenu>
#include <QMenuBar>
#include <filesystem>
#include <sys/stat.h>

using namespace testsupport;

namespace {

class BrowserProxyCommandTest : public UiFixture
{
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        bindLists({{"a.txt", "192.168.0.1:80\r\nproxyhost02:81\r\n"}});
        openWindow();
    }

    // The menu item, found as a user finds it: 編集 → IEに設定.
    QAction* menuItem()
    {
        for (QAction* top : frame->menuBar()->actions()) {
            if (top->text() != QString::fromUtf8("編集(&E)") || !top->menu())
                continue;
            for (QAction* a : top->menu()->actions()) {
                if (a->text() == QString::fromUtf8("IEに設定"))
                    return a;
            }
        }
        return nullptr;
    }

    // Selects entry 1 of list 0 and gives the command from the menu; checks the status bar
    // and the messages it leaves.
    void giveCommand(const std::string& notice, const std::vector<std::string>& messages,
                     bool asOrdinaryUser = false)
    {
        RunInFreshProcess(
            [&] {
                tree().setCurrentItem(item(0, 1));
                QAction* a = menuItem();
                ASSERT_NE(a, nullptr);
                ASSERT_TRUE(a->isEnabled());
                a->trigger();
                EXPECT_EQ(frame->MessageText().toStdString(), notice);
                std::vector<std::string> texts;
                for (const auto& b : boxes.boxes)
                    texts.push_back(b.text);
                EXPECT_EQ(texts, messages);
            },
            asOrdinaryUser);
    }
};

TEST_F(BrowserProxyCommandTest, TheMenuSetsTheSelectedProxyAsTheDesktopsProxy)
{
    DesktopSandbox desktop;
    ASSERT_EQ(desktop.Gsettings("org.gnome.system.proxy", "mode"), "'none'");
    giveCommand("ｲﾝﾀｰﾈｯﾄｴｸｽﾌﾟﾛｰﾗに設定しました。ｲﾝﾀｰﾈｯﾄｴｸｽﾌﾟﾛｰﾗの再起動が必要です。", {});
    EXPECT_EQ(desktop.Gsettings("org.gnome.system.proxy", "mode"), "'manual'");
    EXPECT_EQ(desktop.Gsettings("org.gnome.system.proxy.http", "host"), "'proxyhost02'");
    EXPECT_EQ(desktop.Gsettings("org.gnome.system.proxy.http", "port"), "81");
    EXPECT_EQ(desktop.Gsettings("org.gnome.system.proxy.https", "host"), "'proxyhost02'");
    EXPECT_EQ(desktop.Gsettings("org.gnome.system.proxy.https", "port"), "81");
}

TEST_F(BrowserProxyCommandTest, ASocksEntryWithAnAccountSetsTheSocksProxyAndSaysTheRest)
{
    DesktopSandbox desktop;
    lists()[0].RemoveAt(1);
    ASSERT_EQ(lists()[0].Paste("socks5://alice:s3cret@proxyhost03:1080", 1), 1);
    doc->UpdateAllViews(nullptr, EntryHint(0, 1));
    giveCommand(std::string(kBrowserProxySetNotice) +
                    "ユーザー名とパスワードは設定できません(システムの設定には保存されません)。",
                {});
    EXPECT_EQ(desktop.Gsettings("org.gnome.system.proxy", "mode"), "'manual'");
    EXPECT_EQ(desktop.Gsettings("org.gnome.system.proxy.socks", "host"), "'proxyhost03'");
    EXPECT_EQ(desktop.Gsettings("org.gnome.system.proxy.socks", "port"), "1080");
    EXPECT_EQ(desktop.Gsettings("org.gnome.system.proxy.http", "host"), "''");
}

TEST_F(BrowserProxyCommandTest, ARefusedWriteIsShownAndNoNotice)
{
    std::string why;
    if (!OrdinaryUserAvailable(why))
        GTEST_SKIP() << why;
    DesktopSandbox desktop;
    const std::string settings = desktop.configHome() + "/glib-2.0/settings";
    std::filesystem::create_directories(settings);
    HandToOrdinaryUser(desktop.root());
    ::chmod(settings.c_str(), 0500);
    giveCommand(
        "", {"設定に失敗しました(GSettings の org.gnome.system.proxy.http host に書き込めません)"},
        true);
    ::chmod(settings.c_str(), 0700);
    EXPECT_EQ(desktop.Gsettings("org.gnome.system.proxy", "mode"), "'none'");
}

TEST_F(BrowserProxyCommandTest, WithoutADesktopSettingTheMessageSaysWhatWasTried)
{
    DesktopSandbox desktop(DesktopSandbox::Schemas::None);
    giveCommand("", {"設定に失敗しました(デスクトップのプロキシ設定が見つかりません。試したもの: "
                     "GSettings のスキーマ org.gnome.system.proxy, kwriteconfig6, kwriteconfig5)"});
    EXPECT_TRUE(std::filesystem::is_empty(desktop.configHome()));
}

} // namespace
