// Integrated platforms: the options container through its exports, the provider frame and base services, login
// mirroring in the identity, and connect strings turned into join events on the next tick.
#include "Core/Containers/IdCounter.h"
#include "Core/Logging/LogCategories.h"
#include "Sdk/Platform/IntegratedPlatformProvider.h"
#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/CustomInvites/CustomInvitesClient.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/SteamRuntimeTest.h"
#include "Support/TestIntegratedPlatform.h"
#include "Support/TestPlatform.h"
#include "Support/TestText.h"
#include "tav_integrated_platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vell::Tarnwick;
using TavTest::FTestPlatformProvider;
using TavTest::Narrow;

namespace
{
class IntegratedPlatform : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create()); }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        PreviousVerbosity = LogTAVIntegratedPlatform.GetVerbosity();
        LogTAVIntegratedPlatform.SetVerbosity(EVerbosity::VeryVerbose);
    }
    void TearDown() override
    {
        LogTAVIntegratedPlatform.SetVerbosity(PreviousVerbosity);
        FProcessLogTest::TearDown();
    }
    std::vector<std::string> Texts(const char* Category = "LogTAVIntegratedPlatform")
    {
        std::vector<std::string> Out;
        for (const std::u16string& Line : TakeCategoryTexts(Category))
            Out.push_back(Narrow(FWideString(Line.c_str())));
        return Out;
    }
    std::vector<std::string> AllTexts()
    {
        FLogRedirector::Get().FlushQueuedLines();
        std::vector<std::string> Out;
        for (const std::u16string& Line : Device.TakeTexts())
            Out.push_back(Narrow(FWideString(Line.c_str())));
        return Out;
    }
    static bool HasLine(const std::vector<std::string>& Lines, const std::string& Text)
    {
        for (const std::string& Line : Lines)
        {
            if (Line.find(Text) != std::string::npos)
                return true;
        }
        return false;
    }
    // A platform whose providers are test providers ("STEAM" the stand-in when asked), applied from Records.
    TSharedPointer<FVaveRazidPlatform> MakePlatformWith(uint32 Flags, bool bRealSteam = false,
                                                        const char16_t* Type = u"STEAM")
    {
        TSharedPointer<FVaveRazidPlatform> Made =
            MakeShared<FVaveRazidPlatform>(new TavTest::FTestPlatformFactory(bRealSteam));
        const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        EXPECT_TRUE(Made->Init(u"Game", u"1", 0, &Options));
        Settle(Made);
        FIntegratedPlatformOptionsContainer Container;
        Container.AppendForTesting(MakeIntegratedPlatformRecord(FInternedName::FromWideCString(Type), 4000, Flags));
        EXPECT_TRUE(Made->ApplyIntegratedPlatformOptions(Container));
        Platforms.push_back(Made);
        return Made;
    }
    // As the test platforms: the product configuration counts as applied, Connect as holding a client token.
    static void Settle(const TSharedPointer<FVaveRazidPlatform>& Made)
    {
        if (const auto Client = Made->GetComponent<FSDKConfigClient>())
            Client->SetStateForTesting(ESDKConfigState::ProductLoaded);
        if (const auto Connect = Made->GetComponent<FConnectComponent>())
            Connect->SetClientCredentialForTesting(
                FConnectClientCredential{EConnectTokenState::Valid, u"client-token-for-tests"});
    }
    ~IntegratedPlatform() override
    {
        for (const TSharedPointer<FVaveRazidPlatform>& Made : Platforms)
            Made->Shutdown();
    }

    std::vector<TSharedPointer<FVaveRazidPlatform>> Platforms;
    uint8 PreviousVerbosity = 0;
};

// Platform account ids are Steam ids: the test provider stands for Steam here.
constexpr uint64 SteamBase = 76561197960265728ull + 1000;

FIntegratedPlatformAccountId TestUser(uint64 Number)
{
    FIntegratedPlatformAccountId Id;
    Id.PlatformType = FInternedName::FromWideCString(u"STEAM");
    Id.Value = FIntegratedPlatformAccountId::FValue(SteamBase + Number);
    return Id;
}

std::string Told(uint64 Number, const char* Change)
{
    return std::to_string(SteamBase + Number) + " " + Change;
}

