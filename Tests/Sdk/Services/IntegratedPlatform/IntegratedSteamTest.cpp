// The Steam provider and identity against the test runtime: the start and its failures, the services with their
// names, the shutdown order the runtime saw, overlay callbacks and the profile overlay, and the Steam user's login.
#include "Sdk/Services/IntegratedPlatform/Steam/IntegratedSteam.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamOptions.h"
#include "Support/SteamRuntimeTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vell::Tarnwick;

namespace
{
constexpr uint64 SteamUserNumber = 76561197960265728ull + 4242;

class IntegratedSteamProvider : public TavTest::FSteamRuntimeTest
{
protected:
    void SetUp() override
    {
        FSteamRuntimeTest::SetUp();
        ASSERT_TRUE(Runtime.Open(TAV_TEST_STEAM_RUNTIME));
    }
    void TearDown() override
    {
        if (Provider)
            Provider->Shutdown();
        Provider.Reset();
        FSteamRuntimeTest::TearDown();
    }
    // The record as the options container stores it; SDK-managed loads the test runtime by its path.
    TAV_EResult Start(uint32 Flags)
    {
        const TAV_IntegratedPlatform_Steam_Options Steam{1, (Flags & 0x4) ? TAV_TEST_STEAM_RUNTIME : nullptr, 0, 0};
        TAV_IntegratedPlatform_Options Options{};
        Options.ApiVersion = 1;
        Options.Type = "STEAM";
        Options.Flags = Flags;
        Options.InitOptions = &Steam;
        Provider = MakeShared<FIntegratedSteam>();
        EXPECT_TRUE(Provider->Init(Platform));
        return Provider->Initialize(MakeSteamOptionsRecord(Options));
    }
    static FIntegratedPlatformAccountId SteamUser(uint64 Number)
    {
        FIntegratedPlatformAccountId Id;
        Id.PlatformType = FInternedName::FromWideCString(u"STEAM");
        Id.Value = FIntegratedPlatformAccountId::FValue(Number);
        return Id;
    }
    void Queue(int32_t Id, uint8_t Byte = 0) { Runtime.QueueCallback(Id, &Byte, 1); }

    TSharedPointer<FIntegratedSteam> Provider;
};
} // namespace

TEST_F(IntegratedSteamProvider, StartsItsServicesInOrderAndShutsDownInTheOrderTheRuntimeSees)
{
    ASSERT_EQ(Start(0x4), TAV_Success);
    EXPECT_EQ(Provider->GetState(), EIntegratedSteamState::ServicesReady);
    EXPECT_TRUE(Has(Lines(), "Integrated Platform Steam Initialized"));
    EXPECT_EQ(Runtime.Log(), "SteamAPI_Init\nGetInterface SteamFriends017\nGetInterface SteamUser020\n"
                             "GetInterface STEAMAPPS_INTERFACE_VERSION008\nGetInterface SteamUtils009\n"
                             "Register 331\nRegister 101\nRegister 103\nRegister 304\nRegister 336\n"
                             "SetRichPresence TAV_SDK_PRODUCT_ID=\"product-1\"\n"
                             "SetRichPresence TAV_SDK_PRODUCT_NAME=\"" +
                                 TavTest::Narrow(Platform->GetProductName()) +
                                 "\"\nSetRichPresence TAV_SDK_PLATFORM=\"WIN\"\nRegister 337\n");
    struct FExpected
    {
        const char* Name;
        EIntegratedServiceType Type;
    };
    const std::vector<FExpected> Expected = {{"IntegratedBaseIdentity", EIntegratedServiceType::Identity},
                                             {"IntegratedSteamFriends", EIntegratedServiceType::Friends},
                                             {"IntegratedSteamMatchmaking", EIntegratedServiceType::Matchmaking},
                                             {"IntegratedSteamPermissions", EIntegratedServiceType::Permissions}};
    ASSERT_EQ(size_t(Provider->GetAllServices().Num()), Expected.size());
    for (size_t Index = 0; Index < Expected.size(); ++Index)
    {
        EXPECT_EQ(TavTest::Narrow(Provider->GetAllServices()[int32(Index)]->GetName()), Expected[Index].Name);
        EXPECT_EQ(Provider->GetAllServices()[int32(Index)]->GetType(), Expected[Index].Type);
    }
    EXPECT_EQ(TavTest::Narrow(Provider->GetName()), "IntegratedSteam");
    EXPECT_TRUE(Provider->GetPlatformType() == FInternedName::FromWideCString(u"STEAM"));
    EXPECT_EQ(Provider->GetSteamFriends(), Provider->GetSteamFriends());
    EXPECT_EQ(Provider->InitializeServices(), TAV_Success);
    EXPECT_TRUE(Has(Lines(), "InitializeServices already initialized"));

    Runtime.ClearLog();
    Provider->PreShutdown();
    Provider->Shutdown();
    EXPECT_EQ(Runtime.Log(), "Unregister 101\nUnregister 103\nSetRichPresence status=null\n"
                             "SetRichPresence TAV_SDK_PRODUCT_ID=null\nSetRichPresence TAV_SDK_PRODUCT_NAME=null\n"
                             "SetRichPresence TAV_SDK_PLATFORM=null\nUnregister 304\nUnregister 336\n"
                             "Unregister 337\nUnregister 331\nSteamAPI_Shutdown\n");
    EXPECT_EQ(Provider->GetState(), EIntegratedSteamState::NotInitialized);
    EXPECT_FALSE(Provider->HasLibrary());
    EXPECT_EQ(Provider->GetAllServices().Num(), 0);
    EXPECT_FALSE(Provider->GetIdentityService());
    Provider->Shutdown();
    EXPECT_EQ(Runtime.Count("shutdown"), 1) << "a second shutdown does nothing";
}

