/*
 * Runs the checker as a separate process on list files made in a temporary directory, then
 * compares its exit code, its two output streams and the files left on disk. A list named on the
 * command line that cannot be read ends the run with code 2, while one that comes from the
 * settings merely starts empty. A save that changes a file's form first leaves a copy with the
 * suffix .QuorvantelixBak, and one that would empty a file of lines is refused unless
 * --allow-truncate is given.
 */
#include "CheckerProgram.h"
// What the checker does with list files that are no plain host:port text: names that are
// no regular file, Unicode files, the browser's files, files whose save would lose lines.
#include "TempDir.h"
#include "Utf16File.h"

#include <QProcess>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::Utf16File;
using testsupport::WriteFileBytes;

namespace {

struct Outcome
{
    // Stays -1 for a process that crashed or was killed, so it equals no exit code the tests
    // expect.
    int rc = -1;
    std::string out, err;
    std::chrono::milliseconds took{};
};

// Runs quorvantelix-check in `dir`; one that does not end within 20 s is killed and fails.
Outcome check(const std::string& dir, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(dir));
    const auto start = std::chrono::steady_clock::now();
    testsupport::SetCheckerProgram(p, args);
    p.start();
    // EXPECT and not ASSERT, as gtest's fatal checks can stand only in functions that return void.
    EXPECT_TRUE(p.waitForStarted(10000));
    // Ends the checker's standard input, so a read from it would meet the end of the file instead
    // of waiting.
    p.closeWriteChannel();
    const bool ended = p.waitForFinished(20000);
    EXPECT_TRUE(ended) << "quorvantelix-check did not end";
    if (!ended) {
        // The second wait lets the killed process end before its exit status is read and before
        // `p` is destroyed.
        p.kill();
        p.waitForFinished();
    }
    Outcome r;
    r.took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    r.rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// A settings file with the defaults that binds list 0 to `list`.
std::string settingsBinding(const std::string& list)
{
    std::string out;
    // Takes the length explicitly because the pieces hold zero bytes; appending them as C strings
    // would stop at the first one.
    const auto put = [&](const char* bytes, std::size_t n) { out.append(bytes, n); };
    put("\x03\0\0\0", 4);
    put("\0\0\0\0\0\0\x24\x40", 8);
    put("\0\0\0\0\0\0\x59\x40", 8);
    put("\0\0\0\0\0\0\x14\x40", 8);
    put("\x9F\xF2\0\0\0\0\0\0\x05\0\0\0", 12);
    out += "\r\n\r\n" + list + "\r\n";
    put("\0\0\0\0", 4);
    // Three more entries of the same form follow, with nothing where the list's name would be.
    for (int i = 0; i < 3; ++i) {
        out += "\r\n";
        put("\0\0\0\0", 4);
    }
    return out;
}

// One unreadable name ends the whole run, even next to a good list. The message must be the entire
// error output, so no other step may have reported anything before it.
TEST(CheckListFiles, ANamedListThatIsNoReadableFileEndsTheRunAtOnce)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo.txt").c_str(), 0644), 0);
    std::filesystem::create_directory(dir.file("folder"));
    WriteFileBytes(dir.file("good.txt"), "proxyhost01:80\r\n");
    const struct
    {
        QStringList args;
        std::string message;
    } rows[] = {
        // A FIFO without a writer held the open for ever; /dev/zero was read without end.
        {{"--no-check", "fifo.txt"}, "fifo.txt: cannot be read: it is a FIFO, not a file"},
        {{"--no-check", "good.txt", "/dev/zero"},
         "/dev/zero: cannot be read: it is a device, not a file"},
        {{"--no-check", "--save", "folder"}, "folder: cannot be read: it is a directory"},
        // Before anything of a run: no settings read, no test file fetched.
        {{"--server-url", "127.0.0.1:9", "fifo.txt"},
         "fifo.txt: cannot be read: it is a FIFO, not a file"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args.join(QLatin1Char(' ')).toStdString());
        const Outcome r = check(dir.path(), row.args);
        EXPECT_EQ(r.rc, 2);
        EXPECT_EQ(r.err, "quorvantelix-check: " + row.message + "\n");
        EXPECT_EQ(r.out, "");
        // Well below the 20 s after which check() kills the process, so a slow refusal fails here
        // too.
        EXPECT_LT(r.took, std::chrono::seconds(10));
    }
    // None of the runs above got as far as writing a settings file.
    EXPECT_FALSE(exists(dir.file("Quorvantelix.ini")));

    // This one opens, but its first read fails (nothing is mapped at address 0).
    if (std::FILE* mem = std::fopen("/proc/self/mem", "rb")) {
        std::fclose(mem);
        const Outcome r = check(dir.path(), {"-q", "--no-check", "/proc/self/mem"});
        EXPECT_EQ(r.rc, 2);
        EXPECT_NE(r.err.find("quorvantelix-check: /proc/self/mem: cannot be read: a read failed"),
                  std::string::npos)
            << r.err;
    }
}

// The same FIFO, now named by the settings and not on the command line: the run goes on and ends
// with 0, and a message says that the list starts empty.
TEST(CheckListFiles, AListOfTheSettingsThatIsAFifoIsNotWaitedFor)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo.txt").c_str(), 0644), 0);
    WriteFileBytes(dir.file("Quorvantelix.ini"), settingsBinding("fifo.txt"));
    const Outcome r = check(dir.path(), {"--no-check"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("list 0: fifo.txt cannot be read: the list starts empty"),
              std::string::npos)
        << r.err;
    EXPECT_LT(r.took, std::chrono::seconds(10));
}

