/// Pattern lexing and compilation, formatting with ordered, named and stored arguments, and the modifiers.
#include "Core/Internationalization/TextFormatter.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Hash/Crc.h"
#include "Core/Internationalization/Culture.h"
#include "Core/Internationalization/TextHistory.h"
#include "Core/Internationalization/TextRegistry.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Text/QuotedString.h"
#include "Core/Text/WideCStr.h"

#include <climits>

namespace
{
using FModifierFactory = TSharedPointer<FTextArgumentModifier> (*)(const FWideString& Parameters,
                                                                   const TSharedPointer<FTextPatternSyntax>& Syntax);

FCulturePtr CurrentLanguage()
{
    // The registry may be absent; callers get a null culture then and must test for it.
    FCultureRegistry* Registry = FCultureRegistry::Get();
    return Registry != nullptr ? Registry->GetCurrentLanguage() : FCulturePtr();
}

bool SubPatternIsEmpty(const FCompiledTextPatternRef& Pattern)
{
    // Looks at the source string, not at formatted output: a form made only of an argument, such
    // as {0}, does not count as empty.
    return Pattern->GetSourceString().IsEmpty();
}

// ---- Modifiers ----------------------------------------------------------------------------------------------------

const char16_t* const PluralFormNames[] = {u"zero", u"one", u"two", u"few", u"many", u"other"};

// A modifier that picks one of FormCount compiled sub-patterns.
template <int32 FormCount> class TFormsModifier : public FTextArgumentModifier
{
public:
    // Length of the longest form's pattern text, used as a size guess because the chosen form is
    // known only at formatting time.
    int32 LongestValueLength = 0;
    // True when some form contains arguments. Compile then adds another argument slot to the size
    // estimate, since the form can repeat argument text.
    bool UsesArguments = false;
    // The factories fill each slot before handing the modifier out, so the loops here dereference
    // without a null test.
    FCompiledTextPatternRef Forms[FormCount];

    bool ValidateForms(const FTextCulture& Culture, TArray<FWideString>& Errors)
    {
        bool bValid = true;
        // Validate stands on the left of the &&, so the remaining forms are still checked and add
        // their errors after one has failed.
        for (const FCompiledTextPatternRef& Form : Forms)
            bValid = Form->Validate(&Culture, Errors) && bValid;
        return bValid;
    }

    void GatherArgumentNames(TArray<FWideString>& Names) override
    {
        // The forms append to the same array, and each pattern skips names already in it, so a
        // name used in several forms is listed once.
        for (const FCompiledTextPatternRef& Form : Forms)
            Form->GatherArgumentNames(Names);
    }

    void EstimateOutputLength(int32& OutLength, bool& bOutUsesArguments) override
    {
        OutLength = LongestValueLength;
        bOutUsesArguments = UsesArguments;
    }
};

class FPluralFormModifierImpl final : public TFormsModifier<6>
{
public:
    EPluralRuleKind PluralType = EPluralRuleKind::Cardinal;

    // Compares the forms that were given with those the culture uses, and collects each mismatch
    // instead of stopping at the first. If the culture uses one and other, a modifier with one and
    // few gets two errors: few is unused and other is missing.
    bool Validate(const FTextCulture& Culture, TArray<FWideString>& Errors) override
    {
        const char16_t* TypeName = PluralType == EPluralRuleKind::Cardinal ? u"Cardinal" : u"Ordinal";
        const TArray<EPluralForm>& Valid = Culture.GetData().GetValidPluralForms(PluralType);
        // With a single valid form there is nothing to choose, so validation fails here in any
        // case; a missing other form adds a second error.
        if (Valid.Num() == 1)
        {
            Errors.Add(FWideString::Sprintf(
                u"%s plural form argument modifier is redundant as this culture only has a single plural form",
                TypeName));
            if (SubPatternIsEmpty(Forms[int32(EPluralForm::Other)]))
                Errors.Add(
                    FWideString::Sprintf(u"%s plural form argument modifier is missing a required plural form for '%s'",
                                         TypeName, u"other"));
            return false;
        }
        bool bValid = true;
        for (int32 Form = 0; Form < 6; ++Form)
        {
            bool bUsed = false;
            for (EPluralForm Each : Valid)
                bUsed = bUsed || int32(Each) == Form;
            const bool bEmpty = SubPatternIsEmpty(Forms[Form]);
            if (!bUsed && !bEmpty)
            {
                Errors.Add(FWideString::Sprintf(u"%s plural form argument modifier has an unused plural form for '%s'",
                                                TypeName, PluralFormNames[Form]));
                bValid = false;
            }
            else if (bUsed && bEmpty)
            {
                Errors.Add(
                    FWideString::Sprintf(u"%s plural form argument modifier is missing a required plural form for '%s'",
                                         TypeName, PluralFormNames[Form]));
                bValid = false;
            }
        }
        // ValidateForms runs before bValid is looked at, so errors inside the forms are gathered
        // even when the set of forms is already wrong.
        return ValidateForms(Culture, Errors) && bValid;
    }

