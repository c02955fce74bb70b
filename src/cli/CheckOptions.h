#pragma once

#include "check/TargetCheck.h"
#include "check/Tunnel.h"
#include "settings/SettingFields.h"

#include <optional>
#include <string>
#include <vector>

// Which proxies --print writes to standard output after the run: those of a verdict, all,
// or (with --anonymity) those of an anonymity level.
enum class PrintWhich {
    None,
    Ok,
    Ng,
    Slow,
    All,
    Transparent,
    Anonymous,
    Elite,
    Unknown,
    Intercepted
};

// Runs beyond the window's rules take up to 1,000 probes at once and time-outs from 1 s: a
// big list is mostly dead proxies, and their time-outs are its time.
inline constexpr IntRange kCheckerThreadsRange{1, 50000};
inline constexpr DoubleRange kCheckerTimeoutRange{1.0, 100.0};

// The command line of quorvantelix-check. Paths and texts are the argument's bytes.
struct CheckOptions
{
    // The program as it was called, for the usage line of --help.
    std::string program;
    std::string dir;
    // "-" stands for standard input.
    std::vector<std::string> listFiles;
    std::optional<int> repeat, threads, port;
    std::optional<double> timeout, ngPercent, slowSec;
    bool serve = false;
    std::optional<std::string> hostAddr, serverUrl;
    // --protocol: the protocol of the entries whose lines name no scheme, or (auto) found
    // out for each of them.
    std::optional<ProxyProtocol> protocol;
    bool detectProtocol = false;
    // --tls: the probes hold a TLS session with the test server inside their tunnel.
    bool tls = false;
    std::optional<int> tlsPort;
    // --proxy-auth: the account for the entries whose lines give none.
    std::optional<ProxyLogin> proxyAuth;
    bool noCheck = false, noPreflight = false;
    bool anonymity = false;
    // --exit, or implied by --exit-tries and --geoip; the requests each proxy is sent.
    bool exit = false;
    int exitTries = 1;
    std::vector<std::string> geoip;
    std::vector<std::string> countries; // upper-case codes of --country
    std::vector<TargetSpec> targets;
    bool targetPass = false, targetPreflight = false;
    bool deleteNg = false, deleteSlow = false, sort = false;
    bool save = false, saveSettings = false;
    // --save-detected: a save writes the schemes the detection found.
    bool saveDetected = false;
    bool allowTruncate = false;
    std::optional<bool> sleipnir; // --format
    bool json = false, log = false, quiet = false;
    bool stream = false, jsonl = false;
    PrintWhich print = PrintWhich::None;
    bool help = false, version = false;
};

// The name a list file is given to be read from standard input.
inline constexpr char kStdinListName[] = "-";

// Parses the whole command line, program name first. Each argument holds the program's own
// bytes (a path keeps the bytes it has, valid in the locale's encoding or not). On bad usage
// returns false with `error` set to a message for the user.
bool ParseCheckOptions(const std::vector<std::string>& arguments, CheckOptions& out,
                       std::string& error);

// The text of --help, generated from the options ParseCheckOptions knows; `program` is the
// name the usage line shows.
// The command line comes in the system's code page; the program keeps paths in its own
// UTF-8 (the same bytes on Linux). Takes the options that name files or a directory across.
void PathsFromCodePage(CheckOptions& options);

std::string CheckHelpText(const std::string& program);
// The text of --version: the program's name and version.
std::string CheckVersionText();
