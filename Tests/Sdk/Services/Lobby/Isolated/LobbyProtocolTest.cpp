/// \file The lobby socket's messages: the exact text of every request kind (member order, the three lock rules,
/// the options with their platforms, the cross-play member attribute), request ids, the response a request reads
/// and the seven notification parsers with their optional and malformed members.
#include "Sdk/Services/Lobby/LobbyProtocol.h"

#include "Support/TestText.h"

#include <gtest/gtest.h>

#include <string>

using namespace Vell::Tarnwick;
using TavTest::Narrow;

namespace
{
// Checks both directions of the socket protocol as plain text, without a socket. Outgoing requests
// are built through their classes or the LobbyRequests helpers, serialized and compared character
// by character. Incoming text is parsed to JSON and handed either to a request's ReadResponse or
// to a notification parser. Both answer with a null pointer for a message they do not accept, so
// many checks come down to whether a pointer was returned.
const char16_t* const TargetText = u"0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb";

class LobbyProtocol : public ::testing::Test
{
protected:
    // FProductUserId::FromString is used by the tests below, so the account registry is created
    // first.
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create()); }
};

std::string Text(const FLobbyRequestPtr& Request)
{
    return Narrow(SerializeLobbyRequest(*Request));
}

// Base settings for the request tests. The flags left out here, such as joining via presence and
// reading by id, are expected as false in the text.
FLobbyRequestSettings Settings()
{
    FLobbyRequestSettings Out;
    Out.BucketId = u"mode:ffa";
    Out.MaxPlayers = 8;
    Out.bShouldAdvertise = true;
    Out.bAllowInvites = true;
    // The value 0 is written as "invite_only". The restricted variant in the request test sets 1,
    // which is written as "open".
    Out.RejoinAfterKick = 0;
    Out.bAllowCrossplay = true;
    return Out;
}

// A failed parse is recorded with its text, but the value is still returned, so the calling test
// runs on.
FJsonVariant Parse(const std::string& Text)
{
    FJsonVariant Value;
    EXPECT_TRUE(FJsonVariant::ParseWideText(TavTest::Wide(Text), Value)) << Text;
    return Value;
}
} // namespace

