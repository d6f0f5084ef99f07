/// \file The UserInfo component against the local test backend, in a process of its own (the account-id registry is
/// process-wide): batched and deduplicated account lookups, display-name and external-account queries, their checks,
/// copies and the best display name, through the exported functions, with two platforms meeting at the backend.
#include "Sdk/Services/UserInfo/UserInfoClient.h"

#include "Core/Logging/LogCategories.h"
#include "Sdk/Platform/IntegratedPlatformProvider.h"
#include "Sdk/Services/UserInfo/PreferredDisplayName.h"

#include "Core/Platform/ModuleRegistry.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Rtc/Client/RTCClient.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Friends/FriendClient.h"
#include "Sdk/Services/Moderation/Sanitizer.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Sdk/WebApi/Friend/FriendWebApi.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/SteamRuntimeTest.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"
#include "tav_auth.h"
#include "tav_platform.h"
#include "tav_userinfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::FBackendPlatform;
using TavTest::Narrow;
using TavTest::Wide;

// Copies of the callback infos in order of completion. It is global because the C interface takes
// a plain function pointer, which cannot carry a reference to the test; SetUp empties it.
std::vector<TAV_UserInfo_QueryUserInfoCallbackInfo> GQueries;
void OnQuery(const TAV_UserInfo_QueryUserInfoCallbackInfo* Info)
{
    GQueries.push_back(*Info);
}
bool GLoggedIn = false;
// A failed login leaves the flag false, so the Pump in LogIn runs into its deadline and reports
// it.
void OnLogin(const TAV_Auth_LoginCallbackInfo* Info)
{
    GLoggedIn = Info->ResultCode == TAV_Success;
}

// Runs one or two platforms in this process against the local backend. A test makes its accounts
// and adds its start-up configuration first, then calls MakePlatform and LogIn, and from there
// drives the platforms with Pump, since answers that do not come inside a call come while a
// platform ticks.
class UserInfoClientTest : public TavTest::FProcessLogTest
{
protected:
    // Done once for the suite and not for each test, because the registry belongs to the process
    // and the account handles of both platforms come from it.
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create()); }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        // The backend is shared by the tests. Starting from a cleared one lets them count lookups
        // exactly, beginning with the one that their login makes.
        Backend().Clear();
        // Only 503 is listed for a retry, so the single 500 that a test injects fails its batch
        // instead of being followed by a second try. The short back-off keeps retries from slowing
        // the tests.
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n[BaseService]\nHttpRetryResponseCodes=503\n"
                   u"HttpRetryBackoffMaxSeconds=0.05\nHttpRetryLimit=1\n");
        GQueries.clear();
    }
    void TearDown() override
    {
        // A test with one platform leaves the other slot null. Both platforms are shut down and
        // released before the HTTP module is unloaded, and the base class is torn down last.
        for (auto& Made : Platforms)
        {
            if (Made)
                Made->Shutdown();
            Made.Reset();
        }
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }

    // Configuration that the components read at their start has to be added before this call. An
    // ASSERT in here leaves only this helper; the calling test goes on after it.
    void MakePlatform(int32 Index, bool bRtc = false)
    {
        // Stored in its slot before Init, so TearDown shuts the platform down even when Init
        // fails.
        Platforms[Index] = MakeShared<FBackendPlatform>();
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        if (bRtc)
            Options.RTCOptions = TavTest::ValidRTCOptions();
        ASSERT_TRUE(Platforms[Index]->Init(u"Sample Game", u"1.0", 0, &Options));
        // Sets the state by hand instead of waiting for the product's configuration to load.
        Platforms[Index]->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
    }
    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }
    // The first platform's display names go through the Steam text filter of the test runtime, which marks the
    // scripted words.
    void FilterThroughSteam(std::initializer_list<std::pair<const char*, const char*>> Replacements)
    {
        TavTest::FSteamRuntimeControl& Steam = TavTest::ProcessSteamRuntime();
        ASSERT_TRUE(Steam.Handle);
        // The runtime control belongs to the process, so words scripted by an earlier test are
        // wiped before the new ones go in. Platform 0 must have been made by the time this helper
        // runs.
        Steam.Reset();
        for (const auto& [Word, Replacement] : Replacements)
            Steam.AddFilterReplacement(Word, Replacement);
        ASSERT_TRUE(TavTest::ApplySteamOnTestRuntime(*Platforms[0], 0, 0, 1, 45));
    }
    // Makes Target the local user's friend with the nickname on the first platform's Friends client, as a friends
    // query would; a null nickname ends the friendship.
    void SetFriendNickname(FVellAccountId Local, FVellAccountId Target, const char16_t* Nickname)
    {
        // Stays empty for a null nickname: merging a summary in which the friend is absent is what
        // ends the friendship.
        FFriendsSummaryModel Summary;
        if (Nickname)
        {
            FFriendModel Friend;
            FAccountIdRegistry::GetVellAccountIdText(Target.Handle, Friend.AccountId);
            Friend.Nickname = FWideString(Nickname);
            Summary.Friends.Add(std::move(Friend));
        }
        Platforms[0]->GetComponent<FFriendClient>()->MergeSummary(Local, Summary);
    }
    // The exported functions take an opaque handle, which is the interface pointer itself under
    // another type.
    TAV_HUserInfo Handle(int32 Index = 0)
    {
        return reinterpret_cast<TAV_HUserInfo>(Platforms[Index]->GetInterface<FUserInfoClient>());
    }
    // Ticks only platform Index, so a condition that depends on the other platform's progress is
    // not helped along here. It gives up after 20 seconds and then asks Done one last time, so its
    // result is the state at the end.
    bool Pump(const std::function<bool()>& Done, int32 Index = 0)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
        {
            Platforms[Index]->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Done();
    }
    // The name serves as user name and display name, and the password is the "pw" that LogIn
    // sends. The same name can be used twice and then belongs to two accounts, which the "twin"
    // case relies on.
    static std::string MakeAccount(const std::string& Name)
    {
        const std::string Made =
            Backend().Control("POST", "/control/accounts",
                              "{\"username\":\"" + Name + "\",\"password\":\"pw\",\"display_name\":\"" + Name + "\"}");
        FWideString Id;
        EXPECT_TRUE(TryReadJsonMemberString(Wide(Made), u"accountId", Id)) << Made;
        return Narrow(Id);
    }
    // Logs the account in on platform Index by password; its id.
    TAV_VellAccountId LogIn(const std::string& Name, int32 Index = 0)
    {
        TAV_Auth_Credentials Credentials{
            TAV_AUTH_CREDENTIALS_API_LATEST, Name.c_str(), "pw", TAV_LCT_Password, nullptr, 0};
        TAV_Auth_LoginOptions Options{TAV_AUTH_LOGIN_API_LATEST, &Credentials, 0x3F, 0};
        GLoggedIn = false;
        TAV_Auth_Login(reinterpret_cast<TAV_HAuth>(Platforms[Index]->GetInterface<FAuthClient>()), &Options, nullptr,
                       &OnLogin);
        EXPECT_TRUE(Pump([] { return GLoggedIn; }, Index));
        // The id comes from Accounts and not from the login's answer, so the test must have stored
        // what MakeAccount returned under the same name.
        return FVellAccountId::FromString(Wide(Accounts[Name])).Handle;
    }
    // Makes a handle from any text without asking the backend, which lets tests name accounts that
    // do not exist.
    static TAV_VellAccountId Id(const std::string& Text) { return FVellAccountId::FromString(Wide(Text)).Handle; }
    static std::vector<FJsonVariant> Lookups(int32* Most = nullptr)
    {
        // Read through the control route, so asking for the log is not itself a lookup and leaves
        // the counts as they are.
        const FJsonVariant Got = TavTest::ParseWebJson(Backend().Control("GET", "/control/accounts/lookups", ""));
        std::vector<FJsonVariant> Out;
        for (const FJsonVariant& Entry : *Got.GetMember(u"log").GetArray())
            Out.push_back(Entry);
        if (Most)
        {
            const FJsonNumber* Value = Got.GetMember(u"most").GetNumber();
            *Most = Value ? int32(Value->Int64Value) : -1;
        }
        return Out;
    }

    // The usage counts of one UserInfo export by outcome.
    std::vector<uint32> Usage(const char16_t* Api) const
    {
        // Five zeros come back when the export has no counter, so a call that was not counted
        // shows up as a missing 1.
        std::vector<uint32> Out(5, 0);
        const TSharedPointer<FUsageMetrics> Metrics = GetOrCreateUsageMetrics<FUsageMetrics>(Platforms[0]);
        for (const auto& Pair : Metrics->Counters)
        {
            if (Pair.Key.Matches(FWideString(u"UserInfoClient"), FWideString(Api)))
            {
                for (int32 Outcome = 0; Outcome < 5; ++Outcome)
                    Out[Outcome] = Pair.Value.Counts[Outcome];
            }
        }
        return Out;
    }
    // Whether a line of the UserInfo category so far holds Part.
    bool Logged(const char16_t* Part)
    {
        // The lines taken are gathered in Seen, so a later question still finds a line that an
        // earlier call has already taken out of the capture.
        for (std::u16string& Text : TakeCategoryTexts("LogTAVUserInfo"))
            Seen.push_back(std::move(Text));
        for (const std::u16string& Text : Seen)
        {
            if (Text.find(Part) != std::u16string::npos)
                return true;
        }
        return false;
    }

    std::vector<std::u16string> Seen;
    TavTest::FTestConfigStore Config{u"UserInfoClientTest.ini"};
    TSharedPointer<FBackendPlatform> Platforms[2];
    // Account id text by user name; the tests fill it and LogIn reads it.
    std::map<std::string, std::string> Accounts;
};

