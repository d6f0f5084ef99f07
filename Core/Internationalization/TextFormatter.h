/// \file The text formatter: patterns with "{0}" and named arguments and the plural, ordinal, gender and hpp
/// modifiers, compiled once into tokens and recompiled only when their text changes.
#pragma once

#include "Core/Containers/HashMap.h"
#include "Core/Internationalization/LocalizedText.h"

#include <mutex>

class FTextCulture;
class FTextArgumentModifier;
struct FPatternFormatContext;

// The characters of the pattern syntax; one process-wide default.
struct FTextPatternSyntax
{
    char16_t EscapeChar = u'`';
    char16_t ArgumentStartChar = u'{';
    char16_t ArgumentEndChar = u'}';
    char16_t ModifierChar = u'|';
    bool SkipWhiteSpace = false;

    static TSharedPointer<FTextPatternSyntax> GetDefault();
};

enum class EPatternTokenKind : uint8
{
    Argument,
    ArgumentModifier,
    EscapedCharacter,
    LiteralString,
};

// One token: a view of the pattern string and what its kind carries.
struct FPatternToken
{
    TAV_BITWISE_RELOCATABLE;
    EPatternTokenKind Kind = EPatternTokenKind::LiteralString;
    int32 Start = 0;  // index of the first character
    int32 Length = 0; // characters of the token
    // Argument: the name; ArgumentModifier: the text after the bar.
    int32 ValueStart = 0;
    int32 ValueLength = 0;
    int32 Index = -1;       // Argument: the name as a number, else -1
    char16_t Character = 0; // EscapedCharacter
    TSharedPointer<FTextArgumentModifier> Modifier;
};

class FCompiledTextPattern
{
public:
    enum : uint32
    {
        StateFailed = 0,
        StateNoArguments = 1,
        StateWithArguments = 2,
    };

    static TSharedPointer<FCompiledTextPattern> FromText(const FLocalizedText& Text);
    static TSharedPointer<FCompiledTextPattern> Empty();
    static TSharedPointer<FCompiledTextPattern> FromWideString(FWideString&& Text,
                                                               const TSharedPointer<FTextPatternSyntax>& Syntax);

    FLocalizedText GetSourceText() const;
    bool IsEquivalent(const FCompiledTextPattern& Other, uint32 Mode) const;
    // Appends error texts; Culture null means the current language culture.
    bool Validate(const FTextCulture* Culture, TArray<FWideString>& Errors);
    void GatherArgumentNames(TArray<FWideString>& Names);
    uint32 GetState();
    FWideString GetSourceString();

    // Formats under the pattern's lock (entry points below).
    FWideString Format(const FPatternFormatContext& Context);

    FCompiledTextPattern() = default;

private:
    void Compile();
    void RecompileIfChanged();
    void FormatTokens(const FPatternFormatContext& Context, FWideString& Out);

    uint8 SourceIsString = 0;
    TSharedPointer<FTextPatternSyntax> Syntax;
    FLocalizedText SourceText;
    std::recursive_mutex Lock;
    FWideString SourceString;
    TArray<FPatternToken> Tokens;
    FLocalizedTextSnapshot Snapshot;
    uint32 State = StateFailed;
    FWideString CompileError;
    int32 LiteralLength = 0;
    int32 ArgumentSlots = 1;
};
using FCompiledTextPatternRef = TSharedPointer<FCompiledTextPattern>;

// What the entry points pass down to every token and modifier.
struct FPatternFormatContext
{
    // Finds the argument of an Argument token, given its name and the running argument number.
    const FTextFormatArgument* (*Lookup)(const FPatternFormatContext& Context, const FCompiledTextPattern& Pattern,
                                         const char16_t* Name, int32 NameLength, int32 Index, int32 Running) = nullptr;
    const void* UserData = nullptr;
    const FWideString* PatternString = nullptr;
    int32 EstimatedArgumentLength = 0;
    bool RebuildTexts = false;
    bool SourceMode = false;
};

// An argument modifier; shared through a plain count by the tokens of the one pattern that made it.
class FTextArgumentModifier
{
public:
    virtual ~FTextArgumentModifier() = default;
    virtual bool Validate(const FTextCulture& Culture, TArray<FWideString>& Errors) = 0;
    virtual void Evaluate(const FTextFormatArgument& Argument, const FPatternFormatContext& Context,
                          FWideString& Out) = 0;
    virtual void GatherArgumentNames(TArray<FWideString>& Names) = 0;
    virtual void EstimateOutputLength(int32& OutLength, bool& bOutUsesArguments) = 0;
};

FWideString FormatPatternOrdered(const FCompiledTextPatternRef& Pattern, const TArray<FTextFormatArgument>& Arguments,
                                 bool bRebuildTexts, bool bSourceMode);
FWideString FormatPatternNamed(const FCompiledTextPatternRef& Pattern,
                               const THashMap<FWideString, FTextFormatArgument>& Arguments, bool bSourceMode);
FWideString FormatPatternArgumentList(const FCompiledTextPatternRef& Pattern,
                                      const TArray<FNamedArgumentRecord>& Arguments, bool bSourceMode);

// Modifier parameters: key=value pairs, or a list of values; quoted values take backslash escapes.
bool ParseModifierKeyValueParameters(const char16_t* Text, int32 Length, TArray<FWideString>& OutKeys,
                                     TArray<FWideString>& OutValues);
bool ParseModifierValueParameters(const char16_t* Text, int32 Length, TArray<FWideString>& OutValues);