TEST_F(LobbyProtocol, EveryRequestKindHasItsExactText)
{
    const FProductUserId Target = FProductUserId::FromString(FWideString(TargetText));
    // The same requests are built with a lock and without one, because the kinds differ in what
    // they write when there is none.
    const TOptionalValue<FWideString> Lock(FWideString(u"L1"));
    const TOptionalValue<FWideString> None{};
    FAttributeMap Lobby;
    // On the wire the key is upper-cased and gets a suffix for its type: the string "mode" becomes
    // MODE_s.
    Lobby.AddOrReplace(FWideString(u"mode"), FAttributeValue::MakeString(u"ffa"), 0);
    // Stays empty on purpose, so whatever appears in the member data was added by the request
    // itself. That is the ALLOWCROSSPLAY_b entry.
    FAttributeMap Member;

    FLobbyRequestSettings Restricted = Settings();
    TArray<uint32> Ids;
    Ids.Add(100);
    Ids.Add(200);
    // Setting a list turns the platforms member from "any" into "restricted" and adds the ids in
    // order. Settings without a list write no allowedPlatformIds at all.
    Restricted.SetAllowedPlatforms(Ids);
    Restricted.RejoinAfterKick = 1;

    // The texts are compared as a whole, so the order of members matters as much as their values.
    const std::string Options =
        "\"options\":{\"maxPlayers\":8,\"shouldAdvertise\":true,\"allowJoinViaPresence\":false,\"allowReadById\":false,"
        "\"allowInvites\":true,\"bucket\":\"mode:ffa\",\"allowMigration\":false,\"allowConferenceRoom\":false,"
        "\"rejoinAfterKick\":\"invite_only\",\"platforms\":{\"allowType\":\"any\"},\"allowCrossplay\":true}";
    const std::string RestrictedOptions =
        "\"options\":{\"maxPlayers\":8,\"shouldAdvertise\":true,\"allowJoinViaPresence\":false,\"allowReadById\":false,"
        "\"allowInvites\":true,\"bucket\":\"mode:ffa\",\"allowMigration\":false,\"allowConferenceRoom\":false,"
        "\"rejoinAfterKick\":\"open\",\"platforms\":{\"allowType\":\"restricted\",\"allowedPlatformIds\":[100,200]},"
        "\"allowCrossplay\":true}";
    // The second member has a default-constructed id. It is not dropped, but written under an
    // empty key, as the recover row expects.
    TArray<FLobbyRecoverMember> Members;
    Members.Add(FLobbyRecoverMember{Target, {}});
    Members.Add(FLobbyRecoverMember{FProductUserId(), {}});

    // One request with its expected retry flag and the JSON expected as its payload.
    struct FCase
    {
        FLobbyRequestPtr Request;
        bool bRetryable;
        std::string Payload;
    };
    // Without a lock, the settings and delete requests write "lock":"", while read, heartbeat and
    // the two invite requests leave the member out. AcceptOwnership takes its lock as a plain
    // text. The position differs too: read and settings put the lock after lobbyId, the other
    // kinds that write one put it first. The data request comes in two forms: with lobby data it
    // writes lobbyData and memberData, and with member data alone it writes a single "data" and no
    // lock.
    const FCase Cases[] = {
        {MakeShared<FLobbyCreateRequest, ESharedPointerMode::SingleThreaded>(u"R", None, Settings()), true,
         "{" + Options + "}"},
        {MakeShared<FLobbyCreateRequest, ESharedPointerMode::SingleThreaded>(u"R", TOptionalValue<FWideString>(u"my"),
                                                                             Restricted),
         true, "{\"lobbyId\":\"my\"," + RestrictedOptions + "}"},
        {MakeShared<FLobbySettingsRequest, ESharedPointerMode::SingleThreaded>(u"R", u"lob", None, Settings()), false,
         "{\"lobbyId\":\"lob\",\"lock\":\"\"," + Options + "}"},
        {MakeShared<FLobbyDataRequest, ESharedPointerMode::SingleThreaded>(u"R", u"lob", Lock, Lobby, Member, true),
         false,
         "{\"lock\":\"L1\",\"lobbyId\":\"lob\",\"lobbyData\":{\"MODE_s\":\"ffa\"},"
         "\"memberData\":{\"ALLOWCROSSPLAY_b\":true}}"},
        {MakeShared<FLobbyDataRequest, ESharedPointerMode::SingleThreaded>(u"R", u"lob", Member, false), false,
         "{\"lobbyId\":\"lob\",\"data\":{\"ALLOWCROSSPLAY_b\":false}}"},
        {LobbyRequests::Delete(u"R", u"lob", None), true, "{\"lock\":\"\",\"lobbyId\":\"lob\"}"},
        {LobbyRequests::Join(u"R", u"lob", true), true, "{\"lobbyId\":\"lob\",\"allowCrossplay\":true}"},
        {LobbyRequests::Rejoin(u"R", u"lob", Lock, false), false,
         "{\"lock\":\"L1\",\"lobbyId\":\"lob\",\"allowCrossplay\":false}"},
        {LobbyRequests::Leave(u"R", u"lob"), false, "{\"lobbyId\":\"lob\"}"},
        {LobbyRequests::Read(u"R", u"lob", Lock), true, "{\"lobbyId\":\"lob\",\"lock\":\"L1\"}"},
        {LobbyRequests::Read(u"R", u"lob", None), true, "{\"lobbyId\":\"lob\"}"},
        {LobbyRequests::PromoteToOwner(u"R", u"lob", Lock, Target), true,
         "{\"lock\":\"L1\",\"lobbyId\":\"lob\",\"puid\":\"0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb\"}"},
        {LobbyRequests::Kick(u"R", u"lob", Lock, FProductUserId()), true,
         "{\"lock\":\"L1\",\"lobbyId\":\"lob\",\"puid\":\"\"}"},
        {LobbyRequests::ModifyMember(u"R", u"lob", Lock, Target, true), true,
         "{\"lock\":\"L1\",\"lobbyId\":\"lob\",\"puid\":\"0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb\",\"muted\":true}"},
        {LobbyRequests::CreateInvite(u"R", u"lob", None, Target), false,
         "{\"lobbyId\":\"lob\",\"puid\":\"0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb\"}"},
        {LobbyRequests::DeleteInvite(u"R", u"lob", None, Target), false,
         "{\"lobbyId\":\"lob\",\"puid\":\"0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb\"}"},
        {LobbyRequests::AcceptOwnership(u"R", u"lob", u"L2"), false, "{\"lock\":\"L2\",\"lobbyId\":\"lob\"}"},
        {LobbyRequests::Heartbeat(u"R", u"lob", None), false, "{\"lobbyId\":\"lob\"}"},
        {LobbyRequests::Heartbeat(u"R", u"lob", Lock), false, "{\"lock\":\"L1\",\"lobbyId\":\"lob\"}"},
        {MakeShared<FLobbyRecoverRequest, ESharedPointerMode::SingleThreaded>(u"R", u"lob", Lock, Settings(), Lobby,
                                                                              std::move(Members)),
         false,
         "{\"lock\":\"L1\",\"lobbyId\":\"lob\"," + Options +
             ",\"lobbyData\":{\"MODE_s\":\"ffa\"},\"memberData\":{\"0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb\":{\"data\":{}},"
             "\"\":{\"data\":{}}}}"},
    };
    for (const FCase& Case : Cases)
    {
        ASSERT_TRUE(Case.Request);
        // Names the request kind in a failure message, since the loop shares its checks between
        // the rows.
        SCOPED_TRACE(Narrow(Case.Request->Name));
        // The name is taken from the request itself, so the row fixes the envelope around it and
        // the payload.
        EXPECT_EQ(Text(Case.Request), "{\"name\":\"" + Narrow(Case.Request->Name) +
                                          "\",\"requestId\":\"R\",\"payload\":" + Case.Payload + "}");
        EXPECT_EQ(Case.Request->IsRetryable(), Case.bRetryable);
    }
}

