/// \file Tests of the external-account query coalescing: one lookup per key, callbacks in query order, caseless ids,
/// joining a lookup under way, held-back keys, and the three ways a key completes.
#include "Sdk/Platform/ExternalAccountQueryQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Handles compare and hash by identity, so any two addresses serve as two local users.
int GUserA = 0;
int GUserB = 0;
int GMapped = 0;
// The cast only makes a distinct handle value. Nothing is stored behind it that the queue could
// read as an account.
const FVellAccountId UserA{reinterpret_cast<TAV_VellAccountId>(&GUserA)};
const FVellAccountId UserB{reinterpret_cast<TAV_VellAccountId>(&GUserB)};
const FVellAccountId Mapped{reinterpret_cast<TAV_VellAccountId>(&GMapped)};

// The default type lets most keys differ in user or id alone; a test that cares about the type
// passes its own.
FExternalAccountKey Key(FVellAccountId User, const char16_t* Id, int32 Type = 1)
{
    return FExternalAccountKey{User, FWideString(Id), Type};
}

// One callback as it arrived. The position in Calls records the order, and Tag says which query it
// belonged to.
struct FCall
{
    std::string Tag;
    TAV_EResult Result;
    FVellAccountId Account;
};

class ExternalAccountQueryQueueTest : public ::testing::Test
{
protected:
    // The lambda keeps the Tag pointer and the fixture pointer, not copies: pass string literals,
    // and let no callback run after the fixture is gone.
    FExternalAccountQueryQueue::FCallback Callback(const char* Tag)
    {
        return [this, Tag](TAV_EResult Result, FVellAccountId Account) { Calls.push_back({Tag, Result, Account}); };
    }
    std::vector<std::u16string> Ids(const THashSet<FExternalAccountKey>& Taken)
    {
        std::vector<std::u16string> Out;
        for (const FExternalAccountKey& Taken : Taken)
            Out.push_back(*Taken.ExternalAccountId);
        return Out;
    }
    // Members are destroyed in reverse order, so Calls is gone before Queue. That works because
    // the queue drops its waiting callbacks on destruction without running them.
    FExternalAccountQueryQueue Queue;
    std::vector<FCall> Calls;
};
} // namespace

// '[' and '{' are 0x20 apart, just as 'A' and 'a' are, so folding by that bit alone would wrongly
// make "a[" equal "A{". The capital and small A with diaeresis are also 0x20 apart and must stay
// different, while the ASCII letters after them still fold.
TEST(ExternalAccountKey, EqualityAndHashFoldAsciiLettersOnly)
{
    const struct
    {
        FExternalAccountKey A;
        FExternalAccountKey B;
        bool bEqual;
    } Cases[] = {
        {Key(UserA, u"Gamer-42"), Key(UserA, u"gAMER-42"), true},
        {Key(UserA, u"Gamer-42"), Key(UserB, u"Gamer-42"), false},
        {Key(UserA, u"Gamer-42", 1), Key(UserA, u"Gamer-42", 2), false},
        {Key(UserA, u"\u00c4rger"), Key(UserA, u"\u00e4rger"), false},
        {Key(UserA, u"\u00c4rger"), Key(UserA, u"\u00c4RGER"), true},
        {Key(UserA, u"a["), Key(UserA, u"A{"), false},
        {Key(UserA, u""), FExternalAccountKey{UserA, FWideString(), 1}, true},
    };
    for (const auto& Case : Cases)
    {
        EXPECT_EQ(Case.A == Case.B, Case.bEqual) << std::u16string(*Case.A.ExternalAccountId).size();
        // Equal keys must hash alike or a hash set would miss them. Unequal keys may collide, so
        // their hashes are not compared.
        if (Case.bEqual)
            EXPECT_EQ(Case.A.GetTypeHash(), Case.B.GetTypeHash());
    }
    // The published mix of the handle address, the caseless CRC and the type.
    const FExternalAccountKey Sample = Key(UserA, u"Id", 3);
    // The low four address bits are shifted out before the first mix. User, id and type are then
    // mixed in that order, so changing a step or the order changes the hash.
    const uint32 User = MixHash32(static_cast<uint32>(reinterpret_cast<uintptr_t>(UserA.Handle) >> 4), 0);
    // The sample id is "Id" but the checksum is taken over "ID", which shows that the case is
    // folded before hashing. The 2 is its length.
    EXPECT_EQ(Sample.GetTypeHash(), MixHash32(MixHash32(User, CaselessWideCrc32(2, u"ID")), 3u));
}

