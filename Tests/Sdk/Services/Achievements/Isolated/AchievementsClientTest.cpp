/// \file The Achievements component through its exported functions, against the local test backend and its
/// messaging channel, in a process of its own (the account-id registry is process-wide): two players meeting at the
/// backend, the pushed unlocks and what untrusted or broken messages leave alone, the definitions cache with its
/// locales and icon links, the early failures of every call, interim retries, a game server, logout and the copies.
#include "Sdk/Services/Achievements/AchievementsClient.h"

#include "Core/Json/JsonVariant.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Messaging/MessagingTestSupport.h"
#include "Sdk/Services/Messaging/StompMessaging.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"
#include "tav_achievements.h"
#include "tav_platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::Narrow;
using TavTest::Wide;

// The same id goes into the platform options, the backend's seeding path and the pushed payloads,
// so these places agree on whose achievements are meant.
constexpr const char* Deployment = "ach-dep";

// "secret" is hidden with per-locale texts and both icons; "first" needs one kill; "plain" has nothing special.
const char* const SeededDefinitions = R"({"definitions":[
  {"name":"secret","hidden":true,
   "unlockedDisplayName":{"default":"Found it","data":{"fi":"Loysit sen"}},
   "unlockedDescription":{"default":"You found the secret"},
   "lockedDisplayName":{"default":"Hidden","data":{"fi":7}},
   "lockedDescription":{"default":"Keep looking"},
   "unlockedIconId":{"default":"icon-open"},"lockedIconId":{"default":"icon-missing"},
   "flavorText":{"default":"Shh"},"statThresholds":{}},
  {"name":"first","hidden":false,
   "unlockedDisplayName":{"default":"First blood"},"unlockedDescription":{"default":"One kill"},
   "lockedDisplayName":{"default":"First?"},"lockedDescription":{"default":"Get a kill"},
   "unlockedIconId":{"default":""},"lockedIconId":{"default":""},
   "flavorText":{"default":""},"statThresholds":{"kills":1,"":5}},
  {"name":"plain","hidden":false,
   "unlockedDisplayName":{"default":"Plain"},"unlockedDescription":{"default":"p"},
   "lockedDisplayName":{"default":"Plain?"},"lockedDescription":{"default":"p?"},
   "unlockedIconId":{"default":""},"lockedIconId":{"default":""},
   "flavorText":{"default":""},"statThresholds":{}}],
 "icons":{"icon-open":"an open chest"}})";

// One heard V2 notification. The achievement id is copied into a string, so the record does not
// depend on how long the callback's memory lives.
struct FV2Event
{
    // The raw handle, kept for comparison with the Handle of the user who logged in.
    TAV_ProductUserId User;
    std::string Id;
    // Unlock time in whole seconds since 1970: a pushed date of 1970-01-01T00:00:01.000Z arrives
    // here as 1.
    int64_t Time;
};
// The notification callbacks are plain function pointers registered with null client data, so what
// they hear goes to globals. SetUp empties them, otherwise one test would count the events of the
// one before.
std::vector<FV2Event> GV2Events;
std::vector<uint32_t> GV1Counts;
// Filled in step with GV1Counts: the entry at one index in both vectors comes from the same V1
// call.
std::vector<bool> GV1NullIds;

// Adds one record per call. A message with two achievements gives two records for one
// registration, and a message with one achievement gives two records for two registrations.
void OnUnlockedV2(const TAV_Achievements_AchievementsUnlockedV2CallbackInfo* Info)
{
    GV2Events.push_back({Info->UserId, Info->AchievementId, Info->UnlockTime});
}
// Notes the count and whether the id array was null. The ids themselves are not read, since the V1
// notification is expected to carry a count with a null array.
void OnUnlockedV1(const TAV_Achievements_AchievementsUnlockedCallbackInfo* Info)
{
    GV1Counts.push_back(Info->AchievementsCount);
    GV1NullIds.push_back(Info->AchievementIds == nullptr);
}

// Every call of a completion, interim results included, in order.
template <typename InfoType> struct TCapture
{
    // Static in a template, so every info type has its own vector and the three aliases below do
    // not mix. Callback needs no client data to find it.
    static inline std::vector<InfoType> Calls;
    // A shallow copy: pointers inside the info still point to the caller's memory. The tests read
    // back result codes, counts and user handles, and compare the handles without following them.
    static void Callback(const InfoType* Info) { Calls.push_back(*Info); }
    // An interim TAV_OperationWillRetry does not end the wait. With the calls {WillRetry} this is
    // false, with {WillRetry, Success} it is true, and with no calls at all it is false.
    static bool HasFinal() { return !Calls.empty() && Calls.back().ResultCode != TAV_OperationWillRetry; }
};
using FDefinitionsCapture = TCapture<TAV_Achievements_QueryDefinitionsCallbackInfo>;
using FPlayerCapture = TCapture<TAV_Achievements_QueryPlayerAchievementsCallbackInfo>;
using FUnlockCapture = TCapture<TAV_Achievements_UnlockAchievementsCallbackInfo>;

