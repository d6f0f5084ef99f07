/// \file The "Leaderboards" operations and their readers.
#include "Sdk/WebApi/Leaderboards/LeaderboardsWebApi.h"

namespace
{
constexpr const char16_t* AggregationTexts[] = {u"MIN", u"MAX", u"SUM", u"LATEST"};
} // namespace

bool TryParseLeaderboardAggregation(const FWideString& Text, ELeaderboardAggregation& Out)
{
    for (uint8 Index = 0; Index < 4; ++Index)
    {
        if (Text.EqualsIgnoreCase(AggregationTexts[Index]))
        {
            Out = ELeaderboardAggregation(Index);
            return true;
        }
    }
    return false;
}

bool FLeaderboardRankByModel::ReadJson(const FJsonVariant& Value, FLeaderboardRankByModel& Out)
{
    const FWideString* Aggregation = nullptr;
    return Value.IsObject() && TryReadJsonString(Value.GetMember(u"stat"), Out.Stat) &&
           (Aggregation = Value.GetMember(u"aggregation").GetString()) != nullptr &&
           TryParseLeaderboardAggregation(*Aggregation, Out.Aggregation);
}

bool FLeaderboardDefinitionModel::ReadJson(const FJsonVariant& Value, FLeaderboardDefinitionModel& Out)
{
    return Value.IsObject() && TryReadJsonString(Value.GetMember(u"name"), Out.Name) &&
           FLeaderboardRankByModel::ReadJson(Value.GetMember(u"rankBy"), Out.RankBy) &&
           Value.GetMember(u"start").TryGetDateTime(Out.Start) && Value.GetMember(u"end").TryGetDateTime(Out.End);
}

bool FLeaderboardPlayerModel::ReadJson(const FJsonVariant& Value, FLeaderboardPlayerModel& Out)
{
    return Value.IsObject() && TryReadJsonString(Value.GetMember(u"playerId"), Out.PlayerId) &&
           Value.GetMember(u"value").TryGetDouble(Out.Value);
}

bool FLeaderboardStateModel::ReadJson(const FJsonVariant& Value, FLeaderboardStateModel& Out)
{
    return Value.IsObject() && FLeaderboardDefinitionModel::ReadJson(Value.GetMember(u"spec"), Out.Spec) &&
           ReadJsonLeaderboardPlayerArray(Value.GetMember(u"players"), Out.Players);
}

bool ReadJsonLeaderboardDefinitionArray(const FJsonVariant& Value, TArray<FLeaderboardDefinitionModel>& Out)
{
    return TryReadJsonRecordArray(Value, Out, &FLeaderboardDefinitionModel::ReadJson);
}

bool ReadJsonLeaderboardPlayerArray(const FJsonVariant& Value, TArray<FLeaderboardPlayerModel>& Out)
{
    return TryReadJsonRecordArray(Value, Out, &FLeaderboardPlayerModel::ReadJson);
}

bool ReadJsonLeaderboardDefinitions(const TArray<uint8>& Body, TArray<FLeaderboardDefinitionModel>& Out)
{
    return TryReadResponseMember(Body, u"leaderboards", Out, &ReadJsonLeaderboardDefinitionArray);
}

TAV_WEB_OPERATION_DEFINE(LeaderboardsWebApi, GetAllLeaderboards, FGetAllLeaderboardsOperation)
TAV_WEB_OPERATION_DEFINE(LeaderboardsWebApi, GetLeaderboardStateByName, FGetLeaderboardStateByNameOperation)
