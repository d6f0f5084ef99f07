/// \file The migration manager over the stand-in connection service: the refusals and the untrusted targets, both
/// modes from the transfer to the finish, the failed join and the time-outs on the session's ticker, the callbacks of
/// both conferences while a migration runs, the frame filter and the mute notices at the finish.
#include "ConferenceScenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <tuple>

namespace LibRtc
{
namespace
{
using FStrings = std::vector<std::string>;
using FLines = std::vector<std::u16string>;

constexpr const char16_t* ServerA = u"wss://media.test/rtc/a";
constexpr const char16_t* ServerB = u"wss://media.test/rtc/b";

// The notification bridge's transfer listener (held weakly here: the bridge removes its own at teardown).
void RouteTransfers(TavTest::FConferenceScenario& S)
{
    S.ConnectionEvents->GetTransferListeners().Add(
        [Weak = TWeakPointer<FMigrationManager>(S.Migration)](const TSharedPointer<FConference>& Conference,
                                                              const FWideString& Url, const FWideString& Ticket)
        {
            if (const TSharedPointer<FMigrationManager> Migration = Weak.Pin())
                Migration->MigrateConference(Conference, Url, Ticket);
            return true;
        });
}

// The session-1 conference on server a with the mode given.
TSharedPointer<FConference> ConnectOnServerA(TavTest::FConferenceScenario& S, int32 Mode)
{
    RouteTransfers(S);
    FConnectOptions Options;
    Options.MediaServerUrl = FWideString(ServerA);
    Options.RoomName = FWideString(u"room");
    Options.MigrationMode = Mode;
    return S.Connected({1, 1}, Options);
}

void Transfer(TavTest::FConferenceScenario& S, const TSharedPointer<FConference>& Conference, const char16_t* Url,
              const char16_t* Ticket)
{
    S.ConnectionEvents->OnConferenceTransfer(Conference, FWideString(Url), FWideString(Ticket));
}

// The local user's published audio, and a participant whose audio the caller had subscribed.
void PublishOwnAudio(FConference& Conference)
{
    Conference.OwnParticipant->Connection = MakeShared<FParticipantConnection>();
    Conference.OwnParticipant->Connection->AudioChannel = ChannelManagerImpl::CreateOutgoingAudioChannel(false);
    Conference.OwnParticipant->AudioPublication = 0;
}

TSharedPointer<FParticipant> WithSubscribedAudio(const TSharedPointer<FParticipant>& Participant, bool bMuted)
{
    Participant->Connection = MakeShared<FParticipantConnection>();
    Participant->Connection->AudioChannel = ChannelManagerImpl::CreateIncomingAudioChannel(bMuted);
    Participant->bAudioSubscribed = true;
    return Participant;
}

// Runs the first held completion only.
void RunFirstHeld(TavTest::FScriptedConnectionService& Service)
{
    ASSERT_FALSE(Service.Held.IsEmpty());
    TCallable<void()> Step = std::move(Service.Held[0]);
    Service.Held.RemoveAt(0);
    Step();
}

bool Contains(const FLines& Lines, const std::u16string& Line)
{
    return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
}

// The position of each call in order, or npos.
size_t IndexOf(const FStrings& Calls, const std::string& Call)
{
    const auto Found = std::find(Calls.begin(), Calls.end(), Call);
    return Found == Calls.end() ? std::string::npos : static_cast<size_t>(Found - Calls.begin());
}

void TickSeconds(TavTest::FConferenceScenario& S, float Seconds)
{
    S.Ticks->GetTicker(1)->Tick(Seconds);
}

// Default values of an entry's arguments.
template <typename Signature> struct TArgsOf;
template <typename... ArgTypes> struct TArgsOf<void(ArgTypes...)>
{
    using Type = std::tuple<std::decay_t<ArgTypes>...>;
};

class MigrationManager : public TavTest::FRtcCoreLogTest
{
protected:
    TavTest::FConferenceScenario S;
};
} // namespace

// Each refusal ends the migration the caller was told of, and the conference stays as it was.
TEST_F(MigrationManager, RefusalsAndUntrustedTargetsKeepTheConference)
{
    struct FCase
    {
        const char16_t* Url;
        const char16_t* Ticket;
        const char16_t* Line;
    };
    const char16_t* const Untrusted =
        u"LibRTCCore: [MIGRATION] Cancel migration, the new media server is not trusted: <Redacted>";
    const FCase Cases[] = {
        {u"WSS://MEDIA.test/RTC/A", u"ROOM",
         u"LibRTCCore: [MIGRATION] Cancel migration, cannot migrate to the same server and room"},
        {u"wss://elsewhere.test/rtc/b", u"t", Untrusted},
        {u"ws://media.test/rtc/b", u"t", Untrusted},
        {u"media.test/rtc/b", u"t", Untrusted},
        {u"wss://media.test@elsewhere.test/rtc/b", u"t", Untrusted},
        {u"", u"t", Untrusted},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(TavTest::Narrow(FWideString(Case.Url)));
        TavTest::FConferenceScenario Local;
        const TSharedPointer<FConference> Conference = ConnectOnServerA(Local, 1);
        AdmitAllRtcLines();
        Transfer(Local, Conference, Case.Url, Case.Ticket);
        const FLines Lines = RtcLines();
        EXPECT_TRUE(Contains(Lines, Case.Line));
        // The URL is never logged.
        for (const std::u16string& Line : Lines)
            EXPECT_EQ(Line.find(u"elsewhere"), std::u16string::npos) << TavTest::Narrow(FWideString(Line.c_str()));
        EXPECT_EQ(Local.TakeEvents().back(), "MigrationFinished 3000");
        EXPECT_EQ(Local.Pool->GetConference({1, 1}).Get(), Conference.Get());
        EXPECT_FALSE(Conference->bMigrated);
        EXPECT_EQ(IndexOf(Local.TakeCalls(), "JoinConference"), std::string::npos);
    }

    // The same server with another room migrates.
    const TSharedPointer<FConference> Conference = ConnectOnServerA(S, 1);
    Transfer(S, Conference, ServerA, u"other-room");
    EXPECT_NE(S.Pool->GetConference({1, 1}).Get(), Conference.Get());
    EXPECT_NE(IndexOf(S.TakeCalls(), "JoinConference"), std::string::npos);
}

TEST_F(MigrationManager, DisabledModeFailsTheConference)
{
    const TSharedPointer<FConference> Conference = ConnectOnServerA(S, 0);
    AdmitAllRtcLines();
    Transfer(S, Conference, ServerB, u"ticket");
    EXPECT_EQ(S.TakeEvents(), (FStrings{"MigrationStarted wss://media.test/rtc/b ticket", "MigrationFinished 3000",
                                        "ConferenceError 3000"}));
    EXPECT_FALSE(S.Pool->HasConference({1, 1}));
    EXPECT_FALSE(Conference->Migration);
    const FLines Lines = RtcLines();
    EXPECT_TRUE(Contains(Lines, u"LibRTCCore: [MIGRATION] New media server URL: <Redacted>"));
    EXPECT_TRUE(Contains(Lines, u"LibRTCCore: [MIGRATION] Migration has been canceled due to conference settings"));
}

// Smooth: join, republish, re-subscribe, then leave the old conference and finish; what the caller knew stays quiet,
// what is new reaches it, what is gone is reported.
TEST_F(MigrationManager, SmoothMoveRegainsChannelsBeforeLeavingTheOldConference)
{
    const TSharedPointer<FConference> Old = ConnectOnServerA(S, 1);
    PublishOwnAudio(*Old);
    WithSubscribedAudio(S.Joined(Old, u"bob"), false);
    S.Joined(Old, u"dave", false);
    int32 OldFrames = 0;
    Old->Callbacks.ParticipantAudioFrame.Set([&OldFrames](FContextArg, FIdText, const FAudioFrame&) { ++OldFrames; },
                                             1);
    S.TakeEvents();
    S.TakeCalls();

    S.ConnectionService->bHoldCompletions = true;
    Transfer(S, Old, ServerB, u"ticket-b");
    const TSharedPointer<FConference> New = S.Pool->GetConference({1, 1});
    ASSERT_TRUE(New && New.Get() != Old.Get());
    EXPECT_TRUE(Old->bMigrated);
    EXPECT_TRUE(TavTest::Narrow(New->Options.MediaServerUrl) == "wss://media.test/rtc/b");
    EXPECT_TRUE(TavTest::Narrow(New->Options.RoomName) == "ticket-b");
    EXPECT_EQ(S.TakeEvents(), FStrings{"MigrationStarted wss://media.test/rtc/b ticket-b"});

    // A second transfer while this one runs, and one for the migrated conference, are refused.
    AdmitAllRtcLines();
    Transfer(S, New, u"wss://media.test/rtc/c", u"t");
    Transfer(S, Old, u"wss://media.test/rtc/c", u"t");
    const FLines Refused = RtcLines();
    EXPECT_TRUE(
        Contains(Refused, u"LibRTCCore: [MIGRATION] The previous migration process is not completed, cancel event"));
    EXPECT_TRUE(Contains(Refused, u"LibRTCCore: [MIGRATION] The conference is already migrated"));
    S.TakeEvents();

    S.ConnectionService->RunHeld();
    EXPECT_EQ(New->Status, EConferenceStatus::Involved);
    // The new server's participants: bob known (quiet), carol new (passed on).
    const TSharedPointer<FParticipant> Bob = S.Joined(New, u"bob");
    S.ConnectionEvents->OnParticipantAudioUnmuted(New, Bob);
    S.Joined(New, u"carol");
    EXPECT_EQ(S.TakeEvents(), (FStrings{"ParticipantsConnected carol", "ParticipantAudioOpened carol",
                                        "ParticipantAudioMute carol 1 2"}));
    FAudioFrame Frame;
    Old->Callbacks.ParticipantAudioFrame.Invoke(Old->Context, FWideString(u"BOB"), Frame);
    EXPECT_EQ(OldFrames, 1);

    S.ConnectionService->RunHeld();
    EXPECT_EQ(S.TakeEvents(), (FStrings{"ParticipantsDisconnected dave", "MigrationFinished 0"}));
    const FStrings Calls = S.TakeCalls();
    EXPECT_LT(IndexOf(Calls, "JoinConference"), IndexOf(Calls, "PublishAudio"));
    EXPECT_LT(IndexOf(Calls, "PublishAudio"), IndexOf(Calls, "SubscribeAudio:bob"));
    EXPECT_LT(IndexOf(Calls, "SubscribeAudio:bob"), IndexOf(Calls, "LeaveConference"));
    EXPECT_EQ(IndexOf(Calls, "SubscribeAudio:carol"), std::string::npos);
    EXPECT_EQ(New->OwnParticipant->AudioPublication, 0);
    // Bob's old frames are dropped now that the new channel carries him.
    Old->Callbacks.ParticipantAudioFrame.Invoke(Old->Context, FWideString(u"bob"), Frame);
    EXPECT_EQ(OldFrames, 1);
    EXPECT_FALSE(New->Migration);
    for (int32 Index = 0; Index < FConferenceCallbacks::NumEntries; ++Index)
        EXPECT_EQ(New->Callbacks.GetEntryTag(Index), 1) << TavTest::Narrow(FConferenceCallbacks::GetEntryName(Index));

    // Once finished, the new conference can move again.
    S.ConnectionService->bHoldCompletions = false;
    Transfer(S, New, u"wss://media.test/rtc/c", u"t");
    EXPECT_NE(S.Pool->GetConference({1, 1}).Get(), New.Get());
}

// With nothing published and nobody there, Phased leaves first and finishes right after the join; Smooth joins first
// and finishes after the leave.
TEST_F(MigrationManager, BothModesOrderJoinAndLeave)
{
    struct FCase
    {
        int32 Mode;
        FStrings Calls;
    };
    const FCase Cases[] = {
        {1, {"JoinConference", "UpdateUserPosition", "LeaveConference"}},
        {2, {"LeaveConference", "JoinConference", "UpdateUserPosition"}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Mode);
        TavTest::FConferenceScenario Local;
        const TSharedPointer<FConference> Old = ConnectOnServerA(Local, Case.Mode);
        Old->OwnParticipant->PendingPosition[0] = 7.0f;
        Old->OwnParticipant->bPositionPending = true;
        AdmitAllRtcLines();
        Transfer(Local, Old, ServerB, u"t");
        EXPECT_EQ(Local.TakeEvents(), (FStrings{"MigrationStarted wss://media.test/rtc/b t", "MigrationFinished 0"}));
        EXPECT_EQ(Local.TakeCalls(), Case.Calls);
        EXPECT_TRUE(Contains(RtcLines(), u"LibRTCCore: [MIGRATION] Client have not published any channels at start "
                                         u"migration point"));
        // The pending position was carried over and sent again.
        const TSharedPointer<FConference> New = Local.Pool->GetConference({1, 1});
        ASSERT_TRUE(New);
        EXPECT_EQ(New->OwnParticipant->PendingPosition[0], 7.0f);
    }
}

// A failed join or an early time-out fails the new conference; in Smooth mode the old one, still joined, is left.
TEST_F(MigrationManager, FailedJoinAndEarlyTimeOutLeaveNothingDangling)
{
    {
        TavTest::FConferenceScenario Local;
        const TSharedPointer<FConference> Old = ConnectOnServerA(Local, 1);
        Local.ConnectionService->Results.Add(FWideString(u"JoinConference"), 1011);
        Transfer(Local, Old, ServerB, u"t");
        EXPECT_EQ(Local.TakeEvents(), (FStrings{"MigrationStarted wss://media.test/rtc/b t", "MigrationFinished 1011",
                                                "ConferenceError 1011"}));
        EXPECT_FALSE(Local.Pool->HasConference({1, 1}));
        EXPECT_EQ(Local.TakeCalls(), (FStrings{"JoinConference", "LeaveConference"}));
        // The time-out after a failed join does nothing.
        TickSeconds(Local, 11.0f);
        EXPECT_TRUE(Local.TakeEvents().empty());
    }

    // Stuck in publishing: nothing before ten seconds, then 3008 for the new conference and a leave for the old one.
    const TSharedPointer<FConference> Old = ConnectOnServerA(S, 1);
    PublishOwnAudio(*Old);
    S.ConnectionService->bHoldCompletions = true;
    Transfer(S, Old, ServerB, u"t");
    RunFirstHeld(*S.ConnectionService);
    S.TakeEvents();
    S.TakeCalls();
    TickSeconds(S, 9.9f);
    EXPECT_TRUE(S.TakeEvents().empty());
    TickSeconds(S, 0.2f);
    EXPECT_EQ(S.TakeEvents(), (FStrings{"MigrationFinished 3008", "ConferenceError 3008"}));
    EXPECT_FALSE(S.Pool->HasConference({1, 1}));
    EXPECT_NE(IndexOf(S.TakeCalls(), "LeaveConference"), std::string::npos);
    // The late publish answer changes nothing.
    S.ConnectionService->RunHeld();
    EXPECT_TRUE(S.TakeEvents().empty());
}

// A time-out while restoring finishes: the missing channel fails with 3008, the missing participant is gone.
TEST_F(MigrationManager, TimeOutWhileRestoringReportsWhatWasLost)
{
    const TSharedPointer<FConference> Old = ConnectOnServerA(S, 2);
    WithSubscribedAudio(S.Joined(Old, u"bob"), true);
    S.Joined(Old, u"dave", false);
    S.TakeEvents();
    AdmitAllRtcLines();
    Transfer(S, Old, ServerB, u"t");
    const TSharedPointer<FConference> New = S.Pool->GetConference({1, 1});
    // Bob is back without his audio; dave never comes.
    S.Joined(New, u"bob", false);
    EXPECT_EQ(S.TakeEvents(), FStrings{"MigrationStarted wss://media.test/rtc/b t"});
    TickSeconds(S, 10.0f);
    EXPECT_EQ(S.TakeEvents(),
              (FStrings{"ParticipantAudioFailed bob 3008", "ParticipantsDisconnected dave", "MigrationFinished 0"}));
    EXPECT_TRUE(S.Pool->HasConference({1, 1}));
    const FLines Lines = RtcLines();
    EXPECT_TRUE(Contains(Lines, u"LibRTCCore: [MIGRATION] Lost Audio channel from participant 'b...b'"));
    EXPECT_TRUE(Contains(Lines, u"LibRTCCore: [MIGRATION] During migration were lost next participant(s): d...e"));
    const TSharedPointer<FParticipant> Bob = New->GetParticipantById(FWideString(u"bob"));
    ASSERT_TRUE(Bob);
    EXPECT_FALSE(Bob->Connection && Bob->Connection->AudioChannel);
}

// At the finish only the mute states that changed are reported; a video unmute is recorded with reason 1; a
// blocked participant is blocked again when it connects to the new server.
TEST_F(MigrationManager, FinishReportsOnlyChangedMuteStates)
{
    const TSharedPointer<FConference> Old = ConnectOnServerA(S, 2);
    // bob muted and erin unmuted before; bob unmutes meanwhile, erin's state is not reported again. Bob was blocked.
    WithSubscribedAudio(S.Joined(Old, u"bob"), true)->bBlocked = true;
    WithSubscribedAudio(S.Joined(Old, u"erin"), false);
    const TSharedPointer<FParticipant> Vic = S.Joined(Old, u"vic", false);
    Vic->Connection = MakeShared<FParticipantConnection>();
    Vic->Connection->VideoChannel = ChannelManagerImpl::CreateIncomingVideoChannel(true);
    S.TakeEvents();
    S.ConnectionService->bHoldCompletions = true;
    Transfer(S, Old, ServerB, u"t");
    S.ConnectionService->RunHeld();
    const TSharedPointer<FConference> New = S.Pool->GetConference({1, 1});
    const TSharedPointer<FParticipant> Bob = S.Joined(New, u"bob");
    const TSharedPointer<FParticipant> Erin = MakeShared<FParticipant>(FWideString(u"erin"));
    S.ConnectionEvents->OnParticipantConnected(New, Erin);
    New->Callbacks.ParticipantAudioOpened.Invoke(New->Context, FWideString(u"erin"));
    const TSharedPointer<FParticipant> VicNew = S.Joined(New, u"vic", false, true);
    S.ConnectionEvents->OnParticipantAudioUnmuted(New, Bob);
    New->Callbacks.ParticipantVideoMuteStateChanged.Invoke(New->Context, FWideString(u"vic"), false, 7);
    EXPECT_EQ(S.TakeEvents(),
              (FStrings{"MigrationStarted wss://media.test/rtc/b t", "ParticipantVideoScreencast vic 0"}));
    EXPECT_EQ(S.ConferenceService->Calls, 1);
    EXPECT_TRUE(S.ConferenceService->bLastBlocked);
    EXPECT_EQ(TavTest::Narrow(S.ConferenceService->LastParticipantId), "bob");
    // Every channel is back, but the changed mute states differ from what the caller knew: the time-out finishes.
    S.ConnectionService->RunHeld();
    EXPECT_TRUE(S.TakeEvents().empty());
    TickSeconds(S, 10.0f);
    FStrings Events = S.TakeEvents();
    ASSERT_FALSE(Events.empty());
    EXPECT_EQ(Events.back(), "MigrationFinished 0");
    Events.pop_back();
    std::sort(Events.begin(), Events.end());
    EXPECT_EQ(Events, (FStrings{"ParticipantAudioMute bob 0 2", "ParticipantVideoMute vic 0 1"}));
}

// The old conference's callbacks while a migration runs: the two notices and the media flow to the caller,
// everything else is swallowed with its line; the new conference's eleven intercepted entries are the library's.
TEST_F(MigrationManager, OldConferenceEventsAreSuppressedByTheTable)
{
    std::vector<int32> Reached;
    FConnectEntrant Entrant = S.Entrant();
    int32 Position = 0;
#define TAV_RECORD(Group, Name, Signature)                                                                             \
    Entrant.Events.Group.Name = [&Reached, Index = Position++](auto&&...) { Reached.push_back(Index); };
    LIBRTC_CONFERENCE_CALLBACKS(TAV_RECORD, TAV_RECORD)
#undef TAV_RECORD
    RouteTransfers(S);
    FConnectOptions Options;
    Options.MediaServerUrl = FWideString(ServerA);
    Options.MigrationMode = 1;
    ASSERT_EQ(S.Connection->Connect({1, 1}, Entrant, Options), EResultCode::Success);
    S.Tick();
    const TSharedPointer<FConference> Old = S.Pool->GetConference({1, 1});
    S.ConnectionService->bHoldCompletions = true;
    Transfer(S, Old, ServerB, u"t");
    const TSharedPointer<FConference> New = S.Pool->GetConference({1, 1});
    ASSERT_TRUE(New && New.Get() != Old.Get());

    // 0-based stored positions that keep the caller's handler on the old conference.
    const std::vector<int32> Kept = {5, 6, 26, 27, 29, 35};
    const std::vector<int32> Intercepted = {12, 13, 18, 20, 22, 23, 24, 25, 31, 37, 39};
    Reached.clear();
    AdmitAllRtcLines();
    int32 Index = 0;
    const auto CallWithDefaults = [](auto& Entry, auto Tag)
    {
        using FArgs = decltype(Tag);
        FArgs Args{};
        std::apply([&Entry](auto&... Each) { Entry.Invoke(Each...); }, Args);
    };
#define TAV_ARGS_OF(Signature) TArgsOf<Signature>::Type
#define TAV_CALL(Group, Name, Signature)                                                                               \
    {                                                                                                                  \
        SCOPED_TRACE(#Name);                                                                                           \
        const bool bKept = std::find(Kept.begin(), Kept.end(), Index) != Kept.end();                                   \
        EXPECT_EQ(Old->Callbacks.GetEntryTag(Index), bKept ? 1 : 2);                                                   \
        const bool bIntercepted = std::find(Intercepted.begin(), Intercepted.end(), Index) != Intercepted.end();       \
        EXPECT_EQ(New->Callbacks.GetEntryTag(Index), bIntercepted ? 2 : 1);                                            \
        CallWithDefaults(Old->Callbacks.Name, TAV_ARGS_OF(Signature){});                                               \
        const FLines Lines = RtcLines();                                                                               \
        if (bKept)                                                                                                     \
            EXPECT_EQ(Reached, std::vector<int32>{Index});                                                             \
        else                                                                                                           \
        {                                                                                                              \
            EXPECT_TRUE(Reached.empty());                                                                              \
            EXPECT_EQ(Lines, FLines{u"LibRTCCore: [MIGRATION] Suppressed event: Events." #Group "." #Name});           \
        }                                                                                                              \
        Reached.clear();                                                                                               \
        ++Index;                                                                                                       \
    }
    LIBRTC_CONFERENCE_CALLBACKS(TAV_CALL, TAV_CALL)
#undef TAV_CALL
#undef TAV_ARGS_OF
    EXPECT_EQ(Index, FConferenceCallbacks::NumEntries);
}
// Video and data come back too: the recorded quality is asked again, the old conference's frames of the participant
// stop (a dropped video frame is still handed back) and its data stops at the first data completion; a video the
// caller had not subscribed is the caller's to open.
TEST_F(MigrationManager, VideoAndDataRestorationSwitchTheOldConferenceOff)
{
    const TSharedPointer<FConference> Old = ConnectOnServerA(S, 2);
    const TSharedPointer<FParticipant> Bob = S.Joined(Old, u"bob", false);
    Bob->Connection = MakeShared<FParticipantConnection>();
    const TSharedPointer<FIncomingVideoChannel> Video = ChannelManagerImpl::CreateIncomingVideoChannel(true);
    Video->PreferredQuality = FVideoQuality{640, 360, 30};
    Bob->Connection->VideoChannel = Video;
    Bob->Connection->DataChannel = ChannelManagerImpl::CreateIncomingDataChannel();
    Bob->bVideoSubscribed = true;
    WithSubscribedAudio(S.Joined(Old, u"dave"), true);
    int32 OldVideoFrames = 0;
    int32 OldData = 0;
    Old->Callbacks.ParticipantVideoFrame.Set(
        [&OldVideoFrames](FContextArg, FIdText, FParticipantVideoFrame&) { ++OldVideoFrames; }, 1);
    Old->Callbacks.DataReady.Handler = [&OldData](FContextArg, FIdText, const TArray<uint8>&) { ++OldData; };
    S.TakeEvents();
    S.ConnectionService->bHoldCompletions = true;
    Transfer(S, Old, ServerB, u"t");
    S.ConnectionService->RunHeld();
    const TSharedPointer<FConference> New = S.Pool->GetConference({1, 1});
    S.Joined(New, u"bob", false, true, true);
    S.Joined(New, u"dave", true, true);
    // Dave's video is new to the caller; its mute state, as dave is known, is kept for the finish.
    EXPECT_EQ(S.TakeEvents(), (FStrings{"MigrationStarted wss://media.test/rtc/b t", "ParticipantVideoScreencast bob 0",
                                        "ParticipantVideoOpened dave", "ParticipantVideoScreencast dave 0"}));
    const auto SendOldFrameAndData = [&]
    {
        FParticipantVideoFrame Frame;
        bool bHandedBack = false;
        Frame.Completion = [&bHandedBack] { bHandedBack = true; };
        Old->Callbacks.ParticipantVideoFrame.Invoke(Old->Context, FWideString(u"bob"), Frame);
        Old->Callbacks.DataReady.Invoke(Old->Context, FWideString(u"bob"), TArray<uint8>());
        return bHandedBack;
    };
    SendOldFrameAndData();
    EXPECT_EQ(OldVideoFrames, 1);
    EXPECT_EQ(OldData, 1);

    S.TakeCalls();
    S.ConnectionService->RunHeld();
    // The caller's frame handler did not see it, but the frame was still handed back.
    EXPECT_TRUE(SendOldFrameAndData());
    EXPECT_EQ(OldVideoFrames, 1);
    EXPECT_EQ(OldData, 1);
    const FStrings Calls = S.TakeCalls();
    EXPECT_NE(IndexOf(Calls, "UpdatePreferredQuality"), std::string::npos);
    const TSharedPointer<FParticipant> BobNew = New->GetParticipantById(FWideString(u"bob"));
    ASSERT_TRUE(BobNew && BobNew->Connection && BobNew->Connection->VideoChannel);
    const auto* Restored = dynamic_cast<const FIncomingVideoChannel*>(BobNew->Connection->VideoChannel.Get());
    ASSERT_TRUE(Restored && Restored->PreferredQuality);
    EXPECT_EQ(Restored->PreferredQuality->Width, 640);
    EXPECT_EQ(Restored->PreferredQuality->Height, 360);
    EXPECT_EQ(Restored->PreferredQuality->Framerate, 30);
    EXPECT_EQ(S.TakeEvents(), FStrings{"MigrationFinished 0"});
}
// Frames arrive on another thread the whole time: they reach the caller until the participant's audio is restored,
// and once the restoration has completed at most the one frame in flight still does.
TEST_F(MigrationManager, FramesFromAnotherThreadStopAtTheRestoration)
{
    const TSharedPointer<FConference> Old = ConnectOnServerA(S, 2);
    WithSubscribedAudio(S.Joined(Old, u"bob"), true);
    std::atomic<int32> Reached{0};
    std::atomic<int32> Sent{0};
    std::atomic<bool> bStop{false};
    Old->Callbacks.ParticipantAudioFrame.Set([&Reached](FContextArg, FIdText, const FAudioFrame&) { ++Reached; }, 1);
    const FConferenceContext Context = Old->Context;
    std::thread Frames(
        [&, Entry = &Old->Callbacks.ParticipantAudioFrame]
        {
            const FWideString Bob(u"bob");
            const FAudioFrame Frame;
            while (!bStop.load())
            {
                Entry->Invoke(Context, Bob, Frame);
                ++Sent;
            }
        });
    const auto AfterMore = [&Sent](int32 Count)
    {
        const int32 Target = Sent.load() + Count;
        while (Sent.load() < Target)
            std::this_thread::yield();
    };
    S.ConnectionService->bHoldCompletions = true;
    Transfer(S, Old, ServerB, u"t");
    S.ConnectionService->RunHeld();
    const TSharedPointer<FConference> New = S.Pool->GetConference({1, 1});
    S.Joined(New, u"bob");
    AfterMore(1000);
    EXPECT_GT(Reached.load(), 0);
    S.ConnectionService->RunHeld();
    EXPECT_EQ(S.TakeEvents().back(), "MigrationFinished 0");
    const int32 AtRestoration = Reached.load();
    AfterMore(1000);
    EXPECT_LE(Reached.load() - AtRestoration, 1);
    bStop = true;
    Frames.join();
}
// The time-out while the old conference is being left: before the join (Phased, Started) it fails the move; after
// everything is regained (Smooth, Completing) it finishes, and the leave's late answer changes nothing.
TEST_F(MigrationManager, TimeOutWhileLeavingTheOldConference)
{
    struct FCase
    {
        int32 Mode;
        FStrings Events;
    };
    const FCase Cases[] = {
        {2, {"MigrationFinished 3008", "ConferenceError 3008"}},
        {1, {"MigrationFinished 0"}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Mode);
        TavTest::FConferenceScenario Local;
        const TSharedPointer<FConference> Old = ConnectOnServerA(Local, Case.Mode);
        Local.ConnectionService->bHoldCompletions = true;
        Transfer(Local, Old, ServerB, u"t");
        // Smooth: the join answers, nothing is left to regain, the leave is asked and stays unanswered.
        if (Case.Mode == 1)
            RunFirstHeld(*Local.ConnectionService);
        Local.TakeEvents();
        EXPECT_EQ(Local.TakeCalls().back(), "LeaveConference");
        TickSeconds(Local, 10.0f);
        EXPECT_EQ(Local.TakeEvents(), Case.Events);
        Local.ConnectionService->RunHeld();
        EXPECT_TRUE(Local.TakeEvents().empty());
        EXPECT_EQ(Local.Pool->HasConference({1, 1}), Case.Mode == 1);
    }
}
// A failed republish counts as answered: the caller hears of its own channel's failure and the move still finishes.
TEST_F(MigrationManager, AFailedRepublishStillFinishes)
{
    const TSharedPointer<FConference> Old = ConnectOnServerA(S, 2);
    PublishOwnAudio(*Old);
    S.ConnectionService->Results.Add(FWideString(u"PublishAudio"), 5005);
    AdmitAllRtcLines();
    Transfer(S, Old, ServerB, u"t");
    EXPECT_EQ(S.TakeEvents(),
              (FStrings{"MigrationStarted wss://media.test/rtc/b t", "MigrationFinished 0", "OwnAudioFailed 5005"}));
    EXPECT_TRUE(Contains(RtcLines(), u"LibRTCCore: [MIGRATION] Publish Audio channel to new conference - ERROR: 5005"));
    const TSharedPointer<FParticipantConnection> Record = S.Pool->GetConference({1, 1})->OwnParticipant->Connection;
    EXPECT_FALSE(Record && Record->AudioChannel);
}
} // namespace LibRtc
