#pragma once

#include "geoip/MmdbSource.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace geoip {

// Where an address is: its country (ISO 3166 code, upper case) and its network (autonomous
// system number and organisation). Any of them may be unknown.
struct ExitPlace
{
    std::string country;
    std::optional<std::uint32_t> asn;
    std::string organization;
};

// The MaxMind DB files the user named (country, city and ASN databases, in the layout of the
// common providers), looked up together: each fact comes from the first file that has it.
class PlaceDatabases
{
public:
    // Opens every file before anything else happens. On failure `error` names the file and
    // why it cannot be used, and nothing is kept.
    bool Open(const std::vector<std::string>& paths, std::string& error);
    bool Empty() const { return sources_.empty(); }

    // The facts for a numeric address; nothing is known of anything else (a name is never
    // looked up).
    ExitPlace Find(std::string_view address) const;

private:
    std::vector<std::unique_ptr<MmdbSource>> sources_;
};

// The facts of one record, read in the layouts the providers use: MaxMind's and DB-IP's
// (country.iso_code, autonomous_system_number, ...) and IPinfo's (country, asn "AS64500",
// as_name).
ExitPlace ReadPlace(const MmdbRecord& record);

} // namespace geoip
