/// \file What the core below the internationalization layer asks of it: texts made from literals and formatted.
///
/// The internationalization layer sits above the core layers whose messages are localized texts (the lexer's
/// errors, the boolean words, dialog words, the URL failure), so they reach it through these hooks, which it
/// installs while the library loads. Before then, and after the library's shutdown, a text is its source string.
#pragma once

#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"

class FLocalizedTextData; // defined by the internationalization layer

// A localized text as the layers below hold it: the text's shared data and its flags.
struct FTextHandle
{
    TSharedPointer<FLocalizedTextData> Data;
    int32 Flags = 0;

    bool IsSet() const { return Data.IsValid(); }
};

// One ordered argument of a core message: an integer, or a string shown as it is.
struct FCoreTextArgument
{
    bool bIsNumber = false;
    int64 Number = 0;
    FWideString String;

    static FCoreTextArgument FromNumber(int64 Value)
    {
        FCoreTextArgument Argument;
        Argument.bIsNumber = true;
        Argument.Number = Value;
        return Argument;
    }
    static FCoreTextArgument FromString(FWideString Value)
    {
        FCoreTextArgument Argument;
        Argument.String = std::move(Value);
        return Argument;
    }
};

struct FLocalizedTextHooks
{
    // The literal text (Source, Namespace, Key) of the literal-text registry; false when there is none.
    bool (*Make)(FTextHandle& Out, const char16_t* Source, const char16_t* Namespace, const char16_t* Key) = nullptr;
    // Pattern formatted with the ordered arguments into a new text; false when it cannot be.
    bool (*FormatByIndex)(FTextHandle& Out, const FTextHandle& Pattern, const FCoreTextArgument* Args,
                          int32 Count) = nullptr;
    // The text's display string, refreshed first.
    void (*Display)(const FTextHandle& Text, FWideString& Out) = nullptr;
};

// Installs the hooks for the whole process (while the library loads).
void SetLocalizedTextHooks(const FLocalizedTextHooks& Hooks);

// The display string of the literal text (Source, Namespace, Key); Source itself without the hooks. OutText, when
// given, receives the text (unset without the hooks).
FWideString MakeCoreText(const char16_t* Source, const char16_t* Namespace, const char16_t* Key,
                         FTextHandle* OutText = nullptr);

// The literal text formatted with ordered arguments: true with its display string in OutDisplay (and the text in
// OutText); false without the hooks, leaving both untouched.
bool FormatCoreText(const char16_t* Source, const char16_t* Namespace, const char16_t* Key,
                    const FCoreTextArgument* Args, int32 Count, FWideString& OutDisplay,
                    FTextHandle* OutText = nullptr);