TEST_F(UserInfoClientTest, QueriesAreDeduplicatedAndBatchedByFiftyAtMostThreeAtOnce)
{
    Accounts["ann"] = MakeAccount("ann");
    Accounts["bob"] = MakeAccount("bob");
    MakePlatform(0);
    const TAV_VellAccountId Ann = LogIn("ann");
    // Makes every lookup last 0.2 seconds, so that the batches can overlap and the peak checked
    // below says something about the limit of three.
    Backend().Control("POST", "/control/accounts/lookups", "{\"delay\":0.2}");
    // Bob three times, 169 ids the backend does not know: 170 targets.
    std::vector<std::string> Unknown;
    for (int32 Index = 0; Index < 169; ++Index)
        Unknown.push_back("feed" + std::to_string(100000 + Index));
    const TAV_VellAccountId Bob = Id(Accounts["bob"]);
    // Three calls for one target before any tick: the id goes out once, and each caller still gets
    // an answer of its own.
    for (int32 Repeat = 0; Repeat < 3; ++Repeat)
    {
        const TAV_UserInfo_QueryUserInfoOptions Options{1, Ann, Bob};
        TAV_UserInfo_QueryUserInfo(Handle(), &Options, nullptr, &OnQuery);
    }
    for (const std::string& Text : Unknown)
    {
        const TAV_UserInfo_QueryUserInfoOptions Options{1, Ann, Id(Text)};
        TAV_UserInfo_QueryUserInfo(Handle(), &Options, nullptr, &OnQuery);
    }
    EXPECT_TRUE(GQueries.empty()) << "only registered inside the call";
    ASSERT_TRUE(Pump([] { return !GQueries.empty(); }));
    EXPECT_EQ(Lookups().size(), 5u) << "the first completion runs only after every batch has finished";
    // 3 callbacks for Bob and 169 for the unknown ids make 172, although only 170 different ids
    // were sent.
    ASSERT_TRUE(Pump([] { return GQueries.size() == 172; }));

    int32 Most = 0;
    const std::vector<FJsonVariant> Log = Lookups(&Most);
    std::vector<size_t> Sizes;
    for (const FJsonVariant& Entry : Log)
        Sizes.push_back(Entry.GetMember(u"accountIds").GetArray()->Num());
    // Batches may reach the backend in any order, so the sizes are compared sorted: 170 ids make
    // three batches of 50 and one of 20.
    std::sort(Sizes.begin(), Sizes.end());
    // The login's own lookup, then four batches.
    EXPECT_EQ(Sizes, (std::vector<size_t>{1, 20, 50, 50, 50}));
    EXPECT_LE(Most, 3);
    int32 Found = 0;
    for (const auto& Info : GQueries)
    {
        if (Info.TargetUserId == Bob)
        {
            EXPECT_EQ(Info.ResultCode, TAV_Success);
            ++Found;
        }
        else
        {
            EXPECT_EQ(Info.ResultCode, TAV_NotFound);
        }
    }
    EXPECT_EQ(Found, 3);
    // The ids left out complete first; the returned one waits for the sanitizer.
    EXPECT_EQ(GQueries.back().TargetUserId, Bob);

    // A failed batch completes its ids with its code.
    Backend().Inject("oauth-accounts", 1, 500, "\"{}\"");
    // Drops the earlier 172 answers, so that GQueries[0] below is the answer of the failed batch.
    GQueries.clear();
    const TAV_UserInfo_QueryUserInfoOptions Again{1, Ann, Id("feed9")};
    TAV_UserInfo_QueryUserInfo(Handle(), &Again, nullptr, &OnQuery);
    ASSERT_TRUE(Pump([] { return !GQueries.empty(); }));
    // Asks for a failure of any kind and leaves open which code a 500 turns into.
    EXPECT_NE(GQueries[0].ResultCode, TAV_Success);
    EXPECT_TRUE(Logged(u"Batch call to userinfo query failed - Error="));
}

