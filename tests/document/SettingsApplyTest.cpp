/*
 * Drives the settings command from the edited pages to their effects: a callback stands in for the
 * dialog, and its return value decides whether the edits are applied. The tests then look at the
 * lists, the files on disk, the message boxes, the view updates and the listening socket. The rule
 * they hold to is that only a real difference has an effect: a new path reloads a list, a new
 * threshold recomputes verdicts, a changed host restarts the server. Loaded lists carry probe
 * figures beforehand, so a needless reload would show as lost counts.
 */
#include "DocFixture.h"
#include "EventLoop.h"
#include "GlobalState.h"
#include "ScriptedServer.h"
#include "document/Server.h"
#include "platform/Files.h"

#include <filesystem>

using namespace testsupport;

namespace {

class SettingsApplyTest : public DocFixture
{
protected:
    void SetUp() override
    {
        DocFixture::SetUp();
        WriteFileBytes(dir.file("a.txt"), "proxyhost01:80\r\nproxyhost02:81\r\nproxyhost03:82\r\n");
        WriteFileBytes(dir.file("b.txt"), "other.host1:8080\r\n");
        writeSettings({{dir.file("a.txt"), false}, {dir.file("b.txt"), false}});
        startDocument();
        settings().dNgPercent = 50.0;
        // Figures from an earlier run: 2 of 3, 3 of 3, never probed.
        CProxyList& a = lists()[0];
        a.m_nTry[0] = 3;
        a.m_nSuccess[0] = 2;
        a.m_dTotalTime[0] = 1.0;
        a.m_nTry[1] = 3;
        a.m_nSuccess[1] = 3;
        a.m_dTotalTime[1] = 1.0;
        // With the threshold at 50, entry 0 (2 of 3, about 67 %) and entry 1 (100 %) come out as
        // OK, while entry 2 has no tries to judge.
        for (int i = 0; i < 3; ++i)
            a.UpdateVerdict(i, settings());
        // Loading may already have reported to the view. Both records are emptied, the status
        // texts by reading them, so the tests count only what the settings command causes.
        view.updates.clear();
        view.statusTexts();
    }

    // The settings command with a dialog that applies `edit` and confirms.
    void confirm(const std::function<void(SettingsPages&)>& edit)
    {
        doc->OnSetting([&](SettingsPages& p) {
            edit(p);
            return true;
        });
    }

    bool exists(const std::string& path) { return std::filesystem::exists(path); }
};

TEST_F(SettingsApplyTest, OkWithoutChange)
{
    // Removed first, so that finding the file again below proves the command wrote it even though
    // no setting changed.
    std::remove(dir.file("Quorvantelix.ini").c_str());
    lists()[0].m_nStatus[0] = STATUS_CHECKING; // recomputed by the command
    confirm([](SettingsPages&) {});
    // A reload would have set the tries back to 0, as it does for the newly bound list in
    // ChangedListPaths.
    EXPECT_EQ(lists()[0].m_nTry[0], 3); // not reloaded
    EXPECT_EQ(lists()[0].m_nStatus[0], STATUS_OK);
    EXPECT_FALSE(exists(dir.file("a.txt.QuorvantelixBak")));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(exists(dir.file("Quorvantelix.ini")));
    EXPECT_EQ(doc->ListenSocket(), nullptr);
    ASSERT_EQ(view.updates.size(), 1u);
    EXPECT_EQ(view.updates[0], std::make_pair(static_cast<CView*>(nullptr), 0L));
}

TEST_F(SettingsApplyTest, CancelOnlyRefreshes)
{
    // The callback edits the pages before it returns false, so the checks below prove that the
    // edits never reach the live settings or lists.
    doc->OnSetting([](SettingsPages& p) {
        p.settings.nRepeat = 9;
        p.strListFile[0].clear();
        return false;
    });
    EXPECT_EQ(settings().nRepeat, 3);
    EXPECT_EQ(lists()[0].m_nCount, 3);
    EXPECT_EQ(view.updates.size(), 1u);
}

TEST_F(SettingsApplyTest, ChangedListPaths)
{
    std::string big;
    // Each line is 16 to 19 bytes long and uses the size so far as its number, so the hosts
    // differ: backup.host0, then backup.host16, then backup.host33. The loop overshoots and the
    // cut to exactly 2048 bytes may split the last line, which the backup must still copy byte for
    // byte.
    while (big.size() < 2048)
        big += "backup.host" + std::to_string(big.size()) + ":1\r\n";
    big.resize(2048);
    WriteFileBytes(dir.file("new.txt"), big);
    WriteFileBytes(dir.file("A.TXT"), "upper.case:1\r\n");
    confirm([&](SettingsPages& p) {
        p.strListFile[1] = dir.file("new.txt");
        p.strListFile[2] = dir.file("missing.txt");
    });
    EXPECT_EQ(lists()[1].m_strListFile, dir.file("new.txt"));
    EXPECT_GT(lists()[1].m_nCount, 10);
    EXPECT_EQ(lists()[1].m_nTry[0], 0);
    EXPECT_EQ(ReadFileBytes(dir.file("new.txt.QuorvantelixBak")), big);
    EXPECT_EQ(ReadFileBytes(dir.file("new.txt.QuorvantelixBak")).size(), 2048u);
    // Two paths changed but only one box appears: the missing file gives an empty list that stays
    // bound to its path, with nothing to back up.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              "ﾊﾞｯｸｱｯﾌﾟを作成しました\n" + dir.file("new.txt.QuorvantelixBak"));
    EXPECT_EQ(lists()[2].m_strListFile, dir.file("missing.txt"));
    EXPECT_EQ(lists()[2].m_nCount, 0);
    EXPECT_FALSE(exists(dir.file("missing.txt.QuorvantelixBak")));
    EXPECT_EQ(lists()[0].m_nTry[0], 3); // untouched

    // Another letter case is another path; a cleared path unbinds.
    boxes.boxes.clear();
    confirm([&](SettingsPages& p) {
        p.strListFile[0] = dir.file("A.TXT");
        p.strListFile[1].clear();
    });
    EXPECT_EQ(lists()[0].m_strHost[0], "upper.case");
    EXPECT_TRUE(exists(dir.file("A.TXT.QuorvantelixBak")));
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(lists()[1].m_nCount, 0);
    EXPECT_TRUE(lists()[1].m_strListFile.empty());
    // The rewritten settings file holds the new bindings.
    testsupport::ResetGlobalState();
    SettingsRecord rereadSettings;
    ProxyLists reread;
    ASSERT_TRUE(LoadSettingsFile(dir.file("Quorvantelix.ini"), rereadSettings, reread));
    EXPECT_EQ(reread[0].m_strListFile, dir.file("A.TXT"));
    EXPECT_EQ(reread[2].m_strListFile, dir.file("missing.txt"));
}

// A list file chosen by a relative path is backed up beside it, and the message says where
// that is in full, not the path as it was typed.
TEST_F(SettingsApplyTest, TheBackupMessageNamesTheFullPath)
{
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    WriteFileBytes(dir.file("rel.txt"), "relative.host:1\r\n");
    confirm([&](SettingsPages& p) { p.strListFile[1] = "rel.txt"; });
    // Taken while the test is still inside the directory, because the expected message is built
    // from the directory in force during the command.
    const std::string where = platform::CurrentDirectory() + platform::DirSeparator();
    // The current directory belongs to the whole process, so it is put back before the assertions,
    // one of which can leave the test early.
    std::filesystem::current_path(before);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "ﾊﾞｯｸｱｯﾌﾟを作成しました\n" + where + "rel.txt.QuorvantelixBak");
    EXPECT_EQ(ReadFileBytes(dir.file("rel.txt.QuorvantelixBak")), "relative.host:1\r\n");
}

