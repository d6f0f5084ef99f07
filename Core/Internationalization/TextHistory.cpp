/// The history base and the Localized, format and Generator kinds: rebuilds, identity, archive and text forms.
#include "Core/Internationalization/TextHistory.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Internationalization/DateTimeHistories.h"
#include "Core/Internationalization/NumberHistories.h"
#include "Core/Internationalization/TextFormatter.h"
#include "Core/Internationalization/TextRegistry.h"
#include "Core/Internationalization/TextStringForms.h"
#include "Core/Serialization/Archive.h"
#include "Core/Serialization/MemoryArchive.h"
#include "Core/Text/Guid.h"
#include "Core/Text/MiscUtilities.h"
#include "Core/Text/QuotedString.h"

namespace
{
// Returns the position after the marker. Null input gives null, so the result can feed a chain of
// reads that is checked once at its end.
const char16_t* ExpectMarker(const char16_t* Text, const char16_t* Marker)
{
    if (Text == nullptr || !StartsWithMarker(Text, Marker))
        return nullptr;
    return Text + WideTextLength(Marker);
}

void WriteQuoted(FWideString& Out, const FWideString& Text)
{
    Out += u"\"";
    AppendEscapedTextString(Out, Text);
    Out += u"\"";
}

// Joins the four parts of a new GUID as upper-case hex, each padded to eight digits, so a part of
// 1 becomes 00000001.
FWideString NewKeyGuid()
{
    const FGuidValue Guid = FGuidValue::NewGuid();
    return FWideString::Sprintf(u"%08X%08X%08X%08X", Guid.A, Guid.B, Guid.C, Guid.D);
}

// A count read from an archive must fit in what is left of it (each element takes at least MinBytes).
bool ReadCount(FArchive& Archive, int32& Count, int64_t MinBytes)
{
    // When this fails the archive is in error, and Count may hold a value that must not be used.
    Archive.SerializeInt32(Count);
    if (Archive.IsError())
        return false;
    const int64_t Remaining = Archive.RemainingBytes();
    // Stops a damaged count from causing a huge allocation: with MinBytes 5 and 20 bytes left, 4
    // passes and 5 is refused because it needs 25. The product is taken in 64 bits so that it
    // cannot wrap. A negative Remaining skips the size test.
    if (Count < 0 || (Remaining >= 0 && int64_t(Count) * MinBytes > Remaining))
    {
        Archive.SetError();
        return false;
    }
    return true;
}

// An int32 count, then each element's own archive form; a loaded count must fit in what is left.
template <typename ElementType>
void SerializeElements(FArchive& Archive, TArray<ElementType>& Elements, int64_t MinBytes)
{
    int32 Count = Elements.Num();
    if (Archive.IsSaving())
    {
        Archive.SerializeInt32(Count);
    }
    else
    {
        // Cleared before the count is read, so a refused count leaves an empty array and not the
        // old elements.
        Elements.Empty();
        if (!ReadCount(Archive, Count, MinBytes))
            return;
        Elements.SetNum(Count);
    }
    // Stops at the first archive error; on loading, the elements after it keep their default
    // values.
    for (int32 Index = 0; Index < Count && !Archive.IsError(); ++Index)
        Elements[Index].Serialize(Archive);
}

// Writes the marker, the pattern text and then the arguments, such as LOCGEN_FORMAT_NAMED("{Count}
// left", "Count", 5). ArgumentAt supplies each argument by index, which lets map and array
// histories share this code; a null Name gives the ordered layout, with values only.
void WriteFormatForm(FWideString& Out, const char16_t* Marker, const FCompiledTextPatternRef& Pattern,
                     bool bStripPackageNamespace, int32 Count,
                     const TCallable<void(int32, const FWideString*&, FTextFormatArgument&)>& ArgumentAt)
{
    Out += Marker;
    Out += u"(";
    FLocalizedText::WriteTextForm(Out, Pattern->GetSourceText(), bStripPackageNamespace);
    for (int32 Index = 0; Index < Count; ++Index)
    {
        // Fresh for each argument. Name is only borrowed, so the string ArgumentAt points it at
        // must live until the end of this pass.
        const FWideString* Name = nullptr;
        FTextFormatArgument Value;
        ArgumentAt(Index, Name, Value);
        if (Name != nullptr)
        {
            Out += u", \"";
            Out += *Name;
            Out += u"\"";
        }
        Out += u", ";
        Value.WriteTextForm(Out, bStripPackageNamespace);
    }
    Out += u")";
}

// A pattern can itself be a formatted text with records of its own. The temporary text from
// GetSourceText lives until the end of the statement, so it outlasts the call on its history.
void GatherNested(const FCompiledTextPatternRef& Pattern, TArray<FFormatDataRecord>& Out)
{
    Pattern->GetSourceText().Data->GetHistory().GatherFormatData(Out);
}
} // namespace

