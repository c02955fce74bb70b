/*
 * Sends menu command ids through CWindowCommands to a started document and a fake window, and
 * checks which of the two each command reaches. The document decides first: a command it disables
 * returns false and leaves the window untouched. Edits work on the document's selection and
 * exchange text with the window's clipboard, while commands such as About or the toolbar toggle
 * are handed to the window. Views registered with the document record the list changes and
 * selections they are told of.
 */
#include "document/WindowCommands.h"
#include "DocFixture.h"
#include "document/Commands.h"

using namespace testsupport;

namespace {

// A window without a toolkit: a clipboard of its own and a record of what reached it.
class FakeWindow : public CommandWindow
{
public:
    // The flag, not the text, says whether there is something to paste. A test that assigns
    // clipboard directly leaves the flag as it was.
    bool ReadClipboard(std::string& bytes) override
    {
        bytes = clipboard;
        return hasClipboard;
    }
    void WriteClipboard(const std::string& bytes) override
    {
        clipboard = bytes;
        hasClipboard = true;
    }
    // Counts the call and returns false; the setting command still reports itself as handled.
    bool RunSettingDialog(SettingsPages&) override
    {
        ++dialogs;
        return false;
    }
    void OnAppAbout() override { windowCommands.push_back(ID_APP_ABOUT); }
    void OnFileNew() override { windowCommands.push_back(ID_FILE_NEW); }
    void OnFileOpen() override { windowCommands.push_back(ID_FILE_OPEN); }
    void OnAppExit() override { windowCommands.push_back(ID_APP_EXIT); }
    void ToggleToolBar() override { windowCommands.push_back(ID_VIEW_TOOLBAR); }
    void ToggleStatusBar() override { windowCommands.push_back(ID_VIEW_STATUS_BAR); }

    std::string clipboard;
    bool hasClipboard = false;
    int dialogs = 0;
    std::vector<int> windowCommands;
};

// Lists 0, 1 and 3 get file names, with three entries, none and one. The document must be started
// before commands is built on it, and commands is declared after window so that it is destroyed
// first.
class WindowCommandsTest : public DocFixture
{
protected:
    void SetUp() override
    {
        DocFixture::SetUp();
        startDocument();
        commands = std::make_unique<CWindowCommands>(*doc, window);
        lists()[0].m_strListFile = "a.txt";
        lists()[0].Paste("hosta.example:1\nhostb.example:2\nhostc.example:3", 0);
        lists()[1].m_strListFile = "b.txt";
        lists()[3].m_strListFile = "d.txt";
        lists()[3].Paste("hostd.example:4", 0);
    }

    bool run(int id) { return commands->OnCommand(id, &view.queue); }

    // Joins the addresses with single spaces, so one string shows both content and order; an empty
    // list gives an empty string.
    std::string order(int list)
    {
        std::string out;
        for (int i = 0; i < lists()[list].m_nCount; ++i)
            out += (i ? " " : "") + lists()[list].Address(i);
        return out;
    }

