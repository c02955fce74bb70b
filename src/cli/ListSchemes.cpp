#include "cli/ListSchemes.h"

#include "proxylist/ProxyList.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <string_view>
#include <vector>

namespace {

// As the list file reading: no more of a line is looked at than this.
constexpr std::size_t kMaxLineBytes = 64 * 1024;

// Calls `each` with every line of the file as the list file reading sees it: up to LF, a
// CR before the LF dropped, cut at a NUL.
void forEachLine(const std::string& path, const std::function<void(std::string_view)>& each)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(64 * 1024);
    std::string line;
    bool any = false, cut = false;
    auto finish = [&] {
        std::string_view text(line);
        if (!cut && !text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        each(text.substr(0, text.find('\0')));
        line.clear();
        any = cut = false;
    };
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::string_view chunk(buffer.data(), static_cast<std::size_t>(in.gcount()));
        std::size_t pos = 0;
        while (pos < chunk.size()) {
            const std::size_t lf = chunk.find('\n', pos);
            const std::size_t n = (lf == std::string_view::npos ? chunk.size() : lf) - pos;
            const std::size_t room = kMaxLineBytes - line.size();
            line.append(chunk.substr(pos, std::min(n, room)));
            cut = cut || n > room;
            any = any || n > 0;
            if (lf == std::string_view::npos)
                break;
            finish();
            pos = lf + 1;
        }
    }
    if (any)
        finish();
}

// SCHEME:// at the start of the line (after blanks): the scheme in lower case and the rest.
bool splitScheme(std::string_view line, std::string& scheme, std::string_view& rest)
{
    const std::size_t begin = line.find_first_not_of(" \t");
    if (begin == std::string_view::npos || !std::isalpha(static_cast<unsigned char>(line[begin])))
        return false;
    std::size_t i = begin;
    while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) ||
                               line[i] == '+' || line[i] == '-' || line[i] == '.'))
        ++i;
    if (line.substr(i, 3) != "://")
        return false;
    scheme.assign(line.substr(begin, i - begin));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    rest = line.substr(i + 3);
    return true;
}

} // namespace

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

void ScanSchemes(const std::string& path, ListSchemes& out)
{
    const CProxyList empty;
    forEachLine(path, [&](std::string_view line) {
        std::string scheme, host;
        std::string_view rest;
        int port = 0;
        if (splitScheme(line, scheme, rest)) {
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
        if (!splitScheme(line, scheme, rest) || !empty.ParseAddress(rest, host, port))
            return;
        list.m_load.noAddress -= 1;
        if (!list.ParseAddress(rest, host, port))
            return; // held already
        if (list.m_nCount >= MAX_PROXY)
            ++list.m_load.leftOut;
        else
            list.Insert(host, port, list.m_nCount);
    });
}
