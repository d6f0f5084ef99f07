/// \file The social overlay's game feature with two players against the local backend: each player's platform has a
/// recording overlay host holding its documents and a game feature on its feature list; the test plays the pages by
/// broadcasting their intents as the host's dispatch does, and reads the documents the host would push.
#include "Core/Containers/NotificationRegistry.h"
#include "Core/Platform/PlatformProcess.h"
#include "Sdk/Overlay/Features/GameInviteContext.h"
#include "Sdk/Overlay/Features/SocialOverlayFeatures.h"
#include "Sdk/Overlay/Features/SocialOverlayUserState.h"
#include "Sdk/Overlay/Social/OverlayIntentDispatch.h"
#include "Sdk/Overlay/Social/SocialOverlayJavascript.h"
#include "Sdk/Overlay/UI/UIClient.h"
#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Services/CustomInvites/CustomInvitesClient.h"
#include "Sdk/Services/Friends/FriendClient.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Sdk/Services/Lobby/LobbyDetails.h"
#include "Sdk/Services/Lobby/LobbyStateMessages.h"
#include "Support/Overlay/UIClientFixture.h"
#include "Support/TwoPlayerFixture.h"
#include "tav_custominvites.h"
#include "tav_lobby.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

using namespace Vell::Tarnwick;
using TavTest::FPlayer;
using TavTest::Narrow;
using TavTest::Wide;

namespace
{
struct FDone
{
    int32 Calls = 0;
    TAV_EResult Result = TAV_UnexpectedError;
    std::string Id;
};
template <typename InfoType> void OnLobbyDone(const InfoType* Info)
{
    auto* Done = static_cast<FDone*>(Info->ClientData);
    if (!TAV_EResult_IsOperationComplete(Info->ResultCode))
        return;
    ++Done->Calls;
    Done->Result = Info->ResultCode;
    Done->Id = Info->LobbyId ? Info->LobbyId : "";
}
template <typename InfoType> void OnCodeDone(const InfoType* Info)
{
    auto* Done = static_cast<FDone*>(Info->ClientData);
    if (!TAV_EResult_IsOperationComplete(Info->ResultCode))
        return;
    ++Done->Calls;
    Done->Result = Info->ResultCode;
}

constexpr uint32 AllGameBits =
    (1u << EOverlayFeature::Game) | (1u << EOverlayFeature::GameLobbies) | (1u << EOverlayFeature::GameRequestToJoin);

class GameFeatureTest : public TavTest::FTwoPlayerTest
{
protected:
    void SetUp() override
    {
        bWithProductUsers = true;
        Services["Lobby"] = "";
        Services["Friend"] = "/friend";
        Services["CustomInvites"] = "/custominvites";
        ExtraConfig += "[LobbyClient]\nLobbySocketURL=\"WSS://127.0.0.1:" + std::to_string(Backend().GetPort()) +
                       "/lobby/ws/`DeploymentId\"\n[CustomInvitesClient]\nRequestToJoinTTLSeconds=30\n";
        FTwoPlayerTest::SetUp();
        for (int Index = 0; Index < 2; ++Index)
        {
            Hosts[Index] = MakeShared<TavTest::FRecordingOverlayHost>();
            Features[Index] = MakeShared<FGameFeature>();
            Hosts[Index]->GetFeatures().ApplyFeatureList(0, AllGameBits);
            Hosts[Index]->GetFeatures().AddFeature(Features[Index]);
            SetSocialOverlayHostForTesting(*Player(Index).Platform, Hosts[Index]);
            Hosts[Index]->GetFeatures().InitFeatures(Player(Index).Platform, &FPlatformClock::Seconds);
        }
        LogTAVUI.SetVerbosity(EVerbosity::Verbose);
        TakeCategoryTexts("LogTAVUI");
    }
    void TearDown() override
    {
        LogTAVUI.SetVerbosity(EVerbosity::Log);
        for (int Index = 0; Index < 2; ++Index)
        {
            if (Features[Index])
                Features[Index]->Shutdown();
            if (Player(Index).Platform)
                SetSocialOverlayHostForTesting(*Player(Index).Platform, nullptr);
        }
        FTwoPlayerTest::TearDown();
    }

    FPlayer& Player(int Index) { return Index == 0 ? One : Two; }
    FSocialOverlayUserContext& Docs(const FPlayer& Of)
    {
        return Hosts[&Of == &One ? 0 : 1]->GetUserContexts()->FindOrAdd(Of.Account);
    }
    static FAccountIdVariant KeyOf(const FPlayer& Of) { return MakeVellAccountKey(Of.Account); }

    // The page's intent for the player, as the host's dispatch sends it; the handler's answer.
    template <typename RecordType> FSocialOverlayIntent Intent(const FPlayer& Of, const RecordType& Record)
    {
        FSocialOverlayIntent Result;
        EXPECT_GE(BroadcastIntent(*Of.Platform->GetSharedLookupObject(), Result, Of.Account, Record), 1u);
        return Result;
    }
    // The status the intent last published to the player's "intent-status".
    const FIntentStatus* Published(const FPlayer& Of, const FSocialOverlayIntent& Sent)
    {
        return Docs(Of).Documents.IntentStatuses.Find(Sent.CorrelationId);
    }
    bool Ended(const FPlayer& Of, const FSocialOverlayIntent& Sent)
    {
        const FIntentStatus* Status = Published(Of, Sent);
        return Status && Status->Status.IsSet() && Status->Status.GetValue() != EIntentStatus::Processing;
    }
    static std::string CodeOf(const FIntentStatus* Status)
    {
        return Status && Status->ErrorCode.IsSet() ? Narrow(Status->ErrorCode.GetValue()) : std::string();
    }
    static std::string CodeOf(const FSocialOverlayIntent& Answer) { return CodeOf(&Answer.Status); }
    static std::string MessageOf(const FIntentStatus* Status)
    {
        return Status && Status->ErrorMessage.IsSet() ? Narrow(Status->ErrorMessage.GetValue()) : "<none>";
    }

