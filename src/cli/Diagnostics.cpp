/*
 * Filters and words what a check run reports on its error stream, and turns the outcome of
 * loading, saving or correcting settings into such lines. Say and Relay both ask Shows first and
 * differ only in the prefix they hand to put, which does the writing. The functions after them
 * only choose a kind and a text, so the quiet rule stays in one place.
 */
#include "cli/Diagnostics.h"

#include "document/Document.h"
#include "document/Failures.h"
#include "platform/FileFailure.h"
#include "platform/Files.h"
#include "settings/SettingsFile.h"

#include <charconv>
#include <ostream>

bool Diagnostics::Shows(Said kind) const
{
    return !m_quiet || kind == Said::Error || kind == Said::Warning;
}

void Diagnostics::Say(Said kind, const std::string& text)
{
    if (Shows(kind))
        put("quorvantelix-check: ", text);
}

void Diagnostics::Relay(Said kind, const std::string& text)
{
    if (Shows(kind))
        put("Quorvantelix: ", text);
}

void Diagnostics::put(const char* prefix, const std::string& text)
{
    size_t start = 0;
    // The body runs once before the test, so an empty text still gives a line with the prefix
    // alone. A closing line end adds no blank line: for "a\n" the end is 1, start becomes 2, which
    // equals the size, and the loop stops.
    do {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        m_err << prefix << text.substr(start, end - start) << "\n";
        start = end + 1;
    } while (start < text.size());
    m_err.flush();
}

void ReportSettingsLoad(Diagnostics& say, const std::string& path, SettingsLoad result)
{
    switch (result) {
    case SettingsLoad::Ok:
        return;
    case SettingsLoad::Missing:
        // Missing covers two cases, told apart by whether the path exists: an absent file is a
        // notice that quiet hides, a file that is there but gave nothing is a warning that stays.
        if (!platform::PathExists(path)) {
            // The window's first-start text asks for its settings dialog; here the command
            // line gives what the run needs.
            say.Say(Said::Notice, "no settings file " + path +
                                      ": the defaults are used (--save-settings writes one)");
        } else {
            say.Say(Said::Warning,
                    "the settings file " + path + " cannot be read: the defaults are used");
        }
        return;
    case SettingsLoad::EndedEarly:
    case SettingsLoad::Damaged:
        say.Relay(Said::Warning, SettingsLoadMessage(result));
        return;
    }
}

bool SaveSettingsSaying(CQuorvantelixDoc& doc, Diagnostics& say)
{
    platform::FileFailure failure;
    if (doc.SaveSettings(&failure))
        return true;
    if (const std::string text = WriteFailureText(failure); !text.empty())
        say.Relay(Said::Error, text);
    // Follows whether or not a failure text was found, so the path is named in either case.
    say.Say(Said::Error, doc.SettingsPath() + " could not be written");
    return false;
}

namespace {

// The shortest digits that read back as the same double, whatever the locale: 5.0 gives "5" and
// 0.5 gives "0.5". That form always fits the buffer.
std::string number(double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The value's name, and the option that sets it for one run.
const char* settingName(SettingField field)
{
    switch (field) {
    case SettingField::Repeat:
        return "probes per proxy (--repeat)";
    case SettingField::Timeout:
        return "time-out (--timeout)";
    case SettingField::NgPercent:
        return "NG percentage (--ng-percent)";
    case SettingField::SlowSec:
        return "SLOW limit (--slow-sec)";
    case SettingField::Port:
        return "server port (--port)";
    case SettingField::ServerMode:
        return "server mode (--serve, --server-url)";
    case SettingField::MaxThreads:
        return "probes at the same time (--threads)";
    }
    return "value";
}

bool given(const SettingsGiven& g, SettingField field)
{
    switch (field) {
    case SettingField::Repeat:
        return g.repeat;
    case SettingField::Timeout:
        return g.timeout;
    case SettingField::NgPercent:
        return g.ngPercent;
    case SettingField::SlowSec:
        return g.slowSec;
    case SettingField::Port:
        return g.port;
    case SettingField::ServerMode:
        return g.serverMode;
    case SettingField::MaxThreads:
        return g.threads;
    }
    // A field without a flag counts as not given, so its correction is still reported.
    return false;
}

} // namespace

void ReportSettingsCorrections(Diagnostics& say, const std::string& path,
                               const std::vector<SettingCorrection>& corrected,
                               const SettingsGiven& givenOptions)
{
    for (const SettingCorrection& c : corrected) {
        if (given(givenOptions, c.field))
            continue;
        // With found 0, low 1, high 9 and used 1 for the port, the line ends "the server port
        // (--port) 0 is outside 1-9; 1 is used".
        say.Say(Said::Warning, path + ": the " + settingName(c.field) + " " + number(c.found) +
                                   " is outside " + number(c.low) + "-" + number(c.high) + "; " +
                                   number(c.used) + " is used");
    }
}
