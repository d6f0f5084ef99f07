/// \file Tests of the container hashes against published values and independent reference forms.
#include "Core/Containers/ContainerHashes.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
// The lookup2 mix in its original statement form, written independently of the library's.
uint32 ReferenceMix(uint32 A, uint32 C)
{
    uint32 a = A + 0x9E3779B9u, b = 0x9E3779B9u, c = C;
    // clang-format off
    a -= b; a -= c; a ^= (c >> 13);
    b -= c; b -= a; b ^= (a << 8);
    c -= a; c -= b; c ^= (b >> 13);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 16);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 3);
    b -= c; b -= a; b ^= (a << 10);
    c -= a; c -= b; c ^= (b >> 15);
    // clang-format on
    return c;
}

// Bit-by-bit CRC: the table entry of a byte computed on the spot, fed low byte first, after ASCII upper-casing.
uint32 ReferenceCaselessCrc(const std::vector<char16_t>& Units)
{
    uint32 Crc = 0;
    for (char16_t Unit : Units)
    {
        uint32 Folded = (Unit >= u'a' && Unit <= u'z') ? Unit - 32u : Unit;
        for (uint32 Byte : {Folded & 0xFFu, Folded >> 8})
        {
            uint32 Entry = ((Crc ^ Byte) & 0xFFu) << 24;
            for (int Bit = 0; Bit < 8; ++Bit)
                Entry = (Entry & 0x80000000u) ? (Entry << 1) ^ 0x04C11DB7u : Entry << 1;
            Crc = (Crc >> 8) ^ Entry;
        }
    }
    return Crc;
}
// Caseless equality unit by unit through a 128-entry lower-casing table, for texts of equal count.
bool ReferenceEqualUnits(const std::vector<char16_t>& A, const std::vector<char16_t>& B)
{
    auto Lower = [](uint32 Unit) { return (Unit >= u'A' && Unit <= u'Z') ? Unit + 32u : Unit; };
    for (size_t Index = 0; Index < A.size(); ++Index)
    {
        if (A[Index] == B[Index])
        {
            if (A[Index] == 0)
                return true;
            continue;
        }
        if (A[Index] >= 128 || B[Index] >= 128 || Lower(A[Index]) != Lower(B[Index]))
            return false;
    }
    return true;
}
} // namespace

TEST(CaselessCrc32, TableIsTheMsbFirstPolynomialTable)
{
    EXPECT_EQ(GCaselessCrc32Table[0], 0u);
    EXPECT_EQ(GCaselessCrc32Table[1], 0x04C11DB7u);
    EXPECT_EQ(GCaselessCrc32Table[2], 0x09823B6Eu);
    EXPECT_EQ(GCaselessCrc32Table[3], 0x0D4326D9u);
    EXPECT_EQ(GCaselessCrc32Table[255], 0xB1F740B4u);
}

TEST(CaselessCrc32, KnownValuesAndFolding)
{
    EXPECT_EQ(CaselessWideCrc32(3, u"abc"), 0xC05C9C7Bu);
    EXPECT_EQ(CaselessWideCrc32(3, u"ABC"), 0xC05C9C7Bu);
    EXPECT_EQ(CaselessWideCrc32(0, u"abc"), 0u);
    EXPECT_EQ(CaselessWideCrc32(-4, nullptr), 0u);
    // Only a-z fold: U+00E9 and U+00C9 hash apart, as do '{' and '['.
    EXPECT_NE(CaselessWideCrc32(1, u"\u00e9"), CaselessWideCrc32(1, u"\u00c9"));
    EXPECT_NE(CaselessWideCrc32(1, u"{"), CaselessWideCrc32(1, u"["));
    uint32 Stepped = 0;
    for (char16_t Unit : u"Content-Type")
    {
        if (Unit != 0)
            Stepped = CaselessCrc32Unit(Stepped, Unit);
    }
    EXPECT_EQ(CaselessWideCrc32(12, u"content-TYPE"), Stepped);
}

TEST(CaselessCrc32, MatchesBitwiseReferenceOnMixedText)
{
    std::mt19937 Random(7);
    const char16_t Alphabet[] = {u'a',   u'z',   u'A',   u'Z',   u'`',   u'{',   u'@',   u'[', u'0',
                                 0x00E9, 0x00C9, 0x0161, 0xD83D, 0xDE00, 0xFFFF, 0x0100, 0x7F};
    for (int Round = 0; Round < 200; ++Round)
    {
        std::vector<char16_t> Units(Random() % 40);
        for (char16_t& Unit : Units)
            Unit = (Random() & 1) ? Alphabet[Random() % std::size(Alphabet)] : static_cast<char16_t>(Random());
        ASSERT_EQ(CaselessWideCrc32(static_cast<int32>(Units.size()), Units.data()), ReferenceCaselessCrc(Units));
        // Text below U+0100 throughout, and text with one wider unit somewhere.
        for (char16_t& Unit : Units)
            Unit = static_cast<char16_t>(Random() % 256);
        ASSERT_EQ(CaselessWideCrc32(static_cast<int32>(Units.size()), Units.data()), ReferenceCaselessCrc(Units));
        if (!Units.empty())
        {
            Units[Random() % Units.size()] = static_cast<char16_t>(0x100 + Random() % 0xFF00);
            ASSERT_EQ(CaselessWideCrc32(static_cast<int32>(Units.size()), Units.data()), ReferenceCaselessCrc(Units));
        }
    }
}

