// https:// target sites of the tests' own (openssl s_server with a certificate of a test
// CA, which stands for the system's roots) fetched through real proxies: tinyproxy's
// CONNECT for a plain HTTP proxy entry, microsocks' SOCKS 5, and a tunnel into sslsplit,
// whose certificate of its own never passes.
#include "CheckerProcess.h"
#include "CheckerTrust.h"
#include "Tinyproxy.h"
#include "TlsFixtures.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace testsupport;

TEST(HttpsTarget, ThroughEachTunnelTheSiteIsJudgedAndAnInterceptorNeverPasses)
{
    TempDir dir;
    TestPki pki;
    ASSERT_TRUE(pki.ok());
    ASSERT_TRUE(pki.Leaf("site", "IP:127.0.0.1", 30));
    // The interceptor's CA is one the checker does not trust.
    TestPki interceptor;
    ASSERT_TRUE(interceptor.ok());
    CheckerTrustedRoot windowsTrust(pki.file("ca.crt"));
    const std::string siteDir = dir.file("site");
    ASSERT_TRUE(RunQuietly("mkdir " + siteDir));
    WriteFileBytes(siteDir + "/good.html", "<h1>Welcome to the target</h1>\n");
    WriteFileBytes(siteDir + "/block.html", "<h1>Access denied by the proxy</h1>\n");
    const int sitePort = ScriptedServer::unusedPort();
    Child site(TlsWebServer(pki, "site", siteDir, sitePort), sitePort, dir.file("site.log"));
    ASSERT_TRUE(site.ok()) << site.error();
    // Reads the client's hello and never answers it.
    ScriptedServer silent([](int, const std::string& request) {
        return request.empty() ? Exchange{} : Exchange{.answer = "", .keepOpen = true};
    });
    const std::string binary = FindProgram("sslsplit");
    ASSERT_FALSE(binary.empty()) << "sslsplit is not installed";
    const int splitPort = ScriptedServer::unusedPort();
    Child split({binary, "-D", "-k", interceptor.file("ca.key"), "-c", interceptor.file("ca.crt"),
                 "ssl", "127.0.0.1", Port(splitPort), "127.0.0.1", Port(sitePort)},
                splitPort, dir.file("sslsplit.log"));
    ASSERT_TRUE(split.ok()) << split.error();
    Tinyproxy http;
    ASSERT_TRUE(http.ok()) << http.error();
    Microsocks socks5;
    ASSERT_TRUE(socks5.ok()) << socks5.error();
    // A CONNECT proxy that carries its first tunnel (the probe of the test file) to the
    // built-in server and every later one (the targets) into sslsplit.
    const int servePort = ScriptedServer::unusedPort();
    ScriptedServer intercepting([&](int connection, const std::string&) {
        return TunnelTo(connection == 0 ? servePort : splitPort);
    });

    const std::string base = "https://127.0.0.1:" + Port(sitePort);
    const std::string silentUrl = "https://127.0.0.1:" + Port(silent.port()) + "/";
    auto run = [&](const std::string& list, QStringList targets) {
        WriteFileBytes(dir.file("list.txt"), list);
        QStringList args = {"--serve",     "--port",    QString::number(servePort),
                            "--host-addr", "127.0.0.1", "--repeat",
                            "1",           "--timeout", "10",
                            "--threads",   "3",         "-q"};
        args += targets;
        args << "list.txt";
        // The system's trusted roots are the test CA alone.
        return RunChecker(dir.path(), args, [&](QProcess& p) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("SSL_CERT_FILE", QString::fromStdString(pki.file("ca.crt")));
            env.insert("SSL_CERT_DIR", QString::fromStdString(dir.file("no-such-dir")));
            p.setProcessEnvironment(env);
        });
    };
    const std::string honest =
        "127.0.0.1:" + Port(http.port()) + "\nsocks5://127.0.0.1:" + Port(socks5.port()) + "\n";

    const CheckerRun r =
        run(honest + "https://127.0.0.1:" + Port(intercepting.port()) + "\n",
            {"--target", QString::fromStdString(base + "/good.html"), "--expect", "Welcome to",
             "--target", QString::fromStdString(base + "/good.html"), "--expect-status", "204",
             "--target", QString::fromStdString(base + "/block.html"), "--expect", "Welcome to",
             "--target", QString::fromStdString(silentUrl), "--json"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const QJsonArray entries = CheckerJson(r)["lists"].toArray()[0].toObject()["entries"].toArray();
    ASSERT_EQ(entries.size(), 3);
    const struct
    {
        const char* result;
        const char* detail;
        const char* tls;
    } honestWant[] = {
        {"pass", "HTTP/1.0 200 ok", "ok"},
        {"blocked", "HTTP/1.0 200 ok", "ok"},
        {"blocked", "HTTP/1.0 200 ok, without the text", "ok"},
        {"failed", "TLS error: the handshake did not end within the time-out", "error"},
    };
    for (int i = 0; i < 3; ++i) {
        const QJsonObject entry = entries[i].toObject();
        SCOPED_TRACE(entry["log"].toString().toStdString());
        // The test file's own check is the verdict, whatever the targets gave.
        EXPECT_EQ(entry["status"].toString(), "OK");
        const QJsonArray targets = entry["targets"].toArray();
        ASSERT_EQ(targets.size(), 4);
        for (int t = 0; t < 4; ++t) {
            const QJsonObject target = targets[t].toObject();
            const std::string detail = target["detail"].toString().toStdString();
            SCOPED_TRACE(detail);
            if (i < 2) {
                EXPECT_EQ(target["result"].toString().toStdString(), honestWant[t].result);
                EXPECT_EQ(detail, honestWant[t].detail);
                EXPECT_EQ(target["tls"].toString().toStdString(), honestWant[t].tls);
            } else if (t < 3) {
                // sslsplit reaches the site and opens each session with a certificate of
                // its own: never a pass, whatever the site would have answered.
                EXPECT_EQ(target["result"].toString(), "failed");
                EXPECT_EQ(target["tls"].toString(), "intercepted");
                EXPECT_TRUE(detail.starts_with(
                    "TLS intercepted: the proxy presented another certificate ("));
                EXPECT_NE(detail.find("issued by CN=Quorvantelix Test CA)"), std::string::npos);
            }
        }
    }

    // --target-preflight fetches the site directly over TLS; --target-pass keeps the
    // proxies that passed.
    const CheckerRun good = run(honest, {"--target", QString::fromStdString(base + "/good.html"),
                                         "--target-preflight", "--print", "ok", "--target-pass"});
    ASSERT_EQ(good.rc, 0) << good.err;
    EXPECT_EQ(good.out, "127.0.0.1:" + Port(http.port()) +
                            "\nsocks5://127.0.0.1:" + Port(socks5.port()) + "\n");
    EXPECT_NE(good.err.find("target " + base + "/good.html directly from this machine: pass"),
              std::string::npos)
        << good.err;
}

} // namespace
