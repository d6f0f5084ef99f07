/// \file Entitlements: the paged query and the query by names, the entitlement token, redemption with the list of
/// last redeemed ids, and the accessors that read the cache.
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/Tasks/ParallelTasksTask.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Services/Ecom/EcomCall.h"
#include "Sdk/Services/Ecom/EcomClient.h"
#include "Sdk/Services/Ecom/EcomSettings.h"

#include <algorithm>

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* QueryEntitlementsApi = u"TAV_Ecom_QueryEntitlements";
constexpr const char16_t* EntitlementTokenApi = u"TAV_Ecom_QueryEntitlementToken";
constexpr const char16_t* RedeemApi = u"TAV_Ecom_RedeemEntitlements";
} // namespace

// ---- Queries -------------------------------------------------------------------------------------------------------

void FEcomClient::QueryEntitlements(const TAV_Ecom_QueryEntitlementsOptions* Options, void* ClientData,
                                    TGameFunction<TAV_Ecom_OnQueryEntitlementsCallback> Callback)
{
    const TEcomCall<TAV_Ecom_QueryEntitlementsCallbackInfo> Call(*this, QueryEntitlementsApi, Options->LocalUserId,
                                                                 ClientData, Callback);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 2))
        return;
    const uint32 Count = Options->EntitlementNameCount;
    // A count of 0 asks for every entitlement and leaves the names unread.
    if (Count != 0 && !Call.CheckList(Options->EntitlementNames, Count, TAV_ECOM_QUERYENTITLEMENTS_MAX_ENTITLEMENT_IDS,
                                      u"TAV_Ecom_QueryEntitlementsOptions.EntitlementNames",
                                      u"TAV_Ecom_QueryEntitlementsOptions.EntitlementNameCount",
                                      u"EntitlementNames cannot be null or empty",
                                      u"EntitlementName in EntitlementNames cannot be null or empty"))
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Call.PinPlatform();
    if (!Pinned || !Callback || !Call.CheckUser(Pinned, u"TAV_Ecom_QueryEntitlementsOptions"))
        return;
    FEntitlementQuery Query;
    Query.User = FVellAccountId{Options->LocalUserId};
    Query.SandboxId = Pinned->GetSandboxId();
    Query.bIncludeRedeemed = Options->ApiVersion >= 2 && Options->bIncludeRedeemed != 0;
    Query.ClientData = ClientData;
    Query.Callback = Callback;
    if (Count != 0)
    {
        if (Call.Admit(u"QueryEntitlement",
                       (int32(Count) + GetEcomEntitlementNamesBatchSize() - 1) / GetEcomEntitlementNamesBatchSize()))
            QueryEntitlementsByNames(Query, WideTextsFromUtf8(Options->EntitlementNames, Count));
        return;
    }
    if (!Call.Admit(u"QueryEntitlement", 0))
        return;
    FTaskManager* Manager = Pinned->GetTaskManager();
    const FEntitlementPaging Window{1, 0, EntitlementPageSizeOverride >= 1 ? EntitlementPageSizeOverride : 100};
    const TSharedPointer<FEcomQueryEntitlementsTask> Task = MakeShared<FEcomQueryEntitlementsTask>(
        Platform, Query.User, TArray<FWideString>(), Query.SandboxId, Query.bIncludeRedeemed, Window,
        [Self = GetWeakSelf(), Query, Window](const FEcomQueryEntitlementsTask::FResult* Result)
        {
            if (const TSharedPointer<FEcomClient> Client = Self.Pin())
                Client->OnQueryEntitlementsComplete(*Result, Query, Window, 0);
        });
    if (!Task || !Manager)
        return Call.Finish(EUsageOutcome::Failure, TAV_UnexpectedError);
    Manager->AddUserAuthTask(Task);
}

