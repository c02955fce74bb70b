#include "cli/CheckCommand.h"
#include "cli/Console.h"
#include "platform/Files.h"
#include "platform/Socket.h"

#include <cstdio>
#include <ostream>

int main(int argc, char** argv)
{
    // Before anything opens a file or a socket, which would take a closed 1 or 2.
    platform::OpenMissingStandardDescriptors();
    // Big runs hold a socket per probe under way; the system's soft limit is often far below
    // what it allows.
    platform::RaiseDescriptorLimit();
    console::Start();
    std::vector<std::string> arguments;
    CheckOptions options;
    std::string error;
    if (!console::Arguments(argc, argv, arguments, error) ||
        !ParseCheckOptions(arguments, options, error)) {
        console::Err() << "quorvantelix-check: " << error << "\n"
                       << "Try 'quorvantelix-check --help'.\n";
        console::Err().flush();
        return 2;
    }
    PathsFromCodePage(options);
    // The first Ctrl+C ends the probes under way and the run, which is then reported.
    console::HandleInterrupts(InterruptCheckCommand);
    const int rc =
        RunCheckCommand(options, stdin, console::Out(), console::Err(), console::ErrIsTerminal());
    console::Err().flush();
    return rc;
}
