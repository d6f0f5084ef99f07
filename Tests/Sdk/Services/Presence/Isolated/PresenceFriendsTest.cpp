/// \file Two friends on the local test backend: one's presence reaches the other through its push connection, is
/// copied and queried through the exported functions, and turns Offline when withdrawn or when the platform goes;
/// the query rules, pushed documents that are bad or need sanitizing, the join-game-accepted listeners and the
/// session and lobby parts of the own presence.
#include "Sdk/Services/Auth/AuthClient.h"
#include "Sdk/Services/Friends/FriendClient.h"
#include "Sdk/Services/Presence/PresenceClient.h"
#include "Support/SteamRuntimeTest.h"
#include "Support/TwoPlayerFixture.h"
#include "tav_auth.h"
#include "tav_ecom.h"
#include "tav_friends.h"
#include "tav_presence.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::FPlayer;
using TavTest::Narrow;
using TavTest::Wide;

// Collects the presence change callbacks of one listener; its address travels as the listener's
// Clientdata.
struct FChanged
{
    // Each entry is (local user, user whose presence changed), in the order the callbacks came.
    // Repeats are kept, so an empty vector proves that nothing at all was announced.
    std::vector<std::pair<TAV_VellAccountId, TAV_VellAccountId>> Pairs;
    // True once the exact pair was announced at least one time. A change of the local user's own
    // presence gives the pair (Local, Local) and so does not satisfy a wait for a friend.
    bool Heard(TAV_VellAccountId Local, TAV_VellAccountId Target) const
    {
        for (const auto& Pair : Pairs)
        {
            if (Pair.first == Local && Pair.second == Target)
                return true;
        }
        return false;
    }
};

// Gathers the results of one or more presence queries. Tests compare the whole vector, so an
// answer given twice fails just as a wrong code does.
struct FQueryAnswers
{
    std::vector<TAV_EResult> Codes;
};

// Signs in two players against the backend with the presence and friend services switched on. The
// helpers act for whichever player they are given, so a test can publish as one and observe as the
// other.
class PresenceFriendsTest : public TavTest::FTwoPlayerTest
{
protected:
    void SetUp() override
    {
        // The service paths have to be in place before the base SetUp, which builds the players
        // with them.
        Services["Presence"] = "/presence";
        Services["Friend"] = "/friend";
        FTwoPlayerTest::SetUp();
        // Each connection's "connected" message makes its user Online here.
        ASSERT_TRUE(TickUntil([&] { return HasPresence(One, One) && HasPresence(Two, Two); }));
        // Throws away the log lines written during start-up, so that the first CountLines of a
        // test sees only what the test itself caused.
        TakeCategoryTexts("LogTAVPresence");
    }
    void TearDown() override
    {
        for (TAV_HPresenceModification Handle : Handles)
            TAV_Ecom_Transaction_Release(reinterpret_cast<TAV_Ecom_HTransaction>(Handle));
        FTwoPlayerTest::TearDown();
    }

    static TAV_HPresence Presence(const FPlayer& Player) { return Player.Handle<TAV_HPresence, FPresenceClient>(); }
    // Only TAV_TRUE counts as present. The version is a parameter because this function, unlike
    // the copy function, is expected to accept odd values; one test passes 77.
    static bool HasPresence(const FPlayer& Local, const FPlayer& Target, int32 ApiVersion = 1)
    {
        const TAV_Presence_HasPresenceOptions Options{ApiVersion, Local.Account.Handle, Target.Account.Handle};
        return TAV_Presence_HasPresence(Presence(Local), &Options) == TAV_TRUE;
    }

    void Befriend()
    {
        Control("/control/friends",
                "{\"action\":\"friend\",\"a\":\"" + One.IdText() + "\",\"b\":\"" + Two.IdText() + "\"}");
        const TAV_Friends_GetStatusOptions OneSees{1, One.Account.Handle, Two.Account.Handle};
        const TAV_Friends_GetStatusOptions TwoSees{1, Two.Account.Handle, One.Account.Handle};
        // The backend makes the friendship at once, but each client learns of it on its own. Both
        // directions are awaited, because a presence published before the other side knows its
        // friend could be missed.
        ASSERT_TRUE(TickUntil(
            [&]
            {
                return TAV_Friends_GetStatus(One.Handle<TAV_HFriends, FFriendClient>(), &OneSees) == TAV_FR_Friends &&
                       TAV_Friends_GetStatus(Two.Handle<TAV_HFriends, FFriendClient>(), &TwoSees) == TAV_FR_Friends;
            }));
    }

