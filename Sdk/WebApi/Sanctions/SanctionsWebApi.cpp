/// \file The "Sanctions" operation and its readers.
#include "Sdk/WebApi/Sanctions/SanctionsWebApi.h"

bool FCompactSanctionModel::ReadJson(const FJsonVariant& Value, FCompactSanctionModel& Out)
{
    return Value.IsObject() && TryReadJsonOptionalString(Value.GetMember(u"referenceId"), Out.ReferenceId) &&
           TryReadJsonOptionalInt64(Value.GetMember(u"timestamp"), Out.Timestamp) &&
           TryReadJsonOptionalString(Value.GetMember(u"action"), Out.Action) &&
           TryReadJsonOptionalInt64(Value.GetMember(u"expirationTimestamp"), Out.ExpirationTimestamp);
}

bool FCompactSanctionListModel::ReadJson(const FJsonVariant& Value, FCompactSanctionListModel& Out)
{
    return Value.IsObject() &&
           TryReadJsonOptionalArray(Value.GetMember(u"elements"), Out.Elements, &FCompactSanctionModel::ReadJson) &&
           TryReadJsonOptionalObject(Value.GetMember(u"paging"), Out.Paging);
}

TAV_WEB_OPERATION_DEFINE(SanctionsWebApi, PublicGetCompactPlayerSanctions, FPublicGetCompactPlayerSanctionsOperation)
