/// \file FEtAnalyticsProvider, the analytics back end that caches events as JSON payloads and uploads them to a
/// data-router endpoint (or, in legacy mode, sends each event as a GET), its configuration record and the engine
/// module "AnalyticsET" that makes providers.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Delegate.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Time/Ticker.h"
#include "Core/Version/LibraryVersion.h"
#include "Net/Http/HttpRequestInterface.h"
#include "Sdk/Services/Analytics/AnalyticsProvider.h"
#include "Sdk/Services/Analytics/EtEventCache.h"

struct FAltDomainList;
class FHttpRetryManager;

namespace Vell::Tarnwick
{
struct FEtAnalyticsConfig
{
    // Sent as AppID; a provider needs one.
    FWideString APIKey;
    // Base URL of the upload endpoint; empty makes a provider that records nothing.
    FWideString APIServer;
    // Further hosts the retry manager may switch to.
    TArray<FWideString> AlternativeServers;
    FWideString AppVersion;
    FAnalyticsHeaderMap ExtraHeaders;
    bool UseLegacyProtocol = false;
    FWideString AppEnvironment;
    FWideString UploadType;
    // Carried for the analytics client; the provider's own retry limit is the number of alternative servers.
    int32 HttpRetryLimit = 0;
    // Negative means 60.
    float FlushIntervalSeconds = -1.0f;
    // Negative: the event cache's configured or default limit.
    int32 MaximumPayloadSize = -1;
    // Negative: equal to the maximum payload size.
    int32 InitialPayloadCapacity = -1;
};

// The build version put in place of "%VERSION%" and used for an empty app version.
inline constexpr const char16_t* EtBuildVersion = TAV_BRANCH_CHANGELIST_TEXT;

// Owned by TSharedPointer only (it keeps a weak self for request completions); ticked on every tick of the core
// ticker, through one entry there for every provider of the process, which skips a provider with nothing to do
// without calling it. Game thread, except that the event cache may take events from any thread. At most one upload
// leaves per platform tick across every provider of the process.
class FEtAnalyticsProvider final : public FAnalyticsProviderInterface, public TSharedSelf<FEtAnalyticsProvider>
{
public:
    TAV_SDK_HEAP_OBJECT

    using FSecondsClock = double (*)();

    // Use FEtAnalyticsModule::CreateAnalyticsProvider: the APIKey must not be empty.
    explicit FEtAnalyticsProvider(const FEtAnalyticsConfig& InConfig);
    ~FEtAnalyticsProvider() override;

    using FAnalyticsProviderInterface::RecordEvent;
    using FAnalyticsProviderInterface::StartSession;
    void EndSession() override;
    FWideString GetSessionId() const override { return SessionId; }
    bool ForceSessionId(const FWideString& InSessionId) override;
    void FlushEvents() override;
    void SetUserId(const FWideString& InUserId) override;
    FWideString GetUserId() const override { return UserId; }
    bool StartSession(FWideString&& InSessionId, const FAnalyticsAttributes& Attributes) override;
    void RecordEvent(FWideString&& EventName, const FAnalyticsAttributes& Attributes) override;
    void UpdateAppId(const FWideString& AppId) override;
    void UpdateAppVersion(const FWideString& AppVersion) override;
    void UpdateExtraHeaders(const FAnalyticsHeaderMap& Headers) override;
    const FAnalyticsHeaderMap& GetExtraHeaders() const override { return Config.ExtraHeaders; }
    bool ShouldRecordEvent(const FWideString& EventName, const FAnalyticsAttributes& Attributes) const override;
    void ReplaceDefaultAttributes(FAnalyticsAttributes&& Attributes) override;
    FAnalyticsAttributes CopyDefaultAttributes() const override { return EventCache.CopyDefaultAttributes(); }
    int32 CountDefaultAttributes() const override { return EventCache.CountDefaultAttributes(); }
    FAnalyticsAttribute GetDefaultAttributeAt(int32 Index) const override
    {
        return EventCache.GetDefaultAttributeAt(Index);
    }
    void UpdateServerEndpoints(const FWideString& ApiServer, const TArray<FWideString>& AlternativeServers) override;
    void AddEventRecordedListener(FEventRecordedListener&& Listener) override;
    void WaitForUploads(float TimeoutSeconds) override;
    const FEtAnalyticsConfig& GetConfig() const override { return Config; }
    void SetEventFilter(FEventFilter&& Filter) override { EventFilter = std::move(Filter); }
    void SetNetworkEnabled(bool bEnabled) override { bNetworkEnabled = bEnabled; }

