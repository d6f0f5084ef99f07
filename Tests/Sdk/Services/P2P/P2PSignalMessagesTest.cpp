/// \file The signalling wire texts: payload records to compact JSON and back, the version reader, the envelope reader
/// with its GUID rule, the range and route checks, and the type names.
#include "Sdk/Services/P2P/P2PSignalMessages.h"

#include "Support/TestText.h"

#include <gtest/gtest.h>

#include <string>

using namespace Vell::Tarnwick;
using TavTest::Narrow;
using TavTest::Wide;

// Checks the text forms of signalling messages by writing records and comparing exact strings,
// then reading texts back. Reading and validating are separate steps: a reader refuses JSON of the
// wrong shape, and the IsValid functions then judge the values it let through. An envelope carries
// one payload as embedded JSON together with a session GUID and a message id. The functions share
// no state, so the tests can run in any order.
TEST(P2PPayloadText, WritesCompactObjectsInKeyOrder)
{
    EXPECT_EQ(Narrow(WriteVersionPayload()), "{\"v\":1}");
    EXPECT_EQ(Narrow(WriteCandidateAddressesPayload({u"x", u"0", 0})),
              "{\"v\":1,\"c\":{\"candidate\":\"x\",\"sdpMid\":\"0\",\"sdpMLineIndex\":0}}");
    FWideString Text;
    // Here c already holds JSON text. It is embedded as an object, not quoted, and so gives the
    // same output as the candidate overload above.
    WriteP2PPayloadText(FP2PCandidateAddressesPayload{1, u"{\"candidate\":\"x\",\"sdpMid\":\"0\",\"sdpMLineIndex\":0}"},
                        Text);
    EXPECT_EQ(Narrow(Text), "{\"v\":1,\"c\":{\"candidate\":\"x\",\"sdpMid\":\"0\",\"sdpMLineIndex\":0}}");
    FP2PInvitationPayload Invitation;
    Invitation.SocketName = u"Game";
    EXPECT_EQ(Narrow(WriteInvitationPayload(Invitation)), "{\"v\":1,\"s\":\"Game\",\"r\":0}") << "no range, no m or a";
    Invitation.MinApiVersion = 3u;
    Invitation.MaxApiVersion = 4u;
    Invitation.RouteId = 31;
    // Once set, m and a stand between v and s, whatever order the fields were assigned in.
    EXPECT_EQ(Narrow(WriteInvitationPayload(Invitation)), "{\"v\":1,\"m\":3,\"a\":4,\"s\":\"Game\",\"r\":31}");
    EXPECT_EQ(Narrow(WriteAcknowledgementPayload(5)), "{\"v\":1,\"i\":5}");
    // Unlike c, the data text is written as a JSON string, so its inner quote is escaped.
    EXPECT_EQ(Narrow(WriteDataPayload(1, u"a\"b")), "{\"v\":1,\"d\":\"a\\\"b\"}");
}

TEST(P2PPayloadText, VersionReader)
{
    // The key matches without regard to case and booleans count as 1 and 0, but a number in quotes
    // is refused. Other keys are ignored.
    struct FCase
    {
        const char* Text;
        bool bRead;
        uint32 Version;
    } Cases[] = {
        {"{\"V\":2}", true, 2},
        {"{\"v\":true}", true, 1},
        {"{\"v\":false}", true, 0},
        {"{\"v\":\"1\"}", false, 0},
        {"[]", false, 0},
        {"", false, 0},
        {"{}", false, 0},
        {"{\"v\":null}", false, 0},
        {"{\"v\":{}}", false, 0},
        {"not json", false, 0},
        {"{\"v\":7,\"x\":1}", true, 7},
    };
    for (const FCase& Case : Cases)
    {
        uint32 Version = 99;
        EXPECT_EQ(ReadP2PPayloadVersion(Wide(Case.Text), Version), Case.bRead) << Case.Text;
        // The output is compared only after a successful read; callers should not rely on its
        // value after a failure.
        if (Case.bRead)
            EXPECT_EQ(Version, Case.Version) << Case.Text;
    }
}