    // Sets the player's presence and ticks until the call is answered; its result.
    TAV_EResult SetAndWait(const FPlayer& Player, TAV_Presence_EStatus Status, const char* Text = nullptr,
                           const char* JoinInfo = nullptr,
                           const std::vector<std::pair<const char*, const char*>>& Data = {})
    {
        const TAV_Presence_CreatePresenceModificationOptions Create{1, Player.Account.Handle};
        TAV_HPresenceModification Handle = nullptr;
        // The checks here are EXPECT and not ASSERT because the helper returns a value, and the
        // ASSERT macros of GoogleTest only compile in functions that return void.
        EXPECT_EQ(TAV_Presence_CreatePresenceModification(Presence(Player), &Create, &Handle), TAV_Success);
        // Stored before anything else can fail, so TearDown releases the handle whatever the rest
        // of the call does.
        Handles.push_back(Handle);
        const TAV_PresenceModification_SetStatusOptions SetStatus{1, Status};
        EXPECT_EQ(TAV_PresenceModification_SetStatus(Handle, &SetStatus), TAV_Success);
        if (Text)
        {
            const TAV_PresenceModification_SetRawRichTextOptions SetText{1, Text};
            EXPECT_EQ(TAV_PresenceModification_SetRawRichText(Handle, &SetText), TAV_Success);
        }
        if (JoinInfo)
        {
            const TAV_PresenceModification_SetJoinInfoOptions SetJoin{1, JoinInfo};
            EXPECT_EQ(TAV_PresenceModification_SetJoinInfo(Handle, &SetJoin), TAV_Success);
        }
        // Each record goes through its own SetData call with a count of 1, so a refused key shows
        // up as the failure of its own call.
        for (const auto& [Key, Value] : Data)
        {
            const TAV_Presence_DataRecord Record{1, Key, Value};
            const TAV_PresenceModification_SetDataOptions SetData{1, 1, &Record};
            EXPECT_EQ(TAV_PresenceModification_SetData(Handle, &SetData), TAV_Success);
        }
        struct FRun
        {
            bool bDone = false;
            // Starts as an error, so a call that is never answered cannot be mistaken for a
            // success by the tests that compare the returned code.
            TAV_EResult Code = TAV_UnexpectedError;
        } Run;
        const TAV_Presence_SetPresenceOptions Options{1, Player.Account.Handle, Handle};
        // The callback is a plain function pointer and the lambda can capture nothing, so the
        // result finds its way back through the ClientData pointer to Run.
        TAV_Presence_SetPresence(Presence(Player), &Options, &Run,
                                 [](const TAV_Presence_SetPresenceCallbackInfo* Info)
                                 {
                                     auto* Out = static_cast<FRun*>(Info->ClientData);
                                     Out->bDone = true;
                                     Out->Code = Info->ResultCode;
                                 });
        // The answer must come from a later tick. A callback made inside SetPresence itself would
        // already have set the flag here.
        EXPECT_FALSE(Run.bDone);
        EXPECT_TRUE(TickUntil([&] { return Run.bDone; }));
        return Run.Code;
    }

    TAV_NotificationId Listen(const FPlayer& Player, FChanged& Changed)
    {
        const TAV_Presence_AddNotifyOnPresenceChangedOptions Options{1};
        return TAV_Presence_AddNotifyOnPresenceChanged(
            Presence(Player), &Options, &Changed,
            [](const TAV_Presence_PresenceChangedCallbackInfo* Info)
            { static_cast<FChanged*>(Info->ClientData)->Pairs.emplace_back(Info->LocalUserId, Info->PresenceUserId); });
    }

    // Starts a query; the answers land in Answers.
    static void Query(const FPlayer& Local, TAV_VellAccountId Target, FQueryAnswers& Answers, int32 ApiVersion = 1)
    {
        const TAV_Presence_QueryPresenceOptions Options{ApiVersion, Local.Account.Handle, Target};
        TAV_Presence_QueryPresence(Presence(Local), &Options, &Answers,
                                   [](const TAV_Presence_QueryPresenceCallbackInfo* Info) {
                                       static_cast<FQueryAnswers*>(Info->ClientData)->Codes.push_back(Info->ResultCode);
                                   });
    }

    // The target's presence as the local player copies it (null when there is none); freed by the caller.
    static TAV_Presence_Info* Copy(const FPlayer& Local, const FPlayer& Target, int32 ApiVersion = 3)
    {
        const TAV_Presence_CopyPresenceOptions Options{ApiVersion, Local.Account.Handle, Target.Account.Handle};
        TAV_Presence_Info* Info = nullptr;
        const TAV_EResult Code = TAV_Presence_CopyPresence(Presence(Local), &Options, &Info);
        // Holds the rule of the copy function for every test that uses this helper: a record comes
        // back exactly when the code is TAV_Success, and the pointer stays null otherwise.
        EXPECT_EQ(Code == TAV_Success, Info != nullptr);
        return Info;
    }
    static TAV_Presence_EStatus StatusSeen(const FPlayer& Local, const FPlayer& Target)
    {
        TAV_Presence_Info* Info = Copy(Local, Target);
        // The value -1 stands for "no record at all", which keeps a missing presence apart from a
        // friend who is present and Offline.
        const TAV_Presence_EStatus Status = Info ? Info->Status : -1;
        // Info may be null here; the release function takes null, which the refusal test checks on
        // its own.
        TAV_Presence_Info_Release(Info);
        return Status;
    }
    std::string RichTextSeen(const FPlayer& Local, const FPlayer& Target)
    {
        TAV_Presence_Info* Info = Copy(Local, Target);
        // The text is copied into a std::string before the release, since the characters belong to
        // Info and go away with it. "(none)" tells a missing record from one with an empty text.
        const std::string Text = Info ? Info->RichText : "(none)";
        TAV_Presence_Info_Release(Info);
        return Text;
    }

    static FJsonVariant Document(const FPlayer& Player)
    {
        // Asks the backend, not a client, so tests see what the service really stored and not what
        // the sender believes it sent.
        return TavTest::ParseWebJson(Backend().Control("GET", "/control/presence/" + Player.IdText(), ""));
    }
    // A raw "presence.v1.UPDATE" envelope with the payload (JSON text) to the player's push connection.
    static void Push(const FPlayer& Player, const std::string& Payload)
    {
        FJsonVariant Wrapped = FJsonVariant::MakeObject();
        Wrapped.SetMember(u"accountId", FJsonVariant(Wide(Player.IdText())));
        // The envelope is put in as a string member and escaped when Wrapped is turned into text.
        // The payload can therefore be any JSON value, even a bare string such as "text", without
        // breaking the outer request.
        Wrapped.SetMember(u"raw", FJsonVariant(Wide("{\"correlationId\":\"c\",\"connectionId\":\"k\",\"type\":"
                                                    "\"presence.v1.UPDATE\",\"timestamp\":1,\"payload\":" +
                                                    Payload + "}")));
        Backend().Control("POST", "/control/push/send", Narrow(Wrapped.ToJsonText()));
    }
    int32 CountLines(const char16_t* Part)
    {
        int32 Count = 0;
        // Taking the lines also removes them from the log store, so each call counts only what was
        // logged since the last one. Two different texts cannot both be counted from the same
        // batch, and a wait has to add up the results of its calls.
        for (const std::u16string& Line : TakeCategoryTexts("LogTAVPresence"))
            Count += Line.find(Part) != std::u16string::npos;
        return Count;
    }

    std::vector<TAV_HPresenceModification> Handles;
};

