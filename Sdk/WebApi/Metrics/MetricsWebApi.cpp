/// \file The "Metrics" operation, the event writer and the created-sessions reader.
#include "Sdk/WebApi/Metrics/MetricsWebApi.h"

void FBackendEventModel::WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key) const
{
    if (Key.IsSet())
        Writer.WriteKey(*Key.GetValue(), Key.GetValue().Len());
    Writer.StartObject();
    WriteJsonKey(Writer, u"EventName");
    WriteJsonString(Writer, EventName);
    WriteJsonOptionalString(Writer, u"accountId", AccountId);
    WriteJsonOptionalString(Writer, u"playerName", PlayerName);
    if (ControllerType.IsSet())
    {
        WriteJsonKey(Writer, u"controllerType");
        Writer.WriteInt32(ControllerType.GetValue());
    }
    WriteJsonOptionalString(Writer, u"serverIp", ServerIp);
    WriteJsonOptionalString(Writer, u"gameSessionId", GameSessionId);
    WriteJsonOptionalString(Writer, u"platform", Platform);
    WriteJsonOptionalString(Writer, u"machineId", MachineId);
    WriteJsonOptionalString(Writer, u"backendSessionId", BackendSessionId);
    WriteJsonOptionalString(Writer, u"source", Source);
    WriteJsonOptionalString(Writer, u"deploymentId", DeploymentId);
    Writer.EndObject();
}

bool FSendBackendEventResponseModel::ReadJson(const FJsonVariant& Value, FSendBackendEventResponseModel& Out)
{
    return Value.IsObject() &&
           TryReadJsonOptionalArray(Value.GetMember(u"createdSessions"), Out.CreatedSessions, &TryReadJsonSharedObject);
}

void WriteSendBackendEventBody(FJsonTextWriter& Writer, const FSendBackendEventParams& Params)
{
    WriteJsonObjectWithArray(Writer, u"Events", Params.Events,
                             [](FJsonTextWriter& Out, const FBackendEventModel& Event) { Event.WriteJson(Out); });
}

TAV_WEB_OPERATION_DEFINE(MetricsWebApi, SendBackendEvent, FSendBackendEventOperation)
