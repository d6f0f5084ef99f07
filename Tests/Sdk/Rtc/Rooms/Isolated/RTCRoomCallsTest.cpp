// The RTC interface through its exported functions on a platform made with RTC options: each call's check order
// and result, the room registry's ids and firing, the rooms a registration makes and its removal drops, and the
// join options a room builds from its settings.
#include "../RTCPlayedConference.h"
#include "Core/Logging/LogCategories.h"
#include "LibRtc/Core/ConferencePool.h"
#include "LibRtc/Transport/RtcpStatsReport.h"
#include "Sdk/Exports/ExportFamilies.h"
#include "Sdk/Rtc/Client/RTCClient.h"
#include "Sdk/Rtc/Rooms/RTCRoomConference.h"
#include "Support/LogCapture.h"
#include "Support/TestPlatform.h"
#include "tav_rtc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using namespace RTCRoomTest;

// A test passes the address of one of these as ClientData, so the record has to stay alive for as
// long as a callback may still use it. Results and Rooms line up index by index only where Note is
// the callback; FOrder::Leave further down appends to Results alone.
struct FSeen
{
    std::vector<TAV_EResult> Results;
    std::vector<std::string> Rooms;
    std::vector<int> Order;
};

// One body for each callback info type that has ClientData, ResultCode and RoomName; naming the
// instantiation yields a plain function pointer for the C interface. The room name is copied into
// a std::string, and a null name is stored as "(null)" because a std::string cannot be built from
// a null pointer.
template <typename InfoType> void Note(const InfoType* Info)
{
    FSeen* Seen = static_cast<FSeen*>(Info->ClientData);
    Seen->Results.push_back(Info->ResultCode);
    Seen->Rooms.push_back(Info->RoomName ? Info->RoomName : "(null)");
}

// Matches a substring, so a test can give a line's fixed start, such as "NotificationId=[", and
// stop before an id that it cannot know. With no lines at all the answer is false.
bool HasLine(const std::vector<std::u16string>& Lines, const std::u16string& Part)
{
    for (const std::u16string& Line : Lines)
    {
        if (Line.find(Part) != std::u16string::npos)
            return true;
    }
    return false;
}

// Each test gets its own platform and its own played conference client. The calls go through the
// Rtc handle as a game would make them, while Client looks behind the interface to see which users
// and rooms those calls left.
class RTCRoomCalls : public TavTest::FProcessLogTest
{
protected:
    // Runs once for this suite and again for the suite derived from it, so the registry is created
    // only when an earlier suite in the process has not already done so.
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
        // The two ids differ in their last digit alone, which is enough to make them two accounts.
        User = FProductUserId::FromString(u"00020aa1b2c3d4e5f60718293a4b5c6d").Handle;
        Other = FProductUserId::FromString(u"00020aa1b2c3d4e5f60718293a4b5c6e").Handle;
        // Discards what making the platform logged, so that a test's first look at the category
        // finds only lines its own calls caused.
        TakeCategoryTexts("LogTAVRTC");
        // The pointers name members of this fixture, so they must be taken back before the fixture
        // is destroyed; TearDown does that.
        SetRoomConferenceManagersForTesting(&PlayedConnection, &PlayedConferences);
    }
    void TearDown() override
    {
        // The platform's teardown meets the unset calls, not the test's.
        Played = FPlayedConference();
        // The test's own reference goes first, so that it does not keep the client alive past its
        // platform. Both resets do nothing when a test has already dropped the two itself, as the
        // canceled join test does.
        Client.Reset();
        Made.reset();
        // Comes after the platform is gone, so that its teardown still reaches the played
        // managers, and before the members behind those pointers are destroyed.
        SetRoomConferenceManagersForTesting(nullptr, nullptr);
        FProcessLogTest::TearDown();
    }

    // Takes the options by value so that a test can pass a temporary. A refused argument is
    // answered before this returns; a join that gets as far as the conference may be answered on a
    // later tick, which is what TickUntil is for.
    void Join(TAV_RTC_JoinRoomOptions Options, FSeen& Seen)
    {
        TAV_RTC_JoinRoom(Rtc, &Options, &Seen, &Note<TAV_RTC_JoinRoomCallbackInfo>);
    }
    // Fills in options that pass the argument checks, so a test changes just the field it is
    // about. The struct holds the caller's string pointers, not copies, so Room and Token must
    // outlive the call that uses them.
    TAV_RTC_JoinRoomOptions JoinOptions(const char* Room, const char* Token = "token")
    {
        return TAV_RTC_JoinRoomOptions{
            TAV_RTC_JOINROOM_API_LATEST, User, Room, "wss://127.0.0.1/rtc", Token, nullptr, 0, 1, 1};
    }
    // Returns the registration's id, or 0 when it was refused. Registering also makes the room if
    // the user does not hold it yet, and tests use this to get a room without joining one.
    TAV_NotificationId AddDisconnected(const char* Room, FSeen& Seen)
    {
        const TAV_RTC_AddNotifyDisconnectedOptions Options{TAV_RTC_ADDNOTIFYDISCONNECTED_API_LATEST, User, Room};
        return TAV_RTC_AddNotifyDisconnected(Rtc, &Options, &Seen, &Note<TAV_RTC_DisconnectedCallbackInfo>);
    }
    // Ticks until the pending completions arrived (the conference answers on a later tick); fewer after 2,000 ticks
    // fail the test.
    void TickUntil(const FSeen& Seen, size_t Count)
    {
        for (int Tick = 0; Tick < 2000 && Seen.Results.size() < Count; ++Tick)
        {
            (*Made)->Tick();
            // Gives other threads a chance to run between ticks, in case a completion depends on
            // their work.
            std::this_thread::yield();
        }
        EXPECT_GE(Seen.Results.size(), Count) << "completions missing after 2,000 ticks";
    }
    // Null means that the user has no local user record or that the user holds no such room, so
    // tests also use it to show that a room was dropped. The name is compared without case, as the
    // registry treats "Room" and "room" as one room.
    TSharedPointer<FRTCRoomParts> FindParts(const char16_t* Room)
    {
        const TSharedPointer<FRTCLocalUser> Local = Client->FindLocalUser(FProductUserId{User});
        if (!Local)
            return nullptr;
        for (const TSharedPointer<FRTCRoomParts>& Parts : Local->SnapshotRooms())
        {
            if (Parts->State->RoomName.EqualsIgnoreCase(Room))
                return Parts;
        }
        return nullptr;
    }

    // Must stay declared before the two managers: they are constructed from it, and members are
    // built in declaration order. A test scripts the conference client by assigning this object's
    // functions.
    FPlayedConference Played;
    FPlayedConnectionManager PlayedConnection{Played};
    FPlayedConferenceManager PlayedConferences{Played};
    std::unique_ptr<TavTest::FTestPlatform> Made;
    TSharedPointer<FRTCClient> Client;
    TAV_HRTC Rtc = nullptr;
    TAV_ProductUserId User = nullptr;
    TAV_ProductUserId Other = nullptr;
};

