#include "platform/Files.h"

#include <vector>
#include <windows.h>

namespace platform {

std::string CurrentDirectory()
{
    std::vector<char> buf(MAX_PATH + 1, '\0');
    const DWORD n = ::GetCurrentDirectoryA(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0 || n >= buf.size())
        return std::string();
    return std::string(buf.data(), n);
}

const char* DirSeparator() { return "\\"; }

ReplaceResult ReplaceFileContents(const std::string& path, const std::string& data)
{
    if (path.empty())
        return ReplaceResult::CannotCreate;
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ReplaceResult::CannotCreate;
    // The new content goes into a file beside the target, which then replaces it.
    const std::string temp = path + ".QuorvantelixTmp";
    const HANDLE h = ::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return ReplaceResult::CannotCreate;
    bool written = true;
    size_t done = 0;
    while (written && done < data.size()) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1 << 20));
        written = ::WriteFile(h, data.data() + done, chunk, &n, nullptr) && n > 0;
        done += n;
    }
    written = ::FlushFileBuffers(h) && written;
    written = ::CloseHandle(h) && written;
    if (!written) {
        ::DeleteFileA(temp.c_str());
        return ReplaceResult::WriteFailed;
    }
    if (!::MoveFileExA(temp.c_str(), path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ::DeleteFileA(temp.c_str());
        return ReplaceResult::CannotCreate;
    }
    return ReplaceResult::Ok;
}

bool IsReadableFile(const std::string& path)
{
    if (path.empty())
        return false;
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(h);
    return true;
}

} // namespace platform
