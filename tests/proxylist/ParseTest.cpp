/*
 * Checks how text becomes list entries, without any file. ParseAddress takes one line, and refuses
 * an address the list already holds; Paste takes a text of many lines and inserts the addresses
 * found, and Insert places a single entry. The tests on ListFixture start from a cleared list and
 * pin down the positions, the return values and what happens at the capacity of 100.
 */
#include "proxylist/ProxyList.h"

#include <gtest/gtest.h>

namespace {

// One line and what ParseAddress must make of it, given what the list holds. host and port matter
// only when accepted is true.
struct ParseRow
{
    const char* name;
    // A std::string because one row has a NUL inside: 11 bytes, the NUL and 5 more give its length
    // of 17.
    std::string line;
    bool accepted;
    const char* host;
    int port;
    bool holdsProxyhost01Port80 = false; // the list already holds proxyhost01:80
};

TEST(ParseAddress, TableOfLines)
{
    // A host needs six bytes: a.b.c is refused, a.b.cd passes. A high byte or a double dot makes
    // the host start anew behind it, so proxy, E3, hst01 leaves the five bytes hst01 and is
    // refused, while proxy..host01 leaves host01.
    const ParseRow rows[] = {
        {"plain", "proxyhost01:80", true, "proxyhost01", 80},
        {"leading spaces, comment", "  proxyhost01:80 a comment", true, "proxyhost01", 80},
        {"sleipnir title", "Proxy0_Title=\"proxyhost01:80\"", true, "proxyhost01", 80},
        {"url", "http://proxyhost01:80", false, "", 0},
        {"space before colon", "proxyhost01 :80", false, "", 0},
        {"space after colon", "proxyhost01: 80", false, "", 0},
        {"five bytes", "a.b.c:80", false, "", 0},
        {"six bytes", "a.b.cd:80", true, "a.b.cd", 80},
        {"double dot", "proxy..host01:80", true, "host01", 80},
        {"triple dot", "proxy...host01:80", true, "host01", 80},
        {"at sign", "name@proxyhost01:80", true, "proxyhost01", 80},
        {"dot and hyphen at the ends", ".proxyhost01-:80", true, ".proxyhost01-", 80},
        {"port 0", "proxyhost01:0", false, "", 0},
        {"port 65536", "proxyhost01:65536", false, "", 0},
        {"empty port", "proxyhost01:", false, "", 0},
        {"port 65535", "proxyhost01:65535", true, "proxyhost01", 65535},
        {"leading zeros", "proxyhost01:0080", true, "proxyhost01", 80},
        {"many leading zeros", "proxyhost01:0000000000000000000080", true, "proxyhost01", 80},
        {"overflowing digit run", "proxyhost01:99999999999999999999999", false, "", 0},
        {"later colons", "proxyhost01:80:81", true, "proxyhost01", 80},
        {"no colon", "[Proxy]", false, "", 0},
        {"count line", "Count=2", false, "", 0},
        {"other case", "ProxyHost01:80", true, "ProxyHost01", 80, true},
        {"other port", "proxyhost01:81", true, "proxyhost01", 81, true},
        {"duplicate", "proxyhost01:80 ", false, "", 0, true},
        {"high bytes break the host", "\xE3\x81\x82proxyhost01:80", true, "proxyhost01", 80},
        {"high byte inside", "proxy\xE3hst01:80", false, "", 0},
        {"nul byte empties the buffer", std::string("proxyhost01\0ab:80", 17), false, "", 0},
        {"empty line", "", false, "", 0},
    };
    for (const ParseRow& row : rows) {
        SCOPED_TRACE(row.name);
        CProxyList list;
        list.Clear();
        // A duplicate must match in host, letter case included, and in port: ProxyHost01:80 and
        // proxyhost01:81 are both accepted beside proxyhost01:80.
        if (row.holdsProxyhost01Port80)
            list.Insert("proxyhost01", 80, 0);
        // Values that no row expects, so that a refused line which still wrote to either output is
        // noticed.
        std::string host = "untouched";
        int port = -7;
        EXPECT_EQ(list.ParseAddress(row.line, host, port), row.accepted);
        if (row.accepted) {
            EXPECT_EQ(host, row.host);
            EXPECT_EQ(port, row.port);
        } else {
            EXPECT_EQ(host, "untouched");
            EXPECT_EQ(port, -7);
        }
    }
}

class ListFixture : public ::testing::Test
{
protected:
    void SetUp() override { list.Clear(); }

    // Appends host1000, host1001 and so on. Needs an empty list, as each Insert must return i. A
    // failed ASSERT leaves only this helper, not the calling test.
    void fill(int n)
    {
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(list.Insert("host" + std::to_string(1000 + i), 80, list.m_nCount), i);
    }

