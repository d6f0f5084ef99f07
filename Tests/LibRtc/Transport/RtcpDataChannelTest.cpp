/// \file The conference data channel's TLV form (written bytes, the chunk limit, partial sending, malformed
/// messages) and the channel itself between two of our connections: open-state gating, the ready announcements
/// on the game thread, a chunk cut to the limit and messages from the far side parsed or dropped.
#include "LibRtc/Transport/RtcpDataChannel.h"
#include "../Core/RtcCoreTesting.h"
#include "../WebRtc/RtcTestPeers.h"
#include "LibRtc/Transport/TlvMessage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace LibRtc
{
namespace
{
// Copies the bytes into a standard vector so that the tests can compare them with literal lists
// and print them on a mismatch.
std::vector<uint8> TlvBytesOf(const LibRtc::FRtcBytes& Bytes)
{
    return {Bytes.begin(), Bytes.end()};
}

// Game-thread stand-in: tasks posted by the notification executor, run when the test says.
struct FTlvGameQueue
{
    // May be called from any thread. The task is stored and the waiter woken; nothing runs here.
    void Post(TCallable<void()> Task)
    {
        std::lock_guard Guard(Lock);
        Tasks.push_back(std::move(Task));
        Posted.notify_all();
    }
    // The list is swapped out under the lock and run without it, because a task may post again and
    // the mutex is not recursive. What a task posts waits for the next call.
    void RunAll()
    {
        std::vector<TCallable<void()>> Taken;
        {
            std::lock_guard Guard(Lock);
            Taken.swap(Tasks);
        }
        for (auto& Task : Taken)
            Task();
    }
    // Runs what is posted until Done holds: the channel posts from its own thread, after its state is visible.
    bool RunUntil(const std::function<bool()>& Done, std::chrono::milliseconds Timeout)
    {
        // The deadline is set once, so a steady stream of posts cannot stretch the wait beyond the
        // timeout.
        const auto Deadline = std::chrono::steady_clock::now() + Timeout;
        for (RunAll(); !Done(); RunAll())
        {
            std::unique_lock Guard(Lock);
            // The queue is tested under the lock, so a task posted between RunAll and this wait is
            // not missed. On timeout no task has run since Done was last false, so it need not be
            // asked again.
            if (!Posted.wait_until(Guard, Deadline, [this] { return !Tasks.empty(); }))
                return false;
        }
        return true;
    }
    std::mutex Lock;
    std::condition_variable Posted;
    std::vector<TCallable<void()>> Tasks;
};
} // namespace

TEST(TlvMessage, WritesElementsInOrderWithinTheChunk)
{
    LibRtc::FRtcBytes Out;
    const uint8 Abc[] = {'a', 'b', 'c'};
    // The result counts payload bytes, not the message: 3 here, though the message takes 7.
    ASSERT_EQ(WriteTlvMessage(Out, TlvChunkLimit, {Abc, 3}, FDataSendOptions()), uint16(3));
    // An element is a two-byte type and a two-byte length, high byte first, then the data: type 1,
    // length 3, "abc".
    EXPECT_EQ(TlvBytesOf(Out), (std::vector<uint8>{0, 1, 0, 3, 'a', 'b', 'c'}));

    FDataSendOptions Header;
    Header.TextField = u"t";
    Header.TextListField.Add(u"x");
    // An empty list entry writes no element. The message is 5 bytes for "t", 5 for "x", 6 for "yz"
    // and 5 for the payload, 21 in all.
    Header.TextListField.Add(u"");
    Header.TextListField.Add(u"yz");
    ASSERT_EQ(WriteTlvMessage(Out, TlvChunkLimit, {Abc, 1}, Header), uint16(1));
    EXPECT_EQ(TlvBytesOf(Out),
              (std::vector<uint8>{0, 2, 0, 1, 't', 0, 3, 0, 1, 'x', 0, 3, 0, 2, 'y', 'z', 0, 1, 0, 1, 'a'}));

    // Payload sizes against the 1174-byte limit: what is carried, and the message size.
    std::vector<uint8> Big(2000, 0x42);
    // The payload's element header takes 4 bytes of the chunk: 1174 leaves 1170, 100 leaves 96 and
    // 5 leaves 1. With 4 or 0 nothing can be carried, and the result is an empty optional rather
    // than zero.
    const struct
    {
        int32 Size;
        size_t Chunk;
        TOptionalValue<uint16> Carried;
        size_t MessageSize;
    } Cases[] = {
        {2000, TlvChunkLimit, 1170, 1174},
        {1170, TlvChunkLimit, 1170, 1174},
        {1171, TlvChunkLimit, 1170, 1174},
        {2000, 100, 96, 100},
        {10, 5, 1, 5},
        {10, 4, {}, 0},
        {10, 0, {}, 0},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.Size << " in " << Case.Chunk);
        const TOptionalValue<uint16> Carried = WriteTlvMessage(Out, Case.Chunk, {Big.data(), Case.Size}, {});
        EXPECT_EQ(Carried, Case.Carried);
        // The size is compared only when something was carried, so the zeros in the last two rows
        // are not checked.
        if (Carried)
            EXPECT_EQ(Out.size(), Case.MessageSize);
    }
    // A header as large as the chunk leaves no room for payload.
    FDataSendOptions Long;
    // The text's element takes 4 + 1170 = 1174 bytes, the whole chunk, so not even the payload's
    // header fits.
    Long.TextField = FWideString(std::u16string(1170, u'a').c_str());
    EXPECT_FALSE(WriteTlvMessage(Out, TlvChunkLimit, {Abc, 3}, Long));
}

