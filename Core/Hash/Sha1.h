/// \file SHA-1 digests and the two block transforms behind them.
#pragma once

#include <cstdint>

// SHA-1 (FIPS 180-4). A plain value; one context per thread at a time; no allocation.
class FSha1Digest
{
public:
    static constexpr int32_t DigestSize = 20;

    FSha1Digest() { Reset(); }
    void Reset();
    void Update(const void* Data, uint64_t Count);
    // Pads, appends the bit count and fills Digest.
    void Final();
    void GetHash(uint8_t Out[DigestSize]) const;
    // One-shot digest with a fresh context.
    static void HashBuffer(const void* Data, uint64_t Count, uint8_t Out[DigestSize]);

private:
    uint32_t State[5];
    // The message length in bits, low half first.
    uint32_t BitCount[2];
    uint8_t Block[64];
    uint8_t Digest[DigestSize];
};

// The SHA-1 block transforms, for tests that hold the two against each other. The digest picks the accelerated one
// when the processor has the SHA extensions.
namespace SecureHashPrivate
{
bool HasSha1Acceleration();
void Sha1BlocksPortable(uint32_t State[5], const uint8_t* Data, uint64_t BlockCount);
void Sha1BlocksAccelerated(uint32_t State[5], const uint8_t* Data, uint64_t BlockCount);
} // namespace SecureHashPrivate
