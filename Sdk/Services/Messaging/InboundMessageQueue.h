/// \file TInboundMessageQueue: the ordered inbound queue of both push components. Messages leave strictly in arrival
/// order, each to the owner's deliver or blocked operation, from a pass on the platform's callback queue; a message
/// that waits for a block-list answer holds back every later one.
#pragma once

#include "Core/Base/NeverDestroyed.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Time/Ticker.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Messaging/MessageHandlerTable.h"

namespace Vell::Tarnwick
{
// The block-list settings of one owner, shared with its queues so that a configuration read reaches them.
struct FInboundQueueFilterSettings
{
    bool bDropMessagesIfUnknownBlocklistStatus = false;
    TArray<FWideString> BlocklistMessageTypeFilters;
};

// Tests of the queue itself hold its block answers: when bound, the held query gets every question in place of the
// trust-and-safety check. Only SetInboundBlockQueryForTesting binds it.
using FInboundBlockQuery =
    TCallable<void(FVellAccountId Recipient, const FAccountIdVariant& Sender, TCallable<void(bool bBlocked)>&& Done)>;
inline FInboundBlockQuery& HeldInboundBlockQuery()
{
    static TNeverDestroyed<FInboundBlockQuery> Held;
    return Held.Get();
}
#if TAV_TEST_SEAMS
// An empty query restores the trust-and-safety check.
inline void SetInboundBlockQueryForTesting(FInboundBlockQuery&& Query)
{
    HeldInboundBlockQuery() = std::move(Query);
}
#endif

// A block answer that has not come after this long takes the unknown-status verdict, so the queue cannot stall.
inline constexpr float BlockAnswerTimeoutSeconds = 30.0f;

// TraitsType gives, for RecordType: HasValidSender(record), RecipientAccount(platform, record) (an FVellAccountId),
// Sender(record) (an FAccountIdVariant) and Type(record) (the message type text). Game thread only.
template <typename RecordType, typename TraitsType> class TInboundMessageQueue
{
public:
    using FDeliver = TCallable<void(const RecordType&, uint64 Context)>;
    using FBlocked = TCallable<void(const RecordType&)>;

    TInboundMessageQueue() = default;
    ~TInboundMessageQueue() { Teardown(); }
    TInboundMessageQueue(const TInboundMessageQueue&) = delete;
    TInboundMessageQueue& operator=(const TInboundMessageQueue&) = delete;

    void Construct(TWeakPointer<FVaveRazidPlatform> Platform, TSharedPointer<FInboundQueueFilterSettings> Settings,
                   FDeliver&& Deliver, FBlocked&& Blocked)
    {
        Teardown();
        Core = MakeShared<FCore>();
        Core->Platform = std::move(Platform);
        Core->Settings = std::move(Settings);
        Core->Deliver = std::move(Deliver);
        Core->Blocked = std::move(Blocked);
    }

    // Operations bound after construction, for an owner that is not shared yet when it constructs the queue.
    bool HasOperations() const { return Core && Core->Deliver.IsBound(); }
    void SetOperations(FDeliver&& Deliver, FBlocked&& Blocked)
    {
        if (Core)
        {
            Core->Deliver = std::move(Deliver);
            Core->Blocked = std::move(Blocked);
        }
    }

    // Drops every pending entry; scheduled passes and late answers then find nothing.
    void Teardown() { Core.Reset(); }
    bool IsConstructed() const { return Core.IsValid(); }
    int32 NumPending() const { return Core ? Core->Pending.Num() : 0; }

    // bPresetBlocked: the owner's own verdict of blocked, asked of no one.
    void Enqueue(RecordType&& Record, uint64 Context = 0, bool bPresetBlocked = false)
    {
        if (!Core)
            return;
        const bool bAsk = !bPresetBlocked && NeedsAnswer(Record);
        const uint64 Number = Core->NextSequence++;
        FEntry Entry;
        Entry.Sequence = Number;
        Entry.Record = std::move(Record);
        Entry.Context = Context;
        if (!bAsk)
            Entry.Blocked = bPresetBlocked;
        const FVellAccountId Recipient = bAsk ? RecipientOf(Entry.Record) : FVellAccountId::GetInvalid();
        const FAccountIdVariant Sender = TraitsType::Sender(Entry.Record);
        Core->Pending.Add(std::move(Entry));
        const TWeakPointer<FCore> Weak(Core);
        if (bAsk)
        {
            Core->bPassScheduled = true;
            TCallable<void(bool)> Answer([Weak, Number](bool bBlocked)
                                         { ApplyBlockStatus(Weak, Number, TOptionalValue<bool>(bBlocked)); });
            if (HeldInboundBlockQuery().IsBound())
                HeldInboundBlockQuery()(Recipient, Sender, std::move(Answer));
            else
                QueryRemoteUserBlockStatus(Core->Platform.Pin(), Recipient, Sender, std::move(Answer));
            if (FDelegateTicker* Ticker = FDelegateTicker::GetCoreTicker())
                Ticker->AddTimedCallable(u"InboundMessageQueue.BlockAnswerTimeout", BlockAnswerTimeoutSeconds,
                                         TCallable<bool(float)>(
                                             [Weak, Number](float)
                                             {
                                                 ApplyBlockStatus(Weak, Number, TOptionalValue<bool>());
                                                 return false;
                                             }));
            return;
        }
        if (!Core->bPassScheduled)
        {
            if (const TSharedPointer<FVaveRazidPlatform> Pinned = Core->Platform.Pin())
            {
                Core->bPassScheduled = true;
                Pinned->EnqueueCallback(TCallable<void()>([Weak]() { DispatchReady(Weak); }));
            }
        }
    }

private:
    struct FEntry
    {
        TAV_BITWISE_RELOCATABLE;
        uint64 Sequence = 0;
        RecordType Record;
        TOptionalValue<bool> Blocked;
        uint64 Context = 0;
    };
    struct FCore
    {
        TWeakPointer<FVaveRazidPlatform> Platform;
        TSharedPointer<FInboundQueueFilterSettings> Settings;
        FDeliver Deliver;
        FBlocked Blocked;
        uint64 NextSequence = 0;
        TArray<FEntry> Pending;
        bool bPassScheduled = false;
    };

    bool NeedsAnswer(const RecordType& Record) const
    {
        if (!Core->Settings || Core->Settings->BlocklistMessageTypeFilters.IsEmpty() || !FAccountIdRegistry::IsReady())
            return false;
        if (!TraitsType::HasValidSender(Record) || !RecipientOf(Record).IsValid())
            return false;
        return MatchesAnyFilter(*Core->Settings, TraitsType::Type(Record));
    }

    FVellAccountId RecipientOf(const RecordType& Record) const
    {
        return TraitsType::RecipientAccount(Core->Platform.Pin(), Record);
    }

    static void ApplyBlockStatus(const TWeakPointer<FCore>& Weak, uint64 Number, TOptionalValue<bool> Answer)
    {
        const TSharedPointer<FCore> Pinned = Weak.Pin();
        if (!Pinned)
            return;
        int32 Low = 0;
        int32 High = Pinned->Pending.Num();
        while (Low < High)
        {
            const int32 Middle = Low + (High - Low) / 2;
            if (Pinned->Pending[Middle].Sequence < Number)
                Low = Middle + 1;
            else
                High = Middle;
        }
        // The first verdict holds: a late answer after the time-out changes nothing.
        if (Low < Pinned->Pending.Num() && Pinned->Pending[Low].Sequence == Number &&
            !Pinned->Pending[Low].Blocked.IsSet())
            Pinned->Pending[Low].Blocked =
                Answer.IsSet() ? Answer.GetValue()
                               : (Pinned->Settings && Pinned->Settings->bDropMessagesIfUnknownBlocklistStatus);
        DispatchReady(Weak);
    }

    static void DispatchReady(const TWeakPointer<FCore>& Weak)
    {
        const TSharedPointer<FCore> Pinned = Weak.Pin();
        if (!Pinned)
            return;
        Pinned->bPassScheduled = false;
        int32 Ready = 0;
        while (Ready < Pinned->Pending.Num() && Pinned->Pending[Ready].Blocked.IsSet())
            ++Ready;
        if (Ready == 0)
            return;
        TArray<FEntry> Batch;
        Batch.Reserve(Ready);
        for (int32 Index = 0; Index < Ready; ++Index)
            Batch.Add(std::move(Pinned->Pending[Index]));
        Pinned->Pending.RemoveAt(0, Ready);
        // Copies: an operation may tear the queue down.
        const FDeliver Deliver = Pinned->Deliver;
        const FBlocked Blocked = Pinned->Blocked;
        for (const FEntry& Entry : Batch)
        {
            if (!Weak.Pin())
                return;
            if (Entry.Blocked.GetValue())
            {
                if (Blocked.IsBound())
                    Blocked(Entry.Record);
            }
            else if (Deliver.IsBound())
            {
                Deliver(Entry.Record, Entry.Context);
            }
        }
    }

    static bool MatchesAnyFilter(const FInboundQueueFilterSettings& Settings, const FWideString& Type)
    {
        for (const FWideString& Filter : Settings.BlocklistMessageTypeFilters)
        {
            if (MatchesMessageTypePattern(Type, Filter))
                return true;
        }
        return false;
    }

    TSharedPointer<FCore> Core;

public:
    // Whether Type is one of the owner's block-list-checked types.
    bool IsFilteredType(const FWideString& Type) const
    {
        return Core && Core->Settings && MatchesAnyFilter(*Core->Settings, Type);
    }
};
} // namespace Vell::Tarnwick
