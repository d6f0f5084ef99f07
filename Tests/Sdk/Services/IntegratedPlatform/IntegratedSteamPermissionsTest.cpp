// The Steam permissions service through IIntegratedPermissions against the test runtime: local users that must be
// logged into Steam, targets the Steam user blocked or ignored, failed resolutions, and a service gone before its
// answer.
#include "Sdk/Services/IntegratedPlatform/Steam/IntegratedSteam.h"
#include "Support/SteamRuntimeTest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace Vell::Tarnwick;

namespace
{
constexpr uint64 GPermSteamBase = 76561197960265728ull;
constexpr uint64 GPermOwnSteamId = GPermSteamBase + 2000;

class SteamPermissionsService : public TavTest::FSteamRuntimeTest
{
protected:
    void SetUp() override
    {
        FSteamRuntimeTest::SetUp();
        ASSERT_TRUE(OpenRuntimeLoggedOn(GPermOwnSteamId));
        Local = FVellAccountId::FromString(u"steam-permissions-local");
        Provider = StartSteamProvider(0);
        ASSERT_TRUE(Provider);
        Permissions = Provider->GetPermissionsService();
        User = Provider->GetIdentityService()->FindLocalUser(SteamUser(GPermOwnSteamId));
        ASSERT_TRUE(Permissions && User);
        User->SetVellAccountId(Local);
        Platform->Tick();
        ASSERT_EQ(User->GetPlatformLoginStatus(), 2);
    }
    void TearDown() override
    {
        Permissions.Reset();
        if (Provider)
            Provider->Shutdown();
        Provider.Reset();
        FSteamRuntimeTest::TearDown();
    }
    static FIntegratedPlatformAccountId SteamUser(uint64 Number)
    {
        return FIntegratedPlatformAccountId::FromString(GetSteamPlatformType(), TavTest::Wide(std::to_string(Number)));
    }
    static FAccountIdVariant Variant(const FIntegratedPlatformAccountId& Id)
    {
        return FAccountIdVariant::FromIntegratedPlatformAccountId(Id);
    }
    static FAccountIdVariant Variant(FVellAccountId Id)
    {
        FAccountIdVariant Out;
        Out.Value = Id;
        return Out;
    }
    static FAccountIdVariant Variant(FProductUserId Id)
    {
        FAccountIdVariant Out;
        Out.Value = Id;
        return Out;
    }
    // The code of one query, which must arrive on a later tick.
    std::optional<TAV_EResult> Privilege(const FAccountIdVariant& Who, EIntegratedPrivilege Which)
    {
        std::optional<TAV_EResult> Code;
        Permissions->QueryLocalPrivilege(Who, Which, [&Code](const FAccountIdVariant&, TAV_EResult R) { Code = R; });
        EXPECT_FALSE(Code) << "never inside the call";
        Settle(Code);
        return Code;
    }
    std::optional<TAV_EResult> Permission(const FAccountIdVariant& Who, const FAccountIdVariant& Target,
                                          EIntegratedPermission Which)
    {
        std::optional<TAV_EResult> Code;
        Permissions->QueryRemoteUserPermission(
            Who, Target, Which, {},
            [&Code](const FAccountIdVariant&, const FAccountIdVariant&, TAV_EResult R) { Code = R; });
        EXPECT_FALSE(Code) << "never inside the call";
        Settle(Code);
        return Code;
    }
    void Settle(const std::optional<TAV_EResult>& Code)
    {
        for (int32 Tick = 0; Tick < 4 && !Code; ++Tick)
            Platform->Tick();
    }

    FVellAccountId Local;
    TSharedPointer<FIntegratedSteam> Provider;
    TSharedPointer<IIntegratedPermissions> Permissions;
    TSharedPointer<FLocalPlatformUser> User;
};
} // namespace

