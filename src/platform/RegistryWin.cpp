// The registry of Windows itself.
#include "platform/Registry.h"

#include <windows.h>

#include <utility>

namespace platform {

namespace {

// Owns the open key handle and closes it on destruction, so each handle must be given to one
// object only.
class WinRegistryKey : public RegistryKey
{
public:
    explicit WinRegistryKey(HKEY key) : m_key(key) {}
    ~WinRegistryKey() override { ::RegCloseKey(m_key); }

    bool SetString(const std::string& name, const std::string& value) override
    {
        // The stored length counts the terminating zero.
        return ::RegSetValueExA(m_key, name.c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
    }

    bool SetDword(const std::string& name, std::uint32_t value) override
    {
        const DWORD v = value;
        return ::RegSetValueExA(m_key, name.c_str(), 0, REG_DWORD,
                                reinterpret_cast<const BYTE*>(&v), sizeof v) == ERROR_SUCCESS;
    }

private:
    HKEY m_key;
};

} // namespace

RegistryKey::~RegistryKey() = default;

// There is no store file on Windows, so the path is empty and the scoped store below merely keeps
// its argument.
std::string RegistryStorePath() { return std::string(); }

ScopedRegistryStore::ScopedRegistryStore(std::string path) : m_path(std::move(path)) {}

ScopedRegistryStore::~ScopedRegistryStore() = default;

std::unique_ptr<RegistryKey> RegistryKey::OpenCurrentUser(const std::string& subkey)
{
    HKEY key = nullptr;
    // This call opens an existing key and does not create one, so a missing subkey gives nullptr.
    // The access asked for covers setting values, not reading them.
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, subkey.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return nullptr;
    return std::make_unique<WinRegistryKey>(key);
}

// Opens its own handle with query access. A value of another type gives false after `out.length`
// has been set, so `out` means nothing unless the result is true.
bool ReadRegistryValue(const std::string& subkey, const std::string& name, RegistryValue& out)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, subkey.c_str(), 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    // The first query passes no buffer and learns just the size; the second fills a buffer of that
    // size.
    bool ok =
        ::RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
    std::string data(size, '\0');
    ok = ok && ::RegQueryValueExA(key, name.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    if (!ok)
        return false;
    out.length = size;
    if (type == REG_SZ) {
        out.type = RegistryValue::Type::String;
        // Going through c_str() ends the text at the first zero, so the stored terminator does not
        // become part of it.
        out.text = std::string(data.c_str());
        return true;
    }
    // The size is checked before the four bytes are read as a number.
    if (type == REG_DWORD && size == 4) {
        out.type = RegistryValue::Type::Dword;
        out.dword = *reinterpret_cast<const DWORD*>(data.data());
        return true;
    }
    return false;
}

} // namespace platform
