#include "check/RunSwitches.h"

RunSwitches& Switches()
{
    // Made on first use and kept to the end of the process, as detached workers may still
    // read it then.
    static RunSwitches* switches = new RunSwitches;
    return *switches;
}

RunSwitchValues SaveRunSwitches()
{
    const RunSwitches& s = Switches();
    return {s.stopRequested.load(), s.interrupted.load(), s.server};
}

void RestoreRunSwitches(const RunSwitchValues& values)
{
    RunSwitches& s = Switches();
    s.stopRequested.store(values.stopRequested);
    s.probeStop.Reset();
    s.interrupted.store(values.interrupted);
    s.server = values.server;
}
