/* player_services.c: the services a game uses for each player once logged in: stats the backend sums, a
 * leaderboard ranking the players by them, an achievement the backend unlocks at a score, a save kept in player
 * data storage, written and read back, the product's message of the day from title storage, the player's
 * progression kept as a snapshot and the play session reported to the product's analytics.
 * docs/local-backend.md runs it: the local backend defines the stat "score" (summed), the leaderboard "ranks" and
 * the achievement "twenty-points", and seals the title file "motd.txt" with the key it prints.
 *   cc -std=c99 player_services.c $(pkg-config --cflags --libs tavsdk) -Wl,-rpath,/opt/tavsdk/lib -o player-services
 *   SSL_CERT_FILE=<ca> ./player-services SDKConfigUrl=<url> player1 <password1> player2 <password2> <key> */
/* First: it sets the POSIX level the system headers are read with. */
#include "example_players.h"

#include <stdint.h>
#include <stdlib.h>

static void OnIngested(const TAV_Stats_IngestStatCompleteCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        Who->Result = Info->ResultCode;
        Who->Done = 1;
    }
}

static void OnStatsQueried(const TAV_Stats_OnQueryStatsCompleteCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    Who->Result = Info->ResultCode;
    Who->Done = 1;
}

/* Sends one increment of "score" and reads the player's total back from the backend. */
static int AddScore(Player* Who, int32_t Points, int32_t Expected)
{
    TAV_HStats Stats = TAV_Platform_GetStatsInterface(Who->Platform);
    TAV_Stats_IngestData Score = {
        .ApiVersion = TAV_STATS_INGESTDATA_API_LATEST, .StatName = "score", .IngestAmount = Points};
    TAV_Stats_IngestStatOptions Ingest = {.ApiVersion = TAV_STATS_INGESTSTAT_API_LATEST,
                                          .LocalUserId = Who->User,
                                          .Stats = &Score,
                                          .StatsCount = 1,
                                          .TargetUserId = Who->User};
    TAV_Stats_QueryStatsOptions Query = {.ApiVersion = TAV_STATS_QUERYSTATS_API_LATEST,
                                         .LocalUserId = Who->User,
                                         .StartTime = TAV_STATS_TIME_UNDEFINED,
                                         .EndTime = TAV_STATS_TIME_UNDEFINED,
                                         .TargetUserId = Who->User};
    TAV_Stats_CopyStatByNameOptions Copy = {
        .ApiVersion = TAV_STATS_COPYSTATBYNAME_API_LATEST, .TargetUserId = Who->User, .Name = "score"};
    TAV_Stats_Stat* Stat = NULL;
    int32_t Total = -1;
    TAV_Stats_IngestStat(Stats, &Ingest, Who, &OnIngested);
    if (Wait(Who) != TAV_Success)
        return 0;
    TAV_Stats_QueryStats(Stats, &Query, Who, &OnStatsQueried);
    if (Wait(Who) != TAV_Success)
        return 0;
    /* The copy is the game's until it releases it. */
    if (TAV_Stats_CopyStatByName(Stats, &Copy, &Stat) == TAV_Success)
    {
        Total = Stat->Value;
        TAV_Stats_Stat_Release(Stat);
    }
    printf("%s: score %d\n", Who->Name, (int)Total);
    return Total == Expected;
}

static void OnRanks(const TAV_Leaderboards_OnQueryLeaderboardRanksCompleteCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    Who->Result = Info->ResultCode;
    Who->Done = 1;
}

