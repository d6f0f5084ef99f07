/// \file Fuzzes the ASCII-caseless wildcard match against a plain dynamic-programming reference of the same rules
/// ('*' any run, '?' zero or one unit), with patterns of any number of stars.
#include "Core/Text/StringUtilities.h"
#include "Tests/Fuzz/FuzzInput.h"

#include <vector>

using TavFuzz::Check;

namespace
{
char16_t Fold(char16_t Unit)
{
    return (Unit >= u'A' && Unit <= u'Z') ? char16_t(Unit + 32) : Unit;
}

bool Reference(const std::vector<char16_t>& Text, const std::vector<char16_t>& Pattern)
{
    const size_t T = Text.size(), P = Pattern.size();
    // Match[i][j]: the first i pattern units match the first j text units.
    std::vector<std::vector<bool>> Match(P + 1, std::vector<bool>(T + 1, false));
    Match[0][0] = true;
    for (size_t I = 1; I <= P; ++I)
    {
        for (size_t J = 0; J <= T; ++J)
        {
            const char16_t Unit = Pattern[I - 1];
            if (Unit == u'*')
                Match[I][J] = Match[I - 1][J] || (J > 0 && Match[I][J - 1]);
            else if (Unit == u'?')
                Match[I][J] = Match[I - 1][J] || (J > 0 && Match[I - 1][J - 1]);
            else
                Match[I][J] = J > 0 && Match[I - 1][J - 1] && Fold(Text[J - 1]) == Fold(Unit);
        }
    }
    return Match[P][T];
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TavFuzz::FInput Input{Data, Size};
    // A small alphabet makes matches likely: a, A, b, '*', '?', and a unit above 127.
    static const char16_t Alphabet[] = {u'a', u'A', u'b', u'*', u'?', u'\u00E9', u'B', u'a'};
    std::vector<char16_t> Pattern, Text;
    const size_t PatternLength = Input.Byte() % 65;
    for (size_t Index = 0; Index < PatternLength; ++Index)
        Pattern.push_back(Alphabet[Input.Byte() % 8]);
    const size_t TextLength = Input.Byte() * 2;
    for (size_t Index = 0; Index < TextLength; ++Index)
    {
        const char16_t Unit = Alphabet[Input.Byte() % 8];
        Text.push_back(Unit == u'*' || Unit == u'?' ? u'b' : Unit);
    }
    const bool bMatch = WildcardMatch(Text.data(), int32(Text.size()), Pattern.data(), int32(Pattern.size()));
    Check(bMatch == Reference(Text, Pattern));
    Check(!WildcardMatch(Text.data(), -1, Pattern.data(), int32(Pattern.size())));
    return 0;
}
