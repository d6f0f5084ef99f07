/// \file Tests of the attribute map's orders, the lobby JSON form of attributes (key case, kind letters, number
/// conversions, the round trip of every kind), value matching and the public copies with their release.
#include "Sdk/Services/Lobby/LobbyAttributes.h"

#include "Support/CountingAllocator.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace Vell::Tarnwick;

namespace
{
std::u16string Written(const FAttributeMap& Map)
{
    FJsonTextWriter Writer;
    WriteAttributesJson(Writer, nullptr, Map);
    return std::u16string(Writer.GetText(), Writer.GetLength());
}

FJsonVariant Parse(const char16_t* Text)
{
    FJsonVariant Value;
    EXPECT_TRUE(FJsonVariant::ParseWideText(FWideString(Text), Value)) << "bad test JSON";
    return Value;
}

std::u16string Keys(const FAttributeMap& Map)
{
    std::u16string Out;
    Map.ForEachInOrder(
        [&Out](const FAttributeMap::FPair& Pair)
        {
            Out += *Pair.Key;
            Out += u' ';
        });
    return Out;
}

void Add(FAttributeMap& Map, const char16_t* Key, FAttributeValue Value, int32 Visibility = 0)
{
    Map.AddOrReplace(FWideString(Key), std::move(Value), Visibility);
}
} // namespace

TEST(AttributeMap, JsonFollowsSlotsWithFreedSlotsReusedWhileIndexesFollowFirstAddition)
{
    FAttributeMap Map;
    Add(Map, u"a", FAttributeValue::MakeInt64(1));
    Add(Map, u"b", FAttributeValue::MakeInt64(2));
    Add(Map, u"c", FAttributeValue::MakeInt64(3));
    EXPECT_TRUE(Map.Remove(FWideString(u"B")));
    Add(Map, u"d", FAttributeValue::MakeInt64(4));
    EXPECT_EQ(Written(Map), u"{\"A_l\":1,\"D_l\":4,\"C_l\":3}");
    EXPECT_EQ(Keys(Map), u"a c d ");
    EXPECT_EQ(FWideString(Map.FindByIndex(2)->Key), FWideString(u"d"));
    EXPECT_EQ(Map.FindByIndex(3), nullptr);
    EXPECT_EQ(Map.FindByIndex(-1), nullptr);

    // Replacing keeps the stored letter case and the place.
    Add(Map, u"A", FAttributeValue::MakeString(FWideString(u"x")), 1);
    EXPECT_EQ(Keys(Map), u"a c d ");
    EXPECT_EQ(Map.Find(FWideString(u"a"))->Visibility, 1);
    EXPECT_FALSE(Map.Remove(FWideString(u"zz")));

    // A copy keeps entries, layout and order.
    FAttributeMap Copy;
    Copy.CopyAssign(Map);
    EXPECT_EQ(Written(Copy), Written(Map));
    EXPECT_EQ(Keys(Copy), Keys(Map));
}

TEST(AttributeMap, WriterSendsSharedEntriesOnlyInUpperCase)
{
    FAttributeMap Map;
    EXPECT_EQ(Written(Map), u"{}");
    Add(Map, u"hidden", FAttributeValue::MakeBool(true), 1);
    EXPECT_EQ(Written(Map), u"{}");
    Add(Map, u"level", FAttributeValue::MakeInt64(7));
    Add(Map, u"Map\u00e9", FAttributeValue::MakeString(FWideString()));
    Add(Map, u"ok", FAttributeValue::MakeBool(false));
    FAttributeValue Unknown = FAttributeValue::MakeInt64(1);
    Unknown.Kind = 9;
    Add(Map, u"odd", std::move(Unknown));
    EXPECT_EQ(Written(Map), u"{\"LEVEL_l\":7,\"MAP\u00e9_s\":\"\",\"OK_b\":false}");

    FJsonTextWriter Writer;
    Writer.StartObject();
    const FWideString Key(u"attributes");
    WriteAttributesJson(Writer, &Key, Map);
    Writer.EndObject();
    EXPECT_EQ(std::u16string(Writer.GetText(), Writer.GetLength()),
              u"{\"attributes\":{\"LEVEL_l\":7,\"MAP\u00e9_s\":\"\",\"OK_b\":false}}");
}

