/// \file Small helpers shared by the description and candidate parsers: bounded splitting and number reading.
#pragma once

#include "LibRtc/WebRtc/RtcTypes.h"

#include <charconv>

namespace LibRtc::SdpText
{
// Splits at single spaces; false when more than MaxTokens tokens or an empty token (two spaces) is found.
inline bool SplitSpaces(std::string_view Text, TRtcVector<std::string_view>& Out, size_t MaxTokens)
{
    Out.clear();
    size_t Start = 0;
    while (Start <= Text.size())
    {
        const size_t End = Text.find(' ', Start);
        const std::string_view Token = Text.substr(Start, End == std::string_view::npos ? End : End - Start);
        if (Token.empty() || Out.size() == MaxTokens)
            return false;
        Out.push_back(Token);
        if (End == std::string_view::npos)
            break;
        Start = End + 1;
    }
    return !Out.empty();
}

// Digits only (no sign, no space), at most MaxDigits of them, value at most Max.
inline bool ReadUnsigned(std::string_view Text, uint64_t Max, size_t MaxDigits, uint64_t& Out)
{
    if (Text.empty() || Text.size() > MaxDigits)
        return false;
    for (char C : Text)
    {
        if (C < '0' || C > '9')
            return false;
    }
    uint64_t Value = 0;
    const auto Result = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    if (Result.ec != std::errc() || Result.ptr != Text.data() + Text.size() || Value > Max)
        return false;
    Out = Value;
    return true;
}

inline bool EqualsNoCase(std::string_view A, std::string_view B)
{
    if (A.size() != B.size())
        return false;
    for (size_t Index = 0; Index < A.size(); ++Index)
    {
        char X = A[Index], Y = B[Index];
        if (X >= 'A' && X <= 'Z')
            X = char(X - 'A' + 'a');
        if (Y >= 'A' && Y <= 'Z')
            Y = char(Y - 'A' + 'a');
        if (X != Y)
            return false;
    }
    return true;
}

inline bool EndsWithNoCase(std::string_view Text, std::string_view Suffix)
{
    return Text.size() >= Suffix.size() && EqualsNoCase(Text.substr(Text.size() - Suffix.size()), Suffix);
}

// The offending line for an error report: cut to 256 bytes, control bytes replaced.
inline FRtcString ErrorLine(std::string_view Line)
{
    FRtcString Out(Line.substr(0, 256));
    for (char& C : Out)
    {
        if (static_cast<unsigned char>(C) < 0x20 || static_cast<unsigned char>(C) == 0x7f)
            C = '?';
    }
    return Out;
}
} // namespace LibRtc::SdpText
