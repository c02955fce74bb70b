/*
 * Runs a single probe of one entry and turns the engine's callback into a plain return value by
 * waiting on a future. It also posts the view's redraw message for an entry.
 */
#include "check/CheckRun.h"
#include "check/NetExchange.h"
#include "check/ProbeCore.h"
#include "check/ProbeEngine.h"
#include "check/ProbeEntry.h"
#include "check/ProbeRecord.h"
#include "check/ProxyAccess.h"
#include "platform/Message.h"
#include "platform/NamedMutex.h"
#include "proxylist/ProxyList.h"

#include <future>
#include <string>

void PostViewUpdate(platform::MessageTarget* hWnd, int nList, int nIndex)
{
    platform::PostMessage(hWnd, WM_VIEW_UPDATE, static_cast<std::uintptr_t>(nList), nIndex);
}

int CheckProxy(CProxyList& list, const SettingsRecord& settings, const RunOptions& run,
               std::string strURL, platform::MessageTarget* hWnd, int nList, int nIndex)
{
    ProbeRecord record(list, settings, hWnd, nList, nIndex);
    // The callback refers to this local, so the function must not return before the outcome is
    // set. It may be set just once, as a second set_value throws.
    std::promise<int> result;
    ProbeEngine::Shared().Probe(
        record, list.m_strHost[nIndex], list.m_nPort[nIndex], strURL,
        AccessOf(&list.m_form[nIndex], run), settings,
        [&result](int outcome) { result.set_value(outcome); }, ProbeStop());
    return result.get_future().get();
}