TEST_F(UserInfoClientTest, ChecksAnswerInsideTheCallOrOnALaterTick)
{
    // Two display-name queries pass the limiter, the third is refused.
    Config.Add(u"[RateLimiter.UserInfoClient]\nMessageCount=2\nTimeIntervalInSeconds=3600\n");
    Accounts["cat"] = MakeAccount("cat");
    MakePlatform(0);
    const TAV_VellAccountId Cat = LogIn("cat");
    // The login leaves the user's own record in the cache.
    TAV_UserInfo* Own = nullptr;
    const TAV_UserInfo_CopyUserInfoOptions Self{3, Cat, Cat};
    ASSERT_EQ(TAV_UserInfo_CopyUserInfo(Handle(), &Self, &Own), TAV_Success);
    EXPECT_STREQ(Own->DisplayName, "cat");
    // The copy belongs to the caller and goes back through the matching release function, as do
    // the copies in the tests below.
    TAV_UserInfo_Release(Own);
    const TAV_UserInfo_QueryUserInfoOptions Wrong{2, Cat, Cat};
    TAV_UserInfo_QueryUserInfo(Handle(), &Wrong, nullptr, &OnQuery);
    // Checked without a tick: a wrong version is answered inside the call, unlike the bad account
    // type further down, which has to wait for one.
    ASSERT_EQ(GQueries.size(), 1u);
    EXPECT_EQ(GQueries[0].ResultCode, TAV_IncompatibleVersion);
    EXPECT_TRUE(Logged(u"Incompatible TAV_UserInfo_QueryUserInfo version specified (2), expected range (1 to 1)"));

    static std::vector<TAV_EResult> External;
    // Static so that the lambda can reach it without a capture, which it may not have if it is to
    // convert to a C function pointer. A static keeps its content, hence the clearing.
    External.clear();
    const TAV_UserInfo_QueryUserInfoByExternalAccountOptions BadType{1, Cat, "x", 4};
    TAV_UserInfo_QueryUserInfoByExternalAccount(Handle(), &BadType, nullptr,
                                                [](const TAV_UserInfo_QueryUserInfoByExternalAccountCallbackInfo* Info)
                                                { External.push_back(Info->ResultCode); });
    EXPECT_TRUE(External.empty()) << "never inside the call";
    ASSERT_TRUE(Pump([] { return !External.empty(); }));
    EXPECT_EQ(External[0], TAV_InvalidParameters);
    EXPECT_TRUE(Logged(u"AccountType reason: is not a valid account type"));

    // Display names: two accounts, none, an empty name. A failure reports the name asked for.
    MakeAccount("twin");
    MakeAccount("twin");
    struct FNameCase
    {
        const char* Name;
        TAV_EResult Code;
        bool bInside;
    };
    static std::vector<TAV_UserInfo_QueryUserInfoByDisplayNameCallbackInfo> Named;
    static std::vector<std::string> NamedTexts;
    // The order matters. "twin" and "nobody" use up the two messages the limiter admits. The empty
    // name is then still answered as invalid and not as throttled, so that check comes ahead of
    // the limiter, and "refused" is the one turned away.
    for (const FNameCase& Case :
         {FNameCase{"twin", TAV_UnrecognizedResponse, false}, FNameCase{"nobody", TAV_NotFound, false},
          FNameCase{"", TAV_InvalidParameters, true}, FNameCase{"refused", TAV_TooManyRequests, true}})
    {
        Named.clear();
        NamedTexts.clear();
        const TAV_UserInfo_QueryUserInfoByDisplayNameOptions ByName{1, Cat, Case.Name};
        TAV_UserInfo_QueryUserInfoByDisplayName(Handle(), &ByName, nullptr,
                                                [](const TAV_UserInfo_QueryUserInfoByDisplayNameCallbackInfo* Info)
                                                {
                                                    Named.push_back(*Info);
                                                    // The text is copied inside the callback because the
                                                    // pointer in Info need not live beyond it. The
                                                    // struct kept in Named is used later for its code
                                                    // and id alone.
                                                    NamedTexts.push_back(Info->DisplayName ? Info->DisplayName : "");
                                                });
        EXPECT_EQ(Named.size(), Case.bInside ? 1u : 0u) << Case.Name;
        // When the answer came inside the call, the condition already holds and Pump returns
        // without a tick.
        ASSERT_TRUE(Pump([] { return !Named.empty(); }));
        EXPECT_EQ(Named[0].ResultCode, Case.Code) << Case.Name;
        EXPECT_EQ(Named[0].TargetUserId, nullptr);
        EXPECT_EQ(NamedTexts[0], Case.Name);
    }

    // The empty name and the throttled one did not get as far as the backend, nor did the wrong
    // version or the bad account type.
    EXPECT_EQ(Lookups().size(), 3u) << "the login's own, twin and nobody";
    // One usage outcome per call: 0 success, 1 failure, 2 invalid usage, 3 throttled.
    EXPECT_EQ(Usage(u"TAV_UserInfo_QueryUserInfo"), (std::vector<uint32>{0, 0, 1, 0, 0}));
    // By the cases above: "twin" and "nobody" are the 2 failures, the empty name is the invalid
    // usage and "refused" the throttled call.
    EXPECT_EQ(Usage(u"TAV_UserInfo_QueryUserInfoByDisplayName"), (std::vector<uint32>{0, 2, 1, 1, 0}));
    EXPECT_EQ(Usage(u"TAV_UserInfo_QueryUserInfoByExternalAccount"), (std::vector<uint32>{0, 0, 1, 0, 0}));

    // A marker that is never dereferenced and only shows whether the function wrote to the
    // pointer. A refused version leaves it alone, while a record that is not found sets it to
    // null.
    TAV_UserInfo* Out = reinterpret_cast<TAV_UserInfo*>(0x1);
    const TAV_UserInfo_CopyUserInfoOptions Four{4, Cat, Cat};
    EXPECT_EQ(TAV_UserInfo_CopyUserInfo(Handle(), &Four, &Out), TAV_IncompatibleVersion);
    EXPECT_EQ(Out, reinterpret_cast<TAV_UserInfo*>(0x1));
    const TAV_UserInfo_CopyUserInfoOptions Never{3, Cat, Id("never-asked")};
    EXPECT_EQ(TAV_UserInfo_CopyUserInfo(Handle(), &Never, &Out), TAV_NotFound);
    EXPECT_EQ(Out, nullptr);
}

