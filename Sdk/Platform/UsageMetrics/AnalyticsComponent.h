/// \file FAnalyticsComponent, the interface of the objects in the analytics client's component table, the plain
/// attribute holder FDefaultAnalyticsComponent, and GetComponent, the per-platform lookup by component class.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/StaticTypeId.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AnalyticsAttribute.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

// An analytics event object: the usage-metric aggregators and the named events. Made by GetComponent, owned by
// shared pointers (the analytics client's table holds one), used on the game thread only. Its owner, the
// platform, is held weakly: the platform owns the analytics client, which owns the components.
class FAnalyticsComponent
{
public:
    virtual ~FAnalyticsComponent() = default;
    virtual const FWideString& GetEventName() const = 0;
    // Whether the analytics client calls Tick with every platform tick.
    virtual bool WantsTick() const = 0;
    virtual void Tick(float DeltaSeconds) = 0;
    // Called by the analytics client's shutdown: hand over whatever is still held.
    virtual void FlushNow() = 0;
    // Whether the analytics client calls Configure, once, with its own component name.
    virtual bool WantsConfigure() const = 0;
    // The two flags passed with every event sent. The first is whether the event may expire while the analytics
    // client caches it; it is never passed on to a provider. The second is whether it goes to every route.
    virtual bool GetRecordFlag() const = 0;
    virtual bool SendsToAllRoutes() const = 0;
    virtual void Configure(const FWideString& ComponentName) = 0;
    // The capacity to reserve for one event's attribute array.
    virtual int32 GetAttributeCount() const = 0;
    // Appends the attributes this object adds to every event behind the caller's.
    virtual void AppendCommonAttributes(TArray<FAnalyticsAttribute>& Out) const = 0;
    virtual void SetOwner(const TSharedPointer<FVaveRazidPlatform>& Platform) = 0;
};

// The plain component made for attribute-holder classes: it only carries attributes for other components to add
// to their events. Not ticked, not configured; its name is empty.
class FDefaultAnalyticsComponent : public FAnalyticsComponent
{
public:
    const FWideString& GetEventName() const override;
    bool WantsTick() const override { return false; }
    void Tick(float) override {}
    void FlushNow() override {}
    bool WantsConfigure() const override { return false; }
    bool GetRecordFlag() const override { return true; }
    bool SendsToAllRoutes() const override { return false; }
    void Configure(const FWideString&) override {}
    int32 GetAttributeCount() const override { return Attributes.Num(); }
    void AppendCommonAttributes(TArray<FAnalyticsAttribute>& Out) const override;
    void SetOwner(const TSharedPointer<FVaveRazidPlatform>& Platform) override { Owner = Platform; }

    TArray<FAnalyticsAttribute> Attributes;
    TWeakPointer<FVaveRazidPlatform> Owner;
};

// A plain event source: the base behaviour under an event name of its own, sent to the standard route only unless
// made for both. Derive one class per source so that each has a component index of its own.
class FPlainAnalyticsEventSource : public FDefaultAnalyticsComponent
{
public:
    explicit FPlainAnalyticsEventSource(const char16_t* InEventName, bool bInSendsToAllRoutes = false)
        : EventName(InEventName), bSendsToAllRoutes(bInSendsToAllRoutes)
    {
    }
    const FWideString& GetEventName() const override { return EventName; }
    bool SendsToAllRoutes() const override { return bSendsToAllRoutes; }

private:
    FWideString EventName;
    bool bSendsToAllRoutes;
};

// The event-source base under its other name.
using FAnalyticsEventSource = FAnalyticsComponent;

// The attribute holder of one event class: an FDefaultAnalyticsComponent with a component index of its own.
template <typename EventClass> class TAnalyticsAttributeHolder final : public FDefaultAnalyticsComponent
{
};

// The platform's one component of class T (derived from FAnalyticsComponent), made, given its owner and
// registered with the platform's analytics client on first use. Empty when the platform or its analytics client
// is missing or memory runs out; then nothing is registered. No lock of its own: the first uses of one class on
// two threads at once may each make one, and the later registration wins the table entry.
template <typename T> TSharedPointer<T> GetComponent(TSharedPointer<FVaveRazidPlatform> Platform)
{
    static_assert(std::is_base_of_v<FAnalyticsComponent, T>, "components of the analytics table only");
    const int32 Index = TComponentTypeIndex<T>::Get();
    if (!Platform)
        return TSharedPointer<T>();
    const TSharedPointer<FAnalyticsEventSink> Client = FindAnalyticsEventSink(*Platform);
    if (!Client)
        return TSharedPointer<T>();
    // The index's entry was made by this function for T, so the downcast is exact.
    if (TSharedPointer<FAnalyticsComponent> Found = Client->FindComponent(Index))
        return StaticCastSharedPointer<T>(Found);
    TSharedPointer<T> Created = MakeShared<T>();
    if (!Created)
        return Created;
    Created->SetOwner(Platform);
    Client->AddComponent(Index, Created);
    return Created;
}

// The registry operations under the names the event definitions use.
template <typename T> TSharedPointer<T> GetOrCreateEventDefinition(TSharedPointer<FVaveRazidPlatform> Platform)
{
    return GetComponent<T>(std::move(Platform));
}

// The holder whose attributes every usage-metrics source adds to its events (empty in this system).
using FCommonEventDefinition = FDefaultAnalyticsComponent;

// The checkout's purchase-flow event: a plain source of its own on the standard route.
class FPurchaseFlowCompleteEventDefinition final : public FPlainAnalyticsEventSource
{
public:
    FPurchaseFlowCompleteEventDefinition() : FPlainAnalyticsEventSource(u"PurchaseFlowComplete") {}
};
