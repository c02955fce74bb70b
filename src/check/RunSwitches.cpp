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
    return {s.protocol.load(),    s.detectProtocol.load(),
            s.anonymity,          s.stopRequested.load(),
            s.interrupted.load(), s.server,
            s.defaultLogin,       s.targets};
}

void RestoreRunSwitches(const RunSwitchValues& values)
{
    RunSwitches& s = Switches();
    s.protocol.store(values.protocol);
    s.detectProtocol.store(values.detectProtocol);
    s.anonymity = values.anonymity;
    s.stopRequested.store(values.stopRequested);
    s.probeStop.Reset();
    s.interrupted.store(values.interrupted);
    s.server = values.server;
    s.defaultLogin = values.defaultLogin;
    s.targets = values.targets;
}
