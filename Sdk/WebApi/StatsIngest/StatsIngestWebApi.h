/// \file The "StatsIngest" service: stat increments of one or more players, sent without reading an answer.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonTextWriter.h"
#include "Sdk/WebApi/Common/WebOperation.h"

struct FStatIngestModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString StatName;
    int32 IngestAmount = 0;

    void WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key = FJsonFieldKey()) const;
};

struct FPlayerStatsIngestModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString PlayerId;
    TArray<FStatIngestModel> Stats;

    void WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key = FJsonFieldKey()) const;
};

// Every member is always written; empty arrays as [].
struct FIngestStatsRequestModel
{
    TAV_BITWISE_RELOCATABLE;
    // Whole seconds since 1970-01-01 UTC.
    int64 Timestamp = 0;
    FWideString DeploymentId;
    TArray<FPlayerStatsIngestModel> Stats;

    void WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key = FJsonFieldKey()) const;
};

struct FIngestStatsParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Deployment;
    FIngestStatsRequestModel Body;
};

void WriteIngestStatsBody(FJsonTextWriter& Writer, const FIngestStatsParams& Params);

struct FIngestStatsOperation : FWebOperationDefaults
{
    using ParamsType = FIngestStatsParams;
    static constexpr const char16_t* ServiceName = u"StatsIngest";
    static constexpr const char16_t* OperationName = u"IngestStats";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/stats";
    static constexpr auto Path = std::make_tuple(PathSegment(u"deployment", &ParamsType::Deployment));
    static constexpr auto Body = JsonBody(&WriteIngestStatsBody);
};

namespace StatsIngestWebApi
{
TAV_WEB_OPERATION(IngestStats, FIngestStatsOperation);
} // namespace StatsIngestWebApi
