/// \file Tests of the web-operation frame: the query encoder against Python's quote_plus, the path filler, the field
/// readers' number rules and writers, the narrow text conversion, what builders set (in order, on a recording
/// request) and send (on the wire, to the local backend), and what the handlers deliver and report.
#include "Core/Containers/StringConversion.h"
#include "Core/Json/JsonTextWriter.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Time/Ticker.h"
#include "Net/Http/HttpRetryManager.h"
#include "Net/Http/NullHttpRequest.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Sdk/WebApi/Common/WebOperation.h"
#include "Sdk/WebApi/SDKConfig/SDKConfigWebApi.h"
#include "Support/LogCapture.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestPlatform.h"
#include "Support/WebOperationTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
using TavTest::Narrow;
using TavTest::Wide;
// A function pointer that serves as a short local name, so the field tests can write Parse(text)
// for a JSON value.
constexpr auto* Parse = &TavTest::ParseJsonText;

// ---- Query encoding -------------------------------------------------------------------------------------------------

TEST(WebQueryEncoding, ItemsEncodeKeysAndValuesAndJoinWithAmpersands)
{
    FWebQueryBuilder Builder;
    // A high surrogate with no low one after it has no UTF-8 form. The encoder replaces it with
    // "?", which is then escaped, giving a%3Fb. The array is spelled out unit by unit and needs
    // its own closing zero.
    const char16_t LoneSurrogate[] = {u'a', char16_t(0xD800), u'b', 0};
    struct FCase
    {
        const char16_t* Text;
        const char* Encoded;
    };
    // Letters, digits and "-._~" pass unchanged, and a space becomes "+". All else is escaped byte
    // by byte in UTF-8: U+00E9 gives two bytes, and U+1F600, stored as two UTF-16 units, must give
    // one four-byte sequence.
    const FCase Cases[] = {
        {u"-._~", "-._~"},
        {u"a b", "a+b"},
        {u"/", "%2F"},
        {u"\u00e9", "%C3%A9"},
        {u"\U0001F600", "%F0%9F%98%80"},
        {u"?&=#%+", "%3F%26%3D%23%25%2B"},
        {u"", ""},
        {LoneSurrogate, "a%3Fb"},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(Narrow(UrlEncodeString(Builder, Case.Text)), Case.Encoded) << Case.Encoded;

    // The key is encoded like a value, and an empty value keeps its "=" sign. A list repeats its
    // key for each element, so the empty list below leaves no trace in the text, not even its key.
    Builder.AddItem(u"a key", u"");
    Builder.AddBoolItem(u"flag", false);
    Builder.AddListItems(u"id", TArray<FWideString>{FWideString(u"1"), FWideString(u"2"), FWideString(u"3")});
    Builder.AddListItems(u"none", TArray<FWideString>());
    EXPECT_EQ(Narrow(Builder.Join()), "a+key=&flag=false&id=1&id=2&id=3");
    FWideString Url(u"https://host/p?");
    // AppendJoined adds no "?" of its own, so the URL must already end with one. Giving the same
    // text as Join above also shows that joining does not use up the items.
    Builder.AppendJoined(Url);
    EXPECT_EQ(Narrow(Url), "https://host/p?a+key=&flag=false&id=1&id=2&id=3");

    // Another space text, kept by a copy of its builder, after a plain run and before non-ASCII.
    const FWebQueryBuilder Percent(u"%20");
    const FWebQueryBuilder Copied = Percent;
    EXPECT_EQ(Narrow(UrlEncodeString(Copied, u"ab c\u00e9 ")), "ab%20c%C3%A9%20");
    // With an empty space text, spaces vanish from the result.
    EXPECT_EQ(Narrow(UrlEncodeString(FWebQueryBuilder(u""), u"a b")), "ab");

    EXPECT_EQ(Narrow(FWideString::Join(TArray<FWideString>{FWideString(u"only")}, u"&")), "only");
    EXPECT_TRUE(FWideString::Join(TArray<FWideString>(), u"&").IsEmpty());
    // An empty element keeps its place between two separators. Dropping it would give "a&c".
    EXPECT_EQ(Narrow(FWideString::Join(TArray<FWideString>{FWideString(u"a"), FWideString(), FWideString(u"c")}, u"&")),
              "a&&c");
}

// Random text of every plane (no lone surrogates: the oracle reads UTF-8) against urllib.parse.quote_plus.
TEST(WebQueryEncoding, MatchesPythonQuotePlusOnRandomText)
{
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 Random(20261217);
    std::vector<std::u32string> Texts;
    for (int Index = 0; Index < 300; ++Index)
    {
        std::u32string Text;
        const int Length = int(Random() % 12);
        for (int At = 0; At < Length; ++At)
        {
            // The four ranges match the UTF-8 lengths of one to four bytes: 0x20 to 0x7E, 0x80 to
            // 0x7FF, 0x800 to 0xFFFF and 0x10000 to 0x10FFFE. Starting at 0x20 keeps control
            // characters out.
            const uint32 Pick = Random() % 4;
            uint32 Point = Pick == 0   ? 0x20 + Random() % 0x5F
                           : Pick == 1 ? 0x80 + Random() % 0x780
                           : Pick == 2 ? 0x800 + Random() % 0xF800
                                       : 0x10000 + Random() % 0xFFFFF;
            // The third range includes the surrogates, which Python cannot encode as UTF-8 and
            // would fail on, so they are moved to U+E000.
            if (Point >= 0xD800 && Point <= 0xDFFF)
                Point = 0xE000;
            Text.push_back(char32_t(Point));
        }
        Texts.push_back(Text);
    }
    // mkstemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char Template[] = "/tmp/tav_quote_plus_XXXXXX";
    const int Descriptor = mkstemp(Template);
    ASSERT_GE(Descriptor, 0);
    // Only the unique name is needed. The file is opened again below as a stream.
    close(Descriptor);
    const std::string InPath = Template;
    {
        // One text per line as hexadecimal code points, so no quoting gets in the way.
        std::ofstream Out(InPath);
        // The enclosing block closes the stream, and so flushes it, before Python opens the file.
        // An empty text still writes its newline, which keeps lines and texts one to one.
        for (const std::u32string& Text : Texts)
        {
            for (const char32_t Point : Text)
                Out << std::hex << uint32(Point) << ' ';
            Out << '\n';
        }
    }
    // Each input line becomes one output line. The empty safe list makes quote_plus escape "/" as
    // well, which it would otherwise leave alone. The script is inside double quotes for the
    // shell, so it uses single quotes throughout.
    const std::string Command =
        "python3 -c \"import sys,urllib.parse\n"
        "for line in open(sys.argv[1]):\n"
        "  print(urllib.parse.quote_plus(''.join(chr(int(p,16)) for p in line.split()), safe=''))\" " +
        InPath;
    FILE* Pipe = popen(Command.c_str(), "r");
    ASSERT_NE(Pipe, nullptr);
    std::string Output;
    char Chunk[4096];
    size_t Read = 0;
    while ((Read = fread(Chunk, 1, sizeof(Chunk), Pipe)) > 0)
        Output.append(Chunk, Read);
    // pclose returns the exit status, so a missing Python or a failed script stops the test here.
    // The pipe is read to its end first, because a child with more to write than the pipe holds
    // could not finish.
    ASSERT_EQ(pclose(Pipe), 0);
    std::remove(InPath.c_str());
    std::istringstream Lines(Output);
    FWebQueryBuilder Builder;
    for (const std::u32string& Text : Texts)
    {
        std::string Expected;
        // The output is read in step with the texts, one line each; an empty text gives an empty
        // line.
        ASSERT_TRUE(std::getline(Lines, Expected));
        FWideString Units;
        for (const char32_t Point : Text)
        {
            // Code points above the basic plane are split into a surrogate pair. For U+1F600 the
            // rest is 0xF600: its upper bits, 0x3D, give 0xD83D and its lower ten, 0x200, give
            // 0xDE00.
            if (Point >= 0x10000)
            {
                Units.AppendChar(char16_t(0xD800 + ((Point - 0x10000) >> 10)));
                Units.AppendChar(char16_t(0xDC00 + ((Point - 0x10000) & 0x3FF)));
            }
            else
            {
                Units.AppendChar(char16_t(Point));
            }
        }
        EXPECT_EQ(Narrow(UrlEncodeString(Builder, Units)), Expected);
    }
}

// ---- Path filling ---------------------------------------------------------------------------------------------------

TEST(WebPathFill, ValuesBecomeSegmentsInOnePass)
{
    struct FCase
    {
        const char16_t* Template;
        const char16_t* Deployment;
        const char16_t* Lobby;
        // Lets the deployment value keep its slashes and fill several segments, each encoded and
        // checked separately.
        bool bMulti;
        // Applies the stricter rule for DELETE, where an empty segment is refused.
        bool bDelete;
        const char* Path; // null: no request
    };
    // Placeholder names match in any letter case and may occur more than once. The same empty
    // value gives "/v1//signals" normally and no path for a DELETE. Only "." and ".." are dot
    // segments, so "..." and ".a" pass. In a value with several segments each one is checked, so
    // "deployment/../x" is refused although it does not consist of dots alone.
    const FCase Cases[] = {
        {u"/v1/{deployment}/lobbies/{lobbyId}", u"d1", u"abc-DEF_0.9~", false, false, "/v1/d1/lobbies/abc-DEF_0.9~"},
        {u"/v1/{DEPLOYMENT}/x/{LobbyId}/{lobbyid}", u"d", u"l", false, false, "/v1/d/x/l/l"},
        {u"/v1/{deployment}/lobbies/{lobbyId}", u"a/b?c#d", u"% {x}", false, false,
         "/v1/a%2Fb%3Fc%23d/lobbies/%25%20%7Bx%7D"},
        // Text from a value is never searched for placeholders.
        {u"/v1/{deployment}/lobbies/{lobbyId}", u"{lobbyId}", u"L", false, false, "/v1/%7BlobbyId%7D/lobbies/L"},
        {u"/v1/{deployment}/signals", u"", u"", false, false, "/v1//signals"},
        {u"/v1/{deployment}/signals", u"", u"", false, true, nullptr},
        {u"/v1/{deployment}/lobbies/{lobbyId}", u"d", u"..", false, false, nullptr},
        {u"/v1/{deployment}/lobbies/{lobbyId}", u".", u"l", false, false, nullptr},
        {u"/v1/{deployment}/lobbies/{lobbyId}", u"...", u".a", false, false, "/v1/.../lobbies/.a"},
        {u"/v2/access/{deployment}/{lobbyId}", u"deployment/abc", u"f", true, false, "/v2/access/deployment/abc/f"},
        {u"/v2/access/{deployment}/{lobbyId}", u"deployment/a b/\u00e9", u"f", true, false,
         "/v2/access/deployment/a%20b/%C3%A9/f"},
        {u"/v2/access/{deployment}/{lobbyId}", u"deployment/../x", u"f", true, false, nullptr},
        {u"/v2/access/{deployment}/{lobbyId}", u"deployment/", u"f", true, true, nullptr},
        {u"/v2/access/{deployment}/{lobbyId}", u"deployment/", u"f", true, false, "/v2/access/deployment//f"},
        // Braces that name no placeholder stay as they are.
        {u"/v1/{other}/{deployment", u"d", u"l", false, false, "/v1/{other}/{deployment"},
    };
    for (const FCase& Case : Cases)
    {
        // The lobby id is always a single segment; only the deployment follows bMulti.
        const FWebPathValue Values[] = {{u"deployment", FWideString(Case.Deployment), Case.bMulti},
                                        {u"lobbyId", FWideString(Case.Lobby), false}};
        // The starting text shows whether the filler wrote anything: a refusal must leave the
        // caller's path as it was.
        FWideString Path(u"unchanged");
        const EWebPathFill Result = FillWebPath(Case.Template, Values, 2, Case.bDelete, Path);
        if (Case.Path)
        {
            EXPECT_EQ(Result, EWebPathFill::Filled) << Case.Path;
            EXPECT_EQ(Narrow(Path), Case.Path);
        }
        else
        {
            // Either reason for refusal is accepted here. The tests on the built operations tell
            // the two apart by their log text.
            EXPECT_NE(Result, EWebPathFill::Filled) << Narrow(FWideString(Case.Deployment));
            EXPECT_EQ(Narrow(Path), "unchanged");
        }
    }
}

// ---- Field readers and writers --------------------------------------------------------------------------------------

TEST(JsonModelFields, OptionalReadersFollowTheNumberRules)
{
    // Reading and being set are separate results: null counts as read but leaves the optional
    // unset, while a value of the wrong kind is not read at all.
    struct FIntCase
    {
        const char16_t* Json;
        bool bReads;
        bool bSet;
        int32 Value;
    };
    // Fractions are cut toward zero, so 2.5 gives 2 and -2.5 gives -2. The largest int32 is read
    // and one more is refused, not wrapped or clamped. Booleans count as numbers, but a number
    // inside quotes does not.
    const FIntCase IntCases[] = {
        {u"3.000000001", true, true, 3},  {u"2.5", true, true, 2},
        {u"-2.5", true, true, -2},        {u"2147483647", true, true, 2147483647},
        {u"2147483648", false, false, 0}, {u"-2147483649", false, false, 0},
        {u"true", true, true, 1},         {u"\"5\"", false, false, 0},
        {u"null", true, false, 0},        {u"[]", false, false, 0},
        {u"{}", false, false, 0},
    };
    for (const FIntCase& Case : IntCases)
    {
        // Starting from a set 77 shows that the optional is cleared both on null and on a failed
        // read. A caller cannot keep a default in it across a bad value.
        TOptionalValue<int32> Out(77);
        EXPECT_EQ(TryReadJsonOptionalInt32(Parse(Case.Json), Out), Case.bReads) << Narrow(FWideString(Case.Json));
        // This has to stop the test on a mismatch, because GetValue below needs a value.
        ASSERT_EQ(Out.IsSet(), Case.bSet) << Narrow(FWideString(Case.Json));
        if (Case.bSet)
        {
            EXPECT_EQ(Out.GetValue(), Case.Value);
        }
    }
    struct FBoolCase
    {
        const char16_t* Json;
        bool bReads;
        bool bValue;
    };
    // A number is true when it is not nearly zero: 0.5 is true, but 1e-9 counts as zero. A plain
    // comparison with zero would make the last row true.
    const FBoolCase BoolCases[] = {{u"0", true, false},
                                   {u"0.5", true, true},
                                   {u"true", true, true},
                                   {u"\"true\"", false, false},
                                   {u"1e-9", true, false}};
    for (const FBoolCase& Case : BoolCases)
    {
        TOptionalValue<bool> Out;
        EXPECT_EQ(TryReadJsonOptionalBool(Parse(Case.Json), Out), Case.bReads) << Narrow(FWideString(Case.Json));
        if (Case.bReads)
        {
            EXPECT_EQ(Out.GetValue(), Case.bValue);
        }
    }

    TOptionalValue<FWideString> Text(FWideString(u"old"));
    // Null is a successful read that removes the earlier text.
    EXPECT_TRUE(TryReadJsonOptionalString(Parse(u"null"), Text));
    EXPECT_FALSE(Text.IsSet());
    EXPECT_FALSE(TryReadJsonOptionalString(Parse(u"5"), Text));
    EXPECT_TRUE(TryReadJsonOptionalString(Parse(u"\"x\""), Text));
    EXPECT_EQ(Text.GetValue(), FWideString(u"x"));

    TOptionalValue<FCalendarTime> Date;
    EXPECT_TRUE(TryReadJsonOptionalDateTime(Parse(u"\"2024-02-29T12:34:56.789Z\""), Date));
    // Formatting the date back to the same text shows that the leap day and the milliseconds both
    // survive the reading.
    EXPECT_EQ(Date.GetValue().Format(u"%Y-%m-%dT%H:%M:%S.%sZ"), FWideString(u"2024-02-29T12:34:56.789Z"));
    // The date from the line above must not outlive a failed parse, so the optional is empty
    // afterwards.
    EXPECT_FALSE(TryReadJsonOptionalDateTime(Parse(u"\"yesterday\""), Date));
    EXPECT_FALSE(Date.IsSet());
    EXPECT_TRUE(TryReadJsonOptionalDateTime(Parse(u"null"), Date));

    // A member asked for in another letter case is found; a missing one reads as null.
    const FJsonVariant Object = Parse(u"{\"Count\":4}");
    TOptionalValue<int32> Count;
    EXPECT_TRUE(TryReadJsonOptionalInt32(Object.GetMember(u"count"), Count));
    EXPECT_EQ(Count.GetValue(), 4);
    // The reader of a required text leaves its target alone on failure, whether the member is
    // missing or of the wrong type. The optional readers above clear theirs.
    FWideString Required(u"kept");
    EXPECT_FALSE(TryReadJsonString(Object.GetMember(u"name"), Required));
    EXPECT_FALSE(TryReadJsonString(Parse(u"true"), Required));
    EXPECT_EQ(Required, FWideString(u"kept"));

    TArray<FWideString> Strings{FWideString(u"before")};
    // A value that is not an array leaves the target as it was.
    EXPECT_FALSE(TryReadJsonStringArray(Parse(u"{}"), Strings));
    EXPECT_EQ(Strings.Num(), 1);
    // The failure comes at the second element, when the old content is already gone. The result is
    // empty and does not keep the "a" that was read first.
    EXPECT_FALSE(TryReadJsonStringArray(Parse(u"[\"a\",1]"), Strings));
    EXPECT_EQ(Strings.Num(), 0);
    EXPECT_TRUE(TryReadJsonStringArray(Parse(u"[\"a\",\"b\"]"), Strings));
    EXPECT_EQ(Strings.Num(), 2);
}

TEST(JsonModelFields, WritersOfIdsArraysAndOptionalDates)
{
    FJsonTextWriter Writer;
    Writer.StartObject();
    // A default, invalid user id is written as an empty string, so the field itself is still
    // present.
    FJsonWriter::WriteStringField(Writer, FWideString(u"user"), FProductUserId());
    FJsonWriter::WriteStringArrayField(Writer, FWideString(u"tags"), TArray<FWideString>());
    FJsonWriter::WriteStringArrayField(Writer, FWideString(u"names"),
                                       TArray<FWideString>{FWideString(u"a\"b"), FWideString(u"c")});
    // An unset date writes neither key nor null, which is why "unset" does not appear in the
    // expected text.
    FJsonWriter::WriteOptionalDateTimeField(Writer, FWideString(u"unset"), TOptionalValue<FCalendarTime>());
    FCalendarTime Time;
    ASSERT_TRUE(FCalendarTime::ParseIso8601(u"2026-01-02T03:04:05.006Z", Time));
    FJsonWriter::WriteOptionalDateTimeField(Writer, FWideString(u"at"), TOptionalValue<FCalendarTime>(Time));
    Writer.EndObject();
    ASSERT_TRUE(Writer.IsComplete());
    EXPECT_EQ(Narrow(Writer.TakeText()),
              "{\"user\":\"\",\"tags\":[],\"names\":[\"a\\\"b\",\"c\"],\"at\":\"2026-01-02T03:04:05.006Z\"}");

    // Without a key the value stands alone.
    FJsonTextWriter Alone;
    FJsonWriter::WriteStringArrayField(Alone, FJsonFieldKey(), TArray<FWideString>{FWideString(u"x")});
    EXPECT_EQ(Narrow(Alone.TakeText()), "[\"x\"]");
}

TEST(NarrowText, UnitsAboveAsciiBecomeQuestionMarks)
{
    // One buffer takes all the texts, so each Set must fully replace what the one before left.
    FWideToAnsiBuffer Buffer;
    Buffer.Set(u"abc", 3, 1);
    EXPECT_FALSE(Buffer.UsesHeap());
    // Four characters are compared so that the closing zero is checked too; the length below does
    // not count it.
    EXPECT_EQ(std::string(Buffer.GetData(), 4), std::string("abc\0", 4));
    EXPECT_EQ(Buffer.GetLength(), 3);
    // U+00E9 would fit in one byte of Latin-1 but still becomes "?", so the limit is ASCII and not
    // the byte.
    Buffer.Set(u"\u00e9\u0141x", 3, 1);
    EXPECT_STREQ(Buffer.GetData(), "??x");

    // 200 units are more than the buffer holds by itself, so it moves to the heap. The short text
    // after it must bring the buffer back to its own storage.
    const std::u16string Long(200, u'z');
    Buffer.Set(Long.c_str(), 200, 1);
    EXPECT_TRUE(Buffer.UsesHeap());
    EXPECT_EQ(std::string(Buffer.GetData()), std::string(200, 'z'));
    Buffer.Set(u"ab", 2, 1);
    EXPECT_FALSE(Buffer.UsesHeap());
    EXPECT_STREQ(Buffer.GetData(), "ab");

    char Short[3] = {0, 0, 0};
    // Text that does not fit returns null, yet the room there is has been filled: "hel" takes all
    // three places and leaves no closing zero. The result must be checked before the output is
    // used as text.
    EXPECT_EQ(ConvertWideToAnsi(Short, 3, u"hello", 5), nullptr);
    EXPECT_EQ(std::string(Short, 3), "hel");
    char Room[8];
    // On success the result points just past the last character written, so subtracting the start
    // gives the length.
    EXPECT_EQ(ConvertWideToAnsi(Room, 8, u"hi", 2), Room + 2);
}

// ---- Builders on a recording request
// ----------------------------------------------------------------------------------

// The recording request and platform, and the canned response, shared with the service catalogue's tests.
using TavTest::FJournal;
using FRecordingPlatform = TavTest::FWebRecordingPlatform;
using FCannedResponse = TavTest::FWebCannedResponse;

// Operations of no real service, one per body kind, to show the frame's steps on their own.
struct FEchoParams
{
    FWideString Deployment;
    // Left at its default the id is invalid and turns into an empty path segment. A PUT accepts
    // that and a DELETE does not.
    FProductUserId User;
    // An unset lock sends no header, and an empty one sends the header without a value.
    TOptionalValue<FWideString> Lock;
    TArray<FWideString> Tags;
    bool bFlag = false;
    int32 Count = 0;
    int64 Big = 0;
    // No test gives this a value, so an item bound to it must not show up in any URL.
    TOptionalValue<FWideString> Unset;
    FWideString Name;
    // Its Kind decides which of its members is sent; with the default kind the request gets no
    // body.
    FWebContent Content;
};

// Writes the whole JSON body, including the outer braces. Members appear in the order of these
// calls, which the expected bodies rely on.
void WriteEcho(FJsonTextWriter& Writer, const FEchoParams& Params)
{
    Writer.StartObject();
    WriteJsonKey(Writer, u"name");
    WriteJsonString(Writer, Params.Name);
    FJsonWriter::WriteStringArrayField(Writer, FWideString(u"tags"), Params.Tags);
    Writer.EndObject();
}

// A converter passed to Item in place of the default text. The form operation binds bFlag twice,
// so true comes out once as "true" and once as "ON".
FWideString FlagText(const bool& bFlag)
{
    return FWideString(bFlag ? u"ON" : u"OFF");
}

// Adds the operation's own properties to its completion report, where Name comes before the
// correlation id.
void AddEchoProperties(const FEchoParams& Params, FJsonMemberMap& Properties)
{
    Properties.Add(FWideString(u"Name"), FJsonVariant(Params.Name));
}

// An operation is pure description: constant members that BuildWebOperation reads in place of
// handwritten steps. The order within each tuple is the order in the request. It names no
// Response, so its result is a plain bool and the body of a good answer is not looked at.
struct FEchoFormOperation : FWebOperationDefaults
{
    using ParamsType = FEchoParams;
    static constexpr const char16_t* ServiceName = u"SDKConfig";
    static constexpr const char16_t* OperationName = u"EchoForm";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    // The name in braces must match that of the PathSegment below. A placeholder without a value
    // would be sent as literal text.
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/echo";
    static constexpr auto Path = std::make_tuple(PathSegment(u"deployment", &ParamsType::Deployment));
    // Covers the kinds of member a query item can take: a list, a boolean, a boolean with a
    // converter, both integer widths, and an optional that stays unset.
    static constexpr auto Query =
        std::make_tuple(Item(u"tag", &ParamsType::Tags), Item(u"flag", &ParamsType::bFlag),
                        Item(u"mode", &ParamsType::bFlag, &FlagText), Item(u"count", &ParamsType::Count),
                        Item(u"big", &ParamsType::Big), Item(u"unset", &ParamsType::Unset));
    static constexpr auto Headers = std::make_tuple(Header(u"x-vell-locks", &ParamsType::Lock));
    // Form items use the same encoder as the query, so a space in the body is "+" as well.
    static constexpr auto Body = FormBody(Item(u"name", &ParamsType::Name), Item(u"count", &ParamsType::Count));
    static constexpr auto RequestProperties = &AddEchoProperties;
};

// The JSON counterpart. Its only query item stays unset, so its URL must have no "?".
struct FEchoJsonOperation : FWebOperationDefaults
{
    using ParamsType = FEchoParams;
    static constexpr const char16_t* ServiceName = u"SDKConfig";
    static constexpr const char16_t* OperationName = u"EchoJson";
    static constexpr EWebVerb Verb = EWebVerb::Put;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/echo/{user}";
    static constexpr auto Path =
        std::make_tuple(PathSegment(u"deployment", &ParamsType::Deployment), PathSegment(u"user", &ParamsType::User));
    static constexpr auto Query = std::make_tuple(Item(u"unset", &ParamsType::Unset));
    // This header has a fixed text and does not come from a parameter, so each request of the
    // operation carries it.
    static constexpr auto Headers = std::make_tuple(Header(u"Accept-Language", u"en"));
    static constexpr auto Body = JsonBody(&WriteEcho);
    static constexpr const char16_t* Accept = u"application/json";
    // The model is the single member "name", and it is required: any answer without it as a text
    // is unrecognized, an empty one included.
    static constexpr TWebReadMember<FWideString> Response{u"name", &TryReadJsonString};
};

// Has the same path as the JSON operation but is a DELETE, so the user id that is acceptable there
// is refused here.
struct FEchoDeleteOperation : FWebOperationDefaults
{
    using ParamsType = FEchoParams;
    static constexpr const char16_t* ServiceName = u"SDKConfig";
    static constexpr const char16_t* OperationName = u"EchoDelete";
    static constexpr EWebVerb Verb = EWebVerb::Delete;
    static constexpr const char16_t* PathTemplate = u"/v1/{deployment}/echo/{user}";
    static constexpr auto Path =
        std::make_tuple(PathSegment(u"deployment", &ParamsType::Deployment), PathSegment(u"user", &ParamsType::User));
    static constexpr FWebFormTypeOnly Body{};
};

// Sends raw content and takes the answer as bytes. An empty 204 is therefore a success, where the
// JSON operation reports an unrecognized response. The template has no placeholders, so no Path is
// given.
struct FEchoContentOperation : FWebOperationDefaults
{
    using ParamsType = FEchoParams;
    static constexpr const char16_t* ServiceName = u"SDKConfig";
    static constexpr const char16_t* OperationName = u"EchoContent";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/v6/echo/";
    static constexpr auto Body = ContentBody(&ParamsType::Content);
    static constexpr FWebReadBytes Response{};
};

class WebOperationBuilder : public TavTest::FWebRecordingTest
{
protected:
    // Builds an operation with a completion that appends each result code to Codes, retry notices
    // included. The completion keeps the pointer, so the vector must outlive the request's last
    // callback. Without a vector the results are dropped.
    template <typename OperationType>
    FHttpRequestPtr Build(const FEchoParams& Params, std::vector<int32>* Codes = nullptr)
    {
        return BuildWebOperation<OperationType>(*Platform, Params,
                                                TWebOperationCompletion<TWebModelOf<OperationType>>(
                                                    [Codes](TWebResult<TWebModelOf<OperationType>>& Result)
                                                    {
                                                        if (Codes)
                                                            Codes->push_back(Result.GetResultCode());
                                                    }),
                                                FWebOperationProgress());
    }
};

// The deployment id stays unset, so the query holds the platform alone. The conditional header is
// written before Accept.
TEST_F(WebOperationBuilder, SdkConfigRoutesSetUrlVerbAndHeadersInOrder)
{
    FGetProductConfigRouteParams Product;
    Product.ProductId = FWideString(u"p1");
    Product.PlatformId = FWideString(u"Windows");
    Product.IfNoneMatch = FWideString(u"42");
    ASSERT_TRUE(SDKConfigWebApi::GetProductConfigRoute(
        *Platform, Product, TWebOperationCompletion<FSDKConfigModel>([](TWebResult<FSDKConfigModel>&) {})));
    EXPECT_EQ(Requests, (FJournal{"url https://base.test/v1/product/p1?platformId=Windows", "verb GET",
                                  "If-None-Match: 42", "Accept: application/json"}));

    // The journal keeps growing across requests, so it is emptied before the next one is built.
    Requests.clear();
    ASSERT_TRUE(SDKConfigWebApi::GetPlatformConfigRoute(
        *Platform, FGetPlatformConfigRouteParams(),
        TWebOperationCompletion<FSDKConfigModel>([](TWebResult<FSDKConfigModel>&) {})));
    EXPECT_EQ(Requests, (FJournal{"url https://base.test/v1/default", "verb GET", "Accept: application/json"}));
}

TEST_F(WebOperationBuilder, BodyKindsQueryKindsAndOptionalHeaders)
{
    FEchoParams Params;
    Params.Deployment = FWideString(u"dep 1");
    Params.Lock = FWideString();
    Params.Tags = TArray<FWideString>{FWideString(u"a b"), FWideString(u"c&d"), FWideString(u"\u00e9")};
    Params.bFlag = true;
    Params.Count = -7;
    // This is 2^53 + 1. The exact digits in the expected URL show that the value does not pass
    // through a double.
    Params.Big = 9007199254740993LL;
    Params.Name = FWideString(u"N a/m");
    ASSERT_TRUE(Build<FEchoFormOperation>(Params));
    // The same kind of text is encoded by place: the space is %20 in the path and "+" in the query
    // and the form body. The lock header is sent although its value is empty.
    EXPECT_EQ(Requests, (FJournal{"url https://base.test/v1/dep%201/echo?tag=a+b&tag=c%26d&tag=%C3%A9&flag=true&"
                                  "mode=ON&count=-7&big=9007199254740993",
                                  "verb POST", "x-vell-locks: ", "body name=N+a%2Fm&count=-7",
                                  "Content-Type: application/x-www-form-urlencoded"}));

    Requests.clear();
    Params.Lock.Reset();
    ASSERT_TRUE(Build<FEchoJsonOperation>(Params));
    // The invalid user id leaves a trailing slash, which a PUT allows. The "?" in the tags comes
    // from the journal's narrow text; FormAndJsonBodiesOnTheWire finds a letter like this one
    // whole in the body that was sent.
    EXPECT_EQ(Requests, (FJournal{"url https://base.test/v1/dep%201/echo/", "verb PUT", "Accept-Language: en",
                                  "body {\"name\":\"N a/m\",\"tags\":[\"a b\",\"c&d\",\"?\"]}",
                                  "Content-Type: application/json", "Accept: application/json"}));

    // Content variants: always octet-stream, also with nothing to send; no Accept without a JSON reader.
    Requests.clear();
    ASSERT_TRUE(Build<FEchoContentOperation>(Params));
    Params.Content.Kind = FWebContent::EKind::Bytes;
    Params.Content.Bytes = TArray<uint8>{1, 2, 3};
    ASSERT_TRUE(Build<FEchoContentOperation>(Params));
    Params.Content.Kind = FWebContent::EKind::Text;
    Params.Content.Text = FWideString(u"hi");
    ASSERT_TRUE(Build<FEchoContentOperation>(Params));
    // The journal was not cleared between the three builds, so they follow each other here. The
    // first has no content and sets the type without any body.
    EXPECT_EQ(
        Requests,
        (FJournal{"url https://base.test/v6/echo/", "verb POST", "Content-Type: application/octet-stream",
                  "url https://base.test/v6/echo/", "verb POST", "bytes 3", "Content-Type: application/octet-stream",
                  "url https://base.test/v6/echo/", "verb POST", "body hi", "Content-Type: application/octet-stream"}));
}

TEST_F(WebOperationBuilder, RequestsThatAreNotMade)
{
    FEchoParams Params;
    Params.Deployment = FWideString(u"d");
    // A DELETE with an invalid id would reach the collection: no request, one Warning.
    EXPECT_FALSE(Build<FEchoDeleteOperation>(Params));
    EXPECT_EQ(CountLines(u"No request made: a path value cannot be sent (empty segment). ServiceName=[SDKConfig], "
                         u"OperationName=[EchoDelete]"),
              1);
    // The user id plays no part here, as the form operation has only the deployment in its path.
    Params.Deployment = FWideString(u"..");
    EXPECT_FALSE(Build<FEchoFormOperation>(Params));
    EXPECT_EQ(CountLines(u"(dot segment)"), 1);
    // Paths are checked before anything is set on a request, so a refusal records not even a URL.
    EXPECT_TRUE(Requests.empty());

    // The platform gives no request: neither does the builder.
    Params.Deployment = FWideString(u"d");
    // When the platform hands out no request, the builder must return null and not set steps on
    // it.
    Platform->bNoRequests = true;
    EXPECT_FALSE(Build<FEchoFormOperation>(Params));
}

TEST_F(WebOperationBuilder, HandlersDeliverThenReportWithTheirStatusTexts)
{
    struct FCase
    {
        int32 Status; // 0: no response
        const char* Body;
        bool bJsonOperation;
        int32 Code;
        const char* Metric;
    };
    // Where a model is expected, an empty body is an error even with 204, and "[1]" fails although
    // it is valid JSON. A 304 is its own result and its body is not read. With no response at all
    // the report shows status 0.
    const FCase Cases[] = {
        {200, "{\"name\":\"x\"}", true, TAV_Success, "complete SDKConfig EchoJson 200 success"},
        {200, "", true, TAV_UnrecognizedResponse, "complete SDKConfig EchoJson 200 model_deserialization_failure"},
        {204, "", true, TAV_UnrecognizedResponse, "complete SDKConfig EchoJson 204 model_deserialization_failure"},
        {200, "[1]", true, TAV_UnrecognizedResponse, "complete SDKConfig EchoJson 200 model_deserialization_failure"},
        {204, "", false, TAV_Success, "complete SDKConfig EchoContent 204 success"},
        {304, "", true, TAV_NoChange, "complete SDKConfig EchoJson 304 not_modified"},
        {0, "", true, TAV_NoConnection, "complete SDKConfig EchoJson 0 no_connection"},
    };
    FEchoParams Params;
    for (const FCase& Case : Cases)
    {
        std::vector<int32> Codes;
        Metrics.clear();
        // Both operations take the same parameters and return the same request type, so one pass
        // can drive either.
        const FHttpRequestPtr Request = Case.bJsonOperation ? Build<FEchoJsonOperation>(Params, &Codes)
                                                            : Build<FEchoContentOperation>(Params, &Codes);
        ASSERT_TRUE(Request);
        const FHttpResponsePtr Response =
            Case.Status ? FHttpResponsePtr(MakeShared<FCannedResponse>(Case.Status, Case.Body)) : FHttpResponsePtr();
        // Calls the bound handler directly in place of the transport. The last argument says
        // whether the exchange succeeded, and is false along with the null response.
        Request->OnProcessRequestComplete().Invoke(Request, Response, Case.Status != 0);
        EXPECT_EQ(Codes, std::vector<int32>{Case.Code}) << Case.Metric;
        EXPECT_EQ(Metrics, FJournal{Case.Metric});
    }
    // Two of the rows match, the empty body and "[1]", both with status 200. The 204 row logs its
    // own status and is not counted. The URL is redacted, and the id is UNSET because no
    // correlation header was given.
    EXPECT_EQ(CountLines(u"Received successful response code from backend, but failed to deserialize payload. "
                         u"ServiceName=[SDKConfig], OperationName=[EchoJson], Url=[<Redacted>], HttpStatus=[200], "
                         u"CorrId=[UNSET]"),
              2);

    // The correlation id and the operation's own properties go with the report.
    std::vector<int32> Codes;
    Metrics.clear();
    const FHttpRequestPtr Request = Build<FEchoFormOperation>(Params, &Codes);
    // The header is set after the build, so the report must read it from the request when the
    // answer comes and not when the handlers are bound.
    Request->SetHeader(u"X-Vell-Correlation-ID", u"corr-1");
    // Each retry notice reaches the completion and gives a report of its own; neither ends the
    // operation.
    Request->OnRequestWillRetry().Invoke(Request, MakeShared<FCannedResponse>(503, ""), 1.0f);
    Request->OnRequestWillRetry().Invoke(Request, MakeShared<FCannedResponse>(503, ""), 1.0f);
    // This operation reads no model, so a body that is not JSON still gives a success.
    Request->OnProcessRequestComplete().Invoke(Request, MakeShared<FCannedResponse>(200, "not json"), true);
    EXPECT_EQ(Codes, (std::vector<int32>{TAV_OperationWillRetry, TAV_OperationWillRetry, TAV_Success}));
    EXPECT_EQ(Metrics,
              (FJournal{"retry SDKConfig EchoForm", "retry SDKConfig EchoForm",
                        "complete SDKConfig EchoForm 200 success {\"Name\":\"\",\"CorrelationId\":\"corr-1\"}"}));
}

// A completion that ends its task unbinds the request's delegates while the handler runs; an unbound completion
// is skipped and the report still made; with the platform gone results still arrive and nothing is reported.
TEST_F(WebOperationBuilder, CompletionsThatUnbindMissingCompletionsAndAGonePlatform)
{
    FEchoParams Params;
    int Calls = 0;
    // The lambda captures Request by reference because the variable gets its value only when this
    // call returns. It is set by the time the handler is invoked.
    FHttpRequestPtr Request =
        BuildWebOperation<FEchoJsonOperation>(*Platform, Params,
                                              TWebOperationCompletion<FWideString>(
                                                  [&Calls, &Request](TWebResult<FWideString>&)
                                                  {
                                                      ++Calls;
                                                      // This unbinds the delegate whose handler is running
                                                      // now. The handler still has a report to make
                                                      // afterwards, so what it needs must not be lost with
                                                      // the delegate.
                                                      Request->OnProcessRequestComplete().Unbind();
                                                      Request->OnRequestWillRetry().Unbind();
                                                  }),
                                              FWebOperationProgress());
    Request->OnProcessRequestComplete().Invoke(Request, MakeShared<FCannedResponse>(200, "{\"name\":\"x\"}"), true);
    EXPECT_EQ(Calls, 1);
    EXPECT_EQ(Metrics, FJournal{"complete SDKConfig EchoJson 200 success"});
    Metrics.clear();
    Request = BuildWebOperation<FEchoJsonOperation>(*Platform, Params,
                                                    TWebOperationCompletion<FWideString>(
                                                        [&Calls, &Request](TWebResult<FWideString>&)
                                                        {
                                                            ++Calls;
                                                            // The same step during a retry notice, with no
                                                            // response object. The retry report must still be
                                                            // made.
                                                            Request->OnRequestWillRetry().Unbind();
                                                        }),
                                                    FWebOperationProgress());
    Request->OnRequestWillRetry().Invoke(Request, FHttpResponsePtr(), 1.0f);
    // The counter covers both requests: one final result and one retry.
    EXPECT_EQ(Calls, 2);
    EXPECT_EQ(Metrics, FJournal{"retry SDKConfig EchoJson"});

    Metrics.clear();
    Request = BuildWebOperation<FEchoJsonOperation>(*Platform, Params, TWebOperationCompletion<FWideString>(),
                                                    FWebOperationProgress());
    // The unbound completion is skipped and not called. The body "gone" is no JSON, which gives
    // the report its status text.
    Request->OnProcessRequestComplete().Invoke(Request, MakeShared<FCannedResponse>(404, "gone"), true);
    EXPECT_EQ(Metrics, FJournal{"complete SDKConfig EchoJson 404 error_response_not_json"});

    Metrics.clear();
    std::vector<int32> Codes;
    Request = Build<FEchoJsonOperation>(Params, &Codes);
    // The request was built while the platform was alive and is answered after it has gone. The
    // handlers must neither keep the platform alive nor use it after its end, yet still deliver
    // both codes.
    Platform->Shutdown();
    Platform.Reset();
    Request->OnRequestWillRetry().Invoke(Request, FHttpResponsePtr(), 1.0f);
    Request->OnProcessRequestComplete().Invoke(Request, MakeShared<FCannedResponse>(200, "{\"name\":\"x\"}"), true);
    EXPECT_EQ(Codes, (std::vector<int32>{TAV_OperationWillRetry, TAV_Success}));
    EXPECT_TRUE(Metrics.empty());
}

// ---- On the wire, against the local backend
// ---------------------------------------------------------------------------

class WebOperationWire : public TavTest::FProcessLogTest
{
protected:
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        // Drops the requests recorded for earlier tests, so the log belongs to this one.
        Backend().Clear();
        // Points the service at the local backend and allows its host. Status 503 is retried at
        // most twice, with a short backoff so that the retry tests stay quick. These settings go
        // in before the platform is made below.
        const std::string Text = "[SDKConfig]\nBaseUrl=\"" + Backend().Url() +
                                 "\"\n[HTTP]\nAllowedDomains=127.0.0.1\n[BaseService]\nHttpRetryResponseCodes=503\n"
                                 "HttpRetryBackoffMaxSeconds=0.05\nHttpRetryLimit=2\n";
        Config.Add(*Wide(Text));
        Made = std::make_unique<TavTest::FTestPlatform>();
        ASSERT_TRUE(Made->Platform);
    }
    void TearDown() override
    {
        // Order matters here: the platform ends first, while the HTTP module that its requests use
        // is still loaded, and the base fixture comes last.
        Made.reset();
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }
    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }

    // Sends the request and drives the transport until the final result; the codes the completion saw.
    void Run(const FHttpRequestPtr& Request, const std::vector<int32>& Codes)
    {
        // A failed assertion leaves only this function; the calling test goes on and finds Codes
        // empty.
        ASSERT_TRUE(Request);
        Request->SetHeader(u"Authorization", (*Made)->GetBasicAuthorization());
        ASSERT_TRUE(Request->ProcessRequest());
        // The steady clock does not jump when the system time changes, so the limit is a true 20
        // seconds.
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Goes on while there is no code yet or the last one is a retry notice. After {WillRetry,
        // WillRetry} it keeps waiting; a success or error code added after those ends it.
        while ((Codes.empty() || Codes.back() == TAV_OperationWillRetry) && std::chrono::steady_clock::now() < Deadline)
        {
            // Nothing else moves the work forward on this thread: the ticker drives the transport,
            // and the retry manager's Update sends what is due again.
            FDelegateTicker::GetCoreTicker()->Tick(0.01f);
            (*Made)->GetHttpRetryManager()->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(!Codes.empty() && Codes.back() != TAV_OperationWillRetry) << "no final result in 20 s";
    }
    // Returns the newest entry of the backend's request log. With an empty or unreadable log it
    // records a failure and returns an empty value, so the caller can go on without indexing into
    // nothing.
    FJsonVariant LastRequest() const
    {
        FJsonVariant Log;
        const std::string Text = Backend().Requests();
        EXPECT_TRUE(FJsonVariant::ParseUtf8Bytes(reinterpret_cast<const uint8*>(Text.data()), int64(Text.size()), Log));
        EXPECT_TRUE(Log.GetArray() && Log.GetArray()->Num() > 0) << Text;
        return Log.GetArray() && Log.GetArray()->Num() > 0 ? (*Log.GetArray())[Log.GetArray()->Num() - 1]
                                                           : FJsonVariant();
    }
    // The result of the read is ignored, so a missing member gives an empty string. The text is
    // narrowed, and letters above ASCII become "?".
    static std::string Member(const FJsonVariant& Value, const char16_t* Name)
    {
        FWideString Text;
        Value.GetMember(Name).TryGetString(Text);
        return Narrow(Text);
    }
    // The status texts of the completion reports so far.
    std::vector<std::string> StatusTexts() const
    {
        // Collects the StatusText attribute of each completion event the platform has recorded
        // since it was made. Retry events have another name and are passed over.
        std::vector<std::string> Out;
        const auto Analytics = Made->Platform->GetComponent<Vell::Tarnwick::FAnalyticsClient>();
        for (const Vell::Tarnwick::FRecordedAnalyticsEvent& Event : Analytics->GetRecordedEvents())
        {
            if (Event.Name == FWideString(u"DEVERU.HTTP.Complete"))
            {
                for (const FAnalyticsAttribute& Attribute : Event.Attributes)
                {
                    if (Attribute.Name == FWideString(u"StatusText"))
                        Out.push_back(Narrow(Attribute.Value));
                }
            }
        }
        return Out;
    }

    // Declared before the platform, so the settings also outlive it when the members are
    // destroyed.
    TavTest::FTestConfigStore Config{u"WebOperationFrameTest.ini"};
    std::unique_ptr<TavTest::FTestPlatform> Made;
};

TEST_F(WebOperationWire, ProductRouteQueryHeadersAndEncodedPath)
{
    FGetProductConfigRouteParams Params;
    // Contains the characters that would split or cut a path. The id must arrive as one segment,
    // with its space as %20 and U+00E9 as its two UTF-8 bytes.
    Params.ProductId = FWideString(u"a b/c?d#e%\u00e9");
    Params.DeploymentId = FWideString(u"dep&1");
    Params.IfNoneMatch = FWideString(u"17");
    std::vector<int32> Codes;
    // The vector that the completion fills is the one Run watches to know when to stop.
    Run(SDKConfigWebApi::GetProductConfigRoute(
            *Made->Platform, Params,
            TWebOperationCompletion<FSDKConfigModel>([&Codes](TWebResult<FSDKConfigModel>& Result)
                                                     { Codes.push_back(Result.GetResultCode()); })),
        Codes);
    // The backend wants the Connect token there: the request itself is what this shows.
    EXPECT_EQ(Codes, std::vector<int32>{TAV_InvalidCredentials}) << Backend().Requests();
    const FJsonVariant Sent = LastRequest();
    EXPECT_EQ(Member(Sent, u"route"), "product");
    EXPECT_EQ(Member(Sent, u"raw_path"), "/v1/product/a%20b%2Fc%3Fd%23e%25%C3%A9");
    EXPECT_EQ(Member(Sent, u"raw_query"), "deploymentId=dep%261");
    EXPECT_EQ(Member(Sent.GetMember(u"headers"), u"If-None-Match"), "17");
    EXPECT_EQ(Member(Sent.GetMember(u"headers"), u"Accept"), "application/json");
}

TEST_F(WebOperationWire, FormAndJsonBodiesOnTheWire)
{
    FEchoParams Params;
    Params.Deployment = FWideString(u"d");
    // Two equal values check that a repeated item is not merged: both tags must arrive.
    Params.Tags = TArray<FWideString>{FWideString(u"x y"), FWideString(u"x y")};
    Params.Name = FWideString(u"caf\u00e9 & co");
    std::vector<int32> Codes;
    Run(BuildWebOperation<FEchoFormOperation>(
            *Made->Platform, Params,
            TWebOperationCompletion<bool>([&Codes](TWebResult<bool>& Result)
                                          { Codes.push_back(Result.GetResultCode()); }),
            FWebOperationProgress()),
        Codes);
    // The backend answers not found, but it has logged the request, and that log is what the next
    // checks read.
    EXPECT_EQ(Codes, std::vector<int32>{TAV_NotFound});
    FJsonVariant Sent = LastRequest();
    EXPECT_EQ(Member(Sent, u"method"), "POST");
    EXPECT_EQ(Member(Sent, u"raw_query"), "tag=x+y&tag=x+y&flag=false&mode=OFF&count=0&big=0");
    EXPECT_EQ(Member(Sent, u"body"), "name=caf%C3%A9+%26+co&count=0");
    EXPECT_EQ(Member(Sent.GetMember(u"headers"), u"Content-Type"), "application/x-www-form-urlencoded");

    // Needed before the second Run. The final code left from the first would end its wait at once,
    // before any answer came.
    Codes.clear();
    Run(BuildWebOperation<FEchoJsonOperation>(
            *Made->Platform, Params,
            TWebOperationCompletion<FWideString>([&Codes](TWebResult<FWideString>& Result)
                                                 { Codes.push_back(Result.GetResultCode()); }),
            FWebOperationProgress()),
        Codes);
    Sent = LastRequest();
    EXPECT_EQ(Member(Sent, u"method"), "PUT");
    EXPECT_EQ(Member(Sent, u"raw_path"), "/v1/d/echo/");
    // The body is compared as wide text because Member would turn U+00E9 into "?" and hide whether
    // it was sent whole.
    FWideString Body;
    Sent.GetMember(u"body").TryGetString(Body);
    EXPECT_EQ(Body, FWideString(u"{\"name\":\"caf\u00e9 & co\",\"tags\":[\"x y\",\"x y\"]}"));
    EXPECT_EQ(Member(Sent.GetMember(u"headers"), u"Content-Type"), "application/json");
}

// The backend's fault control on the platform route: each answer ends in its result code and status text.
TEST_F(WebOperationWire, BackendAnswersBecomeResultCodes)
{
    struct FCase
    {
        int Status; // -1: the connection is dropped
        // Goes between quotes into the control request's JSON, so quotes and backslashes in it are
        // escaped once more than in the answer itself.
        const char* Body;
        const char* ContentType;
        std::vector<int32> Codes;
        const char* StatusText;
    };
    // For 503 the backend fails twice and then answers normally, so two retry notices come before
    // the success. A body that starts with a byte order mark still reads. An error body without
    // JSON keeps the code of its status, while a JSON one supplies the status text through its
    // errorCode.
    const FCase Cases[] = {
        {503, "", "application/json", {TAV_OperationWillRetry, TAV_OperationWillRetry, TAV_Success}, "success"},
        {304, "", "application/json", {TAV_NoChange}, "not_modified"},
        {204, "", "application/json", {TAV_UnrecognizedResponse}, "model_deserialization_failure"},
        {200, "", "application/json", {TAV_UnrecognizedResponse}, "model_deserialization_failure"},
        {200, "{not json", "application/json", {TAV_UnrecognizedResponse}, "model_deserialization_failure"},
        {200, "\\ufeff{\\\"client\\\":{},\\\"watermark\\\":5}", "application/json", {TAV_Success}, "success"},
        {404, "no such thing", "text/plain", {TAV_NotFound}, "error_response_not_json"},
        {500, "<html><body>oops</body></html>", "text/html", {TAV_UnrecognizedResponse}, "error_response_not_json"},
        {403,
         "{\\\"errorCode\\\":\\\"errors.com.vaverazid.common.missing_permission\\\"}",
         "application/json",
         {TAV_MissingPermissions},
         "errors.com.vaverazid.common.missing_permission"},
        {-1,
         "",
         "application/json",
         {TAV_OperationWillRetry, TAV_OperationWillRetry, TAV_NoConnection},
         "no_connection"},
    };
    // One platform serves all the rows and its events add up. The expected list therefore grows
    // with each row and is compared whole, which also shows that each row makes exactly one
    // completion report, however many retries it had.
    std::vector<std::string> Expected;
    for (const FCase& Case : Cases)
    {
        Backend().Clear();
        // The number of injected answers depends on the row. Two 503s use up the two retries and
        // leave the third attempt to succeed. A dropped connection has three attempts, each of
        // which libcurl may repeat once, so six drops cover them all.
        const std::string Extra =
            std::string(",\"content_type\":\"") + Case.ContentType + "\"" + (Case.Status < 0 ? ",\"drop\":true" : "");
        // Dropped for every attempt the policy makes (libcurl also repeats a request once by itself when a
        // reused connection was closed under it).
        Backend().Inject("platform",
                         Case.Status == 503 ? 2
                         : Case.Status < 0  ? 6
                                            : 1,
                         Case.Status < 0 ? 500 : Case.Status, std::string("\"") + Case.Body + "\"", Extra);
        std::vector<int32> Codes;
        FGetPlatformConfigRouteParams Params;
        Params.PlatformId = FWideString(u"WIN");
        // Starts below any accepted value, so the check for zero or more can pass only if a model
        // was delivered.
        int64 Watermark = -1;
        Run(SDKConfigWebApi::GetPlatformConfigRoute(*Made->Platform, Params,
                                                    TWebOperationCompletion<FSDKConfigModel>(
                                                        [&](TWebResult<FSDKConfigModel>& Result)
                                                        {
                                                            Codes.push_back(Result.GetResultCode());
                                                            // Retry notices and errors carry no model, so the
                                                            // value is read only when there is one.
                                                            if (Result.IsValue())
                                                                Watermark = Result.GetValue().Watermark;
                                                        })),
            Codes);
        EXPECT_EQ(Codes, Case.Codes) << Case.Status << " " << Case.Body;
        if (Case.Codes.back() == TAV_Success)
        {
            EXPECT_GE(Watermark, 0);
        }
        Expected.push_back(Case.StatusText);
        EXPECT_EQ(StatusTexts(), Expected) << Case.Status << " " << Case.Body;
    }
}
} // namespace