TEST_F(UserInfoClientTest, TwoPlayersLookEachOtherUpAndPickTheBestName)
{
    Accounts["player1"] = MakeAccount("player1");
    Accounts["player2"] = MakeAccount("player2");
    // Set up before either player logs in or is looked up. The PSN identity has a display name and
    // the Steam one has none, which the best-name cases below depend on.
    Backend().Control("POST", "/control/accounts/info",
                      "{\"accountId\":\"" + Accounts["player2"] +
                          "\",\"linkedAccounts\":[{\"identityProviderId\":\"psn\",\"accountId\":\"PsnTwo\","
                          "\"displayName\":\"Two on PSN\"},{\"identityProviderId\":\"steam\",\"accountId\":\"s2\"}]}");
    // Only the first platform gets RTC options; the room at the end of the test needs its
    // FRTCClient.
    MakePlatform(0, true);
    MakePlatform(1);
    const TAV_VellAccountId One = LogIn("player1", 0);
    const TAV_VellAccountId Two = LogIn("player2", 1);
    // Applied before player1 looks anyone up, so the names fetched from here on have a sanitized
    // form with "~" that can be told from the plain one.
    FilterThroughSteam({{"player2", "~player2"}, {"Two on PSN", "~Two on PSN"}});

    // By display name, then the same account again by its PSN id in another letter case.
    static std::vector<TAV_EResult> Codes;
    static TAV_VellAccountId Found = nullptr;
    Codes.clear();
    const TAV_UserInfo_QueryUserInfoByDisplayNameOptions ByName{1, One, "player2"};
    TAV_UserInfo_QueryUserInfoByDisplayName(Handle(), &ByName, nullptr,
                                            [](const TAV_UserInfo_QueryUserInfoByDisplayNameCallbackInfo* Info)
                                            {
                                                Codes.push_back(Info->ResultCode);
                                                Found = Info->TargetUserId;
                                                // Compared inside the callback, while the text that
                                                // Info points to is still there.
                                                EXPECT_STREQ(Info->DisplayName, "player2");
                                            });
    ASSERT_TRUE(Pump([] { return !Codes.empty(); }));
    EXPECT_EQ(Codes[0], TAV_Success);
    EXPECT_EQ(Found, Two);
    Codes.clear();
    Found = nullptr;
    // The backend holds this id as "PsnTwo"; the lookup has to find it in small letters.
    const TAV_UserInfo_QueryUserInfoByExternalAccountOptions ByPsn{1, One, "psntwo", 2};
    TAV_UserInfo_QueryUserInfoByExternalAccount(Handle(), &ByPsn, nullptr,
                                                [](const TAV_UserInfo_QueryUserInfoByExternalAccountCallbackInfo* Info)
                                                {
                                                    Codes.push_back(Info->ResultCode);
                                                    Found = Info->TargetUserId;
                                                });
    ASSERT_TRUE(Pump([] { return !Codes.empty(); }));
    EXPECT_EQ(Codes[0], TAV_Success);
    EXPECT_EQ(Found, Two);

    // The nickname comes from the Friends client and not from the looked-up record, so it is put
    // there by hand.
    SetFriendNickname(FVellAccountId{One}, FVellAccountId{Two}, u"Deuce");
    TAV_UserInfo* Info = nullptr;
    // The version in the options decides which fields are filled: the nickname from 2 on, the
    // sanitized name from 3 on. The struct itself reports 3 each time, so a caller tells a field
    // that was left out by its null.
    for (int32 Version = 1; Version <= 3; ++Version)
    {
        const TAV_UserInfo_CopyUserInfoOptions Copy{Version, One, Two};
        ASSERT_EQ(TAV_UserInfo_CopyUserInfo(Handle(), &Copy, &Info), TAV_Success);
        EXPECT_EQ(Info->ApiVersion, 3);
        EXPECT_STREQ(Info->DisplayName, "player2");
        EXPECT_STREQ(Info->Country, "FI");
        EXPECT_EQ(Info->Nickname != nullptr, Version >= 2);
        EXPECT_EQ(Info->DisplayNameSanitized != nullptr, Version >= 3);
        if (Version == 3)
            EXPECT_STREQ(Info->DisplayNameSanitized, "~player2");
        TAV_UserInfo_Release(Info);
    }

    const TAV_UserInfo_GetExternalUserInfoCountOptions Count{1, One, Two};
    // Both linked accounts count, also the Steam one that has no display name.
    EXPECT_EQ(TAV_UserInfo_GetExternalUserInfoCount(Handle(), &Count), 2u);
    TAV_UserInfo_ExternalUserInfo* External = nullptr;
    // The cast gives the largest index there is, 4294967295. An index beyond the two accounts is
    // answered as not found, whereas the unknown account type 4 below is an invalid parameter.
    const TAV_UserInfo_CopyExternalUserInfoByIndexOptions Minus{1, One, Two, uint32_t(-1)};
    EXPECT_EQ(TAV_UserInfo_CopyExternalUserInfoByIndex(Handle(), &Minus, &External), TAV_NotFound);
    const TAV_UserInfo_CopyExternalUserInfoByAccountTypeOptions Four{1, One, Two, 4};
    EXPECT_EQ(TAV_UserInfo_CopyExternalUserInfoByAccountType(Handle(), &Four, &External), TAV_InvalidParameters);
    // Capitals this time, so the match ignores case in the cached record as it did in the query.
    const TAV_UserInfo_CopyExternalUserInfoByAccountIdOptions ById{1, One, Two, "PSNTWO"};
    ASSERT_EQ(TAV_UserInfo_CopyExternalUserInfoByAccountId(Handle(), &ById, &External), TAV_Success);
    EXPECT_EQ(External->AccountType, 2);
    // The id that found the account is not handed back: the copy has the names and the type, but a
    // null AccountId.
    EXPECT_EQ(External->AccountId, nullptr);
    EXPECT_STREQ(External->DisplayName, "Two on PSN");
    EXPECT_STREQ(External->DisplayNameSanitized, "~Two on PSN");
    TAV_UserInfo_ExternalUserInfo_Release(External);

    struct FCase
    {
        int32 Asked;
        TAV_EResult Code;
        const char* Name;
        int32 Platform;
    };
    // Platform 100 gives the account's own name and 1000 the name of the PSN identity. DisplayName
    // is the plain form in both, without the "~" of the sanitized one. Where no name can be
    // settled the code says so, and no other name is put in its place.
    const FCase Cases[] = {
        {100, TAV_Success, "player2", 100},
        {1000, TAV_Success, "Two on PSN", 1000},
        // The steam account has no display name; the account's own is not used.
        {4000, TAV_UserInfo_BestDisplayNameIndeterminate, nullptr, 0},
        {5000, TAV_UserInfo_BestDisplayNameIndeterminate, nullptr, 0},
        {0, TAV_UserInfo_BestDisplayNameIndeterminate, nullptr, 0},
    };
    for (const FCase& Case : Cases)
    {
        // Set to the marker again for each case, because a failure here has to null it.
        // CopyBestDisplayName below differs: its failure leaves the pointer untouched.
        TAV_UserInfo_BestDisplayName* Best = reinterpret_cast<TAV_UserInfo_BestDisplayName*>(0x1);
        const TAV_UserInfo_CopyBestDisplayNameWithPlatformOptions Options{1, One, Two, Case.Asked};
        ASSERT_EQ(TAV_UserInfo_CopyBestDisplayNameWithPlatform(Handle(), &Options, &Best), Case.Code) << Case.Asked;
        if (Case.Code != TAV_Success)
        {
            EXPECT_EQ(Best, nullptr);
            // A failed copy gives nothing to compare and nothing to release.
            continue;
        }
        EXPECT_STREQ(Best->DisplayName, Case.Name);
        EXPECT_STREQ(Best->Nickname, "Deuce");
        EXPECT_EQ(Best->PlatformType, Case.Platform);
        TAV_UserInfo_BestDisplayName_Release(Best);
    }
    EXPECT_TRUE(Logged(u"Unable to find linked account of type 5000 for the target"));
    SetFriendNickname(FVellAccountId{One}, FVellAccountId{Two}, nullptr);

    // Nothing knows where player2 is seen.
    TAV_UserInfo_BestDisplayName* Best = reinterpret_cast<TAV_UserInfo_BestDisplayName*>(0x1);
    // Names no platform, so the function has to find out by itself where the target is playing.
    const TAV_UserInfo_CopyBestDisplayNameOptions Discover{1, One, Two};
    EXPECT_NE(TAV_UserInfo_CopyBestDisplayName(Handle(), &Discover, &Best), TAV_Success);
    EXPECT_EQ(Best, reinterpret_cast<TAV_UserInfo_BestDisplayName*>(0x1));

    // Both players' product users known, player1 logged in to Connect and in an RTC room where player2 joined
    // from a PS4: the room's participant metadata names the platform.
    const TSharedPointer<FConnectClient> Connect = Platforms[0]->GetComponent<FConnectClient>();
    const FProductUserId PuidOne = FProductUserId::FromString(u"puid-one");
    const FProductUserId PuidTwo = FProductUserId::FromString(u"puid-two");
    TArray<FConnectClient::FExternalAccountInfo> Mappings;
    // Ties each account id to its product user. The best name is asked for by account id, while an
    // RTC room knows its participants by product user id, so the mapping is what joins the two.
    for (const auto& [Name, Puid] : {std::pair{"player1", PuidOne}, std::pair{"player2", PuidTwo}})
    {
        FConnectClient::FExternalAccountInfo Mapping;
        Mapping.AccountId = Wide(Accounts[Name]);
        Mapping.ProductUserId = Puid;
        Mappings.Add(std::move(Mapping));
    }
    Connect->CacheExternalAccountInfo(std::move(Mappings));
    Connect->SetLoginStateForTesting(PuidOne, FConnectLoginState{u"user-token", 1e9});
    // The mappings and the Connect login are not enough by themselves: there is still nothing that
    // tells player2's platform.
    EXPECT_NE(TAV_UserInfo_CopyBestDisplayName(Handle(), &Discover, &Best), TAV_Success);
    const TSharedPointer<FRTCClient> Rtc = Platforms[0]->GetComponent<FRTCClient>();
    ASSERT_TRUE(Rtc);
    THashMap<FWideString, FWideString> Metadata;
    Metadata.Add(FWideString(u"platform"), FWideString(u"PS4"));
    TArray<LibRtc::FParticipantDescription> Joined;
    // The participant's id is in capitals and still has to match "puid-two" from the mapping.
    Joined.Add(LibRtc::FParticipantDescription{FWideString(u"PUID-TWO"), std::move(Metadata)});
    // Calls the room's handler directly, in place of a real connection that would report the
    // participant.
    Rtc->GetOrCreateLocalUser(PuidOne)->GetOrCreateRoom(FWideString(u"room"))->Room->OnParticipantsConnected(Joined);
    ASSERT_EQ(TAV_UserInfo_CopyBestDisplayName(Handle(), &Discover, &Best), TAV_Success);
    EXPECT_STREQ(Best->DisplayName, "Two on PSN");
    // "PS4" in the metadata leads to platform 1000, and so to the same PSN name as asking for 1000
    // outright did above.
    EXPECT_EQ(Best->PlatformType, 1000);
    TAV_UserInfo_BestDisplayName_Release(Best);
}

