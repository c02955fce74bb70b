/*
 * Judges from the head of a received request how much the proxy in between gave away. The head is
 * split into headers; their names tell whether a proxy announced itself, and their values are
 * searched for the client's own addresses. Addresses are compared as parsed bytes, not as text, so
 * different spellings of one IPv6 address match. An address found outweighs everything else, and
 * nothing is kept between calls.
 */
#include "check/Anonymity.h"

#include "check/LogLines.h"
#include "check/Tunnel.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

using V4 = std::array<std::uint8_t, 4>;
using V6 = std::array<std::uint8_t, 16>;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

// The result is a view into the caller's text, which must outlive it. A carriage return is dropped
// only at the end, where a CRLF line may leave one.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool parseV4(std::string_view s, V4& out) { return DottedQuad(s, out.data()); }

// Groups of one to four hex digits, at most one "::", and an optional dotted tail.
bool parseV6(std::string_view s, V6& out)
{
    std::vector<std::uint16_t> head, tail;
    bool gap = false;
    const size_t dc = s.find("::");
    if (dc != std::string_view::npos) {
        // The search starts one character after the first hit, so ":::" counts as a second gap and
        // is refused.
        if (s.find("::", dc + 1) != std::string_view::npos)
            return false;
        gap = true;
    }
    auto groups = [](std::string_view part, std::vector<std::uint16_t>& into, bool last) {
        // An empty side of the gap adds no groups, which lets "::" and "::1" through. Without a
        // gap, empty text fails the count of eight below.
        if (part.empty())
            return true;
        size_t pos = 0;
        for (;;) {
            const size_t end = std::min(part.find(':', pos), part.size());
            const std::string_view g = part.substr(pos, end - pos);
            if (last && end == part.size() && g.find('.') != std::string_view::npos) {
                V4 v4;
                if (!parseV4(g, v4))
                    return false;
                into.push_back(static_cast<std::uint16_t>(v4[0] << 8 | v4[1]));
                into.push_back(static_cast<std::uint16_t>(v4[2] << 8 | v4[3]));
                return true;
            }
            // Checked before std::stoul, which would throw on text without digits and accept a
            // sign or a "0x" prefix.
            if (g.empty() || g.size() > 4 || !std::all_of(g.begin(), g.end(), isHex))
                return false;
            into.push_back(static_cast<std::uint16_t>(std::stoul(std::string(g), nullptr, 16)));
            if (end == part.size())
                return true;
            pos = end + 1;
        }
    };
    if (gap) {
        if (!groups(s.substr(0, dc), head, false) || !groups(s.substr(dc + 2), tail, true))
            return false;
        // At most seven written groups, so the gap stands for at least one zero group and the
        // resize below never cuts the head.
        if (head.size() + tail.size() > 7)
            return false;
    } else {
        if (!groups(s, head, true) || head.size() != 8)
            return false;
    }
    std::vector<std::uint16_t> all = head;
    // Fills the gap with zeros: fe80::1 has one head and one tail group, so the head grows to
    // seven and the tail makes eight. Without a gap the head already has eight.
    all.resize(8 - tail.size(), 0);
    all.insert(all.end(), tail.begin(), tail.end());
    // High byte first, the order in which mappedV4 looks for its prefix and the IPv4 bytes.
    for (size_t i = 0; i < 8; ++i) {
        out[2 * i] = static_cast<std::uint8_t>(all[i] >> 8);
        out[2 * i + 1] = static_cast<std::uint8_t>(all[i] & 0xFF);
    }
    return true;
}

// An IPv6 address that carries an IPv4 one (::ffff:a.b.c.d) stands for that address too.
bool mappedV4(const V6& a, V4& out)
{
    static const std::uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (!std::equal(prefix, prefix + 12, a.begin()))
        return false;
    std::copy(a.begin() + 12, a.end(), out.begin());
    return true;
}

// The client's own addresses in parsed form. Texts that are neither IPv4 nor IPv6 are left out
// without an error.
struct Addresses
{
    std::vector<V4> v4;
    std::vector<V6> v6;

    explicit Addresses(const std::vector<std::string>& texts)
    {
        for (std::string_view t : texts) {
            t = trimmed(t);
            // Brackets go before the zone, so "[fe80::1%eth0]" ends up as fe80::1.
            if (t.size() >= 2 && t.front() == '[' && t.back() == ']')
                t = t.substr(1, t.size() - 2);
            t = t.substr(0, t.find('%')); // the zone of a link-local address
            V4 a4;
            V6 a6;
            if (parseV4(t, a4)) {
                v4.push_back(a4);
            } else if (parseV6(t, a6)) {
                v6.push_back(a6);
                // Kept in both lists, so that a header with the plain dotted form matches as well.
                if (mappedV4(a6, a4))
                    v4.push_back(a4);
            }
        }
    }

    bool has(const V4& a) const { return std::find(v4.begin(), v4.end(), a) != v4.end(); }
    bool has(const V6& a) const
    {
        V4 a4;
        return std::find(v6.begin(), v6.end(), a) != v6.end() || (mappedV4(a, a4) && has(a4));
    }
};

