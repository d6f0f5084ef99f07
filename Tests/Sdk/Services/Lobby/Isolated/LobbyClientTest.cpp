// The Lobby component through its exports: two players, each on a platform of their own with a Connect login the
// local backend issued, create, join, leave and destroy lobbies over their lobby connections to the backend's
// lobby service; the checks of each call; callbacks only on later ticks.
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Platform/PlatformProcess.h"
#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Lobby/LobbyModification.h"
#include "Sdk/Services/Lobby/LobbyRTCRoom.h"
#include "Sdk/Services/Presence/PresenceFeatureTypes.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"
#include "tav_lobby.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace Vell::Tarnwick;
using TavTest::Narrow;

namespace
{
// One finished call as the callback reported it. The lobby id is copied into a std::string, so a
// test can compare it long after the callback has returned, without holding on to the pointer the
// callback was given.
struct FCompletion
{
    // The value -1 marks a record that no callback filled. Next() hands back such a default record
    // when its wait runs out, so a failing test shows -1 instead of a real code.
    int32 Result = -1;
    std::string LobbyId;
    // Kept apart from LobbyId because OnLobbyCall stores a null id and an empty one as the same
    // empty text. The tests of refused calls use this flag to tell that no id was given at all.
    bool bNullId = false;
    void* ClientData = nullptr;
};
// Callbacks are plain functions that cannot reach the fixture, so they append here for both
// players alike. The order is the order of arrival. Nothing is removed during a test, which lets
// Next() and the count checks work by position; SetUp() empties it.
std::vector<FCompletion> GCompletions;

// Takes the create callback's record, yet the tests pass it to join, leave, destroy, update,
// promote and kick as well. That compiles only while those exports accept the same callback type;
// if one of them gets a record of its own, it needs a function of its own here.
void OnLobbyCall(const TAV_Lobby_CreateLobbyCallbackInfo* Info)
{
    GCompletions.push_back(
        {int32(Info->ResultCode), Info->LobbyId ? Info->LobbyId : "", Info->LobbyId == nullptr, Info->ClientData});
}

// One simulated player. The two accessors reach the same lobby component, once as the handle the
// exports take and once as the class itself, whose state the exports do not show. Both go through
// Platform, so they may only be called between Start() and the platform's release.
struct FPlayer
{
    TSharedPointer<TavTest::FBackendPlatform> Platform;
    FProductUserId User;
    TAV_HLobby Lobby() const { return reinterpret_cast<TAV_HLobby>(Platform->GetInterface<FLobbyClient>()); }
    TSharedPointer<FLobbyClient> Client() const { return Platform->GetComponent<FLobbyClient>(); }
};

// The fixture behind the lobby tests. A call goes in through an export, the player's component
// talks to the local backend over a socket, Pump() ticks both platforms, and the callback lands in
// GCompletions, where Next() picks it up. What went over the wire is read back from the backend
// with SentFrames(), and what was logged with LogHas(). Requests and answers move on only while a
// platform ticks, so every wait in a test has to go through Pump().
class LobbyClient : public TavTest::FProcessLogTest
{
protected:
    // Runs once for the suite, before its first SetUp(), since Start() already builds account ids.
    // LobbyPause hides this with a version that also accepts a registry made earlier in the same
    // process.
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create()); }
    // The order matters: the backend is emptied and the configuration written before Start() is
    // called, so both clients come up with the socket address of the local backend. A test that
    // needs other start-up settings has to shut the platforms down and call Start() again.
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        // The backend is one instance shared by the tests, and they read its frames by position,
        // such as SentFrames("create").at(0), and compare totals. Both only hold when nothing from
        // an earlier test is left.
        Backend().Clear();
        GCompletions.clear();
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n");
        // Quoted, as configuration text starts a comment at "//" outside quotes.
        Config.Add(*TavTest::Wide("[LobbyClient]\nLobbySocketURL=\"WSS://127.0.0.1:" +
                                  std::to_string(Backend().GetPort()) + "/lobby/ws/`DeploymentId\"\n"));
        // Several tests write these two ids out again, in pushed messages, scripted answers and
        // expected payloads. A change here has to be made there too, or those messages will name a
        // user that is in no lobby.
        Start(A, "0002aaaaaaaaaaaaaaaaaaaaaaaaaaaa");
        Start(B, "0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    }
    // Each platform is shut down before its last reference goes. The null check is needed because
    // a test may have released a platform itself, as the one about callbacks after the component
    // is gone does with A.
    void TearDown() override
    {
        for (FPlayer* Player : {&A, &B})
        {
            if (Player->Platform)
            {
                Player->Platform->Shutdown();
                Player->Platform.Reset();
            }
        }
        // Comes after the loop, so neither player's platform is alive any more when the module
        // goes.
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }
    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }

    // Brings one player up to the point where lobby calls work: platform, options, loaded
    // configuration state, and a login set directly with a token from the backend. It can be
    // called again for the same player to pick up new configuration or RTC options; the tests that
    // do so call Shutdown() first, and the new platform then replaces the old one. The ASSERT ends
    // only this function, not the test that called it.
    void Start(FPlayer& Player, const char* Puid, bool bRTC = false)
    {
        Player.Platform = MakeShared<TavTest::FBackendPlatform>();
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        // Left out by default, and the tests build on that: without these options a create that
        // asks for a voice room is refused as RTC being locally disabled, and a join answered with
        // a room succeeds without one.
        if (bRTC)
            Options.RTCOptions = TavTest::ValidRTCOptions();
        ASSERT_TRUE(Player.Platform->Init(u"Sample Game", u"1.0", 0, &Options));
        // The state is set by hand, so a test can make lobby calls at once instead of first going
        // through a configuration load.
        if (const auto Sdk = Player.Platform->GetComponent<FSDKConfigClient>())
            Sdk->SetStateForTesting(ESDKConfigState::ProductLoaded);
        Player.User = FProductUserId::FromString(TavTest::Wide(Puid));
        FJsonVariant Answer;
        // The token is issued for this very id and answered as a JSON object with a "token"
        // member. The lines below read that member directly, so the backend has to be up, which
        // SetUp() asserts before it gets here.
        FJsonVariant::ParseWideText(TavTest::Wide(Backend().Control("POST", "/control/lobby-socket/token",
                                                                    std::string("{\"puid\":\"") + Puid + "\"}")),
                                    Answer);
        FWideString Token;
        Answer.FindMember(u"token")->TryGetString(Token);
        Player.Platform->GetComponent<FConnectComponent>()->SetLoginStateForTesting(Player.User,
                                                                                    FConnectLoginState{Token, 1e12});
    }

    // Ticks both players until Done() holds, and returns false when the time runs out first.
    // Done() is asked before the first tick, so a condition that is already true returns without
    // ticking. Both platforms are ticked because one player's call often shows in the other's
    // lobby. The deadline uses the real clock, so moving the platforms' clock in LobbyPause does
    // not shorten it.
    bool Pump(const std::function<bool()>& Done, double Seconds = 10.0)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
        while (!Done())
        {
            // Tests also use this as a quiet period: Pump([] { return false; }, 0.3) ticks for
            // about 0.3 seconds, always ends here, and its false result is ignored. Afterwards
            // they check that nothing has fired.
            if (std::chrono::steady_clock::now() > Deadline)
                return false;
            for (FPlayer* Player : {&A, &B})
            {
                if (Player->Platform)
                    Player->Platform->Tick();
            }
            // Gives the backend and the sockets time to work between ticks, and keeps the loop
            // from spinning at full speed.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // One completion more than now, after ticking.
    FCompletion Next()
    {
        // Only records arriving after this line count. With three records present it waits for a
        // fourth and returns index 3. If one tick brings two, the first is returned, and a later
        // Next() starts counting behind both. Tests that expect two results in a row therefore
        // rely on them coming on different ticks, such as a local refusal now and a service answer
        // later.
        const size_t Before = GCompletions.size();
        EXPECT_TRUE(Pump([&] { return GCompletions.size() > Before; }));
        return GCompletions.size() > Before ? GCompletions[Before] : FCompletion{};
    }

    // A create request that passes every check, so a test can change one field and be sure that
    // field causes the result. The zeroed rest means no id override, no presence and no voice
    // room. The user handle comes from the player, so Start() must have run.
    static TAV_Lobby_CreateLobbyOptions CreateOptions(const FPlayer& Player)
    {
        TAV_Lobby_CreateLobbyOptions Options{};
        Options.ApiVersion = TAV_LOBBY_CREATELOBBY_API_LATEST;
        Options.LocalUserId = Player.User.Handle;
        Options.MaxMembers = 4;
        Options.PermissionLevel = TAV_LPL_PUBLICADVERTISED;
        Options.bInvitesAllowed = 1;
        Options.BucketId = "mode:ffa";
        return Options;
    }
    // Creates a lobby and waits for it. With a null Override the id is left to the service, and
    // the returned text is the one from the callback. A failure is reported by EXPECT, so the test
    // goes on with whatever id came back.
    std::string Create(const FPlayer& Player, const char* Override = nullptr)
    {
        TAV_Lobby_CreateLobbyOptions Options = CreateOptions(Player);
        Options.LobbyId = Override;
        TAV_Lobby_CreateLobby(Player.Lobby(), &Options, nullptr, &OnLobbyCall);
        const FCompletion Done = Next();
        EXPECT_EQ(Done.Result, TAV_Success);
        return Done.LobbyId;
    }
    // The first 0 after the user is the presence flag; the presence test builds these options
    // itself in order to pass 1 there. The id comes before the user here, while the leave and
    // destroy options take the user first.
    FCompletion JoinById(const FPlayer& Player, const char* LobbyId)
    {
        const TAV_Lobby_JoinLobbyByIdOptions Options{
            TAV_LOBBY_JOINLOBBYBYID_API_LATEST, LobbyId, Player.User.Handle, 0, nullptr, 0};
        TAV_Lobby_JoinLobbyById(Player.Lobby(), &Options, nullptr, &OnLobbyCall);
        return Next();
    }
    // Waits for the callback, so two leaves in flight at once cannot be made with this helper.
    // Tests of that case call the export twice themselves and then call Next() twice.
    FCompletion Leave(const FPlayer& Player, const char* LobbyId)
    {
        const TAV_Lobby_LeaveLobbyOptions Options{TAV_LOBBY_LEAVELOBBY_API_LATEST, Player.User.Handle, LobbyId};
        TAV_Lobby_LeaveLobby(Player.Lobby(), &Options, nullptr, &OnLobbyCall);
        return Next();
    }
    // Works for a non-owner as well as for the owner. The tests use it to see the refusal as often
    // as the success, so it checks no result itself.
    FCompletion Destroy(const FPlayer& Player, const char* LobbyId)
    {
        const TAV_Lobby_DestroyLobbyOptions Options{TAV_LOBBY_DESTROYLOBBY_API_LATEST, Player.User.Handle, LobbyId};
        TAV_Lobby_DestroyLobby(Player.Lobby(), &Options, nullptr, &OnLobbyCall);
        return Next();
    }

    // The text of every frame the backend received of the given request name.
    std::vector<std::string> SentFrames(const std::string& Name) const
    {
        // Asks the backend for all frames on each call and filters them, so the result holds
        // everything since the last Clear() and grows during a test. Tests that want only new
        // frames compare sizes or take back().
        std::vector<std::string> Out;
        FJsonVariant Document;
        FJsonVariant::ParseWideText(TavTest::Wide(Backend().Control("GET", "/control/lobby-socket/frames", "")),
                                    Document);
        for (const FJsonVariant& Frame : *Document.FindMember(u"frames")->GetArray())
        {
            FWideString Direction, Text;
            Frame.FindMember(u"dir")->TryGetString(Direction);
            Frame.FindMember(u"text")->TryGetString(Text);
            const std::string Narrowed = Narrow(Text);
            // Direction is seen from the backend: "in" is what a client sent. The name is matched
            // as literal text with its quotes, so "leave" does not match "memberleft", and the
            // match depends on frames having no blank after the colon.
            if (Direction == u"in" && Narrowed.find("\"name\":\"" + Name + "\"") != std::string::npos)
                Out.push_back(Narrowed);
        }
        return Out;
    }
    // The payload of a sent frame as JSON text, without the envelope's request id.
    static std::string PayloadOf(const std::string& Frame)
    {
        // Cuts the payload out by position. The searched text has 10 characters, and the final
        // brace of the envelope is dropped, which makes 11. For {"payload":{"a":1}} with 19
        // characters, At is 1, so the cut starts at 11 and takes 19 - 1 - 11 = 7 characters:
        // {"a":1}. This works only while the payload is the last member of the envelope.
        const size_t At = Frame.find("\"payload\":");
        return At == std::string::npos ? "" : Frame.substr(At + 10, Frame.size() - At - 11);
    }
    // Returns the recorded lobby events in order. An rfind from position 0 that gives 0 is a
    // starts-with test, so only names that begin with "DEVERU." and contain "Lobby" are kept.
    // Events of other components then cannot disturb an exact comparison.
    std::vector<std::string> EventNames(const FPlayer& Player) const
    {
        std::vector<std::string> Out;
        for (const FRecordedAnalyticsEvent& Event :
             Player.Platform->GetComponent<FAnalyticsClient>()->GetRecordedEvents())
        {
            if (Narrow(Event.Name).rfind("DEVERU.", 0) == 0 && Narrow(Event.Name).find("Lobby") != std::string::npos)
                Out.push_back(Narrow(Event.Name));
        }
        return Out;
    }

    // What the player's lobby client tells presence and the overlay, one line per message, in order.
    void RecordMessages(const FPlayer& Player, std::vector<std::string>& Out)
    {
        // The handlers stay registered for the platform's life and write into Out by reference.
        // Out must therefore outlive the platform, which is why the tests pass members of the
        // fixture and not local vectors.
        const TSharedPointer<FNotificationRegistry> Registry = Player.Platform->GetSharedLookupObject();
        // Captures A's id by value, so the handlers do not need the fixture. Any user who is not A
        // is written as "B", so this text is only meaningful in a lobby of these two players.
        const auto Who = [A = A.User](FProductUserId User) { return User == A ? std::string("A") : std::string("B"); };
        // Joinability is read only when a lobby id is set. A message without an id means presence
        // was cleared, and its joinability is not touched.
        Registry->AddHandler<FPresenceFeatureTypes::FUpdateLobbyMessageType>(
            [&Out, Who](const FPresenceFeatureTypes::FUpdateLobbyMessageType& M)
            {
                Out.push_back("presence " + Who(M.LocalUserId) + " " +
                              (M.LobbyId.IsSet()
                                   ? Narrow(M.LobbyId.GetValue()) + " " + std::to_string(M.Joinability.GetValue())
                                   : std::string("cleared")));
            });
        Registry->AddHandler<FActiveLobbyStateNotification>(
            [&Out, Who](const FActiveLobbyStateNotification& M)
            {
                Out.push_back("state " + Who(M.LocalUserId) + " " + Narrow(M.LobbyId) + " " + std::to_string(M.State) +
                              " " + std::to_string(M.Capacity));
            });
        // A message without a state stands for a member taken out of the list, so the text has two
        // forms: "member B 0" with a state and "member B removed" without.
        Registry->AddHandler<FLobbyMemberStateNotification>(
            [&Out, Who](const FLobbyMemberStateNotification& M)
            {
                Out.push_back("member " + Who(M.MemberId) + " " +
                              (M.State.IsSet() ? std::to_string(M.State.GetValue()) : std::string("removed")));
            });
        Registry->AddHandler<FLobbyMembersRemovedNotification>([&Out, Who](const FLobbyMembersRemovedNotification& M)
                                                               { Out.push_back("all removed " + Who(M.LocalUserId)); });
        // Names the lobby, the operation and the result code, but no user. The tests see operation
        // 2 at the end of a join and 3 at the end of a leave.
        Registry->AddHandler<FLobbyOperationFinishedNotification>(
            [&Out](const FLobbyOperationFinishedNotification& M)
            {
                Out.push_back("operation " + Narrow(M.LobbyId) + " " + std::to_string(M.Operation) + " " +
                              std::to_string(int32(M.Result)));
            });
    }
    // Taking the lines empties the captured log for this category, also of lines that do not
    // match. Two calls in a row cannot find two lines of the same action: the first has already
    // thrown the second's line away. Tests that need several lines take them once, or gather them
    // in a vector over several ticks.
    bool LogHas(const char16_t* Text)
    {
        for (const std::u16string& Line : TakeCategoryTexts("LogTAVLobby"))
        {
            if (Line.find(Text) != std::u16string::npos)
                return true;
        }
        return false;
    }

    // Declared before the players, so it is destroyed after them and the configuration outlasts
    // their platforms.
    TavTest::FTestConfigStore Config{u"LobbyClient.ini"};
    FPlayer A;
    FPlayer B;
    // Members rather than locals, because the handlers RecordMessages() registers keep references
    // to them until the platforms are shut down in TearDown().
    std::vector<std::string> MessagesOfA;
    std::vector<std::string> MessagesOfB;
    // Outlives the platforms, which may still report a room at shutdown.
    std::vector<std::string> RoomChanges;
};
} // namespace

