/// \file The analytics client's component table.
#include "Sdk/Services/Analytics/AnalyticsClient.h"

#include "Sdk/Services/Analytics/AnalyticsComponent.h"

namespace Vell::Tarnwick
{
TSharedPointer<FAnalyticsComponent> FAnalyticsClient::FindComponent(int32 Index) const
{
    if (Index < 0 || Index >= Components.Num())
    {
        return TSharedPointer<FAnalyticsComponent>();
    }
    return Components[Index];
}

void FAnalyticsClient::AddComponent(int32 Index, TSharedPointer<FAnalyticsComponent> Component)
{
    if (Index < 0)
    {
        return;
    }
    if (Index >= Components.Num())
    {
        Components.SetNum(Index + 1);
    }
    Components[Index] = std::move(Component);
}
} // namespace Vell::Tarnwick

namespace Vell::Tarnwick
{
void FAnalyticsClient::RecordEvent(const FWideString& EventName, TArray<FAnalyticsAttribute>&& Attributes)
{
    FRecordedAnalyticsEvent& Event = RecordedEvents[RecordedEvents.AddDefaulted()];
    Event.Name = EventName;
    Event.Attributes = std::move(Attributes);
}
} // namespace Vell::Tarnwick
