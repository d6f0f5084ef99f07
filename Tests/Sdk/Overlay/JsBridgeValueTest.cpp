/// \file The library's bridge value through its interface, the readers and the JSON writer.
#include "Sdk/Bridge/JsBridgeValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace
{
std::string BridgeTestNarrow(const FWideString& Text)
{
    std::string Out;
    for (int32 Index = 0; Index < Text.Len(); ++Index)
        Out += Text[Index] < 128 ? char(Text[Index]) : '?';
    return Out;
}

FJsBridgeOwnedValue BridgeTestObjectAB()
{
    TArray<FJsBridgeOwnedValue> List;
    List.Add(FJsBridgeOwnedValue(u"x\n"));
    List.Add(FJsBridgeOwnedValue(true));
    FJsBridgeOwnedValue::FMemberMap Members;
    Members.Add(FWideString(u"a"), FJsBridgeOwnedValue(int32(1)));
    Members.Add(FWideString(u"b"), FJsBridgeOwnedValue::FromArray(List));
    return FJsBridgeOwnedValue::FromObject(Members);
}
} // namespace

TEST(JsBridgeValue, StringLengthAndCopyCountUtf8Bytes)
{
    const FJsBridgeOwnedValue Greek(u"\u03b1\u03b2\u03b3");
    const FJsBridgeValue& Value = Greek;
    EXPECT_EQ(Value.GetType(), EJsBridgeType::String);
    EXPECT_EQ(Value.GetLength(), 6u);
    char Buffer[8];
    std::memset(Buffer, 'Z', sizeof(Buffer));
    EXPECT_FALSE(Value.CopyString(Buffer, 5));
    EXPECT_EQ(Buffer[0], 'Z');
    EXPECT_TRUE(Value.CopyString(Buffer, 6));
    EXPECT_EQ(std::memcmp(Buffer, "\xce\xb1\xce\xb2\xce\xb3", 6), 0);
    EXPECT_EQ(Buffer[6], 'Z') << "no terminator";

    FWideString Read;
    ASSERT_TRUE(ReadJsBridgeString(&Value, Read));
    EXPECT_EQ(Read, FWideString(u"\u03b1\u03b2\u03b3"));
    // A text past the stack buffer takes the heap path.
    const FWideString Long = FWideString::MakeFilled(300, u'\u00e9');
    ASSERT_TRUE(ReadJsBridgeString(&static_cast<const FJsBridgeValue&>(FJsBridgeOwnedValue(Long)), Read));
    EXPECT_EQ(Read, Long);
    EXPECT_FALSE(ReadJsBridgeString(nullptr, Read));
    EXPECT_FALSE(ReadJsBridgeString(&static_cast<const FJsBridgeValue&>(FJsBridgeOwnedValue(int32(3))), Read));
}

TEST(JsBridgeValue, WrongTypeAccessorsAnswerDefaults)
{
    const FJsBridgeOwnedValue Values[] = {FJsBridgeOwnedValue(int32(5)), FJsBridgeOwnedValue(true),
                                          FJsBridgeOwnedValue::MakeNull(), FJsBridgeOwnedValue()};
    for (const FJsBridgeOwnedValue& Value : Values)
    {
        EXPECT_EQ(Value.GetLength(), 1u);
        char Byte = 'Z';
        EXPECT_FALSE(Value.CopyString(&Byte, 1));
        EXPECT_EQ(Value.GetElement(0), nullptr);
        EXPECT_EQ(Value.GetMember("a"), nullptr);
        EXPECT_FALSE(Value.HasMember("a"));
        EXPECT_EQ(Value.GetKeyLength(0), 0u);
        EXPECT_FALSE(Value.CopyKey(0, &Byte, 1));
        EXPECT_EQ(Byte, 'Z');
        EXPECT_EQ(Value.GetDouble(), 0.0);
        EXPECT_EQ(Value.GetUint32(), 0u);
    }
    EXPECT_EQ(Values[0].GetInt32(), 5);
    EXPECT_FALSE(Values[0].GetBool());
    EXPECT_TRUE(Values[1].GetBool());
    EXPECT_EQ(Values[1].GetInt32(), 0);
    EXPECT_EQ(Values[3].GetType(), EJsBridgeType::Undefined);
}