// The plain life of a lobby, seen from both sides. Each step leaves the state that the next one
// needs: B must be a member for the refused destroy, and A must still own the lobby for the final
// one. The exact payloads pin the order of the fields as well as their values.
TEST_F(LobbyClient, TwoPlayersCreateJoinLeaveAndDestroyOverTheLobbyService)
{
    const std::string Id = Create(A, "room-1234");
    ASSERT_EQ(Id, "room-1234");
    EXPECT_EQ(PayloadOf(SentFrames("create").at(0)),
              "{\"lobbyId\":\"room-1234\",\"options\":{\"maxPlayers\":4,\"shouldAdvertise\":true,"
              "\"allowJoinViaPresence\":true,\"allowReadById\":true,\"allowInvites\":true,\"bucket\":\"mode:ffa\","
              "\"allowMigration\":true,\"allowConferenceRoom\":false,\"rejoinAfterKick\":\"open\","
              "\"platforms\":{\"allowType\":\"any\"},\"allowCrossplay\":true}}");
    const TSharedPointer<FLobbyDetails> Owned = A.Client()->FindLobby(A.User, u"ROOM-1234");
    ASSERT_TRUE(Owned) << "lobby ids compare without regard to case";
    EXPECT_TRUE(A.Client()->IsLobbyOwner(A.User, *Owned));

    const FCompletion Joined = JoinById(B, Id.c_str());
    EXPECT_EQ(Joined.Result, TAV_Success);
    EXPECT_EQ(Joined.LobbyId, Id);
    EXPECT_EQ(PayloadOf(SentFrames("join").at(0)), "{\"lobbyId\":\"room-1234\",\"allowCrossplay\":true}");
    const TSharedPointer<FLobbyDetails> Member = B.Client()->FindLobby(B.User, u"room-1234");
    ASSERT_TRUE(Member);
    EXPECT_EQ(Member->CountMembers(), 2u);
    EXPECT_TRUE(Member->GetOwnerUserId() == A.User);
    EXPECT_FALSE(B.Client()->IsLobbyOwner(B.User, *Member));
    // B already holds this lobby, so a second join is refused and B's record stays as it is. The
    // leave further down still finds it.
    EXPECT_EQ(JoinById(B, Id.c_str()).Result, TAV_Lobby_LobbyAlreadyExists);

    // The member cannot destroy it.
    EXPECT_EQ(Destroy(B, Id.c_str()).Result, TAV_Lobby_NotOwner);

    const FCompletion Left = Leave(B, Id.c_str());
    EXPECT_EQ(Left.Result, TAV_Success);
    EXPECT_EQ(PayloadOf(SentFrames("leave").at(0)), "{\"lobbyId\":\"room-1234\"}");
    EXPECT_FALSE(B.Client()->FindLobby(B.User, u"room-1234"));
    EXPECT_FALSE(B.Client()->HasLobbyConnection(B.User)) << "the last lobby left releases the connection";

    EXPECT_EQ(Destroy(A, Id.c_str()).Result, TAV_Success);
    // The delete proves ownership with the lock the service gave at the create. Only its beginning
    // is matched, because the rest is chosen by the service.
    EXPECT_NE(SentFrames("delete").at(0).find("\"lock\":\"lock-"), std::string::npos);
    EXPECT_FALSE(A.Client()->FindLobby(A.User, u"room-1234"));
    EXPECT_EQ(JoinById(B, Id.c_str()).Result, TAV_NotFound) << "the service's error reaches the game";
    // A's own record went with the destroy above, so a leave finds nothing to leave.
    EXPECT_EQ(Leave(A, Id.c_str()).Result, TAV_NotFound);

    // Only calls that succeeded show up here. A's leave after the destroy, and B's second join,
    // refused destroy and join of the destroyed lobby, all left no event.
    EXPECT_EQ(EventNames(A), (std::vector<std::string>{"DEVERU.CreateLobby", "DEVERU.DestroyLobby"}));
    EXPECT_EQ(EventNames(B), (std::vector<std::string>{"DEVERU.JoinLobby", "DEVERU.LeaveLobby"}));
}

TEST_F(LobbyClient, EveryResultArrivesOnALaterTickAndNeverOnceTheComponentIsGone)
{
    TAV_Lobby_CreateLobbyOptions Options = CreateOptions(A);
    // One above the highest version the create accepts; the refusal text in the next test gives
    // the range as 1 to 9.
    Options.ApiVersion = 10;
    // Only its address matters. It has to come back unchanged in the callback, even for a call
    // that is refused.
    int32 Marker = 0;
    TAV_Lobby_CreateLobby(A.Lobby(), &Options, &Marker, &OnLobbyCall);
    EXPECT_TRUE(GCompletions.empty()) << "never inside the call";
    const FCompletion Refused = Next();
    EXPECT_EQ(Refused.Result, TAV_IncompatibleVersion);
    EXPECT_TRUE(Refused.bNullId);
    EXPECT_EQ(Refused.ClientData, &Marker);

    // A create in flight and a refusal queued, then the platform goes: neither callback runs.
    TAV_Lobby_CreateLobby(A.Lobby(), &Options, nullptr, &OnLobbyCall);
    // The options still carried version 10 for the call above, which is therefore a refusal
    // waiting for a tick. From here on they are valid, so the next call is a real create. No tick
    // runs between the two calls and the shutdown.
    Options.ApiVersion = TAV_LOBBY_CREATELOBBY_API_LATEST;
    TAV_Lobby_CreateLobby(A.Lobby(), &Options, nullptr, &OnLobbyCall);
    A.Platform->Shutdown();
    A.Platform.Reset();
    const size_t Before = GCompletions.size();
    // A's platform is already released, so this ticks B alone and gives a stray callback time to
    // appear.
    Pump([] { return false; }, 0.3);
    EXPECT_EQ(GCompletions.size(), Before);
}

// Each case starts from options that would succeed and changes one thing, so the result code
// belongs to that change. The second half does the same for leave, destroy and join. When a case
// is added, it must not depend on an earlier one, since every case gets fresh options.
TEST_F(LobbyClient, BadOptionsAreRefusedInOrderWithTheirCodes)
{
    const uint32 Platforms[] = {1, 2};
    const TAV_Lobby_LocalRTCOptions OldRtc{2, 0, 0, 0, 0};
    struct FCase
    {
        const char* Name;
        std::function<void(TAV_Lobby_CreateLobbyOptions&)> Change;
        int32 Expected;
        // Null where only the code is checked. Otherwise it is a part of the expected line,
        // matched anywhere within it.
        const char16_t* Line;
    };
    // The cases sit on both sides of the limits: 1 to 64 members, and 4 to 60 characters for an id
    // override. The long override is six blocks of ten letters and one more, so 61. Some lambdas
    // capture Platforms and OldRtc by reference, so both have to stay alive until the loop below
    // is done.
    const std::vector<FCase> Cases = {
        {"version 0", [](auto& O) { O.ApiVersion = 0; }, TAV_IncompatibleVersion,
         u"Incompatible TAV_Lobby_CreateLobby version specified (0), expected range (1 to 9)"},
        {"version 10", [](auto& O) { O.ApiVersion = 10; }, TAV_IncompatibleVersion, nullptr},
        {"no members", [](auto& O) { O.MaxMembers = 0; }, TAV_InvalidParameters,
         u"TAV_Lobby_CreateLobby: Max lobby member count is invalid: 0"},
        {"65 members", [](auto& O) { O.MaxMembers = 65; }, TAV_InvalidParameters, nullptr},
        {"override of 3", [](auto& O) { O.LobbyId = "abc"; }, TAV_LimitExceeded,
         u"TAV_Lobby_CreateLobby: LobbyId Override length 3 characters is invalid"},
        {"empty override", [](auto& O) { O.LobbyId = ""; }, TAV_LimitExceeded, nullptr},
        {"override of 61", [](auto& O) { O.LobbyId = "aaaaaaaaaabbbbbbbbbbccccccccccddddddddddeeeeeeeeeeffffffffffg"; },
         TAV_LimitExceeded, nullptr},
        {"empty bucket", [](auto& O) { O.BucketId = ""; }, TAV_InvalidParameters,
         u"Invalid parameter TAV_Lobby_CreateLobbyOptions.BucketId reason: cannot be null or empty"},
        {"no user", [](auto& O) { O.LocalUserId = nullptr; }, TAV_InvalidUser, nullptr},
        {"ids without count", [&](auto& O) { O.AllowedPlatformIds = Platforms; }, TAV_InvalidParameters,
         u"cannot 0  when AllowedPlatformIds is not null"},
        {"count without ids", [](auto& O) { O.AllowedPlatformIdsCount = 2; }, TAV_InvalidParameters, nullptr},
        {"voice options of version 2",
         [&](auto& O)
         {
             // The room has to be requested, as otherwise the voice options are ignored and the
             // create succeeds. This platform has no RTC either, yet the expected code is the one
             // for the version, so the version of the voice options is tested before RTC being
             // available.
             O.bEnableRTCRoom = 1;
             O.LocalRTCOptions = &OldRtc;
         },
         TAV_IncompatibleVersion, u"Incompatible TAV_Lobby_LocalRTCOptions version specified (2)"},
        {"room without RTC", [](auto& O) { O.bEnableRTCRoom = 1; }, TAV_InvalidRequest,
         u"Attempted to create lobby with a RTC Room, but RTC is locally disabled."},
        {"permission level 3", [](auto& O) { O.PermissionLevel = TAV_ELobbyPermissionLevel(3); }, TAV_InvalidParameters,
         u"TAV_Lobby_CreateLobby: PermissionLevel is invalid: 3"},
    };
    for (const FCase& Case : Cases)
    {
        TAV_Lobby_CreateLobbyOptions Options = CreateOptions(A);
        Case.Change(Options);
        TAV_Lobby_CreateLobby(A.Lobby(), &Options, nullptr, &OnLobbyCall);
        const FCompletion Done = Next();
        EXPECT_EQ(Done.Result, Case.Expected) << Case.Name;
        EXPECT_TRUE(Done.bNullId) << Case.Name;
        if (Case.Line)
        {
            // Each case with an expected line empties the captured log, so a case does not search
            // through lines that were already taken. Cases without one leave their lines for the
            // next search.
            bool bFound = false;
            for (const std::u16string& Line : TakeCategoryTexts("LogTAVLobby"))
                bFound = bFound || Line.find(Case.Line) != std::u16string::npos;
            EXPECT_TRUE(bFound) << Case.Name;
        }
    }
    // All the refusals above were decided in the client: the service never saw one of these
    // creates.
    EXPECT_TRUE(SentFrames("create").empty());

    // Overrides of 4 and 60 characters are taken.
    EXPECT_EQ(Create(A, "abcd"), "abcd");
    const std::string Sixty(60, 'x');
    EXPECT_EQ(Create(A, Sixty.c_str()), Sixty);

    // Leave and destroy: version, empty id, user, lobby not held.
    const TAV_Lobby_LeaveLobbyOptions BadLeaves[] = {
        {2, A.User.Handle, "abcd"}, {1, A.User.Handle, ""}, {1, nullptr, "abcd"}, {1, A.User.Handle, "other"}};
    // Matched by index with BadLeaves. A holds "abcd" from the create above, so the first three
    // cases fail for their own reason and not because the lobby is missing; only "other" is really
    // not held.
    const int32 LeaveCodes[] = {TAV_IncompatibleVersion, TAV_InvalidParameters, TAV_InvalidUser, TAV_NotFound};
    for (int32 Index = 0; Index < 4; ++Index)
    {
        TAV_Lobby_LeaveLobby(A.Lobby(), &BadLeaves[Index], nullptr, &OnLobbyCall);
        EXPECT_EQ(Next().Result, LeaveCodes[Index]) << "leave case " << Index;
    }
    // The same order of checks as for leave, but with a null id where the leave case used an empty
    // one, so both forms of a missing id are covered.
    const TAV_Lobby_DestroyLobbyOptions BadDestroys[] = {
        {0, A.User.Handle, "abcd"}, {1, A.User.Handle, nullptr}, {1, nullptr, "abcd"}, {1, A.User.Handle, "other"}};
    const int32 DestroyCodes[] = {TAV_IncompatibleVersion, TAV_InvalidParameters, TAV_InvalidUser, TAV_NotFound};
    for (int32 Index = 0; Index < 4; ++Index)
    {
        TAV_Lobby_DestroyLobby(A.Lobby(), &BadDestroys[Index], nullptr, &OnLobbyCall);
        EXPECT_EQ(Next().Result, DestroyCodes[Index]) << "destroy case " << Index;
    }
    const TAV_Lobby_JoinLobbyByIdOptions OldJoin{3, "abcd", B.User.Handle, 0, nullptr, 0};
    TAV_Lobby_JoinLobbyById(B.Lobby(), &OldJoin, nullptr, &OnLobbyCall);
    EXPECT_EQ(Next().Result, TAV_IncompatibleVersion);
    // The handle for the lobby to join is null, the rest is valid, so the refusal is about the
    // handle.
    const TAV_Lobby_JoinLobbyOptions NoHandle{TAV_LOBBY_JOINLOBBY_API_LATEST, nullptr, B.User.Handle, 0, nullptr, 0};
    TAV_Lobby_JoinLobby(B.Lobby(), &NoHandle, nullptr, &OnLobbyCall);
    EXPECT_EQ(Next().Result, TAV_InvalidParameters);
}

// The limit counts held lobbies, creates in flight and joins in flight together. A holds 14, has
// one create and one join under way, and so reaches 16; the next create is refused before any of
// the two has finished.
TEST_F(LobbyClient, SixteenLobbiesCountCreatesAndJoinsInFlight)
{
    // Owned by B, so it does not count for A until A joins it. It gives A's join something real to
    // join.
    const std::string Open = Create(B, "open-lobby");
    for (int32 Index = 0; Index < 14; ++Index)
        Create(A, ("held-" + std::to_string(Index)).c_str());
    // The fifteenth create and a join are in flight (the service holds the create's answer back) when the next
    // create comes.
    Backend().Control("POST", "/control/lobby-socket/script",
                      "{\"match\":\"create\",\"count\":1,\"action\":\"answer\",\"delay\":0.5}");
    TAV_Lobby_CreateLobbyOptions Options = CreateOptions(A);
    Options.LobbyId = "slow-create";
    TAV_Lobby_CreateLobby(A.Lobby(), &Options, nullptr, &OnLobbyCall);
    const TAV_Lobby_JoinLobbyByIdOptions Join{
        TAV_LOBBY_JOINLOBBYBYID_API_LATEST, Open.c_str(), A.User.Handle, 0, nullptr, 0};
    TAV_Lobby_JoinLobbyById(A.Lobby(), &Join, nullptr, &OnLobbyCall);
    // Waits until the client itself counts both requests. Without this the next create could be
    // issued before they are under way, and the test would say nothing about requests in flight.
    // Creates and joins are counted separately, so both numbers are checked.
    ASSERT_TRUE(Pump(
        [&]
        { return A.Client()->GetInFlightLobbyCount(A.User) == 1 && A.Client()->GetPendingJoinCount(A.User) == 1; }));
    Options.LobbyId = "one-too-many";
    TAV_Lobby_CreateLobby(A.Lobby(), &Options, nullptr, &OnLobbyCall);
    const FCompletion Refused = Next();
    EXPECT_EQ(Refused.Result, TAV_LimitExceeded);
    // B's lobby and A's fourteen made 15 completions. The slow create, the join and the refusal
    // add three, so 18 means that nothing is outstanding.
    ASSERT_TRUE(Pump([] { return GCompletions.size() >= size_t(14 + 1 + 3); }));
    // The fourteen held lobbies, "slow-create" and the joined "open-lobby". The refused create
    // left no trace in the count.
    EXPECT_EQ(A.Client()->GetLobbyCount(A.User), 16);
    EXPECT_EQ(A.Client()->GetInFlightLobbyCount(A.User), 0) << "the in-flight count drops once";
}

// A user may have one presence lobby, and the place is taken from the moment the create is sent,
// not when it is answered. The service holds the first answer back for half a second, so that the
// second request meets the first one still open.
TEST_F(LobbyClient, APresenceCreateInFlightBlocksASecondPresenceLobby)
{
    Backend().Control("POST", "/control/lobby-socket/script",
                      "{\"match\":\"create\",\"count\":1,\"action\":\"answer\",\"delay\":0.5}");
    TAV_Lobby_CreateLobbyOptions Options = CreateOptions(A);
    Options.bPresenceEnabled = 1;
    TAV_Lobby_CreateLobby(A.Lobby(), &Options, nullptr, &OnLobbyCall);
    // Neither create names an id, so the second cannot fail for a duplicate id. The wait makes
    // sure that the first is really in flight before the second is made.
    ASSERT_TRUE(Pump([&] { return A.Client()->GetInFlightLobbyCount(A.User) == 1; }));
    EXPECT_TRUE(A.Client()->HasPresenceLobby(A.User));
    TAV_Lobby_CreateLobby(A.Lobby(), &Options, nullptr, &OnLobbyCall);
    // The refusal is made locally and comes on a later tick, while the success waits for the
    // delayed answer. That fixes the order of these two results.
    EXPECT_EQ(Next().Result, TAV_Lobby_PresenceLobbyExists);
    EXPECT_EQ(Next().Result, TAV_Success);
    EXPECT_TRUE(A.Client()->HasPresenceLobby(A.User)) << "now held";
    Options.bPresenceEnabled = 0;
    Options.LobbyId = "plain-one";
    TAV_Lobby_CreateLobby(A.Lobby(), &Options, nullptr, &OnLobbyCall);
    EXPECT_EQ(Next().Result, TAV_Success) << "a lobby without presence is still allowed";
}

// Two rules are shown here. A second join or leave of the same lobby while the first is open gives
// TAV_AlreadyPending. And once a leave has been answered, even with an error, the member's record
// is gone, so a game cannot keep a lobby by a failed leave.
TEST_F(LobbyClient, AFailedLeaveStillRemovesTheLobbyAndAJoinInFlightIsPending)
{
    const std::string Id = Create(A, "kept-lobby");
    Backend().Control("POST", "/control/lobby-socket/script",
                      "{\"match\":\"join\",\"count\":1,\"action\":\"answer\",\"delay\":0.4}");
    const TAV_Lobby_JoinLobbyByIdOptions Join{
        TAV_LOBBY_JOINLOBBYBYID_API_LATEST, Id.c_str(), B.User.Handle, 0, nullptr, 0};
    TAV_Lobby_JoinLobbyById(B.Lobby(), &Join, nullptr, &OnLobbyCall);
    // The join's answer is held back for 0.4 seconds, so the request below is sure to find the
    // first still pending.
    ASSERT_TRUE(Pump([&] { return B.Client()->GetPendingJoinCount(B.User) == 1; }));
    TAV_Lobby_JoinLobbyById(B.Lobby(), &Join, nullptr, &OnLobbyCall);
    EXPECT_EQ(Next().Result, TAV_AlreadyPending);
    EXPECT_EQ(Next().Result, TAV_Success);

    // The status is 500 but the result expected below is TAV_TooManyRequests, so the result comes
    // from the error code text and not from the status number.
    Backend().Control("POST", "/control/lobby-socket/script",
                      "{\"match\":\"leave\",\"count\":1,\"action\":\"error\",\"statusCode\":500,"
                      "\"errorCode\":\"errors.com.vaverazid.lobbies.too_many_requests\"}");
    const TAV_Lobby_LeaveLobbyOptions Options{TAV_LOBBY_LEAVELOBBY_API_LATEST, B.User.Handle, Id.c_str()};
    // Both leaves are made without a tick in between. The second is refused because of the first,
    // and that refusal arrives before the service's answer.
    TAV_Lobby_LeaveLobby(B.Lobby(), &Options, nullptr, &OnLobbyCall);
    TAV_Lobby_LeaveLobby(B.Lobby(), &Options, nullptr, &OnLobbyCall);
    EXPECT_EQ(Next().Result, TAV_AlreadyPending) << "a leave in flight";
    EXPECT_EQ(Next().Result, TAV_TooManyRequests) << "the service's error";
    EXPECT_FALSE(B.Client()->FindLobby(B.User, TavTest::Wide(Id)));
}

