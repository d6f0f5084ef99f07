/// \file The operating system's UTF-8 text to and from the library's wide strings.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/WideString.h"

// Stateless and safe on any thread; undecodable sequences become '?' (the shared converters' rule).
FWideString WideFromUtf8(const char* Text, int32 Count);
// NUL-terminated text; null gives the empty string.
FWideString WideFromUtf8(const char* Text);
// NUL-terminated UTF-8 of the text as it stands.
void Utf8FromWide(const FWideString& Text, TArray<char>& Out);
