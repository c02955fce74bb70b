/*
 * Checks how a request head is turned into an anonymity level, and how the token table ties an
 * arriving request to the probe that caused it. A token is issued, travels in the request's qv
 * query parameter, is recorded once with the head that carried it, and is then taken back out. The
 * kept head is the kind of text the judge reads, together with the caller's list of its own
 * addresses. The cases pin the edges of both halves: address spelling and header names for the
 * judge, unknown tokens, repeats and a full table for the store.
 */
#include "check/Anonymity.h"
#include "check/AnonymityTokens.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace {

// Ends with its own CR LF, so a row appends header lines directly. Rows leave out the final line
// end because a kept head has none either.
const std::string kLine = "GET /Quorvantelix.zip?qv=0123456789abcdef HTTP/1.0\r\n";
const std::vector<std::string> kOwn = {"127.0.0.1",   "192.0.2.7",    "::1",
                                       "2001:db8::7", "fe80::1%eth0", "::ffff:203.0.113.5"};

// One head and the level expected for it when kOwn holds this machine's addresses.
struct JudgeRow
{
    const char* name;
    std::string head;
    int level;
};

TEST(JudgeAnonymity, FromTheHeadTheServerReceived)
{
    const JudgeRow rows[] = {
        {"the probe unchanged", kLine + "Pragma: no-cache", ANONYMITY_ELITE},
        {"Host names this machine, as it must",
         kLine + "Host: 192.0.2.7:62111\r\nConnection: close", ANONYMITY_ELITE},
        {"absolute form names this machine", "GET http://192.0.2.7:62111/Quorvantelix.zip HTTP/1.0",
         ANONYMITY_ELITE},
        {"Via only", kLine + "Host: 127.0.0.1:62111\r\nVia: 1.0 gw (tinyproxy/1.11.1)",
         ANONYMITY_ANONYMOUS},
        {"Via and X-Forwarded-For with this machine",
         kLine + "Via: 1.1 gw (squid/5.7)\r\nX-Forwarded-For: 127.0.0.1", ANONYMITY_TRANSPARENT},
        {"X-Forwarded-For with another address", kLine + "X-Forwarded-For: 198.51.100.3",
         ANONYMITY_ANONYMOUS},
        {"an address that begins with this machine's", kLine + "X-Forwarded-For: 127.0.0.10",
         ANONYMITY_ANONYMOUS},
        {"an address that ends with this machine's", kLine + "X-Real-IP: 1127.0.0.1",
         ANONYMITY_ANONYMOUS},
        {"with a port", kLine + "X-Real-IP: 127.0.0.1:53122", ANONYMITY_TRANSPARENT},
        {"last in a list", kLine + "X-Forwarded-For: 198.51.100.3, 192.0.2.7",
         ANONYMITY_TRANSPARENT},
        {"any header at all", kLine + "X-Whoever: seen from 192.0.2.7.", ANONYMITY_TRANSPARENT},
        {"inside a host name", kLine + "X-Note: a192.0.2.7.example", ANONYMITY_ELITE},
        {"the end of a host name", kLine + "X-Note: gw192.0.2.7", ANONYMITY_ELITE},
        {"a long number is no address", kLine + "X-Id: 99999999999999999999.0.2.7",
         ANONYMITY_ELITE},
        {"an own address given as IPv4 inside IPv6", kLine + "X-Real-IP: 203.0.113.5",
         ANONYMITY_TRANSPARENT},
        {"Forwarded for IPv6", kLine + "Forwarded: for=\"[2001:db8:0:0::7]:4711\";proto=http",
         ANONYMITY_TRANSPARENT},
        {"Forwarded host= names the target", kLine + "Forwarded: for=unknown;host=192.0.2.7:62111",
         ANONYMITY_ANONYMOUS},
        {"X-Forwarded-Host names the target", kLine + "X-Forwarded-Host: 192.0.2.7",
         ANONYMITY_ANONYMOUS},
        {"IPv4 inside IPv6", kLine + "Client-IP: ::ffff:192.0.2.7", ANONYMITY_TRANSPARENT},
        {"loopback IPv6", kLine + "X-Forwarded-For: [::1]", ANONYMITY_TRANSPARENT},
        {"link-local without its zone", kLine + "X-Real-IP: fe80::1", ANONYMITY_TRANSPARENT},
        {"another IPv6", kLine + "X-Real-IP: 2001:db8::70", ANONYMITY_ANONYMOUS},
        {"a time is no address", kLine + "Date: Mon, 01 Jan 2024 12:34:56 GMT", ANONYMITY_ELITE},
        {"a folded line", kLine + "X-Trace: first\r\n  192.0.2.7", ANONYMITY_TRANSPARENT},
        {"bare LF line ends", "GET /Quorvantelix.zip HTTP/1.0\nVia: 1.0 gw\nX-Real-IP: 192.0.2.7",
         ANONYMITY_TRANSPARENT},
        {"names in any case", kLine + "VIA: 1.0 gw", ANONYMITY_ANONYMOUS},
        {"Proxy-Connection", kLine + "Proxy-Connection: keep-alive", ANONYMITY_ANONYMOUS},
        {"X-Proxy-ID", kLine + "X-Proxy-ID: 1234", ANONYMITY_ANONYMOUS},
        {"Client-IP of another", kLine + "Client-IP: 198.51.100.3", ANONYMITY_ANONYMOUS},
        {"X-Forwarded-Proto", kLine + "X-Forwarded-Proto: http", ANONYMITY_ANONYMOUS},
        {"this machine's address followed by letters", kLine + "X-Note: 127.0.0.1.example",
         ANONYMITY_ELITE},
        {"this machine's address followed by a dot and a word", kLine + "X-Note: 127.0.0.1.a",
         ANONYMITY_ELITE},
        // "::" stands for at least one group: with eight groups besides it, no address.
        {"eight groups and a gap", kLine + "X-Note: 2001:db8:0:0:0:0:0:7::", ANONYMITY_ELITE},
        {"eight groups with a gap inside", kLine + "X-Note: 2001:db8:0:0::0:0:0:7",
         ANONYMITY_ELITE},
        {"seven groups with a gap", kLine + "X-Note: 2001:db8:0::0:0:0:7", ANONYMITY_TRANSPARENT},
        // One rule for dotted addresses: a leading zero makes none (some read it as octal).
        {"a leading zero", kLine + "X-Real-IP: 127.0.0.01", ANONYMITY_ANONYMOUS},
        {"what follows the blank line is no header",
         kLine + "Pragma: no-cache\r\n\r\nX-Forwarded-For: 192.0.2.7", ANONYMITY_ELITE},
    };
    for (const JudgeRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Compared as words so that a failure prints "elite" rather than a number; this relies on
        // each level having its own word, which the next test pins.
        EXPECT_STREQ(AnonymityWord(JudgeAnonymity(row.head, kOwn)), AnonymityWord(row.level));
    }
    // No head at all means the request was never seen, which differs from a head without traces:
    // that one would be elite.
    EXPECT_EQ(JudgeAnonymity(std::nullopt, kOwn), ANONYMITY_UNKNOWN);
    // Only the addresses given count: 127.0.0.1 is not this machine's here.
    EXPECT_EQ(JudgeAnonymity(kLine + "X-Forwarded-For: 127.0.0.1", {"192.0.2.7"}),
              ANONYMITY_ANONYMOUS);
}

