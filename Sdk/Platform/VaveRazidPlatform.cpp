/// \file The platform object's creation, tick, shutdown, component registration and heartbeat.
#include "Sdk/Platform/VaveRazidPlatform.h"

#include "Core/Config/ConfigCache.h"
#include "Core/LogOutput/LogRedirector.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PathTool.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Text/ValueText.h"
#include "Core/Text/WideCStr.h"
#include "Core/Time/Ticker.h"
#include "Net/Http/HttpRetryManager.h"
#include "Net/Http/HttpRetryRequest.h"
#include "Net/Http/HttpService.h"
#include "Sdk/Platform/ComponentFactory.h"
#include "Sdk/Platform/ComponentRegistrations.h"
#include "Sdk/Platform/HttpComponentInterface.h"
#include "Sdk/Platform/IdRules.h"
#include "Sdk/Platform/IntegratedPlatformProvider.h"
#include "Sdk/Platform/LibraryLifecycle.h"
#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Platform/PlatformAnalytics.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/PlatformRTCOptions.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/ServiceSeams.h"

#include <sched.h>

#include <cstdlib>
#include <cstring>

std::atomic<uint64> GFrameCounter{0};

namespace
{

// The id rule on the trimmed text.
bool IsValidIdText(const FWideString& Id)
{
    TArray<char> Utf8;
    Utf8FromWide(Id, Utf8);
    return ValidateDeploymentId(Utf8.GetData()) == TAV_Success;
}

FWideString TrimmedWide(const char* Text)
{
    return WideFromUtf8(Text).TrimWhitespace();
}

// An odd count makes the first digit a byte of its own; then two digits per byte, high digit first. The digits
// were checked by the options check.
TArray<uint8> DecodeHexKey(const char* Text)
{
    TArray<uint8> Bytes;
    const int32 Length = int32(std::strlen(Text));
    int32 Index = 0;
    if (Length % 2 == 1)
    {
        Bytes.Add(uint8(FWideCStr::HexDigitValue(char16_t(Text[0]))));
        Index = 1;
    }
    for (; Index + 1 < Length; Index += 2)
        Bytes.Add(uint8(FWideCStr::HexDigitValue(char16_t(Text[Index])) * 16 +
                        FWideCStr::HexDigitValue(char16_t(Text[Index + 1]))));
    return Bytes;
}

FWideString ReadDefaultConfigString(const char16_t* Key, bool& bFound)
{
    FWideString Value;
    bFound = GConfig && GConfig->GetString(u"DEVERU", Key, Value, GDefaultConfigFile);
    return Value;
}

// "ShutdownTimeoutSec": 2 seconds unless set; text that is not a number gives 0.
double ReadShutdownTimeout()
{
    bool bFound = false;
    const FWideString Text = ReadDefaultConfigString(u"ShutdownTimeoutSec", bFound);
    if (!bFound)
        return 2.0;
    TArray<char> Utf8;
    Utf8FromWide(Text, Utf8);
    return std::strtod(Utf8.GetData(), nullptr);
}
} // namespace

FVaveRazidPlatform::FVaveRazidPlatform(FComponentFactory* InFactory)
    : Factory(InFactory ? InFactory : new (std::nothrow) FComponentFactory())
{
    TAV_LOG(LogTAV, Verbose, u"Default Network Status: %s", *NetworkStatusToWideString(TAV_NS_Online));
}

FVaveRazidPlatform::~FVaveRazidPlatform()
{
    // A platform destroyed without Shutdown leaves no live handle of its components behind.
    for (FComponentSlot& Slot : Slots)
        Slot.ReleaseGameHandle();
    SelfInterfaceHandle.ReleaseGameHandle();
    ReleaseSlots();
    DeleteTaskManager();
    delete ModuleLoader;
    delete Factory;
}

// ---- Creation ---------------------------------------------------------------------------------------------------

TSharedPointer<FVaveRazidPlatform> CreatePlatform(const FWideString& ProductName, const FWideString& ProductVersion,
                                                  int32 CallingLanguage, const TAV_Platform_Options* Options)
{
    TSharedPointer<FVaveRazidPlatform> Platform = MakeShared<FVaveRazidPlatform>();
    if (!Platform)
        return Platform;
    if (!Platform->Init(ProductName, ProductVersion, CallingLanguage, Options))
    {
        Platform->Shutdown();
        Platform.Reset();
    }
    return Platform;
}