    static TAV_HLobby Lobby(const FPlayer& Of) { return Of.Handle<TAV_HLobby, FLobbyClient>(); }
    std::string CreateLobby(const FPlayer& Of, bool bPresence = true)
    {
        TAV_Lobby_CreateLobbyOptions Options{};
        Options.ApiVersion = TAV_LOBBY_CREATELOBBY_API_LATEST;
        Options.LocalUserId = Of.ProductUser.Handle;
        Options.MaxMembers = 4;
        Options.PermissionLevel = TAV_LPL_PUBLICADVERTISED;
        Options.bInvitesAllowed = 1;
        Options.bPresenceEnabled = bPresence ? 1 : 0;
        Options.BucketId = "mode:ffa";
        FDone Done;
        TAV_Lobby_CreateLobby(Lobby(Of), &Options, &Done, &OnLobbyDone<TAV_Lobby_CreateLobbyCallbackInfo>);
        EXPECT_TRUE(TickUntil([&] { return Done.Calls > 0; }));
        EXPECT_EQ(Done.Result, TAV_Success);
        return Done.Id;
    }
    TAV_EResult InviteToLobby(const FPlayer& From, const FPlayer& To, const std::string& LobbyId)
    {
        const TAV_Lobby_SendInviteOptions Options{1, LobbyId.c_str(), From.ProductUser.Handle, To.ProductUser.Handle};
        FDone Done;
        TAV_Lobby_SendInvite(Lobby(From), &Options, &Done, &OnLobbyDone<TAV_Lobby_SendInviteCallbackInfo>);
        EXPECT_TRUE(TickUntil([&] { return Done.Calls > 0; }));
        return Done.Result;
    }
    // The player joins the lobby its invite from Sender names.
    TAV_EResult JoinByInvite(const FPlayer& Of, const FPlayer& Sender)
    {
        const FLobbyInviteEntry* Invite =
            Of.Component<FLobbyClient>()->FindInviteFromSender(Of.ProductUser, Sender.ProductUser);
        if (!Invite)
            return TAV_NotFound;
        const std::string InviteId = Narrow(Invite->InviteId);
        const TAV_Lobby_CopyLobbyDetailsHandleByInviteIdOptions ByInvite{1, InviteId.c_str()};
        TAV_HLobbyDetails Details = nullptr;
        if (TAV_Lobby_CopyLobbyDetailsHandleByInviteId(Lobby(Of), &ByInvite, &Details) != TAV_Success)
            return TAV_NotFound;
        TAV_Lobby_JoinLobbyOptions Join{};
        Join.ApiVersion = TAV_LOBBY_JOINLOBBY_API_LATEST;
        Join.LobbyDetailsHandle = Details;
        Join.LocalUserId = Of.ProductUser.Handle;
        Join.bPresenceEnabled = 1;
        FDone Joined;
        TAV_Lobby_JoinLobby(Lobby(Of), &Join, &Joined, &OnLobbyDone<TAV_Lobby_JoinLobbyCallbackInfo>);
        EXPECT_TRUE(TickUntil([&] { return Joined.Calls > 0; }));
        TAV_LobbyDetails_Release(Details);
        return Joined.Result;
    }
    void BecomeFriends()
    {
        Control("/control/friends",
                "{\"action\":\"invite\",\"a\":\"" + One.IdText() + "\",\"b\":\"" + Two.IdText() + "\"}");
        Control("/control/friends",
                "{\"action\":\"accept\",\"a\":\"" + One.IdText() + "\",\"b\":\"" + Two.IdText() + "\"}");
        const auto Friends = [](const FPlayer& Of, const FPlayer& Other)
        { return Of.Component<FFriendClient>()->GetStatusPrivate(Of.Account, Other.Account) == TAV_FR_Friends; };
        ASSERT_TRUE(TickUntil([&] { return Friends(One, Two) && Friends(Two, One); })) << "friends on both sides";
    }
    int32 LinesWith(const std::u16string& Text)
    {
        int32 Count = 0;
        for (const std::u16string& Line : TakeCategoryTexts("LogTAVUI"))
            Count += Line.find(Text) != std::u16string::npos ? 1 : 0;
        return Count;
    }

