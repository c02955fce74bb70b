#include "settings/Settings.h"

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
