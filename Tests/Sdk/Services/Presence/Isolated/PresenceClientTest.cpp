/// \file The presence client's sending side through its exported functions, with two players logged in on the
/// local test backend: one update request per change on a later tick, identical changes skipped, several calls of
/// one frame answered by one request, the own presence-changed notification, Offline, refusals and logout.
#include "Sdk/Services/Presence/PresenceClient.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Platform/PlatformProcess.h"
#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Support/TwoPlayerFixture.h"
#include "tav_ecom.h"
#include "tav_presence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::FPlayer;
using TavTest::Narrow;

void ReleaseHandle(TAV_HPresenceModification Handle)
{
    TAV_Ecom_Transaction_Release(reinterpret_cast<TAV_Ecom_HTransaction>(Handle));
}

struct FAnswers
{
    std::vector<TAV_EResult> Codes;
};

void OnSet(const TAV_Presence_SetPresenceCallbackInfo* Info)
{
    static_cast<FAnswers*>(Info->ClientData)->Codes.push_back(Info->ResultCode);
}

class PresenceClientTest : public TavTest::FTwoPlayerTest
{
protected:
    void SetUp() override
    {
        Services["Presence"] = "/presence";
        FTwoPlayerTest::SetUp();
    }
    static TAV_HPresence Presence(const FPlayer& Player) { return Player.Handle<TAV_HPresence, FPresenceClient>(); }

    // A modification of Player with the given status, rich text and one data record.
    static TAV_HPresenceModification Modify(const FPlayer& Player, TAV_Presence_EStatus Status, const char* Text,
                                            const char* Key = nullptr, const char* Value = nullptr)
    {
        const TAV_Presence_CreatePresenceModificationOptions Create{1, Player.Account.Handle};
        TAV_HPresenceModification Handle = nullptr;
        EXPECT_EQ(TAV_Presence_CreatePresenceModification(Presence(Player), &Create, &Handle), TAV_Success);
        const TAV_PresenceModification_SetStatusOptions SetStatus{1, Status};
        EXPECT_EQ(TAV_PresenceModification_SetStatus(Handle, &SetStatus), TAV_Success);
        if (Text)
        {
            const TAV_PresenceModification_SetRawRichTextOptions SetText{1, Text};
            EXPECT_EQ(TAV_PresenceModification_SetRawRichText(Handle, &SetText), TAV_Success);
        }
        if (Key)
        {
            const TAV_Presence_DataRecord Record{1, Key, Value};
            const TAV_PresenceModification_SetDataOptions SetData{1, 1, &Record};
            EXPECT_EQ(TAV_PresenceModification_SetData(Handle, &SetData), TAV_Success);
        }
        return Handle;
    }
    static void Set(const FPlayer& Player, TAV_HPresenceModification Handle, FAnswers& Answers)
    {
        const TAV_Presence_SetPresenceOptions Options{1, Player.Account.Handle, Handle};
        TAV_Presence_SetPresence(Presence(Player), &Options, &Answers, &OnSet);
    }
    // The backend's document of the player, as another instance would see it.
    static FJsonVariant Document(const FPlayer& Player)
    {
        return TavTest::ParseWebJson(Backend().Control("GET", "/control/presence/" + Player.IdText(), ""));
    }
    static int32 Patches() { return CountRequests("PATCH", "/presence/"); }
    static int32 Deletes() { return CountRequests("DELETE", "/presence/"); }
};

