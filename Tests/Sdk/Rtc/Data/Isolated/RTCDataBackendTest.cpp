// Two players of two SDK platforms in one room at the local backend's media server, joined with the data flag,
// exchange data through the exported RTCData calls, the conference client's own data channels underneath: each gets
// the other's packets whole, in order and with the sender's id; a packet above the size limit in a player's name
// is dropped and the next one arrives; one player's "off" for the other ends that data at that player only. A room
// set to unreliable data gets an unreliable, still ordered channel.
#include "Core/Logging/LogCategories.h"
#include "Support/RTCTwoPlayerFixture.h"
#include "tav_rtc.h"
#include "tav_rtcdata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;

struct FPacket
{
    std::vector<uint8_t> Bytes;
    TAV_ProductUserId From = nullptr;
    TAV_ProductUserId LocalUserId = nullptr;
    std::string RoomName;
};

// The thread that ticks the platforms, on which every data-received callback must run.
std::thread::id GGameThread;

struct FPlayer : TavTest::FRTCRoomPlayer
{
    TAV_HRTCData Data = nullptr;
    std::vector<TAV_ProductUserId> SawJoin;
    std::vector<FPacket> Packets;
    std::vector<TAV_EResult> Receiving;
    // Data-received callbacks in all, and those that ran on another thread than the game's.
    std::atomic<int> Callbacks{0};
    std::atomic<int> OffGameThread{0};
};

// Player-, message- and byte-dependent, so a packet of the wrong sender, index or offset shows.
std::vector<uint8_t> Message(int Player, int Index, size_t Count)
{
    std::vector<uint8_t> Bytes(Count);
    for (size_t At = 0; At < Count; ++At)
        Bytes[At] = uint8_t(Player * 101 + Index * 13 + At * 7);
    return Bytes;
}

std::string Hex(const std::vector<uint8_t>& Bytes)
{
    static const char Digits[] = "0123456789abcdef";
    std::string Out;
    for (uint8_t Byte : Bytes)
    {
        Out += Digits[Byte >> 4];
        Out += Digits[Byte & 15];
    }
    return Out;
}

class RTCDataBackend : public TavTest::FRTCTwoPlayerTest<FPlayer>
{
protected:
    void SetUp() override
    {
        RoomName = Room;
        GGameThread = std::this_thread::get_id();
        FRTCTwoPlayerTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        for (FPlayer* Player : {&Alice, &Bob})
        {
            Player->Data = TAV_RTC_GetDataInterface(Player->Rtc);
            ASSERT_NE(Player->Data, nullptr);
        }
    }

