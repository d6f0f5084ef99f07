/// \file The test Steam runtime's control API, reached through the handle a test holds on the runtime, and the
/// fixture of the Steam tests: a platform, the integrated-platform lines, and the runtime closed at the end.
#pragma once

#include "Core/Logging/LogCategories.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Accounts/AccountUtil.h"
#include "Sdk/Services/IntegratedPlatform/Steam/IntegratedSteam.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamOptions.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestIntegratedPlatform.h"
#include "Support/TestText.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

namespace TavTest
{
// The test runtime's control API, reached through the handle the test holds.
struct FSteamRuntimeControl
{
    void* Handle = nullptr;
    void (*Reset)() = nullptr;
    void (*SetInitResult)(int32_t) = nullptr;
    void (*SetHandles)(int32_t, int32_t, int32_t) = nullptr;
    void (*SetInterfaceRefused)(const char*, int32_t) = nullptr;
    void (*QueueCallback)(int32_t, const void*, int32_t) = nullptr;
    int32_t (*RegisteredCount)(int32_t) = nullptr;
    int32_t (*Count)(const char*) = nullptr;
    int32_t (*GetLog)(char*, int32_t) = nullptr;
    void (*ClearLog)() = nullptr;
    void (*SetLoggedOn)(int32_t, uint64_t) = nullptr;
    void (*SetFriend)(uint64_t, int32_t, int32_t, const char*) = nullptr;
    void (*RemoveFriend)(uint64_t) = nullptr;
    void (*SetFriendRichPresence)(uint64_t, const char*, const char*) = nullptr;
    void (*SetFilterInitResult)(int32_t) = nullptr;
    void (*AddFilterReplacement)(const char*, const char*) = nullptr;
    void (*SetLaunchCommandLine)(const char*) = nullptr;
    void (*SetInviteResult)(int32_t) = nullptr;

