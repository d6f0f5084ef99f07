/// \file Tests of lobby documents applied to lobby records in the four modes, the service's error answer, pushed
/// data changes, the invite message and the voice-room credentials with their token claims.
#include "Sdk/Services/Lobby/LobbyRecordReader.h"
#include "Sdk/Services/Lobby/LobbyRTCRoomToken.h"

#include "Core/Text/Base64.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

using namespace Vell::Tarnwick;

namespace
{
// Feeds lobby documents, pushed changes, invites and voice-room data to the reader functions and
// inspects the records they leave behind. Document builds one standard lobby text whose parts can
// be swapped, Model parses it, and ApplyLobbyModel puts it into a record from MakeRecord. Records
// run on the fixture's own clock, so refresh times come out exact. The log is checked along with
// the state, as several of the tolerated faults show up there alone. Taking the lines also empties
// the capture, so a test that does it twice counts two separate stretches.
const char16_t* const OwnerText = u"0002aaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const char16_t* const GuestText = u"0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb";
const char16_t* const ThirdText = u"0002cccccccccccccccccccccccccccc";

// Reports bad test text without stopping the test, since a function that returns a value cannot
// use the fatal assertions.
FJsonVariant Parse(const std::u16string& Text)
{
    FJsonVariant Value;
    EXPECT_TRUE(FJsonVariant::ParseWideText(FWideString(Text.c_str()), Value)) << "bad test JSON";
    return Value;
}

// Puts the account id in quotes, so it can serve as a JSON key or value.
std::u16string Id(const char16_t* Text)
{
    return std::u16string(u"\"") + Text + u"\"";
}

// A create answer: the owner is OwnerText, members the owner and the guest, the guest's data with crossplay.
std::u16string
Document(const std::u16string& Settings = u"\"shouldAdvertise\":true,\"allowJoinViaPresence\":false,"
                                          u"\"allowReadById\":false",
         const std::u16string& Owner = std::u16string(u"\"owner\":") + Id(OwnerText) + u",\"ownerPlatformId\":7,",
         const std::u16string& MemberData = std::u16string(u"{") + Id(GuestText) +
                                            u":{\"data\":{\"TEAM_s\":\"red\",\"allowCrossplay_b\":false},"
                                            u"\"platformId\":3}," +
                                            Id(OwnerText) + u":{\"data\":{\"MINE_s\":\"x\"},\"platformId\":9}}")
{
    // The counts disagree on purpose: totalPlayers is 3 while publicPlayers lists two. The
    // snapshot test depends on that. The three parameters are pasted in as raw JSON, and Owner has
    // to end in a comma unless it is empty, because lastUpdated follows it directly.
    return u"{\"publicData\":{\"deployment\":\"dep\",\"id\":\"lobby-1\",\"bucket\":\"b:1\","
           u"\"settings\":{\"maxPublicPlayers\":8,\"allowInvites\":true," +
           Settings +
           u",\"allowJoinInProgress\":true,\"allowConferenceRoom\":false,\"allowMigration\":true,"
           u"\"rejoinAfterKick\":\"OPEN\",\"platforms\":{\"allowType\":\"RESTRICTED\",\"allowedPlatformIds\":[1,3]}},"
           u"\"totalPlayers\":3,\"openPublicPlayers\":5,\"publicPlayers\":[" +
           Id(OwnerText) + u"," + Id(GuestText) +
           u"],\"started\":false,\"attributes\":{\"MAP_s\":\"dust\",\"LEVEL_l\":2}," + Owner +
           u"\"lastUpdated\":\"2026-12-17T10:00:00.000Z\"},"
           u"\"privateData\":{\"index\":0,\"lock\":\"lock-1\",\"invites\":[],\"historicalPlayers\":[]},"
           u"\"memberData\":{\"memberData\":" +
           MemberData + u"},\"name\":\"lobbyinfo\"}";
}

// For documents that are meant to read. Texts that must be refused go to FLobbyModel::ReadJson
// directly.
FLobbyModel Model(const std::u16string& Text)
{
    FLobbyModel Out;
    EXPECT_TRUE(FLobbyModel::ReadJson(Parse(Text), Out)) << "document does not read";
    return Out;
}

// JSON web tokens use Base64 in its URL form without padding, so the '=' signs are dropped from
// the encoder's output.
std::string Base64Url(const std::string& Bytes)
{
    const FWideString Wide = FBase64Codec::EncodeToWideString(reinterpret_cast<const uint8*>(Bytes.data()),
                                                              static_cast<int32>(Bytes.size()), true);
    std::string Out;
    for (const char16_t* At = *Wide; *At; ++At)
    {
        if (*At != u'=')
            Out.push_back(static_cast<char>(*At));
    }
    return Out;
}

// Joins header, payload and a fixed third part with dots. The third part is not computed from the
// other two, so this gives the form of a signed token without a real signature.
std::u16string Token(const std::string& Payload)
{
    const std::string Text = Base64Url("{\"typ\":\"JWT\",\"alg\":\"HS256\"}") + "." + Base64Url(Payload) + ".c2ln";
    // Copying unit by unit is enough, because Base64 text and dots are plain ASCII.
    return std::u16string(Text.begin(), Text.end());
}

class LobbyRecordReaderTest : public TavTest::FProcessLogTest
{
protected:
    // Create may have been called by another suite in the same process, so a registry that is
    // already there is accepted too.
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create() || FAccountIdRegistry::IsReady()); }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        Owner = FProductUserId::FromString(FWideString(OwnerText));
        Guest = FProductUserId::FromString(FWideString(GuestText));
        Third = FProductUserId::FromString(FWideString(ThirdText));
    }
    // Makes a record without a platform. Its clock reads Now through the fixture, so a test moves
    // time by assigning to Now, and the record must not be used after the fixture is gone.
    TSharedPointer<FLobbyDetails> MakeRecord(FProductUserId Local)
    {
        return FLobbyDetails::Make(nullptr, Local, FLobbyRecordSettings(), FMonotonicClock([this] { return Now; }));
    }

    FProductUserId Owner, Guest, Third;
    // The time in seconds that the records see. It changes only when a test sets it.
    double Now = 1000.0;
};
} // namespace

