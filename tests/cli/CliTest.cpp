/*
 * Runs the real quorvantelix-check program as a child process and judges it by its exit status,
 * its two output streams and the files it leaves behind. A test writes list files into its own
 * temporary directory, passes options to check() and then examines the returned RunResult, often
 * through the JSON helpers. Tests that probe proxies share a fixture with a running tinyproxy, a
 * dead port and the options for the checker's built-in server, while scripted servers play the
 * proxies and origins that misbehave. Files must be written before check() is called, and scripted
 * servers must live until it returns.
 */
#include "CheckerProgram.h"
#include "ForwardingProxy.h"
#include "OrdinaryUser.h"
#include "ScriptedServer.h"
#include "TempDir.h"
#include "Tinyproxy.h"
#include "proxylist/ProxyList.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <signal.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// What one finished run leaves for the tests. The two streams are kept apart because many tests
// require one of them to be empty while the other carries the report or the error.
struct RunResult
{
    // Stays -1 when the process did not exit by itself, for example when a signal killed it. No
    // test expects -1, so a crash cannot pass for exit status 1, 2 or 130.
    int rc = -1;
    std::string out;
    std::string err;
};

// Runs quorvantelix-check in `dir` with `input` on its standard input; with `interruptWhen`
// it gets SIGINT once that holds. `setUp` can change the process before it starts.
RunResult check(const std::string& dir, const QStringList& args, const std::string& input = {},
                const std::function<bool()>& interruptWhen = {},
                const std::function<void(QProcess&)>& setUp = {})
{
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(dir));
    // The program and its arguments are set before setUp runs, so a setUp may replace them.
    // shell() depends on this order to start sh in place of the checker.
    SetCheckerProgram(p, args);
    if (setUp)
        setUp(p);
    p.start();
    // EXPECT and not ASSERT, here and below: the fatal gtest macros return without a value, which
    // a function that returns a RunResult cannot do.
    EXPECT_TRUE(p.waitForStarted(10000));
    p.write(input.data(), static_cast<qint64>(input.size()));
    // Ends the child's standard input once the bytes above are delivered. A run that reads its
    // list from "-" would otherwise wait for more and never finish.
    p.closeWriteChannel();
    if (interruptWhen) {
        // Polls the condition between waits of at most 50 ms, up to 600 times, so about 30 s in
        // all. Using waitForFinished as the pause lets the loop notice at once that the process
        // has ended. When the rounds run out, the loop ends without the condition having held.
        for (int i = 0; i < 600 && !interruptWhen() && p.state() == QProcess::Running; ++i)
            p.waitForFinished(50);
        ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    }
    // A ceiling for a checker that hangs. It has to exceed the longest time-out a test passes,
    // which is 100 s, plus the time to start and stop.
    EXPECT_TRUE(p.waitForFinished(120000)) << "quorvantelix-check did not end";
    RunResult r;
    // QProcess gives a meaningful exit code for a normal exit only, so the exit status is asked
    // first.
    r.rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // Reading after the end loses nothing: QProcess collects both pipes while it waits, which also
    // keeps a child with much output from blocking on a full pipe.
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

// Runs the checker as an ordinary user (see OrdinaryUser.h).
void asOrdinaryUser(QProcess& p)
{
    // The modifier runs in the child just before the program is started, so the change of user
    // does not touch the test process. On failure the child leaves with _exit(126), which skips
    // the parent's exit handlers and buffers copied by the fork, and 126 matches no expected
    // status.
    p.setChildProcessModifier([] {
        if (!BecomeOrdinaryUser())
            ::_exit(126);
    });
}

// Runs a shell command line in `dir`, with the checker's path in $QV_CHECK: for arguments
// that are no valid UTF-8, which QProcess cannot pass.
RunResult shell(const std::string& dir, const std::string& commandLine)
{
    // Starts from the whole system environment because setProcessEnvironment replaces the child's
    // environment and does not add to it. With QV_CHECK alone, sh would have no PATH.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QV_CHECK", QV_CHECK_BINARY);
    // The lambda may capture locals by reference since check() calls it before returning. The exit
    // status of sh is that of its last command, so for a single checker call r.rc is the checker's
    // own status.
    return check(dir, {}, {}, {}, [&](QProcess& p) {
        p.setProcessEnvironment(env);
        p.setProgram("sh");
        p.setArguments({"-c", QString::fromStdString(commandLine)});
    });
}

// Takes the whole of standard output as one JSON document, so a stray line before or after it is
// reported as a parse error. After such an error the returned object is empty and later lookups
// yield default values; the failure printed here is the one to read first.
QJsonObject json(const RunResult& r)
{
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &e);
    EXPECT_EQ(e.error, QJsonParseError::NoError) << r.out;
    return doc.object();
}

// Each row is a command line that must be turned down with status 2, a message on standard error
// and nothing on standard output. The last point matters in a pipe, where the next command would
// take any output for results.
TEST(CheckCommand, BadUsageExitsWithTwo)
{
    TempDir dir;
    // The file exists so that rows naming list.txt fail for the reason they state and not for a
    // missing list.
    WriteFileBytes(dir.file("list.txt"), "proxyhost01:80\n");
    // A port of the test's own for the rows that name the built-in server.
    const QString port = QString::number(ScriptedServer::unusedPort());
    // Several rows sit just past a limit: 50001 for a highest value of 50000, 100.5 for 100, and a
    // URL of 981 bytes for 980. Options are tried in both spellings, "--repeat 0" and
    // "--repeat=0", since the value reaches the parser in different ways.
    const struct
    {
        QStringList args;
        // Only a part of the expected message: it is searched for in standard error, so notices
        // around it do not matter.
        const char* message;
    } rows[] = {
        {{"--repeat", "0"}, "--repeat: 0 is outside 1-10"},
        {{"--repeat=0"}, "--repeat: 0 is outside 1-10"},
        {{"--repeat", "three"}, "not a whole number"},
        {{"--timeout", "9.5"}, "--timeout: 9.5 is outside 10-100"},
        {{"--timeout", "1e999"}, "not a number"},
        {{"--threads", "50001"}, "outside 1-50000"},
        {{"--ng-percent", "-1"}, "outside 0-100"},
        {{"--slow-sec", "100.5"}, "outside 0-100"},
        {{"--port", "80"}, "outside 1024-65535"},
        {{"--format", "xml"}, "neither plain nor sleipnir"},
        {{"--format=xml"}, "neither plain nor sleipnir"},
        {{"--print", "good"}, "none of ok, ng, slow, all"},
        {{"--print", "ok", "--json"}, "--print and --json exclude each other"},
        {{"--print", "elite", "list.txt"}, "--print elite needs --anonymity"},
        {{"--anonymity", "--server-url", "x"}, "--anonymity needs the built-in server (--serve)"},
        {{"--anonymity", "list.txt"}, "--anonymity needs the built-in server (--serve)"},
        {{"--exit", "--server-url", "x"}, "--exit needs the built-in server (--serve)"},
        {{"--exit-tries", "3", "list.txt"}, "--exit needs the built-in server (--serve)"},
        {{"--exit-tries", "11"}, "--exit-tries: 11 is outside 1-10"},
        {{"--exit", "--serve", "--port", port, "--host-addr", "127.0.0.1", "--threads", "11",
          "list.txt"},
         "--exit is for runs within the window's limits"},
        {{"--geoip", "x.mmdb", "--country", "JP"}, "--country needs --print and --geoip"},
        {{"--print", "ok", "--country", "JP"}, "--country needs --print and --geoip"},
        {{"--print", "ok", "--geoip", "x.mmdb", "--country", "JP,J1"},
         "--country: 'J1' is not a two-letter country code"},
        // The databases are read before anything is probed, and named when they cannot be.
        {{"--serve", "--port", port, "--host-addr", "127.0.0.1", "--geoip", "absent.mmdb",
          "list.txt"},
         "cannot use the GeoIP database absent.mmdb: no such file"},
        {{"--serve", "--port", port, "--host-addr", "127.0.0.1", "--geoip", "list.txt", "list.txt"},
         "cannot use the GeoIP database list.txt: "},
        {{"--timeout"}, "Missing value after '--timeout'"},
        {{"--serve=yes"}, "Unexpected value after '--serve'"},
        {{"--frobnicate"}, "Unknown option 'frobnicate'"},
        {{"a", "b", "c", "d", "e"}, "at most 4 list files"},
        {{"-", "-"}, "standard input (-) can be only one of the lists"},
        {{"--save", "list.txt", "-"}, "--save cannot write back a list read from standard input"},
        {{"--serve", "--server-url", "x"}, "exclude each other"},
        // The preflight and every probe must ask for the same URL.
        {{"--server-url", "www.example.com/a b", "list.txt"},
         "--server-url cannot be part of a request line: it holds a space or a control byte, or "
         "more than 980 bytes"},
        {{"--serve", "--host-addr", "192.0.2.10\r", "list.txt"}, "--host-addr cannot be part"},
        {{"--server-url", QString(981, QLatin1Char('a')), "list.txt"},
         "--server-url cannot be part"},
        {{"--serve"}, "--host-addr"},
        {{}, "--server-url"},
        {{"--dir", "/nonexistent/dir"}, "no such directory"},
        // A typo in a list file's name is not taken for an empty list.
        {{"--no-check", "list.txt", "lsit.txt"}, "lsit.txt: no such file"},
        {{"--protocol", "socks4"},
         "--protocol: 'socks4' is none of http, connect, socks4a, socks5, auto"},
        {{"--protocol", "connect", "--server-url", "http://www.example.com"},
         "the test URL http://http://www.example.com/Quorvantelix.zip names no host and port"},
    };
    for (const auto& row : rows) {
        // Adds the row's arguments to each failure message, without which a failure in this long
        // table could not be traced to its row.
        SCOPED_TRACE(row.args.join(QLatin1Char(' ')).toStdString());
        const RunResult r = check(dir.path(), row.args);
        EXPECT_EQ(r.rc, 2);
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        // Checked for each row, including those refused late, such as an unreadable GeoIP
        // database: a refused run must not have begun its report.
        EXPECT_EQ(r.out, "");
    }
}

