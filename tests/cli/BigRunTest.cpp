#include "CheckerProgram.h"
#include "ForwardingProxy.h"
#include "ScriptedServer.h"
#include "TempDir.h"
#include "UnansweredPort.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace testsupport;

namespace {

// What one run left behind; the tests pass err or out on to gtest, so a failure shows what the
// checker said.
struct RunResult
{
    // A child that crashed has no exit code of its own, so -1 stands for it, a value no test here
    // expects.
    int rc = -1;
    std::string out;
    std::string err;
};

// Runs the checker to its end and gathers its result. The EXPECT_ checks record a failure without
// leaving the function, so a caller gets a RunResult even then; ASSERT_ cannot be used in a
// function that returns a value.
RunResult check(const std::string& dir, const QStringList& args)
{
    QProcess p;
    // Makes the bare names in the arguments, such as list.txt, mean files of the test's own
    // directory.
    p.setWorkingDirectory(QString::fromStdString(dir));
    SetCheckerProgram(p, args);
    p.start();
    EXPECT_TRUE(p.waitForStarted(10000));
    // Ends the child's standard input, so that a read from it would meet the end of file instead
    // of waiting.
    p.closeWriteChannel();
    // QProcess takes in both streams while it waits, so a long output cannot fill a pipe and stall
    // the child.
    EXPECT_TRUE(p.waitForFinished(120000)) << "quorvantelix-check did not end";
    RunResult r;
    r.rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

// The body the scripted proxies answer with to be judged OK; read from disk at each call.
std::string payload() { return ReadFileBytes(QV_PAYLOAD_FILE); }

// Numbers start at 1000: addresses(3) gives proxy1000, proxy1001 and proxy1002, each line ending
// in CRLF. The text serves both as input and as the expected save, so it must stay exactly what a
// save writes. A smaller count gives the beginning of a larger one, which the truncation rows rely
// on.
std::string addresses(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "proxy" + std::to_string(1000 + i) + ".example:8080\r\n";
    return text;
}

// Options for a run that really probes: a server on a free port of this machine and one try per
// proxy. The 20 threads are already beyond the window's 10. Callers append their own options and
// the list names.
QStringList serve()
{
    return {"--serve",     "--port",    QString::number(ScriptedServer::unusedPort()),
            "--host-addr", "127.0.0.1", "--repeat",
            "1",           "--threads", "20"};
}

// Both reasons are searched for in standard error word for word, so they change together with the
// checker's messages.
constexpr char kLongList[] = "holds more than the window's 100 addresses and --allow-truncate "
                             "is not given: every list is held whole";
// The 11 is part of the text, so a row that expects this reason has to pass --threads 11.
constexpr char kManyThreads[] = "--threads 11 is more than the window's 10 at once: every list "
                                "is held whole";

// Which runs keep the window's 100 addresses per list, and which hold every list whole,
// with the reason on standard error; a save writes what was held.
TEST(BigRunCommand, ALongListOrMoreThanTenAtOnceHoldsEveryListWhole)
{
    const struct
    {
        const char* name;
        int addresses;
        QStringList options;
        const char* reason; // nullptr: the window's rules
        // How many of the addresses, counted from the first, the file holds after the save. With
        // --allow-truncate, 150 become 100 under the window's rules but stay 150 at 11 at once,
        // since that run has no limit to cut to.
        int saved;
    } rows[] = {
        {"a list of 100", 100, {}, nullptr, 100},
        {"a list of 101", 101, {}, kLongList, 101},
        {"a list of 150 cut as allowed", 150, {"--allow-truncate"}, nullptr, 100},
        {"11 at once", 3, {"--threads", "11"}, kManyThreads, 3},
        {"11 at once and a long list cut as allowed",
         150,
         {"--threads", "11", "--allow-truncate"},
         kManyThreads,
         150},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string text = addresses(row.addresses);
        WriteFileBytes(dir.file("list.txt"), text);
        // With --no-check the run only reads and writes the list, so the made-up hosts are never
        // probed.
        QStringList args = {"--no-check", "--save"};
        args << row.options << "list.txt";
        const RunResult r = check(dir.path(), args);
        EXPECT_EQ(r.rc, 0) << r.err;
        if (row.reason) {
            EXPECT_NE(r.err.find(row.reason), std::string::npos) << r.err;
        } else {
            // Both reasons end in these words, so their absence rules out either one.
            EXPECT_EQ(r.err.find("every list is held whole"), std::string::npos) << r.err;
        }
        EXPECT_EQ(ReadFileBytes(dir.file("list.txt")), addresses(row.saved));
    }
}

// The list goes in as plain lines and comes out in the browser's format, with more than 100
// entries and no --allow-truncate, so a cut at the window's limit would show in Count and in the
// last entry.
TEST(BigRunCommand, ALongListIsSavedWholeInTheBrowsersFormat)
{
    TempDir dir;
    WriteFileBytes(dir.file("list.txt"), addresses(250));
    const RunResult r =
        check(dir.path(), {"--no-check", "--save", "--format", "sleipnir", "list.txt"});
    EXPECT_EQ(r.rc, 0) << r.err;
    const std::string saved = ReadFileBytes(dir.file("list.txt"));
    // rfind with position 0 can match only at the very start, which makes this a test of the
    // file's first bytes.
    EXPECT_EQ(saved.rfind("[Proxy]\r\nCount=250\r\nProxy0_Title=\"proxy1000.example:8080\"\r\n", 0),
              0u)
        << saved.substr(0, 200);
    // Entries are numbered from 0, so the 250th is Proxy249 and holds address 1000 + 249. The
    // title carries host and port together, the other two keys carry them apart.
    const std::string last = "Proxy249_Title=\"proxy1249.example:8080\"\r\n"
                             "Proxy249_HTTP=\"proxy1249.example\"\r\nProxy249_HTTPPort=8080\r\n";
    // Without this a shorter file would make the unsigned subtraction below wrap round.
    ASSERT_GE(saved.size(), last.size());
    EXPECT_EQ(saved.substr(saved.size() - last.size()), last);
}

// Proxies that never answer the connect are NG after --timeout, with the log saying so,
// however long the system itself would wait for the connect.
TEST(BigRunCommand, TheTimeOutBoundsTheConnect)
{
    TempDir dir;
    UnansweredPort silent;
    const std::string address = "127.0.0.1:" + std::to_string(silent.port());
    WriteFileBytes(dir.file("list.txt"), address + "\r\n");
    QStringList args = serve();
    // Running more than 10 at once is what makes --timeout 1 acceptable: under the window's rules
    // the range begins at 10.
    args << "--threads"
         << "50"
         << "--timeout"
         << "1"
         << "--no-preflight"
         << "--json"
         << "list.txt";
    const RunResult r = check(dir.path(), args);
    // An NG proxy is a result of the run, not a failure of it, so the exit code is still 0.
    EXPECT_EQ(r.rc, 0) << r.err;
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    const QJsonArray entries = doc["lists"].toArray()[0].toObject()["entries"].toArray();
    ASSERT_EQ(entries.size(), 1) << r.out;
    const QJsonObject entry = entries[0].toObject();
    EXPECT_EQ(entry["status"].toString().toStdString(), "NG");
    // The whole log is compared, so a system error text in place of the time-out, or a second
    // attempt after it, would fail here.
    EXPECT_EQ(entry["log"].toString().toStdString(),
              "Connecting to " + address + "\r\nTime out.\r\n\r\n");
}

// Splits the checker's --jsonl output into its objects.
std::vector<QJsonObject> jsonLines(const std::string& out)
{
    std::vector<QJsonObject> lines;
    std::size_t pos = 0;
    while (pos < out.size()) {
        const std::size_t lf = out.find('\n', pos);
        EXPECT_NE(lf, std::string::npos) << "a line without its end: " << out.substr(pos);
        // An unfinished last line is reported above and then left out of the result.
        if (lf == std::string::npos)
            break;
        QJsonParseError e;
        const QJsonDocument doc =
            QJsonDocument::fromJson(QByteArray::fromStdString(out.substr(pos, lf - pos)), &e);
        // A line that does not parse still adds an empty object below, so the number of objects
        // stays the number of finished lines.
        EXPECT_EQ(e.error, QJsonParseError::NoError) << out.substr(pos, lf - pos);
        lines.push_back(doc.object());
        pos = lf + 1;
    }
    return lines;
}

// Over several lists: each streamed line's pos is its place in its own list, the progress
// on a pipe counts every finished entry once, and the summaries (the last line, standard
// error) count the run's verdicts, the NG ones that --delete-ng then removes included.
TEST(BigRunCommand, StreamedLinesAndSummariesOverSeveralLists)
{
    TempDir dir;
    ScriptedServer good([](int, const std::string& request) {
        if (request.empty())
            return Exchange{};
        return Exchange{.answer = HttpAnswer(payload())};
    });
    const std::string ok = "127.0.0.1:" + std::to_string(good.port());
    // Nothing listens on this port, so the proxy is expected to be NG.
    const std::string dead = "127.0.0.1:" + std::to_string(ScriptedServer::unusedPort());
    // The two lists hold the same proxies in opposite order. A pos that ran on across the lists
    // would give 2 and 3 for the second one and be caught.
    WriteFileBytes(dir.file("a.txt"), ok + "\r\n" + dead + "\r\n");
    WriteFileBytes(dir.file("b.txt"), dead + "\r\n" + ok + "\r\n");
    QStringList args = serve();
    args << "--threads"
         << "11"
         << "--jsonl"
         << "--delete-ng"
         << "--save"
         << "a.txt"
         << "b.txt";
    const RunResult r = check(dir.path(), args);
    ASSERT_EQ(r.rc, 0) << r.err;

    const std::vector<QJsonObject> lines = jsonLines(r.out);
    // Four entries and the summary.
    ASSERT_EQ(lines.size(), 5u) << r.out;
    // Leaves out the last line, which is the summary and has no host or port.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const QJsonObject& o = lines[i];
        const std::string address =
            o["host"].toString().toStdString() + ":" + std::to_string(o["port"].toInt());
        const int list = o["list"].toInt();
        SCOPED_TRACE(address + " in list " + std::to_string(list));
        // The two comparisons agree for the first place of each list: the good proxy in list 0
        // (true, true) and the dead one in list 1 (false, false) give 0. The good one in list 1
        // (true, false) gives 1.
        EXPECT_EQ(o["pos"].toInt(), (address == ok) == (list == 0) ? 0 : 1);
        EXPECT_EQ(o["status"].toString().toStdString(), address == ok ? "OK" : "NG");
    }
    const QJsonObject summary = lines.back()["summary"].toObject();
    EXPECT_EQ(summary["ok"].toInt(), 2) << r.out;
    EXPECT_EQ(summary["ng"].toInt(), 2) << r.out;
    EXPECT_NE(r.err.find("quorvantelix-check: 4 proxies in "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" s: 2 OK, 2 NG, 0 SLOW, 0 unchecked\n"), std::string::npos) << r.err;
    // The counter follows the order of finishing, so no number is tied to a proxy. Finding the
    // same place from the front and from the back proves that it appears once.
    for (int n = 1; n <= 4; ++n) {
        const std::string counter = "[" + std::to_string(n) + "/4] ";
        EXPECT_NE(r.err.find(counter), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(counter), r.err.rfind(counter)) << r.err;
    }
    // Only the good proxy is left in each file, although the summaries above still count the two
    // removed ones.
    EXPECT_EQ(ReadFileBytes(dir.file("a.txt")), ok + "\r\n");
    EXPECT_EQ(ReadFileBytes(dir.file("b.txt")), ok + "\r\n");
}

// A run beyond the window's limits reads its files as the window's lists do and keeps what
// a save would lose, as the window's save does.
TEST(BigRunCommand, FilesAreReadAndKeptAsTheWindowsListsAre)
{
    // The byte order mark of little-endian UTF-16. Each ASCII character then becomes its own byte
    // and a zero byte, which would not do for text beyond ASCII.
    std::string utf16 = "\xff\xfe";
    for (const char c : addresses(3))
        utf16 += std::string(1, c) + '\0';
    // A browser list whose titles are names such as "Tokyo 0" and not the host and port, hence the
    // backup its row expects.
    std::string named = "[Proxy]\r\nCount=2\r\n";
    for (int i = 0; i < 2; ++i) {
        const std::string n = std::to_string(i);
        named += "Proxy" + n + "_Title=\"Tokyo " + n + "\"\r\nProxy" + n + "_HTTP=\"proxy" +
                 std::to_string(1000 + i) + ".example\"\r\nProxy" + n + "_HTTPPort=8080\r\n";
    }
    const struct
    {
        const char* name;
        std::string content;
        QStringList extra;
        int rc;
        std::string saved; // empty: the file is as it was
        // Whether the file's earlier bytes must be found in list.txt.QuorvantelixBak. A list that
        // is already what the save writes needs no copy, so there the backup must not exist.
        bool backedUp;
    } rows[] = {
        {"a UTF-16 list", utf16, {}, 0, addresses(3), true},
        {"browser titles that are names", named, {"--format", "sleipnir"}, 0, {}, true},
        {"as the save writes it", addresses(3), {}, 0, addresses(3), false},
        {"lines none of which is an address", "one\r\ntwo\r\n", {}, 2, {}, false},
        {"the same, truncation allowed", "one\r\ntwo\r\n", {"--allow-truncate"}, 0, "", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        WriteFileBytes(dir.file("list.txt"), row.content);
        // These lists are short, so it is --threads 11 that takes the run beyond the window's
        // limits.
        QStringList args{"--no-check", "--save", "--threads", "11"};
        args << row.extra << "list.txt";
        const RunResult r = check(dir.path(), args);
        EXPECT_EQ(r.rc, row.rc) << r.err;
        const std::string saved = ReadFileBytes(dir.file("list.txt"));
        // The browser row is told by its name and checked in parts, so its saved field is not
        // used. For the others rc decides: at 0 the file must equal saved, so the last row's ""
        // means an emptied file; at 2 the run refused and the file must be untouched.
        if (row.name == std::string("browser titles that are names")) {
            EXPECT_NE(saved.find("Proxy1_HTTP=\"proxy1001.example\""), std::string::npos) << saved;
            EXPECT_NE(saved.find("Count=2\r\n"), std::string::npos) << saved;
        } else if (row.rc == 0) {
            EXPECT_EQ(saved, row.saved);
        } else {
            EXPECT_EQ(saved, row.content);
        }
        EXPECT_EQ(QFile::exists(QString::fromStdString(dir.file("list.txt.QuorvantelixBak"))),
                  row.backedUp)
            << r.err;
        if (row.backedUp) {
            // The copy holds the original bytes, the UTF-16 form included, not a converted text.
            EXPECT_EQ(ReadFileBytes(dir.file("list.txt.QuorvantelixBak")), row.content);
        }
    }
}

// A long list keeps each proxy once by the lists' rule, also a repeat thousands of lines
// after its first: the same scheme, user, host and port is the same proxy, whatever the
// password; another scheme or user is another. The table shows each as printf's columns do.
TEST(BigRunCommand, ALongListKeepsEachProxyOnceAndTablesIt)
{
    TempDir dir;
    // Both have the host and port of the very first line and differ from it in scheme or in user,
    // so they count as new proxies.
    const std::string kept =
        "socks5://proxy1000.example:8080\r\nalice:one@proxy1000.example:8080\r\n";
    // Seven lines follow the 3000, and five of them repeat an earlier proxy. proxy3999 is the last
    // of the 3000; alice:two differs from alice:one only in the password, and the socks5 repeat
    // only in a closing slash.
    WriteFileBytes(dir.file("list.txt"), addresses(3000) + "proxy1000.example:8080\r\n" +
                                             "proxy3999.example:8080\r\n" + kept +
                                             "alice:two@proxy1000.example:8080\r\n"
                                             "socks5://proxy1000.example:8080/\r\n"
                                             "proxy2999.example:8080\r\n");
    const RunResult r = check(dir.path(), {"--no-check", "--save", "list.txt"});
    EXPECT_EQ(r.rc, 0) << r.err;
    // The first of two equal proxies stays, so alice keeps the password "one".
    EXPECT_EQ(ReadFileBytes(dir.file("list.txt")), addresses(3000) + kept);
    // The leading line feed ties a row to the start of its line. The proxy column is 30 wide and
    // then a space: the 22 characters of proxy1000.example:8080 are padded, while the 31 of the
    // socks5 one push the rest along. Passwords are shown as three stars.
    const std::string rows[] = {
        "LIST POS  PROXY                          STATUS    TRIES    OK  AVERAGE\n",
        "\n0    0    proxy1000.example:8080         UNCHECKED     0     0        -\n",
        "\n0    3000 socks5://proxy1000.example:8080 UNCHECKED     0     0        -\n",
        "\n0    3001 alice:***@proxy1000.example:8080 UNCHECKED     0     0        -\n",
    };
    for (const std::string& row : rows)
        EXPECT_NE(r.out.find(row), std::string::npos) << row;
    // The heading, the 3000 addresses and the two kept extras.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3003);
}

// Time-outs below 10 s are for the checker's own runs only; neither they nor more than 10
// at once go into the settings file, whose ranges are the window's.
TEST(BigRunCommand, TheWindowsRangesHoldWhereItsRulesDo)
{
    // One directory serves all the rows, so the check after the loop covers every run at once.
    TempDir dir;
    WriteFileBytes(dir.file("list.txt"), addresses(3));
    const struct
    {
        const char* name;
        QStringList args;
        int rc;
        // nullptr where the run must succeed; otherwise a text that standard error must contain,
        // along with exit code 2.
        const char* message;
    } rows[] = {
        {"5 s within the rules", {"--timeout", "5"}, 2, "--timeout: 5 is outside 10-100"},
        {"5 s at 11 at once", {"--timeout", "5", "--threads", "11"}, 0, nullptr},
        {"0.5 s", {"--timeout", "0.5", "--threads", "11"}, 2, "--timeout: 0.5 is outside 1-100"},
        {"50001 at once", {"--threads", "50001"}, 2, "--threads: 50001 is outside 1-50000"},
        {"more than 10 into the settings file",
         {"--threads", "11", "--save-settings"},
         2,
         "--save-settings cannot keep --threads above 10"},
        {"--stream without --print", {"--stream"}, 2, "--stream needs --print"},
        {"--jsonl and --json", {"--jsonl", "--json"}, 2, "--jsonl excludes --json and --print"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QStringList args = {"--no-check"};
        args << row.args << "list.txt";
        const RunResult r = check(dir.path(), args);
        EXPECT_EQ(r.rc, row.rc) << r.err;
        if (row.message) {
            EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        }
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.file("Quorvantelix.ini"))));
}

// A proxy that holds its answer until the test lets it go.
class HeldProxy
{
public:
    // The handler blocks until Release(), which keeps the proxy's answer back. Waiting on the
    // condition gives up the mutex, so WaitForRequest() and Release() can take it meanwhile.
    HeldProxy()
        : m_server([this](int, const std::string& request) {
              if (request.empty())
                  return Exchange{};
              std::unique_lock<std::mutex> lock(m_mutex);
              ++m_held;
              m_heldChanged.notify_all();
              // m_release is never set back, so a request that comes after Release() is answered
              // at once.
              m_released.wait(lock, [this] { return m_release; });
              return Exchange{.answer = HttpAnswer(payload())};
          })
    {
    }
    // Runs before the members are destroyed, so that a handler still waiting can return when a
    // test leaves early.
    ~HeldProxy() { Release(); }
    // Waits until a request is held (false when none came within a minute).
    bool WaitForRequest()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition is looked at before sleeping, so a request that was held before this call
        // counts too.
        return m_heldChanged.wait_for(lock, std::chrono::minutes(1), [this] { return m_held > 0; });
    }
    void Release()
    {
        // Setting the flag under the mutex keeps a handler from missing the wake-up between its
        // look at the flag and its sleep. A second call, such as the destructor's after a test's
        // own, changes nothing.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_release = true;
        m_released.notify_all();
    }
    int port() const { return m_server.port(); }

private:
    std::mutex m_mutex;
    // The first wakes the handlers, the second wakes the test.
    std::condition_variable m_released, m_heldChanged;
    bool m_release = false;
    // Counts the requests that ever reached the handler; it does not go down when they are
    // released.
    int m_held = 0;
    ScriptedServer m_server; // last: it stops before the rest goes
};