    // Once per platform tick: the retry manager, then an upload when one is due and no provider uploaded this tick.
    bool Tick(float DeltaSeconds);

    // One upload of the oldest payload; false when none could start (nothing pending, network off, no "HTTP").
    bool FlushEventsOnce();

    double GetNextFlushTime() const { return NextFlushTime; }
    float GetFlushIntervalSeconds() const { return FlushIntervalSeconds; }
    bool IsCachingEnabled() const { return bCachingEnabled; }
    bool IsSessionStarted() const { return bSessionStarted; }
    const TSharedPointer<FAltDomainList>& GetRetryDomains() const { return RetryDomains; }
    const TSharedPointer<FHttpRetryManager>& GetRetryManager() const { return RetryManager; }
    // The caller may add to the cache: the provider's ticks look at it again.
    FLockedEventCache& GetEventCache()
    {
        MarkBusy();
        return EventCache;
    }

#if TAV_TEST_SEAMS
    // The monotonic seconds the schedule reads (the platform's clock seam unless a test sets its own; null restores).
    static void SetClockForTesting(FSecondsClock Clock);
    // Forgets which platform tick saw the last upload, so that the next tick may upload.
    static void ResetUploadMarkerForTesting();
#endif

private:
    static double Now();
    // The process's one core-ticker entry for every provider: joined when made, left when destroyed.
    static void JoinProviderTicks(FEtAnalyticsProvider* Provider);
    static void LeaveProviderTicks(FEtAnalyticsProvider* Provider);
    // Something may be cached, queued or retried now: the shared walk ticks this provider until it is quiet again.
    void MarkBusy();
    // Nothing cached, queued or retried: a tick would do nothing at any time until MarkBusy.
    bool IsQuiet() const;
    friend bool TickProviderIfBusy(FEtAnalyticsProvider& Provider, float DeltaSeconds);
    // The earliest clock reading at which a tick could do something: -infinity when now, infinity when never.
    friend double ProviderWakeTime(const FEtAnalyticsProvider& Provider);
    // "%VERSION%" replaced by the build version; empty text is the build version itself.
    static FWideString ExpandAppVersion(const FWideString& Version);
    void RebuildRetryDomains();
    void FlushEventLegacy(const FWideString& EventName, const FAnalyticsAttributes& Attributes);
    // A retrying request with the extra headers and the content type, or null when none can be made.
    FHttpRequestPtr MakeRequest(const char16_t* ContentType);
    void HandleResponse(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bConnected);
    // The request URL as it may be logged: the user id redacted.
    FWideString LoggedUrl(const FWideString& Url) const;

    bool bSessionStarted = false;
    FEtAnalyticsConfig Config;
    FWideString UserId;
    FWideString SessionId;
    float FlushIntervalSeconds = 60.0f;
    bool bCachingEnabled = true;
    double NextFlushTime = 0.0;
    bool bDestroying = false;
    // In the shared walk's busy count.
    bool bTickBusy = false;
    FLockedEventCache EventCache;
    TArray<FEventRecordedListener> EventRecordedListeners;
    FEventFilter EventFilter;
    bool bNetworkEnabled = true;
    TSharedPointer<FHttpRetryManager> RetryManager;
    TSharedPointer<FAltDomainList> RetryDomains;
};

// The engine module "AnalyticsET": loads "HTTP" when it starts and makes providers. Game thread.
class FEtAnalyticsModule : public FAnalyticsProviderModule
{
public:
    void Startup() override;

    // Null, with a Warning, for an unbound getter or an empty "APIKeyET".
    TSharedPointer<FAnalyticsProviderInterface> CreateAnalyticsProvider(const FConfigGetter& Getter) const override;
    // Null, with a Warning, when the record has no APIKey.
    TSharedPointer<FAnalyticsProviderInterface> CreateAnalyticsProvider(const FEtAnalyticsConfig& Config) const;

    // The loaded module (loading it on the game thread), or null.
    static FEtAnalyticsModule* Get();
};
} // namespace Vell::Tarnwick
