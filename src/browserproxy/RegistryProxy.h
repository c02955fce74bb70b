#pragma once

#include <string>
#include <vector>

// "ProxyServer" (REG_SZ "host:port", or "socks=host:port" for a SOCKS proxy) and
// "ProxyEnable" (REG_DWORD 1) under the current user's Internet Settings key (or `subkey`),
// through platform::RegistryKey: the registry on Windows, the file-backed stand-in
// elsewhere. Shows nothing: the call that failed is added to `failures` (when given) for
// each failure; true when both values were set.
bool SetRegistryProxy(const std::string& host, int port, const std::string& subkey = {},
                      bool socks = false, std::vector<std::string>* failures = nullptr);
