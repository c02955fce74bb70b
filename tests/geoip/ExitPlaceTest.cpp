#include "MmdbWriter.h"
#include "TempDir.h"

#include "geoip/ExitPlace.h"
#include "geoip/MmdbSource.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using geoip::ExitPlace;
using geoip::PlaceDatabases;
using testsupport::TempDir;

MmdbValue CityRecord(const char* country, const char* registered)
{
    // The layout of the city and country databases: names in several languages beside the
    // code, which a reader must walk past.
    return MmdbValue::Of({
        {"city", MmdbValue::Of({{"names", MmdbValue::Of({{"en", MmdbValue::Str("Somewhere")}})}})},
        {"country", MmdbValue::Of({{"geoname_id", MmdbValue::U32(1861060)},
                                   {"iso_code", MmdbValue::Str(country)},
                                   {"names", MmdbValue::Of({{"en", MmdbValue::Str("Country")},
                                                            {"ja", MmdbValue::Str("国")}})}})},
        {"registered_country", MmdbValue::Of({{"iso_code", MmdbValue::Str(registered)}})},
    });
}

MmdbValue AsnRecord(std::uint32_t asn, const char* organization)
{
    return MmdbValue::Of({{"autonomous_system_number", MmdbValue::U32(asn)},
                          {"autonomous_system_organization", MmdbValue::Str(organization)}});
}

std::string Written(const MmdbWriter& writer, const TempDir& dir, const std::string& name)
{
    const std::string path = dir.path() + "/" + name;
    EXPECT_TRUE(writer.Write(path));
    return path;
}

struct Layout
{
    int ipVersion;
    int recordSize;
};

class TreeLayouts : public testing::TestWithParam<Layout>
{
};

