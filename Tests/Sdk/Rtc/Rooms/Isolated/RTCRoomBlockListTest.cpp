// Two players logged in on the local backend with their product users; player one's room holds player two as a
// participant. Blocking and unblocking through the backend's friends graph reaches player one's push connection,
// and the room asks the block list for that participant again and tells the conference; an event for another local
// account starts nothing. An account the integrated platform's block list records is resolved through Connect in
// the same way. The conference's side is played by the test through the calls a room makes of it.
#include "../RTCPlayedConference.h"
#include "Sdk/Exports/ExportFamilies.h"
#include "Sdk/Services/Accounts/AccountUtil.h"
#include "Sdk/Services/Friends/FriendClient.h"
#include "Sdk/Services/IntegratedPlatform/IntegratedPlatformEvents.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamFriendInfo.h"
#include "Support/TwoPlayerFixture.h"
#include "tav_rtc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::FPlayer;

class RTCRoomBlockList : public TavTest::FTwoPlayerTest
{
protected:
    void SetUp() override
    {
        Services["Friend"] = "/friend";
        Services["TAVAuth"] = "";
        FTwoPlayerTest::SetUp();
        LogInProductUser(One);
        LogInProductUser(Two);
        Rtc = TavExports::PlatformInterface(*One.Platform).GetRTCInterface();
        ASSERT_NE(Rtc, nullptr);
        Played.Connect = [this](const LibRtc::FConferenceContext& Key, const LibRtc::FConnectEntrant& Entrant,
                                const LibRtc::FConnectOptions&)
        {
            Context = Key;
            Events = std::make_shared<LibRtc::FConferenceEvents>(Entrant.Events);
            return 0;
        };
        Played.Leave = [](const LibRtc::FConferenceContext&) { return 0; };
        // Answered at once, as a conference that accepts every change.
        Played.ChangeBlockState = [this](const LibRtc::FConferenceContext&, const FWideString& Id, bool bBlocked,
                                         TCallable<void(int32)>&& Completion)
        {
            BlockStates.emplace_back(TavTest::Narrow(Id), bBlocked);
            Completion(0);
            return 0;
        };
        SetRoomConferenceManagersForTesting(&PlayedConnection, &PlayedConferences);
        TakeCategoryTexts("LogTAVRTC");
    }
    void TearDown() override
    {
        // The platforms' teardown meets the unset calls, not the test's.
        Played = RTCRoomTest::FPlayedConference();
        Events.reset();
        FTwoPlayerTest::TearDown();
        SetRoomConferenceManagersForTesting(nullptr, nullptr);
    }
    void AdjustOptions(int32, TAV_Platform_Options& Options) override
    {
        Options.RTCOptions = TavTest::ValidRTCOptions();
    }
    static void OnStatus(const TAV_RTC_ParticipantStatusChangedCallbackInfo* Info)
    {
        static_cast<RTCRoomBlockList*>(Info->ClientData)
            ->Statuses.emplace_back(Info->ParticipantId, Info->bParticipantInBlocklist);
    }
    // How many "LogTAVRTC" lines so far contain Part.
    int CountLines(const std::u16string& Part)
    {
        for (std::u16string& Line : TakeCategoryTexts("LogTAVRTC"))
            Logged.push_back(std::move(Line));
        int Found = 0;
        for (const std::u16string& Line : Logged)
            Found += Line.find(Part) != std::u16string::npos;
        return Found;
    }
    void Graph(const std::string& Action)
    {
        Control("/control/friends", "{\"action\":\"" + Action + "\",\"a\":\"" + One.IdText() + "\",\"b\":\"" +
                                        Two.IdText() + "\",\"silent\":false}");
    }

    // Player one's room joined with player two as its participant, whose first block-status query has answered.
    void JoinWithPlayerTwo()
    {
        const TAV_RTC_AddNotifyParticipantStatusChangedOptions Status{1, One.ProductUser.Handle, "room"};
        ASSERT_NE(TAV_RTC_AddNotifyParticipantStatusChanged(Rtc, &Status, this, &OnStatus), 0u);
        std::vector<TAV_EResult> Joined;
        const TAV_RTC_JoinRoomOptions Options{TAV_RTC_JOINROOM_API_LATEST,
                                              One.ProductUser.Handle,
                                              "room",
                                              "wss://127.0.0.1/rtc",
                                              "token",
                                              nullptr,
                                              0,
                                              1,
                                              1};
        TAV_RTC_JoinRoom(Rtc, &Options, &Joined,
                         [](const TAV_RTC_JoinRoomCallbackInfo* Info)
                         { static_cast<std::vector<TAV_EResult>*>(Info->ClientData)->push_back(Info->ResultCode); });
        ASSERT_TRUE(TickUntil([&] { return Events != nullptr; }));
        Events->ConferenceEvents.ConferenceConnected(Context, {});
        ASSERT_EQ(Joined, std::vector<TAV_EResult>{TAV_Success});
        TArray<LibRtc::FParticipantDescription> List;
        List.Add(LibRtc::FParticipantDescription{TavTest::Wide(Two.ProductUserText()), {}});
        Events->ParticipantEvents.ParticipantsConnected(Context, List);
        ASSERT_TRUE(TickUntil([&] { return CountLines(u"RTCRoom queried participant's block status.") == 1; }));
    }