    CProxyList list;
};

TEST_F(ListFixture, InsertShiftsAndRefusesOutsidePositions)
{
    list.Insert("second.host", 2, 0);
    // Marks the entry, to show below that its try count and log move with it to index 1 while the
    // new entry starts fresh.
    list.m_nTry[0] = 3;
    list.m_strLog[0] = "log";
    EXPECT_EQ(list.Insert("first.host", 1, 0), 0);
    EXPECT_EQ(list.m_nCount, 2);
    EXPECT_EQ(list.m_strHost[0], "first.host");
    EXPECT_EQ(list.m_nTry[0], 0);
    EXPECT_EQ(list.m_nStatus[0], STATUS_UNCHECKED);
    EXPECT_EQ(list.m_strHost[1], "second.host");
    EXPECT_EQ(list.m_nTry[1], 3);
    EXPECT_EQ(list.m_strLog[1], "log");

    EXPECT_EQ(list.Insert("x.host", 1, -1), -1);
    // Position 100 is refused because it is outside the capacity; 57, in the next test, is within
    // it and appends.
    EXPECT_EQ(list.Insert("x.host", 1, 100), -1);
    EXPECT_EQ(list.m_nCount, 2);
}

TEST_F(ListFixture, PositionsPastTheEndAppend)
{
    // Found by fuzzing: a paste at a position beyond the list's end left a blank entry.
    EXPECT_EQ(list.Paste("proxyhost01:80", 1), 0);
    EXPECT_EQ(list.m_nCount, 1);
    EXPECT_EQ(list.m_strHost[0], "proxyhost01");
    EXPECT_EQ(list.Insert("proxyhost02", 80, 57), 1);
    EXPECT_EQ(list.m_strHost[1], "proxyhost02");
    CProxyList other;
    other.Clear();
    EXPECT_TRUE(other.InsertFrom(list, 1, 9));
    EXPECT_EQ(other.m_strHost[0], "proxyhost02");
}

TEST_F(ListFixture, InsertAtCapacity)
{
    fill(MAX_PROXY);
    // In a full list the entry at 99 gives way: host1099 is gone, and host1098 before it stays.
    EXPECT_EQ(list.Insert("last.host", 9, 99), 99);
    EXPECT_EQ(list.m_nCount, 100);
    EXPECT_EQ(list.m_strHost[99], "last.host");
    EXPECT_EQ(list.m_strHost[98], "host1098");
}

TEST_F(ListFixture, PasteInsertsInTextOrderAndSkipsDuplicates)
{
    // Paste returns the index of the last entry it inserted, here 1 for two new addresses from
    // position 0, or -1 if it inserted none.
    EXPECT_EQ(list.Paste("first.host01:1\r\nsecond.host02:2\r\nfirst.host01:1", 0), 1);
    ASSERT_EQ(list.m_nCount, 2);
    EXPECT_EQ(list.m_strHost[0], "first.host01");
    EXPECT_EQ(list.m_strHost[1], "second.host02");

    // Only the second line is new: it goes to the given position.
    EXPECT_EQ(list.Paste("first.host01:1\nthird.host03:3\n", 1), 1);
    ASSERT_EQ(list.m_nCount, 3);
    EXPECT_EQ(list.m_strHost[1], "third.host03");
    EXPECT_EQ(list.m_strHost[2], "second.host02");

    EXPECT_EQ(list.Paste("junk\r\n\xff\xfe no address here", 0), -1);
    EXPECT_EQ(list.Paste("", 0), -1);
    EXPECT_EQ(list.Paste(nullptr, 0), -1);
    EXPECT_EQ(list.m_nCount, 3);
}

TEST_F(ListFixture, PasteAtCapacity)
{
    fill(MAX_PROXY);
    // Position 100 is past the last slot of a full list, so nothing is inserted and nothing pushed
    // out.
    EXPECT_EQ(list.Paste("new.host01:1\r\n", 100), -1);
    EXPECT_EQ(list.m_nCount, 100);

    EXPECT_EQ(list.Paste("new.host01:1\r\n", 0), 0);
    EXPECT_EQ(list.m_nCount, 100);
    EXPECT_EQ(list.m_strHost[0], "new.host01");
    EXPECT_EQ(list.m_strHost[1], "host1000");
    EXPECT_EQ(list.m_strHost[99], "host1098"); // host1099 was pushed out
}

TEST_F(ListFixture, PasteOfHugeGarbageDoesNotCrash)
{
    std::string text(10 * 1024 * 1024, 'a');
    text += ":80\n";
    // Adds each byte value but 0, which becomes 1: Paste gets a C string, and a NUL would end the
    // text before ok.host1.
    for (int i = 0; i < 256; ++i)
        text.push_back(static_cast<char>(i == 0 ? 1 : i));
    text += "\nok.host1:8080";
    EXPECT_EQ(list.Paste(text.c_str(), 0), 1);
    EXPECT_EQ(list.m_nCount, 2);
    // The run of 10 MiB is taken whole as a host; pasting sets no upper limit at this length.
    EXPECT_EQ(list.m_strHost[0].size(), 10u * 1024 * 1024);
    EXPECT_EQ(list.m_strHost[1], "ok.host1");
}

} // namespace