    // Reduces the argument to a double, asks the current language for its plural form and formats
    // that form's pattern. The other form is used when the argument is not numeric or no culture
    // is available.
    void Evaluate(const FTextFormatArgument& Argument, const FPatternFormatContext& Context, FWideString& Out) override
    {
        EPluralForm Form = EPluralForm::Other;
        double Value = 0.0;
        bool bNumeric = true;
        switch (Argument.GetKind())
        {
        case ETextArgumentKind::Int64:
            Value = double(Argument.Int64Value);
            break;
        case ETextArgumentKind::UInt64:
            Value = double(Argument.UInt64Value);
            break;
        case ETextArgumentKind::Float:
            Value = double(Argument.FloatValue);
            break;
        case ETextArgumentKind::Double:
            Value = Argument.DoubleValue;
            break;
        case ETextArgumentKind::Text:
        {
            FNumericSource Source;
            // A text counts as a number only if its history still knows the number it was made
            // from; other texts fall through to the other form.
            bNumeric = Argument.Text.Data->GetHistory().GetNumericSource(Source);
            if (bNumeric)
            {
                const FTextFormatArgument& Number = Source.Value;
                // A percentage is shown multiplied by 100, and the form has to fit the shown
                // number: a stored 0.5 is displayed as 50, so the plural of 50 is chosen.
                const bool bPercent = Source.NumericKind == 1;
                switch (Number.GetKind())
                {
                case ETextArgumentKind::Int64:
                    // In the value's own type, wrapping as two's complement does rather than overflowing.
                    Value = double(bPercent ? int64(uint64(Number.Int64Value) * 100u) : Number.Int64Value);
                    break;
                case ETextArgumentKind::UInt64:
                    Value = double(bPercent ? Number.UInt64Value * 100u : Number.UInt64Value);
                    break;
                case ETextArgumentKind::Float:
                    Value = double(bPercent ? Number.FloatValue * 100.0f : Number.FloatValue);
                    break;
                case ETextArgumentKind::Double:
                    Value = bPercent ? Number.DoubleValue * 100.0 : Number.DoubleValue;
                    break;
                default:
                    bNumeric = false;
                    break;
                }
            }
            break;
        }
        default:
            bNumeric = false;
            break;
        }
        if (bNumeric)
        {
            const FCulturePtr Culture = CurrentLanguage();
            // The sign is dropped before the rule is applied, so -1 takes the same form as 1.
            if (Culture.IsValid())
                Form = Culture->GetData().GetPluralForm(Value < 0 ? -Value : Value, PluralType);
        }
        // The same context is passed on, so arguments inside the form are looked up among the same
        // arguments as in the outer pattern. The fallback count of the ordered lookup restarts at
        // 0 inside the form.
        Out += Forms[int32(Form)]->Format(Context);
    }
};

class FGenderFormModifierImpl final : public TFormsModifier<3>
{
public:
    bool Validate(const FTextCulture& Culture, TArray<FWideString>& Errors) override
    {
        return ValidateForms(Culture, Errors);
    }

    void Evaluate(const FTextFormatArgument& Argument, const FPatternFormatContext& Context, FWideString& Out) override
    {
        // GenderValue indexes Forms directly, so anything above 2 has to be turned away first. A
        // mismatched argument adds nothing to the output.
        if (Argument.GetKind() != ETextArgumentKind::Gender || Argument.GenderValue > 2)
            return;
        Out += Forms[Argument.GenderValue]->Format(Context);
    }
};

// Appends the argument and then one of two Korean particles, chosen by whether the last unit of
// the argument ends in a consonant sound. Nothing in it depends on the culture, so Validate
// accepts every one.
class FHangulPostpositionModifierImpl final : public FTextArgumentModifier
{
public:
    FWideString ConsonantForm;
    FWideString VowelForm;
    // Non-zero for the one particle pair in which a final rieul takes the vowel form, although it
    // is a consonant.
    int32 SpecialRieul = 0;

    bool Validate(const FTextCulture&, TArray<FWideString>&) override { return true; }

    void Evaluate(const FTextFormatArgument& Argument, const FPatternFormatContext& Context, FWideString& Out) override
    {
        // The length before appending shows whether the argument added anything. Without this
        // test, an empty argument would let the particle follow the last unit of the preceding
        // text.
        const int32 Before = Out.Len();
        Argument.AppendDisplayText(Context.RebuildTexts, Context.SourceMode, Out);
        if (Out.Len() == Before)
            return;
        const char16_t Last = Out[Out.Len() - 1];
        // The range of precomposed Hangul syllables in Unicode. Text that ends in anything but
        // such a syllable or an ASCII digit gets no particle.
        const bool bSyllable = Last >= 0xAC00 && Last <= 0xD7A3;
        const bool bDigit = Last >= u'0' && Last <= u'9';
        if (!bSyllable && !bDigit)
            return;
        bool bConsonant = false;
        bool bRieul = false;
        if (bSyllable)
        {
            // Syllables are laid out in runs of 28 that differ only in their final consonant, with
            // remainder 0 for none and 8 for rieul. U+AC00 gives 0 and takes the vowel form;
            // U+AC08 gives 8, a consonant and a rieul.
            const int32 Final = (Last - 0xAC00) % 28;
            bConsonant = Final != 0;
            bRieul = Final == 8;
        }
        else
        {
            // Digits go by their Korean reading: 0, 1, 3, 6, 7 and 8 end in a consonant, and of
            // these 1, 7 and 8 end in rieul.
            bConsonant = Last == u'0' || Last == u'1' || Last == u'3' || Last == u'6' || Last == u'7' || Last == u'8';
            bRieul = Last == u'1' || Last == u'7' || Last == u'8';
        }
        // For the special pair, a number ending in 1 therefore takes the vowel form and one ending
        // in 3 the consonant form.
        const bool bSecond = !bConsonant || (SpecialRieul != 0 && bRieul);
        Out += bSecond ? VowelForm : ConsonantForm;
    }

    void GatherArgumentNames(TArray<FWideString>&) override {}

