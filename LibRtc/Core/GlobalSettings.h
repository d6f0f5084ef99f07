/// \file FGlobalSettings: the conference client's process-wide settings, among them the game's custom audio codec.
#pragma once

#include "Core/Containers/AtomicSharedPointer.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/SharedPointer.h"

namespace LibRtc
{
struct FCustomAudioEncodeInput
{
    const int16* Samples = nullptr;
    int32 Count = 0;
    int32 SampleRate = 0;
    int32 Channels = 0;
};

// Size holds the capacity in bytes on the way in and the bytes written on the way out.
struct FCustomAudioEncodeOutput
{
    uint8* Destination = nullptr;
    int32 Size = 0;
};

struct FCustomAudioDecodeInput
{
    const uint8* Encoded = nullptr;
    int32 Length = 0;
};

// Count is the encoded length on the way in and the samples written on the way out; Capacity is the room at
// Destination in samples over all channels, which the decoder may not exceed.
struct FCustomAudioDecodeOutput
{
    int16* Destination = nullptr;
    int32 Count = 0;
    int32 SampleRate = 0;
    int32 Channels = 0;
    int32 Capacity = 0;
};

using FCustomAudioEncodeCallable = TCallable<void(const FCustomAudioEncodeInput&, FCustomAudioEncodeOutput&)>;
using FCustomAudioDecodeCallable = TCallable<void(const FCustomAudioDecodeInput&, FCustomAudioDecodeOutput&)>;

struct FCustomAudioCodecSettings
{
    int32 SampleRate = 0;
    int32 Channels = 0;
    FCustomAudioEncodeCallable Encode;
    FCustomAudioDecodeCallable Decode;
    bool bSet = false;
};

// One per process. The custom codec is replaced whole; readers take a snapshot that stays valid while they hold
// it, so an encoder or decoder running on an audio thread never sees a half-written description.
class FGlobalSettings
{
public:
    static FGlobalSettings& Get();
    // Destroys the process's object when it was made; false when none was.
    static bool TearDown();

    void SetCustomAudioCodec(FCustomAudioCodecSettings Settings);
    void ResetCustomAudioCodec();
    // Null while no codec is set.
    TSharedPointer<const FCustomAudioCodecSettings> GetCustomAudioCodec() const;

private:
    TAtomicSharedPointer<const FCustomAudioCodecSettings> CustomAudioCodec;
};
} // namespace LibRtc
