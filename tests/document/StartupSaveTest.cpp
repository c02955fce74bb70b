/*
 * Starts documents in a temporary directory and checks what they make of a missing, good or
 * damaged settings file, then how a save writes the lists and how the views hear of changes. Input
 * files go down before the document is built, because its start reads them and may also write the
 * settings file. The tests then compare the settings and lists in memory, the message boxes the
 * fixture recorded and the bytes on disk. A start can be told not to write the settings file, or
 * to give a settings problem as a value instead of a box.
 */
#include "DocFixture.h"
#include "GlobalState.h"
#include "check/Payload.h"
#include "platform/Files.h"

#include <cstring>
#include <filesystem>

using namespace testsupport;

namespace {

// One fixture type for the suite, whose tests live in two files.
using StartupSaveTest = DocFixture;

TEST_F(StartupSaveTest, FirstStartInAnEmptyDirectory)
{
    startDocument();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, kSettingsMissingMessage);
    EXPECT_EQ(ReadFileBytes(dir.file("Quorvantelix.ini")).size(), 68u);
    EXPECT_EQ(doc->CurDir(), dir.path() + platform::DirSeparator());
    EXPECT_EQ(settings().strCurDir, dir.path() + platform::DirSeparator());
    EXPECT_EQ(settings().strTestFile, "Quorvantelix.zip");
    EXPECT_EQ(settings().nGiveUpSec, 50);
    EXPECT_EQ(settings().nRepeat, 3);
    EXPECT_TRUE(doc->IsIdle());
    EXPECT_FALSE(doc->IsChanged());
    EXPECT_EQ(doc->ListenSocket(), nullptr);

    // The payload is the archive built into the program, byte for byte.
    const std::string bytes = ReadFileBytes(QV_SOURCE_DIR "/res/Quorvantelix.zip");
    ASSERT_FALSE(bytes.empty());
    // The sizes must agree before memcmp, which would otherwise read past the shorter of the two.
    ASSERT_EQ(static_cast<size_t>(g_nTestSize), bytes.size());
    EXPECT_EQ(std::memcmp(g_pTestData, bytes.data(), bytes.size()), 0);
    EXPECT_LE(g_nTestSize, kTestDataCapacity);
    // This reads one byte past the payload, so the storage has to reach beyond it even when the
    // payload fills the capacity.
    EXPECT_EQ(g_pTestData[g_nTestSize], 0);
}

TEST_F(StartupSaveTest, HeadlessStartWritesNoSettingsFile)
{
    startDocument(false);
    // One box is still shown; what this start leaves out is writing the defaults to disk.
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.file("Quorvantelix.ini")));
    EXPECT_EQ(settings().nRepeat, 3);
}

TEST_F(StartupSaveTest, StartWithSettingsAndLists)
{
    WriteFileBytes(dir.file("a.txt"), "proxyhost01:80\r\nproxyhost02:81\r\n");
    WriteFileBytes(dir.file("b.ini"),
                   "[Proxy]\r\nCount=1\r\nProxy0_Title=\"proxyhost03:8080\"\r\n");
    // The flag picks the format: false reads a.txt as plain host:port lines, true reads b.ini as a
    // [Proxy] section. The empty name keeps its place, so b.ini belongs to list 2 and list 1 stays
    // empty.
    writeSettings({{dir.file("a.txt"), false}, {"", false}, {dir.file("b.ini"), true}});
    startDocument();
    EXPECT_TRUE(boxes.boxes.empty());
    // Zero comes from the written settings; without a file the same field starts at 50.
    EXPECT_EQ(settings().nGiveUpSec, 0);
    EXPECT_EQ(lists()[0].m_nCount, 2);
    EXPECT_EQ(lists()[1].m_nCount, 0);
    EXPECT_EQ(lists()[2].m_strHost[0], "proxyhost03");
    EXPECT_TRUE(lists()[2].m_bSleipnir);
}

