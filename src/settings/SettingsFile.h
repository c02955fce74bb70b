#pragma once

#include "settings/Settings.h"

#include <string>
#include <vector>

// The settings file: binary numbers and CR LF-ended texts in a fixed order, followed by
// each list's file path and format flag.

// Reads the file at `path` into the settings and binds and loads the four lists on the
// way. False (after one message box) when the file is missing or ends early. A file that
// ends early binds no list, and is first copied to `path` + kBackupSuffix; should that
// copy fail, SaveSettingsFile does not write over it in this run. A number outside its range is
// brought into it (the file is left as it is); SettingsCorrectedOnLoad then tells which.
bool LoadSettingsFile(const std::string& path);

// What the last LoadSettingsFile brought into range; empty after a failed read, whose
// values give way to the defaults.
const std::vector<SettingCorrection>& SettingsCorrectedOnLoad();

// A text of the last LoadSettingsFile that could not stand in the test URL (see
// UrlFieldProblem) and was left at its default, empty: `name` is "server URL" or "host
// address".
struct RefusedSettingText
{
    const char* name;
    std::string found;
};
const std::vector<RefusedSettingText>& SettingsTextsRefusedOnLoad();

// Writes the current settings and list bindings. False when the file cannot be created
// (nothing shown) or cannot be written (the user is told); the old file then stays whole.
bool SaveSettingsFile(const std::string& path);

// The file's bytes as SaveSettingsFile writes them.
std::string FormatSettingsFile();

extern const char* const kSettingsMissingMessage;
extern const char* const kSettingsReadFailedMessage;
extern const char* const kSettingsFileErrorMessage;
