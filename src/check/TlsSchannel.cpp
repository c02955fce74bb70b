#include <windows.h>
#include <winsock2.h>

#include "check/Tls.h"

#include <bcrypt.h>
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

// TLS with Windows' own Schannel through SSPI, on memory buffers: the records the peer sent
// go in as SECBUFFER_TOKEN (handshake) or SECBUFFER_DATA (afterwards), and what Schannel
// gives back is queued for the caller's socket.

namespace {

// Wine's Schannel keeps its handles in a table that it grows and changes without a lock,
// so two threads that start or end sessions at once can corrupt it. Every SSPI call here
// therefore takes this lock; on Windows it costs a probe no more than the handshake's own
// arithmetic, and the probes' time is spent waiting on the network.
std::mutex& SspiLock()
{
    static std::mutex lock;
    return lock;
}

std::wstring Wide(const std::string& text)
{
    if (text.empty())
        return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string Utf8(const wchar_t* text, std::size_t length)
{
    if (length == 0)
        return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr,
                                nullptr);
    std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr,
                            nullptr);
    return out;
}

std::string Hex32(unsigned long code)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08lX", code);
    return buf;
}

// A few words for what Schannel answered, with its code for the rest.
std::string StatusText(SECURITY_STATUS status)
{
    const char* words = nullptr;
    switch (status) {
    case SEC_E_ILLEGAL_MESSAGE:
        words = "the peer sent a message that is not TLS";
        break;
    case SEC_E_INVALID_TOKEN:
        words = "the peer's records are not valid TLS";
        break;
    case SEC_E_MESSAGE_ALTERED:
        words = "a record was altered on the way";
        break;
    case SEC_E_DECRYPT_FAILURE:
        words = "a record could not be decrypted";
        break;
    case SEC_E_ALGORITHM_MISMATCH:
        words = "no protocol version or cipher in common";
        break;
    case SEC_E_UNSUPPORTED_FUNCTION:
        words = "the system's TLS cannot do this here";
        break;
    case SEC_E_NO_CREDENTIALS:
    case SEC_E_UNKNOWN_CREDENTIALS:
        words = "the system's TLS does not take this certificate or key";
        break;
    case SEC_E_INTERNAL_ERROR:
        words = "the system's TLS failed";
        break;
    case SEC_E_INSUFFICIENT_MEMORY:
        words = "no memory";
        break;
    case SEC_E_CONTEXT_EXPIRED:
        words = "the session has ended";
        break;
    default:
        break;
    }
    std::string code = "SSPI " + Hex32(static_cast<unsigned long>(status));
    return words != nullptr ? std::string(words) + " (" + code + ")" : code;
}

bool Sha256Of(const BYTE* data, DWORD size, Sha256Digest& digest)
{
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
        return false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) == 0;
    ok = ok && BCryptHashData(hash, const_cast<BYTE*>(data), size, 0) == 0 &&
         BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0) == 0;
    if (hash != nullptr)
        BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(alg, 0);
    return ok;
}

// "C=JP, O=Example, CN=example.org": the name's parts in the certificate's own order, as
// OpenSSL writes a name on Linux, so that a verdict reads the same from either build. The
// name is the peer's: control characters and bytes past ASCII come out as \XX, since the
// line goes into the log and the JSON.
std::string NameLine(const CERT_NAME_BLOB& name)
{
    CERT_NAME_INFO* info = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_UNICODE_NAME, name.pbData, name.cbData,
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, &info, &size))
        return {};
    std::string out;
    for (DWORD i = 0; i < info->cRDN; ++i) {
        const CERT_RDN& rdn = info->rgRDN[i];
        for (DWORD j = 0; j < rdn.cRDNAttr; ++j) {
            const CERT_RDN_ATTR& attr = rdn.rgRDNAttr[j];
            if (!out.empty())
                out += j == 0 ? ", " : " + ";
            PCCRYPT_OID_INFO oid = CryptFindOIDInfo(CRYPT_OID_INFO_OID_KEY, attr.pszObjId,
                                                    CRYPT_RDN_ATTR_OID_GROUP_ID);
            if (oid != nullptr && oid->pwszName != nullptr)
                out += Utf8(oid->pwszName, wcslen(oid->pwszName));
            else
                out += attr.pszObjId;
            out += '=';
            std::string value;
            if (attr.dwValueType != CERT_RDN_ENCODED_BLOB &&
                attr.dwValueType != CERT_RDN_OCTET_STRING) {
                const auto* text = reinterpret_cast<const wchar_t*>(attr.Value.pbData);
                std::size_t length = attr.Value.cbData / sizeof(wchar_t);
                // The decoder may count the string's terminating null.
                while (length > 0 && text[length - 1] == L'\0')
                    --length;
                value = Utf8(text, length);
            }
            bool quote = value.find_first_of(",+\"<>;\\") != std::string::npos;
            if (quote)
                out += '"';
            for (char ch : value) {
                const auto c = static_cast<unsigned char>(ch);
                if (c < 0x20 || c >= 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\%02X", c);
                    out += buf;
                } else {
                    if (quote && (c == '"' || c == '\\'))
                        out += '\\';
                    out += ch;
                }
            }
            if (quote)
                out += '"';
        }
    }
    LocalFree(info);
    return out;
}

