/// \file The "ProgressionSnapshot" service: one product user's snapshot of key and value texts, sent or deleted
/// without reading an answer.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonTextWriter.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/WebApi/Common/WebOperation.h"

// Both members are always written, empty texts as "".
struct FProgressionEntryModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Key;
    FWideString Value;

    void WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& JsonKey = FJsonFieldKey()) const;
};

struct FPostSnapshotParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    FProductUserId Puid;
    // Sent in order, duplicates included.
    TArray<FProgressionEntryModel> Progression;
};

struct FDeleteSnapshotParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    FProductUserId Puid;
};

void WritePostSnapshotBody(FJsonTextWriter& Writer, const FPostSnapshotParams& Params);

struct FPostSnapshotOperation : FWebOperationDefaults
{
    using ParamsType = FPostSnapshotParams;
    static constexpr const char16_t* ServiceName = u"ProgressionSnapshot";
    static constexpr const char16_t* OperationName = u"PostSnapshot";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/snapshots/{puid}";
    static constexpr auto Path =
        std::make_tuple(PathSegment(u"deployment", &ParamsType::Deployment), PathSegment(u"puid", &ParamsType::Puid));
    static constexpr auto Body = JsonBody(&WritePostSnapshotBody);
};

// No headers and no content. An invalid product user leaves an empty segment, which a DELETE never sends.
struct FDeleteSnapshotOperation : FWebOperationDefaults
{
    using ParamsType = FDeleteSnapshotParams;
    static constexpr const char16_t* ServiceName = u"ProgressionSnapshot";
    static constexpr const char16_t* OperationName = u"DeleteSnapshot";
    static constexpr EWebVerb Verb = EWebVerb::Delete;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/snapshots/{puid}";
    static constexpr auto Path =
        std::make_tuple(PathSegment(u"deployment", &ParamsType::Deployment), PathSegment(u"puid", &ParamsType::Puid));
};

namespace ProgressionSnapshotWebApi
{
TAV_WEB_OPERATION(PostSnapshot, FPostSnapshotOperation);
TAV_WEB_OPERATION(DeleteSnapshot, FDeleteSnapshotOperation);
} // namespace ProgressionSnapshotWebApi