    void EstimateOutputLength(int32& OutLength, bool& bOutUsesArguments) override
    {
        // A rough allowance for the particle alone; the argument's own text is already counted in
        // the argument slot.
        OutLength = 2;
        bOutUsesArguments = false;
    }
};

// Shared by the cardinal and ordinal factories. A null result makes ReadModifier refuse the token,
// and the modifier text then stays in the pattern as literal text.
TSharedPointer<FTextArgumentModifier> MakePlural(EPluralRuleKind Type, const FWideString& Parameters,
                                                 const TSharedPointer<FTextPatternSyntax>& Syntax)
{
    TArray<FWideString> Keys;
    TArray<FWideString> Values;
    if (!ParseModifierKeyValueParameters(*Parameters, Parameters.Len(), Keys, Values))
        return nullptr;
    TSharedPointer<FPluralFormModifierImpl> Modifier = MakeShared<FPluralFormModifierImpl>();
    Modifier->PluralType = Type;
    for (int32 Index = 0; Index < Keys.Num(); ++Index)
    {
        // A key given twice rejects the whole modifier, because there would be no way to tell
        // which value is meant.
        for (int32 Earlier = 0; Earlier < Index; ++Earlier)
        {
            if (Keys[Earlier] == Keys[Index])
                return nullptr;
        }
        if (Values[Index].Len() > Modifier->LongestValueLength)
            Modifier->LongestValueLength = Values[Index].Len();
        // Each value is compiled as a pattern of its own under the same syntax, so a form may
        // contain arguments and further modifiers.
        FCompiledTextPatternRef Pattern = FCompiledTextPattern::FromWideString(FWideString(Values[Index]), Syntax);
        const uint32 State = Pattern->GetState();
        if (State == FCompiledTextPattern::StateFailed)
            return nullptr;
        Modifier->UsesArguments = Modifier->UsesArguments || State == FCompiledTextPattern::StateWithArguments;
        // A key that matches none of the six names fills no slot, though its length has already
        // counted towards the estimate.
        for (int32 Form = 0; Form < 6; ++Form)
        {
            if (Keys[Index] == PluralFormNames[Form])
                Modifier->Forms[Form] = Pattern;
        }
    }
    // Slots not named become empty patterns. Validate sees them as missing or unused, and Evaluate
    // can format whichever slot it picks without a null test.
    for (FCompiledTextPatternRef& Form : Modifier->Forms)
    {
        if (!Form.IsValid())
            Form = FCompiledTextPattern::FromWideString(FWideString(), Syntax);
    }
    return Modifier;
}

TSharedPointer<FTextArgumentModifier> MakeCardinal(const FWideString& Parameters,
                                                   const TSharedPointer<FTextPatternSyntax>& Syntax)
{
    return MakePlural(EPluralRuleKind::Cardinal, Parameters, Syntax);
}

TSharedPointer<FTextArgumentModifier> MakeOrdinal(const FWideString& Parameters,
                                                  const TSharedPointer<FTextPatternSyntax>& Syntax)
{
    return MakePlural(EPluralRuleKind::Ordinal, Parameters, Syntax);
}

TSharedPointer<FTextArgumentModifier> MakeGender(const FWideString& Parameters,
                                                 const TSharedPointer<FTextPatternSyntax>& Syntax)
{
    TArray<FWideString> Values;
    // The first two values are required and the third may be left out.
    if (!ParseModifierValueParameters(*Parameters, Parameters.Len(), Values) || Values.Num() < 2 || Values.Num() > 3)
        return nullptr;
    TSharedPointer<FGenderFormModifierImpl> Modifier = MakeShared<FGenderFormModifierImpl>();
    for (int32 Index = 0; Index < 3; ++Index)
    {
        // With two values given, the third slot gets an empty pattern, so a gender value of 2 adds
        // nothing to the output.
        FWideString Value = Index < Values.Num() ? Values[Index] : FWideString();
        if (Value.Len() > Modifier->LongestValueLength)
            Modifier->LongestValueLength = Value.Len();
        Modifier->Forms[Index] = FCompiledTextPattern::FromWideString(std::move(Value), Syntax);
        const uint32 State = Modifier->Forms[Index]->GetState();
        // Only the two required forms can reject the modifier. A third form that fails to compile
        // is kept, and since it has no tokens it formats as its raw source.
        if (Index < 2 && State == FCompiledTextPattern::StateFailed)
            return nullptr;
        Modifier->UsesArguments = Modifier->UsesArguments || State == FCompiledTextPattern::StateWithArguments;
    }
    return Modifier;
}

TSharedPointer<FTextArgumentModifier> MakeHangulPostposition(const FWideString& Parameters,
                                                             const TSharedPointer<FTextPatternSyntax>&)
{
    TArray<FWideString> Values;
    if (!ParseModifierValueParameters(*Parameters, Parameters.Len(), Values) || Values.Num() != 2)
        return nullptr;
    TSharedPointer<FHangulPostpositionModifierImpl> Modifier = MakeShared<FHangulPostpositionModifierImpl>();
    Modifier->ConsonantForm = Values[0];
    Modifier->VowelForm = Values[1];
    // Set only when the two values are exactly this pair, in this order; other pairs treat rieul
    // like any other consonant.
    Modifier->SpecialRieul = Values[0] == u"\uC73C\uB85C" && Values[1] == u"\uB85C" ? 1 : 0;
    return Modifier;
}

struct FModifierEntry
{
    const char16_t* Keyword;
    FModifierFactory Factory;
};
// Adding a keyword means adding a row here; a keyword has to consist of letters, digits and
// underscores, or ReadModifier will not scan it whole.
constexpr FModifierEntry ModifierRegistry[] = {
    {u"plural", &MakeCardinal},
    {u"ordinal", &MakeOrdinal},
    {u"gender", &MakeGender},
    {u"hpp", &MakeHangulPostposition},
};

FModifierFactory FindModifier(const char16_t* Keyword, int32 Length)
{
    for (const FModifierEntry& Entry : ModifierRegistry)
    {
        // Both lengths take part in the comparison, so a longer word such as plurals does not
        // match plural.
        if (FWideString::EqualsCaseSensitive(Entry.Keyword, WideTextLength(Entry.Keyword), Keyword, Length))
            return Entry.Factory;
    }
    return nullptr;
}

// ---- Lexing -------------------------------------------------------------------------------------------------------

bool ReadArgument(const FWideString& Text, int32 At, const FTextPatternSyntax& Syntax, FPatternToken& Token)
{
    const char16_t* Units = *Text;
    if (Units[At] != Syntax.ArgumentStartChar)
        return false;
    // The scan stops at the first end character, so arguments do not nest. An unclosed or empty
    // pair of braces is refused and ends up as literal text.
    int32 End = At + 1;
    while (End < Text.Len() && Units[End] != Syntax.ArgumentEndChar)
        ++End;
    if (End >= Text.Len() || End == At + 1)
        return false;
    Token.Kind = EPatternTokenKind::Argument;
    Token.Start = At;
    // Length covers the delimiters and ValueLength only the name: {12} at position 0 has Length 4,
    // ValueStart 1 and ValueLength 2.
    Token.Length = End + 1 - At;
    Token.ValueStart = At + 1;
    Token.ValueLength = End - At - 1;
    // Accumulated in 64 bits and no longer grown once it reaches INT32_MAX, so a long run of
    // digits cannot overflow. {12} gives 12, {007} gives 7, and one non-digit, as in {1a}, gives
    // -1.
    int64 Index = 0;
    for (int32 Unit = At + 1; Unit < End && Index >= 0; ++Unit)
    {
        if (Units[Unit] < u'0' || Units[Unit] > u'9')
            Index = -1;
        else if (Index < INT32_MAX)
            Index = Index * 10 + (Units[Unit] - u'0');
    }
    Token.Index = Index < 0 ? -1 : Index > INT32_MAX ? INT32_MAX : int32(Index);
    return true;
}

bool ReadModifier(const FWideString& Text, int32 At, const TSharedPointer<FTextPatternSyntax>& Syntax,
                  FPatternToken& Token)
{
    const char16_t* Units = *Text;
    const int32 Length = Text.Len();
    if (Units[At] != Syntax->ModifierChar)
        return false;
    // The keyword must be followed directly by an opening parenthesis; with a blank in between
    // this is not a modifier.
    int32 KeywordEnd = At + 1;
    while (KeywordEnd < Length && (FWideCStr::IsAlnumUnit(Units[KeywordEnd]) || Units[KeywordEnd] == u'_'))
        ++KeywordEnd;
    if (KeywordEnd == At + 1 || KeywordEnd >= Length || Units[KeywordEnd] != u'(')
        return false;
    const FModifierFactory Factory = FindModifier(Units + At + 1, KeywordEnd - At - 1);
    // An unknown keyword is no error: the token is refused, and the bar and the word are kept as
    // literal text.
    if (Factory == nullptr)
        return false;
    const int32 ParametersStart = KeywordEnd + 1;
    int32 End = ParametersStart;
    bool bQuoted = false;
    // Looks for the closing parenthesis outside quotes, so a quoted value may contain one.
    // Unquoted parentheses are not counted, so the first closing one ends the parameters.
    for (; End < Length; ++End)
    {
        if (Units[End] == u'"')
        {
            if (!bQuoted)
            {
                bQuoted = true;
                continue;
            }
            // A quote closes the string only after an even number of backslashes: in \" the quote
            // is escaped, while in \\" the backslashes escape each other and the quote ends the
            // value.
            int32 Backslashes = 0;
            for (int32 Back = End - 1; Back >= ParametersStart && Units[Back] == u'\\'; --Back)
                ++Backslashes;
            if (Backslashes % 2 == 0)
                bQuoted = false;
            continue;
        }
        if (!bQuoted && Units[End] == u')')
            break;
    }
    if (End >= Length)
        return false;
    TSharedPointer<FTextArgumentModifier> Modifier =
        Factory(FWideString(End - ParametersStart, Units + ParametersStart), Syntax);
    if (!Modifier.IsValid())
        return false;
    Token.Kind = EPatternTokenKind::ArgumentModifier;
    Token.Start = At;
    Token.Length = End + 1 - At;
    Token.ValueStart = At + 1;
    // The value runs from the keyword through the closing parenthesis: |hpp(a,b) at position 0 has
    // Length 9 and ValueLength 8.
    Token.ValueLength = End - At;
    Token.Modifier = std::move(Modifier);
    return true;
}

bool ReadEscaped(const FWideString& Text, int32 At, const FTextPatternSyntax& Syntax, FPatternToken& Token)
{
    const char16_t* Units = *Text;
    if (Units[At] != Syntax.EscapeChar || At + 1 >= Text.Len())
        return false;
    const char16_t Next = Units[At + 1];
    // Just the characters with a meaning in the syntax can be escaped. Before anything else the
    // escape character is kept as literal text.
    if (Next != Syntax.EscapeChar && Next != Syntax.ArgumentStartChar && Next != Syntax.ArgumentEndChar &&
        Next != Syntax.ModifierChar)
        return false;
    Token.Kind = EPatternTokenKind::EscapedCharacter;
    Token.Start = At;
    Token.Length = 2;
    Token.Character = Next;
    return true;
}

void ReadLiteral(const FWideString& Text, int32 At, const FTextPatternSyntax& Syntax, FPatternToken& Token)
{
    const char16_t* Units = *Text;
    // Starts one past At, so at least one unit is consumed even when At holds a special character
    // the other readers refused. Compile relies on this to move forward.
    int32 End = At + 1;
    // A modifier bar also ends a literal, so that a modifier after literal text is met as a token of its own.
    while (End < Text.Len() && Units[End] != Syntax.EscapeChar && Units[End] != Syntax.ArgumentStartChar &&
           Units[End] != Syntax.ModifierChar)
        ++End;
    Token.Kind = EPatternTokenKind::LiteralString;
    Token.Start = At;
    Token.Length = End - At;
}

// ---- Argument lookups ---------------------------------------------------------------------------------------------

const FTextFormatArgument* LookupOrdered(const FPatternFormatContext& Context, const FCompiledTextPattern&,
                                         const char16_t* Name, int32 NameLength, int32 Index, int32 Running)
{
    // The cast has to match what FormatPatternOrdered stores in UserData; each lookup function is
    // tied to its own entry point in this way.
    const TArray<FTextFormatArgument>& Arguments = *static_cast<const TArray<FTextFormatArgument>*>(Context.UserData);
    // A name that is not a number falls back to its position among the arguments met so far, so
    // {a} and {b} in a two-argument pattern take arguments 0 and 1.
    if (Index == -1)
    {
        if (LogTextFormatter.IsEnabled(EVerbosity::Warning))
        {
            const FWideString NameText(NameLength, Name);
            TAV_LOG(LogTextFormatter, Warning,
                    u"Failed to parse argument \"%s\" as a number (using \"%d\" as a fallback). Please check your "
                    u"format string for errors: \"%s\".",
                    *NameText, Running, Context.PatternString != nullptr ? **Context.PatternString : u"");
        }
        Index = Running;
    }
    // An index out of range, including one clamped to INT32_MAX, gives null, and the placeholder
    // is then printed as written.
    return Index >= 0 && Index < Arguments.Num() ? &Arguments[Index] : nullptr;
}

const FTextFormatArgument* LookupNamed(const FPatternFormatContext& Context, const FCompiledTextPattern&,
                                       const char16_t* Name, int32 NameLength, int32, int32)
{
    const auto& Arguments = *static_cast<const THashMap<FWideString, FTextFormatArgument>*>(Context.UserData);
    // Walks the map and compares in place, because the name is a slice of the pattern and not a
    // string of its own. The comparison is case-sensitive.
    for (const auto& Pair : Arguments)
    {
        if (FWideString::EqualsCaseSensitive(*Pair.Key, Pair.Key.Len(), Name, NameLength))
            return &Pair.Value;
    }
    return nullptr;
}

// Converted records live until the entry point returns, each in a block of its own, so that nested lookups
// never move an argument still in use.
struct FRecordLookup
{
    // Borrowed from the caller, so the records must outlive the formatting call.
    const TArray<FNamedArgumentRecord>* Records;
    mutable TArray<TSharedPointer<FTextFormatArgument>> Scratch;
};

const FTextFormatArgument* LookupRecord(const FPatternFormatContext& Context, const FCompiledTextPattern&,
                                        const char16_t* Name, int32 NameLength, int32, int32)
{
    const FRecordLookup& Lookup = *static_cast<const FRecordLookup*>(Context.UserData);
    for (const FNamedArgumentRecord& Record : *Lookup.Records)
    {
        // If several records share a name, the first one is used.
        if (FWideString::EqualsCaseSensitive(*Record.Name, Record.Name.Len(), Name, NameLength))
        {
            Lookup.Scratch.Add(MakeShared<FTextFormatArgument>(Record.ToArgument()));
            return Lookup.Scratch[Lookup.Scratch.Num() - 1].Get();
        }
    }
    return nullptr;
}

// 20 units for a number, the display length for a text, nothing for a gender.
int32 EstimateArgumentLength(const FTextFormatArgument& Argument)
{
    if (Argument.IsNumeric())
        return 20;
    if (Argument.GetKind() != ETextArgumentKind::Text)
        return 0;
    // Refreshed first, so that the length belongs to the current display string and not to an
    // outdated one.
    FLocalizedText::RefreshDisplayString(Argument.Text);
    return Argument.Text.Data->CurrentDisplayLength();
}

int32 EstimateLength(const TArray<FTextFormatArgument>& Arguments)
{
    int32 Length = 0;
    for (const FTextFormatArgument& Argument : Arguments)
        Length += EstimateArgumentLength(Argument);
    return Length;
}
} // namespace

