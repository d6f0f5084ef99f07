/// \file Tests of UTF-8 / UTF-16 / narrow conversion: ICU differential on valid text, '?' tables on bad input,
/// bounded writers and the conversion buffers.
#include "Core/Containers/StringConversion.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
std::u16string Decode(const std::string& Bytes, int32 Room = -1)
{
    if (Room < 0)
        Room = static_cast<int32>(Bytes.size());
    std::u16string Out(static_cast<std::size_t>(Room > 0 ? Room : 0) + 8, u'\xFFFF');
    char16_t* Cursor = Out.data();
    Utf8ToUtf16(&Cursor, Room, Bytes.data(), static_cast<int32>(Bytes.size()));
    Out.resize(static_cast<std::size_t>(Cursor - Out.data()));
    int32 Counted = 0;
    Utf8ToUtf16Length(&Counted, Bytes.data(), static_cast<int32>(Bytes.size()));
    if (Room >= Counted)
    {
        EXPECT_EQ(Counted, static_cast<int32>(Out.size())) << "count and conversion disagree";
    }
    return Out;
}

std::string Encode(const std::u16string& Units, int32 Room, int32* Result)
{
    std::string Out(static_cast<std::size_t>(Room) + 8, '\xAA');
    char* Cursor = Out.data();
    *Result = FUtf8Conv::FromWide(&Cursor, Room, Units.data(), static_cast<int32>(Units.size()));
    Out.resize(static_cast<std::size_t>(Cursor - Out.data()));
    return Out;
}

std::string Encode(const std::u16string& Units)
{
    int32 Result = 0;
    std::string Out = Encode(Units, static_cast<int32>(Units.size()) * 3 + 1, &Result);
    EXPECT_EQ(Result, static_cast<int32>(Out.size()));
    int32 Counted = 0;
    EXPECT_EQ(Utf16ToUtf8Size(&Counted, 1 << 30, Units.data(), static_cast<int32>(Units.size())), Result);
    return Out;
}

// Valid text, mostly ASCII, with every encoding length; no surrogates and no U+FFFE/U+FFFF.
std::u32string RandomCodepoints(std::mt19937& Random, std::size_t Count)
{
    std::u32string Out;
    for (std::size_t Index = 0; Index < Count; ++Index)
    {
        const unsigned Kind = Random() % 16;
        char32_t Codepoint;
        if (Kind < 10)
        {
            Codepoint = Random() % 0x80;
        }
        else if (Kind < 12)
        {
            Codepoint = 0x80 + Random() % (0x800 - 0x80);
        }
        else if (Kind < 14)
        {
            do
            {
                Codepoint = 0x800 + Random() % (0x10000 - 0x800);
            } while ((Codepoint >= 0xD800 && Codepoint <= 0xDFFF) || Codepoint >= 0xFFFE);
        }
        else
        {
            Codepoint = 0x10000 + Random() % (0x110000 - 0x10000);
        }
        Out.push_back(Codepoint);
    }
    return Out;
}

std::string IcuToUtf8(const std::u16string& Units)
{
    UErrorCode Status = U_ZERO_ERROR;
    std::string Out(Units.size() * 3 + 1, '\0');
    int32 Length = 0;
    u_strToUTF8(Out.data(), static_cast<int32>(Out.size()), &Length, Units.data(), static_cast<int32>(Units.size()),
                &Status);
    EXPECT_TRUE(U_SUCCESS(Status));
    Out.resize(static_cast<std::size_t>(Length));
    return Out;
}

std::u16string IcuToUtf16(const std::string& Bytes)
{
    UErrorCode Status = U_ZERO_ERROR;
    std::u16string Out(Bytes.size() + 1, u'\0');
    int32 Length = 0;
    u_strFromUTF8(Out.data(), static_cast<int32>(Out.size()), &Length, Bytes.data(), static_cast<int32>(Bytes.size()),
                  &Status);
    EXPECT_TRUE(U_SUCCESS(Status));
    Out.resize(static_cast<std::size_t>(Length));
    return Out;
}
} // namespace

