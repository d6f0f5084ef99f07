/// \file The P2P interface through its exported functions, between two players meeting in the local backend: a
/// request accepted by its listener, both sides established, packets on every reliability and two channels,
/// truncation, crossing sends, the 33rd socket, a connection to oneself, closing and time-outs, the queue budget and
/// its handler, every refusal of the 25 exports, a player logged out of Auth still hearing requests under the
/// block-list check, and, last, a close that calls no listener through a closed game-call gate. The monotonic clock is
/// real time plus an offset the tests move. Its own process: the account-id registry is process-wide.
#include "Sdk/Services/P2P/P2PClient.h"
#include "Sdk/Services/P2P/RtcPeerConnection.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/ThreadRegistry.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Support/P2PPlayerSupport.h"
#include "Support/PortBlocks.h"
#include "Support/TestConfigStore.h"
#include "Support/TwoPlayerFixture.h"
#include "tav_p2p.h"

#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Tests/LibRtc/WebRtc/RtcTurnServer.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::FPlayer;
using TavTest::Narrow;

// Seconds added to the real monotonic clock. Advance raises it, and SetUp and TearDown put it back
// to 0, so that one test's jumps don't carry into the next. It is a global because the clock seam
// is given a plain function, which has no fixture to read it from.
double GOffsetSeconds = 0.0;
// Real time keeps running underneath the offset, so work that truly takes time between the two
// players still proceeds while a test jumps over a long deadline. With an offset of 44, a call
// made 3 real seconds after another one returns 3 more, not 47 more.
double DrivenSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count() + GOffsetSeconds;
}

// Builds an id with the current version. The zeroed struct and strncpy's own padding leave no
// stray bytes after the name. strncpy writes no terminator for a name that fills the whole array,
// so the refusal test fills that case by hand instead of coming through here.
TAV_P2P_SocketId Socket(const char* Name)
{
    TAV_P2P_SocketId Id{};
    Id.ApiVersion = TAV_P2P_SOCKETID_API_LATEST;
    std::strncpy(Id.Name, Name, sizeof(Id.Name));
    return Id;
}

// One listener call, copied out so that it can be checked after the callback has returned. What A
// and B hold depends on Kind: for "established" they are the connection type and the network type,
// for "closed" A is the reason, and for "request" and "interrupted" both stay at -1.
struct FHeard
{
    std::string Kind;
    TAV_ProductUserId Local = nullptr;
    TAV_ProductUserId Remote = nullptr;
    std::string Socket;
    int32 A = -1;
    int32 B = -1;
};

// What one player's listeners heard, and whether its request listener accepts.
struct FEars
{
    std::vector<FHeard> Heard;
    // The request listener is a lambda without captures and gets only its client data, so the
    // handle it needs for accepting from inside the callback travels here. SetUp fills it once the
    // players exist.
    TAV_HP2P Handle = nullptr;
    bool bAccept = true;

    // Counts over the whole test, since Heard is never cleared. Kinds are compared as plain text:
    // a kind misspelt in a test simply counts 0, which would make a check for "no such call" pass
    // for the wrong reason.
    int32 Count(const std::string& Kind) const
    {
        int32 N = 0;
        for (const FHeard& Item : Heard)
            N += Item.Kind == Kind ? 1 : 0;
        return N;
    }
    // Searches from the newest call back and gives null when the kind was never heard, so callers
    // first wait for or assert a count. The pointer goes into Heard and is good only until the
    // next listener call adds an item, so don't keep it across a tick.
    const FHeard* Last(const std::string& Kind) const
    {
        for (auto It = Heard.rbegin(); It != Heard.rend(); ++It)
        {
            if (It->Kind == Kind)
                return &*It;
        }
        return nullptr;
    }
};

// One packet as taken from the interface, with its own copy of the bytes. Data holds only what
// fitted the buffer offered, so its size can be smaller than what was sent.
struct FReceived
{
    TAV_ProductUserId From = nullptr;
    std::string Socket;
    uint8 Channel = 0;
    std::vector<uint8> Data;
};

// Shared ground of the tests here. The usual course is Listen on both players, Send from one,
// TickUntil the ears have heard both sides established, then ReceiveAll inside another TickUntil.
// Nothing arrives without ticks, so each result that depends on the other player is waited for,
// while results of the call itself are checked straight after it.
class P2PInterfaceTest : public TavTest::FP2PTwoPlayerTest
{
protected:
    void SetUp() override
    {
        GOffsetSeconds = 0.0;
        // The seam is set before the base makes the players, so that every time they take comes
        // from the driven clock. Set later, times already taken would still agree only as long as
        // the offset is 0.
        FPlatformClockSeam::SetForTesting(&DrivenSeconds, nullptr);
        // Appended, not assigned, because a derived fixture adds its own sections first. IceServer
        // is read at this moment: a fixture with its own relay must change it before calling this
        // SetUp.
        ExtraConfig += "[P2PClient]\nNetworkAddressAllowList=127.0.0.1\nIceServers=" + IceServer + "\n";
        FP2PTwoPlayerTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from the base. Without this check the
        // next lines would ask for the handles of players that may not have been made.
        if (HasFatalFailure())
            return;
        EarsOne.Handle = P2P(One);
        EarsTwo.Handle = P2P(Two);
    }
    // The base runs first, while the driven clock still stands. Taking the clock away earlier
    // would set time back under the players as they go down, by 31 seconds after a test that
    // called Advance(31.0).
    void TearDown() override
    {
        FP2PTwoPlayerTest::TearDown();
        FPlatformClockSeam::SetForTesting(nullptr, nullptr);
        GOffsetSeconds = 0.0;
    }

    static TAV_HP2P P2P(const FPlayer& Player) { return Player.Handle<TAV_HP2P, FP2PClient>(); }
    // Tells the players apart by address, so it must be given One or Two themselves. A copy of One
    // would compare unequal and quietly get Two's ears.
    FEars& EarsOf(const FPlayer& Player) { return &Player == &One ? EarsOne : EarsTwo; }

    // Every kind of listener for all sockets; the request listener accepts when the ears say so.
    void Listen(FPlayer& Player)
    {
        // The address of these ears is the client data of all four listeners, so they must stay
        // put as long as the listeners can be called; as fixture members they do. The ids aren't
        // kept, so nothing here removes the listeners. An ASSERT that fails returns from this
        // method only, and the test goes on.
        FEars& Ears = EarsOf(Player);
        const TAV_HP2P Handle = P2P(Player);
        const TAV_P2P_AddNotifyPeerConnectionRequestOptions Request{1, Player.ProductUser.Handle, nullptr};
        ASSERT_NE(
            TAV_P2P_AddNotifyPeerConnectionRequest(
                Handle, &Request, &Ears,
                [](const TAV_P2P_PeerConnectionRequestInfo* Info)
                {
                    auto* Ears = static_cast<FEars*>(Info->ClientData);
                    Ears->Heard.push_back({"request", Info->LocalUserId, Info->RemoteUserId, Info->SocketId->Name});
                    // The request is recorded before this check, so a test with bAccept off can
                    // still wait for it. Returning without accepting leaves the request open,
                    // which is what the time-out test builds on.
                    if (!Ears->bAccept)
                        return;
                    const TAV_P2P_AcceptConnectionOptions Accept{1, Info->LocalUserId, Info->RemoteUserId,
                                                                 Info->SocketId};
                    // Accepts from within the request callback, so the interface is entered again
                    // while it is calling out. The user ids and the socket are those of the
                    // request itself, which makes one listener serve every socket name.
                    EXPECT_EQ(TAV_P2P_AcceptConnection(Ears->Handle, &Accept), TAV_Success);
                }),
            0u);
        const TAV_P2P_AddNotifyPeerConnectionEstablishedOptions Established{1, Player.ProductUser.Handle, nullptr};
        ASSERT_NE(TAV_P2P_AddNotifyPeerConnectionEstablished(
                      Handle, &Established, &Ears,
                      [](const TAV_P2P_PeerConnectionEstablishedInfo* Info)
                      {
                          static_cast<FEars*>(Info->ClientData)
                              ->Heard.push_back({"established", Info->LocalUserId, Info->RemoteUserId,
                                                 Info->SocketId->Name, Info->ConnectionType, Info->NetworkType});
                      }),
                  0u);
        const TAV_P2P_AddNotifyPeerConnectionInterruptedOptions Interrupted{1, Player.ProductUser.Handle, nullptr};
        ASSERT_NE(TAV_P2P_AddNotifyPeerConnectionInterrupted(Handle, &Interrupted, &Ears,
                                                             [](const TAV_P2P_PeerConnectionInterruptedInfo* Info)
                                                             {
                                                                 static_cast<FEars*>(Info->ClientData)
                                                                     ->Heard.push_back(
                                                                         {"interrupted", Info->LocalUserId,
                                                                          Info->RemoteUserId, Info->SocketId->Name});
                                                             }),
                  0u);
        const TAV_P2P_AddNotifyPeerConnectionClosedOptions Closed{1, Player.ProductUser.Handle, nullptr};
        ASSERT_NE(TAV_P2P_AddNotifyPeerConnectionClosed(Handle, &Closed, &Ears,
                                                        [](const TAV_P2P_PeerConnectionClosedInfo* Info)
                                                        {
                                                            static_cast<FEars*>(Info->ClientData)
                                                                ->Heard.push_back({"closed", Info->LocalUserId,
                                                                                   Info->RemoteUserId,
                                                                                   Info->SocketId->Name, Info->Reason});
                                                        }),
                  0u);
    }