// Checks the help text for the options and explanations users rely on, and that the long and short
// spellings of both options give the same kind of answer. Only key phrases are compared, so the
// wording around them can change freely.
TEST(CheckCommand, HelpAndVersionAreGenerated)
{
    TempDir dir;
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const RunResult help = check(dir.path(), {option});
        EXPECT_EQ(help.rc, 0);
        EXPECT_TRUE(help.out.starts_with("Usage: ")) << help.out;
        // The descriptions wrap where the longest option name leaves room: searched with
        // each run of blanks and line ends as one space.
        std::string flat;
        // Appends a character unless it is a blank or line end that follows a blank already kept.
        // For "a\n   b" the line end becomes one space, the three blanks are skipped, and "a b"
        // remains. Without this a phrase broken across two lines would not be found.
        for (char c : help.out)
            if (!(c == ' ' || c == '\n') || flat.empty() || flat.back() != ' ')
                flat += c == '\n' ? ' ' : c;
        for (const char* mention :
             {"-V, --version", "--print <verdict>", "(ok, ng, slow, or all)",
              "also transparent, anonymous, elite", "--anonymity", "--no-preflight",
              "--timeout <seconds>", "--slow-sec <seconds>", "-q, --quiet", "--delete-ng",
              "LISTFILE", "Figures are in seconds", "wall_time", "Exit status: 0",
              "--protocol <http|connect|socks4a|socks5|auto>", "SCHEME://host:port"})
            EXPECT_NE(flat.find(mention), std::string::npos) << mention;
        // Said once: the shared code's messages are the program's own Japanese texts.
        EXPECT_NE(help.out.find("the program's own Japanese texts"), std::string::npos);
        // First and last position being equal means the word occurs once, given that the
        // expectation above has already found it.
        EXPECT_EQ(help.out.find("Japanese"), help.out.rfind("Japanese"));
    }
    for (const char* option : {"--version", "-V"}) {
        SCOPED_TRACE(option);
        const RunResult version = check(dir.path(), {option});
        EXPECT_EQ(version.rc, 0);
        // Compared in full, line end included. The macros are string literals that the compiler
        // joins with the text around them.
        EXPECT_EQ(version.out, "quorvantelix-check (" QV_PROJECT ") " QV_VERSION "\n");
    }
}

// Takes one list from plain to Sleipnir format and back, so each step works on the file that the
// previous one saved. The steps cannot be reordered or run alone.
TEST(CheckCommand, ConvertsAPlainListWithoutChecking)
{
    TempDir dir;
    // Four lines that hold two addresses: the junk line and the second proxyhost01:80 must both
    // disappear, which is why Count=2 is expected below.
    WriteFileBytes(dir.file("list.txt"), "junk\nproxyhost01:80\nproxyhost02:81\nproxyhost01:80\n");
    RunResult r = check(dir.path(), {"--no-check", "--format", "sleipnir", "--save", "list.txt"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(
        ReadFileBytes(dir.file("list.txt")),
        "[Proxy]\r\nCount=2\r\n"
        "Proxy0_Title=\"proxyhost01:80\"\r\nProxy0_HTTP=\"proxyhost01\"\r\nProxy0_HTTPPort=80\r\n"
        "Proxy1_Title=\"proxyhost02:81\"\r\nProxy1_HTTP=\"proxyhost02\"\r\nProxy1_HTTPPort=81\r\n");
    // Without a settings file the defaults are used, and no settings file is written.
    EXPECT_NE(r.err.find("no settings file"), std::string::npos) << r.err;
    // A plain run must leave the directory as it found it apart from the list it was told to save.
    // The settings file appears only in the last step, which asks for it.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.file("Quorvantelix.ini"))));

    // The Sleipnir file is recognised and written back in its own format by default...
    r = check(dir.path(), {"--no-check", "--save", "--json", "list.txt"});
    EXPECT_EQ(r.rc, 0);
    const QJsonArray lists = json(r)[QStringLiteral("lists")].toArray();
    // The report has four lists although one file was named, so unused places are reported too.
    // ASSERT guards the indexing that follows.
    ASSERT_EQ(lists.size(), 4);
    EXPECT_TRUE(lists[0].toObject()[QStringLiteral("sleipnir")].toBool());
    // No --format was given this time, so the format recognised on reading decides the one
    // written.
    EXPECT_TRUE(ReadFileBytes(dir.file("list.txt")).starts_with("[Proxy]\r\n"));
    // ...or converted back, with the settings written on request.
    r = check(dir.path(),
              {"--no-check", "--format", "plain", "--save", "--save-settings", "list.txt"});
    EXPECT_EQ(r.rc, 0);
    // The list began with LF line ends and is saved with CRLF, the line end a plain list is
    // written with.
    EXPECT_EQ(ReadFileBytes(dir.file("list.txt")), "proxyhost01:80\r\nproxyhost02:81\r\n");
    // The expected size is 68 bytes plus the length of the list's name: 68 + 8 = 76 for list.txt.
    // A change in what the settings file stores shows up here, so adjust the number only together
    // with a deliberate change of its layout.
    EXPECT_EQ(ReadFileBytes(dir.file("Quorvantelix.ini")).size(),
              68u + std::string("list.txt").size());
}

// Started with its standard descriptors closed, the checker writes its output nowhere
// rather than into the first file or socket that takes descriptor 1 or 2.
TEST(CheckCommand, ClosedStandardDescriptorsTakeNoFileOrSocket)
{
    TempDir dir;
    // Already in the form a save produces, with CRLF and without duplicates, so a correct save
    // leaves the bytes identical and any added report line would show.
    const std::string list = "10.1.0.1:1000\r\n10.1.0.2:1001\r\n";
    WriteFileBytes(dir.file("list.txt"), list);
    // Fetched before the fork so that the child only uses a string that is ready, and does as
    // little as possible before it starts the checker.
    const std::string where = dir.path();
    // Forks by hand because check() goes through QProcess, which gives its child pipes for the
    // standard descriptors, while this case needs them closed.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child leaves by _exit so that it never runs on into the rest of the test or gtest's
        // own shutdown. Status 98 tells a failed chdir from 99, a failed start of the program.
        if (::chdir(where.c_str()) != 0)
            ::_exit(98);
        ::close(0);
        ::close(1);
        ::close(2);
        ::execl(QV_CHECK_BINARY, QV_CHECK_BINARY, "--no-check", "--print", "all", "--save",
                "--save-settings", "list.txt", static_cast<char*>(nullptr));
        ::_exit(99);
    }
    int status = 0;
    // Waits for the child's end, after which the files below are final.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // WEXITSTATUS has a meaning only for a process that exited by itself, so this must hold before
    // the next line.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // "--print all" makes the checker write these very addresses to descriptor 1. Had the list or
    // the settings file been opened under that number, the lines would be found in it.
    EXPECT_EQ(ReadFileBytes(dir.file("list.txt")), list);
    // The settings file holds its own bytes only, no line of the report.
    EXPECT_EQ(ReadFileBytes(dir.file("Quorvantelix.ini")).find("10.1.0.1:1000"), std::string::npos);
}

// Three files differ only in their permission bits: two that cannot be read end the run with 2,
// and one that can be read but not written ends it with 1. In each case the old contents must
// survive.
TEST(CheckCommand, AListFileItMayNotReadOrWriteIsKept)
{
    std::string why;
    // Permission bits do not hold back root, so without an ordinary user to switch to the test
    // would prove nothing and is skipped with the reason.
    if (!OrdinaryUserAvailable(why))
        GTEST_SKIP() << why;
    TempDir dir;
    const std::string old = "proxyhost01:80\r\nproxyhost02:81\r\n";
    // A file named here that cannot be read ends the run before anything else happens.
    const struct
    {
        const char* file;
        mode_t mode;
        int rc;
        // nullptr stands for a row in which no "list 0:" line may appear, because the file was
        // read whole.
        const char* report;
    } rows[] = {
        {"locked.txt", 0000, 2,
         "quorvantelix-check: locked.txt: cannot be read: permission denied\n"},
        {"write-only.txt", 0200, 2, "write-only.txt: cannot be read: permission denied\n"},
        {"mine.txt", 0444, 1, nullptr}, // read whole: nothing to tell
    };
    // All files are written and given their modes first, since the directory is handed over once
    // for all of them and the runs come after that.
    for (const auto& row : rows) {
        WriteFileBytes(dir.file(row.file), old);
        ::chmod(dir.file(row.file).c_str(), row.mode);
    }
    HandToOrdinaryUser(dir.path());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const RunResult r =
            check(dir.path(), {"--no-check", "--save", "--format", "sleipnir", row.file}, {}, {},
                  asOrdinaryUser);
        EXPECT_EQ(r.rc, row.rc) << r.err;
        if (row.report)
            EXPECT_NE(r.err.find(row.report), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err.find("list 0:"), std::string::npos) << r.err;
        // Compares two truths: the message about a failed write must be there when status 1 is
        // expected and must be missing when it is 2. A file that could not be read must therefore
        // never lead to an attempt to write it.
        EXPECT_EQ(r.err.find(std::string(row.file) + "の書きこみに失敗しました。") !=
                      std::string::npos,
                  row.rc == 1)
            << r.err;
        ::chmod(dir.file(row.file).c_str(), 0600);
        // The mode was just opened up so that the test can read the file itself. Had any save gone
        // through, "--format sleipnir" would have changed the bytes.
        EXPECT_EQ(ReadFileBytes(dir.file(row.file)), old);
    }
}

