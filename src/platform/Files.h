#pragma once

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
enum class ReplaceResult {
    Ok,
    CannotCreate, // no file could be created there (no such directory, no access, read-only)
    WriteFailed,  // the new content could not be written (a full disk, an I/O error)
};
ReplaceResult ReplaceFileContents(const std::string& path, const std::string& data);

// True when `path` names a regular file that can be opened for reading.
bool IsReadableFile(const std::string& path);

// True when something exists at `path`, or when its absence cannot be told (a directory on
// the way may not be searched); false for an empty path and for a name that is surely free.
bool PathExists(const std::string& path);

} // namespace platform
