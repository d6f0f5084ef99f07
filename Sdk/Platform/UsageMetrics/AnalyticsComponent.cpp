/// \file The plain attribute-holder component.
#include "Sdk/Platform/UsageMetrics/AnalyticsComponent.h"

#include "Core/Base/NeverDestroyed.h"

const FWideString& FDefaultAnalyticsComponent::GetEventName() const
{
    static const TNeverDestroyed<FWideString> EmptyName;
    return EmptyName.Get();
}

void FDefaultAnalyticsComponent::AppendCommonAttributes(TArray<FAnalyticsAttribute>& Out) const
{
    Out.Reserve(Out.Num() + Attributes.Num());
    for (const FAnalyticsAttribute& Attribute : Attributes)
        Out.Add(Attribute);
}
