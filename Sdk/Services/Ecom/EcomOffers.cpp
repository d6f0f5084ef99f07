/// \file Offers: the paged offers query of one namespace with its cache answer, and the accessors that read the
/// offers, their items, key images and releases from the cache.
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Services/Ecom/EcomCall.h"
#include "Sdk/Services/Ecom/EcomClient.h"
#include "Sdk/Services/Ecom/EcomSettings.h"

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* QueryOffersApi = u"TAV_Ecom_QueryOffers";
constexpr int32 OffersPageSize = 100;

// Every cached offer is present and fresh; a missing or stale one is logged.
bool AreCachedOffersFresh(const FEcomUserData& Data, int64 Now)
{
    const int64 Ttl = GetEcomTtlTicks();
    for (const FWideString& Id : Data.OfferOrder)
    {
        const FCachedOffer* Offer = Data.Offers.Find(Id);
        if (!Offer)
        {
            TAV_LOG(LogTAVEcom, Error, u"Offer cache is corrupt.");
            return false;
        }
        if (!IsEcomEntryFresh(Offer->FetchedAt, Now, Ttl))
        {
            TAV_LOG(LogTAVEcom, Log, u"Offer cache is out of date.");
            return false;
        }
    }
    return true;
}
} // namespace

void FEcomClient::QueryOffers(const TAV_Ecom_QueryOffersOptions* Options, void* ClientData,
                              TGameFunction<TAV_Ecom_OnQueryOffersCallback> Callback)
{
    const TEcomCall<TAV_Ecom_QueryOffersCallbackInfo> Call(*this, QueryOffersApi, Options->LocalUserId, ClientData,
                                                           Callback);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1))
        return;
    if (Options->OverrideCatalogNamespace && !*Options->OverrideCatalogNamespace)
        return Call.RejectParameter(u"TAV_Ecom_QueryOffersOptions.OverrideCatalogNamespace",
                                    u"OverrideCatalogNamespace cannot be empty");
    const TSharedPointer<FVaveRazidPlatform> Pinned = Call.PinPlatform();
    if (!Pinned || !Callback || !Call.CheckUser(Pinned, u"TAV_Ecom_QueryOffersOptions"))
        return;
    const FVellAccountId User{Options->LocalUserId};
    const FWideString Namespace =
        Options->OverrideCatalogNamespace ? WideFromUtf8(Options->OverrideCatalogNamespace) : Pinned->GetSandboxId();
    // A complete query answers later calls for its own namespace only: another namespace's offers are not cached.
    const FEcomUserData* Cached = UserData.Find(User);
    if (Cached && Cached->OfferQueryState != 0 && Cached->OfferQueryNamespace.Equals(Namespace) &&
        AreCachedOffersFresh(*Cached, Clock.Now()))
    {
        // The cached offers answer on a later tick, as a query's would.
        Call.Record(EUsageOutcome::Success);
        Pinned->EnqueueCallback(
            [Self = GetWeakSelf(), Call]()
            {
                if (Self.Pin())
                    Call.Complete(TAV_Success);
            });
        return;
    }
    if (!Call.Admit(u"QueryOffer", 0))
        return;
    FindOrAddUserData(User);
    const FOfferQuery Query{User, Namespace, ClientData, Callback};
    if (!QueueOffersPage(Query, FOfferProgress{}))
        Call.Finish(EUsageOutcome::Failure, TAV_UnexpectedError);
}

bool FEcomClient::QueueOffersPage(const FOfferQuery& Query, const FOfferProgress& Progress)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    const TSharedPointer<FEcomQueryOffersTask> Task = MakeShared<FEcomQueryOffersTask>(
        Platform, Query.User, Query.Namespace, Progress.Start, OffersPageSize,
        [Self = GetWeakSelf(), Query, Progress](const FEcomQueryOffersTask::FResult* Result)
        {
            if (const TSharedPointer<FEcomClient> Client = Self.Pin())
                Client->OnQueryOffersComplete(*Result, Query, Progress);
        });
    if (!Task || !Manager)
        return false;
    Manager->AddUserAuthTask(Task);
    return true;
}