class AchievementsClientTest : public TavTest::FProcessLogTest
{
protected:
    // Runs once for the suite. The registry is created only when it is not there yet, because the
    // short-circuit skips Create when IsReady already holds.
    static void SetUpTestSuite()
    {
        TavTest::FTestBackend::Get();
        ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create());
    }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        // The backend is shared by the tests, so it is cleared for each of them, ahead of the PUT
        // that seeds the definitions.
        Backend().Clear();
        // Written before a test makes its platforms. 503 is listed as a code to retry, with one
        // retry and a backoff of at most 0.05 seconds, so a single injected 503 leads quickly to a
        // second attempt. A 500 is not listed. The messaging address takes the port the backend
        // really listens on.
        Config.Add(Wide("[HTTP]\nAllowedDomains=127.0.0.1\n[BaseService]\nHttpRetryResponseCodes=503\n"
                        "HttpRetryBackoffMaxSeconds=0.05\nHttpRetryLimit=1\n[Messaging.Stomp]\nUrl=\"wss://127.0.0.1:" +
                        std::to_string(Backend().GetPort()) + "/stomp/ws\"\n")
                       .
                       operator*());
        Backend().Control("PUT", std::string("/control/achievements/") + Deployment, SeededDefinitions);
        GV2Events.clear();
        GV1Counts.clear();
        GV1NullIds.clear();
        FDefinitionsCapture::Calls.clear();
        FPlayerCapture::Calls.clear();
        FUnlockCapture::Calls.clear();
        // Lets lines down to Verbose through for CountAchievementLines. TearDown puts the category
        // back to Log.
        LogTAVAchievements.SetVerbosity(EVerbosity::Verbose);
    }
    void TearDown() override
    {
        // A test may use just one of the two slots, so a null slot is skipped. A platform is shut
        // down before its last reference here is dropped.
        for (auto& Made : Platforms)
        {
            if (Made)
                Made->Shutdown();
            Made.Reset();
        }
        LogTAVAchievements.SetVerbosity(EVerbosity::Log);
        // Comes after both platforms are shut down, so the module is not taken away while they
        // still run, and the next test does not start with the one loaded here.
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }

    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }

    // Index must be 0 or 1, the two slots of Platforms, and is not checked. The platform has no
    // logged-in user afterwards; LogIn adds one where the test needs it.
    void MakePlatform(int32 Index, bool bServer = false)
    {
        Platforms[Index] = MakeShared<TavTest::FBackendPlatform>(
            std::map<std::string, std::string>{{"StatsAchievements", "/stats"}}, std::nullopt);
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        Options.DeploymentId = Deployment;
        Options.IsServer = bServer ? 1 : 0;
        ASSERT_TRUE(Platforms[Index]->Init(u"Sample Game", u"1.0", 0, &Options));
        // The config state and the client credential are set directly, so no test has to fetch
        // them first. The credential's text is what the game server test later finds in the
        // Authorization header.
        Platforms[Index]->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        Platforms[Index]->GetComponent<FConnectComponent>()->SetClientCredentialForTesting(
            FConnectClientCredential{EConnectTokenState::Valid, u"client-token-for-tests"});
    }
    // Turns the component's interface into the opaque handle that the exported functions take.
    // MakePlatform must have filled the slot first, since it is dereferenced without a check.
    TAV_HAchievements Handle(int32 Index)
    {
        return reinterpret_cast<TAV_HAchievements>(Platforms[Index]->GetInterface<FAchievementsClient>());
    }
    // The component itself, for what the tests check past the exported functions, such as the list
    // of channel handlers.
    FAchievementsClient& Client(int32 Index) { return *Platforms[Index]->GetComponent<FAchievementsClient>(); }

    // Asks the backend to issue a token for this player, so that it recognises the player on later
    // requests. An answer without a token text gives an empty string.
    static std::string Token(const std::string& Puid)
    {
        const FJsonVariant Answer =
            TavTest::ParseWebJson(Backend().Control("POST", "/control/stomp/token", "{\"puid\":\"" + Puid + "\"}"));
        const FWideString* Text = Answer.GetMember(u"token").GetString();
        return Text ? Narrow(*Text) : std::string();
    }
    // A Connect login with a token the backend knows, told to every component; waits for the channel's
    // subscription so that pushed messages reach the user.
    FProductUserId LogIn(int32 Index, const std::string& Puid)
    {
        // The order matters: the user and token are seeded before the status change from 0 to 2 is
        // relayed, so components reacting to the login find them in place. Logging out uses the
        // same two steps with an empty token and the change from 2 to 0.
        const FProductUserId User = FProductUserId::FromString(Wide(Puid));
        TavTest::SeedProductUser(*Platforms[Index], User, Token(Puid));
        Platforms[Index]->RelayConnectLoginStatusChanged(User, 0, 2);
        EXPECT_TRUE(Pump(
            [&]
            {
                // The subscription may not exist yet on the first rounds, hence the null check
                // ahead of its status.
                const auto Subscription = Platforms[Index]->GetComponent<FStompMessaging>()->FindSubscription(User);
                return Subscription && Subscription->GetStatus() == EStompSubscriptionStatus::Subscribed;
            }));
        return User;
    }

    // Ticks the made platforms until Done holds or the time is up. Done is asked before the first
    // tick, so a result that came inside the call costs no tick. It is asked again for the return
    // value, so it must give the same answer when repeated.
    bool Pump(const std::function<bool()>& Done, double Seconds = 20.0)
    {
        // The steady clock is not moved by changes of the system time. The default of 20.0 seconds
        // becomes 20000 milliseconds, a limit for failures and not a usual wait.
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64(Seconds * 1000));
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
        {
            // Both platforms are ticked whichever one the test waits for, since an action of one
            // player can have effects at the other.
            for (auto& Made : Platforms)
            {
                if (Made)
                    Made->Tick();
            }
            // Gives the backend and network time to work instead of spinning on Tick.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Done();
    }

    TAV_EResult QueryDefinitions(int32 Index, FProductUserId User, int32 Version = 3)
    {
        // Old calls are dropped first, otherwise HasFinal would be true at once because of the
        // previous query. The version can be chosen because version 1 behaves differently for an
        // invalid user.
        FDefinitionsCapture::Calls.clear();
        const TAV_Achievements_QueryDefinitionsOptions Options{Version, User.Handle};
        TAV_Achievements_QueryDefinitions(Handle(Index), &Options, nullptr, &FDefinitionsCapture::Callback);
        EXPECT_TRUE(Pump(&FDefinitionsCapture::HasFinal));
        // When the wait runs out there is no final call to read, so TAV_UnexpectedError stands in
        // and the caller's comparison with TAV_Success fails.
        return FDefinitionsCapture::HasFinal() ? FDefinitionsCapture::Calls.back().ResultCode : TAV_UnexpectedError;
    }
    TAV_EResult QueryPlayer(int32 Index, FProductUserId Local, FProductUserId Target)
    {
        FPlayerCapture::Calls.clear();
        // The struct takes the target before the local user, the reverse of this method's
        // parameters. Both are product user handles, so swapping them would still compile.
        const TAV_Achievements_QueryPlayerAchievementsOptions Options{2, Target.Handle, Local.Handle};
        TAV_Achievements_QueryPlayerAchievements(Handle(Index), &Options, nullptr, &FPlayerCapture::Callback);
        EXPECT_TRUE(Pump(&FPlayerCapture::HasFinal));
        return FPlayerCapture::HasFinal() ? FPlayerCapture::Calls.back().ResultCode : TAV_UnexpectedError;
    }
    TAV_Achievements_UnlockAchievementsCallbackInfo Unlock(int32 Index, FProductUserId User,
                                                           std::vector<const char*> Ids)
    {
        // Ids is taken by value and lives until this method returns, so the array handed to the
        // call stays valid throughout the wait.
        FUnlockCapture::Calls.clear();
        const TAV_Achievements_UnlockAchievementsOptions Options{1, User.Handle, Ids.data(), uint32_t(Ids.size())};
        TAV_Achievements_UnlockAchievements(Handle(Index), &Options, nullptr, &FUnlockCapture::Callback);
        EXPECT_TRUE(Pump(&FUnlockCapture::HasFinal));
        return FUnlockCapture::HasFinal()
                   ? FUnlockCapture::Calls.back()
                   : TAV_Achievements_UnlockAchievementsCallbackInfo{TAV_UnexpectedError, nullptr, nullptr, 0};
    }

    // The copy of Target's achievement as Local sees it (display name, unlock time); nullopt when not found.
    std::optional<std::pair<std::string, int64_t>> SeenAs(int32 Index, FProductUserId Local, FProductUserId Target,
                                                          const char* Id)
    {
        // Target comes before the id and Local last. On a game server Local may be the invalid
        // user.
        const TAV_Achievements_CopyPlayerAchievementByAchievementIdOptions Options{2, Target.Handle, Id, Local.Handle};
        TAV_Achievements_PlayerAchievement* Copy = nullptr;
        if (TAV_Achievements_CopyPlayerAchievementByAchievementId(Handle(Index), &Options, &Copy) != TAV_Success)
            return std::nullopt;
        // The texts are taken out before the copy is released. A null DisplayName becomes
        // "<null>", since building a std::string from a null pointer is undefined. A locked
        // achievement has the unlock time -1.
        std::pair<std::string, int64_t> Seen{Copy->DisplayName ? Copy->DisplayName : "<null>", Copy->UnlockTime};
        TAV_Achievements_PlayerAchievement_Release(Copy);
        return Seen;
    }
    uint32_t UnlockedCount(int32 Index, FProductUserId User)
    {
        // Counts the user's unlocked list, which pushed messages fill, and not the player
        // achievements cached by QueryPlayer.
        const TAV_Achievements_GetUnlockedAchievementCountOptions Options{1, User.Handle};
        return TAV_Achievements_GetUnlockedAchievementCount(Handle(Index), &Options);
    }
    // A trusted message from the backend to the user's channel.
    void ServerPush(const std::string& Puid, const std::string& PayloadJson, const char* Source = "trusted")
    {
        // PayloadJson is put into the body unquoted, so a test can send a payload of the wrong
        // shape, such as [1], as well as a good one. It still has to be valid JSON for the
        // surrounding body to be so.
        Backend().Control("POST", "/control/stomp/send",
                          "{\"puid\":\"" + Puid + "\",\"source\":\"" + Source + "\",\"body\":{\"to\":\"" + Puid +
                              "\",\"type\":\"achievementsunlocked\",\"payload\":" + PayloadJson + "}}");
    }
    // One complete element of the achievements array. Extra goes in just before the closing brace,
    // so when given it must begin with a comma.
    static std::string Pushed(const std::string& Name, const std::string& Date, const std::string& Extra = "")
    {
        return "{\"name\":\"" + Name + "\",\"deploymentId\":\"" + Deployment +
               "\",\"playerId\":\"x\",\"progress\":1.0,\"unlockDate\":\"" + Date + "\"" + Extra + "}";
    }
    // Moves newly captured lines into Logged and counts over everything gathered so far. Without
    // that store, lines taken while looking for one text would be lost to the next search, and a
    // repeated call inside Pump would forget its earlier finds.
    int CountAchievementLines(const std::u16string& Part)
    {
        for (std::u16string& Line : TakeCategoryTexts("LogTAVAchievements"))
            Logged.push_back(std::move(Line));
        int Count = 0;
        // Adds 1 for a line that contains Part, however often it occurs in that line.
        for (const std::u16string& Line : Logged)
            Count += Line.find(Part) != std::u16string::npos;
        return Count;
    }
    // The backend's last logged request of one route.
    static FJsonVariant LastRequestOf(const char16_t* Route)
    {
        // Walks the whole log and lets later matches overwrite earlier ones, so the newest request
        // of the route remains. If the route was not requested, the variant stays empty.
        FJsonVariant Last;
        const FJsonVariant Log = TavTest::ParseWebJson(Backend().Requests());
        if (const FJsonElementArray* Entries = Log.GetArray())
        {
            for (const FJsonVariant& Entry : *Entries)
            {
                if (TavTest::WebMember(Entry, u"route") == Narrow(Route))
                    Last = Entry;
            }
        }
        return Last;
    }
    // Looks up the counters of one API under the AchievementsClient group; null means nothing was
    // counted for it. The tests read index 0 for successes, 1 for failures, 2 for invalid usage
    // and 4 for retries.
    const FUsageCounts* Usage(int32 Index, const char16_t* Api)
    {
        const TSharedPointer<FUsageMetrics> Metrics = GetOrCreateUsageMetrics(Platforms[Index]);
        for (const auto& Pair : Metrics->Counters)
        {
            if (Pair.Key.Matches(FWideString(u"AchievementsClient"), FWideString(Api)))
                return &Pair.Value;
        }
        return nullptr;
    }

    // Declared before Platforms, and members are destroyed in reverse order, so the configuration
    // outlives the platforms that were set up under it.
    TavTest::FTestConfigStore Config{u"AchievementsClientTest.ini"};
    // A slot is null until MakePlatform fills it, which Pump and TearDown rely on.
    TSharedPointer<TavTest::FBackendPlatform> Platforms[2];
    // Log lines already taken from the capture in this test. gtest builds a new fixture for each
    // test, so it starts empty.
    std::vector<std::u16string> Logged;
};

