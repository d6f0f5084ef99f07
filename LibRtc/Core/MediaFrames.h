/// \file The media records that cross the channel paths: audio frames, sample views, data chunks and their options.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"

namespace LibRtc
{
// A 10 ms block of interleaved 16-bit PCM samples.
struct FAudioFrame
{
    const int16* Samples = nullptr;
    int32 Count = 0;
    int32 SampleRate = 0;
    int32 Channels = 0;
};

// Room for received samples, counted in int16 values.
struct FSampleView
{
    int16* Samples = nullptr;
    int32 Capacity = 0;
};

struct FAudioFormat
{
    int32 SampleRate = 0;
    int32 Channels = 0;
};

// Bytes the game hands in to send; the size is the game's and is checked before use.
struct FDataChunkView
{
    const uint8* Bytes = nullptr;
    int32 Size = 0;
};

struct FDataSendOptions
{
    bool bAllowPartial = false;
    FWideString TextField;
    TArray<FWideString> TextListField;
};

struct FVideoQuality
{
    int32 Width = 0;
    int32 Height = 0;
    int32 Framerate = 0;
};
} // namespace LibRtc
