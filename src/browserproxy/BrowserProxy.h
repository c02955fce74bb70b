#pragma once

#include "proxylist/ProxyEntry.h"

#include <string>
#include <vector>

// Makes host:port the proxy of the browsers that follow the system's setting. On Windows
// those are "ProxyServer" and "ProxyEnable" in the current user's Internet Settings (see
// RegistryProxy.h); elsewhere the proxy settings of the desktops that are present
// (GSettings, KDE). Shows nothing: the reason of each failure is added to `failures`, in the
// order met (the window shows each in a box of its own); true when the proxy was set
// everywhere it was tried, and false as well when no such setting exists here.
// `form`: the entry's scheme. A SOCKS proxy goes where the system keeps a SOCKS proxy
// ("socks=host:port" on Windows, the socks setting of GNOME and KDE), every other one where
// it keeps the HTTP proxy. No system keeps a proxy's credentials.
bool SetBrowserProxy(const std::string& host, int port, const EntryForm& form,
                     std::vector<std::string>& failures);

// Whether the entry is set as a SOCKS proxy.
bool IsSocksScheme(ProxyScheme scheme);

inline constexpr char kBrowserProxySetNotice[] =
    "ｲﾝﾀｰﾈｯﾄｴｸｽﾌﾟﾛｰﾗに設定しました。ｲﾝﾀｰﾈｯﾄｴｸｽﾌﾟﾛｰﾗの再起動が必要です。";

// The notice once the proxy of `form` was set: for an entry with an account, also that its
// user name and password were not set, since the system's setting holds none.
std::string BrowserProxySetNotice(const EntryForm& form);
