#include "cli/CheckCommand.h"
#include "platform/Files.h"
#include "platform/Socket.h"

#include <QCoreApplication>
#include <csignal>
#include <iostream>
#include <unistd.h>

namespace {

void onInterrupt(int) { InterruptCheckCommand(); }

} // namespace

int main(int argc, char** argv)
{
    // Before anything opens a file or a socket, which would take a closed 1 or 2.
    platform::OpenMissingStandardDescriptors();
    // Big runs hold a socket per probe under way; the system's soft limit is often far below
    // what it allows.
    platform::RaiseDescriptorLimit();
    QCoreApplication app(argc, argv);
    CheckOptions options;
    std::string error;
    if (!ParseCheckOptions(ArgumentsFromBytes(argc, argv), options, error)) {
        std::cerr << "quorvantelix-check: " << error << "\n"
                  << "Try 'quorvantelix-check --help'.\n";
        return 2;
    }
    // The first Ctrl+C ends the probes under way and the run, which is then reported; a
    // second one (the handler is reset by the first) ends the program at once, for a run
    // that does not end soon enough, such as one stuck in a name lookup.
    struct sigaction sa = {};
    sa.sa_handler = onInterrupt;
    sa.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    // A reader that went away is a failed write to report with the exit status, not a
    // signal that ends the program wherever it is.
    std::signal(SIGPIPE, SIG_IGN);
    return RunCheckCommand(options, stdin, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}