bool FVaveRazidPlatform::Init(const FWideString& ProductName, const FWideString& ProductVersion, int32 CallingLanguage,
                              const TAV_Platform_Options* Options)
{
    // Closed on every return, the early ones too.
    FPlatformScope Scope("Vell::Tarnwick::FVaveRazidPlatform::Init");
    LastTickTime = FPlatformClockSeam::Seconds();

    TAV_LOG(LogTAV, Log, u"[Boot] DEVERU Version %hs booting at %s using %s", TAV_GetVersion(),
            *FPlatformClockSeam::UtcNow().Format(u"%Y-%m-%dT%H:%M:%S.%sZ"), *CallingLanguageToString(CallingLanguage));

    const TAV_EResult Validation = ValidatePlatformOptions(Options);
    if (Validation != TAV_Success)
    {
        TAV_LOG(LogTAV, Error, u"Invalid input platform options. TAV_EResult: %s", *ResultCodeToWideString(Validation));
        return false;
    }
    if (!Factory)
        return false;

    const FWideString ProductId = TrimmedWide(Options->ProductId);
    if (!IsValidIdText(ProductId))
    {
        TAV_LOG(LogTAV, Error, u"Invalid product id passed into TAV_Platform_Create.");
        return false;
    }
    const FWideString SandboxId = TrimmedWide(Options->SandboxId);
    if (!IsValidIdText(SandboxId))
    {
        TAV_LOG(LogTAV, Error, u"Invalid sandbox id passed into TAV_Platform_Create.");
        return false;
    }

    Config = MakeShared<FPlatformConfig>();
    if (!Config)
        return false;
    FPlatformConfig& Cfg = *Config;
    Cfg.IsServer = Options->IsServer != 0;
    Cfg.ProductName = ProductName;
    Cfg.ProductVersion = ProductVersion;
    Cfg.CallingLanguage = CallingLanguage;
    Cfg.ProductId = ProductId;
    Cfg.SandboxId = SandboxId;

    const int32 Version = Options->ApiVersion;
    CreationApiVersion = Version;
    if (Version >= 4)
    {
        const FWideString DeploymentId = TrimmedWide(Options->DeploymentId);
        if (!IsValidIdText(DeploymentId))
        {
            TAV_LOG(LogTAV, Error, u"Invalid deployment id passed into TAV_Platform_Create.");
            return false;
        }
        Cfg.DeploymentId = DeploymentId;
    }

    const TAV_Platform_ReservedOptions* Reserved = Options->Reserved;
    Cfg.Environment =
        Reserved && Reserved->ApiVersion == 1 && Reserved->Environment ? WideFromUtf8(Reserved->Environment) : u"Prod";

    if (Version >= 2 && Options->EncryptionKey)
        Cfg.EncryptionKey = DecodeHexKey(Options->EncryptionKey);
    if (Version >= 3)
    {
        if (Options->OverrideCountryCode)
            Cfg.OverrideCountryCode = WideFromUtf8(Options->OverrideCountryCode);
        if (Options->OverrideLocaleCode)
            Cfg.OverrideLocaleCode = WideFromUtf8(Options->OverrideLocaleCode);
    }
    if (Version >= 5)
    {
        const uint64 Mask = Version <= 7 ? 0x87 : (Version == 8 ? 0x8F : 0xFF);
        Cfg.Flags = (Options->Flags & Mask) | 0x8;
    }
    if (Version >= 6 && Options->CacheDirectory)
    {
        const FWideString Path = WideFromUtf8(Options->CacheDirectory);
        TArray<char> RoundTrip;
        Utf8FromWide(Path, RoundTrip);
        if (std::strcmp(RoundTrip.GetData(), Options->CacheDirectory) != 0)
        {
            TAV_LOG(LogTAV, Error,
                    u"Invalid CacheDirectory supplied in platform options, Path: %s, Error: Contained invalid UTF-8 "
                    u"code point",
                    *Path);
            return false;
        }
        FWideString Normalized = Path;
        FPathTool::NormalizeDirectoryName(Normalized);
        FWideString Error;
        if (!CheckCacheDirectory(Normalized, Error))
        {
            TAV_LOG(LogTAV, Error, u"Invalid CacheDirectory supplied in platform options, Path: %s, Error: %s",
                    *Normalized, *Error);
            return false;
        }
        Cfg.CacheDirectory = Normalized;
    }
    if (Version >= 11 && Options->RTCOptions)
    {
        Cfg.RTCOptions = ReadPlatformRTCOptions(Options->RTCOptions);
        if (!Cfg.RTCOptions.IsSet())
            return false;
    }
    if (Version >= 13)
        Cfg.InitOnlyValue = Options->InitOnlyValue;
    const uint32 TickBudgetMs = Version >= 7 ? Options->TickBudgetInMilliseconds : 0;

    const FWideString OsName = GetOperatingSystemName();
    const FWideString OsVersion = GetOperatingSystemVersion();

    bool bFound = false;
    FWideString Name = ReadDefaultConfigString(u"PlatformNameOverride", bFound);
    PlatformName = Name.IsEmpty() ? FWideString(u"WIN") : std::move(Name).ToUpperAscii();

    OnlinePlatformTypes.Empty();
    OnlinePlatformTypes.Add(FInternedName::FromWideCString(u"VSP"), 100);
    OnlinePlatformTypes.Add(FInternedName(), 0);

    TAV_LOG(LogTAV, Log,
            u"[Boot] DEVERU Platform Properties [OS=%s/%s, ClientId=%s, ProductId=%s, SandboxId=%s, DeploymentId=%s, "
            u"ProductName=%s, ProductVersion=%s, IsServer=%s, Flags=%s]",
            *OsName, *OsVersion, *WideFromUtf8(Options->ClientCredentials.ClientId), *Cfg.ProductId, *Cfg.SandboxId,
            *Cfg.DeploymentId, *Cfg.ProductName, *Cfg.ProductVersion, Cfg.IsServer ? u"true" : u"false",
            *PlatformFlagsToString(Cfg.Flags));

    if (!Factory->CreateExternalModuleSupport(ModuleLoader))
    {
        TAV_LOG(LogTAV, Error, u"Failed to initialize external module support");
        return false;
    }

    UserAgent =
        FWideString::Sprintf(u"TAV-SDK/%hs (%s/%s) %s/%s", TAV_GetVersion(), *OsName, *OsVersion,
                             *SanitizeUserAgentToken(Cfg.ProductName), *SanitizeUserAgentToken(Cfg.ProductVersion));

    RetryManager = MakeShared<FHttpRetryManager>(TOptionalValue<uint32>(5u), TOptionalValue<double>());
    DeleteTaskManager();
    TaskCycle.store(MakePlatformTaskCycle(GetWeakSelf(), 7, TickBudgetMs), std::memory_order_release);
    SharedLookup = MakeShared<FNotificationRegistry>();
    if (!RetryManager || !GetTaskManager() || !SharedLookup)
        return false;

    if (!RegisterComponents())
        return false;
    ConnectSdkConfiguration();
    InstallLoginRelays();
    // The credentials are kept only once the remote-configuration client exists.
    Cfg.ClientId = WideFromUtf8(Options->ClientCredentials.ClientId);
    Cfg.ClientSecret = WideFromUtf8(Options->ClientCredentials.ClientSecret);

    SelfInterface = TSharedPointer<FIntegratedPlatformInterface>(PinSelf());

    if (!DesktopCrossplay)
        DesktopCrossplay = FWindowsDesktopCrossplay::Create();
    StartHeartbeat();

    Cfg.InitOnlyValue = 0;
    bInitialized = true;
    LastTickTime = FPlatformClockSeam::Seconds();
    InitTime = LastTickTime;

    // The game's handle is an object handle of the container; a released or foreign one counts as none.
    if (Version >= 12 && Options->IntegratedPlatformOptionsContainerHandle)
        Cfg.IntegratedPlatformContainer = ObjectHandleShared<Vell::Tarnwick::FIntegratedPlatformOptionsContainer>(
            Options->IntegratedPlatformOptionsContainerHandle);
    if (Cfg.IntegratedPlatformContainer)
        EnqueueCallback(
            [Weak = GetWeakSelf()]()
            {
                const TSharedPointer<FVaveRazidPlatform> Platform = Weak.Pin();
                if (!Platform || !Platform->Config || !Platform->Config->IntegratedPlatformContainer)
                    return;
                TSharedPointer<Vell::Tarnwick::FIntegratedPlatformOptionsContainer>& Container =
                    Platform->Config->IntegratedPlatformContainer;
                Platform->ApplyIntegratedPlatformOptions(*Container);
                if (Container.GetSharedCount() != 1)
                {
                    TAV_LOG(LogTAV, Warning,
                            u"TAV_HIntegratedPlatformOptionsContainer passed to TAV_Platform_Create was not freed with "
                            u"TAV_IntegratedPlatformOptionsContainer_Release before first tick.");
                }
                Container.Reset();
            });
    return true;
}