// ---- Syntax and patterns ------------------------------------------------------------------------------------------

TSharedPointer<FTextPatternSyntax> FTextPatternSyntax::GetDefault()
{
    static const TNeverDestroyed<TSharedPointer<FTextPatternSyntax>> Default(MakeShared<FTextPatternSyntax>());
    return Default.Get();
}

FCompiledTextPatternRef FCompiledTextPattern::FromText(const FLocalizedText& Text)
{
    // Source and syntax are set before Compile, which reads them. The pattern is not yet visible
    // to other threads, so no lock is taken.
    FCompiledTextPatternRef Pattern = MakeShared<FCompiledTextPattern>();
    Pattern->SourceIsString = 0;
    Pattern->Syntax = FTextPatternSyntax::GetDefault();
    Pattern->SourceText = Text;
    Pattern->Compile();
    return Pattern;
}

FCompiledTextPatternRef FCompiledTextPattern::Empty()
{
    return FromText(FLocalizedText::EmptyText());
}

FCompiledTextPatternRef FCompiledTextPattern::FromWideString(FWideString&& Text,
                                                             const TSharedPointer<FTextPatternSyntax>& InSyntax)
{
    FCompiledTextPatternRef Pattern = MakeShared<FCompiledTextPattern>();
    Pattern->SourceIsString = 1;
    // A missing syntax is replaced by the default one, so Compile can dereference it.
    Pattern->Syntax = InSyntax.IsValid() ? InSyntax : FTextPatternSyntax::GetDefault();
    Pattern->SourceString = std::move(Text);
    Pattern->Compile();
    return Pattern;
}

