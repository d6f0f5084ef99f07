/// \file FRtpRouter: unprotect, parse and route; protect; drops counted and logged sparingly.
#include "LibRtc/WebRtc/RtpRouter.h"

#include "LibRtc/WebRtc/NetworkBytes.h"
#include "LibRtc/WebRtc/RtcProcessHooks.h"

#include <algorithm>
#include <cstring>

namespace LibRtc
{
// Received datagrams are copied into one shared buffer, unprotected in place, and handed to the
// sinks as views into that buffer, so a sink must copy what it wants to keep. Sent packets take
// the reverse path through the caller's buffer. Until Start succeeds both directions refuse
// packets. Rejected incoming packets end in Drop, which counts before it decides whether to log; a
// refused outgoing packet shows only as a size of 0.
const char* RtpDropName(ERtpDrop Drop)
{
    switch (Drop)
    {
    case ERtpDrop::NotKeyed:
        return "not keyed";
    case ERtpDrop::Malformed:
        return "malformed";
    case ERtpDrop::AuthenticationFailed:
        return "authentication failed";
    case ERtpDrop::Replayed:
        return "replayed";
    case ERtpDrop::UnknownSsrc:
        return "unknown SSRC";
    case ERtpDrop::Count:
        break;
    }
    return "unknown";
}

bool FRtpRouter::Start(const FDtlsSrtpKeys& Keys)
{
    // Ending the old sessions first lets Start rekey a running router. Sinks and counters carry
    // over.
    Stop();
    if (!Outbound.Start(Keys.Suite, true, Keys.LocalKey, Keys.KeySize, Keys.LocalSalt, Keys.SaltSize) ||
        !Inbound.Start(Keys.Suite, false, Keys.RemoteKey, Keys.KeySize, Keys.RemoteSalt, Keys.SaltSize))
    {
        // IsStarted looks at Outbound alone, so a failed Inbound has to take Outbound down too, or
        // the router would report itself started.
        Stop();
        return false;
    }
    return true;
}

void FRtpRouter::Stop()
{
    Inbound.Stop();
    Outbound.Stop();
}

void FRtpRouter::AddSink(uint32_t Ssrc, std::weak_ptr<FRtpPacketSink> Sink)
{
    // One entry per SSRC: a second AddSink replaces the first, and HandleIncoming relies on a
    // single match.
    for (FSinkEntry& Entry : Sinks)
    {
        if (Entry.Ssrc == Ssrc)
        {
            Entry.Sink = std::move(Sink);
            return;
        }
    }
    Sinks.push_back(FSinkEntry{Ssrc, std::move(Sink)});
}

void FRtpRouter::RemoveSink(uint32_t Ssrc)
{
    Sinks.erase(
        std::remove_if(Sinks.begin(), Sinks.end(), [Ssrc](const FSinkEntry& Entry) { return Entry.Ssrc == Ssrc; }),
        Sinks.end());
}

void FRtpRouter::Drop(ERtpDrop Kind, uint32_t Ssrc)
{
    ++Counters.Dropped[size_t(Kind)];
    const auto Now = std::chrono::steady_clock::now();
    FLogged* Slot = nullptr;
    for (size_t Index = 0; Index < LoggedCount; ++Index)
    {
        if (Logged[Index].Ssrc == Ssrc && Logged[Index].Kind == Kind)
        {
            // At is not refreshed here, so a steady stream of drops still logs: after a line at 0
            // s, drops at 4 s and 9 s are silent and one at 10 s logs again.
            if (Now - Logged[Index].At < LogInterval)
                return;
            Slot = &Logged[Index];
            break;
        }
    }
    if (Slot == nullptr)
    {
        // When the table is full the pair logged longest ago loses its slot, and its next drop
        // logs at once.
        if (LoggedCount < std::size(Logged))
            Slot = &Logged[LoggedCount++];
        else
            Slot = std::min_element(std::begin(Logged), std::end(Logged),
                                    [](const FLogged& A, const FLogged& B) { return A.At < B.At; });
    }
    *Slot = FLogged{Ssrc, Kind, Now};
    RtcLogf(ERtcSeverity::Warning, "FRtpRouter: dropped a packet of SSRC %u (%s); %llu of that kind so far", Ssrc,
            RtpDropName(Kind), static_cast<unsigned long long>(Counters.Dropped[size_t(Kind)]));
}

void FRtpRouter::HandleIncoming(const uint8_t* Data, size_t Size, bool bRtcp, int64_t ArrivalMs)
{
    // The sender's SSRC sits at byte 8 of RTP and byte 4 of RTCP, before and after protection.
    const size_t SsrcAt = bRtcp ? 4 : 8;
    // Read before any check so that drops can name the SSRC; 0 when the datagram ends before it,
    // as with 10 bytes of RTP where 12 are needed.
    const uint32_t Ssrc = Size >= SsrcAt + 4 ? ReadNet32(Data + SsrcAt) : 0;
    if (!Inbound.IsStarted())
        return Drop(ERtpDrop::NotKeyed, Ssrc);
    // The upper bound keeps the copy inside Scratch.
    if (Size < SsrcAt + 4 || Size > MaxDatagram)
        return Drop(ERtpDrop::Malformed, Ssrc);
    std::memcpy(Scratch, Data, Size);
    size_t Plain = Size;
    const ESrtpResult Result = bRtcp ? Inbound.UnprotectRtcp(Scratch, Plain) : Inbound.UnprotectRtp(Scratch, Plain);
    if (Result != ESrtpResult::Ok)
        return Drop(Result == ESrtpResult::AuthenticationFailed ? ERtpDrop::AuthenticationFailed
                    : Result == ESrtpResult::Replayed           ? ERtpDrop::Replayed
                                                                : ERtpDrop::Malformed,
                    Ssrc);
    if (bRtcp)
    {
        ++Counters.RtcpReceived;
        // Adding or removing a sink from OnRtcpPacket would change the list under this loop. A
        // sink registered for two SSRCs is called twice.
        for (const FSinkEntry& Entry : Sinks)
        {
            if (std::shared_ptr<FRtpPacketSink> Sink = Entry.Sink.lock())
                Sink->OnRtcpPacket(Scratch, Plain);
        }
        if (std::shared_ptr<FRtpPacketSink> Sink = RtcpSink.lock())
            Sink->OnRtcpPacket(Scratch, Plain);
        return;
    }
    FRtpPacket Packet;
    if (Packet.Parse(Scratch, Plain) != ERtpParseError::None)
        return Drop(ERtpDrop::Malformed, Ssrc);
    for (const FSinkEntry& Entry : Sinks)
    {
        if (Entry.Ssrc == Packet.Ssrc)
        {
            // An expired sink leaves its entry behind, and its packets then count as UnknownSsrc.
            if (std::shared_ptr<FRtpPacketSink> Sink = Entry.Sink.lock())
            {
                ++Counters.RtpReceived;
                Sink->OnRtpPacket(Packet, ArrivalMs);
                return;
            }
        }
    }
    Drop(ERtpDrop::UnknownSsrc, Packet.Ssrc);
}

size_t FRtpRouter::Protect(const uint8_t* Packet, size_t Size, bool bRtcp, uint8_t* Out, size_t Capacity)
{
    // Capacity is checked here for the plain copy only; the session gets it as well, to fit what
    // it appends.
    if (!Outbound.IsStarted() || Packet == nullptr || Size > MaxDatagram || Capacity < Size)
        return 0;
    std::memcpy(Out, Packet, Size);
    size_t Protected = Size;
    const ESrtpResult Result =
        bRtcp ? Outbound.ProtectRtcp(Out, Protected, Capacity) : Outbound.ProtectRtp(Out, Protected, Capacity);
    // Out may already hold the plain packet at this point, so on 0 its contents must not be sent.
    if (Result != ESrtpResult::Ok)
        return 0;
    ++(bRtcp ? Counters.RtcpSent : Counters.RtpSent);
    return Protected;
}
} // namespace LibRtc
