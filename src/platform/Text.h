#pragma once

#include <string>
#include <string_view>

namespace platform {

// UTF-16 text, as Windows' editor saves a file as "Unicode", in the program's own bytes:
// UTF-8 here, the ANSI code page on Windows. Half of a surrogate pair without its other
// half is no character; it becomes what the system puts for one it cannot write (U+FFFD
// here), never a crash and never a byte that could pass for part of an address.
std::string FromUtf16(std::u16string_view text);

} // namespace platform
