/*
 * Drives a client and a server TlsSession against each other in memory, with no socket between
 * them. A session hands out its records as byte strings, and Shuttle feeds them to the other side
 * until both fall silent, so the assertions after it see settled sessions. Trust rests on the
 * pinned SHA-256 digest of a certificate made on the spot. The last test builds log text with the
 * TLS line writers and checks what SummarizeTls reads back from it.
 */
#include "check/Tls.h"
#include "check/TlsProbe.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

std::shared_ptr<const TlsIdentity> MakeIdentity(const std::string& name = "test server")
{
    // EXPECT and not ASSERT, since gtest's fatal assertions only compile in functions that return
    // void.
    std::string error;
    auto identity = TlsIdentity::MakeSelfSigned(name, error);
    EXPECT_NE(identity, nullptr) << error;
    return identity;
}

// Carries each side's records to the other until neither has any left.
void Shuttle(TlsSession& client, TlsSession& server)
{
    // The cap turns an endless exchange into a failure. One empty side does not end the loop,
    // because the other side's records may still draw an answer.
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
    // Written before the handshake has begun, so the session has to hold the plaintext until it is
    // open.
    client->Write("GET / HTTP/1.0\r\n\r\n");
    Shuttle(*client, *server);
    ASSERT_EQ(client->state(), TlsSession::State::Open) << client->FailureReason();
    ASSERT_EQ(server->state(), TlsSession::State::Open) << server->FailureReason();
    EXPECT_TRUE(client->PeerTrusted()) << client->DistrustReason();
    EXPECT_EQ(client->PeerCertificate().der, identity->Certificate().der);
    EXPECT_EQ(client->PeerCertificate().subject, "CN=Quorvantelix test");
    EXPECT_EQ(client->PeerCertificate().issuer, "CN=Quorvantelix test");
    EXPECT_EQ(server->TakeReceived(), "GET / HTTP/1.0\r\n\r\n");

    // A TLS record carries at most 16384 bytes of plaintext, so 100000 bytes need at least seven
    // records. The odd last byte shows up a lost or misplaced tail, and Close() before the shuttle
    // checks that queued data still arrives first.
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
    // Both identities bear the same name, so only the digest can tell them apart.
    auto expected = MakeIdentity();
    auto other = MakeIdentity();
    ASSERT_NE(expected->Certificate().sha256, other->Certificate().sha256);
    auto client = TlsSession::Client(PinnedTo(*expected));
    auto server = TlsSession::Server(other);
    client->Write("secret");
    Shuttle(*client, *server);
    // A distrusted peer does not fail the handshake: the session opens, reports the distrust and
    // withholds the written plaintext.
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
        // Read as a TLS record header, this text has "TT" where the version belongs. The length
        // leaves out the literal's closing NUL.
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
    // The value 0x05 checks that each byte takes two digits. With 32 bytes that makes 64 digits
    // and 31 colons, 95 characters.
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

namespace {

TEST(TlsSummary, AnEntrysLogGivesItsTlsOutcome)
{
    TlsCertificate cert;
    cert.issuer = "CN=x";
    // The handshake time goes in as milliseconds, 12 giving 0.012 s. The 0.001 s of the OK line
    // behind it must not enter the mean.
    const std::string ok = TlsEstablishedLine(12, cert) + "OK! ( time: [0.001] sec )\r\n\r\n";
    const std::string slowOk = TlsEstablishedLine(1034, cert);
    const std::string intercepted =
        TlsRefusedLine("self-signed certificate") + TlsInterceptedLine(cert);
    const std::string error = TlsErrorLine("wrong version number");
    // One interception outweighs passes, and a pass outweighs errors. Only passes count as
    // handshakes: the mean of 0.012 and 1.034 is 0.523.
    const struct
    {
        const char* name;
        std::string log;
        std::optional<TlsOutcome> outcome;
        int handshakes;
        double mean;
    } rows[] = {
        {"no probe reached the handshake", "Connecting to 127.0.0.1:8080\r\nTime out.\r\n\r\n",
         std::nullopt, 0, 0.0},
        {"a handshake that passed", ok, TlsOutcome::Ok, 1, 0.012},
        {"one interception among passes", ok + intercepted + ok, TlsOutcome::Intercepted, 2, 0.012},
        {"a failed handshake beside a pass", error + slowOk, TlsOutcome::Ok, 1, 1.034},
        {"failed handshakes only", error + error, TlsOutcome::Error, 0, 0.0},
        {"two passes averaged", ok + slowOk, TlsOutcome::Ok, 2, 0.523},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TlsSummary s = SummarizeTls(row.log);
        EXPECT_EQ(s.outcome, row.outcome);
        EXPECT_EQ(s.handshakes, row.handshakes);
        EXPECT_NEAR(s.meanHandshakeSec, row.mean, 1e-9);
    }
}

} // namespace
