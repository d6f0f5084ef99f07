/// \file Two of our DTLS transports meet in memory. DTLS-SRTP keying: the keys each side exports agree by role and
/// carry SRTP both ways; without use_srtp on one side no keys are exported. A flight lost and sent again leaves in
/// as few datagrams as it first did.
#include "LibRtc/WebRtc/DtlsTransport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <numeric>
#include <thread>
#include <vector>

using namespace LibRtc;

namespace
{
// Queues what its transport sends, so that no handshake step runs inside another.
struct FDtlsSrtpSink : IDtlsSink
{
    std::deque<std::vector<uint8_t>> Outgoing;
    bool bConnected = false;
    bool bFailed = false;
    void SendDtlsDatagram(const uint8_t* Data, size_t Size) override { Outgoing.emplace_back(Data, Data + Size); }
    void OnDtlsConnected() override { bConnected = true; }
    void OnDtlsData(const uint8_t*, size_t) override {}
    void OnDtlsClosed() override {}
    void OnDtlsFailed(const char*) override { bFailed = true; }
    void ScheduleDtlsTimer(uint32_t) override {}
};

struct FDtlsSrtpPair
{
    FDtlsSrtpSink ClientSink;
    FDtlsSrtpSink ServerSink;
    std::shared_ptr<FRtcCertificate> ClientCertificate = FRtcCertificate::Generate();
    std::shared_ptr<FRtcCertificate> ServerCertificate = FRtcCertificate::Generate();
    FDtlsTransport Client{ClientSink, ClientCertificate};
    FDtlsTransport Server{ServerSink, ServerCertificate};

    bool Start(bool bClientSrtp, bool bServerSrtp)
    {
        return Server.Start(false, ClientCertificate->GetFingerprint(), bServerSrtp) &&
               Client.Start(true, ServerCertificate->GetFingerprint(), bClientSrtp);
    }
    // Hands what one side sent to the other.
    static void Deliver(FDtlsSrtpSink& From, FDtlsTransport& To)
    {
        while (!From.Outgoing.empty())
        {
            const std::vector<uint8_t> Datagram = std::move(From.Outgoing.front());
            From.Outgoing.pop_front();
            To.HandleDatagram(Datagram.data(), Datagram.size());
        }
    }
    bool Finish()
    {
        for (int Step = 0; Step < 100 && (!ClientSink.Outgoing.empty() || !ServerSink.Outgoing.empty()); ++Step)
        {
            Deliver(ClientSink, Server);
            Deliver(ServerSink, Client);
        }
        return ClientSink.bConnected && ServerSink.bConnected;
    }
    bool Connect(bool bClientSrtp, bool bServerSrtp) { return Start(bClientSrtp, bServerSrtp) && Finish(); }
};

void SendSrtpAcross(const FDtlsSrtpKeys& From, const FDtlsSrtpKeys& To)
{
    FSrtpSession Sender;
    ASSERT_TRUE(Sender.Start(From.Suite, true, From.LocalKey, From.KeySize, From.LocalSalt, From.SaltSize));
    FSrtpSession Receiver;
    ASSERT_TRUE(Receiver.Start(To.Suite, false, To.RemoteKey, To.KeySize, To.RemoteSalt, To.SaltSize));
    uint8_t Packet[64] = {0x80, 0x6f, 0x00, 0x07, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78, 'o', 'p', 'u', 's'};
    size_t Size = 16;
    ASSERT_EQ(Sender.ProtectRtp(Packet, Size, sizeof(Packet)), ESrtpResult::Ok);
    ASSERT_EQ(Receiver.UnprotectRtp(Packet, Size), ESrtpResult::Ok);
    ASSERT_EQ(Size, 16u);
    EXPECT_EQ(std::memcmp(Packet + 12, "opus", 4), 0);
}
} // namespace

