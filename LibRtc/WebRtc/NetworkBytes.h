/// \file Network-order (big-endian) loads and stores of the layer's wire formats.
#pragma once

#include <cstdint>

namespace LibRtc
{
inline uint16_t ReadNet16(const uint8_t* P)
{
    return uint16_t((P[0] << 8) | P[1]);
}
inline uint32_t ReadNet32(const uint8_t* P)
{
    return (uint32_t(P[0]) << 24) | (uint32_t(P[1]) << 16) | (uint32_t(P[2]) << 8) | P[3];
}
inline void WriteNet16(uint8_t* P, uint16_t V)
{
    P[0] = uint8_t(V >> 8);
    P[1] = uint8_t(V);
}
inline void WriteNet32(uint8_t* P, uint32_t V)
{
    P[0] = uint8_t(V >> 24);
    P[1] = uint8_t(V >> 16);
    P[2] = uint8_t(V >> 8);
    P[3] = uint8_t(V);
}
} // namespace LibRtc
