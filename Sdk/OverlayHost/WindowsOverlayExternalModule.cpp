/// \file The overlay host library's module: registry path, disable marker, signature check, loading, binding and
/// the forwarders.
#include "Sdk/OverlayHost/WindowsOverlayExternalModule.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformMisc.h"
#include "Core/Platform/RegistryStore.h"
#include "Sdk/Platform/ModuleSignatureVerifier.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Platform/WindowsPlatformServices.h"

#include <memory>

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* OverlayRegistryKey = u"SOFTWARE\\Vell Games\\TAV";
constexpr uint32 OverlaySignatureTimeoutMs = 5000;

// A product id that could reach outside the marker folder, or name nothing, gives no marker.
bool IsSafeMarkerProductId(const FWideString& ProductId)
{
    if (ProductId.IsEmpty() || ProductId.Contains(u".."))
        return false;
    for (int32 Index = 0; Index < ProductId.Len(); ++Index)
    {
        const char16_t Unit = ProductId[Index];
        if (Unit == u'/' || Unit == u'\\' || Unit == 0)
            return false;
    }
    return true;
}

template <typename FnType> FnType ResolveOverlayEntry(FWindowsModuleLoader& Loader, void* Library, const char16_t* Name)
{
    return reinterpret_cast<FnType>(Loader.GetModuleExport(Library, Name));
}
} // namespace

FWindowsOverlayExternalModule::~FWindowsOverlayExternalModule()
{
    Shutdown();
    WeakPlatform.Reset();
}

bool FWindowsOverlayExternalModule::GetLibraryPath(FWideString& OutPath)
{
    FWideString Folder;
    const FWideString Key(OverlayRegistryKey);
    const FWideString Name(u"OverlayPath");
    if (FWindowsPlatformMisc::ReadRegistryString(ERegistryRoot::CurrentUser, Key, Name, Folder))
    {
        TAV_LOG(LogTAVOverlay, Log, u"OverlayPath registry key found in HKCU");
    }
    else if (FWindowsPlatformMisc::ReadRegistryString(ERegistryRoot::LocalMachine, Key, Name, Folder))
    {
        TAV_LOG(LogTAVOverlay, Log, u"OverlayPath registry key found in HKLM");
    }
    else
    {
        TAV_LOG(LogTAVOverlay, Warning, u"OverlayPath registry key not found");
        return false;
    }
    OutPath = Folder;
    const FWideString File(LibraryName);
    OutPath.AppendPath(File.GetText(), File.Len());
    FWindowsFileServices Files;
    if (!Files.FileExists(OutPath))
    {
        TAV_LOG(LogTAVOverlay, Warning, u"%s not found", *OutPath);
        OutPath.Empty();
        return false;
    }
    return true;
}

FWideString FWindowsOverlayExternalModule::GetDisableMarkerPath(FVaveRazidPlatform& InPlatform)
{
    FWideString Path = InPlatform.GetKnownFolders()->GetLocalAppDataFolder();
    if (Path.IsEmpty())
        return Path;
    const FWideString ProductId = InPlatform.GetProductId();
    if (!IsSafeMarkerProductId(ProductId))
    {
        TAV_LOG(LogTAVOverlay, Warning, u"The product id cannot name an overlay disable marker; the marker is ignored");
        return FWideString();
    }
    const FWideString Folder(u"Vell Games/TAVOverlay");
    Path.AppendPath(Folder.GetText(), Folder.Len());
    const FWideString Marker = FWideString(u".dis-") + ProductId;
    Path.AppendPath(Marker.GetText(), Marker.Len());
    return Path;
}

