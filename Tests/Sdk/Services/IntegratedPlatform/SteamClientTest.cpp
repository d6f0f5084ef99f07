// The Steam runtime binding against the test runtime: the library path rules, loading and attaching, each failure
// with its lines and the runtime given back, the interface getters, and callback objects the runtime calls into.
#include "Sdk/Services/IntegratedPlatform/Steam/SteamClient.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamOptions.h"
#include "Support/SteamRuntimeTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vell::Tarnwick;

namespace
{
class SteamClientBinding : public TavTest::FSteamRuntimeTest
{
protected:
    void SetUp() override
    {
        FSteamRuntimeTest::SetUp();
        Client.SetPlatform(Platform);
    }
    void TearDown() override
    {
        Client.ReleaseRuntime();
        FSteamRuntimeTest::TearDown();
    }
    void UseOptions(uint32 Flags, const char16_t* Path)
    {
        Record.Flags = Flags;
        Record.OverrideLibraryPath = FWideString(Path);
        Client.SetSteamOptions(&Record);
    }
    // Path step then load, as the provider runs them.
    TAV_EResult Bind()
    {
        FWideString Path;
        const TAV_EResult PathResult = Client.GetRuntimeLibraryPath(Path);
        if (PathResult != TAV_Success)
            return PathResult;
        ForTestingPath(Path);
        return Client.GetSteamworksSDK();
    }
    void ForTestingPath(const FWideString& Path) { static_cast<FTestableSteamClient&>(Client).SetPath(Path); }
    class FTestableSteamClient : public FSteamClient
    {
    public:
        void SetPath(const FWideString& Path) { RuntimeLibraryPath = Path; }
    };

    FTestableSteamClient Client;
    FIntegratedSteamOptionsRecord Record;
};

const char16_t* WideRuntimePath()
{
    static const FWideString Path = TavTest::Wide(TAV_TEST_STEAM_RUNTIME);
    return *Path;
}
} // namespace

TEST_F(SteamClientBinding, TheLibraryPathFollowsTheManagementFlags)
{
    struct FCase
    {
        uint32 Flags;
        const char16_t* Override;
        TAV_EResult Expected;
        std::string Path; // the chosen path, or the error line
    };
    const std::vector<FCase> Cases = {
        {0x2, u"", TAV_Success, "steam_api64.dll"},
        {0x2, u"my_steam.so", TAV_Success, "my_steam.so"},
        {0x0, u"", TAV_InvalidParameters,
         "Integrated Platform Steam cannot be initialized without ManagedBy flags. Flags: 0."},
        {0x4, u"steam\\steam_api64.dll", TAV_InvalidParameters,
         "Path: steam/steam_api64.dll, Error: cannot be relative, must be absolute path."},
        {0x4, u"C:steam_api64.dll", TAV_InvalidParameters, "Path: C:steam_api64.dll, Error: cannot be relative"},
        {0x4, u"C:\\Steam\\steam_api64.dll", TAV_InvalidParameters,
         "Steamworks SDK runtime library not found. FileName: 'C:/Steam/steam_api64.dll'."},
        {0x4, u"/nonexistent/steam_api64.dll", TAV_InvalidParameters,
         "Steamworks SDK runtime library not found. FileName: '/nonexistent/steam_api64.dll'."},
        {0x4, WideRuntimePath(), TAV_Success, TAV_TEST_STEAM_RUNTIME},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(TavTest::Narrow(FWideString(Case.Override)));
        UseOptions(Case.Flags, Case.Override);
        FWideString Path;
        EXPECT_EQ(Client.GetRuntimeLibraryPath(Path), Case.Expected);
        const std::vector<std::string> Logged = Lines();
        ASSERT_FALSE(Logged.empty());
        EXPECT_NE(Logged[0].find("Determining Steamworks SDK runtime library path. Flags: "), std::string::npos);
        if (Case.Expected == TAV_Success)
            EXPECT_EQ(TavTest::Narrow(Path), Case.Path);
        else
            EXPECT_NE(Logged.back().find(Case.Path), std::string::npos) << Logged.back();
    }
}