TlsCertificate Describe(PCCERT_CONTEXT cert)
{
    TlsCertificate out;
    if (cert == nullptr)
        return out;
    out.der.assign(reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded);
    Sha256Of(cert->pbCertEncoded, cert->cbCertEncoded, out.sha256);
    out.subject = NameLine(cert->pCertInfo->Subject);
    out.issuer = NameLine(cert->pCertInfo->Issuer);
    return out;
}

bool IsIpAddress(const std::string& host)
{
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// Whether the bytes at the start of what the server sent can begin a TLS record: a known
// content type, protocol version 3.x and a length within the largest record. Schannel
// itself may wait for as many bytes as a plain "HTTP/1.0 …" would claim as a length, so a
// server that answers in plain text is told at once instead of at the time-out.
bool CanBeginRecord(const std::string& in)
{
    if (in.empty())
        return true;
    const auto type = static_cast<unsigned char>(in[0]);
    if (type < 20 || type > 23)
        return false;
    if (in.size() >= 2 && static_cast<unsigned char>(in[1]) != 3)
        return false;
    if (in.size() >= 5) {
        const std::size_t length = static_cast<std::size_t>(static_cast<unsigned char>(in[3]))
                                       << 8 |
                                   static_cast<unsigned char>(in[4]);
        if (length > (1u << 14) + 2048)
            return false;
    }
    return true;
}

// Whether the certificate names `address` among its subject alternative names; an address
// is never matched against the common name, as browsers and OpenSSL do.
bool HasIpEntry(PCCERT_CONTEXT cert, const std::string& address)
{
    unsigned char want[16];
    DWORD wantSize = 0;
    if (inet_pton(AF_INET, address.c_str(), want) == 1)
        wantSize = 4;
    else if (inet_pton(AF_INET6, address.c_str(), want) == 1)
        wantSize = 16;
    else
        return false;
    const CERT_INFO* info = cert->pCertInfo;
    const CERT_EXTENSION* ext =
        CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
    if (ext == nullptr)
        return false;
    CERT_ALT_NAME_INFO* names = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, ext->Value.pbData,
                             ext->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size))
        return false;
    bool found = false;
    for (DWORD i = 0; i < names->cAltEntry && !found; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
        found = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS &&
                entry.IPAddress.cbData == wantSize &&
                std::equal(want, want + wantSize, entry.IPAddress.pbData);
    }
    LocalFree(names);
    return found;
}

struct CertFree
{
    void operator()(PCCERT_CONTEXT cert) const { CertFreeCertificateContext(cert); }
};
using CertPtr = std::unique_ptr<const CERT_CONTEXT, CertFree>;

// One SSPI credential handle; a handle serves any number of sessions.
class Credentials
{
public:
    Credentials(ULONG use, SCHANNEL_CRED& data)
    {
        std::lock_guard lock(SspiLock());
        TimeStamp expiry{};
        m_status = AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W), use,
                                             nullptr, &data, nullptr, nullptr, &m_handle, &expiry);
    }
    ~Credentials()
    {
        if (ok()) {
            std::lock_guard lock(SspiLock());
            FreeCredentialsHandle(&m_handle);
        }
    }
    Credentials(const Credentials&) = delete;
    Credentials& operator=(const Credentials&) = delete;

    bool ok() const { return m_status == SEC_E_OK; }
    SECURITY_STATUS status() const { return m_status; }
    CredHandle* handle() { return &m_handle; }