TEST_F(PresenceFriendsTest, AFriendsPresenceIsPushedCopiedAndGoesOfflineWithItsPlatform)
{
    Befriend();
    FChanged Changed;
    ASSERT_NE(Listen(One, Changed), 0u);

    // Besides an ordinary record this passes one under the reserved key TAV_PlatformPresence. The
    // call succeeds, yet that record appears neither in the stored document nor among the records
    // the friend copies.
    ASSERT_EQ(SetAndWait(Two, TAV_PS_Away, "In the caves", "join-token",
                         {{"level", "3"}, {"TAV_PlatformPresence", "{\"local\":1}"}}),
              TAV_Success);
    EXPECT_EQ(CountRequests("PATCH", "/presence/"), 1);
    const FJsonVariant Doc = Document(Two);
    ASSERT_NE(Doc.GetMember(u"perNs").GetArray(), nullptr);
    ASSERT_EQ(Doc.GetMember(u"perNs").GetArray()->Num(), 1);
    // Props is a reference into Doc, so Doc must be a named variable that outlives it. Reading
    // through the temporary result of Document would leave the reference dangling.
    const FJsonVariant& Props = (*Doc.GetMember(u"perNs").GetArray())[0].GetMember(u"props");
    for (const char16_t* Key : {u"TAV_Platform", u"TAV_IntegratedPlatform", u"TAV_OnlinePlatformType",
                                u"TAV_ProductVersion", u"TAV_ProductName", u"TAV_Session", u"TAV_Lobby"})
        EXPECT_NE(Props.GetMember(Key).GetString(), nullptr) << Narrow(Key);
    // The session part is JSON text inside a string property, not a nested object. Without a
    // session it still carries its version and nothing else.
    EXPECT_EQ(Narrow(*Props.GetMember(u"TAV_Session").GetString()), "{\"version\":3}");
    EXPECT_EQ(Props.GetMember(u"TAV_PlatformPresence").GetString(), nullptr);

    // A hears it on a later tick and copies B's record, the reserved records moved into their fields.
    ASSERT_TRUE(TickUntil([&] { return Changed.Heard(One.Account.Handle, Two.Account.Handle); }));
    TAV_Presence_Info* Info = Copy(One, Two, 3);
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->ApiVersion, 3);
    EXPECT_EQ(Info->Status, TAV_PS_Away);
    EXPECT_EQ(Info->UserId, Two.Account.Handle);
    EXPECT_STREQ(Info->RichText, "In the caves");
    EXPECT_STREQ(Info->ProductVersion, "1.0");
    EXPECT_STREQ(Info->ProductName, "Sample Game");
    ASSERT_NE(Info->IntegratedPlatform, nullptr);
    ASSERT_NE(Info->Platform, nullptr);
    // A map makes the comparison independent of the order in which the records arrive.
    std::map<std::string, std::string> Records;
    for (int32 Index = 0; Index < Info->RecordsCount; ++Index)
        Records[Info->Records[Index].Key] = Info->Records[Index].Value;
    // Two records are left: "level" and the join information, which was set by its own function
    // but travels as the record TAV_JoinInfo. The product and platform records are gone from the
    // list because they fill fields of their own.
    EXPECT_EQ(Records, (std::map<std::string, std::string>{{"TAV_JoinInfo", "join-token"}, {"level", "3"}}));
    TAV_Presence_Info_Release(Info);
    // The same cached presence asked for with version 1 leaves the fields of later versions null,
    // so an old caller gets nothing it does not know about.
    Info = Copy(One, Two, 1);
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->ProductName, nullptr);
    EXPECT_EQ(Info->IntegratedPlatform, nullptr);
    TAV_Presence_Info_Release(Info);
    EXPECT_TRUE(HasPresence(One, Two, 77)) << "any version";

    // The join information: 10 bytes need 11.
    const TAV_Presence_GetJoinInfoOptions Join{1, One.Account.Handle, Two.Account.Handle};
    char Buffer[32] = {};
    int32 Length = 10;
    EXPECT_EQ(TAV_Presence_GetJoinInfo(Presence(One), &Join, Buffer, &Length), TAV_LimitExceeded);
    EXPECT_EQ(Length, 11);
    // Length now holds the 11 that the refused call wrote: ten characters of "join-token" plus the
    // terminating null. Passing it back shows that the reported size is exactly enough.
    EXPECT_EQ(TAV_Presence_GetJoinInfo(Presence(One), &Join, Buffer, &Length), TAV_Success);
    EXPECT_STREQ(Buffer, "join-token");
    const TAV_Presence_GetJoinInfoOptions Own{1, One.Account.Handle, One.Account.Handle};
    // Length is both input and output, so it is set back to the full buffer size. The result is
    // then about the missing join information and not about the space.
    Length = sizeof(Buffer);
    EXPECT_EQ(TAV_Presence_GetJoinInfo(Presence(One), &Own, Buffer, &Length), TAV_NotFound);

    // A cached friend is answered on the next tick, never inside the call.
    FQueryAnswers Answers;
    Query(One, Two.Account.Handle, Answers);
    EXPECT_TRUE(Answers.Codes.empty());
    ASSERT_TRUE(TickUntil([&] { return !Answers.Codes.empty(); }));
    EXPECT_EQ(Answers.Codes, std::vector<TAV_EResult>{TAV_Success});

    // Every status both ways: the API value, the wire name the service stores, the value the friend sees.
    const std::pair<TAV_Presence_EStatus, const char*> Statuses[] = {
        {TAV_PS_Online, "online"}, {TAV_PS_ExtendedAway, "xa"}, {TAV_PS_DoNotDisturb, "dnd"}, {TAV_PS_Away, "away"}};
    // Two is Away before the loop, and each status differs from the one before it: Online,
    // ExtendedAway, DoNotDisturb, Away. No wait can therefore pass on the value left by the
    // previous round.
    for (const auto& [Status, Wire] : Statuses)
    {
        ASSERT_EQ(SetAndWait(Two, Status, Wire), TAV_Success) << Wire;
        const FJsonVariant Sent = Document(Two);
        const FJsonVariant& Ns = (*Sent.GetMember(u"perNs").GetArray())[0];
        EXPECT_EQ(Narrow(*Ns.GetMember(u"status").GetString()), Wire);
        // A structured binding cannot be captured by a lambda in C++17, so the status is copied
        // into an ordinary variable for the wait below.
        const TAV_Presence_EStatus Expected = Status;
        EXPECT_TRUE(TickUntil([&] { return StatusSeen(One, Two) == Expected; })) << Wire;
    }

    // Offline withdraws the presence: A sees B Offline, with nothing left of the texts.
    ASSERT_EQ(SetAndWait(Two, TAV_PS_Offline), TAV_Success);
    EXPECT_EQ(CountRequests("DELETE", "/presence/"), 1);
    ASSERT_TRUE(TickUntil([&] { return StatusSeen(One, Two) == TAV_PS_Offline; }));
    EXPECT_EQ(RichTextSeen(One, Two), "");
    // The platform type goes together with the texts: after the withdrawal it is reported as not
    // found and not as the last known value.
    EXPECT_EQ(One.Component<FPresenceClient>()->GetTargetPlatformTypePrivate(One.Account, Two.Account).GetResultCode(),
              TAV_NotFound);

    // Online again, then B's platform is released: A sees B Offline.
    ASSERT_EQ(SetAndWait(Two, TAV_PS_Online, "back"), TAV_Success);
    // One must first see Two back online. Offline is still the cached state from the withdrawal
    // above, and the final wait would pass at once without this step.
    ASSERT_TRUE(TickUntil([&] { return RichTextSeen(One, Two) == "back"; }));
    Two.Platform->Shutdown();
    Two.Platform.Reset();
    // Two has no platform any more, but the query runs on One's client and needs only Two's
    // account handle, which is still valid to pass.
    ASSERT_TRUE(TickUntil([&] { return StatusSeen(One, Two) == TAV_PS_Offline; }));
}

