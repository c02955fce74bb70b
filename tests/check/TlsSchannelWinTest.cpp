#include <windows.h>
#include <winsock2.h>

#include "check/Tls.h"

#include <wincrypt.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace {

// Wine's Schannel (8.0) has no server side: AcceptSecurityContext answers
// SEC_E_UNSUPPORTED_FUNCTION, so no identity can be made there, and the tests that need one
// say so instead of passing.
#define MAKE_IDENTITY_OR_SKIP(var, name)                                                           \
    std::string var##Error;                                                                        \
    auto var = TlsIdentity::MakeSelfSigned(name, var##Error);                                      \
    if (var == nullptr && var##Error.find("0x80090302") != std::string::npos)                      \
        GTEST_SKIP() << "this system's Schannel cannot serve TLS: " << var##Error;                 \
    ASSERT_NE(var, nullptr) << var##Error

unsigned long long FileTimeTicks(const FILETIME& t)
{
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

TEST(TlsSchannel, SelfSignedIdentityIsACertificateForItsNameValidFromYesterday)
{
    struct Row
    {
        const char* name;
        const char* line; // as the subject and issuer read
    };
    const Row rows[] = {
        {"127.0.0.1", "CN=127.0.0.1"},
        {"Quorvantelix test", "CN=Quorvantelix test"},
        // A comma or plus in the name is part of the one name, not a second attribute.
        {"a, b+c", "CN=\"a, b+c\""},
    };
    FILETIME nowTime;
    GetSystemTimeAsFileTime(&nowTime);
    const unsigned long long now = FileTimeTicks(nowTime);
    const unsigned long long hour = 3600ULL * 10000000;
    Sha256Digest previous{};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MAKE_IDENTITY_OR_SKIP(identity, row.name);
        const TlsCertificate& cert = identity->Certificate();
        EXPECT_EQ(cert.subject, row.line);
        EXPECT_EQ(cert.issuer, row.line);
        // A fresh key each time, so a fresh certificate.
        EXPECT_NE(cert.sha256, previous);
        previous = cert.sha256;

        PCCERT_CONTEXT parsed = CertCreateCertificateContext(
            X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(cert.der.data()),
            static_cast<DWORD>(cert.der.size()));
        ASSERT_NE(parsed, nullptr) << "the DER is no certificate";
        wchar_t cn[128] = {};
        CertGetNameStringW(parsed, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME), cn,
                           128);
        std::wstring expected(row.name, row.name + std::char_traits<char>::length(row.name));
        EXPECT_EQ(std::wstring(cn), expected);
        const unsigned long long from = FileTimeTicks(parsed->pCertInfo->NotBefore);
        const unsigned long long until = FileTimeTicks(parsed->pCertInfo->NotAfter);
        EXPECT_LE(from, now - 23 * hour);
        EXPECT_GE(until, now + 364 * 24 * hour);

        BYTE digest[32];
        DWORD size = sizeof digest;
        ASSERT_TRUE(CryptHashCertificate2(L"SHA256", 0, nullptr, parsed->pbCertEncoded,
                                          parsed->cbCertEncoded, digest, &size));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(digest), size),
                  std::string(reinterpret_cast<const char*>(cert.sha256.data()), 32));
        CertFreeCertificateContext(parsed);
    }
}

// The server name a ClientHello carries (server_name extension, host_name entry), or none.
std::optional<std::string> ServerNameOf(const std::string& hello)
{
    auto u8 = [&](std::size_t at) { return static_cast<unsigned char>(hello.at(at)); };
    auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(u8(at) << 8 | u8(at + 1)); };
    EXPECT_EQ(u8(0), 0x16) << "not a handshake record";
    EXPECT_EQ(u8(5), 0x01) << "not a ClientHello";
    std::size_t at = 5 + 4 + 2 + 32;
    at += 1 + u8(at);  // session id
    at += 2 + u16(at); // cipher suites
    at += 1 + u8(at);  // compression methods
    const std::size_t end = at + 2 + u16(at);
    for (at += 2; at + 4 <= end;) {
        const std::size_t type = u16(at), length = u16(at + 2);
        if (type == 0) {
            // list length, name type 0, name length, name
            EXPECT_EQ(u8(at + 6), 0);
            return hello.substr(at + 9, u16(at + 7));
        }
        at += 4 + length;
    }
    return std::nullopt;
}

