/// \file The search parameters' comparisons and their criteria in the service's filter body.
#include "Sdk/Services/Lobby/SearchCriteria.h"

#include "Core/Logging/LogMacros.h"

namespace Vell::Tarnwick
{
namespace
{
// The non-empty pieces of Text between ";".
TArray<FWideString> SplitTokens(const FWideString& Text)
{
    TArray<FWideString> Pieces;
    int32 Start = 0;
    // Runs one step past the last character, so that the end closes the final piece like a
    // separator; the length is tested first, so no character is read there. "a;;b;" gives "a" at
    // index 1, nothing at 2, "b" at 4 and nothing at 5. Spaces are kept, and a ";" cannot be
    // escaped.
    for (int32 Index = 0; Index <= Text.Len(); ++Index)
    {
        if (Index == Text.Len() || Text[Index] == u';')
        {
            if (Index > Start)
                Pieces.Add(FWideString(Index - Start, *Text + Start));
            Start = Index + 1;
        }
    }
    return Pieces;
}

// Booleans and numbers keep their own JSON type instead of becoming text; a kind outside the four
// gives a default variant.
FJsonVariant ValueJson(const FAttributeValue& Value)
{
    switch (Value.GetKind())
    {
    case EAttributeKind::Bool:
        return FJsonVariant(Value.BoolValue);
    case EAttributeKind::Int64:
        return FJsonVariant(Value.Int64Value);
    case EAttributeKind::Double:
        return FJsonVariant(Value.DoubleValue);
    case EAttributeKind::String:
        return FJsonVariant(Value.StringValue);
    }
    return FJsonVariant();
}
} // namespace

// Takes plain numbers, so values outside either enum are answered with false. OneOf and NotOneOf
// also end in the default case and suit no type, although ToWebComparison has operators for them.
bool ComparisonSuitsType(int32 Comparison, int32 ValueType)
{
    const bool bNumber = ValueType == int32(EAttributeKind::Int64) || ValueType == int32(EAttributeKind::Double);
    switch (Comparison)
    {
    case SearchComparison_Equal:
    case SearchComparison_NotEqual:
        return ValueType >= 0 && ValueType <= 3;
    case SearchComparison_GreaterThan:
    case SearchComparison_GreaterThanOrEqual:
    case SearchComparison_LessThan:
    case SearchComparison_LessThanOrEqual:
    case SearchComparison_Distance:
        return bNumber;
    case SearchComparison_AnyOf:
    case SearchComparison_NotAnyOf:
    case SearchComparison_Contains:
        return ValueType == int32(EAttributeKind::String);
    default:
        return false;
    }
}

// Out is written only when the result is true, so callers must test the result before reading it.
// Mapping by name lets the two enums number their values differently.
bool ToWebComparison(int32 Comparison, EFilterComparison& Out)
{
    switch (Comparison)
    {
    case SearchComparison_Equal:
        Out = EFilterComparison::Equal;
        return true;
    case SearchComparison_NotEqual:
        Out = EFilterComparison::NotEqual;
        return true;
    case SearchComparison_GreaterThan:
        Out = EFilterComparison::GreaterThan;
        return true;
    case SearchComparison_GreaterThanOrEqual:
        Out = EFilterComparison::GreaterThanOrEqual;
        return true;
    case SearchComparison_LessThan:
        Out = EFilterComparison::LessThan;
        return true;
    case SearchComparison_LessThanOrEqual:
        Out = EFilterComparison::LessThanOrEqual;
        return true;
    case SearchComparison_AnyOf:
        Out = EFilterComparison::AnyOf;
        return true;
    case SearchComparison_NotAnyOf:
        Out = EFilterComparison::NotAnyOf;
        return true;
    case SearchComparison_OneOf:
        Out = EFilterComparison::OneOf;
        return true;
    case SearchComparison_NotOneOf:
        Out = EFilterComparison::NotOneOf;
        return true;
    case SearchComparison_Contains:
        Out = EFilterComparison::Contains;
        return true;
    default:
        return false;
    }
}

bool IsReservedSearchKey(const FWideString& Key)
{
    return Key.EqualsIgnoreCase(u"bucket") || Key.EqualsIgnoreCase(u"publicPlayers");
}

// Upper-casing fits the parameter identity, which ignores ASCII case: "map" and "Map" are one
// parameter and one wire name. An Int64 "map1" becomes "attributes.MAP1_l". The key is an argument
// and not part of the pattern, so a percent sign in it is harmless.
FWideString MakeAttributeQueryKey(const FWideString& Key, EAttributeKind Kind)
{
    const char16_t* Pattern = u"attributes.%s_s";
    switch (Kind)
    {
    case EAttributeKind::Bool:
        Pattern = u"attributes.%s_b";
        break;
    case EAttributeKind::Int64:
        Pattern = u"attributes.%s_l";
        break;
    case EAttributeKind::Double:
        Pattern = u"attributes.%s_d";
        break;
    case EAttributeKind::String:
        break;
    }
    return FWideString::Sprintf(Pattern, *Key.ToUpperAscii());
}

// Each parameter becomes a criterion, becomes the sort order or is skipped, and a skipped one does
// not stop the rest. Criteria already in the body stay in front of the new ones.
void AppendSearchCriteria(const FSearchParameterMap& Parameters, FLogChannel& Category, FFilterRequestModel& Body)
{
    for (const TKeyValue<FSearchParameterKey, FAttributeValue>& Pair : Parameters)
    {
        const FWideString& Key = Pair.Key.Key;
        const int32 Comparison = Pair.Key.Comparison;
        const FAttributeValue& Value = Pair.Value;
        if (Comparison == SearchComparison_AnyOf || Comparison == SearchComparison_NotAnyOf)
        {
            const TArray<FWideString> Pieces = SplitTokens(Value.StringValue);
            // A value such as ";;" has no pieces; the parameter is left out instead of being sent
            // with an empty list.
            if (Pieces.Num() == 0)
            {
                TAV_LOG(Category, Warning, u"No tokenized search elements in parameter: %s", *Value.StringValue);
                continue;
            }
            FJsonVariant Items = FJsonVariant::MakeArray(Pieces.Num());
            for (const FWideString& Piece : Pieces)
                Items.AddElement(FJsonVariant(Piece));
            // Added only once the pieces are known to exist, so a skipped parameter leaves no
            // blank criterion behind. The reference must not be kept past this pass, as a later
            // addition may move the array's elements.
            FFilterCriterionModel& Criterion = Body.Criteria[Body.Criteria.AddDefaulted()];
            Criterion.Key = MakeAttributeQueryKey(Key, EAttributeKind::String);
            ToWebComparison(Comparison, Criterion.Op);
            Criterion.Value = std::move(Items);
            continue;
        }
        if (Comparison == SearchComparison_Distance)
        {
            // The body has room for one sort. The first distance parameter in map order takes it,
            // unless the caller had already set one, and later ones are dropped.
            if (Body.SortBy.IsSet())
            {
                TAV_LOG(Category, Warning, u"Distance query already set: %s", *Body.SortBy.GetValue().Key);
                continue;
            }
            if (Value.GetKind() != EAttributeKind::Int64 && Value.GetKind() != EAttributeKind::Double)
            {
                TAV_LOG(Category, Warning, u"Invalid type for distance query: %s", *Key);
                continue;
            }
            FFilterSortModel Sort;
            Sort.Key = MakeAttributeQueryKey(Key, Value.GetKind());
            Sort.Op = EFilterSortComparison::Distance;
            Sort.Value = ValueJson(Value);
            Body.SortBy = std::move(Sort);
            continue;
        }
        // Has no value yet: ToWebComparison is the first test below and fills it whenever it
        // returns true, and otherwise the pass ends before Op is read.
        EFilterComparison Op;
        if (!ToWebComparison(Comparison, Op) || Value.GetKind() < EAttributeKind::Bool ||
            Value.GetKind() > EAttributeKind::String)
            continue;
        FFilterCriterionModel& Criterion = Body.Criteria[Body.Criteria.AddDefaulted()];
        // A reserved key keeps the caller's spelling and gets no prefix or suffix. An Int64
        // "level" of 10 with GreaterThanOrEqual is sent as key "attributes.LEVEL_l" with the
        // number 10.
        Criterion.Key = IsReservedSearchKey(Key) ? Key : MakeAttributeQueryKey(Key, Value.GetKind());
        Criterion.Op = Op;
        Criterion.Value = ValueJson(Value);
    }
}
} // namespace Vell::Tarnwick