    void Register(FPlayer& Player)
    {
        const TAV_RTC_AddNotifyParticipantStatusChangedOptions Status{1, Player.User, Room};
        ASSERT_NE(TAV_RTC_AddNotifyParticipantStatusChanged(
                      Player.Rtc, &Status, &Player,
                      [](const TAV_RTC_ParticipantStatusChangedCallbackInfo* Info)
                      {
                          if (Info->ParticipantStatus == TAV_RTCPS_Joined)
                              static_cast<FPlayer*>(Info->ClientData)->SawJoin.push_back(Info->ParticipantId);
                      }),
                  0u);
        const TAV_RTCData_AddNotifyDataReceivedOptions Data{1, Player.User, Room};
        ASSERT_NE(TAV_RTCData_AddNotifyDataReceived(Player.Data, &Data, &Player,
                                                    [](const TAV_RTCData_DataReceivedCallbackInfo* Info)
                                                    {
                                                        FPlayer& Self = *static_cast<FPlayer*>(Info->ClientData);
                                                        ++Self.Callbacks;
                                                        if (std::this_thread::get_id() != GGameThread)
                                                            ++Self.OffGameThread;
                                                        const uint8_t* Bytes = static_cast<const uint8_t*>(Info->Data);
                                                        Self.Packets.push_back(
                                                            {std::vector<uint8_t>(Bytes, Bytes + Info->DataLengthBytes),
                                                             Info->ParticipantId, Info->LocalUserId,
                                                             Info->RoomName ? Info->RoomName : "(null)"});
                                                    }),
                  0u);
    }
    TAV_EResult Join(FPlayer& Player)
    {
        return JoinRoom(Player, Ticket(Player), MediaUrl(), TAV_RTC_JOINROOMFLAGS_ENABLE_DATACHANNEL, true, true);
    }
    static bool Saw(const FPlayer& Player, const FPlayer& Other)
    {
        return std::find(Player.SawJoin.begin(), Player.SawJoin.end(), Other.User) != Player.SawJoin.end();
    }
    static TAV_EResult Send(const FPlayer& Player, const std::vector<uint8_t>& Bytes, const char* RoomName = Room)
    {
        // An empty one still points somewhere.
        static const uint8_t None = 0;
        const TAV_RTCData_SendDataOptions Options{1, Player.User, RoomName, uint32_t(Bytes.size()),
                                                  Bytes.empty() ? &None : Bytes.data()};
        return TAV_RTCData_SendData(Player.Data, &Options);
    }
    // A data message of these bytes in Puid's name from the media server; the count of clients it went to.
    static double Inject(const char* Puid, const std::vector<uint8_t>& Bytes)
    {
        FJsonVariant Answer;
        double Sent = -1;
        if (FJsonVariant::ParseWideText(
                LibRtc::FromUtf8(Backend().Control("POST", "/control/media/script",
                                                   std::string("{\"action\":\"data\",\"room\":\"") + Room +
                                                       "\",\"puid\":\"" + Puid + "\",\"hex\":\"" + Hex(Bytes) + "\"}")),
                Answer))
        {
            if (const FJsonVariant* Member = Answer.FindMember(u"sent"))
                Member->TryGetDouble(Sent);
        }
        return Sent;
    }
    void UpdateReceiving(FPlayer& Player, const FPlayer& From, bool bEnabled)
    {
        Player.Receiving.clear();
        const TAV_RTCData_UpdateReceivingOptions Options{1, Player.User, Room, From.User, bEnabled ? 1 : 0};
        TAV_RTCData_UpdateReceiving(Player.Data, &Options, &Player,
                                    [](const TAV_RTCData_UpdateReceivingCallbackInfo* Info) {
                                        static_cast<FPlayer*>(Info->ClientData)->Receiving.push_back(Info->ResultCode);
                                    });
        ASSERT_TRUE(WaitFor([&] { return !Player.Receiving.empty(); }));
        EXPECT_EQ(Player.Receiving, std::vector<TAV_EResult>{TAV_Success});
    }
    static double Media(const char* Puid, const char16_t* Name)
    {
        FJsonVariant Rooms;
        if (!FJsonVariant::ParseWideText(LibRtc::FromUtf8(Backend().Control("GET", "/control/media/rooms", "")), Rooms))
            return -1;
        const FJsonVariant* At = Rooms.FindMember(u"rooms");
        for (const FWideString& Key :
             {LibRtc::FromUtf8(Room), LibRtc::FromUtf8(Puid), FWideString(u"media"), FWideString(Name)})
            At = At != nullptr ? At->FindMember(Key) : nullptr;
        double Value = -1;
        return At != nullptr && At->TryGetDouble(Value) ? Value : -1;
    }
    // Lines of LogTAVRTC with this text seen so far, kept across calls.
    size_t Count(const std::u16string& Text)
    {
        for (std::u16string& Line : TakeCategoryTexts("LogTAVRTC"))
            Lines.push_back(std::move(Line));
        size_t Found = 0;
        for (const std::u16string& Line : Lines)
            Found += Line.find(Text) != std::u16string::npos;
        return Found;
    }

    void TearDown() override
    {
        // Every packet the game was told of, it was told on its own thread, between its calls of the tick.
        for (FPlayer* Player : {&Alice, &Bob})
            EXPECT_EQ(Player->OffGameThread.load(), 0) << Player->Puid << " of " << Player->Callbacks.load();
        FRTCTwoPlayerTest::TearDown();
    }

    static constexpr const char* Room = "data-room";
    std::vector<std::u16string> Lines;
};

