/// \file The reliable message channel against the test protection runtime's own responder, through a lossy and
/// reordering shim, and every malformed or out-of-place packet against the channel's own two roles.
#include "Sdk/Services/AntiCheat/Common/ReliableMessageChannel.h"
#include "Core/Hash/Crc32c.h"
#include "ManualAntiCheatClock.h"
#include "Sdk/Services/AntiCheat/Common/AntiCheatMessageFrame.h"
#include "Sdk/Services/AntiCheat/Common/ProtectionRuntime.h"
#include "TestProtectionRuntimeLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <random>
#include <vector>

using namespace Vell::Tarnwick;
using FChannelBytes = std::vector<uint8_t>;

namespace
{
using FChannelTestClock = TavTest::FManualAntiCheatClock;

FChannelBytes ChannelPacket(uint16_t Flags, uint64_t Id, uint64_t Sequence, const FChannelBytes& Payload = {})
{
    FChannelBytes Packet(24 + Payload.size());
    const uint16_t Version = 2;
    std::memcpy(&Packet[0], &Version, 2);
    std::memcpy(&Packet[2], &Flags, 2);
    std::memcpy(&Packet[4], &Id, 8);
    std::memcpy(&Packet[12], &Sequence, 8);
    std::copy(Payload.begin(), Payload.end(), Packet.begin() + 24);
    const uint32_t Crc = MemCrc32C(Packet.data(), Packet.size());
    std::memcpy(&Packet[20], &Crc, 4);
    return Packet;
}

uint16_t ChannelFlagsOf(const FChannelBytes& Packet)
{
    uint16_t Flags;
    std::memcpy(&Flags, &Packet[2], 2);
    return Flags;
}

uint64_t ChannelSequenceOf(const FChannelBytes& Packet)
{
    uint64_t Sequence;
    std::memcpy(&Sequence, &Packet[12], 8);
    return Sequence;
}

// A message frame {total length, 1, CRC-32C} around Payload, as both ends write them.
FChannelBytes ChannelFrame(const FChannelBytes& Payload)
{
    FChannelBytes Frame(12 + Payload.size());
    const uint32_t Length = uint32_t(Frame.size()), One = 1;
    std::memcpy(&Frame[0], &Length, 4);
    std::memcpy(&Frame[4], &One, 4);
    std::copy(Payload.begin(), Payload.end(), Frame.begin() + 12);
    const uint32_t Crc = MemCrc32C(Frame.data(), Frame.size());
    std::memcpy(&Frame[8], &Crc, 4);
    return Frame;
}

FChannelBytes ChannelRead(FReliableMessageChannel& Channel, int32 Limit = 256)
{
    const FReliableChannelPacket Packet = Channel.ReadOutgoingPacket(Limit);
    return FChannelBytes(Packet.Data, Packet.Data + Packet.Length);
}

EReliableChannelResult ChannelFeed(FReliableMessageChannel& Channel, const FChannelBytes& Packet,
                                   TArray<uint8>* Out = nullptr)
{
    TArray<uint8> Ignored;
    return Channel.ReceivePacket(Packet.data(), int32(Packet.size()), Out ? *Out : Ignored);
}

// Runs the two library roles through the handshake.
void ConnectChannelPair(FReliableMessageChannel& Initiator, FReliableMessageChannel& Responder)
{
    ChannelFeed(Responder, ChannelRead(Initiator)); // request
    ChannelFeed(Initiator, ChannelRead(Responder)); // reply
    ChannelFeed(Responder, ChannelRead(Initiator)); // confirmation
    ChannelFeed(Initiator, ChannelRead(Responder)); // established
    ASSERT_TRUE(Initiator.IsConnected());
}

// The library's two roles, connected, on a hand-set clock.
class ConnectedChannels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ConnectChannelPair(Initiator, Responder);
        Id = Initiator.GetChannelId();
    }
    FChannelTestClock Clock;
    FReliableMessageChannel Initiator{true, 512, Clock};
    FReliableMessageChannel Responder{false, 512, Clock};
    uint64_t Id = 0;
};

