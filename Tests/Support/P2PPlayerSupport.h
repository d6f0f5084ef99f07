/// \file Test support for the P2P component of a two-player test's players: a fixture whose product users are logged
/// in with their P2P components ready, and the exported calls a P2P test makes most (a one-byte reliable packet,
/// taking every packet that waits, accepting every request and recording the connections' events).
#pragma once

#include "Sdk/Services/P2P/P2PClient.h"
#include "Support/TwoPlayerFixture.h"
#include "tav_p2p.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace TavTest
{
// Asserts the player has the P2P interface and component. The players logged in through Connect before the
// component was made on first use, so its signalling must already be bound for their product user.
inline void PrepareP2PPlayer(FPlayer& Player)
{
    ASSERT_NE(Player.Platform->GetP2PInterface(), nullptr);
    const auto P2P = Player.Component<Vell::Tarnwick::FP2PClient>();
    ASSERT_TRUE(P2P);
    const auto* State = P2P->GetLocalPlayerStates().Find(Player.ProductUser.Handle);
    ASSERT_NE(State, nullptr) << "a Connect login made before the P2P interface went unheard";
    ASSERT_NE((*State)->MessagingHandle, 0u);
}

// Two players whose product users logged in through Connect, each with its P2P component ready.
class FP2PTwoPlayerTest : public FTwoPlayerTest
{
protected:
    void SetUp() override
    {
        bWithProductUsers = true;
        FTwoPlayerTest::SetUp();
        for (FPlayer* Player : {&One, &Two})
        {
            if (HasFatalFailure())
                return;
            PrepareP2PPlayer(*Player);
        }
    }

    // The backend signs relay credentials with the relay's shared secret; both players ask for fresh ones.
    void FetchRelayCredentials(const std::string& Secret)
    {
        Backend().Control("POST", "/control/p2p/turn", "{\"secret\":\"" + Secret + "\"}");
        for (FPlayer* Player : {&One, &Two})
        {
            const auto Component = Player->Component<Vell::Tarnwick::FP2PClient>();
            ASSERT_TRUE(TickUntil([&] { return !Component->IsTurnRequestInFlight(); }));
            Component->RequestTurnCredentials(Player->ProductUser);
            ASSERT_TRUE(
                TickUntil([&] { return !Component->IsTurnRequestInFlight() && Component->HasValidTurnCredentials(); }));
        }
    }
};

// A reliable, ordered packet of one byte on the socket, queued until the connection is up (the first opens it).
inline TAV_EResult SendP2PByte(TAV_HP2P Handle, TAV_ProductUserId From, TAV_ProductUserId To,
                               const TAV_P2P_SocketId& Socket, uint8_t Byte)
{
    TAV_P2P_SendPacketOptions Options{};
    Options.ApiVersion = TAV_P2P_SENDPACKET_API_LATEST;
    Options.LocalUserId = From;
    Options.RemoteUserId = To;
    Options.SocketId = &Socket;
    Options.DataLengthBytes = 1;
    Options.Data = &Byte;
    Options.bQueueUntilConnected = TAV_TRUE;
    Options.Reliability = TAV_PR_ReliableOrdered;
    return TAV_P2P_SendPacket(Handle, &Options);
}

// Takes every packet waiting for the user, handing each to Visit with its sender, bytes and length.
template <typename VisitType> void ForEachReceivedP2PPacket(TAV_HP2P Handle, TAV_ProductUserId User, VisitType&& Visit)
{
    for (;;)
    {
        const TAV_P2P_ReceivePacketOptions Options{TAV_P2P_RECEIVEPACKET_API_LATEST, User, 1200, nullptr};
        TAV_ProductUserId From = nullptr;
        TAV_P2P_SocketId Id{};
        uint8_t Channel = 0;
        uint8_t Buffer[1200];
        uint32_t Length = 0;
        if (TAV_P2P_ReceivePacket(Handle, &Options, &From, &Id, &Channel, Buffer, &Length) != TAV_Success)
            return;
        Visit(From, static_cast<const uint8_t*>(Buffer), Length);
    }
}

// Takes every packet waiting for the user; each one's bytes go after the earlier ones of its sender.
inline void ReceiveP2PBytes(TAV_HP2P Handle, TAV_ProductUserId User,
                            std::map<TAV_ProductUserId, std::vector<uint8_t>>& BySender)
{
    ForEachReceivedP2PPacket(Handle, User,
                             [&](TAV_ProductUserId From, const uint8_t* Data, uint32_t Length)
                             {
                                 std::vector<uint8_t>& Bytes = BySender[From];
                                 Bytes.insert(Bytes.end(), Data, Data + Length);
                             });
}

// What a player heard of its connections: each established one's network type, the interruptions and each closed
// one's reason.
struct FP2PHeard
{
    TAV_HP2P Handle = nullptr;
    std::vector<TAV_ENetworkConnectionType> Established;
    size_t Interrupted = 0;
    std::vector<TAV_EConnectionClosedReason> Closed;
};

// Accepts every connection request the user gets and records its connections' events in Heard (whose Handle is set).
inline void ListenToP2P(TAV_ProductUserId User, FP2PHeard& Heard)
{
    const TAV_P2P_AddNotifyPeerConnectionRequestOptions Request{1, User, nullptr};
    ASSERT_NE(
        TAV_P2P_AddNotifyPeerConnectionRequest(
            Heard.Handle, &Request, &Heard,
            [](const TAV_P2P_PeerConnectionRequestInfo* Info)
            {
                const TAV_P2P_AcceptConnectionOptions Accept{1, Info->LocalUserId, Info->RemoteUserId, Info->SocketId};
                TAV_P2P_AcceptConnection(static_cast<FP2PHeard*>(Info->ClientData)->Handle, &Accept);
            }),
        0u);
    const TAV_P2P_AddNotifyPeerConnectionEstablishedOptions Established{1, User, nullptr};
    ASSERT_NE(TAV_P2P_AddNotifyPeerConnectionEstablished(
                  Heard.Handle, &Established, &Heard,
                  [](const TAV_P2P_PeerConnectionEstablishedInfo* Info)
                  { static_cast<FP2PHeard*>(Info->ClientData)->Established.push_back(Info->NetworkType); }),
              0u);
    const TAV_P2P_AddNotifyPeerConnectionInterruptedOptions Interrupted{1, User, nullptr};
    ASSERT_NE(TAV_P2P_AddNotifyPeerConnectionInterrupted(Heard.Handle, &Interrupted, &Heard,
                                                         [](const TAV_P2P_PeerConnectionInterruptedInfo* Info)
                                                         { ++static_cast<FP2PHeard*>(Info->ClientData)->Interrupted; }),
              0u);
    const TAV_P2P_AddNotifyPeerConnectionClosedOptions Closed{1, User, nullptr};
    ASSERT_NE(TAV_P2P_AddNotifyPeerConnectionClosed(
                  Heard.Handle, &Closed, &Heard,
                  [](const TAV_P2P_PeerConnectionClosedInfo* Info)
                  { static_cast<FP2PHeard*>(Info->ClientData)->Closed.push_back(Info->Reason); }),
              0u);
}
} // namespace TavTest
