/// \file The message frame carried inside the anti-cheat channel: a 12-byte header {total length, 1, CRC-32C} and
/// the payload.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Array.h"

namespace Vell::Tarnwick
{
// What a delivered frame is worth, in the connection record's own codes.
enum class EAntiCheatFrameCheck : int32
{
    Valid = -1,
    Incomplete = 0,   // under 12 bytes, or fewer than the declared length
    TooLarge = 5,     // declared length above 1 MiB
    Corrupt = 6,      // CRC mismatch, or a declared length of 12 or less
    ShortPayload = 7, // a payload under 12 bytes
};

struct FAntiCheatMessageFrame
{
    static constexpr int32 HeaderSize = 12;
    static constexpr uint32 MaximumLength = 1048576;

    // The frame of Payload (an empty payload gives a bare 12-byte header).
    static TArray<uint8> Write(const uint8* Payload, int32 Length);
    // Checks a delivered frame in the connection record's order; a valid one's payload starts at HeaderSize.
    static EAntiCheatFrameCheck Check(const uint8* Frame, int32 Length);
};
} // namespace Vell::Tarnwick