TEST_F(RTCRoomCalls, JoinRefusalsAnswerInsideTheCallInCheckOrder)
{
    // Registered as "LobbyVoice" and joined below as "LOBBYvoice", so the refusal also shows that
    // managed names are matched without case.
    Client->AddInternallyManagedRoom(FWideString(u"LobbyVoice"));
    struct FCase
    {
        const char* What;
        TAV_RTC_JoinRoomOptions Options;
        TAV_EResult Expected;
        // Null means that the refusal must log nothing in the category, not that the log goes
        // unchecked.
        const char16_t* Line;
    };
    const std::string Long(2000, 'r');
    TAV_RTC_JoinRoomOptions Version2 = JoinOptions("room");
    Version2.ApiVersion = 2;
    TAV_RTC_JoinRoomOptions NoUser = JoinOptions("room");
    NoUser.LocalUserId = nullptr;
    const FCase Cases[] = {
        // The version is read first, even with other fields wrong.
        {"version", Version2, TAV_IncompatibleVersion,
         u"Incompatible TAV_RTC_JoinRoom version specified (2), expected range (1 to 1)"},
        {"no user", NoUser, TAV_InvalidParameters, nullptr},
        {"empty room", JoinOptions(""), TAV_InvalidParameters, nullptr},
        {"null room", JoinOptions(nullptr), TAV_InvalidParameters, nullptr},
        {"empty token", JoinOptions("room", ""), TAV_InvalidParameters, nullptr},
        {"managed, other case", JoinOptions("LOBBYvoice"), TAV_AccessDenied,
         u"RTCClient Attempted to call TAV_RTC_JoinRoom on an internally managed room."},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        FSeen Seen;
        Join(Case.Options, Seen);
        // No tick has run since the call, so a result here proves that the refusal was delivered
        // inside it. Exactly one is required: a refusal must not complete twice.
        ASSERT_EQ(Seen.Results.size(), 1u);
        EXPECT_EQ(Seen.Results[0], Case.Expected);
        // Taking the lines also empties the category, so the check for silence in one case is not
        // upset by the line of the case before.
        const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
        if (Case.Line)
            EXPECT_TRUE(HasLine(Lines, Case.Line));
        else
            EXPECT_TRUE(Lines.empty());
    }
    // Nothing was made for any of them.
    EXPECT_FALSE(Client->FindLocalUser(FProductUserId{User}));

    // Off the game thread: refused, with the Warning, before the arguments are looked at.
    FSeen Seen;
    // The thread is joined at once, so Seen is never touched by two threads together. On the game
    // thread the empty room name would give TAV_InvalidParameters; getting TAV_InvalidRequest
    // instead shows that the thread check comes first.
    std::thread([&] { Join(JoinOptions(""), Seen); }).join();
    ASSERT_EQ(Seen.Results.size(), 1u);
    EXPECT_EQ(Seen.Results[0], TAV_InvalidRequest);
    EXPECT_TRUE(
        HasLine(TakeCategoryTexts("LogTAVRTC"), u"Attempted to call 'TAV_RTC_JoinRoom' in a non-game thread context."));

    // A long non-ASCII name and an empty URL go on to the join, which the conference client (unset here) refuses,
    // still inside the call: without an integrated platform the privileges check answers at once. The record
    // carries the name as given.
    const std::string Name = "r\xC3\xA4um-" + Long;
    // The name is 6 bytes of "räum-" in UTF-8 plus 2000 letters, 2006 bytes in all.
    TAV_RTC_JoinRoomOptions Accepted = JoinOptions(Name.c_str());
    Accepted.ClientBaseUrl = nullptr;
    FSeen Refused;
    Join(Accepted, Refused);
    ASSERT_EQ(Refused.Results.size(), 1u);
    // Only a failure is required, as the code comes from the unset conference client. What matters
    // is that the join got past the argument checks and that the name came back whole, neither
    // shortened nor altered.
    EXPECT_NE(Refused.Results[0], TAV_Success);
    EXPECT_EQ(Refused.Rooms[0], Name);
}

TEST_F(RTCRoomCalls, LeaveAndBlockFindNoRoomOrUser)
{
    FSeen Left;
    // Used twice: first when the user holds no room, then when the room exists through a
    // registration but was never joined. The results differ, TAV_NotFound and then
    // TAV_InvalidRequest.
    const TAV_RTC_LeaveRoomOptions Leave{TAV_RTC_LEAVEROOM_API_LATEST, User, "room"};
    TAV_RTC_LeaveRoom(Rtc, &Leave, &Left, &Note<TAV_RTC_LeaveRoomCallbackInfo>);
    ASSERT_EQ(Left.Results, std::vector<TAV_EResult>{TAV_NotFound});
    EXPECT_EQ(Left.Rooms[0], "room");
    // The leave made an empty local user; the block of another user makes none.
    EXPECT_TRUE(Client->FindLocalUser(FProductUserId{User}));
    FSeen Blocked;
    // Here the local user is Other and the participant is User, so the check below can tell that
    // blocking did not create a record for Other.
    const TAV_RTC_BlockParticipantOptions Block{TAV_RTC_BLOCKPARTICIPANT_API_LATEST, Other, "room", User, 1};
    TAV_RTC_BlockParticipant(Rtc, &Block, &Blocked, &Note<TAV_RTC_BlockParticipantCallbackInfo>);
    EXPECT_EQ(Blocked.Results, std::vector<TAV_EResult>{TAV_NotFound});
    EXPECT_FALSE(Client->FindLocalUser(FProductUserId{Other}));

    // A room that only carries a registration is not joined: its leave is refused, a block finds no participant.
    FSeen Disconnected;
    ASSERT_NE(AddDisconnected("room", Disconnected), 0u);
    TAV_RTC_LeaveRoom(Rtc, &Leave, &Left, &Note<TAV_RTC_LeaveRoomCallbackInfo>);
    EXPECT_EQ(Left.Results.back(), TAV_InvalidRequest);
    // The capitals find the room registered as "room".
    const TAV_RTC_BlockParticipantOptions Mine{TAV_RTC_BLOCKPARTICIPANT_API_LATEST, User, "ROOM", Other, 1};
    TakeCategoryTexts("LogTAVRTC");
    TAV_RTC_BlockParticipant(Rtc, &Mine, &Blocked, &Note<TAV_RTC_BlockParticipantCallbackInfo>);
    EXPECT_EQ(Blocked.Results.back(), TAV_NotFound);
    // TAV_NotFound is also the answer when the room itself is missing. This line is logged by the
    // room, so it proves that the lookup found the room and failed on the participant.
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"), u"RTCRoom Failed to find participant to set block status."));
}

