/// \file Socket ids and the P2P text forms, and the attribute lists of the P2P analytics events.
#include "Sdk/Services/P2P/P2PText.h"
#include "Sdk/Services/P2P/P2PAnalytics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace Vell::Tarnwick;

namespace
{
// Builds an id whose Name is filled from a zeroed struct with at most 33 bytes. "Game" copies 4
// bytes and the zeros behind it end the string; a name of 33 bytes or more would leave no
// terminator within the bytes copied.
TAV_P2P_SocketId Socket(const char* Name, int32 Version = 1)
{
    TAV_P2P_SocketId Id{};
    Id.ApiVersion = Version;
    std::memcpy(Id.Name, Name, std::strlen(Name) < 33 ? std::strlen(Name) : 33);
    return Id;
}

// Copies the characters out, so that EXPECT_EQ compares contents instead of pointers and can print
// both sides on a failure.
std::u16string Text(const FWideString& Value)
{
    return std::u16string(*Value);
}

// "Name=Value" per attribute, numbers marked with "#".
std::string Render(const TArray<FAnalyticsAttribute>& Attributes)
{
    std::string Out;
    for (const FAnalyticsAttribute& Attribute : Attributes)
    {
        for (const FWideString* Part : {&Attribute.Name, &Attribute.Value})
        {
            // Each UTF-16 unit is cut to one char. That is exact for ASCII, which the expected
            // strings below keep to; a unit above 0xFF would lose its high bits.
            for (char16_t Unit : Text(*Part))
                Out += char(Unit);
            // The address of Part tells which half was just appended: a name gets "=" or "=#", a
            // value gets ";". A number attribute BytesSent of 7 becomes "BytesSent=#7;".
            Out += Part == &Attribute.Name ? (Attribute.Kind == FAnalyticsAttribute::KindNumber ? "=#" : "=") : ";";
        }
    }
    return Out;
}
} // namespace

TEST(P2PText, SocketIdValidityFollowsTheNameRules)
{
    struct FRow
    {
        TAV_P2P_SocketId Id;
        bool bValid;
    };
    // Full has 33 letters and no terminator, ThirtyTwo has 32 letters and keeps the zero byte at
    // index 32. Together they pin the longest valid name at 32 characters.
    TAV_P2P_SocketId Full = Socket("");
    std::memset(Full.Name, 'a', 33);
    TAV_P2P_SocketId ThirtyTwo = Socket("");
    std::memset(ThirtyTwo.Name, 'b', 32);
    const FRow Rows[] = {
        {Socket("Game"), true},
        {Socket("a+b-c.d=e_f 9"), true},
        {Socket(""), false},
        {Socket("Game", 2), false},
        {Socket("Game", 0), false},
        {Socket("bad/char"), false},
        {Socket("caf\xc3\xa9"), false},
        {ThirtyTwo, true},
        {Full, false},
    };
    for (const FRow& Row : Rows)
    {
        // strnlen bounds the read at 33 bytes, because the name in Full has no terminator to stop
        // at.
        EXPECT_EQ(IsValidSocketId(Row.Id), Row.bValid) << std::string(Row.Id.Name, strnlen(Row.Id.Name, 33));
    }
    // Copying from null gives an id of the current version with an unusable name, so the refusal
    // comes from the name and not from the version.
    EXPECT_FALSE(IsValidSocketId(CopySocketId(nullptr)));
    EXPECT_EQ(CopySocketId(nullptr).ApiVersion, 1);
}

TEST(P2PText, SocketIdsCompareAndHashWithoutAsciiCaseAndPrintTheirName)
{
    EXPECT_TRUE(SocketIdEquals(Socket("Game"), Socket("GAME")));
    EXPECT_EQ(SocketIdHash(Socket("Game")), SocketIdHash(Socket("gAmE")));
    // The version takes part in equality: the same name under version 2 is a different id.
    EXPECT_FALSE(SocketIdEquals(Socket("Game"), Socket("Game", 2)));
    EXPECT_FALSE(SocketIdEquals(Socket("Game"), Socket("Games")));
    EXPECT_FALSE(SocketIdEquals(Socket("\xc3\xa9"), Socket("\xc3\x89"))) << "bytes above 0x7F match exactly";

    // The set must agree with SocketIdEquals and SocketIdHash: "GAME" falls on the "Game" already
    // there, so three additions leave two entries.
    FSocketIdSet Set;
    Set.Add(Socket("Game"));
    Set.Add(Socket("GAME"));
    Set.Add(Socket("Chat"));
    EXPECT_EQ(Set.Num(), 2);

    EXPECT_EQ(Text(SocketIdToString(Socket("Game"))), u"Game");
    EXPECT_EQ(Text(SocketIdToString(Socket(""))), u"INVALID SOCKET ID!");
    EXPECT_EQ(Text(SocketIdToString(Socket("a/b"))), u"INVALID SOCKET ID!");
}