TEST_F(IntegratedSteamProvider, WithoutMatchmakingThreeServicesAndHooksWaitForTheServices)
{
    ASSERT_EQ(Start(0x2 | 0x10), TAV_Success);
    EXPECT_EQ(Provider->GetAllServices().Num(), 3);
    EXPECT_FALSE(Provider->GetMatchmakingService());
    EXPECT_EQ(Runtime.Count("init"), 0) << "the game initialised its own runtime";
    Provider->Tick(0.f);
    EXPECT_EQ(Runtime.Count("run"), 0) << "the game pumps its own callbacks";
    // Shut down without PreShutdown, as after a failed start: no object stays registered with the runtime.
    Provider->Shutdown();
    EXPECT_EQ(Runtime.Count("shutdown"), 0);
    for (const int32_t Id :
         {SteamAbi::CallbackServersConnected, SteamAbi::CallbackServersDisconnected, SteamAbi::CallbackOverlayActivated,
          SteamAbi::CallbackPersonaStateChange, SteamAbi::CallbackFriendRichPresenceUpdate})
        EXPECT_EQ(Runtime.RegisteredCount(Id), 0) << Id;
}

TEST_F(IntegratedSteamProvider, EachStartFailureLeavesItFailedWithNoServicesAndTheRuntimeGiven)
{
    struct FCase
    {
        const char* Name;
        uint32 Flags;
        bool bInitFails;
        const char* RefusedVersion;
        TAV_EResult Expected;
        std::vector<std::string> Logged;
        int32 Shutdowns;
    };
    const std::vector<FCase> Cases = {
        {"init refused",
         0x4,
         true,
         nullptr,
         TAV_NoConnection,
         {"SteamAPI_Init failed in: ", "Integrated Platform Steam failed to get steamworks sdk."},
         0},
        {"user interface refused",
         0x4,
         false,
         "SteamUser020",
         TAV_NotConfigured,
         {"GetISteamUser failed. InterfaceVersion: SteamUser020.", "InitializeServices steam user interface is nullptr",
          "Integrated Platform Steam failed to initialize."},
         1},
        {"no library flag",
         0x0,
         false,
         nullptr,
         TAV_InvalidParameters,
         {"cannot be initialized without ManagedBy flags. Flags: 0.",
          "Integrated Platform Steam failed to get runtime library path."},
         0},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Runtime.Reset();
        Runtime.SetInitResult(Case.bInitFails ? 0 : 1);
        if (Case.RefusedVersion)
            Runtime.SetInterfaceRefused(Case.RefusedVersion, 1);
        Lines();
        EXPECT_EQ(Start(Case.Flags), Case.Expected);
        EXPECT_EQ(Provider->GetState(), EIntegratedSteamState::Failed);
        EXPECT_FALSE(Provider->HasLibrary());
        EXPECT_FALSE(Provider->GetIdentityService());
        EXPECT_EQ(Runtime.RegisteredCount(SteamAbi::CallbackOverlayActivated), 0);
        EXPECT_EQ(Runtime.Count("shutdown"), Case.Shutdowns);
        const std::vector<std::string> Logged = Lines();
        for (const std::string& Line : Case.Logged)
            EXPECT_TRUE(Has(Logged, Line)) << Line;
    }
    Runtime.Close();
    EXPECT_FALSE(TavTest::IsSteamRuntimeLoaded(TAV_TEST_STEAM_RUNTIME));

    Provider = MakeShared<FIntegratedSteam>();
    Provider->Init(Platform);
    EXPECT_EQ(Provider->Initialize(nullptr), TAV_NotConfigured);
    EXPECT_TRUE(Has(Lines(), "Integrated Platform Steam failed to initialize due to invalid options."));
    Provider.Reset();
    EXPECT_EQ(MakeShared<FIntegratedSteam>()->InitializeServices(), TAV_UnexpectedError);
    EXPECT_TRUE(Has(Lines(), "InitializeServices not waiting for steam initialize, instead state is 1"));
}