TEST_F(UserInfoClientTest, ConfigurationReadsItsLimitsAndExemptPlatforms)
{
    MakePlatform(0);
    FUserInfoClient& Client = *Platforms[0]->GetComponent<FUserInfoClient>();
    // The value without a configuration line, and the size of the full batches in the first test.
    EXPECT_EQ(Client.GetMaxQueryExternalAccountIds(), 50);
    struct FCase
    {
        const char16_t* Text;
        int32 Expected;
    };
    // Zero, a negative number and text that is no number all end at 1, so a batch has room for at
    // least one id. 75 is accepted as it stands, so the 50 is a default and not a ceiling.
    for (const FCase& Case : {FCase{u"0", 1}, FCase{u"-4", 1}, FCase{u"many", 1}, FCase{u"75", 75}})
    {
        Config.Add(*(FWideString(u"[UserInfoClient]\nMaxQueryExternalAccountIds=") + Case.Text + u"\n"));
        // The client keeps the values it has read, so each change of the configuration needs this
        // call before it shows.
        Client.UpdateConfiguration();
        EXPECT_EQ(Client.GetMaxQueryExternalAccountIds(), Case.Expected) << Narrow(Case.Text);
    }
    // Repeating the key makes a list, and each value is read by itself: "+4000" gives 4000, 2000.9
    // loses its fraction and gives 2000, and "Steam" is dropped with a log line without spoiling
    // the other three.
    Config.Add(u"[UserInfoClient]\nSanitizationExemptOnlinePlatformTypes=1000\n"
               u"SanitizationExemptOnlinePlatformTypes=+4000\nSanitizationExemptOnlinePlatformTypes=2000.9\n"
               u"SanitizationExemptOnlinePlatformTypes=Steam\n");
    Client.UpdateConfiguration();
    EXPECT_EQ(Client.GetExemptPlatformTypes().Num(), 3);
    for (const int32 Type : {1000, 4000, 2000})
        EXPECT_TRUE(Client.GetExemptPlatformTypes().Contains(Type)) << Type;
    EXPECT_TRUE(Logged(u"Unrecognized Exempt Online Platform Type \"Steam\" in config"));
}

