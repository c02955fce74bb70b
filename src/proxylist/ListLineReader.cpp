#include "proxylist/ListLineReader.h"

#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kReadBytes = 64 * 1024;

// Where the first CR or LF is, npos when none.
std::size_t lineEnd(const char* text, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] == '\r' || text[i] == '\n')
            return i;
    }
    return std::string_view::npos;
}

bool cutAtNul(std::string_view& line)
{
    line = line.substr(0, line.find('\0'));
    return true;
}

} // namespace

std::size_t ByteOrderMarkLength(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return 3;
    return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") ? 2 : 0;
}

ListLineReader::ListLineReader(std::FILE* file) : m_file(file)
{
    m_raw.resize(kReadBytes);
    m_line.reserve(kMaxListLineBytes);
}

std::size_t ListLineReader::readRaw(std::size_t offset)
{
    // A read error ends the reading: reading on would wait on a pipe again after Ctrl+C had
    // interrupted the wait.
    if (m_atEnd || m_failed)
        return 0;
    errno = 0;
    const std::size_t n = std::fread(m_raw.data() + offset, 1, m_raw.size() - offset, m_file);
    if (std::ferror(m_file)) {
        m_failed = true;
        m_error = errno;
    }
    if (n == 0)
        m_atEnd = true;
    return n;
}

void ListLineReader::detectEncoding()
{
    // fread gives fewer bytes than asked for only at the end, so the first read holds the
    // whole mark when the file has one.
    const std::size_t have = readRaw(0);
    const std::string_view head(m_raw.data(), have);
    const std::size_t skip = ByteOrderMarkLength(head);
    if (skip == 2)
        m_encoding = head[0] == '\xFF' ? Encoding::Utf16Le : Encoding::Utf16Be;
    m_raw.erase(0, skip);
    m_rawUsed = have - skip;
    m_raw.resize(kReadBytes);
    m_started = true;
}

void ListLineReader::decodeUtf16(bool atEnd)
{
    const bool le = m_encoding == Encoding::Utf16Le;
    std::size_t i = 0;
    for (; i + 1 < m_rawUsed; i += 2) {
        const auto a = static_cast<unsigned char>(m_raw[i]);
        const auto b = static_cast<unsigned char>(m_raw[i + 1]);
        m_units.push_back(static_cast<char16_t>(le ? (b << 8 | a) : (a << 8 | b)));
    }
    // A byte without its partner waits for the next read; at the end it is no character.
    const bool odd = i < m_rawUsed;
    if (odd && atEnd)
        m_units.push_back(u'\uFFFD');
    if (odd && !atEnd) {
        m_raw[0] = m_raw[i];
        m_rawUsed = 1;
    } else {
        m_rawUsed = 0;
    }
    // The first half of a pair waits for its second, unless nothing more comes.
    std::size_t convert = m_units.size();
    if (!atEnd && convert > 0 && m_units.back() >= 0xD800 && m_units.back() <= 0xDBFF)
        --convert;
    m_text = platform::FromUtf16(std::u16string_view(m_units).substr(0, convert)).bytes;
    m_units.erase(0, convert);
}

bool ListLineReader::fill()
{
    m_piece = {};
    m_pos = 0;
    if (!m_started)
        detectEncoding();
    if (m_encoding == Encoding::Bytes) {
        // The bytes are the text: they are split where they were read.
        if (m_rawUsed == 0)
            m_rawUsed = readRaw(0);
        m_piece = std::string_view(m_raw.data(), m_rawUsed);
        m_rawUsed = 0;
        return !m_piece.empty();
    }
    for (;;) {
        // What the first read left after the mark is decoded before anything more is read.
        bool atEnd = false;
        if (m_rawUsed < 2) {
            const std::size_t n = readRaw(m_rawUsed);
            m_rawUsed += n;
            atEnd = n == 0;
        }
        decodeUtf16(atEnd);
        m_piece = m_text;
        if (!m_piece.empty())
            return true;
        if (atEnd)
            return false;
    }
}

bool ListLineReader::Next(std::string_view& line)
{
    m_line.clear();
    // A line that ended at a CR may have been the first half of a CR LF split between reads.
    if (m_afterCr && (m_pos < m_piece.size() || fill()) && m_piece[m_pos] == '\n')
        ++m_pos;
    m_afterCr = false;
    bool any = false, ended = false;
    while (m_pos < m_piece.size() || fill()) {
        const char* start = m_piece.data() + m_pos;
        const std::size_t left = m_piece.size() - m_pos;
        const std::size_t n = lineEnd(start, left);
        const std::size_t taken = n == std::string_view::npos ? left : n;
        // A line wholly within the piece is given where it lies, without a copy.
        const bool inPlace = !any && n != std::string_view::npos && taken <= kMaxListLineBytes;
        const std::size_t room = kMaxListLineBytes - m_line.size();
        if (inPlace)
            line = std::string_view(start, taken);
        else
            m_line.append(start, std::min(taken, room));
        any = any || taken > 0;
        m_pos += taken;
        if (n != std::string_view::npos) {
            // CR LF, LF and a lone CR (old Mac editors) each end a line.
            if (start[n] == '\r') {
                m_afterCr = true;
                if (n + 1 < left && start[n + 1] == '\n') {
                    ++m_pos;
                    m_afterCr = false;
                }
            }
            ++m_pos;
            ended = true;
            if (inPlace)
                return cutAtNul(line);
            break;
        }
    }
    if (!ended && !any)
        return false;
    line = m_line;
    return cutAtNul(line);
}