TEST(P2PPayloadText, RecordsReadBackAndRefuseWrongKinds)
{
    FP2PInvitationPayload Invitation;
    // The unknown key "extra" does not stop the read.
    ASSERT_TRUE(ReadP2PPayloadText(u"{\"v\":1,\"m\":3,\"a\":4,\"s\":\"Game\",\"r\":0,\"extra\":[1]}", Invitation));
    EXPECT_TRUE(IsValidInvitation(Invitation));
    EXPECT_EQ(Narrow(Invitation.SocketName), "Game");
    ASSERT_TRUE(ReadP2PPayloadText(u"{\"v\":1,\"s\":\"Game\",\"r\":0}", Invitation));
    // The same record is read into twice, so the reader must clear m when the text lacks it;
    // otherwise the 3 from the first read would remain.
    EXPECT_FALSE(Invitation.MinApiVersion.IsSet());
    EXPECT_TRUE(IsValidInvitation(Invitation)) << "neither m nor a";

    // Shapes the readers refuse, and shapes they read that the checks refuse.
    struct FCase
    {
        const char* Text;
        bool bReads;
        // A valid invitation has v 1 or 2, a non-empty s and r from 0 to 255, so 255 passes and
        // 256 fails. m and a come together or not at all, in order, and must meet the range 3 to
        // 4: 3-9 passes, 5-5 does not. A missing r, or a value of the wrong kind such as "3" for
        // m, already fails the read.
        bool bValid;
    } Cases[] = {
        {"{\"v\":1,\"m\":3,\"a\":4,\"s\":\"Game\",\"r\":256}", true, false},
        {"{\"v\":1,\"m\":3,\"a\":4,\"s\":\"Game\",\"r\":-1}", true, false},
        {"{\"v\":1,\"m\":5,\"a\":5,\"s\":\"Game\",\"r\":0}", true, false},
        {"{\"v\":1,\"m\":4,\"a\":3,\"s\":\"Game\",\"r\":0}", true, false},
        {"{\"v\":1,\"m\":3,\"s\":\"Game\",\"r\":0}", true, false},
        {"{\"v\":3,\"m\":3,\"a\":4,\"s\":\"Game\",\"r\":0}", true, false},
        {"{\"v\":2,\"m\":3,\"a\":9,\"s\":\"Game\",\"r\":255}", true, true},
        {"{\"v\":1,\"m\":3,\"a\":4,\"s\":\"\",\"r\":0}", true, false},
        {"{\"v\":1,\"m\":\"3\",\"a\":4,\"s\":\"Game\",\"r\":0}", false, false},
        {"{\"v\":1,\"s\":\"Game\",\"r\":\"0\"}", false, false},
        {"{\"v\":1,\"s\":\"Game\"}", false, false},
        {"{\"v\":1,\"s\":7,\"r\":0}", false, false},
        {"\"text\"", false, false},
        {"", false, false},
    };
    for (const FCase& Case : Cases)
    {
        // A new record per case keeps values of an earlier text from making a later one look
        // valid.
        FP2PInvitationPayload Read;
        const bool bReads = ReadP2PPayloadText(Wide(Case.Text), Read);
        EXPECT_EQ(bReads, Case.bReads) << Case.Text;
        if (bReads)
            EXPECT_EQ(IsValidInvitation(Read), Case.bValid) << Case.Text;
    }

    FP2PAcceptancePayload Acceptance;
    // An acceptance carries the range and the route but needs no socket name.
    EXPECT_TRUE(ReadP2PPayloadText(u"{\"v\":1,\"m\":3,\"a\":4,\"r\":7}", Acceptance));
    EXPECT_TRUE(IsValidAcceptance(Acceptance));
    EXPECT_EQ(Acceptance.RouteId, 7);
    FP2PAcknowledgementPayload Ack;
    EXPECT_FALSE(ReadP2PPayloadText(u"{\"v\":1,\"i\":\"5\"}", Ack));
    EXPECT_TRUE(ReadP2PPayloadText(u"{\"v\":1,\"i\":-4}", Ack));
    // The id is signed, and the reader checks its kind, not its range.
    EXPECT_EQ(Ack.HighestId, -4);
    FP2PCandidateAddressesPayload Candidate;
    EXPECT_FALSE(ReadP2PPayloadText(u"{\"v\":1,\"c\":\"x\"}", Candidate)) << "c is an object";
    FP2PIceCandidate Ice;
    EXPECT_TRUE(ReadIceCandidateJson(u"{\"candidate\":\"x\",\"sdpMid\":\"0\",\"sdpMLineIndex\":0}", Ice));
    // sdpMid must be a string even when it looks like a number, so 0 without quotes is refused.
    EXPECT_FALSE(ReadIceCandidateJson(u"{\"candidate\":\"x\",\"sdpMid\":0,\"sdpMLineIndex\":0}", Ice));
    FP2PSessionDescriptionText Description;
    EXPECT_FALSE(ReadSessionDescription(u"", Description));
    EXPECT_TRUE(ReadSessionDescription(u"{\"type\":\"answer\",\"data\":\"v=0\"}", Description));
}

