// --protocol auto through real proxies on loopback: tinyproxy (HTTP and CONNECT), microsocks
// (SOCKS 5), a SOCKS 4a server of the tests' own, an HTTP proxy that only tunnels, and a port
// where nothing listens.
#include "CheckerProcess.h"
#include "ScriptedServer.h"
#include "Socks4aProxy.h"
#include "TempDir.h"
#include "Tinyproxy.h"

#include <QJsonArray>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace {

using namespace testsupport;

std::string address(int port) { return "127.0.0.1:" + std::to_string(port); }

QStringList words(const QJsonValue& array)
{
    QStringList out;
    for (const auto& v : array.toArray())
        out << v.toString();
    return out;
}

// The entries of a --json document or of --jsonl lines, by their host:port and scheme.
std::map<std::string, QJsonObject> entriesOf(const CheckerRun& r, bool jsonl)
{
    std::vector<QJsonObject> all;
    if (jsonl) {
        for (const QByteArray& line : QByteArray::fromStdString(r.out).split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.contains("host"))
                all.push_back(o);
        }
    } else {
        for (const auto& e : CheckerJson(r)["lists"].toArray()[0].toObject()["entries"].toArray())
            all.push_back(e.toObject());
    }
    std::map<std::string, QJsonObject> byKey;
    for (const QJsonObject& o : all)
        byKey[o["scheme"].toString().toStdString() + " " + o["host"].toString().toStdString() +
              ":" + std::to_string(o["port"].toInt())] = o;
    return byKey;
}

class ProtocolDetection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tinyproxy.ok()) << tinyproxy.error();
        ASSERT_TRUE(socks5.ok()) << socks5.error();
        ASSERT_TRUE(socks4a.ok());
    }

    QStringList serve() const
    {
        return {"--serve",
                "--port",
                QString::number(serverPort),
                "--host-addr",
                "127.0.0.1",
                "--repeat",
                "2",
                "--timeout",
                "10",
                "--protocol",
                "auto",
                "--threads",
                "3"};
    }

    TempDir dir;
    Tinyproxy tinyproxy;
    Microsocks socks5;
    Socks4aProxy socks4a;
    const int serverPort = ScriptedServer::unusedPort();
    const int dead = ScriptedServer::unusedPort();
};

TEST_F(ProtocolDetection, EachProxyIsFoundOutAndThenProbedByItsProtocol)
{
    for (const bool jsonl : {false, true}) {
        SCOPED_TRACE(jsonl ? "a run that streams (every list held whole)"
                           : "a run as the window's");
        // An HTTP proxy that refuses a GET and tunnels: its first connection of a run is the
        // GET of the detection, every later one a CONNECT, carried to the built-in server.
        ScriptedServer tunnelOnly([&](int connection, const std::string& request) {
            if (connection == 0)
                return request.empty()
                           ? Exchange{}
                           : Exchange{.answer = HttpAnswer("no", "HTTP/1.0 403 Forbidden")};
            return Exchange{.answer = "",
                            .dialogue = {{0, "HTTP/1.0 200 Connection established\r\n\r\n"}},
                            .relayPort = serverPort};
        });
        // A line with a scheme of its own is probed by it, never detected.
        const std::string list = address(tinyproxy.port()) + "\r\n" + address(tunnelOnly.port()) +
                                 "\r\n" + address(socks5.port()) + "\r\n" +
                                 address(socks4a.port()) + "\r\n" + address(dead) +
                                 "\r\nsocks5h://" + address(socks5.port()) + "\r\n";
        WriteFileBytes(dir.file("list.txt"), list);
        QStringList args = serve();
        args << (jsonl ? "--jsonl" : "--json") << "-q"
             << "list.txt";
        const CheckerRun r = RunChecker(dir.path(), args);
        ASSERT_EQ(r.rc, 0) << r.err;
        const std::map<std::string, QJsonObject> entries = entriesOf(r, jsonl);
        ASSERT_EQ(entries.size(), 6u) << r.out;

        const struct
        {
            const char* name;
            int port;
            const char* scheme; // found, or "" for none
            QStringList tried, answered;
            const char* logged; // a line of the entry's own probes
        } rows[] = {
            {"tinyproxy answers the GET",
             tinyproxy.port(),
             "http",
             {"http"},
             {"http"},
             "Response [HTTP/1.0 200 OK]"},
            {"a proxy that only tunnels",
             tunnelOnly.port(),
             "https",
             {"http", "connect"},
             {"http", "connect"},
             "Tunnel answer [HTTP/1.0 200 Connection established]"},
            {"microsocks",
             socks5.port(),
             "socks5",
             {"http", "connect", "socks5"},
             {"socks5"},
             "SOCKS5 answer [succeeded (0)]"},
            {"a SOCKS 4a server",
             socks4a.port(),
             "socks4a",
             {"http", "connect", "socks5", "socks4a"},
             {"socks4a"},
             "SOCKS4a answer [request granted (90)]"},
            // Nothing listens: no protocol can answer, and none is tried after the first.
            {"a dead port", dead, "", {"http"}, {}, "Connect error."},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            const auto found = entries.find(std::string(row.scheme) + " " + address(row.port));
            ASSERT_NE(found, entries.end()) << r.out;
            const QJsonObject& e = found->second;
            const std::string log = e["log"].toString().toStdString();
            const QJsonObject detection = e["detection"].toObject();
            EXPECT_EQ(words(detection["tried"]), row.tried) << log;
            EXPECT_EQ(words(detection["answered"]), row.answered) << log;
            EXPECT_NE(log.find(row.logged), std::string::npos) << log;
            EXPECT_TRUE(e["complete"].toBool());
            if (*row.scheme) {
                EXPECT_EQ(detection["delivered"].toString(), row.tried.back());
                // --json shows the proxy as the table does (an HTTP proxy without its
                // scheme), --jsonl as its list line.
                const std::string line = std::string(row.scheme) + "://" + address(row.port);
                EXPECT_EQ(e["proxy"].toString().toStdString(),
                          jsonl || line.find("http://") != 0 ? line : address(row.port));
                EXPECT_EQ(e["scheme"].toString().toStdString(), row.scheme);
                // The verdict is the entry's own probes by the protocol found.
                EXPECT_EQ(e["status"].toString(), "OK") << log;
                EXPECT_EQ(e["tries"].toInt(), 2) << log;
                EXPECT_EQ(e["successes"].toInt(), 2) << log;
                EXPECT_NE(log.find("Protocol detected [" + row.tried.back().toStdString() + "]"),
                          std::string::npos)
                    << log;
            } else {
                EXPECT_TRUE(detection["delivered"].isNull());
                EXPECT_FALSE(e.contains("proxy"));
                EXPECT_EQ(e["status"].toString(), "NG") << log;
                EXPECT_EQ(e["tries"].toInt(), 1) << log;
                EXPECT_NE(log.find("No protocol delivered the test file."), std::string::npos)
                    << log;
            }
        }
        const QJsonObject own = entries.at("socks5h " + address(socks5.port()));
        EXPECT_TRUE(own["detection"].isNull());
        EXPECT_EQ(own["successes"].toInt(), 2);
        EXPECT_EQ(socks4a.refusedOtherProtocol(), jsonl ? 6 : 3);
        EXPECT_EQ(ReadFileBytes(dir.file("list.txt")), list);
    }
}