TEST_F(RTCRoomCalls, RegistrationsMakeTheirRoomFireInIdOrderAndTheLastRemovalDropsIt)
{
    Client->AddInternallyManagedRoom(FWideString(u"managed"));
    FSeen Seen;
    // A managed room is closed to the exported call, which returns 0, while the internal function
    // registers on it. That registration stays to the end of the test, so "managed" must survive
    // when the other rooms are dropped.
    EXPECT_EQ(AddDisconnected("managed", Seen), 0u);
    EXPECT_NE(Client->AddNotifyDisconnectedInternal(FProductUserId{User}, FWideString(u"managed"), &Seen,
                                                    TGameFunction(&Note<TAV_RTC_DisconnectedCallbackInfo>)),
              0u);

    const TAV_NotificationId First = AddDisconnected("Room", Seen);
    const TAV_NotificationId Second = AddDisconnected("room", Seen);
    ASSERT_NE(First, 0u);
    EXPECT_GT(Second, First);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"),
                        u"RTCRoom Notification 'TAV_RTC_DisconnectedCallbackInfo' is added. NotificationId=["));
    const TSharedPointer<FRTCRoomParts> Parts = FindParts(u"room");
    ASSERT_TRUE(Parts);
    // The registration made the room without connecting it to anything.
    EXPECT_FALSE(Parts->State->bConnected);

    // Each binding writes its own fields; the result code stays as the firing set it.
    TAV_RTC_DisconnectedCallbackInfo Info{TAV_RTC_UserKicked, nullptr, nullptr, nullptr};
    // Info starts with a null ClientData, which Note dereferences, so this works only because each
    // binding writes its own ClientData before its callback is called.
    Parts->State->Notifications.Fire(ERTCNotifyList::Disconnected, &Info);
    EXPECT_EQ(Seen.Results, (std::vector<TAV_EResult>{TAV_RTC_UserKicked, TAV_RTC_UserKicked}));
    // One room for both spellings; each record carries its own registration's spelling, the lower id first.
    EXPECT_EQ(Seen.Rooms, (std::vector<std::string>{"Room", "room"}));

    // Another kind's remover does not find it; 0 is refused before any search.
    TAV_RTC_RemoveNotifyParticipantStatusChanged(Rtc, First);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"), u"RTCClient Failed to remove notification. NotificationId=["));
    TAV_RTC_RemoveNotifyDisconnected(Rtc, 0);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"),
                        u"RTCClient Attempted to remove a handler with an invalid notification id."));
    // Off the game thread nothing is removed.
    std::thread([&] { TAV_RTC_RemoveNotifyDisconnected(Rtc, First); }).join();
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"),
                        u"Attempted to call 'TAV_RTC_RemoveNotifyDisconnected' in a non-game thread context."));
    // The list still holds its registrations, so the refused call did more than log: it left the
    // registry alone.
    EXPECT_FALSE(Parts->State->Notifications.IsEmpty(ERTCNotifyList::Disconnected));

    TAV_RTC_RemoveNotifyDisconnected(Rtc, First);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"),
                        u"RTCRoom Notification 'TAV_RTC_DisconnectedCallbackInfo' is removed."));
    // Second is still registered, and one remaining registration is enough to keep the room.
    EXPECT_TRUE(FindParts(u"room"));
    // The same id again: a removed id is not found a second time and is reported like an unknown
    // one.
    TAV_RTC_RemoveNotifyDisconnected(Rtc, First);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"), u"RTCClient Failed to remove notification."));
    TAV_RTC_RemoveNotifyDisconnected(Rtc, Second);
    // With its last registration gone, the unjoined room is dropped. The managed room has its own
    // registration and is untouched.
    EXPECT_FALSE(FindParts(u"room"));
    EXPECT_TRUE(FindParts(u"managed"));

    // The other kinds make their room too; a user may hold several rooms.
    const TAV_RTC_AddNotifyParticipantStatusChangedOptions Status{TAV_RTC_ADDNOTIFYPARTICIPANTSTATUSCHANGED_API_LATEST,
                                                                  User, "status"};
    // Lambdas without captures convert to the function pointers that the interface takes. Nothing
    // is fired at these two registrations; only their ids and their hold on the room are tested.
    const TAV_NotificationId StatusId = TAV_RTC_AddNotifyParticipantStatusChanged(
        Rtc, &Status, &Seen, [](const TAV_RTC_ParticipantStatusChangedCallbackInfo*) {});
    // The user still holds "managed", so "status" is one room more. Lines logged when earlier
    // rooms were made have been taken already and cannot satisfy this check.
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"),
                        u"RTCLocalUser Creating more than one simultaneous room per account. LocalUser=["));
    const TAV_RTC_AddNotifyRoomStatisticsUpdatedOptions Statistics{TAV_RTC_ADDNOTIFYROOMSTATISTICSUPDATED_API_LATEST,
                                                                   User, "status"};
    const TAV_NotificationId StatisticsId = TAV_RTC_AddNotifyRoomStatisticsUpdated(
        Rtc, &Statistics, &Seen, [](const TAV_RTC_RoomStatisticsUpdatedInfo*) {});
    // Ids of different kinds come from one rising sequence, so an id handed to the wrong kind's
    // remover finds nothing instead of hitting another registration with the same number.
    EXPECT_GT(StatisticsId, StatusId);
    TAV_RTC_RemoveNotifyParticipantStatusChanged(Rtc, StatusId);
    // The statistics registration still holds the room: registrations of every kind tested here
    // count toward keeping it, not just those of the kind being removed.
    EXPECT_TRUE(FindParts(u"status"));
    TAV_RTC_RemoveNotifyRoomStatisticsUpdated(Rtc, StatisticsId);
    EXPECT_FALSE(FindParts(u"status"));
}