TEST_F(LobbyRecordReaderTest, JoinedTakesOwnerLockSettingsAttributesAndMembers)
{
    const TSharedPointer<FLobbyDetails> Record = MakeRecord(Owner);
    // The local user is a member before the document arrives, on platform 0, so the 9 checked
    // below can only have come from the document.
    Record->AddMember(Owner, 0);
    ApplyLobbyModel(Model(Document()), *Record, ELobbyApplyMode::Joined);
    EXPECT_EQ(Record->GetLobbyId(), FWideString(u"lobby-1"));
    EXPECT_EQ(Record->GetOwnerUserId(), Owner);
    // Taken from ownerPlatformId. The owner's own entry in the member data says 9, and the two are
    // kept apart.
    EXPECT_EQ(Record->OwnerPlatformId, 7);
    ASSERT_TRUE(Record->HasLock());
    EXPECT_EQ(Record->Lock.GetValue(), FWideString(u"lock-1"));
    const FLobbySettings& Settings = Record->GetSettings();
    EXPECT_EQ(Settings.MaxMembers, 8u);
    EXPECT_EQ(Settings.BucketId, FWideString(u"b:1"));
    // Advertising alone decides this level: joining via presence and reading by id are both off in
    // the default document.
    EXPECT_EQ(Settings.PermissionLevel, TAV_LPL_PUBLICADVERTISED);
    // The document spells the rule "OPEN" in capitals, so the reading ignores case. The same goes
    // for "RESTRICTED" in the platform list.
    EXPECT_FALSE(Settings.bRejoinAfterKickRequiresInvite);
    ASSERT_EQ(Settings.AllowedPlatformIds.Num(), 2);
    EXPECT_EQ(Settings.AllowedPlatformIds[1], 3u);
    EXPECT_EQ(Settings.Attributes.Num(), 2);
    // Counts the members the record holds, owner and guest, and not the document's totalPlayers of
    // 3.
    EXPECT_EQ(Record->CountMembers(), 2u);
    ASSERT_EQ(Record->MemberOrder.Num(), 2);
    EXPECT_EQ(Record->MemberOrder[1], Guest);

    const TSharedPointer<FLobbyMember> Remote = Record->GetMember(Guest);
    EXPECT_EQ(Remote->GetPlatform(), 3);
    // The flag arrives as the attribute allowCrossplay_b with the value false. It becomes a
    // property of the member, which leaves TEAM as the one attribute.
    EXPECT_EQ(Remote->GetAllowsCrossplay(), 0);
    EXPECT_EQ(Remote->GetAttributeCount(), 1) << "allowCrossplay is taken out";
    // The local member's data is its own: only its platform comes from the document.
    const TSharedPointer<FLobbyMember> Local = Record->GetMember(Owner);
    EXPECT_EQ(Local->GetPlatform(), 9);
    // The document has MINE_s for the owner, but it is not taken over, since the local user's own
    // copy counts.
    EXPECT_EQ(Local->GetAttributeCount(), 0);
    // The differing totals cause no line in this mode. The same document does log one as a
    // snapshot.
    EXPECT_TRUE(TakeCategoryTexts("LogTAVLobby").empty());
}

