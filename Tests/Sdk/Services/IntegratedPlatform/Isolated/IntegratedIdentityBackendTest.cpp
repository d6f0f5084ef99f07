// The identity against the local backend: a Steam user's game-reported platform login resolves to the account and
// product user linked to that Steam id, and the game hears of it a tick after, with both ids.
#include "Sdk/Platform/IntegratedPlatformProvider.h"
#include "Sdk/Services/Accounts/AccountUtil.h"
#include "Sdk/Services/IntegratedPlatform/IntegratedPlatformBase.h"
#include "Support/SteamRuntimeTest.h"
#include "Support/TwoPlayerFixture.h"
#include "tav_integrated_platform.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Vell::Tarnwick;

namespace
{
constexpr const char* SteamNumber = "76561197960287931";

struct FToldLogin
{
    std::string User;
    TAV_VellAccountId Account = nullptr;
    TAV_ProductUserId ProductUser = nullptr;
    int32 Previous = -1;
    int32 Current = -1;
};
std::vector<FToldLogin> GIdentityTold;
void RecordIdentityLogin(const TAV_IntegratedPlatform_UserLoginStatusChangedCallbackInfo* Info)
{
    GIdentityTold.push_back({Info->LocalPlatformUserId, Info->AccountId, Info->ProductUserId, Info->PreviousLoginStatus,
                             Info->CurrentLoginStatus});
}

class IntegratedIdentityBackend : public TavTest::FTwoPlayerTest
{
protected:
    IntegratedIdentityBackend() { bWithProductUsers = true; }
    // A third account, linked to the Steam id, logs in on player one's platform through Auth and Connect, and Steam
    // comes with the game reporting the platform logins.
    void StartSteamPlayer(TavTest::FPlayer& Steam, const std::string& Name, const char* Number)
    {
        Steam.Platform = One.Platform;
        Backend().Control("POST", "/control/accounts",
                          "{\"username\":\"" + Name +
                              "\",\"password\":\"pw\",\"display_name\":\"Steamy\","
                              "\"external\":{\"steam\":\"" +
                              Number + "\"}}");
        LogIn(Steam, Name, false);
        LogInProductUser(Steam);
        ASSERT_TRUE(TavTest::ApplySteamOnTestRuntime(*One.Platform, 0x80, std::stoull(Number)));
    }
    void ReportSteamLogin(const char* Number)
    {
        const TAV_IntegratedPlatform_SetUserLoginStatusOptions Options{1, "STEAM", Number, TAV_LS_LoggedIn};
        ASSERT_EQ(One.Platform->SetUserLoginStatus(&Options), TAV_Success);
    }
};
} // namespace

TEST_F(IntegratedIdentityBackend, APlatformLoginResolvesItsAccountAndProductUserThenIsTold)
{
    TavTest::FPlayer Steam;
    StartSteamPlayer(Steam, "steamy@example.com", SteamNumber);
    const TSharedPointer<IIntegratedIdentity> Identity =
        One.Platform->GetIntegratedPlatform(GetSteamPlatformType())->GetIdentityService();
    ASSERT_TRUE(Identity);
    const TAV_IntegratedPlatform_AddNotifyUserLoginStatusChangedOptions AddOptions{1};
    const uint64 Listener =
        One.Platform->AddNotifyUserLoginStatusChanged(&AddOptions, nullptr, TGameFunction(&RecordIdentityLogin));
    GIdentityTold.clear();

    ReportSteamLogin(SteamNumber);
    const FIntegratedPlatformAccountId SteamId =
        FIntegratedPlatformAccountId::FromString(GetSteamPlatformType(), FWideString(u"76561197960287931"));
    const TSharedPointer<FLocalPlatformUser> User = Identity->FindLocalUser(SteamId);
    ASSERT_TRUE(User);
    EXPECT_EQ(User->GetPlatformLoginStatus(), 2);
    EXPECT_TRUE(GIdentityTold.empty()) << "not before the resolution ends and a tick passes";
    ASSERT_TRUE(TickUntil([] { return !GIdentityTold.empty(); }));
    ASSERT_EQ(GIdentityTold.size(), 1u);
    EXPECT_EQ(GIdentityTold[0].User, SteamNumber);
    EXPECT_EQ(GIdentityTold[0].Account, Steam.Account.Handle);
    EXPECT_EQ(GIdentityTold[0].ProductUser, Steam.ProductUser.Handle);
    EXPECT_EQ(GIdentityTold[0].Previous, 0);
    EXPECT_EQ(GIdentityTold[0].Current, 2);
    EXPECT_EQ(User->GetVellLoginStatus(), 2);
    EXPECT_EQ(User->GetConnectLoginStatus(), 2);
    EXPECT_EQ(Identity->FindLocalUserByVellAccountId(Steam.Account), User);
    EXPECT_EQ(Identity->FindLocalUserByProductUserId(Steam.ProductUser), User);

    // The account's logout reaches the user's mirror of it.
    ASSERT_TRUE(LogOut(Steam));
    EXPECT_TRUE(TickUntil([&User] { return User->GetVellLoginStatus() == 0; }));
    One.Platform->RemoveNotifyUserLoginStatusChanged(Listener);
}