bool FVaveRazidPlatform::RegisterComponents()
{
    int32 RowCount = 0;
    const FComponentRegistration* Rows = GetComponentRegistrations(RowCount);
    int32 SlotCount = 0;
    for (int32 Index = 0; Index < RowCount; ++Index)
    {
        const int32 TypeIndex = Rows[Index].TypeIndex();
        SlotCount = TypeIndex + 1 > SlotCount ? TypeIndex + 1 : SlotCount;
    }
    // Sized once: the slots' addresses are the game's interface handles.
    if (Slots.Num() < SlotCount)
        Slots.SetNum(SlotCount);

    const FPlatformConfig& Cfg = *Config;
    for (int32 Index = 0; Index < RowCount; ++Index)
    {
        const FComponentRegistration& Row = Rows[Index];
        switch (Row.Creation)
        {
        case EComponentCreation::Always:
            break;
        case EComponentCreation::WithoutVersion5Flag:
            if (Cfg.Flags & 0x8)
                continue;
            break;
        case EComponentCreation::Storage:
            if (!(CreationApiVersion < 10 || Cfg.EncryptionKey.Num() > 0))
                continue;
            break;
        case EComponentCreation::WithRTCOptions:
            if (!Cfg.RTCOptions.IsSet())
                continue;
            break;
        case EComponentCreation::OnFirstUse:
            continue;
        }
        RegisterComponent(Row);
        if (Row.bRequired && !Slots[Row.TypeIndex()])
        {
            TAV_LOG(LogTAV, Error, u"Component '%s' failed to initialize", Row.SlotName);
            Shutdown();
            return false;
        }
    }
    return true;
}