TEST_F(RTCRoomCalls, AddNotifyRefusalsReturnZero)
{
    FSeen Seen;
    // Three refusals in turn: a version above the supported one, an empty room name, and a handle
    // that the id registry never gave out.
    const TAV_RTC_AddNotifyDisconnectedOptions Version2{2, User, "room"};
    EXPECT_EQ(TAV_RTC_AddNotifyDisconnected(Rtc, &Version2, &Seen, &Note<TAV_RTC_DisconnectedCallbackInfo>), 0u);
    const TAV_RTC_AddNotifyDisconnectedOptions Empty{1, User, ""};
    EXPECT_EQ(TAV_RTC_AddNotifyDisconnected(Rtc, &Empty, &Seen, &Note<TAV_RTC_DisconnectedCallbackInfo>), 0u);
    const TAV_RTC_AddNotifyDisconnectedOptions Stranger{1, reinterpret_cast<TAV_ProductUserId>(0x10), "room"};
    EXPECT_EQ(TAV_RTC_AddNotifyDisconnected(Rtc, &Stranger, &Seen, &Note<TAV_RTC_DisconnectedCallbackInfo>), 0u);
    // A refused registration leaves no local user behind, unlike a leave that finds no room, which
    // does create one.
    EXPECT_FALSE(Client->FindLocalUser(FProductUserId{User}));
}

TEST_F(RTCRoomCalls, SettingsOfTheClientAndOfOneRoom)
{
    const TAV_RTC_SetSettingOptions Level{1, "RtcLogLevelCore", "verbose"};
    EXPECT_EQ(TAV_RTC_SetSetting(Rtc, &Level), TAV_Success);
    // The name is known and the value is not one it accepts, so the result is
    // TAV_InvalidParameters. The empty value below ends the same way.
    const TAV_RTC_SetSettingOptions Word{1, "RtcLogLevelCore", "loud"};
    EXPECT_EQ(TAV_RTC_SetSetting(Rtc, &Word), TAV_InvalidParameters);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"), u"RTCSettings Failed to SetSettings. Name=[RtcLogLevelCore]"));
    const TAV_RTC_SetSettingOptions EmptyValue{1, "DisableDtx", ""};
    EXPECT_EQ(TAV_RTC_SetSetting(Rtc, &EmptyValue), TAV_InvalidParameters);

    // The user has no local user record yet, so there is no room to set anything on. Once
    // registrations have made the rooms, the same setting succeeds.
    const TAV_RTC_SetRoomSettingOptions NoUser{1, User, "room", "DisableDtx", "yes"};
    EXPECT_EQ(TAV_RTC_SetRoomSetting(Rtc, &NoUser), TAV_NotFound);
    FSeen Seen;
    ASSERT_NE(AddDisconnected("room", Seen), 0u);
    ASSERT_NE(AddDisconnected("other", Seen), 0u);
    // This name and value were accepted for the client above, and the room exists by now.
    // TAV_NotFound therefore speaks of the setting, which a room does not have.
    const TAV_RTC_SetRoomSettingOptions ClientOnly{1, User, "room", "RtcLogLevelCore", "verbose"};
    EXPECT_EQ(TAV_RTC_SetRoomSetting(Rtc, &ClientOnly), TAV_NotFound);
    const TAV_RTC_SetRoomSettingOptions Dtx{1, User, "ROOM", "DisableDtx", "yes"};
    EXPECT_EQ(TAV_RTC_SetRoomSetting(Rtc, &Dtx), TAV_Success);
    // The setting stays with the one room: neither the user's other room nor the client's own
    // settings change.
    EXPECT_TRUE(FindParts(u"room")->Room->GetSettings().DisableDtx.Get());
    EXPECT_FALSE(FindParts(u"other")->Room->GetSettings().DisableDtx.Get());
    EXPECT_FALSE(Client->GetSettings().DisableDtx.Get());
}

// What a join asks of the conference client, from the room's settings.
TEST_F(RTCRoomCalls, JoinOptionsFollowTheRoomSettings)
{
    FSeen Seen;
    // Makes the room before the join, because its settings can be set only once it exists. The
    // registration also keeps the room in place after the join fails, so its options can be read.
    ASSERT_NE(AddDisconnected("room", Seen), 0u);
    const auto Set = [&](const char* Name, const char* Value)
    {
        const TAV_RTC_SetRoomSettingOptions Options{1, User, "room", Name, Value};
        EXPECT_EQ(TAV_RTC_SetRoomSetting(Rtc, &Options), TAV_Success) << Name;
    };
    Set("VideoStartBitrateKbps", "500");
    // Split at the commas this gives three pieces, "VP9", an empty one and "H264". The empty piece
    // is dropped, and the two codecs keep their order.
    Set("VideoCodecsEnabled", "VP9,,H264");
    TakeCategoryTexts("LogTAVRTC");
    FSeen Joined;
    Join(JoinOptions("room"), Joined);
    TickUntil(Joined, 1);
    // Only the arrival of a completion is required, not success: the played client has no Connect
    // function in this test. The options that the room built for the attempt are kept all the
    // same.
    ASSERT_EQ(Joined.Results.size(), 1u);
    const TSharedPointer<FRTCRoomParts> Parts = FindParts(u"room");
    ASSERT_TRUE(Parts);
    // The reference points into the room, so Parts has to stay alive while Options is read.
    const LibRtc::FConnectOptions& Options = Parts->Room->GetLastJoinOptionsForTesting();
    EXPECT_EQ(std::u16string(*Options.ConferenceName), u"room");
    EXPECT_EQ(std::u16string(*Options.MediaServerUrl), u"wss://127.0.0.1/rtc");
    // The conference client's record carries the token as the name of the room it opens.
    EXPECT_EQ(std::u16string(*Options.RoomName), u"token");
    ASSERT_TRUE(Options.VideoStartBitrateKbps.IsSet());
    EXPECT_EQ(*Options.VideoStartBitrateKbps, 500);
    // A bitrate that was never set stays unset rather than becoming 0, so it can be told apart
    // from a chosen value.
    EXPECT_FALSE(Options.VideoMinBitrateKbps.IsSet());
    ASSERT_EQ(Options.VideoCodecs.Num(), 2);
    EXPECT_EQ(std::u16string(*Options.VideoCodecs[0]), u"VP9");
    EXPECT_EQ(std::u16string(*Options.VideoCodecs[1]), u"H264");
    EXPECT_EQ(Parts->Audio->GetInputKind(), 2);
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
    EXPECT_TRUE(HasLine(Lines, u"RTCRoom JoinRoom. MsUrl=[wss://127.0.0.1/rtc] LocalProductUserId=["));
    // The token is a credential and must not reach the log. As the match is by substring, no line
    // of the join may even contain the word.
    EXPECT_FALSE(HasLine(Lines, u"token"));
    EXPECT_FALSE(HasLine(Lines, u"Applying of volume has no effect"));

    // Automatic gain control warns of a volume other than 50 at the next join.
    const TSharedPointer<FRTCLocalUser> Local = Client->FindLocalUser(FProductUserId{User});
    // 50 must log nothing and 50.5 must log the warning, so even half a step away from 50 counts.
    // Both values are exact as floats, which makes the plain comparison below reliable.
    for (const float Volume : {50.0f, 50.5f})
    {
        Local->UpdateSendingVolume({}, Volume, {});
        // Joined collects results across all the joins, so each pass waits for one more than it
        // already holds.
        const size_t Before = Joined.Results.size();
        Join(JoinOptions("room"), Joined);
        TickUntil(Joined, Before + 1);
        EXPECT_EQ(
            HasLine(TakeCategoryTexts("LogTAVRTC"), u"RTCAudio Applying of volume has no effect when AGC is enabled."),
            Volume != 50.0f);
    }
}

