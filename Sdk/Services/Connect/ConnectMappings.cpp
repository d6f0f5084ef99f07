/// \file The Connect component's id mappings: external account ids of one account type looked up as product users
/// through the account search, and the cache every local user reads them from.
#include "Core/Platform/GameCalls.h"
#include "Sdk/Services/Connect/ConnectClient.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/InputCountBounds.h"
#include "Sdk/Platform/RateLimiter.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/Tasks/ParallelTasksTask.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Connect/ConnectTasks.h"

#include <algorithm>
#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
constexpr uint32 MaxExternalAccountIds = 128;
constexpr size_t MaxExternalAccountIdBytes = 256;
constexpr uint32 AccountTypeCount = 14;
} // namespace

void FConnectClient::QueryExternalAccountMappings(
    const TAV_Connect_QueryExternalAccountMappingsOptions* Options, void* ClientData,
    TGameFunction<TAV_Connect_OnQueryExternalAccountMappingsCallback> Callback)
{
    TComponentCall<TAV_Connect_QueryExternalAccountMappingsCallbackInfo> Call(
        Platform, UsageComponent, u"TAV_Connect_QueryExternalAccountMappings", ClientData, Callback);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Call.PinPlatform();
    if (!Pinned || !Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVConnect))
        return;
    if (Options->ExternalAccountIdCount == 0 || Options->ExternalAccountIds == nullptr)
    {
        Call.Refuse(TAV_InvalidParameters);
        return;
    }
    if (Options->ExternalAccountIdCount > MaxExternalAccountIds)
    {
        Call.Refuse(TAV_LimitExceeded);
        return;
    }
    if (static_cast<uint32>(Options->AccountIdType) >= AccountTypeCount)
    {
        Call.Refuse(TAV_InvalidParameters);
        return;
    }
    const FProductUserId User{Options->LocalUserId};
    Call.Info.LocalUserId = User.Handle;
    if (!Call.Check(CheckConnectUserLoggedIn(Pinned, User)))
        return;
    TArray<FWideString> Ids;
    for (uint32 Index = 0; Index < Options->ExternalAccountIdCount; ++Index)
    {
        const char* Id = Options->ExternalAccountIds[Index];
        const size_t Bytes = Id ? std::strlen(Id) : 0;
        if (Bytes == 0 || Bytes > MaxExternalAccountIdBytes)
        {
            // One bad id fails the whole call.
            Call.Refuse(TAV_InvalidParameters);
            return;
        }
        Ids.Add(WideFromUtf8(Id, static_cast<int32>(Bytes)));
    }
    const TWeakPointer<FConnectClient> Weak = GetWeakSelf();
    QueryExternalAccountMappingsPrivate(User, Options->AccountIdType, std::move(Ids),
                                        [Weak, Call](TAV_EResult Code, EUsageOutcome Outcome)
                                        {
                                            const TSharedPointer<FConnectClient> Self = Weak.Pin();
                                            if (Self && Self->Platform.Pin())
                                                Call.Finish(Outcome, Code);
                                        });
}

void FConnectClient::QueryExternalAccountMappingsPrivate(FProductUserId User, int32 AccountType,
                                                         TArray<FWideString> ExternalIds,
                                                         FMappingsCallable&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager || !CheckRateLimit(u"QueryExternalAccountMappings", true))
    {
        Completion(TAV_TooManyRequests, EUsageOutcome::Throttled);
        return;
    }
    const TWeakPointer<FConnectClient> Weak = GetWeakSelf();
    CreateAndQueueTask<FConnectUserFromExternalMappingTask>(
        [Manager](const TSharedPointer<FConnectUserFromExternalMappingTask>& Task)
        { Manager->AddConnectAuthTask(Task); },
        TWeakPointer<FVaveRazidPlatform>(Pinned), User, AccountType, std::move(ExternalIds),
        [Weak, AccountType, Completion = std::move(Completion)](const TWebResult<FConnectExternalMappings>* Result)
        {
            const TSharedPointer<FConnectClient> Self = Weak.Pin();
            if (!Self)
                return;
            if (!Result->IsValue())
            {
                TAV_LOG(LogTAVConnect, Verbose, u"QueryExternalAccountMappingsPrivate - Task Failed");
                Completion(Result->GetResultCode(), EUsageOutcome::Failure);
                return;
            }
            const FConnectExternalMappings& Found = Result->GetValue();
            if (Found.AccountType != AccountType)
            {
                TAV_LOG(LogTAVConnect, Verbose, u"QueryExternalAccountMappingsPrivate - Account Type Mismatch");
                Completion(TAV_UnexpectedError, EUsageOutcome::Failure);
                return;
            }
            if (Found.Ids.Num() == 0)
            {
                TAV_LOG(LogTAVConnect, Verbose, u"QueryExternalAccountMappingsPrivate - No Mappings Found");
            }
            else
            {
                FAccountMappings& Cached = Self->ExternalAccountMappingCache.FindOrInsert(AccountType);
                for (const auto& Pair : Found.Ids)
                    Cached.FindOrInsert(Pair.Key) = Pair.Value;
            }
            Completion(TAV_Success, EUsageOutcome::Success);
        });
}

