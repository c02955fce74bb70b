// Systems without a registry: the proxy settings of the desktops, every one that is present,
// since a user may run programs of both (GTK programs read GSettings, KDE's read kioslaverc).
#include "browserproxy/BrowserProxy.h"
#include "browserproxy/DesktopProxy.h"

bool SetBrowserProxy(const std::string& host, int port, const EntryForm& form,
                     std::vector<std::string>& failures)
{
    const bool socks = IsSocksScheme(form.scheme);
    using browserproxy::Outcome;
    if (!browserproxy::IsUsableProxyAddress(host, port)) {
        failures.push_back("使えないアドレスです: " + host + ":" + std::to_string(port));
        return false;
    }
    // Both calls run before either outcome is looked at, so a failure in GSettings does not keep
    // the KDE setting from being written.
    const Outcome outcomes[] = {browserproxy::SetGSettingsProxy(host, port, socks),
                                browserproxy::SetKdeProxy(host, port, socks)};
    bool anySet = false;
    bool anyFailed = false;
    std::string tried;
    for (const Outcome& o : outcomes) {
        switch (o.state) {
        case Outcome::State::Set:
            anySet = true;
            break;
        case Outcome::State::Failed:
            anyFailed = true;
            failures.push_back(o.reason);
            break;
        case Outcome::State::Absent:
            tried += (tried.empty() ? "" : ", ") + o.tried;
            break;
        }
    }
    // Only when both desktops were absent: a failure has already added its own reason.
    if (!anySet && !anyFailed)
        failures.push_back("デスクトップのプロキシ設定が見つかりません。試したもの: " + tried);
    // One desktop set and the other absent is success. One set and the other failed returns false,
    // yet the first keeps its new proxy.
    return anySet && !anyFailed;
}

namespace browserproxy {

bool IsUsableProxyAddress(const std::string& host, int port)
{
    if (port < 1 || port > 65535 || host.empty() || host.size() > 253)
        return false;
    auto alnum = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    if (!alnum(host.front()))
        return false;
    // A space would break the KDE entry, which parts host and port by one. Colons and brackets are
    // refused as well, so an IPv6 literal does not pass.
    for (char c : host) {
        if (!alnum(c) && c != '.' && c != '-')
            return false;
    }
    return true;
}

} // namespace browserproxy