// The conference's side, played by the test through the calls a room makes of the conference client: the
// connect, leave and block-state change, and the events the room handed over with the connect.
class RTCRoomConference : public RTCRoomCalls
{
protected:
    // The base part runs first, as the registrations at the end need its Rtc handle and user. They
    // make the room "room" before any join, so a test sees status changes and disconnects from the
    // first connect on.
    void SetUp() override
    {
        RTCRoomCalls::SetUp();
        Played.Connect = [this](const LibRtc::FConferenceContext& Key, const LibRtc::FConnectEntrant& Entrant,
                                const LibRtc::FConnectOptions&)
        {
            ++Connects;
            // Keeps what the room passed with its connect, so that a test can send events back
            // under the same context. Returning 0 only accepts the request: the room is not
            // connected until the test fires ConferenceConnected. Each new connect replaces both
            // copies.
            Context = Key;
            Events = std::make_shared<LibRtc::FConferenceEvents>(Entrant.Events);
            return 0;
        };
        Played.Leave = [this](const LibRtc::FConferenceContext&)
        {
            // Only counts the call. The room goes on waiting until the test fires
            // ConferenceDisconnected, which lets a test look at a leave that is still pending.
            ++Leaves;
            return 0;
        };
        Played.ChangeBlockState = [this](const LibRtc::FConferenceContext&, const FWideString&, bool bBlocked,
                                         TCallable<void(int32)>&& Completion)
        {
            // The state and its completion are stored at the same index and nothing is answered
            // here, so the test decides when, and with what code, each request ends.
            BlockStates.push_back(bBlocked);
            BlockAnswers.push_back(std::move(Completion));
            return 0;
        };
        const TAV_RTC_AddNotifyParticipantStatusChangedOptions Status{1, User, "room"};
        // The fixture itself is the ClientData, which OnStatus casts back.
        ASSERT_NE(TAV_RTC_AddNotifyParticipantStatusChanged(Rtc, &Status, this, &OnStatus), 0u);
        ASSERT_NE(AddDisconnected("room", Disconnected), 0u);
    }

    // Joined and connected, with the join's completion taken.
    void Connect()
    {
        Join(JoinOptions("room"), Joined);
        // The counts are exact, and the check at the end wants a single success in Joined. So this
        // helper works only as the first join of a test, with nothing yet recorded there.
        TickUntilConnect(1);
        ASSERT_TRUE(Events);
        Events->ConferenceEvents.ConferenceConnected(Context, {});
        ASSERT_EQ(Joined.Results, std::vector<TAV_EResult>{TAV_Success});
    }
    // Count is the total since SetUp, not the number still to come: the third join of a test waits
    // for 3. The equality also fails the test when the room connected more often than expected.
    void TickUntilConnect(int Count)
    {
        for (int Tick = 0; Tick < 2000 && Connects < Count; ++Tick)
            (*Made)->Tick();
        ASSERT_EQ(Connects, Count);
    }
    // Needs a connect to have happened, because Events is null until then. The id is passed as
    // text, and the room turns it into the user id that callbacks report.
    void ParticipantJoins(const char16_t* Id, THashMap<FWideString, FWideString> Metadata = {})
    {
        TArray<LibRtc::FParticipantDescription> List;
        List.Add(LibRtc::FParticipantDescription{FWideString(Id), std::move(Metadata)});
        Events->ParticipantEvents.ParticipantsConnected(Context, List);
    }
    void Block(const char16_t* Id, bool bBlocked, FSeen& Seen)
    {
        const TAV_RTC_BlockParticipantOptions Options{
            1, User, "room", FProductUserId::FromString(FWideString(Id)).Handle, bBlocked ? 1 : 0};
        TAV_RTC_BlockParticipant(Rtc, &Options, &Seen, &Note<TAV_RTC_BlockParticipantCallbackInfo>);
    }

    // Holds copies of the metadata strings, so a record does not depend on the callback's pointers
    // once the callback has returned.
    struct FStatus
    {
        TAV_ProductUserId Id;
        int32 Status;
        std::vector<std::pair<std::string, std::string>> Metadata;
        TAV_Bool bInBlockList;
    };
    static void OnStatus(const TAV_RTC_ParticipantStatusChangedCallbackInfo* Info)
    {
        FStatus Status{Info->ParticipantId, Info->ParticipantStatus, {}, Info->bParticipantInBlocklist};
        // The count bounds the loop, so the metadata array is not touched when the count is 0, as
        // on a leave.
        for (uint32_t Index = 0; Index < Info->ParticipantMetadataCount; ++Index)
            Status.Metadata.emplace_back(Info->ParticipantMetadata[Index].Key, Info->ParticipantMetadata[Index].Value);
        static_cast<RTCRoomConference*>(Info->ClientData)->Statuses.push_back(std::move(Status));
    }

    int Connects = 0;
    int Leaves = 0;
    LibRtc::FConferenceContext Context;
    std::shared_ptr<LibRtc::FConferenceEvents> Events;
    std::vector<bool> BlockStates;
    std::vector<TCallable<void(int32)>> BlockAnswers;
    std::vector<FStatus> Statuses;
    FSeen Joined;
    FSeen Disconnected;
};

TEST_F(RTCRoomConference, AJoinWaitsForTheConferenceAndAConnectedRoomRefusesAnother)
{
    Join(JoinOptions("room"), Joined);
    TickUntilConnect(1);
    // The client has accepted the connect, yet the join is still open: acceptance alone does not
    // complete it.
    EXPECT_TRUE(Joined.Results.empty());
    // The second join reaches the room while the first is pending.
    Join(JoinOptions("room"), Joined);
    TickUntil(Joined, 1);
    EXPECT_EQ(Joined.Results, std::vector<TAV_EResult>{TAV_AlreadyPending});

    // The refused second join left the first untouched, so the first now succeeds and its result
    // lands after the refusal.
    Events->ConferenceEvents.ConferenceConnected(Context, {});
    EXPECT_EQ(Joined.Results, (std::vector<TAV_EResult>{TAV_AlreadyPending, TAV_Success}));
    // The room announces the local user as a participant on connecting, so tests about remote
    // participants clear Statuses first.
    ASSERT_EQ(Statuses.size(), 1u);
    EXPECT_EQ(Statuses[0].Id, User);
    EXPECT_EQ(Statuses[0].Status, TAV_RTCPS_Joined);
    // A second connected event (a reconnection) completes nothing and announces no one.
    Events->ConferenceEvents.ConferenceConnected(Context, {});
    EXPECT_EQ(Statuses.size(), 1u);

    Join(JoinOptions("room"), Joined);
    // Two results are recorded already, so waiting for 3 waits for this join alone.
    TickUntil(Joined, 3);
    EXPECT_EQ(Joined.Results.back(), TAV_InvalidRequest);
    // The join of a connected room was turned down by the room itself and never reached the
    // conference client.
    EXPECT_EQ(Connects, 1);
}

