#pragma once

#include "cli/CheckOptions.h"

#include <iosfwd>

// Runs quorvantelix-check with parsed options inside a running QCoreApplication; returns
// the exit status. `interactive` is whether stderr is a terminal (one live progress line).
int RunCheckCommand(const CheckOptions& options, std::ostream& out, std::ostream& err,
                    bool interactive);

// Set from the SIGINT handler: stop starting probes, save nothing, exit 130.
void InterruptCheckCommand();
