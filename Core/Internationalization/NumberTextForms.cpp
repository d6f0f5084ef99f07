/// Number literals, style setter chains, the numeric value form and the archive form of number styles.
#include "Core/Internationalization/NumberTextForms.h"

#include "Core/Internationalization/TextHistory.h"
#include "Core/Internationalization/TextStringForms.h"
#include "Core/Serialization/Archive.h"
#include "Core/Serialization/CustomVersion.h"
#include "Core/Text/MiscUtilities.h"
#include "Core/Text/NarrowNumberParse.h"
#include "Core/Text/WideCStr.h"

#include <cmath>
#include <cstdlib>

namespace
{
// Converts numbers, number styles and culture names to text and archive data and back. The text
// readers take a position and return the one after what they consumed, or null on malformed input.
// ReadNumericValueForm chains the literal, setter and culture readers in the order in which
// WriteNumericValueForm emits those pieces. One setter table drives both directions of the style
// chain, and an entry's index also picks its style field. The archive functions run the same calls
// for loading and saving, so their call order is the stored layout.
bool IsLiteralUnit(char16_t Unit)
{
    return (Unit >= u'0' && Unit <= u'9') || Unit == u'+' || Unit == u'-' || Unit == u'.' || Unit == u'f' ||
           Unit == u'u' || Unit == u'l';
}

// Toward zero, saturating at the int32 range (NaN gives 0) instead of an undefined conversion.
int32 TruncateToInt32(double Value)
{
    // Going through int64 keeps the conversion defined before the clamp: 3e9 becomes 3000000000
    // and then 2147483647, while -2.7 becomes -2.
    const int64 Whole = SaturatingTruncateToInt64(Value);
    return Whole > INT32_MAX ? INT32_MAX : Whole < INT32_MIN ? INT32_MIN : int32(Whole);
}

// Both integer kinds are read through UInt64Value and keep their low 32 bits, so 4294967298 gives
// 2, whereas the floating kinds saturate. A non-numeric kind gives 0.
int32 ArgumentToInt32(const FTextFormatArgument& Value)
{
    switch (Value.GetKind())
    {
    case ETextArgumentKind::Int64:
    case ETextArgumentKind::UInt64:
        return int32(uint32(Value.UInt64Value));
    case ETextArgumentKind::Float:
        return TruncateToInt32(double(Value.FloatValue));
    case ETextArgumentKind::Double:
        return TruncateToInt32(Value.DoubleValue);
    default:
        return 0;
    }
}

// "true" or "false" without regard to ASCII case.
const char16_t* ReadBoolWord(const char16_t* Text, bool& Out)
{
    // Only the prefix is compared: "trueish" reads as true and leaves "ish", which the caller then
    // rejects because it expects ")".
    if (FWideCStr::CompareNoCaseN(Text, u"true", 4) == 0)
    {
        Out = true;
        return Text + 4;
    }
    if (FWideCStr::CompareNoCaseN(Text, u"false", 5) == 0)
    {
        Out = false;
        return Text + 5;
    }
    return nullptr;
}

// Selects how the value between a setter's parentheses is parsed and written.
enum class ESetterValue
{
    Bool,
    Rounding,
    Integer,
};

struct FSetter
{
    const char16_t* Name;
    ESetterValue Value;
};

// The order is a contract: BoolField serves entries 0 and 1, IntField entries 2 to 6, and the read
// and write loops both run to 7. Moving or adding an entry means changing all of them together. It
// is also the order in which setters are written.
constexpr FSetter Setters[] = {
    {u"SetAlwaysSign", ESetterValue::Bool},
    {u"SetUseGrouping", ESetterValue::Bool},
    {u"SetRoundingMode", ESetterValue::Rounding},
    {u"SetMinimumIntegralDigits", ESetterValue::Integer},
    {u"SetMaximumIntegralDigits", ESetterValue::Integer},
    {u"SetMinimumFractionalDigits", ESetterValue::Integer},
    {u"SetMaximumFractionalDigits", ESetterValue::Integer},
};

// Meant for the two Bool entries only; every index but 0 yields UseGrouping. The pointer refers
// into Style, so it is valid only as long as Style is.
bool* BoolField(FNumberStyle& Style, int32 Index)
{
    return Index == 0 ? &Style.AlwaysSign : &Style.UseGrouping;
}

// Slots follow the setter table. The first two are null because those entries are bools, so
// callers must check the setter's value type before dereferencing the result.
int32* IntField(FNumberStyle& Style, int32 Index)
{
    int32* const Fields[] = {nullptr,
                             nullptr,
                             &Style.RoundingMode,
                             &Style.MinimumIntegralDigits,
                             &Style.MaximumIntegralDigits,
                             &Style.MinimumFractionalDigits,
                             &Style.MaximumFractionalDigits};
    return Fields[Index];
}

// One matched setter's "(value)": the position after ")", or null.
const char16_t* ReadSetterValue(const char16_t* Text, const FSetter& Setter, int32 Index, FNumberStyle& Style)
{
    const char16_t* At = SkipWhitespaceAndMatch(Text, u'(');
    if (At == nullptr)
        return nullptr;
    At = SkipTextBlanks(At);
    switch (Setter.Value)
    {
    case ESetterValue::Bool:
    {
        bool Value = false;
        At = ReadBoolWord(At, Value);
        if (At != nullptr)
            *BoolField(Style, Index) = Value;
        break;
    }
    case ESetterValue::Rounding:
        At = ReadPrefixedRoundingMode(At, Style.RoundingMode);
        break;
    case ESetterValue::Integer:
    {
        // Any literal spelling is accepted for a count, so "2", "2u" and "2.9" all end up as 2.
        FTextFormatArgument Value;
        At = ReadNumberLiteral(At, Value);
        if (At == nullptr)
            break;
        const int32 Count = ArgumentToInt32(Value);
        // A digit count beyond what formatting can honour makes the chain malformed.
        if (!FNumberStyle::IsReadableDigitCount(Count))
            return nullptr;
        *IntField(Style, Index) = Count;
        break;
    }
    }
    // At is null here when the value could not be read, so the match has to accept a null
    // position.
    return SkipWhitespaceAndMatch(At, u')');
}
} // namespace