using AttributeReader = TavTest::FProcessLogTest;

TEST_F(AttributeReader, KeyRulesAndKindLetters)
{
    struct FCase
    {
        const char16_t* Json;
        const char16_t* Expected; // "key=kind:value ..." in index order
        int32 Warnings;
    };
    const FCase Cases[] = {
        {u"{\"ab\":true,\"_b\":true,\"a_b\":true}", u"a=0:1 ", 2},
        {u"{\"x_B\":true,\"x_q\":1,\"x_i\":1}", u"", 0},
        {u"{\"n_l\":\"5\",\"t_s\":5,\"u_l\":null,\"v_d\":[1]}", u"", 0},
        {u"{\"d_d\":true,\"h_b\":0.5,\"z_b\":0.000000001,\"i_l\":true}", u"d=2:1 h=0:1 z=0:0 i=1:1 ", 0},
        {u"{\"Level_l\":1,\"level_l\":2}", u"level=1:2 ", 0},
        {u"{\"level_l\":1,\"Level_s\":\"x\"}", u"level=3:x ", 0},
        {u"{\"e_s\":\"\",\"near_l\":4.999999999}", u"e=3: near=1:5 ", 0},
    };
    for (const FCase& Case : Cases)
    {
        FAttributeMap Map;
        ReadAttributesJson(Parse(Case.Json), Map);
        std::u16string Got;
        for (int32 Index = 0; Index < Map.Num(); ++Index)
        {
            const auto* Pair = Map.FindByIndex(Index);
            const FAttributeValue& Value = Pair->Value.Value;
            Got += *Pair->Key;
            Got += u'=';
            Got += char16_t(u'0' + Value.Kind);
            Got += u':';
            switch (Value.GetKind())
            {
            case EAttributeKind::Bool:
                Got += Value.BoolValue ? u"1" : u"0";
                break;
            case EAttributeKind::Int64:
                Got += *FWideString::Sprintf(u"%lld", static_cast<long long>(Value.Int64Value));
                break;
            case EAttributeKind::Double:
                Got += *FWideString::Sprintf(u"%g", Value.DoubleValue);
                break;
            case EAttributeKind::String:
                Got += *Value.StringValue;
                break;
            }
            Got += u' ';
            EXPECT_EQ(Pair->Value.Visibility, 0);
        }
        EXPECT_EQ(Got, Case.Expected) << std::string(Case.Json,
                                                     Case.Json + std::char_traits<char16_t>::length(Case.Json));
        const auto Lines = TakeCategoryTexts("LogTAVLobby");
        EXPECT_EQ(static_cast<int32>(Lines.size()), Case.Warnings);
    }

    // Malformed names are logged whole.
    FAttributeMap Map;
    ReadAttributesJson(Parse(u"{\"ab\":1}"), Map);
    const auto Lines = TakeCategoryTexts("LogTAVLobby");
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0], u"Malformed lobby attribute key: ab, ignoring.");
}

namespace
{
// Every entry in index order with its kind, visibility and value, then the address when there was one.
std::u16string Described(const FAttributeMap& Map, bool bAddress, const FAttributeValue& Address)
{
    auto Value = [](const FAttributeValue& Of)
    {
        switch (Of.GetKind())
        {
        case EAttributeKind::Bool:
            return std::u16string(Of.BoolValue ? u"true" : u"false");
        case EAttributeKind::Int64:
            return std::u16string(*FWideString::Sprintf(u"%lld", static_cast<long long>(Of.Int64Value)));
        case EAttributeKind::Double:
            return std::u16string(*FWideString::Sprintf(u"%.17g", Of.DoubleValue));
        case EAttributeKind::String:
            return u"\"" + std::u16string(*Of.StringValue) + u"\"";
        }
        return std::u16string(u"?");
    };
    std::u16string Out;
    for (int32 Index = 0; Index < Map.Num(); ++Index)
    {
        const FAttributeMap::FPair* Pair = Map.FindByIndex(Index);
        Out += std::u16string(*Pair->Key) + u"=" + char16_t(u'0' + Pair->Value.Value.Kind) +
               char16_t(u'0' + Pair->Value.Visibility) + Value(Pair->Value.Value) + u" ";
    }
    if (bAddress)
        Out += u"address=" + std::u16string(1, char16_t(u'0' + Address.Kind)) + Value(Address);
    return Out;
}
} // namespace

