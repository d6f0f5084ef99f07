/// \file The "Reports" service: one player behaviour report, sent without reading an answer.
#pragma once

#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonTextWriter.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/WebApi/Common/JsonModelFields.h"
#include "Sdk/WebApi/Common/WebOperation.h"

// The body and the parameters record. Ids, time and reason are always written (an invalid id as ""); the
// optional texts only when set.
struct FPlayerBehaviorReportModel
{
    TAV_BITWISE_RELOCATABLE;
    FProductUserId ReportingPlayerId;
    FProductUserId ReportedPlayerId;
    TOptionalValue<FWideString> ReportingPlayerPlatform;
    TOptionalValue<FWideString> ReportedPlayerPlatform;
    // Written as stored, no time-zone conversion, milliseconds truncated.
    FCalendarTime Time;
    int32 ReasonId = 0;
    TOptionalValue<FWideString> Message;
    TOptionalValue<FWideString> Context;

    void WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key = FJsonFieldKey()) const;
};

void WritePlayerBehaviorReportBody(FJsonTextWriter& Writer, const FPlayerBehaviorReportModel& Report);

struct FPlayerBehaviorReportOperation : FWebOperationDefaults
{
    using ParamsType = FPlayerBehaviorReportModel;
    static constexpr const char16_t* ServiceName = u"Reports";
    static constexpr const char16_t* OperationName = u"PlayerBehaviorReport";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/v1/report/";
    static constexpr auto Body = JsonBody(&WritePlayerBehaviorReportBody);
};

namespace ReportsWebApi
{
TAV_WEB_OPERATION(PlayerBehaviorReport, FPlayerBehaviorReportOperation);
} // namespace ReportsWebApi
