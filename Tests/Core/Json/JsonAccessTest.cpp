/// \file Tests of the JSON accessors at their edges, the one-member readers, all-or-nothing record arrays, member
/// merging on objects being built, date members against RFC 3339 examples, and the key-id lookup over the key set
/// of RFC 7517 appendix A.1.
#include "Core/Json/JsonAccess.h"
#include "Core/Crypto/JsonWebKeySet.h"

#include "Core/Time/CalendarTime.h"
#include "Support/ContainerPrinters.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// A text that fails to parse is recorded as a test failure but does not stop the test: the caller
// still gets a Value and goes on to its own checks.
FJsonVariant Parse(const char16_t* Text)
{
    FJsonVariant Value;
    EXPECT_TRUE(FJsonVariant::ParseWideText(FWideString(Text), Value)) << WideToPrintable(Text);
    return Value;
}

// Copies the characters up to the first 0 and adds no terminator, so the byte overloads see just
// the text. An escape such as \xff arrives as the single byte 255.
TArray<uint8> Bytes(const char* Text)
{
    TArray<uint8> Out;
    for (size_t Index = 0; Index < std::strlen(Text); ++Index)
        Out.Add(uint8(Text[Index]));
    return Out;
}

struct FNamedRecord
{
    TAV_BITWISE_RELOCATABLE;

    FWideString Name;
    int32 Count = 0;
};

// The name is read first and a failure there skips the count. A record may thus be left half
// filled on false, for instance when only the count is missing; the array reader has to discard
// it.
bool ReadNamedRecord(const FJsonVariant& Element, FNamedRecord& Record)
{
    return Element.GetMember(u"name").TryGetString(Record.Name) &&
           Element.GetMember(u"count").TryGetInt32(Record.Count);
}

// The key set of RFC 7517 appendix A.1 (an EC key, then an RSA key).
constexpr const char16_t* Rfc7517KeySet =
    u"{\"keys\":[{\"kty\":\"EC\",\"crv\":\"P-256\",\"x\":\"MKBCTNIcKUSDii11ySs3526iDZ8AiTo7Tu6KPAqv7D4\","
    u"\"y\":\"4Etl6SRW2YiLUrN5vfvVHuhp7x8PxltmWWlbbM4IFyM\",\"use\":\"enc\",\"kid\":\"1\"},"
    u"{\"kty\":\"RSA\",\"n\":\"0vx7agoebGcQSuuPiLJXZptN9nndrQmbXEps2aiAFbWhM78LhWx4cbbfAAtVT86zwu1RK7aPFFxuhDR1L6tSoc_"
    u"BJECPebWKRXjBZCiFV4n3oknjhMstn64tZ_2W-5JsGY4Hc5n9yBXArwl93lqt7_RN5w6Cf0h4QyQ5v-65YGjQR0_FDW2QvzqY368QQMicAtaSqzs8"
    u"KJZgnYb9c7d0zgdAZHzu6qMQvRL5hajrn1n91CbOpbISD08qNLyrdkt-bFTWhAI4vMQFh6WeZu0fM4lFd2NcRwr3XPksINHaQ-G_"
    u"xBniIqbw0Ls1jF4"
    u"4-csFCur-kEgU8awapJzKnqDKgw\",\"e\":\"AQAB\",\"alg\":\"RS256\",\"kid\":\"2011-04-29\"}]}";

// Only kty and kid are required. One false from here fails the whole key array, so a member that
// some key types lack must not decide the result.
bool ReadKey(const FJsonVariant& Element, FJsonWebKey& Key)
{
    if (!Element.IsObject() || !Element.GetMember(u"kty").TryGetString(Key.Kty) ||
        !Element.GetMember(u"kid").TryGetString(Key.Kid))
        return false;
    // The results of e and n are ignored on purpose: the EC key of the set has neither and must
    // still be read.
    Element.GetMember(u"e").TryGetString(Key.E);
    Element.GetMember(u"n").TryGetString(Key.N);
    // An absent or null use leaves Key.Use unset and succeeds, as for the RSA key; a use of
    // another kind, such as a number, rejects the key.
    return TryReadJsonOptionalString(Element.GetMember(u"use"), Key.Use);
}
} // namespace

