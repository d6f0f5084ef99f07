/// \file The channel and conference services on a conference with its session ticker: position coalescing, the
/// voice-processing reload, own and remote mutes through the RTCP channel, the push bookkeeping, the state records
/// and blocking. The media-service client notes the requests it is asked for; its messages have their own tests.
#include "../Core/RtcCoreTesting.h"
#include "../Transport/RtcpClientTesting.h"
#include "LibRtc/Core/ChannelLinkRegistry.h"
#include "LibRtc/Core/ChannelManagerCore.h"
#include "LibRtc/Core/ConferencePool.h"
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/Core/TransportTypes.h"
#include "LibRtc/MediaService/MediaServiceClient.h"
#include "LibRtc/Services/ChannelService.h"
#include "LibRtc/Services/ClientEventSink.h"
#include "LibRtc/Services/ConferenceService.h"
#include "Tests/Support/MediaAddress.h"
#include "Tests/Support/TestText.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace LibRtc
{
namespace
{
// Drives the channel and conference services by hand: a call goes in, and its effects come out as
// text in three records, namely Calls for requests to the media client, Results for completion
// codes and Noted for push and pop callbacks. Work that the services postpone sits in the
// session's ticker until Tick() runs it, so many cases check a record both before and after a
// tick. The Take functions empty what they return, so each expectation sees just what happened
// since the last one. The fixture holds the conference, and resetting it shows what postponed work
// does once the conference is gone. The session has to be opened before the first tick and is shut
// down in TearDown.
constexpr uint64 ServiceSession = 51;

// Turns each request it overrides into one line of text, so a single vector comparison checks
// which requests were made, with what arguments and in what order.
class FNotingMediaService final : public FMediaServiceClient
{
public:
    void MuteAudio(FConferenceRef, TOptionalValue<int32> Reason) override
    {
        // A missing reason is written as "-", which keeps a mute without a reason ("MuteAudio -")
        // apart from one with a reason ("MuteAudio 3").
        Calls.push_back("MuteAudio " + (Reason ? std::to_string(*Reason) : std::string("-")));
    }
    void UnmuteAudio(FConferenceRef) override { Calls.push_back("UnmuteAudio"); }
    void MuteVideo(FConferenceRef) override { Calls.push_back("MuteVideo"); }
    void UpdateAEC(FConferenceRef) override { Calls.push_back("UpdateAEC"); }
    void UpdateNS(FConferenceRef) override { Calls.push_back("UpdateNS"); }
    void UpdateAGC(FConferenceRef) override { Calls.push_back("UpdateAGC"); }
    void ChangeParticipantBlockState(FConferenceRef, const FWideString& Id, bool bBlock) override
    {
        Calls.push_back("block " + TavTest::Narrow(Id) + (bBlock ? " 1" : " 0"));
    }
    void UpdateUserPosition(FConferenceRef, float X, float Y, float Z) override
    {
        // std::to_string prints a float with six decimals, so 9.5f is noted as "9.500000" and the
        // expected texts must be written that way.
        Calls.push_back("position " + std::to_string(X) + " " + std::to_string(Y) + " " + std::to_string(Z));
    }
    // The exchange leaves Calls empty; without it every later expectation would have to repeat the
    // earlier requests.
    std::vector<std::string> Take() { return std::exchange(Calls, {}); }

    std::vector<std::string> Calls;
};

// Wires a channel service to the noting media client, a real tick service and the client-event
// sink. SetUp leaves the service's RtcClient unset, and in that state a mute change has already
// reached the transport channel when the call returns; the signalling-thread case sets a client
// itself.
class ChannelService : public TavTest::FRtcCoreLogTest
{
protected:
    using FStrings = std::vector<std::string>;

    void SetUp() override
    {
        TavTest::FRtcCoreLogTest::SetUp();
        // A fatal failure here makes GoogleTest skip the test body, so no test goes on to tick a
        // session that was not opened.
        ASSERT_EQ(Ticks->InitSession(ServiceSession), 0);
        Service->MediaService = Media;
        Service->TickService = Ticks;
        Service->EventSink = Events;
        FConferenceCallbacks Callbacks;
        // The four handlers write into Noted, so the order of push and pop notifications can be
        // compared as one list.
        Callbacks.PushAudioStarted.Handler = [this](FContextArg) { Noted.push_back("PushAudioStarted"); };
        Callbacks.PushAudioStopped.Handler = [this](FContextArg) { Noted.push_back("PushAudioStopped"); };
        Callbacks.PopAudioStarted.Handler = [this](FContextArg) { Noted.push_back("PopAudioStarted"); };
        Callbacks.PopAudioStopped.Handler = [this](FContextArg) { Noted.push_back("PopAudioStopped"); };
        // The conference is made without a pool, so the fixture's pointer is the one the tests
        // reset to make it go away. Its id 3 is checked again by the participant state callback.
        Conference = FConferencePool::MakeConference(FConferenceContext{ServiceSession, 3}, FWideString(u"me"), 0,
                                                     FConferenceOptions(), FAudioSettings(), Callbacks,
                                                     MakeShared<FMessageIdSource>());
    }
    void TearDown() override
    {
        Ticks->ShutdownSession(ServiceSession);
        TavTest::FRtcCoreLogTest::TearDown();
    }
    // Time moves just when a test asks for it. The ticker is used without a check, so the session
    // must be open.
    void Tick() { Ticks->GetTicker(ServiceSession)->Tick(0.01f); }
    // The own audio channel, published, with a transport channel when asked.
    TSharedPointer<FAudioChannel> OwnAudio(bool bTransport)
    {
        // The result is a variant; std::get throws if it does not hold a connection, which fails
        // the test here and not at a later null channel.
        const auto Made = ChannelManagerImpl::EnsureOutgoingConnection<AudioContentType>(*Conference, false);
        TSharedPointer<FAudioChannel> Channel = std::get<TSharedPointer<FParticipantConnection>>(Made)->AudioChannel;
        if (bTransport)
            Channel->RtcpChannel.Store(Transport);
        // Marks the own audio as published, which making the channel is not relied on to do.
        Conference->OwnParticipant->AudioPublication = 1;
        return Channel;
    }
    FResultCompletion Keep()
    {
        // Codes are kept as numbers in the order they arrive. An empty Results therefore means
        // that no completion has run yet, and a single 0 means exactly one success.
        return [this](EResultCode Code) { Results.push_back(static_cast<int32>(Code)); };
    }
    // The application's push and pop callbacks, through the real client-event sink.
    FStrings TakeNoted() { return std::exchange(Noted, {}); }

    TSharedPointer<FTickService> Ticks = MakeShared<FTickService>();
    TSharedPointer<FNotingMediaService> Media = MakeShared<FNotingMediaService>();
    TSharedPointer<FClientEventSink> Events = MakeShared<FClientEventSink>();
    TSharedPointer<FChannelService> Service = MakeShared<FChannelService>();
    TSharedPointer<TavTest::FScriptedRtcpAudioChannel> Transport = MakeShared<TavTest::FScriptedRtcpAudioChannel>();
    // Tests that drop this pointer check that postponed work does not keep the conference alive.
    TSharedPointer<FConference> Conference;
    std::vector<int32> Results;
    FStrings Noted;
};

TEST_F(ChannelService, PositionSendsTheLastValueOncePerTickAndNothingWithinTheTolerance)
{
    // Three updates before one tick: each replaces the waiting value, so 1 2 3 and 4 5 6 are never
    // sent and the tick sends 7 8 9.
    Service->UpdateUserPosition(Conference, {1.0f, 2.0f, 3.0f});
    Service->UpdateUserPosition(Conference, {4.0f, 5.0f, 6.0f});
    Service->UpdateUserPosition(Conference, {7.0f, 8.0f, 9.0f});
    EXPECT_TRUE(Media->Take().empty());
    Tick();
    EXPECT_EQ(Media->Take(), (FStrings{"position 7.000000 8.000000 9.000000"}));
    // The first tick used up the waiting position, so a second tick without a new update has
    // nothing to send.
    Tick();
    EXPECT_TRUE(Media->Take().empty());

    // The position last sent sends nothing; a moved one is sent.
    Service->UpdateUserPosition(Conference, {7.0f, 8.0f, 9.0f});
    Tick();
    EXPECT_TRUE(Media->Take().empty());
    // Z alone moves, from 9.0 to 9.5. One changed axis is enough, and the request still carries
    // all three.
    Service->UpdateUserPosition(Conference, {7.0f, 8.0f, 9.5f});
    Tick();
    EXPECT_EQ(Media->Take(), (FStrings{"position 7.000000 8.000000 9.500000"}));

    // A conference gone before the tick sends nothing.
    Service->UpdateUserPosition(Conference, {0.0f, 0.0f, 0.0f});
    // The waiting position 0 0 0 differs from the last one sent, so the silence after this tick
    // comes from the missing conference and not from the tolerance.
    Conference.Reset();
    Tick();
    EXPECT_TRUE(Media->Take().empty());
}

TEST_F(ChannelService, VoiceProcessingReloadsOnceWhileMediaIsReady)
{
    // This call queues nothing and must leave the armed flag set; if it used the flag up, the
    // first real change below would not reload.
    Service->UpdateAEC(Conference, false);
    EXPECT_TRUE(Conference->DeferredRtcpEvents.IsEmpty());
    EXPECT_TRUE(Conference->bAudioSettingsUpdateArmed);

    // The first change finds the flag armed, clears it and queues one event. The second then finds
    // it cleared and just stores its setting, so two changed settings share one reload.
    Service->UpdateAEC(Conference, true);
    Service->UpdateNS(Conference, true);
    EXPECT_EQ(Conference->AudioSettings.EchoCancellation, 1);
    EXPECT_EQ(Conference->AudioSettings.NoiseSuppression, 1);
    EXPECT_FALSE(Conference->bAudioSettingsUpdateArmed);
    ASSERT_EQ(Conference->DeferredRtcpEvents.Num(), 1);
    // Flushing moves the reload on to the ticker but does not send it; the request goes out with
    // the next tick.
    Conference->FlushDeferredRtcpEvents(nullptr);
    EXPECT_TRUE(Media->Take().empty());
    Tick();
    // The request is named after the change that found the flag armed, so there is no separate
    // UpdateNS.
    EXPECT_EQ(Media->Take(), (FStrings{"UpdateAEC"}));

    // Armed again (the next join response does it): the next change reloads again.
    Conference->bAudioSettingsUpdateArmed = true;
    Service->UpdateAGC(Conference, true);
    Conference->FlushDeferredRtcpEvents(nullptr);
    Tick();
    EXPECT_EQ(Media->Take(), (FStrings{"UpdateAGC"}));
}

TEST_F(ChannelService, OwnMuteCompletesAtOnceWithoutTransportAndOnTheTickWithIt)
{
    // With no transport channel there is no mute change to wait for, so the completion runs inside
    // MuteAudio and no tick is needed.
    const TSharedPointer<FAudioChannel> Channel = OwnAudio(false);
    Service->MuteAudio(Conference, Channel, 3, Keep());
    EXPECT_EQ(Results, std::vector<int32>{0});
    EXPECT_EQ(Media->Take(), (FStrings{"MuteAudio 3"}));
    EXPECT_EQ(Channel->MuteReason, TOptionalValue<int32>(3));

    Results.clear();
    // From here on the same channel has a transport, which moves the completion to the tick while
    // the mute change itself still happens during the call.
    Channel->RtcpChannel.Store(Transport);
    // An empty reason replaces the stored 3, so a later mute does not inherit the reason of an
    // earlier one.
    Service->MuteAudio(Conference, Channel, {}, Keep());
    EXPECT_FALSE(Channel->MuteReason.IsSet());
    EXPECT_TRUE(Results.empty());
    EXPECT_TRUE(Transport->bLastMuted);
    Tick();
    EXPECT_EQ(Results, std::vector<int32>{0});

    // The remote mute still holds the transport muted after the own unmute.
    Results.clear();
    // The transport is muted while either side mutes. The own unmute below leaves the remote mute
    // in force, and the remote unmute then clears the last one.
    Service->RemoteMuteAudio(Conference, Channel);
    Service->UnmuteAudio(Conference, Channel, Keep());
    EXPECT_TRUE(Transport->bLastMuted);
    Service->RemoteUnmuteAudio(Conference, Channel, 0);
    EXPECT_FALSE(Transport->bLastMuted);
    // One change for each call since the transport was installed: own mute, remote mute, own
    // unmute, remote unmute. The own unmute counts although the transport stays muted.
    EXPECT_EQ(Transport->MuteChanges.load(), 4);
    Tick();
    // The two remote calls take no completion, so the single 0 belongs to the own unmute.
    EXPECT_EQ(Results, std::vector<int32>{0});

    // A conference gone before the tick: the completion is not called.
    Results.clear();
    // The local Channel pointer keeps the channel alive but not the conference, and it is the
    // conference that the postponed completion needs.
    Service->MuteAudio(Conference, Channel, {}, Keep());
    Conference.Reset();
    Tick();
    EXPECT_TRUE(Results.empty());
}

// Notes whether the mute change ran on the client's signalling thread.
class FThreadNotingChannel final : public FRtcpAudioChannelBase
{
public:
    // Runs on whichever thread applies the change, and asks the client which one that is. Client
    // must be set before the channel is handed to the service.
    void ChangeMuteState(bool bMuted) override
    {
        bOnSignaling = Client->IsCurrentThread(EThreadContext::Signaling);
        bLastMuted = bMuted;
    }
    TSharedPointer<FRtcpClient> Client;
    // Written on the signalling thread and read by the test thread, hence atomic.
    std::atomic<bool> bOnSignaling{false};
    std::atomic<bool> bLastMuted{false};
};

TEST_F(ChannelService, MuteChangeRunsOnTheSignallingThreadAndCompletesOnTheTick)
{
    TAV_SKIP_WITHOUT_MEDIA_ADDRESS();
    const TSharedPointer<FRtcpClient> Client = TavTest::StartRtcpClient();
    ASSERT_TRUE(Client);
    const TSharedPointer<FAudioChannel> Channel = OwnAudio(false);
    const TSharedPointer<FThreadNotingChannel> Noting = MakeShared<FThreadNotingChannel>();
    // Set before the channel is stored and the service gets its client, because the first mute
    // change already reads it.
    Noting->Client = Client;
    Channel->RtcpChannel.Store(Noting);
    Service->RtcClient = Client;
    Service->MuteAudio(Conference, Channel, {}, Keep());
    // The signalling thread runs its tasks in order: this one runs after the mute step has scheduled the tick.
    std::promise<void> Barrier;
    // Stops the test if the task is refused, since the promise would then stay unset and the wait
    // below would not end. The promise is captured by reference, which holds because the test
    // waits before leaving its scope.
    ASSERT_TRUE(Client->InvokeOnThread(EThreadContext::Signaling, [&Barrier] { Barrier.set_value(); }));
    Barrier.get_future().wait();
    EXPECT_TRUE(Noting->bOnSignaling);
    EXPECT_TRUE(Noting->bLastMuted);
    // The mute step has finished by now, yet the result is still held back: the signalling thread
    // schedules the completion and the tick delivers it.
    EXPECT_TRUE(Results.empty());
    Tick();
    EXPECT_EQ(Results, std::vector<int32>{0});

    // A client whose threads are gone refuses the step: the change runs here and the completion still comes.
    Client->Uninitialize();
    Results.clear();
    Service->UnmuteAudio(Conference, Channel, Keep());
    // No barrier is needed this time, because the change has run on the calling thread before
    // UnmuteAudio returns.
    EXPECT_FALSE(Noting->bLastMuted);
    Tick();
    EXPECT_EQ(Results, std::vector<int32>{0});
}

TEST_F(ChannelService, PushStartsOnlyWithAnUnblockedParticipantAndNotifiesOnChange)
{
    const TSharedPointer<FAudioChannel> Channel = OwnAudio(true);
    const TSharedPointer<FParticipant> Bob = MakeShared<FParticipant>(FWideString(u"bob"));
    // Bob is the one other participant, so blocking him leaves nobody to push audio to.
    Bob->bBlocked = true;
    Conference->Participants.Add(Bob);
    // Unmuting is also a moment at which a push may start. With Bob blocked the channel stays
    // inactive and no callback comes.
    Service->UnmuteAudio(Conference, Channel, Keep());
    EXPECT_FALSE(Channel->IsActive());
    EXPECT_TRUE(TakeNoted().empty());

    Bob->bBlocked = false;
    // Called twice on purpose: the second call finds the channel active and must not notify again.
    // Stopping is checked the same way below.
    Service->StartAudioPushIfNeeded(Conference, false);
    Service->StartAudioPushIfNeeded(Conference, false);
    EXPECT_TRUE(Channel->IsActive());
    EXPECT_EQ(TakeNoted(), FStrings{"PushAudioStarted"});

    Bob->bBlocked = true;
    Service->StopAudioPushIfNeeded(Conference, false);
    Service->StopAudioPushIfNeeded(Conference, false);
    EXPECT_FALSE(Channel->IsActive());
    EXPECT_EQ(TakeNoted(), FStrings{"PushAudioStopped"});
}

// Adds a conference service that shares the fixture's media client and channel service, so one
// block call shows up both as a request in Calls and as push and pop notifications in Noted.
class ConferenceServiceBlock : public ChannelService
{
protected:
    // Bob publishes audio that the local user receives; the audio entry makes popping possible.
    TSharedPointer<FParticipant> AddBob()
    {
        // The registry is attached before Bob is registered, so that the channel service looks for
        // pop channels where his entry is put.
        Service->AudioLinks = Links;
        TSharedPointer<FParticipant> Bob = MakeShared<FParticipant>(FWideString(u"bob"));
        Bob->AudioPublication = 1;
        Bob->bAudioMuted = false;
        Bob->bSpeaking = true;
        // This makes Bob's connection and its audio channel; the link value below reads both, so
        // it has to come first.
        ChannelManagerImpl::EnsureIncomingConnection<AudioContentType>(*Bob);
        Conference->Participants.Add(Bob);
        TChannelLinkRegistry<AudioContentType>::FLinkValue Value;
        Value[0] = Bob->Connection->AudioChannel;
        // The token is kept in the fixture so that it outlives this function.
        Token = Links->Register(1, Conference->Context, Bob->Id, Value);
        return Bob;
    }

    TSharedPointer<TChannelLinkRegistry<AudioContentType>> Links = MakeShared<TChannelLinkRegistry<AudioContentType>>();
    TSharedPointer<FChannelLinkToken> Token;
    // Media and Service are members of the base fixture and are built before this one, so both
    // pointers are set here.
    FConferenceService Conferences{Media, Service};
};

TEST_F(ConferenceServiceBlock, BlockSendsOnceAndStopsThenRestartsPoppingAndPushing)
{
    const TSharedPointer<FAudioChannel> Own = OwnAudio(true);
    const TSharedPointer<FParticipant> Bob = AddBob();
    // Pop is started before push, and the notes keep that order.
    Service->StartAudioPopIfNeeded(Conference, false);
    Service->StartAudioPushIfNeeded(Conference, false);
    EXPECT_EQ(TakeNoted(), (FStrings{"PopAudioStarted", "PushAudioStarted"}));

    // The id matches without regard to case, and the request carries the participant's own
    // spelling: "BOB" goes in and "block bob 1" comes out.
    EXPECT_EQ(Conferences.ChangeParticipantBlockState(Conference, FWideString(u"BOB"), true), 0);
    EXPECT_EQ(Media->Take(), FStrings{"block bob 1"});
    EXPECT_TRUE(Bob->bBlocked);
    // Bob is the one other participant, so a single block ends both directions, pop first.
    EXPECT_EQ(TakeNoted(), (FStrings{"PopAudioStopped", "PushAudioStopped"}));
    EXPECT_FALSE(Own->IsActive());

    // The same state again sends nothing; unblocking brings both back.
    EXPECT_EQ(Conferences.ChangeParticipantBlockState(Conference, FWideString(u"bob"), true), 0);
    EXPECT_TRUE(Media->Take().empty());
    EXPECT_EQ(Conferences.ChangeParticipantBlockState(Conference, FWideString(u"bob"), false), 0);
    EXPECT_EQ(Media->Take(), FStrings{"block bob 0"});
    EXPECT_EQ(TakeNoted(), (FStrings{"PopAudioStarted", "PushAudioStarted"}));

    // An unknown id is answered with 5001 and nothing is sent to the service.
    EXPECT_EQ(Conferences.ChangeParticipantBlockState(Conference, FWideString(u"nobody"), true), 5001);
    EXPECT_TRUE(Media->Take().empty());
}

TEST_F(ConferenceServiceBlock, StateRecordsCopyTheParticipants)
{
    AddBob();
    Conference->Status = EConferenceStatus::Involved;
    FConferenceStateRecord Seen;
    // The callback has run by the time the call returns, so Seen can be read at once. It copies
    // the record and does not keep the reference.
    EXPECT_EQ(Conferences.GetConferenceState(Conference,
                                             [&Seen](const FConferenceContext&, const FConferenceStateRecord& State)
                                             { Seen = State; }),
              0);
    EXPECT_EQ(Seen.Status, 1);
    // Guards the index below: with an empty list the test stops here.
    ASSERT_EQ(Seen.Participants.Num(), 1);
    const FParticipantStateRecord& Bob = Seen.Participants[0];
    EXPECT_EQ(std::u16string(*Bob.Id), u"bob");
    EXPECT_TRUE(Bob.bAudioPublished && Bob.bSpeaking);
    EXPECT_FALSE(Bob.bAudioMuted || Bob.bBlocked || Bob.bDataPublished || Bob.bVideoPublished);
    // Bob has no video at all, and the record reports that as muted and unpublished.
    EXPECT_TRUE(Bob.bVideoMuted);

    // Counts the calls and checks their context in one number: the unknown id must leave it at 0,
    // a call for conference 3 adds 1 and a call for another adds 100, so the final 1 means one
    // call with the right conference.
    int32 Called = 0;
    EXPECT_EQ(Conferences.GetParticipantState(Conference, FWideString(u"nobody"),
                                              [&Called](const FConferenceContext&, const FParticipantStateRecord&)
                                              { ++Called; }),
              5001);
    EXPECT_EQ(
        Conferences.GetParticipantState(Conference, FWideString(u"bob"),
                                        [&Called](const FConferenceContext& Context, const FParticipantStateRecord&)
                                        { Called += Context.ConferenceId == 3 ? 1 : 100; }),
        0);
    EXPECT_EQ(Called, 1);
}
} // namespace
} // namespace LibRtc