// The library's initiator on one side, the test runtime's responder on the other, its packets arriving through the
// MessageToServer callback during the runtime's pump.
class ChannelAgainstRuntime : public TavTest::FProtectionRuntimeTest
{
protected:
    void SetUp() override
    {
        FProtectionRuntimeTest::SetUp();
        ASSERT_EQ(Runtime.Connect({}), TAV_Success);
        FProtectionSessionParams Params;
        Params.MessageToServer = &ChannelAgainstRuntime::Collect;
        Params.ClientData = this;
        ASSERT_EQ(Runtime.BeginSession(nullptr, &Params), TAV_Success);
    }

    static void Collect(const FProtectionCallbackData* Data)
    {
        auto* Self = static_cast<ChannelAgainstRuntime*>(Data->ClientData);
        Self->FromRuntime.emplace_back(Data->MessageData, Data->MessageData + Data->MessageLength);
    }

    void ToRuntime(const FChannelBytes& Packet)
    {
        const FProtectionReceiveMessageOptions Options{1, uint32(Packet.size()), Packet.data()};
        ASSERT_EQ(Runtime.ReceiveMessageFromServer(&Options), TAV_Success);
    }

    void AdvanceMs(int64 Milliseconds)
    {
        Clock.AdvanceMs(Milliseconds);
        Control.SetTimeMilliseconds(uint64_t(Clock.Now / AntiCheatNanosecondsPerMillisecond));
    }

    // One exchange both ways; Drop decides per packet (direction, index) whether the shim loses it, and every
    // second surviving packet of a batch swaps places with the one before it.
    void Exchange(const std::function<bool(bool, int)>& Drop = nullptr)
    {
        std::vector<FChannelBytes> Out;
        for (FChannelBytes Packet = ChannelRead(Channel); !Packet.empty(); Packet = ChannelRead(Channel))
            Out.push_back(std::move(Packet));
        Shuffle(Out, true, Drop);
        for (const FChannelBytes& Packet : Out)
            ToRuntime(Packet);
        FromRuntime.clear();
        Runtime.Pump();
        std::vector<FChannelBytes> In = FromRuntime;
        Shuffle(In, false, Drop);
        for (const FChannelBytes& Packet : In)
        {
            TArray<uint8> Message;
            // After a 3 the owner takes the other buffered messages with empty inputs.
            for (EReliableChannelResult Result = ChannelFeed(Channel, Packet, &Message);
                 Result == EReliableChannelResult::Delivered || Result == EReliableChannelResult::DeliveredMorePending;
                 Result = ChannelFeed(Channel, {}, &Message))
                Delivered.emplace_back(Message.GetData(), Message.GetData() + Message.Num());
        }
    }

    void Shuffle(std::vector<FChannelBytes>& Packets, bool bOutbound, const std::function<bool(bool, int)>& Drop)
    {
        if (!Drop)
            return;
        std::vector<FChannelBytes> Kept;
        for (size_t Index = 0; Index < Packets.size(); ++Index)
        {
            if (!Drop(bOutbound, PacketCounter++))
                Kept.push_back(std::move(Packets[Index]));
        }
        for (size_t Index = 1; Index < Kept.size(); Index += 2)
            std::swap(Kept[Index - 1], Kept[Index]);
        Packets = std::move(Kept);
    }

    void Handshake()
    {
        for (int Round = 0; Round < 4 && !Channel.IsConnected(); ++Round)
            Exchange();
        ASSERT_TRUE(Channel.IsConnected());
    }

    FChannelTestClock Clock;
    FReliableMessageChannel Channel{true, 512, Clock};
    std::vector<FChannelBytes> FromRuntime;
    std::vector<FChannelBytes> Delivered;
    int PacketCounter = 0;
};
} // namespace

