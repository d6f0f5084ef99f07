/// \file Vell::Tarnwick::FEcomClient, the platform's commerce component: its settings, its per-user caches with
/// their expiry sweep, and the transaction-id rules of the checkout.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/UsageMetrics/UsageOutcome.h"
#include "Sdk/Services/Ecom/EcomRecords.h"
#include "Sdk/Services/Ecom/EcomTasks.h"
#include "Sdk/Services/Ecom/EcomUserData.h"
#include "Sdk/Services/Ecom/PurchaseFlow.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
/// Game thread only. Created by the platform's factory; closures hold it weakly.
class FEcomClient final : public FHttpCompomentCommon, public TSharedSelf<FEcomClient>
{
public:
    FEcomClient();
    ~FEcomClient() override = default;

    // ---- Component ---------------------------------------------------------------------------------------------
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    void PreShutdown() override {}
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    void HandleConnectLoginStatusChanged(FProductUserId, int32, int32) override {}
    // Logging out (status 0) drops the user's caches and transactions.
    void HandleLoginStatusChanged(FVellAccountId LocalUser, int32 Previous, int32 Current) override;
    void UpdateConfiguration() override;
    FWideString GetName() const override { return u"EComClient"; }

    // ---- Ownership (EcomOwnership.cpp) ------------------------------------------------------------------------
    void QueryOwnership(const TAV_Ecom_QueryOwnershipOptions* Options, void* ClientData,
                        TGameFunction<TAV_Ecom_OnQueryOwnershipCallback> Callback);
    void QueryOwnershipBySandboxIds(const TAV_Ecom_QueryOwnershipBySandboxIdsOptions* Options, void* ClientData,
                                    TGameFunction<TAV_Ecom_OnQueryOwnershipBySandboxIdsCallback> Callback);
    void QueryOwnershipToken(const TAV_Ecom_QueryOwnershipTokenOptions* Options, void* ClientData,
                             TGameFunction<TAV_Ecom_OnQueryOwnershipTokenCallback> Callback);

    // ---- Entitlements (EcomEntitlements.cpp) ------------------------------------------------------------------
    void QueryEntitlements(const TAV_Ecom_QueryEntitlementsOptions* Options, void* ClientData,
                           TGameFunction<TAV_Ecom_OnQueryEntitlementsCallback> Callback);
    void QueryEntitlementToken(const TAV_Ecom_QueryEntitlementTokenOptions* Options, void* ClientData,
                               TGameFunction<TAV_Ecom_OnQueryEntitlementTokenCallback> Callback);
    void RedeemEntitlements(const TAV_Ecom_RedeemEntitlementsOptions* Options, void* ClientData,
                            TGameFunction<TAV_Ecom_OnRedeemEntitlementsCallback> Callback);
    uint32 GetLastRedeemedEntitlementsCount(const TAV_Ecom_GetLastRedeemedEntitlementsCountOptions* Options);
    TAV_EResult CopyLastRedeemedEntitlementByIndex(const TAV_Ecom_CopyLastRedeemedEntitlementByIndexOptions* Options,
                                                   char* OutId, int32* InOutLength);
    uint32 GetEntitlementsCount(const TAV_Ecom_GetEntitlementsCountOptions* Options);
    uint32 GetEntitlementsByNameCount(const TAV_Ecom_GetEntitlementsByNameCountOptions* Options);
    TAV_EResult CopyEntitlementByIndex(const TAV_Ecom_CopyEntitlementByIndexOptions* Options,
                                       TAV_Ecom_Entitlement** Out);
    TAV_EResult CopyEntitlementByNameAndIndex(const TAV_Ecom_CopyEntitlementByNameAndIndexOptions* Options,
                                              TAV_Ecom_Entitlement** Out);
    TAV_EResult CopyEntitlementById(const TAV_Ecom_CopyEntitlementByIdOptions* Options, TAV_Ecom_Entitlement** Out);