EOverlayModuleState FWindowsOverlayExternalModule::Init(const TSharedPointer<FVaveRazidPlatform>& InPlatform,
                                                        FWideString& OutError)
{
    FPlatformScope Scope("Vell::Tarnwick::FWindowsOverlayExternalModule::Init");
    FWideString Path;
    if (!GetLibraryPath(Path))
    {
        TAV_LOG(LogTAVOverlay, Log, u"Overlay will not load, because the binary's path is not configured");
        OutError = u"PATH_NOT_CONFIGURED";
        return EOverlayModuleState::PathNotConfigured;
    }
    if (InPlatform)
    {
        const FWideString Marker = GetDisableMarkerPath(*InPlatform);
        if (!Marker.IsEmpty() && InPlatform->GetFileServices()->FileExists(Marker))
        {
            TAV_LOG(LogTAVOverlay, Log, u"Overlay will not load, because it has been disabled");
            OutError = u"DISABLED_BY_SDK_CONFIG";
            return EOverlayModuleState::DisabledBySdkConfig;
        }
    }
    FWindowsModuleLoader* Loader = InPlatform ? InPlatform->GetModuleLoader() : nullptr;
    // The file stays open from the check to the load, so the library loaded is the one that was checked.
    FVerifiedModuleFile Verified;
    {
        std::unique_ptr<FModuleSignatureVerifier> Verifier(Loader ? Loader->CreateSignatureVerifier()
                                                                  : new (std::nothrow) FModuleSignatureVerifier());
        FWideString TrustError(u"TRUST_FAILED_NOT_READY");
        if (!Verifier ||
            !Verifier->VerifyModuleSignature(Path, ExpectedSigner, OverlaySignatureTimeoutMs, TrustError, Verified))
        {
            TAV_LOG(LogTAVOverlay, Log, u"Overlay will not load, because it is not trusted: %s", *TrustError);
            OutError = TrustError;
            return EOverlayModuleState::NotTrusted;
        }
    }
    if (Library != nullptr)
    {
        OutError = u"ALREADY_INITIALIZED";
        return EOverlayModuleState::AlreadyInitialized;
    }
    Platform = InPlatform.Get();
    WeakPlatform = InPlatform;
    if (Loader == nullptr)
    {
        OutError = u"GET_EXTERNAL_MODULE_SUPPORT_FAILED";
        return EOverlayModuleState::LoadFailed;
    }
    Library = Loader->LoadVerifiedModule(Verified, OutError);
    if (Library == nullptr)
    {
        if (OutError.IndexOf(u"TRUST_FAILED_") == 0)
        {
            TAV_LOG(LogTAVOverlay, Log, u"Overlay will not load, because it is not trusted: %s", *OutError);
            return EOverlayModuleState::NotTrusted;
        }
        return EOverlayModuleState::LoadFailed;
    }

    struct FRequiredEntry
    {
        const char16_t* Name;
        void** Slot;
    };
    FOverlayHostEntries& E = Entries;
    const FRequiredEntry Required[] = {
        {u"TAV_Overlay_LoadURL", reinterpret_cast<void**>(&E.LoadURL)},
        {u"TAV_Overlay_RegisterJSBindings", reinterpret_cast<void**>(&E.RegisterJSBindings)},
        {u"TAV_Overlay_InvokeJavascriptCallback", reinterpret_cast<void**>(&E.InvokeJavascriptCallback)},
        {u"TAV_Overlay_ObserveBrowserStatus", reinterpret_cast<void**>(&E.ObserveBrowserStatus)},
        {u"TAV_Overlay_EjectInstance", reinterpret_cast<void**>(&E.EjectInstance)},
        {u"TAV_Overlay_CloseBrowser", reinterpret_cast<void**>(&E.CloseBrowser)},
        {u"TAV_Overlay_SetLogMessageHandler", reinterpret_cast<void**>(&E.SetLogMessageHandler)},
    };
    for (const FRequiredEntry& Entry : Required)
    {
        *Entry.Slot = Loader->GetModuleExport(Library, Entry.Name);
        if (*Entry.Slot == nullptr)
        {
            Shutdown();
            OutError = FWideString(u"MISSING_IMPORT_") + FWideString(Entry.Name + 12);
            return EOverlayModuleState::LoadFailed;
        }
    }
    E.SetAnalyticsEventHandler = ResolveOverlayEntry<TAV_Overlay_SetAnalyticsEventHandler_Fn>(
        *Loader, Library, u"TAV_Overlay_SetAnalyticsEventHandler");
    E.EvaluateJS = ResolveOverlayEntry<TAV_Overlay_EvaluateJS_Fn>(*Loader, Library, u"TAV_Overlay_EvaluateJS");
    E.SetDisplaySettings =
        ResolveOverlayEntry<TAV_Overlay_SetDisplaySettings_Fn>(*Loader, Library, u"TAV_Overlay_SetDisplaySettings");
    E.GetDisplaySettings =
        ResolveOverlayEntry<TAV_Overlay_GetDisplaySettings_Fn>(*Loader, Library, u"TAV_Overlay_GetDisplaySettings");
    E.RegisterKeyListener =
        ResolveOverlayEntry<TAV_Overlay_RegisterKeyListener_Fn>(*Loader, Library, u"TAV_Overlay_RegisterKeyListener");
    E.UnregisterKeyListener = ResolveOverlayEntry<TAV_Overlay_UnregisterKeyListener_Fn>(
        *Loader, Library, u"TAV_Overlay_UnregisterKeyListener");
    E.Initialize = ResolveOverlayEntry<TAV_Overlay_Initialize_Fn>(*Loader, Library, u"TAV_Overlay_Initialize");
    E.ApplicationWillShutdown = ResolveOverlayEntry<TAV_Overlay_ApplicationWillShutdown_Fn>(
        *Loader, Library, u"TAV_Overlay_ApplicationWillShutdown");
    E.RegisterGamepadListener = ResolveOverlayEntry<TAV_Overlay_RegisterGamepadListener_Fn>(
        *Loader, Library, u"TAV_Overlay_RegisterGamepadListener");
    E.UnregisterGamepadListener = ResolveOverlayEntry<TAV_Overlay_UnregisterGamepadListener_Fn>(
        *Loader, Library, u"TAV_Overlay_UnregisterGamepadListener");
    E.GetJSCallOrigin =
        ResolveOverlayEntry<TAV_Overlay_GetJSCallOrigin_Fn>(*Loader, Library, u"TAV_Overlay_GetJSCallOrigin");
    E.CancelLoadURL = ResolveOverlayEntry<TAV_Overlay_CancelLoadURL_Fn>(*Loader, Library, u"TAV_Overlay_CancelLoadURL");
    if (E.Initialize)
    {
        const TAV_Overlay_InitializeExtra Extra{1, 0};
        const TAV_Overlay_InitializeOptions Options{2, (InPlatform->GetFlags() >> 4) & 7, &Extra};
        E.Initialize(&Options);
    }
    OutError.Empty();
    return EOverlayModuleState::Loaded;
}

