#include "document/StartDirectory.h"

#include "platform/Text.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* const kDirName = "quorvantelix";

// Paths are the program's UTF-8: the system's own bytes on Linux, where nothing is converted.
fs::path fsPath(const std::string& path)
{
    return fs::path(std::u8string(path.begin(), path.end()));
}

std::string pathText(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace

std::string SystemEnvironment(const char* name)
{
    // The environment comes in the system's code page; the values are paths.
    const char* value = std::getenv(name);
    return value ? platform::Utf8FromCodePage({value}) : std::string();
}

std::string UserStartDirectory(const EnvironmentLookup& environment)
{
    // A relative XDG_CONFIG_HOME would name a different place from every directory the
    // program is started in; the rules say to ignore it.
    const fs::path xdg = fsPath(environment("XDG_CONFIG_HOME"));
    if (xdg.is_absolute())
        return pathText(xdg / kDirName);
    const fs::path home = fsPath(environment("HOME"));
    if (home.is_absolute())
        return pathText(home / ".config" / kDirName);
    const fs::path appData = fsPath(environment("APPDATA"));
    if (appData.is_absolute())
        return pathText(appData / kDirName);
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
    fs::create_directories(fsPath(dir), ec);
    if (!ec)
        fs::current_path(fsPath(dir), ec);
    if (ec) {
        result.ok = false;
        result.error = "設定フォルダ " + dir + " を使えません(" +
                       platform::Utf8FromCodePage({ec.message()}) + ")";
        return result;
    }
    result.directory = dir;
    return result;
}
