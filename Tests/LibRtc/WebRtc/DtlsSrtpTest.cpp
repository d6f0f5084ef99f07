/// \file DTLS-SRTP keying: two of our DTLS transports meet in memory; the keys each side exports agree by role and
/// carry SRTP both ways; without use_srtp on one side no keys are exported.
#include "LibRtc/WebRtc/DtlsTransport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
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

    bool Connect(bool bClientSrtp, bool bServerSrtp)
    {
        if (!Server.Start(false, ClientCertificate->GetFingerprint(), bServerSrtp) ||
            !Client.Start(true, ServerCertificate->GetFingerprint(), bClientSrtp))
            return false;
        for (int Step = 0; Step < 100 && (!ClientSink.Outgoing.empty() || !ServerSink.Outgoing.empty()); ++Step)
        {
            while (!ClientSink.Outgoing.empty())
            {
                const std::vector<uint8_t> Datagram = std::move(ClientSink.Outgoing.front());
                ClientSink.Outgoing.pop_front();
                Server.HandleDatagram(Datagram.data(), Datagram.size());
            }
            while (!ServerSink.Outgoing.empty())
            {
                const std::vector<uint8_t> Datagram = std::move(ServerSink.Outgoing.front());
                ServerSink.Outgoing.pop_front();
                Client.HandleDatagram(Datagram.data(), Datagram.size());
            }
        }
        return ClientSink.bConnected && ServerSink.bConnected;
    }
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
