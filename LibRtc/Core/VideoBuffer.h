/// \file The video buffer the game's video layer hands to the video channel manager, the transport's video frame
/// record made from it, and the translation between the buffer's frame type and the transport's frame kind.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"

#include <utility>

namespace LibRtc
{
// Owns the caller's release step, which runs exactly once: when the record is destroyed still holding it, or
// wherever the step was moved to.
struct VideoBuffer
{
    int32 Leading = 0;
    // 1, 2 or 3.
    int32 FrameType = 0;
    const uint8* Data = nullptr;
    int32 Width = 0;
    int32 Height = 0;
    int64 Timestamp = 0;
    uint16 Rotation = 0;
    TCallable<void(uint64)> ReleaseCallable;
    uint64 ReleaseArgument = 0;

    VideoBuffer() = default;
    VideoBuffer(const VideoBuffer&) = delete;
    VideoBuffer& operator=(const VideoBuffer&) = delete;
    VideoBuffer(VideoBuffer&& Other) noexcept { MoveFrom(Other); }
    VideoBuffer& operator=(VideoBuffer&& Other) noexcept
    {
        if (this != &Other)
        {
            Release();
            MoveFrom(Other);
        }
        return *this;
    }
    ~VideoBuffer() { Release(); }

    // Runs the release step now, if the record still holds it.
    void Release()
    {
        TCallable<void(uint64)> Step = std::move(ReleaseCallable);
        ReleaseCallable = TCallable<void(uint64)>();
        if (Step.IsBound())
            Step(ReleaseArgument);
    }

private:
    void MoveFrom(VideoBuffer& Other)
    {
        Leading = Other.Leading;
        FrameType = Other.FrameType;
        Data = Other.Data;
        Width = Other.Width;
        Height = Other.Height;
        Timestamp = Other.Timestamp;
        Rotation = Other.Rotation;
        ReleaseCallable = std::move(Other.ReleaseCallable);
        Other.ReleaseCallable = TCallable<void(uint64)>();
        ReleaseArgument = Other.ReleaseArgument;
    }
};

// The transport's frame record: the buffer's values in the transport's order.
struct FVideoFrameRecord
{
    int32 Width = 0;
    int32 Height = 0;
    int64 Timestamp = 0;
    int32 FrameKind = 0;
    const uint8* Data = nullptr;
    TCallable<void()> Release;
    // Degrees, 0 to 359.
    int32 Rotation = 0;
};

// FrameType → frame kind (1 → 0, 3 → 1, 2 → 2) and back; built on first use, read only afterwards.
const THashMap<int32, int32>& GetOutgoingFrameTypeTable();
const THashMap<int32, int32>& GetIncomingFrameTypeTable();
// The incoming table's FrameType for a frame kind; 0 for a kind it lacks.
int32 FrameTypeOfKind(int32 FrameKind);

// Takes the buffer's release step into the record; the buffer's FrameType must be in the outgoing table.
FVideoFrameRecord ConvertVideoBuffer(VideoBuffer& Buffer);
} // namespace LibRtc