TEST(CheckCommand, AListPastTheCapacityIsHeldWholeUnlessCutIsAllowed)
{
    TempDir dir;
    std::string text = "not an address\r\n";
    // Makes host1000 to host1149, all of four digits, so each line has the same length: 8 for the
    // name, 5 for ":8080" and 2 for the line end, 15 bytes. The cut checked at the end of the test
    // is computed from that.
    for (int i = 0; i < 150; ++i)
        text += "host" + std::to_string(1000 + i) + ":8080\r\n";
    WriteFileBytes(dir.file("many.txt"), text);
    WriteFileBytes(dir.file("few.txt"), "proxyhost01:80\r\n");

    // Without --allow-truncate the list is held whole, and saved whole.
    RunResult r = check(dir.path(), {"--no-check", "--save", "many.txt", "few.txt"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("list 0: many.txt: 150 addresses, 1 line without an address\n"),
              std::string::npos)
        << r.err;
    // A list taken whole gets no line.
    EXPECT_EQ(r.err.find("list 1:"), std::string::npos) << r.err;
    // The line without an address is not written back: the file was copied first.
    EXPECT_EQ(ReadFileBytes(dir.file("many.txt") + ".QuorvantelixBak"), text);
    // The expected file is the text from host1000 on, that is, without its first line and with all
    // 150 addresses.
    EXPECT_EQ(ReadFileBytes(dir.file("many.txt")), text.substr(text.find("host1000")));
    EXPECT_EQ(ReadFileBytes(dir.file("few.txt")), "proxyhost01:80\r\n");

    // With it the window's capacity holds: the first 100 are the list.
    WriteFileBytes(dir.file("many.txt"), text);
    // The file was restored above because the first run had already dropped the line without an
    // address, and the message expected here counts it again.
    r = check(dir.path(), {"--no-check", "--save", "--allow-truncate", "many.txt"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("list 0: many.txt: 100 addresses, 50 left out past the capacity of "
                         "100, 1 line without an address\n"),
              std::string::npos)
        << r.err;
    // 100 lines of 15 bytes are 1500 bytes, host1000 to host1099. The fifty behind them are really
    // gone from the file, which is why this needs an option of its own.
    EXPECT_EQ(ReadFileBytes(dir.file("many.txt")), text.substr(text.find("host1000"), 100 * 15));
}

TEST(CheckCommand, ListFileNamesAreTheirBytes)
{
    TempDir dir;
    // "café.txt" spelt in Latin-1: no valid UTF-8.
    WriteFileBytes(dir.file("caf\xe9.txt"), "proxyhost01:80\n");
    // printf in the shell turns the octal escape 351 into the single byte 0xE9 (3*64 + 5*8 + 1 =
    // 233), the same byte that the file was created with. The quotes around the substitution keep
    // the name one argument.
    RunResult r =
        shell(dir.path(), "\"$QV_CHECK\" --no-check --print all \"$(printf 'caf\\351.txt')\"");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "proxyhost01:80\n");
    r = shell(dir.path(),
              "\"$QV_CHECK\" --no-check --format=sleipnir --save \"$(printf 'caf\\351.txt')\"");
    EXPECT_EQ(r.rc, 0) << r.err;
    // The save must land in the file of that exact name. A name passed through a Unicode string on
    // the way would lose the byte and create a second file.
    EXPECT_TRUE(ReadFileBytes(dir.file("caf\xe9.txt")).starts_with("[Proxy]\r\n"));
    r = shell(dir.path(), "\"$QV_CHECK\" --no-check \"$(printf 'caf\\351.text')\"");
    EXPECT_EQ(r.rc, 2);
    // The name ends in .text here, so no such file exists, and the message must still give the
    // name back with its raw byte.
    EXPECT_NE(r.err.find("caf\xe9.text: no such file"), std::string::npos) << r.err;
}

// Lets the checker write files of at most `bytes` bytes, as on a full disk.
void limitFileSize(QProcess& p, rlim_t bytes)
{
    // The kernel sends SIGXFSZ to a process that writes past the limit, and by default that kills
    // it. Ignored, which also holds after the program is started, the write fails with an error
    // instead, and that is the case the callers want. Pipes are not subject to the limit, so both
    // output streams still work.
    p.setChildProcessModifier([bytes] {
        ::signal(SIGXFSZ, SIG_IGN);
        // The current limits are read first so that only the soft limit changes and the hard one
        // is passed back as it was.
        rlimit lim;
        ::getrlimit(RLIMIT_FSIZE, &lim);
        lim.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    });
}

// Quiet silences notices but neither the results on standard output nor real errors. The first run
// covers the notice about missing settings, the second a failed save.
TEST(CheckCommand, QuietLeavesOnlyErrors)
{
    TempDir dir;
    WriteFileBytes(dir.file("list.txt"), "proxyhost01:80\n");
    // No settings file: its notice is silenced.
    RunResult r = check(dir.path(), {"-q", "--no-check", "list.txt"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with("LIST POS  PROXY")) << r.out;
    // A list that cannot be written is an error all the same.
    r = check(dir.path(), {"--quiet", "--no-check", "--save", "list.txt"}, {}, {},
              [](QProcess& p) { limitFileSize(p, 8); });
    // The list needs 16 bytes once saved with CRLF, and the limit is 8, so the write cannot be
    // completed.
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "Quorvantelix: list.txtの書きこみに失敗しました。\n");
    // Still with its LF line end: the failed save left the old file whole and not cut at 8 bytes.
    EXPECT_EQ(ReadFileBytes(dir.file("list.txt")), "proxyhost01:80\n");
}

// Output that does not arrive must not end with status 0, or a script would take a partial list
// for a complete one. /dev/full refuses each write as a full disk does; the pipe without a reader
// covers a next command that has already gone.
TEST(CheckCommand, AFailedWriteToStandardOutputIsAnError)
{
    TempDir dir;
    WriteFileBytes(dir.file("list.txt"), "proxyhost01:80\n");
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]); // nobody will read
    // Copied into a plain constant so that the lambda below can capture it by value. The test
    // keeps the descriptor open until all rows have run.
    const int writeEnd = pipeEnds[1];
    const struct
    {
        const char* name;
        QStringList args;
        std::function<void(QProcess&)> setUp;
    } rows[] = {
        {"full disk",
         {"--no-check", "--print", "all", "list.txt"},
         [](QProcess& p) { p.setStandardOutputFile("/dev/full"); }},
        {"full disk, help", {"--help"}, [](QProcess& p) { p.setStandardOutputFile("/dev/full"); }},
        {"closed pipe",
         {"--no-check", "--json", "list.txt"},
         [writeEnd](QProcess& p) {
             // QProcess sets up the child's standard descriptors before the modifier runs, so dup2
             // here replaces its pipe with the one that has no reader.
             p.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const RunResult r = check(dir.path(), row.args, {}, {}, row.setUp);
        // Status 1 also shows that the checker was not killed by SIGPIPE, the default fate of a
        // writer whose reader is gone; check() would report that as -1.
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.err.find("quorvantelix-check: standard output could not be written"),
                  std::string::npos)
            << r.err;
    }
    ::close(writeEnd);
}

TEST(CheckCommand, AnInterruptWhileStandardInputIsReadIsAnInterrupt)
{
    TempDir dir;
    // A standard input that brings one line and then nothing, as a slow command before the
    // checker in a pipe.
    int pipeEnds[2];
    // Close-on-exec keeps the original two descriptors out of the checker. The copy that dup2
    // makes for descriptor 0 does not inherit that flag and so stays open in it.
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    const int readEnd = pipeEnds[0];
    // The line is exactly 15 bytes with its line end and fits easily into the pipe's buffer, so
    // the write does not wait for a reader. The write end then stays open until the checker has
    // ended: closing it earlier would give an end of input and no wait to interrupt.
    ASSERT_EQ(::write(pipeEnds[1], "proxyhost01:80\n", 15), 15);
    // Filled in by the setUp lambda, which check() calls before the start and so before it first
    // asks waitsOnThePipe. It points to a local of check() and must not be used after that
    // returns.
    QProcess* checker = nullptr;
    // Interrupted once it waits for more of the pipe (where the system tells).
    const auto waitsOnThePipe = [&] {
        // On Linux this file names the kernel function in which the process sleeps. If the name
        // never appears, check() stops polling after about 30 s and interrupts all the same, so
        // the test gets slower but not wrong.
        const std::string wchan =
            ReadFileBytes("/proc/" + std::to_string(checker->processId()) + "/wchan");
        return wchan.find("pipe_read") != std::string::npos;
    };
    const RunResult r = check(
        dir.path(), {"--no-check", "--print", "all", "-"}, {}, waitsOnThePipe, [&](QProcess& p) {
            checker = &p;
            p.setChildProcessModifier([readEnd] { ::dup2(readEnd, STDIN_FILENO); });
        });
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    // 130 is 128 + 2, the shell's convention for SIGINT. It is an exit status the checker chose
    // itself, as a death by the signal would be -1 here.
    EXPECT_EQ(r.rc, 130) << r.err;
    EXPECT_NE(r.err.find("quorvantelix-check: interrupted; nothing was saved"), std::string::npos)
        << r.err;
    // The signal breaks off the read call, and that must not be taken for a broken standard input.
    EXPECT_EQ(r.err.find("standard input cannot be read"), std::string::npos) << r.err;
    // What came before the interrupt is the list.
    EXPECT_EQ(r.out, "proxyhost01:80\n");
}

// Gives each test of real probes a fresh directory, a tinyproxy that works and a port that does
// not answer. gtest builds a new object per test, so nothing carries over from one to the next.
class CheckRunCommand : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so a machine on which tinyproxy
    // cannot start gives this one clear message.
    void SetUp() override { ASSERT_TRUE(proxy.ok()) << proxy.error(); }

    // Returns the options for a run against the checker's own server. Tests append further
    // options, and where one is repeated the later value counts: adding "--repeat 3" gives three
    // tries and not two. Each call picks a new port, so a second run does not depend on the first
    // one's port being free again.
    QStringList serve()
    {
        return {"--serve",     "--port",    QString::number(ScriptedServer::unusedPort()),
                "--host-addr", "127.0.0.1", "--repeat",
                "2",           "--timeout", "10",
                "--threads",   "4"};
    }

    TempDir dir;
    Tinyproxy proxy;
    // Chosen once per test so that the address written to a list and the address expected in a
    // result are the same.
    int dead = ScriptedServer::unusedPort();
};

