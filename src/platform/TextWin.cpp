#include "platform/Text.h"

#include <windows.h>

#include <algorithm>

namespace platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 units");

std::string FromUtf16(std::u16string_view text)
{
    std::string out;
    // Converted in pieces that an int can count; a piece never ends inside a surrogate pair.
    constexpr std::size_t kPiece = 1 << 20;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t n = std::min(kPiece, text.size() - pos);
        if (pos + n < text.size() && text[pos + n - 1] >= 0xD800 && text[pos + n - 1] <= 0xDBFF)
            --n;
        const auto* wide = reinterpret_cast<const wchar_t*>(text.data() + pos);
        const int units = static_cast<int>(n);
        const int bytes =
            ::WideCharToMultiByte(CP_ACP, 0, wide, units, nullptr, 0, nullptr, nullptr);
        if (bytes > 0) {
            const std::size_t at = out.size();
            out.resize(at + static_cast<std::size_t>(bytes));
            ::WideCharToMultiByte(CP_ACP, 0, wide, units, out.data() + at, bytes, nullptr, nullptr);
        }
        pos += n;
    }
    return out;
}

} // namespace platform
