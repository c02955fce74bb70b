/*
 * Makes relative paths absolute by joining text only, so ".." and symbolic links stay unresolved.
 */
#include "platform/FullPath.h"

#include "platform/Files.h"

namespace platform {

std::string FullPath(const std::string& path)
{
    if (path.empty() || path.front() == '/')
        return path;
    const std::string dir = CurrentDirectory();
    if (dir.empty())
        return path;
    // In the root, "a" becomes "/a", not "//a".
    return dir.back() == '/' ? dir + path : dir + "/" + path;
}

} // namespace platform
