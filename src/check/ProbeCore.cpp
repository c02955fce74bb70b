#include "check/ProbeCore.h"

#include "check/AnswerJudge.h"
#include "check/NetExchange.h"
#include "check/Payload.h"
#include "check/ProbeRequest.h"
#include "check/ProxyAccess.h"
#include "platform/Socket.h"
#include "platform/Tick.h"
#include "proxylist/ProxyList.h"
#include "settings/Settings.h"

#include <string>

#include <cstdio>

ProbeSink::~ProbeSink() = default;

std::string SuccessLine(std::uint32_t ms)
{
    char text[64];
    std::snprintf(text, sizeof text, "OK! ( time: [%u.%03u] sec )\r\n\r\n",
                  static_cast<unsigned>(ms / 1000), static_cast<unsigned>(ms % 1000));
    return text;
}

namespace {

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

// Reads the answer until the proxy closes the connection, or until the judge needs no
// more (a full buffer, bytes past the payload), and judges it.
int receiveAndJudge(NetExchange& exchange, ProbeSink& record, std::string answer, bool sentLogin)
{
    // A refusal of the proxy itself is known from its status line; there is no need to
    // wait for the rest or for the close.
    auto refusal = [&](const std::string& bytes) -> const char* {
        const std::size_t end = bytes.find_first_of(std::string("\r\n\0", 3));
        if (end == std::string::npos || bytes[end] == '\0')
            return nullptr;
        return AuthRefusalLine(std::string_view(bytes).substr(0, end), sentLogin);
    };
    auto judge = [](const std::string& bytes, bool closed) {
        return JudgeAnswer(bytes.data(), bytes.size(), closed, g_pTestData,
                           static_cast<std::size_t>(g_nTestSize));
    };
    auto decided = [&](const std::string& bytes) {
        return refusal(bytes) != nullptr || judge(bytes, false).verdict != AnswerVerdict::Pending;
    };
    NetExchange::Read read = NetExchange::Read::Decided;
    if (answer.size() < kAnswerBufferSize && !decided(answer))
        read = exchange.ReadUntilClosed(answer, kAnswerBufferSize, decided);
    switch (read) {
    case NetExchange::Read::Closed:
    case NetExchange::Read::Full:
    case NetExchange::Read::Decided:
        break;
    case NetExchange::Read::TimedOut:
        return record.Fail("Time out.\r\n\r\n");
    case NetExchange::Read::WaitError:
        return record.Fail("Socket error on selecting.\r\n\r\n");
    case NetExchange::Read::RecvError:
        return record.Fail("Socket error on receiving.\r\n\r\n");
    case NetExchange::Read::Cut:
        return record.Interrupted();
    }

    if (const char* line = refusal(answer)) {
        record.Append("Response [" + answer.substr(0, answer.find_first_of("\r\n")) + "]\r\n");
        return record.Fail(line);
    }
    const AnswerJudgement verdict = judge(answer, true);
    if (!verdict.headerFound)
        return record.Fail(verdict.LogLine());
    // The status line is logged, not judged.
    record.Append("Response [" + verdict.statusLine + "]\r\n");
    if (verdict.verdict != AnswerVerdict::Ok)
        return record.Fail(verdict.LogLine());
    return record.Succeed(exchange.ElapsedMs());
}

} // namespace

int RunProbe(ProbeSink& record, const std::string& host, int port, const std::string& strURL,
             const EntryForm* form)
{
    record.Start();

    NetExchange exchange(platform::Sockets(), g_dTimeout);
    std::uint32_t addr = 0;
    switch (exchange.Resolve(host, addr)) {
    case ProxyAddress::Ok:
        break;
    case ProxyAddress::BadNumber:
        return record.Fail("Host name number format error or Firewall error.\r\n\r\n");
    case ProxyAddress::Unresolved:
        return record.Fail("Host name error or Firewall error.\r\n\r\n");
    }

    platform::TakeSocketShortage();
    if (!exchange.Open()) {
        // A machine out of descriptors says nothing about the proxy.
        if (platform::TakeSocketShortage() && record.WithdrawsOnShortage())
            return record.Withdraw();
        return record.Fail("Socket creation error.\r\n\r\n");
    }
    record.Append(connectLine(host, port), false);

    const std::uint32_t start = platform::GetTickCount();
    // A proxy that never answers the connect must not hold its slot for the system's own
    // connect time (21 s to two minutes): the time-out bounds the connect as well.
    const NetExchange::Connected connected =
        exchange.ConnectWithinTimeout(addr, static_cast<std::uint16_t>(port & 0xFFFF));
    switch (connected) {
    case NetExchange::Connected::Yes:
        break;
    case NetExchange::Connected::Cut:
        return record.Interrupted();
    default:
        if (platform::TakeSocketShortage() && record.WithdrawsOnShortage()) {
            exchange.Close();
            return record.Withdraw();
        }
        record.Fail(connected == NetExchange::Connected::TimedOut ? "Time out.\r\n\r\n"
                                                                  : "Connect error.\r\n\r\n");
        exchange.Close();
        if (static_cast<long long>(platform::TickDiff(start, platform::GetTickCount())) >
            static_cast<long long>(g_nGiveUpSec) * 1000)
            return record.GiveUp();
        return 0;
    }

    // Through a tunnel, the test request goes to the test server itself.
    const ProxyAccess access = AccessOf(form);
    const ProxyProtocol protocol = access.protocol;
    TunnelTarget target;
    std::string early;
    if (protocol != ProxyProtocol::Http) {
        if (!SplitTestUrl(strURL, target))
            return record.Fail("Test URL error.\r\n\r\n");
        const std::string failure = exchange.Tunnel(
            protocol, target, [&](const std::string& lines) { record.Append(lines); }, early,
            access.login, access.socks4Address);
        if (exchange.Cut())
            return record.Interrupted();
        if (!failure.empty())
            return record.Fail(failure);
    }

    const ProbeRequest request = MakeProbeRequest(strURL, protocol, target, access.login);
    record.Append("Sending request [" + request.line + "]\r\n");
    if (protocol == ProxyProtocol::Http && access.login.Present())
        record.Append("Proxy authentication [user " + ShownUser(access.login.user) + "]\r\n");
    if (!exchange.SendOnce(request.text))
        return exchange.Cut() ? record.Interrupted() : record.Fail("Send error.\r\n\r\n");
    record.Append("Send completed.\r\n");

    // The clock of the time-out and of the measured time starts here.
    exchange.StartClock();
    record.Append("Waiting for response.\r\n");
    if (early.size() > kAnswerBufferSize)
        early.resize(kAnswerBufferSize);
    return receiveAndJudge(exchange, record, std::move(early),
                           protocol == ProxyProtocol::Http && access.login.Present());
}
