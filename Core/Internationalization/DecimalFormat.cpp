/// Decimal formatting: rounding to the kept digits, digit grouping and the printed path for huge values.
#include "Core/Internationalization/DecimalFormat.h"

#include "Core/Internationalization/LocalizedText.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Text/MiscUtilities.h"
#include "Core/Text/NumberText.h"

#include <cmath>

namespace
{
// Turns integers and doubles into text under a culture's rules and a style, and appends the result
// to the caller's string. FormatNumberValue applies a multiplier and picks the integer or the
// double path. The double path splits the value into an integral part and a fraction scaled to a
// whole number, rounds, and writes both as digits; magnitudes of 2^64 and more are rebuilt from
// printed text instead. Apart from NaN, results end in Assemble, which adds affixes and the
// decimal separator. Integral digits are produced lowest first and reversed at the end, because
// groups are counted from the right.
constexpr double TwoTo63 = 9223372036854775808.0;
constexpr double TwoTo64 = 18446744073709551616.0;
// Bounds the scale at 10^18, so a scaled fraction fits a uint64 and its digits can be taken off by
// integer division.
constexpr int32 MaxFractionalDigits = 18;
// A uint64 has at most 20 decimal digits. Filling no further than that keeps IntegralDigits inside
// FDigitBuffer, whatever minimum the style asks for.
constexpr int32 MaxIntegralZeroFill = 20;

// Floor and ceiling through a truncating conversion; values beyond the int64 range are already integral.
double Floor(double Value)
{
    // The comparison is negated so that NaN, for which it is false, also returns here and never
    // reaches the int64 conversion.
    if (!(std::fabs(Value) < TwoTo63))
        return Value;
    const double Truncated = double(int64(Value));
    // The conversion truncates toward zero, which is already the floor for positive values. For
    // -2.5 it gives -2, which is above the value, so one is subtracted to reach -3.
    return Truncated > Value ? Truncated - 1.0 : Truncated;
}

double Ceil(double Value)
{
    if (!(std::fabs(Value) < TwoTo63))
        return Value;
    const double Truncated = double(int64(Value));
    // The mirror of Floor: 2.5 truncates to 2, which is below the value, so the result is 3, while
    // -2.5 truncates to -2 and stays.
    return Truncated < Value ? Truncated + 1.0 : Truncated;
}

// Rounds an already scaled value to a whole number. The digit count is handled by the caller's
// scale, so the modes here only decide between neighbouring integers.
double RoundScaled(double Scaled, int32 Mode)
{
    const bool bNonNegative = Scaled >= 0.0;
    switch (ERoundingMode(Mode))
    {
    case ERoundingMode::HalfToEven:
    {
        Scaled = SnapToHalf(Scaled);
        // Parity is taken from the magnitude, so that positive and negative values choose the same
        // neighbour. For -2.5 the whole part is 2, which is even, and Floor(-2.0) gives -2.
        const double Whole = Floor(std::fabs(Scaled));
        const bool bEven = std::fmod(Whole, 2.0) == 0.0;
        // With an even whole part a tie must fall back: 2.5 becomes Ceil(2.0) = 2, while 2.7
        // becomes Ceil(2.2) = 3. With an odd one a tie must move on: 3.5 becomes Floor(4.0) = 4.
        if (bEven)
            return bNonNegative ? Ceil(Scaled - 0.5) : Floor(Scaled + 0.5);
        return bNonNegative ? Floor(Scaled + 0.5) : Ceil(Scaled - 0.5);
    }
    case ERoundingMode::HalfFromZero:
    case ERoundingMode::HalfToZero:
    {
        double Whole = 0.0;
        // modf gives the fraction the sign of the value, hence the separate comparisons with 0.5
        // and -0.5. The two modes differ only at an exact tie: 2.5 gives 3 away from zero and 2
        // toward it.
        const double Fraction = std::modf(Scaled, &Whole);
        const bool bAway = ERoundingMode(Mode) == ERoundingMode::HalfFromZero;
        if (bNonNegative)
            return (bAway ? Fraction >= 0.5 : Fraction > 0.5) ? Whole + 1.0 : Whole;
        return (bAway ? Fraction <= -0.5 : Fraction < -0.5) ? Whole - 1.0 : Whole;
    }
    case ERoundingMode::FromZero:
        // The directed modes would turn a tiny excess over an integer into a whole step, so the
        // value goes through SnapNearInteger before Ceil or Floor sees it.
        Scaled = SnapNearInteger(Scaled);
        return bNonNegative ? Ceil(Scaled) : Floor(Scaled);
    case ERoundingMode::ToZero:
        Scaled = SnapNearInteger(Scaled);
        return bNonNegative ? Floor(Scaled) : Ceil(Scaled);
    case ERoundingMode::ToNegativeInfinity:
        return Floor(SnapNearInteger(Scaled));
    case ERoundingMode::ToPositiveInfinity:
        return Ceil(SnapNearInteger(Scaled));
    default:
        // An unknown mode keeps the digits it has (truncation toward zero).
        return bNonNegative ? Floor(Scaled) : Ceil(Scaled);
    }
}

// Splits Value into its integral part and the fraction scaled to Digits digits, rounded by Mode.
void SplitAndRound(double Value, int32 Digits, int32 Mode, double& OutIntegral, double& OutFraction)
{
    // Digits must not be negative, since it indexes the power table. FormatDecimalDouble ensures
    // this by raising the maximum to a minimum that is at least zero.
    const int32 Kept = Digits < MaxFractionalDigits ? Digits : MaxFractionalDigits;
    const double Scale = double(UInt64PowersOfTen[Kept]);
    double Integral = 0.0;
    // Without fractional digits the whole value is rounded, so that half-to-even sees the parity
    // of the integral part. Otherwise only the fraction is scaled, which keeps large integral
    // parts out of the multiplication.
    const double Target = Kept == 0 ? Value : std::modf(Value, &Integral);
    const double Rounded = RoundScaled(SnapToHalf(Scale * Target), Mode);
    if (Kept == 0)
    {
        OutIntegral = Rounded;
        OutFraction = 0.0;
        return;
    }
    // Rounding can carry into the integral part. 1.9996 at three digits scales to 999.6 and rounds
    // to 1000, so the integral part becomes 2 and the fraction 0. For -1.9996 the carry runs the
    // other way, to -2.
    if (std::fabs(Rounded) >= Scale)
    {
        const bool bNegative = Rounded < 0.0;
        OutIntegral = bNegative ? Integral - 1.0 : Integral + 1.0;
        OutFraction = bNegative ? Rounded + Scale : Rounded - Scale;
        return;
    }
    OutIntegral = Integral;
    OutFraction = Rounded;
}

// Holds integral digits and their separators. At most 20 digits are written, each with at most one
// separator before it, so 64 units are enough without a bounds check on append.
struct FDigitBuffer
{
    char16_t Units[64];
    int32 Count = 0;
};

// Places separators while digits are produced from the right. Counter is the number of digits that
// may still be written before the next separator.
struct FGrouping
{
    bool bOn = false;
    uint8 Counter = 0;
    uint8 Secondary = 0;
    char16_t Separator = u',';

