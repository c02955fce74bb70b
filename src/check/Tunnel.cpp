/*
 * Opens a tunnel through a proxy by HTTP CONNECT, SOCKS4a or SOCKS5, and splits the URLs that name
 * a target. The handshake does no input or output itself: the caller sends what Outgoing()
 * returns, reads at most Room() bytes, hands them to Take(), and reports the end of the stream
 * through Closed(). Outgoing() has to run first, since it builds the first request and leaves the
 * start phase. Each answer either keeps the state waiting, possibly with a new request to send, or
 * ends in grant() or fail(). Log text gathers along the way until TakeLog() collects it.
 */
#include "check/Tunnel.h"

#include "check/ProxyAccess.h"
#include "proxylist/ProxyEntry.h"
#include "proxylist/ProxyList.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

// These texts go to fail(), which keeps them in m_failure and not in m_log, so whatever the proxy
// answered has to be logged separately before the call.
constexpr const char* kRefused = "Tunnel refused.\r\n\r\n";
constexpr const char* kMalformed = "SOCKS error: malformed reply.\r\n\r\n";
constexpr const char* kSocksAuthFailed = "SOCKS error: authentication failed\r\n\r\n";

// The user a log line names; never the password.
std::string userLine(const char* protocol, const ProxyLogin& login)
{
    return std::string(protocol) + " authentication [user " + ShownUser(login.user) + "]\r\n";
}

// Plain range test: unlike std::isdigit it depends on no locale and is defined for negative char
// values, which bytes from the network can be.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a byte as 0 to 255. Where char is signed, 0xFF would otherwise be -1 and never equal the
// 0xFF that takeSocks5() tests for. The index has to be below the size.
unsigned char byteAt(const std::string& s, std::size_t i)
{
    return static_cast<unsigned char>(s[i]);
}

std::string endpoint(const TunnelTarget& t) { return FormatHostPort(t.host, t.port); }

// The bytes of a reply that is not what the protocol allows, for the log.
std::string hex(const std::string& bytes)
{
    std::string out;
    // Room for a space, two hex digits and the closing NUL. At most 16 bytes are shown, so a long
    // junk reply cannot flood the log.
    char b[4];
    for (std::size_t i = 0; i < bytes.size() && i < 16; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", byteAt(bytes, i));
        out += b;
    }
    return out;
}

// An unlisted code still gets words, never a null pointer, because answerLine() joins the result
// to a std::string.
const char* socks5Words(int code)
{
    switch (code) {
    case 0:
        return "succeeded";
    case 1:
        return "general SOCKS server failure";
    case 2:
        return "connection not allowed by ruleset";
    case 3:
        return "network unreachable";
    case 4:
        return "host unreachable";
    case 5:
        return "connection refused";
    case 6:
        return "TTL expired";
    case 7:
        return "command not supported";
    case 8:
        return "address type not supported";
    default:
        return "unassigned reply code";
    }
}

const char* socks4Words(int code)
{
    switch (code) {
    case 90:
        return "request granted";
    case 91:
        return "request rejected or failed";
    case 92:
        return "request rejected: the proxy cannot reach the client's identd";
    case 93:
        return "request rejected: identd reports another user";
    default:
        return "unknown reply code";
    }
}

std::string answerLine(const char* protocol, const char* words, int code)
{
    return std::string(protocol) + " answer [" + words + " (" + std::to_string(code) + ")]\r\n";
}

// A status line "HTTP/d.d ddd" followed by its end or a space.
bool validStatusLine(const std::string& line)
{
    // The size test comes first and guards the fixed indexes after it. "HTTP/1.1 200" is exactly
    // 12 characters, with the status code at 9 to 11, so takeConnect() may read line[9] once this
    // has returned true.
    return line.size() >= 12 && line.compare(0, 5, "HTTP/") == 0 && isDigit(line[5]) &&
           line[6] == '.' && isDigit(line[7]) && line[8] == ' ' && isDigit(line[9]) &&
           isDigit(line[10]) && isDigit(line[11]) && (line.size() == 12 || line[12] == ' ');
}

