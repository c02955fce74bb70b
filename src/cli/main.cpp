#include "cli/CheckCommand.h"

#include <QCoreApplication>
#include <csignal>
#include <iostream>
#include <unistd.h>

namespace {

void onInterrupt(int) { InterruptCheckCommand(); }

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    CheckOptions options;
    std::string error;
    if (!ParseCheckOptions(args, options, error)) {
        std::cerr << "quorvantelix-check: " << error << "\n"
                  << "Try 'quorvantelix-check --help'.\n";
        return 2;
    }
    QCoreApplication app(argc, argv);
    // The first Ctrl+C lets the probes under way finish; a second one ends the program.
    struct sigaction sa = {};
    sa.sa_handler = onInterrupt;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    return RunCheckCommand(options, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}
