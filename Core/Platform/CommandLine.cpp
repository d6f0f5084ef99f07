/// \file The process command line and the token parsers that read switches, values and configuration lines.
#include "Core/Platform/CommandLine.h"

#include "Core/Containers/WideString.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformThreading.h"
#include "Core/Text/WideCStr.h"

#include <atomic>

namespace
{
char16_t CurrentCommandLine[FProcessCommandLine::MaxUnits];
std::atomic<bool> CommandLineInitialised{false};

bool IsUpperAlphanumeric(char16_t Char)
{
    const char16_t Upper = ToUpperAscii(Char);
    return (Upper >= u'A' && Upper <= u'Z') || (Upper >= u'0' && Upper <= u'9');
}

int32_t Length(const char16_t* Text)
{
    return static_cast<int32_t>(FWideCStr::Strlen(Text));
}

// The first position of Name that is outside double quotes and not right after a letter or digit.
const char16_t* SwitchSearch(const char16_t* Stream, const char16_t* Name, int32_t NameLength)
{
    if (NameLength == 0)
        return nullptr;
    const char16_t First = ToUpperAscii(Name[0]);
    bool bInQuotes = false;
    bool bPreviousAlphanumeric = false;
    for (const char16_t* Cursor = Stream; *Cursor; ++Cursor)
    {
        if (!bInQuotes && !bPreviousAlphanumeric && ToUpperAscii(*Cursor) == First &&
            FWideCStr::CompareNoCaseN(Cursor + 1, Name + 1, NameLength - 1) == 0)
            return Cursor;
        if (*Cursor == u'"')
            bInQuotes = !bInQuotes;
        bPreviousAlphanumeric = IsUpperAlphanumeric(*Cursor);
    }
    return nullptr;
}

void CutAtFirst(char16_t* Text, char16_t Char)
{
    for (; *Text; ++Text)
    {
        if (*Text == Char)
        {
            *Text = 0;
            return;
        }
    }
}

// Copies at most MaxUnits - 1 units and terminates the last unit of the buffer as well.
void CopyBounded(char16_t* Output, const char16_t* Source, int32_t MaxUnits)
{
    int32_t Count = 0;
    for (; Count < MaxUnits - 1 && Source[Count]; ++Count)
        Output[Count] = Source[Count];
    Output[Count] = 0;
    Output[MaxUnits - 1] = 0;
}
} // namespace

void FProcessCommandLine::Set(const char16_t* Text)
{
    CopyBounded(CurrentCommandLine, Text ? Text : u"", MaxUnits);
    CommandLineInitialised.store(true, std::memory_order_release);
}

const char16_t* FProcessCommandLine::Get()
{
    if (!CommandLineInitialised.load(std::memory_order_acquire))
        TAV_LOG(LogInit, Fatal, u"Attempting to get the command line but it hasn't been initialized yet.");
    return CurrentCommandLine;
}

bool FProcessCommandLine::IsInitialised()
{
    return CommandLineInitialised.load(std::memory_order_acquire);
}

bool FPlatformThreading::IsMultithreadingAllowed()
{
    if (!FProcessCommandLine::IsInitialised())
        return true;
    static const bool bAllowed = !FTokenParse::HasSwitch(FProcessCommandLine::Get(), u"nothreading");
    return bAllowed;
}

bool FPlatformThreading::IsPostForkThreadingEnabled()
{
    static const bool bEnabled = FTokenParse::HasSwitch(FProcessCommandLine::Get(), u"PostForkThreading");
    return bEnabled;
}

bool FTokenParse::HasSwitch(const char16_t* Stream, const char16_t* Name)
{
    if (!Stream || !Name || !*Stream)
        return false;
    const int32_t NameLength = Length(Name);
    const char16_t* SearchFrom = Stream;
    while (const char16_t* Candidate = SwitchSearch(SearchFrom, Name, NameLength))
    {
        if (Candidate > Stream)
        {
            const char16_t* Dash = Candidate - 1;
            const char16_t After = Candidate[NameLength];
            if ((*Dash == u'-' || *Dash == u'/') && (Dash == Stream || FWideCStr::IsSpace(Dash[-1])) &&
                (After == 0 || FWideCStr::IsSpace(After)))
                return true;
        }
        SearchFrom = Candidate + 1;
    }
    return false;
}

