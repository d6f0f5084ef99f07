/// \file Vell::Tarnwick::FAnalyticsClient, the platform's analytics component: its component table and the events
/// it records.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Services/Analytics/AnalyticsAttribute.h"

class FAnalyticsComponent;

namespace Vell::Tarnwick
{
// One recorded event, with the two flags it was recorded with.
struct FRecordedAnalyticsEvent
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Name;
    TArray<FAnalyticsAttribute> Attributes;
    bool bRecordFlag = true;
    // 0 the first route only, 1 both routes, 2 the second only.
    uint8 Routing = 0;
};

// The component "SDKAnalytics". Owns the analytics event objects of one platform, one per component index
// (TComponentTypeIndex), so two platforms never share an object. Game thread only; no lock.
// Stand-in until the analytics subsystem lands: the component table with its tick and configuration lists, the
// development phase, and events kept in memory; event routes, disabled event names and uploading follow with it.
class FAnalyticsClient : public virtual FSdkComponent
{
public:
    // Reads the development phase and configures every object registered so far.
    bool Init(TSharedPointer<FVaveRazidPlatform>) override;
    void PreShutdown() override {}
    // Hands over whatever the registered objects still hold (FlushNow on each).
    void Shutdown() override;
    // Ticks the objects that asked for it, in registration order.
    void Tick(float DeltaSeconds) override;
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override { ReadDevPhase(); }
    FWideString GetName() const override { return u"SDKAnalytics"; }

    // The entry at Index with one more reference; empty for a negative index, one beyond the table or an entry
    // never filled.
    TSharedPointer<FAnalyticsComponent> FindComponent(int32 Index) const;
    // Stores Component at Index, growing the table with empty entries and replacing an earlier entry, and enrols it
    // in the tick and configuration lists as it asks (configured at once when the client is initialised). A
    // negative index stores nothing.
    void AddComponent(int32 Index, TSharedPointer<FAnalyticsComponent> Component);
    int32 GetComponentTableSize() const { return Components.Num(); }

    // Whether data of Phase may be recorded: false for phase 3, for a configured phase 3 ("DevPhase" of section
    // "SDKAnalytics": "Disabled" or "Never"), or when both are non-zero and differ. The configured phase counts as
    // 0 until Init.
    bool IsDevPhaseEnabled(int32 Phase) const;
    int32 GetDevPhase() const { return DevPhase; }
    // Every event name is enabled until the disabled-events setting arrives with the analytics subsystem.
    bool IsEventEnabled(const FWideString&) const { return true; }

    void RecordEvent(const FWideString& EventName, TArray<FAnalyticsAttribute>&& Attributes, bool bRecordFlag = true,
                     uint8 Routing = 0);
    const TArray<FRecordedAnalyticsEvent>& GetRecordedEvents() const { return RecordedEvents; }

private:
    void ReadDevPhase();

    TArray<TSharedPointer<FAnalyticsComponent>> Components;
    TArray<TSharedPointer<FAnalyticsComponent>> TickList;
    TArray<TSharedPointer<FAnalyticsComponent>> ConfigureList;
    TArray<FRecordedAnalyticsEvent> RecordedEvents;
    int32 DevPhase = 0;
    bool bInitialized = false;
};

// The development phase of a "DevPhase" text: "Permissive" and "Always" 0, "Dev" and "Development" 1, "Release" 2,
// "Disabled" and "Never" 3 (ASCII case ignored), a whole number as itself, anything else 2.
int32 ParseDevPhase(const FWideString& Text);
} // namespace Vell::Tarnwick