FProductUserId FConnectClient::GetExternalAccountMapping(const TAV_Connect_GetExternalAccountMappingOptions* Options)
{
    const TUsageCall<> Call(Platform, UsageComponent, u"TAV_Connect_GetExternalAccountMapping");
    const auto Refuse = [&Call]
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return FProductUserId::GetInvalid();
    };
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVConnect))
        return FProductUserId::GetInvalid();
    const char* Target = Options->TargetExternalAccountId;
    if (Options->LocalUserId == nullptr || Target == nullptr || *Target == '\0' ||
        static_cast<uint32>(Options->AccountIdType) >= AccountTypeCount)
        return Refuse();
    return GetExternalAccountMappingPrivate(FProductUserId{Options->LocalUserId}, Options->AccountIdType,
                                            WideFromUtf8(Target));
}

FProductUserId FConnectClient::GetExternalAccountMappingPrivate(FProductUserId, int32 AccountType,
                                                                const FWideString& ExternalId) const
{
    if (static_cast<uint32>(AccountType) >= AccountTypeCount)
        return FProductUserId::GetInvalid();
    const FAccountMappings* Mappings = ExternalAccountMappingCache.Find(AccountType);
    const FProductUserId* Found = Mappings ? Mappings->Find(ExternalId) : nullptr;
    return Found ? *Found : FProductUserId::GetInvalid();
}

void FConnectClient::QueryExternalAccountMappingPrivate(FProductUserId User, int32 AccountType,
                                                        const FWideString& ExternalId,
                                                        TCallable<void(TAV_EResult)>&& Callback)
{
    PendingExternalIds->Add(AccountType, FPendingExternalIdQueue::FRequest{User, ExternalId, std::move(Callback)});
}

void FConnectClient::ResolveExternalAccountMappingPrivate(FProductUserId User, int32 AccountType,
                                                          const FWideString& ExternalId,
                                                          TCallable<void(TAV_EResult, FProductUserId)>&& Callback)
{
    const FProductUserId Cached = GetExternalAccountMappingPrivate(User, AccountType, ExternalId);
    if (Cached.Handle != nullptr)
    {
        Callback(TAV_Success, Cached);
        return;
    }
    const TWeakPointer<FConnectClient> Weak = GetWeakSelf();
    QueryExternalAccountMappingPrivate(
        User, AccountType, ExternalId,
        [Weak, User, AccountType, ExternalId, Callback = std::move(Callback)](TAV_EResult Code)
        {
            const TSharedPointer<FConnectClient> Self = Weak.Pin();
            if (!Self)
            {
                Callback(TAV_UnexpectedError, FProductUserId::GetInvalid());
                return;
            }
            if (Code != TAV_Success)
            {
                TAV_LOG(LogTAVConnect, VeryVerbose,
                        u"FConnectClient::ResolveExternalAccountMappingPrivate - QueryExternalAccountMappingPrivate "
                        u"failed - Result: %s",
                        *ResultCodeToWideString(Code));
                Callback(Code, FProductUserId::GetInvalid());
                return;
            }
            const FProductUserId Found = Self->GetExternalAccountMappingPrivate(User, AccountType, ExternalId);
            if (Found.Handle == nullptr)
            {
                TAV_LOG(LogTAVConnect, VeryVerbose,
                        u"FConnectClient::ResolveExternalAccountMappingPrivate - GetExternalAccountMappingPrivate "
                        u"failed");
                Callback(TAV_UnexpectedError, FProductUserId::GetInvalid());
                return;
            }
            Callback(TAV_Success, Found);
        });
}

