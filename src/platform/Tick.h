#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary origin, wrapping at 2^32 like the system tick counter.
std::uint32_t GetTickCount();

// Milliseconds from `start` to `now`, correct across one wrap of the counter.
inline std::uint32_t TickDiff(std::uint32_t start, std::uint32_t now) { return now - start; }

// Shifts every later GetTickCount() result by `offset`, so tests can make the counter wrap.
// Returns the previous shift.
std::uint32_t SetTickOffsetForTesting(std::uint32_t offset);

// A shift of the tick counter for as long as it lives; the previous one comes back after.
class ScopedTickOffset
{
public:
    explicit ScopedTickOffset(std::uint32_t offset) : m_previous(SetTickOffsetForTesting(offset)) {}
    ~ScopedTickOffset() { SetTickOffsetForTesting(m_previous); }
    ScopedTickOffset(const ScopedTickOffset&) = delete;
    ScopedTickOffset& operator=(const ScopedTickOffset&) = delete;

private:
    std::uint32_t m_previous;
};

// While frozen, the counter stands where it was when frozen (the shift still applies), so
// tests can set an exact elapsed time. Returns whether it was frozen.
bool SetTickFrozenForTesting(bool frozen);

// The tick counter frozen for as long as this lives.
class ScopedTickFreeze
{
public:
    ScopedTickFreeze() : m_previous(SetTickFrozenForTesting(true)) {}
    ~ScopedTickFreeze() { SetTickFrozenForTesting(m_previous); }
    ScopedTickFreeze(const ScopedTickFreeze&) = delete;
    ScopedTickFreeze& operator=(const ScopedTickFreeze&) = delete;

private:
    bool m_previous;
};

// Sleep for the given number of milliseconds.
void Sleep(std::uint32_t milliseconds);

} // namespace platform
