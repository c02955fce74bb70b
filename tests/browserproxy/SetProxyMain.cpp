// The browser proxy command alone, for tests that run it inside another program (a session
// bus of its own): SET-PROXY HOST PORT. Messages go to standard error; exit status 0 when
// the proxy was set.
#include "browserproxy/BrowserProxy.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    return SetBrowserProxy(argv[1], std::atoi(argv[2])) ? 0 : 1;
}
