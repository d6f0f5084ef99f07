/// \file Fuzzes GUID parsing by length and in each format: whatever parses must write back to text that parses
/// to the same GUID.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Core/Text/Guid.h"

namespace
{
void CheckRoundTrip(const FGuidValue& Guid)
{
    for (int32_t Format = 0; Format <= 7; ++Format)
    {
        char16_t Text[FGuidValue::MaxTextLength + 1];
        const int32_t Length = Guid.ToText(EGuidTextFormat(Format), Text);
        FGuidValue Again;
        if (!FGuidValue::FromText(Text, Length, Again) || !(Again == Guid))
            std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1)
        return 0;
    // First byte: the format for FromTextInFormat (values past 7 included); the rest one unit per byte, so the
    // fixed shapes of the hexadecimal forms are within the fuzzer's reach.
    const EGuidTextFormat Format = EGuidTextFormat(int8_t(Data[0]) % 10);
    std::vector<char16_t> Units(Data + 1, Data + Size);
    const int32_t Length = int32_t(Units.size());

    FGuidValue Guid;
    if (FGuidValue::FromText(Units.data(), Length, Guid))
        CheckRoundTrip(Guid);
    FGuidValue InFormat{1, 2, 3, 4};
    if (FGuidValue::FromTextInFormat(Units.data(), Length, Format, InFormat))
        CheckRoundTrip(InFormat);
    return 0;
}
