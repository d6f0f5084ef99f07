/// \file The CustomInvites interface between two players at the local test backend, through the exported functions:
/// invites set, sent, received, replaced and finalized; the send path's checks, deduplication and partial reach;
/// requests to join and their answers, expiry and logout; the block check on Steam (the test runtime); forged and
/// broken pushes; the request store's upkeep.
/// Its own process: the account-id registry is process-wide.
#include "Sdk/Services/CustomInvites/CustomInvitesClient.h"

#include "Core/Containers/NotificationRegistry.h"
#include "Core/Logging/LogCategories.h"
#include "Sdk/Services/Friends/FriendClient.h"
#include "Sdk/Services/Messaging/StompMessaging.h"
#include "Support/SteamRuntimeTest.h"
#include "Support/TwoPlayerFixture.h"
#include "tav_custominvites.h"
#include "tav_friends.h"
#include "tav_integrated_platform.h"
#include "tav_platform.h"

#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::FPlayer;
using TavTest::Narrow;
using TavTest::Wide;

// The id and payload are copied into strings, so a test can compare them after the callback has
// returned, whatever becomes of the callback's own pointers.
struct FInviteSeen
{
    TAV_ProductUserId Local;
    TAV_ProductUserId Sender;
    std::string Id;
    std::string Payload;
};
// Both players' clients append to this one list, so Local is what tells whose client received the
// invite. It has static storage and outlives a test; SetUp empties it.
std::vector<FInviteSeen> GReceived;
void OnReceived(const TAV_CustomInvites_OnCustomInviteReceivedCallbackInfo* Info)
{
    GReceived.push_back({Info->LocalUserId, Info->TargetUserId, Info->CustomInviteId, Info->Payload});
}

// Serves both lists below. A request has no answer yet and is stored with -1, which cannot be
// mistaken for the answers the tests check, 0 for accepted and 1 for rejected.
struct FPairSeen
{
    TAV_ProductUserId Local;
    TAV_ProductUserId Other;
    int Response;
};
std::vector<FPairSeen> GRequests;
std::vector<FPairSeen> GResponses;
void OnRequest(const TAV_CustomInvites_RequestToJoinReceivedCallbackInfo* Info)
{
    GRequests.push_back({Info->LocalUserId, Info->TargetUserId, -1});
}
void OnResponse(const TAV_CustomInvites_RequestToJoinResponseReceivedCallbackInfo* Info)
{
    GResponses.push_back({Info->LocalUserId, Info->TargetUserId, int(Info->Response)});
}

// Every call of a completion, in order.
template <typename InfoType> struct TCapture
{
    // Static members exist once per InfoType, so the send, ask, accept and reject captures do not
    // mix. A plain function pointer can then serve as the callback without any client data.
    static inline std::vector<InfoType> Calls;
    // Gets one entry per call, retry notices included, so Reached.back() belongs to Calls.back().
    // It stays empty for info types that have no target list.
    static inline std::vector<std::vector<TAV_ProductUserId>> Reached;
    static void Callback(const InfoType* Info)
    {
        // This copy takes over the pointer to the targets but not the targets themselves. That is
        // why the list is copied separately below, while the callback is still running.
        Calls.push_back(*Info);
        // The check is made at compile time, so one template covers the join completions, which
        // carry a single TargetUserId, as well as sends. A null list with a count of 0 gives an
        // empty entry.
        if constexpr (requires { Info->TargetUserIdsCount; })
            Reached.emplace_back(Info->TargetUserIds, Info->TargetUserIds + Info->TargetUserIdsCount);
    }
    static void Clear()
    {
        Calls.clear();
        Reached.clear();
    }
    // A completion with TAV_OperationWillRetry announces another attempt, so waiting has to go on.
    // Looking at the last call is enough, because a retry notice is followed by a further call.
    static bool HasFinal() { return !Calls.empty() && Calls.back().ResultCode != TAV_OperationWillRetry; }
};
using FSendCapture = TCapture<TAV_CustomInvites_SendCustomInviteCallbackInfo>;
using FAskCapture = TCapture<TAV_CustomInvites_SendRequestToJoinCallbackInfo>;
using FAcceptCapture = TCapture<TAV_CustomInvites_AcceptRequestToJoinCallbackInfo>;
using FRejectCapture = TCapture<TAV_CustomInvites_RejectRequestToJoinCallbackInfo>;

class CustomInvitesTest : public TavTest::FTwoPlayerTest
{
protected:
    void SetUp() override
    {
        // These fixture settings go in before FTwoPlayerTest::SetUp runs. The notifications are
        // registered after it, because they need the players' handles.
        bWithProductUsers = true;
        Services["CustomInvites"] = "/custominvites";
        // Both numbers matter to tests. A TTL of 30 lies below the 60 that the client reports, and
        // 12 messages is one less than the 13 targets of the send that has to be throttled.
        ExtraConfig = "[CustomInvitesClient]\nRequestToJoinTTLSeconds=30\n[RateLimiter.CustomInvitesClient]\n"
                      "MessageCount=12\nTimeIntervalInSeconds=3600\n";
        // The captures are process-wide, and tests wait for exact sizes such as GReceived.size()
        // == 1. An entry left by an earlier test would satisfy or spoil such a wait.
        GReceived.clear();
        GRequests.clear();
        GResponses.clear();
        FSendCapture::Clear();
        FAskCapture::Clear();
        FAcceptCapture::Clear();
        FRejectCapture::Clear();
        // Raised before the base SetUp so that detailed lines from the start onwards are there for
        // CountLines. TearDown puts the category back to Log, since it is shared by the whole
        // process.
        LogTAVCustomInvites.SetVerbosity(EVerbosity::Verbose);
        FTwoPlayerTest::SetUp();
        // Both players listen with the same three callbacks. A notification that arrives at the
        // wrong player therefore shows up as a wrong Local instead of going unnoticed. An id of 0
        // means that the registration was refused.
        for (FPlayer* Player : {&One, &Two})
        {
            const TAV_CustomInvites_AddNotifyCustomInviteReceivedOptions Received{1};
            ASSERT_NE(TAV_CustomInvites_AddNotifyCustomInviteReceived(Handle(*Player), &Received, nullptr, &OnReceived),
                      0u);
            const TAV_CustomInvites_AddNotifyRequestToJoinReceivedOptions Asked{1};
            ASSERT_NE(TAV_CustomInvites_AddNotifyRequestToJoinReceived(Handle(*Player), &Asked, nullptr, &OnRequest),
                      0u);
            const TAV_CustomInvites_AddNotifyRequestToJoinResponseReceivedOptions Answered{1};
            ASSERT_NE(TAV_CustomInvites_AddNotifyRequestToJoinResponseReceived(Handle(*Player), &Answered, nullptr,
                                                                               &OnResponse),
                      0u);
        }
    }
    void TearDown() override
    {
        LogTAVCustomInvites.SetVerbosity(EVerbosity::Log);
        FTwoPlayerTest::TearDown();
    }

    static TAV_HCustomInvites Handle(const FPlayer& Player)
    {
        // The handle goes into the exported functions. Client below gives the object behind them,
        // for state that the exported functions do not show, such as stored invites and requests.
        return Player.Handle<TAV_HCustomInvites, FCustomInvitesClient>();
    }
    static FCustomInvitesClient& Client(const FPlayer& Player) { return *Player.Component<FCustomInvitesClient>(); }