TEST_F(IntegratedSteamProvider, OverlayCallbacksReachListenersInTheTickAndTheProfileOverlayOpens)
{
    ASSERT_EQ(Start(0x4), TAV_Success);
    std::vector<bool> Seen;
    uint64 Id = Provider->AddPlatformOverlayListener([&Seen](bool bActive) { Seen.push_back(bActive); });
    Queue(SteamAbi::CallbackOverlayActivated, 1);
    Queue(SteamAbi::CallbackOverlayActivated, 0);
    EXPECT_TRUE(Seen.empty()) << "only inside the tick";
    Provider->Tick(0.f);
    EXPECT_EQ(Seen, (std::vector<bool>{true, false}));
    Provider->RemovePlatformOverlayListener(Id);
    EXPECT_EQ(Id, 0u);

    Runtime.ClearLog();
    Provider->ShowProfileUI({}, SteamUser(SteamUserNumber));
    EXPECT_EQ(Runtime.Log(), "ActivateGameOverlayToUser steamid " + std::to_string(SteamUserNumber) + "\n");
    Provider->ShowProfileUI({}, FIntegratedPlatformAccountId::GetInvalid());
    EXPECT_TRUE(Has(Lines(), "Integrated Platform Steam: ShowProfileUI: invalid target user."));
    EXPECT_EQ(Runtime.Log(), "ActivateGameOverlayToUser steamid " + std::to_string(SteamUserNumber) + "\n");
}

TEST_F(IntegratedSteamProvider, TheLoggedOnSteamUserIsTheOnlyLocalUserAndFollowsTheServers)
{
    Runtime.SetLoggedOn(1, SteamUserNumber);
    ASSERT_EQ(Start(0x4), TAV_Success);
    const TSharedPointer<IIntegratedIdentity> Identity = Provider->GetIdentityService();
    ASSERT_TRUE(Identity);
    const TSharedPointer<FLocalPlatformUser> User = Identity->FindLocalUser(SteamUser(SteamUserNumber));
    ASSERT_TRUE(User) << "made inside Initialize";
    EXPECT_EQ(User->GetPlatformLoginStatus(), 2);

    struct FAsk
    {
        const char* Name;
        int32 bLoggedOn;
        uint64 LoggedOnId;
        uint64 Asked;
        TAV_EResult Expected;
    };
    const std::vector<FAsk> Asks = {
        {"another Steam id", 1, SteamUserNumber, SteamUserNumber + 1, TAV_InvalidAuth},
        {"Steam not logged on", 0, SteamUserNumber, SteamUserNumber + 1, TAV_InvalidAuth},
        {"Steam answers an invalid id", 1, 5, SteamUserNumber + 1, TAV_NotFound},
    };
    for (const FAsk& Ask : Asks)
    {
        SCOPED_TRACE(Ask.Name);
        Runtime.SetLoggedOn(Ask.bLoggedOn, Ask.LoggedOnId);
        const auto Answer = Identity->GetOrCreateLocalUser(SteamUser(Ask.Asked));
        ASSERT_TRUE(Answer.GetIf<1>());
        EXPECT_EQ(*Answer.GetIf<1>(), Ask.Expected);
    }
    Runtime.SetLoggedOn(1, SteamUserNumber);
    ASSERT_TRUE(Identity->GetOrCreateLocalUser(SteamUser(SteamUserNumber)).GetIf<0>());

    // Servers lost: out; found again: in; a second connect changes nothing.
    Queue(SteamAbi::CallbackServersDisconnected);
    Provider->Tick(0.f);
    EXPECT_EQ(User->GetPlatformLoginStatus(), 0);
    Queue(SteamAbi::CallbackServersConnected);
    Queue(SteamAbi::CallbackServersConnected);
    Provider->Tick(0.f);
    EXPECT_EQ(User->GetPlatformLoginStatus(), 2);
    EXPECT_EQ(Identity->FindLocalUser(SteamUser(SteamUserNumber)), User);

    // The game defers the logout: the user stays in, and a reconnect leaves the deferral as it is.
    ASSERT_EQ(Identity->SetUserPreLogoutCallback([](const TSharedPointer<FLocalPlatformUser>&) { return 1; }),
              TAV_Success);
    Queue(SteamAbi::CallbackServersDisconnected);
    Queue(SteamAbi::CallbackServersConnected);
    Provider->Tick(0.f);
    EXPECT_EQ(User->GetPlatformLoginStatus(), 2);
    EXPECT_TRUE(
        StaticCastSharedPointer<FIntegratedSteamIdentity>(Identity)->HasDeferredLogout(SteamUser(SteamUserNumber)));

    Provider->PreShutdown();
    EXPECT_EQ(User->GetPlatformLoginStatus(), 0) << "everyone out before shutdown";
    EXPECT_EQ(Runtime.RegisteredCount(SteamAbi::CallbackServersConnected), 0);
}

TEST_F(IntegratedSteamProvider, SteamLoggingOnLaterMakesTheUserOnTheConnectCallback)
{
    ASSERT_EQ(Start(0x4), TAV_Success);
    const TSharedPointer<IIntegratedIdentity> Identity = Provider->GetIdentityService();
    EXPECT_FALSE(Identity->FindLocalUser(SteamUser(SteamUserNumber)));
    Runtime.SetLoggedOn(1, SteamUserNumber);
    Queue(SteamAbi::CallbackServersConnected);
    Provider->Tick(0.f);
    const TSharedPointer<FLocalPlatformUser> User = Identity->FindLocalUser(SteamUser(SteamUserNumber));
    ASSERT_TRUE(User);
    EXPECT_EQ(User->GetPlatformLoginStatus(), 2);
}