    // Sends with version 3 of the options, whose limit is 1170 bytes; longer data gives
    // TAV_LimitExceeded. By default the packet is reliable, ordered and queued until the
    // connection stands, so a test's first Send also opens the connection. Id and Data need to
    // live only until the call returns its result.
    TAV_EResult Send(const FPlayer& From, const FPlayer& To, const char* SocketName, uint8 Channel,
                     const std::vector<uint8>& Data, int32 Reliability = TAV_PR_ReliableOrdered, bool bQueue = true)
    {
        const TAV_P2P_SocketId Id = Socket(SocketName);
        TAV_P2P_SendPacketOptions Options{};
        Options.ApiVersion = 3;
        Options.LocalUserId = From.ProductUser.Handle;
        Options.RemoteUserId = To.ProductUser.Handle;
        Options.SocketId = &Id;
        Options.Channel = Channel;
        Options.DataLengthBytes = uint32(Data.size());
        // An empty packet goes as a null pointer with length 0, which the interface accepts. Null
        // with any other length is refused, so the two fields must change together.
        Options.Data = Data.empty() ? nullptr : Data.data();
        Options.bQueueUntilConnected = bQueue;
        Options.Reliability = Reliability;
        return TAV_P2P_SendPacket(P2P(From), &Options);
    }

    // Takes every packet waiting for the player, in the order the interface gives them.
    std::vector<FReceived> ReceiveAll(const FPlayer& At, uint32 BufferSize = 1200)
    {
        // Loops until the call gives something other than success. That ends it on an empty queue,
        // but equally on a refusal, so an empty result alone doesn't prove that the queue was
        // empty. BufferSize must not be above 1200, because it is passed on as the room in Buffer.
        std::vector<FReceived> Out;
        for (;;)
        {
            const TAV_P2P_ReceivePacketOptions Options{2, At.ProductUser.Handle, BufferSize, nullptr};
            FReceived Item;
            TAV_P2P_SocketId Id{};
            uint8 Buffer[1200];
            uint32 Length = 0;
            if (TAV_P2P_ReceivePacket(P2P(At), &Options, &Item.From, &Id, &Item.Channel, Buffer, &Length) !=
                TAV_Success)
                return Out;
            Item.Socket = Id.Name;
            // Length is the number of bytes written, not the size sent. A packet of 25 bytes
            // received with a BufferSize of 10 becomes an item of 10 bytes, and the other 15 are
            // gone with it.
            Item.Data.assign(Buffer, Buffer + Length);
            Out.push_back(Item);
        }
    }

    // Gathers what several ticks bring. ReceiveAll takes packets off the queue, so a TickUntil
    // condition that only looked at its latest result would lose whatever came in on earlier
    // ticks.
    static void Append(std::vector<FReceived>& To, std::vector<FReceived>&& From)
    {
        for (FReceived& Item : From)
            To.push_back(std::move(Item));
    }

    // Looks at counts that never go down, so it stays true after the first connection, even once
    // that one has closed. A test that connects a second time has to compare with the count it
    // noted before.
    bool BothEstablished() { return EarsOne.Count("established") > 0 && EarsTwo.Count("established") > 0; }

    // Moves the monotonic clock on and ticks both players a few times.
    void Advance(double Seconds, int32 Ticks = 5)
    {
        // The whole jump happens at once and the ticks come after it, so a timer that falls inside
        // the jump is seen as overdue on the first tick and not at its exact time. Only forward
        // jumps are used: the clock is meant to be monotonic.
        GOffsetSeconds += Seconds;
        Settle(Ticks);
    }

    // Takes all captured lines of the category, whether or not one matches, so each check uses up
    // the log. Two calls in a row can't both find lines of the same step, and a line must be
    // looked for before the next call that takes them. Part may stand anywhere in the line.
    bool HasLine(const std::u16string& Part)
    {
        for (const std::u16string& Line : TakeCategoryTexts("LogTAVP2P"))
        {
            if (Line.find(Part) != std::u16string::npos)
                return true;
        }
        return false;
    }

    // Text for a failed assertion: whether this side owns the connection, and each session's route
    // flags and established state. It copes with a peer or a connection that isn't there, because
    // it is built exactly when connecting went wrong. The cast holds as long as the peer's
    // connection is an FRtcPeerConnection.
    static std::string Describe(const FPlayer& At, const FPlayer& Remote)
    {
        const TSharedPointer<FRtcPeer> Peer = At.Component<FP2PClient>()->FindPeer(At.ProductUser, Remote.ProductUser);
        if (!Peer)
            return At.Name + ": no peer";
        std::string Out = At.Name + (FRtcPeer::IsConnectionOwner(At.ProductUser, Remote.ProductUser) ? " owner:" : ":");
        for (const auto& Entry : Peer->SessionConnections)
            Out += " [" + Narrow(SessionGuidToString(Entry.Key)) + " flags " +
                   std::to_string(Entry.Value->RouteIdFlags) + " established " +
                   std::to_string(Entry.Value->bEstablishedNotified) + "]";
        if (Peer->Connection)
            Out += " " + Narrow(static_cast<FRtcPeerConnection*>(Peer->Connection.Get())->Describe());
        return Out;
    }

    // A relay nobody answers on, unless a test has its own.
    std::string IceServer = "turn:127.0.0.1:9";
    FEars EarsOne;
    FEars EarsTwo;
};