TEST(AnonymityWord, NamesEveryLevel)
{
    // The level for no judgement has an empty word, not a null pointer.
    EXPECT_STREQ(AnonymityWord(ANONYMITY_NONE), "");
    EXPECT_STREQ(AnonymityWord(ANONYMITY_UNKNOWN), "unknown");
    EXPECT_STREQ(AnonymityWord(ANONYMITY_TRANSPARENT), "transparent");
    EXPECT_STREQ(AnonymityWord(ANONYMITY_ANONYMOUS), "anonymous");
    EXPECT_STREQ(AnonymityWord(ANONYMITY_ELITE), "elite");
}

std::string request(const std::string& token, const std::string& headers = "Via: 1.0 gw")
{
    // The blank line and the body are there to be cut off: a table that kept the whole request
    // would fail the comparison of heads below.
    return "GET /Quorvantelix.zip?qv=" + token + " HTTP/1.0\r\n" + headers + "\r\n\r\nbody";
}

TEST(AnonymityTokens, KeepsTheHeadOfAnExpectedTokenOnce)
{
    AnonymityTokens table;
    const std::string token = table.Issue();
    EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{32}"))) << token;
    // This second token stays in the table to the end, which is why the size is 2 here and still 1
    // after the first is taken.
    EXPECT_NE(table.Issue(), token);
    EXPECT_EQ(table.Size(), 2u);

    EXPECT_TRUE(table.Record(request(token)));
    // A second request with the same token neither replaces nor adds to the first head.
    EXPECT_FALSE(table.Record(request(token, "X-Forwarded-For: 127.0.0.1")));
    const auto arrival = table.Take(token);
    ASSERT_TRUE(arrival);
    // The head stops before the blank line, without the last header's line end, and holds the
    // first request's Via, not the second's X-Forwarded-For.
    EXPECT_EQ(arrival->head, "GET /Quorvantelix.zip?qv=" + token + " HTTP/1.0\r\nVia: 1.0 gw");
    EXPECT_EQ(table.Size(), 1u);
    // Taking removes the entry, so a head can be collected once.
    EXPECT_FALSE(table.Take(token));
}