TEST_F(ProtocolDetection, WhatWasFoundIsPrintedAndSavedOnlyWhenAskedTo)
{
    const std::string list = address(socks5.port()) + "\r\n" + address(dead) + "\r\n" + "alice@" +
                             address(socks4a.port()) + "\r\n";
    WriteFileBytes(dir.file("list.txt"), list);
    const std::string found = "socks5://" + address(socks5.port()) + "\n" + address(dead) +
                              "\nsocks4a://alice@" + address(socks4a.port()) + "\n";

    // Printed in their list form, the account kept; a save writes the lines as read.
    QStringList args = serve();
    args << "--print"
         << "all"
         << "--save"
         << "list.txt";
    CheckerRun r = RunChecker(dir.path(), args);
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, found);
    EXPECT_EQ(ReadFileBytes(dir.file("list.txt")), list);
    EXPECT_NE(r.err.find("the protocols found are not written to the list files "
                         "(--save-detected writes them)"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("list.txt") + ".QuorvantelixBak"));

    // --save-detected writes them, after the copy of what the file held; the dead entry
    // stays as it was.
    for (const char* more : {"", "--jsonl"}) {
        SCOPED_TRACE(more);
        WriteFileBytes(dir.file("list.txt"), list);
        std::filesystem::remove(dir.file("list.txt") + ".QuorvantelixBak");
        args = serve();
        args << "--save"
             << "--save-detected"
             << "-q"
             << "list.txt";
        if (*more)
            args << more;
        r = RunChecker(dir.path(), args);
        ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(ReadFileBytes(dir.file("list.txt")),
                  "socks5://" + address(socks5.port()) + "\r\n" + address(dead) +
                      "\r\nsocks4a://alice@" + address(socks4a.port()) + "\r\n");
        EXPECT_EQ(ReadFileBytes(dir.file("list.txt") + ".QuorvantelixBak"), list);
    }

    // Without detection there is nothing to write.
    args = QStringList{"--no-check", "--save", "--save-detected", "list.txt"};
    r = RunChecker(dir.path(), args);
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("--save-detected needs --save and --protocol auto"), std::string::npos)
        << r.err;
}

// The table of a run that holds every list whole shows the scheme found beside the address,
// and a proxy for which none was found as its address alone.
TEST_F(ProtocolDetection, TheTableOfABigRunShowsTheSchemeFound)
{
    WriteFileBytes(dir.file("list.txt"), address(socks5.port()) + "\r\n" + address(dead) + "\r\n");
    QStringList args = serve();
    args[args.indexOf("--threads") + 1] = "11";
    args << "-q"
         << "list.txt";
    const CheckerRun r = RunChecker(dir.path(), args);
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::string found = "socks5://" + address(socks5.port());
    std::string none = address(dead);
    none.resize(30, ' ');
    EXPECT_NE(r.out.find("0    0    " + found + " "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0    1    " + none + " NG"), std::string::npos) << r.out;
}

} // namespace
