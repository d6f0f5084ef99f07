/// \file URL encoding against Python's urllib, URL host and authority, and the user-agent text.
#include "Net/Http/UrlCodec.h"

#include "Tests/Net/Http/HttpTestSupport.h"

#include <cstdio>
#include <random>

using namespace TavTest;

namespace
{
// Turns UTF-16 into the bytes Python is asked to quote. A surrogate pair is first joined to one
// code point and then written as four bytes: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600, written F0 9F 98 80.
std::string Utf8(const std::u16string& Text)
{
    std::string Out;
    for (size_t Index = 0; Index < Text.size(); ++Index)
    {
        uint32 Code = Text[Index];
        // The size test keeps the look-ahead inside the text; a high surrogate in last place falls
        // through to the three-byte form.
        if (Code >= 0xD800 && Code < 0xDC00 && Index + 1 < Text.size())
            Code = 0x10000 + ((Code - 0xD800) << 10) + (Text[++Index] - 0xDC00);
        if (Code < 0x80)
            Out.push_back(char(Code));
        else if (Code < 0x800)
            Out += {char(0xC0 | (Code >> 6)), char(0x80 | (Code & 63))};
        else if (Code < 0x10000)
            Out += {char(0xE0 | (Code >> 12)), char(0x80 | ((Code >> 6) & 63)), char(0x80 | (Code & 63))};
        else
            Out += {char(0xF0 | (Code >> 18)), char(0x80 | ((Code >> 12) & 63)), char(0x80 | ((Code >> 6) & 63)),
                    char(0x80 | (Code & 63))};
    }
    return Out;
}

// Hex keeps quotes, blanks and control bytes out of a file that is read line by line: a newline
// inside an input travels as "0a" and does not split its line.
std::string HexOf(const std::string& Bytes)
{
    static const char Digits[] = "0123456789abcdef";
    std::string Out;
    for (unsigned char Byte : Bytes)
        Out += {Digits[Byte >> 4], Digits[Byte & 15]};
    return Out;
}

// Python's quote of each input (UTF-8 bytes given as hex), with the unreserved set as its safe characters.
std::vector<std::string> PythonQuote(const std::vector<std::string>& Inputs)
{
    // mkstemp writes the real name over the X's, so this has to be a writable array.
    char Path[] = "/tmp/tav_urlquote_XXXXXX";
    const int Descriptor = mkstemp(Path);
    if (Descriptor < 0)
        return {};
    FILE* File = fdopen(Descriptor, "w");
    // One line per input, a blank one for an empty input, so that answers pair with inputs by
    // position.
    for (const std::string& Input : Inputs)
        std::fprintf(File, "%s\n", HexOf(Input).c_str());
    // Closing flushes the lines before Python opens the file, and closes Descriptor too, which
    // fdopen took over.
    std::fclose(File);
    const std::string Command =
        std::string("/usr/bin/python3 -c \"import sys,urllib.parse\nfor l in open(sys.argv[1]):\n"
                    " print(urllib.parse.quote(bytes.fromhex(l.strip()), safe='-_.~'))\" ") +
        Path;
    std::vector<std::string> Out;
    if (FILE* Pipe = popen(Command.c_str(), "r"))
    {
        char Line[65536];
        while (std::fgets(Line, sizeof(Line), Pipe))
        {
            std::string Text(Line);
            // Without its newline the answer to an empty input is an empty string, which still
            // counts as an answer.
            if (!Text.empty() && Text.back() == '\n')
                Text.pop_back();
            Out.push_back(Text);
        }
        pclose(Pipe);
    }
    // pclose has waited for Python to end, so nothing reads the file any more.
    std::remove(Path);
    return Out;
}
} // namespace

