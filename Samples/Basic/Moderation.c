/* Moderation: player1 reports player2's behaviour to the backend, player2 reads its own active sanctions, and
 * player1 registers with the child-safety service, asks for "chat" and hears the parent's answer pushed back. */
#include <stdio.h>

#include "Sample.h"

static int ModerationDone;
static TAV_EResult ModerationResult;

static void OnReportSent(const TAV_Reports_SendPlayerBehaviorReportCompleteCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        ModerationResult = Info->ResultCode;
        ModerationDone = 1;
    }
}

static void OnSanctionsQueried(const TAV_Sanctions_QueryActivePlayerSanctionsCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        ModerationResult = Info->ResultCode;
        ModerationDone = 1;
    }
}

static void OnZIMCreated(const TAV_ZIM_CreateUserCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        ModerationResult = Info->ResultCode;
        ModerationDone = 1;
    }
}

static void OnZIMRequested(const TAV_ZIM_RequestPermissionsCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        ModerationResult = Info->ResultCode;
        ModerationDone = 1;
    }
}

static int ZIMUpdated;

/* Waits for the answer of the call just made and reports it as one step. */
static void ModerationStep(TAV_HPlatform Platform, const char* What)
{
    SampleWaitFor(Platform, &ModerationDone, 2000);
    SampleStep("Moderation", ModerationDone && ModerationResult == TAV_Success, "%s: %s", What,
               ModerationDone ? TAV_EResult_ToString(ModerationResult) : "no answer");
}

static void OnZIMUpdate(const TAV_ZIM_PermissionsUpdateReceivedInfo* Info)
{
    (void)Info;
    ZIMUpdated = 1;
}

/* The backend plays the parent: a request for "chat" is granted a moment later and pushed to player1. Whether it
 * was granted. */
static int RunChildSafety(TAV_HPlatform Platform, TAV_ProductUserId Child)
{
    static const char* Keys[] = {"chat"};
    TAV_HZIM ZIM = TAV_Platform_GetZIMInterface(Platform);
    TAV_ZIM_AddNotifyPermissionsUpdateReceivedOptions Listen = {
        .ApiVersion = TAV_ZIM_ADDNOTIFYPERMISSIONSUPDATERECEIVED_API_LATEST};
    TAV_ZIM_CreateUserOptions Create = {.ApiVersion = TAV_ZIM_CREATEUSER_API_LATEST,
                                        .LocalUserId = Child,
                                        .DateOfBirth = "2016-05-04",
                                        .ParentEmail = "parent@example.com"};
    TAV_ZIM_RequestPermissionsOptions Request = {.ApiVersion = TAV_ZIM_REQUESTPERMISSIONS_API_LATEST,
                                                 .LocalUserId = Child,
                                                 .PermissionKeyCount = 1,
                                                 .PermissionKeys = Keys};
    TAV_ZIM_GetPermissionByKeyOptions Chat = {
        .ApiVersion = TAV_ZIM_GETPERMISSIONBYKEY_API_LATEST, .LocalUserId = Child, .Key = "chat"};
    TAV_ZIM_EPermissionStatus Status = TAV_ZIM_PERMISSION_PENDING;
    const TAV_NotificationId Listener = TAV_ZIM_AddNotifyPermissionsUpdateReceived(ZIM, &Listen, NULL, &OnZIMUpdate);
    ModerationDone = 0;
    TAV_ZIM_CreateUser(ZIM, &Create, NULL, &OnZIMCreated);
    ModerationStep(Platform, "player1 registered with ZIM");
    ModerationDone = 0;
    ZIMUpdated = 0;
    TAV_ZIM_RequestPermissions(ZIM, &Request, NULL, &OnZIMRequested);
    ModerationStep(Platform, "player1 asked for \"chat\"");
    SampleWaitFor(Platform, &ZIMUpdated, 2000);
    TAV_ZIM_GetPermissionByKey(ZIM, &Chat, &Status);
    SampleStep("Moderation", ZIMUpdated && Status == TAV_ZIM_PERMISSION_GRANTED,
               "the parent's answer was pushed: \"chat\" %s",
               !ZIMUpdated                             ? "not heard"
               : Status == TAV_ZIM_PERMISSION_GRANTED  ? "granted"
               : Status == TAV_ZIM_PERMISSION_REJECTED ? "rejected"
                                                       : "pending");
    TAV_ZIM_RemoveNotifyPermissionsUpdateReceived(ZIM, Listener);
    return ZIMUpdated && Status == TAV_ZIM_PERMISSION_GRANTED;
}

void RunModerationFeature(SamplePlayer* Players)
{
    TAV_ProductUserId Reporter = ConnectPlayer(&Players[0]);
    TAV_ProductUserId Reported = ConnectPlayer(&Players[1]);
    TAV_HSanctions Sanctions = TAV_Platform_GetSanctionsInterface(Players[1].Platform);
    TAV_Reports_SendPlayerBehaviorReportOptions Report = {.ApiVersion = TAV_REPORTS_SENDPLAYERBEHAVIORREPORT_API_LATEST,
                                                          .ReporterUserId = Reporter,
                                                          .ReportedUserId = Reported,
                                                          .Category = 1,
                                                          .Message = "left the match early",
                                                          .Context = "{\"match\":\"sample\"}"};
    TAV_Sanctions_QueryActivePlayerSanctionsOptions Query = {.ApiVersion =
                                                                 TAV_SANCTIONS_QUERYACTIVEPLAYERSANCTIONS_API_LATEST,
                                                             .TargetUserId = Reported,
                                                             .LocalUserId = Reported};
    TAV_Sanctions_GetPlayerSanctionCountOptions Count = {.ApiVersion = TAV_SANCTIONS_GETPLAYERSANCTIONCOUNT_API_LATEST,
                                                         .TargetUserId = Reported};
    if (!Reporter || !Reported)
    {
        SampleStep("Moderation", 0, "skipped: a player has no product user");
        return;
    }
    ModerationDone = 0;
    TAV_Reports_SendPlayerBehaviorReport(TAV_Platform_GetReportsInterface(Players[0].Platform), &Report, NULL,
                                         &OnReportSent);
    ModerationStep(Players[0].Platform, "player1 reported player2");
    ModerationDone = 0;
    TAV_Sanctions_QueryActivePlayerSanctions(Sanctions, &Query, NULL, &OnSanctionsQueried);
    SampleWaitFor(Players[1].Platform, &ModerationDone, 2000);
    SampleStep("Moderation", ModerationDone && ModerationResult == TAV_Success,
               "player2's active sanctions read: %s, %u of them",
               ModerationDone ? TAV_EResult_ToString(ModerationResult) : "no answer",
               (unsigned)TAV_Sanctions_GetPlayerSanctionCount(Sanctions, &Count));
    const int bChatGranted = RunChildSafety(Players[0].Platform, Reporter);
    SampleWorked("Moderation", "player1 reported player2; player2 has %u active sanctions; player1's chat %s",
                 (unsigned)TAV_Sanctions_GetPlayerSanctionCount(Sanctions, &Count),
                 bChatGranted ? "granted by its parent" : "not granted");
}
