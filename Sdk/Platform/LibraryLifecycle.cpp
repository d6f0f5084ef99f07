/// \file TAV_Initialize, TAV_Shutdown and the library shutdown they share with the process-detach handler.
#include "Sdk/Platform/LibraryLifecycle.h"

#include "Audio/Mixer/AudioDeviceLayer.h"
#include "Core/Commands/FeatureRegistry.h"
#include "Core/Config/ConfigCache.h"
#include "Core/Internationalization/Internationalization.h"
#include "Core/LogOutput/LogRedirector.h"
#include "Core/LogOutput/LogSuppression.h"
#include "Core/LogOutput/SdkLogDevice.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Names/InternedNamePool.h"
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/FileIoWorker.h"
#include "Core/Platform/ForkedChild.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Platform/PathTool.h"
#include "Core/Platform/PlatformMisc.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Platform/RegistryStore.h"
#include "Core/Platform/ThreadRegistry.h"
#include "Core/Text/MiscUtilities.h"
#include "Core/Text/PatternFormat.h"
#include "Core/Time/Ticker.h"
#include "LibRtc/Core/RtcGameThreadId.h"
#include "LibRtc/WebRtcFacade.h"
#include "Net/Http/HttpService.h"
#include "Net/WebSockets/WebSocketService.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/ScopeEvents.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/SdkConfigUrlSwitch.h"
#include "Sdk/Platform/SdkGlobalState.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/WindowsPlatformServices.h"

#include "tav_init.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <type_traits>

static_assert(std::is_same_v<uint64_t, size_t>, "the game's allocator callbacks are passed on unchanged");

