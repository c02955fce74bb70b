#include "platform/Tick.h"

#include <atomic>
#include <windows.h>

namespace platform {

namespace {
std::atomic<std::uint32_t> g_tickOffset{0};
}

std::uint32_t GetTickCount()
{
    return static_cast<std::uint32_t>(::GetTickCount()) + g_tickOffset.load();
}

std::uint32_t SetTickOffsetForTesting(std::uint32_t offset)
{
    return g_tickOffset.exchange(offset);
}

void Sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

} // namespace platform