TEST_F(PresenceFriendsTest, ComingToTheForegroundOrOnlineSendsTheSamePresenceAgain)
{
    ASSERT_EQ(SetAndWait(Two, TAV_PS_Online, "menu"), TAV_Success);
    ASSERT_EQ(CountRequests("PATCH", "/presence/"), 1);
    // Gives a needless second request the time to show up before it is ruled out.
    Settle(10);
    EXPECT_EQ(CountRequests("PATCH", "/presence/"), 1) << "nothing changed, nothing due";

    // Leaving the foreground must not send anything by itself; the count rises from 1 to 2 for the
    // whole round trip. The network round trip below adds one more in the same way.
    ASSERT_EQ(Two.Platform->SetApplicationStatus(TAV_AS_BackgroundSuspended), TAV_Success);
    ASSERT_EQ(Two.Platform->SetApplicationStatus(TAV_AS_Foreground), TAV_Success);
    ASSERT_TRUE(TickUntil([&] { return CountRequests("PATCH", "/presence/") == 2; }));
    ASSERT_EQ(Two.Platform->SetNetworkStatus(TAV_NS_Offline), TAV_Success);
    ASSERT_EQ(Two.Platform->SetNetworkStatus(TAV_NS_Online), TAV_Success);
    ASSERT_TRUE(TickUntil([&] { return CountRequests("PATCH", "/presence/") == 3; }));
    // The waits above stop as soon as the count is reached, so this pause is needed to catch a
    // refresh that is sent twice.
    Settle(10);
    EXPECT_EQ(CountRequests("PATCH", "/presence/"), 3) << "one refresh each";
}

// One send per two seconds for the presence client.
class PresenceRateLimitTest : public PresenceFriendsTest
{
protected:
    void SetUp() override
    {
        // Set before the base SetUp, because the limiter settings must be there when the players'
        // platforms are created. With one message per two seconds, the first send of a test uses
        // up the whole allowance.
        ExtraConfig = "[RateLimiter.PresenceClient]\nMessageCount=1\nTimeIntervalInSeconds=2\n";
        PresenceFriendsTest::SetUp();
    }
};

TEST_F(PresenceRateLimitTest, ARefusedSendKeepsThePendingRecordForALaterTick)
{
    ASSERT_EQ(SetAndWait(Two, TAV_PS_Online, "first"), TAV_Success);
    ASSERT_EQ(CountRequests("PATCH", "/presence/"), 1);

    // The bucket is empty now: the change waits, unanswered, and is merged with the next one.
    const TAV_Presence_CreatePresenceModificationOptions Create{1, Two.Account.Handle};
    TAV_HPresenceModification Handle = nullptr;
    // The modification is built by hand because SetAndWait ticks until the answer comes, and this
    // test has to look at the state while the answer is still held back.
    ASSERT_EQ(TAV_Presence_CreatePresenceModification(Presence(Two), &Create, &Handle), TAV_Success);
    Handles.push_back(Handle);
    const TAV_PresenceModification_SetRawRichTextOptions Text{1, "second"};
    ASSERT_EQ(TAV_PresenceModification_SetRawRichText(Handle, &Text), TAV_Success);
    std::vector<TAV_EResult> Codes;
    const TAV_Presence_SetPresenceOptions Options{1, Two.Account.Handle, Handle};
    TAV_Presence_SetPresence(Presence(Two), &Options, &Codes,
                             [](const TAV_Presence_SetPresenceCallbackInfo* Info) {
                                 static_cast<std::vector<TAV_EResult>*>(Info->ClientData)->push_back(Info->ResultCode);
                             });
    // This pause must stay shorter than the two seconds of the limiter. If it were longer, the
    // send would go out and the checks for "still waiting" would fail.
    Settle(5);
    EXPECT_TRUE(Codes.empty());
    EXPECT_EQ(CountRequests("PATCH", "/presence/"), 1);
    TOptionalValue<FPresenceRecord> Own;
    ASSERT_TRUE(Two.Component<FPresenceClient>()->GetOwnPresencePrivate(Two.Account, Own));
    EXPECT_EQ(Narrow(Own.GetValue().RichText), "second") << "the pending record comes first";

    ASSERT_TRUE(TickUntil([&] { return !Codes.empty(); }));
    EXPECT_EQ(Codes, std::vector<TAV_EResult>{TAV_Success});
    // One request for "first" and one for "second": the refused attempts never reached the
    // service, and the caller is answered only once the real send is done.
    EXPECT_EQ(CountRequests("PATCH", "/presence/"), 2);
    const FJsonVariant Doc = Document(Two);
    const FJsonVariant& Ns = (*Doc.GetMember(u"perNs").GetArray())[0];
    EXPECT_EQ(Narrow(*Ns.GetMember(u"activity").GetMember(u"value").GetString()), "second");
}

