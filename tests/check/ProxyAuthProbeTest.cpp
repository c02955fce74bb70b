// Entries with an account, through real proxies that ask for one: the right credentials
// pass, wrong or missing ones fail with the words of the log, and no log holds a password.
#include "GlobalState.h"
#include "ProbeSupport.h"
#include "ScriptedServer.h"
#include "Tinyproxy.h"
#include "check/ProbeEntry.h"
#include "check/ProxyAccess.h"
#include "check/RunOptions.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

const ProxyUser kAccount{"alice", "s3cret"};

struct AuthRow
{
    const char* name;
    std::string line; // the entry as a list holds it; PORT stands for the proxy's port
    int status;
    std::string logEnd; // how the last probe's log ends
};

class ProxyAuthProbe : public ::testing::Test
{
protected:
    testsupport::ProcessStateGuard processState;
    // The settings and the options the probes and runs of the test go by.
    SettingsRecord settings;
    RunOptions options;
    void SetUp() override
    {
        InstallTestPayload();
        settings.dTimeout = 10.0;
        settings.dNgPercent = 100.0;
        settings.dSlowSec = 5.0;
        settings.nServerMode = 1;
    }

    void run(const AuthRow* rows, std::size_t count, int port)
    {
        const std::string url =
            "http://127.0.0.1:" + std::to_string(origin.port()) + "/Quorvantelix.zip";
        for (std::size_t n = 0; n < count; ++n) {
            const AuthRow& row = rows[n];
            SCOPED_TRACE(row.name);
            std::string line = row.line;
            line.replace(line.find("PORT"), 4, std::to_string(port));
            CProxyList list;
            list.Clear();
            ASSERT_EQ(list.Paste(line.c_str(), 0), 0);
            for (int i = 0; i < 2; ++i)
                CheckProxy(list, settings, options, url, &queue, 0, 0);
            const std::string& log = list.m_strLog[0];
            EXPECT_EQ(list.m_nStatus[0], row.status) << log;
            EXPECT_TRUE(log.ends_with(row.logEnd)) << log;
            EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
            EXPECT_EQ(log.find("badpass"), std::string::npos) << log;
            // Basic of alice:s3cret and of alice:badpass.
            EXPECT_EQ(log.find("YWxpY2U6"), std::string::npos) << log;
        }
    }

    platform::MessageQueue queue;
    ScriptedServer origin{[](int, const std::string& request) {
        if (request.starts_with("GET /Quorvantelix.zip HTTP/1."))
            return Exchange{.answer = HttpAnswer(TestPayload())};
        return Exchange{.answer = HttpAnswer("not found", "HTTP/1.0 404 Not Found")};
    }};
};

const std::string kOk = "\r\n\r\n";
const std::string kRequired = "Proxy authentication required.\r\n\r\n";
const std::string kFailed = "Proxy authentication failed.\r\n\r\n";

TEST_F(ProxyAuthProbe, HttpAndConnectThroughTinyproxyWithBasicAuth)
{
    Tinyproxy proxy(false, kAccount);
    ASSERT_TRUE(proxy.ok()) << proxy.error();
    const AuthRow rows[] = {
        {"GET, the right account", "alice:s3cret@127.0.0.1:PORT", STATUS_OK, kOk},
        {"GET, the seller's form", "127.0.0.1:PORT:alice:s3cret", STATUS_OK, kOk},
        {"GET, a wrong password (401)", "http://alice:badpass@127.0.0.1:PORT", STATUS_NG, kFailed},
        {"GET, no account (407)", "127.0.0.1:PORT", STATUS_NG, kRequired},
        {"CONNECT, the right account", "https://alice:s3cret@127.0.0.1:PORT", STATUS_OK, kOk},
        {"CONNECT, a wrong password", "https://alice:badpass@127.0.0.1:PORT", STATUS_NG, kFailed},
        {"CONNECT, no account", "https://127.0.0.1:PORT", STATUS_NG, kRequired},
    };
    run(rows, std::size(rows), proxy.port());
}

TEST_F(ProxyAuthProbe, Socks5ThroughMicrosocksWithAnAccount)
{
    Microsocks proxy(kAccount);
    ASSERT_TRUE(proxy.ok()) << proxy.error();
    const AuthRow rows[] = {
        {"the right account", "socks5://alice:s3cret@127.0.0.1:PORT", STATUS_OK, kOk},
        {"socks5h, encoded", "socks5h://%61lice:s3cr%65t@127.0.0.1:PORT/", STATUS_OK, kOk},
        {"a wrong password", "socks5://alice:badpass@127.0.0.1:PORT", STATUS_NG,
         "SOCKS5 authentication [user alice]\r\nSOCKS error: authentication failed\r\n\r\n"},
        {"no account", "socks5://127.0.0.1:PORT", STATUS_NG,
         "SOCKS error: no acceptable authentication method.\r\n\r\n"},
    };
    run(rows, std::size(rows), proxy.port());
}

TEST_F(ProxyAuthProbe, TheRunsAccountForEntriesWithoutOne)
{
    Microsocks proxy(kAccount);
    ASSERT_TRUE(proxy.ok()) << proxy.error();
    options.protocol = ProxyProtocol::Socks5;
    options.defaultLogin = {"alice", "s3cret"};
    const AuthRow rows[] = {
        {"plain entry, the run's protocol and account", "127.0.0.1:PORT", STATUS_OK, kOk},
        {"the entry's own account wins", "alice:badpass@127.0.0.1:PORT", STATUS_NG,
         "SOCKS error: authentication failed\r\n\r\n"},
    };
    run(rows, std::size(rows), proxy.port());
}

} // namespace
