/// \file Number, boolean and name texts, the two unsigned 64-bit parses and the Steam account-id check.
#include "Core/Text/ValueText.h"

#include "Core/Text/WideCStr.h"

#include <cmath>

// The single-precision value nearest to 10^15: the boundary of the fixed form, for floats and doubles alike.
constexpr double NumberTextThreshold = 999999986991104.0;

// A float widens to double exactly and the threshold is a float, so testing the widened value is the same as
// testing in single precision.
FWideString FloatToNumberText(float Value)
{
    return DoubleToNumberText(double(Value));
}

FWideString DoubleToNumberText(double Value)
{
    if (!std::isfinite(Value))
        return FWideString(u"null");
    if (Value > NumberTextThreshold || Value < -NumberTextThreshold)
        return FWideString::Sprintf(u"%.9e", Value);
    return FWideString::FromDoubleTrimmed(Value);
}

FWideString FWideString::FromBool(bool Value)
{
    return FWideString(Value ? u"true" : u"false");
}

FWideString CallingLanguageToString(int32 Code)
{
    switch (Code)
    {
    case 0:
        return FWideString(u"C");
    case 1:
        return FWideString(u"CSharp");
    default:
        return FWideString(u"Unknown");
    }
}

FWideString SanitizeUserAgentToken(FWideString Token)
{
    Token.ReplaceAllInPlace(u":", u" ");
    return Token;
}

bool FNumberParse::TryParseUInt64(uint64* Out, const char16_t* Text)
{
    if (Text == nullptr || *Text == 0)
        return false;
    const uint64 Value = FWideCStr::Strtoui64(Text, nullptr, 0);
    if (Value != 0)
    {
        *Out = Value;
        return true;
    }
    // Zero is also what unreadable text gives: accept it only when a '0' is what was read.
    const char16_t* At = Text;
    while (*At == u'+' || *At == u'-' || FWideCStr::IsSpace(*At))
        ++At;
    if (*At != u'0')
        return false;
    *Out = 0;
    return true;
}

bool FNumberParse::TryParseDecimalUInt64Strict(uint64* Out, const char16_t* Text, int32 Length)
{
    if (Text == nullptr)
        return false;
    if (Length < 0)
        Length = WideTextLength(Text);
    if (Length < 1 || Length > 20 || (Text[0] == u'0' && Length > 1))
        return false;
    uint64 Value = 0;
    for (int32 Index = 0; Index < Length; ++Index)
    {
        const char16_t Unit = Text[Index];
        if (Unit < u'0' || Unit > u'9')
            return false;
        const uint64 Digit = uint64(Unit - u'0');
        if (Value > (UINT64_MAX - Digit) / 10)
            return false;
        Value = Value * 10 + Digit;
    }
    *Out = Value;
    return true;
}

bool FSteamAccountId::IsValid(const uint64* SteamId)
{
    if (SteamId == nullptr)
        return false;
    const uint32 High = uint32(*SteamId >> 32);
    const uint32 Account = uint32(*SteamId);
    const uint32 Type = (High >> 20) & 0xF;
    const int32 Universe = int8(High >> 24);
    const uint32 Instance = High & 0xFFFFF;
    if (Type < 1 || Type > 10 || Universe < 1 || Universe > 4)
        return false;
    switch (Type)
    {
    case 1:
        return Account != 0 && Instance == 1;
    case 7:
        return Account != 0 && Instance == 0;
    case 3:
        return Account != 0;
    default:
        return true;
    }
}
