/// \file The overlay host library's module against the headless host: where it is found, the disable marker, the
/// signature refusals, the missing entry points and the defaults without a library.
#include "Sdk/OverlayHost/WindowsOverlayExternalModule.h"

#include "OverlayHosts/Headless/HeadlessHostControl.h"
#include "Sdk/Platform/ModuleSignatureVerifier.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/MemoryRegistry.h"
#include "Tests/Support/Overlay/SignedHeadlessHosts.h"
#include "Tests/Support/TestPlatform.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using Vell::Tarnwick::FWindowsOverlayExternalModule;

namespace
{
std::u16string WidenForOverlayTest(const std::string& Text)
{
    return std::u16string(Text.begin(), Text.end());
}

std::string NarrowForOverlayTest(const FWideString& Text)
{
    std::string Out;
    for (int32 Index = 0; Index < Text.Len(); ++Index)
        Out += char(Text[Index]);
    return Out;
}

// One signed folder per library kind; each test points OverlayPath at one of them.
class OverlayHostLibrary : public TavTest::FProcessLogTest
{
protected:
    static inline TavTest::FSignedHeadlessHosts Hosts;
    static inline TavTest::FCodeSigningPki& Pki = Hosts.Pki;

    static std::string Folder(const std::string& Name) { return Hosts.Folder(Name); }
    static std::string LibraryIn(const std::string& Name) { return Hosts.LibraryIn(Name); }

    static void SetUpTestSuite() { Hosts.Create(); }
    static void TearDownTestSuite() { Pki.Remove(); }

