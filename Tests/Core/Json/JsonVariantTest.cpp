/// \file The JSON value: reader rules per kind, the integer snap, shared containers and member lookups.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Core/Json/JsonAccess.h"
#include "Core/Json/JsonVariant.h"
#include "Support/ContainerPrinters.h"

namespace
{
// Parses JSON text for the tests below. A failure is recorded with the text but does not end the
// test, so the caller then gets whatever the parser left in Value.
FJsonVariant Parse(const char16_t* Text)
{
    FJsonVariant Value;
    EXPECT_TRUE(FJsonVariant::ParseWideText(FWideString(Text), Value)) << WideToPrintable(FWideString(Text));
    return Value;
}

template <typename T> bool Read(const FJsonVariant& Value, bool (FJsonVariant::*Reader)(T&) const, T& Out)
{
    return (Value.*Reader)(Out);
}
} // namespace

// A double is first snapped to a very close integer, then checked against the target's range, and
// only then cut toward zero. The order shows in -0.7: cut first it would be 0 and fit uint32, but
// checked first it is negative and is refused. Likewise 2147483647.4 is refused as int32 although
// its whole part would fit.
TEST(JsonReaders, DoublesSnapThenRangeCheckThenTruncate)
{
    struct FCase
    {
        double Value;
        bool bInt32;
        int32 AsInt32;
        bool bUInt32;
        uint32 AsUInt32;
    };
    // 2.9999999999 lies 1e-10 below 3 and snaps to 3, while 2.5 is too far from an integer and is
    // cut to 2. The literal 4294967295.000000001 has no double of its own and rounds to exactly
    // 4294967295, the uint32 maximum, so it is accepted.
    const FCase Cases[] = {
        {2.9999999999, true, 3, true, 3u},
        {2.5, true, 2, true, 2u},
        {-0.7, true, 0, false, 0u},
        {-2.999999999999, true, -3, false, 0u},
        {2147483647.4, false, 0, true, 2147483647u},
        {2147483648.0, false, 0, true, 2147483648u},
        {-2147483648.0, true, -2147483647 - 1, false, 0u},
        {4294967295.000000001, false, 0, true, 4294967295u},
        {4294967296.0, false, 0, false, 0u},
        {std::numeric_limits<double>::quiet_NaN(), false, 0, false, 0u},
    };
    for (const FCase& Case : Cases)
    {
        const FJsonVariant Value(Case.Value);
        // No case expects 77, so finding it afterwards shows that a refused read leaves the output
        // alone.
        int32 Int32 = 77;
        uint32 UInt32 = 77;
        EXPECT_EQ(Value.TryGetInt32(Int32), Case.bInt32) << Case.Value;
        EXPECT_EQ(Int32, Case.bInt32 ? Case.AsInt32 : 77) << Case.Value;
        EXPECT_EQ(Value.TryGetUInt32(UInt32), Case.bUInt32) << Case.Value;
        EXPECT_EQ(UInt32, Case.bUInt32 ? Case.AsUInt32 : 77u) << Case.Value;
    }
}

