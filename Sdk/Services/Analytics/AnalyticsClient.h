/// \file Vell::Tarnwick::FAnalyticsClient, the platform's analytics component: its component table and the events
/// it records.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Base/CoreTypes.h"
#include "Sdk/Services/Analytics/AnalyticsAttribute.h"
#include "Sdk/Platform/SdkComponent.h"

class FAnalyticsComponent;

namespace Vell::Tarnwick
{
// One recorded event.
struct FRecordedAnalyticsEvent
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Name;
    TArray<FAnalyticsAttribute> Attributes;
};

// The component "SDKAnalytics". Owns the analytics event objects of one platform, one per component index
// (TComponentTypeIndex), so two platforms never share an object. Game thread only; no lock.
// Stand-in until the analytics subsystem lands: the component table and events kept in memory; event routes, the
// tick and configuration lists and uploading follow with it.
class FAnalyticsClient : public virtual FSdkComponent
{
public:
    bool Init(TSharedPointer<FVaveRazidPlatform>) override { return true; }
    void PreShutdown() override {}
    void Shutdown() override {}
    void Tick(float) override {}
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override {}
    FWideString GetName() const override { return u"SDKAnalytics"; }

    // The entry at Index with one more reference; empty for a negative index, one beyond the table or an entry
    // never filled.
    TSharedPointer<FAnalyticsComponent> FindComponent(int32 Index) const;
    // Stores Component at Index, growing the table with empty entries and replacing an earlier entry. A negative
    // index stores nothing.
    void AddComponent(int32 Index, TSharedPointer<FAnalyticsComponent> Component);
    int32 GetComponentTableSize() const { return Components.Num(); }

    void RecordEvent(const FWideString& EventName, TArray<FAnalyticsAttribute>&& Attributes);
    const TArray<FRecordedAnalyticsEvent>& GetRecordedEvents() const { return RecordedEvents; }

private:
    TArray<TSharedPointer<FAnalyticsComponent>> Components;
    TArray<FRecordedAnalyticsEvent> RecordedEvents;
};
} // namespace Vell::Tarnwick
