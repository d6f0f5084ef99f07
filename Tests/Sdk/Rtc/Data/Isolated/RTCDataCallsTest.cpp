// The RTCData interface through its exported functions on a platform made with RTC options, the conference's side
// played by the test through the calls a room makes of the conference client and the events it hands over: each
// call's checks and codes, the data path closed without the join's data flag and asked for with it, and the
// delivery of received packets to the game.
#include "../../Rooms/RTCPlayedConference.h"
#include "Sdk/Exports/ExportFamilies.h"
#include "Sdk/Rtc/Client/RTCClient.h"
#include "Support/LogCapture.h"
#include "Support/TestPlatform.h"
#include "tav_rtc.h"
#include "tav_rtcdata.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;

constexpr const char16_t* PeerText = u"00020aa1b2c3d4e5f60718293a4b5c70";

struct FUpdate
{
    TAV_EResult Result = TAV_Success;
    void* ClientData = nullptr;
    TAV_ProductUserId LocalUserId = nullptr;
    std::string RoomName;
    TAV_ProductUserId ParticipantId = nullptr;
    TAV_Bool bDataEnabled = 0;
};
struct FUpdates
{
    std::vector<FUpdate> Seen;
};

void OnSending(const TAV_RTCData_UpdateSendingCallbackInfo* Info)
{
    static_cast<FUpdates*>(Info->ClientData)
        ->Seen.push_back({Info->ResultCode, Info->ClientData, Info->LocalUserId,
                          Info->RoomName ? Info->RoomName : "(null)", nullptr, Info->bDataEnabled});
}
void OnReceiving(const TAV_RTCData_UpdateReceivingCallbackInfo* Info)
{
    static_cast<FUpdates*>(Info->ClientData)
        ->Seen.push_back({Info->ResultCode, Info->ClientData, Info->LocalUserId,
                          Info->RoomName ? Info->RoomName : "(null)", Info->ParticipantId, Info->bDataEnabled});
}

struct FPacket
{
    int Registration;
    std::vector<uint8_t> Bytes;
    TAV_ProductUserId From;
    TAV_ProductUserId LocalUserId;
    std::string RoomName;
};

bool HasLine(const std::vector<std::u16string>& Lines, const std::u16string& Part)
{
    for (const std::u16string& Line : Lines)
    {
        if (Line.find(Part) != std::u16string::npos)
            return true;
    }
    return false;
}

std::vector<uint8_t> Pattern(size_t Count, uint8_t Seed)
{
    std::vector<uint8_t> Bytes(Count);
    for (size_t Index = 0; Index < Count; ++Index)
        Bytes[Index] = uint8_t(Seed + Index * 7);
    return Bytes;
}