// Removes a trailing bracketed part and the blanks before it: for "Menu [Game]" the last bracket
// opens at 5, the first five characters are "Menu ", and trimming leaves "Menu". A namespace that
// does not end in "]" or has no "[" is returned as it is, and "[Game]" becomes empty.
FWideString StripPackageNamespace(const FWideString& Namespace)
{
    if (Namespace.Len() == 0 || Namespace[Namespace.Len() - 1] != u']')
        return Namespace;
    const int32 Open = Namespace.FindLastChar(u'[');
    if (Open < 0)
        return Namespace;
    FWideString Stripped(Open, *Namespace);
    Stripped.TrimTrailingWhitespace();
    return Stripped;
}

// Reads either "abc" or TEXT("abc"), with blanks allowed around the brackets of the wrapped form.
// Out is assigned only after the whole form has matched, so a failed read leaves it alone. Null is
// passed on, which the chained reads in FLocalizedHistory::ReadTextForm depend on.
const char16_t* ReadQuotedTextString(const char16_t* Text, FWideString& Out)
{
    if (Text == nullptr)
        return nullptr;
    const bool bWrapped = StartsWithMarker(Text, u"TEXT");
    if (bWrapped)
    {
        Text = SkipTextBlanks(Text + 4);
        if (*Text != u'(')
            return nullptr;
        ++Text;
    }
    FWideString Value;
    int32 Consumed = 0;
    if (!ReadEscapedQuotedString(Text, Value, &Consumed))
        return nullptr;
    Text += Consumed;
    if (bWrapped)
    {
        Text = SkipTextBlanks(Text);
        if (*Text != u')')
            return nullptr;
        ++Text;
    }
    Out = std::move(Value);
    return Text;
}

// ---- Base ---------------------------------------------------------------------------------------------------------

FLocalizedTextHistory::FLocalizedTextHistory() : Revision(FDisplayStringRegistry::GetGlobalRevision()) {}

// By default no display string is archived: saving writes nothing, and loading only marks the text
// so that it is built again from the history.
void FLocalizedTextHistory::ArchiveDisplayString(FArchive& Archive, FDisplayStringRef& Slot)
{
    if (Archive.IsLoading())
        PrepareForRebuild(Slot);
}

// The defaults of this and the next two methods describe a kind without a text form.
// FLocalizedText::WriteTextForm then falls back to the quoted display string.
bool FLocalizedTextHistory::MatchesExportMarker(const char16_t*) const
{
    return false;
}

const char16_t* FLocalizedTextHistory::ReadTextForm(const char16_t*, const FWideString*, FDisplayStringRef&)
{
    return nullptr;
}

bool FLocalizedTextHistory::WriteTextForm(FWideString&, FDisplayStringRef, bool) const
{
    return false;
}

// Stale when a rebuild was asked for explicitly, or when the registry's global revision has moved
// since this history last stored its own. The relaxed load orders no other memory, so the flag
// cannot be used to publish the display string to another thread.
bool FLocalizedTextHistory::NeedsRebuild() const
{
    return bRebuildPending.load(std::memory_order_relaxed) ||
           GetRevision() != FDisplayStringRegistry::GetGlobalRevision();
}

// Puts an empty string in the slot until the rebuild happens. The flag is needed as well as
// revision 0, because a global revision of 0 would otherwise make the history look current.
void FLocalizedTextHistory::PrepareForRebuild(FDisplayStringRef& Slot)
{
    SetRevision(0);
    bRebuildPending.store(true, std::memory_order_relaxed);
    Slot = MakeDisplayString(FWideString());
}

// ---- Localized ----------------------------------------------------------------------------------------------------

