/// \file The device-id rule, the listener snapshots and the sample routines of the room's audio frames.
#include "Sdk/Rtc/Audio/RTCAudioTypes.h"

#include <algorithm>
#include <cmath>

namespace Vell::Tarnwick
{
// Adding or removing a listener copies the current list, edits the copy and publishes it, so a
// frame already being delivered keeps walking its old list. Ids live in a parallel array, matched
// to listeners by index, and both change under the exclusive lock. The other routines are
// stateless helpers for device ids and samples.
uint64 FRTCAudioListenerList::Add(FRTCAudioFrameListener Listener)
{
    const std::unique_lock<std::shared_mutex> Guard(Lock);
    const TSharedPointer<TArray<FEntry>> Next = MakeShared<TArray<FEntry>>();
    if (Current)
        *Next = *Current;
    Next->Add(MakeShared<FRTCAudioFrameListener>(std::move(Listener)));
    const uint64 Id = NextId++;
    Ids.Add(Id);
    Current = Next;
    return Id;
}

bool FRTCAudioListenerList::Remove(uint64 Id)
{
    const std::unique_lock<std::shared_mutex> Guard(Lock);
    const int32 Index = Ids.Find(Id);
    if (Index == IndexNone || !Current)
        return false;
    const TSharedPointer<TArray<FEntry>> Next = MakeShared<TArray<FEntry>>(*Current);
    Next->RemoveAt(Index);
    Ids.RemoveAt(Index);
    // An empty list is published as null, which lets Call return at once.
    Current = Next->IsEmpty() ? FSnapshot() : FSnapshot(Next);
    return true;
}

void FRTCAudioListenerList::Call(FRTCAudioBuffer& Buffer) const
{
    // No lock is held during the calls, so a listener may itself call Add or Remove; one removed
    // meanwhile can still receive this frame.
    const FSnapshot Listeners = Snapshot();
    if (!Listeners)
        return;
    for (int32 Index = 0; Index < Listeners->Num(); ++Index)
        (*(*Listeners)[Index])(Buffer);
}

bool DeviceIdEquals(const FWideString& A, const FWideString& B)
{
    const int32 Length = A.Len();
    if (Length != B.Len())
        return false;
    const char16_t* Left = *A;
    const char16_t* Right = *B;
    for (int32 Index = 0; Index < Length; ++Index)
    {
        const char16_t L = Left[Index];
        const char16_t R = Right[Index];
        if (L == R)
            continue;
        if (L > 127 || R > 127 || ToLowerAscii(L) != ToLowerAscii(R))
            return false;
    }
    return true;
}

void AppendSilentFrames(TArray<float>& Samples, uint32 Channels, uint32 Frames)
{
    if (Channels == 0)
        return;
    if (Frames == 0)
    {
        // With 2 channels and 960 samples, Current is 480, Target reaches 512 and 32 frames are
        // added; an empty array grows to one frame.
        const uint32 Current = uint32(Samples.Num()) / Channels;
        uint32 Target = 1;
        while (Target < Current)
            Target <<= 1;
        Frames = Target - Current;
    }
    if (Frames != 0)
        Samples.AddZeroed(int32(Frames * Channels));
}

void ConvertToPcm16(const float* In, int16* Out, int32 Count)
{
    for (int32 Index = 0; Index < Count; ++Index)
    {
        // 0.5 scales to 16383.5 and is stored as 16383.
        const float Scaled = std::clamp(In[Index] * 32767.0f, -32767.0f, 32767.0f);
        Out[Index] = int16(Scaled);
    }
}
} // namespace Vell::Tarnwick
