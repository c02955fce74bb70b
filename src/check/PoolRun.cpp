#include "check/PoolRun.h"

#include "check/CheckRun.h"
#include "check/NetExchange.h"
#include "check/ProbeCore.h"
#include "check/ProbeEngine.h"
#include "check/ProtocolDetection.h"
#include "check/ProxyAccess.h"
#include "proxylist/ProxyList.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace {

// Writes one probe into its entry. Only the slot that probes the entry touches it until
// the entry is finished, so no lock is needed.
class EntrySink : public ProbeSink
{
public:
    EntrySink(RunEntry& entry, const SettingsRecord& settings) : m_e(entry), m_settings(settings) {}

    void Start() override
    {
        m_logMark = m_e.log.size();
        // Room for the probe's lines at once: they come in five or six pieces.
        m_e.log.reserve(m_logMark + kProbeLogRoom);
        m_e.tries += 1;
        m_e.status = STATUS_CHECKING;
    }
    void Append(const std::string& lines, bool) override { m_e.log += lines; }
    int Fail(const std::string& line) override
    {
        m_e.log += line;
        judge();
        return 0;
    }
    int Interrupted() override
    {
        m_e.log += "Interrupted.\r\n\r\n";
        m_e.tries -= 1;
        judge();
        return 0;
    }
    int GiveUp() override
    {
        m_e.log += "Check end.\r\n\r\n";
        m_e.givenUp = true;
        return -1;
    }
    int Succeed(std::uint32_t ms) override
    {
        m_e.totalTime += ms / 1000.0;
        m_e.log += SuccessLine(ms);
        m_e.successes += 1;
        judge();
        return 1;
    }
    bool WithdrawsOnShortage() const override { return true; }
    int Withdraw() override
    {
        m_e.log.resize(m_logMark);
        m_e.tries -= 1;
        judge();
        return kProbeShortage;
    }

private:
    void judge()
    {
        m_e.status = static_cast<std::int8_t>(
            VerdictOf(m_e.tries, m_e.successes, m_e.totalTime, m_settings));
    }

    // A plain probe's log (connect, request, send, wait, response, verdict) with an address
    // and a test URL of common length.
    static constexpr std::size_t kProbeLogRoom = 256;

    RunEntry& m_e;
    const SettingsRecord& m_settings;
    std::size_t m_logMark = 0;
};

// How long a slot waits for another probe to free a socket before it tries again anyway:
// the sockets may be held by another program, whose end nobody here learns of.
constexpr auto kShortageRetry = std::chrono::milliseconds(100);

} // namespace

// One of the run's places for a probe: the entry it works on and its probe's record.
struct PoolRun::Slot
{
    std::size_t index = 0;
    int probed = 0; // probes of this entry that counted
    std::optional<EntrySink> sink;
    long seen = 0; // probes ended when this one began
    int inFlight = 0;
    bool waiting = false; // guarded by m_freedMutex
    // The protocol detection of an entry whose line names no scheme, made before its own
    // probes, which then go by the protocol found (made on first use: most runs detect none).
    std::unique_ptr<ProtocolDetector> detector;
    bool detecting = false;
    bool detected = false;
};

PoolRun::PoolRun(std::vector<RunEntry>& entries, int slots, const SettingsRecord& settings,
                 std::string url, Finished finished, const std::vector<EntryForm>* forms,
                 RunOptions options)
    : m_entries(entries), m_forms(forms), m_settings(settings), m_options(std::move(options)),
      m_slots(std::max(1, slots)), m_repeat(std::max(1, settings.nRepeat)), m_url(std::move(url)),
      m_finished(std::move(finished))
{
}

const EntryForm* PoolRun::formOf(const RunEntry& entry) const
{
    if (!m_forms || entry.form < 0 || static_cast<std::size_t>(entry.form) >= m_forms->size())
        return nullptr;
    return &(*m_forms)[static_cast<std::size_t>(entry.form)];
}

void PoolRun::Run()
{
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(m_slots), m_entries.size());
    if (count == 0)
        return;
    std::vector<Slot> slots(count);
    {
        ProbeEngine engine;
        m_engine = &engine;
        {
            std::lock_guard<std::mutex> lock(m_endMutex);
            m_activeSlots = static_cast<int>(count);
        }
        // Each of the engine's threads starts its share of the slots: a post for each slot
        // would cost a completion each, under Wine a trip through the Wine server.
        const std::size_t threads = static_cast<std::size_t>(std::max(1, engine.Threads()));
        for (std::size_t first = 0; first < threads && first < count; ++first)
            engine.Post([this, &slots, first, threads] {
                for (std::size_t i = first; i < slots.size(); i += threads)
                    TakeNext(slots[i]);
            });
        std::unique_lock<std::mutex> lock(m_endMutex);
        m_ended.wait(lock, [&] { return m_activeSlots == 0; });
    }
    // The engine goes first: a retry timer still pending must not outlive the slots. Its
    // threads have ended with it, so none still reads m_engine.
    m_engine = nullptr;
}