TEST_F(RTCRoomConference, ParticipantsJoinWithTheirMetadataAndLeave)
{
    Connect();
    // Drops the local user's own joined status, so that index 0 below is the remote participant.
    Statuses.clear();
    // 200 two-byte characters: the value is cut to whole characters within 255 bytes.
    FWideString Long;
    // 200 characters of two bytes are 400 bytes. 255 bytes have room for 127 whole characters, 254
    // bytes, and the odd byte left over must not carry half a character. Hence the 127 repeats in
    // the expected value.
    for (int Index = 0; Index < 200; ++Index)
        Long.AppendChar(u'\u00e9');
    THashMap<FWideString, FWideString> Metadata;
    Metadata.Add(FWideString(u"platform"), FWideString(u"ps4"));
    Metadata.Add(FWideString(u"bio"), Long);
    ParticipantJoins(u"remote-1", Metadata);
    // The same id again, this time without metadata. It is not announced a second time, and the
    // two entries stored at the first join stay, as the count further down shows.
    ParticipantJoins(u"remote-1");
    ASSERT_EQ(Statuses.size(), 1u);
    const TAV_ProductUserId Remote = FProductUserId::FromString(FWideString(u"remote-1")).Handle;
    EXPECT_EQ(Statuses[0].Id, Remote);
    EXPECT_EQ(Statuses[0].Status, TAV_RTCPS_Joined);
    EXPECT_EQ(Statuses[0].bInBlockList, 0);
    ASSERT_EQ(Statuses[0].Metadata.size(), 2u);
    // Looks entries up by key because the metadata comes from a hash map, whose order is not
    // something to rely on.
    for (const auto& [Key, Value] : Statuses[0].Metadata)
    {
        if (Key == "platform")
        {
            EXPECT_EQ(Value, "ps4");
        }
        else
        {
            std::string Expected;
            for (int Index = 0; Index < 127; ++Index)
                Expected += "\xC3\xA9";
            EXPECT_EQ(Value, Expected);
        }
    }
    EXPECT_EQ(Client->FindLocalUser(FProductUserId{User})->FindParticipant(FProductUserId{Remote})->Metadata.Num(), 2);

    // An id the room does not hold is dropped with a Warning; the participant leaves with status 1.
    TakeCategoryTexts("LogTAVRTC");
    TArray<FWideString> Left;
    // The unknown id goes first to show that it does not stop the rest of the list. The capitals
    // in the next one show that participant ids are matched without case.
    Left.Add(FWideString(u"ghost"));
    Left.Add(FWideString(u"REMOTE-1"));
    Events->ParticipantEvents.ParticipantsDisconnected(Context, Left);
    EXPECT_TRUE(HasLine(TakeCategoryTexts("LogTAVRTC"), u"RTCRoom Disconnected Participant not found."));
    ASSERT_EQ(Statuses.size(), 2u);
    EXPECT_EQ(Statuses[1].Id, Remote);
    EXPECT_EQ(Statuses[1].Status, TAV_RTCPS_Left);
    EXPECT_TRUE(Statuses[1].Metadata.empty());
    EXPECT_FALSE(Client->FindLocalUser(FProductUserId{User})->FindParticipant(FProductUserId{Remote}));
}

TEST_F(RTCRoomConference, BlockRequestsOfOneParticipantRunOneAtATime)
{
    Connect();
    ParticipantJoins(u"remote-2");
    FSeen First;
    FSeen Second;
    Block(u"remote-2", true, First);
    Block(u"remote-2", false, Second);
    // The second goes to the conference client only after the first one's answer.
    ASSERT_EQ(BlockStates, std::vector<bool>{true});
    // Answering the first request both completes it and sends the queued one to the client, before
    // this call returns.
    BlockAnswers[0](0);
    EXPECT_EQ(First.Results, std::vector<TAV_EResult>{TAV_Success});
    ASSERT_EQ(BlockStates, (std::vector<bool>{true, false}));
    // The client's code 5001 reaches the caller as TAV_NotFound. The unblock therefore failed,
    // which is why the participant still counts as explicitly blocked below.
    BlockAnswers[1](5001);
    EXPECT_EQ(Second.Results, std::vector<TAV_EResult>{TAV_NotFound});

    // A participant on the local account's block list cannot be unblocked.
    const TSharedPointer<FRTCParticipant> Participant =
        Client->FindLocalUser(FProductUserId{User})->FindParticipant(FProductUserId::FromString(u"remote-2"));
    ASSERT_TRUE(Participant);
    EXPECT_TRUE(Participant->bExplicitBlock);
    // Set directly, in place of a block list that holds this participant.
    Participant->bInBlockList = true;
    FSeen Refused;
    Block(u"remote-2", false, Refused);
    EXPECT_EQ(Refused.Results, std::vector<TAV_EResult>{TAV_RTC_UserIsInBlocklist});
    // Still the two requests from before: the refusal came without asking the conference client,
    // and it left the explicit block as it was.
    EXPECT_EQ(BlockStates.size(), 2u);
    EXPECT_TRUE(Participant->bExplicitBlock);

    // Requests still queued when the participant leaves are answered, once, as canceled.
    FSeen InFlight;
    FSeen Queued;
    Block(u"remote-2", true, InFlight);
    Block(u"remote-2", true, Queued);
    TArray<FWideString> Left;
    Left.Add(FWideString(u"remote-2"));
    Events->ParticipantEvents.ParticipantsDisconnected(Context, Left);
    EXPECT_EQ(Queued.Results, std::vector<TAV_EResult>{TAV_Canceled});
    // Three answers for four accepted requests: the queued one was canceled before it ever reached
    // the client.
    ASSERT_EQ(BlockAnswers.size(), 3u);
    // The answer arrives after the participant has left. Whichever of the two events ended the
    // request in flight, its caller must hear exactly one result.
    BlockAnswers[2](0);
    EXPECT_EQ(InFlight.Results.size(), 1u);
}

