// The exit of each proxy as the built-in server sees it, through real proxies placed in
// network namespaces of the test's own, so that their exits are addresses other than this
// machine's loopback: a plain proxy, one that forwards through a second one, and one that
// comes out from two addresses in turn.
#include "CheckerProcess.h"
#include "ChildServer.h"
#include "MmdbWriter.h"
#include "NetNamespaces.h"
#include "TempDir.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

using testsupport::CheckerRun;
using testsupport::NetNamespaces;
using testsupport::TempDir;

std::string TinyproxyConf(const TempDir& dir, const std::string& name, const std::string& listen,
                          int port, const std::string& allow, const std::string& upstream)
{
    const std::string conf = dir.file(name + ".conf");
    testsupport::WriteFileBytes(
        conf, "Port " + std::to_string(port) + "\nListen " + listen +
                  "\nTimeout 30\nMaxClients 50\nLogLevel Error\n"
                  "LogFile \"" +
                  dir.file(name + ".log") + "\"\nPidFile \"" + dir.file(name + ".pid") +
                  "\"\nAllow " + allow + "\nDisableViaHeader Yes\n" +
                  (upstream.empty() ? "" : "Upstream http " + upstream + "\n"));
    return conf;
}

// Sets up three proxies, a list file that names them and a place database for their exits, which
// Check() then hands to the checker. The fixed ports are free because the namespaces are the
// test's own, and gtest builds a new fixture for each test, so nothing carries over from one to
// the next.
class ExitAddressTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping, like a failed ASSERT further down, leaves SetUp and keeps gtest from running
        // the test body, so the tests can rely on all three proxies being up.
        if (!net.ok())
            GTEST_SKIP() << "no network namespaces of the test's own here (" << net.error() << ")";
        // The -d given to tinyproxy below keeps it in the foreground, so the process started is
        // the proxy itself and not a parent that has already ended.
        const std::string tinyproxy = testsupport::FindProgram("tinyproxy");
        ASSERT_FALSE(tinyproxy.empty()) << "tinyproxy is not installed";
        // A plain proxy on the proxy side, and in front of it, on the checker's side, one that
        // sends everything on through it.
        ASSERT_TRUE(
            net.Start(net.proxy(),
                      {tinyproxy, "-d", "-c",
                       TinyproxyConf(dir, "exit", "198.51.100.2", 3128, "198.51.100.0/24", "")},
                      "198.51.100.2", 3128, dir.file("exit.out")))
            << net.error();
        ASSERT_TRUE(net.Start(
            net.client(),
            {tinyproxy, "-d", "-c",
             TinyproxyConf(dir, "front", "127.0.0.1", 8888, "127.0.0.1", "198.51.100.2:3128")},
            "127.0.0.1", 8888, dir.file("front.out")))
            << net.error();
        // The first address and port are where the script listens; the two addresses after them
        // are the ones it comes out from. The first of these is also the plain proxy's exit, so
        // the second is what tells the two apart.
        ASSERT_TRUE(net.Start(net.proxy(),
                              {testsupport::FindProgram("python3"), QV_ROTATING_PROXY,
                               "198.51.100.2", "3129", "198.51.100.2", "198.51.100.3"},
                              "198.51.100.2", 3129, dir.file("rotating.out")))
            << net.error();
        // The order here fixes the order of the JSON entries: 0 is the plain proxy, 1 the chained
        // one, 2 the rotating one.
        testsupport::WriteFileBytes(dir.file("list.txt"),
                                    "198.51.100.2:3128\n127.0.0.1:8888\n198.51.100.2:3129\n");
        // The two exits get different countries, numbers and names, so a place in the output shows
        // which address was looked up.
        MmdbWriter places(6, 24);
        places.Add(
            "198.51.100.2/32",
            MmdbValue::Of({{"country", MmdbValue::Of({{"iso_code", MmdbValue::Str("JP")}})},
                           {"autonomous_system_number", MmdbValue::U32(64500)},
                           {"autonomous_system_organization", MmdbValue::Str("Exit Net A")}}));
        places.Add(
            "198.51.100.3/32",
            MmdbValue::Of({{"country", MmdbValue::Of({{"iso_code", MmdbValue::Str("US")}})},
                           {"autonomous_system_number", MmdbValue::U32(64501)},
                           {"autonomous_system_organization", MmdbValue::Str("Exit Net B")}}));
        ASSERT_TRUE(places.Write(dir.file("places.mmdb")));
    }

    // The checker, run on the client side, its built-in server there too.
    CheckerRun Check(QStringList extra)
    {
        QStringList args = {"netns",
                            "exec",
                            QString::fromStdString(net.client()),
                            QV_CHECK_BINARY,
                            "--serve",
                            "--port",
                            "18080",
                            "--host-addr",
                            "198.51.100.1",
                            "--repeat",
                            "1",
                            "--exit-tries",
                            "4",
                            "--geoip",
                            QString::fromStdString(dir.file("places.mmdb"))};
        // The extra options go in before the list file, which stays the last argument.
        args += extra;
        args << QString::fromStdString(dir.file("list.txt"));
        return testsupport::RunChecker(dir.path(), args, [](QProcess& p) {
            p.setProgram(QString::fromStdString(testsupport::FindProgram("ip")));
        });
    }

    NetNamespaces net;
    TempDir dir;
};

