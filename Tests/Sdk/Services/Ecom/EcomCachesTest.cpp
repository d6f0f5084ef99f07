/// \file The per-user commerce tables: making room under the cap (expired entries first, then the oldest), the
/// name index kept in step with evictions, offers taking their items, and the ownership freshness and sweep.
#include "Sdk/Services/Ecom/EcomSettings.h"
#include "Sdk/Services/Ecom/EcomUserData.h"

#include "Support/LogCapture.h"
#include "Support/TestText.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;

// A fixed current time keeps results independent of the real clock. It lies far from both ends of
// int64, so going back two TTLs cannot overflow.
constexpr int64 GNow = 640000000000000000;
const int64 GTtl = EcomTtlToTicks(60.0f);

FWideString Id(const char* Prefix, int32 Index)
{
    return FWideString::Sprintf(u"%hs%d", Prefix, Index);
}

// Copies the list into standard strings so that one EXPECT_EQ checks both content and order, which
// is how the tests tell which entries were evicted.
std::vector<std::u16string> Ids(const TArray<FWideString>& List)
{
    std::vector<std::u16string> Out;
    for (const FWideString& Each : List)
        Out.emplace_back(*Each);
    return Out;
}

class EcomCachesTest : public TavTest::FProcessLogTest
{
protected:
    // The cap lives in process-wide settings, so they are reset before and after each test.
    // Without that, the SetCap(0) of one test would change how the next one evicts.
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ResetEcomSettingsForTesting();
    }
    void TearDown() override
    {
        ResetEcomSettingsForTesting();
        FProcessLogTest::TearDown();
    }
    // Tests that skip this call run with the cap the reset restores. Their numbers rely on it
    // being 200: a first page of 20 leaves room for 180.
    static void SetCap(int32 Cap) { GetEcomSettings().CachedDataMaxCount.store(Cap); }

    void AddEntitlement(const FWideString& EntitlementId, const char16_t* Name, int64 FetchedAt = GNow)
    {
        FCachedEntitlement Entry;
        Entry.Model.Id = EntitlementId;
        Entry.Model.EntitlementName = Name;
        Entry.FetchedAt = FetchedAt;
        Data.StoreEntitlement(std::move(Entry));
    }
    // Ids run from First up to First + Count - 1, so (5, time, 50) stores e50 to e54. Successive
    // calls need separate ranges, because storing a known id replaces its entry instead of adding
    // one.
    void AddEntitlements(int32 Count, int64 FetchedAt = GNow, int32 First = 0)
    {
        for (int32 Index = First; Index < First + Count; ++Index)
            AddEntitlement(Id("e", Index), u"Name", FetchedAt);
    }
    // Item ids carry the offer's index, so offer 2 with two items owns "i2.0" and "i2.1". A test
    // can then read from the item list whose items survived.
    void AddOffer(int32 Index, int32 ItemCount, int64 FetchedAt = GNow)
    {
        FCachedOffer Offer;
        Offer.Model.Id = Id("o", Index);
        Offer.FetchedAt = FetchedAt;
        for (int32 Item = 0; Item < ItemCount; ++Item)
        {
            FCachedItem Cached;
            Cached.Model.Id = FWideString::Sprintf(u"i%d.%d", Index, Item);
            Offer.ItemIds.Add(Cached.Model.Id);
            Data.StoreItem(std::move(Cached));
        }
        Data.StoreOffer(std::move(Offer));
    }
    // The order list and the table hold the same ids, and every indexed id is cached under its name.
    void ExpectConsistent()
    {
        // Equal counts, together with a lookup of every listed id, tie the order list to the
        // table. An eviction that updated just one of the two would show here.
        EXPECT_EQ(Data.EntitlementOrder.Num(), Data.Entitlements.Num());
        for (const FWideString& Each : Data.EntitlementOrder)
            EXPECT_NE(Data.Entitlements.Find(Each), nullptr) << TavTest::Narrow(FWideString(*Each));
        int32 Indexed = 0;
        for (const auto& Pair : Data.EntitlementNameIndex)
        {
            for (const FWideString& Each : Pair.Value)
            {
                const FCachedEntitlement* Found = Data.Entitlements.Find(Each);
                ASSERT_NE(Found, nullptr) << TavTest::Narrow(FWideString(*Each));
                EXPECT_TRUE(Found->Model.EntitlementName.EqualsIgnoreCase(Pair.Key));
            }
            Indexed += Pair.Value.Num();
        }
        // The sum over all names must equal the table size, so an entry missing from the index, or
        // left under its former name as well, is caught even when each indexed id exists.
        EXPECT_EQ(Indexed, Data.Entitlements.Num());
        EXPECT_TRUE(TakeCategoryTexts("LogTAVEcom").empty());
    }

    FEcomUserData Data;
};