    // Payload is passed on as it is, null included, and Version can be set to a wrong value, so
    // the same helper serves the refusal cases.
    static TAV_EResult SetInvite(const FPlayer& Player, const char* Payload, int32 Version = 1)
    {
        const TAV_CustomInvites_SetCustomInviteOptions Options{Version, Player.ProductUser.Handle, Payload};
        return TAV_CustomInvites_SetCustomInvite(Handle(Player), &Options);
    }
    // Without a current invite this gives an empty string, so a test comparing ids or sizes fails
    // at its own check instead of dereferencing nothing.
    std::string CurrentId(const FPlayer& Player)
    {
        const auto Invite = Client(Player).GetCurrentInvite(Player.ProductUser);
        return Invite ? Narrow(Invite->InviteId) : std::string();
    }
    // The final completion of a send; never inside the call.
    TAV_CustomInvites_SendCustomInviteCallbackInfo Send(const FPlayer& Player, std::vector<TAV_ProductUserId> Targets,
                                                        int32 Version = 1, bool bNullTargets = false)
    {
        // Without this, HasFinal would accept the completion of an earlier send and the wait below
        // would end at once with the wrong result.
        FSendCapture::Clear();
        // The count is taken from Targets even when the pointer is replaced by null. One target
        // with bNullTargets thus makes a null list with a count of 1, a different case from an
        // empty list with a count of 0.
        const TAV_CustomInvites_SendCustomInviteOptions Options{
            Version, Player.ProductUser.Handle, bNullTargets ? nullptr : Targets.data(), uint32_t(Targets.size())};
        TAV_CustomInvites_SendCustomInvite(Handle(Player), &Options, nullptr, &FSendCapture::Callback);
        // The client promises that completions come from a tick, even for calls it refuses
        // straight away. Callers may rely on their code after the call running before the
        // callback.
        EXPECT_TRUE(FSendCapture::Calls.empty()) << "never inside the call";
        EXPECT_TRUE(TickUntil(&FSendCapture::HasFinal));
        // If the wait runs out there may be no completion to read. The stand-by result has a code
        // that no test expects, so the caller's own check fails as well.
        return FSendCapture::HasFinal()
                   ? FSendCapture::Calls.back()
                   : TAV_CustomInvites_SendCustomInviteCallbackInfo{.ResultCode = TAV_UnexpectedError};
    }
    // Ask, Accept and Reject share this body because their options have the same three fields and
    // their completions both a ResultCode. Capture and OptionsType are named by the caller, while
    // CallType is deduced from the function pointer. The target is an id and not a player so that
    // an invalid one can be passed.
    template <typename Capture, typename OptionsType, typename CallType>
    TAV_EResult RunJoin(CallType Call, const FPlayer& From, FProductUserId Target, int32 Version = 1)
    {
        Capture::Clear();
        // Value-initialised and then filled by name, so the body does not depend on the field
        // order of the three options types.
        OptionsType Options{};
        Options.ApiVersion = Version;
        Options.LocalUserId = From.ProductUser.Handle;
        Options.TargetUserId = Target.Handle;
        Call(Handle(From), &Options, nullptr, &Capture::Callback);
        EXPECT_TRUE(Capture::Calls.empty()) << "never inside the call";
        EXPECT_TRUE(TickUntil(&Capture::HasFinal));
        return Capture::HasFinal() ? Capture::Calls.back().ResultCode : TAV_UnexpectedError;
    }
    TAV_EResult Ask(const FPlayer& From, const FPlayer& To)
    {
        return RunJoin<FAskCapture, TAV_CustomInvites_SendRequestToJoinOptions>(&TAV_CustomInvites_SendRequestToJoin,
                                                                                From, To.ProductUser);
    }
    TAV_EResult Accept(const FPlayer& From, FProductUserId Target, int32 Version = 1)
    {
        return RunJoin<FAcceptCapture, TAV_CustomInvites_AcceptRequestToJoinOptions>(
            &TAV_CustomInvites_AcceptRequestToJoin, From, Target, Version);
    }
    TAV_EResult Reject(const FPlayer& From, FProductUserId Target)
    {
        return RunJoin<FRejectCapture, TAV_CustomInvites_RejectRequestToJoinOptions>(
            &TAV_CustomInvites_RejectRequestToJoin, From, Target);
    }
    static TAV_EResult Finalize(const FPlayer& Player, const FPlayer& Sender, const char* Id)
    {
        // This options struct takes the sender before the local player, the reverse of the send
        // options above. Swapping the two would still compile, as both are TAV_ProductUserId.
        const TAV_CustomInvites_FinalizeInviteOptions Options{1, Sender.ProductUser.Handle, Player.ProductUser.Handle,
                                                              Id, TAV_Success};
        return TAV_CustomInvites_FinalizeInvite(Handle(Player), &Options);
    }
    // A message the backend pushes to the player's channel (trusted unless Source says otherwise).
    static void Push(const FPlayer& To, const std::string& From, const char* Type, const std::string& PayloadJson,
                     const char* Source = "trusted", const std::string& Addressee = "")
    {
        // The channel that gets the message is chosen by "puid", not by the "to" inside the body.
        // The two can therefore differ, which the forged push uses.
        const std::string Target = Addressee.empty() ? To.ProductUserText() : Addressee;
        // PayloadJson is inserted as raw JSON without quotes or escaping. Callers can so send
        // members of the wrong type, such as a number for an id, but must supply valid JSON
        // themselves.
        const std::string Answer = Backend().Control(
            "POST", "/control/stomp/send",
            "{\"puid\":\"" + To.ProductUserText() + "\",\"source\":\"" + Source + "\",\"body\":{\"from\":\"" + From +
                "\",\"to\":\"" + Target + "\",\"type\":\"" + Type + "\",\"payload\":" + PayloadJson + "}}");
        // Confirms that the backend had one channel to deliver to. Otherwise a later check that
        // nothing was filed would pass merely because nothing had been sent.
        EXPECT_EQ(Answer, "{\"sent\": 1}") << PayloadJson;
    }
    // Reads a usage counter by API name and outcome. In these tests 0 counts successes, 1
    // failures, 2 calls refused by a check and 3 throttled calls.
    static uint32 Usage(const FPlayer& Player, const char16_t* Api, int32 Outcome)
    {
        return UsageCount(Player, FCustomInvitesClient::ComponentName, Api, Outcome);
    }
    // Gives a running total for the test, not the number since the last call: one failed finalize
    // gives 1, and after a second the same question gives 2. Lines fetched from the log are kept
    // in Logged, so a line taken while looking for one text can still be found when looking for
    // another.
    int CountLines(const std::u16string& Part)
    {
        for (std::u16string& Line : TakeCategoryTexts("LogTAVCustomInvites"))
            Logged.push_back(std::move(Line));
        int Count = 0;
        // Adds at most 1 per line, however often Part occurs in it.
        for (const std::u16string& Line : Logged)
            Count += Line.find(Part) != std::u16string::npos;
        return Count;
    }
    std::vector<std::u16string> Logged;
};

