#pragma once

#include <functional>
#include <string>

namespace testsupport {

// Permissions mean nothing to root, and tests here often run as root. These helpers run a
// scenario as an ordinary user: directly when this process is one; as root, in a forked
// child that gives up root for the unprivileged uid and gid 65534.

// True when a scenario can run as an ordinary user here; otherwise `why` says why not.
bool OrdinaryUserAvailable(std::string& why);

// Hands `dir` and everything in it to that user (nothing to do when this process is one).
void HandToOrdinaryUser(const std::string& dir);

// For a freshly forked child: become that user (nothing to do when not root). Uses only
// calls that are safe between fork and exec; false when a step failed.
bool BecomeOrdinaryUser();

// Runs `body` as that user. As root it runs in a forked child, whose failed expectations
// are printed there and fail the current test here.
void RunAsOrdinaryUser(const std::function<void()>& body);

} // namespace testsupport
