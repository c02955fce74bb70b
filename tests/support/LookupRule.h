#pragma once

// The rule of the suite's name lookups: a name that neither /etc/hosts holds nor is a
// numeric address would be asked of a name server, and the question would leave the machine.
#include <arpa/inet.h>
#include <cctype>
#include <fstream>
#include <netdb.h>
#include <set>
#include <sstream>
#include <string>

namespace testsupport {

inline std::string LookupName(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

inline std::set<std::string> NamesInHostsFile()
{
    std::set<std::string> names;
    std::ifstream hosts("/etc/hosts");
    std::string line;
    while (std::getline(hosts, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        words >> word; // the address
        while (words >> word)
            names.insert(LookupName(word));
    }
    return names;
}

inline bool LookupStaysOnThisMachine(const char* node, const addrinfo* hints)
{
    if (!node || (hints && (hints->ai_flags & AI_NUMERICHOST)))
        return true;
    in_addr v4{};
    in6_addr v6{};
    // inet_aton takes the short forms ("127.1", "2130706433") that getaddrinfo reads as
    // numbers too.
    if (::inet_aton(node, &v4) != 0 || ::inet_pton(AF_INET6, node, &v6) == 1)
        return true;
    static const std::set<std::string> names = NamesInHostsFile();
    return names.count(LookupName(node)) > 0;
}

} // namespace testsupport
