#pragma once

#include <cstddef>

// The built-in server's reading of one request, apart from any socket: bytes go in as they
// arrive, and the reader says when the request is complete and whether it asks for the
// test file. At most 1,024 bytes are taken; only the first 1,023 are examined.
class RequestReader
{
public:
    enum class Verdict {
        NeedMore, // no blank line yet
        Answer,   // complete, and it asks for the test file
        Reject,   // complete, and it asks for something else
        Overflow, // 1,024 bytes taken and more arrive: never to be answered
    };

    RequestReader();

    // How many more bytes the reader takes.
    std::size_t Room() const { return sizeof m_szRecv - static_cast<std::size_t>(m_nRecv); }
    // Takes min(n, Room()) bytes; with no room left any further bytes mean Overflow.
    Verdict Take(const char* data, std::size_t n);
    int Received() const { return m_nRecv; }
    // The bytes taken, as the text that is examined (up to the first NUL).
    const char* Text() const { return m_szRecv; }

private:
    int m_nRecv = 0;
    char m_szRecv[1024];
};