// Takes the whole run of literal characters, peels suffix letters off its end, then checks that
// the rest is an optional sign, digits and at most one point. For "-1.5f," the run stops at the
// comma, the body is "-1.5" and Out becomes a Float.
const char16_t* ReadNumberLiteral(const char16_t* Text, FTextFormatArgument& Out)
{
    if (Text == nullptr)
        return nullptr;
    // The run is greedy and is judged as a whole: "12-3" is rejected, not read as 12 with "-3"
    // left over.
    const char16_t* RunEnd = Text;
    while (IsLiteralUnit(*RunEnd))
        ++RunEnd;
    const char16_t* BodyEnd = RunEnd;
    bool bFloat = false;
    bool bUnsigned = false;
    while (BodyEnd > Text && (BodyEnd[-1] == u'f' || BodyEnd[-1] == u'u' || BodyEnd[-1] == u'l'))
    {
        --BodyEnd;
        bFloat |= *BodyEnd == u'f';
        bUnsigned |= *BodyEnd == u'u';
    }
    // Reached with an empty run, or with one made only of suffix letters, such as "ful".
    if (BodyEnd == Text)
        return nullptr;
    const char16_t* At = Text;
    if (*At == u'+' || *At == u'-')
        ++At;
    bool bPoint = false;
    for (; At < BodyEnd; ++At)
    {
        if (*At == u'.' && !bPoint)
            bPoint = true;
        else if (!FWideCStr::IsDigit(*At))
            return nullptr;
    }

    // The body is ASCII and checked, so the C run time reads exactly it.
    const int64 Length = BodyEnd - Text;
    // Bodies of up to 63 characters fit here with their terminator. Longer ones use Large, which
    // must stay in scope until the conversion because Narrow points into it.
    char Small[64];
    TArray<char> Large;
    char* Narrow = Small;
    if (Length >= int64(sizeof(Small)))
    {
        Large.AddUnconstructed(int32(Length + 1));
        Narrow = Large.GetData();
    }
    for (int64 Index = 0; Index < Length; ++Index)
        Narrow[Index] = char(Text[Index]);
    Narrow[Length] = 0;

    // Out is first assigned here, after the last failing exit. An "f" outranks a "u", and either
    // outranks the point; "l" has no effect on the kind, so "12l" is an Int64 and "1.5l" a Double.
    // Integers beyond the 64-bit range saturate in the C conversion.
    if (bFloat)
        Out = FTextFormatArgument::FromFloat(FNarrowNumberParse::Strtof(Narrow, nullptr));
    else if (bUnsigned)
        Out = FTextFormatArgument::FromUInt64(std::strtoull(Narrow, nullptr, 0));
    else if (bPoint)
        Out = FTextFormatArgument::FromDouble(FNarrowNumberParse::Strtod(Narrow, nullptr));
    else
        Out = FTextFormatArgument::FromInt64(std::strtoll(Narrow, nullptr, 10));
    return RunEnd;
}