    void SetUp() override
    {
        FProcessLogTest::SetUp();
        FRegistryStore::SetBackendForTesting(&Registry);
        const char* Previous = std::getenv("XDG_DATA_HOME");
        PreviousDataHome = Previous ? Previous : "";
        bHadDataHome = Previous != nullptr;
        DataHome = Pki.Dir + "/data-" + std::to_string(++DataHomeCount);
        std::filesystem::create_directories(DataHome);
        setenv("XDG_DATA_HOME", DataHome.c_str(), 1);
    }
    void TearDown() override
    {
        FRegistryStore::SetBackendForTesting(nullptr);
        if (bHadDataHome)
            setenv("XDG_DATA_HOME", PreviousDataHome.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        FProcessLogTest::TearDown();
    }

    void PointAt(const std::string& Name, ERegistryRoot Root = ERegistryRoot::CurrentUser)
    {
        Hosts.PointAt(Registry, Name, Root);
    }
    // The local data folder is read once per process, so markers are found through the module's own path.
    static std::string MarkerFor(FVaveRazidPlatform& Platform, const std::string& ProductId)
    {
        const std::string Own = NarrowForOverlayTest(FWindowsOverlayExternalModule::GetDisableMarkerPath(Platform));
        return Own.substr(0, Own.rfind(".dis-")) + ".dis-" + ProductId;
    }
    bool LogHas(const std::u16string& Text)
    {
        for (const std::u16string& Line : TakeCategoryTexts("LogTAVOverlay"))
        {
            if (Line.find(Text) != std::u16string::npos)
                return true;
        }
        return false;
    }

    TavTest::FMemoryBackend Registry;
    std::string DataHome;
    std::string PreviousDataHome;
    bool bHadDataHome = false;
    static inline int DataHomeCount = 0;
};
} // namespace

TEST_F(OverlayHostLibrary, RefusalsInTheirOrder)
{
    TavTest::FTestPlatform Platform;
    ASSERT_TRUE(Platform.Platform);
    struct FCase
    {
        const char* Folder; // null: no OverlayPath
        EOverlayModuleState State;
        const char16_t* Error;
    };
    const FCase Cases[] = {
        {nullptr, EOverlayModuleState::PathNotConfigured, u"PATH_NOT_CONFIGURED"},
        {"empty", EOverlayModuleState::PathNotConfigured, u"PATH_NOT_CONFIGURED"},
        {"unsigned", EOverlayModuleState::NotTrusted, u"TRUST_FAILED_WINERREQ_800B0100"},
        {"altered", EOverlayModuleState::NotTrusted, u"TRUST_FAILED_WINERREQ_80096010"},
        {"rogue", EOverlayModuleState::NotTrusted, u"TRUST_FAILED_WINERREQ_800B0109"},
        {"other", EOverlayModuleState::NotTrusted, u"TRUST_FAILED_INVALID_SIGNING_COMPANY"},
        {"noclose", EOverlayModuleState::LoadFailed, u"MISSING_IMPORT_CloseBrowser"},
    };
    for (const FCase& Case : Cases)
    {
        Registry.Values.clear();
        if (Case.Folder)
            PointAt(Case.Folder);
        FWindowsOverlayExternalModule Module;
        FWideString Error;
        EXPECT_EQ(Module.Init(Platform.Platform, Error), Case.State) << (Case.Folder ? Case.Folder : "none");
        EXPECT_EQ(Error, FWideString(Case.Error));
        EXPECT_FALSE(Module.IsLoaded());
    }
    EXPECT_TRUE(LogHas(u"Overlay will not load, because it is not trusted: TRUST_FAILED_INVALID_SIGNING_COMPANY"));

    Registry.Values.clear();
    FWindowsOverlayExternalModule Module;
    FWideString Error;
    EXPECT_EQ(Module.Init(Platform.Platform, Error), EOverlayModuleState::PathNotConfigured);
    EXPECT_TRUE(LogHas(u"OverlayPath registry key not found"));
    PointAt("empty", ERegistryRoot::LocalMachine);
    EXPECT_EQ(Module.Init(Platform.Platform, Error), EOverlayModuleState::PathNotConfigured);
    EXPECT_TRUE(LogHas(WidenForOverlayTest(LibraryIn("empty") + " not found")));
}

TEST_F(OverlayHostLibrary, LoadsOnceAndRunsTheChecksAgainBeforeAlreadyInitialized)
{
    TavTest::FTestPlatform Platform;
    ASSERT_TRUE(Platform.Platform);
    // HKCU wins over HKLM.
    PointAt("unsigned", ERegistryRoot::LocalMachine);
    PointAt("good");
    FWindowsOverlayExternalModule Module;
    FWideString Error(u"left over");
    ASSERT_EQ(Module.Init(Platform.Platform, Error), EOverlayModuleState::Loaded);
    EXPECT_TRUE(Error.IsEmpty());
    EXPECT_TRUE(Module.IsLoaded());

    EXPECT_EQ(Module.Init(Platform.Platform, Error), EOverlayModuleState::AlreadyInitialized);
    EXPECT_EQ(Error, FWideString(u"ALREADY_INITIALIZED"));
    PointAt("altered");
    EXPECT_EQ(Module.Init(Platform.Platform, Error), EOverlayModuleState::NotTrusted);

    // The marker of another product changes nothing; this product's marker refuses before the trust check.
    PointAt("good");
    const std::string Marker = MarkerFor(*Platform.Platform, "product-1");
    const std::string OtherMarker = MarkerFor(*Platform.Platform, "another-product");
    ASSERT_NE(Marker.find("/Vell Games/TAVOverlay/.dis-product-1"), std::string::npos) << Marker;
    std::filesystem::create_directories(std::filesystem::path(Marker).parent_path());
    std::ofstream(OtherMarker).put('x');
    EXPECT_EQ(Module.Init(Platform.Platform, Error), EOverlayModuleState::AlreadyInitialized);
    Module.SetDisableMarker(Platform.Platform, false);
    EXPECT_TRUE(std::filesystem::exists(Marker));
    EXPECT_EQ(Module.Init(Platform.Platform, Error), EOverlayModuleState::DisabledBySdkConfig);
    EXPECT_EQ(Error, FWideString(u"DISABLED_BY_SDK_CONFIG"));
    Module.SetDisableMarker(Platform.Platform, true);
    EXPECT_FALSE(std::filesystem::exists(Marker));
    std::filesystem::remove(OtherMarker);

    Module.Shutdown();
    EXPECT_FALSE(Module.IsLoaded());
    EXPECT_EQ(Module.Init(Platform.Platform, Error), EOverlayModuleState::Loaded);
}

TEST_F(OverlayHostLibrary, ProductIdsThatCouldNameAnotherFileGiveNoMarker)
{
    for (const char* ProductId : {"../escape", "a/b", "a\\b", ".."})
    {
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        Options.ProductId = ProductId;
        TavTest::FTestPlatform Platform(Options);
        if (!Platform.Platform)
            continue; // refused by the options check already
        EXPECT_TRUE(FWindowsOverlayExternalModule::GetDisableMarkerPath(*Platform.Platform).IsEmpty()) << ProductId;
        FWindowsOverlayExternalModule Module;
        Module.SetDisableMarker(Platform.Platform, false);
    }
    TavTest::FTestPlatform Platform;
    const std::string Marker = MarkerFor(*Platform.Platform, "product-1");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Marker).parent_path().parent_path() / "escape"));
}