private:
    CredHandle m_handle{};
    SECURITY_STATUS m_status = SEC_E_INTERNAL_ERROR;
};

// The client's credentials are the same for every session, so they are made once.
// Schannel judges no certificate itself (manual validation): the handshake ends with
// whatever certificate came, and the session judges it afterwards, so that another
// certificate reads as interception rather than as a broken handshake.
std::shared_ptr<Credentials> ClientCredentials()
{
    static std::mutex mutex;
    static std::shared_ptr<Credentials> credentials;
    std::lock_guard lock(mutex);
    if (credentials == nullptr || !credentials->ok()) {
        SCHANNEL_CRED data{};
        data.dwVersion = SCHANNEL_CRED_VERSION;
        data.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
        data.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS |
                       SCH_CRED_NO_SERVERNAME_CHECK;
        credentials = std::make_shared<Credentials>(SECPKG_CRED_OUTBOUND, data);
    }
    return credentials;
}

// Why the system does not trust a chain, in the words OpenSSL uses on Linux, so that a
// verdict reads the same from either build.
std::string DistrustText(DWORD error, PCCERT_CHAIN_CONTEXT chain)
{
    switch (error) {
    case static_cast<DWORD>(CERT_E_EXPIRED):
        return "certificate has expired";
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH):
        return "hostname mismatch";
    case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT): {
        const CERT_SIMPLE_CHAIN* simple = chain->cChain > 0 ? chain->rgpChain[0] : nullptr;
        if (simple != nullptr && simple->cElement == 1)
            return "self-signed certificate";
        return "self-signed certificate in certificate chain";
    }
    case static_cast<DWORD>(CERT_E_CHAINING):
        return "unable to get local issuer certificate";
    case static_cast<DWORD>(CERT_E_WRONG_USAGE):
        return "unsupported certificate purpose";
    case static_cast<DWORD>(TRUST_E_CERT_SIGNATURE):
        return "certificate signature failure";
    case static_cast<DWORD>(CERT_E_REVOKED):
        return "certificate revoked";
    default:
        return "the system does not trust the certificate (" + Hex32(error) + ")";
    }
}

// The chain's own findings, which the SSL policy does not always turn into an error (Wine
// passes a chain that ends at an unknown issuer). Empty when none counts against it;
// revocation is not asked for, so its "unknown" says nothing.
std::string ChainStatusText(PCCERT_CHAIN_CONTEXT chain)
{
    DWORD status = chain->TrustStatus.dwErrorStatus &
                   ~static_cast<DWORD>(CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                                       CERT_TRUST_IS_OFFLINE_REVOCATION);
    if (status == CERT_TRUST_NO_ERROR)
        return {};
    if (status & CERT_TRUST_IS_NOT_SIGNATURE_VALID)
        return "certificate signature failure";
    if (status & CERT_TRUST_IS_REVOKED)
        return "certificate revoked";
    if (status & CERT_TRUST_IS_NOT_TIME_VALID)
        return "certificate has expired";
    if (status & CERT_TRUST_IS_PARTIAL_CHAIN)
        return "unable to get local issuer certificate";
    if (status & CERT_TRUST_IS_UNTRUSTED_ROOT)
        return DistrustText(static_cast<DWORD>(CERT_E_UNTRUSTEDROOT), chain);
    if (status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE)
        return "unsupported certificate purpose";
    return "the system does not trust the certificate (chain status " + Hex32(status) + ")";
}

} // namespace

namespace {
bool ServesItself(const std::shared_ptr<const TlsIdentity>& identity, std::string& why);
} // namespace

struct TlsIdentity::Impl
{
    HCRYPTPROV provider = 0;
    CertPtr cert;
    TlsCertificate certificate;
    std::shared_ptr<Credentials> credentials;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl()
    {
        credentials.reset();
        cert.reset();
        if (provider != 0)
            CryptReleaseContext(provider, 0);
    }
};