TEST_F(P2PInterfaceTest, AcceptedRequestCarriesPacketsInOrderThenClosesOnBothSides)
{
    Listen(One);
    Listen(Two);
    // Sent before any connection exists, so this packet both opens the socket and waits in the
    // queue. Its single byte 0x48 marks it among the two-byte packets below, which are received
    // together with it.
    ASSERT_EQ(Send(One, Two, "Game", 0, {0x48}), TAV_Success) << "queued until connected";
    ASSERT_TRUE(TickUntil([&] { return BothEstablished(); }, 60.0));
    // An ASSERT, since the next lines index Heard[0]. Two neither sent nor accepted anything
    // beforehand, so the request must be the first thing its ears heard.
    ASSERT_EQ(EarsTwo.Count("request"), 1);
    EXPECT_EQ(EarsTwo.Heard[0].Remote, One.ProductUser.Handle);
    EXPECT_EQ(EarsTwo.Heard[0].Local, Two.ProductUser.Handle);
    EXPECT_EQ(EarsTwo.Heard[0].Socket, "Game");
    for (FEars* Ears : {&EarsOne, &EarsTwo})
    {
        // Not null here: BothEstablished held, so each player has at least one such item.
        const FHeard* Established = Ears->Last("established");
        EXPECT_EQ(Established->A, TAV_CET_NewConnection);
        EXPECT_EQ(Established->B, TAV_NCT_DirectConnection);
        EXPECT_EQ(Established->Socket, "Game");
    }
    EXPECT_EQ(EarsOne.Count("request"), 0) << "the sender opened the socket itself";

    // Every reliability on two channels; the reliable ordered ones keep their order per channel.
    for (uint8 Index = 0; Index < 10; ++Index)
    {
        EXPECT_EQ(Send(One, Two, "Game", 1, {1, Index}, TAV_PR_ReliableOrdered), TAV_Success);
        EXPECT_EQ(Send(One, Two, "Game", 2, {2, Index}, TAV_PR_ReliableOrdered), TAV_Success);
    }
    // These two carry 3 and 4 as their first byte and are only counted on arrival. Neither is sent
    // in order, so either may overtake the others and no position can be expected.
    EXPECT_EQ(Send(One, Two, "Game", 1, {3, 0}, TAV_PR_ReliableUnordered), TAV_Success);
    EXPECT_EQ(Send(One, Two, "Game", 2, {4, 0}, TAV_PR_UnreliableUnordered), TAV_Success);
    std::vector<FReceived> Got;
    ASSERT_TRUE(TickUntil(
        [&]
        {
            for (FReceived& Item : ReceiveAll(Two))
                Got.push_back(Item);
            // 23 is the packet queued before the connection, 10 ordered ones on each of two
            // channels, and the 2 unordered ones: 1 + 20 + 2. Changing any of the sends above
            // changes this number.
            return Got.size() >= 23;
        },
        30.0))
        << Got.size();
    // The next sequence number expected for each channel, indexed by the first byte of the data,
    // which equals the channel for the ordered packets. Entry 0 isn't used.
    std::vector<uint8> Next(3, 0);
    for (const FReceived& Item : Got)
    {
        EXPECT_EQ(Item.From, One.ProductUser.Handle);
        EXPECT_EQ(Item.Socket, "Game");
        // Skipped before the size check, as it is one byte long where the others have two.
        if (Item.Data[0] == 0x48)
        {
            EXPECT_EQ(Item.Channel, 0);
            continue;
        }
        ASSERT_EQ(Item.Data.size(), 2u);
        if (Item.Data[0] == 1 || Item.Data[0] == 2)
        {
            EXPECT_EQ(Item.Channel, Item.Data[0]);
            // The expected number goes up with each packet, so a swap, a gap and a duplicate all
            // show: if channel 1 brings 0, 1, 3, the third packet is compared with 2 and fails.
            // The channels are counted apart because nothing orders one against the other.
            EXPECT_EQ(Item.Data[1], Next[Item.Data[0]]++) << "in order on channel " << int(Item.Channel);
        }
    }
    EXPECT_EQ(Next[1], 10);
    EXPECT_EQ(Next[2], 10);

    // Truncation: 10 of 25 bytes, still taken; the next size is the following packet's.
    std::vector<uint8> Long(25, 0x77);
    ASSERT_EQ(Send(Two, One, "Game", 5, Long), TAV_Success);
    ASSERT_EQ(Send(Two, One, "Game", 5, {9, 9, 9}), TAV_Success);
    const TAV_P2P_GetNextReceivedPacketSizeOptions SizeOptions{1, One.ProductUser.Handle, nullptr};
    uint32 Size = 0;
    // Asking for the size leaves the packet in the queue, so this can be repeated on every tick
    // and the 25 bytes are still there for ReceiveAll.
    ASSERT_TRUE(
        TickUntil([&] { return TAV_P2P_GetNextReceivedPacketSize(P2P(One), &SizeOptions, &Size) == TAV_Success; }));
    EXPECT_EQ(Size, 25u);
    TakeCategoryTexts("LogTAVP2P");
    // The 3-byte packet may have come in by now as well, in which case this takes both and Cut has
    // two items. The checks below allow for either.
    std::vector<FReceived> Cut = ReceiveAll(One, 10);
    ASSERT_GE(Cut.size(), 1u);
    EXPECT_EQ(Cut[0].Data.size(), 10u);
    // Waits for the second packet unless it was already taken along with the first. If the 15
    // bytes cut off had been kept, the size found here would be 15 and not 3.
    ASSERT_TRUE(TickUntil(
        [&]
        { return TAV_P2P_GetNextReceivedPacketSize(P2P(One), &SizeOptions, &Size) == TAV_Success || Cut.size() > 1; }));
    if (Cut.size() == 1)
        EXPECT_EQ(Size, 3u);

    // One closes: it hears ClosedLocally, Two ClosedRemotely.
    const TAV_P2P_SocketId Game = Socket("Game");
    const TAV_P2P_CloseConnectionOptions Close{1, One.ProductUser.Handle, Two.ProductUser.Handle, &Game};
    EXPECT_EQ(TAV_P2P_CloseConnection(P2P(One), &Close), TAV_Success);
    // Checked without a tick in between: the closing player's own listener is called inside the
    // close itself. The other side learns of it by message, so its count has to be waited for.
    ASSERT_EQ(EarsOne.Count("closed"), 1);
    EXPECT_EQ(EarsOne.Last("closed")->A, TAV_CCR_ClosedLocally);
    ASSERT_TRUE(TickUntil([&] { return EarsTwo.Count("closed") == 1; }, 30.0));
    EXPECT_EQ(EarsTwo.Last("closed")->A, TAV_CCR_ClosedRemotely);
    EXPECT_EQ(TAV_P2P_CloseConnection(P2P(One), &Close), TAV_Success) << "nothing left to close";
}

TEST_F(P2PInterfaceTest, AcceptingFirstThenTheRequestConnects)
{
    // Two accepts before One asks: One's request is then accepted without a listener call.
    Listen(One);
    Listen(Two);
    // Two's listener would now only record a request, not accept it. The connection can therefore
    // come about only through the explicit accept below.
    EarsTwo.bAccept = false;
    const TAV_P2P_SocketId Game = Socket("Game");
    const TAV_P2P_AcceptConnectionOptions Accept{1, Two.ProductUser.Handle, One.ProductUser.Handle, &Game};
    ASSERT_EQ(TAV_P2P_AcceptConnection(P2P(Two), &Accept), TAV_Success);
    EXPECT_EQ(TAV_P2P_AcceptConnection(P2P(Two), &Accept), TAV_Success) << "a second accept does nothing";
    ASSERT_TRUE(TickUntil([&] { return EarsOne.Count("request") == 1; }, 30.0))
        << "Two's accept went out as a request of its own";
    // EarsOne still accepts by default, so One's listener has already accepted by the time the
    // wait above ends. This call meets an accepted connection and must succeed all the same.
    const TAV_P2P_AcceptConnectionOptions Back{1, One.ProductUser.Handle, Two.ProductUser.Handle, &Game};
    ASSERT_EQ(TAV_P2P_AcceptConnection(P2P(One), &Back), TAV_Success);
    ASSERT_TRUE(TickUntil([&] { return BothEstablished(); }, 60.0));
    ASSERT_EQ(Send(One, Two, "Game", 3, {7}), TAV_Success);
    std::vector<FReceived> Got;
    ASSERT_TRUE(TickUntil(
        [&]
        {
            Append(Got, ReceiveAll(Two));
            return !Got.empty();
        },
        30.0));
    EXPECT_EQ(Got[0].Channel, 3);
}

TEST_F(P2PInterfaceTest, CrossingSendsEndInOneSession)
{
    // More detail is logged for this test because a failure to agree on one session is hard to
    // follow from the result alone; the lines are printed only when the players don't connect.
    LogTAVP2P.SetVerbosity(EVerbosity::Verbose);
    Listen(One);
    Listen(Two);
    ASSERT_EQ(Send(One, Two, "Game", 0, {1}), TAV_Success);
    // No tick lies between the two sends, so neither player can have heard of the other's request
    // when it makes its own. That is what gives each side a session of its own to begin with.
    ASSERT_EQ(Send(Two, One, "Game", 0, {2}), TAV_Success);
    const bool bEstablished = TickUntil([&] { return BothEstablished(); }, 60.0);
    if (!bEstablished)
    {
        for (const std::u16string& Line : TakeCategoryTexts("LogTAVP2P"))
            std::fprintf(stderr, "%s\n", Narrow(FWideString(Line.c_str())).c_str());
    }
    ASSERT_TRUE(bEstablished) << Describe(One, Two) << "\n" << Describe(Two, One);
    const auto SessionOf = [](const FPlayer& At, const FPlayer& Remote)
    {
        const TSharedPointer<FRtcPeer> Peer = At.Component<FP2PClient>()->FindPeer(At.ProductUser, Remote.ProductUser);
        // EXPECT and not ASSERT, because this lambda returns a value and a failing ASSERT may only
        // return from a void function. Peer is used without a null check, so call it only once
        // both sides are established.
        EXPECT_EQ(Peer->SessionConnections.Num(), 1);
        return Peer->FindSocketConnection(Socket("Game"))->SessionGuid;
    };
    EXPECT_TRUE(SessionOf(One, Two) == SessionOf(Two, One)) << "one session under the owner's SessionGuid";
    // Both packets were queued before the two sessions became one. Receiving each of them shows
    // that nothing queued was lost with the session that gave way.
    std::vector<FReceived> AtOne;
    std::vector<FReceived> AtTwo;
    ASSERT_TRUE(TickUntil(
        [&]
        {
            for (FReceived& Item : ReceiveAll(One))
                AtOne.push_back(Item);
            for (FReceived& Item : ReceiveAll(Two))
                AtTwo.push_back(Item);
            return !AtOne.empty() && !AtTwo.empty();
        },
        30.0));
    EXPECT_EQ(AtOne[0].Data[0], 2);
    EXPECT_EQ(AtTwo[0].Data[0], 1);
}

TEST_F(P2PInterfaceTest, ThirtyThirdSocketIsRefusedAndOneselfIsDirect)
{
    // Two never answers: 32 sockets take every route id of the peer.
    for (int32 Index = 0; Index < 32; ++Index)
        ASSERT_EQ(Send(One, Two, ("S" + std::to_string(Index)).c_str(), 0, {1}), TAV_Success) << Index;
    // S0 to S31 have taken all 32, so S32 is one too many. The refusal is a result of the call
    // itself and needs no tick.
    EXPECT_EQ(Send(One, Two, "S32", 0, {1}), TAV_LimitExceeded);
    EXPECT_TRUE(HasLine(u"Unable to create connection, there are no unused channels."));

    // To oneself: established without a network, and the packet comes back.
    Listen(One);
    // Sent after the 32 sockets to Two were used up and still accepted, so the limit counts per
    // remote player and not per sender.
    ASSERT_EQ(Send(One, One, "Self", 4, {0x5E}), TAV_Success);
    // Exactly one can be expected although 32 other sockets are waiting: Two has no listener that
    // would accept them, so only the socket to oneself gets established.
    ASSERT_TRUE(TickUntil([&] { return EarsOne.Count("established") == 1; }));
    std::vector<FReceived> Got;
    ASSERT_TRUE(TickUntil(
        [&]
        {
            Append(Got, ReceiveAll(One));
            return !Got.empty();
        }));
    EXPECT_EQ(Got[0].From, One.ProductUser.Handle);
    EXPECT_EQ(Got[0].Socket, "Self");
    EXPECT_EQ(Got[0].Data, std::vector<uint8>{0x5E});
}

