/// \file The channel-link registries: keys, slot order, tokens and their generations.
#include "RtcCoreTesting.h"

#include "LibRtc/Core/ChannelLinkRegistry.h"
#include "LibRtc/Core/ChannelManagerCore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace LibRtc
{

namespace
{
using FAudioRegistry = TChannelLinkRegistry<AudioContentType>;

// Checks the table that leads from a conference and a participant id to the channels serving them.
// Register puts a link in and returns a token, and dropping that token takes the link out again.
// Links refer to channels weakly, so the fixture owns the channels and the tests decide when one
// dies. Most of the cases turn on what happens when a token, its link, its channel and the
// registry end in different orders.
class ChannelLinkRegistry : public TavTest::FRtcCoreLogTest
{
protected:
    static FAudioRegistry::FLinkValue LinkTo(const TSharedPointer<FChannel>& Channel)
    {
        // Only the first slot is filled. The second stays empty, as for a link outside a
        // migration.
        FAudioRegistry::FLinkValue Value;
        Value[0] = Channel;
        return Value;
    }
    static TSharedPointer<FChannel> FoundChannel(const TOptionalValue<FAudioRegistry::FLinkValue>& Value)
    {
        // Null stands for two cases: no link under the key, or a link whose first slot is empty or
        // has lost its channel.
        return Value ? (*Value)[0].Pin() : nullptr;
    }

    // Held by a shared pointer so that a test can destroy the registry while tokens still exist.
    TSharedPointer<FAudioRegistry> Registry = MakeShared<FAudioRegistry>();
    const FConferenceContext Conference{7, 11};
    TSharedPointer<FChannel> ChannelA = MakeShared<FAudioChannel>(false);
    TSharedPointer<FChannel> ChannelB = MakeShared<FAudioChannel>(false);
    TSharedPointer<FChannel> ChannelC = MakeShared<FAudioChannel>(false);
};
} // namespace

TEST_F(ChannelLinkRegistry, RegisterTwiceAndRelease)
{
    TSharedPointer<FChannelLinkToken> First = Registry->Register(0, Conference, FWideString(), LinkTo(ChannelA));
    ASSERT_TRUE(First);
    // The key is taken by a link with a living channel, so no token comes back and the first link
    // stays as it was.
    EXPECT_FALSE(Registry->Register(0, Conference, FWideString(), LinkTo(ChannelB)));
    EXPECT_EQ(FoundChannel(Registry->Find(0, Conference, FWideString())).Get(), ChannelA.Get());
    // Dropping the last reference to the token is the only removal step; there is no separate
    // unregister call here.
    First.Reset();
    EXPECT_FALSE(Registry->Find(0, Conference, FWideString()).IsSet());
    EXPECT_EQ(Registry->Num(), 0);
}

TEST_F(ChannelLinkRegistry, KeysCompareCaselessAndByEveryPart)
{
    const TSharedPointer<FChannelLinkToken> Token =
        Registry->Register(1, Conference, FWideString(u"Player-Ab"), LinkTo(ChannelA));
    ASSERT_TRUE(Token);
    // Letters in the ASCII range match in either case.
    EXPECT_EQ(FoundChannel(Registry->Find(1, Conference, FWideString(u"pLAYER-aB"))).Get(), ChannelA.Get());
    // The three lookups from here each change one part of the key: the first argument, then the
    // conference, then the id, where a mere prefix does not match.
    EXPECT_FALSE(Registry->Find(0, Conference, FWideString(u"Player-Ab")).IsSet());
    EXPECT_FALSE(Registry->Find(1, FConferenceContext{8, 11}, FWideString(u"Player-Ab")).IsSet());
    EXPECT_FALSE(Registry->Find(1, Conference, FWideString(u"Player-A")).IsSet());
    // Units above 127 compare exactly.
    const TSharedPointer<FChannelLinkToken> Accented =
        Registry->Register(1, Conference, FWideString(u"\u00e9"), LinkTo(ChannelB));
    EXPECT_FALSE(Registry->Find(1, Conference, FWideString(u"\u00c9")).IsSet());

    // An empty id and an id of only a terminator are one key.
    const TSharedPointer<FChannelLinkToken> Own = Registry->Register(0, Conference, FWideString(u""), LinkTo(ChannelC));
    ASSERT_TRUE(Own);
    EXPECT_EQ(FoundChannel(Registry->Find(0, Conference, FWideString())).Get(), ChannelC.Get());
    // Refused because the link registered under an empty id already holds this key.
    EXPECT_FALSE(Registry->Register(0, Conference, FWideString(), LinkTo(ChannelB)));
}

TEST_F(ChannelLinkRegistry, FindAnyWalksSlotOrderWithFreedSlotsReused)
{
    TSharedPointer<FChannelLinkToken> Token1 = Registry->Register(1, Conference, FWideString(u"p1"), LinkTo(ChannelA));
    const TSharedPointer<FChannelLinkToken> Token2 =
        Registry->Register(1, Conference, FWideString(u"p2"), LinkTo(ChannelB));
    // Belongs to another conference, {7, 12}, so it must not turn up in the searches for {7, 11}
    // below.
    const TSharedPointer<FChannelLinkToken> Other =
        Registry->Register(1, FConferenceContext{7, 12}, FWideString(u"p0"), LinkTo(ChannelC));
    EXPECT_EQ(FoundChannel(Registry->FindAny(1, Conference)).Get(), ChannelA.Get());
    EXPECT_FALSE(Registry->FindAny(0, Conference).IsSet());
    // Frees the first slot, and the search moves on to p2 in the second.
    Token1.Reset();
    EXPECT_EQ(FoundChannel(Registry->FindAny(1, Conference)).Get(), ChannelB.Get());
    // The freed first slot is taken again, so the newest link is now the first.
    const TSharedPointer<FChannelLinkToken> Token3 =
        Registry->Register(1, Conference, FWideString(u"p3"), LinkTo(ChannelC));
    EXPECT_EQ(FoundChannel(Registry->FindAny(1, Conference)).Get(), ChannelC.Get());
}

TEST_F(ChannelLinkRegistry, UpdateReplacesOnlyExistingEntries)
{
    EXPECT_FALSE(Registry->Update(0, Conference, FWideString(), LinkTo(ChannelA)));
    // The failed update added nothing: only Register creates links.
    EXPECT_EQ(Registry->Num(), 0);
    const TSharedPointer<FChannelLinkToken> Token = Registry->Register(0, Conference, FWideString(), LinkTo(ChannelA));
    EXPECT_TRUE(Registry->Update(0, Conference, FWideString(), LinkTo(ChannelB)));
    // The token is untouched by the update, so the link keeps its owner while its channel changes
    // from A to B.
    EXPECT_EQ(FoundChannel(Registry->Find(0, Conference, FWideString())).Get(), ChannelB.Get());
}

TEST_F(ChannelLinkRegistry, ClearLogsAtTheHighestLevelOnly)
{
    const TSharedPointer<FChannelLinkToken> Token = Registry->Register(0, Conference, FWideString(), LinkTo(ChannelA));
    // The category is opened fully on the next line, yet the service's own level still holds the
    // line back.
    GetLogService()->SetLowestLevel(2, 500);
    LogTAVRTC.SetVerbosity(EVerbosity::VeryVerbose);
    Registry->Clear();
    EXPECT_TRUE(RtcLines().empty());
    AdmitAllRtcLines();
    // The first Clear already emptied the registry although its line was not shown, so this one
    // reports 0 links.
    Registry->Clear();
    TChannelLinkRegistry<DataContentType>::FLinkValue DataValue;
    const TSharedPointer<TChannelLinkRegistry<DataContentType>> Data =
        MakeShared<TChannelLinkRegistry<DataContentType>>();
    // The value names no channel at all, but the entry still counts, hence the 1 in the Data line.
    const TSharedPointer<FChannelLinkToken> DataToken = Data->Register(0, Conference, FWideString(), DataValue);
    Data->Clear();
    EXPECT_EQ(RtcLines(), (std::vector<std::u16string>{
                              u"LibRTCCore: The number of channel(Audio) links: 0 which are being removed",
                              u"LibRTCCore: The number of channel(Data) links: 1 which are being removed"}));
    // The key is free after Clear even though the old token is still held.
    EXPECT_TRUE(Registry->Register(0, Conference, FWideString(), LinkTo(ChannelB)));
}

TEST_F(ChannelLinkRegistry, StaleTokensLeaveNewerLinksAlone)
{
    // After Clear: the old token's release must not remove the link registered since.
    TSharedPointer<FChannelLinkToken> Old = Registry->Register(1, Conference, FWideString(u"p"), LinkTo(ChannelA));
    Registry->Clear();
    const TSharedPointer<FChannelLinkToken> New =
        Registry->Register(1, Conference, FWideString(u"p"), LinkTo(ChannelB));
    ASSERT_TRUE(New);
    // The key is the same for both links, so the release has to tell them apart by more than the
    // key. Removing by key alone would take away channel B's link.
    Old.Reset();
    EXPECT_EQ(FoundChannel(Registry->Find(1, Conference, FWideString(u"p"))).Get(), ChannelB.Get());

    // Unsubscribe (the link emptied) and resubscribe while the old channel, and so its token, is still pinned.
    TSharedPointer<FChannelLinkToken> Pinned = Registry->Register(1, Conference, FWideString(u"q"), LinkTo(ChannelA));
    ASSERT_TRUE(Pinned);
    // The entry stays but both its slots are empty, so it no longer blocks a new registration
    // under its key.
    EXPECT_TRUE(Registry->Update(1, Conference, FWideString(u"q"), FAudioRegistry::FLinkValue{}));
    const TSharedPointer<FChannelLinkToken> Resubscribed =
        Registry->Register(1, Conference, FWideString(u"Q"), LinkTo(ChannelC));
    ASSERT_TRUE(Resubscribed);
    // The token of the replaced link goes last and must not pull out its successor.
    Pinned.Reset();
    EXPECT_EQ(FoundChannel(Registry->Find(1, Conference, FWideString(u"q"))).Get(), ChannelC.Get());

    // A link whose channel is gone counts as dead too.
    TSharedPointer<FChannel> Gone = MakeShared<FAudioChannel>(false);
    const TSharedPointer<FChannelLinkToken> GoneToken = Registry->Register(0, Conference, FWideString(), LinkTo(Gone));
    // The link held only a weak pointer, so this destroys the channel while GoneToken still
    // exists. The register below then succeeds on the same key.
    Gone.Reset();
    EXPECT_TRUE(Registry->Register(0, Conference, FWideString(), LinkTo(ChannelA)));
}

TEST_F(ChannelLinkRegistry, TokensMayOutliveTheRegistry)
{
    TSharedPointer<FChannelLinkToken> Token = Registry->Register(0, Conference, FWideString(), LinkTo(ChannelA));
    Registry.Reset();
    // The token's release finds no registry and has to do nothing. The test passes by getting
    // through this line.
    Token.Reset();
}
TEST_F(ChannelLinkRegistry, FramePathsLookUpWhileLinksChange)
{
    const TSharedPointer<FChannelLinkToken> Own = Registry->Register(0, Conference, FWideString(), LinkTo(ChannelA));
    std::atomic<int32> Missing{0};
    // Four threads look up a link that is never changed while the main thread adds, updates and
    // removes others.
    TavTest::FBusyThreads Readers(4,
                                  [&]
                                  {
                                      if (!FoundChannel(Registry->Find(0, Conference, FWideString())))
                                          Missing.fetch_add(1);
                                      // The result is ignored, as a link may or may not exist at
                                      // that moment. The call is here to walk the slots while they
                                      // change.
                                      Registry->FindAny(1, Conference);
                                      // Frames come every few milliseconds, not back to back.
                                      std::this_thread::yield();
                                  });
    for (int32 Round = 0; Round < 500; ++Round)
    {
        // The ids run from p0 to p6 and then repeat: round 7 uses p0 again. The token of each
        // round is dropped at the end of that round, so the id is free when it returns.
        const FWideString Id = FWideString::Sprintf(u"p%d", Round % 7);
        const TSharedPointer<FChannelLinkToken> Token = Registry->Register(1, Conference, Id, LinkTo(ChannelB));
        Registry->Update(1, Conference, Id, LinkTo(ChannelC));
    }
    // The readers are stopped before the counter is judged, so that it covers their whole run.
    Readers.Stop();
    EXPECT_EQ(Missing.load(), 0);
    // Only the own link is left, since each round removed the one it had added.
    EXPECT_EQ(Registry->Num(), 1);
}
} // namespace LibRtc