bool FTokenParse::FindValue(const char16_t* Stream, const char16_t* Match, char16_t* Output, int32_t MaxUnits,
                            bool bStopOnSeparator)
{
    if (!Stream || !Match || !Output || MaxUnits <= 0)
        return false;
    const int32_t MatchLength = Length(Match);
    const char16_t* Found = SwitchSearch(Stream, Match, MatchLength);
    if (!Found)
        return false;

    const char16_t* Value = Found + MatchLength;
    if (*Value == u'"')
    {
        CopyBounded(Output, Value + 1, MaxUnits);
        CutAtFirst(Output, u'"');
        return true;
    }
    while (*Value == u' ' || *Value == u'\r' || *Value == u'\n' || *Value == u'\t')
        ++Value;
    CopyBounded(Output, Value, MaxUnits);
    for (char16_t Stop : {u' ', u'\r', u'\n', u'\t'})
        CutAtFirst(Output, Stop);
    if (bStopOnSeparator)
    {
        CutAtFirst(Output, u',');
        CutAtFirst(Output, u')');
    }
    return true;
}

bool FTokenParse::ReadTokenToBuffer(const char16_t*& Stream, char16_t* Output)
{
    if (!Stream || !Output)
        return false;
    const char16_t* Cursor = Stream;
    while (FWideCStr::IsSpace(*Cursor))
        ++Cursor;

    int32_t Stored = 0;
    if (*Cursor == u'"')
    {
        ++Cursor;
        while (*Cursor && *Cursor != u'"' && Stored < TokenBufferUnits - 1)
            Output[Stored++] = *Cursor++;
        if (*Cursor == u'"')
            ++Cursor;
    }
    else
    {
        bool bInQuotes = false;
        for (; *Cursor && (bInQuotes || !FWideCStr::IsSpace(*Cursor)); ++Cursor)
        {
            if (*Cursor == u'"')
                bInQuotes = !bInQuotes;
            if (Stored < TokenBufferUnits - 1)
                Output[Stored++] = *Cursor;
        }
    }
    Stream = Cursor;
    if (Stored == 0)
        return false;
    Output[Stored] = 0;
    return true;
}

uint32_t FTokenParse::ParseHex(const char16_t* Text)
{
    uint32_t Result = 0;
    for (; Text && *Text; ++Text)
    {
        Result <<= 4;
        const char16_t Char = *Text;
        if (Char >= u'0' && Char <= u'9')
            Result += Char - u'0';
        else if (Char >= u'a' && Char <= u'f')
            Result += Char - u'a' + 10;
        else if (Char >= u'A' && Char <= u'F')
            Result += Char - u'A' + 10;
    }
    return Result;
}

bool FTokenParse::ReadValue(const char16_t* Stream, const char16_t* Match, FWideString& Output, bool bStopOnSeparator)
{
    if (!Stream || !Match)
        return false;
    constexpr int32_t InlineUnits = 4096;
    const int32_t Units = Length(Stream) + 1;
    char16_t Inline[InlineUnits];
    TArray<char16_t> Heap;
    char16_t* Scratch = Inline;
    if (Units > InlineUnits)
    {
        Heap.AddUnconstructed(Units);
        Scratch = Heap.GetData();
    }
    if (!FindValue(Stream, Match, Scratch, Units, bStopOnSeparator))
        return false;
    Output = Scratch;
    return true;
}

bool FTokenParse::ReadToken(const char16_t*& Stream, FWideString& Output, bool bUseEscapes)
{
    Output.Reset();
    if (!Stream)
        return false;
    const char16_t* Cursor = Stream;
    while (FWideCStr::IsSpace(*Cursor))
        ++Cursor;

    if (*Cursor == u'"')
    {
        ++Cursor;
        while (*Cursor && *Cursor != u'"')
        {
            if (bUseEscapes && *Cursor == u'\\')
            {
                ++Cursor;
                if (!*Cursor)
                    break;
            }
            Output.AppendChar(*Cursor++);
        }
        if (*Cursor == u'"')
            ++Cursor;
    }
    else
    {
        bool bInQuotes = false;
        while (*Cursor && (bInQuotes || !FWideCStr::IsSpace(*Cursor)))
        {
            if (bUseEscapes && bInQuotes && *Cursor == u'\\')
            {
                if (!Cursor[1])
                {
                    ++Cursor;
                    break;
                }
                Output.AppendRange(Cursor, 2);
                Cursor += 2;
                continue;
            }
            if (*Cursor == u'"')
                bInQuotes = !bInQuotes;
            Output.AppendChar(*Cursor++);
        }
    }
    Stream = Cursor;
    return !Output.IsEmpty();
}