void FPendingExternalIdQueue::Tick(FConnectClient& Connect)
{
    // Types first: a callback run inside a send may add lookups, and so entries.
    TArray<int32> Ready;
    for (const auto& Pair : Entries)
    {
        if (!Pair.Value.bInFlight && Pair.Value.Waiting.Num() > 0)
            Ready.Add(Pair.Key);
    }
    for (const int32 AccountType : Ready)
        SendBatch(Connect, AccountType);
}

void FPendingExternalIdQueue::SendBatch(FConnectClient& Connect, int32 AccountType)
{
    FEntry* Entry = Entries.Find(AccountType);
    if (!Entry || Entry->bInFlight || Entry->Waiting.Num() == 0)
        return;
    TArray<FRequest> Waiting = std::move(Entry->Waiting);
    Entry->Waiting = TArray<FRequest>();
    const FProductUserId User = Waiting[0].LocalUser;
    TArray<FWideString> Ids;
    TArray<FCompletion> Completions;
    for (FRequest& Request : Waiting)
    {
        if (Request.LocalUser == User && Ids.Num() < static_cast<int32>(MaxExternalAccountIds))
        {
            Ids.Add(std::move(Request.ExternalId));
            Completions.Add(std::move(Request.Completion));
        }
        else
        {
            Entry->Waiting.Add(std::move(Request));
        }
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Connect.GetPlatform();
    const TAV_EResult LoggedIn = CheckConnectUserLoggedIn(Pinned, User);
    if (LoggedIn != TAV_Success)
    {
        if (Pinned)
            Pinned->EnqueueCallback(
                [LoggedIn, Completions = std::move(Completions)]
                {
                    for (const FCompletion& Completion : Completions)
                        Completion(LoggedIn);
                });
        return;
    }
    Entry->bInFlight = true;
    const TWeakPointer<FPendingExternalIdQueue> Weak = GetWeakSelf();
    Connect.QueryExternalAccountMappingsPrivate(
        User, AccountType, std::move(Ids),
        [Weak, AccountType, Completions = std::move(Completions)](TAV_EResult Code, EUsageOutcome)
        {
            const TSharedPointer<FPendingExternalIdQueue> Self = Weak.Pin();
            if (!Self)
                return;
            if (Code != TAV_OperationWillRetry && Code != TAV_Auth_PinGrantCode && Code != TAV_Auth_MFARequired)
            {
                if (FEntry* Sent = Self->Entries.Find(AccountType))
                    Sent->bInFlight = false;
            }
            for (const FCompletion& Completion : Completions)
                Completion(Code);
        });
}
} // namespace Vell::Tarnwick

namespace Vell::Tarnwick
{
// One pending product-user query, shared by the list and the completions of its batches.
struct FConnectClient::FProductUserIdMappingRequest
{
    FProductUserId LocalUserId;
    TArray<FProductUserId> ProductUserIds;
    TCallable<void(TAV_EResult)> Completion;
    // Single-id resolves that joined this request before its first batch left; each hears the request's result.
    bool bJoinable = false;
    TArray<TCallable<void(TAV_EResult)>> Joined;
    int32 BatchesIssued = 0;
    int32 BatchesCompleted = 0;
    int32 NextIndex = 0;
    TAV_EResult Result = TAV_Success;

