/*
 * Settles which protocol and login an entry is probed with, writes that login as an HTTP header
 * field and recognises a proxy's refusal of it. The entry's own form takes precedence over the
 * run's options. The functions keep no state.
 */
#include "check/ProxyAccess.h"

#include "check/RunOptions.h"

#include <algorithm>

ProxyAccess AccessOf(const EntryForm* form, const RunOptions& run)
{
    ProxyAccess access;
    access.protocol = run.protocol;
    if (form) {
        switch (form->scheme) {
        case ProxyScheme::None:
            break;
        case ProxyScheme::Http:
            access.protocol = ProxyProtocol::Http;
            break;
        case ProxyScheme::Https:
            // What the lists mean by it: an HTTP proxy that is asked for a tunnel.
            access.protocol = ProxyProtocol::Connect;
            break;
        // Socks4 shares the Socks4a protocol value; only socks4Address tells the two apart later.
        case ProxyScheme::Socks4:
            access.protocol = ProxyProtocol::Socks4a;
            access.socks4Address = true;
            break;
        case ProxyScheme::Socks4a:
            access.protocol = ProxyProtocol::Socks4a;
            break;
        case ProxyScheme::Socks5:
        case ProxyScheme::Socks5h:
            access.protocol = ProxyProtocol::Socks5;
            break;
        }
    }
    // The login is taken whole from one source: an entry with a user but an empty password does
    // not borrow the run's password.
    if (form && form->HasUser())
        access.login = ProxyLogin{form->user, form->password};
    else
        access.login = run.defaultLogin;
    return access;
}

namespace {

std::string base64(std::string_view bytes)
{
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups of three: 5 bytes give 7 / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        unsigned value = 0;
        // Missing bytes count as zero, so the value always fills 24 bits and the shifts below hold
        // for a short last group.
        for (std::size_t k = 0; k < 3; ++k)
            value = value << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // n bytes fill n + 1 characters and the rest is padding: "M" (0x4D0000) gives the indexes
        // 19 and 16, so "TQ==".
        for (std::size_t k = 0; k < 4; ++k)
            out.push_back(k <= n ? kAlphabet[(value >> (18 - 6 * k)) & 0x3F] : '=');
    }
    return out;
}

} // namespace

std::string ProxyAuthorizationField(const ProxyLogin& login)
{
    if (!login.Present())
        return std::string();
    return "Proxy-Authorization: Basic " + base64(login.user + ":" + login.password) + "\r\n";
}

const char* AuthRefusalLine(std::string_view statusLine, bool sentLogin)
{
    // HTTP/d.d followed by a space and the three digits of the code.
    if (statusLine.size() < 12 || statusLine.substr(0, 5) != "HTTP/" || statusLine[8] != ' ')
        return nullptr;
    const std::string_view code = statusLine.substr(9, 3);
    // The code must end after three characters: "HTTP/1.1 407" alone passes, "HTTP/1.1 4070" does
    // not.
    if (statusLine.size() > 12 && statusLine[12] != ' ')
        return nullptr;
    if (code == "407")
        return sentLogin ? "Proxy authentication failed.\r\n\r\n"
                         : "Proxy authentication required.\r\n\r\n";
    // Without a login sent, a 401 is no refusal of credentials and falls through to nullptr.
    if (code == "401" && sentLogin)
        return "Proxy authentication failed.\r\n\r\n";
    return nullptr;
}