TEST_F(P2PInterfaceTest, UnacceptedRequestTimesOut)
{
    Listen(One);
    Listen(Two);
    EarsTwo.bAccept = false;
    ASSERT_EQ(Send(One, Two, "Game", 0, {1}), TAV_Success);
    ASSERT_TRUE(TickUntil([&] { return EarsTwo.Count("request") == 1; }, 30.0));
    // Together with the jump of 2 below this brackets the limit: still open with the clock moved
    // on by 44 seconds, closed with it moved by 46. Real time passes on top of both jumps, so a
    // first jump much closer to the limit would make the check depend on the machine's speed.
    Advance(44.0);
    EXPECT_EQ(EarsOne.Count("closed"), 0);
    Advance(2.0);
    ASSERT_TRUE(TickUntil([&] { return EarsOne.Count("closed") == 1; }));
    EXPECT_EQ(EarsOne.Last("closed")->A, TAV_CCR_TimedOut);
    // Two's invitation, seen by its listener but never accepted, runs out as well.
    if (const FHeard* AtTwo = EarsTwo.Last("closed"))
        EXPECT_EQ(AtTwo->A, TAV_CCR_TimedOut);
}

TEST_F(P2PInterfaceTest, QueueBudgetHandlerInfoAndClear)
{
    Listen(One);
    Listen(Two);
    ASSERT_EQ(Send(One, Two, "Game", 0, {1}), TAV_Success);
    ASSERT_TRUE(TickUntil([&] { return BothEstablished(); }, 60.0));
    // The opening packet is taken out first. Left in the queue it would use part of the small
    // budget set below and spoil the counts of packets and bytes.
    std::vector<FReceived> First;
    ASSERT_TRUE(TickUntil(
        [&]
        {
            Append(First, ReceiveAll(Two));
            return !First.empty();
        },
        30.0));

    // Keeps a copy of each call's info, as the callback gets only a pointer. The callback reaches
    // it through the client data, so Full has to outlive the handler, which is removed at the end
    // of the test.
    struct FFull
    {
        std::vector<TAV_P2P_IncomingPacketQueueFullInfo> Calls;
    } Full;
    const TAV_P2P_AddNotifyIncomingPacketQueueFullOptions FullOptions{1};
    const TAV_NotificationId FullId =
        TAV_P2P_AddNotifyIncomingPacketQueueFull(P2P(Two), &FullOptions, &Full,
                                                 [](const TAV_P2P_IncomingPacketQueueFullInfo* Info)
                                                 { static_cast<FFull*>(Info->ClientData)->Calls.push_back(*Info); });
    ASSERT_NE(FullId, 0u);
    // Room for two packets of 100 bytes (each charged 180 once queued); reliable ones past it ask the handler.
    const TAV_P2P_SetPacketQueueSizeOptions Small{1, 400, 0};
    // Two packets make 360 bytes; a third would make 540, above 400. Six are sent, so the handler
    // must be asked at least once.
    ASSERT_EQ(TAV_P2P_SetPacketQueueSize(P2P(Two), &Small), TAV_Success);
    const std::vector<uint8> Hundred(100, 0x42);
    for (int32 Index = 0; Index < 6; ++Index)
        ASSERT_EQ(Send(One, Two, "Game", 6, Hundred, TAV_PR_ReliableOrdered), TAV_Success);
    ASSERT_TRUE(TickUntil([&] { return !Full.Calls.empty(); }, 30.0));
    EXPECT_EQ(Full.Calls[0].PacketQueueMaxSizeBytes, 400u);
    EXPECT_EQ(Full.Calls[0].NewPacketLocalUserId, Two.ProductUser.Handle);
    EXPECT_EQ(Full.Calls[0].NewPacketChannel, 6);
    // The charge is 80 bytes more than the 100 sent, and the handler is told the charged size, the
    // same one the budget is counted in.
    EXPECT_EQ(Full.Calls[0].NewPacketSizeBytes, 180u);
    // The handler's first call may come while later packets are still on their way. These ticks
    // let the rest arrive, so that the queue is judged after all six had a chance to go in.
    Settle(20);

    const TAV_P2P_GetPacketQueueInfoOptions InfoOptions{1};
    TAV_P2P_PacketQueueInfo Info{};
    ASSERT_EQ(TAV_P2P_GetPacketQueueInfo(P2P(Two), &InfoOptions, &Info), TAV_Success);
    EXPECT_EQ(Info.IncomingPacketQueueMaxSizeBytes, 400u);
    EXPECT_EQ(Info.OutgoingPacketQueueMaxSizeBytes, 0u);
    EXPECT_LE(Info.IncomingPacketQueueCurrentPacketCount, 2u) << "packets beyond the room are not queued";
    // Ties the two figures together without fixing the count: 360 bytes for 2 packets, 180 for 1,
    // 0 for none. A packet turned away must not leave its bytes in the sum.
    EXPECT_EQ(Info.IncomingPacketQueueCurrentSizeBytes, 180u * Info.IncomingPacketQueueCurrentPacketCount);

    // Clearing the socket's packets empties the queue.
    const TAV_P2P_SocketId Game = Socket("Game");
    // The queue belongs to Two, so the remote user to name is One, the sender of the packets.
    const TAV_P2P_ClearPacketQueueOptions Clear{1, Two.ProductUser.Handle, One.ProductUser.Handle, &Game};
    ASSERT_EQ(TAV_P2P_ClearPacketQueue(P2P(Two), &Clear), TAV_Success);
    ASSERT_EQ(TAV_P2P_GetPacketQueueInfo(P2P(Two), &InfoOptions, &Info), TAV_Success);
    EXPECT_EQ(Info.IncomingPacketQueueCurrentPacketCount, 0u);
    EXPECT_EQ(Info.IncomingPacketQueueCurrentSizeBytes, 0u);
    EXPECT_TRUE(ReceiveAll(Two).empty());

    TAV_P2P_RemoveNotifyIncomingPacketQueueFull(P2P(Two), FullId);
    EXPECT_TRUE(HasLine(u"Successfully removed a bound Incoming Packet Queue Full handler."));
    // The same id a second time: removing must have forgotten it, and an unknown id is only
    // logged.
    TAV_P2P_RemoveNotifyIncomingPacketQueueFull(P2P(Two), FullId);
    EXPECT_TRUE(HasLine(
        u"Attempted to set remove a Incoming Packet Queue Full handler with a notification ID that was not bound."));
}

