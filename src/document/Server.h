#pragma once

#include "document/RequestReader.h"
#include "platform/Socket.h"

#include <QSocketNotifier>
#include <QTcpServer>
#include <cstdint>
#include <string>

// The built-in test-file server's listening socket: it only accepts.
class CListenSocket : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;

    // Listens on `port` of every IPv4 address. When it cannot, LastStartError tells why in
    // the system's words, and AddressInUse whether the port is taken.
    bool ListenOnAnyIPv4(int port, int backlog);
    bool AddressInUse() const { return m_bAddressInUse; }
    // Why the last start failed (empty after one that did not); kept after the listener is
    // gone.
    static const std::string& LastStartError();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void OnAccept(qintptr socketDescriptor);

    bool m_bAddressInUse = false;
};

// One accepted connection: reads one request, answers the test file or nothing, closes
// and deletes itself. It works on the accepted descriptor itself, driven by read and
// write notices: a peer that has finished sending is noticed only by a read that returns
// nothing, and only while the request is read, so an answer once begun is always sent.
class CClientSocket : public QObject
{
public:
    CClientSocket();
    ~CClientSocket() override;

    bool Accept(qintptr socketDescriptor);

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

private:
    void OnReceive();
    void OnSend();
    void CloseAndDelete(const char* reason);
    static void Sweep();

    int m_nSendLen = 0;
    int m_nSent = 0;
    char m_szSend[11264];
    RequestReader m_request;

    platform::SocketHandle m_hSocket = platform::kInvalidSocket;
    QSocketNotifier m_readable{QSocketNotifier::Read};
    QSocketNotifier m_writable{QSocketNotifier::Write};
    // Ticks of the accept and of the last byte that moved, read by the sweep.
    std::uint32_t m_nAccepted = 0;
    std::uint32_t m_nLastActivity = 0;
    bool m_bSending = false;
    bool m_bClosed = false;
};
