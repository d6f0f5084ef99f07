/// \file The "StatsAchievements" operations, their readers and their two body writers.
#include "Sdk/WebApi/StatsAchievements/StatsAchievementsWebApi.h"

bool FAchievementProgressModel::ReadJson(const FJsonVariant& Value, FAchievementProgressModel& Out)
{
    return Value.IsObject() && TryReadJsonString(Value.GetMember(u"name"), Out.Name) &&
           Value.GetMember(u"progress").TryGetDouble(Out.Progress) &&
           TryReadJsonOptionalDateTime(Value.GetMember(u"unlockDate"), Out.UnlockDate);
}

bool FStatProgressModel::ReadJson(const FJsonVariant& Value, FStatProgressModel& Out)
{
    return Value.IsObject() && TryReadJsonInt32(Value.GetMember(u"curValue"), Out.CurValue) &&
           TryReadJsonInt32(Value.GetMember(u"thresholdValue"), Out.ThresholdValue);
}

bool FPlayerAchievementModel::ReadJson(const FJsonVariant& Value, FPlayerAchievementModel& Out)
{
    return Value.IsObject() && FAchievementProgressModel::ReadJson(Value.GetMember(u"achievement"), Out.Achievement) &&
           TryReadJsonObjectMap(Value.GetMember(u"stats"), Out.Stats, &FStatProgressModel::ReadJson);
}

bool FLocalizedStringModel::ReadJson(const FJsonVariant& Value, FLocalizedStringModel& Out)
{
    return Value.IsObject() && TryReadJsonString(Value.GetMember(u"default"), Out.Default) &&
           TryReadJsonOptionalObject(Value.GetMember(u"data"), Out.Data);
}

bool FAchievementDefinitionModel::ReadJson(const FJsonVariant& Value, FAchievementDefinitionModel& Out)
{
    return Value.IsObject() && TryReadJsonString(Value.GetMember(u"name"), Out.Name) &&
           FLocalizedStringModel::ReadJson(Value.GetMember(u"unlockedDisplayName"), Out.UnlockedDisplayName) &&
           FLocalizedStringModel::ReadJson(Value.GetMember(u"unlockedDescription"), Out.UnlockedDescription) &&
           FLocalizedStringModel::ReadJson(Value.GetMember(u"lockedDisplayName"), Out.LockedDisplayName) &&
           FLocalizedStringModel::ReadJson(Value.GetMember(u"lockedDescription"), Out.LockedDescription) &&
           Value.GetMember(u"hidden").TryGetBool(Out.Hidden) &&
           FLocalizedStringModel::ReadJson(Value.GetMember(u"unlockedIconId"), Out.UnlockedIconId) &&
           FLocalizedStringModel::ReadJson(Value.GetMember(u"lockedIconId"), Out.LockedIconId) &&
           TryReadJsonObjectMap(Value.GetMember(u"statThresholds"), Out.StatThresholds, &TryReadJsonInt32) &&
           FLocalizedStringModel::ReadJson(Value.GetMember(u"flavorText"), Out.FlavorText);
}

bool FFileLinkModel::ReadJson(const FJsonVariant& Value, FFileLinkModel& Out)
{
    return Value.IsObject() && TryReadJsonOptionalString(Value.GetMember(u"readLink"), Out.ReadLink) &&
           TryReadJsonOptionalString(Value.GetMember(u"writeLink"), Out.WriteLink) &&
           TryReadJsonOptionalString(Value.GetMember(u"hash"), Out.Hash) &&
           TryReadJsonOptionalDateTime(Value.GetMember(u"lastModified"), Out.LastModified) &&
           Value.GetMember(u"size").TryGetInt64(Out.Size) && Value.GetMember(u"fileLocked").TryGetBool(Out.FileLocked);
}

bool FAchievementDefinitionEntryModel::ReadJson(const FJsonVariant& Value, FAchievementDefinitionEntryModel& Out)
{
    return Value.IsObject() &&
           FAchievementDefinitionModel::ReadJson(Value.GetMember(u"achievement"), Out.Achievement) &&
           TryReadJsonObjectMap(Value.GetMember(u"iconLinks"), Out.IconLinks, &FFileLinkModel::ReadJson);
}