TEST(UrlCodecEncode, MatchesPythonQuoteWithTheUnreservedSetSafe)
{
    std::vector<std::u16string> Inputs = {
        u"",           u"abcXYZ019-_.~",   u" ",           u"a+b",         u"/?&=%#", u"\u00e9", u"\u20ac",
        u"\U0001F600", u"key=value&x=1 2", u"\"<>\\^`{|}", u"\u00ff\u0100"};
    // The fixed seed gives the same 200 texts in each run, so a failing Index can be looked up
    // again.
    std::mt19937 Random(11);
    for (int32 Round = 0; Round < 200; ++Round)
    {
        std::u16string Text;
        const int32 Length = int32(Random() % 12);
        for (int32 Index = 0; Index < Length; ++Index)
        {
            // Half of the units are ASCII without zero, a quarter take two bytes in UTF-8 (0x80 to
            // 0x7FF) and a quarter three (0x800 to 0xD7FF). The last range stops just below the
            // surrogates, so no random text holds half a pair.
            const uint32 Pick = Random() % 4;
            const char16_t Unit = Pick < 2    ? char16_t(1 + Random() % 127)
                                  : Pick == 2 ? char16_t(0x80 + Random() % 0x780)
                                              : char16_t(0x800 + Random() % 0xD000);
            Text.push_back(Unit);
        }
        Inputs.push_back(Text);
    }
    std::vector<std::string> Bytes;
    for (const std::u16string& Input : Inputs)
        Bytes.push_back(Utf8(Input));
    const std::vector<std::string> Expected = PythonQuote(Bytes);
    // Must stop the test here: the loop below indexes Expected by the positions of Inputs.
    ASSERT_EQ(Expected.size(), Inputs.size()) << "python3 did not answer";
    for (size_t Index = 0; Index < Inputs.size(); ++Index)
    {
        const FWideString Encoded = FUrlCodec::Encode(FWideString(int32(Inputs[Index].size()), Inputs[Index].data()));
        EXPECT_EQ(Text(Encoded), std::u16string(Expected[Index].begin(), Expected[Index].end())) << Index;
    }
}

TEST(UrlCodecEncode, DropsZeroBytes)
{
    // The explicit count of 3 carries the text past its zero, where a plain literal would end
    // after "a".
    const char16_t Units[] = {u'a', 0, u'b'};
    EXPECT_EQ(Text(FUrlCodec::Encode(FWideString(3, Units))), u"ab");
}

TEST(UrlCodecParts, HostAndAuthority)
{
    struct FCase
    {
        const char16_t* Url;
        const char16_t* Authority;
        const char16_t* Host;
    };
    // The authority starts after "://", or at the start when there is no scheme, and ends before
    // the first '/', '?' or '#'. The host is the authority without its port:
    // "api.example.com:8443" gives "api.example.com".
    const FCase Cases[] = {
        {u"https://api.example.com/v1/x?y=1", u"api.example.com", u"api.example.com"},
        {u"https://api.example.com:8443/v1", u"api.example.com:8443", u"api.example.com"},
        {u"https://api.example.com", u"api.example.com", u"api.example.com"},
        {u"api.example.com:80/path", u"api.example.com:80", u"api.example.com"},
        {u"host#frag", u"host", u"host"},
        {u"host?q", u"host", u"host"},
        {u"https://user:pw@evil.com/", u"user:pw@evil.com", u"user"},
        {u"https:///path", u"", u""},
        {u"", u"", u""},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(Text(FUrlCodec::GetAuthority(Case.Url)), Case.Authority) << Text(Case.Url).size();
        EXPECT_EQ(Text(FUrlCodec::GetHost(Case.Url)), Case.Host);
    }
}

TEST(UserAgent, ComponentsLoseBlanksAndSlashesBecomePlus)
{
    EXPECT_EQ(Text(SanitizeUserAgentComponent(u"Debian GNU/Linux 12")), u"DebianGNU+Linux12");
    EXPECT_EQ(Text(SanitizeUserAgentComponent(u"6.1.0-18-amd64")), u"6.1.0-18-amd64");
    BuildDefaultUserAgent();
    // The text is copied before the agent is freed in the next line.
    const std::u16string Agent = Text(GetDefaultUserAgent());
    FreeDefaultUserAgent();
    EXPECT_EQ(Agent.rfind(u"DEVERU/++DEVERU+Release-1.16-CL-27024038 Linux/", 0), 0u);
    // One slash follows each of the two product names; a slash left inside a component would raise
    // the count.
    EXPECT_EQ(std::count(Agent.begin(), Agent.end(), u'/'), 2);
    EXPECT_EQ(std::count(Agent.begin(), Agent.end(), u' '), 1);
    EXPECT_TRUE(GetDefaultUserAgent().IsEmpty());
}
