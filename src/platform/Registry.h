#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

inline constexpr char kInternetSettingsKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// A key under HKEY_CURRENT_USER, opened for setting values. On Windows this is the real
// registry; elsewhere a small file keeps the same keys, names and types (see
// RegistryStorePath).
class RegistryKey
{
public:
    // nullptr when the key cannot be opened.
    static std::unique_ptr<RegistryKey> OpenCurrentUser(const std::string& subkey);
    virtual ~RegistryKey();

    virtual bool SetString(const std::string& name, const std::string& value) = 0; // REG_SZ
    virtual bool SetDword(const std::string& name, std::uint32_t value) = 0;       // REG_DWORD
};

struct RegistryValue
{
    enum class Type { String, Dword } type = Type::String;
    std::string text;         // REG_SZ data, without the terminating zero
    std::uint32_t length = 0; // bytes stored, the terminating zero of a string included
    std::uint32_t dword = 0;
};

// Reads a value back; false when the key or the value does not exist.
bool ReadRegistryValue(const std::string& subkey, const std::string& name, RegistryValue& out);

// The file that holds the values on systems without a registry: $QUORVANTELIX_REGISTRY if
// set, else registry.ini in the user's configuration directory (quorvantelix/).
std::string RegistryStorePath();

// Puts the file that holds the values at `path` for as long as it lives, whatever the
// environment says, and the previous choice back after (tests). Where the system's
// registry is used it changes nothing.
class ScopedRegistryStore
{
public:
    explicit ScopedRegistryStore(std::string path);
    ~ScopedRegistryStore();
    ScopedRegistryStore(const ScopedRegistryStore&) = delete;
    ScopedRegistryStore& operator=(const ScopedRegistryStore&) = delete;

private:
    std::string m_path;
    const std::string* m_previous = nullptr;
};

} // namespace platform