// Refusals of the exported functions: each case's result and its Warning or Error line.
TEST_F(P2PInterfaceTest, RefusalsGiveTheirCodesAndLines)
{
    const TAV_HP2P Handle = P2P(One);
    const TAV_ProductUserId Local = One.ProductUser.Handle;
    const TAV_ProductUserId Remote = Two.ProductUser.Handle;
    // A value that is neither null nor a handle given out to either player. It shows that handles
    // are looked up and not merely checked for null; the call must refuse it without reading
    // through it.
    const TAV_ProductUserId Stale = reinterpret_cast<TAV_ProductUserId>(uintptr_t(0x5AFE));
    const TAV_P2P_SocketId Game = Socket("Game");
    TAV_P2P_SocketId Empty = Socket("");
    TAV_P2P_SocketId Slash = Socket("a/b");
    TAV_P2P_SocketId ThirtyTwo = Socket(std::string(32, 'x').c_str());
    TAV_P2P_SocketId ThirtyThree{};
    ThirtyThree.ApiVersion = 1;
    // Fills the array to its last byte, so the name has no terminator. Checking it must stop at
    // the end of the array.
    std::memset(ThirtyThree.Name, 'x', sizeof(ThirtyThree.Name));
    TAV_P2P_SocketId Version2 = Socket("Game");
    Version2.ApiVersion = 2;
    std::vector<uint8> Bytes(1201, 0);

    // One refused call. Each row spoils one thing and keeps the rest valid, so the result can be
    // put down to that one thing. Line needs to hold only a part of the logged line that tells the
    // case apart.
    struct FSendCase
    {
        int32 Version;
        TAV_ProductUserId Local;
        TAV_ProductUserId Remote;
        const TAV_P2P_SocketId* SocketId;
        uint32 Length;
        bool bNullData;
        int32 Reliability;
        TAV_EResult Result;
        const char16_t* Line;
    } SendCases[] = {
        {0, Local, Remote, &Game, 1, false, 0, TAV_IncompatibleVersion,
         u"Incompatible TAV_P2P_SendPacket version specified (0), expected range (1 to 3)"},
        {4, Local, Remote, &Game, 1, false, 0, TAV_IncompatibleVersion, u"expected range (1 to 3)"},
        {3, nullptr, Remote, &Game, 1, false, 0, TAV_InvalidUser,
         u"Attempted to send a packet with an invalid LocalUserId."},
        {3, Stale, Remote, &Game, 1, false, 0, TAV_InvalidUser,
         u"Attempted to send a packet with an invalid LocalUserId."},
        {3, Local, nullptr, &Game, 1, false, 0, TAV_InvalidParameters,
         u"Attempted to send a packet to a Peer that is invalid."},
        {3, Local, Remote, nullptr, 1, false, 0, TAV_InvalidParameters,
         u"Attempted to send a packet to a Socket ID that is invalid."},
        {3, Local, Remote, &Empty, 1, false, 0, TAV_InvalidParameters, u"Socket ID that is invalid"},
        {3, Local, Remote, &Slash, 1, false, 0, TAV_InvalidParameters, u"Socket ID that is invalid"},
        {3, Local, Remote, &ThirtyThree, 1, false, 0, TAV_InvalidParameters, u"Socket ID that is invalid"},
        {3, Local, Remote, &Version2, 1, false, 0, TAV_InvalidParameters, u"Socket ID that is invalid"},
        {1, Local, Remote, &Game, 1201, false, 0, TAV_LimitExceeded, u"PacketSize=[1201/1200]"},
        {2, Local, Remote, &Game, 1171, false, 0, TAV_LimitExceeded, u"PacketSize=[1171/1170]"},
        {3, Local, Remote, &Game, 1200, false, 0, TAV_LimitExceeded, u"PacketSize=[1200/1170]"},
        {3, Local, Remote, &Game, 5, true, 0, TAV_InvalidParameters, u"Attempted to send a packet with NULL data."},
        {3, Local, Remote, &Game, 1, false, 3, TAV_InvalidParameters, u"invalid reliability setting"},
        {2, Local, Remote, &Game, 1, false, -1, TAV_InvalidParameters, u"invalid reliability setting"},
    };
    for (const FSendCase& Case : SendCases)
    {
        // Drops what earlier rows logged. Several rows expect the same text, and without this a
        // row could pass on its predecessor's line.
        TakeCategoryTexts("LogTAVP2P");
        TAV_P2P_SendPacketOptions Options{};
        Options.ApiVersion = Case.Version;
        Options.LocalUserId = Case.Local;
        Options.RemoteUserId = Case.Remote;
        Options.SocketId = Case.SocketId;
        Options.DataLengthBytes = Case.Length;
        Options.Data = Case.bNullData ? nullptr : Bytes.data();
        Options.Reliability = Case.Reliability;
        EXPECT_EQ(TAV_P2P_SendPacket(Handle, &Options), Case.Result) << Narrow(FWideString(Case.Line));
        EXPECT_TRUE(HasLine(Case.Line)) << Narrow(FWideString(Case.Line));
    }
    EXPECT_FALSE(One.Component<FP2PClient>()->FindPeer(One.ProductUser, Two.ProductUser)) << "no peer was added";
    // Reads how often a function ended with an outcome. The counts add up over the whole test, so
    // the numbers expected below depend on every earlier call to the same function.
    const auto Usage = [&](const FPlayer& At, const char16_t* Api, EUsageOutcome Outcome)
    { return UsageCount(At, u"P2PClient", Api, int32(Outcome)); };
    // One for each row of SendCases; a row added there raises this to 17.
    EXPECT_EQ(Usage(One, u"TAV_P2P_SendPacket", EUsageOutcome::InvalidUsage), 16u) << "one outcome per refusal";
    EXPECT_EQ(Usage(One, u"TAV_P2P_SendPacket", EUsageOutcome::Failure), 0u);

    // The limits pass exactly, an empty packet passes, and a name of 32 characters is valid.
    const auto SendOk = [&](int32 Version, uint32 Length, const TAV_P2P_SocketId* SocketId, bool bNullData)
    {
        TAV_P2P_SendPacketOptions Options{};
        Options.ApiVersion = Version;
        Options.LocalUserId = Local;
        Options.RemoteUserId = Remote;
        Options.SocketId = SocketId;
        Options.DataLengthBytes = Length;
        Options.Data = bNullData ? nullptr : Bytes.data();
        Options.bRequireOpenConnection = Version == 3;
        return TAV_P2P_SendPacket(Handle, &Options);
    };
    EXPECT_EQ(SendOk(3, 1170, &Game, false), TAV_NoConnection) << "no open connection and opening refused";
    EXPECT_TRUE(HasLine(u"Unable to send packet, there is no open connection by the provided SocketId."));
    EXPECT_EQ(SendOk(1, 1200, &Game, false), TAV_Success);
    EXPECT_EQ(SendOk(2, 0, &ThirtyTwo, true), TAV_Success);
    // Of the three calls to SendOk one found no connection and two were queued. A missing
    // connection counts as a failure, not as invalid usage like the refusals above.
    EXPECT_EQ(Usage(One, u"TAV_P2P_SendPacket", EUsageOutcome::Failure), 1u) << "no connection";
    EXPECT_EQ(Usage(One, u"TAV_P2P_SendPacket", EUsageOutcome::Success), 2u);

    // Receiving for a user with no P2P state: not found.
    const TAV_P2P_ReceivePacketOptions Receive{2, Two.ProductUser.Handle, 10, nullptr};
    TAV_ProductUserId From = nullptr;
    TAV_P2P_SocketId Id{};
    uint8 Channel = 0;
    uint8 Buffer[10];
    uint32 Length = 0;
    // Two has received nothing in this test, so there is nothing to look in; the answer is the
    // same as for an empty queue and not an error about the user.
    EXPECT_EQ(TAV_P2P_ReceivePacket(P2P(Two), &Receive, &From, &Id, &Channel, Buffer, &Length), TAV_NotFound);
    EXPECT_EQ(Usage(Two, u"TAV_P2P_ReceivePacket", EUsageOutcome::Success), 1u) << "nothing to take is no failure";
    const TAV_P2P_ReceivePacketOptions BadReceive{3, Local, 10, nullptr};
    EXPECT_EQ(TAV_P2P_ReceivePacket(Handle, &BadReceive, &From, &Id, &Channel, Buffer, &Length),
              TAV_IncompatibleVersion);
    const TAV_P2P_GetNextReceivedPacketSizeOptions BadSize{1, Stale, nullptr};
    uint32 Size = 0;
    EXPECT_EQ(TAV_P2P_GetNextReceivedPacketSize(Handle, &BadSize, &Size), TAV_InvalidUser);
    EXPECT_TRUE(HasLine(u"Attempted to get next received packet size with an invalid LocalUserId."));
    // Both receive calls refuse a local user alike, each line naming its call, each refusal counted once.
    struct FReceiveCase
    {
        // Chooses the call: the size query when true, the receive itself when false.
        bool bSize;
        TAV_ProductUserId Local;
        const char16_t* Line;
    } ReceiveCases[] = {
        {false, Stale, u"Attempted to get next received packet with an invalid LocalUserId."},
        {false, Remote,
         u"Attempted to get next received packet with a LocalUserId that did not validate correctly. LocalUserId=["},
        {true, Remote,
         u"Attempted to get next received packet size with a LocalUserId that did not validate correctly. "
         u"LocalUserId=["},
    };
    for (const FReceiveCase& Case : ReceiveCases)
    {
        TakeCategoryTexts("LogTAVP2P");
        const TAV_P2P_ReceivePacketOptions ReceiveOptions{2, Case.Local, 10, nullptr};
        const TAV_P2P_GetNextReceivedPacketSizeOptions SizeOptions{2, Case.Local, nullptr};
        // The handle is always One's. Two's user is a real one but not local to this platform, so
        // it gets past the first check and is refused by a later one with a line of its own, while
        // the stale handle stops at the first.
        EXPECT_EQ(Case.bSize ? TAV_P2P_GetNextReceivedPacketSize(Handle, &SizeOptions, &Size)
                             : TAV_P2P_ReceivePacket(Handle, &ReceiveOptions, &From, &Id, &Channel, Buffer, &Length),
                  TAV_InvalidUser)
            << Narrow(FWideString(Case.Line));
        EXPECT_TRUE(HasLine(Case.Line)) << Narrow(FWideString(Case.Line));
    }
    // The refused version 3 above and the two rows with bSize false. The size query's 2 are the
    // stale user above and the one row with bSize true.
    EXPECT_EQ(Usage(One, u"TAV_P2P_ReceivePacket", EUsageOutcome::InvalidUsage), 3u) << "with the version refused";
    EXPECT_EQ(Usage(One, u"TAV_P2P_GetNextReceivedPacketSize", EUsageOutcome::InvalidUsage), 2u);

    // Listeners: a "/" name is refused, version 2 too; null and empty names listen on all sockets.
    const auto AddRequest = [&](int32 Version, TAV_ProductUserId User, const TAV_P2P_SocketId* SocketId)
    {
        const TAV_P2P_AddNotifyPeerConnectionRequestOptions Options{Version, User, SocketId};
        return TAV_P2P_AddNotifyPeerConnectionRequest(Handle, &Options, nullptr,
                                                      [](const TAV_P2P_PeerConnectionRequestInfo*) {});
    };
    TakeCategoryTexts("LogTAVP2P");
    EXPECT_EQ(AddRequest(1, Local, &Slash), 0u);
    EXPECT_TRUE(HasLine(u"Attempted to bind to a Socket ID that is invalid. SocketId=[INVALID SOCKET ID!]"));
    EXPECT_EQ(AddRequest(2, Local, &Game), 0u);
    EXPECT_EQ(AddRequest(1, Stale, &Game), 0u);
    EXPECT_TRUE(HasLine(u"Attempted to add peer connection request notification with an invalid LocalUserId."));
    const TAV_NotificationId All = AddRequest(1, Local, nullptr);
    EXPECT_NE(All, 0u);
    EXPECT_TRUE(HasLine(u"A new connection request listener has been bound for all sockets."));
    EXPECT_NE(AddRequest(1, Local, &Empty), 0u);
    // Names are compared without regard to case. A and B therefore share one socket, which is why
    // the second is logged as an additional listener, and why removing A leaves one behind and
    // removing B is reported as the last.
    TAV_P2P_SocketId Upper = Socket("GAME");
    const TAV_NotificationId A = AddRequest(1, Local, &Game);
    EXPECT_TRUE(HasLine(u"A new connection request listener has been bound."));
    const TAV_NotificationId B = AddRequest(1, Local, &Upper);
    EXPECT_TRUE(HasLine(u"An additional connection request listener has been bound.")) << "GAME is Game";
    EXPECT_GT(B, A);
    // A is a request listener's id given to the function for another kind. It must still be bound
    // afterwards, which the successful removal right below confirms.
    TAV_P2P_RemoveNotifyPeerConnectionEstablished(Handle, A);
    EXPECT_TRUE(HasLine(u"Attempted to close a connection establish listener for a Socket ID that was not bound."))
        << "another kind's id removes nothing";
    TAV_P2P_RemoveNotifyPeerConnectionRequest(Handle, A);
    EXPECT_TRUE(HasLine(u"Successfully closed a connection request listener."));
    TAV_P2P_RemoveNotifyPeerConnectionRequest(Handle, B);
    EXPECT_TRUE(HasLine(u"Successfully closed last connection request listener for this socket."));
    TAV_P2P_RemoveNotifyPeerConnectionRequest(Handle, All);
    EXPECT_TRUE(HasLine(u"Successfully closed a global connection request listener."));
    TAV_P2P_RemoveNotifyPeerConnectionRequest(Handle, 0);
    EXPECT_TRUE(
        HasLine(u"Attempted to remove a Peer Connection Request handler with a notification id that is invalid."));
    TAV_P2P_RemoveNotifyPeerConnectionClosed(Handle, 0);
    EXPECT_TRUE(HasLine(u"Attempted to remove a Peer Connection Closed handler with a notification id this invalid."));
    TAV_P2P_RemoveNotifyPeerConnectionInterrupted(Handle, 987654321);
    EXPECT_TRUE(HasLine(u"for a Socket ID that was not bound. NotificationId=[987654321]"));

    // Accept and close.
    struct FConnectionCase
    {
        bool bAccept;
        int32 Version;
        TAV_ProductUserId Local;
        TAV_ProductUserId Remote;
        const TAV_P2P_SocketId* SocketId;
        TAV_EResult Result;
        const char16_t* Line;
    } ConnectionCases[] = {
        {true, 1, Local, Stale, &Game, TAV_InvalidUser,
         u"Attempted to accept a connection with a Peer that is invalid. LocalUserId=["},
        {true, 1, Local, Remote, nullptr, TAV_InvalidParameters,
         u"Attempted to accept a connection with a Socket ID that is invalid. LocalUserId=["},
        {true, 2, Local, Remote, &Game, TAV_IncompatibleVersion, u"Incompatible TAV_P2P_AcceptConnection version"},
        {false, 1, Local, Remote, &Game, TAV_Success, nullptr},
        {false, 1, nullptr, Remote, &Game, TAV_InvalidUser,
         u"Attempted to close a connection with an invalid LocalUserId."},
        {false, 1, Local, nullptr, &Game, TAV_InvalidUser,
         u"Attempted to close a connection with a Peer that is invalid. LocalUserId=["},
        {false, 1, Local, Remote, nullptr, TAV_InvalidParameters,
         u"Attempted to close a connection with a Socket ID that is invalid. LocalUserId=["},
    };
    for (const FConnectionCase& Case : ConnectionCases)
    {
        TakeCategoryTexts("LogTAVP2P");
        const TAV_P2P_AcceptConnectionOptions Accept{Case.Version, Case.Local, Case.Remote, Case.SocketId};
        const TAV_P2P_CloseConnectionOptions Close{Case.Version, Case.Local, Case.Remote, Case.SocketId};
        // Both option structs are filled from the row, but the conditional runs only one of the
        // two calls.
        EXPECT_EQ(Case.bAccept ? TAV_P2P_AcceptConnection(Handle, &Accept) : TAV_P2P_CloseConnection(Handle, &Close),
                  Case.Result);
        if (Case.Line)
            EXPECT_TRUE(HasLine(Case.Line)) << Narrow(FWideString(Case.Line));
    }
    const TAV_P2P_CloseConnectionsOptions CloseAllNull{1, Local, nullptr};
    EXPECT_EQ(TAV_P2P_CloseConnections(Handle, &CloseAllNull), TAV_InvalidParameters);
    const TAV_P2P_CloseConnectionsOptions CloseAllUnused{1, Local, &Upper};
    EXPECT_EQ(TAV_P2P_CloseConnections(Handle, &CloseAllUnused), TAV_Success);
    const TAV_P2P_CloseConnectionsOptions CloseAllStale{1, Stale, &Game};
    EXPECT_EQ(TAV_P2P_CloseConnections(Handle, &CloseAllStale), TAV_InvalidUser);

    // Settings.
    const TAV_P2P_GetNATTypeOptions NatOptions{1};
    // Starts at a value the call must not leave behind: reading Unknown afterwards shows that the
    // output is written even though the result is TAV_NotFound.
    TAV_ENatType Nat = TAV_NAT_Strict;
    EXPECT_EQ(TAV_P2P_GetNATType(Handle, &NatOptions, &Nat), TAV_NotFound);
    EXPECT_EQ(Nat, TAV_NAT_Unknown);
    const TAV_P2P_SetRelayControlOptions Relay3{1, 3};
    EXPECT_EQ(TAV_P2P_SetRelayControl(Handle, &Relay3), TAV_InvalidParameters);
    EXPECT_TRUE(HasLine(u"Attempted to set relay control using an invalid options."));
    const TAV_P2P_GetRelayControlOptions GetRelay{1};
    // Starts outside the valid settings, so that the default read back can only have come from the
    // call. The refused value 3 just before must not have changed it.
    TAV_ERelayControl RelayControl = -1;
    EXPECT_EQ(TAV_P2P_GetRelayControl(Handle, &GetRelay, &RelayControl), TAV_Success);
    EXPECT_EQ(RelayControl, TAV_RC_AllowRelays);
    const TAV_P2P_GetPortRangeOptions GetPorts{1};
    uint16 Port = 0;
    uint16 More = 0;
    EXPECT_EQ(TAV_P2P_GetPortRange(Handle, &GetPorts, &Port, &More), TAV_Success);
    EXPECT_EQ(Port, 7777);
    EXPECT_EQ(More, 99);
    // The range runs from Port to Port + More and must end by 65535: 65000 + 535 is exactly 65535
    // and passes, 65000 + 536 is one past it. Port 0 is taken only without extra ports.
    struct FPortCase
    {
        uint16 Port;
        uint16 More;
        TAV_EResult Result;
    } PortCases[] = {{0, 5, TAV_InvalidParameters},
                     {65000, 536, TAV_InvalidParameters},
                     {65000, 535, TAV_Success},
                     {0, 0, TAV_Success}};
    for (const FPortCase& Case : PortCases)
    {
        const TAV_P2P_SetPortRangeOptions Options{1, Case.Port, Case.More};
        EXPECT_EQ(TAV_P2P_SetPortRange(Handle, &Options), Case.Result) << Case.Port << "+" << Case.More;
    }
    // Reads back the last row that was accepted. The order of the rows matters here, as each
    // success replaces the range before it.
    EXPECT_EQ(TAV_P2P_GetPortRange(Handle, &GetPorts, &Port, &More), TAV_Success);
    EXPECT_EQ(Port, 0);
    EXPECT_EQ(More, 0);
    const TAV_P2P_GetPacketQueueInfoOptions InfoOptions{1};
    TAV_P2P_PacketQueueInfo Info{};
    ASSERT_EQ(TAV_P2P_GetPacketQueueInfo(P2P(Two), &InfoOptions, &Info), TAV_Success);
    // The default budget in each direction is 5 * 1024 * 1024 bytes. It is read from Two, whose
    // queue settings this test leaves alone.
    EXPECT_EQ(Info.IncomingPacketQueueMaxSizeBytes, 5242880u);
    EXPECT_EQ(Info.OutgoingPacketQueueMaxSizeBytes, 5242880u);
    const TAV_P2P_GetPacketQueueInfoOptions InfoVersion{2};
    EXPECT_EQ(TAV_P2P_GetPacketQueueInfo(Handle, &InfoVersion, &Info), TAV_IncompatibleVersion);
    const TAV_P2P_ClearPacketQueueOptions ClearNull{1, Local, Remote, nullptr};
    EXPECT_EQ(TAV_P2P_ClearPacketQueue(Handle, &ClearNull), TAV_InvalidParameters);
    const TAV_P2P_ClearPacketQueueOptions ClearFresh{1, Two.ProductUser.Handle, Local, &Game};
    EXPECT_EQ(TAV_P2P_ClearPacketQueue(P2P(Two), &ClearFresh), TAV_Success);
    TAV_P2P_RemoveNotifyIncomingPacketQueueFull(Handle, 0);
    EXPECT_TRUE(
        HasLine(u"Attempted to set remove a Incoming Packet Queue Full handler with an invalid notification ID."));

    // The NAT query refuses a bad version at once.
    struct FNat
    {
        int32 Calls = 0;
        // Starts as a success so that the refusal has to be written by the callback to be seen.
        TAV_EResult Result = TAV_Success;
    } NatRun;
    const TAV_P2P_QueryNATTypeOptions BadQuery{2};
    TAV_P2P_QueryNATType(Handle, &BadQuery, &NatRun,
                         [](const TAV_P2P_QueryNATTypeInfo* Info)
                         {
                             auto* Run = static_cast<FNat*>(Info->ClientData);
                             ++Run->Calls;
                             Run->Result = Info->ResultCode;
                         });
    // Checked without a tick: a refused query answers inside the call, exactly once, through its
    // callback, as the function has no result to return.
    EXPECT_EQ(NatRun.Calls, 1);
    EXPECT_EQ(NatRun.Result, TAV_IncompatibleVersion);
}

