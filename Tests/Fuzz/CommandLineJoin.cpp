/// \file Fuzzes joining a /proc/self/cmdline argument list into the command line: the quotes balance, the Windows
/// rules read the arguments back unchanged, and the token reader gives each key=value argument's value back unquoted.
#include "Core/Platform/CommandLine.h"
#include "Core/Platform/OsCommandLine.h"
#include "Tests/Fuzz/FuzzInput.h"
#include "Tests/Support/WindowsArguments.h"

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
    Check(Quotes % 2 == 0);
    // Only text the Windows rules split on (space and tab) and valid UTF-8 read back as given.
    bool bRoundTrips = true;
    for (size_t Index = 0; Index < Size; ++Index)
        bRoundTrips = bRoundTrips && Data[Index] < 0x80 && (Data[Index] < '\n' || Data[Index] > '\r');
    if (bRoundTrips)
    {
        size_t Count = Size;
        if (Data[Count - 1] == 0)
            --Count;
        // A list of one empty argument joins to nothing, like no list.
        std::vector<std::u16string> Expected(Count > 0 ? 1 : 0);
        for (size_t Index = 0; Index < Count; ++Index)
        {
            if (Data[Index] == 0)
                Expected.emplace_back();
            else
                Expected.back() += char16_t(Data[Index]);
        }
        Check(TavTest::SplitWindowsArguments(std::u16string(*Joined)) == Expected);
    }
    // A plain key=value argument, alone, reads back through the key parser whatever its value holds, but for
    // backslashes at its end, which the Windows rules have doubled before the closing quote.
    const char* Key = "-key=";
    const size_t KeyLength = std::strlen(Key);
    if (!bHasQuoteInArgument && Size >= KeyLength && std::memcmp(Data, Key, KeyLength) == 0 &&
        std::memchr(Data, 0, Size) == nullptr && Data[Size - 1] != '\\')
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
