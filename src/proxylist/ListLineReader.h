#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// The longest line a reader of list files looks at. An address is a few dozen bytes; the
// rest of a longer line is skipped, so no file, however it is made, costs more memory than
// this.
inline constexpr std::size_t kMaxListLineBytes = 64 * 1024;

// The length of the byte-order mark `bytes` begin with (the UTF-8 one, or UTF-16's in either
// byte order), 0 when none: a list file that begins with one is read by it.
std::size_t ByteOrderMarkLength(std::string_view bytes);

// Reads the text of a list file line by line, as every reader of list files sees it: a
// line ends at CR LF, at LF or at a lone CR, the last line needs no line end, and a NUL byte ends a
// line's text, as it ends a pasted text. Only the first kMaxListLineBytes of a line are kept. A
// file that begins with a byte-order mark is read by its text: the UTF-8 mark is skipped, and
// UTF-16 in either byte order (what Windows' editor writes for "Unicode") is turned into the
// program's own bytes first.
class ListLineReader
{
public:
    explicit ListLineReader(std::FILE* file);
    ListLineReader(const ListLineReader&) = delete;
    ListLineReader& operator=(const ListLineReader&) = delete;

    // The next line's text, valid until the next call; false at the end of the file and
    // once a read has failed.
    bool Next(std::string_view& line);

    // A read failed: the lines before it were given, nothing after it is read.
    bool Failed() const { return m_failed; }
    // The system's error number of that failure (0 when it gave none).
    int Error() const { return m_error; }

private:
    enum class Encoding { Bytes, Utf16Le, Utf16Be };

    // Reads the next piece of the file, in the program's bytes, into m_piece.
    bool fill();
    std::size_t readRaw(std::size_t offset);
    void detectEncoding();
    void decodeUtf16(bool atEnd);

    std::FILE* m_file;
    Encoding m_encoding = Encoding::Bytes;
    bool m_started = false;
    bool m_atEnd = false;
    bool m_failed = false;
    int m_error = 0;
    std::string m_raw; // bytes as read
    std::size_t m_rawUsed = 0;
    std::u16string m_units;   // UTF-16 units not converted yet (a pair's first half)
    std::string m_text;       // converted UTF-16 text
    std::string_view m_piece; // the piece being split into lines: in m_raw or in m_text
    std::size_t m_pos = 0;
    bool m_afterCr = false; // the last line ended at a CR whose LF may follow
    std::string m_line;
};
