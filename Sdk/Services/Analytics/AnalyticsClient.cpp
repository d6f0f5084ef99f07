/// \file The analytics client: its source registry, the two routes with their caches and providers, the
/// configuration, the client token of the authenticated route and the component life cycle.
#include "Sdk/Services/Analytics/AnalyticsClient.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Text/WideCStr.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/Tasks/SdkTask.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/UsageMetrics/AnalyticsComponent.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Analytics/EtAnalyticsProvider.h"

#include <atomic>

namespace Vell::Tarnwick
{
namespace
{
constexpr double CacheMaxAgeSeconds = 300.0;
// How long a dropped provider's final uploads are waited for (counted in the provider's wait steps).
constexpr float FinalUploadSeconds = 5.0f;

// Waits in the task manager's client-credential list; once the manager starts it, the authorization it is handed
// is the client token header. Sends nothing.
class FAnalyticsClientTokenTask final : public FSdkHttpTask
{
public:
    FAnalyticsClientTokenTask(TWeakPointer<FVaveRazidPlatform> InOwner, TWeakPointer<FAnalyticsClient> InClient)
        : FSdkHttpTask(std::move(InOwner)), Client(std::move(InClient))
    {
    }

    bool WaitsForSdkConfig() const override { return false; }
    bool RequiresNetwork() const override { return false; }
    TAV_EResult Execute() override { return TAV_Success; }
    void FireCompletion() override {}
    TAV_EResult GetResultCode() const override { return Result; }
    FWideString GetName() const override { return u"FAnalyticsClientTokenTask"; }

    void SendRequest(const FWideString& AuthorizationValue) override
    {
        if (State != ESdkTaskState::Pending)
            return;
        Result = TAV_Success;
        State = ESdkTaskState::Succeeded;
        Report(TOptionalValue<FWideString>(AuthorizationValue));
    }
    void Fail(TAV_EResult Code) override
    {
        if (IsComplete())
            return;
        Result = Code;
        State = ESdkTaskState::Failed;
        Report(TOptionalValue<FWideString>());
    }
    void Cancel() override
    {
        if (IsComplete())
            return;
        Result = TAV_Canceled;
        State = ESdkTaskState::Canceled;
        Report(TOptionalValue<FWideString>());
    }

private:
    void Report(const TOptionalValue<FWideString>& Authorization)
    {
        if (const TSharedPointer<FAnalyticsClient> Pinned = Client.Pin())
            Pinned->HandleClientTokenResult(Result, Authorization);
    }

    TWeakPointer<FAnalyticsClient> Client;
    TAV_EResult Result = TAV_UnexpectedError;
};

bool IsAsciiSpace(char16_t Unit)
{
    return Unit == u' ' || Unit == u'\t' || Unit == u'\n' || Unit == u'\r' || Unit == u'\v' || Unit == u'\f';
}

// A zero written as a number: white space, an optional sign, one or more '0' digits, white space.
bool IsWrittenZero(const char16_t* At)
{
    while (IsAsciiSpace(*At))
        ++At;
    if (*At == u'-' || *At == u'+')
        ++At;
    if (*At != u'0')
        return false;
    while (*At == u'0')
        ++At;
    while (IsAsciiSpace(*At))
        ++At;
    return *At == 0;
}

bool HasPrefix(const FWideString& Text, const char16_t* Prefix)
{
    const int32 Length = WideTextLength(Prefix);
    return Text.Len() >= Length && FWideString::EqualsIgnoreCase(*Text, Length, Prefix, Length);
}

bool HeadersDiffer(const TOptionalValue<FWideString>& Left, const TOptionalValue<FWideString>& Right)
{
    if (Left.IsSet() != Right.IsSet())
        return true;
    return Left.IsSet() && !Left.GetValue().EqualsIgnoreCase(Right.GetValue());
}

std::atomic<bool> GKeepRecordedEventsByDefault{false};
} // namespace

FAnalyticsClient::FAnalyticsClient() : bKeepRecordedEvents(GKeepRecordedEventsByDefault.load()) {}

#if TAV_TEST_SEAMS
void FAnalyticsClient::SetKeepRecordedEventsByDefaultForTesting(bool bKeep)
{
    GKeepRecordedEventsByDefault.store(bKeep);
}
#endif
FAnalyticsClient::~FAnalyticsClient() = default;

// ---- Component --------------------------------------------------------------------------------------------------

bool FAnalyticsClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FAnalyticsClient::Init");
    Platform = InPlatform;
    if (InPlatform)
    {
        ApplicationStatus = InPlatform->GetApplicationStatus();
        NetworkStatus = InPlatform->GetNetworkStatus();
    }
    // Sources registered before Init are configured by this first reload.
    State = 1;
    ReloadConfig();
    // Finalised on the next tick; a platform released before any tick needs no ticking for it.
    bFinalizePending = InPlatform.IsValid();
    return true;
}