TEST(TlvMessage, ParsesOnlyExactMessages)
{
    // One to three bytes left over cannot form an element header, so the whole message fails even
    // if the elements before were good. A length of 5 with 2 bytes left fails as well. Unknown
    // types are skipped by their length, and a repeated payload replaces the earlier one.
    const struct
    {
        const char* Name;
        std::vector<uint8> Bytes;
        bool bParsed;
        std::string Payload;
        std::u16string Text;
    } Cases[] = {
        {"empty", {}, false, "", u""},
        {"one trailing byte", {0, 1, 0, 1, 'a', 9}, false, "", u""},
        {"three trailing bytes", {0, 1, 0, 1, 'a', 0, 1, 0}, false, "", u""},
        {"length past the end", {0, 1, 0, 5, 'a', 'b'}, false, "", u""},
        {"payload", {0, 1, 0, 3, 'a', 'b', 'c'}, true, "abc", u""},
        {"list entry only", {0, 3, 0, 1, 'x'}, true, "", u""},
        {"second payload wins", {0, 1, 0, 1, 'a', 0, 1, 0, 2, 'b', 'c'}, true, "bc", u""},
        {"text and unknown type", {0, 2, 0, 2, 'h', 'i', 0x7f, 0, 0, 0, 0, 1, 0, 1, 'z'}, true, "z", u"hi"},
        {"empty payload element", {0, 1, 0, 0}, true, "", u""},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // A new view for each case keeps a field left over from the previous message from passing
        // as this one's.
        FTlvMessageView View;
        EXPECT_EQ(ParseTlvMessage(Case.Bytes.data(), Case.Bytes.size(), View), Case.bParsed);
        if (!Case.bParsed)
            continue;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(View.Payload), View.PayloadSize), Case.Payload);
        EXPECT_EQ(std::u16string(*View.Text), Case.Text);
    }
}

// Builds on the log fixture because the test counts the lines written for malformed messages.
class RtcpDataChannelPair : public TavTest::FRtcCoreLogTest
{
};

