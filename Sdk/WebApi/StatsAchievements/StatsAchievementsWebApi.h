/// \file The "StatsAchievements" service: a deployment's achievement definitions, one player's achievement
/// progress and unlocks, and stat values of one player or of several at once.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonTextWriter.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/WebApi/Common/JsonModelFields.h"
#include "Sdk/WebApi/Common/WebOperation.h"

// ---- Models -----------------------------------------------------------------------------------------------------
// Read whole or not at all: a failing member fails its record, and the response with it. Map keys compare without
// regard to ASCII case.

struct FAchievementProgressModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Name;
    double Progress = 0.0;
    TOptionalValue<FCalendarTime> UnlockDate;

    static bool ReadJson(const FJsonVariant& Value, FAchievementProgressModel& Out);
};

struct FStatProgressModel
{
    TAV_BITWISE_RELOCATABLE;
    int32 CurValue = 0;
    int32 ThresholdValue = 0;

    static bool ReadJson(const FJsonVariant& Value, FStatProgressModel& Out);
};

struct FPlayerAchievementModel
{
    TAV_BITWISE_RELOCATABLE;
    FAchievementProgressModel Achievement;
    // Stat name -> progress.
    THashMap<FWideString, FStatProgressModel> Stats;

    static bool ReadJson(const FJsonVariant& Value, FPlayerAchievementModel& Out);
};

struct FLocalizedStringModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Default;
    // The object's members as received; their callers interpret them.
    TOptionalValue<FJsonMemberMap> Data;

    static bool ReadJson(const FJsonVariant& Value, FLocalizedStringModel& Out);
};

// Seven localized records, the two icon ids among them.
struct FAchievementDefinitionModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Name;
    FLocalizedStringModel UnlockedDisplayName;
    FLocalizedStringModel UnlockedDescription;
    FLocalizedStringModel LockedDisplayName;
    FLocalizedStringModel LockedDescription;
    bool Hidden = false;
    FLocalizedStringModel UnlockedIconId;
    FLocalizedStringModel LockedIconId;
    // Stat name -> the value the achievement needs.
    THashMap<FWideString, int32> StatThresholds;
    FLocalizedStringModel FlavorText;

    static bool ReadJson(const FJsonVariant& Value, FAchievementDefinitionModel& Out);
};

struct FFileLinkModel
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<FWideString> ReadLink;
    TOptionalValue<FWideString> WriteLink;
    TOptionalValue<FWideString> Hash;
    TOptionalValue<FCalendarTime> LastModified;
    int64 Size = 0;
    bool FileLocked = false;

    static bool ReadJson(const FJsonVariant& Value, FFileLinkModel& Out);
};

struct FAchievementDefinitionEntryModel
{
    TAV_BITWISE_RELOCATABLE;
    FAchievementDefinitionModel Achievement;
    // Keyed as received, not related to the icon ids here; required even when no links were asked for.
    THashMap<FWideString, FFileLinkModel> IconLinks;

    static bool ReadJson(const FJsonVariant& Value, FAchievementDefinitionEntryModel& Out);
};

struct FPlayerStatModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString StatName;
    FCalendarTime StartDate;
    FCalendarTime EndDate;
    int32 Value = 0;

    static bool ReadJson(const FJsonVariant& Value, FPlayerStatModel& Out);
};

// Written compact; the lists always ([] when empty), the times only when set, as stored (no zone conversion) with
// milliseconds truncated.
struct FBulkStatsQueryModel
{
    TAV_BITWISE_RELOCATABLE;
    // Product user id texts.
    TArray<FWideString> Puids;
    TArray<FWideString> Stats;
    TOptionalValue<FCalendarTime> StartTime;
    TOptionalValue<FCalendarTime> EndTime;

    void WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key = FJsonFieldKey()) const;
};

using FPlayerAchievementMap = THashMap<FWideString, FPlayerAchievementModel>;
using FBulkPlayerStatsMap = THashMap<FWideString, TArray<FPlayerStatModel>>;

// The response documents: root arrays, or the root object's "info" (an object of player achievements), "stats" (an
// array) or bulk "stats" (an object of arrays).
bool TryReadJsonAchievementProgressArray(const FJsonVariant& Value, TArray<FAchievementProgressModel>& Out);
bool TryReadJsonAchievementDefinitionArray(const FJsonVariant& Value, TArray<FAchievementDefinitionEntryModel>& Out);
bool TryReadJsonPlayerStatArray(const FJsonVariant& Value, TArray<FPlayerStatModel>& Out);
bool ReadPlayerAchievementsResponse(const TArray<uint8>& Body, FPlayerAchievementMap& Out);
bool ReadPlayerStatsResponse(const TArray<uint8>& Body, TArray<FPlayerStatModel>& Out);
bool ReadBulkPlayerStatsResponse(const TArray<uint8>& Body, FBulkPlayerStatsMap& Out);

// ---- Operations -------------------------------------------------------------------------------------------------
// An invalid product user fills its segment with nothing; the request is still sent.

struct FGetPlayerAchievementsParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    FProductUserId Puid;
    TOptionalValue<bool> Refresh;
};

struct FUnlockPlayerAchievementsParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    FProductUserId Puid;
    // Sent as a bare JSON array, in order.
    TArray<FWideString> AchievementNames;
};