class RTCDataCalls : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create()); }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        Options.RTCOptions = TavTest::ValidRTCOptions();
        Made = std::make_unique<TavTest::FTestPlatform>(Options);
        ASSERT_TRUE(Made->Platform);
        Client = (*Made)->GetComponent<FRTCClient>();
        ASSERT_TRUE(Client);
        Rtc = TavExports::PlatformInterface(*Made->Platform).GetRTCInterface();
        ASSERT_NE(Rtc, nullptr);
        Data = TAV_RTC_GetDataInterface(Rtc);
        ASSERT_NE(Data, nullptr);
        User = FProductUserId::FromString(u"00020aa1b2c3d4e5f60718293a4b5c6d").Handle;
        Other = FProductUserId::FromString(u"00020aa1b2c3d4e5f60718293a4b5c6e").Handle;
        Played.Connect = [this](const LibRtc::FConferenceContext& Key, const LibRtc::FConnectEntrant& Entrant,
                                const LibRtc::FConnectOptions& Options)
        {
            ++Connects;
            Context = Key;
            bJoinAskedForData = Options.bDataEnabled != 0;
            Events = std::make_shared<LibRtc::FConferenceEvents>(Entrant.Events);
            return 0;
        };
        SetRoomConferenceManagersForTesting(&PlayedConnection, &PlayedConferences);
        TakeCategoryTexts("LogTAVRTC");
    }
    void TearDown() override
    {
        // The platform's teardown meets the unset calls, not the test's.
        Played = RTCRoomTest::FPlayedConference();
        Events.reset();
        Client.Reset();
        Made.reset();
        SetRoomConferenceManagersForTesting(nullptr, nullptr);
        FProcessLogTest::TearDown();
    }

    static void OnJoined(const TAV_RTC_JoinRoomCallbackInfo* Info)
    {
        static_cast<RTCDataCalls*>(Info->ClientData)->Joined.push_back(Info->ResultCode);
    }
    // Joined to "room" and connected.
    void Connect(uint32_t Flags)
    {
        const TAV_RTC_JoinRoomOptions Options{
            TAV_RTC_JOINROOM_API_LATEST, User, "room", "wss://127.0.0.1/rtc", "token", nullptr, Flags, 1, 1};
        TAV_RTC_JoinRoom(Rtc, &Options, this, &OnJoined);
        for (int Tick = 0; Tick < 2000 && Connects < 1; ++Tick)
            (*Made)->Tick();
        ASSERT_EQ(Connects, 1);
        Events->ConferenceEvents.ConferenceConnected(Context, {});
        ASSERT_EQ(Joined, std::vector<TAV_EResult>{TAV_Success});
    }
    void PeerJoins()
    {
        TArray<LibRtc::FParticipantDescription> List;
        List.Add(LibRtc::FParticipantDescription{FWideString(PeerText), {}});
        Events->ParticipantEvents.ParticipantsConnected(Context, List);
    }
    void Arrive(const char16_t* From, const std::vector<uint8_t>& Bytes)
    {
        TArray<uint8> Copy;
        for (uint8_t Byte : Bytes)
            Copy.Add(Byte);
        Events->DataChannelEvents.DataReady(Context, FWideString(From), Copy);
    }
    TAV_EResult Send(const void* Bytes, uint32_t Count, const char* Room = "room", int32_t Version = 1)
    {
        const TAV_RTCData_SendDataOptions Options{Version, User, Room, Count, Bytes};
        return TAV_RTCData_SendData(Data, &Options);
    }
    void UpdateSending(FUpdates& Seen, TAV_Bool bEnabled, const char* Room = "room", int32_t Version = 1)
    {
        const TAV_RTCData_UpdateSendingOptions Options{Version, User, Room, bEnabled};
        TAV_RTCData_UpdateSending(Data, &Options, &Seen, &OnSending);
    }
    void UpdateReceiving(FUpdates& Seen, TAV_ProductUserId Participant, TAV_Bool bEnabled, const char* Room = "room")
    {
        const TAV_RTCData_UpdateReceivingOptions Options{1, User, Room, Participant, bEnabled};
        TAV_RTCData_UpdateReceiving(Data, &Options, &Seen, &OnReceiving);
    }

    RTCRoomTest::FPlayedConference Played;
    RTCRoomTest::FPlayedConnectionManager PlayedConnection{Played};
    RTCRoomTest::FPlayedConferenceManager PlayedConferences{Played};
    std::unique_ptr<TavTest::FTestPlatform> Made;
    TSharedPointer<FRTCClient> Client;
    TAV_HRTC Rtc = nullptr;
    TAV_HRTCData Data = nullptr;
    TAV_ProductUserId User = nullptr;
    TAV_ProductUserId Other = nullptr;
    int Connects = 0;
    bool bJoinAskedForData = false;
    LibRtc::FConferenceContext Context;
    std::shared_ptr<LibRtc::FConferenceEvents> Events;
    std::vector<TAV_EResult> Joined;
};

