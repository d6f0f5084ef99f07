/// \file The Leaderboards component: its frame, the definitions and ranks queries with the rank display names, and
/// the copies of both caches.
#include "Sdk/Services/Leaderboards/LeaderboardsClient.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Containers/NotificationRegistry.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Text/WideCStr.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Achievements/AchievementsTasks.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Stats/StatsClient.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Vell::Tarnwick
{
std::atomic<int32> GMaxUserScoresQueryUserIds{100};
std::atomic<int32> GMaxUserScoresQueryStats{25};

namespace
{
using FDefinitionsCall = TComponentCall<TAV_Leaderboards_OnQueryLeaderboardDefinitionsCompleteCallbackInfo>;
using FRanksCall = TComponentCall<TAV_Leaderboards_OnQueryLeaderboardRanksCompleteCallbackInfo>;

// One REST operation per task, with the same frame as the Achievements tasks.
using FLeaderboardsQueryDefinitionsTask = TAchievementsTask<FGetAllLeaderboardsOperation>;
using FLeaderboardsQueryRanksTask = TAchievementsTask<FGetLeaderboardStateByNameOperation>;

// A backend value as a score: truncated toward zero, held inside the 32-bit range (a value outside it has no
// defined conversion).
int32 ScoreOf(double Value)
{
    if (std::isnan(Value))
        return 0;
    const double Truncated = std::trunc(Value);
    if (Truncated >= double(std::numeric_limits<int32>::max()))
        return std::numeric_limits<int32>::max();
    if (Truncated <= double(std::numeric_limits<int32>::min()))
        return std::numeric_limits<int32>::min();
    return int32(Truncated);
}

TAV_Leaderboards_Definition* MakeDefinitionCopy(const FLeaderboardDefinitionRecord& Definition)
{
    TAV_Leaderboards_Definition* Copy = NewZeroedRecord<TAV_Leaderboards_Definition>();
    Copy->ApiVersion = 1;
    Copy->LeaderboardId = WideStringToNewUtf8(Definition.LeaderboardId);
    Copy->StatName = WideStringToNewUtf8(Definition.StatName);
    Copy->Aggregation = int32(Definition.Aggregation);
    Copy->StartTime = Definition.StartTime;
    Copy->EndTime = Definition.EndTime;
    return Copy;
}

TAV_Leaderboards_LeaderboardRecord* MakeRankCopy(const FLeaderboardRankRecord& Record, int32 Version)
{
    TAV_Leaderboards_LeaderboardRecord* Copy = NewZeroedRecord<TAV_Leaderboards_LeaderboardRecord>();
    Copy->ApiVersion = Version;
    Copy->UserId = Record.UserId.Handle;
    Copy->Rank = Record.Rank;
    Copy->Score = Record.Score;
    if (Version >= 2)
        Copy->UserDisplayName = WideStringToNewUtf8(Record.DisplayName);
    return Copy;
}

void FreeText(const char* Text)
{
    if (Text)
        GetSdkAllocator().Free(const_cast<char*>(Text));
}
} // namespace

uint8 NormaliseLeaderboardAggregation(int64 Value)
{
    return Value >= 1 && Value <= 3 ? uint8(Value) : uint8(0);
}

// ---- Frame --------------------------------------------------------------------------------------------------------

FLeaderboardsClient::FLeaderboardsClient() : FHttpCompomentCommon(u"Leaderboards") {}

FLeaderboardsClient::~FLeaderboardsClient() = default;

bool FLeaderboardsClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FLeaderboardsClient::Init");
    Platform = InPlatform;
    SetHttpPlatform(InPlatform);
    ReadConfiguration();
    return true;
}

void FLeaderboardsClient::ReadConfiguration()
{
    const auto Read = [](const char16_t* Key, std::atomic<int32>& Out)
    {
        FWideString Text;
        if (GConfig && GConfig->GetString(u"LeaderboardsClient", Key, Text, GDefaultConfigFile))
        {
            const int32 Value = FWideCStr::Atoi(*Text);
            Out.store(Value > 1 ? Value : 1);
        }
    };
    Read(u"MaxUserScoresQueryUserIds", GMaxUserScoresQueryUserIds);
    Read(u"MaxUserScoresQueryStats", GMaxUserScoresQueryStats);
}

