/// Pattern formatter: token definitions for literals, escapes and placeholders, and the assembly pass.
#include "Core/Text/PatternFormat.h"

#include "Core/Memory/TeardownSingleton.h"
#include "Core/Text/WideCStr.h"

namespace
{
constexpr char16_t Backquote = u'`';

struct FLiteralTextToken
{
    FTextRange Range;
    int32 Length = 0;
};

struct FEscapedCharToken
{
    char16_t Unit = 0;
};

struct FOrderedArgToken
{
    int32 Index = -1; // -1: an index that does not fit 32 bits, kept as literal text
    FTextRange Range;
};

struct FNamedArgToken
{
    FTextRange NameRange;
    FTextRange Range;
    int32 NameLength = 0;
};

bool IsNameUnit(char16_t Unit)
{
    if (Unit < 0x80)
        return (Unit >= u'0' && Unit <= u'9') || ((Unit | 0x20) >= u'a' && (Unit | 0x20) <= u'z') || Unit == u'_';
    // Letters beyond ASCII: Latin-1 letters and, above it, anything but white space and general punctuation.
    if (Unit < 0x100)
        return Unit == 0xAA || Unit == 0xB5 || Unit == 0xBA || (Unit >= 0xC0 && Unit != 0xD7 && Unit != 0xF7);
    return !FWideCStr::IsSpace(Unit) && !(Unit >= 0x2000 && Unit <= 0x206F) && !(Unit >= 0x3000 && Unit <= 0x303F);
}

const char16_t* SkipSpaces(const char16_t* At, const char16_t* End)
{
    while (At < End && FWideCStr::IsSpace(*At))
        ++At;
    return At;
}

TOptionalValue<FLexError> ReadLiteralToken(FLexStream& Stream)
{
    bool bFirst = true;
    TOptionalValue<FTextRange> Range = Stream.Cursor.ReadToken(
        [&bFirst](char16_t Unit)
        {
            const bool bStop = Unit == Backquote || (Unit == u'{' && !bFirst);
            bFirst = false;
            return bStop ? ETokenCharResult::End : ETokenCharResult::Accept;
        });
    if (Range.IsSet())
    {
        FLexValueNode Value;
        Value.Set(LexTypeId<FLiteralTextToken>(), FLiteralTextToken{Range.GetValue(), Range.GetValue().Length()});
        FLexCursor::AddToken(Stream, Range.GetValue(), Value);
    }
    return {};
}

TOptionalValue<FLexError> ReadEscapeToken(FLexStream& Stream, bool bReportErrors)
{
    const char16_t* At = Stream.Cursor.Read;
    if (At >= Stream.Cursor.End || *At != Backquote || At + 1 >= Stream.Cursor.End)
        return {};
    const char16_t Next = At[1];
    if (Next == u'{' || Next == Backquote)
    {
        FLexValueNode Value;
        Value.Set(LexTypeId<FEscapedCharToken>(), FEscapedCharToken{Next});
        FLexCursor::AddToken(Stream, MakeLexRange(Stream, At, At + 2), Value);
        return {};
    }
    if (!bReportErrors)
        return {};
    const FCoreTextArgument Arg = FCoreTextArgument::FromString(FWideString(1, &Next));
    return FLexError::Make(u"StringFormatter", u"InvalidEscapeCharacter", u"Invalid escape character '{0}'", &Arg, 1);
}

TOptionalValue<FLexError> ReadOrderedArgToken(FLexStream& Stream)
{
    const char16_t* const Start = Stream.Cursor.Read;
    const char16_t* const End = Stream.Cursor.End;
    if (Start >= End || *Start != u'{')
        return {};
    const char16_t* At = SkipSpaces(Start + 1, End);
    const char16_t* const Digits = At;
    int64_t Value = 0;
    bool bOverflow = false;
    for (; At < End && FWideCStr::IsDigit(*At); ++At)
    {
        Value = Value * 10 + (*At - u'0');
        if (Value > INT32_MAX)
        {
            // Keep reading the digits but never wrap round onto another argument.
            bOverflow = true;
            Value = INT32_MAX;
        }
    }
    if (At == Digits)
        return {};
    At = SkipSpaces(At, End);
    if (At >= End || *At != u'}')
        return {};
    const FTextRange Range = MakeLexRange(Stream, Start, At + 1);
    FLexValueNode Node;
    Node.Set(LexTypeId<FOrderedArgToken>(), FOrderedArgToken{bOverflow ? -1 : int32(Value), Range});
    FLexCursor::AddToken(Stream, Range, Node);
    return {};
}

TOptionalValue<FLexError> ReadNamedArgToken(FLexStream& Stream)
{
    const char16_t* const Start = Stream.Cursor.Read;
    const char16_t* const End = Stream.Cursor.End;
    if (Start >= End || *Start != u'{')
        return {};
    const char16_t* const Name = SkipSpaces(Start + 1, End);
    const char16_t* At = Name;
    while (At < End && IsNameUnit(*At))
        ++At;
    if (At == Name || At >= End || !(FWideCStr::IsSpace(*At) || *At == u'}'))
        return {};
    const char16_t* const NameEnd = At;
    At = SkipSpaces(At, End);
    if (At >= End || *At != u'}')
        return {};
    const FTextRange Range = MakeLexRange(Stream, Start, At + 1);
    FLexValueNode Node;
    Node.Set(LexTypeId<FNamedArgToken>(),
             FNamedArgToken{MakeLexRange(Stream, Name, NameEnd), Range, int32(NameEnd - Name)});
    FLexCursor::AddToken(Stream, Range, Node);
    return {};
}

// Appends the text of one literal or escape token; false for other kinds.
bool AppendPlainToken(const FLexToken& Token, FWideString& Out)
{
    if (const FLiteralTextToken* Literal = Token.Value.Get<FLiteralTextToken>(LexTypeId<FLiteralTextToken>()))
    {
        Out.AppendRange(Literal->Range.Begin, Literal->Length);
        return true;
    }
    if (const FEscapedCharToken* Escape = Token.Value.Get<FEscapedCharToken>(LexTypeId<FEscapedCharToken>()))
    {
        Out.AppendChar(Escape->Unit);
        return true;
    }
    return false;
}

template <typename PlaceholderFunction>
TFormatResult Assemble(const char16_t* Pattern, const FLexDefinitions& Definitions, PlaceholderFunction&& Placeholder)
{
    TFormatResult Result;
    FLexResult Lexed = Lex(Pattern, Definitions);
    if (!Lexed.IsValid())
    {
        Result.Error = std::move(Lexed.Error);
        return Result;
    }
    if (Lexed.Tokens.IsEmpty())
    {
        Result.Text = FWideString(Pattern != nullptr ? Pattern : u"");
        return Result;
    }
    FWideString Buffer;
    Buffer.Reserve(int32(Lexed.Tokens.Last().Range.End - Pattern));
    for (const FLexToken& Token : Lexed.Tokens)
    {
        if (!AppendPlainToken(Token, Buffer))
            Placeholder(Token, Buffer);
    }
    Result.Text = FWideString(Buffer.Len(), *Buffer);
    return Result;
}

constinit TTeardownSingleton<FStringFormatter> GFormatter;
} // namespace

