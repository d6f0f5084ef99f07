/// \file The process's own command line on Linux, read from /proc/self/cmdline.
#include "Core/Platform/OsCommandLine.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Platform/PlatformText.h"

#include <fcntl.h>
#include <unistd.h>

namespace
{
bool IsBlank(char16_t Unit)
{
    return Unit == u' ' || (Unit >= u'\t' && Unit <= u'\r');
}

bool NeedsQuotes(const FWideString& Argument)
{
    if (Argument.IsEmpty())
        return true;
    for (int32 Index = 0; Index < Argument.Len(); ++Index)
    {
        if (IsBlank(Argument[Index]) || Argument[Index] == u'"')
            return true;
    }
    return false;
}

// Appends Text between double quotes as the Windows C runtime reads it back: a quote inside becomes "" (so the quotes
// of the line stay balanced for the switch parsers) and the backslashes before a quote are doubled.
void AppendQuoted(FWideString& Joined, const char16_t* Text, int32 Length)
{
    Joined.AppendChar(u'"');
    int32 Backslashes = 0;
    for (int32 Index = 0; Index < Length; ++Index)
    {
        const char16_t Unit = Text[Index];
        if (Unit == u'\\')
        {
            ++Backslashes;
            Joined.AppendChar(Unit);
            continue;
        }
        if (Unit == u'"')
        {
            for (; Backslashes > 0; --Backslashes)
                Joined.AppendChar(u'\\');
            Joined.AppendChar(u'"');
        }
        Backslashes = 0;
        Joined.AppendChar(Unit);
    }
    for (; Backslashes > 0; --Backslashes)
        Joined.AppendChar(u'\\');
    Joined.AppendChar(u'"');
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
        const FWideString Argument = WideFromUtf8(Arguments + Start, End - Start);
        // A key=value argument is quoted after its '=', as typed on Windows (-basedir="/a b"), so that the
        // key parsers, which skip quoted text, still find the key.
        int32 QuoteAt = 0;
        const bool bQuote = NeedsQuotes(Argument);
        if (bQuote)
        {
            const int32 Equals = Argument.FindChar(u'=');
            bool bPlainKey = Equals > 0;
            for (int32 Index = 0; Index < Equals; ++Index)
                bPlainKey = bPlainKey && !IsBlank(Argument[Index]) && Argument[Index] != u'"';
            if (bPlainKey)
                QuoteAt = Equals + 1;
        }
        Joined.AppendRange(*Argument, bQuote ? QuoteAt : Argument.Len());
        if (bQuote)
            AppendQuoted(Joined, *Argument + QuoteAt, Argument.Len() - QuoteAt);
        Start = End + 1;
    }
    return Joined;
}

const char16_t* FOsCommandLine::Get()
{
    static const TNeverDestroyed<FWideString> CommandLine(ReadProcessCommandLine());
    return *CommandLine.Get();
}
