// What both systems share of the command: which entries are SOCKS proxies, and the notice.
#include "browserproxy/BrowserProxy.h"

bool IsSocksScheme(ProxyScheme scheme)
{
    switch (scheme) {
    case ProxyScheme::Socks4:
    case ProxyScheme::Socks4a:
    case ProxyScheme::Socks5:
    case ProxyScheme::Socks5h:
        return true;
    case ProxyScheme::None:
    case ProxyScheme::Http:
    case ProxyScheme::Https:
        break;
    }
    return false;
}

std::string BrowserProxySetNotice(const EntryForm& form)
{
    std::string notice = kBrowserProxySetNotice;
    if (form.HasUser())
        notice += "ユーザー名とパスワードは設定できません(システムの設定には保存されません)。";
    return notice;
}
