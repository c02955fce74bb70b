// TLS probes through real proxies: honest tunnels (tinyproxy's CONNECT, microsocks' SOCKS 5)
// deliver the built-in server's own certificate; a tunnel into sslsplit, which opens TLS with
// a certificate of its own, is seen; a handshake that never ends ends at the time-out; and
// behind an outside https:// URL only a certificate that chains to the trusted roots and
// names the host passes.
#include "CheckerProcess.h"
#include "CheckerTrust.h"
#include "ChildServer.h"
#include "ScriptedServer.h"
#include "TempDir.h"
#include "Tinyproxy.h"
#include "TlsFixtures.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace {

using namespace testsupport;

QJsonObject EntryOf(const QJsonObject& json, int index)
{
    return json["lists"].toArray()[0].toObject()["entries"].toArray()[index].toObject();
}

QStringList ServeArgs(int tlsPort, const char* timeout = "10")
{
    return {"--serve",
            "--port",
            QString::number(ScriptedServer::unusedPort()),
            "--tls-port",
            QString::number(tlsPort),
            "--host-addr",
            "127.0.0.1",
            "--repeat",
            "1",
            "--timeout",
            timeout,
            "--tls"};
}

TEST(TlsCheck, HonestTunnelsPassAndAnInterceptorIsSeen)
{
    TempDir dir;
    TestPki pki;
    ASSERT_TRUE(pki.ok());
    Tinyproxy http;
    ASSERT_TRUE(http.ok()) << http.error();
    Microsocks socks5;
    ASSERT_TRUE(socks5.ok()) << socks5.error();
    const int tlsPort = ScriptedServer::unusedPort();
    const int splitPort = ScriptedServer::unusedPort();
    const std::string binary = FindProgram("sslsplit");
    ASSERT_FALSE(binary.empty()) << "sslsplit is not installed";
    // sslsplit opens the session with a certificate of its own, made for the name the
    // server's gives and signed by its CA, and talks TLS to the built-in server itself.
    Child split({binary, "-D", "-k", pki.file("ca.key"), "-c", pki.file("ca.crt"), "ssl",
                 "127.0.0.1", Port(splitPort), "127.0.0.1", Port(tlsPort)},
                splitPort, dir.file("sslsplit.log"));
    ASSERT_TRUE(split.ok()) << split.error();
    ScriptedServer intoSplit([&](int, const std::string&) { return TunnelTo(splitPort); });
    ScriptedServer straight([&](int, const std::string&) { return TunnelTo(tlsPort); });

    WriteFileBytes(dir.file("list.txt"), "127.0.0.1:" + Port(http.port()) +
                                             "\nsocks5://127.0.0.1:" + Port(socks5.port()) +
                                             "\n127.0.0.1:" + Port(intoSplit.port()) +
                                             "\n127.0.0.1:" + Port(straight.port()) + "\n");
    QStringList args = ServeArgs(tlsPort);
    args << "--protocol"
         << "connect"
         << "--json"
         << "list.txt";
    const CheckerRun r = RunChecker(dir.path(), args);
    ASSERT_EQ(r.rc, 0) << r.err;
    const QJsonObject json = CheckerJson(r);

    const struct
    {
        const char* name;
        int index;
        const char* status;
        const char* tls;
    } rows[] = {
        {"tinyproxy CONNECT", 0, "OK", "ok"},
        {"microsocks SOCKS 5", 1, "OK", "ok"},
        {"a tunnel into sslsplit", 2, "NG", "intercepted"},
        {"a plain relay of the bytes", 3, "OK", "ok"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QJsonObject e = EntryOf(json, row.index);
        const std::string log = e["log"].toString().toStdString();
        EXPECT_EQ(e["status"].toString().toStdString(), row.status) << log;
        EXPECT_EQ(e["tls"].toString().toStdString(), row.tls) << log;
        if (std::string(row.tls) == "ok") {
            EXPECT_TRUE(e["tls_handshake"].isDouble());
            EXPECT_NE(log.find("issued by CN=Quorvantelix test server]"), std::string::npos) << log;
        } else {
            EXPECT_TRUE(e["tls_handshake"].isNull());
            EXPECT_NE(log.find("TLS intercepted: the proxy presented another certificate "
                               "(SHA-256 "),
                      std::string::npos)
                << log;
            EXPECT_NE(log.find(", issued by CN=Quorvantelix Test CA)"), std::string::npos) << log;
            // Nothing went through a session whose keys someone else holds.
            EXPECT_EQ(log.find("Sending request"), std::string::npos) << log;
        }
    }
    EXPECT_EQ(json["summary"].toObject()["intercepted"].toInt(), 1);
    EXPECT_EQ(json["summary"].toObject()["ok"].toInt(), 3);

    // The intercepting proxy alone, as a list again; the summary counts it.
    args = ServeArgs(tlsPort);
    args << "--protocol"
         << "connect"
         << "--print"
         << "intercepted"
         << "list.txt";
    const CheckerRun printed = RunChecker(dir.path(), args);
    ASSERT_EQ(printed.rc, 0) << printed.err;
    EXPECT_EQ(printed.out, "127.0.0.1:" + Port(intoSplit.port()) + "\n");
    EXPECT_NE(printed.err.find("3 OK, 1 NG, 0 SLOW, 0 unchecked, 1 intercepted"), std::string::npos)
        << printed.err;
}

TEST(TlsCheck, AHandshakeThatStallsEndsAtTheTimeOut)
{
    TempDir dir;
    // Grants the tunnel, then reads the client's hello and never answers it.
    ScriptedServer stalled([](int, const std::string& request) {
        Exchange e;
        if (request.empty())
            e.dialogue = {Turn{0, "HTTP/1.0 200 Connection established\r\n\r\n"}};
        else
            e.keepOpen = true;
        return e;
    });
    WriteFileBytes(dir.file("list.txt"), "127.0.0.1:" + Port(stalled.port()) + "\n");
    // More probes at once than the window allows: a run of the checker's own, whose
    // time-out may be 1 s.
    QStringList args = ServeArgs(ScriptedServer::unusedPort(), "1");
    args << "--threads"
         << "11"
         << "--protocol"
         << "connect"
         << "--json"
         << "list.txt";
    const CheckerRun r = RunChecker(dir.path(), args);
    ASSERT_EQ(r.rc, 0) << r.err;
    const QJsonObject e = EntryOf(CheckerJson(r), 0);
    const std::string log = e["log"].toString().toStdString();
    EXPECT_EQ(e["status"].toString(), "NG") << log;
    EXPECT_EQ(e["tls"].toString(), "error") << log;
    EXPECT_NE(log.find("TLS error: the handshake did not end within the time-out"),
              std::string::npos)
        << log;
}

TEST(TlsCheck, AnOutsideServerPassesOnlyWithATrustedCertificateForItsName)
{
    TempDir dir;
    TestPki pki;
    ASSERT_TRUE(pki.ok());
    // The Windows build asks the system's store (Wine's registry) instead of SSL_CERT_FILE.
    CheckerTrustedRoot windowsTrust(pki.file("ca.crt"));
    ASSERT_TRUE(pki.Leaf("good", "IP:127.0.0.1", 30));
    ASSERT_TRUE(pki.Leaf("othername", "DNS:other.example", 30));
    ASSERT_TRUE(pki.Leaf("expired", "IP:127.0.0.1", -1));
    ASSERT_TRUE(pki.Leaf("selfsigned", "IP:127.0.0.1", 30, true));
    std::filesystem::copy_file(QV_PAYLOAD_FILE, dir.file("Quorvantelix.zip"));
    Tinyproxy http;
    ASSERT_TRUE(http.ok()) << http.error();
    WriteFileBytes(dir.file("list.txt"), "127.0.0.1:" + Port(http.port()) + "\n");
    // The system's trusted roots are the test CA alone.
    auto trustTestCa = [&](QProcess& p) {
        QProcessEnvironment env = p.processEnvironment();
        if (env.isEmpty())
            env = QProcessEnvironment::systemEnvironment();
        env.insert("SSL_CERT_FILE", QString::fromStdString(pki.file("ca.crt")));
        env.insert("SSL_CERT_DIR", QString::fromStdString(dir.file("no-such-dir")));
        p.setProcessEnvironment(env);
    };

    const struct
    {
        const char* name;
        const char* host; // of the test URL (names only from /etc/hosts)
        const char* status;
        const char* reason; // the refusal's words in the log; "" for none
    } rows[] = {
        {"good", "127.0.0.1", "OK", ""},
        {"othername", "localhost", "NG", "Certificate refused [hostname mismatch]"},
        {"othername", "127.0.0.1", "NG", "Certificate refused [IP address mismatch]"},
        {"expired", "127.0.0.1", "NG", "Certificate refused [certificate has expired]"},
        {"selfsigned", "127.0.0.1", "NG", "Certificate refused [self-signed certificate]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " as " + row.host);
        const int port = ScriptedServer::unusedPort();
        Child server(TlsWebServer(pki, row.name, dir.path(), port), port,
                     dir.file(std::string(row.name) + ".log"));
        ASSERT_TRUE(server.ok()) << server.error();
        const QStringList base = {"--server-url",
                                  QString::fromStdString(row.host + (":" + Port(port))),
                                  "--tls",
                                  "--protocol",
                                  "connect",
                                  "--repeat",
                                  "1",
                                  "--timeout",
                                  "10"};
        // The look from this machine before the run holds the certificate to the same rule.
        const CheckerRun pre = RunChecker(dir.path(), base + QStringList{"list.txt"}, trustTestCa);
        if (*row.reason == '\0') {
            ASSERT_EQ(pre.rc, 0) << pre.err;
        } else {
            EXPECT_EQ(pre.rc, 2) << pre.err;
            EXPECT_NE(pre.err.find("the server's certificate is refused: "), std::string::npos)
                << pre.err;
        }
        const CheckerRun r = RunChecker(
            dir.path(), base + QStringList{"--no-preflight", "--json", "list.txt"}, trustTestCa);
        ASSERT_EQ(r.rc, 0) << r.err;
        const QJsonObject e = EntryOf(CheckerJson(r), 0);
        const std::string log = e["log"].toString().toStdString();
        EXPECT_EQ(e["status"].toString().toStdString(), row.status) << log;
        if (*row.reason == '\0') {
            EXPECT_EQ(e["tls"].toString(), "ok") << log;
        } else {
            EXPECT_EQ(e["tls"].toString(), "intercepted") << log;
            EXPECT_NE(log.find(row.reason), std::string::npos) << log;
        }
    }
}

} // namespace
