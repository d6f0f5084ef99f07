/// The string forms of whole texts: export, import, INVTEXT and the marker dispatch.
#include "Core/Internationalization/TextStringForms.h"

#include "Core/Internationalization/StringTable.h"
#include "Core/Internationalization/TextHistory.h"
#include "Core/Text/QuotedString.h"

namespace
{
// The marker order: LOCGEN_DATETIME before LOCGEN_DATE, whose marker is its prefix.
struct FMarker
{
    const char16_t* Text;
    ELocalizedTextHistoryKind Kind;
};
// The first match wins. The table only picks the kind: the history then reads the same text again
// from the marker's first character, so two markers may share a kind.
constexpr FMarker Markers[] = {
    {u"NSLOCTEXT", ELocalizedTextHistoryKind::Localized},
    {u"LOCTEXT", ELocalizedTextHistoryKind::Localized},
    {u"LOCGEN_FORMAT_NAMED", ELocalizedTextHistoryKind::FormatNamed},
    {u"LOCGEN_FORMAT_ORDERED", ELocalizedTextHistoryKind::FormatOrdered},
    {u"LOCGEN_NUMBER", ELocalizedTextHistoryKind::Number},
    {u"LOCGEN_PERCENT", ELocalizedTextHistoryKind::Percent},
    {u"LOCGEN_CURRENCY", ELocalizedTextHistoryKind::Currency},
    {u"LOCGEN_DATETIME", ELocalizedTextHistoryKind::DateTime},
    {u"LOCGEN_DATE", ELocalizedTextHistoryKind::Date},
    {u"LOCGEN_TIME", ELocalizedTextHistoryKind::Time},
    {u"LOCGEN_TOLOWER", ELocalizedTextHistoryKind::CaseTransform},
    {u"LOCGEN_TOUPPER", ELocalizedTextHistoryKind::CaseTransform},
    {u"LOCTABLE", ELocalizedTextHistoryKind::StringTableReference},
};
// Counts the guards alive on this thread, so each thread has its own depth budget.
thread_local int32 GTextNestingDepth = 0;
} // namespace

FTextNestingGuard::FTextNestingGuard()
{
    // Counts even when the new level is too deep, because the destructor takes one off in every
    // case.
    ++GTextNestingDepth;
}

FTextNestingGuard::~FTextNestingGuard()
{
    --GTextNestingDepth;
}

bool FTextNestingGuard::IsTooDeep() const
{
    // The guard counts itself: with 100 alive the newest still passes, and the 101st is too deep.
    return GTextNestingDepth > MaxDepth;
}

const char16_t* SkipTextBlanks(const char16_t* Text)
{
    while (Text != nullptr && (*Text == u' ' || *Text == u'\t'))
        ++Text;
    return Text;
}

bool StartsWithMarker(const char16_t* Text, const char16_t* Marker)
{
    // A Text shorter than Marker fails at its own terminator: "LOC" against "LOCTEXT" stops where
    // 0 meets 'T'. Only the prefix is compared, so whatever follows the marker is left to the
    // caller.
    for (; *Marker != 0; ++Text, ++Marker)
    {
        if (*Text != *Marker)
            return false;
    }
    return true;
}

void AppendEscapedTextString(FWideString& Out, const FWideString& Text)
{
    if (Text.IsEmpty())
        return;
    // Escaping works in place, so it runs on a copy and Text stays as it was.
    FWideString Escaped = Text;
    Escaped.EscapeControlCharacters();
    Out += Escaped;
}

TSharedPointer<FLocalizedTextData> MakeEmptyHistoryData(ELocalizedTextHistoryKind Kind)
{
    if (Kind == ELocalizedTextHistoryKind::StringTableReference)
        return MakeShared<FLocTableTextData>();
    FHistoryPtr History = MakeEmptyHistory(Kind);
    if (!History)
        return TSharedPointer<FLocalizedTextData>();
    return MakeShared<FCellTextData>(FDisplayStringRef(), std::move(History));
}

