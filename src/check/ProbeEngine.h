#pragma once

#include "check/ProbeCore.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class ExchangeStop;

// The event loop that a run's probes share: a few threads over non-blocking sockets
// (epoll on Linux, completion ports on Windows), so a run can hold tens of thousands of
// probes at once. Each probe is the same probe as RunProbe makes on a blocking socket:
// the same steps, lines, time and verdict, written into its sink; its connect, tunnel and
// answer each have the time-out as their deadline.
class ProbeEngine
{
public:
    // `threads` 0: a few, by the machine's cores.
    explicit ProbeEngine(int threads = 0);
    // Every probe must have ended (its `done` called) before the engine goes; timers still
    // pending are dropped uncalled.
    ~ProbeEngine();
    ProbeEngine(const ProbeEngine&) = delete;
    ProbeEngine& operator=(const ProbeEngine&) = delete;

    // The probe's result, as RunProbe returns it.
    using Done = std::function<void(int result)>;

    // Starts one probe of host:port for `url` and returns at once. `sink` must live until
    // `done` has been called, on one of the engine's threads, after the probe's last
    // write into the sink. `stop` cuts it as it cuts every exchange.
    void Probe(ProbeSink& sink, const std::string& host, int port, const std::string& url,
               Done done, ExchangeStop& stop);

    // Runs `task` on one of the engine's threads, at once or after `delay`.
    void Post(std::function<void()> task);
    void After(std::chrono::milliseconds delay, std::function<void()> task);

    // Runs `task`, which may block, on a thread away from the loop, then `then` on the loop.
    void Blocking(std::function<void()> task, std::function<void()> then);

    int Threads() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};