// Moving a session document's keys and texts out gives what copying them gives: entries, order, values, address
// and lines, onto a map already holding some; the members are left empty and the lookups by any case still work.
TEST_F(AttributeReader, SessionReaderTakingTheMembersMatchesTheCopyingOne)
{
    const char16_t* Cases[] = {
        (u"{\"lvl_l\":3,\"_s\":\"x\",\"ab\":1,\"a_s\":\"t\",\"address_s\":\"1.2.3.4:5\",\"MAP_s\":\"dust\",\"r_d\":0.5,"
         u"\"ok_b\":true,\"q_x\":1}"),
        u"{\"t_s\":5,\"u_s\":null,\"v_s\":[\"w\"],\"x_s\":\"\",\"\u00e9t\u00e9_s\":\"\u00e9\",\"OLD_s\":\"new\",\"t_"
        u"l\":9}",
        u"{\"Address_s\":\"8.8.8.8:2\",\"address_l\":7,\"s_s\":\"a text past any small buffer, a text past any "
        u"small\"}",
        u"{}",
    };
    for (const char16_t* Json : Cases)
    {
        SCOPED_TRACE(std::string(Json, Json + std::char_traits<char16_t>::length(Json)));
        const FJsonVariant Source = Parse(Json);
        ASSERT_NE(Source.GetObject(), nullptr);
        auto Read = [&](bool bTake, FAttributeMap& Map, FAttributeValue& Address, FJsonMemberMap& Members)
        {
            Add(Map, u"old", FAttributeValue::MakeString(FWideString(u"kept")), 1);
            Add(Map, u"lvl", FAttributeValue::MakeInt64(1), 1);
            return bTake ? ReadSessionAttributesJson(std::move(Members), Map, Address)
                         : ReadSessionAttributesJson(*Source.GetObject(), Map, Address);
        };
        FAttributeMap Copied;
        FAttributeValue CopiedAddress;
        FJsonMemberMap Unused;
        const bool bCopiedAddress = Read(false, Copied, CopiedAddress, Unused);
        const auto CopiedLines = TakeCategoryTexts("LogTAVSessions");

        FJsonMemberMap Members = *Source.GetObject();
        FAttributeMap Taken;
        FAttributeValue TakenAddress;
        const bool bTakenAddress = Read(true, Taken, TakenAddress, Members);
        EXPECT_EQ(TakeCategoryTexts("LogTAVSessions"), CopiedLines);
        EXPECT_EQ(Described(Taken, bTakenAddress, TakenAddress), Described(Copied, bCopiedAddress, CopiedAddress));
        EXPECT_EQ(Members.Num(), 0);
        for (int32 Index = 0; Index < Copied.Num(); ++Index)
            EXPECT_NE(Taken.Find(FWideString(*Copied.FindByIndex(Index)->Key).ToUpperAscii()), nullptr);
    }
}

// Names met twice in one session document (ASCII case ignored): one entry under the first key text, in its first
// place, holding the last value whatever the kinds; the members are taken, and nothing leaks.
TEST_F(AttributeReader, ASessionDocumentsRepeatedNameKeepsTheFirstKeyAndTheLastValue)
{
    const struct
    {
        const char16_t* Json;
        const char16_t* Want;
    } Cases[] = {
        {u"{\"Mode_s\":\"ffa\",\"n_l\":1,\"MODE_l\":3}", u"Mode=113 n=111 "},
        {u"{\"lvl_l\":2,\"LVL_s\":\"high\",\"Lvl_b\":true}", u"lvl=01true "},
        {u"{\"r_d\":0.5,\"R_s\":\"text\"}", u"r=31\"text\" "},
        {u"{\"\u00e9_l\":1,\"\u00c9_l\":2}", u"\u00e9=111 \u00c9=112 "},
    };
    const TavTest::FAllocationDelta Delta;
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(std::string(Case.Json, Case.Json + std::char_traits<char16_t>::length(Case.Json)));
        FJsonVariant Source = Parse(Case.Json);
        ASSERT_NE(Source.GetObject(), nullptr);
        FJsonMemberMap Members = *Source.GetObject();
        FAttributeMap Map;
        FAttributeValue Address;
        EXPECT_FALSE(ReadSessionAttributesJson(std::move(Members), Map, Address));
        EXPECT_EQ(Described(Map, false, Address), Case.Want);
    }
    EXPECT_EQ(Delta.LiveBlocks(), 0);
}