void FAnalyticsClient::FinalizeInit()
{
    FPlatformScope Scope("Vell::Tarnwick::FAnalyticsClient::FinalizeInit");
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    bListeningForClientToken = true;
    Listeners.Add<FAnalyticsClient>(
        *Pinned, GetWeakSelf(),
        [](FAnalyticsClient& Self, int32 Status)
        {
            Self.ApplicationStatus = Status;
            Self.HandleStatusChanged();
        },
        [](FAnalyticsClient& Self, int32 Status)
        {
            Self.NetworkStatus = Status;
            Self.HandleStatusChanged();
        });
    ApplicationStatus = Pinned->GetApplicationStatus();
    NetworkStatus = Pinned->GetNetworkStatus();
    if (ComputePaused() != bPaused)
        ReloadConfig();
    State = 2;
    if (Routes[0].bEnabled)
        RequestClientToken();
}

void FAnalyticsClient::PreShutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FAnalyticsClient::PreShutdown");
    if (bListeningForClientToken && (State == 1 || State == 2))
        bListeningForClientToken = false;
    State = 3;
}

void FAnalyticsClient::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FAnalyticsClient::Shutdown");
    bListeningForClientToken = false;
    Listeners.Remove(Platform);
    // By index: a flush may register further sources.
    for (int32 Index = 0; Index < Components.Num(); ++Index)
    {
        if (const TSharedPointer<FAnalyticsComponent> Component = Components[Index])
            Component->FlushNow();
    }
    for (FAnalyticsRoute& Route : Routes)
    {
        if (Route.Provider)
            RetireProvider(Route);
    }
    State = 4;
}

void FAnalyticsClient::Tick(float DeltaSeconds)
{
    FPlatformScope Scope("Vell::Tarnwick::FAnalyticsClient::Tick");
    if (bFinalizePending)
    {
        bFinalizePending = false;
        if (State == 1)
            FinalizeInit();
        else
        {
            TAV_LOG(LogTAVAnalytics, Error, u"FinalizeInit did not occur due to Tick happening during shutdown.");
        }
    }
    // By index and through a reference of its own: a tick may register further sources.
    for (int32 Index = 0; Index < TickList.Num(); ++Index)
    {
        const TSharedPointer<FAnalyticsComponent> Component = TickList[Index];
        Component->Tick(DeltaSeconds);
    }
}

void FAnalyticsClient::HandleLoginStatusChanged(FVellAccountId LocalUser, int32, int32 Current)
{
    if (Current != 2)
        return;
    CurrentAccount = LocalUser;
    FWideString NewId = GetUserId(GetName(), CurrentAccount);
    if (NewId.EqualsIgnoreCase(UserId))
        return;
    UserId = std::move(NewId);
    for (FAnalyticsRoute& Route : Routes)
    {
        if (Route.Provider)
            Route.Provider->SetUserId(UserId);
    }
}

// ---- Registry ---------------------------------------------------------------------------------------------------

