/*
 * Holds the socket implementation in force: an atomic pointer that tests may exchange, with the
 * default object used while it is null, plus the plain Connect built on ConnectWithin.
 */
#include "platform/Socket.h"

#include <atomic>

namespace platform {

namespace {
SocketApi g_defaultApi;
std::atomic<SocketApi*> g_api{nullptr};
} // namespace

SocketApi::~SocketApi() = default;

bool SocketApi::Connect(SocketHandle s, std::uint32_t addr, std::uint16_t port)
{
    return ConnectWithin(s, addr, port, kConnectTimeoutMs) == ConnectOutcome::Connected;
}

SocketApi& Sockets()
{
    SocketApi* api = g_api.load();
    return api ? *api : g_defaultApi;
}

SocketApi* SetSocketsForTesting(SocketApi* api) { return g_api.exchange(api); }

} // namespace platform
