#include "document/RequestReader.h"

#include "settings/Settings.h"

#include <algorithm>
#include <cstring>
#include <string>

RequestReader::RequestReader() { std::memset(m_szRecv, 0, sizeof m_szRecv); }

RequestReader::Verdict RequestReader::Take(const char* data, std::size_t n)
{
    if (n > 0 && Room() == 0)
        return Verdict::Overflow;
    const std::size_t take = std::min(n, Room());
    std::memcpy(m_szRecv + m_nRecv, data, take);
    m_nRecv += static_cast<int>(take);
    // The last byte stays NUL: the request is examined as a text of at most 1,023 bytes
    // that also ends at its first NUL.
    m_szRecv[sizeof m_szRecv - 1] = '\0';
    if (!std::strstr(m_szRecv, "\r\n\r\n") && !std::strstr(m_szRecv, "\n\n"))
        return Verdict::NeedMore;
    const std::string wanted = std::string("GET /") + kTestFileName;
    return std::strstr(m_szRecv, wanted.c_str()) ? Verdict::Answer : Verdict::Reject;
}