    bool IsFullyDispatched() const { return NextIndex == ProductUserIds.Num(); }
};

void FConnectClient::QueryProductUserIdMappings(
    const TAV_Connect_QueryProductUserIdMappingsOptions* Options, void* ClientData,
    TGameFunction<TAV_Connect_OnQueryProductUserIdMappingsCallback> Callback)
{
    TComponentCall<TAV_Connect_QueryProductUserIdMappingsCallbackInfo> Call(
        Platform, UsageComponent, u"TAV_Connect_QueryProductUserIdMappings", ClientData, Callback);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Call.PinPlatform();
    if (!Pinned || !Call.CheckVersion(Options->ApiVersion, 1, 2, LogTAVConnect))
        return;
    const auto Refuse = [&Call](TAV_EResult Code) { Call.Refuse(Code); };
    if (Options->ProductUserIdCount == 0)
    {
        TAV_LOG(LogTAVConnect, Error,
                u"Invalid parameter TAV_Connect_QueryProductUserIdMappingsOptions.ProductUserIdCount reason: can't be "
                u"zero");
        Refuse(TAV_InvalidParameters);
        return;
    }
    if (Options->ProductUserIds == nullptr)
    {
        TAV_LOG(
            LogTAVConnect, Error,
            u"Invalid parameter TAV_Connect_QueryProductUserIdMappingsOptions.ProductUserIds reason: can't be null");
        Refuse(TAV_InvalidParameters);
        return;
    }
    if (Options->ProductUserIdCount > TavInputBounds::MaxProductUserIdMappingIds)
    {
        TAV_LOG(LogTAVConnect, Error,
                u"Invalid parameter TAV_Connect_QueryProductUserIdMappingsOptions.ProductUserIdCount reason: can't be "
                u"more than %u",
                TavInputBounds::MaxProductUserIdMappingIds);
        Refuse(TAV_InvalidParameters);
        return;
    }
    const FProductUserId User{Options->LocalUserId};
    Call.Info.LocalUserId = User.Handle;
    if (!Pinned->IsServer() && !Call.Check(CheckConnectUserLoggedIn(Pinned, User)))
        return;
    TArray<FProductUserId> Ids;
    for (uint32 Index = 0; Index < Options->ProductUserIdCount; ++Index)
    {
        const FProductUserId Id{Options->ProductUserIds[Index]};
        if (!Id.IsValid())
        {
            TAV_LOG(LogTAVConnect, Error,
                    u"Invalid parameter TAV_Connect_QueryProductUserIdMappingsOptions.ProductUserIds reason: invalid "
                    u"ProductUserId at index %u",
                    Index);
            Refuse(TAV_InvalidParameters);
            return;
        }
        Ids.Add(Id);
    }
    // Each batch counts its own outcome; the game hears once, when all are in.
    QueryProductUserIdMappingPrivate(User, Ids, [Call](TAV_EResult Code) { Call.Complete(Code); });
}

void FConnectClient::QueryProductUserIdMappingPrivate(FProductUserId User, const TArray<FProductUserId>& Ids,
                                                      TCallable<void(TAV_EResult)>&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    TArray<FProductUserId> Kept;
    for (const FProductUserId& Id : Ids)
    {
        if (!IsProductUserMappingFresh(Id))
            Kept.Add(Id);
    }
    if (Kept.Num() == 0)
    {
        Pinned->EnqueueCallback([Completion = std::move(Completion)] { Completion(TAV_Success); });
        return;
    }
    TSharedPointer<FProductUserIdMappingRequest> Request = MakeShared<FProductUserIdMappingRequest>();
    Request->LocalUserId = User;
    Request->ProductUserIds = std::move(Kept);
    Request->Completion = std::move(Completion);
    ProductUserIdMappingRequests.Add(std::move(Request));
}

bool FConnectClient::IsProductUserMappingFresh(FProductUserId Id) const
{
    // Fresh means cached, with a display name, less than the window ago (UTC, whole seconds).
    const int64 Now = FCalendarTime::UtcNow().ToUnixSeconds();
    const int64 Window = static_cast<int64>(Config.MinProductUserIdMappingsUpdateTimeInSeconds);
    FExternalAccountInfo Recent;
    return GetMostRecentExternalAccountInfoPrivate(Id, Recent) && !Recent.DisplayName.IsEmpty() &&
           Recent.FetchedAt >= 0 && Now - Recent.FetchedAt < Window;
}

void FConnectClient::QueryProductUserIdMappingJoined(FProductUserId User, FProductUserId Target,
                                                     TCallable<void(TAV_EResult)>&& Completion)
{
    if (!IsProductUserMappingFresh(Target))
    {
        for (int32 Index = ProductUserIdMappingRequests.Num() - 1; Index >= 0; --Index)
        {
            FProductUserIdMappingRequest& Waiting = *ProductUserIdMappingRequests[Index];
            if (!Waiting.bJoinable || Waiting.BatchesIssued != 0 || !(Waiting.LocalUserId == User))
                continue;
            if (!Waiting.ProductUserIds.Contains(Target))
                Waiting.ProductUserIds.Add(Target);
            Waiting.Joined.Add(std::move(Completion));
            return;
        }
    }
    TArray<FProductUserId> One;
    One.Add(Target);
    const int32 Before = ProductUserIdMappingRequests.Num();
    QueryProductUserIdMappingPrivate(User, One, std::move(Completion));
    if (ProductUserIdMappingRequests.Num() == Before + 1 && ProductUserIdMappingRequests.Last()->LocalUserId == User)
        ProductUserIdMappingRequests.Last()->bJoinable = true;
}

void FConnectClient::TickProductUserIdMappingRequests(float DeltaSeconds)
{
    if (ProductUserIdMappingWaitSeconds > 0.0f)
    {
        ProductUserIdMappingWaitSeconds -= DeltaSeconds;
        if (ProductUserIdMappingWaitSeconds > 0.0f)
            return;
    }
    const int32 BatchSize = Config.MaxProductUserIdMappingsQueryUserIds;
    if (BatchSize <= 0)
    {
        TAV_LOG(LogTAVConnect, Error, u"Invalid configuration: MaxProductUserIdsAllowedPerBatch set to 0.");
        return;
    }
    // Nothing asked: the walk below would end at once, so an idle frame touches neither platform nor limiter.
    if (ProductUserIdMappingRequests.Num() == 0)
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FRateLimiter> Limiter = Pinned ? Pinned->GetComponent<FRateLimiter>() : nullptr;
    if (!Limiter)
        return;
    const int32 PerGroup = std::max(Config.MaxParalellSubTasks, 1);
    for (;;)
    {
        while (ProductUserIdMappingRequests.Num() > 0 && ProductUserIdMappingRequests[0]->IsFullyDispatched())
        {
            ProductUserIdMappingRequests.RemoveAt(0);
            ++DispatchedProductUserIdMappingRequests;
        }
        if (ProductUserIdMappingRequests.Num() == 0)
            return;
        const TSharedPointer<FProductUserIdMappingRequest> Request = ProductUserIdMappingRequests[0];
        const int32 Left = Request->ProductUserIds.Num() - Request->NextIndex;
        int32 Batches = (Left + BatchSize - 1) / BatchSize;
        float Wait = 0.0f;
        if (!Limiter->Check(u"ConnectClient", u"QueryProductUserIdMappings", Batches, false, Wait))
        {
            ProductUserIdMappingWaitSeconds = std::max(ProductUserIdMappingWaitSeconds, Wait);
            for (Batches /= 2; Batches > 0; Batches /= 2)
            {
                float Ignored = 0.0f;
                if (Limiter->Check(u"ConnectClient", u"QueryProductUserIdMappings", Batches, false, Ignored))
                    break;
            }
            if (Batches == 0)
                return;
        }
        Limiter->Check(u"ConnectClient", u"QueryProductUserIdMappings", Batches, true, Wait);
        while (Batches > 0)
        {
            const int32 InGroup = std::min(Batches, PerGroup);
            TArray<TArray<FProductUserId>> Group;
            for (int32 Index = 0; Index < InGroup; ++Index)
            {
                TArray<FProductUserId>& Batch = Group[Group.AddDefaulted()];
                const int32 End = std::min(Request->NextIndex + BatchSize, Request->ProductUserIds.Num());
                for (; Request->NextIndex < End; ++Request->NextIndex)
                    Batch.Add(Request->ProductUserIds[Request->NextIndex]);
            }
            Request->BatchesIssued += InGroup;
            Batches -= InGroup;
            DispatchProductUserIdMappingGroup(Request->LocalUserId, std::move(Group), Request);
        }
    }
}

void FConnectClient::DispatchProductUserIdMappingGroup(FProductUserId User, TArray<TArray<FProductUserId>>&& Batches,
                                                       const TSharedPointer<FProductUserIdMappingRequest>& Request)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    const TWeakPointer<FConnectClient> Weak = GetWeakSelf();
    const auto BatchDone = [Weak, Request](const TWebResult<TArray<FExternalAccountInfo>>* Result)
    {
        const TAV_EResult Code = Result->GetResultCode();
        if (Code == TAV_OperationWillRetry || Code == TAV_Auth_PinGrantCode || Code == TAV_Auth_MFARequired)
            return;
        if (const TSharedPointer<FConnectClient> Self = Weak.Pin())
            Self->OnProductUserIdMappingBatchComplete(Request, *Result);
    };
    TSharedPointer<FParallelTasksTask> Group;
    if (Manager && (Pinned->IsServer() || !User.IsValid()))
        Group = CreateClientParallelTasksTask(*Manager, Pinned);
    else if (Manager)
        Group = CreateParallelTasksTask(*Manager, Pinned, User);
    if (!Group)
    {
        for (int32 Index = 0; Index < Batches.Num(); ++Index)
        {
            const TWebResult<TArray<FExternalAccountInfo>> Failed =
                TWebResult<TArray<FExternalAccountInfo>>::FromResultCode(TAV_UnexpectedError);
            BatchDone(&Failed);
        }
        return;
    }
    Group->MaxTasksInFlight = std::max(Config.MaxParallelTasksInFlight, 1);
    Group->bFailFast = 1;
    Group->OnComplete = [](TAV_EResult) {};
    for (TArray<FProductUserId>& Batch : Batches)
        Group->PendingTasks.Add(MakeShared<FConnectQueryUserTask>(TWeakPointer<FVaveRazidPlatform>(Pinned), User,
                                                                  std::move(Batch), BatchDone));
}