// Follows one unlock from B's request through the push to B's notifications, unlocked list and
// cached achievements, then to A's view of B, and ends with two messages that must leave all of
// that as it was.
TEST_F(AchievementsClientTest, PushedUnlockReachesNotificationsCachesAndTheOtherPlayersView)
{
    MakePlatform(0);
    MakePlatform(1);
    const FProductUserId A = LogIn(0, "a11ce0001");
    const FProductUserId B = LogIn(1, "b0b0002");
    // Needed before the names are compared: the display names come from each platform's own
    // definitions, and a copy made without them has a null name.
    ASSERT_EQ(QueryDefinitions(0, A), TAV_Success);
    ASSERT_EQ(QueryDefinitions(1, B), TAV_Success);
    const TAV_Achievements_AddNotifyAchievementsUnlockedV2Options V2{2};
    const TAV_Achievements_AddNotifyAchievementsUnlockedOptions V1{1};
    ASSERT_NE(TAV_Achievements_AddNotifyAchievementsUnlockedV2(Handle(1), &V2, nullptr, &OnUnlockedV2), 0u);
    ASSERT_NE(TAV_Achievements_AddNotifyAchievementsUnlocked(Handle(1), &V1, nullptr, &OnUnlockedV1), 0u);
    // Puts B's achievements into the cache while "secret" is still locked, so the later change of
    // its time from -1 can only come from the push.
    ASSERT_EQ(QueryPlayer(1, B, B), TAV_Success);
    EXPECT_EQ(SeenAs(1, B, B, "secret")->second, -1);

    // The backend reports the unlock; the push carries it to B's notifications, list and cache.
    const TAV_Achievements_UnlockAchievementsCallbackInfo Answer = Unlock(1, B, {"secret", "nonesuch"});
    ASSERT_EQ(Answer.ResultCode, TAV_Success);
    EXPECT_EQ(Answer.UserId, B.Handle);
    // Two ids were asked for, but "nonesuch" is not among the seeded definitions, so one unlock is
    // reported.
    EXPECT_EQ(Answer.AchievementsCount, 1u) << "the backend's list, not the ids asked for";
    // The unlock's answer and the pushed message take different ways to the client, so a
    // successful answer does not mean that the notifications have run. Both kinds are waited for.
    ASSERT_TRUE(Pump([] { return !GV2Events.empty() && !GV1Counts.empty(); }));
    ASSERT_EQ(GV2Events.size(), 1u);
    EXPECT_EQ(GV2Events[0].Id, "secret");
    EXPECT_EQ(GV2Events[0].User, B.Handle);
    // One call with a count of 1, and the id array is null: V1 tells how many were unlocked but
    // not which.
    ASSERT_EQ(GV1Counts, std::vector<uint32_t>{1});
    EXPECT_TRUE(GV1NullIds[0]);
    EXPECT_EQ(UnlockedCount(1, B), 1u);
    const TAV_Achievements_CopyUnlockedAchievementByAchievementIdOptions ById{1, B.Handle, "SECRET"};
    TAV_Achievements_UnlockedAchievement* Entry = nullptr;
    ASSERT_EQ(TAV_Achievements_CopyUnlockedAchievementByAchievementId(Handle(1), &ById, &Entry), TAV_Success)
        << "caseless";
    // The list entry and the notification must agree on the time, as both come from the same
    // pushed message.
    EXPECT_EQ(Entry->UnlockTime, GV2Events[0].Time);
    TAV_Achievements_UnlockedAchievement_Release(Entry);
    // B's achievements were not queried again, so the new name and time show that the push itself
    // updated the cached entry.
    const auto Own = SeenAs(1, B, B, "secret");
    ASSERT_TRUE(Own);
    EXPECT_EQ(*Own, std::make_pair(std::string("Found it"), GV2Events[0].Time));

    // A sees B's unlock with the locked texts of a hidden achievement until A has unlocked it too.
    ASSERT_EQ(QueryPlayer(0, A, B), TAV_Success);
    EXPECT_EQ(*SeenAs(0, A, B, "secret"), std::make_pair(std::string("Hidden"), GV2Events[0].Time));
    ASSERT_EQ(Unlock(0, A, {"secret"}).ResultCode, TAV_Success);
    // Brings A's own unlock into A's cache. B's achievements are not queried again before the next
    // check, so the switch from "Hidden" to "Found it" shows that the text is chosen when the copy
    // is made, by what A has unlocked.
    ASSERT_EQ(QueryPlayer(0, A, A), TAV_Success);
    EXPECT_EQ(SeenAs(0, A, B, "secret")->first, "Found it");

    // A peer's message of the same type, then the backend's empty one: the peer's changes nothing, the empty one
    // calls no V2 function, warns for the V1 one and keeps the list.
    FStompPushMessage Forged;
    // Type and payload have the form that is accepted from the backend, so the sender is what sets
    // this message apart.
    Forged.FromId = A;
    Forged.ToId = B;
    Forged.MessageType = u"achievementsunlocked";
    Forged.Payload = Wide("{\"achievements\":[" + Pushed("plain", "2030-01-01T00:00:00.000Z") + "]}");
    // The wait ends when the backend has logged the send. That puts the peer's message ahead of
    // the empty one pushed next, so the checks at the end do not pass merely because nothing was
    // sent yet.
    ASSERT_TRUE(Platforms[0]->GetComponent<FStompMessaging>()->SendMessage(Forged));
    ASSERT_TRUE(Pump(
        []
        {
            const FJsonVariant Log = TavTest::ParseWebJson(Backend().Control("GET", "/control/push/log", ""));
            const FJsonElementArray* Sends = Log.GetMember(u"sends").GetArray();
            return Sends && Sends->Num() == 1;
        }));
    ServerPush("b0b0002", "{\"achievements\":[]}");
    const std::u16string NoneLine = u"TAV_Achievements_AddNotifyAchievementsUnlocked - No Achievements Unlocked.";
    // The empty message is noticed by its log line, as it causes no V2 or V1 call that could be
    // waited for.
    ASSERT_TRUE(Pump([&] { return CountAchievementLines(NoneLine) == 1; }));
    // Still the one event and the one V1 call from the real unlock, and "plain" from the peer's
    // message stays locked at -1.
    EXPECT_EQ(GV2Events.size(), 1u);
    EXPECT_EQ(GV1Counts.size(), 1u);
    EXPECT_EQ(UnlockedCount(1, B), 1u);
    EXPECT_EQ(SeenAs(1, B, B, "plain")->second, -1);
}

