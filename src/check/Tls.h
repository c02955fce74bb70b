#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// TLS as the probes and the built-in server need it, apart from any socket: a session takes
// the bytes that came from the peer, gives the bytes due to go to it, and carries plaintext
// both ways once its handshake is done. The caller keeps its own sockets and deadlines.
// Each system has its own implementation file (the system's own TLS library), picked by
// CMake; nothing here names one.

using Sha256Digest = std::array<unsigned char, 32>;

// "AB:CD:…": 32 bytes in upper-case hexadecimal pairs joined by colons, as certificate
// viewers show a fingerprint.
std::string Sha256Text(const Sha256Digest& digest);

// The certificate the peer presented in a handshake.
struct TlsCertificate
{
    std::string der;       // the certificate as sent, DER
    Sha256Digest sha256{}; // of `der`
    std::string subject;   // one line, e.g. "CN=example.org, O=Example"
    std::string issuer;    // the same form
};

// A private key and its self-signed certificate, made in memory and kept only there: the
// built-in server's identity for one process's life. Shared by every server session of
// that server; safe to use from several threads at once once made.
class TlsIdentity
{
public:
    struct Impl;

    // A fresh key and a certificate for `commonName`, valid from a day ago for a year (so a
    // clock a little behind the server's does not refuse it). Null on failure, `error` then
    // says why.
    static std::shared_ptr<const TlsIdentity> MakeSelfSigned(const std::string& commonName,
                                                             std::string& error);

    explicit TlsIdentity(std::unique_ptr<Impl> impl);
    ~TlsIdentity();
    TlsIdentity(const TlsIdentity&) = delete;
    TlsIdentity& operator=(const TlsIdentity&) = delete;

    // The certificate as the server sends it, with its SHA-256: what a client that talks to
    // this very server compares with what it was given.
    const TlsCertificate& Certificate() const;
    const Impl& impl() const { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

// How a client judges the server's certificate. Either way the handshake is finished with
// whatever certificate came, so that the caller can tell a tunnel that delivered another
// certificate ("intercepted") from one that broke the handshake ("error").
struct TlsClientOptions
{
    // Sent as SNI (unless it is an IP address) and, for SystemRoots, matched against the
    // certificate's names (an IP address against its IP entries).
    std::string serverName;
    enum class Verify {
        // The certificate must be exactly the one whose SHA-256 is `pinned`: the built-in
        // server's own. Nothing else passes, whoever signed it.
        Pinned,
        // The certificate must chain to the system's trusted roots (OpenSSL: its default
        // paths, so SSL_CERT_FILE / SSL_CERT_DIR point them elsewhere) and match
        // `serverName`.
        SystemRoots,
    };
    Verify verify = Verify::SystemRoots;
    Sha256Digest pinned{};
};

class TlsSession
{
public:
    enum class State {
        Handshaking, // more of the peer's bytes are needed (or ours are due: TakeOutgoing)
        Open,        // the handshake is done; plaintext flows both ways
        Closed,      // the peer ended the session cleanly (close_notify)
        Failed,      // FailureReason() says why; nothing more is read or written
    };

    static std::unique_ptr<TlsSession> Client(const TlsClientOptions& options);
    static std::unique_ptr<TlsSession> Server(std::shared_ptr<const TlsIdentity> identity);
    // A session that could not even be made: it reports why, as a failed handshake would.
    static std::unique_ptr<TlsSession> Broken(std::string reason);

    virtual ~TlsSession() = default;
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // The bytes that came from the peer's socket, in order. Returns the state after them.
    // A client starts its handshake on the first TakeOutgoing(), before any input.
    virtual State PutIncoming(const char* data, std::size_t n) = 0;
    // The bytes due to go to the peer's socket now (handshake records, encrypted
    // plaintext, the closing alert), emptied as they are taken. Call after every
    // PutIncoming, Write and Close; after a failure it may still hold the alert that says so.
    virtual std::string TakeOutgoing() = 0;
    // Plaintext to send. Kept until the handshake is done, then sent in order; a client
    // whose server's certificate did not pass its check sends none of it.
    virtual void Write(std::string_view plain) = 0;
    // The plaintext received so far and not yet taken.
    virtual std::string TakeReceived() = 0;
    // Ends the session cleanly: queues close_notify for TakeOutgoing().
    virtual void Close() = 0;
    // The peer's socket closed (read returned 0). During the handshake the session fails
    // ("the connection closed during the handshake"); an open one is Closed, as many
    // servers end an answer without close_notify (the caller judges what came by its bytes).
    virtual State PeerGone() = 0;

    virtual State state() const = 0;
    // Once Failed: a few words, e.g. "wrong version number", "handshake failure".
    virtual const std::string& FailureReason() const = 0;

    // A client once Open (or Closed after Open): the certificate the server presented,
    // whether it passed the check of the options, and if not why ("certificate has
    // expired", "the certificate is not the built-in server's own", …).
    virtual const TlsCertificate& PeerCertificate() const = 0;
    virtual bool PeerTrusted() const = 0;
    virtual const std::string& DistrustReason() const = 0;

protected:
    TlsSession() = default;
};
