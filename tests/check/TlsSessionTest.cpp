#include "check/Tls.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

std::shared_ptr<const TlsIdentity> MakeIdentity(const std::string& name = "test server")
{
    std::string error;
    auto identity = TlsIdentity::MakeSelfSigned(name, error);
    EXPECT_NE(identity, nullptr) << error;
    return identity;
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

TlsClientOptions PinnedTo(const TlsIdentity& identity)
{
    TlsClientOptions options;
    options.serverName = "127.0.0.1";
    options.verify = TlsClientOptions::Verify::Pinned;
    options.pinned = identity.Certificate().sha256;
    return options;
}

TEST(TlsSession, PinnedHandshakeCarriesPlaintextBothWaysAndCloses)
{
    auto identity = MakeIdentity("Quorvantelix test");
    auto client = TlsSession::Client(PinnedTo(*identity));
    auto server = TlsSession::Server(identity);
    client->Write("GET / HTTP/1.0\r\n\r\n");
    Shuttle(*client, *server);
    ASSERT_EQ(client->state(), TlsSession::State::Open) << client->FailureReason();
    ASSERT_EQ(server->state(), TlsSession::State::Open) << server->FailureReason();
    EXPECT_TRUE(client->PeerTrusted()) << client->DistrustReason();
    EXPECT_EQ(client->PeerCertificate().der, identity->Certificate().der);
    EXPECT_EQ(client->PeerCertificate().subject, "CN=Quorvantelix test");
    EXPECT_EQ(client->PeerCertificate().issuer, "CN=Quorvantelix test");
    EXPECT_EQ(server->TakeReceived(), "GET / HTTP/1.0\r\n\r\n");

    std::string big(100000, 'x');
    big.back() = 'y';
    server->Write(big);
    server->Close();
    Shuttle(*client, *server);
    EXPECT_EQ(client->TakeReceived(), big);
    EXPECT_EQ(client->state(), TlsSession::State::Closed);
}

TEST(TlsSession, AnotherCertificateIsNotTrustedAndGetsNothingSent)
{
    auto expected = MakeIdentity();
    auto other = MakeIdentity();
    ASSERT_NE(expected->Certificate().sha256, other->Certificate().sha256);
    auto client = TlsSession::Client(PinnedTo(*expected));
    auto server = TlsSession::Server(other);
    client->Write("secret");
    Shuttle(*client, *server);
    ASSERT_EQ(client->state(), TlsSession::State::Open);
    EXPECT_FALSE(client->PeerTrusted());
    EXPECT_EQ(client->DistrustReason(), "the certificate is not the built-in server's own");
    EXPECT_EQ(client->PeerCertificate().sha256, other->Certificate().sha256);
    EXPECT_EQ(server->TakeReceived(), "");
}

TEST(TlsSession, BrokenPeersFailWithAReason)
{
    auto identity = MakeIdentity();
    {
        auto client = TlsSession::Client(PinnedTo(*identity));
        ASSERT_FALSE(client->TakeOutgoing().empty());
        const char plain[] = "HTTP/1.0 200 OK\r\n\r\n";
        EXPECT_EQ(client->PutIncoming(plain, sizeof plain - 1), TlsSession::State::Failed);
        EXPECT_EQ(client->FailureReason(), "wrong version number");
    }
    {
        auto client = TlsSession::Client(PinnedTo(*identity));
        client->TakeOutgoing();
        EXPECT_EQ(client->PeerGone(), TlsSession::State::Failed);
        EXPECT_EQ(client->FailureReason(), "the connection closed during the handshake");
    }
}

TEST(TlsSession, FingerprintTextIsColonSeparatedHex)
{
    Sha256Digest digest{};
    digest[0] = 0xab;
    digest[1] = 0x05;
    digest[31] = 0xff;
    std::string text = Sha256Text(digest);
    EXPECT_EQ(text.substr(0, 9), "AB:05:00:");
    EXPECT_EQ(text.substr(text.size() - 3), ":FF");
    EXPECT_EQ(text.size(), 32u * 3 - 1);
}

} // namespace
