/// \file CityHash 1.1, kept to the published algorithm (little-endian loads, unaligned input allowed).
#include "Core/Hash/CityHash.h"

#include <cstring>
#include <utility>

namespace
{
// Hashes byte strings to 32 or 64 bits with a routine chosen by length: short inputs go through
// one formula per length band, longer ones seed a running state from their tail and then take
// blocks from the front. Where a routine reads words from both ends, the reads may overlap, which
// covers the bytes without a partial load. Nothing is kept between calls, and the seeded form puts
// one more mix over the 64-bit result. Constants, shifts and the order of steps all shape the
// output, so changing one changes the hashes.
constexpr uint64_t K0 = 0xC3A5C85C97CB3127ull;
constexpr uint64_t K1 = 0xB492B66FBE98F273ull;
constexpr uint64_t K2 = 0x9AE16A3B2F90404Full;
constexpr uint64_t KMul = 0x9DDFEA08EB382D69ull;
constexpr uint32_t C1 = 0xCC9E2D51u;
constexpr uint32_t C2 = 0x1B873593u;

inline uint64_t Fetch64(const uint8_t* P)
{
    // P may have any alignment, so the bytes are copied instead of read through a cast pointer.
    uint64_t V;
    std::memcpy(&V, P, sizeof V);
    return V;
}

inline uint32_t Fetch32(const uint8_t* P)
{
    uint32_t V;
    std::memcpy(&V, P, sizeof V);
    return V;
}

inline uint32_t Rotate32(uint32_t V, int Shift)
{
    // A shift of 0 is handled apart because V << 32 on a 32-bit value is undefined.
    return Shift == 0 ? V : (V >> Shift) | (V << (32 - Shift));
}

inline uint64_t Rotate64(uint64_t V, int Shift)
{
    return Shift == 0 ? V : (V >> Shift) | (V << (64 - Shift));
}

inline uint32_t Fmix(uint32_t H)
{
    // The shifts carry high bits down and the odd multipliers carry low bits up. Each step can be
    // undone, so two different inputs never meet here.
    H ^= H >> 16;
    H *= 0x85EBCA6Bu;
    H ^= H >> 13;
    H *= 0xC2B2AE35u;
    H ^= H >> 16;
    return H;
}

// The second half of Mur, for words already multiplied, rotated and multiplied again.
inline uint32_t MixPremultiplied(uint32_t H, uint32_t A)
{
    H ^= A;
    H = Rotate32(H, 19);
    return H * 5 + 0xE6546B64u;
}

inline uint32_t Mur(uint32_t A, uint32_t H)
{
    // A is the new word and H the running hash, so nested calls are read from the innermost
    // outwards.
    return MixPremultiplied(H, Rotate32(A * C1, 17) * C2);
}

uint32_t Hash32Len0To4(const uint8_t* S, uint32_t Len)
{
    // With Len 0 the loop does not run and S is never read.
    uint32_t B = 0;
    uint32_t C = 9;
    for (uint32_t I = 0; I < Len; ++I)
    {
        const signed char V = static_cast<signed char>(S[I]); // the published code adds the byte sign-extended
        // A byte of 0xFF is -1 here and adds 0xFFFFFFFF; read as unsigned it would add 255 and
        // change the hash.
        B = B * C1 + static_cast<uint32_t>(V);
        C ^= B;
    }
    return Fmix(Mur(B, Mur(Len, C)));
}

uint32_t Hash32Len5To12(const uint8_t* S, uint32_t Len)
{
    uint32_t A = Len, B = Len * 5, C = 9, D = B;
    A += Fetch32(S);
    B += Fetch32(S + Len - 4);
    // The offset is 0 for lengths 5 to 7 and 4 for 8 to 12, so the load stays inside the input: at
    // 7 bytes it reads 0 to 3, at 8 bytes 4 to 7.
    C += Fetch32(S + ((Len >> 1) & 4));
    return Fmix(Mur(C, Mur(B, Mur(A, D))));
}

uint32_t Hash32Len13To24(const uint8_t* S, uint32_t Len)
{
    // At 13 bytes the six loads start at 2, 4, 5, 6, 0 and 9 and overlap; at 24 they start at 8,
    // 4, 16, 12, 0 and 20 and tile the input exactly.
    const uint32_t A = Fetch32(S - 4 + (Len >> 1));
    const uint32_t B = Fetch32(S + 4);
    const uint32_t C = Fetch32(S + Len - 8);
    const uint32_t D = Fetch32(S + (Len >> 1));
    const uint32_t E = Fetch32(S);
    const uint32_t F = Fetch32(S + Len - 4);
    const uint32_t H = Len;
    return Fmix(Mur(F, Mur(E, Mur(D, Mur(C, Mur(B, Mur(A, H)))))));
}

inline uint64_t ShiftMix(uint64_t V)
{
    return V ^ (V >> 47);
}

inline uint64_t HashLen16(uint64_t U, uint64_t V, uint64_t Mul)
{
    uint64_t A = (U ^ V) * Mul;
    A ^= A >> 47;
    uint64_t B = (V ^ A) * Mul;
    B ^= B >> 47;
    return B * Mul;
}

inline uint64_t HashLen16(uint64_t U, uint64_t V)
{
    return HashLen16(U, V, KMul);
}

uint64_t HashLen0To16(const uint8_t* S, size_t Len)
{
    if (Len >= 8)
    {
        // The length goes into the multiplier. K2 is odd and Len * 2 even, so Mul stays odd and
        // the multiplication loses no information.
        const uint64_t Mul = K2 + Len * 2;
        const uint64_t A = Fetch64(S) + K2;
        const uint64_t B = Fetch64(S + Len - 8);
        const uint64_t C = Rotate64(B, 37) * Mul + A;
        const uint64_t D = (Rotate64(A, 25) + B) * Mul;
        return HashLen16(C, D, Mul);
    }
    if (Len >= 4)
    {
        const uint64_t Mul = K2 + Len * 2;
        // Widened to 64 bits first, so that A << 3 keeps its top three bits.
        const uint64_t A = Fetch32(S);
        return HashLen16(Len + (A << 3), Fetch32(S + Len - 4), Mul);
    }
    if (Len > 0)
    {
        const uint8_t A = S[0];
        // First, middle and last byte. They are S[0] three times for Len 1, then S[0], S[1], S[1]
        // for Len 2 and S[0], S[1], S[2] for Len 3; Len in Z tells these cases apart.
        const uint8_t B = S[Len >> 1];
        const uint8_t C = S[Len - 1];
        const uint32_t Y = uint32_t(A) + (uint32_t(B) << 8);
        const uint32_t Z = uint32_t(Len) + (uint32_t(C) << 2);
        return ShiftMix(Y * K2 ^ Z * K0) * K2;
    }
    // Length 0 gives K2 without reading S.
    return K2;
}

uint64_t HashLen17To32(const uint8_t* S, size_t Len)
{
    const uint64_t Mul = K2 + Len * 2;
    const uint64_t A = Fetch64(S) * K1;
    const uint64_t B = Fetch64(S + 8);
    const uint64_t C = Fetch64(S + Len - 8) * Mul;
    const uint64_t D = Fetch64(S + Len - 16) * K2;
    return HashLen16(Rotate64(A + B, 43) + Rotate64(C, 30) + D, A + Rotate64(B + K2, 18) + C, Mul);
}

uint64_t HashLen33To64(const uint8_t* S, size_t Len)
{
    const uint64_t Mul = K2 + Len * 2;
    // Four loads run forward from the start and four cover the last 32 bytes; at 64 bytes the two
    // groups just meet, below that they overlap.
    uint64_t A = Fetch64(S) * K2;
    uint64_t B = Fetch64(S + 8);
    const uint64_t C = Fetch64(S + Len - 24);
    const uint64_t D = Fetch64(S + Len - 32);
    const uint64_t E = Fetch64(S + 16) * K2;
    const uint64_t F = Fetch64(S + 24) * 9;
    const uint64_t G = Fetch64(S + Len - 8);
    const uint64_t H = Fetch64(S + Len - 16) * Mul;
    const uint64_t U = Rotate64(A + G, 43) + (Rotate64(B, 30) + C) * 9;
    const uint64_t V = ((A + G) ^ D) + F + 1;
    const uint64_t W = __builtin_bswap64((U + V) * Mul) + H;
    const uint64_t X = Rotate64(E + F, 42) + C;
    const uint64_t Y = (__builtin_bswap64((V + W) * Mul) + G) * Mul;
    const uint64_t Z = E + F + C;
    A = __builtin_bswap64((X + Z) * Mul + Y) + B;
    B = ShiftMix((Z + A) * Mul + D + H) * Mul;
    return B + X;
}

struct FPair64
{
    uint64_t First;
    uint64_t Second;
};

inline FPair64 WeakHashLen32WithSeeds(uint64_t W, uint64_t X, uint64_t Y, uint64_t Z, uint64_t A, uint64_t B)
{
    A += W;
    B = Rotate64(B + A + Z, 21);
    // Keeps the first seed plus W from before X and Y are added, for use in the second result.
    const uint64_t C = A;
    A += X;
    A += Y;
    B += Rotate64(A, 44);
    return {A + Z, B + C};
}

inline FPair64 WeakHashLen32WithSeeds(const uint8_t* S, uint64_t A, uint64_t B)
{
    return WeakHashLen32WithSeeds(Fetch64(S), Fetch64(S + 8), Fetch64(S + 16), Fetch64(S + 24), A, B);
}
} // namespace