// The component leaves on its own behalf, so the service gets one leave per lobby but the game,
// which asked for nothing, hears nothing.
TEST_F(LobbyClient, PreShutdownLeavesEveryLobby)
{
    const std::string First = Create(A, "first-lobby");
    const std::string Second = Create(A, "second-lobby");
    A.Client()->PreShutdown();
    // First the requests are seen at the backend, then the answers in the client. Only after both
    // does the check on the connection below mean anything, since the connection goes with the
    // last lobby.
    ASSERT_TRUE(Pump([&] { return SentFrames("leave").size() == 2; }));
    ASSERT_TRUE(Pump([&] { return A.Client()->GetLobbyCount(A.User) == 0; }));
    EXPECT_FALSE(A.Client()->HasLobbyConnection(A.User));
    const size_t Before = GCompletions.size();
    Pump([] { return false; }, 0.2);
    EXPECT_EQ(GCompletions.size(), Before) << "no game callback";
}

// Shows the check twice: directly on message objects, and over the socket with one complete
// message for each kind and one that is incomplete. No lobby is held under the ids used, so a
// message that reaches its handler gives itself away by a "Lobby not found" line.
TEST_F(LobbyClient, NotificationsThatFailTheCheckNeverReachAHandler)
{
    Create(A, "notified-lobby");
    // Built in a lambda that is called at once, so that the filled message can be const.
    const FMemberLeftNotification Good = []
    {
        FMemberLeftNotification Out;
        Out.Name = u"memberleft";
        Out.LobbyId = u"x";
        Out.MemberId = u"m";
        Out.Reason = u"the LOBBYSHUTDOWN came";
        return Out;
    }();
    EXPECT_EQ(ValidateLobbyMessage(Good), TAV_Success);
    // The value is where the word starts: "the " takes four characters, so "LOBBYSHUTDOWN" is
    // found at index 4.
    EXPECT_EQ(ContainsLobbyShutdown(Good).GetValue(), 4);
    FOwnershipChangeNotification NoOwner;
    // The name and the lobby are set but not the new owner, and that alone makes the message
    // invalid.
    NoOwner.Name = u"ownershipchange";
    NoOwner.LobbyId = u"x";
    EXPECT_EQ(ValidateLobbyMessage(NoOwner), TAV_UnexpectedError);

    // Over the socket: each kind's complete message for a lobby not held reaches its handler, which finds no
    // record; the incomplete one reaches none.
    TakeCategoryTexts("LogTAVLobby");
    // Pushed before the complete messages, and its owner is empty. When the line of the last
    // complete message has been seen, this one has had its turn as well, so the absence of
    // "nowhere" at the end is a real result and not just a matter of time.
    Backend().Control("POST", "/control/lobby-socket/push",
                      "{\"message\":{\"name\":\"ownershipchange\",\"payload\":{\"lobbyId\":\"nowhere\","
                      "\"owner\":\"\"}}}");
    // Each entry is the name of a message and the rest of its payload, written so that it can be
    // appended after the lobby id. A new kind goes before "ownershipchange", which has to stay
    // last because the wait below ends on it.
    const char* Kinds[][2] = {
        {"lobbydatachange", "\"attributes\":{}"},
        {"lobbysettingschange", "\"settings\":{\"maxPlayers\":4,\"shouldAdvertise\":true,"
                                "\"allowJoinViaPresence\":true,\"allowReadById\":true,\"allowInvites\":true}"},
        {"memberdatachange", "\"puid\":\"0002cccccccccccccccccccccccccccc\",\"memberData\":{\"data\":{}}"},
        {"memberjoined", "\"puid\":\"0002cccccccccccccccccccccccccccc\""},
        {"memberleft", "\"puid\":\"0002cccccccccccccccccccccccccccc\",\"reason\":\"left\""},
        {"proposeownership", "\"newLock\":\"lock-2\""},
        {"ownershipchange", "\"owner\":\"0002cccccccccccccccccccccccccccc\""},
    };
    // The lobby id contains the kind, for example "elsewhere-memberleft". Each handler's log line
    // can then be told from the others.
    for (const auto& Kind : Kinds)
        Backend().Control("POST", "/control/lobby-socket/push",
                          std::string("{\"message\":{\"name\":\"") + Kind[0] +
                              "\",\"payload\":{\"lobbyId\":\"elsewhere-" + Kind[0] + "\"," + Kind[1] + "}}}");
    // Collected over all ticks, since reading the captured log empties it. Seen() searches the
    // whole collection, which is why the loop after the wait can still find the lines of the
    // earlier kinds.
    std::vector<std::u16string> Lines;
    auto Seen = [&](const std::string& LobbyId)
    {
        const std::u16string Text = u"Lobby not found " + std::u16string(*TavTest::Wide(LobbyId));
        return std::any_of(Lines.begin(), Lines.end(),
                           [&](const std::u16string& Line) { return Line.find(Text) != std::u16string::npos; });
    };
    ASSERT_TRUE(Pump(
        [&]
        {
            for (std::u16string& Line : TakeCategoryTexts("LogTAVLobby"))
                Lines.push_back(std::move(Line));
            return Seen("elsewhere-ownershipchange");
        }));
    for (const auto& Kind : Kinds)
        EXPECT_TRUE(Seen(std::string("elsewhere-") + Kind[0])) << Kind[0];
    EXPECT_FALSE(Seen("nowhere"));
}

// Reloads the configuration several times in a running client. Three things are separated: how
// wrong values are replaced, what happens to keys that disappear, and that a lobby keeps the
// settings it was made with.
TEST_F(LobbyClient, SettingsFollowTheirRulesAndApplyToLobbiesMadeAfterwards)
{
    FLobbyClient& Client = *A.Client();
    // Reload() removes the whole [LobbyClient] section, the socket address with it. The line is
    // added again each time, so that the lobby made after the reload can still reach the backend.
    const std::string SocketLine =
        "LobbySocketURL=\"WSS://127.0.0.1:" + std::to_string(Backend().GetPort()) + "/lobby/ws/`DeploymentId\"\n";
    auto Reload = [&](const std::string& Lobby, const std::string& Retry)
    {
        Config.DefaultFile().RemoveSection(u"LobbyClient");
        Config.DefaultFile().RemoveSection(u"LobbyClient.RTCJoinRetryConfig");
        Config.Add(
            *TavTest::Wide("[LobbyClient]\n" + SocketLine + Lobby + "[LobbyClient.RTCJoinRetryConfig]\n" + Retry));
        // Empties the log just before the update, so the returned lines belong to this reload
        // alone.
        TakeCategoryTexts("LogTAVLobby");
        Client.UpdateConfiguration();
        return TakeCategoryTexts("LogTAVLobby");
    };
    auto Has = [](const std::vector<std::u16string>& Lines, const char16_t* Text)
    {
        for (const std::u16string& Line : Lines)
        {
            if (Line.find(Text) != std::u16string::npos)
                return true;
        }
        return false;
    };
    // Made before the first reload, so its record carries the interval that was in force until
    // then, 30 seconds.
    const std::string Before = Create(A, "before-change");

    // A mixture of good and bad values. The interval of 12 is taken. A minimum of 0 members
    // becomes 1, and a longest wait of 0.5 seconds becomes 1.0. MaxRetries=-1 leaves the limit
    // unset. The curve and the jitter are each judged as a pair, so a bad base of 1.0 also
    // discards the exponent bias, and a bad upper jitter value resets both ends to 0.5 and 1.0.
    auto Lines = Reload("HeartbeatIntervalSecs=12\nMinLobbyMemberCountToJoinRTCRoom=0\nbEnableRTCTokenRefresh=false\n",
                        "MaxRetries=-1\nMaxSeconds=0.5\nExponentialBase=1.0\nExponentialExponentBias=3\n"
                        "JitterCoefficientMax=0.001\n");
    EXPECT_EQ(Client.GetRecordSettings().HeartbeatIntervalSecs, 12.0);
    EXPECT_EQ(Client.GetRecordSettings().MinLobbyMemberCountToJoinRTCRoom, 1);
    EXPECT_FALSE(Client.IsRTCTokenRefreshEnabled());
    const FLobbyRTCJoinRetryConfig& Policy = Client.GetRTCJoinRetryConfig();
    EXPECT_FALSE(Policy.MaxRetries.IsSet());
    EXPECT_EQ(Policy.MaxSeconds, 1.0f);
    EXPECT_EQ(Policy.ExponentialBase, 2.0f);
    EXPECT_EQ(Policy.ExponentialExponentBias, 1.0f) << "both curve values fall back";
    EXPECT_EQ(Policy.JitterCoefficientMin, 0.5f);
    EXPECT_EQ(Policy.JitterCoefficientMax, 1.0f);
    EXPECT_TRUE(Has(Lines, u"UpdateRTCJoinRetryConfig: Invalid ExponentCurve config passed. Using default values"));
    EXPECT_TRUE(Has(Lines, u"UpdateRTCJoinRetryConfig: Invalid JitterCoefficient config passed. Using default values"));

    EXPECT_EQ(A.Client()->FindLobby(A.User, TavTest::Wide(Before))->HeartbeatIntervalSecs, 30.0)
        << "a record keeps the values it was made with";
    EXPECT_EQ(A.Client()->FindLobby(A.User, TavTest::Wide(Create(A, "after-change")))->HeartbeatIntervalSecs, 12.0);

    // Removed keys: the refresh flag returns to true, the interval keeps its value; text, 0 or less keep it too.
    Lines = Reload("", "");
    EXPECT_TRUE(Client.IsRTCTokenRefreshEnabled());
    EXPECT_EQ(Client.GetRecordSettings().HeartbeatIntervalSecs, 12.0);
    // Without the key the limit is 5. This differs from the -1 above, which left it unset.
    EXPECT_EQ(Client.GetRTCJoinRetryConfig().MaxRetries.GetValue(), 5);
    // Text that is no number, zero and a negative number all leave the 12 from before in place.
    // The check inside the loop also shows that one bad value does not affect the next.
    for (const char* Text : {"soon", "0", "-4"})
    {
        Reload(std::string("HeartbeatIntervalSecs=") + Text + "\n", "");
        EXPECT_EQ(Client.GetRecordSettings().HeartbeatIntervalSecs, 12.0) << Text;
    }
}

// Works on records put into the client directly, without the service, so that each close reason
// can be tried. What has to hold is that a waiting operation is completed once and that bLast is
// true only when the user's last lobby went.
TEST_F(LobbyClient, RemovingALobbyCompletesWhatWaitsOnItForEveryReason)
{
    FLobbyClient& Client = *A.Client();
    struct FCase
    {
        ELobbyConnectionCloseReason Reason;
        TAV_EResult Expected;
    };
    // Every reason completes the waiting operations; those without a code of their own (leaving among them) with
    // TAV_NotFound, so that no deferred completion is lost with the record.
    const FCase Cases[] = {{ELobbyConnectionCloseReason::RestoreFailure_LobbyFull, TAV_Lobby_TooManyPlayers},
                           {ELobbyConnectionCloseReason::NoWebSocket, TAV_NoConnection},
                           {ELobbyConnectionCloseReason::RestoreFailure_Update, TAV_Lobby_UpsertNotAllowed},
                           {ELobbyConnectionCloseReason::LeavingLobby, TAV_NotFound},
                           {ELobbyConnectionCloseReason::MemberLeft, TAV_NotFound}};
    for (const FCase& Case : Cases)
    {
        // Two records per round: with "other" still present, removing "held" is not the last
        // removal.
        const TSharedPointer<FLobbyDetails> Record = Client.AddLobby(A.User, u"held");
        Client.AddLobby(A.User, u"other");
        std::vector<int32> Results;
        // The completion writes into a vector that lives only for this round, so it has to run
        // inside RemoveLobby() and not later.
        Record->PendingCompletions.Add(
            FLobbyDetails::FPendingCompletion([&](FLobbyDetails&, TAV_EResult Result) { Results.push_back(Result); }));
        // Starts as true so that the false expected below must have been written by RemoveLobby().
        // The third removal works the same way: bLast is still true from the second one and has to
        // be set back.
        bool bLast = true;
        Client.RemoveLobby(A.User, u"HELD", Case.Reason, bLast);
        EXPECT_EQ(Results, std::vector<int32>{Case.Expected}) << Narrow(FWideString(LobbyCloseReasonName(Case.Reason)));
        EXPECT_FALSE(bLast);
        EXPECT_FALSE(Client.FindLobby(A.User, u"held"));
        Client.RemoveLobby(A.User, u"other", Case.Reason, bLast);
        EXPECT_TRUE(bLast);
        Client.RemoveLobby(A.User, u"other", Case.Reason, bLast);
        EXPECT_FALSE(bLast) << "a lobby not held does nothing";
    }

    // With a create in flight the last lobby's removal keeps the connection.
    Client.OpenLobbyConnection(A.User);
    Client.AddLobby(A.User, u"only");
    // Stands for a create that has been sent but not answered. That lobby will need the connection
    // when its answer comes, so removing the last held lobby must not close it.
    Client.TrackInFlightLobby(A.User, true, false);
    Client.RemoveLobbyAndRelease(A.User, u"only", ELobbyConnectionCloseReason::LeavingLobby);
    EXPECT_TRUE(Client.HasLobbyConnection(A.User));
    // The count goes down first and only then is the connection released. With the create still
    // counted, the release would leave the connection open, as it did above.
    Client.TrackInFlightLobby(A.User, false, false);
    Client.ReleaseConnectionIfIdle(A.User, ELobbyConnectionCloseReason::LeavingLobby);
    EXPECT_FALSE(Client.HasLobbyConnection(A.User));
}

namespace
{
// The next request of that name is answered with the lobby "voice-lobby" owned by A (lock "L"), its voice room
// carrying the given participant's credentials. A token of the room service's form: its claims give the refresh
// time.
void AnswerWithVoiceRoom(const char* Request, const std::string& Participant, const std::string& BaseUrl,
                         const std::string& Token)
{
    // The script replaces the service's whole answer for one request. The lobby is therefore
    // "voice-lobby" whatever id was asked for, and the client builds its record from these fields:
    // four places, one taken, three open. Participant should be the id of the player who makes the
    // request, as the token in the room belongs to that entry.
    TavTest::FTestBackend::Get().Control(
        "POST", "/control/lobby-socket/script",
        std::string("{\"match\":\"") + Request +
            "\",\"count\":1,\"action\":\"answer\",\"name\":\"lobbyinfo\",\"payload\":{"
            "\"publicData\":{\"deployment\":\"d\",\"id\":\"voice-lobby\",\"bucket\":\"b\",\"totalPlayers\":1,"
            "\"openPublicPlayers\":3,\"publicPlayers\":[\"0002aaaaaaaaaaaaaaaaaaaaaaaaaaaa\"],\"started\":false,"
            "\"attributes\":{},\"owner\":\"0002aaaaaaaaaaaaaaaaaaaaaaaaaaaa\",\"settings\":{\"maxPublicPlayers\":4,"
            "\"allowInvites\":true,\"shouldAdvertise\":true,\"allowReadById\":true,\"allowJoinViaPresence\":true,"
            "\"allowJoinInProgress\":false,\"allowConferenceRoom\":true,\"allowMigration\":false,"
            "\"rejoinAfterKick\":\"open\"}},\"privateData\":{\"index\":0,\"lock\":\"L\",\"invites\":[],"
            "\"historicalPlayers\":[]},\"room\":{\"roomId\":\"voice-room\",\"clientBaseUrl\":\"" +
            BaseUrl + "\",\"participants\":[{\"puid\":\"" + Participant + "\",\"token\":\"" + Token +
            "\",\"hardMuted\":false}]},\"name\":\"lobbyinfo\"}}");
}
const char* const TokenA = "eyJhbGciOiJub25lIn0.eyJpYXQiOjEwMDAsImV4cCI6NDYwMH0.c2ln";
} // namespace

// Follows a voice room from the create through a successful and a refused credential refresh to
// the leave. The service's answers are scripted, so the room, its token and the lock "L" are known
// values that can be compared exactly.
TEST_F(LobbyClient, AVoiceRoomFromACreateTakesTheGamesChoicesAndRefreshesItsCredentials)
{
    // SetUp() started A without RTC options, and they are given only when a platform is
    // initialised, so A is started a second time with them.
    A.Platform->Shutdown();
    Start(A, "0002aaaaaaaaaaaaaaaaaaaaaaaaaaaa", true);
    AnswerWithVoiceRoom("create", "0002aaaaaaaaaaaaaaaaaaaaaaaaaaaa", "wss://rtc.invalid", TokenA);
    TAV_Lobby_CreateLobbyOptions Options = CreateOptions(A);
    Options.bEnableRTCRoom = 1;
    // Version 1 of the options. The 4 after it is the flags value that the room has to report
    // below.
    const TAV_Lobby_LocalRTCOptions Rtc{1, 4, 1, 1, 1};
    Options.LocalRTCOptions = &Rtc;
    TAV_Lobby_CreateLobby(A.Lobby(), &Options, nullptr, &OnLobbyCall);
    ASSERT_EQ(Next().Result, TAV_Success);
    const TSharedPointer<FLobbyDetails> Record = A.Client()->FindLobby(A.User, u"voice-lobby");
    ASSERT_TRUE(Record);
    // A plain pointer into the record. It stays usable while Record holds the room, so nothing may
    // use it after the leave below has dropped the room.
    FLobbyRTCRoom* Room = Record->RTCRoom.Get();
    ASSERT_NE(Room, nullptr);
    EXPECT_EQ(Narrow(Room->GetRoomName()), "voice-room");
    EXPECT_EQ(Room->GetFlags(), 4u);
    EXPECT_EQ(Narrow(Room->GetToken()), TokenA);
    EXPECT_FALSE(Room->IsIdle()) << "one member is enough by default";

    // A refresh takes the credentials of a "read" of its lobby.
    const std::string NewToken = "eyJhbGciOiJub25lIn0.eyJpYXQiOjIwMDAsImV4cCI6NTYwMH0.c2ln";
    AnswerWithVoiceRoom("read", "0002aaaaaaaaaaaaaaaaaaaaaaaaaaaa", "wss://rtc2.invalid", NewToken);
    TakeCategoryTexts("LogTAVLobby");
    // Called directly, so the test does not have to wait for the time at which the token itself
    // would cause a refresh. The earlier log lines were just discarded, so the success line looked
    // for below must come from this refresh.
    A.Client()->RefreshRTCToken(A.User, *Record);
    // The new address is the sign that the answer has been applied. The two answers differ in
    // address and in token, so both can be seen to change.
    ASSERT_TRUE(Pump([&] { return Narrow(Room->GetClientBaseUrl()) == "wss://rtc2.invalid"; }));
    EXPECT_EQ(Narrow(Room->GetToken()), NewToken);
    // The lock is the "L" from the scripted create answer, which shows that the record took it
    // over and that a read identifies the owner with it.
    EXPECT_EQ(PayloadOf(SentFrames("read").at(0)), "{\"lobbyId\":\"voice-lobby\",\"lock\":\"L\"}");
    EXPECT_TRUE(LogHas(u"Successfully refreshed RTC Room information for lobby."));
    // Waits until no request of this record is open, so the first refresh is over before the
    // second one starts.
    ASSERT_TRUE(Pump([&] { return Record->HeartbeatTracker.PendingRequestCount == 0; }));

    // A refused refresh is only logged; the room keeps what it has.
    Backend().Control("POST", "/control/lobby-socket/script",
                      "{\"match\":\"read\",\"count\":1,\"action\":\"error\",\"statusCode\":404,"
                      "\"errorCode\":\"errors.com.vaverazid.lobbies.session_not_found\"}");
    A.Client()->RefreshRTCToken(A.User, *Record);
    // The line appears on some later tick, and each read of the log empties it, so the lines are
    // gathered until the right one is among them.
    std::vector<std::u16string> Lines;
    ASSERT_TRUE(Pump(
        [&]
        {
            for (std::u16string& Line : TakeCategoryTexts("LogTAVLobby"))
                Lines.push_back(std::move(Line));
            return std::any_of(
                Lines.begin(), Lines.end(),
                [](const std::u16string& Line)
                { return Line.find(u"RTC Room credential refresh failed. UserId=[") != std::u16string::npos; });
        }));
    EXPECT_EQ(Narrow(Room->GetClientBaseUrl()), "wss://rtc2.invalid");

    EXPECT_EQ(Leave(A, "voice-lobby").Result, TAV_Success);
    EXPECT_FALSE(A.Client()->FindLobby(A.User, u"voice-lobby")) << "removing the lobby drops its room";

    // A record without a room asks for nothing.
    TakeCategoryTexts("LogTAVLobby");
    A.Client()->RefreshRTCToken(A.User, *A.Client()->AddLobby(A.User, u"no-room"));
    EXPECT_TRUE(LogHas(u"Attempted to refresh RTC Token for a lobby with no RTC Room"));
}