TEST(AttributeReaderMerge, ServiceValueReplacesButKeepsTheStoredKeyAndPlace)
{
    FAttributeMap Map;
    Add(Map, u"first", FAttributeValue::MakeBool(true));
    Add(Map, u"level", FAttributeValue::MakeString(FWideString(u"old")), 1);
    ReadAttributesJson(Parse(u"{\"LEVEL_l\":5}"), Map);
    EXPECT_EQ(Keys(Map), u"first level ");
    const FAttributeEntry* Level = Map.Find(FWideString(u"LeVeL"));
    ASSERT_NE(Level, nullptr);
    EXPECT_EQ(Level->Value.GetKind(), EAttributeKind::Int64);
    EXPECT_EQ(Level->Value.Int64Value, 5);
    EXPECT_EQ(Level->Visibility, 0);
}

TEST(AttributeMap, KeysOfEveryLengthMeetTheirOtherCaseOnlyWhereTheyAreLetters)
{
    // Lengths across the key hash's four-unit steps, the other case in every position in turn.
    const std::u16string Lower = u"abcdefghijkl";
    for (size_t Length = 1; Length <= Lower.size(); ++Length)
    {
        FAttributeMap Map;
        const std::u16string Key = Lower.substr(0, Length);
        Add(Map, Key.c_str(), FAttributeValue::MakeInt64(1));
        for (size_t At = 0; At < Length; ++At)
        {
            std::u16string Other = Key;
            Other[At] = char16_t(Other[At] - 0x20);
            const FAttributeEntry* Found = Map.Find(FWideString(Other.c_str()));
            ASSERT_NE(Found, nullptr) << "length " << Length << " position " << At;
            EXPECT_EQ(Found->Value.Int64Value, 1);
        }
        EXPECT_EQ(Map.Find(FWideString((Key + u"a").c_str())), nullptr) << Length;
    }
    // Units 0x20 apart that are not ASCII letters are different keys.
    FAttributeMap Map;
    for (const char16_t* Key : {u"k@", u"k`", u"k[", u"k{", u"k\u00e9", u"k\u00c9"})
        Add(Map, Key, FAttributeValue::MakeBool(true));
    EXPECT_EQ(Map.Num(), 6);
}

TEST(AttributeMerge, FoundKeysKeepTextAndPlaceNewKeysAppendAndTheSourceEndsEmpty)
{
    FAttributeMap Target;
    Add(Target, u"Mode", FAttributeValue::MakeInt64(1), 0);
    Add(Target, u"kept", FAttributeValue::MakeDouble(2.5), 1);
    FAttributeMap Source;
    Add(Source, u"MODE", FAttributeValue::MakeString(FWideString(u"ffa")), 1);
    Add(Source, u"b", FAttributeValue::MakeBool(true), 0);
    Add(Source, u"gone", FAttributeValue::MakeBool(true), 0);
    Add(Source, u"c", FAttributeValue::MakeInt64(7), 0);
    // A key above code 127 differs by case from its other form: a new attribute.
    Add(Target, u"\u00e9t\u00e9", FAttributeValue::MakeInt64(1), 0);
    Add(Source, u"\u00c9t\u00e9", FAttributeValue::MakeInt64(2), 0);
    Source.Remove(FWideString(u"gone"));
    Target.MergeFrom(Source);
    EXPECT_EQ(Keys(Target), u"Mode kept \u00e9t\u00e9 b c \u00c9t\u00e9 ");
    const FAttributeEntry* Mode = Target.Find(FWideString(u"mode"));
    ASSERT_NE(Mode, nullptr);
    EXPECT_EQ(Mode->Value.GetKind(), EAttributeKind::String);
    EXPECT_EQ(std::u16string(*Mode->Value.StringValue), u"ffa");
    EXPECT_EQ(Mode->Visibility, 1);
    const FAttributeEntry* Kept = Target.Find(FWideString(u"kept"));
    ASSERT_NE(Kept, nullptr);
    EXPECT_EQ(Kept->Value.DoubleValue, 2.5);
    EXPECT_EQ(Kept->Visibility, 1);
    EXPECT_EQ(Source.Num(), 0);
    EXPECT_EQ(Source.SlotOrder.Num(), 0);

    // An empty source changes nothing; the emptied source takes entries again.
    Target.MergeFrom(Source);
    EXPECT_EQ(Target.Num(), 6);
    Add(Source, u"again", FAttributeValue::MakeBool(false), 0);
    EXPECT_EQ(Keys(Source), u"again ");
}

