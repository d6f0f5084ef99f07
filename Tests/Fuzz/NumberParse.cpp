/// \file Fuzz target: both unsigned 64-bit parses on arbitrary UTF-16 text. The strict parse accepts exactly the
/// canonical decimal text of its value, so no two texts can name one id; a failed parse writes nothing.
#include "Core/Text/ValueText.h"
#include "Tests/Fuzz/FuzzInput.h"
#include "Tests/Fuzz/FuzzText.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    std::vector<char16_t> Text = FuzzBytesToUnits(Data, Size);
    const int32 Length = int32(Text.size());
    Text.push_back(0);

    uint64 Value = 0x5A5A;
    if (FNumberParse::TryParseDecimalUInt64Strict(&Value, Text.data(), Length))
    {
        char Canonical[32];
        const int Written = std::snprintf(Canonical, sizeof(Canonical), "%llu", (unsigned long long)Value);
        TavFuzz::Check(Written == Length);
        for (int32 Index = 0; Index < Length; ++Index)
            TavFuzz::Check(Text[size_t(Index)] == char16_t(Canonical[Index]));
    }
    else
    {
        TavFuzz::Check(Value == 0x5A5A);
    }

    uint64 Lenient = 0x5A5A;
    if (!FNumberParse::TryParseUInt64(&Lenient, Text.data()))
        TavFuzz::Check(Lenient == 0x5A5A);
    return 0;
}
