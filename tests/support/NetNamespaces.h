#pragma once

#include "TempDir.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// Two network namespaces of the test's own, joined by a veth pair: a "client" side with
// 198.51.100.1/24 and a "proxy" side with 198.51.100.2/24 and 198.51.100.3/24, each with its
// loopback up. Their names carry the process id, so tests that run at once never share them,
// and nothing of the machine's own network is touched: every packet stays between them.
// Needs root; ok() is false (error() says why) where namespaces cannot be made.
class NetNamespaces
{
public:
    NetNamespaces();
    ~NetNamespaces();
    NetNamespaces(const NetNamespaces&) = delete;
    NetNamespaces& operator=(const NetNamespaces&) = delete;

    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }
    const std::string& client() const { return m_client; }
    const std::string& proxy() const { return m_proxy; }

    // Starts `argv` inside namespace `ns` (output to `log`) and waits until `address`:`port`
    // there accepts connections. Children are ended with the object.
    bool Start(const std::string& ns, const std::vector<std::string>& argv,
               const std::string& address, int port, const std::string& log);

private:
    bool m_ok = false;
    std::string m_error;
    std::string m_client;
    std::string m_proxy;
    std::vector<pid_t> m_children;
};

} // namespace testsupport
