/// \file Number styles, a culture's number rules, and the decimal formatting of integers and doubles.
#pragma once

#include "Core/Containers/WideString.h"

struct FTextFormatArgument;
class FLocalizedText;

enum class ERoundingMode : int32
{
    HalfToEven = 0,
    HalfFromZero = 1,
    HalfToZero = 2,
    FromZero = 3,
    ToZero = 4,
    ToNegativeInfinity = 5,
    ToPositiveInfinity = 6,
};

// How a number is shown: sign, grouping, rounding and digit limits. A plain value.
struct FNumberStyle
{
    bool AlwaysSign = false;
    bool UseGrouping = true;
    int32 RoundingMode = int32(ERoundingMode::HalfToEven);
    int32 MinimumIntegralDigits = 1;
    int32 MaximumIntegralDigits = 324;
    int32 MinimumFractionalDigits = 0;
    int32 MaximumFractionalDigits = 3;

    bool operator==(const FNumberStyle& Other) const = default;

    // The largest digit count a style read from outside (an archive, a text form) may hold: a double shows at most
    // 309 integral digits and the default maximum is 324. Larger counts only come from damaged data, and formatting
    // would append them all (the printed-text path fills zeros up to them).
    static constexpr int32 MaxReadDigitCount = 340;
    static bool IsReadableDigitCount(int32 Count) { return Count <= MaxReadDigitCount; }

    static const FNumberStyle& DefaultGrouped();
    static const FNumberStyle& DefaultUngrouped();
};

// A culture's rules for one kind of number (decimal, percent, currency).
struct FNumberFormatRules
{
    TAV_BITWISE_RELOCATABLE;

    FWideString NaNString;
    FWideString NegativePrefix;
    FWideString NegativeSuffix;
    FWideString PositivePrefix;
    FWideString PositiveSuffix;
    FWideString PlusString;
    FWideString MinusString;
    char16_t GroupingSeparator = u',';
    char16_t DecimalSeparator = u'.';
    uint8 PrimaryGroupingSize = 3;
    uint8 SecondaryGroupingSize = 3;
    char16_t Digits[10] = {u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9'};
    FNumberStyle DefaultOptions;
};

// Appends the text of the integer given as sign and magnitude. Reentrant; allocates only the output.
void FormatDecimalInteger(bool bNegative, uint64 Magnitude, const FNumberFormatRules& Rules, const FNumberStyle& Style,
                          FWideString& Out);
// Appends the text of Value. Reentrant; allocates only the output (and the printed text beyond 64-bit values).
void FormatDecimalDouble(double Value, const FNumberFormatRules& Rules, FNumberStyle Style, FWideString& Out);
// The text of a numeric argument times Multiplier; null Style means the rules' default; other kinds give "".
FWideString FormatNumberValue(const FTextFormatArgument& Value, const FNumberStyle* Style,
                              const FNumberFormatRules& Rules, int32 Multiplier);
