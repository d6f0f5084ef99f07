/// \file The plain attribute-holder component.
#include "Sdk/Platform/UsageMetrics/AnalyticsComponent.h"

const FWideString& FDefaultAnalyticsComponent::GetEventName() const
{
    static const FWideString EmptyName;
    return EmptyName;
}

void FDefaultAnalyticsComponent::AppendCommonAttributes(TArray<FAnalyticsAttribute>& Out) const
{
    Out.Reserve(Out.Num() + Attributes.Num());
    for (const FAnalyticsAttribute& Attribute : Attributes)
        Out.Add(Attribute);
}
