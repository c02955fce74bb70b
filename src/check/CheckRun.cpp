#include "check/CheckRun.h"

#include "check/RunSwitches.h"

#include "check/Anonymity.h"
#include "check/NetExchange.h"

#include "platform/Message.h"
#include "platform/NamedMutex.h"
#include "platform/Tick.h"
#include "proxylist/ProxyList.h"
#include "settings/Settings.h"

#include <atomic>
#include <thread>

CHECKPARAM g_CheckParam[NUM_LISTS][MAX_PROXY];
int g_nThread = 0;

namespace {

constexpr std::uint32_t kPollMs = 500;
std::atomic<int> g_dispatchersActive{0};
static_assert(std::atomic<bool>::is_always_lock_free);

int runningWorkers(platform::NamedMutex& counter)
{
    platform::NamedLock lock(counter);
    return g_nThread;
}

} // namespace

int CheckRunsActive() { return g_dispatchersActive.load(); }

bool WaitForCheckRunsToReturn(int timeoutMs)
{
    for (int waited = 0; g_dispatchersActive.load() > 0; ++waited) {
        if (waited >= timeoutMs)
            return false;
        platform::Sleep(1);
    }
    return true;
}

void RequestCheckStop() { Switches().stopRequested.store(true); }

bool CheckStopRequested() { return Switches().stopRequested.load(); }

std::string TestUrl()
{
    if (g_nServerMode != 0)
        return "http://" + FormatHostPort(g_strHostAddr, g_nPort) + "/" + g_strTestFile;
    return "http://" + g_strServerURL + "/" + g_strTestFile;
}

unsigned CheckProxyThread(void* pParam)
{
    const CHECKPARAM* param = static_cast<const CHECKPARAM*>(pParam);
    platform::NamedMutex counter("nThread");
    const std::string url = TestUrl();
    CProxyList& list = g_ProxyList[param->nList];
    int successes = 0;
    for (int i = 0; i < g_nRepeat && !CheckStopRequested(); ++i) {
        const int result = CheckProxy(list, url, param->hWnd, param->nList, param->nIndex);
        if (result == -1)
            break;
        successes += result;
    }
    if (AnonymityCheck().enabled && successes > 0 && !CheckStopRequested())
        CheckAnonymity(list, url, param->hWnd, param->nList, param->nIndex);
    platform::NamedLock lock(counter);
    g_nThread -= 1;
    return 0;
}

unsigned CheckAllThread(void* pParam)
{
    auto* hWnd = static_cast<platform::MessageTarget*>(pParam);
    platform::PostMessage(hWnd, WM_STATUS_UPDATE, 0, 0);

    platform::NamedMutex counter("nThread");
    {
        platform::NamedLock lock(counter);
        g_nThread = 0;
    }
    // A limit below one read from the settings file would leave no slot ever free and
    // the run would never end; one worker at a time is the least that still finishes.
    const int maxThreads = g_nMaxThreads < 1 ? 1 : g_nMaxThreads;
    for (int list = 0; list < NUM_LISTS; ++list) {
        for (int entry = 0; entry < g_ProxyList[list].m_nCount; ++entry) {
            g_CheckParam[list][entry] = CHECKPARAM{hWnd, list, entry};
            while (runningWorkers(counter) >= maxThreads)
                platform::Sleep(kPollMs);
            if (CheckStopRequested())
                break;
            {
                platform::NamedLock lock(counter);
                g_nThread += 1;
            }
            std::thread(CheckProxyThread, &g_CheckParam[list][entry]).detach();
        }
    }
    while (runningWorkers(counter) > 0)
        platform::Sleep(kPollMs);
    Switches().stopRequested.store(false);
    ProbeStop().Reset();

    platform::PostMessage(hWnd, WM_CHECK_END, 0, 0);
    platform::PostMessage(hWnd, WM_VIEW_UPDATE, 0, 0);
    g_dispatchersActive.fetch_sub(1);
    return 0;
}

void BeginCheckRun(platform::MessageTarget* hWnd)
{
    g_dispatchersActive.fetch_add(1);
    std::thread(CheckAllThread, static_cast<void*>(hWnd)).detach();
}
