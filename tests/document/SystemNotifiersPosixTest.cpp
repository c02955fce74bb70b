#include "document/Notifier.h"

#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// A connected pair of local sockets; the first end is watched, the second written to.
struct Pair
{
    Pair() { ok = ::socketpair(AF_UNIX, SOCK_STREAM, 0, fd.data()) == 0; }
    ~Pair()
    {
        for (int f : fd)
            if (f >= 0)
                ::close(f);
    }
    void Poke() const { ASSERT_EQ(::write(fd[1], "x", 1), 1); }
    std::array<int, 2> fd{-1, -1};
    bool ok = false;
};

// Delivers what is ready now; the source waits at most this long for it.
void deliver() { notify::SystemNotifiers().ProcessEvents(2000); }

TEST(SystemNotifiers, OnlyWhatIsWantedAndReadyIsDelivered)
{
    notify::Source& source = notify::SystemNotifiers();
    // Many idle sockets beside the one that is ready.
    std::vector<std::unique_ptr<Pair>> idle;
    std::vector<std::unique_ptr<notify::SocketNotifier>> idleWatch;
    int idleCalls = 0;
    for (int i = 0; i < 200; ++i) {
        idle.push_back(std::make_unique<Pair>());
        ASSERT_TRUE(idle.back()->ok);
        idleWatch.push_back(source.Watch(idle.back()->fd[0], [&](unsigned) { ++idleCalls; }));
        idleWatch.back()->Select(notify::kReadable);
    }
    Pair ready;
    ASSERT_TRUE(ready.ok);
    std::vector<unsigned> got;
    auto watch = source.Watch(ready.fd[0], [&](unsigned events) { got.push_back(events); });
    ready.Poke();
    // Wanting nothing: the bytes wait.
    watch->Select(0);
    source.ProcessEvents(0);
    EXPECT_TRUE(got.empty());
    watch->Select(notify::kReadable | notify::kWritable);
    deliver();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), notify::kReadable | notify::kWritable);
    EXPECT_EQ(idleCalls, 0);
}

// A handler may destroy another socket's notifier, and its own, in the pass that found both
// ready: the other's notice is not delivered, and nothing is touched after it went.
TEST(SystemNotifiers, AHandlerMayEndNotifiersOfThePassItRunsIn)
{
    notify::Source& source = notify::SystemNotifiers();
    Pair a, b;
    ASSERT_TRUE(a.ok && b.ok);
    std::unique_ptr<notify::SocketNotifier> watchA, watchB;
    int calls = 0;
    auto ender = [&](unsigned) {
        ++calls;
        watchA.reset();
        watchB.reset();
    };
    watchA = source.Watch(a.fd[0], ender);
    watchB = source.Watch(b.fd[0], ender);
    watchA->Select(notify::kReadable);
    watchB->Select(notify::kReadable);
    a.Poke();
    b.Poke();
    deliver();
    EXPECT_EQ(calls, 1);

    // The same descriptor watched again after its notifier went is watched afresh.
    int again = 0;
    watchA = source.Watch(a.fd[0], [&](unsigned) { ++again; });
    watchA->Select(notify::kReadable);
    deliver();
    EXPECT_GE(again, 1);
    watchA.reset();
}

// A handler that delivers within its own pass (as a modal loop would) after ending the other
// socket's notifier: the outer pass still holds that entry, which must outlive it.
TEST(SystemNotifiers, AHandlerMayDeliverWithinItsPass)
{
    notify::Source& source = notify::SystemNotifiers();
    Pair a, b;
    ASSERT_TRUE(a.ok && b.ok);
    std::unique_ptr<notify::SocketNotifier> watchA, watchB;
    int calls = 0;
    // Whichever comes first ends the other, then lets the source deliver again.
    auto endOtherAndDeliver = [&](std::unique_ptr<notify::SocketNotifier>& other) {
        return [&](unsigned) {
            if (calls++ > 0)
                return;
            other.reset();
            source.ProcessEvents(0);
        };
    };
    watchA = source.Watch(a.fd[0], endOtherAndDeliver(watchB));
    watchB = source.Watch(b.fd[0], endOtherAndDeliver(watchA));
    watchA->Select(notify::kReadable);
    watchB->Select(notify::kReadable);
    a.Poke();
    b.Poke();
    deliver();
    EXPECT_GE(calls, 1);
    EXPECT_NE(watchA == nullptr, watchB == nullptr);
    watchA.reset();
    watchB.reset();
}

} // namespace
