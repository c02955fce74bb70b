#pragma once

#include <functional>
#include <string>
#include <vector>

// Where a window runs. Started from a terminal it runs in the directory it was started in,
// which keeps that directory's settings file and list backups. Started from the desktop's
// menu the current directory is the home directory, so the menu entry passes
// kUserDirOption and the window runs in a directory of its own under the user's
// configuration home instead.

inline constexpr const char* kUserDirOption = "--user-dir";

// Looks up an environment variable; empty when it is not set.
using EnvironmentLookup = std::function<std::string(const char* name)>;
std::string SystemEnvironment(const char* name);

// The per-user directory: $XDG_CONFIG_HOME/quorvantelix, or ~/.config/quorvantelix when
// XDG_CONFIG_HOME is not set or not an absolute path (as the base directory rules say),
// or %APPDATA%\quorvantelix where there is no home. Empty when none of these is known.
std::string UserStartDirectory(const EnvironmentLookup& environment);

struct StartDirectoryResult
{
    bool ok = true;
    // The directory entered; empty when the window stays where it was started.
    std::string directory;
    // Why the per-user directory could not be made or entered, for a message box.
    std::string error;
};

// With kUserDirOption among `arguments` (the program's arguments without its name),
// creates the per-user directory when it is missing and makes it the current directory;
// otherwise changes nothing.
StartDirectoryResult EnterStartDirectory(const std::vector<std::string>& arguments,
                                         const EnvironmentLookup& environment);
