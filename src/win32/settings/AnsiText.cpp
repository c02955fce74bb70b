/*
 * Converts text between UTF-16 and bytes, in the system's code page or in UTF-8. Each direction
 * has one helper that calls the Windows conversion twice, first for the length and then to fill a
 * string of that size. Only AnsiFromWide also picks flags and reports loss.
 */
#include "win32/settings/AnsiText.h"

#include <windows.h>

namespace {

std::wstring toWide(UINT codePage, const std::string& bytes)
{
    // Windows treats a source length of zero as an error, so empty text is answered before the
    // call.
    if (bytes.empty())
        return std::wstring();
    // The explicit length lets embedded nulls through and keeps a terminator out of n.
    const int n = ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                                        nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
    return out;
}

std::string fromWide(UINT codePage, DWORD flags, const std::wstring& text, BOOL* usedDefault)
{
    if (text.empty())
        return std::string();
    const int n = ::WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), out.data(),
                          n, nullptr, usedDefault);
    return out;
}

} // namespace

std::wstring WideFromAnsi(const std::string& bytes) { return toWide(CP_ACP, bytes); }

std::string AnsiFromWide(const std::wstring& text, bool* lossless)
{
    // Keeps this FALSE on a UTF-8 system, where its address is not passed, so lossless then comes
    // out true.
    BOOL usedDefault = FALSE;
    // A system whose code page is UTF-8 holds every character, and refuses both the flag
    // and the question.
    const bool utf8 = ::GetACP() == CP_UTF8;
    std::string out =
        fromWide(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, text, utf8 ? nullptr : &usedDefault);
    if (lossless)
        *lossless = !usedDefault;
    return out;
}

std::wstring WideFromUtf8(const std::string& utf8) { return toWide(CP_UTF8, utf8); }

std::string Utf8FromWide(const std::wstring& text) { return fromWide(CP_UTF8, 0, text, nullptr); }