TEST_F(LobbyRecordReaderTest, RestoreAndRecoverWithALocalOwnerKeepWhatTheOwnerHolds)
{
    // Both modes start from the same record, and the lock is the one result that differs.
    for (const ELobbyApplyMode Mode : {ELobbyApplyMode::Restore, ELobbyApplyMode::Recover})
    {
        const TSharedPointer<FLobbyDetails> Record = MakeRecord(Owner);
        Record->OwnerUserId = Owner;
        Record->Lock = FWideString(u"own-lock");
        Record->GetSettings().MaxMembers = 4;
        Record->GetSettings().Attributes.AddOrReplace(FWideString(u"mine"), FAttributeValue::MakeBool(true), 1);
        // Not listed in the document, so this member shows whether the list is rebuilt or just
        // added to.
        Record->AddMember(Third, 0);
        ApplyLobbyModel(Model(Document()), *Record, Mode);
        // The owner's own settings win: the document would have set 8 members and two attributes.
        EXPECT_EQ(Record->GetSettings().MaxMembers, 4u);
        EXPECT_EQ(Record->GetSettings().Attributes.Num(), 1);
        // Restore keeps the lock the owner holds, while Recover takes the one in the document.
        EXPECT_EQ(Record->Lock.GetValue(), FWideString(Mode == ELobbyApplyMode::Restore ? u"own-lock" : u"lock-1"));
        // Members rebuilt from the local user: the third member is gone.
        ASSERT_EQ(Record->MemberOrder.Num(), 2);
        EXPECT_EQ(Record->MemberOrder[0], Owner);
        EXPECT_EQ(Record->MemberOrder[1], Guest);
        EXPECT_FALSE(Record->IsMember(Third));
        EXPECT_EQ(Record->CountMembers(), 2u);
    }
}

TEST_F(LobbyRecordReaderTest, SnapshotReadsNoMembersAndCountsTheService)
{
    const TSharedPointer<FLobbyDetails> Record = MakeSnapshotLobbyDetails(nullptr, Guest, Model(Document()));
    // The slots come from openPublicPlayers and the count from totalPlayers, as a snapshot has no
    // members of its own to count. MemberOrder stays empty although the document lists two
    // players.
    EXPECT_EQ(Record->GetAvailableSlots(), 5u);
    EXPECT_EQ(Record->CountMembers(), 3u);
    EXPECT_EQ(Record->MemberOrder.Num(), 0);
    EXPECT_EQ(Record->NumConsecutiveFailuresAllowed, 5);
    EXPECT_DOUBLE_EQ(Record->HeartbeatIntervalSecs, 30.0);
    EXPECT_EQ(Record->PinSelf().Get(), Record.Get());
    // The document claims three players and names two. That is logged, but the record is still
    // made.
    const auto Lines = TakeCategoryTexts("LogTAVLobby");
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0], u"Lobby membership count inconsistency");
}

