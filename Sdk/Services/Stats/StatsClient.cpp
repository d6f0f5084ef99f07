/// \file The Stats component: its frame, stat ingestion, the grouped stat queries, the cache and its copies.
#include "Sdk/Services/Stats/StatsClient.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Text/WideCStr.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/Tasks/ParallelTasksTask.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Achievements/AchievementsTasks.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/WebApi/StatsIngest/StatsIngestWebApi.h"

#include <cstring>

namespace Vell::Tarnwick
{
std::atomic<int32> GMaxQueryStatsStatNamesStrLength{1900};

namespace
{
constexpr uint32 MaxIngestStats = 3000;
constexpr uint32 MaxQueryStatNames = 1000;
constexpr int32 MaxQueriesInFlight = 3;
constexpr const char16_t* UsageComponent = u"StatsClient";
using FIngestCall = TComponentCall<TAV_Stats_IngestStatCompleteCallbackInfo>;
using FQueryCall = TComponentCall<TAV_Stats_OnQueryStatsCompleteCallbackInfo>;

// One REST operation per task, with the same frame as the Achievements tasks.
using FStatsIngestTask = TAchievementsTask<FIngestStatsOperation>;
using FStatsQueryStatsTask = TAchievementsTask<FGetPlayerStatsOperation>;

FWideString PlayerIdText(FProductUserId User)
{
    FWideString Text;
    FAccountIdRegistry::GetProductUserIdText(User.Handle, Text);
    return Text;
}
} // namespace

TOptionalValue<FCalendarTime> TimeFromUnixSeconds(int64 Seconds)
{
    TOptionalValue<FCalendarTime> Time;
    if (Seconds != -1)
        Time = FCalendarTime::FromUnixSeconds(Seconds);
    return Time;
}

TArray<FWideString> GroupStatNames(const TArray<FWideString>& Names, int32 Budget)
{
    TArray<FWideString> Groups;
    FWideString Open;
    int64 Total = 0;
    int64 Count = 0;
    for (const FWideString& Name : Names)
    {
        const int64 Length = Name.Len();
        if (Total > 0 && Total + Length + 3 * Count > Budget)
        {
            Groups.Add(std::move(Open));
            Open = FWideString();
            Total = 0;
            Count = 0;
        }
        if (Count > 0)
            Open += u",";
        Open += Name;
        Total += Length;
        ++Count;
    }
    if (Count > 0)
        Groups.Add(std::move(Open));
    return Groups;
}

// ---- Frame --------------------------------------------------------------------------------------------------------

FStatsClient::FStatsClient() : FHttpCompomentCommon(u"StatsAchievements")
{
    AddService(u"StatsIngest", u"StatsIngest");
}

FStatsClient::~FStatsClient() = default;

bool FStatsClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FStatsClient::Init");
    Platform = InPlatform;
    SetHttpPlatform(InPlatform);
    ReadConfiguration();
    return true;
}

void FStatsClient::ReadConfiguration()
{
    FWideString Text;
    if (GConfig && GConfig->GetString(u"StatsClient", u"MaxQueryStatsStatNamesStrLength", Text, GDefaultConfigFile))
    {
        const int32 Value = FWideCStr::Atoi(*Text);
        GMaxQueryStatsStatNamesStrLength.store(Value > 1 ? Value : 1);
    }
}

void FStatsClient::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FStatsClient::Shutdown");
    StatsByUser.Empty();
}

void FStatsClient::Tick(float DeltaSeconds)
{
    (void)DeltaSeconds;
    FPlatformScope Scope("Vell::Tarnwick::FStatsClient::Tick");
}

void FStatsClient::HandleConnectLoginStatusChanged(FProductUserId User, int32 Previous, int32 Current)
{
    (void)Previous;
    if (Current == 0)
        StatsByUser.Remove(User.Handle);
}

bool FStatsClient::IsFeatureEnabled() const
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FConnectClient> Connect = Pinned ? Pinned->GetComponent<FConnectClient>() : nullptr;
    return Connect && Connect->IsClientFeatureEnabled(EConnectClientFeature::Stats);
}

// ---- Ingest -------------------------------------------------------------------------------------------------------