// Near the 64-bit limits doubles are sparse: the int64 maximum has no double of its own and would
// round up to 2^63, one past the range. The upper bound therefore has to exclude 2^63 itself,
// while the lower bound includes -2^63, which is exact.
TEST(JsonReaders, SixtyFourBitLimitsOfDoublesAndIntegers)
{
    int64 Int64 = 5;
    uint64 UInt64 = 5;
    EXPECT_FALSE(FJsonVariant(9223372036854775808.0).TryGetInt64(Int64));
    EXPECT_TRUE(FJsonVariant(-9223372036854775808.0).TryGetInt64(Int64));
    EXPECT_EQ(Int64, std::numeric_limits<int64>::min());
    EXPECT_FALSE(FJsonVariant(18446744073709551616.0).TryGetUInt64(UInt64));
    // Doubles just under 2^64 are 2048 apart, so this value, 2^64 - 2048, is the largest one that
    // uint64 can take.
    EXPECT_TRUE(FJsonVariant(18446744073709549568.0).TryGetUInt64(UInt64));
    EXPECT_EQ(UInt64, 18446744073709549568ull);
    EXPECT_TRUE(FJsonVariant(9223372036854775808.0).TryGetUInt64(UInt64));
    EXPECT_EQ(UInt64, 9223372036854775808ull);
    EXPECT_FALSE(FJsonVariant(-0.5).TryGetUInt64(UInt64));

    EXPECT_FALSE(FJsonVariant(uint64(9223372036854775808ull)).TryGetInt64(Int64));
    EXPECT_FALSE(FJsonVariant(int64(-1)).TryGetUInt64(UInt64));
    int32 Int32 = 0;
    EXPECT_FALSE(FJsonVariant(int64(2147483648LL)).TryGetInt32(Int32));
    EXPECT_FALSE(FJsonVariant(int64(-2147483649LL)).TryGetInt32(Int32));
    uint32 UInt32 = 0;
    EXPECT_FALSE(FJsonVariant(int64(-1)).TryGetUInt32(UInt32));
    EXPECT_FALSE(FJsonVariant(uint64(4294967296ull)).TryGetUInt32(UInt32));
    EXPECT_TRUE(FJsonVariant(uint64(4294967295ull)).TryGetUInt32(UInt32));
    EXPECT_EQ(UInt32, 4294967295u);
}

TEST(JsonReaders, KindsOtherThanNumbersAndBooleans)
{
    const FJsonVariant True(true);
    int32 Int32 = 0;
    uint64 UInt64 = 0;
    double Double = 0;
    EXPECT_TRUE(True.TryGetInt32(Int32));
    EXPECT_EQ(Int32, 1);
    EXPECT_TRUE(True.TryGetUInt64(UInt64));
    EXPECT_EQ(UInt64, 1u);
    EXPECT_TRUE(True.TryGetDouble(Double));
    EXPECT_EQ(Double, 1.0);

    // Strings, nulls and containers read as nothing but what they are.
    for (const FJsonVariant& Value :
         {FJsonVariant(u"12"), FJsonVariant(), FJsonVariant::MakeObject(), FJsonVariant::MakeArray()})
    {
        int64 Int64 = 9;
        float Float = 9;
        bool Flag = true;
        EXPECT_FALSE(Value.TryGetInt32(Int32));
        EXPECT_FALSE(Value.TryGetInt64(Int64));
        EXPECT_FALSE(Value.TryGetDouble(Double));
        EXPECT_FALSE(Value.TryGetFloat(Float));
        EXPECT_FALSE(Value.TryGetBool(Flag));
        EXPECT_EQ(Int64, 9);
        EXPECT_TRUE(Flag);
    }
    FWideString Text(u"kept");
    EXPECT_FALSE(FJsonVariant(12).TryGetString(Text));
    EXPECT_FALSE(FJsonVariant(true).TryGetString(Text));
    EXPECT_EQ(Text, u"kept");
    EXPECT_TRUE(FJsonVariant(u"12").TryGetString(Text));
    EXPECT_EQ(Text, u"12");
}

TEST(JsonReaders, BooleansFromNumbersAndFloatRange)
{
    // Doubles very close to zero count as false, whatever their sign: 5e-9 is false, 2e-8 and
    // -2e-8 are true. Integers are true when not zero, even 2^63, which a cut to 32 bits would
    // turn into 0.
    const std::pair<FJsonVariant, bool> Cases[] = {
        {FJsonVariant(5e-9), false},     {FJsonVariant(2e-8), true},      {FJsonVariant(-2e-8), true},
        {FJsonVariant(int64(-1)), true}, {FJsonVariant(int64(0)), false}, {FJsonVariant(uint64(1) << 63), true}};
    for (const auto& [Value, bExpected] : Cases)
    {
        bool Flag = !bExpected;
        EXPECT_TRUE(Value.TryGetBool(Flag));
        EXPECT_EQ(Flag, bExpected);
    }

    float Float = 0;
    EXPECT_FALSE(FJsonVariant(1e39).TryGetFloat(Float));
    EXPECT_FALSE(FJsonVariant(-1e39).TryGetFloat(Float));
    EXPECT_FALSE(FJsonVariant(std::numeric_limits<double>::quiet_NaN()).TryGetFloat(Float));
    EXPECT_TRUE(FJsonVariant(3e38).TryGetFloat(Float));
    EXPECT_EQ(Float, 3e38f);
    // Range is checked but precision is not: 16777217 is 2^24 + 1, which a float cannot hold, so
    // it rounds to the even neighbour 16777216.
    EXPECT_TRUE(FJsonVariant(int64(16777217)).TryGetFloat(Float));
    EXPECT_EQ(Float, 16777216.0f);
}

