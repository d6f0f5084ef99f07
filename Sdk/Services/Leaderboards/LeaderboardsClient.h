/// \file Vell::Tarnwick::FLeaderboardsClient, the platform's Leaderboards component: the deployment's leaderboard
/// definitions, one leaderboard's ranked players with their display names, and chosen players' scores per stat in
/// the stat's order; each the last result of its kind, kept across logouts, and the game's copies of them.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/UsageMetrics/UsageOutcome.h"
#include "Sdk/WebApi/Leaderboards/LeaderboardsWebApi.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"
#include "Sdk/WebApi/StatsAchievements/StatsAchievementsWebApi.h"
#include "tav_leaderboards.h"

#include <atomic>
#include <cstring>

namespace Vell::Tarnwick
{
struct FLeaderboardDefinitionRecord
{
    TAV_BITWISE_RELOCATABLE;
    FWideString LeaderboardId;
    FWideString StatName;
    // Seconds since 1970.
    int64 StartTime = 0;
    int64 EndTime = 0;
    uint8 Aggregation = 0;
};

struct FLeaderboardRankRecord
{
    TAV_BITWISE_RELOCATABLE;
    FProductUserId UserId;
    // The position in the backend's list, from 1.
    uint32 Rank = 0;
    int32 Score = 0;
    // Empty until Connect has the name.
    FWideString DisplayName;
};

struct FLeaderboardUserScore
{
    TAV_BITWISE_RELOCATABLE;
    FProductUserId UserId;
    int32 Score = 0;
    // The end of the value's time window, seconds since 1970.
    int64 EndTime = 0;
};

struct FLeaderboardUserScoresRequest
{
    TAV_BITWISE_RELOCATABLE;
    TArray<FProductUserId> UserIds;
    TArray<FWideString> StatNames;
    // Parallel to StatNames.
    TArray<uint8> Aggregations;
    TOptionalValue<FCalendarTime> StartTime;
    TOptionalValue<FCalendarTime> EndTime;
    // Only internal callers set it.
    TOptionalValue<FWideString> LeaderboardId;
};

// Internal platform events, raised when new results were stored.
struct FLeaderboardDefinitionsQueried
{
    TOptionalValue<FCalendarTime> Start;
    TOptionalValue<FCalendarTime> End;
};
struct FLeaderboardRanksQueried
{
    FWideString LeaderboardId;
    TOptionalValue<FCalendarTime> Start;
    TOptionalValue<FCalendarTime> End;
};
struct FLeaderboardUserScoresQueried
{
    FWideString LeaderboardId;
    TOptionalValue<FCalendarTime> Start;
    TOptionalValue<FCalendarTime> End;
};

// The user-score batch bounds; every platform reads and reloads the one value of each.
extern std::atomic<int32> GMaxUserScoresQueryUserIds;
extern std::atomic<int32> GMaxUserScoresQueryStats;

// A zero-filled record of the library allocator for the game; running out is fatal, as for every container.
template <typename RecordType> RecordType* NewZeroedRecord()
{
    void* Block = GetSdkAllocator().Allocate(sizeof(RecordType), 0);
    if (!Block)
        SdkOutOfMemory(sizeof(RecordType));
    std::memset(Block, 0, sizeof(RecordType));
    return static_cast<RecordType*>(Block);
}

// 1, 2 and 3 stay; every other value is Min (0).
uint8 NormaliseLeaderboardAggregation(int64 Value);

// The batches of a user-score query: the whole request when both lists fit, else by user chunk then stat chunk,
// each keeping the request's time window.
TArray<FLeaderboardUserScoresRequest> SplitUserScoresRequest(const FLeaderboardUserScoresRequest& Request,
                                                             int32 MaxUsers, int32 MaxStats);

// One stat's scores in its aggregation's order: Min ascending, Max and Sum descending by score, Latest most recent
// window end first; equal keys keep their order.
void SortUserScores(TArray<FLeaderboardUserScore>& Scores, uint8 Aggregation);

/// Game thread only. Completions hold the client weakly: once it is gone they do nothing.
class FLeaderboardsClient final : public FHttpCompomentCommon, public TSharedSelf<FLeaderboardsClient>
{
public:
    using FCompletion = TCallable<void(TAV_EResult)>;

    FLeaderboardsClient();
    ~FLeaderboardsClient() override;

    // ---- Component ---------------------------------------------------------------------------------------------
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    void PreShutdown() override {}
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    bool TicksOnlyItsScope() const override { return true; }
    // The caches are not per user: they survive logouts.
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override { ReadConfiguration(); }
    FWideString GetName() const override { return u"LeaderboardsClient"; }

