/// \file SHA-1 and MD5 transforms, the file hash table and the SHA-1 verification task.
#include "Core/Hash/SecureHash.h"

#include <cpuid.h>
#include <immintrin.h>

#include <cstring>
#include <utility>

#include "Core/Containers/HashMap.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"

namespace
{
// Computes SHA-1 and MD5 digests and checks a buffer against an expected SHA-1. Both digests
// collect input in a 64-byte block through the same update and padding templates and differ in the
// block function they pass in; for SHA-1 that function is picked once, by what the processor
// supports. A verification object gets its expected hash from a table by file name or from its
// creator, hashes the buffer, frees it if it owns it, and deletes itself. A digest must be reset,
// then updated as often as needed, then finalized.
inline uint32_t Rotl(uint32_t Value, int Bits)
{
    return (Value << Bits) | (Value >> (32 - Bits));
}

inline uint32_t LoadBigEndian32(const uint8_t* Bytes)
{
    // SHA-1 reads words high byte first: the bytes 01 02 03 04 must become 0x01020304, so the
    // little-endian load is swapped.
    uint32_t Value;
    std::memcpy(&Value, Bytes, 4);
    return __builtin_bswap32(Value);
}

inline uint32_t LoadLittleEndian32(const uint8_t* Bytes)
{
    // MD5 reads the same bytes 01 02 03 04 as 0x04030201, so no swap is needed.
    uint32_t Value;
    std::memcpy(&Value, Bytes, 4);
    return Value;
}

// ---- SHA-1 ---------------------------------------------------------------------

void Sha1BlocksPortableImpl(uint32_t State[5], const uint8_t* Data, uint64_t BlockCount)
{
    for (; BlockCount != 0; --BlockCount, Data += 64)
    {
        // Sixteen slots serve all 80 steps: each computed word overwrites the one from 16 steps
        // before, which no later step needs.
        uint32_t W[16];
        for (int Index = 0; Index < 16; ++Index)
            W[Index] = LoadBigEndian32(Data + 4 * Index);
        uint32_t A = State[0], B = State[1], C = State[2], D = State[3], E = State[4];

// The offsets 13, 8 and 2 modulo 16 stand for 3, 8 and 14 steps back; step 16 reads slots 13, 8, 2
// and 0 and writes slot 0. Because the macro stores its result, it must be expanded exactly once
// for each step, in rising order.
#define TAV_SHA1_W(I) (W[(I) & 15] = Rotl(W[((I) + 13) & 15] ^ W[((I) + 8) & 15] ^ W[((I) + 2) & 15] ^ W[(I) & 15], 1))
// E is computed before B is rotated, since the round function needs the old B. Only these two
// variables change; the caller turns the names instead of moving values.
#define TAV_SHA1_STEP(F, K, Wi, A, B, C, D, E)                                                                          \
    E += Rotl(A, 5) + (F) + (K) + (Wi);                                                                                \
    B = Rotl(B, 30);
// F1 takes C where B has a 1 bit and D where it has a 0. F3 gives each bit the value that at least
// two of its three inputs have.
#define TAV_SHA1_F1(B, C, D) (D ^ (B & (C ^ D)))
#define TAV_SHA1_F2(B, C, D) (B ^ C ^ D)
#define TAV_SHA1_F3(B, C, D) ((B & C) | (D & (B | C)))

#define TAV_SHA1_ROUND5(F, K, I, Wfn)                                                                                   \
    TAV_SHA1_STEP(F(B, C, D), K, Wfn(I), A, B, C, D, E)                                                                 \
    TAV_SHA1_STEP(F(A, B, C), K, Wfn(I + 1), E, A, B, C, D)                                                             \
    TAV_SHA1_STEP(F(E, A, B), K, Wfn(I + 2), D, E, A, B, C)                                                             \
    TAV_SHA1_STEP(F(D, E, A), K, Wfn(I + 3), C, D, E, A, B)                                                             \
    TAV_SHA1_STEP(F(C, D, E), K, Wfn(I + 4), B, C, D, E, A)
#define TAV_SHA1_W0(I) W[I]

        // Steps 0 to 15 use the message words as loaded. Step 15 stands outside the groups of five
        // because step 16 is the first to need a computed word.
        TAV_SHA1_ROUND5(TAV_SHA1_F1, 0x5A827999u, 0, TAV_SHA1_W0)
        TAV_SHA1_ROUND5(TAV_SHA1_F1, 0x5A827999u, 5, TAV_SHA1_W0)
        TAV_SHA1_ROUND5(TAV_SHA1_F1, 0x5A827999u, 10, TAV_SHA1_W0)
        TAV_SHA1_STEP(TAV_SHA1_F1(B, C, D), 0x5A827999u, W[15], A, B, C, D, E)
        TAV_SHA1_STEP(TAV_SHA1_F1(A, B, C), 0x5A827999u, TAV_SHA1_W(16), E, A, B, C, D)
        TAV_SHA1_STEP(TAV_SHA1_F1(E, A, B), 0x5A827999u, TAV_SHA1_W(17), D, E, A, B, C)
        TAV_SHA1_STEP(TAV_SHA1_F1(D, E, A), 0x5A827999u, TAV_SHA1_W(18), C, D, E, A, B)
        TAV_SHA1_STEP(TAV_SHA1_F1(C, D, E), 0x5A827999u, TAV_SHA1_W(19), B, C, D, E, A)
        for (int I = 20; I < 40; I += 5)
        {
            TAV_SHA1_ROUND5(TAV_SHA1_F2, 0x6ED9EBA1u, I, TAV_SHA1_W)
        }
        for (int I = 40; I < 60; I += 5)
        {
            TAV_SHA1_ROUND5(TAV_SHA1_F3, 0x8F1BBCDCu, I, TAV_SHA1_W)
        }
        for (int I = 60; I < 80; I += 5)
        {
            TAV_SHA1_ROUND5(TAV_SHA1_F2, 0xCA62C1D6u, I, TAV_SHA1_W)
        }
#undef TAV_SHA1_W
#undef TAV_SHA1_W0
#undef TAV_SHA1_STEP
#undef TAV_SHA1_ROUND5
#undef TAV_SHA1_F1
#undef TAV_SHA1_F2
#undef TAV_SHA1_F3

        // The state from before the block is added to the outcome of the 80 steps, and the sum is
        // the start for the next block.
        State[0] += A;
        State[1] += B;
        State[2] += C;
        State[3] += D;
        State[4] += E;
    }
}

// SHA-1 on the x86 SHA extensions: four rounds per instruction, the message schedule in vector registers.
#define TAV_SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))

struct FSha1NiState
{
    // The words sit high to low, with A in the top lane of Abcd. E0 and E1 take turns: one feeds
    // the current four rounds while the other keeps the Abcd from before them, from which the next
    // E is made.
    __m128i Abcd, E0, E1;
    // A ring of the latest 16 message words, four to a register; group G reads M[G % 4].
    __m128i M[4];
};

// One group of four rounds: G goes from 0 to 19 and covers rounds 4 * G to 4 * G + 3. It is a
// template argument because the round instruction takes its function number as a compile-time
// constant.
template <int G>
TAV_SHA_TARGET inline __attribute__((always_inline)) void Sha1NiGroup(FSha1NiState& S)
{
    // Twenty rounds, or five groups, share a function: groups 0 to 4 give 0, 5 to 9 give 1, 10 to
    // 14 give 2 and 15 to 19 give 3.
    constexpr int Func = G / 5;
    if constexpr (G == 0)
    {
        // In the first group E0 already holds the true E, so a plain add does. Later groups use
        // the nexte instruction, which first rotates the A saved four rounds earlier left by 30 to
        // get E.
        S.E0 = _mm_add_epi32(S.E0, S.M[0]);
        S.E1 = S.Abcd;
        S.Abcd = _mm_sha1rnds4_epu32(S.Abcd, S.E0, Func);
    }
    else if constexpr ((G & 1) != 0)
    {
        // Odd groups use up E1 and save into E0, even groups the other way round. The save has to
        // come before the rounds replace Abcd.
        S.E1 = _mm_sha1nexte_epu32(S.E1, S.M[G % 4]);
        S.E0 = S.Abcd;
        S.Abcd = _mm_sha1rnds4_epu32(S.Abcd, S.E1, Func);
    }
    else
    {
        S.E0 = _mm_sha1nexte_epu32(S.E0, S.M[G % 4]);
        S.E1 = S.Abcd;
        S.Abcd = _mm_sha1rnds4_epu32(S.Abcd, S.E0, Func);
    }
    // The words for a group N of 4 or more are built during the three groups before it: msg1 in N
    // - 3, the xor in N - 2 and msg2 in N - 1. Group 4 needs groups 1, 2 and 3, and group 19 needs
    // 16, 17 and 18, which gives the bounds of the three conditions. Each writes a different
    // register and only reads M[G % 4], so their order within a group is free.
    if constexpr (G >= 3 && G <= 18)
        S.M[(G + 1) % 4] = _mm_sha1msg2_epu32(S.M[(G + 1) % 4], S.M[G % 4]);
    if constexpr (G >= 1 && G <= 16)
        S.M[(G + 3) % 4] = _mm_sha1msg1_epu32(S.M[(G + 3) % 4], S.M[G % 4]);
    if constexpr (G >= 2 && G <= 17)
        S.M[(G + 2) % 4] = _mm_xor_si128(S.M[(G + 2) % 4], S.M[G % 4]);
}

// The fold over the comma operator runs the groups strictly from left to right, which they need
// because each continues from the state the last one left.
template <int... G>
TAV_SHA_TARGET inline __attribute__((always_inline)) void Sha1NiGroups(FSha1NiState& S,
                                                                         std::integer_sequence<int, G...>)
{
    (Sha1NiGroup<G>(S), ...);
}

TAV_SHA_TARGET void Sha1BlocksAcceleratedImpl(uint32_t State[5], const uint8_t* Data, uint64_t BlockCount)
{
    // Reverses all 16 bytes, which swaps each word to big-endian and also puts the first word in
    // the top lane, where the SHA instructions expect it.
    const __m128i ByteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    FSha1NiState S;
    // 0x1B reverses the four lanes, so State[0] moves from the bottom to the top; the same shuffle
    // restores the order at the end.
    S.Abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(State)), 0x1B);
    S.E0 = _mm_set_epi32(int(State[4]), 0, 0, 0);
    for (; BlockCount != 0; --BlockCount, Data += 64)
    {
        const __m128i AbcdSave = S.Abcd;
        // At the start of each block E0 has E in its top lane and zeros below, as the plain add in
        // group 0 requires.
        const __m128i ESave = S.E0;
        for (int Index = 0; Index < 4; ++Index)
            S.M[Index] =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + 16 * Index)), ByteSwap);
        Sha1NiGroups(S, std::make_integer_sequence<int, 20>());
        // Group 19 leaves in E0 the Abcd from before the last four rounds. This one instruction
        // rotates its A into the final E and adds the saved E; the lower lanes are taken from
        // ESave and so stay 0.
        S.E0 = _mm_sha1nexte_epu32(S.E0, ESave);
        S.Abcd = _mm_add_epi32(S.Abcd, AbcdSave);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(State), _mm_shuffle_epi32(S.Abcd, 0x1B));
    State[4] = uint32_t(_mm_extract_epi32(S.E0, 3));
}
#undef TAV_SHA_TARGET