TEST_F(P2PInterfaceTest, VanishedPeerInterruptsThenTimesOut)
{
    Listen(One);
    Listen(Two);
    ASSERT_EQ(Send(One, Two, "Game", 0, {1}), TAV_Success);
    ASSERT_TRUE(TickUntil([&] { return BothEstablished(); }, 60.0));
    // Two's platform goes without a word: its messaging is cut first, so no leave reaches One.
    Backend().Control("POST", "/control/p2p/relay",
                      "{\"type\":\"com.vaverazid.p2p.leave_connection\",\"action\":\"drop\",\"count\":100}");
    // From here on Two has no platform, so nothing below may ask for its handle or its component.
    // Its ears stay readable, being members of the fixture.
    Two.Platform->Shutdown();
    Two.Platform.Reset();
    // Also ends on a close, so that a connection closed without an interruption fails at the next
    // line at once and doesn't wait out the 60 seconds.
    ASSERT_TRUE(TickUntil([&] { return EarsOne.Count("interrupted") == 1 || EarsOne.Count("closed") == 1; }, 60.0));
    ASSERT_EQ(EarsOne.Count("interrupted"), 1) << "interrupted before closed";
    EXPECT_EQ(EarsOne.Count("closed"), 0);
    // The interrupted connection is held open for a while in case the other side comes back. The
    // jump carries the clock past that time, and the close must then give a time-out as its reason
    // and not a remote close.
    Advance(31.0);
    ASSERT_TRUE(TickUntil([&] { return EarsOne.Count("closed") == 1; }, 30.0));
    EXPECT_EQ(EarsOne.Last("closed")->A, TAV_CCR_TimedOut);
}

