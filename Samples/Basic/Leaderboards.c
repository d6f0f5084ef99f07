/* Leaderboards: a rival product user (an Apple account with its display name) logs in beside the player on the same
 * platform and ingests a score too; the player then reads the leaderboard's ranks with both display names. */
#include <stdio.h>

#include "Sample.h"

/* Gives the player a rival with a score, then queries a leaderboard and checks that the player
   appears in it. The login and the score run through shared helpers, while the ranks query uses
   this flag and result: the callback stores the code and sets the flag, and RunLeaderboardsFeature
   waits for it before it reads any record. The records are then copied one by one, printed and
   released. */
static int RanksDone;
static TAV_EResult RanksResult;

static void OnRanksQueried(const TAV_Leaderboards_OnQueryLeaderboardRanksCompleteCallbackInfo* Info)
{
    /* Only a completed operation ends the wait; an interim result leaves both values untouched. */
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        RanksResult = Info->ResultCode;
        RanksDone = 1;
    }
}

void RunLeaderboardsFeature(TAV_HPlatform Platform)
{
    TAV_HLeaderboards Leaderboards = TAV_Platform_GetLeaderboardsInterface(Platform);
    TAV_Connect_Credentials Credentials = {
        .ApiVersion = TAV_CONNECT_CREDENTIALS_API_LATEST, .Token = "sample-rival", .Type = TAV_ECT_APPLE_ID_TOKEN};
    TAV_Connect_UserLoginInfo LoginInfo = {.ApiVersion = TAV_CONNECT_USERLOGININFO_API_LATEST, .DisplayName = "Rival"};
    TAV_Connect_LoginOptions LoginOptions = {
        .ApiVersion = TAV_CONNECT_LOGIN_API_LATEST, .Credentials = &Credentials, .UserLoginInfo = &LoginInfo};
    TAV_Leaderboards_QueryLeaderboardRanksOptions RanksOptions = {.ApiVersion =
                                                                      TAV_LEADERBOARDS_QUERYLEADERBOARDRANKS_API_LATEST,
                                                                  .LeaderboardId = "sample-ranks",
                                                                  .LocalUserId = SampleUser};
    TAV_Leaderboards_GetLeaderboardRecordCountOptions CountOptions = {
        .ApiVersion = TAV_LEADERBOARDS_GETLEADERBOARDRECORDCOUNT_API_LATEST};
    TAV_Leaderboards_CopyLeaderboardRecordByIndexOptions CopyOptions = {
        .ApiVersion = TAV_LEADERBOARDS_COPYLEADERBOARDRECORDBYINDEX_API_LATEST};
    /* Stays null unless the login fills it in, and that decides below whether a score is sent. */
    TAV_ProductUserId Rival = NULL;
    TAV_EResult Result;
    uint32_t Count;
    uint32_t Index;
    int bCreated = 0;
    int bPlayerRanked = 0;
    /* SampleUser identifies the player in the query and in the records, so without it nothing here
       could be checked. */
    if (!SampleUser)
    {
        SampleStep("Leaderboards", 0, "skipped: no product user");
        return;
    }
    Result = SampleConnectLogin(Platform, &LoginOptions, &Rival, &bCreated);
    SampleStep("Leaderboards", Result == TAV_Success, "rival logged in through its Apple account: %s%s",
               TAV_EResult_ToString(Result), bCreated ? " (its product user made now)" : "");
    /* A failed rival login is reported but does not end the feature; the player's own rank can
       still be read. */
    if (Rival)
    {
        Result = SampleIngestScore(Platform, Rival, 25);
        SampleStep("Leaderboards", Result == TAV_Success, "rival's score ingested: %s", TAV_EResult_ToString(Result));
    }

    /* Must come before the query, so that a flag left set by an earlier run cannot end the wait at
       once. */
    RanksDone = 0;
    TAV_Leaderboards_QueryLeaderboardRanks(Leaderboards, &RanksOptions, NULL, &OnRanksQueried);
    SampleWaitFor(Platform, &RanksDone, 2000);
    /* Without an answer RanksResult may be stale or unset, so a timeout is reported in its place. */
    Result = RanksDone ? RanksResult : TAV_TimedOut;
    Count = TAV_Leaderboards_GetLeaderboardRecordCount(Leaderboards, &CountOptions);
    SampleStep("Leaderboards", Result == TAV_Success, "ranks of sample-ranks: %s, %u records",
               TAV_EResult_ToString(Result), (unsigned)Count);
    for (Index = 0; Index < Count; ++Index)
    {
        TAV_Leaderboards_LeaderboardRecord* Record = NULL;
        /* One options structure serves all the records; only the index changes. */
        CopyOptions.LeaderboardRecordIndex = Index;
        if (TAV_Leaderboards_CopyLeaderboardRecordByIndex(Leaderboards, &CopyOptions, &Record) == TAV_Success)
        {
            /* An empty display name is shown as "(no name)", and the player's own row is marked by
               comparing its user handle with SampleUser. */
            SampleLine("Leaderboards", "#%u %s %d%s", (unsigned)Record->Rank,
                       Record->UserDisplayName[0] ? Record->UserDisplayName : "(no name)", (int)Record->Score,
                       Record->UserId == SampleUser ? " (you)" : "");
            /* The OR keeps an earlier match. With the player second of three records, the value
               goes 0, 1, 1; a plain assignment would end at 0. */
            bPlayerRanked |= Record->UserId == SampleUser;
            /* Released only after its last use, since the printed name and the comparison both
               read from the record. */
            TAV_Leaderboards_LeaderboardRecord_Release(Record);
        }
    }
    SampleStep("Leaderboards", bPlayerRanked, "the player is ranked: %s", bPlayerRanked ? "yes" : "no");
    SampleWorked("Leaderboards", "%u players ranked by sample-score, the player among them", (unsigned)Count);
}
