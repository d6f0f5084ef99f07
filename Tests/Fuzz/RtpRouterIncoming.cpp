/// \file Fuzzes the transport's RTP and RTCP routing: the input, sent as it is and protected by a real sender
/// (then, by the first byte's choice, altered in one byte), reaches the router, which routes or drops and counts
/// every datagram exactly once, never reading past it.
#include "LibRtc/WebRtc/RtpRouter.h"

#include "FuzzInput.h"

#include <cstring>
#include <memory>

namespace
{
class FFuzzRouterSink final : public LibRtc::FRtpPacketSink
{
public:
    void OnRtpPacket(const LibRtc::FRtpPacket& Packet, int64_t) override
    {
        TavFuzz::Check(Packet.HeaderSize + Packet.PayloadSize + Packet.PaddingSize <= 1500);
    }
};

LibRtc::FDtlsSrtpKeys FuzzRouterKeys(bool bFirst)
{
    LibRtc::FDtlsSrtpKeys Keys;
    Keys.Suite = LibRtc::ESrtpSuite::AeadAes128Gcm;
    Keys.KeySize = 16;
    Keys.SaltSize = 12;
    for (size_t I = 0; I < 16; ++I)
    {
        Keys.LocalKey[I] = uint8_t(bFirst ? I : 0x80 + I);
        Keys.RemoteKey[I] = uint8_t(bFirst ? 0x80 + I : I);
    }
    return Keys;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    using namespace LibRtc;
    if (Size < 2)
        return 0;
    const uint8_t Flags = Data[0];
    const uint8_t Flip = Data[1];
    Data += 2;
    Size -= 2;
    static FRtpRouter* Sender = []
    {
        auto* Made = new FRtpRouter();
        Made->Start(FuzzRouterKeys(true));
        return Made;
    }();
    FRtpRouter Receiver;
    TavFuzz::Check(Receiver.Start(FuzzRouterKeys(false)));
    auto Sink = std::make_shared<FFuzzRouterSink>();
    if (Size >= 12)
        Receiver.AddSink(uint32_t(Data[8]) << 24 | uint32_t(Data[9]) << 16 | uint32_t(Data[10]) << 8 | Data[11], Sink);
    const bool bRtcp = (Flags & 1) != 0;
    // Exact copies, so that the sanitizer sees a read past the end.
    std::unique_ptr<uint8_t[]> Raw(new uint8_t[Size ? Size : 1]);
    if (Size)
        std::memcpy(Raw.get(), Data, Size);
    Receiver.HandleIncoming(Raw.get(), Size, bRtcp, 0);
    int Fed = 1;
    uint8_t Protected[FRtpRouter::MaxDatagram + FSrtpSession::MaxTrailerBytes];
    const size_t ProtectedSize = Sender->Protect(Data, Size, bRtcp, Protected, sizeof(Protected));
    if (ProtectedSize > 0)
    {
        if (Flags & 2)
            Protected[Flip % ProtectedSize] ^= uint8_t(1 + (Flags >> 2));
        std::unique_ptr<uint8_t[]> Wire(new uint8_t[ProtectedSize]);
        std::memcpy(Wire.get(), Protected, ProtectedSize);
        Receiver.HandleIncoming(Wire.get(), ProtectedSize, bRtcp, 0);
        ++Fed;
    }
    const FRtpCounters& Counters = Receiver.GetCounters();
    uint64_t Seen = Counters.RtpReceived + Counters.RtcpReceived;
    for (uint64_t Dropped : Counters.Dropped)
        Seen += Dropped;
    TavFuzz::Check(Seen == uint64_t(Fed));
    return 0;
}
