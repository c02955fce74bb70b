#pragma once

#include "proxylist/ProxyList.h"
#include "settings/Settings.h"

#include <string>
#include <vector>

// The settings file: binary numbers and CR LF-ended texts in a fixed order, followed by
// each list's file path and format flag.

// How a read of the settings file went.
enum class SettingsLoad {
    Ok,
    // There is no file at the path, or it cannot be opened.
    Missing,
    // A text or a list's path ends with the file.
    EndedEarly,
    // A number is cut short, or a text runs on without its line end.
    Damaged,
};

// Reads the file at `path` into the settings and binds and loads the four `lists` on the
// way (a list file's own problems are shown as they are met). A file that is there but
// ends early or is damaged binds no list (the numbers read before the failure stay assigned
// until the caller applies the defaults), and is first copied to `path` + kBackupSuffix;
// should that copy fail, SaveSettingsFile does not write over it in this run. A number
// outside its range is brought into it (the file is left as it is); SettingsCorrectedOnLoad
// then tells which. Shows nothing about the settings
// file itself: the caller says what went wrong, SettingsLoadMessage in the window's words.
SettingsLoad ReadSettingsFile(const std::string& path, ProxyLists& lists);
// The window's text for a failed read ("" for Ok).
const char* SettingsLoadMessage(SettingsLoad result);
// ReadSettingsFile, with a message box when it fails; true when it did not.
bool LoadSettingsFile(const std::string& path, ProxyLists& lists);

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

// Writes the current settings and the bindings of `lists`. False when the file cannot be created
// (nothing shown) or cannot be written (the user is told); the old file then stays whole.
bool SaveSettingsFile(const std::string& path, const ProxyLists& lists);

// The file's bytes as SaveSettingsFile writes them.
std::string FormatSettingsFile(const ProxyLists& lists);

extern const char* const kSettingsMissingMessage;
extern const char* const kSettingsReadFailedMessage;
extern const char* const kSettingsFileErrorMessage;
