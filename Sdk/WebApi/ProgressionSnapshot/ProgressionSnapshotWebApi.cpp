/// \file The "ProgressionSnapshot" operations and the entry writer.
#include "Sdk/WebApi/ProgressionSnapshot/ProgressionSnapshotWebApi.h"

void FProgressionEntryModel::WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& JsonKey) const
{
    if (JsonKey.IsSet())
        Writer.WriteKey(*JsonKey.GetValue(), JsonKey.GetValue().Len());
    Writer.StartObject();
    WriteJsonKey(Writer, u"key");
    WriteJsonString(Writer, Key);
    WriteJsonKey(Writer, u"value");
    WriteJsonString(Writer, Value);
    Writer.EndObject();
}

void WritePostSnapshotBody(FJsonTextWriter& Writer, const FPostSnapshotParams& Params)
{
    WriteJsonArray(Writer, Params.Progression,
                   [](FJsonTextWriter& Out, const FProgressionEntryModel& Entry) { Entry.WriteJson(Out); });
}

TAV_WEB_OPERATION_DEFINE(ProgressionSnapshotWebApi, PostSnapshot, FPostSnapshotOperation)
TAV_WEB_OPERATION_DEFINE(ProgressionSnapshotWebApi, DeleteSnapshot, FDeleteSnapshotOperation)
