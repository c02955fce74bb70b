// Windows: Internet Settings in the registry, which Internet Explorer and every browser that
// follows the system's proxy read.
#include "browserproxy/BrowserProxy.h"
#include "browserproxy/RegistryProxy.h"

bool SetBrowserProxy(const std::string& host, int port, const EntryForm& form,
                     std::vector<std::string>& failures)
{
    return SetRegistryProxy(host, port, {}, IsSocksScheme(form.scheme), &failures);
}
