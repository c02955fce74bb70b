// The registry of systems that have none: one small text file per user. No browser reads it;
// it stands in for the registry where the registry steps are tested off Windows (the browser
// proxy command writes the desktop's own settings there).
//   [HKEY_CURRENT_USER\<subkey>]
//   <name>=sz:<text>     or     <name>=dword:<decimal>
// Text is escaped (\\ and \n) so that every value fits on its line.
#include "platform/Files.h"
#include "platform/Registry.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

using Section = std::map<std::string, std::string>; // name -> "sz:..." / "dword:..."
using Store = std::map<std::string, Section>;

// Writer and reader both build the header text here, so a subkey "Software\X" is stored and looked
// up as "HKEY_CURRENT_USER\Software\X".
std::string sectionName(const std::string& subkey) { return "HKEY_CURRENT_USER\\" + subkey; }

// Doubling the backslash keeps a literal backslash followed by n apart from an escaped line feed:
// C:\new is stored as C:\\new. A carriage return is escaped too, since load() drops a raw one at
// the end of a line.
std::string escape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out.push_back(c);
    }
    return out;
}

// Undoes escape() from left to right, taking each backslash together with the character after it.
// An unknown escape yields that character alone, and a lone backslash at the end of the text is
// kept.
std::string unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[++i];
            out.push_back(n == 'n' ? '\n' : n == 'r' ? '\r' : n);
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Adds the file's values to `store` with their type prefix and escapes still in place; only names
// are unescaped here. Lines before the first header and lines without '=' are skipped, and a
// repeated name keeps its last value.
bool load(const std::string& path, Store& store)
{
    std::ifstream in(path, std::ios::binary);
    // A file that exists but cannot be opened must fail here: set() would otherwise take it for
    // empty and save a store holding just the new value.
    if (!in)
        return ::access(path.c_str(), F_OK) != 0; // a store not yet written is empty
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        // The first '=' ends the name, so the value may hold more of them:
        // ProxyServer=sz:http=h:80 gives the name ProxyServer and the data sz:http=h:80.
        const auto eq = line.find('=');
        if (eq != std::string::npos && !section.empty())
            store[section][unescape(line.substr(0, eq))] = line.substr(eq + 1);
    }
    return true;
}

// Builds the complete text in memory before the file is touched, then replaces the contents in one
// call. Values go out as they are because the setters have already encoded them.
bool save(const std::string& path, const Store& store)
{
    std::ostringstream out;
    for (const auto& [section, values] : store) {
        out << "[" << section << "]\n";
        for (const auto& [name, value] : values) {
            // Value names are plain words ("ProxyServer"): no '=' to split a line wrongly.
            out << escape(name) << "=" << value << "\n";
        }
    }
    return ReplaceFileContents(path, out.str()) == ReplaceResult::Ok;
}

// Creates missing parents first by calling itself on the path before the last slash, and stops at
// the first directory that exists. An empty path means the current directory and needs no work.
// Something other than a directory in the way gives false.
bool makeDirs(const std::string& dir)
{
    if (dir.empty())
        return true;
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const auto slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeDirs(dir.substr(0, slash)))
        return false;
    // EEXIST counts as success because another process may have made the directory after the stat
    // above.
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// Holds no open file, just the path and section fixed when the key was opened. A later change of
// RegistryStorePath() therefore does not move an existing key.
class FileRegistryKey : public RegistryKey
{
public:
    FileRegistryKey(std::string path, std::string section)
        : m_path(std::move(path)), m_section(std::move(section))
    {
    }

    bool SetString(const std::string& name, const std::string& value) override
    {
        return set(name, "sz:" + escape(value));
    }

    bool SetDword(const std::string& name, std::uint32_t value) override
    {
        return set(name, "dword:" + std::to_string(value));
    }

private:
    // Loads the store again for each write, so values saved since the key was opened are carried
    // over. A failed load returns before anything is written.
    bool set(const std::string& name, const std::string& encoded)
    {
        Store store;
        if (!load(m_path, store))
            return false;
        store[m_section][name] = encoded;
        return save(m_path, store);
    }

    std::string m_path;
    std::string m_section;
};

} // namespace

RegistryKey::~RegistryKey() = default;

namespace {
// Points at the m_path of the ScopedRegistryStore in force, or is null when there is none.
const std::string* g_storePlaced = nullptr;
}

// m_path is declared before m_previous, so it is already built when its address is published.
// Nested scopes form a chain through m_previous and must be destroyed in reverse order, or the
// global would point into a dead object.
ScopedRegistryStore::ScopedRegistryStore(std::string path)
    : m_path(std::move(path)), m_previous(std::exchange(g_storePlaced, &m_path))
{
}

ScopedRegistryStore::~ScopedRegistryStore() { g_storePlaced = m_previous; }

// The first non-empty choice wins: scoped store, environment variable, XDG_CONFIG_HOME, HOME, then
// the current directory. With XDG_CONFIG_HOME unset and HOME=/home/u the result is
// /home/u/.config/quorvantelix/registry.ini.
std::string RegistryStorePath()
{
    if (g_storePlaced)
        return *g_storePlaced;
    if (const char* p = std::getenv("QUORVANTELIX_REGISTRY"); p && *p)
        return p;
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        base = x;
    else if (const char* h = std::getenv("HOME"); h && *h)
        base = std::string(h) + "/.config";
    else
        base = ".";
    return base + "/quorvantelix/registry.ini";
}

std::unique_ptr<RegistryKey> RegistryKey::OpenCurrentUser(const std::string& subkey)
{
    const std::string path = RegistryStorePath();
    const auto slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
    // Opening creates the directories but not the file, which first appears when a value is set.
    if (!makeDirs(dir))
        return nullptr;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return nullptr;
    if (::access(dir.empty() ? "." : dir.c_str(), W_OK) != 0)
        return nullptr;
    return std::make_unique<FileRegistryKey>(path, sectionName(subkey));
}

// Searches by section, then by name, and decodes by the type prefix. `out` is changed only when
// the result is true, and a number leaves `out.text` as it was.
bool ReadRegistryValue(const std::string& subkey, const std::string& name, RegistryValue& out)
{
    Store store;
    if (!load(RegistryStorePath(), store))
        return false;
    const auto s = store.find(sectionName(subkey));
    if (s == store.end())
        return false;
    const auto v = s->second.find(name);
    if (v == s->second.end())
        return false;
    const std::string& data = v->second;
    if (data.starts_with("sz:")) {
        out.type = RegistryValue::Type::String;
        out.text = unescape(data.substr(3));
        // One is added for the terminating zero to match the length Windows stores: "abc" gives 4.
        out.length = static_cast<std::uint32_t>(out.text.size() + 1);
        return true;
    }
    if (data.starts_with("dword:")) {
        out.type = RegistryValue::Type::Dword;
        out.dword = static_cast<std::uint32_t>(std::strtoul(data.c_str() + 6, nullptr, 10));
        out.length = 4;
        return true;
    }
    return false;
}

} // namespace platform
