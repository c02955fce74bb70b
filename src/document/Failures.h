#pragma once

#include "platform/FileFailure.h"
#include "settings/SettingsFile.h"

#include <string>
#include <vector>

// What failed in the document and below it, as values, and the windows' words for it: the
// core says what failed and why, the front end tells it. The windows show these texts in
// message boxes; the checker writes the same words on standard error.

// Why the built-in server did not start.
struct ServerStartFailure
{
    enum class Why {
        // It is listening already; nothing was tried.
        Running,
        // Another socket holds the port: one of an earlier run still closing, or another
        // program's.
        AddressInUse,
        // Any other reason (a port no TCP server can have, no socket to be had).
        Other,
        // The plain listener started, but the TLS one a run asked for beside it did not.
        Tls,
    };
    Why why = Why::Other;
    // The system's reason in its own words; empty when it gave none.
    std::string reason;
};

// "PATHの読み込みに失敗しました。" for a file that could not be read,
// "PATHの書きこみに失敗しました。" for one that could not be created or written.
std::string FileFailureText(const platform::FileFailure& failure);

// FileFailureText for the settings file, a list file's copy or the test file for upload,
// whose failures the program has always told only once a file was there to write: "" for
// one that could not even be created.
std::string WriteFailureText(const platform::FileFailure& failure);

// The windows' text for a failed read of the settings file at start-up ("" for Ok).
const char* SettingsLoadMessage(SettingsLoad result);
extern const char* const kSettingsMissingMessage;
extern const char* const kSettingsReadFailedMessage;
extern const char* const kSettingsFileErrorMessage;

// The text of a failed start of the built-in server: "" when it was running already, and for
// a TLS listener, which only the checker starts.
const char* ServerStartFailureText(const ServerStartFailure& failure);

// The browser proxy command's text for a setting that could not be made:
// "設定に失敗しました(REASON)".
std::string BrowserProxyFailureText(const std::string& reason);

// The boxes the windows show.

// A box for each failure, in order.
void ShowFileFailures(const std::vector<platform::FileFailure>& failures);
// The settings file, a list file's copy or the test file for upload could not be read or
// written: the box of WriteFailureText, none when that is empty.
void ShowWriteFailure(const platform::FileFailure& failure);
// A box for each reason the browser proxy command gave, in order.
void ShowBrowserProxyFailures(const std::vector<std::string>& reasons);
// An error box, none where the text is "".
void ShowServerStartFailure(const ServerStartFailure& failure);
