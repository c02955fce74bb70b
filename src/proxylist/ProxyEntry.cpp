#include "proxylist/ProxyEntry.h"

#include "proxylist/ProxyList.h"

#include <array>
#include <cctype>

namespace {

struct SchemeRow
{
    ProxyScheme scheme;
    const char* name;
};

constexpr std::array<SchemeRow, 6> kSchemes{{
    {ProxyScheme::Http, "http"},
    {ProxyScheme::Https, "https"},
    {ProxyScheme::Socks4, "socks4"},
    {ProxyScheme::Socks4a, "socks4a"},
    {ProxyScheme::Socks5, "socks5"},
    {ProxyScheme::Socks5h, "socks5h"},
}};

// host:port exactly as the program writes an address, by the same rules as an address found
// anywhere in a line: a host of at least six host bytes, a port of 1..65535 without leading
// zeros. Anything else is not this form, and the line is read as before.
bool exactAddress(std::string_view text, std::string& host, int& port)
{
    std::string found;
    int foundPort = 0;
    if (!CProxyList::FindAddress(text, found, foundPort) ||
        FormatHostPort(found, foundPort) != text)
        return false;
    host = std::move(found);
    port = foundPort;
    return true;
}

// User names and passwords written as they are: no blank, no control byte. A line with
// words in it ("see proxy@host:port") stays a line in which an address is searched.
bool plainCredential(std::string_view text)
{
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F)
            return false;
    }
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool percentDecode(std::string_view text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size())
            return false;
        const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<char>(hi << 4 | lo));
        i += 2;
    }
    return true;
}

// Percent-encodes what a URL's user information cannot hold as it is: the bytes that
// would end it or split it, blanks, control bytes and, unless `keepHigh`, bytes beyond ASCII.
std::string percentEncode(std::string_view text, bool keepHigh = false)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        const bool keep = ((b > 0x20 && b < 0x7F) || (keepHigh && b >= 0x80)) &&
                          std::string_view(":@/?#[]%\\").find(c) == std::string_view::npos;
        if (keep) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0xF]);
        }
    }
    return out;
}

// user[:pass] before an '@': `decode` for a URL, as written otherwise.
bool readUserInfo(std::string_view info, bool decode, EntryForm& form)
{
    const std::size_t colon = info.find(':');
    const std::string_view user = info.substr(0, colon);
    const std::string_view password =
        colon == std::string_view::npos ? std::string_view() : info.substr(colon + 1);
    form.hasPassword = colon != std::string_view::npos;
    if (decode) {
        if (!percentDecode(user, form.user) || !percentDecode(password, form.password))
            return false;
    } else {
        if (!plainCredential(user) || !plainCredential(password))
            return false;
        form.user.assign(user);
        form.password.assign(password);
    }
    return !form.user.empty();
}

bool readUrl(std::string_view line, ListEntry& out)
{
    const std::size_t sep = line.find("://");
    if (sep == std::string_view::npos)
        return false;
    EntryForm form;
    if (!SchemeFromName(line.substr(0, sep), form.scheme))
        return false;
    std::string_view rest = line.substr(sep + 3);
    form.form = LineForm::Url;
    if (!rest.empty() && rest.back() == '/') {
        rest.remove_suffix(1);
        form.form = LineForm::UrlSlash;
    }
    const std::size_t at = rest.rfind('@');
    if (at != std::string_view::npos && !readUserInfo(rest.substr(0, at), true, form))
        return false;
    const std::string_view address = at == std::string_view::npos ? rest : rest.substr(at + 1);
    if (!exactAddress(address, out.host, out.port))
        return false;
    out.form = std::move(form);
    return true;
}

