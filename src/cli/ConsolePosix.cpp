#include "cli/Console.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace console {

namespace {

void (*g_onInterrupt)() = nullptr;

void interrupted(int)
{
    if (g_onInterrupt)
        g_onInterrupt();
}

} // namespace

void Start() {}

bool Arguments(int argc, char** argv, std::vector<std::string>& out, std::string&)
{
    // The bytes as they came: a path that is not valid in the locale's encoding is still found.
    out.assign(argv, argv + argc);
    return true;
}

bool ReadAll(std::FILE* in, std::string& into)
{
    // SIGINT ends a read under way by itself: its handler is installed without SA_RESTART.
    char buffer[64 * 1024];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, in);
        into.append(buffer, n);
        if (n < sizeof buffer)
            return std::ferror(in) == 0;
    }
}

std::ostream& Out() { return std::cout; }
std::ostream& Err() { return std::cerr; }
bool ErrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void HandleInterrupts(void (*onInterrupt)())
{
    g_onInterrupt = onInterrupt;
    // The handler is reset by the first Ctrl+C, so the second ends the program as SIGINT
    // does, for a run that does not end soon enough, such as one stuck in a name lookup.
    struct sigaction sa = {};
    sa.sa_handler = interrupted;
    sa.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    // A reader that went away is a failed write to report with the exit status, not a
    // signal that ends the program wherever it is.
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace console
