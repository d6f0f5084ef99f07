/// \file The packet-queue budget's charges, releases, limits and queue-full handlers.
#include "Sdk/Services/P2P/P2PPacketQueueStats.h"

#include "Core/Containers/SortedMap.h"

#include <limits>

namespace Vell::Tarnwick
{
namespace
{
using FGuard = std::lock_guard<std::recursive_mutex>;
constexpr uint64 MaxValue = std::numeric_limits<uint64>::max();
// A forced incoming charge may pass the limit, but only this many times over it.
constexpr uint64 ForcedIncomingFactor = 4;
} // namespace

bool FP2PPacketQueueStats::HasRoom(const FSide& Side, uint64 Charge)
{
    if (Charge > MaxValue - Side.SizeBytes)
        return false;
    return Side.MaxSizeBytes == 0 || Side.SizeBytes + Charge <= Side.MaxSizeBytes;
}

bool FP2PPacketQueueStats::TryAdd(FSide& Side, uint64 Charge, bool bForce, bool bIncoming)
{
    FGuard Guard(Lock);
    if (!bForce && !HasRoom(Side, Charge))
        return false;
    if (Side.Packets == MaxValue || Charge > MaxValue - Side.SizeBytes)
        return false;
    if (bForce && bIncoming && Side.MaxSizeBytes != 0)
    {
        // A sender that keeps pushing reliable packets the game does not read cannot grow the queue without end.
        const uint64 Ceiling =
            Side.MaxSizeBytes > MaxValue / ForcedIncomingFactor ? MaxValue : Side.MaxSizeBytes * ForcedIncomingFactor;
        if (Side.SizeBytes + Charge > Ceiling)
            return false;
    }
    ++Side.Packets;
    Side.SizeBytes += Charge;
    return true;
}

bool FP2PPacketQueueStats::TryAddIncoming(uint64 Charge, bool bForce)
{
    return TryAdd(Incoming, Charge, bForce, true);
}

bool FP2PPacketQueueStats::TryAddOutgoing(uint64 Charge, bool bForce)
{
    return TryAdd(Outgoing, Charge, bForce, false);
}

void FP2PPacketQueueStats::RemoveIncoming(uint64 Packets, uint64 Charge)
{
    FGuard Guard(Lock);
    Incoming.Packets -= Packets <= Incoming.Packets ? Packets : Incoming.Packets;
    Incoming.SizeBytes -= Charge <= Incoming.SizeBytes ? Charge : Incoming.SizeBytes;
}

void FP2PPacketQueueStats::RemoveOutgoing(uint64 Packets, uint64 Charge)
{
    FGuard Guard(Lock);
    Outgoing.Packets -= Packets <= Outgoing.Packets ? Packets : Outgoing.Packets;
    Outgoing.SizeBytes -= Charge <= Outgoing.SizeBytes ? Charge : Outgoing.SizeBytes;
}

bool FP2PPacketQueueStats::HasIncomingRoom(uint64 Charge)
{
    FGuard Guard(Lock);
    return HasRoom(Incoming, Charge);
}

uint64 FP2PPacketQueueStats::GetIncomingMaxSize()
{
    FGuard Guard(Lock);
    return Incoming.MaxSizeBytes;
}

uint64 FP2PPacketQueueStats::GetIncomingCurrentSize()
{
    FGuard Guard(Lock);
    return Incoming.SizeBytes;
}

uint64 FP2PPacketQueueStats::GetIncomingCurrentPackets()
{
    FGuard Guard(Lock);
    return Incoming.Packets;
}

uint64 FP2PPacketQueueStats::GetOutgoingMaxSize()
{
    FGuard Guard(Lock);
    return Outgoing.MaxSizeBytes;
}

uint64 FP2PPacketQueueStats::GetOutgoingCurrentSize()
{
    FGuard Guard(Lock);
    return Outgoing.SizeBytes;
}

uint64 FP2PPacketQueueStats::GetOutgoingCurrentPackets()
{
    FGuard Guard(Lock);
    return Outgoing.Packets;
}

void FP2PPacketQueueStats::SetMaxSizes(uint64 InIncoming, uint64 InOutgoing)
{
    {
        FGuard Guard(Lock);
        Incoming.MaxSizeBytes = InIncoming;
    }
    FGuard Guard(Lock);
    Outgoing.MaxSizeBytes = InOutgoing;
}

uint64 FP2PPacketQueueStats::AddQueueFullHandler(const FHandler& Handler)
{
    const uint64 Id = DrawNotificationId();
    FGuard Guard(Lock);
    int32 At = Handlers.Num();
    while (At > 0 && Handlers[At - 1].Id > Id)
        --At;
    Handlers.Insert(FEntry{Id, Handler}, At);
    return Id;
}

void FP2PPacketQueueStats::RemoveQueueFullHandler(uint64 Id)
{
    FGuard Guard(Lock);
    int32 Low = 0;
    int32 High = Handlers.Num();
    while (Low < High)
    {
        const int32 Middle = Low + (High - Low) / 2;
        if (Handlers[Middle].Id < Id)
            Low = Middle + 1;
        else
            High = Middle;
    }
    if (Low < Handlers.Num() && Handlers[Low].Id == Id)
        Handlers.RemoveAt(Low);
}

int32 FP2PPacketQueueStats::NumQueueFullHandlers()
{
    FGuard Guard(Lock);
    return Handlers.Num();
}

TArray<FP2PPacketQueueStats::FHandler> FP2PPacketQueueStats::CopyQueueFullHandlers()
{
    FGuard Guard(Lock);
    TArray<FHandler> Copy;
    Copy.Reserve(Handlers.Num());
    for (const FEntry& Entry : Handlers)
        Copy.Add(Entry.Handler);
    return Copy;
}
} // namespace Vell::Tarnwick
