/// \file The numeric constructors of FAnalyticsAttribute.
#include "Sdk/Services/Analytics/AnalyticsAttribute.h"

#include "Core/Text/ValueText.h"

FAnalyticsAttribute::FAnalyticsAttribute(FWideString&& InName, uint32 InValue)
    : Name(std::move(InName)), Value(FWideString::Sprintf(u"%u", InValue)), Kind(KindNumber)
{
}

FAnalyticsAttribute::FAnalyticsAttribute(FWideString&& InName, int32 InValue)
    : Name(std::move(InName)), Value(FWideString::Sprintf(u"%d", InValue)), Kind(KindNumber)
{
}

FAnalyticsAttribute::FAnalyticsAttribute(FWideString&& InName, double InValue)
    : Name(std::move(InName)), Value(DoubleToNumberText(InValue)), Kind(KindNumber)
{
}