/* The leaderboard "ranks" as the backend has it now; the best of the two players comes first. */
static int ShowRanks(Player* Who, TAV_ProductUserId Best)
{
    TAV_HLeaderboards Leaderboards = TAV_Platform_GetLeaderboardsInterface(Who->Platform);
    TAV_Leaderboards_QueryLeaderboardRanksOptions Query = {.ApiVersion =
                                                               TAV_LEADERBOARDS_QUERYLEADERBOARDRANKS_API_LATEST,
                                                           .LeaderboardId = "ranks",
                                                           .LocalUserId = Who->User};
    TAV_Leaderboards_GetLeaderboardRecordCountOptions Count = {
        .ApiVersion = TAV_LEADERBOARDS_GETLEADERBOARDRECORDCOUNT_API_LATEST};
    uint32_t Records;
    uint32_t Index;
    int FirstIsBest = 0;
    TAV_Leaderboards_QueryLeaderboardRanks(Leaderboards, &Query, Who, &OnRanks);
    if (Wait(Who) != TAV_Success)
        return 0;
    Records = TAV_Leaderboards_GetLeaderboardRecordCount(Leaderboards, &Count);
    for (Index = 0; Index < Records; ++Index)
    {
        TAV_Leaderboards_CopyLeaderboardRecordByIndexOptions Copy = {
            .ApiVersion = TAV_LEADERBOARDS_COPYLEADERBOARDRECORDBYINDEX_API_LATEST, .LeaderboardRecordIndex = Index};
        TAV_Leaderboards_LeaderboardRecord* Record = NULL;
        if (TAV_Leaderboards_CopyLeaderboardRecordByIndex(Leaderboards, &Copy, &Record) == TAV_Success)
        {
            printf("%u. %s %d\n", (unsigned)Record->Rank, Record->UserDisplayName, (int)Record->Score);
            if (Index == 0)
                FirstIsBest = Record->UserId == Best;
            TAV_Leaderboards_LeaderboardRecord_Release(Record);
        }
    }
    return Records == 2 && FirstIsBest;
}

static void OnAchievementsQueried(const TAV_Achievements_QueryPlayerAchievementsCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    Who->Result = Info->ResultCode;
    Who->Done = 1;
}

/* Whether the player has "twenty-points" (the backend unlocks it at a score of 20), with its progress. */
static int HasTwentyPoints(Player* Who)
{
    TAV_HAchievements Achievements = TAV_Platform_GetAchievementsInterface(Who->Platform);
    TAV_Achievements_QueryPlayerAchievementsOptions Query = {.ApiVersion =
                                                                 TAV_ACHIEVEMENTS_QUERYPLAYERACHIEVEMENTS_API_LATEST,
                                                             .TargetUserId = Who->User,
                                                             .LocalUserId = Who->User};
    TAV_Achievements_CopyPlayerAchievementByAchievementIdOptions Copy = {
        .ApiVersion = TAV_ACHIEVEMENTS_COPYPLAYERACHIEVEMENTBYACHIEVEMENTID_API_LATEST,
        .TargetUserId = Who->User,
        .AchievementId = "twenty-points",
        .LocalUserId = Who->User};
    TAV_Achievements_PlayerAchievement* Achievement = NULL;
    int Unlocked = 0;
    TAV_Achievements_QueryPlayerAchievements(Achievements, &Query, Who, &OnAchievementsQueried);
    if (Wait(Who) == TAV_Success &&
        TAV_Achievements_CopyPlayerAchievementByAchievementId(Achievements, &Copy, &Achievement) == TAV_Success)
    {
        Unlocked = Achievement->UnlockTime != TAV_ACHIEVEMENTS_ACHIEVEMENT_UNLOCKTIME_UNDEFINED;
        /* Its display texts come with TAV_Achievements_QueryDefinitions; without it they are null. */
        printf("%s: %s %s (progress %.2f)\n", Who->Name, Achievement->AchievementId, Unlocked ? "unlocked" : "locked",
               Achievement->Progress);
        TAV_Achievements_PlayerAchievement_Release(Achievement);
    }
    return Unlocked;
}

/* The save: the bytes written, and the bytes read back. */
typedef struct Save
{
    Player* Who;
    const char* Bytes;
    uint32_t Length;
    uint32_t Sent;
    char Read[64];
    uint32_t Received;
} Save;