// Checks the full sequence of messages, because the receivers depend on their order. In the texts,
// "state" is followed by user, lobby, state and capacity, so "state B party-lobby 0 0" is a join
// under way whose size is not known yet, and "state B party-lobby 1 4" the joined lobby with four
// places.
TEST_F(LobbyClient, PresenceLobbiesTellPresenceAndTheOverlayInOrder)
{
    RecordMessages(A, MessagesOfA);
    RecordMessages(B, MessagesOfB);
    TakeCategoryTexts("LogTAVLobby");
    TAV_Lobby_CreateLobbyOptions Options = CreateOptions(A);
    Options.bPresenceEnabled = 1;
    Options.LobbyId = "party-lobby";
    TAV_Lobby_CreateLobby(A.Lobby(), &Options, nullptr, &OnLobbyCall);
    ASSERT_EQ(Next().Result, TAV_Success);
    // The test logins hold no integrated-platform permission: the lobby is made all the same.
    EXPECT_TRUE(LogHas(u"Lobby will be created, but user lacks permission to advertise presence."));
    EXPECT_EQ(MessagesOfA,
              (std::vector<std::string>{"presence A party-lobby 1", "state A party-lobby 1 4", "member A 0"}));

    const TAV_Lobby_JoinLobbyByIdOptions Join{
        TAV_LOBBY_JOINLOBBYBYID_API_LATEST, "party-lobby", B.User.Handle, 1, nullptr, 0};
    TAV_Lobby_JoinLobbyById(B.Lobby(), &Join, nullptr, &OnLobbyCall);
    ASSERT_EQ(Next().Result, TAV_Success);
    EXPECT_TRUE(LogHas(u"Lobby will be joined, but user lacks permission to advertise presence."));
    // Guards the iterator arithmetic below: the first three messages, then the members, then the
    // last one.
    ASSERT_GE(MessagesOfB.size(), 5u);
    EXPECT_EQ(
        std::vector<std::string>(MessagesOfB.begin(), MessagesOfB.begin() + 3),
        (std::vector<std::string>{"state B party-lobby 0 0", "presence B party-lobby 1", "state B party-lobby 1 4"}));
    // The two member messages may come in either order, so this middle part is sorted before it is
    // compared. The first three and the last stay in their fixed places.
    std::vector<std::string> Members(MessagesOfB.begin() + 3, MessagesOfB.end() - 1);
    std::sort(Members.begin(), Members.end());
    EXPECT_EQ(Members, (std::vector<std::string>{"member A 0", "member B 0"}));
    EXPECT_EQ(MessagesOfB.back(), "operation party-lobby 2 0");

    MessagesOfB.clear();
    EXPECT_EQ(Leave(B, "party-lobby").Result, TAV_Success);
    // The overlay hears of the leave before it starts, with state 2, and after it, with state 3.
    // Presence is cleared between the two, and the end of the operation is the very last message.
    EXPECT_EQ(MessagesOfB,
              (std::vector<std::string>{"state B party-lobby 2 4", "presence B cleared", "state B party-lobby 3 4",
                                        "all removed B", "operation party-lobby 3 0"}));
    MessagesOfB.clear();
    // The lobby is already gone, so only the end of the operation is reported, with the code of
    // the failure. No state, presence or member message goes out.
    EXPECT_EQ(Leave(B, "party-lobby").Result, TAV_NotFound);
    EXPECT_EQ(MessagesOfB, (std::vector<std::string>{"operation party-lobby 3 " + std::to_string(TAV_NotFound)}));

    // A lobby without presence tells the overlay nothing but the end of a join or leave.
    MessagesOfA.clear();
    Create(A, "quiet-lobby");
    EXPECT_TRUE(MessagesOfA.empty());
}

namespace
{
// A lobby search whose owners are set by the test. The scan returns the first match, and a user
// who is not listed gives an unset value and not a platform of 0.
struct FOwnersSeen final : FLobbySearchOwnerPlatforms
{
    std::vector<std::pair<FProductUserId, int32>> Owners;
    TOptionalValue<int32> FindOwnerPlatform(FProductUserId Owner) const override
    {
        for (const auto& Pair : Owners)
        {
            if (Pair.first == Owner)
                return TOptionalValue<int32>(Pair.second);
        }
        return {};
    }
};
} // namespace

// Looks up the platform of another user from two sources in a fixed order. InLobby is known to
// both with different values, 3000 in the held lobby and 2000 in the search, so the result shows
// which one was used.
TEST_F(LobbyClient, TheTargetsPlatformComesFromTheLobbiesThenTheLatestSearch)
{
    FLobbyClient& Client = *A.Client();
    const FProductUserId InLobby = FProductUserId::FromString(u"0002cccccccccccccccccccccccccccc");
    const FProductUserId InSearch = FProductUserId::FromString(u"0002dddddddddddddddddddddddddddd");
    const FProductUserId Nowhere = FProductUserId::FromString(u"0002eeeeeeeeeeeeeeeeeeeeeeeeeeee");
    Client.AddLobby(A.User, u"held")->AddMember(InLobby, 3000);
    auto Search = MakeShared<FOwnersSeen>();
    Search->Owners = {{InSearch, 1000}, {InLobby, 2000}};
    Client.RegisterLobbySearch(A.User, Search);

    // Folds both outcomes into one number: the platform on success, the negated result code on
    // failure. The platforms used here are positive, so the two cannot be confused.
    auto Ask = [&](FProductUserId Local, FProductUserId Target)
    {
        const TWebResult<int32> Found = Client.GetTargetPlatformTypePrivate(Local, Target);
        return Found.IsValue() ? Found.GetValue() : -int32(Found.GetResultCode());
    };
    EXPECT_EQ(Ask(A.User, InLobby), 3000) << "a member of a held lobby wins over the search";
    EXPECT_EQ(Ask(A.User, InSearch), 1000);
    EXPECT_EQ(Ask(A.User, Nowhere), -int32(TAV_NotFound));
    TakeCategoryTexts("LogTAVLobby");
    // Nowhere is a well-formed id, but no user of that id has logged in on this platform, so it is
    // refused as the local user. The target is a known one, which keeps the refusal about the
    // first argument.
    EXPECT_EQ(Ask(Nowhere, InSearch), -int32(TAV_InvalidParameters));
    EXPECT_TRUE(LogHas(u"FLobbyClient::GetTargetPlatformTypePrivate - LocalUserId is Invalid!"));
    EXPECT_EQ(Ask(A.User, FProductUserId{}), -int32(TAV_InvalidParameters));
    EXPECT_TRUE(LogHas(u"FLobbyClient::GetTargetPlatformTypePrivate - TargetUserId is Invalid!"));

    // A later search replaces the earlier one.
    Client.RegisterLobbySearch(A.User, MakeShared<FOwnersSeen>());
    EXPECT_EQ(Ask(A.User, InSearch), -int32(TAV_NotFound));
}

namespace
{
// Success, Failure, InvalidUsage, Throttled, Retry of one export.
std::vector<uint32> Outcomes(const FPlayer& Player, const char16_t* Api)
{
    // Finds the counters by component and export name. An export that has recorded nothing has no
    // entry, and the five zeros returned for it at the end let a test compare it like the others.
    const TSharedPointer<FLobbyUsageMetrics> Metrics = GetLobbyUsageMetrics(Player.Platform);
    for (const auto& Pair : Metrics->Counters)
    {
        if (Pair.Key.Matches(FWideString(u"LobbyClient"), FWideString(Api)))
            return std::vector<uint32>(std::begin(Pair.Value.Counts), std::end(Pair.Value.Counts));
    }
    return std::vector<uint32>(5, 0);
}
} // namespace