TEST_F(LobbyProtocol, RequestIdsAreTwentyTwoUrlSafeUnitsAndFresh)
{
    // The 200 later ids are compared with this first one, not with one another.
    const FWideString First = MakeLobbyRequestId();
    for (int32 Round = 0; Round < 200; ++Round)
    {
        const FWideString Id = MakeLobbyRequestId();
        // Fatal, because the character loop below is pointless for an id of the wrong length.
        ASSERT_EQ(Id.Len(), 22);
        for (int32 Index = 0; Index < Id.Len(); ++Index)
        {
            const char16_t Unit = Id[Index];
            // Letters, digits, '-' and '_' can stand in a URL without escaping. The '+', '/' and
            // '=' of plain Base64 are refused.
            const bool bAllowed = (Unit >= u'A' && Unit <= u'Z') || (Unit >= u'a' && Unit <= u'z') ||
                                  (Unit >= u'0' && Unit <= u'9') || Unit == u'-' || Unit == u'_';
            ASSERT_TRUE(bAllowed) << Narrow(Id);
        }
        ASSERT_FALSE(Id == First);
    }
}

TEST_F(LobbyProtocol, ResponsesReadOnlyAsTheKindTheRequestExpects)
{
    // A complete lobby answer except that privateData has no lock. That suits a join but not a
    // create, so one document serves both checks.
    const std::string WithoutLock =
        "{\"name\":\"LobbyInfo\",\"requestId\":\"R\",\"payload\":{\"publicData\":{\"deployment\":\"d\",\"id\":\"lob\","
        "\"bucket\":\"b\",\"settings\":{\"maxPublicPlayers\":4,\"allowInvites\":true,\"shouldAdvertise\":true,"
        "\"allowReadById\":true,\"allowJoinViaPresence\":true,\"allowJoinInProgress\":false,"
        "\"allowConferenceRoom\":false,\"allowMigration\":false,\"rejoinAfterKick\":\"open\"},\"totalPlayers\":1,"
        "\"openPublicPlayers\":3,\"publicPlayers\":[],\"started\":false,\"attributes\":{}},\"privateData\":{\"index\":"
        "0,\"invites\":[],\"historicalPlayers\":[]},"
        "\"name\":\"lobbyinfo\"}}";
    const FJsonVariant Info = Parse(WithoutLock);
    const FJsonVariant Success = Parse("{\"name\":\"success\",\"requestId\":\"R\"}");

    // Join expects a lobby document as its answer, while Leave further down expects a bare
    // success.
    const FLobbyRequestPtr Join = LobbyRequests::Join(u"R", u"lob", false);
    const auto Create = MakeShared<FLobbyCreateRequest, ESharedPointerMode::SingleThreaded>(
        u"R", TOptionalValue<FWideString>(), Settings());
    // The name matches without regard to case; a create answer without a lock is not accepted.
    const FLobbyResponsePtr ForJoin = Join->ReadResponse(u"LobbyInfo", Info);
    ASSERT_TRUE(ForJoin);
    EXPECT_EQ(ForJoin->GetResultCode(), TAV_Success);
    const FLobbyResponsePtr ForCreate = Create->ReadResponse(u"LobbyInfo", Info);
    ASSERT_TRUE(ForCreate);
    // A create that gets the right kind of message with the lock missing still yields a response,
    // and the failure is in its code. A null pointer is reserved for messages that cannot be this
    // request's answer.
    EXPECT_EQ(ForCreate->GetResultCode(), TAV_UnexpectedError);

    // A success message does not answer a join, and a lobby document does not answer a leave.
    EXPECT_FALSE(Join->ReadResponse(u"success", Success));
    EXPECT_FALSE(LobbyRequests::Leave(u"R", u"lob")->ReadResponse(u"lobbyinfo", Info));
    // The name argument decides the kind: it is given in capitals here while the document says
    // "success", and the two still match.
    const FLobbyResponsePtr Left = LobbyRequests::Leave(u"R", u"lob")->ReadResponse(u"SUCCESS", Success);
    ASSERT_TRUE(Left);
    EXPECT_EQ(Left->GetResultCode(), TAV_Success);
    // A lobby document that does not read gives nothing.
    EXPECT_FALSE(Join->ReadResponse(u"lobbyinfo", Parse("{\"name\":\"lobbyinfo\",\"payload\":[]}")));
}