void PoolRun::TakeNext(Slot& slot)
{
    if (CheckStopRequested())
        return SlotEnded();
    const std::size_t index = m_next.fetch_add(1);
    if (index >= m_entries.size())
        return SlotEnded();
    slot.index = index;
    slot.probed = 0;
    slot.detecting = slot.detected = false;
    if (const EntryForm* form = formOf(m_entries[index]); DetectsProtocolOf(form, m_options)) {
        if (!slot.detector)
            slot.detector = std::make_unique<ProtocolDetector>();
        slot.detector->Begin(form, m_url);
        slot.detecting = true;
    }
    ProbeNext(slot);
}

void PoolRun::ProbeNext(Slot& slot)
{
    RunEntry& entry = m_entries[slot.index];
    if (slot.probed >= m_repeat || CheckStopRequested()) {
        slot.sink.reset();
        m_done.fetch_add(1);
        if (entry.status == STATUS_OK)
            m_ok.fetch_add(1);
        if (m_finished) {
            std::lock_guard<std::mutex> lock(m_finishedMutex);
            m_finished(slot.index);
        }
        return TakeNext(slot);
    }
    slot.seen = m_probesEnded.load();
    slot.inFlight = m_inFlight.fetch_add(1) + 1;
    int peak = m_peak.load();
    while (slot.inFlight > peak && !m_peak.compare_exchange_weak(peak, slot.inFlight)) {
    }
    if (slot.detecting) {
        DetectionSink& sink = slot.detector->NewSink(true);
        m_engine->Probe(
            sink, entry.host, entry.port, m_url, AccessOf(&slot.detector->ProbeForm(), m_options),
            m_settings, [this, &slot](int result) { ProbeEnded(slot, result); }, ProbeStop());
        return;
    }
    slot.sink.emplace(entry, m_settings);
    m_engine->Probe(
        *slot.sink, entry.host, entry.port, m_url,
        AccessOf(slot.detected ? &slot.detector->FoundForm() : formOf(entry), m_options),
        m_settings, [this, &slot](int result) { ProbeEnded(slot, result); }, ProbeStop());
}

void PoolRun::DetectionProbeEnded(Slot& slot, int result)
{
    RunEntry& entry = m_entries[slot.index];
    const ProtocolDetector::Next next = slot.detector->Ended(result);
    entry.log += slot.detector->TakeLines();
    entry.detection = slot.detector->Result();
    switch (next) {
    case ProtocolDetector::Next::Again:
        break;
    case ProtocolDetector::Next::Found:
        slot.detecting = false;
        slot.detected = true;
        break;
    case ProtocolDetector::Next::NotFound:
        // Judged by the probes made: none delivered the test file, and none is made again.
        slot.detecting = false;
        entry.tries = static_cast<std::int16_t>(slot.detector->Probes());
        entry.givenUp = true;
        entry.status = static_cast<std::int8_t>(
            VerdictOf(entry.tries, entry.successes, entry.totalTime, m_settings));
        slot.probed = m_repeat;
        break;
    case ProtocolDetector::Next::Cut:
        slot.detecting = false;
        slot.probed = m_repeat;
        break;
    }
    ProbeNext(slot);
}

void PoolRun::ProbeEnded(Slot& slot, int result)
{
    m_inFlight.fetch_sub(1);
    if (result == ProbeSink::kProbeShortage) {
        if (m_shortages.fetch_add(1) == 0)
            m_firstShortageAt.store(slot.inFlight);
        return RetryAfterShortage(slot);
    }
    // Every probe ends here, on every thread of the engine: the lock is taken only when a
    // slot waits for a socket. A slot that begins to wait counts itself before it looks at
    // the probes ended, and this end is counted before the waiting are looked at, so one of
    // the two sees the other.
    m_probesEnded.fetch_add(1);
    std::vector<Slot*> freed;
    if (m_waitingCount.load() > 0) {
        std::lock_guard<std::mutex> lock(m_freedMutex);
        freed.swap(m_waiting);
        m_waitingCount.store(0);
        for (Slot* waiting : freed)
            waiting->waiting = false;
    }
    // The slots that wait for a socket try again, each on its own turn of the loop.
    for (Slot* waiting : freed)
        m_engine->Post([this, waiting] { ProbeNext(*waiting); });
    m_probes.fetch_add(1);
    if (slot.detecting)
        return DetectionProbeEnded(slot, result);
    if (result == -1)
        slot.probed = m_repeat;
    else
        slot.probed += 1;
    ProbeNext(slot);
}

void PoolRun::RetryAfterShortage(Slot& slot)
{
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(m_freedMutex);
        m_waitingCount.fetch_add(1);
        // A probe that ended meanwhile has freed a socket already.
        if (m_probesEnded.load() == slot.seen && !CheckStopRequested()) {
            slot.waiting = queued = true;
            m_waiting.push_back(&slot);
        } else {
            m_waitingCount.fetch_sub(1);
        }
    }
    if (!queued)
        return m_engine->Post([this, &slot] { ProbeNext(slot); });
    m_engine->After(kShortageRetry, [this, &slot] {
        {
            std::lock_guard<std::mutex> lock(m_freedMutex);
            if (!slot.waiting)
                return;
            slot.waiting = false;
            m_waiting.erase(std::find(m_waiting.begin(), m_waiting.end(), &slot));
            m_waitingCount.fetch_sub(1);
        }
        ProbeNext(slot);
    });
}

void PoolRun::SlotEnded()
{
    std::lock_guard<std::mutex> lock(m_endMutex);
    if (--m_activeSlots == 0)
        m_ended.notify_all();
}