// ---- Argument values ------------------------------------------------------------------------------------

FFormatArgValue FFormatArgValue::FromInt(int64_t Value)
{
    FFormatArgValue Arg;
    Arg.Kind = Int64;
    Arg.IntValue = Value;
    return Arg;
}

FFormatArgValue FFormatArgValue::FromUInt(uint64_t Value)
{
    FFormatArgValue Arg;
    Arg.Kind = UInt64;
    Arg.UIntValue = Value;
    return Arg;
}

FFormatArgValue FFormatArgValue::FromDouble(double Value)
{
    FFormatArgValue Arg;
    Arg.Kind = Double;
    Arg.DoubleValue = Value;
    return Arg;
}

FFormatArgValue FFormatArgValue::FromString(const FWideString& Value)
{
    FFormatArgValue Arg;
    Arg.Kind = String;
    Arg.StringValue = Value;
    return Arg;
}

FFormatArgValue FFormatArgValue::FromText(const char16_t* Value)
{
    FFormatArgValue Arg;
    Arg.Kind = Text;
    Arg.TextValue = Value;
    return Arg;
}

void FFormatArgValue::AppendTo(const FFormatArgValue& Value, FWideString& Out)
{
    switch (Value.Kind)
    {
    case Int64:
        Out.AppendFormatted(u"%lld", (long long)Value.IntValue);
        break;
    case UInt64:
        Out.AppendFormatted(u"%llu", (unsigned long long)Value.UIntValue);
        break;
    case Double:
        Out.AppendFormatted(u"%f", Value.DoubleValue);
        break;
    case String:
        Out += Value.StringValue;
        break;
    case Text:
        if (Value.TextValue != nullptr)
            Out += Value.TextValue;
        break;
    default:
        break;
    }
}