TEST_F(RTCDataCalls, SendDataChecksLengthDataAndRoom)
{
    EXPECT_EQ(TAV_RTC_GetDataInterface(Rtc), Data);
    const std::vector<uint8_t> Big = Pattern(1171, 1);
    struct FCase
    {
        const char* What;
        const void* Bytes;
        uint32_t Count;
        const char* Room;
        int32_t Version;
        TAV_EResult Expected;
    };
    const FCase Cases[] = {
        // The version comes first, even with everything else wrong.
        {"version", nullptr, 5000, nullptr, 2, TAV_IncompatibleVersion},
        {"null room", Big.data(), 4, nullptr, 1, TAV_InvalidParameters},
        {"empty room", Big.data(), 4, "", 1, TAV_InvalidParameters},
        {"null data", nullptr, 4, "room", 1, TAV_InvalidParameters},
        {"null data, empty", nullptr, 0, "room", 1, TAV_InvalidParameters},
        {"1,171 bytes", Big.data(), 1171, "room", 1, TAV_InvalidParameters},
        {"largest u32", Big.data(), 0xFFFFFFFFu, "room", 1, TAV_InvalidParameters},
        // The user has no RTC state at all.
        {"no state", Big.data(), 4, "room", 1, TAV_NotFound},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        EXPECT_EQ(Send(Case.Bytes, Case.Count, Case.Room, Case.Version), Case.Expected);
    }
    const TAV_RTCData_SendDataOptions Stranger{1, Other, "room", 4, Big.data()};
    EXPECT_EQ(TAV_RTCData_SendData(Data, &Stranger), TAV_NotFound);
    // An id the registry never gave out is a bad argument, before any room lookup.
    const TAV_RTCData_SendDataOptions Unknown{1, reinterpret_cast<TAV_ProductUserId>(uintptr_t(0x5151)), "room", 4,
                                              Big.data()};
    EXPECT_EQ(TAV_RTCData_SendData(Data, &Unknown), TAV_InvalidParameters);
    const TAV_RTCData_SendDataOptions NoUser{1, nullptr, "room", 4, Big.data()};
    EXPECT_EQ(TAV_RTCData_SendData(Data, &NoUser), TAV_InvalidParameters);

    // A registration makes the room record; another name is still not found.
    const TAV_RTCData_AddNotifyDataReceivedOptions Add{1, User, "room"};
    ASSERT_NE(
        TAV_RTCData_AddNotifyDataReceived(Data, &Add, nullptr, [](const TAV_RTCData_DataReceivedCallbackInfo*) {}), 0u);
    EXPECT_EQ(Send(Big.data(), 4, "other"), TAV_NotFound);
    TakeCategoryTexts("LogTAVRTC");
    // 1,170 and 0 bytes pass the checks and reach the conference client, which has no conference for the room (its
    // unknown conference maps to TAV_NotFound); from another thread the same.
    EXPECT_EQ(Send(Big.data(), 1170), TAV_NotFound);
    EXPECT_EQ(Send(Big.data(), 0), TAV_NotFound);
    TAV_EResult Threaded = TAV_Success;
    std::thread([&] { Threaded = Send(Big.data(), 1170); }).join();
    EXPECT_EQ(Threaded, TAV_NotFound);
    int Reached = 0;
    for (const std::u16string& Line : TakeCategoryTexts("LogTAVRTC"))
        Reached += Line.find(u"FDataChannelManager::PushData. Unknown conference") != std::u16string::npos;
    EXPECT_EQ(Reached, 3);
}

// Room names match as the registrations' names do, whatever their length: ASCII case folds, nothing else does.
TEST_F(RTCDataCalls, SendDataFindsTheRoomByNameAsRegistered)
{
    const std::string Long(300, 'x');
    const std::string LongUpper = std::string(299, 'X') + "x";
    const std::string LongOther = std::string(299, 'x') + "y";
    for (const char* Name : {"room", "r\xC3\xA4um", Long.c_str()})
    {
        const TAV_RTCData_AddNotifyDataReceivedOptions Add{1, User, Name};
        ASSERT_NE(
            TAV_RTCData_AddNotifyDataReceived(Data, &Add, nullptr, [](const TAV_RTCData_DataReceivedCallbackInfo*) {}),
            0u);
    }
    struct FCase
    {
        const char* Room;
        bool bFound;
    };
    const FCase Cases[] = {
        {"room", true},
        {"ROOM", true},
        {"rooms", false},
        {"roo", false},
        {"R\xC3\xA4UM", true},
        {"r\xC3\x84um", false},
        {Long.c_str(), true},
        {LongUpper.c_str(), true},
        {LongOther.c_str(), false},
    };
    TakeCategoryTexts("LogTAVRTC");
    const std::vector<uint8_t> Bytes = Pattern(8, 3);
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Room);
        // A found room reaches the conference client, which has no conference for it.
        EXPECT_EQ(Send(Bytes.data(), 8, Case.Room), TAV_NotFound);
        int Reached = 0;
        for (const std::u16string& Line : TakeCategoryTexts("LogTAVRTC"))
            Reached += Line.find(u"FDataChannelManager::PushData. Unknown conference") != std::u16string::npos;
        EXPECT_EQ(Reached, Case.bFound ? 1 : 0);
    }
}