void FEcomClient::OnQueryOffersComplete(const TWebResult<FOfferPage>& Result, const FOfferQuery& Query,
                                        FOfferProgress Progress)
{
    TAV_Ecom_QueryOffersCallbackInfo Info{TAV_Success, Query.ClientData, Query.User.Handle};
    if (!Result.IsValue())
    {
        const TAV_EResult Code = Result.GetResultCode();
        if (Code == TAV_OperationWillRetry)
        {
            // A notice only: the query goes on, and the complete flag and the failure count stay as they are.
            RecordApiUsageResult(Platform, QueryOffersApi, Code);
            Info.ResultCode = Code;
            Query.Callback(&Info);
            return;
        }
        if (Progress.Offers != 0)
        {
            TAV_LOG(LogTAVEcom, Warning, u"TAV_Ecom_QueryOffers request failed after receiving %u offers.",
                    Progress.Offers);
        }
        if (FEcomUserData* Data = UserData.Find(Query.User))
            Data->OfferQueryState = 0;
        RecordApiUsage(Platform, QueryOffersApi, EUsageOutcome::Failure);
        Info.ResultCode = Progress.Offers != 0 ? TAV_PartialResult : Code;
        Query.Callback(&Info);
        return;
    }
    const FOfferPage& Page = Result.GetValue();
    FEcomUserData& Data = FindOrAddUserData(Query.User);
    const int32 Received = Page.Offers.Num();
    if (Received != 0)
    {
        MakeRoomForOffers(Data, int32(Progress.Offers), Received, Clock.Now());
        for (const FCachedItem& Item : Page.Items)
            Data.StoreItem(FCachedItem(Item));
        for (const FCachedOffer& Offer : Page.Offers)
        {
            if (!Offer.Model.PriceInfo.IsSet())
                Progress.SoFar = TAV_Ecom_CatalogOfferPriceInvalid;
            Data.StoreOffer(FCachedOffer(Offer));
        }
        Progress.Offers += uint32(Received);
        Progress.Items += uint32(Page.Items.Num());
        if (Page.Paging.Total > 0 && Progress.Offers < uint32(Page.Paging.Total))
        {
            TAV_LOG(LogTAVEcom, Log, u"TAV_Ecom_QueryOffers requesting additional offers after receiving %u offers.",
                    Progress.Offers);
            Progress.Start += Received;
            if (!QueueOffersPage(Query, Progress))
            {
                RecordApiUsage(Platform, QueryOffersApi, EUsageOutcome::Failure);
                Info.ResultCode = TAV_UnexpectedError;
                Query.Callback(&Info);
            }
            return;
        }
    }
    Data.OfferQueryState = 1;
    Data.OfferQueryNamespace = Query.Namespace;
    RecordApiUsageResult(Platform, QueryOffersApi, Progress.SoFar);
    Info.ResultCode = Progress.SoFar;
    Query.Callback(&Info);
}
} // namespace Vell::Tarnwick

// ---- Accessors -----------------------------------------------------------------------------------------------------

