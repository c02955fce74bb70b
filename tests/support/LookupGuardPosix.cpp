// Every test program of the suite resolves names through this getaddrinfo, which takes the
// place of the C library's in the program: a name that neither /etc/hosts holds nor is a
// numeric address would be asked of a name server, and the question would leave the
// machine. Such a lookup is refused (EAI_NONAME, as for a name that does not exist) and
// the test that made it fails, naming the name.
#include <arpa/inet.h>
#include <cctype>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <netdb.h>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

std::set<std::string> namesInHostsFile()
{
    std::set<std::string> names;
    std::ifstream hosts("/etc/hosts");
    std::string line;
    while (std::getline(hosts, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        words >> word; // the address
        while (words >> word)
            names.insert(lower(word));
    }
    return names;
}

bool staysOnThisMachine(const char* node, const addrinfo* hints)
{
    if (!node || (hints && (hints->ai_flags & AI_NUMERICHOST)))
        return true;
    in_addr v4{};
    in6_addr v6{};
    // inet_aton takes the short forms ("127.1", "2130706433") that getaddrinfo reads as
    // numbers too.
    if (::inet_aton(node, &v4) != 0 || ::inet_pton(AF_INET6, node, &v6) == 1)
        return true;
    static const std::set<std::string> names = namesInHostsFile();
    return names.count(lower(node)) > 0;
}

} // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** res) noexcept
{
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    if (!staysOnThisMachine(node, hints)) {
        ADD_FAILURE() << "a lookup of \"" << node
                      << "\", a name /etc/hosts does not hold, would leave this machine";
        return EAI_NONAME;
    }
    return real(node, service, hints, res);
}