TEST_F(RTCDataCalls, SendDataFromFourThreadsWhileTheGameThreadAddsAndDropsTheRoom)
{
    // Each removal of the only registration drops the room record that SendData looks up.
    const std::vector<uint8_t> Bytes = Pattern(1170, 2);
    std::atomic<bool> bStop{false};
    std::atomic<int> Unexpected{0};
    std::vector<std::thread> Senders;
    for (int Index = 0; Index < 4; ++Index)
        Senders.emplace_back(
            [&]
            {
                while (!bStop.load())
                    Unexpected += Send(Bytes.data(), uint32_t(Bytes.size())) != TAV_NotFound;
            });
    const TAV_RTCData_AddNotifyDataReceivedOptions Add{1, User, "room"};
    for (int Round = 0; Round < 300; ++Round)
    {
        const TAV_NotificationId Id =
            TAV_RTCData_AddNotifyDataReceived(Data, &Add, nullptr, [](const TAV_RTCData_DataReceivedCallbackInfo*) {});
        ASSERT_NE(Id, 0u);
        TAV_RTCData_RemoveNotifyDataReceived(Data, Id);
    }
    bStop = true;
    for (std::thread& Sender : Senders)
        Sender.join();
    EXPECT_EQ(Unexpected.load(), 0);
}

TEST_F(RTCDataCalls, UpdatesRefuseWithTheOptionsValuesRepeated)
{
    // Off the game thread: at once, with the Warning, and every field as given.
    FUpdates Sending;
    std::thread([&] { UpdateSending(Sending, 1); }).join();
    ASSERT_EQ(Sending.Seen.size(), 1u);
    EXPECT_EQ(Sending.Seen[0].Result, TAV_InvalidRequest);
    EXPECT_EQ(Sending.Seen[0].ClientData, &Sending);
    EXPECT_EQ(Sending.Seen[0].LocalUserId, User);
    EXPECT_EQ(Sending.Seen[0].RoomName, "room");
    EXPECT_EQ(Sending.Seen[0].bDataEnabled, 1);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"),
                        u"Attempted to call 'TAV_RTCData_UpdateSending' in a non-game thread context."));
    FUpdates Receiving;
    std::thread([&] { UpdateReceiving(Receiving, Other, 0); }).join();
    ASSERT_EQ(Receiving.Seen.size(), 1u);
    EXPECT_EQ(Receiving.Seen[0].Result, TAV_InvalidRequest);
    EXPECT_EQ(Receiving.Seen[0].ParticipantId, Other);
    EXPECT_EQ(Receiving.Seen[0].bDataEnabled, 0);

    UpdateSending(Sending, 1, "room", 2);
    EXPECT_EQ(Sending.Seen.back().Result, TAV_IncompatibleVersion);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"),
                        u"Incompatible TAV_RTCData_UpdateSending version specified (2), expected range (1 to 1)"));
    UpdateSending(Sending, 1, "");
    EXPECT_EQ(Sending.Seen.back().Result, TAV_InvalidParameters);
    UpdateSending(Sending, 1, nullptr);
    EXPECT_EQ(Sending.Seen.back().Result, TAV_InvalidParameters);
    EXPECT_EQ(Sending.Seen.back().RoomName, "(null)");
    UpdateSending(Sending, 1);
    EXPECT_EQ(Sending.Seen.back().Result, TAV_NotFound);

    // A participant the registry never saw is a bad argument; a known one outside the room is not found.
    UpdateReceiving(Receiving, reinterpret_cast<TAV_ProductUserId>(uintptr_t(0x5151)), 1);
    EXPECT_EQ(Receiving.Seen.back().Result, TAV_InvalidParameters);
    UpdateReceiving(Receiving, Other, 1);
    EXPECT_EQ(Receiving.Seen.back().Result, TAV_NotFound);
    Connect(0);
    TakeCategoryTexts("LogTAVRTC");
    UpdateReceiving(Receiving, Other, 1);
    EXPECT_EQ(Receiving.Seen.back().Result, TAV_NotFound);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"), u"RTCData Updated Participant not found."));
    // Everyone, in a room without participants: the wish only.
    UpdateReceiving(Receiving, nullptr, 0);
    EXPECT_EQ(Receiving.Seen.back().Result, TAV_Success);
    EXPECT_EQ(Receiving.Seen.back().ParticipantId, nullptr);
    EXPECT_EQ(Receiving.Seen.size(), 5u);
}

