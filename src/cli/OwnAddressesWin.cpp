/*
 * Lists numeric addresses from getaddrinfo and GetAdaptersAddresses, sending each socket address
 * through one formatter and dropping the empty results. Winsock must have been started before the
 * calls, as nothing here does it. A failed system call gives an empty list.
 */
#include <windows.h>
#include <winsock2.h>

#include "cli/OwnAddresses.h"

#include <cstring>
#include <iphlpapi.h>
#include <vector>
#include <ws2tcpip.h>

namespace {

// The address in numeric form; empty for one of another family.
std::string numeric(const sockaddr* a, int length)
{
    if (a->sa_family != AF_INET && a->sa_family != AF_INET6)
        return {};
    char text[NI_MAXHOST];
    if (::getnameinfo(a, static_cast<socklen_t>(length), text, sizeof text, nullptr, 0,
                      NI_NUMERICHOST) != 0)
        return {};
    // A link-local address carries its interface ("fe80::1%12"); a header never does.
    std::string out = text;
    // Without a '%' find gives npos and substr keeps the whole text; "fe80::1%12" becomes
    // "fe80::1".
    return out.substr(0, out.find('%'));
}

} // namespace

std::vector<std::string> ResolvedAddresses(const std::string& host)
{
    std::vector<std::string> out;
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    // One socket type, so that an address is not listed once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return out;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        std::string text = numeric(a->ai_addr, static_cast<int>(a->ai_addrlen));
        if (!text.empty())
            out.push_back(std::move(text));
    }
    ::freeaddrinfo(found);
    return out;
}

std::vector<std::string> InterfaceAddresses()
{
    std::vector<std::string> out;
    constexpr ULONG kFlags =
        GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // The table's size is known only by asking; it may grow between two calls.
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    // Starts as an overflow so that the loop makes its first call.
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // A buffer that is too small makes the call write the needed size into `size`, which the next
    // pass allocates. After four overflows the result is still an error and the list stays empty.
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        result =
            ::GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                   reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR)
        return out;
    // The adapters and their addresses are linked inside `buffer`, so it must not be resized or
    // freed during the walk.
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter;
         adapter = adapter->Next) {
        for (const IP_ADAPTER_UNICAST_ADDRESS* a = adapter->FirstUnicastAddress; a; a = a->Next) {
            std::string text = numeric(a->Address.lpSockaddr, a->Address.iSockaddrLength);
            if (!text.empty())
                out.push_back(std::move(text));
        }
    }
    return out;
}
