// The tunnel set-up dialogue, fed arbitrary proxy bytes in arbitrary pieces.
#include "FuzzSupport.h"
#include "check/Tunnel.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const ProxyProtocol protocols[] = {ProxyProtocol::Connect, ProxyProtocol::Socks4a,
                                       ProxyProtocol::Socks5};
    // The first byte drives several choices at once. 200 gives Socks5 (200 % 3 = 2), pieces of 3
    // bytes (1 + 66 % 32), pieces allowed past the room, the named host, and a close at the end.
    const ProxyProtocol protocol = protocols[data[0] % 3];
    const size_t piece = 1 + (data[0] / 3) % 32;
    const bool pastRoom = data[0] >= 192;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t total = size - 1;

    TunnelTarget target;
    target.host = data[0] & 1 ? "127.0.0.1" : "www.example.com";
    target.port = 62111;
    TunnelHandshake h(protocol, target);
    using State = TunnelHandshake::State;
    std::string log;
    size_t off = 0;
    FUZZ_CHECK(!h.Outgoing().empty());
    while (h.state() == State::Waiting && off < total) {
        // A waiting dialogue must have room: with n capped to a room of 0, off would stand still
        // and this loop would never end.
        FUZZ_CHECK(h.Room() > 0);
        size_t n = std::min(piece, total - off);
        if (!pastRoom)
            n = std::min(n, h.Room());
        h.Take(bytes + off, n);
        off += n;
        h.Outgoing();
        log += h.TakeLog();
    }
    // Only an even first byte reports the close, so a dialogue that is still waiting at the end is
    // examined too.
    if (h.state() == State::Waiting && data[0] % 2 == 0)
        h.Closed();
    log += h.TakeLog();
    // A line feed at index 0 fails through i > 0, which also keeps log[i - 1] inside the string.
    for (size_t i = log.find('\n'); i != std::string::npos; i = log.find('\n', i + 1))
        FUZZ_CHECK(i > 0 && log[i - 1] == '\r');
    FUZZ_CHECK(log.empty() || log.ends_with("\r\n"));
    if (h.state() == State::Failed) {
        FUZZ_CHECK(h.FailureLine().ends_with(".\r\n\r\n"));
        FUZZ_CHECK(h.Leftover().empty());
    } else {
        FUZZ_CHECK(h.FailureLine().empty());
    }
    if (h.state() == State::Granted) {
        // What came past the answer is the end of what was fed, never more.
        const std::string fed(bytes, off);
        FUZZ_CHECK(fed.ends_with(h.Leftover()));
        // In "HTTP/1.0 200" index 9 is the first digit of the status, so only a 2xx answer may
        // open the tunnel. For the SOCKS forms at least 8 bytes must have been used up, the length
        // of a SOCKS4 reply.
        if (protocol == ProxyProtocol::Connect)
            FUZZ_CHECK(fed.starts_with("HTTP/") && fed[9] == '2');
        else
            FUZZ_CHECK(fed.size() - h.Leftover().size() >= 8);
    }
    // A finished dialogue takes nothing more.
    const State end = h.state();
    if (end != State::Waiting) {
        FUZZ_CHECK(h.Take("x", 1) == end && h.Room() == 0 && h.Outgoing().empty());
    }
    return 0;
}
