/// \file JSON parsing: the JSON parsing test suite, input framing, number kinds, keys and the nesting limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <pthread.h>
#include <string>
#include <vector>

#include "Core/Json/JsonStreamReader.h"
#include "Core/Json/JsonVariant.h"
#include "Support/ContainerPrinters.h"
#include "Support/CountingAllocator.h"
#include "Support/TestPaths.h"

namespace
{
bool ParseBytes(const std::string& Bytes, FJsonVariant& Out)
{
    return FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>(Bytes.data()), int64(Bytes.size()), Out);
}

bool ParseWide(const std::u16string& Text, FJsonVariant& Out)
{
    FWideString String;
    String.GetCharArray().Append(Text.data(), int32(Text.size()));
    String.GetCharArray().Add(0);
    return FJsonVariant::ParseWideText(String, Out);
}

std::string ReadFile(const std::filesystem::path& Path)
{
    std::ifstream File(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

std::u16string TextOf(const FJsonVariant& Value)
{
    const FWideString Text = Value.ToJsonText();
    return std::u16string(*Text, size_t(Text.Len()));
}
} // namespace

TEST(JsonTestSuite, AcceptedFilesParseRejectedFilesFailTheRestDoNotCrash)
{
    const std::filesystem::path Folder = TavTest::SharedTestDataDir() + "/JSONTestSuite";
    // A clone with nothing beside it has no suite; the edge cases below still cover the parser.
    if (!std::filesystem::is_directory(Folder))
        GTEST_SKIP() << "No JSON test suite at " << Folder.string()
                     << " (set TAV_TESTDATA_DIR to the test data folder)";
    int32 Accepted = 0;
    int32 Rejected = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder))
    {
        const std::string Name = Entry.path().filename().string();
        if (Entry.path().extension() != ".json")
            continue;
        const std::string Bytes = ReadFile(Entry.path());
        FJsonVariant Value(u"untouched");
        const bool bParsed = ParseBytes(Bytes, Value);
        if (Name.starts_with("y_"))
        {
            EXPECT_TRUE(bParsed) << Name;
            ++Accepted;
        }
        else if (Name.starts_with("n_") && Name != "n_multidigit_number_then_00.json" &&
                 Name != "n_structure_incomplete_UTF8_BOM.json")
        {
            // The two left out parse by the framing rules of byte input: "123" then a 0 byte (a 0 byte ends the
            // input, as in arrays that carry a terminator), and EF BB then "{}" (each byte of a byte-order mark is
            // dropped on its own).
            EXPECT_FALSE(bParsed) << Name;
            ++Rejected;
        }
        if (!bParsed)
        {
            EXPECT_EQ(TextOf(Value), u"\"untouched\"") << Name;
        }
        else if (!Name.starts_with("i_"))
        {
            // What was parsed writes out as text that parses again.
            FJsonVariant Again;
            EXPECT_FALSE(TextOf(Value).empty()) << Name;
            EXPECT_TRUE(ParseWide(TextOf(Value), Again)) << Name;
        }
    }
    EXPECT_EQ(Accepted, 95);
    EXPECT_EQ(Rejected, 186);
}

TEST(JsonParse, WhitespaceEndsAndTrailingContent)
{
    const std::pair<std::u16string, bool> Cases[] = {
        {u" \t{\"a\":1}\r\n", true},
        {u"{\"a\":1} x", false},
        {u"", false},
        {u"   ", false},
        {u"[1,]", false},
        {std::u16string(u"{\"a\":1}\0[2]", 12), true},
        {u"\u00a0{}", false},
        {u"{\"a\":1}{}", false},
        {u"// c\n{}", false},
        {u"[NaN]", false},
        {u"'a'", false},
        {u"7", true},
    };
    for (const auto& [Text, bExpected] : Cases)
    {
        FJsonVariant Value;
        EXPECT_EQ(ParseWide(Text, Value), bExpected) << WideToPrintable(FWideString(int32(Text.size()), Text.data()));
        std::string Bytes;
        for (char16_t Unit : Text)
            Bytes += Unit < 0x80 ? char(Unit) : '\xA0';
        if (Text.find(u'\u00a0') == std::u16string::npos)
        {
            EXPECT_EQ(ParseBytes(Bytes, Value), bExpected) << Bytes;
        }
    }
    FJsonVariant Value;
    ASSERT_TRUE(ParseWide(std::u16string(u"{\"a\":1}\0[2]", 12), Value));
    EXPECT_EQ(TextOf(Value), u"{\"a\":1}");
}

