/// \file FRtpRouter: a transport's media half after DTLS-SRTP. Received RTP is unprotected, parsed and handed to
/// the sink of its SSRC, RTCP to every sink and to the RTCP sink; sent RTP and RTCP are protected. What cannot be
/// used is dropped and counted by kind, with at most one line per SSRC and kind in a while.
#pragma once

#include "LibRtc/WebRtc/DtlsTransport.h"
#include "LibRtc/WebRtc/RtcTypes.h"
#include "LibRtc/WebRtc/RtpPacket.h"
#include "LibRtc/WebRtc/SrtpSession.h"

#include <chrono>

namespace LibRtc
{
// Called on the network thread; the packet's bytes live only for the call.
class FRtpPacketSink
{
public:
    virtual ~FRtpPacketSink() = default;
    virtual void OnRtpPacket(const FRtpPacket& Packet, int64_t ArrivalMs) = 0;
    virtual void OnRtcpPacket(const uint8_t* Data, size_t Size) { (void)Data, (void)Size; }
};

enum class ERtpDrop : uint8_t
{
    NotKeyed,
    Malformed,
    AuthenticationFailed,
    Replayed,
    UnknownSsrc,
    Count,
};
const char* RtpDropName(ERtpDrop Drop);

struct FRtpCounters
{
    uint64_t RtpReceived = 0;
    uint64_t RtcpReceived = 0;
    uint64_t RtpSent = 0;
    uint64_t RtcpSent = 0;
    uint64_t Dropped[size_t(ERtpDrop::Count)] = {};
};

// Network thread only. Nothing allocates per packet once the sinks are in place.
class FRtpRouter
{
public:
    static constexpr size_t MaxDatagram = 1500;
    static constexpr auto LogInterval = std::chrono::seconds(10);

    // The keys as this side exported them; wiped by the caller afterwards.
    bool Start(const FDtlsSrtpKeys& Keys);
    void Stop();
    bool IsStarted() const { return Outbound.IsStarted(); }

    void AddSink(uint32_t Ssrc, std::weak_ptr<FRtpPacketSink> Sink);
    void RemoveSink(uint32_t Ssrc);
    // Gets every RTCP packet, whatever its SSRC.
    void SetRtcpSink(std::weak_ptr<FRtpPacketSink> Sink) { RtcpSink = std::move(Sink); }

    // A datagram the demultiplexer took for RTP or RTCP.
    void HandleIncoming(const uint8_t* Data, size_t Size, bool bRtcp, int64_t ArrivalMs);
    // Protects a plain RTP or RTCP packet into Out (room for the packet plus the trailer); its protected size, or
    // 0 when it is refused.
    size_t Protect(const uint8_t* Packet, size_t Size, bool bRtcp, uint8_t* Out, size_t Capacity);

    const FRtpCounters& GetCounters() const { return Counters; }

private:
    void Drop(ERtpDrop Kind, uint32_t Ssrc);

    struct FSinkEntry
    {
        uint32_t Ssrc;
        std::weak_ptr<FRtpPacketSink> Sink;
    };
    struct FLogged
    {
        uint32_t Ssrc;
        ERtpDrop Kind;
        std::chrono::steady_clock::time_point At;
    };

    FSrtpSession Inbound;
    FSrtpSession Outbound;
    TRtcVector<FSinkEntry> Sinks;
    std::weak_ptr<FRtpPacketSink> RtcpSink;
    // The last line per SSRC and kind; the oldest entry gives way when full.
    FLogged Logged[32] = {};
    size_t LoggedCount = 0;
    FRtpCounters Counters;
    uint8_t Scratch[MaxDatagram + FSrtpSession::MaxTrailerBytes] = {};
};
} // namespace LibRtc
