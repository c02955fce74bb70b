#include "cli/CheckOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

const char* const kCheckUsage =
    "Usage: quorvantelix-check [OPTIONS] [LISTFILE ...]\n"
    "\n"
    "Checks HTTP proxies as the Quorvantelix window does, without a window.\n"
    "Without LISTFILE the settings file Quorvantelix.ini of the directory and its lists are\n"
    "used; with 1 to 4 LISTFILEs those files are lists 0..3 for this run (a file whose first\n"
    "line is [Proxy] is read and written in the Sleipnir format).\n"
    "\n"
    "Settings for this run:\n"
    "  --dir DIR            the start-up directory (default: the current directory)\n"
    "  --repeat N           probes per proxy, 1-10\n"
    "  --timeout SEC        time-out of one probe, 10-100 seconds\n"
    "  --threads N          probes at the same time, 1-10\n"
    "  --ng-percent P       a success rate below P percent is NG, 0-100\n"
    "  --slow-sec S         an average above S seconds is SLOW, 0-100\n"
    "  --serve              serve the test file with the built-in server\n"
    "  --port N             the built-in server's port, 1024-65535\n"
    "  --host-addr ADDR     this machine's address as the proxies reach it\n"
    "  --server-url URL     fetch the test file from http://URL/Quorvantelix.zip instead\n"
    "\n"
    "What to do:\n"
    "  --no-check           load, edit and save without probing\n"
    "  --delete-ng          after the run, delete every NG proxy\n"
    "  --delete-slow        after the run, delete every SLOW proxy\n"
    "  --sort               after the run, sort every list by speed\n"
    "  --format plain|sleipnir  write every list in this format\n"
    "  --save               write every list back to its file; refused when a file held\n"
    "                       more than the 100 addresses a list takes\n"
    "  --allow-truncate     with --save, write such a list with its first 100 addresses\n"
    "  --save-settings      write Quorvantelix.ini with the settings in force\n"
    "\n"
    "Output:\n"
    "  --json               print one JSON document instead of the table\n"
    "  --log                add each proxy's probe log to the table\n"
    "  --quiet              no progress on stderr\n"
    "  --help               show this text\n"
    "\n"
    "Exit status: 0 done; 1 the server could not start or a save failed; 2 bad usage or a\n"
    "save refused for a list cut at its capacity;\n"
    "130 interrupted (Ctrl+C: probes under way finish, nothing is saved).\n";

namespace {

bool toInt(const std::string& s, int& out)
{
    if (s.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < -2147483647L || v > 2147483647L)
        return false;
    out = static_cast<int>(v);
    return true;
}

bool toDouble(const std::string& s, double& out)
{
    if (s.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

} // namespace

bool ParseCheckOptions(const std::vector<std::string>& args, CheckOptions& out, std::string& error)
{
    out = CheckOptions{};
    size_t i = 0;
    auto value = [&](const std::string& name, std::string& v) {
        if (i + 1 >= args.size()) {
            error = name + " needs a value";
            return false;
        }
        v = args[++i];
        return true;
    };
    auto intIn = [&](const std::string& name, int lo, int hi, std::optional<int>& dst) {
        std::string v;
        if (!value(name, v))
            return false;
        int n = 0;
        if (!toInt(v, n)) {
            error = name + ": '" + v + "' is not a whole number";
            return false;
        }
        if (n < lo || n > hi) {
            error =
                name + ": " + v + " is outside " + std::to_string(lo) + "-" + std::to_string(hi);
            return false;
        }
        dst = n;
        return true;
    };
    auto doubleIn = [&](const std::string& name, double lo, double hi, std::optional<double>& dst) {
        std::string v;
        if (!value(name, v))
            return false;
        double d = 0;
        if (!toDouble(v, d)) {
            error = name + ": '" + v + "' is not a number";
            return false;
        }
        if (d < lo || d > hi) {
            error = name + ": " + v + " is outside " + std::to_string(static_cast<int>(lo)) + "-" +
                    std::to_string(static_cast<int>(hi));
            return false;
        }
        dst = d;
        return true;
    };

    bool optionsEnded = false;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool ok = true;
        std::string v;
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            out.listFiles.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "--help" || a == "-h") {
            out.help = true;
        } else if (a == "--dir") {
            ok = value(a, out.dir);
        } else if (a == "--repeat") {
            ok = intIn(a, 1, 10, out.repeat);
        } else if (a == "--timeout") {
            ok = doubleIn(a, 10, 100, out.timeout);
        } else if (a == "--threads") {
            ok = intIn(a, 1, 10, out.threads);
        } else if (a == "--ng-percent") {
            ok = doubleIn(a, 0, 100, out.ngPercent);
        } else if (a == "--slow-sec") {
            ok = doubleIn(a, 0, 100, out.slowSec);
        } else if (a == "--port") {
            ok = intIn(a, 1024, 65535, out.port);
        } else if (a == "--serve") {
            out.serve = true;
        } else if (a == "--host-addr") {
            ok = value(a, v);
            out.hostAddr = v;
        } else if (a == "--server-url") {
            ok = value(a, v);
            out.serverUrl = v;
        } else if (a == "--no-check") {
            out.noCheck = true;
        } else if (a == "--delete-ng") {
            out.deleteNg = true;
        } else if (a == "--delete-slow") {
            out.deleteSlow = true;
        } else if (a == "--sort") {
            out.sort = true;
        } else if (a == "--save") {
            out.save = true;
        } else if (a == "--allow-truncate") {
            out.allowTruncate = true;
        } else if (a == "--save-settings") {
            out.saveSettings = true;
        } else if (a == "--format") {
            ok = value(a, v);
            if (ok && v != "plain" && v != "sleipnir") {
                error = "--format: '" + v + "' is neither plain nor sleipnir";
                ok = false;
            }
            out.sleipnir = v == "sleipnir";
        } else if (a == "--json") {
            out.json = true;
        } else if (a == "--log") {
            out.log = true;
        } else if (a == "--quiet" || a == "-q") {
            out.quiet = true;
        } else {
            error = "unknown option " + a;
            ok = false;
        }
        if (!ok)
            return false;
    }
    if (out.listFiles.size() > 4) {
        error =
            "at most 4 list files (lists 0..3), " + std::to_string(out.listFiles.size()) + " given";
        return false;
    }
    if (out.serve && out.serverUrl) {
        error = "--serve and --server-url exclude each other";
        return false;
    }
    return true;
}
