/// \file The stringified forms of whole texts and number literals, in their least form until the text string
/// forms are built: a text is written and read as a quoted string, a number as the literal its argument writes.
#pragma once

#include "Core/Internationalization/LocalizedText.h"

// A number literal as FTextFormatArgument::WriteTextForm writes it ("5", "7u", "1.500000f", "1.500000"): the
// position after it, or null (Out unchanged).
const char16_t* ReadNumberLiteral(const char16_t* Text, FTextFormatArgument& Out);

// Appends Text with backslash escapes for the characters a quoted form cannot hold as they are.
void AppendEscapedTextString(FWideString& Out, const FWideString& Text);