TEST(AttributeWire, EveryKindRoundTripsAsTheNumberTextGives)
{
    const std::u16string LongKey(64, u'k');
    FAttributeMap Sent;
    Add(Sent, u"max", FAttributeValue::MakeInt64(std::numeric_limits<int64>::max()));
    Add(Sent, u"min", FAttributeValue::MakeInt64(std::numeric_limits<int64>::min()));
    Add(Sent, u"t", FAttributeValue::MakeBool(true));
    Add(Sent, u"f", FAttributeValue::MakeBool(false));
    Add(Sent, u"s", FAttributeValue::MakeString(FWideString(u"\U0001F600 \"q\"\n\u00e9")));
    Add(Sent, LongKey.c_str(), FAttributeValue::MakeInt64(-1));
    const double Fixed[] = {0.1, 1.0 / 3.0, -2.5, 12345.678901234, 999999999.5, 2e-9};
    const double Scientific[] = {1e-12, -3.5e15, 6.02214076e23, 1e300};
    int32 Number = 0;
    for (const double Value : Fixed)
        Add(Sent, FWideString::Sprintf(u"fixed%d", Number++).GetText(), FAttributeValue::MakeDouble(Value));
    Number = 0;
    for (const double Value : Scientific)
        Add(Sent, FWideString::Sprintf(u"sci%d", Number++).GetText(), FAttributeValue::MakeDouble(Value));

    const std::u16string Text = Written(Sent);
    FAttributeMap Received;
    ReadAttributesJson(Parse(Text.c_str()), Received);
    ASSERT_EQ(Received.Num(), Sent.Num());

    for (const auto& Pair : Sent.Entries)
    {
        const FAttributeEntry* Got = Received.Find(Pair.Key);
        ASSERT_NE(Got, nullptr) << std::string(Pair.Key.GetText(), Pair.Key.GetText() + Pair.Key.Len());
        ASSERT_EQ(Got->Value.Kind, Pair.Value.Value.Kind);
        const FAttributeValue& Want = Pair.Value.Value;
        switch (Want.GetKind())
        {
        case EAttributeKind::Bool:
            EXPECT_EQ(Got->Value.BoolValue, Want.BoolValue);
            break;
        case EAttributeKind::Int64:
            EXPECT_EQ(Got->Value.Int64Value, Want.Int64Value);
            break;
        case EAttributeKind::String:
            EXPECT_EQ(Got->Value.StringValue, Want.StringValue);
            break;
        case EAttributeKind::Double:
            if (std::fabs(Want.DoubleValue) < 1e9 && std::fabs(Want.DoubleValue) > 1e-9)
            {
                EXPECT_LE(std::fabs(Got->Value.DoubleValue - Want.DoubleValue), 5e-10) << Want.DoubleValue;
                EXPECT_TRUE(AttributeValuesMatch(Got->Value, Want));
            }
            else
            {
                EXPECT_LE(std::fabs(Got->Value.DoubleValue - Want.DoubleValue), std::fabs(Want.DoubleValue) * 1e-12)
                    << Want.DoubleValue;
            }
            break;
        }
    }
    // The key arrives upper-cased, 64 units long.
    EXPECT_NE(Text.find(std::u16string(64, u'K') + u"_l"), std::u16string::npos);
}

TEST(AttributeWire, NumberTextOfDoubles)
{
    const struct
    {
        double Value;
        const char16_t* Text;
    } Cases[] = {
        {0.5, u"{\"X_d\":0.5}"},
        {-2.25, u"{\"X_d\":-2.25}"},
        {1.0 / 3.0, u"{\"X_d\":0.333333333}"},
        {1e-12, u"{\"X_d\":1.00000000000000377e-12}"},
        {6.02214076e23, u"{\"X_d\":6.02214075999995124e23}"},
    };
    for (const auto& Case : Cases)
    {
        FAttributeMap Map;
        Add(Map, u"x", FAttributeValue::MakeDouble(Case.Value));
        EXPECT_EQ(Written(Map), Case.Text) << Case.Value;
    }
}