TlsIdentity::TlsIdentity(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
TlsIdentity::~TlsIdentity() = default;
const TlsCertificate& TlsIdentity::Certificate() const { return m_impl->certificate; }

std::shared_ptr<const TlsIdentity> TlsIdentity::MakeSelfSigned(const std::string& commonName,
                                                               std::string& error)
{
    auto fail = [&](const char* what) {
        error = std::string(what) + " (" + Hex32(GetLastError()) + ")";
        return nullptr;
    };
    auto impl = std::make_unique<Impl>();
    // A key container of no name lives in this process only: the key never reaches the
    // user's key store on disk.
    if (!CryptAcquireContextW(&impl->provider, nullptr, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES,
                              CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
        return fail("no key provider");
    HCRYPTKEY key = 0;
    if (!CryptGenKey(impl->provider, AT_SIGNATURE, (2048u << 16) | CRYPT_EXPORTABLE, &key))
        return fail("making the key failed");
    CryptDestroyKey(key);

    // The name is encoded from its parts, so that a comma or quote in it stays a character.
    std::wstring cn = Wide(commonName);
    CERT_RDN_ATTR attr{};
    attr.pszObjId = const_cast<char*>(szOID_COMMON_NAME);
    attr.dwValueType = CERT_RDN_UTF8_STRING;
    attr.Value.pbData = reinterpret_cast<BYTE*>(cn.data());
    attr.Value.cbData = static_cast<DWORD>(cn.size() * sizeof(wchar_t));
    CERT_RDN rdn{1, &attr};
    CERT_NAME_INFO nameInfo{1, &rdn};
    std::vector<BYTE> name(512);
    DWORD nameSize = 0;
    if (!CryptEncodeObject(X509_ASN_ENCODING, X509_UNICODE_NAME, &nameInfo, nullptr, &nameSize))
        return fail("encoding the name failed");
    name.resize(nameSize);
    if (!CryptEncodeObject(X509_ASN_ENCODING, X509_UNICODE_NAME, &nameInfo, name.data(), &nameSize))
        return fail("encoding the name failed");
    CERT_NAME_BLOB subject{nameSize, name.data()};

    // From a day ago, so that a client whose clock is a little behind still takes it.
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{};
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    const unsigned long long day = 24ULL * 3600 * 10000000;
    auto toSystemTime = [](unsigned long long ticks) {
        FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
        SYSTEMTIME st{};
        FileTimeToSystemTime(&ft, &st);
        return st;
    };
    SYSTEMTIME start = toSystemTime(t.QuadPart - day);
    SYSTEMTIME end = toSystemTime(t.QuadPart + 365 * day);

    CRYPT_ALGORITHM_IDENTIFIER algorithm{};
    algorithm.pszObjId = const_cast<char*>(szOID_RSA_SHA256RSA);
    impl->cert.reset(CertCreateSelfSignCertificate(impl->provider, &subject, 0, nullptr, &algorithm,
                                                   &start, &end, nullptr));
    if (impl->cert == nullptr)
        return fail("making the certificate failed");
    // Schannel finds the key through the certificate; the provider stays ours to release.
    CERT_KEY_CONTEXT keyContext{};
    keyContext.cbSize = sizeof keyContext;
    keyContext.hCryptProv = impl->provider;
    keyContext.dwKeySpec = AT_SIGNATURE;
    if (!CertSetCertificateContextProperty(impl->cert.get(), CERT_KEY_CONTEXT_PROP_ID,
                                           CERT_STORE_NO_CRYPT_RELEASE_FLAG, &keyContext))
        return fail("tying the key to the certificate failed");

    SCHANNEL_CRED data{};
    data.dwVersion = SCHANNEL_CRED_VERSION;
    data.grbitEnabledProtocols = SP_PROT_TLS1_2_SERVER;
    data.dwFlags = SCH_CRED_NO_SYSTEM_MAPPER;
    PCCERT_CONTEXT certs[1] = {impl->cert.get()};
    data.cCreds = 1;
    data.paCred = certs;
    impl->credentials = std::make_shared<Credentials>(SECPKG_CRED_INBOUND, data);
    if (!impl->credentials->ok()) {
        error = "the server's TLS credentials failed: " + StatusText(impl->credentials->status());
        return nullptr;
    }
    impl->certificate = Describe(impl->cert.get());
    auto identity = std::make_shared<const TlsIdentity>(std::move(impl));
    // A handshake with itself in memory: a system whose TLS cannot serve with this key
    // (Wine's Schannel has no server side at all) says so when the server starts, instead
    // of every probe failing later with a closed connection.
    std::string why;
    if (!ServesItself(identity, why)) {
        error = "a handshake with itself failed: " + why;
        return nullptr;
    }
    return identity;
}

namespace {

class SchannelSession final : public TlsSession
{
public:
    SchannelSession(bool client, std::shared_ptr<Credentials> credentials, TlsClientOptions options,
                    std::shared_ptr<const TlsIdentity> identity)
        : m_client(client), m_credentials(std::move(credentials)), m_options(std::move(options)),
          m_identity(std::move(identity))
    {
        if (m_client && !m_options.serverName.empty() && !IsIpAddress(m_options.serverName))
            m_target = Wide(m_options.serverName);
    }

    ~SchannelSession() override
    {
        if (m_haveContext) {
            std::lock_guard lock(SspiLock());
            DeleteSecurityContext(&m_context);
        }
    }

    State PutIncoming(const char* data, std::size_t n) override
    {
        if (m_state == State::Failed || m_state == State::Closed)
            return m_state;
        m_in.append(data, n);
        if (m_state == State::Handshaking) {
            // A client speaks first; bytes before its hello are kept for the handshake.
            if (!m_client || m_started)
                handshake();
        }
        if (m_state == State::Open)
            decrypt();
        return m_state;
    }

    std::string TakeOutgoing() override
    {
        if (m_client && m_state == State::Handshaking && !m_started) {
            m_started = true;
            handshake();
            if (m_state == State::Open)
                decrypt();
        }
        return std::exchange(m_out, {});
    }

    void Write(std::string_view plain) override
    {
        if (m_state == State::Failed || m_state == State::Closed)
            return;
        m_pending.append(plain);
        flush();
    }

    std::string TakeReceived() override { return std::exchange(m_received, {}); }

    void Close() override
    {
        if (m_state == State::Open)
            shutdown();
        if (m_state != State::Failed)
            m_state = State::Closed;
    }

    State PeerGone() override
    {
        if (m_state == State::Handshaking)
            fail("the connection closed during the handshake");
        else if (m_state == State::Open)
            // An answer that a server ends by closing without close_notify is still judged
            // by its bytes.
            m_state = State::Closed;
        return m_state;
    }

    State state() const override { return m_state; }
    const std::string& FailureReason() const override { return m_failure; }
    const TlsCertificate& PeerCertificate() const override { return m_peer; }
    bool PeerTrusted() const override { return m_trusted; }
    const std::string& DistrustReason() const override { return m_distrust; }

private:
    static constexpr unsigned char kAlertRecord = 21;
    static constexpr ULONG kClientFlags =
        ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY | ISC_REQ_STREAM |
        ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_EXTENDED_ERROR | ISC_REQ_MANUAL_CRED_VALIDATION;
    static constexpr ULONG kServerFlags = ASC_REQ_SEQUENCE_DETECT | ASC_REQ_REPLAY_DETECT |
                                          ASC_REQ_CONFIDENTIALITY | ASC_REQ_STREAM |
                                          ASC_REQ_ALLOCATE_MEMORY | ASC_REQ_EXTENDED_ERROR;

    void fail(std::string reason)
    {
        if (m_state == State::Failed)
            return;
        m_state = State::Failed;
        m_failure = std::move(reason);
        m_pending.clear();
    }

    // One call of InitializeSecurityContext or AcceptSecurityContext on the bytes at hand;
    // what it gives to send is queued.
    SECURITY_STATUS step(bool withInput, bool& consumedAll)
    {
        SecBuffer in[2] = {
            {static_cast<unsigned long>(m_in.size()), SECBUFFER_TOKEN, m_in.data()},
            {0, SECBUFFER_EMPTY, nullptr},
        };
        SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
        SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
        SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
        ULONG attributes = 0;
        TimeStamp expiry{};
        SECURITY_STATUS status;
        {
            std::lock_guard lock(SspiLock());
            CtxtHandle* existing = m_haveContext ? &m_context : nullptr;
            if (m_client)
                status = InitializeSecurityContextW(
                    m_credentials->handle(), existing, m_target.empty() ? nullptr : m_target.data(),
                    kClientFlags, 0, 0, withInput ? &inDesc : nullptr, 0, &m_context, &outDesc,
                    &attributes, &expiry);
            else
                status =
                    AcceptSecurityContext(m_credentials->handle(), existing, &inDesc, kServerFlags,
                                          0, &m_context, &outDesc, &attributes, &expiry);
            if (out[0].pvBuffer != nullptr) {
                if (out[0].cbBuffer > 0)
                    m_out.append(static_cast<const char*>(out[0].pvBuffer), out[0].cbBuffer);
                FreeContextBuffer(out[0].pvBuffer);
            }
        }
        if (!m_haveContext && (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED ||
                               status == SEC_I_INCOMPLETE_CREDENTIALS))
            m_haveContext = true;
        consumedAll = true;
        if (withInput && status != SEC_E_INCOMPLETE_MESSAGE) {
            if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0 &&
                in[1].cbBuffer <= m_in.size()) {
                m_in.erase(0, m_in.size() - in[1].cbBuffer);
                consumedAll = false;
            } else {
                m_in.clear();
            }
        }
        return status;
    }

    void handshake()
    {
        // Each pass takes one flight of the peer's records; the bound only guards against a
        // system that keeps asking for the same thing.
        for (int pass = 0; pass < 64 && m_state == State::Handshaking; ++pass) {
            bool withInput = m_haveContext || !m_client;
            if (withInput && m_in.empty())
                return;
            if (withInput && !CanBeginRecord(m_in)) {
                fail(m_client ? "the server's answer is not TLS" : "the client did not speak TLS");
                return;
            }
            bool consumedAll = true;
            SECURITY_STATUS status = step(withInput, consumedAll);
            switch (status) {
            case SEC_E_INCOMPLETE_MESSAGE:
                return;
            case SEC_I_CONTINUE_NEEDED:
                if (consumedAll)
                    return;
                continue;
            case SEC_I_INCOMPLETE_CREDENTIALS:
                // The server asked for a client certificate: the handshake goes on without.
                continue;
            case SEC_E_OK:
                opened();
                return;
            default:
                fail(StatusText(status));
                return;
            }
        }
        if (m_state == State::Handshaking)
            fail("the handshake did not end");
    }

    void opened()
    {
        SECURITY_STATUS status;
        {
            std::lock_guard lock(SspiLock());
            status = QueryContextAttributesW(&m_context, SECPKG_ATTR_STREAM_SIZES, &m_sizes);
        }
        if (status != SEC_E_OK || m_sizes.cbMaximumMessage == 0) {
            fail(StatusText(status));
            return;
        }
        m_state = State::Open;
        if (m_client)
            judgePeer();
        flush();
    }

    void judgePeer()
    {
        PCCERT_CONTEXT remote = nullptr;
        SECURITY_STATUS status;
        {
            std::lock_guard lock(SspiLock());
            status = QueryContextAttributesW(&m_context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &remote);
        }
        CertPtr cert(status == SEC_E_OK ? remote : nullptr);
        if (cert == nullptr) {
            m_distrust = "the server presented no certificate";
            return;
        }
        m_peer = Describe(cert.get());
        if (m_options.verify == TlsClientOptions::Verify::Pinned) {
            m_trusted = m_peer.sha256 == m_options.pinned;
            if (!m_trusted)
                m_distrust = "the certificate is not the built-in server's own";
            return;
        }
        verifyChain(cert.get());
    }

    // The system's own judgement: a chain to its trusted roots, for a TLS server, under
    // the name the probe asked for. The certificates the server sent along are in the
    // remote certificate's store and serve as intermediates.
    void verifyChain(PCCERT_CONTEXT cert)
    {
        LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
        CERT_CHAIN_PARA chainPara{};
        chainPara.cbSize = sizeof chainPara;
        chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
        chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
        chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
        PCCERT_CHAIN_CONTEXT chain = nullptr;
        if (!CertGetCertificateChain(nullptr, cert, nullptr, cert->hCertStore, &chainPara, 0,
                                     nullptr, &chain)) {
            m_distrust = "the system could not build the certificate's chain (" +
                         Hex32(GetLastError()) + ")";
            return;
        }
        // The policy matches host names; an address is matched here against the
        // certificate's IP entries, which Wine's policy does not look at.
        const bool address = IsIpAddress(m_options.serverName);
        std::wstring name = Wide(m_options.serverName);
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
        ssl.cbSize = sizeof ssl;
        ssl.dwAuthType = AUTHTYPE_SERVER;
        ssl.pwszServerName = address ? nullptr : name.data();
        CERT_CHAIN_POLICY_PARA policy{};
        policy.cbSize = sizeof policy;
        policy.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS result{};
        result.cbSize = sizeof result;
        if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &result)) {
            m_distrust =
                "the system could not check the certificate (" + Hex32(GetLastError()) + ")";
        } else if (result.dwError != 0) {
            m_distrust = DistrustText(result.dwError, chain);
        } else {
            m_distrust = ChainStatusText(chain);
            if (m_distrust.empty() && address && !HasIpEntry(cert, m_options.serverName))
                m_distrust = "IP address mismatch";
            m_trusted = m_distrust.empty();
        }
        CertFreeCertificateChain(chain);
    }

    // Plaintext goes out once the session is open; a client whose server did not pass its
    // check sends none of it.
    void flush()
    {
        if (m_state != State::Open || m_pending.empty() || (m_client && !m_trusted))
            return;
        std::size_t done = 0;
        std::vector<char> record;
        while (done < m_pending.size()) {
            std::size_t chunk =
                std::min<std::size_t>(m_pending.size() - done, m_sizes.cbMaximumMessage);
            record.assign(m_sizes.cbHeader + chunk + m_sizes.cbTrailer, '\0');
            std::copy_n(m_pending.data() + done, chunk, record.data() + m_sizes.cbHeader);
            SecBuffer buffers[4] = {
                {m_sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
                {static_cast<unsigned long>(chunk), SECBUFFER_DATA,
                 record.data() + m_sizes.cbHeader},
                {m_sizes.cbTrailer, SECBUFFER_STREAM_TRAILER,
                 record.data() + m_sizes.cbHeader + chunk},
                {0, SECBUFFER_EMPTY, nullptr},
            };
            SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
            SECURITY_STATUS status;
            {
                std::lock_guard lock(SspiLock());
                status = EncryptMessage(&m_context, 0, &desc, 0);
            }
            if (status != SEC_E_OK) {
                fail(StatusText(status));
                return;
            }
            // The trailer may be shorter than the room left for it.
            m_out.append(record.data(), buffers[0].cbBuffer);
            m_out.append(static_cast<const char*>(buffers[1].pvBuffer), buffers[1].cbBuffer);
            m_out.append(static_cast<const char*>(buffers[2].pvBuffer), buffers[2].cbBuffer);
            done += chunk;
        }
        m_pending.clear();
    }

    // Every whole record at hand is decrypted; a part of one waits for the rest.
    void decrypt()
    {
        while (m_state == State::Open && !m_in.empty()) {
            SecBuffer buffers[4] = {
                {static_cast<unsigned long>(m_in.size()), SECBUFFER_DATA, m_in.data()},
                {0, SECBUFFER_EMPTY, nullptr},
                {0, SECBUFFER_EMPTY, nullptr},
                {0, SECBUFFER_EMPTY, nullptr},
            };
            SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
            // TLS 1.2 keeps a record's content type in the clear.
            const bool alert = static_cast<unsigned char>(m_in[0]) == kAlertRecord;
            SECURITY_STATUS status;
            {
                std::lock_guard lock(SspiLock());
                status = DecryptMessage(&m_context, &desc, 0, nullptr);
            }
            if (status == SEC_E_INCOMPLETE_MESSAGE)
                return;
            if (status != SEC_E_OK && status != SEC_I_CONTEXT_EXPIRED &&
                status != SEC_I_RENEGOTIATE) {
                fail(StatusText(status));
                return;
            }
            // The plaintext and the rest lie inside m_in, decrypted in place.
            std::string rest;
            for (const SecBuffer& b : buffers) {
                if (b.BufferType == SECBUFFER_DATA && b.pvBuffer != nullptr && b.cbBuffer > 0)
                    m_received.append(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
                else if (b.BufferType == SECBUFFER_EXTRA && b.pvBuffer != nullptr && b.cbBuffer > 0)
                    rest.assign(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
            }
            m_in = std::move(rest);
            // Windows tells the peer's close_notify by SEC_I_CONTEXT_EXPIRED; Wine decrypts
            // the alert as a record without data. Either way the peer has ended the session.
            if (status == SEC_I_CONTEXT_EXPIRED || (status == SEC_E_OK && alert)) {
                m_state = State::Closed;
                return;
            }
            if (status == SEC_I_RENEGOTIATE) {
                // The peer sent handshake records after the handshake: they go back to the
                // handshake call, and the session is open again once it is done.
                m_state = State::Handshaking;
                m_started = true;
                handshake();
                if (m_state == State::Handshaking && m_in.empty())
                    return;
            }
        }
    }

    void shutdown()
    {
        DWORD type = SCHANNEL_SHUTDOWN;
        SecBuffer token{sizeof type, SECBUFFER_TOKEN, &type};
        SecBufferDesc desc{SECBUFFER_VERSION, 1, &token};
        SECURITY_STATUS status;
        {
            std::lock_guard lock(SspiLock());
            status = ApplyControlToken(&m_context, &desc);
        }
        if (status != SEC_E_OK)
            return;
        m_in.clear();
        bool consumedAll = true;
        step(!m_client, consumedAll);
    }

    bool m_client;
    std::shared_ptr<Credentials> m_credentials;
    TlsClientOptions m_options;
    std::shared_ptr<const TlsIdentity> m_identity; // keeps the server's credentials alive
    std::wstring m_target;
    CtxtHandle m_context{};
    bool m_haveContext = false;
    bool m_started = false;
    SecPkgContext_StreamSizes m_sizes{};
    State m_state = State::Handshaking;
    std::string m_failure;
    std::string m_in;
    std::string m_out;
    std::string m_pending;
    std::string m_received;
    TlsCertificate m_peer;
    bool m_trusted = false;
    std::string m_distrust;
};

} // namespace

std::unique_ptr<TlsSession> TlsSession::Client(const TlsClientOptions& options)
{
    std::shared_ptr<Credentials> credentials = ClientCredentials();
    if (!credentials->ok())
        return TlsSession::Broken("the client's TLS credentials failed: " +
                                  StatusText(credentials->status()));
    return std::make_unique<SchannelSession>(true, std::move(credentials), options, nullptr);
}

std::unique_ptr<TlsSession> TlsSession::Server(std::shared_ptr<const TlsIdentity> identity)
{
    if (identity == nullptr)
        return TlsSession::Broken("no TLS identity");
    std::shared_ptr<Credentials> credentials = identity->impl().credentials;
    return std::make_unique<SchannelSession>(false, std::move(credentials), TlsClientOptions{},
                                             std::move(identity));
}

namespace {

bool ServesItself(const std::shared_ptr<const TlsIdentity>& identity, std::string& why)
{
    TlsClientOptions options;
    options.verify = TlsClientOptions::Verify::Pinned;
    options.pinned = identity->Certificate().sha256;
    auto client = TlsSession::Client(options);
    auto server = TlsSession::Server(identity);
    for (int round = 0; round < 20; ++round) {
        std::string toServer = client->TakeOutgoing();
        if (!toServer.empty())
            server->PutIncoming(toServer.data(), toServer.size());
        std::string toClient = server->TakeOutgoing();
        if (!toClient.empty())
            client->PutIncoming(toClient.data(), toClient.size());
        if (toServer.empty() && toClient.empty())
            break;
    }
    if (server->state() == TlsSession::State::Failed)
        why = server->FailureReason();
    else if (client->state() == TlsSession::State::Failed)
        why = client->FailureReason();
    else if (client->state() != TlsSession::State::Open ||
             server->state() != TlsSession::State::Open)
        why = "the handshake did not end";
    else if (!client->PeerTrusted())
        why = client->DistrustReason();
    return why.empty();
}

} // namespace
