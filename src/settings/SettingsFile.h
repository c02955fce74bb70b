#pragma once

#include "proxylist/ProxyList.h"
#include "settings/Settings.h"

#include <string>
#include <vector>

namespace platform {
struct FileFailure;
}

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

// Reads the file at `path` into `settings` and binds and loads the four `lists` on the
// way (a list file's own problems are shown as they are met). A file that is there but
// ends early or is damaged binds no list (the numbers read before the failure stay assigned
// until the caller applies the defaults), and is first copied to `path` + kBackupSuffix;
// should that copy fail, SaveSettingsFile does not write over it in this run. A number
// outside its range is brought into it (the file is left as it is); SettingsCorrectedOnLoad
// then tells which. Shows nothing: the caller says what went wrong.
SettingsLoad ReadSettingsFile(const std::string& path, SettingsRecord& settings, ProxyLists& lists);
// ReadSettingsFile; true when it went well.
bool LoadSettingsFile(const std::string& path, SettingsRecord& settings, ProxyLists& lists);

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

// Writes `settings` and the bindings of `lists`. False when the file cannot be
// created or cannot be written, or is a damaged file that could not be copied first; the old
// file then stays whole, and `failure` (when given) says why. Shows nothing.
bool SaveSettingsFile(const std::string& path, const SettingsRecord& settings,
                      const ProxyLists& lists, platform::FileFailure* failure = nullptr);

// The file's bytes as SaveSettingsFile writes them.
std::string FormatSettingsFile(const SettingsRecord& settings, const ProxyLists& lists);