TEST(AttributeValues, MatchRules)
{
    const struct
    {
        FAttributeValue A;
        FAttributeValue B;
        bool bMatch;
    } Cases[] = {
        {FAttributeValue::MakeString(FWideString(u"Red")), FAttributeValue::MakeString(FWideString(u"RED")), true},
        {FAttributeValue::MakeString(FWideString(u"\u00e9")), FAttributeValue::MakeString(FWideString(u"\u00c9")),
         false},
        {FAttributeValue::MakeInt64(5), FAttributeValue::MakeDouble(5.0), false},
        {FAttributeValue::MakeDouble(1.0), FAttributeValue::MakeDouble(1.0 + 9e-9), true},
        {FAttributeValue::MakeDouble(1.0), FAttributeValue::MakeDouble(1.0 + 2e-8), false},
        {FAttributeValue::MakeBool(true), FAttributeValue::MakeBool(true), true},
        {FAttributeValue::MakeInt64(-1), FAttributeValue::MakeInt64(1), false},
    };
    for (const auto& Case : Cases)
    {
        EXPECT_EQ(AttributeValuesMatch(Case.A, Case.B), Case.bMatch);
    }
}

TEST(AttributeValues, FromTheGamesDataAndSelfAssignment)
{
    TAV_Lobby_AttributeData Data{};
    Data.ApiVersion = 1;
    Data.ValueType = TAV_AT_STRING;
    Data.Value.AsUtf8 = "\xF0\x9F\x98\x80x";
    FAttributeValue Value;
    ASSERT_EQ(FAttributeValue::FromApiAttributeData(Data, Value), TAV_Success);
    EXPECT_EQ(Value.StringValue, FWideString(u"\U0001F600x"));
    Data.Value.AsUtf8 = nullptr;
    ASSERT_EQ(FAttributeValue::FromApiAttributeData(Data, Value), TAV_Success);
    EXPECT_TRUE(Value.StringValue.IsEmpty());
    Data.ValueType = TAV_AT_BOOLEAN;
    Data.Value.AsInt64 = 0;
    Data.Value.AsBool = 7;
    ASSERT_EQ(FAttributeValue::FromApiAttributeData(Data, Value), TAV_Success);
    EXPECT_TRUE(Value.BoolValue);
    EXPECT_EQ(Value.GetKind(), EAttributeKind::Bool);

    Value = FAttributeValue::MakeString(FWideString(u"keep"));
    const int32 Unknown = 4;
    std::memcpy(&Data.ValueType, &Unknown, sizeof(Unknown));
    EXPECT_EQ(FAttributeValue::FromApiAttributeData(Data, Value), TAV_InvalidParameters);
    EXPECT_EQ(Value.StringValue, FWideString(u"keep"));

    FAttributeValue& Same = Value;
    Value = Same;
    EXPECT_EQ(Value.StringValue, FWideString(u"keep"));
    FAttributeValue Moved = std::move(Value);
    EXPECT_EQ(Moved.StringValue, FWideString(u"keep"));
    EXPECT_TRUE(Value.StringValue.IsEmpty());
}

