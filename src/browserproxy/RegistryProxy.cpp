#include "browserproxy/RegistryProxy.h"

#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "proxylist/ProxyList.h"

bool SetRegistryProxy(const std::string& host, int port, const std::string& subkey, bool socks)
{
    // Windows' own form for a proxy of one protocol: every request then goes through SOCKS.
    std::string text = (socks ? "socks=" : "") + FormatHostPort(host, port);
    if (text.size() > 511)
        text.resize(511);
    auto key = platform::RegistryKey::OpenCurrentUser(
        subkey.empty() ? platform::kInternetSettingsKey : subkey);
    if (!key) {
        platform::ShowMessageBox("設定に失敗しました(RegOpenKeyEx)");
        return false;
    }
    // Both values are tried, whatever became of the first.
    bool ok = true;
    if (!key->SetString("ProxyServer", text)) {
        platform::ShowMessageBox("設定に失敗しました(RegSetValueEx)");
        ok = false;
    }
    if (!key->SetDword("ProxyEnable", 1)) {
        platform::ShowMessageBox("設定に失敗しました(RegSetValueEx)");
        ok = false;
    }
    return ok;
}
