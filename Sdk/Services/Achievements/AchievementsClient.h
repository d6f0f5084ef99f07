/// \file Vell::Tarnwick::FAchievementsClient, the platform's Achievements component: the product's achievement
/// definitions and each queried player's achievements as caches for the game's copies, the two queries and the
/// unlock request as backend tasks, and the "achievementsunlocked" push messages that fill the unlock lists and fire
/// the game's unlock notifications.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/SortedMap.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/UsageMetrics/UsageOutcome.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"
#include "Sdk/WebApi/StatsAchievements/StatsAchievementsWebApi.h"
#include "tav_achievements.h"

namespace Vell::Tarnwick
{
struct FStompPushMessage;

struct FAchievementDefinition
{
    TAV_BITWISE_RELOCATABLE;
    FWideString AchievementId;
    FWideString LockedDisplayName;
    FWideString LockedDescription;
    FWideString UnlockedDisplayName;
    FWideString UnlockedDescription;
    FWideString FlavorText;
    FWideString UnlockedIconLink;
    FWideString LockedIconLink;
    FWideString UnlockedIconId;
    FWideString LockedIconId;
    // Stat name (caseless) -> the value the stat must reach.
    THashMap<FWideString, int32> StatThresholds;
    bool bIsHidden = false;
};

struct FAchievementStatInfo
{
    TAV_BITWISE_RELOCATABLE;
    int32 CurrentValue = 0;
    int32 ThresholdValue = 0;
};

struct FPlayerAchievement
{
    TAV_BITWISE_RELOCATABLE;
    FWideString AchievementId;
    // 1.0 is complete.
    double Progress = 0.0;
    // Seconds since 1970; -1 while not unlocked.
    int64 UnlockTime = -1;
    THashMap<FWideString, FAchievementStatInfo> StatInfo;
};

// One user's achievements by id (caseless), and the ids in the order first added: the copies' indexes.
struct FPlayerAchievementSet
{
    TAV_BITWISE_RELOCATABLE;
    THashMap<FWideString, FPlayerAchievement> Achievements;
    TArray<FWideString> Order;
};

struct FUnlockedAchievement
{
    TAV_BITWISE_RELOCATABLE;
    FWideString AchievementId;
    int64 UnlockTime = -1;
};

// An achievement of an "achievementsunlocked" push message.
struct FPushedAchievement
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Name;
    FWideString DeploymentId;
    FWideString PlayerId;
    double Progress = 0.0;
    FCalendarTime UnlockDate;
};

// The message's "achievements" array, every element with all five members; false (Out untouched) otherwise.
bool ReadPushedAchievements(const FWideString& Payload, TArray<FPushedAchievement>& Out);

// 100-nanosecond ticks to whole seconds since 1970, truncated toward zero.
int64 UnlockSecondsOf(const FCalendarTime& Time);

// The internal messages the social overlay listens to, on the platform's registry.
struct FAchievementDefinitionsQueried
{
    using FSignature = void(FVellAccountId Account, int32 DefinitionCount);
};
struct FPlayerAchievementsQueried
{
    using FSignature = void(FProductUserId User, int32 AchievementCount);
};
struct FAchievementsUnlocked
{
    using FSignature = void(FProductUserId User, const TArray<FWideString>& AchievementIds);
};

/// Game thread only. Completions, handlers and notifications hold the client weakly.
class FAchievementsClient final : public FHttpCompomentCommon, public TSharedSelf<FAchievementsClient>
{
public:
    using FResultCompletion = TCallable<void(TAV_EResult)>;
    using FUnlockedCallable = TCallable<void(FProductUserId, const TArray<FPushedAchievement>&)>;

    FAchievementsClient();
    ~FAchievementsClient() override;