void FLocalizedHistory::Serialize(FArchive& Archive)
{
    // Only the kind byte is written here. Nothing is read on loading, because the byte must
    // already have been consumed to choose this class; the identity and the source follow in
    // ArchiveDisplayString.
    if (Archive.IsSaving())
    {
        uint8 Kind = uint8(ELocalizedTextHistoryKind::Localized);
        Archive.SerializeBytes(&Kind, 1);
    }
}

// Archives namespace, key and source, in that order on both sides. The history does not hold the
// identity itself: saving finds it from the display string through the registry, and loading gives
// it to the registry to get the display string back.
void FLocalizedHistory::ArchiveDisplayString(FArchive& Archive, FDisplayStringRef& Slot)
{
    FDisplayStringRegistry* Registry = FDisplayStringRegistry::Get();
    if (Archive.IsLoading())
    {
        SetRevision(0);
        FTextIdentity Identity;
        Identity.Namespace.SerializeText(Archive);
        Identity.Key.SerializeText(Archive);
        Archive.SerializeWideString(Source);
        // The identity and source may be incomplete after an error, so they are kept out of the
        // registry.
        if (Archive.IsError())
        {
            Slot = MakeDisplayString(FWideString());
            return;
        }
        // Without a registry there is nothing to translate with, so the source text itself is
        // displayed.
        Slot = Registry != nullptr ? Registry->ResolveDisplayString(Identity, &Source) : MakeDisplayString(Source);
        return;
    }
    // Stays empty when there is no registry or no display string; the three fields are still
    // written, so the layout does not change.
    FTextIdentity Identity;
    if (Registry != nullptr && Slot.IsValid())
        Registry->ReverseLookupKeyTexts(Slot, Identity);
    // Archives here are never written for a target platform, so the namespace keeps its package part.
    Identity.Namespace.SerializeText(Archive);
    Identity.Key.SerializeText(Archive);
    // Saved from a copy, so Source stays as it is whatever the archive does with its argument.
    FWideString Saved = Source;
    Archive.SerializeWideString(Saved);
}

// Both spellings belong to this kind, so each marker accepted here needs its branch in
// ReadTextForm.
bool FLocalizedHistory::MatchesExportMarker(const char16_t* Text) const
{
    return StartsWithMarker(Text, u"NSLOCTEXT") || StartsWithMarker(Text, u"LOCTEXT");
}

// Parses NSLOCTEXT("Menu [Game]", "Play", "Play game") or LOCTEXT("Play", "Play game"). The first
// gives namespace "Menu", key "Play" and the source "Play game"; the second takes its namespace
// from TextNamespace. The identity and the source are then resolved to a display string. Members
// and Slot change only after the closing bracket has matched.
const char16_t* FLocalizedHistory::ReadTextForm(const char16_t* Text, const FWideString* TextNamespace,
                                                FDisplayStringRef& Slot)
{
    FWideString Namespace;
    FWideString Key;
    FWideString Read;
    const char16_t* At = nullptr;
    if (const char16_t* After = ExpectMarker(Text, u"NSLOCTEXT"))
    {
        At = SkipTextBlanks(After);
        if (At == nullptr || *At != u'(')
            return nullptr;
        // The steps are chained without a test in between: a failure becomes null, each later step
        // has to hand it on, and the one check after the closing bracket catches it. A new step in
        // the chain must accept null too.
        At = ReadQuotedTextString(SkipTextBlanks(At + 1), Namespace);
        At = SkipWhitespaceAndMatch(At, u',');
        At = ReadQuotedTextString(SkipTextBlanks(At), Key);
        At = SkipWhitespaceAndMatch(At, u',');
        At = ReadQuotedTextString(SkipTextBlanks(At), Read);
        At = SkipWhitespaceAndMatch(At, u')');
        if (At == nullptr)
            return nullptr;
        // An empty key would make separate texts share one identity, so a new one is made. Reading
        // the same form twice therefore gives two different keys.
        if (Key.IsEmpty())
            Key = NewKeyGuid();
        Namespace = StripPackageNamespace(Namespace);
    }
    else if (const char16_t* Local = ExpectMarker(Text, u"LOCTEXT"))
    {
        At = SkipWhitespaceAndMatch(Local, u'(');
        At = ReadQuotedTextString(SkipTextBlanks(At), Key);
        At = SkipWhitespaceAndMatch(At, u',');
        At = ReadQuotedTextString(SkipTextBlanks(At), Read);
        At = SkipWhitespaceAndMatch(At, u')');
        if (At == nullptr)
            return nullptr;
        if (Key.IsEmpty())
            Key = NewKeyGuid();
        // A null TextNamespace leaves the namespace empty, as happens when
        // FLocalizedText::ReadTextForm is the caller.
        if (TextNamespace != nullptr)
            Namespace = StripPackageNamespace(*TextNamespace);
    }
    else
    {
        return nullptr;
    }
    Source = std::move(Read);
    FTextIdentity Identity;
    // Without a pool the identity stays empty, but the source can still be displayed.
    if (FKeyTextPool* Pool = FKeyTextPool::Get())
    {
        Identity.Namespace = Pool->FindOrAddCopy(Namespace);
        Identity.Key = Pool->FindOrAddCopy(Key);
    }
    FDisplayStringRegistry* Registry = FDisplayStringRegistry::Get();
    Slot = Registry != nullptr ? Registry->ResolveDisplayString(Identity, &Source) : MakeDisplayString(Source);
    // Revision 0 makes NeedsRebuild report true while the global revision is anything else. The
    // pending flag is not set, since the slot already holds a usable string.
    SetRevision(0);
    return At;
}

