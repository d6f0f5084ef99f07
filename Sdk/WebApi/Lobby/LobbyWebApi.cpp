/// \file The "Lobby" read operations and the lobby records' readers.
#include "Sdk/WebApi/Lobby/LobbyWebApi.h"

#include "Core/Json/JsonAccess.h"

bool ReadLobbyRejoinAfterKick(const FJsonVariant& Value, ELobbyRejoinAfterKick& Out)
{
    uint8 Named = 0;
    if (!TryReadRejoinAfterKick(Value, Named))
        return false;
    Out = ELobbyRejoinAfterKick(Named);
    return true;
}

bool FLobbySettingsModel::ReadJson(const FJsonVariant& Value, FLobbySettingsModel& Out)
{
    return ReadJsonFields(Value, Out);
}

bool FLobbyPublicDataModel::ReadJson(const FJsonVariant& Value, FLobbyPublicDataModel& Out)
{
    return ReadJsonFields(Value, Out);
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
    return ReadJsonFields(Value, Out);
}

bool FLobbyListModel::ReadJson(const FJsonVariant& Value, FLobbyListModel& Out)
{
    return ReadJsonFields(Value, Out);
}

TAV_WEB_OPERATION_DEFINE(LobbyWebApi, GetLobby, FGetLobbyOperation)
TAV_WEB_OPERATION_DEFINE(LobbyWebApi, FilterLobbies, FFilterLobbiesOperation)
TAV_WEB_OPERATION_DEFINE(LobbyWebApi, FindPlayerLobbies, FFindPlayerLobbiesOperation)
TAV_WEB_OPERATION_DEFINE(LobbyWebApi, GetAllLobbyInvites, FGetAllLobbyInvitesOperation)
TAV_WEB_OPERATION_DEFINE(LobbyWebApi, GetLobbyViaInvite, FGetLobbyViaInviteOperation)
