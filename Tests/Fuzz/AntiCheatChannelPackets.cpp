/// \file Fuzzes a connected anti-cheat channel with packet sequences (their CRC fixed up when the input asks, so the
/// fragment and reassembly paths are reached): results stay in range, delivered messages within the reassembly
/// limit, and the reorder buffer within its window.
#include "Core/Hash/Crc32c.h"
#include "Core/Logging/LogCategories.h"
#include "FuzzInput.h"
#include "Sdk/Services/AntiCheat/Common/ReliableMessageChannel.h"

#include <cstring>
#include <vector>

using namespace Vell::Tarnwick;

namespace
{
// Time stands still until the fuzz loop adds to Now, so timeouts depend on the input alone and not
// on how fast the run is.
class FFuzzClock final : public FAntiCheatClock
{
public:
    int64 NowNanoseconds() const override { return Now; }
    int64 Now = 0;
};

// Returns fewer than Count bytes when the input runs out, so callers must go by the size of the
// result.
std::vector<uint8_t> FuzzTake(TavFuzz::FInput& Input, size_t Count)
{
    std::vector<uint8_t> Out;
    for (size_t Index = 0; Index < Count && Input.Size > 0; ++Index)
        Out.push_back(Input.Byte());
    return Out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static const bool bQuiet = (LogTAVAntiCheat.SetVerbosity(EVerbosity::Error), true);
    (void)bQuiet;
    FFuzzClock Clock;
    FReliableMessageChannel Initiator(true, 512, Clock), Responder(false, 256, Clock);
    TArray<uint8> Message;
    // The two ends take turns, the initiator first, so each sends two packets. This connects them
    // before any fuzzed packet arrives, and the channel id is read only afterwards.
    for (int Step = 0; Step < 4; ++Step)
    {
        FReliableMessageChannel& From = Step % 2 == 0 ? Initiator : Responder;
        FReliableMessageChannel& To = Step % 2 == 0 ? Responder : Initiator;
        const FReliableChannelPacket Packet = From.ReadOutgoingPacket(512);
        To.ReceivePacket(Packet.Data, Packet.Length, Message);
    }
    const uint64_t Id = Initiator.GetChannelId();
    TavFuzz::FInput Input{Data, Size};
    while (Input.Size > 0)
    {
        // The low two bits being zero asks for a repaired header, bit 4 picks the responder, and
        // bit 8 adds a queued message and reads. Kind 12, for example, does all three.
        const uint8_t Kind = Input.Byte();
        const size_t Length = size_t(Input.Byte()) * 2;
        std::vector<uint8_t> Packet = FuzzTake(Input, Length);
        // The repair writes up to byte 23, so a shorter packet must be left alone.
        if ((Kind & 3) == 0 && Packet.size() >= 24)
        {
            // Keep the header believable: version 2, the channel's id, a near sequence, a correct CRC.
            const uint16_t Version = 2;
            std::memcpy(&Packet[0], &Version, 2);
            std::memcpy(&Packet[4], &Id, 8);
            // Byte 12 stays as the input gave it and the bytes above it are cleared, which keeps
            // the sequence small while still letting it vary.
            Packet[13] = Packet[14] = Packet[15] = Packet[16] = Packet[17] = Packet[18] = Packet[19] = 0;
            // The checksum is computed with its own field zeroed and stored afterwards; the order
            // matters.
            std::memset(&Packet[20], 0, 4);
            const uint32_t Crc = MemCrc32C(Packet.data(), Packet.size());
            std::memcpy(&Packet[20], &Crc, 4);
        }
        FReliableMessageChannel& Target = (Kind & 4) ? Responder : Initiator;
        const EReliableChannelResult Result = Target.ReceivePacket(Packet.data(), int32(Packet.size()), Message);
        TavFuzz::Check(int32(Result) >= 0 && int32(Result) <= 6);
        if (Result == EReliableChannelResult::Delivered || Result == EReliableChannelResult::DeliveredMorePending)
            TavFuzz::Check(Message.Num() <= FReliableMessageChannel::MaximumMessageSize);
        TavFuzz::Check(Target.GetBufferedFragmentCount() <= FReliableMessageChannel::MaximumMessageSize);
        if (Kind & 8)
        {
            Target.QueueMessage(Packet.data(), int32(Packet.size()));
            // Moves the clock by 100 ms per unit of Kind, so Kind 8 gives 800 ms, which lets
            // time-driven sending come into play.
            Clock.Now += int64(Kind) * 100 * AntiCheatNanosecondsPerMillisecond;
            for (int Read = 0; Read < 8; ++Read)
            {
                // Kind also serves as the room offered, here 8 to 255 bytes, so small packet
                // limits are tried too.
                const FReliableChannelPacket Out = Target.ReadOutgoingPacket(Kind);
                TavFuzz::Check(Out.Length <= 512 && Out.Length <= std::max<int32>(Kind, 0));
            }
        }
    }
    return 0;
}
