/// \file TAccountQueryQueue, the coalescing of account lookups by key, and FExternalAccountKey with the queue of the
/// external-account queries.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/HashSet.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"
#include "tav_result.h"

// One external-account query: the local user who asks (by handle), the id on the other platform (caseless, ASCII
// letters only) and the account type.
struct FExternalAccountKey
{
    TAV_BITWISE_RELOCATABLE;
    FVellAccountId LocalUserId;
    FWideString ExternalAccountId;
    int32 AccountType = 0;

    bool operator==(const FExternalAccountKey& Other) const
    {
        return LocalUserId == Other.LocalUserId &&
               THashKeyTraits<FWideString>::Equals(ExternalAccountId, Other.ExternalAccountId) &&
               AccountType == Other.AccountType;
    }
    // The handle's address, the caseless CRC of the id and the type, mixed; equal keys hash equally.
    uint32 GetTypeHash() const
    {
        const uint32 User = HashPointerAddress(LocalUserId.Handle);
        return MixHash32(MixHash32(User, THashKeyTraits<FWideString>::Hash(ExternalAccountId)),
                         static_cast<uint32>(AccountType));
    }
};

template <> struct THashKeyTraits<FExternalAccountKey>
{
    static uint32 Hash(const FExternalAccountKey& Key) { return Key.GetTypeHash(); }
    static bool Equals(const FExternalAccountKey& A, const FExternalAccountKey& B) { return A == B; }
};

// Queries with equal keys share one lookup. A query first waits as a deferred add (Enqueue touches nothing else);
// the owner's tick drains the adds (TakePending), each joining its key's waiting list and, unless the key's lookup
// is already under way, the pending keys, which the drain hands over and marks in flight. When a key's lookup
// ends, every waiting callback gets the same result, in the order the queries were made. KeyType needs a hash and
// equality (THashKeyTraits); adding a key equal to a pending one replaces it, so the later spelling is sent.
// Owned by one component; game thread only, no lock. Destroying the queue drops every callback without a call.
template <typename KeyType, typename ValueType = FVellAccountId> class TAccountQueryQueue
{
public:
    using FCallback = TCallable<void(TAV_EResult Result, ValueType Value)>;

    struct FDeferredAdd
    {
        TAV_BITWISE_RELOCATABLE;
        KeyType Key;
        FCallback Callback;
    };

    void Enqueue(KeyType Key, FCallback&& Callback)
    {
        FDeferredAdd& Add = DeferredAdds[DeferredAdds.AddDefaulted()];
        Add.Key = std::move(Key);
        Add.Callback = std::move(Callback);
    }

    // One deferred add entering the maps: its callback joins the key's list; a key in flight only waits.
    void ApplyEnqueue(FDeferredAdd&& Add)
    {
        const uint32 Hash = THashKeyTraits<KeyType>::Hash(Add.Key);
        TArray<FCallback>& Waiting = WaitingCallbacks.FindOrInsertByHash(Add.Key, Hash);
        Waiting.Add(std::move(Add.Callback));
        if (InFlightKeys.FindIndexByHash(Add.Key, Hash) >= 0)
            return;
        PendingIds.Add(std::move(Add.Key));
    }

    // Runs the deferred adds in order, then hands over every pending key (now in flight), leaving none pending.
    THashSet<KeyType> TakePending()
    {
        TArray<FDeferredAdd> Adds = std::move(DeferredAdds);
        DeferredAdds.Empty();
        for (FDeferredAdd& Add : Adds)
            ApplyEnqueue(std::move(Add));
        for (const KeyType& Key : PendingIds)
            InFlightKeys.Add(Key);
        THashSet<KeyType> Taken = std::move(PendingIds);
        PendingIds.Empty();
        return Taken;
    }

    // A key taken but not sent (the rate limiter held it back) waits for a later drain; its callbacks keep waiting.
    void Requeue(const KeyType& Key)
    {
        if (WaitingCallbacks.Find(Key) && InFlightKeys.Remove(Key) > 0)
            PendingIds.Add(Key);
    }

    // The lookup mapped the key: completes it once Result is final; a result still under way keeps it waiting.
    void CompleteMapped(const KeyType& Key, TAV_EResult Result, const ValueType& Value)
    {
        if (TAV_EResult_IsOperationComplete(Result))
            CompleteKey(Key, Result, Value);
    }
    // The response did not hold the key.
    void CompleteNotFound(const KeyType& Key) { CompleteKey(Key, TAV_NotFound, ValueType()); }
    // The batch's lookup failed: every key of it completes with Result and no value. A lookup that will retry
    // completes nothing.
    void CompleteBatchFailure(const TArray<KeyType>& Batch, TAV_EResult Result)
    {
        if (Result == TAV_OperationWillRetry)
            return;
        for (const KeyType& Key : Batch)
            CompleteKey(Key, Result, ValueType());
    }

    // Leaves flight, takes the key's list out and calls every callback with the same result; a later query of the
    // key starts a new lookup. Callbacks may make new queries.
    void CompleteKey(const KeyType& Key, TAV_EResult Result, const ValueType& Value)
    {
        InFlightKeys.Remove(Key);
        TArray<FCallback>* Found = WaitingCallbacks.Find(Key);
        if (!Found)
            return;
        TArray<FCallback> Callbacks = std::move(*Found);
        WaitingCallbacks.Remove(Key);
        for (FCallback& Callback : Callbacks)
            Callback(Result, Value);
    }

    // Drops the deferred adds and pending keys that Matches picks (their owner is gone); each dropped callback is
    // called once with Result and the value ValueOf gives for its key. Keys in flight are not touched.
    template <typename MatchType, typename ValueOfType>
    void DropUnsent(MatchType&& Matches, TAV_EResult Result, ValueOfType&& ValueOf)
    {
        TArray<FDeferredAdd> Adds = std::move(DeferredAdds);
        DeferredAdds.Empty();
        TArray<FDeferredAdd> Dropped;
        for (FDeferredAdd& Add : Adds)
            (Matches(Add.Key) ? Dropped : DeferredAdds).Add(std::move(Add));
        TArray<KeyType> PendingDropped;
        for (const KeyType& Key : PendingIds)
        {
            if (Matches(Key))
                PendingDropped.Add(Key);
        }
        for (const KeyType& Key : PendingDropped)
        {
            PendingIds.Remove(Key);
            CompleteKey(Key, Result, ValueOf(Key));
        }
        for (FDeferredAdd& Add : Dropped)
            Add.Callback(Result, ValueOf(Add.Key));
    }

    int32 NumDeferred() const { return DeferredAdds.Num(); }
    int32 NumPending() const { return PendingIds.Num(); }
    bool IsInFlight(const KeyType& Key) const { return InFlightKeys.Contains(Key); }
    int32 NumWaiting(const KeyType& Key) const
    {
        const TArray<FCallback>* Found = WaitingCallbacks.Find(Key);
        return Found ? Found->Num() : 0;
    }

private:
    THashMap<KeyType, TArray<FCallback>> WaitingCallbacks;
    THashSet<KeyType> PendingIds;
    THashSet<KeyType> InFlightKeys;
    TArray<FDeferredAdd> DeferredAdds;
};

using FExternalAccountQueryQueue = TAccountQueryQueue<FExternalAccountKey>;