// The tolerance lies between 9e-9 and 2e-8: -1.000000009 snaps to -1, while 2.99999998 comes back
// unchanged. It applies on both sides of an integer and to negative values.
TEST(JsonReaders, SnapNearInteger)
{
    EXPECT_EQ(SnapNearInteger(2.999999995), 3.0);
    EXPECT_EQ(SnapNearInteger(3.000000005), 3.0);
    EXPECT_EQ(SnapNearInteger(-1.000000009), -1.0);
    EXPECT_EQ(SnapNearInteger(2.5), 2.5);
    EXPECT_EQ(SnapNearInteger(2.999999999), 3.0);
    EXPECT_EQ(SnapNearInteger(-2.999999999), -3.0);
    EXPECT_EQ(SnapNearInteger(2.9999), 2.9999);
    EXPECT_EQ(SnapNearInteger(1e300), 1e300);
    EXPECT_EQ(SnapNearInteger(2.99999998), 2.99999998);
    EXPECT_EQ(SnapNearInteger(1e19 + 0.5), 1e19 + 0.5);
    EXPECT_TRUE(std::isnan(SnapNearInteger(std::numeric_limits<double>::quiet_NaN())));
}

// Copying a container value adds a reference to the same container, so a member set through Copy
// shows up in Object. Copying a string value duplicates its characters into a buffer of its own.
TEST(JsonValue, CopiesShareContainersButNotStrings)
{
    FJsonVariant Object = FJsonVariant::MakeObject();
    FJsonVariant Copy = Object;
    ASSERT_TRUE(Copy.SetMember(u"a", 1));
    EXPECT_EQ(Object.GetObject(), Copy.GetObject());
    EXPECT_EQ(Object.GetObjectPointer()->GetSharedCount(), 2);
    int32 Value = 0;
    EXPECT_TRUE(Object.GetMember(u"A").TryGetInt32(Value));
    EXPECT_EQ(Value, 1);

    FJsonVariant Text(u"abc");
    FJsonVariant TextCopy = Text;
    EXPECT_NE(Text.GetString()->GetCharArray().GetData(), TextCopy.GetString()->GetCharArray().GetData());

    FJsonVariant Target(u"old");
    // The reference itself moves: Object becomes Null and Target gives up its old string. Copy
    // still holds the other reference, so the count stays at 2 instead of rising to 3.
    Target.MoveAssign(Object);
    EXPECT_TRUE(Object.IsNull());
    EXPECT_TRUE(Target.IsObject());
    EXPECT_EQ(Target.GetObjectPointer()->GetSharedCount(), 2);
}