// Follows one pair of lists through two runs. The first only reports, and the second deletes,
// sorts and saves, so the files must still be complete in between.
TEST_F(CheckRunCommand, RunThroughTinyproxyThenPruneSortAndSave)
{
    // A slow but working proxy, a dead one, and tinyproxy itself.
    ScriptedServer slow([](int, const std::string& request) {
        if (request.empty())
            return Exchange{};
        // The answer arrives, but its body is not the test file. The proxy is therefore counted as
        // NG despite a proper HTTP answer, which shows that the content decides.
        return Exchange{.delayMs = 400, .answer = HttpAnswer("never the payload")};
    });
    const std::string tp = "127.0.0.1:" + std::to_string(proxy.port());
    WriteFileBytes(dir.file("a.txt"), "127.0.0.1:" + std::to_string(dead) + "\r\n" + "127.0.0.1:" +
                                          std::to_string(slow.port()) + "\r\n" + tp + "\r\n");
    // The same address as in a.txt on purpose: duplicates are dropped within a list, not between
    // lists, so the two lists make 3 + 1 = 4 entries.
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
    // No success means no average, and the report says null so that nobody reads 0 seconds as a
    // very fast proxy.
    EXPECT_TRUE(a[1].toObject()[QStringLiteral("average")].isNull());
    EXPECT_TRUE(good[QStringLiteral("log")].toString().contains(QStringLiteral("OK! ( time: [")));
    EXPECT_TRUE(good[QStringLiteral("complete")].toBool());
    const QJsonObject summary = json(r)[QStringLiteral("summary")].toObject();
    // The two OK entries are tinyproxy in each list; the two NG ones are the dead port and the
    // proxy with the wrong body.
    EXPECT_EQ(summary[QStringLiteral("ok")].toInt(), 2);
    EXPECT_EQ(summary[QStringLiteral("ng")].toInt(), 2);
    EXPECT_EQ(summary[QStringLiteral("slow")].toInt(), 0);
    EXPECT_EQ(summary[QStringLiteral("unchecked")].toInt(), 0);
    EXPECT_EQ(summary[QStringLiteral("incomplete")].toInt(), 0);
    // In seconds: the slow proxy alone kept one worker busy for two answers of 0.4 s.
    EXPECT_GE(summary[QStringLiteral("wall_time")].toDouble(), 0.8);
    EXPECT_LT(summary[QStringLiteral("wall_time")].toDouble(), 60.0);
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
    // Both failed entries of a.txt are gone, and the one that is left is written in the same form
    // as before.
    EXPECT_EQ(ReadFileBytes(dir.file("a.txt")), tp + "\r\n");
    EXPECT_EQ(ReadFileBytes(dir.file("b.txt")), tp + "\r\n");
    // The table: a header, then one row per entry left, with its log below it.
    EXPECT_TRUE(r.out.starts_with("LIST POS  PROXY")) << r.out;
    // The number after the list's own is the position. Tinyproxy stood at 2 in a.txt and has moved
    // up to 0 now that the two in front of it are deleted.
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
    // The options are joined without quoting, which works because none of those from serve() holds
    // a blank or another character special to the shell.
    for (const QString& a : args)
        command += " " + a;
    // The order of the redirections matters: standard error is first pointed at the terminal, then
    // standard output alone is thrown away. The other way round both would go to /dev/null and
    // nothing would be shown.
    command += " a.txt 2>&1 >/dev/null";
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(dir.path()));
    // With -e script passes on the exit status of the command, which is what the check of exitCode
    // below relies on. The last argument discards the transcript it would otherwise leave in a
    // file.
    p.start("script", {"-qec", command, "/dev/null"});
    ASSERT_TRUE(p.waitForFinished(120000));
    const std::string shown = p.readAllStandardOutput().toStdString();
    EXPECT_EQ(p.exitCode(), 0) << shown;
    // The carriage return at the start is what makes it a live line: each update goes back to the
    // first column and overwrites the one before.
    EXPECT_NE(shown.find("\r2/2 done   OK 2   NG 0   SLOW 0"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("[1/2]"), std::string::npos) << shown; // no line per entry
}

TEST_F(CheckRunCommand, FailuresExitWithOne)
{
    WriteFileBytes(dir.file("a.txt"), "127.0.0.1:" + std::to_string(proxy.port()) + "\r\n");
    // The server's port is taken.
    ScriptedServer other([](int, const std::string&) { return Exchange{}; });
    // The ScriptedServer above holds the port for as long as it lives, so the checker's own server
    // cannot open it. Such a failure at run time ends with 1, while mistakes in the options end
    // with 2.
    RunResult r = check(dir.path(), {"--serve", "--port", QString::number(other.port()),
                                     "--host-addr", "127.0.0.1", "a.txt"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("ソケットがまだ閉じられてません"), std::string::npos) << r.err;
}

// Picks the entries of one list, counted from 0 in the order of the command line. A list that is
// not there gives an empty array, so callers that index into the result check its size first or
// would see empty values.
QJsonArray entries(const RunResult& r, int list)
{
    return json(r)[QStringLiteral("lists")]
        .toArray()[list]
        .toObject()[QStringLiteral("entries")]
        .toArray();
}

TEST_F(CheckRunCommand, EachProtocolThroughItsServer)
{
    Microsocks socks5;
    ASSERT_TRUE(socks5.ok()) << socks5.error();
    // Settled before any server is built because the SOCKS 4a request contains it in two bytes,
    // the high one first: port 40000 would be sent as 0x9C 0x40.
    const int serverPort = ScriptedServer::unusedPort();
    // No SOCKS 4a server comes with the system: a fake one that, once granted, carries the
    // bytes to the built-in server.
    const std::string socks4Request =
        std::string("\x04\x01", 2) + static_cast<char>(serverPort >> 8) +
        static_cast<char>(serverPort & 0xFF) + std::string("\0\0\0\x01\0", 5) + "127.0.0.1" + '\0';
    ScriptedServer socks4([&](int, const std::string&) {
        return Exchange{.answer = "",
                        .dialogue = {{socks4Request.size(), std::string("\0\x5a\0\0\0\0\0\0", 8)}},
                        .relayPort = serverPort};
    });
    const struct
    {
        const char* protocol;
        int port;
        const char* answer;
    } rows[] = {
        {"connect", proxy.port(), "Tunnel answer [HTTP/1.0 200 Connection established]\r\n"},
        {"socks5", socks5.port(), "SOCKS5 answer [succeeded (0)]\r\n"},
        {"socks4a", socks4.port(), "SOCKS4a answer [request granted (90)]\r\n"},
    };
    // The rows run one after another on the same server port, since the fake SOCKS 4a server was
    // given that port as its relay target.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.protocol);
        WriteFileBytes(dir.file("a.txt"), "127.0.0.1:" + std::to_string(row.port) + "\r\n");
        const RunResult r =
            check(dir.path(),
                  {"--serve", "--port", QString::number(serverPort), "--host-addr", "127.0.0.1",
                   "--repeat", "2", "--protocol", row.protocol, "--json", "--quiet", "a.txt"});
        ASSERT_EQ(r.rc, 0) << r.err;
        const QJsonObject e = entries(r, 0)[0].toObject();
        const std::string log = e[QStringLiteral("log")].toString().toStdString();
        EXPECT_EQ(e[QStringLiteral("status")].toString(), QStringLiteral("OK")) << log;
        EXPECT_EQ(e[QStringLiteral("successes")].toInt(), 2) << log;
        // The proxy's answer and the report of the tunnel must stand directly next to each other,
        // so nothing else was logged between the two steps.
        EXPECT_NE(log.find(std::string(row.answer) + "Tunnel established. ( time: ["),
                  std::string::npos)
            << log;
        // Inside a tunnel the request names only the path, as for a direct connection to the
        // server, without the scheme and host that an HTTP proxy would need.
        EXPECT_NE(log.find("Sending request [GET /Quorvantelix.zip HTTP/1.0]"), std::string::npos)
            << log;
    }
    // One request per probe, and --repeat is 2. The comparison that follows is byte for byte, as a
    // length or order mistake would not always be refused by a real server.
    ASSERT_EQ(socks4.requests().size(), 2u);
    EXPECT_EQ(socks4.requests()[0], socks4Request);
}

