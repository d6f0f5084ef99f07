/// \file The startup invite: a game started with the launcher's four environment variables gets the invite as
/// accepted once its product user logs in, on a later tick; another recipient, broken Base64, a payload without its
/// members and another type each end as the launcher's text says. Its own process: the environment and the
/// account-id registry are process-wide.
#include "Sdk/Services/CustomInvites/CustomInvitesClient.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Text/Base64.h"
#include "Support/TwoPlayerFixture.h"
#include "tav_custominvites.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::FPlayer;
using TavTest::Narrow;
using TavTest::Wide;

struct FSeen
{
    TAV_ProductUserId Local;
    TAV_ProductUserId Sender;
    std::string Id;
    std::string Payload;
};
std::vector<FSeen> GAccepted;
int GReceivedCount = 0;
void OnAccepted(const TAV_CustomInvites_OnCustomInviteAcceptedCallbackInfo* Info)
{
    GAccepted.push_back({Info->LocalUserId, Info->TargetUserId, Info->CustomInviteId, Info->Payload});
}
void OnReceived(const TAV_CustomInvites_OnCustomInviteReceivedCallbackInfo*)
{
    ++GReceivedCount;
}

std::string Base64Of(const std::string& Text)
{
    return Narrow(
        FBase64Codec::EncodeToWideString(reinterpret_cast<const uint8_t*>(Text.data()), int32(Text.size()), false));
}

class CustomInvitesStartupTest : public TavTest::FTwoPlayerTest
{
protected:
    void SetUp() override
    {
        bWithProductUsers = true;
        Services["CustomInvites"] = "/custominvites";
        GAccepted.clear();
        GReceivedCount = 0;
        LogTAVCustomInvites.SetVerbosity(EVerbosity::Verbose);
        FTwoPlayerTest::SetUp();
    }
    void TearDown() override
    {
        for (const char* Name : {"TAV_INVITEID", "TAV_INVITEFROM", "TAV_VELLUSERID", "TAV_PAYLOAD"})
            unsetenv(Name);
        LogTAVCustomInvites.SetVerbosity(EVerbosity::Log);
        FTwoPlayerTest::TearDown();
    }

    // The launcher's variables; the payload's "from" and "to" are the two players unless given.
    void Launch(const std::string& PayloadBase64)
    {
        setenv("TAV_INVITEID", "launcher-invite", 1);
        setenv("TAV_INVITEFROM", One.ProductUserText().c_str(), 1);
        setenv("TAV_VELLUSERID", Two.ProductUserText().c_str(), 1);
        setenv("TAV_PAYLOAD", PayloadBase64.c_str(), 1);
    }
    std::string Payload(const std::string& From, const std::string& To, const std::string& Type,
                        const std::string& Text = "hello")
    {
        return "{\"from\":\"" + From + "\",\"to\":\"" + To +
               "\",\"productId\":\"product-1\",\"payload\":{"
               "\"version\":1,\"inviteId\":\"STARTUP1\",\"payloadString\":\"" +
               Text + "\"}" + (Type.empty() ? std::string() : ",\"type\":\"" + Type + "\"") + "}";
    }

    // Player Two's game starts again (with the environment as it is now); LogInProduct also logs its product user
    // in. The notifications are registered before the login.
    void Restart(bool bLogInProduct)
    {
        Two.Platform->Shutdown();
        Two.Platform.Reset();
        Two.Platform = MakeShared<TavTest::FBackendPlatform>(Services, std::nullopt);
        const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        ASSERT_TRUE(Two.Platform->Init(u"Sample Game", u"1.0", 0, &Options));
        Two.Platform->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        const auto Handle = Two.Handle<TAV_HCustomInvites, FCustomInvitesClient>();
        const TAV_CustomInvites_AddNotifyCustomInviteAcceptedOptions Accepted{1};
        ASSERT_NE(TAV_CustomInvites_AddNotifyCustomInviteAccepted(Handle, &Accepted, nullptr, &OnAccepted), 0u);
        const TAV_CustomInvites_AddNotifyCustomInviteReceivedOptions Received{1};
        ASSERT_NE(TAV_CustomInvites_AddNotifyCustomInviteReceived(Handle, &Received, nullptr, &OnReceived), 0u);
        if (!bLogInProduct)
            return;
        LogIn(Two, Two.Name, false);
        ASSERT_TRUE(TickUntil([&] { return IsPushConnected(Two); }));
        LogInProductUser(Two);
        ASSERT_TRUE(TickUntil([&] { return IsChannelSubscribed(Two); }));
    }
    FCustomInvitesClient& Client() { return *Two.Component<FCustomInvitesClient>(); }
    int CountLines(const std::u16string& Part)
    {
        for (std::u16string& Line : TakeCategoryTexts("LogTAVCustomInvites"))
            Logged.push_back(std::move(Line));
        int Count = 0;
        for (const std::u16string& Line : Logged)
            Count += Line.find(Part) != std::u16string::npos;
        return Count;
    }
    std::vector<std::u16string> Logged;
};

