/// \file Filling an operation's path template: each placeholder value goes in as percent-encoded path segments, so
/// no value can add a segment, a query or a fragment to a request that carries the user's token.
#pragma once

#include "Core/Containers/WideString.h"

// One placeholder: its name without braces (matched without regard to ASCII case) and its value text. A
// multi-segment value ("deployment/<id>") is split on "/" and each piece encoded on its own.
struct FWebPathValue
{
    const char16_t* Name = nullptr;
    FWideString Value;
    bool bMultiSegment = false;
};

enum class EWebPathFill : uint8
{
    Filled,
    // A segment that would be "." or "..": it would move the request to another resource.
    DotSegment,
    // An empty segment where the caller refused them (the value was empty or an invalid id).
    EmptySegment,
};

// One pass over Template: every "{name}" of a listed placeholder is replaced by its encoded value (every occurrence),
// other text is copied, text inserted from a value is never searched again. Out holds the filled path only when the
// result is Filled.
EWebPathFill FillWebPath(const char16_t* Template, const FWebPathValue* Values, int32 Count, bool bRefuseEmptySegments,
                         FWideString& Out);

// Appends one RFC 3986 path segment: the UTF-8 bytes of the units, "A-Z a-z 0-9 - . _ ~" kept, all else "%XX".
void AppendEncodedPathSegment(FWideString& Out, const char16_t* Units, int32 Count);