// Walks each export through its outcomes and then compares the totals. In the expected lists the
// places are success, failure, wrong usage, throttled and retry. Every call below counts, so
// adding one to this test changes the numbers further down.
TEST_F(LobbyClient, EveryCallRecordsOneUsageOutcome)
{
    // One destroy and one leave per ten minutes, so that the second of each is throttled.
    Config.Add(u"[RateLimiter.LobbyClient.Destroys]\nOperation=DestroyLobby\nMessageCount=1\n"
               u"TimeIntervalInSeconds=600\n[RateLimiter.LobbyClient.Leaves]\nOperation=LeaveLobby\nMessageCount=1\n"
               u"TimeIntervalInSeconds=600\n");
    // The clients were started before the limits above were written. Both are shut down and
    // started again so that the limits apply to them.
    for (FPlayer* Player : {&A, &B})
        Player->Platform->Shutdown();
    Start(A, "0002aaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    Start(B, "0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb");

    TAV_Lobby_CreateLobbyOptions Options = CreateOptions(A);
    Options.ApiVersion = 0;
    TAV_Lobby_CreateLobby(A.Lobby(), &Options, nullptr, &OnLobbyCall);
    EXPECT_EQ(Next().Result, TAV_IncompatibleVersion);
    Create(A, "usage-1");
    Options = CreateOptions(A);
    Options.LobbyId = "usage-1";
    TAV_Lobby_CreateLobby(A.Lobby(), &Options, nullptr, &OnLobbyCall);
    EXPECT_NE(Next().Result, TAV_Success) << "the service refuses a second lobby of that id";
    // One lobby made, one refused by the service because the id was taken, and one refused for its
    // version.
    EXPECT_EQ(Outcomes(A, u"TAV_Lobby_CreateLobby"), (std::vector<uint32>{1, 1, 1, 0, 0}));

    const TAV_Lobby_JoinLobbyByIdOptions OldJoin{3, "usage-1", B.User.Handle, 0, nullptr, 0};
    TAV_Lobby_JoinLobbyById(B.Lobby(), &OldJoin, nullptr, &OnLobbyCall);
    EXPECT_EQ(Next().Result, TAV_IncompatibleVersion);
    EXPECT_EQ(JoinById(B, "usage-1").Result, TAV_Success);
    EXPECT_EQ(JoinById(B, "missing").Result, TAV_NotFound);
    const TAV_Lobby_JoinLobbyOptions NoHandle{TAV_LOBBY_JOINLOBBY_API_LATEST, nullptr, B.User.Handle, 0, nullptr, 0};
    TAV_Lobby_JoinLobby(B.Lobby(), &NoHandle, nullptr, &OnLobbyCall);
    EXPECT_EQ(Next().Result, TAV_InvalidParameters);

    const TAV_Lobby_LeaveLobbyOptions OldLeave{2, B.User.Handle, "usage-1"};
    TAV_Lobby_LeaveLobby(B.Lobby(), &OldLeave, nullptr, &OnLobbyCall);
    EXPECT_EQ(Next().Result, TAV_IncompatibleVersion);
    // Comes before the one leave the limit allows, and that leave still succeeds. A leave of a
    // lobby that is not held does not use up the limit.
    EXPECT_EQ(Leave(B, "missing").Result, TAV_NotFound);
    EXPECT_EQ(Leave(B, "usage-1").Result, TAV_Success);
    EXPECT_EQ(JoinById(B, "usage-1").Result, TAV_Success);
    // The second real leave within the ten minutes is stopped by the limit. B therefore still
    // holds the lobby, and the destroy below is refused because B is not the owner, not because
    // the lobby is missing.
    EXPECT_EQ(Leave(B, "usage-1").Result, TAV_TooManyRequests);
    EXPECT_EQ(Destroy(B, "usage-1").Result, TAV_Lobby_NotOwner);
    // Two successes, as B joined "usage-1" again after leaving it; one failure for the lobby that
    // does not exist; one wrong usage for the old version.
    EXPECT_EQ(Outcomes(B, u"TAV_Lobby_JoinLobbyById"), (std::vector<uint32>{2, 1, 1, 0, 0}));
    EXPECT_EQ(Outcomes(B, u"TAV_Lobby_JoinLobby"), (std::vector<uint32>{0, 0, 1, 0, 0}));
    EXPECT_EQ(Outcomes(B, u"TAV_Lobby_LeaveLobby"), (std::vector<uint32>{1, 1, 1, 1, 0}));
    EXPECT_EQ(Outcomes(B, u"TAV_Lobby_DestroyLobby"), (std::vector<uint32>{0, 0, 1, 0, 0}));

    Create(A, "usage-2");
    const TAV_Lobby_DestroyLobbyOptions First{TAV_LOBBY_DESTROYLOBBY_API_LATEST, A.User.Handle, "usage-1"};
    TAV_Lobby_DestroyLobby(A.Lobby(), &First, nullptr, &OnLobbyCall);
    // Made without a tick in between, so it meets the first destroy in flight. It is refused for
    // that reason and does not wait for the limit.
    TAV_Lobby_DestroyLobby(A.Lobby(), &First, nullptr, &OnLobbyCall);
    EXPECT_EQ(Next().Result, TAV_AlreadyPending);
    EXPECT_EQ(Next().Result, TAV_Success);
    EXPECT_EQ(Destroy(A, "usage-2").Result, TAV_TooManyRequests);
    // The limit is used up by now, yet the answer is TAV_NotFound, so whether the lobby is held is
    // tested before the limit.
    EXPECT_EQ(Destroy(A, "missing").Result, TAV_NotFound);
    // Four calls with four different outcomes: one pending, one done, one throttled and one for a
    // missing lobby. Each of the first four counters therefore stands at one.
    EXPECT_EQ(Outcomes(A, u"TAV_Lobby_DestroyLobby"), (std::vector<uint32>{1, 1, 1, 1, 0}));
    EXPECT_EQ(Outcomes(A, u"TAV_Lobby_CreateLobby"), (std::vector<uint32>{2, 1, 1, 0, 0}));
}

TEST_F(LobbyClient, VoiceRoomAnswersThatDoNotFitTheRequestOrThePlatform)
{
    // A room the create did not ask for is logged and still set up.
    AnswerWithVoiceRoom("create", "0002aaaaaaaaaaaaaaaaaaaaaaaaaaaa", "wss://rtc.invalid", TokenA);
    TakeCategoryTexts("LogTAVLobby");
    // No id is passed, so the one returned comes from the scripted answer. The lobby's other
    // properties come from there too.
    ASSERT_EQ(Create(A), "voice-lobby");
    EXPECT_TRUE(LogHas(u"Created lobby has an associated RTC room that was not requested! LobbyId=[voice-lobby]"));
    EXPECT_TRUE(A.Client()->FindLobby(A.User, u"voice-lobby")->RTCRoom);

    // A join answered with a room on a platform without RTC succeeds without one.
    AnswerWithVoiceRoom("join", "0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb", "https://rtc.invalid", TokenA);
    // The join itself must not fail because of a room that cannot be used. The lobby is held as
    // usual and only its room is left out, with a line in the log.
    EXPECT_EQ(JoinById(B, "voice-lobby").Result, TAV_Success);
    EXPECT_TRUE(
        LogHas(u"Joined lobby has an associated RTC room, but RTC is currently disabled! LobbyId=[voice-lobby]"));
    EXPECT_FALSE(B.Client()->FindLobby(B.User, u"voice-lobby")->RTCRoom);
}

// Compares the whole option object sent to the service for each set of game options. The cases are
// created one after the other without an id override, so the payload starts with "options" and
// contains no lobby id.
TEST_F(LobbyClient, CreateOptionsMapOntoTheCreateRequest)
{
    const uint32 Platforms[] = {1, 2};
    const TAV_Lobby_LocalRTCOptions Rtc{1, 0, 0, 0, 0};
    struct FCase
    {
        const char* Name;
        std::function<void(TAV_Lobby_CreateLobbyOptions&)> Change;
        const char* Options;
    };
    const std::vector<FCase> Cases = {
        {"version 3 takes an empty bucket",
         [](auto& O)
         {
             // An empty bucket is refused with the latest version but passes with version 3, so
             // the rule depends on the version the game passes. Invitations are switched off here
             // to see that flag arrive as well.
             O.ApiVersion = 3;
             O.BucketId = "";
             O.bInvitesAllowed = 0;
         },
         "\"maxPlayers\":4,\"shouldAdvertise\":true,\"allowJoinViaPresence\":true,\"allowReadById\":true,"
         "\"allowInvites\":false,\"bucket\":\"\",\"allowMigration\":true,\"allowConferenceRoom\":false,"
         "\"rejoinAfterKick\":\"open\",\"platforms\":{\"allowType\":\"any\"},\"allowCrossplay\":true"},
        {"invite only, joinable via presence, restricted",
         [&](auto& O)
         {
             // Invite only turns off both advertising and reading by id. Joining via presence
             // remains possible only because of the flag set on the next line. Each of the other
             // fields is the opposite of the default, so the payload differs from that of the
             // first case in each of them.
             O.PermissionLevel = TAV_LPL_INVITEONLY;
             O.bAllowJoinViaPresence = 1;
             O.bRejoinAfterKickInviteOnly = 1;
             O.bDisallowMigration = 1;
             O.AllowedPlatformIds = Platforms;
             O.AllowedPlatformIdsCount = 2;
             O.bDisallowCrossplay = 1;
         },
         "\"maxPlayers\":4,\"shouldAdvertise\":false,\"allowJoinViaPresence\":true,\"allowReadById\":false,"
         "\"allowInvites\":true,\"bucket\":\"mode:ffa\",\"allowMigration\":false,\"allowConferenceRoom\":false,"
         "\"rejoinAfterKick\":\"invite_only\",\"platforms\":{\"allowType\":\"restricted\","
         "\"allowedPlatformIds\":[1,2]},\"allowCrossplay\":false"},
        {"join via presence, voice options without a room",
         [&](auto& O)
         {
             O.PermissionLevel = TAV_LPL_JOINVIAPRESENCE;
             O.bAllowJoinViaPresence = 2;
             // The options are valid but no room is requested. They change nothing in the request;
             // the log line checked at the end of the loop is the only sign of them.
             O.LocalRTCOptions = &Rtc;
         },
         "\"maxPlayers\":4,\"shouldAdvertise\":false,\"allowJoinViaPresence\":true,\"allowReadById\":true,"
         "\"allowInvites\":true,\"bucket\":\"mode:ffa\",\"allowMigration\":true,\"allowConferenceRoom\":false,"
         "\"rejoinAfterKick\":\"open\",\"platforms\":{\"allowType\":\"any\"},\"allowCrossplay\":true"},
    };
    for (size_t Index = 0; Index < Cases.size(); ++Index)
    {
        TAV_Lobby_CreateLobbyOptions Options = CreateOptions(A);
        Cases[Index].Change(Options);
        TakeCategoryTexts("LogTAVLobby");
        TAV_Lobby_CreateLobby(A.Lobby(), &Options, nullptr, &OnLobbyCall);
        EXPECT_EQ(Next().Result, TAV_Success) << Cases[Index].Name;
        const std::vector<std::string> Sent = SentFrames("create");
        // The backend's list grows with each case, so after case Index it holds Index + 1 creates.
        // This also shows that each call sent exactly one, and back() is the one just made.
        ASSERT_EQ(Sent.size(), Index + 1);
        EXPECT_EQ(PayloadOf(Sent.back()), std::string("{\"options\":{") + Cases[Index].Options + "}}")
            << Cases[Index].Name;
        if (Options.LocalRTCOptions)
            EXPECT_TRUE(LogHas(u"TAV_Lobby_CreateLobby had LocalRTCOptions set but bEnableRTCRoom was TAV_FALSE, the "
                               u"LocalRTCOptions are ignored."));
    }
}

namespace
{
// One line per callback, in order of firing. All the callbacks of this block write here, so a
// single comparison shows both the kinds and their order.
std::vector<std::string> GFired;
TAV_HLobby GLobbyOfFired = nullptr;
// When it is not 0, OnUpdateFired() removes this registration while the broadcast is still
// running. 0 can mean "off" because it is also what a refused registration returns, so it never
// names a real one.
TAV_NotificationId GRemoveWhileFiring = 0;

// ClientData has to point to an int32 that is still alive when the broadcast comes. The brackets
// make an empty id visible as "[]", while a null one is written as "null".
void OnUpdateFired(const TAV_Lobby_LobbyUpdateReceivedCallbackInfo* Info)
{
    GFired.push_back(std::to_string(*static_cast<int32*>(Info->ClientData)) + " " +
                     (Info->LobbyId ? "[" + std::string(Info->LobbyId) + "]" : std::string("null")));
    if (GRemoveWhileFiring != 0)
        TAV_Lobby_RemoveNotifyLobbyUpdateReceived(GLobbyOfFired, GRemoveWhileFiring);
}
void OnInviteAccepted(const TAV_Lobby_LobbyInviteAcceptedCallbackInfo* Info)
{
    GFired.push_back(std::string("accepted ") + Info->InviteId + " " + Info->LobbyId);
}
void OnInviteRejected(const TAV_Lobby_LobbyInviteRejectedCallbackInfo* Info)
{
    GFired.push_back(std::string("rejected ") + Info->InviteId + " " + Info->LobbyId);
}
void OnMemberStatus(const TAV_Lobby_LobbyMemberStatusReceivedCallbackInfo* Info)
{
    GFired.push_back("status " + std::string(Info->LobbyId) + " " + std::to_string(int32(Info->CurrentStatus)));
}
void OnNativeInvite(const TAV_Lobby_SendLobbyNativeInviteRequestedCallbackInfo* Info)
{
    GFired.push_back("native " + std::to_string(Info->UiEventId) + " " + Info->TargetNativeAccountType + " " +
                     Info->TargetUserNativeAccountId + " " + Info->LobbyId);
}
} // namespace

// Broadcasts are made directly on the client, so the order of registration, removal and firing is
// under the test's control and no tick is needed.
TEST_F(LobbyClient, NotificationRegistrationsTakeVersionOneAndFireInIdOrderOverACopy)
{
    GFired.clear();
    GLobbyOfFired = A.Lobby();
    FLobbyClient& Client = *A.Client();
    int32 First = 1;
    int32 Second = 2;
    // The two versions just outside the only accepted one. Each gives the id 0 and a log line with
    // the number that was passed.
    for (const int32 Version : {0, 2})
    {
        const TAV_Lobby_AddNotifyLobbyUpdateReceivedOptions Old{Version};
        TakeCategoryTexts("LogTAVLobby");
        EXPECT_EQ(TAV_Lobby_AddNotifyLobbyUpdateReceived(A.Lobby(), &Old, &First, &OnUpdateFired), 0u);
        EXPECT_TRUE(LogHas((u"Incompatible TAV_Lobby_AddNotifyLobbyUpdateReceived version specified (" +
                            std::u16string(Version == 0 ? u"0" : u"2") + u"), expected range (1 to 1)")
                               .c_str()));
    }
    EXPECT_EQ(Outcomes(A, u"TAV_Lobby_AddNotifyLobbyUpdateReceived"), (std::vector<uint32>{0, 0, 2, 0, 0}));
    Client.BroadcastLobbyUpdateReceived(u"x");
    EXPECT_TRUE(GFired.empty()) << "a refused registration is never called";

    const TAV_Lobby_AddNotifyLobbyUpdateReceivedOptions Options{TAV_LOBBY_ADDNOTIFYLOBBYUPDATERECEIVED_API_LATEST};
    const TAV_NotificationId One = TAV_Lobby_AddNotifyLobbyUpdateReceived(A.Lobby(), &Options, &First, &OnUpdateFired);
    const TAV_NotificationId Two = TAV_Lobby_AddNotifyLobbyUpdateReceived(A.Lobby(), &Options, &Second, &OnUpdateFired);
    EXPECT_NE(One, 0u);
    // The ids rise with each registration. The expected texts below list the callback of the lower
    // id first.
    EXPECT_GT(Two, One);
    EXPECT_EQ(Outcomes(A, u"TAV_Lobby_AddNotifyLobbyUpdateReceived"), (std::vector<uint32>{0, 0, 2, 0, 0}))
        << "a registration records nothing";

    // The first removes the second while firing: the firing under way still calls it, the next does not.
    GRemoveWhileFiring = Two;
    // Both callbacks run the removal. The first takes the second's registration away, but the
    // round already under way works on a copy and calls it all the same; the second then removes
    // an id that is already gone. Setting the variable back to 0 ends this for the broadcasts that
    // follow.
    Client.BroadcastLobbyUpdateReceived(u"");
    GRemoveWhileFiring = 0;
    EXPECT_EQ(GFired, (std::vector<std::string>{"1 []", "2 []"})) << "an empty lobby id is \"\", not null";
    GFired.clear();
    // Removing an id that is already gone, and the id 0 on the next line, must do nothing. The
    // broadcast below shows that the first registration has survived both.
    TAV_Lobby_RemoveNotifyLobbyUpdateReceived(A.Lobby(), Two);
    TAV_Lobby_RemoveNotifyLobbyUpdateReceived(A.Lobby(), 0);
    Client.BroadcastLobbyUpdateReceived(u"lobby-9");
    EXPECT_EQ(GFired, std::vector<std::string>{"1 [lobby-9]"});
    TAV_Lobby_RemoveNotifyLobbyUpdateReceived(A.Lobby(), One);
    GFired.clear();
    Client.BroadcastLobbyUpdateReceived(u"lobby-9");
    EXPECT_TRUE(GFired.empty());

    // Each kind hands its own record; accepted and rejected invites share one layout.
    const TAV_Lobby_AddNotifyLobbyInviteAcceptedOptions Accepted{1};
    const TAV_Lobby_AddNotifyLobbyInviteRejectedOptions Rejected{1};
    const TAV_Lobby_AddNotifyLobbyMemberStatusReceivedOptions Status{1};
    const TAV_Lobby_AddNotifySendLobbyNativeInviteRequestedOptions Native{1};
    EXPECT_NE(TAV_Lobby_AddNotifyLobbyInviteAccepted(A.Lobby(), &Accepted, nullptr, &OnInviteAccepted), 0u);
    EXPECT_NE(TAV_Lobby_AddNotifyLobbyInviteRejected(A.Lobby(), &Rejected, nullptr, &OnInviteRejected), 0u);
    EXPECT_NE(TAV_Lobby_AddNotifyLobbyMemberStatusReceived(A.Lobby(), &Status, nullptr, &OnMemberStatus), 0u);
    EXPECT_NE(TAV_Lobby_AddNotifySendLobbyNativeInviteRequested(A.Lobby(), &Native, nullptr, &OnNativeInvite), 0u);
    // The invitation callbacks write only the invitation and the lobby, so the test proves that
    // each broadcast reaches its own kind of callback. The kicked status appears as 3 in the text.
    Client.BroadcastLobbyInviteAccepted(u"inv-1", A.User, B.User, u"lobby-1");
    Client.BroadcastLobbyInviteRejected(u"inv-2", A.User, B.User, u"lobby-2");
    Client.BroadcastLobbyMemberStatusReceived(u"lobby-3", B.User, TAV_LMS_KICKED);
    Client.BroadcastSendLobbyNativeInviteRequested(77, A.User, u"steam", u"7656", u"lobby-4");
    EXPECT_EQ(GFired, (std::vector<std::string>{"accepted inv-1 lobby-1", "rejected inv-2 lobby-2", "status lobby-3 3",
                                                "native 77 steam 7656 lobby-4"}));
    static_assert(sizeof(TAV_Lobby_LobbyInviteAcceptedCallbackInfo) ==
                  sizeof(TAV_Lobby_LobbyInviteRejectedCallbackInfo));

    // The voice-room list is emptied by its remove export too.
    RoomChanges.clear();
    const uint64 Room = Client.AddRTCRoomConnectionChangedHandler(
        [this](const FWideString&, FProductUserId, bool, TAV_EResult) { RoomChanges.push_back("called"); });
    // The handler was added through the client and is removed through the export, so both have to
    // use the same list and the same ids.
    TAV_Lobby_RemoveNotifyRTCRoomConnectionChanged(A.Lobby(), Room);
    Client.BroadcastRTCRoomConnectionChanged(u"x", A.User, true, TAV_Success);
    EXPECT_TRUE(RoomChanges.empty());
}

namespace
{
std::vector<std::string> GStatuses;
// The callbacks get a user handle but cannot reach the fixture. A test has to set this before the
// first callback, as any handle that differs from it is written as "B".
TAV_ProductUserId GUserA = nullptr;

// Writes who heard it, the lobby, whom it is about and the status. "A meeting-lobby B 0" means
// that A was told that B joined. The listener's name comes from ClientData, which must point to
// text.
void OnStatusOf(const TAV_Lobby_LobbyMemberStatusReceivedCallbackInfo* Info)
{
    GStatuses.push_back(std::string(static_cast<const char*>(Info->ClientData)) + " " + Info->LobbyId + " " +
                        (Info->TargetUserId == GUserA ? "A" : "B") + " " + std::to_string(int32(Info->CurrentStatus)));
}
} // namespace

// Uses real joins and leaves for the ordinary cases and pushed messages for a kick and for joins
// that change nothing. In the texts, status 0 is a join, 1 a leave and 3 a kick.
TEST_F(LobbyClient, MembersJoiningAndLeavingReachEveryOtherMember)
{
    GStatuses.clear();
    GUserA = A.User.Handle;
    const TAV_Lobby_AddNotifyLobbyMemberStatusReceivedOptions Options{1};
    // The export takes a non-const pointer, so the text needs the cast. OnStatusOf() only reads
    // it, and a string literal lives long enough for any later callback.
    ASSERT_NE(TAV_Lobby_AddNotifyLobbyMemberStatusReceived(A.Lobby(), &Options, const_cast<char*>("A"), &OnStatusOf),
              0u);
    ASSERT_NE(TAV_Lobby_AddNotifyLobbyMemberStatusReceived(B.Lobby(), &Options, const_cast<char*>("B"), &OnStatusOf),
              0u);
    // Searches everything heard so far, not only new lines. A line that can occur twice in a test
    // needs GStatuses cleared before the second wait, or the old one would satisfy it.
    auto Heard = [&](const std::string& Line)
    { return Pump([&] { return std::find(GStatuses.begin(), GStatuses.end(), Line) != GStatuses.end(); }); };
    Create(A, "meeting-lobby");
    const TSharedPointer<FLobbyDetails> Owned = A.Client()->FindLobby(A.User, u"meeting-lobby");
    ASSERT_EQ(JoinById(B, "meeting-lobby").Result, TAV_Success);
    ASSERT_TRUE(Heard("A meeting-lobby B 0"));
    EXPECT_EQ(Owned->CountMembers(), 2u);
    EXPECT_TRUE(Owned->IsMember(B.User));

    ASSERT_EQ(Leave(B, "meeting-lobby").Result, TAV_Success);
    ASSERT_TRUE(Heard("A meeting-lobby B 1"));
    EXPECT_EQ(Owned->CountMembers(), 1u);

    // A kick reaches both: the owner loses the member, the member loses the lobby.
    ASSERT_EQ(JoinById(B, "meeting-lobby").Result, TAV_Success);
    // A has to know of the new join first. Otherwise the pushed kick could reach A while B is not
    // yet in its member list.
    ASSERT_TRUE(Pump([&] { return Owned->CountMembers() == 2u; }));
    GStatuses.clear();
    // The backend passes the one message to both clients. Each decides for itself what it means: A
    // removes a member, B finds its own id in it and drops the lobby. The status of 3 comes from
    // the word in the reason.
    Backend().Control("POST", "/control/lobby-socket/push",
                      "{\"message\":{\"name\":\"memberleft\",\"payload\":{\"lobbyId\":\"meeting-lobby\","
                      "\"puid\":\"0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb\",\"reason\":\"Kicked by the owner\"}}}");
    ASSERT_TRUE(Heard("A meeting-lobby B 3"));
    ASSERT_TRUE(Heard("B meeting-lobby B 3"));
    EXPECT_FALSE(B.Client()->FindLobby(B.User, u"meeting-lobby"));
    EXPECT_FALSE(Owned->IsMember(B.User));

    // Joins of the local user or of a present member change nothing.
    ASSERT_EQ(JoinById(B, "meeting-lobby").Result, TAV_Success);
    ASSERT_TRUE(Pump([&] { return Owned->CountMembers() == 2u; }));
    TakeCategoryTexts("LogTAVLobby");
    // One message for two situations: for A it names the local user, and for B it names a member
    // already present. Each client logs its own line and leaves its list alone.
    Backend().Control("POST", "/control/lobby-socket/push",
                      "{\"message\":{\"name\":\"memberjoined\",\"payload\":{\"lobbyId\":\"meeting-lobby\","
                      "\"puid\":\"0002aaaaaaaaaaaaaaaaaaaaaaaaaaaa\"}}}");
    // Shared by the two waits below. The first may already take the line that the second is
    // looking for, so everything taken is kept and searched again.
    std::vector<std::u16string> Lines;
    auto Logged = [&](const char16_t* Text)
    {
        return Pump(
            [&]
            {
                for (std::u16string& Line : TakeCategoryTexts("LogTAVLobby"))
                    Lines.push_back(std::move(Line));
                return std::any_of(Lines.begin(), Lines.end(),
                                   [&](const std::u16string& Line) { return Line.find(Text) != std::u16string::npos; });
            });
    };
    EXPECT_TRUE(Logged(u"Local user already in lobby"));
    EXPECT_TRUE(Logged(u"Lobby Member joined already exists"));
    EXPECT_EQ(Owned->CountMembers(), 2u);

    // The owner's destroy shuts the lobby under the member: its record waits for recovery and nothing fires.
    GStatuses.clear();
    // Taken before the destroy, so the record's state can be watched whatever the client does with
    // its own reference.
    const TSharedPointer<FLobbyDetails> Joined = B.Client()->FindLobby(B.User, u"meeting-lobby");
    ASSERT_EQ(Destroy(A, "meeting-lobby").Result, TAV_Success);
    ASSERT_TRUE(Pump([&] { return Joined->GetLobbyState() == FLobbyDetails::StateNeedsRecovery; }));
    Pump([] { return false; }, 0.2);
    EXPECT_TRUE(GStatuses.empty());
}

// The change of owner has two halves. The proposed owner accepts with the new lock and becomes
// owner in its own record at once; the others learn of it only from the later "ownershipchange".
// The test plays both messages itself, so the moment between the halves can be examined.
TEST_F(LobbyClient, AProposedOwnerAcceptsWithTheNewLockAndTheOthersFollowTheChange)
{
    GStatuses.clear();
    GUserA = A.User.Handle;
    const TAV_Lobby_AddNotifyLobbyMemberStatusReceivedOptions Options{1};
    TAV_Lobby_AddNotifyLobbyMemberStatusReceived(A.Lobby(), &Options, const_cast<char*>("A"), &OnStatusOf);
    TAV_Lobby_AddNotifyLobbyMemberStatusReceived(B.Lobby(), &Options, const_cast<char*>("B"), &OnStatusOf);
    Create(A, "crown-lobby");
    ASSERT_EQ(JoinById(B, "crown-lobby").Result, TAV_Success);
    const TSharedPointer<FLobbyDetails> Owned = A.Client()->FindLobby(A.User, u"crown-lobby");
    const TSharedPointer<FLobbyDetails> Joined = B.Client()->FindLobby(B.User, u"crown-lobby");
    ASSERT_TRUE(Pump([&] { return Owned->CountMembers() == 2u; }));

    // The proposal goes to the member alone; its answer carries the new lock. This one is made up here, so the
    // service is told to take the answer.
    GStatuses.clear();
    Backend().Control("POST", "/control/lobby-socket/script",
                      "{\"match\":\"acceptownership\",\"count\":1,\"name\":\"success\"}");
    // Given to the client directly, so that only B receives it. The lobby id is in capitals on
    // purpose: the record is found all the same, and the answer sent to the service repeats the id
    // as it came.
    B.Client()->HandleProposeOwnership(B.User,
                                       []
                                       {
                                           FProposeOwnershipNotification Out;
                                           Out.Name = u"proposeownership";
                                           Out.LobbyId = u"CROWN-LOBBY";
                                           Out.NewLock = u"lock-new";
                                           return Out;
                                       }());
    ASSERT_TRUE(Pump([&] { return B.Client()->IsLobbyOwner(B.User, *Joined); }));
    EXPECT_EQ(Narrow(Joined->Lock.GetValue()), "lock-new");
    EXPECT_EQ(PayloadOf(SentFrames("acceptownership").at(0)), "{\"lock\":\"lock-new\",\"lobbyId\":\"CROWN-LOBBY\"}");
    // Only B has been told so far, with status 4 for the promotion. A still considers itself the
    // owner until the message below.
    EXPECT_EQ(GStatuses, std::vector<std::string>{"B crown-lobby B 4"});

    // The change reaches every member: the old owner follows it, the new one already knows.
    Backend().Control("POST", "/control/lobby-socket/push",
                      "{\"message\":{\"name\":\"ownershipchange\",\"payload\":{\"lobbyId\":\"crown-lobby\","
                      "\"owner\":\"0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb\"}}}");
    ASSERT_TRUE(Pump([&] { return Owned->GetOwnerUserId() == B.User; }));
    // The old owner's lock is dropped along with the ownership, since it no longer proves anything
    // to the service.
    EXPECT_FALSE(Owned->HasLock());
    EXPECT_FALSE(A.Client()->IsLobbyOwner(A.User, *Owned));
    // B receives the same message and must not report its promotion a second time. The wait gives
    // such a callback the time to show up before the list is compared.
    Pump([] { return false; }, 0.2);
    EXPECT_EQ(GStatuses, (std::vector<std::string>{"B crown-lobby B 4", "A crown-lobby B 4"}));
    EXPECT_TRUE(B.Client()->IsLobbyOwner(B.User, *Joined));

    // A refused acceptance changes nothing.
    Backend().Control("POST", "/control/lobby-socket/script",
                      "{\"match\":\"acceptownership\",\"count\":1,\"action\":\"error\",\"statusCode\":403,"
                      "\"errorCode\":\"errors.com.vaverazid.lobbies.invalid_lock\"}");
    // A is an ordinary member by now and gets a proposal, but the service refuses its acceptance.
    // Ownership is taken only after the service has agreed, so A's record has to stay as it is.
    A.Client()->HandleProposeOwnership(A.User,
                                       []
                                       {
                                           FProposeOwnershipNotification Out;
                                           Out.Name = u"proposeownership";
                                           Out.LobbyId = u"crown-lobby";
                                           Out.NewLock = u"lock-other";
                                           return Out;
                                       }());
    // Two acceptances in total, B's and this one. Seeing it sent is not enough, so the quiet time
    // after it lets the refusal arrive and be handled.
    ASSERT_TRUE(Pump([&] { return SentFrames("acceptownership").size() == 2; }));
    Pump([] { return false; }, 0.3);
    EXPECT_FALSE(A.Client()->IsLobbyOwner(A.User, *Owned));
    EXPECT_EQ(GStatuses.size(), 2u);
}

namespace
{
// Filled by both the lobby and the member update callbacks, which keeps their common order. Member
// updates carry the extra word "member".
std::vector<std::string> GUpdates;
void OnUpdateOf(const TAV_Lobby_LobbyUpdateReceivedCallbackInfo* Info)
{
    GUpdates.push_back(std::string(static_cast<const char*>(Info->ClientData)) + " " + Info->LobbyId);
}
} // namespace

// One message has two effects. A member takes over what the service says, while the owner, whose
// record is where the settings come from, keeps its own and only logs where the service differs.
// Both are told that the lobby was updated.
TEST_F(LobbyClient, ASettingsChangeIsAppliedByMembersAndOnlyComparedByTheOwner)
{
    GUpdates.clear();
    const TAV_Lobby_AddNotifyLobbyUpdateReceivedOptions Options{1};
    TAV_Lobby_AddNotifyLobbyUpdateReceived(A.Lobby(), &Options, const_cast<char*>("A"), &OnUpdateOf);
    TAV_Lobby_AddNotifyLobbyUpdateReceived(B.Lobby(), &Options, const_cast<char*>("B"), &OnUpdateOf);
    Create(A, "rules-lobby");
    ASSERT_EQ(JoinById(B, "rules-lobby").Result, TAV_Success);
    const TSharedPointer<FLobbyDetails> Owned = A.Client()->FindLobby(A.User, u"rules-lobby");
    const TSharedPointer<FLobbyDetails> Joined = B.Client()->FindLobby(B.User, u"rules-lobby");
    ASSERT_TRUE(Pump([&] { return Owned->CountMembers() == 2u; }));
    // A copy made before the message, because GetSettings() shows the changed record afterwards.
    // The message contains no bucket, and a missing one must not empty the record's.
    const FWideString Bucket = Joined->GetSettings().BucketId;
    TakeCategoryTexts("LogTAVLobby");
    Backend().Control("POST", "/control/lobby-socket/push",
                      "{\"message\":{\"name\":\"lobbysettingschange\",\"payload\":{\"lobbyId\":\"rules-lobby\","
                      "\"settings\":{\"maxPlayers\":8,\"shouldAdvertise\":false,\"allowJoinViaPresence\":true,"
                      "\"allowReadById\":false,\"allowInvites\":false}}}}");
    ASSERT_TRUE(Pump([&] { return GUpdates.size() == 2; }));
    // The two players' callbacks may come in either order, so they are sorted before the
    // comparison.
    std::sort(GUpdates.begin(), GUpdates.end());
    EXPECT_EQ(GUpdates, (std::vector<std::string>{"A rules-lobby", "B rules-lobby"}));

    // The member takes it: invite only, joinable via presence, eight places of which two are taken.
    const FLobbySettings& Applied = Joined->GetSettings();
    // The level is worked out from flags: not advertised and not readable by id means invite only.
    // That joining via presence is still allowed is then kept in a separate flag. The open places
    // are worked out again too: 8 minus 2 members makes 6.
    EXPECT_EQ(Applied.MaxMembers, 8u);
    EXPECT_EQ(Applied.PermissionLevel, TAV_LPL_INVITEONLY);
    EXPECT_TRUE(Applied.bInviteOnlyAllowJoinViaPresence);
    EXPECT_FALSE(Applied.bAllowInvites);
    EXPECT_EQ(Joined->GetAvailableSlots(), 6u);
    EXPECT_TRUE(Applied.BucketId == Bucket) << "the bucket stays";

    // The owner keeps its own and reports each difference.
    EXPECT_EQ(Owned->GetSettings().MaxMembers, 4u);
    EXPECT_EQ(Owned->GetSettings().PermissionLevel, TAV_LPL_PUBLICADVERTISED);
    // Taken once and searched for all four lines, as a second read would find the log empty.
    const std::vector<std::u16string> Logged = TakeCategoryTexts("LogTAVLobby");
    for (const char16_t* Line :
         {u"Lobby backend max members out of sync", u"Lobby backend advertise settings out of sync",
          u"Lobby backend read by id settings out of sync", u"Lobby backend invite settings out of sync"})
    {
        bool bFound = false;
        for (const std::u16string& Text : Logged)
            bFound = bFound || Text.find(Line) != std::u16string::npos;
        EXPECT_TRUE(bFound) << Narrow(FWideString(Line));
    }
    // A publicly advertised lobby allows joining via presence, and so does the message. This is
    // the one setting on which both agree, so no line may appear for it.
    for (const std::u16string& Text : Logged)
        EXPECT_EQ(Text.find(u"jvp settings out of sync"), std::u16string::npos);
}

namespace
{
void OnMemberUpdateOf(const TAV_Lobby_LobbyMemberUpdateReceivedCallbackInfo* Info)
{
    GUpdates.push_back(std::string(static_cast<const char*>(Info->ClientData)) + " member " + Info->LobbyId + " " +
                       (Info->TargetUserId == GUserA ? "A" : "B"));
}
} // namespace

// The same rule as for settings, applied to data: the owner's lobby attributes and each player's
// own member attributes are not overwritten by the service, while everyone else takes them. The
// callbacks fire on both sides in either case.
TEST_F(LobbyClient, DataChangesAreTakenByMembersAndOnlyComparedByTheirHolders)
{
    GUpdates.clear();
    GUserA = A.User.Handle;
    const TAV_Lobby_AddNotifyLobbyUpdateReceivedOptions Lobby{1};
    const TAV_Lobby_AddNotifyLobbyMemberUpdateReceivedOptions Member{1};
    TAV_Lobby_AddNotifyLobbyUpdateReceived(A.Lobby(), &Lobby, const_cast<char*>("A"), &OnUpdateOf);
    TAV_Lobby_AddNotifyLobbyUpdateReceived(B.Lobby(), &Lobby, const_cast<char*>("B"), &OnUpdateOf);
    TAV_Lobby_AddNotifyLobbyMemberUpdateReceived(A.Lobby(), &Member, const_cast<char*>("A"), &OnMemberUpdateOf);
    TAV_Lobby_AddNotifyLobbyMemberUpdateReceived(B.Lobby(), &Member, const_cast<char*>("B"), &OnMemberUpdateOf);
    Create(A, "data-lobby");
    ASSERT_EQ(JoinById(B, "data-lobby").Result, TAV_Success);
    const TSharedPointer<FLobbyDetails> Owned = A.Client()->FindLobby(A.User, u"data-lobby");
    const TSharedPointer<FLobbyDetails> Joined = B.Client()->FindLobby(B.User, u"data-lobby");
    ASSERT_TRUE(Pump([&] { return Owned->CountMembers() == 2u; }));
    auto Logged = [&](const std::vector<std::u16string>& Lines, const char16_t* Text)
    {
        return std::any_of(Lines.begin(), Lines.end(),
                           [&](const std::u16string& Line) { return Line.find(Text) != std::u16string::npos; });
    };

    TakeCategoryTexts("LogTAVLobby");
    // On the wire a key is in capitals and ends in its type: "_s" for text, "_l" for an integer.
    // The record stores it without the ending and finds it without regard to case, so "MAP_s" is
    // looked up as "map".
    Backend().Control("POST", "/control/lobby-socket/push",
                      "{\"message\":{\"name\":\"lobbydatachange\",\"payload\":{\"lobbyId\":\"DATA-LOBBY\","
                      "\"attributes\":{\"MAP_s\":\"harbour\"}}}}");
    ASSERT_TRUE(Pump([&] { return GUpdates.size() == 2; }));
    const FAttributeEntry* Map = Joined->GetSettings().Attributes.Find(u"map");
    ASSERT_NE(Map, nullptr);
    EXPECT_EQ(Narrow(Map->Value.StringValue), "harbour");
    EXPECT_EQ(Owned->GetSettings().Attributes.Num(), 0) << "the owner's record is the truth";
    EXPECT_TRUE(Logged(TakeCategoryTexts("LogTAVLobby"), u"Lobby backend has attributes missing from client"));

    GUpdates.clear();
    // A's own member data, so B stores it and A keeps what it has. This is why A's copy still
    // shows no attributes and a platform of 0 afterwards, although A is told of the update too.
    Backend().Control("POST", "/control/lobby-socket/push",
                      "{\"message\":{\"name\":\"memberdatachange\",\"payload\":{\"lobbyId\":\"data-lobby\","
                      "\"puid\":\"0002aaaaaaaaaaaaaaaaaaaaaaaaaaaa\",\"memberData\":{\"data\":{\"RANK_l\":5},"
                      "\"platformId\":1000}}}}");
    ASSERT_TRUE(Pump([&] { return GUpdates.size() == 2; }));
    std::sort(GUpdates.begin(), GUpdates.end());
    EXPECT_EQ(GUpdates, (std::vector<std::string>{"A member data-lobby A", "B member data-lobby A"}));
    const TSharedPointer<FLobbyMember> Seen = Joined->GetMember(A.User);
    EXPECT_EQ(Seen->GetPlatform(), 1000);
    ASSERT_NE(Seen->GetAttributes().Find(u"rank"), nullptr);
    EXPECT_EQ(Seen->GetAttributes().Find(u"rank")->Value.Int64Value, 5);
    EXPECT_EQ(Owned->GetMember(A.User)->GetAttributeCount(), 0) << "the local member's data is its own";
    EXPECT_EQ(Owned->GetMember(A.User)->GetPlatform(), 0);

    // An unknown member changes nothing and fires nothing.
    GUpdates.clear();
    TakeCategoryTexts("LogTAVLobby");
    Backend().Control("POST", "/control/lobby-socket/push",
                      "{\"message\":{\"name\":\"memberdatachange\",\"payload\":{\"lobbyId\":\"data-lobby\","
                      "\"puid\":\"0002cccccccccccccccccccccccccccc\",\"memberData\":{\"data\":{}}}}}");
    // The log line is the only sign that the message was handled. The lines are collected over the
    // ticks, and once this one is there, the empty callback list proves something.
    std::vector<std::u16string> Lines;
    ASSERT_TRUE(Pump(
        [&]
        {
            for (std::u16string& Line : TakeCategoryTexts("LogTAVLobby"))
                Lines.push_back(std::move(Line));
            return Logged(Lines, u"MemberData update failed on unknown user");
        }));
    EXPECT_TRUE(GUpdates.empty());
}

// Calls the handlers directly on a record made by the test, so each reason can be tried at once
// and without ticks.
TEST_F(LobbyClient, AMembersLeaveReasonGivesItsStatusFirstMatchFirst)
{
    GStatuses.clear();
    GUserA = A.User.Handle;
    const TAV_Lobby_AddNotifyLobbyMemberStatusReceivedOptions Options{1};
    TAV_Lobby_AddNotifyLobbyMemberStatusReceived(A.Lobby(), &Options, const_cast<char*>("A"), &OnStatusOf);
    FLobbyClient& Client = *A.Client();
    const TSharedPointer<FLobbyDetails> Record = Client.AddLobby(A.User, u"reasons");
    // No service answer fills this record, so its size is set by hand.
    Record->GetSettings().MaxMembers = 4;
    // Builds a complete leave message for B. The reason is the only thing that varies between the
    // cases.
    auto Left = [&](const char16_t* Reason)
    {
        FMemberLeftNotification Message;
        Message.Name = u"memberleft";
        Message.LobbyId = u"reasons";
        Message.MemberId = u"0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb";
        Message.Reason = Reason;
        Client.HandleMemberLeft(A.User, Message);
    };
    auto Joined = [&]
    {
        FMemberJoinedNotification Message;
        Message.Name = u"memberjoined";
        Message.LobbyId = u"reasons";
        Message.MemberId = u"0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb";
        Client.HandleMemberJoined(A.User, Message);
    };
    const struct
    {
        const char16_t* Reason;
        // The expected status follows from the words in the reason, without regard to case and
        // with a kick tested before a disconnect. "disconnected, then KICKED" contains both and
        // gives 3, "connection Disconnected" gives 2, "LobbyClosed" gives 5, and a reason with
        // none of them gives the plain leave, 1.
        const char* Heard;
    } Cases[] = {{u"disconnected, then KICKED", "A reasons B 3"},
                 {u"connection Disconnected", "A reasons B 2"},
                 {u"LobbyClosed", "A reasons B 5"},
                 {u"", "A reasons B 1"}};
    for (const auto& Case : Cases)
    {
        GStatuses.clear();
        Joined();
        ASSERT_TRUE(Record->IsMember(B.User));
        EXPECT_EQ(Record->GetMember(B.User)->GetAllowsCrossplay(), 1) << "crossplay unless the member says not";
        // The join just made has fired a status of its own. It is cleared, so that only what the
        // leave fires is compared.
        GStatuses.clear();
        Left(Case.Reason);
        EXPECT_EQ(GStatuses, std::vector<std::string>{Case.Heard}) << Narrow(FWideString(Case.Reason));
        EXPECT_FALSE(Record->IsMember(B.User));
    }

    // While the local user leaves, a member's leave removes it silently.
    Joined();
    GStatuses.clear();
    // The record is in the middle of its own leave. The member list is still kept right, but the
    // game is no longer told about a lobby it is leaving.
    Record->SetLobbyState(FLobbyDetails::StateLeaving);
    Left(u"left");
    EXPECT_FALSE(Record->IsMember(B.User));
    EXPECT_TRUE(GStatuses.empty());
}

// ---- Changing a lobby -----------------------------------------------------------------------------------------------

namespace
{
// Opens a modification and expects it to succeed. The caller owns the handle and has to release it
// with TAV_LobbyModification_Release(). On a failure the handle is still null, and the setters
// then answer with TAV_InvalidParameters.
TAV_HLobbyModification Modify(const FPlayer& Player, const char* LobbyId)
{
    const TAV_Lobby_UpdateLobbyModificationOptions Options{TAV_LOBBY_UPDATELOBBYMODIFICATION_API_LATEST,
                                                           Player.User.Handle, LobbyId};
    TAV_HLobbyModification Handle = nullptr;
    EXPECT_EQ(TAV_Lobby_UpdateLobbyModification(Player.Lobby(), &Options, &Handle), TAV_Success);
    return Handle;
}
// Gives access to what the exports do not show, such as the change mask and applying without the
// service. The handle must be a live one, since the result is used without a check.
FLobbyModification& ModificationOf(TAV_HLobbyModification Handle)
{
    return *ObjectHandleTarget<FLobbyModification>(Handle);
}
// Adds an integer attribute to the lobby or, with bMember, to the local member. Options only
// points to Data, so both are locals that last until the export has returned. The result is handed
// back unchecked because many callers expect a refusal.
TAV_EResult AddInt(TAV_HLobbyModification Handle, const char* Key, int64_t Value, bool bMember = false)
{
    TAV_Lobby_AttributeData Data{TAV_LOBBY_ATTRIBUTEDATA_API_LATEST, Key, {}, TAV_AT_INT64};
    Data.Value.AsInt64 = Value;
    if (bMember)
    {
        const TAV_LobbyModification_AddMemberAttributeOptions Options{2, &Data, TAV_LAT_PUBLIC};
        return TAV_LobbyModification_AddMemberAttribute(Handle, &Options);
    }
    const TAV_LobbyModification_AddAttributeOptions Options{2, &Data, TAV_LAT_PUBLIC};
    return TAV_LobbyModification_AddAttribute(Handle, &Options);
}
// A removal is recorded as a change, whether or not the lobby has such a key; the check against
// the record comes only when the modification is applied.
TAV_EResult Remove(TAV_HLobbyModification Handle, const char* Key, bool bMember = false)
{
    if (bMember)
    {
        const TAV_LobbyModification_RemoveMemberAttributeOptions Options{1, Key};
        return TAV_LobbyModification_RemoveMemberAttribute(Handle, &Options);
    }
    const TAV_LobbyModification_RemoveAttributeOptions Options{1, Key};
    return TAV_LobbyModification_RemoveAttribute(Handle, &Options);
}
TAV_EResult SetMax(TAV_HLobbyModification Handle, uint32_t Max)
{
    const TAV_LobbyModification_SetMaxMembersOptions Options{1, Max};
    return TAV_LobbyModification_SetMaxMembers(Handle, &Options);
}
} // namespace

// Covers the setters one at a time, and first of all that a refused call leaves no mark in the
// modification. Later sections use fresh modifications so that their change masks start at 0.
TEST_F(LobbyClient, ModificationSettersCheckInOrderAndTheLastCallOnAKeyDecides)
{
    const std::string Id = Create(A, "modify-1");
    ASSERT_EQ(JoinById(B, Id.c_str()).Result, TAV_Success);
    TAV_HLobbyModification Owner = Modify(A, Id.c_str());
    ASSERT_NE(Owner, nullptr);

    const TAV_LobbyModification_SetBucketIdOptions Bucket{1, "mode:duo"};
    EXPECT_EQ(TAV_LobbyModification_SetBucketId(nullptr, &Bucket), TAV_InvalidParameters);
    EXPECT_EQ(TAV_LobbyModification_SetBucketId(Owner, nullptr), TAV_InvalidParameters);
    const TAV_LobbyModification_SetBucketIdOptions OldBucket{2, "mode:duo"};
    EXPECT_EQ(TAV_LobbyModification_SetBucketId(Owner, &OldBucket), TAV_IncompatibleVersion);
    EXPECT_TRUE(
        LogHas(u"Incompatible TAV_LobbyModification_SetBucketId version specified (2), expected range (1 to 1)"));
    const TAV_LobbyModification_SetBucketIdOptions EmptyBucket{1, ""};
    EXPECT_EQ(TAV_LobbyModification_SetBucketId(Owner, &EmptyBucket), TAV_InvalidParameters);
    // Four refused calls so far and no change noted. Only the successful call below sets the bit
    // for settings.
    EXPECT_EQ(ModificationOf(Owner).GetChangeMask(), 0u);
    EXPECT_EQ(TAV_LobbyModification_SetBucketId(Owner, &Bucket), TAV_Success);
    EXPECT_EQ(ModificationOf(Owner).GetChangeMask(), uint32(LobbyChange_Settings));

    // Two members: 0 and 65 are invalid, 1 is below the count, 64 is the largest.
    const std::vector<std::pair<uint32_t, TAV_EResult>> MaxCases{
        {0, TAV_InvalidParameters}, {1, TAV_LimitExceeded}, {65, TAV_InvalidParameters}, {64, TAV_Success}};
    // The range is tested before the member count: 0 and 65 are invalid in themselves, while 1 is
    // a possible size that is too small for the two members present.
    for (const auto& [Max, Expected] : MaxCases)
        EXPECT_EQ(SetMax(Owner, Max), Expected) << Max;

    const std::string Key64(64, 'k');
    const std::string Key65(65, 'k');
    // Lobby and member attributes follow the same key rule: 64 characters pass and 65 do not, for
    // adding as well as for removing.
    for (const bool bMember : {false, true})
    {
        EXPECT_EQ(AddInt(Owner, Key64.c_str(), 1, bMember), TAV_Success) << bMember;
        EXPECT_EQ(AddInt(Owner, Key65.c_str(), 1, bMember), TAV_LimitExceeded) << bMember;
        EXPECT_EQ(Remove(Owner, Key64.c_str(), bMember), TAV_Success) << bMember;
        EXPECT_EQ(Remove(Owner, Key65.c_str(), bMember), TAV_LimitExceeded) << bMember;
    }

    // Attribute values: an empty string needs version 2; doubles must be finite.
    TAV_Lobby_AttributeData Text{1, "Name", {}, TAV_AT_STRING};
    Text.Value.AsUtf8 = "";
    TAV_LobbyModification_AddAttributeOptions AddText{1, &Text, TAV_LAT_PUBLIC};
    EXPECT_EQ(TAV_LobbyModification_AddAttribute(Owner, &AddText), TAV_InvalidParameters);
    AddText.ApiVersion = 2;
    EXPECT_EQ(TAV_LobbyModification_AddAttribute(Owner, &AddText), TAV_Success);
    // The three doubles that have no finite value. They fail for the value and not for the key or
    // type, which are valid here.
    for (const double Bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()})
    {
        TAV_Lobby_AttributeData Number{1, "Ratio", {}, TAV_AT_DOUBLE};
        Number.Value.AsDouble = Bad;
        const TAV_LobbyModification_AddMemberAttributeOptions AddNumber{2, &Number, TAV_LAT_PUBLIC};
        EXPECT_EQ(TAV_LobbyModification_AddMemberAttribute(Owner, &AddNumber), TAV_InvalidParameters);
    }
    EXPECT_TRUE(LogHas(u"Invalid parameter TAV_LobbyModification_AddMemberAttributeOptions.Attribute reason: a double "
                       u"value must be finite"));
    TAV_Lobby_AttributeData Typeless{1, "Odd", {}, TAV_EAttributeType(7)};
    const TAV_LobbyModification_AddAttributeOptions AddTypeless{2, &Typeless, TAV_LAT_PUBLIC};
    EXPECT_EQ(TAV_LobbyModification_AddAttribute(Owner, &AddTypeless), TAV_InvalidParameters);
    // The options have version 2, which the calls above have shown to be accepted, but the
    // attribute data inside has version 2 as well, and only version 1 is allowed there. The number
    // in the log line is therefore the data's version, reported under the export's name.
    TAV_Lobby_AttributeData Versioned{2, "Level", {}, TAV_AT_INT64};
    const TAV_LobbyModification_AddAttributeOptions AddVersioned{2, &Versioned, TAV_LAT_PUBLIC};
    EXPECT_EQ(TAV_LobbyModification_AddAttribute(Owner, &AddVersioned), TAV_IncompatibleVersion);
    EXPECT_TRUE(
        LogHas(u"Incompatible TAV_LobbyModification_AddAttribute version specified (2), expected range (1 to 1)"));

    // Platform ids: null with count 0 is an empty list; a null list with a count, or a list without one, is refused.
    TAV_LobbyModification_SetAllowedPlatformIdsOptions Platforms{1, nullptr, 0};
    EXPECT_EQ(TAV_LobbyModification_SetAllowedPlatformIds(Owner, &Platforms), TAV_Success);
    std::vector<uint32_t> Many(300);
    for (uint32_t Index = 0; Index < Many.size(); ++Index)
        Many[Index] = 1000 + Index;
    // The pointer is still null from the call above, so now there is a count without a list.
    // Further down it is the other way round, with a list of 300 and a count of 0, and that has a
    // log line of its own.
    Platforms.AllowedPlatformIdsCount = 300;
    EXPECT_EQ(TAV_LobbyModification_SetAllowedPlatformIds(Owner, &Platforms), TAV_InvalidParameters);
    EXPECT_TRUE(LogHas(u"cannot be null when AllowedPlatformIdsCount is greater than 0"));
    Platforms.AllowedPlatformIds = Many.data();
    Platforms.AllowedPlatformIdsCount = 0;
    EXPECT_EQ(TAV_LobbyModification_SetAllowedPlatformIds(Owner, &Platforms), TAV_InvalidParameters);
    EXPECT_TRUE(LogHas(u"cannot be non null when AllowedPlatformIdsCount is 0"));
    TAV_LobbyModification_Release(Owner);

    // The last call on a key decides, keys compared without regard to case.
    TAV_HLobbyModification Fresh = Modify(A, Id.c_str());
    // Both calls concern one key, as the case does not matter. The mask still shows a change in
    // the attributes afterwards, because the removal that replaced the value is itself a change.
    EXPECT_EQ(AddInt(Fresh, "Level", 3), TAV_Success);
    EXPECT_EQ(Remove(Fresh, "LEVEL"), TAV_Success);
    EXPECT_EQ(ModificationOf(Fresh).GetChangeMask(), uint32(LobbyChange_Attributes));
    TAV_LobbyModification_Release(Fresh);

    // A member: lobby settings are the owner's, his own attributes his; a permission level is only range-checked.
    TAV_HLobbyModification Member = Modify(B, Id.c_str());
    EXPECT_EQ(TAV_LobbyModification_SetBucketId(Member, &Bucket), TAV_Lobby_NotOwner);
    EXPECT_EQ(AddInt(Member, "Skill", 9), TAV_Lobby_NotOwner);
    EXPECT_EQ(AddInt(Member, "Skill", 9, true), TAV_Success);
    EXPECT_EQ(ModificationOf(Member).GetChangeMask(), uint32(LobbyChange_MemberAttributes));
    const TAV_LobbyModification_SetPermissionLevelOptions BadLevel{1, TAV_ELobbyPermissionLevel(3)};
    EXPECT_EQ(TAV_LobbyModification_SetPermissionLevel(Member, &BadLevel), TAV_InvalidParameters);
    // The setter accepts this from a member who is not the owner, because it checks only the
    // range. The ownership is tested when the modification is applied, which is why ApplyToLobby()
    // refuses it below.
    const TAV_LobbyModification_SetPermissionLevelOptions Level{1, TAV_LPL_INVITEONLY};
    EXPECT_EQ(TAV_LobbyModification_SetPermissionLevel(Member, &Level), TAV_Success);
    const TSharedPointer<FLobbyDetails> Held = B.Client()->FindLobby(B.User, u"modify-1");
    EXPECT_EQ(ModificationOf(Member).ApplyToLobby(*Held), TAV_Lobby_NotOwner);
    TAV_LobbyModification_Release(Member);

    // Each refusal above by a setter counts once, a bad permission level not at all.
    EXPECT_EQ(Outcomes(A, u"TAV_LobbyModification_SetMaxMembers")[2], 3u);
    EXPECT_EQ(Outcomes(B, u"TAV_LobbyModification_SetPermissionLevel")[2], 0u);
    // The key of 65 characters and the three doubles that are not finite. The count of 3 for the
    // maximum above comes from the values 0, 1 and 65.
    EXPECT_EQ(Outcomes(A, u"TAV_LobbyModification_AddMemberAttribute")[2], 4u);
    TAV_LobbyModification_Release(nullptr);
}