TEST(JsonParse, ByteInputFraming)
{
    const std::pair<std::string, const char16_t*> Accepted[] = {
        {"\xEF\xBB\xBF{}", u"{}"},
        {"\xBB{}", u"{}"},
        {"\xBF[1]", u"[1]"},
        {"\xEF\xBF{}", u"{}"},
        {std::string("[1]\0garbage", 11), u"[1]"},
        {"\"\xC3\xA9\xF0\x9F\x98\x80\"", u"\"\u00e9\U0001F600\""},
    };
    for (const auto& [Bytes, Expected] : Accepted)
    {
        FJsonVariant Value;
        ASSERT_TRUE(ParseBytes(Bytes, Value)) << Bytes;
        EXPECT_EQ(TextOf(Value), Expected);
    }
    const std::string Refused[] = {
        "\xEF\xBB\xBF", "\xEF\xEF{}", "\"\xC3\"", "\"\xED\xA0\x80\"", "\"\xC0\xAF\"", "[1", std::string("[\0]", 3)};
    for (const std::string& Bytes : Refused)
    {
        FJsonVariant Value;
        EXPECT_FALSE(ParseBytes(Bytes, Value)) << Bytes;
    }
    // The count bounds the input: the closing bracket beyond it is not seen.
    FJsonVariant Value;
    EXPECT_FALSE(FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>("[1]"), 2, Value));
    EXPECT_FALSE(FJsonVariant::ParseUtf8Bytes(nullptr, 0, Value));

    EXPECT_FALSE(ParseJsonFromBytes(TArray<uint8>(), Value));
    const TArray<uint8> Terminated{uint8('{'), uint8('}'), uint8(0)};
    EXPECT_TRUE(ParseJsonFromBytes(Terminated, Value));
    EXPECT_TRUE(Value.IsObject());
}

TEST(JsonParse, NumberKinds)
{
    struct FCase
    {
        const char* Text;
        EJsonNumberKind Kind;
    };
    const FCase Cases[] = {
        {"9223372036854775807", EJsonNumberKind::Int64},
        {"9223372036854775808", EJsonNumberKind::UInt64},
        {"18446744073709551615", EJsonNumberKind::UInt64},
        {"18446744073709551616", EJsonNumberKind::Double},
        {"-9223372036854775808", EJsonNumberKind::Int64},
        {"-9223372036854775809", EJsonNumberKind::Double},
        {"1.0", EJsonNumberKind::Double},
        {"1e2", EJsonNumberKind::Double},
        {"-0", EJsonNumberKind::Int64},
        {"3000000000", EJsonNumberKind::Int64},
    };
    for (const FCase& Case : Cases)
    {
        FJsonVariant Value;
        ASSERT_TRUE(ParseBytes(Case.Text, Value)) << Case.Text;
        ASSERT_NE(Value.GetNumber(), nullptr);
        EXPECT_EQ(Value.GetNumber()->Kind, Case.Kind) << Case.Text;
    }
    FJsonVariant Value;
    ASSERT_TRUE(ParseBytes("18446744073709551615", Value));
    EXPECT_EQ(Value.GetNumber()->UInt64Value, 18446744073709551615ull);
    ASSERT_TRUE(ParseBytes("-9223372036854775808", Value));
    EXPECT_EQ(Value.GetNumber()->Int64Value, std::numeric_limits<int64>::min());
    EXPECT_FALSE(ParseBytes("1e400", Value));
    // Within the exponent limit but beyond the double range once scaled.
    EXPECT_FALSE(ParseBytes("[2e308]", Value));
    EXPECT_FALSE(ParseBytes("-1.8e308", Value));
    EXPECT_TRUE(ParseBytes("1.7e308", Value));
}

