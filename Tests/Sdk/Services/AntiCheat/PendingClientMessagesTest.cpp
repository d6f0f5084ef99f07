/// \file The anti-cheat server's pending client messages: batch order, the byte limit, the batch interval, failed
/// batches, the answers matched by ack id, unreadable answers and the answers a batch never got.
#include "Sdk/Services/AntiCheat/Server/PendingClientMessages.h"

#include "Sdk/Services/AntiCheat/Server/AntiCheatServerBatch_generated.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace Vell::Tarnwick;

namespace
{
struct FPendingAnswer
{
    uint64_t AckId;
    int8_t Kind = 0;
    bool bHasAckField = true;
};

TArray<uint8> PendingAnswerBody(const std::vector<FPendingAnswer>& Answers)
{
    flatbuffers::FlatBufferBuilder Builder(256);
    std::vector<flatbuffers::Offset<TavAntiCheat::ClientMessageAnswer>> Elements;
    for (const FPendingAnswer& Answer : Answers)
    {
        TavAntiCheat::ClientMessageAnswerBuilder Element(Builder);
        if (Answer.bHasAckField)
            Element.add_ack_id(Answer.AckId);
        Element.add_kind(Answer.Kind);
        Elements.push_back(Element.Finish());
    }
    Builder.Finish(TavAntiCheat::CreateClientMessageBatchResponse(Builder, Builder.CreateVector(Elements)));
    return TArray<uint8>(Builder.GetBufferPointer(), int32(Builder.GetSize()));
}

struct FPendingBatch
{
    std::vector<uint64_t> Ids;
    std::vector<uint32_t> Sizes;
};

FPendingBatch ReadPendingBatch(const TArray<uint8>& Body)
{
    FPendingBatch Out;
    flatbuffers::Verifier Verifier(Body.GetData(), size_t(Body.Num()));
    EXPECT_TRUE(Verifier.VerifyBuffer<TavAntiCheat::ClientMessageBatchRequest>(nullptr));
    for (const TavAntiCheat::ClientMessageEntry* Entry :
         *flatbuffers::GetRoot<TavAntiCheat::ClientMessageBatchRequest>(Body.GetData())->messages())
    {
        Out.Ids.push_back(Entry->message_id());
        Out.Sizes.push_back(Entry->payload() ? Entry->payload()->size() : 0);
    }
    return Out;
}

class PendingClientMessagesTest : public ::testing::Test
{
protected:
    void Add(int32 Size, bool bRetry, double Now, bool bResend = false)
    {
        FAntiCheatClientMessage Request;
        Request.Payload.SetNumZeroed(Size);
        Pending.AddMessage(
            reinterpret_cast<void*>(uintptr_t(1)), std::move(Request), bRetry, 0.0,
            [this, bResend](FAntiCheatBackendMessage& Message, double& OutDelay)
            {
                Kinds.push_back(Message.Kind);
                OutDelay = 2.5;
                return bResend;
            },
            Now);
    }
    std::optional<FPendingBatch> Build(double Now)
    {
        TArray<uint8> Body;
        if (!Pending.BuildBatchMessage([](void*) { return EPendingClientState::Present; }, Now, Body, LastBatch))
            return std::nullopt;
        return ReadPendingBatch(Body);
    }
    bool Answer(const std::vector<FPendingAnswer>& Answers, double Now)
    {
        const TArray<uint8> Body = PendingAnswerBody(Answers);
        return Pending.ReceiveBatchMessageResponse(LastBatch, Body.GetData(), Body.Num(), Now);
    }

    FPendingClientMessages Pending{0.0};
    uint64 LastBatch = 0;
    std::vector<int32> Kinds;
};
} // namespace

TEST_F(PendingClientMessagesTest, BatchesListNewestFirstTestTheByteLimitBeforeAddingAndWaitOnlyWhenNotFull)
{
    Add(600000, false, 1.0);
    Add(600000, false, 1.0);
    Add(600000, false, 1.0);
    EXPECT_FALSE(Pending.IsBatchDue(1.0)) << "due only once the clock is past the due time";
    ASSERT_TRUE(Pending.IsBatchDue(1.001));
    // 600,000 is below the limit, so the second still joins (1,200,000 in all); the oldest waits.
    const auto First = Build(1.001);
    ASSERT_TRUE(First);
    EXPECT_EQ(First->Ids, (std::vector<uint64_t>{2, 1}));
    EXPECT_EQ(Pending.NumInFlight(), 2);
    // A full batch sets no interval: the next may follow at once.
    EXPECT_TRUE(Pending.IsBatchDue(1.002));
    const auto Second = Build(1.002);
    ASSERT_TRUE(Second);
    EXPECT_EQ(Second->Ids, (std::vector<uint64_t>{0}));
    // That one stayed under the limit: the next batch waits 0.1 s.
    Add(5, false, 1.003);
    EXPECT_FALSE(Pending.IsBatchDue(1.05));
    EXPECT_TRUE(Pending.IsBatchDue(1.103));
}