TEST(P2PSignalEnvelope, GuidTextsAndKeys)
{
    FP2PSessionGuid Guid;
    // The bytes FB and FF yield six-bit groups of 62 and 63, which the URL-safe base64 alphabet
    // writes as these two characters where the standard alphabet has "+" and "/".
    Guid.Words[0] = 0xFBFFFFFFu; // "-" and "_" in the text
    Guid.Words[3] = 7;
    const FWideString GuidText = SessionGuidToString(Guid);
    FSignalMessageEnvelope Envelope;
    Envelope.SessionGuid = Guid;
    Envelope.MessageId = 12;
    Envelope.Payload = u"{\"v\":1}";
    const FWideString Text = WriteSignalEnvelope(Envelope);
    // The payload text is embedded as it stands, without quotes, and the written version is 3
    // although the test sets none.
    EXPECT_EQ(Narrow(Text), "{\"v\":3,\"g\":\"" + Narrow(GuidText) + "\",\"i\":12,\"p\":{\"v\":1}}");
    FSignalMessageEnvelope Read;
    ASSERT_TRUE(ReadSignalEnvelope(Text, Read));
    EXPECT_TRUE(Read.SessionGuid == Guid);
    EXPECT_EQ(Read.MessageId, 12);
    EXPECT_EQ(Narrow(Read.Payload), "{\"v\":1}");

    const std::string G = Narrow(GuidText);
    // The GUID text must have exactly 22 characters of the URL-safe alphabet, so two extra letters
    // or a "+" fail, and 22 times "A" is refused despite its correct form. The payload may be any
    // JSON value, even null, but its key must be present. The message id must be a number; version
    // 2 is read as well as 3, while a negative one is not.
    struct FCase
    {
        std::string Text;
        bool bRead;
    } Cases[] = {
        {"{\"v\":3,\"g\":\"" + G + "\",\"i\":0,\"p\":\"s\"}", true},
        {"{\"v\":2,\"g\":\"" + G + "\",\"i\":0,\"p\":{}}", true},
        {"{\"v\":3,\"g\":\"AAAAAAAAAAAAAAAAAAAAAA\",\"i\":0,\"p\":{}}", false},
        {"{\"v\":3,\"g\":\"" + G + "AA\",\"i\":0,\"p\":{}}", false},
        {"{\"v\":3,\"g\":\"" + G.substr(0, 21) + "+\",\"i\":0,\"p\":{}}", false},
        {"{\"v\":3,\"g\":\"" + G + "\",\"i\":\"0\",\"p\":{}}", false},
        {"{\"v\":-1,\"g\":\"" + G + "\",\"i\":0,\"p\":{}}", false},
        {"{\"v\":3,\"g\":\"" + G + "\",\"i\":0}", false},
        {"{\"v\":3,\"g\":\"" + G + "\",\"i\":0,\"p\":null}", true},
        {"[]", false},
        {"", false},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(ReadSignalEnvelope(Wide(Case.Text), Read), Case.bRead) << Case.Text;
    // Read was overwritten by the later cases, so the first text is read again before its payload
    // is checked.
    ASSERT_TRUE(ReadSignalEnvelope(Wide(Cases[0].Text), Read));
    EXPECT_EQ(Narrow(Read.Payload), "\"s\"") << "a string payload is its quoted text";
}

TEST(P2PSignalEnvelope, TypeNames)
{
    EXPECT_EQ(Narrow(SignalMessageTypeToString(7)), "com.vaverazid.p2p.acknowledge_messages");
    // Types run from 0 to 7; a number outside them gives an empty text on either side.
    EXPECT_TRUE(SignalMessageTypeToString(8).IsEmpty());
    EXPECT_TRUE(SignalMessageTypeToString(-1).IsEmpty());
    for (int32 Type = 0; Type < 8; ++Type)
    {
        // Each name must parse back to its own number, which also proves that no two types share a
        // name.
        const TOptionalValue<int32> Parsed = ParseSignalMessageType(SignalMessageTypeToString(Type));
        ASSERT_TRUE(Parsed.IsSet());
        EXPECT_EQ(Parsed.GetValue(), Type);
    }
    // Names are matched without regard to case.
    EXPECT_EQ(ParseSignalMessageType(u"COM.VAVERAZID.P2P.LEAVE_CONNECTION").GetValue(), 1);
    // The common prefix is not enough: the whole name has to be known.
    EXPECT_FALSE(ParseSignalMessageType(u"com.vaverazid.p2p.custominvite").IsSet());
}