// A line added to a list file while a run with --save goes on is not lost: the file is
// copied before the save replaces it, and standard error says so.
TEST(BigRunCommand, ALineAddedDuringTheRunIsKeptBeforeTheSave)
{
    TempDir dir;
    HeldProxy held;
    const std::string proxy = "127.0.0.1:" + std::to_string(held.port());
    WriteFileBytes(dir.file("list.txt"), proxy + "\r\n");
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(dir.path()));
    p.setProgram(QStringLiteral(QV_CHECK_BINARY));
    QStringList args = serve();
    // The long time-out keeps the held proxy from being given up while the test changes the file.
    args << "--timeout"
         << "60"
         << "--threads"
         << "11"
         << "--save"
         << "list.txt";
    p.setArguments(args);
    p.start();
    ASSERT_TRUE(p.waitForStarted(10000));
    p.closeWriteChannel();
    // A request at the proxy proves that the checker has read the list, so the write below falls
    // between its reading and its save.
    ASSERT_TRUE(held.WaitForRequest());
    const std::string added = proxy + "\r\nproxyhost09.example:8080\r\n";
    WriteFileBytes(dir.file("list.txt"), added);
    held.Release();
    ASSERT_TRUE(p.waitForFinished(60000));
    const std::string err = p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitCode(), 0) << err;
    // The save writes what the run held, which never included the added line; that line survives
    // in the backup.
    EXPECT_EQ(ReadFileBytes(dir.file("list.txt")), proxy + "\r\n");
    EXPECT_EQ(ReadFileBytes(dir.file("list.txt.QuorvantelixBak")), added);
    EXPECT_NE(err.find("list.txt.QuorvantelixBak"), std::string::npos) << err;
}

