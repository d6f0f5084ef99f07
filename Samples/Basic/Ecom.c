/* Ecom: ownership, entitlements, offers, checkout, an ownership token and the redemption of a consumable. The
 * backend's scenario buys the sword and a potion once a check finds the sword missing. */
#include <stdio.h>
#include <string.h>

#include "Sample.h"

/* Runs the store features one after another, turning each asynchronous call into a blocking step.
   A step clears EcomDone, starts its call with a callback and lets WaitForEcom wait until that
   callback has stored its answer and set the flag, or until the wait runs out. The steps share
   this one flag and EcomResult, so two calls must not be in flight at once. Data also passes
   between steps: listing the entitlements yields the id of an unredeemed potion, and the last step
   redeems exactly that id. */
static int EcomDone;
static TAV_EResult EcomResult;
static int EcomSwordOwned;
static size_t EcomTokenLength;
static uint32_t EcomRedeemedCount;

static void OnOwnershipDone(const TAV_Ecom_QueryOwnershipCallbackInfo* Info)
{
    /* A retry notice is not the final answer. Returning with EcomDone still 0 keeps the waiter
       waiting for the callback that carries the outcome; the other callbacks here do the same. */
    if (Info->ResultCode == TAV_OperationWillRetry)
        return;
    EcomResult = Info->ResultCode;
    /* The count is tested first, so element 0 is read only when the answer holds exactly one item.
       An answer with no items counts as not owned. */
    EcomSwordOwned = Info->ItemOwnershipCount == 1 && Info->ItemOwnership[0].OwnershipStatus == TAV_OS_Owned;
    EcomDone = 1;
}

static void OnEntitlementsDone(const TAV_Ecom_QueryEntitlementsCallbackInfo* Info)
{
    if (Info->ResultCode == TAV_OperationWillRetry)
        return;
    EcomResult = Info->ResultCode;
    EcomDone = 1;
}

static void OnOwnershipTokenDone(const TAV_Ecom_QueryOwnershipTokenCallbackInfo* Info)
{
    if (Info->ResultCode == TAV_OperationWillRetry)
        return;
    EcomResult = Info->ResultCode;
    /* Only the length is kept, not the token. A null token gives 0, which the caller treats as a
       failed step even if the result code is a success. */
    EcomTokenLength = Info->OwnershipToken ? strlen(Info->OwnershipToken) : 0;
    EcomDone = 1;
}

static void OnRedeemDone(const TAV_Ecom_RedeemEntitlementsCallbackInfo* Info)
{
    if (Info->ResultCode == TAV_OperationWillRetry)
        return;
    EcomResult = Info->ResultCode;
    EcomRedeemedCount = Info->RedeemedEntitlementCount;
    EcomDone = 1;
}

static void OnOffersDone(const TAV_Ecom_QueryOffersCallbackInfo* Info)
{
    if (Info->ResultCode == TAV_OperationWillRetry)
        return;
    EcomResult = Info->ResultCode;
    EcomDone = 1;
}

/* Keeps the id after the callback has returned; the extra byte holds the terminating null of an id
   of maximum length. */
static char EcomTransactionId[TAV_ECOM_TRANSACTIONID_MAXIMUM_LENGTH + 1];

static void OnCheckoutDone(const TAV_Ecom_CheckoutCallbackInfo* Info)
{
    if (Info->ResultCode == TAV_OperationWillRetry)
        return;
    EcomResult = Info->ResultCode;
    /* A missing id is stored as "-", so the report prints a placeholder and %s is not handed a
       null pointer. */
    snprintf(EcomTransactionId, sizeof(EcomTransactionId), "%s", Info->TransactionId ? Info->TransactionId : "-");
    EcomDone = 1;
}

/* The caller must have cleared EcomDone before starting its call. EcomResult is used only when the
   flag is set, because otherwise it still holds the previous step's code: if the offers query
   succeeded and the checkout then never answers, EcomResult is still TAV_Success, but this returns
   TAV_TimedOut. */
static TAV_EResult WaitForEcom(TAV_HPlatform Platform)
{
    SampleWaitFor(Platform, &EcomDone, 2000);
    return EcomDone ? EcomResult : TAV_TimedOut;
}

/* Leaves its answer in EcomSwordOwned for the caller; the step it reports passes when the query
   succeeds, whether or not the sword is owned. */
static TAV_EResult CheckSword(TAV_HPlatform Platform)
{
    const char* Sword = "sword";
    TAV_Ecom_QueryOwnershipOptions Options = {.ApiVersion = TAV_ECOM_QUERYOWNERSHIP_API_LATEST,
                                              .LocalUserId = SampleAccount,
                                              .CatalogItemIds = &Sword,
                                              .CatalogItemIdCount = 1};
    TAV_EResult Result;
    EcomDone = 0;
    /* Cleared along with the flag so that a query that times out reads as "not owned" and not as
       the answer of an earlier check. */
    EcomSwordOwned = 0;
    TAV_Ecom_QueryOwnership(TAV_Platform_GetEcomInterface(Platform), &Options, NULL, &OnOwnershipDone);
    Result = WaitForEcom(Platform);
    SampleStep("Ecom", Result == TAV_Success, "ownership of sword: %s (%s)", EcomSwordOwned ? "owned" : "not owned",
               TAV_EResult_ToString(Result));
    return Result;
}

