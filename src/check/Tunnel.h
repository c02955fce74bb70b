#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// How a probe reaches the test server through the proxy: a plain HTTP request to the proxy,
// or a tunnel (HTTP CONNECT, SOCKS 4a, SOCKS 5) with the request sent through it.
enum class ProxyProtocol { Http, Connect, Socks4a, Socks5 };

// "http", "connect", "socks4a", "socks5", and back; nullopt for any other name.
const char* ProtocolName(ProxyProtocol protocol);
std::optional<ProxyProtocol> ProtocolFromName(std::string_view name);

// The account a probe gives the proxy: a user name (none: no credentials are sent) and its
// password.
struct ProxyLogin
{
    std::string user;
    std::string password;

    bool Present() const { return !user.empty(); }
};

// The test server as the tunnel needs it, taken from the test URL http://HOST[:PORT][/PATH]
// or https://HOST[:PORT][/PATH].
struct TunnelTarget
{
    std::string host;
    int port = 80;
    bool tls = false;      // https: the request goes inside a TLS session with the server
    std::string authority; // HOST[:PORT] as written, for the Host header
    std::string path;      // from the first slash on; "/" when the URL has none
};

// False when the URL is not http://, has no host, or its port is not 1..65535.
bool SplitTestUrl(const std::string& url, TunnelTarget& out);
// The same, and https:// as well (port 443 unless given, `tls` set): the URLs that a
// probe, the preflight and the tunnel's step of TLS take.
bool SplitProbeUrl(const std::string& url, TunnelTarget& out);

// True for a dotted IPv4 address written as four decimal numbers of 0..255 without leading
// zeros; `out` gets its four bytes in order. "127.1", "010.0.0.1" or "1.2.3.999" are not.
// The one reading of an address written out that the program has beside the system's own
// for a proxy's host: a SOCKS request and the search of a forwarded header use it.
bool DottedQuad(std::string_view host, unsigned char out[4]);

// The tunnel set-up as a dialogue apart from the socket: it says what to send, takes the
// proxy's bytes as they come, and ends granted or failed. Each step leaves log lines (what
// was sent, the proxy's answer) for the caller to write; a failure leaves the line that
// ends the probe.
class TunnelHandshake
{
public:
    enum class State {
        Waiting, // more of the proxy's answer is needed (or a request is due)
        Granted, // the tunnel stands; the test request goes next
        Failed,  // FailureLine() says why
    };

    // With a login, CONNECT carries Proxy-Authorization, SOCKS 5 offers username/password
    // beside no authentication, and SOCKS 4 sends the user as its user id. `socks4Address`:
    // the proxy speaks SOCKS 4 only, so a target written as an IPv4 address goes as one
    // rather than as a name.
    TunnelHandshake(ProxyProtocol protocol, const TunnelTarget& target,
                    const ProxyLogin& login = {}, bool socks4Address = false);

    // The bytes to send to the proxy now, empty when none are due. The opening request
    // comes first; SOCKS 5 sends its connect request after the method reply.
    std::string Outgoing();
    // How many bytes may be read next without reading past the proxy's answer (SOCKS
    // answers have known lengths; a CONNECT answer's header is bounded).
    std::size_t Room() const;
    State Take(const char* data, std::size_t n);
    // The proxy closed the connection before its answer was complete.
    State Closed();

    State state() const { return m_state; }
    // Whether the proxy has answered in the protocol asked for (an HTTP status line to the
    // CONNECT, a SOCKS reply of that version), granting or refusing: it speaks that protocol.
    bool Answered() const { return m_answered; }
    // The log lines written since the last call, each ending in CR LF.
    std::string TakeLog();
    // Once Failed: the line that ends the probe, with its empty line.
    const std::string& FailureLine() const { return m_failure; }
    // Once Granted: bytes that came after the proxy's answer, the far end's first bytes.
    const std::string& Leftover() const { return m_leftover; }

    // A CONNECT answer header longer than this is refused.
    static constexpr std::size_t kMaxConnectHeader = 8192;

private:
    enum class Phase {
        Start,
        ConnectAnswer,
        Socks5Method,
        Socks5Auth,
        Socks5Request,
        Socks5Reply,
        Socks4Reply,
        Done
    };

    State fail(const std::string& line);
    State grant(const std::string& answerLine, std::string leftover);
    State takeConnect();
    State takeSocks5();
    State sendSocks5Request();
    State takeSocks4();
    std::size_t socks5ReplyLength() const;

    ProxyProtocol m_protocol;
    TunnelTarget m_target;
    ProxyLogin m_login;
    bool m_socks4Address;
    bool m_answered = false;
    Phase m_phase = Phase::Start;
    State m_state = State::Waiting;
    std::string m_in;  // the answer so far
    std::string m_out; // due to be sent
    std::string m_log;
    std::string m_failure;
    std::string m_leftover;
};
