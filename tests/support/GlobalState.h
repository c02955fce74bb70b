#pragma once

#include "check/RunSwitches.h"
#include "proxylist/ProxyList.h"
#include "settings/Settings.h"

namespace testsupport {

// The program's process-wide state as at start: zero settings, four empty lists, no list
// file backed up yet, the run's switches at their first values.
inline void ResetGlobalState()
{
    g_Settings = SettingsRecord{};
    for (CProxyList& list : g_ProxyList)
        list.Clear();
    ForgetListFileBackups();
    RestoreRunSwitches(RunSwitchValues{});
}

// Every piece of process-wide state (settings, lists, backups made, the run's switches):
// saved and then reset to the state at start when made, and put back when it goes. A
// fixture holds one as its first member, so that each test starts as the program does and
// leaves nothing behind for the next.
class ProcessStateGuard
{
public:
    ProcessStateGuard() : m_settings(g_Settings), m_switches(SaveRunSwitches())
    {
        for (int i = 0; i < NUM_LISTS; ++i)
            m_lists[i] = g_ProxyList[i];
        ResetGlobalState();
    }
    ~ProcessStateGuard()
    {
        g_Settings = m_settings;
        for (int i = 0; i < NUM_LISTS; ++i)
            g_ProxyList[i] = m_lists[i];
        ForgetListFileBackups();
        RestoreRunSwitches(m_switches);
    }
    ProcessStateGuard(const ProcessStateGuard&) = delete;
    ProcessStateGuard& operator=(const ProcessStateGuard&) = delete;

private:
    SettingsRecord m_settings;
    CProxyList m_lists[NUM_LISTS];
    RunSwitchValues m_switches;
};

} // namespace testsupport