TEST(JsonParse, KeysIgnoringCaseKeepFirstSlotLastText)
{
    FJsonVariant Value;
    ASSERT_TRUE(ParseBytes("{\"A\":1,\"b\":true,\"a\":2}", Value));
    EXPECT_EQ(Value.GetObject()->Num(), 2);
    EXPECT_EQ(TextOf(Value), u"{\"a\":2,\"b\":true}");
    ASSERT_TRUE(ParseBytes("{\"z\":1,\"y\":2,\"x\":3,\"w\":4,\"v\":5,\"u\":6}", Value));
    EXPECT_EQ(TextOf(Value), u"{\"z\":1,\"y\":2,\"x\":3,\"w\":4,\"v\":5,\"u\":6}");
}

// Objects repeating their keys, as records in an array do: keys alike in length and end units but not in the middle
// (at every length the key comparison treats apart), keys in other case, a repeated key within a record, keys too
// long to be remembered and the empty key each find their own member.
TEST(JsonParse, KeysRepeatedAcrossRecords)
{
    const std::string Long(40, 'q');
    // Pairs alike but for one unit inside; the comments give the text's byte count.
    const std::vector<std::string> Keys = {"axb",
                                           "ayb", // 6
                                           "k123z",
                                           "k124z", // 10
                                           "displayName",
                                           "dispXayName", // 22
                                           "abcdefghijklmnopqrst",
                                           "abcdefghijklmnopqrXt", // 40, apart in the last word
                                           "abcdefghiXklmnopqrst", // 40, apart in the second block
                                           "abcdefghijklmnopqrstuvwx",
                                           "abcdefghijklmnopqrstuvXx", // 48
                                           Long,
                                           Long + "r",
                                           "",
                                           "Id"};
    std::string Text = "[";
    for (int Record = 0; Record < 3; ++Record)
    {
        Text += Record ? ",{" : "{";
        for (size_t Index = 0; Index < Keys.size(); ++Index)
            Text += (Index ? ",\"" : "\"") + Keys[Index] + "\":" + std::to_string(100 * Record + int(Index));
        // Equal to an earlier key ignoring case: its text and value replace that member's in its slot.
        Text += ",\"AXB\":" + std::to_string(100 * Record + 99) + ",\"id\":" + std::to_string(100 * Record + 98) + "}";
    }
    Text += "]";
    FJsonVariant Value;
    ASSERT_TRUE(ParseBytes(Text, Value));
    const FJsonElementArray& Records = *Value.GetArray();
    ASSERT_EQ(Records.Num(), 3);
    for (int32 Record = 0; Record < 3; ++Record)
    {
        const FJsonMemberMap& Members = *Records[Record].GetObject();
        ASSERT_EQ(Members.Num(), int32(Keys.size())) << Record;
        int64 Number = 0;
        for (size_t Index = 1; Index + 1 < Keys.size(); ++Index)
        {
            const std::u16string Key(Keys[Index].begin(), Keys[Index].end());
            ASSERT_TRUE(Records[Record].GetMember(FWideString(Key.c_str())).TryGetInt64(Number)) << Keys[Index];
            EXPECT_EQ(Number, 100 * Record + int64(Index)) << Keys[Index];
        }
        ASSERT_TRUE(Records[Record].GetMember(u"axb").TryGetInt64(Number));
        EXPECT_EQ(Number, 100 * Record + 99);
        ASSERT_TRUE(Records[Record].GetMember(u"ID").TryGetInt64(Number));
        EXPECT_EQ(Number, 100 * Record + 98);
        // Slot order is the order of first appearance, with the later texts.
        const std::u16string Written = TextOf(Records[Record]);
        EXPECT_EQ(Written.substr(0, 7), u"{\"AXB\":");
        EXPECT_NE(Written.find(u",\"id\":"), std::u16string::npos);
        EXPECT_EQ(Written.find(u"\"Id\""), std::u16string::npos);
    }
    // Numbered keys, more of them than the parse remembers, met again in each record in another order: every one
    // still finds its own member.
    std::string Numbered = "[";
    for (int Record = 0; Record < 3; ++Record)
    {
        Numbered += Record ? ",{" : "{";
        for (int Index = 0; Index < 300; ++Index)
        {
            const int Key = Record == 1 ? 299 - Index : Index;
            Numbered +=
                (Index ? ",\"slot" : "\"slot") + std::to_string(Key) + "\":" + std::to_string(1000 * Record + Key);
        }
        Numbered += "}";
    }
    Numbered += "]";
    ASSERT_TRUE(ParseBytes(Numbered, Value));
    for (int32 Record = 0; Record < 3; ++Record)
    {
        for (int Key = 0; Key < 300; ++Key)
        {
            const std::string Name = "SLOT" + std::to_string(Key);
            const std::u16string Wide(Name.begin(), Name.end());
            int64 Number = 0;
            ASSERT_TRUE((*Value.GetArray())[Record].GetMember(FWideString(Wide.c_str())).TryGetInt64(Number)) << Name;
            EXPECT_EQ(Number, 1000 * Record + Key) << Name;
        }
    }
}