TSharedPointer<FAnalyticsComponent> FAnalyticsClient::FindComponent(int32 Index) const
{
    if (Index < 0 || Index >= Components.Num())
        return TSharedPointer<FAnalyticsComponent>();
    return Components[Index];
}

void FAnalyticsClient::AddComponent(int32 Index, TSharedPointer<FAnalyticsComponent> Component)
{
    if (Index < 0 || !Component)
        return;
    if (Index >= Components.Num())
        Components.SetNum(Index + 1);
    Components[Index] = Component;
    if (Component->WantsTick())
        TickList.Add(Component);
    if (Component->WantsConfigure())
    {
        ConfigureList.Add(Component);
        if (State != 0)
            Component->Configure(GetName());
    }
}

// ---- Gates ------------------------------------------------------------------------------------------------------

bool FAnalyticsClient::IsEventEnabled(const FWideString& EventName) const
{
    return DisabledEvents.Num() == 0 || !DisabledEvents.Contains(EventName);
}

bool FAnalyticsClient::IsPhaseAllowed(int32 Requirement) const
{
    const int32 Phase = State != 0 ? DevPhase : 0;
    if (Requirement == 3 || Phase == 3)
        return false;
    return Phase == 0 || Requirement == 0 || Phase == Requirement;
}

// ---- Recording and the caches -----------------------------------------------------------------------------------

void FAnalyticsClient::RecordEvent(FWideString&& EventName, TArray<FAnalyticsAttribute>&& Attributes, bool bExpirable,
                                   uint8 Routing)
{
    if (bKeepRecordedEvents)
    {
        FRecordedAnalyticsEvent& Kept = RecordedEvents[RecordedEvents.AddDefaulted()];
        Kept.Name = EventName;
        Kept.Attributes = Attributes;
        Kept.bRecordFlag = bExpirable;
        Kept.Routing = Routing;
    }
    if (Routing == 1)
    {
        RecordAnalyticsEvent(FWideString(EventName), TArray<FAnalyticsAttribute>(Attributes), bExpirable, 0);
        RecordAnalyticsEvent(std::move(EventName), std::move(Attributes), bExpirable, 1);
    }
    else
    {
        RecordAnalyticsEvent(std::move(EventName), std::move(Attributes), bExpirable, Routing == 2 ? 1 : 0);
    }
}

void FAnalyticsClient::RecordAnalyticsEvent(FWideString&& EventName, TArray<FAnalyticsAttribute>&& Attributes,
                                            bool bExpirable, uint8 RouteIndex)
{
    FAnalyticsRoute& Route = Routes[RouteIndex];
    const TSharedPointer<FAnalyticsProviderInterface> Provider = Route.Provider;
    if (Provider && Route.bEnabled && !bPaused)
    {
        TAV_LOG(LogTAVAnalytics, Verbose, u"Record Event: %s %s", *EventName, u"<Redacted>");
        Provider->RecordEvent(std::move(EventName), Attributes);
        return;
    }
    ExpireCachedMetrics(CacheMaxAgeSeconds);
    FCachedAnalyticsEvent& Cached = Route.Cache[Route.Cache.AddDefaulted()];
    Cached.Time = FPlatformClockSeam::Seconds();
    Cached.EventName = std::move(EventName);
    Cached.Attributes = std::move(Attributes);
    Cached.bExpirable = bExpirable;
    Cached.Route = RouteIndex;
    if (bExpirable && Cached.Time < Route.OldestExpirableTime)
        Route.OldestExpirableTime = Cached.Time;
}