TEST_F(OverlayHostLibrary, OptionalEntriesAnswerTheirDefaults)
{
    TavTest::FTestPlatform Platform;
    ASSERT_TRUE(Platform.Platform);
    TAV_Overlay_DisplaySettings Settings{};
    {
        FWindowsOverlayExternalModule Module;
        TAV_Overlay_LoadURLOptions Load{};
        TAV_Overlay_RegisterJSBindingsOptions Bind{};
        TAV_Overlay_InvokeJavascriptCallbackOptions Invoke{};
        TAV_Overlay_ObserveBrowserStatusOptions Observe{};
        EXPECT_EQ(Module.LoadURL(Load, nullptr, nullptr), 1);
        EXPECT_EQ(Module.RegisterJSBindings(Bind), 1);
        EXPECT_EQ(Module.InvokeJavascriptCallback(Invoke), 1);
        EXPECT_EQ(Module.ObserveBrowserStatus(Observe, nullptr, nullptr), -1);
        EXPECT_EQ(Module.RegisterKeyListener(1, nullptr, nullptr), -1);
        EXPECT_FALSE(Module.SetDisplaySettings(nullptr, 1, Settings));
        EXPECT_FALSE(Module.GetDisplaySettings(nullptr, 1, Settings));
        EXPECT_TRUE(Module.GetJSCallOrigin(1).IsEmpty());
        EXPECT_EQ(Module.ReportInputState(nullptr), 16);
        EXPECT_EQ(Module.PrePresent(nullptr), 16);
        Module.EjectInstance(&Module);
        Module.CloseBrowser(&Module, 1);
    }

    PointAt("nokeys");
    FWindowsOverlayExternalModule NoKeys;
    FWideString Error;
    ASSERT_EQ(NoKeys.Init(Platform.Platform, Error), EOverlayModuleState::Loaded);
    EXPECT_EQ(NoKeys.RegisterKeyListener(1, nullptr, [](const TAV_Overlay_KeyEventInfo*) {}), -1);
    NoKeys.UnregisterKeyListener(-1);

    PointAt("noeval");
    FWindowsOverlayExternalModule NoEval;
    ASSERT_EQ(NoEval.Init(Platform.Platform, Error), EOverlayModuleState::Loaded);
    static bool bEvaluated = false;
    TAV_Overlay_EvaluateJSOptions Evaluate{1, &NoEval, 1, "1+1"};
    NoEval.EvaluateJS(Evaluate, nullptr, [](const TAV_Overlay_EvaluateJSResult*) { bEvaluated = true; });
    EXPECT_FALSE(bEvaluated);
}

TEST_F(OverlayHostLibrary, ShutdownAfterThePlatformIsGoneKeepsTheLibrary)
{
    PointAt("good");
    FWindowsOverlayExternalModule Module;
    {
        TavTest::FTestPlatform Platform;
        FWideString Error;
        ASSERT_EQ(Module.Init(Platform.Platform, Error), EOverlayModuleState::Loaded);
    }
    Module.Shutdown();
    EXPECT_TRUE(Module.IsLoaded());
    // The library stays loaded for the rest of the process; later loads of other files in it are unaffected.
}