struct FGetAchievementDefinitionsV2Params
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    TOptionalValue<FWideString> Locale;
    TOptionalValue<bool> IconLinks;
    // Sent unchanged when set, an empty text too.
    TOptionalValue<FWideString> AcceptLanguage;
};

struct FGetPlayerStatsParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    FProductUserId Puid;
    TOptionalValue<FCalendarTime> StartTime;
    TOptionalValue<FCalendarTime> EndTime;
    // The wanted names as one text, joined by the caller.
    TOptionalValue<FWideString> Stats;
};

struct FQueryBulkPlayerStatsParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    FBulkStatsQueryModel Body;
};

void WriteUnlockPlayerAchievementsBody(FJsonTextWriter& Writer, const FUnlockPlayerAchievementsParams& Params);
void WriteQueryBulkPlayerStatsBody(FJsonTextWriter& Writer, const FQueryBulkPlayerStatsParams& Params);

struct FGetPlayerAchievementsOperation : FWebOperationDefaults
{
    using ParamsType = FGetPlayerAchievementsParams;
    static constexpr const char16_t* ServiceName = u"StatsAchievements";
    static constexpr const char16_t* OperationName = u"GetPlayerAchievements";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/achievements/{puid}";
    static constexpr auto Path =
        std::make_tuple(PathSegment(u"deployment", &ParamsType::Deployment), PathSegment(u"puid", &ParamsType::Puid));
    static constexpr auto Query = std::make_tuple(Item(u"refresh", &ParamsType::Refresh));
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadBody<FPlayerAchievementMap> Response{&ReadPlayerAchievementsResponse};
};

// An answer without a body (204) is unrecognized: the caller needs the unlock records.
struct FUnlockPlayerAchievementsOperation : FWebOperationDefaults
{
    using ParamsType = FUnlockPlayerAchievementsParams;
    static constexpr const char16_t* ServiceName = u"StatsAchievements";
    static constexpr const char16_t* OperationName = u"UnlockPlayerAchievements";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/achievements/{puid}/unlock";
    static constexpr auto Path =
        std::make_tuple(PathSegment(u"deployment", &ParamsType::Deployment), PathSegment(u"puid", &ParamsType::Puid));
    static constexpr auto Body = JsonBody(&WriteUnlockPlayerAchievementsBody);
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<TArray<FAchievementProgressModel>> Response{&TryReadJsonAchievementProgressArray};
};

struct FGetAchievementDefinitionsV2Operation : FWebOperationDefaults
{
    using ParamsType = FGetAchievementDefinitionsV2Params;
    static constexpr const char16_t* ServiceName = u"StatsAchievements";
    static constexpr const char16_t* OperationName = u"GetAchievementDefinitionsV2";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/v2/{deployment}/definitions/achievements";
    static constexpr auto Path = std::make_tuple(PathSegment(u"deployment", &ParamsType::Deployment));
    static constexpr auto Query =
        std::make_tuple(Item(u"locale", &ParamsType::Locale), Item(u"iconLinks", &ParamsType::IconLinks));
    static constexpr auto Headers = std::make_tuple(Header(u"Accept-Language", &ParamsType::AcceptLanguage));
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<TArray<FAchievementDefinitionEntryModel>> Response{
        &TryReadJsonAchievementDefinitionArray};
};

struct FGetPlayerStatsOperation : FWebOperationDefaults
{
    using ParamsType = FGetPlayerStatsParams;
    static constexpr const char16_t* ServiceName = u"StatsAchievements";
    static constexpr const char16_t* OperationName = u"GetPlayerStats";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/stats/{puid}";
    static constexpr auto Path =
        std::make_tuple(PathSegment(u"deployment", &ParamsType::Deployment), PathSegment(u"puid", &ParamsType::Puid));
    static constexpr auto Query =
        std::make_tuple(Item(u"startTime", &ParamsType::StartTime), Item(u"endTime", &ParamsType::EndTime),
                        Item(u"stats", &ParamsType::Stats));
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadBody<TArray<FPlayerStatModel>> Response{&ReadPlayerStatsResponse};
};

struct FQueryBulkPlayerStatsOperation : FWebOperationDefaults
{
    using ParamsType = FQueryBulkPlayerStatsParams;
    static constexpr const char16_t* ServiceName = u"StatsAchievements";
    static constexpr const char16_t* OperationName = u"QueryBulkPlayerStats";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/stats";
    static constexpr auto Path = std::make_tuple(PathSegment(u"deployment", &ParamsType::Deployment));
    static constexpr auto Body = JsonBody(&WriteQueryBulkPlayerStatsBody);
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadBody<FBulkPlayerStatsMap> Response{&ReadBulkPlayerStatsResponse};
};

namespace StatsAchievementsWebApi
{
TAV_WEB_OPERATION(GetPlayerAchievements, FGetPlayerAchievementsOperation);
TAV_WEB_OPERATION(UnlockPlayerAchievements, FUnlockPlayerAchievementsOperation);
TAV_WEB_OPERATION(GetAchievementDefinitionsV2, FGetAchievementDefinitionsV2Operation);
TAV_WEB_OPERATION(GetPlayerStats, FGetPlayerStatsOperation);
TAV_WEB_OPERATION(QueryBulkPlayerStats, FQueryBulkPlayerStatsOperation);
} // namespace StatsAchievementsWebApi
