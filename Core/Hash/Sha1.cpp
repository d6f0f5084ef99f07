/// \file SHA-1: the portable and the SHA-extension block transforms and the digest.
#include "Core/Hash/Sha1.h"

#include "Core/Hash/HashBlocks.h"

#include <cpuid.h>
#include <immintrin.h>

#include <cstring>
#include <utility>

namespace
{
using namespace HashBlocks;

// Folds each 64-byte block into State in turn, so a call with several blocks gives the same result
// as one call per block. A BlockCount of zero leaves State untouched.
void Sha1BlocksPortableImpl(uint32_t State[5], const uint8_t* Data, uint64_t BlockCount)
{
    for (; BlockCount != 0; --BlockCount, Data += 64)
    {
        uint32_t W[16];
        for (int Index = 0; Index < 16; ++Index)
            W[Index] = LoadBigEndian32(Data + 4 * Index);
        uint32_t A = State[0], B = State[1], C = State[2], D = State[3], E = State[4];

// The 80-word schedule lives in a 16-word ring: word 16 mixes slots 13, 8, 2 and 0 and overwrites
// slot 0. Each index must therefore be evaluated exactly once and in rising order.
#define TAV_SHA1_W(I) (W[(I)&15] = Rotl(W[((I) + 13) & 15] ^ W[((I) + 8) & 15] ^ W[((I) + 2) & 15] ^ W[(I)&15], 1))
// The five variables are not shifted after a round. E receives the new A in place, and the next
// step names the variables one position round.
#define TAV_SHA1_STEP(F, K, Wi, A, B, C, D, E)                                                                         \
    E += Rotl(A, 5) + (F) + (K) + (Wi);                                                                                \
    B = Rotl(B, 30);
// Takes the bit of C where B is 1 and the bit of D where B is 0, without needing a NOT.
#define TAV_SHA1_F1(B, C, D) (D ^ (B & (C ^ D)))
#define TAV_SHA1_F2(B, C, D) (B ^ C ^ D)
#define TAV_SHA1_F3(B, C, D) ((B & C) | (D & (B | C)))

// After five steps every variable is back in its starting role, which lets the loops below repeat
// this macro with the same names.
#define TAV_SHA1_ROUND5(F, K, I, Wfn)                                                                                  \
    TAV_SHA1_STEP(F(B, C, D), K, Wfn(I), A, B, C, D, E)                                                                \
    TAV_SHA1_STEP(F(A, B, C), K, Wfn(I + 1), E, A, B, C, D)                                                            \
    TAV_SHA1_STEP(F(E, A, B), K, Wfn(I + 2), D, E, A, B, C)                                                            \
    TAV_SHA1_STEP(F(D, E, A), K, Wfn(I + 3), C, D, E, A, B)                                                            \
    TAV_SHA1_STEP(F(C, D, E), K, Wfn(I + 4), B, C, D, E, A)
#define TAV_SHA1_W0(I) W[I]

        // Rounds 0 to 15 use the loaded words as they are. The fourth group of five is written out
        // because it straddles the change: round 15 reads W[15], round 16 is the first to expand.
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
    // Lanes run in reverse, with A and the first message word of each vector on top. E0 and E1
    // take turns: one feeds the current four rounds while the other keeps the Abcd from before
    // them, from which the next E is derived.
    __m128i Abcd, E0, E1;
    __m128i M[4];
};

// Runs rounds 4G to 4G+3. Func must be a compile-time constant for the instruction, hence the
// template; G = 7 covers rounds 28 to 31 and gives Func 1, the second round function and constant.
template <int G> TAV_SHA_TARGET inline __attribute__((always_inline)) void Sha1NiGroup(FSha1NiState& S)
{
    constexpr int Func = G / 5;
    if constexpr (G == 0)
    {
        // E is added directly here because it is already in its final form; later groups must
        // first rotate a saved A by 30, which sha1nexte does.
        S.E0 = _mm_add_epi32(S.E0, S.M[0]);
        S.E1 = S.Abcd;
        S.Abcd = _mm_sha1rnds4_epu32(S.Abcd, S.E0, Func);
    }
    else if constexpr ((G & 1) != 0)
    {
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
    // A schedule vector is built over three groups, then used in the fourth. Words 16 to 19 start
    // in slot 0 with msg1 at G = 1, get the XOR at G = 2 and msg2 at G = 3, and are consumed at G
    // = 4. The bounds on G stop work on vectors past group 19.
    if constexpr (G >= 3 && G <= 18)
        S.M[(G + 1) % 4] = _mm_sha1msg2_epu32(S.M[(G + 1) % 4], S.M[G % 4]);
    if constexpr (G >= 1 && G <= 16)
        S.M[(G + 3) % 4] = _mm_sha1msg1_epu32(S.M[(G + 3) % 4], S.M[G % 4]);
    if constexpr (G >= 2 && G <= 17)
        S.M[(G + 2) % 4] = _mm_xor_si128(S.M[(G + 2) % 4], S.M[G % 4]);
}

// The comma fold expands the groups strictly left to right, an order the E0/E1 hand-over and the
// message ring depend on.
template <int... G>
TAV_SHA_TARGET inline __attribute__((always_inline)) void Sha1NiGroups(FSha1NiState& S,
                                                                       std::integer_sequence<int, G...>)
{
    (Sha1NiGroup<G>(S), ...);
}

// Must run only on a processor with SHA, SSSE3 and SSE4.1; elsewhere its instructions fault.
TAV_SHA_TARGET void Sha1BlocksAcceleratedImpl(uint32_t State[5], const uint8_t* Data, uint64_t BlockCount)
{
    // Reverses all 16 bytes, which both decodes the big-endian words and puts the first word in
    // the top lane.
    const __m128i ByteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    FSha1NiState S;
    S.Abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(State)), 0x1B);
    S.E0 = _mm_set_epi32(int(State[4]), 0, 0, 0);
    for (; BlockCount != 0; --BlockCount, Data += 64)
    {
        const __m128i AbcdSave = S.Abcd;
        const __m128i ESave = S.E0;
        for (int Index = 0; Index < 4; ++Index)
            S.M[Index] =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + 16 * Index)), ByteSwap);
        Sha1NiGroups(S, std::make_integer_sequence<int, 20>());
        // E0 holds the Abcd from before the last four rounds. Rotating its A gives the final E,
        // and the same instruction adds the block's starting E.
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
    // SSSE3 and SSE4.1 are tested as well as SHA because the accelerated transform also uses byte
    // shuffles and lane extraction.
    if (!__get_cpuid(1, &A, &B, &C, &D) || (C & (1u << 9)) == 0 || (C & (1u << 19)) == 0)
        return false;
    if (!__get_cpuid_count(7, 0, &A, &B, &C, &D))
        return false;
    return (B & (1u << 29)) != 0;
}

