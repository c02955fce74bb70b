// What a list name can stand for besides a file on a POSIX system: a FIFO, a device, a
// socket, a file the user may not read. None of them may hold the caller.
#include "OrdinaryUser.h"
#include "TempDir.h"
#include "platform/Files.h"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

TEST(OpenRegularFile, NothingButARegularFileIsOpenedAndNoneIsWaitedFor)
{
    TempDir dir;
    const std::string fifo = dir.file("fifo.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string socketPath = dir.file("socket");
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string link = dir.file("link-to-fifo");
    ASSERT_EQ(::symlink("fifo.txt", link.c_str()), 0);

    const struct
    {
        std::string path;
        const char* why;
    } rows[] = {
        // No writer: a blocking open would wait for one for ever.
        {fifo, "it is a FIFO, not a file"},
        {link, "it is a FIFO, not a file"},
        // Endless.
        {"/dev/zero", "it is a device, not a file"},
        {"/dev/null", "it is a device, not a file"},
        {socketPath, "it is a socket, not a file"},
    };
    // Should an open wait after all, the alarm ends the test program instead of the test
    // waiting for the time-out of the whole suite.
    ::alarm(20);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const auto start = std::chrono::steady_clock::now();
        std::string why;
        EXPECT_EQ(platform::OpenRegularFile(row.path, &why), nullptr);
        EXPECT_EQ(why, row.why);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    ::alarm(0);
    ::close(s);
}

TEST(OpenRegularFile, AFileTheUserMayNotReadIsRefusedWithTheSystemsReason)
{
    std::string why;
    if (!testsupport::OrdinaryUserAvailable(why))
        GTEST_SKIP() << why;
    TempDir dir;
    const std::string locked = dir.file("locked.txt");
    WriteFileBytes(locked, "proxyhost01:80\r\n");
    ::chmod(locked.c_str(), 0200);
    testsupport::HandToOrdinaryUser(dir.path());
    testsupport::RunAsOrdinaryUser([&] {
        std::string reason;
        EXPECT_EQ(platform::OpenRegularFile(locked, &reason), nullptr);
        EXPECT_EQ(reason, "permission denied");
    });
}

} // namespace
