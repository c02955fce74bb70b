#include "document/Server.h"

#include "check/AnonymityTokens.h"
#include "check/Payload.h"
#include "check/RunSwitches.h"
#include "platform/Tick.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {
ServerFigures& figures() { return Switches().server; }

// The open connections, looked over by one coarse timer instead of a timer per
// connection restarted on every byte. Made once on the user interface thread and kept to
// the end of the process, like the connections it may still hold then.
struct OpenConnections
{
    std::unordered_set<CClientSocket*> all;
    std::unique_ptr<notify::RepeatingTimer> sweep;
    // The source the timer came from, and how it runs.
    notify::Source* source = nullptr;
    int intervalMs = 0;
    bool active = false;
};

OpenConnections& openConnections()
{
    static OpenConnections* open = new OpenConnections;
    return *open;
}

// A hundredth of the shorter time, and never more than 0.3 s: a connection is closed at
// most that much after its time has come.
int sweepIntervalMs()
{
    return std::clamp(std::min(figures().idleTimeoutMs, figures().headerDeadlineMs) / 100, 5, 300);
}
} // namespace

CListenSocket::~CListenSocket() { Close(); }

bool CListenSocket::Create(int port, int backlog, std::shared_ptr<const TlsIdentity> tls,
                           ServerStartFailure* failure)
{
    m_tls = std::move(tls);
    const auto fail = [failure](ServerStartFailure::Why why, std::string reason) {
        if (failure)
            *failure = {why, std::move(reason)};
        return false;
    };
    // Outside the TCP range (possible from the settings file) the port would be cut to 16
    // bits, and 0 would pick one that no proxy could know.
    if (port < 1 || port > 65535)
        return fail(ServerStartFailure::Why::Other, "no TCP port");
    const platform::ListenResult r =
        platform::ListenOnAnyIPv4(static_cast<std::uint16_t>(port), backlog);
    if (r.socket == platform::kInvalidSocket) {
        return fail(r.addressInUse ? ServerStartFailure::Why::AddressInUse
                                   : ServerStartFailure::Why::Other,
                    r.reason);
    }
    m_hSocket = r.socket;
    m_notifier = notify::Notifiers().Watch(m_hSocket, [this](unsigned) { OnAccept(); });
    m_notifier->Select(notify::kAcceptable);
    return true;
}

void CListenSocket::Close()
{
    if (m_hSocket == platform::kInvalidSocket)
        return;
    // The notifier lets go of the socket before it is closed.
    m_notifier.reset();
    platform::CloseListener(m_hSocket);
    m_hSocket = platform::kInvalidSocket;
}

int CListenSocket::serverPort() const
{
    return m_hSocket == platform::kInvalidSocket ? 0 : platform::BoundPort(m_hSocket);
}

void CListenSocket::OnAccept()
{
    // Every connection that waits is taken on one notice: under load a wake-up finds many,
    // and each one more notice would be one more pass of the loop. The bound keeps a flood
    // from holding the loop here; what is left brings the next notice.
    constexpr int kMostPerNotice = 256;
    for (int i = 0; i < kMostPerNotice; ++i) {
        const platform::SocketHandle accepted = platform::AcceptWaiting(m_hSocket);
        if (accepted == platform::kInvalidSocket)
            return;
        (new CClientSocket)->Accept(accepted, m_tls);
    }
}

void CClientSocket::SetIdleTimeoutMs(int ms) { figures().idleTimeoutMs = ms; }
int CClientSocket::IdleTimeoutMs() { return figures().idleTimeoutMs; }
void CClientSocket::SetHeaderDeadlineMs(int ms) { figures().headerDeadlineMs = ms; }
int CClientSocket::HeaderDeadlineMs() { return figures().headerDeadlineMs; }
int CClientSocket::IdleClosed() { return figures().idleClosed; }
int CClientSocket::DeadlineClosed() { return figures().deadlineClosed; }
int CClientSocket::Open() { return static_cast<int>(openConnections().all.size()); }

platform::Seam<CClientSocket::SendFunction>& CClientSocket::SendCall()
{
    static platform::Seam<SendFunction> seam(&platform::SendSome);
    return seam;
}