// The page of 250 exceeds the cap of 200, so no old entry could stay and the table is emptied
// outright.
TEST_F(EcomCachesTest, AFirstPageAtOrAboveTheCapEmptiesTheTableAndItsIndex)
{
    AddEntitlements(150);
    MakeRoomForEntitlements(Data, 0, 250, GNow);
    EXPECT_EQ(Data.Entitlements.Num(), 0);
    EXPECT_EQ(Data.EntitlementNameIndex.Num(), 0) << "no name may list an id that is gone";
    // Storing does not enforce the cap: all 250 entries stay. Room is made in a separate step
    // before a page is stored.
    AddEntitlements(250, GNow, 1000);
    EXPECT_EQ(Data.Entitlements.Num(), 250);
    ExpectConsistent();
}

TEST_F(EcomCachesTest, ExpiredEntriesGoFirstThenTheOldest)
{
    // 190 cached, five of them in the middle received exactly one TTL ago; a first page of 20 leaves room for 180.
    AddEntitlements(50);
    AddEntitlements(5, GNow - GTtl, 50);
    AddEntitlements(135, GNow, 55);
    MakeRoomForEntitlements(Data, 0, 20, GNow);
    ASSERT_EQ(Data.Entitlements.Num(), 180);
    std::vector<std::u16string> Expected;
    // Ten of the 190 must go: the expired e50 to e54, then the five oldest, e0 to e4. That leaves
    // e5 to e49 and e55 to e189, 45 + 135 = 180, still in their stored order.
    for (int32 Index = 5; Index < 190; ++Index)
    {
        if (Index < 50 || Index >= 55)
            Expected.emplace_back(*Id("e", Index));
    }
    EXPECT_EQ(Ids(Data.EntitlementOrder), Expected);
    AddEntitlements(20, GNow, 500);
    EXPECT_EQ(Data.Entitlements.Num(), 200);
    ExpectConsistent();
}

// The second argument of MakeRoomForEntitlements is what the running query has already stored, the
// third is the size of the coming page. Cap minus page would be negative here, so the stored count
// sets the target.
TEST_F(EcomCachesTest, ALaterPageKeepsWhatTheQueryStoredSoFar)
{
    // Cap 50, a second page of 100 after 100 of this query: the target is 100.
    SetCap(50);
    // One tick older than the rest is still fresh, so these 30 can go only as the oldest. With 130
    // cached and a target of 100, e129 goes as expired and e0 to e28 follow.
    AddEntitlements(30, GNow - 1);
    AddEntitlements(99, GNow, 30);
    AddEntitlement(u"e129", u"Name", GNow - 2 * GTtl);
    MakeRoomForEntitlements(Data, 100, 100, GNow);
    ASSERT_EQ(Data.Entitlements.Num(), 100);
    EXPECT_EQ(Data.Entitlements.Find(FWideString(u"E129")), nullptr) << "the expired one went first";
    EXPECT_EQ(Data.Entitlements.Find(FWideString(u"e28")), nullptr);
    EXPECT_NE(Data.Entitlements.Find(FWideString(u"e29")), nullptr) << "then only the 29 oldest";
    ExpectConsistent();
}