TEST_F(CustomInvitesTest, InviteReachesTheOtherPlayerIsReplacedAndFinalizedOnce)
{
    ASSERT_EQ(SetInvite(One, "meet at the north gate"), TAV_Success);
    const std::string FirstId = CurrentId(One);
    // The id's form is part of what is tested: 32 characters, all digits or capital A to F.
    ASSERT_EQ(FirstId.size(), 32u);
    EXPECT_EQ(FirstId.find_first_not_of("0123456789ABCDEF"), std::string::npos) << FirstId;
    // The same payload, also in another letter case, keeps the invite and its id.
    ASSERT_EQ(SetInvite(One, "MEET at the north gate"), TAV_Success);
    EXPECT_EQ(CurrentId(One), FirstId);

    const auto Sent = Send(One, {Two.ProductUser.Handle});
    EXPECT_EQ(Sent.ResultCode, TAV_Success);
    // A set of one: the completion lists the targets that were reached, which on full success is
    // the whole list.
    ASSERT_EQ(FSendCapture::Reached.back(), std::vector<TAV_ProductUserId>{Two.ProductUser.Handle});
    ASSERT_TRUE(TickUntil([] { return GReceived.size() == 1; }));
    EXPECT_EQ(GReceived[0].Local, Two.ProductUser.Handle);
    EXPECT_EQ(GReceived[0].Sender, One.ProductUser.Handle);
    EXPECT_EQ(GReceived[0].Id, FirstId);
    // The first spelling arrives. Setting the capitalised payload succeeded but left the stored
    // invite as it was, payload as well as id.
    EXPECT_EQ(GReceived[0].Payload, "meet at the north gate");

    // A new payload makes a new id, and the newer invite replaces the older one at the recipient.
    ASSERT_EQ(SetInvite(One, "south gate, then"), TAV_Success);
    const std::string SecondId = CurrentId(One);
    ASSERT_NE(SecondId, FirstId);
    EXPECT_EQ(Send(One, {Two.ProductUser.Handle}).ResultCode, TAV_Success);
    ASSERT_TRUE(TickUntil([] { return GReceived.size() == 2; }));
    EXPECT_EQ(GReceived[1].Payload, "south gate, then");
    // Received invites are looked up by recipient and sender, without an id. There is one place
    // per pair, which is why the second invite pushes out the first.
    const auto Stored = Client(Two).FindReceivedInvite(Two.ProductUser, One.ProductUser);
    ASSERT_TRUE(Stored);
    EXPECT_EQ(Narrow(Stored->InviteId), SecondId);

    std::vector<std::string> Finalized;
    auto Registry = Two.Platform->GetSharedLookupObject();
    // The handler writes into the local Finalized, so it is removed again at the end of the test,
    // before that vector goes away.
    auto Key = Registry->AddHandler<FCustomInviteFinalizedInternal>([&Finalized](const FWideString& Id, TAV_EResult)
                                                                    { Finalized.push_back(Narrow(Id)); });
    // The first id was valid once, but its invite has been replaced. A game that finalizes late
    // must not remove the newer invite by accident.
    EXPECT_EQ(Finalize(Two, One, FirstId.c_str()), TAV_NotFound);
    EXPECT_EQ(CountLines(u"that matches parameters in call to FinalizeInvite LocalUserId: "), 1);
    // The id in the log line is spelled as the caller passed it, which lets this check tie the
    // line to the call.
    EXPECT_EQ(CountLines(u", CustomInviteId: " + std::u16string(Wide(FirstId).operator*())), 1);
    // The id compares without regard to letter case.
    std::string Lower = SecondId;
    for (char& Unit : Lower)
        Unit = char(std::tolower(Unit));
    // Removal and announcement are separate steps. The invite is gone as soon as the call returns,
    // while the internal event follows on a tick.
    EXPECT_EQ(Finalize(Two, One, Lower.c_str()), TAV_Success);
    EXPECT_FALSE(Client(Two).FindReceivedInvite(Two.ProductUser, One.ProductUser));
    EXPECT_TRUE(Finalized.empty()) << "announced on a later tick";
    ASSERT_TRUE(TickUntil([&] { return Finalized.size() == 1; }));
    // The announcement carries the stored spelling in capitals, not the lower-case id the caller
    // passed, so listeners can compare it exactly.
    EXPECT_EQ(Finalized[0], SecondId);
    // A second finalize finds nothing, which makes the operation effective once per received
    // invite.
    EXPECT_EQ(Finalize(Two, One, SecondId.c_str()), TAV_NotFound);
    EXPECT_EQ(CountLines(u"that matches parameters in call to FinalizeInvite LocalUserId: "), 2);
    // The two refused calls: the replaced id and the repeated one. The successful finalize is not
    // counted under this outcome.
    EXPECT_EQ(Usage(Two, u"TAV_CustomInvites_FinalizeInvite", 2), 2u);
    Registry->Remove(Key);
}