TEST_F(UserInfoClientTest, RateLimiterHalvesTheBatchAndPutsTheRestBack)
{
    // A bucket of two messages, filled again within a second, so the ids that are held back can go
    // out before Pump gives up.
    Config.Add(u"[RateLimiter.UserInfoClient]\nMessageCount=2\nTimeIntervalInSeconds=1\n");
    Accounts["dan"] = MakeAccount("dan");
    MakePlatform(0);
    const TAV_VellAccountId Dan = LogIn("dan");
    // No tick comes between the calls, so all 120 ids are waiting when the first batches are
    // formed. They need 50 + 50 + 20, three requests, which is one more than the bucket admits;
    // half of them, 60, need 50 + 10, which is two.
    for (int32 Index = 0; Index < 120; ++Index)
    {
        const TAV_UserInfo_QueryUserInfoOptions Options{1, Dan, Id("cafe" + std::to_string(1000 + Index))};
        TAV_UserInfo_QueryUserInfo(Handle(), &Options, nullptr, &OnQuery);
    }
    // Three requests refused, two admitted: 60 ids go, 60 wait for the back-off.
    ASSERT_TRUE(Pump([] { return GQueries.size() == 60; }));
    std::vector<FJsonVariant> Log = Lookups();
    // The login's own lookup and the two admitted requests; the three refused together did not
    // reach the backend.
    ASSERT_EQ(Log.size(), 3u);
    // The put-back ids are held by this back-off; while it is above zero they stay where they are.
    EXPECT_GT(Platforms[0]->GetComponent<FUserInfoClient>()->GetQueryUserInfoWaitSeconds(), 0.0f);
    ASSERT_TRUE(Pump([] { return GQueries.size() == 120; }));
    Log = Lookups();
    // Every id is sent once; the put-back half goes in what the refilled bucket admits.
    std::vector<size_t> First{size_t(Log[1].GetMember(u"accountIds").GetArray()->Num()),
                              size_t(Log[2].GetMember(u"accountIds").GetArray()->Num())};
    // Entry 0 is the login's lookup. The two after it ran side by side and may have been logged in
    // either order, so they are compared sorted.
    std::sort(First.begin(), First.end());
    EXPECT_EQ(First, (std::vector<size_t>{10, 50}));
    size_t Total = 0;
    // Starts at 1 to leave out the login. The number of requests that carry the second 60 is left
    // open; the sum of 120 fixes that no id was lost or sent again.
    for (size_t Index = 1; Index < Log.size(); ++Index)
        Total += Log[Index].GetMember(u"accountIds").GetArray()->Num();
    EXPECT_EQ(Total, 120u);
    for (const auto& Info : GQueries)
        EXPECT_EQ(Info.ResultCode, TAV_NotFound);
}

