#pragma once

#include <string>
#include <vector>

// This machine's addresses as a proxy might pass them on: `hostAddr` (the address the
// proxies reach the built-in server at) with every address it resolves to, and every
// address of every local network interface.
std::vector<std::string> OwnAddresses(const std::string& hostAddr);

// Every address `host` resolves to, numeric; none when it does not resolve.
std::vector<std::string> ResolvedAddresses(const std::string& host);
// The addresses of this machine's network interfaces, numeric, IPv6 ones without a zone.
std::vector<std::string> InterfaceAddresses();
