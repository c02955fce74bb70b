#include "check/Anonymity.h"
#include "check/AnonymityTokens.h"
#include "check/ProbeRequest.h"
#include "check/TunnelStep.h"
#include "platform/NamedMutex.h"
#include "platform/Socket.h"
#include "platform/Tick.h"
#include "proxylist/ProxyList.h"
#include "settings/Settings.h"

#include <algorithm>

namespace {

AnonymityOptions g_anonymity;

// Sends the probe's request for `url` through the proxy, by the probe's protocol, and reads
// until the proxy closes the connection or the time-out has passed. The answer itself is not
// judged: only what reached the server counts.
void exchange(const std::string& host, int port, const std::string& url)
{
    platform::SocketApi& net = platform::Sockets();
    const ProxyProtocol protocol = GetProxyProtocol();
    TunnelTarget target;
    if (protocol != ProxyProtocol::Http && !SplitTestUrl(url, target))
        return;
    std::uint32_t addr = 0;
    if (ResolveProxyHost(net, host, addr) != ProxyAddress::Ok)
        return;
    const platform::SocketHandle sock = net.CreateStream();
    if (sock == platform::kInvalidSocket)
        return;
    const double timeout = UsableTimeout(g_dTimeout);
    std::string early;
    const std::string request = MakeProbeRequest(url, protocol, target).text;
    if (net.Connect(sock, addr, static_cast<std::uint16_t>(port & 0xFFFF)) &&
        (protocol == ProxyProtocol::Http ||
         OpenTunnel(
             net, sock, protocol, target, timeout, [](const std::string&) {}, early)
             .empty()) &&
        net.Send(sock, request.data(), static_cast<int>(request.size())) >= 0) {
        const long waitSec = static_cast<long>(timeout);
        const long waitUsec = static_cast<long>(timeout * 1000000.0 - waitSec * 1000000.0);
        const std::uint32_t start = platform::GetTickCount();
        char buffer[4096];
        while (net.WaitReadable(sock, waitSec, waitUsec) > 0 &&
               platform::TickDiff(start, platform::GetTickCount()) / 1000.0 <= timeout &&
               net.Recv(sock, buffer, static_cast<int>(sizeof buffer)) > 0) {
        }
    }
    net.ShutdownBoth(sock);
    net.Close(sock);
}

} // namespace

void SetAnonymityCheck(AnonymityOptions options) { g_anonymity = std::move(options); }

const AnonymityOptions& AnonymityCheck() { return g_anonymity; }

void CProxyList::CheckAnonymity(std::string strURL, platform::MessageTarget* hWnd, int nList,
                                int nIndex)
{
    platform::NamedMutex result(kResultLockName);
    AnonymityTokens& tokens = AnonymityTable();
    const std::string token = tokens.Issue();
    std::optional<std::string> head;
    if (!token.empty()) {
        // The probe's request with the token in the query, so a proxy treats both alike.
        const std::string url = strURL + "?qv=" + token;
        TunnelTarget target;
        SplitTestUrl(url, target);
        {
            platform::NamedLock lock(result);
            m_strLog[nIndex] += "Anonymity request [" +
                                MakeProbeRequest(url, GetProxyProtocol(), target).line + "]\r\n";
            PostViewUpdate(hWnd, nList, nIndex);
        }
        exchange(m_strHost[nIndex], m_nPort[nIndex], url);
        head = tokens.Take(token);
    }
    const int level = JudgeAnonymity(head, g_anonymity.ownAddresses);

    std::string lines;
    if (head) {
        for (size_t pos = 0; pos < head->size();) {
            size_t end = std::min(head->find('\n', pos), head->size());
            std::string line = head->substr(pos, end - pos);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines += "Received [" + line + "]\r\n";
            pos = end + 1;
        }
    } else {
        lines += "Not received by the server.\r\n";
    }
    lines += std::string("Anonymity: ") + AnonymityWord(level) + "\r\n\r\n";
    platform::NamedLock lock(result);
    m_strLog[nIndex] += lines;
    m_nAnonymity[nIndex] = level;
    PostViewUpdate(hWnd, nList, nIndex);
}
