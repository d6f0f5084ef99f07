/// \file Numbers and number styles inside text forms and archives: number literals, the style setter chain, the
/// numeric value form of LOCGEN_NUMBER and LOCGEN_PERCENT, the archive form of a style, and the culture-name and
/// bool pieces the generated histories share.
#pragma once

#include "Core/Containers/OptionalValue.h"
#include "Core/Internationalization/Culture.h"

class FArchive;

// A literal such as 12, 12u, 1.5f, 1.5 or 12l: the position after it (suffixes included), or null (Out unchanged).
// Any text Out held is released.
const char16_t* ReadNumberLiteral(const char16_t* Text, FTextFormatArgument& Out);

// SetUseGrouping(false).SetMaximumFractionalDigits(2): the fields that differ from the default grouped style.
void WriteStyleSetters(const FNumberStyle& Style, FWideString& Out);
// Setters in any order and number, the last one winning: the position after the chain, or null when a matched setter
// is malformed (fields already read stay written).
const char16_t* ReadStyleSetters(const char16_t* Text, FNumberStyle& Style);

// Marker, "_GROUPED", "_UNGROUPED", "_CUSTOM" or no suffix by Style, "(", the value, the custom chain, the culture.
void WriteNumericValueForm(const char16_t* Marker, const FTextFormatArgument& Value, const FNumberStyle* Style,
                           const FCulturePtr& Culture, bool bStripPackageNamespace, FWideString& Out);
// The position after ")", or null; fields already read stay written.
const char16_t* ReadNumericValueForm(const char16_t* Text, const char16_t* Marker, FTextFormatArgument& Value,
                                     TOptionalValue<FNumberStyle>& Style, FCulturePtr& Culture);

// "AlwaysSign" only above "Dev-Editor" 20, then grouping, rounding byte and the four digit limits.
void SerializeNumberStyle(FArchive& Archive, FNumberStyle& Style);
// A bool as uint32 0 or 1; a loaded value above 1 fails the archive and reads true.
void SerializeArchiveBool(FArchive& Archive, bool& Value);
// The culture's name (empty for null); a loaded non-empty name is looked up, an empty one leaves Culture as it was.
void SerializeCultureName(FArchive& Archive, FCulturePtr& Culture);

// A numeric argument as a double; other kinds give 0.
double NumericArgumentAsDouble(const FTextFormatArgument& Value);
// Toward zero, saturating at the int64 range (NaN gives 0), never an undefined conversion.
int64 SaturatingTruncateToInt64(double Value);

// A quoted name (optionally TEXT-wrapped) looked up in the culture registry; the empty name gives null.
const char16_t* ReadCultureNameForm(const char16_t* Text, FCulturePtr& Culture);
// ", \"" + the escaped culture name (nothing for null) + "\"".
void WriteCultureNameForm(const FCulturePtr& Culture, FWideString& Out);
// The registry's culture of that name, null when it has none (or is gone).
FCulturePtr LookUpCulture(const FWideString& Name);
