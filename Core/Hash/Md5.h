/// \file MD5 digests.
#pragma once

#include <cstdint>

// MD5 (RFC 1321). A plain value; Final writes the digest and clears the whole context; no allocation.
class FMd5Digest
{
public:
    static constexpr int32_t DigestSize = 16;

    FMd5Digest() { Reset(); }
    void Reset();
    void Update(const void* Data, uint64_t Count);
    void Final(uint8_t Out[DigestSize]);

private:
    uint32_t State[4];
    uint32_t BitCount[2];
    uint8_t Block[64];
};