bool CpuHasShaExtensions()
{
    unsigned A = 0, B = 0, C = 0, D = 0;
    // The accelerated code also uses SSSE3 and SSE4.1 instructions, so their bits (9 and 19 of
    // ECX) are tested before the SHA bit, 29 of EBX in leaf 7. A leaf the processor does not offer
    // counts as no support.
    if (!__get_cpuid(1, &A, &B, &C, &D) || (C & (1u << 9)) == 0 || (C & (1u << 19)) == 0)
        return false;
    if (!__get_cpuid_count(7, 0, &A, &B, &C, &D))
        return false;
    return (B & (1u << 29)) != 0;
}

using FSha1BlockFunction = void (*)(uint32_t State[5], const uint8_t* Data, uint64_t BlockCount);

void Sha1Blocks(uint32_t State[5], const uint8_t* Data, uint64_t BlockCount)
{
    // Chosen on the first call and then kept; initialisation of a local static is thread-safe.
    static const FSha1BlockFunction Chosen =
        CpuHasShaExtensions() ? Sha1BlocksAcceleratedImpl : Sha1BlocksPortableImpl;
    Chosen(State, Data, BlockCount);
}

// ---- MD5 -------------------------------------------------------------------------

void Md5Blocks(uint32_t State[4], const uint8_t* Data, uint64_t BlockCount)
{
    for (; BlockCount != 0; --BlockCount, Data += 64)
    {
        uint32_t X[16];
        for (int Index = 0; Index < 16; ++Index)
            X[Index] = LoadLittleEndian32(Data + 4 * Index);
        // Working copies: State itself must stay as it was until the sums at the end of the block.
        uint32_t A = State[0], B = State[1], C = State[2], D = State[3];

// The new value of the first variable is built from the three others, the message word and the
// constant, then rotated and added to B. With the names turned at each call, no values need to be
// moved.
#define TAV_MD5_STEP(F, A, B, C, D, Xk, S, T)                                                                           \
    A += F(B, C, D) + (Xk) + (T);                                                                                      \
    A = Rotl(A, S) + B;
// F and G are bitwise choices: F selects between Y and Z by X, G between X and Y by Z.
#define TAV_MD5_F(X, Y, Z) ((Z) ^ ((X) & ((Y) ^ (Z))))
#define TAV_MD5_G(X, Y, Z) ((Y) ^ ((Z) & ((X) ^ (Y))))
#define TAV_MD5_H(X, Y, Z) ((X) ^ (Y) ^ (Z))
#define TAV_MD5_I(X, Y, Z) ((Y) ^ ((X) | ~(Z)))

        // The order of the names repeats every four steps, as do the rotation counts within a
        // group of 16 (7, 12, 17, 22 in the first). A line that breaks either pattern is a typing
        // error.
        TAV_MD5_STEP(TAV_MD5_F, A, B, C, D, X[0], 7, 0xd76aa478u)
        TAV_MD5_STEP(TAV_MD5_F, D, A, B, C, X[1], 12, 0xe8c7b756u)
        TAV_MD5_STEP(TAV_MD5_F, C, D, A, B, X[2], 17, 0x242070dbu)
        TAV_MD5_STEP(TAV_MD5_F, B, C, D, A, X[3], 22, 0xc1bdceeeu)
        TAV_MD5_STEP(TAV_MD5_F, A, B, C, D, X[4], 7, 0xf57c0fafu)
        TAV_MD5_STEP(TAV_MD5_F, D, A, B, C, X[5], 12, 0x4787c62au)
        TAV_MD5_STEP(TAV_MD5_F, C, D, A, B, X[6], 17, 0xa8304613u)
        TAV_MD5_STEP(TAV_MD5_F, B, C, D, A, X[7], 22, 0xfd469501u)
        TAV_MD5_STEP(TAV_MD5_F, A, B, C, D, X[8], 7, 0x698098d8u)
        TAV_MD5_STEP(TAV_MD5_F, D, A, B, C, X[9], 12, 0x8b44f7afu)
        TAV_MD5_STEP(TAV_MD5_F, C, D, A, B, X[10], 17, 0xffff5bb1u)
        TAV_MD5_STEP(TAV_MD5_F, B, C, D, A, X[11], 22, 0x895cd7beu)
        TAV_MD5_STEP(TAV_MD5_F, A, B, C, D, X[12], 7, 0x6b901122u)
        TAV_MD5_STEP(TAV_MD5_F, D, A, B, C, X[13], 12, 0xfd987193u)
        TAV_MD5_STEP(TAV_MD5_F, C, D, A, B, X[14], 17, 0xa679438eu)
        TAV_MD5_STEP(TAV_MD5_F, B, C, D, A, X[15], 22, 0x49b40821u)

        TAV_MD5_STEP(TAV_MD5_G, A, B, C, D, X[1], 5, 0xf61e2562u)
        TAV_MD5_STEP(TAV_MD5_G, D, A, B, C, X[6], 9, 0xc040b340u)
        TAV_MD5_STEP(TAV_MD5_G, C, D, A, B, X[11], 14, 0x265e5a51u)
        TAV_MD5_STEP(TAV_MD5_G, B, C, D, A, X[0], 20, 0xe9b6c7aau)
        TAV_MD5_STEP(TAV_MD5_G, A, B, C, D, X[5], 5, 0xd62f105du)
        TAV_MD5_STEP(TAV_MD5_G, D, A, B, C, X[10], 9, 0x02441453u)
        TAV_MD5_STEP(TAV_MD5_G, C, D, A, B, X[15], 14, 0xd8a1e681u)
        TAV_MD5_STEP(TAV_MD5_G, B, C, D, A, X[4], 20, 0xe7d3fbc8u)
        TAV_MD5_STEP(TAV_MD5_G, A, B, C, D, X[9], 5, 0x21e1cde6u)
        TAV_MD5_STEP(TAV_MD5_G, D, A, B, C, X[14], 9, 0xc33707d6u)
        TAV_MD5_STEP(TAV_MD5_G, C, D, A, B, X[3], 14, 0xf4d50d87u)
        TAV_MD5_STEP(TAV_MD5_G, B, C, D, A, X[8], 20, 0x455a14edu)
        TAV_MD5_STEP(TAV_MD5_G, A, B, C, D, X[13], 5, 0xa9e3e905u)
        TAV_MD5_STEP(TAV_MD5_G, D, A, B, C, X[2], 9, 0xfcefa3f8u)
        TAV_MD5_STEP(TAV_MD5_G, C, D, A, B, X[7], 14, 0x676f02d9u)
        TAV_MD5_STEP(TAV_MD5_G, B, C, D, A, X[12], 20, 0x8d2a4c8au)

        TAV_MD5_STEP(TAV_MD5_H, A, B, C, D, X[5], 4, 0xfffa3942u)
        TAV_MD5_STEP(TAV_MD5_H, D, A, B, C, X[8], 11, 0x8771f681u)
        TAV_MD5_STEP(TAV_MD5_H, C, D, A, B, X[11], 16, 0x6d9d6122u)
        TAV_MD5_STEP(TAV_MD5_H, B, C, D, A, X[14], 23, 0xfde5380cu)
        TAV_MD5_STEP(TAV_MD5_H, A, B, C, D, X[1], 4, 0xa4beea44u)
        TAV_MD5_STEP(TAV_MD5_H, D, A, B, C, X[4], 11, 0x4bdecfa9u)
        TAV_MD5_STEP(TAV_MD5_H, C, D, A, B, X[7], 16, 0xf6bb4b60u)
        TAV_MD5_STEP(TAV_MD5_H, B, C, D, A, X[10], 23, 0xbebfbc70u)
        TAV_MD5_STEP(TAV_MD5_H, A, B, C, D, X[13], 4, 0x289b7ec6u)
        TAV_MD5_STEP(TAV_MD5_H, D, A, B, C, X[0], 11, 0xeaa127fau)
        TAV_MD5_STEP(TAV_MD5_H, C, D, A, B, X[3], 16, 0xd4ef3085u)
        TAV_MD5_STEP(TAV_MD5_H, B, C, D, A, X[6], 23, 0x04881d05u)
        TAV_MD5_STEP(TAV_MD5_H, A, B, C, D, X[9], 4, 0xd9d4d039u)
        TAV_MD5_STEP(TAV_MD5_H, D, A, B, C, X[12], 11, 0xe6db99e5u)
        TAV_MD5_STEP(TAV_MD5_H, C, D, A, B, X[15], 16, 0x1fa27cf8u)
        TAV_MD5_STEP(TAV_MD5_H, B, C, D, A, X[2], 23, 0xc4ac5665u)

        TAV_MD5_STEP(TAV_MD5_I, A, B, C, D, X[0], 6, 0xf4292244u)
        TAV_MD5_STEP(TAV_MD5_I, D, A, B, C, X[7], 10, 0x432aff97u)
        TAV_MD5_STEP(TAV_MD5_I, C, D, A, B, X[14], 15, 0xab9423a7u)
        TAV_MD5_STEP(TAV_MD5_I, B, C, D, A, X[5], 21, 0xfc93a039u)
        TAV_MD5_STEP(TAV_MD5_I, A, B, C, D, X[12], 6, 0x655b59c3u)
        TAV_MD5_STEP(TAV_MD5_I, D, A, B, C, X[3], 10, 0x8f0ccc92u)
        TAV_MD5_STEP(TAV_MD5_I, C, D, A, B, X[10], 15, 0xffeff47du)
        TAV_MD5_STEP(TAV_MD5_I, B, C, D, A, X[1], 21, 0x85845dd1u)
        TAV_MD5_STEP(TAV_MD5_I, A, B, C, D, X[8], 6, 0x6fa87e4fu)
        TAV_MD5_STEP(TAV_MD5_I, D, A, B, C, X[15], 10, 0xfe2ce6e0u)
        TAV_MD5_STEP(TAV_MD5_I, C, D, A, B, X[6], 15, 0xa3014314u)
        TAV_MD5_STEP(TAV_MD5_I, B, C, D, A, X[13], 21, 0x4e0811a1u)
        TAV_MD5_STEP(TAV_MD5_I, A, B, C, D, X[4], 6, 0xf7537e82u)
        TAV_MD5_STEP(TAV_MD5_I, D, A, B, C, X[11], 10, 0xbd3af235u)
        TAV_MD5_STEP(TAV_MD5_I, C, D, A, B, X[2], 15, 0x2ad7d2bbu)
        TAV_MD5_STEP(TAV_MD5_I, B, C, D, A, X[9], 21, 0xeb86d391u)
#undef TAV_MD5_STEP
#undef TAV_MD5_F
#undef TAV_MD5_G
#undef TAV_MD5_H
#undef TAV_MD5_I

        State[0] += A;
        State[1] += B;
        State[2] += C;
        State[3] += D;
    }
}