TEST_F(IntegratedIdentityBackend, PermissionsTowardsAPlayerWithoutSteamAreTheBasesAndEndCanceledWithTheService)
{
    TavTest::FPlayer Steam;
    StartSteamPlayer(Steam, "steam-permissions@example.com", "76561197960287941");
    ReportSteamLogin("76561197960287941");
    // The integrated-platform lines from here on.
    const auto Logged = [this](const std::u16string& Part)
    {
        int32 Count = 0;
        for (const std::u16string& Line : TakeCategoryTexts("LogTAVIntegratedPlatform"))
            Count += Line.find(Part) != std::u16string::npos;
        return Count;
    };
    const TSharedPointer<IIntegratedPlatform> Provider = One.Platform->GetIntegratedPlatform(GetSteamPlatformType());
    ASSERT_TRUE(TickUntil(
        [&] { return Provider->GetIdentityService()->FindLocalUserByVellAccountId(Steam.Account) != nullptr; }));
    TSharedPointer<IIntegratedPermissions> Permissions = Provider->GetPermissionsService();
    FAccountIdVariant Local;
    Local.Value = Steam.Account;
    FAccountIdVariant Target;
    Target.Value = Two.Account;

    // Player two has no Steam account: the backend says so, and the base answers.
    std::optional<TAV_EResult> Code;
    Permissions->QueryRemoteUserPermission(Local, Target, EIntegratedPermission::CanCommunicateTextOnline, {},
                                           [&Code](const FAccountIdVariant&, const FAccountIdVariant&, TAV_EResult R)
                                           { Code = R; });
    ASSERT_TRUE(TickUntil([&] { return Code.has_value(); }));
    EXPECT_EQ(*Code, TAV_Success);
    EXPECT_GE(Logged(u"doesn't have an associated steam account. Using default permission logic."), 1);

    // The provider shuts down while the backend is still being asked about the target.
    Code.reset();
    Backend().Control("POST", "/control/accounts/lookups", "{\"delay\":0.3}");
    FAccountIdVariant Unknown;
    Unknown.Value = FVellAccountId::FromString(u"feed0000000000000000000000000042");
    Permissions->QueryRemoteUserPermission(Local, Unknown, EIntegratedPermission::CanCommunicateVoiceOnline, {},
                                           [&Code](const FAccountIdVariant&, const FAccountIdVariant&, TAV_EResult R)
                                           { Code = R; });
    Permissions.Reset();
    Provider->Shutdown();
    ASSERT_TRUE(TickUntil([&] { return Code.has_value(); }));
    EXPECT_EQ(*Code, TAV_Canceled);
    EXPECT_EQ(Logged(u"Unable to locate integrated steam permissions."), 1);
}
