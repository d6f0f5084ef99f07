/// \file The Sessions component through the exported calls, two platforms against the local backend's session
/// store: A creates, updates, starts, ends and destroys a session; B joins it from a SessionDetails handle made from
/// the backend's document; heartbeats, their back-off and recovery on a test clock; the checks of the three handle
/// families and the six operations; session documents read into details; answers that arrive for a record that is
/// gone; session searches (attribute filters, by id, by user, a Find kept past its platform) and the lookups; invites
/// with their cache; the notifications and the overlay's UI events.
#include "Sdk/Services/Sessions/SessionsClient.h"
#include "Core/Containers/NotificationRegistry.h"
#include "Core/Text/Base64.h"
#include "Sdk/Overlay/UI/UIClient.h"
#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Platform/UiEventNotifications.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Sessions/SessionDetails.h"
#include "Sdk/Services/Sessions/SessionsUsage.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"

#include "Support/CountingAllocator.h"
#include "Support/WebOperationTesting.h"

#include "tav_sessions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace Vell::Tarnwick;
using TavTest::FBackendPlatform;
using TavTest::Narrow;
using TavTest::Wide;

namespace
{
// The ids are kept as text as well as handles because the backend's documents and the
// registered-player set name users by text. Tests compare publicPlayers, invite routes and
// RegisteredPlayers with these strings, and compare callback records with the handles.
const char16_t* const UserAText = u"0002aaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const char16_t* const UserBText = u"0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb";

// What one game callback saw.
struct FSeen
{
    // Calls starts at 0 because the waits below watch for it to rise. Result starts as an error,
    // so a callback that never came cannot be read as a success.
    int32 Calls = 0;
    TAV_EResult Result = TAV_UnexpectedError;
    std::string Name;
    std::string Id;
    std::vector<TAV_EResult> All;
};

// The game's strings are copied into the FSeen inside the callback, so the test does not lean on
// how long the record's pointers live. ClientData has to point at an FSeen that outlives the
// operation; since tests keep it on the stack, they have to wait for the answer before they
// return.
void OnUpdate(const TAV_Sessions_UpdateSessionCallbackInfo* Info)
{
    auto* Seen = static_cast<FSeen*>(Info->ClientData);
    ++Seen->Calls;
    Seen->Result = Info->ResultCode;
    Seen->All.push_back(Info->ResultCode);
    // A null pointer becomes the text "(null)", which keeps it apart from an empty string when a
    // test compares names and ids.
    Seen->Name = Info->SessionName ? Info->SessionName : "(null)";
    Seen->Id = Info->SessionId ? Info->SessionId : "(null)";
}

// Serves any callback record that has ClientData and ResultCode. The call site names the record
// type, as in OnResult<TAV_Sessions_JoinSessionCallbackInfo>, so the function pointer matches what
// the exported call expects without a hand-written callback for each operation.
template <typename InfoType> void OnResult(const InfoType* Info)
{
    auto* Seen = static_cast<FSeen*>(Info->ClientData);
    ++Seen->Calls;
    Seen->Result = Info->ResultCode;
    Seen->All.push_back(Info->ResultCode);
}

// Base of the fixtures in this suite. Platform plays user A and SecondPlatform() plays user B,
// both against one backend, so what A does can be checked from B's side and in the requests the
// backend recorded. Nothing progresses by itself: the exported calls only start work, and the
// helpers below tick the platforms until a callback or a state shows up.
class SessionsClientTest : public TavTest::FServiceWireTest
{
protected:
    // Either a fresh registry or one that is already in place passes. Derived fixtures inherit
    // this function and run it again for their own suite in the same process, where Create alone
    // may report that there was nothing left to create.
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create() || FAccountIdRegistry::IsReady()); }

    // The order matters. Extra configuration is added before the base SetUp, after which Platform
    // is in use, so a setting added later would miss the client's start. The user ids are made
    // before anyone is logged in with them, and both platforms have a logged-in user before the
    // test body runs.
    void SetUp() override
    {
        // Derived fixtures fill ExtraConfig in their constructor, which runs before SetUp. For the
        // plain fixture it stays empty and the configuration is left as it is.
        if (!ExtraConfig.empty())
            Config.Add(*Wide(ExtraConfig));
        FServiceWireTest::SetUp();
        UserA = FProductUserId::FromString(FWideString(UserAText));
        UserB = FProductUserId::FromString(FWideString(UserBText));
        LogIn(*Platform, UserA);
        // Unlike the first platform, the second gets its configuration state set by hand here, as
        // MakeServer does for a server, before its user is logged in.
        FBackendPlatform& B = SecondPlatform();
        B.GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        LogIn(B, UserB);
        // Only A's client reads Now. B's client keeps its own clock, which is why the heartbeat
        // tests run on A. The lambda reads the member at each call, so "Now += 30" in a test takes
        // effect at the client's next look at the time.
        A()->SetClockForTesting([this]() { return Now; });
    }
    // Writes the user's login state and the client credential straight into the Connect component.
    // No login request is sent, so the lists of backend requests that tests count hold no login
    // traffic from here.
    static void LogIn(FBackendPlatform& On, FProductUserId User)
    {
        const auto Connect = On.GetComponent<FConnectComponent>();
        Connect->SetLoginStateForTesting(User, FConnectLoginState{u"user-token", 1e12});
        Connect->SetClientCredentialForTesting(
            FConnectClientCredential{EConnectTokenState::Valid, u"client-token-for-tests"});
    }

    TSharedPointer<FSessionsClient> A() const { return Platform->GetComponent<FSessionsClient>(); }
    TSharedPointer<FSessionsClient> B() { return SecondPlatform().GetComponent<FSessionsClient>(); }
    // The exported calls take an opaque handle that is the component's interface pointer under
    // another type. The first test checks that TAV_Platform_GetSessionsInterface hands the game
    // this same value.
    static TAV_HSessions Handle(FBackendPlatform& On)
    {
        return reinterpret_cast<TAV_HSessions>(On.GetInterface<FSessionsClient>());
    }
    // A dedicated server's platform on the same backend; null when it did not start.
    TSharedPointer<FBackendPlatform> MakeServer()
    {
        // The server is not known to TickAll, TickUntil or Settle. A test that uses it has to tick
        // it itself, for example inside the condition it gives to TickUntil, and has to call
        // Shutdown on it at the end.
        auto Server = MakeShared<FBackendPlatform>(Prefixes, Others);
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        Options.IsServer = TAV_TRUE;
        if (!Server->Init(u"Sample Game", u"1.0", 0, &Options))
            return {};
        Server->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        return Server;
    }

    // The second platform is ticked only once it exists. Platform is used without a null check, so
    // a test that has reset it can no longer use this method or the two waits built on it.
    void TickAll()
    {
        Platform->Tick();
        if (Second)
            Second->Tick();
    }
    // Waits in real time, apart from the test clock: up to Seconds on the steady clock, with both
    // platforms ticked about every 2 ms. Moving Now does not shorten or lengthen the wait, and
    // waiting here does not make a heartbeat due on A.
    bool TickUntil(const std::function<bool()>& bDone, double Seconds = 20.0)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64(Seconds * 1000));
        while (!bDone() && std::chrono::steady_clock::now() < Deadline)
        {
            TickAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The condition is read once more after the loop, so an answer that arrived in the very
        // last tick before the deadline still counts. It is therefore evaluated several times and
        // should have no side effects that add up, other than ticking a further platform.
        return bDone();
    }
    // For checks that something does not happen, where there is no condition to wait for. It gives
    // late work a fixed chance to run: 40 steps of 5 ms are at least 200 ms, Settle(10) is at
    // least 50 ms. It ticks the platforms but leaves Now where it is.
    void Settle(int32 Ticks = 40)
    {
        for (int32 Step = 0; Step < Ticks; ++Step)
        {
            TickAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Reading the lines also removes them. Tests use that twice: a call whose result is dropped
    // clears older lines before a step, and the next call returns only what the step logged.
    std::vector<std::u16string> TakeSessionLines()
    {
        // Log lines may still wait in the redirector's queue. Without the flush a line written
        // just before would be missed here and turn up in a later call, where it could satisfy the
        // wrong check.
        FLogRedirector::Get().FlushQueuedLines();
        std::vector<std::u16string> Out;
        for (TavTest::FCapturedLogLine& Line : Device.TakeLines())
        {
            // Lines of other categories are taken from the device too and thrown away. A test that
            // needs another category or the verbosity has to read the device itself and not call
            // this first.
            if (Line.Category == "LogTAVSessions")
                Out.push_back(std::move(Line.Text));
        }
        return Out;
    }
    // Looks for a part of a line, so a check can leave out changing parts such as a duration. For
    // a check that a line is absent, a short text is the stricter one, because it matches more
    // lines.
    static bool Contains(const std::vector<std::u16string>& Lines, const std::u16string& Text)
    {
        for (const std::u16string& Line : Lines)
        {
            if (Line.find(Text) != std::u16string::npos)
                return true;
        }
        return false;
    }

    // A creation handle for Name with bucket "mode:eu", MaxPlayers 4 and user A, at version 5.
    TAV_HSessionModification CreationHandle(const char* Name, TAV_EResult* OutResult = nullptr, uint32 Max = 4)
    {
        // Value-initialised, so every field not set below is zero or null: no session id override,
        // no presence, no platform list. Making the handle only prepares a session; it reaches the
        // backend when the handle is given to UpdateSession. The caller owns the returned handle
        // and releases it.
        TAV_Sessions_CreateSessionModificationOptions Options{};
        Options.ApiVersion = 5;
        Options.SessionName = Name;
        Options.BucketId = "mode:eu";
        Options.MaxPlayers = Max;
        Options.LocalUserId = UserA.Handle;
        TAV_HSessionModification Made = nullptr;
        const TAV_EResult Result = TAV_Sessions_CreateSessionModification(Handle(*Platform), &Options, &Made);
        // A refusal is returned as a null handle, with the reason only in OutResult. Callers that
        // pass no OutResult check the handle itself.
        if (OutResult)
            *OutResult = Result;
        return Made;
    }
    // UpdateSession with the handle; ticks until the callback (the final one) came.
    FSeen RunUpdate(FBackendPlatform& On, TAV_HSessionModification Modification)
    {
        // Seen lives on this stack frame and its address is given to the SDK as client data, so
        // the function waits for the final callback before it returns the copy.
        FSeen Seen;
        const TAV_Sessions_UpdateSessionOptions Options{1, Modification};
        TAV_Sessions_UpdateSession(Handle(On), &Options, &Seen, &OnUpdate);
        // The exported call may not answer from inside itself: the callback has to come from a
        // later tick. Since no tick has run yet at this point, any call counted here came from
        // within UpdateSession.
        EXPECT_EQ(Seen.Calls, 0) << "called back inside the call";
        // TAV_OperationWillRetry is an interim result that is followed by another callback, so it
        // does not end the wait. An answer of "will retry" and then success leaves Calls at 2 and
        // Result at TAV_Success.
        EXPECT_TRUE(TickUntil([&] { return Seen.Calls > 0 && Seen.Result != TAV_OperationWillRetry; }));
        return Seen;
    }
    // Creates "Game" on A and waits for its answer.
    std::string CreateGame(const char* Name = "Game")
    {
        // EXPECT is used in these helpers instead of ASSERT because gtest's ASSERT macros return
        // without a value and so do not compile in a function that returns one. After a failure
        // the helper goes on and hands back whatever the callback left.
        const TAV_HSessionModification Modification = CreationHandle(Name);
        EXPECT_NE(Modification, nullptr);
        const FSeen Seen = RunUpdate(*Platform, Modification);
        TAV_SessionModification_Release(Modification);
        // On failure the message prints the requests the backend received, which shows whether the
        // creation was sent at all and with what body.
        EXPECT_EQ(Seen.Result, TAV_Success) << Backend().Requests();
        return Seen.Id;
    }
    // Both template types are deduced from the exported function's pointer, so passing
    // &TAV_Sessions_StartSession is enough to pick the fitting OnResult instance. It fits
    // operations whose callback is judged by its result code alone; Start, End and Destroy are
    // thin wrappers over it.
    template <typename OptionsType, typename InfoType>
    FSeen RunSimple(void (*Call)(TAV_HSessions, const OptionsType*, void*, void (*)(const InfoType*)),
                    FBackendPlatform& On, const OptionsType& Options)
    {
        FSeen Seen;
        Call(Handle(On), &Options, &Seen, &OnResult<InfoType>);
        EXPECT_TRUE(TickUntil([&] { return Seen.Calls > 0 && Seen.Result != TAV_OperationWillRetry; }));
        return Seen;
    }
    FSeen Start(FBackendPlatform& On, const char* Name)
    {
        return RunSimple(&TAV_Sessions_StartSession, On, TAV_Sessions_StartSessionOptions{1, Name});
    }
    FSeen End(FBackendPlatform& On, const char* Name)
    {
        return RunSimple(&TAV_Sessions_EndSession, On, TAV_Sessions_EndSessionOptions{1, Name});
    }
    FSeen Destroy(FBackendPlatform& On, const char* Name)
    {
        return RunSimple(&TAV_Sessions_DestroySession, On, TAV_Sessions_DestroySessionOptions{1, Name});
    }
    // Returns a handle the caller has to release. It is a view of the live record, so a test can
    // take it once and read later states through it, even after the session has been destroyed.
    TAV_HActiveSession ActiveHandle(FBackendPlatform& On, const char* Name)
    {
        const TAV_Sessions_CopyActiveSessionHandleOptions Options{1, Name};
        TAV_HActiveSession Out = nullptr;
        EXPECT_EQ(TAV_Sessions_CopyActiveSessionHandle(Handle(On), &Options, &Out), TAV_Success);
        return Out;
    }
    // The info record is a copy that has to be released, which is done here so tests can ask for
    // the state inline. A failed copy gives -1, and a check against a real state then fails with
    // that value in its message.
    static int32 StateOf(TAV_HActiveSession Active)
    {
        const TAV_ActiveSession_CopyInfoOptions Options{1};
        TAV_ActiveSession_Info* Info = nullptr;
        if (TAV_ActiveSession_CopyInfo(Active, &Options, &Info) != TAV_Success)
            return -1;
        const int32 State = Info->State;
        TAV_ActiveSession_Info_Release(Info);
        return State;
    }
    // The backend's document of a session, as a SessionDetails handle.
    TAV_HSessionDetails DetailsFromBackend(const std::string& SessionId)
    {
        // Fetches the session straight from the backend over HTTP and turns it into details with
        // the same two steps a response goes through: read the model, then apply its public part.
        // This lets a join be tested without depending on the search.
        const FJsonVariant Json =
            TavTest::ParseWebJson(Backend().Control("GET", "/v1/deployment-1/sessions/" + SessionId, ""));
        FSessionResponseModel Model;
        EXPECT_TRUE(FSessionResponseModel::ReadJson(Json, Model));
        FSessionDetails Details;
        // The details start without a session id, so they take the one in the document. Details
        // that already carry an id accept only a document with the same id.
        EXPECT_TRUE(ApplyBackendSessionToDetails(Model.PublicData, Details));
        return MakeSessionDetailsHandle(Details);
    }
    // The backend records a request's body as text inside its own JSON, so it has to be parsed a
    // second time before its members can be read.
    static FJsonVariant BodyOf(const FJsonVariant& Sent) { return TavTest::ParseWebJson(Member(Sent, u"body")); }
    static std::string HeaderOf(const FJsonVariant& Sent, const char16_t* Name)
    {
        return Member(Sent.GetMember(u"headers"), Name);
    }
    // A member that is missing or not a number gives -1. That keeps a sent 0 apart from an absent
    // field: the empty-only search expects maxCurrentPlayers to be exactly 0 and would see -1 if
    // it had not been sent.
    static int32 IntMember(const FJsonVariant& Value, const char16_t* Name)
    {
        int32 Out = -1;
        Value.GetMember(Name).TryGetInt32(Out);
        return Out;
    }

    // Calls of ApiName under "SessionsClient" with Outcome (2: invalid usage).
    uint64 UsageCount(const char16_t* ApiName, int32 Outcome) const
    {
        // Outcome indexes the counts of one API name; tests also read 0 for successes and 3 for a
        // throttled registration. A name that has not been counted, or missing metrics, gives 0,
        // so most checks take the value before a step and expect it to have grown by the number of
        // refused calls.
        const auto Metrics = GetOrCreateSessionsUsageMetrics(Platform);
        if (!Metrics)
            return 0;
        for (const auto& Pair : Metrics->Counters)
        {
            if (Pair.Key.First.EqualsIgnoreCase(u"SessionsClient") && Pair.Key.Second.EqualsIgnoreCase(ApiName))
                return Pair.Value.Counts[Outcome];
        }
        return 0;
    }

    // Text of additional configuration sections. It has an effect only if it is filled before
    // SetUp runs.
    std::string ExtraConfig;
    // Seconds on A's test clock. It moves only when a test adds to it, which makes heartbeat times
    // exact however long the test really takes.
    double Now = 5000.0;
    FProductUserId UserA;
    FProductUserId UserB;
};
} // namespace

// ---- Create, update, start, end, destroy ----------------------------------------------------------------------------

TEST_F(SessionsClientTest, CreateUpdateStartEndAndDestroyAgainstTheBackend)
{
    // The game's handle of the interface is the component's.
    const uint64 Held = GHandleTableOf<FVaveRazidPlatform>.Add(Platform.Get(), nullptr);
    // The platform was put into the handle table by hand just for this question and is taken out
    // again right after, because the rest of the test works with the component's handle directly.
    EXPECT_EQ(TAV_Platform_GetSessionsInterface(HandleFromValue<TAV_HPlatform>(Held)), Handle(*Platform));
    GHandleTableOf<FVaveRazidPlatform>.Remove(Held);
    TAV_HSessionModification Creation = CreationHandle("Game");
    ASSERT_NE(Creation, nullptr);
    // A 64-bit integer attribute. In the backend's document the key is upper-cased and gets a
    // suffix for its type, so level with 7 is looked up below as LEVEL_l with 7.
    const TAV_Sessions_AttributeData Level{1, "level", {.AsInt64 = 7}, TAV_AT_INT64};
    const TAV_SessionModification_AddAttributeOptions AddLevel{2, &Level, TAV_SAAT_Advertise};
    ASSERT_EQ(TAV_SessionModification_AddAttribute(Creation, &AddLevel), TAV_Success);
    // The host address is no field of its own in the request. It travels among the attributes, as
    // ADDRESS_s, and is checked there.
    const TAV_SessionModification_SetHostAddressOptions Address{1, "10.0.0.1:7777"};
    ASSERT_EQ(TAV_SessionModification_SetHostAddress(Creation, &Address), TAV_Success);
    const uint32 Three[] = {3};
    const TAV_SessionModification_SetAllowedPlatformIdsOptions Platforms{1, Three, 1};
    ASSERT_EQ(TAV_SessionModification_SetAllowedPlatformIds(Creation, &Platforms), TAV_Success);

    // The session comes into being here, not when the handle was made. Attributes, address and
    // platform list set on the handle all go out in this one creation request.
    const FSeen Created = RunUpdate(*Platform, Creation);
    TAV_SessionModification_Release(Creation);
    ASSERT_EQ(Created.Result, TAV_Success) << Backend().Requests();
    // One callback in all, so the creation was answered without an interim retry result.
    EXPECT_EQ(Created.Calls, 1);
    EXPECT_EQ(Created.Name, "Game");
    ASSERT_FALSE(Created.Id.empty());
    const std::vector<FJsonVariant> Creates = TavTest::BackendRequestsOf(u"sessions-create");
    ASSERT_EQ(Creates.size(), 1u);
    EXPECT_EQ(Member(Creates[0], u"raw_path"), "/v1/deployment-1/sessions");
    const FJsonVariant CreateBody = BodyOf(Creates[0]);
    EXPECT_EQ(Member(CreateBody, u"bucket"), "mode:eu");
    EXPECT_EQ(IntMember(CreateBody.GetMember(u"settings"), u"maxPublicPlayers"), 4);
    // Checks the two conversions on the way out: the key's case and the type suffix. The game
    // wrote "level", the backend sees LEVEL_l.
    EXPECT_EQ(IntMember(CreateBody.GetMember(u"attributes"), u"LEVEL_l"), 7);
    EXPECT_EQ(Member(CreateBody.GetMember(u"attributes"), u"ADDRESS_s"), "10.0.0.1:7777");

    // The answer's lock is kept, the state follows "started" (false), the details are the backend's.
    const TSharedPointer<FActiveSession> Record = A()->FindNamedSession(FWideString(u"GAME"));
    ASSERT_TRUE(Record);
    // The lock comes from the creator's answer and marks this client as the one that may change
    // the backend's record. Later steps send it as a header; a record without one completes its
    // operations locally.
    EXPECT_TRUE(Record->HasSessionLock());
    EXPECT_EQ(Narrow(Record->GetSessionId()), Created.Id);
    // Named "game" here and "GAME" in the lookup above, while the session was created as "Game":
    // session names are matched without regard to case on both paths.
    const TAV_HActiveSession Active = ActiveHandle(*Platform, "game");
    EXPECT_EQ(StateOf(Active), TAV_OSS_Pending);
    // Copied now so the requests for update, start and destroy can each be compared with the lock
    // the creation was given.
    const std::string Lock = Narrow(Record->GetSessionLock());

    // Update: max players, one attribute removed, one platform more (appended to the settings' list).
    const TAV_Sessions_UpdateSessionModificationOptions UpdateOptions{1, "Game"};
    TAV_HSessionModification Update = nullptr;
    ASSERT_EQ(TAV_Sessions_UpdateSessionModification(Handle(*Platform), &UpdateOptions, &Update), TAV_Success);
    const TAV_SessionModification_SetMaxPlayersOptions Six{1, 6};
    ASSERT_EQ(TAV_SessionModification_SetMaxPlayers(Update, &Six), TAV_Success);
    // The attribute was added as "level" and is removed as "LEVEL", so the removal has to find its
    // key without regard to case.
    const TAV_SessionModification_RemoveAttributeOptions RemoveLevel{1, "LEVEL"};
    ASSERT_EQ(TAV_SessionModification_RemoveAttribute(Update, &RemoveLevel), TAV_Success);
    const uint32 Five[] = {5};
    const TAV_SessionModification_SetAllowedPlatformIdsOptions MorePlatforms{1, Five, 1};
    ASSERT_EQ(TAV_SessionModification_SetAllowedPlatformIds(Update, &MorePlatforms), TAV_Success);
    // Clears the recorded requests, so the count of upserts below covers only this update.
    Backend().Clear();
    const FSeen Updated = RunUpdate(*Platform, Update);
    TAV_SessionModification_Release(Update);
    EXPECT_EQ(Updated.Result, TAV_Success);
    EXPECT_EQ(Updated.Id, Created.Id);
    const std::vector<FJsonVariant> Upserts = TavTest::BackendRequestsOf(u"sessions-upsert");
    ASSERT_EQ(Upserts.size(), 1u);
    EXPECT_EQ(Member(Upserts[0], u"method"), "PUT");
    EXPECT_EQ(HeaderOf(Upserts[0], u"x-vell-locks"), Lock);
    const FJsonVariant UpdateBody = BodyOf(Upserts[0]);
    EXPECT_EQ(IntMember(UpdateBody.GetMember(u"settings"), u"maxPublicPlayers"), 6);
    // The update sends the session as a whole with PUT. A removed attribute is therefore simply
    // absent from the body, and reading the absent member gives null.
    EXPECT_TRUE(UpdateBody.GetMember(u"attributes").GetMember(u"LEVEL_l").IsNull());
    const FJsonVariant& Ids =
        UpdateBody.GetMember(u"settings").GetMember(u"platforms").GetMember(u"allowedPlatformIds");
    ASSERT_TRUE(Ids.GetArray());
    // Setting the platform list on an update adds to what the session has: the creation's 3 and
    // the update's 5 make two entries, in the body as well as in the local settings checked next.
    ASSERT_EQ(Ids.GetArray()->Num(), 2);
    ASSERT_EQ(Record->GetSettings().AllowedPlatformIds.Num(), 2);
    EXPECT_EQ(Record->GetSettings().AllowedPlatformIds[0], 3u);
    EXPECT_EQ(Record->GetSettings().AllowedPlatformIds[1], 5u);

    // An update handle without a change.
    ASSERT_EQ(TAV_Sessions_UpdateSessionModification(Handle(*Platform), &UpdateOptions, &Update), TAV_Success);
    // A handle with nothing set on it is answered with TAV_NoChange. The answer still comes
    // through the callback in a later tick, which RunUpdate checks.
    EXPECT_EQ(RunUpdate(*Platform, Update).Result, TAV_NoChange);
    TAV_SessionModification_Release(Update);

    // The state table: start, start again, end, end again, start after end.
    Backend().Clear();
    // Drops the lines of the steps before, so the refusals looked for below can only come from the
    // calls that follow.
    TakeSessionLines();
    EXPECT_EQ(Start(*Platform, "Game").Result, TAV_Success);
    EXPECT_EQ(StateOf(Active), TAV_OSS_InProgress);
    ASSERT_EQ(TavTest::BackendRequestsOf(u"sessions-start").size(), 1u);
    EXPECT_EQ(HeaderOf(TavTest::BackendRequestsOf(u"sessions-start")[0], u"x-vell-locks"), Lock);
    // The refusal comes from the local state table, with a line that names the session and its
    // state. A session in progress has to be ended before it can be started again.
    EXPECT_EQ(Start(*Platform, "Game").Result, TAV_InvalidState);
    EXPECT_TRUE(Contains(TakeSessionLines(), u"Can't start an online session (Game) in state TAV_OSS_InProgress"));
    EXPECT_EQ(End(*Platform, "Game").Result, TAV_Success);
    EXPECT_EQ(StateOf(Active), TAV_OSS_Ended);
    // Still one stop request; the second End further down is refused for the state the first one
    // left.
    EXPECT_EQ(TavTest::BackendRequestsOf(u"sessions-stop").size(), 1u);
    EXPECT_EQ(End(*Platform, "Game").Result, TAV_InvalidState);
    EXPECT_TRUE(Contains(TakeSessionLines(), u"Can't end an online session (Game) in state TAV_OSS_Ended"));
    // From Ended a start is allowed, so the cycle of start and end can be repeated on one session.
    EXPECT_EQ(Start(*Platform, "Game").Result, TAV_Success);
    // Each request raises the pending count and its answer lowers it. A refused call may not leave
    // it raised either, or the record would look busy for good.
    EXPECT_EQ(Record->Backend.PendingRequestCount, 0);

    // Destroy: the backend record goes, the handle keeps the record's last values.
    EXPECT_EQ(Destroy(*Platform, "Game").Result, TAV_Success);
    EXPECT_FALSE(A()->FindNamedSession(FWideString(u"Game")));
    ASSERT_EQ(TavTest::BackendRequestsOf(u"sessions-delete").size(), 1u);
    // The delete carries the lock as well; it is the same value the creation was given.
    EXPECT_EQ(HeaderOf(TavTest::BackendRequestsOf(u"sessions-delete")[0], u"x-vell-locks"), Lock);
    EXPECT_NE(Backend().Control("GET", "/v1/deployment-1/sessions/" + Created.Id, "").find("session_not_found"),
              std::string::npos);
    // The name is no longer found, yet the handle still answers, because it keeps the record
    // itself alive. The last state it shows is Destroying, and the player count is still readable.
    EXPECT_EQ(StateOf(Active), TAV_OSS_Destroying);
    const TAV_ActiveSession_GetRegisteredPlayerCountOptions CountOptions{1};
    EXPECT_EQ(TAV_ActiveSession_GetRegisteredPlayerCount(Active, &CountOptions), 0u);
    // The record left the name table with the first Destroy, so the second finds no session of
    // that name. It is answered as not found and not as an invalid state.
    EXPECT_EQ(Destroy(*Platform, "Game").Result, TAV_NotFound);
    TAV_ActiveSession_Release(Active);
}

