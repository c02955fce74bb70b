#pragma once

#include "document/RequestReader.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// The built-in test-file server's listening socket: it only accepts.
class CListenSocket : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void OnAccept(qintptr socketDescriptor);
};

// One accepted connection: reads one request, answers the test file or nothing, closes
// and deletes itself.
class CClientSocket : public QObject
{
public:
    CClientSocket();

    bool Accept(qintptr socketDescriptor);

    // A connection that makes no progress for this long is closed (milliseconds).
    static void SetIdleTimeoutMs(int ms);
    static int IdleTimeoutMs();
    // Connections closed by the idle rule since the program started.
    static int IdleClosed();

private:
    void OnReceive();
    void OnSend();
    void CloseAndDelete(const char* reason);

    int m_nSendLen = 0;
    int m_nSent = 0;
    char m_szSend[11264];
    RequestReader m_request;

    QTcpSocket m_socket;
    QTimer m_idle;
    bool m_bSending = false;
    bool m_bClosed = false;
};