// Here unlocks come from pushed messages without an unlock call. The definitions are deliberately
// left unqueried, which shows that the list and the player cache do not depend on them.
TEST_F(AchievementsClientTest, PushedMessagesAloneDriveTheListAndBrokenOnesChangeNothing)
{
    MakePlatform(1);
    const FProductUserId B = LogIn(1, "b0b0003");
    const TAV_Achievements_AddNotifyAchievementsUnlockedV2Options V2{2};
    const uint64 First = TAV_Achievements_AddNotifyAchievementsUnlockedV2(Handle(1), &V2, nullptr, &OnUnlockedV2);
    // The player's achievements must be cached before the push, since the test then checks that
    // the cached entry for "first" has been changed.
    ASSERT_EQ(QueryPlayer(1, B, B), TAV_Success);
    ServerPush("b0b0003", "{\"achievements\":[" + Pushed("plain", "1970-01-01T00:00:01.000Z") + "," +
                              Pushed("first", "1969-12-31T23:59:59.500Z") + "]}");
    // One registration and a message with two achievements make two events, in the order of the
    // array.
    ASSERT_TRUE(Pump([] { return GV2Events.size() == 2; }));
    EXPECT_EQ(GV2Events[0].Id, "plain");
    EXPECT_EQ(GV2Events[0].Time, 1);
    // The date lies half a second before 1970, that is -0.5 seconds. Rounding down would give -1,
    // which is also the time of a locked achievement.
    EXPECT_EQ(GV2Events[1].Time, 0) << "truncated toward zero";
    EXPECT_EQ(UnlockedCount(1, B), 2u);
    // The cache follows: complete, with every stat at its threshold.
    const TAV_Achievements_CopyPlayerAchievementByAchievementIdOptions FirstOptions{2, B.Handle, "first", B.Handle};
    TAV_Achievements_PlayerAchievement* Copy = nullptr;
    ASSERT_EQ(TAV_Achievements_CopyPlayerAchievementByAchievementId(Handle(1), &FirstOptions, &Copy), TAV_Success);
    EXPECT_EQ(Copy->Progress, 1.0);
    // The seed lists thresholds for "kills" and for an empty stat name; one stat remains.
    ASSERT_EQ(Copy->StatInfoCount, 1);
    EXPECT_EQ(Copy->StatInfo[0].CurrentValue, Copy->StatInfo[0].ThresholdValue);
    EXPECT_EQ(Copy->DisplayName, nullptr) << "definitions never queried";
    EXPECT_EQ(Copy->FlavorText, nullptr);
    TAV_Achievements_PlayerAchievement_Release(Copy);

    // Each broken message fails whole; a good one after them is the first thing heard.
    for (const std::string& Broken :
         {std::string("{\"achievements\":[") + Pushed("secret", "2030-01-01T00:00:00Z") + ",{\"name\":\"plain\"}]}",
          std::string("{\"achievements\":{}}"), std::string("{\"other\":[]}"),
          std::string("{\"achievements\":[{\"name\":\"secret\",\"deploymentId\":\"d\",\"playerId\":\"p\","
                      "\"progress\":\"1\",\"unlockDate\":\"2030-01-01T00:00:00Z\"}]}"),
          std::string("{\"achievements\":[") + Pushed("secret", "not a date") + "]}", std::string("[1]")})
        ServerPush("b0b0003", Broken);
    // A repeated login keeps the one channel handler, so each message is still heard once per registration.
    const TSharedPointer<FStompMessagingSubscription> Subscription =
        Platforms[1]->GetComponent<FStompMessaging>()->FindSubscription(B);
    // Checked before use, as the handler count is read through this pointer.
    ASSERT_TRUE(Subscription);
    const int32 HandlersBefore = Subscription->NumHandlers();
    Platforms[1]->RelayConnectLoginStatusChanged(B, 0, 2);
    EXPECT_EQ(Subscription->NumHandlers(), HandlersBefore);
    // A second registration hears messages after the first; removing an id twice is harmless.
    const uint64 Second = TAV_Achievements_AddNotifyAchievementsUnlockedV2(Handle(1), &V2, nullptr, &OnUnlockedV2);
    EXPECT_GT(Second, First);
    ServerPush("b0b0003", "{\"achievements\":[" + Pushed("secret", "2030-01-01T00:00:00.000Z") + "]}");
    // Two events from the first message plus one achievement heard by two registrations make four.
    // An event from one of the broken messages would have come before these and shifted them.
    ASSERT_TRUE(Pump([] { return GV2Events.size() == 4; }));
    EXPECT_EQ(GV2Events[2].Id, "secret");
    EXPECT_EQ(GV2Events[3].Id, "secret");
    // The first message left two unlocked entries. This one replaces them with its single entry
    // and does not add up to three.
    EXPECT_EQ(UnlockedCount(1, B), 1u) << "the list holds the last message alone";
    const FUsageCounts* Parsing = Usage(1, u"AchievementsUnlockedMsgParsing");
    ASSERT_NE(Parsing, nullptr);
    // Six broken messages were sent, and each counts as one failed parse, even the one whose first
    // element is complete. The two successes are the good messages before and after them.
    EXPECT_EQ(Parsing->Counts[1], 6u);
    EXPECT_EQ(Parsing->Counts[0], 2u);
    TAV_Achievements_RemoveNotifyAchievementsUnlocked(Handle(1), Second);
    TAV_Achievements_RemoveNotifyAchievementsUnlocked(Handle(1), Second);
    TAV_Achievements_RemoveNotifyAchievementsUnlocked(Handle(1), First);
    ServerPush("b0b0003", "{\"achievements\":[" + Pushed("plain", "2030-01-01T00:00:00.000Z") + "]}");
    // With no registration left, there is no event to wait for. The count was already 1 from the
    // "secret" message, so the time is what decides: "plain" was unlocked at 1 earlier, and a date
    // in 2030 is far greater.
    ASSERT_TRUE(Pump([&] { return UnlockedCount(1, B) == 1 && SeenAs(1, B, B, "plain")->second > 1; }));
    EXPECT_EQ(GV2Events.size(), 4u);

    // Logging out drops the user's caches and the channel handler.
    ASSERT_EQ(Client(1).GetUnlockedHandlers().Num(), 1);
    // The empty token and the status change from 2 to 0 make up the logout. The counts are read
    // right after it without a tick, so the clean-up has to happen inside the relay call.
    TavTest::SeedProductUser(*Platforms[1], B, "");
    Platforms[1]->RelayConnectLoginStatusChanged(B, 2, 0);
    const TAV_Achievements_GetPlayerAchievementCountOptions CountOptions{1, B.Handle};
    EXPECT_EQ(TAV_Achievements_GetPlayerAchievementCount(Handle(1), &CountOptions), 0u);
    EXPECT_EQ(Client(1).GetUnlockedCount(B), 0);
    EXPECT_EQ(Client(1).GetUnlockedHandlers().Num(), 0);
}