TEST_F(LobbyRecordReaderTest, PermissionLevelsAndDocumentFaults)
{
    // With advertising off, the two other flags decide together. Joining via presence plus reading
    // by id gives level 1, and either of them alone gives level 2. The separate presence flag is
    // set only when presence stands without reading by id.
    const struct
    {
        const char16_t* Settings;
        int32 Level;
        bool bViaPresence;
    } Cases[] = {
        {u"\"shouldAdvertise\":false,\"allowJoinViaPresence\":true,\"allowReadById\":false", 2, true},
        {u"\"shouldAdvertise\":false,\"allowJoinViaPresence\":true,\"allowReadById\":true", 1, false},
        {u"\"shouldAdvertise\":false,\"allowJoinViaPresence\":false,\"allowReadById\":true", 2, false},
    };
    for (const auto& Case : Cases)
    {
        const TSharedPointer<FLobbyDetails> Record = MakeRecord(Owner);
        ApplyLobbyModel(Model(Document(Case.Settings)), *Record, ELobbyApplyMode::Joined);
        EXPECT_EQ(Record->GetSettings().PermissionLevel, Case.Level);
        EXPECT_EQ(Record->GetSettings().bInviteOnlyAllowJoinViaPresence, Case.bViaPresence);
    }
    // Empties the log, so that the count of four below covers the next document alone.
    TakeCategoryTexts("LogTAVLobby");

    // No owner, a string crossplay flag, a bad platform and an empty member id.
    const std::u16string Members =
        std::u16string(u"{") + Id(GuestText) + u":{\"data\":{\"allowCrossplay_s\":\"yes\"},\"platformId\":-1},\"\":{}}";
    const TSharedPointer<FLobbyDetails> Record = MakeRecord(Owner);
    // An owner set beforehand shows that a document without one leaves the old value in place
    // instead of clearing it.
    Record->OwnerUserId = Third;
    // The empty second argument removes both owner and ownerPlatformId from the document.
    ApplyLobbyModel(Model(Document(Cases[0].Settings, u"", Members)), *Record, ELobbyApplyMode::Joined);
    EXPECT_EQ(Record->GetOwnerUserId(), Third) << "kept";
    // A crossplay flag of the wrong type ends up as 0, and the platform -1 as 0 as well. The
    // member stays in the record, and each fault is logged.
    EXPECT_EQ(Record->GetMember(Guest)->GetAllowsCrossplay(), 0);
    EXPECT_EQ(Record->GetMember(Guest)->GetPlatform(), 0);
    const auto Lines = TakeCategoryTexts("LogTAVLobby");
    // One line for the owner, two for the guest and one for the entry with the empty id, in this
    // order.
    ASSERT_EQ(Lines.size(), 4u) << "the member under the empty id has no platform either";
    EXPECT_EQ(Lines[0], u"Lobby owner is missing from response");
    // Searching backwards from position 0 can only match at the start, so this tests the prefix
    // and leaves the rest of the line open.
    EXPECT_EQ(Lines[1].rfind(u"Unable to parse allowCrossplay for lobby member with ID ", 0), 0u);
    EXPECT_EQ(Lines[1].find(GuestText), std::u16string::npos) << "the id is redacted";
    EXPECT_EQ(Lines[2].rfind(u"Unable to parse platform for lobby member with ID ", 0), 0u);
    EXPECT_EQ(Lines[3].rfind(u"Unable to parse platform for lobby member with ID ", 0), 0u);

    // Documents that do not read are never applied: a bad rejoin rule, a missing member, a wrong kind.
    for (const std::u16string& Bad :
         {Document().replace(Document().find(u"\"OPEN\""), 6, u"\"never\""),
          Document().replace(Document().find(u"\"bucket\":\"b:1\","), 15, u""),
          Document().replace(Document().find(u"\"totalPlayers\":3"), 16, u"\"totalPlayers\":\"3\"")})
    {
        // Each text is the standard document with one replacement, whose length is that of the
        // text searched for: 6, 15 and 16 characters. Together they cover an unknown value, a
        // missing member and a number given as a string.
        FLobbyModel Out;
        EXPECT_FALSE(FLobbyModel::ReadJson(Parse(Bad), Out));
    }
}

