#pragma once

#include "cli/CheckOptions.h"

#include <cstdio>
#include <iosfwd>

// Runs quorvantelix-check with parsed options; returns the exit status. A list named "-" is
// read from `in`. `interactive` is whether stderr is a terminal (one live progress line).
int RunCheckCommand(const CheckOptions& options, std::FILE* in, std::ostream& out,
                    std::ostream& err, bool interactive);

// Set from the SIGINT handler: stop starting probes, save nothing, exit 130.
void InterruptCheckCommand();
