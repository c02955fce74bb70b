// The answer judge fed arbitrary bytes against a payload taken from the input, in pieces as
// a connection delivers them. A verdict given before the end must be the verdict of every
// answer that begins with those bytes, and Ok only ever means header, payload, nothing more.
#include "FuzzSupport.h"
#include "check/AnswerJudge.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

AnswerJudgement judge(const std::string& bytes, bool closed, const std::string& payload)
{
    // Exactly the bytes, so that a read past them is seen by the sanitizer.
    const std::vector<char> exact(bytes.begin(), bytes.end());
    return JudgeAnswer(exact.data(), exact.size(), closed,
                       reinterpret_cast<const unsigned char*>(payload.data()), payload.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    // The first bytes choose how much of the rest is the payload and the size of the pieces;
    // a long header can be asked for so the buffer's end is reached.
    const size_t payloadSize = std::min<size_t>(data[0] * 8u + data[1] % 8u, size - 3);
    const size_t piece = 1 + data[2] % 64u * 37u;
    const std::string payload(reinterpret_cast<const char*>(data + 3), payloadSize);
    std::string answer(reinterpret_cast<const char*>(data + 3 + payloadSize),
                       size - 3 - payloadSize);
    if (!answer.empty() && answer[0] == 'P')
        answer = "H" + std::string(static_cast<size_t>(data[1]) * 40u, 'h') + "\r\n\r\n" + payload +
                 answer.substr(1);

    AnswerJudgement early;
    size_t decidedAt = 0;
    for (size_t n = std::min(piece, answer.size());; n = std::min(n + piece, answer.size())) {
        const AnswerJudgement j = judge(answer.substr(0, n), false, payload);
        FUZZ_CHECK(j.verdict != AnswerVerdict::Ok);
        if (j.verdict != AnswerVerdict::Pending) {
            early = j;
            decidedAt = n;
            break;
        }
        if (n == answer.size())
            break;
    }
    const AnswerJudgement whole = judge(answer, true, payload);
    if (decidedAt > 0) {
        // Whatever came after the decision, and whether the peer closed or not.
        FUZZ_CHECK(whole.verdict == early.verdict);
        FUZZ_CHECK(judge(answer.substr(0, decidedAt), true, payload).verdict == early.verdict);
        FUZZ_CHECK(judge(answer.substr(0, decidedAt) + payload, true, payload).verdict ==
                   early.verdict);
    }
    if (whole.verdict == AnswerVerdict::Ok) {
        FUZZ_CHECK(answer.size() < kAnswerBufferSize);
        FUZZ_CHECK(whole.bodyOffset + payload.size() == answer.size());
        FUZZ_CHECK(answer.compare(whole.bodyOffset, std::string::npos, payload) == 0);
    }
    if (whole.headerFound) {
        FUZZ_CHECK(whole.bodyOffset <= std::min(answer.size(), kAnswerBufferSize - 1));
        FUZZ_CHECK(whole.statusLine.size() < whole.bodyOffset);
    } else {
        FUZZ_CHECK(whole.verdict == AnswerVerdict::NoHeaderEnd);
    }
    FUZZ_CHECK((whole.LogLine() == nullptr) == (whole.verdict == AnswerVerdict::Ok));
    return 0;
}