// Numbers in byte input read exactly as in wide text, whose reading takes no shortcut: the same success, kind and
// bits, as a value, in an array, as a member and through the one-pass reader; the bad forms fail in every framing.
TEST(JsonParse, ByteInputNumbersMatchWideText)
{
    const char* const Numbers[] = {
        "0",
        "-0",
        "7",
        "-7",
        "00",
        "01",
        "-01",
        "0.5",
        "-0.0",
        "0.000001",
        "42.123711",
        "-42.123711",
        "123456789012345678",
        "-123456789012345678",
        "999999999999999999",
        "1234567890123456789",
        "9223372036854775807",
        "-9223372036854775808",
        "18446744073709551615",
        "18446744073709551616",
        "123456789012345",
        "12345678901234.5",
        "1234567890123.45",
        "123456789012345.6",
        "1.23456789012345",
        "1.234567890123456",
        "0.1",
        "0.3",
        "2.675",
        "9007199254740993",
        "900719925474099.3",
        "1e2",
        "1E2",
        "1.5e-3",
        "2e308",
        "1.",
        "-",
        "-a",
        ".5",
        "+1",
        "1.e5",
        "0x1",
        "1.5.2",
        "4294967295",
        "4294967296",
        "-2147483648",
        "-2147483649",
        "1700000000",
    };
    const auto ReadNumber = [](void* Target, const FJsonScalar& Value)
    {
        *static_cast<FJsonVariant*>(Target) = Value.ToVariant();
        return Value.Kind == EJsonValueKind::Number;
    };
    const FJsonValueReader NumberReader{ReadNumber, [](void*, bool, FJsonFrame&) { return EJsonOpen::Refuse; }, nullptr,
                                        [](void*) { return false; }, nullptr};
    for (const char* Number : Numbers)
    {
        const std::string Text(Number);
        for (const std::string& Framed : {Text, "[" + Text + "]", "{\"n\":" + Text + "}", "[" + Text + " ,1]"})
        {
            FJsonVariant Wide;
            FJsonVariant Bytes;
            const bool bWide = ParseWide(std::u16string(Framed.begin(), Framed.end()), Wide);
            ASSERT_EQ(ParseBytes(Framed, Bytes), bWide) << Framed;
            if (bWide)
                EXPECT_EQ(TextOf(Bytes), TextOf(Wide)) << Framed;
            if (!bWide || Framed != Text)
                continue;
            ASSERT_NE(Bytes.GetNumber(), nullptr) << Framed;
            EXPECT_EQ(Bytes.GetNumber()->Kind, Wide.GetNumber()->Kind) << Framed;
            EXPECT_EQ(Bytes.GetNumber()->UInt64Value, Wide.GetNumber()->UInt64Value) << Framed;
            FJsonVariant Streamed;
            ASSERT_TRUE(ReadJsonUtf8Stream(reinterpret_cast<const uint8*>(Framed.data()), int64(Framed.size()),
                                           NumberReader, &Streamed))
                << Framed;
            EXPECT_EQ(Streamed.GetNumber()->Kind, Wide.GetNumber()->Kind) << Framed;
            EXPECT_EQ(Streamed.GetNumber()->UInt64Value, Wide.GetNumber()->UInt64Value) << Framed;
        }
    }
}

