#pragma once

#include <string>
#include <vector>

// This machine's addresses as a proxy might pass them on: `hostAddr` (the address the
// proxies reach the built-in server at) with every address it resolves to, and every
// address of every local network interface.
std::vector<std::string> OwnAddresses(const std::string& hostAddr);
