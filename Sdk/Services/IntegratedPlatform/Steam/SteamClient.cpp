/// \file The Steam runtime binding.
#include "Sdk/Services/IntegratedPlatform/Steam/SteamClient.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Platform/WindowsPlatformServices.h"
#include "Sdk/Services/IntegratedPlatform/Steam/SteamOptions.h"

#include <atomic>

namespace Vell::Tarnwick
{
namespace
{
std::atomic<SteamAbi::FRegisterCallback> GRegisterCallback{nullptr};
std::atomic<SteamAbi::FUnregisterCallback> GUnregisterCallback{nullptr};

void RunForwarding(SteamAbi::FCallbackObject* Self, void* Payload, bool, uint64_t)
{
    Self->Ops->Run(Self, Payload);
}

void RunHandler(SteamAbi::FCallbackObject* Self, void* Payload)
{
    if (Self->Handler != nullptr)
        Self->Handler(Self->Owner, Payload);
}

int32_t CallbackSize(SteamAbi::FCallbackObject* Self)
{
    return SteamAbi::PayloadSize(Self->CallbackId);
}

// The runtime's unregistration, null when there is none to call: at process exit the runtime is finalised.
SteamAbi::FUnregisterCallback UnregisterExport()
{
    return FPlatformProcess::IsExiting() ? nullptr : GUnregisterCallback.load();
}

void DestroyObject(SteamAbi::FCallbackObject* Self)
{
    if (Self->Flags & SteamAbi::CallbackFlagRegistered)
    {
        if (const SteamAbi::FUnregisterCallback Unregister = UnregisterExport())
            Unregister(Self);
    }
}

constexpr SteamAbi::FCallbackOps CallbackOps{&RunForwarding, &RunHandler, &CallbackSize, &DestroyObject};

constexpr const char* ExportNames[] = {"SteamClient",
                                       "SteamAPI_Init",
                                       "SteamAPI_Shutdown",
                                       "SteamAPI_GetHSteamPipe",
                                       "SteamAPI_GetHSteamUser",
                                       "SteamAPI_RunCallbacks",
                                       "SteamAPI_RegisterCallback",
                                       "SteamAPI_UnregisterCallback"};
} // namespace

void SetSteamCallbackExports(SteamAbi::FRegisterCallback Register, SteamAbi::FUnregisterCallback Unregister)
{
    GRegisterCallback.store(Register);
    GUnregisterCallback.store(Unregister);
}

FSteamCallback::FSteamCallback() : Object{&CallbackOps, 0, 0, nullptr, nullptr} {}

FSteamCallback::~FSteamCallback()
{
    CallbackOps.Destroy(&Object);
}

void FSteamCallback::Register(int32 CallbackId, void* Owner, FHandler Handler)
{
    Unregister();
    Object.Owner = Owner;
    Object.Handler = Handler;
    if (const SteamAbi::FRegisterCallback RegisterExport = GRegisterCallback.load())
        RegisterExport(&Object, CallbackId);
}

void FSteamCallback::Unregister()
{
    if (!IsRegistered())
        return;
    if (const SteamAbi::FUnregisterCallback Unregister = UnregisterExport())
        Unregister(&Object);
    // The runtime clears the bit; once it is gone nothing may call this object again.
    Object.Flags &= uint8(~SteamAbi::CallbackFlagRegistered);
}

bool FSteamClient::IsManagedBySdk() const
{
    return SteamOptions != nullptr && (SteamOptions->Flags & IntegratedPlatformFlagLibraryManagedBySDK) != 0;
}

TAV_EResult FSteamClient::GetRuntimeLibraryPath(FWideString& OutPath) const
{
    const uint32 Flags = SteamOptions ? SteamOptions->Flags : 0;
    const FWideString Override = SteamOptions ? SteamOptions->OverrideLibraryPath : FWideString();
    TAV_LOG(LogTAVIntegratedPlatform, Log,
            u"Determining Steamworks SDK runtime library path. Flags: %i OverrideLibraryPath: '%s'.", Flags, *Override);
    if (Flags & IntegratedPlatformFlagLibraryAttachedByApplication)
    {
        OutPath = Override.IsEmpty() ? FWideString(u"steam_api64.dll") : Override;
        return TAV_Success;
    }
    if (!(Flags & IntegratedPlatformFlagLibraryManagedBySDK))
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error,
                u"Integrated Platform Steam cannot be initialized without ManagedBy flags. Flags: %i.", Flags);
        return TAV_InvalidParameters;
    }
    FWideString Converted = Override;
    Converted.ReplaceAllInPlace(u"\\", u"/");
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FWindowsFileServices* Files = Pinned ? Pinned->GetFileServices() : nullptr;
    // Only an absolute path is loaded: the system's library search is never asked for the runtime.
    if (Files == nullptr || Files->IsRelativePath(Converted))
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error,
                u"Invalid OverrideLibraryPath supplied in TAV_IntegratedPlatformSteam options, Path: %s, Error: "
                u"cannot be relative, must be absolute path.",
                *Converted);
        return TAV_InvalidParameters;
    }
    if (!Files->FileExists(Converted))
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error, u"Steamworks SDK runtime library not found. FileName: '%s'.",
                *Converted);
        return TAV_InvalidParameters;
    }
    OutPath = Converted;
    return TAV_Success;
}

