/// \file The "Leaderboards" service: a deployment's leaderboard definitions, and one leaderboard's definition with
/// its ranked players.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/WebApi/Common/JsonModelFields.h"
#include "Sdk/WebApi/Common/WebOperation.h"

enum class ELeaderboardAggregation : uint8
{
    Min = 0,
    Max = 1,
    Sum = 2,
    Latest = 3,
};

// "MIN", "MAX", "SUM", "LATEST", ASCII case ignored; any other text is false.
bool TryParseLeaderboardAggregation(const FWideString& Text, ELeaderboardAggregation& Out);

// Every member of these models is required.
struct FLeaderboardRankByModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Stat;
    ELeaderboardAggregation Aggregation = ELeaderboardAggregation::Min;

    static bool ReadJson(const FJsonVariant& Value, FLeaderboardRankByModel& Out);
};

struct FLeaderboardDefinitionModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Name;
    FLeaderboardRankByModel RankBy;
    FCalendarTime Start;
    FCalendarTime End;

    static bool ReadJson(const FJsonVariant& Value, FLeaderboardDefinitionModel& Out);
};

struct FLeaderboardPlayerModel
{
    TAV_BITWISE_RELOCATABLE;
    // As the backend sends it.
    FWideString PlayerId;
    // A number, or a bool as 1.0 or 0.0.
    double Value = 0.0;

    static bool ReadJson(const FJsonVariant& Value, FLeaderboardPlayerModel& Out);
};

struct FLeaderboardStateModel
{
    TAV_BITWISE_RELOCATABLE;
    FLeaderboardDefinitionModel Spec;
    // In the backend's order.
    TArray<FLeaderboardPlayerModel> Players;

    static bool ReadJson(const FJsonVariant& Value, FLeaderboardStateModel& Out);
};

bool ReadJsonLeaderboardDefinitionArray(const FJsonVariant& Value, TArray<FLeaderboardDefinitionModel>& Out);
bool ReadJsonLeaderboardPlayerArray(const FJsonVariant& Value, TArray<FLeaderboardPlayerModel>& Out);
// The body's root object and its "leaderboards" array.
bool ReadJsonLeaderboardDefinitions(const TArray<uint8>& Body, TArray<FLeaderboardDefinitionModel>& Out);

// Times go out as stored (no zone conversion), milliseconds truncated, URL-encoded.
struct FGetAllLeaderboardsParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    TOptionalValue<FCalendarTime> StartsBefore;
    TOptionalValue<FCalendarTime> EndsAfter;
};

struct FGetLeaderboardStateByNameParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    FWideString LeaderboardName;
    TOptionalValue<FCalendarTime> Start;
    TOptionalValue<FCalendarTime> End;
};

struct FGetAllLeaderboardsOperation : FWebOperationDefaults
{
    using ParamsType = FGetAllLeaderboardsParams;
    static constexpr const char16_t* ServiceName = u"Leaderboards";
    static constexpr const char16_t* OperationName = u"GetAllLeaderboards";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/definitions/leaderboards";
    static constexpr auto Path = std::make_tuple(PathSegment(u"deployment", &ParamsType::Deployment));
    static constexpr auto Query =
        std::make_tuple(Item(u"startsBefore", &ParamsType::StartsBefore), Item(u"endsAfter", &ParamsType::EndsAfter));
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadBody<TArray<FLeaderboardDefinitionModel>> Response{&ReadJsonLeaderboardDefinitions};
};

struct FGetLeaderboardStateByNameOperation : FWebOperationDefaults
{
    using ParamsType = FGetLeaderboardStateByNameParams;
    static constexpr const char16_t* ServiceName = u"Leaderboards";
    static constexpr const char16_t* OperationName = u"GetLeaderboardStateByName";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/leaderboards/{leaderboardName}";
    static constexpr auto Path = std::make_tuple(PathSegment(u"deployment", &ParamsType::Deployment),
                                                 PathSegment(u"leaderboardName", &ParamsType::LeaderboardName));
    static constexpr auto Query = std::make_tuple(Item(u"start", &ParamsType::Start), Item(u"end", &ParamsType::End));
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FLeaderboardStateModel> Response{&FLeaderboardStateModel::ReadJson};
};

namespace LeaderboardsWebApi
{
TAV_WEB_OPERATION(GetAllLeaderboards, FGetAllLeaderboardsOperation);
TAV_WEB_OPERATION(GetLeaderboardStateByName, FGetLeaderboardStateByNameOperation);
} // namespace LeaderboardsWebApi
