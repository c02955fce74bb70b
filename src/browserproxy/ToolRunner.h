#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace browserproxy {

// The full path of the executable `name` in one of the $PATH directories, as a shell would
// find it; empty when there is none. A name holding a slash is not searched for.
std::string FindOnPath(const std::string& name);

struct ToolResult
{
    int startError = 0;    // errno when the program could not be started, else 0
    bool timedOut = false; // killed after the time limit
    int exitCode = -1;     // exit status when it ended by itself, else -1
    int signal = 0;        // the signal that ended it, else 0
    std::string out;       // what it wrote to standard output

    bool Succeeded() const { return startError == 0 && !timedOut && exitCode == 0; }
};

// Runs the program at `path` with `args` as its argument vector (argv[1]...), directly and
// never through a shell, so no byte of an argument is interpreted. Standard input is
// /dev/null, standard output is collected, standard error is this process's. A program that
// has not ended within `limit` is killed.
ToolResult RunTool(const std::string& path, const std::vector<std::string>& args,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));

// A short description of how a run failed, for a message ("exit status 2", ...); the
// program's name leads it.
std::string DescribeFailure(const std::string& name, const ToolResult& result);

} // namespace browserproxy
