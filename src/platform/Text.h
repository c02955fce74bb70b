#pragma once

#include <string>
#include <string_view>

namespace platform {

// Bytes in the system's multibyte code page, as list files, hosts, probe logs and the
// settings file's texts hold them: UTF-8 here, the ANSI code page on Windows (932 on a
// Japanese system). Everything else the program keeps in a std::string is its own UTF-8
// text: its messages, and the paths of files, which a code page cannot always spell. The
// two meet only through the conversions of this module, one per system.
struct CodePageText
{
    std::string bytes;
};

std::string Utf8FromCodePage(const CodePageText& text);
// A character the code page cannot hold becomes its default character ("?"), never a
// look-alike, so a name never turns silently into another one. `lossless`, when given,
// tells whether every character made it.
CodePageText CodePageFromUtf8(std::string_view utf8, bool* lossless = nullptr);

// UTF-16 text, as Windows' editor saves a file as "Unicode", in the code page. Half of a
// surrogate pair without its other half is no character; it becomes what the system puts
// for one it cannot write (U+FFFD here), never a crash and never a byte that could pass for
// part of an address.
CodePageText FromUtf16(std::u16string_view text);

} // namespace platform