std::vector<std::string> GIntegratedNotified;
void RecordIntegratedLogin(const TAV_IntegratedPlatform_UserLoginStatusChangedCallbackInfo* Info)
{
    GIntegratedNotified.push_back(std::string(Info->LocalPlatformUserId) + " " +
                                  std::to_string(Info->PreviousLoginStatus) + ">" +
                                  std::to_string(Info->CurrentLoginStatus));
}
TAV_EIntegratedPlatformPreLogoutAction DeferIntegratedLogout(const TAV_IntegratedPlatform_UserPreLogoutCallbackInfo*)
{
    return 1;
}
} // namespace

// ---- The options container -------------------------------------------------------------------------------------

TEST_F(IntegratedPlatform, ContainerCreateChecksItsOptionsAndHandlePointer)
{
    TAV_HIntegratedPlatformOptionsContainer Handle = nullptr;
    TAV_IntegratedPlatform_CreateIntegratedPlatformOptionsContainerOptions Create{0};
    EXPECT_EQ(TAV_IntegratedPlatform_CreateIntegratedPlatformOptionsContainer(nullptr, &Handle), TAV_InvalidParameters);
    EXPECT_EQ(TAV_IntegratedPlatform_CreateIntegratedPlatformOptionsContainer(&Create, &Handle),
              TAV_IncompatibleVersion);
    Create.ApiVersion = 5;
    EXPECT_EQ(TAV_IntegratedPlatform_CreateIntegratedPlatformOptionsContainer(&Create, nullptr), TAV_InvalidParameters);
    ASSERT_EQ(TAV_IntegratedPlatform_CreateIntegratedPlatformOptionsContainer(&Create, &Handle), TAV_Success);
    ASSERT_NE(Handle, nullptr);
    TAV_IntegratedPlatformOptionsContainer_Release(Handle);
    TAV_IntegratedPlatformOptionsContainer_Release(nullptr);
}

TEST_F(IntegratedPlatform, ContainerAddChecksInItsOrderAndStoresOneRecordPerType)
{
    TAV_HIntegratedPlatformOptionsContainer Handle = nullptr;
    TAV_IntegratedPlatform_CreateIntegratedPlatformOptionsContainerOptions Create{1};
    ASSERT_EQ(TAV_IntegratedPlatform_CreateIntegratedPlatformOptionsContainer(&Create, &Handle), TAV_Success);
    const TAV_IntegratedPlatform_Steam_Options Steam{2, "steam_api64.dll", 1, 57};
    const TAV_IntegratedPlatform_Steam_Options Old{2, nullptr, 1, 20};
    const TAV_IntegratedPlatform_Steam_Options WithPath{1, "C:/x/steam_api64.dll", 0, 0};
    struct FCase
    {
        int32 ApiVersion;
        bool bRecord;
        const char* Type;
        uint32 Flags;
        const TAV_IntegratedPlatform_Steam_Options* Init;
        TAV_EResult Result;
        const char* Logged;
    };
    const FCase Cases[] = {
        {2, true, "STEAM", 0x2, &Steam, TAV_IncompatibleVersion,
         "Incompatible TAV_IntegratedPlatformOptionsContainer_Add version specified (2), expected range (1 to 1)"},
        {1, false, "STEAM", 0x2, &Steam, TAV_InvalidParameters, "Invalid parameter Options reason: cannot be NULL."},
        {1, true, nullptr, 0x2, &Steam, TAV_InvalidParameters,
         "Invalid parameter Options->Type reason: cannot be NULL."},
        {1, true, "STEAM", 0x7, &Steam, TAV_InvalidParameters,
         "Invalid parameter Options->Flags reason: Disabled flag not allowed with either ManagedBy flag"},
        {1, true, "STEAM", 0x6, &Steam, TAV_InvalidParameters,
         "Invalid parameter Options->Flags reason: Conflicting ManagedBy flags were provided"},
        {1, true, "XYZ", 0x2, &Steam, TAV_InvalidParameters,
         "Invalid parameter Options reason: failed validation: TAV_InvalidParameters"},
        {1, true, "STEAM", 0x2, nullptr, TAV_InvalidParameters,
         "TAV_IntegratedPlatform_Options.InitOptions is required to be set for Steam."},
        {1, true, "STEAM", 0x2, &WithPath, TAV_InvalidParameters, "Basename override cannot include directory path."},
        {1, true, "STEAM", 0x4, &Old, TAV_InvalidParameters, "Required to be set with TAV_IPMF_LibraryManagedBySDK."},
        {1, true, "STEAM", 0x2, &Steam, TAV_Success, nullptr},
        {1, true, "steam", 0x2, &Steam, TAV_InvalidParameters,
         "Invalid parameter Options->Type reason: Duplicate type (STEAM)."},
    };
    for (const FCase& Case : Cases)
    {
        const TAV_IntegratedPlatform_Options Record{1, Case.Type, Case.Flags, Case.Init};
        const TAV_IntegratedPlatformOptionsContainer_AddOptions Add{Case.ApiVersion, Case.bRecord ? &Record : nullptr};
        Texts();
        EXPECT_EQ(TAV_IntegratedPlatformOptionsContainer_Add(Handle, &Add), Case.Result) << Case.Logged;
        const std::vector<std::string> Lines = Texts();
        if (Case.Logged)
            EXPECT_TRUE(HasLine(Lines, Case.Logged)) << Case.Logged;
        else
            EXPECT_TRUE(Lines.empty());
    }
    EXPECT_EQ(TAV_IntegratedPlatformOptionsContainer_Add(Handle, nullptr), TAV_InvalidParameters);
    const auto* Container = ObjectHandleTarget<FIntegratedPlatformOptionsContainer>(Handle);
    ASSERT_NE(Container, nullptr);
    ASSERT_EQ(Container->GetEntries().Num(), 1);
    EXPECT_EQ(Container->GetEntries()[0]->OnlinePlatformType, 4000);
    EXPECT_EQ(Container->GetEntries()[0]->Flags, 0x2u);

    // An old Steam SDK only warns; a disabled record is stored as given.
    TAV_HIntegratedPlatformOptionsContainer Second = nullptr;
    ASSERT_EQ(TAV_IntegratedPlatform_CreateIntegratedPlatformOptionsContainer(&Create, &Second), TAV_Success);
    const TAV_IntegratedPlatform_Options Disabled{1, "STEAM", 0x1, &Old};
    const TAV_IntegratedPlatformOptionsContainer_AddOptions AddDisabled{1, &Disabled};
    EXPECT_EQ(TAV_IntegratedPlatformOptionsContainer_Add(Second, &AddDisabled), TAV_Success);
    EXPECT_TRUE(HasLine(Texts(), "Steam sanitizer disabled reason"));
    TAV_IntegratedPlatformOptionsContainer_Release(Second);
    TAV_IntegratedPlatformOptionsContainer_Release(Handle);
}