void WriteStyleSetters(const FNumberStyle& Style, FWideString& Out)
{
    const FNumberStyle& Default = FNumberStyle::DefaultGrouped();
    // BoolField and IntField hand out mutable pointers, so both styles are copied to be read
    // through them.
    FNumberStyle Copy = Style;
    FNumberStyle DefaultCopy = Default;
    for (int32 Index = 0; Index < 7; ++Index)
    {
        const FSetter& Setter = Setters[Index];
        FWideString Value;
        if (Setter.Value == ESetterValue::Bool)
        {
            const bool Mine = *BoolField(Copy, Index);
            if (Mine == *BoolField(DefaultCopy, Index))
                continue;
            Value = Mine ? u"true" : u"false";
        }
        else
        {
            const int32 Mine = *IntField(Copy, Index);
            if (Mine == *IntField(DefaultCopy, Index))
                continue;
            if (Setter.Value == ESetterValue::Rounding)
            {
                Value = u"ERoundingMode::";
                Value += RoundingModeName(Mine);
            }
            else
            {
                Value.AppendFormatted(u"%d", Mine);
            }
        }
        // The separator depends on Out already holding text, so a caller must pass an empty string
        // to get a chain without a leading dot.
        if (!Out.IsEmpty())
            Out += u".";
        Out += Setter.Name;
        Out += u"(";
        Out += Value;
        Out += u")";
    }
}

// Repeats passes over the table until one matches nothing, since a single pass only finds setters
// in table order. "SetMaximumFractionalDigits(2).SetUseGrouping(false)" takes one pass for each
// setter and a third to stop. A text without setters succeeds and returns its own start.
const char16_t* ReadStyleSetters(const char16_t* Text, FNumberStyle& Style)
{
    if (Text == nullptr)
        return nullptr;
    const char16_t* At = Text;
    for (;;)
    {
        bool bMatched = false;
        for (int32 Index = 0; Index < 7; ++Index)
        {
            // Skipping the dot before each comparison lets one pass continue along the chain; a
            // dot after the last setter is consumed too.
            if (*At == u'.')
                ++At;
            const FSetter& Setter = Setters[Index];
            if (!StartsWithMarker(At, Setter.Name))
                continue;
            At = ReadSetterValue(At + WideTextLength(Setter.Name), Setter, Index, Style);
            if (At == nullptr)
                return nullptr;
            bMatched = true;
        }
        if (!bMatched)
            return At;
    }
}

void WriteNumericValueForm(const char16_t* Marker, const FTextFormatArgument& Value, const FNumberStyle* Style,
                           const FCulturePtr& Culture, bool bStripPackageNamespace, FWideString& Out)
{
    // Built apart from Out, which already holds the marker and would make WriteStyleSetters begin
    // with a dot.
    FWideString Chain;
    Out += Marker;
    if (Style != nullptr)
    {
        if (*Style == FNumberStyle::DefaultGrouped())
        {
            Out += u"_GROUPED";
        }
        else if (*Style == FNumberStyle::DefaultUngrouped())
        {
            Out += u"_UNGROUPED";
        }
        else
        {
            Out += u"_CUSTOM";
            WriteStyleSetters(*Style, Chain);
        }
    }
    Out += u"(";
    Value.WriteTextForm(Out, bStripPackageNamespace);
    if (!Chain.IsEmpty())
    {
        Out += u", ";
        Out += Chain;
    }
    WriteCultureNameForm(Culture, Out);
    Out += u")";
}

// The suffix decides the style before the parenthesis is read. "LOCGEN_NUMBER_CUSTOM(1234,
// SetUseGrouping(false), \"en\")" with marker LOCGEN_NUMBER gives Int64 1234, a style with
// grouping off, and whatever the registry finds for "en".
const char16_t* ReadNumericValueForm(const char16_t* Text, const char16_t* Marker, FTextFormatArgument& Value,
                                     TOptionalValue<FNumberStyle>& Style, FCulturePtr& Culture)
{
    if (Text == nullptr || !StartsWithMarker(Text, Marker))
        return nullptr;
    const char16_t* At = Text + WideTextLength(Marker);
    bool bCustom = false;
    if (StartsWithMarker(At, u"_CUSTOM"))
    {
        bCustom = true;
        At += 7;
    }
    else if (StartsWithMarker(At, u"_GROUPED"))
    {
        Style = FNumberStyle::DefaultGrouped();
        At += 8;
    }
    else if (StartsWithMarker(At, u"_UNGROUPED"))
    {
        Style = FNumberStyle::DefaultUngrouped();
        At += 10;
    }
    else
    {
        // No suffix clears a style the caller may have passed in.
        Style.Reset();
    }
    At = SkipWhitespaceAndMatch(At, u'(');
    if (At == nullptr)
        return nullptr;
    At = ReadNumberLiteral(SkipTextBlanks(At), Value);
    if (bCustom)
    {
        At = SkipWhitespaceAndMatch(At, u',');
        if (At == nullptr)
            return nullptr;
        // The chain lists only differences from DefaultGrouped, so a default-constructed style has
        // to equal that one for a written style to read back the same. Style is assigned only
        // after the whole chain parses.
        FNumberStyle Read;
        At = ReadStyleSetters(SkipTextBlanks(At), Read);
        if (At == nullptr)
            return nullptr;
        Style = Read;
    }
    // The culture is mandatory, even when empty; the writer emits its comma and quotes for a null
    // culture as well.
    At = SkipWhitespaceAndMatch(At, u',');
    if (At == nullptr)
        return nullptr;
    At = ReadCultureNameForm(SkipTextBlanks(At), Culture);
    return SkipWhitespaceAndMatch(At, u')');
}

