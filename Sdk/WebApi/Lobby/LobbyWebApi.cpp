/// \file The "Lobby" read operations and the lobby records' readers.
#include "Sdk/WebApi/Lobby/LobbyWebApi.h"

#include "Core/Json/JsonAccess.h"

bool ReadLobbyRejoinAfterKick(const FJsonVariant& Value, ELobbyRejoinAfterKick& Out)
{
    uint8 Named = 0;
    if (!TryReadRejoinAfterKick(Value, Named))
    {
        return false;
    }
    Out = ELobbyRejoinAfterKick(Named);
    return true;
}

bool FLobbySettingsModel::ReadJson(const FJsonVariant& Value, FLobbySettingsModel& Out)
{
    return ReadMultiplayerSettings(
        Value, Out, [](const FJsonVariant&) { return true; },
        [&Out](const FJsonVariant& Rejoin) { return ReadLobbyRejoinAfterKick(Rejoin, Out.RejoinAfterKick); });
}

bool FLobbyPublicDataModel::ReadJson(const FJsonVariant& Value, FLobbyPublicDataModel& Out)
{
    return ReadMultiplayerPublicData(Value, Out);
}

bool ReadOptionalLobbyMemberData(const FJsonVariant& Value, TOptionalValue<FLobbyMemberDataModel>& Out)
{
    return TryReadJsonOptionalModel(Value, Out,
                                    [](const FJsonVariant& Outer, FLobbyMemberDataModel& Model)
                                    { return TryTakeJsonObject(JsonMember(Outer, u"memberData"), Model.MemberData); });
}

bool ReadOptionalRTCRoom(const FJsonVariant& Value, TOptionalValue<FRTCRoomModel>& Out)
{
    return TryReadJsonOptionalModel(Value, Out, &FRTCRoomModel::ReadJson);
}

bool FLobbyModel::ReadJson(const FJsonVariant& Value, FLobbyModel& Out)
{
    return Value.IsObject() && FLobbyPublicDataModel::ReadJson(JsonMember(Value, u"publicData"), Out.PublicData) &&
           ReadOptionalPrivateData(JsonMember(Value, u"privateData"), Out.PrivateData) &&
           ReadOptionalLobbyMemberData(JsonMember(Value, u"memberData"), Out.MemberData) &&
           ReadOptionalRTCRoom(JsonMember(Value, u"room"), Out.Room) &&
           TryReadJsonOptionalString(JsonMember(Value, u"requestId"), Out.RequestId) &&
           TryReadJsonStringMember(Value, u"name", Out.Name);
}

bool FLobbyListModel::ReadJson(const FJsonVariant& Value, FLobbyListModel& Out)
{
    return ReadMultiplayerList(Value, Out.Sessions, Out.Count);
}

TAV_WEB_OPERATION_DEFINE(LobbyWebApi, GetLobby, FGetLobbyOperation)
TAV_WEB_OPERATION_DEFINE(LobbyWebApi, FilterLobbies, FFilterLobbiesOperation)
TAV_WEB_OPERATION_DEFINE(LobbyWebApi, FindPlayerLobbies, FFindPlayerLobbiesOperation)
TAV_WEB_OPERATION_DEFINE(LobbyWebApi, GetAllLobbyInvites, FGetAllLobbyInvitesOperation)
TAV_WEB_OPERATION_DEFINE(LobbyWebApi, GetLobbyViaInvite, FGetLobbyViaInviteOperation)
