/*
 * Runs small /bin/sh scripts through RunTool and checks what comes back: the output, the exit
 * status or signal, the time limit, a failed start, and the sentence DescribeFailure makes of
 * each. The last test looks programs up with FindOnPath in a directory tree of its own. Standard
 * input, PATH and the current directory belong to the whole process, so the tests that change them
 * save the old value first and restore it before they end.
 */
#include "browserproxy/ToolRunner.h"
#include "TempDir.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;
using browserproxy::FindOnPath;
using browserproxy::RunTool;

namespace {

TEST(ToolRunner, ArgumentsArriveAsGivenWithoutAShell)
{
    // sh -c prints each argument it was handed; none of them is ever interpreted.
    const auto r = RunTool(
        "/bin/sh", {"-c", "printf '[%s]' \"$@\"", "sh", "a b", "$(id)", "; echo x", "*", "", "-n"});
    EXPECT_TRUE(r.Succeeded());
    // The "sh" after the script becomes $0, so "$@" starts at "a b". printf repeats its format for
    // each argument, and the brackets make the empty one visible as [].
    EXPECT_EQ(r.out, "[a b][$(id)][; echo x][*][][-n]");
}

TEST(ToolRunner, HowARunEnds)
{
    const struct
    {
        const char* name;
        std::string script;
        // An exitCode of -1 means there was no exit status, and a signal of 0 that none is
        // reported. A run over time has both, so only timedOut tells it apart.
        int exitCode, signal;
        // One of the two slow rows closes its standard output before it sleeps: the end of the
        // output must not be taken for the end of the run.
        bool timedOut;
        std::string description;
    } rows[] = {
        {"success", "echo out; exit 0", 0, 0, false, "tool が終了コード 0 で終わりました"},
        {"exit status", "exit 3", 3, 0, false, "tool が終了コード 3 で終わりました"},
        {"signal", "kill -9 $$", -1, 9, false, "tool がシグナル 9 で終わりました"},
        {"too long", "sleep 30", -1, 0, true, "tool が時間内に終わりません"},
        {"too long with its output closed", "exec >&-; sleep 30", -1, 0, true,
         "tool が時間内に終わりません"},
        {"input is empty", "read line && exit 1; exit 0", 0, 0, false,
         "tool が終了コード 0 で終わりました"},
    };
    // Our own standard input holds a line: a tool must not get it.
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    // Five bytes fit in the pipe's buffer, so this does not block although nobody reads yet. If a
    // tool inherited this input, the last row's read would succeed and the script would exit with
    // 1.
    ASSERT_EQ(::write(input[1], "line\n", 5), 5);
    ::close(input[1]);
    const int savedInput = ::dup(0);
    ::dup2(input[0], 0);
    ::close(input[0]);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A short limit where the run is to exceed it, a long one where it must not.
        const auto limit = std::chrono::milliseconds(row.timedOut ? 300 : 20000);
        const auto start = std::chrono::steady_clock::now();
        const auto r = RunTool("/bin/sh", {"-c", row.script}, limit);
        // Far above the 300 ms limit and far below the 30 s sleep, so a slow run must have been
        // cut off, not waited for.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(r.startError, 0);
        EXPECT_EQ(r.exitCode, row.exitCode);
        EXPECT_EQ(r.signal, row.signal);
        EXPECT_EQ(r.timedOut, row.timedOut);
        EXPECT_EQ(r.Succeeded(), row.exitCode == 0);
        EXPECT_EQ(browserproxy::DescribeFailure("tool", r), row.description);
    }
    ::dup2(savedInput, 0);
    ::close(savedInput);
    EXPECT_EQ(RunTool("/bin/sh", {"-c", "echo out"}).out, "out\n");

    // A program that cannot be started is reported in startError, apart from any exit status. The
    // message ends with a reason from the system, so only its beginning is compared.
    const auto missing = RunTool("/nonexistent/tool", {});
    EXPECT_NE(missing.startError, 0);
    EXPECT_FALSE(missing.Succeeded());
    EXPECT_TRUE(
        browserproxy::DescribeFailure("tool", missing).starts_with("tool を起動できません: "));
}

TEST(ToolRunner, ARunOverTimeEndsWithEverythingItStarted)
{
    // A tool that hangs in a child of its own: the child goes too, and with it the hold
    // on our standard output and error.
    const auto r =
        RunTool("/bin/sh", {"-c", "sleep 30 & echo $!; wait"}, std::chrono::milliseconds(2000));
    // The shell prints the child's process id at once and then waits; two seconds leave it time to
    // do so before the limit.
    EXPECT_TRUE(r.timedOut);
    const std::string child = r.out.substr(0, r.out.find('\n'));
    ASSERT_FALSE(child.empty());
    // Gone, or a zombie waiting for its new parent.
    std::string stat;
    // The child may take a moment to disappear, so this looks up to 100 times, 10 ms apart: about
    // one second.
    for (int i = 0; i < 100; ++i) {
        stat = testsupport::ReadFileBytes("/proc/" + child + "/stat");
        // In /proc/PID/stat the state letter follows the program name in parentheses, so ") Z" is
        // a zombie. An empty read means the entry is gone.
        if (stat.empty() || stat.find(") Z") != std::string::npos)
            break;
        ::usleep(10000);
    }
    EXPECT_TRUE(stat.empty() || stat.find(") Z") != std::string::npos) << stat;
}

TEST(ToolRunner, FindsProgramsOnThePathOnly)
{
    TempDir dir;
    for (const char* d : {"a", "b", "c"})
        std::filesystem::create_directory(dir.file(d));
    WriteFileBytes(dir.file("a/plain"), "not a program");   // not executable
    std::filesystem::create_directory(dir.file("b/plain")); // a directory
    WriteFileBytes(dir.file("c/plain"), "#!/bin/sh\n");
    ::chmod(dir.file("c/plain").c_str(), 0755);
    WriteFileBytes(dir.file("b/tool"), "#!/bin/sh\n");
    ::chmod(dir.file("b/tool").c_str(), 0755);
    WriteFileBytes(dir.file("c/tool"), "#!/bin/sh\n");
    ::chmod(dir.file("c/tool").c_str(), 0755);
    WriteFileBytes(dir.file("here"), "#!/bin/sh\n"); // in the current directory
    ::chmod(dir.file("here").c_str(), 0755);

    // Copied into a string, because setenv may invalidate the pointer getenv returned.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    const struct
    {
        const char* name;
        // An empty `found` means the program was not found.
        std::string path, tool, found;
    } rows[] = {
        {"skips what cannot run", dir.file("a") + ":" + dir.file("b") + ":" + dir.file("c"),
         "plain", dir.file("c/plain")},
        {"the first one found", dir.file("b") + ":" + dir.file("c"), "tool", dir.file("b/tool")},
        {"not on the path", dir.file("a"), "tool", ""},
        {"an empty entry is not the current directory", ":" + dir.file("a") + ":", "here", ""},
        {"nor is a dot entry skipped", ".", "here", "./here"},
        {"a name with a slash is not searched", dir.file("b"), "b/tool", ""},
        {"no name", dir.file("b"), "", ""},
    };
    const auto oldDir = std::filesystem::current_path();
    // From here "here" and "b/tool" both exist relative to the current directory, so the rows that
    // expect nothing for them show that FindOnPath does not fall back to it.
    std::filesystem::current_path(dir.path());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ::setenv("PATH", row.path.c_str(), 1);
        EXPECT_EQ(FindOnPath(row.tool), row.found);
    }
    ::setenv("PATH", oldPath.c_str(), 1);
    std::filesystem::current_path(oldDir);
}

} // namespace