TAV_EResult FStatsClient::CheckOpening(const char16_t* Api, const char16_t* OptionsName, int32 Version,
                                       TAV_ProductUserId Local, TAV_ProductUserId TargetHandle,
                                       FProductUserId& OutTarget) const
{
    if (!TUsageCall<>(Platform, UsageComponent, Api)
             .CheckVersion(Version, 1, 3, LogTAVStats, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (Version >= 3 && !(Pinned && Pinned->IsServer()))
    {
        if (const TAV_EResult Code = CheckConnectUserLoggedIn(Pinned, FProductUserId{Local}); Code != TAV_Success)
            return Code;
    }
    OutTarget = FProductUserId{Version >= 2 ? TargetHandle : Local};
    if (Version >= 2 && !OutTarget.IsValid())
    {
        TAV_LOG(LogTAVStats, Error, u"Invalid parameter %s.TargetUserId reason: is not a valid account id",
                OptionsName);
        return TAV_InvalidUser;
    }
    return TAV_Success;
}

void FStatsClient::IngestStat(const TAV_Stats_IngestStatOptions* Options, void* ClientData,
                              TGameFunction<TAV_Stats_OnIngestStatCompleteCallback> Callback)
{
    FIngestCall Call(Platform, UsageComponent, u"TAV_Stats_IngestStat", ClientData, Callback,
                     FIngestCall::EAnswer::AtOnce);
    FProductUserId Target;
    if (!Call.Check(CheckOpening(Call.GetApiName(), u"TAV_Stats_IngestStatOptions", Options->ApiVersion,
                                 Options->LocalUserId, Options->TargetUserId, Target)))
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const bool bServer = Pinned && Pinned->IsServer();
    const FProductUserId LocalUser{Options->LocalUserId};
    Call.Info.LocalUserId = Options->LocalUserId;
    Call.Info.TargetUserId = Target.Handle;
    if (!Options->Stats)
    {
        TAV_LOG(LogTAVStats, Error, u"Invalid parameter TAV_Stats_IngestStatOptions.Stats reason: can't be null");
        Call.Refuse(TAV_InvalidParameters);
        return;
    }
    if (Options->StatsCount == 0)
    {
        TAV_LOG(LogTAVStats, Error, u"Invalid parameter TAV_Stats_IngestStatOptions.StatsCount reason: can't be zero");
        Call.Refuse(TAV_InvalidParameters);
        return;
    }
    if (Options->StatsCount > MaxIngestStats)
    {
        TAV_LOG(LogTAVStats, Error,
                u"Invalid parameter TAV_Stats_IngestStatOptions.StatsCount reason: exceeded the maximum number of "
                u"stats.");
        Call.Refuse(TAV_LimitExceeded);
        return;
    }
    if (!bServer && !Call.Check(CheckConnectUserLoggedIn(Pinned, LocalUser)))
        return;
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager || !FSdkComponent::CheckRateLimit(Platform, u"IngestStat", 1))
    {
        TAV_LOG(LogTAVStats, Warning, u"TAV_Stats_IngestStat called too many times.");
        Call.Finish(EUsageOutcome::Throttled, TAV_TooManyRequests);
        return;
    }

    FPlayerStatsIngestModel Player;
    Player.PlayerId = PlayerIdText(Target);
    for (uint32 Index = 0; Index < Options->StatsCount; ++Index)
    {
        const TAV_Stats_IngestData& Data = Options->Stats[Index];
        if (!Data.StatName || !*Data.StatName)
        {
            TAV_LOG(LogTAVStats, Warning, u"TAV_Stats_IngestStat called with invalid Stat Name at index: %u", Index);
            continue;
        }
        Player.Stats.Add(FStatIngestModel{WideFromUtf8(Data.StatName), Data.IngestAmount});
    }
    auto MakeParams = [Player = std::move(Player)](FVaveRazidPlatform& Owner)
    {
        FIngestStatsParams Params;
        Params.Deployment = Owner.GetDeploymentId();
        Params.Body.Timestamp = FCalendarTime::UtcNow().ToUnixSeconds();
        Params.Body.DeploymentId = Params.Deployment;
        Params.Body.Stats.Add(Player);
        return Params;
    };
    auto OnResult = [Weak = GetWeakSelf(), Call](const TWebResult<TWebModelOf<FIngestStatsOperation>>* Result)
    {
        if (!Weak.Pin())
            return;
        const TAV_EResult Code = Result->IsValue() ? TAV_Success : Result->GetResultCode();
        Call.RecordResult(Code);
        if (Code != TAV_Success)
        {
            TAV_LOG(LogTAVStats, Warning, u"Failed to ingest stats. Error=%s", *ResultCodeToWideString(Code));
        }
        Call.Complete(Code);
    };
    const TSharedPointer<FStatsIngestTask> Task = MakeShared<FStatsIngestTask>(
        u"FStatsIngestTask", &StatsIngestWebApi::IngestStats, LocalUser, TWeakPointer<FVaveRazidPlatform>(Pinned),
        std::move(MakeParams), std::move(OnResult));
    if (!bServer && LocalUser.IsValid())
        Manager->AddConnectAuthTask(Task);
    else
        Manager->AddClientAuthTask(Task);
}

// ---- Queries ------------------------------------------------------------------------------------------------------

void FStatsClient::QueryStats(const TAV_Stats_QueryStatsOptions* Options, void* ClientData,
                              TGameFunction<TAV_Stats_OnQueryStatsCompleteCallback> Callback)
{
    FQueryCall Call(Platform, UsageComponent, u"TAV_Stats_QueryStats", ClientData, Callback,
                    FQueryCall::EAnswer::AtOnce);
    const auto RefuseParameter = [&Call](const char16_t* Line, TAV_EResult Code)
    {
        TAV_LOG(LogTAVStats, Error, u"%s", Line);
        Call.Refuse(Code);
    };
    FProductUserId Target;
    if (!Call.Check(CheckOpening(Call.GetApiName(), u"TAV_Stats_QueryStatsOptions", Options->ApiVersion,
                                 Options->LocalUserId, Options->TargetUserId, Target)))
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const bool bServer = Pinned && Pinned->IsServer();
    const FProductUserId LocalUser{Options->LocalUserId};
    Call.Info.LocalUserId = Options->LocalUserId;
    Call.Info.TargetUserId = Target.Handle;
    if (Options->StatNamesCount > MaxQueryStatNames)
    {
        RefuseParameter(u"Invalid parameter TAV_Stats_QueryStatsOptions.StatNamesCount reason: exceeded the maximum "
                        u"number of stats",
                        TAV_LimitExceeded);
        return;
    }
    if (Options->StatNamesCount != 0 && !Options->StatNames)
    {
        RefuseParameter(u"Invalid parameter TAV_Stats_QueryStatsOptions.StatNames reason: no stat names provided",
                        TAV_InvalidParameters);
        return;
    }
    if (Options->StatNamesCount == 0 && Options->StatNames)
    {
        RefuseParameter(u"Invalid parameter TAV_Stats_QueryStatsOptions.StatNamesCount reason: stat names provided "
                        u"but stat names count is zero",
                        TAV_InvalidParameters);
        return;
    }
    if (Options->StartTime != -1 && Options->StartTime == Options->EndTime)
    {
        RefuseParameter(
            u"Invalid parameter TAV_Stats_QueryStatsOptions.EndTime reason: end time is the same as start time",
            TAV_InvalidParameters);
        return;
    }
    if (!bServer && !Call.Check(CheckConnectUserLoggedIn(Pinned, LocalUser)))
        return;
    TArray<FWideString> Names;
    Names.Reserve(int32(Options->StatNamesCount));
    for (uint32 Index = 0; Index < Options->StatNamesCount; ++Index)
    {
        const char* Name = Options->StatNames[Index];
        Names.Add(Name ? WideFromUtf8(Name) : FWideString());
    }
    TArray<FWideString> Groups = GroupStatNames(Names, GMaxQueryStatsStatNamesStrLength.load());
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager || !FSdkComponent::CheckRateLimit(Platform, u"QueryStats", Groups.Num()))
    {
        TAV_LOG(LogTAVStats, Warning, u"TAV_Stats_QueryStats called too many times.");
        Call.Finish(EUsageOutcome::Throttled, TAV_TooManyRequests);
        return;
    }
    if (Groups.Num() == 0)
        Groups.Add(FWideString());

    const bool bLocal = !bServer && LocalUser.IsValid();
    const TSharedPointer<FParallelTasksTask> Composite =
        bLocal ? TSharedPointer<FParallelTasksTask>(CreateParallelTasksTask(*Manager, Pinned, LocalUser))
               : CreateClientParallelTasksTask(*Manager, Pinned);
    if (!Composite)
    {
        Call.Finish(EUsageOutcome::Failure, TAV_UnexpectedError);
        return;
    }
    Composite->MaxTasksInFlight = MaxQueriesInFlight;
    const TOptionalValue<FCalendarTime> Start = TimeFromUnixSeconds(Options->StartTime);
    const TOptionalValue<FCalendarTime> End = TimeFromUnixSeconds(Options->EndTime);
    for (FWideString& Group : Groups)
    {
        auto MakeParams = [Target, Start, End, Group = std::move(Group)](FVaveRazidPlatform& Owner)
        {
            FGetPlayerStatsParams Params;
            Params.Deployment = Owner.GetDeploymentId();
            Params.Puid = Target;
            Params.StartTime = Start;
            Params.EndTime = End;
            if (!Group.IsEmpty())
                Params.Stats = Group;
            return Params;
        };
        // Each group's answer counts on its own; the game hears once, when all are in.
        auto OnResult = [Weak = GetWeakSelf(), Target, Call](const TWebResult<TArray<FPlayerStatModel>>* Result)
        {
            const TSharedPointer<FStatsClient> Self = Weak.Pin();
            if (!Self)
                return;
            const TAV_EResult Code = Result->IsValue() ? TAV_Success : Result->GetResultCode();
            Call.RecordResult(Code);
            if (Code == TAV_Success)
            {
                Self->StoreStats(Target, Result->GetValue());
                return;
            }
            TAV_LOG(LogTAVStats, Warning, u"Failed to get player stats. Error=%s", *ResultCodeToWideString(Code));
        };
        Composite->PendingTasks.Add(MakeShared<FStatsQueryStatsTask>(
            u"FStatsQueryStatsTask", &StatsAchievementsWebApi::GetPlayerStats, LocalUser,
            TWeakPointer<FVaveRazidPlatform>(Pinned), std::move(MakeParams), std::move(OnResult)));
    }
    Composite->OnComplete = [Call](TAV_EResult Code) { Call.Complete(Code); };
}

