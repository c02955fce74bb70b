// The TLS client fed arbitrary bytes from the far end of a tunnel, in arbitrary pieces,
// before its handshake is done: what a proxy (or whatever it put in the server's place)
// sends back to the client's hello.
#include "FuzzSupport.h"
#include "check/Tls.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t piece = 1 + static_cast<size_t>(data[0] % 64) * 37;
    const bool closeAtEnd = data[0] & 0x80;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t total = size - 1;

    TlsClientOptions options;
    options.serverName = data[0] & 0x40 ? "127.0.0.1" : "www.example.com";
    options.verify =
        data[0] & 0x20 ? TlsClientOptions::Verify::Pinned : TlsClientOptions::Verify::SystemRoots;
    // No certificate of this digest can be made up: a pinned session never trusts its peer.
    options.pinned.fill(0x5a);
    auto session = TlsSession::Client(options);
    using State = TlsSession::State;
    FUZZ_CHECK(!session->TakeOutgoing().empty());
    session->Write("GET / HTTP/1.0\r\n\r\n");
    size_t off = 0;
    while (session->state() == State::Handshaking && off < total) {
        const size_t n = std::min(piece, total - off);
        session->PutIncoming(bytes + off, n);
        off += n;
        session->TakeOutgoing();
    }
    if (closeAtEnd)
        session->PeerGone();
    const State end = session->state();
    if (end == State::Failed) {
        FUZZ_CHECK(!session->FailureReason().empty());
        FUZZ_CHECK(session->TakeReceived().empty());
        // A failed session takes nothing more and stays failed.
        FUZZ_CHECK(session->PutIncoming("\x16\x03\x03\x00\x01\x01", 6) == State::Failed);
    }
    if (end == State::Open && options.verify == TlsClientOptions::Verify::Pinned)
        FUZZ_CHECK(!session->PeerTrusted());
    if (closeAtEnd)
        FUZZ_CHECK(end != State::Handshaking);
    return 0;
}