TEST_F(SessionsClientTest, TheCreationAnswersStartedStateMakesTheSessionInProgress)
{
    // Replaces the backend's answer to one creation. The body repeats the full document with
    // "started" set to true and its own id and lock, so the checks below can tell values taken
    // from the answer from values the client made up.
    Backend().Inject(
        "sessions-create", 1, 200,
        TavTest::JsonString("{\"publicData\":{\"deployment\":\"deployment-1\",\"id\":\"started-1\","
                            "\"bucket\":\"mode:eu\",\"settings\":{\"maxPublicPlayers\":4,\"allowInvites\":true,"
                            "\"shouldAdvertise\":true,\"allowReadById\":true,\"allowJoinViaPresence\":true,"
                            "\"allowJoinInProgress\":false,\"allowConferenceRoom\":false,"
                            "\"checkSanctions\":false,\"allowMigration\":false,\"rejoinAfterKick\":\"\"},"
                            "\"totalPlayers\":0,\"openPublicPlayers\":4,\"publicPlayers\":[],"
                            "\"started\":true,\"attributes\":{}},"
                            "\"privateData\":{\"index\":1,\"lock\":\"injected-lock\",\"invites\":[],"
                            "\"historicalPlayers\":[]}}"));
    // The id handed to the callback is the one in the answer. CreateGame also expects the
    // operation to succeed.
    EXPECT_EQ(CreateGame(), "started-1");
    const TSharedPointer<FActiveSession> Record = A()->FindNamedSession(FWideString(u"Game"));
    ASSERT_TRUE(Record);
    // The state after a creation follows the answer's "started" member. The first test covers
    // false, which gives Pending; here true gives InProgress without any call to start the
    // session.
    EXPECT_EQ(Record->State, SessionState_InProgress);
    EXPECT_EQ(Narrow(Record->GetSessionLock()), "injected-lock");
}

// ---- A joined session -----------------------------------------------------------------------------------------

TEST_F(SessionsClientTest, BJoinsFromADetailsHandleAndItsSessionCompletesLocally)
{
    // A creates the session and holds its lock. B then gets the public document only, which
    // carries no lock.
    const std::string SessionId = CreateGame();
    const TAV_HSessionDetails Details = DetailsFromBackend(SessionId);
    ASSERT_NE(Details, nullptr);
    FSeen Joined;
    // Presence is switched on for this join. The last field is changed below to separate the two
    // reasons for which a further join is refused.
    TAV_Sessions_JoinSessionOptions Join{2, "Joined", Details, UserB.Handle, 1};
    TAV_Sessions_JoinSession(Handle(SecondPlatform()), &Join, &Joined, &OnResult<TAV_Sessions_JoinSessionCallbackInfo>);
    EXPECT_EQ(Joined.Calls, 0);
    ASSERT_TRUE(TickUntil([&] { return Joined.Calls > 0; }));
    EXPECT_EQ(Joined.Result, TAV_Success);
    EXPECT_EQ(Joined.Calls, 1);
    // The document is fetched from the backend again, so the check covers what the backend stored
    // and not just what B's client believes.
    const FJsonVariant Held =
        TavTest::ParseWebJson(Backend().Control("GET", "/v1/deployment-1/sessions/" + SessionId, ""));
    const FJsonElementArray* Players = Held.GetMember(u"publicData").GetMember(u"publicPlayers").GetArray();
    ASSERT_TRUE(Players && Players->Num() == 1);
    FWideString Player;
    EXPECT_TRUE((*Players)[0].TryGetString(Player));
    EXPECT_EQ(Player, FWideString(UserBText));

    const TSharedPointer<FActiveSession> Record = B()->FindNamedSession(FWideString(u"Joined"));
    ASSERT_TRUE(Record);
    // A joiner gets no lock. Everything in the second half of this test follows from that: update,
    // start, end and destroy succeed on B without a request.
    EXPECT_FALSE(Record->HasSessionLock());
    EXPECT_EQ(Record->State, SessionState_Pending);
    // Joining with presence puts the local user into the record's presence set. The later refusal
    // of a second presence session depends on this entry.
    EXPECT_TRUE(Record->PresenceUsers.Contains(UserB.Handle));

    // A second join of the name, after the permission answer and the rate check.
    Join.bPresenceEnabled = 0;
    FSeen Again;
    TAV_Sessions_JoinSession(Handle(SecondPlatform()), &Join, &Again, &OnResult<TAV_Sessions_JoinSessionCallbackInfo>);
    // The refusal is about the name alone, since presence was switched off for this attempt. The
    // first join of this name has to have completed, or the test would meet a join still running.
    ASSERT_TRUE(TickUntil([&] { return Again.Calls > 0; }));
    EXPECT_EQ(Again.Result, TAV_Sessions_SessionAlreadyExists);
    // Presence for a user who has a presence session.
    Join.SessionName = "Other";
    // A free name with presence on leaves only one ground for refusal: B already has a presence
    // session under "Joined".
    Join.bPresenceEnabled = 1;
    FSeen Presence;
    TAV_Sessions_JoinSession(Handle(SecondPlatform()), &Join, &Presence,
                             &OnResult<TAV_Sessions_JoinSessionCallbackInfo>);
    ASSERT_TRUE(TickUntil([&] { return Presence.Calls > 0; }));
    EXPECT_EQ(Presence.Result, TAV_Sessions_PresenceSessionExists);

    // Without a lock nothing of update, start, end or destroy reaches the backend.
    Backend().Clear();
    // The recorded requests were cleared just above and are compared with an empty list at the end
    // of the test, so each operation from here on is covered by that one check.
    const TAV_Sessions_UpdateSessionModificationOptions UpdateOptions{1, "Joined"};
    TAV_HSessionModification Update = nullptr;
    ASSERT_EQ(TAV_Sessions_UpdateSessionModification(Handle(SecondPlatform()), &UpdateOptions, &Update), TAV_Success);
    const TAV_SessionModification_SetHostAddressOptions Address{1, "192.168.1.9:1"};
    ASSERT_EQ(TAV_SessionModification_SetHostAddress(Update, &Address), TAV_Success);
    // The address changes only in B's own record. Without a lock the update is complete once it
    // has been applied locally.
    EXPECT_EQ(RunUpdate(SecondPlatform(), Update).Result, TAV_Success);
    TAV_SessionModification_Release(Update);
    const TAV_HActiveSession Active = ActiveHandle(SecondPlatform(), "Joined");
    EXPECT_EQ(Start(SecondPlatform(), "Joined").Result, TAV_Success);
    EXPECT_EQ(StateOf(Active), TAV_OSS_InProgress);
    EXPECT_EQ(End(SecondPlatform(), "Joined").Result, TAV_Success);
    EXPECT_EQ(StateOf(Active), TAV_OSS_Ended);

    // The ActiveSession handle shares the live record; the SessionDetails handle is a copy.
    const TAV_ActiveSession_CopyInfoOptions InfoOptions{1};
    TAV_ActiveSession_Info* Info = nullptr;
    ASSERT_EQ(TAV_ActiveSession_CopyInfo(Active, &InfoOptions, &Info), TAV_Success);
    EXPECT_STREQ(Info->SessionName, "Joined");
    EXPECT_EQ(Info->LocalUserId, UserB.Handle);
    // The address set by the update shows up through the ActiveSession handle, which reads the
    // live record. The SessionDetails handle from before the join still shows an empty address
    // below.
    EXPECT_STREQ(Info->SessionDetails->HostAddress, "192.168.1.9:1");
    EXPECT_STREQ(Info->SessionDetails->SessionId, SessionId.c_str());
    TAV_ActiveSession_Info_Release(Info);
    const TAV_SessionDetails_CopyInfoOptions DetailsOptions{1};
    TAV_SessionDetails_Info* Copied = nullptr;
    ASSERT_EQ(TAV_SessionDetails_CopyInfo(Details, &DetailsOptions, &Copied), TAV_Success);
    EXPECT_STREQ(Copied->HostAddress, "");
    // The four connections and the bucket come from A's creation; they were copied when the handle
    // was made from the backend's document.
    EXPECT_EQ(Copied->Settings->NumPublicConnections, 4u);
    EXPECT_STREQ(Copied->Settings->BucketId, "mode:eu");
    TAV_SessionDetails_Info_Release(Copied);

    EXPECT_EQ(Destroy(SecondPlatform(), "Joined").Result, TAV_Success);
    EXPECT_FALSE(B()->FindNamedSession(FWideString(u"Joined")));
    // An empty list of all recorded requests, not just of one route: the update, the start, the
    // end and the destroy of the unlocked session sent nothing at all.
    EXPECT_EQ(Backend().Requests(), "[]");
    TAV_ActiveSession_Release(Active);
    TAV_SessionDetails_Release(Details);
}

TEST_F(SessionsClientTest, AFailedJoinRemovesTheSessionAgain)
{
    // Details that carry only a session id are enough to ask for a join. The id is unknown to the
    // backend, and the injected answer fixes which error comes back.
    FSessionDetails Missing;
    Missing.SetSessionId(FWideString(u"no-such-session"));
    const TAV_HSessionDetails Details = MakeSessionDetailsHandle(Missing);
    Backend().Inject("sessions-join", 1, 404,
                     "{\"errorCode\":\"errors.com.vaverazid.sessiontracker.session_not_found\"}");
    TAV_Sessions_JoinSessionOptions Join{1, "Joined", Details, UserB.Handle, 0};
    FSeen Joined;
    TAV_Sessions_JoinSession(Handle(SecondPlatform()), &Join, &Joined, &OnResult<TAV_Sessions_JoinSessionCallbackInfo>);
    // The game may give its handle back at once.
    TAV_SessionDetails_Release(Details);
    // The first handle was released while its join was still running, so the join has to hold what
    // it needs by itself. The second part of the test needs a handle again and makes a new one
    // from the same details.
    Join.SessionHandle = MakeSessionDetailsHandle(Missing);
    ASSERT_TRUE(TickUntil([&] { return Joined.Calls > 0; }));
    // Only failure is required here, not a particular code. What matters is the next check: the
    // name the join had taken is free again, so the game can try once more.
    EXPECT_NE(Joined.Result, TAV_Success);
    EXPECT_FALSE(B()->FindNamedSession(FWideString(u"Joined")));

    // A null local user, before anything is asked.
    Join.LocalUserId = nullptr;
    TakeSessionLines();
    FSeen Null;
    TAV_Sessions_JoinSession(Handle(SecondPlatform()), &Join, &Null, &OnResult<TAV_Sessions_JoinSessionCallbackInfo>);
    // Even a refusal that needs no request is delivered from a later tick. The game can therefore
    // rely on getting no callback while it is still inside the call.
    EXPECT_EQ(Null.Calls, 0);
    ASSERT_TRUE(TickUntil([&] { return Null.Calls > 0; }));
    EXPECT_EQ(Null.Result, TAV_InvalidUser);
    EXPECT_TRUE(Contains(TakeSessionLines(), u"LocalUserId must be valid"));
    TAV_SessionDetails_Release(Join.SessionHandle);
}

// ---- Heartbeats -----------------------------------------------------------------------------------------------------

TEST_F(SessionsClientTest, HeartbeatsFallDueEveryIntervalBackOffOnConnectionFailuresAndRecoverByAFullUpdate)
{
    CreateGame();
    // The record is held directly so the test can read its schedule and counters.
    // PendingRequestCount, NumConsecutiveConnectionFailures and bRetryPending show what the client
    // is about to do before any request proves it.
    const TSharedPointer<FActiveSession> Record = A()->FindNamedSession(FWideString(u"Game"));
    ASSERT_TRUE(Record);
    // The default interval, in seconds. The steps below are built on it: 29.5 is not due, 29.5 +
    // 0.5 = 30 is.
    ASSERT_EQ(A()->GetHeartbeatIntervalSecs(), 30);
    auto Heartbeats = [] { return TavTest::BackendRequestsOf(u"sessions-heartbeat").size(); };
    Backend().Clear();
    // The creation's answer came at the Now the test began with, as the clock stood still, so 29.5
    // s later the heartbeat is half a second short of due. Settle ticks several times to show that
    // ticks alone do not bring it on.
    Now += 29.5;
    Settle(10);
    EXPECT_EQ(Heartbeats(), 0u);
    Now += 0.5;
    // Waits for the answer too, not just for the request. A step that began while the heartbeat
    // was still out would mix its outcome with the next one.
    ASSERT_TRUE(TickUntil([&] { return Heartbeats() == 1 && Record->Backend.PendingRequestCount == 0; }));
    EXPECT_EQ(HeaderOf(TavTest::BackendRequestsOf(u"sessions-heartbeat")[0], u"x-vell-locks"),
              Narrow(Record->GetSessionLock()));

    // Connection failures: 5, 12 and 27 s, then capped at the interval.
    double Step = 30.0;
    int32 Count = 0;
    for (const double Delay : {5.0, 12.0, 27.0, 30.0})
    {
        SCOPED_TRACE(Delay);
        // A dropped connection is used instead of an error answer, because the back-off counts
        // failures to connect. A clear answer such as "session not found" takes the other way into
        // recovery, tested at the end.
        Backend().Inject("sessions-heartbeat", 8, 0, "\"\"", ",\"drop\":true");
        Now += Step;
        // Waits for the counter and not for a request, since a dropped connection leaves no answer
        // to look at. Each round has to raise it by exactly one.
        ASSERT_TRUE(TickUntil([&] { return Record->Backend.NumConsecutiveConnectionFailures == Count + 1; }));
        ++Count;
        EXPECT_EQ(Record->Backend.PendingRequestCount, 0);
        Backend().Clear();
        // Brackets the due time from both sides: 0.01 s before the delay it is not due, at the
        // delay it is. After the first failure that means not at 4.99 s and due at 5 s.
        EXPECT_FALSE(Record->Backend.IsDue(Now + Delay - 0.01));
        EXPECT_TRUE(Record->Backend.IsDue(Now + Delay));
        Step = Delay;
    }
    // The next heartbeat succeeds: the recovery asks for a full update one second later.
    Now += Step;
    TakeSessionLines();
    ASSERT_TRUE(TickUntil([&] { return Record->Backend.bRetryPending; }));
    // The number in the line is the count of failures in a row gathered in the loop above. Only
    // the beginning is compared, as the line goes on with a duration.
    EXPECT_TRUE(Contains(TakeSessionLines(), u"Requesting full update to recover from 4 failures over "));
    EXPECT_EQ(Record->Backend.PendingRequestCount, 0);
    // Now stands still during these ticks, so the requested full update is not yet due and no
    // upsert may go out, however many ticks run.
    Settle(10);
    EXPECT_EQ(TavTest::BackendRequestsOf(u"sessions-upsert").size(), 0u);
    Now += 1.0;
    // Both conditions are needed: the flag alone could fall while the update is still unanswered,
    // and the pending count is also 0 before the update has been sent.
    ASSERT_TRUE(TickUntil([&] { return !Record->Backend.bRetryPending && Record->Backend.PendingRequestCount == 0; }));
    EXPECT_EQ(TavTest::BackendRequestsOf(u"sessions-upsert").size(), 1u);
    // The recorded requests were last cleared in the final round of the loop. One heartbeat since
    // then means the full update took the place of a further heartbeat and did not come on top of
    // one.
    EXPECT_EQ(Heartbeats(), 1u) << "the recovered heartbeat only";

    // The backend lost the session: recovery without connection failures.
    Backend().Inject("sessions-heartbeat", 1, 404,
                     TavTest::JsonString("{\"errorCode\":\"errors.com.vaverazid.sessiontracker.session_not_found\"}"));
    // A full interval after the recovery update the next heartbeat is due, and this one meets the
    // injected 404.
    Now += 30.0;
    ASSERT_TRUE(TickUntil([&] { return Record->Backend.bRetryPending; }));
    // Recovery for a session the backend no longer knows is asked for after a single answer and
    // logged with its own text. No count of connection failures is involved.
    EXPECT_TRUE(Contains(TakeSessionLines(), u"Requesting full update to recover from session not found last: "));
}

TEST_F(SessionsClientTest, StartAwaitingRecoverySendsAFullUpdateInsteadOfTheStart)
{
    CreateGame();
    const TSharedPointer<FActiveSession> Record = A()->FindNamedSession(FWideString(u"Game"));
    ASSERT_TRUE(Record);
    // Sets the flag by hand instead of going through failed heartbeats. It puts the record into
    // the state of waiting for a full update, which is all this test needs.
    Record->Backend.bRetryPending = true;
    Backend().Clear();
    EXPECT_EQ(Start(*Platform, "Game").Result, TAV_Success);
    // A start request alone would not repair what the backend is missing. The start is therefore
    // folded into one full update, while the game sees an ordinary success and the state
    // InProgress.
    EXPECT_EQ(TavTest::BackendRequestsOf(u"sessions-start").size(), 0u);
    EXPECT_EQ(TavTest::BackendRequestsOf(u"sessions-upsert").size(), 1u);
    EXPECT_EQ(Record->State, SessionState_InProgress);
    // The update that carried the start also settles the recovery. If the flag stayed set, a
    // second full update would follow.
    EXPECT_FALSE(Record->Backend.bRetryPending);
    EXPECT_EQ(Record->Backend.PendingRequestCount, 0);
}

// ---- Answers for records that are gone ------------------------------------------------------------------------------

TEST_F(SessionsClientTest, ACreationAnsweredAfterItsSessionWasDestroyedDeletesTheOrphanWithoutACallback)
{
    // A delayed answer of the real route: the injection only waits and is then answered by the handler.
    Backend().Control("POST", "/control/inject",
                      "{\"route\":\"sessions-create\",\"count\":1,\"delay\":0.6,"
                      "\"passthrough\":true}");
    // RunUpdate cannot be used for this creation, because it waits for a callback that must not
    // come. The exported call is made directly and the test goes on while the answer is held back
    // for 0.6 s.
    const TAV_HSessionModification First = CreationHandle("Game");
    FSeen FirstSeen;
    const TAV_Sessions_UpdateSessionOptions FirstOptions{1, First};
    TAV_Sessions_UpdateSession(Handle(*Platform), &FirstOptions, &FirstSeen, &OnUpdate);
    // The handle is given back while the creation is on its way, so the operation has to hold its
    // own reference to what it sends.
    TAV_SessionModification_Release(First);
    // The request has to have reached the backend before the session is destroyed. Otherwise there
    // might be no late answer, and the test would pass without touching the case it is about.
    ASSERT_TRUE(TickUntil([&] { return TavTest::BackendRequestsOf(u"sessions-create").size() == 1; }));
    // Destroyed while its creation is out (no lock yet: completes locally), and made again under the same name.
    EXPECT_EQ(Destroy(*Platform, "Game").Result, TAV_Success);
    // The injection counted for one request, so this second creation is answered normally, under
    // the name the first one used. Two sessions now exist on the backend, but only the second
    // belongs to a local record.
    const std::string SecondId = CreateGame();
    const TSharedPointer<FActiveSession> Record = A()->FindNamedSession(FWideString(u"Game"));
    ASSERT_TRUE(Record);
    // The delete is the client's reaction to the late answer: no record waits for that session any
    // more, so the backend's copy is removed instead of being left behind.
    ASSERT_TRUE(TickUntil([&] { return TavTest::BackendRequestsOf(u"sessions-delete").size() == 1; }));
    Settle(20);
    // The creation's callback does not come at all, not even with an error, since the session it
    // spoke of was destroyed by the game. FirstSeen stays alive to the end of the test so a wrong
    // call would be seen.
    EXPECT_EQ(FirstSeen.Calls, 0);
    // The late answer names the same session name as the new record. It must not write its id,
    // lock or state into it, nor lower its pending count; the next lines check these.
    EXPECT_EQ(Narrow(Record->GetSessionId()), SecondId);
    EXPECT_EQ(Record->Backend.PendingRequestCount, 0);
    EXPECT_EQ(Record->State, SessionState_Pending);
    const std::string DeletedPath = Member(TavTest::BackendRequestsOf(u"sessions-delete")[0], u"raw_path");
    // Compares the deleted path with the second session's id. Deleting by name or by the current
    // record would have hit the wrong one of the two.
    EXPECT_EQ(DeletedPath.find(SecondId), std::string::npos) << "the new session stays";
}

TEST_F(SessionsClientTest, PreShutdownDestroysTheLockedSessionsOnTheBackend)
{
    const std::string SessionId = CreateGame();
    // Drops the creation from the recorded requests, so what is left after the shutdown was sent
    // by the shutdown.
    Backend().Clear();
    Platform->Shutdown();
    // From here on the first platform no longer exists and the tick helpers cannot be used. The
    // delete must already have been sent, since no later tick could do it.
    Platform.Reset();
    EXPECT_EQ(TavTest::BackendRequestsOf(u"sessions-delete").size(), 1u);
    // Asking the backend itself proves that the delete was accepted and not only sent.
    EXPECT_NE(Backend().Control("GET", "/v1/deployment-1/sessions/" + SessionId, "").find("session_not_found"),
              std::string::npos);
}

// ---- The checks -------------------------------------------------------------------------------------------------

