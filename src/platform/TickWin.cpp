/*
 * Serves the system's tick counter, or the tick stored when it was frozen, plus an offset that
 * wraps modulo 2^32.
 */
#include "platform/Tick.h"

#include <windows.h>

#include <atomic>

namespace platform {

namespace {
std::atomic<std::uint32_t> g_tickOffset{0};
std::atomic<bool> g_tickFrozen{false};
std::atomic<std::uint32_t> g_frozenTick{0};
} // namespace

std::uint32_t GetTickCount()
{
    // The leading :: is needed: without it the name would find this function and recurse.
    const std::uint32_t tick =
        g_tickFrozen.load() ? g_frozenTick.load() : static_cast<std::uint32_t>(::GetTickCount());
    return tick + g_tickOffset.load();
}

std::uint32_t SetTickOffsetForTesting(std::uint32_t offset)
{
    return g_tickOffset.exchange(offset);
}

bool SetTickFrozenForTesting(bool frozen)
{
    // Only the change to frozen takes a new tick, so nested freezes share one.
    if (frozen && !g_tickFrozen.load())
        g_frozenTick.store(static_cast<std::uint32_t>(::GetTickCount()));
    return g_tickFrozen.exchange(frozen);
}

void Sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

} // namespace platform