// Where the header ends: after the first line end that is followed by an empty line
// (LF LF or LF CR LF); npos while there is none.
std::size_t headerEnd(const std::string& in)
{
    // For "A\r\n\r\nX" the first LF is at 2, CR LF follows at 3 and 4, and the result is 5, the
    // index of "X". If the input stops right after a line end, the search finds nothing yet and
    // the caller waits for more.
    for (std::size_t i = in.find('\n'); i != std::string::npos; i = in.find('\n', i + 1)) {
        if (i + 1 < in.size() && in[i + 1] == '\n')
            return i + 2;
        if (i + 2 < in.size() && in[i + 1] == '\r' && in[i + 2] == '\n')
            return i + 3;
    }
    return std::string::npos;
}

} // namespace

// Http leaves the switch and shares the final return, so there is a name even for a value outside
// the enumerators.
const char* ProtocolName(ProxyProtocol protocol)
{
    switch (protocol) {
    case ProxyProtocol::Connect:
        return "connect";
    case ProxyProtocol::Socks4a:
        return "socks4a";
    case ProxyProtocol::Socks5:
        return "socks5";
    case ProxyProtocol::Http:
        break;
    }
    return "http";
}

// The inverse of ProtocolName(), by exact, case-sensitive comparison. A new protocol has to be
// added to this list as well, or its name will not be recognised.
std::optional<ProxyProtocol> ProtocolFromName(std::string_view name)
{
    for (ProxyProtocol p : {ProxyProtocol::Http, ProxyProtocol::Connect, ProxyProtocol::Socks4a,
                            ProxyProtocol::Socks5}) {
        if (name == ProtocolName(p))
            return p;
    }
    return std::nullopt;
}

// Accepts only what SplitProbeUrl() accepts without TLS. The local copy keeps out untouched when
// an https URL splits well but is refused here.
bool SplitTestUrl(const std::string& url, TunnelTarget& out)
{
    TunnelTarget t;
    if (!SplitProbeUrl(url, t) || t.tls)
        return false;
    out = t;
    return true;
}

bool SplitProbeUrl(const std::string& url, TunnelTarget& out)
{
    const std::string plain = "http://", secure = "https://";
    const bool tls = url.compare(0, secure.size(), secure) == 0;
    if (!tls && url.compare(0, plain.size(), plain) != 0)
        return false;
    const std::size_t start = tls ? secure.size() : plain.size();
    const std::size_t slash = url.find('/', start);
    const std::string authority =
        url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // The first colon ends the host, so a bracketed IPv6 address is refused: what follows that
    // colon is not all digits.
    const std::size_t colon = authority.find(':');
    TunnelTarget t;
    t.tls = tls;
    t.port = tls ? 443 : 80;
    t.host = authority.substr(0, colon);
    if (t.host.empty())
        return false;
    if (colon != std::string::npos) {
        const std::string digits = authority.substr(colon + 1);
        // Five digits at most keep std::stoi from overflowing or throwing; the range test below
        // then refuses values such as 0 or 70000.
        if (digits.empty() || digits.size() > 5 ||
            !std::all_of(digits.begin(), digits.end(), isDigit))
            return false;
        t.port = std::stoi(digits);
        if (t.port < 1 || t.port > 65535)
            return false;
    }
    t.authority = authority;
    t.path = slash == std::string::npos ? "/" : url.substr(slash);
    out = t;
    return true;
}

