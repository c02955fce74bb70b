#pragma once

#include <cstdio>
#include <iosfwd>
#include <string>
#include <vector>

// What the checker takes from and gives to the system it runs on: its command line, its
// standard streams and Ctrl+C. Each system has a file of its own.
namespace console {

// Before anything else: standard input gives its bytes as they are.
void Start();

// The command line, program name first, each argument in the program's own bytes.
// False with `error` set when an argument cannot be given in them.
bool Arguments(int argc, char** argv, std::vector<std::string>& out, std::string& error);

// Standard output and standard error: the program's texts are UTF-8, a list's hosts its
// own bytes; a console shows them as characters, a file or a pipe takes the bytes.
std::ostream& Out();
std::ostream& Err();
// Whether standard error is a terminal, where one live progress line is drawn.
bool ErrIsTerminal();

// From now on the first Ctrl+C calls `onInterrupt` (which must only set flags) and the
// second ends the program at once, without a report. A reader of standard output that went
// away makes a failed write rather than the end of the program.
void HandleInterrupts(void (*onInterrupt)());

// Reads all of `in` into `into`; false on a read error. The first Ctrl+C ends the read as
// well, with what came so far: a writer of standard input may never write again.
bool ReadAll(std::FILE* in, std::string& into);

} // namespace console
