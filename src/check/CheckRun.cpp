#include "check/CheckRun.h"

#include "check/RunSwitches.h"

#include "check/Anonymity.h"
#include "check/NetExchange.h"
#include "check/ProbeEngine.h"
#include "check/ProbeRecord.h"
#include "check/ProtocolDetection.h"
#include "check/ProxyAccess.h"
#include "check/RunOptions.h"
#include "check/TargetCheck.h"
#include "check/TlsProbe.h"

#include "platform/Message.h"
#include "platform/NamedMutex.h"
#include "platform/Tick.h"
#include "proxylist/ProxyList.h"
#include "settings/Settings.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::atomic<int> g_runsActive{0};
static_assert(std::atomic<bool>::is_always_lock_free);

// One run of the window: every entry of the four lists in their order, at most the
// thread limit of them at once, each on the probe engine. A slot takes the next entry the
// moment its entry's probes (and its anonymity request) are done.
class WindowRun
{
public:
    WindowRun(ProxyLists& lists, const SettingsRecord& settings, const RunOptions& options,
              platform::MessageTarget* hWnd, int slots)
        : m_lists(lists), m_settings(settings), m_options(options), m_hWnd(hWnd),
          m_url(TestUrl(settings))
    {
        for (int list = 0; list < NUM_LISTS; ++list)
            for (int entry = 0; entry < m_lists[list].m_nCount; ++entry)
                m_order.emplace_back(list, entry);
        m_slots.resize(std::min<std::size_t>(static_cast<std::size_t>(slots), m_order.size()));
    }

    void Run()
    {
        if (m_slots.empty())
            return;
        ProbeEngine engine;
        m_engine = &engine;
        m_active = static_cast<int>(m_slots.size());
        for (Slot& slot : m_slots)
            engine.Post([this, &slot] { takeNext(slot); });
        std::unique_lock<std::mutex> lock(m_endMutex);
        m_ended.wait(lock, [&] { return m_active == 0; });
    }

private:
    struct Slot
    {
        std::size_t at = 0;
        int probed = 0;
        int successes = 0;
        std::optional<ProbeRecord> record;
        // The protocol detection made before the entry's own probes (the checker's
        // --protocol auto), which then go by the protocol found.
        std::unique_ptr<ProtocolDetector> detector;
        bool detecting = false;
        bool detected = false;
    };

    void takeNext(Slot& slot)
    {
        const std::size_t at = m_next++;
        if (CheckStopRequested() || at >= m_order.size())
            return slotEnded();
        slot.at = at;
        slot.probed = 0;
        slot.successes = 0;
        slot.detecting = slot.detected = false;
        const auto [list, entry] = m_order[at];
        if (const EntryForm* form = &m_lists[list].m_form[entry];
            DetectsProtocolOf(form, m_options)) {
            if (!slot.detector)
                slot.detector = std::make_unique<ProtocolDetector>();
            slot.detector->Begin(form, m_url);
            slot.detecting = true;
        }
        probeNext(slot);
    }

    // One probe of the detection; its lines and what it found go into the entry when it
    // has ended.
    void detectNext(Slot& slot, CProxyList& proxies, int list, int entry)
    {
        // The window's run keeps a failure for want of sockets as it always did.
        DetectionSink& sink = slot.detector->NewSink(false);
        m_engine->Probe(
            sink, proxies.m_strHost[entry], proxies.m_nPort[entry], m_url,
            AccessOf(&slot.detector->ProbeForm(), m_options), m_settings,
            [this, &slot, &proxies, list, entry](int result) {
                const ProtocolDetector::Next next = slot.detector->Ended(result);
                {
                    platform::NamedMutex mutex(kResultLockName);
                    platform::NamedLock lock(mutex);
                    proxies.m_strLog[entry] += slot.detector->TakeLines();
                    proxies.m_detection[entry] = slot.detector->Result();
                    if (next == ProtocolDetector::Next::NotFound) {
                        // Judged by the probes made: none delivered the test file, and
                        // none is made again.
                        proxies.m_nTry[entry] = slot.detector->Probes();
                        proxies.m_bGivenUp[entry] = true;
                        proxies.UpdateVerdict(entry, m_settings);
                    }
                }
                PostViewUpdate(m_hWnd, list, entry);
                if (next != ProtocolDetector::Next::Again) {
                    slot.detecting = false;
                    slot.detected = next == ProtocolDetector::Next::Found;
                    if (!slot.detected)
                        slot.probed = m_settings.nRepeat;
                }
                probeNext(slot);
            },
            ProbeStop());
    }