static TAV_PlayerDataStorage_EWriteDataResult OnWriteData(const TAV_PlayerDataStorage_WriteDataCallbackInfo* Info,
                                                          void* OutDataBuffer, uint32_t* OutDataWritten)
{
    Save* File = (Save*)Info->ClientData;
    uint32_t Chunk = File->Length - File->Sent;
    if (Chunk > Info->BufferLengthBytes)
        Chunk = Info->BufferLengthBytes;
    memcpy(OutDataBuffer, File->Bytes + File->Sent, Chunk);
    *OutDataWritten = Chunk;
    File->Sent += Chunk;
    return File->Sent == File->Length ? TAV_WR_FinishWriting : TAV_WR_WriteMoreData;
}

static void OnWritten(const TAV_PlayerDataStorage_WriteFileCallbackInfo* Info)
{
    Save* File = (Save*)Info->ClientData;
    /* Each retry of the write's requests calls with TAV_OperationWillRetry first; only the last call ends it. */
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        File->Who->Result = Info->ResultCode;
        File->Who->Done = 1;
    }
}

static TAV_PlayerDataStorage_EReadDataResult OnReadData(const TAV_PlayerDataStorage_ReadDataCallbackInfo* Info)
{
    Save* File = (Save*)Info->ClientData;
    if (File->Received + Info->ChunkLengthBytes > sizeof File->Read)
        return TAV_RR_FailTransfer;
    memcpy(File->Read + File->Received, Info->ChunkData, Info->ChunkLengthBytes);
    File->Received += Info->ChunkLengthBytes;
    return TAV_RR_ReadMoreData;
}

static void OnRead(const TAV_PlayerDataStorage_ReadFileCallbackInfo* Info)
{
    Save* File = (Save*)Info->ClientData;
    /* Retries of the download come before the final result. */
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        File->Who->Result = Info->ResultCode;
        File->Who->Done = 1;
    }
}

/* The transfer's last call: its save (the ClientData) must live until then. A transfer still going when the wait
 * ends is canceled, and its last call still comes. The handle is the game's; the transfer goes on without it. */
static TAV_EResult FinishTransfer(Player* Who, TAV_HPlayerDataStorageFileTransferRequest Request)
{
    TAV_EResult Result = Wait(Who);
    if (Result == TAV_TimedOut && Request)
    {
        TAV_PlayerDataStorageFileTransferRequest_CancelRequest(Request);
        while (!Who->Done)
            TickBoth();
        Who->Done = 0;
        Result = Who->Result;
    }
    TAV_PlayerDataStorageFileTransferRequest_Release(Request);
    return Result;
}

/* Writes a small save in chunks of 8 bytes and reads it back, sealed with the platform's key on the way. */
static int KeepASave(Player* Who)
{
    TAV_HPlayerDataStorage Storage = TAV_Platform_GetPlayerDataStorageInterface(Who->Platform);
    Save File = {.Who = Who, .Bytes = "level=3 gold=120 sword=yes"};
    TAV_PlayerDataStorage_WriteFileOptions Write = {.ApiVersion = TAV_PLAYERDATASTORAGE_WRITEFILE_API_LATEST,
                                                    .LocalUserId = Who->User,
                                                    .Filename = "saves/slot1.sav",
                                                    .ChunkLengthBytes = 8,
                                                    .DataCallback = &OnWriteData};
    TAV_PlayerDataStorage_ReadFileOptions Read = {.ApiVersion = TAV_PLAYERDATASTORAGE_READFILE_API_LATEST,
                                                  .LocalUserId = Who->User,
                                                  .Filename = "saves/slot1.sav",
                                                  .ReadChunkLengthBytes = 8,
                                                  .DataCallback = &OnReadData};
    File.Length = (uint32_t)strlen(File.Bytes);
    if (FinishTransfer(Who, TAV_PlayerDataStorage_WriteFile(Storage, &Write, &File, &OnWritten)) != TAV_Success)
        return 0;
    if (FinishTransfer(Who, TAV_PlayerDataStorage_ReadFile(Storage, &Read, &File, &OnRead)) != TAV_Success)
        return 0;
    printf("%s: save read back: %.*s\n", Who->Name, (int)File.Received, File.Read);
    return File.Received == File.Length && memcmp(File.Read, File.Bytes, File.Length) == 0;
}