TEST(MixHash32, MatchesReferenceLookup2Mix)
{
    const uint32 Inputs[] = {0u, 1u, 0x9E3779B9u, 0x80000000u, 0xFFFFFFFFu, 0x12345678u};
    for (uint32 A : Inputs)
    {
        for (uint32 C : Inputs)
        {
            EXPECT_EQ(MixHash32(A, C), ReferenceMix(A, C)) << A << "," << C;
        }
    }
    static_assert(MixHash32(1, 2) != MixHash32(2, 1));
}

TEST(KeyHashes, PointerAndIntegerForms)
{
    alignas(16) static char Block[64];
    EXPECT_EQ(HashPointerAddress(Block), MixHash32(static_cast<uint32>(reinterpret_cast<uintptr_t>(Block) >> 4), 0));
    // The low four address bits are dropped.
    EXPECT_EQ(HashPointerAddress(Block + 15), HashPointerAddress(Block));
    EXPECT_NE(HashPointerAddress(Block + 16), HashPointerAddress(Block));
    EXPECT_EQ(HashPointerAddress(nullptr), MixHash32(0, 0));
    EXPECT_EQ(HashPointerPair(Block, Block + 32), MixHash32(HashPointerAddress(Block), HashPointerAddress(Block + 32)));

    EXPECT_EQ(HashUInt64(0x0000000500000007ull), 5u * 23u + 7u);
    EXPECT_EQ(HashUInt64(0xFFFFFFFF00000000ull), 0xFFFFFFFFu * 23u);
    // Entry id 0x00030052 (B 3, L 0x52), number 1.
    EXPECT_EQ(HashNameKey64(0x0000000100030052ull), 3u * 0x80001u + 0x52u * 0x10001u + 5u + 1u);
}

TEST(CaselessWideEquals, FoldsAsciiLettersOnly)
{
    struct FCase
    {
        const char16_t* A;
        int32 NumA;
        const char16_t* B;
        int32 NumB;
        bool Equal;
    };
    const FCase Cases[] = {
        {nullptr, 0, u"", 1, true}, // no storage equals a lone terminator
        {u"", 1, nullptr, 0, true},    {nullptr, 0, nullptr, 0, true},
        {u"", 1, u"a", 2, false},      {u"Content-Type", 13, u"content-type", 13, true},
        {u"abc", 4, u"abd", 4, false}, {u"\u00c9", 2, u"\u00e9", 2, false}, // non-ASCII case is not folded
        {u"[", 2, u"{", 2, false},                                          // differ by 0x20 but are not letters
        {u"@", 2, u"`", 2, false},     {u"\u0141", 2, u"\u0161", 2, false},
        {u"ab", 3, u"abc", 4, false},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(CaselessWideEquals(Case.NumA, Case.A, Case.NumB, Case.B), Case.Equal)
            << Case.NumA << " vs " << Case.NumB;
    }
}

TEST(CaselessWideEquals, MatchesReferenceOnLongAndOddText)
{
    std::mt19937 Random(11);
    // Units that differ by 0x20 without being letter pairs, high units whose low byte looks like a letter, and NUL.
    const char16_t Alphabet[] = {u'a',   u'A',   u'z',   u'Z',   u'm',   u'M',   u'[',   u'{',   u'@', u'`',
                                 0x00E9, 0x00C9, 0x8061, 0x8041, 0xFF41, 0xFF61, 0x0161, 0x0141, 0};
    int32 EqualSeen = 0;
    for (int Round = 0; Round < 3000; ++Round)
    {
        const size_t Length = Random() % 40;
        std::vector<char16_t> A(Length + 1, 0);
        for (size_t Index = 0; Index < Length; ++Index)
            A[Index] = Alphabet[Random() % (std::size(Alphabet) - (Random() % 8 == 0 ? 0 : 1))];
        std::vector<char16_t> B = A;
        for (char16_t& Unit : B)
        {
            const uint32 Roll = Random() % 64;
            if (Roll == 0)
                Unit = Alphabet[Random() % std::size(Alphabet)];
            else if (Roll < 16 && ((Unit | 0x20u) - u'a') < 26u)
                Unit ^= 0x20;
        }
        B.back() = 0;
        const bool Expected = ReferenceEqualUnits(A, B);
        EqualSeen += Expected;
        ASSERT_EQ(CaselessWideEquals(static_cast<int32>(A.size()), A.data(), static_cast<int32>(B.size()), B.data()),
                  Expected)
            << "round " << Round;
    }
    EXPECT_GT(EqualSeen, 300);
}
