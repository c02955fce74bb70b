// The program's own reader of MaxMind DB files on arbitrary bytes: a file the user names
// may be damaged or made to harm, so opening it and looking addresses up in it must never
// read outside it, loop without end or crash.
#include "geoip/ExitPlace.h"
#include "geoip/MmdbSource.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string error;
    auto source = geoip::ReadMmdbBytes(std::vector<std::uint8_t>(data, data + size), error);
    if (!source) {
        if (error.empty()) {
            std::abort(); // a refusal always says why
        }
        return 0;
    }
    for (const char* text : {"203.0.113.7", "0.0.0.0", "255.255.255.255", "2001:db8::1", "::"}) {
        const auto address = geoip::ParseIpAddress(text);
        source->Lookup(*address, [](const geoip::MmdbRecord& record) {
            const geoip::ExitPlace place = geoip::ReadPlace(record);
            if (!place.country.empty() && place.country.size() != 2) {
                std::abort();
            }
        });
    }
    return 0;
}