    // Must be called once before each digit, so a separator appears only when another digit
    // follows it. With sizes 3 and 2, 1234567 comes out as 12,34,567.
    void Step(FDigitBuffer& Out)
    {
        if (!bOn)
            return;
        if (Counter != 0)
        {
            --Counter;
            return;
        }
        Out.Units[Out.Count++] = Separator;
        // The digit written right after the separator already belongs to the new group, hence one
        // less than the group size.
        Counter = uint8(Secondary - 1);
    }
};

FGrouping MakeGrouping(const FNumberFormatRules& Rules, const FNumberStyle& Style)
{
    FGrouping Grouping;
    // A primary size of zero has to switch grouping off; otherwise the first Step would put a
    // separator before any digit.
    Grouping.bOn = Style.UseGrouping && Rules.PrimaryGroupingSize != 0;
    Grouping.Counter = Rules.PrimaryGroupingSize;
    Grouping.Secondary = Rules.SecondaryGroupingSize;
    Grouping.Separator = Rules.GroupingSeparator;
    return Grouping;
}

void Reverse(FDigitBuffer& Buffer)
{
    for (int32 Low = 0, High = Buffer.Count - 1; Low < High; ++Low, --High)
    {
        const char16_t Unit = Buffer.Units[Low];
        Buffer.Units[Low] = Buffer.Units[High];
        Buffer.Units[High] = Unit;
    }
}

void IntegralDigits(uint64 Magnitude, const FNumberFormatRules& Rules, const FNumberStyle& Style, FDigitBuffer& Out)
{
    FGrouping Grouping = MakeGrouping(Rules, Style);
    int32 Produced = 0;
    // Zero produces no digit here; its "0" comes from the fill below when the minimum is at least
    // one. A maximum below the digit count keeps the lowest digits: 12345 limited to three gives
    // 345.
    while (Magnitude != 0 && Produced < Style.MaximumIntegralDigits)
    {
        Grouping.Step(Out);
        Out.Units[Out.Count++] = Rules.Digits[Magnitude % 10];
        Magnitude /= 10;
        ++Produced;
    }
    int32 Fill = Style.MinimumIntegralDigits - Produced;
    if (MaxIntegralZeroFill - Produced < Fill)
        Fill = MaxIntegralZeroFill - Produced;
    // The fill continues with the same grouping state, so leading zeros are grouped as well: 7
    // with a minimum of four digits gives 0,007.
    for (int32 Index = 0; Index < Fill; ++Index)
    {
        Grouping.Step(Out);
        Out.Units[Out.Count++] = Rules.Digits[0];
    }
    Reverse(Out);
}

// Makes the limits consistent for the digit loops: negative minimums become zero, and where
// minimum and maximum integral digits conflict, the minimum wins. The fractional maximum is left
// to FormatDecimalDouble, as the integer path does not use it.
void NormaliseLimits(FNumberStyle& Style)
{
    if (Style.MinimumIntegralDigits < 0)
        Style.MinimumIntegralDigits = 0;
    if (Style.MinimumFractionalDigits < 0)
        Style.MinimumFractionalDigits = 0;
    if (Style.MaximumIntegralDigits < Style.MinimumIntegralDigits)
        Style.MaximumIntegralDigits = Style.MinimumIntegralDigits;
}

bool HoldsMinus(const FWideString& Affix, const FWideString& Minus)
{
    // An empty minus string counts as not held, so ReplaceAll is never asked to search for an
    // empty text.
    return !Minus.IsEmpty() && Affix.Contains(*Minus);
}

// Joins prefix, digits and suffix and appends them to Out. The digits arrive in reading order and
// without a sign; the sign is shown only through the choice of affixes.
void Assemble(bool bNegative, const FNumberStyle& Style, const FNumberFormatRules& Rules, const char16_t* Integral,
              int32 IntegralCount, const char16_t* Fraction, int32 FractionCount, FWideString& Out)
{
    const FWideString* Prefix = bNegative ? &Rules.NegativePrefix : &Rules.PositivePrefix;
    const FWideString* Suffix = bNegative ? &Rules.NegativeSuffix : &Rules.PositiveSuffix;
    FWideString SignedPrefix;
    FWideString SignedSuffix;
    // A forced plus sign is derived from the negative affixes, so it stands where the culture puts
    // its minus: a negative prefix of "-" becomes "+". An affix without the minus string, such as
    // "(", leaves the positive affix in use on that side.
    if (!bNegative && Style.AlwaysSign)
    {
        if (HoldsMinus(Rules.NegativePrefix, Rules.MinusString))
        {
            SignedPrefix = Rules.NegativePrefix.ReplaceAll(*Rules.MinusString, *Rules.PlusString);
            Prefix = &SignedPrefix;
        }
        if (HoldsMinus(Rules.NegativeSuffix, Rules.MinusString))
        {
            SignedSuffix = Rules.NegativeSuffix.ReplaceAll(*Rules.MinusString, *Rules.PlusString);
            Suffix = &SignedSuffix;
        }
    }
    Out.Reserve(Out.Len() + Prefix->Len() + IntegralCount + FractionCount + Suffix->Len() + 1);
    Out += *Prefix;
    Out.AppendRange(Integral, IntegralCount);
    if (FractionCount > 0)
    {
        // A separator of zero means the rules have none, and the fraction digits then follow the
        // integral ones directly.
        if (Rules.DecimalSeparator != 0)
            Out.AppendChar(Rules.DecimalSeparator);
        Out.AppendRange(Fraction, FractionCount);
    }
    Out += *Suffix;
}

// Integral parts beyond 64 bits and infinities: the C run time's printed digits, regrouped.
void FormatPrinted(double Value, bool bNegative, const FNumberFormatRules& Rules, const FNumberStyle& Style,
                   FWideString& Out)
{
    if (std::isinf(Value))
    {
        // The printed form holds no digit; the sign of infinity is shown as the infinity sign.
        const char16_t Infinity = u'\u221E';
        Assemble(bNegative, Style, Rules, &Infinity, 1, nullptr, 0, Out);
        return;
    }
    const FWideString Printed = FWideString::FromDoubleTrimmed(Value);
    const char16_t* Text = *Printed;
    // The sign is dropped from the printed text because bNegative already selects the affixes.
    if (*Text == u'-')
        ++Text;
    int32 Fill = Style.MinimumIntegralDigits > Printed.Len() ? Style.MinimumIntegralDigits - Printed.Len() : 0;

    // Integral digits first (reversed, grouped from the right end), then the fraction.
    const char16_t* Point = Text;
    while (*Point != 0 && *Point != u'.')
        ++Point;
    TArray<char16_t> Integral;
    // Twice the count leaves room for a separator with each digit. A growing array is used because
    // a double can have 309 integral digits, far more than FDigitBuffer holds.
    Integral.Reserve(int32(Point - Text) * 2 + Fill * 2 + 8);
    FGrouping Grouping = MakeGrouping(Rules, Style);
    for (const char16_t* At = Point; At != Text;)
    {
        --At;
        if (*At < u'0' || *At > u'9')
            continue;
        // Same counting as FGrouping::Step, written out because the target is an array instead of
        // an FDigitBuffer. A change to one has to be made in the other and in the fill loop below.
        if (Grouping.bOn && Grouping.Counter == 0)
        {
            Integral.Add(Grouping.Separator);
            Grouping.Counter = uint8(Grouping.Secondary - 1);
        }
        else if (Grouping.bOn)
        {
            --Grouping.Counter;
        }
        Integral.Add(Rules.Digits[*At - u'0']);
    }
    for (; Fill > 0; --Fill)
    {
        if (Grouping.bOn && Grouping.Counter == 0)
        {
            Integral.Add(Grouping.Separator);
            Grouping.Counter = uint8(Grouping.Secondary - 1);
        }
        else if (Grouping.bOn)
        {
            --Grouping.Counter;
        }
        Integral.Add(Rules.Digits[0]);
    }
    for (int32 Low = 0, High = Integral.Num() - 1; Low < High; ++Low, --High)
    {
        const char16_t Unit = Integral[Low];
        Integral[Low] = Integral[High];
        Integral[High] = Unit;
    }

    TArray<char16_t> Fraction;
    // With no fractional digits allowed, the point and what follows it are dropped.
    if (*Point == u'.' && Style.MaximumFractionalDigits > 0)
    {
        for (const char16_t* At = Point + 1; *At != 0; ++At)
        {
            if (*At >= u'0' && *At <= u'9')
                Fraction.Add(Rules.Digits[*At - u'0']);
        }
    }
    if (Fraction.Num() < Style.MaximumFractionalDigits)
    {
        double Whole = 0.0;
        if (std::modf(Value, &Whole) != 0.0)
        {
            while (Fraction.Num() < Style.MaximumFractionalDigits)
                Fraction.Add(Rules.Digits[0]);
        }
    }
    Assemble(bNegative, Style, Rules, Integral.GetData(), Integral.Num(), Fraction.GetData(), Fraction.Num(), Out);
}
} // namespace

