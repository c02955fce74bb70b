#include "cli/ListSchemes.h"

#include "platform/Files.h"
#include "proxylist/ListLineReader.h"
#include "proxylist/ProxyList.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>

namespace {

// Calls `each` with every line of the file as the list file reading sees it. What is not
// a regular file is not read at all: a FIFO would hold the open, a device never end.
void forEachLine(const std::string& path, const std::function<void(std::string_view)>& each)
{
    const platform::UniqueFile file = platform::OpenRegularFile(path);
    // A file that cannot be opened looks to the callers like one without lines.
    if (!file)
        return;
    const auto reader = std::make_unique<ListLineReader>(file.get());
    std::string_view line;
    while (reader->Next(line))
        each(line);
}

} // namespace

bool SplitScheme(std::string_view line, std::string& scheme, std::string_view& rest)
{
    const std::size_t begin = line.find_first_not_of(" \t");
    if (begin == std::string_view::npos || !std::isalpha(static_cast<unsigned char>(line[begin])))
        return false;
    std::size_t i = begin;
    while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) ||
                               line[i] == '+' || line[i] == '-' || line[i] == '.'))
        ++i;
    // For "host:80" the scan stops at the colon and finds ":80", so a host name with a port is not
    // taken for a scheme.
    if (line.substr(i, 3) != "://")
        return false;
    scheme.assign(line.substr(begin, i - begin));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    rest = line.substr(i + 3);
    return true;
}

std::optional<ProxyProtocol> ProtocolOfScheme(const std::string& scheme)
{
    if (scheme == "socks5h")
        return ProxyProtocol::Socks5;
    return ProtocolFromName(scheme);
}

std::optional<ProxyProtocol> ListSchemes::Uniform() const
{
    if (schemeLines == 0 || plainLine || schemes.size() != 1)
        return std::nullopt;
    return ProtocolOfScheme(*schemes.begin());
}

// Adds to what out already holds, so a scan of one file needs a fresh ListSchemes.
void ScanSchemes(const std::string& path, ListSchemes& out)
{
    // ParseAddress refuses an address its list already holds; against an empty list, repeated
    // addresses still count.
    const CProxyList empty;
    forEachLine(path, [&](std::string_view line) {
        std::string scheme, host;
        std::string_view rest;
        int port = 0;
        if (SplitScheme(line, scheme, rest)) {
            if (empty.ParseAddress(rest, host, port)) {
                ++out.schemeLines;
                out.schemes.insert(scheme);
            }
        } else if (!out.plainLine) {
            // One is enough to rule a common scheme out; no need to parse the others.
            out.plainLine = empty.ParseAddress(line, host, port);
        }
    });
}

void InsertSchemeAddresses(const std::string& path, CProxyList& list)
{
    const CProxyList empty;
    forEachLine(path, [&](std::string_view line) {
        std::string scheme, host;
        std::string_view rest;
        int port = 0;
        if (!SplitScheme(line, scheme, rest) || !empty.ParseAddress(rest, host, port))
            return;
        // The line does hold an address, so it leaves this count even if the address is a
        // duplicate or finds the list full.
        list.m_load.noAddress -= 1;
        if (!list.ParseAddress(rest, host, port))
            return; // held already
        // Addresses past the capacity are counted as left out, so this has to run before
        // ReportListLoads for its figures to include them.
        if (list.m_nCount >= MAX_PROXY)
            ++list.m_load.leftOut;
        else
            list.Insert(host, port, list.m_nCount);
    });
}