TEST(P2PText, MakeSocketIdNarrowsAndCutsToThirtyTwoCharacters)
{
    // The 40 characters are cut after the 32nd, the "1" at index 31. The result still has its
    // terminator, which is why it can be read as a C string and passes the validity check.
    const TAV_P2P_SocketId Long = MakeSocketId(u"0123456789012345678901234567890123456789");
    EXPECT_EQ(Long.ApiVersion, 1);
    EXPECT_EQ(std::string(Long.Name), "01234567890123456789012345678901");
    EXPECT_TRUE(IsValidSocketId(Long));

    // A character outside ASCII turns into "?", which the name rules refuse. The narrowed id is
    // therefore invalid and cannot pass for some other usable name.
    const TAV_P2P_SocketId Wide = MakeSocketId(u"caf\u00e9");
    EXPECT_EQ(std::string(Wide.Name), "caf?");
    EXPECT_FALSE(IsValidSocketId(Wide));

    const TAV_P2P_SocketId Empty = MakeSocketId(FWideString());
    EXPECT_EQ(Empty.ApiVersion, 1);
    EXPECT_EQ(Empty.Name[0], 0);
    EXPECT_FALSE(IsValidSocketId(Empty));
}

TEST(P2PText, SessionGuidsAreTwentyTwoUrlSafeCharacters)
{
    // 16 bytes are 128 bits, and at 6 bits a character they need 22 characters, written without
    // "=" padding. A default guid is zero in full: one function still encodes it, the other
    // reports it as unset.
    FP2PSessionGuid Zero;
    EXPECT_EQ(Text(SessionGuidToString(Zero)), u"AAAAAAAAAAAAAAAAAAAAAA");
    EXPECT_EQ(Text(SessionGuidToStringOrUnset(Zero)), u"<Unset>");

    // Bytes fb ff ... give "+" and "/" in the standard alphabet: they come out as "-" and "_".
    FP2PSessionGuid Guid;
    std::memset(Guid.Words, 0xff, sizeof(Guid.Words));
    // Writing through a byte pointer sets the first byte in memory whatever the word order. 0xfb
    // starts with the bits 111110, which is 62 or "-"; the following groups are 63 or "_"; the
    // last two bits, padded to 110000, give 48 or "w".
    reinterpret_cast<uint8*>(Guid.Words)[0] = 0xfb;
    const std::u16string Made = Text(SessionGuidToString(Guid));
    EXPECT_EQ(Made, u"-____________________w");
    EXPECT_EQ(Made, Text(SessionGuidToStringOrUnset(Guid)));
}

TEST(P2PText, IceStatesAndSdpTypesHaveNames)
{
    const char16_t* const States[] = {u"IceConnectionNew",       u"IceConnectionChecking", u"IceConnectionConnected",
                                      u"IceConnectionCompleted", u"IceConnectionFailed",   u"IceConnectionDisconnected",
                                      u"IceConnectionClosed",    u"IceConnectionMax"};
    // The array index is the state's numeric value, so the order of the names is part of the
    // check. IceConnectionMax at 7 still has a name; 8 and -1 lie just outside the range.
    for (int32 State = 0; State < 8; ++State)
        EXPECT_EQ(std::u16string(IceConnectionStateToString(State)), States[State]);
    EXPECT_EQ(std::u16string(IceConnectionStateToString(8)), u"Unknown");
    EXPECT_EQ(std::u16string(IceConnectionStateToString(-1)), u"Unknown");
    const char16_t* const Types[] = {u"Offer", u"PrAnswer", u"Answer", u"Rollback"};
    for (int32 Type = 0; Type < 4; ++Type)
        EXPECT_EQ(std::u16string(SdpTypeToString(Type)), Types[Type]);
    EXPECT_EQ(std::u16string(SdpTypeToString(4)), u"Unknown");
}

