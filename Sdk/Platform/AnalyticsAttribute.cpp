/// \file The numeric constructors of FAnalyticsAttribute.
#include "Sdk/Platform/AnalyticsAttribute.h"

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

namespace
{
FWideString TextOrEmpty(const char16_t* Text)
{
    return Text ? FWideString(Text) : FWideString();
}
} // namespace

void AppendTextAttributes(TArray<FAnalyticsAttribute>& Out, const char16_t* Name1, const char16_t* Value1,
                          const char16_t* Name2, const char16_t* Value2)
{
    Out.Add(FAnalyticsAttribute(TextOrEmpty(Name1), TextOrEmpty(Value1)));
    Out.Add(FAnalyticsAttribute(TextOrEmpty(Name2), TextOrEmpty(Value2)));
}

void AppendNumberAndTextAttributes(TArray<FAnalyticsAttribute>& Out, const char16_t* Name1, int32 Value1,
                                   const char16_t* Name2, FWideString&& Value2)
{
    Out.Add(FAnalyticsAttribute(TextOrEmpty(Name1), Value1));
    Out.Add(FAnalyticsAttribute(TextOrEmpty(Name2), std::move(Value2)));
}

void AppendTextAndStatusAttributes(TArray<FAnalyticsAttribute>& Out, const char16_t* Name1, const char16_t* Value1,
                                   const char16_t* Name2, const char16_t* Value2, const char16_t* Name3, int32 Value3,
                                   const char16_t* Name4, FWideString&& Value4)
{
    AppendTextAttributes(Out, Name1, Value1, Name2, Value2);
    AppendNumberAndTextAttributes(Out, Name3, Value3, Name4, std::move(Value4));
}