TEST(PublicAttribute, CopiesAreExactAndReleaseFreesEverything)
{
    const struct
    {
        FAttributeValue Value;
        TAV_EAttributeType Type;
    } Cases[] = {
        {FAttributeValue::MakeBool(true), TAV_AT_BOOLEAN},
        {FAttributeValue::MakeInt64(std::numeric_limits<int64>::min()), TAV_AT_INT64},
        {FAttributeValue::MakeDouble(0.1), TAV_AT_DOUBLE},
        {FAttributeValue::MakeString(FWideString(u"\U0001F600\u00e9")), TAV_AT_STRING},
    };
    const FWideString Key(u"K\u00e9y");
    const TavTest::FAllocationDelta Delta;
    for (const auto& Case : Cases)
    {
        FAttributeEntry Entry;
        Entry.Value = Case.Value;
        Entry.Visibility = 1;
        TAV_Lobby_Attribute* Out = nullptr;
        ASSERT_TRUE(MakePublicAttribute(Key, Entry, &Out));
        ASSERT_NE(Out, nullptr);
        EXPECT_EQ(Out->ApiVersion, 1);
        EXPECT_EQ(Out->Visibility, TAV_LAT_PRIVATE);
        EXPECT_EQ(Out->Data->ApiVersion, 1);
        EXPECT_STREQ(Out->Data->Key, "K\xC3\xA9y");
        EXPECT_EQ(Out->Data->ValueType, Case.Type);
        switch (Case.Type)
        {
        case TAV_AT_BOOLEAN:
            EXPECT_EQ(Out->Data->Value.AsBool, 1);
            break;
        case TAV_AT_INT64:
            EXPECT_EQ(Out->Data->Value.AsInt64, std::numeric_limits<int64>::min());
            break;
        case TAV_AT_DOUBLE:
        {
            const double Want = 0.1;
            EXPECT_EQ(std::memcmp(&Out->Data->Value.AsDouble, &Want, sizeof(double)), 0) << "bit-exact";
            break;
        }
        case TAV_AT_STRING:
            EXPECT_STREQ(Out->Data->Value.AsUtf8, "\xF0\x9F\x98\x80\xC3\xA9");
            break;
        }
        ReleasePublicAttribute(Out);
    }
    // ASCII text, empty text and a last unit just past ASCII.
    const struct
    {
        const char16_t* Key;
        const char16_t* Value;
        const char* Utf8Key;
        const char* Utf8Value;
    } Texts[] = {
        {u"Level_Name", u"mode:duo:eu", "Level_Name", "mode:duo:eu"},
        {u"k", u"", "k", ""},
        {u"ab\u0080", u"x\u00ff", "ab\xC2\x80", "x\xC3\xBF"},
        // Eight units and more, a non-ASCII unit inside a run of eight (one above 0xFF too).
        {u"abcdefg\u00e9", u"0123456789abcdef", "abcdefg\xC3\xA9", "0123456789abcdef"},
        {u"Key_1234", u"\u20ac12345678", "Key_1234", "\342\202\25412345678"},
    };
    for (const auto& Text : Texts)
    {
        FAttributeEntry Entry;
        Entry.Value = FAttributeValue::MakeString(FWideString(Text.Value));
        TAV_Lobby_Attribute* Out = nullptr;
        ASSERT_TRUE(MakePublicAttribute(FWideString(Text.Key), Entry, &Out));
        EXPECT_STREQ(Out->Data->Key, Text.Utf8Key);
        EXPECT_STREQ(Out->Data->Value.AsUtf8, Text.Utf8Value);
        ReleasePublicAttribute(Out);
    }
    // Every length across the narrowing's steps (one unit at a time, two halves, whole and overlapping eights),
    // all ASCII and then with one unit past ASCII at each place in turn.
    for (size_t Length = 1; Length <= 17; ++Length)
    {
        for (size_t At = 0; At <= Length; ++At)
        {
            std::u16string Key;
            std::string Want;
            for (size_t Index = 0; Index < Length; ++Index)
            {
                Key += Index == At ? u'\u00e9' : char16_t(u'a' + Index);
                Want += Index == At ? "\xC3\xA9" : std::string(1, char('a' + Index));
            }
            FAttributeEntry Entry;
            Entry.Value = FAttributeValue::MakeString(FWideString(Key.c_str()));
            TAV_Lobby_Attribute* Out = nullptr;
            ASSERT_TRUE(MakePublicAttribute(FWideString(Key.c_str()), Entry, &Out));
            EXPECT_EQ(std::string(Out->Data->Key), Want) << "length " << Length << " at " << At;
            EXPECT_EQ(std::string(Out->Data->Value.AsUtf8), Want) << "length " << Length << " at " << At;
            ReleasePublicAttribute(Out);
        }
    }
    FAttributeEntry Odd;
    Odd.Value.Kind = 7;
    TAV_Lobby_Attribute* Out = reinterpret_cast<TAV_Lobby_Attribute*>(&Odd);
    EXPECT_FALSE(MakePublicAttribute(FWideString(u"k"), Odd, &Out));
    EXPECT_EQ(Out, nullptr);
    ReleasePublicAttribute(nullptr);
    TAV_SessionDetails_Attribute_Release(nullptr);
    EXPECT_EQ(Delta.LiveBlocks(), 0);
}