// Queries the definitions with a locale, then again with a different set and no locale, then once
// with a failure, and checks after each what the cache holds.
TEST_F(AchievementsClientTest, DefinitionsAreReplacedWholeWithLocaleFallbackAndIconLinks)
{
    MakePlatform(0);
    const FProductUserId A = LogIn(0, "a11ce0004");
    // Set before the query, because the locale goes out with the request, both in the
    // Accept-Language header and in the query string.
    ASSERT_EQ(Platforms[0]->SetOverrideLocaleCode("fi"), TAV_Success);
    ASSERT_EQ(QueryDefinitions(0, A), TAV_Success);
    const FJsonVariant Sent = LastRequestOf(u"achievements-definitions");
    EXPECT_EQ(TavTest::WebMember(Sent.GetMember(u"headers"), u"Accept-Language"), "fi");
    EXPECT_EQ(TavTest::WebMember(Sent, u"raw_query"), "locale=fi&iconLinks=true");

    const TAV_Achievements_GetAchievementDefinitionCountOptions CountOptions{1};
    ASSERT_EQ(TAV_Achievements_GetAchievementDefinitionCount(Handle(0), &CountOptions), 3u);
    // Spelled with a capital S while the seed says "secret": the lookup by id ignores case.
    const TAV_Achievements_CopyAchievementDefinitionV2ByAchievementIdOptions SecretOptions{2, "Secret"};
    TAV_Achievements_DefinitionV2* Secret = nullptr;
    ASSERT_EQ(TAV_Achievements_CopyAchievementDefinitionV2ByAchievementId(Handle(0), &SecretOptions, &Secret),
              TAV_Success);
    EXPECT_STREQ(Secret->UnlockedDisplayName, "Loysit sen") << "the locale's text";
    EXPECT_STREQ(Secret->UnlockedDescription, "You found the secret") << "no text for the locale";
    EXPECT_STREQ(Secret->LockedDisplayName, "Hidden") << "a locale member that is no text";
    EXPECT_TRUE(Secret->bIsHidden);
    // "icon-open" is among the seeded icons and gets a link, while "icon-missing" is not and ends
    // as an empty string instead of a null pointer.
    EXPECT_NE(std::string(Secret->UnlockedIconLink).find("/blob/"), std::string::npos);
    EXPECT_STREQ(Secret->LockedIconLink, "") << "no link for the icon id";
    EXPECT_EQ(Secret->StatThresholdsCount, 0u);
    // With no thresholds the array pointer is null, so a reader must go by the count.
    EXPECT_EQ(Secret->StatThresholds, nullptr);
    TAV_Achievements_DefinitionV2_Release(Secret);
    // Version 2, index 1: the second seeded definition, "first". Indexes follow the order of the
    // answer.
    const TAV_Achievements_CopyAchievementDefinitionV2ByIndexOptions SecondOptions{2, 1};
    TAV_Achievements_DefinitionV2* First = nullptr;
    ASSERT_EQ(TAV_Achievements_CopyAchievementDefinitionV2ByIndex(Handle(0), &SecondOptions, &First), TAV_Success);
    ASSERT_EQ(First->StatThresholdsCount, 1u) << "the threshold without a stat name is left out";
    EXPECT_STREQ(First->StatThresholds[0].Name, "kills");
    TAV_Achievements_DefinitionV2_Release(First);

    // Fewer definitions, one listed twice in other case: the later record at the first one's place.
    const auto Definition = [](const std::string& Name, const std::string& Shown)
    {
        // Gives a minimal definition in which one text fills all seven localized fields, icon ids
        // included, so any of them can tell which record was kept.
        std::string Text = "{\"name\":\"" + Name + "\",\"hidden\":false,\"statThresholds\":{}";
        for (const char* Field : {"unlockedDisplayName", "unlockedDescription", "lockedDisplayName",
                                  "lockedDescription", "unlockedIconId", "lockedIconId", "flavorText"})
            Text += std::string(",\"") + Field + "\":{\"default\":\"" + Shown + "\"}";
        return Text + "}";
    };
    Backend().Control("PUT", std::string("/control/achievements/") + Deployment,
                      "{\"definitions\":[" + Definition("one", "Early") + "," + Definition("two", "Two") + "," +
                          Definition("ONE", "Late") + "]}");
    // A null code takes the override away; the next request then asks for "*" instead of a
    // language.
    ASSERT_EQ(Platforms[0]->SetOverrideLocaleCode(nullptr), TAV_Success);
    ASSERT_EQ(QueryDefinitions(0, A), TAV_Success);
    EXPECT_EQ(TavTest::WebMember(LastRequestOf(u"achievements-definitions").GetMember(u"headers"), u"Accept-Language"),
              "*");
    // Three records were sent, but "one" and "ONE" are the same id, which leaves two: "Late" at
    // index 0 and "Two" at index 1. The three old definitions are gone.
    ASSERT_EQ(TAV_Achievements_GetAchievementDefinitionCount(Handle(0), &CountOptions), 2u);
    const TAV_Achievements_CopyAchievementDefinitionV2ByIndexOptions AtZero{2, 0};
    TAV_Achievements_DefinitionV2* One = nullptr;
    ASSERT_EQ(TAV_Achievements_CopyAchievementDefinitionV2ByIndex(Handle(0), &AtZero, &One), TAV_Success);
    EXPECT_STREQ(One->UnlockedDisplayName, "Late");
    TAV_Achievements_DefinitionV2_Release(One);
    // Index 2 with two definitions is the first one past the end.
    const TAV_Achievements_CopyAchievementDefinitionV2ByIndexOptions AtCount{2, 2};
    // Starts as some non-null pointer that is never followed, so the null check afterwards proves
    // that the failing call wrote to it.
    TAV_Achievements_DefinitionV2* None = reinterpret_cast<TAV_Achievements_DefinitionV2*>(this);
    EXPECT_EQ(TAV_Achievements_CopyAchievementDefinitionV2ByIndex(Handle(0), &AtCount, &None), TAV_NotFound);
    EXPECT_EQ(None, nullptr);

    // A failed query leaves the cache as it was.
    Backend().Inject("achievements-definitions", 1, 500, "\"broken\"");
    // 500 is not among the configured retry codes, so the one injected answer is final. If it were
    // retried, the second attempt would succeed and the test would see no failure.
    EXPECT_NE(QueryDefinitions(0, A), TAV_Success);
    EXPECT_EQ(TAV_Achievements_GetAchievementDefinitionCount(Handle(0), &CountOptions), 2u);
}