TEST_F(LobbyRecordReaderTest, ErrorAnswers)
{
    const auto Read = [](const char16_t* Name, const std::u16string& Json)
    { return ReadLobbyErrorResponse(FWideString(Name), Parse(Json)); };
    // A null result means that the message was not taken as an error answer.
    EXPECT_FALSE(Read(u"Error", u"{}"));
    const auto Known =
        Read(u"error", u"{\"name\":\"error\",\"payload\":{\"statusCode\":404,\"errorCode\":"
                       u"\"errors.com.vaverazid.lobbies.session_not_found\",\"errorMessage\":\"gone\"}}");
    ASSERT_TRUE(Known);
    EXPECT_EQ(Known->StatusCode, 404);
    // A code the error table knows gives its own result, so anything but the general error will do
    // here.
    EXPECT_NE(Known->GetResultCode(), TAV_UnexpectedError);
    // An error without a payload is still an error. It gets the general result, and the log line
    // fills the gaps with status 0 and placeholder texts.
    const auto Bare = Read(u"error", u"{\"name\":\"error\"}");
    ASSERT_TRUE(Bare);
    EXPECT_EQ(Bare->GetResultCode(), TAV_UnexpectedError);
    const auto Lines = TakeCategoryTexts("LogTAVLobby");
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_EQ(Lines[1], u"Error response received from backend. StatusCode=[0], ErrorCode=[json_unknown_error_code], "
                        u"ErrorMessage=[no_message]");
}

TEST_F(LobbyRecordReaderTest, PushedChangesApplyOrOnlyLog)
{
    const TSharedPointer<FLobbyDetails> Record = MakeRecord(Owner);
    // Written with a capital letter, while the change below names "lobby-1". The two must count as
    // the same lobby.
    Record->LobbyId = u"Lobby-1";
    Record->GetSettings().Attributes.AddOrReplace(FWideString(u"old"), FAttributeValue::MakeBool(true), 0);
    FAttributeMap Change;
    Change.AddOrReplace(FWideString(u"NEW"), FAttributeValue::MakeInt64(1), 0);
    // A change for another lobby alters nothing and logs the first of the four lines.
    ApplyLobbyDataChange(FWideString(u"other"), Change, *Record);
    EXPECT_TRUE(Record->GetSettings().Attributes.Find(FWideString(u"old")));
    // The pushed attributes replace the whole set: "old" is gone and the new one is the only one
    // left.
    ApplyLobbyDataChange(FWideString(u"lobby-1"), Change, *Record);
    EXPECT_FALSE(Record->GetSettings().Attributes.Find(FWideString(u"old")));
    EXPECT_EQ(Record->GetSettings().Attributes.Num(), 1);

    // The first comparison must pass quietly. Key and value differ only in letter case, and
    // "secret", added with a 1 where the others have 0, may be missing on the service's side.
    FAttributeMap Client, Service;
    Client.AddOrReplace(FWideString(u"colour"), FAttributeValue::MakeString(FWideString(u"Red")), 0);
    Client.AddOrReplace(FWideString(u"secret"), FAttributeValue::MakeBool(true), 1);
    Service.AddOrReplace(FWideString(u"COLOUR"), FAttributeValue::MakeString(FWideString(u"RED")), 0);
    VerifyLobbyAttributes(Client, Service);
    // Equal numbers of different types do not match: the integer 5 against the double 5.0 gives
    // the inconsistency line. "extra", which the client lacks, gives the line after it.
    Client.AddOrReplace(FWideString(u"n"), FAttributeValue::MakeInt64(5), 0);
    Service.AddOrReplace(FWideString(u"N"), FAttributeValue::MakeDouble(5.0), 0);
    Service.AddOrReplace(FWideString(u"extra"), FAttributeValue::MakeBool(true), 0);
    VerifyLobbyAttributes(Client, Service);

    const TSharedPointer<FLobbyMember> Member = Record->AddMember(Guest, 1);
    // Under another member's id the change is dropped and logged: the platform stays 1 and does
    // not become 4.
    ApplyMemberDataChange(FWideString(ThirdText), Change, TOptionalValue<uint32>(4u), *Member);
    EXPECT_EQ(Member->GetPlatform(), 1);
    // An unset platform does not mean unchanged. It resets the member's platform from 1 to 0.
    ApplyMemberDataChange(FWideString(GuestText), Change, TOptionalValue<uint32>(), *Member);
    EXPECT_EQ(Member->GetPlatform(), 0);
    EXPECT_EQ(Member->GetAttributeCount(), 1);
    // The echo of the member's own update carries the crossplay flag the client sent with it: nothing is missing.
    FAttributeMap Echo;
    // Starts from the attributes the member now holds, so the crossplay flag added next is the
    // only difference.
    Echo.CopyAssign(Change);
    Echo.AddOrReplace(FWideString(u"ALLOWCROSSPLAY"), FAttributeValue::MakeBool(true), 0);
    VerifyMemberDataChange(FWideString(GuestText), Echo, *Member);
    const auto Lines = TakeCategoryTexts("LogTAVLobby");
    // Four lines in total also prove that the first attribute comparison and the echo logged
    // nothing.
    ASSERT_EQ(Lines.size(), 4u);
    EXPECT_EQ(Lines[0], u"Lobby id inconsistency");
    EXPECT_EQ(Lines[1], u"Lobby attribute inconsistency");
    EXPECT_EQ(Lines[2], u"Lobby backend has attributes missing from client");
    EXPECT_EQ(Lines[3], u"Lobby member id inconsistency");
}