TEST_F(RTCDataBackend, TwoPlayersExchangeDataThroughTheMediaServer)
{
    Register(Alice);
    Register(Bob);
    ASSERT_EQ(Join(Alice), TAV_Success);
    ASSERT_EQ(Join(Bob), TAV_Success);
    ASSERT_TRUE(WaitFor([&] { return Saw(Alice, Bob) && Saw(Bob, Alice); }));
    // A registration that removes itself from inside its first callback, a game-thread call, hears one packet only.
    static TAV_NotificationId GOnce = 0;
    static int GOnceCalls = 0;
    const TAV_RTCData_AddNotifyDataReceivedOptions Once{1, Bob.User, Room};
    GOnce = TAV_RTCData_AddNotifyDataReceived(Bob.Data, &Once, &Bob,
                                              [](const TAV_RTCData_DataReceivedCallbackInfo* Info)
                                              {
                                                  ++GOnceCalls;
                                                  TAV_RTCData_RemoveNotifyDataReceived(
                                                      static_cast<FPlayer*>(Info->ClientData)->Data, GOnce);
                                              });
    ASSERT_NE(GOnce, 0u);
    // An empty send goes nowhere and succeeds once the own channel is open: both open, the server's ends are too.
    const std::vector<uint8_t> Empty;
    ASSERT_TRUE(WaitFor([&] { return Send(Alice, Empty) == TAV_Success && Send(Bob, Empty) == TAV_Success; }, 60.0));
    EXPECT_EQ(Send(Alice, Message(1, 0, 1171)), TAV_InvalidParameters);
    EXPECT_EQ(Send(Alice, Message(1, 0, 4), "another-room"), TAV_NotFound);

    // 100 each, 1 to 1,170 bytes, both ways at once.
    constexpr int Count100 = 100;
    const auto Size = [](int Index) { return size_t(1 + Index * 1169 / (Count100 - 1)); };
    for (int Index = 0; Index < Count100; ++Index)
    {
        ASSERT_EQ(Send(Alice, Message(1, Index, Size(Index))), TAV_Success) << Index;
        ASSERT_EQ(Send(Bob, Message(2, Index, Size(Index))), TAV_Success) << Index;
    }
    ASSERT_TRUE(WaitFor([&] { return Alice.Packets.size() >= Count100 && Bob.Packets.size() >= Count100; }))
        << Alice.Packets.size() << " " << Bob.Packets.size();
    WaitFor([] { return false; }, 0.3);
    EXPECT_EQ(GOnceCalls, 1);
    for (auto [Receiver, Sender, From] : {std::tuple{&Alice, &Bob, 2}, std::tuple{&Bob, &Alice, 1}})
    {
        ASSERT_EQ(Receiver->Packets.size(), size_t(Count100)) << Receiver->Puid;
        for (int Index = 0; Index < Count100; ++Index)
        {
            const FPacket& Packet = Receiver->Packets[Index];
            ASSERT_EQ(Packet.Bytes, Message(From, Index, Size(Index))) << Receiver->Puid << " " << Index;
            EXPECT_EQ(Packet.From, Sender->User);
            EXPECT_EQ(Packet.LocalUserId, Receiver->User);
            EXPECT_EQ(Packet.RoomName, Room);
        }
        Receiver->Packets.clear();
    }
    // The server relayed each player's 100 to the other, with the sender's id (which the packets' ids show).
    for (const char* Puid : {"alice", "bob"})
    {
        EXPECT_EQ(Media(Puid, u"data_received"), Count100) << Puid;
        EXPECT_EQ(Media(Puid, u"data_relayed"), Count100) << Puid;
        EXPECT_EQ(Media(Puid, u"data_sent"), Count100) << Puid;
    }

    // 2,000 bytes in Alice's name reach Bob's library, which drops them rather than hand them on cut; her next
    // packet arrives.
    const std::u16string TooBig = u"RTCData Dropped a received data packet above the size limit.";
    const size_t TooBigBefore = Count(TooBig);
    EXPECT_EQ(Inject("alice", Message(1, 500, 2000)), 1);
    ASSERT_TRUE(WaitFor([&] { return Count(TooBig) == TooBigBefore + 1; }));
    ASSERT_EQ(Send(Alice, Message(1, 501, 5)), TAV_Success);
    ASSERT_TRUE(WaitFor([&] { return !Bob.Packets.empty(); }));
    EXPECT_EQ(Bob.Packets[0].Bytes, Message(1, 501, 5));
    EXPECT_EQ(Bob.Packets[0].From, Alice.User);
    Bob.Packets.clear();

    // Bob turns Alice's data off: the server still sends it to him, his library keeps it from the game; Alice still
    // gets his.
    UpdateReceiving(Bob, Alice, false);
    const double ToBob = Media("bob", u"data_sent");
    for (int Index = 0; Index < 10; ++Index)
    {
        ASSERT_EQ(Send(Alice, Message(1, 600 + Index, 40)), TAV_Success);
        ASSERT_EQ(Send(Bob, Message(2, 600 + Index, 40)), TAV_Success);
    }
    ASSERT_TRUE(WaitFor([&] { return Alice.Packets.size() >= 10 && Media("bob", u"data_sent") >= ToBob + 10; }));
    // A stranger's packet after hers on the same ordered channel: once Bob's library has dropped it, it has had hers.
    const std::u16string Stranger = u"RTCData Dropped data from a sender that is not in the room.";
    const size_t StrangerBefore = Count(Stranger);
    EXPECT_EQ(Inject("carol", {1, 2}), 2);
    ASSERT_TRUE(WaitFor([&] { return Count(Stranger) == StrangerBefore + 2; }));
    EXPECT_TRUE(Bob.Packets.empty());
    ASSERT_EQ(Alice.Packets.size(), 10u);
    for (int Index = 0; Index < 10; ++Index)
        EXPECT_EQ(Alice.Packets[Index].Bytes, Message(2, 600 + Index, 40)) << Index;

    // On again: her next packet reaches him.
    UpdateReceiving(Bob, Alice, true);
    ASSERT_EQ(Send(Alice, Message(1, 700, 9)), TAV_Success);
    ASSERT_TRUE(WaitFor([&] { return !Bob.Packets.empty(); }));
    EXPECT_EQ(Bob.Packets[0].Bytes, Message(1, 700, 9));
}

