#include "check/Tls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace {

struct CtxFree
{
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<SSL_CTX, CtxFree>;

// The reason of the newest error on this thread's queue, in OpenSSL's own words, with the
// queue emptied so that the next operation starts clean.
std::string TakeErrorReason(const char* fallback)
{
    std::string reason;
    while (unsigned long code = ERR_get_error()) {
        const char* text = ERR_reason_error_string(code);
        reason = text != nullptr ? text : "error " + std::to_string(ERR_GET_REASON(code));
    }
    return reason.empty() ? fallback : reason;
}

std::string NameLine(const X509_NAME* name)
{
    if (name == nullptr)
        return {};
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr)
        return {};
    // Control and non-ASCII bytes come out escaped: the name is the peer's, and it goes into
    // the log and the JSON.
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_ONELINE & ~XN_FLAG_SPC_EQ);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string line(data, n > 0 ? static_cast<std::size_t>(n) : 0);
    BIO_free(bio);
    return line;
}

TlsCertificate Describe(X509* cert)
{
    TlsCertificate out;
    if (cert == nullptr)
        return out;
    int n = i2d_X509(cert, nullptr);
    if (n > 0) {
        out.der.resize(static_cast<std::size_t>(n));
        auto* p = reinterpret_cast<unsigned char*>(out.der.data());
        i2d_X509(cert, &p);
    }
    unsigned int len = 0;
    X509_digest(cert, EVP_sha256(), out.sha256.data(), &len);
    out.subject = NameLine(X509_get_subject_name(cert));
    out.issuer = NameLine(X509_get_issuer_name(cert));
    return out;
}

bool IsIpAddress(const std::string& host)
{
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// Every certificate is taken during the handshake, so that it ends and the probe can tell
// another certificate from a broken handshake; the verdict is read afterwards.
int AcceptAny(int, X509_STORE_CTX*) { return 1; }

SSL_CTX* NewContext(const SSL_METHOD* method, OSSL_LIB_CTX* lib = nullptr)
{
    SSL_CTX* ctx = SSL_CTX_new_ex(lib, nullptr, method);
    if (ctx == nullptr)
        return nullptr;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return ctx;
}

// The client context: loading the system's roots takes milliseconds, so it is made once and
// shared, and made again only when SSL_CERT_FILE or SSL_CERT_DIR changed since.
std::shared_ptr<SSL_CTX> ClientContext()
{
    static std::mutex mutex;
    static std::shared_ptr<SSL_CTX> ctx;
    static std::string key;
    auto env = [](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr ? std::string(v) : std::string("\x01");
    };
    std::string now =
        env(X509_get_default_cert_file_env()) + '\0' + env(X509_get_default_cert_dir_env());
    std::lock_guard lock(mutex);
    if (ctx == nullptr || now != key) {
        SSL_CTX* fresh = NewContext(TLS_client_method());
        if (fresh == nullptr)
            return nullptr;
        SSL_CTX_set_default_verify_paths(fresh);
        ERR_clear_error();
        SSL_CTX_set_verify(fresh, SSL_VERIFY_PEER, AcceptAny);
        ctx.reset(fresh, SSL_CTX_free);
        key = now;
    }
    return ctx;
}

// OpenSSL 3 looks its algorithms up in the library context's store many times in every
// handshake, each time under the store's lock; with a handshake on every thread at once,
// the threads spent more time passing that lock's cache line between them than in the
// lookups. So the built-in server and its own probes work in a few library contexts of
// their own, each thread in one of them, picked when it makes its first session (a session
// then stays in its context, on whichever thread it goes on). Made when first needed and
// kept to the end of the process, as their contexts' sessions may be.
constexpr int kLanes = 8;

struct Lane
{
    std::once_flag made;
    OSSL_LIB_CTX* lib = nullptr;
    std::shared_ptr<SSL_CTX> pinned;
};

int ThisThreadsLane()
{
    static std::atomic<int> next{0};
    thread_local const int lane = next++ % kLanes;
    return lane;
}

// The TLS 1.3 suites with the cheapest key schedule first (SHA-256 rather than SHA-384):
// the built-in server and its own probes agree on it, and nothing else is asked of them.
constexpr const char* kOwnSuites =
    "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

// Every chain is taken as it is: the pinned digest is the whole check.
int SkipChain(X509_STORE_CTX*, void*) { return 1; }

// The context of a client that takes only a pinned certificate: its digest is the whole
// check, so no chain is built and nothing is looked up in the system's roots, which for a
// certificate they do not hold means a walk of the roots' directory in every handshake.
SSL_CTX* NewPinnedContext(OSSL_LIB_CTX* lib)
{
    SSL_CTX* ctx = NewContext(TLS_client_method(), lib);
    if (ctx == nullptr)
        return nullptr;
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_cert_verify_callback(ctx, SkipChain, nullptr);
    SSL_CTX_set_ciphersuites(ctx, kOwnSuites);
    return ctx;
}

Lane& LaneOf(int index)
{
    static std::array<Lane, kLanes>* lanes = new std::array<Lane, kLanes>;
    Lane& lane = (*lanes)[static_cast<std::size_t>(index)];
    std::call_once(lane.made, [&lane] {
        lane.lib = OSSL_LIB_CTX_new();
        if (lane.lib != nullptr)
            lane.pinned.reset(NewPinnedContext(lane.lib), SSL_CTX_free);
    });
    return lane;
}

// The context of a client that takes only a pinned certificate: its digest is the whole
// check, so no chain is built and nothing is looked up in the system's roots, which for a
// certificate they do not hold means a walk of the roots' directory in every handshake.
std::shared_ptr<SSL_CTX> PinnedContext() { return LaneOf(ThisThreadsLane()).pinned; }

} // namespace