TEST(Utf8Differential, ValidTextMatchesIcuBothWays)
{
    std::mt19937 Random(20261216);
    for (int Round = 0; Round < 400; ++Round)
    {
        const std::u32string Codepoints = RandomCodepoints(Random, Random() % 200);
        std::u16string Units;
        for (char32_t Codepoint : Codepoints)
        {
            if (Codepoint >= 0x10000)
            {
                Units.push_back(static_cast<char16_t>(0xD800 + ((Codepoint - 0x10000) >> 10)));
                Units.push_back(static_cast<char16_t>(0xDC00 + ((Codepoint - 0x10000) & 0x3FF)));
            }
            else
            {
                Units.push_back(static_cast<char16_t>(Codepoint));
            }
        }
        const std::string Utf8 = IcuToUtf8(Units);
        ASSERT_EQ(Encode(Units), Utf8) << "round " << Round;

        // Decode from every alignment so that the block path and the byte path both meet each boundary.
        std::string Shifted(8, 'x');
        Shifted += Utf8;
        for (std::size_t Shift = 0; Shift < 8; ++Shift)
        {
            const std::string Slice = Shifted.substr(Shift);
            ASSERT_EQ(Decode(Slice), IcuToUtf16(Slice)) << "round " << Round << " shift " << Shift;
        }
    }
}

