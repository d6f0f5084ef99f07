/// \file The configuration text format: lines, section headers, key operators, quoted values, struct elements.
#include "Core/Config/ConfigText.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Platform/CommandLine.h"
#include "Core/Text/WideCStr.h"

#include <cwctype>
#include <locale.h>

namespace
{
bool IsSpace(char16_t Unit)
{
    return FWideCStr::IsSpace(Unit);
}

// Letters and digits of any script count, as the wide C runtime classifies them.
bool IsWordUnit(char16_t Unit)
{
    // ASCII is decided here without a locale, and '_' counts as a word unit only through this
    // test.
    if (Unit < 128)
        return (Unit >= u'0' && Unit <= u'9') || (Unit >= u'a' && Unit <= u'z') || (Unit >= u'A' && Unit <= u'Z') ||
               Unit == u'_';
    // Half of a surrogate pair is no character on its own, so a token ends before any character
    // outside the 16-bit range.
    if (Unit >= 0xD800 && Unit <= 0xDFFF)
        return false;
    // Created once, on the first unit that is neither ASCII nor a surrogate, and kept for the
    // whole run. If the locale can't be created, only ASCII word units are recognised.
    static const locale_t Unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return Unicode && iswalnum_l(wint_t(Unit), Unicode) != 0;
}

// Appends one code point as UTF-16. Zero adds nothing, and surrogates, 0xFFFE, 0xFFFF and values
// above 0x10FFFF become a single '?'.
void AppendCodePoint(FWideString& Out, uint32 CodePoint)
{
    if (CodePoint == 0)
        return;
    if ((CodePoint >= 0xD800 && CodePoint <= 0xDFFF) || CodePoint == 0xFFFE || CodePoint == 0xFFFF ||
        CodePoint > 0x10FFFF)
    {
        Out.AppendChar(u'?');
        return;
    }
    if (CodePoint > 0xFFFF)
    {
        // Splits into a surrogate pair: 0x1F600 leaves 0xF600, whose upper bits give 0xD83D and
        // whose low ten bits give 0xDE00.
        CodePoint -= 0x10000;
        Out.AppendChar(char16_t(0xD800 + (CodePoint >> 10)));
        Out.AppendChar(char16_t(0xDC00 + (CodePoint & 0x3FF)));
        return;
    }
    Out.AppendChar(char16_t(CodePoint));
}

// The identifying token behind "Member=" in Value: a quoted run without its quotes, or a run of word units.
bool FindStructToken(const FWideString& Value, const FWideString& Search, const char16_t*& OutStart, int32& OutLength)
{
    // Only the first occurrence is examined. In (Name="Fire",Level=2) the search text Name= yields
    // Fire with length 4.
    const int32 Found = Value.IndexOf(Search, ESearchCase::IgnoreCase);
    if (Found < 0)
        return false;
    const char16_t* Start = *Value + Found + Search.Len();
    const char16_t* End = Start;
    if (*Start == u'"')
    {
        ++Start;
        End = Start;
        while (*End && *End != u'"')
            ++End;
    }
    else
    {
        while (*End && IsWordUnit(*End))
            ++End;
    }
    // The token is not copied: OutStart points into Value and is good only while Value stays alive
    // and unchanged. An empty token counts as not found.
    OutStart = Start;
    OutLength = int32(End - Start);
    return OutLength > 0;
}

// True when Text ends with Tail, ignoring case. An empty Tail is refused, since it would otherwise
// match every section.
bool TailMatchesCaseless(const FWideString& Text, const FWideString& Tail)
{
    return !Tail.IsEmpty() && Tail.Len() <= Text.Len() &&
           FWideString::EqualsIgnoreCase(*Text + (Text.Len() - Tail.Len()), Tail.Len(), *Tail, Tail.Len());
}
} // namespace