// Every false return comes before the first append, as the fallback of
// FLocalizedText::WriteTextForm requires. The form is written as NSLOCTEXT even if it was read as
// LOCTEXT, because the namespace is known by now.
bool FLocalizedHistory::WriteTextForm(FWideString& Out, FDisplayStringRef DisplayString,
                                      bool bStripPackageNamespace) const
{
    FDisplayStringRegistry* Registry = FDisplayStringRegistry::Get();
    FWideString Namespace;
    FWideString Key;
    if (Registry == nullptr || !DisplayString.IsValid() ||
        !Registry->ReverseLookupIdentity(DisplayString, Namespace, Key))
        return false;
    if (bStripPackageNamespace)
        Namespace = StripPackageNamespace(Namespace);
    Out += u"NSLOCTEXT(";
    WriteQuoted(Out, Namespace);
    Out += u", ";
    WriteQuoted(Out, Key);
    Out += u", ";
    // The source text is written and not the display string, so a translation shown at the moment
    // does not replace the original.
    WriteQuoted(Out, Source);
    Out += u")";
    return true;
}

// ---- Format kinds -------------------------------------------------------------------------------------------------

void FFormatHistoryBase::SerializePattern(FArchive& Archive, ELocalizedTextHistoryKind Kind)
{
    // Only saving handles the kind byte; on loading the pattern text is expected next.
    if (Archive.IsSaving())
    {
        uint8 KindByte = uint8(Kind);
        Archive.SerializeBytes(&KindByte, 1);
    }
    // A history without a pattern is saved as an empty text, which keeps the layout the same.
    FLocalizedText PatternText =
        Archive.IsLoading() || !Pattern.IsValid() ? FLocalizedText() : Pattern->GetSourceText();
    FLocalizedText::Serialize(Archive, PatternText);
    // Only the source text is archived, never the tokens, so the pattern is made again from it.
    if (Archive.IsLoading())
        Pattern = FCompiledTextPattern::FromText(PatternText);
}

// Reads the marker, the opening bracket and the pattern text, and returns the position before the
// first comma or the closing bracket, where the argument loops of ReadTextForm go on. Pattern is
// replaced only on success.
const char16_t* FFormatHistoryBase::ReadPatternForm(const char16_t* Text, const char16_t* Marker)
{
    const char16_t* At = ExpectMarker(Text, Marker);
    At = SkipWhitespaceAndMatch(At, u'(');
    if (At == nullptr)
        return nullptr;
    FLocalizedText PatternText;
    At = FLocalizedText::ReadTextForm(SkipTextBlanks(At), PatternText);
    if (At == nullptr)
        return nullptr;
    Pattern = FCompiledTextPattern::FromText(PatternText);
    return At;
}

// Other must be of this same class, since the cast is unchecked, and both patterns must be set.
// With equal counts and unique map keys, finding each of these names in the other map proves that
// the name sets match, in whatever order they are stored.
bool FFormatNamedHistory::IsEquivalent(const FLocalizedTextHistory& Other, uint32 Mode) const
{
    const FFormatNamedHistory& That = static_cast<const FFormatNamedHistory&>(Other);
    if (!Pattern->IsEquivalent(*That.Pattern, Mode) || Arguments.Num() != That.Arguments.Num())
        return false;
    for (const auto& Pair : Arguments)
    {
        const FTextFormatArgument* Found = That.Arguments.Find(Pair.Key);
        if (Found == nullptr || !Pair.Value.IsEquivalent(*Found, Mode))
            return false;
    }
    return true;
}