TEST_F(PresenceFriendsTest, TheServiceWritesOnlyTheBearersOwnPresenceOnItsLiveConnection)
{
    const auto TokenOf = [](const FPlayer& Player)
    {
        const TAV_Auth_CopyUserAuthTokenOptions Options{TAV_AUTH_COPYUSERAUTHTOKEN_API_LATEST};
        TAV_Auth_Token* Token = nullptr;
        EXPECT_EQ(TAV_Auth_CopyUserAuthToken(Player.Handle<TAV_HAuth, FAuthClient>(), &Options, Player.Account.Handle,
                                             &Token),
                  TAV_Success);
        const std::string Text = Token && Token->AccessToken ? Token->AccessToken : "";
        TAV_Auth_Token_Release(Token);
        return Text;
    };
    // The real connection id is used in the first two rows, so those requests can fail only
    // because of the bearer and not because of the connection.
    const TOptionalValue<FWideString> Live = Two.Platform->GetAccountConnectionId(Two.Account);
    ASSERT_TRUE(Live.IsSet());
    struct FCase
    {
        std::string Token;
        std::string Connection;
        const char* ErrorCode;
    };
    // Each row has one thing wrong and the rest right: no bearer, the bearer of the other player,
    // then the right bearer with a connection the service does not know. The different error codes
    // show which check refused the request.
    const FCase Cases[] = {
        {"", Narrow(Live.GetValue()), "errors.com.vaverazid.common.authentication.token_verification_failed"},
        {TokenOf(One), Narrow(Live.GetValue()), "errors.com.vaverazid.common.missing_permission"},
        {TokenOf(Two), "not-a-connection", "errors.com.vaverazid.presence.connection_not_found"},
    };
    for (const FCase& Case : Cases)
    {
        for (const char* Method : {"PATCH", "DELETE"})
        {
            // An empty Token leaves the header out altogether instead of sending a bearer with no
            // value.
            const std::string Header = Case.Token.empty() ? "" : " -H 'Authorization: Bearer " + Case.Token + "'";
            // The request is made with curl because the checks under test belong to the service;
            // the client itself would fill in its own user and connection.
            const std::string Answer = TavTest::CommandOutput(
                "curl -s --cacert " + Backend().CaFile() + " -X " + Method + Header +
                " --data-binary '{\"status\":\"away\",\"conn\":{\"props\":{}}}' " + Backend().Url() +
                "/presence/v1/deployment-1/" + Two.IdText() + "/presence/" + Case.Connection);
            const FJsonVariant Error = TavTest::ParseWebJson(Answer);
            ASSERT_NE(Error.GetMember(u"errorCode").GetString(), nullptr) << Method << " " << Answer;
            EXPECT_EQ(Narrow(*Error.GetMember(u"errorCode").GetString()), Case.ErrorCode) << Method;
        }
    }
    EXPECT_EQ(Document(Two).GetMember(u"perNs").GetArray()->Num(), 0) << "nothing was written";
}

TEST_F(PresenceFriendsTest, AFailedSendIsSentAgainWhenTheSameRecordIsSet)
{
    // The injected refusal is used up by one request, so the first send fails and the second
    // reaches the normal handler.
    Backend().Inject("presence-set", 1, 403, R"({"errorCode":"errors.com.vaverazid.common.missing_permission"})");
    EXPECT_NE(SetAndWait(Two, TAV_PS_Away, "lost"), TAV_Success);
    EXPECT_EQ(CountRequests("PATCH", "/presence/"), 1);
    // The own record shows what was decided, but the service never took it: the same record goes out again.
    EXPECT_EQ(SetAndWait(Two, TAV_PS_Away, "lost"), TAV_Success);
    EXPECT_EQ(CountRequests("PATCH", "/presence/"), 2);
    // The client logs this line when it finds nothing new to send. Comparing with the last decided
    // record alone would trigger it here, and the lost presence would never be sent.
    EXPECT_EQ(CountLines(u"Skipping updating Presence"), 0);
}

