#include <windows.h>

#include "platform/FullPath.h"

#include <vector>

namespace platform {

namespace {

std::wstring wideFromAcp(const std::string& bytes)
{
    const int n =
        ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
    return out;
}

std::string acpFromWide(const std::wstring& text)
{
    const int n = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                          nullptr, nullptr);
    return out;
}

} // namespace

std::string FullPath(const std::string& path)
{
    // An absolute path is left as the user wrote it, separators and all.
    const auto separator = [&](size_t k) {
        return k < path.size() && (path[k] == '\\' || path[k] == '/');
    };
    const bool drive = path.size() >= 3 && path[1] == ':' && separator(2);
    if (path.empty() || drive || (separator(0) && separator(1)))
        return path;
    const std::wstring wide = wideFromAcp(path);
    const DWORD need = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (need == 0)
        return path;
    std::vector<wchar_t> full(need, L'\0');
    const DWORD n = ::GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
    if (n == 0 || n >= need)
        return path;
    return acpFromWide(std::wstring(full.data(), n));
}

} // namespace platform
