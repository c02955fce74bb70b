#pragma once

#include "geoip/IpAddress.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace geoip {

// A value at the end of a path of map keys in a database record: the facts taken from a
// record are all strings or unsigned numbers.
using Scalar = std::variant<std::string, std::uint64_t>;
using KeyPath = std::vector<std::string_view>;

// The record found for one address; lives only inside the lookup that found it.
class MmdbRecord
{
public:
    virtual ~MmdbRecord() = default;
    virtual std::optional<Scalar> At(const KeyPath& path) const = 0;
};

// One opened MaxMind DB file.
class MmdbSource
{
public:
    virtual ~MmdbSource() = default;
    // Calls `found` with the record of the address's network; false when the database has
    // none (or cannot hold such an address: an IPv6 address in an IPv4 database).
    virtual bool Lookup(const IpAddress& address,
                        const std::function<void(const MmdbRecord&)>& found) const = 0;
};

// The program's own reader of the format; what the Windows build uses, since the library is
// not to be had for it.
std::unique_ptr<MmdbSource> OpenMmdbWithOwnReader(const std::string& path, std::string& error);
// The same reader over bytes already in memory.
std::unique_ptr<MmdbSource> ReadMmdbBytes(std::vector<std::uint8_t> bytes, std::string& error);

// The system's reader: libmaxminddb where the build has it, the program's own elsewhere.
std::unique_ptr<MmdbSource> OpenMmdb(const std::string& path, std::string& error);

} // namespace geoip
