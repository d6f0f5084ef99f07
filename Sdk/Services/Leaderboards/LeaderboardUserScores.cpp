/// \file The Leaderboards component's user-score query: its checks, the batches by user and stat chunk, one bulk
/// stats task per batch in one parallel group, the merge into the per-stat cache with its order, and the copies.
#include "Core/Containers/NotificationRegistry.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/InputCountBounds.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/Tasks/ParallelTasksTask.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Achievements/AchievementsTasks.h"
#include "Sdk/Services/Leaderboards/LeaderboardsClient.h"
#include "Sdk/Services/Stats/StatsClient.h"

#include <algorithm>
#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* ScoresApi = u"TAV_Leaderboards_QueryLeaderboardUserScores";
using FScoresCall = TComponentCall<TAV_Leaderboards_OnQueryLeaderboardUserScoresCompleteCallbackInfo>;
constexpr int32 MaxBatchesInFlight = 3;

using FStatsQueryBulkStatsTask = TAchievementsTask<FQueryBulkPlayerStatsOperation>;

FWideString UserIdText(FProductUserId User)
{
    FWideString Text;
    if (!FAccountIdRegistry::GetProductUserIdText(User.Handle, Text))
        return FWideString();
    return Text;
}

TAV_Leaderboards_LeaderboardUserScore* MakeScoreCopy(const FLeaderboardUserScore& Score)
{
    auto* Copy = NewZeroedRecord<TAV_Leaderboards_LeaderboardUserScore>();
    Copy->ApiVersion = 1;
    Copy->UserId = Score.UserId.Handle;
    Copy->Score = Score.Score;
    return Copy;
}
} // namespace

TArray<FLeaderboardUserScoresRequest> SplitUserScoresRequest(const FLeaderboardUserScoresRequest& Request,
                                                             int32 MaxUsers, int32 MaxStats)
{
    MaxUsers = std::max(MaxUsers, 1);
    MaxStats = std::max(MaxStats, 1);
    TArray<FLeaderboardUserScoresRequest> Batches;
    const int32 Users = Request.UserIds.Num();
    const int32 Stats = Request.StatNames.Num();
    if (Users <= MaxUsers && Stats <= MaxStats)
    {
        Batches.Add(Request);
        return Batches;
    }
    for (int32 UserStart = 0; UserStart < Users; UserStart += MaxUsers)
    {
        const int32 UserEnd = std::min(UserStart + MaxUsers, Users);
        for (int32 StatStart = 0; StatStart < Stats; StatStart += MaxStats)
        {
            const int32 StatEnd = std::min(StatStart + MaxStats, Stats);
            FLeaderboardUserScoresRequest& Batch = Batches[Batches.AddDefaulted()];
            for (int32 Index = UserStart; Index < UserEnd; ++Index)
                Batch.UserIds.Add(Request.UserIds[Index]);
            for (int32 Index = StatStart; Index < StatEnd; ++Index)
            {
                Batch.StatNames.Add(Request.StatNames[Index]);
                Batch.Aggregations.Add(Request.Aggregations[Index]);
            }
            Batch.StartTime = Request.StartTime;
            Batch.EndTime = Request.EndTime;
        }
    }
    return Batches;
}

namespace
{
constexpr int32 InsertionRun = 32;

// Stable: insertion-sorted runs, then merge passes between the list and one scratch list of the library allocator
// (the container's own stable sort merges in place, which is far slower on large lists).
template <typename LessType> void StableSortScores(TArray<FLeaderboardUserScore>& Scores, LessType IsLess)
{
    const int32 Count = Scores.Num();
    FLeaderboardUserScore* Items = Scores.GetData();
    for (int32 RunStart = 0; RunStart < Count; RunStart += InsertionRun)
    {
        const int32 RunEnd = std::min(RunStart + InsertionRun, Count);
        for (int32 Index = RunStart + 1; Index < RunEnd; ++Index)
        {
            const FLeaderboardUserScore Item = Items[Index];
            int32 Place = Index;
            for (; Place > RunStart && IsLess(Item, Items[Place - 1]); --Place)
                Items[Place] = Items[Place - 1];
            Items[Place] = Item;
        }
    }
    if (Count <= InsertionRun)
        return;
    TArray<FLeaderboardUserScore> Scratch;
    Scratch.SetNumUnconstructed(Count);
    FLeaderboardUserScore* From = Items;
    FLeaderboardUserScore* To = Scratch.GetData();
    for (int32 Width = InsertionRun; Width<Count; Width = Width> Count / 2 ? Count : Width * 2)
    {
        for (int32 Left = 0; Left < Count; Left += 2 * Width)
        {
            const int32 Middle = std::min(Left + Width, Count);
            const int32 Right = std::min(Middle + Width, Count);
            int32 A = Left;
            int32 B = Middle;
            int32 Out = Left;
            while (A < Middle && B < Right)
            {
                // Taking the right one only when strictly less keeps equal keys in order.
                To[Out++] = IsLess(From[B], From[A]) ? From[B++] : From[A++];
            }
            while (A < Middle)
                To[Out++] = From[A++];
            while (B < Right)
                To[Out++] = From[B++];
        }
        std::swap(From, To);
    }
    if (From != Items)
        std::memcpy(static_cast<void*>(Items), From, sizeof(FLeaderboardUserScore) * size_t(Count));
}
} // namespace