void FWindowsOverlayExternalModule::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FWindowsOverlayExternalModule::Shutdown");
    if (Library != nullptr && FPlatformProcess::IsExiting())
    {
        // The host is finalised: neither told nor unloaded.
        Entries = FOverlayHostEntries();
        Library = nullptr;
    }
    if (Library == nullptr)
        return;
    if (Entries.UnregisterGamepadListener && GamepadListenerId != -1)
        Entries.UnregisterGamepadListener(GamepadListenerId);
    if (Entries.ApplicationWillShutdown)
        Entries.ApplicationWillShutdown();
    const TSharedPointer<FVaveRazidPlatform> Pinned = WeakPlatform.Pin();
    FWindowsModuleLoader* Loader = Pinned ? Pinned->GetModuleLoader() : nullptr;
    if (Loader != nullptr)
    {
        Entries = FOverlayHostEntries();
        Loader->FreeModule(Library);
        Library = nullptr;
    }
}

void FWindowsOverlayExternalModule::SetDisableMarker(const TSharedPointer<FVaveRazidPlatform>& InPlatform,
                                                     bool bEnabled)
{
    if (!InPlatform)
        return;
    const FWideString Marker = GetDisableMarkerPath(*InPlatform);
    if (Marker.IsEmpty())
        return;
    if (bEnabled)
        InPlatform->GetFileServices()->DeleteFile(Marker);
    else
        InPlatform->GetFileServices()->CreateEmptyFile(Marker);
}

void FWindowsOverlayExternalModule::Tick(float)
{
    FPlatformScope Scope("Vell::Tarnwick::FWindowsOverlayExternalModule::Tick");
}

int32 FWindowsOverlayExternalModule::LoadURL(const TAV_Overlay_LoadURLOptions& Options, void* ClientData,
                                             TAV_Overlay_OnLoadURLComplete Complete)
{
    if (!IsHostCallable())
        return 1;
    Entries.LoadURL(&Options, ClientData, Complete);
    return 0;
}

int32 FWindowsOverlayExternalModule::RegisterJSBindings(const TAV_Overlay_RegisterJSBindingsOptions& Options)
{
    if (!IsHostCallable())
        return 1;
    Entries.RegisterJSBindings(&Options);
    return 0;
}

int32 FWindowsOverlayExternalModule::InvokeJavascriptCallback(
    const TAV_Overlay_InvokeJavascriptCallbackOptions& Options)
{
    if (!IsHostCallable())
        return 1;
    Entries.InvokeJavascriptCallback(&Options, nullptr, [](const void*) {});
    return 0;
}

int64 FWindowsOverlayExternalModule::ObserveBrowserStatus(const TAV_Overlay_ObserveBrowserStatusOptions& Options,
                                                          void* ClientData, TAV_Overlay_OnBrowserStatus Notify)
{
    return IsHostCallable() ? Entries.ObserveBrowserStatus(&Options, ClientData, Notify) : -1;
}

void FWindowsOverlayExternalModule::EjectInstance(const void* Instance)
{
    if (IsHostCallable())
    {
        const TAV_Overlay_EjectInstanceOptions Options{1, Instance};
        Entries.EjectInstance(&Options);
    }
}

