/*
 * Checks the JSON control messages of the media service in both directions, along with the limits
 * put on incoming text. The writer tests serialize filled message structs and compare the text,
 * mostly as a whole, so member order and spacing count too. The reader tests feed short texts to
 * ReadControlMessageText, or parsed values to the list readers, and check what was stored, what
 * failed and what a failure leaves behind. The join_res cases start from one valid text and change
 * a single piece of it. The enumeration tests also read back the log, because an unknown value
 * there produces a default and a warning instead of a failure.
 */
#include "LibRtc/MediaService/ControlMessages.h"

#include "Tests/LibRtc/MediaService/MediaServiceTesting.h"

#include <gtest/gtest.h>

#include <string>

using namespace LibRtc;
using TavTest::FMediaServiceLogTest;

namespace
{
// Copies by length, not up to a terminator. The standard string compares unit by unit, case
// included, and offers the find and rfind that the tests need.
std::u16string ControlText(const FWideString& Value)
{
    return std::u16string(*Value, Value.Len());
}

// Uses EXPECT because a fatal gtest assertion cannot stand in a function that returns a value.
// After a failed read the caller therefore carries on with whatever the message holds.
template <typename MessageType> MessageType ReadOrFail(const char16_t* Text)
{
    MessageType Message;
    EXPECT_TRUE(ReadControlMessageText(FWideString(Text), Message));
    return Message;
}

// A join_res with every required member, the last member left for the caller to append or not.
std::u16string MinimalJoinRes(const std::u16string& Extra, bool bAbortOnInactivity = true)
{
    // Tests below edit this text with find and replace, so pieces such as "status":0, "servers":[]
    // and "options":[ must keep this exact spelling. If one is reworded, find returns npos and
    // replace throws out_of_range.
    std::u16string Text =
        u"{\"type\":\"join_res\",\"user_token\":\"me\",\"ssrc\":{\"video\":1,\"audio\":2,\"video_rtx\":3,"
        u"\"video_sim\":[],\"video_sim_rtx\":[]},\"udp_port\":1,\"ssltcp_port\":2,\"tcp_port\":3,\"status\":0,"
        u"\"maxaveragebitrate\":4,\"ptime\":10,\"video_max_bitrate_p2p\":5,\"options\":[],"
        u"\"ice\":{\"servers\":[],\"ufrag\":\"u\",\"pwd\":\"p\"},\"fingerprint\":{\"fingerprint\":\"F\"},"
        u"\"users\":[],\"ipv4\":\"a\",\"ipv6\":\"b\"";
    // This is the last required member. Leaving it out gives a text that is still valid JSON but
    // must fail to read.
    if (bAbortOnInactivity)
        Text += u",\"abort_on_inactivity\":false";
    // Extra has to bring its own leading comma, as in ,"proximity":3, because the text so far ends
    // without one.
    return Text + Extra + u"}";
}
} // namespace

