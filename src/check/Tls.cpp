/*
 * Holds the parts of the TLS interface that need no TLS library: the session handed out when a
 * real one could not be made, and the text form of a digest. That session is Failed from the start
 * and ignores all input, so callers meet a setup error through the same state() check as a broken
 * handshake.
 */
#include "check/Tls.h"

namespace {

class BrokenSession final : public TlsSession
{
public:
    explicit BrokenSession(std::string reason) : m_reason(std::move(reason)) {}
    State PutIncoming(const char*, std::size_t) override { return State::Failed; }
    std::string TakeOutgoing() override { return {}; }
    void Write(std::string_view) override {}
    std::string TakeReceived() override { return {}; }
    void Close() override {}
    State PeerGone() override { return State::Failed; }
    State state() const override { return State::Failed; }
    const std::string& FailureReason() const override { return m_reason; }
    const TlsCertificate& PeerCertificate() const override { return m_none; }
    bool PeerTrusted() const override { return false; }
    const std::string& DistrustReason() const override { return m_reason; }

private:
    std::string m_reason;
    TlsCertificate m_none;
};

} // namespace

std::unique_ptr<TlsSession> TlsSession::Broken(std::string reason)
{
    return std::make_unique<BrokenSession>(std::move(reason));
}

std::string Sha256Text(const Sha256Digest& digest)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : digest) {
        if (!out.empty())
            out += ':';
        // High four bits first: 0xAB gives index 10, 'A', then 11, 'B'.
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}
