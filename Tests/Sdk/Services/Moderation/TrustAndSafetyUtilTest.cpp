/// \file The trust-and-safety checks on a platform without an integrated platform (the SDK block list alone) and on
/// one whose integrated platform's permissions and block list answer as the test sets: block answers on a later
/// tick, privilege answers that need no integrated platform inside the call, a refused voice permission blocked with
/// one Verbose line, an unimplemented one allowed, a resolver failure blocked, and the instance gone with the
/// platform.
#include "Sdk/Services/Moderation/TrustAndSafetyUtil.h"

#include "Core/Logging/LogCategories.h"
#include "Sdk/Services/Friends/FriendClient.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestIntegratedPlatform.h"
#include "Support/TestPlatform.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;

constexpr uint64 TnsSteamNumber = 76561197960265728ull + 2000;

class TrustAndSafetyUtilTest : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create()); }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        LogTAV.SetVerbosity(EVerbosity::Verbose);
    }
    void TearDown() override
    {
        if (Scripted)
            Scripted->Shutdown();
        LogTAV.SetVerbosity(EVerbosity::Log);
        FProcessLogTest::TearDown();
    }
    // A platform whose "STEAM" is a test provider with scripted friends and permissions.
    void MakeScripted()
    {
        Scripted = MakeShared<FVaveRazidPlatform>(new TavTest::FTestPlatformFactory(false, true));
        const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        ASSERT_TRUE(Scripted->Init(u"Game", u"1", 0, &Options));
        FIntegratedPlatformOptionsContainer Container;
        Container.AppendForTesting(MakeIntegratedPlatformRecord(FInternedName::FromWideCString(u"STEAM"), 4000, 0));
        ASSERT_TRUE(Scripted->ApplyIntegratedPlatformOptions(Container));
        const TSharedPointer<IIntegratedPlatform> Provider =
            Scripted->GetIntegratedPlatform(FInternedName::FromWideCString(u"STEAM"));
        ASSERT_TRUE(Provider);
        Permissions = StaticCastSharedPointer<TavTest::FTestPlatformPermissions>(Provider->GetPermissionsService());
        Friends = StaticCastSharedPointer<TavTest::FTestPlatformFriends>(Provider->GetFriendsService());
        ASSERT_TRUE(Permissions && Friends);
    }
    // Ticks until the answer came (at most 200 ticks); it comes inside the call exactly when bAtOnce.
    template <typename AnswerType, typename AskType>
    std::optional<AnswerType> Ask(FVaveRazidPlatform& Platform, AskType&& Call, bool bAtOnce = false)
    {
        std::optional<AnswerType> Answer;
        Call([&Answer](AnswerType Given) { Answer = Given; });
        EXPECT_EQ(Answer.has_value(), bAtOnce) << "answered inside the call: " << Answer.has_value();
        for (int32 Step = 0; Step < 200 && !Answer; ++Step)
            Platform.Tick();
        return Answer;
    }
    std::optional<bool> Blocked(const TSharedPointer<FVaveRazidPlatform>& Platform, const FAccountIdVariant& Remote,
                                bool bVoice, TOptionalValue<int32> Type = {})
    {
        return Ask<bool>(*Platform,
                         [&](auto&& Done)
                         {
                             FTrustAndSafetyUtil& Util = FTrustAndSafetyUtil::CreateInstance();
                             if (bVoice)
                                 Util.QueryRemoteUserVoiceBlockStatus(Platform, Local, Remote, Type, std::move(Done));
                             else
                                 Util.QueryRemoteUserBlockStatus(Platform, Local, Remote, Type, std::move(Done));
                         });
    }
    std::optional<TAV_EResult> Privilege(const TSharedPointer<FVaveRazidPlatform>& Platform, FProductUserId User,
                                         bool bAtOnce)
    {
        return Ask<TAV_EResult>(
            *Platform,
            [&](auto&& Done)
            {
                FTrustAndSafetyUtil::CreateInstance().QueryLocalPrivilegeHelper(
                    Platform, User, EIntegratedPrivilege::CanCommunicateVoiceOnline, std::move(Done));
            },
            bAtOnce);
    }
    static FAccountIdVariant AccountVariant(FVellAccountId Id)
    {
        FAccountIdVariant Variant;
        Variant.Value = decltype(Variant.Value)(Id);
        return Variant;
    }
    static FAccountIdVariant SteamVariant(uint64 Number)
    {
        return FAccountIdVariant::FromIntegratedPlatformAccountId(FIntegratedPlatformAccountId::FromString(
            FInternedName::FromWideCString(u"STEAM"), FWideString::Sprintf(u"%llu", (unsigned long long)Number)));
    }
    int32 VerboseBlockedLines()
    {
        int32 Count = 0;
        for (const std::u16string& Line : TakeCategoryTexts("LogTAV"))
            Count +=
                Line.find(u"FTrustAndSafetyUtil::QueryRemoteUserVoiceBlockStatus - QueryRemoteUserPermissionHelper: "
                          u"Fail Result: TAV_Permission_ChatRestriction [Blocked]") != std::u16string::npos;
        return Count;
    }

    FVellAccountId Local = FVellAccountId::FromString(u"tns-local-account");
    TSharedPointer<FVaveRazidPlatform> Scripted;
    TSharedPointer<TavTest::FTestPlatformPermissions> Permissions;
    TSharedPointer<TavTest::FTestPlatformFriends> Friends;
};