TEST_F(SessionsClientTest, CreateSessionModificationChecksInOrder)
{
    // Several fields are wrong at once on purpose: an unknown user and an empty name. Which error
    // comes back shows which check runs first.
    TAV_Sessions_CreateSessionModificationOptions Options{};
    Options.ApiVersion = 5;
    Options.SessionName = "";
    Options.BucketId = "b";
    Options.MaxPlayers = 2;
    Options.LocalUserId = FProductUserId::FromString(FWideString(u"0002cccccccccccccccccccccccccccc")).Handle;
    // A value that is not null, so the check after the call can see that a refusal resets the out
    // parameter. The creation of a search behaves differently and leaves its out parameter alone.
    TAV_HSessionModification Out = reinterpret_cast<TAV_HSessionModification>(1);
    // The login check comes before the name on a client.
    EXPECT_EQ(TAV_Sessions_CreateSessionModification(Handle(*Platform), &Options, &Out), TAV_InvalidUser);
    EXPECT_EQ(Out, nullptr);
    // With a logged-in user the login check passes, and the cases below reach the checks behind
    // it.
    Options.LocalUserId = UserA.Handle;
    // One row per check. A row starts from a valid set of options and breaks one of them; a null
    // Line means that no log line is looked for.
    struct FCase
    {
        const char* Name;
        const char* Bucket;
        uint32 Max;
        int32 Version;
        const char* SessionId;
        TAV_EResult Expected;
        const char16_t* Line;
    };
    // The lengths on both sides of each end of the accepted range for a session id override: 15
    // and 65 are refused, 16 and 64 pass. The strings are named objects because the rows keep only
    // their c_str pointers.
    const std::string Id15(15, 'x'), Id16(16, 'x'), Id64(64, 'x'), Id65(65, 'x');
    const FCase Cases[] = {
        {"S", "b", 2, 6, nullptr, TAV_IncompatibleVersion, u"expected range (1 to 5)"},
        {"", "b", 2, 5, nullptr, TAV_InvalidParameters, u"SessionName reason: cannot be null or empty"},
        {"S", "", 2, 5, nullptr, TAV_InvalidParameters, u"BucketId reason: cannot be null or empty"},
        {"S", "b", 0, 5, nullptr, TAV_InvalidParameters, u"Too few MaxPlayers (0) specified"},
        {"S", "b", 1001, 5, nullptr, TAV_InvalidParameters, nullptr},
        {"S", "b", 1000, 5, nullptr, TAV_Success, nullptr},
        {"S", "b", 2, 5, Id15.c_str(), TAV_LimitExceeded, u"Session ID override size is invalid."},
        {"S", "b", 2, 5, Id16.c_str(), TAV_Success, nullptr},
        {"S", "b", 2, 5, Id64.c_str(), TAV_Success, nullptr},
        {"S", "b", 2, 5, Id65.c_str(), TAV_LimitExceeded, u"Session ID override size is invalid."},
        // Version 2 ignores the session id field.
        {"S", "b", 2, 2, Id15.c_str(), TAV_Success, nullptr},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(std::string(Case.Name) + "/" + Case.Bucket + "/" + std::to_string(Case.Max) + "/v" +
                     std::to_string(Case.Version) + "/" + (Case.SessionId ? Case.SessionId : "-"));
        Options.SessionName = Case.Name;
        Options.BucketId = Case.Bucket;
        Options.MaxPlayers = Case.Max;
        Options.ApiVersion = Case.Version;
        Options.SessionId = Case.SessionId;
        TakeSessionLines();
        EXPECT_EQ(TAV_Sessions_CreateSessionModification(Handle(*Platform), &Options, &Out), Case.Expected);
        // A handle must exist exactly when the call succeeded, so a refused call cannot leave one
        // for the game to release.
        EXPECT_EQ(Out != nullptr, Case.Expected == TAV_Success);
        if (Case.Line)
            EXPECT_TRUE(Contains(TakeSessionLines(), Case.Line));
        // Runs for each row, also when the call was refused and Out is null. Releasing null has no
        // effect, and releasing the others keeps the handles from piling up.
        TAV_SessionModification_Release(Out);
    }
    Options.ApiVersion = 5;
    Options.SessionId = nullptr;
    Options.MaxPlayers = 2;
    // Pointer and count have to agree. Both mismatches are tried: a list with a count of 0, then a
    // count of 1 without a list. Each is refused as an invalid parameter.
    const uint32 Ids[] = {1};
    Options.AllowedPlatformIds = Ids;
    Options.AllowedPlatformIdsCount = 0;
    EXPECT_EQ(TAV_Sessions_CreateSessionModification(Handle(*Platform), &Options, &Out), TAV_InvalidParameters);
    Options.AllowedPlatformIds = nullptr;
    Options.AllowedPlatformIdsCount = 1;
    EXPECT_EQ(TAV_Sessions_CreateSessionModification(Handle(*Platform), &Options, &Out), TAV_InvalidParameters);
    Options.AllowedPlatformIdsCount = 0;

    // Names are unique ignoring case.
    CreateGame("GAME");
    // "GAME" was created just before, and "Game" is refused when the handle is requested. The
    // clash is found in the local sessions, before anything would be sent.
    Options.SessionName = "Game";
    EXPECT_EQ(TAV_Sessions_CreateSessionModification(Handle(*Platform), &Options, &Out),
              TAV_Sessions_SessionAlreadyExists);

    // On a server the same empty name is refused for itself.
    Options.SessionName = "";
    // The same stranger and the same empty name as in the first call of this test. The client
    // answered TAV_InvalidUser; a server has no local user to check and gets to the name, so it
    // answers TAV_InvalidParameters.
    Options.LocalUserId = FProductUserId::FromString(FWideString(u"0002cccccccccccccccccccccccccccc")).Handle;
    const TSharedPointer<FBackendPlatform> Server = MakeServer();
    ASSERT_TRUE(Server);
    EXPECT_EQ(TAV_Sessions_CreateSessionModification(Handle(*Server), &Options, &Out), TAV_InvalidParameters);
    Server->Shutdown();
}

TEST_F(SessionsClientTest, APresenceSessionIsOnePerLocalUser)
{
    // Built by hand because CreationHandle has no presence option. The same options are used three
    // times, with only the session name changed, so all three ask for presence for user A.
    TAV_Sessions_CreateSessionModificationOptions Options{};
    Options.ApiVersion = 2;
    Options.SessionName = "First";
    Options.BucketId = "b";
    Options.MaxPlayers = 2;
    Options.LocalUserId = UserA.Handle;
    Options.bPresenceEnabled = 1;
    TAV_HSessionModification First = nullptr;
    TAV_HSessionModification Second = nullptr;
    // Both handles are made before either session exists, so the presence check in the creation
    // call has nothing to object to in either of them.
    ASSERT_EQ(TAV_Sessions_CreateSessionModification(Handle(*Platform), &Options, &First), TAV_Success);
    Options.SessionName = "Second";
    ASSERT_EQ(TAV_Sessions_CreateSessionModification(Handle(*Platform), &Options, &Second), TAV_Success);
    EXPECT_EQ(RunUpdate(*Platform, First).Result, TAV_Success);
    EXPECT_TRUE(A()->FindPresenceSession(UserA));
    // The first is created between the second's handle and its update.
    TakeSessionLines();
    // The check made when the handle was created no longer holds, so it is repeated when the
    // handle is used. Without that, two handles prepared early would give one user two presence
    // sessions.
    EXPECT_EQ(RunUpdate(*Platform, Second).Result, TAV_Sessions_PresenceSessionExists);
    EXPECT_TRUE(Contains(TakeSessionLines(), u"Only one session can be presence enabled for the local user."));
    TAV_HSessionModification Third = nullptr;
    Options.SessionName = "Third";
    // With the first session in place the refusal already comes from the creation call. No handle
    // is made, so there is none to release for the third.
    EXPECT_EQ(TAV_Sessions_CreateSessionModification(Handle(*Platform), &Options, &Third),
              TAV_Sessions_PresenceSessionExists);
    TAV_SessionModification_Release(First);
    TAV_SessionModification_Release(Second);
}

TEST_F(SessionsClientTest, ModificationSettersCheckTheirLimits)
{
    TAV_HSessionModification Creation = CreationHandle("Game");
    // The first half of this test works on a creation handle, where no session exists yet and
    // limits depend only on the value. The second half uses an update handle, where the live
    // session counts too.
    ASSERT_NE(Creation, nullptr);
    struct FMax
    {
        uint32 Value;
        TAV_EResult Expected;
    };
    // The upper end, one past it, and zero, which is refused as well: a session has room for 1 to
    // 1000 players.
    for (const FMax Case : {FMax{1000, TAV_Success}, FMax{1001, TAV_InvalidParameters}, FMax{0, TAV_InvalidParameters}})
    {
        const TAV_SessionModification_SetMaxPlayersOptions Options{1, Case.Value};
        EXPECT_EQ(TAV_SessionModification_SetMaxPlayers(Creation, &Options), Case.Expected) << Case.Value;
    }
    struct FKey
    {
        int32 Length;
        TAV_EResult Expected;
    };
    // Keys of 64 characters pass and 65 are too long. Adding and removing apply the same limit, so
    // a key that can be added can also be removed.
    for (const FKey Case : {FKey{64, TAV_Success}, FKey{65, TAV_LimitExceeded}})
    {
        const std::string Key(size_t(Case.Length), 'k');
        const TAV_Sessions_AttributeData Data{1, Key.c_str(), {.AsBool = 1}, TAV_AT_BOOLEAN};
        const TAV_SessionModification_AddAttributeOptions Add{1, &Data, TAV_SAAT_Advertise};
        EXPECT_EQ(TAV_SessionModification_AddAttribute(Creation, &Add), Case.Expected) << Case.Length;
        const TAV_SessionModification_RemoveAttributeOptions Remove{1, Key.c_str()};
        EXPECT_EQ(TAV_SessionModification_RemoveAttribute(Creation, &Remove), Case.Expected) << Case.Length;
    }
    // An empty string value: refused at options version 1, accepted at 2; adding then removing leaves a removal.
    const TAV_Sessions_AttributeData Empty{1, "mode", {.AsUtf8 = ""}, TAV_AT_STRING};
    // The attribute is identical in both calls and only the options version differs. The older
    // version keeps refusing an empty text, the newer one accepts it.
    const TAV_SessionModification_AddAttributeOptions AddV1{1, &Empty, TAV_SAAT_Advertise};
    EXPECT_EQ(TAV_SessionModification_AddAttribute(Creation, &AddV1), TAV_InvalidParameters);
    const TAV_SessionModification_AddAttributeOptions AddV2{2, &Empty, TAV_SAAT_Advertise};
    EXPECT_EQ(TAV_SessionModification_AddAttribute(Creation, &AddV2), TAV_Success);
    // The attribute record carries a version of its own, next to that of the options around it.
    // Here the options are fine and the inner version is refused.
    const TAV_Sessions_AttributeData BadVersion{2, "mode", {.AsInt64 = 1}, TAV_AT_INT64};
    const TAV_SessionModification_AddAttributeOptions AddBad{2, &BadVersion, TAV_SAAT_Advertise};
    EXPECT_EQ(TAV_SessionModification_AddAttribute(Creation, &AddBad), TAV_IncompatibleVersion);
    const TAV_SessionModification_RemoveAttributeOptions RemoveMode{1, "MODE"};
    EXPECT_EQ(TAV_SessionModification_RemoveAttribute(Creation, &RemoveMode), TAV_Success);
    // Looks at the object behind the handle, because no exported call shows what a handle has
    // gathered so far.
    const FSessionModification& Held = *ObjectHandleTarget<FSessionModification>(Creation);
    // Adding and removing the same key do not pile up: the later call wins, so "mode" leaves the
    // pending set and becomes a removal. The removal is recorded even though no session ever had
    // the key.
    EXPECT_EQ(Held.GetAttributesToSet().Find(FWideString(u"mode")), nullptr);
    EXPECT_TRUE(Held.GetRemovedAttributeKeys().Contains(FWideString(u"mode")));
    // 300 platform ids are kept whole.
    std::vector<uint32> Many(300);
    // Each entry has a distinct value, so the check of the last one shows that the list was
    // neither cut nor reordered.
    for (uint32 Index = 0; Index < 300; ++Index)
        Many[Index] = Index + 1;
    const TAV_SessionModification_SetAllowedPlatformIdsOptions ManyOptions{1, Many.data(), 300};
    EXPECT_EQ(TAV_SessionModification_SetAllowedPlatformIds(Creation, &ManyOptions), TAV_Success);
    EXPECT_EQ(Held.GetAllowedPlatformIds().GetValue().Num(), 300);
    EXPECT_EQ(Held.GetAllowedPlatformIds().GetValue()[299], 300u);
    // A list with a count of 0 is refused here in the same way as by the creation call, this time
    // with a line that says why.
    const TAV_SessionModification_SetAllowedPlatformIdsOptions NotNull{1, Many.data(), 0};
    TakeSessionLines();
    EXPECT_EQ(TAV_SessionModification_SetAllowedPlatformIds(Creation, &NotNull), TAV_InvalidParameters);
    EXPECT_TRUE(Contains(TakeSessionLines(), u"cannot be non null when AllowedPlatformIdsCount is 0"));
    const TAV_SessionModification_SetBucketIdOptions WrongVersion{2, "b"};
    EXPECT_EQ(TAV_SessionModification_SetBucketId(Creation, &WrongVersion), TAV_IncompatibleVersion);
    TAV_SessionModification_Release(Creation);

    // Update mode: below the registered count is over the limit; a destroyed target refuses every setter.
    CreateGame();
    TSharedPointer<FActiveSession> Record = A()->FindNamedSession(FWideString(u"Game"));
    // The players are put into the record directly. It stands for a session with three registered
    // players without three requests to the backend.
    for (const char16_t* Player : {u"p1", u"p2", u"p3"})
        Record->RegisteredPlayers.Add(FWideString(Player));
    const TAV_Sessions_UpdateSessionModificationOptions UpdateOptions{1, "Game"};
    TAV_HSessionModification Update = nullptr;
    ASSERT_EQ(TAV_Sessions_UpdateSessionModification(Handle(*Platform), &UpdateOptions, &Update), TAV_Success);
    const TAV_SessionModification_SetMaxPlayersOptions Two{1, 2};
    const TAV_SessionModification_SetMaxPlayersOptions Three{1, 3};
    // The session holds three players, so a maximum of 2 would leave one without a place and is
    // over the limit. A maximum of 3 is exactly enough and passes.
    EXPECT_EQ(TAV_SessionModification_SetMaxPlayers(Update, &Two), TAV_LimitExceeded);
    EXPECT_EQ(TAV_SessionModification_SetMaxPlayers(Update, &Three), TAV_Success);
    FSessionModification& Updating = *ObjectHandleTarget<FSessionModification>(Update);
    // The id has a permitted length of 16 characters, so it is refused only because the handle
    // updates an existing session. An id override belongs to a creation.
    EXPECT_EQ(Updating.SetSessionIdOverride(FWideString(u"0123456789abcdef")), TAV_UnexpectedError);
    Record->RegisteredPlayers.Empty();
    // The test's own strong reference has to go before the destroy. If it stayed, the record would
    // live on and the update handle could still find its target.
    Record.Reset();
    EXPECT_EQ(Destroy(*Platform, "Game").Result, TAV_Success);
    const uint64 Before = UsageCount(u"TAV_SessionModification_SetBucketId", 2);
    // Every option record below is valid by itself, so a result of TAV_NotFound can only stem from
    // the missing session and not from a bad value or version.
    const TAV_SessionModification_SetBucketIdOptions Bucket{1, "b"};
    const TAV_SessionModification_SetHostAddressOptions Host{1, "h"};
    const TAV_SessionModification_SetPermissionLevelOptions Level{1, TAV_OSPF_InviteOnly};
    const TAV_SessionModification_SetJoinInProgressAllowedOptions Jip{1, 1};
    const TAV_SessionModification_SetInvitesAllowedOptions Invites{1, 1};
    const TAV_SessionModification_SetAllowedPlatformIdsOptions NoIds{1, nullptr, 0};
    const TAV_Sessions_AttributeData Data{1, "k", {.AsInt64 = 1}, TAV_AT_INT64};
    const TAV_SessionModification_AddAttributeOptions Add{1, &Data, TAV_SAAT_Advertise};
    const TAV_SessionModification_RemoveAttributeOptions Remove{1, "k"};
    EXPECT_EQ(TAV_SessionModification_SetBucketId(Update, &Bucket), TAV_NotFound);
    EXPECT_EQ(TAV_SessionModification_SetHostAddress(Update, &Host), TAV_NotFound);
    // All nine setters are tried one by one, since each has to look for its target. One that
    // skipped the look-up would accept a change for a session that no longer exists.
    EXPECT_EQ(TAV_SessionModification_SetPermissionLevel(Update, &Level), TAV_NotFound);
    EXPECT_EQ(TAV_SessionModification_SetJoinInProgressAllowed(Update, &Jip), TAV_NotFound);
    EXPECT_EQ(TAV_SessionModification_SetMaxPlayers(Update, &Three), TAV_NotFound);
    EXPECT_EQ(TAV_SessionModification_SetInvitesAllowed(Update, &Invites), TAV_NotFound);
    EXPECT_EQ(TAV_SessionModification_SetAllowedPlatformIds(Update, &NoIds), TAV_NotFound);
    EXPECT_EQ(TAV_SessionModification_AddAttribute(Update, &Add), TAV_NotFound);
    EXPECT_EQ(TAV_SessionModification_RemoveAttribute(Update, &Remove), TAV_NotFound);
    // The refused call is counted once as invalid usage, under the exported name.
    EXPECT_EQ(UsageCount(u"TAV_SessionModification_SetBucketId", 2), Before + 1);
    TAV_SessionModification_Release(Update);
}

TEST_F(SessionsClientTest, ApplyToChangesAllOrNothing)
{
    // The session is built without a backend or a client behind it. ApplyTo is a local step, and
    // this way its effect on the settings can be checked by itself.
    const TSharedPointer<FActiveSession> Session = MakeShared<FActiveSession>(
        TWeakPointer<FVaveRazidPlatform>(Platform), FWideString(u"S"), 30.0, FMonotonicClock());
    // A reference to the session's own settings, so each check below sees the result of the last
    // ApplyTo without reading them again.
    FSessionSettings& Settings = Session->GetSettings();
    for (const char16_t* Key : {u"a", u"b", u"c"})
        Settings.Attributes.AddOrReplace(FWideString(Key), FAttributeValue::MakeInt64(1), 1);
    Settings.AllowedPlatformIds.Add(3);

    // Only the local user and presence: no change.
    const auto Creation = MakeSharedSessionModification(Platform, FWideString(u"S"), SessionModification_Create, {});
    // Local user and presence describe who creates the session, not what it contains. They do not
    // count as changes, so a handle that has only these applies nothing.
    Creation->SetLocalUserId(UserA);
    Creation->SetPresenceEnabled(true);
    EXPECT_FALSE(Creation->HasChanges());
    EXPECT_EQ(Creation->ApplyTo(*Session), TAV_NoChange);

    // 65 pending attributes change nothing.
    const auto Many = MakeSharedSessionModification(Platform, FWideString(u"S"), SessionModification_Update, Session);
    for (int32 Index = 0; Index < 65; ++Index)
    {
        FAttributeEntry Entry;
        Entry.Value = FAttributeValue::MakeBool(true);
        Entry.Visibility = 1;
        Many->AddAttribute(Wide("k" + std::to_string(Index)), Entry);
    }
    // A removal is put next to the 65 additions on purpose. It would be valid alone, so if it had
    // been applied before the limit was noticed, the count below would be 2 instead of 3.
    Many->RemoveAttribute(FWideString(u"a"));
    EXPECT_EQ(Many->ApplyTo(*Session), TAV_LimitExceeded);
    EXPECT_EQ(Settings.Attributes.Num(), 3);

    // Removals only keep the order of the rest; platform ids are appended.
    const auto Removal =
        MakeSharedSessionModification(Platform, FWideString(u"S"), SessionModification_Update, Session);
    // The key is stored as "b" and removed as "B". Afterwards "a" and "c" have to be at index 0
    // and 1: the gap closes and the order stays.
    Removal->RemoveAttribute(FWideString(u"B"));
    Removal->SetAllowedPlatformIds(TArray<uint32>{5});
    EXPECT_EQ(Removal->ApplyTo(*Session), TAV_Success);
    ASSERT_EQ(Settings.Attributes.Num(), 2);
    EXPECT_EQ(Settings.Attributes.FindByIndex(0)->Key, FWideString(u"a"));
    EXPECT_EQ(Settings.Attributes.FindByIndex(1)->Key, FWideString(u"c"));
    // The session had 3, the handle carries 5, and the result is 3, 5. Applying the list adds to
    // it and does not replace it.
    ASSERT_EQ(Settings.AllowedPlatformIds.Num(), 2);
    EXPECT_EQ(Settings.AllowedPlatformIds[1], 5u);
}

TEST_F(SessionsClientTest, HandleReadsCheckTheirOptionsAndEveryCopyIsReleased)
{
    CreateGame();
    const TAV_HActiveSession Active = ActiveHandle(*Platform, "Game");
    TakeSessionLines();
    TAV_ActiveSession_Info* Info = nullptr;
    const TAV_ActiveSession_CopyInfoOptions Version2{2};
    EXPECT_EQ(TAV_ActiveSession_CopyInfo(Active, &Version2, &Info), TAV_IncompatibleVersion);
    // The verbosity is checked here, and TakeSessionLines returns only texts of one category. The
    // device is read directly, after the same flush.
    FLogRedirector::Get().FlushQueuedLines();
    bool bWarning = false;
    for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
        bWarning |= Line.Text == u"Invalid API version [2] passed to TAV_ActiveSession_CopyInfo. Ignoring call." &&
                    Line.Verbosity == uint8(EVerbosity::Warning);
    EXPECT_TRUE(bWarning);
    // No player is registered, so index 0 equals the count and is already out of range. The call
    // returns null and writes no log line, but is counted as invalid usage.
    const TAV_ActiveSession_GetRegisteredPlayerByIndexOptions AtCount{1, 0};
    const uint64 Before = UsageCount(u"TAV_ActiveSession_GetRegisteredPlayerByIndex", 2);
    EXPECT_EQ(TAV_ActiveSession_GetRegisteredPlayerByIndex(Active, &AtCount), nullptr);
    EXPECT_TRUE(TakeSessionLines().empty());
    EXPECT_EQ(UsageCount(u"TAV_ActiveSession_GetRegisteredPlayerByIndex", 2), Before + 1);
    // An unknown name is an ordinary answer, not a misuse with a null handle as the only sign.
    const TAV_Sessions_CopyActiveSessionHandleOptions Missing{1, "Nothing"};
    TAV_HActiveSession None = nullptr;
    EXPECT_EQ(TAV_Sessions_CopyActiveSessionHandle(Handle(*Platform), &Missing, &None), TAV_NotFound);

    // Every info record and handle is given back whole.
    const TAV_HSessionDetails Details =
        DetailsFromBackend(Narrow(A()->FindNamedSession(FWideString(u"Game"))->GetSessionId()));
    // The counting begins after Details and Active exist, so only what the calls below allocate is
    // measured. Both handles are released after the check, since freeing earlier blocks inside it
    // would spoil the balance.
    const TavTest::FAllocationDelta Delta;
    const TAV_ActiveSession_CopyInfoOptions InfoOptions{1};
    ASSERT_EQ(TAV_ActiveSession_CopyInfo(Active, &InfoOptions, &Info), TAV_Success);
    EXPECT_EQ(Info->LocalUserId, UserA.Handle);
    TAV_ActiveSession_Info_Release(Info);
    // Releasing null must do nothing, for this record as for the other handles.
    TAV_ActiveSession_Info_Release(nullptr);
    const TAV_SessionDetails_CopyInfoOptions DetailsOptions{1};
    TAV_SessionDetails_Info* Copied = nullptr;
    ASSERT_EQ(TAV_SessionDetails_CopyInfo(Details, &DetailsOptions, &Copied), TAV_Success);
    TAV_SessionDetails_Info_Release(Copied);
    // The session has no attributes, so index 0 is the end. The refused copy may not leave a block
    // behind either, which the balance below covers.
    const TAV_SessionDetails_CopySessionAttributeByIndexOptions AtEnd{1, 0};
    TAV_SessionDetails_Attribute* Attribute = nullptr;
    EXPECT_EQ(TAV_SessionDetails_CopySessionAttributeByIndex(Details, &AtEnd, &Attribute), TAV_NotFound);
    const TAV_HActiveSession Extra = ActiveHandle(*Platform, "Game");
    TAV_ActiveSession_Release(Extra);
    // The copied records, the texts and lists inside them and the extra handle all have to be
    // gone. A release that freed only the outer record would leave live blocks here.
    EXPECT_EQ(Delta.LiveBlocks(), 0);
    TAV_SessionDetails_Release(Details);
    TAV_ActiveSession_Release(Active);
}

// ---- Session documents ------------------------------------------------------------------------------------------

