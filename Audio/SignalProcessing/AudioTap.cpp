/// \file Audio tap outputs, inputs and the tap mixer.
#include "Audio/SignalProcessing/AudioTap.h"

#include "Audio/SignalProcessing/BufferOps.h"

#include <cmath>

// Carries samples from producers to a mixer through shared outputs. A push writes into an output's
// ring, and MixNewest later has every connected output add its ring's samples to the destination
// under its gain. The connection count ties the two sides: input lists raise and lower it, and the
// mixer drops a connected output once it reads 0. New outputs wait in a pending list until the
// next MixNewest connects them.
int32 FAudioTapOutput::MixIn(float* Destination, int32 Count)
{
    if (ConnectionCount.load() == 0)
        return -1;
    if (Count <= 0 || Destination == nullptr)
        return 0;
    Scratch.SetNumUninitialized(Count);
    int32 Read;
    if (Ring.Available() > Count)
    {
        // Surplus is dropped; the same newest samples are read again next time unless more arrive.
        Ring.KeepNewest(Count);
        Read = Ring.Peek(Scratch.GetData(), Count);
    }
    else
    {
        Read = Ring.Pop(Scratch.GetData(), Count);
    }
    // Read once, so that the end of the ramp and the stored gain agree even if another thread sets
    // the target meanwhile.
    const float Target = TargetGain.load();
    if (std::fabs(Target - AppliedGain) > 1e-8f)
    {
        MixInWithGainRamp(Scratch.GetData(), Destination, Read, AppliedGain, Target);
        AppliedGain = Target;
    }
    else
    {
        MixInWithGainRamp(Scratch.GetData(), Destination, Read, AppliedGain, AppliedGain);
    }
    return Read;
}

int32 FAudioTapInput::Push(const float* Source, int32 Count)
{
    if (!Output)
        return -1;
    const int32 Written = Output->Ring.Push(Source, Count);
    PushCounter = (PushCounter + 1) % 256;
    // The counter wraps from 255 to 0, so the test is made on every 256th push. A count of 1 means
    // this input is the last holder. Written was saved before, as the output may be gone after
    // this.
    if (PushCounter == 0 && Output.GetSharedCount() == 1)
        Output.Reset();
    return Written;
}

FAudioTapInputList::~FAudioTapInputList()
{
    // Each entry must go through RemoveAt to lower its output's count, or mixers would go on
    // treating the output as fed.
    while (Inputs.Num() > 0)
        RemoveAt(Inputs.Num() - 1);
}

void FAudioTapInputList::Add(TSharedPointer<FAudioTapOutput> Output)
{
    if (!Output)
        return;
    // Counted before the move, which leaves Output empty. Adding the same output twice counts as
    // two connections.
    Output->ConnectionCount.fetch_add(1);
    Inputs.Emplace(std::move(Output));
}

void FAudioTapInputList::RemoveAt(int32 Index)
{
    if (Index < 0 || Index >= Inputs.Num())
        return;
    // An entry may have let go of its output in Push, so it is tested before use.
    if (Inputs[Index].Output)
        Inputs[Index].Output->ConnectionCount.fetch_sub(1);
    Inputs[Index].Output.Reset();
    Inputs.SwapRemoveAt(Index, 1, false);
}

void FAudioTapMixer::AddPendingOutput(TSharedPointer<FAudioTapOutput> Output)
{
    // Takes only the pending lock, which MixNewest does not hold while it mixes, so queuing does
    // not wait for the mixing.
    std::lock_guard Guard(PendingLock);
    Pending.Add(std::move(Output));
}

int32 FAudioTapMixer::GetConnectedCount()
{
    // MixNewest holds this lock for its whole run, so the call waits for a mix in progress.
    // Pending outputs are not counted.
    std::lock_guard Guard(ConnectedLock);
    return Connected.Num();
}

int32 FAudioTapMixer::MixNewest(float* Destination, int32 Count)
{
    std::lock_guard ConnectedGuard(ConnectedLock);
    {
        std::lock_guard RemovalGuard(RemovalLock);
        // Only connected outputs are tested. A pending one without inputs is still connected
        // below, delivers -1, and is dropped by the next call if it has none by then.
        for (int32 Index = 0; Index < Connected.Num(); ++Index)
        {
            if (Connected[Index]->ConnectionCount.load() == 0)
                RemovalIds.Add(Connected[Index]->Id);
        }
        for (int32 IdIndex = 0; IdIndex < RemovalIds.Num(); ++IdIndex)
        {
            const int32 Id = RemovalIds[IdIndex];
            bool bRemoved = false;
            {
                std::lock_guard PendingGuard(PendingLock);
                const int32 At = Pending.IndexOfByPredicate([Id](const auto& Output) { return Output->Id == Id; });
                if (At != IndexNone)
                {
                    Pending.RemoveAt(At, 1, false);
                    bRemoved = true;
                }
            }
            if (!bRemoved)
            {
                const int32 At = Connected.IndexOfByPredicate([Id](const auto& Output) { return Output->Id == Id; });
                if (At != IndexNone)
                    Connected.RemoveAt(At, 1, false);
            }
        }
        RemovalIds.Reset();
    }
    {
        std::lock_guard PendingGuard(PendingLock);
        for (int32 Index = 0; Index < Pending.Num(); ++Index)
            Connected.Add(Pending[Index]);
        Pending.Reset();
    }
    // Tested after the list work, so a call without a destination still connects and drops
    // outputs.
    if (Count <= 0 || Destination == nullptr)
        return 0;
    for (int32 Index = 0; Index < Count; ++Index)
        Destination[Index] = 0.0f;
    int32 Largest = 0;
    for (int32 Index = 0; Index < Connected.Num(); ++Index)
    {
        const int32 Mixed = Connected[Index]->MixIn(Destination, Count);
        // Results of 512, -1 and 300 give 512; the -1 of an unfed output never exceeds the
        // starting 0.
        if (Mixed > Largest)
            Largest = Mixed;
    }
    return Largest;
}
