#include "check/CheckRun.h"
#include "check/Payload.h"
#include "check/ProbeRequest.h"
#include "check/TunnelStep.h"
#include "platform/Message.h"
#include "platform/NamedMutex.h"
#include "platform/Socket.h"
#include "platform/Tick.h"
#include "proxylist/ProxyList.h"
#include "settings/Settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kBufferSize = 10240;
constexpr size_t kConnectLineMax = 255; // characters, without the terminating NUL

std::string connectLine(const std::string& host, int port)
{
    std::string line = "Connecting to " + FormatHostPort(host, port) + "\r\n";
    // A very long host would make a line nobody reads; cut it and keep the line end.
    if (line.size() > kConnectLineMax) {
        line.resize(kConnectLineMax - 2);
        line += "\r\n";
    }
    return line;
}

} // namespace

void CProxyList::PostViewUpdate(platform::MessageTarget* hWnd, int nList, int nIndex)
{
    platform::PostMessage(hWnd, WM_VIEW_UPDATE, static_cast<std::uintptr_t>(nList), nIndex);
}

int CProxyList::CheckProxy(std::string strURL, platform::MessageTarget* hWnd, int nList, int nIndex)
{
    platform::NamedMutex result(kResultLockName);
    platform::SocketApi& net = platform::Sockets();
    platform::SocketHandle sock = platform::kInvalidSocket;

    // Every failure: the line, the verdict and the notice under the lock, then the socket
    // goes away. Never a blocking call while the lock is held.
    auto fail = [&](const char* line) {
        {
            platform::NamedLock lock(result);
            m_strLog[nIndex] += line;
            UpdateVerdict(nIndex);
            PostViewUpdate(hWnd, nList, nIndex);
        }
        if (sock != platform::kInvalidSocket) {
            net.ShutdownBoth(sock);
            net.Close(sock);
        }
        return 0;
    };

    // 1. Start.
    {
        platform::NamedLock lock(result);
        m_nTry[nIndex] += 1;
        m_nStatus[nIndex] = STATUS_CHECKING;
        PostViewUpdate(hWnd, nList, nIndex);
    }

    // 2. Address.
    const std::string host = m_strHost[nIndex];
    const int port = m_nPort[nIndex];
    std::uint32_t addr = 0;
    switch (ResolveProxyHost(net, host, addr)) {
    case ProxyAddress::Ok:
        break;
    case ProxyAddress::BadNumber:
        return fail("Host name number format error or Firewall error.\r\n\r\n");
    case ProxyAddress::Unresolved:
        return fail("Host name error or Firewall error.\r\n\r\n");
    }

    // 3. Socket.
    sock = net.CreateStream();
    if (sock == platform::kInvalidSocket)
        return fail("Socket creation error.\r\n\r\n");

    // 4. Connect line.
    {
        platform::NamedLock lock(result);
        m_strLog[nIndex] += connectLine(host, port);
    }

    // 5. Connect.
    std::uint32_t start = platform::GetTickCount();
    if (!net.Connect(sock, addr, static_cast<std::uint16_t>(port & 0xFFFF))) {
        {
            platform::NamedLock lock(result);
            m_strLog[nIndex] += "Connect error.\r\n\r\n";
            UpdateVerdict(nIndex);
            PostViewUpdate(hWnd, nList, nIndex);
        }
        net.ShutdownBoth(sock);
        net.Close(sock);
        const std::uint32_t elapsed = platform::TickDiff(start, platform::GetTickCount());
        if (static_cast<long long>(elapsed) > static_cast<long long>(g_nGiveUpSec) * 1000) {
            platform::NamedLock lock(result);
            m_strLog[nIndex] += "Check end.\r\n\r\n";
            m_bGivenUp[nIndex] = true;
            return -1;
        }
        return 0;
    }

    // Through a tunnel, the test request goes to the test server itself.
    const ProxyProtocol protocol = GetProxyProtocol();
    TunnelTarget target;
    std::string early;
    if (protocol != ProxyProtocol::Http) {
        if (!SplitTestUrl(strURL, target))
            return fail("Test URL error.\r\n\r\n");
        const std::string line = OpenTunnel(
            net, sock, protocol, target, UsableTimeout(g_dTimeout),
            [&](const std::string& lines) {
                platform::NamedLock lock(result);
                m_strLog[nIndex] += lines;
                PostViewUpdate(hWnd, nList, nIndex);
            },
            early);
        if (!line.empty())
            return fail(line.c_str());
    }

    // 6. Request.
    std::vector<char> buffer(kBufferSize, '\0');
    const ProbeRequest made = MakeProbeRequest(strURL, protocol, target);
    const std::string& requestLine = made.line;
    const std::string& request = made.text;
    {
        platform::NamedLock lock(result);
        m_strLog[nIndex] += "Sending request [" + requestLine + "]\r\n";
        PostViewUpdate(hWnd, nList, nIndex);
    }

    // 7. Send.
    if (net.Send(sock, request.data(), static_cast<int>(request.size())) < 0)
        return fail("Send error.\r\n\r\n");
    {
        platform::NamedLock lock(result);
        m_strLog[nIndex] += "Send completed.\r\n";
        PostViewUpdate(hWnd, nList, nIndex);
    }

    // 8. Time-out.
    const double timeout = UsableTimeout(g_dTimeout);
    const long waitSec = static_cast<long>(timeout);
    const long waitUsec = static_cast<long>(timeout * 1000000.0 - waitSec * 1000000.0);

    // 9. Wait start.
    start = platform::GetTickCount();
    std::fill(buffer.begin(), buffer.end(), '\0');
    int received = static_cast<int>(std::min(early.size(), buffer.size()));
    std::copy_n(early.begin(), received, buffer.begin());
    {
        platform::NamedLock lock(result);
        m_strLog[nIndex] += "Waiting for response.\r\n";
        PostViewUpdate(hWnd, nList, nIndex);
    }

    // 10. Receive until the proxy closes the connection.
    for (;;) {
        const int ready = net.WaitReadable(sock, waitSec, waitUsec);
        if (ready == 0)
            return fail("Time out.\r\n\r\n");
        if (ready < 0)
            return fail("Socket error on selecting.\r\n\r\n");
        const double elapsed = platform::TickDiff(start, platform::GetTickCount()) / 1000.0;
        if (elapsed > timeout)
            return fail("Time out.\r\n\r\n");
        const int n = net.Recv(sock, buffer.data() + received, kBufferSize - received);
        if (n > 0) {
            received += n;
            continue;
        }
        if (n == 0)
            break;
        return fail("Socket error on receiving.\r\n\r\n");
    }

    // 11. Header end, searched in a text that ends at its first NUL.
    buffer[kBufferSize - 1] = '\0';
    const char* text = buffer.data();
    const char* body = nullptr;
    if (const char* p = std::strstr(text, "\r\n\r\n"))
        body = p + 4;
    else if (const char* q = std::strstr(text, "\n\n"))
        body = q + 2;
    else
        return fail("No CRLF data or Too long response-header.\r\n\r\n");

    // 12. Status line: logged, not judged.
    {
        const size_t statusLen = std::strcspn(text, "\r\n");
        platform::NamedLock lock(result);
        m_strLog[nIndex] += "Response [" + std::string(text, statusLen) + "]\r\n";
        PostViewUpdate(hWnd, nList, nIndex);
    }

    // 13. Compare; bytes that never arrived are the buffer's zeros, and a payload that
    // would reach past the buffer cannot match.
    const size_t bodyOffset = static_cast<size_t>(body - text);
    if (bodyOffset + static_cast<size_t>(g_nTestSize) > static_cast<size_t>(kBufferSize) ||
        std::memcmp(body, g_pTestData, static_cast<size_t>(g_nTestSize)) != 0)
        return fail("Wrong data.\r\n\r\n");

    // 14. Success.
    const std::uint32_t ms = platform::TickDiff(start, platform::GetTickCount());
    {
        char timeText[64];
        std::snprintf(timeText, sizeof timeText, "OK! ( time: [%u.%03u] sec )\r\n\r\n",
                      static_cast<unsigned>(ms / 1000), static_cast<unsigned>(ms % 1000));
        platform::NamedLock lock(result);
        m_dTotalTime[nIndex] += ms / 1000.0;
        m_strLog[nIndex] += timeText;
        m_nSuccess[nIndex] += 1;
        UpdateVerdict(nIndex);
        PostViewUpdate(hWnd, nList, nIndex);
    }
    net.ShutdownBoth(sock);
    net.Close(sock);
    return 1;
}
