/// \file The string forms of whole texts: the markers and the kinds they introduce, INVTEXT, the quoted form and
/// the escaping used inside quotes. FLocalizedText::WriteTextForm, ReadTextForm and ImportHistoryOrInvariant are
/// declared with the text.
#pragma once

#include "Core/Internationalization/LocalizedText.h"

// Spaces and tabs only: the blanks of every text-form grammar (line breaks are not). Null stays null.
const char16_t* SkipTextBlanks(const char16_t* Text);
// Whether Text begins with Marker, letter case included; never reads past Text's terminator.
bool StartsWithMarker(const char16_t* Text, const char16_t* Marker);

// Appends Text with \\ \n \r \t \' \" escaped, in that order.
void AppendEscapedTextString(FWideString& Out, const FWideString& Text);

// New empty data for a history of Kind, as archive loading and the marker forms make it: string-table data for
// kind 11, data with a display-string slot for the others; null for a kind without a history.
TSharedPointer<FLocalizedTextData> MakeEmptyHistoryData(ELocalizedTextHistoryKind Kind);

// Out gets new empty data of the kind whose marker Text starts with; false (Out unchanged) when none matches.
bool CreateDataForHistoryMarker(const char16_t* Text, FLocalizedText& Out);

// Texts nest inside texts (format patterns and arguments, case transforms) in string forms and archives. Readers
// hold one of these per level; past MaxDepth levels on a thread they fail, so hostile input cannot exhaust the stack.
class FTextNestingGuard
{
public:
    static constexpr int32 MaxDepth = 100;
    FTextNestingGuard();
    ~FTextNestingGuard();
    FTextNestingGuard(const FTextNestingGuard&) = delete;
    FTextNestingGuard& operator=(const FTextNestingGuard&) = delete;
    bool IsTooDeep() const;
};
