#pragma once

#include "check/NetExchange.h"
#include "check/Tls.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

// A TLS client session over a blocking exchange: the handshake first, then a request and
// its answer inside it, each wait held to the exchange's time-out. The test file's fetch
// and a fetch through a proxy (an https target) both go this way.
class TlsOverExchange
{
public:
    TlsOverExchange(NetExchange& exchange, const TlsClientOptions& options);

    enum class Handshaken {
        Trusted,    // open, with a certificate that passed the options' check
        Distrusted, // open, but the certificate did not pass: nothing is sent inside
        Failed,     // the handshake broke: FailureReason()
        TimedOut,
        SendError,
        WaitError,
        RecvError,
        Cut,
    };
    Handshaken Handshake();
    // Bytes of the peer's that came before the session, behind a tunnel's answer.
    void PutEarly(const std::string& bytes);

    const TlsSession& session() const { return *m_session; }

    bool Send(const std::string& plain);

    // The answer's plaintext, read as NetExchange::ReadUntilClosed reads a plain one (a
    // capacity of 0 is not taken here: every answer read over TLS is kept).
    template <class Decided>
    NetExchange::Read Read(std::string& into, std::size_t capacity, Decided decided);

    // "the server's certificate is refused: REASON (SHA-256 …, issued by …)" once Distrusted.
    std::string RefusalText() const;

private:
    bool flush();
    // Waits for the socket and hands what one read gave to the session: nothing when there
    // is more to do, else how the reading ended.
    std::optional<NetExchange::Read> feed();

    NetExchange& m_exchange;
    std::unique_ptr<TlsSession> m_session;
};

template <class Decided>
NetExchange::Read TlsOverExchange::Read(std::string& into, std::size_t capacity, Decided decided)
{
    for (;;) {
        into += m_session->TakeReceived();
        if (into.size() >= capacity) {
            into.resize(capacity);
            return NetExchange::Read::Full;
        }
        if (!into.empty() && decided(into))
            return NetExchange::Read::Decided;
        if (m_session->state() != TlsSession::State::Open)
            return NetExchange::Read::Closed;
        if (const auto ended = feed())
            return *ended;
    }
}