FWideString FFormatNamedHistory::BuildDisplayString() const
{
    return FormatPatternNamed(Pattern, Arguments, false);
}

FWideString FFormatNamedHistory::MakeSourceString() const
{
    // The last argument selects source mode; BuildDisplayString passes false for the same pattern
    // and arguments.
    return FormatPatternNamed(Pattern, Arguments, true);
}

// After the pattern come the count and then a name and a value for each argument. Loading must
// read them in that same order.
void FFormatNamedHistory::Serialize(FArchive& Archive)
{
    SerializePattern(Archive, ELocalizedTextHistoryKind::FormatNamed);
    if (Archive.IsSaving())
    {
        int32 Count = Arguments.Num();
        Archive.SerializeInt32(Count);
        for (auto& Pair : Arguments)
        {
            FWideString Name = Pair.Key;
            Archive.SerializeWideString(Name);
            Pair.Value.Serialize(Archive);
        }
        return;
    }
    // Cleared before the count is read, so a refused count leaves no arguments from earlier.
    Arguments.Empty();
    int32 Count = 0;
    // Each argument takes at least a name count and a kind byte.
    if (!ReadCount(Archive, Count, 5))
        return;
    for (int32 Index = 0; Index < Count && !Archive.IsError(); ++Index)
    {
        FWideString Name;
        FTextFormatArgument Value;
        Archive.SerializeWideString(Name);
        Value.Serialize(Archive);
        Arguments.Add(std::move(Name), std::move(Value));
    }
}

bool FFormatNamedHistory::MatchesExportMarker(const char16_t* Text) const
{
    return StartsWithMarker(Text, u"LOCGEN_FORMAT_NAMED");
}

// Reads pairs of a quoted name and a value until the closing bracket, so a pattern with no
// arguments is valid. After a failure the history may already hold the new pattern and some of the
// arguments, so the caller should drop it, as FLocalizedText::ReadTextForm does.
const char16_t* FFormatNamedHistory::ReadTextForm(const char16_t* Text, const FWideString*, FDisplayStringRef& Slot)
{
    const char16_t* At = ReadPatternForm(Text, u"LOCGEN_FORMAT_NAMED");
    if (At == nullptr)
        return nullptr;
    Arguments.Empty();
    for (;;)
    {
        At = SkipTextBlanks(At);
        if (*At == u',')
        {
            FWideString Name;
            At = ReadQuotedTextString(SkipTextBlanks(At + 1), Name);
            At = SkipWhitespaceAndMatch(At, u',');
            if (At == nullptr)
                return nullptr;
            FTextFormatArgument Value;
            At = Value.ReadTextForm(SkipTextBlanks(At));
            if (At == nullptr)
                return nullptr;
            Arguments.Add(std::move(Name), std::move(Value));
            continue;
        }
        if (*At != u')')
            return nullptr;
        // Nothing is formatted while parsing; the slot gets an empty string and the text is built
        // later from the pattern and arguments.
        PrepareForRebuild(Slot);
        return At + 1;
    }
}

bool FFormatNamedHistory::WriteTextForm(FWideString& Out, FDisplayStringRef, bool bStripPackageNamespace) const
{
    // WriteFormatForm asks for arguments by index, which the map is not walked by, so pointers to
    // its entries are collected first. They stay valid because the map is not changed before the
    // writing ends.
    TArray<const FWideString*> Names;
    TArray<const FTextFormatArgument*> Values;
    for (const auto& Pair : Arguments)
    {
        Names.Add(&Pair.Key);
        Values.Add(&Pair.Value);
    }
    WriteFormatForm(Out, u"LOCGEN_FORMAT_NAMED", Pattern, bStripPackageNamespace, Names.Num(),
                    [&](int32 Index, const FWideString*& Name, FTextFormatArgument& Value)
                    {
                        Name = Names[Index];
                        Value = *Values[Index];
                    });
    return true;
}

