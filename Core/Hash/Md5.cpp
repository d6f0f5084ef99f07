/// \file MD5: the block transform and the digest.
#include "Core/Hash/Md5.h"

#include "Core/Hash/HashBlocks.h"

#include <cstring>

namespace
{
using namespace HashBlocks;

// Computes MD5 digests of messages that arrive in pieces of any size. The block transform below
// turns each 64-byte block into a change of the four state words, while the shared block helpers
// decide when a block is full and how the last one is padded. The digest object carries state, bit
// count and partly filled block from one update to the next. After the final step the object is
// all zero and needs a reset before it can hash again.
void Md5Blocks(uint32_t State[4], const uint8_t* Data, uint64_t BlockCount)
{
    for (; BlockCount != 0; --BlockCount, Data += 64)
    {
        uint32_t X[16];
        for (int Index = 0; Index < 16; ++Index)
            X[Index] = LoadLittleEndian32(Data + 4 * Index);
        // The steps work on copies, because the old State has to be added back once all 64 are
        // done.
        uint32_t A = State[0], B = State[1], C = State[2], D = State[3];

// One step changes only its first variable. The values are not moved round between steps; instead
// the calls below pass the names in turned order (A, D, C, B), which is back at the start after
// four steps. The macro expands to two statements, so it must not be the body of an unbraced if.
#define TAV_MD5_STEP(F, A, B, C, D, Xk, S, T)                                                                          \
    A += F(B, C, D) + (Xk) + (T);                                                                                      \
    A = Rotl(A, S) + B;
// F takes the bits of Y where X is 1 and those of Z where X is 0, written with one AND fewer than
// the plain form. G is the same choice with Z as the selector.
#define TAV_MD5_F(X, Y, Z) ((Z) ^ ((X) & ((Y) ^ (Z))))
#define TAV_MD5_G(X, Y, Z) ((Y) ^ ((Z) & ((X) ^ (Y))))
#define TAV_MD5_H(X, Y, Z) ((X) ^ (Y) ^ (Z))
#define TAV_MD5_I(X, Y, Z) ((Y) ^ ((X) | ~(Z)))

        // Each group of 16 steps uses every message word once, in its own order: the first goes 0,
        // 1, 2, the second starts at 1 and adds 5 modulo 16 (1, 6, 11, 0), the third starts at 5
        // and adds 3, the fourth starts at 0 and adds 7. This gives a quick way to check an index.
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

} // namespace

// ---- FMd5Digest --------------------------------------------------------------------

void FMd5Digest::Reset()
{
    // Block needs no clearing: a BitCount of 0 means it is empty, and its bytes are written before
    // they are read.
    State[0] = 0x67452301u;
    State[1] = 0xEFCDAB89u;
    State[2] = 0x98BADCFEu;
    State[3] = 0x10325476u;
    BitCount[0] = BitCount[1] = 0;
}

void FMd5Digest::Update(const void* Data, uint64_t Count)
{
    // BitCount also says how full Block is, so a message may be split anywhere: 10 bytes and then
    // 60 run one block and leave 6 waiting.
    UpdateBlocks(State, BitCount, Block, static_cast<const uint8_t*>(Data), Count, Md5Blocks);
}

void FMd5Digest::Final(uint8_t Out[DigestSize])
{
    // false asks for the message length low byte first, as MD5 needs: a 3-byte message has 24
    // bits, so Block[56] becomes 0x18 and the seven bytes after it 0.
    FinishBlocks(State, BitCount, Block, false, Md5Blocks);
    for (int Word = 0; Word < 4; ++Word)
    {
        // Words go out low byte first, so 0x67452301 is written as 01 23 45 67.
        for (int Byte = 0; Byte < 4; ++Byte)
            Out[4 * Word + Byte] = uint8_t(State[Word] >> (8 * Byte));
    }
    // The context holds message bytes; nothing of it outlives the digest.
    volatile uint8_t* Wipe = reinterpret_cast<volatile uint8_t*>(this);
    // Writing through a volatile pointer keeps the compiler from dropping these stores as dead.
    // The start values in State are cleared too, so an Update without a Reset would not give an
    // MD5 digest.
    for (size_t Index = 0; Index < sizeof(*this); ++Index)
        Wipe[Index] = 0;
}
