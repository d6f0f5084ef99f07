/// Parsing of the stat and budget commands and the toggling of statistics groups.
#include "Core/Commands/StatGroupCommand.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Text/WideCStr.h"

namespace
{
bool IsAlphanumeric(char16_t Unit)
{
    return (Unit >= u'0' && Unit <= u'9') || ((Unit | 0x20) >= u'a' && (Unit | 0x20) <= u'z');
}

const char16_t* SkipSpacesAndTabs(const char16_t* At)
{
    while (*At == u' ' || *At == u'\t')
        ++At;
    return At;
}

// Consumes Word (ASCII case ignored) when no letter or digit follows it, and the spaces and tabs after it.
bool ConsumeWord(const char16_t*& At, const char16_t* Word, uint64_t Length)
{
    if (FWideCStr::Strnlen(At, Length) < Length || FWideCStr::CompareNoCaseN(At, Word, Length) != 0 ||
        IsAlphanumeric(At[Length]))
        return false;
    At = SkipSpacesAndTabs(At + Length);
    return true;
}

// The first token after white space: the text inside a leading quote pair, or the run up to white space
// outside quotes (quotes kept).
FWideString ReadFirstToken(const char16_t* At)
{
    while (*At != 0 && FWideCStr::IsSpace(*At))
        ++At;
    const char16_t* Begin = At;
    const char16_t* End = At;
    if (*At == u'"')
    {
        Begin = ++At;
        while (*At != 0 && *At != u'"')
            ++At;
        End = At;
    }
    else
    {
        bool bInQuotes = false;
        while (*At != 0 && (bInQuotes || !FWideCStr::IsSpace(*At)))
        {
            bInQuotes ^= *At == u'"';
            ++At;
        }
        End = At;
    }
    if (End > Begin && End[-1] == u'+')
        --End;
    return FWideString(int32(End - Begin), Begin);
}

FInternedName StatGroupNoneName()
{
    static const FInternedName Name = FInternedName::FromAnsiCString("STATGROUP_None");
    return Name;
}
} // namespace

bool FStatGroupCommand::Exec(const char16_t* Command, FOutputDevice& Output)
{
    (void)Output;
    return ExecCommand(Command);
}

bool FStatGroupCommand::ExecCommand(const char16_t* Command)
{
    if (Command == nullptr)
        return false;
    const char16_t* At = SkipSpacesAndTabs(Command);
    const bool bStat = ConsumeWord(At, u"stat", 4);
    At = SkipSpacesAndTabs(At);
    const bool bBudget = ConsumeWord(At, u"budget", 6);
    if (!bStat && !bBudget)
        return false;
    const char16_t* Rest = At;
    while (*Rest != 0 && FWideCStr::IsSpace(*Rest))
        ++Rest;
    if (*Rest == 0)
        return false;
    const FWideString Token = ReadFirstToken(At);
    if (bStat && !Token.IsEmpty())
        ToggleStatGroup(FInternedName::FromWideView(FNameStringView(*Token, Token.Len()), EFindName::Add));
    // Only budget: the group is read and dropped.
    return false;
}

bool ToggleStatGroup(FInternedName Group)
{
    if (Group == StatGroupNoneName())
    {
        FStatGroupHooks::NoneHook().Broadcast();
        return false;
    }
    FWideString Text = FInternedName::ToWideString(Group);
    if (Text.Len() >= 10 && FWideCStr::CompareNoCaseN(*Text, u"STATGROUP_", 10) == 0)
        Text.RemoveAt(0, 10);
    TMultiDelegate<void(const FWideString&, bool&, bool&)>& Hook = FStatGroupHooks::EnableHook();
    if (Hook.IsBound())
    {
        bool bEnable = true;
        bool bSecond = false;
        Hook.Broadcast(Text, bEnable, bSecond);
        (bEnable ? FStatGroupHooks::EnabledStatGroups() : FStatGroupHooks::DisabledStatGroups()).Add(Text);
    }
    return true;
}

// ---- Hooks and sets ------------------------------------------------------------------------------------

TMultiDelegate<void()>& FStatGroupHooks::NoneHook()
{
    static TNeverDestroyed<TMultiDelegate<void()>> Hook;
    return Hook.Get();
}

TMultiDelegate<void(const FWideString&, bool&, bool&)>& FStatGroupHooks::EnableHook()
{
    static TNeverDestroyed<TMultiDelegate<void(const FWideString&, bool&, bool&)>> Hook;
    return Hook.Get();
}

THashSet<FWideString>& FStatGroupHooks::EnabledStatGroups()
{
    static TNeverDestroyed<THashSet<FWideString>> Groups;
    return Groups.Get();
}

THashSet<FWideString>& FStatGroupHooks::DisabledStatGroups()
{
    static TNeverDestroyed<THashSet<FWideString>> Groups;
    return Groups.Get();
}

namespace
{
// Registered from load to unload; nothing in the library dispatches commands to it.
FStatGroupCommand GStatGroupCommand;
} // namespace
