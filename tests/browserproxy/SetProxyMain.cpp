// The browser proxy command alone, for tests that run it inside another program (a session
// bus of its own): SET-PROXY HOST PORT. The reason of each failure goes to standard error;
// exit status 0 when the proxy was set.
#include "browserproxy/BrowserProxy.h"

#include <cstdio>
#include <cstdlib>
#include <gio/gio.h>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    std::vector<std::string> failures;
    const bool set = SetBrowserProxy(argv[1], std::atoi(argv[2]), {}, failures);
    for (const std::string& reason : failures)
        std::fprintf(stderr, "%s\n", reason.c_str());
    // The window goes on running after the command, and whatever it handed GSettings meanwhile
    // reaches the desktop's store in the end, failed command or not: so it does here.
    g_settings_sync();
    return set ? 0 : 1;
}
