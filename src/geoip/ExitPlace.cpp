/*
 * Answers where an address is by merging what several databases say about it. Find parses the
 * text, then asks the sources in the order their paths were given, and ReadPlace reduces each
 * record to a country, a network number and an organisation by trying one key layout after
 * another. The helpers turn a value of the wrong kind or shape into "unknown", which is what lets
 * the next layout or the next file have its turn.
 */
#include "geoip/ExitPlace.h"

#include <cctype>

namespace geoip {
namespace {

std::optional<std::string> TextAt(const MmdbRecord& record, const KeyPath& path)
{
    const std::optional<Scalar> value = record.At(path);
    if (value && std::holds_alternative<std::string>(*value) &&
        !std::get<std::string>(*value).empty()) {
        return std::get<std::string>(*value);
    }
    return std::nullopt;
}

// A two-letter code, as the databases give it; anything else (a country's name where a
// layout keeps one under the same key) is not taken for a code.
std::optional<std::string> CountryCode(std::optional<std::string> text)
{
    if (!text || text->size() != 2 || !std::isalpha(static_cast<unsigned char>((*text)[0])) ||
        !std::isalpha(static_cast<unsigned char>((*text)[1]))) {
        return std::nullopt;
    }
    for (char& c : *text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Layouts give the number either as an integer or as text, so "AS64500", "as64500" and "64500" all
// give 64500. Zero and whatever does not fit 32 bits count as unknown.
std::optional<std::uint32_t> AsNumber(const std::optional<Scalar>& value)
{
    if (!value) {
        return std::nullopt;
    }
    if (std::holds_alternative<std::uint64_t>(*value)) {
        const std::uint64_t n = std::get<std::uint64_t>(*value);
        return n > 0 && n <= 0xffffffffu
                   ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(n))
                   : std::nullopt;
    }
    std::string_view text = std::get<std::string>(*value);
    if (text.size() > 2 && (text[0] == 'A' || text[0] == 'a') &&
        (text[1] == 'S' || text[1] == 's')) {
        text.remove_prefix(2);
    }
    // Ten digits are enough for the largest value, 4294967295, and keep the sum below far from
    // overflowing 64 bits. A bare "AS" arrives here empty and is refused.
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n > 0 && n <= 0xffffffffu ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(n))
                                     : std::nullopt;
}

} // namespace

ExitPlace ReadPlace(const MmdbRecord& record)
{
    ExitPlace place;
    // The order is the preference: the registered country counts only when the first key gives no
    // code. The bare "country" is text in the flat layout.
    for (const KeyPath& path :
         {KeyPath{"country", "iso_code"}, KeyPath{"registered_country", "iso_code"},
          KeyPath{"country_code"}, KeyPath{"country"}}) {
        if (auto code = CountryCode(TextAt(record, path))) {
            place.country = *code;
            break;
        }
    }
    for (const KeyPath& path : {KeyPath{"autonomous_system_number"}, KeyPath{"asn"}}) {
        // The assignment is meant: a failed reading leaves the number empty and the loop goes on
        // to the next key.
        if ((place.asn = AsNumber(record.At(path)))) {
            break;
        }
    }
    for (const KeyPath& path :
         {KeyPath{"autonomous_system_organization"}, KeyPath{"as_name"}, KeyPath{"asn_name"}}) {
        if (auto name = TextAt(record, path)) {
            place.organization = *name;
            break;
        }
    }
    return place;
}

bool PlaceDatabases::Open(const std::vector<std::string>& paths, std::string& error)
{
    // The files gather in a local list that replaces sources_ only once all of them have opened,
    // so a failure on the second of three leaves the earlier set in use.
    std::vector<std::unique_ptr<MmdbSource>> opened;
    for (const std::string& path : paths) {
        std::string why;
        std::unique_ptr<MmdbSource> source = OpenMmdb(path, why);
        if (!source) {
            error = "cannot use the GeoIP database " + path + ": " + why;
            return false;
        }
        opened.push_back(std::move(source));
    }
    sources_ = std::move(opened);
    return true;
}

ExitPlace PlaceDatabases::Find(std::string_view address) const
{
    ExitPlace place;
    const std::optional<IpAddress> ip = ParseIpAddress(address);
    if (!ip) {
        return place;
    }
    for (const auto& source : sources_) {
        source->Lookup(*ip, [&](const MmdbRecord& record) {
            const ExitPlace found = ReadPlace(record);
            if (place.country.empty()) {
                place.country = found.country;
            }
            // Number and organisation are taken together from one record, so a name never stands
            // beside another file's number. A record that has a name but no number therefore adds
            // nothing.
            if (!place.asn && found.asn) {
                place.asn = found.asn;
                place.organization = found.organization;
            }
        });
    }
    return place;
}

} // namespace geoip