TEST_F(IntegratedPlatform, ContainerStillHeldAtTheFirstTickWarnsOnce)
{
    // The game's Steam runtime, which the provider attaches to.
    TavTest::FSteamRuntimeControl SteamRuntime;
    ASSERT_TRUE(SteamRuntime.Open(TAV_TEST_STEAM_RUNTIME));
    for (const bool bReleaseFirst : {true, false})
    {
        TAV_HIntegratedPlatformOptionsContainer Handle = nullptr;
        TAV_IntegratedPlatform_CreateIntegratedPlatformOptionsContainerOptions Create{1};
        ASSERT_EQ(TAV_IntegratedPlatform_CreateIntegratedPlatformOptionsContainer(&Create, &Handle), TAV_Success);
        const TAV_IntegratedPlatform_Steam_Options Steam{1, nullptr, 0, 0};
        const TAV_IntegratedPlatform_Options Record{1, "STEAM", 0x2, &Steam};
        const TAV_IntegratedPlatformOptionsContainer_AddOptions Add{1, &Record};
        ASSERT_EQ(TAV_IntegratedPlatformOptionsContainer_Add(Handle, &Add), TAV_Success);
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        Options.IntegratedPlatformOptionsContainerHandle = Handle;
        TSharedPointer<FVaveRazidPlatform> Made = MakeShared<FVaveRazidPlatform>(new FComponentFactory());
        ASSERT_TRUE(Made->Init(u"Game", u"1", 0, &Options));
        Settle(Made);
        if (bReleaseFirst)
            TAV_IntegratedPlatformOptionsContainer_Release(Handle);
        TakeCategoryTexts("LogTAV");
        Made->Tick();
        Made->Tick();
        int32 Warnings = 0;
        for (const std::u16string& Line : TakeCategoryTexts("LogTAV"))
            Warnings +=
                Line.find(u"was not freed with TAV_IntegratedPlatformOptionsContainer_Release") != std::u16string::npos;
        EXPECT_EQ(Warnings, bReleaseFirst ? 0 : 1);
        EXPECT_TRUE(Made->GetIntegratedPlatform(FInternedName::FromWideCString(u"STEAM")));
        if (!bReleaseFirst)
            TAV_IntegratedPlatformOptionsContainer_Release(Handle);
        Made->Shutdown();
    }
    SteamRuntime.Close();
}

