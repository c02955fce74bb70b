#pragma once

#include "document/Notifier.h"

#include <chrono>
#include <functional>
#include <future>

namespace testsupport {

// Runs the event loop in force (Qt's in the Qt test programs, the system's own source of
// notices elsewhere) until `done` holds or `seconds` have passed; true when it held.
inline bool SpinUntil(const std::function<bool()>& done, int seconds = 20)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        notify::Notifiers().ProcessEvents(10);
    }
    return true;
}

// Runs `work` on another thread while this thread's event loop keeps serving, and returns
// its result (the default value when it did not finish in time).
template <typename F> auto ServeWhile(F work, int seconds = 30) -> decltype(work())
{
    auto future = std::async(std::launch::async, std::move(work));
    SpinUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
              seconds);
    return future.get();
}

} // namespace testsupport