TEST(JsonOptionalString, NullIsAbsentOtherKindsFailAndUnset)
{
    const FJsonVariant Object = Parse(u"{\"s\":\"text\",\"z\":null,\"n\":5,\"b\":true,\"o\":{},\"a\":[]}");
    // Starts out set, so that finding it unset after the call proves the reader cleared it.
    TOptionalValue<FWideString> Optional(FWideString(u"before"));
    EXPECT_TRUE(TryReadJsonOptionalString(Object.GetMember(u"z"), Optional));
    EXPECT_FALSE(Optional.IsSet());
    EXPECT_TRUE(TryReadJsonOptionalString(Object.GetMember(u"missing"), Optional));
    EXPECT_FALSE(Optional.IsSet());
    EXPECT_TRUE(TryReadJsonOptionalString(Object.GetMember(u"s"), Optional));
    ASSERT_TRUE(Optional.IsSet());
    EXPECT_EQ(Optional.GetValue(), FWideString(u"text"));
    for (const char16_t* Name : {u"n", u"b", u"o", u"a"})
    {
        // Set again for each name, because the round before left it unset and the check below
        // would then pass without the reader doing anything.
        Optional = FWideString(u"before");
        EXPECT_FALSE(TryReadJsonOptionalString(Object.GetMember(Name), Optional)) << WideToPrintable(Name);
        EXPECT_FALSE(Optional.IsSet()) << WideToPrintable(Name);
    }
}

TEST(JsonObjectField, ReadsOnlyStringsAndFindsNamesCaselessly)
{
    const FJsonVariant Object = Parse(u"{\"\":\"empty name\",\"userid\":\"abc\",\"n\":1,\"z\":null}");
    // Refers into Object, which therefore has to outlive every lookup through Members.
    const FJsonMemberMap& Members = *Object.GetObject();
    FWideString Out(u"kept");
    EXPECT_TRUE(TryGetJsonObjectField(Members, u"USERID", Out));
    EXPECT_EQ(Out, FWideString(u"abc"));
    // A null name is looked up as the empty name, so it finds the member whose key is "".
    EXPECT_TRUE(TryGetJsonObjectField(Members, nullptr, Out));
    EXPECT_EQ(Out, FWideString(u"empty name"));
    // Put back so that the next check cannot pass on the text left by the null lookup.
    Out = u"kept";
    EXPECT_TRUE(TryGetJsonObjectField(Members, u"", Out));
    EXPECT_EQ(Out, FWideString(u"empty name"));
    for (const char16_t* Name : {u"n", u"z", u"missing"})
    {
        Out = u"kept";
        EXPECT_FALSE(TryGetJsonObjectField(Members, Name, Out)) << WideToPrintable(Name);
        EXPECT_EQ(Out, FWideString(u"kept"));
    }

    const TOptionalValue<FWideString> Found = GetJsonOptionalStringField(Object, u"UserId");
    ASSERT_TRUE(Found.IsSet());
    EXPECT_EQ(Found.GetValue(), FWideString(u"abc"));
    // Three units plus the terminator: the returned string has no spare capacity.
    EXPECT_EQ(Found.GetValue().GetCharArray().Max(), 4);
    EXPECT_FALSE(GetJsonOptionalStringField(Object, u"n").IsSet());
    EXPECT_FALSE(GetJsonOptionalStringField(Parse(u"[\"abc\"]"), u"userid").IsSet());
}

TEST(JsonDateTime, Rfc3339Examples)
{
    const FJsonVariant Object = Parse(u"{\"a\":\"1985-04-12T23:20:50.52Z\",\"b\":\"1996-12-19T16:39:57-08:00\","
                                      u"\"bad\":\"12 April 1985\",\"n\":482196050}");
    FCalendarTime Time;
    ASSERT_TRUE(Object.GetMember(u"a").TryGetDateTime(Time));
    // A tick is 100 ns, so the fraction .52 s adds 0.52 * 10,000,000 = 5,200,000 ticks to the
    // whole second.
    EXPECT_EQ(Time.TickCount, FCalendarTime::FromUnixSeconds(482196050).TickCount + 5200000);
    ASSERT_TRUE(Object.GetMember(u"b").TryGetDateTime(Time));
    // The offset is subtracted: 16:39:57 at -08:00 is 00:39:57 UTC on the next day, 20 December.
    EXPECT_EQ(Time.ToUnixSeconds(), 851042397);
    // Compares whole ticks, which the seconds above cannot do: no part of the .52 s read into Time
    // before may remain.
    EXPECT_EQ(Time, FCalendarTime::FromUnixSeconds(851042397));

    // An odd tick count, so that a failed read which zeroes the output is told apart from one that
    // leaves it alone. The number n is the Unix time of "a", yet a number is not accepted as a
    // date.
    const FCalendarTime Before = FCalendarTime::FromTicks(77);
    for (const char16_t* Name : {u"bad", u"n", u"missing"})
    {
        Time = Before;
        EXPECT_FALSE(Object.GetMember(Name).TryGetDateTime(Time)) << WideToPrintable(Name);
        EXPECT_EQ(Time, Before);
    }
}

