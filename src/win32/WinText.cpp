#include "win32/WinText.h"

#include <windows.h>

namespace wintext {

namespace {

std::wstring widen(UINT codePage, const char* bytes, int length, DWORD flags = 0)
{
    if (length <= 0)
        return {};
    const int n = ::MultiByteToWideChar(codePage, flags, bytes, length, nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(codePage, flags, bytes, length, out.data(), n);
    return out;
}

std::string narrow(UINT codePage, const std::wstring& text)
{
    if (text.empty())
        return {};
    const int n = ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                          nullptr, nullptr);
    return out;
}

// The length of the UTF-8 sequence of three or four bytes that starts at s[i], or 0.
// Two-byte sequences are not taken: the program's own texts have none (Japanese is three
// bytes a character in UTF-8), while two half-width katakana of code page 932 often look
// like one.
size_t utf8Sequence(const std::string& s, size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : 0;
    if (n == 0 || i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 0;
    }
    return n;
}

} // namespace

std::wstring FromUtf8(const std::string& utf8)
{
    return widen(CP_UTF8, utf8.data(), static_cast<int>(utf8.size()));
}

std::wstring FromAnsi(const std::string& bytes)
{
    return widen(CP_ACP, bytes.data(), static_cast<int>(bytes.size()));
}

std::string ToAnsi(const std::wstring& text) { return narrow(CP_ACP, text); }

std::string ToUtf8(const std::wstring& text) { return narrow(CP_UTF8, text); }

std::wstring FromMixed(const std::string& bytes)
{
    std::wstring out;
    size_t i = 0;
    while (i < bytes.size()) {
        // A run of ASCII and valid UTF-8 sequences...
        size_t j = i;
        bool multi = false;
        while (j < bytes.size()) {
            if (static_cast<unsigned char>(bytes[j]) < 0x80) {
                ++j;
            } else if (const size_t n = utf8Sequence(bytes, j)) {
                j += n;
                multi = true;
            } else {
                break;
            }
        }
        if (j > i) {
            out += multi ? widen(CP_UTF8, bytes.data() + i, static_cast<int>(j - i))
                         : widen(CP_ACP, bytes.data() + i, static_cast<int>(j - i));
            i = j;
            continue;
        }
        // ...then the system's code page up to the next byte that starts UTF-8 again,
        // a lead byte taking its trail byte with it.
        while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) >= 0x80 &&
               !utf8Sequence(bytes, j)) {
            j += ::IsDBCSLeadByte(static_cast<BYTE>(bytes[j])) && j + 1 < bytes.size() ? 2u : 1u;
        }
        out += widen(CP_ACP, bytes.data() + i, static_cast<int>(j - i));
        i = j;
    }
    return out;
}

std::wstring LoadResString(unsigned id)
{
    const wchar_t* text = nullptr;
    const int n =
        ::LoadStringW(::GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
    return n > 0 && text ? std::wstring(text, static_cast<size_t>(n)) : std::wstring();
}

std::wstring CommandPrompt(unsigned id)
{
    const std::wstring s = LoadResString(id);
    return s.substr(0, s.find(L'\n'));
}

std::wstring CommandTooltip(unsigned id)
{
    const std::wstring s = LoadResString(id);
    const size_t nl = s.find(L'\n');
    return nl == std::wstring::npos ? std::wstring() : s.substr(nl + 1);
}

} // namespace wintext