TEST_F(TrustAndSafetyUtilTest, WithoutAnIntegratedPlatformOnlyTheSdkBlockListCounts)
{
    TavTest::FTestPlatform Plain;
    ASSERT_TRUE(Plain.Platform);
    const FVellAccountId Listed = FVellAccountId::FromString(u"tns-listed-account");
    const FVellAccountId Other = FVellAccountId::FromString(u"tns-other-account");
    const TSharedPointer<FFriendClient> SdkFriends = Plain->GetComponent<FFriendClient>();
    ASSERT_TRUE(SdkFriends);
    SdkFriends->AddBlockListEntry(Local, Listed);
    for (const bool bVoice : {false, true})
    {
        EXPECT_EQ(Blocked(Plain.Platform, AccountVariant(Listed), bVoice), std::optional<bool>(true)) << bVoice;
        EXPECT_EQ(Blocked(Plain.Platform, AccountVariant(Other), bVoice), std::optional<bool>(false)) << bVoice;
    }
    // Without an integrated platform the privilege is answered inside the call.
    EXPECT_EQ(Privilege(Plain.Platform, FProductUserId::GetInvalid(), true),
              std::optional<TAV_EResult>(TAV_InvalidUser));
    EXPECT_EQ(Privilege(Plain.Platform, FProductUserId::FromString(u"tns-product-user"), true),
              std::optional<TAV_EResult>(TAV_Success));

    // The platform's shutdown deletes the instance; the next use makes a new one.
    ASSERT_TRUE(FTrustAndSafetyUtil::HasInstance());
    Plain.Platform->Shutdown();
    EXPECT_FALSE(FTrustAndSafetyUtil::HasInstance());
    Plain.Platform.Reset();
}

TEST_F(TrustAndSafetyUtilTest, TheIntegratedPlatformsPermissionAndBlockListDecide)
{
    MakeScripted();
    // A refused voice permission is blocked without a block list being asked.
    Permissions->PermissionAnswer = TAV_Permission_ChatRestriction;
    TakeCategoryTexts("LogTAV");
    EXPECT_EQ(Blocked(Scripted, SteamVariant(TnsSteamNumber), true), std::optional<bool>(true));
    EXPECT_EQ(VerboseBlockedLines(), 1);
    EXPECT_TRUE(Friends->Asked.empty());
    ASSERT_EQ(Permissions->Permissions.size(), 1u);
    EXPECT_EQ(Permissions->Permissions[0], EIntegratedPermission::CanCommunicateVoiceOnline);

    // Not implemented counts as allowed: the platform's block list answers.
    Permissions->PermissionAnswer = TAV_NotImplemented;
    Friends->Blocked = {TnsSteamNumber};
    EXPECT_EQ(Blocked(Scripted, SteamVariant(TnsSteamNumber), true), std::optional<bool>(true));
    EXPECT_EQ(Blocked(Scripted, SteamVariant(TnsSteamNumber + 1), true, 4000), std::optional<bool>(false));
    EXPECT_EQ(Friends->Asked, (std::vector<uint64>{TnsSteamNumber, TnsSteamNumber + 1}));
    EXPECT_EQ(VerboseBlockedLines(), 0);

    // An account the resolver cannot map onto Steam here (no one logged in): a failure that cannot rule out a block.
    EXPECT_EQ(Blocked(Scripted, AccountVariant(FVellAccountId::FromString(u"tns-unmapped")), false),
              std::optional<bool>(true));
    EXPECT_EQ(Friends->Asked.size(), 2u);

    const struct
    {
        TAV_EResult Given;
        TAV_EResult Expected;
    } Privileges[] = {{TAV_NotImplemented, TAV_Success},
                      {TAV_Permission_ChatRestriction, TAV_Permission_ChatRestriction},
                      {TAV_Success, TAV_Success}};
    for (const auto& Case : Privileges)
    {
        Permissions->PrivilegeAnswer = Case.Given;
        EXPECT_EQ(Privilege(Scripted, FProductUserId::FromString(u"tns-product-user"), false),
                  std::optional<TAV_EResult>(Case.Expected));
    }
    EXPECT_EQ(Privilege(Scripted, FProductUserId::GetInvalid(), true), std::optional<TAV_EResult>(TAV_InvalidUser));
    EXPECT_EQ(Permissions->Privileges.size(), 3u) << "an invalid user reaches no platform service";
}
} // namespace