// Every record size and both address families, through the system's reader and the
// program's own (which the Windows build uses): the same facts for every address.
TEST_P(TreeLayouts, BothReadersFindTheNetworkOfEachAddress)
{
    const Layout layout = GetParam();
    MmdbWriter writer(layout.ipVersion, layout.recordSize);
    // A long first record puts the keys that later records point back to past the first
    // 2,048 bytes, where pointers take a longer form.
    writer.Add("100.64.0.0/10", MmdbValue::Of({{"note", MmdbValue::Str(std::string(3000, 'x'))}}));
    writer.Add("203.0.113.0/24", CityRecord("JP", "JP"));
    writer.Add("198.51.100.0/25", CityRecord("US", "US"));
    // Only a registered country: the reader falls back to it.
    writer.Add("198.51.100.128/25",
               MmdbValue::Of(
                   {{"registered_country", MmdbValue::Of({{"iso_code", MmdbValue::Str("NL")}})}}));
    writer.Add("192.0.2.0/24", AsnRecord(64500, "Example Transit"));
    if (layout.ipVersion == 6) {
        writer.Add("2001:db8::/32", CityRecord("DE", "DE"));
    }
    TempDir dir;
    const std::string path = Written(writer, dir, "places.mmdb");

    struct Case
    {
        const char* address;
        const char* country;
        std::uint32_t asn;
    };
    std::vector<Case> cases = {
        {"203.0.113.7", "JP", 0},    {"203.0.113.255", "JP", 0}, {"198.51.100.1", "US", 0},
        {"198.51.100.200", "NL", 0}, {"192.0.2.9", "", 64500},   {"203.0.114.1", "", 0},
        {"10.1.2.3", "", 0},         {"not an address", "", 0},
    };
    if (layout.ipVersion == 6) {
        cases.push_back({"2001:db8:1::5", "DE", 0});
        cases.push_back({"2001:db9::1", "", 0});
    } else {
        cases.push_back({"2001:db8::1", "", 0});
    }

    for (const bool own : {false, true}) {
        std::string error;
        std::unique_ptr<geoip::MmdbSource> source =
            own ? geoip::OpenMmdbWithOwnReader(path, error) : geoip::OpenMmdb(path, error);
        ASSERT_TRUE(source) << error;
        for (const Case& c : cases) {
            ExitPlace place;
            const auto ip = geoip::ParseIpAddress(c.address);
            if (ip) {
                source->Lookup(*ip,
                               [&](const geoip::MmdbRecord& r) { place = geoip::ReadPlace(r); });
            }
            EXPECT_EQ(place.country, c.country) << c.address << (own ? " (own reader)" : "");
            EXPECT_EQ(place.asn.value_or(0), c.asn) << c.address << (own ? " (own reader)" : "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, TreeLayouts,
                         testing::Values(Layout{6, 24}, Layout{6, 28}, Layout{6, 32}, Layout{4, 24},
                                         Layout{4, 28}, Layout{4, 32}),
                         [](const testing::TestParamInfo<Layout>& info) {
                             return "IPv" + std::to_string(info.param.ipVersion) + "Records" +
                                    std::to_string(info.param.recordSize);
                         });

// A country database and an ASN database together, in the layouts of the common providers:
// each fact comes from the file that has it.
TEST(PlaceDatabasesTest, CountryAndNetworkComeFromTheFilesThatHaveThem)
{
    MmdbWriter countries(6, 24);
    countries.Add("203.0.113.0/24", CityRecord("JP", "JP"));
    // A provider that keeps the code under "country" itself, and the network beside it.
    countries.Add("198.51.100.0/24",
                  MmdbValue::Of({{"country", MmdbValue::Str("us")},
                                 {"country_name", MmdbValue::Str("United States")},
                                 {"asn", MmdbValue::Str("AS64511")},
                                 {"as_name", MmdbValue::Str("Rotating Exits")}}));
    MmdbWriter networks(6, 28);
    networks.Add("203.0.0.0/16", AsnRecord(64496, "Example Mobile"));
    networks.Add("198.51.100.0/24", AsnRecord(64999, "Not Taken"));
    TempDir dir;
    PlaceDatabases places;
    std::string error;
    ASSERT_TRUE(
        places.Open({Written(countries, dir, "c.mmdb"), Written(networks, dir, "a.mmdb")}, error))
        << error;

    ExitPlace jp = places.Find("203.0.113.50");
    EXPECT_EQ(jp.country, "JP");
    EXPECT_EQ(jp.asn.value_or(0), 64496u);
    EXPECT_EQ(jp.organization, "Example Mobile");

    ExitPlace us = places.Find("198.51.100.9");
    EXPECT_EQ(us.country, "US");
    EXPECT_EQ(us.asn.value_or(0), 64511u); // the first file that has a network wins
    EXPECT_EQ(us.organization, "Rotating Exits");

    ExitPlace none = places.Find("192.0.2.1");
    EXPECT_EQ(none.country, "");
    EXPECT_FALSE(none.asn);
    // A name is never looked up.
    EXPECT_EQ(places.Find("localhost").country, "");
}

// What cannot be used is refused before anything else, naming the file and the reason, and
// nothing of the list is kept.
TEST(PlaceDatabasesTest, AMissingOrDamagedFileIsAnErrorNamingIt)
{
    TempDir dir;
    MmdbWriter good(6, 24);
    good.Add("203.0.113.0/24", CityRecord("JP", "JP"));
    const std::string goodPath = Written(good, dir, "good.mmdb");
    const std::string bytes = good.Bytes();

    auto write = [&](const std::string& name, const std::string& content) {
        const std::string path = dir.path() + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    };
    std::string badSize = bytes;
    // record_size's value (a uint16 of one byte) in the metadata: no such record size.
    const std::size_t key = badSize.rfind("record_size");
    ASSERT_NE(key, std::string::npos);
    ASSERT_EQ(badSize[key + 12], 24);
    badSize[key + 12] = 27;

    const std::vector<std::pair<std::string, std::string>> cases = {
        {dir.path() + "/absent.mmdb", "no such file"},
        {dir.path(), "directory"},
        {write("text.mmdb", "203.0.113.0/24 JP\n"), ""},
        {write("cut.mmdb", bytes.substr(0, bytes.size() / 2)), ""},
        {write("size.mmdb", badSize), ""},
    };
    for (const auto& [path, reason] : cases) {
        for (const bool own : {false, true}) {
            std::string error;
            EXPECT_FALSE(own ? geoip::OpenMmdbWithOwnReader(path, error)
                             : geoip::OpenMmdb(path, error))
                << path;
            EXPECT_NE(error, "") << path;
            if (!reason.empty()) {
                EXPECT_NE(error.find(reason), std::string::npos) << error;
            }
        }
        PlaceDatabases places;
        std::string error;
        EXPECT_FALSE(places.Open({goodPath, path}, error));
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_TRUE(places.Empty());
    }
}

TEST(IpAddressTest, ReadsNumericAddressesOnly)
{
    struct Case
    {
        const char* text;
        int bits;
        std::array<std::uint8_t, 4> head; // the first four bytes
    };
    const Case cases[] = {
        {"203.0.113.7", 32, {203, 0, 113, 7}},
        {"0.0.0.0", 32, {0, 0, 0, 0}},
        {"2001:db8::1", 128, {0x20, 0x01, 0x0d, 0xb8}},
        {"::", 128, {0, 0, 0, 0}},
        {"::ffff:192.0.2.1", 128, {0, 0, 0, 0}},
        {"1:2:3:4:5:6:7:8", 128, {0, 1, 0, 2}},
        {"256.0.0.1", 0, {}},
        {"01.2.3.4", 0, {}},
        {"1.2.3", 0, {}},
        {"1.2.3.4.5", 0, {}},
        {"1:2:3:4:5:6:7:8:9", 0, {}},
        {"1::2::3", 0, {}},
        {"12345::", 0, {}},
        {"example.com", 0, {}},
        {"", 0, {}},
    };
    for (const Case& c : cases) {
        const auto ip = geoip::ParseIpAddress(c.text);
        EXPECT_EQ(ip ? ip->bits : 0, c.bits) << c.text;
        if (ip) {
            EXPECT_EQ((std::array<std::uint8_t, 4>{ip->bytes[0], ip->bytes[1], ip->bytes[2],
                                                   ip->bytes[3]}),
                      c.head)
                << c.text;
        }
    }
    const auto mapped = geoip::ParseIpAddress("::ffff:192.0.2.1");
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->bytes[10], 0xff);
    EXPECT_EQ(mapped->bytes[12], 192);
    EXPECT_EQ(mapped->bytes[15], 1);
}

} // namespace
