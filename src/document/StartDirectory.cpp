#include "document/StartDirectory.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* const kDirName = "quorvantelix";

} // namespace

std::string SystemEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string UserStartDirectory(const EnvironmentLookup& environment)
{
    // A relative XDG_CONFIG_HOME would name a different place from every directory the
    // program is started in; the rules say to ignore it.
    const fs::path xdg = environment("XDG_CONFIG_HOME");
    if (xdg.is_absolute())
        return (xdg / kDirName).string();
    const fs::path home = environment("HOME");
    if (home.is_absolute())
        return (home / ".config" / kDirName).string();
    const fs::path appData = environment("APPDATA");
    if (appData.is_absolute())
        return (appData / kDirName).string();
    return std::string();
}

StartDirectoryResult EnterStartDirectory(const std::vector<std::string>& arguments,
                                         const EnvironmentLookup& environment)
{
    StartDirectoryResult result;
    if (std::find(arguments.begin(), arguments.end(), kUserDirOption) == arguments.end())
        return result;
    const std::string dir = UserStartDirectory(environment);
    if (dir.empty()) {
        result.ok = false;
        result.error = "設定フォルダの場所が分かりません(XDG_CONFIG_HOME も HOME もありません)";
        return result;
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!ec)
        fs::current_path(dir, ec);
    if (ec) {
        result.ok = false;
        result.error = "設定フォルダ " + dir + " を使えません(" + ec.message() + ")";
        return result;
    }
    result.directory = dir;
    return result;
}