    // ---- Component ---------------------------------------------------------------------------------------------
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    void PreShutdown() override {}
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    bool TicksOnlyItsScope() const override { return true; }
    void HandleConnectLoginStatusChanged(FProductUserId User, int32 Previous, int32 Current) override;
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override {}
    FWideString GetName() const override { return u"AchievementsClient"; }

    // ---- Exported operations -----------------------------------------------------------------------------------
    void QueryDefinitions(const TAV_Achievements_QueryDefinitionsOptions* Options, void* ClientData,
                          TGameFunction<TAV_Achievements_OnQueryDefinitionsCompleteCallback> Callback);
    uint32 GetAchievementDefinitionCount(const TAV_Achievements_GetAchievementDefinitionCountOptions* Options);
    TAV_EResult
    CopyAchievementDefinitionV2ByIndex(const TAV_Achievements_CopyAchievementDefinitionV2ByIndexOptions* Options,
                                       TAV_Achievements_DefinitionV2** Out);
    TAV_EResult CopyAchievementDefinitionV2ByAchievementId(
        const TAV_Achievements_CopyAchievementDefinitionV2ByAchievementIdOptions* Options,
        TAV_Achievements_DefinitionV2** Out);
    void QueryPlayerAchievements(const TAV_Achievements_QueryPlayerAchievementsOptions* Options, void* ClientData,
                                 TGameFunction<TAV_Achievements_OnQueryPlayerAchievementsCompleteCallback> Callback);
    uint32 GetPlayerAchievementCount(const TAV_Achievements_GetPlayerAchievementCountOptions* Options);
    TAV_EResult CopyPlayerAchievementByIndex(const TAV_Achievements_CopyPlayerAchievementByIndexOptions* Options,
                                             TAV_Achievements_PlayerAchievement** Out);
    TAV_EResult
    CopyPlayerAchievementByAchievementId(const TAV_Achievements_CopyPlayerAchievementByAchievementIdOptions* Options,
                                         TAV_Achievements_PlayerAchievement** Out);
    void UnlockAchievements(const TAV_Achievements_UnlockAchievementsOptions* Options, void* ClientData,
                            TGameFunction<TAV_Achievements_OnUnlockAchievementsCompleteCallback> Callback);
    uint64 AddNotifyAchievementsUnlockedV2(const TAV_Achievements_AddNotifyAchievementsUnlockedV2Options* Options,
                                           void* ClientData,
                                           TGameFunction<TAV_Achievements_OnAchievementsUnlockedCallbackV2> Callback);
    void RemoveNotifyAchievementsUnlocked(uint64 Id);
    TAV_EResult
    CopyAchievementDefinitionByIndex(const TAV_Achievements_CopyAchievementDefinitionByIndexOptions* Options,
                                     TAV_Achievements_Definition** Out);
    TAV_EResult CopyAchievementDefinitionByAchievementId(
        const TAV_Achievements_CopyAchievementDefinitionByAchievementIdOptions* Options,
        TAV_Achievements_Definition** Out);
    uint32 GetUnlockedAchievementCount(const TAV_Achievements_GetUnlockedAchievementCountOptions* Options);
    TAV_EResult CopyUnlockedAchievementByIndex(const TAV_Achievements_CopyUnlockedAchievementByIndexOptions* Options,
                                               TAV_Achievements_UnlockedAchievement** Out);
    TAV_EResult CopyUnlockedAchievementByAchievementId(
        const TAV_Achievements_CopyUnlockedAchievementByAchievementIdOptions* Options,
        TAV_Achievements_UnlockedAchievement** Out);
    uint64 AddNotifyAchievementsUnlocked(const TAV_Achievements_AddNotifyAchievementsUnlockedOptions* Options,
                                         void* ClientData,
                                         TGameFunction<TAV_Achievements_OnAchievementsUnlockedCallback> Callback);

