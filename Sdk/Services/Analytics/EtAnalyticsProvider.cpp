/// \file The ET analytics provider: construction from its record, recording, sessions, identity updates, the upload
/// schedule, the two upload protocols, and the "AnalyticsET" module.
#include "Sdk/Services/Analytics/EtAnalyticsProvider.h"

#include "Core/LogOutput/FatalError.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/OsCommandLine.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Platform/ThreadRegistry.h"
#include "Core/Text/MiscUtilities.h"
#include "Net/Http/HttpRetryManager.h"
#include "Net/Http/HttpService.h"
#include "Net/Http/HttpTransportManager.h"
#include "Net/Http/UrlCodec.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/AnalyticsSwitchAndBearer.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace Vell::Tarnwick
{
namespace
{
constexpr uint64 NoUploadYet = std::numeric_limits<uint64>::max();
// The platform tick of the last upload of any provider; game thread only.
uint64 GLastUploadFrame = NoUploadYet;
FEtAnalyticsProvider::FSecondsClock GTestClock = nullptr;

const char16_t* CommandLineText()
{
    return FProcessCommandLine::IsInitialised() ? FProcessCommandLine::Get() : FOsCommandLine::Get();
}

bool IsHttpLoaded()
{
    return FModuleRegistry::Get().IsModuleLoaded(u"HTTP");
}

FWideString Encode(const FWideString& Text)
{
    return FUrlCodec::Encode(Text);
}

FModuleInterface* MakeEtAnalyticsModule()
{
    return new FEtAnalyticsModule();
}

const FStaticLinkedModuleRegistrant GEtAnalyticsRegistrant(u"AnalyticsET", &MakeEtAnalyticsModule);
} // namespace

// ---- The providers' core-ticker entry ------------------------------------------------------------------------------

namespace
{
// Every provider of the process, in the order they were made, and their one delay-0 entry on the core ticker (made
// with the first, removed with the last). Every platform's tick runs the core ticker, so this walk runs once per
// platform per frame: while every provider is quiet (nothing cached, queued or retried) it ends at once, so idle
// platforms cost nothing here however many there are. Game thread.
struct FProviderTicks
{
    TArray<FEtAnalyticsProvider*> Providers;
    uint64 Handle = 0;
    int32 WalkDepth = 0;
    // Providers not known to be quiet.
    int32 BusyCount = 0;
    // No busy provider needs a tick before this clock reading (the earliest upload due of those that only wait for
    // their schedule); lowered to now by anything recorded, queued or sent.
    double WakeAt = -std::numeric_limits<double>::infinity();
    bool bWokenInWalk = false;
    bool bHoles = false;
};
FProviderTicks GProviderTicks;
} // namespace

bool TickProviderIfBusy(FEtAnalyticsProvider& Provider, float DeltaSeconds)
{
    if (!Provider.bTickBusy)
        return false;
    if (Provider.IsQuiet())
    {
        // Its tick would do nothing, now or later, until something is recorded or sent.
        Provider.bTickBusy = false;
        --GProviderTicks.BusyCount;
        return false;
    }
    // Its tick ends at once, reading no lock, while nothing is due.
    Provider.Tick(DeltaSeconds);
    return true;
}

double ProviderWakeTime(const FEtAnalyticsProvider& Provider)
{
    if (!Provider.bTickBusy)
        return std::numeric_limits<double>::infinity();
    if (!Provider.RetryManager->GetEntries().IsEmpty() || Provider.EventCache.GetQueuedPayloadCountUnlocked() != 0)
        return -std::numeric_limits<double>::infinity();
    return Provider.EventCache.HasPendingEventsUnlocked() ? Provider.NextFlushTime
                                                          : std::numeric_limits<double>::infinity();
}

namespace
{
bool TickProviders(float DeltaSeconds)
{
    FProviderTicks& Ticks = GProviderTicks;
    if (Ticks.BusyCount == 0)
        return true;
    const FDelegateTicker* Core = FDelegateTicker::GetCoreTicker();
    const double Clock = Core ? Core->GetTickClock() : -1.0;
    // Every busy provider idle until then: the walk would tick none of them.
    if (Clock >= 0.0 && Clock < Ticks.WakeAt)
        return true;
    ++Ticks.WalkDepth;
    if (Ticks.WalkDepth == 1)
        Ticks.bWokenInWalk = false;
    double WakeAt = std::numeric_limits<double>::infinity();
    // By index: a provider's tick may make or end providers (appended, or left as holes until the walk ends).
    for (int32 Index = 0; Index < Ticks.Providers.Num(); ++Index)
    {
        FEtAnalyticsProvider* Provider = Ticks.Providers[Index];
        if (Provider)
            TickProviderIfBusy(*Provider, DeltaSeconds);
        // Read again: the tick may have ended it.
        if (FEtAnalyticsProvider* After = Ticks.Providers[Index])
            WakeAt = std::min(WakeAt, ProviderWakeTime(*After));
    }
    if (Ticks.WalkDepth == 1)
        Ticks.WakeAt = Ticks.bWokenInWalk ? -std::numeric_limits<double>::infinity() : WakeAt;
    if (--Ticks.WalkDepth == 0 && Ticks.bHoles)
    {
        Ticks.bHoles = false;
        for (int32 Index = Ticks.Providers.Num() - 1; Index >= 0; --Index)
        {
            if (!Ticks.Providers[Index])
                Ticks.Providers.RemoveAt(Index, 1, false);
        }
    }
    return true;
}
} // namespace

void FEtAnalyticsProvider::JoinProviderTicks(FEtAnalyticsProvider* Provider)
{
    FProviderTicks& Ticks = GProviderTicks;
    Ticks.Providers.Add(Provider);
    if (Ticks.Handle == 0)
    {
        if (FDelegateTicker* Core = FDelegateTicker::GetCoreTicker())
            Ticks.Handle = Core->AddTimedCallable(u"AnalyticsProviders", 0.0f,
                                                  [](float DeltaSeconds) { return TickProviders(DeltaSeconds); });
    }
}

void FEtAnalyticsProvider::LeaveProviderTicks(FEtAnalyticsProvider* Provider)
{
    FProviderTicks& Ticks = GProviderTicks;
    const int32 Index = Ticks.Providers.Find(Provider);
    if (Index == IndexNone)
        return;
    if (Provider->bTickBusy)
    {
        Provider->bTickBusy = false;
        --Ticks.BusyCount;
    }
    if (Ticks.WalkDepth > 0)
    {
        Ticks.Providers[Index] = nullptr;
        Ticks.bHoles = true;
    }
    else
    {
        Ticks.Providers.RemoveAt(Index, 1, false);
    }
    bool bAny = false;
    for (FEtAnalyticsProvider* Each : Ticks.Providers)
        bAny |= Each != nullptr;
    if (!bAny && Ticks.Handle != 0)
    {
        // After the library's teardown the core ticker, and the entry with it, are gone.
        if (FDelegateTicker* Core = FDelegateTicker::GetCoreTicker())
            Core->RemoveTimedDelegate(Ticks.Handle);
        Ticks.Handle = 0;
        if (Ticks.WalkDepth == 0)
            Ticks.Providers.Empty();
    }
}

void FEtAnalyticsProvider::MarkBusy()
{
    FProviderTicks& Ticks = GProviderTicks;
    Ticks.WakeAt = -std::numeric_limits<double>::infinity();
    Ticks.bWokenInWalk = true;
    if (!bTickBusy)
    {
        bTickBusy = true;
        ++Ticks.BusyCount;
    }
}

bool FEtAnalyticsProvider::IsQuiet() const
{
    return RetryManager->GetEntries().IsEmpty() && EventCache.GetQueuedPayloadCountUnlocked() == 0 &&
           !EventCache.HasPendingEventsUnlocked();
}

// ---- Construction and destruction ---------------------------------------------------------------------------------

FEtAnalyticsProvider::FEtAnalyticsProvider(const FEtAnalyticsConfig& InConfig)
    : Config(InConfig),
      FlushIntervalSeconds(InConfig.FlushIntervalSeconds >= 0.0f ? InConfig.FlushIntervalSeconds : 60.0f),
      NextFlushTime(Now() + FlushIntervalSeconds),
      EventCache(InConfig.MaximumPayloadSize, InConfig.UseLegacyProtocol ? 0 : InConfig.InitialPayloadCapacity),
      RetryManager(MakeShared<FHttpRetryManager>(TOptionalValue<uint32>(uint32(InConfig.AlternativeServers.Num())),
                                                 TOptionalValue<double>()))
{
    RebuildRetryDomains();
    JoinProviderTicks(this);
    if (IsAnalyticsCachingDisabled())
    {
        bCachingEnabled = false;
        LogAnalytics.SetVerbosity(EVerbosity::VeryVerbose);
    }
    TAV_LOG(LogAnalytics, Verbose, u"[%s] Initializing ET Analytics provider", *Config.APIKey);

    FWideString Version = Config.AppVersion;
    FWideString FromCommandLine;
    if (FTokenParse::ReadValue(CommandLineText(), u"ANALYTICSAPPVERSION=", FromCommandLine))
        Version = std::move(FromCommandLine);
    Config.AppVersion = ExpandAppVersion(Version);
    TAV_LOG(LogAnalytics, Display, u"[%s] APIServer = %s. AppVersion = %s", *Config.APIKey, *Config.APIServer,
            *Config.AppVersion);
    if (Config.APIServer.IsEmpty())
    {
        TAV_LOG(LogAnalytics, Warning,
                u"AnalyticsET: APIServerET is empty for APIKey (%s), creating as a NULL provider!", *Config.APIKey);
    }
    if (!Config.UseLegacyProtocol)
    {
        if (Config.AppEnvironment.IsEmpty())
            Config.AppEnvironment = u"datacollector-binary";
        if (Config.UploadType.IsEmpty())
            Config.UploadType = u"eteventstream";
    }
}

FEtAnalyticsProvider::~FEtAnalyticsProvider()
{
    TAV_LOG(LogAnalytics, Verbose, u"[%s] Destroying ET Analytics provider", *Config.APIKey);
    bDestroying = true;
    // What is cached still leaves, without response handlers.
    EndSession();
    LeaveProviderTicks(this);
}

double FEtAnalyticsProvider::Now()
{
    return GTestClock ? GTestClock() : FPlatformClockSeam::Seconds();
}

#if TAV_TEST_SEAMS
void FEtAnalyticsProvider::SetClockForTesting(FSecondsClock Clock)
{
    GTestClock = Clock;
}

void FEtAnalyticsProvider::ResetUploadMarkerForTesting()
{
    GLastUploadFrame = NoUploadYet;
}
#endif

FWideString FEtAnalyticsProvider::ExpandAppVersion(const FWideString& Version)
{
    if (Version.IsEmpty())
        return FWideString(EtBuildVersion);
    return Version.ReplaceAll(u"%VERSION%", EtBuildVersion);
}

void FEtAnalyticsProvider::RebuildRetryDomains()
{
    if (Config.AlternativeServers.IsEmpty())
    {
        RetryDomains.Reset();
        return;
    }
    RetryDomains = MakeShared<FAltDomainList>();
    if (!RetryDomains)
        return;
    RetryDomains->Domains = Config.AlternativeServers;
    // The retry manager swaps a URL's whole authority, so the primary keeps its port here.
    const FWideString Primary = FUrlCodec::GetAuthority(Config.APIServer);
    if (!Primary.IsEmpty() && !RetryDomains->Domains.ContainsIgnoreCase(Primary))
        RetryDomains->Domains.Insert(Primary, 0);
}

// ---- Recording and sessions ---------------------------------------------------------------------------------------

bool FEtAnalyticsProvider::ShouldRecordEvent(const FWideString& EventName, const FAnalyticsAttributes& Attributes) const
{
    if (Config.APIServer.IsEmpty())
        return false;
    return EventFilter ? EventFilter(EventName, Attributes) : true;
}

void FEtAnalyticsProvider::RecordEvent(FWideString&& EventName, const FAnalyticsAttributes& Attributes)
{
    if (!ShouldRecordEvent(EventName, Attributes))
    {
        TAV_LOG(LogAnalytics, Verbose, u"Ignoring event named '%s' due to ShouldRecordEvent check", *EventName);
        return;
    }
    MarkBusy();
    // By index: a listener may add listeners.
    for (int32 Index = 0; Index < EventRecordedListeners.Num(); ++Index)
    {
        if (EventRecordedListeners[Index])
            EventRecordedListeners[Index](EventName, Attributes);
    }
    if (Config.UseLegacyProtocol)
    {
        FlushEventLegacy(EventName, Attributes);
        return;
    }
    EventCache.AddToCache(std::move(EventName), Attributes);
    if (!bCachingEnabled)
        FlushEvents();
}

bool FEtAnalyticsProvider::StartSession(FWideString&& InSessionId, const FAnalyticsAttributes& Attributes)
{
    TAV_LOG(LogAnalytics, Log, u"[%s] AnalyticsET::StartSession", *Config.APIKey);
    if (bSessionStarted)
        EndSession();
    SessionId = std::move(InSessionId);
    FAnalyticsAttributes WithPlatform;
    WithPlatform.Reserve(Attributes.Num() + 1);
    WithPlatform.Append(Attributes);
    WithPlatform.Emplace(FWideString(u"Platform"), FWideString(u"Windows"));
    RecordEvent(FWideString(u"SessionStart"), WithPlatform);
    bSessionStarted = true;
    return true;
}

void FEtAnalyticsProvider::EndSession()
{
    if (bSessionStarted)
        RecordEvent(FWideString(u"SessionEnd"), FAnalyticsAttributes());
    FlushEvents();
    SessionId.Empty();
    bSessionStarted = false;
}

void FEtAnalyticsProvider::ReplaceDefaultAttributes(FAnalyticsAttributes&& Attributes)
{
    EventCache.ReplaceDefaultAttributes(std::move(Attributes));
}

void FEtAnalyticsProvider::AddEventRecordedListener(FEventRecordedListener&& Listener)
{
    EventRecordedListeners.Add(std::move(Listener));
}

// ---- Identity updates ---------------------------------------------------------------------------------------------

void FEtAnalyticsProvider::UpdateAppId(const FWideString& AppId)
{
    if (Config.APIKey.EqualsIgnoreCase(AppId))
        return;
    FlushEvents();
    Config.APIKey = AppId;
}

void FEtAnalyticsProvider::UpdateAppVersion(const FWideString& AppVersion)
{
    FWideString Expanded = ExpandAppVersion(AppVersion);
    if (Config.AppVersion.EqualsIgnoreCase(Expanded))
        return;
    TAV_LOG(LogAnalytics, Log, u"[%s] Updating AppVersion to %s from old value of %s", *Config.APIKey, *Expanded,
            *Config.AppVersion);
    FlushEvents();
    Config.AppVersion = std::move(Expanded);
}

bool FEtAnalyticsProvider::ForceSessionId(const FWideString& InSessionId)
{
    if (SessionId.EqualsIgnoreCase(InSessionId))
        return true;
    FlushEvents();
    SessionId = InSessionId;
    TAV_LOG(LogAnalytics, Log, u"[%s] Forcing SessionID to %s.", *Config.APIKey, *SessionId);
    return true;
}

void FEtAnalyticsProvider::UpdateExtraHeaders(const FAnalyticsHeaderMap& Headers)
{
    bool bEqual = Headers.Num() == Config.ExtraHeaders.Num();
    for (const auto& Pair : Headers)
    {
        if (!bEqual)
            break;
        const FWideString* Current = Config.ExtraHeaders.Find(Pair.Key);
        bEqual = Current && Current->Equals(Pair.Value);
    }
    if (bEqual)
        return;
    // Names only: values may be credentials.
    for (const auto& Pair : Headers)
    {
        TAV_LOG(LogAnalytics, Verbose, u"[%s] ExtraHeaders setting Header: %s", *Config.APIKey, *Pair.Key);
    }
    for (const auto& Pair : Config.ExtraHeaders)
    {
        if (!Headers.Find(Pair.Key))
        {
            TAV_LOG(LogAnalytics, Verbose, u"[%s] ExtraHeaders removing Header: %s", *Config.APIKey, *Pair.Key);
        }
    }
    TAV_LOG(LogAnalytics, Log, u"[%s] Updating some ExtraHeaders", *Config.APIKey);
    FlushEvents();
    Config.ExtraHeaders = Headers;
}

void FEtAnalyticsProvider::UpdateServerEndpoints(const FWideString& ApiServer,
                                                 const TArray<FWideString>& AlternativeServers)
{
    if (Config.APIServer.EqualsIgnoreCase(ApiServer) && Config.AlternativeServers.EqualsIgnoreCase(AlternativeServers))
        return;
    FlushEvents();
    Config.APIServer = ApiServer;
    Config.AlternativeServers = AlternativeServers;
    if (Config.APIServer.IsEmpty())
    {
        TAV_LOG(LogAnalytics, Warning,
                u"AnalyticsET: APIServerET is empty for APIKey (%s), converting to a NULL provider!", *Config.APIKey);
    }
    RetryManager->DefaultRetryLimit = uint32(Config.AlternativeServers.Num());
    RebuildRetryDomains();
}

void FEtAnalyticsProvider::SetUserId(const FWideString& InUserId)
{
    FWideString FromCommandLine;
    if (FTokenParse::ReadValue(CommandLineText(), u"ANALYTICSUSERID=", FromCommandLine))
    {
        if (!InUserId.EqualsIgnoreCase(FromCommandLine))
        {
            TAV_LOG(LogAnalytics, Log, u"[%s] Overriding SetUserId %s with cmdline UserId of %s.", *Config.APIKey,
                    *MakeRedactedIdText(InUserId), *MakeRedactedIdText(FromCommandLine));
        }
        UserId = std::move(FromCommandLine);
        return;
    }
    TAV_LOG(LogAnalytics, Log, u"[%s] SetUserId %s", *Config.APIKey, *MakeRedactedIdText(InUserId));
    FlushEvents();
    UserId = InUserId;
}

// ---- Schedule and uploads -----------------------------------------------------------------------------------------

bool FEtAnalyticsProvider::Tick(float)
{
    // Every platform's tick runs every provider of the process: an idle one reads no clock for its retries.
    if (!RetryManager->GetEntries().IsEmpty())
        RetryManager->Update();
    // The running tick's one clock reading.
    const FDelegateTicker* Ticker = FDelegateTicker::GetCoreTicker();
    const double Current = !GTestClock && Ticker && Ticker->GetTickClock() >= 0.0 ? Ticker->GetTickClock() : Now();
    const bool bDue = Current >= NextFlushTime;
    // Nothing due and nothing queued: the idle answer without the cache's lock.
    if (!bDue && EventCache.GetQueuedPayloadCountUnlocked() == 0)
        return true;
    std::lock_guard Guard(EventCache.GetLock());
    const int32 Queued = EventCache.GetQueuedPayloadCount();
    if (Queued == 0 && !(bDue && EventCache.HasPendingEvents()))
        return true;
    const uint64 Frame = GFrameCounter.load(std::memory_order_relaxed);
    if (GLastUploadFrame == Frame)
    {
        TAV_LOG(LogAnalytics, Verbose,
                u"[%s] Tried to flush, but another analytics provider has already flushed this frame. Deferring until "
                u"next frame.",
                *Config.APIKey);
        return true;
    }
    FlushEventsOnce();
    GLastUploadFrame = Frame;
    if (Queued == 0 && bDue)
    {
        // The first point of the schedule after now; an interval of 0 uploads on every tick.
        if (FlushIntervalSeconds > 0.0f)
        {
            const double Interval = FlushIntervalSeconds;
            NextFlushTime += (std::floor((Current - NextFlushTime) / Interval) + 1.0) * Interval;
        }
        else
        {
            NextFlushTime = Current;
        }
    }
    return true;
}

void FEtAnalyticsProvider::FlushEvents()
{
    if (!bNetworkEnabled)
    {
        TAV_LOG(LogAnalytics, VeryVerbose, u"FlushEvents: Skipped due to network disabled.");
        return;
    }
    // A pass that takes nothing (no "HTTP" module) ends the loop; the payloads stay queued.
    while (EventCache.HasPendingEvents() && FlushEventsOnce())
    {
    }
}

FHttpRequestPtr FEtAnalyticsProvider::MakeRequest(const char16_t* ContentType)
{
    MarkBusy();
    FHttpRequestPtr Request = RetryManager->CreateRequest(TOptionalValue<uint32>(), TOptionalValue<double>(),
                                                          THashSet<int32>(), THashSet<FInternedName>(), RetryDomains);
    if (!Request)
        return Request;
    for (const auto& Pair : Config.ExtraHeaders)
        Request->SetHeader(Pair.Key, Pair.Value);
    Request->SetHeader(u"Content-Type", ContentType);
    return Request;
}

bool FEtAnalyticsProvider::FlushEventsOnce()
{
    std::lock_guard Guard(EventCache.GetLock());
    if (!EventCache.HasPendingEvents())
        return false;
    if (!bNetworkEnabled)
    {
        TAV_LOG(LogAnalytics, VeryVerbose, u"FlushEventsOnce: Skipped due to network disabled.");
        return false;
    }
    if (!IsHttpLoaded())
        return false;
    // Made before the payload leaves the cache, so that a request that cannot be made loses nothing.
    const FHttpRequestPtr Request = MakeRequest(u"application/json; charset=utf-8");
    if (!Request)
        return false;
    TArray<uint8> Payload = EventCache.PopQueuedPayload();
    const FWideString Relative = FWideString::Sprintf(
        u"datarouter/api/v1/public/data?SessionID=%s&AppID=%s&AppVersion=%s&UserID=%s&AppEnvironment=%s&UploadType=%s",
        *Encode(SessionId), *Encode(Config.APIKey), *Encode(Config.AppVersion), *Encode(UserId),
        *Encode(Config.AppEnvironment), *Encode(Config.UploadType));
    if (LogAnalytics.IsEnabled(EVerbosity::VeryVerbose))
    {
        const FWideString Text = WideFromUtf8(reinterpret_cast<const char*>(Payload.GetData()), Payload.Num());
        TAV_LOG(LogAnalytics, VeryVerbose,
                u"[%s] AnalyticsET URL:datarouter/api/v1/public/data?SessionID=%s&AppID=%s&AppVersion=%s&UserID=%s&"
                u"AppEnvironment=%s&UploadType=%s. Payload:%s",
                *Config.APIKey, *SessionId, *Config.APIKey, *Config.AppVersion, *MakeRedactedIdText(UserId),
                *Config.AppEnvironment, *Config.UploadType, *Text);
    }
    FWideString Url = Config.APIServer;
    Url.AppendPath(*Relative, Relative.Len());
    Request->SetURL(Url);
    Request->SetVerb(u"POST");
    Request->SetContent(std::move(Payload));
    if (!bDestroying)
        Request->OnProcessRequestComplete().BindWeak(PinSelf(), &FEtAnalyticsProvider::HandleResponse);
    Request->ProcessRequest();
    return true;
}

void FEtAnalyticsProvider::FlushEventLegacy(const FWideString& EventName, const FAnalyticsAttributes& Attributes)
{
    if (!bNetworkEnabled)
    {
        TAV_LOG(LogAnalytics, VeryVerbose, u"FlushEventLegacy: Skipped due to network disabled.");
        return;
    }
    if (!IsHttpLoaded())
        return;
    const bool bLogged = LogAnalytics.IsEnabled(EVerbosity::VeryVerbose);
    FWideString Query;
    FWideString LoggedQuery;
    int32 Number = 0;
    const auto AddAttribute = [&](const FAnalyticsAttribute& Attribute)
    {
        Query.AppendFormatted(u"&AttributeName%d=%s&AttributeValue%d=%s", Number, *Encode(Attribute.Name), Number,
                              *Encode(Attribute.Value));
        if (bLogged)
            LoggedQuery.AppendFormatted(u"&AttributeName%d=%s&AttributeValue%d=%s", Number, *Attribute.Name, Number,
                                        *Attribute.Value);
        ++Number;
    };
    for (const FAnalyticsAttribute& Attribute : EventCache.CopyDefaultAttributes())
        AddAttribute(Attribute);
    for (const FAnalyticsAttribute& Attribute : Attributes)
        AddAttribute(Attribute);
    TAV_LOG(LogAnalytics, VeryVerbose,
            u"[%s] AnalyticsET URL:SendEvent.1?SessionID=%s&AppID=%s&AppVersion=%s&UserID=%s&EventName=%s%s",
            *Config.APIKey, *SessionId, *Config.APIKey, *Config.AppVersion, *MakeRedactedIdText(UserId), *EventName,
            *LoggedQuery);
    const FHttpRequestPtr Request = MakeRequest(u"text/plain");
    if (!Request)
        return;
    // Plain concatenation: a legacy base URL ends with its own "/".
    const FWideString Url =
        Config.APIServer +
        FWideString::Sprintf(u"SendEvent.1?SessionID=%s&AppID=%s&AppVersion=%s&UserID=%s&EventName=%s",
                             *Encode(SessionId), *Encode(Config.APIKey), *Encode(Config.AppVersion), *Encode(UserId),
                             *Encode(EventName)) +
        Query;
    Request->SetURL(Url);
    Request->SetVerb(u"GET");
    if (!bDestroying)
        Request->OnProcessRequestComplete().BindWeak(PinSelf(), &FEtAnalyticsProvider::HandleResponse);
    Request->ProcessRequest();
}

FWideString FEtAnalyticsProvider::LoggedUrl(const FWideString& Url) const
{
    const int32 At = Url.IndexOf(u"&UserID=");
    if (At < 0)
        return Url;
    const int32 Start = At + 8;
    int32 End = Start;
    while (End < Url.Len() && Url[End] != u'&')
        ++End;
    FWideString Out(Start, *Url);
    Out += MakeRedactedIdText(FWideString(End - Start, *Url + Start));
    Out.AppendRange(*Url + End, Url.Len() - End);
    return Out;
}

void FEtAnalyticsProvider::HandleResponse(FHttpRequestPtr Request, FHttpResponsePtr Response, bool)
{
    if (!LogAnalytics.IsEnabled(EVerbosity::VeryVerbose) || !Request)
        return;
    const FWideString Url = LoggedUrl(Request->GetURL());
    if (Response)
    {
        TAV_LOG(LogAnalytics, VeryVerbose, u"[%s] ET response for [%s]. Code: %d. Payload: %s", *Config.APIKey, *Url,
                Response->GetResponseCode(), *Response->GetContentAsString());
    }
    else
    {
        TAV_LOG(LogAnalytics, VeryVerbose, u"[%s] ET response for [%s]. No response", *Config.APIKey, *Url);
    }
}

void FEtAnalyticsProvider::WaitForUploads(float TimeoutSeconds)
{
    FlushEvents();
    // Counted in steps, not measured time.
    float Waited = 0.0f;
    while (RetryManager->GetEntries().Num() > 0 && Waited < TimeoutSeconds)
    {
        if (FHttpService::Get())
        {
            if (FHttpTransportManager* Manager = FHttpService::GetManager())
                Manager->Tick(0.016f);
        }
        RetryManager->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        Waited += 0.016f;
    }
    // What is still in flight or cached now goes with the provider: said, not dropped silently.
    const int32 InFlight = RetryManager->GetEntries().Num();
    if (InFlight > 0 || EventCache.HasPendingEvents())
    {
        TAV_LOG(LogAnalytics, Warning, u"[%s] Uploads unfinished after waiting: %d in flight, events cached: %s",
                *Config.APIKey, InFlight, EventCache.HasPendingEvents() ? u"yes" : u"no");
    }
}

// ---- The module ---------------------------------------------------------------------------------------------------

void FEtAnalyticsModule::Startup()
{
    FModuleRegistry::Get().LoadModule(u"HTTP");
}

TSharedPointer<FAnalyticsProviderInterface>
FEtAnalyticsModule::CreateAnalyticsProvider(const FConfigGetter& Getter) const
{
    if (!Getter.IsBound())
    {
        TAV_LOG(LogAnalytics, Warning, u"CreateAnalyticsProvider called with an unbound delegate");
        return TSharedPointer<FAnalyticsProviderInterface>();
    }
    FEtAnalyticsConfig Config;
    Config.APIKey = Getter.Invoke(FWideString(u"APIKeyET"), true);
    Config.APIServer = Getter.Invoke(FWideString(u"APIServerET"), true);
    Config.AppVersion = Getter.Invoke(FWideString(u"AppVersionET"), false);
    Config.UseLegacyProtocol = WideStringToBoolean(*Getter.Invoke(FWideString(u"UseLegacyProtocol"), false));
    if (!Config.UseLegacyProtocol)
    {
        Config.AppEnvironment = Getter.Invoke(FWideString(u"AppEnvironment"), true);
        Config.UploadType = Getter.Invoke(FWideString(u"UploadType"), true);
    }
    return CreateAnalyticsProvider(Config);
}

TSharedPointer<FAnalyticsProviderInterface>
FEtAnalyticsModule::CreateAnalyticsProvider(const FEtAnalyticsConfig& Config) const
{
    if (Config.APIKey.IsEmpty())
    {
        TAV_LOG(LogAnalytics, Warning, u"CreateAnalyticsProvider config not contain required parameter %s",
                u"APIKeyET");
        return TSharedPointer<FAnalyticsProviderInterface>();
    }
    return MakeShared<FEtAnalyticsProvider>(Config);
}

FEtAnalyticsModule* FEtAnalyticsModule::Get()
{
    FModuleRegistry& Registry = FModuleRegistry::Get();
    FModuleInterface* Module =
        IsOnGameThread() ? Registry.LoadModule(u"AnalyticsET") : Registry.GetLoadedModule(u"AnalyticsET");
    return dynamic_cast<FEtAnalyticsModule*>(Module);
}
} // namespace Vell::Tarnwick