// Byte input's strings are widened a run of plain ASCII at a time: every run length around the 16-byte blocks,
// ended by a quotation mark, a non-ASCII character or an escape, and strings ending right at the end of the bytes
// (held in a block of exactly their size, so a read past them is caught).
TEST(JsonParse, PlainRunsOfEveryLengthAreWidenedExactly)
{
    for (int32 Length = 0; Length <= 70; ++Length)
    {
        std::string Plain;
        for (int32 Index = 0; Index < Length; ++Index)
        {
            const char Unit = char('!' + (Index * 7) % 90);
            Plain += Unit == '"' || Unit == '\\' ? 'q' : Unit;
        }
        const std::u16string Wide(Plain.begin(), Plain.end());
        const std::pair<std::string, std::u16string> Cases[] = {
            {"x" + Plain, u"x" + Wide},
            {"x" + Plain + "\xc3\xa9z", u"x" + Wide + u"\u00e9z"},
            {"x" + Plain + "\\n" + Plain, u"x" + Wide + u"\n" + Wide},
            {"\xc3\xa9" + Plain, u"\u00e9" + Wide},
        };
        for (const auto& [Inner, Expected] : Cases)
        {
            for (const std::string& Text : {"[\"" + Inner + "\"]", "\"" + Inner + "\""})
            {
                const std::vector<uint8> Bytes(Text.begin(), Text.end());
                FJsonVariant Value;
                ASSERT_TRUE(FJsonVariant::ParseUtf8Bytes(Bytes.data(), int64(Bytes.size()), Value)) << Text;
                const FJsonVariant& String = Value.IsArray() ? (*Value.GetArray())[0] : Value;
                ASSERT_NE(String.GetString(), nullptr) << Text;
                EXPECT_EQ(std::u16string(**String.GetString(), size_t(String.GetString()->Len())), Expected) << Text;
            }
        }
    }
}

// Plain ASCII strings and keys of lengths either side of the short and the longest copied runs come out with the
// units, terminator and capacity of the string made from their units; a string left open, or holding a control byte
// or a 0 byte, is refused.
TEST(JsonParse, PlainStringsAtEveryLengthAndTheirRefusals)
{
    for (const size_t Length : {size_t(1), size_t(15), size_t(16), size_t(127), size_t(128), size_t(129), size_t(300),
                                size_t(65535), size_t(65536), size_t(65537), size_t(70000)})
    {
        std::string Plain(Length, 'a');
        for (size_t Index = 0; Index < Length; Index += 7)
            Plain[Index] = char('A' + Index % 26);
        const std::u16string Units(Plain.begin(), Plain.end());
        const FWideString Made(int32(Length), Units.c_str());
        FJsonVariant Value;
        ASSERT_TRUE(ParseBytes("[\"" + Plain + "\",{\"" + Plain + "\":1}]", Value)) << Length;
        const FWideString& String = *(*Value.GetArray())[0].GetString();
        const FJsonMemberMap& Members = *(*Value.GetArray())[1].GetObject();
        ASSERT_EQ(Members.Num(), 1);
        for (const FWideString* Parsed : {&String, &(*Members.begin()).Key})
        {
            ASSERT_EQ(Parsed->GetCharArray().Num(), int32(Length) + 1) << Length;
            EXPECT_EQ(Parsed->GetCharArray().Max(), Made.GetCharArray().Max()) << Length;
            EXPECT_EQ((**Parsed)[Length], u'\0') << Length;
            EXPECT_EQ(std::u16string(**Parsed, Length), Units) << Length;
        }
    }
    FJsonVariant Value;
    for (const std::string& Refused :
         {std::string("\"abc"), std::string("[\"abc]"), std::string("{\"abc:1}"), std::string("[\"ab\x01c\"]"),
          std::string("[\"ab\0c\"]", 8), std::string("\"") + std::string(70000, 'a')})
        EXPECT_FALSE(ParseBytes(Refused, Value)) << Refused.substr(0, 16);
}