// Runs a table of calls that must fail in their own checks, then the failing copies. The platform
// is not ticked between a call and its check, so a completion that came later would be missed and
// fail the case.
TEST_F(AchievementsClientTest, EarlyFailuresAnswerInsideTheCall)
{
    MakePlatform(0);
    const FProductUserId A = LogIn(0, "a11ce0005");
    // A well-formed id that has not logged in. It is answered with TAV_InvalidUser, while a null
    // handle as target gives TAV_Invalid_ProductUserID.
    const FProductUserId Stranger = FProductUserId::FromString(u"5742a49e");
    const char* Ids[] = {"first"};
    // The lambdas hold references to the locals of this test and are run in the loop below, while
    // those are alive.
    const struct
    {
        const char* What;
        std::function<void()> Call;
        TAV_EResult Expected;
    } Cases[] = {
        {"definitions version 4",
         [&]
         {
             const TAV_Achievements_QueryDefinitionsOptions Options{4, A.Handle};
             TAV_Achievements_QueryDefinitions(Handle(0), &Options, nullptr, &FDefinitionsCapture::Callback);
         },
         TAV_IncompatibleVersion},
        {"definitions for a user not logged in",
         [&]
         {
             // Version 2 is used because it checks the user; version 1 makes no such check.
             const TAV_Achievements_QueryDefinitionsOptions Options{2, Stranger.Handle};
             TAV_Achievements_QueryDefinitions(Handle(0), &Options, nullptr, &FDefinitionsCapture::Callback);
         },
         TAV_InvalidUser},
        {"player version 3",
         [&]
         {
             const TAV_Achievements_QueryPlayerAchievementsOptions Options{3, A.Handle, A.Handle};
             TAV_Achievements_QueryPlayerAchievements(Handle(0), &Options, nullptr, &FPlayerCapture::Callback);
         },
         TAV_IncompatibleVersion},
        {"player target invalid",
         [&]
         {
             const TAV_Achievements_QueryPlayerAchievementsOptions Options{2, nullptr, A.Handle};
             TAV_Achievements_QueryPlayerAchievements(Handle(0), &Options, nullptr, &FPlayerCapture::Callback);
         },
         TAV_Invalid_ProductUserID},
        {"unlock version 2",
         [&]
         {
             const TAV_Achievements_UnlockAchievementsOptions Options{2, A.Handle, Ids, 1};
             TAV_Achievements_UnlockAchievements(Handle(0), &Options, nullptr, &FUnlockCapture::Callback);
         },
         TAV_IncompatibleVersion},
        {"unlock null ids before a zero count",
         [&]
         {
             // Breaks two rules at once. The result code is the same for both, so the log lines
             // counted further down tell which check came first.
             const TAV_Achievements_UnlockAchievementsOptions Options{1, A.Handle, nullptr, 0};
             TAV_Achievements_UnlockAchievements(Handle(0), &Options, nullptr, &FUnlockCapture::Callback);
         },
         TAV_InvalidParameters},
        {"unlock zero count before the user check",
         [&]
         {
             // Breaks the count and the user rule together. TAV_InvalidParameters instead of
             // TAV_InvalidUser shows that the count is checked first.
             const TAV_Achievements_UnlockAchievementsOptions Options{1, Stranger.Handle, Ids, 0};
             TAV_Achievements_UnlockAchievements(Handle(0), &Options, nullptr, &FUnlockCapture::Callback);
         },
         TAV_InvalidParameters},
        {"unlock for a user not logged in",
         [&]
         {
             const TAV_Achievements_UnlockAchievementsOptions Options{1, Stranger.Handle, Ids, 1};
             TAV_Achievements_UnlockAchievements(Handle(0), &Options, nullptr, &FUnlockCapture::Callback);
         },
         TAV_InvalidUser},
    };
    for (const auto& Case : Cases)
    {
        // All three are emptied, because the results of all three are put together after the call.
        FDefinitionsCapture::Calls.clear();
        FPlayerCapture::Calls.clear();
        FUnlockCapture::Calls.clear();
        Case.Call();
        std::vector<TAV_EResult> Seen;
        for (const auto& Info : FDefinitionsCapture::Calls)
            Seen.push_back(Info.ResultCode);
        for (const auto& Info : FPlayerCapture::Calls)
        {
            Seen.push_back(Info.ResultCode);
            EXPECT_EQ(Info.UserId, nullptr) << Case.What;
        }
        for (const auto& Info : FUnlockCapture::Calls)
        {
            Seen.push_back(Info.ResultCode);
            EXPECT_EQ(Info.UserId, nullptr) << Case.What;
            EXPECT_EQ(Info.AchievementsCount, 0u) << Case.What;
        }
        // Comparing with a one-element vector also checks the number of calls: a missing
        // completion, a second one or one of another kind fails the case.
        EXPECT_EQ(Seen, std::vector<TAV_EResult>{Case.Expected}) << Case.What;
    }
    EXPECT_EQ(CountAchievementLines(u"Incompatible TAV_Achievements_UnlockAchievements version specified (2), "
                                    u"expected range (1 to 1)"),
              1);
    EXPECT_EQ(CountAchievementLines(u"AchievementIds reason: can't be null"), 1);
    EXPECT_EQ(CountAchievementLines(u"TAV_Achievements_UnlockAchievements called with invalid achievements count."), 1);
    // Two cases pass a zero count, but the one with null ids stops at the earlier check, so the
    // line appears once and not twice.
    EXPECT_EQ(CountAchievementLines(u"AchievementsCount reason: can't be zero"), 1);
    const FUsageCounts* Unlocks = Usage(0, u"TAV_Achievements_UnlockAchievements");
    ASSERT_NE(Unlocks, nullptr);
    // The four unlock cases of the table: wrong version, null ids, zero count and a user not
    // logged in.
    EXPECT_EQ(Unlocks->Counts[2], 4u) << "own checks count as invalid usage";

    // Copies: a null out pointer, a version outside the range, an unknown target, nothing cached.
    TAV_Achievements_PlayerAchievement* Copy = reinterpret_cast<TAV_Achievements_PlayerAchievement*>(this);
    // The version is wrong here as well. With a null out pointer the answer is
    // TAV_InvalidParameters, so the pointer is checked before the version.
    const TAV_Achievements_CopyPlayerAchievementByIndexOptions Bad{3, A.Handle, 0, A.Handle};
    EXPECT_EQ(TAV_Achievements_CopyPlayerAchievementByIndex(Handle(0), &Bad, nullptr), TAV_InvalidParameters);
    EXPECT_EQ(TAV_Achievements_CopyPlayerAchievementByIndex(Handle(0), &Bad, &Copy), TAV_IncompatibleVersion);
    // Copy held a non-null value before, so the failed call has cleared it.
    EXPECT_EQ(Copy, nullptr);
    const TAV_Achievements_CopyPlayerAchievementByIndexOptions NoTarget{2, nullptr, 0, A.Handle};
    EXPECT_EQ(TAV_Achievements_CopyPlayerAchievementByIndex(Handle(0), &NoTarget, &Copy), TAV_Invalid_ProductUserID);
    // The third value is the index and the last one the local user, so here the target is fine and
    // the caller is not.
    const TAV_Achievements_CopyPlayerAchievementByIndexOptions NotLoggedIn{2, A.Handle, 0, Stranger.Handle};
    EXPECT_EQ(TAV_Achievements_CopyPlayerAchievementByIndex(Handle(0), &NotLoggedIn, &Copy), TAV_InvalidUser);
    // Both users are valid, but no player query was made in this test, so there is no entry even
    // at index 0.
    const TAV_Achievements_CopyPlayerAchievementByIndexOptions Nothing{2, A.Handle, 0, A.Handle};
    EXPECT_EQ(TAV_Achievements_CopyPlayerAchievementByIndex(Handle(0), &Nothing, &Copy), TAV_NotFound);
    const TAV_Achievements_AddNotifyAchievementsUnlockedV2Options OldV2{1};
    // 0 is the id of no registration; successful calls return ids other than 0.
    EXPECT_EQ(TAV_Achievements_AddNotifyAchievementsUnlockedV2(Handle(0), &OldV2, nullptr, &OnUnlockedV2), 0u);
}