// Accepts exactly four decimal parts of 0 to 255 with nothing after them: "1.2.3" and a part such
// as "256" or "007" fail. The parts are stored as they are read, so out may be partly filled when
// the result is false.
bool DottedQuad(std::string_view host, unsigned char out[4])
{
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= host.size() || host[pos] != '.')
                return false;
            ++pos;
        }
        // A leading zero is octal to some resolvers: such a host is not plainly an address.
        if (pos + 1 < host.size() && host[pos] == '0' && isDigit(host[pos + 1]))
            return false;
        int value = 0, digits = 0;
        // Stops after a fourth digit, which is enough to refuse the part and keeps value from
        // overflowing on a long run of digits.
        while (pos < host.size() && isDigit(host[pos]) && digits < 4) {
            value = value * 10 + (host[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return false;
        out[part] = static_cast<unsigned char>(value);
    }
    return pos == host.size();
}

TunnelHandshake::TunnelHandshake(ProxyProtocol protocol, const TunnelTarget& target,
                                 const ProxyLogin& login, bool socks4Address)
    : m_protocol(protocol), m_target(target), m_login(login), m_socks4Address(socks4Address)
{
}

// The first call builds the opening request for the protocol; later calls only hand over what the
// answers have queued in m_out, and an empty string means nothing is to be sent. A login or host
// that the protocol cannot carry fails here before any byte goes out, so the state needs checking
// after the call.
std::string TunnelHandshake::Outgoing()
{
    if (m_phase == Phase::Start && m_state == State::Waiting) {
        // The port goes out high byte first: 8080 is 0x1F90, sent as 0x1F then 0x90.
        const std::string hi(1, static_cast<char>((m_target.port >> 8) & 0xFF));
        const std::string lo(1, static_cast<char>(m_target.port & 0xFF));
        switch (m_protocol) {
        case ProxyProtocol::Connect: {
            const std::string line = "CONNECT " + endpoint(m_target) + " HTTP/1.0";
            // The field is followed by just one line end, which closes the header, so
            // ProxyAuthorizationField() has to bring its own line end when it is not empty.
            m_out = line + "\r\n" + ProxyAuthorizationField(m_login) + "\r\n";
            m_log += "Tunnel request [" + line + "]\r\n";
            if (m_login.Present())
                m_log += userLine("Proxy", m_login);
            m_phase = Phase::ConnectAnswer;
            break;
        }
        case ProxyProtocol::Socks5: {
            unsigned char quad[4];
            // A SOCKS5 name and each login field follow a single length byte, so 255 is the limit.
            // Checking now lets the later casts to char keep the full length.
            if (!DottedQuad(m_target.host, quad) && m_target.host.size() > 255) {
                fail("SOCKS error: host name too long.\r\n\r\n");
                return std::string();
            }
            if (m_login.Present() && (m_login.user.size() > 255 || m_login.password.size() > 255)) {
                fail("SOCKS error: user name or password too long.\r\n\r\n");
                return std::string();
            }
            if (m_login.Present()) {
                // The explicit length is needed because the bytes include NUL, where a plain C
                // string would end. The greeting is the version, the number of methods, then the
                // methods: 0 for none and 2 for username/password.
                m_out = std::string("\x05\x02\x00\x02", 4);
                m_log += "SOCKS5 greeting [no authentication, username/password]\r\n";
            } else {
                m_out = std::string("\x05\x01\x00", 3);
                m_log += "SOCKS5 greeting [no authentication]\r\n";
            }
            m_phase = Phase::Socks5Method;
            break;
        }
        case ProxyProtocol::Socks4a: {
            // The user id ends at its NUL: one inside it would cut it short.
            if (m_login.user.find('\0') != std::string::npos) {
                fail("SOCKS error: the user name holds a NUL byte.\r\n\r\n");
                return std::string();
            }
            const std::string userId = m_login.user + std::string(1, '\0');
            const std::string by =
                m_login.Present() ? ", user " + ShownUser(m_login.user) : std::string();
            unsigned char quad[4];
            // Only with m_socks4Address set does a dotted host go out as four address bytes;
            // otherwise even a dotted host is sent as a name.
            if (m_socks4Address && DottedQuad(m_target.host, quad)) {
                m_out = std::string("\x04\x01", 2) + hi + lo +
                        std::string(reinterpret_cast<const char*>(quad), 4) + userId;
                m_log += "SOCKS4 request [CONNECT " + endpoint(m_target) + " (IPv4 address)" + by +
                         "]\r\n";
            } else {
                // Version 4, connect, the port, the address 0.0.0.1 that says "a name
                // follows", the user id, then the name: the proxy resolves it.
                m_out = std::string("\x04\x01", 2) + hi + lo + std::string("\0\0\0\x01", 4) +
                        userId + m_target.host + std::string(1, '\0');
                m_log += "SOCKS4a request [CONNECT " + endpoint(m_target) + " (host name)" + by +
                         "]\r\n";
            }
            m_phase = Phase::Socks4Reply;
            break;
        }
        // Plain HTTP needs no tunnel, so it is granted at once with nothing to send.
        case ProxyProtocol::Http:
            m_phase = Phase::Done;
            m_state = State::Granted;
            break;
        }
    }
    std::string out;
    out.swap(m_out);
    return out;
}

// How many bytes the current step can still use. The SOCKS steps ask for no more than their own
// reply, so data of the tunnel stays unread; a CONNECT header has no known length, so bytes past
// it can be read and end up in m_leftover.
std::size_t TunnelHandshake::Room() const
{
    if (m_state != State::Waiting)
        return 0;
    switch (m_phase) {
    case Phase::ConnectAnswer:
        return kMaxConnectHeader - m_in.size();
    case Phase::Socks5Method:
    case Phase::Socks5Auth:
        return 2 - m_in.size();
    case Phase::Socks5Reply: {
        // The need grows as the reply arrives: 4 bytes first, then 5 for a name so that its length
        // byte is known, then the whole reply.
        const std::size_t need = socks5ReplyLength();
        return need > m_in.size() ? need - m_in.size() : 0;
    }
    case Phase::Socks4Reply:
        return 8 - m_in.size();
    default:
        return 0;
    }
}

TunnelHandshake::State TunnelHandshake::Take(const char* data, std::size_t n)
{
    // Zero bytes change nothing; the end of the stream is reported through Closed(). This also
    // means the steps below find at least one byte in m_in, which they read without a check.
    if (m_state != State::Waiting || n == 0)
        return m_state;
    m_in.append(data, n);
    switch (m_phase) {
    case Phase::ConnectAnswer:
        return takeConnect();
    case Phase::Socks5Method:
    case Phase::Socks5Auth:
    case Phase::Socks5Reply:
        return takeSocks5();
    case Phase::Socks4Reply:
        return takeSocks4();
    default:
        return m_state;
    }
}

// A proxy that hangs up in mid-handshake has failed it, but a result already reached stands. For
// CONNECT the unfinished answer is logged here, because takeConnect() logs nothing while it waits.
TunnelHandshake::State TunnelHandshake::Closed()
{
    if (m_state != State::Waiting)
        return m_state;
    if (m_protocol == ProxyProtocol::Connect) {
        if (!m_in.empty())
            m_log += "Tunnel answer [" +
                     m_in.substr(0, m_in.find_first_of(std::string("\r\n\0", 3))) + "]\r\n";
        return fail(kRefused);
    }
    return fail("SOCKS error: closed by the proxy.\r\n\r\n");
}

// The swap empties m_log, so each line is handed out once.
std::string TunnelHandshake::TakeLog()
{
    std::string log;
    log.swap(m_log);
    return log;
}

// Phase Done makes Room() return 0, and Take() and Closed() then just repeat the failed state.
TunnelHandshake::State TunnelHandshake::fail(const std::string& line)
{
    m_failure = line;
    m_state = State::Failed;
    m_phase = Phase::Done;
    return m_state;
}

// The leftover has already been read from the connection and belongs to the tunnel, not the
// handshake; it is kept so that those first bytes are not lost.
TunnelHandshake::State TunnelHandshake::grant(const std::string& answer, std::string leftover)
{
    m_log += answer;
    m_leftover = std::move(leftover);
    m_state = State::Granted;
    m_phase = Phase::Done;
    return m_state;
}

// Runs over all of m_in after every read, so the answer may arrive in pieces. The answer is logged
// only where the outcome is settled, which keeps it from appearing once per read.
TunnelHandshake::State TunnelHandshake::takeConnect()
{
    const std::size_t lineEnd = m_in.find_first_of(std::string("\r\n\0", 3));
    const std::string line = m_in.substr(0, lineEnd);
    const std::string logged = "Tunnel answer [" + line + "]\r\n";
    // Junk is refused as soon as it cannot begin a status line, not after the time-out.
    const std::string http = "HTTP/";
    // Compares only as many characters as both have: "HT" may still become a status line and
    // waits, while "SSH-" is refused at once.
    if (line.compare(0, std::min(line.size(), http.size()), http, 0,
                     std::min(line.size(), http.size())) != 0) {
        m_log += logged;
        return fail(kRefused);
    }
    if (lineEnd == std::string::npos) {
        if (m_in.size() >= kMaxConnectHeader) {
            m_log += logged;
            return fail(kRefused);
        }
        return m_state;
    }
    // Records that the peer spoke HTTP, even if it refused: "HTTP/1.1 407 ..." sets it and then
    // fails below. Only a status starting with 2 goes on to wait for the end of the header.
    m_answered = m_in[lineEnd] != '\0' && validStatusLine(line);
    if (m_in[lineEnd] == '\0' || !validStatusLine(line) || line[9] != '2') {
        m_log += logged;
        // AuthRefusalLine() may give a null pointer, and then the general refusal is used. A line
        // cut off by a NUL is not taken as an HTTP answer, so it gets the general text too.
        if (const char* refusal = AuthRefusalLine(line, m_login.Present());
            refusal && m_in[lineEnd] != '\0')
            return fail(refusal);
        return fail(kRefused);
    }
    const std::size_t end = headerEnd(m_in);
    if (end == std::string::npos) {
        if (m_in.size() >= kMaxConnectHeader) {
            m_log += logged;
            return fail(kRefused);
        }
        return m_state;
    }
    return grant(logged, m_in.substr(end));
}

// Handles the method, login and connect replies according to m_phase. It may call itself, directly
// or through sendSocks5Request(), when bytes of the next reply are already here; each such call is
// one phase further on, so this ends.
TunnelHandshake::State TunnelHandshake::takeSocks5()
{
    if (m_phase == Phase::Socks5Auth) {
        // The sub-negotiation's reply: version 1, then 0 for success. Some servers answer
        // with their own version 5; anything else is no reply of this step.
        if (byteAt(m_in, 0) != 1 && byteAt(m_in, 0) != 5) {
            m_log += "SOCKS5 answer [" + hex(m_in) + "]\r\n";
            return fail(kMalformed);
        }
        // The first byte is judged alone, so junk fails without waiting for a second one.
        if (m_in.size() < 2)
            return m_state;
        if (byteAt(m_in, 1) != 0)
            return fail(kSocksAuthFailed);
        m_in.erase(0, 2);
        return sendSocks5Request();
    }
    if (byteAt(m_in, 0) != 5) {
        m_log += "SOCKS5 answer [" + hex(m_in) + "]\r\n";
        return fail(kMalformed);
    }
    if (m_phase == Phase::Socks5Method) {
        if (m_in.size() < 2)
            return m_state;
        const unsigned char method = byteAt(m_in, 1);
        // Version 5 and a method it offers, or none of those offered.
        m_answered = method == 0xFF || method == 0 || (method == 2 && m_login.Present());
        if (method == 0xFF)
            return fail("SOCKS error: no acceptable authentication method.\r\n\r\n");
        // Method 2 counts only if the greeting offered it. Without a login it falls through to the
        // malformed reply below.
        if (method == 2 && m_login.Present()) {
            // Username/password: version 1, each field after its length byte.
            m_in.erase(0, 2);
            m_out = std::string(1, '\x01') +
                    std::string(1, static_cast<char>(m_login.user.size())) + m_login.user +
                    std::string(1, static_cast<char>(m_login.password.size())) + m_login.password;
            m_log += userLine("SOCKS5", m_login);
            m_phase = Phase::Socks5Auth;
            // Bytes already in m_in have to be handled now, since no further read may come to
            // trigger it.
            return m_in.empty() ? m_state : takeSocks5();
        }
        if (method != 0) {
            m_log += "SOCKS5 answer [" + hex(m_in) + "]\r\n";
            return fail(kMalformed);
        }
        // Anything past the method reply already belongs to the next reply.
        m_in.erase(0, 2);
        return sendSocks5Request();
    }
    if (m_in.size() < 2)
        return m_state;
    const int code = byteAt(m_in, 1);
    // A refusal needs only its first two bytes, so one that is cut short still reports its code.
    if (code != 0) {
        m_log += answerLine("SOCKS5", socks5Words(code), code);
        return fail(kRefused);
    }
    if (m_in.size() >= 4) {
        const unsigned char type = byteAt(m_in, 3);
        if (type != 1 && type != 3 && type != 4) {
            m_log += "SOCKS5 answer [" + hex(m_in) + "]\r\n";
            return fail(kMalformed);
        }
        const std::size_t length = socks5ReplyLength();
        // A length of 5 only asks for the name's length byte and is not a whole reply. Granting
        // waits for the full bound address and port, or their last bytes would pass for tunnel
        // data.
        if (length > 5 && m_in.size() >= length)
            return grant(answerLine("SOCKS5", socks5Words(0), 0), m_in.substr(length));
    }
    return m_state;
}

TunnelHandshake::State TunnelHandshake::sendSocks5Request()
{
    unsigned char quad[4];
    const std::string hi(1, static_cast<char>((m_target.port >> 8) & 0xFF));
    const std::string lo(1, static_cast<char>(m_target.port & 0xFF));
    // The host goes as it is written: four bytes for a dotted address, else the name.
    if (DottedQuad(m_target.host, quad)) {
        m_out = std::string("\x05\x01\x00\x01", 4) +
                std::string(reinterpret_cast<const char*>(quad), 4) + hi + lo;
        m_log += "SOCKS5 request [CONNECT " + endpoint(m_target) + " (IPv4 address)]\r\n";
    } else {
        // The length fits in one byte because Outgoing() has refused longer names before the
        // greeting.
        m_out = std::string("\x05\x01\x00\x03", 4) +
                std::string(1, static_cast<char>(m_target.host.size())) + m_target.host + hi + lo;
        m_log += "SOCKS5 request [CONNECT " + endpoint(m_target) + " (domain name)]\r\n";
    }
    m_phase = Phase::Socks5Reply;
    // Anything past the previous reply already belongs to this one.
    return m_in.empty() ? m_state : takeSocks5();
}

// Gives the total length as far as the bytes so far reveal it. IPv4 makes 4 + 4 + 2 = 10 and IPv6
// 4 + 16 + 2 = 22; a name of 11 bytes makes 7 + 11 = 18, the 7 being the four leading bytes, the
// length byte and the port.
std::size_t TunnelHandshake::socks5ReplyLength() const
{
    // VER REP RSV ATYP, then the bound address and port; a name's length byte comes first.
    if (m_in.size() < 4)
        return 4;
    switch (byteAt(m_in, 3)) {
    case 1:
        return 10;
    case 4:
        return 22;
    case 3:
        return m_in.size() >= 5 ? 7 + byteAt(m_in, 4) : 5;
    default:
        return 4;
    }
}

TunnelHandshake::State TunnelHandshake::takeSocks4()
{
    // A SOCKS4 reply starts with 0, not with the 4 of the request.
    if (byteAt(m_in, 0) != 0) {
        m_log += "SOCKS4a answer [" + hex(m_in) + "]\r\n";
        return fail(kMalformed);
    }
    if (m_in.size() < 2)
        return m_state;
    const int code = byteAt(m_in, 1);
    // A known refusal such as 91 also counts as an answer: the peer speaks the protocol even
    // though it said no.
    m_answered = code >= 90 && code <= 93;
    if (code != 90) {
        m_log += answerLine("SOCKS4a", socks4Words(code), code);
        return fail(kRefused);
    }
    // Success waits for all 8 bytes, so that the six after the code are not taken for tunnel data.
    if (m_in.size() < 8)
        return m_state;
    return grant(answerLine("SOCKS4a", socks4Words(code), code), m_in.substr(8));
}