TEST(JsonParse, StringsStartingWithNulAreEmpty)
{
    FJsonVariant Value;
    ASSERT_TRUE(ParseBytes("[\"\\u0000abc\",\"a\\u0000b\",\"\"]", Value));
    const FJsonElementArray& Elements = *Value.GetArray();
    EXPECT_EQ(Elements[0].GetString()->Len(), 0);
    EXPECT_EQ(Elements[0].GetString()->GetCharArray().Num(), 0);
    EXPECT_EQ(Elements[1].GetString()->Len(), 3);
    EXPECT_EQ(Elements[2].GetString()->GetCharArray().Num(), 0);
}

TEST(JsonParse, FailureLeavesTheOutValueAsItWas)
{
    FJsonVariant Value;
    ASSERT_TRUE(ParseBytes("{\"keep\":[1,2]}", Value));
    const FJsonMemberMap* Before = Value.GetObject();
    for (const char* Bad : {"{\"keep\":", "", "[1]x", "{\"a\" 1}"})
    {
        EXPECT_FALSE(ParseBytes(Bad, Value)) << Bad;
        EXPECT_EQ(Value.GetObject(), Before);
    }
    EXPECT_EQ(TextOf(Value), u"{\"keep\":[1,2]}");
}

TEST(JsonParse, NestingBeyondTheLimitFailsWithoutExhaustingTheStack)
{
    const auto Nested = [](int32 Depth, const char* Open, const char* Close)
    {
        std::string Text;
        for (int32 Index = 0; Index < Depth; ++Index)
            Text += Open;
        Text += "1";
        for (int32 Index = 0; Index < Depth; ++Index)
            Text += Close;
        return Text;
    };
    FJsonVariant Value;
    EXPECT_TRUE(ParseBytes(Nested(FJsonVariant::MaxParseDepth, "[", "]"), Value));
    EXPECT_FALSE(ParseBytes(Nested(FJsonVariant::MaxParseDepth + 1, "[", "]"), Value));
    EXPECT_TRUE(ParseBytes(Nested(FJsonVariant::MaxParseDepth, "{\"a\":", "}"), Value));
    EXPECT_FALSE(ParseBytes(Nested(FJsonVariant::MaxParseDepth + 1, "{\"a\":", "}"), Value));
    // A megabyte of brackets is refused at the limit, long before the machine stack runs out.
    EXPECT_FALSE(ParseBytes(Nested(1 << 19, "[", "]"), Value));
    EXPECT_FALSE(ParseBytes(std::string(1 << 20, '['), Value));
}

// The reader recurses per nesting level, refused past the limit: the deepest accepted text and a megabyte of
// brackets both fit a thread stack of 1 MiB, a quarter of what a game's worker thread commonly has.
TEST(JsonParse, DeepNestingFitsASmallThreadStack)
{
    struct FRun
    {
        int Accepted = -1;
        int Refused = -1;
        static void* Main(void* Argument)
        {
            FRun& Run = *static_cast<FRun*>(Argument);
            // Objects and arrays alternating: the limit counts both kinds.
            const auto Nest = [](int32 Pairs)
            {
                std::string Text;
                for (int32 Index = 0; Index < Pairs; ++Index)
                    Text += "{\"a\":[";
                Text += "1";
                for (int32 Index = 0; Index < Pairs; ++Index)
                    Text += "]}";
                return Text;
            };
            FJsonVariant Value;
            Run.Accepted = ParseBytes(Nest(FJsonVariant::MaxParseDepth / 2), Value) ? 1 : 0;
            Run.Refused = ParseBytes(Nest(FJsonVariant::MaxParseDepth / 2 + 1), Value) ? 0 : 1;
            Run.Refused += ParseBytes(std::string(1 << 20, '['), Value) ? 0 : 1;
            Run.Refused += ParseWide(std::u16string(1 << 20, u'['), Value) ? 0 : 1;
            return nullptr;
        }
    } Run;
    pthread_attr_t Attributes;
    ASSERT_EQ(pthread_attr_init(&Attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&Attributes, size_t(1) << 20), 0);
    pthread_t Thread;
    ASSERT_EQ(pthread_create(&Thread, &Attributes, &FRun::Main, &Run), 0);
    ASSERT_EQ(pthread_join(Thread, nullptr), 0);
    pthread_attr_destroy(&Attributes);
    EXPECT_EQ(Run.Accepted, 1);
    EXPECT_EQ(Run.Refused, 3);
}

