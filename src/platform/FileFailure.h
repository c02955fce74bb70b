#pragma once

#include "platform/Files.h"

#include <string>
#include <utility>

namespace platform {

// A file the program could not read or write, as a value: the code that met the failure
// says what it tried and on which file, and the front end decides how to tell it (a message
// box in the windows, a line on standard error in the checker) and whether at all.
struct FileFailure
{
    enum class Action {
        // The file could not be read.
        Read,
        // No file could be created or replaced at the path (no such directory, no access, a
        // read-only file, a directory in its place).
        Create,
        // The file could not be written: its new content did not reach the disk, or what it
        // held could not be kept first.
        Write,
    };
    Action action = Action::Write;
    // The file as the program named it.
    std::string path;
    // Why, in a few words; empty when nothing more is known.
    std::string reason;
};

// The failure behind a replacement of the file at `path` that did not succeed.
inline FileFailure ReplaceFailure(std::string path, ReplaceResult result)
{
    if (result == ReplaceResult::CannotCreate)
        return {FileFailure::Action::Create, std::move(path),
                "no file can be created or replaced there"};
    return {FileFailure::Action::Write, std::move(path), "the new content could not be written"};
}

// Stores `failure` where the caller asked for it (nothing when `out` is null); returns false,
// so that a failing path can end with `return Fail(out, ...)`.
inline bool Fail(FileFailure* out, FileFailure failure)
{
    if (out)
        *out = std::move(failure);
    return false;
}

} // namespace platform