TEST_F(LobbyProtocol, NotificationsReadTheirMembersOrNothing)
{
    // Wraps a payload in the envelope the parsers expect. The name "n" fits no notification kind,
    // so the caller's choice of parser decides how the payload is read.
    const auto Read = [](FLobbyNotificationParser Parser, const std::string& Payload)
    { return Parser(Parse("{\"name\":\"n\",\"payload\":" + Payload + "}")); };

    // Loose input that must still read: a null platformId counts as absent, and the number 1
    // counts as true.
    const FLobbyNotificationPtr Joined =
        Read(&ParseMemberJoined, "{\"lobbyId\":\"lob\",\"puid\":\"p\",\"platformId\":null,\"allowCrossplay\":1}");
    ASSERT_TRUE(Joined);
    // The parser returns the base type. The cast holds because ParseMemberJoined was the parser
    // called.
    const auto& Member = static_cast<const FMemberJoinedNotification&>(*Joined);
    EXPECT_FALSE(Member.PlatformId.IsSet());
    ASSERT_TRUE(Member.bAllowCrossplay.IsSet());
    EXPECT_TRUE(Member.bAllowCrossplay.GetValue());
    EXPECT_EQ(Member.Name, FWideString(u"n"));

    // Numbers and booleans stand in for each other: true reads as a maxPlayers of 1, 0 as false,
    // and 2 as true.
    const FLobbyNotificationPtr Settings =
        Read(&ParseLobbySettingsChange, "{\"lobbyId\":\"lob\",\"settings\":{\"maxPlayers\":true,\"shouldAdvertise\":0,"
                                        "\"allowJoinViaPresence\":true,\"allowReadById\":2,\"allowInvites\":false}}");
    ASSERT_TRUE(Settings);
    const auto& Changed = static_cast<const FLobbySettingsChangeNotification&>(*Settings);
    EXPECT_EQ(Changed.MaxPlayers, 1u);
    EXPECT_FALSE(Changed.bShouldAdvertise);
    EXPECT_TRUE(Changed.bAllowReadById);

    // 4294967295 is the largest value a uint32 holds and must come through unchanged. The table
    // below refuses the next number up, and -1.
    const FLobbyNotificationPtr Data = Read(
        &ParseMemberDataChange,
        "{\"lobbyId\":\"lob\",\"puid\":\"p\",\"memberData\":{\"data\":{\"LEVEL_l\":3},\"platformId\":4294967295}}");
    ASSERT_TRUE(Data);
    const auto& MemberData = static_cast<const FMemberDataChangeNotification&>(*Data);
    EXPECT_EQ(MemberData.PlatformId.GetValue(), 4294967295u);
    EXPECT_EQ(MemberData.Attributes.Num(), 1);

    // A parser, the payload it gets and whether a notification should come out.
    struct FCase
    {
        FLobbyNotificationParser Parser;
        std::string Payload;
        bool bReads;
    };
    // The rows separate optional from required members. A missing platformId is accepted, but one
    // outside the uint32 range rejects the whole message instead of being ignored. The settings
    // object with maxPlayers alone is refused, so its flags are not optional. For member data an
    // empty "data" object is enough, while leaving it out is not. A null newLock counts as
    // missing, and a payload that is an array is refused.
    const FCase Cases[] = {
        {&ParseMemberJoined, "{\"lobbyId\":\"lob\",\"puid\":\"p\",\"platformId\":-1}", false},
        {&ParseMemberJoined, "{\"lobbyId\":\"lob\",\"puid\":\"p\",\"platformId\":4294967296}", false},
        {&ParseMemberJoined, "{\"lobbyId\":\"lob\",\"puid\":7}", false},
        {&ParseMemberJoined, "{\"lobbyId\":\"lob\",\"puid\":\"p\"}", true},
        {&ParseLobbyDataChange, "{\"lobbyId\":\"lob\",\"attributes\":{\"A_s\":\"x\"}}", true},
        {&ParseLobbyDataChange, "{\"lobbyId\":\"lob\",\"attributes\":[]}", false},
        {&ParseLobbyDataChange, "{\"attributes\":{}}", false},
        {&ParseLobbySettingsChange, "{\"lobbyId\":\"lob\",\"settings\":{\"maxPlayers\":2}}", false},
        {&ParseMemberDataChange, "{\"lobbyId\":\"lob\",\"puid\":\"p\",\"memberData\":{\"data\":{}}}", true},
        {&ParseMemberDataChange, "{\"lobbyId\":\"lob\",\"puid\":\"p\",\"memberData\":{}}", false},
        {&ParseMemberLeft, "{\"lobbyId\":\"lob\",\"puid\":\"p\",\"reason\":\"kicked\"}", true},
        {&ParseMemberLeft, "{\"lobbyId\":\"lob\",\"puid\":\"p\"}", false},
        {&ParseProposeOwnership, "{\"lobbyId\":\"lob\",\"newLock\":\"L\"}", true},
        {&ParseProposeOwnership, "{\"lobbyId\":\"lob\",\"newLock\":null}", false},
        {&ParseOwnershipChange, "{\"lobbyId\":\"lob\",\"owner\":\"p\"}", true},
        {&ParseOwnershipChange, "{\"lobbyId\":\"lob\"}", false},
        {&ParseOwnershipChange, "[]", false},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Payload);
        // The parsers return a pointer, and its truth value alone is compared. The content was
        // checked above.
        EXPECT_EQ(bool(Read(Case.Parser, Case.Payload)), Case.bReads);
    }
    // Without a string name or an object root nothing reads.
    EXPECT_FALSE(ParseOwnershipChange(Parse("{\"name\":1,\"payload\":{\"lobbyId\":\"l\",\"owner\":\"p\"}}")));
    // The first check fails on a name that is a number, this one on a root that is an array.
    EXPECT_FALSE(ParseOwnershipChange(Parse("[1]")));
}