const FNumberStyle& FNumberStyle::DefaultGrouped()
{
    static const FNumberStyle Style;
    return Style;
}

const FNumberStyle& FNumberStyle::DefaultUngrouped()
{
    // The lambda lets the one differing field be set before the object becomes const.
    static const FNumberStyle Style = []
    {
        FNumberStyle Ungrouped;
        Ungrouped.UseGrouping = false;
        return Ungrouped;
    }();
    return Style;
}

// Sign and magnitude come separately, so the lowest int64, whose magnitude 2^63 has no positive
// int64, can be passed. No rounding is needed: the fraction is only the zeros the minimum asks
// for, so 5 with a minimum of two gives 5.00.
void FormatDecimalInteger(bool bNegative, uint64 Magnitude, const FNumberFormatRules& Rules, const FNumberStyle& Style,
                          FWideString& Out)
{
    FNumberStyle Limits = Style;
    NormaliseLimits(Limits);
    FDigitBuffer Integral;
    IntegralDigits(Magnitude, Rules, Limits, Integral);
    char16_t Fraction[MaxFractionalDigits];
    const int32 FractionCount =
        Limits.MinimumFractionalDigits < MaxFractionalDigits ? Limits.MinimumFractionalDigits : MaxFractionalDigits;
    for (int32 Index = 0; Index < FractionCount; ++Index)
        Fraction[Index] = Rules.Digits[0];
    Assemble(bNegative, Limits, Rules, Integral.Units, Integral.Count, Fraction, FractionCount, Out);
}