TEST_F(SessionsClientTest, DetailsInfoCopiesEveryFieldAndIsFreedWhole)
{
    // Two texts contain characters outside ASCII, because the details hold UTF-16 and the copied
    // record gives the game UTF-8. Every other field gets a value different from its default, so a
    // field that was not copied is noticed.
    FSessionDetails Full;
    Full.SetSessionId(FWideString(u"s\u00e9ance-1"));
    Full.HostAddress = FWideString(u"10.0.0.1:7777");
    Full.NumOpenPublicConnections = 3;
    Full.OwnerServerClientId = FWideString(u"server-\u4e16");
    Full.Settings.BucketId = FWideString(u"mode:ffa");
    Full.Settings.NumPublicConnections = 9;
    Full.Settings.bAllowJoinInProgress = true;
    Full.Settings.bInvitesAllowed = false;
    Full.Settings.bSanctionsEnabled = true;
    Full.Settings.PermissionLevel = 1;
    Full.Settings.AllowedPlatformIds.Add(3);
    // The largest value a platform id can have. Passing through a signed type on the way would
    // show up here.
    Full.Settings.AllowedPlatformIds.Add(0xFFFFFFFFu);
    FSessionDetails Empty;
    const TAV_SessionDetails_CopyInfoOptions Options{1};
    // The same checks run on a filled record and on an empty one, because the two take different
    // paths: texts, owner and platform list exist in one and are missing in the other.
    for (const FSessionDetails* Details : {&Full, &Empty})
    {
        const bool bFull = Details == &Full;
        SCOPED_TRACE(bFull ? "every field set" : "nothing set");
        const TAV_HSessionDetails Handle = MakeSessionDetailsHandle(*Details);
        const TavTest::FAllocationDelta Delta;
        TAV_SessionDetails_Info* Info = nullptr;
        ASSERT_EQ(TAV_SessionDetails_CopyInfo(Handle, &Options, &Info), TAV_Success);
        EXPECT_EQ(Info->ApiVersion, 2);
        // The literal is split in two on purpose. A hex escape in C++ takes in as many hex digits
        // as follow, so "\xa9ance" would swallow the "a"; ending the literal after a9 keeps the
        // two UTF-8 bytes of the é apart from it.
        EXPECT_STREQ(Info->SessionId, bFull ? "s\xc3\xa9"
                                              "ance-1"
                                            : "");
        EXPECT_STREQ(Info->HostAddress, bFull ? "10.0.0.1:7777" : "");
        EXPECT_EQ(Info->NumOpenPublicConnections, bFull ? 3u : 0u);
        // No owner user is set in either case, and the game gets a null handle for that.
        EXPECT_EQ(Info->OwnerUserId, nullptr);
        // A missing server owner is a null pointer, not an empty string. The session id and the
        // address behave differently and become "" when they are not set.
        if (bFull)
            EXPECT_STREQ(Info->OwnerServerClientId, "server-\xe4\xb8\x96");
        else
            EXPECT_EQ(Info->OwnerServerClientId, nullptr);
        const TAV_SessionDetails_Settings& Settings = *Info->Settings;
        EXPECT_EQ(Settings.ApiVersion, 4);
        EXPECT_STREQ(Settings.BucketId, bFull ? "mode:ffa" : "");
        EXPECT_EQ(Settings.NumPublicConnections, bFull ? 9u : 0u);
        EXPECT_EQ(Settings.bAllowJoinInProgress, bFull ? 1 : 0);
        // Invites are the one flag that is on by default, so the empty record shows 1 here where
        // the other flags show 0.
        EXPECT_EQ(Settings.bInvitesAllowed, bFull ? 0 : 1);
        EXPECT_EQ(Settings.bSanctionsEnabled, bFull ? 1 : 0);
        EXPECT_EQ(int(Settings.PermissionLevel), bFull ? 1 : 0);
        // An empty list gives a count of 0 together with a null pointer, the same pairing the
        // setters demand from the game.
        ASSERT_EQ(Settings.AllowedPlatformIdsCount, bFull ? 2u : 0u);
        if (bFull)
        {
            ASSERT_NE(Settings.AllowedPlatformIds, nullptr);
            EXPECT_EQ(Settings.AllowedPlatformIds[0], 3u);
            EXPECT_EQ(Settings.AllowedPlatformIds[1], 0xFFFFFFFFu);
        }
        else
        {
            EXPECT_EQ(Settings.AllowedPlatformIds, nullptr);
        }
        TAV_SessionDetails_Info_Release(Info);
        // One release has to free the record, its settings, the texts and the platform list
        // together. The handle is not part of this balance, as it was made before the counting
        // began.
        EXPECT_EQ(Delta.LiveBlocks(), 0);
        TAV_SessionDetails_Release(Handle);
    }
}

namespace
{
// A backend document of the session abc with Extra after its last field.
std::string SessionDocumentText(const std::string& Extra)
{
    // Extra is placed directly behind the last member, so it has to begin with a comma. All
    // permission flags are false and the player limit is 8; the checks on PermissionLevel and
    // NumPublicConnections read these values back.
    return "{\"deployment\":\"deployment-1\",\"id\":\"abc\",\"bucket\":\"b\","
           "\"settings\":{\"maxPublicPlayers\":8,\"allowInvites\":false,\"shouldAdvertise\":false,"
           "\"allowReadById\":false,\"allowJoinViaPresence\":false,\"allowJoinInProgress\":false,"
           "\"allowConferenceRoom\":false,\"checkSanctions\":false,\"allowMigration\":false,"
           "\"rejoinAfterKick\":\"\"},"
           "\"totalPlayers\":0,\"openPublicPlayers\":8,\"publicPlayers\":[],\"started\":false" +
           Extra + "}";
}
} // namespace

TEST_F(SessionsClientTest, SessionDocumentsAreReadIntoDetails)
{
    // Copied out of the document or moved out of it (the search's way): the same details, lines and address.
    for (const bool bTake : {false, true})
    {
        SCOPED_TRACE(bTake ? "taking the document" : "copying the document");
        // std::move picks the overload that takes the document over, the plain call the one that
        // copies from it. The model is parsed anew each time, so neither way can be affected by
        // what the other left of it.
        auto Read = [&bTake](const std::string& Extra, FSessionDetails& Details)
        {
            const std::string Text = SessionDocumentText(Extra);
            FSessionModel Model;
            EXPECT_TRUE(FSessionModel::ReadJson(TavTest::ParseWebJson(Text), Model)) << Text;
            return bTake ? ApplyBackendSessionToDetails(std::move(Model), Details)
                         : ApplyBackendSessionToDetails(Model, Details);
        };
        FSessionDetails Details;
        TakeSessionLines();
        // Seven members: lvl_l, a_s and MAP_s become attributes, address_s becomes the host
        // address, and three are dropped. "_s" has no name and "ab" has no type suffix, both of
        // which are logged; "lvl_x" has an unknown suffix and is dropped silently.
        ASSERT_TRUE(Read(",\"attributes\":{\"lvl_l\":3,\"lvl_x\":1,\"_s\":\"x\",\"ab\":1,\"a_s\":\"t\","
                         "\"address_s\":\"1.2.3.4:5\",\"MAP_s\":\"dust\"}",
                         Details));
        const std::vector<std::u16string> Lines = TakeSessionLines();
        EXPECT_TRUE(Contains(Lines, u"Malformed session attribute key: _s, ignoring."));
        EXPECT_TRUE(Contains(Lines, u"Malformed session attribute key: ab, ignoring."));
        EXPECT_FALSE(Contains(Lines, u"lvl_x"));
        const FAttributeMap& Attributes = Details.Settings.Attributes;
        ASSERT_EQ(Attributes.Num(), 3);
        // The keys lose their type suffix but keep the document's spelling and order.
        EXPECT_EQ(Attributes.FindByIndex(0)->Key, FWideString(u"lvl"));
        EXPECT_EQ(Attributes.FindByIndex(1)->Key, FWideString(u"a"));
        EXPECT_EQ(Attributes.FindByIndex(2)->Key, FWideString(u"MAP"));
        ASSERT_NE(Attributes.Find(FWideString(u"lvl")), nullptr);
        EXPECT_EQ(Attributes.Find(FWideString(u"lvl"))->Value.Int64Value, 3);
        // The document says nothing about visibility. Whatever the backend returns is entered as
        // advertised, which the exported copy below confirms.
        EXPECT_EQ(Attributes.Find(FWideString(u"lvl"))->Visibility, 1);
        EXPECT_EQ(Narrow(Details.HostAddress), "1.2.3.4:5");
        // All the flags that would open the session to others are false in the document, and this
        // combination reads as level 2.
        EXPECT_EQ(Details.Settings.PermissionLevel, 2);
        EXPECT_EQ(Details.Settings.NumPublicConnections, 8u);
        EXPECT_EQ(Narrow(Details.Settings.BucketId), "b");
        const TAV_HSessionDetails Handle = MakeSessionDetailsHandle(Details);
        // The attribute is stored as MAP and asked for as "map": keys are matched without regard
        // to case here too.
        const TAV_SessionDetails_CopySessionAttributeByKeyOptions ByKey{1, "map"};
        TAV_SessionDetails_Attribute* Attribute = nullptr;
        ASSERT_EQ(TAV_SessionDetails_CopySessionAttributeByKey(Handle, &ByKey, &Attribute), TAV_Success);
        EXPECT_STREQ(Attribute->Data->Value.AsUtf8, "dust");
        EXPECT_EQ(Attribute->AdvertisementType, TAV_SAAT_Advertise);
        TAV_SessionDetails_Attribute_Release(Attribute);
        // Three attributes make 2 the last valid index, so 3 is refused.
        const TAV_SessionDetails_CopySessionAttributeByIndexOptions AtCount{1, 3};
        EXPECT_EQ(TAV_SessionDetails_CopySessionAttributeByIndex(Handle, &AtCount, &Attribute), TAV_NotFound);
        TAV_SessionDetails_Release(Handle);

        // A later document without the address keeps it. A search result (the taking way) merges its attributes:
        // what it lacks stays, a key it names again keeps its text and place, a new key comes last. Any other
        // document replaces them whole, in its own order.
        ASSERT_TRUE(Read(",\"attributes\":{}", Details));
        EXPECT_EQ(Narrow(Details.HostAddress), "1.2.3.4:5");
        // An empty attribute object shows the difference between the two ways: the merge keeps all
        // three entries, the replacement leaves none.
        EXPECT_EQ(Details.Settings.Attributes.Num(), bTake ? 3 : 0);
        if (!bTake)
        {
            // Now the document's own order and spelling apply. LVL comes second because the
            // document lists it second, although the session had an lvl before.
            ASSERT_TRUE(Read(",\"attributes\":{\"NEW_b\":true,\"LVL_s\":\"high\"}", Details));
            ASSERT_EQ(Attributes.Num(), 2);
            EXPECT_EQ(Attributes.FindByIndex(0)->Key, FWideString(u"NEW"));
            EXPECT_EQ(Attributes.FindByIndex(1)->Key, FWideString(u"LVL"));
            EXPECT_EQ(Attributes.Find(FWideString(u"lvl"))->Value.GetKind(), EAttributeKind::String);
        }
        else
        {
            // Starts from lvl, a, MAP. LVL_s finds the entry lvl, which keeps its place and its
            // lower-case text while its value turns from a number into the text "high". NEW is
            // unknown and goes to the end, which makes four.
            ASSERT_TRUE(Read(",\"attributes\":{\"LVL_s\":\"high\",\"NEW_b\":true}", Details));
            ASSERT_EQ(Attributes.Num(), 4);
            EXPECT_EQ(Attributes.FindByIndex(0)->Key, FWideString(u"lvl"));
            EXPECT_EQ(Attributes.FindByIndex(0)->Value.Value.GetKind(), EAttributeKind::String);
            EXPECT_EQ(Narrow(Attributes.FindByIndex(0)->Value.Value.StringValue), "high");
            EXPECT_EQ(Attributes.FindByIndex(2)->Key, FWideString(u"MAP"));
            EXPECT_EQ(Attributes.FindByIndex(3)->Key, FWideString(u"NEW"));
        }
        // The last "address" member that reads decides: a number leaves the host address, a text replaces it; neither
        // becomes an attribute.
        ASSERT_TRUE(Read(",\"attributes\":{\"address_s\":\"9.9.9.9:1\",\"Address_l\":7}", Details));
        // The text comes first and a number under the same name after it. The number is the last
        // one read and carries no address, so the one from before stays.
        EXPECT_EQ(Narrow(Details.HostAddress), "1.2.3.4:5");
        // Here the text comes after the number and is therefore the one that counts. The third
        // member has an unknown suffix, is not read at all and so does not displace it.
        ASSERT_TRUE(Read(",\"attributes\":{\"ADDRESS_l\":7,\"address_s\":\"9.9.9.9:1\",\"address_x\":1}", Details));
        EXPECT_EQ(Narrow(Details.HostAddress), "9.9.9.9:1");
        EXPECT_EQ(Attributes.Num(), bTake ? 4 : 0);
        EXPECT_EQ(Attributes.Find(FWideString(u"address")), nullptr);
        if (bTake)
        {
            // A slot an attribute left is the first a new key takes, as in any add: the entries' order (the order
            // their JSON is written in) shows it.
            ASSERT_TRUE(Details.Settings.Attributes.Remove(FWideString(u"a")));
            // The slots were lvl, a, MAP, NEW, and a has just been removed. X takes the free
            // second slot and Y goes behind NEW, which gives lvl, X, MAP, NEW, Y.
            ASSERT_TRUE(Read(",\"attributes\":{\"X_l\":1,\"Y_l\":2}", Details));
            // Reads the map's storage directly, because the point of this check is the order in
            // which the slots are filled.
            std::vector<std::u16string> SlotKeys;
            for (const auto& Pair : Attributes.Entries)
                SlotKeys.emplace_back(*Pair.Key);
            EXPECT_EQ(SlotKeys, (std::vector<std::u16string>{u"lvl", u"X", u"MAP", u"NEW", u"Y"}));
        }
        // The details belong to another session than the document, which has the id abc. The call
        // has to refuse and leave the details as they were, so no attribute may appear.
        FSessionDetails Other;
        Other.SetSessionId(FWideString(u"zzz"));
        EXPECT_FALSE(Read(",\"attributes\":{\"lvl_l\":3}", Other));
        EXPECT_EQ(Other.Settings.Attributes.Num(), 0);
        EXPECT_TRUE(Contains(TakeSessionLines(), u"SessionId mismatch applying result to session details!"));
        // Ids that differ only in case are the same session. The details then take over the
        // document's spelling, which is why abc is expected afterwards.
        FSessionDetails Upper;
        Upper.SetSessionId(FWideString(u"ABC"));
        EXPECT_TRUE(Read(",\"attributes\":{}", Upper));
        EXPECT_EQ(Narrow(Upper.GetSessionId()), "abc");

        // Owners.
        struct FOwner
        {
            // A null UserId or ClientId means that the field must not be set afterwards. A null
            // Line leaves the log unchecked.
            const char* Owner;
            const char* UserId;
            const char* ClientId;
            const char16_t* Line;
        };
        // The owner is split at its first underscore into a prefix and a value. That is why
        // "User_a_b" gives the user a_b, while "User" without an underscore, "_x" without a prefix
        // and "Client_" without a value each fail with a line of their own.
        const FOwner Owners[] = {
            {"User_0002abcabcabcabcabcabcabcabcabca", "0002abcabcabcabcabcabcabcabcabca", nullptr,
             u"Session Owner is a user but owner platform is not set. Defaulting to Unknown platform."},
            {"Client_xyz", nullptr, "xyz", nullptr},
            {"Client_", nullptr, nullptr, u"Owner has an empty value: Client_"},
            {"User", nullptr, nullptr, u"Failed to split owner value User"},
            {"_x", nullptr, nullptr, u"Owner has an empty prefix: _x"},
            {"Host_1", nullptr, nullptr, u"Unexpected owner prefix Host with value 1"},
            {"User_a_b", "a_b", nullptr, nullptr},
            // The prefix is matched whole, ASCII case ignored.
            {"cLIENT_q", nullptr, "q", nullptr},
            {"Users_1", nullptr, nullptr, u"Unexpected owner prefix Users with value 1"},
            {"Use_1", nullptr, nullptr, u"Unexpected owner prefix Use with value 1"},
        };
        for (const FOwner& Case : Owners)
        {
            SCOPED_TRACE(Case.Owner);
            FSessionDetails Owned;
            // The details begin with an owner from earlier. Each case that names no client has to
            // clear it, so a session whose owner changed cannot show the former one.
            Owned.OwnerServerClientId = FWideString(u"stale");
            TakeSessionLines();
            ASSERT_TRUE(Read(std::string(",\"attributes\":{},\"owner\":\"") + Case.Owner + "\"", Owned));
            EXPECT_EQ(Owned.OwnerUserId.IsSet(), Case.UserId != nullptr);
            if (Case.UserId && Owned.OwnerUserId.IsSet())
            {
                FWideString Text;
                // The details hold the owner as a user handle. The registry gives the text back,
                // which has to be exactly the part behind the prefix.
                FAccountIdRegistry::GetProductUserIdText(Owned.OwnerUserId.GetValue().Handle, Text);
                EXPECT_EQ(Narrow(Text), Case.UserId);
                // The document names no owner platform, so the unknown platform is stored, with
                // value 0.
                EXPECT_EQ(Owned.OwnerPlatform.GetValue(), 0);
            }
            EXPECT_EQ(Owned.OwnerServerClientId.IsSet(), Case.ClientId != nullptr);
            if (Case.ClientId && Owned.OwnerServerClientId.IsSet())
                EXPECT_EQ(Narrow(Owned.OwnerServerClientId.GetValue()), Case.ClientId);
            if (Case.Line)
                EXPECT_TRUE(Contains(TakeSessionLines(), Case.Line));
        }
    }
}

// Only the name "address" in any letter case is the host address; other names of its length, whatever their first
// unit, stay attributes. Seen as the game sees a search result: the copied info and the attributes.
TEST_F(SessionsClientTest, OnlyTheAddressNameInAnyCaseBecomesTheHostAddress)
{
    // HostAddress and Attributes are expected together: a member either becomes the address and no
    // attribute, or an attribute and no address. Near misses change the first letter, the last
    // letter or the length. The numeric case at the end becomes neither.
    const struct
    {
        const char* Member;
        const char* HostAddress;
        uint32_t Attributes;
    } Cases[] = {
        {"\"address_s\":\"9.9.9.9:9\"", "9.9.9.9:9", 0},
        {"\"ADDRESS_s\":\"9.9.9.9:9\"", "9.9.9.9:9", 0},
        {"\"aDdReSs_s\":\"9.9.9.9:9\"", "9.9.9.9:9", 0},
        {"\"bddress_s\":\"9.9.9.9:9\"", "", 1},
        {"\"addresz_s\":\"9.9.9.9:9\"", "", 1},
        {"\"!ddress_s\":\"9.9.9.9:9\"", "", 1},
        {"\"\xc4\x81"
         "ddress_s\":\"9.9.9.9:9\"",
         "", 1},
        {"\"Aaddress_s\":\"9.9.9.9:9\"", "", 1},
        {"\"addres_s\":\"9.9.9.9:9\"", "", 1},
        // A number under the name is neither an address nor an attribute.
        {"\"Address_l\":7", "", 0},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Member);
        // One member per document, so the count of attributes tells without doubt what became of
        // it.
        const std::string Text = SessionDocumentText(std::string(",\"attributes\":{") + Case.Member + "}");
        FSessionModel Model;
        ASSERT_TRUE(FSessionModel::ReadJson(TavTest::ParseWebJson(Text), Model)) << Text;
        FSessionDetails Details;
        // The moving overload is used, the way a search result is read.
        ASSERT_TRUE(ApplyBackendSessionToDetails(std::move(Model), Details));
        const TAV_HSessionDetails Handle = MakeSessionDetailsHandle(Details);
        const TAV_SessionDetails_CopyInfoOptions InfoOptions{1};
        TAV_SessionDetails_Info* Info = nullptr;
        ASSERT_EQ(TAV_SessionDetails_CopyInfo(Handle, &InfoOptions, &Info), TAV_Success);
        // Read through the exported copy, where an address that was never set appears as an empty
        // string.
        EXPECT_STREQ(Info->HostAddress, Case.HostAddress);
        TAV_SessionDetails_Info_Release(Info);
        const TAV_SessionDetails_GetSessionAttributeCountOptions CountOptions{1};
        EXPECT_EQ(TAV_SessionDetails_GetSessionAttributeCount(Handle, &CountOptions), Case.Attributes);
        TAV_SessionDetails_Release(Handle);
    }
}

// ---- Configuration --------------------------------------------------------------------------------------------------

class SessionsClientConfigTest : public SessionsClientTest
{
protected:
    // Set in the constructor because SetUp adds the text to the configuration before the
    // platform's client is used. The value is no number on purpose.
    SessionsClientConfigTest() { ExtraConfig = "[SessionsClient]\nHeartbeatIntervalSecs=abc\n"; }
};

TEST_F(SessionsClientConfigTest, AnIntervalWithoutANumberKeepsTheDefault)
{
    // The unreadable setting is ignored, and the interval is the 30 s that the heartbeat test
    // relies on.
    EXPECT_EQ(A()->GetHeartbeatIntervalSecs(), 30);
}

class SessionsClientRateTest : public SessionsClientTest
{
protected:
    SessionsClientRateTest()
    {
        // One message in 100000 s: the first request of a test uses up the whole allowance, and
        // the window does not end while the test runs.
        ExtraConfig = "[RateLimiter.SessionsClient]\nMessageCount=1\nTimeIntervalInSeconds=100000\n";
    }
};

TEST_F(SessionsClientRateTest, AStartRefusedByTheRateLimitStillMovesToInProgress)
{
    // The creation is the one message that is let through. Each limited call after it is refused.
    CreateGame();
    const TSharedPointer<FActiveSession> Record = A()->FindNamedSession(FWideString(u"Game"));
    ASSERT_TRUE(Record);
    Backend().Clear();
    EXPECT_EQ(Start(*Platform, "Game").Result, TAV_TooManyRequests);
    // The local state moves on although the start was not sent. The game sees TAV_TooManyRequests,
    // and the backend learns of the start later.
    EXPECT_EQ(Record->State, SessionState_InProgress);
    // The refused start is booked like a failed connection. That is what makes the record catch up
    // with the backend later, as the registration test with the same limit shows.
    EXPECT_EQ(Record->Backend.NumConsecutiveConnectionFailures, 1);
    EXPECT_EQ(Record->Backend.PendingRequestCount, 0);
    EXPECT_EQ(TavTest::BackendRequestsOf(u"sessions-start").size(), 0u);
    // A throttled join leaves the session of its name alone.
    FSessionDetails Some;
    Some.SetSessionId(FWideString(u"x"));
    const TAV_HSessionDetails Details = MakeSessionDetailsHandle(Some);
    // The join uses the name of the existing session. The result is the rate limit and not
    // "already exists", so the rate is checked before the name.
    TAV_Sessions_JoinSessionOptions Join{1, "Game", Details, UserA.Handle, 0};
    FSeen Throttled;
    TAV_Sessions_JoinSession(Handle(*Platform), &Join, &Throttled, &OnResult<TAV_Sessions_JoinSessionCallbackInfo>);
    ASSERT_TRUE(TickUntil([&] { return Throttled.Calls > 0; }));
    EXPECT_EQ(Throttled.Result, TAV_TooManyRequests);
    // The same record object, not just one of the same name. A failed join normally takes away the
    // record it made, and here it made none.
    EXPECT_EQ(A()->FindNamedSession(FWideString(u"Game")), Record);
    TAV_SessionDetails_Release(Details);
}

// ---- The invite the launcher hands over -----------------------------------------------------------------------------

namespace
{
// The launcher passes the invite as base64 of UTF-8 JSON. The text's bytes are encoded as they are
// and only the result is narrowed back for the environment.
std::string Base64Of(const std::string& Text)
{
    return Narrow(
        FBase64Codec::EncodeToWideString(reinterpret_cast<const uint8_t*>(Text.data()), int32_t(Text.size()), false));
}

// The message runs from user B to user A, so only a login of A may resolve it. Type and invite id
// are the two parts the cases vary.
std::string InviteMessage(const std::string& Type, const std::string& InviteId)
{
    return "{\"from\":\"" + Narrow(FWideString(UserBText)) + "\",\"to\":\"" + Narrow(FWideString(UserAText)) +
           "\",\"productId\":\"p\",\"sandboxId\":\"s\",\"deploymentId\":\"deployment-1\",\"payload\":{"
           "\"fromDisplayName\":\"B\",\"toDisplayName\":\"A\",\"inviteId\":\"" +
           InviteId + "\"},\"type\":\"" + Type + "\"}";
}

// The variables belong to the whole process, so any platform initialised while they are set would
// see the invite. They are set just before one Init and cleared right after it.
void SetStartupInvite(const std::string& Payload)
{
    setenv("TAV_INVITEID", "launcher-invite", 1);
    setenv("TAV_INVITEFROM", "0123456789abcdef0123456789abcdef", 1);
    setenv("TAV_VELLUSERID", "fedcba9876543210fedcba9876543210", 1);
    setenv("TAV_PAYLOAD", Payload.c_str(), 1);
}

void ClearStartupInvite()
{
    for (const char* Name : {"TAV_INVITEID", "TAV_INVITEFROM", "TAV_VELLUSERID", "TAV_PAYLOAD"})
        unsetenv(Name);
}
} // namespace

