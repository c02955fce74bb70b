#include "GlobalState.h"
#include "ProbeSupport.h"
#include "ScriptedServer.h"
#include "check/PoolRun.h"
#include "check/ProtocolDetection.h"

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

namespace {

int openDescriptors()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n;
}

// Fake proxies in a child process of their own, so that the descriptor limit the test sets
// on itself does not keep them from accepting. They answer with the payload after 100 ms,
// so many probes are under way at once. The child ends when the test closes the pipe.
class ChildProxy
{
public:
    ChildProxy()
    {
        int toParent[2], toChild[2];
        if (::pipe(toParent) != 0 || ::pipe(toChild) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(toParent[0]);
            ::close(toChild[1]);
            {
                ScriptedServer proxy([](int, const std::string& request) {
                    if (request.empty())
                        return Exchange{};
                    return Exchange{.delayMs = 100, .answer = HttpAnswer(TestPayload())};
                });
                const int port = proxy.port();
                if (::write(toParent[1], &port, sizeof port) != sizeof port)
                    ::_exit(1);
                char c;
                while (::read(toChild[0], &c, 1) > 0) {
                }
            }
            ::_exit(0);
        }
        ::close(toParent[1]);
        ::close(toChild[0]);
        m_keep = toChild[1];
        if (::read(toParent[0], &m_port, sizeof m_port) != sizeof m_port)
            m_port = 0;
        ::close(toParent[0]);
    }
    ~ChildProxy()
    {
        if (m_keep >= 0)
            ::close(m_keep);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }
    int port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_keep = -1;
    int m_port = 0;
};

// A limit on descriptors far below the probes asked for: the probes that find no socket are
// no tries, they wait for a free one, and every proxy is OK in the end.
TEST(PoolRunLimits, RunningOutOfDescriptorsMakesNoProxyNG)
{
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour checks built in with AddressSanitizer look at the memory behind
    // an object's type table through a pipe whenever their small type cache misses; with no
    // descriptor left they take a sound object for a broken one and stop the program (seen
    // once in ten loaded runs). The thread sanitizer's build, which has no such check, runs
    // this test against the real limit.
    GTEST_SKIP() << "the type checks of this build need descriptors the test takes away";
#endif
    InstallTestPayload();
    SettingsRecord settings;
    ApplyDefaultSettings(settings);
    settings.dTimeout = 20.0;
    ChildProxy proxy;
    ASSERT_GT(proxy.port(), 0);

    std::vector<RunEntry> list(80);
    for (RunEntry& e : list) {
        e.host = "127.0.0.1";
        e.port = proxy.port();
    }
    // A first small run while descriptors are plenty: the proxy answers, so what goes wrong
    // later is the limit's doing.
    std::vector<RunEntry> warmUp(list.begin(), list.begin() + 2);
    settings.nRepeat = 1;
    PoolRun(warmUp, 2, settings, "http://127.0.0.1:1/Quorvantelix.zip").Run();
    ASSERT_EQ(warmUp[0].status, STATUS_OK) << warmUp[0].log;

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // A few for the probes, beside the three of each of the engine's loops (at most four).
    low.rlim_cur = static_cast<rlim_t>(openDescriptors() + 12 + 4 * 3);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

    PoolRun pool(list, 60, settings, "http://127.0.0.1:1/Quorvantelix.zip");
    pool.Run();
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_GT(pool.Shortages(), 0);
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].status, STATUS_OK) << list[i].log;
        EXPECT_EQ(list[i].tries, 1);
        EXPECT_EQ(list[i].log.find("Socket creation error."), std::string::npos);
        // The withdrawn tries left no line behind: one probe's log, once.
        EXPECT_EQ(list[i].log.find("Connecting to"), list[i].log.rfind("Connecting to"));
    }
}

// A connect that finds no local port (EADDRNOTAVAIL) is no try either: the probe is taken
// back, leaves no line, and is made again.
TEST(PoolRunLimits, RunningOutOfLocalPortsMakesNoProxyNG)
{
    InstallTestPayload();
    SettingsRecord settings;
    ApplyDefaultSettings(settings);
    ScriptedServer proxy(
        [](int, const std::string&) { return Exchange{.answer = HttpAnswer(TestPayload())}; });
    EngineSeam seam;
    std::atomic<int> collisions{2};
    seam.connectError = [&] { return collisions.fetch_sub(1) > 0 ? EADDRNOTAVAIL : 0; };
    std::vector<RunEntry> entries(1);
    entries[0].host = "127.0.0.1";
    entries[0].port = proxy.port();
    settings.nRepeat = 2;
    PoolRun pool(entries, 1, settings, "http://127.0.0.1:1/Quorvantelix.zip");
    pool.Run();

    EXPECT_EQ(pool.Shortages(), 2);
    EXPECT_EQ(entries[0].status, STATUS_OK) << entries[0].log;
    EXPECT_EQ(entries[0].tries, 2);
    EXPECT_EQ(entries[0].successes, 2);
    EXPECT_EQ(entries[0].log.find("Connect error."), std::string::npos) << entries[0].log;
    // Two probes' logs, and no line of the two that were taken back.
    const std::size_t first = entries[0].log.find("Connecting to");
    EXPECT_EQ(first, 0u) << entries[0].log;
    EXPECT_EQ(entries[0].log.find("Connecting to", first + 1),
              entries[0].log.rfind("Connecting to"))
        << entries[0].log;
}

// The same during a protocol detection: a probe taken back is made again by the same
// protocol, and the proxy is not taken for one that cannot be reached.
TEST(PoolRunLimits, RunningOutOfLocalPortsDuringADetectionFindsTheProtocolAllTheSame)
{
    testsupport::ProcessStateGuard processState;
    InstallTestPayload();
    SettingsRecord settings;
    ApplyDefaultSettings(settings);
    ScriptedServer proxy(
        [](int, const std::string&) { return Exchange{.answer = HttpAnswer(TestPayload())}; });
    EngineSeam seam;
    std::atomic<int> collisions{2};
    seam.connectError = [&] { return collisions.fetch_sub(1) > 0 ? EADDRNOTAVAIL : 0; };
    std::vector<RunEntry> entries(1);
    entries[0].host = "127.0.0.1";
    entries[0].port = proxy.port();
    RunOptions options;
    options.detectProtocol = true;
    settings.nRepeat = 2;
    PoolRun pool(entries, 1, settings, "http://127.0.0.1:1/Quorvantelix.zip", {}, nullptr, options);
    pool.Run();

    EXPECT_EQ(pool.Shortages(), 2);
    EXPECT_EQ(entries[0].detection.found, ProxyScheme::Http) << entries[0].log;
    EXPECT_EQ(entries[0].detection.tried, SchemeDetection::SchemeBit(ProxyScheme::Http));
    EXPECT_EQ(entries[0].status, STATUS_OK) << entries[0].log;
    EXPECT_EQ(entries[0].tries, 2);
    EXPECT_EQ(entries[0].log.find("Connect error."), std::string::npos) << entries[0].log;
    // The detection's probe and the two of the entry; nothing of those taken back.
    const std::string& log = entries[0].log;
    std::size_t connects = 0;
    for (std::size_t at = log.find("Connecting to"); at != std::string::npos;
         at = log.find("Connecting to", at + 1))
        ++connects;
    EXPECT_EQ(connects, 3u) << log;
}

} // namespace