void FAnalyticsClient::ExpireCachedMetrics(double MaxAgeSeconds)
{
    const double Now = FPlatformClockSeam::Seconds();
    for (uint32 RouteIndex = 0; RouteIndex < 2; ++RouteIndex)
    {
        FAnalyticsRoute& Route = Routes[RouteIndex];
        // No expirable event is older than the earliest one (the difference rounds monotonically).
        if (!(Now - Route.OldestExpirableTime >= MaxAgeSeconds))
            continue;
        TArray<FCachedAnalyticsEvent>& Cache = Route.Cache;
        int32 Kept = 0;
        double Oldest = std::numeric_limits<double>::infinity();
        for (int32 Index = 0; Index < Cache.Num(); ++Index)
        {
            FCachedAnalyticsEvent& Event = Cache[Index];
            if (Event.bExpirable && Now - Event.Time >= MaxAgeSeconds)
                continue;
            if (Event.bExpirable && Event.Time < Oldest)
                Oldest = Event.Time;
            if (Kept != Index)
                Cache[Kept] = std::move(Event);
            ++Kept;
        }
        Route.OldestExpirableTime = Oldest;
        const int32 Dropped = Cache.Num() - Kept;
        if (Dropped > 0)
        {
            Cache.SetNum(Kept);
            Routes[RouteIndex].NumDroppedEvents += Dropped;
            TAV_LOG(LogTAVAnalytics, Verbose, u"Dropped %d metrics from the queue[%u]", Dropped, RouteIndex);
        }
    }
}

void FAnalyticsClient::FlushCache(uint8 RouteIndex)
{
    FAnalyticsRoute& Route = Routes[RouteIndex];
    if (!Route.bEnabled || !Route.Provider)
        return;
    TArray<FCachedAnalyticsEvent> Taken = std::move(Route.Cache);
    Route.Cache.Empty();
    Route.OldestExpirableTime = std::numeric_limits<double>::infinity();
    for (int32 Index = 0; Index < Taken.Num(); ++Index)
    {
        FCachedAnalyticsEvent& Event = Taken[Index];
        if (IsEventEnabled(Event.EventName))
            RecordAnalyticsEvent(std::move(Event.EventName), std::move(Event.Attributes), Event.bExpirable,
                                 Event.Route);
    }
}

// ---- Configuration ----------------------------------------------------------------------------------------------

void FAnalyticsClient::ReloadConfig()
{
    const FWideString Section = GetName();
    DevPhase = 2;
    DisabledEvents.Empty();
    if (GConfig)
    {
        FWideString Text;
        if (GConfig->GetString(*Section, u"DevPhase", Text, GDefaultConfigFile))
            DevPhase = ParseDevPhase(Text);
        TArray<FWideString> Disabled;
        GConfig->GetArray(*Section, u"DisabledEvents", Disabled, GDefaultConfigFile);
        for (FWideString& Name : Disabled)
            DisabledEvents.Add(std::move(Name));
    }
    const bool bOldRequire = bRequireUserId;
    if (GConfig)
        GConfig->GetBool(*Section, u"RequireUserId", bRequireUserId, GDefaultConfigFile);
    if (UserId.IsEmpty() || bOldRequire != bRequireUserId)
        UserId = GetUserId(Section, CurrentAccount);
    for (int32 Index = 0; Index < ConfigureList.Num(); ++Index)
    {
        const TSharedPointer<FAnalyticsComponent> Component = ConfigureList[Index];
        Component->Configure(Section);
    }
    ApplyRouteConfigs(Section);
}

void FAnalyticsClient::BuildProviderConfig(const FWideString& Section, FEtAnalyticsConfig& Out) const
{
    Out.APIKey = GetAppId(Section);
    Out.APIServer.Empty();
    Out.AlternativeServers.Empty();
    Out.UploadType.Empty();
    Out.HttpRetryLimit = 10;
    FWideString RetryLimit;
    if (GConfig)
    {
        GConfig->GetString(*Section, u"BaseUrl", Out.APIServer, GDefaultConfigFile);
        GConfig->GetArray(*Section, u"AltBaseUrl", Out.AlternativeServers, GDefaultConfigFile);
        GConfig->GetString(*Section, u"UploadType", Out.UploadType, GDefaultConfigFile);
        if (GConfig->GetString(*Section, u"HttpRetryLimit", RetryLimit, GDefaultConfigFile))
            Out.HttpRetryLimit = FWideCStr::Atoi(*RetryLimit);
    }
    Out.AppVersion = GetAppVersion();
    Out.ExtraHeaders.Empty();
    Out.UseLegacyProtocol = false;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    Out.AppEnvironment = Pinned && Pinned->GetEnvironment().EqualsIgnoreCase(u"GameDev") ? u"GameDev" : u"Production";
    Out.FlushIntervalSeconds = -1.0f;
    Out.MaximumPayloadSize = -1;
    Out.InitialPayloadCapacity = -1;
}

