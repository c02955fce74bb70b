#pragma once

#include "check/Tunnel.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

class CProxyList;

// What the raw lines of the run's list files say about proxy schemes. The list file
// reading drops a line such as socks5://host:port (its first colon is the scheme's); the
// checker reads the scheme from the lines themselves.
struct ListSchemes
{
    long long schemeLines = 0; // SCHEME://host:port, an address after the scheme
    bool plainLine = false;    // a line whose address the list file reading takes as it is
    std::set<std::string> schemes;

    // The protocol when every address line carries the same scheme and it names one.
    std::optional<ProxyProtocol> Uniform() const;
};

// SCHEME:// at the start of a line (after blanks): the scheme in lower case and the rest.
bool SplitScheme(std::string_view line, std::string& scheme, std::string_view& rest);

// The protocol a scheme names: one of --protocol's names, or socks5h (the proxy resolves
// the name, as every tunnel here lets it).
std::optional<ProxyProtocol> ProtocolOfScheme(const std::string& scheme);

// Adds the lines of the list file at `path` to `out`, read by the list file reading's own
// line reader.
void ScanSchemes(const std::string& path, ListSchemes& out);

// Appends to `list` every address written after a scheme in the list file at `path`, as
// the list file reading appends the same addresses written plainly: once each, up to the
// capacity. The list's load figures follow: such a line holds an address after all, and
// one past the capacity is left out.
void InsertSchemeAddresses(const std::string& path, CProxyList& list);