FLocalizedText FCompiledTextPattern::GetSourceText() const
{
    return SourceIsString != 0 ? FLocalizedText::FromWideString(SourceString) : SourceText;
}

bool FCompiledTextPattern::IsEquivalent(const FCompiledTextPattern& Other, uint32 Mode) const
{
    // A pattern made from a text and one made from a string are never equivalent, even if they
    // read the same.
    if (SourceIsString != Other.SourceIsString)
        return false;
    if (SourceIsString == 0)
        return SourceText.IsEquivalent(Other.SourceText, Mode);
    // String patterns compare equal only when the mode has bit 2 set; without it even identical
    // strings count as different.
    return (Mode & 2) != 0 && SourceString == Other.SourceString;
}

uint32 FCompiledTextPattern::GetState()
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    return State;
}

FWideString FCompiledTextPattern::GetSourceString()
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    // Returns a copy made under the lock. For a pattern made from a text this is the display
    // string as of the last compilation, since nothing is refreshed here.
    return SourceString;
}

// Splits the source into tokens, then walks them to set the state and the size estimate and to
// find misplaced modifiers. Except on a newly made pattern, the caller must hold Lock, because
// tokens and source string are replaced in place.
void FCompiledTextPattern::Compile()
{
    Tokens.Empty();
    if (SourceIsString == 0)
    {
        // The display string is refreshed before it is copied and the snapshot is taken after it,
        // so that RecompileIfChanged compares against the text that was really compiled.
        FLocalizedText::RefreshDisplayString(SourceText);
        SourceString = SourceText.DisplayString();
        Snapshot = FLocalizedTextSnapshot::Take(SourceText);
    }
    State = StateNoArguments;
    LiteralLength = 0;
    // One slot stands for the text of all the arguments used once; modifiers whose forms use
    // arguments add further slots.
    ArgumentSlots = 1;
    CompileError.Empty();

    for (int32 At = 0; At < SourceString.Len();)
    {
        FPatternToken Token;
        // The order matters little between the first three, as each starts with its own character,
        // but the literal reader accepts anything and has to come last.
        if (!ReadArgument(SourceString, At, *Syntax, Token) && !ReadModifier(SourceString, At, Syntax, Token) &&
            !ReadEscaped(SourceString, At, *Syntax, Token))
            ReadLiteral(SourceString, At, *Syntax, Token);
        At += Token.Length;
        Tokens.Add(std::move(Token));
    }

    for (int32 Index = 0; Index < Tokens.Num(); ++Index)
    {
        const FPatternToken& Token = Tokens[Index];
        switch (Token.Kind)
        {
        case EPatternTokenKind::LiteralString:
            LiteralLength += Token.Length;
            break;
        case EPatternTokenKind::EscapedCharacter:
            LiteralLength += 1;
            break;
        case EPatternTokenKind::Argument:
            State = StateWithArguments;
            // A modifier belongs to the argument directly before it. Both are handled together and
            // the index skips the modifier, so the ArgumentModifier case below is reached only by
            // one that follows no argument.
            if (Index + 1 < Tokens.Num() && Tokens[Index + 1].Kind == EPatternTokenKind::ArgumentModifier)
            {
                int32 Length = 0;
                bool bUsesArguments = false;
                Tokens[Index + 1].Modifier->EstimateOutputLength(Length, bUsesArguments);
                LiteralLength += Length;
                if (bUsesArguments)
                    ++ArgumentSlots;
                ++Index;
            }
            break;
        case EPatternTokenKind::ArgumentModifier:
        {
            // The message is itself formatted from a pattern. The offending token goes in as an
            // argument and is not compiled, so it cannot raise the same error again.
            FLocalizedText Error;
            if (FLocalizedTextRegistry* Registry = FLocalizedTextRegistry::Get())
            {
                FLocalizedText Message;
                Registry->FindOrAddDisplayString(
                    Message, u"Unexpected 'argument modifier' token: {0} (token started at index {1})",
                    u"TextFormatter", u"UnexpectedArgumentModifierToken");
                Error =
                    FLocalizedText::FormatByIndexList(FCompiledTextPattern::FromText(Message),
                                                      {FTextFormatArgument::FromText(FLocalizedText::FromStringMoved(
                                                           FWideString(Token.Length, *SourceString + Token.Start))),
                                                       FTextFormatArgument::FromInt64(Token.Start)});
            }
            // Done only after the message is built, because Token refers into this array. With no
            // tokens left, FormatTokens prints the source unchanged.
            Tokens.Empty();
            State = StateFailed;
            CompileError = Error.ToString();
            return;
        }
        }
    }
}

