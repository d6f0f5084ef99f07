/// \file The push connection, in a process of its own (the account-id registry is process-wide): the pattern rule,
/// the envelope and error readers, the ordered inbound queue with its block answers, and accounts logged in through
/// Auth on the local test backend, whose push endpoint checks the upgrade, answers the subscription with the
/// connection id, pushes envelopes, ERROR frames and closes on demand; reconnect delays under a driven clock.
#include "Sdk/Services/Messaging/VellConnectMessagingClient.h"

#include "Core/Base/LibraryRandom.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Time/Ticker.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Sdk/Services/Friends/FriendClient.h"
#include "Sdk/Services/Messaging/InboundMessageQueue.h"
#include "Sdk/Services/Messaging/MessagingTestSupport.h"
#include "Sdk/Services/Presence/PresenceClient.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestPlatform.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"
#include "tav_auth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::FBackendPlatform;
using TavTest::Narrow;
using TavTest::Wide;

using TavTest::GMessagingClockOffset;

// What the library's generator answers while a test fixes it: all ones scale a wait to the whole of its delay (the
// jitter factor 1), zero to its lower end.
constexpr uint32 TopDraw = 0xFFFFFFFFu;
// A draw of zero leaves half of the delay: the back-off test below expects 6.25 of 12.5 seconds.
constexpr uint32 BottomDraw = 0;
// Atomic and read afresh at each draw, so a test can change the next wait without installing the
// source again.
std::atomic<uint32> GDraw{TopDraw};
// Installed by address as the library's random source, so it captures nothing and takes its answer
// from the global above.
uint32 FixedDraw()
{
    return GDraw.load();
}

