#pragma once

#include <string>

// "ProxyServer" (REG_SZ "host:port", or "socks=host:port" for a SOCKS proxy) and
// "ProxyEnable" (REG_DWORD 1) under the current user's Internet Settings key (or `subkey`),
// through platform::RegistryKey: the registry on Windows, the file-backed stand-in
// elsewhere. A failure is shown to the user; true when both values were set.
bool SetRegistryProxy(const std::string& host, int port, const std::string& subkey = {},
                      bool socks = false);