struct TlsIdentity::Impl
{
    TlsCertificate certificate;
    std::string keyDer; // PKCS #8, to make the key again in each lane's library context
    // The server's context in each lane, made from the certificate and the key when a
    // thread of that lane first serves.
    mutable std::array<std::once_flag, kLanes> made;
    mutable std::array<CtxPtr, kLanes> ctx;

    Impl() = default;
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    // The context of the lane of the calling thread; null when it cannot be made.
    SSL_CTX* ContextOfThisThread() const;
};

namespace {

SSL_CTX* NewServerContext(OSSL_LIB_CTX* lib, const TlsIdentity::Impl& identity)
{
    X509* made = X509_new_ex(lib, nullptr);
    const auto* certBytes = reinterpret_cast<const unsigned char*>(identity.certificate.der.data());
    // On failure d2i_X509 frees what it was given.
    std::unique_ptr<X509, decltype(&X509_free)> cert(
        made != nullptr
            ? d2i_X509(&made, &certBytes, static_cast<long>(identity.certificate.der.size()))
            : nullptr,
        X509_free);
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(identity.keyDer.data());
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        d2i_AutoPrivateKey_ex(nullptr, &keyBytes, static_cast<long>(identity.keyDer.size()), lib,
                              nullptr),
        EVP_PKEY_free);
    CtxPtr ctx(NewContext(TLS_server_method(), lib));
    if (cert == nullptr || key == nullptr || ctx == nullptr ||
        SSL_CTX_use_certificate(ctx.get(), cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1)
        return nullptr;
    // A probe makes one connection and never resumes it: tickets would only cost time.
    SSL_CTX_set_num_tickets(ctx.get(), 0);
    SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_OFF);
    return ctx.release();
}

} // namespace

TlsIdentity::Impl::~Impl() { OPENSSL_cleanse(keyDer.data(), keyDer.size()); }

SSL_CTX* TlsIdentity::Impl::ContextOfThisThread() const
{
    const int index = ThisThreadsLane();
    const Lane& lane = LaneOf(index);
    const auto at = static_cast<std::size_t>(index);
    std::call_once(made[at], [&] {
        if (lane.lib != nullptr)
            ctx[at].reset(NewServerContext(lane.lib, *this));
    });
    return ctx[at].get();
}

