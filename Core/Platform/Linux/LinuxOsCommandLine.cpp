/// \file The process's own command line on Linux, read from /proc/self/cmdline.
#include "Core/Platform/OsCommandLine.h"

#include "Core/Platform/PlatformText.h"

#include <fcntl.h>
#include <unistd.h>

namespace
{
bool NeedsQuotes(const char* Argument, int32 Length)
{
    if (Length == 0)
        return true;
    for (int32 Index = 0; Index < Length; ++Index)
    {
        const char Byte = Argument[Index];
        if (Byte == ' ' || (Byte >= '\t' && Byte <= '\r'))
            return true;
    }
    return false;
}

FWideString ReadProcessCommandLine()
{
    TArray<char> Bytes;
    const int File = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (File < 0)
        return FWideString();
    char Chunk[4096];
    for (;;)
    {
        const ssize_t Read = read(File, Chunk, sizeof(Chunk));
        if (Read <= 0)
            break;
        Bytes.Append(Chunk, static_cast<int32>(Read));
    }
    close(File);
    return FOsCommandLine::JoinArguments(Bytes.GetData(), Bytes.Num());
}
} // namespace

FWideString FOsCommandLine::JoinArguments(const char* Arguments, int32 Count)
{
    FWideString Joined;
    // The list ends with a NUL of its own; a last argument without one still counts.
    if (Count > 0 && Arguments[Count - 1] == 0)
        --Count;
    int32 Start = 0;
    while (Count > 0 && Start <= Count)
    {
        int32 End = Start;
        while (End < Count && Arguments[End] != 0)
            ++End;
        if (Start > 0)
            Joined.AppendChar(u' ');
        const bool bQuote = NeedsQuotes(Arguments + Start, End - Start);
        const FWideString Argument = WideFromUtf8(Arguments + Start, End - Start);
        // A key=value argument is quoted after its '=', as typed on Windows (-basedir="/a b"), so that the
        // key parsers, which skip quoted text, still find the key.
        int32 QuoteAt = 0;
        if (bQuote)
        {
            const int32 Equals = Argument.FindChar(u'=');
            bool bBlankKey = false;
            for (int32 Index = 0; Index < Equals; ++Index)
                bBlankKey |= Argument[Index] == u' ' || (Argument[Index] >= u'\t' && Argument[Index] <= u'\r');
            if (Equals > 0 && !bBlankKey)
                QuoteAt = Equals + 1;
        }
        Joined.AppendRange(*Argument, QuoteAt);
        if (bQuote)
            Joined.AppendChar(u'"');
        Joined.AppendRange(*Argument + QuoteAt, Argument.Len() - QuoteAt);
        if (bQuote)
            Joined.AppendChar(u'"');
        Start = End + 1;
    }
    return Joined;
}

const char16_t* FOsCommandLine::Get()
{
    static const FWideString CommandLine = ReadProcessCommandLine();
    return *CommandLine;
}