// Follows four queries through the stages: Enqueue defers them, TakePending merges them into three
// keys and marks those in flight, and a completion answers the waiting callbacks of its own key.
TEST_F(ExternalAccountQueryQueueTest, EqualQueriesShareOneLookupAndCompleteInQueryOrder)
{
    Queue.Enqueue(Key(UserA, u"steam-1"), Callback("first"));
    Queue.Enqueue(Key(UserA, u"STEAM-1"), Callback("second"));
    Queue.Enqueue(Key(UserB, u"steam-1"), Callback("other user"));
    Queue.Enqueue(Key(UserA, u"steam-1", 2), Callback("other type"));
    // Deferred queries are counted one by one; equal keys are merged at the drain and not before.
    EXPECT_EQ(Queue.NumDeferred(), 4);
    EXPECT_EQ(Queue.NumPending(), 0) << "nothing enters the maps before the drain";

    const THashSet<FExternalAccountKey> Taken = Queue.TakePending();
    EXPECT_EQ(Taken.Num(), 3);
    EXPECT_EQ(Queue.NumDeferred(), 0);
    EXPECT_EQ(Queue.NumPending(), 0);
    // Pending together, the later spelling is the one sent.
    const FExternalAccountKey* Sent = Taken.Find(Key(UserA, u"steam-1"));
    // Fatal on failure, because the pointer is dereferenced from here on.
    ASSERT_NE(Sent, nullptr);
    EXPECT_EQ(Sent->ExternalAccountId, FWideString(u"STEAM-1"));
    EXPECT_TRUE(Queue.IsInFlight(Key(UserA, u"Steam-1")));
    EXPECT_EQ(Queue.NumWaiting(Key(UserA, u"steam-1")), 2);

    // Sent points into the local set Taken, not into the queue, so it stays usable while the queue
    // drops the key.
    Queue.CompleteMapped(*Sent, TAV_Success, Mapped);
    // The queries for the other user and the other type stay unanswered, as their keys are still
    // in flight.
    ASSERT_EQ(Calls.size(), 2u);
    EXPECT_EQ(Calls[0].Tag, "first");
    EXPECT_EQ(Calls[1].Tag, "second");
    for (const FCall& Call : Calls)
    {
        EXPECT_EQ(Call.Result, TAV_Success);
        EXPECT_EQ(Call.Account, Mapped);
    }
    EXPECT_FALSE(Queue.IsInFlight(Key(UserA, u"steam-1")));
    EXPECT_EQ(Queue.NumWaiting(Key(UserA, u"steam-1")), 0);

    // A later query of the completed key starts a new lookup.
    Queue.Enqueue(Key(UserA, u"steam-1"), Callback("again"));
    // The count is one because the two keys still in flight are not handed out a second time.
    EXPECT_EQ(Queue.TakePending().Num(), 1);
}

TEST_F(ExternalAccountQueryQueueTest, AQueryForAKeyInFlightOnlyJoins)
{
    Queue.Enqueue(Key(UserA, u"psn-9"), Callback("first"));
    Queue.TakePending();
    Queue.Enqueue(Key(UserA, u"PSN-9"), Callback("joined"));
    // The drain hands out no key, yet it attaches the second callback to the running lookup, as
    // the count of two below shows.
    EXPECT_EQ(Queue.TakePending().Num(), 0);
    EXPECT_EQ(Queue.NumWaiting(Key(UserA, u"psn-9")), 2);

    // Display names still being processed keep the key waiting.
    Queue.CompleteMapped(Key(UserA, u"psn-9"), TAV_OperationWillRetry, Mapped);
    EXPECT_TRUE(Calls.empty());
    Queue.CompleteNotFound(Key(UserA, u"psn-9"));
    ASSERT_EQ(Calls.size(), 2u);
    EXPECT_EQ(Calls[1].Tag, "joined");
    EXPECT_EQ(Calls[1].Result, TAV_NotFound);
    EXPECT_EQ(Calls[1].Account, FVellAccountId::GetInvalid());
}