// Shared by both digests: adds Count bytes to the bit count, fills the block and runs whole blocks straight from
// the input.
template <typename BlockFunction>
void UpdateBlocks(uint32_t* State, uint32_t BitCount[2], uint8_t Block[64], const uint8_t* Data, uint64_t Count,
                  BlockFunction&& Blocks)
{
    // Leaves before Data is used, so an empty piece may come with a null pointer.
    if (Count == 0)
        return;
    uint64_t Bits = uint64_t(BitCount[0]) | uint64_t(BitCount[1]) << 32;
    // Bytes waiting in Block, from the bit count before this call. With 60 waiting and 100 new
    // ones, Room is 4: those complete a block, one whole block runs from the input, and 32 bytes
    // are kept.
    const uint32_t Fill = uint32_t((Bits >> 3) & 63);
    // The length is counted in bits and wraps modulo 2^64. It is stored as two halves, the low one
    // first.
    Bits += Count << 3;
    BitCount[0] = uint32_t(Bits);
    BitCount[1] = uint32_t(Bits >> 32);
    if (Fill != 0)
    {
        const uint32_t Room = 64 - Fill;
        // Too little to complete the block: the bytes just join those waiting, and no block runs.
        if (Count < Room)
        {
            std::memcpy(Block + Fill, Data, size_t(Count));
            return;
        }
        std::memcpy(Block + Fill, Data, Room);
        Blocks(State, Block, 1);
        Data += Room;
        Count -= Room;
    }
    if (Count >= 64)
    {
        // Whole blocks are hashed where they lie, without a copy through Block, so the block
        // functions must accept unaligned data.
        Blocks(State, Data, Count / 64);
        Data += Count & ~uint64_t(63);
        Count &= 63;
    }
    // Block is empty by now, whichever way the code got here, so the rest goes to its start.
    if (Count != 0)
        std::memcpy(Block, Data, size_t(Count));
}

