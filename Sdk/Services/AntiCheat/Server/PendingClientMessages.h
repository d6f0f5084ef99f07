/// \file FPendingClientMessages: the anti-cheat server's client messages waiting for the backend, built into batch
/// requests and matched with the backend's answers by message id.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Memory/SdkAllocator.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatBackendMessage.h"

#include <list>
#include <unordered_map>

namespace Vell::Tarnwick
{
// One client message as the server builds it from the client's record; the batch carries only the sequence
// number, the cookie and the payload.
struct FAntiCheatClientMessage
{
    FWideString PlayerName;
    TOptionalValue<FWideString> ClientId;
    int64 PlayerFlags = 0;
    FWideString SessionId;
    TOptionalValue<FWideString> GameSessionId;
    TOptionalValue<int32> Sequence;
    TOptionalValue<FWideString> Cookie;
    TArray<uint8> Payload;
};

// Where a message's client stands when a batch is built.
enum class EPendingClientState : uint8
{
    Gone,
    RemovalRequested,
    Present,
};

// Game thread only; no lock. Times are seconds of the caller's clock, passed in.
class FPendingClientMessages
{
public:
    // Called with the decoded answer and an out delay; true asks for the message to be sent again after it.
    using FCompletion = TCallable<bool(FAntiCheatBackendMessage& Message, double& OutDelay)>;
    using FClientLookup = TCallable<EPendingClientState(void* ClientHandle)>;

    static constexpr double BatchInterval = 0.1;
    static constexpr int64 BatchByteLimit = 1000000;
    static constexpr double RetryDelay = 10.0;
    // How long a message of an answered batch waits for an answer element of its own before it counts as failed.
    static constexpr double UnansweredTimeout = 30.0;

    explicit FPendingClientMessages(double Now) : NextBatchTime(Now) {}

    void AddMessage(void* ClientHandle, FAntiCheatClientMessage&& Request, bool bRetry, double Delay,
                    FCompletion&& Completion, double Now);
    // Whether the batch task has anything to do now.
    bool IsBatchDue(double Now) const;
    // The next batch body (discarding messages of clients gone or being removed); false when none was made.
    bool BuildBatchMessage(const FClientLookup& Lookup, double Now, TArray<uint8>& OutBody, uint64& OutBatchId);
    void OnBatchFailed(bool bRetry, uint64 BatchId, double Now);
    // The backend's answer body to a batch; false when it did not parse (the batch's messages are then dropped).
    bool ReceiveBatchMessageResponse(uint64 BatchId, const uint8* Body, int32 Length, double Now);
    // Messages of answered batches that got no answer element in time fail as their batch would have.
    void ExpireUnanswered(double Now);
    void Clear();

    int32 Num() const { return Count; }
    int32 NumInFlight() const;

private:
    struct FMessage
    {
        uint64 Id = 0;
        void* ClientHandle = nullptr;
        bool bRetry = false;
        double Due = 0.0;
        FCompletion Completion;
        TOptionalValue<uint64> BatchId;
        // Set once the message's batch was answered without it.
        TOptionalValue<double> AnswerDeadline;
        FAntiCheatClientMessage Request;
    };
    using FList = std::list<FMessage, TSdkStlAllocator<FMessage>>;
    using FIterator = FList::iterator;

    void Remove(FIterator It);
    void ReturnToWaiting(FIterator It, double Due);
    void UpdateEarliestDue();
    template <typename Visit> void ForEachInBatch(uint64 BatchId, Visit&& Fn);

    FList Messages;
    std::unordered_map<uint64, FIterator, std::hash<uint64>, std::equal_to<uint64>,
                       TSdkStlAllocator<std::pair<const uint64, FIterator>>>
        ById;
    int32 Count = 0;
    uint64 BatchCounter = 0;
    uint64 NextMessageId = 0;
    TOptionalValue<double> EarliestDue;
    double NextBatchTime;
};
} // namespace Vell::Tarnwick