    // ---- Offers (EcomOffers.cpp) ------------------------------------------------------------------------------
    void QueryOffers(const TAV_Ecom_QueryOffersOptions* Options, void* ClientData,
                     TGameFunction<TAV_Ecom_OnQueryOffersCallback> Callback);
    uint32 GetOfferCount(const TAV_Ecom_GetOfferCountOptions* Options);
    TAV_EResult CopyOfferByIndex(const TAV_Ecom_CopyOfferByIndexOptions* Options, TAV_Ecom_CatalogOffer** Out);
    TAV_EResult CopyOfferById(const TAV_Ecom_CopyOfferByIdOptions* Options, TAV_Ecom_CatalogOffer** Out);
    uint32 GetOfferItemCount(const TAV_Ecom_GetOfferItemCountOptions* Options);
    TAV_EResult CopyOfferItemByIndex(const TAV_Ecom_CopyOfferItemByIndexOptions* Options, TAV_Ecom_CatalogItem** Out);
    TAV_EResult CopyItemById(const TAV_Ecom_CopyItemByIdOptions* Options, TAV_Ecom_CatalogItem** Out);
    uint32 GetOfferImageInfoCount(const TAV_Ecom_GetOfferImageInfoCountOptions* Options);
    TAV_EResult CopyOfferImageInfoByIndex(const TAV_Ecom_CopyOfferImageInfoByIndexOptions* Options,
                                          TAV_Ecom_KeyImageInfo** Out);
    uint32 GetItemImageInfoCount(const TAV_Ecom_GetItemImageInfoCountOptions* Options);
    TAV_EResult CopyItemImageInfoByIndex(const TAV_Ecom_CopyItemImageInfoByIndexOptions* Options,
                                         TAV_Ecom_KeyImageInfo** Out);
    uint32 GetItemReleaseCount(const TAV_Ecom_GetItemReleaseCountOptions* Options);
    TAV_EResult CopyItemReleaseByIndex(const TAV_Ecom_CopyItemReleaseByIndexOptions* Options,
                                       TAV_Ecom_CatalogRelease** Out);

    // ---- Checkout (EcomCheckout.cpp) -------------------------------------------------------------------------
    void Checkout(const TAV_Ecom_CheckoutOptions* Options, void* ClientData,
                  TGameFunction<TAV_Ecom_OnCheckoutCallback> Callback);
    // Null while purchases are not possible.
    const TSharedPointer<FPurchaseFlow>& GetPurchaseFlow() const { return PurchaseFlow; }

    // ---- Transactions (EcomTransactions.cpp) --------------------------------------------------------------------
    uint32 GetTransactionCount(const TAV_Ecom_GetTransactionCountOptions* Options);
    TAV_EResult CopyTransactionByIndex(const TAV_Ecom_CopyTransactionByIndexOptions* Options,
                                       TAV_Ecom_HTransaction* Out);
    TAV_EResult CopyTransactionById(const TAV_Ecom_CopyTransactionByIdOptions* Options, TAV_Ecom_HTransaction* Out);
    // What a checkout's receipt leaves behind: its entitlements in the user's cache (with the next entitlement query
    // going to the backend) and a transaction in the user's table, the oldest dropped to make room.
    TSharedPointer<FEcomTransaction> StoreCheckoutReceipt(FVellAccountId LocalUser, FPurchaseReceipt&& Receipt);
    // Whether a transaction id from the checkout page may name the transaction: not empty, no quick-purchase or
    // marketplace id, and not already one of the user's transactions.
    bool IsTransactionIdUsable(FVellAccountId LocalUser, const FWideString& TransactionId) const;
    // A fresh local transaction id: a random GUID's 16 bytes as URL-safe Base64, 22 characters.
    static FWideString MakeLocalTransactionId();