// One injected 503 makes the first attempt fail, and the one allowed retry then succeeds. The game
// hears both through the same callback.
TEST_F(AchievementsClientTest, InterimRetryReachesTheGameAndCountsAsRetry)
{
    MakePlatform(0);
    const FProductUserId A = LogIn(0, "a11ce0006");
    Backend().Inject("achievements-player", 1, 503, "\"busy\"");
    ASSERT_EQ(QueryPlayer(0, A, A), TAV_Success);
    // Two calls for one query: the interim one and the final one.
    ASSERT_EQ(FPlayerCapture::Calls.size(), 2u);
    EXPECT_EQ(FPlayerCapture::Calls[0].ResultCode, TAV_OperationWillRetry);
    EXPECT_EQ(FPlayerCapture::Calls[1].UserId, A.Handle);
    const FUsageCounts* Counts = Usage(0, u"TAV_Achievements_QueryPlayerAchievements");
    ASSERT_NE(Counts, nullptr);
    // The interim result and the final one are counted apart, so one query adds 1 to the retries
    // and 1 to the successes.
    EXPECT_EQ(Counts->Counts[4], 1u);
    EXPECT_EQ(Counts->Counts[0], 1u);
    const TAV_Achievements_GetPlayerAchievementCountOptions CountOptions{1, A.Handle};
    // One entry per seeded definition, though the player has unlocked none.
    EXPECT_EQ(TAV_Achievements_GetPlayerAchievementCount(Handle(0), &CountOptions), 3u);
}

