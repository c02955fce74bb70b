// Target sites fetched through real proxies on loopback: one that serves the text asked for,
// one that refuses with a status of its own, one that answers with a block page, and one
// that never answers.
#include "CheckerProcess.h"
#include "ScriptedServer.h"
#include "TempDir.h"
#include "Tinyproxy.h"

#include "check/TargetCheck.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

using namespace testsupport;

TEST(TargetJudge, AnAnswerPassesOnlyWithTheStatusAndTheText)
{
    const TargetSpec spec{"http://site.example/", "Welcome", 200};
    const struct
    {
        const char* answer;
        bool ended;
        TargetVerdict verdict;
        const char* detail;
    } rows[] = {
        {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\n<p>Welcome</p>", true, TargetVerdict::Pass,
         "HTTP/1.1 200 OK"},
        // The text is found before the end: the rest need not come.
        {"HTTP/1.0 200 OK\r\n\r\nWelcome, and more to come", false, TargetVerdict::Pass,
         "HTTP/1.0 200 OK"},
        {"HTTP/1.0 403 Forbidden\r\n\r\nWelcome", true, TargetVerdict::Blocked,
         "HTTP/1.0 403 Forbidden"},
        {"HTTP/1.0 200 OK\r\n\r\nAccess denied", true, TargetVerdict::Blocked,
         "HTTP/1.0 200 OK, without the text"},
        // The text in a header is not in the body.
        {"HTTP/1.0 200 OK\r\nX-Note: Welcome\r\n\r\nnothing", true, TargetVerdict::Blocked,
         "HTTP/1.0 200 OK, without the text"},
        {"HTTP/1.0 200 OK\r\n\r\nWelc", false, TargetVerdict::Failed,
         "HTTP/1.0 200 OK, the body cut off by the time-out"},
        {"", false, TargetVerdict::Failed, "no answer within the time-out"},
        {"HTTP/1.0 200 OK\r\n", false, TargetVerdict::Failed,
         "no whole answer within the time-out"},
        {"SSH-2.0-OpenSSH\r\n\r\n", true, TargetVerdict::Blocked,
         "not an HTTP answer: SSH-2.0-OpenSSH"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        const TargetResult r = JudgeTargetAnswer(row.answer, row.ended, spec);
        EXPECT_EQ(r.verdict, row.verdict);
        EXPECT_EQ(r.detail, row.detail);
    }
    // Another status can be the one expected, and without --expect any body will do.
    EXPECT_EQ(JudgeTargetAnswer("HTTP/1.0 204 No Content\r\n\r\n", true,
                                TargetSpec{"http://site.example/", "", 204})
                  .verdict,
              TargetVerdict::Pass);
}

TEST(TargetCheck, EachTargetThroughEachProxyAndTheChoiceOfThosePassing)
{
    TempDir dir;
    Tinyproxy http;
    ASSERT_TRUE(http.ok()) << http.error();
    Microsocks socks5;
    ASSERT_TRUE(socks5.ok()) << socks5.error();
    ScriptedServer site([](int, const std::string& request) {
        if (request.empty())
            return Exchange{};
        if (request.starts_with("GET /good "))
            return Exchange{.answer = HttpAnswer("<h1>Welcome to the target</h1>")};
        if (request.starts_with("GET /refused "))
            return Exchange{.answer = HttpAnswer("no", "HTTP/1.0 403 Forbidden")};
        return Exchange{.answer = HttpAnswer("<h1>Access denied by the proxy</h1>")};
    });
    // Reads the request and never answers: the target fails at the time-out.
    ScriptedServer silent([](int, const std::string& request) {
        return request.empty() ? Exchange{} : Exchange{.answer = "", .keepOpen = true};
    });
    const std::string base = "http://127.0.0.1:" + std::to_string(site.port());
    WriteFileBytes(dir.file("list.txt"),
                   "127.0.0.1:" + std::to_string(http.port()) +
                       "\r\nsocks5://127.0.0.1:" + std::to_string(socks5.port()) + "\r\n");
    auto run = [&](QStringList targets) {
        QStringList args = {
            "--serve",     "--port",    QString::number(ScriptedServer::unusedPort()),
            "--host-addr", "127.0.0.1", "--repeat",
            "1",           "--timeout", "10",
            "--threads",   "2",         "-q"};
        args += targets;
        args << "list.txt";
        return RunChecker(dir.path(), args);
    };

    const CheckerRun r =
        run({"--target", QString::fromStdString(base + "/good"), "--expect", "Welcome to",
             "--target", QString::fromStdString(base + "/refused"), "--target",
             QString::fromStdString(base + "/blockpage"), "--expect", "Welcome to", "--target",
             QString::fromStdString("http://127.0.0.1:" + std::to_string(silent.port()) + "/"),
             "--json"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const QJsonArray entries = CheckerJson(r)["lists"].toArray()[0].toObject()["entries"].toArray();
    ASSERT_EQ(entries.size(), 2);
    for (const auto& e : entries) {
        const QJsonObject entry = e.toObject();
        SCOPED_TRACE(entry["log"].toString().toStdString());
        EXPECT_EQ(entry["status"].toString(), "OK");
        const QJsonArray targets = entry["targets"].toArray();
        ASSERT_EQ(targets.size(), 4);
        const struct
        {
            const char* result;
            const char* detail;
        } want[] = {{"pass", "HTTP/1.0 200 OK"},
                    {"blocked", "HTTP/1.0 403 Forbidden"},
                    {"blocked", "HTTP/1.0 200 OK, without the text"},
                    {"failed", "no answer within the time-out"}};
        for (int t = 0; t < 4; ++t) {
            EXPECT_EQ(targets[t].toObject()["result"].toString().toStdString(), want[t].result);
            EXPECT_EQ(targets[t].toObject()["detail"].toString().toStdString(), want[t].detail);
        }
    }
    // No target was asked from this machine itself: one request per proxy and target.
    EXPECT_EQ(site.connections(), 6);
    EXPECT_EQ(silent.connections(), 2);

    // --target-pass keeps the proxies that passed every target; --target-preflight asks the
    // site once more, directly, and says what it gave.
    const CheckerRun good = run({"--target", QString::fromStdString(base + "/good"),
                                 "--target-preflight", "--print", "ok", "--target-pass"});
    ASSERT_EQ(good.rc, 0) << good.err;
    EXPECT_EQ(good.out, "127.0.0.1:" + std::to_string(http.port()) +
                            "\nsocks5://127.0.0.1:" + std::to_string(socks5.port()) + "\n");
    EXPECT_NE(good.err.find("target " + base + "/good directly from this machine: pass"),
              std::string::npos)
        << good.err;
    EXPECT_EQ(site.connections(), 6 + 3);
    const CheckerRun none =
        run({"--target", QString::fromStdString(base + "/good"), "--target",
             QString::fromStdString(base + "/refused"), "--print", "ok", "--target-pass"});
    ASSERT_EQ(none.rc, 0) << none.err;
    EXPECT_EQ(none.out, "");
}

TEST(TargetCheck, BadTargetsAreUsageErrors)
{
    TempDir dir;
    const struct
    {
        QStringList args;
        const char* message;
    } rows[] = {
        {{"--target", "ftp://x/"}, "--target: 'ftp://x/' is not an http:// or https:// URL"},
        {{"--target", "https://x:0/"}, "--target: 'https://x:0/' names no host and port"},
        {{"--target", "http://x/a b"}, "a space or a control character"},
        {{"--expect", "x", "--target", "http://x/"},
         "--expect belongs to a --target given before it"},
        {{"--target", "http://x/", "--expect-status", "99"}, "is not a status of 100-599"},
        {{"--target-pass", "--print", "ok"}, "--target-pass needs --target"},
        {{"--target", "http://x/", "--target-pass"}, "--target-pass needs --print"},
        {{"--target", "http://x/", "--serve", "--port",
          QString::number(ScriptedServer::unusedPort()), "--host-addr", "127.0.0.1", "--threads",
          "20", "l.txt"},
         "--target is for runs within the window's limits"},
    };
    WriteFileBytes(dir.file("l.txt"), "127.0.0.1:1\n");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args.join(' ').toStdString());
        const CheckerRun r = RunChecker(dir.path(), row.args);
        EXPECT_EQ(r.rc, 2);
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    }
}

} // namespace
