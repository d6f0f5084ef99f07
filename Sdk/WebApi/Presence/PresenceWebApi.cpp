/// \file The "Presence" operations, the document readers and the update writer.
#include "Sdk/WebApi/Presence/PresenceWebApi.h"

namespace
{
constexpr const char16_t* StatusTexts[] = {u"online", u"dnd", u"away", u"xa", u"offline"};

// Tries the texts in table order; Count limits the table (the namespace status has no "offline").
bool ParseStatusIndex(const FWideString& Text, int32 Count, uint8& Out)
{
    for (int32 Index = 0; Index < Count; ++Index)
    {
        if (Text.EqualsIgnoreCase(StatusTexts[Index]))
        {
            Out = uint8(Index);
            return true;
        }
    }
    return false;
}

bool ReadStringMap(const FJsonVariant& Value, FPresenceStringMap& Out)
{
    return TryReadJsonObjectMap(Value, Out, &TryReadJsonString);
}

bool ReadOptionalStringMap(const FJsonVariant& Value, TOptionalValue<FPresenceStringMap>& Out)
{
    return TryReadJsonOptionalModel(Value, Out, &ReadStringMap);
}

void WriteStringMap(FJsonTextWriter& Writer, const FPresenceStringMap& Map)
{
    Writer.StartObject();
    for (const auto& Entry : Map)
    {
        Writer.WriteKey(*Entry.Key, Entry.Key.Len());
        Writer.WriteString(*Entry.Value, Entry.Value.Len());
    }
    Writer.EndObject();
}
} // namespace

bool TryParsePresenceStatus(const FWideString& Text, EPresenceStatus& Out)
{
    uint8 Index = 0;
    if (!ParseStatusIndex(Text, 5, Index))
        return false;
    Out = EPresenceStatus(Index);
    return true;
}

bool TryParseNamespacePresenceStatus(const FWideString& Text, ENamespacePresenceStatus& Out)
{
    uint8 Index = 0;
    if (!ParseStatusIndex(Text, 4, Index))
        return false;
    Out = ENamespacePresenceStatus(Index);
    return true;
}

const char16_t* NamespacePresenceStatusText(ENamespacePresenceStatus Status)
{
    return uint8(Status) < 4 ? StatusTexts[uint8(Status)] : u"";
}

bool FPresenceActivityModel::ReadJson(const FJsonVariant& Json, FPresenceActivityModel& Out)
{
    return Json.IsObject() && TryReadJsonOptionalString(Json.GetMember(u"value"), Out.Value);
}

bool FPresenceConnectionModel::ReadJson(const FJsonVariant& Json, FPresenceConnectionModel& Out)
{
    return Json.IsObject() && TryReadJsonOptionalString(Json.GetMember(u"id"), Out.Id) &&
           ReadOptionalStringMap(Json.GetMember(u"props"), Out.Props);
}

bool FNamespacePresenceModel::ReadJson(const FJsonVariant& Json, FNamespacePresenceModel& Out)
{
    const FWideString* Status = nullptr;
    return Json.IsObject() && Json.GetMember(u"ns").TryGetString(Out.Ns) &&
           TryReadJsonOptionalString(Json.GetMember(u"productId"), Out.ProductId) &&
           TryReadJsonOptionalString(Json.GetMember(u"appId"), Out.AppId) &&
           (Status = Json.GetMember(u"status").GetString()) != nullptr &&
           TryParseNamespacePresenceStatus(*Status, Out.Status) &&
           TryReadJsonOptionalModel(Json.GetMember(u"activity"), Out.Activity, &FPresenceActivityModel::ReadJson) &&
           ReadOptionalStringMap(Json.GetMember(u"props"), Out.Props) &&
           TryReadJsonOptionalArray(Json.GetMember(u"conns"), Out.Conns, &FPresenceConnectionModel::ReadJson);
}

bool FPresenceModel::ReadJson(const FJsonVariant& Json, FPresenceModel& Out)
{
    const FWideString* Status = nullptr;
    return Json.IsObject() && Json.GetMember(u"accountId").TryGetString(Out.AccountId) &&
           (Status = Json.GetMember(u"status").GetString()) != nullptr && TryParsePresenceStatus(*Status, Out.Status) &&
           TryReadJsonArray(Json.GetMember(u"perNs"), Out.PerNs, &FNamespacePresenceModel::ReadJson);
}

void FPresenceUpdateModel::WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key) const
{
    if (Key.IsSet())
        Writer.WriteKey(*Key.GetValue(), Key.GetValue().Len());
    Writer.StartObject();
    if (Status.IsSet())
    {
        WriteJsonKey(Writer, u"status");
        WriteJsonString(Writer, FWideString(NamespacePresenceStatusText(Status.GetValue())));
    }
    if (Activity.IsSet())
    {
        WriteJsonKey(Writer, u"activity");
        Writer.StartObject();
        WriteJsonOptionalString(Writer, u"value", Activity.GetValue().Value);
        Writer.EndObject();
    }
    if (Props.IsSet())
    {
        WriteJsonKey(Writer, u"props");
        WriteStringMap(Writer, Props.GetValue());
    }
    WriteJsonKey(Writer, u"conn");
    Writer.StartObject();
    WriteJsonKey(Writer, u"props");
    WriteStringMap(Writer, Conn.Props);
    Writer.EndObject();
    Writer.EndObject();
}

void WriteSetPresenceBody(FJsonTextWriter& Writer, const FSetPresenceParams& Params)
{
    Params.Update.WriteJson(Writer);
}

TAV_WEB_OPERATION_DEFINE(PresenceWebApi, SetPresence, FSetPresenceOperation)
TAV_WEB_OPERATION_DEFINE(PresenceWebApi, UnsetPresence, FUnsetPresenceOperation)
