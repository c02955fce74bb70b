#pragma once

#include "ScriptedServer.h"

#include <functional>
#include <optional>
#include <string>

namespace testsupport {

// A fake proxy that passes each request on to an origin on loopback, in origin form and
// after an edit of its own, and relays the origin's answer. `edit` gets the origin-form
// request and returns what to send on, or nothing: the proxy then answers 502 itself and
// forwards nothing.
class ForwardingProxy
{
public:
    using Edit = std::function<std::optional<std::string>(const std::string& request)>;

    ForwardingProxy(int originPort, Edit edit);

    int port() const { return m_server.port(); }
    std::vector<std::string> requests() { return m_server.requests(); }

private:
    ScriptedServer m_server;
};

// "GET http://host:port/path HTTP/1.0..." as "GET /path HTTP/1.0...".
std::string OriginForm(const std::string& request);
// The request with `line` (without its line end) as the first header.
std::string WithHeader(const std::string& request, const std::string& line);
// The request with its query (from '?' to the end of the target) cut off.
std::string WithoutQuery(const std::string& request);

} // namespace testsupport