TEST_F(RTCDataCalls, WithoutTheDataFlagWishesAreRecordedAndNothingIsAsked)
{
    Connect(0);
    EXPECT_FALSE(bJoinAskedForData);
    // What the connection's own audio asked of the conference client is not the data path's.
    TakeCategoryTexts("LogTAVRTC");
    PeerJoins();
    Events->DataChannelEvents.ParticipantDataOpened(Context, FWideString(PeerText));
    FUpdates Sending;
    UpdateSending(Sending, 1);
    UpdateSending(Sending, 0);
    FUpdates Receiving;
    UpdateReceiving(Receiving, FProductUserId::FromString(FWideString(PeerText)).Handle, 0);
    UpdateReceiving(Receiving, nullptr, 1);
    ASSERT_EQ(Sending.Seen.size(), 2u);
    ASSERT_EQ(Receiving.Seen.size(), 2u);
    for (const FUpdates* Seen : {&Sending, &Receiving})
    {
        for (const FUpdate& Update : Seen->Seen)
            EXPECT_EQ(Update.Result, TAV_Success);
    }
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
    EXPECT_TRUE(HasLine(Lines, u"RTCData UpdateSending. State=[Enabled]"));
    // No request reached the conference client (it would have refused for want of a conference).
    EXPECT_FALSE(HasLine(Lines, u"Failing to open own data"));
    EXPECT_FALSE(HasLine(Lines, u"subscribe data"));
    EXPECT_FALSE(HasLine(Lines, u"does not exist"));
}

TEST_F(RTCDataCalls, WithTheDataFlagTheRoomAsksAndReportsTheRefusal)
{
    Connect(TAV_RTC_JOINROOMFLAGS_ENABLE_DATACHANNEL);
    EXPECT_TRUE(bJoinAskedForData);
    // The connection published at once; the conference client, without a conference of its own for the test's
    // room, refused, so a later wish asks again and carries the refusal mapped.
    std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
    EXPECT_TRUE(HasLine(Lines, u"RTCData Failing to open own data. Result=[ErrorCode=[4008]"));
    FUpdates Sending;
    UpdateSending(Sending, 1);
    ASSERT_EQ(Sending.Seen.size(), 1u);
    EXPECT_EQ(Sending.Seen[0].Result, TAV_NotFound);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"), u"RTCData Failing to open own data."));
    // Turning sending off asks for nothing.
    UpdateSending(Sending, 0);
    EXPECT_EQ(Sending.Seen.back().Result, TAV_Success);
    EXPECT_FALSE(HasLine(TakeCategoryTexts("LogTAVRTC"), u"RTCData Failing to open own data."));

    // A participant's opened channel is subscribed as wished; an unknown one is only logged, verbatim.
    PeerJoins();
    Events->DataChannelEvents.ParticipantDataOpened(Context, FWideString(PeerText));
    Events->DataChannelEvents.ParticipantDataOpened(Context, FWideString(u"00020aa1b2c3d4e5f60718293a4b5c99"));
    Lines = TakeCategoryTexts("LogTAVRTC");
    EXPECT_TRUE(HasLine(Lines, u"RTCData Failed to subscribe data."));
    EXPECT_TRUE(HasLine(Lines, u"RTCData Participant not found for data opened. ParticiapantId=["));
    // The wish stands after the refusal, so it is asked again and the refusal reaches the completion.
    FUpdates Receiving;
    UpdateReceiving(Receiving, FProductUserId::FromString(FWideString(PeerText)).Handle, 1);
    ASSERT_EQ(Receiving.Seen.size(), 1u);
    EXPECT_EQ(Receiving.Seen[0].Result, TAV_NotFound);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"), u"RTCData Failed to subscribe data."));
}

std::vector<FPacket> GPackets;
TAV_HRTCData GData = nullptr;
TAV_NotificationId GSecond = 0;
void OnFirst(const TAV_RTCData_DataReceivedCallbackInfo* Info)
{
    const uint8_t* Bytes = static_cast<const uint8_t*>(Info->Data);
    GPackets.push_back({1, std::vector<uint8_t>(Bytes, Bytes + Info->DataLengthBytes), Info->ParticipantId,
                        Info->LocalUserId, Info->RoomName});
    // Removed while the packet is on its way: the second still gets this one, and none after.
    if (GSecond != 0)
    {
        TAV_RTCData_RemoveNotifyDataReceived(GData, GSecond);
        GSecond = 0;
    }
}
void OnSecond(const TAV_RTCData_DataReceivedCallbackInfo* Info)
{
    const uint8_t* Bytes = static_cast<const uint8_t*>(Info->Data);
    GPackets.push_back({2, std::vector<uint8_t>(Bytes, Bytes + Info->DataLengthBytes), Info->ParticipantId,
                        Info->LocalUserId, Info->RoomName});
}

