#pragma once

#include "proxylist/ProxyList.h"
#include "settings/Settings.h"

namespace testsupport {

// The program's process-wide state as at start: zero settings, four empty lists, no list
// file backed up yet.
inline void ResetGlobalState()
{
    g_Settings = SettingsRecord{};
    for (CProxyList& list : g_ProxyList)
        list.Clear();
    ForgetListFileBackups();
}

} // namespace testsupport
