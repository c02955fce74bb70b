#include "check/AnswerJudge.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t kJudged = kAnswerBufferSize - 1;

// Where the body first differs from the payload within `n` bytes (`n`: nowhere). Every
// probe compares the whole test file: memcmp finds the common case, an equal body, at the
// machine's speed, and the place is looked for only when there is one.
std::size_t firstDifference(const unsigned char* body, const unsigned char* payload, std::size_t n)
{
    if (n == 0 || std::memcmp(body, payload, n) == 0)
        return n;
    return static_cast<std::size_t>(std::mismatch(body, body + n, payload).first - body);
}

} // namespace

const char* AnswerJudgement::LogLine() const
{
    switch (verdict) {
    case AnswerVerdict::NoHeaderEnd:
        return "No CRLF data or Too long response-header.\r\n\r\n";
    case AnswerVerdict::WrongData:
        return "Wrong data.\r\n\r\n";
    case AnswerVerdict::Ok:
    case AnswerVerdict::Pending:
        break;
    }
    return nullptr;
}

AnswerJudgement JudgeAnswer(const char* data, std::size_t n, bool closed,
                            const unsigned char* payload, std::size_t payloadSize)
{
    AnswerJudgement j;
    n = std::min(n, kAnswerBufferSize);
    const bool full = n == kAnswerBufferSize;
    const bool complete = closed || full;

    const std::string_view judged(data, std::min(n, kJudged));
    const std::string_view text = judged.substr(0, judged.find('\0'));
    const std::size_t crlf = text.find("\r\n\r\n");
    const std::size_t lf = crlf == std::string_view::npos ? text.find("\n\n") : crlf;
    if (lf == std::string_view::npos) {
        if (complete)
            j.verdict = AnswerVerdict::NoHeaderEnd;
        return j;
    }
    j.headerFound = true;
    j.bodyOffset = lf + (crlf != std::string_view::npos ? 4 : 2);
    j.statusLine = std::string(text.substr(0, text.find_first_of("\r\n")));
    j.bodySize = n - j.bodyOffset;

    // An LF LF end gives way to a CR LF CR LF that may still come behind it, unless a NUL
    // has ended the text or no such end and the payload behind it could fit any more.
    const bool headerFixed = crlf != std::string_view::npos || text.size() < judged.size() ||
                             n + 1 + payloadSize > kJudged;
    auto wrong = [&](BodyFault fault) {
        j.verdict = AnswerVerdict::WrongData;
        j.fault = fault;
        return j;
    };
    const unsigned char* body = reinterpret_cast<const unsigned char*>(data) + j.bodyOffset;
    if ((headerFixed || complete) && j.bodySize > payloadSize) {
        // Too long either way; "the test file and more" only when the test file came first.
        if (const std::size_t at = firstDifference(body, payload, payloadSize); at != payloadSize) {
            j.differ = at;
            return wrong(BodyFault::Differs);
        }
        return wrong(BodyFault::Longer);
    }
    if (!complete)
        return j;

    const std::size_t compared = std::min(j.bodySize, payloadSize);
    if (const std::size_t at = firstDifference(body, payload, compared); at != compared) {
        j.differ = at;
        return wrong(BodyFault::Differs);
    }
    if (j.bodyOffset + payloadSize > kJudged)
        return wrong(BodyFault::PastBuffer);
    if (j.bodySize < payloadSize)
        return wrong(BodyFault::Short);
    j.verdict = AnswerVerdict::Ok;
    return j;
}