    // ---- Exported operations -----------------------------------------------------------------------------------
    void
    QueryLeaderboardDefinitions(const TAV_Leaderboards_QueryLeaderboardDefinitionsOptions* Options, void* ClientData,
                                TGameFunction<TAV_Leaderboards_OnQueryLeaderboardDefinitionsCompleteCallback> Callback);
    uint32 GetLeaderboardDefinitionCount(const TAV_Leaderboards_GetLeaderboardDefinitionCountOptions* Options);
    TAV_EResult
    CopyLeaderboardDefinitionByIndex(const TAV_Leaderboards_CopyLeaderboardDefinitionByIndexOptions* Options,
                                     TAV_Leaderboards_Definition** Out);
    TAV_EResult CopyLeaderboardDefinitionByLeaderboardId(
        const TAV_Leaderboards_CopyLeaderboardDefinitionByLeaderboardIdOptions* Options,
        TAV_Leaderboards_Definition** Out);
    void QueryLeaderboardRanks(const TAV_Leaderboards_QueryLeaderboardRanksOptions* Options, void* ClientData,
                               TGameFunction<TAV_Leaderboards_OnQueryLeaderboardRanksCompleteCallback> Callback);
    uint32 GetLeaderboardRecordCount(const TAV_Leaderboards_GetLeaderboardRecordCountOptions* Options);
    TAV_EResult CopyLeaderboardRecordByIndex(const TAV_Leaderboards_CopyLeaderboardRecordByIndexOptions* Options,
                                             TAV_Leaderboards_LeaderboardRecord** Out);
    TAV_EResult CopyLeaderboardRecordByUserId(const TAV_Leaderboards_CopyLeaderboardRecordByUserIdOptions* Options,
                                              TAV_Leaderboards_LeaderboardRecord** Out);
    void
    QueryLeaderboardUserScores(const TAV_Leaderboards_QueryLeaderboardUserScoresOptions* Options, void* ClientData,
                               TGameFunction<TAV_Leaderboards_OnQueryLeaderboardUserScoresCompleteCallback> Callback);
    uint32 GetLeaderboardUserScoreCount(const TAV_Leaderboards_GetLeaderboardUserScoreCountOptions* Options);
    TAV_EResult CopyLeaderboardUserScoreByIndex(const TAV_Leaderboards_CopyLeaderboardUserScoreByIndexOptions* Options,
                                                TAV_Leaderboards_LeaderboardUserScore** Out);
    TAV_EResult
    CopyLeaderboardUserScoreByUserId(const TAV_Leaderboards_CopyLeaderboardUserScoreByUserIdOptions* Options,
                                     TAV_Leaderboards_LeaderboardUserScore** Out);

    // ---- Internal operations (no parameter checks) -----------------------------------------------------------------
    const THashMap<FWideString, FLeaderboardDefinitionRecord>& GetDefinitions() const { return DefinitionsById; }
    const TArray<FLeaderboardRankRecord>& GetRankRecords() const { return RankRecords; }
    const TArray<FLeaderboardUserScore>* FindUserScores(const FWideString& StatName) const
    {
        return UserScoresByStat.Find(StatName);
    }
    void QueryLeaderboardDefinitionsPrivate(FProductUserId LocalUser, TOptionalValue<FCalendarTime> Start,
                                            TOptionalValue<FCalendarTime> End, FCompletion&& Completion);
    void QueryLeaderboardRanksPrivate(FProductUserId LocalUser, const FWideString& LeaderboardId,
                                      TOptionalValue<FCalendarTime> Start, TOptionalValue<FCalendarTime> End,
                                      FCompletion&& Completion);
    void QueryLeaderboardUserScoresPrivate(FProductUserId LocalUser, const FLeaderboardUserScoresRequest& Request,
                                           FCompletion&& Completion);
    bool IsFeatureEnabled() const;

    // What a successful batch stores: Clear empties every stat first; the request's stats are then sorted.
    void StoreUserScores(const FBulkPlayerStatsMap& Result, const FLeaderboardUserScoresRequest& Request, bool bClear);

private:
    static void ReadConfiguration();
    // The opening checks of the three queries: the version, then the login test (version 2) or the upgrade Warning
    // (version 1). A refusal's code, logged, or TAV_Success.
    TAV_EResult CheckQueryOpening(const char16_t* Api, int32 Version, TAV_ProductUserId LocalUser) const;
    // A logged-in local user's token when not a server, else the client's.
    bool UsesUserAuth(FProductUserId LocalUser) const;
    template <typename TaskType> void QueueTask(FProductUserId LocalUser, const TSharedPointer<TaskType>& Task) const;
    void RecordUsage(const char16_t* ApiName, EUsageOutcome Outcome) const;
    // The opening checks of a cache read: the version (a refusal counts nothing), then the key the read looks up, which
    // KeyField names in the line (a refusal counts invalid usage). A refusal's code, or TAV_Success.
    TAV_EResult CheckCacheRead(const char16_t* Api, int32 Version, const char* Key, const char16_t* KeyField) const;
    // What the usage of its exports counts under.
    static constexpr const char16_t* UsageComponent = u"LeaderboardsClient";

    void StoreDefinitions(const TArray<FLeaderboardDefinitionModel>& Definitions);
    void CacheLeaderboardState(const FLeaderboardStateModel& State);
    void ResolveRankDisplayNames(FProductUserId LocalUser, FLeaderboardRanksQueried Event, FCompletion&& Completion);
    TAV_EResult CacheRankDisplayNames();

    TWeakPointer<FVaveRazidPlatform> Platform;
    THashMap<FWideString, FLeaderboardDefinitionRecord> DefinitionsById;
    // Every key of DefinitionsById once, in first-stored order: the copies' indexes.
    TArray<FWideString> DefinitionIds;
    TArray<FLeaderboardRankRecord> RankRecords;
    // Stat names caseless.
    THashMap<FWideString, TArray<FLeaderboardUserScore>> UserScoresByStat;
    // Set by each user-score query; its first successful batch clears the older results.
    bool bClearUserScoresOnNextResult = false;
};
} // namespace Vell::Tarnwick