TEST_F(P2PInterfaceTest, GoingOfflineDropsConnectionsAndOnlineConnectsAgain)
{
    Listen(One);
    Listen(Two);
    ASSERT_EQ(Send(One, Two, "Game", 0, {1}), TAV_Success);
    ASSERT_TRUE(TickUntil([&] { return BothEstablished(); }, 60.0));
    One.Platform->SetNetworkStatus(TAV_NS_Offline);
    // No tick has run since the status changed: the network is taken down inside the call. Coming
    // back, in contrast, is waited for with ticks below.
    EXPECT_FALSE(One.Component<FP2PClient>()->IsNetworkInitialized());
    ASSERT_TRUE(TickUntil([&] { return EarsTwo.Count("interrupted") == 1 || EarsTwo.Count("closed") == 1; }, 60.0));
    EXPECT_EQ(EarsTwo.Count("interrupted"), 1) << "interrupted before closed";
    Advance(31.0);
    ASSERT_TRUE(TickUntil([&] { return EarsTwo.Count("closed") == 1; }, 30.0));
    EXPECT_EQ(EarsTwo.Last("closed")->A, TAV_CCR_TimedOut);

    // Online again: the network starts and One connects anew (its listeners went with its state).
    One.Platform->SetNetworkStatus(TAV_NS_Online);
    ASSERT_TRUE(TickUntil([&] { return One.Component<FP2PClient>()->IsNetworkInitialized(); }));
    // Two's ears still count the first connection, so the wait is for the count to rise. One's own
    // ears can't be used for this, as its listeners are no longer bound.
    const int32 Before = EarsTwo.Count("established");
    ASSERT_EQ(Send(One, Two, "Game", 0, {2}), TAV_Success);
    ASSERT_TRUE(TickUntil([&] { return EarsTwo.Count("established") > Before; }, 60.0));
    std::vector<FReceived> Got;
    ASSERT_TRUE(TickUntil(
        [&]
        {
            Append(Got, ReceiveAll(Two));
            return !Got.empty();
        },
        30.0));
    EXPECT_EQ(Got.back().Data, std::vector<uint8>{2});
}

TEST_F(P2PInterfaceTest, PortRangeBoundsEveryHostCandidate)
{
    // Ten ports no other program is handed and no other test process draws.
    TavTest::FPortBlock Block;
    ASSERT_TRUE(Block.Take(10));
    const uint16 First = Block.First;
    const TAV_P2P_SetPortRangeOptions Range{TAV_P2P_SETPORTRANGE_API_LATEST, First, 9};
    // Set before the first Send: the range has to be in place when a connection picks its ports.
    for (FPlayer* Player : {&One, &Two})
        ASSERT_EQ(TAV_P2P_SetPortRange(P2P(*Player), &Range), TAV_Success);
    Listen(One);
    Listen(Two);
    ASSERT_EQ(Send(One, Two, "Game", 0, {1}), TAV_Success);
    ASSERT_TRUE(TickUntil([&] { return BothEstablished(); }, 60.0));
    const std::string Log = Backend().Control("GET", "/control/p2p/relay-log", "");
    // Matches the address, the port and the type as they stand in a candidate line; group 2 is the
    // port. Other candidate types don't end in "typ host" and aren't bound by this check.
    const std::regex Host(R"((\d+\.\d+\.\d+\.\d+) (\d+) typ host)");
    int32 Seen = 0;
    for (auto It = std::sregex_iterator(Log.begin(), Log.end(), Host); It != std::sregex_iterator(); ++It)
    {
        const int32 Port = std::stoi((*It)[2].str());
        EXPECT_GE(Port, First);
        EXPECT_LE(Port, First + 9);
        ++Seen;
    }
    // Guards the loop: with no match at all it would check nothing and the test would pass.
    EXPECT_GE(Seen, 2) << "host candidates of both players in the relay's log";
}

// Relays forced on both sides through coturn on loopback.
class P2PInterfaceRelayTest : public P2PInterfaceTest
{
protected:
    void SetUp() override
    {
        // The relay has to run before the base SetUp, as its address goes into the configuration
        // there. If it doesn't start, the ASSERT returns before any player is made.
        ASSERT_TRUE(Turn.Start()) << "coturn did not start (scripts/install-deps.sh installs it)";
        IceServer = Turn.Url();
        P2PInterfaceTest::SetUp();
    }
    // A member of the fixture, so it is destroyed only after TearDown has finished with the
    // players: the relay stays up as long as they may use it.
    RtcTest::FTurnServer Turn;
};