// A damaged file gives the defaults wholly, no list read before the damage included, and
// the defaults written at start-up go over it only once it has been copied beside itself.
TEST_F(StartupSaveTest, BrokenSettingsGiveTheDefaultsWhollyAndAreKept)
{
    WriteFileBytes(dir.file("a.txt"), "proxyhost01:80\r\n");
    writeSettings({{dir.file("a.txt"), true}});
    std::string bytes = ReadFileBytes(dir.file("Quorvantelix.ini"));
    bytes[0] = 9; // the repeat count, later replaced by the default
    // The cut falls right behind the first list's flag, so that list's record is complete and the
    // damage begins after it. A path of 20 bytes gives 40 + 4 + 20 + 2 + 4 = 70 bytes kept.
    const size_t afterFlag0 = 40 + 4 + dir.file("a.txt").size() + 2 + 4;
    const std::string damaged = bytes.substr(0, afterFlag0);
    WriteFileBytes(dir.file("Quorvantelix.ini"), damaged);
    startDocument();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, kSettingsReadFailedMessage);
    // A 9 here would mean that values read before the cut had leaked into the defaults.
    EXPECT_EQ(settings().nRepeat, 3);
    EXPECT_EQ(lists()[0].m_nCount, 0);
    EXPECT_EQ(lists()[0].m_strListFile, "");
    EXPECT_EQ(ReadFileBytes(dir.file("Quorvantelix.ini")), FormatSettingsFile(settings(), lists()));
    EXPECT_EQ(ReadFileBytes(dir.file("Quorvantelix.ini.QuorvantelixBak")), damaged);
}

TEST_F(StartupSaveTest, AFrontEndThatSpeaksForItselfGetsTheSettingsProblemAsAValue)
{
    WriteFileBytes(dir.file("Quorvantelix.ini"), "abc");
    // The last false keeps the box away and leaves SettingsLoadResult() to tell of the damage.
    // This start also writes nothing, so the three bytes stay on disk.
    doc = std::make_unique<CQuorvantelixDoc>(DocumentStartup{dir.path(), false, false, false});
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(doc->SettingsLoadResult(), SettingsLoad::Damaged);
    EXPECT_EQ(settings().nRepeat, 3); // the defaults
    EXPECT_EQ(ReadFileBytes(dir.file("Quorvantelix.ini")), "abc");

    // The window's start shows the same problem in its box.
    doc.reset();
    // The first document is already gone here; assignment alone would build the new one while the
    // old still lived.
    doc = std::make_unique<CQuorvantelixDoc>(DocumentStartup{dir.path(), false, false});
    EXPECT_EQ(doc->SettingsLoadResult(), SettingsLoad::Damaged);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, kSettingsFileErrorMessage);
}

TEST_F(StartupSaveTest, SaveWritesEveryListAndReports)
{
    WriteFileBytes(dir.file("a.txt"), "proxyhost01:80\r\n");
    writeSettings({{dir.file("a.txt"), false}, {dir.file("new.ini"), true}});
    startDocument();
    EXPECT_FALSE(doc->IsCommandEnabled(ID_FILE_SAVE));
    lists()[1].Paste("proxyhost05:3128", 0);
    doc->MarkChanged();
    EXPECT_TRUE(doc->IsCommandEnabled(ID_FILE_SAVE));
    // A running check turns the save off although the change is still unsaved, and the start and
    // copy commands with it.
    doc->BeginTestFileCheck();
    EXPECT_FALSE(doc->IsCommandEnabled(ID_FILE_SAVE));
    EXPECT_FALSE(doc->IsCommandEnabled(ID_CHECK_START));
    EXPECT_FALSE(doc->IsCommandEnabled(ID_COPY_URL));
    doc->EndCheck();

    // Takes out the texts posted so far, so that the comparison below sees the save's own.
    view.statusTexts();
    doc->OnFileSave();
    EXPECT_FALSE(doc->IsChanged());
    EXPECT_EQ(ReadFileBytes(dir.file("a.txt")), "proxyhost01:80\r\n");
    EXPECT_TRUE(ReadFileBytes(dir.file("new.ini")).starts_with("[Proxy]\r\nCount=1\r\n"));
    EXPECT_EQ(view.statusTexts(), std::vector<std::string>{kTextSaved});
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(StartupSaveTest, ViewsAreUpdatedInOrderWithoutTheSender)
{
    startDocument();
    RecordingView second;
    doc->AddView(&second);
    doc->UpdateAllViews(nullptr, EntryHint(2, 5));
    // The view named as sender is passed over: view stays at one update while second gets two, the
    // later one carrying the sender's address.
    doc->UpdateAllViews(&view, HINT_REFRESH);
    ASSERT_EQ(view.updates.size(), 1u);
    EXPECT_EQ(view.updates[0].second, EntryHint(2, 5));
    ASSERT_EQ(second.updates.size(), 2u);
    EXPECT_EQ(second.updates[1].first, &view);
    EXPECT_EQ(second.updates[1].second, HINT_REFRESH);
    doc->PostStatusText(kTextSaved);
    EXPECT_EQ(view.statusTexts(), std::vector<std::string>{kTextSaved});
    EXPECT_EQ(second.statusTexts(), std::vector<std::string>{kTextSaved});
    // second is a local that dies before the document, which must not keep a pointer to it.
    doc->RemoveView(&second);
}

} // namespace