void FConnectClient::OnProductUserIdMappingBatchComplete(const TSharedPointer<FProductUserIdMappingRequest>& Request,
                                                         const TWebResult<TArray<FExternalAccountInfo>>& Result)
{
    const TAV_EResult Code = Result.IsValue() ? TAV_Success : Result.GetResultCode();
    if (Code == TAV_Success)
    {
        TArray<FExternalAccountInfo> Records = Result.GetValue();
        CacheExternalAccountInfo(std::move(Records));
    }
    TUsageCall<>(Platform, UsageComponent, u"TAV_Connect_QueryProductUserIdMappings").RecordResult(Code);
    if (Code != TAV_Success)
    {
        TAV_LOG(LogTAVConnect, Warning, u"Failed to query product user id mappings. Error=%s",
                *ResultCodeToWideString(Code));
        // The first failure that is not a cancel is the one worth reporting; a cancel only follows one.
        if (Request->Result == TAV_Success || (Request->Result == TAV_Canceled && Code != TAV_Canceled))
            Request->Result = Code;
    }
    ++Request->BatchesCompleted;
    if (Request->IsFullyDispatched() && Request->BatchesCompleted == Request->BatchesIssued)
    {
        TArray<TCallable<void(TAV_EResult)>> Joined = std::move(Request->Joined);
        Request->Completion(Request->Result);
        for (TCallable<void(TAV_EResult)>& Next : Joined)
            Next(Request->Result);
        --DispatchedProductUserIdMappingRequests;
    }
}

TAV_EResult FConnectClient::GetProductUserIdMapping(const TAV_Connect_GetProductUserIdMappingOptions* Options,
                                                    char* OutBuffer, int32_t* InOutBufferLength)
{
    const TUsageCall<> Call(Platform, UsageComponent, u"TAV_Connect_GetProductUserIdMapping");
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVConnect))
        return TAV_IncompatibleVersion;
    if (Options->LocalUserId == nullptr || static_cast<uint32>(Options->AccountIdType) >= AccountTypeCount ||
        !FAccountIdRegistry::ContainsProductUserId(Options->TargetProductUserId))
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    const FWideString Id = GetProductUserExternalAccountIdPrivate(
        FProductUserId{Options->LocalUserId}, Options->AccountIdType, FProductUserId{Options->TargetProductUserId});
    if (Id.IsEmpty())
        return TAV_NotFound;
    return CopyUtf8ToOutBuffer(Id, OutBuffer, InOutBufferLength, 256);
}
} // namespace Vell::Tarnwick
