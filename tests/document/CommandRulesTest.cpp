#include "DocFixture.h"
#include "document/Commands.h"
#include "document/EntryLabel.h"

using namespace testsupport;
using platform::MbResult;

namespace {

// The rules of the commands, once, at the document: both windows only forward to them.
class CommandRulesTest : public DocFixture
{
protected:
    void SetUp() override
    {
        DocFixture::SetUp();
        startDocument();
    }

    std::string order(int list)
    {
        std::string out;
        for (int i = 0; i < lists()[list].m_nCount; ++i)
            out += (i ? " " : "") + lists()[list].Address(i);
        return out;
    }

    long lastHint() const { return view.updates.empty() ? -12345 : view.updates.back().second; }
};

TEST_F(CommandRulesTest, CommandsAreEnabledByTheTablesRule)
{
    const struct
    {
        int id;
        bool idleUnchanged, idleChanged, busy;
    } rows[] = {
        {ID_CHECK_START, true, true, false},  {ID_DELETE_NG, true, true, false},
        {ID_DELETE_SLOW, true, true, false},  {ID_SORT_SPEED, true, true, false},
        {ID_COPY_URL, true, true, false},     {ID_CUT_PROXY, true, true, false},
        {ID_PASTE_URL, true, true, false},    {ID_SET_IE, true, true, false},
        {ID_SETTING, true, true, false},      {ID_FILE_SAVE, false, true, false},
        {ID_APP_ABOUT, true, true, true},     {ID_APP_EXIT, true, true, true},
        {ID_VIEW_TOOLBAR, true, true, true},  {ID_EDIT_UNDO, false, false, false},
        {ID_EDIT_COPY, false, false, false},  {ID_NEXT_PANE, false, false, false},
        {ID_CHECK_STOP, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        doc->DiscardChanges();
        EXPECT_EQ(doc->IsCommandEnabled(row.id), row.idleUnchanged);
        doc->MarkChanged();
        EXPECT_EQ(doc->IsCommandEnabled(row.id), row.idleChanged);
        doc->BeginTestFileCheck();
        EXPECT_EQ(doc->IsCommandEnabled(row.id), row.busy);
        doc->EndTestFileCheck(false, nullptr);
        EXPECT_TRUE(doc->IsIdle());
    }
}

TEST_F(CommandRulesTest, TheFigureOfAnEntry)
{
    const struct
    {
        const char* name;
        int status, tries, successes;
        double total;
        const char* text;
    } rows[] = {
        {"unchecked", STATUS_UNCHECKED, 0, 0, 0.0, "未検査"},
        {"checking", STATUS_CHECKING, 1, 0, 0.0, "検査中"},
        {"OK: the average, in hundredths cut", STATUS_OK, 3, 3, 3.0 * 1.239, "1.23秒"},
        {"SLOW with a whole average", STATUS_SLOW, 2, 2, 12.0, "6.00秒"},
        {"OK without a success", STATUS_OK, 0, 0, 0.0, "0.00秒"},
        {"NG: the success rate, in tenths cut", STATUS_NG, 3, 1, 0.5, "33.3％"},
        {"NG without a try", STATUS_NG, 0, 0, 0.0, "0.0％"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EntryFigures figures;
        figures.nStatus = row.status;
        figures.nTry = row.tries;
        figures.nSuccess = row.successes;
        figures.dTotalTime = row.total;
        EXPECT_EQ(FigureText(figures), row.text);
    }
    lists()[0].Insert("proxyhost01", 8080, 0);
    const EntryLabel label = LabelOf(lists()[0], 0, lists()[0].Figures(0));
    EXPECT_EQ(label.figure, "未検査");
    EXPECT_EQ(label.address.bytes, "proxyhost01:8080");
}

TEST_F(CommandRulesTest, TheEntryAnUpdateSelects)
{
    lists()[0].m_strListFile = "a.txt";
    lists()[0].Paste("hosta.example:1\nhostb.example:2", 0);
    lists()[1].m_strListFile = "b.txt";
    lists()[2].Paste("hostc.example:3", 0); // entries, but no file bound: no folder
    const struct
    {
        const char* name;
        long hint;
        bool selects;
        int list, entry;
    } rows[] = {
        {"the entry named", EntryHint(0, 1), true, 0, 1},
        {"past the end: the last", EntryHint(0, 2), true, 0, 1},
        {"an empty list", EntryHint(1, 0), false, 0, 0},
        {"a list without a folder", EntryHint(2, 0), false, 0, 0},
        {"a folder", FolderHint(0), false, 0, 0},
        {"no list", EntryHint(4, 0), false, 0, 0},
        {"past any list's end", EntryHint(0, MAX_PROXY), false, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int list = -1, entry = -1;
        EXPECT_EQ(doc->EntryToSelect(row.hint, list, entry), row.selects);
        if (row.selects) {
            EXPECT_EQ(list, row.list);
            EXPECT_EQ(entry, row.entry);
        }
    }
}

TEST_F(CommandRulesTest, CopyCutAndPasteWorkOnTheSelection)
{
    lists()[0].m_strListFile = "a.txt";
    lists()[1].m_strListFile = "b.txt";
    lists()[0].Paste("hosta1.example:80\r\nhosta2.example:81\r\nhosta3.example:82", 0);

    EXPECT_EQ(doc->ClipboardText(EntryHint(0, 1)), "hosta2.example:81\r\n");
    for (long none : {FolderHint(0), EntryHint(0, 3), EntryHint(1, 0), HINT_REFRESH}) {
        SCOPED_TRACE(none);
        EXPECT_EQ(doc->ClipboardText(none), "");
        EXPECT_FALSE(doc->CutProxy(none));
    }
    EXPECT_FALSE(doc->IsChanged());
    EXPECT_TRUE(view.updates.empty());

    EXPECT_TRUE(doc->CutProxy(EntryHint(0, 1)));
    EXPECT_EQ(order(0), "hosta1.example:80 hosta3.example:82");
    EXPECT_TRUE(doc->IsChanged());
    EXPECT_EQ(lastHint(), EntryHint(0, 1));

    const struct
    {
        const char* name;
        const char* text;
        long hint;
        bool pasted;
        const char* list0;
        const char* list1;
        long selected;
    } rows[] = {
        {"after an entry", "hostx1.example:1\r\nhostx2.example:2", EntryHint(0, 0), true,
         "hosta1.example:80 hostx1.example:1 hostx2.example:2 hosta3.example:82", "",
         EntryHint(0, 2)},
        {"onto a folder: its top", "junk\r\nsome hosty1.example:3 text\r\nmore", FolderHint(1),
         true, "hosta1.example:80 hostx1.example:1 hostx2.example:2 hosta3.example:82",
         "hosty1.example:3", EntryHint(1, 0)},
        {"held already", "hosty1.example:3", FolderHint(1), false,
         "hosta1.example:80 hostx1.example:1 hostx2.example:2 hosta3.example:82",
         "hosty1.example:3", -12345},
        {"no address at all", "nothing here", EntryHint(1, 0), false,
         "hosta1.example:80 hostx1.example:1 hostx2.example:2 hosta3.example:82",
         "hosty1.example:3", -12345},
        {"no list there", "hostz.example:4", FolderHint(7), false,
         "hosta1.example:80 hostx1.example:1 hostx2.example:2 hosta3.example:82",
         "hosty1.example:3", -12345},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        view.updates.clear();
        EXPECT_EQ(doc->PasteText(row.text, row.hint), row.pasted);
        EXPECT_EQ(order(0), row.list0);
        EXPECT_EQ(order(1), row.list1);
        EXPECT_EQ(lastHint(), row.selected);
    }
}

TEST_F(CommandRulesTest, ADropMovesTheDraggedEntry)
{
    lists()[0].m_strListFile = "a.txt";
    lists()[1].m_strListFile = "b.txt";
    const struct
    {
        const char* name;
        long dragged, target;
        bool busy;
        bool moved;
        const char* list0;
        const char* list1;
    } rows[] = {
        {"onto the last entry", EntryHint(0, 0), EntryHint(0, 2), false, true,
         "hostb.example:2 hostc.example:3 hosta.example:1", "hostx.example:9"},
        {"onto the other list's folder", EntryHint(0, 2), FolderHint(1), false, true,
         "hosta.example:1 hostb.example:2", "hostc.example:3 hostx.example:9"},
        {"onto itself", EntryHint(0, 1), EntryHint(0, 1), false, false,
         "hosta.example:1 hostb.example:2 hostc.example:3", "hostx.example:9"},
        {"a folder dragged", FolderHint(0), EntryHint(1, 0), false, false,
         "hosta.example:1 hostb.example:2 hostc.example:3", "hostx.example:9"},
        {"during a run", EntryHint(0, 0), EntryHint(0, 2), true, false,
         "hosta.example:1 hostb.example:2 hostc.example:3", "hostx.example:9"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        lists()[0].Clear();
        lists()[0].m_strListFile = "a.txt";
        lists()[0].Paste("hosta.example:1\nhostb.example:2\nhostc.example:3", 0);
        lists()[1].Clear();
        lists()[1].m_strListFile = "b.txt";
        lists()[1].Paste("hostx.example:9", 0);
        if (row.busy)
            doc->BeginTestFileCheck();
        view.updates.clear();
        EXPECT_EQ(doc->DropProxy(row.dragged, row.target), row.moved);
        EXPECT_EQ(order(0), row.list0);
        EXPECT_EQ(order(1), row.list1);
        EXPECT_EQ(view.updates.empty(), !row.moved);
        doc->EndTestFileCheck(false, nullptr);
    }
}

TEST_F(CommandRulesTest, AnEntrysSchemeAndAccountGoWhereverItGoes)
{
    lists()[0].m_strListFile = "a.txt";
    lists()[1].m_strListFile = "b.txt";
    const std::string lines = "socks5://alice:s3cret@proxyhost01:1080\r\n"
                              "proxyhost02:8000:bob:pw:x\r\n"
                              "https://carol@proxyhost03:443/\r\n";
    ASSERT_TRUE(doc->PasteText(lines, FolderHint(0)));
    ASSERT_EQ(lists()[0].m_nCount, 3);

    // The tree names scheme and user, never the password.
    const struct
    {
        int index;
        const char* address;
    } labels[] = {{0, "socks5://alice@proxyhost01:1080"},
                  {1, "bob@proxyhost02:8000"},
                  {2, "https://carol@proxyhost03:443"}};
    for (const auto& row : labels) {
        SCOPED_TRACE(row.address);
        const EntryLabel label = LabelOf(lists()[0], row.index, lists()[0].Figures(row.index));
        EXPECT_EQ(label.address.bytes, row.address);
    }

    // A copy is the line a save writes, so that a paste anywhere gives the same entry.
    std::string copied;
    for (int i = 0; i < 3; ++i)
        copied += doc->ClipboardText(EntryHint(0, i));
    EXPECT_EQ(copied, lines);
    ASSERT_TRUE(doc->PasteText(copied, FolderHint(1)));
    ASSERT_EQ(lists()[1].m_nCount, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lists()[1].m_form[i], lists()[0].m_form[i]) << i;
    // Pasted once more, they are the same proxies, and none is added.
    EXPECT_FALSE(doc->PasteText(copied, FolderHint(1)));

    // A drag takes the whole entry along; onto a list that holds the same proxy it is not
    // moved, while another account of it is.
    lists()[1].RemoveAt(0);
    ASSERT_TRUE(doc->DropProxy(EntryHint(0, 0), FolderHint(1)));
    EXPECT_EQ(lists()[1].Line(0), "socks5://alice:s3cret@proxyhost01:1080");
    EXPECT_EQ(lists()[0].m_nCount, 2);
    doc->DropProxy(EntryHint(0, 0), FolderHint(1));
    EXPECT_EQ(lists()[0].m_nCount, 2);
    EXPECT_EQ(lists()[1].m_nCount, 3);
    lists()[0].Paste("dave:pw@proxyhost02:8000", 0);
    ASSERT_TRUE(doc->DropProxy(EntryHint(0, 0), FolderHint(1)));
    EXPECT_EQ(lists()[1].Line(0), "dave:pw@proxyhost02:8000");
    EXPECT_EQ(lists()[1].m_nCount, 4);
}

TEST_F(CommandRulesTest, TheCloseGuard)
{
    const std::string list = dir.file("list.txt");
    const struct
    {
        const char* name;
        bool busy, changed, saveFails;
        std::vector<MbResult> answers;
        bool closes;
        std::vector<std::string> boxes;
    } rows[] = {
        {"nothing changed", false, false, false, {}, true, {}},
        {"during a run", true, true, false, {}, false, {kCannotCloseWhileChecking}},
        {"changes, not saved", false, true, false, {MbResult::No}, true, {kAskSave}},
        {"changes, cancelled", false, true, false, {MbResult::Cancel}, false, {kAskSave}},
        {"changes, saved", false, true, false, {MbResult::Yes}, true, {kAskSave}},
        {"changes, the save fails", false, true, true, {MbResult::Yes}, false, {kAskSave, ""}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        lists()[0].Clear();
        lists()[0].m_strListFile = row.saveFails ? dir.file("missing/list.txt") : list;
        lists()[0].Paste("hostp.example:1", 0);
        if (row.changed)
            doc->MarkChanged();
        else
            doc->DiscardChanges();
        if (row.busy)
            doc->BeginTestFileCheck();
        boxes.boxes.clear();
        boxes.SetNextAnswers(row.answers);
        EXPECT_EQ(doc->QueryClose(), row.closes);
        ASSERT_EQ(boxes.boxes.size(), row.boxes.size());
        for (size_t k = 0; k < row.boxes.size(); ++k) {
            if (!row.boxes[k].empty()) {
                EXPECT_EQ(boxes.boxes[k].text, row.boxes[k]);
            }
            if (row.boxes[k] == kAskSave) {
                EXPECT_EQ(boxes.boxes[k].icon, platform::MbIcon::Exclamation);
                EXPECT_EQ(boxes.boxes[k].buttons, platform::MbButtons::YesNoCancel);
            }
        }
        doc->EndTestFileCheck(false, nullptr);
    }
    // Only the answer "yes" wrote the file.
    EXPECT_EQ(ReadFileBytes(list), "hostp.example:1\r\n");
}

TEST_F(CommandRulesTest, TheDocumentsOwnCommandsTellTheViews)
{
    lists()[0].m_strListFile = dir.file("a.txt");
    lists()[0].Paste("hosta.example:1\nhostb.example:2\nhostc.example:3", 0);
    lists()[0].m_nStatus[0] = STATUS_NG;
    lists()[0].m_nStatus[1] = STATUS_SLOW;
    EXPECT_TRUE(doc->OnCommand(ID_DELETE_NG));
    EXPECT_EQ(order(0), "hostb.example:2 hostc.example:3");
    EXPECT_TRUE(doc->OnCommand(ID_DELETE_SLOW));
    EXPECT_EQ(order(0), "hostc.example:3");
    EXPECT_EQ(view.updates.size(), 2u);
    EXPECT_TRUE(doc->OnCommand(ID_FILE_SAVE));
    EXPECT_FALSE(doc->IsChanged());
    EXPECT_EQ(ReadFileBytes(dir.file("a.txt")), "hostc.example:3\r\n");
    // The window's own commands are not the document's.
    for (int id : {ID_COPY_URL, ID_SETTING, ID_APP_ABOUT, ID_CHECK_START})
        EXPECT_FALSE(doc->OnCommand(id));
}

TEST_F(CommandRulesTest, AProbeStepIsToldAsItsEntryAlone)
{
    RecordingView second;
    doc->AddView(&second);
    lists()[2].Paste("hosta.example:1\nhostb.example:2", 0);
    doc->EntryChanged(2, 1);
    // Past the entries held, or no list: nobody hears of it.
    doc->EntryChanged(2, 2);
    doc->EntryChanged(4, 0);
    doc->EntryChanged(-1, 0);
    const std::vector<std::pair<int, int>> expected = {{2, 1}};
    EXPECT_EQ(view.entryChanges, expected);
    EXPECT_EQ(second.entryChanges, expected);
    // An entry's change is no rebuild.
    EXPECT_TRUE(view.updates.empty());
    doc->RemoveView(&second);
}

} // namespace