TEST_F(PresenceClientTest, AnUpdateIsSentOnALaterTickWithTheRecordAndThePlatformKeys)
{
    struct FChanged
    {
        std::vector<std::pair<TAV_VellAccountId, TAV_VellAccountId>> Pairs;
    } Changed;
    const TAV_Presence_AddNotifyOnPresenceChangedOptions Listen{1};
    const TAV_NotificationId Id = TAV_Presence_AddNotifyOnPresenceChanged(
        Presence(Two), &Listen, &Changed,
        [](const TAV_Presence_PresenceChangedCallbackInfo* Info)
        { static_cast<FChanged*>(Info->ClientData)->Pairs.emplace_back(Info->LocalUserId, Info->PresenceUserId); });
    ASSERT_NE(Id, 0u);
    const TAV_Presence_AddNotifyOnPresenceChangedOptions Bad{2};
    EXPECT_EQ(TAV_Presence_AddNotifyOnPresenceChanged(Presence(Two), &Bad, nullptr,
                                                      [](const TAV_Presence_PresenceChangedCallbackInfo*) {}),
              0u);

    const TAV_HPresenceModification Handle =
        Modify(Two, TAV_PS_Away, "In the caves", "TAV_PlatformPresence", "{\"local\":1}");
    const TAV_PresenceModification_SetJoinInfoOptions Join{1, "join-token"};
    ASSERT_EQ(TAV_PresenceModification_SetJoinInfo(Handle, &Join), TAV_Success);
    FAnswers Answers;
    Set(Two, Handle, Answers);
    EXPECT_TRUE(Answers.Codes.empty()) << "answered on a later tick";
    ASSERT_TRUE(TickUntil([&] { return !Answers.Codes.empty(); }));
    EXPECT_EQ(Answers.Codes, std::vector<TAV_EResult>{TAV_Success});
    EXPECT_EQ(Patches(), 1);

    const FJsonVariant Doc = Document(Two);
    ASSERT_NE(Doc.GetMember(u"perNs").GetArray(), nullptr);
    ASSERT_EQ(Doc.GetMember(u"perNs").GetArray()->Num(), 1);
    const FJsonVariant& Ns = (*Doc.GetMember(u"perNs").GetArray())[0];
    EXPECT_EQ(Narrow(*Ns.GetMember(u"status").GetString()), "away");
    EXPECT_EQ(Narrow(*Ns.GetMember(u"activity").GetMember(u"value").GetString()), "In the caves");
    const FJsonVariant& Props = Ns.GetMember(u"props");
    ASSERT_NE(Props.GetMember(u"TAV_JoinInfo").GetString(), nullptr);
    EXPECT_EQ(Narrow(*Props.GetMember(u"TAV_JoinInfo").GetString()), "join-token");
    for (const char16_t* Key : {u"TAV_Platform", u"TAV_IntegratedPlatform", u"TAV_OnlinePlatformType",
                                u"TAV_ProductVersion", u"TAV_ProductName"})
        EXPECT_NE(Props.GetMember(Key).GetString(), nullptr) << Narrow(Key);
    EXPECT_EQ(Narrow(*Props.GetMember(u"TAV_ProductVersion").GetString()), "1.0");
    EXPECT_EQ(Props.GetMember(u"TAV_PlatformPresence").GetString(), nullptr) << "platform presence stays local";

    // The own record keeps the platform presence; the own-id notification fires on a following tick.
    const FPresenceRecord* Own = Two.Component<FPresenceClient>()->GetCachedPresencePrivate(Two.Account, Two.Account);
    ASSERT_NE(Own, nullptr);
    EXPECT_NE(Own->Records.Find(FWideString(u"tav_platformpresence")), nullptr);
    ASSERT_TRUE(TickUntil([&] { return !Changed.Pairs.empty(); }));
    EXPECT_EQ(Changed.Pairs.front(), std::make_pair(Two.Account.Handle, Two.Account.Handle));
    TAV_Presence_RemoveNotifyOnPresenceChanged(Presence(Two), Id);
    TAV_Presence_RemoveNotifyOnPresenceChanged(Presence(Two), 987654);
    ReleaseHandle(Handle);
}

TEST_F(PresenceClientTest, OneFrameOneRequestIdenticalChangesSkippedAndOffline)
{
    const TAV_HPresenceModification First = Modify(One, TAV_PS_Online, "menu");
    const TAV_HPresenceModification Second = Modify(One, TAV_PS_DoNotDisturb, nullptr, "level", "3");
    FAnswers Answers;
    Set(One, First, Answers);
    Set(One, Second, Answers);
    ASSERT_TRUE(TickUntil([&] { return Answers.Codes.size() == 2; }));
    EXPECT_EQ(Answers.Codes, (std::vector<TAV_EResult>{TAV_Success, TAV_Success}));
    EXPECT_EQ(Patches(), 1) << "both merged into one request";
    const FPresenceRecord* Own = One.Component<FPresenceClient>()->GetCachedPresencePrivate(One.Account, One.Account);
    ASSERT_NE(Own, nullptr);
    EXPECT_EQ(Own->Status, TAV_PS_DoNotDisturb);
    EXPECT_EQ(Own->RichText, FWideString(u"menu"));

    // Only the letter case differs: skipped, answered with success, nothing sent.
    const TAV_HPresenceModification Same = Modify(One, TAV_PS_DoNotDisturb, "MENU", "LEVEL", "3");
    Answers.Codes.clear();
    Set(One, Same, Answers);
    ASSERT_TRUE(TickUntil([&] { return !Answers.Codes.empty(); }));
    EXPECT_EQ(Answers.Codes, std::vector<TAV_EResult>{TAV_Success});
    EXPECT_EQ(Patches(), 1);
    bool bSkipped = false;
    for (const std::u16string& Line : TakeCategoryTexts("LogTAVPresence"))
        bSkipped |= Line.find(u"Skipping updating Presence to DoNotDisturb.") != std::u16string::npos;
    EXPECT_TRUE(bSkipped);

    // A refresh (foreground or network online) sends the same record again.
    One.Component<FPresenceClient>()->ForcePresenceRefresh();
    Answers.Codes.clear();
    Set(One, Same, Answers);
    ASSERT_TRUE(TickUntil([&] { return !Answers.Codes.empty(); }));
    EXPECT_EQ(Patches(), 2);

    // Offline withdraws the presence once; again is answered without a request.
    const TAV_HPresenceModification Offline = Modify(One, TAV_PS_Offline, nullptr);
    for (int32 Round = 0; Round < 2; ++Round)
    {
        Answers.Codes.clear();
        Set(One, Offline, Answers);
        ASSERT_TRUE(TickUntil([&] { return !Answers.Codes.empty(); }));
        EXPECT_EQ(Answers.Codes, std::vector<TAV_EResult>{TAV_Success});
        EXPECT_EQ(Deletes(), 1);
    }
    EXPECT_EQ(Document(One).GetMember(u"perNs").GetArray()->Num(), 0);
    for (TAV_HPresenceModification Handle : {First, Second, Same, Offline})
        ReleaseHandle(Handle);
}

