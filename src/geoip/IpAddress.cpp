/*
 * Turns the text of a numeric address into bytes in network order. A colon anywhere makes it IPv6:
 * the text is split at "::" into two sides, each read into 16-bit groups, and the gap between them
 * is filled with zeros. Without a colon it must be a complete dotted IPv4 address. One malformed
 * character or a wrong number of groups refuses the whole text, so the caller never sees a partial
 * address.
 */
#include "geoip/IpAddress.h"

#include <vector>

namespace geoip {
namespace {

bool ParseIpv4(std::string_view text, std::uint8_t* out)
{
    int part = 0;
    std::size_t i = 0;
    while (part < 4) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') {
            return false;
        }
        unsigned value = 0;
        std::size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            // Leading zeros are refused: some readers take them as octal.
            if (++digits > 3 || value > 255 || (digits == 2 && value < 10)) {
                return false;
            }
            ++i;
        }
        out[part++] = static_cast<std::uint8_t>(value);
        if (part < 4) {
            if (i >= text.size() || text[i] != '.') {
                return false;
            }
            ++i;
        }
    }
    return i == text.size();
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Groups of one side of "::" (or of the whole address); an IPv4 tail counts as two groups.
bool ParseGroups(std::string_view text, std::vector<std::uint16_t>& groups, bool tailMayBeIpv4)
{
    // An empty side is legal: "::1" has nothing before the gap, and "::" nothing on either side.
    if (text.empty()) {
        return true;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(':', start);
        const std::string_view group = text.substr(
            start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        if (colon == std::string_view::npos && tailMayBeIpv4 &&
            group.find('.') != std::string_view::npos) {
            std::uint8_t v4[4];
            if (!ParseIpv4(group, v4)) {
                return false;
            }
            groups.push_back(static_cast<std::uint16_t>(v4[0] << 8 | v4[1]));
            groups.push_back(static_cast<std::uint16_t>(v4[2] << 8 | v4[3]));
            return true;
        }
        // An empty group comes from a stray single colon, as in "1:" or ":1". Four digits at most
        // keep the value within 16 bits.
        if (group.empty() || group.size() > 4) {
            return false;
        }
        unsigned value = 0;
        for (char c : group) {
            const int digit = HexDigit(c);
            if (digit < 0) {
                return false;
            }
            value = value * 16 + static_cast<unsigned>(digit);
        }
        groups.push_back(static_cast<std::uint16_t>(value));
        if (colon == std::string_view::npos) {
            return true;
        }
        start = colon + 1;
    }
}

} // namespace

std::optional<IpAddress> ParseIpAddress(std::string_view text)
{
    IpAddress address;
    if (text.find(':') == std::string_view::npos) {
        if (!ParseIpv4(text, address.bytes.data())) {
            return std::nullopt;
        }
        // Only the first four bytes are used then; `bits` tells a reader which kind of address it
        // holds.
        address.bits = 32;
        return address;
    }
    std::vector<std::uint16_t> head;
    std::vector<std::uint16_t> tail;
    const std::size_t gap = text.find("::");
    if (gap == std::string_view::npos) {
        if (!ParseGroups(text, head, true) || head.size() != 8) {
            return std::nullopt;
        }
    } else {
        // Searching from gap + 1 also catches ":::", where the second match overlaps the first.
        // The limit of seven groups means that "::" stands for at least one zero group.
        if (text.find("::", gap + 1) != std::string_view::npos ||
            !ParseGroups(text.substr(0, gap), head, false) ||
            !ParseGroups(text.substr(gap + 2), tail, true) || head.size() + tail.size() > 7) {
            return std::nullopt;
        }
    }
    std::vector<std::uint16_t> groups = head;
    // For "2001:db8::1" the head of two groups grows to seven, and the tail's one makes eight.
    // Without a gap the head already has eight and the tail is empty, so nothing changes.
    groups.resize(8 - tail.size(), 0);
    groups.insert(groups.end(), tail.begin(), tail.end());
    for (std::size_t i = 0; i < 8; ++i) {
        address.bytes[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
        address.bytes[2 * i + 1] = static_cast<std::uint8_t>(groups[i] & 0xff);
    }
    address.bits = 128;
    return address;
}

} // namespace geoip
