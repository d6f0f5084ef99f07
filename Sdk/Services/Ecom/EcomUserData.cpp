/// \file The per-user commerce tables: storing, making room under the cap and sweeping expired ownership.
#include "Sdk/Services/Ecom/EcomUserData.h"

#include "Core/Containers/HashSet.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Services/Ecom/EcomSettings.h"

#include <algorithm>

namespace Vell::Tarnwick
{
namespace
{
using FIdSet = THashSet<FWideString>;

// Drops Id from its name's list, and the name when its list empties. Each id is listed once, and the oldest go
// first, so the search from the front usually ends at once.
void UnindexEntitlement(FEcomUserData& Data, const FWideString& Name, const FWideString& Id)
{
    TArray<FWideString>* Ids = Data.EntitlementNameIndex.Find(Name);
    if (!Ids)
        return;
    for (int32 Index = 0; Index < Ids->Num(); ++Index)
    {
        if ((*Ids)[Index].EqualsIgnoreCase(Id))
        {
            Ids->RemoveAt(Index, 1, false);
            break;
        }
    }
    if (Ids->Num() == 0)
        Data.EntitlementNameIndex.Remove(Name);
}

// Only for an id the index does not list yet.
void IndexEntitlement(FEcomUserData& Data, const FWideString& Name, const FWideString& Id)
{
    Data.EntitlementNameIndex.FindOrInsert(Name).Add(Id);
}

bool RemoveEntitlement(FEcomUserData& Data, const FWideString& Id)
{
    const FCachedEntitlement* Found = Data.Entitlements.Find(Id);
    if (!Found)
    {
        TAV_LOG(LogTAVEcom, Error, u"Entitlement cache is corrupt.");
        return false;
    }
    UnindexEntitlement(Data, Found->Model.EntitlementName, Id);
    Data.Entitlements.Remove(Id);
    return true;
}

bool RemoveOffer(FEcomUserData& Data, const FWideString& Id, FIdSet& RemovedItems)
{
    const FCachedOffer* Found = Data.Offers.Find(Id);
    if (!Found)
    {
        TAV_LOG(LogTAVEcom, Error, u"Offer cache is corrupt.");
        return false;
    }
    for (const FWideString& ItemId : Found->ItemIds)
    {
        if (Data.Items.Remove(ItemId) != 0)
            RemovedItems.Add(ItemId);
    }
    Data.Offers.Remove(Id);
    return true;
}

void RemoveFromOrder(TArray<FWideString>& Order, const FIdSet& Removed)
{
    if (Removed.Num() > 0)
        Order.RemoveAll([&Removed](const FWideString& Id) { return Removed.Contains(Id); });
}

// Steps 2 to 5 of making room, shared by both tables: the target, the expired entries, then the oldest. Removing
// from the front of the order list happens once at the end, so eviction stays linear in the table's size.
template <typename MapType, typename RemoveType>
void EvictDownToTarget(MapType& Map, TArray<FWideString>& Order, int32 Max, int32 ReceivedSoFar, int32 PageCount,
                       int64 NowTicks, RemoveType&& Remove)
{
    const int64 Room = int64(Max) - int64(PageCount);
    const int64 Target = Room < 0 ? int64(ReceivedSoFar) : std::max<int64>(ReceivedSoFar, Room);
    if (Map.Num() <= Target)
        return;
    const int64 Ttl = GetEcomTtlTicks();
    FIdSet Expired;
    for (const auto& Pair : Map)
    {
        if (!IsEcomEntryFresh(Pair.Value.FetchedAt, NowTicks, Ttl))
            Expired.Add(Pair.Key);
    }
    for (const FWideString& Id : Expired)
        Remove(Id);
    RemoveFromOrder(Order, Expired);
    int32 Front = 0;
    // An order list shorter than its table (a corrupt cache) ends the loop instead of spinning.
    while (Map.Num() > Target && Front < Order.Num())
    {
        Remove(Order[Front]);
        ++Front;
    }
    if (Front > 0)
        Order.RemoveAt(0, Front, false);
}

// Rebuilds the table with the buckets its remaining count wants, so a table pruned by age shrinks with it; nothing
// when it already has them.
template <typename MapType> void FitBuckets(MapType& Map)
{
    if (MapType::WantedBucketCount(Map.Num()) == Map.GetBucketCount())
        return;
    MapType Fitted;
    Fitted.Reserve(Map.Num());
    for (auto& Pair : Map)
        Fitted.Emplace(std::move(Pair.Key), std::move(Pair.Value));
    Map = std::move(Fitted);
}

template <typename MapType>
bool SweepTable(MapType& Map, int64 NowTicks, int64 Ttl, int64 (*StampOf)(const typename MapType::ValueType&))
{
    TArray<FWideString> Expired;
    for (const auto& Pair : Map)
    {
        if (!IsEcomEntryFresh(StampOf(Pair.Value), NowTicks, Ttl))
            Expired.Add(Pair.Key);
    }
    for (const FWideString& Key : Expired)
        Map.Remove(Key);
    if (Expired.Num() > 0)
        FitBuckets(Map);
    return Expired.Num() > 0;
}
} // namespace

FSandboxOwnershipRecord::FSandboxOwnershipRecord(FSandboxOwnershipRecord&& Other) noexcept
    : UpdatedAt(Other.UpdatedAt), IdTexts(std::move(Other.IdTexts))
{
    Other.IdTexts.Empty();
}

FSandboxOwnershipRecord& FSandboxOwnershipRecord::operator=(FSandboxOwnershipRecord&& Other) noexcept
{
    if (this != &Other)
    {
        FreeIds();
        UpdatedAt = Other.UpdatedAt;
        IdTexts = std::move(Other.IdTexts);
        Other.IdTexts.Empty();
    }
    return *this;
}

void FSandboxOwnershipRecord::SetIds(const TArray<FWideString>& Ids)
{
    FreeIds();
    IdTexts.Reserve(Ids.Num());
    for (const FWideString& Id : Ids)
        IdTexts.Add(WideStringToNewUtf8(Id));
}

void FSandboxOwnershipRecord::FreeIds()
{
    for (char* Text : IdTexts)
        GetSdkAllocator().Free(Text);
    IdTexts.Empty();
}

void FEcomUserData::StoreEntitlement(FCachedEntitlement&& Entry)
{
    const FWideString Id = Entry.Model.Id;
    if (FCachedEntitlement* Present = Entitlements.Find(Id))
    {
        if (!Present->Model.EntitlementName.EqualsIgnoreCase(Entry.Model.EntitlementName))
        {
            UnindexEntitlement(*this, Present->Model.EntitlementName, Id);
            IndexEntitlement(*this, Entry.Model.EntitlementName, Id);
        }
        *Present = std::move(Entry);
        return;
    }
    IndexEntitlement(*this, Entry.Model.EntitlementName, Id);
    Entitlements.Add(Id, std::move(Entry));
    EntitlementOrder.Add(Id);
}

void FEcomUserData::StoreOffer(FCachedOffer&& Entry)
{
    const FWideString Id = Entry.Model.Id;
    if (FCachedOffer* Present = Offers.Find(Id))
    {
        *Present = std::move(Entry);
        return;
    }
    Offers.Add(Id, std::move(Entry));
    OfferOrder.Add(Id);
}

void FEcomUserData::StoreItem(FCachedItem&& Entry)
{
    const FWideString Id = Entry.Model.Id;
    if (FCachedItem* Present = Items.Find(Id))
    {
        *Present = std::move(Entry);
        return;
    }
    Items.Add(Id, std::move(Entry));
    ItemOrder.Add(Id);
}

FWideString MakeOwnershipKey(const FWideString& Namespace, const FWideString& ItemId)
{
    return FWideString::Sprintf(u"%s:%s", *Namespace, *ItemId);
}

int32 FindFreshOwnership(const FEcomUserDataMap& UserData, FVellAccountId User, const TArray<FWideString>& Keys,
                         int64 NowTicks, TArray<FItemOwnershipRecord>& Out)
{
    Out.Empty();
    const FEcomUserData* Data = UserData.Find(User);
    if (!Data)
        return 0;
    const int64 Ttl = GetEcomTtlTicks();
    for (const FWideString& Key : Keys)
    {
        const FItemOwnershipRecord* Found = Data->Ownership.Find(Key);
        if (Found && IsEcomEntryFresh(Found->FetchedAt, NowTicks, Ttl))
            Out.Add(*Found);
    }
    return Out.Num();
}

void MakeRoomForEntitlements(FEcomUserData& Data, int32 ReceivedSoFar, int32 PageCount, int64 NowTicks)
{
    const int32 Max = GetEcomCacheCap();
    if (PageCount >= Max && ReceivedSoFar == 0)
    {
        // The name index goes with its table, so no name lists ids that are gone.
        Data.Entitlements.Empty(PageCount);
        Data.EntitlementOrder.Empty(PageCount);
        Data.EntitlementNameIndex.Empty();
        return;
    }
    EvictDownToTarget(Data.Entitlements, Data.EntitlementOrder, Max, ReceivedSoFar, PageCount, NowTicks,
                      [&Data](const FWideString& Id) { RemoveEntitlement(Data, Id); });
}

void MakeRoomForOffers(FEcomUserData& Data, int32 ReceivedSoFar, int32 PageCount, int64 NowTicks)
{
    const int32 Max = GetEcomCacheCap();
    if (PageCount >= Max && ReceivedSoFar == 0)
    {
        Data.Offers.Empty(PageCount);
        Data.OfferOrder.Empty(PageCount);
        return;
    }
    FIdSet RemovedItems;
    EvictDownToTarget(Data.Offers, Data.OfferOrder, Max, ReceivedSoFar, PageCount, NowTicks,
                      [&Data, &RemovedItems](const FWideString& Id) { RemoveOffer(Data, Id, RemovedItems); });
    RemoveFromOrder(Data.ItemOrder, RemovedItems);
}

void SweepExpiredOwnership(FEcomUserDataMap& UserData, int64 NowTicks)
{
    const int64 Ttl = GetEcomTtlTicks();
    for (auto& Pair : UserData)
    {
        SweepTable(
            Pair.Value.SandboxOwnership, NowTicks, Ttl,
            +[](const FSandboxOwnershipRecord& Record) { return Record.UpdatedAt; });
        SweepTable(
            Pair.Value.Ownership, NowTicks, Ttl, +[](const FItemOwnershipRecord& Record) { return Record.FetchedAt; });
    }
}
} // namespace Vell::Tarnwick
