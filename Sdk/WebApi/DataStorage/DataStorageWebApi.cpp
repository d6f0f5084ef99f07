/// \file The "DataStorage" operations, the file-list readers and the copy body writer.
#include "Sdk/WebApi/DataStorage/DataStorageWebApi.h"

bool FDataStorageLinkModel::ReadJson(const FJsonVariant& Value, FDataStorageLinkModel& Out)
{
    return Value.IsObject() && Value.GetMember(u"url").TryGetString(Out.Url) &&
           Value.GetMember(u"expiresAt").TryGetDateTime(Out.ExpiresAt);
}

bool FDataStorageLinkModel::ReadJsonOptional(const FJsonVariant& Value, TOptionalValue<FDataStorageLinkModel>& Out)
{
    return TryReadJsonOptionalModel(Value, Out, &FDataStorageLinkModel::ReadJson);
}

bool FDataStorageFileMetadataModel::ReadJson(const FJsonVariant& Value, FDataStorageFileMetadataModel& Out)
{
    return Value.IsObject() && Value.GetMember(u"hash").TryGetString(Out.Hash) &&
           Value.GetMember(u"lastModified").TryGetDateTime(Out.LastModified) &&
           Value.GetMember(u"size").TryGetInt64(Out.Size);
}

bool FDataStorageFileModel::ReadJson(const FJsonVariant& Value, FDataStorageFileModel& Out)
{
    return Value.IsObject() && Value.GetMember(u"fullPath").TryGetString(Out.FullPath) &&
           Value.GetMember(u"filePath").TryGetString(Out.FilePath) &&
           FDataStorageLinkModel::ReadJsonOptional(Value.GetMember(u"getLink"), Out.GetLink) &&
           FDataStorageLinkModel::ReadJsonOptional(Value.GetMember(u"putLink"), Out.PutLink) &&
           TryReadJsonOptionalModel(Value.GetMember(u"metadata"), Out.Metadata,
                                    &FDataStorageFileMetadataModel::ReadJson) &&
           Value.GetMember(u"fileLocked").TryGetBool(Out.bFileLocked);
}

bool FDataStorageThrottlingModel::ReadJson(const FJsonVariant& Value, FDataStorageThrottlingModel& Out)
{
    return Value.IsObject() && Value.GetMember(u"folderThrottled").TryGetBool(Out.bFolderThrottled) &&
           Value.GetMember(u"maxFileSizeBytes").TryGetInt64(Out.MaxFileSizeBytes) &&
           Value.GetMember(u"maxFolderSizeBytes").TryGetInt64(Out.MaxFolderSizeBytes) &&
           Value.GetMember(u"maxFileCount").TryGetInt64(Out.MaxFileCount);
}

bool ReadJsonDataStorageFileArray(const FJsonVariant& Value, TArray<FDataStorageFileModel>& Out)
{
    return TryReadJsonArray(Value, Out, &FDataStorageFileModel::ReadJson);
}

bool FDataStorageFileListModel::ReadJson(const FJsonVariant& Value, FDataStorageFileListModel& Out)
{
    return Value.IsObject() && ReadJsonDataStorageFileArray(Value.GetMember(u"files"), Out.Files) &&
           TryReadJsonOptionalModel(Value.GetMember(u"throttling"), Out.Throttling,
                                    &FDataStorageThrottlingModel::ReadJson);
}

void FCopyFileRequestModel::WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key) const
{
    if (Key.IsSet())
    {
        Writer.WriteKey(*Key.GetValue(), Key.GetValue().Len());
    }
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