// ---- Formatter ------------------------------------------------------------------------------------------

FStringFormatter::FStringFormatter()
{
    NamedDefinitions.Add(&ReadNamedArgToken);
    NamedDefinitions.Add([](FLexStream& Stream) { return ReadEscapeToken(Stream, false); });
    NamedDefinitions.Add(&ReadLiteralToken);

    OrderedDefinitions.Add(&ReadOrderedArgToken);
    OrderedDefinitions.Add([](FLexStream& Stream) { return ReadEscapeToken(Stream, false); });
    OrderedDefinitions.Add(&ReadLiteralToken);
    OrderedDefinitions.Add([](FLexStream& Stream) { return ReadEscapeToken(Stream, true); });
}

const FStringFormatter* FStringFormatter::Get()
{
    return GFormatter.Get();
}

void FStringFormatter::Teardown()
{
    GFormatter.Teardown();
}

TFormatResult FStringFormatter::FormatOrdered(const char16_t* Pattern, const TArray<FFormatArgValue>& Args) const
{
    return Assemble(Pattern, OrderedDefinitions,
                    [&Args](const FLexToken& Token, FWideString& Out)
                    {
                        const FOrderedArgToken* Arg = Token.Value.Get<FOrderedArgToken>(LexTypeId<FOrderedArgToken>());
                        if (Arg == nullptr)
                            return;
                        if (Arg->Index >= 0 && Arg->Index < Args.Num())
                            FFormatArgValue::AppendTo(Args[Arg->Index], Out);
                        else
                            Out.AppendRange(Arg->Range.Begin, Arg->Range.Length());
                    });
}

TFormatResult FStringFormatter::FormatNamed(const char16_t* Pattern, const FFormatNamedArgs& Args) const
{
    return Assemble(Pattern, NamedDefinitions,
                    [&Args](const FLexToken& Token, FWideString& Out)
                    {
                        const FNamedArgToken* Arg = Token.Value.Get<FNamedArgToken>(LexTypeId<FNamedArgToken>());
                        if (Arg == nullptr)
                            return;
                        for (const auto& Pair : Args)
                        {
                            if (Pair.Key.Len() == Arg->NameLength &&
                                FWideCStr::CompareNoCaseN(*Pair.Key, Arg->NameRange.Begin, uint64_t(Arg->NameLength)) ==
                                    0)
                            {
                                FFormatArgValue::AppendTo(Pair.Value, Out);
                                return;
                            }
                        }
                        Out.AppendRange(Arg->Range.Begin, Arg->Range.Length());
                    });
}

FWideString FStringFormatter::FormatNamedOrPattern(const char16_t* Pattern, const FFormatNamedArgs& Args) const
{
    TFormatResult Result = FormatNamed(Pattern, Args);
    return Result.IsValid() ? std::move(Result.Text) : FWideString(Pattern != nullptr ? Pattern : u"");
}

FWideString FStringFormatter::FormatOrderedOrPattern(const char16_t* Pattern, const TArray<FFormatArgValue>& Args) const
{
    TFormatResult Result = FormatOrdered(Pattern, Args);
    return Result.IsValid() ? std::move(Result.Text) : FWideString(Pattern != nullptr ? Pattern : u"");
}
