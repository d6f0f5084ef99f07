/// \file Audio taps: outputs (a sample ring with a gain) fed by tap inputs on a producer thread, and the mixer that
/// sums the newest audio of its connected outputs on the consumer thread.
#pragma once

#include "Audio/SignalProcessing/AlignedArray.h"
#include "Audio/SignalProcessing/SampleRing.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Memory/SdkHeapObject.h"

#include <atomic>
#include <mutex>

// MixIn on the consumer thread, the ring's Push on the producer thread (through FAudioTapInput), TargetGain from any
// thread.
class FAudioTapOutput
{
public:
    TAV_SDK_HEAP_OBJECT

    FAudioTapOutput(int32 InId, int32 RingSize) : Ring(RingSize), Id(InId) {}

    // Adds the newest Count samples (or what there is) into Destination under the gain, ramping from the applied
    // gain when the target changed. Samples read; -1, touching nothing, when no input feeds this output. Sizes its
    // scratch to Count (allocates only when Count grows).
    int32 MixIn(float* Destination, int32 Count);

    FSampleRingBuffer Ring;
    FAlignedFloatArray Scratch;
    std::atomic<float> TargetGain{1.0f};
    float AppliedGain = 1.0f;
    int32 Id;
    std::atomic<int32> ConnectionCount{0};
};

// The producer's handle on one output.
class FAudioTapInput
{
public:
    TAV_BITWISE_RELOCATABLE;

    FAudioTapInput() = default;
    explicit FAudioTapInput(TSharedPointer<FAudioTapOutput> InOutput) : Output(std::move(InOutput)) {}

    // Samples written into the output's ring, or -1 when this input holds no output. Every 256th push lets go of an
    // output that nobody else holds any more.
    int32 Push(const float* Source, int32 Count);

    TSharedPointer<FAudioTapOutput> Output;
    int32 PushCounter = 0;
};

// The tap inputs an owner feeds. Each entry counts as one connection of its output.
class FAudioTapInputList
{
public:
    FAudioTapInputList() = default;
    FAudioTapInputList(const FAudioTapInputList&) = delete;
    FAudioTapInputList& operator=(const FAudioTapInputList&) = delete;
    ~FAudioTapInputList();

    void Add(TSharedPointer<FAudioTapOutput> Output);
    // Disconnects the entry and moves the last entry into its place.
    void RemoveAt(int32 Index);
    int32 Num() const { return Inputs.Num(); }
    FAudioTapInput& operator[](int32 Index) { return Inputs[Index]; }

private:
    TArray<FAudioTapInput> Inputs;
};

// Sums the newest samples of its connected outputs. Lock order: connected list, removal list, pending list.
class FAudioTapMixer
{
public:
    // Clears Count samples of Destination and mixes every connected output in; the largest count any output
    // delivered, 0 when none did. Connects pending outputs and drops outputs no input feeds any more first.
    int32 MixNewest(float* Destination, int32 Count);

    // Queues an output for connection on the next MixNewest. Nothing in the library connects taps; tests do.
    void AddPendingOutput(TSharedPointer<FAudioTapOutput> Output);
    int32 GetConnectedCount();

private:
    std::recursive_mutex PendingLock;
    TArray<TSharedPointer<FAudioTapOutput>> Pending;
    std::recursive_mutex RemovalLock;
    TArray<int32> RemovalIds;
    std::recursive_mutex ConnectedLock;
    TArray<TSharedPointer<FAudioTapOutput>> Connected;
};
