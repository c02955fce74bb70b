/*
 * Fills a settings record with defaults and forces its numbers into the ranges the dialog
 * enforces. Each number goes through a bringInto overload, which changes it in place and appends a
 * correction only when the value differs. The defaults all lie inside their ranges, so they pass
 * through unchanged.
 */
#include "settings/Settings.h"

#include <cmath>

void ApplyDefaultSettings(SettingsRecord& s)
{
    s.nRepeat = 3;
    s.nGiveUpSec = 50;
    s.dTimeout = 10.0;
    s.dSlowSec = 5.0;
    s.dNgPercent = 100.0;
    s.nPort = 62111;
    s.nServerMode = 0;
    s.strServerURL.clear();
    s.strHostAddr.clear();
    s.nMaxThreads = 5;
}

namespace {

void bringInto(std::vector<SettingCorrection>& out, SettingField field, int& value,
               SettingRange<int> range)
{
    int used = value < range.low ? range.low : value > range.high ? range.high : value;
    // Replaces the clamped result: a mode of -1 would clamp to 0, yet counts as 1 because it is
    // not 0.
    if (field == SettingField::ServerMode)
        used = value != 0 ? 1 : 0;
    if (used == value)
        return;
    // Recorded before the assignment below, which overwrites the found value.
    out.push_back({field, static_cast<double>(value), static_cast<double>(used),
                   static_cast<double>(range.low), static_cast<double>(range.high)});
    value = used;
}

void bringInto(std::vector<SettingCorrection>& out, SettingField field, double& value,
               SettingRange<double> range)
{
    double used = value;
    // NaN compares false with both ends, so only isfinite catches it. Negative infinity also lands
    // on the high end, while -1 for a 10 to 100 range becomes 10.
    if (!std::isfinite(value) || value > range.high)
        used = range.high;
    else if (value < range.low)
        used = range.low;
    if (used == value)
        return;
    out.push_back({field, value, used, range.low, range.high});
    value = used;
}

} // namespace

std::vector<SettingCorrection> BringSettingsIntoRange(SettingsRecord& s)
{
    std::vector<SettingCorrection> changed;
    bringInto(changed, SettingField::Repeat, s.nRepeat, kRepeatRange);
    bringInto(changed, SettingField::Timeout, s.dTimeout, kTimeoutRange);
    bringInto(changed, SettingField::NgPercent, s.dNgPercent, kNgPercentRange);
    bringInto(changed, SettingField::SlowSec, s.dSlowSec, kSlowSecRange);
    bringInto(changed, SettingField::Port, s.nPort, kPortRange);
    bringInto(changed, SettingField::ServerMode, s.nServerMode, kServerModeRange);
    bringInto(changed, SettingField::MaxThreads, s.nMaxThreads, kMaxThreadsRange);
    return changed;
}
