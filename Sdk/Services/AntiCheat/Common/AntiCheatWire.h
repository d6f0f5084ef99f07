/// \file Little-endian reads and writes of the anti-cheat wire formats, and their random ids.
#pragma once

#include "Core/Base/CoreTypes.h"

#include <cstring>

namespace Vell::Tarnwick::AntiCheatWire
{
template <typename T> inline T Load(const uint8* Bytes)
{
    T Value;
    std::memcpy(&Value, Bytes, sizeof Value); // x86-64 is little-endian, as the wire is
    return Value;
}

template <typename T> inline void Store(uint8* Bytes, T Value)
{
    std::memcpy(Bytes, &Value, sizeof Value);
}

// A non-zero 64-bit value from OpenSSL's generator (0 is never a valid channel id). Falls back to the monotonic
// clock mixed with a counter only when the generator fails, which OpenSSL reports as a broken installation.
uint64 DrawNonZeroId();
// A 32-bit value from OpenSSL's generator, for counter starts.
uint32 DrawRandom32();
} // namespace Vell::Tarnwick::AntiCheatWire
