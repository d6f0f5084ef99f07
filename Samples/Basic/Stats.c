/* Stats and progression snapshots: the product user ingests a score, reads its stats back and submits a progression
 * snapshot. */
#include <stdio.h>

#include "Sample.h"

static int ProgressDone;
static TAV_EResult ProgressResult;

static void OnScoreIngested(const TAV_Stats_IngestStatCompleteCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        ProgressResult = Info->ResultCode;
        ProgressDone = 1;
    }
}

static void OnStatsQueried(const TAV_Stats_OnQueryStatsCompleteCallbackInfo* Info)
{
    ProgressResult = Info->ResultCode;
    ProgressDone = 1;
}

static void OnSnapshotSubmitted(const TAV_ProgressionSnapshot_SubmitSnapshotCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        ProgressResult = Info->ResultCode;
        ProgressDone = 1;
    }
}

TAV_EResult SampleIngestScore(TAV_HPlatform Platform, TAV_ProductUserId User, int32_t Amount)
{
    TAV_Stats_IngestData Score = {
        .ApiVersion = TAV_STATS_INGESTDATA_API_LATEST, .StatName = "sample-score", .IngestAmount = Amount};
    TAV_Stats_IngestStatOptions Options = {.ApiVersion = TAV_STATS_INGESTSTAT_API_LATEST,
                                           .LocalUserId = User,
                                           .Stats = &Score,
                                           .StatsCount = 1,
                                           .TargetUserId = User};
    ProgressDone = 0;
    TAV_Stats_IngestStat(TAV_Platform_GetStatsInterface(Platform), &Options, NULL, &OnScoreIngested);
    SampleWaitFor(Platform, &ProgressDone, 2000);
    return ProgressDone ? ProgressResult : TAV_TimedOut;
}

static void RunSnapshotStep(TAV_HPlatform Platform)
{
    TAV_HProgressionSnapshot Snapshots = TAV_Platform_GetProgressionSnapshotInterface(Platform);
    TAV_ProgressionSnapshot_BeginSnapshotOptions BeginOptions = {
        .ApiVersion = TAV_PROGRESSIONSNAPSHOT_BEGINSNAPSHOT_API_LATEST, .LocalUserId = SampleUser};
    TAV_ProgressionSnapshot_AddProgressionOptions AddOptions = {
        .ApiVersion = TAV_PROGRESSIONSNAPSHOT_ADDPROGRESSION_API_LATEST, .Key = "level", .Value = "3"};
    TAV_ProgressionSnapshot_SubmitSnapshotOptions SubmitOptions = {
        .ApiVersion = TAV_PROGRESSIONSNAPSHOT_SUBMITSNAPSHOT_API_LATEST};
    TAV_ProgressionSnapshot_EndSnapshotOptions EndOptions = {.ApiVersion =
                                                                 TAV_PROGRESSIONSNAPSHOT_ENDSNAPSHOT_API_LATEST};
    uint32_t SnapshotId = TAV_PROGRESSIONSNAPSHOT_INVALID_SNAPSHOTID;
    TAV_EResult Result = TAV_ProgressionSnapshot_BeginSnapshot(Snapshots, &BeginOptions, &SnapshotId);
    if (Result != TAV_Success)
    {
        SampleStep("ProgressionSnapshot", 0, "begin: %s", TAV_EResult_ToString(Result));
        return;
    }
    AddOptions.SnapshotId = SnapshotId;
    TAV_ProgressionSnapshot_AddProgression(Snapshots, &AddOptions);
    SubmitOptions.SnapshotId = SnapshotId;
    ProgressDone = 0;
    TAV_ProgressionSnapshot_SubmitSnapshot(Snapshots, &SubmitOptions, NULL, &OnSnapshotSubmitted);
    SampleWaitFor(Platform, &ProgressDone, 2000);
    SampleStep("ProgressionSnapshot", ProgressDone && ProgressResult == TAV_Success, "submitted: %s",
               ProgressDone ? TAV_EResult_ToString(ProgressResult) : "no answer");
    SampleWorked("ProgressionSnapshot", "a snapshot with level 3 submitted");
    EndOptions.SnapshotId = SnapshotId;
    TAV_ProgressionSnapshot_EndSnapshot(Snapshots, &EndOptions);
}

void RunStatsFeature(TAV_HPlatform Platform)
{
    TAV_HStats Stats = TAV_Platform_GetStatsInterface(Platform);
    TAV_Stats_QueryStatsOptions QueryOptions = {.ApiVersion = TAV_STATS_QUERYSTATS_API_LATEST,
                                                .LocalUserId = SampleUser,
                                                .StartTime = TAV_STATS_TIME_UNDEFINED,
                                                .EndTime = TAV_STATS_TIME_UNDEFINED,
                                                .TargetUserId = SampleUser};
    TAV_Stats_CopyStatByNameOptions CopyOptions = {
        .ApiVersion = TAV_STATS_COPYSTATBYNAME_API_LATEST, .TargetUserId = SampleUser, .Name = "sample-score"};
    TAV_Stats_Stat* Copy = NULL;
    TAV_EResult Result;
    if (!SampleUser)
    {
        SampleStep("Stats", 0, "skipped: no product user");
        SampleStep("ProgressionSnapshot", 0, "skipped: no product user");
        return;
    }
    Result = SampleIngestScore(Platform, SampleUser, 10);
    SampleStep("Stats", Result == TAV_Success, "score ingested: %s", TAV_EResult_ToString(Result));
    ProgressDone = 0;
    TAV_Stats_QueryStats(Stats, &QueryOptions, NULL, &OnStatsQueried);
    SampleWaitFor(Platform, &ProgressDone, 2000);
    Result = TAV_Stats_CopyStatByName(Stats, &CopyOptions, &Copy);
    if (Result == TAV_Success)
    {
        SampleStep("Stats", Copy->Value >= 10, "%s = %d", Copy->Name, Copy->Value);
        SampleWorked("Stats", "%s ingested and read back: %d", Copy->Name, Copy->Value);
        TAV_Stats_Stat_Release(Copy);
    }
    else
    {
        SampleStep("Stats", 0, "query: %s", TAV_EResult_ToString(ProgressDone ? ProgressResult : TAV_TimedOut));
    }
    RunSnapshotStep(Platform);
}
