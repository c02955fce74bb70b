#include "OrdinaryUser.h"

namespace testsupport {

// No user on Windows overrides a read-only file, so every process is an ordinary user.
bool OrdinaryUserAvailable(std::string&) { return true; }

void HandToOrdinaryUser(const std::string&) {}

bool BecomeOrdinaryUser() { return true; }

void RunAsOrdinaryUser(const std::function<void()>& body) { body(); }

} // namespace testsupport
