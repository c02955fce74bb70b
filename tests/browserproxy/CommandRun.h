#pragma once

#include "DesktopSandbox.h"
#include "OrdinaryUser.h"
#include "TempDir.h"
#include "browserproxy/BrowserProxy.h"

#include <string>
#include <vector>

namespace testsupport {

// What the browser proxy command answered and the reason of each failure it gave.
struct CommandResult
{
    bool set = false;
    std::vector<std::string> failures;
};

// Gives the command as the window does, in a fresh process (see DesktopSandbox), as an
// ordinary user when asked, for an entry of `form`'s scheme. The child reports through a
// file: its memory is its own.
inline CommandResult RunBrowserProxyCommand(const std::string& host, int port,
                                            bool asOrdinaryUser = false, const EntryForm& form = {})
{
    TempDir out;
    if (asOrdinaryUser)
        HandToOrdinaryUser(out.path());
    RunInFreshProcess(
        [&] {
            std::vector<std::string> failures;
            std::string text = SetBrowserProxy(host, port, form, failures) ? "1\n" : "0\n";
            for (const std::string& reason : failures)
                text += reason + "\n";
            WriteFileBytes(out.file("result"), text);
        },
        asOrdinaryUser);
    CommandResult r;
    const std::string text = ReadFileBytes(out.file("result"));
    r.set = text.starts_with("1");
    size_t start = text.find('\n') + 1;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        r.failures.push_back(text.substr(start, end - start));
    return r;
}

} // namespace testsupport
