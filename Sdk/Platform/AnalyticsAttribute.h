/// \file FAnalyticsAttribute, one name and value text of an analytics event, and its typed constructors.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"

// The value of a numeric attribute is its decimal or number text, sent unquoted; any other kind is sent as a
// string. Each constructor takes the name by move (the caller's string is left empty). A plain value: copy it
// freely, one thread at a time.
struct FAnalyticsAttribute
{
    TAV_BITWISE_RELOCATABLE;

    static constexpr int32 KindText = 0;
    static constexpr int32 KindNumber = 4;

    FWideString Name;
    FWideString Value;
    int64 Int64Value = 0;
    int32 Int32Value = 0;
    int32 Kind = KindText;

    FAnalyticsAttribute() = default;
    FAnalyticsAttribute(FWideString&& InName, const FWideString& InValue) : Name(std::move(InName)), Value(InValue) {}
    FAnalyticsAttribute(FWideString&& InName, FWideString&& InValue)
        : Name(std::move(InName)), Value(std::move(InValue))
    {
    }
    // "%u" / "%d" decimal text.
    FAnalyticsAttribute(FWideString&& InName, uint32 InValue);
    FAnalyticsAttribute(FWideString&& InName, int32 InValue);
    // DoubleToNumberText ("null" when not finite).
    FAnalyticsAttribute(FWideString&& InName, double InValue);
    // Booleans are text attributes: pass FWideString::FromBool, never a bool that would read as a number.
    FAnalyticsAttribute(FWideString&& InName, bool InValue) = delete;
};

// The attribute record of every analytics event under its other name. The numeric fields stay zero and no provider
// reads them; providers look only at Name, Value and Kind.
using FEventAttribute = FAnalyticsAttribute;

// The attribute-list builders of the platform's HTTP events: each appends at the end (the caller reserved room).
// A null name or text value gives the empty text; numbers are "%d" text of kind number; a moved value is taken.
void AppendTextAttributes(TArray<FAnalyticsAttribute>& Out, const char16_t* Name1, const char16_t* Value1,
                          const char16_t* Name2, const char16_t* Value2);
void AppendNumberAndTextAttributes(TArray<FAnalyticsAttribute>& Out, const char16_t* Name1, int32 Value1,
                                   const char16_t* Name2, FWideString&& Value2);
void AppendTextAndStatusAttributes(TArray<FAnalyticsAttribute>& Out, const char16_t* Name1, const char16_t* Value1,
                                   const char16_t* Name2, const char16_t* Value2, const char16_t* Name3, int32 Value3,
                                   const char16_t* Name4, FWideString&& Value4);
