#include "check/Tls.h"

// A build for a system whose own TLS is not wired in yet: every session fails at once with
// a reason that says so, and no identity can be made, so the plain probes and the plain
// built-in server work as before.
namespace {

const char kReason[] = "TLS is not available in this build";

class UnavailableSession final : public TlsSession
{
public:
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
    std::string m_reason = kReason;
    TlsCertificate m_none;
};

} // namespace

struct TlsIdentity::Impl
{
    TlsCertificate certificate;
};

TlsIdentity::TlsIdentity(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
TlsIdentity::~TlsIdentity() = default;
const TlsCertificate& TlsIdentity::Certificate() const { return m_impl->certificate; }

std::shared_ptr<const TlsIdentity> TlsIdentity::MakeSelfSigned(const std::string&,
                                                               std::string& error)
{
    error = kReason;
    return nullptr;
}

std::unique_ptr<TlsSession> TlsSession::Client(const TlsClientOptions&)
{
    return std::make_unique<UnavailableSession>();
}

std::unique_ptr<TlsSession> TlsSession::Server(std::shared_ptr<const TlsIdentity>)
{
    return std::make_unique<UnavailableSession>();
}
