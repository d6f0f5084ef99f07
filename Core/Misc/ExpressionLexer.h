/// The table-driven expression lexer: ordered token definitions run over a zero-terminated UTF-16 text.
#pragma once

#include <optional>

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/WideString.h"
#include "Core/Misc/LexCursor.h"

// Token values own their storage and hold no pointer into themselves.
template <>
struct TIsBitwiseRelocatable<FLexToken> : std::true_type
{
};

// A lexing error: the message of a localized text (namespace, key, source string with its arguments filled
// in). Without a localization registry the display string is the source string.
struct FLexError
{
    const char16_t* Namespace = u"";
    const char16_t* Key = u"";
    FWideString Message;

    // Fills the ordered placeholders of Source with the given texts.
    static FLexError Make(const char16_t* Namespace, const char16_t* Key, const char16_t* Source,
                          const FWideString* Args, int32 NumArgs);
};

// The tokens built so far and the cursor over the text. Definitions look ahead with ReadToken and commit a
// token with AddToken, which moves the read position to the token's end.
class FLexStream
{
public:
    explicit FLexStream(const char16_t* Text);

    const FLexCursor& GetCursor() const { return Cursor; }
    const char16_t* GetRead() const { return Cursor.Read; }
    const char16_t* GetBegin() const { return Cursor.Begin; }
    const char16_t* GetEnd() const { return Cursor.End; }
    bool IsAtEnd() const { return Cursor.Read >= Cursor.End; }
    // The range [Begin, End) with its offset from the start of the text.
    FTextRange MakeRange(const char16_t* Begin, const char16_t* End) const;

    template <typename PredicateType>
    std::optional<FTextRange> ReadToken(PredicateType&& Predicate, FTextRange* Extend = nullptr) const
    {
        return Cursor.ReadToken(static_cast<PredicateType&&>(Predicate), Extend);
    }
    // Appends a token taking Value (left empty); the read position moves to the range's end when it lies
    // within the text.
    FLexToken& AddToken(const FTextRange& Range, FLexValueNode& Value);
    void SkipWhitespace();

    TArray<FLexToken>& GetTokens() { return Tokens; }

private:
    FLexCursor Cursor;
    TArray<FLexToken> Tokens;
};

// A definition reads one token, reports an error, or reads nothing (leaving the read position alone).
struct FLexDefinition
{
    TCallable<std::optional<FLexError>(FLexStream&)> Read;

    // Callables relocate by byte copy (their contract).
    TAV_BITWISE_RELOCATABLE;
};

// A grammar: definitions tried in order at each read position. Read-only once built; any thread may lex
// with it at the same time.
struct FLexDefinitions
{
    bool IgnoreWhitespace = false;
    TArray<FLexDefinition> Definitions;

    void Add(TCallable<std::optional<FLexError>(FLexStream&)>&& Read) { Definitions.Add(FLexDefinition{std::move(Read)}); }
    // One step at the read position; no error at the end of the text.
    std::optional<FLexError> ConsumeToken(FLexStream& Stream) const;
};

// Either the tokens of the whole text or the first error (the tokens made so far are dropped).
struct FLexResult
{
    TArray<FLexToken> Tokens;
    std::optional<FLexError> Error;

    bool IsValid() const { return !Error.has_value(); }
};

FLexResult Lex(const char16_t* Text, const FLexDefinitions& Definitions);