TEST_F(PendingClientMessagesTest, AnswersAreMatchedByAckIdAndAnAbsentAckFieldIsMessageZero)
{
    Add(4, true, 0.0, true); // id 0: asks to be resent after its delay
    Add(4, false, 0.0);      // id 1
    Add(4, false, 0.0);      // id 2: its answer is unreadable
    ASSERT_TRUE(Build(0.5));
    ASSERT_TRUE(Answer({{0, 1, false}, {99}, {1}, {2, 9}}, 0.5));
    EXPECT_EQ(Kinds, (std::vector<int32>{1, 0}));
    // Only the resend is left, waiting 2.5 s.
    EXPECT_EQ(Pending.Num(), 1);
    EXPECT_EQ(Pending.NumInFlight(), 0);
    EXPECT_FALSE(Pending.IsBatchDue(2.9));
    EXPECT_TRUE(Pending.IsBatchDue(3.1));
    const auto Again = Build(3.1);
    ASSERT_TRUE(Again);
    EXPECT_EQ(Again->Ids, (std::vector<uint64_t>{0}));
}

TEST_F(PendingClientMessagesTest, FailedBatchesResendOnlyWhatMayBeResent)
{
    Add(4, true, 0.0);
    Add(4, false, 0.0);
    ASSERT_TRUE(Build(0.5));
    Pending.OnBatchFailed(true, LastBatch, 0.5);
    EXPECT_EQ(Pending.Num(), 1);
    EXPECT_FALSE(Pending.IsBatchDue(10.4));
    EXPECT_TRUE(Pending.IsBatchDue(10.6));
    ASSERT_TRUE(Build(10.6));
    Pending.OnBatchFailed(false, LastBatch, 10.6);
    EXPECT_EQ(Pending.Num(), 0);
}

TEST_F(PendingClientMessagesTest, MalformedAnswersDropTheBatchAndUnansweredMessagesFailAfterTheTimeout)
{
    Add(4, true, 0.0);
    ASSERT_TRUE(Build(0.5));
    const uint8 Garbage[] = {8, 0, 0, 0, 1, 2, 3, 4, 5};
    for (const auto& [Bytes, Length] :
         std::vector<std::pair<const uint8*, int32>>{{nullptr, 0}, {Garbage, 4}, {Garbage, int32(sizeof Garbage)}})
    {
        Add(4, true, 0.6);
        ASSERT_TRUE(Build(0.7));
        EXPECT_FALSE(Pending.ReceiveBatchMessageResponse(LastBatch, Bytes, Length, 0.7)) << Length;
        EXPECT_EQ(Pending.NumInFlight(), 1) << "the first batch's message is still in flight";
    }
    // The first batch is answered without its message: it is failed (and resent) after 30 s, not kept forever.
    ASSERT_TRUE(
        Pending.ReceiveBatchMessageResponse(1, PendingAnswerBody({}).GetData(), PendingAnswerBody({}).Num(), 1.0));
    Pending.ExpireUnanswered(30.9);
    EXPECT_EQ(Pending.NumInFlight(), 1);
    Pending.ExpireUnanswered(31.0);
    EXPECT_EQ(Pending.NumInFlight(), 0);
    EXPECT_EQ(Pending.Num(), 1);
    EXPECT_TRUE(Pending.IsBatchDue(41.1));
}

TEST_F(PendingClientMessagesTest, MessagesOfClientsGoneOrBeingRemovedAreDiscardedUncompleted)
{
    Add(4, true, 0.0);
    Add(4, true, 0.0);
    TArray<uint8> Body;
    int32 Asked = 0;
    EXPECT_FALSE(Pending.BuildBatchMessage(
        [&](void*) { return ++Asked == 1 ? EPendingClientState::Gone : EPendingClientState::RemovalRequested; }, 1.0,
        Body, LastBatch));
    EXPECT_EQ(Pending.Num(), 0);
    EXPECT_TRUE(Kinds.empty());
    EXPECT_FALSE(Pending.IsBatchDue(2.0));
}