TEST_F(CustomInvitesTest, SendPathChecksDeduplicatesAndReportsWhomItReached)
{
    // The set checks, each with its code.
    std::string Longest(TAV_CUSTOMINVITES_MAX_PAYLOAD_LENGTH, 'x');
    // One character over the limit, while Longest sits exactly on it. Together they pin the limit
    // as inclusive.
    const std::string TooLong = Longest + "x";
    // Line is a fragment of the expected log line, or null when the call succeeds and there is
    // nothing to look for.
    struct FCase
    {
        const char* Payload;
        int32 Version;
        TAV_EResult Code;
        const char16_t* Line;
    };
    // The order matters at the end: the accepted case comes last, so Longest is One's current
    // invite for the sends that follow and is compared with the request body further down.
    for (const FCase& Case : {FCase{"p", 2, TAV_IncompatibleVersion, u"Incompatible TAV_CustomInvites_SetCustomInvite"},
                              FCase{nullptr, 1, TAV_InvalidParameters, u"reason: incorrectly formed."},
                              FCase{TooLong.c_str(), 1, TAV_InvalidParameters, u"can't be longer than"},
                              FCase{Longest.c_str(), 1, TAV_Success, nullptr}})
    {
        EXPECT_EQ(SetInvite(One, Case.Payload, Case.Version), Case.Code);
        if (Case.Line)
        {
            EXPECT_EQ(CountLines(Case.Line), 1) << Narrow(Case.Line);
        }
    }
    // The payload and version are fine here; what is refused is a local user that One's client
    // does not know as its own.
    const TAV_CustomInvites_SetCustomInviteOptions Stranger{1, FProductUserId::FromString(u"0000dead").Handle, "x"};
    EXPECT_EQ(TAV_CustomInvites_SetCustomInvite(Handle(One), &Stranger), TAV_InvalidUser);

    // The send checks; every answer comes on a later tick.
    EXPECT_EQ(Send(One, {Two.ProductUser.Handle}, 2).ResultCode, TAV_IncompatibleVersion);
    // Four refusals with different causes: a wrong version, no targets, a null list with a count
    // of 1, and a list whose sole entry is null.
    EXPECT_EQ(Send(One, {}).ResultCode, TAV_InvalidParameters);
    EXPECT_EQ(Send(One, {Two.ProductUser.Handle}, 1, true).ResultCode, TAV_InvalidParameters);
    EXPECT_EQ(Send(One, {nullptr}).ResultCode, TAV_InvalidParameters);
    // A refused send reports no reached targets at all, not the ones that were asked for.
    EXPECT_EQ(FSendCapture::Calls.back().TargetUserIds, nullptr);
    EXPECT_EQ(Usage(One, u"TAV_CustomInvites_SendCustomInvite", 2), 4u);

    // A third product user the backend knows, whose sends the backend fails.
    const std::string Third = "0000000000000000000000000000c0de";
    Control("/control/stomp/token", "{\"puid\":\"" + Third + "\"}");
    const FProductUserId ThirdUser = FProductUserId::FromString(Wide(Third));
    // The backend's count keeps running, so the test compares the difference and not the total.
    const auto Before = CountRequests("POST", "/custominvites/");
    // Four entries make two requests: the repeated Two is sent once and the null is skipped. A
    // null is an error when no valid target remains beside it, as in the earlier check, but not
    // here.
    const auto Both = Send(One, {Two.ProductUser.Handle, Two.ProductUser.Handle, nullptr, ThirdUser.Handle});
    EXPECT_EQ(Both.ResultCode, TAV_Success);
    EXPECT_EQ(CountRequests("POST", "/custominvites/") - Before, 2) << "one request per distinct valid target";
    ASSERT_EQ(FSendCapture::Reached.back().size(), 2u);
    const FJsonVariant Listing = TavTest::ParseWebJson(Backend().Control("GET", "/control/custominvites", ""));
    const FJsonElementArray* Invites = Listing.GetMember(u"invites").GetArray();
    ASSERT_TRUE(Invites && Invites->Num() >= 2);
    // The last recorded invite is the one for the third user, because targets are sent in list
    // order and that user comes last.
    const FJsonVariant& Body = (*Invites)[Invites->Num() - 1].GetMember(u"body");
    ASSERT_TRUE(Body.GetObject());
    // Exactly the four members checked below. A member added to or dropped from the request would
    // fail here even if the others stayed right.
    EXPECT_EQ(Body.GetObject()->Num(), 4);
    EXPECT_EQ(TavTest::WebMember(Body, u"toPuid"), Third);
    int32 Version = 0;
    // Reads the version as a number and not as text. The receiving side is just as strict, as the
    // broken pushes show with a version of "1".
    EXPECT_TRUE(Body.GetMember(u"version").TryGetInt32(Version) && Version == 1);
    EXPECT_EQ(TavTest::WebMember(Body, u"inviteId"), CurrentId(One));
    EXPECT_EQ(TavTest::WebMember(Body, u"payload"), Longest);
    // The sender stands beside the body in the backend's record and not within it, so the client
    // does not state it in the payload it posts.
    EXPECT_EQ(Narrow(*(*Invites)[Invites->Num() - 1].GetMember(u"from").GetString()), One.ProductUserText());

    // From here on the backend answers sends to the third user with status 403, while sends to Two
    // still work.
    Control("/control/custominvites", "{\"fail\":{\"" + Third + "\":403}}");
    // The failing target comes first on purpose: its failure must not keep the later one from
    // being sent.
    const auto Partly = Send(One, {ThirdUser.Handle, Two.ProductUser.Handle});
    EXPECT_NE(Partly.ResultCode, TAV_Success);
    // When some targets fail, the completion carries an error of its own and not
    // TAV_PartialResult. Callers learn who was reached from the target list, not from the code.
    EXPECT_NE(Partly.ResultCode, TAV_PartialResult);
    EXPECT_EQ(FSendCapture::Reached.back(), std::vector<TAV_ProductUserId>{Two.ProductUser.Handle});
    EXPECT_GE(CountLines(u"Failed to send custom invite. Error="), 1);
    // The whole call counts as one failure although Two was reached. The success count stays at 1,
    // from the earlier send to both.
    EXPECT_EQ(Usage(One, u"TAV_CustomInvites_SendCustomInvite", 1), 1u);
    EXPECT_EQ(Usage(One, u"TAV_CustomInvites_SendCustomInvite", 0), 1u);

    // More targets than the limiter admits at once: refused without a request, Throttled counted once.
    std::vector<TAV_ProductUserId> Many;
    // The ids end in 1100 to 1112, thirteen different users. They must be distinct, since repeated
    // targets would be merged and the send would fit the limit of 12.
    for (int Index = 0; Index < 13; ++Index)
        Many.push_back(
            FProductUserId::FromString(Wide("00000000000000000000000000001" + std::to_string(100 + Index))).Handle);
    const auto Requests = CountRequests("POST", "/custominvites/");
    EXPECT_EQ(Send(One, Many).ResultCode, TAV_TooManyRequests);
    EXPECT_EQ(FSendCapture::Calls.back().TargetUserIdsCount, 0u);
    // The send is refused as a whole. It does not use up what is left of the allowance on the
    // first few targets.
    EXPECT_EQ(CountRequests("POST", "/custominvites/"), Requests);
    EXPECT_EQ(Usage(One, u"TAV_CustomInvites_SendCustomInvite", 3), 1u);
    EXPECT_EQ(CountLines(u"Failed to send custom invite. Error=TAV_TooManyRequests"), 1);

    // An empty payload removes the current invite: nothing left to send.
    EXPECT_EQ(SetInvite(One, ""), TAV_Success);
    // The target is valid, so this is TAV_NotFound for the missing invite and not
    // TAV_InvalidParameters as in the refusals above.
    EXPECT_EQ(Send(One, {Two.ProductUser.Handle}).ResultCode, TAV_NotFound);
}

