#pragma once

#include "settings/SettingFields.h"

#include <string>
#include <vector>

// The settings, in one record. Each front end owns one (the window's document, the
// checker's document) and hands it to what reads it: a check run takes a copy when it
// starts, so nothing the user does while it runs reaches its threads.
struct SettingsRecord
{
    int nRepeat = 0;
    // Set by the defaults alone: a start-up that read its settings file keeps 0.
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

    // The test file comes from the built-in server; every reader asks only whether it does.
    bool UsesBuiltInServer() const { return nServerMode != 0; }
};

// The file name of the test payload, also the path of the test URL.
inline constexpr const char* kTestFileName = "Quorvantelix.zip";
// The settings file's name in the start-up directory.
inline constexpr const char* kSettingsFileName = "Quorvantelix.ini";

// Assigns the default values to `s` (the lists' file bindings are left alone).
void ApplyDefaultSettings(SettingsRecord& s);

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
std::vector<SettingCorrection> BringSettingsIntoRange(SettingsRecord& s);
