/// \file Ownership of catalog items: by namespaced item ids in parallel batches with the owned-item cache, by
/// sandbox ids with its per-sandbox cache, and the signed ownership token.
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/Tasks/ParallelTasksTask.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Services/Ecom/EcomCall.h"
#include "Sdk/Services/Ecom/EcomClient.h"
#include "Sdk/Services/Ecom/EcomSettings.h"

namespace Vell::Tarnwick
{
TArray<FWideString> WideTextsFromUtf8(const char* const* Texts, uint32 Count)
{
    TArray<FWideString> Out;
    Out.Reserve(int32(Count));
    for (uint32 Index = 0; Index < Count; ++Index)
        Out.Add(WideFromUtf8(Texts[Index]));
    return Out;
}

namespace
{
constexpr const char16_t* QueryOwnershipApi = u"TAV_Ecom_QueryOwnership";
constexpr const char16_t* BySandboxApi = u"TAV_Ecom_QueryOwnershipBySandboxIds";
constexpr const char16_t* OwnershipTokenApi = u"TAV_Ecom_QueryOwnershipToken";

// The records as the game reads them, valid while the callback runs.
void DeliverOwnership(const TEcomCall<TAV_Ecom_QueryOwnershipCallbackInfo>& Call,
                      const TArray<FItemOwnershipRecord>& Records)
{
    Call.Record(EUsageOutcome::Success);
    FAnswerStore Store;
    TArray<TAV_Ecom_ItemOwnership> Items;
    Items.Reserve(Records.Num());
    for (const FItemOwnershipRecord& Record : Records)
        Items.Add(TAV_Ecom_ItemOwnership{TAV_ECOM_ITEMOWNERSHIP_API_LATEST, Store.Text(Record.Id),
                                         Record.bOwned ? TAV_OS_Owned : TAV_OS_NotOwned});
    TAV_Ecom_QueryOwnershipCallbackInfo Answer = Call.Info;
    Answer.ItemOwnershipCount = uint32(Items.Num());
    Answer.ItemOwnership = Store.List(std::move(Items));
    Call.Complete(TAV_Success, Answer);
}

// The namespace of an ownership or token call: the platform's sandbox, or a version 2 namespace (empty refused).
bool PickNamespace(const TSharedPointer<FVaveRazidPlatform>& Pinned, int32 Version, const char* Given, FWideString& Out)
{
    Out = Pinned->GetSandboxId();
    if (Version >= 2 && Given)
    {
        if (!*Given)
            return false;
        Out = WideFromUtf8(Given);
    }
    return true;
}

TArray<FWideString> OwnershipKeys(const FWideString& Namespace, const char* const* Ids, uint32 Count)
{
    TArray<FWideString> Keys;
    Keys.Reserve(int32(Count));
    for (uint32 Index = 0; Index < Count; ++Index)
        Keys.Add(MakeOwnershipKey(Namespace, WideFromUtf8(Ids[Index])));
    return Keys;
}
} // namespace

void FEcomClient::QueryOwnership(const TAV_Ecom_QueryOwnershipOptions* Options, void* ClientData,
                                 TGameFunction<TAV_Ecom_OnQueryOwnershipCallback> Callback)
{
    const TEcomCall<TAV_Ecom_QueryOwnershipCallbackInfo> Call(*this, QueryOwnershipApi, Options->LocalUserId,
                                                              ClientData, Callback);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 2))
        return;
    const uint32 Count = Options->CatalogItemIdCount;
    if (!Call.CheckList(Options->CatalogItemIds, Count, TAV_ECOM_QUERYOWNERSHIP_MAX_CATALOG_IDS,
                        u"TAV_Ecom_QueryOwnershipOptions.CatalogItemIds",
                        u"TAV_Ecom_QueryOwnershipOptions.CatalogItemIdCount",
                        u"CatalogItemIds cannot be null and CatalogItemIdCount must be > 0",
                        u"CatalogItemId in CatalogItemIds cannot be null"))
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    // A call through the interface handle finds its platform, and the export refuses a null callback.
    if (!TAV_ENSURE(Pinned && Callback))
        return Call.Complete(TAV_Canceled);
    FWideString Namespace;
    if (!PickNamespace(Pinned, Options->ApiVersion, Options->CatalogNamespace, Namespace))
        return Call.Refuse(TAV_InvalidParameters);
    if (!Call.CheckUser(Pinned, nullptr))
        return;
    const FVellAccountId User{Options->LocalUserId};
    TArray<FWideString> Keys = OwnershipKeys(Namespace, Options->CatalogItemIds, Count);

    TArray<FItemOwnershipRecord> Fresh;
    if (FindFreshOwnership(UserData, User, Keys, Clock.Now(), Fresh) == Keys.Num())
    {
        Pinned->EnqueueCallback(
            [Self = GetWeakSelf(), Call, Fresh = std::move(Fresh)]()
            {
                if (Self.Pin())
                    DeliverOwnership(Call, Fresh);
            });
        return;
    }

    const int32 BatchSize = GetEcomOwnershipBatchSize();
    const int32 Batches = (Keys.Num() + BatchSize - 1) / BatchSize;
    if (!Call.Admit(u"QueryOwnership", Batches))
        return;
    const TSharedPointer<FAccountParallelTasksTask> Group = MakeEcomBatchGroup(Platform, User);
    if (!Group)
        return Call.Finish(EUsageOutcome::Failure, TAV_UnexpectedError);
    // One slot per batch: batches finish in any order, the answer lists them in batch order.
    const TSharedPointer<TArray<TArray<FItemOwnershipRecord>>> Collected =
        MakeShared<TArray<TArray<FItemOwnershipRecord>>>();
    Collected->SetNum(Batches);
    for (int32 First = 0; First < Keys.Num(); First += BatchSize)
    {
        const int32 Slot = First / BatchSize;
        TArray<FWideString> Batch;
        for (int32 Index = First; Index < Keys.Num() && Index < First + BatchSize; ++Index)
            Batch.Add(std::move(Keys[Index]));
        Group->PendingTasks.Add(MakeShared<FEcomQueryOwnershipTask>(
            Platform, User, std::move(Batch), TArray<FWideString>(),
            [Self = GetWeakSelf(), User, Collected, Slot](const FEcomQueryOwnershipTask::FResult* Result)
            {
                const TSharedPointer<FEcomClient> Client = Self.Pin();
                if (!Client || !Result->IsValue())
                    return;
                FEcomUserData& Data = Client->FindOrAddUserData(User);
                for (const FItemOwnershipRecord& Record : Result->GetValue())
                {
                    if (Record.bOwned)
                        Data.Ownership.Add(MakeOwnershipKey(Record.Namespace, Record.Id), Record);
                    (*Collected)[Slot].Add(Record);
                }
            }));
    }
    Group->OnComplete = [Self = GetWeakSelf(), Call, Collected](TAV_EResult Code)
    {
        if (!Self.Pin())
            return;
        if (Code != TAV_Success)
            return Call.FinishWithResult(Code);
        TArray<FItemOwnershipRecord> Ordered;
        for (TArray<FItemOwnershipRecord>& Answers : *Collected)
        {
            for (FItemOwnershipRecord& Record : Answers)
                Ordered.Add(std::move(Record));
        }
        DeliverOwnership(Call, Ordered);
    };
}