uint32_t CityHash32(const void* Data, size_t Length)
{
    const uint8_t* S = static_cast<const uint8_t*>(Data);
    // The published 32-bit hash mixes the length in as 32 bits.
    const uint32_t Len = uint32_t(Length);
    // The band is chosen by the full Length, not by Len: 4 GiB + 3 bytes would have a Len of 3 but
    // must take the long path.
    if (Length <= 24)
        return Length <= 12 ? (Length <= 4 ? Hash32Len0To4(S, Len) : Hash32Len5To12(S, Len)) : Hash32Len13To24(S, Len);

    uint32_t H = Len, G = C1 * Len, F = G;
    // The last 20 bytes are mixed in before the loop, because the loop stops short of the end.
    const uint32_t A0 = Rotate32(Fetch32(S + Length - 4) * C1, 17) * C2;
    const uint32_t A1 = Rotate32(Fetch32(S + Length - 8) * C1, 17) * C2;
    const uint32_t A2 = Rotate32(Fetch32(S + Length - 16) * C1, 17) * C2;
    const uint32_t A3 = Rotate32(Fetch32(S + Length - 12) * C1, 17) * C2;
    const uint32_t A4 = Rotate32(Fetch32(S + Length - 20) * C1, 17) * C2;
    H = MixPremultiplied(MixPremultiplied(H, A0), A2);
    G = MixPremultiplied(MixPremultiplied(G, A1), A3);
    F += A4;
    F = Rotate32(F, 19);
    F = F * 5 + 0xE6546B64u;
    // At least 1 here, and 1 to 20 bytes are left to the tail already mixed in: 25 and 40 bytes
    // give one round, 41 give two.
    size_t Iters = (Length - 1) / 20;
    do
    {
        const uint32_t B0 = Rotate32(Fetch32(S) * C1, 17) * C2;
        const uint32_t B1 = Fetch32(S + 4);
        const uint32_t B2 = Rotate32(Fetch32(S + 8) * C1, 17) * C2;
        const uint32_t B3 = Rotate32(Fetch32(S + 12) * C1, 17) * C2;
        const uint32_t B4 = Fetch32(S + 16);
        H ^= B0;
        H = Rotate32(H, 18);
        H = H * 5 + 0xE6546B64u;
        F += B1;
        F = Rotate32(F, 19);
        F = F * C1;
        G += B2;
        G = Rotate32(G, 18);
        G = G * 5 + 0xE6546B64u;
        H ^= B3 + B1;
        H = Rotate32(H, 19);
        H = H * 5 + 0xE6546B64u;
        G ^= B4;
        G = __builtin_bswap32(G) * 5;
        H += B4 * 5;
        H = __builtin_bswap32(H);
        F += B0;
        // PERMUTE3(F, H, G) of the published code: (F, H, G) <- (G, F, H).
        std::swap(F, H);
        std::swap(F, G);
        S += 20;
    } while (--Iters != 0);
    G = Rotate32(G, 11) * C1;
    G = Rotate32(G, 17) * C1;
    F = Rotate32(F, 11) * C1;
    F = Rotate32(F, 17) * C1;
    H = Rotate32(H + G, 19);
    H = H * 5 + 0xE6546B64u;
    H = Rotate32(H, 17) * C1;
    H = Rotate32(H + F, 19);
    H = H * 5 + 0xE6546B64u;
    H = Rotate32(H, 17) * C1;
    return H;
}

