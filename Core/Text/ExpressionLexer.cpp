/// Lexing loop, the unrecognized-token error and the filling of error-message arguments.
#include "Core/Text/ExpressionLexer.h"

#include <utility>

#include "Core/Text/PatternFormat.h"
#include "Core/Text/WideCStr.h"

namespace
{
constexpr int32 MaxQuotedUnits = 32;

int32 TextLength(const char16_t* Text)
{
    return Text != nullptr ? int32(FWideCStr::Strlen(Text)) : 0;
}
} // namespace

FLexError FLexError::Make(const char16_t* Namespace, const char16_t* Key, const char16_t* Source,
                          const FCoreTextArgument* Args, int32 NumArgs)
{
    FLexError Error;
    Error.Namespace = Namespace;
    Error.Key = Key;
    if (FormatCoreText(Source, Namespace, Key, Args, NumArgs, Error.Message, &Error.Text))
        return Error;
    TArray<FFormatArgValue> Values;
    for (int32 Index = 0; Index < NumArgs; ++Index)
        Values.Add(Args[Index].bIsNumber ? FFormatArgValue::FromInt(Args[Index].Number)
                                         : FFormatArgValue::FromString(Args[Index].String));
    const FStringFormatter* Formatter = FStringFormatter::Get();
    Error.Message = Formatter != nullptr ? Formatter->FormatOrderedOrPattern(Source, Values) : FWideString(Source);
    return Error;
}

FTextRange MakeLexRange(const FLexStream& Stream, const char16_t* Begin, const char16_t* End)
{
    FTextRange Range;
    Range.Begin = Begin;
    Range.End = End;
    Range.Line = 0;
    Range.Offset = int32(Begin - Stream.Cursor.Begin);
    return Range;
}

TOptionalValue<FLexError> FLexDefinitions::ConsumeToken(FLexStream& Stream) const
{
    if (IgnoreWhitespace)
    {
        while (Stream.Cursor.Read < Stream.Cursor.End && FWideCStr::IsSpace(*Stream.Cursor.Read))
            ++Stream.Cursor.Read;
    }
    if ((Stream.Cursor.Read >= Stream.Cursor.End))
        return {};
    const char16_t* Before = Stream.Cursor.Read;
    for (const FLexDefinition& Definition : Definitions)
    {
        TOptionalValue<FLexError> Error = Definition.Read(Stream);
        if (Error.IsSet())
            return Error;
        if (Stream.Cursor.Read != Before)
            return {};
    }

    // Quote the text here: leading white space, then the run of non-white-space units after it.
    const char16_t* End = Before;
    while (End < Stream.Cursor.End && FWideCStr::IsSpace(*End))
        ++End;
    while (End < Stream.Cursor.End && !FWideCStr::IsSpace(*End))
        ++End;
    FCoreTextArgument Args[2];
    if (End - Before > MaxQuotedUnits)
    {
        Args[0].String = FWideString(MaxQuotedUnits, Before);
        Args[0].String += u"...";
    }
    else
    {
        Args[0].String = FWideString(int32(End - Before), Before);
    }
    Args[1] = FCoreTextArgument::FromNumber(int64(Before - Stream.Cursor.Begin));
    return FLexError::Make(u"ExpressionParser", u"LexicalError", u"Unrecognized token '{0}' at character {1}", Args, 2);
}

FLexResult Lex(const char16_t* Text, const FLexDefinitions& Definitions)
{
    FLexResult Result;
    FLexStream Stream;
    Stream.Cursor.Begin = Text != nullptr ? Text : u"";
    Stream.Cursor.End = Stream.Cursor.Begin + TextLength(Stream.Cursor.Begin);
    Stream.Cursor.Read = Stream.Cursor.Begin;
    while (!(Stream.Cursor.Read >= Stream.Cursor.End))
    {
        TOptionalValue<FLexError> Error = Definitions.ConsumeToken(Stream);
        if (Error.IsSet())
        {
            Result.Error = std::move(Error);
            return Result;
        }
        // A step at trailing ignored white space reads nothing and ends here.
        if ((Stream.Cursor.Read >= Stream.Cursor.End))
            break;
    }
    Result.Tokens = std::move(Stream.Tokens);
    return Result;
}