TEST(P2PAnalytics, EachEventWritesItsAttributesInOrderWithTheirKinds)
{
    const FP2PSessionGuid Zero;
    // Bare leaves ConnectionStartTime and RelayIPAddress at their defaults, and the writer then
    // omits both attributes instead of writing empty ones.
    FP2PConnectingCompleteData Bare;
    Bare.LocalIceCandidateCount = 3;
    Bare.RemoteIceCandidateCount = 4;
    Bare.SignalingStartTime = 10.0;
    FP2PConnectingCompleteData Relayed = Bare;
    Relayed.bWasSuccessful = true;
    // With the clock at 12.0, signalling counts from 10.0 and gives 2.0, while the connection time
    // counts from 11.5 and gives 0.5. Both intervals end at the same moment, so they overlap.
    Relayed.ConnectionStartTime = 11.5;
    Relayed.RelayIPAddress = FWideString(u"127.0.0.1");
    struct FRow
    {
        const char* Label;
        std::function<void(TArray<FAnalyticsAttribute>&)> Write;
        std::string Expected;
    };
    const std::string G = "SessionGuid=AAAAAAAAAAAAAAAAAAAAAA;";
    // The rows cover the edges as well as the plain events: a byte count beyond 32 bits, an unset
    // NAT type that reads Unknown against an out-of-range 9 that reads empty, and a session from
    // 100.0 to 160.0 that lasts 60.0 seconds.
    const FRow Rows[] = {
        {"heartbeat", [](auto& Out) { WriteHeartbeatAttributes(Out, 2, 1, 5000000000LL, -1); },
         "UniquePeersCount=#2;UniqueSessionsCount=#1;BytesSent=#5000000000;BytesReceived=#-1;"},
        {"nat found", [](auto& Out) { WriteNatResultAttributes(Out, 0, TOptionalValue<int32>(2)); },
         "RequestStatus=#0;NatType=TAV_ENatType::Moderate;"},
        {"nat failed", [](auto& Out) { WriteNatResultAttributes(Out, 17, TOptionalValue<int32>()); },
         "RequestStatus=#17;NatType=TAV_ENatType::Unknown;"},
        {"nat out of range", [](auto& Out) { WriteNatResultAttributes(Out, 0, TOptionalValue<int32>(9)); },
         "RequestStatus=#0;NatType=;"},
        {"started", [&](auto& Out) { WriteConnectionStartedAttributes(Out, Socket("Game"), Zero); },
         "SocketId=Game;" + G},
        {"started, invalid socket", [&](auto& Out) { WriteConnectionStartedAttributes(Out, Socket("a/b"), Zero); },
         "SocketId=INVALID SOCKET ID!;" + G},
        {"signalling", [&](auto& Out) { WriteSignalingCompleteAttributes(Out, Zero, false, 1.0, 3.5); },
         G + "WasSuccessful=#false;SignalingTimeSeconds=#2.5;"},
        {"connecting, no checks", [&](auto& Out) { WriteConnectingCompleteAttributes(Out, Bare, 12.0); },
         G + "WasSuccessful=#false;LocalIceCandidateCount=#3;RemoteIceCandidateCount=#4;SignalingTimeSeconds=#2.0;"},
        {"connecting, relayed", [&](auto& Out) { WriteConnectingCompleteAttributes(Out, Relayed, 12.0); },
         G + "WasSuccessful=#true;LocalIceCandidateCount=#3;RemoteIceCandidateCount=#4;SignalingTimeSeconds=#2.0;"
             "ConnectionTimeSeconds=#0.5;RelayIPAddress=127.0.0.1;"},
        {"end", [&](auto& Out) { WriteConnectionEndAttributes(Out, Zero, 3, 100.0, 7, 8, 160.0); },
         G + "Reason=TimedOut;SessionDurationSeconds=#60.0;BytesSent=#7;BytesReceived=#8;"},
        {"end, reason 6", [&](auto& Out) { WriteConnectionEndAttributes(Out, Zero, 6, 0.0, 0, 0, 0.0); },
         G + "Reason=;SessionDurationSeconds=#0.0;BytesSent=#0;BytesReceived=#0;"},
    };
    for (const FRow& Row : Rows)
    {
        // A fresh array for each row keeps the attributes of one event out of the next comparison.
        TArray<FAnalyticsAttribute> Out;
        Row.Write(Out);
        EXPECT_EQ(Render(Out), Row.Expected) << Row.Label;
    }
    // Indexed by the numeric reason. 6 is a gap between named reasons and 11 lies after the last
    // name; both give an empty text, unlike 0, which is named "Unknown".
    const char16_t* const Reasons[] = {u"Unknown",
                                       u"ClosedLocally",
                                       u"ClosedRemotely",
                                       u"TimedOut",
                                       u"TooManyConnections",
                                       u"InvalidMessage",
                                       u"",
                                       u"ConnectionFailed",
                                       u"ConnectionClosed",
                                       u"NegotiationError",
                                       u"UnexpectedError",
                                       u""};
    for (uint32 Reason = 0; Reason < 12; ++Reason)
        EXPECT_EQ(Text(CloseReasonToText(Reason)), Reasons[Reason]) << Reason;
}
