/*
 * Runs the real checker as a child process and holds its messages, exit codes and files to exact
 * texts. Each test has its own TempDir and Tinyproxy; it writes lists and settings files, starts
 * the checker and compares what comes back on standard output and standard error. Settings files
 * start from one that the checker itself wrote with its defaults, and single values are then
 * overwritten at fixed byte offsets, so a changed file layout has to be followed here. Paths in
 * expected messages go through CheckerShownPath, so that the same texts hold for the Windows
 * build.
 */
#include "CheckerProcess.h"
#include "ScriptedServer.h"
#include "TempDir.h"
#include "Tinyproxy.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

using namespace testsupport;

namespace {

// The settings file as the checker writes it with the defaults, in `dir`.
std::string defaultSettings(const TempDir& dir)
{
    // --no-check keeps the run to writing the file: nothing is probed and no list is needed.
    const CheckerRun r = RunChecker(dir.path(), {"-q", "--no-check", "--save-settings"});
    // GoogleTest's fatal ASSERT can only stand in a function that returns void, so a failed run is
    // recorded here and the caller goes on with whatever was read.
    EXPECT_EQ(r.rc, 0) << r.err;
    return ReadFileBytes(dir.file("Quorvantelix.ini"));
}

// Overwrites the bytes at offset with the value's memory image and returns the changed copy. The
// type of the value sets how much is written: -1.0 replaces eight bytes, std::int32_t{0} four, so
// a plain 0 where the file holds a double would leave half of the old value. offset + sizeof value
// must not pass the end of the file, since memcpy does not grow the string.
template <typename T> std::string patched(std::string file, size_t offset, T value)
{
    std::memcpy(file.data() + offset, &value, sizeof value);
    return file;
}

// The lines of `text` that start with `prefix`.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix)
{
    // An empty prefix takes each line, blank ones in the middle included. The newline is dropped
    // and a final one adds no empty line: "a\nb\n" gives a and b.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.starts_with(prefix))
            lines.push_back(line);
        // After a last line without a newline this is size + 1, which ends the loop as well.
        start = end + 1;
    }
    return lines;
}

class CheckerMessages : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // proxy that did not start.
    void SetUp() override { ASSERT_TRUE(proxy.ok()) << proxy.error(); }

    std::string proxyLine() const { return "127.0.0.1:" + std::to_string(proxy.port()) + "\r\n"; }
    // Each call asks for a port anew; a test that needs the same arguments for two runs has to
    // keep the result.
    QStringList serve() const
    {
        return {"--serve", "--port", QString::number(ScriptedServer::unusedPort()), "--host-addr",
                "127.0.0.1"};
    }

    TempDir dir;
    Tinyproxy proxy;
};

