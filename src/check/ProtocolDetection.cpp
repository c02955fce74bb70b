/*
 * Finds a proxy's protocol by stepping through kDetectionOrder, one probe at a time. Begin picks
 * the starting protocol, then each round needs a fresh NewSink, a probe with ProbeForm and a call
 * of Ended, which reads the sink and decides whether to go on. Log lines gather across rounds
 * until TakeLines.
 */
#include "check/ProtocolDetection.h"

#include "check/RunOptions.h"

#include <iterator>

bool DetectsProtocolOf(const EntryForm* form, const RunOptions& run)
{
    return run.detectProtocol && (!form || form->scheme == ProxyScheme::None);
}

ProxyScheme SchemeOf(ProxyProtocol protocol)
{
    switch (protocol) {
    case ProxyProtocol::Connect:
        return ProxyScheme::Https;
    case ProxyProtocol::Socks5:
        return ProxyScheme::Socks5;
    case ProxyProtocol::Socks4a:
        return ProxyScheme::Socks4a;
    case ProxyProtocol::Http:
        break;
    }
    return ProxyScheme::Http;
}

const char* DetectedProtocolName(ProxyScheme scheme)
{
    // Inverts SchemeOf by search, so a scheme it never yields, such as Socks5h, gives the empty
    // string.
    for (const ProxyProtocol protocol : kDetectionOrder)
        if (SchemeOf(protocol) == scheme)
            return ProtocolName(protocol);
    return "";
}

void ProtocolDetector::Begin(const EntryForm* form, const std::string& url)
{
    m_base = form ? *form : EntryForm{};
    // Index 1 is Connect in kDetectionOrder, so this depends on Http staying first there.
    m_at = url.starts_with("https://") ? 1 : 0;
    m_probes = 0;
    m_result = SchemeDetection{};
    m_sink.reset();
    m_lines.clear();
    aim();
}

void ProtocolDetector::aim()
{
    m_probeForm = m_base;
    m_probeForm.scheme = SchemeOf(kDetectionOrder[m_at]);
}

// emplace destroys the previous sink, so a reference from an earlier call must no longer be used.
DetectionSink& ProtocolDetector::NewSink(bool withdraws) { return m_sink.emplace(withdraws); }

ProtocolDetector::Next ProtocolDetector::Ended(int result)
{
    const ProxyProtocol protocol = kDetectionOrder[m_at];
    const ProxyScheme scheme = SchemeOf(protocol);
    m_lines += std::string("Protocol detection [") + ProtocolName(protocol) + "]\r\n";
    if (m_sink)
        m_lines += m_sink->Lines();
    // Returning before the count and the tried bit leaves m_at in place, so a cut probe says
    // nothing about the protocol.
    if (!m_sink || m_sink->interrupted())
        return Next::Cut;
    ++m_probes;
    m_result.tried |= SchemeDetection::SchemeBit(scheme);
    if (m_sink->answered())
        m_result.answered |= SchemeDetection::SchemeBit(scheme);
    if (result == 1 && m_sink->delivered()) {
        m_result.found = scheme;
        m_probeForm = DetectedForm(m_base, m_result);
        m_lines += std::string("Protocol detected [") + ProtocolName(protocol) + "]\r\n\r\n";
        return Next::Found;
    }
    // A proxy not reached, or given up after a connect that took too long, answers no
    // protocol at all.
    if (!m_sink->reached() || result == -1 || m_at + 1 >= std::size(kDetectionOrder)) {
        m_lines += "No protocol delivered the test file.\r\n\r\n";
        return Next::NotFound;
    }
    ++m_at;
    aim();
    return Next::Again;
}

std::string ProtocolDetector::TakeLines()
{
    std::string lines;
    lines.swap(m_lines);
    return lines;
}