using FSha1BlockFunction = void (*)(uint32_t State[5], const uint8_t* Data, uint64_t BlockCount);

void Sha1Blocks(uint32_t State[5], const uint8_t* Data, uint64_t BlockCount)
{
    // The processor is queried once, on first use; C++ makes this initialisation safe when several
    // threads arrive together.
    static const FSha1BlockFunction Chosen = CpuHasShaExtensions() ? Sha1BlocksAcceleratedImpl : Sha1BlocksPortableImpl;
    Chosen(State, Data, BlockCount);
}

} // namespace

namespace SecureHashPrivate
{
bool HasSha1Acceleration()
{
    return CpuHasShaExtensions();
}

void Sha1BlocksPortable(uint32_t State[5], const uint8_t* Data, uint64_t BlockCount)
{
    Sha1BlocksPortableImpl(State, Data, BlockCount);
}

// Does no check of its own, so call it only after HasSha1Acceleration returns true.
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
    // Until Final runs, GetHash returns twenty zero bytes.
    std::memset(Digest, 0, sizeof(Digest));
}

void FSha1Digest::Update(const void* Data, uint64_t Count)
{
    UpdateBlocks(State, BitCount, Block, static_cast<const uint8_t*>(Data), Count, Sha1Blocks);
}

// Finishing changes State itself, so call Reset before hashing another message with the same
// context.
void FSha1Digest::Final()
{
    FinishBlocks(State, BitCount, Block, true, Sha1Blocks);
    for (int Word = 0; Word < 5; ++Word)
    {
        // Writes the high byte first: a word 0x67452301 becomes 67 45 23 01.
        for (int Byte = 0; Byte < 4; ++Byte)
            Digest[4 * Word + Byte] = uint8_t(State[Word] >> (24 - 8 * Byte));
    }
}

void FSha1Digest::GetHash(uint8_t Out[DigestSize]) const
{
    std::memcpy(Out, Digest, DigestSize);
}

void FSha1Digest::HashBuffer(const void* Data, uint64_t Count, uint8_t Out[DigestSize])
{
    FSha1Digest Context;
    Context.Update(Data, Count);
    Context.Final();
    Context.GetHash(Out);
}