namespace
{
// One entry per requested sandbox, reading the user's records (the texts belong to the cache).
void DeliverSandboxOwnership(const FEcomClient& Client,
                             const TEcomCall<TAV_Ecom_QueryOwnershipBySandboxIdsCallbackInfo>& Call,
                             const TArray<FWideString>& SandboxIds)
{
    const FEcomUserData* Data = Client.FindUserData(FVellAccountId{Call.User});
    if (!Data)
    {
        // The user logged out while the request ran: nothing is left to read.
        return Call.FinishWithResult(TAV_InvalidAuth);
    }
    Call.Record(EUsageOutcome::Success);
    FAnswerStore Store;
    TArray<TAV_Ecom_SandboxIdItemOwnership> Entries;
    for (const FWideString& Sandbox : SandboxIds)
    {
        TAV_Ecom_SandboxIdItemOwnership Entry{Store.Text(Sandbox), nullptr, 0};
        if (const FSandboxOwnershipRecord* Record = Data->SandboxOwnership.Find(Sandbox))
        {
            if (Record->NumIds() > 0)
            {
                Entry.OwnedCatalogItemIds = const_cast<const char**>(Record->GetIds());
                Entry.OwnedCatalogItemIdsCount = uint32(Record->NumIds());
            }
        }
        Entries.Add(Entry);
    }
    TAV_Ecom_QueryOwnershipBySandboxIdsCallbackInfo Answer = Call.Info;
    Answer.SandboxIdItemOwnershipsCount = uint32(Entries.Num());
    Answer.SandboxIdItemOwnerships = Store.List(std::move(Entries));
    Call.Complete(TAV_Success, Answer);
}
} // namespace

