/*
 * Gathers the address as given, what it resolves to and the interface addresses, in that order;
 * repeats are kept.
 */
#include "cli/OwnAddresses.h"

std::vector<std::string> OwnAddresses(const std::string& hostAddr)
{
    std::vector<std::string> out;
    if (!hostAddr.empty()) {
        out.push_back(hostAddr);
        for (std::string& a : ResolvedAddresses(hostAddr))
            out.push_back(std::move(a));
    }
    for (std::string& a : InterfaceAddresses())
        out.push_back(std::move(a));
    return out;
}
