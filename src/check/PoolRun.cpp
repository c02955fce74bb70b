#include "check/PoolRun.h"

#include "check/CheckRun.h"
#include "check/ProbeCore.h"
#include "proxylist/ProxyList.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Writes one probe into its entry. Only the slot that probes the entry touches it until
// the entry is finished, so no lock is needed.
class EntrySink : public ProbeSink
{
public:
    explicit EntrySink(RunEntry& entry) : m_e(entry) {}

    void Start() override
    {
        m_logMark = m_e.log.size();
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
        m_e.status = static_cast<std::int8_t>(VerdictOf(m_e.tries, m_e.successes, m_e.totalTime));
    }

    RunEntry& m_e;
    std::size_t m_logMark = 0;
};

// How long a slot waits for another probe to free a socket before it tries again anyway:
// the sockets may be held by another program, whose end nobody here learns of.
constexpr auto kShortageRetry = std::chrono::milliseconds(100);

} // namespace

PoolRun::PoolRun(std::vector<RunEntry>& entries, int slots, int repeat, std::string url,
                 Finished finished)
    : m_entries(entries), m_slots(std::max(1, slots)), m_repeat(std::max(1, repeat)),
      m_url(std::move(url)), m_finished(std::move(finished))
{
}

void PoolRun::Run()
{
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(m_slots), m_entries.size());
    std::vector<std::thread> slots;
    slots.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        slots.emplace_back([this] { Slot(); });
    for (std::thread& t : slots)
        t.join();
}

void PoolRun::Slot()
{
    for (;;) {
        if (CheckStopRequested())
            return;
        const std::size_t index = m_next.fetch_add(1);
        if (index >= m_entries.size())
            return;
        ProbeEntry(index);
        m_done.fetch_add(1);
        if (m_entries[index].status == STATUS_OK)
            m_ok.fetch_add(1);
        if (m_finished) {
            std::lock_guard<std::mutex> lock(m_finishedMutex);
            m_finished(index);
        }
    }
}

void PoolRun::ProbeEntry(std::size_t index)
{
    RunEntry& entry = m_entries[index];
    for (int i = 0; i < m_repeat && !CheckStopRequested();) {
        long seen = 0;
        {
            std::lock_guard<std::mutex> lock(m_freedMutex);
            seen = m_probesEnded;
        }
        const int inFlight = m_inFlight.fetch_add(1) + 1;
        int peak = m_peak.load();
        while (inFlight > peak && !m_peak.compare_exchange_weak(peak, inFlight)) {
        }
        EntrySink sink(entry);
        const int result = RunProbe(sink, entry.host, entry.port, m_url, entry.form.get());
        m_inFlight.fetch_sub(1);
        if (result == ProbeSink::kProbeShortage) {
            if (m_shortages.fetch_add(1) == 0)
                m_firstShortageAt.store(inFlight);
            WaitForAFreedSocket(seen);
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(m_freedMutex);
            ++m_probesEnded;
        }
        m_freed.notify_all();
        m_probes.fetch_add(1);
        if (result == -1)
            break;
        ++i;
    }
}

void PoolRun::WaitForAFreedSocket(long seen)
{
    std::unique_lock<std::mutex> lock(m_freedMutex);
    m_freed.wait_for(lock, kShortageRetry,
                     [&] { return m_probesEnded != seen || CheckStopRequested(); });
}