TEST_F(CustomInvitesStartupTest, LauncherInviteArrivesAsAcceptedAfterLogin)
{
    // A launcher's non-ASCII payload arrives intact.
    const std::string Text = "caf\xC3\xA9 \xE2\x98\x95";
    Launch(Base64Of(Payload(One.ProductUserText(), Two.ProductUserText(), "com.vaverazid.p2p.custominvite", Text)));
    Restart(false);
    EXPECT_EQ(CountLines(u"Pending custom invite found"), 1);
    ASSERT_TRUE(Client().GetPendingStartupInvite().IsSet());
    LogIn(Two, Two.Name, false);
    ASSERT_TRUE(TickUntil([&] { return IsPushConnected(Two); }));
    LogInProductUser(Two);
    ASSERT_TRUE(TickUntil([] { return !GAccepted.empty(); }));
    ASSERT_EQ(GAccepted.size(), 1u);
    EXPECT_EQ(GAccepted[0].Local, Two.ProductUser.Handle);
    EXPECT_EQ(GAccepted[0].Sender, One.ProductUser.Handle);
    EXPECT_EQ(GAccepted[0].Id, "STARTUP1");
    EXPECT_EQ(GAccepted[0].Payload, Text);
    EXPECT_EQ(GReceivedCount, 0) << "accepted, not received";
    EXPECT_FALSE(Client().GetPendingStartupInvite().IsSet());
    // The invite is stored, so the game can finalize it.
    const TAV_CustomInvites_FinalizeInviteOptions Finalize{1, One.ProductUser.Handle, Two.ProductUser.Handle,
                                                           "startup1", TAV_Success};
    EXPECT_EQ(TAV_CustomInvites_FinalizeInvite(Two.Handle<TAV_HCustomInvites, FCustomInvitesClient>(), &Finalize),
              TAV_Success);
}

TEST_F(CustomInvitesStartupTest, OtherRecipientBrokenPayloadsAndOtherTypesGiveNothing)
{
    const std::string From = One.ProductUserText();
    const std::string To = Two.ProductUserText();
    const std::string Type = "com.vaverazid.p2p.custominvite";
    struct FCase
    {
        std::string Encoded;
        const char16_t* Line;
        bool bPending;
    };
    const FCase Cases[] = {
        {Base64Of(Payload(From, From, Type)), u"Pending custom invite found", true},
        {"not*base64", u"Failed to decode the startup invite payload", false},
        {Base64Of(Payload(From, To, "")), u"Failed to process the startup invite payload", false},
        {Base64Of("{\"from\":\"" + From + "\",\"to\":\"" + To + "\",\"productId\":7}"),
         u"Failed to process the startup invite payload", false},
        {Base64Of(Payload("", To, Type)), u"Custom Invite payload incomplete", false},
        {Base64Of(Payload(From, To, "com.vaverazid.p2p.CustomInvite")), nullptr, false},
    };
    for (const FCase& Case : Cases)
    {
        Logged.clear();
        TakeCategoryTexts("LogTAVCustomInvites");
        Launch(Case.Encoded);
        Restart(Case.bPending);
        if (Case.Line)
            EXPECT_EQ(CountLines(Case.Line), 1) << Case.Encoded;
        else
            EXPECT_EQ(CountLines(u"nvite"), 0) << "another type is dropped silently";
        EXPECT_EQ(Client().GetPendingStartupInvite().IsSet(), Case.bPending) << Case.Encoded;
        Settle();
        EXPECT_TRUE(GAccepted.empty()) << Case.Encoded;
        EXPECT_FALSE(Client().FindReceivedInvite(Two.ProductUser, One.ProductUser));
    }
}
} // namespace
