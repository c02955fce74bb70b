/*
 * Drives the document's delete and move commands and reads the lists back. Lists are filled
 * directly through lists(), past the commands, so the changed flag stays clear until a command
 * under test sets it. A move names its source by index but its target by position: 0 is the
 * folder, that is the top of the list, and n + 1 is a drop on entry n, which puts the moved entry
 * right behind it.
 */
#include "DocFixture.h"

using namespace testsupport;

namespace {

class EditTest : public DocFixture
{
protected:
    void SetUp() override
    {
        DocFixture::SetUp();
        startDocument();
    }

    void fill(int list, std::initializer_list<std::pair<const char*, int>> entries)
    {
        for (const auto& [host, status] : entries) {
            const int i = lists()[list].Insert(host, 80, lists()[list].m_nCount);
            lists()[list].m_nStatus[i] = status;
        }
    }

    void fillMany(int list, int n)
    {
        // Names follow the index, so host1010 starts at 10. Inserting at i expects the list to be
        // empty at first.
        for (int i = 0; i < n; ++i)
            lists()[list].Insert("host" + std::to_string(1000 + i), 80, i);
    }

    std::string order(int list)
    {
        std::string out;
        for (int i = 0; i < lists()[list].m_nCount; ++i)
            out += (i ? " " : "") + lists()[list].m_strHost[i];
        return out;
    }
};

TEST_F(EditTest, DeleteNgAndSlowRemoveOnlyTheirStatus)
{
    // Entries to delete stand side by side and at the end: a removal moves the rest down, and a
    // scan that then stepped on would miss the second of a pair.
    fill(0, {{"ng.one", STATUS_NG},
             {"ng.two", STATUS_NG},
             {"ok.one", STATUS_OK},
             {"ng.three", STATUS_NG}});
    fill(2, {{"slow.1", STATUS_SLOW},
             {"ng.four", STATUS_NG},
             {"ok.two", STATUS_OK},
             {"slow.2", STATUS_SLOW},
             {"slow.3", STATUS_SLOW},
             {"fresh.1", STATUS_UNCHECKED}});
    EXPECT_FALSE(doc->IsChanged());
    doc->DeleteSlow();
    EXPECT_TRUE(doc->IsChanged());
    EXPECT_EQ(order(2), "ng.four ok.two fresh.1");
    doc->DeleteNG();
    EXPECT_EQ(order(0), "ok.one");
    EXPECT_EQ(order(2), "ok.two fresh.1");
    EXPECT_EQ(lists()[0].m_strHost[1], ""); // the freed slot is blank
    EXPECT_EQ(lists()[0].m_nPort[1], 0);

    // Clears the flag but keeps the lists as they are. The next five calls find nothing to delete,
    // as lists 1 and 4 have no entry 0 and list 0 has no entry 5, so the flag must stay clear.
    doc->DiscardChanges();
    doc->DeleteNG();
    doc->DeleteSlow();
    doc->DeleteProxy(1, 0);
    doc->DeleteProxy(4, 0);
    doc->DeleteProxy(0, 5);
    EXPECT_FALSE(doc->IsChanged());

    doc->DeleteProxy(0, 0);
    EXPECT_EQ(lists()[0].m_nCount, 0);
    EXPECT_TRUE(doc->IsChanged());
}

TEST_F(EditTest, MovesWithinOneList)
{
    // Dropping A on C is source 0, position 3: taking A out moves C to index 1, and A goes in
    // behind it at index 2.
    const struct
    {
        const char* name;
        int src;
        int dst;
        const char* result;
    } rows[] = {
        {"first onto the last", 0, 3, "B C A"},       {"last onto the folder", 2, 0, "C A B"},
        {"onto the entry just above", 1, 1, "A B C"}, {"onto itself", 1, 2, "A B C"},
        {"first onto the second", 0, 2, "B A C"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        lists()[0].Clear();
        fill(0, {{"A", STATUS_OK}, {"B", STATUS_NG}, {"C", STATUS_SLOW}});
        // Marks on A show that its counters and log move along with the host name.
        lists()[0].m_nTry[0] = 4;
        lists()[0].m_strLog[0] = "log of A";
        doc->MoveProxy(0, row.src, 0, row.dst);
        EXPECT_EQ(order(0), row.result);
        for (int i = 0; i < 3; ++i) {
            if (lists()[0].m_strHost[i] == "A") {
                EXPECT_EQ(lists()[0].m_nTry[i], 4);
                EXPECT_EQ(lists()[0].m_strLog[i], "log of A");
                EXPECT_EQ(lists()[0].m_nStatus[i], STATUS_OK);
            }
        }
    }
}

TEST_F(EditTest, MovesWithinAFullList)
{
    fillMany(0, 100);
    doc->MoveProxy(0, 10, 0, 51); // entry 10 dropped on entry 50
    // Entries 11 to 50 move up by one to close the gap, and 51 to 99 stay where they were.
    EXPECT_EQ(lists()[0].m_nCount, 100);
    EXPECT_EQ(lists()[0].m_strHost[50], "host1010");
    EXPECT_EQ(lists()[0].m_strHost[10], "host1011");
    EXPECT_EQ(lists()[0].m_strHost[99], "host1099");

    const CProxyList before = lists()[0];
    doc->MoveProxy(0, 99, 0, 99); // the last onto entry 98
    doc->MoveProxy(0, 5, 0, 100); // onto entry 99: refused
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(lists()[0].m_strHost[i], before.m_strHost[i]);
}

TEST_F(EditTest, MovesBetweenLists)
{
    fill(0, {{"A", STATUS_OK}, {"B", STATUS_NG}});
    fill(1, {{"X", STATUS_OK}, {"B", STATUS_OK}});
    lists()[0].m_nSuccess[0] = 2;
    lists()[0].m_nTry[0] = 3;
    lists()[0].m_dTotalTime[0] = 1.5;

    // The B in list 1 differs in status only, which does not make it another proxy: the source
    // keeps its entry.
    doc->MoveProxy(0, 1, 1, 0); // B is in list 1 already
    EXPECT_EQ(order(0), "A B");
    EXPECT_EQ(order(1), "X B");
    EXPECT_FALSE(doc->IsChanged());

    doc->MoveProxy(0, 0, 1, 1); // A dropped on X
    EXPECT_EQ(order(0), "B");
    EXPECT_EQ(order(1), "X A B");
    EXPECT_EQ(lists()[1].m_nSuccess[1], 2);
    EXPECT_EQ(lists()[1].m_nTry[1], 3);
    EXPECT_EQ(lists()[1].m_dTotalTime[1], 1.5);
    EXPECT_EQ(lists()[1].m_nStatus[1], STATUS_OK);
    EXPECT_TRUE(doc->IsChanged());

    // Into a full list at its top: the last entry there drops out.
    fillMany(2, 100);
    doc->MoveProxy(0, 0, 2, 0);
    EXPECT_EQ(lists()[0].m_nCount, 0);
    EXPECT_EQ(lists()[2].m_nCount, 100);
    EXPECT_EQ(lists()[2].m_strHost[0], "B");
    EXPECT_EQ(lists()[2].m_strHost[99], "host1098");

    // Onto entry 99 of a full list (position 100): refused.
    doc->MoveProxy(1, 0, 2, 100);
    // A refused move must not take the entry out of its source list.
    EXPECT_EQ(order(1), "X A B");
}

} // namespace