// The rows fix three rules: a star matches any tail, even an empty one; a question mark matches
// one character or none, so "friends.v1.?" takes "friends.v1." and "friends.v1.X" but not a longer
// tail; and letter case is ignored. Without a wildcard the whole text must match, so a trailing X
// fails.
TEST(MessageTypePattern, EqualityAndWildcards)
{
    struct FCase
    {
        const char16_t* Type;
        const char16_t* Pattern;
        bool bMatches;
    };
    const FCase Cases[] = {
        {u"friends.v1.BLOCK_LIST_ENTRY_ADDED", u"friends.v1.*", true},
        {u"friends.v1.BLOCK_LIST_ENTRY_ADDED", u"friends.v1.?", false},
        {u"friends.v1.", u"friends.v1.?", true},
        {u"friends.v1.X", u"friends.v1.?", true},
        {u"friends.v1.", u"friends.v1.*", true},
        {u"FRIENDS.V1.FRIEND_ENTRY_ADDED", u"friends.v1.friend_entry_added", true},
        {u"core.connect.v1.connected", u"core.connect.v1.connected", true},
        {u"core.connect.v1.connectedX", u"core.connect.v1.connected", false},
        {u"", u"", true},
        {u"lobbyinvite", u"*", true},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the printed pair
    // tells which row failed.
    for (const FCase& Case : Cases)
        EXPECT_EQ(MatchesMessageTypePattern(Case.Type, Case.Pattern), Case.bMatches)
            << Narrow(Case.Type) << " ~ " << Narrow(Case.Pattern);
}

// The encrypted scheme is accepted for any host, the plain one only where the host is loopback by
// name or address. The rule reads the URL text, so no socket is opened here.
TEST(MessageTypePattern, TokensGoInTheClearOnlyToThisMachine)
{
    EXPECT_TRUE(IsSecureOrLoopbackSocketUrl(u"wss://push.example.com/ws"));
    // The scheme is matched without regard to case, and a port after the host does not disturb the
    // host check.
    EXPECT_TRUE(IsSecureOrLoopbackSocketUrl(u"WS://127.0.0.1:41234/ws"));
    EXPECT_TRUE(IsSecureOrLoopbackSocketUrl(u"ws://localhost/ws"));
    // An IPv6 host stands in brackets, so its own colons must not be taken for the start of the
    // port.
    EXPECT_TRUE(IsSecureOrLoopbackSocketUrl(u"ws://[::1]:80/ws"));
    EXPECT_FALSE(IsSecureOrLoopbackSocketUrl(u"ws://push.example.com/ws"));
    // The host must equal the loopback address as a whole; merely beginning with it is not enough.
    EXPECT_FALSE(IsSecureOrLoopbackSocketUrl(u"ws://127.0.0.1.example.com/ws"));
    // What stands before the @ is user information. The host here is example.com, so the plain
    // scheme is refused.
    EXPECT_FALSE(IsSecureOrLoopbackSocketUrl(u"ws://127.0.0.1@example.com/ws"));
    // A loopback host does not help when the scheme is not a socket scheme at all.
    EXPECT_FALSE(IsSecureOrLoopbackSocketUrl(u"http://127.0.0.1/ws"));
}

// Each text is well-formed JSON, so a refusal comes from the envelope's shape. Correlation id,
// connection id and type must be strings and the timestamp a number or boolean that is not
// negative; the payload may be anything, or absent.
TEST(VellConnectEnvelope, ReaderAcceptsOnlyWholeEnvelopes)
{
    struct FCase
    {
        const char16_t* Json;
        bool bValid;
        uint64 Timestamp;
        const char16_t* Payload;
    };
    // The accepted rows also fix the conversions: the payload is written out again as compact
    // text, so {"a": 1} loses its space; an absent payload reads as null; a string payload keeps
    // its quotes; member names ignore case; true counts as 1; and 7.9 is cut to 7. The string "12"
    // is refused although it looks like a number.
    const FCase Cases[] = {
        {u"{\"correlationId\":\"c\",\"connectionId\":\"k\",\"type\":\"t\",\"timestamp\":12,\"payload\":{\"a\": 1}}",
         true, 12, u"{\"a\":1}"},
        {u"{\"CORRELATIONID\":\"c\",\"ConnectionId\":\"k\",\"Type\":\"t\",\"TimeStamp\":true}", true, 1, u"null"},
        {u"{\"correlationId\":\"c\",\"connectionId\":\"k\",\"type\":\"t\",\"timestamp\":3.000000001,\"payload\":null}",
         true, 3, u"null"},
        {u"{\"correlationId\":\"c\",\"connectionId\":\"k\",\"type\":\"t\",\"timestamp\":7.9,\"payload\":\"x\"}", true,
         7, u"\"x\""},
        {u"{\"correlationId\":\"c\",\"connectionId\":\"k\",\"type\":\"t\",\"timestamp\":\"12\",\"payload\":{}}", false,
         0, u""},
        {u"{\"correlationId\":\"c\",\"type\":\"t\",\"timestamp\":12,\"payload\":{}}", false, 0, u""},
        {u"{\"correlationId\":\"c\",\"connectionId\":\"k\",\"type\":\"t\",\"timestamp\":-1,\"payload\":{}}", false, 0,
         u""},
        {u"{\"correlationId\":\"c\",\"connectionId\":5,\"type\":\"t\",\"timestamp\":1,\"payload\":{}}", false, 0, u""},
        {u"[1,2]", false, 0, u""},
    };
    for (const FCase& Case : Cases)
    {
        FJsonVariant Value;
        // Parsing is asserted apart from reading, so that a typing error in a row cannot pass for
        // an envelope that was rightly refused.
        ASSERT_TRUE(FJsonVariant::ParseWideText(Case.Json, Value)) << Narrow(Case.Json);
        FVellConnectMessage Message;
        ASSERT_EQ(ReadVellConnectMessage(Value, Message), Case.bValid) << Narrow(Case.Json);
        // For refused rows the timestamp and payload columns are fillers, and what the reader
        // leaves in the message is not checked.
        if (Case.bValid)
        {
            EXPECT_EQ(Message.Timestamp, Case.Timestamp);
            EXPECT_EQ(Narrow(Message.Payload), Narrow(Case.Payload));
        }
    }
}

// Covers the path from an ERROR body to a result code: the reader takes the status out of the
// text, and the table turns it into the result that close reasons and retry lines show in the
// connection tests further down.
TEST(VellConnectEnvelope, ErrorBodiesAndStatusCodes)
{
    FVellConnectError Error;
    // Unlike the envelope, an error body carries its timestamp as a string. The fractional status
    // 4001.7 is cut to 4001, not rounded up to 4002.
    EXPECT_TRUE(ReadVellConnectError(
        u"{\"correlationId\":\"c\",\"timestamp\":\"t\",\"statusCode\":4001.7,\"message\":\"no\",\"type\":\"e\"}",
        Error));
    EXPECT_EQ(Error.StatusCode, 4001);
    EXPECT_EQ(Narrow(Error.Message), "no");
    EXPECT_FALSE(ReadVellConnectError(u"not json", Error));
    // The same body with a numeric timestamp is refused as a whole, even though the status itself
    // could be read.
    EXPECT_FALSE(ReadVellConnectError(
        u"{\"correlationId\":\"c\",\"timestamp\":1,\"statusCode\":4001,\"message\":\"no\",\"type\":\"e\"}", Error));
    // 3e10 does not fit a signed 32-bit status, so the body is refused instead of yielding a
    // wrapped number.
    EXPECT_FALSE(ReadVellConnectError(
        u"{\"correlationId\":\"c\",\"timestamp\":\"t\",\"statusCode\":3e10,\"message\":\"no\",\"type\":\"e\"}", Error));
    // Codes 4000 to 4005 have results of their own; the rows outside that range, zero and the
    // negated 4001 among them, fall to the unexpected error. Two codes share one result, so the
    // mapping cannot be reversed.
    const std::pair<int32, TAV_EResult> Table[] = {
        {4000, TAV_InvalidRequest},  {4001, TAV_InvalidAuth},  {4002, TAV_InvalidParameters},
        {4003, TAV_ServiceFailure},  {4004, TAV_TimedOut},     {4005, TAV_InvalidParameters},
        {4006, TAV_UnexpectedError}, {0, TAV_UnexpectedError}, {-4001, TAV_UnexpectedError}};
    for (const auto& [Status, Result] : Table)
        EXPECT_EQ(VellConnectStatusToResult(Status), Result) << Status;
    // Each interval is divided by 10000 and rounded to the nearest whole number: 300000000 gives
    // 30000, 15005 gives 2 and 4999 gives 0. The second case would read "1,0" if the division
    // simply cut the remainder off.
    EXPECT_EQ(Narrow(FVellConnectStompConnectTask::HeartbeatHeader(300000000, 0)), "30000,0");
    EXPECT_EQ(Narrow(FVellConnectStompConnectTask::HeartbeatHeader(15005, 4999)), "2,0");
}

// ---- The inbound queue -------------------------------------------------------------------------------------------

struct FTestRecord
{
    TAV_BITWISE_RELOCATABLE;
    FVellAccountId From;
    FVellAccountId To;
    FWideString Type;
    int32 Number = 0;
};
// The static functions through which the queue template reads a record. The queue knows nothing of
// the record's layout, so a new record type needs only a set like this one.
struct FTestTraits
{
    // Decides whether a block query is possible at all: a record without a valid sender is
    // delivered without asking, even when its type is filtered.
    static bool HasValidSender(const FTestRecord& R) { return R.From.IsValid(); }
    // The platform argument goes unused because the test record carries its recipient itself.
    static FVellAccountId RecipientAccount(const TSharedPointer<FVaveRazidPlatform>&, const FTestRecord& R)
    {
        return R.To;
    }
    static FAccountIdVariant Sender(const FTestRecord& R)
    {
        FAccountIdVariant V;
        // Built through the member's own type, so the id is stored as a Vell account id without
        // naming the variant type here.
        V.Value = decltype(V.Value)(R.From);
        return V;
    }
    static const FWideString& Type(const FTestRecord& R) { return R.Type; }
};

// Drives the queue without a network: block queries are caught instead of answered, and both
// outcomes are written to one list, so a test can decide when an answer comes and then compare the
// exact order of events.
class InboundQueueTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The backend first: it names the CA that the transport trusts once loaded.
        TavTest::FTestBackend::Get();
        // The registry is process-wide and the other fixture in this process sets it up too, so it
        // is created only if it is not there yet.
        ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create());
    }
    void SetUp() override
    {
        // The settings are shared with the queue, which is why a test may add filters after the
        // queue has been constructed.
        Settings = MakeShared<FInboundQueueFilterSettings>();
        // Delivered and blocked records go to the same list; two separate lists would lose the
        // order between them.
        Queue.Construct(
            Platform.Platform, Settings,
            [this](const FTestRecord& R, uint64 Context)
            { Out.push_back("deliver " + std::to_string(R.Number) + "/" + std::to_string(Context)); },
            [this](const FTestRecord& R) { Out.push_back("blocked " + std::to_string(R.Number)); });
        // The query stores its completion callback and returns at once. The message therefore
        // stays pending until the test calls the stored answer, where true means blocked.
        SetInboundBlockQueryForTesting(
            FInboundBlockQuery([this](FVellAccountId, const FAccountIdVariant&, TCallable<void(bool)>&& Done)
                               { Answers.push_back(std::move(Done)); }));
    }
    // The query captures this fixture and is held outside it, so it must be taken out before the
    // fixture goes away.
    void TearDown() override { SetInboundBlockQueryForTesting({}); }
    // Without a sender the record gets the invalid id, which is what the sender check of the
    // traits looks at. The context is a plain number that has to come back unchanged at delivery.
    void Enqueue(int32 Number, const char16_t* Type, bool bSender, uint64 Context = 0)
    {
        FTestRecord Record{bSender ? FVellAccountId::FromString(u"sender") : FVellAccountId::GetInvalid(),
                           FVellAccountId::FromString(u"recipient"), Type, Number};
        Queue.Enqueue(std::move(Record), Context);
    }
    // Delivery happens on platform ticks. A few of them, not just one, let work that is queued
    // during a tick run as well.
    void Settle()
    {
        for (int32 Step = 0; Step < 3; ++Step)
            Platform->Tick();
    }

    // Declared before the queue, so that it is destroyed after it: the queue is constructed on
    // this platform.
    TavTest::FTestPlatform Platform;
    TSharedPointer<FInboundQueueFilterSettings> Settings;
    TInboundMessageQueue<FTestRecord, FTestTraits> Queue;
    std::vector<std::string> Out;
    // One completion callback for each query, in the order asked, so Answers[0] belongs to the
    // first filtered message.
    std::vector<TCallable<void(bool)>> Answers;
};