void FVaveRazidPlatform::RegisterComponent(const FComponentRegistration& Row)
{
    TSharedPointer<FVaveRazidPlatform> Self = PinSelf();
    FComponentSlot& Slot = Slots[Row.TypeIndex()];
    if (!(Factory->*Row.Create)(Slot))
    {
        Slot.Reset();
        return;
    }
    const TSharedPointer<FSdkComponent> Component = Slot.Component;
    if (!Component->Init(Self))
    {
        Component->Shutdown();
        Slot.Reset();
        return;
    }
    AddToTickList(Component, Row.GetDirectTick(Slot));
    if (const TSharedPointer<FHttpComponentInterface> Http = Row.GetHttpPart(Slot))
    {
        for (const FWideString& Service : Http->GetServiceNames())
            ServiceRegistry.Add(Service, Http);
    }
}

void FVaveRazidPlatform::ConnectSdkConfiguration()
{
    const TSharedPointer<FServiceConfigSource> SdkConfig = FindServiceConfigSource(*this);
    if (!SdkConfig)
        return;
    for (int32 Index = 0; Index < TickList.Num(); ++Index)
        SdkConfig->RegisterComponent(TickList[Index]);
    for (const auto& Entry : ServiceRegistry)
        SdkConfig->GetServiceConfig(Entry.Key, Entry.Value);
}

FComponentSlot* FVaveRazidPlatform::FindSlot(int32 TypeIndex) const
{
    return TypeIndex >= 0 && TypeIndex < Slots.Num() ? &Slots[TypeIndex] : nullptr;
}

const FComponentSlot* FVaveRazidPlatform::FindSlotByName(const char16_t* SlotName) const
{
    const FComponentRegistration* Row = FindComponentRegistration(SlotName);
    return Row ? FindSlot(Row->TypeIndex()) : nullptr;
}

FComponentSlot* FVaveRazidPlatform::GetP2PInterface()
{
    int32 RowCount = 0;
    const FComponentRegistration* Rows = GetComponentRegistrations(RowCount);
    const FComponentRegistration& Row = Rows[RowCount - 1];
    FComponentSlot* Slot = FindSlot(Row.TypeIndex());
    if (!Slot)
        return nullptr;
    if (bInitialized && !bP2PAttempted)
    {
        Slot->Reset();
        bP2PAttempted = true;
        RegisterComponent(Row);
        if (*Slot)
        {
            Slot->Component->UpdateConfiguration();
            ReplayConnectLogins(*Slot->Component);
            BroadcastP2PInterfaceCreated();
        }
    }
    return bP2PAttempted && *Slot ? Slot : nullptr;
}

