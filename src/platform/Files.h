#pragma once

#include "platform/Seam.h"
#include "platform/Text.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// The directory that is current now, without a trailing separator; empty when unknown.
std::string CurrentDirectory();

// The separator placed between a directory and a file name ("/" here, "\\" on Windows).
const char* DirSeparator();

// Writes `data` as the whole new content of the file at `path`. The bytes go to a hidden
// temporary file beside the target first (".NAME.qvtmp-" and six characters), which then
// replaces the target in one step (the file a symbolic link points to, when `path` is a
// link), so a failed write leaves the old content whole. A target the user may not write
// (a read-only file) is refused, as writing into it would have been. After a successful
// replacement, temporary files that an interrupted save of the same target left behind are
// removed. On any failure the target is unchanged.
// `beforeReplace`, when given, runs once the new content is safely on disk and right before
// it takes the target's place; when it returns false the target is left as it is and the
// result is CannotCreate.
enum class ReplaceResult {
    Ok,
    CannotCreate, // no file could be created there (no such directory, no access, read-only)
    WriteFailed,  // the new content could not be written (a full disk, an I/O error)
};
ReplaceResult ReplaceFileContents(const std::string& path, const std::string& data,
                                  const std::function<bool()>& beforeReplace = {});

// The system steps of ReplaceFileContents, in the order they happen: the new content written
// to the temporary file, flushed to the disk, the file closed, and the temporary file put in
// the target's place. The flush must come before the rename, or a power cut could leave the
// target renamed over content that never reached the disk.
enum class ReplaceStep { Write, Flush, Close, Rename };

// Every step runs through this seam: it is given the step and the call that does it and
// returns whether the step succeeded. Tests watch the order or fail one step.
using ReplaceStepSeam = Seam<bool(ReplaceStep, const std::function<bool()>&)>;
ReplaceStepSeam& ReplaceSteps();

// Opens the regular file at `path` for reading, in binary. No call here waits: anything
// that is not a regular file (a FIFO, a device, a directory, a socket) is refused before it
// is opened, as a FIFO without a writer would hold the open and a device may never end.
// Empty when refused or when the file cannot be opened; `why`, when given, then says why in
// a few words ("no such file", "it is a directory", "permission denied").
struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;
UniqueFile OpenRegularFile(const std::string& path, std::string* why = nullptr);

// The whole content of the regular file at `path`, opened as OpenRegularFile opens it.
// False when it cannot be opened or a read fails; `out` then holds what was read.
bool ReadFileContents(const std::string& path, std::string& out);

// True when `path` names a regular file that can be opened for reading.
bool IsReadableFile(const std::string& path);

// True when something exists at `path`, or when its absence cannot be told (a directory on
// the way may not be searched); false for an empty path and for a name that is surely free.
bool PathExists(const std::string& path);

// A path as the settings file keeps it, in the system's code page, and back. Paths are the
// program's UTF-8 (the system's own bytes here, where both are the same). On Windows a name
// the code page cannot spell is kept there by its short name, which any code page can
// spell, and read back as its own long name, so that the file is opened, shown and saved by
// that name; a name the code page can spell is kept as it is.
std::string PathFromCodePage(const CodePageText& bytes);
CodePageText CodePageFromPath(const std::string& path);

// Opens the null device on each of the standard descriptors 0, 1 and 2 that is closed, as a
// program started with them closed must: the next file or socket would take that number,
// and what the program writes to its output would go there (to a proxy, into a list file).
// Nothing to do where the system has no such numbers.
void OpenMissingStandardDescriptors();

} // namespace platform
