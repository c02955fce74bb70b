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

void SetTickOffsetForTesting(std::uint32_t offset) { g_tickOffset.store(offset); }

void Sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

} // namespace platform
