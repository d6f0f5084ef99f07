/// \file What the lobby and session searches share: a parameter's identity (key and comparison), the comparisons
/// the game may give for each value kind, and the criteria and distance ordering of the service's filter body.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/WideString.h"
#include "Core/Logging/LogCategories.h"
#include "Sdk/Services/Lobby/LobbyAttributes.h"
#include "Sdk/WebApi/Multiplayer/MultiplayerWebModels.h"

namespace Vell::Tarnwick
{
// A parameter's identity: the key (ASCII case ignored) with its comparison, so one key may carry several.
struct FSearchParameterKey
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Key;
    int32 Comparison = 0;
};
} // namespace Vell::Tarnwick

template <> struct THashKeyTraits<Vell::Tarnwick::FSearchParameterKey>
{
    static uint32 Hash(const Vell::Tarnwick::FSearchParameterKey& Key)
    {
        return HashCaselessNameNumber(Key.Key, Key.Comparison);
    }
    static bool Equals(const Vell::Tarnwick::FSearchParameterKey& A, const Vell::Tarnwick::FSearchParameterKey& B)
    {
        return A.Comparison == B.Comparison && THashKeyTraits<FWideString>::Equals(A.Key, B.Key);
    }
};

namespace Vell::Tarnwick
{
enum ESearchComparison : int32
{
    SearchComparison_Equal = 0,
    SearchComparison_NotEqual = 1,
    SearchComparison_GreaterThan = 2,
    SearchComparison_GreaterThanOrEqual = 3,
    SearchComparison_LessThan = 4,
    SearchComparison_LessThanOrEqual = 5,
    SearchComparison_Distance = 6,
    SearchComparison_AnyOf = 7,
    SearchComparison_NotAnyOf = 8,
    SearchComparison_OneOf = 9,
    SearchComparison_NotOneOf = 10,
    SearchComparison_Contains = 11,
};

// In storage order (slots reused after a removal); that order is the criteria's order on the wire.
using FSearchParameterMap = THashMap<FSearchParameterKey, FAttributeValue>;

// The web operator of a comparison, by name; false for distance and for numbers outside the table.
bool ToWebComparison(int32 Comparison, EFilterComparison& Out);
// "bucket" and "publicPlayers" (ASCII case ignored) are the service's own fields, sent unchanged.
bool IsReservedSearchKey(const FWideString& Key);
// "attributes.<KEY>_<b|l|d|s>": letters a to z upper-cased, the suffix by the value's kind.
FWideString MakeAttributeQueryKey(const FWideString& Key, EAttributeKind Kind);
// Whether the game may search a value of this type (0 to 3) with this comparison: booleans equality only, numbers
// the orderings and distance, strings equality, the token lists and containment.
bool ComparisonSuitsType(int32 Comparison, int32 ValueType);

// The parameters as the body's "criteria" (in map order) and "sortBy" (the first distance parameter), with a
// Warning in Category for each parameter that cannot be sent.
void AppendSearchCriteria(const FSearchParameterMap& Parameters, FLogChannel& Category, FFilterRequestModel& Body);
} // namespace Vell::Tarnwick