/* The entitlements the account holds; the id of an unredeemed potion is kept in Consumable. */
static uint32_t ListEntitlements(TAV_HPlatform Platform, char* Consumable, size_t Size)
{
    TAV_HEcom Ecom = TAV_Platform_GetEcomInterface(Platform);
    TAV_Ecom_QueryEntitlementsOptions Query = {.ApiVersion = TAV_ECOM_QUERYENTITLEMENTS_API_LATEST,
                                               .LocalUserId = SampleAccount};
    TAV_Ecom_GetEntitlementsCountOptions CountOptions = {.ApiVersion = TAV_ECOM_GETENTITLEMENTSCOUNT_API_LATEST,
                                                         .LocalUserId = SampleAccount};
    TAV_Ecom_CopyEntitlementByIndexOptions Copy = {.ApiVersion = TAV_ECOM_COPYENTITLEMENTBYINDEX_API_LATEST,
                                                   .LocalUserId = SampleAccount};
    TAV_EResult Result;
    uint32_t Count;
    uint32_t Index;
    EcomDone = 0;
    TAV_Ecom_QueryEntitlements(Ecom, &Query, NULL, &OnEntitlementsDone);
    Result = WaitForEcom(Platform);
    /* The count and the copies below take no callback: they read what the query brought in, so
       they must come after the wait. */
    Count = TAV_Ecom_GetEntitlementsCount(Ecom, &CountOptions);
    SampleStep("Ecom", Result == TAV_Success, "entitlements: %u (%s)", (unsigned)Count, TAV_EResult_ToString(Result));
    for (Index = 0; Index < Count; ++Index)
    {
        TAV_Ecom_Entitlement* Entitlement = NULL;
        /* The same options serve the whole loop; only the index changes from pass to pass. */
        Copy.EntitlementIndex = (int32_t)Index;
        if (TAV_Ecom_CopyEntitlementByIndex(Ecom, &Copy, &Entitlement) == TAV_Success && Entitlement)
        {
            SampleLine("Ecom", "  entitlement %s for item %s%s", Entitlement->EntitlementName,
                       Entitlement->CatalogItemId, Entitlement->bRedeemed ? " (redeemed)" : "");
            /* Each match overwrites the one before, so with two unredeemed potions the id of the
               later one is kept. With no match the buffer is left as it was, which is why the
               caller starts it empty. */
            if (strcmp(Entitlement->EntitlementName, "potion") == 0 && !Entitlement->bRedeemed)
                snprintf(Consumable, Size, "%s", Entitlement->EntitlementId);
        }
        /* The copy belongs to this loop and is released in the pass that took it, after its id has
           been copied out into the caller's buffer. */
        TAV_Ecom_Entitlement_Release(Entitlement);
    }
    return Count;
}

/* The catalogue's offers with their current prices (in cents, as the backend gives them). */
static uint32_t ListOffers(TAV_HPlatform Platform)
{
    TAV_HEcom Ecom = TAV_Platform_GetEcomInterface(Platform);
    TAV_Ecom_QueryOffersOptions Offers = {.ApiVersion = TAV_ECOM_QUERYOFFERS_API_LATEST, .LocalUserId = SampleAccount};
    TAV_Ecom_GetOfferCountOptions OfferCount = {.ApiVersion = TAV_ECOM_GETOFFERCOUNT_API_LATEST,
                                                .LocalUserId = SampleAccount};
    TAV_Ecom_CopyOfferByIndexOptions CopyOffer = {.ApiVersion = TAV_ECOM_COPYOFFERBYINDEX_API_LATEST,
                                                  .LocalUserId = SampleAccount};
    TAV_EResult Result;
    uint32_t Count;
    uint32_t Index;
    EcomDone = 0;
    TAV_Ecom_QueryOffers(Ecom, &Offers, NULL, &OnOffersDone);
    Result = WaitForEcom(Platform);
    Count = TAV_Ecom_GetOfferCount(Ecom, &OfferCount);
    /* An empty catalogue fails this step even when the query itself succeeds, unlike the
       entitlements step, where a count of 0 is accepted. */
    SampleStep("Ecom", Result == TAV_Success && Count > 0, "offers: %u (%s)", (unsigned)Count,
               TAV_EResult_ToString(Result));
    for (Index = 0; Index < Count; ++Index)
    {
        TAV_Ecom_CatalogOffer* Offer = NULL;
        CopyOffer.OfferIndex = Index;
        if (TAV_Ecom_CopyOfferByIndex(Ecom, &CopyOffer, &Offer) == TAV_Success && Offer)
            SampleLine("Ecom", "  offer %s: %s, %lld %s", Offer->Id, Offer->Title, (long long)Offer->DiscountPrice,
                       Offer->CurrencyCode ? Offer->CurrencyCode : "-");
        TAV_Ecom_CatalogOffer_Release(Offer);
    }
    return Count;
}