TEST(JsonParse, EveryAllocationGoesThroughTheLibraryAllocatorAndIsReturned)
{
    ASSERT_TRUE(TavTest::IsCountingAllocatorInstalled());
    const TavTest::FAllocationDelta Delta;
    {
        FJsonVariant Value;
        ASSERT_TRUE(ParseBytes("{\"list\":[1,\"two\",{\"three\":3.5}],\"flag\":false}", Value));
        EXPECT_GT(Delta.Allocations(), 0);
    }
    EXPECT_EQ(Delta.LiveBlocks(), 0);
}

namespace
{
// What the one-pass reader handed a record: each key its frame met and each string read as a scalar (both checked
// for their terminator), a value read whole and an object read into its members.
struct FStreamedStrings
{
    std::vector<std::u16string> Keys;
    std::vector<std::u16string> Texts;
    bool bUnterminated = false;
    FJsonVariant Whole;
    FJsonMemberMap Members;
};

std::u16string Terminated(FStreamedStrings& Out, const char16_t* Text, int32 Length)
{
    Out.bUnterminated |= Text[Length] != 0;
    return std::u16string(Text, size_t(Length));
}

const FJsonValueReader TextReader{[](void* Target, const FJsonScalar& Value)
                                  {
                                      auto& Out = *static_cast<FStreamedStrings*>(Target);
                                      if (Value.Kind == EJsonValueKind::String)
                                          Out.Texts.push_back(Terminated(Out, Value.Text, Value.Length));
                                      return Value.Kind == EJsonValueKind::String;
                                  },
                                  [](void*, bool, FJsonFrame&) { return EJsonOpen::Refuse; }, nullptr,
                                  [](void*) { return false; }, nullptr};
const FJsonValueReader WholeReader{[](void*, const FJsonScalar&) { return false; },
                                   [](void*, bool, FJsonFrame&) { return EJsonOpen::Whole; },
                                   [](void* Target, FJsonVariant& Value)
                                   {
                                       static_cast<FJsonVariant*>(Target)->MoveAssign(Value);
                                       return true;
                                   },
                                   [](void*) { return false; }, nullptr};
const FJsonValueReader MembersReader{[](void*, const FJsonScalar&) { return false; },
                                     [](void*, bool bObject, FJsonFrame&)
                                     { return bObject ? EJsonOpen::Members : EJsonOpen::Refuse; },
                                     nullptr, [](void*) { return false; }, nullptr};

// The root object: "whole" and "members" are built, a key starting with "skip" is skipped, the rest are texts.
const FJsonFrameType RootFrame{[](FJsonFrame& Frame, const char16_t* Key, int32 Length) -> FJsonSlot
                               {
                                   auto& Out = *static_cast<FStreamedStrings*>(Frame.Target);
                                   const std::u16string Name = Terminated(Out, Key, Length);
                                   Out.Keys.push_back(Name);
                                   if (Name == u"whole")
                                       return {&WholeReader, &Out.Whole};
                                   if (Name == u"members")
                                       return {&MembersReader, &Out.Members};
                                   if (Name.starts_with(u"skip"))
                                       return {};
                                   return {&TextReader, &Out};
                               },
                               nullptr, [](FJsonFrame&, bool) {}, [](FJsonFrame&) { return true; }};
const FJsonValueReader RootReader{[](void*, const FJsonScalar&) { return false; },
                                  [](void* Target, bool bObject, FJsonFrame& Frame)
                                  {
                                      Frame.Type = &RootFrame;
                                      Frame.Target = Target;
                                      return bObject ? EJsonOpen::Frame : EJsonOpen::Refuse;
                                  },
                                  nullptr, [](void*) { return false; }, nullptr};

bool Stream(const std::string& Text, FStreamedStrings& Out)
{
    return ReadJsonUtf8Stream(reinterpret_cast<const uint8*>(Text.data()), int64(Text.size()), RootReader, &Out);
}
} // namespace