namespace
{
bool IsLineBreak(char16_t Char)
{
    return Char == u'\n' || Char == u'\r';
}

// Consumes one line break and one more line feed or carriage return right after it.
const char16_t* SkipBreakPair(const char16_t* Cursor)
{
    return IsLineBreak(*Cursor) ? Cursor + 1 : Cursor;
}
} // namespace

bool FTokenParse::ReadLogicalLine(const char16_t*& Stream, FWideString& Output, int32_t& LinesConsumed)
{
    Output.Reset();
    LinesConsumed = 0;
    if (!Stream)
        return false;
    const char16_t* Cursor = Stream;
    int32_t BraceDepth = 0;
    bool bInQuotes = false;
    bool bInComment = false;
    bool bGotInput = false;

    while (*Cursor)
    {
        const char16_t Char = *Cursor;
        if (IsLineBreak(Char) && BraceDepth <= 0)
            break;
        if (!bInQuotes && Char == u'/' && Cursor[1] == u'/')
        {
            bInComment = true;
            bGotInput = true;
            ++Cursor;
            continue;
        }
        if (!bInQuotes && Char == u'|')
            break;

        bGotInput = true;
        if (IsLineBreak(Char))
        {
            Output.AppendChar(u' ');
            ++LinesConsumed;
            Cursor = SkipBreakPair(Cursor + 1);
        }
        else if (!bInQuotes && Char == u'\\' && IsLineBreak(Cursor[1]))
        {
            Output.AppendChar(u' ');
            ++LinesConsumed;
            Cursor = SkipBreakPair(Cursor + 2);
        }
        else if (!bInQuotes && Char == u'{')
        {
            ++BraceDepth;
            ++Cursor;
        }
        else if (!bInQuotes && Char == u'}' && BraceDepth > 0)
        {
            --BraceDepth;
            ++Cursor;
        }
        else if (bInQuotes && !bInComment && Char == u'\\' && (Cursor[1] == u'"' || Cursor[1] == u'\\'))
        {
            Output.AppendRange(Cursor, 2);
            Cursor += 2;
        }
        else
        {
            if (Char == u'"')
                bInQuotes = !bInQuotes;
            if (!bInComment)
                Output.AppendChar(Char);
            ++Cursor;
        }
    }

    if (!*Cursor)
    {
        Stream = Cursor;
        if (!bGotInput)
            return false;
        ++LinesConsumed;
        return true;
    }

    // The run of line breaks and '|' after the line; a CR LF or LF CR pair is one line, '|' counts none.
    while (IsLineBreak(*Cursor) || *Cursor == u'|')
    {
        if (*Cursor == u'|')
        {
            ++Cursor;
            continue;
        }
        const bool bPair = IsLineBreak(Cursor[1]) && Cursor[1] != Cursor[0];
        ++LinesConsumed;
        Cursor += bPair ? 2 : 1;
    }
    Stream = Cursor;
    return *Cursor != 0 || bGotInput;
}

bool FTokenParse::ReadSchemeName(const char16_t* Uri, FWideString& Output)
{
    if (!Uri)
        return false;
    int32_t Count = 0;
    for (;; ++Count)
    {
        const char16_t Char = Uri[Count];
        const bool bAlphanumeric =
            (Char >= u'a' && Char <= u'z') || (Char >= u'A' && Char <= u'Z') || FWideCStr::IsDigit(Char);
        if (!bAlphanumeric && Char != u'+' && Char != u'-' && Char != u'.')
            break;
    }
    if (Count < 1 || Uri[Count] != u':')
        return false;
    Output = FWideString(Count, Uri);
    return true;
}