TEST_F(ChannelAgainstRuntime, HandshakeAgreesOnTheInitiatorsIdAndTheFirstMessageIsAnswered)
{
    Handshake();
    EXPECT_EQ(Control.GetChannelId(), Channel.GetChannelId());
    // The responder connects on the first data packet with the adopted id: the server's {5, 10, 0}.
    const FChannelBytes Hello = {5, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0};
    const FChannelBytes Frame = ChannelFrame(Hello);
    Channel.QueueMessage(Frame.data(), int32(Frame.size()));
    Exchange();
    Exchange();
    EXPECT_EQ(Control.IsConnected(), 1);
    ASSERT_EQ(Control.Received(), std::vector<FChannelBytes>{Hello});
    // Its answer, the initial message (type 11), arrives framed, once.
    ASSERT_EQ(Delivered.size(), 1u);
    ASSERT_GE(Delivered[0].size(), 12u + 64u);
    uint32_t Type;
    std::memcpy(&Type, &Delivered[0][16], 4);
    EXPECT_EQ(Type, 11u);
    EXPECT_EQ(FAntiCheatMessageFrame::Check(Delivered[0].data(), int32(Delivered[0].size())),
              EAntiCheatFrameCheck::Valid)
        << "the runtime's own frame passes the library's check";
    EXPECT_EQ(Channel.GetUnacknowledgedCount(), 0);
}

