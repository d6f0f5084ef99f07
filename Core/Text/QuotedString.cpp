/// Backslash-escape decoding shared by the two quoted-string readers.
#include "Core/Text/QuotedString.h"

#include "Core/Text/WideCStr.h"

namespace
{
void AppendCodeUnits(FWideString& Out, uint32 Value)
{
    if (Value > 0xFFFF && Value <= 0x10FFFF)
    {
        Value -= 0x10000;
        Out.AppendChar(char16_t(0xD800 + (Value >> 10)));
        Out.AppendChar(char16_t(0xDC00 + (Value & 0x3FF)));
        return;
    }
    Out.AppendChar(char16_t(Value));
}

// Reads one escape after the backslash at Text[0]; returns the units read (backslash included).
int32 ReadEscape(const char16_t* Text, FWideString& Out, int32 MaxU, int32 MaxBigU)
{
    const char16_t Next = Text[1];
    switch (Next)
    {
    case u'"':
    case u'\'':
    case u'\\':
        Out.AppendChar(Next);
        return 2;
    case u'n':
        Out.AppendChar(u'\n');
        return 2;
    case u'r':
        Out.AppendChar(u'\r');
        return 2;
    case u't':
        Out.AppendChar(u'\t');
        return 2;
    default:
        break;
    }
    if (Next >= u'0' && Next <= u'7')
    {
        uint32 Value = 0;
        int32 Used = 1;
        while (Used < 4 && Text[Used] >= u'0' && Text[Used] <= u'7')
            Value = Value * 8 + uint32(Text[Used++] - u'0');
        Out.AppendChar(char16_t(Value));
        return Used;
    }
    const int32 MaxDigits = Next == u'x' ? 8 : Next == u'u' ? MaxU : Next == u'U' ? MaxBigU : 0;
    if (MaxDigits > 0 && FWideCStr::HexDigitValue(Text[2]) >= 0)
    {
        uint32 Value = 0;
        int32 Used = 2;
        while (Used - 2 < MaxDigits && FWideCStr::HexDigitValue(Text[Used]) >= 0)
            Value = Value * 16 + uint32(FWideCStr::HexDigitValue(Text[Used++]));
        AppendCodeUnits(Out, Value);
        return Used;
    }
    // An unknown escape keeps the unit after the backslash.
    if (Next == 0)
        return 1;
    Out.AppendChar(Next);
    return 2;
}

int32 ReadQuoted(const char16_t* Text, FWideString& Out, bool bOneLine, int32 MaxU, int32 MaxBigU)
{
    if (Text == nullptr || *Text != u'"')
        return 0;
    FWideString Value;
    int32 At = 1;
    for (;;)
    {
        const char16_t Unit = Text[At];
        if (Unit == 0 || (bOneLine && (Unit == u'\n' || Unit == u'\r')))
            return 0;
        if (Unit == u'"')
            break;
        if (Unit == u'\\')
        {
            if (Text[At + 1] == 0)
                return 0;
            At += ReadEscape(Text + At, Value, MaxU, MaxBigU);
            continue;
        }
        Value.AppendChar(Unit);
        ++At;
    }
    Out = std::move(Value);
    return At + 1;
}
} // namespace

bool ReadEscapedQuotedString(const char16_t* Text, FWideString& Out, int32* OutConsumed)
{
    const int32 Consumed = ReadQuoted(Text, Out, false, 8, 8);
    if (Consumed == 0)
        return false;
    if (OutConsumed != nullptr)
        *OutConsumed = Consumed;
    return true;
}

int32 ParseQuotedString(const char16_t* Text, FWideString& Out)
{
    return ReadQuoted(Text, Out, true, 4, 8);
}
