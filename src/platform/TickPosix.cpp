/*
 * Derives a 32-bit millisecond counter from the steady clock, which setting the system time does
 * not move. The frozen tick and the offset are kept apart in atomics, so the offset can still
 * change while the counter is frozen.
 */
#include "platform/Tick.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {

namespace {
std::atomic<std::uint32_t> g_tickOffset{0};
std::atomic<bool> g_tickFrozen{false};
std::atomic<std::uint32_t> g_frozenTick{0};

std::uint32_t systemTick()
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}
} // namespace

std::uint32_t GetTickCount()
{
    const std::uint32_t tick = g_tickFrozen.load() ? g_frozenTick.load() : systemTick();
    return tick + g_tickOffset.load();
}

std::uint32_t SetTickOffsetForTesting(std::uint32_t offset)
{
    return g_tickOffset.exchange(offset);
}

bool SetTickFrozenForTesting(bool frozen)
{
    // The tick is stored before the flag is raised, so a reader that sees the flag finds it.
    // Freezing again keeps the first tick.
    if (frozen && !g_tickFrozen.load())
        g_frozenTick.store(systemTick());
    return g_tickFrozen.exchange(frozen);
}

void Sleep(std::uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace platform