    TSharedPointer<TavTest::FRecordingOverlayHost> Hosts[2];
    TSharedPointer<FGameFeature> Features[2];
};

FAcceptGameInviteIntent AcceptFrom(const FAccountIdVariant& Friend)
{
    FAcceptGameInviteIntent Record;
    Record.Payload.FriendId = Friend;
    return Record;
}
FDismissGameInviteIntent DismissFrom(const FAccountIdVariant& Friend)
{
    FDismissGameInviteIntent Record;
    Record.Payload.FriendId = Friend;
    return Record;
}

// The groups follow the page's list: Init registers what its bits allow, StartForUser only switches off.
TEST_F(GameFeatureTest, RegistrationGroupsFollowTheFeatureList)
{
    FGameFeature& Feature = *Features[0];
    const int32 GameRows = Feature.NumGameRegistrations();
    EXPECT_GT(GameRows, 0);
    EXPECT_EQ(Feature.NumLobbyRegistrations(), 4);
    EXPECT_EQ(Feature.NumRequestToJoinRegistrations(), 5);
    // A running feature's Init registers nothing twice.
    Hosts[0]->GetFeatures().InitFeatures(One.Platform, &FPlatformClock::Seconds);
    EXPECT_EQ(Feature.NumGameRegistrations(), GameRows);

    // Losing "game.requesttojoin" is noticed at the next start for a user; coming back waits for the next Init
    // after a shutdown.
    Hosts[0]->GetFeatures().ApplyFeatureList(0, AllGameBits & ~(1u << EOverlayFeature::GameRequestToJoin));
    Feature.StartForUser(One.Account, One.Account);
    EXPECT_EQ(LinesWith(u"Social Overlay: 'game.requesttojoin' feature is disabled by overlay."), 1);
    EXPECT_EQ(Feature.NumRequestToJoinRegistrations(), 0);
    EXPECT_EQ(Feature.NumLobbyRegistrations(), 4);
    Hosts[0]->GetFeatures().ApplyFeatureList(0, AllGameBits);
    Hosts[0]->GetFeatures().InitFeatures(One.Platform, &FPlatformClock::Seconds);
    EXPECT_EQ(Feature.NumRequestToJoinRegistrations(), 0);
    Feature.Shutdown();
    EXPECT_EQ(Feature.NumGameRegistrations(), 0);
    EXPECT_EQ(Feature.GetState(), ESocialOverlayFeatureState::Disabled);

    // Init with only "game" names both sub-features it leaves off.
    Hosts[0]->GetFeatures().ApplyFeatureList(0, 1u << EOverlayFeature::Game);
    TakeCategoryTexts("LogTAVUI");
    Hosts[0]->GetFeatures().InitFeatures(One.Platform, &FPlatformClock::Seconds);
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVUI");
    const auto Has = [&](const std::u16string& Text) { return std::count(Lines.begin(), Lines.end(), Text) == 1; };
    EXPECT_TRUE(Has(u"Social Overlay: 'game.lobbies' sub feature disabled by overlay."));
    EXPECT_TRUE(Has(u"Social Overlay: 'game.requesttojoin' sub feature disabled by overlay."));
    EXPECT_EQ(Feature.NumGameRegistrations(), GameRows);
    EXPECT_EQ(Feature.NumLobbyRegistrations() + Feature.NumRequestToJoinRegistrations(), 0);

    // Without "game" everything goes and the bit leaves the enabled set.
    Hosts[0]->GetFeatures().ApplyFeatureList(0, AllGameBits & ~(1u << EOverlayFeature::Game));
    Hosts[0]->GetFeatures().InitFeatures(One.Platform, &FPlatformClock::Seconds);
    EXPECT_EQ(Feature.NumGameRegistrations(), 0);
    EXPECT_EQ(Feature.GetState(), ESocialOverlayFeatureState::Disabled);
    EXPECT_FALSE(Hosts[0]->GetFeatures().IsFeatureEnabled(EOverlayFeature::Game));
}

// "game-info": made by the first custom invite change with only its product and invite flag, then the presence
// lobby's; a later custom invite change leaves the lobby's state as it is.
TEST_F(GameFeatureTest, GameInfoFollowsTheLobbyAndKeepsItThroughACustomInviteChange)
{
    const auto Info = [&]() -> const TOptionalValue<FOverlayGameInfo>& { return Docs(One).Documents.GameInfo; };
    const auto SetCustom = [&](const char* Payload)
    {
        const TAV_CustomInvites_SetCustomInviteOptions Custom{1, One.ProductUser.Handle, Payload};
        ASSERT_EQ(TAV_CustomInvites_SetCustomInvite(One.Handle<TAV_HCustomInvites, FCustomInvitesClient>(), &Custom),
                  TAV_Success);
    };
    SetCustom("come play");
    ASSERT_TRUE(TickUntil([&] { return Info().IsSet(); }));
    EXPECT_TRUE(Docs(One).Changes.GameInfo);
    EXPECT_EQ(Narrow(Info().GetValue().AppId.GetValue()), Narrow(One.Platform->GetProductId()));
    EXPECT_EQ(Narrow(Info().GetValue().AppName.GetValue()), Narrow(One.Platform->GetProductName()));
    EXPECT_TRUE(Info().GetValue().InvitesAllowed.GetValue());
    EXPECT_FALSE(Info().GetValue().Active.GetValue());
    EXPECT_FALSE(Info().GetValue().IsLobby.GetValue());
    EXPECT_FALSE(Info().GetValue().IsLobbyOwner.IsSet());

    CreateLobby(One);
    ASSERT_TRUE(TickUntil([&] { return Info().GetValue().IsLobby.GetValue(); }));
    EXPECT_TRUE(Info().GetValue().Active.GetValue());
    EXPECT_TRUE(Info().GetValue().InvitesAllowed.GetValue());
    EXPECT_TRUE(Info().GetValue().IsLobbyOwner.GetValue());

    Docs(One).Changes.GameInfo = false;
    SetCustom("come play again");
    ASSERT_TRUE(TickUntil([&] { return Docs(One).Changes.GameInfo; }));
    EXPECT_TRUE(Info().GetValue().IsLobby.GetValue());
    EXPECT_TRUE(Info().GetValue().Active.GetValue());
    EXPECT_TRUE(Info().GetValue().IsLobbyOwner.GetValue());
}

// A received lobby invite becomes player2's entry with its name; accepting hands it to the game, dismissing rejects
// it and the entry goes with it.
TEST_F(GameFeatureTest, LobbyInviteIsListedAcceptedAndDismissed)
{
    const std::string LobbyId = CreateLobby(Two);
    ASSERT_EQ(InviteToLobby(Two, One, LobbyId), TAV_Success);
    const auto Entry = [&]() { return Docs(One).Documents.PendingGameInvites.Find(KeyOf(Two)); };
    ASSERT_TRUE(TickUntil([&] { return Entry() != nullptr; }));
    EXPECT_EQ(Docs(One).Documents.PendingGameInvites.Num(), 1);
    EXPECT_TRUE(Docs(One).Changes.PendingGameInvites.Contains(KeyOf(Two)));
    ASSERT_TRUE(Entry()->DisplayName.IsSet());
    EXPECT_EQ(Narrow(Entry()->DisplayName.GetValue()), Two.Name);
    EXPECT_EQ(Narrow(Entry()->AppId.GetValue()), Narrow(One.Platform->GetProductId()));
    // A second invite from the same sender takes the entry's place.
    const std::string Second = CreateLobby(Two, false);
    Docs(One).Changes.PendingGameInvites.Empty();
    ASSERT_EQ(InviteToLobby(Two, One, Second), TAV_Success);
    ASSERT_TRUE(TickUntil([&] { return Docs(One).Changes.PendingGameInvites.Contains(KeyOf(Two)) && Entry(); }));
    EXPECT_EQ(Docs(One).Documents.PendingGameInvites.Num(), 1);

    // Missing or unresolvable friends: accept reports the resolution's own code, dismiss always "not found".
    for (const FSocialOverlayIntent& Answer :
         {Intent(One, FAcceptGameInviteIntent{}), Intent(One, FDismissGameInviteIntent{})})
    {
        EXPECT_EQ(Answer.Status.Status.GetValue(), EIntentStatus::Error);
        EXPECT_EQ(CodeOf(&Answer.Status), "TAV_InvalidParameters");
        EXPECT_FALSE(Answer.Status.ErrorMessage.IsSet());
    }
    const FSocialOverlayIntent BadAccept = Intent(One, AcceptFrom(FAccountIdVariant()));
    const FSocialOverlayIntent BadDismiss = Intent(One, DismissFrom(FAccountIdVariant()));
    ASSERT_TRUE(TickUntil([&] { return Ended(One, BadAccept) && Ended(One, BadDismiss); }));
    EXPECT_NE(CodeOf(Published(One, BadAccept)), "TAV_NotFound");
    EXPECT_NE(CodeOf(Published(One, BadAccept)), "");
    EXPECT_EQ(MessageOf(Published(One, BadAccept)), "Unable to resolve connect user ids.");
    EXPECT_EQ(CodeOf(Published(One, BadDismiss)), "TAV_NotFound");
    EXPECT_EQ(MessageOf(Published(One, BadDismiss)), "Unable to resolve connect user ids.");

    // Accepting: the game hears it; the intent waits for the game's answer.
    std::vector<std::string> Accepted;
    const TAV_Lobby_AddNotifyLobbyInviteAcceptedOptions Listen{1};
    const uint64 Listener = TAV_Lobby_AddNotifyLobbyInviteAccepted(
        Lobby(One), &Listen, &Accepted,
        [](const TAV_Lobby_LobbyInviteAcceptedCallbackInfo* Info)
        { static_cast<std::vector<std::string>*>(Info->ClientData)->emplace_back(Info->LobbyId); });
    Docs(One).Changes.PendingGameInvites.Empty();
    const FSocialOverlayIntent Accept = Intent(One, AcceptFrom(KeyOf(Two)));
    EXPECT_EQ(Accept.Status.Status.GetValue(), EIntentStatus::Processing);
    EXPECT_EQ(Narrow(Accept.Status.Id.GetValue()), Narrow(KeyOf(Two).ToKeyString()));
    ASSERT_TRUE(TickUntil([&] { return !Accepted.empty(); }));
    EXPECT_EQ(Accepted[0], Narrow(One.Component<FLobbyClient>()
                                      ->FindInviteFromSender(One.ProductUser, Two.ProductUser)
                                      ->Lobby->GetLobbyId()));
    // The invite is announced again, so its entry is written anew.
    ASSERT_TRUE(TickUntil([&] { return Docs(One).Changes.PendingGameInvites.Contains(KeyOf(Two)); }));
    Settle();
    EXPECT_FALSE(Ended(One, Accept));
    TAV_Lobby_RemoveNotifyLobbyInviteAccepted(Lobby(One), Listener);

    // Dismissing rejects the invite at the service; its removal takes the entry away.
    const FSocialOverlayIntent Dismiss = Intent(One, DismissFrom(KeyOf(Two)));
    ASSERT_TRUE(TickUntil([&] { return Ended(One, Dismiss); }));
    EXPECT_EQ(Published(One, Dismiss)->Status.GetValue(), EIntentStatus::Complete);
    ASSERT_TRUE(TickUntil([&] { return Entry() == nullptr; }));
}

// Without an overlay context the share fails on each of six runs, one a tick, and then the invite is dropped.
TEST_F(GameFeatureTest, InviteWithoutOverlayContextIsRetriedFiveTimes)
{
    SetSocialOverlayHostForTesting(*One.Platform, nullptr);
    const std::string LobbyId = CreateLobby(Two);
    ASSERT_EQ(InviteToLobby(Two, One, LobbyId), TAV_Success);
    std::vector<std::string> Retries;
    const auto Collect = [&]
    {
        for (const std::u16string& Line : TakeCategoryTexts("LogTAVUI"))
        {
            if (Line.find(u"Unable to update overlay state due to bad user ID lookup (lobby invite: ") == 0)
                Retries.push_back(Narrow(FWideString(Line.c_str())));
        }
    };
    ASSERT_TRUE(TickUntil(
        [&]
        {
            Collect();
            return Retries.size() >= 6;
        }));
    Settle();
    Collect();
    ASSERT_EQ(Retries.size(), 6u);
    for (size_t Attempt = 0; Attempt < 6; ++Attempt)
    {
        const std::string Tail =
            "Result: TAV_NotConfigured: retry(" + std::to_string(Attempt) + ")?: " + (Attempt < 5 ? "YES)" : "NO)");
        EXPECT_NE(Retries[Attempt].find(Tail), std::string::npos) << Retries[Attempt];
    }
}

// The route table, on the resolved target's friendship, presence and the platform's preference.
TEST(GameInviteRoutes, SelectRoutesFollowsFriendshipPresenceAndPreference)
{
    struct FRow
    {
        bool bServiceFriend, bPlatformFriend, bServiceOnline, bPlatformOnline, bFirst, bLast;
        bool bService, bNative;
    };
    const FRow Rows[] = {
        {false, false, true, true, false, false, false, false},
        {true, false, false, false, true, false, true, false},
        {false, true, false, false, false, true, false, true},
        {true, true, false, false, false, false, true, true},
        // Platform first: the platform, unless only the service has the target online.
        {true, true, true, true, true, false, false, true},
        {true, true, true, false, true, false, true, false},
        {true, true, false, false, true, false, false, true},
        // Platform last: the service, unless only the platform has the target online.
        {true, true, true, true, false, true, true, false},
        {true, true, false, true, false, true, false, true},
        {true, true, false, false, false, true, true, false},
    };
    for (const FRow& Row : Rows)
    {
        FSendGameInviteContext Context;
        if (Row.bServiceFriend)
            Context.Target.ProductUserId = FProductUserId();
        Context.Target.bIsFriend = Row.bServiceFriend;
        if (Row.bPlatformFriend)
            Context.Target.IntegratedPlatformAccountId = FIntegratedPlatformAccountId();
        Context.Target.bIntegratedPlatformFriendQueried = Row.bPlatformFriend;
        Context.Target.bHasActivePresence = Row.bServiceOnline;
        Context.Target.bIsIntegratedPlatformOnline = Row.bPlatformOnline;
        Context.Target.bIntegratedPlatformFlag40 = Row.bFirst;
        Context.Target.bIntegratedPlatformFlag20 = Row.bLast;
        const FSendGameInviteContext::FRoutes Routes = Context.SelectRoutes();
        EXPECT_EQ(Routes.bService, Row.bService) << &Row - Rows;
        EXPECT_EQ(Routes.bNative, Row.bNative) << &Row - Rows;
    }
}

// "game-invite": a friend in no shared game gets the lobby's invite through the service; a stranger has no route.
// The outgoing entry is shown while the intent runs.
TEST_F(GameFeatureTest, GameInviteGoesThroughTheLobbyToAFriendOnly)
{
    const std::string LobbyId = CreateLobby(One);
    ASSERT_TRUE(TickUntil(
        [&] {
            return Docs(One).Documents.GameInfo.IsSet() && Docs(One).Documents.GameInfo.GetValue().IsLobby.GetValue();
        }));

    FSendGameInviteIntent Record;
    Record.Payload.AccountId = KeyOf(Two);
    const FSocialOverlayIntent Stranger = Intent(One, Record);
    EXPECT_EQ(Stranger.Status.Status.GetValue(), EIntentStatus::Processing);
    EXPECT_NE(Docs(One).Documents.OutgoingGameInvites.Find(KeyOf(Two)), nullptr);
    ASSERT_TRUE(TickUntil([&] { return Ended(One, Stranger); }));
    EXPECT_EQ(CodeOf(Published(One, Stranger)), "TAV_InvalidUser");
    EXPECT_EQ(MessageOf(Published(One, Stranger)), "No route to player.");
    EXPECT_EQ(Docs(One).Documents.OutgoingGameInvites.Find(KeyOf(Two)), nullptr);
    EXPECT_TRUE(Docs(One).Changes.OutgoingGameInvites.Contains(KeyOf(Two)));

    BecomeFriends();
    const FSocialOverlayIntent Sent = Intent(One, Record);
    EXPECT_NE(Docs(One).Documents.OutgoingGameInvites.Find(KeyOf(Two)), nullptr);
    ASSERT_TRUE(TickUntil([&] { return Ended(One, Sent); }));
    EXPECT_EQ(Published(One, Sent)->Status.GetValue(), EIntentStatus::Complete) << CodeOf(Published(One, Sent));
    EXPECT_EQ(Docs(One).Documents.OutgoingGameInvites.Find(KeyOf(Two)), nullptr);
    // Player2 holds the invite and its page lists it from player1.
    ASSERT_TRUE(TickUntil([&] { return Docs(Two).Documents.PendingGameInvites.Find(KeyOf(One)) != nullptr; }));
    const FLobbyInviteEntry* Held =
        Two.Component<FLobbyClient>()->FindInviteFromSender(Two.ProductUser, One.ProductUser);
    ASSERT_NE(Held, nullptr);
    EXPECT_EQ(Narrow(Held->Lobby->GetLobbyId()), LobbyId);

    // Without an id the intent fails at once.
    const FSocialOverlayIntent NoTarget = Intent(One, FSendGameInviteIntent{});
    EXPECT_EQ(CodeOf(&NoTarget.Status), "TAV_InvalidParameters");
    EXPECT_FALSE(NoTarget.Status.ErrorMessage.IsSet());
}

// The native route: without a platform that sends it, the game is asked through its native-invite event and the
// host's UI event ends the route; a failure there falls back to the service's invite, and a UI event the host cannot
// keep fails the route at once. One success among two routes is enough.
TEST_F(GameFeatureTest, NativeInviteGoesToTheGameAndFallsBackToTheService)
{
    const std::string LobbyId = CreateLobby(One);
    ASSERT_TRUE(TickUntil(
        [&] {
            return Docs(One).Documents.GameInfo.IsSet() && Docs(One).Documents.GameInfo.GetValue().IsLobby.GetValue();
        }));
    struct FAsked
    {
        std::vector<uint64> Events;
        std::vector<std::string> Accounts;
    } Asked;
    const TAV_Lobby_AddNotifySendLobbyNativeInviteRequestedOptions Listen{1};
    const uint64 Listener = TAV_Lobby_AddNotifySendLobbyNativeInviteRequested(
        Lobby(One), &Listen, &Asked,
        [](const TAV_Lobby_SendLobbyNativeInviteRequestedCallbackInfo* Info)
        {
            auto* Out = static_cast<FAsked*>(Info->ClientData);
            Out->Events.push_back(Info->UiEventId);
            Out->Accounts.push_back(std::string(Info->TargetNativeAccountType) + ":" + Info->TargetUserNativeAccountId);
        });
    const FIntegratedPlatformAccountId SteamFriend =
        FIntegratedPlatformAccountId::FromString(GetSteamPlatformType(), FWideString(u"76561197960287932"));
    ASSERT_TRUE(SteamFriend.IsValid());
    // Player2 on the platform only: a platform friend record, no service friendship.
    const auto MakeContext = [&]()
    {
        const TSharedPointer<FSendGameInviteContext> Context = MakeShared<FSendGameInviteContext>();
        Context->LocalUser = One.Account;
        Context->LocalProductUserId = One.ProductUser;
        Context->Target.AccountId = KeyOf(Two);
        Context->Target.IntegratedPlatformAccountId = SteamFriend;
        Context->Target.bIntegratedPlatformFriendQueried = true;
        Context->Target.ProductUserId = Two.ProductUser;
        Context->Intent = MakeSocialOverlayIntent<FSendGameInviteIntent>();
        return Context;
    };
    const auto Status = [&](const TSharedPointer<FSendGameInviteContext>& Context)
    { return Docs(One).Documents.IntentStatuses.Find(Context->Intent.CorrelationId); };

    const TSharedPointer<FSendGameInviteContext> Answered = MakeContext();
    Features[0]->DispatchGameInvite(Answered);
    ASSERT_EQ(Asked.Events.size(), 1u);
    EXPECT_EQ(Asked.Accounts[0], "STEAM:76561197960287932");
    EXPECT_EQ(Status(Answered), nullptr);
    Hosts[0]->OnUiEventFinished(Asked.Events[0], TAV_Success);
    ASSERT_NE(Status(Answered), nullptr);
    EXPECT_EQ(Status(Answered)->Status.GetValue(), EIntentStatus::Complete);

    // The game could not: the service's own invite goes to player2 instead.
    const TSharedPointer<FSendGameInviteContext> FellBack = MakeContext();
    Features[0]->DispatchGameInvite(FellBack);
    ASSERT_EQ(Asked.Events.size(), 2u);
    Hosts[0]->OnUiEventFinished(Asked.Events[1], TAV_NotImplemented);
    ASSERT_TRUE(TickUntil([&] { return Status(FellBack) != nullptr; }));
    EXPECT_EQ(Status(FellBack)->Status.GetValue(), EIntentStatus::Complete) << CodeOf(Status(FellBack));
    ASSERT_TRUE(TickUntil(
        [&]
        { return Two.Component<FLobbyClient>()->FindInviteFromSender(Two.ProductUser, One.ProductUser) != nullptr; }));

    // A UI event the host refuses: the route fails at once and the game is not asked.
    Hosts[0]->bRefusePendingRequests = true;
    const TSharedPointer<FSendGameInviteContext> Refused = MakeContext();
    Refused->Target.ProductUserId = TAV_EResult(TAV_NotFound);
    Features[0]->DispatchGameInvite(Refused);
    EXPECT_EQ(Asked.Events.size(), 2u);
    ASSERT_NE(Status(Refused), nullptr);
    EXPECT_EQ(CodeOf(Status(Refused)), "TAV_AlreadyPending");
    TAV_Lobby_RemoveNotifySendLobbyNativeInviteRequested(Lobby(One), Listener);

    // Two routes: an earlier success stands, the intent ends on the last report, and once only.
    const TSharedPointer<FSendGameInviteContext> Both = MakeContext();
    Both->ExpectedParts = 2;
    Features[0]->CompleteSendGameInvite(Both, TAV_Success, {});
    EXPECT_EQ(Status(Both), nullptr);
    Features[0]->CompleteSendGameInvite(Both, TAV_InvalidUser, {});
    ASSERT_NE(Status(Both), nullptr);
    EXPECT_EQ(Status(Both)->Status.GetValue(), EIntentStatus::Complete);
    Docs(One).Documents.IntentStatuses.Remove(Both->Intent.CorrelationId);
    Features[0]->CompleteSendGameInvite(Both, TAV_InvalidUser, {});
    EXPECT_EQ(Status(Both), nullptr);
    (void)LobbyId;
}

// The lobby's documents follow its reports; the owner promotes and removes a member from the page, and leaves.
TEST_F(GameFeatureTest, LobbyMembersArePromotedRemovedAndTheLobbyLeft)
{
    const std::string LobbyId = CreateLobby(One);
    ASSERT_EQ(InviteToLobby(One, Two, LobbyId), TAV_Success);
    ASSERT_TRUE(TickUntil(
        [&] { return Two.Component<FLobbyClient>()->FindInviteFromSender(Two.ProductUser, One.ProductUser); }));
    ASSERT_EQ(JoinByInvite(Two, One), TAV_Success);
    ASSERT_TRUE(TickUntil([&] { return Docs(One).Documents.LobbyMembers.Find(Two.Account) != nullptr; }));
    EXPECT_EQ(Docs(One).Documents.LobbyMembers.Find(One.Account), nullptr) << "a report about oneself is ignored";
    ASSERT_TRUE(TickUntil([&] { return Docs(One).Documents.ActiveLobby.IsSet(); }));
    EXPECT_EQ(Narrow(Docs(One).Documents.ActiveLobby.GetValue().Id), LobbyId);
    EXPECT_EQ(Docs(One).Documents.ActiveLobby.GetValue().Capacity, 4);
    // A state the lobby client never names is taken for joining and logged as unknown.
    TakeCategoryTexts("LogTAVUI");
    One.Platform->GetSharedLookupObject()->Broadcast<FActiveLobbyStateNotification>(FActiveLobbyStateNotification{
        One.ProductUser, FWideString(u"odd-lobby"), FActiveLobbyStateNotification::EState(7), 2});
    ASSERT_TRUE(TickUntil([&] { return Narrow(Docs(One).Documents.ActiveLobby.GetValue().Id) == "odd-lobby"; }));
    EXPECT_EQ(Docs(One).Documents.ActiveLobby.GetValue().Status, EOverlayLobbyStatus::Joining);
    EXPECT_EQ(LinesWith(u"LobbyId = odd-lobby, LocalUserLobbyState = Unknown, LobbyCapacity = 2"), 1);

    // Without a member the intents fail at once.
    EXPECT_EQ(CodeOf(Intent(One, FRemoveFromLobbyIntent{})), "TAV_InvalidParameters");
    FPromoteLobbyMemberIntent Promote;
    FRemoveFromLobbyIntent RemoveOne;
    RemoveOne.Payload.AccountId = KeyOf(One);

    // Promoting player2: it owns the lobby once the service told both.
    Promote.Payload.AccountId = KeyOf(Two);
    const FSocialOverlayIntent Promoted = Intent(One, Promote);
    ASSERT_TRUE(TickUntil([&] { return Ended(One, Promoted); }));
    EXPECT_EQ(Published(One, Promoted)->Status.GetValue(), EIntentStatus::Complete) << CodeOf(Published(One, Promoted));
    const auto OwnerSeenBy = [&](const FPlayer& Of)
    {
        const TSharedPointer<FLobbyDetails> Held = Of.Component<FLobbyClient>()->FindPresenceLobby(Of.ProductUser);
        return Held ? Held->GetOwnerUserId() : FProductUserId();
    };
    ASSERT_TRUE(TickUntil([&] { return OwnerSeenBy(One) == Two.ProductUser && OwnerSeenBy(Two) == Two.ProductUser; }));

    // The new owner removes player1, whose lobby state then reaches its active-lobby document.
    const FSocialOverlayIntent Removed = Intent(Two, RemoveOne);
    ASSERT_TRUE(TickUntil([&] { return Ended(Two, Removed); }));
    EXPECT_EQ(Published(Two, Removed)->Status.GetValue(), EIntentStatus::Complete) << CodeOf(Published(Two, Removed));
    ASSERT_TRUE(TickUntil([&] { return Docs(Two).Documents.LobbyMembers.Find(One.Account) == nullptr; }));
    ASSERT_TRUE(TickUntil([&] { return !One.Component<FLobbyClient>()->FindPresenceLobby(One.ProductUser); }));

    // Player1 is in no lobby now: its promote and remove fail with their own texts.
    FPromoteLobbyMemberIntent PromoteTwo;
    PromoteTwo.Payload.AccountId = KeyOf(Two);
    FRemoveFromLobbyIntent RemoveTwo;
    RemoveTwo.Payload.AccountId = KeyOf(Two);
    const FSocialOverlayIntent NoPromote = Intent(One, PromoteTwo);
    const FSocialOverlayIntent NoRemove = Intent(One, RemoveTwo);
    ASSERT_TRUE(TickUntil([&] { return Ended(One, NoPromote) && Ended(One, NoRemove); }));
    EXPECT_EQ(CodeOf(Published(One, NoPromote)), "TAV_NotFound");
    EXPECT_EQ(MessageOf(Published(One, NoPromote)), "Unable to find lobby.");
    EXPECT_EQ(CodeOf(Published(One, NoRemove)), "TAV_NotFound");
    EXPECT_EQ(MessageOf(Published(One, NoRemove)),
              "Unable to find presence lobby for user (" + Narrow(One.Account.ToRedactedString()) + ").");

    // Leaving names the lobby in any letter case; the game is asked on a later tick, the intent waits for it.
    std::vector<std::string> Leaves;
    const TAV_Lobby_AddNotifyLeaveLobbyRequestedOptions Listen{1};
    const uint64 Listener = TAV_Lobby_AddNotifyLeaveLobbyRequested(
        Lobby(Two), &Listen, &Leaves,
        [](const TAV_Lobby_LeaveLobbyRequestedCallbackInfo* Info)
        { static_cast<std::vector<std::string>*>(Info->ClientData)->emplace_back(Info->LobbyId); });
    std::string Upper = LobbyId;
    for (char& Letter : Upper)
        Letter = char(std::toupper(static_cast<unsigned char>(Letter)));
    FLeaveLobbyIntent Leave;
    Leave.LobbyId = Wide(Upper);
    const FSocialOverlayIntent Leaving = Intent(Two, Leave);
    EXPECT_EQ(Leaving.Status.Status.GetValue(), EIntentStatus::Processing);
    EXPECT_TRUE(Leaves.empty());
    ASSERT_TRUE(TickUntil([&] { return !Leaves.empty(); }));
    EXPECT_EQ(Leaves[0], LobbyId);
    TAV_Lobby_RemoveNotifyLeaveLobbyRequested(Lobby(Two), Listener);
    Leave.LobbyId = FWideString(u"no-such-lobby");
    const FSocialOverlayIntent Unknown = Intent(Two, Leave);
    ASSERT_TRUE(TickUntil([&] { return Ended(Two, Unknown); }));
    EXPECT_EQ(MessageOf(Published(Two, Unknown)), "Unable to find lobby or session with the given id (no-such-lobby).");
    EXPECT_EQ(CodeOf(Intent(Two, FLeaveLobbyIntent{})), "TAV_InvalidParameters");
}

// A request to join is listed with its time; rejecting removes it before the page hears the end; accepting with no
// route leaves it; accepting from a lobby invites the requester and only then removes it.
TEST_F(GameFeatureTest, RequestsToJoinAreListedRejectedAndAccepted)
{
    const auto Ask = [&]()
    {
        FDone Done;
        const TAV_CustomInvites_SendRequestToJoinOptions Options{1, Two.ProductUser.Handle, One.ProductUser.Handle};
        TAV_CustomInvites_SendRequestToJoin(Two.Handle<TAV_HCustomInvites, FCustomInvitesClient>(), &Options, &Done,
                                            &OnCodeDone<TAV_CustomInvites_SendRequestToJoinCallbackInfo>);
        EXPECT_TRUE(TickUntil([&] { return Done.Calls > 0; }));
        EXPECT_EQ(Done.Result, TAV_Success);
        EXPECT_TRUE(TickUntil([&] { return Docs(One).Documents.RequestsToJoin.Find(Two.Account) != nullptr; }));
    };
    Ask();
    const FOverlayRequestToJoin* Entry = Docs(One).Documents.RequestsToJoin.Find(Two.Account);
    ASSERT_NE(Entry, nullptr);
    EXPECT_TRUE(Entry->LastUpdatedTime.IsSet());
    EXPECT_EQ(Entry->FriendId.GetValue(), Two.Account);

    std::vector<std::string> Rejected;
    const TAV_CustomInvites_AddNotifyRequestToJoinRejectedOptions Listen{1};
    const uint64 Listener = TAV_CustomInvites_AddNotifyRequestToJoinRejected(
        One.Handle<TAV_HCustomInvites, FCustomInvitesClient>(), &Listen, &Rejected,
        [](const TAV_CustomInvites_OnRequestToJoinRejectedCallbackInfo* Info)
        { static_cast<std::vector<std::string>*>(Info->ClientData)->push_back("rejected"); });
    FRejectRequestToJoinIntent Reject;
    Reject.FriendId = Wide(Two.IdText());
    const FSocialOverlayIntent Rejecting = Intent(One, Reject);
    ASSERT_TRUE(TickUntil([&] { return Ended(One, Rejecting); }));
    EXPECT_EQ(Published(One, Rejecting)->Status.GetValue(), EIntentStatus::Complete);
    EXPECT_EQ(Docs(One).Documents.RequestsToJoin.Find(Two.Account), nullptr);
    ASSERT_TRUE(TickUntil([&] { return !Rejected.empty(); }));
    TAV_CustomInvites_RemoveNotifyRequestToJoinRejected(One.Handle<TAV_HCustomInvites, FCustomInvitesClient>(),
                                                        Listener);
    // A second answer finds nothing to answer; an id that is no account id is refused before it goes anywhere.
    const FSocialOverlayIntent Again = Intent(One, Reject);
    ASSERT_TRUE(TickUntil([&] { return Ended(One, Again); }));
    EXPECT_EQ(CodeOf(Published(One, Again)), "TAV_InvalidState");
    EXPECT_EQ(MessageOf(Published(One, Again)), "Request To Join does not exist");
    for (const char16_t* Text : {u"", u"../control", u"a b"})
    {
        FSendRequestToJoinIntent Send;
        Send.FriendId = FWideString(Text);
        EXPECT_EQ(CodeOf(Intent(One, Send)), "TAV_InvalidParameters") << Narrow(FWideString(Text));
    }

    // Accepting while no route reaches the requester: the request stays.
    Ask();
    FAcceptRequestToJoinIntent Accept;
    Accept.FriendId = Wide(Two.IdText());
    const FSocialOverlayIntent NoRoute = Intent(One, Accept);
    ASSERT_TRUE(TickUntil([&] { return Ended(One, NoRoute); }));
    EXPECT_EQ(MessageOf(Published(One, NoRoute)), "No route to player.");
    EXPECT_NE(Docs(One).Documents.RequestsToJoin.Find(Two.Account), nullptr);
    EXPECT_TRUE(One.Component<FCustomInvitesClient>()->FindRequestToJoin(One.ProductUser, Two.ProductUser));

    // As friends, from a lobby: the requester is invited, then the request goes.
    BecomeFriends();
    CreateLobby(One);
    ASSERT_TRUE(TickUntil(
        [&] {
            return Docs(One).Documents.GameInfo.IsSet() && Docs(One).Documents.GameInfo.GetValue().IsLobby.GetValue();
        }));
    const FSocialOverlayIntent Accepted = Intent(One, Accept);
    ASSERT_TRUE(TickUntil([&] { return Ended(One, Accepted); }));
    EXPECT_EQ(Published(One, Accepted)->Status.GetValue(), EIntentStatus::Complete) << CodeOf(Published(One, Accepted));
    EXPECT_EQ(Docs(One).Documents.RequestsToJoin.Find(Two.Account), nullptr);
    EXPECT_FALSE(One.Component<FCustomInvitesClient>()->FindRequestToJoin(One.ProductUser, Two.ProductUser));
    ASSERT_TRUE(TickUntil(
        [&]
        { return Two.Component<FLobbyClient>()->FindInviteFromSender(Two.ProductUser, One.ProductUser) != nullptr; }));
}
} // namespace