TEST(TlsSchannel, ClientHelloNamesTheServerOnlyByItsHostName)
{
    struct Row
    {
        const char* server;
        std::optional<std::string> sni;
    };
    const Row rows[] = {
        {"example.org", "example.org"},
        {"localhost", "localhost"},
        {"127.0.0.1", std::nullopt},
        {"::1", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.server);
        TlsClientOptions options;
        options.serverName = row.server;
        auto client = TlsSession::Client(options);
        std::string hello = client->TakeOutgoing();
        ASSERT_GT(hello.size(), 50u) << client->FailureReason();
        EXPECT_EQ(client->state(), TlsSession::State::Handshaking);
        EXPECT_EQ(ServerNameOf(hello), row.sni);
    }
}

TEST(TlsSchannel, ServersThatSpeakNoTlsFailWithAReasonAndGetNoPlaintext)
{
    struct Row
    {
        const char* name;
        std::string answer;
    };
    const Row rows[] = {
        {"a plain HTTP answer", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"},
        {"a handshake_failure alert", std::string("\x15\x03\x03\x00\x02\x02\x28", 7)},
        {"a record of an unknown type", std::string("\x42\x03\x03\x00\x05hello", 10)},
        {"a handshake record that holds no handshake",
         std::string("\x16\x03\x03\x00\x06\xff\x00\x00\x02zz", 11)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TlsClientOptions options;
        options.serverName = "example.org";
        auto client = TlsSession::Client(options);
        client->Write("secret request");
        std::string sent = client->TakeOutgoing();
        EXPECT_EQ(client->PutIncoming(row.answer.data(), row.answer.size()),
                  TlsSession::State::Failed);
        EXPECT_FALSE(client->FailureReason().empty());
        sent += client->TakeOutgoing();
        EXPECT_EQ(sent.find("secret"), std::string::npos);
        EXPECT_EQ(client->TakeReceived(), "");
    }
}

TEST(TlsSchannel, APartOfARecordWaitsAndAClosedPeerEndsTheHandshake)
{
    TlsClientOptions options;
    options.serverName = "example.org";
    auto client = TlsSession::Client(options);
    client->TakeOutgoing();
    const char part[] = "\x16\x03\x03\x00";
    EXPECT_EQ(client->PutIncoming(part, sizeof part - 1), TlsSession::State::Handshaking);
    EXPECT_EQ(client->TakeOutgoing(), "");
    EXPECT_EQ(client->PeerGone(), TlsSession::State::Failed);
    EXPECT_EQ(client->FailureReason(), "the connection closed during the handshake");
}

// Carries each side's records to the other until neither has any left.
void Shuttle(TlsSession& client, TlsSession& server)
{
    for (int round = 0; round < 20; ++round) {
        std::string toServer = client.TakeOutgoing();
        if (!toServer.empty())
            server.PutIncoming(toServer.data(), toServer.size());
        std::string toClient = server.TakeOutgoing();
        if (!toClient.empty())
            client.PutIncoming(toClient.data(), toClient.size());
        if (toServer.empty() && toClient.empty())
            return;
    }
    FAIL() << "the sessions kept talking";
}

TEST(TlsSchannel, ClientAndServerTalkInMemoryWithThePinnedCertificate)
{
    MAKE_IDENTITY_OR_SKIP(identity, "127.0.0.1");
    TlsClientOptions options;
    options.serverName = "127.0.0.1";
    options.verify = TlsClientOptions::Verify::Pinned;
    options.pinned = identity->Certificate().sha256;
    auto client = TlsSession::Client(options);
    auto server = TlsSession::Server(identity);
    client->Write("GET / HTTP/1.0\r\n\r\n");
    Shuttle(*client, *server);
    ASSERT_EQ(server->state(), TlsSession::State::Open) << server->FailureReason();
    ASSERT_EQ(client->state(), TlsSession::State::Open) << client->FailureReason();
    EXPECT_TRUE(client->PeerTrusted()) << client->DistrustReason();
    EXPECT_EQ(client->PeerCertificate().der, identity->Certificate().der);
    EXPECT_EQ(server->TakeReceived(), "GET / HTTP/1.0\r\n\r\n");
    std::string big(100000, 'x');
    big.back() = 'y';
    server->Write(big);
    server->Close();
    Shuttle(*client, *server);
    EXPECT_EQ(client->TakeReceived(), big);
    EXPECT_EQ(client->state(), TlsSession::State::Closed);
}

} // namespace
