/// \file The "Reports" operation and its report writer.
#include "Sdk/WebApi/Reports/ReportsWebApi.h"

// Turns one player report into a JSON object, which the operation defined at the end sends as its
// request body. The member writer can also nest that object under a key, while the free function
// fits it to the body callback and writes it bare.
void FPlayerBehaviorReportModel::WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key) const
{
    // An object nested in another needs its name first; a root object must have none.
    if (Key.IsSet())
        Writer.WriteKey(*Key.GetValue(), Key.GetValue().Len());
    Writer.StartObject();
    FJsonWriter::WriteStringField(Writer, FWideString(u"reportingPlayerId"), ReportingPlayerId);
    FJsonWriter::WriteStringField(Writer, FWideString(u"reportedPlayerId"), ReportedPlayerId);
    WriteJsonOptionalString(Writer, u"reportingPlayerPlatform", ReportingPlayerPlatform);
    WriteJsonOptionalString(Writer, u"reportedPlayerPlatform", ReportedPlayerPlatform);
    WriteJsonKey(Writer, u"time");
    WriteJsonString(Writer, WebValueText(Time));
    WriteJsonKey(Writer, u"reasonId");
    Writer.WriteInt32(ReasonId);
    WriteJsonOptionalString(Writer, u"message", Message);
    WriteJsonOptionalString(Writer, u"context", Context);
    Writer.EndObject();
}

void WritePlayerBehaviorReportBody(FJsonTextWriter& Writer, const FPlayerBehaviorReportModel& Report)
{
    // The key is left at its unset default, so the body begins directly with the object.
    Report.WriteJson(Writer);
}

TAV_WEB_OPERATION_DEFINE(ReportsWebApi, PlayerBehaviorReport, FPlayerBehaviorReportOperation)
