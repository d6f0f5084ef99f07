/// \file The "StatsIngest" operation and its body writers.
#include "Sdk/WebApi/StatsIngest/StatsIngestWebApi.h"

namespace
{
void WriteKey(FJsonTextWriter& Writer, const FJsonFieldKey& Key)
{
    if (Key.IsSet())
        Writer.WriteKey(*Key.GetValue(), Key.GetValue().Len());
}
} // namespace

void FStatIngestModel::WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key) const
{
    WriteKey(Writer, Key);
    Writer.StartObject();
    WriteJsonKey(Writer, u"statName");
    WriteJsonString(Writer, StatName);
    WriteJsonKey(Writer, u"ingestAmount");
    Writer.WriteInt32(IngestAmount);
    Writer.EndObject();
}

void FPlayerStatsIngestModel::WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key) const
{
    WriteKey(Writer, Key);
    Writer.StartObject();
    WriteJsonKey(Writer, u"playerId");
    WriteJsonString(Writer, PlayerId);
    WriteJsonKey(Writer, u"stats");
    WriteJsonArray(Writer, Stats, [](FJsonTextWriter& Out, const FStatIngestModel& Stat) { Stat.WriteJson(Out); });
    Writer.EndObject();
}

void FIngestStatsRequestModel::WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key) const
{
    WriteKey(Writer, Key);
    Writer.StartObject();
    WriteJsonKey(Writer, u"timestamp");
    Writer.WriteInt64(Timestamp);
    WriteJsonKey(Writer, u"deploymentId");
    WriteJsonString(Writer, DeploymentId);
    WriteJsonKey(Writer, u"stats");
    WriteJsonArray(Writer, Stats,
                   [](FJsonTextWriter& Out, const FPlayerStatsIngestModel& Player) { Player.WriteJson(Out); });
    Writer.EndObject();
}

void WriteIngestStatsBody(FJsonTextWriter& Writer, const FIngestStatsParams& Params)
{
    Params.Body.WriteJson(Writer);
}

TAV_WEB_OPERATION_DEFINE(StatsIngestWebApi, IngestStats, FIngestStatsOperation)
