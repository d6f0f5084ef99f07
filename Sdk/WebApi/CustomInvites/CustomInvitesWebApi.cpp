/// \file The "CustomInvites" operations and their body writers.
#include "Sdk/WebApi/CustomInvites/CustomInvitesWebApi.h"

const char16_t* CustomInviteSignalTypeText(ECustomInviteSignalType Type)
{
    switch (Type)
    {
    case ECustomInviteSignalType::IntentToPlay:
        return u"IntentToPlay";
    case ECustomInviteSignalType::IntentToPlayAccepted:
        return u"IntentToPlayAccepted";
    case ECustomInviteSignalType::IntentToPlayDeclined:
        return u"IntentToPlayDeclined";
    }
    return u"";
}

void FCustomInviteMessageModel::WriteJson(FJsonTextWriter& Writer) const
{
    Writer.StartObject();
    FJsonWriter::WriteStringField(Writer, FWideString(u"toPuid"), ToPuid);
    WriteJsonKey(Writer, u"version");
    Writer.WriteInt32(Version);
    WriteJsonKey(Writer, u"inviteId");
    WriteJsonString(Writer, InviteId);
    WriteJsonKey(Writer, u"payload");
    WriteJsonString(Writer, Payload);
    Writer.EndObject();
}

void FCustomInviteSignalModel::WriteJson(FJsonTextWriter& Writer) const
{
    Writer.StartObject();
    FJsonWriter::WriteStringField(Writer, FWideString(u"from"), From);
    FJsonWriter::WriteStringField(Writer, FWideString(u"to"), To);
    WriteJsonKey(Writer, u"signalType");
    WriteJsonString(Writer, FWideString(CustomInviteSignalTypeText(SignalType)));
    WriteJsonKey(Writer, u"additionalInfo");
    Writer.StartObject();
    for (const auto& Entry : AdditionalInfo)
        Writer.WriteVariant(&Entry.Key, Entry.Value);
    Writer.EndObject();
    Writer.EndObject();
}

TAV_WEB_OPERATION_DEFINE(CustomInvitesWebApi, SendClientInviteMessageRoute, FSendClientInviteMessageRouteOperation)
TAV_WEB_OPERATION_DEFINE(CustomInvitesWebApi, SendSignalRoute, FSendSignalRouteOperation)
