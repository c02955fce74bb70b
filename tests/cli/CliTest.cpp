#include "OrdinaryUser.h"
#include "ScriptedServer.h"
#include "TempDir.h"
#include "Tinyproxy.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

struct RunResult
{
    int rc = -1;
    std::string out;
    std::string err;
};

// Runs quorvantelix-check in `dir`; with `interruptWhen` it gets SIGINT once that holds.
// `asOrdinaryUser` runs it as an ordinary user (see OrdinaryUser.h).
RunResult check(const std::string& dir, const QStringList& args,
                const std::function<bool()>& interruptWhen = {}, bool asOrdinaryUser = false)
{
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(dir));
    if (asOrdinaryUser)
        p.setChildProcessModifier([] {
            if (!BecomeOrdinaryUser())
                ::_exit(126);
        });
    p.start(QStringLiteral(QV_CHECK_BINARY), args);
    EXPECT_TRUE(p.waitForStarted(10000));
    if (interruptWhen) {
        for (int i = 0; i < 600 && !interruptWhen() && p.state() == QProcess::Running; ++i)
            p.waitForFinished(50);
        ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    }
    EXPECT_TRUE(p.waitForFinished(120000)) << "quorvantelix-check did not end";
    RunResult r;
    r.rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

QJsonObject json(const RunResult& r)
{
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &e);
    EXPECT_EQ(e.error, QJsonParseError::NoError) << r.out;
    return doc.object();
}

TEST(CheckCommand, BadUsageExitsWithTwo)
{
    TempDir dir;
    const struct
    {
        QStringList args;
        const char* message;
    } rows[] = {
        {{"--repeat", "0"}, "--repeat: 0 is outside 1-10"},
        {{"--repeat", "three"}, "not a whole number"},
        {{"--timeout", "9.5"}, "--timeout: 9.5 is outside 10-100"},
        {{"--timeout", "1e999"}, "not a number"},
        {{"--threads", "11"}, "outside 1-10"},
        {{"--ng-percent", "-1"}, "outside 0-100"},
        {{"--slow-sec", "100.5"}, "outside 0-100"},
        {{"--port", "80"}, "outside 1024-65535"},
        {{"--format", "xml"}, "neither plain nor sleipnir"},
        {{"--timeout"}, "--timeout needs a value"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"a", "b", "c", "d", "e"}, "at most 4 list files"},
        {{"--serve", "--server-url", "x"}, "exclude each other"},
        {{"--serve"}, "--host-addr"},
        {{}, "--server-url"},
        {{"--dir", "/nonexistent/dir"}, "no such directory"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args.join(QLatin1Char(' ')).toStdString());
        const RunResult r = check(dir.path(), row.args);
        EXPECT_EQ(r.rc, 2);
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    }
    const RunResult help = check(dir.path(), {"--help"});
    EXPECT_EQ(help.rc, 0);
    EXPECT_NE(help.out.find("--delete-ng"), std::string::npos);
}

TEST(CheckCommand, ConvertsAPlainListWithoutChecking)
{
    TempDir dir;
    WriteFileBytes(dir.file("list.txt"), "junk\nproxyhost01:80\nproxyhost02:81\nproxyhost01:80\n");
    RunResult r = check(dir.path(), {"--no-check", "--format", "sleipnir", "--save", "list.txt"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(
        ReadFileBytes(dir.file("list.txt")),
        "[Proxy]\r\nCount=2\r\n"
        "Proxy0_Title=\"proxyhost01:80\"\r\nProxy0_HTTP=\"proxyhost01\"\r\nProxy0_HTTPPort=80\r\n"
        "Proxy1_Title=\"proxyhost02:81\"\r\nProxy1_HTTP=\"proxyhost02\"\r\nProxy1_HTTPPort=81\r\n");
    // Without a settings file the defaults are used, and no settings file is written.
    EXPECT_NE(r.err.find("設定ファイルがありません。"), std::string::npos);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.file("Quorvantelix.ini"))));

    // The Sleipnir file is recognised and written back in its own format by default...
    r = check(dir.path(), {"--no-check", "--save", "--json", "list.txt"});
    EXPECT_EQ(r.rc, 0);
    const QJsonArray lists = json(r)[QStringLiteral("lists")].toArray();
    ASSERT_EQ(lists.size(), 4);
    EXPECT_TRUE(lists[0].toObject()[QStringLiteral("sleipnir")].toBool());
    EXPECT_TRUE(ReadFileBytes(dir.file("list.txt")).starts_with("[Proxy]\r\n"));
    // ...or converted back, with the settings written on request.
    r = check(dir.path(),
              {"--no-check", "--format", "plain", "--save", "--save-settings", "list.txt"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(ReadFileBytes(dir.file("list.txt")), "proxyhost01:80\r\nproxyhost02:81\r\n");
    EXPECT_EQ(ReadFileBytes(dir.file("Quorvantelix.ini")).size(),
              68u + std::string("list.txt").size());
}

TEST(CheckCommand, AListFileItMayNotReadOrWriteIsKept)
{
    std::string why;
    if (!OrdinaryUserAvailable(why))
        GTEST_SKIP() << why;
    TempDir dir;
    const std::string old = "proxyhost01:80\r\nproxyhost02:81\r\n";
    const struct
    {
        const char* file;
        mode_t mode;
        const char* report;
    } rows[] = {
        {"locked.txt", 0000, "list 0: locked.txt cannot be read: the list starts empty"},
        {"write-only.txt", 0200, "list 0: write-only.txt cannot be read"},
        {"mine.txt", 0444, "list 0: mine.txt: 2 addresses, 0 left out"},
    };
    for (const auto& row : rows) {
        WriteFileBytes(dir.file(row.file), old);
        ::chmod(dir.file(row.file).c_str(), row.mode);
    }
    HandToOrdinaryUser(dir.path());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const RunResult r =
            check(dir.path(), {"--no-check", "--save", "--format", "sleipnir", row.file}, {}, true);
        EXPECT_EQ(r.rc, 1) << r.err;
        EXPECT_NE(r.err.find(row.report), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::string(row.file) + "の書きこみに失敗しました。"),
                  std::string::npos)
            << r.err;
        ::chmod(dir.file(row.file).c_str(), 0600);
        EXPECT_EQ(ReadFileBytes(dir.file(row.file)), old);
    }
}