TEST_F(P2PInterfaceRelayTest, ForcedRelaysConnectThroughTheRelay)
{
    LogTAVP2P.SetVerbosity(EVerbosity::Verbose);
    // Fetched before anything is sent, since with relays forced there is no other path to fall
    // back on while the credentials are still missing.
    FetchRelayCredentials(Turn.GetSecret());
    for (FPlayer* Player : {&One, &Two})
    {
        const TAV_P2P_SetRelayControlOptions Force{TAV_P2P_SETRELAYCONTROL_API_LATEST, TAV_RC_ForceRelays};
        ASSERT_EQ(TAV_P2P_SetRelayControl(P2P(*Player), &Force), TAV_Success);
    }
    Listen(One);
    Listen(Two);
    ASSERT_EQ(Send(One, Two, "Game", 0, {1}), TAV_Success);
    const bool bEstablished = TickUntil([&] { return BothEstablished(); }, 60.0);
    if (!bEstablished)
    {
        for (const std::u16string& Line : TakeCategoryTexts("LogTAVP2P"))
            std::fprintf(stderr, "%s\n", Narrow(FWideString(Line.c_str())).c_str());
    }
    ASSERT_TRUE(bEstablished) << Describe(One, Two) << "\n" << Describe(Two, One);
    // The network type is the proof that the forced setting took effect: on one machine a direct
    // connection would also have succeeded, and the packet would have arrived just the same.
    for (FEars* Ears : {&EarsOne, &EarsTwo})
        EXPECT_EQ(Ears->Last("established")->B, TAV_NCT_RelayedConnection);
    // Stays empty when the event or its attribute was never recorded, and the search for the
    // loopback address then fails. If there are several such events the last one counts.
    std::string Relay;
    for (const FRecordedAnalyticsEvent& Event : One.Component<FAnalyticsClient>()->GetRecordedEvents())
    {
        if (Event.Name == FWideString(u"ConnectionConnectingComplete"))
        {
            for (const FAnalyticsAttribute& Attribute : Event.Attributes)
            {
                if (Attribute.Name == FWideString(u"RelayIPAddress"))
                    Relay = Narrow(Attribute.Value);
            }
        }
    }
    EXPECT_NE(Relay.find("127.0.0.1"), std::string::npos) << Relay;
    std::vector<FReceived> Got;
    ASSERT_TRUE(TickUntil(
        [&]
        {
            Append(Got, ReceiveAll(Two));
            return !Got.empty();
        },
        30.0));
}

// The shipped block-list check on the signalling types, with the friend service that loads each player's block list
// and the presence service that a logout withdraws from.
class P2PInterfaceBlockListTest : public P2PInterfaceTest
{
protected:
    void SetUp() override
    {
        // The services and the filter are set before the base SetUp, which makes the players from
        // them.
        Services["Friend"] = "/friend";
        Services["Presence"] = "/presence";
        ExtraConfig += "[Messaging.Stomp]\nBlocklistMessageTypeFilters=com.vaverazid.p2p.*\n";
        P2PInterfaceTest::SetUp();
    }
};

// A player logged out of Auth keeps its product user in Connect and still hears P2P. Its block list went with the
// logout: the check of each signalling message for it logs no Error, and the messages are not taken as blocked.
TEST_F(P2PInterfaceBlockListTest, PlayerLoggedOutOfAuthHearsRequestsWithoutAnError)
{
    Listen(One);
    Listen(Two);
    struct FLogout
    {
        bool bDone = false;
        // Starts as an error, so a callback that never wrote its result can't be mistaken for a
        // successful logout.
        TAV_EResult Result = TAV_UnexpectedError;
    } Logout;
    const TAV_Auth_LogoutOptions Options{TAV_AUTH_LOGOUT_API_LATEST, One.Account.Handle};
    // Logs out the account handle, not the product user. The product user's handle remains the
    // address for P2P, and Two sends to it right after the logout.
    TAV_Auth_Logout(One.Handle<TAV_HAuth, FAuthClient>(), &Options, &Logout,
                    [](const TAV_Auth_LogoutCallbackInfo* Info)
                    {
                        auto* Done = static_cast<FLogout*>(Info->ClientData);
                        Done->Result = Info->ResultCode;
                        Done->bDone = true;
                    });
    ASSERT_TRUE(TickUntil([&] { return Logout.bDone; }));
    ASSERT_EQ(Logout.Result, TAV_Success);
    // Sent by Two, so that the signalling is addressed to the logged-out player and the block-list
    // check runs for the one whose list is gone.
    ASSERT_EQ(Send(Two, One, "Game", 0, {1}), TAV_Success);
    ASSERT_TRUE(TickUntil([&] { return BothEstablished(); }, 60.0));
    EXPECT_EQ(EarsOne.Count("request"), 1);
    // Lines may still wait in a queue; flushing hands them to the capturing device first, or an
    // Error logged late would be missed.
    FLogRedirector::Get().FlushQueuedLines();
    // Goes through all categories, not only P2P. A smaller verbosity value is more severe, so
    // "greater than Error" lets warnings pass and fails on an Error and anything worse.
    for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
        EXPECT_GT(Line.Verbosity, uint8(EVerbosity::Error))
            << Line.Category << ": " << Narrow(FWideString(Line.Text.c_str()));
}

TEST_F(P2PInterfaceTest, ThreadCheckRefusesOtherThreadsFirst)
{
    // Off by default: another thread is served (and here refused only for its version).
    const TAV_P2P_GetRelayControlOptions Options{7};
    TAV_ERelayControl Value = 0;
    TAV_EResult Result = TAV_Success;
    // Joined at once, so Result is written before it is read and no two threads use the player at
    // the same time.
    std::thread([&] { Result = TAV_P2P_GetRelayControl(P2P(One), &Options, &Value); }).join();
    EXPECT_EQ(Result, TAV_IncompatibleVersion);

    TavTest::FTestConfigStore Checks{u"P2PInterfaceThreadChecks.ini"};
    Checks.Add(u"[P2PClient]\nbEnableAPIFunctionCallThreadChecks=true\n");
    // Adding the text to the store doesn't change a running client; the setting is taken over by
    // this call, and the line after it makes sure that it was.
    One.Component<FP2PClient>()->UpdateConfiguration();
    ASSERT_TRUE(One.Component<FP2PClient>()->GetEnableAPIFunctionCallThreadChecks());
    // This process never initialised the library: the test's thread stands as the game thread.
    const bool bWasSet = GameThreadIdSet.load();
    const uint32_t WasId = GameThreadId.load();
    GameThreadId = FPlatformThreading::GetCurrentThreadId();
    GameThreadIdSet = true;
    TakeCategoryTexts("LogTAVP2P");
    int32 Calls = 0;
    std::thread(
        [&]
        {
            Result = TAV_P2P_GetRelayControl(P2P(One), &Options, &Value);
            const TAV_P2P_QueryNATTypeOptions Query{1};
            TAV_P2P_QueryNATType(P2P(One), &Query, &Calls,
                                 [](const TAV_P2P_QueryNATTypeInfo* Info)
                                 { ++*static_cast<int32*>(Info->ClientData); });
        })
        .join();
    EXPECT_EQ(Result, TAV_InvalidRequest) << "the thread before the version";
    EXPECT_TRUE(HasLine(u"Function 'TAV_P2P_GetRelayControl' called on wrong thread id."));
    // Gives a callback that was merely put off the ticks it would need to show up. Calls must
    // still be 0 after them, unlike a query refused for its version, which does call back.
    Settle(10);
    EXPECT_EQ(Calls, 0) << "a refused NAT query never calls back";
    const TAV_P2P_GetRelayControlOptions Good{1};
    EXPECT_EQ(TAV_P2P_GetRelayControl(P2P(One), &Good, &Value), TAV_Success) << "the game thread is served";
    GameThreadId = WasId;
    GameThreadIdSet = bWasSet;
}

// Last, as the process's exit would: once the game-call gate is closed, a connection's close reaches neither player's
// closed listener, neither the local one inside the call nor the remote one on a tick.
class P2PInterfaceClosedGateTest : public P2PInterfaceTest
{
};

TEST_F(P2PInterfaceClosedGateTest, AConnectionClosesWithoutCallingTheGame)
{
    Listen(One);
    Listen(Two);
    ASSERT_EQ(Send(One, Two, "Game", 0, {1}), TAV_Success);
    ASSERT_TRUE(TickUntil([&] { return BothEstablished(); }, 60.0));
    // Empties the log so that the count below starts with lines of this close alone.
    TakeCategoryTexts("LogTAVP2P");
    // Nothing here opens the gate again, and it holds for the whole process. Listeners of any test
    // run after this one would stay silent, so new tests belong before it.
    FGameCallGate::Close();
    const TAV_P2P_SocketId Game = Socket("Game");
    const TAV_P2P_CloseConnectionOptions Close{1, One.ProductUser.Handle, Two.ProductUser.Handle, &Game};
    EXPECT_EQ(TAV_P2P_CloseConnection(P2P(One), &Close), TAV_Success);
    int32 Closed = 0;
    // Closed adds up over the ticks, as the two players log their close at different times and
    // each look takes the lines away. rfind with position 0 matches only at the start of a line.
    ASSERT_TRUE(TickUntil(
        [&]
        {
            for (const std::u16string& Line : TakeCategoryTexts("LogTAVP2P"))
                Closed += Line.rfind(u"Connection closed.", 0) == 0 ? 1 : 0;
            return Closed == 2;
        },
        30.0));
    // The two log lines show that both connections really closed, so the zeros are due to the gate
    // and not to a close that never happened.
    EXPECT_EQ(EarsOne.Count("closed"), 0);
    EXPECT_EQ(EarsTwo.Count("closed"), 0);
}
} // namespace