TEST_F(ExternalAccountQueryQueueTest, HeldBackKeysWaitForALaterDrain)
{
    Queue.Enqueue(Key(UserA, u"xbl-1"), Callback("held"));
    Queue.TakePending();
    // Moves the key from in flight straight back to pending, so it is counted there without
    // another Enqueue. Its callback is not run.
    Queue.Requeue(Key(UserA, u"xbl-1"));
    EXPECT_FALSE(Queue.IsInFlight(Key(UserA, u"xbl-1")));
    EXPECT_EQ(Queue.NumPending(), 1);
    // Requeuing a key that is not in flight changes nothing.
    Queue.Requeue(Key(UserB, u"xbl-1"));
    EXPECT_EQ(Queue.NumPending(), 1);
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(Ids(Queue.TakePending()), (std::vector<std::u16string>{u"xbl-1"}));
    EXPECT_TRUE(Queue.IsInFlight(Key(UserA, u"xbl-1")));
}

TEST_F(ExternalAccountQueryQueueTest, AFailedBatchCompletesEveryKeyAndARetryNone)
{
    Queue.Enqueue(Key(UserA, u"a"), Callback("a"));
    Queue.Enqueue(Key(UserA, u"b"), Callback("b"));
    Queue.Enqueue(Key(UserA, u"b"), Callback("b2"));
    Queue.TakePending();
    // Two keys with three callbacks between them: "b" was queried twice, so the final failure has
    // to produce three calls.
    const TArray<FExternalAccountKey> Batch = {Key(UserA, u"a"), Key(UserA, u"b")};
    // A retry result is not final: it runs no callback and leaves the keys in flight, so the same
    // batch can be completed again below.
    Queue.CompleteBatchFailure(Batch, TAV_OperationWillRetry);
    EXPECT_TRUE(Calls.empty());
    EXPECT_TRUE(Queue.IsInFlight(Key(UserA, u"a")));
    Queue.CompleteBatchFailure(Batch, TAV_ServiceFailure);
    ASSERT_EQ(Calls.size(), 3u);
    for (const FCall& Call : Calls)
    {
        EXPECT_EQ(Call.Result, TAV_ServiceFailure) << Call.Tag;
        EXPECT_EQ(Call.Account, FVellAccountId::GetInvalid()) << Call.Tag;
    }
    EXPECT_FALSE(Queue.IsInFlight(Key(UserA, u"b")));
}

TEST_F(ExternalAccountQueryQueueTest, CallbacksMayQueryAgainAndDestructionCallsNothing)
{
    // The callback queries its own key while that key is being completed. The new query lands
    // among the deferred ones, so it can't be swallowed by the completion that is running.
    Queue.Enqueue(Key(UserA, u"c"),
                  [this](TAV_EResult, FVellAccountId) { Queue.Enqueue(Key(UserA, u"c"), Callback("from callback")); });
    Queue.TakePending();
    Queue.CompleteNotFound(Key(UserA, u"c"));
    EXPECT_EQ(Queue.NumDeferred(), 1);
    EXPECT_EQ(Queue.TakePending().Num(), 1);
    {
        // Destroyed at the end of this block with "d" and "e" in flight and "f" still deferred,
        // which covers both places a callback can wait.
        FExternalAccountQueryQueue Dropped;
        Dropped.Enqueue(Key(UserA, u"d"), Callback("never"));
        Dropped.Enqueue(Key(UserA, u"e"), Callback("never"));
        Dropped.TakePending();
        Dropped.Enqueue(Key(UserA, u"f"), Callback("never"));
    }
    // Also covers "from callback", whose new lookup was taken but never completed.
    EXPECT_TRUE(Calls.empty());
}
