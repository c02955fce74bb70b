#include "browserproxy/RegistryProxy.h"

#include "platform/Registry.h"
#include "proxylist/ProxyList.h"

bool SetRegistryProxy(const std::string& host, int port, const std::string& subkey, bool socks,
                      std::vector<std::string>* failures)
{
    const auto failed = [failures](const char* call) {
        if (failures)
            failures->push_back(call);
        return false;
    };
    // Windows' own form for a proxy of one protocol: every request then goes through SOCKS.
    std::string text = (socks ? "socks=" : "") + FormatHostPort(host, port);
    if (text.size() > 511)
        text.resize(511);
    auto key = platform::RegistryKey::OpenCurrentUser(
        subkey.empty() ? platform::kInternetSettingsKey : subkey);
    if (!key)
        return failed("RegOpenKeyEx");
    // Both values are tried, whatever became of the first.
    bool ok = true;
    if (!key->SetString("ProxyServer", text))
        ok = failed("RegSetValueEx");
    if (!key->SetDword("ProxyEnable", 1))
        ok = failed("RegSetValueEx");
    return ok;
}