// Pads the last block: 0x80, zeros to 56 mod 64, then the 64-bit bit count in the given byte order.
template <typename BlockFunction>
void FinishBlocks(uint32_t* State, const uint32_t BitCount[2], uint8_t Block[64], bool bBigEndianLength,
                  BlockFunction&& Blocks)
{
    const uint64_t Bits = uint64_t(BitCount[0]) | uint64_t(BitCount[1]) << 32;
    uint32_t Fill = uint32_t((Bits >> 3) & 63);
    // There is room for this byte, because Fill is at most 63: a full block is run by the update
    // and never left waiting.
    Block[Fill++] = 0x80;
    // The length needs the last 8 bytes. After 55 message bytes Fill is now 56 and one block is
    // enough; after 56 it is 57, so this block is filled with zeros and run, and the length goes
    // into a second one.
    if (Fill > 56)
    {
        std::memset(Block + Fill, 0, 64 - Fill);
        Blocks(State, Block, 1);
        Fill = 0;
    }
    std::memset(Block + Fill, 0, 56 - Fill);
    // For 24 bits the big-endian form puts 0x18 in Block[63], the little-endian form in Block[56].
    for (int Index = 0; Index < 8; ++Index)
        Block[56 + Index] = uint8_t(Bits >> (bBigEndianLength ? 8 * (7 - Index) : 8 * Index));
    Blocks(State, Block, 1);
}
} // namespace