TEST_F(RtcpDataChannelPair, FramesChunksAndParsesTheFarSide)
{
    using namespace RtcTest;
    LibRtc::FPeerConnectionFactory FactoryA(LoopbackOptions());
    LibRtc::FPeerConnectionFactory FactoryB(LoopbackOptions());
    ASSERT_TRUE(FactoryA.Start() && FactoryB.Start());
    FOurPeer A(FactoryA);
    FOurPeer B(FactoryB);
    ASSERT_TRUE(A.Create() && B.Create());

    std::shared_ptr<LibRtc::FDataChannel> Raw;
    A.OnSignaling(
        [&]
        {
            // Each side creates its own end from the same negotiated setup, so neither has to wait
            // for the other to announce the channel.
            const LibRtc::FDataChannelInit Init = Negotiated(1);
            auto Made = A.Connection->CreateDataChannelOrError("DataChannelLabel", &Init);
            if (Made.IsOk())
                Raw = Made.MoveValue();
        });
    ASSERT_TRUE(Raw);
    const std::shared_ptr<FChannelProbe> Far = B.AddChannel("DataChannelLabel", Negotiated(1));
    ASSERT_TRUE(Far);

    // The queue and the records below are captured by reference in the channel's callbacks, so
    // they are declared before the channel and outlive it.
    FTlvGameQueue Game;
    // Messages arrive on another thread and need this lock. Announcements run inside the game
    // queue on the test's own thread, so their list needs none.
    std::mutex ReceivedLock;
    std::condition_variable ReceivedChanged;
    std::vector<std::pair<std::string, std::u16string>> Received;
    std::vector<uint64> Announced;
    FRtcpDataChannelCallbacks Callbacks;
    Callbacks.OnReadySendData = [&Announced](uint64 Bytes) { Announced.push_back(Bytes); };
    Callbacks.OnMessage = [&](const FRtcpReceivedData& Data, const TSharedPointer<FRtcpReceivedDataHolder>& Holder)
    {
        // The view points at the holder's own memory, so bytes wanted after the callback need the
        // holder or a copy; the test copies them.
        EXPECT_EQ(Data.Payload, Holder->GetPayload());
        std::lock_guard Guard(ReceivedLock);
        Received.emplace_back(std::string(reinterpret_cast<const char*>(Data.Payload), Data.PayloadSize),
                              std::u16string(*Data.Text));
        ReceivedChanged.notify_all();
    };
    LibRtc::FRtcThread& Signaling = FactoryA.GetSignalingThread();
    TSharedPointer<FRtcpDataChannel<FOutgoingDirection>> Channel = FRtcpDataChannel<FOutgoingDirection>::Create(
        Raw, std::move(Callbacks),
        [&Signaling](TCallable<void()> Task)
        {
            // A task that already comes from the signalling thread runs at once instead of being
            // queued behind its caller.
            if (Signaling.IsCurrent())
                Task();
            else
                Signaling.PostTask(std::move(Task));
        },
        [&Game](TCallable<void()> Task) { Game.Post(std::move(Task)); });
    ASSERT_TRUE(Channel);

    // Not open yet: refused, nothing sent.
    const std::vector<uint8> Big(2000, 0x37);
    // Starts at a value no call here would report, so the zero below shows that a refused push
    // also writes the count.
    uint64 Sent = 99;
    EXPECT_EQ(Channel->PushData({Big.data(), 10}, {}, Sent), EResultCode::BrokenStreaming);
    EXPECT_EQ(Sent, 0u);

    ASSERT_TRUE(ConnectOurs(A, B));
    ASSERT_TRUE(Far->WaitForState(LibRtc::EDataState::Open, 15000));
    // The open state announces its room on the game side; the announcement follows the ready flag.
    ASSERT_TRUE(Game.RunUntil([&] { return !Announced.empty(); }, std::chrono::seconds(15)));
    ASSERT_TRUE(Channel->IsReady());
    // The room announced is the whole chunk of 1174 bytes, header included, not the 1170 of
    // payload that fit in it.
    EXPECT_EQ(Announced, (std::vector<uint64>{1174}));

    // 2000 bytes: 1170 go out in one 1174-byte message with partial sending, none without. Bad lengths are
    // refused whole.
    FDataSendOptions Partial;
    Partial.bAllowPartial = true;
    EXPECT_EQ(Channel->PushData({Big.data(), 2000}, {}, Sent), EResultCode::MessageIsTooBig);
    EXPECT_EQ(Sent, 0u);
    EXPECT_EQ(Channel->PushData({Big.data(), 2000}, Partial, Sent), EResultCode::Success);
    EXPECT_EQ(Sent, 1170u);
    // An empty push counts as success with zero bytes sent, and the sizes checked below include no
    // message for it.
    EXPECT_EQ(Channel->PushData({Big.data(), 0}, Partial, Sent), EResultCode::Success);
    EXPECT_EQ(Sent, 0u);
    EXPECT_EQ(Channel->PushData({Big.data(), -1}, Partial, Sent), EResultCode::MessageIsTooBig);
    // 65536 is one more than a 16-bit length can hold. Partial sending does not rescue it,
    // although 2000 bytes are cut to fit; a negative length and a null pointer with a length get
    // the same code.
    EXPECT_EQ(Channel->PushData({Big.data(), 65536}, Partial, Sent), EResultCode::MessageIsTooBig);
    EXPECT_EQ(Channel->PushData({nullptr, 4}, Partial, Sent), EResultCode::MessageIsTooBig);
    ASSERT_TRUE(Far->WaitForCount(1, 5000));
    EXPECT_EQ(Far->TakeSizes(), (std::vector<size_t>{1174}));
    // Announcements reach the list only when the queue is run. Their number after a send is not
    // fixed, so the check asks for at least one more.
    Game.RunAll();
    EXPECT_GE(Announced.size(), 2u);

    // From the far side: good messages reach the callable, malformed ones are dropped with a line.
    AdmitAllRtcLines();
    auto FarSend = [&](std::vector<uint8> Bytes)
    {
        LibRtc::FDataBuffer Buffer;
        Buffer.Data.assign(Bytes.begin(), Bytes.end());
        B.OnSignaling([&] { EXPECT_TRUE(Far->Channel->Send(Buffer)); });
    };
    // The first message claims 5 bytes and has 1, and the third has a byte left over. Good
    // messages follow both, showing that a dropped message does not stop the channel.
    FarSend({0, 1, 0, 5, 'a'});
    FarSend({0, 2, 0, 2, 'h', 'i', 0, 1, 0, 2, 'o', 'k'});
    FarSend({0, 1, 0, 1, 'a', 0});
    FarSend({0, 1, 0, 3, 'e', 'n', 'd'});
    {
        std::unique_lock Guard(ReceivedLock);
        // With messages kept in order, having "end" means that both malformed ones have been
        // handled, so the count of log lines below is complete.
        ASSERT_TRUE(ReceivedChanged.wait_for(Guard, std::chrono::seconds(5), [&] { return Received.size() >= 2; }));
        EXPECT_EQ(Received, (std::vector<std::pair<std::string, std::u16string>>{{"ok", u"hi"}, {"end", u""}}));
    }
    size_t ParseFailures = 0;
    for (const std::u16string& Line : RtcLines())
    {
        if (Line ==
            u"LibRTCRTCP: LibRtc::FRtcpDataChannel<struct LibRtc::FOutgoingDirection>::OnMessage: failed to parse "
            u"tlv message")
            ++ParseFailures;
    }
    EXPECT_EQ(ParseFailures, 2u);

    // The channel is released on the signalling thread, and tasks still queued run after it is
    // gone, so a late announcement must cope without it.
    A.OnSignaling([&] { Channel = nullptr; });
    Game.RunAll();
}
} // namespace LibRtc
