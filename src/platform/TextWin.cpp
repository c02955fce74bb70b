#include <windows.h>

#include "platform/Text.h"
#include "platform/WideText.h"

#include <algorithm>
#include <utility>

namespace platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 units");

namespace {

// The pieces are what an int can count; a piece of UTF-16 never ends inside a surrogate
// pair, one of bytes never inside a character.
constexpr std::size_t kPiece = 1 << 20;

void appendWide(UINT codePage, std::string_view bytes, std::wstring& out)
{
    for (std::size_t pos = 0; pos < bytes.size();) {
        std::size_t n = std::min(kPiece, bytes.size() - pos);
        if (pos + n < bytes.size()) {
            if (codePage == CP_UTF8) {
                while (n > 1 && (static_cast<unsigned char>(bytes[pos + n]) & 0xC0) == 0x80)
                    --n;
            } else {
                // A lead byte's trail byte can look like another lead byte: count from the
                // piece's start.
                std::size_t k = 0;
                while (k < n)
                    k += ::IsDBCSLeadByteEx(codePage, static_cast<BYTE>(bytes[pos + k])) ? 2u : 1u;
                n = k > n ? n - 1 : n;
            }
        }
        const int length = static_cast<int>(n);
        const int units =
            ::MultiByteToWideChar(codePage, 0, bytes.data() + pos, length, nullptr, 0);
        if (units > 0) {
            const std::size_t at = out.size();
            out.resize(at + static_cast<std::size_t>(units));
            ::MultiByteToWideChar(codePage, 0, bytes.data() + pos, length, out.data() + at, units);
        }
        pos += n;
    }
}

void appendBytes(UINT codePage, DWORD flags, std::wstring_view text, std::string& out,
                 bool* lossless)
{
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t n = std::min(kPiece, text.size() - pos);
        if (pos + n < text.size() && text[pos + n - 1] >= 0xD800 && text[pos + n - 1] <= 0xDBFF)
            --n;
        const int units = static_cast<int>(n);
        BOOL usedDefault = FALSE;
        BOOL* const asked = lossless ? &usedDefault : nullptr;
        const int bytes = ::WideCharToMultiByte(codePage, flags, text.data() + pos, units, nullptr,
                                                0, nullptr, nullptr);
        if (bytes > 0) {
            const std::size_t at = out.size();
            out.resize(at + static_cast<std::size_t>(bytes));
            ::WideCharToMultiByte(codePage, flags, text.data() + pos, units, out.data() + at, bytes,
                                  nullptr, asked);
        }
        if (lossless && usedDefault)
            *lossless = false;
        pos += n;
    }
}

} // namespace

std::wstring WideFromUtf8(std::string_view utf8)
{
    std::wstring out;
    appendWide(CP_UTF8, utf8, out);
    return out;
}

std::string Utf8FromWide(std::wstring_view text)
{
    std::string out;
    appendBytes(CP_UTF8, 0, text, out, nullptr);
    return out;
}

std::wstring WideFromCodePage(const CodePageText& text)
{
    std::wstring out;
    appendWide(CP_ACP, text.bytes, out);
    return out;
}

CodePageText CodePageFromWide(std::wstring_view text, bool* lossless)
{
    if (lossless)
        *lossless = true;
    CodePageText out;
    // A system whose code page is UTF-8 holds every character, and refuses both the flag
    // and the question.
    if (::GetACP() == CP_UTF8)
        appendBytes(CP_ACP, 0, text, out.bytes, nullptr);
    else
        appendBytes(CP_ACP, WC_NO_BEST_FIT_CHARS, text, out.bytes, lossless);
    return out;
}

std::string Utf8FromCodePage(const CodePageText& text)
{
    return Utf8FromWide(WideFromCodePage(text));
}

CodePageText CodePageFromUtf8(std::string_view utf8, bool* lossless)
{
    return CodePageFromWide(WideFromUtf8(utf8), lossless);
}

CodePageText FromUtf16(std::u16string_view text)
{
    // What a list file in UTF-16 holds is taken as the system's own byte functions would
    // take it, the closest character where the code page has no such one.
    CodePageText out;
    appendBytes(CP_ACP, 0,
                std::wstring_view(reinterpret_cast<const wchar_t*>(text.data()), text.size()),
                out.bytes, nullptr);
    return out;
}

} // namespace platform
