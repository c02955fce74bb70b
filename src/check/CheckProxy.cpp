#include "check/CheckRun.h"
#include "check/NetExchange.h"
#include "check/ProbeCore.h"
#include "check/ProbeEngine.h"
#include "check/ProbeRecord.h"
#include "platform/Message.h"
#include "platform/NamedMutex.h"
#include "proxylist/ProxyList.h"

#include <future>
#include <string>

void CProxyList::PostViewUpdate(platform::MessageTarget* hWnd, int nList, int nIndex)
{
    platform::PostMessage(hWnd, WM_VIEW_UPDATE, static_cast<std::uintptr_t>(nList), nIndex);
}

int CProxyList::CheckProxy(std::string strURL, platform::MessageTarget* hWnd, int nList, int nIndex)
{
    ProbeRecord record(*this, hWnd, nList, nIndex);
    std::promise<int> result;
    ProbeEngine::Shared().Probe(
        record, m_strHost[nIndex], m_nPort[nIndex], strURL, &m_form[nIndex],
        [&result](int outcome) { result.set_value(outcome); }, ProbeStop());
    return result.get_future().get();
}
