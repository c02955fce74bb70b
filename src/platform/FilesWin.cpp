#include "platform/Files.h"
#include "platform/TempName.h"

#include <windows.h>

#include <algorithm>
#include <fcntl.h>
#include <io.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

// The directory part of `path` with its separator, empty for a bare file name.
std::string dirPrefix(const std::string& path)
{
    const auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string baseName(const std::string& path)
{
    const auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Six characters that make the temporary name new; CREATE_NEW tells when it is not.
std::string tempSuffix(unsigned attempt)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned long long v = ::GetTickCount64() * 2654435761ull ^
                           (static_cast<unsigned long long>(::GetCurrentProcessId()) << 20) ^
                           (attempt * 40503ull);
    std::string out;
    for (size_t i = 0; i < kTempSuffixLength; ++i, v /= 36)
        out.push_back(digits[v % 36]);
    return out;
}

// A save that was killed between creating its temporary file and the move leaves that file
// behind; the next successful save of the same target clears them away.
void removeStaleTemps(const std::string& dir, const std::string& prefix)
{
    WIN32_FIND_DATAA found;
    const HANDLE h = ::FindFirstFileA((dir + prefix + "*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            std::string(found.cFileName).compare(0, prefix.size(), prefix) != 0 ||
            !IsTempSuffix(found.cFileName + prefix.size()))
            continue;
        ::DeleteFileA((dir + found.cFileName).c_str());
    } while (::FindNextFileA(h, &found));
    ::FindClose(h);
}

// The system's reason for a failed open, in the checker's lower-case words.
std::string systemReason(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return "no such file";
    case ERROR_ACCESS_DENIED:
        return "permission denied";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return "another program holds it open";
    default:
        return "system error " + std::to_string(error);
    }
}

} // namespace

std::string CurrentDirectory()
{
    std::vector<char> buf(MAX_PATH + 1, '\0');
    const DWORD n = ::GetCurrentDirectoryA(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0 || n >= buf.size())
        return std::string();
    return std::string(buf.data(), n);
}

const char* DirSeparator() { return "\\"; }

ReplaceResult ReplaceFileContents(const std::string& path, const std::string& data,
                                  const std::function<bool()>& beforeReplace)
{
    if (path.empty())
        return ReplaceResult::CannotCreate;
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ReplaceResult::CannotCreate;
    // Replacing needs only the right to delete; writing into the file, which is what a save
    // means to the user, needs the right to write it.
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_READONLY)
            return ReplaceResult::CannotCreate;
        const HANDLE target = ::CreateFileA(path.c_str(), FILE_WRITE_DATA,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (target == INVALID_HANDLE_VALUE)
            return ReplaceResult::CannotCreate;
        ::CloseHandle(target);
    }
    // The new content goes into a hidden file beside the target, which then replaces it.
    const std::string dir = dirPrefix(path);
    const std::string prefix = TempNamePrefix(baseName(path));
    std::string temp;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
        temp = dir + prefix + tempSuffix(attempt);
        h = ::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (h == INVALID_HANDLE_VALUE)
        return ReplaceResult::CannotCreate;
    ReplaceStepSeam& step = ReplaceSteps();
    bool written = step(ReplaceStep::Write, [&] {
        size_t done = 0;
        while (done < data.size()) {
            DWORD n = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1 << 20));
            if (!::WriteFile(h, data.data() + done, chunk, &n, nullptr) || n == 0)
                return false;
            done += n;
        }
        return true;
    });
    written = written && step(ReplaceStep::Flush, [&] { return ::FlushFileBuffers(h) != 0; });
    written = step(ReplaceStep::Close, [&] { return ::CloseHandle(h) != 0; }) && written;
    // The moved file keeps the temporary file's attributes: it must not stay hidden.
    written = ::SetFileAttributesA(temp.c_str(), FILE_ATTRIBUTE_NORMAL) && written;
    if (!written) {
        ::DeleteFileA(temp.c_str());
        return ReplaceResult::WriteFailed;
    }
    // MOVEFILE_WRITE_THROUGH returns only when the move is on disk.
    if ((beforeReplace && !beforeReplace()) || !step(ReplaceStep::Rename, [&] {
            return ::MoveFileExA(temp.c_str(), path.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        })) {
        ::DeleteFileA(temp.c_str());
        return ReplaceResult::CannotCreate;
    }
    removeStaleTemps(dir, prefix);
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

UniqueFile OpenRegularFile(const std::string& path, std::string* why)
{
    const auto refuse = [why](std::string reason) {
        if (why)
            *why = std::move(reason);
        return UniqueFile();
    };
    if (path.empty())
        return refuse("no such file");
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return refuse(systemReason(::GetLastError()));
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return refuse("it is a directory");
    const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return refuse(systemReason(::GetLastError()));
    // A console, a printer port or a pipe opens as well, and may never end or never answer.
    switch (::GetFileType(h)) {
    case FILE_TYPE_DISK:
        break;
    case FILE_TYPE_PIPE:
        ::CloseHandle(h);
        return refuse("it is a pipe, not a file");
    default:
        ::CloseHandle(h);
        return refuse("it is a device, not a file");
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(h);
        return refuse("it cannot be opened");
    }
    std::FILE* file = ::_fdopen(fd, "rb");
    if (!file) {
        ::_close(fd);
        return refuse("it cannot be opened");
    }
    return UniqueFile(file);
}

bool PathExists(const std::string& path)
{
    if (path.empty())
        return false;
    if (::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    const DWORD error = ::GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
           error != ERROR_INVALID_NAME;
}

// A Windows program's handles are no small numbers that the next file would take.
void OpenMissingStandardDescriptors() {}

} // namespace platform