TEST(JsBridgeValue, ArraysAndObjectsByIndexAndCaselessKey)
{
    const FJsBridgeOwnedValue Object = BridgeTestObjectAB();
    EXPECT_EQ(Object.GetLength(), 2u);
    const FJsBridgeValue* List = Object.GetMember("B");
    ASSERT_NE(List, nullptr);
    EXPECT_TRUE(Object.HasMember("a"));
    EXPECT_FALSE(Object.HasMember("c"));
    EXPECT_EQ(List->GetLength(), 2u);
    EXPECT_EQ(List->GetElement(1)->GetType(), EJsBridgeType::Bool);
    EXPECT_EQ(List->GetElement(2), nullptr);
    EXPECT_EQ(List->GetKeyLength(0), 0u);
    // The same pointer each time: the host may ask for the length, then the bytes.
    EXPECT_EQ(Object.GetMember("b"), List);

    FJsBridgeOwnedValue::FMemberMap Members;
    Members.Add(FWideString(u"feature"), FJsBridgeOwnedValue(u"friends"));
    const FJsBridgeOwnedValue Feature = FJsBridgeOwnedValue::FromObject(Members);
    FWideString Read;
    EXPECT_TRUE(ReadJsBridgeString(Feature.GetMember("FEATURE"), Read));
    EXPECT_EQ(Read, FWideString(u"friends"));
    EXPECT_EQ(Feature.GetKeyLength(0), 7u);
    EXPECT_EQ(Feature.GetKeyLength(1), 0u);
    char Key[7];
    EXPECT_FALSE(Feature.CopyKey(0, Key, 6));
    EXPECT_FALSE(Feature.CopyKey(1, Key, 7));
    ASSERT_TRUE(Feature.CopyKey(0, Key, 7));
    EXPECT_EQ(std::string(Key, 7), "feature");
    EXPECT_EQ(BridgeTestNarrow(WriteJsBridgeJsonText(&Feature)), "{\"feature\":\"friends\"}");
}

TEST(JsBridgeValue, CopiesAreDeepAndDropCaches)
{
    FJsBridgeOwnedValue Object = BridgeTestObjectAB();
    const FJsBridgeValue* Before = Object.GetMember("b");
    ASSERT_NE(Before, nullptr);
    FJsBridgeOwnedValue Copy(Object);
    EXPECT_NE(Copy.GetMember("b"), Before);
    EXPECT_EQ(WriteJsBridgeJsonText(&Copy), WriteJsBridgeJsonText(&Object));
    Copy.Assign(Copy);
    EXPECT_EQ(WriteJsBridgeJsonText(&Copy), WriteJsBridgeJsonText(&Object));
    // Assigning a value its own member: the source is copied before the target is released.
    Copy = *static_cast<const FJsBridgeOwnedValue*>(Copy.GetMember("b"));
    EXPECT_EQ(BridgeTestNarrow(WriteJsBridgeJsonText(&Copy)), "[\"x\\n\",true]");
    Copy.Assign(FJsBridgeOwnedValue(u"text"));
    EXPECT_EQ(Copy.GetLength(), 4u);
    EXPECT_EQ(Copy.GetElement(0), nullptr);
}

