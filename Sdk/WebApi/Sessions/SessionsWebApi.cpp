/// \file The "Sessions" operations and the session records' readers and writers.
#include "Sdk/WebApi/Sessions/SessionsWebApi.h"

#include "Core/Json/JsonAccess.h"
#include "Sdk/WebApi/Runtime/RequestBodyWriters.h"

namespace
{
void WriteBoolMember(FJsonTextWriter& Writer, const char16_t* Key, bool Value)
{
    WriteJsonKey(Writer, Key);
    Writer.WriteBool(Value);
}

void WriteInt32Member(FJsonTextWriter& Writer, const char16_t* Key, int32 Value)
{
    WriteJsonKey(Writer, Key);
    Writer.WriteInt32(Value);
}

void WriteStringMember(FJsonTextWriter& Writer, const char16_t* Key, const FWideString& Value)
{
    WriteJsonKey(Writer, Key);
    WriteJsonString(Writer, Value);
}
} // namespace

bool FSessionSettingsModel::ReadJson(const FJsonVariant& Value, FSessionSettingsModel& Out)
{
    return ReadJsonFields(Value, Out);
}

void FSessionSettingsModel::WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key,
                                      const FSessionSettingsModel& Model)
{
    WriteJsonFieldKey(Writer, Key);
    Writer.StartObject();
    WriteInt32Member(Writer, u"maxPublicPlayers", Model.MaxPublicPlayers);
    WriteBoolMember(Writer, u"allowInvites", Model.AllowInvites);
    WriteBoolMember(Writer, u"shouldAdvertise", Model.ShouldAdvertise);
    WriteBoolMember(Writer, u"allowReadById", Model.AllowReadById);
    WriteBoolMember(Writer, u"allowJoinViaPresence", Model.AllowJoinViaPresence);
    WriteBoolMember(Writer, u"allowJoinInProgress", Model.AllowJoinInProgress);
    WriteBoolMember(Writer, u"allowConferenceRoom", Model.AllowConferenceRoom);
    WriteBoolMember(Writer, u"checkSanctions", Model.CheckSanctions);
    WriteBoolMember(Writer, u"allowMigration", Model.AllowMigration);
    WriteStringMember(Writer, u"rejoinAfterKick", Model.RejoinAfterKick);
    if (Model.Platforms.IsSet())
        FAllowedPlatformsModel::WriteJson(Writer, FWideString(u"platforms"), Model.Platforms.GetValue());
    Writer.EndObject();
}

bool FSessionModel::ReadJson(const FJsonVariant& Value, FSessionModel& Out)
{
    return ReadJsonFields(Value, Out);
}

void FSessionModel::WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key, const FSessionModel& Model)
{
    WriteJsonFieldKey(Writer, Key);
    Writer.StartObject();
    WriteStringMember(Writer, u"deployment", Model.Deployment);
    WriteStringMember(Writer, u"id", Model.Id);
    WriteStringMember(Writer, u"bucket", Model.Bucket);
    FSessionSettingsModel::WriteJson(Writer, FWideString(u"settings"), Model.Settings);
    WriteInt32Member(Writer, u"totalPlayers", Model.TotalPlayers);
    WriteInt32Member(Writer, u"openPublicPlayers", Model.OpenPublicPlayers);
    FJsonWriter::WriteStringArrayField(Writer, FWideString(u"publicPlayers"), Model.PublicPlayers);
    WriteBoolMember(Writer, u"started", Model.Started);
    FJsonWriter::WriteOptionalDateTimeField(Writer, FWideString(u"lastUpdated"), Model.LastUpdated);
    WriteJsonKey(Writer, u"attributes");
    Writer.StartObject();
    for (const auto& Member : Model.Attributes)
        Writer.WriteVariant(&Member.Key, Member.Value);
    Writer.EndObject();
    if (Model.Owner.IsSet())
        WriteStringMember(Writer, u"owner", Model.Owner.GetValue());
    if (Model.OwnerPlatformId.IsSet())
        WriteInt32Member(Writer, u"ownerPlatformId", Model.OwnerPlatformId.GetValue());
    Writer.EndObject();
}

bool FSessionResponseModel::ReadJson(const FJsonVariant& Value, FSessionResponseModel& Out)
{
    return ReadJsonFields(Value, Out);
}

bool FSessionListModel::ReadJson(const FJsonVariant& Value, FSessionListModel& Out)
{
    return ReadJsonFields(Value, Out);
}

void FModifyPlayersModel::WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key, const FModifyPlayersModel& Model)
{
    WriteJsonFieldKey(Writer, Key);
    Writer.StartObject();
    WriteBoolMember(Writer, u"addPlayers", Model.AddPlayers);
    FJsonWriter::WriteStringArrayField(Writer, FWideString(u"players"), Model.Players);
    Writer.EndObject();
}

bool FModifyPlayersResultModel::ReadJson(const FJsonVariant& Value, FModifyPlayersResultModel& Out)
{
    return Value.IsObject() && TryReadJsonStringArray(JsonMember(Value, u"addedPlayers"), Out.AddedPlayers) &&
           TryReadJsonStringArray(JsonMember(Value, u"removedPlayers"), Out.RemovedPlayers) &&
           TryReadJsonStringArray(JsonMember(Value, u"sanctionedPlayers"), Out.SanctionedPlayers);
}

TAV_WEB_OPERATION_DEFINE(SessionsWebApi, CreateSession, FCreateSessionOperation)
TAV_WEB_OPERATION_DEFINE(SessionsWebApi, UpsertSession, FUpsertSessionOperation)
TAV_WEB_OPERATION_DEFINE(SessionsWebApi, GetSession, FGetSessionOperation)
TAV_WEB_OPERATION_DEFINE(SessionsWebApi, DeleteSession, FDeleteSessionOperation)
TAV_WEB_OPERATION_DEFINE(SessionsWebApi, HeartbeatSession, FHeartbeatSessionOperation)
TAV_WEB_OPERATION_DEFINE(SessionsWebApi, GetAllInvites, FGetAllInvitesOperation)
TAV_WEB_OPERATION_DEFINE(SessionsWebApi, InvitePlayer, FInvitePlayerOperation)
TAV_WEB_OPERATION_DEFINE(SessionsWebApi, DeclineInvite, FDeclineInviteOperation)
TAV_WEB_OPERATION_DEFINE(SessionsWebApi, JoinSession, FJoinSessionOperation)
TAV_WEB_OPERATION_DEFINE(SessionsWebApi, ModifyPlayers, FModifyPlayersOperation)
TAV_WEB_OPERATION_DEFINE(SessionsWebApi, StartSession, FStartSessionOperation)
TAV_WEB_OPERATION_DEFINE(SessionsWebApi, StopSession, FStopSessionOperation)
TAV_WEB_OPERATION_DEFINE(SessionsWebApi, GetSessionViaInvite, FGetSessionViaInviteOperation)
TAV_WEB_OPERATION_DEFINE(SessionsWebApi, FilterSessions, FFilterSessionsOperation)
TAV_WEB_OPERATION_DEFINE(SessionsWebApi, FilterByPlayer, FFilterByPlayerOperation)
