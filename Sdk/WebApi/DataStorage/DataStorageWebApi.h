/// \file The "DataStorage" service: the player data storage's file list with expiring links, copying and deleting
/// one stored file. The file-list models are also the title storage's match results (TitleStorageWebApi.h).
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonTextWriter.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/WebApi/Common/WebOperation.h"

// An expiring link, kept as an opaque text: it is fetched without the user's token.
struct FDataStorageLinkModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Url;
    FCalendarTime ExpiresAt;

    static bool ReadJson(const FJsonVariant& Value, FDataStorageLinkModel& Out);
    static constexpr auto JsonFields()
    {
        return std::make_tuple(
            JsonField<&FDataStorageLinkModel::Url, FJsonStringReader>(u"url"),
            JsonField<&FDataStorageLinkModel::ExpiresAt, TJsonTreeReader<&TryReadJsonDateTime>>(u"expiresAt"));
    }
};

struct FDataStorageFileMetadataModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Hash;
    FCalendarTime LastModified;
    int64 Size = 0;

    static bool ReadJson(const FJsonVariant& Value, FDataStorageFileMetadataModel& Out);
    static constexpr auto JsonFields()
    {
        using FMetadata = FDataStorageFileMetadataModel;
        return std::make_tuple(
            JsonField<&FMetadata::Hash, FJsonStringReader>(u"hash"),
            JsonField<&FMetadata::LastModified, TJsonTreeReader<&TryReadJsonDateTime>>(u"lastModified"),
            JsonField<&FMetadata::Size, TJsonTreeReader<&TryReadJsonInt64>>(u"size"));
    }
};

struct FDataStorageFileModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString FullPath;
    FWideString FilePath;
    TOptionalValue<FDataStorageLinkModel> GetLink;
    TOptionalValue<FDataStorageLinkModel> PutLink;
    TOptionalValue<FDataStorageFileMetadataModel> Metadata;
    bool bFileLocked = false;

    static bool ReadJson(const FJsonVariant& Value, FDataStorageFileModel& Out);
    static constexpr auto JsonFields()
    {
        using FFile = FDataStorageFileModel;
        using FLink = TJsonOptionalFieldsReader<FDataStorageLinkModel>;
        return std::make_tuple(
            JsonField<&FFile::FullPath, FJsonStringReader>(u"fullPath"),
            JsonField<&FFile::FilePath, FJsonStringReader>(u"filePath"), JsonField<&FFile::GetLink, FLink>(u"getLink"),
            JsonField<&FFile::PutLink, FLink>(u"putLink"),
            JsonField<&FFile::Metadata, TJsonOptionalFieldsReader<FDataStorageFileMetadataModel>>(u"metadata"),
            JsonField<&FFile::bFileLocked, TJsonTreeReader<&TryReadJsonBool>>(u"fileLocked"));
    }
};

struct FDataStorageThrottlingModel
{
    TAV_BITWISE_RELOCATABLE;
    bool bFolderThrottled = false;
    int64 MaxFileSizeBytes = 0;
    int64 MaxFolderSizeBytes = 0;
    int64 MaxFileCount = 0;

    static bool ReadJson(const FJsonVariant& Value, FDataStorageThrottlingModel& Out);
    static constexpr auto JsonFields()
    {
        using FThrottling = FDataStorageThrottlingModel;
        using FInt64 = TJsonTreeReader<&TryReadJsonInt64>;
        return std::make_tuple(
            JsonField<&FThrottling::bFolderThrottled, TJsonTreeReader<&TryReadJsonBool>>(u"folderThrottled"),
            JsonField<&FThrottling::MaxFileSizeBytes, FInt64>(u"maxFileSizeBytes"),
            JsonField<&FThrottling::MaxFolderSizeBytes, FInt64>(u"maxFolderSizeBytes"),
            JsonField<&FThrottling::MaxFileCount, FInt64>(u"maxFileCount"));
    }
};

struct FDataStorageFileListModel
{
    TAV_BITWISE_RELOCATABLE;
    TArray<FDataStorageFileModel> Files;
    TOptionalValue<FDataStorageThrottlingModel> Throttling;