TEST_F(PresenceFriendsTest, RefusedCopiesAndJoinInformation)
{
    // Starts as a pointer that is not null, so the check in the loop proves that every refusal
    // writes null and does not just leave the variable alone. It is never dereferenced.
    TAV_Presence_Info* Info = reinterpret_cast<TAV_Presence_Info*>(1);
    struct FCase
    {
        TAV_Presence_CopyPresenceOptions Options;
        TAV_EResult Expected;
    };
    // The versions 0 and 4 lie just outside the accepted range of 1 to 3. Two's account is not
    // logged in on One's platform and so is no valid local user there. The last row is well formed
    // but finds no presence, since nothing was received from Two.
    const FCase Cases[] = {
        {{0, One.Account.Handle, Two.Account.Handle}, TAV_IncompatibleVersion},
        {{4, One.Account.Handle, Two.Account.Handle}, TAV_IncompatibleVersion},
        {{3, Two.Account.Handle, Two.Account.Handle}, TAV_InvalidUser},
        {{3, One.Account.Handle, nullptr}, TAV_InvalidParameters},
        {{3, One.Account.Handle, Two.Account.Handle}, TAV_NotFound},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(TAV_Presence_CopyPresence(Presence(One), &Case.Options, &Info), Case.Expected);
        EXPECT_EQ(Info, nullptr) << "the out pointer is cleared";
    }
    // Only the last of the five calls gets as far as the cache, so the line appears once; the
    // others are refused before the lookup.
    EXPECT_EQ(CountLines(u"FPresenceClient::CopyPresence - Target User Cache Not Found!"), 1);
    TAV_Presence_Info_Release(nullptr);
    // The object lies on the stack with version 0. The release must recognise that it does not
    // know the layout, log that and leave the memory alone.
    TAV_Presence_Info Unknown{};
    TAV_Presence_Info_Release(&Unknown);
    EXPECT_EQ(CountLines(u"Attempted to Release Presence Info object that has an unknown ApiVersion. ApiVersion=[0]"),
              1);

    char Buffer[8];
    int32 Length = sizeof(Buffer);
    const TAV_Presence_GetJoinInfoOptions Bad{2, One.Account.Handle, Two.Account.Handle};
    const TAV_Presence_GetJoinInfoOptions Good{1, One.Account.Handle, Two.Account.Handle};
    EXPECT_EQ(TAV_Presence_GetJoinInfo(Presence(One), &Bad, Buffer, &Length), TAV_IncompatibleVersion);
    EXPECT_EQ(TAV_Presence_GetJoinInfo(Presence(One), &Good, Buffer, &Length), TAV_NotFound);
    EXPECT_EQ(TAV_Presence_GetJoinInfo(Presence(One), nullptr, Buffer, &Length), TAV_InvalidParameters);
    EXPECT_EQ(TAV_Presence_HasPresence(Presence(One), nullptr), TAV_FALSE);
}

// Small waits from the configuration stand in for the default 5 and 60 seconds.
class PresenceQueryTest : public PresenceFriendsTest
{
protected:
    void SetUp() override
    {
        // The wait of 0.3 seconds lies below the time-out of 0.6, so a query about a quiet friend
        // is settled by the age of the connection before its own time runs out.
        ExtraConfig = "[PresenceClient]\nVellConnectNotificationWaitTime=0.3\nPresenceQueryTimeoutSeconds=0.6\n";
        PresenceFriendsTest::SetUp();
    }
};

TEST_F(PresenceQueryTest, QueriesWaitForTheCacheTheConnectionOrTheTimeOut)
{
    // Refusals are answered inside the call.
    FQueryAnswers Refused;
    Query(One, Two.Account.Handle, Refused, 2);
    Query(One, nullptr, Refused);
    // No tick has run since the two calls, so both codes being here already shows that bad
    // arguments are refused on the spot, in the order of the calls.
    EXPECT_EQ(Refused.Codes, (std::vector<TAV_EResult>{TAV_IncompatibleVersion, TAV_InvalidParameters}));

    // Friends never queried: they are queried first; a non-friend is not found, on a later tick.
    FQueryAnswers Stranger;
    Query(One, Two.Account.Handle, Stranger);
    EXPECT_EQ(CountLines(u"Friends have not yet been queried for this user; querying friends now"), 1);
    EXPECT_TRUE(Stranger.Codes.empty());
    ASSERT_TRUE(TickUntil([&] { return !Stranger.Codes.empty(); }));
    EXPECT_EQ(Stranger.Codes, std::vector<TAV_EResult>{TAV_NotFound});
    EXPECT_GE(CountRequests("GET", "/friend/v1/"), 1);

    // Self: the connection's "connected" message cached the own record.
    FQueryAnswers Self;
    Query(One, One.Account.Handle, Self);
    EXPECT_TRUE(Self.Codes.empty());
    ASSERT_TRUE(TickUntil([&] { return !Self.Codes.empty(); }));
    EXPECT_EQ(Self.Codes, std::vector<TAV_EResult>{TAV_Success});

    // A friend who never published: present and Offline once the connection has been up long enough.
    Befriend();
    FQueryAnswers Quiet;
    Query(One, Two.Account.Handle, Quiet);
    // The second query for the same target is made while the first is open. Each caller must get
    // its own answer, hence the wait for two codes.
    Query(One, Two.Account.Handle, Quiet);
    ASSERT_TRUE(TickUntil([&] { return Quiet.Codes.size() == 2; }));
    EXPECT_EQ(Quiet.Codes, (std::vector<TAV_EResult>{TAV_Success, TAV_Success}));
    // The query itself leaves a record behind: Two can now be copied as Offline with an empty
    // text, although no presence of Two ever arrived.
    EXPECT_EQ(StatusSeen(One, Two), TAV_PS_Offline);
    EXPECT_EQ(RichTextSeen(One, Two), "");

    // Without a "connected" message since the user's login ended, a query times out.
    One.Component<FPresenceClient>()->HandleLoginStatusChanged(One.Account, TAV_LS_LoggedIn, TAV_LS_NotLoggedIn);
    FQueryAnswers Late;
    // The same query for the own user succeeded earlier in this test. It now finds neither a
    // cached record nor a connected connection, so only the time-out can end it.
    Query(One, One.Account.Handle, Late);
    Settle(5);
    EXPECT_TRUE(Late.Codes.empty());
    // The limit of five seconds is generous next to the configured 0.6, so a slow machine does not
    // fail the test.
    ASSERT_TRUE(TickUntil([&] { return !Late.Codes.empty(); }, 5.0));
    EXPECT_EQ(Late.Codes, std::vector<TAV_EResult>{TAV_TimedOut});
}