// A scheme in front of an address decides the protocol for that entry alone. The test covers
// reading, probing, reporting and saving such lists, then the default given by --protocol, and
// last a list that is longer than the window can hold.
TEST_F(CheckRunCommand, EachEntryIsProbedByItsOwnScheme)
{
    Microsocks socks5;
    ASSERT_TRUE(socks5.ok()) << socks5.error();
    const std::string socks = "127.0.0.1:" + std::to_string(socks5.port());
    const std::string http = "127.0.0.1:" + std::to_string(proxy.port());
    // SOCKS 5 and HTTP proxies in one list, beside a comment; a scheme in any case.
    const std::string mixed =
        "socks5://" + socks + "\r\n# a comment\r\n" + http + "\r\n" + "http://" + http + "\r\n";
    WriteFileBytes(dir.file("a.txt"), mixed);
    WriteFileBytes(dir.file("b.txt"),
                   "  SOCKS5://localhost:" + std::to_string(socks5.port()) +
                       "\r\nsocks5h://localhost:" + std::to_string(socks5.port()) + "/\r\n");
    QStringList args = serve();
    args << "--json"
         << "--save"
         << "a.txt"
         << "b.txt";
    RunResult r = check(dir.path(), args);
    ASSERT_EQ(r.rc, 0) << r.err;
    const QJsonArray a = entries(r, 0);
    ASSERT_EQ(a.size(), 3);
    for (const auto& e : a)
        EXPECT_EQ(e.toObject()[QStringLiteral("status")].toString(), QStringLiteral("OK"))
            << e.toObject()[QStringLiteral("log")].toString().toStdString();
    EXPECT_EQ(a[0].toObject()[QStringLiteral("proxy")].toString().toStdString(),
              "socks5://" + socks);
    EXPECT_NE(a[0].toObject()[QStringLiteral("log")].toString().toStdString().find(
                  "SOCKS5 answer [succeeded (0)]"),
              std::string::npos);
    // The line with blanks in front is read as before: no address. The save writes every
    // entry back as it was read; the comment it drops is kept in the backup.
    const QJsonArray b = entries(r, 1);
    ASSERT_EQ(b.size(), 1);
    // The slash at the end of the line is dropped on reading, while the scheme socks5h is kept as
    // written.
    EXPECT_EQ(b[0].toObject()[QStringLiteral("proxy")].toString().toStdString(),
              "socks5h://localhost:" + std::to_string(socks5.port()));
    // Mixed entries come back each with its own spelling, so a save does not add a scheme to a
    // plain address or remove one.
    EXPECT_EQ(ReadFileBytes(dir.file("a.txt")),
              "socks5://" + socks + "\r\n" + http + "\r\nhttp://" + http + "\r\n");
    EXPECT_TRUE(std::filesystem::exists(dir.file("a.txt") + ".QuorvantelixBak"));
    WriteFileBytes(dir.file("a.txt"), "socks5://" + socks + "\r\n" + http + "\r\n");
    r = check(dir.path(), {"--no-check", "--save", "a.txt"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(dir.file("a.txt")), "socks5://" + socks + "\r\n" + http + "\r\n");

    // --protocol is the default of the entries without a scheme only; standard input is
    // read by the same rule.
    args = serve();
    args << "--protocol"
         << "socks5"
         << "--json"
         << "-";
    r = check(dir.path(), args, "http://" + http + "\r\n" + socks + "\r\n");
    ASSERT_EQ(r.rc, 0) << r.err;
    for (const auto& e : entries(r, 0))
        EXPECT_EQ(e.toObject()[QStringLiteral("status")].toString(), QStringLiteral("OK"))
            << e.toObject()[QStringLiteral("log")].toString().toStdString();

    // Past the capacity such a list is held whole, and saved as it was read.
    std::string many;
    // Goes to MAX_PROXY + 1, one more than fits, which is the smallest list for which the capacity
    // matters.
    for (int i = 1; i <= MAX_PROXY + 1; ++i)
        many += "socks5://proxy" + std::to_string(i) + ".example:1080\r\n";
    WriteFileBytes(dir.file("c.txt"), many);
    r = check(dir.path(), {"--no-check", "--save", "c.txt"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("list 0 holds more than the window's 100 addresses"), std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFileBytes(dir.file("c.txt")), many);
    // A backup is for lines that a save loses. Here nothing is lost, so none may be left lying
    // around.
    EXPECT_FALSE(std::filesystem::exists(dir.file("c.txt") + ".QuorvantelixBak"));
}

// The account must reach the proxy in full and yet be hidden in reports meant for people. Two
// proxies that demand a login show the first, and searches of both streams show the second.
TEST_F(CheckRunCommand, AccountsReachTheProxiesAndNoReportShowsAPassword)
{
    const ProxyUser account{"alice", "s3cret"};
    Microsocks socks5(account);
    ASSERT_TRUE(socks5.ok()) << socks5.error();
    // tinyproxy with a login and without its Via header, used next to the fixture's proxy, which
    // asks for no account.
    Tinyproxy asking(false, account);
    ASSERT_TRUE(asking.ok()) << asking.error();
    const std::string s = "127.0.0.1:" + std::to_string(socks5.port());
    const std::string t = "127.0.0.1:" + std::to_string(asking.port());
    // Four cases in a fixed order that the table of expectations below follows by index: SOCKS 5
    // with the right account, HTTP with the right one, HTTP with a wrong password, and HTTP with
    // none.
    const std::vector<std::string> lines = {"socks5://alice:s3cret@" + s, "alice:s3cret@" + t,
                                            "https://alice:badpass@" + t, t};
    std::string list;
    for (const std::string& line : lines)
        list += line + "\r\n";
    WriteFileBytes(dir.file("a.txt"), list);
    // Applies to reports, not to outputs that are lists again. The third search covers the encoded
    // form used in a Basic header: its beginning does not depend on the password, so it finds the
    // right and the wrong one alike.
    const auto noPassword = [](const RunResult& r) {
        for (const std::string* text : {&r.out, &r.err}) {
            EXPECT_EQ(text->find("s3cret"), std::string::npos) << *text;
            EXPECT_EQ(text->find("badpass"), std::string::npos) << *text;
            EXPECT_EQ(text->find("YWxpY2U6"), std::string::npos) << *text; // Basic alice:...
        }
    };

    // The window's run and the checker's own (more than 10 at once) alike.
    for (const char* threads : {"4", "20"}) {
        SCOPED_TRACE(std::string("--threads ") + threads);
        QStringList args = serve();
        args << "--threads" << threads << "--json"
             << "a.txt";
        RunResult r = check(dir.path(), args);
        ASSERT_EQ(r.rc, 0) << r.err;
        noPassword(r);
        const QJsonArray a = entries(r, 0);
        ASSERT_EQ(a.size(), 4);
        // shown is the start of the masked address, to which the host and port are added when
        // compared. An empty string stands for an entry without a "proxy" value.
        const struct
        {
            const char* status;
            const char* shown;
            const char* logEnd;
        } want[] = {{"OK", "socks5://alice:***@", "sec )\r\n\r\n"},
                    {"OK", "alice:***@", "sec )\r\n\r\n"},
                    {"NG", "https://alice:***@", "Proxy authentication failed.\r\n\r\n"},
                    {"NG", "", "Proxy authentication required.\r\n\r\n"}};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(lines[i]);
            const QJsonObject e = a[i].toObject();
            const std::string log = e[QStringLiteral("log")].toString().toStdString();
            EXPECT_EQ(e[QStringLiteral("status")].toString().toStdString(), want[i].status) << log;
            // Looks at the end of the log, where the final outcome stands. A refused login must
            // say whether an account was missing or wrong.
            EXPECT_TRUE(log.ends_with(want[i].logEnd)) << log;
            // A plain entry has no "proxy": host and port say it all.
            EXPECT_EQ(e[QStringLiteral("proxy")].toString().toStdString(),
                      *want[i].shown ? want[i].shown + (i == 0 ? s : t) : std::string());
            // Tests that the key is absent and not just empty, as the lookup above gives an empty
            // string in both cases.
            EXPECT_EQ(e.contains(QStringLiteral("proxy")), *want[i].shown != 0);
        }

        args = serve();
        args << "--threads" << threads << "--log"
             << "a.txt";
        r = check(dir.path(), args);
        ASSERT_EQ(r.rc, 0) << r.err;
        noPassword(r);
        EXPECT_NE(r.out.find("socks5://alice:***@" + s), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("SOCKS5 authentication [user alice]"), std::string::npos) << r.out;

        // Outputs that are a list again hold the whole line; standard error does not.
        args = serve();
        args << "--threads" << threads << "--print"
             << "all"
             << "a.txt";
        r = check(dir.path(), args);
        ASSERT_EQ(r.rc, 0) << r.err;
        // The lines come out in the order of the list and with their passwords, even the wrong
        // one, so that the output can be fed to the checker again.
        EXPECT_EQ(r.out, lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n");
        EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
    }
    QStringList args = serve();
    args << "--jsonl"
         << "a.txt";
    RunResult r = check(dir.path(), args);
    ASSERT_EQ(r.rc, 0) << r.err;
    // --jsonl belongs to the outputs that keep the password, unlike --json, which masks it.
    EXPECT_NE(r.out.find("\"proxy\":\"socks5://alice:s3cret@" + s + "\""), std::string::npos)
        << r.out;
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;

    // --proxy-auth for the lines without an account, its password also from the environment.
    WriteFileBytes(dir.file("b.txt"), t + "\r\nsocks5://" + s + "\r\nbob:x@" + t + "\r\n");
    // Folds the statuses of the first list into one string such as "OK OK NG ", so that a single
    // comparison covers number, order and values and a failure shows them all.
    const auto statuses = [&](const RunResult& run) {
        std::string out;
        for (const auto& e : entries(run, 0))
            out += e.toObject()[QStringLiteral("status")].toString().toStdString() + " ";
        return out;
    };
    args = serve();
    args << "--proxy-auth"
         << "alice:s3cret"
         << "--json"
         << "b.txt";
    r = check(dir.path(), args);
    ASSERT_EQ(r.rc, 0) << r.err;
    noPassword(r);
    // The first two lines have no account and get alice's. The third brings its own, bob:x, which
    // --proxy-auth must not replace, and so is refused.
    EXPECT_EQ(statuses(r), "OK OK NG ");
    args = serve();
    args << "--proxy-auth"
         << "alice"
         << "--json"
         << "b.txt";
    // Only the user name is on the command line here, and the variable supplies the password.
    // Other users of the machine can read command lines, so this way has to work as well as the
    // long one.
    r = check(dir.path(), args, {}, {}, [](QProcess& p) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVANTELIX_PROXY_PASSWORD"), QStringLiteral("s3cret"));
        p.setProcessEnvironment(env);
    });
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(statuses(r), "OK OK NG ");
    // A colon with nothing in front is a password without a user. It is refused as wrong usage
    // before any proxy is contacted.
    r = check(dir.path(), {"--proxy-auth", ":pw", "b.txt"});
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("--proxy-auth: no user name"), std::string::npos) << r.err;
}

// With one thread and five entries, an interrupt during the first probe leaves four that were
// never begun. The server's count of connections shows whether one of them was started after the
// signal.
TEST_F(CheckRunCommand, InterruptStartsNoFurtherProbeAndSavesNothing)
{
    ScriptedServer slow([](int, const std::string& request) {
        if (request.empty())
            return Exchange{};
        // The delay of 1.5 s leaves time for check(), which looks about every 50 ms, to see the
        // connection and send the signal before the answer comes.
        return Exchange{.delayMs = 1500, .answer = HttpAnswer("x")};
    });
    std::string list = "127.0.0.1:" + std::to_string(slow.port()) + "\r\n";
    // Other spellings of the same loopback address: 2130706433 is 127 * 16777216 + 1. As texts
    // they differ, so they are not dropped as duplicates, and all of them lead to the one scripted
    // server.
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
    const RunResult r = check(dir.path(), args, {}, [&] { return slow.connections() >= 1; });
    EXPECT_EQ(r.rc, 130) << r.err;
    EXPECT_NE(r.err.find("interrupted"), std::string::npos);
    // --delete-ng and --save were both given, but an unfinished run knows too little to remove
    // anything.
    EXPECT_EQ(ReadFileBytes(dir.file("a.txt")), list);
    // No other entry was started.
    EXPECT_EQ(slow.connections(), 1);
}