namespace Vell::Tarnwick
{
namespace
{
const FCachedOffer* FindOffer(const FEcomUserData* Data, const char* Id)
{
    return Data ? Data->Offers.Find(WideFromUtf8(Id)) : nullptr;
}
const FCachedItem* FindItem(const FEcomUserData* Data, const char* Id)
{
    return Data ? Data->Items.Find(WideFromUtf8(Id)) : nullptr;
}
// The image at Index of an optional list; null when the list is absent or Index (signed) is outside it.
const FKeyImageModel* ImageAt(const TOptionalValue<TArray<FKeyImageModel>>& Images, uint32 Index)
{
    const int32 Signed = int32(Index);
    return Images.IsSet() && Signed >= 0 && Signed < Images.GetValue().Num() ? &Images.GetValue()[Signed] : nullptr;
}
uint32 CountOf(const TOptionalValue<TArray<FKeyImageModel>>& Images)
{
    return Images.IsSet() ? uint32(Images.GetValue().Num()) : 0;
}
} // namespace

uint32 FEcomClient::GetOfferCount(const TAV_Ecom_GetOfferCountOptions* Options)
{
    TAV_EResult Code = TAV_Success;
    const FEcomUserData* Data =
        FindAccessorData(*this, u"TAV_Ecom_GetOfferCount", u"TAV_Ecom_GetOfferCountOptions", Options->ApiVersion, 1,
                         FVellAccountId{Options->LocalUserId}, nullptr, Code);
    return Data ? uint32(Data->Offers.Num()) : 0;
}

TAV_EResult FEcomClient::CopyOfferByIndex(const TAV_Ecom_CopyOfferByIndexOptions* Options, TAV_Ecom_CatalogOffer** Out)
{
    *Out = nullptr;
    TAV_EResult Code = TAV_Success;
    const FEcomUserData* Data =
        FindAccessorData(*this, u"TAV_Ecom_CopyOfferByIndex", u"TAV_Ecom_CopyOfferByIndexOptions", Options->ApiVersion,
                         3, FVellAccountId{Options->LocalUserId}, nullptr, Code, nullptr, Options->ApiVersion <= 2);
    if (!Data)
        return Code;
    const int32 Index = int32(Options->OfferIndex);
    if (Index < 0 || Index >= Data->OfferOrder.Num())
        return TAV_NotFound;
    const FCachedOffer* Offer = Data->Offers.Find(Data->OfferOrder[Index]);
    if (!Offer)
    {
        TAV_LOG(LogTAVEcom, Error, u"Offer cache is corrupt.");
        return TAV_NotFound;
    }
    *Out = MakeOfferRecord(*Offer, Options->ApiVersion == 1 ? 2 : 5);
    return GetOfferStaleness(*Offer, Clock);
}

TAV_EResult FEcomClient::CopyOfferById(const TAV_Ecom_CopyOfferByIdOptions* Options, TAV_Ecom_CatalogOffer** Out)
{
    *Out = nullptr;
    TAV_EResult Code = TAV_Success;
    const FEcomUserData* Data = FindAccessorData(*this, u"TAV_Ecom_CopyOfferById", u"TAV_Ecom_CopyOfferByIdOptions",
                                                 Options->ApiVersion, 3, FVellAccountId{Options->LocalUserId},
                                                 &Options->OfferId, Code, nullptr, Options->ApiVersion <= 2);
    const FCachedOffer* Offer = FindOffer(Data, Options->OfferId);
    if (!Offer)
        return Data ? TAV_NotFound : Code;
    *Out = MakeOfferRecord(*Offer, Options->ApiVersion == 1 ? 2 : 5);
    return GetOfferStaleness(*Offer, Clock);
}

uint32 FEcomClient::GetOfferItemCount(const TAV_Ecom_GetOfferItemCountOptions* Options)
{
    TAV_EResult Code = TAV_Success;
    const FEcomUserData* Data = FindAccessorData(
        *this, u"TAV_Ecom_GetOfferItemCount", u"TAV_Ecom_GetOfferItemCountOptions", Options->ApiVersion, 1,
        FVellAccountId{Options->LocalUserId}, &Options->OfferId, Code, u"OfferId");
    const FCachedOffer* Offer = FindOffer(Data, Options->OfferId);
    return Offer ? uint32(Offer->ItemIds.Num()) : 0;
}

TAV_EResult FEcomClient::CopyOfferItemByIndex(const TAV_Ecom_CopyOfferItemByIndexOptions* Options,
                                              TAV_Ecom_CatalogItem** Out)
{
    *Out = nullptr;
    TAV_EResult Code = TAV_Success;
    const FEcomUserData* Data =
        FindAccessorData(*this, u"TAV_Ecom_CopyOfferItemByIndex", u"TAV_Ecom_CopyOfferItemByIndexOptions",
                         Options->ApiVersion, 1, FVellAccountId{Options->LocalUserId}, &Options->OfferId, Code);
    if (!Data)
        return Code;
    const FCachedOffer* Offer = FindOffer(Data, Options->OfferId);
    const int32 Index = int32(Options->ItemIndex);
    if (!Offer || Index < 0 || Index >= Offer->ItemIds.Num())
        return TAV_NotFound;
    const FCachedItem* Item = Data->Items.Find(Offer->ItemIds[Index]);
    if (!Item)
        return TAV_NotFound;
    *Out = MakeItemRecord(*Item);
    return GetItemStaleness(*Item, Clock);
}

TAV_EResult FEcomClient::CopyItemById(const TAV_Ecom_CopyItemByIdOptions* Options, TAV_Ecom_CatalogItem** Out)
{
    *Out = nullptr;
    TAV_EResult Code = TAV_Success;
    const FEcomUserData* Data =
        FindAccessorData(*this, u"TAV_Ecom_CopyItemById", u"TAV_Ecom_CopyItemByIdOptions", Options->ApiVersion, 1,
                         FVellAccountId{Options->LocalUserId}, &Options->ItemId, Code);
    const FCachedItem* Item = FindItem(Data, Options->ItemId);
    if (!Item)
        return Data ? TAV_NotFound : Code;
    *Out = MakeItemRecord(*Item);
    return GetItemStaleness(*Item, Clock);
}

uint32 FEcomClient::GetOfferImageInfoCount(const TAV_Ecom_GetOfferImageInfoCountOptions* Options)
{
    TAV_EResult Code = TAV_Success;
    const FEcomUserData* Data = FindAccessorData(
        *this, u"TAV_Ecom_GetOfferImageInfoCount", u"TAV_Ecom_GetOfferImageInfoCountOptions", Options->ApiVersion, 1,
        FVellAccountId{Options->LocalUserId}, &Options->OfferId, Code, u"OfferId");
    const FCachedOffer* Offer = FindOffer(Data, Options->OfferId);
    return Offer ? CountOf(Offer->Model.KeyImages) : 0;
}

TAV_EResult FEcomClient::CopyOfferImageInfoByIndex(const TAV_Ecom_CopyOfferImageInfoByIndexOptions* Options,
                                                   TAV_Ecom_KeyImageInfo** Out)
{
    *Out = nullptr;
    TAV_EResult Code = TAV_Success;
    const FEcomUserData* Data = FindAccessorData(
        *this, u"TAV_Ecom_CopyOfferImageInfoByIndex", u"TAV_Ecom_CopyOfferImageInfoByIndexOptions", Options->ApiVersion,
        1, FVellAccountId{Options->LocalUserId}, &Options->OfferId, Code, u"OfferId");
    const FCachedOffer* Offer = FindOffer(Data, Options->OfferId);
    const FKeyImageModel* Image = Offer ? ImageAt(Offer->Model.KeyImages, Options->ImageInfoIndex) : nullptr;
    if (!Image)
        return Data ? TAV_NotFound : Code;
    *Out = MakeKeyImageRecord(*Image);
    return GetOfferStaleness(*Offer, Clock);
}

uint32 FEcomClient::GetItemImageInfoCount(const TAV_Ecom_GetItemImageInfoCountOptions* Options)
{
    TAV_EResult Code = TAV_Success;
    const FEcomUserData* Data = FindAccessorData(
        *this, u"TAV_Ecom_GetItemImageInfoCount", u"TAV_Ecom_GetItemImageInfoCountOptions", Options->ApiVersion, 1,
        FVellAccountId{Options->LocalUserId}, &Options->ItemId, Code, u"ItemId");
    const FCachedItem* Item = FindItem(Data, Options->ItemId);
    return Item ? CountOf(Item->Model.KeyImages) : 0;
}

TAV_EResult FEcomClient::CopyItemImageInfoByIndex(const TAV_Ecom_CopyItemImageInfoByIndexOptions* Options,
                                                  TAV_Ecom_KeyImageInfo** Out)
{
    *Out = nullptr;
    TAV_EResult Code = TAV_Success;
    const FEcomUserData* Data = FindAccessorData(
        *this, u"TAV_Ecom_CopyItemImageInfoByIndex", u"TAV_Ecom_CopyItemImageInfoByIndexOptions", Options->ApiVersion,
        1, FVellAccountId{Options->LocalUserId}, &Options->ItemId, Code, u"ItemId");
    const FCachedItem* Item = FindItem(Data, Options->ItemId);
    const FKeyImageModel* Image = Item ? ImageAt(Item->Model.KeyImages, Options->ImageInfoIndex) : nullptr;
    if (!Image)
        return Data ? TAV_NotFound : Code;
    *Out = MakeKeyImageRecord(*Image);
    return GetItemStaleness(*Item, Clock);
}

uint32 FEcomClient::GetItemReleaseCount(const TAV_Ecom_GetItemReleaseCountOptions* Options)
{
    TAV_EResult Code = TAV_Success;
    const FEcomUserData* Data = FindAccessorData(
        *this, u"TAV_Ecom_GetItemReleaseCount", u"TAV_Ecom_GetItemReleaseCountOptions", Options->ApiVersion, 1,
        FVellAccountId{Options->LocalUserId}, &Options->ItemId, Code, u"ItemId");
    const FCachedItem* Item = FindItem(Data, Options->ItemId);
    return Item && Item->Model.ReleaseInfo.IsSet() ? uint32(Item->Model.ReleaseInfo.GetValue().Num()) : 0;
}

TAV_EResult FEcomClient::CopyItemReleaseByIndex(const TAV_Ecom_CopyItemReleaseByIndexOptions* Options,
                                                TAV_Ecom_CatalogRelease** Out)
{
    *Out = nullptr;
    TAV_EResult Code = TAV_Success;
    const FEcomUserData* Data = FindAccessorData(
        *this, u"TAV_Ecom_CopyItemReleaseByIndex", u"TAV_Ecom_CopyItemReleaseByIndexOptions", Options->ApiVersion, 1,
        FVellAccountId{Options->LocalUserId}, &Options->ItemId, Code, u"ItemId");
    const FCachedItem* Item = FindItem(Data, Options->ItemId);
    TAV_Ecom_CatalogRelease* Record = Item ? MakeReleaseRecord(*Item, int32(Options->ReleaseIndex)) : nullptr;
    if (!Record)
        return Data ? TAV_NotFound : Code;
    *Out = Record;
    return GetItemStaleness(*Item, Clock);
}
} // namespace Vell::Tarnwick
