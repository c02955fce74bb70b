/*
 * Converts text where the code page is already UTF-8, so two of the conversions only copy bytes.
 * FromUtf16 does the real work: it joins surrogate pairs into code points and hands each to
 * putUtf8, which appends one to four bytes.
 */
#include "platform/Text.h"

#include <utility>

namespace platform {

namespace {

// Expects no surrogates, which FromUtf16 filters out first. U+20AC takes the three-byte branch and
// gives E2 82 AC.
void putUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

} // namespace

CodePageText FromUtf16(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // The bounds test must precede the look at text[i + 1]; a high half at the very end
        // becomes U+FFFD.
        if (isHigh(u) && i + 1 < text.size() && isLow(text[i + 1])) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            putUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                             (static_cast<char32_t>(text[i + 1]) - 0xDC00));
            // Skips the low half, which would otherwise add a U+FFFD of its own.
            ++i;
        } else if (isHigh(u) || isLow(u)) {
            putUtf8(out, 0xFFFD);
        } else {
            putUtf8(out, u);
        }
    }
    return {std::move(out)};
}

// The system's code page is UTF-8 here: both kinds of text are the same bytes.
std::string Utf8FromCodePage(const CodePageText& text) { return text.bytes; }

CodePageText CodePageFromUtf8(std::string_view utf8, bool* lossless)
{
    if (lossless)
        *lossless = true;
    return {std::string(utf8)};
}

} // namespace platform