    // ---- Internal operations -----------------------------------------------------------------------------------
    void QueryDefinitionsPrivate(FProductUserId LocalUser, FResultCompletion&& Completion);
    void QueryPlayerAchievementsPrivate(FProductUserId CallingUser, FProductUserId Target,
                                        FResultCompletion&& Completion);
    int32 GetCachedPlayerAchievementCount(FProductUserId User) const;
    const FPlayerAchievement* GetPlayerAchievementByIndex(FProductUserId User, int32 Index) const;
    const FPlayerAchievement* FindPlayerAchievement(FProductUserId User, const FWideString& Id) const;
    int32 GetUnlockedCount(FProductUserId User) const;
    const FUnlockedAchievement* GetUnlockedByIndex(FProductUserId User, int32 Index) const;
    int32 GetDefinitionCount() const { return Definitions.Num(); }
    const FAchievementDefinition* GetDefinitionByIndex(int32 Index) const;
    const FAchievementDefinition* FindDefinition(const FWideString& Id) const;
    bool IsFeatureEnabled() const;

    // The push side: registration at login, the channel's handler, and what a parsed message changes.
    void BindUnlockedHandler(FProductUserId User);
    void HandleAchievementsUnlockedMessage(const FStompPushMessage& Message);
    void ApplyPushedUnlocks(FProductUserId User, const TArray<FPushedAchievement>& Pushed);

    // What the task completions store.
    void StoreDefinitions(FVellAccountId Account, const TArray<FAchievementDefinitionEntryModel>& Response);
    void StorePlayerAchievements(FProductUserId Target, const FPlayerAchievementMap& Response);

    // Tests read the handler handles.
    const THashMap<TAV_ProductUserId, uint64>& GetUnlockedHandlers() const { return UnlockedHandlerByUser; }

private:
    FPlayerAchievement* FindMutablePlayerAchievement(FProductUserId User, const FWideString& Id);
    uint64 AddUnlockedNotification(FUnlockedCallable&& Callable);
    void RecordUsage(const char16_t* ApiName, EUsageOutcome Outcome) const;
    // What the usage of its exports counts under.
    static constexpr const char16_t* UsageComponent = u"AchievementsClient";
    template <typename OptionsType, typename FindType>
    TAV_EResult CopyPlayerAchievement(const OptionsType* Options, TAV_Achievements_PlayerAchievement** Out,
                                      const char16_t* ApiName, const char16_t* Record, FindType&& Find);
    template <typename RecordType, typename FindType>
    TAV_EResult CopyDefinitionRecord(int32 ApiVersion, const char16_t* ApiName, RecordType** Out, FindType&& Find);
    template <typename FindType>
    TAV_EResult CopyUnlocked(int32 ApiVersion, const char16_t* ApiName, FProductUserId User,
                             TAV_Achievements_UnlockedAchievement** Out, FindType&& Find);

    TWeakPointer<FVaveRazidPlatform> Platform;
    THashMap<FWideString, FAchievementDefinition> Definitions;
    TArray<FWideString> DefinitionOrder;
    THashMap<TAV_ProductUserId, FPlayerAchievementSet> PlayerAchievementsByUser;
    THashMap<TAV_ProductUserId, TArray<FUnlockedAchievement>> UnlockedAchievementsByUser;
    THashMap<TAV_ProductUserId, uint64> UnlockedHandlerByUser;
    TSortedMap<uint64, FUnlockedCallable> UnlockedNotifications;
};

// A copy's UTF-8 text in the library allocator (empty text: an empty string), and the record releases.
TAV_Achievements_DefinitionV2* MakeDefinitionV2Record(const FAchievementDefinition& Definition);
TAV_Achievements_Definition* MakeDefinitionRecord(const FAchievementDefinition& Definition);
// Target is the target's cached record; Caller the calling user's record of the same id, or null.
TAV_Achievements_PlayerAchievement* MakePlayerAchievementRecord(const FPlayerAchievement& Target,
                                                                const FPlayerAchievement* Caller,
                                                                const FAchievementDefinition* Definition);
} // namespace Vell::Tarnwick
