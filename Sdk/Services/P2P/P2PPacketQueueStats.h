/// \file FP2PPacketQueueStats, the byte budget every packet queue of one P2P component charges: the incoming and
/// outgoing limits and totals under one recursive lock, and the game's queue-full handlers.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/Delegate.h"
#include "Sdk/Platform/AccountIds.h"

#include <mutex>

namespace Vell::Tarnwick
{
// What a queue-full handler is told: the incoming limit and size, the local user, the channel and the charge of the
// packet that did not fit.
struct FP2PQueueFullInfo
{
    uint64 IncomingMaxSizeBytes = 0;
    uint64 IncomingSizeBytes = 0;
    FProductUserId LocalUserId;
    uint8 Channel = 0;
    uint64 PacketChargeBytes = 0;
};

// Shared by the component, its local player states, socket connections and peer connections. Every field is read
// and written under Lock, from the game thread and the WebRTC threads. The lock is recursive, so a queue-full handler
// may call back into the budget on its thread.
class FP2PPacketQueueStats
{
public:
    static constexpr uint64 DefaultMaxSizeBytes = 5242880;
    // The fixed overheads of the four places a packet waits.
    static constexpr uint64 AsyncOverhead = 40;
    static constexpr uint64 IncomingOverhead = 80;
    static constexpr uint64 SocketQueueOverhead = 24;
    static constexpr uint64 SendOverhead = 26;

    using FHandler = TSingleDelegate<void(const FP2PQueueFullInfo&)>;

    // Unless forced, refused when the side has no room; refused even when forced when the count or the size would
    // overflow. The forced incoming side also stops at four times a non-zero limit.
    bool TryAddIncoming(uint64 Charge, bool bForce);
    bool TryAddOutgoing(uint64 Charge, bool bForce);
    void RemoveIncoming(uint64 Charge) { RemoveIncoming(1, Charge); }
    void RemoveOutgoing(uint64 Charge) { RemoveOutgoing(1, Charge); }
    // Several packets at once (a drain or a teardown).
    void RemoveIncoming(uint64 Packets, uint64 Charge);
    void RemoveOutgoing(uint64 Packets, uint64 Charge);
    // Whether the incoming side has room for Charge now.
    bool HasIncomingRoom(uint64 Charge);

    uint64 GetIncomingMaxSize();
    uint64 GetIncomingCurrentSize();
    uint64 GetIncomingCurrentPackets();
    uint64 GetOutgoingMaxSize();
    uint64 GetOutgoingCurrentSize();
    uint64 GetOutgoingCurrentPackets();
    void SetMaxSizes(uint64 Incoming, uint64 Outgoing);

    // Ids come from the process-wide notification counter; never 0.
    uint64 AddQueueFullHandler(const FHandler& Handler);
    void RemoveQueueFullHandler(uint64 Id);
    int32 NumQueueFullHandlers();
    // The handlers' copy, in id order, taken under the lock.
    TArray<FHandler> CopyQueueFullHandlers();

    // Held by callers that read several fields as one.
    std::recursive_mutex Lock;

private:
    struct FSide
    {
        uint64 MaxSizeBytes = DefaultMaxSizeBytes;
        uint64 SizeBytes = 0;
        uint64 Packets = 0;
    };
    static bool HasRoom(const FSide& Side, uint64 Charge);
    bool TryAdd(FSide& Side, uint64 Charge, bool bForce, bool bIncoming);

    FSide Incoming;
    FSide Outgoing;
    struct FEntry
    {
        TAV_BITWISE_RELOCATABLE;
        uint64 Id = 0;
        FHandler Handler;
    };
    TArray<FEntry> Handlers;
};

// The name the packet-queue budget goes by on the transport side.
using FP2PQueueBudget = FP2PPacketQueueStats;
} // namespace Vell::Tarnwick
