/// \file The flat commerce records handed to the game, made from cached entries, with their staleness verdicts
/// and releases.
#pragma once

#include "Sdk/Services/Ecom/EcomUserData.h"
#include "tav_ecom.h"

namespace Vell::Tarnwick
{
// The commerce clock: readings through the platform's clock seam. A verdict that finds an entry stale takes a
// second reading before deciding, at most once per platform tick.
class FEcomClock
{
public:
    int64 Now() const;
    // A new reading when this tick has taken none yet; else Previous.
    int64 Resample(int64 Previous);
    // Called once per platform tick by the client.
    void AdvanceTick() { ++Tick; }

private:
    uint64 Tick = 1;
    uint64 ResampledTick = 0;
};

// Each builder returns a new record the game owns (released with the matching export).
TAV_Ecom_Entitlement* MakeEntitlementRecord(const FCachedEntitlement& Entry);
// Version 2 for callers of the first options version, else 5; the block is always the full version 5 size.
TAV_Ecom_CatalogOffer* MakeOfferRecord(const FCachedOffer& Entry, int32 Version);
TAV_Ecom_CatalogItem* MakeItemRecord(const FCachedItem& Entry);
TAV_Ecom_KeyImageInfo* MakeKeyImageRecord(const FKeyImageModel& Image);
// Null when the item has no release list or Index is outside it.
TAV_Ecom_CatalogRelease* MakeReleaseRecord(const FCachedItem& Entry, int32 Index);

// TAV_Ecom_EntitlementStale (or the item or offer twin) once the entry's time plus the TTL is reached, else 0; an
// offer without price is TAV_Ecom_CatalogOfferPriceInvalid when fresh.
TAV_EResult GetEntitlementStaleness(const FCachedEntitlement& Entry, FEcomClock& Clock);
TAV_EResult GetItemStaleness(const FCachedItem& Entry, FEcomClock& Clock);
TAV_EResult GetOfferStaleness(const FCachedOffer& Entry, FEcomClock& Clock);

void ReleaseEntitlementRecord(TAV_Ecom_Entitlement* Record);
void ReleaseOfferRecord(TAV_Ecom_CatalogOffer* Record);
void ReleaseItemRecord(TAV_Ecom_CatalogItem* Record);
void ReleaseKeyImageRecord(TAV_Ecom_KeyImageInfo* Record);
void ReleaseReleaseRecord(TAV_Ecom_CatalogRelease* Record);
} // namespace Vell::Tarnwick