void FEcomClient::QueryEntitlementsByNames(const FEntitlementQuery& Query, TArray<FWideString>&& Names)
{
    const TSharedPointer<FAccountParallelTasksTask> Group = MakeEcomBatchGroup(Platform, Query.User);
    if (!Group)
    {
        RecordApiUsage(Platform, QueryEntitlementsApi, EUsageOutcome::Failure);
        TAV_Ecom_QueryEntitlementsCallbackInfo Info{TAV_UnexpectedError, Query.ClientData, Query.User.Handle};
        Query.Callback(&Info);
        return;
    }
    const TSharedPointer<TArray<FCachedEntitlement>> Collected = MakeShared<TArray<FCachedEntitlement>>();
    const int32 BatchSize = GetEcomEntitlementNamesBatchSize();
    for (int32 First = 0; First < Names.Num(); First += BatchSize)
    {
        TArray<FWideString> Batch;
        for (int32 Index = First; Index < Names.Num() && Index < First + BatchSize; ++Index)
            Batch.Add(std::move(Names[Index]));
        Group->PendingTasks.Add(MakeShared<FEcomQueryEntitlementsTask>(
            Platform, Query.User, std::move(Batch), Query.SandboxId, Query.bIncludeRedeemed, UnpagedEntitlements,
            [Collected](const FEcomQueryEntitlementsTask::FResult* Result)
            {
                if (Result->IsValue())
                {
                    for (const FCachedEntitlement& Entry : Result->GetValue().Entries)
                        Collected->Add(Entry);
                }
            }));
    }
    Group->OnComplete = [Self = GetWeakSelf(), Query, Collected](TAV_EResult Code)
    {
        const TSharedPointer<FEcomClient> Client = Self.Pin();
        if (!Client)
            return;
        TWebResult<FEntitlementPage> Result = TWebResult<FEntitlementPage>::FromResultCode(Code);
        if (Code == TAV_Success)
        {
            FEntitlementPage Page;
            Page.Entries = std::move(*Collected);
            Page.Start = 0;
            Page.Received = Page.ExpectedTotal = Page.Entries.Num();
            Result.SetValue(std::move(Page));
        }
        Client->OnQueryEntitlementsComplete(Result, Query, UnpagedEntitlements, 0);
    };
}

void FEcomClient::OnQueryEntitlementsComplete(const TWebResult<FEntitlementPage>& Result,
                                              const FEntitlementQuery& Query, FEntitlementPaging Window,
                                              uint32 ReceivedSoFar)
{
    TAV_Ecom_QueryEntitlementsCallbackInfo Info{TAV_Success, Query.ClientData, Query.User.Handle};
    if (!Result.IsValue())
    {
        const TAV_EResult Code = Result.GetResultCode();
        if (Code == TAV_OperationWillRetry)
        {
            // A notice only: the query goes on and its stored pages and state stay as they are.
            RecordApiUsageResult(Platform, QueryEntitlementsApi, Code);
            Info.ResultCode = Code;
            Query.Callback(&Info);
            return;
        }
        if (ReceivedSoFar != 0)
        {
            TAV_LOG(LogTAVEcom, Warning, u"TAV_Ecom_QueryEntitlements request failed after receiving %u entitlements.",
                    ReceivedSoFar);
        }
        if (FEcomUserData* Data = UserData.Find(Query.User))
            Data->EntitlementQueryState = 1;
        RecordApiUsage(Platform, QueryEntitlementsApi, EUsageOutcome::Failure);
        Info.ResultCode = ReceivedSoFar != 0 ? TAV_PartialResult : Code;
        Query.Callback(&Info);
        return;
    }
    const FEntitlementPage& Page = Result.GetValue();
    const uint32 Total = ReceivedSoFar + uint32(Page.Entries.Num());
    FEcomUserData& Data = FindOrAddUserData(Query.User);
    if (!Page.Entries.IsEmpty())
    {
        MakeRoomForEntitlements(Data, int32(ReceivedSoFar), Page.Entries.Num(), Clock.Now());
        for (const FCachedEntitlement& Entry : Page.Entries)
            Data.StoreEntitlement(FCachedEntitlement(Entry));
    }
    if (Total < uint32(Page.ExpectedTotal) && Window.IsPaged())
    {
        TAV_LOG(LogTAVEcom, Log,
                u"TAV_Ecom_QueryEntitlements requesting additional entitlements after receiving %u entitlements.",
                Total);
        const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
        FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
        const FEntitlementPaging Next{1, Window.Start + Page.Entries.Num(), Window.Count};
        if (Manager)
            Manager->AddUserAuthTask(MakeShared<FEcomQueryEntitlementsTask>(
                Platform, Query.User, TArray<FWideString>(), Query.SandboxId, Query.bIncludeRedeemed, Next,
                [Self = GetWeakSelf(), Query, Next, Total](const FEcomQueryEntitlementsTask::FResult* Next_)
                {
                    if (const TSharedPointer<FEcomClient> Client = Self.Pin())
                        Client->OnQueryEntitlementsComplete(*Next_, Query, Next, Total);
                }));
        return;
    }
    Data.EntitlementQueryState = !Window.IsPaged() ? 1 : (Query.bIncludeRedeemed ? 3 : 2);
    RecordApiUsage(Platform, QueryEntitlementsApi, EUsageOutcome::Success);
    Query.Callback(&Info);
}

