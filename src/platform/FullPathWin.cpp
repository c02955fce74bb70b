/*
 * Completes relative paths through GetFullPathNameW, falling back to the path as given when that
 * fails.
 */
#include <windows.h>

#include "platform/FullPath.h"
#include "platform/WideText.h"

#include <vector>

namespace platform {

std::string FullPath(const std::string& path)
{
    // An absolute path is left as the user wrote it, separators and all.
    const auto separator = [&](size_t k) {
        return k < path.size() && (path[k] == '\\' || path[k] == '/');
    };
    // "C:a" and "\a" do not count as absolute: they depend on the current directory or drive, so
    // the system completes them.
    const bool drive = path.size() >= 3 && path[1] == ':' && separator(2);
    if (path.empty() || drive || (separator(0) && separator(1)))
        return path;
    const std::wstring wide = WideFromUtf8(path);
    const DWORD need = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (need == 0)
        return path;
    std::vector<wchar_t> full(need, L'\0');
    const DWORD n = ::GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
    // On success the count excludes the terminator, so n >= need means the path outgrew the buffer
    // between the calls.
    if (n == 0 || n >= need)
        return path;
    return Utf8FromWide(std::wstring_view(full.data(), n));
}

} // namespace platform