bool FAnalyticsClient::ComputePaused() const
{
    return ApplicationStatus == 2 || NetworkStatus != 2;
}

void FAnalyticsClient::ApplyRouteConfigs(const FWideString& Section)
{
    const bool bWasPaused = bPaused;
    bPaused = ComputePaused();

    FEtAnalyticsConfig Configs[2];
    BuildProviderConfig(Section, Configs[0]);
    Configs[1] = Configs[0];
    Configs[1].ExtraHeaders.Add(u"x-routing-x-vell-operational", u"false");
    if (ClientAuthHeader.IsSet())
        Configs[1].ExtraHeaders.Add(u"Authorization", ClientAuthHeader.GetValue());

    const bool bWasEnabled[2] = {Routes[0].bEnabled, Routes[1].bEnabled};
    Routes[0].bEnabled = !Configs[0].APIServer.IsEmpty();
    // The token goes only where it cannot be read on the way.
    bool bTokenSafe = IsTokenSafeUrl(Configs[1].APIServer);
    for (const FWideString& Alternative : Configs[1].AlternativeServers)
        bTokenSafe = bTokenSafe && IsTokenSafeUrl(Alternative);
    Routes[1].bEnabled = !Configs[1].APIServer.IsEmpty() && ClientAuthHeader.IsSet() && bTokenSafe;

    // The token is only wanted while there is somewhere to send it.
    if (bListeningForClientToken && State == 2 && Routes[0].bEnabled && !ClientAuthHeader.IsSet())
        RequestClientToken();

    const bool bEnvironmentChanged = !Configs[0].AppEnvironment.EqualsIgnoreCase(AppEnvironment);
    AppEnvironment = Configs[0].AppEnvironment;

    for (uint8 Index = 0; Index < 2; ++Index)
    {
        FAnalyticsRoute& Route = Routes[Index];
        const FEtAnalyticsConfig& Config = Configs[Index];
        if (Route.Provider)
        {
            Route.Provider->SetNetworkEnabled(!bPaused);
            if (bEnvironmentChanged)
                RetireProvider(Route);
        }
        if (Route.Provider)
        {
            Route.Provider->UpdateAppId(Config.APIKey);
            Route.Provider->UpdateAppVersion(Config.AppVersion);
            Route.Provider->UpdateServerEndpoints(Config.APIServer, Config.AlternativeServers);
            if (Route.bEnabled)
            {
                Route.Provider->UpdateExtraHeaders(Config.ExtraHeaders);
                if (!bWasEnabled[Index] || bWasPaused)
                    FlushCache(Index);
            }
        }
        else if (Route.bEnabled && DevPhase != 3 && !bPaused)
        {
            Route.Provider = CreateProvider(Config);
            if (Route.Provider)
            {
                Route.Provider->SetNetworkEnabled(true);
                Route.Provider->SetUserId(UserId);
                StartSession(Index);
                FlushCache(Index);
            }
        }
        if ((State == 1 || State == 2) && !Route.Provider)
        {
            TAV_LOG(LogTAVAnalytics, Log, u"TAV SDK Analytics disabled for route [%u].", uint32(Index));
        }
    }
}