TEST_F(SessionsClientTest, AStartupInviteIsReadAtInitAndResolvedAtTheAddressedUsersLogin)
{
    // bPending says whether the invite has to wait for a login after Init. A null Line means that
    // no particular line is expected.
    struct FCase
    {
        std::string Payload;
        bool bPending;
        const char16_t* Line;
    };
    // The first row is the only valid one. The others break one thing each: the type in another
    // case, an empty invite id, text that is not base64, and base64 whose content is not JSON. The
    // foreign type is not an error and passes without any line about an invite.
    const FCase Cases[] = {
        {Base64Of(InviteMessage("matchmakinginvite", "invite-1")), true, nullptr},
        {Base64Of(InviteMessage("MatchmakingInvite", "invite-1")), false, nullptr},
        {Base64Of(InviteMessage("matchmakinginvite", "")), false, u"Invite payload incomplete"},
        {"%%%", false, u"Failed to decode the startup invite payload"},
        {Base64Of("not json"), false, u"Failed to process the startup invite payload"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Payload);
        SetStartupInvite(Case.Payload);
        // A new platform for each case, because the environment is read once, during Init. It is
        // not ticked by the fixture's helpers, so it is ticked in a loop below and shut down here.
        const auto Launched = MakeShared<FBackendPlatform>(Prefixes, Others);
        const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        TakeSessionLines();
        ASSERT_TRUE(Launched->Init(u"Sample Game", u"1.0", 0, &Options));
        // The invite has been read by now. Clearing at once keeps it away from the next case and
        // from other tests in the process.
        ClearStartupInvite();
        const auto Client = Launched->GetComponent<FSessionsClient>();
        // The decision is made during Init, before any user is known: a usable invite is kept,
        // anything else is dropped there and then.
        EXPECT_EQ(Client->GetPendingStartupInvite().IsSet(), Case.bPending);
        const std::vector<std::u16string> Lines = TakeSessionLines();
        if (Case.Line)
            EXPECT_TRUE(Contains(Lines, Case.Line));
        else if (!Case.bPending)
            EXPECT_FALSE(Contains(Lines, u"nvite"));
        if (Case.bPending)
        {
            // Another user's login leaves it pending; the addressed user's consumes it whatever the outcome.
            Client->HandleConnectLoginStatusChanged(UserB, 0, 2);
            Settle(5);
            EXPECT_TRUE(Client->GetPendingStartupInvite().IsSet());
            // The login of the user the invite is addressed to starts the look-up. The invite may
            // stay pending until an answer has come, which is what the loop below waits for.
            Client->HandleConnectLoginStatusChanged(UserA, 0, 2);
            // TickUntil does not know this platform, so the wait is written out, with a deadline
            // of its own in case the answer never comes.
            const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (Client->GetPendingStartupInvite().IsSet() && std::chrono::steady_clock::now() < Deadline)
                Launched->Tick();
            EXPECT_FALSE(Client->GetPendingStartupInvite().IsSet());
            // invite-1 is not the service's: the lookup fails and the invite is consumed.
            EXPECT_TRUE(Contains(TakeSessionLines(), u"Failed to resolve the command line invite"));
            EXPECT_TRUE(Client->GetInviteHandlerIds().Contains(UserA.Handle));
            // At logout the handler goes, the entry stays until the next login replaces it.
            Client->HandleConnectLoginStatusChanged(UserA, 2, 0);
            EXPECT_TRUE(Client->GetInviteHandlerIds().Contains(UserA.Handle));
        }
        Launched->Shutdown();
    }
}

// ---- Search and lookups ------------------------------------------------------------------------------------------

namespace
{
void OnFind(const TAV_SessionSearch_FindCallbackInfo* Info)
{
    // The record type is deduced from the argument. A function of its own gives the search tests
    // one name to pass wherever a Find needs its callback.
    OnResult(Info);
}

// The comparison is a plain integer here, so that a test can also pass a value outside the
// enumeration, such as 12.
TAV_EResult SetParameter(TAV_HSessionSearch Search, const TAV_Sessions_AttributeData& Data, int32 Op)
{
    TAV_SessionSearch_SetParameterOptions Options{1, &Data, static_cast<TAV_EComparisonOp>(Op)};
    return TAV_SessionSearch_SetParameter(Search, &Options);
}
} // namespace

// A search is used in steps: create the handle, set parameters or ids, run Find and wait for its
// callback, then count and copy the results. The helpers cover one step each; the handles they
// return are released by the test.
class SessionSearchTest : public SessionsClientTest
{
protected:
    TAV_HSessionSearch NewSearch(FBackendPlatform& On, uint32 Max = 10)
    {
        const TAV_Sessions_CreateSessionSearchOptions Options{1, Max};
        TAV_HSessionSearch Out = nullptr;
        EXPECT_EQ(TAV_Sessions_CreateSessionSearch(Handle(On), &Options, &Out), TAV_Success);
        return Out;
    }
    // Same contract as RunUpdate: nothing may be called back inside the call, and interim retry
    // results do not end the wait. Version 2 of the options is the default; one test passes 1 to
    // show that it is still accepted.
    FSeen RunFind(TAV_HSessionSearch Search, FProductUserId Local, int32 Version = 2)
    {
        FSeen Seen;
        const TAV_SessionSearch_FindOptions Options{Version, Local.Handle};
        TAV_SessionSearch_Find(Search, &Options, &Seen, &OnFind);
        EXPECT_EQ(Seen.Calls, 0) << "called back inside the call";
        EXPECT_TRUE(TickUntil([&] { return Seen.Calls > 0 && Seen.Result != TAV_OperationWillRetry; }));
        return Seen;
    }
    // 0 stands for an empty result as well as for a search that has not run or has failed. A test
    // that needs to know which one also checks Find's result or the log.
    static uint32 Count(TAV_HSessionSearch Search)
    {
        const TAV_SessionSearch_GetSearchResultCountOptions Options{1};
        return TAV_SessionSearch_GetSearchResultCount(Search, &Options);
    }
    // The copied handle is released here, so a test can ask for an id inline. "(none)" is returned
    // when there is no result at the index.
    static std::string ResultId(TAV_HSessionSearch Search, uint32 Index)
    {
        const TAV_SessionSearch_CopySearchResultByIndexOptions Options{1, Index};
        TAV_HSessionDetails Details = nullptr;
        if (TAV_SessionSearch_CopySearchResultByIndex(Search, &Options, &Details) != TAV_Success)
            return "(none)";
        const std::string Id = Narrow(SessionDetailsOfHandle(Details)->GetSessionId());
        TAV_SessionDetails_Release(Details);
        return Id;
    }
    // The last filter request wins, because a test may run several. Look-ups by session id or for
    // the user's own sessions use other routes and do not show up here; with no filter request
    // sent the result is an empty variant.
    FJsonVariant LastFilterBody()
    {
        const std::vector<FJsonVariant> Sent = TavTest::BackendRequestsOf(u"sessions-filter");
        return Sent.empty() ? FJsonVariant() : BodyOf(Sent.back());
    }
    // A game with an advertised level on A.
    std::string CreateLevelGame(const char* Name, int64 Level)
    {
        // The attribute has to be set before the update, as that is the request which creates the
        // session. Sessions made here can be told apart by their level in a search.
        const TAV_HSessionModification Creation = CreationHandle(Name);
        const TAV_Sessions_AttributeData Data{1, "level", {.AsInt64 = Level}, TAV_AT_INT64};
        const TAV_SessionModification_AddAttributeOptions Add{2, &Data, TAV_SAAT_Advertise};
        EXPECT_EQ(TAV_SessionModification_AddAttribute(Creation, &Add), TAV_Success);
        const FSeen Seen = RunUpdate(*Platform, Creation);
        TAV_SessionModification_Release(Creation);
        EXPECT_EQ(Seen.Result, TAV_Success);
        return Seen.Id;
    }
};

TEST_F(SessionSearchTest, BFindsAsSessionByAttributeCopiesTheResultAndJoins)
{
    const std::string Seven = CreateLevelGame("Seven", 7);
    // A second session that does not match. Without it a search that ignored its filter would also
    // return just one result.
    CreateLevelGame("Nine", 9);
    TAV_HSessionSearch Search = NewSearch(SecondPlatform());
    const TAV_Sessions_AttributeData Level{1, "level", {.AsInt64 = 7}, TAV_AT_INT64};
    ASSERT_EQ(SetParameter(Search, Level, TAV_CO_EQUAL), TAV_Success);
    // Before Find has run, the count is 0 and not an error.
    EXPECT_EQ(Count(Search), 0u) << "not searched yet";
    const FSeen Found = RunFind(Search, UserB);
    ASSERT_EQ(Found.Result, TAV_Success) << Backend().Requests();
    EXPECT_EQ(Found.Calls, 1);
    ASSERT_EQ(Count(Search), 1u);
    EXPECT_EQ(ResultId(Search, 0), Seven);
    const FJsonVariant Body = LastFilterBody();
    EXPECT_EQ(IntMember(Body, u"maxResults"), 10);
    const FJsonVariant& Criterion = (*Body.GetMember(u"criteria").GetArray())[0];
    // A search writes the key in the form the backend stored it in: upper case, type suffix and
    // the attributes prefix. Looking for "level" would find nothing there.
    EXPECT_EQ(Member(Criterion, u"key"), "attributes.LEVEL_l");
    EXPECT_EQ(Member(Criterion, u"op"), "EQUAL");
    EXPECT_EQ(IntMember(Criterion, u"value"), 7);
    // No player-count condition is sent unless the game asked for one through a special key.
    EXPECT_TRUE(Body.GetMember(u"maxCurrentPlayers").IsNull());

    // B joins from the copied result; A's session then lists B among its public players.
    const TAV_SessionSearch_CopySearchResultByIndexOptions CopyOptions{1, 0};
    TAV_HSessionDetails Details = nullptr;
    ASSERT_EQ(TAV_SessionSearch_CopySearchResultByIndex(Search, &CopyOptions, &Details), TAV_Success);
    FSeen Joined;
    // The copied result is all a join needs; no further look-up of the session is made by the
    // test. Afterwards B is a player of "Seven", on which the searches by user below depend.
    const TAV_Sessions_JoinSessionOptions Join{2, "Joined", Details, UserB.Handle, 0};
    TAV_Sessions_JoinSession(Handle(SecondPlatform()), &Join, &Joined, &OnResult<TAV_Sessions_JoinSessionCallbackInfo>);
    ASSERT_TRUE(TickUntil([&] { return Joined.Calls > 0; }));
    EXPECT_EQ(Joined.Result, TAV_Success);
    TAV_SessionDetails_Release(Details);

    // By session id; by target user (B's own: the players route; another user's: the filter on the public players).
    TAV_HSessionSearch ById = NewSearch(*Platform);
    // The id stands alone here. A session id cannot be combined with parameters or with a target
    // user.
    const TAV_SessionSearch_SetSessionIdOptions IdOptions{1, Seven.c_str()};
    ASSERT_EQ(TAV_SessionSearch_SetSessionId(ById, &IdOptions), TAV_Success);
    EXPECT_EQ(RunFind(ById, UserA).Result, TAV_Success);
    EXPECT_EQ(ResultId(ById, 0), Seven);
    TAV_HSessionSearch ByUser = NewSearch(SecondPlatform());
    const TAV_SessionSearch_SetTargetUserIdOptions Target{1, UserB.Handle};
    ASSERT_EQ(TAV_SessionSearch_SetTargetUserId(ByUser, &Target), TAV_Success);
    EXPECT_EQ(RunFind(ByUser, UserB).Result, TAV_Success);
    // One session, the one B joined above.
    EXPECT_EQ(Count(ByUser), 1u);
    // Searching for one's own sessions has a route of its own. The count proves that the general
    // filter was not used instead.
    EXPECT_EQ(TavTest::BackendRequestsOf(u"sessions-filter-player").size(), 1u);
    // The same target user, but searched by A. That goes through the general filter, and the limit
    // of 5 given here is found in its body below.
    TAV_HSessionSearch Other = NewSearch(*Platform, 5);
    ASSERT_EQ(TAV_SessionSearch_SetTargetUserId(Other, &Target), TAV_Success);
    EXPECT_EQ(RunFind(Other, UserA).Result, TAV_Success);
    EXPECT_EQ(ResultId(Other, 0), Seven);
    const FJsonVariant ByPlayer = LastFilterBody();
    const FJsonVariant& Players = (*ByPlayer.GetMember(u"criteria").GetArray())[0];
    // A single criterion on the player list replaces the attribute criteria: the user's id has to
    // be one of publicPlayers.
    EXPECT_EQ(Member(Players, u"key"), "publicPlayers");
    EXPECT_EQ(Member(Players, u"op"), "ONE_OF");
    EXPECT_EQ(Member(Players, u"value"), Narrow(FWideString(UserBText)));
    EXPECT_EQ(IntMember(ByPlayer, u"maxResults"), 5);

    for (TAV_HSessionSearch Each : {Search, ById, ByUser, Other})
        TAV_SessionSearch_Release(Each);
    // Releasing a null search handle does nothing.
    TAV_SessionSearch_Release(nullptr);
}

TEST_F(SessionSearchTest, TheFilterBodyOfTheParametersAndSpecialKeys)
{
    TAV_HSessionSearch Search = NewSearch(*Platform, 200);
    // Several values are passed as one text, split at semicolons. Empty pieces are dropped:
    // "x;;y;" gives x and y.
    const TAV_Sessions_AttributeData Modes{1, "mode", {.AsUtf8 = "x;;y;"}, TAV_AT_STRING};
    // Consists of a separator only, so no value is left after the split. It is accepted when set
    // and leaves no criterion in the request.
    const TAV_Sessions_AttributeData Empty{1, "map", {.AsUtf8 = ";"}, TAV_AT_STRING};
    // This key and the two after it are conditions of the search and not attributes of a session.
    // They are recognised in any case and end up in fields of their own in the request.
    const TAV_Sessions_AttributeData EmptyOnly{1, "EmptyOnly", {.AsBool = 1}, TAV_AT_BOOLEAN};
    const TAV_Sessions_AttributeData NonEmpty{1, "nonemptyonly", {.AsBool = 1}, TAV_AT_BOOLEAN};
    const TAV_Sessions_AttributeData Slots{1, "minslotsavailable", {.AsInt64 = 2}, TAV_AT_INT64};
    // There is room for one distance query. A second key replaces the first with a line in the
    // log; b with 4 and then B with 5 count as the same key, so the value changes without one. B
    // with 5 is what is sent.
    const TAV_Sessions_AttributeData DistanceA{1, "a", {.AsDouble = 1.5}, TAV_AT_DOUBLE};
    const TAV_Sessions_AttributeData DistanceB{1, "b", {.AsInt64 = 4}, TAV_AT_INT64};
    const TAV_Sessions_AttributeData DistanceBUpper{1, "B", {.AsInt64 = 5}, TAV_AT_INT64};
    const TAV_Sessions_AttributeData Bucket{1, "Bucket", {.AsUtf8 = "mode:eu"}, TAV_AT_STRING};
    const TAV_Sessions_AttributeData LevelLow{1, "level", {.AsInt64 = 3}, TAV_AT_INT64};
    ASSERT_EQ(SetParameter(Search, Modes, TAV_CO_ANYOF), TAV_Success);
    ASSERT_EQ(SetParameter(Search, Empty, TAV_CO_ANYOF), TAV_Success);
    ASSERT_EQ(SetParameter(Search, EmptyOnly, TAV_CO_CONTAINS), TAV_Success) << "the comparison is ignored";
    ASSERT_EQ(SetParameter(Search, NonEmpty, TAV_CO_EQUAL), TAV_Success);
    ASSERT_EQ(SetParameter(Search, Slots, TAV_CO_EQUAL), TAV_Success);
    ASSERT_EQ(SetParameter(Search, DistanceA, TAV_CO_DISTANCE), TAV_Success);
    TakeSessionLines();
    ASSERT_EQ(SetParameter(Search, DistanceB, TAV_CO_DISTANCE), TAV_Success);
    EXPECT_TRUE(Contains(TakeSessionLines(), u"Replacing distance query a with new value b"));
    ASSERT_EQ(SetParameter(Search, DistanceBUpper, TAV_CO_DISTANCE), TAV_Success);
    EXPECT_FALSE(Contains(TakeSessionLines(), u"Replacing distance query"));
    ASSERT_EQ(SetParameter(Search, Bucket, TAV_CO_EQUAL), TAV_Success);
    ASSERT_EQ(SetParameter(Search, LevelLow, TAV_CO_GREATERTHANOREQUAL), TAV_Success);
    // An entry is identified by its key and its comparison together. Two conditions on one key
    // therefore stand side by side and can enclose a range.
    ASSERT_EQ(SetParameter(Search, LevelLow, TAV_CO_LESSTHAN), TAV_Success) << "same key, another comparison";

    EXPECT_EQ(RunFind(Search, UserA).Result, TAV_Success) << Backend().Requests();
    EXPECT_TRUE(Contains(TakeSessionLines(), u"No tokenized search elements in parameter: ;"));
    const FJsonVariant Body = LastFilterBody();
    // Both player-count conditions were set, and they exclude each other. Only the one for empty
    // sessions is sent, as an upper limit of 0.
    EXPECT_EQ(IntMember(Body, u"maxCurrentPlayers"), 0) << "empty-only wins over non-empty-only";
    EXPECT_TRUE(Body.GetMember(u"minCurrentPlayers").IsNull());
    EXPECT_EQ(IntMember(Body, u"openPlayersRequired"), 2);
    EXPECT_EQ(IntMember(Body, u"maxResults"), 200);
    EXPECT_TRUE(Body.GetMember(u"seeAllSessions").IsNull());
    const FJsonVariant& Sort = Body.GetMember(u"sortBy");
    // The distance query is sent as the sort order and not as a criterion. The key follows the
    // last call: B, with the suffix of an integer.
    EXPECT_EQ(Member(Sort, u"key"), "attributes.B_l");
    EXPECT_EQ(Member(Sort, u"op"), "DISTANCE");
    EXPECT_EQ(IntMember(Sort, u"value"), 5);
    const TArray<FJsonVariant>& Criteria = *Body.GetMember(u"criteria").GetArray();
    // Ten different parameters lead to four criteria: mode, Bucket and level twice. The map entry
    // had no values, the three special keys became fields, and the distance became the sort order.
    ASSERT_EQ(Criteria.Num(), 4) << Member(TavTest::BackendRequestsOf(u"sessions-filter").back(), u"body");
    EXPECT_EQ(Member(Criteria[0], u"key"), "attributes.MODE_s");
    EXPECT_EQ(Member(Criteria[0], u"op"), "ANY_OF");
    const TArray<FJsonVariant>& Tokens = *Criteria[0].GetMember(u"value").GetArray();
    // The tokens x and y from "x;;y;".
    ASSERT_EQ(Tokens.Num(), 2);
    EXPECT_EQ(Member(Criteria[1], u"key"), "Bucket") << "a reserved key goes unchanged";
    EXPECT_EQ(Member(Criteria[2], u"op"), "GREATER_THAN_OR_EQUAL");
    EXPECT_EQ(Member(Criteria[3], u"op"), "LESS_THAN");

    // An empty-only false sends no player count.
    TAV_HSessionSearch Plain = NewSearch(*Platform);
    const TAV_Sessions_AttributeData NotEmptyOnly{1, "emptyonly", {.AsBool = 0}, TAV_AT_BOOLEAN};
    ASSERT_EQ(SetParameter(Plain, NotEmptyOnly, TAV_CO_EQUAL), TAV_Success);
    EXPECT_EQ(RunFind(Plain, UserA).Result, TAV_Success);
    // Setting the key to false is not the opposite condition, it is no condition. The search is
    // still accepted, as a filter was set.
    EXPECT_TRUE(LastFilterBody().GetMember(u"maxCurrentPlayers").IsNull());
    const TAV_SessionSearch_SetMaxResultsOptions Zero{1, 0};
    // A limit of 0 is refused when a search is created but accepted by this setter, and it is sent
    // as 0.
    EXPECT_EQ(TAV_SessionSearch_SetMaxResults(Plain, &Zero), TAV_Success);
    EXPECT_EQ(RunFind(Plain, UserA).Result, TAV_Success);
    EXPECT_EQ(IntMember(LastFilterBody(), u"maxResults"), 0);
    TAV_SessionSearch_Release(Search);
    TAV_SessionSearch_Release(Plain);
}

TEST_F(SessionSearchTest, RefusalsInTheirOrder)
{
    // Creation: the range is 1 to 200.
    for (const uint32 Max : {0u, 201u})
    {
        const TAV_Sessions_CreateSessionSearchOptions Options{1, Max};
        // Any recognisable pointer that is not null. The call must leave it as it is on a refusal,
        // unlike the creation of a session modification, which resets its out parameter.
        TAV_HSessionSearch Out = reinterpret_cast<TAV_HSessionSearch>(this);
        EXPECT_EQ(TAV_Sessions_CreateSessionSearch(Handle(*Platform), &Options, &Out), TAV_InvalidParameters) << Max;
        EXPECT_EQ(Out, reinterpret_cast<TAV_HSessionSearch>(this)) << "left untouched";
    }
    const TAV_Sessions_CreateSessionSearchOptions Wrong{2, 10};
    TAV_HSessionSearch Unused = nullptr;
    EXPECT_EQ(TAV_Sessions_CreateSessionSearch(Handle(*Platform), &Wrong, &Unused), TAV_IncompatibleVersion);
    // The ends of the range, 1 and 200, both have to be accepted; NewSearch checks that.
    TAV_HSessionSearch One = NewSearch(*Platform, 1);
    TAV_HSessionSearch Search = NewSearch(*Platform, 200);
    TAV_SessionSearch_Release(One);

    // Each row combines key, value type and comparison in a way that one check refuses:
    // comparisons that are not implemented, a comparison that does not fit the type, an unknown
    // comparison, a special key with the wrong type, an empty key, a wrong version, and numbers
    // that are not finite.
    const struct
    {
        TAV_Sessions_AttributeData Data;
        int32 Op;
        TAV_EResult Expected;
    } Cases[] = {
        {{1, "mode", {.AsUtf8 = "x"}, TAV_AT_STRING}, TAV_CO_ONEOF, TAV_NotImplemented},
        {{1, "mode", {.AsUtf8 = "x"}, TAV_AT_STRING}, TAV_CO_NOTONEOF, TAV_NotImplemented},
        {{1, "mode", {.AsUtf8 = "x"}, TAV_AT_STRING}, TAV_CO_GREATERTHAN, TAV_InvalidParameters},
        {{1, "level", {.AsInt64 = 1}, TAV_AT_INT64}, TAV_CO_ANYOF, TAV_InvalidParameters},
        {{1, "level", {.AsInt64 = 1}, TAV_AT_INT64}, 12, TAV_InvalidParameters},
        {{1, "emptyonly", {.AsInt64 = 1}, TAV_AT_INT64}, TAV_CO_EQUAL, TAV_InvalidParameters},
        {{1, "minslotsavailable", {.AsBool = 1}, TAV_AT_BOOLEAN}, TAV_CO_EQUAL, TAV_InvalidParameters},
        {{1, "", {.AsInt64 = 1}, TAV_AT_INT64}, TAV_CO_EQUAL, TAV_InvalidParameters},
        {{2, "level", {.AsInt64 = 1}, TAV_AT_INT64}, TAV_CO_EQUAL, TAV_IncompatibleVersion},
        {{1, "ratio", {.AsDouble = std::numeric_limits<double>::quiet_NaN()}, TAV_AT_DOUBLE},
         TAV_CO_EQUAL,
         TAV_InvalidParameters},
        {{1, "ratio", {.AsDouble = std::numeric_limits<double>::infinity()}, TAV_AT_DOUBLE},
         TAV_CO_LESSTHAN,
         TAV_InvalidParameters},
    };
    const uint64 InvalidBefore = UsageCount(u"TAV_SessionSearch_SetParameter", 2);
    for (const auto& Case : Cases)
        EXPECT_EQ(SetParameter(Search, Case.Data, Case.Op), Case.Expected) << Case.Data.Key << " " << Case.Op;
    // One count for each refused row. A check that returned without counting, or counted twice,
    // would break this sum.
    EXPECT_EQ(UsageCount(u"TAV_SessionSearch_SetParameter", 2), InvalidBefore + std::size(Cases));
    // Without attribute data the call is refused before the point where misuse is counted, so the
    // total stays.
    TAV_SessionSearch_SetParameterOptions NoData{1, nullptr, TAV_CO_EQUAL};
    EXPECT_EQ(TAV_SessionSearch_SetParameter(Search, &NoData), TAV_InvalidParameters);
    EXPECT_EQ(UsageCount(u"TAV_SessionSearch_SetParameter", 2), InvalidBefore + std::size(Cases)) << "not counted";

    const TAV_SessionSearch_SetMaxResultsOptions TooMany{1, 201};
    EXPECT_EQ(TAV_SessionSearch_SetMaxResults(Search, &TooMany), TAV_InvalidParameters);
    // Special keys are kept as settings of the search and not in its list of parameters. Removing
    // one by name therefore finds nothing.
    const TAV_SessionSearch_RemoveParameterOptions Missing{1, "emptyonly", TAV_CO_EQUAL};
    EXPECT_EQ(TAV_SessionSearch_RemoveParameter(Search, &Missing), TAV_NotFound) << "special keys are no entries";

    // Find: empty (MaxResults alone is no filter), both ids, ids with a filter.
    EXPECT_EQ(RunFind(Search, UserA).Result, TAV_InvalidParameters);
    const TAV_SessionSearch_SetSessionIdOptions Id{1, "some-session"};
    const TAV_SessionSearch_SetTargetUserIdOptions Target{1, UserB.Handle};
    ASSERT_EQ(TAV_SessionSearch_SetSessionId(Search, &Id), TAV_Success);
    ASSERT_EQ(TAV_SessionSearch_SetTargetUserId(Search, &Target), TAV_Success);
    // Session id and target user are two different kinds of search. With both set it is not clear
    // which is meant, so Find refuses.
    EXPECT_EQ(RunFind(Search, UserA).Result, TAV_InvalidParameters);
    TAV_HSessionSearch Mixed = NewSearch(*Platform);
    ASSERT_EQ(TAV_SessionSearch_SetSessionId(Mixed, &Id), TAV_Success);
    const TAV_Sessions_AttributeData Level{1, "level", {.AsInt64 = 1}, TAV_AT_INT64};
    // An id together with a parameter is refused as well. The setter accepts it; the combination
    // is judged only when Find is called.
    ASSERT_EQ(SetParameter(Mixed, Level, TAV_CO_EQUAL), TAV_Success);
    EXPECT_EQ(RunFind(Mixed, UserA).Result, TAV_InvalidParameters);
    const FProductUserId Stranger = FProductUserId::FromString(FWideString(u"0002cccccccccccccccccccccccccccc"));
    // Names the same entry in another case and with the same comparison, both of which are needed
    // to find it. Afterwards only the session id is left, and the search is valid.
    const TAV_SessionSearch_RemoveParameterOptions RemoveLevel{1, "LEVEL", TAV_CO_EQUAL};
    ASSERT_EQ(TAV_SessionSearch_RemoveParameter(Mixed, &RemoveLevel), TAV_Success);
    EXPECT_EQ(RunFind(Mixed, Stranger).Result, TAV_InvalidUser) << "not logged in";

    // An unknown id completes with no result and TAV_NotFound; the search is complete.
    EXPECT_EQ(RunFind(Mixed, UserA).Result, TAV_NotFound);
    EXPECT_EQ(Count(Mixed), 0u);
    // An index whose top bit is set. If it were turned into a signed number it would be negative
    // and could slip past a check against the count.
    const TAV_SessionSearch_CopySearchResultByIndexOptions Far{1, 0x80000000u};
    TAV_HSessionDetails Details = nullptr;
    EXPECT_EQ(TAV_SessionSearch_CopySearchResultByIndex(Mixed, &Far, &Details), TAV_NotFound);
    // A session the backend will not show to this user is no result and no failure.
    Backend().Inject("sessions-get", 1, 403,
                     "{\"errorCode\":\"errors.com.vaverazid.sessiontracker.operation_not_allowed\"}");
    // The backend's refusal is treated as "nothing to see" and gives success with no results. The
    // same handle is searched again and again here, so each Find has to start from a clean result.
    EXPECT_EQ(RunFind(Mixed, UserA).Result, TAV_Success);
    EXPECT_EQ(Count(Mixed), 0u);
    // A failed search has no count.
    Backend().Inject("sessions-get", 1, 409, "{\"errorCode\":\"errors.com.vaverazid.sessiontracker.bad_request\"}");
    // Any other error from the backend fails the search and is passed on as a result code.
    EXPECT_EQ(RunFind(Mixed, UserA).Result, TAV_InvalidRequest);
    TakeSessionLines();
    // After a failed search the count is 0 as well. The log line is what tells it from a search
    // that found nothing.
    EXPECT_EQ(Count(Mixed), 0u);
    EXPECT_TRUE(Contains(TakeSessionLines(), u"Search is not complete, unable to get result count"));

    // While one runs: a second Find and the setters are refused, RemoveParameter and SetMaxResults are not.
    FSeen First;
    FSeen Second;
    const TAV_SessionSearch_FindOptions FindOptions{2, UserA.Handle};
    // Both calls are made without a tick between them, so the first is surely still running when
    // the second arrives and when the setters are tried.
    TAV_SessionSearch_Find(Mixed, &FindOptions, &First, &OnFind);
    TAV_SessionSearch_Find(Mixed, &FindOptions, &Second, &OnFind);
    EXPECT_EQ(TAV_SessionSearch_SetSessionId(Mixed, &Id), TAV_AlreadyPending);
    EXPECT_EQ(SetParameter(Mixed, Level, TAV_CO_EQUAL), TAV_AlreadyPending);
    const TAV_SessionSearch_SetMaxResultsOptions Ten{1, 10};
    // The limit may be changed at any time, unlike the id and the parameters, which describe the
    // running request.
    EXPECT_EQ(TAV_SessionSearch_SetMaxResults(Mixed, &Ten), TAV_Success);
    ASSERT_TRUE(TickUntil([&] { return First.Calls > 0 && Second.Calls > 0; }));
    // The refused second call is answered through its own callback. It must not disturb the first
    // one, whose normal result is checked next.
    EXPECT_EQ(Second.Result, TAV_AlreadyPending);
    EXPECT_EQ(First.Result, TAV_NotFound);

    // A search released while its task runs never calls the game.
    FSeen Orphan;
    TAV_SessionSearch_Find(Mixed, &FindOptions, &Orphan, &OnFind);
    // The task outlives the handle. Its answer finds no search any more and the callback is
    // skipped, so a game that has freed its client data along with the handle is not called back.
    TAV_SessionSearch_Release(Mixed);
    Settle();
    EXPECT_EQ(Orphan.Calls, 0);
    TAV_SessionSearch_Release(Search);
}