TEST(JsonMemberString, ReadsOneMemberOfAResponseText)
{
    FWideString Out(u"kept");
    EXPECT_TRUE(TryReadJsonMemberString(Bytes("{\"Continuation\":\"c-123\",\"x\":1}"), u"continuation", Out));
    EXPECT_EQ(Out, FWideString(u"c-123"));
    EXPECT_TRUE(TryReadJsonMemberString(FWideString(u"{\"exchange_code\":\"e-9\"}"), u"exchange_code", Out));
    EXPECT_EQ(Out, FWideString(u"e-9"));

    // In order: a root that is an array, a member of another kind, a missing member, an object
    // left open after a complete member, empty text and a null root.
    const char16_t* Failing[] = {u"[\"exchange_code\"]",
                                 u"{\"exchange_code\":5}",
                                 u"{\"other\":\"x\"}",
                                 u"{\"exchange_code\":\"e-9\"",
                                 u"",
                                 u"null"};
    for (const char16_t* Text : Failing)
    {
        Out = u"kept";
        EXPECT_FALSE(TryReadJsonMemberString(FWideString(Text), u"exchange_code", Out)) << WideToPrintable(Text);
        EXPECT_EQ(Out, FWideString(u"kept"));
    }
    // A string holding only its terminator is empty too.
    FWideString TerminatorOnly;
    TerminatorOnly.GetCharArray().Add(0);
    EXPECT_FALSE(TryReadJsonMemberString(TerminatorOnly, u"exchange_code", Out));
    EXPECT_FALSE(TryReadJsonMemberString(TArray<uint8>(), u"continuation", Out));
    // The byte FF cannot occur in UTF-8, so the text is refused although its JSON structure is
    // complete.
    EXPECT_FALSE(TryReadJsonMemberString(Bytes("{\"continuation\":\"\xff\"}"), u"continuation", Out));
    // Out was last set in the loop's final round, so this covers the three calls since then.
    EXPECT_EQ(Out, FWideString(u"kept"));
}

TEST(JsonRecordArray, AllOrNothing)
{
    TArray<FNamedRecord> Out;
    const FJsonVariant Good = Parse(u"[{\"name\":\"a\",\"count\":1},{\"name\":\"b\",\"count\":2}]");
    ASSERT_TRUE(TryReadJsonRecordArray(Good, Out, ReadNamedRecord));
    ASSERT_EQ(Out.Num(), 2);
    // The capacity equals the element count, with no slack from growing.
    EXPECT_EQ(Out.Max(), 2);
    EXPECT_EQ(Out[1].Name, FWideString(u"b"));
    EXPECT_EQ(Out[1].Count, 2);

    // The third element fails: nothing read is kept.
    const FJsonVariant ThirdBad =
        Parse(u"[{\"name\":\"a\",\"count\":1},{\"name\":\"b\",\"count\":2},{\"name\":3},{\"name\":\"d\",\"count\":4}]");
    // Out still holds the two records of the good read, so the 0 below shows that a failing
    // element drops the earlier contents as well as the new ones.
    EXPECT_FALSE(TryReadJsonRecordArray(ThirdBad, Out, ReadNamedRecord));
    EXPECT_EQ(Out.Num(), 0);

    // Not an array: the output stays as it was.
    ASSERT_TRUE(TryReadJsonRecordArray(Good, Out, ReadNamedRecord));
    EXPECT_FALSE(TryReadJsonRecordArray(Parse(u"{\"name\":\"a\",\"count\":1}"), Out, ReadNamedRecord));
    EXPECT_FALSE(TryReadJsonRecordArray(FJsonVariant::NullValue(), Out, ReadNamedRecord));
    EXPECT_EQ(Out.Num(), 2);

    // An empty array is a success and empties the output, unlike an input that is no array.
    EXPECT_TRUE(TryReadJsonRecordArray(Parse(u"[]"), Out, ReadNamedRecord));
    EXPECT_EQ(Out.Num(), 0);

    EXPECT_TRUE(TryReadJsonMemberRecordArray(FWideString(u"{\"Achievements\":[{\"name\":\"x\",\"count\":7}]}"),
                                             u"achievements", Out, ReadNamedRecord));
    ASSERT_EQ(Out.Num(), 1);
    EXPECT_EQ(Out[0].Count, 7);
    // A missing member counts as no array, so the record with count 7 stays.
    EXPECT_FALSE(TryReadJsonMemberRecordArray(FWideString(u"{\"other\":[]}"), u"achievements", Out, ReadNamedRecord));
    EXPECT_EQ(Out.Num(), 1);
    EXPECT_FALSE(TryReadJsonMemberRecordArray(FWideString(u"[[]]"), u"achievements", Out, ReadNamedRecord));
    EXPECT_FALSE(TryReadJsonMemberRecordArray(FWideString(), u"achievements", Out, ReadNamedRecord));
}

