/* Moderation: player1 reports player2's behaviour to the backend, and player2 reads its own active sanctions. */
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
    TAV_Sanctions_QueryActivePlayerSanctionsOptions Query = {
        .ApiVersion = TAV_SANCTIONS_QUERYACTIVEPLAYERSANCTIONS_API_LATEST, .TargetUserId = Reported,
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
    SampleWaitFor(Players[0].Platform, &ModerationDone, 2000);
    SampleStep("Moderation", ModerationDone && ModerationResult == TAV_Success, "player1 reported player2: %s",
               ModerationDone ? TAV_EResult_ToString(ModerationResult) : "no answer");
    ModerationDone = 0;
    TAV_Sanctions_QueryActivePlayerSanctions(Sanctions, &Query, NULL, &OnSanctionsQueried);
    SampleWaitFor(Players[1].Platform, &ModerationDone, 2000);
    SampleStep("Moderation", ModerationDone && ModerationResult == TAV_Success,
               "player2's active sanctions read: %s, %u of them",
               ModerationDone ? TAV_EResult_ToString(ModerationResult) : "no answer",
               (unsigned)TAV_Sanctions_GetPlayerSanctionCount(Sanctions, &Count));
    SampleWorked("Moderation", "player1 reported player2; player2 has %u active sanctions",
                 (unsigned)TAV_Sanctions_GetPlayerSanctionCount(Sanctions, &Count));
}