TEST(JsBridgeValue, ReadInt32AndDoubleByTheirRules)
{
    struct FCase
    {
        FJsBridgeOwnedValue Value;
        bool bRead;
        int32 Expected;
    };
    const FCase Cases[] = {
        {FJsBridgeOwnedValue(int32(-7)), true, -7},
        {FJsBridgeOwnedValue(2.999999999), true, 3},
        {FJsBridgeOwnedValue(2.5), true, 2},
        {FJsBridgeOwnedValue(-2.5), true, -2},
        {FJsBridgeOwnedValue(3000000000.0), false, 0},
        {FJsBridgeOwnedValue(-2147483648.0), true, INT32_MIN},
        {FJsBridgeOwnedValue(-2147483649.0), false, 0},
        {FJsBridgeOwnedValue(std::numeric_limits<double>::quiet_NaN()), false, 0},
        {FJsBridgeOwnedValue(uint32(2147483647u)), true, 2147483647},
        {FJsBridgeOwnedValue(uint32(2147483648u)), false, 0},
        {FJsBridgeOwnedValue(u"1"), false, 0},
        {FJsBridgeOwnedValue(true), false, 0},
        {FJsBridgeOwnedValue::MakeNull(), false, 0},
    };
    for (const FCase& Case : Cases)
    {
        int32 Out = 0;
        EXPECT_EQ(ReadJsBridgeInt32(&Case.Value, Out), Case.bRead)
            << BridgeTestNarrow(WriteJsBridgeJsonText(&Case.Value));
        if (Case.bRead)
        {
            EXPECT_EQ(Out, Case.Expected);
        }
    }
    int32 Out = 0;
    EXPECT_FALSE(ReadJsBridgeInt32(nullptr, Out));

    double Number = 0.0;
    EXPECT_TRUE(
        ReadJsBridgeDouble(&static_cast<const FJsBridgeValue&>(FJsBridgeOwnedValue(uint32(4000000000u))), Number));
    EXPECT_EQ(Number, 4000000000.0);
    EXPECT_TRUE(ReadJsBridgeDouble(&static_cast<const FJsBridgeValue&>(FJsBridgeOwnedValue(int32(-3))), Number));
    EXPECT_EQ(Number, -3.0);
    EXPECT_FALSE(ReadJsBridgeDouble(&static_cast<const FJsBridgeValue&>(FJsBridgeOwnedValue(false)), Number));
    EXPECT_FALSE(ReadJsBridgeDouble(nullptr, Number));
}

