/// \file The "DataStorage" operations, the file-list readers and the copy body writer.
#include "Sdk/WebApi/DataStorage/DataStorageWebApi.h"

bool FDataStorageLinkModel::ReadJson(const FJsonVariant& Value, FDataStorageLinkModel& Out)
{
    return ReadJsonFields(Value, Out);
}

bool FDataStorageFileMetadataModel::ReadJson(const FJsonVariant& Value, FDataStorageFileMetadataModel& Out)
{
    return ReadJsonFields(Value, Out);
}

bool FDataStorageFileModel::ReadJson(const FJsonVariant& Value, FDataStorageFileModel& Out)
{
    return ReadJsonFields(Value, Out);
}

bool FDataStorageThrottlingModel::ReadJson(const FJsonVariant& Value, FDataStorageThrottlingModel& Out)
{
    return ReadJsonFields(Value, Out);
}

bool FDataStorageFileListModel::ReadJson(const FJsonVariant& Value, FDataStorageFileListModel& Out)
{
    return ReadJsonFields(Value, Out);
}

void FCopyFileRequestModel::WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key) const
{
    if (Key.IsSet())
        Writer.WriteKey(*Key.GetValue(), Key.GetValue().Len());
    Writer.StartObject();
    WriteJsonKey(Writer, u"source");
    WriteJsonString(Writer, Source);
    WriteJsonKey(Writer, u"target");
    WriteJsonString(Writer, Target);
    WriteJsonKey(Writer, u"copyMetadata");
    Writer.WriteBool(bCopyMetadata);
    Writer.EndObject();
}

FWideString FCopyFileRequestModel::ToJsonText() const
{
    FWideString Text;
    WriteRequestBodyJson([this](FJsonTextWriter& Writer) { WriteJson(Writer); }, Text);
    return Text;
}

void WriteCopyFileBody(FJsonTextWriter& Writer, const FCopyFileParams& Params)
{
    Params.Body.WriteJson(Writer);
}

TAV_WEB_OPERATION_DEFINE(DataStorageWebApi, GetAccessLinkV2, FGetAccessLinkV2Operation)
TAV_WEB_OPERATION_DEFINE(DataStorageWebApi, CopyFile, FCopyFileOperation)
TAV_WEB_OPERATION_DEFINE(DataStorageWebApi, DeleteData, FDeleteDataOperation)
