/// \file The "AntiCheat" operations and the game status reader.
#include "Sdk/WebApi/AntiCheat/AntiCheatWebApi.h"

bool FAntiCheatGameStatusModel::ReadJson(const FJsonVariant& Value, FAntiCheatGameStatusModel& Out)
{
    return Value.IsObject() && Value.GetMember(u"serverKick").TryGetBool(Out.bServerKick);
}

TAV_WEB_OPERATION_DEFINE(AntiCheatWebApi, ClientMessage, FAntiCheatClientMessageOperation)
TAV_WEB_OPERATION_DEFINE(AntiCheatWebApi, ClientMessageBatch, FAntiCheatClientMessageBatchOperation)
TAV_WEB_OPERATION_DEFINE(AntiCheatWebApi, GameStatus, FAntiCheatGameStatusOperation)