// Taking a string moves its buffer out and leaves Null; every other kind keeps its value and Out its text.
TEST(JsonValue, TakeStringMovesTheBufferOutAndLeavesNull)
{
    FJsonVariant Text(u"a text longer than any inline buffer would hold");
    // The first star reaches the string, the second its characters. The address is kept so that
    // the check on *Out compares pointers and shows that the buffer changed hands, which equal
    // text alone would not.
    const char16_t* Buffer = **Text.GetString();
    FWideString Out(u"old");
    ASSERT_TRUE(Text.TakeString(Out));
    EXPECT_EQ(*Out, Buffer);
    EXPECT_EQ(Out, FWideString(u"a text longer than any inline buffer would hold"));
    EXPECT_TRUE(Text.IsNull());
    EXPECT_FALSE(Text.TakeString(Out));
    EXPECT_EQ(Out, FWideString(u"a text longer than any inline buffer would hold"));

    FJsonVariant Others[] = {Parse(u"{\"a\":\"b\"}"), FJsonVariant(3), FJsonVariant(true), FJsonVariant()};
    for (FJsonVariant& Value : Others)
    {
        const FWideString Before = Value.ToJsonText();
        FWideString Kept(u"kept");
        EXPECT_FALSE(Value.TakeString(Kept)) << WideToPrintable(Before);
        EXPECT_EQ(Kept, FWideString(u"kept"));
        EXPECT_EQ(Value.ToJsonText(), Before);
    }
    FJsonVariant& Object = Others[0];
    // A string member taken through its container: the member is left Null, the object keeps its key.
    FWideString Member;
    ASSERT_TRUE(Object.GetObject()->Find(FWideString(u"A"))->TakeString(Member));
    EXPECT_EQ(Member, FWideString(u"b"));
    EXPECT_EQ(Object.ToJsonText(), u"{\"a\":null}");
}

// Inner refers into the container that Outer holds. If assignment released that container before
// taking hold of the new one, its source would be destroyed while still needed. Afterwards Inner
// may dangle, so only Outer is read.
TEST(JsonValue, AssigningAValueFromInsideItsOwnContainer)
{
    FJsonVariant Outer = Parse(u"{\"inner\":{\"x\":[1,2]}}");
    const FJsonVariant& Inner = Outer.GetMember(u"inner");
    Outer = Inner;
    ASSERT_TRUE(Outer.IsObject());
    EXPECT_EQ(Outer.ToJsonText(), u"{\"x\":[1,2]}");
}

TEST(JsonValue, MembersOfValuesThatAreNotObjectsAreMissing)
{
    int32 Out = 5;
    for (const FJsonVariant& Value : {FJsonVariant(), FJsonVariant(3), FJsonVariant(u"typ"), Parse(u"[1]")})
    {
        EXPECT_EQ(&Value.GetMember(u"typ"), &FJsonVariant::NullValue());
        EXPECT_EQ(Value.FindMember(FWideString(u"typ")), nullptr);
        EXPECT_FALSE(TryGetJsonObjectField(Value, FWideString(u"typ"), &FJsonVariant::TryGetInt32, Out));
        // With no members to visit the callback does not run, so its false cannot stop anything
        // and the walk counts as complete.
        EXPECT_TRUE(Value.ForEachMember([](const FWideString&, const FJsonVariant&) { return false; }));
    }
    EXPECT_EQ(Out, 5);
    const FJsonVariant Object = Parse(u"{\"Typ\":7}");
    EXPECT_EQ(&Object.GetMember(u"alg"), &FJsonVariant::NullValue());
    EXPECT_TRUE(TryGetJsonObjectField(Object, FWideString(u"TYP"), &FJsonVariant::TryGetInt32, Out));
    EXPECT_EQ(Out, 7);
    FJsonVariant Number(3);
    EXPECT_FALSE(Number.SetMember(u"a", 1));
    EXPECT_FALSE(Number.AddElement(1));
}

// Lookups by text find what lookups by a key string find: caseless, the empty key spelt either way, and a key
// whose text holds a U+0000 after its first unit only by its whole text.
TEST(JsonValue, LookupsByTextMatchLookupsByKeyString)
{
    // The doubled backslash leaves the escape for the JSON parser to decode. A real U+0000 in the
    // literal would end the text there, because Parse is given only a pointer to it.
    FJsonVariant Object = Parse(u"{\"Typ\":7,\"\":1,\"t\\u0000x\":2,\"typical\":3}");
    // The key "t" must miss although a stored key starts with t and U+0000, where a comparison
    // ending at the terminator would match. "typica" must miss as a mere prefix of "typical", and
    // nullptr stands for the empty key.
    const char16_t* const Keys[] = {u"typ", u"TYP", u"", nullptr, u"t", u"typica", u"TYPICAL", u"missing"};
    for (const char16_t* Key : Keys)
    {
        const FJsonVariant* ByString = Object.FindMember(FWideString(Key));
        EXPECT_EQ(Object.FindMember(Key), ByString) << WideToPrintable(FWideString(Key));
        EXPECT_EQ(&Object.GetMember(Key), ByString != nullptr ? ByString : &FJsonVariant::NullValue());
        EXPECT_EQ(FindJsonMemberByText(*Object.GetObject(), Key), ByString);
    }
    int32 Out = 0;
    EXPECT_TRUE(Object.GetMember(nullptr).TryGetInt32(Out));
    EXPECT_EQ(Out, 1);
    EXPECT_TRUE(Object.GetMember(u"typical").TryGetInt32(Out));
    EXPECT_EQ(Out, 3);
    FWideString Text;
    EXPECT_FALSE(TryGetJsonObjectField(*Object.GetObject(), u"Typ", Text));
}

