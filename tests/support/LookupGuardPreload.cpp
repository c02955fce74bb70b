// Put in front of the C library of the programs the tests start (LD_PRELOAD): a lookup that
// would leave the machine (see LookupRule.h) ends the program at once with exit status 97
// and says why, so the test that started it fails instead of asking a name server.
#include "LookupRule.h"

#include <dlfcn.h>
#include <string>
#include <unistd.h>

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** res) noexcept
{
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    if (!testsupport::LookupStaysOnThisMachine(node, hints)) {
        const std::string said = std::string("test lookup guard: a lookup of \"") + node +
                                 "\", a name /etc/hosts does not hold, would leave this machine\n";
        [[maybe_unused]] const auto n = ::write(2, said.data(), said.size());
        ::_exit(97);
    }
    return real(node, service, hints, res);
}