TEST_F(RTCRoomConference, TheConferenceEndsWithTheGamesResults)
{
    // A leave during the join: the join ends as left, then the leave succeeds; no Disconnected.
    Join(JoinOptions("room"), Joined);
    TickUntilConnect(1);
    struct FOrder
    {
        // Records the result alone, so the Rooms of a record filled here stay empty.
        static void Leave(const TAV_RTC_LeaveRoomCallbackInfo* Info)
        {
            static_cast<FSeen*>(Info->ClientData)->Results.push_back(Info->ResultCode);
        }
    };
    FSeen Left;
    const TAV_RTC_LeaveRoomOptions Leave{1, User, "room"};
    TAV_RTC_LeaveRoom(Rtc, &Leave, &Left, &FOrder::Leave);
    EXPECT_EQ(Leaves, 1);
    TAV_RTC_LeaveRoom(Rtc, &Leave, &Left, &FOrder::Leave);
    // The second leave is refused at once, while the first still waits for the conference to end.
    // That is why the refusal is the only result so far.
    EXPECT_EQ(Left.Results, std::vector<TAV_EResult>{TAV_AlreadyPending});
    Left.Results.clear();
    Events->ConferenceEvents.ConferenceDisconnected(Context);
    EXPECT_EQ(Joined.Results, std::vector<TAV_EResult>{TAV_RTC_RoomWasLeft});
    EXPECT_EQ(Left.Results, std::vector<TAV_EResult>{TAV_Success});
    // The room never got as far as being connected, so there is no disconnection to report.
    EXPECT_TRUE(Disconnected.Results.empty());

    // Joined again and kicked: Disconnected carries the kick.
    Joined.Results.clear();
    Join(JoinOptions("room"), Joined);
    TickUntilConnect(2);
    Events->ConferenceEvents.ConferenceConnected(Context, {});
    // The conference's code 4009 comes out as TAV_RTC_UserKicked. The kick also ends the
    // conference for the room: the join that follows needs no leave before it.
    Events->ConferenceEvents.ConferenceError(Context, 4009, FWideString(u"kicked: by the server"));
    EXPECT_EQ(Disconnected.Results, std::vector<TAV_EResult>{TAV_RTC_UserKicked});

    // Joined once more and left: Disconnected with success, then the leave's completion.
    Join(JoinOptions("room"), Joined);
    TickUntilConnect(3);
    Events->ConferenceEvents.ConferenceConnected(Context, {});
    TAV_RTC_LeaveRoom(Rtc, &Leave, &Left, &FOrder::Leave);
    Events->ConferenceEvents.ConferenceDisconnected(Context);
    EXPECT_EQ(Disconnected.Results, (std::vector<TAV_EResult>{TAV_RTC_UserKicked, TAV_Success}));
    // One success from the leave during the join and one from this leave; the refusal in between
    // was cleared.
    EXPECT_EQ(Left.Results, (std::vector<TAV_EResult>{TAV_Success, TAV_Success}));
}

TEST_F(RTCRoomConference, ConnectionStateChangesReachTheirRegistrations)
{
    struct FState
    {
        static void On(const FRTCConnectionStateCallbackInfo* Info)
        {
            static_cast<std::vector<std::pair<int32, int32>>*>(Info->ClientData)
                ->emplace_back(Info->State, Info->AudioSending);
        }
    };
    std::vector<std::pair<int32, int32>> States;
    // A version above the supported one is refused with 0 here too, as by the exported calls.
    const FRTCAddNotifyConnectionStateOptions Version2{2, User, "room"};
    EXPECT_EQ(Client->AddNotifyConnectionState(&Version2, &States, TGameFunction(&FState::On)), 0u);
    const FRTCAddNotifyConnectionStateOptions Options{1, User, "room"};
    const uint64 Id = Client->AddNotifyConnectionState(&Options, &States, TGameFunction(&FState::On));
    ASSERT_NE(Id, 0u);
    Connect();
    Events->ConferenceEvents.OnConnectionState(Context, LibRtc::FConnectionStateInfo{false, true});
    Events->ConferenceEvents.OnConnectionState(Context, LibRtc::FConnectionStateInfo{true, false});
    // The first flag arrives as State and the second as AudioSending: {false, true} becomes {0, 1}
    // and {true, false} becomes {1, 0}. The exact list also shows that connecting reported no
    // state of its own.
    EXPECT_EQ(States, (std::vector<std::pair<int32, int32>>{{0, 1}, {1, 0}}));
    // A remover of another kind does not find it.
    TAV_RTC_RemoveNotifyDisconnected(Rtc, Id);
    Client->RemoveNotifyConnectionState(Id);
    Events->ConferenceEvents.OnConnectionState(Context, LibRtc::FConnectionStateInfo{false, false});
    // The third event came after the removal, so the count stays at two.
    EXPECT_EQ(States.size(), 2u);
}

TEST_F(RTCRoomConference, AMigrationOffTlsIsRefusedAndTheRoomLeaves)
{
    Connect();
    bool bCalled = false;
    Client->SetRoomMigrationCallback(FProductUserId{User}, FWideString(u"room"),
                                     [&](const FWideString&, const FWideString&) { bCalled = true; });
    TakeCategoryTexts("LogTAVRTC");
    // The address is not wss, so the room refuses the move and leaves without telling the
    // callback.
    Events->ConferenceEvents.OnConferenceMigrationStarted(Context, FWideString(u"ws://user:secret@10.0.0.1:80/m?t=1"),
                                                          FWideString(u"new-token"));
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVRTC");
    // The logged address keeps scheme, host, port and path. The user name, the password and the
    // query are cut, since they can hold credentials.
    EXPECT_TRUE(HasLine(Lines, u"NewUrl=[ws://10.0.0.1:80/m]"));
    EXPECT_FALSE(HasLine(Lines, u"secret"));
    EXPECT_FALSE(HasLine(Lines, u"new-token"));
    EXPECT_FALSE(bCalled);
    EXPECT_EQ(Leaves, 1);
    // The same callback does run for a wss address, so its silence before was due to the scheme
    // and not to a registration that failed to take.
    Events->ConferenceEvents.OnConferenceMigrationStarted(Context, FWideString(u"wss://10.0.0.2/m"),
                                                          FWideString(u"new-token"));
    EXPECT_TRUE(bCalled);
}

TEST_F(RTCRoomConference, AJoinPendingWhenItsRoomGoesIsCanceled)
{
    Join(JoinOptions("room"), Joined);
    TickUntilConnect(1);
    // The test's reference has to go first, so that destroying the platform also ends the client
    // and its rooms.
    Client.Reset();
    Made.reset();
    // Nothing ticks after the platform is gone, so the pending join must have been completed
    // during the teardown itself.
    EXPECT_EQ(Joined.Results, std::vector<TAV_EResult>{TAV_Canceled});
}

