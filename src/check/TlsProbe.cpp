/*
 * Keeps one process-wide set of TLS run options, derives a client's options from it, and both
 * writes and reads back the TLS lines of a probe's log. The log text is the only link between the
 * line builders and the summary, which recognises a line by its opening words and recomputes
 * outcome and mean time from them.
 */
#include "check/TlsProbe.h"

#include "check/LogLines.h"

#include <cstdio>
#include <utility>

namespace {
TlsRunOptions& tlsRun()
{
    // Kept to the end of the process, as detached workers may still read it then.
    static TlsRunOptions* options = new TlsRunOptions;
    return *options;
}

// These openings are shared by the builders and SummarizeTls, so a change of wording here also
// stops older logs from being counted.
constexpr std::string_view kEstablished = "TLS established. ( handshake: [";
constexpr std::string_view kIntercepted = "TLS intercepted: ";
constexpr std::string_view kError = "TLS error: ";

std::string seconds(std::uint32_t ms)
{
    // The longest result, "4294967.295", fits with room to spare.
    char text[32];
    // The zero padding matters for reading back: 1042 ms gives "1.042", and 7 ms gives "0.007",
    // which parses as 7 thousandths.
    std::snprintf(text, sizeof text, "%u.%03u", static_cast<unsigned>(ms / 1000),
                  static_cast<unsigned>(ms % 1000));
    return text;
}

bool startsWith(std::string_view text, std::string_view head)
{
    return text.substr(0, head.size()) == head;
}
} // namespace

const TlsRunOptions& TlsRun() { return tlsRun(); }
// Replaces the whole set, so an identity set earlier is lost unless the new options carry it.
void SetTlsRun(TlsRunOptions options) { tlsRun() = std::move(options); }
void SetTlsServerIdentity(std::shared_ptr<const TlsIdentity> identity)
{
    tlsRun().serverIdentity = std::move(identity);
}

TlsClientOptions TlsOptionsFor(const std::string& host, bool builtInServer)
{
    TlsClientOptions options;
    options.serverName = host;
    const auto& identity = TlsRun().serverIdentity;
    // Without an identity the default verification stays in force, even for the built-in server.
    if (builtInServer && identity != nullptr) {
        options.verify = TlsClientOptions::Verify::Pinned;
        options.pinned = identity->Certificate().sha256;
    }
    return options;
}

std::string TlsStartLine(const std::string& serverName)
{
    return "TLS handshake [" + serverName + "]\r\n";
}

std::string TlsEstablishedLine(std::uint32_t ms, const TlsCertificate& cert)
{
    return std::string(kEstablished) + seconds(ms) + "] sec )\r\nCertificate [SHA-256 " +
           Sha256Text(cert.sha256) + ", issued by " + cert.issuer + "]\r\n";
}

std::string TlsRefusedLine(const std::string& reason)
{
    return "Certificate refused [" + reason + "]\r\n";
}

std::string TlsInterceptedLine(const TlsCertificate& cert)
{
    return std::string(kIntercepted) + "the proxy presented another certificate (SHA-256 " +
           Sha256Text(cert.sha256) + ", issued by " + cert.issuer + ")\r\n\r\n";
}

std::string TlsErrorLine(const std::string& reason)
{
    return std::string(kError) + reason + "\r\n\r\n";
}

TlsSummary SummarizeTls(std::string_view log)
{
    TlsSummary s;
    bool intercepted = false, error = false;
    double total = 0.0;
    for (const std::string_view line : SplitLines(log)) {
        if (startsWith(line, kIntercepted)) {
            intercepted = true;
        } else if (startsWith(line, kError)) {
            error = true;
        } else if (startsWith(line, kEstablished)) {
            unsigned whole = 0, ms = 0;
            // sscanf needs a terminating null, which a view into the log does not promise.
            const std::string rest(line.substr(kEstablished.size()));
            if (std::sscanf(rest.c_str(), "%u.%u", &whole, &ms) == 2) {
                ++s.handshakes;
                total += whole + ms / 1000.0;
            }
        }
    }
    // One interception outweighs any number of good handshakes, and an error counts only when no
    // handshake passed.
    if (intercepted)
        s.outcome = TlsOutcome::Intercepted;
    else if (s.handshakes > 0)
        s.outcome = TlsOutcome::Ok;
    else if (error)
        s.outcome = TlsOutcome::Error;
    if (s.handshakes > 0)
        s.meanHandshakeSec = total / s.handshakes;
    return s;
}

const char* TlsOutcomeWord(TlsOutcome outcome)
{
    switch (outcome) {
    case TlsOutcome::Ok:
        return "ok";
    case TlsOutcome::Intercepted:
        return "intercepted";
    case TlsOutcome::Error:
        break;
    }
    return "error";
}
