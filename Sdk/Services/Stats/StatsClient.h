/// \file Vell::Tarnwick::FStatsClient, the platform's Stats component: stat increments sent to the ingest service,
/// a player's stat values queried in groups of names into a per-player cache, and the game's copies of that cache.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"
#include "Sdk/WebApi/StatsAchievements/StatsAchievementsWebApi.h"
#include "tav_stats.h"

#include <atomic>

namespace Vell::Tarnwick
{
struct FCachedStat
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Name;
    // Seconds since 1970.
    int64 StartTime = 0;
    int64 EndTime = 0;
    int32 Value = 0;
};

// One player's stats by name (caseless), and the names in the order first stored: the copies' indexes.
struct FUserStatsCache
{
    TAV_BITWISE_RELOCATABLE;
    THashMap<FWideString, FCachedStat> StatsByName;
    TArray<FWideString> StatNames;
};

// The character budget of one query request's names; every platform reads and reloads the one value.
extern std::atomic<int32> GMaxQueryStatsStatNamesStrLength;

// Seconds since 1970 as a time of the web operations; -1, "undefined", as none.
TOptionalValue<FCalendarTime> TimeFromUnixSeconds(int64 Seconds);

// The names in order, joined by "," into groups: a group is closed before a name of length e when its total length
// S is above 0 and S + e + 3 x (names in it) exceeds Budget. A name longer than the budget is a group of its own.
TArray<FWideString> GroupStatNames(const TArray<FWideString>& Names, int32 Budget);

/// Game thread only. Completions hold the client weakly.
class FStatsClient final : public FHttpCompomentCommon, public TSharedSelf<FStatsClient>
{
public:
    FStatsClient();
    ~FStatsClient() override;

    // ---- Component ---------------------------------------------------------------------------------------------
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    void PreShutdown() override {}
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    bool TicksOnlyItsScope() const override { return true; }
    void HandleConnectLoginStatusChanged(FProductUserId User, int32 Previous, int32 Current) override;
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override { ReadConfiguration(); }
    FWideString GetName() const override { return u"StatsClient"; }

    // ---- Exported operations -----------------------------------------------------------------------------------
    void IngestStat(const TAV_Stats_IngestStatOptions* Options, void* ClientData,
                    TGameFunction<TAV_Stats_OnIngestStatCompleteCallback> Callback);
    void QueryStats(const TAV_Stats_QueryStatsOptions* Options, void* ClientData,
                    TGameFunction<TAV_Stats_OnQueryStatsCompleteCallback> Callback);
    uint32 GetStatsCount(const TAV_Stats_GetStatsCountOptions* Options);
    TAV_EResult CopyStatByIndex(const TAV_Stats_CopyStatByIndexOptions* Options, TAV_Stats_Stat** Out);
    TAV_EResult CopyStatByName(const TAV_Stats_CopyStatByNameOptions* Options, TAV_Stats_Stat** Out);

    bool IsFeatureEnabled() const;
    // What a successful query task stores: every stat replaced in place or appended; nothing removed.
    void StoreStats(FProductUserId Target, const TArray<FPlayerStatModel>& Response);
    const FUserStatsCache* FindUserStats(FProductUserId User) const { return StatsByUser.Find(User.Handle); }

private:
    static void ReadConfiguration();
    // The checks both asynchronous calls open with: the options version, the later versions' early login test and
    // the target (version 1: the local user). A refusal's code, logged, or TAV_Success with OutTarget set.
    TAV_EResult CheckOpening(const char16_t* Api, const char16_t* OptionsName, int32 Version, TAV_ProductUserId Local,
                             TAV_ProductUserId TargetHandle, FProductUserId& OutTarget) const;

    TWeakPointer<FVaveRazidPlatform> Platform;
    THashMap<TAV_ProductUserId, FUserStatsCache> StatsByUser;
};
} // namespace Vell::Tarnwick