// Storing "A" over "a" must update in place. The order list keeps the first position and spelling,
// while the name index drops the id from "Sword" and adds it to "Shield".
TEST_F(EcomCachesTest, AReplacedEntryKeepsItsPlaceAndItsNameMoves)
{
    SetCap(5);
    AddEntitlement(u"a", u"Sword");
    AddEntitlement(u"b", u"Sword");
    AddEntitlement(u"c", u"Shield");
    AddEntitlement(u"A", u"Shield"); // same id, caselessly
    EXPECT_EQ(Ids(Data.EntitlementOrder), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    ASSERT_NE(Data.EntitlementNameIndex.Find(FWideString(u"sword")), nullptr);
    EXPECT_EQ(Ids(*Data.EntitlementNameIndex.Find(FWideString(u"sword"))), (std::vector<std::u16string>{u"b"}));
    EXPECT_EQ(Data.EntitlementNameIndex.Find(FWideString(u"Shield"))->Num(), 2);

    // A page of three leaves room for two: the oldest, "a", goes; "c" stays indexed under "Shield".
    MakeRoomForEntitlements(Data, 0, 3, GNow);
    EXPECT_EQ(Ids(Data.EntitlementOrder), (std::vector<std::u16string>{u"b", u"c"}));
    EXPECT_EQ(Ids(*Data.EntitlementNameIndex.Find(FWideString(u"Shield"))), (std::vector<std::u16string>{u"c"}));
    ExpectConsistent();
}

TEST_F(EcomCachesTest, ACapBelowOneIsUsedAsOne)
{
    // A stored cap of 0 would evict without end; it works as a cap of 1.
    SetCap(0);
    AddEntitlements(3);
    MakeRoomForEntitlements(Data, 0, 1, GNow);
    EXPECT_EQ(Data.Entitlements.Num(), 0);
    // For a later page the target is the larger of cap minus page, 1 - 1 = 0, and the one entry
    // already stored, so e10 stays.
    AddEntitlements(1, GNow, 10);
    MakeRoomForEntitlements(Data, 1, 1, GNow);
    EXPECT_EQ(Data.Entitlements.Num(), 1) << "a later page keeps what this query stored";
    ExpectConsistent();
}

TEST_F(EcomCachesTest, AnOrderListNamingAMissingIdIsReportedAndEvictionGoesOn)
{
    SetCap(3);
    AddEntitlements(3);
    // The stray id sits at the head, where eviction looks first. Dropping it frees nothing in the
    // table, so e0 must still go to get from three entries to the target of two.
    Data.EntitlementOrder.Insert(FWideString(u"ghost"), 0);
    MakeRoomForEntitlements(Data, 0, 1, GNow);
    EXPECT_EQ(TakeCategoryTexts("LogTAVEcom"), (std::vector<std::u16string>{u"Entitlement cache is corrupt."}));
    EXPECT_EQ(Ids(Data.EntitlementOrder), (std::vector<std::u16string>{u"e1", u"e2"}));

    // A table that holds ids its order list lacks ends eviction when the list runs out, never spinning.
    Data.EntitlementOrder.Empty();
    MakeRoomForEntitlements(Data, 0, 2, GNow);
    EXPECT_EQ(Data.Entitlements.Num(), 2);
}

// The target is 3 - 2 = 1 offer. Expired o1 goes first with its item, then o0 as the oldest with
// its two, so two of the five items remain.
TEST_F(EcomCachesTest, EvictedOffersTakeTheirItemsEmptyingDoesNot)
{
    SetCap(3);
    AddOffer(0, 2);
    AddOffer(1, 1, GNow - GTtl);
    AddOffer(2, 2);
    MakeRoomForOffers(Data, 0, 2, GNow);
    EXPECT_EQ(Ids(Data.OfferOrder), (std::vector<std::u16string>{u"o2"}));
    EXPECT_EQ(Ids(Data.ItemOrder), (std::vector<std::u16string>{u"i2.0", u"i2.1"}));
    EXPECT_EQ(Data.Items.Num(), 2);

    MakeRoomForOffers(Data, 0, 3, GNow);
    EXPECT_EQ(Data.Offers.Num(), 0);
    EXPECT_EQ(Data.OfferOrder.Num(), 0);
    EXPECT_EQ(Data.Items.Num(), 2) << "emptying for a large first page leaves the items";
    EXPECT_TRUE(TakeCategoryTexts("LogTAVEcom").empty());
}

TEST_F(EcomCachesTest, OwnershipOneTtlOldIsNeitherServedNorKept)
{
    const FVellAccountId User = FVellAccountId::FromString(u"ecom-cache-user");
    FEcomUserDataMap Map;
    TArray<FItemOwnershipRecord> Found;
    const TArray<FWideString> Keys = {MakeOwnershipKey(u"ns", u"fresh"), MakeOwnershipKey(u"ns", u"old"),
                                      MakeOwnershipKey(u"NS", u"FRESH")};
    EXPECT_EQ(FindFreshOwnership(Map, User, Keys, GNow, Found), 0) << "no data for the user";

    FEcomUserData& UserData = Map.FindOrInsert(User);
    // The two records sit one tick either side of the limit: the first has one tick left, the
    // second is exactly one TTL old and already counts as expired.
    UserData.Ownership.Add(Keys[0], FItemOwnershipRecord{u"fresh", u"ns", true, GNow - GTtl + 1});
    UserData.Ownership.Add(Keys[1], FItemOwnershipRecord{u"old", u"ns", true, GNow - GTtl});
    // Forty expired records make the table grow, so the bucket count checked after the sweep shows
    // that it shrank again and did not merely lose entries.
    for (int32 Index = 0; Index < 40; ++Index)
        UserData.Ownership.Add(Id("gone", Index), FItemOwnershipRecord{u"x", u"ns", true, GNow - 2 * GTtl});
    UserData.SandboxOwnership.Emplace(FWideString(u"sandbox-old"), FSandboxOwnershipRecord());
    UserData.SandboxOwnership.Find(FWideString(u"sandbox-old"))
        ->SetIds(TArray<FWideString>{FWideString(u"item-a"), FWideString(u"item-b")});
    UserData.SandboxOwnership.Find(FWideString(u"sandbox-old"))->UpdatedAt = GNow - GTtl;

    ASSERT_EQ(FindFreshOwnership(Map, User, Keys, GNow, Found), 2) << "a key given twice, caselessly, counts twice";
    EXPECT_EQ(std::u16string(*Found[0].Id), u"fresh");
    EXPECT_EQ(std::u16string(*Found[1].Id), u"fresh");

    // UserData is a reference into the map and is read again below, so this relies on the sweep
    // leaving the user's own entry in place.
    SweepExpiredOwnership(Map, GNow);
    EXPECT_EQ(UserData.Ownership.Num(), 1);
    EXPECT_NE(UserData.Ownership.Find(Keys[0]), nullptr);
    EXPECT_EQ(UserData.Ownership.GetBucketCount(), 1) << "the pruned table's buckets fit what remains";
    EXPECT_EQ(UserData.SandboxOwnership.Num(), 0);
}

TEST_F(EcomCachesTest, TtlTicksAndFreshnessAtTheEdges)
{
    // A tick is 100 nanoseconds, so 60 seconds give 60 * 10000000 = 600000000.
    EXPECT_EQ(EcomTtlToTicks(60.0f), 600000000);
    EXPECT_EQ(EcomTtlToTicks(0.0f), 0);
    EXPECT_EQ(EcomTtlToTicks(-1.0f), -10000000);
    // Converting NaN or an out-of-range float to an integer is undefined in C++, so these inputs
    // need handling before the cast. NaN becomes 0, a TTL under which an entry is stale at once;
    // values too large or too small stop at the int64 limits.
    EXPECT_EQ(EcomTtlToTicks(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(EcomTtlToTicks(std::numeric_limits<float>::infinity()), std::numeric_limits<int64>::max());
    EXPECT_EQ(EcomTtlToTicks(1e30f), std::numeric_limits<int64>::max());
    EXPECT_EQ(EcomTtlToTicks(-1e30f), std::numeric_limits<int64>::min());

    EXPECT_TRUE(IsEcomEntryFresh(GNow, GNow + GTtl - 1, GTtl));
    EXPECT_FALSE(IsEcomEntryFresh(GNow, GNow + GTtl, GTtl)) << "time plus TTL equal to now is stale";
    EXPECT_FALSE(IsEcomEntryFresh(GNow, GNow, 0));
    // Adding this TTL to the fetch time would pass the int64 maximum. A wrapped sum would be
    // negative and make the entry look long expired.
    EXPECT_TRUE(IsEcomEntryFresh(GNow, GNow, std::numeric_limits<int64>::max())) << "no overflow into the past";
    EXPECT_FALSE(IsEcomEntryFresh(GNow, GNow, std::numeric_limits<int64>::min()));
}
} // namespace
