/// \file Offers: the paged offers query of one namespace with its cache answer.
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
                              TAV_Ecom_OnQueryOffersCallback Callback)
{
    const TEcomCall<TAV_Ecom_QueryOffersCallbackInfo> Call(*this, QueryOffersApi, Options->LocalUserId, ClientData,
                                                           Callback);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1))
    {
        return;
    }
    if (Options->OverrideCatalogNamespace && !*Options->OverrideCatalogNamespace)
    {
        return Call.RejectParameter(u"TAV_Ecom_QueryOffersOptions.OverrideCatalogNamespace",
                                    u"OverrideCatalogNamespace cannot be empty");
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned || !Callback || !Call.CheckUser(Pinned, u"TAV_Ecom_QueryOffersOptions"))
    {
        return;
    }
    const FVellAccountId User{Options->LocalUserId};
    const FWideString Namespace = Options->OverrideCatalogNamespace
                                      ? WideFromUtf8(Options->OverrideCatalogNamespace)
                                      : Pinned->GetSandboxId();
    // A complete query answers later calls for its own namespace only: another namespace's offers are not cached.
    const FEcomUserData* Cached = UserData.Find(User);
    if (Cached && Cached->OfferQueryState != 0 && Cached->OfferQueryNamespace.Equals(Namespace) &&
        AreCachedOffersFresh(*Cached, Clock.Now()))
    {
        RecordApiUsage(Platform, QueryOffersApi, EcomUsageSuccess);
        Pinned->EnqueueCallback(
            [Self = GetWeakSelf(), ClientData, Callback, User]()
            {
                if (!Self.Pin())
                {
                    return;
                }
                const TAV_Ecom_QueryOffersCallbackInfo Info{TAV_Success, ClientData, User.Handle};
                Callback(&Info);
            });
        return;
    }
    if (!Call.Admit(u"QueryOffer", 0))
    {
        return;
    }
    FindOrAddUserData(User);
    const FOfferQuery Query{User, Namespace, ClientData, Callback};
    if (!QueueOffersPage(Query, FOfferProgress{}))
    {
        Call.Reject(TAV_UnexpectedError, EcomUsageFailure);
    }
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
            {
                Client->OnQueryOffersComplete(*Result, Query, Progress);
            }
        });
    if (!Task || !Manager)
    {
        return false;
    }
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
        {
            Data->OfferQueryState = 0;
        }
        RecordApiUsage(Platform, QueryOffersApi, EcomUsageFailure);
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
        {
            Data.StoreItem(FCachedItem(Item));
        }
        for (const FCachedOffer& Offer : Page.Offers)
        {
            if (!Offer.Model.PriceInfo.IsSet())
            {
                Progress.SoFar = TAV_Ecom_CatalogOfferPriceInvalid;
            }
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
                RecordApiUsage(Platform, QueryOffersApi, EcomUsageFailure);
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
