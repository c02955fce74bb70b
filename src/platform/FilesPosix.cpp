#include "platform/Files.h"
#include "platform/TempName.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

std::string dirName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A save that was killed between creating its temporary file and the rename leaves that
// file behind; the next successful save of the same target clears them away.
void removeStaleTemps(const std::string& dir, const std::string& prefix)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    while (const dirent* e = ::readdir(d)) {
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0 ||
            !IsTempSuffix(e->d_name + prefix.size()))
            continue;
        const std::string stale = dir + "/" + e->d_name;
        struct stat st;
        if (::lstat(stale.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(stale.c_str());
    }
    ::closedir(d);
}

// Without this the rename may still be lost in a power cut, though the data are on disk.
void syncDirectory(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Follows symbolic links to the file they finally name, which need not exist yet.
std::string resolveLinks(std::string path)
{
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size() - 1);
        if (n < 0)
            return path;
        std::string target(buf.data(), static_cast<size_t>(n));
        path = (!target.empty() && target[0] == '/') ? target : dirName(path) + "/" + target;
    }
    return path;
}

// The system's reason for a failed open, in the checker's lower-case words.
std::string systemReason(int error)
{
    if (error == ENOENT || error == ENOTDIR)
        return "no such file";
    std::string text = std::strerror(error);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

std::string kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "it is a directory";
    if (S_ISFIFO(mode))
        return "it is a FIFO, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "it is a device, not a file";
    if (S_ISSOCK(mode))
        return "it is a socket, not a file";
    return "it is not a regular file";
}

bool writeAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::string CurrentDirectory()
{
    std::vector<char> buf(PATH_MAX + 1, '\0');
    if (!::getcwd(buf.data(), buf.size()))
        return std::string();
    return std::string(buf.data());
}

const char* DirSeparator() { return "/"; }

ReplaceResult ReplaceFileContents(const std::string& path, const std::string& data,
                                  const std::function<bool()>& beforeReplace)
{
    if (path.empty())
        return ReplaceResult::CannotCreate;
    const std::string target = resolveLinks(path);

    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return ReplaceResult::CannotCreate;
    // The rename needs only the directory's permission; writing into the file, which is what
    // a save means to the user, needs the file's own.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return ReplaceResult::CannotCreate;

    const std::string dir = dirName(target);
    const std::string prefix = TempNamePrefix(baseName(target));
    std::string tmpl = dir + "/" + prefix + std::string(kTempSuffixLength, 'X');
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return ReplaceResult::CannotCreate;

    // Keep the permissions of the file we replace; a new file gets the usual 0666 & ~umask.
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ReplaceStepSeam& step = ReplaceSteps();
    bool written = ::fchmod(fd, mode) == 0 &&
                   step(ReplaceStep::Write, [&] { return writeAll(fd, data); }) &&
                   step(ReplaceStep::Flush, [&] { return ::fsync(fd) == 0; });
    written = step(ReplaceStep::Close, [&] { return ::close(fd) == 0; }) && written;
    if (!written) {
        ::unlink(tmpl.c_str());
        return ReplaceResult::WriteFailed;
    }
    if ((beforeReplace && !beforeReplace()) ||
        !step(ReplaceStep::Rename, [&] { return ::rename(tmpl.c_str(), target.c_str()) == 0; })) {
        ::unlink(tmpl.c_str());
        return ReplaceResult::CannotCreate;
    }
    removeStaleTemps(dir, prefix);
    syncDirectory(dir);
    return ReplaceResult::Ok;
}

bool IsReadableFile(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), R_OK) == 0;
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
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return refuse(systemReason(errno));
    if (!S_ISREG(st.st_mode))
        return refuse(kindOf(st.st_mode));
    // Should the name be swapped for a FIFO after the stat, O_NONBLOCK still keeps the open
    // from waiting for a writer; the fstat below then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return refuse(systemReason(errno));
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return refuse(systemReason(error));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(kindOf(st.st_mode));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        const int error = errno;
        ::close(fd);
        return refuse(systemReason(error));
    }
    return UniqueFile(file);
}

bool PathExists(const std::string& path)
{
    if (path.empty())
        return false;
    struct stat st;
    // A dangling symbolic link counts as free: a save creates the file it names.
    return ::stat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// The settings file's bytes are the system's own here.
std::string PathFromCodePage(const CodePageText& bytes) { return bytes.bytes; }

CodePageText CodePageFromPath(const std::string& path) { return {path}; }

void OpenMissingStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is taken, which is `fd` itself: the ones below are open.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

} // namespace platform
