#pragma once

#include <optional>
#include <string>
#include <vector>

// The command line of quorvantelix-check.
struct CheckOptions
{
    std::string dir;
    std::vector<std::string> listFiles;
    std::optional<int> repeat, threads, port;
    std::optional<double> timeout, ngPercent, slowSec;
    bool serve = false;
    std::optional<std::string> hostAddr, serverUrl;
    bool noCheck = false;
    bool deleteNg = false, deleteSlow = false, sort = false;
    bool save = false, saveSettings = false;
    bool allowTruncate = false;
    std::optional<bool> sleipnir; // --format
    bool json = false, log = false, quiet = false;
    bool help = false;
};

// Parses the arguments after the program name. On bad usage returns false with `error`
// set to a message for the user.
bool ParseCheckOptions(const std::vector<std::string>& args, CheckOptions& out, std::string& error);

extern const char* const kCheckUsage;