// Adds records from the inside out: those of the pattern text, those of each text argument, and
// last the one for this format. A consumer going through Out in order meets nested formats before
// the one that uses them.
void FFormatNamedHistory::GatherFormatData(TArray<FFormatDataRecord>& Out) const
{
    GatherNested(Pattern, Out);
    for (const auto& Pair : Arguments)
    {
        if (Pair.Value.GetKind() == ETextArgumentKind::Text)
            Pair.Value.Text.Data->GetHistory().GatherFormatData(Out);
    }
    FFormatDataRecord Record;
    Record.Pattern = Pattern;
    Record.Arguments = Arguments;
    Out.Add(std::move(Record));
}

// Other must be of this same class. Arguments are compared by position, so the same values in
// another order are not equivalent.
bool FFormatOrderedHistory::IsEquivalent(const FLocalizedTextHistory& Other, uint32 Mode) const
{
    const FFormatOrderedHistory& That = static_cast<const FFormatOrderedHistory&>(Other);
    if (!Pattern->IsEquivalent(*That.Pattern, Mode) || Arguments.Num() != That.Arguments.Num())
        return false;
    for (int32 Index = 0; Index < Arguments.Num(); ++Index)
    {
        if (!Arguments[Index].IsEquivalent(That.Arguments[Index], Mode))
            return false;
    }
    return true;
}

FWideString FFormatOrderedHistory::BuildDisplayString() const
{
    // The flags are bRebuildTexts and bSourceMode, in that order; MakeSourceString differs only in
    // the second.
    return FormatPatternOrdered(Pattern, Arguments, true, false);
}

FWideString FFormatOrderedHistory::MakeSourceString() const
{
    return FormatPatternOrdered(Pattern, Arguments, true, true);
}

void FFormatOrderedHistory::Serialize(FArchive& Archive)
{
    SerializePattern(Archive, ELocalizedTextHistoryKind::FormatOrdered);
    // An argument is taken to need at least one byte, so with 10 bytes left a loaded count above
    // 10 is refused.
    SerializeElements(Archive, Arguments, 1);
}

bool FFormatOrderedHistory::MatchesExportMarker(const char16_t* Text) const
{
    return StartsWithMarker(Text, u"LOCGEN_FORMAT_ORDERED");
}

// Works like the named reader but with values only, as in LOCGEN_FORMAT_ORDERED("{0} left", 5).
// Here too a failure can leave the pattern and some arguments already replaced.
const char16_t* FFormatOrderedHistory::ReadTextForm(const char16_t* Text, const FWideString*, FDisplayStringRef& Slot)
{
    const char16_t* At = ReadPatternForm(Text, u"LOCGEN_FORMAT_ORDERED");
    if (At == nullptr)
        return nullptr;
    Arguments.Empty();
    for (;;)
    {
        At = SkipTextBlanks(At);
        if (*At == u',')
        {
            FTextFormatArgument Value;
            At = Value.ReadTextForm(SkipTextBlanks(At + 1));
            if (At == nullptr)
                return nullptr;
            Arguments.Add(std::move(Value));
            continue;
        }
        if (*At != u')')
            return nullptr;
        PrepareForRebuild(Slot);
        return At + 1;
    }
}

bool FFormatOrderedHistory::WriteTextForm(FWideString& Out, FDisplayStringRef, bool bStripPackageNamespace) const
{
    WriteFormatForm(Out, u"LOCGEN_FORMAT_ORDERED", Pattern, bStripPackageNamespace, Arguments.Num(),
                    [&](int32 Index, const FWideString*& Name, FTextFormatArgument& Value)
                    {
                        // A null name makes WriteFormatForm leave out the quoted name.
                        Name = nullptr;
                        Value = Arguments[Index];
                    });
    return true;
}

// Nested records come first here as well. Positions become the names "0", "1" and so on, so that
// ordered and named formats both end up as a record with a map.
void FFormatOrderedHistory::GatherFormatData(TArray<FFormatDataRecord>& Out) const
{
    GatherNested(Pattern, Out);
    for (const FTextFormatArgument& Argument : Arguments)
    {
        if (Argument.GetKind() == ETextArgumentKind::Text)
            Argument.Text.Data->GetHistory().GatherFormatData(Out);
    }
    FFormatDataRecord Record;
    Record.Pattern = Pattern;
    for (int32 Index = 0; Index < Arguments.Num(); ++Index)
    {
        FWideString Name;
        Name.AppendDecimal(Index);
        Record.Arguments.Add(std::move(Name), Arguments[Index]);
    }
    Out.Add(std::move(Record));
}

