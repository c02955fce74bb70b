// List file tests that need POSIX: permissions, symbolic links, a file-size limit.
#include "FileSizeLimit.h"
#include "ListFileFixture.h"
#include "OrdinaryUser.h"
#include "platform/Files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

TEST_F(ListFileTest, FailedWriteKeepsTheOldFileAndSaysWhy)
{
    // The target is a directory: nothing can replace it.
    list.Clear();
    list.Insert("proxyhost01", 80, 0);
    list.m_strListFile = dir.path();
    platform::FileFailure failure = failedSave();
    EXPECT_EQ(failure.path, dir.path());
    EXPECT_EQ(failure.action, platform::FileFailure::Action::Create);
    EXPECT_FALSE(failure.reason.empty());

    // A directory we may not write into (meaningless for root, who may write anyway).
    if (::geteuid() != 0) {
        const std::string locked = dir.file("locked");
        ::mkdir(locked.c_str(), 0755);
        const std::string path = locked + "/list.txt";
        WriteFileBytes(path, "old.content:1\r\n");
        ::chmod(locked.c_str(), 0555);
        list.m_strListFile = path;
        EXPECT_FALSE(list.SaveFile());
        EXPECT_EQ(ReadFileBytes(path), "old.content:1\r\n");
        ::chmod(locked.c_str(), 0755);
    }

    // A write that fails halfway (the file-size limit stands in for a full disk).
    const std::string path = dir.file("full.txt");
    WriteFileBytes(path, "old.content:1\r\n");
    list.m_strListFile = path;
    {
        testsupport::FileSizeLimit limit(8);
        failure = failedSave();
    }
    EXPECT_EQ(ReadFileBytes(path), "old.content:1\r\n");
    EXPECT_EQ(failure.path, path);
    EXPECT_EQ(failure.action, platform::FileFailure::Action::Write);

    // An unbound list writes nothing.
    list.m_strListFile.clear();
    EXPECT_TRUE(list.SaveFile());
}

TEST_F(ListFileTest, SaveThroughASymbolicLinkReplacesTheLinkedFile)
{
    const std::string real = dir.file("real.txt");
    const std::string link = dir.file("link.txt");
    WriteFileBytes(real, "old.content:1\r\n");
    ::chmod(real.c_str(), 0640);
    ASSERT_EQ(::symlink("real.txt", link.c_str()), 0);
    list.Clear();
    list.Insert("proxyhost01", 80, 0);
    list.m_strListFile = link;
    ASSERT_TRUE(list.SaveFile());
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFileBytes(real), "proxyhost01:80\r\n");
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ListFileTest, AFileThatCannotBeReadLoadsEmptyQuietlyAndIsNeverReplaced)
{
    std::string why;
    if (!testsupport::OrdinaryUserAvailable(why))
        GTEST_SKIP() << why;
    const std::string locked = dir.file("locked.txt");
    const std::string writeOnly = dir.file("write-only.txt");
    const std::string old = "proxyhost01:80\r\nproxyhost02:81\r\n";
    WriteFileBytes(locked, old);
    WriteFileBytes(writeOnly, old);
    ::chmod(locked.c_str(), 0);
    ::chmod(writeOnly.c_str(), 0200);
    const std::string folder = dir.file("folder");
    ::mkdir(folder.c_str(), 0755);
    testsupport::HandToOrdinaryUser(dir.path());
    const auto loadAndSave = [&](const std::string& path) {
        SCOPED_TRACE(path);
        list.LoadFile(path);
        EXPECT_EQ(list.m_nCount, 0);
        EXPECT_EQ(list.m_strListFile, path);
        EXPECT_TRUE(list.m_load.unreadable);
        list.Insert("proxyhost09", 80, 0);
        const platform::FileFailure failure = failedSave();
        EXPECT_EQ(failure.path, path);
        EXPECT_EQ(failure.action, platform::FileFailure::Action::Write);
        // Why it was not read when loaded.
        EXPECT_FALSE(list.m_load.problem.empty());
        EXPECT_NE(failure.reason.find(list.m_load.problem), std::string::npos) << failure.reason;
    };
    testsupport::RunAsOrdinaryUser([&] {
        loadAndSave(locked);
        loadAndSave(writeOnly);
        loadAndSave(folder);
    });
    // This one opens, but reading fails at its first byte (nothing is mapped at address 0).
    if (platform::IsReadableFile("/proc/self/mem"))
        loadAndSave("/proc/self/mem");
    for (const std::string& path : {locked, writeOnly}) {
        ::chmod(path.c_str(), 0600);
        EXPECT_EQ(ReadFileBytes(path), old) << path;
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"folder", "locked.txt", "write-only.txt"}));

    // A file that is not there holds nothing to lose: the save creates it.
    const std::string fresh = dir.file("fresh.txt");
    list.LoadFile(fresh);
    list.Insert("proxyhost09", 80, 0);
    EXPECT_TRUE(list.SaveFile());
    EXPECT_EQ(ReadFileBytes(fresh), "proxyhost09:80\r\n");
}