TEST_F(SessionSearchTest, AServerSearchesByIdButNeverByUser)
{
    // The session is made by A's client. The server only looks for it.
    const std::string Seven = CreateLevelGame("Seven", 7);
    const TSharedPointer<FBackendPlatform> Server = MakeServer();
    ASSERT_TRUE(Server);
    LogIn(*Server, UserA);
    // RunFind ticks the fixture's two platforms and passes a local user. A server is neither
    // ticked there nor has a user to name, so it gets its own loop and a null user.
    const auto Find = [&](TAV_HSessionSearch Search)
    {
        FSeen Seen;
        const TAV_SessionSearch_FindOptions Options{2, nullptr};
        TAV_SessionSearch_Find(Search, &Options, &Seen, &OnFind);
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(Seen.Calls > 0 && Seen.Result != TAV_OperationWillRetry) &&
               std::chrono::steady_clock::now() < Deadline)
        {
            Server->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Seen.Result;
    };

    TAV_HSessionSearch ById = NewSearch(*Server);
    const TAV_SessionSearch_SetSessionIdOptions IdOptions{1, Seven.c_str()};
    ASSERT_EQ(TAV_SessionSearch_SetSessionId(ById, &IdOptions), TAV_Success);
    // Looking up a known session by its id needs no user, so the server may do it.
    EXPECT_EQ(Find(ById), TAV_Success);
    EXPECT_EQ(ResultId(ById, 0), Seven);

    // A server speaks for no user: a search for a user's sessions is refused before anything is sent.
    TAV_HSessionSearch ByUser = NewSearch(*Server);
    const TAV_SessionSearch_SetTargetUserIdOptions Target{1, UserA.Handle};
    ASSERT_EQ(TAV_SessionSearch_SetTargetUserId(ByUser, &Target), TAV_Success);
    TakeSessionLines();
    // Both routes a search by user could take are counted before the call. The same sum afterwards
    // shows that the refusal came before any request.
    const size_t Sent = TavTest::BackendRequestsOf(u"sessions-filter-player").size() +
                        TavTest::BackendRequestsOf(u"sessions-filter").size();
    EXPECT_EQ(Find(ByUser), TAV_InvalidParameters);
    EXPECT_TRUE(Contains(TakeSessionLines(), u"Servers cannot search for sessions by user id."));
    EXPECT_EQ(TavTest::BackendRequestsOf(u"sessions-filter-player").size() +
                  TavTest::BackendRequestsOf(u"sessions-filter").size(),
              Sent);
    TAV_SessionSearch_Release(ById);
    TAV_SessionSearch_Release(ByUser);
    Server->Shutdown();
}

// The backend names a session's owner from the token that made it: a search finds a player's session with the player
// as OwnerUserId, and a dedicated server's with the server's client as OwnerServerClientId.
TEST_F(SessionSearchTest, SearchResultsNameThePlayerOrServerThatOwnsThem)
{
    // Asks the backend to issue a token, because it takes the owner from the token. The fixed
    // texts the fixture logs in with name nobody.
    const auto Issued = [](const char* Path, const std::string& Body) {
        return Wide(
            Narrow(*TavTest::ParseWebJson(Backend().Control("POST", Path, Body)).GetMember(u"token").GetString()));
    };
    // Replaces A's login from SetUp with one that carries such a token. It has to happen before
    // the session is created, as the owner is recorded at creation.
    Platform->GetComponent<FConnectComponent>()->SetLoginStateForTesting(
        UserA, FConnectLoginState{
                   Issued("/control/stomp/token", "{\"puid\":\"" + Narrow(FWideString(UserAText)) + "\"}"), 1e12});
    const std::string Hosted = CreateLevelGame("Hosted", 7);
    const TSharedPointer<FBackendPlatform> Server = MakeServer();
    ASSERT_TRUE(Server);
    // The server identifies itself by its client credential. The client id in it is the value
    // expected below as OwnerServerClientId.
    Server->GetComponent<FConnectComponent>()->SetClientCredentialForTesting(FConnectClientCredential{
        EConnectTokenState::Valid, Issued("/control/tavauth/client-token", "{\"clientId\":\"dedicated-7\"}")});
    TAV_Sessions_CreateSessionModificationOptions Create{};
    Create.ApiVersion = 5;
    Create.SessionName = "Dedicated";
    Create.BucketId = "mode:eu";
    // No local user is set: a server creates a session for itself, and the login check of a client
    // does not apply.
    Create.MaxPlayers = 16;
    TAV_HSessionModification Made = nullptr;
    ASSERT_EQ(TAV_Sessions_CreateSessionModification(Handle(*Server), &Create, &Made), TAV_Success);
    const TAV_Sessions_AttributeData Level{1, "level", {.AsInt64 = 7}, TAV_AT_INT64};
    const TAV_SessionModification_AddAttributeOptions Add{2, &Level, TAV_SAAT_Advertise};
    EXPECT_EQ(TAV_SessionModification_AddAttribute(Made, &Add), TAV_Success);
    FSeen Advertised;
    const TAV_Sessions_UpdateSessionOptions Update{1, Made};
    TAV_Sessions_UpdateSession(Handle(*Server), &Update, &Advertised, &OnUpdate);
    // The condition ticks the server, which TickUntil does not do by itself. Without that the
    // creation would not be answered before the deadline.
    ASSERT_TRUE(TickUntil(
        [&]
        {
            Server->Tick();
            return Advertised.Calls > 0 && Advertised.Result != TAV_OperationWillRetry;
        }));
    ASSERT_EQ(Advertised.Result, TAV_Success);
    TAV_SessionModification_Release(Made);

    TAV_HSessionSearch Search = NewSearch(SecondPlatform());
    // Both sessions have a level of 7, so one search returns the player's and the server's session
    // together.
    ASSERT_EQ(SetParameter(Search, Level, TAV_CO_EQUAL), TAV_Success);
    ASSERT_EQ(RunFind(Search, UserB).Result, TAV_Success);
    ASSERT_EQ(Count(Search), 2u);
    for (uint32 Index = 0; Index < 2; ++Index)
    {
        const TAV_SessionSearch_CopySearchResultByIndexOptions Copy{1, Index};
        TAV_HSessionDetails Details = nullptr;
        ASSERT_EQ(TAV_SessionSearch_CopySearchResultByIndex(Search, &Copy, &Details), TAV_Success);
        const TAV_SessionDetails_CopyInfoOptions InfoOptions{1};
        TAV_SessionDetails_Info* Info = nullptr;
        ASSERT_EQ(TAV_SessionDetails_CopyInfo(Details, &InfoOptions, &Info), TAV_Success);
        SCOPED_TRACE(Info->SessionId);
        // The order of the results is not assumed; the session id decides which owner to expect.
        // The comparison is by content, as one side is a std::string.
        if (Info->SessionId == Hosted)
        {
            EXPECT_EQ(Info->OwnerUserId, UserA.Handle);
            // The two owner fields exclude each other. The one that does not apply is a null
            // pointer, not an empty text.
            EXPECT_EQ(Info->OwnerServerClientId, nullptr);
        }
        else
        {
            EXPECT_EQ(Info->OwnerUserId, nullptr);
            EXPECT_STREQ(Info->OwnerServerClientId, "dedicated-7");
        }
        TAV_SessionDetails_Info_Release(Info);
        TAV_SessionDetails_Release(Details);
    }
    // That line belongs to documents that leave the owner's platform out. This backend names it,
    // so reading the results must not log it.
    EXPECT_FALSE(Contains(TakeSessionLines(), u"owner platform is not set"));
    TAV_SessionSearch_Release(Search);
    Server->Shutdown();
}

TEST_F(SessionSearchTest, FindOnAHandleKeptPastItsPlatformIsCanceledAtOnce)
{
    // Searched once, never searched, and one whose empty query Find would refuse; by either options version.
    const TAV_Sessions_AttributeData Level{1, "level", {.AsInt64 = 7}, TAV_AT_INT64};
    TAV_HSessionSearch Searched = NewSearch(*Platform);
    // Given a valid query, so that the cancellation cannot be confused with a refusal of the
    // parameters. The handle named Empty is the opposite case and shows that the missing platform
    // is noticed first.
    ASSERT_EQ(SetParameter(Searched, Level, TAV_CO_EQUAL), TAV_Success);
    RunFind(Searched, UserA);
    TAV_HSessionSearch Fresh = NewSearch(*Platform);
    ASSERT_EQ(SetParameter(Fresh, Level, TAV_CO_EQUAL), TAV_Success);
    TAV_HSessionSearch Empty = NewSearch(*Platform);
    // The three search handles stay with the game while their platform is shut down and released.
    Platform->Shutdown();
    Platform.Reset();
    // Drops everything logged during the shutdown, so the count at the end covers the three calls
    // only.
    FLogRedirector::Get().FlushQueuedLines();
    Device.TakeLines();

    const struct
    {
        TAV_HSessionSearch Search;
        int32 Version;
    } Cases[] = {{Searched, 2}, {Fresh, 1}, {Empty, 2}};
    for (const auto& Case : Cases)
    {
        // No tick will come: the answer comes inside the call.
        FSeen Seen;
        const TAV_SessionSearch_FindOptions Options{Case.Version, UserA.Handle};
        TAV_SessionSearch_Find(Case.Search, &Options, &Seen, &OnFind);
        // The exception to the rule that nothing is called back inside the call: with the platform
        // gone no later tick could deliver the answer, so the callback has run by the time Find
        // returns.
        EXPECT_EQ(Seen.Calls, 1) << Case.Version;
        EXPECT_EQ(Seen.Result, TAV_Canceled) << Case.Version;
        // The handle itself still works without its platform and has to be released by the game as
        // usual.
        TAV_SessionSearch_Release(Case.Search);
    }
    FLogRedirector::Get().FlushQueuedLines();
    // These lines are in the general category, which TakeSessionLines would throw away, so the
    // device is read directly.
    int32 Canceled = 0;
    for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
        Canceled +=
            Line.Category == "LogTAV" &&
            Line.Text == u"TAV_SessionSearch_Find: the platform of this handle was released; the call is canceled";
    EXPECT_EQ(Canceled, 3);
}

TEST_F(SessionSearchTest, AnAnswerWithAnotherDeploymentsSessionKeepsTheOthers)
{
    // A printf template for one session with two gaps, the deployment and the id. The other
    // members are the same in every session, so only the deployment can decide which ones are
    // kept.
    const std::string Session =
        "{\"deployment\":\"%s\",\"id\":\"%s\",\"bucket\":\"b\",\"settings\":{\"maxPublicPlayers\":4,"
        "\"allowInvites\":true,\"shouldAdvertise\":true,\"allowReadById\":true,"
        "\"allowJoinViaPresence\":true,\"allowJoinInProgress\":true,"
        "\"allowConferenceRoom\":false,\"checkSanctions\":false,\"allowMigration\":false,"
        "\"rejoinAfterKick\":\"\"},"
        "\"totalPlayers\":0,\"openPublicPlayers\":1,\"publicPlayers\":[],\"started\":false,"
        "\"attributes\":{}}";
    // snprintf cuts the text off at the buffer's size. A longer template or longer ids would need
    // a larger buffer, or the document would no longer be valid JSON.
    auto One = [&](const char* Deployment, const char* Id)
    {
        char Text[512];
        std::snprintf(Text, sizeof(Text), Session.c_str(), Deployment, Id);
        return std::string(Text);
    };
    // Own deployment, another one, and the own one in capitals. The second has to be left out, and
    // the third shows that deployments are compared without regard to case.
    const std::string Answer = "{\"sessions\":[" + One("deployment-1", "first-session-id") + "," +
                               One("other-deployment", "other-session-id") + "," +
                               One("DEPLOYMENT-1", "third-session-id") + "],\"count\":3}";
    Backend().Inject("sessions-filter", 1, 200, Answer);
    TAV_HSessionSearch Search = NewSearch(*Platform);
    const TAV_Sessions_AttributeData Level{1, "level", {.AsInt64 = 1}, TAV_AT_INT64};
    ASSERT_EQ(SetParameter(Search, Level, TAV_CO_EQUAL), TAV_Success);
    EXPECT_EQ(RunFind(Search, UserA, 1).Result, TAV_Success);
    // One unusable entry in the middle drops out by itself. The answer as a whole stays valid and
    // the order of the rest is kept.
    ASSERT_EQ(Count(Search), 2u);
    EXPECT_EQ(ResultId(Search, 0), "first-session-id");
    EXPECT_EQ(ResultId(Search, 1), "third-session-id");

    // Every handle the game gets back frees what it held.
    TavTest::FAllocationDelta Handles;
    const TAV_SessionSearch_CopySearchResultByIndexOptions CopyOptions{1, 1};
    TAV_HSessionDetails Details = nullptr;
    ASSERT_EQ(TAV_SessionSearch_CopySearchResultByIndex(Search, &CopyOptions, &Details), TAV_Success);
    TAV_SessionDetails_Release(Details);
    EXPECT_EQ(Handles.LiveBlocks(), 0);
    TAV_SessionSearch_Release(Search);
    // Releasing the search freed blocks from before the measurement began, so the balance has to
    // start again for the handle made next.
    Handles.Restart();
    TAV_HSessionSearch Unused = NewSearch(*Platform);
    const TAV_Sessions_AttributeData Mode{1, "mode", {.AsUtf8 = "a;b"}, TAV_AT_STRING};
    ASSERT_EQ(SetParameter(Unused, Mode, TAV_CO_ANYOF), TAV_Success);
    // A search that was never run, but holds a parameter with text. Its release has to free that
    // too.
    TAV_SessionSearch_Release(Unused);
    EXPECT_EQ(Handles.LiveBlocks(), 0);
}

TEST_F(SessionSearchTest, LookupsIsUserInSessionPresenceCopyAndDump)
{
    const std::string Id = CreateGame("Game");
    // An unknown session and a user who is not in a known one get different codes:
    // TAV_Sessions_InvalidSession here, TAV_NotFound for the next call.
    const TAV_Sessions_IsUserInSessionOptions Unknown{1, "NoSuchGame", UserB.Handle};
    EXPECT_EQ(TAV_Sessions_IsUserInSession(Handle(*Platform), &Unknown), TAV_Sessions_InvalidSession);
    const TAV_Sessions_IsUserInSessionOptions NotIn{1, "game", UserB.Handle};
    EXPECT_EQ(TAV_Sessions_IsUserInSession(Handle(*Platform), &NotIn), TAV_NotFound);
    // The player is added to the record directly. The look-up reads this local set, and no request
    // is needed to prove that.
    A()->FindNamedSession(FWideString(u"Game"))->RegisteredPlayers.Add(FWideString(UserBText));
    EXPECT_EQ(TAV_Sessions_IsUserInSession(Handle(*Platform), &NotIn), TAV_Success);
    const TAV_Sessions_IsUserInSessionOptions NullUser{1, "Game", nullptr};
    EXPECT_EQ(TAV_Sessions_IsUserInSession(Handle(*Platform), &NullUser), TAV_InvalidParameters);
    // A pointer that the id registry never handed out. It gets a code of its own, apart from that
    // for null, so the call has to check the pointer against the registry before using it.
    const TAV_Sessions_IsUserInSessionOptions Forged{1, "Game", reinterpret_cast<TAV_ProductUserId>(this)};
    EXPECT_EQ(TAV_Sessions_IsUserInSession(Handle(*Platform), &Forged), TAV_Invalid_ProductUserID);

    // Presence: none until a presence session exists.
    const TAV_Sessions_CopySessionHandleForPresenceOptions Presence{1, UserA.Handle};
    TAV_HSessionDetails Details = nullptr;
    EXPECT_EQ(TAV_Sessions_CopySessionHandleForPresence(Handle(*Platform), &Presence, &Details), TAV_NotFound);
    const TSharedPointer<FActiveSession> Record = A()->FindNamedSession(FWideString(u"Game"));
    // Entering the user in the presence set is all that makes this the user's presence session;
    // the call found none a moment before.
    Record->PresenceUsers.Add(UserA.Handle);
    ASSERT_EQ(TAV_Sessions_CopySessionHandleForPresence(Handle(*Platform), &Presence, &Details), TAV_Success);
    // Changed after the copy was made. The details in the handle must not follow, in contrast to
    // an ActiveSession handle, which would show the new address.
    Record->SetHostAddress(FWideString(u"changed"));
    EXPECT_EQ(Narrow(SessionDetailsOfHandle(Details)->GetSessionId()), Id);
    EXPECT_NE(Narrow(SessionDetailsOfHandle(Details)->HostAddress), "changed") << "a copy";
    TAV_SessionDetails_Release(Details);

    // The dump: found or not, nothing recorded.
    TakeSessionLines();
    const TAV_Sessions_DumpSessionStateOptions NoDump{1, "Elsewhere"};
    EXPECT_EQ(TAV_Sessions_DumpSessionState(Handle(*Platform), &NoDump), TAV_NotFound);
    // An unknown name is reported by the result only. There is no partial dump and no warning.
    EXPECT_TRUE(TakeSessionLines().empty());
    const TAV_Sessions_DumpSessionStateOptions Dump{1, "GAME"};
    EXPECT_EQ(TAV_Sessions_DumpSessionState(Handle(*Platform), &Dump), TAV_Success);
    const std::vector<std::u16string> Lines = TakeSessionLines();
    EXPECT_TRUE(Contains(Lines, u"dumping NamedSessionDetails: ")) << Lines.size();
    // The dump prints the name the session was created with, although it was asked for as "GAME".
    EXPECT_TRUE(Contains(Lines, u"\tSessionName: Game"));
}

// ---- Registered players ------------------------------------------------------------------------------------------

namespace
{
// A registration answers with lists, which FSeen has no place for. The handles are copied out,
// because the arrays are read only while the callback runs.
struct FPlayersSeen
{
    int32 Calls = 0;
    TAV_EResult Result = TAV_UnexpectedError;
    std::vector<TAV_ProductUserId> Listed;
    std::vector<TAV_ProductUserId> Sanctioned;
};

void OnRegistered(const TAV_Sessions_RegisterPlayersCallbackInfo* Info)
{
    auto* Seen = static_cast<FPlayersSeen*>(Info->ClientData);
    ++Seen->Calls;
    Seen->Result = Info->ResultCode;
    // Built from pointer and count. With a count of 0 the range is empty and the list is cleared,
    // also when the pointer is null.
    Seen->Listed.assign(Info->RegisteredPlayers, Info->RegisteredPlayers + Info->RegisteredPlayersCount);
    Seen->Sanctioned.assign(Info->SanctionedPlayers, Info->SanctionedPlayers + Info->SanctionedPlayersCount);
}

void OnUnregistered(const TAV_Sessions_UnregisterPlayersCallbackInfo* Info)
{
    auto* Seen = static_cast<FPlayersSeen*>(Info->ClientData);
    ++Seen->Calls;
    Seen->Result = Info->ResultCode;
    Seen->Listed.assign(Info->UnregisteredPlayers, Info->UnregisteredPlayers + Info->UnregisteredPlayersCount);
}
} // namespace

class SessionPlayersTest : public SessionsClientTest
{
protected:
    // The players are taken by value, so their storage lives until the call has been made and
    // answered. The version can be chosen because versions 2 and 3 report a full session with
    // different codes.
    FPlayersSeen Register(std::vector<TAV_ProductUserId> Players, int32 Version = 3, const char* Name = "Game")
    {
        FPlayersSeen Seen;
        const TAV_Sessions_RegisterPlayersOptions Options{Version, Name, Players.data(), uint32(Players.size())};
        TAV_Sessions_RegisterPlayers(Handle(*Platform), &Options, &Seen, &OnRegistered);
        EXPECT_EQ(Seen.Calls, 0) << "called back inside the call";
        EXPECT_TRUE(TickUntil([&] { return Seen.Calls > 0; }));
        return Seen;
    }
    FPlayersSeen Unregister(std::vector<TAV_ProductUserId> Players, const char* Name = "Game")
    {
        FPlayersSeen Seen;
        const TAV_Sessions_UnregisterPlayersOptions Options{2, Name, Players.data(), uint32(Players.size())};
        TAV_Sessions_UnregisterPlayers(Handle(*Platform), &Options, &Seen, &OnUnregistered);
        EXPECT_TRUE(TickUntil([&] { return Seen.Calls > 0; }));
        return Seen;
    }
    // Makes as many different users as a test needs: the number is written in decimal into the
    // last four characters, from the right. User(12) ends in 0012. Numbers up to 9999 stay
    // distinct.
    static TAV_ProductUserId User(int32 Number)
    {
        char16_t Text[33] = u"0002dddddddddddddddddddddddd0000";
        for (int32 Digit = 0; Digit < 4; ++Digit, Number /= 10)
            Text[31 - Digit] = char16_t(u'0' + Number % 10);
        return FProductUserId::FromString(FWideString(Text)).Handle;
    }
    // Looked up anew each time instead of being held, so the helper does not keep a destroyed
    // session alive.
    TSharedPointer<FActiveSession> Game() const { return A()->FindNamedSession(FWideString(u"Game")); }
};

