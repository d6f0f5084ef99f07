/// \file The shared multiplayer models' readers and writers.
#include "Sdk/WebApi/Multiplayer/MultiplayerWebModels.h"

#include "Core/Containers/ContainerHashes.h"
#include "Core/Json/JsonAccess.h"
#include "Sdk/WebApi/Runtime/RequestBodyWriters.h"

#include <utility>

namespace
{
void WriteOptionalInt32(FJsonTextWriter& Writer, const char16_t* Key, const TOptionalValue<int32>& Value)
{
    if (Value.IsSet())
    {
        WriteJsonKey(Writer, Key);
        Writer.WriteInt32(Value.GetValue());
    }
}

void WriteOptionalBool(FJsonTextWriter& Writer, const char16_t* Key, const TOptionalValue<bool>& Value)
{
    if (Value.IsSet())
    {
        WriteJsonKey(Writer, Key);
        Writer.WriteBool(Value.GetValue());
    }
}

// {"key":..,"op":..,"value":..}, the shape of a criterion and of the sort criterion.
void WriteCriterion(FJsonTextWriter& Writer, const FJsonFieldKey& Key, const FWideString& Name, const char16_t* Op,
                    const FJsonVariant& Value)
{
    WriteJsonFieldKey(Writer, Key);
    Writer.StartObject();
    WriteJsonKey(Writer, u"key");
    WriteJsonString(Writer, Name);
    WriteJsonKey(Writer, u"op");
    WriteJsonString(Writer, FWideString(Op));
    const FWideString ValueKey(u"value");
    Writer.WriteVariant(&ValueKey, Value);
    Writer.EndObject();
}
} // namespace

void WriteJsonFieldKey(FJsonTextWriter& Writer, const FJsonFieldKey& Key)
{
    if (Key.IsSet())
        Writer.WriteKey(*Key.GetValue(), Key.GetValue().Len());
}

const FJsonVariant& JsonMember(const FJsonVariant& Object, const char16_t* Key)
{
    return Object.GetMember(Key);
}

bool TryReadJsonStringMember(const FJsonVariant& Object, const char16_t* Key, FWideString& Out)
{
    return JsonMember(Object, Key).TryGetString(Out);
}

bool TryReadJsonInt32Member(const FJsonVariant& Object, const char16_t* Key, int32& Out)
{
    return TryReadJsonInt32(JsonMember(Object, Key), Out);
}

bool TryReadJsonBoolMember(const FJsonVariant& Object, const char16_t* Key, bool& Out)
{
    return JsonMember(Object, Key).TryGetBool(Out);
}

bool TryTakeJsonObject(const FJsonVariant& Value, FJsonMemberMap& Out)
{
    FJsonMemberMap* Members = Value.GetObject();
    if (Members == nullptr)
        return false;
    Out = std::move(*Members);
    return true;
}

bool FInviteModel::ReadJson(const FJsonVariant& Value, FInviteModel& Out)
{
    return ReadJsonFields(Value, Out);
}

bool FRTCParticipantModel::ReadJson(const FJsonVariant& Value, FRTCParticipantModel& Out)
{
    return Value.IsObject() && TryReadJsonStringMember(Value, u"puid", Out.Puid) &&
           TryReadJsonOptionalString(JsonMember(Value, u"token"), Out.Token) &&
           TryReadJsonOptionalString(JsonMember(Value, u"clientIp"), Out.ClientIp) &&
           TryReadJsonBoolMember(Value, u"hardMuted", Out.HardMuted);
}

void FRTCParticipantModel::WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key,
                                     const FRTCParticipantModel& Model)
{
    WriteJsonFieldKey(Writer, Key);
    Writer.StartObject();
    WriteJsonKey(Writer, u"puid");
    WriteJsonString(Writer, Model.Puid);
    WriteJsonOptionalString(Writer, u"token", Model.Token);
    WriteJsonOptionalString(Writer, u"clientIp", Model.ClientIp);
    WriteJsonKey(Writer, u"hardMuted");
    Writer.WriteBool(Model.HardMuted);
    Writer.EndObject();
}

bool FRTCRoomModel::ReadJson(const FJsonVariant& Value, FRTCRoomModel& Out)
{
    return Value.IsObject() && TryReadJsonOptionalString(JsonMember(Value, u"roomId"), Out.RoomId) &&
           TryReadJsonArray(JsonMember(Value, u"participants"), Out.Participants, &FRTCParticipantModel::ReadJson) &&
           TryReadJsonOptionalString(JsonMember(Value, u"deploymentId"), Out.DeploymentId) &&
           TryReadJsonStringMember(Value, u"clientBaseUrl", Out.ClientBaseUrl);
}

bool FAllowedPlatformsModel::ReadJson(const FJsonVariant& Value, FAllowedPlatformsModel& Out)
{
    return Value.IsObject() && TryReadJsonStringMember(Value, u"allowType", Out.AllowType) &&
           TryReadJsonOptionalArray(JsonMember(Value, u"allowedPlatformIds"), Out.AllowedPlatformIds,
                                    &TryReadJsonInt32);
}

