#pragma once

#include <string>

// Makes host:port the proxy of the browsers that follow the system's setting. On Windows
// those are "ProxyServer" and "ProxyEnable" in the current user's Internet Settings (see
// RegistryProxy.h); elsewhere the proxy settings of the desktops that are present
// (GSettings, KDE). A failure is shown to the user; true when the proxy was set everywhere
// it was tried, and false as well when no such setting exists here.
bool SetBrowserProxy(const std::string& host, int port);

inline constexpr char kBrowserProxySetNotice[] =
    "ｲﾝﾀｰﾈｯﾄｴｸｽﾌﾟﾛｰﾗに設定しました。ｲﾝﾀｰﾈｯﾄｴｸｽﾌﾟﾛｰﾗの再起動が必要です。";
