#pragma once

#include "settings/SettingFields.h"

#include <string>
#include <vector>

// The process-wide settings, in one record. Nothing but the user-interface thread writes
// them, and never while a check run is in progress, so the run's threads read them freely.
struct SettingsRecord
{
    int nRepeat = 0;
    int nGiveUpSec = 0;
    double dTimeout = 0.0;
    double dSlowSec = 0.0;
    double dNgPercent = 0.0;
    int nPort = 0;
    int nServerMode = 0;
    std::string strCurDir;
    std::string strServerURL;
    std::string strHostAddr;
    std::string strTestFile;
    int nMaxThreads = 0;
};

extern SettingsRecord g_Settings;

// The names the rest of the program uses for the record's values.
inline int& g_nRepeat = g_Settings.nRepeat;
inline int& g_nGiveUpSec = g_Settings.nGiveUpSec;
inline double& g_dTimeout = g_Settings.dTimeout;
inline double& g_dSlowSec = g_Settings.dSlowSec;
inline double& g_dNgPercent = g_Settings.dNgPercent;
inline int& g_nPort = g_Settings.nPort;
inline int& g_nServerMode = g_Settings.nServerMode;
inline std::string& g_strCurDir = g_Settings.strCurDir;
inline std::string& g_strServerURL = g_Settings.strServerURL;
inline std::string& g_strHostAddr = g_Settings.strHostAddr;
inline std::string& g_strTestFile = g_Settings.strTestFile;
inline int& g_nMaxThreads = g_Settings.nMaxThreads;

// The file name of the test payload, also the path of the test URL.
inline constexpr const char* kTestFileName = "Quorvantelix.zip";
// The settings file's name in the start-up directory.
inline constexpr const char* kSettingsFileName = "Quorvantelix.ini";

// Assigns the default values (the lists' file bindings are left alone).
void ApplyDefaultSettings();

// The settings values that have a range, in the order the settings file holds them.
enum class SettingField { Repeat, Timeout, NgPercent, SlowSec, Port, ServerMode, MaxThreads };

// A value found outside its range and the value taken instead.
struct SettingCorrection
{
    SettingField field;
    double found;
    double used;
    double low;
    double high;
};

// Takes each number outside its range at the nearest end of it, and returns what it
// changed. A file edited by hand or by another program can hold anything, and a value the
// dialog would never let through makes a run plainly wrong: a time-out of -1 judges every
// proxy NG, a repeat count of 0 probes nothing. A double that is no finite number is taken
// at the top end, as a time-out that no wait could hold has always been; a server mode
// other than 0 is 1, since every reader of it asks only whether it is 0.
std::vector<SettingCorrection> BringSettingsIntoRange();
