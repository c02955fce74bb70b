#include "document/Server.h"

#include "check/Payload.h"
#include "settings/Settings.h"

#include <cstdio>
#include <cstring>

namespace {
int g_idleTimeoutMs = 30000;
int g_idleClosed = 0;
} // namespace

void CListenSocket::incomingConnection(qintptr socketDescriptor) { OnAccept(socketDescriptor); }

void CListenSocket::OnAccept(qintptr socketDescriptor)
{
    auto* client = new CClientSocket;
    if (!client->Accept(socketDescriptor))
        delete client;
}

void CClientSocket::SetIdleTimeoutMs(int ms) { g_idleTimeoutMs = ms; }
int CClientSocket::IdleTimeoutMs() { return g_idleTimeoutMs; }
int CClientSocket::IdleClosed() { return g_idleClosed; }

CClientSocket::CClientSocket()
{
    // The whole answer is prepared here, once, so sending is a plain walk over one buffer.
    std::memset(m_szSend, 0, 1024);
    const int header = std::snprintf(m_szSend, 1024,
                                     "HTTP/1.0 200 OK\r\nContent-length : %d\r\n\r\n", g_nTestSize);
    std::memcpy(m_szSend + header, g_pTestData, static_cast<size_t>(g_nTestSize));
    m_nSendLen = header + g_nTestSize;

    // Never more than a request's worth is held in memory, whatever a peer sends.
    m_socket.setReadBufferSize(2048);
    m_idle.setSingleShot(true);
    QObject::connect(&m_idle, &QTimer::timeout, this, [this] {
        ++g_idleClosed;
        CloseAndDelete("idle");
    });
}

bool CClientSocket::Accept(qintptr socketDescriptor)
{
    if (!m_socket.setSocketDescriptor(socketDescriptor))
        return false;
    QObject::connect(&m_socket, &QTcpSocket::readyRead, this, &CClientSocket::OnReceive);
    QObject::connect(&m_socket, &QTcpSocket::bytesWritten, this, [this] {
        m_idle.start(g_idleTimeoutMs);
        if (m_nSent == m_nSendLen && m_socket.bytesToWrite() == 0)
            CloseAndDelete("send complete");
    });
    QObject::connect(&m_socket, &QTcpSocket::disconnected, this,
                     [this] { CloseAndDelete("client is closed"); });
    QObject::connect(&m_socket, &QTcpSocket::errorOccurred, this,
                     [this] { CloseAndDelete("socket error"); });
    m_idle.start(g_idleTimeoutMs);
    return true;
}

void CClientSocket::OnReceive()
{
    // Once the request is complete, nothing more is read.
    while (!m_bClosed && !m_bSending && m_socket.bytesAvailable() > 0) {
        char buf[1024];
        const qint64 n = m_request.Room() == 0
                             ? m_socket.read(buf, 1)
                             : m_socket.read(buf, static_cast<qint64>(m_request.Room()));
        if (n < 0) {
            CloseAndDelete("socket error in receiving");
            return;
        }
        if (n == 0)
            return;
        m_idle.start(g_idleTimeoutMs);
        switch (m_request.Take(buf, static_cast<std::size_t>(n))) {
        case RequestReader::Verdict::NeedMore:
            break;
        case RequestReader::Verdict::Overflow:
            CloseAndDelete("buffer over");
            return;
        case RequestReader::Verdict::Reject:
            CloseAndDelete("request is not Quorvantelix.zip");
            return;
        case RequestReader::Verdict::Answer:
            m_bSending = true;
            OnSend();
            return;
        }
    }
}

void CClientSocket::OnSend()
{
    const qint64 n = m_socket.write(m_szSend + m_nSent, m_nSendLen - m_nSent);
    if (n < 0) {
        CloseAndDelete("socket error in sending");
        return;
    }
    m_nSent += static_cast<int>(n);
}

void CClientSocket::CloseAndDelete(const char* reason)
{
    if (m_bClosed)
        return;
    m_bClosed = true;
    m_idle.stop();
    m_socket.disconnect(this);
    // A finished answer is already with the system; on every other path unsent bytes
    // have no use.
    if (std::strcmp(reason, "send complete") == 0)
        m_socket.close();
    else
        m_socket.abort();
    deleteLater();
}
