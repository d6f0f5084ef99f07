/// \file Fuzzes SCTP as the WebRTC layer reads it: packets into an association that has sent its INIT (given the
/// association's own verification tag and a right checksum when the input asks, so that usrsctp reads past its
/// first checks), and what usrsctp hands the layer (notifications and message parts) straight into its reader. No
/// crash or leak; a message reaches the sink whole and never above the advertised limit.
#include "LibRtc/WebRtc/RtcThread.h"
#include "LibRtc/WebRtc/SctpTransport.h"

#include "FuzzInput.h"

#include <cstring>
#include <memory>
#include <vector>

using namespace LibRtc;

namespace
{
// MSG_NOTIFICATION and MSG_EOR as usrsctp's receive callback gives them.
constexpr int NotificationFlag = 0x2000;
constexpr int EndOfRecordFlag = 0x80;

struct FFuzzSctpSink : ISctpSink
{
    std::vector<std::vector<uint8_t>> Sent;
    void SendSctpPacket(const uint8_t* Data, size_t Size) override
    {
        if (Sent.size() < 16)
            Sent.emplace_back(Data, Data + Size);
    }
    void OnSctpUp() override {}
    void OnSctpMessage(uint16_t, uint32_t, FRtcBytes Message) override
    {
        TavFuzz::Check(Message.size() <= FSctpTransport::LocalMaxMessageSize);
    }
    void OnSctpStreamsReset(const TRtcVector<uint16_t>& Streams) override { TavFuzz::Check(!Streams.empty()); }
    void OnSctpReadyToSend() override {}
    void OnSctpClosed(bool) override {}
};

FRtcThread& NetworkThread()
{
    static FRtcThread* Thread = []
    {
        auto* Made = new FRtcThread("FuzzSctpNetwork");
        Made->Start();
        return Made;
    }();
    return *Thread;
}

// An association that never meets a peer keeps usrsctp up between inputs (made and finished once, not per input).
void KeepUsrsctpUp()
{
    static FFuzzSctpSink* AnchorSink = new FFuzzSctpSink;
    static std::shared_ptr<FSctpTransport>* Anchor = []
    {
        auto* Made =
            new std::shared_ptr<FSctpTransport>(std::make_shared<FSctpTransport>(*AnchorSink, NetworkThread()));
        NetworkThread().BlockingCall([Made] { (*Made)->Start(4999, 4999); });
        return Made;
    }();
    (void)Anchor;
}

uint32_t Crc32c(const uint8_t* Bytes, size_t Length)
{
    uint32_t Crc = 0xFFFFFFFFu;
    for (size_t At = 0; At < Length; ++At)
    {
        Crc ^= Bytes[At];
        for (int Bit = 0; Bit < 8; ++Bit)
            Crc = (Crc >> 1) ^ ((Crc & 1) ? 0x82F63B78u : 0u);
    }
    return ~Crc;
}

// Runs queued tasks of the network thread (usrsctp's callbacks post there).
void Drain()
{
    NetworkThread().BlockingCall([] {});
    NetworkThread().BlockingCall([] {});
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    KeepUsrsctpUp();
    TavFuzz::FInput In{Data, Size};
    FFuzzSctpSink Sink;
    std::shared_ptr<FSctpTransport> Transport = std::make_shared<FSctpTransport>(Sink, NetworkThread());
    NetworkThread().BlockingCall([&Transport] { Transport->Start(5000, 5000); });
    Drain();
    // The tag a peer must name: the initiate tag of the INIT just sent (after the 12-byte header and the chunk's 4).
    uint8_t OwnTag[4] = {};
    if (!Sink.Sent.empty() && Sink.Sent[0].size() >= 20)
        std::memcpy(OwnTag, Sink.Sent[0].data() + 16, 4);
    while (In.Size > 0)
    {
        const uint8_t Op = In.Byte();
        std::vector<uint8_t> Bytes = In.Chunk();
        if ((Op & 0xC0) == 0)
        {
            // A packet from the peer: bit 0 names our tag, bit 1 sets the checksum.
            if ((Op & 1) && Bytes.size() >= 8)
                std::memcpy(Bytes.data() + 4, OwnTag, 4);
            if ((Op & 2) && Bytes.size() >= 12)
            {
                std::memset(Bytes.data() + 8, 0, 4);
                const uint32_t Crc = Crc32c(Bytes.data(), Bytes.size());
                for (int Byte = 0; Byte < 4; ++Byte)
                    Bytes[8 + Byte] = uint8_t(Crc >> (8 * Byte));
            }
            NetworkThread().BlockingCall([&Transport, &Bytes] { Transport->HandlePacket(Bytes.data(), Bytes.size()); });
        }
        else
        {
            // What usrsctp hands the layer: a notification, or one part of a message (the last when bit 0 is set).
            const int Flags = (Op & 0xC0) == 0x40 ? NotificationFlag : (Op & 1) ? EndOfRecordFlag : 0;
            const uint16_t Stream = uint16_t((Op >> 1) & 3);
            const uint32_t Ppid = (Op & 0x08) ? PpidBinary : PpidString;
            // A part as long as the limit, now and then, so that the joined message passes it.
            if ((Op & 0xF0) == 0xF0)
                Bytes.resize(FSctpTransport::LocalMaxMessageSize / 2 + 1);
            NetworkThread().BlockingCall(
                [&Transport, &Bytes, Stream, Ppid, Flags]
                { Transport->OnReceive(FRtcBytes(Bytes.begin(), Bytes.end()), Stream, Ppid, Flags); });
        }
        Drain();
    }
    NetworkThread().BlockingCall(
        [&Transport]
        {
            Transport->Close();
            Transport.reset();
        });
    Drain();
    return 0;
}
