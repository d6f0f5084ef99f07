/// \file The Windows C runtime's rules for splitting a command line into arguments, as a reference reader for tests.
#pragma once

#include <string>
#include <vector>

namespace TavTest
{
// Splits Line as the Windows C runtime does for every argument after the program's: white space outside quotes
// separates; 2n backslashes before a quote give n and the quote toggles quoting, 2n+1 give n and a literal quote;
// "" inside quotes is a literal quote; other backslashes are literal; an opened quote makes an argument even if empty.
inline std::vector<std::u16string> SplitWindowsArguments(const std::u16string& Line)
{
    std::vector<std::u16string> Arguments;
    size_t Index = 0;
    const auto IsBlank = [](char16_t Unit) { return Unit == u' ' || Unit == u'\t'; };
    while (true)
    {
        while (Index < Line.size() && IsBlank(Line[Index]))
            ++Index;
        if (Index == Line.size())
            return Arguments;
        std::u16string Argument;
        bool bQuoted = false;
        while (Index < Line.size() && (bQuoted || !IsBlank(Line[Index])))
        {
            size_t Backslashes = 0;
            while (Index < Line.size() && Line[Index] == u'\\')
                ++Backslashes, ++Index;
            if (Index < Line.size() && Line[Index] == u'"')
            {
                Argument.append(Backslashes / 2, u'\\');
                if (Backslashes % 2 == 1)
                    Argument += u'"';
                else if (bQuoted && Index + 1 < Line.size() && Line[Index + 1] == u'"')
                    Argument += u'"', ++Index;
                else
                    bQuoted = !bQuoted;
                ++Index;
                continue;
            }
            Argument.append(Backslashes, u'\\');
            if (Index < Line.size() && (bQuoted || !IsBlank(Line[Index])))
                Argument += Line[Index++];
        }
        Arguments.push_back(std::move(Argument));
    }
}
} // namespace TavTest