// Brings a pattern made from a text up to date, for example after a language change. String
// patterns cannot change and return at once. The caller must hold Lock.
void FCompiledTextPattern::RecompileIfChanged()
{
    if (SourceIsString != 0)
        return;
    if (SourceText.SharesDataWith(FLocalizedText::EmptyText()))
        return;
    FLocalizedText::RefreshDisplayString(SourceText);
    const FLocalizedTextSnapshot Now = FLocalizedTextSnapshot::Take(SourceText);
    if (Now.Matches(Snapshot))
        return;
    bool bNeedsCompile = true;
    // If both revisions are unchanged, the strings are compared and equal text keeps its tokens.
    // With a changed revision the pattern is compiled again without that comparison.
    if (Now.HistoryRevision == Snapshot.HistoryRevision && Now.DisplayStringRevision == Snapshot.DisplayStringRevision)
        bNeedsCompile = !(SourceString == SourceText.DisplayString());
    // Stored even when nothing is compiled, or the same difference would be examined again on each
    // call.
    Snapshot = Now;
    if (bNeedsCompile)
        Compile();
}

bool FCompiledTextPattern::Validate(const FTextCulture* Culture, TArray<FWideString>& Errors)
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    RecompileIfChanged();
    if (State == StateFailed)
    {
        // The message can be empty, as when no text registry was there to build it; the result is
        // false all the same.
        if (!CompileError.IsEmpty())
            Errors.Add(CompileError);
        return false;
    }
    // A compiled modifier always follows an argument, so a pattern without arguments has no
    // modifiers to check.
    if (State == StateNoArguments)
        return true;
    // Declared outside the branch so that it keeps the culture alive while the raw pointer is in
    // use below.
    FCulturePtr Current;
    if (Culture == nullptr)
    {
        Current = CurrentLanguage();
        Culture = Current.Get();
    }
    // With no culture to check against, the pattern passes.
    if (Culture == nullptr)
        return true;
    bool bValid = true;
    for (const FPatternToken& Token : Tokens)
    {
        if (Token.Kind == EPatternTokenKind::ArgumentModifier)
            bValid = Token.Modifier->Validate(*Culture, Errors) && bValid;
    }
    return bValid;
}