TEST_F(CustomInvitesTest, RequestToJoinIsAnsweredRejectedAndExpires)
{
    EXPECT_EQ(Client(Two).GetRequestToJoinTTLSeconds(), 60) << "30 configured, 60 at least";
    // Accept: the asker hears the answer 0 and the request is gone.
    ASSERT_EQ(Ask(One, Two), TAV_Success);
    ASSERT_TRUE(TickUntil([] { return GRequests.size() == 1; }));
    EXPECT_EQ(GRequests[0].Local, Two.ProductUser.Handle);
    EXPECT_EQ(GRequests[0].Other, One.ProductUser.Handle);
    // A request made through the client names the asker's platform, so the receiver has nothing to
    // complain about. The hand-made signal near the end of this test lacks it and does cause the
    // line.
    EXPECT_EQ(CountLines(u"did not contain the platform ID"), 0);
    ASSERT_EQ(Accept(Two, One.ProductUser), TAV_Success);
    EXPECT_EQ(FAcceptCapture::Calls.back().TargetUserId, One.ProductUser.Handle);
    ASSERT_TRUE(TickUntil([] { return GResponses.size() == 1; }));
    EXPECT_EQ(GResponses[0].Local, One.ProductUser.Handle);
    EXPECT_EQ(GResponses[0].Other, Two.ProductUser.Handle);
    EXPECT_EQ(GResponses[0].Response, 0);
    // Answering uses up the stored request, so a second accept has nothing to act on and reports
    // TAV_InvalidState.
    EXPECT_EQ(Accept(Two, One.ProductUser), TAV_InvalidState);

    // Reject: the answer 1.
    ASSERT_EQ(Ask(One, Two), TAV_Success);
    // The lists are not cleared between the parts of this test, so each wait names the next total:
    // 2 requests here, 3 for the expiry part.
    ASSERT_TRUE(TickUntil([] { return GRequests.size() == 2; }));
    ASSERT_EQ(Reject(Two, One.ProductUser), TAV_Success);
    ASSERT_TRUE(TickUntil([] { return GResponses.size() == 2; }));
    EXPECT_EQ(GResponses[1].Response, 1);
    EXPECT_FALSE(Client(Two).FindRequestToJoin(Two.ProductUser, One.ProductUser));

    // Expiry: the first tick at or after receipt + TTL removes it, announced but not told to the game.
    ASSERT_EQ(Ask(One, Two), TAV_Success);
    ASSERT_TRUE(TickUntil([] { return GRequests.size() == 3; }));
    std::vector<TAV_ProductUserId> Removed;
    auto Registry = Two.Platform->GetSharedLookupObject();
    auto Key = Registry->AddHandler<FRequestToJoinRemovedInternal>([&Removed](FProductUserId Sender, FProductUserId)
                                                                   { Removed.push_back(Sender.Handle); });
    // The receipt time is copied out in a scope of its own, so the test no longer holds the
    // request when it checks that the store has dropped it.
    FCalendarTime ReceivedAt;
    {
        const auto Request = Client(Two).FindRequestToJoin(Two.ProductUser, One.ProductUser);
        ASSERT_TRUE(Request);
        ReceivedAt = Request->ReceivedAt;
    }
    // Expiry is driven with chosen times, so nothing waits a real minute. A second has 10000000
    // ticks, which makes the lifetime of 60 seconds 600000000 ticks; one tick less must keep the
    // request.
    Client(Two).TickRequestExpiry(FCalendarTime::FromTicks(ReceivedAt.TickCount + 60LL * 10000000 - 1));
    EXPECT_TRUE(Client(Two).FindRequestToJoin(Two.ProductUser, One.ProductUser)) << "one tick early it stays";
    Client(Two).TickRequestExpiry(FCalendarTime::FromTicks(ReceivedAt.TickCount + 60LL * 10000000));
    EXPECT_FALSE(Client(Two).FindRequestToJoin(Two.ProductUser, One.ProductUser));
    EXPECT_EQ(Removed, std::vector<TAV_ProductUserId>{One.ProductUser.Handle});
    // An expired request answers like one that was already handled: the game cannot tell the two
    // apart from the code.
    EXPECT_EQ(Accept(Two, One.ProductUser), TAV_InvalidState);
    Registry->Remove(Key);

    // An answer nobody asked for still reaches the game; a blocked-looking or broken signal does not.
    Push(One, Two.ProductUserText(), "com.vaverazid.notifications.signal",
         "{\"intention\":\"intenttoplaydeclined\",\"additionalInfo\":{}}");
    // The third answer in total. Had the expiry above sent one to the game, the count would
    // already have been at 3.
    ASSERT_TRUE(TickUntil([] { return GResponses.size() == 3; }));
    // The intention was pushed in lower case and still counts as a decline, so intentions are read
    // without regard to letter case.
    EXPECT_EQ(GResponses[2].Response, 1);
    // The empty additionalInfo leads to this line, but a missing platform is merely logged and the
    // answer is delivered all the same.
    EXPECT_GE(CountLines(u"did not contain the platform ID of the sender."), 1);

    // The early checks, answered on a later tick.
    EXPECT_EQ(Accept(Two, One.ProductUser, 2), TAV_IncompatibleVersion);
    EXPECT_EQ(CountLines(u"Incompatible TAV_CustomInvites_AcceptRequestToJoinOptions version"), 1);
    EXPECT_EQ(Accept(Two, FProductUserId::GetInvalid()), TAV_InvalidParameters);
    // Four refusals in this test: the accept after the answer, the one after the expiry, the wrong
    // version and the invalid target. The two requests without a stored entry are thus counted
    // like malformed calls.
    EXPECT_EQ(Usage(Two, u"TAV_CustomInvites_AcceptRequestToJoin", 2), 4u);
}

TEST_F(CustomInvitesTest, ARequestToJoinFromABlockedPlayerNeverArrivesUntilUnblocked)
{
    // One blocks Two in the backend's friend graph; the push reaches One's block list.
    const TAV_HFriends Friends = One.Handle<TAV_HFriends, FFriendClient>();
    // Blocks belong to the account, while invites and requests use the product user. The check on
    // arrival has to get from one to the other.
    const TAV_Friends_GetBlockedUsersCountOptions Count{1, One.Account.Handle};
    const auto GraphAction = [&](const char* Action)
    {
        Control("/control/friends", std::string("{\"action\":\"") + Action + "\",\"a\":\"" + One.IdText() +
                                        "\",\"b\":\"" + Two.IdText() + "\"}");
    };
    GraphAction("block");
    // The block has to be in One's list before Two asks. Otherwise the request could overtake the
    // push and arrive.
    ASSERT_TRUE(TickUntil([&] { return TAV_Friends_GetBlockedUsersCount(Friends, &Count) == 1; }));
    // The asker is told TAV_Success even though it is blocked. The check sits at the receiver, so
    // the block does not show in the result.
    ASSERT_EQ(Ask(Two, One), TAV_Success);
    // Waits for the log line and not for a time span, so the check that no request was filed runs
    // after the decision has been made.
    ASSERT_TRUE(TickUntil([&] { return CountLines(u"the sender is platform blocked by the receiver.") == 1; }));
    EXPECT_TRUE(GRequests.empty());
    EXPECT_FALSE(Client(One).FindRequestToJoin(One.ProductUser, Two.ProductUser));

    GraphAction("unblock");
    ASSERT_TRUE(TickUntil([&] { return TAV_Friends_GetBlockedUsersCount(Friends, &Count) == 0; }));
    ASSERT_EQ(Ask(Two, One), TAV_Success);
    ASSERT_TRUE(TickUntil([] { return GRequests.size() == 1; }));
    EXPECT_EQ(GRequests[0].Local, One.ProductUser.Handle);
    EXPECT_EQ(GRequests[0].Other, Two.ProductUser.Handle);
    // Still the one line from the blocked attempt, as counts are totals over the test: the second
    // request passed without being stopped.
    EXPECT_EQ(CountLines(u"the sender is platform blocked by the receiver."), 1);
}

