// Every test program of the suite resolves names through this getaddrinfo, which takes the
// place of the C library's in the program: a lookup that would leave the machine (see
// LookupRule.h) is refused (EAI_NONAME, as for a name that does not exist) and the test that
// made it fails, naming the name.
#include "LookupRule.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** res) noexcept
{
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    if (!testsupport::LookupStaysOnThisMachine(node, hints)) {
        ADD_FAILURE() << "a lookup of \"" << node
                      << "\", a name /etc/hosts does not hold, would leave this machine";
        return EAI_NONAME;
    }
    return real(node, service, hints, res);
}
