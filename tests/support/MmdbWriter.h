#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Writes small MaxMind DB files (format version 2) for the tests: a search tree over the
// networks added, a data section (strings met before are written as pointers to their first
// copy, as the providers' files do) and the metadata map.
struct MmdbValue
{
    enum Kind { String, Uint16, Uint32, Uint64, Map, Array } kind = Map;
    std::string text;
    std::uint64_t number = 0;
    std::vector<std::pair<std::string, MmdbValue>> members;
    std::vector<MmdbValue> items;

    static MmdbValue Str(std::string text);
    static MmdbValue U16(std::uint16_t n);
    static MmdbValue U32(std::uint32_t n);
    static MmdbValue U64(std::uint64_t n);
    static MmdbValue Of(std::vector<std::pair<std::string, MmdbValue>> members);
    static MmdbValue List(std::vector<MmdbValue> items);
};

class MmdbWriter
{
public:
    MmdbWriter(int ipVersion, int recordSize);
    // `network` is "203.0.113.0/24" or "2001:db8::/32"; IPv4 networks of an IPv6 database
    // go where readers look for them, under ::/96.
    void Add(std::string_view network, MmdbValue record);
    std::string Bytes() const;
    // Writes the file; false when it cannot.
    bool Write(const std::string& path) const;

private:
    struct Network
    {
        std::vector<bool> bits;
        std::size_t record;
    };
    int ipVersion_;
    int recordSize_;
    std::vector<Network> networks_;
    std::vector<MmdbValue> records_;
};
