/// \file Fuzzes Base64 decoding: the decoded size must bound what is written, and valid text must re-encode
/// to itself once padding is normalised.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/Text/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1)
        return 0;
    const bool bUrlSafe = Data[0] & 1;
    // Mostly ASCII units so valid text is common; bit 1 of the flag byte lets whole 16-bit units through.
    std::vector<char16_t> Units;
    for (size_t Index = 1; Index < Size;)
    {
        if (Data[0] & 2 && Index + 1 < Size)
        {
            Units.push_back(char16_t(Data[Index] | Data[Index + 1] << 8));
            Index += 2;
        }
        else
        {
            Units.push_back(char16_t(Data[Index++]));
        }
    }
    const int32_t Count = int32_t(Units.size());
    const int32_t DecodedSize = FBase64Codec::GetDecodedSize(Units.data(), Count);
    // Exact-size heap block: ASan catches any write past the decoded size.
    const std::unique_ptr<uint8_t[]> Block(new uint8_t[size_t(DecodedSize)]);
    uint8_t* Bytes = Block.get();
    const bool bDecoded = FBase64Codec::Decode(Units.data(), Count, Bytes, bUrlSafe);
    if (bDecoded)
    {
        std::vector<char16_t> Text(size_t(FBase64Codec::GetEncodedSize(DecodedSize)));
        const int32_t Written = FBase64Codec::Encode(Bytes, DecodedSize, Text.data(), bUrlSafe);
        std::vector<uint8_t> Again(size_t(DecodedSize) + 1);
        if (FBase64Codec::GetDecodedSize(Text.data(), Written) != DecodedSize ||
            !FBase64Codec::Decode(Text.data(), Written, Again.data(), bUrlSafe) ||
            std::memcmp(Again.data(), Bytes, size_t(DecodedSize)) != 0)
            std::abort();
    }
    return 0;
}