void SortUserScores(TArray<FLeaderboardUserScore>& Scores, uint8 Aggregation)
{
    switch (Aggregation)
    {
    case 1:
    case 2:
        StableSortScores(Scores, [](const FLeaderboardUserScore& A, const FLeaderboardUserScore& B)
                         { return A.Score > B.Score; });
        break;
    case 3:
        StableSortScores(Scores, [](const FLeaderboardUserScore& A, const FLeaderboardUserScore& B)
                         { return A.EndTime > B.EndTime; });
        break;
    default:
        StableSortScores(Scores, [](const FLeaderboardUserScore& A, const FLeaderboardUserScore& B)
                         { return A.Score < B.Score; });
        break;
    }
}

void FLeaderboardsClient::QueryLeaderboardUserScores(
    const TAV_Leaderboards_QueryLeaderboardUserScoresOptions* Options, void* ClientData,
    TGameFunction<TAV_Leaderboards_OnQueryLeaderboardUserScoresCompleteCallback> Callback)
{
    const FScoresCall Call(Platform, UsageComponent, ScoresApi, ClientData, Callback, FScoresCall::EAnswer::AtOnce);
    const auto RefuseParameter = [&Call](const char16_t* Line)
    {
        TAV_LOG(LogTAVLeaderboards, Error, u"%s", Line);
        Call.Refuse(TAV_InvalidParameters);
    };
    const TAV_ProductUserId LocalId = Options->ApiVersion >= 2 ? Options->LocalUserId : nullptr;
    if (!Call.Check(CheckQueryOpening(ScoresApi, Options->ApiVersion, LocalId)))
        return;
    if (!Options->UserIds)
    {
        RefuseParameter(
            u"Invalid parameter TAV_Leaderboards_QueryLeaderboardUserScoresOptions.UserIds reason: can't be null");
        return;
    }
    if (Options->UserIdsCount == 0)
    {
        RefuseParameter(
            u"Invalid parameter TAV_Leaderboards_QueryLeaderboardUserScoresOptions.UserIdsCount reason: can't be zero");
        return;
    }
    if (!Options->StatInfo)
    {
        RefuseParameter(
            u"Invalid parameter TAV_Leaderboards_QueryLeaderboardUserScoresOptions.StatInfo reason: can't be null");
        return;
    }
    if (Options->StatInfoCount == 0)
    {
        RefuseParameter(u"Invalid parameter TAV_Leaderboards_QueryLeaderboardUserScoresOptions.StatInfoCount reason: "
                        u"can't be zero");
        return;
    }
    if (Options->UserIdsCount > TavInputBounds::MaxLeaderboardUserScoreUserIds)
    {
        RefuseParameter(u"Invalid parameter TAV_Leaderboards_QueryLeaderboardUserScoresOptions.UserIdsCount reason: "
                        u"can't be more than 1000");
        return;
    }
    if (Options->StatInfoCount > TavInputBounds::MaxLeaderboardUserScoreStats)
    {
        RefuseParameter(u"Invalid parameter TAV_Leaderboards_QueryLeaderboardUserScoresOptions.StatInfoCount reason: "
                        u"can't be more than 100");
        return;
    }
    FLeaderboardUserScoresRequest Request;
    Request.UserIds.Reserve(int32(Options->UserIdsCount));
    for (uint32 Index = 0; Index < Options->UserIdsCount; ++Index)
        Request.UserIds.Add(FProductUserId{Options->UserIds[Index]});
    Request.StatNames.Reserve(int32(Options->StatInfoCount));
    for (uint32 Index = 0; Index < Options->StatInfoCount; ++Index)
    {
        const TAV_Leaderboards_UserScoresQueryStatInfo& Stat = Options->StatInfo[Index];
        Request.StatNames.Add(Stat.StatName ? WideFromUtf8(Stat.StatName) : FWideString());
        Request.Aggregations.Add(NormaliseLeaderboardAggregation(Stat.Aggregation));
    }
    Request.StartTime = TimeFromUnixSeconds(Options->StartTime);
    Request.EndTime = TimeFromUnixSeconds(Options->EndTime);
    QueryLeaderboardUserScoresPrivate(FProductUserId{LocalId}, Request,
                                      [Weak = GetWeakSelf(), Call](TAV_EResult Code)
                                      {
                                          if (Weak.Pin())
                                              Call.FinishWithResult(Code);
                                      });
}

