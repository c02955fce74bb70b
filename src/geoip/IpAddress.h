#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace geoip {

// An IPv4 or IPv6 address as the bits a MaxMind DB search tree walks, most significant first.
struct IpAddress
{
    int bits = 0; // 32 for IPv4, 128 for IPv6
    std::array<std::uint8_t, 16> bytes{};

    bool Bit(int i) const { return (bytes[static_cast<std::size_t>(i / 8)] >> (7 - i % 8)) & 1; }
};

// Reads a numeric address ("203.0.113.7", "2001:db8::1", "::ffff:192.0.2.1"); never a name, so
// a lookup can never become a name lookup that leaves the machine.
std::optional<IpAddress> ParseIpAddress(std::string_view text);

} // namespace geoip