void FSteamClient::ClearExports()
{
    SteamClient = nullptr;
    SteamApiInit = nullptr;
    SteamApiShutdown = nullptr;
    SteamApiGetPipe = nullptr;
    SteamApiGetUser = nullptr;
    SteamApiRunCallbacks = nullptr;
    SteamApiRegisterCallback = nullptr;
    SteamApiUnregisterCallback = nullptr;
}

TAV_EResult FSteamClient::GetSteamworksSDK()
{
    TAV_EResult Result = TAV_NotConfigured;
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
    {
        FWindowsModuleLoader* Loader = Pinned->GetModuleLoader();
        if (Library != nullptr)
            return TAV_Success;
        State = EIntegratedSteamState::NotInitialized;
        if (Loader != nullptr)
            Library = IsManagedBySdk() ? Loader->LoadModule(RuntimeLibraryPath)
                                       : Loader->FindLoadedModule(RuntimeLibraryPath);
        if (Library == nullptr)
        {
            State = EIntegratedSteamState::Failed;
            Result = TAV_NotFound;
            TAV_LOG(LogTAVIntegratedPlatform, Error, u"Unable to load the Steamworks library: %s.",
                    *RuntimeLibraryPath);
        }
        else if ((Result = ResolveSteamworksExports()) != TAV_Success)
        {
            State = EIntegratedSteamState::Failed;
            TAV_LOG(LogTAVIntegratedPlatform, Error, u"Unable to get Steamworks API imports from: %s.",
                    *RuntimeLibraryPath);
        }
        else
        {
            State = EIntegratedSteamState::RuntimeReady;
            if (IsManagedBySdk())
            {
                if (!SteamApiInit())
                {
                    State = EIntegratedSteamState::Failed;
                    Result = TAV_NoConnection;
                    TAV_LOG(LogTAVIntegratedPlatform, Error, u"SteamAPI_Init failed in: %s.", *RuntimeLibraryPath);
                }
            }
            else
            {
                TAV_LOG(LogTAVIntegratedPlatform, Log, u"GetSteamworksSDK not managed by SDK.");
            }
        }
        if (Library != nullptr && Result != TAV_Success)
        {
            ClearExports();
            Loader->FreeModule(Library);
            Library = nullptr;
        }
    }
    if (Result != TAV_Success)
    {
        ClearExports();
        State = EIntegratedSteamState::Failed;
        TAV_LOG(LogTAVIntegratedPlatform, Error, u"GetSteamworksSDK failed with error (%s).",
                *ResultCodeToWideString(Result));
    }
    return Result;
}

TAV_EResult FSteamClient::ResolveSteamworksExports()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FWindowsModuleLoader* Loader = Pinned ? Pinned->GetModuleLoader() : nullptr;
    if (Library == nullptr || Loader == nullptr)
        return TAV_NotConfigured;
    void* Found[8] = {};
    for (int32 Index = 0; Index < 8; ++Index)
        Found[Index] = Loader->GetModuleExport(Library, *WideFromUtf8(ExportNames[Index]));
    SteamClient = reinterpret_cast<SteamAbi::FSteamClient>(Found[0]);
    SteamApiInit = reinterpret_cast<SteamAbi::FInit>(Found[1]);
    SteamApiShutdown = reinterpret_cast<SteamAbi::FShutdown>(Found[2]);
    SteamApiGetPipe = reinterpret_cast<SteamAbi::FGetPipe>(Found[3]);
    SteamApiGetUser = reinterpret_cast<SteamAbi::FGetUser>(Found[4]);
    SteamApiRunCallbacks = reinterpret_cast<SteamAbi::FRunCallbacks>(Found[5]);
    SteamApiRegisterCallback = reinterpret_cast<SteamAbi::FRegisterCallback>(Found[6]);
    SteamApiUnregisterCallback = reinterpret_cast<SteamAbi::FUnregisterCallback>(Found[7]);
    for (void* Export : Found)
    {
        if (Export == nullptr)
            return TAV_NotConfigured;
    }
    SetSteamCallbackExports(SteamApiRegisterCallback, SteamApiUnregisterCallback);
    return TAV_Success;
}