TEST_F(PresenceClientTest, RefusalsAnswerAtOnceAndLogoutCancelsWaitingCalls)
{
    FAnswers Answers;
    const TAV_HPresenceModification Fresh = [&]
    {
        const TAV_Presence_CreatePresenceModificationOptions Create{1, One.Account.Handle};
        TAV_HPresenceModification Handle = nullptr;
        EXPECT_EQ(TAV_Presence_CreatePresenceModification(Presence(One), &Create, &Handle), TAV_Success);
        return Handle;
    }();
    const TAV_HPresenceModification Away = Modify(One, TAV_PS_Away, "x");
    struct FCase
    {
        TAV_Presence_SetPresenceOptions Options;
        TAV_EResult Expected;
    };
    const FCase Cases[] = {
        {{2, One.Account.Handle, Away}, TAV_IncompatibleVersion},
        {{1, Two.Account.Handle, Away}, TAV_InvalidUser},
        {{1, One.Account.Handle, nullptr}, TAV_InvalidParameters},
        {{1, One.Account.Handle, Fresh}, TAV_NoChange},
    };
    for (const FCase& Case : Cases)
    {
        Answers.Codes.clear();
        TAV_Presence_SetPresence(Presence(One), &Case.Options, &Answers, &OnSet);
        EXPECT_EQ(Answers.Codes, std::vector<TAV_EResult>{Case.Expected});
    }

    // 33 keys on one modification: refused when merged.
    const TAV_HPresenceModification Many = Modify(One, TAV_PS_Online, nullptr);
    for (int32 Index = 0; Index < 33; ++Index)
    {
        const std::string Key = "k" + std::to_string(Index);
        const TAV_Presence_DataRecord Record{1, Key.c_str(), "v"};
        const TAV_PresenceModification_SetDataOptions SetData{1, 1, &Record};
        ASSERT_EQ(TAV_PresenceModification_SetData(Many, &SetData), TAV_Success);
    }
    Answers.Codes.clear();
    Set(One, Many, Answers);
    EXPECT_EQ(Answers.Codes, std::vector<TAV_EResult>{TAV_Presence_DataLengthInvalid});

    // A call still waiting when the user logs out (the platform's login hook, before any tick) is canceled,
    // never left hanging, and nothing is sent for it afterwards.
    Answers.Codes.clear();
    Set(One, Away, Answers);
    One.Component<FPresenceClient>()->HandleLoginStatusChanged(One.Account, TAV_LS_LoggedIn, TAV_LS_NotLoggedIn);
    EXPECT_EQ(Answers.Codes, std::vector<TAV_EResult>{TAV_Canceled});
    Settle();
    EXPECT_EQ(Patches(), 0);
    EXPECT_EQ(Answers.Codes.size(), 1u);
    EXPECT_EQ(One.Component<FPresenceClient>()->GetCachedPresencePrivate(One.Account, One.Account), nullptr);
    for (TAV_HPresenceModification Handle : {Fresh, Away, Many})
        ReleaseHandle(Handle);
}
TEST_F(PresenceClientTest, ReleasingThePlatformWithdrawsAnOnlinePresence)
{
    const TAV_HPresenceModification Away = Modify(Two, TAV_PS_Away, "brb");
    FAnswers Answers;
    Set(Two, Away, Answers);
    ASSERT_TRUE(TickUntil([&] { return !Answers.Codes.empty(); }));
    ASSERT_EQ(Document(Two).GetMember(u"perNs").GetArray()->Num(), 1);
    ReleaseHandle(Away);

    // One never set a presence, but its connection's "connected" message made it Online: it is withdrawn too.
    One.Platform->Shutdown();
    One.Platform.Reset();
    EXPECT_EQ(Deletes(), 1);
    Two.Platform->Shutdown();
    Two.Platform.Reset();
    EXPECT_EQ(Deletes(), 2);
    EXPECT_EQ(Document(Two).GetMember(u"perNs").GetArray()->Num(), 0);
}
TEST_F(PresenceClientTest, LogoutWithdrawsThePresenceBeforeTheTokenGoes)
{
    const TAV_HPresenceModification Online = Modify(One, TAV_PS_Online, "lobby");
    FAnswers Answers;
    Set(One, Online, Answers);
    ASSERT_TRUE(TickUntil([&] { return !Answers.Codes.empty(); }));
    ReleaseHandle(Online);
    ASSERT_EQ(Document(One).GetMember(u"perNs").GetArray()->Num(), 1);
    ASSERT_TRUE(LogOut(One));
    EXPECT_EQ(Deletes(), 1);
    EXPECT_EQ(Document(One).GetMember(u"perNs").GetArray()->Num(), 0);
}
// A short refresh period from the configuration stands in for the default minute.
class PresenceAutoUpdateTest : public PresenceClientTest
{
protected:
    void SetUp() override
    {
        ExtraConfig = "[PresenceClient]\nPresenceAutoUpdateInSeconds=0.3\n";
        PresenceClientTest::SetUp();
    }
};