const char16_t* ParseQuotedConfigString(const char16_t* Text, FWideString& Out)
{
    Out.Reset();
    const char16_t* Cursor = Text;
    while (*Cursor && *Cursor != u'"' && *Cursor != u'\r' && *Cursor != u'\n')
    {
        if (*Cursor != u'\\')
        {
            Out.AppendChar(*Cursor++);
            continue;
        }
        // Cursor is not at the terminator here, so the unit behind it can be read; at worst it is
        // the terminator itself.
        const char16_t Next = Cursor[1];
        switch (Next)
        {
        // A lone backslash at the very end is kept, and the result points at the terminator, not
        // past it.
        case 0:
            Out.AppendChar(u'\\');
            return Cursor + 1;
        case u'\\':
        case u'"':
        case u'\'':
            Out.AppendChar(Next);
            Cursor += 2;
            continue;
        case u'n':
            Out.AppendChar(u'\n');
            Cursor += 2;
            continue;
        case u'r':
            Out.AppendChar(u'\r');
            Cursor += 2;
            continue;
        case u't':
            Out.AppendChar(u'\t');
            Cursor += 2;
            continue;
        default:
            break;
        }
        // At most three octal digits are taken: \101 gives 1 * 64 + 0 * 8 + 1 = 65, the letter A,
        // and a fourth digit would be ordinary text.
        if (Next >= u'0' && Next <= u'7')
        {
            uint32 Value = 0;
            const char16_t* Digit = Cursor + 1;
            for (int32 Count = 0; Count < 3 && *Digit >= u'0' && *Digit <= u'7'; ++Count, ++Digit)
                Value = Value * 8 + uint32(*Digit - u'0');
            if (Value != 0)
                Out.AppendChar(char16_t(Value));
            Cursor = Digit;
            continue;
        }
        // Zero marks an escape that is not hexadecimal. Without a hex digit behind the letter, the
        // escape falls through to the end of the loop and is kept as written.
        const int32 MaxDigits = Next == u'x' ? 0x7FFFFFFF : Next == u'u' ? 4 : Next == u'U' ? 8 : 0;
        if (MaxDigits != 0 && FWideCStr::HexDigitValue(Cursor[2]) >= 0)
        {
            uint32 Value = 0;
            const char16_t* Digit = Cursor + 2;
            for (int32 Count = 0; Count < MaxDigits && FWideCStr::HexDigitValue(*Digit) >= 0; ++Count, ++Digit)
                Value = Value * 16 + uint32(FWideCStr::HexDigitValue(*Digit));
            if (Next == u'U')
                AppendCodePoint(Out, Value);
            else if ((Value & 0xFFFF) != 0)
                Out.AppendChar(char16_t(Value & 0xFFFF));
            Cursor = Digit;
            continue;
        }
        // An unknown escape keeps its backslash, so \G stays \G.
        Out.AppendChar(u'\\');
        Out.AppendChar(Next);
        Cursor += 2;
    }
    return *Cursor == u'"' ? Cursor + 1 : Cursor;
}

void FConfigFileData::ParseText(const char16_t* Text)
{
    ParseTextLines(Text, true);
}

// Here operator characters stay part of the key and every pair is added, duplicates included: +A=1
// is stored under the key "+A".
void FConfigFileData::ParseTextPlain(const char16_t* Text)
{
    ParseTextLines(Text, false);
}

// Overwrites the element of Key whose identifying member equals that of NewValue. With member Id,
// (Id=3,Hp=20) replaces (Id=3,Hp=10) as a whole. False means nothing was changed, because no
// member is registered, the new value lacks it or no element matches; the caller then applies its
// own rule.
bool FConfigFileData::ReplaceStructElement(FConfigSection& Section, FInternedName Key, const FWideString& NewValue)
{
    const FWideString* Member = Section.StructKeyMembers.FindNewest(Key);
    if (!Member)
        return false;
    FWideString Search = *Member;
    Search.AppendChar(u'=');
    const char16_t* NewToken = nullptr;
    int32 NewLength = 0;
    if (!FindStructToken(NewValue, Search, NewToken, NewLength))
        return false;
    for (auto& Pair : Section)
    {
        if (Pair.Key != Key)
            continue;
        const char16_t* OldToken = nullptr;
        int32 OldLength = 0;
        if (FindStructToken(Pair.Value, Search, OldToken, OldLength) && OldLength == NewLength &&
            FWideString::EqualsIgnoreCase(OldToken, OldLength, NewToken, NewLength))
        {
            // OldToken points into the text overwritten here, so the walk has to end at once.
            Pair.Value = NewValue;
            return true;
        }
    }
    return false;
}