TEST_F(SessionPlayersTest, RegistrationIsAppliedAtOnceSentWithTheLockAndAnsweredWithTheLists)
{
    CreateGame("Game");
    // With a lock the registration is sent to the backend. The end of this test takes the lock
    // away to show the other way.
    ASSERT_TRUE(Game() && Game()->HasSessionLock());
    // The same user twice in one call. It has to be reduced to one before it is applied, or the
    // set, the list and the open places would disagree.
    const FPlayersSeen First = Register({UserB.Handle, UserB.Handle});
    ASSERT_EQ(First.Result, TAV_Success) << Backend().Requests();
    ASSERT_EQ(First.Listed.size(), 1u);
    EXPECT_EQ(First.Listed[0], UserB.Handle);
    EXPECT_TRUE(First.Sanctioned.empty());
    const std::vector<FJsonVariant> Sent = TavTest::BackendRequestsOf(u"sessions-modify-players");
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(HeaderOf(Sent[0], u"x-vell-locks"), Narrow(Game()->GetSessionLock()));
    const FJsonVariant Body = BodyOf(Sent[0]);
    bool bAdd = false;
    EXPECT_TRUE(Body.GetMember(u"addPlayers").TryGetBool(bAdd) && bAdd);
    ASSERT_EQ(Body.GetMember(u"players").GetArray()->Num(), 1) << "one player named twice counts once";
    const TAV_Sessions_IsUserInSessionOptions InSession{1, "Game", UserB.Handle};
    EXPECT_EQ(TAV_Sessions_IsUserInSession(Handle(*Platform), &InSession), TAV_Success);
    // Four places less one registered player.
    EXPECT_EQ(Game()->GetNumOpenPublicConnections(), 3u);
    // Counts players whose addition is still on its way. It is back at 0 when the answer has been
    // handled.
    EXPECT_EQ(Game()->Backend.NumPendingAddRegistrants, 0);

    // Again: no change, no request, nothing counted.
    const uint64 Successes = UsageCount(u"TAV_Sessions_RegisterPlayers", 0);
    // The player is in the set already, so nothing is left to add. The next lines check that this
    // sends no request and is not counted as a success.
    EXPECT_EQ(Register({UserB.Handle}).Result, TAV_NoChange);
    EXPECT_EQ(TavTest::BackendRequestsOf(u"sessions-modify-players").size(), 1u);
    EXPECT_EQ(UsageCount(u"TAV_Sessions_RegisterPlayers", 0), Successes);

    // A sanctioned player comes back in its own list.
    Backend().Inject("sessions-modify-players", 1, 200,
                     "{\"addedPlayers\":[],\"removedPlayers\":[],\"sanctionedPlayers\":[\"" +
                         Narrow(FWideString(u"0002dddddddddddddddddddddddd0001")) + "\"]}");
    const FPlayersSeen Sanctioned = Register({User(1)});
    // A sanctioned player does not make the call fail. He is reported in his own list and not in
    // the other, but stays in the local set: together with user B that makes the two registered
    // players the next step starts from.
    EXPECT_EQ(Sanctioned.Result, TAV_Success);
    ASSERT_EQ(Sanctioned.Sanctioned.size(), 1u);
    EXPECT_EQ(Sanctioned.Sanctioned[0], User(1));
    EXPECT_TRUE(Sanctioned.Listed.empty());

    // Capacity 4 with 2 registered: two more fit, a third does not and the set stays.
    EXPECT_EQ(Register({User(2), User(3), User(4)}, 2).Result, TAV_LimitExceeded);
    // The same overflow as in the call before, with the newer options version and therefore the
    // more specific code.
    EXPECT_EQ(Register({User(2), User(3), User(4)}, 3).Result, TAV_Sessions_TooManyPlayers);
    // Two of the three would have fitted. None was added: a list is registered as a whole or not
    // at all.
    EXPECT_EQ(Game()->RegisteredPlayers.Num(), 2);
    EXPECT_EQ(Register({User(2), User(3)}).Result, TAV_Success);
    // Two registered and two more fill the four places exactly.
    EXPECT_EQ(Game()->GetNumOpenPublicConnections(), 0u);

    // Unregistration intersects with the registered set and sends the removal.
    const FPlayersSeen Removed = Unregister({User(3), User(9)});
    ASSERT_EQ(Removed.Result, TAV_Success);
    // User 9 was never registered, so only user 3 is removed, sent and listed. Naming someone who
    // is not there is no error as long as one of the others is.
    ASSERT_EQ(Removed.Listed.size(), 1u);
    EXPECT_EQ(Removed.Listed[0], User(3));
    // Starts as true, so the check passes only if the member was really read as false. Adding and
    // removing share one route, and this flag is the difference between them.
    bool bAdded = true;
    EXPECT_TRUE(BodyOf(TavTest::BackendRequestsOf(u"sessions-modify-players").back())
                    .GetMember(u"addPlayers")
                    .TryGetBool(bAdded) &&
                !bAdded);
    // Nothing is left after the intersection, which counts as no change.
    EXPECT_EQ(Unregister({User(9)}).Result, TAV_NoChange);

    // A failed request leaves the local change in place.
    Backend().Inject("sessions-modify-players", 1, 409,
                     "{\"errorCode\":\"errors.com.vaverazid.sessiontracker.invalid_lock\"}");
    EXPECT_EQ(Unregister({User(2)}).Result, TAV_Sessions_InvalidLock);
    // The player is gone locally although the backend refused the removal. The error code tells
    // the game, and the local set is not put back.
    EXPECT_FALSE(Game()->RegisteredPlayers.Contains(FWideString(u"0002dddddddddddddddddddddddd0002")));
    EXPECT_EQ(Game()->Backend.NumPendingRemoveRegistrants, 0);

    // Without a lock the answer is local.
    Game()->SessionLock = FWideString();
    // Counted anew, since the calls before have sent several. The sum must not grow through a
    // registration on a session without a lock.
    const size_t Requests = TavTest::BackendRequestsOf(u"sessions-modify-players").size();
    const FPlayersSeen Local = Register({User(5)});
    EXPECT_EQ(Local.Result, TAV_Success);
    // The local answer still lists the added player, so the game sees no difference to an answer
    // from the backend.
    ASSERT_EQ(Local.Listed.size(), 1u);
    EXPECT_EQ(Local.Listed[0], User(5));
    EXPECT_EQ(TavTest::BackendRequestsOf(u"sessions-modify-players").size(), Requests);
}

TEST_F(SessionPlayersTest, RefusalsInTheirOrder)
{
    CreateGame("Game");
    std::vector<TAV_ProductUserId> Many;
    // One player more than a session can ever have. All are different, so reducing duplicates
    // cannot bring the number down.
    for (int32 Number = 0; Number < 1001; ++Number)
        Many.push_back(User(Number));
    TakeSessionLines();
    EXPECT_EQ(Register(Many, 2).Result, TAV_LimitExceeded);
    EXPECT_TRUE(Contains(TakeSessionLines(), u"PlayersToRegisterCount reason: exceeded the maximum player count"));
    // The same list with the newer version gives the more specific code, as with a full session.
    EXPECT_EQ(Register(Many, 3).Result, TAV_Sessions_TooManyPlayers);
    // Exactly 1000 players pass the check of the count and then fail for the four places of the
    // session. The code is the same, so the missing log line is what tells the two checks apart.
    Many.pop_back();
    TakeSessionLines();
    EXPECT_EQ(Register(Many, 3).Result, TAV_Sessions_TooManyPlayers) << "1000 passes the count, not the capacity";
    EXPECT_FALSE(Contains(TakeSessionLines(), u"exceeded the maximum player count"));
    EXPECT_EQ(Register({UserB.Handle}, 4).Result, TAV_IncompatibleVersion);
    EXPECT_EQ(Register({UserB.Handle}, 3, "").Result, TAV_InvalidParameters);
    EXPECT_EQ(Register({UserB.Handle}, 3, "Other").Result, TAV_NotFound);
    // One valid user and one foreign pointer. The call is refused as a whole, and the next line
    // shows that the valid one was not added either.
    EXPECT_EQ(Register({UserB.Handle, reinterpret_cast<TAV_ProductUserId>(this)}).Result, TAV_InvalidParameters);
    EXPECT_EQ(Game()->RegisteredPlayers.Num(), 0);
    EXPECT_EQ(Unregister({UserB.Handle}, "Other").Result, TAV_NotFound);
    FPlayersSeen Seen;
    // Version 3 is the newest for registering, while unregistering ends at 2. An empty list is
    // enough, since the version is checked first.
    const TAV_Sessions_UnregisterPlayersOptions Three{3, "Game", nullptr, 0};
    TAV_Sessions_UnregisterPlayers(Handle(*Platform), &Three, &Seen, &OnUnregistered);
    ASSERT_TRUE(TickUntil([&] { return Seen.Calls > 0; }));
    EXPECT_EQ(Seen.Result, TAV_IncompatibleVersion);
}

class SessionPlayersRateTest : public SessionPlayersTest
{
protected:
    SessionPlayersRateTest()
    {
        // The same allowance of one message as in the rate test for sessions, repeated because
        // this fixture builds on the player helpers.
        ExtraConfig = "[RateLimiter.SessionsClient]\nMessageCount=1\nTimeIntervalInSeconds=100000\n";
    }
};

TEST_F(SessionPlayersRateTest, AThrottledRegistrationKeepsThePlayerAndTheNextGoesAsAFullUpdate)
{
    // Uses up the allowance, so the registration that follows is refused by the client itself.
    CreateGame("Game");
    Backend().Clear();
    const FPlayersSeen Throttled = Register({UserB.Handle});
    EXPECT_EQ(Throttled.Result, TAV_TooManyRequests);
    // The lists describe what the backend confirmed. Nothing was confirmed, so they are empty,
    // although the player has been added locally.
    EXPECT_TRUE(Throttled.Listed.empty());
    EXPECT_TRUE(Game()->RegisteredPlayers.Contains(FWideString(UserBText))) << "never rolled back";
    // Booked as a connection failure, like a throttled start. This is what turns the next change
    // into a full update.
    EXPECT_EQ(Game()->Backend.NumConsecutiveConnectionFailures, 1);
    EXPECT_EQ(Game()->Backend.NumPendingAddRegistrants, 0);
    EXPECT_EQ(UsageCount(u"TAV_Sessions_RegisterPlayers", 3), 1u);

    // The next change is folded into a full update of the session; its answer carries no lists.
    const FPlayersSeen Folded = Register({User(7)});
    EXPECT_EQ(Folded.Result, TAV_Success) << Backend().Requests();
    // A full update is answered with the session and not with player lists, so the game gets
    // success and empty lists.
    EXPECT_TRUE(Folded.Listed.empty());
    EXPECT_EQ(TavTest::BackendRequestsOf(u"sessions-modify-players").size(), 0u);
    const std::vector<FJsonVariant> Upserts = TavTest::BackendRequestsOf(u"sessions-upsert");
    ASSERT_EQ(Upserts.size(), 1u);
    // User B from the throttled call and user 7 from this one: the update carries the whole set
    // and so makes up for the request that was never sent.
    EXPECT_EQ(BodyOf(Upserts[0]).GetMember(u"publicPlayers").GetArray()->Num(), 2);
    EXPECT_EQ(Game()->Backend.NumPendingAddRegistrants, 0);
}

// ---- Invites ------------------------------------------------------------------------------------------------------

namespace
{
// The query's callback also names the local user. FSeen has no field for it.
struct FQuerySeen
{
    int32 Calls = 0;
    TAV_EResult Result = TAV_UnexpectedError;
    TAV_ProductUserId User = nullptr;
};

void OnQueried(const TAV_Sessions_QueryInvitesCallbackInfo* Info)
{
    auto* Seen = static_cast<FQuerySeen*>(Info->ClientData);
    ++Seen->Calls;
    Seen->Result = Info->ResultCode;
    Seen->User = Info->LocalUserId;
}
} // namespace

class SessionInvitesTest : public SessionsClientTest
{
protected:
    // Waits for the final answer, so a test can start a second query afterwards. Two queries at
    // the same time are refused, which is why the overlap test does not use this helper.
    FQuerySeen Query(FBackendPlatform& On, FProductUserId User)
    {
        FQuerySeen Seen;
        const TAV_Sessions_QueryInvitesOptions Options{1, User.Handle};
        TAV_Sessions_QueryInvites(Handle(On), &Options, &Seen, &OnQueried);
        EXPECT_TRUE(TickUntil([&] { return Seen.Calls > 0 && Seen.Result != TAV_OperationWillRetry; }));
        return Seen;
    }
    // Reads B's cache of invites, which only a query fills. No request is sent, so the number
    // stays as it is until the next query or rejection.
    uint32 InviteCount(FProductUserId User)
    {
        const TAV_Sessions_GetInviteCountOptions Options{1, User.Handle};
        return TAV_Sessions_GetInviteCount(Handle(SecondPlatform()), &Options);
    }
};

TEST_F(SessionInvitesTest, AInvitesBWhoQueriesReadsTheInviteAndRejectsIt)
{
    const std::string Id = CreateGame("Game");
    FSeen Sent;
    // The sender comes first, the invited user second. The session is named as A knows it.
    const TAV_Sessions_SendInviteOptions Send{1, "Game", UserA.Handle, UserB.Handle};
    TAV_Sessions_SendInvite(Handle(*Platform), &Send, &Sent, &OnResult<TAV_Sessions_SendInviteCallbackInfo>);
    ASSERT_TRUE(TickUntil([&] { return Sent.Calls > 0; }));
    ASSERT_EQ(Sent.Result, TAV_Success) << Backend().Requests();
    const std::vector<FJsonVariant> Invites = TavTest::BackendRequestsOf(u"sessions-invite");
    ASSERT_EQ(Invites.size(), 1u);
    // Inviting is a change to the session, so it carries the lock like an update.
    EXPECT_EQ(HeaderOf(Invites[0], u"x-vell-locks"),
              Narrow(A()->FindNamedSession(FWideString(u"Game"))->GetSessionLock()));

    // The invite exists on the backend by now, but B's client learns of it only by asking.
    EXPECT_EQ(InviteCount(UserB), 0u) << "never queried";
    const TAV_Sessions_GetInviteIdByIndexOptions First{1, UserB.Handle, 0};
    char Buffer[128];
    int32 Length = sizeof(Buffer);
    // The buffer is large enough, so the refusal is about the missing invite and not about the
    // space.
    EXPECT_EQ(TAV_Sessions_GetInviteIdByIndex(Handle(SecondPlatform()), &First, Buffer, &Length), TAV_NotFound);

    // A second query while one runs, for any local user, is refused without a request.
    FQuerySeen Running;
    FQuerySeen Second;
    const TAV_Sessions_QueryInvitesOptions QueryB{1, UserB.Handle};
    TAV_Sessions_QueryInvites(Handle(SecondPlatform()), &QueryB, &Running, &OnQueried);
    // Sent in the same tick as the first. The guard is one for the client and not one for each
    // user.
    TAV_Sessions_QueryInvites(Handle(SecondPlatform()), &QueryB, &Second, &OnQueried);
    ASSERT_TRUE(TickUntil([&] { return Running.Calls > 0 && Second.Calls > 0; }));
    EXPECT_EQ(Second.Result, TAV_AlreadyPending);
    EXPECT_EQ(Running.Result, TAV_Success);
    EXPECT_EQ(Running.User, UserB.Handle);
    // The refused query was turned down locally; the backend saw one request.
    EXPECT_EQ(TavTest::BackendRequestsOf(u"sessions-invites").size(), 1u);
    ASSERT_EQ(InviteCount(UserB), 1u);

    // The id: a buffer of exactly its length has no room for the NUL.
    Length = 0;
    // The length is read as the size of the buffer and written back as the size needed. Starting
    // with 0 is the way to ask for that size.
    EXPECT_EQ(TAV_Sessions_GetInviteIdByIndex(Handle(SecondPlatform()), &First, Buffer, &Length), TAV_LimitExceeded);
    const int32 Needed = Length;
    // One less than needed leaves room for the characters but not for the final NUL. It has to be
    // refused, and the needed size is reported again.
    Length = Needed - 1;
    EXPECT_EQ(TAV_Sessions_GetInviteIdByIndex(Handle(SecondPlatform()), &First, Buffer, &Length), TAV_LimitExceeded);
    EXPECT_EQ(Length, Needed);
    // Length still holds the needed size from the refused call, so this call shows that a buffer
    // of exactly that size is enough.
    ASSERT_EQ(TAV_Sessions_GetInviteIdByIndex(Handle(SecondPlatform()), &First, Buffer, &Length), TAV_Success);
    // The reported size includes the NUL.
    EXPECT_EQ(int32(std::strlen(Buffer)) + 1, Needed);
    const TAV_Sessions_GetInviteIdByIndexOptions Beyond{1, UserB.Handle, 1};
    EXPECT_EQ(TAV_Sessions_GetInviteIdByIndex(Handle(SecondPlatform()), &Beyond, Buffer, &Length), TAV_NotFound);
    // The cached invite brings the session's details with it, so the game can look at the session
    // or join it from the invite id.
    const TAV_Sessions_CopySessionHandleByInviteIdOptions ByInvite{1, Buffer};
    TAV_HSessionDetails Details = nullptr;
    ASSERT_EQ(TAV_Sessions_CopySessionHandleByInviteId(Handle(SecondPlatform()), &ByInvite, &Details), TAV_Success);
    EXPECT_EQ(Narrow(SessionDetailsOfHandle(Details)->GetSessionId()), Id);
    TAV_SessionDetails_Release(Details);

    // Rejecting sends the decline and drops the invite.
    FSeen Rejected;
    // Uses the id still held in Buffer. The same options serve for the second rejection, where the
    // invite is no longer in the cache.
    const TAV_Sessions_RejectInviteOptions Reject{1, UserB.Handle, Buffer};
    TAV_Sessions_RejectInvite(Handle(SecondPlatform()), &Reject, &Rejected,
                              &OnResult<TAV_Sessions_RejectInviteCallbackInfo>);
    ASSERT_TRUE(TickUntil([&] { return Rejected.Calls > 0; }));
    EXPECT_EQ(Rejected.Result, TAV_Success);
    EXPECT_EQ(TavTest::BackendRequestsOf(u"sessions-decline").size(), 1u);
    EXPECT_EQ(InviteCount(UserB), 0u);
    FSeen Again;
    TAV_Sessions_RejectInvite(Handle(SecondPlatform()), &Reject, &Again,
                              &OnResult<TAV_Sessions_RejectInviteCallbackInfo>);
    ASSERT_TRUE(TickUntil([&] { return Again.Calls > 0; }));
    // The look-up is made in the local cache, so a rejection cannot be sent twice for one invite.
    EXPECT_EQ(Again.Result, TAV_NotFound);

    // An answer of malformed invites only prunes the cache and is no answer.
    Backend().Inject("sessions-invites", 1, 200,
                     "{\"invites\":[{\"sessionId\":\"s\",\"fromAccountId\":\"\",\"toAccountId\":\"" +
                         Narrow(FWideString(UserBText)) + "\",\"inviteId\":\"bad\",\"partition\":\"deployment-1\"}]}");
    // The only entry lacks its sender and is not taken over. An answer without a single usable
    // invite is reported as unrecognised instead of as an empty list.
    EXPECT_EQ(Query(SecondPlatform(), UserB).Result, TAV_UnrecognizedResponse);
    // A failed query has to end the "running" state too, or each later query would be refused as
    // already pending.
    EXPECT_EQ(Query(SecondPlatform(), UserB).Result, TAV_Success) << "the flag was cleared";
}

TEST_F(SessionInvitesTest, RefusalsInTheirOrder)
{
    CreateGame("Game");
    const FProductUserId Stranger = FProductUserId::FromString(FWideString(u"0002cccccccccccccccccccccccccccc"));
    // An unknown user is an invalid parameter for a query, whereas a search by the same user is
    // refused as TAV_InvalidUser.
    EXPECT_EQ(Query(*Platform, Stranger).Result, TAV_InvalidParameters) << "not logged in";
    FSeen NotIn;
    const TAV_Sessions_SendInviteOptions FromStranger{1, "Game", Stranger.Handle, UserB.Handle};
    TAV_Sessions_SendInvite(Handle(*Platform), &FromStranger, &NotIn, &OnResult<TAV_Sessions_SendInviteCallbackInfo>);
    ASSERT_TRUE(TickUntil([&] { return NotIn.Calls > 0; }));
    // Either of the two codes is accepted; what matters is that a user who is not logged in cannot
    // send an invite.
    EXPECT_TRUE(NotIn.Result == TAV_InvalidUser || NotIn.Result == TAV_InvalidAuth) << NotIn.Result;

    const TAV_Sessions_UpdateSessionModificationOptions UpdateOptions{1, "Game"};
    TAV_HSessionModification Update = nullptr;
    ASSERT_EQ(TAV_Sessions_UpdateSessionModification(Handle(*Platform), &UpdateOptions, &Update), TAV_Success);
    const TAV_SessionModification_SetInvitesAllowedOptions NoInvites{1, 0};
    // Switches invites off for the session. The session has to be updated before the next attempt,
    // because the handle only collects changes.
    ASSERT_EQ(TAV_SessionModification_SetInvitesAllowed(Update, &NoInvites), TAV_Success);
    EXPECT_EQ(RunUpdate(*Platform, Update).Result, TAV_Success);
    TAV_SessionModification_Release(Update);
    FSeen Denied;
    const TAV_Sessions_SendInviteOptions Send{1, "Game", UserA.Handle, UserB.Handle};
    TAV_Sessions_SendInvite(Handle(*Platform), &Send, &Denied, &OnResult<TAV_Sessions_SendInviteCallbackInfo>);
    ASSERT_TRUE(TickUntil([&] { return Denied.Calls > 0; }));
    // The client knows the session's setting and refuses by itself. The count below shows that the
    // backend was not asked.
    EXPECT_EQ(Denied.Result, TAV_AccessDenied);
    EXPECT_EQ(TavTest::BackendRequestsOf(u"sessions-invite").size(), 0u);
    const TAV_Sessions_CopySessionHandleByInviteIdOptions Unknown{1, "nope"};
    TAV_HSessionDetails Details = nullptr;
    // The id is not in the cache. The call does not fetch anything; it only answers from what is
    // there.
    EXPECT_EQ(TAV_Sessions_CopySessionHandleByInviteId(Handle(*Platform), &Unknown, &Details), TAV_NotFound);
}

// ---- Notifications and the overlay's UI events ------------------------------------------------------------------

namespace
{
// Every firing of a kind, with the record's texts copied out.
struct FFired
{
    // One line for each callback, in the order they arrived. Comparing whole lines checks the
    // fields, their order and the number of calls at once.
    std::vector<std::string> Lines;
};
// Handles differ from run to run, so they are printed as short names. Anything that is neither
// null nor user A is printed as B; the notification tests use no third user.
std::string UserText(TAV_ProductUserId User)
{
    return User == nullptr ? "(null)" : (User == FProductUserId::FromString(FWideString(UserAText)).Handle ? "A" : "B");
}
void OnLeave(const TAV_Sessions_LeaveSessionRequestedCallbackInfo* Info)
{
    static_cast<FFired*>(Info->ClientData)->Lines.push_back(UserText(Info->LocalUserId) + " " + Info->SessionName);
}
void OnJoinAccepted(const TAV_Sessions_JoinSessionAcceptedCallbackInfo* Info)
{
    // Only the event id is passed to the game here. It fetches the session itself through
    // TAV_Sessions_CopySessionHandleByUiEventId.
    static_cast<FFired*>(Info->ClientData)
        ->Lines.push_back(UserText(Info->LocalUserId) + " " + std::to_string(Info->UiEventId));
}
void OnNativeInvite(const TAV_Sessions_SendSessionNativeInviteRequestedCallbackInfo* Info)
{
    static_cast<FFired*>(Info->ClientData)
        ->Lines.push_back(std::to_string(Info->UiEventId) + " " + UserText(Info->LocalUserId) + " " +
                          Info->TargetNativeAccountType + " " + Info->TargetUserNativeAccountId + " " +
                          Info->SessionId);
}
void OnAccepted(const TAV_Sessions_SessionInviteAcceptedCallbackInfo* Info)
{
    // The fields are written in the order of this record: session, local user, other user, invite.
    // The rejected record below has invite and session the other way round, and a test that mixed
    // them up would fail on the text.
    static_cast<FFired*>(Info->ClientData)
        ->Lines.push_back(std::string(Info->SessionId) + " " + UserText(Info->LocalUserId) + " " +
                          UserText(Info->TargetUserId) + " " + Info->InviteId);
}
void OnRejected(const TAV_Sessions_SessionInviteRejectedCallbackInfo* Info)
{
    static_cast<FFired*>(Info->ClientData)
        ->Lines.push_back(std::string(Info->InviteId) + " " + UserText(Info->LocalUserId) + " " +
                          UserText(Info->TargetUserId) + " " + Info->SessionId);
}
void OnReceived(const TAV_Sessions_SessionInviteReceivedCallbackInfo* Info)
{
    static_cast<FFired*>(Info->ClientData)
        ->Lines.push_back(UserText(Info->LocalUserId) + " " + UserText(Info->TargetUserId) + " " + Info->InviteId);
}
} // namespace