bool FPlayerStatModel::ReadJson(const FJsonVariant& Value, FPlayerStatModel& Out)
{
    return Value.IsObject() && TryReadJsonString(Value.GetMember(u"statName"), Out.StatName) &&
           Value.GetMember(u"startDate").TryGetDateTime(Out.StartDate) &&
           Value.GetMember(u"endDate").TryGetDateTime(Out.EndDate) &&
           TryReadJsonInt32(Value.GetMember(u"value"), Out.Value);
}

void FBulkStatsQueryModel::WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key) const
{
    if (Key.IsSet())
        Writer.WriteKey(*Key.GetValue(), Key.GetValue().Len());
    Writer.StartObject();
    FJsonWriter::WriteStringArrayField(Writer, FWideString(u"puids"), Puids);
    FJsonWriter::WriteStringArrayField(Writer, FWideString(u"stats"), Stats);
    FJsonWriter::WriteOptionalDateTimeField(Writer, FWideString(u"startTime"), StartTime);
    FJsonWriter::WriteOptionalDateTimeField(Writer, FWideString(u"endTime"), EndTime);
    Writer.EndObject();
}

bool TryReadJsonAchievementProgressArray(const FJsonVariant& Value, TArray<FAchievementProgressModel>& Out)
{
    return TryReadJsonRecordArray(Value, Out, &FAchievementProgressModel::ReadJson);
}

bool TryReadJsonAchievementDefinitionArray(const FJsonVariant& Value, TArray<FAchievementDefinitionEntryModel>& Out)
{
    return TryReadJsonRecordArray(Value, Out, &FAchievementDefinitionEntryModel::ReadJson);
}

bool TryReadJsonPlayerStatArray(const FJsonVariant& Value, TArray<FPlayerStatModel>& Out)
{
    return TryReadJsonRecordArray(Value, Out, &FPlayerStatModel::ReadJson);
}

bool ReadPlayerAchievementsResponse(const TArray<uint8>& Body, FPlayerAchievementMap& Out)
{
    return TryReadResponseMember(Body, u"info", Out,
                                 [](const FJsonVariant& Info, FPlayerAchievementMap& Map)
                                 { return TryReadJsonObjectMap(Info, Map, &FPlayerAchievementModel::ReadJson); });
}

bool ReadPlayerStatsResponse(const TArray<uint8>& Body, TArray<FPlayerStatModel>& Out)
{
    return TryReadResponseMember(Body, u"stats", Out, &TryReadJsonPlayerStatArray);
}

bool ReadBulkPlayerStatsResponse(const TArray<uint8>& Body, FBulkPlayerStatsMap& Out)
{
    return TryReadResponseMember(Body, u"stats", Out,
                                 [](const FJsonVariant& Stats, FBulkPlayerStatsMap& Map)
                                 { return TryReadJsonObjectMap(Stats, Map, &TryReadJsonPlayerStatArray); });
}

void WriteUnlockPlayerAchievementsBody(FJsonTextWriter& Writer, const FUnlockPlayerAchievementsParams& Params)
{
    FJsonWriter::WriteStringArrayField(Writer, FJsonFieldKey(), Params.AchievementNames);
}

void WriteQueryBulkPlayerStatsBody(FJsonTextWriter& Writer, const FQueryBulkPlayerStatsParams& Params)
{
    Params.Body.WriteJson(Writer);
}

TAV_WEB_OPERATION_DEFINE(StatsAchievementsWebApi, GetPlayerAchievements, FGetPlayerAchievementsOperation)
TAV_WEB_OPERATION_DEFINE(StatsAchievementsWebApi, UnlockPlayerAchievements, FUnlockPlayerAchievementsOperation)
TAV_WEB_OPERATION_DEFINE(StatsAchievementsWebApi, GetAchievementDefinitionsV2, FGetAchievementDefinitionsV2Operation)
TAV_WEB_OPERATION_DEFINE(StatsAchievementsWebApi, GetPlayerStats, FGetPlayerStatsOperation)
TAV_WEB_OPERATION_DEFINE(StatsAchievementsWebApi, QueryBulkPlayerStats, FQueryBulkPlayerStatsOperation)
