/// \file The connection service on a conference with a session ticker: queueing before and after the RTCP
/// connection, the join and leave wrappers, publishing and unpublishing the own channels, and subscribing with the
/// stream wait. The media-service client notes the requests it is asked for; the stream pool answers from a script.
#include "LibRtc/Services/ConnectionService.h"
#include "../Core/RtcCoreTesting.h"
#include "LibRtc/Core/ChannelManagerCore.h"
#include "LibRtc/Core/ConferencePool.h"
#include "LibRtc/Core/ConnectionEventSink.h"
#include "LibRtc/Core/SessionTicker.h"
#include "LibRtc/Core/TransportTypes.h"
#include "LibRtc/MediaService/MediaServiceClient.h"
#include "LibRtc/MediaService/RtcpConnectionWrapper.h"
#include "LibRtc/MediaService/StreamPool.h"
#include "LibRtc/Services/ChannelService.h"
#include "LibRtc/Services/ClientEventSink.h"
#include "LibRtc/Transport/RtcpConnection.h"
#include "LibRtc/Transport/RtcpStreamPoolWrapper.h"
#include "Tests/Support/TestText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace LibRtc
{
namespace
{
// Follows a request through the connection service: it waits on the conference until there is an
// RTCP connection, then runs at once, or on a later tick if it has to wait for a stream or for
// video. Connect() supplies the connection and releases what was queued before it. Requests are
// noted by the media client, channels come from the scripted audio pool, and each completion fills
// an FOutcome that counts its calls, so a lost or doubled answer shows. The own participant starts
// with an empty connection set, and a test adds the channels it needs. Recovery is run against a
// second connection and compared by the order of its requests.
constexpr uint64 ConnectionSession = 61;

// Notes requests as text and answers join and leave inside the call, so no service reply has to be
// waited for. It also keeps the wanted flags, which the stream wait reads to tell whether a
// subscription is still alive.
class FRequestNotingMedia final : public FMediaServiceClient
{
public:
    void JoinConference(FConferenceRef Conference, FJoinCompletion Completion) override
    {
        Calls.push_back("join");
        Completion(Conference, JoinResult, FWideString(u"server says no"));
    }
    void LeaveConference(FConferenceRef Conference, FJoinCompletion Completion) override
    {
        Calls.push_back("leave");
        // Answers with an error and a text on purpose, so that a leave reported as 0 with no text
        // shows that the service drops both.
        Completion(Conference, 7001, FWideString(u"ignored"));
    }
    void MuteAudio(FConferenceRef, TOptionalValue<int32> Reason) override
    {
        Calls.push_back("MuteAudio " + (Reason ? std::to_string(*Reason) : std::string("-")));
    }
    void UnmuteAudio(FConferenceRef) override { Calls.push_back("UnmuteAudio"); }
    void MuteVideo(FConferenceRef) override { Calls.push_back("MuteVideo"); }
    void UnmuteVideo(FConferenceRef) override { Calls.push_back("UnmuteVideo"); }
    void UpdateUserPosition(FConferenceRef, float X, float Y, float Z) override
    {
        // Positions are cut to whole numbers to keep the expected texts short, so tests should use
        // whole values.
        Calls.push_back("position " + std::to_string(static_cast<int>(X)) + " " + std::to_string(static_cast<int>(Y)) +
                        " " + std::to_string(static_cast<int>(Z)));
    }
    // As the real client: the wanted flag follows a request it could send.
    void SubscribeAudio(FConferenceRef Conference, const FWideString& Id) override
    {
        Calls.push_back("SubscribeAudio " + TavTest::Narrow(Id));
        // With bCanSend off the flag stays false, and the service then treats the subscription as
        // ended.
        if (const TSharedPointer<FParticipant> Found = Conference->GetParticipantById(Id))
            Found->bAudioWanted = bCanSend;
    }
    void UnsubscribeAudio(FConferenceRef Conference, const FWideString& Id) override
    {
        Calls.push_back("UnsubscribeAudio " + TavTest::Narrow(Id));
        // Clearing the flag is what ends a stream wait that is still running for this participant.
        if (const TSharedPointer<FParticipant> Found = Conference->GetParticipantById(Id))
            Found->bAudioWanted = false;
    }
    void UnsubscribeVideo(FConferenceRef, const FWideString& Id) override
    {
        Calls.push_back("UnsubscribeVideo " + TavTest::Narrow(Id));
    }
    void SubscribeVideo(FConferenceRef Conference, const FWideString& Id) override
    {
        Calls.push_back("SubscribeVideo " + TavTest::Narrow(Id));
        if (const TSharedPointer<FParticipant> Found = Conference->GetParticipantById(Id))
            Found->bVideoWanted = bCanSend;
    }
    void UpdatePreferredQuality(FConferenceRef, const FWideString& Id, int32 Width, int32 Height,
                                int32 Framerate) override
    {
        Calls.push_back("quality " + TavTest::Narrow(Id) + " " + std::to_string(Width) + "x" + std::to_string(Height) +
                        "@" + std::to_string(Framerate));
    }
    void ChangeParticipantBlockState(FConferenceRef, const FWideString& Id, bool bBlock) override
    {
        Calls.push_back("block " + TavTest::Narrow(Id) + (bBlock ? " 1" : " 0"));
    }
    std::vector<std::string> Take() { return std::exchange(Calls, {}); }

    std::vector<std::string> Calls;
    // The code that a join is answered with; a test changes it to see a failed join.
    int32 JoinResult = 0;
    bool bCanSend = true;
};

// Replaces the audio pool's lookup with a fixed answer given during the call. The base gets null
// for its dependencies, so the methods that might use them are overridden here.
class FScriptedAudioPool final : public FRtcpAudioStreamPoolWrapper
{
public:
    FScriptedAudioPool() : FRtcpAudioStreamPoolWrapper(nullptr, nullptr, nullptr, {}, {}) {}
    void CreateChannel(const FWideString& Id, FRemoteFrameCallable OnFrame, FAudioChannelCompletion Completion) override
    {
        // Noted before answering, so a test can tell a subscription that reached the pool from one
        // that ended earlier.
        Requested.push_back(TavTest::Narrow(Id));
        Frames = std::move(OnFrame);
        // Answer may be set to null by a test. It is read at this moment, so it has to be chosen
        // before subscribing.
        Completion(Answer);
    }
    void OnAddStream(const FWideString&) override {}
    void OnRemoveStream(const FWideString&) override {}
    void CheckStreamPresented(const FWideString&) override {}

    std::vector<std::string> Requested;
    TSharedPointer<FRtcpAudioChannelBase> Answer = MakeShared<FRtcpAudioChannelBase>();
    FRemoteFrameCallable Frames;
};

// What a completion was given, with objects reduced to whether they were present. Result starts at
// -1, which keeps "not called" apart from the success code 0.
struct FOutcome
{
    int32 Calls = 0;
    int32 Result = -1;
    bool bConference = false;
    bool bParticipant = false;
    bool bSet = false;
};

class ConnectionService : public TavTest::FRtcCoreLogTest
{
protected:
    using FStrings = std::vector<std::string>;

    void SetUp() override
    {
        TavTest::FRtcCoreLogTest::SetUp();
        ASSERT_EQ(Ticks->InitSession(ConnectionSession), 0);
        Conference = FConferencePool::MakeConference(FConferenceContext{ConnectionSession, 4}, FWideString(u"me"), 0,
                                                     FConferenceOptions(), FAudioSettings(), FConferenceCallbacks(),
                                                     MakeShared<FMessageIdSource>());
        // An empty set, not a missing one: publishing then fails for lack of a channel and not for
        // lack of a set. One test removes the set to see the other case.
        Conference->OwnParticipant->Connection = MakeShared<FParticipantConnection>();
        // The scripted pool is put in place before the wrapper is given the stream pool.
        Pool->AudioPoolWrapper = AudioPool;
        // The wrapper starts without an RTCP connection, which is what makes the service queue its
        // tasks until Connect().
        Wrapper = MakeShared<FRtcpConnectionWrapper>(nullptr, nullptr, FMediaOptions(),
                                                     FRtcpConnectionWrapper::FLocalAnswerParsed(),
                                                     FRtcpDataChannelCallbacks(), Pool);
        Conference->SetRtcpConnectionWrapper(Wrapper);
    }
    void TearDown() override
    {
        // Letting go of the conference answers the tasks still queued on it, so this is done while
        // the session's ticker still exists.
        Conference = nullptr;
        Ticks->ShutdownSession(ConnectionSession);
        TavTest::FRtcCoreLogTest::TearDown();
    }
    // The connection is stored first, so calls made from now on run at once; the flush then runs
    // the ones queued earlier, in their order.
    void Connect()
    {
        Wrapper->RtcpConnection = Connection;
        Conference->FlushDeferredRtcpEvents(Connection);
    }
    void Tick() { Ticks->GetTicker(ConnectionSession)->Tick(0.01f); }
    // Without a set the participant has no connection at all, which is the case the checks for a
    // missing set need. With one it gets unmuted audio and a data channel but no video.
    TSharedPointer<FParticipant> AddParticipant(const char16_t* Id, bool bWithSet = true)
    {
        TSharedPointer<FParticipant> Made = MakeShared<FParticipant>(FWideString(Id));
        if (bWithSet)
        {
            Made->Connection = MakeShared<FParticipantConnection>();
            Made->Connection->AudioChannel = MakeShared<FAudioChannel>(false);
            Made->Connection->DataChannel = MakeShared<FConferenceDataChannel>();
        }
        Conference->Participants.Add(Made);
        return Made;
    }
    // Out and Order are captured by address, so they must outlive the task, including one that is
    // answered late because its conference goes away.
    FOwnChannelCompletion Own(FOutcome& Out, std::vector<std::string>* Order = nullptr)
    {
        return [&Out, Order](const TSharedPointer<FConference>& C, const TSharedPointer<FParticipantConnection>& Set,
                             int32 Result)
        {
            ++Out.Calls;
            Out.Result = Result;
            Out.bConference = static_cast<bool>(C);
            Out.bSet = static_cast<bool>(Set);
            if (Order)
                Order->push_back("done " + std::to_string(Result));
        };
    }
    // As Own, but for completions that also name a participant; a missing one shows as
    // bParticipant false.
    FParticipantChannelCompletion Theirs(FOutcome& Out)
    {
        return [&Out](const TSharedPointer<FConference>& C, const TSharedPointer<FParticipant>& P,
                      const TSharedPointer<FParticipantConnection>& Set, int32 Result)
        {
            ++Out.Calls;
            Out.Result = Result;
            Out.bConference = static_cast<bool>(C);
            Out.bParticipant = static_cast<bool>(P);
            Out.bSet = static_cast<bool>(Set);
        };
    }

    TSharedPointer<FTickService> Ticks = MakeShared<FTickService>();
    TSharedPointer<FRequestNotingMedia> Media = MakeShared<FRequestNotingMedia>();
    TSharedPointer<FClientEventSink> ClientEvents = MakeShared<FClientEventSink>();
    // Has a pool and a channel service of its own, so its work does not touch the objects the
    // tests look at.
    TSharedPointer<FConnectionEventSink> ConnectionEvents =
        MakeShared<FConnectionEventSink>(ClientEvents, MakeShared<FConferencePool>(), MakeShared<FChannelService>());
    TSharedPointer<LibRtc::FConnectionService> Service =
        MakeShared<LibRtc::FConnectionService>(ConnectionEvents, nullptr, Media, ClientEvents, Ticks, nullptr);
    TSharedPointer<FScriptedAudioPool> AudioPool = MakeShared<FScriptedAudioPool>();
    TSharedPointer<FRtcpStreamPool> Pool = MakeShared<FRtcpStreamPool>();
    TSharedPointer<FRtcpConnection> Connection = MakeShared<FRtcpConnection>();
    TSharedPointer<FRtcpConnectionWrapper> Wrapper;
    TSharedPointer<FConference> Conference;
};

TEST_F(ConnectionService, JoinSendsThePositionFirstWhateverTheResultAndLeaveReportsZero)
{
    // A failed join, to show that the position is sent whatever the answer.
    Media->JoinResult = 7002;
    // The last sent position is 1 0 0 and the waiting one is 0 5 0. The pending flag makes the
    // waiting one win, so "position 0 5 0" is expected.
    Conference->OwnParticipant->LastSentPosition[0] = 1.0f;
    Conference->OwnParticipant->PendingPosition[1] = 5.0f;
    Conference->OwnParticipant->bPositionPending = true;
    std::vector<std::string> Seen;
    Service->JoinConference(Conference, [&](const TSharedPointer<FConference>&, int32 Result, const FWideString& Text)
                            { Seen.push_back("joined " + std::to_string(Result) + " " + TavTest::Narrow(Text)); });
    Service->LeaveConference(Conference,
                             [&](const TSharedPointer<FConference>& C, int32 Result, const FWideString& Text) {
                                 Seen.push_back("left " + std::to_string(Result) + " " + TavTest::Narrow(Text) +
                                                (C ? "" : " no conference"));
                             });
    // The position follows the join request because it is sent when the join is answered.
    EXPECT_EQ(Media->Take(), (FStrings{"join", "position 0 5 0", "leave"}));
    // The join passes its code and text on unchanged. The leave ends in a space because its text
    // is empty, and the missing " no conference" shows that the conference was handed over.
    EXPECT_EQ(Seen, (FStrings{"joined 7002 server says no", "left 0 "}));
}

TEST_F(ConnectionService, TasksWaitForTheConnectionInOrderThenRunAtOnce)
{
    Conference->OwnParticipant->Connection->AudioChannel = MakeShared<FAudioChannel>(false);
    Conference->OwnParticipant->Connection->DataChannel = MakeShared<FConferenceDataChannel>();
    std::vector<std::string> Order;
    FOutcome Audio, Data, Later, Again;
    // There is no connection yet, so both calls just queue: no completion, no request.
    Service->PublishAudio(Conference, Own(Audio, &Order), false);
    Service->PublishData(Conference, Own(Data, &Order), false);
    EXPECT_EQ(Audio.Calls + Data.Calls, 0);
    EXPECT_TRUE(Media->Take().empty());
    Connect();
    EXPECT_EQ(Order, (FStrings{"done 0", "done 0"}));
    // Publishing data is settled locally, so the one request is for the unmuted audio.
    EXPECT_EQ(Media->Take(), (FStrings{"UnmuteAudio"}));

    Order.clear();
    // Now that the connection exists, both calls complete before they return, without a tick.
    Service->UnpublishAudio(Conference, Own(Later, &Order), false);
    Service->UnpublishData(Conference, Own(Again, &Order), false);
    EXPECT_EQ(Order, (FStrings{"done 0", "done 0"}));
    EXPECT_EQ(Media->Take(), (FStrings{"MuteAudio -"}));
}

TEST_F(ConnectionService, ATaskWhoseConferenceWentAwayCompletesOnceWith4008)
{
    Conference->OwnParticipant->Connection->AudioChannel = MakeShared<FAudioChannel>(false);
    FOutcome Published, Subscribed;
    AddParticipant(u"bob");
    // Connect() is not called in this test, so both tasks are still queued when the conference
    // goes away.
    Service->PublishAudio(Conference, Own(Published), false);
    Service->SubscribeData(Conference, FWideString(u"bob"), Theirs(Subscribed), false);
    // This drops the last reference, and both completions run inside this line, with 4008 and
    // without a conference. A caller waiting for an answer therefore gets one even then.
    Conference = nullptr;
    EXPECT_EQ(Published.Calls, 1);
    EXPECT_EQ(Published.Result, 4008);
    EXPECT_FALSE(Published.bConference);
    EXPECT_EQ(Subscribed.Calls, 1);
    EXPECT_EQ(Subscribed.Result, 4008);
    EXPECT_TRUE(Media->Take().empty());
}

TEST_F(ConnectionService, PublishAndUnpublishFollowTheMuteFlags)
{
    Connect();
    struct FCase
    {
        const char* Name;
        bool bChannel;
        bool bMuted;
        bool bRemoteMuted;
        int32 PublishResult;
        FStrings PublishSent;
        int32 UnpublishResult;
        FStrings UnpublishSent;
    };
    // Without a channel, publishing gives 5005 and unpublishing 5006. With one, both give 0, and a
    // request is sent just when neither mute flag is set: a channel muted on either side sends
    // nothing, since the service would see no change.
    const FCase Cases[] = {
        {"no audio channel", false, false, false, 5005, {}, 5006, {}},
        {"unmuted", true, false, false, 0, {"UnmuteAudio"}, 0, {"MuteAudio -"}},
        {"muted", true, true, false, 0, {}, 0, {}},
        {"remotely muted", true, false, true, 0, {}, 0, {}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // A reference to the participant's own pointer, so the channels set below are the ones the
        // service works on.
        TSharedPointer<FParticipantConnection>& Set = Conference->OwnParticipant->Connection;
        Set->AudioChannel = nullptr;
        if (Case.bChannel)
        {
            Set->AudioChannel = MakeShared<FAudioChannel>(Case.bMuted);
            Set->AudioChannel->bRemoteMuted = Case.bRemoteMuted ? 1 : 0;
            // Filled in beforehand, so that the empty slot after publishing is seen to be a
            // replacement and not the starting state.
            Set->AudioChannel->RtcpChannel.Store(MakeShared<FRtcpAudioChannelBase>());
        }
        FOutcome Published, Unpublished;
        Service->PublishAudio(Conference, Own(Published), false);
        EXPECT_EQ(Published.Result, Case.PublishResult);
        // The set exists even in the case without an audio channel, so it is handed over together
        // with the error 5005.
        EXPECT_TRUE(Published.bSet);
        EXPECT_EQ(Media->Take(), Case.PublishSent);
        if (Case.bChannel)
            // The connection has no outgoing audio: the empty channel is stored too.
            EXPECT_FALSE(Set->AudioChannel->RtcpChannel.Load());
        // Publishing has just emptied the slot; it is filled again so that the check after
        // unpublishing can tell a kept channel from a missing one.
        if (Case.bChannel)
            Set->AudioChannel->RtcpChannel.Store(MakeShared<FRtcpAudioChannelBase>());
        Service->UnpublishAudio(Conference, Own(Unpublished), false);
        EXPECT_EQ(Unpublished.Result, Case.UnpublishResult);
        EXPECT_EQ(Media->Take(), Case.UnpublishSent);
        if (Case.bChannel)
            EXPECT_TRUE(Set->AudioChannel->RtcpChannel.Load()) << "unpublishing keeps the RTCP channel";
    }
    // Now the set itself is missing. The code is the same 5005, and the absent set in the
    // completion is what tells the two cases apart.
    Conference->OwnParticipant->Connection = nullptr;
    FOutcome NoSet;
    Service->PublishData(Conference, Own(NoSet), false);
    EXPECT_EQ(NoSet.Result, 5005);
    EXPECT_FALSE(NoSet.bSet);
}

TEST_F(ConnectionService, DataPublicationTellsOnlyTheParticipantsWhoseStateChanges)
{
    Connect();
    Conference->OwnParticipant->Connection->DataChannel = MakeShared<FConferenceDataChannel>();
    // A new participant starts with data state 2, and publishing moves it to 0. Known is already
    // at 1 and must keep that.
    const TSharedPointer<FParticipant> Fresh = AddParticipant(u"fresh");
    const TSharedPointer<FParticipant> Known = AddParticipant(u"known");
    Known->DataPublication = 1;
    std::vector<std::string> Order;
    Service->PublishData(
        Conference,
        [&](const TSharedPointer<FConference>&, const TSharedPointer<FParticipantConnection>&, int32)
        {
            Order.push_back("done");
            EXPECT_EQ(Fresh->DataPublication, 2) << "completes before the participants change";
        },
        false);
    EXPECT_EQ(Order, (FStrings{"done"}));
    EXPECT_EQ(Fresh->DataPublication, 0);
    EXPECT_EQ(Known->DataPublication, 1);

    // Added after the publication, so it is still in state 2 when the own data is withdrawn.
    const TSharedPointer<FParticipant> Gone = AddParticipant(u"gone");
    Known->bDataSubscribed = true;
    FOutcome Unpublished;
    // Fresh (state 0) and Known (state 1) both lose their data channel, and Known goes to 2 and is
    // no longer subscribed. Gone is already at 2, so there is no change to apply to it.
    Service->UnpublishData(Conference, Own(Unpublished), false);
    EXPECT_EQ(Unpublished.Result, 0);
    EXPECT_FALSE(Fresh->Connection->DataChannel);
    EXPECT_FALSE(Known->Connection->DataChannel);
    EXPECT_FALSE(Known->bDataSubscribed);
    EXPECT_EQ(Known->DataPublication, 2);
    EXPECT_TRUE(Gone->Connection->DataChannel) << "a participant in state 2 keeps its channel";
}

TEST_F(ConnectionService, SubscribingAudioEndsByTheStreamState)
{
    Connect();
    struct FCase
    {
        const char* Name;
        bool bCanSend;
        int32 State;
        int32 Result;
    };
    // State 1 means the stream is there, so the first case fails purely because the request was
    // not sent. State 2 ends with 5007, a state outside the known ones with 0x7FFFFFFF, and just
    // the last case gets a channel.
    const FCase Cases[] = {
        {"request not sent", false, 1, 5007},
        {"no stream", true, 2, 5007},
        {"unknown state", true, 3, 0x7FFFFFFF},
        {"present", true, 1, 0},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const TSharedPointer<FParticipant> Bob = AddParticipant(u"bob");
        Bob->AudioPublication = Case.State;
        Media->bCanSend = Case.bCanSend;
        FOutcome Out;
        // The id is looked up without regard to case, and the request uses the participant's own
        // spelling.
        Service->SubscribeAudio(Conference, FWideString(u"BOB"), Theirs(Out), false);
        EXPECT_EQ(Out.Calls, 1);
        EXPECT_EQ(Out.Result, Case.Result);
        EXPECT_TRUE(Out.bParticipant);
        // The set is handed over on success alone, while the participant is given in each of these
        // cases.
        EXPECT_EQ(Out.bSet, Case.Result == 0);
        EXPECT_EQ(Media->Take(), (FStrings{"SubscribeAudio bob"}));
        EXPECT_EQ(Bob->Connection->AudioChannel->RtcpChannel.Load().Get(),
                  Case.Result == 0 ? AudioPool->Answer.Get() : nullptr);
        // The next case adds a new bob, so this one has to leave or the lookup could find the old
        // state.
        Conference->Participants.Remove(FWideString(u"bob"));
    }
    // Four subscriptions but one pool request: the three failing cases end before a channel is
    // asked for.
    EXPECT_EQ(AudioPool->Requested, (FStrings{"bob"}));

    FOutcome Unknown;
    // An unknown id gives the same 5007 but without a participant, and the request is not sent.
    Service->SubscribeAudio(Conference, FWideString(u"nobody"), Theirs(Unknown), false);
    EXPECT_EQ(Unknown.Result, 5007);
    EXPECT_FALSE(Unknown.bParticipant);
    EXPECT_TRUE(Media->Take().empty());
}

TEST_F(ConnectionService, TheStreamWaitLooksAgainEachTickUntilTheStreamOrTheRequestEnds)
{
    Connect();
    const TSharedPointer<FParticipant> Bob = AddParticipant(u"bob");
    // State 0 is undecided: the subscription neither succeeds nor fails but looks again on each
    // tick.
    Bob->AudioPublication = 0;
    FOutcome Out;
    Service->SubscribeAudio(Conference, FWideString(u"bob"), Theirs(Out), false);
    Tick();
    Tick();
    EXPECT_EQ(Out.Calls, 0);
    Bob->AudioPublication = 1;
    Tick();
    EXPECT_EQ(Out.Calls, 1);
    EXPECT_EQ(Out.Result, 0);
    // The earlier looks did not reach the pool; it is asked once, when the stream has appeared.
    EXPECT_EQ(AudioPool->Requested, (FStrings{"bob"}));

    // An unsubscribe while waiting clears the wanted flag: the next look ends the wait.
    Bob->AudioPublication = 0;
    FOutcome Waiting, Unsubscribed;
    Service->SubscribeAudio(Conference, FWideString(u"bob"), Theirs(Waiting), false);
    // The unsubscribe is answered at once with 0, while the waiting subscription still needs a
    // tick to notice the cleared flag and end with 5007.
    Service->UnsubscribeAudio(Conference, Bob, Theirs(Unsubscribed), false);
    EXPECT_EQ(Unsubscribed.Result, 0);
    Tick();
    EXPECT_EQ(Waiting.Calls, 1);
    EXPECT_EQ(Waiting.Result, 5007);

    // A conference that goes away while waiting still answers, once.
    FOutcome Orphaned;
    Service->SubscribeAudio(Conference, FWideString(u"bob"), Theirs(Orphaned), false);
    // Bob is still held by the test, so it is the missing conference and not a missing participant
    // that ends this wait.
    Conference = nullptr;
    Tick();
    EXPECT_EQ(Orphaned.Calls, 1);
    EXPECT_EQ(Orphaned.Result, 4008);
}

TEST_F(ConnectionService, TheRoutingCallableFindsTheSubscribedReservedChannelFromAnyThread)
{
    Connect();
    // The test does not set this callable; it has to be in place on the media client by now.
    ASSERT_TRUE(Media->ReservedParticipantChannel);
    TSharedPointer<FReservedPoolAudioChannel> Reserved = MakeShared<FReservedPoolAudioChannel>(nullptr, nullptr);
    // Chosen before subscribing, because the pool hands out whatever Answer holds at that moment.
    AudioPool->Answer = Reserved;
    const TSharedPointer<FParticipant> Bob = AddParticipant(u"bob");
    Bob->AudioPublication = 1;
    // Bob's stream is present, but he is not subscribed yet, so there is no channel to route to.
    EXPECT_FALSE(Media->ReservedParticipantChannel(FWideString(u"bob")));
    FOutcome Out;
    Service->SubscribeAudio(Conference, FWideString(u"bob"), Theirs(Out), false);
    ASSERT_EQ(Out.Result, 0);
    TSharedPointer<FReservedPoolAudioChannel> Seen;
    std::thread Reader([&] { Seen = Media->ReservedParticipantChannel(FWideString(u"bob")); });
    // Seen is written by the other thread, and the join makes it readable here.
    Reader.join();
    EXPECT_EQ(Seen.Get(), Reserved.Get());
    // Seen is a strong reference and would keep the channel alive for the last check.
    Seen = nullptr;
    EXPECT_FALSE(Media->ReservedParticipantChannel(FWideString(u"alice")));
    // The route does not keep a released channel alive.
    Bob->Connection->AudioChannel->RtcpChannel.Store(nullptr);
    // The slot, the script's answer and the local pointer are the remaining owners. Once all are
    // empty the route must find nothing, which shows that it does not own the channel.
    AudioPool->Answer = nullptr;
    Reserved = nullptr;
    EXPECT_FALSE(Media->ReservedParticipantChannel(FWideString(u"bob")));
}

TEST_F(ConnectionService, UnsubscribeVideoSendsBeforeItsChecksAndAudioDoesNot)
{
    Connect();
    // This participant has no connection set, which the three calls below each treat as an error.
    AddParticipant(u"bare", false);
    const TSharedPointer<FParticipant> Bare = Conference->GetParticipantById(FWideString(u"bare"));
    FOutcome Video, Audio, Data;
    // The video request goes out before the set is checked, so it is noted although the call ends
    // with 5008. Audio checks first and sends nothing for the same 5008.
    Service->UnsubscribeVideo(Conference, Bare, Theirs(Video), false);
    Service->UnsubscribeAudio(Conference, Bare, Theirs(Audio), false);
    // Subscribing reports the missing set as 5007, not as the 5008 of unsubscribing, and must
    // leave the subscribed flag off.
    Service->SubscribeData(Conference, FWideString(u"bare"), Theirs(Data), false);
    EXPECT_EQ(Media->Take(), (FStrings{"UnsubscribeVideo bare"}));
    EXPECT_EQ(Video.Result, 5008);
    EXPECT_EQ(Audio.Result, 5008);
    EXPECT_EQ(Data.Result, 5007);
    EXPECT_FALSE(Bare->bDataSubscribed);

    const TSharedPointer<FParticipant> Bob = AddParticipant(u"bob");
    FOutcome Subscribed;
    Service->SubscribeData(Conference, FWideString(u"bob"), Theirs(Subscribed), false);
    EXPECT_EQ(Subscribed.Result, 0);
    EXPECT_TRUE(Bob->bDataSubscribed);
    EXPECT_TRUE(Media->Take().empty()) << "data subscriptions are local";
}

TEST_F(ConnectionService, VideoWithoutAnOutgoingChannelFailsOnTheTick)
{
    Connect();
    // A second owner of the set, so that its channels can still be looked at after recovery has
    // dropped it from the participant.
    const TSharedPointer<FParticipantConnection> Local = Conference->OwnParticipant->Connection;
    Local->VideoChannel = MakeShared<FVideoChannel>(false);
    // Video is unmuted and audio muted, so nothing from the audio side can add a request of its
    // own.
    Local->AudioChannel = MakeShared<FAudioChannel>(true);
    FOutcome Published;
    Service->PublishVideo(Conference, Own(Published), false);
    // Unlike audio, the failure is not known at once: the completion waits for the tick and then
    // gives 5005 without any video request.
    EXPECT_EQ(Published.Calls, 0);
    Tick();
    EXPECT_EQ(Published.Calls, 1);
    EXPECT_EQ(Published.Result, 5005);
    EXPECT_TRUE(Media->Take().empty());

    // Recovery on such a connection removes the own video as broken, on the tick too.
    Service->RecoverConferenceState(Conference, Connection);
    // Recovery has returned, but the video is still in place; its removal is left to the tick.
    EXPECT_TRUE(Local->VideoChannel);
    Tick();
    EXPECT_FALSE(Local->VideoChannel);
    EXPECT_TRUE(Local->AudioChannel == nullptr) << "no outgoing audio either";
    // With both channels gone the set is empty and is dropped from the participant.
    EXPECT_FALSE(Conference->OwnParticipant->Connection);
}

TEST_F(ConnectionService, RecoveryRepeatsTheStateInOrderAndRemovesWhatCannotBeRestored)
{
    Connect();
    // The connection to recover on, separate from the one that Connect() installed. It has
    // outgoing audio but no data channel, so one of the two own channels can be restored and the
    // other cannot.
    const TSharedPointer<FRtcpConnection> Fresh = MakeShared<FRtcpConnection>();
    const TSharedPointer<FOutgoingRtcpAudioChannel> Outgoing = MakeShared<FOutgoingRtcpAudioChannel>(nullptr, nullptr);
    Fresh->SetAudioChannel(Outgoing);
    // A reference to the participant's pointer: assigning to it further down replaces the
    // participant's set.
    TSharedPointer<FParticipantConnection>& Own = Conference->OwnParticipant->Connection;
    Own->AudioChannel = MakeShared<FAudioChannel>(true);
    // The stored reason has to be repeated with the mute, which gives "MuteAudio 3".
    Own->AudioChannel->MuteReason = 3;
    Own->DataChannel = MakeShared<FConferenceDataChannel>();
    const TSharedPointer<FConferenceDataChannel> OwnData = Own->DataChannel;
    // Nothing is pending, so recovery repeats the last sent position, 0 0 7.
    Conference->OwnParticipant->LastSentPosition[2] = 7.0f;

    const TSharedPointer<FParticipant> Bob = AddParticipant(u"bob");
    Bob->AudioPublication = 1;
    Bob->bBlocked = true;
    const TSharedPointer<FIncomingVideoChannel> BobVideo = MakeShared<FIncomingVideoChannel>(false);
    // A preferred quality belongs to the subscription and is asked for again right after it, as
    // "320x240@15".
    BobVideo->PreferredQuality = FVideoQuality{320, 240, 15};
    Bob->Connection->VideoChannel = BobVideo;
    // Undecided, so the video subscription is repeated but then waits, while the audio in state 1
    // is restored at once.
    Bob->VideoPublication = 0;
    const TSharedPointer<FParticipant> Gone = AddParticipant(u"gone");
    Gone->AudioPublication = 2;
    // No set and so nothing to subscribe to, but its block state is still repeated.
    AddParticipant(u"bare", false);

    Service->RecoverConferenceState(Conference, Fresh);
    FStrings Sent = Media->Take();
    EXPECT_EQ(Sent.front(), "position 0 0 7");
    // The own state comes before that of the participants, which is why the first two entries are
    // checked by place.
    EXPECT_EQ(Sent[1], "MuteAudio 3");
    // Participants in the set's order; each ends with its block state.
    const FStrings BobPart{"SubscribeAudio bob", "SubscribeVideo bob", "quality bob 320x240@15", "block bob 1"};
    const FStrings GonePart{"SubscribeAudio gone", "block gone 0"};
    const FStrings BarePart{"block bare 0"};
    // The two own requests are cut off; what is left are the participants' requests.
    FStrings Rest(Sent.begin() + 2, Sent.end());
    // The sizes add up to 4 + 2 + 1 = 7. Together with the search below this shows that there is
    // no further request.
    EXPECT_EQ(Rest.size(), BobPart.size() + GonePart.size() + BarePart.size());
    for (const FStrings* Part : {&BobPart, &GonePart, &BarePart})
    {
        // Looks for each part as an unbroken run, so the order within a participant is fixed while
        // the order of the participants is left open.
        const auto At = std::search(Rest.begin(), Rest.end(), Part->begin(), Part->end());
        EXPECT_NE(At, Rest.end()) << Part->front();
    }

    // The kept channel object now points to the audio of the new connection.
    EXPECT_EQ(Own->AudioChannel->RtcpChannel.Load().Get(), Outgoing.Get());
    EXPECT_FALSE(Own->DataChannel) << "no data channel on the new connection: removed";
    EXPECT_EQ(Bob->Connection->AudioChannel->RtcpChannel.Load().Get(), AudioPool->Answer.Get());
    EXPECT_FALSE(Gone->Connection->AudioChannel) << "state 2 at re-subscription: removed";
    // Bob's video waits for its stream, keeping its channel.
    Tick();
    // The stream is still undecided after a tick, so the wait goes on and the same channel object
    // stays in place.
    EXPECT_EQ(Bob->Connection->VideoChannel.Get(), BobVideo.Get());

    // Unmuted, and a new connection without outgoing audio: the own audio goes.
    Own = MakeShared<FParticipantConnection>();
    Own->AudioChannel = MakeShared<FAudioChannel>(false);
    // Without participants the record holds the own requests alone.
    Conference->Participants.Empty();
    // This connection has outgoing audio, so the unmuted channel is restored and announced with
    // "UnmuteAudio".
    Service->RecoverConferenceState(Conference, Fresh);
    EXPECT_EQ(Media->Take(), (FStrings{"position 0 0 7", "UnmuteAudio"}));
    // A connection with no outgoing audio: the position is repeated, but the audio cannot be
    // restored, so no unmute is sent and the channel is removed.
    Service->RecoverConferenceState(Conference, MakeShared<FRtcpConnection>());
    EXPECT_EQ(Media->Take(), (FStrings{"position 0 0 7"}));
    EXPECT_FALSE(Conference->OwnParticipant->Connection) << "the emptied local set is dropped";
}

} // namespace
} // namespace LibRtc
