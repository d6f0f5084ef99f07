/// \file Publishing own channels and subscribing to participants' channels: the refusals in the call with their
/// lines, the queued tasks, and the completion steps' records, links and audio hooks.
#include "ConferenceScenario.h"

#include <gtest/gtest.h>

namespace LibRtc
{
namespace
{
using FStrings = std::vector<std::string>;
using FLines = std::vector<std::u16string>;

// The lines are compared whole, so this name has to match the logged scope character for
// character. Adjacent literals join with nothing between them, which makes the blank at the end of
// a piece part of the name.
const std::u16string SubscribeAudioScope =
    u"LibRtc::ChannelManagerImpl::TDirectionChannelManagerMixin<struct LibRtc::AudioContentType,struct "
    u"LibRtc::FIncomingDirection,class LibRtc::Templates::TLinearInherit<class "
    u"LibRtc::Templates::TRawTreeInherit<struct LibRtc::Templates::TCrtpHelper<class LibRtc::TChannelManager<struct "
    u"LibRtc::AudioContentType> >,class LibRtc::IChannelManager<struct LibRtc::AudioContentType> > > "
    u">::SubscribeToParticipantChannel";
// The scope ends in CloseOwnChannel, so it serves the refusal of a close and not that of an open.
const std::u16string PublishVideoScope =
    u"LibRtc::ChannelManagerImpl::TDirectionChannelManagerMixin<struct LibRtc::VideoContentType,struct "
    u"LibRtc::FOutgoingDirection,class LibRtc::Templates::TLinearInherit<class "
    u"LibRtc::Templates::TRawTreeInherit<struct LibRtc::Templates::TCrtpHelper<class LibRtc::TChannelManager<struct "
    u"LibRtc::VideoContentType> >,class LibRtc::IChannelManager<struct LibRtc::VideoContentType> "
    u">,LibRtc::ChannelManagerImpl::TDirectionClass<struct LibRtc::VideoContentType,struct "
    u"LibRtc::FIncomingDirection>::TMixin> >::CloseOwnChannel";

// GoogleTest builds a new fixture for each test, so conferences, links, events and scripted
// results held by S do not carry over from one test to the next.
class ChannelManagers : public TavTest::FRtcCoreLogTest
{
protected:
    static std::u16string Core(const std::u16string& Text) { return u"LibRTCCore: " + Text; }
    TavTest::FConferenceScenario S;
};

// Sees whether the participant's audio channel is still in its record when the pop hook runs.
class FObservingChannelService final : public FChannelService
{
public:
    // Looks at the record first and then forwards to the base, so the observed unsubscription
    // still has the ordinary effects of the hook.
    void StopAudioPopIfNeeded(const TSharedPointer<FConference>& Conference, bool bFlag) override
    {
        const TSharedPointer<FParticipant> Bob = Conference->GetParticipantById(FWideString(u"bob"));
        bChannelPresent = Bob && Bob->Connection && Bob->Connection->AudioChannel;
        FChannelService::StopAudioPopIfNeeded(Conference, bFlag);
    }
    // Starts false, so the check fails both when the hook runs too late and when it does not run
    // at all.
    bool bChannelPresent = false;
};
} // namespace

TEST_F(ChannelManagers, SubscribeChecksInOrderWithTheirLines)
{
    std::vector<int32> Results;
    // No conference exists yet, and the answer 4008 arrives within the call, without a tick.
    S.AudioPublisher->SubscribeToParticipantChannel(S.Keep(Results), {1, 1}, FWideString(u"bob"));
    EXPECT_EQ(Results, std::vector<int32>{4008});
    FConnectOptions NoVideo;
    const TSharedPointer<FConference> Conference = S.Connected({1, 1}, NoVideo);
    // The two flags publish no audio but do publish video. The audio request for BOB below thus
    // ends in 7001, and the video request gets as far as the conference's own options.
    const TSharedPointer<FParticipant> Bob = S.Joined(Conference, u"bob", false, true);
    AdmitAllRtcLines();
    struct FCase
    {
        const char16_t* Id;
        int32 Code;
        FLines Lines;
    };
    // The rows follow the order of the checks. An empty ID stops before the lookup and leaves one
    // line; carol fails in the lookup, which logs its own line ahead of the manager's. BOB finds
    // bob, since IDs match without regard to case, but the line shows the ID as the caller wrote
    // it. Logged IDs are shortened to their first and last letters: carol becomes c...l.
    const FCase Cases[] = {
        {u"", 5001, {Core(SubscribeAudioScope + u". Participant ID is empty.")}},
        {u"carol",
         5001,
         {Core(u"LibRtc::FConference::GetParticipantById. The participant with ID 'c...l' does not exist"),
          Core(SubscribeAudioScope + u". Participant ID: c...l is unknown.")}},
        {u"BOB",
         7001,
         {Core(u"Subscribing to participant B...B"), Core(u"The Audio channel wasn't opened by participant 'B...B'")}},
    };
    for (const FCase& Case : Cases)
    {
        Results.clear();
        S.AudioPublisher->SubscribeToParticipantChannel(S.Keep(Results), {1, 1}, FWideString(Case.Id));
        EXPECT_EQ(Results, std::vector<int32>{Case.Code}) << TavTest::Narrow(FWideString(Case.Id));
        // RtcLines hands over the lines gathered since its last call, so each row sees just its
        // own.
        EXPECT_EQ(RtcLines(), Case.Lines) << TavTest::Narrow(FWideString(Case.Id));
    }
    // Video is published by bob but not offered by the conference: refused by the ensure step.
    Results.clear();
    S.VideoPublisher->SubscribeToParticipantChannel(S.Keep(Results), {1, 1}, FWideString(u"bob"));
    EXPECT_EQ(Results, std::vector<int32>{8});
    // The refusal leaves no trace: neither an empty connection record nor a queued task.
    EXPECT_FALSE(Bob->Connection);
    EXPECT_TRUE(Conference->Tasks.IsEmpty());
    // Not connected.
    Conference->Status = EConferenceStatus::Awaited;
    // Drops the lines of the video refusal, which would otherwise mix with those compared below.
    RtcLines();
    Results.clear();
    S.AudioPublisher->SubscribeToParticipantChannel(S.Keep(Results), {1, 1}, FWideString(u"bob"));
    // Bob still has no audio, which alone would give 7001. The answer 4007 shows that the
    // conference status is checked before the participant's channel.
    EXPECT_EQ(Results, std::vector<int32>{4007});
    EXPECT_EQ(RtcLines(), FLines{Core(SubscribeAudioScope + u". Connection to the conference is broken.")});
}

TEST_F(ChannelManagers, AudioSubscriptionLinksAndStartsThePop)
{
    const TSharedPointer<FConference> Conference = S.Connected();
    const TSharedPointer<FParticipant> Bob = S.Joined(Conference, u"bob");
    // Discards the events of connecting and joining, so that the later comparison sees the
    // subscription's alone.
    S.TakeEvents();
    std::vector<int32> Results;
    S.AudioPublisher->SubscribeToParticipantChannel(S.Keep(Results), {1, 1}, FWideString(u"bob"));
    // The channel enters the record during the call, before any tick. That pending entry is what
    // the second request runs into.
    ASSERT_TRUE(Bob->Connection && Bob->Connection->AudioChannel);
    // Pending: a second subscription is refused.
    S.AudioPublisher->SubscribeToParticipantChannel(S.Keep(Results), {1, 1}, FWideString(u"bob"));
    EXPECT_EQ(Results, std::vector<int32>{7002});
    S.Tick();
    // The refusal came at once and the first request finished on the tick, so 7002 stands before 0
    // although it belongs to the later call.
    EXPECT_EQ(Results, (std::vector<int32>{7002, 0}));
    // Participants' links are kept under 1 with the participant's ID, own links under 0 with an
    // empty ID. The lookup ignores case here too.
    EXPECT_TRUE(S.AudioLinks->Find(1, {1, 1}, FWideString(u"BOB")));
    EXPECT_EQ(S.TakeEvents(), FStrings{"PopAudioStarted"});
    EXPECT_EQ(S.TakeCalls(), (FStrings{"SubscribeAudio:bob", "StartAudioPopIfNeeded"}));

    // The pop hook runs while the channel is still in the record; then the record goes with its last channel.
    const TSharedPointer<FObservingChannelService> Observer = MakeShared<FObservingChannelService>();
    // The observer must share the link registry and event sink with the scenario; with a registry
    // of its own it could not reach the link made above.
    Observer->AudioLinks = S.AudioLinks;
    Observer->EventSink = S.ClientEvents;
    // A second publisher can end a subscription that the first one began, because the state lies
    // in the shared pool, records and registry.
    const TSharedPointer<FAudioChannelPublisher> Publisher =
        MakeShared<FAudioChannelPublisher>(S.Pool, Observer, S.ConnectionService, S.AudioLinks);
    Results.clear();
    Publisher->UnsubscribeFromParticipantChannel(S.Keep(Results), {1, 1}, FWideString(u"bob"));
    S.Tick();
    EXPECT_EQ(Results, std::vector<int32>{0});
    EXPECT_TRUE(Observer->bChannelPresent);
    // Audio was the one channel in bob's record, so the whole record goes once the hook has run.
    EXPECT_FALSE(Bob->Connection);
    EXPECT_FALSE(S.AudioLinks->Find(1, {1, 1}, FWideString(u"bob")));
    Results.clear();
    Publisher->UnsubscribeFromParticipantChannel(S.Keep(Results), {1, 1}, FWideString(u"bob"));
    Publisher->UnsubscribeFromParticipantChannel(S.Keep(Results), {1, 1}, FWideString());
    // Both refusals come without a tick: 7001 as no channel is left, 5001 for the empty ID.
    EXPECT_EQ(Results, (std::vector<int32>{7001, 5001}));
}

TEST_F(ChannelManagers, FailedCompletionsEmptyTheSlotAndKeepOtherChannels)
{
    FConnectOptions Options;
    Options.bVideoEnabled = 1;
    Options.bDataEnabled = 1;
    const TSharedPointer<FConference> Conference = S.Connected({1, 1}, Options);
    const TSharedPointer<FParticipant> Bob = S.Joined(Conference, u"bob", true, true, true);
    std::vector<int32> Results;
    S.VideoPublisher->SubscribeToParticipantChannel(S.Keep(Results), {1, 1}, FWideString(u"bob"));
    S.Tick();
    // Video and data subscriptions make no link.
    EXPECT_EQ(Results, std::vector<int32>{0});
    EXPECT_EQ(S.VideoLinks->Num(), 0);
    // Scripts the service's answer by the name of the call, so the data subscription fails in its
    // completion step, after its slot was filled.
    S.ConnectionService->Results.Add(FWideString(u"SubscribeData"), 5007);
    S.DataPublisher->SubscribeToParticipantChannel(S.Keep(Results), {1, 1}, FWideString(u"bob"));
    S.Tick();
    EXPECT_EQ(Results, (std::vector<int32>{0, 5007}));
    // The data slot is emptied, but the record stays because the video channel still uses it.
    ASSERT_TRUE(Bob->Connection);
    EXPECT_FALSE(Bob->Connection->DataChannel);
    EXPECT_TRUE(Bob->Connection->VideoChannel);

    // A rejected publish drops the own channel and the record; closing then finds no record.
    S.ConnectionService->Results.Add(FWideString(u"PublishData"), 5005);
    Results.clear();
    S.DataPublisher->OpenOwnChannel(S.Keep(Results), {1, 1});
    S.DataPublisher->OpenOwnChannel(S.Keep(Results), {1, 1});
    S.Tick();
    // The second open is refused while the first is pending, so its 7002 precedes the 5005 that
    // the tick brings.
    EXPECT_EQ(Results, (std::vector<int32>{7002, 5005}));
    EXPECT_FALSE(Conference->OwnParticipant->Connection);
    AdmitAllRtcLines();
    Results.clear();
    S.VideoPublisher->CloseOwnChannel(S.Keep(Results), {1, 1});
    EXPECT_EQ(Results, std::vector<int32>{5006});
    EXPECT_EQ(RtcLines(), FLines{Core(PublishVideoScope + u". Outgoing connection does not exist.")});
}

TEST_F(ChannelManagers, PublishAndCloseKeepStateAndOwnLink)
{
    const TSharedPointer<FConference> Conference = S.Connected();
    S.Joined(Conference, u"bob");
    S.TakeEvents();
    std::vector<int32> Results;
    S.AudioPublisher->OpenOwnChannel(S.Keep(Results), {1, 1}, true);
    // The value is 2 while the publication is pending, turns 0 on success and returns to 2 after a
    // successful close.
    EXPECT_EQ(Conference->OwnParticipant->AudioPublication, 2);
    S.Tick();
    EXPECT_EQ(Results, std::vector<int32>{0});
    EXPECT_EQ(Conference->OwnParticipant->AudioPublication, 0);
    const TOptionalValue<TChannelLinkRegistry<AudioContentType>::FLinkValue> Link =
        S.AudioLinks->Find(0, {1, 1}, FWideString());
    ASSERT_TRUE(Link);
    // The link holds weak references, so it has to be pinned before its target can be compared
    // with the channel in the own record.
    EXPECT_EQ((*Link)[0].Pin().Get(), Conference->OwnParticipant->Connection->AudioChannel.Get());
    // The true passed to OpenOwnChannel shows up here as the muted flag.
    EXPECT_EQ(Conference->OwnParticipant->Connection->AudioChannel->bMuted.load(), 1);
    EXPECT_EQ(S.TakeEvents(), FStrings{"PushAudioStarted"});
    // A failed close changes nothing; a successful one withdraws the channel, its link and the push.
    S.ConnectionService->Results.Add(FWideString(u"UnpublishAudio"), 5006);
    S.AudioPublisher->CloseOwnChannel(S.Keep(Results), {1, 1});
    S.Tick();
    EXPECT_EQ(Conference->OwnParticipant->AudioPublication, 0);
    // Scripted results stay in force until removed; without this the second close would fail with
    // 5006 as well.
    S.ConnectionService->Results.Empty();
    S.AudioPublisher->CloseOwnChannel(S.Keep(Results), {1, 1});
    S.Tick();
    EXPECT_EQ(Results, (std::vector<int32>{0, 5006, 0}));
    EXPECT_EQ(Conference->OwnParticipant->AudioPublication, 2);
    EXPECT_FALSE(Conference->OwnParticipant->Connection);
    EXPECT_FALSE(S.AudioLinks->Find(0, {1, 1}, FWideString()));
    EXPECT_EQ(S.TakeEvents(), FStrings{"PushAudioStopped"});
}
} // namespace LibRtc