TEST_F(RTCDataCalls, ReceivedPacketsReachRegistrationsWholeInOrderFromParticipantsOnly)
{
    GData = Data;
    GPackets.clear();
    const TAV_RTCData_AddNotifyDataReceivedOptions Add{1, User, "room"};
    const TAV_RTCData_AddNotifyDataReceivedOptions Empty{1, User, ""};
    EXPECT_EQ(TAV_RTCData_AddNotifyDataReceived(Data, &Empty, nullptr, &OnFirst), 0u);
    const TAV_NotificationId First = TAV_RTCData_AddNotifyDataReceived(Data, &Add, nullptr, &OnFirst);
    GSecond = TAV_RTCData_AddNotifyDataReceived(Data, &Add, nullptr, &OnSecond);
    ASSERT_NE(First, 0u);
    ASSERT_GT(GSecond, First);
    Connect(0);
    PeerJoins();
    const TAV_ProductUserId Peer = FProductUserId::FromString(FWideString(PeerText)).Handle;
    TakeCategoryTexts("LogTAVRTC");

    Arrive(PeerText, Pattern(1170, 3));
    ASSERT_EQ(GPackets.size(), 2u);
    EXPECT_EQ(GPackets[0].Registration, 1);
    EXPECT_EQ(GPackets[1].Registration, 2);
    for (const FPacket& Packet : GPackets)
    {
        EXPECT_EQ(Packet.Bytes, Pattern(1170, 3));
        EXPECT_EQ(Packet.From, Peer);
        EXPECT_EQ(Packet.LocalUserId, User);
        EXPECT_EQ(Packet.RoomName, "room");
    }

    // Above the limit: dropped with the Warning rather than cut; the next packet still comes.
    Arrive(PeerText, Pattern(2000, 5));
    EXPECT_EQ(GPackets.size(), 2u);
    EXPECT_TRUE(
        HasLine(TakeCategoryTexts("LogTAVRTC"), u"RTCData Dropped a received data packet above the size limit."));
    // Senders that are not participants of the room, an empty id among them, are dropped too.
    Arrive(u"00020aa1b2c3d4e5f60718293a4b5c99", Pattern(4, 9));
    Arrive(u"", Pattern(4, 9));
    EXPECT_EQ(GPackets.size(), 2u);
    EXPECT_TRUE(
        HasLine(TakeCategoryTexts("LogTAVRTC"), u"RTCData Dropped data from a sender that is not in the room."));
    Arrive(PeerText, {});
    Arrive(PeerText, Pattern(7, 11));
    ASSERT_EQ(GPackets.size(), 4u);
    EXPECT_EQ(GPackets[2].Registration, 1);
    EXPECT_TRUE(GPackets[2].Bytes.empty());
    EXPECT_EQ(GPackets[3].Bytes, Pattern(7, 11));

    // The game's "off" for the sender ends its packets here (nothing is asked of the media server); "on" again
    // brings them back.
    FUpdates Receiving;
    UpdateReceiving(Receiving, Peer, 0);
    Arrive(PeerText, Pattern(3, 1));
    EXPECT_EQ(GPackets.size(), 4u);
    UpdateReceiving(Receiving, nullptr, 1);
    Arrive(PeerText, Pattern(3, 1));
    ASSERT_EQ(GPackets.size(), 5u);
    EXPECT_EQ(GPackets[4].Bytes, Pattern(3, 1));
    ASSERT_EQ(Receiving.Seen.size(), 2u);
    EXPECT_EQ(Receiving.Seen[0].Result, TAV_Success);
    EXPECT_EQ(Receiving.Seen[1].Result, TAV_Success);
    GPackets.resize(4);

    // Id 0 changes nothing; the first registration's removal ends its packets.
    TAV_RTCData_RemoveNotifyDataReceived(Data, 0);
    EXPECT_TRUE(
        HasLine(TakeCategoryTexts("LogTAVRTC"), u"Attempted to remove a handler with an invalid notification id."));
    Arrive(PeerText, Pattern(1, 1));
    EXPECT_EQ(GPackets.size(), 5u);
    TAV_RTCData_RemoveNotifyDataReceived(Data, First);
    Arrive(PeerText, Pattern(1, 1));
    EXPECT_EQ(GPackets.size(), 5u);
}
} // namespace