namespace SecureHashPrivate
{
// Asks the processor anew on each call, while Sha1Blocks keeps its first answer.
bool HasSha1Acceleration()
{
    return CpuHasShaExtensions();
}

// Runs the portable form even where Sha1Blocks would take the accelerated one.
void Sha1BlocksPortable(uint32_t State[5], const uint8_t* Data, uint64_t BlockCount)
{
    Sha1BlocksPortableImpl(State, Data, BlockCount);
}

// Nothing is checked here: a processor without the SHA instructions would fault, so call this only
// when HasSha1Acceleration() is true.
void Sha1BlocksAccelerated(uint32_t State[5], const uint8_t* Data, uint64_t BlockCount)
{
    Sha1BlocksAcceleratedImpl(State, Data, BlockCount);
}
} // namespace SecureHashPrivate

// ---- FSha1Digest -------------------------------------------------------------------

void FSha1Digest::Reset()
{
    State[0] = 0x67452301u;
    State[1] = 0xEFCDAB89u;
    State[2] = 0x98BADCFEu;
    State[3] = 0x10325476u;
    State[4] = 0xC3D2E1F0u;
    BitCount[0] = BitCount[1] = 0;
    // GetHash before Final therefore gives 20 zero bytes and not an earlier digest.
    std::memset(Digest, 0, sizeof(Digest));
}