TlsIdentity::TlsIdentity(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
TlsIdentity::~TlsIdentity() = default;
const TlsCertificate& TlsIdentity::Certificate() const { return m_impl->certificate; }

std::shared_ptr<const TlsIdentity> TlsIdentity::MakeSelfSigned(const std::string& commonName,
                                                               std::string& error)
{
    ERR_clear_error();
    auto fail = [&](const char* what) {
        error = std::string(what) + ": " + TakeErrorReason("unknown error");
        return nullptr;
    };
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (key == nullptr)
        return fail("making the key failed");
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (cert == nullptr)
        return fail("making the certificate failed");
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return fail("no random serial number");
    serial[0] &= 0x7f; // a positive number
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    bool ok = bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr;
    BN_free(bn);
    X509_NAME* name = X509_get_subject_name(cert.get());
    ok = ok && X509_set_version(cert.get(), 2) == 1 &&
         X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                    -1, 0) == 1 &&
         X509_set_issuer_name(cert.get(), name) == 1 &&
         X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600) != nullptr &&
         X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600) != nullptr &&
         X509_set_pubkey(cert.get(), key.get()) == 1 &&
         X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
    if (!ok)
        return fail("making the certificate failed");

    auto impl = std::make_unique<Impl>();
    impl->certificate = Describe(cert.get());
    unsigned char* keyBytes = nullptr;
    const int keyLength = i2d_PrivateKey(key.get(), &keyBytes);
    if (keyLength <= 0)
        return fail("the server's TLS context failed");
    impl->keyDer.assign(reinterpret_cast<const char*>(keyBytes),
                        static_cast<std::size_t>(keyLength));
    OPENSSL_clear_free(keyBytes, static_cast<std::size_t>(keyLength));
    // Made once here, so that a key or certificate the library will not serve with fails
    // the start rather than every connection.
    if (impl->ContextOfThisThread() == nullptr)
        return fail("the server's TLS context failed");
    return std::make_shared<const TlsIdentity>(std::move(impl));
}

namespace {

class OpenSslSession final : public TlsSession
{
public:
    OpenSslSession(SSL* ssl, bool client, TlsClientOptions options,
                   std::shared_ptr<const TlsIdentity> identity)
        : m_ssl(ssl), m_client(client), m_options(std::move(options)),
          m_identity(std::move(identity))
    {
        m_in = BIO_new(BIO_s_mem());
        m_out = BIO_new(BIO_s_mem());
        if (m_in == nullptr || m_out == nullptr) {
            BIO_free(m_in);
            BIO_free(m_out);
            m_in = m_out = nullptr;
            fail("no memory");
            return;
        }
        // An empty input means "more to come", not the end.
        BIO_set_mem_eof_return(m_in, -1);
        SSL_set_bio(m_ssl, m_in, m_out);
        if (m_client)
            SSL_set_connect_state(m_ssl);
        else
            SSL_set_accept_state(m_ssl);
    }
    ~OpenSslSession() override { SSL_free(m_ssl); }

    State PutIncoming(const char* data, std::size_t n) override
    {
        if (m_state == State::Failed || m_state == State::Closed)
            return m_state;
        while (n > 0) {
            int chunk = static_cast<int>(std::min<std::size_t>(n, 1 << 20));
            if (BIO_write(m_in, data, chunk) != chunk) {
                fail("no memory");
                return m_state;
            }
            data += chunk;
            n -= static_cast<std::size_t>(chunk);
        }
        pump();
        return m_state;
    }

    std::string TakeOutgoing() override
    {
        if (m_state == State::Handshaking && !m_started) {
            m_started = true;
            pump();
        }
        std::string out;
        char* data = nullptr;
        long n = BIO_get_mem_data(m_out, &data);
        if (n > 0) {
            out.assign(data, static_cast<std::size_t>(n));
            (void)BIO_reset(m_out);
        }
        return out;
    }

    void Write(std::string_view plain) override
    {
        if (m_state == State::Failed || m_state == State::Closed)
            return;
        m_pending.append(plain);
        pump();
    }

    std::string TakeReceived() override { return std::exchange(m_received, {}); }

    void Close() override
    {
        if (m_state == State::Open) {
            ERR_clear_error();
            SSL_shutdown(m_ssl);
            ERR_clear_error();
        }
        if (m_state != State::Failed)
            m_state = State::Closed;
    }

    State PeerGone() override
    {
        if (m_state == State::Handshaking)
            fail("the connection closed during the handshake");
        else if (m_state == State::Open)
            // An answer that a server ends by closing without close_notify is still judged
            // by its bytes, which a cut would change.
            m_state = State::Closed;
        return m_state;
    }

    State state() const override { return m_state; }
    const std::string& FailureReason() const override { return m_failure; }
    const TlsCertificate& PeerCertificate() const override { return m_peer; }
    bool PeerTrusted() const override { return m_trusted; }
    const std::string& DistrustReason() const override { return m_distrust; }

private:
    void fail(std::string reason)
    {
        if (m_state == State::Failed)
            return;
        m_state = State::Failed;
        m_failure = std::move(reason);
        m_pending.clear();
    }