TEST(JsBridgeValue, JsonTextOfEveryType)
{
    const FJsBridgeOwnedValue Object = BridgeTestObjectAB();
    const FWideString Text = WriteJsBridgeJsonText(&Object);
    EXPECT_EQ(Text.Len(), 24);
    EXPECT_EQ(BridgeTestNarrow(Text), "{\"a\":1,\"b\":[\"x\\n\",true]}");

    struct FCase
    {
        FJsBridgeOwnedValue Value;
        const char* Expected;
    };
    const FCase Cases[] = {
        {FJsBridgeOwnedValue(u"\u001f"), "\"\\u001f\""},
        {FJsBridgeOwnedValue(u"a/b"), "\"a/b\""},
        {FJsBridgeOwnedValue(u"\b\t\f\r\"\\"), "\"\\b\\t\\f\\r\\\"\\\\\""},
        {FJsBridgeOwnedValue(0.1), "0.1"},
        {FJsBridgeOwnedValue(std::numeric_limits<double>::quiet_NaN()), "NaN"},
        {FJsBridgeOwnedValue(int32(-5)), "-5"},
        {FJsBridgeOwnedValue(uint32(4000000000u)), "4000000000"},
        {FJsBridgeOwnedValue(false), "false"},
        {FJsBridgeOwnedValue::MakeNull(), "null"},
        {FJsBridgeOwnedValue(), "undefined"},
        {FJsBridgeOwnedValue::FromArray(
             TArray<FJsBridgeOwnedValue>{FJsBridgeOwnedValue(), FJsBridgeOwnedValue(int32(2))}),
         "[undefined,2]"},
        {FJsBridgeOwnedValue::FromArray(TArray<FJsBridgeOwnedValue>()), "[]"},
        {FJsBridgeOwnedValue::FromObject(FJsBridgeOwnedValue::FMemberMap()), "{}"},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(BridgeTestNarrow(WriteJsBridgeJsonText(&Case.Value)), Case.Expected);
    EXPECT_EQ(BridgeTestNarrow(WriteJsBridgeJsonText(nullptr)), "null");
    const FJsBridgeOwnedValue Large(1e10);
    const std::string Exponent = BridgeTestNarrow(WriteJsBridgeJsonText(&Large));
    EXPECT_NE(Exponent.find('e'), std::string::npos) << Exponent;
    // Units from 127 up stay as they are.
    EXPECT_EQ(QuoteJsonText(u"\u007f\u00e9\u2028"), FWideString(u"\"\u007f\u00e9\u2028\""));
    EXPECT_EQ(QuoteJsonText(nullptr), FWideString(u"\"\""));
}

namespace
{
// Hands every operation to the value it wraps, so the writer can only read it through the interface, as it reads a
// host's value.
class FBridgeTestForwarder final : public FJsBridgeValue
{
public:
    explicit FBridgeTestForwarder(const FJsBridgeValue& InInner) : Inner(InInner) {}
    void Reserved() const override {}
    EJsBridgeType GetType() const override { return Inner.GetType(); }
    uint32_t GetLength() const override { return Inner.GetLength(); }
    bool CopyString(char* Destination, uint32_t Capacity) const override
    {
        return Inner.CopyString(Destination, Capacity);
    }
    int32_t GetInt32() const override { return Inner.GetInt32(); }
    uint32_t GetUint32() const override { return Inner.GetUint32(); }
    double GetDouble() const override { return Inner.GetDouble(); }
    bool GetBool() const override { return Inner.GetBool(); }
    const FJsBridgeValue* GetElement(uint32_t Index) const override { return Inner.GetElement(Index); }
    const FJsBridgeValue* GetMember(const char* Key) const override { return Inner.GetMember(Key); }
    bool HasMember(const char* Key) const override { return Inner.HasMember(Key); }
    uint32_t GetKeyLength(uint32_t Index) const override { return Inner.GetKeyLength(Index); }
    bool CopyKey(uint32_t Index, char* Destination, uint32_t Capacity) const override
    {
        return Inner.CopyKey(Index, Destination, Capacity);
    }

private:
    const FJsBridgeValue& Inner;
};
} // namespace

TEST(JsBridgeValue, OwnValuesWriteTheTextTheInterfaceGives)
{
    // The library's values are written without the interface; the text must be the interface's, unit for unit.
    const char16_t LoneHigh[] = {u'a', 0xD83D, u'b', 0};
    const char16_t LoneLow[] = {0xDE00, u'c', 0};
    const char16_t Pair[] = {0xD83D, 0xDE00, 0};
    const char16_t HighAtEnd[] = {u'x', 0xDBFF, 0};
    const char16_t NonCharacters[] = {0xFFFE, 0xFFFF, 0xFFFD, 0xE000, 0};
    const char16_t WithNul[] = {u'k', 0, u'z'};
    TArray<FJsBridgeOwnedValue> Texts;
    for (const char16_t* Text : {LoneHigh, LoneLow, Pair, HighAtEnd, NonCharacters, u"\u001f\"\\/\t\u00e9\u03b1"})
        Texts.Add(FJsBridgeOwnedValue(Text));
    Texts.Add(FJsBridgeOwnedValue(FWideString(3, WithNul)));
    Texts.Add(FJsBridgeOwnedValue(std::numeric_limits<int32>::min()));
    Texts.Add(FJsBridgeOwnedValue(std::numeric_limits<uint32>::max()));
    Texts.Add(FJsBridgeOwnedValue(-0.0));
    Texts.Add(FJsBridgeOwnedValue(9007199254740993.0));
    Texts.Add(FJsBridgeOwnedValue(-1.5e-300));
    FJsBridgeOwnedValue::FMemberMap Members;
    Members.Add(FWideString(u"list"), FJsBridgeOwnedValue::FromArray(Texts));
    Members.Add(FWideString(u"k"), FJsBridgeOwnedValue(int32(1)));
    Members.Add(FWideString(3, WithNul), FJsBridgeOwnedValue(int32(2))); // read back as "k"
    Members.Add(FWideString(LoneLow), FJsBridgeOwnedValue(int32(3)));    // read back as "?c", which no member is
    Members.Add(FWideString(Pair), FJsBridgeOwnedValue::FromObject(FJsBridgeOwnedValue::FMemberMap()));
    Members.Add(FWideString(u"u"), FJsBridgeOwnedValue());
    const FJsBridgeOwnedValue Tree = FJsBridgeOwnedValue::FromObject(Members);

    const FWideString Direct = WriteJsBridgeJsonText(&Tree);
    const FBridgeTestForwarder Forwarded(Tree);
    const FWideString ThroughTheInterface = WriteJsBridgeJsonText(&Forwarded);
    EXPECT_EQ(Direct, ThroughTheInterface) << BridgeTestNarrow(Direct) << "\n" << BridgeTestNarrow(ThroughTheInterface);
    EXPECT_NE(BridgeTestNarrow(Direct).find("\"k\":1,\"k\":1,\"?c\":null"), std::string::npos)
        << BridgeTestNarrow(Direct);
    EXPECT_NE(BridgeTestNarrow(Direct).find("9.007199254740992e15"), std::string::npos) << BridgeTestNarrow(Direct);
}
