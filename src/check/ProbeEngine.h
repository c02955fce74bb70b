#pragma once

#include "check/ProbeCore.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class ExchangeStop;
struct ProxyAccess;
struct SettingsRecord;

// Faults a test puts between the engine and the network; the program installs none.
struct ProbeFaults
{
    enum class Step { Connect, Tunnel, Tls, Send, Answer };
    // Socket creation fails with this system error when it returns one (non-zero).
    std::function<int()> open;
    // The connect fails without reaching the network when this returns true; it is asked
    // once the connect's clock has started.
    std::function<bool()> connect;
    // The connect fails with this system error when it returns one (non-zero), as when the
    // machine has no local port left (EADDRNOTAVAIL).
    std::function<int()> connectError;
    // A pause before the step's own I/O, within its deadline.
    std::function<std::chrono::milliseconds(Step)> delay;
    // Sees each step's deadline as it is set and returns the one to use.
    std::function<std::chrono::milliseconds(Step, std::chrono::milliseconds)> deadline;
    // A send fails when this returns true.
    std::function<bool()> send;
    // Asked after each read that brought bytes or the end: true makes it a receive error.
    std::function<bool()> recv;
};
// In force until replaced (not owned; nullptr: none). Returns the previous one. Set it
// only while no probe runs.
ProbeFaults* SetProbeFaultsForTesting(ProbeFaults* faults);

// The event loop that a run's probes share: a few threads over non-blocking sockets
// (epoll on Linux, completion ports on Windows), so a run can hold tens of thousands of
// probes at once. Each probe is the program's one probe: connect, the tunnel of the run's
// protocol, the request, the answer read until the proxy closes it, the byte comparison and
// the time measured from the end of the send, written into its sink; its connect, tunnel and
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

    // 1 on success, 0 on failure, -1 when the entry is given up, ProbeSink::kProbeShortage
    // when the probe was withdrawn.
    using Done = std::function<void(int result)>;

    // Starts one probe of host:port for `url` and returns at once. `sink` must live until
    // `done` has been called, on one of the engine's threads, after the probe's last
    // write into the sink. `stop` cuts it as it cuts every exchange.
    // `access`: the protocol and the account the entry is probed by (AccessOf). `settings`:
    // the time-out, the give-up threshold and whether the test file is the built-in
    // server's. Both are read here, so neither need outlive the call.
    void Probe(ProbeSink& sink, const std::string& host, int port, const std::string& url,
               const ProxyAccess& access, const SettingsRecord& settings, Done done,
               ExchangeStop& stop);

    // Runs `task` on one of the engine's threads, at once or after `delay`.
    void Post(std::function<void()> task);
    void After(std::chrono::milliseconds delay, std::function<void()> task);

    // Runs `task`, which may block, on a thread away from the loop, then `then` on the loop.
    void Blocking(std::function<void()> task, std::function<void()> then);

    int Threads() const;

    // The engine of the probes that are made one at a time (CheckProxy), made on first use
    // and kept for the life of the process.
    static ProbeEngine& Shared();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};
