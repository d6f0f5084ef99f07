/// \file Vell::Tarnwick::FAnalyticsClient, the platform's analytics component: the registry of event sources, the
/// standard and the authenticated upload route with their caches, the development-phase gate and the identity it
/// hands its providers.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/HashSet.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AnalyticsAttribute.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Services/Analytics/StatusListeners.h"

#include <limits>

class FAnalyticsComponent;
class FSdkTask;

namespace Vell::Tarnwick
{
class FAnalyticsProviderInterface;
struct FEtAnalyticsConfig;

// One event as RecordEvent received it; kept only while a test asks for it.
struct FRecordedAnalyticsEvent
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Name;
    TArray<FAnalyticsAttribute> Attributes;
    bool bRecordFlag = true;
    // 0 the standard route only, 1 both routes, 2 the authenticated route only.
    uint8 Routing = 0;
};

// An event a route could not hand to a provider yet.
struct FCachedAnalyticsEvent
{
    TAV_BITWISE_RELOCATABLE;
    // Monotonic seconds when it was cached.
    double Time = 0.0;
    FWideString EventName;
    TArray<FAnalyticsAttribute> Attributes;
    bool bExpirable = true;
    uint8 Route = 0;
};

struct FAnalyticsRoute
{
    TAV_BITWISE_RELOCATABLE;
    TSharedPointer<FAnalyticsProviderInterface> Provider;
    bool bEnabled = false;
    TArray<FCachedAnalyticsEvent> Cache;
    // Dropped by expiry since the route's last session start.
    int32 NumDroppedEvents = 0;
    // The earliest Time of an expirable event in Cache (infinity when none): caching an event checks the expiry,
    // and while nothing can be old enough that check needs no walk over a long cache.
    double OldestExpirableTime = std::numeric_limits<double>::infinity();
};

// The component "SDKAnalytics", also its configuration section. Owns the event sources of one platform, one per
// registry index (TComponentTypeIndex), so two platforms never share a source. Route 0 uploads anonymously; route 1
// carries the Connect client token. Events a route cannot send yet wait in its cache, expirable ones for at most
// 300 seconds. Game thread only; no lock.
class FAnalyticsClient : public virtual FSdkComponent, public FAnalyticsEventSink, public TSharedSelf<FAnalyticsClient>
{
public:
    FAnalyticsClient();
    ~FAnalyticsClient() override;

    // ---- Component ---------------------------------------------------------------------------------------------
    // Reads the configuration and configures the sources registered so far; FinalizeInit follows on the next tick.
    bool Init(TSharedPointer<FVaveRazidPlatform> Platform) override;
    // Stops listening for the client token.
    void PreShutdown() override;
    // Flushes every source, then every provider, and drops the providers; cached events go with the client.
    void Shutdown() override;
    // Ticks the sources that asked for it, in registration order.
    void Tick(float DeltaSeconds) override;
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    // A newly logged-in account becomes the one the user id is made from.
    void HandleLoginStatusChanged(FVellAccountId LocalUser, int32 Previous, int32 Current) override;
    void UpdateConfiguration() override { ReloadConfig(); }
    FWideString GetName() const override { return u"SDKAnalytics"; }

    // ---- Analytics interface ------------------------------------------------------------------------------------
    // True unless the name is listed under "DisabledEvents" (ASCII case ignored).
    bool IsEventEnabled(const FWideString& EventName) const override;
    // False for requirement 3, in configured phase 3, or when both are non-zero and differ; the configured phase
    // counts as 0 until Init.
    bool IsPhaseAllowed(int32 Requirement) const;
    bool IsDevPhaseEnabled(int32 Requirement) const override { return IsPhaseAllowed(Requirement); }
    // Routing 1 records a copy on route 0 and the event on route 1, 2 records on route 1, any other value on route
    // 0. Name and attributes are taken.
    void RecordEvent(FWideString&& EventName, TArray<FAnalyticsAttribute>&& Attributes, bool bExpirable = true,
                     uint8 Routing = 0) override;
    void RecordEvent(const FWideString& EventName, TArray<FAnalyticsAttribute>&& Attributes, bool bExpirable = true,
                     uint8 Routing = 0)
    {
        RecordEvent(FWideString(EventName), std::move(Attributes), bExpirable, Routing);
    }
    // The source at Index with one more reference; empty for a negative index, one beyond the table or a hole.
    TSharedPointer<FAnalyticsComponent> FindComponent(int32 Index) const override;
    TSharedPointer<FAnalyticsComponent> GetEventSource(int32 Index) const { return FindComponent(Index); }
    // Stores the source at Index (growing the table with holes, replacing an earlier entry) and enrols it in the
    // tick and configuration lists as it asks, configured at once when the client is initialised. A negative index
    // or an empty source stores nothing.
    void AddComponent(int32 Index, TSharedPointer<FAnalyticsComponent> Component) override;
    void RegisterEventSource(int32 Index, TSharedPointer<FAnalyticsComponent> Source)
    {
        AddComponent(Index, std::move(Source));
    }
    int32 GetComponentTableSize() const { return Components.Num(); }
    // Drops every expirable cached event at least MaxAgeSeconds old from both caches.
    void ExpireCachedMetrics(double MaxAgeSeconds);
    // A provider of the "AnalyticsET" module; null when the module cannot make one.
    TSharedPointer<FAnalyticsProviderInterface> CreateProvider(const FEtAnalyticsConfig& Config) const;
    // "DEVERU" or "BaseAppId", ".Internal" when the internal marker exists, the phase, ".ReleaseBuild".
    FWideString GetAppId(const FWideString& Section) const;
    FWideString GetAppVersion() const;
    // Empty unless "RequireUserId"; else machine id, account id and machine GUID, each followed by "|", and an
    // empty fourth part.
    FWideString GetUserId(const FWideString& Section, FVellAccountId Account) const;