namespace
{
// The built-in configuration: the main text (read as written) and a short one read with the operators. Every
// setting a component reads has its default in code; these texts need only the sections the start checks for, and
// the shutdown flush of HTTP requests is bounded here. No backend URL is built in (a game's build names its own); the
// allow list is never empty, so a URL from a remote document or a build without one reaches no unnamed host.
constexpr char16_t MainConfigText[] = u"[DEVERU]\n"
                                      u"ShutdownTimeoutSec=2\n"
                                      u"\n"
                                      u"[SDKConfig]\n"
                                      u"\n"
                                      u"[HTTP]\n"
                                      u"MaxFlushTimeSeconds=2\n"
                                      u"AllowedDomains=vaverazid.invalid\n"
                                      u"\n"
                                      u"[Messaging.Stomp]\n"
                                      u"BlocklistMessageTypeFilters=com.vaverazid.p2p.*\n"
                                      u"BlocklistMessageTypeFilters=com.vaverazid.notifications.*\n"
                                      u"\n"
                                      u"[Core.Log]\n";
constexpr char16_t OverrideConfigText[] = u"[Core.Log]\n";

// 1 to 64 bytes, each from 0x20 to 0x7F: no control characters and no bytes of multi-byte UTF-8 sequences.
bool IsValidProductText(const char* Text)
{
    int32 Length = 0;
    for (; Text[Length] != 0; ++Length)
    {
        const unsigned char Byte = static_cast<unsigned char>(Text[Length]);
        if (Length >= 64 || Byte < 0x20 || Byte > 0x7F)
            return false;
    }
    return Length >= 1;
}

FWideString MakeCorrelationId()
{
    FWideString Id;
    MakeProcessScopedUniqueId(Id);
    return Id;
}

uint64 MaskOrAll(uint64 Mask)
{
    return Mask == 0 ? FSdkGlobalState::NoAffinityRestriction : Mask;
}

TAV_EResult StartConfiguration()
{
    GDefaultConfigFile = FPathTool::ToFullPath(FWideString(u"DEVERU.ini"));
    GConfig = new FConfigStore();
    FConfigFileData* File = GConfig->Find(GDefaultConfigFile, true);
    if (File == nullptr)
        return TAV_NotConfigured;
    File->ParseTextPlain(MainConfigText);
    File->ParseText(OverrideConfigText);
    if (File->FindSection(FWideString(u"SDKConfig")) == nullptr)
        return TAV_NotConfigured;
    GConfig->SetReadyForUse(true);
    return TAV_Success;
}

// The game's calls into the library in progress on every thread, and on this one; refused once the exit has begun.
constinit std::atomic<int32> GGameCalls{0};
constinit std::atomic<bool> GGameCallsRefused{false};
thread_local int32 tGameCallsHere = 0;

// No call of the game's starts any more; true once none but this thread's own (an exit from inside a callback) is in
// progress, waiting until the exit's deadline: a callback of the game's under way finishes, nothing else of a call
// runs once the gate is closed.
bool RefuseGameCallsAndWaitForOthers()
{
    GGameCallsRefused.store(true, std::memory_order_seq_cst);
    const auto Deadline = FGameCallGate::ExitDeadline();
    while (GGameCalls.load(std::memory_order_seq_cst) > tGameCallsHere)
    {
        if (std::chrono::steady_clock::now() >= Deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TAV_EResult FailAfterStart(TAV_EResult Result)
{
    ShutdownLibrary();
    return Result;
}

// Scope hooks of a reserved options record of version 2 or later; a failure's code, else TAV_Success.
TAV_EResult InstallScopeHooks(const TAV_ScopeHookOptions& Hooks)
{
    if (Hooks.ApiVersion < 1 || Hooks.ApiVersion > 2)
        return TAV_IncompatibleVersion;
    if ((Hooks.BeginScope == nullptr) != (Hooks.EndScope == nullptr))
        return TAV_InvalidParameters;
    if (Hooks.BeginScope != nullptr)
        FScopeEventHooks::InstallScopeHooks(TGameFunction(Hooks.BeginScope), TGameFunction(Hooks.EndScope));
    if (Hooks.ApiVersion >= 2)
    {
        if ((Hooks.ThreadAdded == nullptr) != (Hooks.ThreadRemoved == nullptr))
        {
            LibRtc::FWebRtcFacade::SetupEventTracer(nullptr, nullptr);
            FScopeEventHooks::Get().BeginScope.store(nullptr, std::memory_order_release);
            FScopeEventHooks::Get().EndScope.store(nullptr, std::memory_order_release);
            return TAV_InvalidParameters;
        }
        if (Hooks.ThreadAdded != nullptr)
            FScopeEventHooks::InstallThreadHooks(TGameFunction(Hooks.ThreadAdded), TGameFunction(Hooks.ThreadRemoved));
    }
    return TAV_Success;
}

TAV_EResult ReadReservedOptions(const TAV_ReservedInitOptions& Reserved, FSdkGlobalState& State)
{
    if (const TAV_EResult VersionCheck = CheckApiVersion(u"TAV_Initialize", Reserved.ApiVersion, 1, 3);
        VersionCheck != TAV_Success)
        return VersionCheck;
    if (Reserved.CallingLanguage != 0 && Reserved.CallingLanguage != 1)
        return TAV_InvalidParameters;
    State.CallingLanguage = Reserved.CallingLanguage;
    if (Reserved.ApiVersion >= 2 && Reserved.ScopeHooks != nullptr)
    {
        const TAV_EResult Result = InstallScopeHooks(*Reserved.ScopeHooks);
        if (Result != TAV_Success)
            return Result;
    }
    if (Reserved.ApiVersion >= 3 && Reserved.CommandLine != nullptr)
        State.CommandLine = WideFromUtf8(Reserved.CommandLine);
    return TAV_Success;
}
} // namespace

namespace TavHandWritten
{
TAV_EResult TAV_Initialize(const TAV_InitializeOptions* Options)
{
    FSdkGlobalState& State = FSdkGlobalState::Get();
    if (State.InitState.load(std::memory_order_acquire) != 0)
        return TAV_AlreadyConfigured;
    if (Options == nullptr)
        return TAV_InvalidParameters;
    if (Options->ApiVersion < 1 || Options->ApiVersion > 4)
        return TAV_IncompatibleVersion;
    if (Options->ProductName == nullptr || Options->ProductVersion == nullptr)
        return TAV_InvalidParameters;
    if (!IsValidProductText(Options->ProductName) || !IsValidProductText(Options->ProductVersion))
        return TAV_InvalidParameters;

    uint64* const Masks[] = {&State.NetworkWorkerMask, &State.FileIoMask,        &State.WebSocketIoMask,
                             &State.PeerToPeerIoMask,  &State.HttpRequestIoMask, &State.ConferenceIoMask};
    for (uint64* Mask : Masks)
        *Mask = FSdkGlobalState::NoAffinityRestriction;
    if (Options->ApiVersion == 4 && Options->ThreadAffinity != nullptr)
    {
        const TAV_ThreadAffinityOptions& Affinity = *Options->ThreadAffinity;
        if (Affinity.ApiVersion < 1 || Affinity.ApiVersion > 2)
            return TAV_IncompatibleVersion;
        State.NetworkWorkerMask = MaskOrAll(Affinity.NetworkWorker);
        State.FileIoMask = MaskOrAll(Affinity.FileIo);
        State.WebSocketIoMask = MaskOrAll(Affinity.WebSocketIo);
        State.PeerToPeerIoMask = MaskOrAll(Affinity.PeerToPeerIo);
        State.HttpRequestIoMask = MaskOrAll(Affinity.HttpRequestIo);
        State.ConferenceIoMask = Affinity.ApiVersion >= 2 ? MaskOrAll(Affinity.ConferenceIo) : State.PeerToPeerIoMask;
    }

    const bool bHasAllocate = Options->AllocateFunction != nullptr;
    if (bHasAllocate != (Options->ReallocateFunction != nullptr) || bHasAllocate != (Options->FreeFunction != nullptr))
        return TAV_InvalidParameters;
    // The first allocator of the process stays; false here only means one is installed already.
    InstallSdkAllocator(Options->AllocateFunction, Options->ReallocateFunction, Options->FreeFunction);

    State.InitState.store(1, std::memory_order_release);
    FShutdownHandler::WatchForProcessExit();
    FGameCallGate::StartWatchingTheMainEnd();
    FPlatformClock::RegisterCpuUsageRefresh();

    State.ProductName = WideFromUtf8(Options->ProductName);
    State.ProductVersion = WideFromUtf8(Options->ProductVersion);

    State.CallingLanguage = 0;
    if (Options->ApiVersion >= 2 && Options->ReservedOptions != nullptr)
    {
        const TAV_EResult Result = ReadReservedOptions(*Options->ReservedOptions, State);
        if (Result != TAV_Success)
            return FailAfterStart(Result);
    }

    FProcessCommandLine::Set(*State.CommandLine);

    if (Options->ApiVersion >= 3 && Options->SystemOptions != nullptr)
        return FailAfterStart(TAV_InvalidParameters);

    FSdkLogging::Startup();
    State.LogStage = 1;

    const TAV_EResult ConfigResult = StartConfiguration();
    if (ConfigResult != TAV_Success)
        return FailAfterStart(ConfigResult);
    ApplySdkConfigUrlSwitch();

    // The C runtime's rand() is left as the game seeded it: a replay seeds it for its own draws, and the library
    // draws from a generator of its own (FLibraryRandom).
    GameThreadId.store(FPlatformThreading::GetCurrentThreadId(), std::memory_order_release);
    GameThreadIdSet.store(true, std::memory_order_release);

    if (FLogSuppressionRegistry* Suppression = FLogSuppressionRegistry::Get())
        Suppression->ApplyBootConfiguration();
    State.LogStage = 2;

    if (!FAccountIdRegistry::Create())
        return FailAfterStart(TAV_AlreadyConfigured);

    FModuleRegistry& Modules = FModuleRegistry::Get();
    if (FHttpService::SetHttpThreadAffinity(State.HttpRequestIoMask))
    {
        State.HttpManagerAffinity = State.HttpRequestIoMask;
        State.bHttpManagerAffinitySet = true;
    }
    else
    {
        TAV_LOG(LogTAV, Error, u"Setting the HttpRequestIo thread affinity failed.");
    }

    State.CorrelationIdGenerator = TCallable<FWideString()>(&MakeCorrelationId);
    FHttpService::SetRequestIdFunction(&MakeCorrelationId);

    EModuleLoadFailure CryptoFailure = EModuleLoadFailure::None;
    if (Modules.LoadModuleWithReason(FInternedName::FromWideCString(u"PlatformCrypto"), CryptoFailure) == nullptr)
    {
        TAV_LOG(LogTAV, Error, u"InitCrypto failed to load module with %d", static_cast<int32>(CryptoFailure));
        return FailAfterStart(TAV_UnexpectedError);
    }

    if (!Modules.IsModuleLoaded(u"WebSockets"))
    {
        State.WebSocketServiceAffinity = State.WebSocketIoMask;
        State.bWebSocketServiceAffinitySet = true;
        FWebSocketService::SetServiceThreadAffinity(State.WebSocketIoMask);
    }
    else
    {
        TAV_LOG(LogTAV, Error, u"Setting the WebSocketIo thread affinity failed.");
    }

    if (!LibRtc::FWebRtcFacade::InitializeSsl())
    {
        TAV_LOG(LogTAV, Error, u"rtc::InitializeSSL() failed");
        return FailAfterStart(TAV_UnexpectedError);
    }
    if (!LibRtc::FWebRtcFacade::WrapCurrentThread())
    {
        TAV_LOG(LogTAV, Error, u"rtc::ThreadManager::WrapCurrentThread() failed");
        return FailAfterStart(TAV_UnexpectedError);
    }
    LibRtc::FWebRtcFacade::InstallThreadObserver();
    return TAV_Success;
}
} // namespace TavHandWritten

FGameCallScope::FGameCallScope()
{
    FGameCallGate::NoteGameCall();
    // Counted before the refusal is read (both sequentially consistent), as the exit sets it before it counts: either
    // the exit waits for this call or the call sees the refusal.
    GGameCalls.fetch_add(1, std::memory_order_seq_cst);
    ++tGameCallsHere;
    bRefused = GGameCallsRefused.load(std::memory_order_seq_cst);
}

FGameCallScope::~FGameCallScope()
{
    --tGameCallsHere;
    GGameCalls.fetch_sub(1, std::memory_order_seq_cst);
}

void ShutdownLibraryAtExit()
{
    // From here the exit's lines, the Warnings below among them, reach the game's log callback from this thread.
    FLogRedirector::Get().MakeCallingThreadMaster();
    if (!FGameCallGate::WasExitHeardInTime())
        TAV_LOG(LogTAV, Warning,
                u"The process's exit began where the library hears it only after the game's static objects made since "
                u"TAV_Initialize are destroyed (exit on a thread other than the process's first, with the library "
                u"opened by dlopen): its threads may have called the game's functions with them gone. End the process "
                u"from the first thread, or release every platform, shut the audio engine down and call TAV_Shutdown "
                u"before exit.");
    if (!RefuseGameCallsAndWaitForOthers())
    {
        TAV_LOG(LogTAV, Warning,
                u"A call of the game's into the library (a platform tick, or another) was still running on another "
                u"thread as the process exited: the library leaves its platforms to the process's end.");
        return;
    }
    // A TAV_Shutdown of the game's that was under way has ended the library.
    if (FSdkGlobalState::Get().InitState.load(std::memory_order_acquire) != 1)
        return;
    // Nothing of the game's runs in the library any more: the game-thread checks of what the shutdown releases take
    // this thread for the game's.
    const uint32 Here = FPlatformThreading::GetCurrentThreadId();
    GameThreadId.store(Here, std::memory_order_release);
    if (LibRtc::GRTCGameThreadId.load(std::memory_order_acquire) != 0)
        LibRtc::GRTCGameThreadId.store(Here, std::memory_order_release);
    ShutdownLibrary();
}

namespace TavHandWritten
{
TAV_EResult TAV_Shutdown(void)
{
    const int32 InitState = FSdkGlobalState::Get().InitState.load(std::memory_order_acquire);
    // A forked child has nothing of the library's to shut down: it was initialised in another process.
    if (InitState == 0 || FForkedChild::IsForkedChild())
        return TAV_NotConfigured;
    if (InitState == 2)
        return TAV_UnexpectedError;
    ShutdownLibrary();
    return TAV_Success;
}
} // namespace TavHandWritten

void ShutdownLibrary()
{
    FSdkGlobalState& State = FSdkGlobalState::Get();
    ReleaseUnreleasedPlatforms();
    // Cache files still queued for their move become whole before the library goes.
    FFileIoWorker::Shutdown();

    FModuleRegistry& Modules = FModuleRegistry::Get();
    Modules.UnloadAllAtShutdown();
    Modules.TearDown();
    // The audio modules are gone: the device layer under them ends with its threads and descriptors.
    ReleaseAudioDeviceLayer();

    FPlatformMisc::RequestExit(false);

    if (LibRtc::FWebRtcFacade::IsThreadObserverInstalled())
        LibRtc::FWebRtcFacade::RemoveThreadObserver();
    // The conference client's clean-up, before the logging it may write to goes.
    LibRtc::FWebRtcFacade::TearDownConference();
    LibRtc::FWebRtcFacade::ReleaseFieldTrials();
    LibRtc::FWebRtcFacade::UnwrapCurrentThread();
    LibRtc::FWebRtcFacade::CleanupSsl();

    if (GConfig != nullptr)
    {
        GConfig->Flush(false, FWideString());
        delete GConfig;
        GConfig = nullptr;
    }
    GDefaultConfigFile.Empty();

    if (State.LogStage == 2)
        FLogSuppressionRegistry::Teardown();
    if (State.LogStage == 1 || State.LogStage == 2)
        FSdkLogging::Shutdown();
    State.LogStage = 3;

    if (FAccountIdRegistry::GetState() == 1)
        FAccountIdRegistry::Destroy();

    ReleasePlatformServiceTexts();
    ReleaseCoreTexts();
    FWindowsPlatformMisc::ReleaseOSVersions();
    FRegistryStore::ReleaseDefaultBackend();
    ShutdownInternationalization();
    FDelegateTicker::TeardownTickers();
    FStringFormatter::Teardown();
    FFeatureRegistry::Teardown();
    FPathTool::ReleasePathCache();

    FScopeEventHooks::Remove();
    FThreadRegistry::TearDown();

    State.CorrelationIdGenerator = TCallable<FWideString()>();
    State.CommandLine.Empty();
    State.ProductName.Empty();
    State.ProductVersion.Empty();
    State.InitState.store(2, std::memory_order_release);

    // Names are interned by everything above, so the pool goes last.
    FInternedNamePool::Destroy();
    FGameCallGate::StopWatchingTheMainEnd();
}
