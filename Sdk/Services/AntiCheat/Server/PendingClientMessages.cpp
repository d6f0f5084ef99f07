/// \file The anti-cheat server's pending client messages: batch building, failures and the backend's answers.
#include "Sdk/Services/AntiCheat/Server/PendingClientMessages.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatBackendMessage_generated.h"
#include "Sdk/Services/AntiCheat/Common/FlatBufferMemory.h"
#include "Sdk/Services/AntiCheat/Server/AntiCheatServerBatch_generated.h"

namespace Vell::Tarnwick
{
// Keeps client messages in one list until the backend has answered them, sending them in batches.
// AddMessage puts a message in the waiting state; BuildBatchMessage stamps the due ones with a
// batch id, which marks them as in flight. OnBatchFailed, ReceiveBatchMessageResponse and
// ExpireUnanswered then either drop an in-flight message or put it back to waiting with a new due
// time. The list owns the messages, ById finds them by the id that the backend echoes, and
// EarliestDue caches the smallest due time among waiting messages so that IsBatchDue needs no
// scan.
void FPendingClientMessages::AddMessage(void* ClientHandle, FAntiCheatClientMessage&& Request, bool bRetry,
                                        double Delay, FCompletion&& Completion, double Now)
{
    FMessage Message;
    Message.Id = NextMessageId++;
    Message.ClientHandle = ClientHandle;
    Message.bRetry = bRetry;
    Message.Due = Now + Delay;
    Message.Completion = std::move(Completion);
    Message.Request = std::move(Request);
    Messages.push_front(std::move(Message));
    // List iterators stay valid while other messages come and go, so ById can hold them until
    // Remove erases both entries.
    ById[Messages.front().Id] = Messages.begin();
    ++Count;
    if (!EarliestDue.IsSet() || Messages.front().Due < EarliestDue.GetValue())
        EarliestDue = Messages.front().Due;
}

bool FPendingClientMessages::IsBatchDue(double Now) const
{
    // Both limits must have passed. EarliestDue may still belong to a message since removed, in
    // which case BuildBatchMessage finds nothing and recomputes it.
    return Now >= NextBatchTime && EarliestDue.IsSet() && EarliestDue.GetValue() < Now;
}

void FPendingClientMessages::Remove(FIterator It)
{
    // The index entry goes first, because the id is read from the list node that the next line
    // destroys.
    ById.erase(It->Id);
    Messages.erase(It);
    --Count;
}

void FPendingClientMessages::ReturnToWaiting(FIterator It, double Due)
{
    // Without a batch id the message counts as waiting again. It keeps its message id, so its ById
    // entry stays valid.
    It->BatchId.Reset();
    It->AnswerDeadline.Reset();
    It->Due = Due;
    if (!EarliestDue.IsSet() || Due < EarliestDue.GetValue())
        EarliestDue = Due;
}

void FPendingClientMessages::UpdateEarliestDue()
{
    EarliestDue.Reset();
    for (const FMessage& Message : Messages)
    {
        if (!Message.BatchId.IsSet() && (!EarliestDue.IsSet() || Message.Due < EarliestDue.GetValue()))
            EarliestDue = Message.Due;
    }
}

template <typename Visit> void FPendingClientMessages::ForEachInBatch(uint64 BatchId, Visit&& Fn)
{
    for (FIterator It = Messages.begin(); It != Messages.end();)
    {
        // The loop steps on before the call, so Fn may erase the message it is given.
        const FIterator Current = It++;
        if (Current->BatchId.IsSet() && Current->BatchId.GetValue() == BatchId)
            Fn(Current);
    }
}

int32 FPendingClientMessages::NumInFlight() const
{
    int32 InFlight = 0;
    for (const FMessage& Message : Messages)
        InFlight += Message.BatchId.IsSet() ? 1 : 0;
    return InFlight;
}

bool FPendingClientMessages::BuildBatchMessage(const FClientLookup& Lookup, double Now, TArray<uint8>& OutBody,
                                               uint64& OutBatchId)
{
    TArray<FIterator> Batch;
    int64 Total = 0;
    for (FIterator It = Messages.begin(); It != Messages.end();)
    {
        const FIterator Current = It++;
        // In-flight messages are passed over before the client lookup, so they stay listed even
        // when their client is gone.
        if (Current->BatchId.IsSet())
            continue;
        const EPendingClientState State = Lookup(Current->ClientHandle);
        if (State == EPendingClientState::Gone)
        {
            TAV_LOG(LogTAVAntiCheat, Verbose,
                    u"[AntiCheatServer] [ProcessPendingMessages] Client: %p disconnected, discarding message",
                    Current->ClientHandle);
            Remove(Current);
            continue;
        }
        if (State == EPendingClientState::RemovalRequested)
        {
            TAV_LOG(LogTAVAntiCheat, Verbose,
                    u"[AntiCheatServer] [ProcessPendingMessages] Kick requested for Client: %p, discarding message",
                    Current->ClientHandle);
            Remove(Current);
            continue;
        }
        // The limit is tested before adding, so the last message may take a batch over it.
        if (Total < BatchByteLimit && Current->Due < Now)
        {
            // With 999,999 bytes gathered, a due message of 600,000 is still taken and the total
            // becomes 1,599,999; the next one waits for another batch.
            Total += Current->Request.Payload.Num();
            Batch.Add(Current);
        }
    }
    if (Batch.IsEmpty())
    {
        // Recomputing here stops IsBatchDue from staying true over a due time whose message was
        // just discarded.
        UpdateEarliestDue();
        return false;
    }
    const uint64 BatchId = ++BatchCounter;
    flatbuffers::FlatBufferBuilder Builder(1024, &GSdkFlatBufferAllocator);
    TArray<flatbuffers::Offset<TavAntiCheat::ClientMessageEntry>> Entries;
    Entries.Reserve(Batch.Num());
    for (const FIterator& It : Batch)
    {
        const FAntiCheatClientMessage& Request = It->Request;
        flatbuffers::Offset<flatbuffers::String> Cookie;
        if (Request.Cookie.IsSet() && !Request.Cookie.GetValue().IsEmpty())
        {
            TArray<char> Utf8;
            Utf8FromWide(Request.Cookie.GetValue(), Utf8);
            // FlatBuffers does not allow a string or vector to be created while a table is open,
            // so the cookie and payload are written before the entry builder starts.
            Cookie = Builder.CreateString(Utf8.GetData());
        }
        const auto Payload = Builder.CreateVector(Request.Payload.GetData(), size_t(Request.Payload.Num()));
        TavAntiCheat::ClientMessageEntryBuilder Entry(Builder);
        Entry.add_message_id(It->Id);
        Entry.add_sequence(Request.Sequence.IsSet() ? Request.Sequence.GetValue() : 0);
        if (!Cookie.IsNull())
            Entry.add_cookie(Cookie);
        Entry.add_payload(Payload);
        Entries.Add(Entry.Finish());
        // From here the message is in flight, and later calls of BuildBatchMessage skip it until
        // ReturnToWaiting clears the id.
        It->BatchId = BatchId;
    }
    Builder.Finish(TavAntiCheat::CreateClientMessageBatchRequest(
        Builder, Builder.CreateVector(Entries.GetData(), size_t(Entries.Num()))));
    OutBody.Empty(int32(Builder.GetSize()));
    OutBody.Append(Builder.GetBufferPointer(), int32(Builder.GetSize()));
    OutBatchId = BatchId;
    // A batch that reached the byte limit leaves NextBatchTime alone, so the rest can follow at
    // once; a smaller one holds the next batch back by 0.1 seconds.
    if (Total < BatchByteLimit)
        NextBatchTime = Now + BatchInterval;
    UpdateEarliestDue();
    return true;
}

void FPendingClientMessages::OnBatchFailed(bool bRetry, uint64 BatchId, double Now)
{
    ForEachInBatch(BatchId,
                   [&](FIterator It)
                   {
                       // A resend needs both the caller's consent and the message's own retry
                       // flag. Otherwise the message is dropped without its completion being
                       // called.
                       if (bRetry && It->bRetry)
                           ReturnToWaiting(It, Now + RetryDelay);
                       else
                           Remove(It);
                   });
}

bool FPendingClientMessages::ReceiveBatchMessageResponse(uint64 BatchId, const uint8* Body, int32 Length, double Now)
{
    const TavAntiCheat::ClientMessageBatchResponse* Root = nullptr;
    bool bParsed = false;
    if (!Body || Length <= 0)
    {
        TAV_LOG(LogTAVAntiCheat, Error,
                u"[AntiCheatServer] [ParseServerBatchMessageResponse] Batch message received empty response");
    }
    else
    {
        // The first four bytes hold the root table's offset. A value too large for int32 turns
        // negative here and is refused below, as is an offset at or past the end, such as 100 in a
        // body of 100 bytes.
        const int32 RootOffset = Length > 4 ? int32(flatbuffers::ReadScalar<uint32_t>(Body)) : 0;
        flatbuffers::Verifier::Options Options;
        Options.max_depth = 64;
        Options.max_tables = 1000000;
        Options.check_alignment = true;
        flatbuffers::Verifier Verifier(Body, size_t(Length), Options);
        if (Length <= 4 || RootOffset <= 0 || RootOffset >= Length ||
            !Verifier.VerifyBuffer<TavAntiCheat::ClientMessageBatchResponse>(nullptr))
        {
            TAV_LOG(LogTAVAntiCheat, Error,
                    u"[AntiCheatServer] [ParseServerBatchMessageResponse] BatchResponse message appears corrupted.");
        }
        else
        {
            // GetRoot checks nothing itself, so it may run only after the verifier has accepted
            // the body.
            Root = flatbuffers::GetRoot<TavAntiCheat::ClientMessageBatchResponse>(Body);
            bParsed = Root->answers() != nullptr;
        }
    }
    if (!bParsed)
    {
        TAV_LOG(LogTAVAntiCheat, Error,
                u"[AntiCheatServer] [ReceiveBatchMessageResponse] Failed to parse batch message response, discarding "
                u"messages in batch.");
        // An unreadable body drops the whole batch, even messages that allow a retry.
        ForEachInBatch(BatchId, [&](FIterator It) { Remove(It); });
        return false;
    }
    for (const TavAntiCheat::ClientMessageAnswer* Answer : *Root->answers())
    {
        if (!Answer)
            continue;
        const uint64 AckId = Answer->ack_id();
        const auto Found = ById.find(AckId);
        if (Found == ById.end())
        {
            TAV_LOG(LogTAVAntiCheat, Verbose,
                    u"[AntiCheatServer] [ReceiveBatchMessageResponse] Cannot find message matching ack ID: %d",
                    int32(AckId));
            continue;
        }
        FAntiCheatBackendMessage Decoded;
        // The answer element is a backend message table whose unused first field holds the ack id.
        if (!Decoded.Read(*reinterpret_cast<const TavAntiCheat::BackendMessage*>(Answer)))
        {
            TAV_LOG(LogTAVAntiCheat, Error,
                    u"[AntiCheatServer] [ReceiveBatchMessageResponse] Failed to parse backend response for message: "
                    u"%d",
                    int32(AckId));
            Remove(Found->second);
            continue;
        }
        Decoded.bValid = true;
        double Delay = 0.0;
        // The completion is moved out before the call, because it may remove its own message and
        // would otherwise be destroyed while running.
        FCompletion Completion = std::move(Found->second->Completion);
        const bool bResend = Completion ? Completion(Decoded, Delay) : false;
        // The completion may have changed the list: find the message again.
        const auto Again = ById.find(AckId);
        if (Again == ById.end())
            continue;
        if (bResend && Again->second->bRetry)
        {
            // The message gets its completion back for the next answer. With Now at 50 and a delay
            // of 5 it is due at 55 and goes out in a batch built after that.
            Again->second->Completion = std::move(Completion);
            ReturnToWaiting(Again->second, Now + Delay);
        }
        else
        {
            Remove(Again->second);
        }
    }
    // Answered messages have been removed or have lost their batch id by now, so this reaches just
    // those the answer left out. A deadline already set is not extended.
    ForEachInBatch(BatchId,
                   [&](FIterator It)
                   {
                       if (!It->AnswerDeadline.IsSet())
                           It->AnswerDeadline = Now + UnansweredTimeout;
                   });
    return true;
}

void FPendingClientMessages::ExpireUnanswered(double Now)
{
    for (FIterator It = Messages.begin(); It != Messages.end();)
    {
        const FIterator Current = It++;
        // Messages without a deadline are still waiting for their batch's outcome and are left
        // alone. For a batch answered at 100 the deadline is 130; a retry found at 130 becomes due
        // at 140.
        if (!Current->AnswerDeadline.IsSet() || Current->AnswerDeadline.GetValue() > Now)
            continue;
        if (Current->bRetry)
            ReturnToWaiting(Current, Now + RetryDelay);
        else
            Remove(Current);
    }
}

void FPendingClientMessages::Clear()
{
    // The id counters are not reset, so a late answer to a cleared message cannot match a newer
    // one.
    Messages.clear();
    ById.clear();
    Count = 0;
    EarliestDue.Reset();
}
} // namespace Vell::Tarnwick