void FSha1Digest::Update(const void* Data, uint64_t Count)
{
    UpdateBlocks(State, BitCount, Block, static_cast<const uint8_t*>(Data), Count, Sha1Blocks);
}

void FSha1Digest::Final()
{
    // Padding changes State but not BitCount, so a second Final would pad again and give a
    // different digest. Call Reset before using the object for another message.
    FinishBlocks(State, BitCount, Block, true, Sha1Blocks);
    // SHA-1 writes each word high byte first: 0x67452301 becomes 67 45 23 01.
    for (int Word = 0; Word < 5; ++Word)
        for (int Byte = 0; Byte < 4; ++Byte)
            Digest[4 * Word + Byte] = uint8_t(State[Word] >> (24 - 8 * Byte));
}

void FSha1Digest::GetHash(uint8_t Out[DigestSize]) const
{
    std::memcpy(Out, Digest, DigestSize);
}

void FSha1Digest::HashBuffer(const void* Data, uint64_t Count, uint8_t Out[DigestSize])
{
    // No Reset is called here, so this relies on the constructor to leave the context ready.
    FSha1Digest Context;
    Context.Update(Data, Count);
    Context.Final();
    Context.GetHash(Out);
}

// ---- FMd5Digest --------------------------------------------------------------------

void FMd5Digest::Reset()
{
    State[0] = 0x67452301u;
    State[1] = 0xEFCDAB89u;
    State[2] = 0x98BADCFEu;
    State[3] = 0x10325476u;
    // A bit count of 0 marks Block as empty, so its old bytes do not matter.
    BitCount[0] = BitCount[1] = 0;
}