// A room whose "ReliableDataChannel" is off gets an unreliable channel, still negotiated as id 1 and ordered; the other
// player's stays reliable, and data still flows between the two.
TEST_F(RTCDataBackend, TheRoomsReliabilitySettingMakesItsDataChannel)
{
    Register(Alice);
    Register(Bob);
    const TAV_RTC_SetRoomSettingOptions Unreliable{1, Alice.User, Room, "ReliableDataChannel", "False"};
    ASSERT_EQ(TAV_RTC_SetRoomSetting(Alice.Rtc, &Unreliable), TAV_Success);
    const TAV_RTC_SetSettingOptions Verbose{1, "RtcLogLevelRTCP", "verbose"};
    ASSERT_EQ(TAV_RTC_SetSetting(Alice.Rtc, &Verbose), TAV_Success);
    const uint8 Before = LogTAVRTC.GetVerbosity();
    LogTAVRTC.SetVerbosity(EVerbosity::Verbose);
    ASSERT_EQ(Join(Alice), TAV_Success);
    ASSERT_EQ(Join(Bob), TAV_Success);
    ASSERT_TRUE(WaitFor([&] { return Saw(Alice, Bob) && Saw(Bob, Alice); }));
    // Asked for as soon as he is there: the wish waits for his channel, no retry needed.
    UpdateReceiving(Alice, Bob, true);
    const std::vector<uint8_t> Empty;
    ASSERT_TRUE(WaitFor([&] { return Send(Alice, Empty) == TAV_Success && Send(Bob, Empty) == TAV_Success; }, 60.0));
    const std::u16string Made = u"constr, id: 1; ordered: true; protocol: Data channel protocol; reliable: ";
    EXPECT_EQ(Count(Made + u"false"), 1u);
    EXPECT_EQ(Count(Made + u"true"), 1u);
    LogTAVRTC.SetVerbosity(EVerbosity(Before));

    for (int Index = 0; Index < 20; ++Index)
    {
        ASSERT_EQ(Send(Alice, Message(1, Index, 100)), TAV_Success);
        ASSERT_EQ(Send(Bob, Message(2, Index, 100)), TAV_Success);
    }
    ASSERT_TRUE(WaitFor([&] { return Alice.Packets.size() >= 20 && Bob.Packets.size() >= 20; }))
        << Alice.Packets.size() << " " << Bob.Packets.size();
    for (int Index = 0; Index < 20; ++Index)
    {
        EXPECT_EQ(Bob.Packets[Index].Bytes, Message(1, Index, 100)) << Index;
        EXPECT_EQ(Alice.Packets[Index].Bytes, Message(2, Index, 100)) << Index;
    }
}
} // namespace