TSharedPointer<FIntegratedPlatformInterface>* FVaveRazidPlatform::GetIntegratedPlatformInterface()
{
    return SelfInterface ? &SelfInterface : nullptr;
}

void* FVaveRazidPlatform::GetIntegratedPlatformHandle()
{
    if (!SelfInterface)
        return nullptr;
    SelfInterfaceHandle.Object = SelfInterface.Get();
    return SelfInterfaceHandle.GetGameHandle<FIntegratedPlatformInterface>();
}

// ---- Tick -------------------------------------------------------------------------------------------------------

void FVaveRazidPlatform::AddToTickList(const TSharedPointer<FSdkComponent>& Component, FDirectTick Direct)
{
    TickList.Add(Component);
    if (Component->TicksOnlyItsScope())
        return;
    if (Direct.Tick == nullptr)
        Direct = {Component.Get(),
                  [](void* Object, float DeltaSeconds) { static_cast<FSdkComponent*>(Object)->Tick(DeltaSeconds); }};
    TickTargets.Add(Direct);
}

void FVaveRazidPlatform::Tick()
{
    FPlatformScope Scope("Vell::Tarnwick::FVaveRazidPlatform::Tick");
    ++TickCount;
    PlatformTickCounter.fetch_add(1, std::memory_order_relaxed);
    LastTickUtc = FPlatformClockSeam::UtcNow();

    const double Now = FPlatformClockSeam::Seconds();
    const float Delta = float(Now - LastTickTime);
    if (Delta > 3.0f)
    {
        TAV_LOG(LogTAV, Verbose, u"Large tick time detected %0.4f", double(Delta));
    }
    LastTickTime = Now;

    {
        FPlatformScope Step("Vell::Tarnwick::FTaskManager::Tick");
        if (FPlatformTaskCycle* Cycle = TaskCycle.load(std::memory_order_acquire))
            Cycle->Tick(Delta);
    }
    {
        FPlatformScope Step("Vell::Tarnwick::FVaveRazidPlatform::TickComponents");
        // By index: a component may be appended (P2P) while the list is walked. Instead of a reference per
        // component, components that a shutdown removes during the walk are kept alive until it ends.
        ++TickingDepth;
        // The game's scope hooks change only in TAV_Initialize and the library shutdown, never inside a tick.
        const FScopeEventHooks& Hooks = FScopeEventHooks::Get();
        const bool bScopesSeen = Hooks.BeginScope.load(std::memory_order_acquire) != nullptr ||
                                 Hooks.EndScope.load(std::memory_order_acquire) != nullptr;
        if (bScopesSeen)
        {
            for (int32 Index = 0; Index < TickList.Num(); ++Index)
                TickList[Index]->Tick(Delta);
        }
        else
        {
            // The same components in the same order, without those whose tick would only open their scope.
            for (int32 Index = 0; Index < TickTargets.Num(); ++Index)
            {
                const FDirectTick Target = TickTargets[Index];
                Target.Tick(Target.Object, Delta);
            }
        }
        if (--TickingDepth == 0 && ReleasedWhileTicking.Num() > 0)
        {
            TArray<TSharedPointer<FSdkComponent>> Released = std::move(ReleasedWhileTicking);
            ReleasedWhileTicking.Reset();
        }
    }
    {
        FPlatformScope Step("Vell::Tarnwick::FVaveRazidPlatform::TickCoreTicker");
        if (FDelegateTicker* Ticker = FDelegateTicker::GetCoreTicker())
        {
            // The tick's one clock reading goes with it, so that its entries read no clock of their own. Every
            // platform of the process ticks this one ticker: it advances by the time since its last tick, whoever
            // ticked it, not by this platform's delta (N platforms would run its timers N times too fast).
            Ticker->Tick(Ticker->DeltaSinceLastTick(Now, Delta), Now);
        }
    }
    {
        FPlatformScope Step("Vell::Tarnwick::FVaveRazidPlatform::TickUpdateHttpRetryManager");
        if (NetworkStatus == TAV_NS_Online && RetryManager)
            RetryManager->Update();
    }
    {
        FPlatformScope Step("Vell::Tarnwick::FVaveRazidPlatform::TickFlushThreadedLogs");
        FLogRedirector::Get().FlushQueuedLines();
    }
    GFrameCounter.fetch_add(1, std::memory_order_relaxed);
}