static TAV_TitleStorage_EReadDataResult OnTitleData(const TAV_TitleStorage_ReadDataCallbackInfo* Info)
{
    Save* File = (Save*)Info->ClientData;
    if (File->Received + Info->ChunkLengthBytes > sizeof File->Read)
        return TAV_TitleStorage_FailTransfer;
    memcpy(File->Read + File->Received, Info->ChunkData, Info->ChunkLengthBytes);
    File->Received += Info->ChunkLengthBytes;
    return TAV_TitleStorage_ReadMoreData;
}

static void OnTitleRead(const TAV_TitleStorage_ReadFileCallbackInfo* Info)
{
    Save* File = (Save*)Info->ClientData;
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        File->Who->Result = Info->ResultCode;
        File->Who->Done = 1;
    }
}

/* Reads the product's message of the day, a title file the backend keeps sealed with the platform's key. */
static int ReadMessageOfTheDay(Player* Who)
{
    TAV_HTitleStorage Storage = TAV_Platform_GetTitleStorageInterface(Who->Platform);
    Save File = {.Who = Who, .Bytes = "Welcome, traveller!"};
    TAV_TitleStorage_ReadFileOptions Read = {.ApiVersion = TAV_TITLESTORAGE_READFILE_API_LATEST,
                                             .LocalUserId = Who->User,
                                             .Filename = "motd.txt",
                                             .ReadChunkLengthBytes = 4096,
                                             .DataCallback = &OnTitleData};
    File.Length = (uint32_t)strlen(File.Bytes);
    TAV_TitleStorageFileTransferRequest_Release(TAV_TitleStorage_ReadFile(Storage, &Read, &File, &OnTitleRead));
    if (Wait(Who) != TAV_Success)
        return 0;
    printf("%s: message of the day: %.*s\n", Who->Name, (int)File.Received, File.Read);
    return File.Received == File.Length && memcmp(File.Read, File.Bytes, File.Length) == 0;
}

static void OnSnapshotSubmitted(const TAV_ProgressionSnapshot_SubmitSnapshotCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    Who->Result = Info->ResultCode;
    Who->Done = 1;
}

/* Stores the player's progression on the backend as one snapshot of key and value texts. */
static int KeepProgress(Player* Who, const char* Level)
{
    TAV_HProgressionSnapshot Snapshots = TAV_Platform_GetProgressionSnapshotInterface(Who->Platform);
    TAV_ProgressionSnapshot_BeginSnapshotOptions Begin = {
        .ApiVersion = TAV_PROGRESSIONSNAPSHOT_BEGINSNAPSHOT_API_LATEST, .LocalUserId = Who->User};
    uint32_t Id = 0;
    TAV_EResult Result;
    if (TAV_ProgressionSnapshot_BeginSnapshot(Snapshots, &Begin, &Id) != TAV_Success)
        return 0;
    {
        TAV_ProgressionSnapshot_AddProgressionOptions Add = {.ApiVersion =
                                                                 TAV_PROGRESSIONSNAPSHOT_ADDPROGRESSION_API_LATEST,
                                                             .SnapshotId = Id,
                                                             .Key = "level",
                                                             .Value = Level};
        TAV_ProgressionSnapshot_SubmitSnapshotOptions Submit = {
            .ApiVersion = TAV_PROGRESSIONSNAPSHOT_SUBMITSNAPSHOT_API_LATEST, .SnapshotId = Id};
        TAV_ProgressionSnapshot_EndSnapshotOptions End = {.ApiVersion = TAV_PROGRESSIONSNAPSHOT_ENDSNAPSHOT_API_LATEST,
                                                          .SnapshotId = Id};
        TAV_ProgressionSnapshot_AddProgression(Snapshots, &Add);
        TAV_ProgressionSnapshot_SubmitSnapshot(Snapshots, &Submit, Who, &OnSnapshotSubmitted);
        Result = Wait(Who);
        /* The id is the game's until it ends the snapshot. */
        TAV_ProgressionSnapshot_EndSnapshot(Snapshots, &End);
    }
    printf("%s: progression kept: %s\n", Who->Name, TAV_EResult_ToString(Result));
    return Result == TAV_Success;
}

