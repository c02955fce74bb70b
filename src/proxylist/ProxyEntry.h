#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The scheme a list line names for its proxy. None: the line gave none (host:port and the
// forms with only credentials), so the run's own protocol applies.
enum class ProxyScheme : unsigned char { None, Http, Https, Socks4, Socks4a, Socks5, Socks5h };

// The shape of the line an entry came from, so that a save writes it back the same way.
enum class LineForm : unsigned char {
    Address,  // host:port, or an address found inside any other line
    UserAt,   // user:pass@host:port, user@host:port
    Url,      // scheme://[user[:pass]@]host:port
    UrlSlash, // the same with a trailing slash
    Seller,   // host:port:user:pass
};

// What a list line says of its proxy beside the address. Default: a plain host:port entry.
struct EntryForm
{
    ProxyScheme scheme = ProxyScheme::None;
    LineForm form = LineForm::Address;
    std::string user;
    std::string password;
    // user@host:port has no password; user:@host:port has an empty one.
    bool hasPassword = false;

    bool HasUser() const { return !user.empty(); }
    // Nothing beyond the address: the entry is written, shown and probed as host:port.
    bool IsPlain() const { return form == LineForm::Address; }

    bool operator==(const EntryForm&) const = default;
};

// What the checker's protocol detection learnt of a proxy whose line names no scheme: the
// schemes it was probed by, those it answered in (an HTTP status line, a SOCKS reply), and
// the one through which it delivered the test file. Nothing tried: no detection was made.
struct SchemeDetection
{
    std::uint8_t tried = 0;    // one bit per scheme, SchemeBit
    std::uint8_t answered = 0; // the same
    ProxyScheme found = ProxyScheme::None;

    static constexpr std::uint8_t SchemeBit(ProxyScheme scheme)
    {
        return static_cast<std::uint8_t>(1u << static_cast<unsigned>(scheme));
    }
    bool Tried(ProxyScheme scheme) const { return (tried & SchemeBit(scheme)) != 0; }
    bool Answered(ProxyScheme scheme) const { return (answered & SchemeBit(scheme)) != 0; }
    bool operator==(const SchemeDetection&) const = default;
};

// The entry's form with the scheme the detection found, as the proxy is shown, printed and
// probed after it: a line that names none and whose proxy delivered through `found` is
// written as a URL of that scheme, its account kept. Any other form is returned as it is.
EntryForm DetectedForm(const EntryForm& form, const SchemeDetection& detection);

// One entry as a list line gives it.
struct ListEntry
{
    std::string host;
    int port = 0;
    EntryForm form;
};

// "http", "https", "socks4", "socks4a", "socks5", "socks5h"; "" for None.
const char* SchemeName(ProxyScheme scheme);
// The scheme of that name in any case; false for any other name.
bool SchemeFromName(std::string_view name, ProxyScheme& out);

// Reads the entry of one list line: the forms with a scheme or credentials when the whole
// line is one of them, else the address searched in the line as every list has always been
// read. False when the line holds no address.
bool ReadEntryLine(std::string_view line, ListEntry& out);

// The line a save writes for the entry, in the form it was read: host:port for a plain
// entry, credentials included otherwise.
std::string EntryLine(const std::string& host, int port, const EntryForm& form);

// The entry as a person is shown it: a scheme other than HTTP, the user and the address,
// never the password. `markPassword` puts "***" where a password is held, as the checker's
// tables do; without it the password is left out altogether.
std::string EntryShown(const std::string& host, int port, const EntryForm& form,
                       bool markPassword = false);

// A user name as a log line or a window may show it: percent-encoded as in a URL, so that no
// byte of it can break the line it is on.
std::string ShownUser(std::string_view user);

// Whether two entries are the same proxy for the lists' rule against duplicates: the same
// scheme, user, host and port (the same proxy with two accounts is two entries).
bool SameProxy(const std::string& hostA, int portA, const EntryForm& a, const std::string& hostB,
               int portB, const EntryForm& b);