// The bytes that a proxy has to deliver for a probe to succeed. Scripted servers answer with them
// to play a working proxy or origin, or with an altered copy to play a bad one.
std::string payload() { return ReadFileBytes(QV_PAYLOAD_FILE); }

// An exchange in which the connection is closed without any answer, as the checker's own message
// for it says in the preflight test.
Exchange refusing()
{
    Exchange e;
    e.refuse = true;
    return e;
}

// A shortcut for tests with a single proxy. If the list is empty, the result is an empty object
// and the status compared by the caller fails as an empty string.
QJsonObject firstEntry(const RunResult& r)
{
    return json(r)[QStringLiteral("lists")]
        .toArray()[0]
        .toObject()[QStringLiteral("entries")]
        .toArray()[0]
        .toObject();
}

TEST_F(CheckRunCommand, ListFromAPipeAndProxiesToAPipe)
{
    const std::string tp = "127.0.0.1:" + std::to_string(proxy.port());
    const std::string down = "127.0.0.1:" + std::to_string(dead);
    const std::string input = "# proxies\n" + tp + "\n" + down + "\n";
    // The expected output for each verdict, from one working and one dead proxy. "slow" matches
    // neither and must print nothing at all, not even an empty line, while "all" keeps the order
    // of the input.
    const struct
    {
        const char* which;
        std::string out;
    } rows[] = {
        {"ok", tp + "\n"}, {"ng", down + "\n"}, {"slow", ""}, {"all", tp + "\n" + down + "\n"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.which);
        QStringList args = serve();
        args << "-q"
             << "--repeat=1"
             << "--print" << row.which << "-";
        const RunResult r = check(dir.path(), args, input);
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(r.out, row.out);
        // Empty standard error together with bare addresses on standard output is what lets the
        // command stand in the middle of a pipe.
        EXPECT_EQ(r.err, "");
    }
    // The JSON and the load report say where the list came from.
    QStringList args = serve();
    args << "--no-check"
         << "--json"
         << "-";
    const RunResult r = check(dir.path(), args, input);
    EXPECT_EQ(r.rc, 0) << r.err;
    const QJsonObject list = json(r)[QStringLiteral("lists")].toArray()[0].toObject();
    EXPECT_EQ(list[QStringLiteral("file")].toString(), QStringLiteral("-"));
    EXPECT_EQ(list[QStringLiteral("entries")].toArray().size(), 2);
    // The input has three lines, and the one beginning with # is the "1 line without an address".
    // Nothing was cut, as two addresses are far below 100.
    EXPECT_NE(r.err.find("quorvantelix-check: list 0: standard input: 2 addresses, 0 left out past "
                         "the capacity of 100, 1 line without an address\n"),
              std::string::npos)
        << r.err;
}

// If the test file itself is wrong or out of reach, every proxy would look bad. The checker
// therefore fetches it directly first and must give up with status 2, naming the cause, before it
// contacts a single proxy.
TEST_F(CheckRunCommand, PreflightStopsBeforeProbingWhenTheTestFileIsNotServed)
{
    std::string changed = payload();
    // Flips one bit and keeps the length, so neither the size nor the first hundred bytes give it
    // away. The message has to name offset 100, counted from 0.
    changed[100] = static_cast<char>(changed[100] ^ 0x20);
    const struct
    {
        const char* name;
        bool listening;
        Exchange answer;
        // The part of the message that is special to the case. The 12 bytes of the 404 row are the
        // length of "no such file", its body.
        std::string message;
    } rows[] = {
        {"nothing listens", false, {}, "connection refused"},
        {"closes at once", true, refusing(), "closed the connection without an answer"},
        {"not found",
         true,
         {.answer = HttpAnswer("no such file", "HTTP/1.0 404 Not Found")},
         "the server answered \"HTTP/1.0 404 Not Found\" with 12 bytes that are not the test file"},
        {"cut short",
         true,
         {.answer = HttpAnswer(payload().substr(0, 1000))},
         "the server answered \"HTTP/1.0 200 OK\" with only the first 1000 of the test file's " +
             std::to_string(payload().size()) + " bytes"},
        {"one byte changed",
         true,
         {.answer = HttpAnswer(changed)},
         "bytes that are not the test file (" + std::to_string(payload().size()) +
             " bytes; they differ from offset 100)"},
        {"no end of header",
         true,
         {.answer = "HTTP/1.0 200 OK\r\n"},
         "without the blank line that ends its header"},
        {"bytes after the test file",
         true,
         {.answer = HttpAnswer(payload() + std::string(40, '+'))},
         "the server answered \"HTTP/1.0 200 OK\" with the test file and 40 bytes more after it"},
        {"silent", true, {.answer = "", .keepOpen = true}, "no complete answer within 10 s"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedServer origin([&](int, const std::string&) { return row.answer; });
        // Stands in for the proxy on the list only to count connections. It must still be at zero
        // after the run.
        ScriptedServer fakeProxy([](int, const std::string&) { return Exchange{}; });
        WriteFileBytes(dir.file("a.txt"), "127.0.0.1:" + std::to_string(fakeProxy.port()) + "\n");
        // The first row uses the dead port and leaves its origin server unused, which keeps the
        // loop the same for all rows.
        const int port = row.listening ? origin.port() : dead;
        const std::string url = "127.0.0.1:" + std::to_string(port);
        const RunResult r = check(dir.path(), {"--server-url", QString::fromStdString(url),
                                               "--timeout", "10", "-q", "a.txt"});
        EXPECT_EQ(r.rc, 2);
        EXPECT_NE(r.err.find("quorvantelix-check: the test file http://" + url +
                             "/Quorvantelix.zip cannot be fetched from this machine: "),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was probed; check --server-url"), std::string::npos);
        // With -q the checker's own error lines are all there is.
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);)
            EXPECT_TRUE(line.starts_with("quorvantelix-check: ")) << line;
        // The preflight runs ahead of the probes and not beside them, so not even one connection
        // may have been made.
        EXPECT_EQ(fakeProxy.connections(), 0);
        EXPECT_EQ(r.out, "");
    }

    // The built-in server, fetched at the address the proxies are given.
    QStringList args = serve();
    args << "--host-addr=[::1]"
         << "a.txt";
    const RunResult r = check(dir.path(), args);
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("/Quorvantelix.zip cannot be fetched from this machine"),
              std::string::npos)
        << r.err;
    // The advice names other options than before, as the address is now made from --host-addr and
    // --port.
    EXPECT_NE(r.err.find("check --host-addr and --port"), std::string::npos);
}