    static bool ReadJson(const FJsonVariant& Value, FDataStorageFileListModel& Out);
    static constexpr auto JsonFields()
    {
        using FList = FDataStorageFileListModel;
        return std::make_tuple(
            JsonField<&FList::Files, TJsonFieldsArrayReader<FDataStorageFileModel>>(u"files"),
            JsonField<&FList::Throttling, TJsonOptionalFieldsReader<FDataStorageThrottlingModel>>(u"throttling"));
    }
};

struct FCopyFileRequestModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Source;
    FWideString Target;
    bool bCopyMetadata = false;

    // One object with all three members, behind Key when it is set.
    void WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key = FJsonFieldKey()) const;
    // The object's text; empty when the writer did not complete.
    FWideString ToJsonText() const;
};

struct FGetAccessLinkV2Params
{
    TAV_BITWISE_RELOCATABLE;
    // "deployment/<id>" and "private/<user>" span segments, each piece encoded; the file slug (a game's file name,
    // which may hold "/") is one segment.
    FWideString AppName;
    FWideString Folder;
    FWideString FileSlug;
    TOptionalValue<int32> GetDuration;
    TOptionalValue<int32> PutDuration;
    TOptionalValue<bool> Full;
    TOptionalValue<FWideString> Signature;
    TOptionalValue<int64> Expiration;
    TOptionalValue<FWideString> Locks;
};

struct FCopyFileParams
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<FWideString> Locks;
    FCopyFileRequestModel Body;
};

struct FDeleteDataParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString AppName;
    FWideString Folder;
    FWideString FileSlug;
    TOptionalValue<FWideString> Locks;
};

void WriteCopyFileBody(FJsonTextWriter& Writer, const FCopyFileParams& Params);

struct FGetAccessLinkV2Operation : FWebOperationDefaults
{
    using ParamsType = FGetAccessLinkV2Params;
    static constexpr const char16_t* ServiceName = u"DataStorage";
    static constexpr const char16_t* OperationName = u"GetAccessLinkV2";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/v2/access/{appname}/{folder}/{fileslug}";
    static constexpr auto Path =
        std::make_tuple(PathSegments(u"appname", &ParamsType::AppName), PathSegments(u"folder", &ParamsType::Folder),
                        PathSegment(u"fileslug", &ParamsType::FileSlug));
    static constexpr auto Query =
        std::make_tuple(Item(u"getDuration", &ParamsType::GetDuration), Item(u"putDuration", &ParamsType::PutDuration),
                        Item(u"full", &ParamsType::Full), Item(u"x-vell-signature", &ParamsType::Signature),
                        Item(u"x-vell-expiration", &ParamsType::Expiration));
    static constexpr auto Headers = std::make_tuple(Header(u"x-vell-locks", &ParamsType::Locks));
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FDataStorageFileListModel> Response{&FDataStorageFileListModel::ReadJson};
};

struct FCopyFileOperation : FWebOperationDefaults
{
    using ParamsType = FCopyFileParams;
    static constexpr const char16_t* ServiceName = u"DataStorage";
    static constexpr const char16_t* OperationName = u"CopyFile";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/v1/copy";
    static constexpr auto Headers = std::make_tuple(Header(u"x-vell-locks", &ParamsType::Locks));
    static constexpr auto Body = JsonBody(&WriteCopyFileBody);
};

// An empty file slug builds no request: the DELETE would reach the whole folder.
struct FDeleteDataOperation : FWebOperationDefaults
{
    using ParamsType = FDeleteDataParams;
    static constexpr const char16_t* ServiceName = u"DataStorage";
    static constexpr const char16_t* OperationName = u"DeleteData";
    static constexpr EWebVerb Verb = EWebVerb::Delete;
    static constexpr const char16_t* PathTemplate = u"/v1/data/{appname}/{folder}/{fileslug}";
    static constexpr auto Path =
        std::make_tuple(PathSegments(u"appname", &ParamsType::AppName), PathSegments(u"folder", &ParamsType::Folder),
                        PathSegment(u"fileslug", &ParamsType::FileSlug));
    static constexpr auto Headers = std::make_tuple(Header(u"x-vell-locks", &ParamsType::Locks));
};

namespace DataStorageWebApi
{
TAV_WEB_OPERATION(GetAccessLinkV2, FGetAccessLinkV2Operation);
TAV_WEB_OPERATION(CopyFile, FCopyFileOperation);
TAV_WEB_OPERATION(DeleteData, FDeleteDataOperation);
} // namespace DataStorageWebApi
