/// \file The "Metrics" operation, the event writer and the created-sessions reader.
#include "Sdk/WebApi/Metrics/MetricsWebApi.h"

namespace
{
void WriteOptionalString(FJsonTextWriter& Writer, const char16_t* Key, const TOptionalValue<FWideString>& Text)
{
    if (Text.IsSet())
    {
        WriteJsonKey(Writer, Key);
        WriteJsonString(Writer, Text.GetValue());
    }
}
} // namespace

void FBackendEventModel::WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key) const
{
    if (Key.IsSet())
    {
        Writer.WriteKey(*Key.GetValue(), Key.GetValue().Len());
    }
    Writer.StartObject();
    WriteJsonKey(Writer, u"EventName");
    WriteJsonString(Writer, EventName);
    WriteOptionalString(Writer, u"accountId", AccountId);
    WriteOptionalString(Writer, u"playerName", PlayerName);
    if (ControllerType.IsSet())
    {
        WriteJsonKey(Writer, u"controllerType");
        Writer.WriteInt32(ControllerType.GetValue());
    }
    WriteOptionalString(Writer, u"serverIp", ServerIp);
    WriteOptionalString(Writer, u"gameSessionId", GameSessionId);
    WriteOptionalString(Writer, u"platform", Platform);
    WriteOptionalString(Writer, u"machineId", MachineId);
    WriteOptionalString(Writer, u"backendSessionId", BackendSessionId);
    WriteOptionalString(Writer, u"source", Source);
    WriteOptionalString(Writer, u"deploymentId", DeploymentId);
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