// A file whose save loses content must be copied first; one that can no longer be read by
// then cannot be copied, so it is not replaced either (it is not gone, only unreadable).
TEST_F(ListFileTest, ALossySaveOfAFileThatBecameUnreadableIsRefused)
{
    std::string why;
    if (!testsupport::OrdinaryUserAvailable(why))
        GTEST_SKIP() << why;
    const std::string path = dir.file("list.txt");
    const std::string old = "a comment\r\nproxyhost01:80\r\n";
    WriteFileBytes(path, old);
    testsupport::HandToOrdinaryUser(dir.path());
    testsupport::RunAsOrdinaryUser([&] {
        list.LoadFile(path);
        ASSERT_TRUE(list.SaveLosesFileContent());
        ::chmod(path.c_str(), 0200);
        const platform::FileFailure failure = failedSave();
        EXPECT_EQ(failure.path, path);
        EXPECT_EQ(failure.action, platform::FileFailure::Action::Write);
        EXPECT_NE(failure.reason.find("permission denied"), std::string::npos) << failure.reason;
        ::chmod(path.c_str(), 0600);
    });
    EXPECT_EQ(ReadFileBytes(path), old);
    EXPECT_EQ(names(), (std::vector<std::string>{"list.txt"}));
}

TEST_F(ListFileTest, ASaveKilledMidwayLeavesAHiddenFileThatTheNextSaveClears)
{
    const std::string path = dir.file("list.txt");
    WriteFileBytes(path, "old.content:1\r\n");
    list.Clear();
    for (int i = 0; i < 50; ++i)
        list.Insert("many.host" + std::to_string(i), 80, i);
    list.m_strListFile = path;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A write past the file-size limit ends the process as a kill would, mid-write.
        rlimit lim = {0, 0};
        ::setrlimit(RLIMIT_CORE, &lim);
        ::getrlimit(RLIMIT_FSIZE, &lim);
        lim.rlim_cur = 64;
        ::setrlimit(RLIMIT_FSIZE, &lim);
        std::signal(SIGXFSZ, SIG_DFL);
        list.SaveFile();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    EXPECT_EQ(ReadFileBytes(path), "old.content:1\r\n");
    const std::vector<std::string> left = names();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_TRUE(left[0].starts_with(".list.txt.qvtmp-")) << left[0];
    EXPECT_EQ(left[0].size(), std::string(".list.txt.qvtmp-XXXXXX").size()) << left[0];

    ASSERT_TRUE(list.SaveFile());
    EXPECT_EQ(names(), std::vector<std::string>{"list.txt"});
    EXPECT_TRUE(ReadFileBytes(path).starts_with("many.host0:80\r\n"));
}

TEST_F(ListFileTest, AReadErrorEndsTheReading)
{
    // A stream that gives one line, fails once (as a read that a signal interrupts), and
    // would then give another line.
    struct Pieces
    {
        int call = 0;
    } pieces;
    cookie_io_functions_t io = {};
    io.read = [](void* cookie, char* buf, size_t size) -> ssize_t {
        const char* const answers[] = {"proxyhost01:80\n", nullptr, "proxyhost02:81\n"};
        const int call = static_cast<Pieces*>(cookie)->call++;
        if (call >= 3)
            return 0;
        if (!answers[call]) {
            errno = EINTR;
            return -1;
        }
        const size_t n = std::min(size, std::strlen(answers[call]));
        std::memcpy(buf, answers[call], n);
        return static_cast<ssize_t>(n);
    };
    std::FILE* file = ::fopencookie(&pieces, "r", io);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(list.ReadLines(file));
    std::fclose(file);
    EXPECT_EQ(hosts(), "proxyhost01:80;");
    EXPECT_EQ(pieces.call, 2); // nothing was read after the failure
}

} // namespace