TEST_F(ExitAddressTest, TheServerNamesEachExitAndItsPlace)
{
    const CheckerRun r = Check({"--json"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const QJsonArray entries =
        testsupport::CheckerJson(r)["lists"].toArray()[0].toObject()["entries"].toArray();
    // Fatal, because the three entries are taken by index below.
    ASSERT_EQ(entries.size(), 3);

    const QJsonObject plain = entries[0].toObject();
    EXPECT_EQ(plain["status"].toString(), "OK");
    EXPECT_EQ(plain["exit"].toString(), "198.51.100.2");
    // A proxy that keeps its exit lists that address once.
    EXPECT_EQ(plain["exits"].toArray().size(), 1);
    EXPECT_EQ(plain["country"].toString(), "JP");
    EXPECT_EQ(plain["asn"].toInt(), 64500);
    EXPECT_EQ(plain["organization"].toString(), "Exit Net A");
    EXPECT_EQ(plain["log"].toString().indexOf("not the proxy's address"), -1);

    // The chained proxy comes out where the second one is, not at its own address.
    const QJsonObject chained = entries[1].toObject();
    EXPECT_EQ(chained["exit"].toString(), "198.51.100.2");
    EXPECT_NE(
        chained["log"].toString().indexOf("Exit: 198.51.100.2 (not the proxy's address 127.0.0.1)"),
        -1)
        << chained["log"].toString().toStdString();

    // The rotating one shows both of its exits.
    const QJsonObject rotating = entries[2].toObject();
    QStringList exits;
    for (const auto& e : rotating["exits"].toArray())
        exits << e.toString();
    // Which address comes first is not part of the check, so the list is sorted before it is
    // compared.
    exits.sort();
    EXPECT_EQ(exits, (QStringList{"198.51.100.2", "198.51.100.3"}));
    EXPECT_NE(rotating["log"].toString().indexOf("Exit changed from request to request"), -1);
}

TEST_F(ExitAddressTest, TheTableMarksARotatingExitAndPrintKeepsTheCountriesAskedFor)
{
    const CheckerRun table = Check({});
    ASSERT_EQ(table.rc, 0) << table.err;
    EXPECT_NE(table.out.find("EXIT"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("127.0.0.1:8888"), std::string::npos);
    std::size_t marked = 0;
    for (std::size_t at = table.out.find("198.51.100."); at != std::string::npos;
         at = table.out.find("198.51.100.", at + 1))
        marked += table.out.compare(at + 12, 1, "+") == 0;
    EXPECT_EQ(marked, 1u) << table.out;
    EXPECT_NE(table.out.find("AS64500 Exit Net A"), std::string::npos) << table.out;

    // Only the plain and the chained proxies come out in Japan every time.
    const CheckerRun jp = Check({"--print", "ok", "--country", "jp"});
    // The country was given as "jp" and the database has "JP", so this also shows that the case of
    // the letters does not matter.
    ASSERT_EQ(jp.rc, 0) << jp.err;
    EXPECT_NE(jp.out.find("198.51.100.2:3128\n"), std::string::npos) << jp.out;
    EXPECT_NE(jp.out.find("127.0.0.1:8888\n"), std::string::npos) << jp.out;
    // No exit is in DE. A filter that leaves nothing over is still a successful run: it prints
    // nothing and ends with 0.
    const CheckerRun nowhere = Check({"--print", "ok", "--country", "DE"});
    ASSERT_EQ(nowhere.rc, 0) << nowhere.err;
    EXPECT_EQ(nowhere.out, "");
}

} // namespace
