#pragma once

#include "check/RunOptions.h"
#include "proxylist/ProxyEntry.h"
#include "settings/Settings.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class ProbeEngine;

// One proxy of the headless checker's own runs, which hold lists of any length: the
// window's fixed lists keep their parallel members, this is one small record per entry.
struct RunEntry
{
    std::string host;
    std::string log;
    double totalTime = 0.0;
    std::int32_t port = 0;
    // Where the scheme and credentials of the line are kept in the run's table of forms;
    // kPlain for a plain host:port line. Most lines are plain, and a run may hold tens of
    // thousands of entries: the number takes room the record had free anyway.
    std::int32_t form = kPlain;
    std::int16_t tries = 0;
    std::int16_t successes = 0;
    std::int8_t status = 1; // STATUS_UNCHECKED
    std::int8_t list = 0;
    bool givenUp = false;
    bool reported = false; // already written out while the run went on
    // What the protocol detection learnt of the proxy, when the run made one.
    SchemeDetection detection;

    static constexpr std::int32_t kPlain = -1;
};

// Probes entries on a fixed number of slots over the probe engine's event loop: a slot
// takes the next entry the moment its entry's probes are done, so the number in flight
// never waits for a look at a counter. Every probe is the engine's, the same probe as the
// window's run makes.
//
// A probe that finds the machine out of descriptors or local ports is taken back (no try,
// no line): its slot waits until another probe ends, then tries again.
class PoolRun
{
public:
    // Called on one of the engine's threads when an entry has had all its probes (or was given up,
    // or the stop came); calls are never concurrent.
    using Finished = std::function<void(std::size_t index)>;

    // Each entry is probed settings.nRepeat times (at least once) by `settings` and
    // `options` (their protocol, detection and account), of which the run keeps copies.
    // `forms`: the table the entries' form numbers point into.
    PoolRun(std::vector<RunEntry>& entries, int slots, const SettingsRecord& settings,
            std::string url, Finished finished = {}, const std::vector<EntryForm>* forms = nullptr,
            RunOptions options = {});
    PoolRun(const PoolRun&) = delete;
    PoolRun& operator=(const PoolRun&) = delete;

    // Probes every entry; returns when the last has finished or, after a stop, when the
    // probes under way have ended.
    void Run();

    std::size_t Done() const { return m_done.load(); }
    std::size_t Ok() const { return m_ok.load(); }
    std::size_t Probes() const { return m_probes.load(); }
    // The most probes that held a socket at the same time.
    int PeakInFlight() const { return m_peak.load(); }
    // How often a probe found the machine out of sockets and was taken back.
    long Shortages() const { return m_shortages.load(); }
    // The number in flight when the machine first ran out of sockets, the probe that found
    // none included (0: it never did).
    int InFlightAtFirstShortage() const { return m_firstShortageAt.load(); }

    struct Slot;

private:
    void TakeNext(Slot& slot);
    void ProbeNext(Slot& slot);
    void ProbeEnded(Slot& slot, int result);
    void DetectionProbeEnded(Slot& slot, int result);
    void SlotEnded();
    void RetryAfterShortage(Slot& slot);
    // The entry's scheme and credentials from the table, none for a plain entry.
    const EntryForm* formOf(const RunEntry& entry) const;

    std::vector<RunEntry>& m_entries;
    const std::vector<EntryForm>* m_forms;
    const SettingsRecord m_settings;
    const RunOptions m_options;
    int m_slots, m_repeat;
    std::string m_url;
    Finished m_finished;
    std::atomic<std::size_t> m_next{0}, m_done{0}, m_ok{0}, m_probes{0};
    std::atomic<int> m_inFlight{0}, m_peak{0}, m_firstShortageAt{0};
    std::atomic<long> m_shortages{0};
    std::mutex m_finishedMutex;
    ProbeEngine* m_engine = nullptr;
    std::mutex m_freedMutex;
    std::vector<Slot*> m_waiting; // slots that found no socket, guarded by m_freedMutex
    // How many wait in m_waiting, changed under m_freedMutex: read without it, it spares
    // the lock to every probe's end while no slot waits.
    std::atomic<long> m_waitingCount{0};
    std::atomic<long> m_probesEnded{0};
    std::mutex m_endMutex;
    std::condition_variable m_ended;
    int m_activeSlots = 0; // guarded by m_endMutex
};
