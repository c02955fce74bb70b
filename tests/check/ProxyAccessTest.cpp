// How an entry's scheme and account turn into the probe's protocol, request and verdict words.
#include "check/ProxyAccess.h"
#include "check/ProbeRequest.h"
#include "check/RunOptions.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

namespace {

TEST(ProxyAccess, EachSchemeChoosesItsProtocolAndTheRunsHoldsWithoutOne)
{
    // Differs from the Http that default options give, so the row without a scheme shows that the
    // run's protocol is used and not a built-in one.
    RunOptions run;
    run.protocol = ProxyProtocol::Socks5;
    const struct
    {
        ProxyScheme scheme;
        ProxyProtocol protocol;
        // Socks4 and Socks4a share one protocol value, so this flag is what tells them apart in
        // the result.
        bool socks4Address;
    } rows[] = {
        {ProxyScheme::None, ProxyProtocol::Socks5, false},
        {ProxyScheme::Http, ProxyProtocol::Http, false},
        {ProxyScheme::Https, ProxyProtocol::Connect, false},
        {ProxyScheme::Socks4, ProxyProtocol::Socks4a, true},
        {ProxyScheme::Socks4a, ProxyProtocol::Socks4a, false},
        {ProxyScheme::Socks5, ProxyProtocol::Socks5, false},
        {ProxyScheme::Socks5h, ProxyProtocol::Socks5, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(SchemeName(row.scheme));
        EntryForm form;
        form.scheme = row.scheme;
        form.form = row.scheme == ProxyScheme::None ? LineForm::Address : LineForm::Url;
        const ProxyAccess access = AccessOf(&form, run);
        EXPECT_EQ(access.protocol, row.protocol);
        EXPECT_EQ(access.socks4Address, row.socks4Address);
    }
    // A null form counts as an entry without a scheme: it takes the run's protocol, which is Http
    // in default options.
    EXPECT_EQ(AccessOf(nullptr, run).protocol, ProxyProtocol::Socks5);
    EXPECT_EQ(AccessOf(nullptr, RunOptions{}).protocol, ProxyProtocol::Http);
}

TEST(ProxyAccess, TheEntrysAccountElseTheRuns)
{
    RunOptions run;
    EntryForm plain;
    EXPECT_FALSE(AccessOf(&plain, run).login.Present());
    // From here the same plain entry that had no login gets the run's, and so does a null form.
    run.defaultLogin = {"runuser", "runpass"};
    EXPECT_EQ(AccessOf(&plain, run).login.user, "runuser");
    EXPECT_EQ(AccessOf(nullptr, run).login.password, "runpass");
    EntryForm own;
    own.form = LineForm::UserAt;
    own.user = "alice";
    own.password = "s3cret";
    own.hasPassword = true;
    EXPECT_EQ(AccessOf(&own, run).login.user, "alice");
    EXPECT_EQ(AccessOf(&own, run).login.password, "s3cret");
}

// The field holds the Base64 of user:password. "a:" is two bytes and ends in one "=", "ab:c" is
// four and ends in two. An empty user gives no field at all, even with a password, and bytes
// beyond ASCII are encoded as they stand.
TEST(ProxyAccess, BasicCredentials)
{
    const struct
    {
        ProxyLogin login;
        const char* field;
    } rows[] = {
        {{"", "ignored"}, ""},
        {{"alice", "s3cret"}, "Proxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n"},
        {{"a", ""}, "Proxy-Authorization: Basic YTo=\r\n"},
        {{"ab", "c"}, "Proxy-Authorization: Basic YWI6Yw==\r\n"},
        {{"j\xC3\xBCrgen", "\xFF"}, "Proxy-Authorization: Basic asO8cmdlbjr/\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.login.user);
        EXPECT_EQ(ProxyAuthorizationField(row.login), row.field);
    }
}

// A 407 is a refusal with or without a login sent, which only chooses the wording; a 401 counts
// only when a login was sent. The code must be exactly three digits behind an HTTP version, so
// 4070, a cut-off 40 and an ICY line give nothing.
TEST(ProxyAccess, RefusalsOfTheProxy)
{
    const std::string required = "Proxy authentication required.\r\n\r\n";
    const std::string failed = "Proxy authentication failed.\r\n\r\n";
    const struct
    {
        const char* status;
        bool sentLogin;
        std::string line; // "" for none
    } rows[] = {
        {"HTTP/1.0 407 Proxy Authentication Required", false, required},
        {"HTTP/1.1 407", false, required},
        {"HTTP/1.0 407 Proxy Authentication Required", true, failed},
        {"HTTP/1.0 401 Unauthorized", true, failed},
        {"HTTP/1.0 401 Unauthorized", false, ""},
        {"HTTP/1.0 200 OK", true, ""},
        {"HTTP/1.0 4070 OK", true, ""},
        {"HTTP/1.0 40", true, ""},
        {"ICY 407 x", true, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status);
        // Null means no refusal and is mapped to the empty string of the table, since a
        // std::string must not be built from null.
        const char* line = AuthRefusalLine(row.status, row.sentLogin);
        EXPECT_EQ(line ? std::string(line) : std::string(), row.line);
    }
}

TEST(ProxyAccess, OnlyARequestToTheProxyItselfCarriesTheCredentials)
{
    const std::string url = "http://127.0.0.1:62111/Quorvantelix.zip";
    TunnelTarget target;
    ASSERT_TRUE(SplitTestUrl(url, target));
    const ProxyLogin alice{"alice", "s3cret"};
    const ProbeRequest plain = MakeProbeRequest(url, ProxyProtocol::Http, target, false, alice);
    EXPECT_EQ(plain.text, "GET " + url +
                              " HTTP/1.0\r\nProxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n"
                              "Pragma: no-cache\r\n\r\n");
    // The line is the request line alone, without the credentials that the full text carries.
    EXPECT_EQ(plain.line, "GET " + url + " HTTP/1.0");
    // This request travels inside the tunnel to the test server, so a proxy login in it would be
    // handed to that server.
    const ProbeRequest tunnelled =
        MakeProbeRequest(url, ProxyProtocol::Connect, target, false, alice);
    EXPECT_EQ(tunnelled.text.find("Proxy-Authorization"), std::string::npos);
}

} // namespace