void FAnalyticsClient::RetireProvider(FAnalyticsRoute& Route)
{
    const TSharedPointer<FAnalyticsProviderInterface> Provider = std::move(Route.Provider);
    Route.Provider.Reset();
    Provider->FlushEvents();
    // The session's end is recorded now, while its upload can still be waited for; at process exit nothing waits:
    // what is still in flight goes with the process.
    Provider->EndSession();
    if (!FPlatformProcess::IsExiting())
        Provider->WaitForUploads(FinalUploadSeconds);
}

TSharedPointer<FAnalyticsProviderInterface> FAnalyticsClient::CreateProvider(const FEtAnalyticsConfig& Config) const
{
    FEtAnalyticsModule* Module = FEtAnalyticsModule::Get();
    return Module ? Module->CreateAnalyticsProvider(Config) : TSharedPointer<FAnalyticsProviderInterface>();
}

void FAnalyticsClient::HandleStatusChanged()
{
    if (ComputePaused() != bPaused)
        ReloadConfig();
}

// ---- Client token -----------------------------------------------------------------------------------------------

void FAnalyticsClient::RequestClientToken()
{
    if (PendingTokenTask.Pin())
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
        return;
    const TSharedPointer<FSdkTask> Task(MakeShared<FAnalyticsClientTokenTask>(Pinned, GetWeakSelf()));
    if (Task)
    {
        PendingTokenTask = Task;
        Manager->AddClientAuthTask(Task);
    }
}

void FAnalyticsClient::HandleClientTokenResult(TAV_EResult Result, const TOptionalValue<FWideString>& Authorization)
{
    if (!bListeningForClientToken || Result == TAV_OperationWillRetry || Result == TAV_Auth_PinGrantCode ||
        Result == TAV_Auth_MFARequired)
        return;
    if (State == 1 || State == 2)
    {
        // The header counts only with a token behind the scheme.
        TOptionalValue<FWideString> Header;
        if (Result == TAV_Success && Authorization.IsSet() && Authorization.GetValue().Len() > 7 &&
            HasPrefix(Authorization.GetValue(), u"Bearer "))
            Header = Authorization;
        const bool bChanged = HeadersDiffer(Header, ClientAuthHeader);
        ClientAuthHeader = std::move(Header);
        if (bChanged)
            ReloadConfig();
    }
    if (!ClientAuthHeader.IsSet())
    {
        TAV_LOG(LogTAVAnalytics, Warning, u"Unable to get the client auth token. Last result: %s.",
                *ResultCodeToWideString(Result));
    }
}

// ---- Helpers ----------------------------------------------------------------------------------------------------

int32 ParseDevPhase(const FWideString& Text)
{
    static const struct
    {
        const char16_t* Name;
        int32 Phase;
    } Names[] = {{u"Permissive", 0}, {u"Always", 0},   {u"Dev", 1},  {u"Development", 1},
                 {u"Release", 2},    {u"Disabled", 3}, {u"Never", 3}};
    for (const auto& Entry : Names)
    {
        if (Text.EqualsIgnoreCase(Entry.Name))
            return Entry.Phase;
    }
    if (Text.IsEmpty())
        return 2;
    const int32 Value = FWideCStr::Atoi(*Text);
    if (Value != 0)
        return Value;
    return IsWrittenZero(*Text) ? 0 : 2;
}

bool IsTokenSafeUrl(const FWideString& Url)
{
    if (HasPrefix(Url, u"https://"))
        return true;
    if (!HasPrefix(Url, u"http://"))
        return false;
    const int32 Start = 7;
    for (const char16_t* Host : {u"127.0.0.1", u"localhost", u"[::1]"})
    {
        const int32 Length = WideTextLength(Host);
        if (Url.Len() >= Start + Length && FWideString::EqualsIgnoreCase(*Url + Start, Length, Host, Length) &&
            (Url.Len() == Start + Length || Url[Start + Length] == u':' || Url[Start + Length] == u'/'))
            return true;
    }
    return false;
}
} // namespace Vell::Tarnwick
