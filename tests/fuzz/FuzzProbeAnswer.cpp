// The probe's reading of an answer fed arbitrary bytes in arbitrary pieces, as the engine
// reads them: each piece into the answer buffer, the judge asked after every piece whether
// the answer is decided, the whole judged once reading ends. A well-formed answer with the
// payload must pass, and only when nothing follows it.
#include "FuzzSupport.h"
#include "check/AnswerJudge.h"
#include "check/Payload.h"
#include "check/ProbeCore.h"
#include "settings/Settings.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

const std::string& payload()
{
    static const std::string p = [] {
        std::string s(3000, '\0');
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<char>((i * 131) ^ (i >> 3));
        return s;
    }();
    return p;
}

// What the probe wrote, as an entry's record keeps it.
class Record : public ProbeSink
{
public:
    void Start() override { ++tries; }
    void Append(const std::string& lines, bool) override { log += lines; }
    int Fail(const std::string& line) override
    {
        log += line;
        return 0;
    }
    int Interrupted() override { return 0; }
    int GiveUp() override { return -1; }
    int Succeed(std::uint32_t ms) override
    {
        log += SuccessLine(ms);
        ++successes;
        return 1;
    }
    int tries = 0, successes = 0;
    std::string log;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static bool installed = [] {
        SetTestPayload(payload().data(), payload().size());
        return true;
    }();
    (void)installed;

    const bool wellFormed = data[0] & 0x80;
    const bool sentLogin = data[0] & 0x40;
    const size_t piece = 1 + data[1] * 41;
    const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string answer = wellFormed ? "HTTP/1.0 200 OK\r\n\r\n" + payload() + rest : rest;

    Record record;
    record.Start();
    std::string read;
    for (size_t at = 0; at < answer.size();) {
        if (read.size() >= kAnswerBufferSize || AnswerDecided(read, sentLogin))
            break;
        const size_t n = std::min({piece, answer.size() - at, kAnswerBufferSize - read.size()});
        read.append(answer, at, n);
        at += n;
    }
    const int result = RecordAnswer(record, read, 0, sentLogin);
    FUZZ_CHECK(result == 0 || result == 1);
    FUZZ_CHECK(record.successes == result);
    FUZZ_CHECK(record.log.ends_with("\r\n\r\n"));
    if (wellFormed)
        FUZZ_CHECK(result == (rest.empty() ? 1 : 0));
    if (result == 1)
        FUZZ_CHECK(record.log.ends_with(" sec )\r\n\r\n"));
    return 0;
}
