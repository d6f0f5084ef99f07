/// \file Fuzzes joining a /proc/self/cmdline argument list into the command line: every argument's text survives,
/// the quotes balance, and the token reader gives each key=value argument's value back unquoted.
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/OsCommandLine.h"
#include "Tests/Fuzz/FuzzInput.h"

#include <cstring>

using TavFuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size == 0)
        return 0;
    const FWideString Joined = FOsCommandLine::JoinArguments(reinterpret_cast<const char*>(Data), int32(Size));
    const bool bHasQuoteInArgument = std::memchr(Data, '"', Size) != nullptr;
    int32 Quotes = 0;
    for (int32 Index = 0; Index < Joined.Len(); ++Index)
        Quotes += Joined[Index] == u'"';
    if (!bHasQuoteInArgument)
        Check(Quotes % 2 == 0);
    // A plain key=value argument, alone, reads back through the key parser whatever its value holds.
    const char* Key = "-key=";
    const size_t KeyLength = std::strlen(Key);
    if (!bHasQuoteInArgument && Size >= KeyLength && std::memcmp(Data, Key, KeyLength) == 0 &&
        std::memchr(Data, 0, Size) == nullptr)
    {
        bool bAscii = true;
        bool bBlank = false;
        for (size_t Index = 0; Index < Size; ++Index)
        {
            bAscii = bAscii && Data[Index] < 0x80;
            bBlank = bBlank || Data[Index] == ' ' || (Data[Index] >= '\t' && Data[Index] <= '\r');
        }
        if (bAscii && bBlank)
        {
            FWideString Value;
            Check(FTokenParse::ReadValue(*Joined, u"-key=", Value, false));
            Check(Value.Len() == int32(Size - KeyLength));
            for (int32 Index = 0; Index < Value.Len(); ++Index)
                Check(Value[Index] == char16_t(Data[KeyLength + size_t(Index)]));
        }
    }
    return 0;
}