TEST_F(SteamClientBinding, SdkManagedLoadsInitialisesOnceAndShutsDownAndUnloads)
{
    ASSERT_TRUE(Runtime.Open(TAV_TEST_STEAM_RUNTIME));
    UseOptions(0x4, WideRuntimePath());
    EXPECT_EQ(Client.GetSteamFriends(), nullptr) << "no runtime yet";
    Lines();
    ASSERT_EQ(Bind(), TAV_Success);
    EXPECT_EQ(Client.GetState(), EIntegratedSteamState::RuntimeReady);
    EXPECT_EQ(Runtime.Count("init"), 1);
    EXPECT_EQ(Client.GetSteamworksSDK(), TAV_Success);
    EXPECT_EQ(Runtime.Count("init"), 1) << "a second call changes nothing";

    SteamAbi::FInterface* Friends = Client.GetSteamFriends();
    ASSERT_NE(Friends, nullptr);
    EXPECT_EQ(Client.GetSteamFriends(), Friends);
    EXPECT_NE(Client.GetSteamUser(), nullptr);
    EXPECT_NE(Client.GetSteamApps(), nullptr);
    EXPECT_NE(Client.GetSteamUtils(), nullptr);

    Client.ReleaseRuntime();
    EXPECT_EQ(Runtime.Count("shutdown"), 1);
    EXPECT_EQ(Client.GetSteamFriends(), nullptr) << "the caches go with the library";
    Runtime.Close();
    EXPECT_FALSE(TavTest::IsSteamRuntimeLoaded(TAV_TEST_STEAM_RUNTIME));
}