void FStatsClient::StoreStats(FProductUserId Target, const TArray<FPlayerStatModel>& Response)
{
    FUserStatsCache& Cache = StatsByUser.FindOrInsert(Target.Handle);
    for (const FPlayerStatModel& Stat : Response)
    {
        FCachedStat Record{Stat.StatName, Stat.StartDate.ToUnixSeconds(), Stat.EndDate.ToUnixSeconds(), Stat.Value};
        if (FCachedStat* Found = Cache.StatsByName.Find(Stat.StatName))
        {
            *Found = std::move(Record);
            continue;
        }
        Cache.StatNames.Add(Stat.StatName);
        Cache.StatsByName.Add(Stat.StatName, std::move(Record));
    }
}

// ---- Cache --------------------------------------------------------------------------------------------------------

namespace
{
TAV_Stats_Stat* MakeStatRecord(const FCachedStat& Stat)
{
    void* Block = GetSdkAllocator().Allocate(sizeof(TAV_Stats_Stat), 0);
    if (!Block)
        SdkOutOfMemory(sizeof(TAV_Stats_Stat));
    TAV_Stats_Stat* Record = static_cast<TAV_Stats_Stat*>(Block);
    std::memset(Record, 0, sizeof(*Record));
    Record->ApiVersion = 1;
    Record->Name = WideStringToNewUtf8(Stat.Name);
    Record->StartTime = Stat.StartTime;
    Record->EndTime = Stat.EndTime;
    Record->Value = Stat.Value;
    return Record;
}
} // namespace