void FLeaderboardsClient::QueryLeaderboardUserScoresPrivate(FProductUserId LocalUser,
                                                            const FLeaderboardUserScoresRequest& Request,
                                                            FCompletion&& Completion)
{
    TArray<FLeaderboardUserScoresRequest> Batches =
        SplitUserScoresRequest(Request, GMaxUserScoresQueryUserIds.load(), GMaxUserScoresQueryStats.load());
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager || !FSdkComponent::CheckRateLimit(Platform, u"QueryLeaderboardUserScores", Batches.Num()))
    {
        TAV_LOG(LogTAVLeaderboards, Warning, u"TAV_Leaderboards_QueryLeaderboardUserScores called too many times.");
        Completion(TAV_TooManyRequests);
        return;
    }
    bClearUserScoresOnNextResult = true;
    const TSharedPointer<FParallelTasksTask> Composite =
        UsesUserAuth(LocalUser)
            ? TSharedPointer<FParallelTasksTask>(CreateParallelTasksTask(*Manager, Pinned, LocalUser))
            : CreateClientParallelTasksTask(*Manager, Pinned);
    if (!Composite)
    {
        Completion(TAV_UnexpectedError);
        return;
    }
    Composite->MaxTasksInFlight = MaxBatchesInFlight;
    for (FLeaderboardUserScoresRequest& Batch : Batches)
    {
        auto MakeParams = [Batch](FVaveRazidPlatform& Owner)
        {
            FQueryBulkPlayerStatsParams Params;
            Params.Deployment = Owner.GetDeploymentId();
            Params.Body.Puids.Reserve(Batch.UserIds.Num());
            for (const FProductUserId& User : Batch.UserIds)
                Params.Body.Puids.Add(UserIdText(User));
            Params.Body.Stats = Batch.StatNames;
            Params.Body.StartTime = Batch.StartTime;
            Params.Body.EndTime = Batch.EndTime;
            return Params;
        };
        auto OnResult = [Weak = GetWeakSelf(), Request](const TWebResult<FBulkPlayerStatsMap>* Result)
        {
            const TSharedPointer<FLeaderboardsClient> Self = Weak.Pin();
            if (!Self)
                return;
            const TAV_EResult Code = Result->IsValue() ? TAV_Success : Result->GetResultCode();
            if (Code != TAV_Success)
            {
                TAV_LOG(LogTAVLeaderboards, Warning, u"Failed to query Leaderboard user scores. Error=%s",
                        *ResultCodeToWideString(Code));
                return;
            }
            Self->StoreUserScores(Result->GetValue(), Request, Self->bClearUserScoresOnNextResult);
            Self->bClearUserScoresOnNextResult = false;
        };
        Composite->PendingTasks.Add(MakeShared<FStatsQueryBulkStatsTask>(
            u"FStatsQueryBulkStatsTask", &StatsAchievementsWebApi::QueryBulkPlayerStats, LocalUser,
            TWeakPointer<FVaveRazidPlatform>(Pinned), std::move(MakeParams), std::move(OnResult)));
    }
    Composite->OnComplete = std::move(Completion);
}