// ---- Token ---------------------------------------------------------------------------------------------------------

void FEcomClient::QueryEntitlementToken(const TAV_Ecom_QueryEntitlementTokenOptions* Options, void* ClientData,
                                        TGameFunction<TAV_Ecom_OnQueryEntitlementTokenCallback> Callback)
{
    const TEcomCall<TAV_Ecom_QueryEntitlementTokenCallbackInfo> Call(*this, EntitlementTokenApi, Options->LocalUserId,
                                                                     ClientData, Callback);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1))
        return;
    const uint32 Count = Options->EntitlementNameCount;
    if (Count != 0 &&
        !Call.CheckList(Options->EntitlementNames, Count, TAV_ECOM_QUERYENTITLEMENTTOKEN_MAX_ENTITLEMENT_IDS,
                        u"TAV_Ecom_QueryEntitlementTokenOptions.EntitlementNames",
                        u"TAV_Ecom_QueryEntitlementTokenOptions.EntitlementNameCount",
                        u"EntitlementNames cannot be null or empty when count > 0",
                        u"EntitlementName in EntitlementNames cannot be null or empty"))
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Call.PinPlatform();
    if (!Pinned || !Callback || !Call.CheckUser(Pinned, u"TAV_Ecom_QueryEntitlementTokenOptions") ||
        !Call.Admit(u"QueryEntitlementToken", 0))
        return;
    QueueTokenTask(Call, FEcomTokenTask::EKind::Entitlement,
                   Count != 0 ? WideTextsFromUtf8(Options->EntitlementNames, Count) : TArray<FWideString>(),
                   Pinned->GetSandboxId(), &TAV_Ecom_QueryEntitlementTokenCallbackInfo::EntitlementToken);
}

// ---- Redeem --------------------------------------------------------------------------------------------------------

namespace
{
bool SameIdsIgnoringOrderAndCase(TArray<FWideString> A, TArray<FWideString> B)
{
    const auto Less = [](const FWideString& X, const FWideString& Y)
    { return X.ToLowerAscii().Compare(Y.ToLowerAscii()) < 0; };
    std::sort(A.begin(), A.end(), Less);
    std::sort(B.begin(), B.end(), Less);
    if (A.Num() != B.Num())
        return false;
    for (int32 Index = 0; Index < A.Num(); ++Index)
    {
        if (!A[Index].EqualsIgnoreCase(B[Index]))
            return false;
    }
    return true;
}
} // namespace