TEST(CheckCommand, AListCutAtItsCapacityIsSavedOnlyWhenAllowed)
{
    TempDir dir;
    std::string text = "not an address\r\n";
    for (int i = 0; i < 150; ++i)
        text += "host" + std::to_string(1000 + i) + ":8080\r\n";
    WriteFileBytes(dir.file("many.txt"), text);
    WriteFileBytes(dir.file("few.txt"), "proxyhost01:80\r\n");
    const std::string report = "list 0: many.txt: 100 addresses, 50 left out past the capacity of "
                               "100, 1 line without an address\n";

    RunResult r = check(dir.path(), {"--no-check", "many.txt", "few.txt"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find(report), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("list 1: few.txt: 1 address, 0 left out past the capacity of 100, 0 "
                         "lines without an address\n"),
              std::string::npos)
        << r.err;

    r = check(dir.path(), {"--no-check", "--save", "--format", "sleipnir", "many.txt", "few.txt"});
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("list 0: many.txt holds more addresses than a list takes; saving would "
                         "drop 50 addresses"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("--allow-truncate"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(dir.file("many.txt")), text);
    EXPECT_EQ(ReadFileBytes(dir.file("few.txt")), "proxyhost01:80\r\n");

    r = check(dir.path(), {"--no-check", "--save", "--allow-truncate", "many.txt"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(dir.file("many.txt")), text.substr(text.find("host1000"), 100 * 15));
}

class CheckRunCommand : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(proxy.ok()) << proxy.error(); }

    QStringList serve()
    {
        return {"--serve",     "--port",    QString::number(ScriptedServer::unusedPort()),
                "--host-addr", "127.0.0.1", "--repeat",
                "2",           "--timeout", "10",
                "--threads",   "4"};
    }

    TempDir dir;
    Tinyproxy proxy;
    int dead = ScriptedServer::unusedPort();
};

TEST_F(CheckRunCommand, RunThroughTinyproxyThenPruneSortAndSave)
{
    // A slow but working proxy, a dead one, and tinyproxy itself.
    ScriptedServer slow([](int, const std::string& request) {
        if (request.empty())
            return Exchange{};
        return Exchange{.delayMs = 400, .answer = HttpAnswer("never the payload")};
    });
    const std::string tp = "127.0.0.1:" + std::to_string(proxy.port());
    WriteFileBytes(dir.file("a.txt"), "127.0.0.1:" + std::to_string(dead) + "\r\n" + "127.0.0.1:" +
                                          std::to_string(slow.port()) + "\r\n" + tp + "\r\n");
    WriteFileBytes(dir.file("b.txt"), tp + "\r\n");
    QStringList args = serve();
    args << "--quiet"
         << "--json"
         << "a.txt"
         << "b.txt";
    RunResult r = check(dir.path(), args);
    ASSERT_EQ(r.rc, 0) << r.err;
    QJsonArray a = json(r)[QStringLiteral("lists")]
                       .toArray()[0]
                       .toObject()[QStringLiteral("entries")]
                       .toArray();
    ASSERT_EQ(a.size(), 3);
    EXPECT_EQ(a[0].toObject()[QStringLiteral("status")].toString(), QStringLiteral("NG"));
    EXPECT_EQ(a[1].toObject()[QStringLiteral("status")].toString(), QStringLiteral("NG"));
    const QJsonObject good = a[2].toObject();
    EXPECT_EQ(good[QStringLiteral("status")].toString(), QStringLiteral("OK"));
    EXPECT_EQ(good[QStringLiteral("tries")].toInt(), 2);
    EXPECT_EQ(good[QStringLiteral("successes")].toInt(), 2);
    EXPECT_TRUE(good[QStringLiteral("average")].isDouble());
    EXPECT_TRUE(a[1].toObject()[QStringLiteral("average")].isNull());
    EXPECT_TRUE(good[QStringLiteral("log")].toString().contains(QStringLiteral("OK! ( time: [")));
    // Nothing asked to be saved.
    EXPECT_NE(ReadFileBytes(dir.file("a.txt")).find(std::to_string(dead)), std::string::npos);

    args = serve();
    args << "--delete-ng"
         << "--sort"
         << "--save"
         << "--log"
         << "a.txt"
         << "b.txt";
    r = check(dir.path(), args);
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(dir.file("a.txt")), tp + "\r\n");
    EXPECT_EQ(ReadFileBytes(dir.file("b.txt")), tp + "\r\n");
    // The table: a header, then one row per entry left, with its log below it.
    EXPECT_TRUE(r.out.starts_with("LIST POS  PROXY")) << r.out;
    EXPECT_NE(r.out.find("0    0    " + tp), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1    0    " + tp), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("        Connecting to " + tp), std::string::npos) << r.out;
    // Not a terminal: one progress line per finished entry.
    EXPECT_NE(r.err.find("[4/4] "), std::string::npos) << r.err;
}

TEST_F(CheckRunCommand, OnATerminalProgressIsOneLiveLine)
{
    WriteFileBytes(dir.file("a.txt"), "127.0.0.1:" + std::to_string(proxy.port()) +
                                          "\r\nlocalhost:" + std::to_string(proxy.port()) + "\r\n");
    // script(1) gives the program a terminal; its output is what the terminal showed.
    QStringList args = serve();
    QString command = QStringLiteral(QV_CHECK_BINARY);
    for (const QString& a : args)
        command += " " + a;
    command += " a.txt 2>&1 >/dev/null";
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(dir.path()));
    p.start("script", {"-qec", command, "/dev/null"});
    ASSERT_TRUE(p.waitForFinished(120000));
    const std::string shown = p.readAllStandardOutput().toStdString();
    EXPECT_EQ(p.exitCode(), 0) << shown;
    EXPECT_NE(shown.find("\r2/2 done   OK 2   NG 0   SLOW 0"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("[1/2]"), std::string::npos) << shown; // no line per entry
}

TEST_F(CheckRunCommand, FailuresExitWithOne)
{
    WriteFileBytes(dir.file("a.txt"), "127.0.0.1:" + std::to_string(proxy.port()) + "\r\n");
    // The server's port is taken.
    ScriptedServer other([](int, const std::string&) { return Exchange{}; });
    RunResult r = check(dir.path(), {"--serve", "--port", QString::number(other.port()),
                                     "--host-addr", "127.0.0.1", "a.txt"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("ソケットがまだ閉じられてません"), std::string::npos) << r.err;

    // A list whose file cannot be written.
    r = check(dir.path(), {"--no-check", "--save", dir.file("no/such/dir/list.txt").c_str()});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("の書きこみに失敗しました。"), std::string::npos) << r.err;
}

TEST_F(CheckRunCommand, InterruptLetsProbesFinishAndSavesNothing)
{
    ScriptedServer slow([](int, const std::string& request) {
        if (request.empty())
            return Exchange{};
        return Exchange{.delayMs = 1500, .answer = HttpAnswer("x")};
    });
    std::string list = "127.0.0.1:" + std::to_string(slow.port()) + "\r\n";
    for (const char* spelling : {"127.1", "127.0.1", "2130706433", "localhost"})
        list += std::string(spelling) + ":" + std::to_string(slow.port()) + "\r\n";
    WriteFileBytes(dir.file("a.txt"), list);
    QStringList args = serve();
    args << "--threads"
         << "1"
         << "--save"
         << "--delete-ng"
         << "a.txt";
    // Interrupted while the first probe is under way.
    const RunResult r = check(dir.path(), args, [&] { return slow.connections() >= 1; });
    EXPECT_EQ(r.rc, 130) << r.err;
    EXPECT_NE(r.err.find("interrupted"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(dir.file("a.txt")), list);
    // The probe under way finished; no other entry was started.
    EXPECT_EQ(slow.connections(), 1);
}

} // namespace
