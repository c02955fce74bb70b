#pragma once

#include "platform/Text.h"

#include <string>
#include <string_view>

// Windows' wide characters (UTF-16) on both sides of the program's two kinds of text; built
// on Windows only, beside the conversions of Text.h.
namespace platform {

std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view text);
std::wstring WideFromCodePage(const CodePageText& text);
// As CodePageFromUtf8: no look-alikes, `lossless` tells whether every character made it.
CodePageText CodePageFromWide(std::wstring_view text, bool* lossless = nullptr);

} // namespace platform
