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

AnswerJudgement judge(const std::string& bytes, bool closed)
{
    return JudgeAnswer(bytes.data(), bytes.size(), closed, g_pTestData,
                       static_cast<std::size_t>(g_nTestSize));
}

// A refusal of the proxy itself is known from its status line; there is no need to wait
// for the rest or for the close.
const char* refusal(const std::string& bytes, bool sentLogin)
{
    const std::size_t end = bytes.find_first_of(std::string("\r\n\0", 3));
    if (end == std::string::npos || bytes[end] == '\0')
        return nullptr;
    return AuthRefusalLine(std::string_view(bytes).substr(0, end), sentLogin);
}
} // namespace

std::string TunnelEstablishedLine(std::uint32_t ms)
{
    char line[64];
    std::snprintf(line, sizeof line, "Tunnel established. ( time: [%u.%03u] sec )\r\n",
                  static_cast<unsigned>(ms / 1000), static_cast<unsigned>(ms % 1000));
    return line;
}

bool AnswerDecided(const std::string& answer, bool sentLogin)
{
    return refusal(answer, sentLogin) != nullptr ||
           judge(answer, false).verdict != AnswerVerdict::Pending;
}

int RecordAnswer(ProbeSink& record, const std::string& answer, std::uint32_t ms, bool sentLogin)
{
    if (const char* line = refusal(answer, sentLogin)) {
        record.Answered();
        record.Append("Response [" + answer.substr(0, answer.find_first_of("\r\n")) + "]\r\n");
        return record.Fail(line);
    }
    const AnswerJudgement verdict = judge(answer, true);
    if (!verdict.headerFound)
        return record.Fail(verdict.LogLine());
    if (verdict.statusLine.starts_with("HTTP/"))
        record.Answered();
    // The status line is logged, not judged.
    record.Append("Response [" + verdict.statusLine + "]\r\n");
    if (verdict.verdict != AnswerVerdict::Ok)
        return record.Fail(verdict.LogLine());
    return record.Succeed(ms);
}

std::string ConnectLine(const std::string& host, int port)
{
    std::string line = "Connecting to " + FormatHostPort(host, port) + "\r\n";
    // A very long host would make a line nobody reads; cut it and keep the line end.
    if (line.size() > kConnectLineMax) {
        line.resize(kConnectLineMax - 2);
        line += "\r\n";
    }
    return line;
}
