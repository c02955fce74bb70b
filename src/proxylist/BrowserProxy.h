#pragma once

#include <string>

// Makes host:port the browser's proxy: "ProxyServer" (REG_SZ "host:port") and
// "ProxyEnable" (REG_DWORD 1) under the current user's Internet Settings key (or `subkey`).
// A failure is shown to the user; true when both values were set.
bool SetBrowserProxy(const std::string& host, int port, const std::string& subkey = {});

inline constexpr char kBrowserProxySetNotice[] =
    "ｲﾝﾀｰﾈｯﾄｴｸｽﾌﾟﾛｰﾗに設定しました。ｲﾝﾀｰﾈｯﾄｴｸｽﾌﾟﾛｰﾗの再起動が必要です。";