// The expected texts fix the member order with "type" first, the absence of spaces, and whether a
// flag goes out as a number (is_muted) or as a JSON bool (audio, video, block).
TEST(MediaControlWriters, BodiesByteForByte)
{
    // An unset reason maps to 1, which is why reason_enum is 1 here although no reason was given.
    FMuteAudioMessage Mute{1, u"me", MapMuteReason({})};
    EXPECT_EQ(ControlText(SerializeControlMessage(Mute)),
              u"{\"type\":\"mute_audio\",\"is_muted\":1,\"user_token\":\"me\",\"reason_enum\":1}");
    // An unset optional is left out of the body, not written as null.
    Mute.ReasonEnum.Reset();
    EXPECT_EQ(ControlText(SerializeControlMessage(Mute)),
              u"{\"type\":\"mute_audio\",\"is_muted\":1,\"user_token\":\"me\"}");

    EXPECT_EQ(ControlText(SerializeControlMessage(FSubscribeMessage{u"p", false, true, 0})),
              u"{\"type\":\"subscribe\",\"sender_token\":\"p\",\"audio\":false,\"video\":true,\"message_id\":0}");
    EXPECT_EQ(ControlText(SerializeControlMessage(FJoinUpdateMessage{u"F"})),
              u"{\"type\":\"join_update\",\"fingerprint\":{\"fingerprint\":\"F\"}}");
    // The token holds a quote, a backslash and a newline, and each has to leave as its
    // two-character JSON escape.
    EXPECT_EQ(ControlText(SerializeControlMessage(FUserLeftMessage{u"a\"b\\c\n"})),
              u"{\"type\":\"user_left\",\"user_token\":\"a\\\"b\\\\c\\n\"}");
    // A reason of 0 is a value like any other and is still written; only an unset one disappears.
    EXPECT_EQ(ControlText(SerializeControlMessage(FAudioOnlyMessage{0, u"me", 0})),
              u"{\"type\":\"audio_only\",\"is_audio_only\":0,\"user_token\":\"me\",\"reason_enum\":0}");
    EXPECT_EQ(ControlText(SerializeControlMessage(FBlockMessage{u"p", true})),
              u"{\"type\":\"block\",\"sender_token\":\"p\",\"block\":true}");
    EXPECT_EQ(ControlText(SerializeControlMessage(FVideoResolutionMessage{u"me", u"p", 640, 480, 30})),
              u"{\"type\":\"video_resolution\",\"user_token\":\"me\",\"sender_token\":\"p\","
              u"\"resolution\":{\"width\":640,\"height\":480},\"framerate\":30}");

    // How the floats are spelled is not pinned, so this body is parsed back and compared by value.
    // 1, 2 and 3 are exact in both float and double, so no tolerance is needed.
    FPositionMessage Position;
    Position.Position.Add(1.0f);
    Position.Position.Add(2.0f);
    Position.Position.Add(3.0f);
    const FWideString PositionText = SerializeControlMessage(Position);
    FJsonVariant Parsed;
    ASSERT_TRUE(FJsonVariant::ParseWideText(PositionText, Parsed)) << ControlText(PositionText).size();
    const FJsonElementArray* Coordinates = Parsed.GetMember(u"position").GetArray();
    // Both checks are fatal because the loop dereferences the array and indexes three elements.
    ASSERT_NE(Coordinates, nullptr);
    ASSERT_EQ(Coordinates->Num(), 3);
    for (int32 Index = 0; Index < 3; ++Index)
    {
        double Value = 0;
        EXPECT_TRUE((*Coordinates)[Index].TryGetDouble(Value));
        EXPECT_EQ(Value, Index + 1.0);
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(ControlText(PositionText).rfind(u"{\"type\":\"position\",\"position\":[", 0), 0u);
}

TEST(MediaControlWriters, MuteReasonMap)
{
    // Pairs of reason and wire value. Unset and 1 both go out as 1, and 2 goes out as 3. 0 goes
    // out as 2, and so do the values outside that range, 7 and -1, so unset and 0 are not the
    // same. A failure prints an unset reason as -100.
    const std::pair<TOptionalValue<int32>, uint32> Cases[] = {{{}, 1}, {0, 2}, {1, 1}, {2, 3}, {7, 2}, {-1, 2}};
    for (const auto& [Reason, Wire] : Cases)
        EXPECT_EQ(MapMuteReason(Reason), Wire) << Reason.GetValueOr(-100);
}

TEST(MediaControlWriters, JoinInMemberOrder)
{
    // Status is left untouched: its three flags are still written, as 0, while the unset
    // audio_muted_reason does not appear.
    FJoinMessage Join;
    Join.Ticket = u"t";
    Join.UserToken = u"me";
    Join.Options.Add(u"tlv");
    Join.Version = u"1.0";
    // The values are in the order os, model, manufacturer, online_platform_type.
    Join.Device = {u"linux", u"pc", u"maker", u"100"};
    Join.ConnectionId = u"c";
    Join.Video.Width = 1280;
    Join.Video.Height = 720;
    Join.Video.Codecs.Add(u"VP8");
    EXPECT_EQ(
        ControlText(SerializeControlMessage(Join)),
        u"{\"type\":\"join\",\"ticket\":\"t\",\"user_token\":\"me\",\"options\":[\"tlv\"],\"version\":\"1.0\","
        u"\"device\":{\"os\":\"linux\",\"model\":\"pc\",\"manufacturer\":\"maker\",\"online_platform_type\":\"100\"},"
        u"\"status\":{\"is_muted\":0,\"is_audio_only\":0,\"is_screencast\":0},\"connection_id\":\"c\","
        u"\"video\":{\"width\":1280,\"height\":720,\"codecs\":[\"VP8\"]}}");

    // The optional records, when set, take their places: data before video, the pool size and test after it.
    Join.Data = FDataChannelOptions{true, false};
    Join.ReservedAudioStreamsMaxPoolSize = 4;
    Join.Test = FJoinTestOptions{2.5f};
    // Set last, yet written between is_muted and is_audio_only: the place in the body does not
    // depend on the order of assignment.
    Join.Status.AudioMutedReason = 2;
    // The searched pieces include the neighbouring members, so they prove where each optional
    // record stands and not merely that it is there. The last one also covers the closing braces
    // of the whole message.
    const std::u16string Full = ControlText(SerializeControlMessage(Join));
    EXPECT_NE(Full.find(u"\"status\":{\"is_muted\":0,\"audio_muted_reason\":2,\"is_audio_only\":0,"),
              std::u16string::npos);
    EXPECT_NE(Full.find(u"\"connection_id\":\"c\",\"data\":{\"reliable\":true,\"tlv\":false},\"video\":"),
              std::u16string::npos);
    EXPECT_NE(Full.find(u"]},\"reserved_audio_streams_max_pool_size\":4,\"test\":{\"force_proximity_radius\":2.5}}"),
              std::u16string::npos)
        << std::string(Full.begin(), Full.end());
}

TEST(MediaControlReaders, IntegerAndBoolConversions)
{
    struct FCase
    {
        const char16_t* Value;
        bool bReads;
        int32 Expected;
    };
    // A bool reads as 0 or 1, and a fraction is cut towards zero, so 1.5 gives 1 and -1.5 gives
    // -1. A value a hair below a whole number still gives that number: 0.99999999999 reads as 1.
    // The range applies after the cut, so 2147483647.5 reads as 2147483647 while 2147483648 fails.
    // Strings, null and containers do not convert. The lowest value is written as a subtraction
    // because 2147483648 does not fit an int.
    const FCase Cases[] = {
        {u"true", true, 1},
        {u"false", true, 0},
        {u"1.0", true, 1},
        {u"1.0000000001", true, 1},
        {u"1.5", true, 1},
        {u"-1.5", true, -1},
        {u"0.99999999999", true, 1},
        {u"2147483647", true, 2147483647},
        {u"-2147483648", true, -2147483647 - 1},
        {u"2147483647.5", true, 2147483647},
        {u"\"1\"", false, 0},
        {u"null", false, 0},
        {u"2147483648", false, 0},
        {u"[]", false, 0},
        {u"{}", false, 0},
    };
    for (const FCase& Case : Cases)
    {
        const std::u16string Text =
            std::u16string(u"{\"type\":\"remote_mute_audio\",\"is_muted\":") + Case.Value + u"}";
        // A new message for each case, so that a value from an earlier row cannot pass for this
        // one's.
        FRemoteMuteAudioMessage Message;
        const bool bRead = ReadControlMessageText(FWideString(Text.c_str()), Message);
        EXPECT_EQ(bRead, Case.bReads) << std::string(Text.begin(), Text.end());
        // The Expected value of a failing row is only a filler and is not compared.
        if (bRead)
            EXPECT_EQ(Message.IsMuted, Case.Expected) << std::string(Text.begin(), Text.end());
    }
    FRemoteMuteAudioMessage Missing;
    EXPECT_FALSE(ReadControlMessageText(FWideString(u"{\"type\":\"remote_mute_audio\"}"), Missing));

    FScreencastMessage Screencast;
    // The field is unsigned, so -1 fails instead of wrapping round, and 4294967295, the largest
    // 32-bit value, reads. The second text also shows that member names match without regard to
    // case and that the reader does not need a "type" member.
    EXPECT_FALSE(ReadControlMessageText(FWideString(u"{\"is_screencast\":-1,\"user_token\":\"p\"}"), Screencast));
    EXPECT_TRUE(
        ReadControlMessageText(FWideString(u"{\"is_screencast\":4294967295,\"USER_TOKEN\":\"p\"}"), Screencast));
    EXPECT_EQ(Screencast.IsScreencast, 4294967295u);
    EXPECT_EQ(ControlText(Screencast.UserToken), u"p");
}

TEST(MediaControlReaders, OneMemberReaders)
{
    FUserLeftMessage Left;
    // A required string fails when it is a number, null or missing, when the root is an array, and
    // when the text is empty or not JSON.
    for (const char16_t* Text : {u"{\"user_token\":5}", u"{\"user_token\":null}", u"{}", u"[]", u"", u"nope"})
        EXPECT_FALSE(ReadControlMessageText(FWideString(Text), Left));
    EXPECT_EQ(ReadOrFail<FUserLeftMessage>(u"{\"User_Token\":\"p\"}").UserToken, FWideString(u"p"));

    // For an optional member, absent and null mean the same: the read succeeds and the field stays
    // unset.
    EXPECT_FALSE(ReadOrFail<FKickUserMessage>(u"{}").Reason.IsSet());
    EXPECT_FALSE(ReadOrFail<FKickUserMessage>(u"{\"reason\":null}").Reason.IsSet());
    // Exact: the optional's own comparison would ignore case.
    EXPECT_EQ(*ReadOrFail<FKickUserMessage>(u"{\"reason\":\"room_unavailable\"}").Reason,
              FWideString(u"room_unavailable"));
    FKickUserMessage Kick;
    // A present value of the wrong type is not treated as absent; it fails the whole message.
    EXPECT_FALSE(ReadControlMessageText(FWideString(u"{\"reason\":3}"), Kick));

    FAudioStreamMappingMessage Mapping;
    // The first entry is good and the second is not. The read fails as a whole and the good entry
    // is not kept.
    EXPECT_FALSE(ReadControlMessageText(FWideString(u"{\"mapping\":{\"1\":\"a\",\"2\":3}}"), Mapping));
    EXPECT_EQ(Mapping.Mapping.Num(), 0);
    EXPECT_FALSE(ReadControlMessageText(FWideString(u"{\"mapping\":[]}"), Mapping));
    EXPECT_TRUE(ReadControlMessageText(FWideString(u"{\"mapping\":{}}"), Mapping));
    EXPECT_EQ(ReadOrFail<FAudioStreamMappingMessage>(u"{\"mapping\":{\"7\":\"peer\"}}").Mapping.Find(u"7")->GetText(),
              std::u16string(u"peer"));

    // network_status reads nothing but must be an object.
    FNetworkStatusMessage Network;
    EXPECT_TRUE(ReadControlMessageText(FWideString(u"{}"), Network));
    EXPECT_TRUE(ReadControlMessageText(FWideString(u"{\"anything\":[1,{}]}"), Network));
    EXPECT_FALSE(ReadControlMessageText(FWideString(u"[{}]"), Network));

    // The member that is not in the text leaves its optional field unset and does not fail the
    // read.
    const FControlSecondaryMessage Secondary = ReadOrFail<FControlSecondaryMessage>(u"{\"enabled\":1}");
    EXPECT_EQ(Secondary.Enabled, 1);
    EXPECT_FALSE(Secondary.AudioSendingEnabled.IsSet());
}

TEST(MediaControlReaders, NestedListsFailWholeAndStayEmpty)
{
    auto Parse = [](const char16_t* Text)
    {
        FJsonVariant Value;
        EXPECT_TRUE(FJsonVariant::ParseWideText(FWideString(Text), Value));
        return Value;
    };
    TArray<uint32> List;
    // Puts something in the list first, so that the count of 0 after the failed read shows the
    // list was emptied and not just left alone.
    List.Add(9);
    EXPECT_FALSE(ReadUInt32List(Parse(u"[1,-1]"), List));
    EXPECT_EQ(List.Num(), 0);
    EXPECT_FALSE(ReadUInt32List(Parse(u"[1,\"2\"]"), List));
    EXPECT_FALSE(ReadUInt32List(Parse(u"{}"), List));
    EXPECT_TRUE(ReadUInt32List(Parse(u"[]"), List));
    // The top of the unsigned range fits, and true converts here as it does for single integers.
    EXPECT_TRUE(ReadUInt32List(Parse(u"[4294967295,true]"), List));
    EXPECT_EQ(List.Num(), 2);

    TOptionalValue<TArray<FWideString>> Codecs;
    // Null stands for no record and succeeds with the result unset. An object without "codecs" is
    // a broken record and fails.
    EXPECT_TRUE(ReadOptionalCodecNames(Parse(u"null"), Codecs));
    EXPECT_FALSE(Codecs.IsSet());
    EXPECT_FALSE(ReadOptionalCodecNames(Parse(u"{}"), Codecs));
    EXPECT_FALSE(ReadOptionalCodecNames(Parse(u"{\"codecs\":[\"VP8\",1]}"), Codecs));
    EXPECT_FALSE(Codecs.IsSet());
    EXPECT_TRUE(ReadOptionalCodecNames(Parse(u"{\"codecs\":[\"VP8\"]}"), Codecs));
    ASSERT_TRUE(Codecs.IsSet());
    EXPECT_EQ(Codecs->Num(), 1);

    TOptionalValue<TArray<FPowerModeEntry>> PowerMode;
    // "scale" is missing, so the entry and with it the list fails.
    EXPECT_FALSE(ReadOptionalPowerModeList(Parse(u"[{\"battery_level\":1,\"fps\":2}]"), PowerMode));
    EXPECT_FALSE(PowerMode.IsSet());
    // 1e39 is beyond the largest float, about 3.4e38, and must fail instead of being stored as
    // infinity.
    EXPECT_FALSE(ReadOptionalPowerModeList(Parse(u"[{\"battery_level\":1,\"scale\":1e39,\"fps\":2}]"), PowerMode));
    EXPECT_TRUE(ReadOptionalPowerModeList(Parse(u"[{\"battery_level\":1,\"scale\":0.5,\"fps\":2}]"), PowerMode));
    ASSERT_TRUE(PowerMode.IsSet());
    EXPECT_EQ((*PowerMode)[0].Scale, 0.5f);

    TArray<FIceServer> Servers;
    // The second server lacks its username and credential, so the complete first one is dropped as
    // well.
    EXPECT_FALSE(ReadIceServerList(
        Parse(u"[{\"urls\":\"u\",\"username\":\"n\",\"credential\":\"c\"},{\"urls\":\"u\"}]"), Servers));
    EXPECT_EQ(Servers.Num(), 0);
}

TEST(MediaControlReaders, JoinResDefaultsGoldenAndFailures)
{
    // Status starts at 1, so the 0 checked after the reads below can only have come from the text.
    const FJoinResMessage Fresh{};
    EXPECT_EQ(Fresh.Status, 1);
    EXPECT_EQ(Fresh.Ptime, 20u);
    EXPECT_EQ(Fresh.VideoMaxBitrateP2p, 800000u);

    FJoinResMessage Golden;
    // Fatal, because the checks below index into lists that a failed read could leave too short.
    ASSERT_TRUE(ReadControlMessageText(TavTest::MediaCorpusText("join_res"), Golden));
    EXPECT_EQ(ControlText(Golden.UserToken), u"local-user-token");
    EXPECT_EQ(Golden.Ssrc.VideoSimRtx.Num(), 2);
    EXPECT_EQ(Golden.Status, 0);
    ASSERT_TRUE(Golden.VideoCodecs.IsSet());
    EXPECT_EQ(ControlText((*Golden.VideoCodecs)[1]), u"H264");
    EXPECT_EQ(ControlText(Golden.Ice.Servers[0].Credential), u"c");
    EXPECT_EQ(ControlText(Golden.Fingerprint), u"sha-256 AB:CD");
    EXPECT_TRUE(Golden.bAbortOnInactivity);
    ASSERT_TRUE(Golden.ReservedAudioStreams.IsSet());
    // Sources above 2^31 read like every other SSRC.
    EXPECT_EQ((*Golden.ReservedAudioStreams)[1].Ssrc, 3000000000u);
    EXPECT_EQ(Golden.ProximityRadius, 25.5f);
    ASSERT_EQ(Golden.Users.Num(), 1);
    // Each participant text reads with the user_joined reader.
    FUserJoinedMessage Peer;
    ASSERT_TRUE(ReadControlMessageText(Golden.Users[0], Peer));
    EXPECT_EQ(ControlText(Peer.UserToken), u"peer");
    // A new FUserJoinedMessage holds 0 here (see UserJoinedRecords). Reading a text that gives no
    // reason replaces that default with unset.
    EXPECT_FALSE(Peer.Status.AudioMutedReason.IsSet());

    FJoinResMessage Minimal;
    ASSERT_TRUE(ReadControlMessageText(FWideString(MinimalJoinRes(u"").c_str()), Minimal));
    // None of the optional records is in the minimal text, and each has to stay unset.
    EXPECT_FALSE(Minimal.VideoCodecs || Minimal.PowerMode || Minimal.ReservedAudioStreams || Minimal.ProximityRadius);
    // Null for an optional record is accepted like its absence; ReadOrFail itself checks that the
    // read succeeds.
    EXPECT_TRUE(ReadOrFail<FJoinResMessage>(MinimalJoinRes(u",\"power_mode\":null,\"video\":null").c_str()).Status ==
                0);
    EXPECT_EQ(ReadOrFail<FJoinResMessage>(MinimalJoinRes(u",\"reserved_audio_streams\":[{\"ssrc\":7}]").c_str())
                  .ReservedAudioStreams->Last()
                  .Ssrc,
              7u);

    // Each text is one step away from a valid one. The first lacks the required last member.
    // Proximity must be an object that holds its radius, so a number and an empty object both
    // fail. 4294967296 is one more than an unsigned 32-bit source can hold, and a stream entry
    // must be an object. The last text repeats "users", which the base already has as an empty
    // list, and the bad element in the repeat still fails the read.
    const std::u16string Failing[] = {
        MinimalJoinRes(u"", false),
        MinimalJoinRes(u",\"proximity\":3"),
        MinimalJoinRes(u",\"proximity\":{}"),
        MinimalJoinRes(u",\"reserved_audio_streams\":[{\"ssrc\":4294967296}]"),
        MinimalJoinRes(u",\"reserved_audio_streams\":[7]"),
        MinimalJoinRes(u",\"users\":[1]"),
    };
    for (const std::u16string& Text : Failing)
    {
        FJoinResMessage Message;
        EXPECT_FALSE(ReadControlMessageText(FWideString(Text.c_str()), Message))
            << std::string(Text.begin(), Text.end());
    }
    std::u16string StringFingerprint = MinimalJoinRes(u"");
    // The 19 units are the whole inner object, braces included, so the fingerprint becomes a bare
    // string where an object is required.
    StringFingerprint.replace(StringFingerprint.find(u"{\"fingerprint\":\"F\"}"), 19, u"\"F\"");
    FJoinResMessage Message;
    EXPECT_FALSE(ReadControlMessageText(FWideString(StringFingerprint.c_str()), Message));
    std::u16string EmptyFingerprint = MinimalJoinRes(u"");
    // The search includes the closing brace to find the right spot, but only the 3 units of "F"
    // are replaced, so the brace stays. An empty fingerprint reads: the member has to be present,
    // not filled.
    EmptyFingerprint.replace(EmptyFingerprint.find(u"\"F\"}"), 3, u"\"\"");
    EXPECT_TRUE(ReadControlMessageText(FWideString(EmptyFingerprint.c_str()), Message));
    EXPECT_TRUE(Message.Fingerprint.IsEmpty());
    std::u16string NoCredential = MinimalJoinRes(u"");
    // Replaces the 12 units of the empty server list. A server without a credential fails the
    // entire join_res, not just its own entry.
    NoCredential.replace(NoCredential.find(u"\"servers\":[]"), 12,
                         u"\"servers\":[{\"urls\":\"u\",\"username\":\"n\"}]");
    EXPECT_FALSE(ReadControlMessageText(FWideString(NoCredential.c_str()), Message));
}

TEST(MediaControlReaders, UserJoinedRecords)
{
    const FUserJoinedMessage Fresh;
    EXPECT_EQ(Fresh.Status.AudioMutedReason, 0);
    EXPECT_EQ(Fresh.Status.ReasonEnum, 0);

    FUserJoinedMessage Golden;
    ASSERT_TRUE(ReadControlMessageText(TavTest::MediaCorpusText("user_joined"), Golden));
    EXPECT_EQ(Golden.Ssrc.Rtx, 13u);
    EXPECT_EQ(Golden.Status.AudioMutedReason, 2);
    EXPECT_EQ(Golden.Status.ReasonEnum, 3);
    EXPECT_EQ(ControlText(*Golden.Metadata.Find(u"name")), u"Peer");

    // Stops right after "metadata": so that each case appends the value and the final brace. The
    // status has no reason members, and the second read below shows that they are not required.
    const std::u16string Head = u"{\"ssrc\":{\"video\":1,\"audio\":2,\"rtx\":3},\"status\":{\"is_muted\":0,"
                                u"\"is_audio_only\":0,\"is_screencast\":0},\"user_token\":\"p\",\"metadata\":";
    FUserJoinedMessage Message;
    // Metadata values must be strings; the number 1 fails the message.
    EXPECT_FALSE(ReadControlMessageText(FWideString((Head + u"{\"a\":1}}").c_str()), Message));
    EXPECT_TRUE(ReadControlMessageText(FWideString((Head + u"{}}").c_str()), Message));
    EXPECT_EQ(Message.Metadata.Num(), 0);
}

// Adds nothing to the shared log fixture and only gives these tests their own suite name. Line and
// RtcLines come from the base.
class MediaControlEnums : public FMediaServiceLogTest
{
};

TEST_F(MediaControlEnums, DefaultWithOneWarning)
{
    // A null Warning means that the read must log nothing at all, which is checked as strictly as
    // the wording of a warning.
    struct FCase
    {
        const char16_t* Text;
        int32 Expected;
        const char16_t* Warning;
    };
    // Read through the message whose table carries the enumeration; "Expected" -1 means unset.
    const FCase MuteCases[] = {
        {u"{\"is_muted\":1,\"user_token\":\"p\"}", -1, nullptr},
        {u"{\"is_muted\":1,\"user_token\":\"p\",\"reason_enum\":null}", -1, nullptr},
        {u"{\"is_muted\":1,\"user_token\":\"p\",\"reason_enum\":3}", 3, nullptr},
        {u"{\"is_muted\":1,\"user_token\":\"p\",\"reason_enum\":9}", 1,
         u"Failed to map LibRtc::EMuteReason enum value to 9. Used default value: 1"},
        {u"{\"is_muted\":1,\"user_token\":\"p\",\"reason_enum\":-1}", 1,
         u"Failed to map LibRtc::EMuteReason enum value to -1. Used default value: 1"},
        {u"{\"is_muted\":1,\"user_token\":\"p\",\"reason_enum\":true}", 1, nullptr},
        {u"{\"is_muted\":1,\"user_token\":\"p\",\"reason_enum\":\"abcdefghij\"}", 1,
         u"Failed to deserialize LibRtc::EMuteReason enum value from \"ab...ij\". Used default value: 1"},
    };
    // Absent and null leave the reason unset without a word, and true converts to 1 just as
    // quietly. A number with no matching enumerator, 9 or -1, and a string both read as the
    // default 1 with one warning. The warning shows just the ends of a string: abcdefghij appears
    // as ab...ij.
    for (const FCase& Case : MuteCases)
    {
        const FMuteAudioMessage Message = ReadOrFail<FMuteAudioMessage>(Case.Text);
        EXPECT_EQ(Message.ReasonEnum ? static_cast<int32>(*Message.ReasonEnum) : -1, Case.Expected);
        std::vector<std::u16string> Expected;
        if (Case.Warning)
            Expected.push_back(Line(Case.Warning));
        // RtcLines has to return only what was logged since its previous call, or the warnings of
        // earlier rows would turn up here.
        EXPECT_EQ(RtcLines(), Expected) << std::string(Case.Text, Case.Text + 40);
    }

    // Unlike the mute reason, this one is not optional: an absent member gives the default 1 and a
    // warning that calls the value null.
    EXPECT_EQ(ReadOrFail<FAudioOnlyMessage>(u"{\"is_audio_only\":1,\"user_token\":\"p\"}").ReasonEnum, 1u);
    EXPECT_EQ(RtcLines(),
              std::vector<std::u16string>{
                  Line(u"Failed to deserialize LibRtc::EVideoOffReason enum value from null. Used default value: 1")});

    // A string as short as "abc" shows none of its characters in the warning, only the dots. The
    // null message_id is simply unset and logs nothing.
    const FSubscribeResMessage Subscribe =
        ReadOrFail<FSubscribeResMessage>(u"{\"status\":\"abc\",\"message_id\":null}");
    EXPECT_EQ(Subscribe.Status, 1);
    EXPECT_FALSE(Subscribe.MessageId.IsSet());
    EXPECT_EQ(RtcLines(), std::vector<std::u16string>{Line(u"Failed to deserialize LibRtc::ESubscribeResStatus enum "
                                                           u"value from \"...\". Used default value: 1")});

    // An unknown status does not fail the message. It reads as 1, not as the 0 that the minimal
    // text carries.
    std::u16string Refused = MinimalJoinRes(u"");
    Refused.replace(Refused.find(u"\"status\":0"), 10, u"\"status\":12");
    EXPECT_EQ(ReadOrFail<FJoinResMessage>(Refused.c_str()).Status, 1);
    EXPECT_EQ(RtcLines(), std::vector<std::u16string>{Line(u"Failed to map LibRtc::FJoinResMessage::STATUS_TYPE enum "
                                                           u"value to 12. Used default value: 1")});

    // Warnings are Warning lines: a MediaService level of 200 drops them.
    GetLogService()->SetLowestLevel(static_cast<int32>(ELogCategory::MediaService), 200);
    // Throws away what has been captured up to here, so that the next check covers only the read
    // in between.
    RtcLines();
    ReadOrFail<FAudioOnlyMessage>(u"{\"is_audio_only\":1,\"user_token\":\"p\"}");
    EXPECT_TRUE(RtcLines().empty());

    // This line belongs to the Core category, so the lowered MediaService level does not drop it.
    // The bool is printed as 1.
    LogForceReconnectRequested(true);
    EXPECT_EQ(RtcLines(), std::vector<std::u16string>{u"LibRTCCore: The conference force reconnect requested: 1"});
}

TEST(MediaControlReaders, OutsideInputCaps)
{
    // Builds a text with Depth containers inside one another: the outer object counts as one and
    // the arrays make up the rest, so Depth 3 has two arrays. The innermost value is a string full
    // of brackets, which must not count as nesting, or the text at the limit would fail.
    auto Nested = [](int32 Depth)
    {
        std::u16string Text = u"{\"type\":\"network_status\",\"x\":";
        for (int32 Index = 1; Index < Depth; ++Index)
            Text += u"[";
        Text += u"\"[[[{\"";
        for (int32 Index = 1; Index < Depth; ++Index)
            Text += u"]";
        return Text + u"}";
    };
    FNetworkStatusMessage Network;
    EXPECT_TRUE(ReadControlMessageText(FWideString(Nested(MaxControlMessageDepth).c_str()), Network));
    // The limit holds even though a network_status reader takes nothing from the members.
    EXPECT_FALSE(ReadControlMessageText(FWideString(Nested(MaxControlMessageDepth + 1).c_str()), Network));
    // Many containers side by side are not deep.
    std::u16string Wide = u"{\"type\":\"network_status\",\"x\":[{}";
    // Opens more containers in total than the limit, but never more than four at once: the
    // message, the list, an inner array and its object. The depth therefore has to fall again at
    // each closing bracket.
    for (int32 Index = 0; Index < 2 * MaxControlMessageDepth; ++Index)
        Wide += u",[{}]";
    EXPECT_TRUE(ReadControlMessageText(FWideString((Wide + u"]}").c_str()), Network));

    std::u16string Huge = u"{\"type\":\"network_status\",\"x\":\"";
    // The 2 units held back are for the closing quote and brace, which brings the text to exactly
    // MaxControlMessageUnits.
    Huge.append(MaxControlMessageUnits - Huge.size() - 2, u'a');
    Huge += u"\"}";
    EXPECT_TRUE(ReadControlMessageText(FWideString(Huge.c_str()), Network));
    // The extra unit goes inside the string, so the JSON stays valid and only the length can make
    // the read fail.
    Huge.insert(Huge.size() - 2, u"a");
    EXPECT_FALSE(ReadControlMessageText(FWideString(Huge.c_str()), Network));

    auto Options = [](int32 Count)
    {
        std::u16string Text = MinimalJoinRes(u"");
        std::u16string List = u"\"options\":[";
        for (int32 Index = 0; Index < Count; ++Index)
            List += Index ? u",\"o\"" : u"\"o\"";
        // The 11 units run up to and including the opening bracket; the closing one of the
        // original empty list stays and ends the new one.
        Text.replace(Text.find(u"\"options\":["), 11, List);
        return Text;
    };
    FJoinResMessage Join;
    EXPECT_TRUE(ReadControlMessageText(FWideString(Options(MaxControlArrayElements).c_str()), Join));
    EXPECT_EQ(Join.Options.Num(), MaxControlArrayElements);
    // Join still holds the full list from the read before, so the count of 0 shows that the failed
    // read emptied it.
    EXPECT_FALSE(ReadControlMessageText(FWideString(Options(MaxControlArrayElements + 1).c_str()), Join));
    EXPECT_EQ(Join.Options.Num(), 0);
}