TEST_F(SteamPermissionsService, AnswersTheTableOfItsTwoRules)
{
    const uint64 Blocked = GPermSteamBase + 1, Ignored = GPermSteamBase + 2, IgnoredFriend = GPermSteamBase + 3,
                 Friend = GPermSteamBase + 4, Stranger = GPermSteamBase + 5;
    Runtime.SetFriend(Blocked, 1, 1, "Blocked");
    Runtime.SetFriend(Ignored, 5, 1, "Ignored");
    Runtime.SetFriend(IgnoredFriend, 6, 1, "Ignored friend");
    Runtime.SetFriend(Friend, 3, 1, "Friend");
    const EIntegratedPermission AllPermissions[] = {EIntegratedPermission::CanCommunicateVoiceOnline,
                                                    EIntegratedPermission::CanCommunicateTextOnline,
                                                    EIntegratedPermission::CanUseUserGeneratedContent};
    struct FCase
    {
        FAccountIdVariant Target;
        TAV_EResult Code;
    };
    const FIntegratedPlatformAccountId OtherPlatform =
        FIntegratedPlatformAccountId::FromString(FInternedName::FromWideCString(u"PSN"), u"12345");
    const FCase Cases[] = {
        {Variant(SteamUser(Blocked)), TAV_Permission_ChatRestriction},
        {Variant(SteamUser(Ignored)), TAV_Permission_ChatRestriction},
        {Variant(SteamUser(IgnoredFriend)), TAV_Permission_ChatRestriction},
        {Variant(SteamUser(Friend)), TAV_Success},
        {Variant(SteamUser(Stranger)), TAV_Success},
        // The resolution's own failure passes on.
        {Variant(OtherPlatform), TAV_InvalidUser},
        {FAccountIdVariant(), TAV_InvalidUser},
    };
    for (const FCase& Case : Cases)
    {
        for (const EIntegratedPermission Which : AllPermissions)
        {
            const std::optional<TAV_EResult> Code = Permission(Variant(Local), Case.Target, Which);
            ASSERT_TRUE(Code) << TavTest::Narrow(Case.Target.ToLogString());
            EXPECT_EQ(*Code, Case.Code) << TavTest::Narrow(Case.Target.ToLogString()) << " " << int32(Which);
        }
    }
    for (int32 Which = 0; Which <= int32(EIntegratedPrivilege::CanPlayCrossPlay); ++Which)
        EXPECT_EQ(Privilege(Variant(Local), EIntegratedPrivilege(Which)), TAV_Success) << Which;
}

TEST_F(SteamPermissionsService, LocalUsersNotLoggedIntoSteamAreRefused)
{
    Lines();
    const FAccountIdVariant Target = Variant(SteamUser(GPermSteamBase + 9));
    // Unknown accounts, a product user with no account (logged as the invalid account, redacted), and the Steam user
    // itself once its Steam login is gone.
    const FAccountIdVariant Unknown = Variant(FVellAccountId::FromString(u"steam-permissions-nobody"));
    const FAccountIdVariant Unmapped = Variant(FProductUserId::FromString(u"puid-without-account"));
    for (const FAccountIdVariant& Who : {Unknown, Unmapped})
    {
        EXPECT_EQ(Privilege(Who, EIntegratedPrivilege::CanPlay), TAV_InvalidAuth);
        EXPECT_EQ(Permission(Who, Target, EIntegratedPermission::CanCommunicateTextOnline), TAV_InvalidAuth);
    }
    const std::vector<std::string> Logged = Lines();
    EXPECT_TRUE(Has(Logged, "QueryLocalPrivilege() Specified local user (...) is not logged into Steam."));
    EXPECT_TRUE(Has(Logged, "QueryRemoteUserPermission() Specified local user (...) is not logged into Steam."));
    User->SetPlatformLoginStatus(1);
    EXPECT_EQ(Privilege(Variant(Local), EIntegratedPrivilege::CanPlayOnline), TAV_InvalidAuth);
    EXPECT_EQ(Permission(Variant(Local), Target, EIntegratedPermission::CanUseUserGeneratedContent), TAV_InvalidAuth);
}

TEST_F(SteamPermissionsService, AServiceGoneBeforeItsAnswerAnswersCanceled)
{
    Lines();
    std::optional<TAV_EResult> Code;
    Permissions->QueryRemoteUserPermission(
        Variant(Local), Variant(SteamUser(GPermSteamBase + 1)), EIntegratedPermission::CanCommunicateVoiceOnline, {},
        [&Code](const FAccountIdVariant&, const FAccountIdVariant&, TAV_EResult R) { Code = R; });
    Permissions.Reset();
    Provider->Shutdown();
    Settle(Code);
    EXPECT_EQ(Code, TAV_Canceled);
    EXPECT_TRUE(Has(Lines(), "QueryRemoteUserPermission() Unable to locate integrated steam permissions."));
}
