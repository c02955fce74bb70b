#pragma once

#include "check/NetExchange.h"

#include <atomic>

// What the built-in server keeps beside the settings: its two time limits and how many
// connections each has closed since the program started.
struct ServerFigures
{
    int idleTimeoutMs = 30000;
    int headerDeadlineMs = 30000;
    int idleClosed = 0;
    int deadlineClosed = 0;
};

// What stands for the whole process rather than for one run, in one place: the stop of the
// run under way and the cut of its probes (a process runs one at a time, and Ctrl+C reaches
// the process, not a run), Ctrl+C in the checker, and the figures of the process's one
// built-in server. The accessors of each part read and write here.
struct RunSwitches
{
    std::atomic<bool> stopRequested{false};
    ExchangeStop probeStop;
    std::atomic<bool> interrupted{false};
    ServerFigures server;
};
RunSwitches& Switches();

// The switches' values, to be put back later (a test leaves the process as it found it).
// The probes under way are not part of it: a restore finds none and clears the cut.
struct RunSwitchValues
{
    bool stopRequested = false;
    bool interrupted = false;
    ServerFigures server;
};
RunSwitchValues SaveRunSwitches();
void RestoreRunSwitches(const RunSwitchValues& values);
