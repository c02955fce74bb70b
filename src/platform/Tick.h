#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary origin, wrapping at 2^32 like the system tick counter.
std::uint32_t GetTickCount();

// Milliseconds from `start` to `now`, correct across one wrap of the counter.
inline std::uint32_t TickDiff(std::uint32_t start, std::uint32_t now) { return now - start; }

// Shifts every later GetTickCount() result by `offset`, so tests can make the counter wrap.
void SetTickOffsetForTesting(std::uint32_t offset);

// Sleep for the given number of milliseconds.
void Sleep(std::uint32_t milliseconds);

} // namespace platform
