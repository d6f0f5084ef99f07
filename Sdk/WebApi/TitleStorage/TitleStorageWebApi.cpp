/// \file The "TitleStorage" match operations and their body writers.
#include "Sdk/WebApi/TitleStorage/TitleStorageWebApi.h"

void WriteMatchBulkPathLinkBody(FJsonTextWriter& Writer, const FMatchBulkPathLinkParams& Params)
{
    WriteJsonObjectWithArray(Writer, u"files", Params.Body.Files, &WriteJsonString);
}

void WriteMatchTagBody(FJsonTextWriter& Writer, const FMatchTagParams& Params)
{
    WriteJsonObjectWithOptionalArray(Writer, u"tags", Params.Body.Tags, &WriteJsonString);
}

TAV_WEB_OPERATION_DEFINE(TitleStorageWebApi, MatchBulkPathLink, FMatchBulkPathLinkOperation)
TAV_WEB_OPERATION_DEFINE(TitleStorageWebApi, MatchTag, FMatchTagOperation)