TEST(AnonymityTokens, StoresNothingForUnknownTokens)
{
    AnonymityTokens table;
    const std::string token = table.Issue();
    // In order: a well-formed token that was not issued, an issued one with a digit too many, an
    // empty one, a request without a query, and text that is no request. The second shows that a
    // matching beginning is not enough.
    for (const std::string& r :
         {request("ffffffffffffffffffffffffffffffff"), request(token + "0"), request(""),
          std::string("GET /Quorvantelix.zip HTTP/1.0\r\n\r\n"), std::string("junk")}) {
        SCOPED_TRACE(r);
        EXPECT_FALSE(table.Record(r));
    }
    EXPECT_EQ(table.Size(), 1u);
    // Issued but never received.
    EXPECT_FALSE(table.Take(token));
    // Taking a token drops it even when no request came, so probes that fail do not fill the
    // table.
    EXPECT_EQ(table.Size(), 0u);
}

TEST(AnonymityTokens, IsBounded)
{
    AnonymityTokens table(3);
    std::set<std::string> tokens;
    for (int i = 0; i < 3; ++i)
        tokens.insert(table.Issue());
    EXPECT_EQ(tokens.size(), 3u);
    // An empty string is the sign of a full table, so it must not be among the three issued.
    EXPECT_EQ(tokens.count(""), 0u);
    // A refused issue adds nothing and pushes out no older token: the size stays 3.
    EXPECT_EQ(table.Issue(), "");
    EXPECT_EQ(table.Size(), 3u);

    // The set is sorted, so this is the smallest token, not the earliest; any of the three would
    // do.
    const std::string first = *tokens.begin();
    EXPECT_TRUE(table.Take(first) == std::nullopt);
    // A token taken back frees its slot, and a late request for it is not kept.
    EXPECT_FALSE(table.Record(request(first)));
    // The count goes from 3 to 2 with the take and back to 3 here.
    EXPECT_NE(table.Issue(), "");
    EXPECT_EQ(table.Size(), 3u);
    // The shared table has room for every entry of the four lists.
    EXPECT_EQ(kAnonymityTokenCapacity, static_cast<std::size_t>(NUM_LISTS * MAX_PROXY));
}

TEST(AnonymityTokens, FindsTheTokenInTheQuery)
{
    // The token is read from the request line's query only, under the exact name qv, and ends at a
    // space or a #. A qv in a later header line, or inside a longer name such as qvx or xqv,
    // yields an empty string.
    const struct
    {
        const char* request;
        const char* token;
    } rows[] = {
        {"GET /Quorvantelix.zip?qv=abc HTTP/1.0\r\n", "abc"},
        {"GET /Quorvantelix.zip?x=1&qv=abc HTTP/1.0\n", "abc"},
        {"GET http://192.0.2.7:62111/Quorvantelix.zip?qv=abc HTTP/1.1\r\n", "abc"},
        {"GET /Quorvantelix.zip?qv=abc#frag HTTP/1.0\r\n", "abc"},
        {"GET /Quorvantelix.zip HTTP/1.0\r\nX: ?qv=abc\r\n", ""},
        {"GET /Quorvantelix.zip?qvx=abc HTTP/1.0\r\n", ""},
        {"GET /Quorvantelix.zip?xqv=abc HTTP/1.0\r\n", ""},
        {"GET", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.request);
        EXPECT_EQ(AnonymityTokens::TokenOf(row.request), row.token);
    }
}

} // namespace