// The one-pass reader's keys and strings, read at once when plain and short, by the reader's own steps otherwise,
// reach the frame, the scalar readers, a value built whole and an object built into its members exactly as the
// value tree holds them: every length either side of the short ones, plain or ended by an escape or a non-ASCII
// character. A bad string is refused wherever it stands, skipped members included.
TEST(JsonParse, OnePassStringsMatchTheValueTree)
{
    for (const size_t Length : {0, 1, 7, 15, 16, 31, 62, 63, 64, 65, 127, 200})
    {
        std::string Plain(Length, 'k');
        for (size_t Index = 0; Index < Length; Index += 5)
            Plain[Index] = char('A' + Index % 26);
        for (const std::string& Tail : {std::string(), std::string("\\n"), std::string("\xc3\xa9")})
        {
            const std::string Word = Plain + Tail;
            const std::string Text = "{\"" + Word + "\":\"" + Word + "\",\"skip\":{\"" + Word + "\":[\"" + Word +
                                     "\"]},\"skip2\":\"" + Word + "\",\"whole\":[\"" + Word + "\",{\"" + Word +
                                     "\":\"" + Word + "\"}],\"members\":{\"" + Word + "\":\"" + Word + "\",\"x\":\"" +
                                     Word + "\"},\"t\":\"" + Word + "\"}";
            FJsonVariant Tree;
            ASSERT_TRUE(ParseBytes(Text, Tree)) << Text;
            const FJsonMemberMap& Root = *Tree.GetObject();
            const FWideString& Key = (*Root.begin()).Key;
            const std::u16string Units(*Key, size_t(Key.Len()));

            FStreamedStrings Out;
            ASSERT_TRUE(Stream(Text, Out)) << Text;
            EXPECT_FALSE(Out.bUnterminated) << Text;
            const std::vector<std::u16string> Keys{Units, u"skip", u"skip2", u"whole", u"members", u"t"};
            EXPECT_EQ(Out.Keys, Keys) << Text;
            EXPECT_EQ(Out.Texts, (std::vector<std::u16string>{Units, Units})) << Text;
            EXPECT_EQ(TextOf(Out.Whole), TextOf(*Root.Find(FWideString(u"whole")))) << Text;
            const FJsonMemberMap& TreeMembers = *Root.Find(FWideString(u"members"))->GetObject();
            ASSERT_EQ(Out.Members.Num(), TreeMembers.Num()) << Text;
            auto Streamed = Out.Members.begin();
            for (const auto& Pair : TreeMembers)
            {
                EXPECT_EQ((*Streamed).Key, Pair.Key) << Text;
                EXPECT_EQ((*Streamed).Key.GetCharArray().Max(), Pair.Key.GetCharArray().Max()) << Text;
                EXPECT_EQ(TextOf((*Streamed).Value), TextOf(Pair.Value)) << Text;
                ++Streamed;
            }
        }
    }
    for (const std::string& Bad :
         {std::string("{\"a\x01\":\"b\"}"), std::string("{\"a\":\"b\x01\"}"), std::string("{\"skip\":\"b\x01\"}"),
          std::string("{\"skip\":[\"b\\x\"]}"), std::string("{\"whole\":[\"\xc3\"]}"),
          std::string("{\"members\":{\"a\":\"b"), std::string("{\"a\":\"") + std::string(100, 'b')})
    {
        FStreamedStrings Out;
        EXPECT_FALSE(Stream(Bad, Out)) << Bad;
    }
}