TEST_F(SettingsApplyTest, OnlyTheFormatOrTheThresholds)
{
    // Switching the format neither reloads nor backs up the list. The file takes the new layout
    // only when the lists are saved.
    confirm([](SettingsPages& p) { p.bSleipnir[1] = true; });
    EXPECT_TRUE(lists()[1].m_bSleipnir);
    EXPECT_EQ(lists()[1].m_nCount, 1);
    EXPECT_FALSE(exists(dir.file("b.txt.QuorvantelixBak")));
    doc->SaveLists();
    EXPECT_TRUE(ReadFileBytes(dir.file("b.txt")).starts_with("[Proxy]\r\nCount=1\r\n"));

    EXPECT_EQ(lists()[0].m_nStatus[0], STATUS_OK);
    confirm([](SettingsPages& p) {
        EXPECT_EQ(p.settings.dNgPercent, 50.0);
        p.settings.dNgPercent = 100.0;
    });
    // Verdicts follow the new threshold from the stored figures, without a new probe: 67 % is
    // below 100, 3 of 3 just reaches it, and an entry without tries stays unchecked.
    EXPECT_EQ(lists()[0].m_nStatus[0], STATUS_NG);
    EXPECT_EQ(lists()[0].m_nStatus[1], STATUS_OK);
    EXPECT_EQ(lists()[0].m_nStatus[2], STATUS_UNCHECKED);
}

TEST_F(SettingsApplyTest, TheServerFollowsItsSettings)
{
    const int port = ScriptedServer::unusedPort();
    confirm([&](SettingsPages& p) {
        p.settings.nServerMode = 1;
        p.settings.nPort = port;
        p.settings.strHostAddr = "127.0.0.1";
    });
    ASSERT_NE(doc->ListenSocket(), nullptr);
    EXPECT_EQ(settings().nServerMode, 1);
    EXPECT_EQ(view.statusTexts(), std::vector<std::string>{kTextServerStarted});

    // Only the host address changed: stopped and started again on the same port.
    confirm([](SettingsPages& p) { p.settings.strHostAddr = "localhost"; });
    // The order matters: the old socket has to give up the port before the new one can listen on
    // it. The earlier start is absent because reading the texts empties them.
    EXPECT_EQ(view.statusTexts(),
              (std::vector<std::string>{kTextServerStopped, kTextServerStarted}));
    ASSERT_NE(doc->ListenSocket(), nullptr);
    EXPECT_EQ(doc->ListenSocket()->serverPort(), port);
    EXPECT_EQ(settings().strHostAddr, "localhost");

    // Nothing about the server changed: it is left alone.
    confirm([](SettingsPages& p) { p.settings.nRepeat = 4; });
    EXPECT_TRUE(view.statusTexts().empty());

    // Switched off.
    confirm([](SettingsPages& p) { p.settings.nServerMode = 0; });
    EXPECT_EQ(doc->ListenSocket(), nullptr);
    EXPECT_EQ(settings().nServerMode, 0);
    EXPECT_EQ(view.statusTexts(), std::vector<std::string>{kTextServerStopped});

    // A start that fails records the mode as off.
    ScriptedServer other([](int, const std::string&) { return Exchange{}; });
    confirm([&](SettingsPages& p) {
        p.settings.nServerMode = 1;
        p.settings.nPort = other.port();
    });
    EXPECT_EQ(doc->ListenSocket(), nullptr);
    EXPECT_EQ(settings().nServerMode, 0);
    // The boxes are not cleared in this test, so the count of one also shows that the earlier
    // starts, the restart and the stop raised no message.
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

} // namespace