void FLeaderboardsClient::StoreUserScores(const FBulkPlayerStatsMap& Result,
                                          const FLeaderboardUserScoresRequest& Request, bool bClear)
{
    if (bClear)
        UserScoresByStat.Empty();
    // Valid until the next FindOrInsert, which replaces both.
    TArray<FLeaderboardUserScore>* LastList = nullptr;
    const FWideString* LastName = nullptr;
    for (const auto& Player : Result)
    {
        if (Player.Key.IsEmpty())
            continue;
        const FProductUserId User{FAccountIdRegistry::FindOrInsertProductUserId(Player.Key)};
        for (const FPlayerStatModel& Stat : Player.Value)
        {
            // Players mostly list the same stats: the last list found serves while the name repeats exactly.
            if (!LastList || !(Stat.StatName == *LastName))
            {
                LastList = &UserScoresByStat.FindOrInsert(Stat.StatName);
                LastName = &Stat.StatName;
            }
            LastList->Add(FLeaderboardUserScore{User, Stat.Value, Stat.EndDate.ToUnixSeconds()});
        }
    }
    for (int32 Index = 0; Index < Request.StatNames.Num(); ++Index)
    {
        TArray<FLeaderboardUserScore>* Scores = UserScoresByStat.Find(Request.StatNames[Index]);
        if (Scores && Scores->Num() > 1)
            SortUserScores(*Scores, Request.Aggregations[Index]);
    }
    if (Request.LeaderboardId.IsSet())
        FNotificationRegistry::BroadcastFromWeakOwner<FLeaderboardUserScoresQueried>(
            Platform,
            FLeaderboardUserScoresQueried{Request.LeaderboardId.GetValue(), Request.StartTime, Request.EndTime});
}

// ---- Cache --------------------------------------------------------------------------------------------------------

uint32
FLeaderboardsClient::GetLeaderboardUserScoreCount(const TAV_Leaderboards_GetLeaderboardUserScoreCountOptions* Options)
{
    constexpr const char16_t* Api = u"TAV_Leaderboards_GetLeaderboardUserScoreCount";
    if (CheckCacheRead(Api, Options->ApiVersion, Options->StatName,
                       u"TAV_Leaderboards_GetLeaderboardUserScoreCountOptions.StatName") != TAV_Success)
        return 0;
    const TArray<FLeaderboardUserScore>* Scores = UserScoresByStat.Find(WideFromUtf8(Options->StatName));
    return Scores ? uint32(Scores->Num()) : 0u;
}

TAV_EResult FLeaderboardsClient::CopyLeaderboardUserScoreByIndex(
    const TAV_Leaderboards_CopyLeaderboardUserScoreByIndexOptions* Options, TAV_Leaderboards_LeaderboardUserScore** Out)
{
    constexpr const char16_t* Api = u"TAV_Leaderboards_CopyLeaderboardUserScoreByIndex";
    *Out = nullptr;
    if (const TAV_EResult Code = CheckCacheRead(Api, Options->ApiVersion, Options->StatName,
                                                u"TAV_Leaderboards_CopyLeaderboardUserScoreByIndexOptions.StatName");
        Code != TAV_Success)
        return Code;
    const TArray<FLeaderboardUserScore>* Scores = UserScoresByStat.Find(WideFromUtf8(Options->StatName));
    const int32 Index = int32(Options->LeaderboardUserScoreIndex);
    if (!Scores || Index < 0 || Index >= Scores->Num())
        return TAV_NotFound;
    *Out = MakeScoreCopy((*Scores)[Index]);
    return TAV_Success;
}

TAV_EResult FLeaderboardsClient::CopyLeaderboardUserScoreByUserId(
    const TAV_Leaderboards_CopyLeaderboardUserScoreByUserIdOptions* Options,
    TAV_Leaderboards_LeaderboardUserScore** Out)
{
    constexpr const char16_t* Api = u"TAV_Leaderboards_CopyLeaderboardUserScoreByUserId";
    *Out = nullptr;
    if (const TAV_EResult Code = CheckCacheRead(Api, Options->ApiVersion, Options->StatName,
                                                u"TAV_Leaderboards_CopyLeaderboardUserScoreByUserIdOptions.StatName");
        Code != TAV_Success)
        return Code;
    if (!TAV_ProductUserId_IsValid(Options->UserId))
    {
        TAV_LOG(
            LogTAVLeaderboards, Error,
            u"Invalid parameter TAV_Leaderboards_CopyLeaderboardUserScoreByUserIdOptions.UserId reason: is invalid");
        RecordUsage(Api, EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    const TArray<FLeaderboardUserScore>* Scores = UserScoresByStat.Find(WideFromUtf8(Options->StatName));
    if (Scores)
    {
        for (const FLeaderboardUserScore& Score : *Scores)
        {
            if (Score.UserId.Handle == Options->UserId)
            {
                *Out = MakeScoreCopy(Score);
                return TAV_Success;
            }
        }
    }
    return TAV_NotFound;
}
} // namespace Vell::Tarnwick

namespace TavHandWritten
{
void TAV_Leaderboards_LeaderboardUserScore_Release(TAV_Leaderboards_LeaderboardUserScore* LeaderboardUserScore)
{
    if (LeaderboardUserScore)
        GetSdkAllocator().Free(LeaderboardUserScore);
}
} // namespace TavHandWritten
