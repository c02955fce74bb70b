#include "settings/Settings.h"

#include <cmath>

SettingsRecord g_Settings;

void ApplyDefaultSettings()
{
    g_nRepeat = 3;
    g_nGiveUpSec = 50;
    g_dTimeout = 10.0;
    g_dSlowSec = 5.0;
    g_dNgPercent = 100.0;
    g_nPort = 62111;
    g_nServerMode = 0;
    g_strServerURL.clear();
    g_strHostAddr.clear();
    g_nMaxThreads = 5;
}

namespace {

void bringInto(std::vector<SettingCorrection>& out, SettingField field, int& value,
               SettingRange<int> range)
{
    int used = value < range.low ? range.low : value > range.high ? range.high : value;
    if (field == SettingField::ServerMode)
        used = value != 0 ? 1 : 0;
    if (used == value)
        return;
    out.push_back({field, static_cast<double>(value), static_cast<double>(used),
                   static_cast<double>(range.low), static_cast<double>(range.high)});
    value = used;
}

void bringInto(std::vector<SettingCorrection>& out, SettingField field, double& value,
               SettingRange<double> range)
{
    double used = value;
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

std::vector<SettingCorrection> BringSettingsIntoRange()
{
    std::vector<SettingCorrection> changed;
    bringInto(changed, SettingField::Repeat, g_nRepeat, kRepeatRange);
    bringInto(changed, SettingField::Timeout, g_dTimeout, kTimeoutRange);
    bringInto(changed, SettingField::NgPercent, g_dNgPercent, kNgPercentRange);
    bringInto(changed, SettingField::SlowSec, g_dSlowSec, kSlowSecRange);
    bringInto(changed, SettingField::Port, g_nPort, kPortRange);
    bringInto(changed, SettingField::ServerMode, g_nServerMode, kServerModeRange);
    bringInto(changed, SettingField::MaxThreads, g_nMaxThreads, kMaxThreadsRange);
    return changed;
}
