/*
 * Reads string table entries and splits command texts at their first newline into prompt and
 * tooltip.
 */
#include "win32/WinText.h"

#include <windows.h>

namespace wintext {

std::wstring LoadResString(unsigned id)
{
    const wchar_t* text = nullptr;
    // A buffer size of 0 makes LoadStringW return a pointer into the resource, which need not be
    // null-terminated, so the length is taken from n.
    const int n =
        ::LoadStringW(::GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
    return n > 0 && text ? std::wstring(text, static_cast<size_t>(n)) : std::wstring();
}

std::wstring CommandPrompt(unsigned id)
{
    const std::wstring s = LoadResString(id);
    // Without a newline, find gives npos and the whole string is the prompt.
    return s.substr(0, s.find(L'\n'));
}

std::wstring CommandTooltip(unsigned id)
{
    const std::wstring s = LoadResString(id);
    const size_t nl = s.find(L'\n');
    return nl == std::wstring::npos ? std::wstring() : s.substr(nl + 1);
}

} // namespace wintext
