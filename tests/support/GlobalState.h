#pragma once

#include "check/RunSwitches.h"
#include "proxylist/ProxyList.h"

namespace testsupport {

// The program's process-wide state as at start: no list file backed up yet, the run's
// switches at their first values. The lists and the settings are a document's, or a test's
// own.
inline void ResetGlobalState()
{
    ForgetListFileBackups();
    RestoreRunSwitches(RunSwitchValues{});
}

// Every piece of process-wide state (backups made, the run's switches):
// saved and then reset to the state at start when made, and put back when it goes. A
// fixture holds one as its first member, so that each test starts as the program does and
// leaves nothing behind for the next.
class ProcessStateGuard
{
public:
    ProcessStateGuard() : m_switches(SaveRunSwitches()) { ResetGlobalState(); }
    ~ProcessStateGuard()
    {
        ForgetListFileBackups();
        RestoreRunSwitches(m_switches);
    }
    ProcessStateGuard(const ProcessStateGuard&) = delete;
    ProcessStateGuard& operator=(const ProcessStateGuard&) = delete;

private:
    RunSwitchValues m_switches;
};

} // namespace testsupport