    // ---- Caches ------------------------------------------------------------------------------------------------
    // The user's data, made empty on first need.
    FEcomUserData& FindOrAddUserData(FVellAccountId LocalUser) { return UserData.FindOrInsert(LocalUser); }
    // Null while the user has none.
    const FEcomUserData* FindUserData(FVellAccountId LocalUser) const { return UserData.Find(LocalUser); }
    FEcomUserDataMap& GetUserData() { return UserData; }
    FEcomClock& GetClock() { return Clock; }
    const TWeakPointer<FVaveRazidPlatform>& GetPlatform() const { return Platform; }
#if TAV_TEST_SEAMS
    float GetCacheSweepCountdownForTesting() const
    {
        return CacheSweepCountdown;
    }
#endif
    int32 GetEntitlementPageSizeOverride() const
    {
        return EntitlementPageSizeOverride;
    }
    bool IsCheckoutInProgress() const
    {
        return bCheckoutInProgress;
    }

    // ---- Usage ------------------------------------------------------------------------------------------------
    // The usage-metrics component name of every commerce export.
    static constexpr const char16_t* UsageComponentName = u"EcomClient";
    // Counts one call of the export ApiName with an outcome or with the outcome of a result code; nothing once the
    // platform is gone.
    static void RecordApiUsage(const TWeakPointer<FVaveRazidPlatform>& InPlatform, const char16_t* ApiName,
                               EUsageOutcome Outcome);
    static void RecordApiUsageResult(const TWeakPointer<FVaveRazidPlatform>& InPlatform, const char16_t* ApiName,
                                     TAV_EResult Result);

private:
    // What every page and batch of one entitlements query carries.
    struct FEntitlementQuery
    {
        FVellAccountId User;
        FWideString SandboxId;
        bool bIncludeRedeemed = false;
        void* ClientData = nullptr;
        TGameFunction<TAV_Ecom_OnQueryEntitlementsCallback> Callback = nullptr;
    };
    void QueryEntitlementsByNames(const FEntitlementQuery& Query, TArray<FWideString>&& Names);
    // Stores one page, then asks for the next or ends the query.
    void OnQueryEntitlementsComplete(const TWebResult<FEntitlementPage>& Page, const FEntitlementQuery& Query,
                                     FEntitlementPaging Window, uint32 ReceivedSoFar);

    // What every page of one offers query carries.
    struct FOfferQuery
    {
        FVellAccountId User;
        FWideString Namespace;
        void* ClientData = nullptr;
        TGameFunction<TAV_Ecom_OnQueryOffersCallback> Callback = nullptr;
    };
    // Progress carried from page to page.
    struct FOfferProgress
    {
        int32 Start = 0;
        uint32 Offers = 0;
        uint32 Items = 0;
        TAV_EResult SoFar = TAV_Success;
    };
    // Queues the page request of Progress; false when no task could be made.
    bool QueueOffersPage(const FOfferQuery& Query, const FOfferProgress& Progress);
    // Stores one page, then asks for the next or ends the query.
    void OnQueryOffersComplete(const TWebResult<FOfferPage>& Page, const FOfferQuery& Query, FOfferProgress Progress);

    // What the checkout's completion hands back to the game.
    struct FCheckoutCall
    {
        FVellAccountId User;
        void* ClientData = nullptr;
        TGameFunction<TAV_Ecom_OnCheckoutCallback> Callback = nullptr;
    };
    static FCheckoutCompletion MakeCheckoutCompletion(TWeakPointer<FEcomClient> Self, const FCheckoutCall& Call);
    void CompleteCheckout(const FCheckoutCall& Call, FPurchaseResult&& Result);

    TSharedPointer<FPurchaseFlow> PurchaseFlow;
    TWeakPointer<FVaveRazidPlatform> Platform;
    float CacheSweepCountdown = 0.0f;
    FEcomUserDataMap UserData;
    // Never changed by the library; the entitlement query uses 100 while it is below 1.
    int32 EntitlementPageSizeOverride = -1;
    bool bCheckoutInProgress = false;
    FEcomClock Clock;
};
} // namespace Vell::Tarnwick