TEST_F(CheckRunCommand, PreflightFetchesFromTheOutsideServerAsAProxyWould)
{
    ScriptedServer origin(
        [](int, const std::string&) { return Exchange{.answer = HttpAnswer(payload())}; });
    const std::string url = "127.0.0.1:" + std::to_string(origin.port());
    WriteFileBytes(dir.file("a.txt"), "127.0.0.1:" + std::to_string(proxy.port()) + "\n");
    RunResult r = check(dir.path(), {"--server-url", QString::fromStdString(url), "--repeat", "2",
                                     "-q", "--json", "a.txt"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(firstEntry(r)[QStringLiteral("status")].toString(), QStringLiteral("OK"));
    // Once directly, then once per probe through tinyproxy.
    const std::vector<std::string> requests = origin.requests();
    // One fetch by the preflight and two probes from "--repeat 2" make three. A fourth would mean
    // that the preflight counts or repeats a probe.
    ASSERT_EQ(requests.size(), 3u);
    // The first request is the checker's own and goes straight to the origin, so it carries the
    // bare path and a Host line with the port.
    EXPECT_TRUE(requests[0].starts_with("GET /Quorvantelix.zip HTTP/1.0\r\nHost: " + url + "\r\n"))
        << requests[0];

    // Without the check a wrong address makes every proxy NG, as before.
    r = check(dir.path(), {"--server-url", "127.0.0.1:" + QString::number(dead), "--no-preflight",
                           "--repeat", "1", "-q", "--json", "a.txt"});
    // Status 0 although the only proxy failed: a bad proxy is a result of the run and not an error
    // of the checker.
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(firstEntry(r)[QStringLiteral("status")].toString(), QStringLiteral("NG"));
}

TEST_F(CheckRunCommand, PreflightTakesATimeOutFromTheSettingsFileAsTheProbesDo)
{
    // A damaged settings file may hold any double as the time-out (the eight bytes after
    // the repeat count). One outside the dialog's range is taken at its nearest end, for
    // the fetch as for the probes; none may leave the fetch without a deadline.
    const std::string tp = "127.0.0.1:" + std::to_string(proxy.port());
    WriteFileBytes(dir.file("a.txt"), tp + "\n");
    // Lets the checker write a valid settings file, which the rows then damage in one place. That
    // way the test needs to know only where the time-out lies and not the rest of the layout.
    ASSERT_EQ(check(dir.path(), {"-q", "--no-check", "--save-settings", "a.txt"}).rc, 0);
    const std::string settings = ReadFileBytes(dir.file("Quorvantelix.ini"));
    // The copy below writes bytes 4 to 11, so at least 12 must be there.
    ASSERT_GE(settings.size(), 12u);
    const struct
    {
        const char* name;
        // Values chosen for different traps: a NaN compares as neither too small nor too large,
        // and 3e6 s is 3,000,000,000 ms, more than the 2,147,483,647 that a signed 32-bit number
        // holds. Both must end up at 100, and -1 at 10.
        double timeout;
        const char* said; // the warning, with -q too
    } rows[] = {
        {"not a number", std::numeric_limits<double>::quiet_NaN(), " nan is outside 10-100; 100 "},
        {"infinite", std::numeric_limits<double>::infinity(), " inf is outside 10-100; 100 "},
        {"1e300 s", 1e300, " 1e+300 is outside 10-100; 100 "},
        {"longer than a timer holds", 3e6, " 3e+06 is outside 10-100; 100 "},
        {"already over", -1.0, " -1 is outside 10-100; 10 "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh copy of the undamaged settings for each row, so that the rows do not build on
        // one another.
        std::string damaged = settings;
        // Copies the raw bytes of the double, since offset 4 in a character buffer need not be
        // aligned for one.
        std::memcpy(damaged.data() + 4, &row.timeout, sizeof row.timeout);
        WriteFileBytes(dir.file("Quorvantelix.ini"), damaged);
        const RunResult r =
            check(dir.path(),
                  {"--serve", "--port", QString::number(ScriptedServer::unusedPort()),
                   "--host-addr", "127.0.0.1", "--repeat", "1", "-q", "--print", "ok", "a.txt"});
        EXPECT_EQ(r.rc, 0) << r.err;
        // The damaged value is replaced and the run goes on: the proxy is probed and found good,
        // and the warning alone tells of the repair.
        EXPECT_EQ(r.out, tp + "\n");
        EXPECT_TRUE(r.err.starts_with(
            "quorvantelix-check: " + CheckerShownPath(dir.file("Quorvantelix.ini")) +
            ": the time-out (--timeout)" + row.said + "is used\n"))
            << r.err;
    }
}

// A test URL from the settings file that no request line can carry is not used (the
// default, none, is) and said, unless an option replaces it.
TEST_F(CheckRunCommand, ASettingsFileUrlNoRequestLineCarriesIsRefused)
{
    WriteFileBytes(dir.file("a.txt"), "proxyhost01:80\r\n");
    // The settings file is first written with a valid URL that is easy to find again. The unusable
    // one has to be patched in afterwards, because the command line refuses it.
    ASSERT_EQ(check(dir.path(), {"-q", "--no-check", "--server-url", "www.example.com/files",
                                 "--save-settings", "a.txt"})
                  .rc,
              0);
    std::string settings = ReadFileBytes(dir.file("Quorvantelix.ini"));
    const std::size_t at = settings.find("www.example.com/files");
    ASSERT_NE(at, std::string::npos);
    // 21 is the length of the URL just found, so the whole of it is replaced. The new one breaks
    // two rules at once, with an escape byte and with a space.
    settings.replace(at, 21, "www.example.com/a\x1b[2J b");
    WriteFileBytes(dir.file("Quorvantelix.ini"), settings);

    RunResult r = check(dir.path(), {"-q", "--no-check", "a.txt"});
    EXPECT_EQ(r.rc, 0) << r.err;
    // The URL is quoted with its escape byte spelt out as four visible characters, so that showing
    // the message does not clear the reader's screen. The notice appears in spite of -q.
    EXPECT_NE(
        r.err.find(
            "Quorvantelix.ini: the server URL \"www.example.com/a\\x1b[2J b\" cannot be part of a "
            "request line (a space, a control byte, or more than 980 bytes); none "
            "is used"),
        std::string::npos)
        << r.err;
    r = check(dir.path(), {"-q", "--no-check", "--server-url", "www.example.com", "a.txt"});
    EXPECT_EQ(r.rc, 0) << r.err;
    // With --server-url given, the stored URL is not needed, and complaining about it would only
    // confuse.
    EXPECT_EQ(r.err.find("server URL"), std::string::npos) << r.err;
}

// Escape sequences from the network reach no terminal: the table and standard error show
// their control bytes as \xHH, the JSON keeps them.
TEST_F(CheckRunCommand, ControlBytesFromTheNetworkAreShownNotSent)
{
    // Holds sequences that would set a terminal's title and clear its screen, and at the end the
    // two-byte UTF-8 form of a control character beyond ASCII. The literal is split before "1m"
    // because a hex escape takes every hex digit that follows, and the 1 would become part of it.
    const std::string status = "HTTP/1.0 200 OK\x1b]0;PWNED\x07\x1b[2J\xc2\x9b"
                               "1m";
    const std::string shown = "HTTP/1.0 200 OK\\x1b]0;PWNED\\x07\\x1b[2J\\xc2\\x9b"
                              "1m";
    ScriptedServer hostile([&](int, const std::string& request) {
        if (request.empty())
            return Exchange{};
        // The body is the right test file, so the entry is OK and only the status line is hostile.
        // The text thus travels the normal way into the log.
        return Exchange{.answer = HttpAnswer(payload(), status)};
    });
    WriteFileBytes(dir.file("a.txt"), "127.0.0.1:" + std::to_string(hostile.port()) + "\r\n");
    // The limit of 10 threads separates two ways of running, as --exit with 11 threads shows in
    // the usage test. Both produce logs, so both are checked; the empty list keeps the 4 threads
    // of serve().
    for (const QStringList& kind : {QStringList{}, QStringList{"--threads", "11"}}) {
        SCOPED_TRACE(kind.isEmpty() ? "by the window's rules" : "a big run");
        QStringList args = serve();
        args << kind << "--repeat"
             << "1"
             << "--log"
             << "-q"
             << "a.txt";
        RunResult r = check(dir.path(), args);
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_NE(r.out.find("Response [" + shown + "]"), std::string::npos) << r.out;
        // A search for the raw byte in the whole table, which also covers places other than the
        // response line.
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos);

        args = serve();
        args << kind << "--repeat"
             << "1"
             << "--json"
             << "a.txt";
        r = check(dir.path(), args);
        // Programs that read the JSON get the original bytes back after parsing. JSON escapes
        // control characters itself, so nothing needs to be replaced there.
        EXPECT_TRUE(firstEntry(r)[QStringLiteral("log")].toString().toStdString().find(
                        "Response [" + status + "]") != std::string::npos)
            << r.out;
    }

    // The preflight names the server's status line on standard error.
    ScriptedServer server([&](int, const std::string& request) {
        if (request.empty())
            return Exchange{};
        // The 404 makes the preflight fail, and its message quotes the status line. This is the
        // other path by which text from a server reaches the screen.
        return Exchange{.answer = HttpAnswer("no", "HTTP/1.1 404 \x1b[2J")};
    });
    const RunResult r =
        check(dir.path(),
              {"--server-url", QString::fromStdString("127.0.0.1:" + std::to_string(server.port())),
               "a.txt"});
    EXPECT_EQ(r.rc, 2) << r.err;
    EXPECT_NE(r.err.find("answered \"HTTP/1.1 404 \\x1b[2J\""), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
}

// In a run by the window's rules and in a big one alike.
TEST_F(CheckRunCommand, AnInterruptedEntryIsIncomplete)
{
    // Each probe takes 0.7 s and succeeds, so the signal can fall into the second one with one
    // success already counted.
    ScriptedServer slowButRight([](int, const std::string& request) {
        if (request.empty())
            return Exchange{};
        return Exchange{.delayMs = 700, .answer = HttpAnswer(payload())};
    });
    // LF line ends, which a save would not keep.
    const std::string file = "127.0.0.1:" + std::to_string(slowButRight.port()) + "\n";
    WriteFileBytes(dir.file("a.txt"), file);
    const std::string entry = "127.0.0.1:" + std::to_string(slowButRight.port());
    // Each row pairs an output option with what that output must say about an entry that has one
    // success and was then cut off. The expectations are functions because some look at the
    // streams and others at the file.
    const struct
    {
        QStringList output;
        std::function<void(const RunResult&)> expect;
    } rows[] = {
        {{"--json"},
         [](const RunResult& r) {
             const QJsonObject e = firstEntry(r);
             EXPECT_EQ(e[QStringLiteral("status")].toString(), QStringLiteral("OK"));
             // The second probe was cut short: its try does not count.
             EXPECT_EQ(e[QStringLiteral("tries")].toInt(), 1);
             // The status OK rests on the first probe alone, so this flag is what tells a
             // provisional verdict from a final one.
             EXPECT_FALSE(e[QStringLiteral("complete")].toBool());
             const QJsonObject summary = json(r)[QStringLiteral("summary")].toObject();
             EXPECT_EQ(summary[QStringLiteral("incomplete")].toInt(), 1);
             EXPECT_EQ(summary[QStringLiteral("ok")].toInt(), 1);
         }},
        {{"--log"},
         [&](const RunResult& r) {
             const size_t row = r.out.find("0    0    " + entry);
             ASSERT_NE(row, std::string::npos) << r.out;
             // Cuts one row out of the table: from where the entry begins up to the next line end,
             // which is not included.
             const std::string line = r.out.substr(row, r.out.find('\n', row) - row);
             EXPECT_TRUE(line.ends_with(" incomplete")) << line;
             EXPECT_NE(line.find(" OK "), std::string::npos) << line;
         }},
        // Its verdict is not final: not among the good proxies.
        {{"--print=ok"}, [](const RunResult& r) { EXPECT_EQ(r.out, ""); }},
        {{"--print=all"}, [&](const RunResult& r) { EXPECT_EQ(r.out, entry + "\n"); }},
        // Nothing is deleted, sorted or saved.
        {{"--delete-ng", "--sort", "--save"},
         [&](const RunResult& r) {
             EXPECT_NE(r.err.find("nothing was saved"), std::string::npos) << r.err;
             // An unchanged file with LF line ends shows that no save took place, as even a save
             // of the same entry would have written CRLF.
             EXPECT_EQ(ReadFileBytes(dir.file("a.txt")), file);
         }},
    };
    for (const QStringList& kind : {QStringList{}, QStringList{"--threads", "11"}}) {
        SCOPED_TRACE(kind.isEmpty() ? "by the window's rules" : "a big run");
        for (const auto& row : rows) {
            SCOPED_TRACE(row.output.join(' ').toStdString());
            // The server lives through all rows and keeps counting, so each run is measured from
            // the count at its start.
            const int before = slowButRight.connections();
            QStringList args = serve();
            args << kind << "--repeat"
                 << "3" << row.output << "a.txt";
            // Interrupted during the second probe, after a first success.
            const RunResult r = check(dir.path(), args, {},
                                      [&] { return slowButRight.connections() >= before + 2; });
            EXPECT_EQ(r.rc, 130) << r.err;
            // The second connection was the trigger. A third would be the probe that --repeat 3
            // still had open, begun after the interrupt.
            EXPECT_EQ(slowButRight.connections(), before + 2);
            row.expect(r);
        }
    }
}

// Probes that wait for an answer must be broken off and not left to run out. With a time-out of
// 100 s a checker that only stops starting new ones would be caught by the clock.
TEST_F(CheckRunCommand, CtrlCEndsTheProbesUnderWayAtOnce)
{
    // Proxies that take the request and never answer, under the longest time-out.
    ScriptedServer silent(
        [](int, const std::string&) { return Exchange{.answer = "", .keepOpen = true}; });
    std::string list;
    // Three spellings of one address give three entries, and with three threads all of them are
    // waiting at the same moment.
    for (const char* host : {"127.0.0.1", "127.0.1", "localhost"})
        list += std::string(host) + ":" + std::to_string(silent.port()) + "\r\n";
    WriteFileBytes(dir.file("a.txt"), list);
    QStringList args = serve();
    args << "--timeout"
         << "100"
         << "--threads"
         << "3"
         << "--json"
         << "a.txt";
    std::chrono::steady_clock::time_point interrupted;
    // The time is taken inside the condition, at the moment it first holds, because check() sends
    // the signal right after that and returns only when the process has ended.
    const RunResult r = check(dir.path(), args, {}, [&] {
        if (silent.connections() < 3)
            return false;
        interrupted = std::chrono::steady_clock::now();
        return true;
    });
    const auto took = std::chrono::steady_clock::now() - interrupted;
    EXPECT_EQ(r.rc, 130) << r.err;
    // Includes the end of the process and the writing of the report, hence 1.5 s and not less, but
    // far below the 100 s a waiting probe could last.
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    const QJsonObject summary = json(r)[QStringLiteral("summary")].toObject();
    EXPECT_EQ(summary[QStringLiteral("incomplete")].toInt(), 3) << r.out;
    for (const QJsonValue entry : json(r)[QStringLiteral("lists")]
                                      .toArray()[0]
                                      .toObject()[QStringLiteral("entries")]
                                      .toArray()) {
        const QJsonObject e = entry.toObject();
        // A probe cut off while waiting does not count as a try, so with no earlier one the number
        // is 0. The log still shows how far it got.
        EXPECT_EQ(e[QStringLiteral("tries")].toInt(), 0);
        EXPECT_FALSE(e[QStringLiteral("complete")].toBool());
        EXPECT_TRUE(e[QStringLiteral("log")].toString().endsWith(
            QStringLiteral("Waiting for response.\r\nInterrupted.\r\n\r\n")))
            << e[QStringLiteral("log")].toString().toStdString();
    }
    EXPECT_EQ(silent.connections(), 3);
}

TEST_F(CheckRunCommand, OneSuccessInThreeTries)
{
    // The first probe gets the test file after 0.3 s; the proxy then refuses to answer.
    ScriptedServer onceInThree([](int connection, const std::string& request) {
        if (connection > 0)
            return refusing();
        if (request.empty())
            return Exchange{};
        return Exchange{.delayMs = 300, .answer = HttpAnswer(payload())};
    });
    WriteFileBytes(dir.file("a.txt"), "127.0.0.1:" + std::to_string(onceInThree.port()) + "\n");
    QStringList args = serve();
    args << "--repeat"
         << "3"
         << "--threads"
         << "1"
         << "--ng-percent"
         << "30"
         << "--json"
         << "--save-settings"
         << "a.txt";
    // Quorvantelix.ini cannot be written, as on a full disk.
    const RunResult r = check(dir.path(), args, {}, {}, [](QProcess& p) { limitFileSize(p, 16); });
    // The failed write of the settings turns the status to 1, although the probes themselves went
    // well.
    EXPECT_EQ(r.rc, 1) << r.err;
    // The window's words for the failed write, then the checker's own.
    const std::string settings = CheckerShownPath(dir.file("Quorvantelix.ini"));
    EXPECT_NE(r.err.find("Quorvantelix: " + settings + "の書きこみに失敗しました。\n" +
                         "quorvantelix-check: " + settings + " could not be written\n"),
              std::string::npos)
        << r.err;
    const QJsonObject e = firstEntry(r);
    EXPECT_EQ(e[QStringLiteral("status")].toString(), QStringLiteral("OK")); // 33 % >= 30 %
    EXPECT_EQ(e[QStringLiteral("tries")].toInt(), 3);
    EXPECT_EQ(e[QStringLiteral("successes")].toInt(), 1);
    EXPECT_TRUE(e[QStringLiteral("complete")].toBool());
    const double total = e[QStringLiteral("total_time")].toDouble();
    // The server waits 0.3 s before it answers, so a smaller time would mean that the wait was not
    // measured.
    EXPECT_GE(total, 0.3);
    // The average of the successful probes: the one time itself.
    EXPECT_DOUBLE_EQ(e[QStringLiteral("average")].toDouble(), total);
}

// Six proxies that treat the request in different ways, each with the level it must be given. The
// level comes from comparing what the checker sent with what its built-in server received, so a
// request that never gets there or cannot be recognised yields "unknown".
TEST_F(CheckRunCommand, AnonymityFromWhatReachesTheBuiltInServer)
{
    // Fixed for the whole test, since the forwarding proxies are built with it as their
    // destination. For that reason serve(), which picks a new port per call, is not used here.
    const int port = ScriptedServer::unusedPort();
    Tinyproxy via(true);
    ASSERT_TRUE(via.ok()) << via.error();
    // Adds the client's own address to the request, the giveaway that makes a proxy transparent.
    ForwardingProxy passesTheAddress(
        port, [](const std::string& r) { return WithHeader(r, "X-Forwarded-For: 127.0.0.1"); });
    // The request arrives without its query, the part beginning with "?qv=" that the log below
    // shows, so its arrival cannot be matched to the proxy.
    ForwardingProxy dropsTheQuery(port, [](const std::string& r) { return WithoutQuery(r); });
    // Answers with a correct test file by itself and forwards nothing. It passes as a working
    // proxy, but the built-in server has seen no request to judge.
    ScriptedServer ownCopy(
        [](int, const std::string&) { return Exchange{.answer = HttpAnswer(payload())}; });
    auto at = [](int p) { return "127.0.0.1:" + std::to_string(p); };
    const struct
    {
        std::string proxy;
        const char* level; // nullptr: not asked, it never delivered the test file
    } rows[] = {
        {at(via.port()), "anonymous"},
        {at(proxy.port()), "elite"}, // tinyproxy with Via turned off
        {at(passesTheAddress.port()), "transparent"},
        {at(dropsTheQuery.port()), "unknown"},
        {at(ownCopy.port()), "unknown"},
        {at(dead), nullptr},
    };
    std::string list;
    for (const auto& row : rows)
        list += row.proxy + "\n";
    WriteFileBytes(dir.file("a.txt"), list);
    const QStringList base = {
        "--serve",   "--port", QString::number(port), "--host-addr", "127.0.0.1", "--repeat", "2",
        "--threads", "4",      "--anonymity",         "-q"};

    RunResult r = check(dir.path(), base + QStringList{"--json", "a.txt"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const QJsonArray entries = json(r)[QStringLiteral("lists")]
                                   .toArray()[0]
                                   .toObject()[QStringLiteral("entries")]
                                   .toArray();
    // Makes sure that the results and the rows have the same length, because the loop pairs them
    // by index.
    ASSERT_EQ(entries.size(), static_cast<qsizetype>(std::size(rows)));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].proxy);
        const QJsonObject e = entries[static_cast<qsizetype>(i)].toObject();
        const QJsonValue level = e[QStringLiteral("anonymity")];
        if (rows[i].level) {
            // The log is printed with a failure as it holds the received lines on which the level
            // is based.
            EXPECT_EQ(level.toString().toStdString(), rows[i].level)
                << e[QStringLiteral("log")].toString().toStdString();
            // The extra request is no probe.
            EXPECT_EQ(e[QStringLiteral("tries")].toInt(), 2);
            EXPECT_EQ(e[QStringLiteral("successes")].toInt(), 2);
        } else {
            // null and "unknown" are kept apart: this proxy failed its probes and was never asked,
            // while an unknown one was asked without a usable result.
            EXPECT_TRUE(level.isNull());
        }
    }
    const std::string viaLog =
        entries[0].toObject()[QStringLiteral("log")].toString().toStdString();
    // Via is the header that names a proxy without giving away the client, which is why this one
    // is "anonymous" and not "elite".
    EXPECT_NE(viaLog.find("Received [Via: 1."), std::string::npos) << viaLog;
    EXPECT_NE(viaLog.find("Received [GET /Quorvantelix.zip?qv="), std::string::npos) << viaLog;

    r = check(dir.path(), base + QStringList{"--log", "a.txt"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // The first line of the table is its header, and the column is looked for at its end, where
    // the rows carry the level too.
    EXPECT_TRUE(r.out.substr(0, r.out.find('\n')).ends_with(" ANONYMITY")) << r.out;
    // List 0, position 1 is the fixture's tinyproxy, second in the file. The row is cut out up to
    // its line end so that a level from another row cannot satisfy the check.
    const size_t row = r.out.find("0    1    " + at(proxy.port()));
    ASSERT_NE(row, std::string::npos) << r.out;
    EXPECT_TRUE(r.out.substr(row, r.out.find('\n', row) - row).ends_with(" elite")) << r.out;
    EXPECT_NE(r.out.find("        Anonymity: elite\n"), std::string::npos) << r.out;

    const struct
    {
        const char* which;
        std::string out;
    } prints[] = {
        {"transparent", rows[2].proxy + "\n"},
        {"anonymous", rows[0].proxy + "\n"},
        {"elite", rows[1].proxy + "\n"},
        {"unknown", rows[3].proxy + "\n" + rows[4].proxy + "\n"},
    };
    for (const auto& p : prints) {
        SCOPED_TRACE(p.which);
        r = check(dir.path(), base + QStringList{"--print", p.which, "a.txt"});
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(r.out, p.out);
    }
}

} // namespace
