/// \file The binding to the Steam runtime library: which file, loading it or attaching to the game's copy, its
/// exports by name, the four interfaces by version, and the callback objects the runtime calls into.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamRuntimeAbi.h"
#include "tav_result.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{

class FIntegratedSteamOptionsRecord;

enum class EIntegratedSteamState : int32
{
    Failed = 0,
    NotInitialized = 1,
    RuntimeReady = 2,
    ServicesReady = 3,
};

// One registration with the runtime. The runtime sets and clears the registered bit; the object unregisters itself
// when destroyed registered. Game thread only; never moved while registered.
class FSteamCallback
{
public:
    using FHandler = void (*)(void* Owner, const void* Payload);

    FSteamCallback();
    ~FSteamCallback();
    FSteamCallback(const FSteamCallback&) = delete;
    FSteamCallback& operator=(const FSteamCallback&) = delete;

    // Unregisters first when registered; nothing when the runtime's register export is not bound.
    void Register(int32 CallbackId, void* Owner, FHandler Handler);
    void Unregister();
    bool IsRegistered() const { return (Object.Flags & SteamAbi::CallbackFlagRegistered) != 0; }

private:
    SteamAbi::FCallbackObject Object;
};

// Game thread only. The options record and platform are set before any step.
class FSteamClient
{
public:
    void SetPlatform(const TSharedPointer<FVaveRazidPlatform>& InPlatform) { Platform = InPlatform; }
    void SetSteamOptions(const FIntegratedSteamOptionsRecord* InOptions) { SteamOptions = InOptions; }

    TAV_EResult GetRuntimeLibraryPath(FWideString& OutPath) const;
    TAV_EResult GetSteamworksSDK();
    TAV_EResult ResolveSteamworksExports();

    // Cached once answered; null before the runtime is ready or when it refuses.
    SteamAbi::FInterface* GetSteamFriends();
    SteamAbi::FInterface* GetSteamUser();
    SteamAbi::FInterface* GetSteamApps();
    SteamAbi::FInterface* GetSteamUtils();

    // Delivers queued Steam callbacks; nothing without a runtime.
    void RunCallbacks() const;
    // SteamAPI_Shutdown when the library manages the runtime, then the library given back; the caches and
    // exports cleared so nothing calls into unloaded code.
    void ReleaseRuntime();

    EIntegratedSteamState GetState() const { return State; }
    const FWideString& GetLibraryPath() const { return RuntimeLibraryPath; }
    bool HasLibrary() const { return Library != nullptr; }

protected:
    bool IsManagedBySdk() const;
    void ClearExports();

    EIntegratedSteamState State = EIntegratedSteamState::NotInitialized;
    void* Library = nullptr;
    SteamAbi::FSteamClient SteamClient = nullptr;
    SteamAbi::FInit SteamApiInit = nullptr;
    SteamAbi::FShutdown SteamApiShutdown = nullptr;
    SteamAbi::FGetPipe SteamApiGetPipe = nullptr;
    SteamAbi::FGetUser SteamApiGetUser = nullptr;
    SteamAbi::FRunCallbacks SteamApiRunCallbacks = nullptr;
    SteamAbi::FRegisterCallback SteamApiRegisterCallback = nullptr;
    SteamAbi::FUnregisterCallback SteamApiUnregisterCallback = nullptr;
    SteamAbi::FInterface* FriendsInterface = nullptr;
    SteamAbi::FInterface* UserInterface = nullptr;
    SteamAbi::FInterface* AppsInterface = nullptr;
    SteamAbi::FInterface* UtilsInterface = nullptr;
    TWeakPointer<FVaveRazidPlatform> Platform;
    FWideString RuntimeLibraryPath;
    const FIntegratedSteamOptionsRecord* SteamOptions = nullptr;

private:
    SteamAbi::FInterface* FetchInterface(SteamAbi::FInterface*& Cache, int SlotIndex, const char* Version,
                                         bool bNeedsUser, const char16_t* HandlesLine, const char16_t* VersionLine);
};

// The process-wide register and unregister exports every callback object uses; cleared at release.
void SetSteamCallbackExports(SteamAbi::FRegisterCallback Register, SteamAbi::FUnregisterCallback Unregister);
} // namespace Vell::Tarnwick
