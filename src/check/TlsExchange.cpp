/*
 * Drives a client TLS session over a blocking exchange, moving bytes between the two. flush()
 * sends what the session has due and feed() passes it one read from the socket; Handshake()
 * alternates them until the session leaves Handshaking or the exchange fails.
 */
#include "check/TlsExchange.h"

TlsOverExchange::TlsOverExchange(NetExchange& exchange, const TlsClientOptions& options)
    : m_exchange(exchange), m_session(TlsSession::Client(options))
{
}

TlsOverExchange::Handshaken TlsOverExchange::Handshake()
{
    for (;;) {
        // Flushed before the state is looked at: the first pass draws out the client's opening
        // message, and a last handshake record or failure alert still goes out before the result
        // is returned.
        if (!flush())
            return Handshaken::SendError;
        switch (m_session->state()) {
        case TlsSession::State::Open:
            return m_session->PeerTrusted() ? Handshaken::Trusted : Handshaken::Distrusted;
        case TlsSession::State::Failed:
        case TlsSession::State::Closed:
            return Handshaken::Failed;
        case TlsSession::State::Handshaking:
            break;
        }
        const auto ended = feed();
        if (!ended)
            continue;
        switch (*ended) {
        case NetExchange::Read::TimedOut:
            return Handshaken::TimedOut;
        case NetExchange::Read::Cut:
            return Handshaken::Cut;
        case NetExchange::Read::RecvError:
            return Handshaken::RecvError;
        default:
            return Handshaken::WaitError;
        }
    }
}

void TlsOverExchange::PutEarly(const std::string& bytes)
{
    if (!bytes.empty())
        m_session->PutIncoming(bytes.data(), bytes.size());
}

bool TlsOverExchange::Send(const std::string& plain)
{
    // True does not prove that `plain` went out: the session holds it back if the certificate did
    // not pass.
    m_session->Write(plain);
    return flush();
}

std::string TlsOverExchange::RefusalText() const
{
    return "the server's certificate is refused: " + m_session->DistrustReason() + " (SHA-256 " +
           Sha256Text(m_session->PeerCertificate().sha256) + ", issued by " +
           m_session->PeerCertificate().issuer + ")";
}

bool TlsOverExchange::flush()
{
    const std::string out = m_session->TakeOutgoing();
    return out.empty() || m_exchange.SendAll(out);
}

std::optional<NetExchange::Read> TlsOverExchange::feed()
{
    char buf[16384];
    switch (m_exchange.WaitReadable()) {
    case NetExchange::Waited::Readable:
        break;
    case NetExchange::Waited::TimedOut:
        return NetExchange::Read::TimedOut;
    case NetExchange::Waited::Error:
        return NetExchange::Read::WaitError;
    case NetExchange::Waited::Cut:
        return NetExchange::Read::Cut;
    }
    const int n = m_exchange.Recv(buf, sizeof buf);
    // Tested before `n`, so that a cut is not taken for a receive error or the peer's close.
    if (m_exchange.Cut())
        return NetExchange::Read::Cut;
    if (n < 0)
        return NetExchange::Read::RecvError;
    // A close is not returned as an ending; callers see it in the session's state, Failed during
    // the handshake or Closed once open.
    if (n == 0)
        m_session->PeerGone();
    else
        m_session->PutIncoming(buf, static_cast<std::size_t>(n));
    return std::nullopt;
}
