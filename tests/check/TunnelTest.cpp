/*
 * Checks the set-up of a tunnel as plain byte handling, without a socket: splitting the test URL,
 * reading a dotted address, naming the protocols and running a TunnelHandshake. The handshake is a
 * state machine driven from outside: Outgoing() gives the next message for the proxy, Take() feeds
 * in the proxy's bytes and Closed() reports the end of the connection. It stays Waiting until it
 * is Granted or Failed; then Leftover() holds bytes beyond the answer, or FailureLine() the line
 * to log. The function play() puts a table of answers through that loop, cut into pieces of
 * different sizes.
 */
#include "check/Tunnel.h"
#include "check/RunOptions.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;
using State = TunnelHandshake::State;

TEST(TestUrl, SplitsIntoHostPortAndPath)
{
    // The authority keeps host and port as they were written, so "host.example:08080" stays so
    // while the port is read as 8080. A missing port is 80 and a missing path is "/". A double
    // slash and a query stay in the path untouched.
    const struct
    {
        const char* url;
        const char* host;
        int port;
        const char* authority;
        const char* path;
    } rows[] = {
        {"http://127.0.0.1:62111/Quorvantelix.zip", "127.0.0.1", 62111, "127.0.0.1:62111",
         "/Quorvantelix.zip"},
        {"http://www.example.com/files/Quorvantelix.zip", "www.example.com", 80, "www.example.com",
         "/files/Quorvantelix.zip"},
        {"http://www.example.com//Quorvantelix.zip", "www.example.com", 80, "www.example.com",
         "//Quorvantelix.zip"},
        {"http://host.example:08080/x?y", "host.example", 8080, "host.example:08080", "/x?y"},
        {"http://host.example", "host.example", 80, "host.example", "/"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        TunnelTarget t;
        ASSERT_TRUE(SplitTestUrl(row.url, t));
        EXPECT_EQ(t.host, row.host);
        EXPECT_EQ(t.port, row.port);
        EXPECT_EQ(t.authority, row.authority);
        EXPECT_EQ(t.path, row.path);
    }
    // Ports must lie in 1 to 65535 and consist of digits only, and a colon with nothing behind it
    // is refused instead of falling back to 80. The doubled scheme leaves "http:" in front of the
    // first single slash, which is a host with an empty port.
    for (const char* bad :
         {"https://host.example/x", "ftp://host.example/x", "http:///x", "http://:80/x",
          "http://host.example:/x", "http://host.example:0/x", "http://host.example:65536/x",
          "http://host.example:8a/x", "http://http://host.example/x", ""}) {
        SCOPED_TRACE(bad);
        TunnelTarget t;
        EXPECT_FALSE(SplitTestUrl(bad, t));
    }
}

TEST(TestUrl, DottedQuadIsFourDecimalNumbers)
{
    unsigned char b[4];
    ASSERT_TRUE(DottedQuad("192.0.2.255", b));
    EXPECT_EQ(b[0], 192);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[2], 2);
    EXPECT_EQ(b[3], 255);
    // A part with a leading zero is refused because some address parsers read it as octal, 010 as
    // 8, so the proxy and the probe might mean different hosts. A refused text is not an error for
    // a SOCKS5 request: it is sent as a host name.
    for (const char* name : {"127.1", "1.2.3.999", "1.2.3.4.5", "1.2.3.4a", "1.2.3.", ".1.2.3",
                             "010.0.0.1", "1..2.3", "a.b.c.d", "1234.1.1.1", "", "10.0.0.256",
                             "256.0.0.1", "1.2.3.00", "1.2.3.-1", "1.2.3. 4"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(DottedQuad(name, b));
    }
}

TEST(Protocol, NamesGoBothWays)
{
    // Each protocol's name must lead back to it. The lookup respects case, and "socks4" is no name
    // of a protocol here.
    for (ProxyProtocol p : {ProxyProtocol::Http, ProxyProtocol::Connect, ProxyProtocol::Socks4a,
                            ProxyProtocol::Socks5})
        EXPECT_EQ(ProtocolFromName(ProtocolName(p)), p);
    EXPECT_FALSE(ProtocolFromName("socks4"));
    EXPECT_FALSE(ProtocolFromName("SOCKS5"));
    // A run asks every entry without a scheme for a plain GET unless told otherwise.
    EXPECT_EQ(RunOptions{}.protocol, ProxyProtocol::Http);
}

// Leaves the authority and path unset: host and port are all that these handshakes need.
TunnelTarget target(const std::string& host, int port)
{
    TunnelTarget t;
    t.host = host;
    t.port = port;
    return t;
}

TEST(TunnelHandshake, SendsTheRequestsOfEachProtocol)
{
    TunnelHandshake connect(ProxyProtocol::Connect, target("127.0.0.1", 62111));
    EXPECT_EQ(connect.Outgoing(), "CONNECT 127.0.0.1:62111 HTTP/1.0\r\n\r\n");
    // Each message is handed out once; asking again while the proxy's answer is outstanding gives
    // nothing, so a caller may ask in a loop without sending twice.
    EXPECT_EQ(connect.Outgoing(), "");

    // After 05 01 00 comes type 1 with four address bytes, or type 3 with a length byte and the
    // name, then the port with its high byte first: 8080 is 1F 90 (31 * 256 + 144). Literals are
    // split where a digit follows a hex escape, since the escape takes in every hex digit after it
    // and "\x05" joined to "127" would be one oversized character.
    const struct
    {
        std::string host;
        int port;
        std::string request;
    } socks5[] = {
        {"127.0.0.1", 62111, "\x05\x01\x00\x01\x7f\x00\x00\x01\xf2\x9f"s},
        {"www.example.com", 80, "\x05\x01\x00\x03\x0fwww.example.com\x00\x50"s},
        // Not written as a dotted address: the proxy gets it as a name.
        {"127.1", 8080,
         "\x05\x01\x00\x03\x05"
         "127.1\x1f\x90"s},
        {std::string(255, 'n'), 1, "\x05\x01\x00\x03\xff"s + std::string(255, 'n') + "\x00\x01"s},
        // A part above 255 makes no address (not 10.0.0.0 from its low byte).
        {"10.0.0.256", 80,
         "\x05\x01\x00\x03\x0a"
         "10.0.0.256\x00\x50"s},
        {"010.0.0.1", 80,
         "\x05\x01\x00\x03\x09"
         "010.0.0.1\x00\x50"s},
    };
    for (const auto& row : socks5) {
        // Shortens the name of 255 letters in the failure output.
        SCOPED_TRACE(row.host.substr(0, 20));
        TunnelHandshake h(ProxyProtocol::Socks5, target(row.host, row.port));
        // The greeting offers a single method, 00 for no authentication. The connect request must
        // stay back until the proxy has chosen that method.
        EXPECT_EQ(h.Outgoing(), "\x05\x01\x00"s);
        EXPECT_EQ(h.Outgoing(), "");
        EXPECT_EQ(h.Take("\x05\x00", 2), State::Waiting);
        EXPECT_EQ(h.Outgoing(), row.request);
    }

    TunnelHandshake socks4(ProxyProtocol::Socks4a, target("127.0.0.1", 62111));
    EXPECT_EQ(socks4.Outgoing(), "\x04\x01\xf2\x9f\x00\x00\x00\x01\x00"
                                 "127.0.0.1\x00"s);
}

TEST(TunnelHandshake, RefusesAHostNameSocks5CannotCarry)
{
    // The name's length has to fit one byte, so 255 is the most. The failure comes at the first
    // Outgoing(), before even the greeting is given out, and a caller must therefore check the
    // state after asking for bytes and not only after a read.
    TunnelHandshake h(ProxyProtocol::Socks5, target(std::string(256, 'n'), 80));
    EXPECT_EQ(h.Outgoing(), "");
    EXPECT_EQ(h.state(), State::Failed);
    EXPECT_EQ(h.FailureLine(), "SOCKS error: host name too long.\r\n\r\n");
}

// The answer holds all the proxy's bytes for the dialogue in a row, so for SOCKS5 the method reply
// and the reply to the request stand behind each other.
struct AnswerRow
{
    const char* name;
    ProxyProtocol protocol;
    std::string answer;
    bool closeAfter; // the proxy closes after the answer
    State state;
    std::string log;     // after the opening request's lines, when fed in one piece
    std::string failure; // the failure line, or "" when granted
    std::string rest;    // the bytes after the answer
    ProxyLogin login = {};
};

// Plays the dialogue with the proxy's bytes in pieces of at most `piece`, never more than
// the handshake asks for (as the probe reads them) unless `pastRoom`.
struct Played
{
    State state;
    std::string log;
    std::string rest;
};

// The opening lines are taken off the log first, so that a row lists only what the answer adds.
// The loop ends with the verdict or with the last byte, whichever comes first.
Played play(const AnswerRow& row, std::size_t piece, bool pastRoom = false)
{
    TunnelHandshake h(row.protocol, target("127.0.0.1", 62111), row.login);
    std::size_t off = 0;
    h.Outgoing();
    const std::string opening = h.TakeLog();
    while (h.state() == State::Waiting && off < row.answer.size()) {
        // Room() must stay above zero while the handshake waits: n would otherwise be 0 and the
        // loop would never advance.
        EXPECT_GT(h.Room(), 0u);
        const std::size_t n =
            std::min({piece, pastRoom ? piece : h.Room(), row.answer.size() - off});
        h.Take(row.answer.data() + off, n);
        off += n;
        // The piece just taken may have made it the handshake's turn to speak, as after the SOCKS5
        // method reply.
        h.Outgoing();
    }
    // An end of the connection matters only while the outcome is open; a verdict already reached
    // stands.
    if (h.state() == State::Waiting && row.closeAfter)
        h.Closed();
    Played p{h.state(), h.TakeLog(), std::string()};
    if (p.state == State::Failed) {
        EXPECT_EQ(h.FailureLine(), row.failure);
    }
    // The far end's first bytes may lie in two places. With "HTTP/1.0" behind the 12 bytes of
    // kOk5, reading byte by byte stops at 12 and the other 8 are still in the answer; fed all at
    // once, the 8 are in Leftover(). The sum must be the same.
    if (p.state == State::Granted)
        p.rest = h.Leftover() + row.answer.substr(off);
    EXPECT_FALSE(opening.empty());
    return p;
}

const std::string kRefused = "Tunnel refused.\r\n\r\n";
const std::string kMalformed = "SOCKS error: malformed reply.\r\n\r\n";
// Status 407 gives this line when no login was sent, and kAuthFailed when one was.
const std::string kAuthRequired = "Proxy authentication required.\r\n\r\n";
const std::string kAuthFailed = "Proxy authentication failed.\r\n\r\n";
// Has no full stop before the line end, unlike the lines around it; FailureLine() is compared to
// the letter.
const std::string kSocksAuthFailed = "SOCKS error: authentication failed\r\n\r\n";
// With a login, 401 also counts as failed authentication, while without one it is an ordinary
// refusal. For SOCKS5 the login makes method 2 a valid choice, which is malformed when it was not
// offered.
const ProxyLogin kAlice{"alice", "s3cret"};
const std::string kOk5 = "\x05\x00\x05\x00\x00\x01\x7f\x00\x00\x01\x1f\x90"s;
// The reply starts with 0, not with the version 4 of the request; 5A is 90, granted. Eight bytes
// make it complete.
const std::string kOk4 = "\x00\x5a\x00\x00\x00\x00\x00\x00"s;

TEST(TunnelHandshake, AnswersOfAProxy)
{
    // Expected in the rows whose dialogue gets past the method reply, as the request goes out only
    // then.
    const std::string request5 = "SOCKS5 request [CONNECT 127.0.0.1:62111 (IPv4 address)]\r\n";
    // A CONNECT status must have three digits: 200 and 204 grant, while 2000 and 4070 are refused.
    // A refusal needs only the status line, but a grant needs the blank line, or the far end's
    // first byte could not be found; a header of over 9000 bytes is given up. A SOCKS5 error code
    // settles the matter after two bytes, whereas a grant is read to the end of the bound address,
    // whose size hangs on its type: 4 bytes, a length byte and a name, or 16 bytes, each with 2
    // for the port.
    const AnswerRow rows[] = {
        {"CONNECT granted", ProxyProtocol::Connect,
         "HTTP/1.0 200 Connection established\r\nProxy-agent: x\r\n\r\n", false, State::Granted,
         "Tunnel answer [HTTP/1.0 200 Connection established]\r\n", "", ""},
        {"CONNECT granted, the far end's bytes behind it", ProxyProtocol::Connect,
         "HTTP/1.1 200 OK\r\n\r\nHTTP/1.0 200 OK\r\n\r\nPK", false, State::Granted,
         "Tunnel answer [HTTP/1.1 200 OK]\r\n", "", "HTTP/1.0 200 OK\r\n\r\nPK"},
        {"CONNECT granted, bare LF", ProxyProtocol::Connect, "HTTP/1.0 204 Fine\nX: y\n\nz", false,
         State::Granted, "Tunnel answer [HTTP/1.0 204 Fine]\r\n", "", "z"},
        {"CONNECT granted, status without a reason", ProxyProtocol::Connect, "HTTP/1.0 200\r\n\r\n",
         false, State::Granted, "Tunnel answer [HTTP/1.0 200]\r\n", "", ""},
        {"CONNECT forbidden", ProxyProtocol::Connect, "HTTP/1.0 403 Forbidden\r\n\r\n<html>", false,
         State::Failed, "Tunnel answer [HTTP/1.0 403 Forbidden]\r\n", kRefused, ""},
        {"CONNECT refused before the header ends", ProxyProtocol::Connect,
         "HTTP/1.0 407 Proxy Authentication Required\r\n", false, State::Failed,
         "Tunnel answer [HTTP/1.0 407 Proxy Authentication Required]\r\n", kAuthRequired, ""},
        {"CONNECT without credentials, 401", ProxyProtocol::Connect,
         "HTTP/1.0 401 Unauthorized\r\n\r\n", false, State::Failed,
         "Tunnel answer [HTTP/1.0 401 Unauthorized]\r\n", kRefused, ""},
        {"CONNECT with credentials, 407", ProxyProtocol::Connect,
         "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", false, State::Failed,
         "Tunnel answer [HTTP/1.1 407 Proxy Authentication Required]\r\n", kAuthFailed, "", kAlice},
        {"CONNECT with credentials, 401", ProxyProtocol::Connect,
         "HTTP/1.0 401 Unauthorized\r\n\r\n", false, State::Failed,
         "Tunnel answer [HTTP/1.0 401 Unauthorized]\r\n", kAuthFailed, "", kAlice},
        {"CONNECT with credentials, 4070", ProxyProtocol::Connect, "HTTP/1.0 4070 X\r\n\r\n", false,
         State::Failed, "Tunnel answer [HTTP/1.0 4070 X]\r\n", kRefused, "", kAlice},
        {"CONNECT with credentials granted", ProxyProtocol::Connect, "HTTP/1.0 200 OK\r\n\r\n",
         false, State::Granted, "Tunnel answer [HTTP/1.0 200 OK]\r\n", "", "", kAlice},
        {"CONNECT answered in SOCKS", ProxyProtocol::Connect, "\x05\xff"s, false, State::Failed,
         "Tunnel answer [\x05\xff]\r\n"s, kRefused, ""},
        {"CONNECT status of four digits", ProxyProtocol::Connect, "HTTP/1.0 2000 OK\r\n\r\n", false,
         State::Failed, "Tunnel answer [HTTP/1.0 2000 OK]\r\n", kRefused, ""},
        {"CONNECT status with a NUL", ProxyProtocol::Connect, "HTTP/1.0 200\0 OK\r\n\r\n"s, false,
         State::Failed, "Tunnel answer [HTTP/1.0 200]\r\n", kRefused, ""},
        {"CONNECT header without end", ProxyProtocol::Connect,
         "HTTP/1.0 200 OK\r\nX: " + std::string(9000, 'a'), false, State::Failed,
         "Tunnel answer [HTTP/1.0 200 OK]\r\n", kRefused, ""},
        {"CONNECT closed in the status line", ProxyProtocol::Connect, "HTTP/1.0 20", true,
         State::Failed, "Tunnel answer [HTTP/1.0 20]\r\n", kRefused, ""},
        {"CONNECT closed before the blank line", ProxyProtocol::Connect, "HTTP/1.0 200 OK\r\n\r",
         true, State::Failed, "Tunnel answer [HTTP/1.0 200 OK]\r\n", kRefused, ""},
        {"CONNECT closed at once", ProxyProtocol::Connect, "", true, State::Failed, "", kRefused,
         ""},
        {"CONNECT silent", ProxyProtocol::Connect, "HTTP/1.0 200 OK\r\n", false, State::Waiting, "",
         "", ""},

        {"SOCKS5 granted, IPv4 bound address", ProxyProtocol::Socks5, kOk5, false, State::Granted,
         request5 + "SOCKS5 answer [succeeded (0)]\r\n", "", ""},
        {"SOCKS5 granted, a name as bound address", ProxyProtocol::Socks5,
         "\x05\x00\x05\x00\x00\x03\x04name\x00\x50"s + "GET", false, State::Granted,
         request5 + "SOCKS5 answer [succeeded (0)]\r\n", "", "GET"},
        {"SOCKS5 granted, IPv6 bound address", ProxyProtocol::Socks5,
         "\x05\x00\x05\x00\x00\x04"s + std::string(18, '\x01'), false, State::Granted,
         request5 + "SOCKS5 answer [succeeded (0)]\r\n", "", ""},
        {"SOCKS5 granted, the far end's bytes behind it", ProxyProtocol::Socks5, kOk5 + "HTTP/1.0",
         false, State::Granted, request5 + "SOCKS5 answer [succeeded (0)]\r\n", "", "HTTP/1.0"},
        {"SOCKS5 connection refused", ProxyProtocol::Socks5,
         "\x05\x00\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00"s, false, State::Failed,
         request5 + "SOCKS5 answer [connection refused (5)]\r\n", kRefused, ""},
        {"SOCKS5 general failure, then closed", ProxyProtocol::Socks5, "\x05\x00\x05\x01"s, true,
         State::Failed, request5 + "SOCKS5 answer [general SOCKS server failure (1)]\r\n", kRefused,
         ""},
        {"SOCKS5 unassigned code", ProxyProtocol::Socks5, "\x05\x00\x05\x42"s, false, State::Failed,
         request5 + "SOCKS5 answer [unassigned reply code (66)]\r\n", kRefused, ""},
        {"SOCKS5 no acceptable method", ProxyProtocol::Socks5, "\x05\xff"s, false, State::Failed,
         "", "SOCKS error: no acceptable authentication method.\r\n\r\n", ""},
        {"SOCKS5 a method not offered", ProxyProtocol::Socks5, "\x05\x02"s, false, State::Failed,
         "SOCKS5 answer [05 02]\r\n", kMalformed, ""},
        {"SOCKS5 credentials accepted", ProxyProtocol::Socks5, "\x05\x02\x01\x00"s + kOk5.substr(2),
         false, State::Granted,
         "SOCKS5 authentication [user alice]\r\n" + request5 + "SOCKS5 answer [succeeded (0)]\r\n",
         "", "", kAlice},
        {"SOCKS5 credentials refused", ProxyProtocol::Socks5, "\x05\x02\x01\x01"s, false,
         State::Failed, "SOCKS5 authentication [user alice]\r\n", kSocksAuthFailed, "", kAlice},
        {"SOCKS5 credentials answered in version 5", ProxyProtocol::Socks5,
         "\x05\x02\x05\x00"s + kOk5.substr(2), false, State::Granted,
         "SOCKS5 authentication [user alice]\r\n" + request5 + "SOCKS5 answer [succeeded (0)]\r\n",
         "", "", kAlice},
        {"SOCKS5 credentials answered with junk", ProxyProtocol::Socks5, "\x05\x02\x48\x54"s, false,
         State::Failed, "SOCKS5 authentication [user alice]\r\nSOCKS5 answer [48 54]\r\n",
         kMalformed, "", kAlice},
        {"SOCKS5 closed in the credentials' reply", ProxyProtocol::Socks5, "\x05\x02\x01"s, true,
         State::Failed, "SOCKS5 authentication [user alice]\r\n",
         "SOCKS error: closed by the proxy.\r\n\r\n", "", kAlice},
        {"SOCKS5 credentials offered, none needed", ProxyProtocol::Socks5, kOk5, false,
         State::Granted, request5 + "SOCKS5 answer [succeeded (0)]\r\n", "", "", kAlice},
        {"SOCKS5 answered in SOCKS4", ProxyProtocol::Socks5, "\x00\x5a"s, false, State::Failed,
         "SOCKS5 answer [00 5A]\r\n", kMalformed, ""},
        {"SOCKS5 answered in HTTP", ProxyProtocol::Socks5, "HTTP/1.0 400 Bad Request\r\n\r\n",
         false, State::Failed, "SOCKS5 answer [48 54]\r\n", kMalformed, ""},
        {"SOCKS5 reply of another version", ProxyProtocol::Socks5,
         "\x05\x00\x04\x00\x00\x01\x00\x00\x00\x00\x00\x00"s, false, State::Failed,
         request5 + "SOCKS5 answer [04 00 00 01]\r\n", kMalformed, ""},
        {"SOCKS5 unknown address type", ProxyProtocol::Socks5,
         "\x05\x00\x05\x00\x00\x07\x00\x00\x00\x00"s, false, State::Failed,
         request5 + "SOCKS5 answer [05 00 00 07]\r\n", kMalformed, ""},
        {"SOCKS5 closed after the method", ProxyProtocol::Socks5, "\x05\x00"s, true, State::Failed,
         request5, "SOCKS error: closed by the proxy.\r\n\r\n", ""},
        {"SOCKS5 closed in the bound address", ProxyProtocol::Socks5, kOk5.substr(0, 8), true,
         State::Failed, request5, "SOCKS error: closed by the proxy.\r\n\r\n", ""},
        {"SOCKS5 closed at once", ProxyProtocol::Socks5, "", true, State::Failed, "",
         "SOCKS error: closed by the proxy.\r\n\r\n", ""},

        {"SOCKS4a granted", ProxyProtocol::Socks4a, kOk4, false, State::Granted,
         "SOCKS4a answer [request granted (90)]\r\n", "", ""},
        {"SOCKS4a granted, the far end's bytes behind it", ProxyProtocol::Socks4a, kOk4 + "HTTP",
         false, State::Granted, "SOCKS4a answer [request granted (90)]\r\n", "", "HTTP"},
        {"SOCKS4a rejected", ProxyProtocol::Socks4a, "\x00\x5b\x00\x00\x00\x00\x00\x00"s, false,
         State::Failed, "SOCKS4a answer [request rejected or failed (91)]\r\n", kRefused, ""},
        {"SOCKS4a no identd", ProxyProtocol::Socks4a, "\x00\x5c"s, true, State::Failed,
         "SOCKS4a answer [request rejected: the proxy cannot reach the client's identd (92)]\r\n",
         kRefused, ""},
        {"SOCKS4a reply of version 4", ProxyProtocol::Socks4a, "\x04\x5a\x00\x00\x00\x00\x00\x00"s,
         false, State::Failed, "SOCKS4a answer [04 5A 00 00 00 00 00 00]\r\n", kMalformed, ""},
        {"SOCKS4a answered in SOCKS5", ProxyProtocol::Socks4a, "\x05\xff"s, true, State::Failed,
         "SOCKS4a answer [05 FF]\r\n", kMalformed, ""},
        {"SOCKS4a closed in the reply", ProxyProtocol::Socks4a, "\x00\x5a\x00"s, true,
         State::Failed, "", "SOCKS error: closed by the proxy.\r\n\r\n", ""},
    };
    for (const AnswerRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The piece is larger than any answer, so Room() alone sets the size of each read.
        const Played whole = play(row, 1 << 20);
        EXPECT_EQ(whole.state, row.state);
        EXPECT_EQ(whole.log, row.log);
        EXPECT_EQ(whole.rest, row.rest);
        // Byte by byte the outcome is the same (a junk answer is logged as far as it was read).
        const Played bytes = play(row, 1);
        EXPECT_EQ(bytes.state, row.state);
        EXPECT_EQ(bytes.rest, row.rest);
        // All at once, past what the handshake asked for: nothing is lost either.
        const Played all = play(row, 1 << 20, true);
        EXPECT_EQ(all.state, row.state);
        EXPECT_EQ(all.rest, row.rest);
    }
}

} // namespace