// ---- Shutdown ---------------------------------------------------------------------------------------------------

void FVaveRazidPlatform::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FVaveRazidPlatform::Shutdown");
    bInitialized = false;
    // The game's interface handles die first: from here on they are answered as null handles.
    for (FComponentSlot& Slot : Slots)
        Slot.ReleaseGameHandle();
    SelfInterfaceHandle.ReleaseGameHandle();

    if (HeartbeatHandle != 0)
    {
        if (FDelegateTicker* Ticker = FDelegateTicker::GetCoreTicker())
            Ticker->RemoveTimedDelegate(HeartbeatHandle);
        HeartbeatHandle = 0;
    }

    for (int32 Index = 0; Index < TickList.Num(); ++Index)
    {
        const TSharedPointer<FSdkComponent> Component = TickList[Index];
        Component->PreShutdown();
    }

    if (FPlatformTaskCycle* Cycle = TaskCycle.load(std::memory_order_acquire))
    {
        // At process exit nothing is waited for: a tick would call the game and the libraries, which are finalised.
        const double Timeout = FPlatformProcess::IsExiting() ? 0.0 : ReadShutdownTimeout();
        if (Timeout > 0.0)
        {
            const double Start = FPlatformClockSeam::Seconds();
            while (Cycle->HasPendingWork())
            {
                Tick();
                sched_yield();
                if (FPlatformClockSeam::Seconds() >= Start + Timeout)
                    break;
            }
        }
        if (uint64& Listener = Cycle->GetNetworkListenerHandle(); Listener != 0)
            RemoveNetworkStatusListener(Listener);
    }

    if (AuthLoginNotificationId != 0)
    {
        if (const TSharedPointer<FAccountLoginState> Auth = FindAccountLoginState(*this))
            Auth->RemoveAccountLoginListener(AuthLoginNotificationId);
    }
    // Connect's relay is installed with Connect; its id stays 0 until then.
    AuthLoginNotificationId = 0;
    ConnectLoginNotificationId = 0;

    while (TickList.Num() > 0)
    {
        TSharedPointer<FSdkComponent> Component = TickList.Last();
        Component->Shutdown();
        TickList.Pop();
        if (!Component->TicksOnlyItsScope())
            TickTargets.Pop();
        if (TickingDepth > 0)
            ReleasedWhileTicking.Add(std::move(Component));
    }
    ServiceRegistry.Empty();

    while (IntegratedPlatforms.Num() > 0)
    {
        TSharedPointer<Vell::Tarnwick::IIntegratedPlatform> Provider = std::move(IntegratedPlatforms.Last());
        IntegratedPlatforms.Pop();
        if (Provider.GetSharedCount() != 1)
        {
            TAV_LOG(LogTAV, Warning, u"IntegratedPlatform[Type: %s] was dangling at shutdown!",
                    *FInternedName::ToWideString(Provider->GetPlatformType()));
        }
    }

    ReleaseSlots();

    SelfInterface.Reset();
    Config.Reset();
    SharedLookup.Reset();
    DeleteTaskManager();
    RetryManager.Reset();
    PlatformName.Empty();
    UserAgent.Empty();
    DeleteTrustAndSafetyInstance();
}

void FVaveRazidPlatform::ReleaseSlots()
{
    int32 RowCount = 0;
    const FComponentRegistration* Rows = GetComponentRegistrations(RowCount);
    int32 OrderCount = 0;
    const int32* Order = GetComponentReleaseOrder(OrderCount);
    for (int32 Index = 0; Index < OrderCount; ++Index)
    {
        const FComponentRegistration& Row = Rows[Order[Index]];
        FComponentSlot* Slot = FindSlot(Row.TypeIndex());
        if (!Slot || !*Slot)
            continue;
        if (Slot->Component.GetSharedCount() != 1)
        {
            TAV_LOG(LogTAV, Warning, u"Component '%s' was dangling at shutdown!", Row.SlotName);
        }
        Slot->Reset();
    }
}

// ---- Heartbeat --------------------------------------------------------------------------------------------------

