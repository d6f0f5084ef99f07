/// \file The records a room's recorder, renderer and their streams share with the room audio channel: states,
/// device specs, status blocks, listener snapshots, the device-id rule and the sample routines of the 10 ms frames.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace Vell::Tarnwick
{
enum class ERecorderState : int32
{
    Stopped = 0,
    Recording = 1,
    Silent = 2,
    Disconnected = 3,
    Failed = 4,
};

enum class ERendererState : int32
{
    Stopped = 0,
    Rendering = 1,
    Failed = 2,
};

enum class ETransferringUpdate : uint32
{
    Restart = 0,
    Stop = 1,
    Interrupt = 2,
};

// Kinds a recorder or renderer proxy switches between.
enum class ERTCAudioDeviceMode : int32
{
    Stub = 0,
    Device = 1,
    Manual = 2,
};

struct FAudioDeviceSpec
{
    uint32 Channels = 0;
    uint32 SampleRate = 0;
    // -1: the engine's default device.
    int32 DeviceIndex = 0;
    FWideString DeviceId;
};

// The device a recorder or renderer opened; written by the population, read by stream creation. Any thread.
class FPopulatedAudioDevice
{
public:
    void Set(FAudioDeviceSpec&& Spec)
    {
        const std::unique_lock<std::shared_mutex> Guard(Lock);
        Current = std::move(Spec);
    }
    FAudioDeviceSpec Get() const
    {
        const std::shared_lock<std::shared_mutex> Guard(Lock);
        return Current;
    }

private:
    mutable std::shared_mutex Lock;
    FAudioDeviceSpec Current;
};

// One side's status: the gain the stream's ramp starts from (written only by that stream's audio thread), the
// populated device and the state last reported.
struct FAudioTransferStatus
{
    float LastGain = 1.0f;
    FPopulatedAudioDevice Device;
    std::atomic<int32> State{0};
};

// Written by the capture callback only; survives the stream so a restart keeps the last report.
struct FInputActivityState
{
    uint8 bSilent = 0;
    uint8 bDisconnected = 0;
};

// The frame shown to AudioBeforeSend and AudioBeforeRender listeners; listeners may change the samples in place.
struct FRTCAudioBuffer
{
    int32 ApiVersion = 1;
    int16* Samples = nullptr;
    uint32 Frames = 0;
    uint32 SampleRate = 0;
    uint32 Channels = 0;
};

using FRTCAudioFrameListener = TCallable<void(FRTCAudioBuffer&)>;

// A listener list read on the audio threads for every frame: readers take the current immutable snapshot under the
// shared lock (one reference count, no allocation); Add and Remove publish a new snapshot.
class FRTCAudioListenerList
{
public:
    using FEntry = TSharedPointer<FRTCAudioFrameListener>;
    using FSnapshot = TSharedPointer<const TArray<FEntry>>;

    // Returns the listener's id for Remove.
    uint64 Add(FRTCAudioFrameListener Listener);
    bool Remove(uint64 Id);
    FSnapshot Snapshot() const
    {
        const std::shared_lock<std::shared_mutex> Guard(Lock);
        return Current;
    }
    // Calls every listener of the snapshot with Buffer, outside the lock.
    void Call(FRTCAudioBuffer& Buffer) const;

private:
    mutable std::shared_mutex Lock;
    FSnapshot Current;
    TArray<uint64> Ids;
    uint64 NextId = 1;
};

// Equal when every unit pair is identical or both are ASCII and equal lower-cased; two empty ids are equal.
bool DeviceIdEquals(const FWideString& A, const FWideString& B);

// Appends Frames silent frames of Channels samples; with Frames 0 grows the frame count to the next power of two.
void AppendSilentFrames(TArray<float>& Samples, uint32 Channels, uint32 Frames);

// Float to 16-bit, times 32767 and truncated toward zero; values past full scale (a gain up to 2) are clamped to
// +-32767 rather than wrapped.
void ConvertToPcm16(const float* In, int16* Out, int32 Count);
} // namespace Vell::Tarnwick
