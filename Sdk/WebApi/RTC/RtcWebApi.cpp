/// \file The "RTC" room operations and their request bodies.
#include "Sdk/WebApi/RTC/RtcWebApi.h"

#include "Sdk/WebApi/Runtime/RequestBodyWriters.h"

void FJoinRoomRequestModel::WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key,
                                      const FJoinRoomRequestModel& Model)
{
    WriteJsonFieldKey(Writer, Key);
    WriteJsonObjectWithArray(Writer, u"participants", Model.Participants,
                             [](FJsonTextWriter& Out, const FRTCParticipantModel& Participant)
                             { FRTCParticipantModel::WriteJson(Out, FJsonFieldKey(), Participant); });
}

void FModifyParticipantRequestModel::WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key,
                                               const FModifyParticipantRequestModel& Model)
{
    WriteJsonFieldKey(Writer, Key);
    Writer.StartObject();
    WriteJsonKey(Writer, u"hardMuted");
    Writer.WriteBool(Model.HardMuted);
    Writer.EndObject();
}

TAV_WEB_OPERATION_DEFINE(RtcWebApi, JoinRoom, FJoinRoomOperation)
TAV_WEB_OPERATION_DEFINE(RtcWebApi, RemoveParticipant, FRemoveParticipantOperation)
TAV_WEB_OPERATION_DEFINE(RtcWebApi, ModifyParticipant, FModifyParticipantOperation)