class SessionNotificationsTest : public SessionInvitesTest
{
protected:
    // Listens on the registry of A's platform in the place of the overlay. What the client would
    // tell the overlay is collected as text in Answers: a request as id/kind/result, a UI event as
    // "ui id/result".
    void SetUp() override
    {
        SessionInvitesTest::SetUp();
        const TSharedPointer<FNotificationRegistry> Registry = Platform->GetSharedLookupObject();
        Keys.push_back(Registry->AddHandler<FSessionRequestResponseMessageType>(
            [this](const FWideString& Id, int32 Kind, TAV_EResult Result)
            { Answers.push_back(Narrow(Id) + "/" + std::to_string(Kind) + "/" + TAV_EResult_ToString(Result)); }));
        Keys.push_back(Registry->AddHandler<FUiEventAcknowledgedInternal>(
            [this](TAV_UI_EventId Id, TAV_EResult Result)
            { Answers.push_back("ui " + std::to_string(Id) + "/" + TAV_EResult_ToString(Result)); }));
    }
    // The handlers capture this fixture, and Platform is still there at this point. They are taken
    // out first, before the base class ends the test.
    void TearDown() override
    {
        for (FNameKey& Key : Keys)
            Platform->GetSharedLookupObject()->Remove(Key);
        SessionInvitesTest::TearDown();
    }
    std::vector<FNameKey> Keys;
    std::vector<std::string> Answers;
};

TEST_F(SessionNotificationsTest, IdsGrowVersionsOtherThanOneAreRefusedAndRemovalIsByIdOnly)
{
    FFired Fired;
    const TAV_Sessions_AddNotifyLeaveSessionRequestedOptions One{1};
    const TAV_Sessions_AddNotifyLeaveSessionRequestedOptions Two{2};
    const TAV_NotificationId First =
        TAV_Sessions_AddNotifyLeaveSessionRequested(Handle(*Platform), &One, &Fired, &OnLeave);
    const TAV_NotificationId Second =
        TAV_Sessions_AddNotifyLeaveSessionRequested(Handle(*Platform), &One, &Fired, &OnLeave);
    // 0 is the id of a registration that was refused, so a valid one may not be 0.
    EXPECT_NE(First, 0u);
    EXPECT_GT(Second, First);
    // Version 2 does not exist for any of these notifications. The refusal is seen in the id 0 and
    // in the usage count.
    EXPECT_EQ(TAV_Sessions_AddNotifyLeaveSessionRequested(Handle(*Platform), &Two, &Fired, &OnLeave), 0u);
    EXPECT_EQ(UsageCount(u"TAV_Sessions_AddNotifyLeaveSessionRequested", 2), 1u);
    // Every kind refuses version 2 with the version line naming its export.
    const TAV_Sessions_AddNotifySessionInviteReceivedOptions Received{2};
    const TAV_Sessions_AddNotifySessionInviteAcceptedOptions Accepted{2};
    const TAV_Sessions_AddNotifySessionInviteRejectedOptions Rejected{2};
    const TAV_Sessions_AddNotifyJoinSessionAcceptedOptions Join{2};
    const TAV_Sessions_AddNotifySendSessionNativeInviteRequestedOptions Native{2};
    // Null client data is enough, because a refused registration can never call back.
    EXPECT_EQ(TAV_Sessions_AddNotifySessionInviteReceived(Handle(*Platform), &Received, nullptr, &OnReceived), 0u);
    EXPECT_EQ(TAV_Sessions_AddNotifySessionInviteAccepted(Handle(*Platform), &Accepted, nullptr, &OnAccepted), 0u);
    EXPECT_EQ(TAV_Sessions_AddNotifySessionInviteRejected(Handle(*Platform), &Rejected, nullptr, &OnRejected), 0u);
    EXPECT_EQ(TAV_Sessions_AddNotifyJoinSessionAccepted(Handle(*Platform), &Join, nullptr, &OnJoinAccepted), 0u);
    EXPECT_EQ(
        TAV_Sessions_AddNotifySendSessionNativeInviteRequested(Handle(*Platform), &Native, nullptr, &OnNativeInvite),
        0u);
    const std::vector<std::u16string> Lines = TakeSessionLines();
    for (const char16_t* Name :
         {u"TAV_Sessions_AddNotifySessionInviteReceived", u"TAV_Sessions_AddNotifySessionInviteAccepted",
          u"TAV_Sessions_AddNotifySessionInviteRejected", u"TAV_Sessions_AddNotifyJoinSessionAccepted",
          u"TAV_Sessions_AddNotifySendSessionNativeInviteRequested"})
        EXPECT_TRUE(Contains(Lines, std::u16string(u"Incompatible ") + Name +
                                        u" version specified (2), expected range (1 to 1)"))
            << Narrow(FWideString(Name));

    // The session id matches ASCII case aside; the handler gets the session's name.
    const std::string Id = CreateGame("Game");
    // The id is changed to capitals to show that a request from the overlay finds the session in
    // any case.
    std::string Upper = Id;
    // toupper takes an int that has to be in the range of unsigned char. The cast keeps a negative
    // char from being passed.
    for (char& Letter : Upper)
        Letter = char(std::toupper(static_cast<unsigned char>(Letter)));
    A()->OnLeaveSessionRequested(UserA, Wide(Upper));
    // Both registrations are served, with the session's name in place of the id the overlay sent.
    EXPECT_EQ(Fired.Lines, (std::vector<std::string>{"A Game", "A Game"}));
    // Removing the same id twice is intended: the second call must do nothing and above all not
    // take the other registration with it.
    TAV_Sessions_RemoveNotifyLeaveSessionRequested(Handle(*Platform), First);
    TAV_Sessions_RemoveNotifyLeaveSessionRequested(Handle(*Platform), First);
    Fired.Lines.clear();
    A()->OnLeaveSessionRequested(UserA, Wide(Id));
    EXPECT_EQ(Fired.Lines, std::vector<std::string>{"A Game"}) << "the second stays after the first went twice";
    // The overlay is answered only when a request could not be passed on to the game.
    EXPECT_TRUE(Answers.empty()) << "a handled request gets no answer";

    // Unhandled and bad requests are answered to the overlay, in their order of checks.
    A()->OnLeaveSessionRequested(UserA, FWideString());
    A()->OnLeaveSessionRequested(UserA, FWideString(u"no-such-session"));
    // Takes the last handler away. The empty id that follows was an invalid parameter a moment ago
    // and is now answered as not implemented, so the missing handler is noticed before the id is
    // looked at.
    TAV_Sessions_RemoveNotifyLeaveSessionRequested(Handle(*Platform), Second);
    A()->OnLeaveSessionRequested(UserA, FWideString());
    // In the order of the calls: an empty id with a handler, an unknown id with a handler, an
    // empty id without one. All three answers are of kind 1, that of a leave request.
    EXPECT_EQ(Answers, (std::vector<std::string>{"/1/TAV_InvalidParameters", "no-such-session/1/TAV_NotFound",
                                                 "/1/TAV_NotImplemented"}));
    const std::vector<std::u16string> Warnings = TakeSessionLines();
    EXPECT_TRUE(Contains(Warnings, u"leave session requested failed. Invalid SessionId provided."));
    EXPECT_TRUE(Contains(Warnings, u"leave session requested failed. Session not found."));
}

TEST_F(SessionNotificationsTest, OverlayRequestsWithoutAHandlerAreAnsweredNotImplemented)
{
    // No test handler is registered yet, so all four requests have nobody in the game to go to.
    A()->OnInviteAcceptedFromOverlay(UserA, UserB, FWideString(u"sess-1"), FWideString(u"inv-1"));
    A()->OnInviteRejected(UserA, UserB, FWideString(u"sess-2"), FWideString(u"inv-2"));
    A()->OnJoinSessionAcceptedFromOverlay(UserA, FWideString(u"sess-3"), 31);
    A()->OnSendNativeInviteRequested(UserA, FIntegratedPlatformAccountId(), FWideString(u"sess-4"), 41);
    // Invites are answered by session id with kind 0, UI events by their event id. The overlay can
    // so match each answer to what it had asked.
    EXPECT_EQ(Answers, (std::vector<std::string>{"sess-1/0/TAV_NotImplemented", "sess-2/0/TAV_NotImplemented",
                                                 "ui 31/TAV_NotImplemented", "ui 41/TAV_NotImplemented"}));
    const std::vector<std::u16string> Lines = TakeSessionLines();
    EXPECT_TRUE(Contains(Lines, u"Invite accepted rejected. TAV_Sessions_AddNotifySessionInviteAccepted must be called "
                                u"to support this UI event."));
    EXPECT_TRUE(Contains(Lines, u"Invite rejected notification dropped. TAV_Sessions_AddNotifySessionInviteRejected "
                                u"must be called to support this UI event."));
    EXPECT_TRUE(Contains(Lines, u"Join accepted rejected. TAV_Sessions_AddNotifyJoinSessionAccepted must be called to "
                                u"support this UI event."));
    EXPECT_EQ(TavTest::BackendRequestsOf(u"sessions-get").size(), 0u) << "no lookup without a handler";

    // With handlers: the accepted record carries the session first and the invite last; the native invite request
    // checks its session id before its event id.
    FFired Fired;
    const TAV_Sessions_AddNotifySessionInviteAcceptedOptions Accepted{1};
    const TAV_Sessions_AddNotifySendSessionNativeInviteRequestedOptions Native{1};
    ASSERT_NE(TAV_Sessions_AddNotifySessionInviteAccepted(Handle(*Platform), &Accepted, &Fired, &OnAccepted), 0u);
    ASSERT_NE(
        TAV_Sessions_AddNotifySendSessionNativeInviteRequested(Handle(*Platform), &Native, &Fired, &OnNativeInvite),
        0u);
    // Drops the answers from the part without handlers, so the final comparison holds only those
    // of the calls below.
    Answers.clear();
    A()->OnInviteAcceptedFromOverlay(UserA, UserB, FWideString(u"sess-1"), FWideString(u"inv-1"));
    const FIntegratedPlatformAccountId Steam = FIntegratedPlatformAccountId::FromString(
        FInternedName::FromWideCString(u"STEAM"), FWideString(u"76561197960287930"));
    // Both the session id and the event id are missing. The next call has the session id and still
    // no event, the third has both, and only that one reaches the game.
    A()->OnSendNativeInviteRequested(UserA, Steam, FWideString(), 0);
    A()->OnSendNativeInviteRequested(UserA, Steam, FWideString(u"sess-4"), 0);
    A()->OnSendNativeInviteRequested(UserA, Steam, FWideString(u"sess-4"), 42);
    // One line for the accepted invite and one for the complete request; neither of the two
    // refused requests arrives here.
    EXPECT_EQ(Fired.Lines, (std::vector<std::string>{"sess-1 A B inv-1", "42 A STEAM 76561197960287930 sess-4"}));
    EXPECT_EQ(Answers, (std::vector<std::string>{"ui 0/TAV_InvalidParameters", "ui 0/TAV_InvalidParameters"}));
}

TEST_F(SessionNotificationsTest, AJoinAcceptedEventLooksTheSessionUpAndItsHandleSharesTheCachedDetails)
{
    const std::string Id = CreateGame("Game");
    FFired Fired;
    const TAV_Sessions_AddNotifyJoinSessionAcceptedOptions Join{1};
    ASSERT_NE(TAV_Sessions_AddNotifyJoinSessionAccepted(Handle(SecondPlatform()), &Join, &Fired, &OnJoinAccepted), 0u);
    // The event is the UI client's, which tells the sessions client when it removes it.
    const TSharedPointer<Vell::Tarnwick::FUIClient> UI = SecondPlatform().GetComponent<Vell::Tarnwick::FUIClient>();
    ASSERT_TRUE(UI);
    // The event is made by the UI client, so that its removal further down reaches the sessions
    // client the way it would in a game.
    const uint64 Event = UI->CreateSessionPresenceUiEvent(Wide(Id), Wide(Id), 0);
    B()->OnJoinSessionAcceptedFromOverlay(UserB, Wide(Id), Event);
    // The session first has to be fetched from the backend. The game is told only when the details
    // are there, so it can copy them from inside its callback.
    EXPECT_TRUE(Fired.Lines.empty()) << "never inside the call";
    ASSERT_TRUE(TickUntil([&] { return !Fired.Lines.empty(); }));
    EXPECT_EQ(Fired.Lines, std::vector<std::string>{"B " + std::to_string(Event)});

    const TAV_Sessions_CopySessionHandleByUiEventIdOptions ByEvent{1, Event};
    TAV_HSessionDetails First = nullptr;
    TAV_HSessionDetails Second = nullptr;
    ASSERT_EQ(TAV_Sessions_CopySessionHandleByUiEventId(Handle(SecondPlatform()), &ByEvent, &First), TAV_Success);
    ASSERT_EQ(TAV_Sessions_CopySessionHandleByUiEventId(Handle(SecondPlatform()), &ByEvent, &Second), TAV_Success);
    EXPECT_EQ(Narrow(SessionDetailsOfHandle(First)->GetSessionId()), Id);
    // Compares the objects and not their contents. The two handles point at one set of details,
    // while a handle made for presence holds a copy.
    EXPECT_EQ(SessionDetailsOfHandle(First), SessionDetailsOfHandle(Second)) << "both share the cached details";
    TAV_SessionDetails_Release(First);
    TAV_SessionDetails_Release(Second);

    // Refusals in their order; a forgotten event is not found.
    const TAV_Sessions_CopySessionHandleByUiEventIdOptions Version2{2, Event};
    // An event id of 0 is refused as a bad parameter before any look-up. The call with version 2
    // has a valid event and still fails, so the version is checked too.
    const TAV_Sessions_CopySessionHandleByUiEventIdOptions NoEvent{1, 0};
    TAV_HSessionDetails Out = nullptr;
    EXPECT_EQ(TAV_Sessions_CopySessionHandleByUiEventId(Handle(SecondPlatform()), &Version2, &Out),
              TAV_IncompatibleVersion);
    EXPECT_EQ(TAV_Sessions_CopySessionHandleByUiEventId(Handle(SecondPlatform()), &NoEvent, &Out),
              TAV_InvalidParameters);
    // A lobby event of the same text tells the lobby client, not this one.
    UI->RemoveUiEvent(UI->CreateLobbyPresenceUiEvent(Wide(Id), Wide(Id), 0));
    // The event is still known after the lobby event was removed. Both were made from the same id
    // text, so the kind of the event has to decide who is told.
    EXPECT_EQ(TAV_Sessions_CopySessionHandleByUiEventId(Handle(SecondPlatform()), &ByEvent, &Out), TAV_Success);
    TAV_SessionDetails_Release(Out);
    // Reset, so the check after the next call shows that a look-up without a result leaves no
    // handle behind.
    Out = nullptr;
    UI->RemoveUiEvent(Event);
    // Removing the event made the client forget the cached details. Handles the game has already
    // copied are not affected; they were released on their own above.
    EXPECT_EQ(TAV_Sessions_CopySessionHandleByUiEventId(Handle(SecondPlatform()), &ByEvent, &Out), TAV_NotFound);
    EXPECT_EQ(Out, nullptr);

    // A failed lookup reaches only the overlay; "not allowed" is reported as not found.
    const TSharedPointer<FNotificationRegistry> Registry = SecondPlatform().GetSharedLookupObject();
    std::vector<std::string> Results;
    // Registered on B's platform, as the fixture listens only on A's. The lambda writes into a
    // local list and has to be removed before the test ends.
    FNameKey Key = Registry->AddHandler<FUiEventAcknowledgedInternal>(
        [&](TAV_UI_EventId Event, TAV_EResult Result)
        { Results.push_back(std::to_string(Event) + "/" + TAV_EResult_ToString(Result)); });
    Backend().Inject("sessions-get", 1, 403,
                     "{\"errorCode\":\"errors.com.vaverazid.sessiontracker.operation_not_allowed\"}");
    B()->OnJoinSessionAcceptedFromOverlay(UserB, Wide(Id), 78);
    B()->OnJoinSessionAcceptedFromOverlay(UserB, FWideString(u"no-such-session"), 79);
    // Two look-ups run at the same time. One is refused by the injected answer, the other asks for
    // a session that does not exist.
    ASSERT_TRUE(TickUntil([&] { return Results.size() == 2; }));
    Registry->Remove(Key);
    // The answers can come in either order, so they are sorted before they are compared.
    std::sort(Results.begin(), Results.end());
    EXPECT_EQ(Results, (std::vector<std::string>{"78/TAV_NotFound", "79/TAV_NotFound"}));
    // Still the single line from the first event: the game does not hear of events whose session
    // could not be read.
    EXPECT_EQ(Fired.Lines.size(), 1u);
    const TAV_Sessions_CopySessionHandleByUiEventIdOptions Failed{1, 79};
    EXPECT_EQ(TAV_Sessions_CopySessionHandleByUiEventId(Handle(SecondPlatform()), &Failed, &Out), TAV_NotFound);
}

TEST_F(SessionNotificationsTest, TheOverlayHearsOfCachedAndDroppedInvitesAndARejectionReachesTheGame)
{
    const std::string Id = CreateGame("Game");
    FSeen Sent;
    const TAV_Sessions_SendInviteOptions Send{1, "Game", UserA.Handle, UserB.Handle};
    // The invite has to be on the backend before B asks for its invites; the wait below makes sure
    // of that.
    TAV_Sessions_SendInvite(Handle(*Platform), &Send, &Sent, &OnResult<TAV_Sessions_SendInviteCallbackInfo>);
    ASSERT_TRUE(TickUntil([&] { return Sent.Calls > 0; }));
    ASSERT_EQ(Sent.Result, TAV_Success);

    const TSharedPointer<FNotificationRegistry> Registry = SecondPlatform().GetSharedLookupObject();
    std::vector<std::string> Overlay;
    // This message is meant for the overlay inside the SDK. It carries the whole invite with its
    // session's details, so that is where the handler reads the session id.
    FNameKey Cached = Registry->AddHandler<FSessionInviteCachedMessageType>(
        [&](const FSessionInviteRecord& Invite, const FProductUserId& Sender, const FProductUserId& Local)
        {
            Overlay.push_back("cached " + Narrow(Invite.InviteId) + " " + UserText(Sender.Handle) + " " +
                              UserText(Local.Handle) + " " + Narrow(Invite.Details->GetSessionId()));
        });
    FNameKey Dropped = Registry->AddHandler<FSessionInviteDroppedMessageType>(
        [&](FProductUserId Sender, FProductUserId Local)
        { Overlay.push_back("dropped " + UserText(Sender.Handle) + " " + UserText(Local.Handle)); });
    FFired Received;
    const TAV_Sessions_AddNotifySessionInviteReceivedOptions ReceivedOptions{1};
    ASSERT_NE(
        TAV_Sessions_AddNotifySessionInviteReceived(Handle(SecondPlatform()), &ReceivedOptions, &Received, &OnReceived),
        0u);
    ASSERT_EQ(Query(SecondPlatform(), UserB).Result, TAV_Success);
    // The notification of a received invite is for invites that arrive by themselves. One found by
    // a query is known to the game through the query's answer; the overlay hears of it all the
    // same.
    EXPECT_TRUE(Received.Lines.empty()) << "a queried invite raises no invite-received";
    ASSERT_EQ(Overlay.size(), 1u);
    char Buffer[128];
    int32 Length = sizeof(Buffer);
    const TAV_Sessions_GetInviteIdByIndexOptions First{1, UserB.Handle, 0};
    ASSERT_EQ(TAV_Sessions_GetInviteIdByIndex(Handle(SecondPlatform()), &First, Buffer, &Length), TAV_Success);
    const std::string InviteId = Buffer;
    // Sender A, receiver B: the overlay's message names the sender first, the game's record of a
    // rejection below names the local user first.
    EXPECT_EQ(Overlay[0], "cached " + InviteId + " A B " + Id);

    FFired Rejected;
    const TAV_Sessions_AddNotifySessionInviteRejectedOptions RejectedOptions{1};
    ASSERT_NE(
        TAV_Sessions_AddNotifySessionInviteRejected(Handle(SecondPlatform()), &RejectedOptions, &Rejected, &OnRejected),
        0u);
    FSeen Done;
    const TAV_Sessions_RejectInviteOptions Reject{1, UserB.Handle, InviteId.c_str()};
    TAV_Sessions_RejectInvite(Handle(SecondPlatform()), &Reject, &Done,
                              &OnResult<TAV_Sessions_RejectInviteCallbackInfo>);
    ASSERT_TRUE(TickUntil([&] { return Done.Calls > 0; }));
    EXPECT_EQ(Done.Result, TAV_Success);
    // The rejected record: the invite second, the session last.
    EXPECT_EQ(Rejected.Lines, std::vector<std::string>{InviteId + " B A " + Id});
    // The rejection also empties the cache, and the overlay is told so that it can take the invite
    // off its list. The last line is checked, after the one about caching.
    EXPECT_EQ(Overlay.back(), "dropped A B");
    // Both handlers hold references to local variables of this test and have to go before those
    // do.
    Registry->Remove(Cached);
    Registry->Remove(Dropped);
}

TEST_F(SessionInvitesTest, APruneCompactsTheCacheSoALaterInviteCountsLast)
{
    const std::string Id = CreateGame("Game");
    const std::string ToB = Narrow(FWideString(UserBText));
    // Sends the invite to the backend directly, with a sender of the test's choice. That gives B
    // several invites without a logged-in platform for each sender.
    const auto Invite = [&](const std::string& From)
    { Backend().Control("POST", "/v1/deployment-1/sessions/" + Id + "/invites/" + ToB + "?from=" + From, ""); };
    // Builds an answer from the backend's real invites, limited to the given ids. The entries keep
    // the backend's order, whatever order the ids are given in, and carry the real senders, so
    // they match what B's client has cached.
    const auto Listed = [&](const std::vector<std::string>& Ids)
    {
        std::string Body = "{\"invites\":[";
        const FJsonVariant All = TavTest::ParseWebJson(Backend().Control("GET", "/v1/deployment-1/invites/" + ToB, ""));
        const FJsonElementArray* Entries = All.GetMember(u"invites").GetArray();
        for (int32 At = 0; Entries && At < Entries->Num(); ++At)
        {
            for (const std::string& Wanted : Ids)
            {
                // A comma goes in front of each entry except the first, which is recognised by the
                // opening bracket at the end of the text so far.
                if (Member((*Entries)[At], u"inviteId") == Wanted)
                    Body += std::string(Body.back() == '[' ? "" : ",") + "{\"sessionId\":\"" + Id +
                            "\",\"fromAccountId\":\"" + Member((*Entries)[At], u"fromAccountId") +
                            "\",\"toAccountId\":\"" + ToB + "\",\"inviteId\":\"" + Wanted +
                            "\",\"partition\":\"deployment-1\"}";
            }
        }
        return Body + "]}";
    };
    // Reads the cached ids by rising index until one is refused. An index that pointed at a gap
    // would end the list early, so the result also shows that the numbering has no holes.
    const auto Order = [&]
    {
        std::vector<std::string> Ids;
        char Buffer[128];
        for (uint32 Index = 0;; ++Index)
        {
            // Set for every index, because the call overwrites it with the size of the id it
            // returned.
            int32 Length = sizeof(Buffer);
            const TAV_Sessions_GetInviteIdByIndexOptions Options{1, UserB.Handle, Index};
            if (TAV_Sessions_GetInviteIdByIndex(Handle(SecondPlatform()), &Options, Buffer, &Length) != TAV_Success)
                return Ids;
            Ids.push_back(Buffer);
        }
    };
    Invite("0002cccccccccccccccccccccccccccc");
    Invite("0002dddddddddddddddddddddddddddd");
    Invite("0002eeeeeeeeeeeeeeeeeeeeeeeeeeee");
    ASSERT_EQ(Query(SecondPlatform(), UserB).Result, TAV_Success);
    // The order the cache has after three invites. It is read and not assumed; the rest of the
    // test compares with it.
    const std::vector<std::string> Three = Order();
    ASSERT_EQ(Three.size(), 3u);

    // The middle one is no longer listed: pruned, and the holes it left are gone.
    Backend().Inject("sessions-invites", 1, 200, Listed({Three[0], Three[2]}));
    ASSERT_EQ(Query(SecondPlatform(), UserB).Result, TAV_Success);
    // The third invite has moved up to index 1. Without closing the gap, index 1 would be refused
    // and Order would return one id only.
    EXPECT_EQ(Order(), (std::vector<std::string>{Three[0], Three[2]}));
    // Sent after the pruning, into a cache that has just lost its middle entry.
    Invite("0002ffffffffffffffffffffffffffff");
    const FJsonVariant All = TavTest::ParseWebJson(Backend().Control("GET", "/v1/deployment-1/invites/" + ToB, ""));
    const FJsonElementArray* Entries = All.GetMember(u"invites").GetArray();
    ASSERT_TRUE(Entries && Entries->Num() > 0);
    // The backend lists its invites by age, so the last is the one just sent.
    const std::string Newest = Member(Entries->Last(), u"inviteId");
    Backend().Inject("sessions-invites", 1, 200, Listed({Three[0], Three[2], Newest}));
    ASSERT_EQ(Query(SecondPlatform(), UserB).Result, TAV_Success);
    // If the pruned entry's slot were used again, the newest invite would appear in the middle, at
    // index 1. Because the cache was compacted, it takes the last place.
    EXPECT_EQ(Order(), (std::vector<std::string>{Three[0], Three[2], Newest})) << "the newest counts last";
}