// Adds names in the order they first appear, skipping those already in Names; a numbered argument
// is listed by its digits, so {0} gives 0.
void FCompiledTextPattern::GatherArgumentNames(TArray<FWideString>& Names)
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    RecompileIfChanged();
    for (const FPatternToken& Token : Tokens)
    {
        if (Token.Kind == EPatternTokenKind::Argument)
        {
            FWideString Name(Token.ValueLength, *SourceString + Token.ValueStart);
            bool bKnown = false;
            for (const FWideString& Existing : Names)
                bKnown = bKnown || Existing == Name;
            if (!bKnown)
                Names.Add(std::move(Name));
        }
        else if (Token.Kind == EPatternTokenKind::ArgumentModifier)
        {
            Token.Modifier->GatherArgumentNames(Names);
        }
    }
}

// Formats the current text, or in source mode a temporary pattern compiled from the source string
// of the text. The lock is held throughout; it is recursive, so a thread that comes back to the
// same pattern does not block itself.
FWideString FCompiledTextPattern::Format(const FPatternFormatContext& Context)
{
    if (Context.SourceMode)
    {
        FLocalizedText Text = GetSourceText();
        if (Context.RebuildTexts)
            FLocalizedText::RefreshDisplayString(Text);
        FWideString Source = Text.Data->GetHistory().MakeSourceString();
        FCompiledTextPatternRef SourcePattern = FromWideString(std::move(Source), Syntax);
        FPatternFormatContext Inner = Context;
        // Cleared so that the sub-patterns formatted by modifiers with this context take the
        // ordinary path.
        Inner.SourceMode = false;
        FWideString Out;
        {
            std::lock_guard<std::recursive_mutex> Guard(SourcePattern->Lock);
            // Set for the ordered lookup, which quotes the pattern in its warning.
            Inner.PatternString = &SourcePattern->SourceString;
            SourcePattern->FormatTokens(Inner, Out);
        }
        return Out;
    }
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    if (SourceIsString == 0 && Context.RebuildTexts)
        FLocalizedText::RefreshDisplayString(SourceText);
    // Has to run before FormatTokens, because token positions are valid only for the source string
    // they were read from.
    RecompileIfChanged();
    FPatternFormatContext Inner = Context;
    Inner.PatternString = &SourceString;
    FWideString Out;
    FormatTokens(Inner, Out);
    return Out;
}

void FCompiledTextPattern::FormatTokens(const FPatternFormatContext& Context, FWideString& Out)
{
    // Covers both an empty pattern and one that failed to compile; the latter is shown as written.
    if (Tokens.Num() == 0)
    {
        Out += SourceString;
        return;
    }
    // For {0} and {1} with two numbers, the arguments are estimated at 40 units and the literal in
    // between has 5, so 45 are reserved. This is only a hint: a non-positive or very large value
    // is ignored.
    const int64 Estimate = int64(ArgumentSlots) * Context.EstimatedArgumentLength + LiteralLength;
    if (Estimate > 0 && Estimate < INT32_MAX / 2)
        Out.Reserve(Out.Len() + int32(Estimate));
    const char16_t* Units = *SourceString;
    int32 Running = 0;
    for (int32 Index = 0; Index < Tokens.Num(); ++Index)
    {
        const FPatternToken& Token = Tokens[Index];
        switch (Token.Kind)
        {
        case EPatternTokenKind::LiteralString:
            Out.AppendRange(Units + Token.Start, Token.Length);
            break;
        case EPatternTokenKind::EscapedCharacter:
            Out.AppendChar(Token.Character);
            break;
        case EPatternTokenKind::Argument:
        {
            const FTextFormatArgument* Argument =
                Context.Lookup != nullptr
                    ? Context.Lookup(Context, *this, Units + Token.ValueStart, Token.ValueLength, Token.Index, Running)
                    : nullptr;
            // Counts every argument token, whether or not it was found, so the fallback position
            // in LookupOrdered does not shift after a miss.
            ++Running;
            if (Argument == nullptr)
            {
                // Printed as written, with its delimiters. A modifier after it is not skipped
                // here, so the next round prints that too and the whole placeholder stays visible.
                Out.AppendRange(Units + Token.Start, Token.Length);
                break;
            }
            if (Index + 1 < Tokens.Num() && Tokens[Index + 1].Kind == EPatternTokenKind::ArgumentModifier)
            {
                // The modifier produces all the output for this argument, so the argument is not
                // appended here as well.
                Tokens[Index + 1].Modifier->Evaluate(*Argument, Context, Out);
                ++Index;
                break;
            }
            Argument->AppendDisplayText(Context.RebuildTexts, Context.SourceMode, Out);
            break;
        }
        case EPatternTokenKind::ArgumentModifier:
            Out.AppendRange(Units + Token.Start, Token.Length);
            break;
        }
    }
}

// ---- Entry points -------------------------------------------------------------------------------------------------

FWideString FormatPatternOrdered(const FCompiledTextPatternRef& Pattern, const TArray<FTextFormatArgument>& Arguments,
                                 bool bRebuildTexts, bool bSourceMode)
{
    FPatternFormatContext Context;
    Context.Lookup = &LookupOrdered;
    // Only the address is stored, so the arguments must stay in place until Format returns.
    Context.UserData = &Arguments;
    Context.EstimatedArgumentLength = EstimateLength(Arguments);
    Context.RebuildTexts = bRebuildTexts;
    Context.SourceMode = bSourceMode;
    return Pattern->Format(Context);
}

FWideString FormatPatternNamed(const FCompiledTextPatternRef& Pattern,
                               const THashMap<FWideString, FTextFormatArgument>& Arguments, bool bSourceMode)
{
    int32 Estimate = 0;
    for (const auto& Pair : Arguments)
        Estimate += EstimateArgumentLength(Pair.Value);
    FPatternFormatContext Context;
    Context.Lookup = &LookupNamed;
    Context.UserData = &Arguments;
    Context.EstimatedArgumentLength = Estimate;
    Context.RebuildTexts = true;
    Context.SourceMode = bSourceMode;
    return Pattern->Format(Context);
}