CClientSocket::CClientSocket()
{
    // The whole answer is prepared here, once, so sending is a plain walk over one buffer.
    std::memset(m_szSend, 0, 1024);
    const int header = std::snprintf(m_szSend, 1024,
                                     "HTTP/1.0 200 OK\r\nContent-length : %d\r\n\r\n", g_nTestSize);
    std::memcpy(m_szSend + header, g_pTestData, static_cast<size_t>(g_nTestSize));
    m_nSendLen = header + g_nTestSize;
}

CClientSocket::~CClientSocket() { openConnections().all.erase(this); }

void CClientSocket::Accept(platform::SocketHandle socket, std::shared_ptr<const TlsIdentity> tls)
{
    // The accepted socket is already non-blocking.
    m_hSocket = socket;
    if (tls != nullptr)
        m_tls = TlsSession::Server(std::move(tls));
    m_nAccepted = m_nLastActivity = platform::GetTickCount();
    openConnections().all.insert(this);
    // The request has mostly arrived by the time its connection is accepted: it is read,
    // answered and closed right here, and the connection never costs the loop a notice, a
    // registration or a timer. Only one that has to wait for its peer is watched.
    if (OnReceive())
        Want(notify::kReadable);
}

void CClientSocket::Want(unsigned events)
{
    if (!m_notifier) {
        m_notifier =
            notify::Notifiers().Watch(m_hSocket, [this](unsigned ready) { OnReady(ready); });
        KeepSweeping();
    }
    m_notifier->Select(events);
}

void CClientSocket::KeepSweeping()
{
    OpenConnections& open = openConnections();
    notify::Source& source = notify::Notifiers();
    if (!open.sweep || open.source != &source) {
        open.sweep = source.MakeTimer(&CClientSocket::Sweep);
        open.source = &source;
        open.active = false;
    }
    // Started only when stopped or when its interval changed: a start restarts the timer,
    // and a stream of accepts would then keep the sweep from ever running.
    if (!open.active || open.intervalMs != sweepIntervalMs()) {
        open.intervalMs = sweepIntervalMs();
        open.sweep->Start(open.intervalMs);
        open.active = true;
    }
}

void CClientSocket::Sweep()
{
    OpenConnections& open = openConnections();
    const std::uint32_t now = platform::GetTickCount();
    std::vector<CClientSocket*> idle, late;
    for (CClientSocket* c : open.all) {
        // The request has its deadline from the accept; the answer may take as long as it
        // keeps moving.
        if (!c->m_bSending && platform::TickDiff(c->m_nAccepted, now) >=
                                  static_cast<std::uint32_t>(figures().headerDeadlineMs))
            late.push_back(c);
        else if (platform::TickDiff(c->m_nLastActivity, now) >=
                 static_cast<std::uint32_t>(figures().idleTimeoutMs))
            idle.push_back(c);
    }
    for (CClientSocket* c : late) {
        ++figures().deadlineClosed;
        c->CloseAndDelete("header deadline");
    }
    for (CClientSocket* c : idle) {
        ++figures().idleClosed;
        c->CloseAndDelete("idle");
    }
    if (open.all.empty() && open.active) {
        open.sweep->Stop();
        open.active = false;
    }
}

void CClientSocket::OnReady(unsigned events)
{
    // Only one kind of notice is asked for at a time: read while the request comes, write
    // once the answer goes out.
    if (m_bSending) {
        if (events & notify::kWritable)
            OnSend();
    } else if (m_tlsSent < m_tlsOut.size()) {
        // The handshake's records wait for room in the socket; the peer waits for them
        // before it sends more, so reading can wait too.
        if ((events & notify::kWritable) && FlushTls() && m_tlsSent == m_tlsOut.size())
            Want(notify::kReadable);
    } else if (events & notify::kReadable) {
        OnReceive();
    }
}

bool CClientSocket::FlushTls()
{
    while (m_tlsSent < m_tlsOut.size()) {
        const int n = SendCall()(
            m_hSocket, m_tlsOut.data() + m_tlsSent,
            static_cast<int>(std::min<std::size_t>(m_tlsOut.size() - m_tlsSent, 1 << 20)));
        if (n == platform::kWouldBlock || n == 0) {
            Want(notify::kWritable);
            return true;
        }
        if (n < 0) {
            CloseAndDelete("socket error in sending");
            return false;
        }
        m_tlsSent += static_cast<std::size_t>(n);
        m_nLastActivity = platform::GetTickCount();
    }
    m_tlsOut.clear();
    m_tlsSent = 0;
    return true;
}