bool FFormatArgumentListHistory::IsEquivalent(const FLocalizedTextHistory& Other, uint32 Mode) const
{
    const FFormatArgumentListHistory& That = static_cast<const FFormatArgumentListHistory&>(Other);
    if (!Pattern->IsEquivalent(*That.Pattern, Mode) || Arguments.Num() != That.Arguments.Num())
        return false;
    for (int32 Index = 0; Index < Arguments.Num(); ++Index)
    {
        // The records are turned into format arguments first, so values are compared by the same
        // rules as in the other format kinds.
        if (!Arguments[Index].ToArgument().IsEquivalent(That.Arguments[Index].ToArgument(), Mode))
            return false;
    }
    return true;
}

FWideString FFormatArgumentListHistory::BuildDisplayString() const
{
    return FormatPatternArgumentList(Pattern, Arguments, false);
}

FWideString FFormatArgumentListHistory::MakeSourceString() const
{
    return FormatPatternArgumentList(Pattern, Arguments, true);
}

void FFormatArgumentListHistory::Serialize(FArchive& Archive)
{
    SerializePattern(Archive, ELocalizedTextHistoryKind::FormatArgumentList);
    // Each record is taken to need at least 4 bytes, so 100 bytes left allow a count of 25 at
    // most.
    SerializeElements(Archive, Arguments, 4);
}

// Uses the marker of the named kind, with each record's name and converted value.
// FLocalizedText::ReadTextForm therefore reads the result back as an FFormatNamedHistory, not as
// this class.
bool FFormatArgumentListHistory::WriteTextForm(FWideString& Out, FDisplayStringRef, bool bStripPackageNamespace) const
{
    WriteFormatForm(Out, u"LOCGEN_FORMAT_NAMED", Pattern, bStripPackageNamespace, Arguments.Num(),
                    [&](int32 Index, const FWideString*& Name, FTextFormatArgument& Value)
                    {
                        Name = &Arguments[Index].Name;
                        Value = Arguments[Index].ToArgument();
                    });
    return true;
}

void FFormatArgumentListHistory::GatherFormatData(TArray<FFormatDataRecord>& Out) const
{
    GatherNested(Pattern, Out);
    for (const FNamedArgumentRecord& Record : Arguments)
    {
        // Kind 4 is the one whose Text is searched for nested formats; a record of another kind is
        // skipped.
        if (Record.Kind == 4)
            Record.Text.Data->GetHistory().GatherFormatData(Out);
    }
    FFormatDataRecord Record;
    Record.Pattern = Pattern;
    for (const FNamedArgumentRecord& Argument : Arguments)
    {
        // ToArgument is used for kinds 0, 2, 4 and 5. A record of another kind still gets an entry
        // under its name, with its Text as the value.
        const bool bKnown = Argument.Kind == 0 || Argument.Kind == 2 || Argument.Kind == 4 || Argument.Kind == 5;
        Record.Arguments.Add(Argument.Name,
                             bKnown ? Argument.ToArgument() : FTextFormatArgument::FromText(Argument.Text));
    }
    Out.Add(std::move(Record));
}

// ---- Generator ----------------------------------------------------------------------------------------------------

FWideString FGeneratorHistory::BuildDisplayString() const
{
    // A history can be without a generator, for example after loading an unknown type, and then
    // gives an empty string.
    return Generator.IsValid() ? Generator->BuildDisplayString() : FWideString();
}

FWideString FGeneratorHistory::MakeSourceString() const
{
    return Generator.IsValid() ? Generator->BuildSourceString() : FWideString();
}

