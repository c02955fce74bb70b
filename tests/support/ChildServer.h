#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// The path of an installed program (searched in the usual bin and sbin folders), or "".
std::string FindProgram(const std::string& name);

// Starts `argv` (argv[0] the program) with its output going to `outputFile`, and waits until
// 127.0.0.1:`port` accepts connections. Returns the child's pid, or -1 with `error` set
// (`errorFile`, when given, is the file that says why a failed start failed).
pid_t StartListening(const std::vector<std::string>& argv, int port, const std::string& outputFile,
                     const std::string& errorFile, std::string& error);

// Ends a child started above: SIGTERM, then SIGKILL if it has not gone within 2 s.
void StopChild(pid_t pid);

} // namespace testsupport