TEST(JsonObjectBuilding, SameNameTwiceKeepsFirstPlaceLastValueAndLastSpelling)
{
    FJsonVariant Object = FJsonVariant::MakeObject();
    ASSERT_TRUE(Object.SetMember(FWideString(u"bucket"), FJsonVariant(1)));
    ASSERT_TRUE(Object.SetMember(FWideString(u"other"), FJsonVariant(2)));
    ASSERT_TRUE(Object.SetMember(FWideString(u"BUCKET"), FJsonVariant(3)));
    EXPECT_EQ(Object.ToJsonText(), FWideString(u"{\"BUCKET\":3,\"other\":2}"));
    // Replacing a value may change its kind, here from number to string, without moving the
    // member.
    ASSERT_TRUE(Object.SetMember(FWideString(u"other"), FJsonVariant(FWideString(u"x"))));
    EXPECT_EQ(Object.ToJsonText(), FWideString(u"{\"BUCKET\":3,\"other\":\"x\"}"));
}

TEST(JsonWebKeySet, FindsKeyIdsOfTheRfc7517SetIgnoringAsciiCaseOnly)
{
    FJsonWebKeySet Set;
    EXPECT_EQ(Set.FindByKeyId(FWideString(u"1")), nullptr);

    ASSERT_TRUE(TryReadJsonRecordArray(Parse(Rfc7517KeySet).GetMember(u"keys"), Set.Keys, ReadKey));
    ASSERT_EQ(Set.Keys.Num(), 2);

    const FJsonWebKey* Rsa = Set.FindByKeyId(FWideString(u"2011-04-29"));
    ASSERT_NE(Rsa, nullptr);
    // The result points into Set.Keys. Adding keys may move the elements, so Rsa and Ec are not
    // used after the additions below.
    EXPECT_EQ(Rsa, &Set.Keys[1]);
    EXPECT_EQ(Rsa->Kty, FWideString(u"RSA"));
    EXPECT_EQ(Rsa->E, FWideString(u"AQAB"));
    EXPECT_FALSE(Rsa->Use.IsSet());
    const FJsonWebKey* Ec = Set.FindByKeyId(FWideString(u"1"));
    ASSERT_NE(Ec, nullptr);
    EXPECT_EQ(Ec->Use.GetValue(), FWideString(u"enc"));
    // The whole id has to match: neither a prefix nor an id with a trailing space finds the key.
    EXPECT_EQ(Set.FindByKeyId(FWideString(u"2011-04-2")), nullptr);
    EXPECT_EQ(Set.FindByKeyId(FWideString(u"2011-04-29 ")), nullptr);
    EXPECT_EQ(Set.FindByKeyId(FWideString()), nullptr);

    // ASCII case is ignored, other letters' case is not; an empty id finds a key whose id is empty.
    Set.Keys.Add(
        FJsonWebKey{FWideString(u"AQAB"), FWideString(u"Key-\u00E4"), FWideString(u"RSA"), FWideString(u"n"), {}});
    // The values are given by position: E, Kid, Kty, N, Use. Four of them are strings, so
    // reordering the fields would still compile but fill the wrong ones.
    Set.Keys.Add(FJsonWebKey{FWideString(u"AQAB"), FWideString(), FWideString(u"RSA"), FWideString(u"n"), {}});
    EXPECT_EQ(Set.FindByKeyId(FWideString(u"KEY-\u00E4")), &Set.Keys[2]);
    // "key-" matches "Key-" by ASCII case, so this miss comes from the last letter alone.
    EXPECT_EQ(Set.FindByKeyId(FWideString(u"key-\u00C4")), nullptr);
    FWideString TerminatorOnly;
    TerminatorOnly.GetCharArray().Add(0);
    // This id's array holds one unit and that of a default string holds none; both have to count
    // as the empty id and reach the same key.
    EXPECT_EQ(Set.FindByKeyId(TerminatorOnly), &Set.Keys[3]);
    EXPECT_EQ(Set.FindByKeyId(FWideString()), &Set.Keys[3]);
}