void FLeaderboardsClient::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FLeaderboardsClient::Shutdown");
    DefinitionsById.Empty();
    DefinitionIds.Empty();
    RankRecords.Empty();
    UserScoresByStat.Empty();
}

void FLeaderboardsClient::Tick(float DeltaSeconds)
{
    (void)DeltaSeconds;
    FPlatformScope Scope("Vell::Tarnwick::FLeaderboardsClient::Tick");
}

TAV_EResult FLeaderboardsClient::CheckCacheRead(const char16_t* Api, int32 Version, const char* Key,
                                                const char16_t* KeyField) const
{
    if (!TUsageCall<>(Platform, UsageComponent, Api)
             .CheckVersion(Version, 1, 1, LogTAVLeaderboards, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    if (!Key || !*Key)
    {
        TAV_LOG(LogTAVLeaderboards, Error, u"Invalid parameter %s reason: cannot be null or empty", KeyField);
        RecordUsage(Api, EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    return TAV_Success;
}

void FLeaderboardsClient::RecordUsage(const char16_t* ApiName, EUsageOutcome Outcome) const
{
    RecordUsageOutcome(Platform, UsageComponent, FWideString(ApiName), Outcome);
}

bool FLeaderboardsClient::IsFeatureEnabled() const
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FConnectClient> Connect = Pinned ? Pinned->GetComponent<FConnectClient>() : nullptr;
    return Connect && Connect->IsClientFeatureEnabled(EConnectClientFeature::Leaderboards);
}

TAV_EResult FLeaderboardsClient::CheckQueryOpening(const char16_t* Api, int32 Version,
                                                   TAV_ProductUserId LocalUser) const
{
    if (!TUsageCall<>(Platform, UsageComponent, Api)
             .CheckVersion(Version, 1, 2, LogTAVLeaderboards, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    if (Version == 1)
    {
        TAV_LOG(LogTAVLeaderboards, Warning,
                u"Please upgrade to the latest API for %s which requires a valid LocalUserId.", Api);
        return TAV_Success;
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!(Pinned && Pinned->IsServer()))
        return CheckConnectUserLoggedIn(Pinned, FProductUserId{LocalUser});
    return TAV_Success;
}

bool FLeaderboardsClient::UsesUserAuth(FProductUserId LocalUser) const
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    return !(Pinned && Pinned->IsServer()) && LocalUser.IsValid();
}

template <typename TaskType>
void FLeaderboardsClient::QueueTask(FProductUserId LocalUser, const TSharedPointer<TaskType>& Task) const
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
        return;
    if (UsesUserAuth(LocalUser))
        Manager->AddConnectAuthTask(Task);
    else
        Manager->AddClientAuthTask(Task);
}

// ---- Definitions --------------------------------------------------------------------------------------------------

void FLeaderboardsClient::QueryLeaderboardDefinitions(
    const TAV_Leaderboards_QueryLeaderboardDefinitionsOptions* Options, void* ClientData,
    TGameFunction<TAV_Leaderboards_OnQueryLeaderboardDefinitionsCompleteCallback> Callback)
{
    const FDefinitionsCall Call(Platform, UsageComponent, u"TAV_Leaderboards_QueryLeaderboardDefinitions", ClientData,
                                Callback, FDefinitionsCall::EAnswer::AtOnce);
    const TAV_ProductUserId LocalId = Options->ApiVersion >= 2 ? Options->LocalUserId : nullptr;
    if (!Call.Check(CheckQueryOpening(Call.GetApiName(), Options->ApiVersion, LocalId)))
        return;
    if (!FSdkComponent::CheckRateLimit(Platform, u"QueryLeaderboardDefinitions", 1))
    {
        TAV_LOG(LogTAVLeaderboards, Warning, u"TAV_Leaderboards_QueryLeaderboardDefinitions called too many times.");
        Call.Finish(EUsageOutcome::Throttled, TAV_TooManyRequests);
        return;
    }
    QueryLeaderboardDefinitionsPrivate(FProductUserId{LocalId}, TimeFromUnixSeconds(Options->StartTime),
                                       TimeFromUnixSeconds(Options->EndTime),
                                       [Weak = GetWeakSelf(), Call](TAV_EResult Code)
                                       {
                                           if (Weak.Pin())
                                               Call.FinishWithResult(Code);
                                       });
}

void FLeaderboardsClient::QueryLeaderboardDefinitionsPrivate(FProductUserId LocalUser,
                                                             TOptionalValue<FCalendarTime> Start,
                                                             TOptionalValue<FCalendarTime> End,
                                                             FCompletion&& Completion)
{
    auto MakeParams = [Start, End](FVaveRazidPlatform& Owner)
    {
        FGetAllLeaderboardsParams Params;
        Params.Deployment = Owner.GetDeploymentId();
        Params.StartsBefore = Start;
        Params.EndsAfter = End;
        return Params;
    };
    auto OnResult = [Weak = GetWeakSelf(), Start, End,
                     Completion = std::move(Completion)](const TWebResult<TArray<FLeaderboardDefinitionModel>>* Result)
    {
        const TSharedPointer<FLeaderboardsClient> Self = Weak.Pin();
        if (!Self)
            return;
        const TAV_EResult Code = Result->IsValue() ? TAV_Success : Result->GetResultCode();
        if (Code != TAV_Success)
        {
            TAV_LOG(LogTAVLeaderboards, Warning, u"Failed to get leaderboards definitions. Error=%s",
                    *ResultCodeToWideString(Code));
            Completion(Code);
            return;
        }
        Self->StoreDefinitions(Result->GetValue());
        FNotificationRegistry::BroadcastFromWeakOwner<FLeaderboardDefinitionsQueried>(
            Self->Platform, FLeaderboardDefinitionsQueried{Start, End});
        Completion(TAV_Success);
    };
    QueueTask(LocalUser, MakeShared<FLeaderboardsQueryDefinitionsTask>(
                             u"FLeaderboardsQueryLeaderboardDefinitionsTask", &LeaderboardsWebApi::GetAllLeaderboards,
                             LocalUser, Platform, std::move(MakeParams), std::move(OnResult)));
}

void FLeaderboardsClient::StoreDefinitions(const TArray<FLeaderboardDefinitionModel>& Definitions)
{
    DefinitionsById.Empty();
    DefinitionIds.Empty();
    for (const FLeaderboardDefinitionModel& Definition : Definitions)
    {
        FLeaderboardDefinitionRecord Record{Definition.Name, Definition.RankBy.Stat, Definition.Start.ToUnixSeconds(),
                                            Definition.End.ToUnixSeconds(),
                                            NormaliseLeaderboardAggregation(int64(Definition.RankBy.Aggregation))};
        if (FLeaderboardDefinitionRecord* Found = DefinitionsById.Find(Definition.Name))
        {
            *Found = std::move(Record);
            continue;
        }
        DefinitionIds.Add(Definition.Name);
        DefinitionsById.Add(Definition.Name, std::move(Record));
    }
}

uint32
FLeaderboardsClient::GetLeaderboardDefinitionCount(const TAV_Leaderboards_GetLeaderboardDefinitionCountOptions* Options)
{
    if (!TUsageCall<>(Platform, UsageComponent, u"TAV_Leaderboards_GetLeaderboardDefinitionCount")
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVLeaderboards, EUsageOutcome::NotRecorded))
        return 0;
    return uint32(DefinitionIds.Num());
}

TAV_EResult FLeaderboardsClient::CopyLeaderboardDefinitionByIndex(
    const TAV_Leaderboards_CopyLeaderboardDefinitionByIndexOptions* Options, TAV_Leaderboards_Definition** Out)
{
    *Out = nullptr;
    if (!TUsageCall<>(Platform, UsageComponent, u"TAV_Leaderboards_CopyLeaderboardDefinitionByIndex")
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVLeaderboards, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    const int32 Index = int32(Options->LeaderboardIndex);
    if (Index < 0 || Index >= DefinitionIds.Num())
        return TAV_NotFound;
    const FLeaderboardDefinitionRecord* Definition = DefinitionsById.Find(DefinitionIds[Index]);
    if (!Definition)
        return TAV_NotFound;
    *Out = MakeDefinitionCopy(*Definition);
    return TAV_Success;
}

TAV_EResult FLeaderboardsClient::CopyLeaderboardDefinitionByLeaderboardId(
    const TAV_Leaderboards_CopyLeaderboardDefinitionByLeaderboardIdOptions* Options, TAV_Leaderboards_Definition** Out)
{
    constexpr const char16_t* Api = u"TAV_Leaderboards_CopyLeaderboardDefinitionByLeaderboardId";
    *Out = nullptr;
    if (const TAV_EResult Code =
            CheckCacheRead(Api, Options->ApiVersion, Options->LeaderboardId,
                           u"TAV_Leaderboards_CopyLeaderboardDefinitionByLeaderboardIdOptions.LeaderboardId");
        Code != TAV_Success)
        return Code;
    const FLeaderboardDefinitionRecord* Definition = DefinitionsById.Find(WideFromUtf8(Options->LeaderboardId));
    if (!Definition)
        return TAV_NotFound;
    *Out = MakeDefinitionCopy(*Definition);
    return TAV_Success;
}

// ---- Ranks --------------------------------------------------------------------------------------------------------

void FLeaderboardsClient::QueryLeaderboardRanks(
    const TAV_Leaderboards_QueryLeaderboardRanksOptions* Options, void* ClientData,
    TGameFunction<TAV_Leaderboards_OnQueryLeaderboardRanksCompleteCallback> Callback)
{
    const FRanksCall Call(Platform, UsageComponent, u"TAV_Leaderboards_QueryLeaderboardRanks", ClientData, Callback,
                          FRanksCall::EAnswer::AtOnce);
    const TAV_ProductUserId LocalId = Options->ApiVersion >= 2 ? Options->LocalUserId : nullptr;
    if (!Call.Check(CheckQueryOpening(Call.GetApiName(), Options->ApiVersion, LocalId)))
        return;
    if (!Options->LeaderboardId || !*Options->LeaderboardId)
    {
        TAV_LOG(LogTAVLeaderboards, Error,
                u"Invalid parameter TAV_Leaderboards_QueryLeaderboardRanksOptions.LeaderboardId reason: cannot be null "
                u"or empty");
        Call.Refuse(TAV_InvalidParameters);
        return;
    }
    if (!FSdkComponent::CheckRateLimit(Platform, u"QueryLeaderboardRanks", 1))
    {
        TAV_LOG(LogTAVLeaderboards, Warning, u"TAV_Leaderboards_QueryLeaderboardRanks called too many times.");
        Call.Finish(EUsageOutcome::Throttled, TAV_TooManyRequests);
        return;
    }
    QueryLeaderboardRanksPrivate(FProductUserId{LocalId}, WideFromUtf8(Options->LeaderboardId), {}, {},
                                 [Weak = GetWeakSelf(), Call](TAV_EResult Code)
                                 {
                                     if (Weak.Pin())
                                         Call.FinishWithResult(Code);
                                 });
}

void FLeaderboardsClient::QueryLeaderboardRanksPrivate(FProductUserId LocalUser, const FWideString& LeaderboardId,
                                                       TOptionalValue<FCalendarTime> Start,
                                                       TOptionalValue<FCalendarTime> End, FCompletion&& Completion)
{
    auto MakeParams = [LeaderboardId, Start, End](FVaveRazidPlatform& Owner)
    {
        FGetLeaderboardStateByNameParams Params;
        Params.Deployment = Owner.GetDeploymentId();
        Params.LeaderboardName = LeaderboardId;
        Params.Start = Start;
        Params.End = End;
        return Params;
    };
    auto OnResult = [Weak = GetWeakSelf(), LocalUser, Event = FLeaderboardRanksQueried{LeaderboardId, Start, End},
                     Completion = std::move(Completion)](const TWebResult<FLeaderboardStateModel>* Result) mutable
    {
        const TSharedPointer<FLeaderboardsClient> Self = Weak.Pin();
        if (!Self)
            return;
        const TAV_EResult Code = Result->IsValue() ? TAV_Success : Result->GetResultCode();
        if (Code != TAV_Success)
        {
            TAV_LOG(LogTAVLeaderboards, Warning, u"Failed to get leaderboards ranks. Error=%s",
                    *ResultCodeToWideString(Code));
            Completion(Code);
            return;
        }
        Self->CacheLeaderboardState(Result->GetValue());
        // A retry notice can come before this final answer; the names are fetched once.
        Self->ResolveRankDisplayNames(LocalUser, std::move(Event), std::move(Completion));
    };
    QueueTask(LocalUser, MakeShared<FLeaderboardsQueryRanksTask>(
                             u"FLeaderboardsQueryRanksTask", &LeaderboardsWebApi::GetLeaderboardStateByName, LocalUser,
                             Platform, std::move(MakeParams), std::move(OnResult)));
}

void FLeaderboardsClient::CacheLeaderboardState(const FLeaderboardStateModel& State)
{
    RankRecords.Empty();
    for (int32 Position = 0; Position < State.Players.Num(); ++Position)
    {
        const FLeaderboardPlayerModel& Player = State.Players[Position];
        const FProductUserId User{FAccountIdRegistry::FindOrInsertProductUserId(Player.PlayerId)};
        if (!User.IsValid())
        {
            TAV_LOG(LogTAVLeaderboards, Warning, u"CacheLeaderboardState - Invalid User Id: %s, Rank: %d",
                    *MakeRedactedIdText(Player.PlayerId), Position + 1);
            continue;
        }
        RankRecords.Add(FLeaderboardRankRecord{User, uint32(Position + 1), ScoreOf(Player.Value), FWideString()});
    }
}

void FLeaderboardsClient::ResolveRankDisplayNames(FProductUserId LocalUser, FLeaderboardRanksQueried Event,
                                                  FCompletion&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FConnectClient> Connect = Pinned ? Pinned->GetComponent<FConnectClient>() : nullptr;
    if (!Connect)
    {
        TAV_LOG(LogTAVLeaderboards, Warning,
                u"Failed to get Leaderboards ranking display names. Connect Interface Not Found");
        Completion(TAV_UnexpectedError);
        return;
    }
    TArray<FProductUserId> Ids;
    Ids.Reserve(RankRecords.Num());
    for (const FLeaderboardRankRecord& Record : RankRecords)
        Ids.Add(Record.UserId);
    Connect->QueryProductUserIdMappingPrivate(
        LocalUser, Ids,
        [Weak = GetWeakSelf(), Event = std::move(Event), Completion = std::move(Completion)](TAV_EResult Code)
        {
            const TSharedPointer<FLeaderboardsClient> Self = Weak.Pin();
            if (!Self)
                return;
            if (Code != TAV_Success)
            {
                TAV_LOG(LogTAVLeaderboards, Warning, u"Failed to get Leaderboards ranking display names. Error=%s",
                        *ResultCodeToWideString(Code));
                Completion(Code);
                return;
            }
            const TAV_EResult Cached = Self->CacheRankDisplayNames();
            if (Cached == TAV_Success)
                FNotificationRegistry::BroadcastFromWeakOwner<FLeaderboardRanksQueried>(Self->Platform, Event);
            Completion(Cached);
        });
}

TAV_EResult FLeaderboardsClient::CacheRankDisplayNames()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FConnectClient> Connect = Pinned ? Pinned->GetComponent<FConnectClient>() : nullptr;
    if (!Connect)
    {
        TAV_LOG(LogTAVLeaderboards, Warning,
                u"Failed to cache Leaderboards ranking display names. Connect Interface Not Found");
        return TAV_UnexpectedError;
    }
    for (FLeaderboardRankRecord& Record : RankRecords)
    {
        FConnectClient::FExternalAccountInfo Info;
        if (Connect->GetMostRecentExternalAccountInfoPrivate(Record.UserId, Info))
            Record.DisplayName = Info.DisplayName;
    }
    return TAV_Success;
}

uint32 FLeaderboardsClient::GetLeaderboardRecordCount(const TAV_Leaderboards_GetLeaderboardRecordCountOptions* Options)
{
    if (!TUsageCall<>(Platform, UsageComponent, u"TAV_Leaderboards_GetLeaderboardRecordCount")
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVLeaderboards, EUsageOutcome::NotRecorded))
        return 0;
    return uint32(RankRecords.Num());
}

TAV_EResult
FLeaderboardsClient::CopyLeaderboardRecordByIndex(const TAV_Leaderboards_CopyLeaderboardRecordByIndexOptions* Options,
                                                  TAV_Leaderboards_LeaderboardRecord** Out)
{
    *Out = nullptr;
    if (!TUsageCall<>(Platform, UsageComponent, u"TAV_Leaderboards_CopyLeaderboardRecordByIndex")
             .CheckVersion(Options->ApiVersion, 1, 2, LogTAVLeaderboards, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    const int32 Index = int32(Options->LeaderboardRecordIndex);
    if (Index < 0 || Index >= RankRecords.Num())
        return TAV_NotFound;
    *Out = MakeRankCopy(RankRecords[Index], Options->ApiVersion);
    return TAV_Success;
}

TAV_EResult
FLeaderboardsClient::CopyLeaderboardRecordByUserId(const TAV_Leaderboards_CopyLeaderboardRecordByUserIdOptions* Options,
                                                   TAV_Leaderboards_LeaderboardRecord** Out)
{
    constexpr const char16_t* Api = u"TAV_Leaderboards_CopyLeaderboardRecordByUserId";
    *Out = nullptr;
    if (!TUsageCall<>(Platform, UsageComponent, Api)
             .CheckVersion(Options->ApiVersion, 1, 2, LogTAVLeaderboards, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    if (!TAV_ProductUserId_IsValid(Options->UserId))
    {
        TAV_LOG(LogTAVLeaderboards, Error,
                u"Invalid parameter TAV_Leaderboards_CopyLeaderboardRecordByUserIdOptions.UserId reason: is invalid");
        RecordUsage(Api, EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    for (const FLeaderboardRankRecord& Record : RankRecords)
    {
        if (Record.UserId.Handle == Options->UserId)
        {
            *Out = MakeRankCopy(Record, Options->ApiVersion);
            return TAV_Success;
        }
    }
    return TAV_NotFound;
}
} // namespace Vell::Tarnwick

using namespace Vell::Tarnwick;

namespace TavHandWritten
{
void TAV_Leaderboards_Definition_Release(TAV_Leaderboards_Definition* LeaderboardDefinition)
{
    if (!LeaderboardDefinition)
        return;
    if (LeaderboardDefinition->ApiVersion == 1)
    {
        FreeText(LeaderboardDefinition->LeaderboardId);
        FreeText(LeaderboardDefinition->StatName);
    }
    GetSdkAllocator().Free(LeaderboardDefinition);
}

void TAV_Leaderboards_LeaderboardDefinition_Release(TAV_Leaderboards_Definition* LeaderboardDefinition)
{
    TAV_LOG(LogTAVLeaderboards, Warning, u"%s",
            u"TAV_Leaderboards_LeaderboardDefinition_Release is deprecated. Use TAV_Leaderboards_Definition_Release "
            u"instead");
    TavHandWritten::TAV_Leaderboards_Definition_Release(LeaderboardDefinition);
}

void TAV_Leaderboards_LeaderboardRecord_Release(TAV_Leaderboards_LeaderboardRecord* LeaderboardRecord)
{
    if (!LeaderboardRecord)
        return;
    if (LeaderboardRecord->ApiVersion > 1)
        FreeText(LeaderboardRecord->UserDisplayName);
    GetSdkAllocator().Free(LeaderboardRecord);
}
} // namespace TavHandWritten