TEST(Utf8Decoding, BadSequencesBecomeQuestionMarks)
{
    struct FRow
    {
        std::string Bytes;
        std::u16string Units;
    };
    const FRow Rows[] = {
        {"\x41\xC3\xA9", u"\x41\xE9"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"\xC0\x80", u"??"},           // overlong NUL: lead rejected, continuation on its own
        {"\xED\xA0\x80", u"???"},      // encoded surrogate
        {"\xEF\xBF\xBE", u"???"},      // U+FFFE
        {"\xEF\xBF\xBF", u"???"},      // U+FFFF
        {"\xF4\x90\x80\x80", u"????"}, // above U+10FFFF
        {"\xF8\x88\x80\x80\x80"
         "A",
         u"?A"}, // five-byte form swallowed whole
        {"\xFC\x84\x80\x80\x80\x80"
         "A",
         u"?A"},                                 // six-byte form swallowed whole
        {"\xF8\x88\x41", u"?"},                  // truncated five-byte form: rest consumed
        {"\xF8\x88\x41\x80\x80\x80", u"??A???"}, // broken five-byte form: lead only
        {"ab\xE2\x82", u"ab?"},                  // truncated three-byte form at the end
        {"\xE2\x82\x41", u"??A"},
        {"A\xF0\x9F\x98", u"A?"}, // truncated four-byte form at the end
        {"\xE2\x41\x82\xAC", u"?A??"},
        {"\x80\xBF", u"??"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const FRow& Row : Rows)
    {
        EXPECT_EQ(Decode(Row.Bytes), Row.Units) << testing::PrintToString(Row.Bytes);
    }
}

TEST(Utf8Decoding, RoomStopsWithoutSplittingSequences)
{
    EXPECT_EQ(Decode("\xF0\x9F\x98\x80", 1), u"?");
    EXPECT_EQ(Decode("ab\xF0\x9F\x98\x80", 3), u"ab?");
    EXPECT_EQ(Decode("abcdef", 4), u"abcd");
    EXPECT_EQ(Decode(std::string(40, 'z'), 17), std::u16string(17, u'z'));
    EXPECT_EQ(Decode("abc", 0), u"");

    // Counting 16 ASCII bytes gives 16 from an aligned start and from an unaligned one.
    alignas(8) char Buffer[32];
    std::memset(Buffer, 'q', sizeof(Buffer));
    for (int Offset : {0, 3})
    {
        int32 Counted = 0;
        Utf8ToUtf16Length(&Counted, Buffer + Offset, 16);
        EXPECT_EQ(Counted, 16);
    }
}

TEST(Utf16Encoding, LoneSurrogatesAndRoom)
{
    struct FRow
    {
        std::u16string Units;
        std::string Bytes;
    };
    const FRow Rows[] = {
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {u"\xDE00", "?"},
        {u"\xD83D\x0041", "?A"},
        {u"\xD83D", "?"},
        {u"\xD83D\xD83D", "?"},
        {u"x\xD83D\xD83D\xDE00", "x?\xF0\x9F\x98\x80"},
        {u"\xFFFE\xFFFF\xFFFD", "??\xEF\xBF\xBD"},
        {u"", ""},
    };
    for (const FRow& Row : Rows)
    {
        EXPECT_EQ(Encode(Row.Units), Row.Bytes) << testing::PrintToString(Row.Bytes);
    }

    int32 Result = 0;
    EXPECT_EQ(Encode(u"\xE9", 1, &Result), "");
    EXPECT_EQ(Result, -1);
    EXPECT_EQ(Encode(u"ab\x20AC", 4, &Result), "ab");
    EXPECT_EQ(Result, -1);
    int32 Counted = 0;
    EXPECT_EQ(Utf16ToUtf8Size(&Counted, 4, u"ab\x20AC", 3), -1);
    EXPECT_EQ(Utf16ToUtf8Size(&Counted, 4, u"ab", -2), 0);

    char Out[4] = {};
    EXPECT_EQ(FUtf8Conv::WriteCodepoint(0x20AC, Out, 0), 0);
    EXPECT_EQ(FUtf8Conv::WriteCodepoint(0x20AC, Out, 2), 0);
    EXPECT_EQ(FUtf8Conv::WriteCodepoint(0x110000, Out, 1), 1);
    EXPECT_EQ(Out[0], '?');
    uint32 Room = 2;
    Counted = 0;
    EXPECT_FALSE(FUtf8Conv::CodepointSize(0x20AC, &Counted, &Room));
    EXPECT_TRUE(FUtf8Conv::CodepointSize(0xE9, &Counted, &Room));
    EXPECT_EQ(Counted, 2);
    EXPECT_EQ(Room, 0u);
}

TEST(NarrowWidening, HighBytesBecomeQuestionMarks)
{
    char16_t Out[4] = {};
    EXPECT_EQ(FCharConv::AnsiToWide(Out, 4, "\x41\xE9\x42", 3), Out + 3);
    EXPECT_EQ(std::u16string(Out, 3), u"A?B");
    char16_t Short[2] = {};
    EXPECT_EQ(FCharConv::AnsiToWide(Short, 2, "\x41\xE9\x42", 3), nullptr);
    EXPECT_EQ(std::u16string(Short, 2), u"A?");

    TAnsiToWideBuffer Terminated("abc", 4);
    EXPECT_EQ(Terminated.GetLength(), 3);
    EXPECT_EQ(std::u16string(Terminated.GetData()), u"abc");
    TAnsiToWideBuffer Counted("abcd", 3);
    EXPECT_EQ(Counted.GetLength(), 3);
    EXPECT_EQ(std::u16string(Counted.GetData(), 3), u"abc");
    TAnsiToWideBuffer FromText("x\xFFy");
    EXPECT_EQ(std::u16string(FromText.GetData()), u"x?y");
}

TEST(ConversionBuffers, InlineUpTo128UnitsThenOneExactBlock)
{
    for (const char* Null : {static_cast<const char*>(nullptr)})
    {
        TUtf8ToWideBuffer Utf8(Null);
        TAnsiToWideBuffer Ansi(Null);
        TAnsiToWideBuffer AnsiCounted(Null, 3);
        TWideToUtf8Buffer Wide(nullptr, 3, 1);
        EXPECT_EQ(Utf8.GetData(), nullptr);
        EXPECT_EQ(Ansi.GetData(), nullptr);
        EXPECT_EQ(AnsiCounted.GetData(), nullptr);
        EXPECT_EQ(Wide.GetData(), nullptr);
        EXPECT_EQ(Utf8.GetLength() + Ansi.GetLength() + Wide.GetLength(), 0);
    }

    const std::string Fits(127, 'a');
    const std::string Spills(128, 'a');
    TUtf8ToWideBuffer Inline(Fits.c_str());
    TUtf8ToWideBuffer Heap(Spills.c_str());
    EXPECT_FALSE(Inline.UsesHeap());
    EXPECT_TRUE(Heap.UsesHeap());
    EXPECT_EQ(Heap.GetLength(), 128);
    EXPECT_EQ(Heap.GetData()[128], 0);
    EXPECT_EQ(std::u16string(Heap.GetData()), std::u16string(128, u'a'));

    TUtf8ToWideBuffer Truncated("abc\xE2\x82");
    EXPECT_EQ(Truncated.GetLength(), 4);
    EXPECT_EQ(std::u16string(Truncated.GetData()), u"abc?");

    const std::u16string Euro(43, u'\x20AC'); // 129 bytes
    TWideToUtf8Buffer Counted(Euro.data(), 42, 0);
    TWideToUtf8Buffer Terminated(Euro.data(), 42, 1);
    TWideToUtf8Buffer Spilled(Euro.data(), 43, 0);
    EXPECT_EQ(Counted.GetLength(), 126);
    EXPECT_FALSE(Terminated.UsesHeap());
    EXPECT_EQ(Terminated.GetData()[126], 0);
    EXPECT_TRUE(Spilled.UsesHeap());
    EXPECT_EQ(std::string(Spilled.GetData(), 129), IcuToUtf8(Euro));
    TWideToUtf8Buffer Surrogate(u"\xD83D", 1, 1);
    EXPECT_EQ(std::string(Surrogate.GetData()), "?");
}
