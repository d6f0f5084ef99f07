/// \file The "TitleStorage" match operations: file names or tags to expiring access links. Their answer is the data
/// storage's file list, read by the same models (the names here are aliases).
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Sdk/WebApi/Common/WebOperation.h"
#include "Sdk/WebApi/DataStorage/DataStorageWebApi.h"

using FFileAccessResponseModel = FDataStorageFileListModel;
using FFileAccessModel = FDataStorageFileModel;
using FAccessLinkModel = FDataStorageLinkModel;
using FFileMetadataModel = FDataStorageFileMetadataModel;
using FFolderThrottlingModel = FDataStorageThrottlingModel;

struct FMatchBulkPathLinkRequestModel
{
    TAV_BITWISE_RELOCATABLE;
    TArray<FWideString> Files;
};

struct FMatchTagRequestModel
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<TArray<FWideString>> Tags;
};

// AppName "deployment/<id>" spans two segments; Folder and the slug or tag are one encoded segment each.
struct FMatchBulkPathLinkParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString AppName;
    FWideString Folder;
    FWideString MatchSlug;
    TOptionalValue<int32> GetDuration;
    TOptionalValue<int32> PutDuration;
    TOptionalValue<FWideString> Locks;
    FMatchBulkPathLinkRequestModel Body;
};

struct FMatchTagParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString AppName;
    FWideString Folder;
    FWideString Tag;
    TOptionalValue<int32> GetDuration;
    TOptionalValue<int32> PutDuration;
    TOptionalValue<FWideString> Locks;
    FMatchTagRequestModel Body;
};

void WriteMatchBulkPathLinkBody(FJsonTextWriter& Writer, const FMatchBulkPathLinkParams& Params);
void WriteMatchTagBody(FJsonTextWriter& Writer, const FMatchTagParams& Params);

struct FMatchBulkPathLinkOperation : FWebOperationDefaults
{
    using ParamsType = FMatchBulkPathLinkParams;
    static constexpr const char16_t* ServiceName = u"TitleStorage";
    static constexpr const char16_t* OperationName = u"MatchBulkPathLink";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/v2/match/{appname}/{folder}/{matchslug}";
    static constexpr auto Path =
        std::make_tuple(PathSegments(u"appname", &ParamsType::AppName), PathSegment(u"folder", &ParamsType::Folder),
                        PathSegment(u"matchslug", &ParamsType::MatchSlug));
    static constexpr auto Query =
        std::make_tuple(Item(u"getDuration", &ParamsType::GetDuration), Item(u"putDuration", &ParamsType::PutDuration));
    static constexpr auto Headers = std::make_tuple(Header(u"x-vell-locks", &ParamsType::Locks));
    static constexpr auto Body = JsonBody(&WriteMatchBulkPathLinkBody);
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FFileAccessResponseModel> Response{&FFileAccessResponseModel::ReadJson};
};

struct FMatchTagOperation : FWebOperationDefaults
{
    using ParamsType = FMatchTagParams;
    static constexpr const char16_t* ServiceName = u"TitleStorage";
    static constexpr const char16_t* OperationName = u"MatchTag";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/v2/tag/{appname}/{folder}/{tag}";
    static constexpr auto Path =
        std::make_tuple(PathSegments(u"appname", &ParamsType::AppName), PathSegment(u"folder", &ParamsType::Folder),
                        PathSegment(u"tag", &ParamsType::Tag));
    static constexpr auto Query =
        std::make_tuple(Item(u"getDuration", &ParamsType::GetDuration), Item(u"putDuration", &ParamsType::PutDuration));
    static constexpr auto Headers = std::make_tuple(Header(u"x-vell-locks", &ParamsType::Locks));
    static constexpr auto Body = JsonBody(&WriteMatchTagBody);
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FFileAccessResponseModel> Response{&FFileAccessResponseModel::ReadJson};
};

namespace TitleStorageWebApi
{
TAV_WEB_OPERATION(MatchBulkPathLink, FMatchBulkPathLinkOperation);
TAV_WEB_OPERATION(MatchTag, FMatchTagOperation);
} // namespace TitleStorageWebApi