TEST_F(CustomInvitesTest, OnSteamTheSteamBlockListAndTheResolverDecideWhoseRequestArrives)
{
    // One plays on Steam (the test runtime), its account linked to its Steam id at the backend.
    const std::string OneSteam = "76561197960290001", TwoSteam = "76561197960290002";
    // Tells the backend which Steam id belongs to the player's account. One is linked from the
    // start, Two not until the last part, which makes the case without a Steam account possible.
    const auto LinkSteam = [](const FPlayer& Player, const std::string& SteamId)
    {
        Control("/control/accounts/info",
                "{\"accountId\":\"" + Player.IdText() +
                    "\",\"linkedAccounts\":[{\"identityProviderId\":\"steam\",\"accountId\":\"" + SteamId +
                    "\",\"displayName\":\"" + SteamId + "\"}]}");
    };
    LinkSteam(One, OneSteam);
    ASSERT_TRUE(TavTest::ApplySteamOnTestRuntime(*One.Platform, IntegratedPlatformFlagApplicationManagedIdentityLogin,
                                                 std::stoull(OneSteam)));
    // With application-managed identity login the client does not pick up the Steam user by
    // itself; the application reports the login, with the same id that the account is linked to.
    const TAV_IntegratedPlatform_SetUserLoginStatusOptions Login{1, "STEAM", OneSteam.c_str(), TAV_LS_LoggedIn};
    ASSERT_EQ(One.Platform->SetUserLoginStatus(&Login), TAV_Success);
    const TSharedPointer<IIntegratedIdentity> Identity =
        One.Platform->GetIntegratedPlatform(GetSteamPlatformType())->GetIdentityService();
    // The Steam check needs One's account matched to its local Steam user. That match is made over
    // several ticks, so asking earlier would test an unfinished login.
    ASSERT_TRUE(TickUntil([&] { return Identity->FindLocalUserByVellAccountId(One.Account) != nullptr; }));
    TavTest::FSteamRuntimeControl& Steam = TavTest::ProcessSteamRuntime();
    const auto Blocks = [this] { return CountLines(u"the sender is platform blocked by the receiver."); };
    // Two asks One; true when the request arrived, false when One's block check stopped it.
    const auto Arrives = [&]() -> bool
    {
        const size_t Before = GRequests.size();
        // Both baselines are taken before the ask, because the request list and the log count keep
        // growing over the test.
        const int BlocksBefore = Blocks();
        EXPECT_EQ(Ask(Two, One), TAV_Success);
        // Ends on whichever outcome comes first, an arrival or a block line, so neither case has
        // to sit out the full wait.
        EXPECT_TRUE(TickUntil([&] { return GRequests.size() > Before || Blocks() > BlocksBefore; }));
        if (GRequests.size() == Before)
            return false;
        // Answers the request that arrived so that the next ask starts without a stored one.
        EXPECT_EQ(Reject(One, Two.ProductUser), TAV_Success);
        return true;
    };

    // The resolver's account look-up fails (a server error: a dropped connection is retried for longer than a
    // test may take): a block cannot be ruled out.
    Backend().Control("POST", "/control/inject", "{\"route\":\"oauth-accounts\",\"count\":20,\"status\":500}");
    // A failed look-up stops the request. The receiver treats an unknown answer as a possible
    // block, unlike the next case, where the look-up succeeds and finds no account.
    EXPECT_FALSE(Arrives()) << "a resolver failure";
    // Removes the injected failures. Some of the 20 may be left, and they would spoil the look-ups
    // that follow.
    Backend().Clear();

    // Two has no Steam account: nothing on Steam can block it, even with its would-be id on Steam's block list.
    Steam.SetFriend(std::stoull(TwoSteam), 1, 1, "Two");
    // The block list entry is there, but nothing connects it to Two's account yet, so the request
    // passes.
    EXPECT_TRUE(Arrives()) << "no Steam account";

    // Two's Steam account is on One's Steam block list; once Steam calls it a friend the next request arrives.
    LinkSteam(Two, TwoSteam);
    // Linking the account between two asks changes the result, so the earlier answer without a
    // Steam account must not be reused here.
    EXPECT_FALSE(Arrives()) << "Steam-blocked";
    // The second argument changes from 1, which put Two on the block list, to 3, which makes it a
    // friend. The link stays, so this relationship alone decides.
    Steam.SetFriend(std::stoull(TwoSteam), 3, 1, "Two");
    EXPECT_TRUE(Arrives()) << "a Steam friend";
}

TEST_F(CustomInvitesTest, ForgedAndBrokenPushesFileNothing)
{
    const std::string Forged = "0000000000000000000000000000f0f0";
    // Used at the end to look for anything filed under the forged sender.
    const FProductUserId ForgedUser = FProductUserId::FromString(Wide(Forged));
    // A peer's frame naming another sender: the backend relays it under its real sender.
    const auto Connection = One.Component<FStompMessaging>()->FindConnection(One.ProductUser);
    ASSERT_TRUE(Connection);
    // Written straight to the connection, since the client's own functions give a caller no way to
    // name another sender.
    Connection->Send(Wide("/deployment-1/account/" + Two.ProductUserText()),
                     Wide("{\"from\":\"" + Forged + "\",\"to\":\"" + Two.ProductUserText() +
                          "\",\"type\":\"com.vaverazid.p2p.custominvite\",\"payload\":{\"version\":1,"
                          "\"inviteId\":\"abc\",\"payloadString\":\"from a peer\"}}"));
    ASSERT_TRUE(TickUntil([] { return GReceived.size() == 1; }));
    // The receiver goes by the sender the backend puts on the frame, so the invite is filed under
    // One and not under the forged id.
    EXPECT_EQ(GReceived[0].Sender, One.ProductUser.Handle);
    // The same frame pushed untrusted with a forged "from" and a forged "to".
    Push(Two, Forged, "com.vaverazid.notifications.signal", "{\"intention\":\"IntentToPlay\",\"additionalInfo\":{}}",
         "", Forged);
    // Broken payloads, each counted as a parsing failure and filing nothing.
    const char* const BrokenInvites[] = {"{\"version\":2,\"inviteId\":\"a\",\"payloadString\":\"b\"}",
                                         "{\"version\":1,\"inviteId\":7,\"payloadString\":\"b\"}",
                                         "{\"version\":\"1\",\"inviteId\":\"a\",\"payloadString\":\"b\"}",
                                         "{\"version\":1,\"inviteId\":\"a\"}"};
    // Each payload breaks one rule: an unsupported version, a number as the id, the version as
    // text, and a missing payloadString.
    for (const char* Broken : BrokenInvites)
        Push(Two, One.ProductUserText(), "com.vaverazid.p2p.custominvite", Broken);
    // An unknown intention, a platform that is not text, and an intention that is not text.
    // Together with the four invites above this gives the counts of 3 and 4 awaited below.
    const char* const BrokenSignals[] = {"{\"intention\":\"IntentToDance\",\"additionalInfo\":{}}",
                                         "{\"intention\":\"IntentToPlay\",\"additionalInfo\":{\"TAV_RTJ_Platform\":7}}",
                                         "{\"intention\":3,\"additionalInfo\":{}}"};
    for (const char* Broken : BrokenSignals)
        Push(Two, One.ProductUserText(), "com.vaverazid.notifications.signal", Broken);
    // A type the client does not handle is logged, but does not count as a parsing failure.
    Push(Two, One.ProductUserText(), "com.vaverazid.notifications.other", "{}");
    // "version" true reads as 1.
    Push(Two, One.ProductUserText(), "com.vaverazid.p2p.custominvite",
         "{\"version\":true,\"inviteId\":\"t1\",\"payloadString\":\"ok\"}");
    // Pushes arrive over later ticks, so the test waits for the exact counts. The forged signal is
    // well formed and adds to neither of them.
    ASSERT_TRUE(
        TickUntil([&] { return Usage(Two, u"SignalParsing", 1) == 3 && Usage(Two, u"CustomInviteParsing", 1) == 4; }));
    ASSERT_TRUE(TickUntil(
        [&] {
            return CountLines(u"Custom Invite received unhandled message type: com.vaverazid.notifications.other") == 1;
        }));
    // The checks below are mostly about things that must not have happened. Some extra ticks give
    // a late arrival the chance to show up first.
    Settle();
    // The peer's relayed frame and the invite with version true; the four broken ones reached
    // neither the callback nor the store.
    ASSERT_EQ(GReceived.size(), 2u);
    EXPECT_EQ(GReceived[1].Id, "t1");
    EXPECT_TRUE(GRequests.empty());
    EXPECT_FALSE(Client(Two).FindReceivedInvite(Two.ProductUser, ForgedUser));
    EXPECT_FALSE(Client(Two).FindRequestToJoin(Two.ProductUser, ForgedUser));
    // The same two invites again, seen from the usage counter.
    EXPECT_EQ(Usage(Two, u"CustomInviteParsing", 0), 2u);
}