void FormatDecimalDouble(double Value, const FNumberFormatRules& Rules, FNumberStyle Style, FWideString& Out)
{
    NormaliseLimits(Style);
    if (Style.MaximumFractionalDigits < Style.MinimumFractionalDigits)
        Style.MaximumFractionalDigits = Style.MinimumFractionalDigits;
    // Handled before the split, because NaN fails the range comparison further down and would
    // otherwise be taken for a huge value. It is shown without affixes.
    if (std::isnan(Value))
    {
        Out += Rules.NaNString;
        return;
    }
    // The sign is read from the unrounded value, and signbit also reports it for negative zero. A
    // value such as -0.0001 at three digits therefore keeps the negative affixes although its
    // digits are 0.
    const bool bNegative = std::signbit(Value);
    double IntegralPart = 0.0;
    double ScaledFraction = 0.0;
    SplitAndRound(Value, Style.MaximumFractionalDigits, Style.RoundingMode, IntegralPart, ScaledFraction);
    IntegralPart = std::fabs(IntegralPart);
    ScaledFraction = std::fabs(ScaledFraction);
    // Compared, never converted: 2^64 and infinities have no uint64 value.
    if (!(IntegralPart < TwoTo64))
    {
        FormatPrinted(Value, bNegative, Rules, Style, Out);
        return;
    }
    FDigitBuffer Integral;
    IntegralDigits(uint64(IntegralPart), Rules, Style, Integral);

    const int32 Kept =
        Style.MaximumFractionalDigits < MaxFractionalDigits ? Style.MaximumFractionalDigits : MaxFractionalDigits;
    const int32 MinimumKept =
        Style.MinimumFractionalDigits < MaxFractionalDigits ? Style.MinimumFractionalDigits : MaxFractionalDigits;
    char16_t Fraction[MaxFractionalDigits + 1];
    int32 FractionCount = 0;
    // The scaled fraction has lost its leading zeros, and they must be put back. 1.05 at three
    // digits gives 50: two digits are taken off, one zero is written first to make 050, and
    // trimming then leaves 05.
    if (ScaledFraction != 0.0)
    {
        uint64 Digits = ScaledFraction < TwoTo64 ? uint64(ScaledFraction) : 0;
        char16_t Reversed[24];
        int32 Count = 0;
        while (Digits != 0 && Count < Kept)
        {
            Reversed[Count++] = Rules.Digits[Digits % 10];
            Digits /= 10;
        }
        while (FractionCount < Kept - Count)
            Fraction[FractionCount++] = Rules.Digits[0];
        while (Count > 0)
            Fraction[FractionCount++] = Reversed[--Count];
        // Trailing zeros go only down to the required minimum, and they are compared with the
        // culture's own zero digit.
        while (FractionCount > Style.MinimumFractionalDigits && Fraction[FractionCount - 1] == Rules.Digits[0])
            --FractionCount;
    }
    // Also serves a fraction of zero, which skips the block above: 3.0 with a minimum of two gives
    // 3.00.
    while (FractionCount < MinimumKept)
        Fraction[FractionCount++] = Rules.Digits[0];
    Assemble(bNegative, Style, Rules, Integral.Units, Integral.Count, Fraction, FractionCount, Out);
}

