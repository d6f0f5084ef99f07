/* tav_reports.h: the Reports interface: a logged-in player reports another player's behaviour to the backend. */
#ifndef TAV_REPORTS_H
#define TAV_REPORTS_H

#include "tav_account_ids.h"
#include "tav_common.h"
#include "tav_result.h"

#define TAV_REPORTS_SENDPLAYERBEHAVIORREPORT_API_LATEST 2

/* Input of TAV_Reports_SendPlayerBehaviorReport; read during the call only. */
typedef struct TAV_Reports_SendPlayerBehaviorReportOptions
{
    /* 1 or 2 (TAV_REPORTS_SENDPLAYERBEHAVIORREPORT_API_LATEST) */
    int32_t ApiVersion;
    /* The reporting local user, logged in through Connect on a client platform. */
    TAV_ProductUserId ReporterUserId;
    /* Must be a valid product user id. */
    TAV_ProductUserId ReportedUserId;
    /* 1 to 7, sent as the number. */
    int32_t Category;
    /* UTF-8, may be null: quotes and surrounding white space removed, cut to 512 characters. */
    const char* Message;
    /* UTF-8, may be null: one JSON value of at most 4096 characters once trimmed. */
    const char* Context;
} TAV_Reports_SendPlayerBehaviorReportOptions;

/* What the callback of TAV_Reports_SendPlayerBehaviorReport receives; valid only during the callback. */
typedef struct TAV_Reports_SendPlayerBehaviorReportCompleteCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
} TAV_Reports_SendPlayerBehaviorReportCompleteCallbackInfo;
/* Called on a later TAV_Platform_Tick (TAV_OperationWillRetry first while a request retries); a null handle or
 * options answer inside the call. */
typedef void (*TAV_Reports_OnSendPlayerBehaviorReportCompleteCallback)(
    const TAV_Reports_SendPlayerBehaviorReportCompleteCallbackInfo* Data);

/* Sends one report; the callback fires with the final result. */
TAV_API void
TAV_Reports_SendPlayerBehaviorReport(TAV_HReports Handle, const TAV_Reports_SendPlayerBehaviorReportOptions* Options,
                                     void* ClientData,
                                     TAV_Reports_OnSendPlayerBehaviorReportCompleteCallback CompletionDelegate);

#endif /* TAV_REPORTS_H */