TEST_F(PresenceAutoUpdateTest, TheOwnRecordIsSentAgainWhenThePeriodHasPassed)
{
    const TAV_HPresenceModification Online = Modify(One, TAV_PS_Online, "waiting");
    FAnswers Answers;
    Set(One, Online, Answers);
    ASSERT_TRUE(TickUntil([&] { return !Answers.Codes.empty(); }));
    ReleaseHandle(Online);
    // The first refresh after the connect may have come before the change (at a random point of the period).
    const int32 Sent = Patches();
    ASSERT_GE(Sent, 1);
    ASSERT_TRUE(TickUntil([&] { return Patches() > Sent; }, 5.0)) << "refreshed without a change";
    EXPECT_EQ(Answers.Codes.size(), 1u) << "a refresh answers no game call";
}

// The platforms' clock runs ahead of the real one by what a test adds.
double GClockOffset = 0.0;
double OffsetSeconds()
{
    return FPlatformClock::Seconds() + GClockOffset;
}

// The default minute, with a clock that a test moves on.
class PresenceReconnectTest : public PresenceClientTest
{
protected:
    void SetUp() override
    {
        GClockOffset = 0.0;
        FPlatformClockSeam::SetForTesting(&OffsetSeconds, nullptr);
        ExtraConfig = "[PresenceClient]\nPresenceAutoUpdateInSeconds=60\n";
        PresenceClientTest::SetUp();
        LogTAVPresence.SetVerbosity(EVerbosity::Verbose);
    }
    void TearDown() override
    {
        PresenceClientTest::TearDown();
        LogTAVPresence.SetVerbosity(EVerbosity::Log);
        FPlatformClockSeam::SetForTesting(nullptr, nullptr);
    }
};

TEST_F(PresenceReconnectTest, TheFirstRefreshAfterAReconnectComesAtARandomPointOfThePeriod)
{
    // Players whose push connections an outage dropped together reconnect close together: refreshes timed a whole
    // period from the reconnect would stay in step for as long as they play.
    std::vector<int32> Seconds;
    for (int32 Round = 0; Round < 6; ++Round)
    {
        // Some frames of play after the last refresh.
        Settle(3);
        // Older than the first reconnect delay, so the close is a drop rather than a failed attempt.
        GClockOffset += 6.0;
        Backend().Control("POST", "/control/push/close", "{\"owner\":\"" + One.IdText() + "\",\"x\":0}");
        ASSERT_TRUE(TickUntil([&] { return !IsPushConnected(One); })) << Round;
        TakeCategoryTexts("LogTAVPresence");
        // Past the drop's reconnect wait (within the first delay, 5 s).
        GClockOffset += 5.1;
        ASSERT_TRUE(TickUntil([&] { return IsPushConnected(One); })) << Round;
        // A second of the clock a tick (only this player, whose refresh is told by the line) until it refreshes.
        int32 Waited = 0;
        const auto Refreshed = [&]
        {
            for (const std::u16string& Line : TakeCategoryTexts("LogTAVPresence"))
            {
                if (Line.find(u"Forcing Presence auto-update.") != Line.npos)
                    return true;
            }
            return false;
        };
        for (One.Platform->Tick(); !Refreshed() && Waited <= 62; ++Waited)
        {
            GClockOffset += 1.0;
            One.Platform->Tick();
        }
        EXPECT_LE(Waited, 61) << Round;
        Seconds.push_back(Waited);
    }
    const auto [Least, Most] = std::minmax_element(Seconds.begin(), Seconds.end());
    EXPECT_GT(*Most - *Least, 5) << "the refreshes keep to one point of the period";
}
} // namespace