// Platform 1 is a game server without a login. A unlocks on the client platform, and the server
// then looks at A with the invalid user as the caller.
TEST_F(AchievementsClientTest, GameServerMakesNoUserChecksAndCopiesAsTheTarget)
{
    MakePlatform(0);
    MakePlatform(1, true);
    const FProductUserId A = LogIn(0, "a11ce0007");
    // Done before the server's query, so the unlock is part of the answer that the server caches.
    ASSERT_EQ(Unlock(0, A, {"secret"}).ResultCode, TAV_Success);
    ASSERT_EQ(QueryDefinitions(1, FProductUserId::GetInvalid()), TAV_Success);
    ASSERT_EQ(QueryPlayer(1, FProductUserId::GetInvalid(), A), TAV_Success);
    // There is no user token on the server, so the request carries the client credential set in
    // MakePlatform.
    EXPECT_EQ(TavTest::WebMember(LastRequestOf(u"achievements-player").GetMember(u"headers"), u"Authorization"),
              "Bearer client-token-for-tests");
    // On a server the target is the caller: the hidden achievement it unlocked shows its unlocked texts.
    EXPECT_EQ(SeenAs(1, FProductUserId::GetInvalid(), A, "secret")->first, "Found it");
    // Leaving out the user checks does not extend to the target: a null one is refused on a server
    // too.
    const TAV_Achievements_QueryPlayerAchievementsOptions NoTarget{2, nullptr, nullptr};
    FPlayerCapture::Calls.clear();
    // Called directly and without a tick, so the single completion must have come inside the call.
    TAV_Achievements_QueryPlayerAchievements(Handle(1), &NoTarget, nullptr, &FPlayerCapture::Callback);
    ASSERT_EQ(FPlayerCapture::Calls.size(), 1u);
    EXPECT_EQ(FPlayerCapture::Calls[0].ResultCode, TAV_Invalid_ProductUserID);
    // Version 1 of the definitions query warns and makes no user check on a client either.
    ASSERT_EQ(QueryDefinitions(0, FProductUserId::GetInvalid(), 1), TAV_Success);
    // The default version 3 queries of this test do not warn, so the line is there once, from the
    // version 1 call.
    EXPECT_EQ(CountAchievementLines(u"Please upgrade to the latest API for TAV_Achievements_QueryDefinitions"), 1);
}
} // namespace