bool readUserAt(std::string_view line, ListEntry& out)
{
    // A line with a scheme is a URL or nothing of these forms.
    const std::size_t at = line.rfind('@');
    if (at == std::string_view::npos || line.find("://") != std::string_view::npos)
        return false;
    EntryForm form;
    form.form = LineForm::UserAt;
    if (!readUserInfo(line.substr(0, at), false, form) ||
        !exactAddress(line.substr(at + 1), out.host, out.port))
        return false;
    out.form = std::move(form);
    return true;
}

bool readSeller(std::string_view line, ListEntry& out)
{
    // host:port:user:pass; the password is the rest of the line, colons and all.
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    const std::size_t third =
        second == std::string_view::npos ? second : line.find(':', second + 1);
    if (third == std::string_view::npos)
        return false;
    EntryForm form;
    form.form = LineForm::Seller;
    form.hasPassword = true;
    const std::string_view user = line.substr(second + 1, third - second - 1);
    const std::string_view password = line.substr(third + 1);
    if (user.empty() || !plainCredential(user) || !plainCredential(password) ||
        !exactAddress(line.substr(0, second), out.host, out.port))
        return false;
    form.user.assign(user);
    form.password.assign(password);
    out.form = std::move(form);
    return true;
}

} // namespace

const char* SchemeName(ProxyScheme scheme)
{
    for (const SchemeRow& row : kSchemes) {
        if (row.scheme == scheme)
            return row.name;
    }
    return "";
}

bool SchemeFromName(std::string_view name, ProxyScheme& out)
{
    for (const SchemeRow& row : kSchemes) {
        const std::string_view known = row.name;
        if (known.size() != name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(name[i])) == known[i];
        if (same) {
            out = row.scheme;
            return true;
        }
    }
    return false;
}

bool ReadEntryLine(std::string_view line, ListEntry& out)
{
    if (readUrl(line, out) || readUserAt(line, out) || readSeller(line, out))
        return true;
    out.form = EntryForm{};
    return CProxyList::FindAddress(line, out.host, out.port);
}

std::string EntryLine(const std::string& host, int port, const EntryForm& form)
{
    std::string address = FormatHostPort(host, port);
    switch (form.form) {
    case LineForm::Address:
        break;
    case LineForm::UserAt:
        return form.user + (form.hasPassword ? ":" + form.password : std::string()) + "@" + address;
    case LineForm::Url:
    case LineForm::UrlSlash: {
        std::string line = std::string(SchemeName(form.scheme)) + "://";
        if (form.HasUser())
            line += percentEncode(form.user) +
                    (form.hasPassword ? ":" + percentEncode(form.password) : std::string()) + "@";
        line += address;
        if (form.form == LineForm::UrlSlash)
            line += "/";
        return line;
    }
    case LineForm::Seller:
        return address + ":" + form.user + ":" + form.password;
    }
    return address;
}

EntryForm DetectedForm(const EntryForm& form, const SchemeDetection& detection)
{
    if (form.scheme != ProxyScheme::None || detection.found == ProxyScheme::None)
        return form;
    EntryForm found = form;
    found.scheme = detection.found;
    // Only a URL carries a scheme; the account goes into it, percent-encoded.
    found.form = LineForm::Url;
    return found;
}

std::string EntryShown(const std::string& host, int port, const EntryForm& form, bool markPassword)
{
    std::string shown;
    if (form.scheme != ProxyScheme::None && form.scheme != ProxyScheme::Http)
        shown = std::string(SchemeName(form.scheme)) + "://";
    if (form.HasUser()) {
        shown += ShownUser(form.user);
        if (markPassword && form.hasPassword)
            shown += ":***";
        shown += "@";
    }
    return shown + FormatHostPort(host, port);
}

// The characters of a name stay readable; what could break or confuse the line is encoded.
std::string ShownUser(std::string_view user) { return percentEncode(user, true); }

bool SameProxy(const std::string& hostA, int portA, const EntryForm& a, const std::string& hostB,
               int portB, const EntryForm& b)
{
    return portA == portB && a.scheme == b.scheme && hostA == hostB && a.user == b.user;
}