TEST_F(ChannelAgainstRuntime, TheRuntimeRegistersWithTheTokenItIsSentThenNumbersItsMessages)
{
    Handshake();
    auto Send = [&](const FChannelBytes& Payload)
    {
        const FChannelBytes Frame = ChannelFrame(Payload);
        Channel.QueueMessage(Frame.data(), int32(Frame.size()));
        Exchange();
        Exchange();
    };
    auto Word = [](const FChannelBytes& Frame, size_t Offset)
    {
        uint32_t Value;
        std::memcpy(&Value, &Frame[12 + Offset], 4);
        return Value;
    };
    Send({5, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(Delivered.size(), 1u);
    // The backend's token payload: at least 80 bytes, flags bit 0, the token at bytes 32 to 63.
    FChannelBytes TokenPayload(80, 0);
    TokenPayload[8] = 1;
    for (int Index = 0; Index < 32; ++Index)
        TokenPayload[size_t(32 + Index)] = uint8_t(0xC0 + Index);
    Send(TokenPayload);
    Control.SendClientMessage(12, reinterpret_cast<const uint8_t*>("body"), 4);
    Exchange();
    Exchange();
    ASSERT_EQ(Delivered.size(), 3u);
    const uint32_t Types[] = {11, 13, 12};
    for (size_t Index = 0; Index < 3; ++Index)
    {
        EXPECT_EQ(Word(Delivered[Index], 4), Types[Index]);
        EXPECT_EQ(Word(Delivered[Index], 8) & 1, 1u) << "carries sequence and token";
        EXPECT_EQ(Word(Delivered[Index], 12), Word(Delivered[0], 12) + Index) << "consecutive sequence numbers";
    }
    EXPECT_TRUE(std::equal(TokenPayload.begin() + 32, TokenPayload.begin() + 64, Delivered[1].begin() + 12 + 32));
    EXPECT_TRUE(std::equal(TokenPayload.begin() + 32, TokenPayload.begin() + 64, Delivered[2].begin() + 12 + 32));
    EXPECT_EQ(std::string(Delivered[2].end() - 4, Delivered[2].end()), "body");
}

TEST_F(ChannelAgainstRuntime, A500ByteMessageAtLimit256GoesOutAsThreeNumberedFragments)
{
    Handshake();
    FChannelBytes Payload(488);
    for (size_t Index = 0; Index < Payload.size(); ++Index)
        Payload[Index] = uint8_t(Index * 7);
    const FChannelBytes Frame = ChannelFrame(Payload);
    ASSERT_EQ(Frame.size(), 500u);
    Channel.QueueMessage(Frame.data(), int32(Frame.size()));
    EXPECT_TRUE(ChannelRead(Channel, 24).empty()) << "24 bytes leave no room for a data byte";
    std::vector<FChannelBytes> Packets;
    for (FChannelBytes Packet = ChannelRead(Channel); !Packet.empty(); Packet = ChannelRead(Channel))
        Packets.push_back(Packet);
    ASSERT_EQ(Packets.size(), 3u);
    const size_t Sizes[] = {232, 232, 36};
    const uint16_t Flags[] = {0x01, 0x00, 0x02};
    for (size_t Index = 0; Index < 3; ++Index)
    {
        EXPECT_EQ(Packets[Index].size(), 24 + Sizes[Index]);
        EXPECT_EQ(ChannelFlagsOf(Packets[Index]), Flags[Index]);
        EXPECT_EQ(ChannelSequenceOf(Packets[Index]), ChannelSequenceOf(Packets[0]) + Index);
    }
    for (const FChannelBytes& Packet : Packets)
        ToRuntime(Packet);
    EXPECT_EQ(Control.Received(), std::vector<FChannelBytes>{Payload});
    EXPECT_EQ(Control.GetRejectedCount(), 0);
    Runtime.Pump();
    for (const FChannelBytes& Packet : FromRuntime)
        ChannelFeed(Channel, Packet);
    EXPECT_EQ(Channel.GetUnacknowledgedCount(), 0) << "the runtime acknowledged every fragment";
}

TEST_F(ChannelAgainstRuntime, LossAndReorderingDeliverEveryMessageOnceInOrderBothWays)
{
    Handshake();
    std::vector<FChannelBytes> Sent, RuntimeSent;
    for (int Index = 0; Index < 12; ++Index)
    {
        FChannelBytes Payload(size_t(20 + Index * 97), uint8_t(2 * Index)); // even bytes: no flag the runtime acts on
        Sent.push_back(Payload);
        const FChannelBytes Frame = ChannelFrame(Payload);
        Channel.QueueMessage(Frame.data(), int32(Frame.size()));
        FChannelBytes Back(size_t(30 + Index * 61), uint8_t(0x80 + Index));
        RuntimeSent.push_back(ChannelFrame(Back));
    }
    // Every third packet lost, in both directions, and neighbours swapped; a second of time per round.
    const auto Lossy = [](bool, int Index) { return Index % 3 == 1; };
    for (int Round = 0; Round < 80 && (Control.GetReceivedCount() < 12 || Delivered.size() < 12); ++Round)
    {
        if (Round == 1)
        {
            for (const FChannelBytes& Frame : RuntimeSent)
                Control.SendFramedMessage(Frame.data() + 12, uint32_t(Frame.size() - 12));
        }
        Exchange(Lossy);
        AdvanceMs(1000);
    }
    EXPECT_EQ(Control.Received(), Sent);
    EXPECT_EQ(Delivered, RuntimeSent);
}

TEST_F(ChannelAgainstRuntime, HandshakeIsRepeatedAfter3000MsAndDataAfter10000Ms)
{
    const FChannelBytes Request = ChannelRead(Channel);
    ASSERT_EQ(Request.size(), 24u);
    EXPECT_EQ(ChannelFlagsOf(Request), 0x0B);
    EXPECT_FALSE(Channel.HasOutput());
    AdvanceMs(3000);
    EXPECT_TRUE(ChannelRead(Channel).empty()) << "not more than 3,000 ms yet";
    AdvanceMs(1);
    EXPECT_TRUE(Channel.HasOutput());
    EXPECT_EQ(ChannelRead(Channel), Request);

    ToRuntime(Request);
    Handshake();
    const FChannelBytes Frame = ChannelFrame(FChannelBytes(40, 1));
    Channel.QueueMessage(Frame.data(), int32(Frame.size()));
    const FChannelBytes Data = ChannelRead(Channel); // lost on the way
    ASSERT_FALSE(Data.empty());
    AdvanceMs(10000);
    EXPECT_FALSE(Channel.HasOutput());
    AdvanceMs(1);
    EXPECT_TRUE(Channel.HasOutput());
    EXPECT_EQ(ChannelRead(Channel), Data) << "a retransmission repeats the first transmission byte for byte";
    EXPECT_TRUE(ChannelRead(Channel).empty());
}

TEST_F(ConnectedChannels, MalformedAndOutOfPlacePacketsGetTheirCodesAndChangeNothing)
{
    FChannelBytes Good = ChannelPacket(0x03, Id, 0, {1, 2, 3});
    FChannelBytes BadCrc = Good;
    BadCrc.back() ^= 1;
    FChannelBytes VersionZero = Good;
    VersionZero[0] = 0;
    const uint32_t Crc = 0;
    std::memcpy(&VersionZero[20], &Crc, 4);
    const uint32_t Fixed = MemCrc32C(VersionZero.data(), VersionZero.size());
    std::memcpy(&VersionZero[20], &Fixed, 4);
    const struct
    {
        const char* Name;
        FChannelBytes Packet;
        EReliableChannelResult Expected;
    } Cases[] = {
        {"empty", {}, EReliableChannelResult::Consumed},
        {"23 bytes", FChannelBytes(Good.begin(), Good.begin() + 23), EReliableChannelResult::Malformed},
        {"truncated payload", FChannelBytes(Good.begin(), Good.end() - 1), EReliableChannelResult::Malformed},
        {"version 0", VersionZero, EReliableChannelResult::Malformed},
        {"channel id 0", ChannelPacket(0x03, 0, 0, {1}), EReliableChannelResult::Malformed},
        {"bad CRC", BadCrc, EReliableChannelResult::Malformed},
        {"request once connected", ChannelPacket(0x0B, Id, 0), EReliableChannelResult::Consumed},
        {"confirmation once connected", ChannelPacket(0x23, Id, 5), EReliableChannelResult::Consumed},
        {"another channel", ChannelPacket(0x03, Id + 1, 0, {1}), EReliableChannelResult::Rejected},
        {"acknowledgement of nothing sent", ChannelPacket(0x07, Id, 9), EReliableChannelResult::Rejected},
        {"far ahead", ChannelPacket(0x03, Id, 0x9000, {1}), EReliableChannelResult::MessageTooLarge},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(ChannelFeed(Initiator, Case.Packet), Case.Expected) << Case.Name;
    EXPECT_EQ(Initiator.GetBufferedFragmentCount(), 0);
    EXPECT_TRUE(ChannelRead(Initiator).empty()) << "nothing was acknowledged";

    // Unknown flag bits are carried, not refused; the message still arrives once, and again gives 6 and an ack.
    TArray<uint8> Message;
    EXPECT_EQ(ChannelFeed(Initiator, ChannelPacket(0x83, Id, 0, {7}), &Message), EReliableChannelResult::Delivered);
    EXPECT_EQ(Message.Num(), 1);
    EXPECT_EQ(ChannelFeed(Initiator, ChannelPacket(0x83, Id, 0, {7})), EReliableChannelResult::Rejected);
    EXPECT_EQ(ChannelFlagsOf(ChannelRead(Initiator)), 0x07);
    EXPECT_EQ(ChannelFlagsOf(ChannelRead(Initiator)), 0x07);
    EXPECT_TRUE(ChannelRead(Initiator).empty());
}

TEST_F(ConnectedChannels, TheSenderHoldsBackFragmentsBeyondTheReceiversWindow)
{
    // One-byte fragments: a 40,000-byte message would be 40,000 of them.
    const FChannelBytes Large(40000, 3);
    Initiator.QueueMessage(Large.data(), int32(Large.size()));
    int32 Sent = 0;
    while (ChannelRead(Initiator, 25).size() == 25)
        ++Sent;
    EXPECT_EQ(Sent, FReliableMessageChannel::MaximumMessageSize);
    EXPECT_EQ(Initiator.GetUnacknowledgedCount(), FReliableMessageChannel::MaximumMessageSize);
    // The first acknowledgement does not open the window: the message it belongs to still began too far back.
    EXPECT_EQ(ChannelFeed(Initiator, ChannelPacket(0x07, Id, 0)), EReliableChannelResult::Acknowledged);
    EXPECT_TRUE(ChannelRead(Initiator, 25).empty());
}

TEST(ReliableMessageChannel, HandshakeRolesIgnoreForeignAndRepeatedPackets)
{
    FChannelTestClock Clock;
    FReliableMessageChannel Initiator(true, 512, Clock), Responder(false, 512, Clock);
    const FChannelBytes Request = ChannelRead(Initiator);
    // A reply for another id is dropped: the initiator keeps asking.
    EXPECT_EQ(ChannelFeed(Initiator, ChannelPacket(0x13, Initiator.GetChannelId() + 1, 77)),
              EReliableChannelResult::Consumed);
    Clock.AdvanceMs(3001);
    EXPECT_EQ(ChannelRead(Initiator), Request);
    // Data before any handshake, and a confirmation with the wrong nonce, leave the responder waiting.
    EXPECT_EQ(ChannelFeed(Responder, ChannelPacket(0x03, 5, 0, {1})), EReliableChannelResult::Consumed);
    EXPECT_EQ(ChannelFeed(Responder, ChannelPacket(0x23, 5, 1)), EReliableChannelResult::Consumed);
    EXPECT_TRUE(ChannelRead(Responder).empty());

    ChannelFeed(Responder, Request);
    ChannelFeed(Initiator, ChannelRead(Responder));
    const FChannelBytes Confirmation = ChannelRead(Initiator);
    ChannelFeed(Responder, Confirmation);
    const FChannelBytes Established = ChannelRead(Responder);
    EXPECT_EQ(ChannelFlagsOf(Established), 0x47);
    // A repeated confirmation changes nothing; the established packet repeats every 3 s until data arrives.
    EXPECT_EQ(ChannelFeed(Responder, Confirmation), EReliableChannelResult::Consumed);
    Clock.AdvanceMs(3001);
    EXPECT_EQ(ChannelRead(Responder), Established);
    ChannelFeed(Initiator, Established);
    ASSERT_TRUE(Initiator.IsConnected());
    EXPECT_FALSE(Responder.IsConnected());
    const uint8_t One = 1;
    Initiator.QueueMessage(&One, 1);
    TArray<uint8> Message;
    EXPECT_EQ(ChannelFeed(Responder, ChannelRead(Initiator), &Message), EReliableChannelResult::Delivered);
    EXPECT_TRUE(Responder.IsConnected());
    Clock.AdvanceMs(3001);
    EXPECT_EQ(ChannelFlagsOf(ChannelRead(Responder)), 0x07) << "only the acknowledgement: no more handshake";
    EXPECT_TRUE(ChannelRead(Responder).empty());
}

TEST_F(ConnectedChannels, ReassemblyWaitsForTheFirstFragmentAndRefusesOverlongMessages)
{
    // Reverse order: nothing until the first fragment, then the whole message.
    TArray<uint8> Message;
    EXPECT_EQ(ChannelFeed(Initiator, ChannelPacket(0x02, Id, 2, {3})), EReliableChannelResult::Consumed);
    EXPECT_EQ(ChannelFeed(Initiator, ChannelPacket(0x00, Id, 1, {2})), EReliableChannelResult::Consumed);
    EXPECT_EQ(ChannelFeed(Initiator, ChannelPacket(0x01, Id, 0, {1}), &Message), EReliableChannelResult::Delivered);
    EXPECT_EQ(FChannelBytes(Message.begin(), Message.end()), (FChannelBytes{1, 2, 3}));
    // A later message arriving before an earlier one waits for it (3 = more buffered).
    EXPECT_EQ(ChannelFeed(Initiator, ChannelPacket(0x03, Id, 4, {5})), EReliableChannelResult::Consumed);
    EXPECT_EQ(ChannelFeed(Initiator, ChannelPacket(0x03, Id, 3, {4}), &Message),
              EReliableChannelResult::DeliveredMorePending);
    EXPECT_EQ(Message.Num(), 1);
    EXPECT_EQ(Message[0], 4);
    EXPECT_EQ(ChannelFeed(Initiator, {}, &Message), EReliableChannelResult::Delivered) << "the one still buffered";

    // 36,865 bytes in 488-byte fragments: refused with 5 when the running size passes the limit.
    EReliableChannelResult Last = EReliableChannelResult::Consumed;
    uint64_t Sequence = 5;
    for (int32 Left = 36865; Left > 0 && Last == EReliableChannelResult::Consumed; Left -= 488, ++Sequence)
    {
        const uint16_t Flags = uint16_t((Sequence == 5 ? 0x01 : 0) | (Left <= 488 ? 0x02 : 0));
        Last =
            ChannelFeed(Initiator, ChannelPacket(Flags, Id, Sequence, FChannelBytes(size_t(std::min(Left, 488)), 9)));
    }
    EXPECT_EQ(Last, EReliableChannelResult::MessageTooLarge);
    EXPECT_EQ(Initiator.GetBufferedFragmentCount(), 0);
}

TEST_F(ConnectedChannels, EarlierMessageStillComesFirstWhenTheFirstFragmentIsLost)
{
    TArray<uint8> Message;
    // Message 1 (sequence 1) arrives while message 0 is still missing: it waits instead of overtaking.
    EXPECT_EQ(ChannelFeed(Initiator, ChannelPacket(0x03, Id, 1, {2})), EReliableChannelResult::Consumed);
    EXPECT_EQ(ChannelFeed(Initiator, ChannelPacket(0x03, Id, 0, {1}), &Message),
              EReliableChannelResult::DeliveredMorePending);
    EXPECT_EQ(Message[0], 1);
    EXPECT_EQ(ChannelFeed(Initiator, ChannelPacket(0x03, Id, 2, {3}), &Message),
              EReliableChannelResult::DeliveredMorePending);
    EXPECT_EQ(Message[0], 2) << "the buffered one first";
    // An empty input hands out what is already complete; with nothing left it is 0.
    EXPECT_EQ(ChannelFeed(Initiator, {}, &Message), EReliableChannelResult::Delivered);
    EXPECT_EQ(Message[0], 3);
    EXPECT_EQ(ChannelFeed(Initiator, {}, &Message), EReliableChannelResult::Consumed);
}

TEST(AntiCheatMessageFrame, WrittenFramesMatchTheWireAndBadOnesGetTheirCodes)
{
    const FChannelBytes Payload(20, 0x2A);
    const TArray<uint8> Written = FAntiCheatMessageFrame::Write(Payload.data(), int32(Payload.size()));
    EXPECT_EQ(FChannelBytes(Written.begin(), Written.end()), ChannelFrame(Payload));
    EXPECT_EQ(FAntiCheatMessageFrame::Write(nullptr, 0).Num(), 12);
    const FChannelBytes Good = ChannelFrame(Payload);
    FChannelBytes BadCrc = Good;
    BadCrc[15] ^= 1;
    FChannelBytes Huge = Good;
    const uint32_t Big = 1048577;
    std::memcpy(&Huge[0], &Big, 4);
    FChannelBytes Longer = Good;
    const uint32_t More = uint32_t(Good.size() + 1);
    std::memcpy(&Longer[0], &More, 4);
    const struct
    {
        const char* Name;
        FChannelBytes Frame;
        EAntiCheatFrameCheck Expected;
    } Cases[] = {
        {"good", Good, EAntiCheatFrameCheck::Valid},
        {"11 bytes", FChannelBytes(Good.begin(), Good.begin() + 11), EAntiCheatFrameCheck::Incomplete},
        {"declared above 1 MiB", Huge, EAntiCheatFrameCheck::TooLarge},
        {"fewer bytes than declared", Longer, EAntiCheatFrameCheck::Incomplete},
        {"bad CRC", BadCrc, EAntiCheatFrameCheck::Corrupt},
        {"bare header", ChannelFrame({}), EAntiCheatFrameCheck::Corrupt},
        {"payload under 12", ChannelFrame(FChannelBytes(11, 1)), EAntiCheatFrameCheck::ShortPayload},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(FAntiCheatMessageFrame::Check(Case.Frame.data(), int32(Case.Frame.size())), Case.Expected)
            << Case.Name;
}
