#pragma once

#include "check/Tls.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// TLS in a run: whether the probes speak it after their tunnel, the built-in server's TLS
// port and identity, and the log lines and verdicts of the TLS step.
struct TlsRunOptions
{
    // The probes hold a TLS session with the test server inside their tunnel.
    bool probes = false;
    // The built-in server's TLS port; 0: the server speaks no TLS (the window's server).
    int serverPort = 0;
    // The built-in server's identity, made when it starts with a TLS port: the probes of a
    // run against it accept exactly this certificate.
    std::shared_ptr<const TlsIdentity> serverIdentity;
};
const TlsRunOptions& TlsRun();
void SetTlsRun(TlsRunOptions options);
void SetTlsServerIdentity(std::shared_ptr<const TlsIdentity> identity);

// The client options for a test server `host`: pinned to the built-in server's own
// certificate when it serves the run, else the system's roots and the host's name.
TlsClientOptions TlsOptionsFor(const std::string& host, bool builtInServer);

// The log lines of the TLS step, each with its CR LF.
std::string TlsStartLine(const std::string& serverName);
std::string TlsEstablishedLine(std::uint32_t ms, const TlsCertificate& cert);
std::string TlsRefusedLine(const std::string& reason);
// The lines that end a probe, with the empty line after them.
std::string TlsInterceptedLine(const TlsCertificate& cert);
std::string TlsErrorLine(const std::string& reason);

// What the TLS steps of an entry's probes found, read back from its log: intercepted when
// any probe met another certificate, else ok when a handshake passed, else error when one
// failed; nullopt when no probe reached the TLS step.
enum class TlsOutcome { Ok, Intercepted, Error };
struct TlsSummary
{
    std::optional<TlsOutcome> outcome;
    // The handshakes that passed, and their mean time in seconds.
    int handshakes = 0;
    double meanHandshakeSec = 0.0;
};
TlsSummary SummarizeTls(std::string_view log);
const char* TlsOutcomeWord(TlsOutcome outcome);