    void probeNext(Slot& slot)
    {
        const auto [list, entry] = m_order[slot.at];
        CProxyList& proxies = m_lists[list];
        if (slot.detecting && !CheckStopRequested())
            return detectNext(slot, proxies, list, entry);
        if (slot.probed < m_settings.nRepeat && !CheckStopRequested()) {
            slot.record.emplace(proxies, m_settings, m_hWnd, list, entry);
            m_engine->Probe(
                *slot.record, proxies.m_strHost[entry], proxies.m_nPort[entry], m_url,
                AccessOf(slot.detected ? &slot.detector->FoundForm() : &proxies.m_form[entry],
                         m_options),
                m_settings,
                [this, &slot](int result) {
                    // A given-up entry has no more probes.
                    slot.probed = result == -1 ? m_settings.nRepeat : slot.probed + 1;
                    slot.successes += result == 1 ? 1 : 0;
                    probeNext(slot);
                },
                ProbeStop());
            return;
        }
        slot.record.reset();
        // The extra requests of an entry that delivered the test file: the tokened ones, and
        // the sites the user cares about.
        const bool anonymity = m_options.anonymity.enabled;
        const bool targets = !m_options.targets.empty();
        if ((anonymity || targets) && slot.successes > 0 && !CheckStopRequested()) {
            m_engine->Blocking(
                [this, &proxies, list = list, entry = entry, anonymity, targets] {
                    if (anonymity)
                        CheckAnonymity(proxies, m_settings, m_options, m_url, m_hWnd, list, entry);
                    if (targets && !CheckStopRequested())
                        CheckTargets(proxies, m_settings, m_options, m_hWnd, list, entry);
                },
                [this, &slot] { takeNext(slot); });
            return;
        }
        takeNext(slot);
    }

    void slotEnded()
    {
        std::lock_guard<std::mutex> lock(m_endMutex);
        if (--m_active == 0)
            m_ended.notify_all();
    }

    ProxyLists& m_lists;
    const SettingsRecord& m_settings;
    const RunOptions& m_options;
    platform::MessageTarget* m_hWnd;
    const std::string m_url;
    std::vector<std::pair<int, int>> m_order;
    std::vector<Slot> m_slots;
    ProbeEngine* m_engine = nullptr;
    std::atomic<std::size_t> m_next{0};
    std::mutex m_endMutex;
    std::condition_variable m_ended;
    int m_active = 0; // guarded by m_endMutex
};

} // namespace

int CheckRunsActive() { return g_runsActive.load(); }

bool WaitForCheckRunsToReturn(int timeoutMs)
{
    for (int waited = 0; g_runsActive.load() > 0; ++waited) {
        if (waited >= timeoutMs)
            return false;
        platform::Sleep(1);
    }
    return true;
}

void RequestCheckStop() { Switches().stopRequested.store(true); }

bool CheckStopRequested() { return Switches().stopRequested.load(); }

void StopCheckRun()
{
    RequestCheckStop();
    ProbeStop().Stop();
}

void ClearCheckStop()
{
    Switches().stopRequested.store(false);
    ProbeStop().Reset();
}

void EndCheckRunsNow()
{
    if (g_runsActive.load() == 0)
        return;
    StopCheckRun();
    // A cut probe ends at once, so the wait needs no other bound.
    while (!WaitForCheckRunsToReturn(1000))
        ProbeStop().Stop();
    // A run that ended by itself before the stop came has left the stop standing.
    ClearCheckStop();
}

std::string TestUrl(const SettingsRecord& s)
{
    // A run of TLS probes asks the built-in server's TLS port, or the same server by https.
    if (TlsRun().probes) {
        if (s.UsesBuiltInServer())
            return "https://" + FormatHostPort(s.strHostAddr, TlsRun().serverPort) + "/" +
                   s.strTestFile;
        return "https://" + s.strServerURL + "/" + s.strTestFile;
    }
    if (s.UsesBuiltInServer())
        return "http://" + FormatHostPort(s.strHostAddr, s.nPort) + "/" + s.strTestFile;
    return "http://" + s.strServerURL + "/" + s.strTestFile;
}

unsigned CheckAllThread(ProxyLists& lists, const SettingsRecord& settings,
                        const RunOptions& options, platform::MessageTarget* hWnd)
{
    platform::PostMessage(hWnd, WM_STATUS_UPDATE, 0, 0);
    // A limit below one read from the settings file would leave no slot ever free and
    // the run would never end; one probe at a time is the least that still finishes.
    WindowRun(lists, settings, options, hWnd, settings.nMaxThreads < 1 ? 1 : settings.nMaxThreads)
        .Run();
    ClearCheckStop();

    platform::PostMessage(hWnd, WM_CHECK_END, 0, 0);
    platform::PostMessage(hWnd, WM_VIEW_UPDATE, 0, 0);
    g_runsActive.fetch_sub(1);
    return 0;
}

void BeginCheckRun(ProxyLists& lists, const SettingsRecord& settings, const RunOptions& options,
                   platform::MessageTarget* hWnd)
{
    g_runsActive.fetch_add(1);
    std::thread([&lists, settings, options, hWnd] {
        CheckAllThread(lists, settings, options, hWnd);
    }).detach();
}
