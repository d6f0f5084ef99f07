/// \file DATA_CHANNEL_OPEN: type, channel type, priority, reliability parameter, label and protocol lengths, texts.
#include "LibRtc/WebRtc/Dcep.h"

namespace LibRtc
{
namespace
{
// Turns a channel's settings into the bytes of a DATA_CHANNEL_OPEN message and back. The fixed
// part is 12 bytes with numbers in network byte order, followed by the label and the protocol
// without terminators. The low bits of the channel type say what the 32-bit parameter limits, and
// the top bit marks an unordered channel, so 0x81 is unordered with a retransmission limit.
enum : uint8_t
{
    ChannelReliable = 0x00,
    ChannelRexmit = 0x01,
    ChannelTimed = 0x02,
    ChannelUnorderedBit = 0x80,
};

void Put16(FRtcBytes& Out, uint32_t Value)
{
    Out.push_back(uint8_t(Value >> 8));
    Out.push_back(uint8_t(Value));
}

uint32_t Get16(const uint8_t* At)
{
    return uint32_t(At[0]) << 8 | At[1];
}
} // namespace

FRtcBytes WriteDcepOpen(const FDcepOpen& Open)
{
    FRtcBytes Out;
    Out.push_back(DcepOpen);
    uint8_t Type = ChannelReliable;
    uint32_t Parameter = 0;
    // The message has room for one parameter, so a retransmission limit wins when both limits are
    // set.
    if (Open.MaxRetransmits >= 0)
    {
        Type = ChannelRexmit;
        Parameter = uint32_t(Open.MaxRetransmits);
    }
    else if (Open.MaxPacketLifeTime >= 0)
    {
        Type = ChannelTimed;
        Parameter = uint32_t(Open.MaxPacketLifeTime);
    }
    if (!Open.bOrdered)
        Type |= ChannelUnorderedBit;
    Out.push_back(Type);
    Put16(Out, Open.Priority);
    Put16(Out, Parameter >> 16);
    Put16(Out, Parameter & 0xffff);
    // A longer text is cut to the limit, which also keeps its length within 16 bits.
    const size_t LabelSize = Open.Label.size() < MaxDcepTextBytes ? Open.Label.size() : MaxDcepTextBytes;
    const size_t ProtocolSize = Open.Protocol.size() < MaxDcepTextBytes ? Open.Protocol.size() : MaxDcepTextBytes;
    Put16(Out, uint32_t(LabelSize));
    Put16(Out, uint32_t(ProtocolSize));
    Out.insert(Out.end(), Open.Label.begin(), Open.Label.begin() + ptrdiff_t(LabelSize));
    Out.insert(Out.end(), Open.Protocol.begin(), Open.Protocol.begin() + ptrdiff_t(ProtocolSize));
    return Out;
}

bool ParseDcepOpen(const uint8_t* Data, size_t Size, FDcepOpen& Out)
{
    if (Data == nullptr || Size < 12 || Data[0] != DcepOpen)
        return false;
    const uint8_t Type = Data[1];
    const uint8_t Kind = Type & uint8_t(~ChannelUnorderedBit);
    if (Kind > ChannelTimed)
        return false;
    const uint32_t Parameter = Get16(Data + 4) << 16 | Get16(Data + 6);
    const size_t LabelSize = Get16(Data + 8);
    const size_t ProtocolSize = Get16(Data + 10);
    // Both lengths are bounded before they are added. A 4-byte label with no protocol needs
    // exactly 16 bytes; a message of 15 or 17 is refused.
    if (LabelSize > MaxDcepTextBytes || ProtocolSize > MaxDcepTextBytes || 12 + LabelSize + ProtocolSize != Size)
        return false;
    FDcepOpen Open;
    Open.bOrdered = (Type & ChannelUnorderedBit) == 0;
    Open.Priority = uint16_t(Get16(Data + 2));
    // Negative means unset in FDcepOpen, so a parameter of 0xffffffff is held at 0x7fffffff rather
    // than turning into -1.
    if (Kind == ChannelRexmit)
        Open.MaxRetransmits = int32_t(Parameter > 0x7fffffffu ? 0x7fffffffu : Parameter);
    else if (Kind == ChannelTimed)
        Open.MaxPacketLifeTime = int32_t(Parameter > 0x7fffffffu ? 0x7fffffffu : Parameter);
    Open.Label.assign(reinterpret_cast<const char*>(Data + 12), LabelSize);
    Open.Protocol.assign(reinterpret_cast<const char*>(Data + 12 + LabelSize), ProtocolSize);
    Out = std::move(Open);
    return true;
}
} // namespace LibRtc