// Applies modifications straight to a record, without the service, to show that all checks run
// before anything is written. The later parts show that a modification may outlive both the
// conditions it was made under and the lobby itself.
TEST_F(LobbyClient, ApplyingAModificationChecksTheRecordAndLeavesItWholeOnRefusal)
{
    const std::string Id = Create(A, "apply-1");
    TSharedPointer<FLobbyDetails> Record = A.Client()->FindLobby(A.User, u"apply-1");
    ASSERT_TRUE(Record);
    TAV_HLobbyModification Empty = Modify(A, Id.c_str());
    EXPECT_EQ(ModificationOf(Empty).ApplyToLobby(*Record), TAV_NoChange);
    TAV_LobbyModification_Release(Empty);

    // Written directly into the record, which makes 60 attributes without 60 requests.
    for (int Index = 0; Index < 60; ++Index)
        Record->GetSettings().Attributes.AddOrReplace(FWideString(*TavTest::Wide("k" + std::to_string(Index))),
                                                      FAttributeValue::MakeInt64(Index), 0);
    TAV_HLobbyModification Crowd = Modify(A, Id.c_str());
    // Each of these is accepted, as the setters do not know how full the lobby will be. Only
    // applying adds them up: 60 held and 5 new make 65, and that is refused.
    for (int Index = 0; Index < 5; ++Index)
        EXPECT_EQ(AddInt(Crowd, ("new" + std::to_string(Index)).c_str(), Index), TAV_Success);
    // A valid change for the member in the same modification. If applying wrote part by part, this
    // one could get through although the lobby's attributes are refused, and the count of 0 below
    // would fail.
    EXPECT_EQ(AddInt(Crowd, "k0", 99, true), TAV_Success);
    EXPECT_EQ(ModificationOf(Crowd).ApplyToLobby(*Record), TAV_LimitExceeded);
    EXPECT_EQ(Record->GetSettings().Attributes.Num(), 60);
    EXPECT_EQ(Record->GetMember(A.User)->GetAttributeCount(), 0) << "nothing is written on a refusal";
    TAV_LobbyModification_Release(Crowd);

    // A pending maximum below a member count reached later is refused at apply time.
    TAV_HLobbyModification Shrink = Modify(A, Id.c_str());
    // Allowed at this point because A is alone in the lobby. B joins afterwards, so the stored
    // maximum of 1 no longer fits when it is applied.
    EXPECT_EQ(SetMax(Shrink, 1), TAV_Success);
    ASSERT_EQ(JoinById(B, Id.c_str()).Result, TAV_Success);
    ASSERT_TRUE(Pump([&] { return Record->CountMembers() == 2; }));
    EXPECT_EQ(ModificationOf(Shrink).ApplyToLobby(*Record), TAV_InvalidParameters);

    // Once the client drops the record, the setters that test access and apply give TAV_NotFound.
    ASSERT_EQ(Leave(A, Id.c_str()).Result, TAV_Success);
    // The test's own reference would keep the record alive after the client has dropped it. Only
    // when this one is gone too can the modification notice that its lobby no longer exists.
    Record.Reset();
    // ApplyToLobby() needs some record to be called with. The result is still TAV_NotFound,
    // because the modification looks for the lobby it was made for.
    const TSharedPointer<FLobbyDetails> Other = FLobbyDetails::Make(A.Platform, A.User);
    const TAV_LobbyModification_SetInvitesAllowedOptions Invites{1, 1};
    EXPECT_EQ(TAV_LobbyModification_SetInvitesAllowed(Shrink, &Invites), TAV_NotFound);
    EXPECT_EQ(AddInt(Shrink, "Skill", 1, true), TAV_NotFound);
    const TAV_LobbyModification_SetPermissionLevelOptions Level{1, TAV_LPL_JOINVIAPRESENCE};
    EXPECT_EQ(TAV_LobbyModification_SetPermissionLevel(Shrink, &Level), TAV_Success);
    EXPECT_EQ(ModificationOf(Shrink).ApplyToLobby(*Other), TAV_NotFound);
    TAV_LobbyModification_Release(Shrink);
}