TEST_F(UserInfoClientTest, RecordsWaitForTheSanitizerAndOneFailedNameLeavesTheOthersFiltered)
{
    Accounts["eve"] = MakeAccount("eve");
    Accounts["fay"] = MakeAccount("fay");
    Accounts["gus"] = MakeAccount("gus");
    Accounts["hal"] = MakeAccount("hal");
    MakePlatform(0);
    const TAV_VellAccountId Eve = LogIn("eve");
    FilterThroughSteam({{"fay", "*fay"}, {"gus", "*gus"}});
    // Kept as a reference, so that its configuration can be narrowed for one query and opened
    // again afterwards.
    FGenericPlatformSanitizer& Sanitizer = *GetSanitizer(Platforms[0])->GetSanitizer();

    // The record waits for the filtered name.
    const TAV_UserInfo_QueryUserInfoOptions Fay{1, Eve, Id(Accounts["fay"])};
    TAV_UserInfo_QueryUserInfo(Handle(), &Fay, nullptr, &OnQuery);
    ASSERT_TRUE(Pump([] { return !GQueries.empty(); }));
    ASSERT_EQ(GQueries.size(), 1u);
    EXPECT_EQ(GQueries[0].ResultCode, TAV_Success);
    TAV_UserInfo* Info = nullptr;
    const TAV_UserInfo_CopyUserInfoOptions CopyFay{3, Eve, Id(Accounts["fay"])};
    ASSERT_EQ(TAV_UserInfo_CopyUserInfo(Handle(), &CopyFay, &Info), TAV_Success);
    EXPECT_STREQ(Info->DisplayNameSanitized, "*fay");
    TAV_UserInfo_Release(Info);

    // One name of a query above the sanitizer's character limit: that name alone comes back as replace characters,
    // the other is still filtered, and the callers hear the failure.
    Accounts["ivy-the-long"] = MakeAccount("ivy-the-long");
    GQueries.clear();
    // A copy, changed and set back. With a limit of 5, "gus" with 3 characters fits and
    // "ivy-the-long" with 12 does not.
    FSanitizerConfig Limited = Sanitizer.GetConfig();
    Limited.CharacterLimit = uint16(5);
    Sanitizer.SetConfig(Limited);
    const TAV_UserInfo_QueryUserInfoOptions Gus{1, Eve, Id(Accounts["gus"])};
    const TAV_UserInfo_QueryUserInfoOptions Ivy{1, Eve, Id(Accounts["ivy-the-long"])};
    // Both calls are made before the next tick, so the two names reach the sanitizer in one query
    // and can affect each other.
    TAV_UserInfo_QueryUserInfo(Handle(), &Gus, nullptr, &OnQuery);
    TAV_UserInfo_QueryUserInfo(Handle(), &Ivy, nullptr, &OnQuery);
    ASSERT_TRUE(Pump([] { return GQueries.size() == 2; }));
    // Both callers get a failure, also the one who asked for gus, whose name was filtered without
    // trouble. Either of the two codes will do.
    for (const auto& Query : GQueries)
        EXPECT_TRUE(Query.ResultCode == TAV_LimitExceeded || Query.ResultCode == TAV_UnexpectedError)
            << Query.ResultCode;
    // Takes the limit off again, or the longer names looked up later in the test would run into
    // it.
    Limited.CharacterLimit.Reset();
    Sanitizer.SetConfig(Limited);
    const TAV_UserInfo_CopyUserInfoOptions CopyGus{3, Eve, Id(Accounts["gus"])};
    ASSERT_EQ(TAV_UserInfo_CopyUserInfo(Handle(), &CopyGus, &Info), TAV_Success);
    EXPECT_STREQ(Info->DisplayName, "gus");
    // The record was cached with its filtered name even though its query reported a failure, so
    // that code does not mean that there is nothing to copy.
    EXPECT_STREQ(Info->DisplayNameSanitized, "*gus");
    TAV_UserInfo_Release(Info);
    const TAV_UserInfo_CopyUserInfoOptions CopyIvy{3, Eve, Id(Accounts["ivy-the-long"])};
    ASSERT_EQ(TAV_UserInfo_CopyUserInfo(Handle(), &CopyIvy, &Info), TAV_Success);
    EXPECT_STREQ(Info->DisplayName, "ivy-the-long");
    // Twelve replace characters for the twelve of the name. The plain DisplayName is kept as it
    // was.
    EXPECT_STREQ(Info->DisplayNameSanitized, "************");
    TAV_UserInfo_Release(Info);

    // Other components: a sanitized cached name is answered inside the call; a name not cached is looked up.
    Accounts["jon"] = MakeAccount("jon");
    FUserInfoClient& Client = *Platforms[0]->GetComponent<FUserInfoClient>();
    static std::vector<std::string> Answers;
    Answers.clear();
    // The starting point for the check after the three calls below, which together may add a
    // single lookup, the one for jon.
    const size_t Sent = Lookups().size();
    // Writes "-" for a failure or a missing record, so a wrong outcome shows up as text in the
    // comparison.
    auto Remember = [](TAV_EResult Code, const FUserInfoRecord* Record)
    { Answers.push_back(Record && Code == TAV_Success ? Narrow(Record->DisplayNameSanitized.GetValue()) : "-"); };
    Client.GetOrQueryUserInfo(FVellAccountId{Eve}, FVellAccountId{Id(Accounts["fay"])}, Remember);
    ASSERT_EQ(Answers, (std::vector<std::string>{"*fay"})) << "from the cache, inside the call";
    Client.GetOrQueryUserInfo(FVellAccountId{Eve}, FVellAccountId{Id(Accounts["gus"])}, Remember);
    ASSERT_EQ(Answers.size(), 2u);
    EXPECT_EQ(Answers[1], "*gus");
    Client.GetOrQueryUserInfo(FVellAccountId{Eve}, FVellAccountId{Id(Accounts["jon"])}, Remember);
    EXPECT_EQ(Answers.size(), 2u);
    ASSERT_TRUE(Pump([] { return Answers.size() == 3; }));
    // No replacement is scripted for this name, so the filter gives it back unchanged.
    EXPECT_EQ(Answers[2], "jon");
    EXPECT_EQ(Lookups().size(), Sent + 1);

    // The system's own names exempt: accepted as they are, not sent.
    Config.Add(u"[UserInfoClient]\nSanitizationExemptOnlinePlatformTypes=100\n");
    // The exemption takes effect from here. It is tried on hal, who has not been looked up yet,
    // because the other records are already cached with their sanitized names.
    Client.UpdateConfiguration();
    Answers.clear();
    Client.GetOrQueryUserInfo(FVellAccountId{Eve}, FVellAccountId{Id(Accounts["hal"])}, Remember);
    ASSERT_TRUE(Pump([] { return Answers.size() == 1; }));
    EXPECT_EQ(Answers[0], "hal");

    // A logout while one lookup runs and another is only registered: the registered caller hears the user is
    // gone at once, the running one still gets its code, and its record is not cached for the gone user.
    GQueries.clear();
    Backend().Control("POST", "/control/accounts/lookups", "{\"delay\":0.5}");
    // Fay's record is cached already, yet this function goes to the backend again, unlike
    // GetOrQueryUserInfo, which answered from the cache above.
    TAV_UserInfo_QueryUserInfo(Handle(), &Fay, nullptr, &OnQuery);
    const size_t Before = Lookups().size();
    // Waits until the backend has logged the request. The delay of half a second then keeps it
    // running through the steps that follow.
    ASSERT_TRUE(Pump([Before] { return Lookups().size() > Before; }));
    const TAV_UserInfo_QueryUserInfoOptions Queued{1, Eve, Id("not-yet-sent")};
    // No tick comes between this call and the status change, so the query is registered and not
    // yet sent.
    TAV_UserInfo_QueryUserInfo(Handle(), &Queued, nullptr, &OnQuery);
    // Called directly, ahead of the real logout below, so that its effect can be checked before
    // anything else ticks.
    Platforms[0]->GetComponent<FUserInfoClient>()->HandleLoginStatusChanged(FVellAccountId{Eve}, 2, 0);
    ASSERT_EQ(GQueries.size(), 1u);
    EXPECT_EQ(GQueries[0].TargetUserId, Queued.TargetUserId);
    EXPECT_EQ(GQueries[0].ResultCode, TAV_InvalidAuth);
    // Gus was in the cache a moment ago: the records looked up by this user go with the login.
    EXPECT_EQ(TAV_UserInfo_CopyUserInfo(Handle(), &CopyGus, &Info), TAV_NotFound);
    static bool LoggedOut = false;
    const TAV_Auth_LogoutOptions Logout{1, Eve};
    TAV_Auth_Logout(reinterpret_cast<TAV_HAuth>(Platforms[0]->GetInterface<FAuthClient>()), &Logout, nullptr,
                    [](const TAV_Auth_LogoutCallbackInfo*) { LoggedOut = true; });
    // Waits for both, because the lookup left running may end before or after the logout does.
    ASSERT_TRUE(Pump([] { return LoggedOut && GQueries.size() == 2; }));
    EXPECT_EQ(GQueries[1].ResultCode, TAV_Success);
    EXPECT_EQ(TAV_UserInfo_CopyUserInfo(Handle(), &CopyFay, &Info), TAV_NotFound);
}
} // namespace