void FVaveRazidPlatform::StartHeartbeat()
{
    if (!HasPlatformAnalytics(*this))
        return;
    FDelegateTicker* Ticker = FDelegateTicker::GetCoreTicker();
    if (!Ticker)
        return;
    LastHeartbeatTime = FPlatformClockSeam::Seconds();
    HeartbeatHandle = Ticker->AddTimedCallable(u"DEVERU.Heartbeat", 60.0f,
                                               [Weak = GetWeakSelf()](float)
                                               {
                                                   if (const TSharedPointer<FVaveRazidPlatform> Platform = Weak.Pin())
                                                       Platform->FireHeartbeat();
                                                   return true;
                                               });
}

bool FVaveRazidPlatform::FireHeartbeat()
{
    FSDKHeartbeatEventData Data;
    AppendPlatformHeartbeatData(Data);
    TArray<FAnalyticsAttribute> Attributes;
    // A number-kind attribute goes out unquoted, so the record arrives as a JSON object.
    FAnalyticsAttribute Components(u"Components", Data.ToJsonText());
    Components.Kind = FAnalyticsAttribute::KindNumber;
    Attributes.Add(std::move(Components));
    return RecordPlatformAnalyticsEvent(*this, u"DEVERU.Heartbeat", std::move(Attributes));
}

void FVaveRazidPlatform::AppendPlatformHeartbeatData(FSDKHeartbeatEventData& Data)
{
    const double Now = FPlatformClockSeam::Seconds();
    const double Elapsed = Now - LastHeartbeatTime;
    const double TickHz = Elapsed > 0.1 ? TickCount / Elapsed : 0.0;
    for (int32 Index = 0; Index < TickList.Num(); ++Index)
    {
        const TSharedPointer<FSdkComponent> Component = TickList[Index];
        Component->AppendHeartbeatData(Data);
    }
    Data.Platform.NumTicks = TickCount;
    Data.Platform.PlatformAgeInSeconds = GetPlatformAgeInSeconds();
    Data.Platform.SecondsSinceLastHeartbeat = Elapsed;
    Data.Platform.TickHz = TickHz;
    LastHeartbeatTime = Now;
    TickCount = 0;
}

double FVaveRazidPlatform::GetPlatformAgeInSeconds() const
{
    return bInitialized ? FPlatformClockSeam::Seconds() - InitTime : 0.0;
}

// ---- Login relays -----------------------------------------------------------------------------------------------

template <typename UserType, typename HandlerType>
void FVaveRazidPlatform::RelayToComponents(UserType User, int32 Previous, int32 Current, HandlerType Handler)
{
    if (Previous == Current)
        return;
    const TSharedPointer<FVaveRazidPlatform> Self = PinSelf();
    if (!Self)
        return;
    for (int32 Index = 0; Index < TickList.Num(); ++Index)
    {
        const TSharedPointer<FSdkComponent> Component = TickList[Index];
        ((*Component).*Handler)(User, Previous, Current);
    }
}

void FVaveRazidPlatform::InstallLoginRelays()
{
    if (const TSharedPointer<FAccountLoginState> Auth = FindAccountLoginState(*this))
        AuthLoginNotificationId = Auth->AddAccountLoginListener(
            [Weak = GetWeakSelf()](FVellAccountId User, int32 Previous, int32 Current)
            {
                if (const TSharedPointer<FVaveRazidPlatform> Self = Weak.Pin())
                    Self->RelayLoginStatusChanged(User, Previous, Current);
            });
}

void FVaveRazidPlatform::RelayLoginStatusChanged(FVellAccountId User, int32 Previous, int32 Current)
{
    RelayToComponents(User, Previous, Current, &FSdkComponent::HandleLoginStatusChanged);
}

void FVaveRazidPlatform::ReplayConnectLogins(FSdkComponent& Component)
{
    const TSharedPointer<FProductUserLoginState> Connect = FindProductUserLoginState(*this);
    if (!Connect)
        return;
    // Copied first: a handler may log a user in or out while hearing of an earlier one.
    TArray<FProductUserId> Users;
    Connect->CopyLoggedInProductUsers(Users);
    for (const FProductUserId User : Users)
    {
        if (Connect->GetProductUserLoginStatus(User) == TAV_LS_LoggedIn)
            Component.HandleConnectLoginStatusChanged(User, TAV_LS_NotLoggedIn, TAV_LS_LoggedIn);
    }
}