void FEcomClient::QueryOwnershipBySandboxIds(const TAV_Ecom_QueryOwnershipBySandboxIdsOptions* Options,
                                             void* ClientData,
                                             TGameFunction<TAV_Ecom_OnQueryOwnershipBySandboxIdsCallback> Callback)
{
    const TEcomCall<TAV_Ecom_QueryOwnershipBySandboxIdsCallbackInfo> Call(*this, BySandboxApi, Options->LocalUserId,
                                                                          ClientData, Callback);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1))
        return;
    const uint32 Count = Options->SandboxIdsCount;
    if (!Call.CheckList(Options->SandboxIds, Count, TAV_ECOM_QUERYOWNERSHIPBYSANDBOXIDS_MAX_SANDBOX_IDS,
                        u"TAV_Ecom_QueryOwnershipBySandboxIdsOptions.SandboxIds",
                        u"TAV_Ecom_QueryOwnershipBySandboxIdsOptions.SandboxIdsCount",
                        u"SandboxIds cannot be null and SandboxIdCount must be > 0",
                        u"SandboxId in SandboxIds cannot be null"))
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Call.PinPlatform();
    if (!Pinned || !Callback || !Call.CheckUser(Pinned, nullptr))
        return;
    const FVellAccountId User{Options->LocalUserId};
    TArray<FWideString> SandboxIds = WideTextsFromUtf8(Options->SandboxIds, Count);

    if (FEcomUserData* Data = UserData.Find(User))
    {
        const int64 Now = Clock.Now();
        const int64 Ttl = GetEcomTtlTicks();
        bool bExpired = false;
        int32 FreshCount = 0;
        for (const FWideString& Sandbox : SandboxIds)
        {
            if (const FSandboxOwnershipRecord* Record = Data->SandboxOwnership.Find(Sandbox))
            {
                if (!IsEcomEntryFresh(Record->UpdatedAt, Now, Ttl))
                {
                    bExpired = true;
                    break;
                }
                ++FreshCount;
            }
        }
        if (!bExpired && FreshCount > 0)
        {
            Pinned->EnqueueCallback(
                [Self = GetWeakSelf(), Call, SandboxIds = std::move(SandboxIds)]()
                {
                    if (const TSharedPointer<FEcomClient> Client = Self.Pin())
                        DeliverSandboxOwnership(*Client, Call, SandboxIds);
                });
            return;
        }
        for (const FWideString& Sandbox : SandboxIds)
            Data->SandboxOwnership.Remove(Sandbox);
    }
    if (!Call.Admit(u"QueryOwnership", 0))
        return;
    TArray<FWideString> Requested = SandboxIds;
    FTaskManager* Manager = Pinned->GetTaskManager();
    const TSharedPointer<FEcomQueryOwnershipTask> Task = MakeShared<FEcomQueryOwnershipTask>(
        Platform, User, TArray<FWideString>(), std::move(SandboxIds),
        [Self = GetWeakSelf(), User, Call,
         Requested = std::move(Requested)](const FEcomQueryOwnershipTask::FResult* Result)
        {
            const TSharedPointer<FEcomClient> Client = Self.Pin();
            if (!Client)
                return;
            if (!Result->IsValue())
                return Call.FinishWithResult(Result->GetResultCode());
            // A user who logged out meanwhile keeps no data: the delivery reports it.
            if (CheckLocalUserAuth(Client->Platform.Pin(), User) == TAV_Success)
            {
                FEcomUserData* Data = &Client->FindOrAddUserData(User);
                const int64 Now = Client->Clock.Now();
                THashMap<FWideString, TArray<FWideString>> Owned;
                TArray<FWideString> Order;
                for (const FItemOwnershipRecord& Record : Result->GetValue())
                {
                    if (!Record.bOwned)
                        continue;
                    TArray<FWideString>* Ids = Owned.Find(Record.Namespace);
                    if (!Ids)
                    {
                        Order.Add(Record.Namespace);
                        Ids = Owned.Add(Record.Namespace, TArray<FWideString>());
                    }
                    Ids->Add(Record.Id);
                }
                for (const FWideString& Sandbox : Order)
                {
                    FSandboxOwnershipRecord& Record = Data->SandboxOwnership.FindOrInsert(Sandbox);
                    TArray<FWideString> Ids;
                    for (int32 Index = 0; Index < Record.NumIds(); ++Index)
                        Ids.Add(WideFromUtf8(Record.GetIds()[Index]));
                    Ids.Append(*Owned.Find(Sandbox));
                    Record.SetIds(Ids);
                    Record.UpdatedAt = Now;
                }
            }
            DeliverSandboxOwnership(*Client, Call, Requested);
        });
    if (!Task || !Manager)
        return Call.Finish(EUsageOutcome::Failure, TAV_UnexpectedError);
    Manager->AddUserAuthTask(Task);
}