TEST_F(PresenceFriendsTest, PushedPresenceIsCheckedThenSanitizedBeforeItIsCached)
{
    FChanged Changed;
    Listen(One, Changed);
    const std::string TwoId = Two.IdText();
    const auto Payload =
        [&](const std::string& Account, const std::string& Status, const std::string& Text, const std::string& Props)
    {
        // The status inside the namespace entry stays "online" whatever is passed in. Only the
        // outer status changes, and it is the outer one that the receiver reports: a push with
        // "away" is later seen as Away.
        return "{\"accountId\":\"" + Account + "\",\"status\":\"" + Status +
               "\",\"perNs\":[{\"ns\":\"deployment-1\",\"status\":\"online\",\"activity\":{\"value\":\"" + Text +
               "\"},\"props\":" + Props + "}]}";
    };
    // Unreadable documents, an unknown status among them, and one about the user itself: nothing is stored.
    Push(One, "\"text\"");
    Push(One, Payload(One.IdText(), "away", "me", "{}"));
    Push(One, Payload(TwoId, "busy", "x", "{}"));
    // Here perNs is an object where an array is expected, so a wrong type counts as unreadable
    // just like the unknown status "busy" above.
    Push(One, "{\"accountId\":\"" + TwoId + "\",\"status\":\"online\",\"perNs\":{}}");
    // Four documents are pushed but only three are unreadable. The one about One itself is well
    // formed and is dropped without this log line, so the total must stop at 3.
    int32 Unreadable = 0;
    ASSERT_TRUE(TickUntil(
        [&]
        {
            // CountLines uses up the lines it reads, so the total is added up over the ticks.
            // Assigning the result would lose the lines seen on earlier ticks.
            Unreadable +=
                CountLines(u"FPresenceClient::HandlePresenceMessage - Unable to deserialize presence message.");
            return Unreadable >= 3;
        }));
    Settle(5);
    EXPECT_EQ(Unreadable, 3);
    EXPECT_FALSE(HasPresence(One, Two));
    EXPECT_EQ(Narrow(One.Component<FPresenceClient>()->GetCachedPresencePrivate(One.Account, One.Account)->RichText),
              "")
        << "the own presence is never taken from the service";
    EXPECT_TRUE(Changed.Pairs.empty());

    // New rich text waits for the sanitizer: here the test runtime's Steam text filter, one call per text.
    TavTest::FSteamRuntimeControl& Steam = TavTest::ProcessSteamRuntime();
    ASSERT_TRUE(Steam.Handle);
    // The runtime control is shared by the whole process, so counts and replacements left by other
    // tests are cleared before this one counts its filter calls.
    Steam.Reset();
    Steam.AddFilterReplacement("darn", "****");
    ASSERT_TRUE(TavTest::ApplySteamOnTestRuntime(*One.Platform, 0, 0, 1, 45));
    Push(One, Payload(TwoId, "online", "oh darn", "{\"TAV_OnlinePlatformType\":\"4000\"}"));
    // The change is announced only once the filter has answered, so the text read next is already
    // the sanitized one and the raw text never shows.
    ASSERT_TRUE(TickUntil([&] { return Changed.Heard(One.Account.Handle, Two.Account.Handle); }));
    EXPECT_EQ(RichTextSeen(One, Two), "oh ****");
    EXPECT_EQ(Steam.Count("filter"), 1);
    const TWebResult<int32> Type =
        One.Component<FPresenceClient>()->GetTargetPlatformTypePrivate(One.Account, Two.Account);
    ASSERT_TRUE(Type.IsValue());
    // The platform type travels as the string "4000" in the properties and is turned into a number
    // on the receiving side.
    EXPECT_EQ(Type.GetValue(), 4000);

    // A new text is filtered; the same text again is stored without another trip through the sanitizer.
    Push(One, Payload(TwoId, "online", "again", "{}"));
    ASSERT_TRUE(TickUntil([&] { return RichTextSeen(One, Two) == "again"; }));
    Push(One, Payload(TwoId, "away", "again", "{}"));
    ASSERT_TRUE(TickUntil([&] { return StatusSeen(One, Two) == TAV_PS_Away; }));
    // One call for "oh darn" and one for "again" make 2. The push that only changed the status to
    // away added none.
    EXPECT_EQ(Steam.Count("filter"), 2);
    // A text filtered before comes from the cache.
    Push(One, Payload(TwoId, "online", "oh darn", "{}"));
    ASSERT_TRUE(TickUntil([&] { return RichTextSeen(One, Two) == "oh ****"; }));
    EXPECT_EQ(Steam.Count("filter"), 2);
}

TEST_F(PresenceFriendsTest, JoinGameAcceptedListenersOfBothVersions)
{
    // Each listener gets its own object through ClientData, which is how one shared callback tells
    // the two registrations apart.
    struct FHeard
    {
        std::vector<std::string> JoinInfos;
        std::vector<uint64_t> EventIds;
    } HeardOne, HeardTwo;
    const auto OnJoin = [](const TAV_Presence_JoinGameAcceptedCallbackInfo* Info)
    {
        auto* Heard = static_cast<FHeard*>(Info->ClientData);
        Heard->JoinInfos.push_back(Info->JoinInfo);
        Heard->EventIds.push_back(Info->UiEventId);
    };
    std::vector<uint64> Acknowledged;
    const TSharedPointer<FNotificationRegistry> Registry = One.Platform->GetSharedLookupObject();
    // The handler captures a local vector by reference, so it has to be removed from the registry
    // before the test body ends.
    FNameKey AckKey = Registry->AddHandler<FUiEventAcknowledgedInternal>([&](TAV_UI_EventId EventId, TAV_EResult)
                                                                         { Acknowledged.push_back(EventId); });

    const TAV_Presence_AddNotifyJoinGameAcceptedOptions V1{1}, V2{2}, V3{3};
    // A version above 2 is refused with the id 0, which is why the ids of the two good
    // registrations are compared with 0 below.
    EXPECT_EQ(TAV_Presence_AddNotifyJoinGameAccepted(Presence(One), &V3, nullptr, OnJoin), 0u);
    const TAV_NotificationId First = TAV_Presence_AddNotifyJoinGameAccepted(Presence(One), &V1, &HeardOne, OnJoin);
    const TAV_NotificationId Second = TAV_Presence_AddNotifyJoinGameAccepted(Presence(One), &V2, &HeardTwo, OnJoin);
    ASSERT_NE(First, 0u);
    ASSERT_NE(Second, 0u);

    // In the overlay's place.
    One.Component<FPresenceClient>()->TriggerJoinGameAccepted(One.Account, Two.Account, u"room-7", 77);
    EXPECT_EQ(HeardOne.JoinInfos, std::vector<std::string>{"room-7"});
    // A listener of version 1 receives 0 instead of the event id, so it has nothing to acknowledge
    // with. The client acknowledges event 77 in its place, while the version 2 listener gets the
    // id and is left to do it itself.
    EXPECT_EQ(HeardOne.EventIds, std::vector<uint64_t>{0});
    EXPECT_EQ(HeardTwo.EventIds, std::vector<uint64_t>{77});
    EXPECT_EQ(Acknowledged, std::vector<uint64>{77}) << "acknowledged for the first version only";

    TAV_Presence_RemoveNotifyJoinGameAccepted(Presence(One), First);
    // Removing an id that was never given out must have no effect: the second listener still hears
    // room-8 below.
    TAV_Presence_RemoveNotifyJoinGameAccepted(Presence(One), 123456);
    One.Component<FPresenceClient>()->TriggerJoinGameAccepted(One.Account, Two.Account, u"room-8", 78);
    EXPECT_EQ(HeardOne.JoinInfos.size(), 1u);
    EXPECT_EQ(HeardTwo.JoinInfos, (std::vector<std::string>{"room-7", "room-8"}));
    Registry->Remove(AckKey);
}