    // Reads section "SDKAnalytics" again, configures every source and applies both routes.
    void ReloadConfig();

    // ---- What tests and the platform read -----------------------------------------------------------------------
    int32 GetDevPhase() const { return DevPhase; }
    uint8 GetState() const { return State; }
    bool IsPaused() const { return bPaused; }
    const FAnalyticsRoute& GetRoute(int32 Index) const { return Routes[Index]; }
    const FWideString& GetUserIdText() const { return UserId; }
    const TOptionalValue<FWideString>& GetClientAuthHeader() const { return ClientAuthHeader; }
#if TAV_TEST_SEAMS
    // While on, every RecordEvent also keeps a copy here (off unless a test turns it on).
    void SetKeepRecordedEventsForTesting(bool bKeep)
    {
        bKeepRecordedEvents = bKeep;
    }
    // Whether clients made from now on keep their recorded events (test processes turn it on).
    static void SetKeepRecordedEventsByDefaultForTesting(bool bKeep);
#endif
    const TArray<FRecordedAnalyticsEvent>& GetRecordedEvents() const
    {
        return RecordedEvents;
    }
    // What a client-token attempt answered: the header (when one was had) and the attempt's result.
    void HandleClientTokenResult(TAV_EResult Result, const TOptionalValue<FWideString>& Authorization);

private:
    void FinalizeInit();
    void RecordAnalyticsEvent(FWideString&& EventName, TArray<FAnalyticsAttribute>&& Attributes, bool bExpirable,
                              uint8 Route);
    void FlushCache(uint8 Route);
    // Flushes the route's provider, ends its session and waits (bounded) for its uploads before dropping it: the
    // uploads belong to the provider's own retry manager and would die with it.
    static void RetireProvider(FAnalyticsRoute& Route);
    void BuildProviderConfig(const FWideString& Section, FEtAnalyticsConfig& Out) const;
    void ApplyRouteConfigs(const FWideString& Section);
    void StartSession(uint8 Route);
    bool ComputePaused() const;
    void HandleStatusChanged();
    // Files a task that waits for the client credential, unless one is waiting already.
    void RequestClientToken();

    TWeakPointer<FVaveRazidPlatform> Platform;
    TArray<TSharedPointer<FAnalyticsComponent>> Components;
    TArray<TSharedPointer<FAnalyticsComponent>> TickList;
    TArray<TSharedPointer<FAnalyticsComponent>> ConfigureList;
    int32 DevPhase = 2;
    FWideString AppEnvironment;
    FWideString UserId;
    FVellAccountId CurrentAccount;
    THashSet<FWideString> DisabledEvents;
    bool bRequireUserId = false;
    TOptionalValue<FWideString> ClientAuthHeader;
    bool bListeningForClientToken = false;
    TWeakPointer<FSdkTask> PendingTokenTask;
    FAnalyticsRoute Routes[2];
    uint8 State = 0;
    bool bFinalizePending = false;
    bool bPaused = false;
    int32 ApplicationStatus = 3;
    int32 NetworkStatus = 2;
    FStatusListeners Listeners;
    bool bKeepRecordedEvents = false;
    TArray<FRecordedAnalyticsEvent> RecordedEvents;
};

// The development phase of a "DevPhase" text: "Permissive" and "Always" 0, "Dev" and "Development" 1, "Release" 2,
// "Disabled" and "Never" 3 (ASCII case ignored); otherwise the text's leading integer when it is not 0, 0 for a
// zero written as a number (sign and white space allowed), and 2 for anything else.
int32 ParseDevPhase(const FWideString& Text);

// Whether a route may send the client token to Url: https, or http to a loopback host.
bool IsTokenSafeUrl(const FWideString& Url);
} // namespace Vell::Tarnwick