/* The player's play session for the product's analytics: from when the player starts playing to when they stop. */
static int BeginPlaying(Player* Who)
{
    TAV_Metrics_BeginPlayerSessionOptions Options = {.ApiVersion = TAV_METRICS_BEGINPLAYERSESSION_API_LATEST,
                                                     .AccountIdType = TAV_MAIT_Vell,
                                                     .AccountId.Vell = Who->Account,
                                                     .DisplayName = Who->Name,
                                                     .ControllerType = TAV_UCT_MouseKeyboard};
    return TAV_Metrics_BeginPlayerSession(TAV_Platform_GetMetricsInterface(Who->Platform), &Options) == TAV_Success;
}

static int StopPlaying(Player* Who)
{
    TAV_Metrics_EndPlayerSessionOptions Options = {.ApiVersion = TAV_METRICS_ENDPLAYERSESSION_API_LATEST,
                                                   .AccountIdType = TAV_MAIT_Vell,
                                                   .AccountId.Vell = Who->Account};
    return TAV_Metrics_EndPlayerSession(TAV_Platform_GetMetricsInterface(Who->Platform), &Options) == TAV_Success;
}

int main(int Count, char** Arguments)
{
    /* The key that seals player and title files is the game's own secret, 64 hexadecimal digits: here the one the
     * local backend sealed its title file with (the argument after the accounts), or else one made for the run. */
    char Key[65];
    char Cache[512];
    unsigned char Random[32];
    const char* Home = getenv("XDG_DATA_HOME");
    FILE* Source = fopen("/dev/urandom", "rb");
    int Index;
    int Ok = 0;
    if (Count > 6 && strlen(Arguments[6]) == 64)
    {
        snprintf(Key, sizeof Key, "%s", Arguments[6]);
    }
    else if (!Source || fread(Random, 1, sizeof Random, Source) != sizeof Random)
    {
        return 1;
    }
    else
    {
        for (Index = 0; Index < 32; ++Index)
            snprintf(Key + 2 * Index, 3, "%02x", Random[Index]);
    }
    if (Source)
        fclose(Source);
    /* The local cache of player and title files: an absolute path the game may write. */
    snprintf(Cache, sizeof Cache, "%s/player-services-cache", Home && Home[0] == '/' ? Home : "/tmp");
    {
        TAV_Platform_Options Options = DemoPlatformOptions();
        int Opened;
        Options.EncryptionKey = Key;
        Options.CacheDirectory = Cache;
        Opened = OpenPlayers(Count, Arguments, &Options, "Player Services");
        if (Opened == 2)
            return 2;
        /* Each step runs only when the one before worked. */
        Ok = Opened == 0 && BeginPlaying(&Players[0]);
        Ok = Ok && AddScore(&Players[0], 10, 10) && AddScore(&Players[1], 25, 25) && AddScore(&Players[0], 5, 15);
        Ok = Ok && ShowRanks(&Players[0], Players[1].User);
        Ok = Ok && !HasTwentyPoints(&Players[0]) && AddScore(&Players[0], 5, 20) && HasTwentyPoints(&Players[0]);
        Ok = Ok && KeepASave(&Players[0]);
        Ok = Ok && (Count <= 6 || ReadMessageOfTheDay(&Players[0]));
        Ok = Ok && KeepProgress(&Players[0], "3") && StopPlaying(&Players[0]);
        ClosePlayers();
    }
    printf("%s\n", Ok ? "every step worked" : "a step failed");
    return Ok ? 0 : 1;
}