    TAV_HRTC Rtc = nullptr;
    LibRtc::FConferenceContext Context;
    RTCRoomTest::FPlayedConference Played;
    RTCRoomTest::FPlayedConnectionManager PlayedConnection{Played};
    RTCRoomTest::FPlayedConferenceManager PlayedConferences{Played};
    std::shared_ptr<LibRtc::FConferenceEvents> Events;
    // (participant id text, blocked) as the conference was told.
    std::vector<std::pair<std::string, bool>> BlockStates;
    // (participant, in block list) of every status notification.
    std::vector<std::pair<TAV_ProductUserId, int32_t>> Statuses;
    std::vector<std::u16string> Logged;
};

TEST_F(RTCRoomBlockList, BlockAndUnblockThroughTheFriendsGraphReachTheRoomsParticipant)
{
    ASSERT_NO_FATAL_FAILURE(JoinWithPlayerTwo());
    // The participant joins unblocked: the conference hears so at once and again after the block list answered.
    const std::pair<std::string, bool> Unblocked{Two.ProductUserText(), false};
    EXPECT_EQ(BlockStates, (std::vector<std::pair<std::string, bool>>{Unblocked, Unblocked}));
    // The local participant's own announcement, then player two's; an unchanged answer announces nothing more.
    EXPECT_EQ(Statuses, (std::vector<std::pair<TAV_ProductUserId, int32_t>>{{One.ProductUser.Handle, 0},
                                                                            {Two.ProductUser.Handle, 0}}));

    // Player one blocks player two: one resolution, one query, and the conference blocks the participant.
    BlockStates.clear();
    Graph("block");
    ASSERT_TRUE(TickUntil([&] { return !BlockStates.empty(); }));
    EXPECT_EQ(BlockStates, (std::vector<std::pair<std::string, bool>>{{Two.ProductUserText(), true}}));
    EXPECT_EQ(CountLines(u"RTCRoom successfully resolved account to product user id."), 1);
    EXPECT_EQ(CountLines(u"RTCRoom queried participant's block status."), 2);
    EXPECT_EQ(Statuses.back(), (std::pair<TAV_ProductUserId, int32_t>{Two.ProductUser.Handle, 1}));

    // And unblocks: the block list no longer holds the participant.
    BlockStates.clear();
    Graph("unblock");
    ASSERT_TRUE(TickUntil([&] { return !BlockStates.empty(); }));
    EXPECT_EQ(BlockStates, (std::vector<std::pair<std::string, bool>>{Unblocked}));
    EXPECT_EQ(Statuses.back(), (std::pair<TAV_ProductUserId, int32_t>{Two.ProductUser.Handle, 0}));

    // A block-list change of another local account is not this room's.
    BlockStates.clear();
    const size_t StatusCount = Statuses.size();
    One.Platform->GetSharedLookupObject()->Broadcast<FBlockedUserChanged>(Two.Account, One.Account, int32(1));
    Settle();
    EXPECT_TRUE(BlockStates.empty());
    EXPECT_EQ(Statuses.size(), StatusCount);
    EXPECT_EQ(CountLines(u"RTCRoom successfully resolved account to product user id."), 2);
    EXPECT_EQ(CountLines(u"RTCRoom failed to resolve"), 0);
}

// The integrated platform's friends and block-list queries tell each account they record; the account is resolved
// through Connect and, when it is a participant's, that participant is asked again.
TEST_F(RTCRoomBlockList, AnAccountTheIntegratedPlatformRecordedReachesItsParticipant)
{
    ASSERT_NO_FATAL_FAILURE(JoinWithPlayerTwo());
    constexpr uint64 TwoSteamId = 76561197960266728ull;
    constexpr uint64 StrangerSteamId = 76561197960266729ull;
    Control("/control/tavauth/search-accounts",
            "{\"ids\":{\"" + std::to_string(TwoSteamId) + "\":\"" + Two.ProductUserText() + "\"}}");
    FNotificationRegistry& Hub = *One.Platform->GetSharedLookupObject();

    // Recorded for another local account: nothing starts.
    Hub.Broadcast<FIntegratedFriendInfoUpdated>(Two.Account, GetSteamPlatformType(),
                                                MakeMinimalFriendInfo(TwoSteamId, 1));
    Settle();
    EXPECT_EQ(CountLines(u"RTCRoom successfully resolved account to product user id."), 0);
    EXPECT_EQ(CountLines(u"RTCRoom queried participant's block status."), 1);

    // Player two's Steam account in player one's block list: its participant's block status is asked once more.
    Hub.Broadcast<FIntegratedFriendInfoUpdated>(One.Account, GetSteamPlatformType(),
                                                MakeMinimalFriendInfo(TwoSteamId, 1));
    ASSERT_TRUE(TickUntil([&] { return CountLines(u"RTCRoom queried participant's block status.") == 2; }));
    EXPECT_EQ(CountLines(u"RTCRoom successfully resolved account to product user id."), 1);
    EXPECT_NE(CountLines(u"TargetAccountId=[[STEAM]"), 0);

    // A Steam account no product user has: the error line, and the room unchanged.
    const size_t StatusCount = Statuses.size();
    Hub.Broadcast<FIntegratedFriendInfoUpdated>(One.Account, GetSteamPlatformType(),
                                                MakeMinimalFriendInfo(StrangerSteamId, 0));
    ASSERT_TRUE(TickUntil([&] { return CountLines(u"RTCRoom failed to resolve account to product user id.") == 1; }));
    Settle();
    EXPECT_EQ(CountLines(u"RTCRoom queried participant's block status."), 2);
    EXPECT_EQ(Statuses.size(), StatusCount);
}
} // namespace