TEST_F(RTCRoomConference, StatisticsAreAskedEveryFiveSecondsAndARefusalDoesNotStopThem)
{
    int Requests = 0;
    bool bRefuse = true;
    FRoomStatisticsCompletion Answer;
    // Captures the test's locals by reference. TearDown replaces Played before the platform goes,
    // so the teardown does not call into locals that no longer exist.
    Played.RequestStatistics = [&](const LibRtc::FConferenceContext&, FRoomStatisticsCompletion&& Completion)
    {
        // Counted before the refusal is decided, so refused requests count as well. A return other
        // than 0 is a refusal, and the completion is then not kept.
        ++Requests;
        if (bRefuse)
            return 8;
        Answer = std::move(Completion);
        return 0;
    };
    struct FStatistics
    {
        static void On(const TAV_RTC_RoomStatisticsUpdatedInfo* Info)
        {
            static_cast<std::vector<std::string>*>(Info->ClientData)->push_back(Info->Statistic);
        }
    };
    std::vector<std::string> Seen;
    const TAV_RTC_AddNotifyRoomStatisticsUpdatedOptions Options{1, User, "room"};
    ASSERT_NE(TAV_RTC_AddNotifyRoomStatisticsUpdated(Rtc, &Options, &Seen, &FStatistics::On), 0u);
    Connect();
    // The connection's own request, refused.
    EXPECT_EQ(Requests, 1);
    const TSharedPointer<FRTCRoom> Room = FindParts(u"room")->Room;
    // Times are given relative to the room's own last request, so the test needs no real waiting.
    // 4 seconds on is too early for the five-second interval, and 6 seconds on is due.
    const double Start = Room->GetLastStatisticsTime();
    EXPECT_FALSE(Room->IsStatisticsPending());
    Room->PeriodicMetricsUpdate(Start + 4.0);
    EXPECT_EQ(Requests, 1);
    Room->PeriodicMetricsUpdate(Start + 6.0);
    EXPECT_EQ(Requests, 2);
    // A refused request will never be answered. If it were left marked as pending, it would block
    // all later ones.
    EXPECT_FALSE(Room->IsStatisticsPending());

    bRefuse = false;
    Room->PeriodicMetricsUpdate(Start + 12.0);
    EXPECT_EQ(Requests, 3);
    EXPECT_TRUE(Room->IsStatisticsPending());
    // One in flight: no second request.
    Room->PeriodicMetricsUpdate(Start + 30.0);
    EXPECT_EQ(Requests, 3);
    // The listener gets the report's text unchanged, and the answer clears the pending mark.
    Answer(MakeShared<FTextReport>(FWideString(u"{\"rtt\":12}")));
    EXPECT_FALSE(Room->IsStatisticsPending());
    EXPECT_EQ(Seen, std::vector<std::string>{"{\"rtt\":12}"});
    // A collection that brought no report tells nothing, and the requests go on.
    Room->PeriodicMetricsUpdate(Start + 40.0);
    EXPECT_EQ(Requests, 4);
    Answer(nullptr);
    EXPECT_FALSE(Room->IsStatisticsPending());
    Room->PeriodicMetricsUpdate(Start + 50.0);
    // A report with empty text is treated like a missing one: it ends the request, and listeners
    // hear nothing.
    Answer(MakeShared<FTextReport>(FWideString()));
    EXPECT_FALSE(Room->IsStatisticsPending());
    EXPECT_EQ(Seen.size(), 1u);
}

// Each report feeds the room's analytics streams while the conference is up; one that comes after the end belongs
// to no attempt and leaves the reset context empty.
TEST_F(RTCRoomConference, StatisticsReportsFeedTheAnalyticsStreamsOnlyWhileConnected)
{
    FRoomStatisticsCompletion Answer;
    Played.RequestStatistics = [&](const LibRtc::FConferenceContext&, FRoomStatisticsCompletion&& Completion)
    {
        Answer = std::move(Completion);
        return 0;
    };
    // Builds a report with a single audio stream under the given id. The checks below show what
    // the analytics make of it: direction 1 reads "Send", and the codec "audio/opus" loses its
    // prefix and reads "opus".
    const auto Report = [](const char16_t* Id)
    {
        LibRtc::FRtcpStreamStatsMap Streams;
        LibRtc::FRtcpStreamStats Stream;
        Stream.Direction = 1;
        Stream.HasAudio = true;
        Stream.Audio.Codec = FWideString(u"audio/opus");
        Streams.Add(FWideString(Id), Stream);
        return MakeShared<FTextReport>(FWideString(u"[]"), std::move(Streams));
    };
    Connect();
    const TSharedPointer<FRTCRoom> Room = FindParts(u"room")->Room;
    // Held by the test so that the streams can still be examined after the conference has ended.
    const TSharedPointer<FRTCRoomAnalytics> Analytics = Room->GetState()->Analytics;
    ASSERT_TRUE(Analytics);
    // Settles the request that the connection itself made. Left open, it would count as in flight,
    // and the update 6 seconds on would send nothing.
    Answer(nullptr);
    const double Start = Room->GetLastStatisticsTime();
    Room->PeriodicMetricsUpdate(Start + 6.0);
    Answer(Report(u"c2VuZA=="));
    ASSERT_EQ(Analytics->GetStreams().Num(), 1);
    // Points into the map of streams, so it may be used only until the streams are next changed or
    // cleared.
    const FRTCStreamStatistics* Stream = Analytics->GetStreams().Find(FWideString(u"c2VuZA=="));
    ASSERT_NE(Stream, nullptr);
    EXPECT_EQ(Stream->AudioCodec, FWideString(u"opus"));
    EXPECT_EQ(Stream->DirectionText, FWideString(u"Send"));

    Room->PeriodicMetricsUpdate(Start + 12.0);
    // The request must be in flight before the kick, otherwise the answer below would not be a
    // late one.
    ASSERT_TRUE(Room->IsStatisticsPending());
    Events->ConferenceEvents.ConferenceError(Context, 4009, FWideString(u"kicked: by the server"));
    ASSERT_EQ(Disconnected.Results, std::vector<TAV_EResult>{TAV_RTC_UserKicked});
    Answer(Report(u"bGF0ZQ=="));
    EXPECT_FALSE(Room->IsStatisticsPending());
    // The late report still ended its request, but its stream was not added to the context that
    // the kick had reset.
    EXPECT_EQ(Analytics->GetStreams().Num(), 0);
}
} // namespace
