#pragma once

#include "settings/Settings.h"
#include "settings/SettingsFile.h"

#include <iosfwd>
#include <string>
#include <vector>

class CQuorvantelixDoc;

// What a line of the checker on standard error is. An error ends the run or fails a part of
// it. A warning says the run is not quite what was asked for: the defaults in place of a
// settings file that could not be read, a list cut at its capacity, a list file that could
// not be read, a value taken at the end of its range. Notices and progress only tell how
// things go. -q leaves out notices and progress, never an error or a warning.
enum class Said { Error, Warning, Notice, Progress };

// Where the checker's lines on standard error are told apart: every warning, notice and
// progress line passes through here, and only here is it decided what -q leaves out. An
// error that ends the run is written where it arises, since nothing ever hides one.
class Diagnostics
{
public:
    Diagnostics(std::ostream& err, bool quiet) : m_err(err), m_quiet(quiet) {}

    bool Shows(Said kind) const;
    // A text of the checker's own: each of its lines after "quorvantelix-check: ".
    void Say(Said kind, const std::string& text);
    // A text of the code shared with the window, in the window's words: each of its lines
    // after "Quorvantelix: ".
    void Relay(Said kind, const std::string& text);
    // For the live progress line, which is drawn over itself on a terminal.
    std::ostream& Stream() { return m_err; }

private:
    void put(const char* prefix, const std::string& text);

    std::ostream& m_err;
    bool m_quiet;
};

// Whether a value of the settings file that was brought into range still counts: a value
// given on the command line replaces it.
struct SettingsGiven
{
    bool repeat, timeout, ngPercent, slowSec, port, serverMode, threads;
};

// Says how the read of the settings file at `path` went, when it failed: the first start
// (no file) is a notice of the checker's own, a file that could not be read a warning.
void ReportSettingsLoad(Diagnostics& say, const std::string& path, SettingsLoad result);

// Writes the settings file (--save-settings); when that fails, says so as an error, in the
// window's words where the window would show a box, and returns false.
bool SaveSettingsSaying(CQuorvantelixDoc& doc, Diagnostics& say);

// Warns of each value of the settings file at `path` that was taken at the end of its range.
void ReportSettingsCorrections(Diagnostics& say, const std::string& path,
                               const std::vector<SettingCorrection>& corrected,
                               const SettingsGiven& given);