// Whether the text holds one of the addresses as a whole word: each maximal run of address
// characters is read as one address, so 127.0.0.1 is not found in 127.0.0.10 or 1127.0.0.1,
// and a run that touches a letter (a host name such as a127.0.0.1.example) is no address.
bool holdsAddress(std::string_view text, const Addresses& own)
{
    auto runs = [&](auto inRun, auto check) {
        for (size_t i = 0; i < text.size();) {
            if (!inRun(text[i])) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < text.size() && inRun(text[end]))
                ++end;
            const bool wordStart = i == 0 || !isAlpha(text[i - 1]);
            const bool wordEnd = end == text.size() || !isAlpha(text[end]);
            if (wordStart && wordEnd && check(text.substr(i, end - i)))
                return true;
            i = end;
        }
        return false;
    };
    const bool inV4 = runs([](char c) { return isDigit(c) || c == '.'; },
                           [&](std::string_view run) {
                               while (!run.empty() && run.back() == '.')
                                   run.remove_suffix(1); // the end of a sentence
                               V4 a;
                               return parseV4(run, a) && own.has(a);
                           });
    if (inV4)
        return true;
    // The second pass takes hex digits, colons and dots together, so that a mapped address with a
    // dotted tail stays one run.
    return runs([](char c) { return isHex(c) || c == ':' || c == '.'; },
                [&](std::string_view run) {
                    V6 a;
                    return std::count(run.begin(), run.end(), ':') >= 2 && parseV6(run, a) &&
                           own.has(a);
                });
}

// The parts of Forwarded other than host=, which names where the request goes.
std::string withoutForwardedHost(std::string_view value)
{
    std::string out;
    size_t pos = 0;
    while (pos <= value.size()) {
        const size_t end = std::min(value.find_first_of(";,", pos), value.size());
        const std::string_view pair = trimmed(value.substr(pos, end - pos));
        // The separator is put back after each part kept, since two neighbours run together could
        // read as a different address.
        if (!lowered(pair.substr(0, 5)).starts_with("host="))
            out.append(pair).append(";");
        pos = end + 1;
    }
    return out;
}

} // namespace

const char* AnonymityWord(int level)
{
    switch (level) {
    case ANONYMITY_UNKNOWN:
        return "unknown";
    case ANONYMITY_TRANSPARENT:
        return "transparent";
    case ANONYMITY_ANONYMOUS:
        return "anonymous";
    case ANONYMITY_ELITE:
        return "elite";
    default:
        return "";
    }
}

// Ignores case and outer blanks. An empty name, as JudgeAnonymity gives a line without a colon, is
// no proxy header.
bool IsProxyHeader(std::string_view name)
{
    static const char* const names[] = {
        "via",           "forwarded",           "x-real-ip",        "client-ip",
        "x-client-ip",   "true-client-ip",      "x-originating-ip", "x-remote-ip",
        "x-remote-addr", "x-cluster-client-ip", "x-bluecoat-via",   "x-tinyproxy",
    };
    const std::string n = lowered(trimmed(name));
    // "forwarded-" needs its hyphen here; the plain "forwarded" is matched through the list.
    if (n.starts_with("x-forwarded") || n.starts_with("forwarded-") ||
        n.find("proxy") != std::string::npos)
        return true;
    return std::find(std::begin(names), std::end(names), n) != std::end(names);
}

// Without a head the level is unknown. With no usable own address nothing can be found in the
// values, so the result is then anonymous or elite, by the header names alone.
int JudgeAnonymity(const std::optional<std::string>& head,
                   const std::vector<std::string>& ownAddresses)
{
    if (!head)
        return ANONYMITY_UNKNOWN;
    const Addresses own(ownAddresses);

    // Header lines after the request line, folded continuations joined to their header.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string_view text(*head);
    text = text.substr(0, text.find('\0'));
    bool requestLine = true;
    for (const std::string_view line : SplitLines(text)) {
        // The request line is skipped, so an address in its target is not taken for the client's.
        if (requestLine) {
            requestLine = false;
            continue;
        }
        if (line.empty())
            break;
        // Joining matters for the search: an address on a continuation line is judged under the
        // name of its header. With no header before it, the line is handled like any other.
        if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
            headers.back().second.append(" ").append(trimmed(line));
            continue;
        }
        const size_t colon = line.find(':');
        // Kept under an empty name, so its text is still searched for an address.
        if (colon == std::string_view::npos)
            headers.emplace_back(std::string(), std::string(line));
        else
            headers.emplace_back(lowered(trimmed(line.substr(0, colon))),
                                 std::string(trimmed(line.substr(colon + 1))));
    }

    bool proxy = false;
    for (const auto& [name, value] : headers) {
        // Comes before the skip below, so x-forwarded-host still counts as a sign of a proxy
        // although its value is not searched.
        proxy = proxy || IsProxyHeader(name);
        // This machine also serves the test file, so the headers that name the request's
        // target hold its address on every request and say nothing about the client.
        if (name == "host" || name == "x-forwarded-host")
            continue;
        const std::string scanned = name == "forwarded" ? withoutForwardedHost(value) : value;
        // Returns at the first address found, whether or not a proxy header was seen.
        if (holdsAddress(scanned, own))
            return ANONYMITY_TRANSPARENT;
    }
    return proxy ? ANONYMITY_ANONYMOUS : ANONYMITY_ELITE;
}