    bool Open(const char* Path)
    {
        Handle = dlopen(Path, RTLD_NOW | RTLD_LOCAL);
        if (!Handle)
            return false;
        Reset = reinterpret_cast<void (*)()>(dlsym(Handle, "TavTestSteam_Reset"));
        SetInitResult = reinterpret_cast<void (*)(int32_t)>(dlsym(Handle, "TavTestSteam_SetInitResult"));
        SetHandles = reinterpret_cast<void (*)(int32_t, int32_t, int32_t)>(dlsym(Handle, "TavTestSteam_SetHandles"));
        SetInterfaceRefused =
            reinterpret_cast<void (*)(const char*, int32_t)>(dlsym(Handle, "TavTestSteam_SetInterfaceRefused"));
        QueueCallback =
            reinterpret_cast<void (*)(int32_t, const void*, int32_t)>(dlsym(Handle, "TavTestSteam_QueueCallback"));
        RegisteredCount = reinterpret_cast<int32_t (*)(int32_t)>(dlsym(Handle, "TavTestSteam_RegisteredCount"));
        Count = reinterpret_cast<int32_t (*)(const char*)>(dlsym(Handle, "TavTestSteam_Count"));
        GetLog = reinterpret_cast<int32_t (*)(char*, int32_t)>(dlsym(Handle, "TavTestSteam_GetLog"));
        ClearLog = reinterpret_cast<void (*)()>(dlsym(Handle, "TavTestSteam_ClearLog"));
        SetLoggedOn = reinterpret_cast<void (*)(int32_t, uint64_t)>(dlsym(Handle, "TavTestSteam_SetLoggedOn"));
        SetFriend = reinterpret_cast<void (*)(uint64_t, int32_t, int32_t, const char*)>(
            dlsym(Handle, "TavTestSteam_SetFriend"));
        RemoveFriend = reinterpret_cast<void (*)(uint64_t)>(dlsym(Handle, "TavTestSteam_RemoveFriend"));
        SetFriendRichPresence = reinterpret_cast<void (*)(uint64_t, const char*, const char*)>(
            dlsym(Handle, "TavTestSteam_SetFriendRichPresence"));
        SetFilterInitResult = reinterpret_cast<void (*)(int32_t)>(dlsym(Handle, "TavTestSteam_SetFilterInitResult"));
        AddFilterReplacement =
            reinterpret_cast<void (*)(const char*, const char*)>(dlsym(Handle, "TavTestSteam_AddFilterReplacement"));
        SetLaunchCommandLine =
            reinterpret_cast<void (*)(const char*)>(dlsym(Handle, "TavTestSteam_SetLaunchCommandLine"));
        SetInviteResult = reinterpret_cast<void (*)(int32_t)>(dlsym(Handle, "TavTestSteam_SetInviteResult"));
        Reset();
        return true;
    }
    std::string Log() const
    {
        std::string Text(size_t(GetLog(nullptr, 0)) + 1, '\0');
        GetLog(Text.data(), int32_t(Text.size()));
        Text.resize(Text.size() - 1);
        return Text;
    }
    void Close()
    {
        if (Handle)
            dlclose(Handle);
        Handle = nullptr;
    }
};

inline bool IsSteamRuntimeLoaded(const char* Path)
{
    void* Probe = dlopen(Path, RTLD_NOW | RTLD_NOLOAD);
    if (Probe)
        dlclose(Probe);
    return Probe != nullptr;
}

// The test runtime the process keeps loaded for ApplySteamOnTestRuntime; opened (and reset) on first use.
inline FSteamRuntimeControl& ProcessSteamRuntime()
{
    static FSteamRuntimeControl SteamRuntime;
    if (!SteamRuntime.Handle)
        SteamRuntime.Open(TAV_TEST_STEAM_RUNTIME);
    return SteamRuntime;
}

// Steam attached to the test runtime as to the game's own copy, with LoggedOnSteamId (0: none) logged on and the
// Steam version the game declares; the runtime stays loaded for the process.
inline bool ApplySteamOnTestRuntime(FVaveRazidPlatform& Platform, uint32 Flags, uint64 LoggedOnSteamId = 0,
                                    uint32 SteamMajor = 1, uint32 SteamMinor = 13)
{
    FSteamRuntimeControl& SteamRuntime = ProcessSteamRuntime();
    if (!SteamRuntime.Handle)
        return false;
    SteamRuntime.SetLoggedOn(LoggedOnSteamId != 0, LoggedOnSteamId);
    const TSharedPointer<Vell::Tarnwick::FIntegratedSteamOptionsRecord> Record =
        MakeShared<Vell::Tarnwick::FIntegratedSteamOptionsRecord>();
    Record->Type = Vell::Tarnwick::GetSteamPlatformType();
    Record->OnlinePlatformType = 4000;
    Record->Flags = Flags | IntegratedPlatformFlagLibraryAttachedByApplication;
    Record->SteamMajorVersion = SteamMajor;
    Record->SteamMinorVersion = SteamMinor;
    Vell::Tarnwick::FIntegratedPlatformOptionsContainer Container;
    Container.AppendForTesting(Record);
    return Platform.ApplyIntegratedPlatformOptions(Container);
}

class FSteamRuntimeTest : public FProcessLogTest
{
protected:
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        PreviousVerbosity = LogTAVIntegratedPlatform.GetVerbosity();
        LogTAVIntegratedPlatform.SetVerbosity(EVerbosity::VeryVerbose);
        Platform = MakeShared<FVaveRazidPlatform>(new FTestPlatformFactory(false));
        const TAV_Platform_Options Options = DefaultPlatformOptions();
        ASSERT_TRUE(Platform->Init(u"Game", u"1", 0, &Options));
    }
    void TearDown() override
    {
        Runtime.Close();
        Platform->Shutdown();
        LogTAVIntegratedPlatform.SetVerbosity(PreviousVerbosity);
        FProcessLogTest::TearDown();
    }
    // The test runtime opened with SteamId logged on, shown online, and the account-id registry ready.
    bool OpenRuntimeLoggedOn(uint64 SteamId)
    {
        if (!Runtime.Open(TAV_TEST_STEAM_RUNTIME))
            return false;
        Runtime.SetLoggedOn(1, SteamId);
        Runtime.SetFriend(SteamId, 0, 1, "Me");
        return FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create();
    }
    // A Steam provider of the test's own on the test runtime, SDK-managed (0x4 is added to Flags), declaring the
    // Steam version Major.Minor (0.0: the record's default); empty when it does not start.
    TSharedPointer<Vell::Tarnwick::FIntegratedSteam> StartSteamProvider(uint32 Flags, uint32 Major = 0,
                                                                        uint32 Minor = 0)
    {
        const TAV_IntegratedPlatform_Steam_Options Steam{Major != 0 ? 2 : 1, TAV_TEST_STEAM_RUNTIME, Major, Minor};
        TAV_IntegratedPlatform_Options Options{};
        Options.ApiVersion = 1;
        Options.Type = "STEAM";
        Options.Flags = 0x4 | Flags;
        Options.InitOptions = &Steam;
        TSharedPointer<Vell::Tarnwick::FIntegratedSteam> Made = MakeShared<Vell::Tarnwick::FIntegratedSteam>();
        if (!Made->Init(Platform) || Made->Initialize(Vell::Tarnwick::MakeSteamOptionsRecord(Options)) != TAV_Success)
            return {};
        return Made;
    }
    std::vector<std::string> Lines()
    {
        std::vector<std::string> Out;
        for (const std::u16string& Line : TakeCategoryTexts("LogTAVIntegratedPlatform"))
            Out.push_back(Narrow(FWideString(Line.c_str())));
        return Out;
    }
    static bool Has(const std::vector<std::string>& Logged, const std::string& Text)
    {
        for (const std::string& Line : Logged)
        {
            if (Line.find(Text) != std::string::npos)
                return true;
        }
        return false;
    }

    TSharedPointer<FVaveRazidPlatform> Platform;
    FSteamRuntimeControl Runtime;
    uint8 PreviousVerbosity = 0;
};
} // namespace TavTest
