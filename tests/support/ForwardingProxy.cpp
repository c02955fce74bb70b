/*
 * Relays requests through a ScriptedServer whose handler rewrites the target to origin form,
 * applies the test's edit and sends the result to the origin with RawExchange. The other functions
 * are plain text edits on a request.
 */
#include "ForwardingProxy.h"

#include "RawClient.h"

namespace testsupport {

ForwardingProxy::ForwardingProxy(int originPort, Edit edit)
    : m_server([originPort, edit = std::move(edit)](int, const std::string& request) {
          if (request.empty())
              return Exchange{};
          const std::optional<std::string> forwarded = edit(OriginForm(request));
          if (!forwarded)
              return Exchange{.answer = HttpAnswer("no", "HTTP/1.0 502 Bad Gateway")};
          return Exchange{.answer = RawExchange(originPort, {*forwarded}).received};
      })
{
}

std::string OriginForm(const std::string& request)
{
    const size_t scheme = request.find("http://");
    // A match beyond the first line belongs to a header or the body, so the request is returned
    // unchanged.
    if (scheme == std::string::npos || scheme > request.find('\n'))
        return request;
    const size_t path = request.find('/', scheme + 7);
    return request.substr(0, scheme) + request.substr(path);
}

std::string WithHeader(const std::string& request, const std::string& line)
{
    const size_t eol = request.find("\r\n");
    return request.substr(0, eol + 2) + line + "\r\n" + request.substr(eol + 2);
}

std::string WithoutQuery(const std::string& request)
{
    const size_t query = request.find('?');
    if (query == std::string::npos || query > request.find('\n'))
        return request;
    return request.substr(0, query) + request.substr(request.find(' ', query));
}

} // namespace testsupport