// Writes the kind byte, the type name and the payload as a separate byte array. Because the
// payload is a block of its own, a loader that has no factory for the type can step over it and
// leave the rest of the archive readable.
void FGeneratorHistory::Serialize(FArchive& Archive)
{
    if (Archive.IsSaving())
    {
        uint8 Kind = uint8(ELocalizedTextHistoryKind::Generator);
        Archive.SerializeBytes(&Kind, 1);
        FInternedName TypeId = Generator.IsValid() ? Generator->GetTypeId() : FInternedName();
        Archive.SerializeName(TypeId);
        // A type name of None ends the record without a payload, and the loading side returns at
        // the same point.
        if (TypeId.IsNone())
            return;
        TArray<uint8_t> Payload;
        FMemoryWriter Writer(Payload);
        Generator->SerializePayload(Writer);
        // The payload has its own writer, so its error must be carried over or the outer archive
        // would not show it.
        if (Writer.IsError())
            Archive.SetError();
        Archive.SerializeByteArray(Payload);
        return;
    }
    FInternedName TypeId;
    Archive.SerializeName(TypeId);
    // Dropped before the checks, so each early return leaves the history empty and not with the
    // previous generator.
    Generator.Reset();
    if (TypeId.IsNone() || Archive.IsError())
        return;
    FGeneratorFactoryRegistry::FFactory Factory = FGeneratorFactoryRegistry::Get().FindFactory(TypeId);
    TArray<uint8_t> Payload;
    // Read before the factory is tested: an unknown type must still move the archive past its
    // payload, or what follows would be read from the wrong place.
    Archive.SerializeByteArray(Payload);
    if (!Factory.IsBound() || Archive.IsError())
        return;
    FMemoryReader Reader(Payload);
    FTextGeneratorPointer Made = Factory(Reader);
    // A factory that makes no generator leaves the history without one; its payload is not read.
    if (!Made.IsValid())
        return;
    Generator = std::move(Made);
    // Continues on the same Reader the factory was given, so it starts after whatever the factory
    // has read.
    Generator->SerializePayload(Reader);
    // An error inside the payload marks the outer archive too, but the generator stays in place.
    if (Reader.IsError())
        Archive.SetError();
}

FGeneratorFactoryRegistry& FGeneratorFactoryRegistry::Get()
{
    // Constructed on the first call; C++ guarantees that concurrent first calls construct it once.
    static TNeverDestroyed<FGeneratorFactoryRegistry> Registry;
    return Registry.Get();
}

// A linear search over two parallel arrays, so entry N of Factories must belong to entry N of
// TypeIds. The factory is returned by value, which lets the caller run it after the lock is
// released. An unknown type gives an unbound factory, which the caller tests with IsBound.
FGeneratorFactoryRegistry::FFactory FGeneratorFactoryRegistry::FindFactory(const FInternedName& TypeId)
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    for (int32 Index = 0; Index < TypeIds.Num(); ++Index)
    {
        if (TypeIds[Index] == TypeId)
            return Factories[Index];
    }
    return FFactory();
}

// Gives a history with no content yet, to be filled by Serialize or ReadTextForm. A new kind needs
// its case here, and a kind without one gives null, so a caller must check the result unless it
// passes only kinds listed here, as FLocalizedText::ReadTextForm does.
FHistoryPtr MakeEmptyHistory(ELocalizedTextHistoryKind Kind)
{
    switch (Kind)
    {
    case ELocalizedTextHistoryKind::Localized:
        return FHistoryPtr(SdkNewObject<FLocalizedHistory>());
    case ELocalizedTextHistoryKind::FormatNamed:
        return FHistoryPtr(SdkNewObject<FFormatNamedHistory>());
    case ELocalizedTextHistoryKind::FormatOrdered:
        return FHistoryPtr(SdkNewObject<FFormatOrderedHistory>());
    case ELocalizedTextHistoryKind::FormatArgumentList:
        return FHistoryPtr(SdkNewObject<FFormatArgumentListHistory>());
    case ELocalizedTextHistoryKind::Number:
        return FHistoryPtr(SdkNewObject<FNumberHistory>());
    case ELocalizedTextHistoryKind::Percent:
        return FHistoryPtr(SdkNewObject<FPercentHistory>());
    case ELocalizedTextHistoryKind::Currency:
        return FHistoryPtr(SdkNewObject<FCurrencyHistory>());
    case ELocalizedTextHistoryKind::Date:
        return FHistoryPtr(SdkNewObject<FDateHistory>());
    case ELocalizedTextHistoryKind::Time:
        return FHistoryPtr(SdkNewObject<FTimeHistory>());
    case ELocalizedTextHistoryKind::DateTime:
        return FHistoryPtr(SdkNewObject<FDateTimeHistory>());
    case ELocalizedTextHistoryKind::CaseTransform:
        return FHistoryPtr(SdkNewObject<FCaseTransformHistory>());
    case ELocalizedTextHistoryKind::Generator:
        return FHistoryPtr(SdkNewObject<FGeneratorHistory>());
    default:
        // String-table histories live inside their own text data (MakeEmptyHistoryData).
        return FHistoryPtr();
    }
}
