/*
 * Writes settings with values outside their allowed ranges, loads them, and checks which values
 * are used instead and what is reported about them. Saving stores such a value unchanged, so an
 * ordinary save can prepare the bad file. The load replaces it in the record, leaves the file
 * alone and notes the field, the value found, the value used and the limits. The helpers reach any
 * of the seven fields through one double, so one table serves integers and decimals alike.
 */
#include "SettingsFileFixture.h"
#include "TempDir.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"

#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using testsupport::ReadFileBytes;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One value of the file, as a hand or another program may have written it.
struct Row
{
    const char* name;
    SettingField field;
    // A double holds every int exactly, so INT_MIN and INT_MAX pass through unchanged.
    double found;
    double used; // what the program takes; equal to `found` when it is in range
};

// A finite value moves to the nearer end of its range: repeat 11 becomes 10 and port 80 becomes
// 1024. NaN and both infinities take the upper end, so a time-out of minus infinity becomes 100
// and not 10. Rows that sit exactly on an end must come back unchanged and unreported.
const Row kRows[] = {
    {"repeat 0", SettingField::Repeat, 0, 1},
    {"repeat -3", SettingField::Repeat, -3, 1},
    {"repeat 1", SettingField::Repeat, 1, 1},
    {"repeat 10", SettingField::Repeat, 10, 10},
    {"repeat 11", SettingField::Repeat, 11, 10},
    {"repeat 1000", SettingField::Repeat, 1000, 10},
    {"repeat INT_MIN", SettingField::Repeat, INT_MIN, 1},
    {"time-out -1", SettingField::Timeout, -1, 10},
    {"time-out 0", SettingField::Timeout, 0, 10},
    {"time-out 9.999", SettingField::Timeout, 9.999, 10},
    {"time-out 10", SettingField::Timeout, 10, 10},
    {"time-out 55.5", SettingField::Timeout, 55.5, 55.5},
    {"time-out 100", SettingField::Timeout, 100, 100},
    {"time-out 100.001", SettingField::Timeout, 100.001, 100},
    {"time-out 1e9", SettingField::Timeout, 1e9, 100},
    {"time-out not a number", SettingField::Timeout, kNaN, 100},
    {"time-out infinite", SettingField::Timeout, kInf, 100},
    {"time-out minus infinite", SettingField::Timeout, -kInf, 100},
    {"NG percent -0.5", SettingField::NgPercent, -0.5, 0},
    {"NG percent 0", SettingField::NgPercent, 0, 0},
    {"NG percent 100", SettingField::NgPercent, 100, 100},
    {"NG percent 250", SettingField::NgPercent, 250, 100},
    {"NG percent not a number", SettingField::NgPercent, kNaN, 100},
    {"SLOW -1", SettingField::SlowSec, -1, 0},
    {"SLOW 0", SettingField::SlowSec, 0, 0},
    {"SLOW 100.5", SettingField::SlowSec, 100.5, 100},
    {"SLOW minus infinite", SettingField::SlowSec, -kInf, 100},
    {"port 80", SettingField::Port, 80, 1024},
    {"port 0", SettingField::Port, 0, 1024},
    {"port 1023", SettingField::Port, 1023, 1024},
    {"port 1024", SettingField::Port, 1024, 1024},
    {"port 65535", SettingField::Port, 65535, 65535},
    {"port 65536", SettingField::Port, 65536, 65535},
    {"server mode 0", SettingField::ServerMode, 0, 0},
    {"server mode 1", SettingField::ServerMode, 1, 1},
    {"server mode 2", SettingField::ServerMode, 2, 1},
    // Any mode but 0 runs the server; the nearer end 0 would turn it off.
    {"server mode -1", SettingField::ServerMode, -1, 1},
    {"threads 0", SettingField::MaxThreads, 0, 1},
    {"threads 1", SettingField::MaxThreads, 1, 1},
    {"threads 10", SettingField::MaxThreads, 10, 10},
    {"threads 11", SettingField::MaxThreads, 11, 10},
    {"threads INT_MAX", SettingField::MaxThreads, INT_MAX, 10},
};

// For the int fields the value must be a whole number within int range, as it is in the table; a
// fraction would be cut off, and NaN or infinity has no defined conversion.
void set(SettingsRecord& s, SettingField field, double v)
{
    switch (field) {
    case SettingField::Repeat:
        s.nRepeat = static_cast<int>(v);
        break;
    case SettingField::Timeout:
        s.dTimeout = v;
        break;
    case SettingField::NgPercent:
        s.dNgPercent = v;
        break;
    case SettingField::SlowSec:
        s.dSlowSec = v;
        break;
    case SettingField::Port:
        s.nPort = static_cast<int>(v);
        break;
    case SettingField::ServerMode:
        s.nServerMode = static_cast<int>(v);
        break;
    case SettingField::MaxThreads:
        s.nMaxThreads = static_cast<int>(v);
        break;
    }
}

