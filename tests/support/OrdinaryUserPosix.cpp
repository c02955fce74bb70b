/*
 * Lets test code meet file permissions as a non-root user would. When the effective uid is not 0,
 * the work stays in this process. As root, inChild forks, the child gives up its ids through
 * BecomeOrdinaryUser, and only an exit status comes back, so the parent remains root.
 */
#include "OrdinaryUser.h"

#include <cstdio>
#include <filesystem>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

constexpr uid_t kUid = 65534;
constexpr gid_t kGid = 65534;

// Runs `body` in a forked child that became the ordinary user; the child's exit status.
int inChild(const std::function<int()>& body)
{
    // Text still buffered at the fork would be copied into the child and printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // Status 3 means the ids could not be dropped, in which case `body` is not run.
        const int rc = BecomeOrdinaryUser() ? body() : 3;
        // _exit does not flush stdio, so the child's failure messages would be lost without this.
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(rc);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

bool OrdinaryUserAvailable(std::string& why)
{
    if (::geteuid() != 0)
        return true;
    // An ordinary user must not be able to read a file of root's with mode 000.
    std::string probe = (std::filesystem::temp_directory_path() / "qv-ordinary-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        why = "no probe file could be made to test the unprivileged user";
        return false;
    }
    ::fchmod(fd, 0);
    ::close(fd);
    // 4 means the mode 000 file was still readable, 0 that access was refused.
    const int rc = inChild([&] { return ::access(probe.c_str(), R_OK) == 0 ? 4 : 0; });
    ::unlink(probe.c_str());
    if (rc == 0)
        return true;
    why = rc == 4 ? "uid 65534 may still read every file here (capabilities?)"
                  : "this root process cannot drop to uid 65534 (no CAP_SETUID?)";
    return false;
}

void HandToOrdinaryUser(const std::string& dir)
{
    if (::geteuid() != 0)
        return;
    ::lchown(dir.c_str(), kUid, kGid);
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
        ::lchown(e.path().c_str(), kUid, kGid);
}

bool BecomeOrdinaryUser()
{
    if (::geteuid() != 0)
        return true;
    // The order matters: changing groups needs root, so setuid, which gives it up for good, comes
    // last.
    return ::setgroups(0, nullptr) == 0 && ::setgid(kGid) == 0 && ::setuid(kUid) == 0 &&
           ::geteuid() == kUid;
}

void RunAsOrdinaryUser(const std::function<void()>& body)
{
    if (::geteuid() != 0) {
        body();
        return;
    }
    const int rc = inChild([&] {
        body();
        // Failures are recorded in the child's own memory, so the exit status has to carry them to
        // the parent.
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(rc, 0) << "the scenario failed as uid " << kUid << " (its failures are above)";
}

} // namespace testsupport