namespace {

// What goes to the proxy when the entry has an account, and that no log line holds its
// password.
TEST(TunnelHandshake, CredentialsOnTheWire)
{
    // One target serves all the handshakes that go to this address, so the messages differ only by
    // protocol and login.
    const TunnelTarget t = target("127.0.0.1", 62111);
    std::string log;

    TunnelHandshake connect(ProxyProtocol::Connect, t, kAlice);
    EXPECT_EQ(connect.Outgoing(), "CONNECT 127.0.0.1:62111 HTTP/1.0\r\n"
                                  "Proxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n\r\n");
    log += connect.TakeLog();

    TunnelHandshake socks5(ProxyProtocol::Socks5, t, kAlice);
    // With a login two methods are offered, 00 for none and 02 for user name and password, and the
    // proxy picks. The password goes out only if it picks 02.
    EXPECT_EQ(socks5.Outgoing(), "\x05\x02\x00\x02"s);
    EXPECT_EQ(socks5.Take("\x05\x02", 2), State::Waiting);
    // The login message has its own version, 1, followed by each text with its length in front: 5
    // for the name, 6 for the password. The literal is split before "alice" because its "a" is a
    // hex digit and would join the escape.
    EXPECT_EQ(socks5.Outgoing(), "\x01\x05"
                                 "alice\x06"
                                 "s3cret"s);
    // A status of 00 accepts the login, and only then does the connect request follow.
    EXPECT_EQ(socks5.Take("\x01\x00", 2), State::Waiting);
    EXPECT_EQ(socks5.Outgoing(), "\x05\x01\x00\x01\x7f\x00\x00\x01\xf2\x9f"s);
    log += socks5.TakeLog();

    TunnelHandshake socks4a(ProxyProtocol::Socks4a, t, kAlice);
    // SOCKS4a has a field for a user name but none for a password, so the password is left out.
    EXPECT_EQ(socks4a.Outgoing(), "\x04\x01\xf2\x9f\x00\x00\x00\x01"
                                  "alice\x00"
                                  "127.0.0.1\x00"s);
    log += socks4a.TakeLog();

    // A SOCKS 4 proxy is given an address written as one; a name it could not take anyway.
    TunnelHandshake socks4(ProxyProtocol::Socks4a, t, kAlice, true);
    EXPECT_EQ(socks4.Outgoing(), "\x04\x01\xf2\x9f\x7f\x00\x00\x01"
                                 "alice\x00"s);
    log += socks4.TakeLog();
    TunnelHandshake socks4Name(ProxyProtocol::Socks4a, target("test.example", 80), {}, true);
    // A name has no address to put in the field, so the request takes the SOCKS4a form although
    // the plain one was asked for. The empty login leaves just the NUL of the user name.
    EXPECT_EQ(socks4Name.Outgoing(), "\x04\x01\x00\x50\x00\x00\x00\x01\x00"
                                     "test.example\x00"s);

    // Finding the user name shows that the log was really collected, without which the two checks
    // below would pass on an empty text. The encoded form must be absent too, as Basic credentials
    // are only Base64 and give the password back.
    EXPECT_NE(log.find("alice"), std::string::npos);
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
    EXPECT_EQ(log.find("YWxpY2U6czNjcmV0"), std::string::npos);
}

TEST(TunnelHandshake, RefusesCredentialsSocks5CannotCarry)
{
    // User name and password each have a one-byte length, so either one at 256 fails. As with an
    // overlong host, nothing is given out first, not even the greeting.
    for (const ProxyLogin& login :
         {ProxyLogin{std::string(256, 'u'), "pw"}, ProxyLogin{"alice", std::string(256, 'p')}}) {
        TunnelHandshake h(ProxyProtocol::Socks5, target("127.0.0.1", 80), login);
        EXPECT_EQ(h.Outgoing(), "");
        EXPECT_EQ(h.state(), State::Failed);
        EXPECT_EQ(h.FailureLine(), "SOCKS error: user name or password too long.\r\n\r\n");
    }
    // The longest login that fits, 255 bytes in both fields, must still get its greeting out.
    TunnelHandshake longest(ProxyProtocol::Socks5, target("127.0.0.1", 80),
                            ProxyLogin{std::string(255, 'u'), std::string(255, 'p')});
    EXPECT_EQ(longest.Outgoing(), "\x05\x02\x00\x02"s);
}

} // namespace

