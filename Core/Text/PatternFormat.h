/// The pattern formatter: "{0}" ordered and "{name}" named placeholders, with backquote escapes.
#pragma once

#include <cstdint>

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/WideString.h"
#include "Core/Text/ExpressionLexer.h"

// One argument value.
struct FFormatArgValue
{
    enum EKind : int32
    {
        Int64 = 0,
        UInt64 = 1,
        Double = 2,
        String = 3,
        Text = 4, // zero-terminated UTF-16 text, not owned
    };

    int32 Kind = String;
    union
    {
        int64_t IntValue;
        uint64_t UIntValue;
        double DoubleValue;
        const char16_t* TextValue;
    };
    FWideString StringValue;

    TAV_BITWISE_RELOCATABLE;

    FFormatArgValue() : IntValue(0) {}
    static FFormatArgValue FromInt(int64_t Value);
    static FFormatArgValue FromUInt(uint64_t Value);
    static FFormatArgValue FromDouble(double Value);
    static FFormatArgValue FromString(const FWideString& Value);
    static FFormatArgValue FromText(const char16_t* Value);

    // Appends the value's text ("%lld", "%llu", "%f", or the text itself); other kinds append nothing.
    static void AppendTo(const FFormatArgValue& Value, FWideString& Out);
};

// Named arguments; names match placeholders without regard to ASCII case, the first in storage order wins.
using FFormatNamedArgs = THashMap<FWideString, FFormatArgValue>;

// Either the formatted text or the lexing error.
struct TFormatResult
{
    FWideString Text;
    TOptionalValue<FLexError> Error;

    bool IsValid() const { return !Error.IsSet(); }
};

// Process-wide and read-only once built: any thread may format at the same time. Missing arguments are not
// errors (the placeholder stays as written); bad escapes are. Each call lexes the pattern anew.
class FStringFormatter
{
public:
    // Built on first use; null after Teardown (library shutdown).
    static const FStringFormatter* Get();
    static void Teardown();

    TFormatResult FormatNamed(const char16_t* Pattern, const FFormatNamedArgs& Args) const;
    TFormatResult FormatOrdered(const char16_t* Pattern, const TArray<FFormatArgValue>& Args) const;
    // The formatted text, or a copy of the pattern when formatting fails.
    FWideString FormatNamedOrPattern(const char16_t* Pattern, const FFormatNamedArgs& Args) const;
    FWideString FormatOrderedOrPattern(const char16_t* Pattern, const TArray<FFormatArgValue>& Args) const;

    FStringFormatter();

private:
    FLexDefinitions NamedDefinitions;
    FLexDefinitions OrderedDefinitions;
};
