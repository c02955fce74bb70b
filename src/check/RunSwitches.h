#pragma once

#include "check/Anonymity.h"
#include "check/NetExchange.h"
#include "check/TargetCheck.h"
#include "check/Tunnel.h"

#include <atomic>
#include <vector>

// What the built-in server keeps beside the settings: its two time limits and how many
// connections each has closed since the program started.
struct ServerFigures
{
    int idleTimeoutMs = 30000;
    int headerDeadlineMs = 30000;
    int idleClosed = 0;
    int deadlineClosed = 0;
};

// The process-wide switches of a run beside the settings record, in one place: the tunnel
// protocol, the extra anonymity request, the stop request and the cut of the probes under
// way, Ctrl+C in the checker, and the server's figures. Each is set before a run (or by a
// stop during one) and read by its workers; the accessors of each part read and write here.
struct RunSwitches
{
    std::atomic<ProxyProtocol> protocol{ProxyProtocol::Http};
    // The protocol of an entry without a scheme is found out by probing (ProtocolDetection).
    std::atomic<bool> detectProtocol{false};
    AnonymityOptions anonymity;
    std::atomic<bool> stopRequested{false};
    ExchangeStop probeStop;
    std::atomic<bool> interrupted{false};
    ServerFigures server;
    // The account for proxies whose entry gives none.
    ProxyLogin defaultLogin;
    // The sites fetched through each proxy after its probes.
    std::vector<TargetSpec> targets;
};
RunSwitches& Switches();

// The switches' values, to be put back later (a test leaves the process as it found it).
// The probes under way are not part of it: a restore finds none and clears the cut.
struct RunSwitchValues
{
    ProxyProtocol protocol = ProxyProtocol::Http;
    bool detectProtocol = false;
    AnonymityOptions anonymity;
    bool stopRequested = false;
    bool interrupted = false;
    ServerFigures server;
    ProxyLogin defaultLogin;
    std::vector<TargetSpec> targets;
};
RunSwitchValues SaveRunSwitches();
void RestoreRunSwitches(const RunSwitchValues& values);
