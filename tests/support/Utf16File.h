#pragma once

#include <string>
#include <string_view>

namespace testsupport {

// The bytes of `text` in UTF-16 of the given order, with its byte-order mark first, as
// Windows' editor saves a file as "Unicode".
inline std::string Utf16File(std::u16string_view text, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

} // namespace testsupport