void FMd5Digest::Update(const void* Data, uint64_t Count)
{
    UpdateBlocks(State, BitCount, Block, static_cast<const uint8_t*>(Data), Count, Md5Blocks);
}

void FMd5Digest::Final(uint8_t Out[DigestSize])
{
    // Same padding as SHA-1 apart from the length, which MD5 wants low byte first.
    FinishBlocks(State, BitCount, Block, false, Md5Blocks);
    for (int Word = 0; Word < 4; ++Word)
        for (int Byte = 0; Byte < 4; ++Byte)
            Out[4 * Word + Byte] = uint8_t(State[Word] >> (8 * Byte));
    // The context holds message bytes; nothing of it outlives the digest.
    volatile uint8_t* Wipe = reinterpret_cast<volatile uint8_t*>(this);
    // The volatile pointer makes these stores count as visible effects, so they are not optimised
    // away. Reset is needed before the next message.
    for (size_t Index = 0; Index < sizeof(*this); ++Index)
        Wipe[Index] = 0;
}

// ---- FFileHashTable ----------------------------------------------------------------

namespace
{
THashMap<FWideString, const uint8_t*>& FileHashes()
{
    // Nothing adds entries; the table exists so that lookups have a real place to miss.
    static THashMap<FWideString, const uint8_t*> Table;
    return Table;
}
} // namespace

bool FFileHashTable::Find(const FWideString& Path, uint8_t* OutHash, bool /*bIsPackage*/)
{
    THashMap<FWideString, const uint8_t*>& Table = FileHashes();
    // An empty table answers at once, before a lower-case copy of the name is built.
    if (Table.Num() == 0)
        return false;
    const char16_t* Text = *Path;
    int32_t Start = 0;
    // Start ends up just past the last separator of either kind: for A/b\Foo.BIN it is 4, and the
    // key becomes foo.bin. Files of the same name in different directories therefore share one
    // entry.
    for (int32_t Index = 0; Index < Path.Len(); ++Index)
        if (Text[Index] == u'/' || Text[Index] == u'\\')
            Start = Index + 1;
    const FWideString Name = FWideString(Path.Len() - Start, Text + Start).ToLowerAscii();
    const uint8_t* const* Found = Table.Find(Name);
    if (Found == nullptr)
        return false;
    // A caller that only wants to know whether an entry exists may pass null. On a miss OutHash is
    // left as it was.
    if (OutHash != nullptr)
        std::memcpy(OutHash, *Found, FSha1Digest::DigestSize);
    return true;
}

