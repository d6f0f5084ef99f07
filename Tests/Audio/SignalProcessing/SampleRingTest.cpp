/// \file Sample and byte rings, tap outputs, tap inputs and the tap mixer.
#include "Audio/SignalProcessing/AudioTap.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// Exercises the rings on their own first, then the taps built on them. A producer pushes through a
// tap input into the ring of a shared FAudioTapOutput; a consumer reads it with MixIn or through a
// FAudioTapMixer that sums several outputs. An output counts its connected inputs, and that count
// decides whether it is still mixed. Return values tell the cases apart: a positive count was
// moved, 0 means connected but nothing moved, and -1 means there is no connection.
TEST(SampleRing, HoldsOneLessThanItsStorageAndKeepsOrder)
{
    FSampleRingBuffer Ring(4);
    EXPECT_EQ(Ring.GetCapacity(), 5);
    for (int32 Index = 0; Index < 4; ++Index)
    {
        const float Value = float(Index + 1);
        EXPECT_EQ(Ring.Push(&Value, 1), 1);
    }
    const float Fifth = 5.0f;
    // A full ring refuses new samples instead of overwriting the oldest, so 1 to 4 are still there
    // below.
    EXPECT_EQ(Ring.Push(&Fifth, 1), 0);
    float Out[5] = {};
    // Peek copies without moving the read index, which is why Pop then returns the same four.
    EXPECT_EQ(Ring.Peek(Out, 5), 4);
    EXPECT_EQ(Ring.Available(), 4);
    EXPECT_EQ(Ring.Pop(Out, 5), 4);
    EXPECT_EQ(std::vector<float>(Out, Out + 4), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(Ring.Available(), 0);
}

TEST(SampleRing, WrapsAtTheLastSlot)
{
    FByteRingBuffer Ring(4);
    const uint8 Fill[4] = {1, 2, 3, 4};
    uint8 Out[4] = {};
    // Move both indices to the last storage slot (index 4).
    ASSERT_EQ(Ring.Push(Fill, 4), 4);
    ASSERT_EQ(Ring.Pop(Out, 4), 4);
    // Equal indices mean empty. That is why one slot stays free: a completely filled ring would
    // look the same.
    ASSERT_EQ(Ring.GetWriteIndex(), 4);
    ASSERT_EQ(Ring.GetReadIndex(), 4);
    const uint8 Three[3] = {7, 8, 9};
    EXPECT_EQ(Ring.Push(Three, 3), 3);
    // The three bytes go to slots 4, 0 and 1, so the write index ends at (4 + 3) % 5 = 2.
    EXPECT_EQ(Ring.GetWriteIndex(), 2);
    EXPECT_EQ(Ring.Pop(Out, 4), 3);
    EXPECT_EQ(std::vector<uint8>(Out, Out + 3), (std::vector<uint8>{7, 8, 9}));
    Ring.Release();
    EXPECT_EQ(Ring.GetCapacity(), 0);
    // After Release there is no storage, and a push must report 0 instead of writing.
    EXPECT_EQ(Ring.Push(Three, 3), 0);
}

TEST(SampleRing, TwoThreadsMoveAMillionSamplesInOrder)
{
    // Floats hold whole numbers exactly up to 2^24, so each of the million values can be compared
    // for equality.
    constexpr int32 Total = 1000000;
    // Much smaller than the total, so the indices wrap many times and both threads can meet a full
    // or an empty ring.
    FSampleRingBuffer Ring(1000);
    std::thread Producer(
        [&Ring]
        {
            float Chunk[64];
            int32 Next = 0;
            while (Next < Total)
            {
                const int32 Count = std::min<int32>(64, Total - Next);
                for (int32 Index = 0; Index < Count; ++Index)
                    Chunk[Index] = float(Next + Index);
                int32 Done = 0;
                while (Done < Count)
                {
                    // A push may take only part of the chunk. Done keeps the position, so the rest
                    // is offered again and no sample is lost or repeated.
                    const int32 Written = Ring.Push(Chunk + Done, Count - Done);
                    if (Written == 0)
                        std::this_thread::yield();
                    Done += Written;
                }
                Next += Count;
            }
        });
    int32 Expected = 0;
    // Collected in a flag because a failed ASSERT in the loop would return before join, and
    // destroying a running std::thread ends the process.
    bool bInOrder = true;
    float Chunk[100];
    while (Expected < Total)
    {
        const int32 Read = Ring.Pop(Chunk, 100);
        if (Read == 0)
            std::this_thread::yield();
        for (int32 Index = 0; Index < Read; ++Index)
            bInOrder &= Chunk[Index] == float(Expected + Index);
        Expected += Read;
    }
    Producer.join();
    EXPECT_TRUE(bInOrder);
    EXPECT_EQ(Expected, Total);
}

TEST(AudioTap, MixInTakesTheNewestTwiceThenConsumes)
{
    TSharedPointer<FAudioTapOutput> Output(new FAudioTapOutput(1, 64));
    FAudioTapInputList Inputs;
    alignas(16) float Destination[4] = {};
    // No input is connected yet, hence -1; the last call of this test returns 0 because it is
    // connected but empty.
    EXPECT_EQ(Output->MixIn(Destination, 4), -1);
    Inputs.Add(Output);
    float Samples[10];
    for (int32 Index = 0; Index < 10; ++Index)
        Samples[Index] = float(Index);
    EXPECT_EQ(Inputs[0].Push(Samples, 10), 10);
    // Of ten samples the newest four, 6 to 9, are added, and they stay readable. The next call
    // adds the same four again, so 6 becomes 12, and leaves the ring empty.
    EXPECT_EQ(Output->MixIn(Destination, 4), 4);
    EXPECT_EQ(std::vector<float>(Destination, Destination + 4), (std::vector<float>{6, 7, 8, 9}));
    EXPECT_EQ(Output->MixIn(Destination, 4), 4);
    EXPECT_EQ(std::vector<float>(Destination, Destination + 4), (std::vector<float>{12, 14, 16, 18}));
    EXPECT_EQ(Output->Ring.Available(), 0);
    EXPECT_EQ(Output->MixIn(Destination, 4), 0);
}

TEST(AudioTap, TargetGainRampsOverTheSamplesRead)
{
    TSharedPointer<FAudioTapOutput> Output(new FAudioTapOutput(1, 64));
    FAudioTapInputList Inputs;
    Inputs.Add(Output);
    const float Ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    Inputs[0].Push(Ones, 8);
    Output->TargetGain = 0.0f;
    alignas(16) float Destination[8] = {};
    EXPECT_EQ(Output->MixIn(Destination, 8), 8);
    // The gain moves in steps per group of four. Eight samples are two groups, so going from 1 to
    // 0 takes steps of 0.5: the first group gets 1, the second 0.5, and AppliedGain reaches 0
    // afterwards.
    EXPECT_EQ(std::vector<float>(Destination, Destination + 8),
              (std::vector<float>{1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(Output->AppliedGain, 0.0f);
}

TEST(AudioTap, AnOrphanedOutputIsReleasedOnThe256thPush)
{
    TSharedPointer<FAudioTapOutput> Output(new FAudioTapOutput(1, 16));
    FAudioTapInput Input(Output);
    // From here the input holds the only reference.
    Output.Reset();
    const float Sample = 1.0f;
    // Nobody reads, so the ring fills up and pushes return 0. That still counts as connected,
    // hence the test for at least 0.
    for (int32 Push = 1; Push < 256; ++Push)
        ASSERT_GE(Input.Push(&Sample, 1), 0) << Push;
    EXPECT_TRUE(Input.Output.IsValid());
    // The 256th push still returns a count; the reference is dropped during it, and only the
    // following push reports -1.
    EXPECT_GE(Input.Push(&Sample, 1), 0);
    EXPECT_FALSE(Input.Output.IsValid());
    EXPECT_EQ(Input.Push(&Sample, 1), -1);
}

TEST(AudioTap, MixerConnectsPendingOutputsAndDropsDisconnectedOnes)
{
    FAudioTapMixer Mixer;
    TSharedPointer<FAudioTapOutput> A(new FAudioTapOutput(1, 64)), B(new FAudioTapOutput(2, 64));
    FAudioTapInputList Inputs;
    Inputs.Add(A);
    Inputs.Add(B);
    Mixer.AddPendingOutput(A);
    Mixer.AddPendingOutput(B);
    const float Three[3] = {1, 2, 3};
    const float Two[2] = {10, 20};
    Inputs[0].Push(Three, 3);
    Inputs[1].Push(Two, 2);
    float Destination[4] = {5, 5, 5, 5};
    // The result is the longest read, 3 from A, not the sum. Old contents are replaced: 1 + 10, 2
    // + 20, 3 alone, then 0 for the rest.
    EXPECT_EQ(Mixer.MixNewest(Destination, 4), 3);
    EXPECT_EQ(std::vector<float>(Destination, Destination + 4), (std::vector<float>{11, 22, 3, 0}));
    EXPECT_EQ(Mixer.GetConnectedCount(), 2);
    // Removing A's input leaves it without connections: the next mix drops it.
    Inputs.RemoveAt(0);
    EXPECT_EQ(A->ConnectionCount.load(), 0);
    // B is still connected, but the first mix used up its samples, so the buffer is cleared and
    // the count is 0.
    EXPECT_EQ(Mixer.MixNewest(Destination, 4), 0);
    EXPECT_EQ(Mixer.GetConnectedCount(), 1);
    EXPECT_EQ(std::vector<float>(Destination, Destination + 4), (std::vector<float>{0, 0, 0, 0}));
}
} // namespace