namespace {

// Whether the proxy spoke the protocol it was asked in, granting or refusing: what protocol
// detection tells apart from a server of another protocol.
TEST(TunnelHandshake, AnAnswerInTheProtocolAskedForIsTold)
{
    // Answered() is independent of the verdict: a refusal in the right protocol counts, and so
    // does a method reply after which the handshake is still waiting. An answer that merely
    // resembles the protocol does not, such as a four-digit HTTP status or a SOCKS4a reply with
    // the unknown code 1 instead of one like 5B.
    const struct
    {
        const char* name;
        ProxyProtocol protocol;
        std::string answer;
        bool answered;
    } rows[] = {
        {"CONNECT granted", ProxyProtocol::Connect, "HTTP/1.0 200 OK\r\n\r\n", true},
        {"CONNECT refused", ProxyProtocol::Connect, "HTTP/1.1 403 Forbidden\r\n\r\n", true},
        {"CONNECT answered in SOCKS 5", ProxyProtocol::Connect, "\x05\xff"s, false},
        {"CONNECT answered in junk", ProxyProtocol::Connect, "HTTP/1.0 2000 OK\r\n\r\n", false},
        {"SOCKS5 without an acceptable method", ProxyProtocol::Socks5, "\x05\xff"s, true},
        {"SOCKS5 method accepted", ProxyProtocol::Socks5, "\x05\x00"s, true},
        {"SOCKS5 answered in HTTP", ProxyProtocol::Socks5, "HTTP/1.0 400 Bad Request\r\n\r\n",
         false},
        {"SOCKS5 answered in SOCKS 4", ProxyProtocol::Socks5, "\x00\x5b"s, false},
        {"SOCKS4a rejected", ProxyProtocol::Socks4a, "\x00\x5b\0\0\0\0\0\0"s, true},
        {"SOCKS4a answered in SOCKS 5", ProxyProtocol::Socks4a, "\x05\xff"s, false},
        {"SOCKS4a with an unknown code", ProxyProtocol::Socks4a, "\x00\x01\0\0\0\0\0\0"s, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TunnelHandshake h(row.protocol, target("127.0.0.1", 62111));
        h.Outgoing();
        // Having sent the opening message proves nothing about the proxy, so the flag must still
        // be off here.
        EXPECT_FALSE(h.Answered());
        // The whole answer goes in at once without regard to Room(), which the handshake has to
        // accept.
        h.Take(row.answer.data(), row.answer.size());
        EXPECT_EQ(h.Answered(), row.answered);
    }
}

} // namespace
