/// \file UTF-8 and wide text for the platform layer's system calls.
#include "Core/Platform/PlatformText.h"

#include "Core/Containers/StringConversion.h"

#include <cstring>

FWideString WideFromUtf8(const char* Text, int32 Count)
{
    if (!Text || Count <= 0)
        return FWideString();
    int32 Units = 0;
    Utf8ToUtf16Length(&Units, Text, Count);
    FWideString Out;
    if (Units == 0)
        return Out;
    // Converts straight into the string's storage; SetLength keeps the terminator.
    Out.SetLength(Units + 1);
    char16_t* Cursor = Out.GetCharArray().GetData();
    Utf8ToUtf16(&Cursor, Units, Text, Count);
    return Out;
}

FWideString WideFromUtf8(const char* Text)
{
    return Text ? WideFromUtf8(Text, static_cast<int32>(strlen(Text))) : FWideString();
}

void Utf8FromWide(const FWideString& Text, TArray<char>& Out)
{
    int32 Bytes = 0;
    Utf16ToUtf8Size(&Bytes, MaxInt32, *Text, Text.Len());
    Out.SetNumZeroed(Bytes + 1);
    char* Cursor = Out.GetData();
    FUtf8Conv::FromWide(&Cursor, Bytes, *Text, Text.Len());
}