TEST(DtlsSrtp, BothSidesExportMatchingKeysByRole)
{
    FDtlsSrtpPair Pair;
    ASSERT_TRUE(Pair.Connect(true, true));
    FDtlsSrtpKeys ClientKeys;
    FDtlsSrtpKeys ServerKeys;
    ASSERT_TRUE(Pair.Client.ExportSrtpKeys(ClientKeys));
    ASSERT_TRUE(Pair.Server.ExportSrtpKeys(ServerKeys));
    EXPECT_EQ(ClientKeys.Suite, ESrtpSuite::AeadAes128Gcm);
    EXPECT_EQ(ServerKeys.Suite, ClientKeys.Suite);
    ASSERT_EQ(ClientKeys.KeySize, 16u);
    ASSERT_EQ(ClientKeys.SaltSize, 12u);
    EXPECT_EQ(std::memcmp(ClientKeys.LocalKey, ServerKeys.RemoteKey, 16), 0);
    EXPECT_EQ(std::memcmp(ClientKeys.LocalSalt, ServerKeys.RemoteSalt, 12), 0);
    EXPECT_EQ(std::memcmp(ClientKeys.RemoteKey, ServerKeys.LocalKey, 16), 0);
    EXPECT_NE(std::memcmp(ClientKeys.LocalKey, ClientKeys.RemoteKey, 16), 0);
    SendSrtpAcross(ClientKeys, ServerKeys);
    SendSrtpAcross(ServerKeys, ClientKeys);
    ClientKeys.Wipe();
    EXPECT_EQ(ClientKeys.KeySize, 0u);
    EXPECT_EQ(ClientKeys.LocalKey[0] | ClientKeys.LocalKey[15], 0);
}

TEST(DtlsSrtp, NoKeysWithoutTheExtensionOnBothSides)
{
    for (const bool bClientSrtp : {false, true})
    {
        FDtlsSrtpPair Pair;
        ASSERT_TRUE(Pair.Connect(bClientSrtp, !bClientSrtp));
        FDtlsSrtpKeys Keys;
        EXPECT_FALSE(Pair.Client.ExportSrtpKeys(Keys));
        EXPECT_FALSE(Pair.Server.ExportSrtpKeys(Keys));
    }
    FDtlsSrtpPair Unconnected;
    FDtlsSrtpKeys Keys;
    EXPECT_FALSE(Unconnected.Client.ExportSrtpKeys(Keys));
}

// The server's first flight and the client's second are each lost once: the side's retransmission timer sends the
// flight again, and it leaves in as many datagrams as the first time (one here), each within the link MTU, not one
// per record; a loss then costs one datagram's chance again, not five. The handshake completes with the flight sent
// again.
TEST(DtlsSrtp, AFlightSentAgainLeavesInAsFewDatagramsAsTheFirstTime)
{
    for (const bool bClientFlight : {false, true})
    {
        SCOPED_TRACE(bClientFlight ? "the client's second flight" : "the server's first flight");
        FDtlsSrtpPair Pair;
        ASSERT_TRUE(Pair.Start(true, true));
        FDtlsSrtpPair::Deliver(Pair.ClientSink, Pair.Server);
        if (bClientFlight)
            FDtlsSrtpPair::Deliver(Pair.ServerSink, Pair.Client);
        FDtlsSrtpSink& Sink = bClientFlight ? Pair.ClientSink : Pair.ServerSink;
        FDtlsTransport& Sender = bClientFlight ? Pair.Client : Pair.Server;
        const std::deque<std::vector<uint8_t>> Lost = std::move(Sink.Outgoing);
        Sink.Outgoing.clear();
        ASSERT_FALSE(Lost.empty());
        // The timer's first period is a second; the flight goes again once it has run out.
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Sink.Outgoing.empty() && std::chrono::steady_clock::now() < Deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Sender.OnTimer();
        }
        ASSERT_FALSE(Sink.Outgoing.empty()) << "sent again";
        const auto Bytes = [](const std::deque<std::vector<uint8_t>>& Datagrams)
        {
            return std::accumulate(Datagrams.begin(), Datagrams.end(), size_t(0),
                                   [](size_t Sum, const std::vector<uint8_t>& Each) { return Sum + Each.size(); });
        };
        EXPECT_EQ(Lost.size(), 1u) << "the first flight in one datagram";
        EXPECT_EQ(Sink.Outgoing.size(), Lost.size()) << Bytes(Sink.Outgoing) << " bytes";
        EXPECT_EQ(Bytes(Sink.Outgoing), Bytes(Lost));
        for (const std::vector<uint8_t>& Datagram : Sink.Outgoing)
            EXPECT_LE(Datagram.size(), 1200u);
        EXPECT_TRUE(Pair.Finish());
    }
}