// ---- FAsyncSHAVerify ---------------------------------------------------------------

void* FAsyncSHAVerify::operator new(size_t Size)
{
    // Objects of this class come from the SDK allocator, and the matching operator delete gives
    // them back there, which is what delete this ends up calling.
    void* Memory = GetSdkAllocator().Allocate(Size, alignof(FAsyncSHAVerify));
    if (Memory == nullptr)
        SdkOutOfMemory(Size);
    return Memory;
}

void FAsyncSHAVerify::operator delete(void* Ptr)
{
    GetSdkAllocator().Free(Ptr);
}

FAsyncSHAVerify::FAsyncSHAVerify(void* InBuffer, uint64_t InBufferSize, bool bInOwnsBuffer, const char16_t* InPathName,
                                 bool bInUnfoundHashIsError, const uint8_t* InExpectedHash)
    : Buffer(InBuffer), BufferSize(InBufferSize), PathName(InPathName), bUnfoundHashIsError(bInUnfoundHashIsError),
      bOwnsBuffer(bInOwnsBuffer), bHasExpectedHash(InExpectedHash != nullptr)
{
    // The hash is copied, so the caller's array need not outlive the constructor.
    if (InExpectedHash != nullptr)
        std::memcpy(ExpectedHash, InExpectedHash, sizeof(ExpectedHash));
    else
        std::memset(ExpectedHash, 0, sizeof(ExpectedHash));
}

void FAsyncSHAVerify::ReleaseBuffer()
{
    // An owned buffer must come from the SDK allocator, since it is freed there. The pointer is
    // cleared in either case, so a second call does nothing.
    if (bOwnsBuffer && Buffer != nullptr)
        GetSdkAllocator().Free(Buffer);
    Buffer = nullptr;
}

void FAsyncSHAVerify::Abandon()
{
    // Ends the task without a check. The object is gone afterwards, so call either this or DoWork,
    // and only once.
    ReleaseBuffer();
    delete this;
}

bool FAsyncSHAVerify::DoWork()
{
    TAV_LOG(LogSHA, Log, u"FAsyncSHAVerify running for hash [%s]", *PathName);
    bool bFound = bHasExpectedHash;
    // A path name takes precedence: the table's answer then replaces whether a hash was given to
    // the constructor, and a hit overwrites ExpectedHash.
    if (!PathName.IsEmpty())
        bFound = FFileHashTable::Find(PathName, ExpectedHash);

    bool bFailed = false;
    const char16_t* Reason = u"";
    if (bFound)
    {
        // The buffer is hashed only when there is something to compare with. With no hash found
        // and bUnfoundHashIsError false, the check succeeds without reading the buffer.
        uint8_t Hash[FSha1Digest::DigestSize];
        FSha1Digest::HashBuffer(Buffer, BufferSize, Hash);
        if (std::memcmp(Hash, ExpectedHash, sizeof(Hash)) != 0)
        {
            bFailed = true;
            Reason = u"Bad hash";
        }
    }
    else if (bUnfoundHashIsError)
    {
        bFailed = true;
        Reason = u"Missing hash";
    }
    // The buffer is released on success and failure alike, and not before the hash is done.
    ReleaseBuffer();
    if (bFailed)
        TAV_LOG(LogSHA, Log, u"SHA Verification failed for '%s'. Reason: %s",
                PathName.IsEmpty() ? u"Unknown file" : *PathName, Reason);
    // PathName dies with the object, so the message above has to come first; after this only the
    // local bFailed may be used. The object must have been made with new.
    delete this;
    return !bFailed;
}

bool FAsyncSHAVerify::Start(void* Buffer, uint64_t BufferSize, bool bOwnsBuffer, const char16_t* PathName,
                            bool bUnfoundHashIsError)
{
    // No work pool is installed in this library: the check runs here and its result reaches the caller.
    return (new FAsyncSHAVerify(Buffer, BufferSize, bOwnsBuffer, PathName, bUnfoundHashIsError))->DoWork();
}