// With no filters set, nothing is asked and all three records pass, the one without a sender
// included. The list is still empty before the first tick, so callers of Enqueue cannot be
// re-entered by their own handlers.
TEST_F(InboundQueueTest, DeliversInOrderFromTheCallbackQueueNeverInsideEnqueue)
{
    Enqueue(1, u"a", true, 7);
    Enqueue(2, u"b", true);
    Enqueue(3, u"c", false);
    EXPECT_TRUE(Out.empty());
    Settle();
    EXPECT_EQ(Out, (std::vector<std::string>{"deliver 1/7", "deliver 2/0", "deliver 3/0"}));
    EXPECT_TRUE(Answers.empty());
}

// Records 2 and 3 need no answer, yet wait behind record 1. Letting them overtake it would break
// the order of arrival.
TEST_F(InboundQueueTest, PendingAnswerHoldsLaterMessagesAndDecidesItsOwn)
{
    Settings->BlocklistMessageTypeFilters.Add(FWideString(u"com.vaverazid.p2p.*"));
    Enqueue(1, u"com.vaverazid.p2p.offer", true);
    Enqueue(2, u"lobbyinvite", true);
    Enqueue(3, u"com.vaverazid.p2p.offer", false);
    Settle();
    EXPECT_TRUE(Out.empty());
    ASSERT_EQ(Answers.size(), 1u) << "only a filtered type with a valid sender asks";
    // The answer releases the whole queue within this call, with no tick in between: record 1 is
    // reported as blocked, then 2 and 3 are delivered, since the verdict counts for record 1
    // alone.
    Answers[0](true);
    EXPECT_EQ(Out, (std::vector<std::string>{"blocked 1", "deliver 2/0", "deliver 3/0"}));
}

// The time-out keeps one lost answer from holding up the queue for good. It runs on the core
// ticker, which is fed seconds by hand, so the test need not wait.
TEST_F(InboundQueueTest, AnAnswerThatNeverComesTakesTheUnknownVerdictAfterThirtySeconds)
{
    Settings->BlocklistMessageTypeFilters.Add(FWideString(u"x*"));
    // This flag picks the verdict for an unknown status. Set, it makes the timed-out record count
    // as blocked.
    Settings->bDropMessagesIfUnknownBlocklistStatus = true;
    Enqueue(1, u"xa", true);
    Enqueue(2, u"b", true);
    FDelegateTicker* Ticker = FDelegateTicker::GetCoreTicker();
    // 29 seconds stay below the limit; the further 1.5 make 30.5 and pass it. The ticker callback
    // empties the queue itself, so no platform tick follows the second step.
    Ticker->Tick(29.0f);
    Settle();
    EXPECT_TRUE(Out.empty());
    Ticker->Tick(1.5f);
    EXPECT_EQ(Out, (std::vector<std::string>{"blocked 1", "deliver 2/0"}));
    // The late answer changes nothing.
    Answers[0](false);
    EXPECT_EQ(Out.size(), 2u);
}

// Teardown drops the entry that waits for an answer and the one queued behind it, and reports
// neither. The answer that arrives afterwards must find nothing to release.
TEST_F(InboundQueueTest, TeardownDropsPendingEntries)
{
    Settings->BlocklistMessageTypeFilters.Add(FWideString(u"x"));
    Enqueue(1, u"x", true);
    Enqueue(2, u"y", true);
    Queue.Teardown();
    Answers[0](false);
    Settle();
    EXPECT_TRUE(Out.empty());
}

// ---- The push connection against the local backend --------------------------------------------------------------

struct FSeen
{
    // Narrow copies of the message's texts, kept so that they can be compared after the handler
    // has returned.
    std::string Type;
    std::string Payload;
};