FWideString FormatPatternArgumentList(const FCompiledTextPatternRef& Pattern,
                                      const TArray<FNamedArgumentRecord>& Arguments, bool bSourceMode)
{
    // Lives on the stack for the whole call, so converted records remain valid through nested
    // sub-patterns and are released on return.
    FRecordLookup Lookup{&Arguments, {}};
    int32 Estimate = 0;
    for (const FNamedArgumentRecord& Record : Arguments)
    {
        FLocalizedText::RefreshDisplayString(Record.Text);
        Estimate += Record.Text.Data->CurrentDisplayLength();
    }
    FPatternFormatContext Context;
    Context.Lookup = &LookupRecord;
    Context.UserData = &Lookup;
    Context.EstimatedArgumentLength = Estimate;
    Context.RebuildTexts = true;
    Context.SourceMode = bSourceMode;
    return Pattern->Format(Context);
}

FLocalizedText FLocalizedText::FormatOrderedCore(const FCompiledTextPatternRef& Pattern,
                                                 TArray<FTextFormatArgument>&& Arguments)
{
    // Formatting comes before the move below, which empties Arguments. The history keeps both the
    // pattern and the arguments, so the text can be built again later.
    FWideString Result = FormatPatternOrdered(Pattern, Arguments, false, false);
    FFormatOrderedHistory* History = SdkNewObject<FFormatOrderedHistory>();
    History->Pattern = Pattern;
    History->Arguments = std::move(Arguments);
    return FLocalizedText(MakeShared<FStoredTextData>(std::move(Result), FHistoryPtr(History)),
                          int32(ELocalizedTextFlags::Generated));
}

FLocalizedText FLocalizedText::FormatByIndex(const FCompiledTextPatternRef& Pattern,
                                             TArray<FTextFormatArgument>&& Arguments)
{
    return FormatOrderedCore(Pattern, std::move(Arguments));
}

FLocalizedText FLocalizedText::FormatByIndexList(const FCompiledTextPatternRef& Pattern,
                                                 std::initializer_list<FTextFormatArgument> Arguments)
{
    // The elements of an initializer list are const and cannot be moved out, so they are copied
    // into an array that can be handed over.
    TArray<FTextFormatArgument> Copy;
    Copy.Reserve(int32(Arguments.size()));
    for (const FTextFormatArgument& Argument : Arguments)
        Copy.Add(Argument);
    return FormatOrderedCore(Pattern, std::move(Copy));
}

// ---- Modifier parameters ------------------------------------------------------------------------------------------

namespace
{
// Reads one value at At (quoted, or up to the next ',' or the end); false for an empty value.
bool ReadParameterValue(const FWideString& Text, int32& At, FWideString& Out)
{
    if (At < Text.Len() && Text[At] == u'"')
    {
        int32 Consumed = 0;
        // If the quoted form cannot be read, At has not moved and the value is read as plain text,
        // quote included.
        if (ReadEscapedQuotedString(*Text + At, Out, &Consumed))
        {
            At += Consumed;
            return !Out.IsEmpty();
        }
    }
    const int32 Start = At;
    // An unquoted value keeps its trailing blanks: in one=cat ,other=cats the first value is cat
    // with a blank after it.
    while (At < Text.Len() && Text[At] != u',')
        ++At;
    Out = FWideString(At - Start, *Text + Start);
    // An empty value is refused, and with it the whole parameter list.
    return At > Start;
}

void SkipSpace(const FWideString& Text, int32& At)
{
    while (At < Text.Len() && FWideCStr::IsSpaceUnit(Text[At]))
        ++At;
}

// One parser for both forms: with OutKeys it expects key=value pairs, without it plain values. On
// failure the arrays may already hold the items read so far, so callers should discard them.
bool ParseParameters(const char16_t* Units, int32 Length, TArray<FWideString>* OutKeys, TArray<FWideString>& OutValues)
{
    // The copy ends exactly where the parameters do, which matters because the quoted-string
    // reader is given no length.
    const FWideString Text(Length, Units);
    int32 At = 0;
    SkipSpace(Text, At);
    // Blank parameters succeed with no items; the gender and hpp factories then refuse them by
    // their count.
    if (At >= Text.Len())
        return true;
    for (;;)
    {
        SkipSpace(Text, At);
        if (OutKeys != nullptr)
        {
            const int32 KeyStart = At;
            while (At < Text.Len() && (FWideCStr::IsAlnumUnit(Text[At]) || Text[At] == u'_'))
                ++At;
            if (At == KeyStart)
                return false;
            OutKeys->Add(FWideString(At - KeyStart, *Text + KeyStart));
            SkipSpace(Text, At);
            if (At >= Text.Len() || Text[At] != u'=')
                return false;
            ++At;
            SkipSpace(Text, At);
        }
        FWideString Value;
        if (!ReadParameterValue(Text, At, Value))
            return false;
        OutValues.Add(std::move(Value));
        SkipSpace(Text, At);
        if (At >= Text.Len())
            return true;
        if (Text[At] != u',')
            return false;
        // Another item must follow the comma. A trailing comma leads to an empty key or value in
        // the next round and fails.
        ++At;
    }
}
} // namespace

bool ParseModifierKeyValueParameters(const char16_t* Text, int32 Length, TArray<FWideString>& OutKeys,
                                     TArray<FWideString>& OutValues)
{
    // Keys and values are added in step, so after success the same index in both arrays belongs to
    // one pair.
    return ParseParameters(Text, Length, &OutKeys, OutValues);
}

bool ParseModifierValueParameters(const char16_t* Text, int32 Length, TArray<FWideString>& OutValues)
{
    return ParseParameters(Text, Length, nullptr, OutValues);
}