/* The order matters: the first sword check comes before the purchase, the second must see its
   effect, and the potion is redeemed only after the last listing has had its chance to refresh the
   id. */
void RunEcomFeature(TAV_HPlatform Platform)
{
    TAV_HEcom Ecom = TAV_Platform_GetEcomInterface(Platform);
    const char* Sword = "sword";
    /* An empty string means that no potion has been found; the redemption step tests for this. */
    char Consumable[TAV_ECOM_ENTITLEMENTID_MAX_LENGTH + 1] = "";
    TAV_EResult Result;
    uint32_t Entitlements;
    uint32_t Offers;
    if (!SampleAccount)
    {
        SampleStep("Ecom", 0, "skipped: no account logged in");
        return;
    }
    CheckSword(Platform);
    Entitlements = ListEntitlements(Platform, Consumable, sizeof(Consumable));
    CheckSword(Platform);
    /* Judges the value left by the second check; the first check's answer was cleared when the
       second began. */
    SampleStep("Ecom", EcomSwordOwned, "the sword is owned after the purchase: %s", EcomSwordOwned ? "yes" : "no");
    Offers = ListOffers(Platform);

    /* Buying an offer opens the purchase page in the overlay, whose script buys it; without an overlay the checkout is
     * not configured. */
    {
        TAV_Ecom_CheckoutEntry Entry = {.ApiVersion = TAV_ECOM_CHECKOUTENTRY_API_LATEST, .OfferId = "offer-sword"};
        TAV_Ecom_CheckoutOptions Checkout = {.ApiVersion = TAV_ECOM_CHECKOUT_API_LATEST,
                                             .LocalUserId = SampleAccount,
                                             .EntryCount = 1,
                                             .Entries = &Entry};
        /* The flag must be cleared before the call starts. Still set from the offers query, it
           would end the wait at once and pass off that query's result as the checkout's. */
        EcomDone = 0;
        TAV_Ecom_Checkout(Ecom, &Checkout, NULL, &OnCheckoutDone);
        Result = WaitForEcom(Platform);
        /* The expected result depends on the overlay. Without one, TAV_NotConfigured is the
           passing answer, and a success would be reported as a failed step. */
        if (SampleOverlay)
        {
            SampleStep("Ecom", Result == TAV_Success, "checkout: %s (transaction %s)", TAV_EResult_ToString(Result),
                       EcomTransactionId);
            /* A purchase makes the cached entitlements stale: they are asked for again before anything uses them. */
            if (Result == TAV_Success)
                Entitlements = ListEntitlements(Platform, Consumable, sizeof(Consumable));
        }
        else
        {
            SampleStep("Ecom", Result == TAV_NotConfigured,
                       "checkout: %s (expected: no overlay to show the purchase page)", TAV_EResult_ToString(Result));
        }
    }

    {
        TAV_Ecom_QueryOwnershipTokenOptions TokenOptions = {.ApiVersion = TAV_ECOM_QUERYOWNERSHIPTOKEN_API_LATEST,
                                                            .LocalUserId = SampleAccount,
                                                            .CatalogItemIds = &Sword,
                                                            .CatalogItemIdCount = 1};
        EcomDone = 0;
        /* Reset so that a wait that times out reports 0 characters, both in this step and in the
           closing summary. */
        EcomTokenLength = 0;
        TAV_Ecom_QueryOwnershipToken(Ecom, &TokenOptions, NULL, &OnOwnershipTokenDone);
        Result = WaitForEcom(Platform);
        SampleStep("Ecom", Result == TAV_Success && EcomTokenLength > 0, "ownership token: %u characters (%s)",
                   (unsigned)EcomTokenLength, TAV_EResult_ToString(Result));
    }

    if (Consumable[0])
    {
        /* The call takes an array of ids, so the single id is wrapped in an array of one that
           points at the local buffer. */
        const char* Ids[1] = {Consumable};
        TAV_Ecom_RedeemEntitlementsOptions Redeem = {.ApiVersion = TAV_ECOM_REDEEMENTITLEMENTS_API_LATEST,
                                                     .LocalUserId = SampleAccount,
                                                     .EntitlementIds = Ids,
                                                     .EntitlementIdCount = 1};
        EcomDone = 0;
        TAV_Ecom_RedeemEntitlements(Ecom, &Redeem, NULL, &OnRedeemDone);
        Result = WaitForEcom(Platform);
        /* Success alone is not enough: the backend must also report exactly the one entitlement
           that was asked for as redeemed. */
        SampleStep("Ecom", Result == TAV_Success && EcomRedeemedCount == 1, "redeemed a potion: %u redeemed (%s)",
                   (unsigned)EcomRedeemedCount, TAV_EResult_ToString(Result));
    }
    else
    {
        SampleLine("Ecom", "no potion left to redeem (a later run: the first run redeemed it)");
    }
    /* Entitlements holds the count from the latest listing, so after a successful checkout it is
       the refreshed number. */
    SampleWorked("Ecom", "sword owned, %u entitlements, %u offers, ownership token of %u characters",
                 (unsigned)Entitlements, (unsigned)Offers, (unsigned)EcomTokenLength);
}
