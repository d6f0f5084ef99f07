/// \file The caching switch's scan and its process-wide answer, and the bearer value.
#include "Sdk/Platform/AnalyticsSwitchAndBearer.h"

#include "Core/Platform/CommandLine.h"
#include "Core/Text/WideCStr.h"

namespace
{
constexpr char16_t SwitchTail[] = u"NALYTICSDISABLECACHING";
constexpr int32 SwitchTailLength = int32(sizeof(SwitchTail) / sizeof(SwitchTail[0])) - 1;

bool IsAsciiAlphanumeric(char16_t Unit)
{
    return (Unit >= u'A' && Unit <= u'Z') || (Unit >= u'a' && Unit <= u'z') || (Unit >= u'0' && Unit <= u'9');
}

char16_t FoldAscii(char16_t Unit)
{
    return Unit >= u'a' && Unit <= u'z' ? char16_t(Unit - (u'a' - u'A')) : Unit;
}

// The word's 22 letters after the "A" at Text[At]; the text ends at its terminator, so a shorter rest never matches.
bool TailMatches(const char16_t* Text, int32 At)
{
    for (int32 Offset = 0; Offset < SwitchTailLength; ++Offset)
    {
        const char16_t Unit = Text[At + 1 + Offset];
        if (Unit == 0 || FoldAscii(Unit) != SwitchTail[Offset])
            return false;
    }
    return true;
}

bool IsHit(const char16_t* Text, int32 At)
{
    if (At == 0 || (Text[At - 1] != u'-' && Text[At - 1] != u'/'))
        return false;
    if (At >= 2 && !FWideCStr::IsSpace(Text[At - 2]))
        return false;
    const char16_t After = Text[At + 1 + SwitchTailLength];
    return After == 0 || FWideCStr::IsSpace(After);
}

bool GComputed = false;
bool GPresent = false;
} // namespace

bool HasAnalyticsCachingSwitch(const char16_t* CommandLine)
{
    if (CommandLine == nullptr)
        return false;
    bool bInsideQuotes = false;
    bool bAfterAlphanumeric = false;
    for (int32 At = 0; CommandLine[At] != 0; ++At)
    {
        const char16_t Unit = CommandLine[At];
        if (!bInsideQuotes && !bAfterAlphanumeric && (Unit == u'A' || Unit == u'a') && TailMatches(CommandLine, At) &&
            IsHit(CommandLine, At))
            return true;
        bAfterAlphanumeric = IsAsciiAlphanumeric(Unit);
        if (Unit == u'"')
            bInsideQuotes = !bInsideQuotes;
    }
    return false;
}

bool IsAnalyticsCachingDisabled()
{
    if (!GComputed)
    {
        // Reading the command line before it is stored is fatal: such an early call sees the empty text.
        GPresent = FProcessCommandLine::IsInitialised() && HasAnalyticsCachingSwitch(FProcessCommandLine::Get());
        GComputed = true;
    }
    return GPresent;
}

FWideString BuildBearerAuthorization(const FWideString& AccessToken)
{
    FWideString Value(u"Bearer ");
    Value += AccessToken;
    return Value;
}
