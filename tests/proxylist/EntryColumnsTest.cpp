// Every member of an entry travels with it and is blanked with it, whichever operation
// moves it. The columns are named here one by one, apart from the list's own walk of them.
#include "proxylist/ProxyList.h"
#include "settings/Settings.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

// Gives entry `i` of `list` a value in every column that no other entry has.
void fill(CProxyList& list, int i, int seed)
{
    list.m_strHost[i] = "entry.host" + std::to_string(seed);
    list.m_nPort[i] = 1000 + seed;
    list.m_strLog[i] = "log " + std::to_string(seed);
    list.m_nStatus[i] = STATUS_SLOW;
    list.m_nSuccess[i] = seed;
    list.m_nTry[i] = seed + 1;
    list.m_dTotalTime[i] = seed + 0.5;
    list.m_bGivenUp[i] = seed % 2 == 1;
    list.m_nAnonymity[i] = ANONYMITY_ELITE;
}

// Entry `i` holds in every column what fill gave it.
void expectFilled(const CProxyList& list, int i, int seed)
{
    SCOPED_TRACE("entry " + std::to_string(i) + " from seed " + std::to_string(seed));
    EXPECT_EQ(list.m_strHost[i], "entry.host" + std::to_string(seed));
    EXPECT_EQ(list.m_nPort[i], 1000 + seed);
    EXPECT_EQ(list.m_strLog[i], "log " + std::to_string(seed));
    EXPECT_EQ(list.m_nStatus[i], STATUS_SLOW);
    EXPECT_EQ(list.m_nSuccess[i], seed);
    EXPECT_EQ(list.m_nTry[i], seed + 1);
    EXPECT_EQ(list.m_dTotalTime[i], seed + 0.5);
    EXPECT_EQ(list.m_bGivenUp[i], seed % 2 == 1);
    EXPECT_EQ(list.m_nAnonymity[i], ANONYMITY_ELITE);
}

void expectBlank(const CProxyList& list, int i)
{
    SCOPED_TRACE("blank slot " + std::to_string(i));
    EXPECT_EQ(list.m_strHost[i], "");
    EXPECT_EQ(list.m_nPort[i], 0);
    EXPECT_EQ(list.m_strLog[i], "");
    EXPECT_EQ(list.m_nStatus[i], STATUS_UNCHECKED);
    EXPECT_EQ(list.m_nSuccess[i], 0);
    EXPECT_EQ(list.m_nTry[i], 0);
    EXPECT_EQ(list.m_dTotalTime[i], 0.0);
    EXPECT_FALSE(list.m_bGivenUp[i]);
    EXPECT_EQ(list.m_nAnonymity[i], ANONYMITY_NONE);
}

CProxyList three()
{
    CProxyList list;
    list.Clear();
    for (int i = 0; i < 3; ++i) {
        list.Insert("x", 1, i);
        fill(list, i, i + 1);
    }
    return list;
}

TEST(EntryColumns, EveryColumnTravelsWithItsEntryAndIsBlankedWithIt)
{
    const struct
    {
        const char* name;
        std::function<void(CProxyList&)> operation;
        int seeds[4]; // the seed each of entries 0..3 was filled from; 0 for a blank slot
    } rows[] = {
        {"insert at the front", [](CProxyList& l) { l.Insert("new.host", 9, 0); }, {-1, 1, 2, 3}},
        {"remove the first", [](CProxyList& l) { l.RemoveAt(0); }, {2, 3, 0, 0}},
        {"sort by speed",
         [](CProxyList& l) {
             l.m_dTotalTime[0] = 9.0;         // averages 9, 1.25, 1.17: reversed
             l.SortBySpeed(SettingsRecord{}); // no NG threshold: sorted by the averages
             l.m_dTotalTime[2] = 1.5;
         },
         {3, 2, 1, 0}},
        {"insert from a snapshot",
         [](CProxyList& l) {
             CProxyList other = three();
             fill(other, 1, 7);
             l.InsertFrom(other, 1, 1);
         },
         {1, 7, 2, 3}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CProxyList list = three();
        row.operation(list);
        for (int i = 0; i < 4; ++i) {
            if (row.seeds[i] > 0)
                expectFilled(list, i, row.seeds[i]);
            else if (row.seeds[i] == 0)
                expectBlank(list, i);
        }
    }
    CProxyList list = three();
    list.Clear();
    for (int i = 0; i < 3; ++i)
        expectBlank(list, i);
}

TEST(EntryColumns, FiguresReadEveryColumnAProbeLeaves)
{
    CProxyList list = three();
    const EntryFigures f = list.Figures(1);
    EXPECT_EQ(f.nStatus, STATUS_SLOW);
    EXPECT_EQ(f.nTry, 3);
    EXPECT_EQ(f.nSuccess, 2);
    EXPECT_EQ(f.dTotalTime, 2.5);
    EXPECT_EQ(f.strLog, "log 2");
    EXPECT_FALSE(f.bGivenUp);
    EXPECT_EQ(f.nAnonymity, ANONYMITY_ELITE);
    EXPECT_TRUE(list.Figures(0).bGivenUp);
    const EntryFigures outside = list.Figures(MAX_PROXY);
    EXPECT_EQ(outside.nStatus, STATUS_UNCHECKED);
    EXPECT_EQ(outside.nTry, 0);
}

} // namespace
