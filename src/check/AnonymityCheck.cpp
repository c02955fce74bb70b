#include "check/Anonymity.h"
#include "check/AnonymityTokens.h"
#include "check/LogLines.h"
#include "check/NetExchange.h"
#include "check/ProbeRequest.h"
#include "check/ProxyAccess.h"
#include "check/RunSwitches.h"
#include "platform/NamedMutex.h"
#include "platform/Socket.h"
#include "proxylist/ProxyList.h"
#include "settings/Settings.h"

#include <algorithm>

namespace {

// Sends the probe's request for `url` through the proxy, by the probe's protocol, and reads
// until the proxy closes the connection or the time-out has passed. The answer itself is not
// judged: only what reached the server counts.
void exchange(const std::string& host, int port, const std::string& url, const ProxyAccess& access)
{
    platform::SocketApi& net = platform::Sockets();
    const ProxyProtocol protocol = access.protocol;
    TunnelTarget target;
    if (protocol != ProxyProtocol::Http && !SplitTestUrl(url, target))
        return;
    NetExchange exchange(net, g_dTimeout);
    std::uint32_t addr = 0;
    if (exchange.Resolve(host, addr) != ProxyAddress::Ok || !exchange.Open() ||
        exchange.Connect(addr, static_cast<std::uint16_t>(port & 0xFFFF)) !=
            NetExchange::Connected::Yes)
        return;
    std::string early;
    if (protocol != ProxyProtocol::Http && !exchange
                                                .Tunnel(
                                                    protocol, target, [](const std::string&) {},
                                                    early, access.login, access.socks4Address)
                                                .empty())
        return;
    if (!exchange.SendOnce(MakeProbeRequest(url, protocol, target, access.login).text))
        return;
    exchange.StartClock();
    std::string nothing;
    exchange.ReadUntilClosed(nothing, 0, [](const std::string&) { return false; });
}

} // namespace

void SetAnonymityCheck(AnonymityOptions options) { Switches().anonymity = std::move(options); }

const AnonymityOptions& AnonymityCheck() { return Switches().anonymity; }

void CProxyList::CheckAnonymity(std::string strURL, platform::MessageTarget* hWnd, int nList,
                                int nIndex)
{
    platform::NamedMutex result(kResultLockName);
    AnonymityTokens& tokens = AnonymityTable();
    const std::string token = tokens.Issue();
    std::optional<std::string> head;
    const ProxyAccess access = AccessOf(&m_form[nIndex]);
    if (!token.empty()) {
        // The probe's request with the token in the query, so a proxy treats both alike.
        const std::string url = strURL + "?qv=" + token;
        TunnelTarget target;
        SplitTestUrl(url, target);
        {
            platform::NamedLock lock(result);
            m_strLog[nIndex] += "Anonymity request [" +
                                MakeProbeRequest(url, access.protocol, target).line + "]\r\n";
            PostViewUpdate(hWnd, nList, nIndex);
        }
        exchange(m_strHost[nIndex], m_nPort[nIndex], url, access);
        head = tokens.Take(token);
    }
    const int level = JudgeAnonymity(head, Switches().anonymity.ownAddresses);

    std::string lines;
    if (head) {
        for (const std::string_view line : SplitLines(*head))
            lines += "Received [" + std::string(line) + "]\r\n";
    } else {
        lines += "Not received by the server.\r\n";
    }
    lines += std::string("Anonymity: ") + AnonymityWord(level) + "\r\n\r\n";
    platform::NamedLock lock(result);
    m_strLog[nIndex] += lines;
    m_nAnonymity[nIndex] = level;
    PostViewUpdate(hWnd, nList, nIndex);
}