// Runs a whole platform against the local backend. The sockets work in real time, while the
// messaging clock is moved on by an offset, so retry delays of minutes pass at once. Tests wait
// with Pump for something to happen and use Settle to show that nothing does.
class VellConnectMessagingTest : public TavTest::FMessagingLogTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create()); }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        // Several tests read the first entry of the backend's push log or count its entries, so
        // nothing from an earlier test may be left in it.
        Backend().Clear();
        // The clock is replaced before the platform exists, so that times taken during start-up
        // and those taken later come from the same source.
        FPlatformClockSeam::SetForTesting(&TavTest::MessagingTestSeconds, nullptr);
        GMessagingClockOffset = 0.0;
        // The backend's port is known only at run time, so the address is put together here and
        // not kept in a fixed file.
        const std::string Port = std::to_string(Backend().GetPort());
        const FWideString Text =
            Wide("[HTTP]\nAllowedDomains=127.0.0.1\n[Messaging.VellConnect]\nUrl=\"wss://127.0.0.1:" + Port +
                 "/push/ws\"\n");
        // The settings must be in place before the platform starts. Later changes take effect
        // through UpdateConfiguration, as the address tests show.
        Config.Add(*Text);
        LogTAVMessaging.SetVerbosity(EVerbosity::Verbose);
        Platform = MakeShared<FBackendPlatform>(std::map<std::string, std::string>{{"OAuth", ""}}, std::nullopt);
        const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        ASSERT_TRUE(Platform->Init(u"Sample Game", u"1.0", 0, &Options));
        // Sets the state by hand, so that the tests do not have to wait for a configuration
        // download.
        Platform->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        // Takes and discards what start-up logged, so later counts cover only the test's own
        // lines.
        TakeCategoryTexts("LogTAVMessaging");
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a failed assertion in SetUp, so the platform may not
        // have been created.
        if (Platform)
            Platform->Shutdown();
        // Released before the clock and the random source are put back, so the clients do not see
        // them change while they live.
        Platform.Reset();
        FPlatformClockSeam::SetForTesting(nullptr, nullptr);
        // A failed assertion can leave a test before it removes its fixed source; removing it here
        // keeps the next test from inheriting it.
        FLibraryRandom::SetSourceForTesting(nullptr);
        LogTAVMessaging.SetVerbosity(EVerbosity::Log);
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }
    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }
    FVellConnectMessagingClient& Push() { return *Platform->GetComponent<FVellConnectMessagingClient>(); }

    // Ticks until the condition holds or the time is up. The deadline uses the real clock, so
    // moving the messaging clock does not shorten it. The short sleep gives the backend time to
    // work between ticks.
    bool Pump(const std::function<bool()>& Done, double Seconds = 20.0)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64(Seconds * 1000));
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
        {
            Platform->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Asked once more after the loop, so a condition met by the very last tick still counts.
        return Done();
    }
    // Runs a fixed number of ticks with no condition. The default takes at least 100 milliseconds,
    // fifty ticks at least 250.
    void Settle(int32 Ticks = 20)
    {
        for (int32 Step = 0; Step < Ticks; ++Step)
        {
            Platform->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Creates the account on the backend and returns its id there, or an empty text if the answer
    // holds none. LogIn ignores the result and takes the id from the login itself.
    static std::string MakeAccount(const std::string& Name)
    {
        const std::string Made = Backend().Control(
            "POST", "/control/accounts",
            "{\"username\":\"" + Name + "\",\"password\":\"pw\",\"display_name\":\"" + Name + "\",\"external\":{}}");
        FJsonVariant Value = TavTest::ParseWebJson(Made);
        const FWideString* Id = Value.GetMember(u"accountId").GetString();
        return Id ? Narrow(*Id) : std::string();
    }
    // Logs the account in by password with the given scope flags; the account id, or the invalid id.
    FVellAccountId LogIn(const std::string& Name, uint32 Scopes)
    {
        MakeAccount(Name);
        struct FRun
        {
            bool bDone = false;
            TAV_EResult Result = TAV_UnexpectedError;
            TAV_VellAccountId Account = nullptr;
        } Run;
        TAV_Auth_Credentials Credentials{
            TAV_AUTH_CREDENTIALS_API_LATEST, Name.c_str(), "pw", TAV_LCT_Password, nullptr, 0};
        TAV_Auth_LoginOptions Options{TAV_AUTH_LOGIN_API_LATEST, &Credentials, Scopes, 0};
        // The callback is a plain C function pointer, so the lambda captures nothing and reaches
        // the local state through the client data.
        TAV_Auth_Login(reinterpret_cast<TAV_HAuth>(Platform->GetInterface<FAuthClient>()), &Options, &Run,
                       [](const TAV_Auth_LoginCallbackInfo* Info)
                       {
                           auto* Out = static_cast<FRun*>(Info->ClientData);
                           // The callback may come more than once for one login. Intermediate
                           // results are passed over, so only the final one ends the wait.
                           if (!TAV_EResult_IsOperationComplete(Info->ResultCode))
                               return;
                           Out->bDone = true;
                           Out->Result = Info->ResultCode;
                           Out->Account = Info->LocalUserId;
                       });
        // ASSERT macros return without a value and cannot be used in a function that returns one.
        // A failure is therefore recorded, and callers check the id.
        EXPECT_TRUE(Pump([&] { return Run.bDone; }));
        EXPECT_EQ(Run.Result, TAV_Success);
        return FVellAccountId{Run.Account};
    }
    // Registers a handler that appends to Seen, and returns its handle, where zero means the
    // registration was refused. All listeners share one list, so the order across patterns shows
    // as well.
    uint64 Listen(FVellAccountId Account, const char16_t* Pattern)
    {
        return Push().AddMessageHandler(Account, Pattern,
                                        FVellConnectMessagingClient::FHandler::CreateLambda(
                                            [this](const FVellConnectInboundMessage& M) {
                                                Seen.push_back({Narrow(M.Type), Narrow(M.Payload)});
                                            }));
    }
    // The wait the account's retry entry drew lies in [Least, Most].
    bool WaitsWithin(FVellAccountId Account, float Least, float Most)
    {
        const FVellConnectRetryState* Entry = Push().FindRetryState(Account);
        return Entry && Entry->LastDelaySeconds >= Least && Entry->LastDelaySeconds <= Most;
    }
    // A connection object exists before the session is usable. This flag tells the two apart, so
    // waiting for the object alone would end too early.
    bool IsComplete(FVellAccountId Account)
    {
        const FVellConnectConnection* Connection = Push().FindConnection(Account);
        return Connection && Connection->bIsConnectionComplete;
    }
    // The envelope travels as a string inside the control request and is escaped by the JSON
    // writer. This is how text that is not valid JSON can reach the client unchanged.
    void PushEnvelope(const std::string& AccountId, const std::string& Raw)
    {
        FJsonVariant Wrapped = FJsonVariant::MakeObject();
        Wrapped.SetMember(u"accountId", Wide(AccountId));
        Wrapped.SetMember(u"raw", Wide(Raw));
        Backend().Control("POST", "/control/push/send", Narrow(Wrapped.ToJsonText()));
    }
    static std::string IdText(FVellAccountId Account)
    {
        FWideString Text;
        FAccountIdRegistry::GetVellAccountIdText(Account.Handle, Text);
        return Narrow(Text);
    }
    // Outcome indexes the stored counts: the tests read 0 for connections that succeeded and 1 for
    // those that failed. A call with no counter yet gives zero.
    uint32 UsageCount(const char16_t* Api, int32 Outcome)
    {
        const auto Metrics = GetOrCreateUsageMetrics<FUsageMetrics>(Platform);
        for (const auto& Pair : Metrics->Counters)
        {
            if (Pair.Key.First.EqualsIgnoreCase(u"VellConnectMessaging") && Pair.Key.Second.EqualsIgnoreCase(Api))
                return Pair.Value.Counts[Outcome];
        }
        return 0;
    }
    // Searches from the end, so the newest close is found first. The result points into the
    // client's own list; look it up again after further ticks and do not read through an old one.
    const FRecordedAnalyticsEvent* LastClosedEvent()
    {
        const auto& Events = Platform->GetComponent<FAnalyticsClient>()->GetRecordedEvents();
        for (int32 Index = Events.Num() - 1; Index >= 0; --Index)
        {
            if (Events[Index].Name == u"VellConnectConnectionClosed")
                return &Events[Index];
        }
        return nullptr;
    }
    static std::string Attribute(const FRecordedAnalyticsEvent& Event, const char16_t* Name)
    {
        for (const FAnalyticsAttribute& Each : Event.Attributes)
        {
            if (Each.Name == Name)
                return Narrow(Each.Value);
        }
        // A marker that differs from an attribute that is present but empty.
        return "<none>";
    }

    // Declared before the platform, so the settings outlive the clients that read them.
    TavTest::FTestConfigStore Config{u"VellConnectMessagingTest.ini"};
    TSharedPointer<FBackendPlatform> Platform;
    std::vector<FSeen> Seen;
};

TEST_F(VellConnectMessagingTest, ConnectsSubscribesAndDeliversEnvelopesInOrder)
{
    const FVellAccountId Account = LogIn("ada@example.com", 0x5);
    ASSERT_TRUE(Account.IsValid());
    // No tick runs between the end of the login and these two calls, so both handlers are in place
    // before the next envelope is handed out.
    EXPECT_NE(Listen(Account, u"core.connect.v1.connected"), 0u);
    EXPECT_NE(Listen(Account, u"friends.v1.*"), 0u);
    ASSERT_TRUE(Pump([&] { return IsComplete(Account); }));
    const TOptionalValue<FWideString> ConnectionId = Platform->GetAccountConnectionId(Account);
    ASSERT_TRUE(ConnectionId.IsSet());
    EXPECT_FALSE(ConnectionId.GetValue().IsEmpty());
    // A completed connection leaves no retry entry behind; an entry means that the account is
    // still waiting or trying.
    EXPECT_EQ(Push().FindRetryState(Account), nullptr);
    EXPECT_EQ(UsageCount(u"CreateConnection", 0), 1u);

    // What went over the wire: the upgrade's headers, the CONNECT heart-beat, a destination without leading slash.
    const FJsonVariant Log = TavTest::ParseWebJson(Backend().Control("GET", "/control/push/log", ""));
    // The references taken from here on point into Log, which has to stay alive until the last of
    // them is read.
    const FJsonVariant& Upgrade = (*Log.GetMember(u"upgrades").GetArray())[0].GetMember(u"headers");
    EXPECT_EQ(Narrow(*Upgrade.GetMember(u"Vell-Connect-Protocol").GetString()), "stomp");
    // Present but empty is the expected state. The null check comes first because the next line
    // reads through the pointer.
    ASSERT_NE(Upgrade.GetMember(u"Vell-Connect-Device-Id").GetString(), nullptr);
    EXPECT_TRUE(Upgrade.GetMember(u"Vell-Connect-Device-Id").GetString()->IsEmpty());
    // Compares only the start of the header, so a failure prints a position and not the token.
    EXPECT_EQ(Narrow(*Upgrade.GetMember(u"Authorization").GetString()).rfind("Bearer ", 0), 0u);
    const FJsonVariant& Connect = (*Log.GetMember(u"connects").GetArray())[0].GetMember(u"headers");
    EXPECT_EQ(Narrow(*Connect.GetMember(u"heart-beat").GetString()), "30000,0");
    const FJsonVariant& Subscribe = (*Log.GetMember(u"subscribes").GetArray())[0].GetMember(u"headers");
    const std::string Destination = Narrow(*Subscribe.GetMember(u"destination").GetString());
    EXPECT_EQ(Destination, Narrow(Platform->GetDeploymentId()) + "/account/" + IdText(Account));

    // Bad envelopes of every shape are dropped with one Warning each; the good ones arrive once, in order.
    Settle();
    TakeCategoryTexts("LogTAVMessaging");
    const std::string Id = IdText(Account);
    // An object left open on purpose: each use adds the remaining members and the closing brace.
    const std::string Good = "{\"correlationId\":\"c\",\"connectionId\":\"k\",\"timestamp\":1,";
    PushEnvelope(Id, Good + "\"type\":\"friends.v1.FRIEND_ENTRY_ADDED\",\"payload\":{\"accountId\": \"x\"}}");
    // Refused because the connection id is missing.
    PushEnvelope(Id, "{\"correlationId\":\"c\",\"type\":\"friends.v1.A\",\"timestamp\":1,\"payload\":{}}");
    // The prefix already holds a valid timestamp. The repeated one is a string and spoils the
    // envelope.
    PushEnvelope(Id, Good + "\"type\":\"friends.v1.B\",\"timestamp\":\"1\"}");
    PushEnvelope(Id, "not json");
    // Member names in capitals are accepted, and a null payload arrives as the text null.
    PushEnvelope(Id, Good + "\"TYPE\":\"friends.v1.FRIEND_ENTRY_REMOVED\",\"PAYLOAD\":null}");
    // A valid envelope that matches neither pattern: it must not reach Seen, nor be counted among
    // the invalid ones.
    PushEnvelope(Id, Good + "\"type\":\"presence.v1.UPDATE\",\"payload\":{}}");
    ASSERT_TRUE(Pump([&] { return Seen.size() >= 3; }));
    // Gives a wrongly delivered fourth message time to arrive before the exact count is checked.
    Settle();
    ASSERT_EQ(Seen.size(), 3u);
    EXPECT_EQ(Seen[0].Type, "core.connect.v1.connected");
    EXPECT_EQ(Seen[1].Type, "friends.v1.FRIEND_ENTRY_ADDED");
    EXPECT_EQ(Seen[1].Payload, "{\"accountId\":\"x\"}");
    EXPECT_EQ(Seen[2].Type, "friends.v1.FRIEND_ENTRY_REMOVED");
    EXPECT_EQ(Seen[2].Payload, "null");
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVMessaging");
    int32 Invalid = 0;
    for (const std::u16string& Line : Lines)
    {
        Invalid += Line == u"Received invalid VellConnect Stomp Message. Message=[<Redacted>]";
        EXPECT_EQ(Line.find(u"accountId"), std::u16string::npos) << "payloads are never logged";
    }
    // The three are the missing connection id, the string timestamp and the text that is not JSON.
    EXPECT_EQ(Invalid, 3);

    // Logout closes the session and withdraws the connection id.
    TAV_Auth_LogoutOptions Logout{TAV_AUTH_LOGOUT_API_LATEST, Account.Handle};
    bool bOut = false;
    TAV_Auth_Logout(reinterpret_cast<TAV_HAuth>(Platform->GetInterface<FAuthClient>()), &Logout, &bOut,
                    [](const TAV_Auth_LogoutCallbackInfo* Info) { *static_cast<bool*>(Info->ClientData) = true; });
    ASSERT_TRUE(Pump([&] { return bOut; }));
    // All three places where the client or platform keeps state for the account must be empty
    // after logout; a remaining retry entry would mean a connection for a user who has left.
    EXPECT_EQ(Push().FindConnection(Account), nullptr);
    EXPECT_EQ(Push().FindRetryState(Account), nullptr);
    EXPECT_FALSE(Platform->GetAccountConnectionId(Account).IsSet());
}

TEST_F(VellConnectMessagingTest, TheConnectedEnvelopeCompletesEvenWithoutHandlers)
{
    const FVellAccountId Account = LogIn("bea@example.com", 0x5);
    // The Friends and Presence components bind their handlers at login; their logout steps take them away again.
    Platform->GetComponent<Vell::Tarnwick::FFriendClient>()->HandleLoginStatusChanged(Account, 2, 0);
    Platform->GetComponent<Vell::Tarnwick::FPresenceClient>()->HandleLoginStatusChanged(Account, 2, 0);
    ASSERT_TRUE(Pump([&] { return IsComplete(Account); }));
    EXPECT_TRUE(Platform->GetAccountConnectionId(Account).IsSet());
    // Shows that the connected envelope really met an empty handler list, so completion came from
    // the client itself and not from a handler.
    EXPECT_GE(CountLines(u"Received VellConnect message before any message handlers bound"), 1);
}

TEST_F(VellConnectMessagingTest, WithoutThePresenceScopeNothingConnects)
{
    // The other logins here use 0x5. Without the bit 0x4 the account logs in as usual, but no
    // retry entry is made for it.
    const FVellAccountId Account = LogIn("cai@example.com", 0x1);
    ASSERT_TRUE(Account.IsValid());
    Settle(50);
    EXPECT_EQ(Push().FindRetryState(Account), nullptr);
    EXPECT_EQ(Push().FindConnection(Account), nullptr);
    const FJsonVariant Log = TavTest::ParseWebJson(Backend().Control("GET", "/control/push/log", ""));
    // The backend's own log confirms that not even an upgrade request was sent.
    EXPECT_EQ(Log.GetMember(u"upgrades").GetArray()->Num(), 0);
}

TEST_F(VellConnectMessagingTest, WithoutAnAddressLoginWaitsIdleUntilAReloadGivesOne)
{
    const FWideString Url = Push().GetUrl();
    Config.DefaultFile().SetString(FWideString(u"Messaging.VellConnect"), FWideString(u"Url"), FWideString());
    Push().UpdateConfiguration();
    ASSERT_TRUE(Push().GetUrl().IsEmpty());
    const FVellAccountId Account = LogIn("hal@example.com", 0x5);
    Settle(30);
    // The account is remembered although there is nowhere to connect to, and no attempt is counted
    // as running. This entry is what lets the reload below pick the account up.
    ASSERT_NE(Push().FindRetryState(Account), nullptr);
    EXPECT_FALSE(Push().FindRetryState(Account)->bConnectInProgress);
    EXPECT_EQ(Push().FindConnection(Account), nullptr);
    Config.DefaultFile().SetString(FWideString(u"Messaging.VellConnect"), FWideString(u"Url"), Url);
    // The reload alone starts the connection: the user does not log in again and the clock is not
    // moved.
    Push().UpdateConfiguration();
    ASSERT_TRUE(Pump([&] { return IsComplete(Account); }));
}

// Logout falls between the CONNECT frame and its answer. The session then comes up for an account
// that is no longer logged in, and must be dropped without publishing a connection id.
TEST_F(VellConnectMessagingTest, ASessionThatComesUpAfterLogoutPublishesNothing)
{
    Backend().Control("POST", "/control/push/mode", "{\"connect_delay\":1.5}");
    const FVellAccountId Account = LogIn("ivy@example.com", 0x5);
    // Waits until the backend has logged the CONNECT frame, so the logout below is sure to come
    // after it and, with the answer delayed by 1.5 seconds, before the session is up.
    ASSERT_TRUE(Pump(
        [&]
        {
            const FJsonVariant Log = TavTest::ParseWebJson(Backend().Control("GET", "/control/push/log", ""));
            return Log.GetMember(u"connects").GetArray() && Log.GetMember(u"connects").GetArray()->Num() == 1;
        }));
    TAV_Auth_LogoutOptions Logout{TAV_AUTH_LOGOUT_API_LATEST, Account.Handle};
    bool bOut = false;
    TAV_Auth_Logout(reinterpret_cast<TAV_HAuth>(Platform->GetInterface<FAuthClient>()), &Logout, &bOut,
                    [](const TAV_Auth_LogoutCallbackInfo* Info) { *static_cast<bool*>(Info->ClientData) = true; });
    ASSERT_TRUE(Pump([&] { return bOut; }));
    // A condition that never holds turns this into a plain wait of 2.5 seconds, long enough for
    // the delayed answer to arrive. The result is false by design and is ignored.
    Pump([] { return false; }, 2.5);
    EXPECT_EQ(CountLines(u"Dropping VellConnect connection of a logged out user."), 1);
    EXPECT_EQ(Push().FindConnection(Account), nullptr);
    EXPECT_EQ(Push().FindRetryState(Account), nullptr);
    EXPECT_FALSE(Platform->GetAccountConnectionId(Account).IsSet());
}

TEST_F(VellConnectMessagingTest, HandlerRegistryRules)
{
    // Registration asks only for a valid account id, so no login is needed.
    const FVellAccountId Account = FVellAccountId::FromString(u"registry-account");
    const auto Handler = FVellConnectMessagingClient::FHandler::CreateLambda([](const FVellConnectInboundMessage&) {});
    // Zero is the refused handle. An invalid account, an empty pattern and an unbound handler each
    // lead to it.
    EXPECT_EQ(Push().AddMessageHandler(FVellAccountId::GetInvalid(), u"a", Handler), 0u);
    EXPECT_EQ(Push().AddMessageHandler(Account, u"", Handler), 0u);
    EXPECT_EQ(Push().AddMessageHandler(Account, u"a", FVellConnectMessagingClient::FHandler()), 0u);
    uint64 Handle = Push().AddMessageHandler(Account, u"a", Handler);
    ASSERT_NE(Handle, 0u);
    EXPECT_TRUE(Push().RemoveMessageHandler(Handle));
    // Removal clears the caller's handle, so a second call with the same variable finds nothing
    // and returns false.
    EXPECT_EQ(Handle, 0u);
    EXPECT_FALSE(Push().RemoveMessageHandler(Handle));
    uint64 Unknown = 0xFFFFFFFFFFull;
    EXPECT_FALSE(Push().RemoveMessageHandler(Unknown));
    // A handle that was not found is left as it was; only a successful removal clears it.
    EXPECT_EQ(Unknown, 0xFFFFFFFFFFull);
}

TEST_F(VellConnectMessagingTest, HandlersRunInRegistrationOrderAndMayRemoveThemselves)
{
    const FVellAccountId Account = LogIn("dan@example.com", 0x5);
    std::vector<std::string> Calls;
    // Declared ahead of the registration because the lambda captures it by reference and reads the
    // handle when it runs, by which time it has been assigned.
    uint64 First = 0;
    First = Push().AddMessageHandler(Account, u"friends.v1.FRIEND_ENTRY_ADDED",
                                     FVellConnectMessagingClient::FHandler::CreateLambda(
                                         [&](const FVellConnectInboundMessage&)
                                         {
                                             Calls.push_back("first");
                                             // Removes the handler from inside its own call. The
                                             // second handler must still get the same message, so
                                             // the dispatch may not lose its place when the list
                                             // changes.
                                             Push().RemoveMessageHandler(First);
                                         }));
    Push().AddMessageHandler(Account, u"FRIENDS.V1.FRIEND_ENTRY_ADDED",
                             FVellConnectMessagingClient::FHandler::CreateLambda([&](const FVellConnectInboundMessage&)
                                                                                 { Calls.push_back("second"); }));
    ASSERT_TRUE(Pump([&] { return IsComplete(Account); }));
    const std::string Good = "{\"correlationId\":\"c\",\"connectionId\":\"k\",\"timestamp\":1,\"payload\":{},";
    PushEnvelope(IdText(Account), Good + "\"type\":\"friends.v1.FRIEND_ENTRY_ADDED\"}");
    PushEnvelope(IdText(Account), Good + "\"type\":\"friends.v1.friend_entry_added\"}");
    ASSERT_TRUE(Pump([&] { return Calls.size() >= 3; }));
    // The first envelope reaches both handlers in the order they were added. The second finds only
    // the later one, and its lower-case type still matches the upper-case pattern.
    EXPECT_EQ(Calls, (std::vector<std::string>{"first", "second", "second"}));
}

TEST_F(VellConnectMessagingTest, ErrorFramesSetTheCloseReasonAndAKickedConnectionBacksOff)
{
    const FVellAccountId Account = LogIn("eve@example.com", 0x5);
    ASSERT_TRUE(Pump([&] { return IsComplete(Account); }));
    // Leaves the object open after a comma; each request adds its own members and the brace.
    const std::string Owner = "{\"owner\":\"" + IdText(Account) + "\",";
    Backend().Control("POST", "/control/push/error",
                      Owner +
                          "\"body\":\"{\\\"correlationId\\\":\\\"c\\\",\\\"timestamp\\\":\\\"t\\\",\\\"statusCode\\\":"
                          "4001,\\\"message\\\":\\\"token revoked\\\",\\\"type\\\":\\\"e\\\"}\"}");
    // The second frame cannot be read. It is logged as a further error but does not replace the
    // first one's code, which the close event below still reports.
    Backend().Control("POST", "/control/push/error", Owner + "\"body\":\"not json\"}");
    ASSERT_TRUE(Pump([&] { return CountLines(u"Received multiple VellConnect error messages. LocalUserId=[") == 1; }));
    EXPECT_TRUE(IsComplete(Account)) << "an ERROR frame alone changes no state";

    // Closed within the failed-connection interval of its start: a failed attempt, not a reconnect every tick. The
    // draws are fixed at the top, so each wait is its whole delay.
    GDraw = TopDraw;
    FLibraryRandom::SetSourceForTesting(&FixedDraw);
    // The extra member only completes the object that Owner leaves open.
    Backend().Control("POST", "/control/push/close", Owner + "\"x\":0}");
    ASSERT_TRUE(Pump([&] { return Push().FindConnection(Account) == nullptr; }));
    const FRecordedAnalyticsEvent* Event = LastClosedEvent();
    ASSERT_NE(Event, nullptr);
    EXPECT_EQ(Attribute(*Event, u"ConnectionClosedReason"), "TAV_InvalidAuth");
    EXPECT_EQ(Attribute(*Event, u"IsConnectionComplete"), "true");
    EXPECT_LT(std::stoi(Attribute(*Event, u"SecondsConnected")), 5) << "whole seconds, well inside the 5 s interval";
    EXPECT_FALSE(Platform->GetAccountConnectionId(Account).IsSet());
    ASSERT_NE(Push().FindRetryState(Account), nullptr);
    EXPECT_FLOAT_EQ(Push().FindRetryState(Account)->LastDelaySeconds, 5.0f);
    Settle(50);
    EXPECT_EQ(Push().FindConnection(Account), nullptr) << "waits for its delay";
    // Moves past the five-second wait; the real time spent since the close is small beside it.
    GMessagingClockOffset = GMessagingClockOffset.load() + 5.5;
    ASSERT_TRUE(Pump([&] { return IsComplete(Account); }));
    // Kicked again as soon as it is accepted: the delay grows as for failed attempts (12.5 s after the second).
    Backend().Control("POST", "/control/push/close", Owner + "\"x\":0}");
    ASSERT_TRUE(Pump([&] { return Push().FindConnection(Account) == nullptr; }));
    ASSERT_NE(Push().FindRetryState(Account), nullptr);
    // The connection in between completed, yet the count goes on from one to two because it was
    // closed too soon. The delay is then (2 - 1) * 2.5 * 5 = 12.5 seconds.
    EXPECT_EQ(Push().FindRetryState(Account)->Attempts, 2u);
    EXPECT_FLOAT_EQ(Push().FindRetryState(Account)->LastDelaySeconds, 12.5f);
    GMessagingClockOffset = GMessagingClockOffset.load() + 13.0;
    ASSERT_TRUE(Pump([&] { return IsComplete(Account); }));
    // Back to the library's own generator, since the next part is about how the waits spread.
    FLibraryRandom::SetSourceForTesting(nullptr);

    // A connection that lived longer comes back within the first delay, at a point drawn anew at each close, not
    // on the next tick: a front end that drops every connection at once does not get every client back at once.
    std::vector<float> Waits;
    for (int32 Close = 0; Close < 4; ++Close)
    {
        // Sixty seconds take the connection well past the failed-connection interval, so its close
        // starts again with zero attempts.
        GMessagingClockOffset = GMessagingClockOffset.load() + 60.0;
        // Kept only to be compared with the newest event; it is not read again once ticks have
        // run.
        const FRecordedAnalyticsEvent* Before = LastClosedEvent();
        Backend().Control("POST", "/control/push/close", Owner + "\"x\":0}");
        ASSERT_TRUE(Pump([&] { return LastClosedEvent() != Before && Push().FindConnection(Account) == nullptr; }));
        // No error frame came on this connection, so the earlier TAV_InvalidAuth must not be
        // carried over into its reason.
        EXPECT_EQ(Attribute(*LastClosedEvent(), u"ConnectionClosedReason"), "TAV_NoConnection");
        EXPECT_GE(std::stoi(Attribute(*LastClosedEvent(), u"SecondsConnected")), 60);
        const FVellConnectRetryState* Entry = Push().FindRetryState(Account);
        ASSERT_NE(Entry, nullptr);
        EXPECT_EQ(Entry->Attempts, 0u);
        EXPECT_GE(Entry->LastDelaySeconds, 0.0f);
        EXPECT_LE(Entry->LastDelaySeconds, 5.0f);
        Waits.push_back(Entry->LastDelaySeconds);
        GMessagingClockOffset = GMessagingClockOffset.load() + Entry->LastDelaySeconds + 0.01;
        ASSERT_TRUE(Pump([&] { return IsComplete(Account); }));
    }
    // It is enough that the four waits are not all the same; a fixed delay would make the smallest
    // equal the largest.
    EXPECT_NE(*std::min_element(Waits.begin(), Waits.end()), *std::max_element(Waits.begin(), Waits.end()));
}

TEST_F(VellConnectMessagingTest, RefusedUpgradesAndEarlyErrorsAreRetriedWithTheirCodes)
{
    // Prepares two failures in a row: one upgrade refused, then one session answered with status
    // 4004. The third attempt meets neither and succeeds.
    Backend().Control("POST", "/control/push/mode",
                      "{\"refuse\":1,\"connect_error\":\"{\\\"correlationId\\\":\\\"c\\\",\\\"timestamp\\\":\\\"t\\\","
                      "\\\"statusCode\\\":4004,\\\"message\\\":\\\"slow\\\",\\\"type\\\":\\\"e\\\"}\"}");
    const FVellAccountId Account = LogIn("fay@example.com", 0x5);
    ASSERT_TRUE(Pump([&] { return CountLines(u". Trying again in ") == 1; }));
    // The library's own generator is at work here, so only the range is known: the second half of
    // the first delay.
    EXPECT_TRUE(WaitsWithin(Account, 2.5f, 5.0f));
    GMessagingClockOffset = GMessagingClockOffset.load() + 5.5;
    ASSERT_TRUE(Pump([&] { return CountLines(u"due to TAV_TimedOut. Trying again in ") == 1; }));
    EXPECT_TRUE(WaitsWithin(Account, 6.25f, 12.5f));
    // Both kinds of failure count as failed connection attempts.
    EXPECT_EQ(UsageCount(u"CreateConnection", 1), 2u);
    GMessagingClockOffset = GMessagingClockOffset.load() + 13.0;
    ASSERT_TRUE(Pump([&] { return IsComplete(Account); }));
    EXPECT_EQ(Push().FindRetryState(Account), nullptr);
}

// The close comes before the session is complete. It must lead to a retry entry like any other
// failed attempt, or the account would stay without a connection.
TEST_F(VellConnectMessagingTest, ASessionClosedBeforeItBeganIsRetried)
{
    Backend().Control("POST", "/control/push/mode", "{\"close_on_connect\":1}");
    const FVellAccountId Account = LogIn("ida@example.com", 0x5);
    ASSERT_TRUE(Pump([&] { return CountLines(u". Trying again in ") == 1; }));
    EXPECT_TRUE(WaitsWithin(Account, 2.5f, 5.0f));
    // The longest first wait is 5 seconds, so 5.5 is enough whatever was drawn.
    GMessagingClockOffset = GMessagingClockOffset.load() + 5.5;
    ASSERT_TRUE(Pump([&] { return IsComplete(Account); }));
}

TEST_F(VellConnectMessagingTest, BadAddressesBackOffFromFiveSecondsToThreeMinutes)
{
    Config.DefaultFile().SetString(FWideString(u"Messaging.VellConnect"), FWideString(u"Url"),
                                   FWideString(u"http://127.0.0.1:1/push/ws"));
    Push().UpdateConfiguration();
    // The address is kept as written. It is refused at each attempt, not when the settings are
    // read, and this is what makes the delays grow.
    ASSERT_EQ(Narrow(Push().GetUrl()), "http://127.0.0.1:1/push/ws");
    // The delays grow 5, 12.5, 25, 37.5 ... up to 180 seconds; each wait is drawn from the second half of its delay,
    // and the line tells the wait drawn. The draws alternate between the top and the bottom of their range.
    FLibraryRandom::SetSourceForTesting(&FixedDraw);
    // Set before the login, because the first attempt can already fail while the login is being
    // pumped.
    GDraw = TopDraw;
    const FVellAccountId Account = LogIn("gus@example.com", 0x5);
    // Seventeen rounds reach the limit with both draws: round 15 gives 175 seconds, round 16 would
    // give 187.5 and is cut to 180, drawn as 90, and round 17 draws the full 180.
    for (int32 Failure = 1; Failure <= 17; ++Failure)
    {
        ASSERT_TRUE(Pump(
            [&]
            {
                // Waits for the exact attempt count and for the attempt to be over, so the delay
                // read below belongs to this failure.
                const FVellConnectRetryState* Entry = Push().FindRetryState(Account);
                return Entry && !Entry->bConnectInProgress && Entry->Attempts == uint32(Failure);
            }))
            << Failure;
        // For the first failure the factor would be 0 and is raised to 1, giving 5 seconds. The
        // fourth gives 3 * 2.5 * 5 = 37.5.
        const float Longest = std::min(std::max(float(Failure - 1) * 2.5f, 1.0f) * 5.0f, 180.0f);
        const float Wait = Push().FindRetryState(Account)->LastDelaySeconds;
        EXPECT_FLOAT_EQ(Wait, Failure % 2 == 1 ? Longest : Longest / 2) << Failure;
        if (Failure == 4)
        {
            // The fourth wait is the bottom draw, 18.75 seconds. This shows that the line tells
            // the wait drawn and not the full delay.
            const FWideString Line = FWideString::Sprintf(
                u"Failed to connect to VellConnect service due to TAV_InvalidParameters. Trying again in %.2f seconds.",
                double(Wait));
            EXPECT_EQ(CountLines(std::u16string(*Line)), 1);
        }
        // Chosen for the next failure, so it has to be set before the clock step and the ticks
        // that bring that failure about.
        GDraw = Failure % 2 == 1 ? BottomDraw : TopDraw;
        GMessagingClockOffset = GMessagingClockOffset.load() + Wait + 0.01;
    }
    EXPECT_EQ(Push().FindConnection(Account), nullptr);
}
} // namespace