void FConfigFileData::ParseTextLines(const char16_t* Text, bool bWithOperators)
{
    if (!Text)
        return;
    const char16_t* Cursor = Text;
    while (*Cursor == u'\r' || *Cursor == u'\n')
        ++Cursor;
    // Section that receives the pairs; null until the first header, and pairs before that are
    // dropped.
    FConfigSection* Current = nullptr;
    FWideString CurrentName;
    FWideString Line;
    FWideString KeyText;
    FWideString Value;
    int32 LinesConsumed = 0;
    while (*Cursor && FTokenParse::ReadLogicalLine(Cursor, Line, LinesConsumed))
    {
        const char16_t* Begin = *Line;
        const char16_t* End = Begin + Line.Len();
        // Trailing white space goes first, so a header followed by blanks still ends in ']'.
        while (End > Begin && IsSpace(End[-1]))
            --End;
        const int32 Length = int32(End - Begin);
        if (Length >= 2 && Begin[0] == u'[' && End[-1] == u']')
        {
            CurrentName = FWideString(Length - 2, Begin + 1);
            Current = FindOrAddSection(CurrentName);
            if (bWithOperators)
            {
                // Registrations are copied when a header is read, so a '*' line affects only
                // headers that come after it. The registered name need only be the tail of the
                // section's name.
                for (int32 Index = 0; Index < StructKeyRegistry.Num(); ++Index)
                {
                    const FStructKeyRegistration& Entry = StructKeyRegistry[Index];
                    if (TailMatchesCaseless(CurrentName, Entry.SectionName))
                        Current->StructKeyMembers.AddPair(Entry.Key, Entry.Member);
                }
            }
            continue;
        }
        if (!Current || Length == 0 || Begin[0] == u';')
            continue;
        // The first '=' splits the line: A=B=C has key A and value B=C. A line without one is
        // ignored, whatever its operator.
        const char16_t* Equals = Begin;
        while (Equals < End && *Equals != u'=')
            ++Equals;
        if (Equals == End)
            continue;

        const char16_t* KeyBegin = Begin;
        while (KeyBegin < Equals && IsSpace(*KeyBegin))
            ++KeyBegin;
        char16_t Operator = 0;
        if (bWithOperators)
        {
            // A leading '~' is dropped and an operator may still follow, so ~+A=1 acts like +A=1.
            if (KeyBegin < Equals && *KeyBegin == u'~')
                ++KeyBegin;
            if (KeyBegin < Equals)
            {
                const char16_t Unit = *KeyBegin;
                if (Unit == u'!' || Unit == u'*' || Unit == u'+' || Unit == u'-' || Unit == u'.' || Unit == u'@')
                {
                    // One operator character is taken; in ++A=1 the second '+' belongs to the key.
                    Operator = Unit;
                    ++KeyBegin;
                }
            }
        }
        const char16_t* KeyEnd = Equals;
        while (KeyEnd > KeyBegin && IsSpace(KeyEnd[-1]))
            --KeyEnd;

        const char16_t* ValueBegin = Equals + 1;
        while (ValueBegin < End && IsSpace(*ValueBegin))
            ++ValueBegin;
        if (ValueBegin < End && *ValueBegin == u'"')
        {
            // The line holds no line break, and the trimmed tail is white space: reading to End is enough.
            const FWideString Rest(int32(End - ValueBegin - 1), ValueBegin + 1);
            // The returned position is not used, so text behind the closing quote is dropped.
            ParseQuotedConfigString(*Rest, Value);
        }
        else
        {
            // An unquoted value is taken as it stands, with its backslashes undecoded.
            Value = FWideString(int32(End - ValueBegin), ValueBegin);
        }

        KeyText = FWideString(int32(KeyEnd - KeyBegin), KeyBegin);
        const FInternedName Key = FInternedName::FromWideCString(*KeyText, EFindName::Add);
        if (!bWithOperators)
        {
            Current->AddPair(Key, Value);
            continue;
        }
        switch (Operator)
        {
        // No operator: sets the value, overwriting only the newest one when the key already has
        // several.
        case 0:
            if (!ReplaceStructElement(*Current, Key, Value))
            {
                if (FWideString* Newest = Current->FindNewest(Key))
                    *Newest = Value;
                else
                    Current->AddPair(Key, Value);
            }
            break;
        case u'+':
            if (!ReplaceStructElement(*Current, Key, Value))
            {
                // Presence needs no order: one walk of the key's chain.
                if (!Current->AnyValueOf(Key, [&Value](const FWideString& Existing) { return Existing.Equals(Value); }))
                    Current->AddPair(Key, Value);
            }
            break;
        // Unlike '+', this adds the value even when an equal one is present.
        case u'.':
            if (!ReplaceStructElement(*Current, Key, Value))
                Current->AddPair(Key, Value);
            break;
        // Takes away at most one equal value; older duplicates stay.
        case u'-':
            Current->RemoveNewestMatching(Key,
                                          [&Value](const FWideString& Existing) { return Existing.Equals(Value); });
            break;
        // The value is ignored, but the line still needs its '='.
        case u'!':
            Current->RemoveAllOf(Key);
            break;
        // Value names the identifying member for this section: after @Items=Id, later Items lines
        // are matched by Id.
        case u'@':
            Current->StructKeyMembers.AddPair(Key, Value);
            break;
        case u'*':
        {
            // One entry is kept per key and full section name, so a repeated '*' line changes the
            // member in place.
            bool bReplaced = false;
            for (int32 Index = 0; Index < StructKeyRegistry.Num() && !bReplaced; ++Index)
            {
                FStructKeyRegistration& Entry = StructKeyRegistry[Index];
                if (Entry.Key == Key && Entry.SectionName.EqualsIgnoreCase(CurrentName))
                {
                    Entry.Member = Value;
                    bReplaced = true;
                }
            }
            if (!bReplaced)
                StructKeyRegistry.Add(FStructKeyRegistration{CurrentName, Key, Value});
            break;
        }
        default:
            break;
        }
    }
}