void SerializeArchiveBool(FArchive& Archive, bool& Value)
{
    uint32 Word = Value ? 1u : 0u;
    Archive.SerializeUInt32(Word);
    if (!Archive.IsLoading())
        return;
    if (Word > 1)
        Archive.SetError();
    Value = Word != 0;
}

void SerializeNumberStyle(FArchive& Archive, FNumberStyle& Style)
{
    Archive.UsingCustomVersion(GDevEditorCustomVersionKey);
    // Older archives hold no word for this field, so loading one leaves AlwaysSign as the caller
    // set it.
    if (Archive.GetEditorCustomVersion() > 20)
        SerializeArchiveBool(Archive, Style.AlwaysSign);
    SerializeArchiveBool(Archive, Style.UseGrouping);
    // Stored as one signed byte, and copied back only if the load succeeded.
    int8 Rounding = int8(Style.RoundingMode);
    Archive.SerializeBytes(&Rounding, 1);
    if (Archive.IsLoading() && !Archive.IsError())
        Style.RoundingMode = Rounding;
    int32* const Counts[] = {&Style.MinimumIntegralDigits, &Style.MaximumIntegralDigits, &Style.MinimumFractionalDigits,
                             &Style.MaximumFractionalDigits};
    // Each count is read into a local, so a refused value never reaches Style. Once the archive is
    // in error, later counts are still requested but not stored.
    for (int32* Count : Counts)
    {
        int32 Value = *Count;
        Archive.SerializeInt32(Value);
        if (!Archive.IsLoading())
            continue;
        // A count beyond what formatting can honour marks the archive as malformed; the style keeps its own.
        if (!FNumberStyle::IsReadableDigitCount(Value))
            Archive.SetError();
        else if (!Archive.IsError())
            *Count = Value;
    }
}

// Integers above 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
double NumericArgumentAsDouble(const FTextFormatArgument& Value)
{
    switch (Value.GetKind())
    {
    case ETextArgumentKind::Int64:
        return double(Value.Int64Value);
    case ETextArgumentKind::UInt64:
        return double(Value.UInt64Value);
    case ETextArgumentKind::Float:
        return double(Value.FloatValue);
    case ETextArgumentKind::Double:
        return Value.DoubleValue;
    default:
        return 0.0;
    }
}

int64 SaturatingTruncateToInt64(double Value)
{
    if (std::isnan(Value))
        return 0;
    // This is 2^63, exact as a double but one past INT64_MAX, hence ">=". The lower bound -2^63 is
    // itself a valid int64, hence the strict "<" below.
    if (Value >= 9223372036854775808.0)
        return INT64_MAX;
    if (Value < -9223372036854775808.0)
        return INT64_MIN;
    return int64(Value);
}

FCulturePtr LookUpCulture(const FWideString& Name)
{
    FCultureRegistry* Registry = FCultureRegistry::Get();
    return Registry != nullptr ? Registry->FindCulture(Name) : FCulturePtr();
}

void SerializeCultureName(FArchive& Archive, FCulturePtr& Culture)
{
    FWideString Name = Culture.IsValid() && !Archive.IsLoading() ? Culture->GetName() : FWideString();
    Archive.SerializeWideString(Name);
    // A loaded name the registry does not know replaces Culture with null and does not fail the
    // archive.
    if (Archive.IsLoading() && !Archive.IsError() && !Name.IsEmpty())
        Culture = LookUpCulture(Name);
}

const char16_t* ReadCultureNameForm(const char16_t* Text, FCulturePtr& Culture)
{
    FWideString Name;
    const char16_t* At = ReadQuotedTextString(Text, Name);
    if (At == nullptr)
        return nullptr;
    // Unlike the archive form, an empty name clears Culture here. An unknown name also gives null,
    // and the read still succeeds.
    Culture = Name.IsEmpty() ? FCulturePtr() : LookUpCulture(Name);
    return At;
}

void WriteCultureNameForm(const FCulturePtr& Culture, FWideString& Out)
{
    Out += u", \"";
    if (Culture.IsValid())
        AppendEscapedTextString(Out, Culture->GetName());
    Out += u"\"";
}
