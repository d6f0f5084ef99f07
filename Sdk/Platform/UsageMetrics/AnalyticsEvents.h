/// \file FAnalyticsEventComponent, the base of the analytics event objects (usage metrics and named events), the
/// named anti-cheat events and their senders.
#pragma once

#include "Core/Containers/OptionalValue.h"
#include "Sdk/Platform/UsageMetrics/AnalyticsComponent.h"

// An event object with a name: attributes of its own (empty here), its owner held weakly, and the platform's one
// base attribute holder, shared by every event object of that platform, whose attributes go into each event it
// sends. Made by GetComponent; game thread only. Not ticked or configured; every event goes to both routes.
class FAnalyticsEventComponent : public FAnalyticsComponent
{
public:
    explicit FAnalyticsEventComponent(const char16_t* InEventName, int32 InEventAttributeCount)
        : EventName(InEventName), EventAttributeCount(InEventAttributeCount)
    {
    }

    const FWideString& GetEventName() const override { return EventName; }
    bool WantsTick() const override { return false; }
    void Tick(float) override {}
    void FlushNow() override {}
    bool WantsConfigure() const override { return false; }
    bool GetRecordFlag() const override { return true; }
    bool SendsToAllRoutes() const override { return true; }
    void Configure(const FWideString&) override {}
    // The base holder's attributes, this object's own and the most the event itself adds.
    int32 GetAttributeCount() const override;
    void AppendCommonAttributes(TArray<FAnalyticsAttribute>& Out) const override;
    // Keeps the owner weakly and takes the platform's base holder, made on first use.
    void SetOwner(const TSharedPointer<FVaveRazidPlatform>& Platform) override;

    TArray<FAnalyticsAttribute> Attributes;
    TWeakPointer<FVaveRazidPlatform> Owner;
    TSharedPointer<FDefaultAnalyticsComponent> CommonAttributes;
    FWideString EventName;

private:
    int32 EventAttributeCount;
};

// The platform's base attribute holder: one per platform under one component index, made and registered on first
// use (neither ticked nor configured); empty for an empty platform or one without analytics.
TSharedPointer<FDefaultAnalyticsComponent> GetOrCreateBaseService(const TSharedPointer<FVaveRazidPlatform>& Platform);

// The common steps of every named event: nothing without platform or client, while the development phase refuses
// the event's category (0 unless given) or when the name is disabled; Fill appends the event's own attributes and
// runs only when the event is recorded. Game thread.
template <typename EventClass, typename FillType>
void SendNamedEvent(const TSharedPointer<FVaveRazidPlatform>& Platform, FillType&& Fill, int32 Category = 0)
{
    if (!Platform)
        return;
    const TSharedPointer<FAnalyticsEventSink> Client = FindAnalyticsEventSink(*Platform);
    if (!Client || !Client->IsDevPhaseEnabled(Category))
        return;
    const TSharedPointer<EventClass> Event = GetComponent<EventClass>(Platform);
    if (!Event)
        return;
    const FWideString Name = Event->GetEventName();
    if (!Client->IsEventEnabled(Name))
        return;
    TArray<FAnalyticsAttribute> Attributes;
    Attributes.Reserve(Event->GetAttributeCount());
    Fill(Attributes);
    Event->AppendCommonAttributes(Attributes);
    Client->RecordEvent(Name, std::move(Attributes), Event->GetRecordFlag(), Event->SendsToAllRoutes() ? 1 : 0);
}

// The named events, one class and component index each.
class FAntiCheatServerActiveSessionEvent final : public FAnalyticsEventComponent
{
public:
    FAntiCheatServerActiveSessionEvent() : FAnalyticsEventComponent(u"AntiCheatServer.ActiveSession", 1) {}
};
class FAntiCheatServerAuthEvent final : public FAnalyticsEventComponent
{
public:
    FAntiCheatServerAuthEvent() : FAnalyticsEventComponent(u"AntiCheatServer.Auth", 4) {}
};
class FAntiCheatServerKickEvent final : public FAnalyticsEventComponent
{
public:
    FAntiCheatServerKickEvent() : FAnalyticsEventComponent(u"AntiCheatServer.Kick", 1) {}
};
class FAntiCheatClientPeerAuthenticationEvent final : public FAnalyticsEventComponent
{
public:
    FAntiCheatClientPeerAuthenticationEvent() : FAnalyticsEventComponent(u"AntiCheatClientP2P.PeerAuthentication", 2) {}
};
class FAntiCheatClientKickEvent final : public FAnalyticsEventComponent
{
public:
    FAntiCheatClientKickEvent() : FAnalyticsEventComponent(u"AntiCheatClientP2P.Kick", 2) {}
};

// The senders: each records one event on the platform's analytics client, unless the platform or its client is
// missing, the development phase refuses recording, or the event name is disabled. Game thread.
void SendAntiCheatServerActiveSessionEvent(TSharedPointer<FVaveRazidPlatform> Platform, int32 PlayerCount);
// The two times are sent only when present.
void SendAntiCheatServerAuthEvent(TSharedPointer<FVaveRazidPlatform> Platform, int32 RegisterTimeout, bool bAuthSuccess,
                                  const TOptionalValue<double>& Auth1Time, const TOptionalValue<double>& Auth2Time);
void SendAntiCheatServerKickEvent(TSharedPointer<FVaveRazidPlatform> Platform, int32 KickReason);
void SendAntiCheatClientPeerAuthenticationEvent(TSharedPointer<FVaveRazidPlatform> Platform,
                                                double RemoteAuthenticationTimeout, double RemoteAuthenticationTime);
void SendAntiCheatClientKickEvent(TSharedPointer<FVaveRazidPlatform> Platform, int32 KickReason,
                                  const FWideString& KickId);
