#pragma once

#include <chrono>

// The time since it was started, on the clock that never goes back.
class Stopwatch
{
public:
    Stopwatch() : m_start(std::chrono::steady_clock::now()) {}
    void Start() { m_start = std::chrono::steady_clock::now(); }
    double Seconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    }

private:
    std::chrono::steady_clock::time_point m_start;
};
