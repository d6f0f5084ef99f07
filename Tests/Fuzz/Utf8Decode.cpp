/// \file Fuzzes the converters: counts agree with conversions, and decoded text survives a round trip unchanged.
#include "Core/Containers/StringConversion.h"
#include "FuzzInput.h"
#include "FuzzText.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// UTF-8 of the units through the counting walk and the writing walk, which must agree.
std::vector<char> Encode(const char16_t* Units, int32 Count)
{
    // An empty vector may give null, which the buffer treats as absent text.
    static const char16_t NoUnits = 0;
    Units = Units != nullptr ? Units : &NoUnits;
    int32 Size = 0;
    TavFuzz::Check(Utf16ToUtf8Size(&Size, Count * 3 + 1, Units, Count) == (Count > 0 ? Size : 0));
    std::vector<char> Bytes(static_cast<size_t>(Size) + 1);
    char* Cursor = Bytes.data();
    TavFuzz::Check(FUtf8Conv::FromWide(&Cursor, Size, Units, Count) == Size);
    Bytes.resize(static_cast<size_t>(Size));
    TWideToUtf8Buffer Buffer(Units, Count, 1);
    TavFuzz::Check(Buffer.GetLength() == Size && Buffer.GetData()[Size] == 0);
    TavFuzz::Check(std::equal(Bytes.begin(), Bytes.end(), Buffer.GetData()));
    return Bytes;
}

std::vector<char16_t> Decode(const char* Bytes, int32 Count)
{
    int32 Units = 0;
    Utf8ToUtf16Length(&Units, Bytes, Count);
    std::vector<char16_t> Wide(static_cast<size_t>(Units) + 1);
    char16_t* Cursor = Wide.data();
    Utf8ToUtf16(&Cursor, Units, Bytes, Count);
    TavFuzz::Check(Cursor - Wide.data() == Units);
    Wide.resize(static_cast<size_t>(Units));
    return Wide;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (1u << 16))
        return 0;
    const auto* Bytes = reinterpret_cast<const char*>(Data);
    const std::vector<char16_t> Wide = Decode(Bytes, static_cast<int32>(Size));

    // Decoded text holds only well-formed code points and '?', so encoding and decoding again is exact.
    const std::vector<char> Narrow = Encode(Wide.data(), static_cast<int32>(Wide.size()));
    TavFuzz::Check(Decode(Narrow.data(), static_cast<int32>(Narrow.size())) == Wide);

    const std::string Terminated(Bytes, Size);
    TUtf8ToWideBuffer Buffer(Terminated.c_str());
    TavFuzz::Check(Buffer.GetData()[Buffer.GetLength()] == 0);

    // Arbitrary units, lone surrogates included.
    const std::vector<char16_t> Units = FuzzBytesToUnits(Data, Size);
    Encode(Units.data(), static_cast<int32>(Units.size()));
    return 0;
}