TEST_F(CustomInvitesTest, LogoutClearsReceivedStateButKeepsTheCurrentInvite)
{
    ASSERT_EQ(SetInvite(One, "come along"), TAV_Success);
    ASSERT_EQ(SetInvite(Two, "my own"), TAV_Success);
    EXPECT_EQ(Send(One, {Two.ProductUser.Handle}).ResultCode, TAV_Success);
    ASSERT_EQ(Ask(One, Two), TAV_Success);
    ASSERT_TRUE(TickUntil([] { return GReceived.size() == 1 && GRequests.size() == 1; }));
    // Logging in registers two message handlers for the user, in line with the two message types
    // handled here, invites and signals.
    EXPECT_EQ(Client(Two).NumMessageHandlers(Two.ProductUser), 2);
    // A repeated login keeps the one pair of handlers.
    const auto Subscription = Two.Component<FStompMessaging>()->FindSubscription(Two.ProductUser);
    ASSERT_TRUE(Subscription);
    // Compared with an earlier value and not with 2, because the subscription is shared and other
    // components may have handlers on it.
    const int32 HandlersBefore = Subscription->NumHandlers();
    // The two numbers are the previous and the new status. From 2 to 2 the user stays logged in,
    // and a second registration would deliver each message twice.
    Two.Platform->RelayConnectLoginStatusChanged(Two.ProductUser, 2, 2);
    EXPECT_EQ(Subscription->NumHandlers(), HandlersBefore);

    std::vector<TAV_ProductUserId> LoggedOut;
    auto Registry = Two.Platform->GetSharedLookupObject();
    auto Key = Registry->AddHandler<FCustomInvitesUserLoggedOutInternal>([&LoggedOut](FProductUserId User)
                                                                         { LoggedOut.push_back(User.Handle); });
    // From 2 to 0 is the logout. It is relayed straight to the platform, so the clean-up can be
    // checked right after the call without a tick.
    Two.Platform->RelayConnectLoginStatusChanged(Two.ProductUser, 2, 0);
    EXPECT_EQ(LoggedOut, std::vector<TAV_ProductUserId>{Two.ProductUser.Handle});
    EXPECT_FALSE(Client(Two).FindReceivedInvite(Two.ProductUser, One.ProductUser));
    EXPECT_FALSE(Client(Two).FindRequestToJoin(Two.ProductUser, One.ProductUser));
    EXPECT_TRUE(Client(Two).GetRequestsToJoin().IsEmpty());
    // The handlers go with the login, so a message for this user that still arrives finds nobody
    // to file it.
    EXPECT_EQ(Client(Two).NumMessageHandlers(Two.ProductUser), 0);
    EXPECT_EQ(CurrentId(Two).size(), 32u) << "the current invite outlives the logout";
    Registry->Remove(Key);
}

// ClientData must point to a std::string that outlives the registration. All fields go into one
// text, so a single comparison checks them and their order.
void OnNativeInvite(const TAV_CustomInvites_SendCustomNativeInviteRequestedCallbackInfo* Info)
{
    *static_cast<std::string*>(Info->ClientData) = std::string(Info->TargetNativeAccountType) + "/" +
                                                   Info->TargetUserNativeAccountId + "/" + Info->InviteId + "/" +
                                                   std::to_string(Info->UiEventId);
}
// Counts calls alone, since the test needs to know whether a reject was announced and not with
// which fields. A single test registers the callback.
int GRejected = 0;
void OnRejected(const TAV_CustomInvites_CustomInviteRejectedCallbackInfo*)
{
    ++GRejected;
}
void OnJoinAcceptedInOverlay(const TAV_CustomInvites_OnRequestToJoinAcceptedCallbackInfo* Info)
{
    *static_cast<TAV_ProductUserId*>(Info->ClientData) = Info->TargetUserId;
}

TEST_F(CustomInvitesTest, NotificationIdsVersionsAndTheOverlaysOperations)
{
    // Ids come from the library-wide counter; another version registers nothing.
    const TAV_CustomInvites_AddNotifyCustomInviteRejectedOptions Rejected{1};
    const uint64 First = TAV_CustomInvites_AddNotifyCustomInviteRejected(Handle(Two), &Rejected, nullptr, &OnRejected);
    std::string Native;
    const TAV_CustomInvites_AddNotifySendCustomNativeInviteRequestedOptions NativeOptions{1};
    // Version 2 lies above the accepted range and version 0 further down lies below it. Both get
    // the id 0, which stands for no registration.
    const TAV_CustomInvites_AddNotifySendCustomNativeInviteRequestedOptions NativeWrong{2};
    EXPECT_EQ(
        TAV_CustomInvites_AddNotifySendCustomNativeInviteRequested(Handle(Two), &NativeWrong, &Native, &OnNativeInvite),
        0u);
    EXPECT_EQ(CountLines(u"Incompatible TAV_CustomInvites_AddNotifySendCustomNativeInviteRequested version specified "
                         u"(2), expected range (1 to 1)"),
              1);
    EXPECT_EQ(Usage(Two, u"TAV_CustomInvites_AddNotifySendCustomNativeInviteRequested", 2), 1u);
    const TAV_CustomInvites_AddNotifyRequestToJoinAcceptedOptions AcceptedWrong{0};
    EXPECT_EQ(TAV_CustomInvites_AddNotifyRequestToJoinAccepted(Handle(Two), &AcceptedWrong, nullptr,
                                                               &OnJoinAcceptedInOverlay),
              0u);
    EXPECT_EQ(CountLines(u"Incompatible TAV_CustomInvites_AddNotifyRequestToJoinAcceptedOptions version"), 1);

    // The native invite the overlay asks for: refused without a listener, an id or an event id.
    std::vector<std::pair<TAV_UI_EventId, TAV_EResult>> Acks;
    auto Registry = Two.Platform->GetSharedLookupObject();
    auto Key = Registry->AddHandler<FUiEventAcknowledgedInternal>(
        [&Acks](TAV_UI_EventId Id, TAV_EResult Result) {
            Acks.push_back({Id, Result});
        });
    // No listener is registered yet, so nobody could send the native invite. The event is
    // acknowledged with TAV_NotImplemented instead of being left open.
    Client(Two).OnSendInviteUiEvent(Two.ProductUser, u"steam", u"7656", u"INV", 5);
    const uint64 Second = TAV_CustomInvites_AddNotifySendCustomNativeInviteRequested(Handle(Two), &NativeOptions,
                                                                                     &Native, &OnNativeInvite);
    // The two ids belong to different kinds of notification and still rise, which shows the shared
    // counter.
    EXPECT_GT(Second, First);
    Client(Two).OnSendInviteUiEvent(Two.ProductUser, u"steam", u"7656", u"", 6);
    // Even a request with the event id 0 is acknowledged, under that same 0.
    Client(Two).OnSendInviteUiEvent(Two.ProductUser, u"steam", u"7656", u"INV", 0);
    using FAck = std::pair<TAV_UI_EventId, TAV_EResult>;
    EXPECT_EQ(Acks,
              (std::vector<FAck>{{5, TAV_NotImplemented}, {6, TAV_InvalidParameters}, {0, TAV_InvalidParameters}}));
    EXPECT_TRUE(Native.empty());
    // With a listener and complete fields the event goes to the game and the client sends no
    // acknowledgement, hence still three entries below.
    Client(Two).OnSendInviteUiEvent(Two.ProductUser, u"steam", u"7656", u"INV", 7);
    EXPECT_EQ(Native, "steam/7656/INV/7");
    EXPECT_EQ(Acks.size(), 3u);
    Registry->Remove(Key);

    // Overlay accepts of requests reach the game whether or not one is stored; an overlay reject of an invite
    // finalizes it.
    TAV_ProductUserId AcceptedTarget = nullptr;
    const TAV_CustomInvites_AddNotifyRequestToJoinAcceptedOptions AcceptedOptions{1};
    ASSERT_NE(TAV_CustomInvites_AddNotifyRequestToJoinAccepted(Handle(Two), &AcceptedOptions, &AcceptedTarget,
                                                               &OnJoinAcceptedInOverlay),
              0u);
    // One has not asked to join in this test, so there is no stored request; the listener is
    // called all the same.
    Client(Two).NotifyRequestToJoinAccepted(Two.ProductUser, One.ProductUser);
    EXPECT_EQ(AcceptedTarget, One.ProductUser.Handle);
    ASSERT_EQ(SetInvite(One, "overlay test"), TAV_Success);
    EXPECT_EQ(Send(One, {Two.ProductUser.Handle}).ResultCode, TAV_Success);
    ASSERT_TRUE(TickUntil([] { return GReceived.size() == 1; }));
    // The id has to match the stored invite. An overlay still showing an older invite therefore
    // neither announces a reject nor removes the current one.
    Client(Two).RejectReceivedInviteFromOverlay(Two.ProductUser, One.ProductUser, u"not-the-id");
    EXPECT_EQ(GRejected, 0);
    Client(Two).RejectReceivedInviteFromOverlay(Two.ProductUser, One.ProductUser, Wide(GReceived[0].Id));
    EXPECT_EQ(GRejected, 1);
    EXPECT_FALSE(Client(Two).FindReceivedInvite(Two.ProductUser, One.ProductUser));
}

