/// \file The overlay's preferred display name for a player, decided from the player's user information: under Steam
/// the Steam identity's sanitized name, else the account's name, else the first identity's; failures passed on.
#include "Sdk/Services/UserInfo/PreferredDisplayName.h"

#include "Core/Logging/LogCategories.h"
#include "Sdk/Platform/IntegratedPlatformProvider.h"
#include "Support/LogCapture.h"
#include "Support/SteamRuntimeTest.h"
#include "Support/TestPlatform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vell::Tarnwick;

namespace
{
using Vell::Tarnwick::ResolvePreferredDisplayNameStep;

FExternalUserInfoRecord PreferredNameIdentity(int32 Type, const char16_t* Sanitized)
{
    FExternalUserInfoRecord Identity;
    Identity.AccountType = Type;
    if (Sanitized)
        Identity.DisplayNameSanitized = FWideString(Sanitized);
    return Identity;
}

struct FPreferredNameOutcome
{
    int Calls = 0;
    TAV_EResult Result = TAV_Success;
    std::u16string Name; // empty: none
};

FPreferredNameOutcome DecidePreferredName(const TavTest::FTestPlatform& Made, TAV_EResult Lookup,
                                          const FUserInfoRecord* Record)
{
    FPreferredNameOutcome Out;
    ResolvePreferredDisplayNameStep(Made.Platform, FProductUserId::FromString(u"puid-preferred-1"), Lookup, Record,
                                    [&Out](TAV_EResult Result, const TOptionalValue<FWideString>& Name)
                                    {
                                        ++Out.Calls;
                                        Out.Result = Result;
                                        Out.Name = Name.IsSet() ? *Name.GetValue() : u"";
                                    });
    return Out;
}

class PreferredDisplayName : public TavTest::FProcessLogTest
{
protected:
    void SetUp() override
    {
        TavTest::FProcessLogTest::SetUp();
        Previous = LogTAVUserInfo.GetVerbosity();
        LogTAVUserInfo.SetVerbosity(EVerbosity::Verbose);
    }
    void TearDown() override
    {
        LogTAVUserInfo.SetVerbosity(Previous);
        TavTest::FProcessLogTest::TearDown();
    }
    uint8 Previous = 0;
};
} // namespace

TEST_F(PreferredDisplayName, SteamIdentityThenAccountThenFirstIdentity)
{
    FUserInfoRecord Both;
    Both.DisplayName = FWideString(u"Account");
    Both.ExternalAccounts.Add(1, PreferredNameIdentity(1, u"SteamName"));
    FUserInfoRecord SteamWithoutName = Both;
    SteamWithoutName.ExternalAccounts.Find(1)->DisplayNameSanitized.Reset();
    FUserInfoRecord OnlyOther;
    OnlyOther.ExternalAccounts.Add(2, PreferredNameIdentity(2, u"PsnName"));
    const FUserInfoRecord Nothing{};

    TavTest::FTestPlatform Plain;
    TavTest::FTestPlatform Steam;
    ASSERT_TRUE(TavTest::ApplySteamOnTestRuntime(*Steam.operator->(), 0));

    const struct
    {
        const TavTest::FTestPlatform& Made;
        TAV_EResult Lookup;
        const FUserInfoRecord* Record;
        TAV_EResult Result;
        const char16_t* Name;
    } Cases[] = {
        {Steam, TAV_Success, &Both, TAV_Success, u"SteamName"},
        {Plain, TAV_Success, &Both, TAV_Success, u"Account"},
        {Steam, TAV_Success, &SteamWithoutName, TAV_Success, u"Account"},
        {Plain, TAV_Success, &OnlyOther, TAV_Success, u"PsnName"},
        {Plain, TAV_Success, nullptr, TAV_NotFound, u""},
        {Plain, TAV_Success, &Nothing, TAV_NotFound, u""},
        {Plain, TAV_NoConnection, &Both, TAV_NoConnection, u""},
    };
    int Index = 0;
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Index++);
        const FPreferredNameOutcome Out = DecidePreferredName(Case.Made, Case.Lookup, Case.Record);
        EXPECT_EQ(Out.Calls, 1);
        EXPECT_EQ(Out.Result, Case.Result);
        EXPECT_EQ(Out.Name, Case.Name);
    }
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVUserInfo");
    const auto Has = [&Lines](const std::u16string& Text)
    {
        for (const std::u16string& Line : Lines)
        {
            if (Line.find(Text) != std::u16string::npos)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(Has(u"lookup failed: TAV_NoConnection"));
    EXPECT_TRUE(Has(u"Assigning non-preferred identity type(2) sanitized display name as backup <Redacted>"));
    EXPECT_TRUE(Has(u"no display name found."));
    for (const std::u16string& Line : Lines)
        EXPECT_EQ(Line.find(u"PsnName"), std::u16string::npos) << std::string(Line.begin(), Line.end());
}

TEST_F(PreferredDisplayName, NothingOnceThePlatformIsGone)
{
    TWeakPointer<FVaveRazidPlatform> Gone;
    {
        TavTest::FTestPlatform Short;
        Gone = Short.Platform;
    }
    int Calls = 0;
    const FUserInfoRecord Record{};
    ResolvePreferredDisplayNameStep(Gone, FProductUserId(), TAV_Success, &Record,
                                    [&Calls](TAV_EResult, const TOptionalValue<FWideString>&) { ++Calls; });
    EXPECT_EQ(Calls, 0);
}