void FEcomClient::RedeemEntitlements(const TAV_Ecom_RedeemEntitlementsOptions* Options, void* ClientData,
                                     TGameFunction<TAV_Ecom_OnRedeemEntitlementsCallback> Callback)
{
    const TEcomCall<TAV_Ecom_RedeemEntitlementsCallbackInfo> Call(*this, RedeemApi, Options->LocalUserId, ClientData,
                                                                  Callback);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 2))
        return;
    const uint32 Count = Options->EntitlementIdCount;
    if (!Call.CheckList(Options->EntitlementIds, Count, TAV_ECOM_REDEEMENTITLEMENTS_MAX_IDS,
                        u"TAV_Ecom_RedeemEntitlementsOptions.EntitlementIds",
                        u"TAV_Ecom_RedeemEntitlementsOptions.EntitlementIdCount",
                        u"EntitlementIds cannot be null and EntitlementIdCount must be > 0",
                        u"entries in EntitlementIds cannot be null or empty"))
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Call.PinPlatform();
    if (!Pinned || !Callback || !Call.CheckUser(Pinned, u"TAV_Ecom_RedeemEntitlementsOptions") ||
        !Call.Admit(u"RedeemEntitlements", 0))
        return;
    const FVellAccountId User{Options->LocalUserId};
    TArray<FWideString> Ids = WideTextsFromUtf8(Options->EntitlementIds, Count);
    const FWideString SandboxId = Pinned->GetSandboxId();
    FTaskManager* Manager = Pinned->GetTaskManager();
    const TSharedPointer<FEcomRedeemEntitlementsTask> Task = MakeShared<FEcomRedeemEntitlementsTask>(
        Platform, User, Ids, SandboxId,
        [Self = GetWeakSelf(), Version = Options->ApiVersion, User, SandboxId, Ids, ClientData,
         Callback](const FEcomRedeemEntitlementsTask::FResult* Result)
        {
            const TSharedPointer<FEcomClient> Client = Self.Pin();
            if (!Client)
                return;
            TAV_Ecom_RedeemEntitlementsCallbackInfo Info{TAV_Success, ClientData, User.Handle, 0};
            if (!Result->IsValue())
            {
                RecordApiUsageResult(Client->Platform, RedeemApi, Result->GetResultCode());
                Info.ResultCode = Result->GetResultCode();
                Callback(&Info);
                return;
            }
            const FRedeemEntitlementsResultModel& Answer = Result->GetValue();
            // An answer for another sandbox is not about this call's entitlements: it changes nothing.
            if (!Answer.SandboxId.EqualsIgnoreCase(SandboxId))
            {
                TAV_LOG(LogTAVEcom, Error,
                        u"TAV_Ecom_RedeemEntitlements - returned sandbox ID is different than the requested one. "
                        u"RequestedId=[%s], ReturnedId=[%s]",
                        *SandboxId, *Answer.SandboxId);
                RecordApiUsageResult(Client->Platform, RedeemApi, TAV_UnexpectedError);
                Info.ResultCode = TAV_UnexpectedError;
                Callback(&Info);
                return;
            }
            if (FEcomUserData* Data = Client->UserData.Find(User))
            {
                if (Data->EntitlementQueryState != 0)
                {
                    for (const FWideString& Id : Answer.RedeemedEntitlementIds)
                    {
                        if (FCachedEntitlement* Entry = Data->Entitlements.Find(Id))
                            Entry->Model.Redeemed = true;
                    }
                }
                else
                {
                    TAV_LOG(LogTAVEcom, Error, u"TAV_Ecom_RedeemEntitlements - entitlement cache is invalid.");
                }
                Data->LastRedeemedEntitlementIds = Answer.RedeemedEntitlementIds;
            }
            const int32 Returned = Answer.RedeemedEntitlementIds.Num();
            Info.RedeemedEntitlementCount = uint32(Returned);
            if (Returned == 0)
            {
                TAV_LOG(LogTAVEcom, Verbose, u"TAV_Ecom_RedeemEntitlements - didn't redeem any entitlements.");
                Info.ResultCode = Version >= 2 ? TAV_NoChange : TAV_Success;
                RecordApiUsageResult(Client->Platform, RedeemApi, Info.ResultCode);
            }
            else if (Returned == Ids.Num() && SameIdsIgnoringOrderAndCase(Ids, Answer.RedeemedEntitlementIds))
            {
                TAV_LOG(LogTAVEcom, Verbose, u"TAV_Ecom_RedeemEntitlements - redeemed all requested entitlements.");
                RecordApiUsageResult(Client->Platform, RedeemApi, TAV_Success);
            }
            else
            {
                if (Returned == Ids.Num())
                {
                    TAV_LOG(LogTAVEcom, Error,
                            u"TAV_Ecom_RedeemEntitlements - number of redeemed entitlements match but some IDs "
                            u"mismatch.");
                }
                else
                {
                    TAV_LOG(LogTAVEcom, Verbose, u"TAV_Ecom_RedeemEntitlements - redeemed %d entitlements.", Returned);
                }
                RecordApiUsage(Client->Platform, RedeemApi, EUsageOutcome::Failure);
                Info.ResultCode = TAV_PartialResult;
            }
            Callback(&Info);
        });
    if (!Task || !Manager)
        return Call.Finish(EUsageOutcome::Failure, TAV_UnexpectedError);
    Manager->AddUserAuthTask(Task);
}

uint32 FEcomClient::GetLastRedeemedEntitlementsCount(const TAV_Ecom_GetLastRedeemedEntitlementsCountOptions* Options)
{
    const FEcomUsageCall Call(Platform, UsageComponentName, u"TAV_Ecom_GetLastRedeemedEntitlementsCount");
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVEcom))
        return 0;
    const FVellAccountId User{Options->LocalUserId};
    const TAV_EResult Code = CheckLocalUserAuth(Platform.Pin(), User);
    if (Code != TAV_Success)
    {
        TAV_LOG(LogTAVEcom, Error,
                u"Invalid parameter TAV_Ecom_GetLastRedeemedEntitlementsCountOptions.LocalUserId "
                u"reason: must be the ID for a logged in user");
        Call.RecordResult(Code);
        return 0;
    }
    const FEcomUserData* Data = UserData.Find(User);
    if (!Data)
    {
        TAV_LOG(LogTAVEcom, Warning,
                u"TAV_Ecom_GetLastRedeemedEntitlementsCount - cannot find the user data. LocalUserId=[%s]",
                *User.ToRedactedString());
        return 0;
    }
    TAV_LOG(LogTAVEcom, VeryVerbose,
            u"TAV_Ecom_GetLastRedeemedEntitlementsCount - returning number of redeemed entitlements. "
            u"LocalUserId=[%s], Count=[%d]",
            *User.ToRedactedString(), Data->LastRedeemedEntitlementIds.Num());
    return uint32(Data->LastRedeemedEntitlementIds.Num());
}