// Loads three lists in one run and saves them all. The printed addresses follow the order of the
// arguments, one to a line, whatever form the file had.
TEST(CheckListFiles, UnicodeAndBrowserListsAreReadAndBackedUpBeforeTheirSave)
{
    TempDir dir;
    const std::string unicode = Utf16File(u"proxyhost01:80\r\nproxyhost02:81\r\n", false);
    const std::string named = "[Proxy]\r\nCount=1\r\nProxy0_Title=\"Tokyo fast\"\r\n"
                              "Proxy0_HTTP=\"proxyhost03\"\r\nProxy0_HTTPPort=8080\r\n";
    WriteFileBytes(dir.file("unicode.txt"), unicode);
    WriteFileBytes(dir.file("proxy.ini"), named);
    WriteFileBytes(dir.file("as-written.txt"), "proxyhost04:80\r\n");
    const Outcome r = check(dir.path(), {"-q", "--no-check", "--save", "--print", "all",
                                         "unicode.txt", "proxy.ini", "as-written.txt"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "proxyhost01:80\nproxyhost02:81\nproxyhost03:8080\nproxyhost04:80\n");
    // The UTF-16 file is written back as plain bytes, one per character.
    EXPECT_EQ(ReadFileBytes(dir.file("unicode.txt")), "proxyhost01:80\r\nproxyhost02:81\r\n");
    // The browser's file keeps its form, but the title "Tokyo fast" is replaced by the address.
    // That title is what the copy preserves.
    EXPECT_EQ(ReadFileBytes(dir.file("proxy.ini")),
              "[Proxy]\r\nCount=1\r\nProxy0_Title=\"proxyhost03:8080\"\r\n"
              "Proxy0_HTTP=\"proxyhost03\"\r\nProxy0_HTTPPort=8080\r\n");
    EXPECT_EQ(ReadFileBytes(dir.file("unicode.txt.QuorvantelixBak")), unicode);
    EXPECT_EQ(ReadFileBytes(dir.file("proxy.ini.QuorvantelixBak")), named);
    // Written back byte for byte the same, so there is no old content to keep and no copy is made.
    EXPECT_FALSE(exists(dir.file("as-written.txt.QuorvantelixBak")));
    // Said even with -q: the file's old content is now only in the copy.
    EXPECT_EQ(r.err, "quorvantelix-check: list 0: unicode.txt was not written back as it was; "
                     "its old content was copied to unicode.txt.QuorvantelixBak\n"
                     "quorvantelix-check: list 1: proxy.ini was not written back as it was; its "
                     "old content was copied to proxy.ini.QuorvantelixBak\n");
}

TEST(CheckListFiles, ASaveThatWouldEmptyAFileOfLinesIsRefusedUnlessAllowed)
{
    TempDir dir;
    // A space instead of the colon makes these lines no addresses, so the list loads empty
    // although the file has text.
    const std::string spaced = "proxyhost01 80\r\nproxyhost02 81\r\n";
    WriteFileBytes(dir.file("spaced.txt"), spaced);
    WriteFileBytes(dir.file("empty.txt"), "");
    WriteFileBytes(dir.file("good.txt"), "proxyhost03:82\r\n");

    // A file of a single line without an address is refused as well, in a big run too.
    const std::string one = "proxyhost04 83";
    WriteFileBytes(dir.file("one.txt"), one);
    Outcome r;
    // Both kinds of run are tried with both files, four refusals in all; a thread count of 11 is
    // what makes it a big run.
    for (const QStringList& kind : {QStringList{}, QStringList{"--threads", "11"}}) {
        SCOPED_TRACE(kind.isEmpty() ? "by the window's rules" : "a big run");
        for (const char* file : {"spaced.txt", "one.txt"}) {
            SCOPED_TRACE(file);
            // good.txt comes first and is list 0, so the refused file is list 1 in the message.
            // One such file holds back the save of all the lists.
            r = check(dir.path(), QStringList{"--no-check", "--save"} << kind << "good.txt" << file
                                                                      << "empty.txt");
            EXPECT_EQ(r.rc, 2);
            const std::string lines = file == std::string("one.txt") ? "1 line" : "2 lines";
            EXPECT_NE(r.err.find("quorvantelix-check: list 1: " + std::string(file) +
                                 " gave no address in its " + lines +
                                 "; saving would leave the file empty\n"
                                 "quorvantelix-check: nothing was saved; --allow-truncate saves "
                                 "all the same\n"),
                      std::string::npos)
                << r.err;
            // A file that was empty already has nothing to lose and is not complained about.
            EXPECT_EQ(r.err.find("empty.txt gave"), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
    // After the four refused runs the files are untouched, and no copies were made either.
    EXPECT_EQ(ReadFileBytes(dir.file("spaced.txt")), spaced);
    EXPECT_EQ(ReadFileBytes(dir.file("one.txt")), one);
    EXPECT_FALSE(exists(dir.file("spaced.txt.QuorvantelixBak")));
    EXPECT_FALSE(exists(dir.file("one.txt.QuorvantelixBak")));

    // With the option the save goes through and the file ends up empty, but its old lines are
    // copied first, so they can still be recovered.
    r = check(dir.path(),
              {"--no-check", "--save", "--allow-truncate", "good.txt", "spaced.txt", "empty.txt"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(dir.file("spaced.txt")), "");
    EXPECT_EQ(ReadFileBytes(dir.file("spaced.txt.QuorvantelixBak")), spaced);
    EXPECT_NE(r.err.find("spaced.txt was not written back as it was"), std::string::npos) << r.err;
    // A file that loads as it is written, and an empty one, lose nothing.
    EXPECT_FALSE(exists(dir.file("good.txt.QuorvantelixBak")));
    EXPECT_FALSE(exists(dir.file("empty.txt.QuorvantelixBak")));
    EXPECT_EQ(ReadFileBytes(dir.file("good.txt")), "proxyhost03:82\r\n");
}

} // namespace