uint32 FStatsClient::GetStatsCount(const TAV_Stats_GetStatsCountOptions* Options)
{
    if (!TUsageCall<>(Platform, UsageComponent, u"TAV_Stats_GetStatsCount")
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVStats, EUsageOutcome::NotRecorded))
        return 0;
    const FUserStatsCache* Cache = StatsByUser.Find(Options->TargetUserId);
    if (!Cache)
    {
        TAV_LOG(LogTAVStats, Warning, u"TAV_Stats_GetStatsCount - User not found.");
        return 0;
    }
    return uint32(Cache->StatNames.Num());
}

TAV_EResult FStatsClient::CopyStatByIndex(const TAV_Stats_CopyStatByIndexOptions* Options, TAV_Stats_Stat** Out)
{
    *Out = nullptr;
    if (!TUsageCall<>(Platform, UsageComponent, u"TAV_Stats_CopyStatByIndex")
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVStats, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    const FUserStatsCache* Cache = StatsByUser.Find(Options->TargetUserId);
    const int32 Index = int32(Options->StatIndex);
    if (!Cache || Index < 0 || Index >= Cache->StatNames.Num())
        return TAV_NotFound;
    const FCachedStat* Stat = Cache->StatsByName.Find(Cache->StatNames[Index]);
    if (!Stat)
        return TAV_NotFound;
    *Out = MakeStatRecord(*Stat);
    return TAV_Success;
}

TAV_EResult FStatsClient::CopyStatByName(const TAV_Stats_CopyStatByNameOptions* Options, TAV_Stats_Stat** Out)
{
    *Out = nullptr;
    if (!TUsageCall<>(Platform, UsageComponent, u"TAV_Stats_CopyStatByName")
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVStats, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    if (!Options->Name || !*Options->Name)
    {
        TAV_LOG(LogTAVStats, Error,
                u"Invalid parameter TAV_Stats_CopyStatByNameOptions.Name reason: must not be null or empty");
        return TAV_InvalidParameters;
    }
    const FUserStatsCache* Cache = StatsByUser.Find(Options->TargetUserId);
    const FCachedStat* Stat = Cache ? Cache->StatsByName.Find(WideFromUtf8(Options->Name)) : nullptr;
    if (!Stat)
        return TAV_NotFound;
    *Out = MakeStatRecord(*Stat);
    return TAV_Success;
}
} // namespace Vell::Tarnwick

namespace TavHandWritten
{
void TAV_Stats_Stat_Release(TAV_Stats_Stat* Stat)
{
    if (!Stat)
        return;
    if (Stat->ApiVersion == 1 && Stat->Name)
        GetSdkAllocator().Free(const_cast<char*>(Stat->Name));
    GetSdkAllocator().Free(Stat);
}
} // namespace TavHandWritten