void FAllowedPlatformsModel::WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key,
                                       const FAllowedPlatformsModel& Model)
{
    WriteJsonFieldKey(Writer, Key);
    Writer.StartObject();
    WriteJsonKey(Writer, u"allowType");
    WriteJsonString(Writer, Model.AllowType);
    if (Model.AllowedPlatformIds.IsSet())
    {
        WriteJsonKey(Writer, u"allowedPlatformIds");
        WriteJsonArray(Writer, Model.AllowedPlatformIds.GetValue(),
                       [](FJsonTextWriter& Out, int32 Id) { Out.WriteInt32(Id); });
    }
    Writer.EndObject();
}

bool ReadOptionalAllowedPlatforms(const FJsonVariant& Value, TOptionalValue<FAllowedPlatformsModel>& Out)
{
    return TryReadJsonOptionalModel(Value, Out, &FAllowedPlatformsModel::ReadJson);
}

bool FPrivateInviteModel::ReadJson(const FJsonVariant& Value, FPrivateInviteModel& Out)
{
    return Value.IsObject() && TryReadJsonOptionalString(JsonMember(Value, u"fromAccountId"), Out.FromAccountId) &&
           TryReadJsonStringMember(Value, u"toAccountId", Out.ToAccountId);
}

bool FPrivateDataModel::ReadJson(const FJsonVariant& Value, FPrivateDataModel& Out)
{
    return Value.IsObject() && TryReadJsonInt32Member(Value, u"index", Out.Index) &&
           TryReadJsonOptionalString(JsonMember(Value, u"lock"), Out.Lock) &&
           TryReadJsonArray(JsonMember(Value, u"invites"), Out.Invites, &FPrivateInviteModel::ReadJson) &&
           TryReadJsonStringArray(JsonMember(Value, u"historicalPlayers"), Out.HistoricalPlayers) &&
           TryReadJsonOptionalDateTime(JsonMember(Value, u"pendingDelete"), Out.PendingDelete);
}

bool ReadOptionalPrivateData(const FJsonVariant& Value, TOptionalValue<FPrivateDataModel>& Out)
{
    return TryReadJsonOptionalModel(Value, Out, &FPrivateDataModel::ReadJson);
}

const char16_t* FilterComparisonText(EFilterComparison Op)
{
    static constexpr const char16_t* Names[] = {
        u"EQUAL",      u"NOT_EQUAL",    u"LESS_THAN_OR_EQUAL",
        u"LESS_THAN",  u"GREATER_THAN", u"GREATER_THAN_OR_EQUAL",
        u"ONE_OF",     u"NOT_ONE_OF",   u"ANY_OF",
        u"NOT_ANY_OF", u"CONTAINS",
    };
    const uint8 Index = uint8(Op);
    return Index < sizeof(Names) / sizeof(Names[0]) ? Names[Index] : u"";
}

const char16_t* FilterSortComparisonText(EFilterSortComparison Op)
{
    return Op == EFilterSortComparison::Distance ? u"DISTANCE" : u"";
}

void FFilterCriterionModel::WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key,
                                      const FFilterCriterionModel& Model)
{
    WriteCriterion(Writer, Key, Model.Key, FilterComparisonText(Model.Op), Model.Value);
}

void FFilterSortModel::WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key, const FFilterSortModel& Model)
{
    WriteCriterion(Writer, Key, Model.Key, FilterSortComparisonText(Model.Op), Model.Value);
}

void FFilterRequestModel::WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key, const FFilterRequestModel& Model)
{
    WriteJsonFieldKey(Writer, Key);
    Writer.StartObject();
    WriteJsonKey(Writer, u"criteria");
    WriteJsonArray(Writer, Model.Criteria,
                   [](FJsonTextWriter& Out, const FFilterCriterionModel& Criterion)
                   { FFilterCriterionModel::WriteJson(Out, FJsonFieldKey(), Criterion); });
    if (Model.SortBy.IsSet())
        FFilterSortModel::WriteJson(Writer, FWideString(u"sortBy"), Model.SortBy.GetValue());
    WriteOptionalInt32(Writer, u"openPlayersRequired", Model.OpenPlayersRequired);
    WriteOptionalInt32(Writer, u"maxCurrentPlayers", Model.MaxCurrentPlayers);
    WriteOptionalInt32(Writer, u"minCurrentPlayers", Model.MinCurrentPlayers);
    WriteOptionalBool(Writer, u"seeAllSessions", Model.SeeAllSessions);
    WriteJsonKey(Writer, u"maxResults");
    Writer.WriteInt32(Model.MaxResults);
    WriteOptionalBool(Writer, u"count", Model.Count);
    if (Model.Platforms.IsSet())
        FAllowedPlatformsModel::WriteJson(Writer, FWideString(u"platforms"), Model.Platforms.GetValue());
    Writer.EndObject();
}