    FakeWindow window;
    std::unique_ptr<CWindowCommands> commands;
};

TEST_F(WindowCommandsTest, TheProxyCommandsActOnTheDocumentsSelection)
{
    doc->Select(nullptr, EntryHint(0, 1));
    EXPECT_TRUE(run(ID_COPY_URL));
    EXPECT_EQ(window.clipboard, "hostb.example:2\r\n");

    doc->Select(nullptr, EntryHint(0, 2));
    window.clipboard.clear();
    EXPECT_TRUE(run(ID_CUT_PROXY));
    EXPECT_EQ(window.clipboard, "hostc.example:3\r\n");
    EXPECT_EQ(order(0), "hosta.example:1 hostb.example:2");
    // The cut of the last entry leaves the new last one selected.
    EXPECT_EQ(doc->Selection(), EntryHint(0, 1));

    // On a folder a paste goes to the top of its list, and the pasted entry is selected.
    doc->Select(nullptr, FolderHint(1));
    // The clipboard still holds the entry cut above, so cut and paste together move it from list 0
    // to list 1.
    EXPECT_TRUE(run(ID_PASTE_URL));
    EXPECT_EQ(order(1), "hostc.example:3");
    EXPECT_EQ(doc->Selection(), EntryHint(1, 0));

    // With nothing selected nothing is copied, cut or pasted.
    doc->Select(nullptr, HINT_REFRESH);
    // The flag is still set from the copy and the cut, so the paste has text to offer and does
    // nothing for want of a selection alone. The commands return true all the same, since they
    // were enabled.
    window.clipboard = "hostx.example:9";
    for (int id : {ID_COPY_URL, ID_CUT_PROXY, ID_PASTE_URL})
        EXPECT_TRUE(run(id)) << id;
    EXPECT_EQ(window.clipboard, "hostx.example:9");
    EXPECT_EQ(order(0) + " | " + order(1), "hosta.example:1 hostb.example:2 | hostc.example:3");
}

TEST_F(WindowCommandsTest, WhatTheDocumentDisablesNeverRunsAndTheRestGoesToTheWindow)
{
    const std::vector<int> own = {ID_APP_ABOUT,    ID_FILE_NEW,        ID_FILE_OPEN,
                                  ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, ID_APP_EXIT};
    for (int id : own)
        EXPECT_TRUE(run(id)) << id;
    // The setting command arrives through RunSettingDialog, so it is counted in dialogs and does
    // not appear among windowCommands.
    EXPECT_TRUE(run(ID_SETTING));
    EXPECT_EQ(window.windowCommands, own);
    EXPECT_EQ(window.dialogs, 1);

    // With an entry selected, copy and cut would have something to act on, so their refusal below
    // comes from the running check.
    doc->Select(nullptr, EntryHint(0, 0));
    doc->BeginTestFileCheck();
    for (int id : {ID_COPY_URL, ID_CUT_PROXY, ID_SETTING, ID_DELETE_NG, ID_CHECK_START})
        EXPECT_FALSE(run(id)) << id;
    EXPECT_FALSE(window.hasClipboard);
    EXPECT_EQ(window.dialogs, 1);
    EXPECT_EQ(lists()[0].m_nCount, 3);
    doc->EndCheck();
}

TEST_F(WindowCommandsTest, EachEditTellsTheViewsWhichListsChanged)
{
    const struct
    {
        const char* name;
        long selection;
        int command;
        // One bit for each list that changed: list 3 alone is 1u << 3 = 8.
        unsigned lists;
    } rows[] = {
        {"cut", EntryHint(3, 0), ID_CUT_PROXY, 1u << 3},
        {"paste", EntryHint(0, 0), ID_PASTE_URL, 1u << 0},
        {"delete NG", HINT_REFRESH, ID_DELETE_NG, kAllLists},
        {"sort", HINT_REFRESH, ID_SORT_SPEED, kAllLists},
    };
    window.WriteClipboard("hostp.example:5");
    // The rows share the same lists and clipboard, so their order counts: the cut empties list 3
    // and puts hostd.example:4 on the clipboard, which the paste row then inserts into list 0.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        doc->Select(nullptr, row.selection);
        view.listChanges.clear();
        ASSERT_TRUE(run(row.command));
        ASSERT_EQ(view.listChanges.size(), 1u);
        EXPECT_EQ(view.listChanges[0].first, row.lists);
    }
    view.listChanges.clear();
    EXPECT_TRUE(doc->DropProxy(EntryHint(0, 1), FolderHint(3)));
    ASSERT_EQ(view.listChanges.size(), 1u);
    // A move between lists is told in one notice with both bits set, 1 | 8 = 9.
    EXPECT_EQ(view.listChanges[0].first, (1u << 0) | (1u << 3));
    // List 3 was emptied by the cut row, so the dropped entry is its entry 0, and the selection
    // follows it there.
    EXPECT_EQ(doc->Selection(), EntryHint(3, 0));
}

TEST_F(WindowCommandsTest, ASelectionIsToldToTheOtherViewsOnly)
{
    RecordingView other;
    doc->AddView(&other);
    // The view given as sender hears nothing, but the document's selection changes for all.
    doc->Select(&view, EntryHint(0, 2));
    EXPECT_TRUE(view.selections.empty());
    EXPECT_EQ(other.selections, std::vector<long>{EntryHint(0, 2)});
    EXPECT_EQ(doc->Selection(), EntryHint(0, 2));
    doc->RemoveView(&other);
}

} // namespace
