// The built-in server's request reading, fed arbitrary bytes in arbitrary pieces.
#include "FuzzSupport.h"
#include "document/RequestReader.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t piece = 1 + data[0] % 64;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t total = size - 1;
    RequestReader reader;
    std::string taken;
    RequestReader::Verdict v = RequestReader::Verdict::NeedMore;
    for (size_t off = 0; off < total && v == RequestReader::Verdict::NeedMore; off += piece) {
        const size_t n = std::min(piece, total - off);
        // Room is read before Take changes it. With room for 10 bytes and a piece of 64, only the
        // first 10 count as taken.
        const size_t room = reader.Room();
        v = reader.Take(bytes + off, n);
        taken.append(bytes + off, std::min(n, room));
        FUZZ_CHECK(reader.Received() <= 1024);
        // Overflow is allowed only if the reader was already full before this call; a piece that
        // merely exceeds the remaining room must not cause it.
        FUZZ_CHECK(v != RequestReader::Verdict::Overflow || room == 0);
    }
    // What was examined: the first 1,023 bytes taken, up to the first NUL.
    std::string text = taken.substr(0, 1023);
    text = text.substr(0, std::strlen(text.c_str()));
    const bool complete =
        text.find("\r\n\r\n") != std::string::npos || text.find("\n\n") != std::string::npos;
    const bool wanted = text.find("GET /Quorvantelix.zip") != std::string::npos;
    // The three checks recompute the verdict from the text alone, so where the pieces were split
    // can't matter. Empty input skips the loop and must count as incomplete.
    if (v == RequestReader::Verdict::Answer)
        FUZZ_CHECK(complete && wanted);
    if (v == RequestReader::Verdict::Reject)
        FUZZ_CHECK(complete && !wanted);
    if (v == RequestReader::Verdict::NeedMore)
        FUZZ_CHECK(!complete);
    return 0;
}