double get(const SettingsRecord& s, SettingField field)
{
    switch (field) {
    case SettingField::Repeat:
        return s.nRepeat;
    case SettingField::Timeout:
        return s.dTimeout;
    case SettingField::NgPercent:
        return s.dNgPercent;
    case SettingField::SlowSec:
        return s.dSlowSec;
    case SettingField::Port:
        return s.nPort;
    case SettingField::ServerMode:
        return s.nServerMode;
    case SettingField::MaxThreads:
        return s.nMaxThreads;
    }
    // Reached only for a field the switch does not list. NaN equals nothing, so the comparison
    // with the expected value would then fail.
    return kNaN;
}

// NaN compares unequal even to itself, so a plain == would report a found NaN as different from
// the one written.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

TEST_F(SettingsFileTest, ValuesOutsideTheDialogsRangesAreTakenAtTheNearestEnd)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        // Starts each row from the same state, so that only the field under test can be out of
        // range.
        resetState();
        ApplyDefaultSettings(settings);
        set(settings, row.field, row.found);
        ASSERT_TRUE(SaveSettingsFile(path, settings, lists));
        const std::string written = ReadFileBytes(path);

        resetState();
        ASSERT_TRUE(LoadSettingsFile(path, settings, lists));
        EXPECT_EQ(get(settings, row.field), row.used);
        // Reports on the latest load, so it is checked before the second load below.
        const std::vector<SettingCorrection>& corrected = SettingsCorrectedOnLoad();
        if (same(row.found, row.used)) {
            EXPECT_TRUE(corrected.empty());
        } else {
            // One bad field must yield one entry; the other six hold defaults and are not
            // reported.
            ASSERT_EQ(corrected.size(), 1u);
            EXPECT_EQ(corrected[0].field, row.field);
            EXPECT_TRUE(same(corrected[0].found, row.found)) << corrected[0].found;
            EXPECT_EQ(corrected[0].used, row.used);
            // The value used must lie within the reported limits, ends included.
            EXPECT_LE(corrected[0].low, row.used);
            EXPECT_GE(corrected[0].high, row.used);
        }
        // The values in range are read as the file holds them.
        ApplyDefaultSettings(settings);
        set(settings, row.field, row.used);
        // Comparing all seven fields shows that correcting one does not shift or change the
        // others.
        const SettingsRecord expected = settings;
        ASSERT_TRUE(LoadSettingsFile(path, settings, lists));
        EXPECT_EQ(settings.nRepeat, expected.nRepeat);
        EXPECT_EQ(settings.dTimeout, expected.dTimeout);
        EXPECT_EQ(settings.dNgPercent, expected.dNgPercent);
        EXPECT_EQ(settings.dSlowSec, expected.dSlowSec);
        EXPECT_EQ(settings.nPort, expected.nPort);
        EXPECT_EQ(settings.nServerMode, expected.nServerMode);
        EXPECT_EQ(settings.nMaxThreads, expected.nMaxThreads);
        // Reading never writes.
        EXPECT_EQ(ReadFileBytes(path), written);
    }
}

TEST_F(SettingsFileTest, EveryValueOutOfRangeIsToldInTheFilesOrder)
{
    // All seven fields are out of range at once, some below and some above, so the order of the
    // reports can be compared with the order in the file.
    settings.nRepeat = 0;
    settings.dTimeout = -1;
    settings.dNgPercent = 101;
    settings.dSlowSec = -1;
    settings.nPort = 80;
    settings.nServerMode = 7;
    settings.nMaxThreads = 50;
    ASSERT_TRUE(SaveSettingsFile(path, settings, lists));
    resetState();
    ASSERT_TRUE(LoadSettingsFile(path, settings, lists));
    const std::vector<SettingCorrection>& corrected = SettingsCorrectedOnLoad();
    const SettingField order[] = {SettingField::Repeat,    SettingField::Timeout,
                                  SettingField::NgPercent, SettingField::SlowSec,
                                  SettingField::Port,      SettingField::ServerMode,
                                  SettingField::MaxThreads};
    // Stops the test on a wrong count, since the loop below indexes the expected order by the size
    // of the reported list.
    ASSERT_EQ(corrected.size(), std::size(order));
    for (size_t i = 0; i < corrected.size(); ++i)
        EXPECT_EQ(corrected[i].field, order[i]) << i;

    // A file that cannot be read is replaced by the defaults: nothing of it was corrected.
    const std::string whole = ReadFileBytes(path);
    // 41 bytes hold all seven numbers and the first byte of the line end after the empty server
    // URL. The bad numbers could thus be read in full, yet none may be reported, because the load
    // as a whole fails.
    testsupport::WriteFileBytes(path, whole.substr(0, 41));
    resetState();
    EXPECT_FALSE(LoadSettingsFile(path, settings, lists));
    EXPECT_TRUE(SettingsCorrectedOnLoad().empty());
}

} // namespace
