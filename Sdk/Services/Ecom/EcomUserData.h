/// \file What commerce keeps per local user: ownership records, entitlements, offers with their items and
/// transactions, with their caps, eviction order and expiry sweep.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/Ecom/EcomTransaction.h"
#include "Sdk/WebApi/Ecommerce/EcommerceModels.h"

namespace Vell::Tarnwick
{
// The account-id handle, hashed by address.
struct FEcomAccountKeyTraits
{
    static uint32 Hash(const FVellAccountId& Key) { return THashKeyTraits<TAV_VellAccountId>::Hash(Key.Handle); }
    static bool Equals(const FVellAccountId& A, const FVellAccountId& B) { return A == B; }
};

struct FItemOwnershipRecord
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Id;
    FWideString Namespace;
    bool bOwned = false;
    // FCalendarTime ticks of the moment the response was handled.
    int64 FetchedAt = 0;
};

// The owned item ids of one sandbox as UTF-8 texts: one block per id and a pointer array the game reads directly.
class FSandboxOwnershipRecord
{
public:
    TAV_BITWISE_RELOCATABLE;
    FSandboxOwnershipRecord() = default;
    FSandboxOwnershipRecord(const FSandboxOwnershipRecord&) = delete;
    FSandboxOwnershipRecord& operator=(const FSandboxOwnershipRecord&) = delete;
    FSandboxOwnershipRecord(FSandboxOwnershipRecord&& Other) noexcept;
    FSandboxOwnershipRecord& operator=(FSandboxOwnershipRecord&& Other) noexcept;
    ~FSandboxOwnershipRecord() { FreeIds(); }

    void SetIds(const TArray<FWideString>& Ids);
    const char* const* GetIds() const { return IdTexts.GetData(); }
    int32 NumIds() const { return IdTexts.Num(); }

    int64 UpdatedAt = 0;

private:
    void FreeIds();
    TArray<char*> IdTexts;
};

struct FCachedEntitlement
{
    TAV_BITWISE_RELOCATABLE;
    int32 ServerIndex = -1;
    FEntitlementModel Model;
    int64 FetchedAt = 0;
    // Unix seconds, or -1.
    int64 EndTimestamp = -1;
};

struct FCachedOffer
{
    TAV_BITWISE_RELOCATABLE;
    int32 ServerIndex = -1;
    FCatalogOfferModel Model;
    // The offer's items, which live in the user's item table.
    TArray<FWideString> ItemIds;
    int64 ExpiryDateTimestamp = -1;
    int64 FetchedAt = 0;
};

struct FCachedItem
{
    TAV_BITWISE_RELOCATABLE;
    FCatalogItemModel Model;
    int64 EntitlementEndDateTimestamp = -1;
    int64 FetchedAt = 0;
};

// Every map is caseless by key; every order list holds its map's keys, oldest insertion first.
struct FEcomUserData
{
    TAV_BITWISE_RELOCATABLE;
    // "namespace:itemId" -> owned item.
    THashMap<FWideString, FItemOwnershipRecord> Ownership;
    // Sandbox id -> its owned item ids.
    THashMap<FWideString, FSandboxOwnershipRecord> SandboxOwnership;
    uint8 EntitlementQueryState = 0;
    THashMap<FWideString, FCachedEntitlement> Entitlements;
    TArray<FWideString> EntitlementOrder;
    // Entitlement name -> the ids of the cached entitlements with that name.
    THashMap<FWideString, TArray<FWideString>> EntitlementNameIndex;
    TArray<FWideString> LastRedeemedEntitlementIds;
    uint8 OfferQueryState = 0;
    // The namespace of the query that last set OfferQueryState; the cache answers only for it.
    FWideString OfferQueryNamespace;
    THashMap<FWideString, FCachedOffer> Offers;
    TArray<FWideString> OfferOrder;
    THashMap<FWideString, FCachedItem> Items;
    TArray<FWideString> ItemOrder;
    THashMap<FWideString, TSharedPointer<FEcomTransaction>> Transactions;
    TArray<FWideString> TransactionOrder;

    // Stores an entitlement, indexing it by name; a present id is replaced and keeps its place in the order.
    void StoreEntitlement(FCachedEntitlement&& Entry);
    // Stores an offer; a present id is replaced and keeps its place. Its items are stored by the caller.
    void StoreOffer(FCachedOffer&& Entry);
    void StoreItem(FCachedItem&& Entry);
};

using FEcomUserDataMap = THashMap<FVellAccountId, FEcomUserData, FEcomAccountKeyTraits>;

// The key of an ownership record: "namespace:itemId".
FWideString MakeOwnershipKey(const FWideString& Namespace, const FWideString& ItemId);

// Empties Out, then copies every fresh ownership record of Keys in their order (a key given twice, twice); the
// time is read once. 0 without user data.
int32 FindFreshOwnership(const FEcomUserDataMap& UserData, FVellAccountId User, const TArray<FWideString>& Keys,
                         int64 NowTicks, TArray<FItemOwnershipRecord>& Out);

// Before storing a page of PageCount entries of a query that stored ReceivedSoFar before: drops expired entries,
// then the oldest, until the page fits under the cap (or, for a later page, until ReceivedSoFar remain).
void MakeRoomForEntitlements(FEcomUserData& Data, int32 ReceivedSoFar, int32 PageCount, int64 NowTicks);
// The same for offers; an evicted offer takes its items, emptying for a large first page does not.
void MakeRoomForOffers(FEcomUserData& Data, int32 ReceivedSoFar, int32 PageCount, int64 NowTicks);

// Drops every sandbox and item ownership record whose time plus the TTL is at or before NowTicks, then fits each
// pruned table's buckets to what remains.
void SweepExpiredOwnership(FEcomUserDataMap& UserData, int64 NowTicks);
} // namespace Vell::Tarnwick