void FEcomClient::QueryOwnershipToken(const TAV_Ecom_QueryOwnershipTokenOptions* Options, void* ClientData,
                                      TGameFunction<TAV_Ecom_OnQueryOwnershipTokenCallback> Callback)
{
    const TEcomCall<TAV_Ecom_QueryOwnershipTokenCallbackInfo> Call(*this, OwnershipTokenApi, Options->LocalUserId,
                                                                   ClientData, Callback);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 2))
        return;
    const uint32 Count = Options->CatalogItemIdCount;
    if (!Call.CheckList(Options->CatalogItemIds, Count, TAV_ECOM_QUERYOWNERSHIPTOKEN_MAX_CATALOGITEM_IDS,
                        u"TAV_Ecom_QueryOwnershipTokenOptions.CatalogItemIds",
                        u"TAV_Ecom_QueryOwnershipTokenOptions.CatalogItemIdCount",
                        u"CatalogItemIds cannot be null and CatalogItemIdCount must be > 0",
                        u"CatalogItemId in CatalogItemIds cannot be null or empty"))
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    // A call through the interface handle finds its platform, and the export refuses a null callback.
    if (!TAV_ENSURE(Pinned && Callback))
        return Call.Complete(TAV_Canceled);
    FWideString Namespace;
    if (!PickNamespace(Pinned, Options->ApiVersion, Options->CatalogNamespace, Namespace))
        return Call.Refuse(TAV_InvalidParameters);
    if (!Call.CheckUser(Pinned, u"TAV_Ecom_QueryOwnershipTokenOptions") || !Call.Admit(u"QueryOwnershipToken", 0))
        return;
    QueueTokenTask(Call, FEcomTokenTask::EKind::Ownership, OwnershipKeys(Namespace, Options->CatalogItemIds, Count),
                   FWideString(), &TAV_Ecom_QueryOwnershipTokenCallbackInfo::OwnershipToken);
}
} // namespace Vell::Tarnwick