namespace
{
// The lobby change requests the backend received, in order.
std::vector<std::string> ChangeRequests()
{
    // Unlike SentFrames(), which looks for one name, this keeps the order between the three kinds
    // of change request. The tests below need that order.
    std::vector<std::string> Out;
    FJsonVariant Document;
    FJsonVariant::ParseWideText(
        TavTest::Wide(TavTest::FTestBackend::Get().Control("GET", "/control/lobby-socket/frames", "")), Document);
    for (const FJsonVariant& Frame : *Document.FindMember(u"frames")->GetArray())
    {
        FWideString Direction, Text;
        Frame.FindMember(u"dir")->TryGetString(Direction);
        Frame.FindMember(u"text")->TryGetString(Text);
        const std::string Narrowed = Narrow(Text);
        for (const char* Name : {"lobbydata", "settings", "memberdata"})
        {
            if (Direction == u"in" && Narrowed.find("\"name\":\"" + std::string(Name) + "\"") != std::string::npos)
                Out.push_back(Name);
        }
    }
    return Out;
}
// A missing key, a value of another type and another number all give false, so it can be used in a
// wait while the attribute has not arrived yet.
bool HasInt(const FAttributeMap& Map, const char16_t* Key, int64 Value)
{
    const FAttributeEntry* Entry = Map.Find(FWideString(Key));
    return Entry && Entry->Value.GetKind() == EAttributeKind::Int64 && Entry->Value.Int64Value == Value;
}
} // namespace

