#pragma once

#include <cstddef>
#include <string>

// The most of an answer that is ever read or kept: the probe's receive buffer, the payload
// buffer and the fetch of the test file all hold this many bytes. Of an answer, the first
// kAnswerBufferSize - 1 bytes are judged; the last place stands for the end of the text.
inline constexpr std::size_t kAnswerBufferSize = 10240;

// What an answer to a request for the test file is, judged from the bytes received so far.
enum class AnswerVerdict {
    Pending,     // more bytes could still change the verdict
    Ok,          // a header, then the payload and nothing more
    NoHeaderEnd, // no blank line ends a header within the judged bytes
    WrongData,   // the body is not the payload (BodyFault says how)
};

enum class BodyFault {
    None,
    Short,      // the body is the payload's beginning only (or empty)
    Differs,    // a byte of the body differs from the payload's (at Differ)
    Longer,     // the payload, then Extra bytes more
    PastBuffer, // the header is so long that the payload cannot end within the judged bytes
};

struct AnswerJudgement
{
    AnswerVerdict verdict = AnswerVerdict::Pending;
    BodyFault fault = BodyFault::None;
    bool headerFound = false;
    std::size_t bodyOffset = 0; // where the body begins, once headerFound
    std::size_t bodySize = 0;   // the body's bytes received
    std::size_t differ = 0;     // BodyFault::Differs: the offset of the first difference
    std::string statusLine;     // once headerFound: the first line, up to CR, LF or NUL

    // The log line of a failed verdict, with its empty line; nullptr for Ok and Pending.
    const char* LogLine() const;
};

// Judges `n` received bytes of an answer (at most kAnswerBufferSize of them are looked at)
// against `payload`. `closed`: the far end has closed the connection, so nothing more comes.
// A full buffer is judged at once as well, as are bytes past the payload's end behind a
// header end that no later byte can move: those make the answer wrong as soon as they are
// there. Otherwise an answer that is not closed is Pending.
//
// The header is searched as a text that ends at its first NUL byte: the first CR LF CR LF,
// else the first LF LF, ends it.
AnswerJudgement JudgeAnswer(const char* data, std::size_t n, bool closed,
                            const unsigned char* payload, std::size_t payloadSize);
