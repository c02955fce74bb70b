/*
 * Builds small proxy lists by hand, has them judged and sorted, and compares the outcome with
 * figures worked out beforehand. A status comes from tries, successes and total time measured
 * against two thresholds of a SettingsRecord, so makeList needs its settings filled in before the
 * call and judges each row as it goes in. Changing a threshold later leaves stored statuses alone
 * until the list is judged again. Two helpers turn a list into one string, so a single comparison
 * covers the place of every entry.
 */
#include "proxylist/ProxyList.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

namespace {

struct VerdictRow
{
    const char* name;
    int tries;
    int successes;
    double total;
    double ngPercent;
    double slowSec;
    int status;
};

TEST(UpdateVerdict, Boundaries)
{
    // Tries count first: with 0 of them, the 5 successes and the total of 99 are ignored. A rate
    // equal to the threshold passes (2 of 4 is 50), as does an average equal to the slow limit
    // (15.0 / 3 is 5), while 15.003 / 3 is 5.001 and slow. The row 29 of 50 pins the order of the
    // arithmetic: 29.0 / 50 * 100 lands just under 58 in a double and gives NG, where 29 * 100 /
    // 50 would be exactly 58 and pass. With tries but no success the entry is NG even at threshold
    // 0.
    const VerdictRow rows[] = {
        {"no tries", 0, 5, 99.0, 100.0, 5.0, STATUS_UNCHECKED},
        {"one failure at 100%", 1, 0, 0.0, 100.0, 5.0, STATUS_NG},
        {"10 of 10 at 100%", 10, 10, 10.0, 100.0, 5.0, STATUS_OK},
        {"rate equal to threshold", 4, 2, 2.0, 50.0, 5.0, STATUS_OK},
        {"29 of 50 against 58", 50, 29, 29.0, 58.0, 5.0, STATUS_NG},
        {"average equal to slow", 3, 3, 15.0, 100.0, 5.0, STATUS_OK},
        {"average above slow", 3, 3, 15.003, 100.0, 5.0, STATUS_SLOW},
        {"tries, no success, threshold 0", 3, 0, 0.0, 0.0, 5.0, STATUS_NG},
        {"slow threshold 0", 1, 1, 0.001, 0.0, 0.0, STATUS_SLOW},
    };
    SettingsRecord settings;
    for (const VerdictRow& row : rows) {
        SCOPED_TRACE(row.name);
        CProxyList list;
        list.Clear();
        list.Insert("proxyhost01", 80, 0);
        list.m_nTry[0] = row.tries;
        list.m_nSuccess[0] = row.successes;
        list.m_dTotalTime[0] = row.total;
        settings.dNgPercent = row.ngPercent;
        settings.dSlowSec = row.slowSec;
        list.UpdateVerdict(0, settings);
        EXPECT_EQ(list.m_nStatus[0], row.status);
    }
}

// Positions outside 0..99 are ignored: the list, its neighbouring members included, stays
// exactly as it was.
TEST(UpdateVerdict, PositionsOutsideTheTableChangeNothing)
{
    CProxyList list;
    list.Clear();
    list.m_strListFile = "list.txt";
    // Every slot is filled, so a write to a wrong slot has something to spoil. STATUS_CHECKING is
    // no result of the Boundaries rows, so an entry judged by mistake would show.
    for (int i = 0; i < MAX_PROXY; ++i) {
        list.Insert("proxyhost" + std::to_string(i), 80, i);
        list.m_nTry[i] = 1;
        list.m_nSuccess[i] = i % 2;
        list.m_dTotalTime[i] = i % 2 * 0.5;
        list.m_nStatus[i] = STATUS_CHECKING;
    }
    const CProxyList before = list;
    // One step past each end, then far past both.
    for (int outside : {-1, MAX_PROXY, -100000, 100000}) {
        SCOPED_TRACE(outside);
        list.UpdateVerdict(outside, SettingsRecord{});
        EXPECT_EQ(list.m_nCount, before.m_nCount);
        EXPECT_EQ(list.m_bSleipnir, before.m_bSleipnir);
        EXPECT_EQ(list.m_strListFile, before.m_strListFile);
        for (int i = 0; i < MAX_PROXY; ++i) {
            ASSERT_EQ(list.m_nStatus[i], STATUS_CHECKING) << i;
            ASSERT_EQ(list.m_nTry[i], 1) << i;
            ASSERT_EQ(list.m_nSuccess[i], before.m_nSuccess[i]) << i;
            ASSERT_EQ(list.m_dTotalTime[i], before.m_dTotalTime[i]) << i;
            ASSERT_EQ(list.m_nPort[i], 80) << i;
            ASSERT_EQ(list.m_strHost[i], before.m_strHost[i]) << i;
        }
    }
}

TEST(Clear, BlanksEverySlotAndUnbinds)
{
    CProxyList list;
    list.Clear();
    list.Insert("proxyhost01", 80, 0);
    list.m_nTry[0] = 2;
    list.m_nStatus[0] = STATUS_OK;
    list.m_strListFile = "x.txt";
    list.m_bSleipnir = true;
    list.Clear();
    EXPECT_EQ(list.m_nCount, 0);
    EXPECT_TRUE(list.m_strListFile.empty());
    EXPECT_FALSE(list.m_bSleipnir);
    // The loop runs over the whole table because m_nCount is already 0 here and would hide
    // leftovers.
    for (int i = 0; i < MAX_PROXY; ++i) {
        EXPECT_EQ(list.m_nStatus[i], STATUS_UNCHECKED);
        EXPECT_TRUE(list.m_strHost[i].empty());
        EXPECT_EQ(list.m_nTry[i], 0);
    }
}

// Builds a list from (host, tries, successes, total) rows, judged by `settings`.
struct Fig
{
    const char* host;
    int tries;
    int successes;
    double total;
};

// Inserting at m_nCount appends, so the rows keep their written order. The index is used as
// returned, so the rows must fit into MAX_PROXY.
CProxyList makeList(const SettingsRecord& settings, std::initializer_list<Fig> figs)
{
    CProxyList list;
    list.Clear();
    for (const Fig& f : figs) {
        const int i = list.Insert(f.host, 80, list.m_nCount);
        list.m_nTry[i] = f.tries;
        list.m_nSuccess[i] = f.successes;
        list.m_dTotalTime[i] = f.total;
        list.UpdateVerdict(i, settings);
    }
    return list;
}

std::string order(const CProxyList& list)
{
    std::string out;
    for (int i = 0; i < list.m_nCount; ++i)
        out += (i ? " " : "") + list.m_strHost[i];
    return out;
}

TEST(SortBySpeed, OrdersCheckedUncheckedThenNgStably)
{
    SettingsRecord settings;
    settings.dNgPercent = 50.0;
    settings.dSlowSec = 5.0;
    // The averages are 2.0, 0.5, 7.0 and 2.0 for the checked entries; avg2.0 and same2.0 tie and
    // keep their order. ngentry has 1 of 4, 25% against 50, and goes last although its average is
    // only 1.0.
    CProxyList list = makeList(settings, {{"avg2.0", 2, 2, 4.0},
                                          {"unchecked1", 0, 0, 0.0},
                                          {"ngentry", 4, 1, 1.0},
                                          {"avg0.5", 2, 2, 1.0},
                                          {"unchecked2", 0, 0, 0.0},
                                          {"slow7.0", 1, 1, 7.0},
                                          {"same2.0", 1, 1, 2.0}});
    list.SortBySpeed(settings);
    EXPECT_EQ(order(list), "avg0.5 avg2.0 same2.0 slow7.0 unchecked1 unchecked2 ngentry");
    // The figures must move with the host names: slot 0 now holds those of avg0.5, slot 3 those of
    // slow7.0.
    EXPECT_EQ(list.m_nTry[0], 2);
    EXPECT_EQ(list.m_dTotalTime[0], 1.0);
    EXPECT_EQ(list.m_nStatus[3], STATUS_SLOW);

    // Tries without success while the threshold is 0 rank with the unchecked ones.
    settings.dNgPercent = 0.0;
    // 0 of 3 is a rate of 0, which is not below a threshold of 0, so "failed" keeps its place
    // between the unchecked entries although its status is NG.
    CProxyList zero = makeList(settings, {{"unchecked1", 0, 0, 0.0},
                                          {"failed", 3, 0, 0.0},
                                          {"unchecked2", 0, 0, 0.0},
                                          {"fast01", 1, 1, 0.1}});
    zero.SortBySpeed(settings);
    EXPECT_EQ(order(zero), "fast01 unchecked1 failed unchecked2");
}

TEST(EntryFigures, GivenUpAndAnonymityTravelWithTheirEntryAndClearWithItsFigures)
{
    SettingsRecord settings;
    settings.dNgPercent = 50.0;
    CProxyList list =
        makeList(settings, {{"first0", 0, 0, 0.0}, {"gaveup", 1, 0, 0.0}, {"third0", 0, 0, 0.0}});
    list.m_strLog[1] = "Connect error.\r\n\r\nCheck end.\r\n\r\n";
    list.m_bGivenUp[1] = true;
    list.m_nAnonymity[1] = ANONYMITY_ELITE;

    const EntryFigures f = list.Figures(1);
    EXPECT_EQ(f.nStatus, STATUS_NG);
    EXPECT_EQ(f.nTry, 1);
    EXPECT_EQ(f.nSuccess, 0);
    EXPECT_EQ(f.dTotalTime, 0.0);
    EXPECT_EQ(f.strLog, list.m_strLog[1]);
    EXPECT_TRUE(f.bGivenUp);
    EXPECT_EQ(f.nAnonymity, ANONYMITY_ELITE);
    // A position outside the table yields blank figures instead of reading a neighbouring slot.
    for (int outside : {-1, MAX_PROXY}) {
        const EntryFigures blank = list.Figures(outside);
        EXPECT_EQ(blank.nStatus, STATUS_UNCHECKED);
        EXPECT_EQ(blank.nTry, 0);
        EXPECT_FALSE(blank.bGivenUp);
        EXPECT_EQ(blank.nAnonymity, ANONYMITY_NONE);
    }

    // Looks past m_nCount as well, so a mark left behind in a vacated slot is found. An entry at 2
    // with both marks reads "2ge ".
    auto marks = [](const CProxyList& l) {
        std::string out;
        for (int i = 0; i < MAX_PROXY; ++i)
            if (l.m_bGivenUp[i] || l.m_nAnonymity[i] != ANONYMITY_NONE)
                out += std::to_string(i) + (l.m_bGivenUp[i] ? "g" : "") +
                       (l.m_nAnonymity[i] == ANONYMITY_ELITE ? "e" : "") + " ";
        return out;
    };
    list.Insert("inserted", 80, 0); // a new entry starts from zero, the others move down
    EXPECT_EQ(marks(list), "2ge ");
    list.SortBySpeed(settings); // the NG entry goes last
    EXPECT_EQ(order(list), "inserted first0 third0 gaveup");
    EXPECT_EQ(marks(list), "3ge ");

    CProxyList other = makeList(settings, {{"other0", 0, 0, 0.0}});
    // Copies entry 3 of list to the front of other. The source keeps its own, as the last RemoveAt
    // shows, where the marked entry moves from 3 to 2.
    ASSERT_TRUE(other.InsertFrom(list, 3, 0));
    EXPECT_EQ(marks(other), "0ge ");
    ASSERT_TRUE(other.RemoveAt(0));
    EXPECT_EQ(marks(other), "");
    ASSERT_TRUE(list.RemoveAt(1));
    EXPECT_EQ(marks(list), "2ge ");
    list.Clear();
    EXPECT_EQ(marks(list), "");
}

TEST(UpdateAllVerdicts, JudgesEveryEntryInUseOfTheFourLists)
{
    SettingsRecord settings;
    settings.dNgPercent = 50.0;
    settings.dSlowSec = 5.0;
    ProxyLists lists;
    // 2 of 3 is about 67%, enough for 50 but not for 100. The average of 4.0 in lists[3] is under
    // the limit of 5 but over the later 3.
    lists[0] = makeList(settings, {{"twoofthree", 3, 2, 1.0}, {"unchecked", 0, 0, 0.0}});
    lists[1] = makeList(settings, {});
    lists[3] = makeList(settings, {{"slowish", 1, 1, 4.0}});
    EXPECT_EQ(lists[0].m_nStatus[0], STATUS_OK);
    EXPECT_EQ(lists[3].m_nStatus[0], STATUS_OK);
    lists[2] = makeList(settings, {{"checking", 1, 1, 1.0}});
    lists[2].m_nStatus[0] = STATUS_CHECKING; // left from a run that was cut short

    settings.dNgPercent = 100.0;
    settings.dSlowSec = 3.0;
    UpdateAllVerdicts(lists, settings);
    EXPECT_EQ(lists[0].m_nStatus[0], STATUS_NG);
    EXPECT_EQ(lists[0].m_nStatus[1], STATUS_UNCHECKED);
    EXPECT_EQ(lists[2].m_nStatus[0], STATUS_OK);
    EXPECT_EQ(lists[3].m_nStatus[0], STATUS_SLOW);
}

} // namespace