void FVaveRazidPlatform::RelayConnectLoginStatusChanged(FProductUserId User, int32 Previous, int32 Current)
{
    RelayToComponents(User, Previous, Current, &FSdkComponent::HandleConnectLoginStatusChanged);
}

// ---- Service lookups --------------------------------------------------------------------------------------------

TSharedPointer<FHttpRequestInterface> FVaveRazidPlatform::CreateRetryHttpRequest(const FWideString& ServiceName,
                                                                                 const FWideString& OperationName)
{
    FHttpRequestPtr Plain = CreateHttpRequest(ServiceName, OperationName);
    if (!Plain || !RetryManager)
        return Plain;
    // The registered component's policy; a service no component offers retries with the defaults.
    const TSharedPointer<FHttpComponentInterface>* Found = ServiceRegistry.Find(ServiceName);
    const FHttpRetrySettings Defaults{};
    const FHttpRetrySettings& Settings = Found ? (*Found)->GetHttpSettings(OperationName) : Defaults;
    return FHttpRequestPtr(MakeShared<FHttpRetryRequest>(std::move(Plain), Settings, RetryManager.Get()));
}

FWideString FVaveRazidPlatform::GetBaseURL(const FWideString& ServiceName, const FWideString& OperationName)
{
    (void)OperationName;
    if (const TSharedPointer<FHttpComponentInterface>* Found = ServiceRegistry.Find(ServiceName))
        return (*Found)->GetBaseURL(ServiceName, OperationName);
    TAV_LOG(LogTAV, Warning, u"VaveRazidPlatform::GetBaseURL(%s) service name not found.", *ServiceName);
    return u"NOT YET IMPLEMENTED";
}

TSharedPointer<FHttpRequestInterface> FVaveRazidPlatform::CreateHttpRequest(const FWideString& ServiceName,
                                                                            const FWideString& OperationName)
{
    (void)ServiceName;
    (void)OperationName;
    FHttpService* Http = FHttpService::Get();
    return Http ? Http->CreateRequest() : FHttpRequestPtr();
}

void FVaveRazidPlatform::RecordHttpRetryMetric(const FWideString& ServiceName, const FWideString& OperationName)
{
    TArray<FAnalyticsAttribute> Attributes;
    Attributes.Reserve(2);
    AppendTextAttributes(Attributes, u"ServiceName", *ServiceName, u"OperationName", *OperationName);
    RecordPlatformAnalyticsEvent(*this, u"DEVERU.HTTP.Retry", std::move(Attributes));
}

void FVaveRazidPlatform::RecordHttpCompleteMetric(const FWideString& ServiceName, const FWideString& OperationName,
                                                  int32 HttpStatusCode, const FWideString& StatusText,
                                                  const FWideString* RequestProperties,
                                                  const FWideString* ResponseProperties)
{
    TArray<FAnalyticsAttribute> Attributes;
    Attributes.Reserve(6);
    AppendTextAndStatusAttributes(Attributes, u"ServiceName", *ServiceName, u"OperationName", *OperationName,
                                  u"HttpStatusCode", HttpStatusCode, u"StatusText", FWideString(StatusText));
    if (RequestProperties)
        Attributes.Add(FAnalyticsAttribute(u"RequestProperties", *RequestProperties));
    if (ResponseProperties)
        Attributes.Add(FAnalyticsAttribute(u"ResponseProperties", *ResponseProperties));
    RecordPlatformAnalyticsEvent(*this, u"DEVERU.HTTP.Complete", std::move(Attributes));
}

void FVaveRazidPlatform::EnqueueCallback(TCallable<void()>&& Callable)
{
    // The count keeps the manager alive across the push: DeleteTaskManager swaps it out first, then waits.
    PostsInFlight.fetch_add(1, std::memory_order_seq_cst);
    if (FPlatformTaskCycle* Cycle = TaskCycle.load(std::memory_order_seq_cst))
        Cycle->EnqueueCallback(std::move(Callable));
    PostsInFlight.fetch_sub(1, std::memory_order_seq_cst);
}

void FVaveRazidPlatform::DeleteTaskManager()
{
    FPlatformTaskCycle* Cycle = TaskCycle.exchange(nullptr, std::memory_order_seq_cst);
    if (!Cycle)
        return;
    while (PostsInFlight.load(std::memory_order_seq_cst) != 0)
        sched_yield();
    delete Cycle;
}