TEST_F(LobbyRecordReaderTest, InviteMessage)
{
    FLobbyInviteMessage Message;
    // A null productId reads as unset, and the message is still accepted.
    EXPECT_TRUE(ReadLobbyInviteMessage(
        Parse(std::u16string(u"{\"from\":") + Id(OwnerText) + u",\"to\":" + Id(GuestText) +
              u",\"productId\":null,\"payload\":{\"inviteId\":\"inv\",\"toDisplayName\":\"G\"},\"type\":\"lobby\"}"),
        Message));
    EXPECT_EQ(Message.From, Owner);
    EXPECT_EQ(Message.Payload.InviteId, FWideString(u"inv"));
    EXPECT_FALSE(Message.ProductId.IsSet());
    // Refused because the sender must be a text and the other members are missing. The last
    // message has sender and recipient, but an empty payload is not enough.
    EXPECT_FALSE(ReadLobbyInviteMessage(Parse(u"{\"from\":1}"), Message));
    EXPECT_FALSE(ReadLobbyInviteMessage(
        Parse(std::u16string(u"{\"from\":") + Id(OwnerText) + u",\"to\":" + Id(GuestText) + u",\"payload\":{}}"),
        Message));
}

TEST(RTCTokenDelay, ClaimsGiveTheRefreshDelay)
{
    // The delay is nine tenths of the token's lifetime, but at least 300 seconds. For 1000 to 4600
    // that is 0.9 * 3600 = 3240. For 1000 to 1200 it would be 180, so 300 is used. The expiry must
    // lie after the issue time: equal values are refused too, and so are a missing claim and one
    // given as text.
    const struct
    {
        const char* Payload;
        bool bValid;
        double Delay;
    } Cases[] = {
        {"{\"iat\":1000,\"exp\":4600}", true, 3240.0},
        {"{\"iat\":1000,\"exp\":1200}", true, 300.0},
        {"{\"iat\":1000,\"exp\":1000}", false, 0.0},
        {"{\"iat\":1000,\"exp\":900}", false, 0.0},
        {"{\"iat\":1000}", false, 0.0},
        {"{\"iat\":\"1000\",\"exp\":4600}", false, 0.0},
    };
    for (const auto& Case : Cases)
    {
        const std::u16string Text = Token(Case.Payload);
        const TOptionalValue<FJsonWebToken> Parsed = FJsonWebToken::Create(Text.c_str(), int32(Text.size()));
        // The tokens with bad claims are still well formed. Parsing has to succeed, so that the
        // claims are what gets refused.
        ASSERT_TRUE(Parsed.IsSet()) << Case.Payload;
        const FRTCTokenRefreshDelay Delay = ComputeRTCTokenRefreshDelay(Parsed.GetValue());
        EXPECT_EQ(Delay.bValid, Case.bValid) << Case.Payload;
        // The delay is compared for valid rows alone. The 0.0 in the others is a filler.
        if (Case.bValid)
            EXPECT_DOUBLE_EQ(Delay.DelaySeconds, Case.Delay) << Case.Payload;
    }
}