uint64_t CityHash64(const void* Data, size_t Length)
{
    const uint8_t* S = static_cast<const uint8_t*>(Data);
    if (Length <= 32)
        return Length <= 16 ? HashLen0To16(S, Length) : HashLen17To32(S, Length);
    if (Length <= 64)
        return HashLen33To64(S, Length);

    // Beyond 64 bytes: the last 64 bytes seed the state, then 64-byte blocks from the start.
    uint64_t X = Fetch64(S + Length - 40);
    uint64_t Y = Fetch64(S + Length - 16) + Fetch64(S + Length - 56);
    uint64_t Z = HashLen16(Fetch64(S + Length - 48) + Length, Fetch64(S + Length - 24));
    FPair64 V = WeakHashLen32WithSeeds(S + Length - 64, Length, Z);
    FPair64 W = WeakHashLen32WithSeeds(S + Length - 32, Y + K1, X);
    X = X * K1 + Fetch64(S);

    // Whole blocks, with 1 to 64 bytes left to the tail: 65 and 128 bytes both give 64, 129 give
    // 128. It is never 0 here, which matters because the loop subtracts before it tests.
    size_t Blocks = (Length - 1) & ~size_t(63);
    do
    {
        // This line needs Y from before the next line changes it, and V and W from the previous
        // round, so the updates cannot be freely reordered.
        X = Rotate64(X + Y + V.First + Fetch64(S + 8), 37) * K1;
        Y = Rotate64(Y + V.Second + Fetch64(S + 48), 42) * K1;
        X ^= W.Second;
        Y += V.First + Fetch64(S + 40);
        Z = Rotate64(Z + W.First, 33) * K1;
        V = WeakHashLen32WithSeeds(S, V.Second * K1, X + W.First);
        W = WeakHashLen32WithSeeds(S + 32, Z + W.Second, Y + Fetch64(S + 16));
        std::swap(Z, X);
        S += 64;
        Blocks -= 64;
    } while (Blocks != 0);
    return HashLen16(HashLen16(V.First, W.First) + ShiftMix(Y) * K1 + Z, HashLen16(V.Second, W.Second) + X);
}

uint64_t CityHash64WithSeed(const void* Data, size_t Length, uint64_t Seed)
{
    // A Seed of 0 does not give back CityHash64, since the mix still runs.
    return HashLen16(CityHash64(Data, Length) - K2, Seed);
}
