#pragma once

#include <string>

// The proxy settings of the Linux desktops, each written through the desktop's own means,
// so that the desktop and the browsers that follow it take the proxy up.
namespace browserproxy {

struct Outcome
{
    enum class State {
        Absent, // this desktop's setting does not exist here; `tried` names what was looked for
        Set,    // written and read back
        Failed, // present but not written; `reason` says why
    } state = State::Absent;
    std::string tried;
    std::string reason;
};

// Host names as a list file can hold them: letters, digits, dots and hyphens, beginning with
// a letter or a digit; ports 1 to 65535. Anything else is refused before any tool sees it.
bool IsUsableProxyAddress(const std::string& host, int port);

// GSettings (GNOME and the desktops built on its settings), through GIO: the schema
// org.gnome.system.proxy with mode 'manual' and the host and port of HTTP and HTTPS, or with
// `socks` those of org.gnome.system.proxy.socks, the HTTP and HTTPS hosts emptied so that
// every connection takes the SOCKS proxy.
Outcome SetGSettingsProxy(const std::string& host, int port, bool socks = false);

// KDE Plasma: the manual proxy for HTTP and HTTPS in kioslaverc, or with `socks` its
// socksProxy (the HTTP and HTTPS proxies emptied), through KDE's kwriteconfig6 or
// kwriteconfig5, and the signal with which KDE tells running programs.
Outcome SetKdeProxy(const std::string& host, int port, bool socks = false);

} // namespace browserproxy
