#include "check/HandshakeGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Past the limit the handshakes wait, and each one that leaves lets the first waiting in,
// whatever way the handshake ended, until none is left under way.
TEST(HandshakeGate, LetsInUpToItsLimitAndTheWaitingInTurn)
{
    HandshakeGate gate(3);
    std::vector<int> in;
    for (int i = 0; i < 7; ++i)
        gate.Enter([&in, i] { in.push_back(i); });
    EXPECT_EQ(in, (std::vector<int>{0, 1, 2}));
    gate.Leave();
    EXPECT_EQ(in, (std::vector<int>{0, 1, 2, 3}));
    gate.Leave();
    gate.Leave();
    EXPECT_EQ(in, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    for (int i = 0; i < 5; ++i)
        gate.Leave();
    EXPECT_EQ(in.size(), 7u);
    // All have left: the next three go straight in again, the fourth waits.
    for (int i = 7; i < 11; ++i)
        gate.Enter([&in, i] { in.push_back(i); });
    EXPECT_EQ(in.size(), 10u);
}

// From many threads at once, as the engine's probes enter and leave: never more than the
// limit under way, and every handshake let in in the end.
TEST(HandshakeGate, HoldsItsLimitAcrossThreads)
{
    constexpr int kLimit = 4, kThreads = 8, kEach = 100;
    HandshakeGate gate(kLimit);
    std::atomic<int> under{0}, most{0}, done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                // The handshake runs where it was let in, then leaves.
                gate.Enter([&] {
                    const int now = ++under;
                    int seen = most.load();
                    while (now > seen && !most.compare_exchange_weak(seen, now)) {
                    }
                    --under;
                    ++done;
                    gate.Leave();
                });
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(done.load(), kThreads * kEach);
    EXPECT_LE(most.load(), kLimit);
    EXPECT_GE(most.load(), 1);
}

} // namespace