// Reads the checker's standard output (a pipe) until it holds `line` or the checker ends.
std::string readUntil(QProcess& p, const std::string& line)
{
    // Gathers the output over up to 1200 turns of at most 100 ms, about two minutes. The whole
    // text is searched each time, since a line may arrive in pieces. When the checker ends first,
    // what is still unread is left for the caller, and a line that never came shows in the
    // caller's own check.
    std::string out;
    for (int i = 0; i < 1200 && out.find(line) == std::string::npos; ++i) {
        if (p.state() != QProcess::Running)
            break;
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput().toStdString();
    }
    return out;
}

// The streamed outputs reach a pipe while a proxy is still being probed, which it is until
// the test lets it answer: the first lines cannot have waited for the end of the run.
TEST(BigRunCommand, StreamedOutputReachesAPipeBeforeTheRunEnds)
{
    const struct
    {
        const char* name;
        QStringList options;
        std::string first; // what must come before the held proxy is let go
    } rows[] = {
        {"--stream --print ok", {"--stream", "--print", "ok"}, ""},
        {"--jsonl", {"--jsonl"}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        ScriptedServer fast([](int, const std::string& request) {
            if (request.empty())
                return Exchange{};
            return Exchange{.answer = HttpAnswer(payload())};
        });
        HeldProxy held;
        const std::string fastProxy = "127.0.0.1:" + std::to_string(fast.port());
        const std::string heldProxy = "127.0.0.1:" + std::to_string(held.port());
        const int dead = ScriptedServer::unusedPort();
        // The held proxy comes first in the file but has to finish last, which tells the order of
        // finishing from the order of the list.
        WriteFileBytes(dir.file("list.txt"), heldProxy + "\r\n" + fastProxy +
                                                 "\r\n127.0.0.1:" + std::to_string(dead) + "\r\n");
        QProcess p;
        p.setWorkingDirectory(QString::fromStdString(dir.path()));
        QStringList args = serve();
        // The held proxy must not reach its time-out before the test lets it go.
        args << "-q"
             << "--timeout"
             << "60" << row.options << "list.txt";
        SetCheckerProgram(p, args);
        p.start();
        ASSERT_TRUE(p.waitForStarted(10000));
        p.closeWriteChannel();

        const bool jsonl = row.options.contains("--jsonl");
        const std::string firstLine = jsonl ? "\"host\":\"127.0.0.1\"" : fastProxy + "\n";
        // Each JSON line here has the same host, so the wait is for the fast proxy's port. The
        // text may stop in the middle of a line; the rest is added after the run has ended.
        std::string out =
            readUntil(p, jsonl ? "\"port\":" + std::to_string(fast.port()) : fastProxy + "\n");
        EXPECT_EQ(p.state(), QProcess::Running) << "the run ended before its first line came";
        EXPECT_NE(out.find(firstLine), std::string::npos) << out;
        // The held proxy has no result yet, so its port must not appear.
        EXPECT_EQ(out.find(std::to_string(held.port())), std::string::npos) << out;
        held.Release();
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        out += p.readAllStandardOutput().toStdString();

        if (!jsonl) {
            // In the order of finishing, not of the file. The dead proxy is NG and so is not
            // printed.
            EXPECT_EQ(out, fastProxy + "\n" + heldProxy + "\n");
            continue;
        }
        // One object per finished entry, in the order they finished, then the summary.
        std::vector<QJsonObject> lines;
        std::size_t pos = 0;
        while (pos < out.size()) {
            const std::size_t lf = out.find('\n', pos);
            ASSERT_NE(lf, std::string::npos) << "a line without its end: " << out.substr(pos);
            QJsonParseError e;
            const QJsonDocument doc =
                QJsonDocument::fromJson(QByteArray::fromStdString(out.substr(pos, lf - pos)), &e);
            // ASSERT_ ends the test at the first bad line, where jsonLines() would go on.
            ASSERT_EQ(e.error, QJsonParseError::NoError) << out.substr(pos, lf - pos);
            lines.push_back(doc.object());
            pos = lf + 1;
        }
        ASSERT_EQ(lines.size(), 4u) << out;
        EXPECT_EQ(lines.back()[QStringLiteral("summary")].toObject()[QStringLiteral("ok")].toInt(),
                  2);
        EXPECT_EQ(lines.back()[QStringLiteral("summary")].toObject()[QStringLiteral("ng")].toInt(),
                  1);
        // The fast and the dead proxy may finish in either order, so only the third line is pinned
        // to a proxy. Its pos is 0 because that is its place in the file.
        const QJsonObject last = lines[2];
        EXPECT_EQ(last[QStringLiteral("port")].toInt(), held.port());
        EXPECT_EQ(last[QStringLiteral("pos")].toInt(), 0);
        EXPECT_EQ(last[QStringLiteral("list")].toInt(), 0);
        EXPECT_EQ(last[QStringLiteral("status")].toString(), QStringLiteral("OK"));
        EXPECT_TRUE(last[QStringLiteral("log")].toString().contains(
            QStringLiteral("Send completed.\r\nWaiting for response.\r\n")));
    }
}

} // namespace