// Updates through the export, compared with what is sent and with what the other player sees.
// Which requests are sent depends on what has changed, and the order is fixed: lobby attributes,
// then settings, then own attributes where these have not already gone along with the lobby
// attributes.
TEST_F(LobbyClient, TwoPlayersUpdateALobbyThroughTheExports)
{
    const std::string Id = Create(A, "update-1");
    ASSERT_EQ(JoinById(B, Id.c_str()).Result, TAV_Success);
    const TSharedPointer<FLobbyDetails> OfA = A.Client()->FindLobby(A.User, u"update-1");
    const TSharedPointer<FLobbyDetails> OfB = B.Client()->FindLobby(B.User, u"update-1");
    ASSERT_TRUE(OfA && OfB);
    // The update does not take over the handle. Each block releases its own afterwards, and the
    // null handle is passed through to see it refused.
    auto Update = [&](const FPlayer& Player, TAV_HLobbyModification Handle)
    {
        const TAV_Lobby_UpdateLobbyOptions Options{TAV_LOBBY_UPDATELOBBY_API_LATEST, Handle};
        TAV_Lobby_UpdateLobby(Player.Lobby(), &Options, nullptr, &OnLobbyCall);
        return Next();
    };

    // The owner's lobby attributes, settings and own attributes: "lobbydata" with his attributes, then "settings".
    TAV_HLobbyModification Owner = Modify(A, Id.c_str());
    EXPECT_EQ(AddInt(Owner, "Map", 7), TAV_Success);
    EXPECT_EQ(SetMax(Owner, 8), TAV_Success);
    EXPECT_EQ(AddInt(Owner, "Skill", 3, true), TAV_Success);
    const FCompletion Done = Update(A, Owner);
    EXPECT_EQ(Done.Result, TAV_Success);
    EXPECT_EQ(Done.LobbyId, Id);
    TAV_LobbyModification_Release(Owner);
    // Three kinds of change but two requests, since A's own attribute travelled inside
    // "lobbydata".
    EXPECT_EQ(ChangeRequests(), (std::vector<std::string>{"lobbydata", "settings"}));
    const std::string Data = PayloadOf(SentFrames("lobbydata").at(0));
    // The owner's lock comes first in the payload. Its value is the service's, so only the
    // beginning is compared, and rfind at position 0 makes that a starts-with test.
    EXPECT_EQ(Data.rfind("{\"lock\":\"lock-", 0), 0u) << Data;
    EXPECT_NE(Data.find("\"lobbyData\":{\"MAP_l\":7},\"memberData\":{\"SKILL_l\":3,\"ALLOWCROSSPLAY_b\":true}"),
              std::string::npos)
        << Data;
    EXPECT_NE(PayloadOf(SentFrames("settings").at(0)).find("\"options\":{\"maxPlayers\":8,"), std::string::npos);
    EXPECT_EQ(OfA->GetSettings().MaxMembers, 8u);
    // Eight places less the two members. The owner's record is already up to date when the
    // callback runs, while B's follows a little later and is waited for.
    EXPECT_EQ(OfA->GetAvailableSlots(), 6u);
    // The member follows through the service's notifications.
    EXPECT_TRUE(Pump(
        [&]
        {
            const TSharedPointer<FLobbyMember> Owned = OfB->GetMember(A.User);
            return HasInt(OfB->GetSettings().Attributes, u"Map", 7) && OfB->GetSettings().MaxMembers == 8 && Owned &&
                   HasInt(Owned->GetAttributes(), u"Skill", 3);
        }));
    // The owner hears his own changes too, his member data with the crossplay flag he sent: nothing is missing.
    EXPECT_FALSE(LogHas(u"Lobby backend has attributes missing from client"));

    // A member changes his own attributes with "memberdata"; lobby changes are the owner's.
    TAV_HLobbyModification Member = Modify(B, Id.c_str());
    EXPECT_EQ(AddInt(Member, "Ready", 1, true), TAV_Success);
    EXPECT_EQ(Update(B, Member).Result, TAV_Success);
    TAV_LobbyModification_Release(Member);
    EXPECT_EQ(PayloadOf(SentFrames("memberdata").at(0)),
              "{\"lobbyId\":\"update-1\",\"data\":{\"READY_l\":1,\"ALLOWCROSSPLAY_b\":true}}");
    EXPECT_TRUE(Pump(
        [&]
        {
            const TSharedPointer<FLobbyMember> Joined = OfA->GetMember(B.User);
            return Joined && HasInt(Joined->GetAttributes(), u"Ready", 1);
        }));
    TAV_HLobbyModification NotOwner = Modify(B, Id.c_str());
    const TAV_LobbyModification_SetPermissionLevelOptions Level{1, TAV_LPL_INVITEONLY};
    EXPECT_EQ(TAV_LobbyModification_SetPermissionLevel(NotOwner, &Level), TAV_Success);
    // The setter above let this through, so the refusal comes from the update itself.
    EXPECT_EQ(Update(B, NotOwner).Result, TAV_Lobby_NotOwner);
    TAV_LobbyModification_Release(NotOwner);

    // Nothing to change, and a bad handle.
    TAV_HLobbyModification Nothing = Modify(A, Id.c_str());
    EXPECT_EQ(Update(A, Nothing).Result, TAV_NoChange);
    TAV_LobbyModification_Release(Nothing);
    // Without a modification there is no lobby to name, so the callback gets a null id.
    const FCompletion NoHandle = Update(A, nullptr);
    EXPECT_EQ(NoHandle.Result, TAV_InvalidParameters);
    EXPECT_TRUE(NoHandle.bNullId);
    EXPECT_TRUE(LogHas(u"Invalid parameter TAV_Lobby_UpdateLobbyOptions.LobbyModificationHandle reason: cannot be "
                       u"null or invalid"));

    // Settings and own attributes without lobby attributes: "settings", then "memberdata".
    const size_t Before = ChangeRequests().size();
    TAV_HLobbyModification Mixed = Modify(A, Id.c_str());
    const TAV_LobbyModification_SetBucketIdOptions Bucket{1, "mode:duo"};
    EXPECT_EQ(TAV_LobbyModification_SetBucketId(Mixed, &Bucket), TAV_Success);
    EXPECT_EQ(AddInt(Mixed, "Skill", 4, true), TAV_Success);
    EXPECT_EQ(Update(A, Mixed).Result, TAV_Success);
    TAV_LobbyModification_Release(Mixed);
    std::vector<std::string> Sent = ChangeRequests();
    // Skips the requests of the earlier parts, so only the two of this update are compared.
    EXPECT_EQ(std::vector<std::string>(Sent.begin() + long(Before), Sent.end()),
              (std::vector<std::string>{"settings", "memberdata"}));
    EXPECT_NE(PayloadOf(SentFrames("settings").back()).find("\"bucket\":\"mode:duo\""), std::string::npos);
    EXPECT_TRUE(Pump(
        [&]
        {
            const TSharedPointer<FLobbyMember> Owned = OfB->GetMember(A.User);
            return Owned && HasInt(Owned->GetAttributes(), u"Skill", 4);
        }));

    // A refused "lobbydata" ends the update with the service's error; "settings" is not sent.
    Backend().Control("POST", "/control/lobby-socket/script",
                      "{\"match\":\"lobbydata\",\"count\":1,\"action\":\"error\",\"statusCode\":403,"
                      "\"errorCode\":\"errors.com.vaverazid.lobbies.invalid_lock\"}");
    TAV_HLobbyModification Refused = Modify(A, Id.c_str());
    EXPECT_EQ(AddInt(Refused, "Map", 8), TAV_Success);
    EXPECT_EQ(SetMax(Refused, 6), TAV_Success);
    // Both a "lobbydata" and a "settings" request would be due. An unchanged count afterwards
    // shows that the refused first one stopped the second.
    const size_t SettingsBefore = SentFrames("settings").size();
    EXPECT_NE(Update(A, Refused).Result, TAV_Success);
    TAV_LobbyModification_Release(Refused);
    EXPECT_EQ(SentFrames("settings").size(), SettingsBefore);

    // Empty id with a null out address: the out address is checked first, without a log line.
    TakeCategoryTexts("LogTAVLobby");
    const TAV_Lobby_UpdateLobbyModificationOptions NoId{1, A.User.Handle, ""};
    EXPECT_EQ(TAV_Lobby_UpdateLobbyModification(A.Lobby(), &NoId, nullptr), TAV_InvalidParameters);
    EXPECT_TRUE(TakeCategoryTexts("LogTAVLobby").empty());
    TAV_HLobbyModification Out = nullptr;
    EXPECT_EQ(TAV_Lobby_UpdateLobbyModification(A.Lobby(), &NoId, &Out), TAV_InvalidParameters);
    EXPECT_TRUE(LogHas(u"Invalid parameter TAV_Lobby_UpdateLobbyModificationOptions.LobbyId reason: cannot be null or "
                       u"empty"));
    const TAV_Lobby_UpdateLobbyModificationOptions Missing{1, A.User.Handle, "missing"};
    EXPECT_EQ(TAV_Lobby_UpdateLobbyModification(A.Lobby(), &Missing, &Out), TAV_NotFound);
    EXPECT_EQ(Out, nullptr);
}

// Promotion and kick have different guards: one promotion at a time for the whole component, but
// one kick at a time for the same target. Two lobbies are needed to show the first, and the second
// lobby later serves for the kick, as A has by then given away the first.
TEST_F(LobbyClient, TheOwnerPromotesAndKicksMembersOneRequestAtATime)
{
    const std::string Id = Create(A, "crew-1");
    Create(A, "crew-2");
    ASSERT_EQ(JoinById(B, Id.c_str()).Result, TAV_Success);
    ASSERT_EQ(JoinById(B, "crew-2").Result, TAV_Success);
    const TSharedPointer<FLobbyDetails> OfA = A.Client()->FindLobby(A.User, u"crew-1");
    const TSharedPointer<FLobbyDetails> OfB = B.Client()->FindLobby(B.User, u"crew-1");
    ASSERT_TRUE(Pump([&] { return OfA->CountMembers() == 2u; }));
    const FProductUserId Stranger = FProductUserId::FromString(u"0002cccccccccccccccccccccccccccc");

    // Checks before any request: bad options, a target outside the lobby, a member who is not the owner.
    const TAV_Lobby_PromoteMemberOptions Old{2, Id.c_str(), A.User.Handle, B.User.Handle};
    TAV_Lobby_PromoteMember(A.Lobby(), &Old, nullptr, &OnLobbyCall);
    EXPECT_EQ(Next().Result, TAV_IncompatibleVersion);
    const TAV_Lobby_KickMemberOptions NoId{1, "", A.User.Handle, B.User.Handle};
    TAV_Lobby_KickMember(A.Lobby(), &NoId, nullptr, &OnLobbyCall);
    EXPECT_EQ(Next().Result, TAV_InvalidParameters);
    // A handle that no user was ever given. It counts as a bad parameter, but the lobby id was
    // fine and is passed back. Stranger, in contrast, is a valid user who is not in the lobby, and
    // that gives TAV_NotFound.
    const TAV_Lobby_KickMemberOptions Unknown{1, Id.c_str(), A.User.Handle,
                                              reinterpret_cast<TAV_ProductUserId>(uintptr_t(0x5eed))};
    TAV_Lobby_KickMember(A.Lobby(), &Unknown, nullptr, &OnLobbyCall);
    const FCompletion UnknownDone = Next();
    EXPECT_EQ(UnknownDone.Result, TAV_InvalidParameters);
    EXPECT_EQ(UnknownDone.LobbyId, Id);
    const TAV_Lobby_KickMemberOptions Outsider{1, Id.c_str(), A.User.Handle, Stranger.Handle};
    TAV_Lobby_KickMember(A.Lobby(), &Outsider, nullptr, &OnLobbyCall);
    EXPECT_EQ(Next().Result, TAV_NotFound);
    const TAV_Lobby_PromoteMemberOptions ByMember{1, Id.c_str(), B.User.Handle, A.User.Handle};
    TAV_Lobby_PromoteMember(B.Lobby(), &ByMember, nullptr, &OnLobbyCall);
    EXPECT_EQ(Next().Result, TAV_Lobby_NotOwner);
    const TAV_Lobby_KickMemberOptions KickByMember{1, Id.c_str(), B.User.Handle, A.User.Handle};
    TAV_Lobby_KickMember(B.Lobby(), &KickByMember, nullptr, &OnLobbyCall);
    EXPECT_EQ(Next().Result, TAV_Lobby_NotOwner);
    // None of the refusals above, not even those that depend on ownership, cost a request to the
    // service.
    EXPECT_TRUE(SentFrames("promotetoowner").empty());
    EXPECT_TRUE(SentFrames("kick").empty());

    // One promotion in flight for the whole component, even for another lobby; a failed one frees the guard.
    ASSERT_TRUE(OfA->Lock.IsSet());
    // Read before the promotion, because A's record loses its lock when the ownership changes. It
    // is needed below to compare the request that was sent.
    const std::string LockOfA = Narrow(OfA->Lock.GetValue());
    Backend().Control("POST", "/control/lobby-socket/script",
                      "{\"match\":\"promotetoowner\",\"count\":1,\"action\":\"error\",\"statusCode\":403,"
                      "\"errorCode\":\"errors.com.vaverazid.lobbies.invalid_lock\"}");
    const TAV_Lobby_PromoteMemberOptions Promote{1, Id.c_str(), A.User.Handle, B.User.Handle};
    const TAV_Lobby_PromoteMemberOptions PromoteOther{1, "crew-2", A.User.Handle, B.User.Handle};
    TAV_Lobby_PromoteMember(A.Lobby(), &Promote, nullptr, &OnLobbyCall);
    // Another lobby with the same owner and target, refused only because the first promotion is
    // still open. Its refusal arrives before the service's error for the first.
    TAV_Lobby_PromoteMember(A.Lobby(), &PromoteOther, nullptr, &OnLobbyCall);
    EXPECT_EQ(Next().Result, TAV_AlreadyPending);
    const FCompletion Failed = Next();
    EXPECT_NE(Failed.Result, TAV_Success);
    EXPECT_EQ(Failed.LobbyId, Id);

    // Then the promotion goes through: the member accepts with the new lock and every member follows.
    TAV_Lobby_PromoteMember(A.Lobby(), &Promote, nullptr, &OnLobbyCall);
    EXPECT_EQ(Next().Result, TAV_Success);
    EXPECT_EQ(PayloadOf(SentFrames("promotetoowner").back()),
              "{\"lock\":\"" + LockOfA + "\",\"lobbyId\":\"crew-1\",\"puid\":\"0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb\"}");
    // Both views have to change: B accepts and becomes owner in its own record, and A learns the
    // new owner from the service.
    EXPECT_TRUE(Pump([&] { return B.Client()->IsLobbyOwner(B.User, *OfB) && OfA->GetOwnerUserId() == B.User; }));
    EXPECT_FALSE(A.Client()->IsLobbyOwner(A.User, *OfA));

    // Kicks: the same target twice waits for the first answer; the kicked member's lobby is gone.
    const TAV_Lobby_KickMemberOptions Kick{1, "crew-2", A.User.Handle, B.User.Handle};
    TAV_Lobby_KickMember(A.Lobby(), &Kick, nullptr, &OnLobbyCall);
    TAV_Lobby_KickMember(A.Lobby(), &Kick, nullptr, &OnLobbyCall);
    EXPECT_EQ(Next().Result, TAV_AlreadyPending);
    EXPECT_EQ(Next().Result, TAV_Success);
    EXPECT_TRUE(Pump([&] { return !B.Client()->FindLobby(B.User, u"crew-2"); }));
    const TSharedPointer<FLobbyDetails> Crew2 = A.Client()->FindLobby(A.User, u"crew-2");
    ASSERT_TRUE(Crew2);
    EXPECT_TRUE(Pump([&] { return !Crew2->IsMember(B.User); }));
    // Five kicks by A: the empty id, the unknown handle, the outsider, the one refused as pending
    // and the one that went through. B's refused kick is counted on B's platform.
    EXPECT_EQ(Outcomes(A, u"TAV_Lobby_KickMember"), (std::vector<uint32>{1, 1, 3, 0, 0}));
    const std::vector<uint32> Promotions = Outcomes(A, u"TAV_Lobby_PromoteMember");
    EXPECT_EQ(Promotions[0], 1u);
    EXPECT_EQ(Promotions[2], 1u);
}

namespace
{
// The platforms' clock runs ahead of the real one by what a test adds: the game's pause costs no real time.
double GPauseOffset = 0.0;
// Stands in place of the platform's time source, which is a plain function pointer without room
// for state, so the offset is a global. The real clock still runs underneath, so ordinary waiting
// works as before.
double PausedSeconds()
{
    return FPlatformClock::Seconds() + GPauseOffset;
}

// The lobby fixture with a clock the test can push forward. The clock is put in place before the
// platforms start and taken away after they are gone, so one platform never sees time jump
// backwards.
class LobbyPause : public LobbyClient
{
protected:
    // Accepts an existing registry, because the LobbyClient suite may have created it earlier in
    // the same process, and this fixture also has to work when it runs alone.
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create()); }
    void SetUp() override
    {
        // Set back first, so that the pause of an earlier test is not added to this one.
        GPauseOffset = 0.0;
        FPlatformClockSeam::SetForTesting(&PausedSeconds, nullptr);
        LobbyClient::SetUp();
    }
    void TearDown() override
    {
        // The base class shuts the platforms down while the replaced clock is still in use. Only
        // then is the real one restored.
        LobbyClient::TearDown();
        FPlatformClockSeam::SetForTesting(nullptr, nullptr);
    }
    // Starts an update without waiting for its result. The modification is released as soon as the
    // call returns, so the update must not need the handle while it is in flight.
    static void UpdateMap(const FPlayer& Player, const char* LobbyId, int64_t Value)
    {
        TAV_HLobbyModification Change = Modify(Player, LobbyId);
        EXPECT_EQ(AddInt(Change, "Map", Value), TAV_Success);
        const TAV_Lobby_UpdateLobbyOptions Options{TAV_LOBBY_UPDATELOBBY_API_LATEST, Change};
        TAV_Lobby_UpdateLobby(Player.Lobby(), &Options, nullptr, &OnLobbyCall);
        TAV_LobbyModification_Release(Change);
    }
};
} // namespace

// The game stops ticking for longer than the sent-message time-out (a loading screen), then updates a lobby and
// creates another in one frame: the first tick's delta is the whole pause, yet each request counts only the time
// since it was sent. One the service never answers still times out.
TEST_F(LobbyPause, RequestsMadeRightAfterAPauseAreTimedFromTheirSend)
{
    const std::string Id = Create(A, "pause-1");
    // Moves the clock 12 seconds on without a tick, so the next tick will see the whole gap at
    // once. The two requests below are made after the jump and before that tick.
    GPauseOffset += 12.0;
    UpdateMap(A, Id.c_str(), 3);
    TAV_Lobby_CreateLobbyOptions Options = CreateOptions(A);
    Options.LobbyId = "pause-2";
    TAV_Lobby_CreateLobby(A.Lobby(), &Options, nullptr, &OnLobbyCall);
    // The first lobby's create, the update and the second create. Next() is not used, since the
    // two answers may come on the same tick.
    ASSERT_TRUE(Pump([] { return GCompletions.size() == 3; }));
    EXPECT_EQ(GCompletions[1].Result, TAV_Success);
    EXPECT_EQ(GCompletions[2].Result, TAV_Success);
    EXPECT_FALSE(LogHas(u"Message timeout: "));
    EXPECT_TRUE(A.Client()->FindLobby(A.User, u"pause-2"));

    Backend().Control("POST", "/control/lobby-socket/script", "{\"match\":\"lobbydata\",\"action\":\"drop\"}");
    UpdateMap(A, Id.c_str(), 4);
    // The request has to be with the service before the clock moves on. Otherwise the jump would
    // again lie before the send, as in the first half, and would not count.
    ASSERT_TRUE(Pump([&] { return SentFrames("lobbydata").size() == 2; }));
    EXPECT_EQ(GCompletions.size(), 3u);
    // This time the jump comes after the send, so it does count for the request, and 11 seconds
    // are enough to let it time out.
    GPauseOffset += 11.0;
    const FCompletion Unanswered = Next();
    EXPECT_EQ(Unanswered.Result, TAV_TimedOut);
    EXPECT_TRUE(LogHas(u"Message timeout: "));
}
