// The identity against the local backend: a Steam user's game-reported platform login resolves to the account and
// product user linked to that Steam id, and the game hears of it a tick after, with both ids.
#include "Sdk/Platform/IntegratedPlatformProvider.h"
#include "Sdk/Services/Auth/AccountUtil.h"
#include "Sdk/Services/IntegratedPlatform/IntegratedPlatformBase.h"
#include "Support/SteamRuntimeTest.h"
#include "Support/TwoPlayerFixture.h"
#include "tav_integrated_platform.h"

#include <gtest/gtest.h>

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
};
} // namespace

TEST_F(IntegratedIdentityBackend, APlatformLoginResolvesItsAccountAndProductUserThenIsTold)
{
    // A third account, linked to the Steam id, logs in on player one's platform through Auth and Connect.
    TavTest::FPlayer Steam;
    Steam.Platform = One.Platform;
    Backend().Control("POST", "/control/accounts",
                      std::string("{\"username\":\"steamy@example.com\",\"password\":\"pw\",\"display_name\":"
                                  "\"Steamy\",\"external\":{\"steam\":\"") +
                          SteamNumber + "\"}}");
    LogIn(Steam, "steamy@example.com", false);
    LogInProductUser(Steam);

    ASSERT_TRUE(TavTest::ApplySteamOnTestRuntime(*One.Platform, 0x80, 76561197960287931ull));
    const TSharedPointer<IIntegratedIdentity> Identity =
        One.Platform->GetIntegratedPlatform(GetSteamPlatformType())->GetIdentityService();
    ASSERT_TRUE(Identity);
    const TAV_IntegratedPlatform_AddNotifyUserLoginStatusChangedOptions AddOptions{1};
    const uint64 Listener = One.Platform->AddNotifyUserLoginStatusChanged(&AddOptions, nullptr, &RecordIdentityLogin);
    GIdentityTold.clear();

    const TAV_IntegratedPlatform_SetUserLoginStatusOptions Options{1, "STEAM", SteamNumber, TAV_LS_LoggedIn};
    ASSERT_EQ(One.Platform->SetUserLoginStatus(&Options), TAV_Success);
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