FWideString FormatNumberValue(const FTextFormatArgument& Value, const FNumberStyle* Style,
                              const FNumberFormatRules& Rules, int32 Multiplier)
{
    const FNumberStyle Used = Style != nullptr ? *Style : Rules.DefaultOptions;
    FWideString Out;
    switch (Value.GetKind())
    {
    case ETextArgumentKind::Int64:
    {
        int64 Product = 0;
        if (__builtin_mul_overflow(Value.Int64Value, int64(Multiplier), &Product))
        {
            // The product has no int64 value: show it as the double it is.
            FormatDecimalDouble(double(Value.Int64Value) * double(Multiplier), Rules, Used, Out);
            return Out;
        }
        // Negating in uint64 is defined for the lowest int64 too, and gives its magnitude of 2^63.
        FormatDecimalInteger(Product < 0, Product < 0 ? 0 - uint64(Product) : uint64(Product), Rules, Used, Out);
        return Out;
    }
    case ETextArgumentKind::UInt64:
    {
        uint64 Product = 0;
        // A negative multiplier is tested first, since converting it to uint64 would wrap it to a
        // huge factor. The product is then formed as a double, so 5 times -100 shows as -500.
        if (Multiplier < 0 || __builtin_mul_overflow(Value.UInt64Value, uint64(Multiplier), &Product))
        {
            FormatDecimalDouble(double(Value.UInt64Value) * double(Multiplier), Rules, Used, Out);
            return Out;
        }
        FormatDecimalInteger(false, Product, Rules, Used, Out);
        return Out;
    }
    case ETextArgumentKind::Float:
        // The product is rounded to float before it is widened. 0.1f times 100 is then exactly 10,
        // whereas a double product would carry the float's error along as 10.00000015.
        FormatDecimalDouble(double(float(Multiplier) * Value.FloatValue), Rules, Used, Out);
        return Out;
    case ETextArgumentKind::Double:
        FormatDecimalDouble(double(Multiplier) * Value.DoubleValue, Rules, Used, Out);
        return Out;
    default:
        return Out;
    }
}