TAV_EResult
FEcomClient::CopyLastRedeemedEntitlementByIndex(const TAV_Ecom_CopyLastRedeemedEntitlementByIndexOptions* Options,
                                                char* OutId, int32* InOutLength)
{
    const FEcomUsageCall Call(Platform, UsageComponentName, u"TAV_Ecom_CopyLastRedeemedEntitlementByIndex");
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVEcom))
        return TAV_IncompatibleVersion;
    const FVellAccountId User{Options->LocalUserId};
    const TAV_EResult Code = CheckLocalUserAuth(Platform.Pin(), User);
    if (Code != TAV_Success)
    {
        TAV_LOG(LogTAVEcom, Error,
                u"Invalid parameter TAV_Ecom_CopyLastRedeemedEntitlementByIndexOptions.LocalUserId "
                u"reason: must be the ID for a logged in user");
        Call.RecordResult(Code);
        return Code;
    }
    if (*InOutLength < TAV_ECOM_ENTITLEMENTID_MAX_LENGTH)
    {
        TAV_LOG(LogTAVEcom, Warning,
                u"TAV_Ecom_CopyLastRedeemedEntitlementByIndex - InOutRedeemedEntitlementIdLength "
                u"cannot be smaller than TAV_ECOM_ENTITLEMENTID_MAX_LENGTH");
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    const FEcomUserData* Data = UserData.Find(User);
    if (!Data)
        return TAV_NotFound;
    const int32 Index = int32(Options->RedeemedEntitlementIndex);
    const int32 Num = Data->LastRedeemedEntitlementIds.Num();
    if (Index < 0 || Index >= Num)
    {
        TAV_LOG(LogTAVEcom, Warning,
                u"TAV_Ecom_CopyLastRedeemedEntitlementByIndex - invalid index. Index=[%d], NumberOfElements=[%d]",
                Index, Num);
        return TAV_InvalidParameters;
    }
    return CopyUtf8ToOutBuffer(Data->LastRedeemedEntitlementIds[Index], OutId, InOutLength,
                               TAV_ECOM_ENTITLEMENTID_MAX_LENGTH);
}

// ---- Accessors -----------------------------------------------------------------------------------------------------

uint32 FEcomClient::GetEntitlementsCount(const TAV_Ecom_GetEntitlementsCountOptions* Options)
{
    TAV_EResult Code = TAV_Success;
    const FEcomUserData* Data =
        FindAccessorData(*this, u"TAV_Ecom_GetEntitlementsCount", u"TAV_Ecom_GetEntitlementsCountOptions",
                         Options->ApiVersion, 1, FVellAccountId{Options->LocalUserId}, nullptr, Code);
    return Data ? uint32(Data->Entitlements.Num()) : 0;
}

uint32 FEcomClient::GetEntitlementsByNameCount(const TAV_Ecom_GetEntitlementsByNameCountOptions* Options)
{
    TAV_EResult Code = TAV_Success;
    const FEcomUserData* Data =
        FindAccessorData(*this, u"TAV_Ecom_GetEntitlementsByNameCount", nullptr, Options->ApiVersion, 1,
                         FVellAccountId{Options->LocalUserId}, &Options->EntitlementName, Code);
    const TArray<FWideString>* Ids =
        Data ? Data->EntitlementNameIndex.Find(WideFromUtf8(Options->EntitlementName)) : nullptr;
    return Ids ? uint32(Ids->Num()) : 0;
}

