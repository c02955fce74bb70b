#pragma once

#include "check/ProbeCore.h"
#include "check/Tunnel.h"
#include "proxylist/ProxyEntry.h"

#include <cstdint>
#include <optional>
#include <string>

// The protocols tried on a proxy whose line names no scheme, in this order, one probe each,
// until one delivers the test file: an HTTP proxy answers a GET before anything else, and an
// HTTP proxy that only tunnels answers CONNECT, which no SOCKS server takes.
inline constexpr ProxyProtocol kDetectionOrder[] = {ProxyProtocol::Http, ProxyProtocol::Connect,
                                                    ProxyProtocol::Socks5, ProxyProtocol::Socks4a};

// Whether the entry of this form is one whose protocol the run finds out: the run's
// options ask for it (the checker's --protocol auto) and its line names no scheme.
struct RunOptions;
bool DetectsProtocolOf(const EntryForm* form, const RunOptions& run);

// The scheme that names the protocol in a list line: http, https (an HTTP proxy asked
// through CONNECT), socks5, socks4a.
ProxyScheme SchemeOf(ProxyProtocol protocol);
// The protocol as --protocol names it, for the scheme SchemeOf gives; "" for another.
const char* DetectedProtocolName(ProxyScheme scheme);

// Where one probe of a detection writes: its log lines are kept to be added to the entry's
// log when the probe has ended, and what the probe met is noted. No try, success or verdict
// of the entry is touched.
class DetectionSink : public ProbeSink
{
public:
    explicit DetectionSink(bool withdraws) : m_withdraws(withdraws) {}

    void Start() override {}
    void Append(const std::string& lines, bool) override { m_lines += lines; }
    int Fail(const std::string& line) override
    {
        m_lines += line;
        return 0;
    }
    int Interrupted() override
    {
        m_lines += "Interrupted.\r\n\r\n";
        m_interrupted = true;
        return 0;
    }
    int GiveUp() override
    {
        m_lines += "Check end.\r\n\r\n";
        return -1;
    }
    int Succeed(std::uint32_t ms) override
    {
        m_lines += SuccessLine(ms);
        m_delivered = true;
        return 1;
    }
    void Reached() override { m_reached = true; }
    void Answered() override { m_answered = true; }
    bool WithdrawsOnShortage() const override { return m_withdraws; }

    const std::string& Lines() const { return m_lines; }
    bool reached() const { return m_reached; }
    bool answered() const { return m_answered; }
    bool delivered() const { return m_delivered; }
    bool interrupted() const { return m_interrupted; }

private:
    bool m_withdraws;
    std::string m_lines;
    bool m_reached = false, m_answered = false, m_delivered = false, m_interrupted = false;
};

// The detection of one entry's protocol, as a run's slot drives it: a probe with ProbeForm()
// into Sink(), then Ended() with the probe's result says what comes next. A proxy that cannot
// be reached is tried no further: no protocol can answer where the connect fails.
class ProtocolDetector
{
public:
    enum class Next {
        Again,    // probe once more, with the next protocol's ProbeForm()
        Found,    // FoundForm() delivered the test file: the entry's own probes go next
        NotFound, // no protocol delivered it: the entry is NG, with Probes() tries
        Cut,      // the probe was cut short from outside: the entry stays unjudged
    };

    // Starts the detection of the entry of `form` (nullptr: a plain host:port line) for the
    // test URL `url`. An https:// URL is asked through a tunnel only (an HTTP proxy by
    // CONNECT), so the GET is not tried then.
    void Begin(const EntryForm* form, const std::string& url);
    // The form the next probe is made with: the entry's own, with the scheme of the protocol
    // tried now. It stays in place until the next call of Ended or Begin.
    const EntryForm& ProbeForm() const { return m_probeForm; }
    // A new sink for the next probe (`withdraws`: a probe that finds no socket is taken back).
    DetectionSink& NewSink(bool withdraws);
    // The probe into Sink() has ended with `result` (a withdrawn probe is not ended: it is
    // made again with a new sink).
    Next Ended(int result);

    const SchemeDetection& Result() const { return m_result; }
    // The entry's form with the scheme found, for its own probes.
    const EntryForm& FoundForm() const { return m_probeForm; }
    // The probes that counted: the tries of an entry whose protocol was not found.
    int Probes() const { return m_probes; }
    // The lines for the entry's log since the last call: each probe's, each under a line
    // that names the protocol tried, and the line that ends the detection.
    std::string TakeLines();

private:
    void aim();

    EntryForm m_base;
    EntryForm m_probeForm;
    std::size_t m_at = 0;
    int m_probes = 0;
    SchemeDetection m_result;
    std::optional<DetectionSink> m_sink;
    std::string m_lines;
};
