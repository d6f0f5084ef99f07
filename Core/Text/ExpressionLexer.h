/// The table-driven expression lexer: ordered token definitions run over a zero-terminated UTF-16 text.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Text/LexCursor.h"
#include "Core/Text/LocalizedTextHook.h"

// A lexing error: a localized text (namespace, key, source string) formatted with its arguments, and that text's
// display string. Before the text registry is installed the message is the source with its arguments filled in.
struct FLexError
{
    const char16_t* Namespace = u"";
    const char16_t* Key = u"";
    FWideString Message;
    FTextHandle Text;

    // Fills the ordered placeholders of Source with the given arguments.
    static FLexError Make(const char16_t* Namespace, const char16_t* Key, const char16_t* Source,
                          const FCoreTextArgument* Args, int32 NumArgs);
};

// The range [Begin, End) of the stream's text with its offset from the start.
FTextRange MakeLexRange(const FLexStream& Stream, const char16_t* Begin, const char16_t* End);

// A definition reads one token, reports an error, or reads nothing (leaving the read position alone).
struct FLexDefinition
{
    TCallable<TOptionalValue<FLexError>(FLexStream&)> Read;

    // Callables relocate by byte copy (their contract).
    TAV_BITWISE_RELOCATABLE;
};

// A grammar: definitions tried in order at each read position. Read-only once built; any thread may lex
// with it at the same time.
struct FLexDefinitions
{
    bool IgnoreWhitespace = false;
    TArray<FLexDefinition> Definitions;

    void Add(TCallable<TOptionalValue<FLexError>(FLexStream&)>&& Read)
    {
        Definitions.Add(FLexDefinition{std::move(Read)});
    }
    // One step at the read position; no error at the end of the text.
    TOptionalValue<FLexError> ConsumeToken(FLexStream& Stream) const;
};

// Either the tokens of the whole text or the first error (the tokens made so far are dropped).
struct FLexResult
{
    TArray<FLexToken> Tokens;
    TOptionalValue<FLexError> Error;

    bool IsValid() const { return !Error.IsSet(); }
};

FLexResult Lex(const char16_t* Text, const FLexDefinitions& Definitions);
