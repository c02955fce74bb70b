#pragma once

#include <string>

namespace platform {

// The path the system opens for `path`: a relative one joined to the current directory, for
// messages that must say where a file is whatever the user typed. An empty path stays empty.
std::string FullPath(const std::string& path);

} // namespace platform