TEST_F(CheckerMessages, SettingsOutsideTheirRangesAreTakenAtTheNearestEndAndSaid)
{
    // Values a hand or another program may leave in the settings file. Each made a plainly
    // wrong run: a good proxy NG, nothing probed, a proxy probed a thousand times, a probe
    // that could wait for ever, a good proxy SLOW.
    const std::string defaults = defaultSettings(dir);
    // The offsets below hold only for this layout: the probe count at 0 in four bytes, the
    // time-out at 4 and the SLOW limit at 20 in eight bytes each. With another size they have to
    // be worked out again.
    ASSERT_EQ(defaults.size(), 68u);
    WriteFileBytes(dir.file("a.txt"), proxyLine());
    const struct
    {
        const char* name;
        std::string file;
        QStringList options;
        const char* said; // the warning; none when an option sets the value
        // Looks at the proxy's entry in the JSON result, since the warning alone would not show
        // that the run followed the value it names.
        std::function<void(const QJsonObject& entry)> judged;
    } rows[] = {
        {"time-out -1",
         patched(defaults, 4, -1.0),
         {},
         "the time-out (--timeout) -1 is outside 10-100; 10 is used",
         [](const QJsonObject& e) { EXPECT_EQ(e["status"].toString(), "OK"); }},
        {"time-out 0",
         patched(defaults, 4, 0.0),
         {},
         "the time-out (--timeout) 0 is outside 10-100; 10 is used",
         [](const QJsonObject& e) { EXPECT_EQ(e["status"].toString(), "OK"); }},
        {"time-out 1e9",
         patched(defaults, 4, 1e9),
         {},
         "the time-out (--timeout) 1e+09 is outside 10-100; 100 is used",
         [](const QJsonObject& e) { EXPECT_EQ(e["status"].toString(), "OK"); }},
        {"repeat 0",
         patched(defaults, 0, std::int32_t{0}),
         {},
         "the probes per proxy (--repeat) 0 is outside 1-10; 1 is used",
         [](const QJsonObject& e) {
             EXPECT_EQ(e["tries"].toInt(), 1);
             EXPECT_EQ(e["status"].toString(), "OK");
         }},
        {"repeat 1000",
         patched(defaults, 0, std::int32_t{1000}),
         {},
         "the probes per proxy (--repeat) 1000 is outside 1-10; 10 is used",
         [](const QJsonObject& e) { EXPECT_EQ(e["tries"].toInt(), 10); }},
        {"SLOW -1",
         patched(defaults, 20, -1.0),
         {},
         "the SLOW limit (--slow-sec) -1 is outside 0-100; 0 is used",
         [](const QJsonObject& e) {
             // Judged as by the limit 0: an answer that took no measurable time is OK.
             EXPECT_EQ(e["status"].toString() == "SLOW", e["average"].toDouble() > 0.0)
                 << e["average"].toDouble();
         }},
        {"time-out -1, --timeout 20",
         patched(defaults, 4, -1.0),
         {"--timeout", "20"},
         nullptr,
         [](const QJsonObject& e) { EXPECT_EQ(e["status"].toString(), "OK"); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Written anew for each row, so that no row sees the value of the one before.
        WriteFileBytes(dir.file("Quorvantelix.ini"), row.file);
        // -q leaves the warning in.
        const CheckerRun r =
            RunChecker(dir.path(), serve() + row.options + QStringList{"-q", "--json", "a.txt"});
        ASSERT_EQ(r.rc, 0) << r.err;
        // The whole of standard error is compared, so a second warning or a stray notice fails
        // too. A row without a text expects silence: --timeout 20 replaces the -1 of the file,
        // which is then not mentioned.
        EXPECT_EQ(r.err, row.said ? "quorvantelix-check: " +
                                        CheckerShownPath(dir.file("Quorvantelix.ini")) + ": " +
                                        row.said + "\n"
                                  : "");
        const QJsonArray entries =
            CheckerJson(r)["lists"].toArray()[0].toObject()["entries"].toArray();
        // Fatal, because entries[0] is read next.
        ASSERT_EQ(entries.size(), 1);
        row.judged(entries[0].toObject());
        // The file stays as it was.
        EXPECT_EQ(ReadFileBytes(dir.file("Quorvantelix.ini")), row.file);
    }
}

TEST_F(CheckerMessages, QuietLeavesOutNoticesButNoWarning)
{
    const std::string defaults = defaultSettings(dir);
    std::string many;
    // host1000 to host1100 are 101 addresses, one more than the capacity of 100, so exactly one is
    // left out.
    for (int i = 0; i < 101; ++i)
        many += "host" + std::to_string(1000 + i) + ":8080\r\n";
    WriteFileBytes(dir.file("many.txt"), many);
    WriteFileBytes(dir.file("junk.txt"), "not an address\r\nproxyhost01:80\r\n");
    WriteFileBytes(dir.file("plain.txt"), "proxyhost01:80\r\n");
    WriteFileBytes(dir.file("bound.txt"), "proxyhost03:80\r\n");
    // A settings file that binds list 0 to bound.txt, which then turns into a directory.
    const CheckerRun bind =
        RunChecker(dir.path(), {"-q", "--no-check", "--save-settings", "bound.txt"});
    ASSERT_EQ(bind.rc, 0) << bind.err;
    // Kept in memory, because the rows below overwrite and remove the file; the last one writes it
    // back.
    const std::string bindsADirectory = ReadFileBytes(dir.file("Quorvantelix.ini"));
    const std::string ini = dir.file("Quorvantelix.ini");
    const std::string shownIni = CheckerShownPath(ini);

    // The rows run in order and build on each other: one leaves a directory in place of the
    // settings file, and the next has to remove it before it can write. Moving or dropping a row
    // means looking at the setUp of its neighbours.
    const struct
    {
        const char* name;
        std::function<void()> setUp;
        QStringList args;
        std::vector<std::string> warnings; // lines that -q keeps
        std::vector<std::string> notices;  // lines that -q leaves out
    } rows[] = {
        {"no settings file",
         [&] { QFile::remove(QString::fromStdString(ini)); },
         {"plain.txt"},
         {},
         {"quorvantelix-check: no settings file " + shownIni +
          ": the defaults are used (--save-settings writes one)"}},
        {"a settings file cut short",
         [&] { WriteFileBytes(ini, defaults.substr(0, 30)); },
         {"plain.txt"},
         // Each line of the shared code's text carries the prefix.
         {"Quorvantelix: 設定ファイルエラー。デフォルト値で起動します。",
          "Quorvantelix: 必須項目の設定を行ってください。"},
         {}},
        {"a settings file that is a directory",
         [&] {
             // A directory cannot be made while a file has its name, and the row before left one.
             QFile::remove(QString::fromStdString(ini));
             QDir().mkdir(QString::fromStdString(ini));
         },
         {"plain.txt"},
         {"quorvantelix-check: the settings file " + shownIni +
          " cannot be read: the defaults are used"},
         {}},
        {"a value out of range",
         [&] {
             QDir(QString::fromStdString(ini)).removeRecursively();
             // Offset 36 holds the number of probes at the same time, in four bytes.
             WriteFileBytes(ini, patched(defaults, 36, std::int32_t{0}));
         },
         {"plain.txt"},
         {"quorvantelix-check: " + shownIni +
          ": the probes at the same time (--threads) 0 is outside 1-10; 1 is used"},
         {}},
        {"a list cut at its capacity and one with a line without an address",
         [&] { WriteFileBytes(ini, defaults); },
         {"--allow-truncate", "many.txt", "junk.txt"},
         {"quorvantelix-check: list 0: many.txt: 100 addresses, 1 left out past the capacity "
          "of 100, 0 lines without an address"},
         {"quorvantelix-check: list 1: junk.txt: 1 address, 0 left out past the capacity of "
          "100, 1 line without an address"}},
        {"a list of the settings file that cannot be read",
         [&] {
             // This row names no list, so list 0 comes from these settings, and its path then
             // leads to a directory.
             WriteFileBytes(ini, bindsADirectory);
             QFile::remove(QString::fromStdString(dir.file("bound.txt")));
             QDir().mkdir(QString::fromStdString(dir.file("bound.txt")));
         },
         {},
         {"quorvantelix-check: list 0: bound.txt cannot be read: the list starts empty and the "
          "file is not replaced"},
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Once for both runs: neither saves anything, so the run with -q meets the same files as
        // the one without.
        row.setUp();
        for (bool quiet : {false, true}) {
            SCOPED_TRACE(quiet ? "-q" : "without -q");
            QStringList args{"--no-check"};
            if (quiet)
                args << "-q";
            const CheckerRun r = RunChecker(dir.path(), args + row.args);
            EXPECT_EQ(r.rc, 0) << r.err;
            // Joined into one text and split again below, so that the expected lines are cut in
            // the same way as the actual ones.
            std::string expected;
            for (const std::string& line : row.warnings)
                expected += line + "\n";
            if (!quiet) {
                for (const std::string& line : row.notices)
                    expected += line + "\n";
            }
            // Order aside, exactly these lines.
            std::vector<std::string> got = linesStartingWith(r.err, ""),
                                     want = linesStartingWith(expected, "");
            // Sorting keeps duplicates, so a message printed twice still fails.
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want) << r.err;
        }
    }
}

TEST_F(CheckerMessages, ADirIsTheStartUpDirectoryOfItsSettingsFilesPaths)
{
    // The settings file of DIR names its list by a path relative to DIR.
    QDir().mkdir(QString::fromStdString(dir.file("lists")));
    WriteFileBytes(dir.file("lists/a.txt"), "proxyhost01:80\r\n");
    CheckerRun r = RunChecker(dir.path(), {"-q", "--no-check", "--save-settings", "lists/a.txt"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::string settings = ReadFileBytes(dir.file("Quorvantelix.ini"));
    // The path must be saved as it was given. Were it absolute, the runs from elsewhere would find
    // the list without showing anything about DIR.
    ASSERT_NE(settings.find("\r\nlists/a.txt\r\n"), std::string::npos);

    // A second directory without a settings file, so that anything read from or written to the
    // wrong place shows.
    TempDir caller;
    WriteFileBytes(caller.file("b.txt"), "proxyhost02:81\r\n");
    // Seen from the parent, the last component of the path is by itself a relative way to DIR.
    const std::string parent = std::filesystem::path(dir.path()).parent_path().string();
    const std::string name = std::filesystem::path(dir.path()).filename().string();
    const struct
    {
        const char* name;
        std::string from;
        QStringList args;
        std::string out;
    } rows[] = {
        {"from elsewhere",
         caller.path(),
         {"--dir", QString::fromStdString(dir.path())},
         "proxyhost01:80\n"},
        {"a relative --dir", parent, {"--dir", QString::fromStdString(name)}, "proxyhost01:80\n"},
        // A list named on the command line is named from where the checker was called.
        {"a list of the command line",
         caller.path(),
         {"--dir", QString::fromStdString(dir.path()), "b.txt"},
         "proxyhost02:81\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        r = RunChecker(row.from, row.args + QStringList{"--no-check", "--print", "all"});
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(r.out, row.out);
        // These runs have no -q, so a settings file that was not found would show here as a
        // notice.
        EXPECT_EQ(r.err, "");
    }

    // A save writes the lists where they are and the settings file into DIR; nothing lands
    // where the checker was called.
    r = RunChecker(caller.path(), {"--dir", QString::fromStdString(dir.path()), "--no-check",
                                   "--format", "sleipnir", "--save", "--save-settings"});
    EXPECT_EQ(r.rc, 0) << r.err;
    // The list held a plain address before; the heading shows that --save rewrote the file inside
    // DIR, reached by its relative path.
    EXPECT_TRUE(ReadFileBytes(dir.file("lists/a.txt")).starts_with("[Proxy]\r\n"));
    // Hidden entries count too, so a left-over hidden file would be noticed.
    EXPECT_EQ(QDir(QString::fromStdString(caller.path()))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"b.txt"});
    // The settings file keeps the list's path as it was, now with its format.
    const std::string saved = ReadFileBytes(dir.file("Quorvantelix.ini"));
    // The length is given because the text holds zero bytes, where a plain C string would end: 2 +
    // 11 + 2 characters for the path and its line ends and 4 bytes for the format make 19. Those
    // four bytes are the number 1, lowest byte first.
    EXPECT_NE(saved.find(std::string("\r\nlists/a.txt\r\n\x01\0\0\0", 19)), std::string::npos);
}

TEST_F(CheckerMessages, APortInUseIsToldWithTheSystemsReason)
{
    WriteFileBytes(dir.file("a.txt"), proxyLine());
    // Only there to hold its port while the checker tries to take it, so it has to outlive the
    // run.
    ScriptedServer other([](int, const std::string&) { return Exchange{}; });
    const CheckerRun r =
        RunChecker(dir.path(), {"-q", "--serve", "--port", QString::number(other.port()),
                                "--host-addr", "127.0.0.1", "a.txt"});
    EXPECT_EQ(r.rc, 1);
    // The window's own words, then the port and the system's.
    EXPECT_NE(r.err.find("Quorvantelix: ソケットがまだ閉じられてません（TCPの仕様です）。\n"
                         "Quorvantelix: 1分くらい後に再起動して下さい。\n"),
              std::string::npos)
        << r.err;
    // The reason is taken from strerror at run time, which keeps the test free of one system's
    // wording.
    EXPECT_NE(r.err.find("quorvantelix-check: the built-in server could not start on port " +
                         std::to_string(other.port()) + ": " + std::strerror(EADDRINUSE) + "\n"),
              std::string::npos)
        << r.err;
}

TEST_F(CheckerMessages, ASummaryEndsTheRun)
{
    // One proxy that runs and one port where nothing listens give the 1 OK and 1 NG of the
    // summary.
    WriteFileBytes(dir.file("a.txt"), proxyLine() + "127.0.0.1:" +
                                          std::to_string(ScriptedServer::unusedPort()) + "\r\n");
    // Kept for both runs, which therefore use the same port; RunChecker waits for the first to end
    // before the second starts.
    const QStringList args = serve() + QStringList{"--repeat", "1", "a.txt"};
    CheckerRun r = RunChecker(dir.path(), args);
    ASSERT_EQ(r.rc, 0) << r.err;
    // Not on a terminal: the progress lines, then the summary as the last line. A list
    // taken whole has no line of its own.
    const std::vector<std::string> lines = linesStartingWith(r.err, "");
    // back() on an empty vector is undefined, so the test has to stop here.
    ASSERT_FALSE(lines.empty());
    // regex_match wants the whole line to fit. The time differs from run to run, so only its form
    // is fixed: digits, a point and one decimal.
    EXPECT_TRUE(std::regex_match(lines.back(),
                                 std::regex("quorvantelix-check: 2 proxies in [0-9]+\\.[0-9] s: "
                                            "1 OK, 1 NG, 0 SLOW, 0 unchecked")))
        << r.err;
    EXPECT_EQ(r.err.find("list 0:"), std::string::npos) << r.err;

    r = RunChecker(dir.path(), args + QStringList{"-q"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // With -q both the progress lines and the summary go, as neither is a warning.
    EXPECT_EQ(r.err, "");
    // Nothing probed, nothing to sum up.
    r = RunChecker(dir.path(), {"--no-check", "a.txt"});
    // Run without -q, so that a summary would be seen if there were one.
    EXPECT_EQ(r.err.find(" proxies in "), std::string::npos) << r.err;
}

} // namespace