TEST(JsonValue, ForEachMemberVisitsInSlotOrderAndStopsOnFalse)
{
    // The object treats b and B as the same key. The later entry replaces both spelling and value
    // but keeps the first slot, which gives the order Bac and the sum 4 + 2 + 3 = 9.
    const FJsonVariant Object = Parse(u"{\"b\":1,\"a\":2,\"c\":3,\"B\":4}");
    std::u16string Keys;
    int64 Sum = 0;
    EXPECT_TRUE(Object.ForEachMember(
        [&](const FWideString& Key, const FJsonVariant& Value)
        {
            int64 Number = 0;
            Value.TryGetInt64(Number);
            Keys += *Key;
            Sum += Number;
            return true;
        }));
    EXPECT_EQ(Keys, u"Bac");
    EXPECT_EQ(Sum, 9);

    int32 Calls = 0;
    EXPECT_FALSE(Object.ForEachMember([&](const FWideString&, const FJsonVariant&) { return ++Calls < 2; }));
    EXPECT_EQ(Calls, 2);
    Calls = 0;
    EXPECT_TRUE(Parse(u"{}").ForEachMember([&](const FWideString&, const FJsonVariant&) { return ++Calls, true; }));
    EXPECT_EQ(Calls, 0);
}

TEST(JsonValue, TextOfScalarsAndOfBuiltValues)
{
    EXPECT_EQ(FJsonVariant().ToJsonText(), u"null");
    EXPECT_EQ(FJsonVariant(u"a\"b\n").ToJsonText(), u"\"a\\\"b\\n\"");
    EXPECT_EQ(FJsonVariant(int64(-5)).ToJsonText(), u"-5");

    FJsonVariant Root = FJsonVariant::MakeObject();
    FJsonVariant List = FJsonVariant::MakeArray();
    List.AddElement(true);
    List.AddElement(FJsonVariant());
    List.AddElement(0.5);
    Root.SetMember(u"list", List);
    Root.SetMember(u"name", u"x");
    // This replaces the member stored as "list" and stays ahead of "name", so the text shows the
    // new spelling in the old place.
    Root.SetMember(u"LIST", List);
    EXPECT_EQ(Root.ToJsonText(), u"{\"LIST\":[true,null,0.5],\"name\":\"x\"}");
}

// Adding Child shares its container, so setting "loop" afterwards also changes what Root holds and
// closes the circle from Root through Child back to Root. Text asked for from either end is empty,
// not cut off partway.
TEST(JsonValue, SelfContainingContainerGivesNoText)
{
    FJsonVariant Root = FJsonVariant::MakeArray();
    FJsonVariant Child = FJsonVariant::MakeObject();
    Root.AddElement(1);
    Root.AddElement(Child);
    Child.SetMember(u"loop", Root);
    EXPECT_EQ(Root.ToJsonText(), u"");
    EXPECT_EQ(Child.ToJsonText(), u"");
    // The same container twice side by side is no cycle.
    FJsonVariant Twice = FJsonVariant::MakeArray();
    FJsonVariant Leaf = FJsonVariant::MakeArray();
    Twice.AddElement(Leaf);
    Twice.AddElement(Leaf);
    EXPECT_EQ(Twice.ToJsonText(), u"[[],[]]");
    // Break the cycle so that the containers are freed.
    Child.GetObject()->Empty();
}