// Stands outside the unnamed namespace, whose names stay visible for the rest of the file, so the
// fixture is still found by its plain name.
TEST_F(UserInfoClientTest, ThePreferredDisplayNameIsDecidedFromTheLookedUpRecord)
{
    Accounts["ivy"] = MakeAccount("ivy");
    Accounts["jon"] = MakeAccount("jon");
    Accounts["kim"] = MakeAccount("kim");
    // Jon has his own name and a Steam one; Kim has none of her own and a Steam identity without a name.
    const std::string Jon = "\"linkedAccounts\":[{\"identityProviderId\":\"steam\",\"accountId\":\"s-jon\","
                            "\"displayName\":\"Jon on Steam\"}]";
    // The null takes away the display name that MakeAccount gave her, which leaves the linked
    // accounts as the only source of a name.
    const std::string Kim = "\"displayName\":null,\"linkedAccounts\":[{\"identityProviderId\":\"steam\","
                            "\"accountId\":\"s-kim\"},{\"identityProviderId\":\"psn\",\"accountId\":\"p-kim\","
                            "\"displayName\":\"Kim on PSN\"}]";
    // Each text is a run of JSON members without braces, spliced in after the account id.
    for (const auto& [Name, Shown] : {std::pair{"jon", &Jon}, std::pair{"kim", &Kim}})
        Backend().Control("POST", "/control/accounts/info",
                          "{\"accountId\":\"" + Accounts[Name] + "\"," + *Shown + "}");
    MakePlatform(0);
    const TAV_VellAccountId Ivy = LogIn("ivy");
    // Raises the category to Verbose for this test, so the decision's own lines can be looked for,
    // and puts the old level back in the destructor, also when an ASSERT leaves early. Before is
    // initialised ahead of the constructor's body and so holds the level from before the change.
    struct FVerboseUserInfo
    {
        uint8 Before = LogTAVUserInfo.GetVerbosity();
        FVerboseUserInfo() { LogTAVUserInfo.SetVerbosity(EVerbosity::Verbose); }
        ~FVerboseUserInfo() { LogTAVUserInfo.SetVerbosity(Before); }
    } Verbose;
    FUserInfoClient& Client = *Platforms[0]->GetComponent<FUserInfoClient>();
    const TSharedPointer<FVaveRazidPlatform> Platform = Platforms[0];

    // The overlay's lookup of a player and the decision made when it completes: its code and name ("-": none).
    const auto Decide = [&](const std::string& Target)
    {
        std::vector<std::string> Out;
        Client.GetOrQueryUserInfo(FVellAccountId{Ivy}, FVellAccountId::FromString(Wide(Target)),
                                  [&Out, &Platform](TAV_EResult Lookup, const FUserInfoRecord* Record)
                                  {
                                      // Runs inside the lookup's callback, because Record is
                                      // handed over as a bare pointer and is used nowhere else.
                                      ResolvePreferredDisplayNameStep(
                                          Platform, FProductUserId::FromString(u"puid-of-the-target"), Lookup, Record,
                                          [&Out](TAV_EResult Code, const TOptionalValue<FWideString>& Name) {
                                              // Joins code and name into one text such as
                                              // "TAV_Success jon", so that one comparison checks
                                              // both.
                                              Out.push_back(std::string(TAV_EResult_ToString(Code)) + " " +
                                                            (Name.IsSet() ? Narrow(*Name.GetValue()) : "-"));
                                          });
                                  });
        EXPECT_TRUE(Pump([&Out] { return !Out.empty(); })) << Target;
        // The decision must answer once. The return below still allows for no answer, since an
        // EXPECT does not stop the lambda.
        EXPECT_EQ(Out.size(), 1u) << Target;
        return Out.empty() ? std::string() : Out[0];
    };
    // No platform is preferred yet, so Jon's own name wins over his Steam one. Kim has none of her
    // own, and the PSN name steps in as the only one that her linked accounts offer.
    EXPECT_EQ(Decide(Accounts["jon"]), "TAV_Success jon");
    EXPECT_EQ(Decide(Accounts["kim"]), "TAV_Success Kim on PSN");
    EXPECT_TRUE(Logged(u"Assigning non-preferred identity type(2) sanitized display name as backup <Redacted>"));
    // Has to be asked before Steam is applied: the next decision logs just this phrase, and Seen
    // would keep it from then on.
    EXPECT_FALSE(Logged(u"has preferred account"));

    // Under Steam, Jon's Steam name wins; Kim's nameless Steam identity gives way to her PSN one.
    // (The generic sanitizer answered the names unchanged before Steam came.)
    ASSERT_TRUE(TavTest::ApplySteamOnTestRuntime(*Platforms[0], 0));
    // The same record as before. What changed is the platform, which makes the Steam identity the
    // preferred one.
    EXPECT_EQ(Decide(Accounts["jon"]), "TAV_Success Jon on Steam");
    EXPECT_TRUE(Logged(u"has preferred account(1) display name"));
    EXPECT_EQ(Decide(Accounts["kim"]), "TAV_Success Kim on PSN");

    // A player the backend does not know: the lookup's failure, unchanged, with its Error line.
    const std::string Unknown = Decide("feed00000000000000000000000000ff");
    // rfind with position 0 only looks at the start, so this is a prefix test: the code must not
    // be success, and which failure it is stays open.
    EXPECT_EQ(Unknown.rfind("TAV_Success", 0), std::string::npos) << Unknown;
    EXPECT_EQ(Unknown.substr(Unknown.size() - 2), " -");
    EXPECT_TRUE(Logged(u"ResolveToPreferredDisplayNameSanitized: UserInfo (") && Logged(u") lookup failed: TAV_"));
    // The calls to Logged above have gathered the lines in Seen. Kim's PSN name was chosen twice,
    // and the log has to carry its placeholder and not the name itself.
    for (const std::u16string& Line : Seen)
        EXPECT_EQ(Line.find(u"Kim on PSN"), std::u16string::npos) << Narrow(FWideString(Line.c_str()));
}
