/// \file Fuzzes JSON parsing of bytes (and of the same data as UTF-16 units): whatever parses must write out as
/// text that parses again, ASCII bytes must parse exactly as the same text in wide units (whose reading takes none
/// of the byte input's shortcuts for numbers and plain strings), and nothing may crash, leak or exhaust the stack.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Core/Json/JsonVariant.h"

namespace
{
void CheckWritesBack(const FJsonVariant& Value)
{
    const FWideString Text = Value.ToJsonText();
    FJsonVariant Again;
    if (Text.IsEmpty() || !FJsonVariant::ParseWideText(Text, Again) || Again.GetKind() != Value.GetKind())
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FJsonVariant Value(u"untouched");
    const bool bFromBytes = FJsonVariant::ParseUtf8Bytes(Data, int64(Size), Value);
    if (bFromBytes)
        CheckWritesBack(Value);
    else if (Value.GetString() == nullptr || *Value.GetString() != u"untouched")
        std::abort();

    bool bAscii = true;
    for (size_t Index = 0; Index < Size && bAscii; ++Index)
        bAscii = Data[Index] < 0x80;
    if (bAscii)
    {
        FWideString Same;
        TArray<char16_t>& SameUnits = Same.GetCharArray();
        for (size_t Index = 0; Index < Size; ++Index)
            SameUnits.Add(char16_t(Data[Index]));
        SameUnits.Add(0);
        FJsonVariant FromSame;
        const bool bParsed = FJsonVariant::ParseWideText(Same, FromSame);
        if (bParsed != bFromBytes || (bParsed && FromSame.ToJsonText() != Value.ToJsonText()))
            std::abort();
    }

    FWideString Wide;
    TArray<char16_t>& Units = Wide.GetCharArray();
    for (size_t Index = 0; Index + 1 < Size; Index += 2)
        Units.Add(char16_t(Data[Index] | Data[Index + 1] << 8));
    Units.Add(0);
    FJsonVariant FromWide;
    if (FJsonVariant::ParseWideText(Wide, FromWide))
    {
        // Unpaired high surrogates stand raw in wide input; the writer escapes them, which the parser refuses.
        bool bLoneHigh = false;
        for (int32 Index = 0; Index + 1 < Units.Num(); ++Index)
        {
            const char16_t Unit = Units[Index];
            if (Unit >= 0xD800 && Unit <= 0xDBFF && !(Units[Index + 1] >= 0xDC00 && Units[Index + 1] <= 0xDFFF))
                bLoneHigh = true;
        }
        if (!bLoneHigh)
            CheckWritesBack(FromWide);
    }
    return 0;
}