namespace {

// Proxies that fetch the test file from the checker's own server, under a descriptor limit
// that the checker cannot raise: the probes are held to what leaves the server descriptors
// of its own, and no proxy fails for the machine's limit.
TEST(BigRunCommand, ALowDescriptorLimitLeavesTheServerItsOwn)
{
    TempDir dir;
    // Chosen here and not by serve(), since the forwarding proxies need the server's port before
    // the checker starts.
    const int serverPort = ScriptedServer::unusedPort();
    std::vector<std::unique_ptr<ForwardingProxy>> proxies;
    std::string list;
    // Four spellings of one address: 2130706433 is 127 * 2^24 + 1. They differ as text, so each
    // proxy gives four entries, and seven proxies give 28.
    static const char* const spellings[] = {"127.0.0.1", "127.0.1", "2130706433",
                                            "127.000.000.001"};
    for (int i = 0; i < 7; ++i) {
        proxies.push_back(std::make_unique<ForwardingProxy>(
            serverPort, [](const std::string& request) { return request; }));
        for (const char* host : spellings)
            list += std::string(host) + ":" + std::to_string(proxies.back()->port()) + "\r\n";
    }
    WriteFileBytes(dir.file("list.txt"), list);
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(dir.path()));
    SetCheckerProgram(p, {"--serve", "--port", QString::number(serverPort), "--host-addr",
                          "127.0.0.1", "--repeat", "1", "--threads", "30", "--jsonl", "list.txt"});
    // Runs in the child between fork and exec, so the limit binds the checker and not the test
    // process, which needs descriptors for its seven proxies.
    p.setChildProcessModifier([] {
        // Soft and hard limit are both 80; an unprivileged process cannot raise its hard limit
        // again.
        const rlimit low{80, 80};
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0)
            ::_exit(126);
    });
    p.start();
    ASSERT_TRUE(p.waitForStarted(10000));
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(120000));
    const std::string out = p.readAllStandardOutput().toStdString();
    const std::string err = p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitCode(), 0) << err;
    // With 28 entries and 24 probes at once, some entries have to wait for their turn.
    EXPECT_NE(err.find("quorvantelix-check: 24 probes at once, not 30: the built-in server needs "
                       "descriptors of its own, and 80 is this process's limit"),
              std::string::npos)
        << err;
    const std::size_t summary = out.rfind("{\"summary\"");
    ASSERT_NE(summary, std::string::npos) << out;
    // Searched from the summary onwards, so no entry's line can match. All 7 * 4 entries must be
    // OK: one that failed for want of a descriptor would count as NG.
    EXPECT_NE(out.find("\"ng\":0,\"ok\":28,", summary), std::string::npos) << out.substr(summary);
}

} // namespace