TEST_F(LobbyRecordReaderTest, RoomCredentialsForTheLocalParticipant)
{
    // RoomId carries its own trailing comma, so an empty text removes the whole member and leaves
    // valid JSON.
    const auto Room = [](const std::u16string& Participants, const char16_t* RoomId = u"\"roomId\":\"room-1\",")
    {
        FRTCRoomModel Out;
        EXPECT_TRUE(FRTCRoomModel::ReadJson(Parse(std::u16string(u"{") + RoomId + u"\"participants\":[" + Participants +
                                                  u"],\"clientBaseUrl\":\"https://rtc.example\"}"),
                                            Out));
        return Out;
    };
    // TokenMember begins with a comma or is empty, which gives a participant with or without a
    // token.
    const auto Participant = [](const char16_t* Puid, const std::u16string& TokenMember)
    { return std::u16string(u"{\"puid\":") + Id(Puid) + TokenMember + u",\"hardMuted\":false}"; };
    const std::u16string Good = u",\"token\":\"" + Token("{\"iat\":1000,\"exp\":4600}") + u"\"";

    // The guest is the local user here, so the owner's entry belongs to somebody else.
    const TSharedPointer<FLobbyDetails> Record = MakeRecord(Guest);
    Record->LobbyId = u"lobby-1";
    // The first local entry without a token is passed over.
    EXPECT_TRUE(ApplyLobbyRTCRoomInfo(
        Room(Participant(OwnerText, Good) + u"," + Participant(GuestText, u"") + u"," + Participant(GuestText, Good)),
        *Record));
    ASSERT_TRUE(Record->GetRTCRoomInfo().IsSet());
    EXPECT_EQ(Record->GetRTCRoomInfo().GetValue().RoomName, FWideString(u"room-1"));
    // The refresh time is the record's clock plus the delay, 1000 + 3240 = 4240. The token's issue
    // time happens to be 1000 too, and the update at the end tells the two apart.
    EXPECT_DOUBLE_EQ(Record->GetRTCRoomInfo().GetValue().RefreshTime, 1000.0 + 3240.0);
    EXPECT_TRUE(TakeCategoryTexts("LogTAVLobby").empty());

    // RFC 7519's example token has "exp" but no "iat".
    const std::u16string Rfc =
        u",\"token\":\"eyJ0eXAiOiJKV1QiLA0KICJhbGciOiJIUzI1NiJ9.eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4"
        u"MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19yb290Ijp0cnVlfQ.dBjftJeZ4CVP-mB92K27uhbUJU1p1r_"
        u"wW1gFWFOEjXk\"";
    // These five calls fail for one reason each: no issue time, an empty token, no room name, a
    // token that does not parse, and no entry for the local user. The record still holds its good
    // credentials, so it would show if a failure overwrote them.
    EXPECT_FALSE(ApplyLobbyRTCRoomInfo(Room(Participant(GuestText, Rfc)), *Record));
    EXPECT_FALSE(ApplyLobbyRTCRoomInfo(Room(Participant(GuestText, u",\"token\":\"\"")), *Record));
    EXPECT_FALSE(ApplyLobbyRTCRoomInfo(Room(Participant(GuestText, Good), u""), *Record));
    EXPECT_FALSE(ApplyLobbyRTCRoomInfo(Room(Participant(GuestText, u",\"token\":\"e30.e30x.\"")), *Record));
    EXPECT_FALSE(ApplyLobbyRTCRoomInfo(Room(Participant(OwnerText, Good)), *Record));
    EXPECT_DOUBLE_EQ(Record->GetRTCRoomInfo().GetValue().RefreshTime, 4240.0) << "failures store nothing";
    const auto Lines = TakeCategoryTexts("LogTAVLobby");
    // One line per refused call, in the order of the calls.
    ASSERT_EQ(Lines.size(), 5u);
    const std::u16string Prefix = u"LobbyId=[lobby-1] LocalUserId=[";
    EXPECT_NE(Lines[0].find(u"Lobby RTC Room info expiration information invalid. "), std::u16string::npos);
    // The missing claims are logged as nan, which keeps them apart from a real time of 0.
    EXPECT_NE(Lines[0].find(u"RoomName[room-1] IssueTime=[nan] ExpirationTime=[nan]"), std::u16string::npos);
    // The three flags tell which parts were present: here the token is missing, in the next line
    // the room name.
    EXPECT_NE(Lines[1].find(u"RoomName=[1] Token=[0] BaseUrl=[1]"), std::u16string::npos);
    EXPECT_NE(Lines[2].find(u"RoomName=[0] Token=[1] BaseUrl=[1]"), std::u16string::npos);
    EXPECT_NE(Lines[3].find(u"Lobby RTC Room info Token did not validate correctly. "), std::u16string::npos);
    EXPECT_NE(Lines[4].find(u"Lobby RTC Room info missing Token for local player. "), std::u16string::npos);
    for (const std::u16string& Line : Lines)
    {
        EXPECT_NE(Line.find(Prefix), std::u16string::npos);
        EXPECT_EQ(Line.find(GuestText), std::u16string::npos) << "the user is redacted";
        // A token whose JSON header opens with a brace and a quote begins with these letters, so a
        // leaked one would be found.
        EXPECT_EQ(Line.find(u"eyJ"), std::u16string::npos) << "the token is never logged";
    }

    // A new token replaces the stored one; a record without credentials ignores it silently.
    Now = 2000.0;
    // The lifetime of 100 seconds is raised to the minimum of 300. Counted from the clock at 2000
    // this gives 2300, while counting from the issue time 0 would have given 300.
    EXPECT_TRUE(UpdateLobbyRTCRoomToken(FWideString(Token("{\"iat\":0,\"exp\":100}").c_str()),
                                        FWideString(u"https://other"), *Record));
    EXPECT_DOUBLE_EQ(Record->GetRTCRoomInfo().GetValue().RefreshTime, 2300.0);
    EXPECT_EQ(Record->GetRTCRoomInfo().GetValue().ClientBaseUrl, FWideString(u"https://other"));
    // Not a token, so the call is refused as a whole: the address passed with it is not stored
    // either.
    EXPECT_FALSE(UpdateLobbyRTCRoomToken(FWideString(u"x"), FWideString(u"y"), *Record));
    EXPECT_EQ(Record->GetRTCRoomInfo().GetValue().ClientBaseUrl, FWideString(u"https://other"));
    // This record never received room credentials. The token itself is good, so the refusal comes
    // from the record and leaves no line in the log.
    const TSharedPointer<FLobbyDetails> Bare = MakeRecord(Guest);
    EXPECT_FALSE(
        UpdateLobbyRTCRoomToken(FWideString(Token("{\"iat\":0,\"exp\":100}").c_str()), FWideString(u"u"), *Bare));
    EXPECT_EQ(TakeCategoryTexts("LogTAVLobby").size(), 1u) << "only the refused token";
}