bool CreateDataForHistoryMarker(const char16_t* Text, FLocalizedText& Out)
{
    for (const FMarker& Marker : Markers)
    {
        if (!StartsWithMarker(Text, Marker.Text))
            continue;
        Out = FLocalizedText(MakeEmptyHistoryData(Marker.Kind), 0);
        return true;
    }
    return false;
}

// Tries three forms in order: INVTEXT for an invariant text, the history's own form, then the
// quoted display string when the history returns false. The invariant test comes first so that
// such a text never reaches its history's form. Everything is appended to Out.
void FLocalizedText::WriteTextForm(FWideString& Out, const FLocalizedText& Text, bool bStripPackageNamespace)
{
    const FWideString Display = Text.DisplayString();
    if (Text.HasFlag(ELocalizedTextFlags::Invariant))
    {
        Out += u"INVTEXT(\"";
        AppendEscapedTextString(Out, Display);
        Out += u"\")";
        return;
    }
    if (Text.Data->GetHistory().WriteTextForm(Out, Text.Data->GetDisplayStringPointer(), bStripPackageNamespace))
        return;
    Out += u"\"";
    AppendEscapedTextString(Out, Display);
    Out += u"\"";
}

// Returns the position just after what was read, or null with Out unchanged: both branches work on
// locals and assign Out only after the last check.
const char16_t* FLocalizedText::ImportHistoryOrInvariant(const char16_t* Text, FLocalizedText& Out)
{
    if (Text == nullptr)
        return nullptr;
    if (StartsWithMarker(Text, u"INVTEXT"))
    {
        // Skips the 7 characters of the marker. Blanks may stand before and after the opening
        // parenthesis and before the closing one.
        const char16_t* At = SkipTextBlanks(Text + 7);
        if (*At != u'(')
            return nullptr;
        FWideString Value;
        At = ReadQuotedTextString(SkipTextBlanks(At + 1), Value);
        if (At == nullptr)
            return nullptr;
        At = SkipTextBlanks(At);
        if (*At != u')')
            return nullptr;
        Out = Value.IsEmpty() ? EmptyText() : MakeFromString(std::move(Value));
        // Without the flag, WriteTextForm would not write this text as INVTEXT again.
        Out.Flags |= int32(ELocalizedTextFlags::Invariant);
        return At + 1;
    }
    // Lives until the function returns, so texts read inside the history's ReadTextForm count as
    // deeper levels. INVTEXT holds only a quoted string and needs no guard.
    const FTextNestingGuard Nesting;
    FLocalizedText Made;
    if (Nesting.IsTooDeep() || !CreateDataForHistoryMarker(Text, Made))
        return nullptr;
    FDisplayStringRef* Slot = Made.Data->GetDisplayStringSlot();
    FDisplayStringRef Unused;
    // Data without a display-string slot still needs something to pass here, so Unused takes its
    // place and is dropped.
    const char16_t* After = Made.Data->GetHistory().ReadTextForm(Text, nullptr, Slot != nullptr ? *Slot : Unused);
    if (After == nullptr)
        return nullptr;
    RefreshDisplayString(Made);
    Out = std::move(Made);
    return After;
}

// A marker form that fails to read is not final: the quoted reader then tries the same Text from
// its start. Null and empty input fail at once.
const char16_t* FLocalizedText::ReadTextForm(const char16_t* Text, FLocalizedText& Out)
{
    if (Text == nullptr || *Text == 0)
        return nullptr;
    if (const char16_t* After = ImportHistoryOrInvariant(Text, Out))
        return After;
    FWideString Value;
    int32 Consumed = 0;
    if (!ReadEscapedQuotedString(Text, Value, &Consumed))
        return nullptr;
    Out = FromStringMoved(std::move(Value));
    return Text + Consumed;
}