bool CClientSocket::OnReceive()
{
    if (m_request.Room() == 0) {
        CloseAndDelete("buffer over");
        return false;
    }
    // A TLS record may be up to 16 kB; the request inside it is held to the reader's room.
    char buf[16 * 1024 + 512];
    const int n = platform::RecvSome(
        m_hSocket, buf, m_tls ? static_cast<int>(sizeof buf) : static_cast<int>(m_request.Room()));
    if (n == platform::kWouldBlock)
        return true;
    if (n < 0) {
        CloseAndDelete("socket error in receiving");
        return false;
    }
    if (n == 0) {
        CloseAndDelete("client is closed");
        return false;
    }
    m_nLastActivity = platform::GetTickCount();
    if (!m_tls)
        return TakeRequestBytes(buf, static_cast<std::size_t>(n));
    m_tls->PutIncoming(buf, static_cast<std::size_t>(n));
    m_tlsOut += m_tls->TakeOutgoing();
    if (m_tls->state() == TlsSession::State::Failed ||
        m_tls->state() == TlsSession::State::Closed) {
        // The alert that says why goes out if the socket takes it at once.
        SendCall()(m_hSocket, m_tlsOut.data() + m_tlsSent,
                   static_cast<int>(std::min<std::size_t>(m_tlsOut.size() - m_tlsSent, 1 << 16)));
        CloseAndDelete("TLS failed");
        return false;
    }
    const std::string plain = m_tls->TakeReceived();
    std::size_t used = 0;
    while (used < plain.size()) {
        if (m_request.Room() == 0) {
            CloseAndDelete("buffer over");
            return false;
        }
        const std::size_t part = std::min(plain.size() - used, m_request.Room());
        if (!TakeRequestBytes(plain.data() + used, part))
            return false;
        used += part;
    }
    // The handshake's records: when they wait for room, the write notice brings the read
    // notice back once they are out.
    return FlushTls() && m_tlsSent == m_tlsOut.size();
}

bool CClientSocket::TakeRequestBytes(const char* data, std::size_t n)
{
    switch (m_request.Take(data, n)) {
    case RequestReader::Verdict::NeedMore:
        return true;
    case RequestReader::Verdict::Overflow:
        CloseAndDelete("buffer over");
        return false;
    case RequestReader::Verdict::Reject:
        CloseAndDelete("request is not Quorvantelix.zip");
        return false;
    case RequestReader::Verdict::Answer:
        // A request of the checker's anonymity check leaves its head for the checker; the
        // peer's address is asked of the system only for such a request.
        if (!AnonymityTokens::TokenOf(m_request.Text()).empty())
            AnonymityTable().Record(m_request.Text(), platform::PeerAddress(m_hSocket));
        // Nothing more is read: what the peer does with its sending side no longer matters.
        m_bSending = true;
        if (m_tls) {
            // The whole answer is sealed at once, the closing alert after it, and then sent
            // as a plain answer is.
            m_tls->Write(std::string_view(m_szSend, static_cast<std::size_t>(m_nSendLen)));
            m_tls->Close();
            m_tlsOut += m_tls->TakeOutgoing();
        }
        // Sent at once: the socket mostly takes the whole answer, and only a send that would
        // block asks for the write notice.
        OnSend();
        return false;
    }
    return false;
}

void CClientSocket::OnSend()
{
    if (m_tls) {
        if (FlushTls() && m_tlsOut.empty())
            CloseAndDelete("send complete");
        return;
    }
    // Sends until everything is out or the system takes nothing more: only a send that
    // would have blocked makes the next write notice certain on every source (Winsock
    // repeats FD_WRITE only after one).
    for (;;) {
        const int n = SendCall()(m_hSocket, m_szSend + m_nSent, m_nSendLen - m_nSent);
        if (n == platform::kWouldBlock || n == 0) {
            Want(notify::kWritable);
            return;
        }
        if (n < 0) {
            CloseAndDelete("socket error in sending");
            return;
        }
        m_nSent += n;
        m_nLastActivity = platform::GetTickCount();
        if (m_nSent == m_nSendLen) {
            CloseAndDelete("send complete");
            return;
        }
    }
}

void CClientSocket::CloseAndDelete([[maybe_unused]] const char* reason)
{
    // The notifier lets go of the descriptor before it is closed.
    m_notifier.reset();
    platform::CloseConnection(m_hSocket);
    m_hSocket = platform::kInvalidSocket;
    delete this;
}
