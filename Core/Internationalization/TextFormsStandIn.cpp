/// The quoted form of whole texts and the number literals of format arguments.
#include "Core/Internationalization/TextFormsStandIn.h"

#include "Core/Internationalization/TextHistory.h"
#include "Core/Text/QuotedString.h"
#include "Core/Text/WideCStr.h"

// Escapes a copy, because EscapeControlCharacters works in place and Text is const. No quotes are
// added here; the callers put them around the result.
void AppendEscapedTextString(FWideString& Out, const FWideString& Text)
{
    FWideString Escaped = Text;
    Escaped.EscapeControlCharacters();
    Out += Escaped;
}

// Tries the history's own form first and falls back to the display string in quotes. Since the
// fallback is appended to the same Out, a history that returns false must not have written
// anything yet.
void FLocalizedText::WriteTextForm(FWideString& Out, const FLocalizedText& Text, bool bStripPackageNamespace)
{
    // The refresh comes first because both branches below use the display string: the Localized
    // history looks its identity up by it.
    FLocalizedText::RefreshDisplayString(Text);
    if (!Text.HasFlag(ELocalizedTextFlags::Invariant) &&
        Text.Data->GetHistory().WriteTextForm(Out, Text.Data->GetDisplayStringPointer(), bStripPackageNamespace))
        return;
    Out += u"\"";
    AppendEscapedTextString(Out, Text.DisplayString());
    Out += u"\"";
}

const char16_t* FLocalizedText::ReadTextForm(const char16_t* Text, FLocalizedText& Out)
{
    if (Text == nullptr)
        return nullptr;
    // A history form first: its marker decides the kind.
    static constexpr ELocalizedTextHistoryKind Kinds[] = {ELocalizedTextHistoryKind::Localized,
                                                          ELocalizedTextHistoryKind::FormatNamed,
                                                          ELocalizedTextHistoryKind::FormatOrdered};
    for (ELocalizedTextHistoryKind Kind : Kinds)
    {
        FHistoryPtr History = MakeEmptyHistory(Kind);
        if (!History->MatchesExportMarker(Text))
            continue;
        // Taken before the move, since Data owns the history afterwards and History is empty.
        FLocalizedTextHistory* Raw = History.get();
        TSharedPointer<FCellTextData> Data = MakeShared<FCellTextData>(FDisplayStringRef(), std::move(History));
        const char16_t* After = Raw->ReadTextForm(Text, nullptr, *Data->GetDisplayStringSlot());
        // Once a marker has matched, a malformed form fails for good; it is not tried again as a
        // quoted string, and Out keeps its old value.
        if (After == nullptr)
            return nullptr;
        Out = FLocalizedText(std::move(Data), 0);
        return After;
    }
    FWideString Value;
    int32 Consumed = 0;
    if (!ReadEscapedQuotedString(Text, Value, &Consumed))
        return nullptr;
    Out = FLocalizedText::FromStringMoved(std::move(Value));
    return Text + Consumed;
}

// Scans the extent by hand and lets the suffix choose the kind: "7u" is unsigned, "1.5f" a float,
// "1.5" a double and "5" a signed integer. The number is then converted from Text, so a sign is
// included.
const char16_t* ReadNumberLiteral(const char16_t* Text, FTextFormatArgument& Out)
{
    if (Text == nullptr)
        return nullptr;
    const char16_t* At = Text;
    if (*At == u'-' || *At == u'+')
        ++At;
    const char16_t* Digits = At;
    while (FWideCStr::IsDigit(*At))
        ++At;
    bool bFraction = false;
    if (*At == u'.')
    {
        bFraction = true;
        ++At;
        while (FWideCStr::IsDigit(*At))
            ++At;
    }
    // At least one digit is needed: "-" stops with At == Digits, and a lone "." with At == Digits
    // + 1. Both ".5" and "5." pass.
    if (At == Digits || (At == Digits + 1 && bFraction))
        return nullptr;
    const char16_t* End = nullptr;
    // After a minus sign or a fraction the "u" is not a suffix, so "-7u" gives the signed -7 and
    // the returned position is at the "u".
    if (*At == u'u' && !bFraction && *Text != u'-')
    {
        Out = FTextFormatArgument::FromUInt64(FWideCStr::Strtoui64(Text, &End, 10));
        return At + 1;
    }
    if (*At == u'f')
    {
        Out = FTextFormatArgument::FromFloat(float(FWideCStr::Strtod(Text, &End)));
        return At + 1;
    }
    if (bFraction)
    {
        Out = FTextFormatArgument::FromDouble(FWideCStr::Strtod(Text, &End));
        return At;
    }
    Out = FTextFormatArgument::FromInt64(FWideCStr::Strtoi64(Text, &End, 10));
    return At;
}