    void judgePeer()
    {
        X509* cert = SSL_get0_peer_certificate(m_ssl);
        if (cert == nullptr) {
            m_distrust = "the server presented no certificate";
            return;
        }
        m_peer = Describe(cert);
        if (m_options.verify == TlsClientOptions::Verify::Pinned) {
            m_trusted = m_peer.sha256 == m_options.pinned;
            if (!m_trusted)
                m_distrust = "the certificate is not the built-in server's own";
            return;
        }
        long result = SSL_get_verify_result(m_ssl);
        m_trusted = result == X509_V_OK;
        if (!m_trusted)
            m_distrust = X509_verify_cert_error_string(result);
    }

    void pump()
    {
        ERR_clear_error();
        if (m_state == State::Handshaking) {
            int r = SSL_do_handshake(m_ssl);
            if (r != 1) {
                int e = SSL_get_error(m_ssl, r);
                if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
                    fail(TakeErrorReason("handshake failed"));
                return;
            }
            m_state = State::Open;
            if (m_client)
                judgePeer();
        }
        if (m_state != State::Open)
            return;
        // A client never sends over a session whose certificate did not pass.
        if (!m_pending.empty() && (!m_client || m_trusted)) {
            std::size_t done = 0;
            while (done < m_pending.size()) {
                int chunk =
                    static_cast<int>(std::min<std::size_t>(m_pending.size() - done, 1 << 14));
                int w = SSL_write(m_ssl, m_pending.data() + done, chunk);
                if (w <= 0) {
                    fail(TakeErrorReason("write failed"));
                    return;
                }
                done += static_cast<std::size_t>(w);
            }
            m_pending.clear();
        }
        char buf[16384];
        for (;;) {
            int r = SSL_read(m_ssl, buf, sizeof buf);
            if (r > 0) {
                m_received.append(buf, static_cast<std::size_t>(r));
                continue;
            }
            int e = SSL_get_error(m_ssl, r);
            if (e == SSL_ERROR_ZERO_RETURN)
                m_state = State::Closed;
            else if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
                fail(TakeErrorReason("read failed"));
            return;
        }
    }

    SSL* m_ssl;
    BIO* m_in = nullptr;
    BIO* m_out = nullptr;
    bool m_client;
    TlsClientOptions m_options;
    std::shared_ptr<const TlsIdentity> m_identity; // keeps the server's context alive
    State m_state = State::Handshaking;
    bool m_started = false;
    std::string m_failure;
    std::string m_pending;
    std::string m_received;
    TlsCertificate m_peer;
    bool m_trusted = false;
    std::string m_distrust;
};

} // namespace

std::unique_ptr<TlsSession> TlsSession::Client(const TlsClientOptions& options)
{
    ERR_clear_error();
    const bool pinned = options.verify == TlsClientOptions::Verify::Pinned;
    std::shared_ptr<SSL_CTX> ctx = pinned ? PinnedContext() : ClientContext();
    SSL* ssl = ctx != nullptr ? SSL_new(ctx.get()) : nullptr;
    if (ssl == nullptr)
        return TlsSession::Broken(TakeErrorReason("no TLS context"));
    const std::string& host = options.serverName;
    bool ip = IsIpAddress(host);
    bool ok = true;
    if (!host.empty() && !ip) {
        // SSL_set_tlsext_host_name is a macro with a C cast; this is what it expands to.
        std::string name = host;
        ok = SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, name.data()) ==
             1;
    }
    if (ok && options.verify == TlsClientOptions::Verify::SystemRoots) {
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        if (ip)
            ok = X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
        else
            ok = SSL_set1_host(ssl, host.c_str()) == 1;
    }
    if (!ok) {
        SSL_free(ssl);
        return TlsSession::Broken(TakeErrorReason("bad server name"));
    }
    return std::make_unique<OpenSslSession>(ssl, true, options, nullptr);
}

std::unique_ptr<TlsSession> TlsSession::Server(std::shared_ptr<const TlsIdentity> identity)
{
    ERR_clear_error();
    SSL_CTX* ctx = identity != nullptr ? identity->impl().ContextOfThisThread() : nullptr;
    SSL* ssl = ctx != nullptr ? SSL_new(ctx) : nullptr;
    if (ssl == nullptr)
        return TlsSession::Broken(TakeErrorReason("no TLS identity"));
    return std::make_unique<OpenSslSession>(ssl, false, TlsClientOptions{}, std::move(identity));
}
