/*
 * Turns the system's resolver results and interface table into numeric address strings. Both
 * public functions walk a linked list from the system, pass each socket address through one
 * formatter and drop what comes back empty, then free the list. A failed system call gives an
 * empty result, not an error.
 */
#include "cli/OwnAddresses.h"

#include <cstring>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// The address in numeric form; empty for one of another family.
std::string numeric(const sockaddr* a)
{
    // An ifaddrs entry carries no length, so the size getnameinfo needs is derived from the
    // family.
    socklen_t length = 0;
    if (a->sa_family == AF_INET)
        length = sizeof(sockaddr_in);
    else if (a->sa_family == AF_INET6)
        length = sizeof(sockaddr_in6);
    else
        return {};
    char text[NI_MAXHOST];
    if (::getnameinfo(a, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
        return {};
    // A link-local address carries its interface ("fe80::1%eth0"); a header never does.
    std::string out = text;
    return out.substr(0, out.find('%'));
}

} // namespace

std::vector<std::string> ResolvedAddresses(const std::string& host)
{
    std::vector<std::string> out;
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return out;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        std::string text = numeric(a->ai_addr);
        if (!text.empty())
            out.push_back(std::move(text));
    }
    ::freeaddrinfo(found);
    return out;
}

std::vector<std::string> InterfaceAddresses()
{
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return out;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface without an address has a null pointer here, and numeric reads the family
        // through it at once.
        if (!i->ifa_addr)
            continue;
        std::string text = numeric(i->ifa_addr);
        if (!text.empty())
            out.push_back(std::move(text));
    }
    ::freeifaddrs(list);
    return out;
}
