#pragma once

#include "check/Tls.h"
#include "document/Failures.h"
#include "document/Notifier.h"
#include "document/RequestReader.h"
#include "platform/Seam.h"
#include "platform/Socket.h"

#include <cstdint>
#include <memory>
#include <string>

// The built-in test-file server's listening socket: it only accepts.
class CListenSocket
{
public:
    CListenSocket() = default;
    ~CListenSocket();
    CListenSocket(const CListenSocket&) = delete;
    CListenSocket& operator=(const CListenSocket&) = delete;

    // Listens on `port` of every IPv4 address with `backlog`. When it cannot, `failure`
    // (when given) says whether the port is taken and why, in the system's words.
    // With `tls`, every connection is a TLS session with that identity, the same answer
    // inside it.
    bool Create(int port, int backlog, std::shared_ptr<const TlsIdentity> tls = nullptr,
                ServerStartFailure* failure = nullptr);
    void Close();
    // The port it listens on, 0 when closed.
    int serverPort() const;

private:
    void OnAccept();

    platform::SocketHandle m_hSocket = platform::kInvalidSocket;
    std::unique_ptr<notify::SocketNotifier> m_notifier;
    std::shared_ptr<const TlsIdentity> m_tls;
};

// One accepted connection: reads one request, answers the test file or nothing, closes
// and deletes itself. It works on the accepted descriptor itself: at the accept when the
// request is there and the socket takes the answer, else driven by read and write notices.
// A peer that has finished sending is noticed only by a read that returns nothing, and
// only while the request is read, so an answer once begun is always sent.
class CClientSocket
{
public:
    CClientSocket();
    ~CClientSocket();
    CClientSocket(const CClientSocket&) = delete;
    CClientSocket& operator=(const CClientSocket&) = delete;

    // `tls`: the connection is a TLS session with this identity (none: plain).
    // Serves `socket` from now on: the object owns itself and may be gone on return.
    void Accept(platform::SocketHandle socket, std::shared_ptr<const TlsIdentity> tls = nullptr);

    // A connection that makes no progress for this long is closed (milliseconds).
    static void SetIdleTimeoutMs(int ms);
    static int IdleTimeoutMs();
    // A request must be complete this long after the accept (milliseconds).
    static void SetHeaderDeadlineMs(int ms);
    static int HeaderDeadlineMs();
    // Connections closed by the idle rule, and by the header deadline, since the program
    // started.
    static int IdleClosed();
    static int DeadlineClosed();
    // Connections accepted and not yet closed.
    static int Open();

    // The send of the answer, with platform::SendSome's results; tests put in one that
    // takes less at a time, as a slow peer or a full send buffer would.
    using SendFunction = int(platform::SocketHandle, const char*, int);
    static platform::Seam<SendFunction>& SendCall();

private:
    void OnReady(unsigned events);
    // Each is true when the connection waits for its peer's next bytes; false when it is
    // closed and this object gone, or when it waits to send (the answer, or the
    // handshake's records).
    bool OnReceive();
    bool TakeRequestBytes(const char* data, std::size_t n);
    // Asks for `events` from now on; the first ask watches the socket and starts the sweep.
    void Want(unsigned events);
    static void KeepSweeping();
    void OnSend();
    bool FlushTls();
    void CloseAndDelete(const char* reason);
    static void Sweep();

    int m_nSendLen = 0;
    int m_nSent = 0;
    char m_szSend[11264];
    RequestReader m_request;

    platform::SocketHandle m_hSocket = platform::kInvalidSocket;
    std::unique_ptr<notify::SocketNotifier> m_notifier;
    // Ticks of the accept and of the last byte that moved, read by the sweep.
    std::uint32_t m_nAccepted = 0;
    std::uint32_t m_nLastActivity = 0;
    bool m_bSending = false;
    // A TLS connection: the session, and its records due to go out (the handshake's while
    // the request is read, then the whole answer).
    std::unique_ptr<TlsSession> m_tls;
    std::string m_tlsOut;
    std::size_t m_tlsSent = 0;
};