TEST_F(SteamClientBinding, EachLoadFailureLogsItsLinesAndGivesTheRuntimeBack)
{
    struct FCase
    {
        const char* Name;
        const char* RuntimePath;
        uint32 Flags;
        bool bInitFails;
        TAV_EResult Expected;
        std::vector<std::string> Logged;
    };
    const std::vector<FCase> Cases = {
        {"init refused",
         TAV_TEST_STEAM_RUNTIME,
         0x4,
         true,
         TAV_NoConnection,
         {"SteamAPI_Init failed in: ", "GetSteamworksSDK failed with error (TAV_NoConnection)."}},
        {"unregister export missing",
         TAV_TEST_STEAM_RUNTIME_NO_UNREGISTER,
         0x4,
         false,
         TAV_NotConfigured,
         {"Unable to get Steamworks API imports from: ", "GetSteamworksSDK failed with error (TAV_NotConfigured)."}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        ASSERT_TRUE(Runtime.Open(Case.RuntimePath));
        Runtime.SetInitResult(Case.bInitFails ? 0 : 1);
        const FWideString Path = TavTest::Wide(Case.RuntimePath);
        UseOptions(Case.Flags, *Path);
        Lines();
        EXPECT_EQ(Bind(), Case.Expected);
        EXPECT_EQ(Client.GetState(), EIntegratedSteamState::Failed);
        EXPECT_FALSE(Client.HasLibrary());
        const std::vector<std::string> Logged = Lines();
        ASSERT_GE(Logged.size(), Case.Logged.size());
        for (size_t Index = 0; Index < Case.Logged.size(); ++Index)
            EXPECT_NE(Logged[Logged.size() - Case.Logged.size() + Index].find(Case.Logged[Index]), std::string::npos)
                << Logged[Logged.size() - Case.Logged.size() + Index];
        EXPECT_EQ(Client.GetSteamUser(), nullptr);
        Runtime.Close();
        EXPECT_FALSE(TavTest::IsSteamRuntimeLoaded(Case.RuntimePath)) << "given back";
    }

    // Application-managed: the game has not loaded a library of that name.
    UseOptions(0x2, u"steam_api64_absent.dll");
    Lines();
    EXPECT_EQ(Bind(), TAV_NotFound);
    const std::vector<std::string> Logged = Lines();
    ASSERT_GE(Logged.size(), 2u);
    EXPECT_NE(Logged[Logged.size() - 2].find("Unable to load the Steamworks library: steam_api64_absent.dll."),
              std::string::npos);
    EXPECT_NE(Logged.back().find("GetSteamworksSDK failed with error (TAV_NotFound)."), std::string::npos);
}

TEST_F(SteamClientBinding, ApplicationManagedAttachesWithoutInitialisingAndGettersRetryAfterARefusal)
{
    ASSERT_TRUE(Runtime.Open(TAV_TEST_STEAM_RUNTIME));
    UseOptions(0x2, u"");
    Lines();
    ASSERT_EQ(Bind(), TAV_Success);
    EXPECT_EQ(Runtime.Count("init"), 0);
    std::vector<std::string> Logged = Lines();
    EXPECT_NE(Logged.back().find("GetSteamworksSDK not managed by SDK."), std::string::npos);

    Runtime.SetInterfaceRefused(SteamAbi::FriendsVersion, 1);
    EXPECT_EQ(Client.GetSteamFriends(), nullptr);
    Logged = Lines();
    ASSERT_FALSE(Logged.empty());
    EXPECT_NE(Logged.back().find("GetISteamFriends failed. InterfaceVersion: SteamFriends017."), std::string::npos);
    Runtime.SetInterfaceRefused(SteamAbi::FriendsVersion, 0);
    EXPECT_NE(Client.GetSteamFriends(), nullptr) << "a refusal is not cached";

    Runtime.SetHandles(1, 0, 1);
    EXPECT_EQ(Client.GetSteamUser(), nullptr);
    Logged = Lines();
    EXPECT_NE(Logged.back().find("GetSteamUser failed to acquire Steam user and pipe handles."), std::string::npos);
    Runtime.SetHandles(0, 1, 1);
    EXPECT_EQ(Client.GetSteamUtils(), nullptr);
    Logged = Lines();
    EXPECT_NE(Logged.back().find("GetSteamUtils failed to acquire Steam Client and pipe handles."), std::string::npos);
    Runtime.SetHandles(1, 1, 0);
    EXPECT_EQ(Client.GetSteamApps(), nullptr);

    Client.ReleaseRuntime();
    EXPECT_EQ(Runtime.Count("shutdown"), 0) << "the game shuts its own runtime down";
}

namespace
{
struct FCallbackRecorder
{
    std::vector<int> Seen;
    static void Handle(void* Owner, const void* Payload)
    {
        static_cast<FCallbackRecorder*>(Owner)->Seen.push_back(*static_cast<const uint8_t*>(Payload));
    }
};
} // namespace

TEST_F(SteamClientBinding, CallbackObjectsRunOnlyInsideRunCallbacksAndUnregisterWhenDestroyed)
{
    ASSERT_TRUE(Runtime.Open(TAV_TEST_STEAM_RUNTIME));
    UseOptions(0x4, WideRuntimePath());
    ASSERT_EQ(Bind(), TAV_Success);
    FCallbackRecorder Recorder;
    {
        FSteamCallback Callback;
        Callback.Register(SteamAbi::CallbackOverlayActivated, &Recorder, &FCallbackRecorder::Handle);
        EXPECT_TRUE(Callback.IsRegistered());
        Callback.Register(SteamAbi::CallbackOverlayActivated, &Recorder, &FCallbackRecorder::Handle);
        EXPECT_EQ(Runtime.RegisteredCount(SteamAbi::CallbackOverlayActivated), 1) << "registered again, not twice";
        const uint8_t Active = 1;
        Runtime.QueueCallback(SteamAbi::CallbackOverlayActivated, &Active, 1);
        EXPECT_TRUE(Recorder.Seen.empty());
        Client.RunCallbacks();
        EXPECT_EQ(Recorder.Seen, std::vector<int>{1});
    }
    EXPECT_EQ(Runtime.RegisteredCount(SteamAbi::CallbackOverlayActivated), 0);
    EXPECT_EQ(Runtime.Count("unregister"), 2);
}