TAV_EResult FEcomClient::CopyEntitlementByIndex(const TAV_Ecom_CopyEntitlementByIndexOptions* Options,
                                                TAV_Ecom_Entitlement** Out)
{
    *Out = nullptr;
    TAV_EResult Code = TAV_Success;
    const FEcomUserData* Data =
        FindAccessorData(*this, u"TAV_Ecom_CopyEntitlementByIndex", u"TAV_Ecom_CopyEntitlementByIndexOptions",
                         Options->ApiVersion, 1, FVellAccountId{Options->LocalUserId}, nullptr, Code);
    if (!Data)
        return Code;
    const int32 Index = Options->EntitlementIndex;
    if (Index < 0 || Index >= Data->EntitlementOrder.Num())
        return TAV_NotFound;
    const FCachedEntitlement* Entry = Data->Entitlements.Find(Data->EntitlementOrder[Index]);
    if (!Entry)
    {
        TAV_LOG(LogTAVEcom, Error, u"Entitlement cache is corrupt.");
        return TAV_NotFound;
    }
    *Out = MakeEntitlementRecord(*Entry);
    return GetEntitlementStaleness(*Entry, Clock);
}

TAV_EResult FEcomClient::CopyEntitlementByNameAndIndex(const TAV_Ecom_CopyEntitlementByNameAndIndexOptions* Options,
                                                       TAV_Ecom_Entitlement** Out)
{
    *Out = nullptr;
    TAV_EResult Code = TAV_Success;
    const FEcomUserData* Data = FindAccessorData(
        *this, u"TAV_Ecom_CopyEntitlementByNameAndIndex", u"TAV_Ecom_CopyEntitlementByNameAndIndexOptions",
        Options->ApiVersion, 1, FVellAccountId{Options->LocalUserId}, &Options->EntitlementName, Code);
    if (!Data)
        return Code;
    const TArray<FWideString>* Ids = Data->EntitlementNameIndex.Find(WideFromUtf8(Options->EntitlementName));
    if (!Ids || Options->Index < 0 || Options->Index >= Ids->Num())
        return TAV_NotFound;
    const FCachedEntitlement* Entry = Data->Entitlements.Find((*Ids)[Options->Index]);
    if (!Entry)
    {
        TAV_LOG(LogTAVEcom, Error, u"Entitlement cache is corrupt.");
        return TAV_NotFound;
    }
    *Out = MakeEntitlementRecord(*Entry);
    return GetEntitlementStaleness(*Entry, Clock);
}

TAV_EResult FEcomClient::CopyEntitlementById(const TAV_Ecom_CopyEntitlementByIdOptions* Options,
                                             TAV_Ecom_Entitlement** Out)
{
    *Out = nullptr;
    TAV_EResult Code = TAV_Success;
    const FEcomUserData* Data =
        FindAccessorData(*this, u"TAV_Ecom_CopyEntitlementById", u"TAV_Ecom_CopyEntitlementByIdOptions",
                         Options->ApiVersion, 2, FVellAccountId{Options->LocalUserId}, &Options->EntitlementId, Code);
    if (!Data)
        return Code;
    const FWideString Text = WideFromUtf8(Options->EntitlementId);
    if (Options->ApiVersion >= 2)
    {
        const FCachedEntitlement* Entry = Data->Entitlements.Find(Text);
        if (!Entry)
            return TAV_NotFound;
        *Out = MakeEntitlementRecord(*Entry);
        return GetEntitlementStaleness(*Entry, Clock);
    }
    TAV_LOG(LogTAVEcom, Warning,
            u"TAV_Ecom_CopyEntitlementById with ApiVersion 1 takes an Entitlement Name as a parameter.  Please upgrade "
            u"to the latest API headers or use TAV_Ecom_CopyEntitlementByNameAndIndex.");
    const TArray<FWideString>* Ids = Data->EntitlementNameIndex.Find(Text);
    if (!Ids || Ids->IsEmpty())
        return TAV_NotFound;
    // The first fresh entry of the name, or else its last one.
    const int64 Now = Clock.Now();
    const int64 Ttl = GetEcomTtlTicks();
    const FCachedEntitlement* Entry = nullptr;
    for (const FWideString& Id : *Ids)
    {
        Entry = Data->Entitlements.Find(Id);
        if (!Entry)
        {
            TAV_LOG(LogTAVEcom, Error, u"Entitlement cache is corrupt.");
            continue;
        }
        if (IsEcomEntryFresh(Entry->FetchedAt, Now, Ttl))
            break;
    }
    if (!Entry)
        return TAV_NotFound;
    *Out = MakeEntitlementRecord(*Entry);
    return GetEntitlementStaleness(*Entry, Clock);
}
} // namespace Vell::Tarnwick