SteamAbi::FInterface* FSteamClient::FetchInterface(SteamAbi::FInterface*& Cache, int SlotIndex, const char* Version,
                                                   bool bNeedsUser, const char16_t* HandlesLine,
                                                   const char16_t* VersionLine)
{
    if (Cache != nullptr)
        return Cache;
    if (State == EIntegratedSteamState::NotInitialized || State == EIntegratedSteamState::Failed ||
        SteamClient == nullptr)
        return nullptr;
    SteamAbi::FInterface* Client = SteamClient();
    const int32 Pipe = SteamApiGetPipe();
    const int32 User = bNeedsUser ? SteamApiGetUser() : 1;
    if (Client == nullptr || Pipe == 0 || User == 0)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error, u"%s", HandlesLine);
        return nullptr;
    }
    Cache = bNeedsUser ? SteamAbi::Slot<SteamAbi::FClientGetUserScoped>(Client, SlotIndex)(Client, User, Pipe, Version)
                       : SteamAbi::Slot<SteamAbi::FClientGetPipeScoped>(Client, SlotIndex)(Client, Pipe, Version);
    if (Cache == nullptr)
    {
        TAV_LOG(LogTAVIntegratedPlatform, Error, VersionLine, *WideFromUtf8(Version));
    }
    return Cache;
}

SteamAbi::FInterface* FSteamClient::GetSteamFriends()
{
    return FetchInterface(FriendsInterface, SteamAbi::ClientSlotGetFriends, SteamAbi::FriendsVersion, true,
                          u"GetSteamFriends failed to acquire Steam user and pipe handles.",
                          u"GetISteamFriends failed. InterfaceVersion: %s.");
}

SteamAbi::FInterface* FSteamClient::GetSteamUser()
{
    return FetchInterface(UserInterface, SteamAbi::ClientSlotGetUser, SteamAbi::UserVersion, true,
                          u"GetSteamUser failed to acquire Steam user and pipe handles.",
                          u"GetISteamUser failed. InterfaceVersion: %s.");
}

SteamAbi::FInterface* FSteamClient::GetSteamApps()
{
    return FetchInterface(AppsInterface, SteamAbi::ClientSlotGetApps, SteamAbi::AppsVersion, true,
                          u"GetSteamApps failed to acquire Steam user and pipe handles.",
                          u"GetISteamApps failed. InterfaceVersion: %s.");
}

SteamAbi::FInterface* FSteamClient::GetSteamUtils()
{
    return FetchInterface(UtilsInterface, SteamAbi::ClientSlotGetUtils, SteamAbi::UtilsVersion, false,
                          u"GetSteamUtils failed to acquire Steam Client and pipe handles.",
                          u"GetSteamUtils failed. InterfaceVersion: %s.");
}

void FSteamClient::RunCallbacks() const
{
    if (SteamApiRunCallbacks != nullptr)
        SteamApiRunCallbacks();
}

void FSteamClient::ReleaseRuntime()
{
    // At process exit the runtime is finalised: it is neither shut down nor unloaded.
    const bool bExiting = FPlatformProcess::IsExiting();
    if (IsManagedBySdk() && SteamApiShutdown != nullptr && !bExiting)
        SteamApiShutdown();
    FriendsInterface = nullptr;
    UserInterface = nullptr;
    AppsInterface = nullptr;
    UtilsInterface = nullptr;
    ClearExports();
    // Every callback object is unregistered by now; the process-wide exports must not outlive the library.
    SetSteamCallbackExports(nullptr, nullptr);
    if (Library != nullptr)
    {
        const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
        if (FWindowsModuleLoader* Loader = Pinned && !bExiting ? Pinned->GetModuleLoader() : nullptr)
            Loader->FreeModule(Library);
        Library = nullptr;
    }
}
} // namespace Vell::Tarnwick
