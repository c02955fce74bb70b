#pragma once

#include <string>

class CProxyList;
struct RunOptions;
struct SettingsRecord;
namespace platform {
class MessageTarget;
}

// The probes of one entry of a list, as the run makes them: each changes the entry's log,
// figures and status under the result lock and tells `hWnd` with WM_VIEW_UPDATE (nList,
// nIndex), judged by the thresholds of `settings`.

// One probe of entry nIndex through its proxy: 1 for a success, 0 for a failure, -1 when
// the entry's remaining probes are given up.
int CheckProxy(CProxyList& list, const SettingsRecord& settings, const RunOptions& run,
               std::string strURL, platform::MessageTarget* hWnd, int nList, int nIndex);
// One more request for the test URL through the proxy, with a fresh token in its query, to
// see what the proxy forwards to the built-in server; sets m_nAnonymity and logs the
// forwarded head. Tries, successes, times and status stay as they are.
void CheckAnonymity(CProxyList& list, const SettingsRecord& settings, const RunOptions& run,
                    std::string strURL, platform::MessageTarget* hWnd, int nList, int nIndex);
void PostViewUpdate(platform::MessageTarget* hWnd, int nList, int nIndex);
