/// \file Base64 encoding through pair tables and decoding through per-alphabet reverse tables.
#include "Core/Text/Base64.h"

#include <array>
#include <cstring>

namespace
{
constexpr char StandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char UrlSafeAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr uint8_t Invalid = 0xFF;

// Two output units per 12 input bits, packed low unit first, so each 3-byte group costs two loads and
// one 8-byte store.
using FPairTable = std::array<uint32_t, 4096>;
using FReverseTable = std::array<uint8_t, 256>;

constexpr FPairTable MakePairTable(const char* Alphabet)
{
    FPairTable Table{};
    for (uint32_t Index = 0; Index < 4096; ++Index)
        Table[Index] = uint32_t(uint8_t(Alphabet[Index >> 6])) | uint32_t(uint8_t(Alphabet[Index & 63])) << 16;
    return Table;
}

constexpr FReverseTable MakeReverseTable(const char* Alphabet)
{
    FReverseTable Table{};
    for (uint8_t& Entry : Table)
        Entry = Invalid;
    for (uint8_t Index = 0; Index < 64; ++Index)
        Table[uint8_t(Alphabet[Index])] = Index;
    return Table;
}

constexpr FPairTable StandardPairs = MakePairTable(StandardAlphabet);
constexpr FPairTable UrlSafePairs = MakePairTable(UrlSafeAlphabet);
constexpr FReverseTable StandardReverse = MakeReverseTable(StandardAlphabet);
constexpr FReverseTable UrlSafeReverse = MakeReverseTable(UrlSafeAlphabet);

// Length without the trailing "=".
int32_t UnpaddedLength(const char16_t* Units, int32_t Count)
{
    if (!Units || Count < 0)
        return 0;
    while (Count > 0 && Units[Count - 1] == u'=')
        --Count;
    return Count;
}

// The 6-bit value of a unit, or Invalid; units above 255 are never in an alphabet.
inline uint32_t SextetOf(const FReverseTable& Reverse, char16_t Unit)
{
    return Unit > 255 ? Invalid : Reverse[Unit];
}
} // namespace

int32_t FBase64Codec::Encode(const uint8_t* Bytes, int32_t Count, char16_t* Out, bool bUrlSafe)
{
    const FPairTable& Pairs = bUrlSafe ? UrlSafePairs : StandardPairs;
    const char* Alphabet = bUrlSafe ? UrlSafeAlphabet : StandardAlphabet;
    char16_t* Cursor = Out;
    int32_t Index = 0;
    for (; Index + 3 <= Count; Index += 3)
    {
        const uint32_t Group = uint32_t(Bytes[Index]) << 16 | uint32_t(Bytes[Index + 1]) << 8 | Bytes[Index + 2];
        const uint64_t Four = uint64_t(Pairs[Group >> 12]) | uint64_t(Pairs[Group & 0xFFF]) << 32;
        std::memcpy(Cursor, &Four, sizeof Four);
        Cursor += 4;
    }
    const int32_t Left = Count - Index;
    if (Left > 0)
    {
        const uint32_t B0 = Bytes[Index];
        const uint32_t B1 = Left == 2 ? Bytes[Index + 1] : 0;
        Cursor[0] = char16_t(Alphabet[B0 >> 2]);
        Cursor[1] = char16_t(Alphabet[(B0 & 3) << 4 | B1 >> 4]);
        Cursor[2] = Left == 2 ? char16_t(Alphabet[(B1 & 15) << 2]) : u'=';
        Cursor[3] = u'=';
        Cursor += 4;
    }
    *Cursor = 0;
    return int32_t(Cursor - Out);
}

bool FBase64Codec::Decode(const char16_t* Units, int32_t Count, uint8_t* Out, bool bUrlSafe)
{
    const FReverseTable& Reverse = bUrlSafe ? UrlSafeReverse : StandardReverse;
    const int32_t Length = UnpaddedLength(Units, Count);
    if (Length % 4 == 1)
        return false;

    int32_t Index = 0;
    for (; Index + 4 <= Length; Index += 4)
    {
        const uint32_t S0 = SextetOf(Reverse, Units[Index]);
        const uint32_t S1 = SextetOf(Reverse, Units[Index + 1]);
        const uint32_t S2 = SextetOf(Reverse, Units[Index + 2]);
        const uint32_t S3 = SextetOf(Reverse, Units[Index + 3]);
        if ((S0 | S1 | S2 | S3) & 0x80) // Invalid has the top bit; sextets never do
            return false;
        const uint32_t Group = S0 << 18 | S1 << 12 | S2 << 6 | S3;
        Out[0] = uint8_t(Group >> 16);
        Out[1] = uint8_t(Group >> 8);
        Out[2] = uint8_t(Group);
        Out += 3;
    }
    const int32_t Left = Length - Index;
    if (Left >= 2)
    {
        const uint32_t S0 = SextetOf(Reverse, Units[Index]);
        const uint32_t S1 = SextetOf(Reverse, Units[Index + 1]);
        const uint32_t S2 = Left == 3 ? SextetOf(Reverse, Units[Index + 2]) : 0;
        if ((S0 | S1 | S2) & 0x80)
            return false;
        Out[0] = uint8_t(S0 << 2 | S1 >> 4);
        if (Left == 3)
            Out[1] = uint8_t(S1 << 4 | S2 >> 2);
    }
    return true;
}

int32_t FBase64Codec::GetDecodedSize(const char16_t* Units, int32_t Count)
{
    const int32_t Length = UnpaddedLength(Units, Count);
    const int32_t Tail = Length % 4;
    return Length / 4 * 3 + (Tail == 3 ? 2 : Tail == 2 ? 1 : 0);
}

int32_t FBase64Codec::GetDecodedSize(const FWideString& Text)
{
    return GetDecodedSize(*Text, Text.Len());
}

FWideString FBase64Codec::EncodeToWideString(const uint8_t* Bytes, int32_t Count, bool bUrlSafe)
{
    FWideString Text;
    const int64_t Units = GetEncodedSize(Count);
    if (Count <= 0 || !Bytes || Units > MaxInt32)
        return Text;
    TArray<char16_t>& Chars = Text.GetCharArray();
    Chars.SetNumUnconstructed(int32_t(Units)); // the text and its terminator
    Encode(Bytes, Count, Chars.GetData(), bUrlSafe);
    return Text;
}

bool FBase64Codec::DecodeToBytes(const FWideString& Text, TArray<uint8_t>& Out, bool bUrlSafe)
{
    Out.SetNumZeroed(GetDecodedSize(Text));
    return Decode(*Text, Text.Len(), Out.GetData(), bUrlSafe);
}

bool FBase64Codec::DecodeToWideString(const FWideString& Text, FWideString& Out, bool bUrlSafe)
{
    TArray<uint8_t> Bytes;
    Bytes.SetNumZeroed(GetDecodedSize(Text) + 1); // the extra zero ends the text
    if (!Decode(*Text, Text.Len(), Bytes.GetData(), bUrlSafe))
        return false;
    int32_t Length = 0;
    while (Bytes[Length] != 0)
        ++Length;
    FWideString Widened;
    Widened.Reserve(Length);
    for (int32_t Index = 0; Index < Length; ++Index)
        Widened.AppendChar(Bytes[Index] >= 0x80 ? u'?' : char16_t(Bytes[Index]));
    Out = std::move(Widened);
    return true;
}