TEST_F(PresenceFriendsTest, ASessionAndALobbyTravelInThePresenceAndTellOtherComponents)
{
    Befriend();
    std::vector<std::pair<TAV_VellAccountId, TAV_VellAccountId>> Told;
    const TSharedPointer<FNotificationRegistry> Registry = Two.Platform->GetSharedLookupObject();
    // Like the records of FChanged, each pair is the local user first and the target second, but
    // this is the internal message between components and not the exported notification.
    FNameKey Key = Registry->AddHandler<FPresenceFeatureTypes::FPresenceChangedMessageType>(
        [&](const FPresenceFeatureTypes::FPresenceChangedMessageType& Message)
        { Told.emplace_back(Message.LocalUserId.Handle, Message.TargetUserId.Handle); });

    // A session message for a product user that maps to no logged-in account changes nothing.
    FPresenceFeatureTypes::FUpdateSessionMessageType Unmapped;
    Unmapped.SessionId = FWideString(u"nobody");
    // The broadcast runs its handlers before it returns, so the own presence can be checked right
    // after it without a tick.
    Registry->Broadcast<FPresenceFeatureTypes::FUpdateSessionMessageType>(Unmapped);
    TOptionalValue<FPresenceRecord> Own;
    ASSERT_TRUE(Two.Component<FPresenceClient>()->GetOwnPresencePrivate(Two.Account, Own));
    EXPECT_FALSE(Own.GetValue().Session.Id.IsSet());

    // What the session and lobby components hand over, with join information: both ambiguity lines.
    FPresenceRecord& Pending = Two.Component<FPresenceClient>()->GetOrCreatePendingPresence(Two.Account);
    // Written straight into the pending record with no tick in between. SetAndWait then adds its
    // status, text and join information to the same record, and all of it leaves in one document.
    Pending.Session.Id = FWideString(u"s-1");
    Pending.Session.Joinable = 1;
    Pending.Lobby.Id = FWideString(u"l-1");
    // An explicit false is not the same as unset: it is written out as "areinvitesallowed":false
    // and must arrive at the friend as a value that is set.
    Pending.Lobby.AreInvitesAllowed = false;
    ASSERT_EQ(SetAndWait(Two, TAV_PS_Online, "together", "join"), TAV_Success);
    // One line for the session and one for the lobby, since each of them stands beside the join
    // information in the same presence.
    EXPECT_EQ(CountLines(u"is ambiguous"), 2);
    const FJsonVariant Doc = Document(Two);
    const FJsonVariant& Props = (*Doc.GetMember(u"perNs").GetArray())[0].GetMember(u"props");
    EXPECT_EQ(Narrow(*Props.GetMember(u"TAV_Session").GetString()),
              R"({"version":3,"id":"s-1","joinable":"Joinable"})");
    EXPECT_EQ(Narrow(*Props.GetMember(u"TAV_Lobby").GetString()),
              R"({"version":3,"id":"l-1","areinvitesallowed":false})");

    // The other components hear the join state for every cached user, the own one included.
    ASSERT_TRUE(TickUntil([&] { return !Told.empty(); }));
    // The wait above ends with the first message, which may be about the friend. The pause lets
    // the rest arrive before the own pair is looked for.
    Settle(5);
    bool bOwn = false;
    for (const auto& Pair : Told)
        bOwn |= Pair.first == Two.Account.Handle && Pair.second == Two.Account.Handle;
    EXPECT_TRUE(bOwn);

    // The friend receives both parts.
    ASSERT_TRUE(TickUntil(
        [&]
        {
            // The pointer is fetched anew on every tick, and once more after the wait, because a
            // newly received presence may replace the cached record an older pointer refers to.
            const FPresenceRecord* Seen =
                One.Component<FPresenceClient>()->GetCachedPresencePrivate(One.Account, Two.Account);
            return Seen && Seen->Lobby.Id.IsSet() && Seen->Session.Id.IsSet();
        }));
    const FPresenceRecord* Seen = One.Component<FPresenceClient>()->GetCachedPresencePrivate(One.Account, Two.Account);
    EXPECT_EQ(Narrow(Seen->Session.Id.GetValue()), "s-1");
    ASSERT_TRUE(Seen->Lobby.AreInvitesAllowed.IsSet());
    EXPECT_FALSE(Seen->Lobby.AreInvitesAllowed.GetValue());

    // Nothing of the join state changed: the next send logs no ambiguity again.
    ASSERT_EQ(SetAndWait(Two, TAV_PS_Away, "together"), TAV_Success);
    // The two earlier lines were used up by the count above, so 0 means that this send added none.
    EXPECT_EQ(CountLines(u"is ambiguous"), 0);
    // The handler writes into the local vector Told and must be gone before that vector is
    // destroyed.
    Registry->Remove(Key);
}
} // namespace