TEST_F(CustomInvitesTest, UpkeepAnnouncesEachRemovalInListOrderAndSortsOnlyAfterRemovals)
{
    // The store is filled directly here, without messages, so that order and receipt times are
    // under the test's control.
    FCustomInvitesClient& Store = Client(Two);
    const FProductUserId User1 = FProductUserId::FromString(u"00000000000000000000000000000001");
    const FProductUserId User2 = FProductUserId::FromString(u"00000000000000000000000000000002");
    const FProductUserId A = FProductUserId::FromString(u"0000000000000000000000000000000a");
    const FProductUserId B = FProductUserId::FromString(u"0000000000000000000000000000000b");
    const FProductUserId C = FProductUserId::FromString(u"0000000000000000000000000000000c");
    // Receipt times ahead of the construction time, so that the tick's check is due.
    const int64 Base = FCalendarTime::UtcNow().TickCount + 10000 * 10000000LL;
    // Turns seconds into times relative to Base: At(100) is Base plus 1000000000 ticks. Base lies
    // 10000 seconds ahead, so ticks with the real time expire none of these entries.
    const auto At = [Base](int64 Seconds) { return FCalendarTime::FromTicks(Base + Seconds * 10000000); };
    const auto Make = [&At](FProductUserId Local, FProductUserId Sender, int64 Seconds)
    {
        const TSharedPointer<FRequestToJoin> Request = MakeShared<FRequestToJoin>();
        Request->LocalUserId = Local;
        Request->SenderId = Sender;
        Request->ReceivedAt = At(Seconds);
        return Request;
    };
    std::vector<std::pair<TAV_ProductUserId, TAV_ProductUserId>> Announced;
    auto Registry = Two.Platform->GetSharedLookupObject();
    auto Key = Registry->AddHandler<FRequestToJoinRemovedInternal>(
        [&](FProductUserId Sender, FProductUserId Local)
        {
            Announced.push_back({Sender.Handle, Local.Handle});
            // Removal works in two passes: each entry is announced while the list still holds all
            // three, and the list is compacted afterwards. A listener can thus still look at the
            // full list.
            EXPECT_EQ(Store.GetRequestsToJoin().Num(), 3) << "announced before the list is compacted";
        });
    ASSERT_TRUE(Store.AddRequestToJoin(User1, A, Make(User1, A, 100)));
    ASSERT_TRUE(Store.AddRequestToJoin(User2, B, Make(User2, B, 200)));
    ASSERT_TRUE(Store.AddRequestToJoin(User1, C, Make(User1, C, 300)));
    // The request itself names a valid sender, but the key does not: the key decides, and the list
    // stays as it is.
    EXPECT_FALSE(Store.AddRequestToJoin(User1, FProductUserId::GetInvalid(), Make(User1, A, 1)));
    // Takes the first and third of three entries, so both the order of the announcements and the
    // closing of the gaps are tested.
    EXPECT_EQ(Store.RemoveRequestsToJoinOfUser(User1), 2);
    ASSERT_EQ(Announced.size(), 2u);
    EXPECT_EQ(Announced[0], std::make_pair(A.Handle, User1.Handle));
    EXPECT_EQ(Announced[1], std::make_pair(C.Handle, User1.Handle));
    ASSERT_EQ(Store.GetRequestsToJoin().Num(), 1);
    EXPECT_EQ(Store.GetRequestsToJoin()[0]->SenderId, B);
    // Must go before the next removals. The handler expects three entries in the list, and the
    // last expiry below starts with two.
    Registry->Remove(Key);
    EXPECT_EQ(Store.RemoveRequestsToJoinOfUser(User1), 0);

    // A refresh keeps its place and makes no second entry; a pass without removals leaves the order alone.
    ASSERT_TRUE(Store.AddRequestToJoin(User1, A, Make(User1, A, 300)));
    // User2 and B are still stored from the first part, so this moves the receipt time from 200 to
    // 400 and adds no entry.
    ASSERT_TRUE(Store.AddRequestToJoin(User2, B, Make(User2, B, 400)));
    ASSERT_TRUE(Store.AddRequestToJoin(User1, C, Make(User1, C, 350)));
    // The list is now [B 400, A 300, C 350], deliberately out of order by receipt time.
    ASSERT_EQ(Store.GetRequestsToJoin().Num(), 3);
    // The earliest entry expires at 360, so nothing is due at 10.
    EXPECT_EQ(Store.RemoveExpiredRequestsToJoin(At(10)), 0);
    // B has the latest time and still comes first, so a pass that removes nothing has not sorted
    // either.
    EXPECT_EQ(Store.GetRequestsToJoin()[0]->SenderId, B);
    // Exactly one lifetime after A's receipt A goes and the rest is sorted: [C 350, B 400].
    Store.TickRequestExpiry(At(360));
    ASSERT_EQ(Store.GetRequestsToJoin().Num(), 2);
    EXPECT_EQ(Store.GetRequestsToJoin()[0]->SenderId, C);
    EXPECT_EQ(Store.GetRequestsToJoin()[1]->SenderId, B);
    // The next check is set by the oldest entry left: C at 350 plus the lifetime of 60.
    EXPECT_EQ(Store.GetNextExpiryCheck(), At(410));
    Store.TickRequestExpiry(At(409));
    EXPECT_EQ(Store.GetRequestsToJoin().Num(), 2) << "not due before the next check";
    Store.TickRequestExpiry(At(410));
    ASSERT_EQ(Store.GetRequestsToJoin().Num(), 1);
    // C expired at 410, which leaves B at 400, due at 460.
    EXPECT_EQ(Store.GetNextExpiryCheck(), At(460));
}
} // namespace
