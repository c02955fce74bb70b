#include <windows.h>

#include "platform/Files.h"
#include "platform/TempName.h"
#include "platform/WideText.h"

#include <algorithm>
#include <fcntl.h>
#include <io.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Paths are the program's UTF-8 and reach the system as wide characters, so that a name the
// code page cannot spell is opened by that name.
std::wstring wide(const std::string& path) { return WideFromUtf8(path); }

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
    WIN32_FIND_DATAW found;
    const HANDLE h = ::FindFirstFileW(wide(dir + prefix + "*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = Utf8FromWide(found.cFileName);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            name.compare(0, prefix.size(), prefix) != 0 ||
            !IsTempSuffix(name.c_str() + prefix.size()))
            continue;
        ::DeleteFileW(wide(dir + name).c_str());
    } while (::FindNextFileW(h, &found));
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
    const DWORD need = ::GetCurrentDirectoryW(0, nullptr);
    if (need == 0)
        return std::string();
    std::vector<wchar_t> buf(need, L'\0');
    const DWORD n = ::GetCurrentDirectoryW(need, buf.data());
    if (n == 0 || n >= need)
        return std::string();
    return Utf8FromWide(std::wstring_view(buf.data(), n));
}

const char* DirSeparator() { return "\\"; }

ReplaceResult ReplaceFileContents(const std::string& path, const std::string& data,
                                  const std::function<bool()>& beforeReplace)
{
    if (path.empty())
        return ReplaceResult::CannotCreate;
    const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ReplaceResult::CannotCreate;
    // Replacing needs only the right to delete; writing into the file, which is what a save
    // means to the user, needs the right to write it.
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_READONLY)
            return ReplaceResult::CannotCreate;
        const HANDLE target = ::CreateFileW(wide(path).c_str(), FILE_WRITE_DATA,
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
        h = ::CreateFileW(wide(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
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
    written = ::SetFileAttributesW(wide(temp).c_str(), FILE_ATTRIBUTE_NORMAL) && written;
    if (!written) {
        ::DeleteFileW(wide(temp).c_str());
        return ReplaceResult::WriteFailed;
    }
    // MOVEFILE_WRITE_THROUGH returns only when the move is on disk.
    if ((beforeReplace && !beforeReplace()) || !step(ReplaceStep::Rename, [&] {
            return ::MoveFileExW(wide(temp).c_str(), wide(path).c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        })) {
        ::DeleteFileW(wide(temp).c_str());
        return ReplaceResult::CannotCreate;
    }
    removeStaleTemps(dir, prefix);
    return ReplaceResult::Ok;
}

bool IsReadableFile(const std::string& path)
{
    if (path.empty())
        return false;
    const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    const HANDLE h =
        ::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return refuse(systemReason(::GetLastError()));
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return refuse("it is a directory");
    const HANDLE h = ::CreateFileW(wide(path).c_str(), GENERIC_READ,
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
    if (::GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    const DWORD error = ::GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
           error != ERROR_INVALID_NAME;
}

namespace {

// What GetShortPathNameW or GetLongPathNameW make of `path`; empty when there is nothing.
std::wstring otherPathName(DWORD(WINAPI* name)(LPCWSTR, LPWSTR, DWORD), const std::wstring& path)
{
    const DWORD need = name(path.c_str(), nullptr, 0);
    if (need == 0)
        return std::wstring();
    std::vector<wchar_t> buf(need, L'\0');
    const DWORD n = name(path.c_str(), buf.data(), need);
    return n == 0 || n >= need ? std::wstring() : std::wstring(buf.data(), n);
}

bool spellable(const std::wstring& path)
{
    bool lossless = true;
    CodePageFromWide(path, &lossless);
    return lossless;
}

} // namespace

std::string PathFromCodePage(const CodePageText& bytes)
{
    const std::wstring path = WideFromCodePage(bytes);
    // Only a short name that stood for a name the code page cannot spell is taken back:
    // a short name the user chose stays as it was written.
    const std::wstring full = otherPathName(::GetLongPathNameW, path);
    return Utf8FromWide(!full.empty() && !spellable(full) ? full : path);
}

CodePageText CodePageFromPath(const std::string& path)
{
    const std::wstring name = WideFromUtf8(path);
    bool lossless = true;
    CodePageText bytes = CodePageFromWide(name, &lossless);
    if (lossless)
        return bytes;
    // A file that is not there (yet) has no short name: its name is kept as well as the
    // code page can.
    const std::wstring shortName = otherPathName(::GetShortPathNameW, name);
    if (!shortName.empty() && spellable(shortName))
        return CodePageFromWide(shortName);
    return bytes;
}

// A Windows program's handles are no small numbers that the next file would take.
void OpenMissingStandardDescriptors() {}

} // namespace platform