// ---- The provider frame and base services ---------------------------------------------------------------------

TEST_F(IntegratedPlatform, ProviderFlagsListenersAndServiceGetters)
{
    FIdCounter Wrapping(0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(Wrapping.Next(), 1u) << "the listener id after the counter's last value skips 0";

    const TSharedPointer<FVaveRazidPlatform> Made = MakePlatformWith(0x10 | 0x40);
    const TSharedPointer<IIntegratedPlatform> Provider =
        Made->GetIntegratedPlatform(FInternedName::FromWideCString(u"STEAM"));
    ASSERT_TRUE(Provider);
    EXPECT_TRUE(Provider->HasAllFlags(0));
    EXPECT_FALSE(Provider->HasAnyFlag(0));
    EXPECT_TRUE(Provider->HasAllFlags(0x50));
    EXPECT_FALSE(Provider->HasAllFlags(0x51));
    EXPECT_FALSE(Provider->GetMatchmakingService()) << "TAV_IPMF_NoMatchmakingService";
    EXPECT_TRUE(Provider->GetIdentityService());
    EXPECT_TRUE(Provider->GetPermissionsService());

    uint64 Id = Provider->AddPlatformOverlayListener([](bool) {});
    EXPECT_NE(Id, 0u);
    uint64 Unknown = Id + 1000;
    Provider->RemovePlatformOverlayListener(Unknown);
    EXPECT_EQ(Unknown, Id + 1000) << "an id never handed out stays as it was";
    Provider->RemovePlatformOverlayListener(Id);
    EXPECT_EQ(Id, 0u);
}

TEST_F(IntegratedPlatform, AFailedProviderStartReachesNoServiceAndIsNotAdded)
{
    TSharedPointer<FVaveRazidPlatform> Made = MakeShared<FVaveRazidPlatform>(new FComponentFactory());
    const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    ASSERT_TRUE(Made->Init(u"Game", u"1", 0, &Options));
    Settle(Made);
    const TSharedPointer<FTestPlatformProvider> Provider =
        MakeShared<FTestPlatformProvider>(FInternedName::FromWideCString(u"STEAM"));
    Provider->FailCreate = TAV_LimitExceeded;
    ASSERT_TRUE(Provider->Init(Made));
    EXPECT_EQ(Provider->Initialize(MakeIntegratedPlatformRecord(Provider->GetPlatformType(), 1, 0)), TAV_LimitExceeded);
    EXPECT_FALSE(Provider->AreServicesInitialized());
    EXPECT_FALSE(Provider->GetIdentityService());
    Provider->Tick(0.1f);
    Provider->HandleLoginStatusChanged(FVellAccountId{}, 0, 2);
    Made->Shutdown();
}

TEST_F(IntegratedPlatform, BasePermissionsAnswerOnALaterTickAndRefuseUnknownValues)
{
    const TSharedPointer<FVaveRazidPlatform> Made = MakePlatformWith(0);
    const TSharedPointer<IIntegratedPermissions> Permissions =
        Made->GetIntegratedPlatform(FInternedName::FromWideCString(u"STEAM"))->GetPermissionsService();
    ASSERT_TRUE(Permissions);
    std::vector<TAV_EResult> Answers;
    const FAccountIdVariant Local = FAccountIdVariant::FromIntegratedPlatformAccountId(TestUser(5));
    Texts();
    Permissions->QueryLocalPrivilege(Local, EIntegratedPrivilege::CanPlayOnline,
                                     [&Answers](const FAccountIdVariant&, TAV_EResult Result)
                                     { Answers.push_back(Result); });
    Permissions->QueryLocalPrivilege(Local, EIntegratedPrivilege(7),
                                     [&Answers](const FAccountIdVariant&, TAV_EResult Result)
                                     { Answers.push_back(Result); });
    Permissions->QueryRemoteUserPermission(Local, Local, EIntegratedPermission(3), {},
                                           [&Answers](const FAccountIdVariant&, const FAccountIdVariant&,
                                                      TAV_EResult Result) { Answers.push_back(Result); });
    EXPECT_TRUE(Answers.empty()) << "never inside the call";
    const std::vector<std::string> Lines = Texts();
    EXPECT_TRUE(HasLine(Lines, "privilege 'CanPlayOnline' and returning default TAV_EResult::TAV_Success"));
    EXPECT_TRUE(HasLine(Lines, "privilege 'Unknown' and returning default TAV_EResult::TAV_InvalidParameters"));
    EXPECT_TRUE(HasLine(Lines, "permission 'Unknown', target user"));
    Made->Tick();
    EXPECT_EQ(Answers, (std::vector<TAV_EResult>{TAV_Success, TAV_InvalidParameters, TAV_InvalidParameters}));
}

// ---- Identity ----------------------------------------------------------------------------------------------------

TEST_F(IntegratedPlatform, GameReportedLoginsNotifyOnTheNextTickAndRefuseUnknownUsers)
{
    const TSharedPointer<FVaveRazidPlatform> Made = MakePlatformWith(0x80);
    const auto Provider = StaticCastSharedPointer<FTestPlatformProvider>(
        Made->GetIntegratedPlatform(FInternedName::FromWideCString(u"STEAM")));
    const TSharedPointer<TavTest::FTestPlatformIdentity> Identity = Provider->Identity();
    Identity->Vouched = {SteamBase + 7};
    TAV_IntegratedPlatform_AddNotifyUserLoginStatusChangedOptions AddOptions{1};
    const uint64 Listener =
        Made->AddNotifyUserLoginStatusChanged(&AddOptions, nullptr, TGameFunction(&RecordIntegratedLogin));
    GIntegratedNotified.clear();

    EXPECT_EQ(Identity->SetUserLoginStatus(TestUser(8), 2), TAV_InvalidUser) << "the provider cannot vouch for it";
    EXPECT_EQ(Identity->SetUserLoginStatus(TestUser(7), 1), TAV_Success);
    EXPECT_EQ(Identity->FindLocalUser(TestUser(7))->GetPlatformLoginStatus(), 0) << "status 1 changes nothing";
    EXPECT_EQ(Identity->SetUserLoginStatus(TestUser(7), 2), TAV_Success);
    EXPECT_EQ(Identity->SetUserLoginStatus(TestUser(7), 2), TAV_Success);
    EXPECT_TRUE(GIntegratedNotified.empty()) << "a later tick";
    Made->Tick();
    EXPECT_EQ(GIntegratedNotified, (std::vector<std::string>{Told(7, "0>2")}));
    EXPECT_EQ(Identity->SetUserLoginStatus(TestUser(7), 0), TAV_Success);
    Made->Tick();
    EXPECT_EQ(GIntegratedNotified, (std::vector<std::string>{Told(7, "0>2"), Told(7, "2>0")}));
    EXPECT_EQ(Identity->LoggedIn, (std::vector<std::pair<uint64, int32>>{{SteamBase + 7, 1}, {SteamBase + 7, 0}}));

    // Without the flag the game may not report logins.
    const TSharedPointer<FVaveRazidPlatform> Unmanaged = MakePlatformWith(0);
    const TSharedPointer<IIntegratedIdentity> Plain =
        Unmanaged->GetIntegratedPlatform(FInternedName::FromWideCString(u"STEAM"))->GetIdentityService();
    EXPECT_EQ(Plain->SetUserLoginStatus(TestUser(7), 2), TAV_InvalidState);
    Made->RemoveNotifyUserLoginStatusChanged(Listener);
}

TEST_F(IntegratedPlatform, DeferredLogoutsEndThroughFinalizeOrClearAndNotifyThen)
{
    const TSharedPointer<FVaveRazidPlatform> Made = MakePlatformWith(0x80);
    const auto Provider = StaticCastSharedPointer<FTestPlatformProvider>(
        Made->GetIntegratedPlatform(FInternedName::FromWideCString(u"STEAM")));
    const TSharedPointer<TavTest::FTestPlatformIdentity> Identity = Provider->Identity();
    Identity->Vouched = {SteamBase + 1, SteamBase + 2};
    TAV_IntegratedPlatform_AddNotifyUserLoginStatusChangedOptions AddOptions{1};
    const uint64 Listener =
        Made->AddNotifyUserLoginStatusChanged(&AddOptions, nullptr, TGameFunction(&RecordIntegratedLogin));
    TAV_IntegratedPlatform_SetUserPreLogoutCallbackOptions Set{1};
    ASSERT_EQ(Made->SetUserPreLogoutCallback(&Set, nullptr, TGameFunction(&DeferIntegratedLogout)), TAV_Success);
    EXPECT_EQ(Identity->SetUserPreLogoutCallback([](const TSharedPointer<FLocalPlatformUser>&) { return 0; }),
              TAV_InvalidState)
        << "the platform's forwarding is bound already";
    ASSERT_EQ(Identity->SetUserLoginStatus(TestUser(1), 2), TAV_Success);
    ASSERT_EQ(Identity->SetUserLoginStatus(TestUser(2), 2), TAV_Success);
    Made->Tick();
    GIntegratedNotified.clear();

    // The platform's logout of user 1 is deferred by the game; a login meanwhile turns the target to 2.
    Identity->HandleLocalUserLoggedOut(Identity->FindLocalUser(TestUser(1)), true);
    EXPECT_TRUE(Identity->HasDeferredLogout(TestUser(1)));
    EXPECT_EQ(Identity->FindLocalUser(TestUser(1))->GetPlatformLoginStatus(), 2);
    EXPECT_EQ(Identity->FinalizeDeferredUserLogout(TestUser(1), 2), TAV_InvalidState);
    EXPECT_TRUE(Identity->HasDeferredLogout(TestUser(1)));
    EXPECT_EQ(Identity->FinalizeDeferredUserLogout(TestUser(9), 0), TAV_NotFound);
    EXPECT_EQ(Identity->FinalizeDeferredUserLogout(TestUser(1), 0), TAV_Success);
    EXPECT_EQ(Identity->FindLocalUser(TestUser(1))->GetPlatformLoginStatus(), 0);
    Made->Tick();
    EXPECT_EQ(GIntegratedNotified, (std::vector<std::string>{Told(1, "2>0")})) << "a finalized logout is told";

    // User 2's deferred logout ends when the game clears its handler.
    Identity->HandleLocalUserLoggedOut(Identity->FindLocalUser(TestUser(2)), true);
    Identity->HandleLocalUserLoggedIn(Identity->FindLocalUser(TestUser(2)));
    EXPECT_EQ(Identity->FinalizeDeferredUserLogout(TestUser(2), 0), TAV_InvalidState) << "the login turned it to 2";
    Identity->HandleLocalUserLoggedOut(Identity->FindLocalUser(TestUser(2)), true);
    TAV_IntegratedPlatform_ClearUserPreLogoutCallbackOptions Clear{1};
    Made->ClearUserPreLogoutCallback(&Clear);
    EXPECT_FALSE(Identity->HasDeferredLogout(TestUser(2)));
    Made->Tick();
    EXPECT_EQ(GIntegratedNotified, (std::vector<std::string>{Told(1, "2>0"), Told(2, "2>0")}));
    Made->RemoveNotifyUserLoginStatusChanged(Listener);
}

TEST_F(IntegratedPlatform, ResolutionsShareTheirEndAndALogoutDuringOneIsNotTold)
{
    const TSharedPointer<FVaveRazidPlatform> Made = MakePlatformWith(0x80);
    const auto Provider = StaticCastSharedPointer<FTestPlatformProvider>(
        Made->GetIntegratedPlatform(FInternedName::FromWideCString(u"STEAM")));
    const TSharedPointer<TavTest::FTestPlatformIdentity> Identity = Provider->Identity();
    Identity->Vouched = {SteamBase + 3};
    TAV_IntegratedPlatform_AddNotifyUserLoginStatusChangedOptions AddOptions{1};
    const uint64 Listener =
        Made->AddNotifyUserLoginStatusChanged(&AddOptions, nullptr, TGameFunction(&RecordIntegratedLogin));
    GIntegratedNotified.clear();
    const TSharedPointer<FLocalPlatformUser> User = Identity->AddLocalUser(TestUser(3));

    // A resolution is running: the login and two more requests wait for it.
    User->bResolving = true;
    ASSERT_EQ(Identity->SetUserLoginStatus(TestUser(3), 2), TAV_Success);
    std::vector<TAV_EResult> Ends;
    Identity->ResolveAccounts(User, [&Ends](TAV_EResult Result) { Ends.push_back(Result); });
    Identity->ResolveAccounts(User, [&Ends](TAV_EResult Result) { Ends.push_back(Result); });
    EXPECT_TRUE(User->bResolveAgain);
    EXPECT_EQ(User->PendingCompletions.Num(), 3);
    ASSERT_EQ(Identity->SetUserLoginStatus(TestUser(3), 0), TAV_Success);

    // It ends (no account is logged in, so each step answers at once): every completion once.
    User->bResolving = false;
    Identity->ResolveAccounts(User, {});
    EXPECT_EQ(Ends, (std::vector<TAV_EResult>{TAV_InvalidAuth, TAV_InvalidAuth}));
    EXPECT_EQ(User->PendingCompletions.Num(), 0);
    Made->Tick();
    Made->Tick();
    EXPECT_TRUE(GIntegratedNotified.empty()) << "neither the login nor the logout during resolution is told";
    Made->RemoveNotifyUserLoginStatusChanged(Listener);
}

TEST_F(IntegratedPlatform, TheKeyHashOfAnInvalidIdIsFixed)
{
    FIntegratedPlatformAccountId Invalid;
    Invalid.PlatformType = FInternedName::FromWideCString(u"STEAM");
    EXPECT_EQ(THashKeyTraits<FIntegratedPlatformAccountId>::Hash(Invalid), 0xBD49D10Du);
    EXPECT_EQ(THashKeyTraits<FIntegratedPlatformAccountId>::Hash(FIntegratedPlatformAccountId()), 0xBD49D10Du);
    EXPECT_TRUE(THashKeyTraits<FIntegratedPlatformAccountId>::Equals(Invalid, FIntegratedPlatformAccountId()));
    EXPECT_TRUE(THashKeyTraits<FIntegratedPlatformAccountId>::Equals(TestUser(4), TestUser(4)));
    EXPECT_FALSE(THashKeyTraits<FIntegratedPlatformAccountId>::Equals(TestUser(4), TestUser(5)));
}

// ---- Connect strings ---------------------------------------------------------------------------------------------

TEST_F(IntegratedPlatform, ConnectStringsReachLobbyAndSessionsOnTheNextTick)
{
    const TSharedPointer<FVaveRazidPlatform> Made = MakePlatformWith(0);
    const TSharedPointer<IIntegratedMatchmaking> Matchmaking =
        Made->GetIntegratedPlatform(FInternedName::FromWideCString(u"STEAM"))->GetMatchmakingService();
    ASSERT_TRUE(Matchmaking);
    const FProductUserId Local{};
    Texts();
    Matchmaking->ProcessConnectString(u"-game -windowed", Local, {});
    EXPECT_TRUE(HasLine(Texts(), "ProcessConnectString - GameDesc not set"));
    Matchmaking->ProcessConnectString(u"-TAVInvite=02Labc", Local, {});
    EXPECT_TRUE(HasLine(Texts(), "ParseConnectString: Invalid Version(2): <Redacted>"));

    Matchmaking->ProcessConnectString(u"+connect -TAVInvite=01Labc123", Local, {});
    Matchmaking->ProcessConnectString(u"-tavinvite=01sXYZ", Local, {});
    Matchmaking->ProcessConnectString(u"-TAVInvite=01Conlyone:part", Local, {});
    EXPECT_FALSE(HasLine(AllTexts(), "Join accepted rejected")) << "a later tick";
    Made->Tick();
    const std::vector<std::string> Lines = AllTexts();
    EXPECT_TRUE(HasLine(Lines, "Join accepted rejected. TAV_Lobby_AddNotifyJoinLobbyAccepted"));
    EXPECT_TRUE(HasLine(Lines, "Join accepted rejected. TAV_Sessions_AddNotifyJoinSessionAccepted"));
    EXPECT_TRUE(HasLine(Lines, "Unable to parse custom invite from GameId"));
}

namespace
{
std::vector<std::string> GIntegratedAccepted;
void RecordIntegratedInviteAccepted(const TAV_CustomInvites_OnCustomInviteAcceptedCallbackInfo* Info)
{
    GIntegratedAccepted.push_back(std::string(Info->CustomInviteId) + "|" + Info->Payload);
}
} // namespace

TEST_F(IntegratedPlatform, ACustomInviteIsTakenOnlyFromItsNamedSender)
{
    const TSharedPointer<FVaveRazidPlatform> Made = MakePlatformWith(0);
    const TSharedPointer<IIntegratedMatchmaking> Matchmaking =
        Made->GetIntegratedPlatform(FInternedName::FromWideCString(u"STEAM"))->GetMatchmakingService();
    const TSharedPointer<FCustomInvitesClient> Invites = Made->GetComponent<FCustomInvitesClient>();
    ASSERT_TRUE(Matchmaking && Invites);
    const TAV_CustomInvites_AddNotifyCustomInviteAcceptedOptions Options{1};
    const uint64 Listener =
        Invites->AddNotifyCustomInviteAccepted(&Options, nullptr, TGameFunction(&RecordIntegratedInviteAccepted));
    GIntegratedAccepted.clear();
    const FProductUserId Local = FProductUserId::FromString(u"0002aaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    const FWideString Sender = u"0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb";

    // Delivered by a platform account that Connect cannot map to the named sender: dropped, ids redacted.
    Matchmaking->ProcessConnectString(u"-TAVInvite=01C" + Sender + u":inv-1:pay:load", Local, TestUser(6));
    Made->Tick();
    const std::vector<std::string> Lines = Texts();
    EXPECT_TRUE(HasLine(Lines, "custom invite dropped"));
    EXPECT_FALSE(HasLine(Lines, "bbbbbbbbbbbbbbbbbbbbbbbb")) << "the sender's id is redacted";
    EXPECT_TRUE(GIntegratedAccepted.empty());

    // Without a delivering account (the launch command line) the invite is received and accepted, once.
    Matchmaking->ProcessConnectString(u"-TAVInvite=01C" + Sender + u":inv-1:pay:load", Local, {});
    EXPECT_TRUE(GIntegratedAccepted.empty()) << "a later tick";
    Made->Tick();
    EXPECT_EQ(GIntegratedAccepted, (std::vector<std::string>{"inv-1|pay:load"}));
    ASSERT_TRUE(Invites->FindReceivedInvite(Local, FProductUserId::FromString(Sender)));
    EXPECT_EQ(Narrow(Invites->FindReceivedInvite(Local, FProductUserId::FromString(Sender))->Payload), "pay:load");
    Invites->RemoveNotifyCustomInviteAccepted(Listener);
}

namespace
{
// Unbinds itself from inside, as a game may.
TAV_EIntegratedPlatformPreLogoutAction
ClearingIntegratedPreLogout(const TAV_IntegratedPlatform_UserPreLogoutCallbackInfo* Info)
{
    const TAV_IntegratedPlatform_ClearUserPreLogoutCallbackOptions Clear{1};
    static_cast<FVaveRazidPlatform*>(Info->ClientData)->ClearUserPreLogoutCallback(&Clear);
    return 1;
}
} // namespace

TEST_F(IntegratedPlatform, APreLogoutHandlerMayUnbindItselfWhileItRuns)
{
    const TSharedPointer<FVaveRazidPlatform> Made = MakePlatformWith(0x80);
    const auto Provider = StaticCastSharedPointer<FTestPlatformProvider>(
        Made->GetIntegratedPlatform(FInternedName::FromWideCString(u"STEAM")));
    const TSharedPointer<TavTest::FTestPlatformIdentity> Identity = Provider->Identity();
    Identity->Vouched = {SteamBase + 4};
    TAV_IntegratedPlatform_SetUserPreLogoutCallbackOptions Set{1};
    ASSERT_EQ(Made->SetUserPreLogoutCallback(&Set, Made.Get(), TGameFunction(&ClearingIntegratedPreLogout)),
              TAV_Success);
    ASSERT_EQ(Identity->SetUserLoginStatus(TestUser(4), 2), TAV_Success);
    Identity->HandleLocalUserLoggedOut(Identity->FindLocalUser(TestUser(4)), true);
    EXPECT_TRUE(Identity->HasDeferredLogout(TestUser(4))) << "its answer still counts";
    EXPECT_EQ(Identity->FinalizeDeferredUserLogout(TestUser(4), 0), TAV_Success);
    EXPECT_EQ(Made->SetUserPreLogoutCallback(&Set, Made.Get(), TGameFunction(&ClearingIntegratedPreLogout)),
              TAV_Success)
        << "the handler is unbound";
}