void FWindowsOverlayExternalModule::CloseBrowser(const void* Instance, uint64 BrowserId)
{
    if (IsHostCallable())
    {
        const TAV_Overlay_CloseBrowserOptions Options{1, Instance, BrowserId};
        Entries.CloseBrowser(&Options);
    }
}

void FWindowsOverlayExternalModule::SetLogMessageHandler(uint8 Level, TAV_Overlay_OnLogMessage Handler)
{
    if (IsHostCallable())
        Entries.SetLogMessageHandler(Level, Handler);
}

void FWindowsOverlayExternalModule::SetAnalyticsEventHandler(void* ClientData, TAV_Overlay_OnAnalyticsEvent Handler)
{
    if (IsHostCallable() && Entries.SetAnalyticsEventHandler)
        Entries.SetAnalyticsEventHandler(ClientData, Handler);
}

void FWindowsOverlayExternalModule::EvaluateJS(const TAV_Overlay_EvaluateJSOptions& Options, void* ClientData,
                                               TAV_Overlay_OnEvaluateJSComplete Complete)
{
    if (IsHostCallable() && Entries.EvaluateJS)
        Entries.EvaluateJS(&Options, ClientData, Complete);
}

bool FWindowsOverlayExternalModule::SetDisplaySettings(const void* Instance, uint64 BrowserId,
                                                       TAV_Overlay_DisplaySettings& Settings)
{
    if (!IsHostCallable() || Entries.SetDisplaySettings == nullptr)
        return false;
    const TAV_Overlay_DisplaySettingsOptions Options{1, Instance, BrowserId, &Settings};
    return Entries.SetDisplaySettings(&Options) == 0;
}

bool FWindowsOverlayExternalModule::GetDisplaySettings(const void* Instance, uint64 BrowserId,
                                                       TAV_Overlay_DisplaySettings& Settings)
{
    if (!IsHostCallable() || Entries.GetDisplaySettings == nullptr)
        return false;
    const TAV_Overlay_DisplaySettingsOptions Options{1, Instance, BrowserId, &Settings};
    return Entries.GetDisplaySettings(&Options) == 0;
}

int64 FWindowsOverlayExternalModule::RegisterKeyListener(int32 KeyCombination, void* ClientData,
                                                         TAV_Overlay_OnKeyEvent Notify)
{
    if (!IsHostCallable() || Entries.RegisterKeyListener == nullptr)
        return -1;
    const TAV_Overlay_KeyListenerOptions Options{1, KeyCombination};
    return Entries.RegisterKeyListener(&Options, ClientData, Notify);
}

void FWindowsOverlayExternalModule::UnregisterKeyListener(int64 Id)
{
    if (IsHostCallable() && Entries.UnregisterKeyListener)
        Entries.UnregisterKeyListener(Id);
}

FWideString FWindowsOverlayExternalModule::GetJSCallOrigin(int64 CallbackId) const
{
    if (!IsHostCallable() || Entries.GetJSCallOrigin == nullptr)
        return FWideString();
    char Buffer[512];
    const int32 Length = Entries.GetJSCallOrigin(CallbackId, Buffer, int32(sizeof(Buffer)));
    if (Length < 0 || Length >= int32(sizeof(Buffer)))
        return FWideString();
    Buffer[Length] = 0;
    FWideString Origin;
    for (int32 Index = 0; Index < Length; ++Index)
    {
        // Origins are ASCII; anything else makes the origin unusable.
        if (uint8(Buffer[Index]) >= 128 || uint8(Buffer[Index]) < 32)
            return FWideString();
        Origin.AppendChar(char16_t(Buffer[Index]));
    }
    return Origin;
}

void FWindowsOverlayExternalModule::CancelLoadURL(const void* Instance, void* ClientData)
{
    if (IsHostCallable() && Entries.CancelLoadURL)
        Entries.CancelLoadURL(Instance, ClientData);
}

uint32 FWindowsOverlayExternalModule::MapGamepadButtons(uint64 Raw, const float (&Analogue)[2])
{
    auto Bit = [Raw](int32 Index) { return uint32((Raw >> Index) & 1); };
    uint32 Out = Bit(14) | (Bit(15) << 1) | (Bit(13) << 2) | (Bit(12) << 3) | (Bit(2) << 4) | (Bit(1) << 5) |
                 (Bit(0) << 6) | (Bit(3) << 7) | (Bit(4) << 8) | (Bit(5) << 9);
    if (Analogue[0] > 0.0001f)
        Out |= 0x400;
    if (Analogue[1] > 0.0001f)
        Out |= 0x800;
    for (int32 Index = 0; Index < 4; ++Index)
        Out |= Bit(8 + Index) << (12 + Index);
    return Out;
}
} // namespace Vell::Tarnwick
