/// \file The ProgressionSnapshot component through its exported functions, against the local test backend, in a
/// process of its own (the account-id registry is process-wide): ids, the caseless key merge and the text limits,
/// submits and deletes answered on a later tick, a change made during a submit, and logout.
#include "Sdk/Services/ProgressionSnapshot/ProgressionSnapshotClient.h"

#include "Core/Json/JsonVariant.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Messaging/MessagingTestSupport.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"
#include "tav_platform.h"
#include "tav_progression_snapshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::Narrow;
using TavTest::Wide;

// Init passes this id in the platform options and Stored() looks the user's pairs up under it, so
// both must keep using the same constant.
constexpr const char* Deployment = "snap-dep";

// The exports take plain C callbacks that cannot capture, so answers are appended to these
// process-wide vectors. A test recognises a new answer by the growth of a vector, which is why
// SetUp empties both. Pointers inside the records, such as ClientData, are compared but never
// followed.
std::vector<TAV_ProgressionSnapshot_SubmitSnapshotCallbackInfo> GSubmits;
std::vector<TAV_ProgressionSnapshot_DeleteSnapshotCallbackInfo> GDeletes;
void OnSubmit(const TAV_ProgressionSnapshot_SubmitSnapshotCallbackInfo* Info)
{
    GSubmits.push_back(*Info);
}
void OnDelete(const TAV_ProgressionSnapshot_DeleteSnapshotCallbackInfo* Info)
{
    GDeletes.push_back(*Info);
}

// Each test gets a fresh platform with one logged-in user and talks to it through the exported C
// functions. An answer travels from Tick through OnSubmit or OnDelete into the global vectors, so
// nothing arrives until Pump runs the platform. Stored() then asks the backend directly, which
// checks what was really sent, independent of the client's own state.
class ProgressionSnapshotClientTest : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite()
    {
        TavTest::FTestBackend::Get();
        // The registry lasts as long as the process, and FromString needs it. Asking IsReady first
        // lets the set-up run again in the same process without creating it a second time.
        ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create());
    }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        // One backend object serves the whole process, and the checks on Requests() and Stored()
        // count on starting from nothing.
        Backend().Clear();
        // The settings are in place before the platform is made. One retry on 503 with at most
        // 0.05 seconds of back-off stays far inside the 20 seconds Pump waits.
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n[BaseService]\nHttpRetryResponseCodes=503\n"
                   u"HttpRetryBackoffMaxSeconds=0.05\nHttpRetryLimit=1\n");
        GSubmits.clear();
        GDeletes.clear();
        Made = MakeShared<TavTest::FBackendPlatform>(
            std::map<std::string, std::string>{{"ProgressionSnapshot", "/progression"}}, std::nullopt);
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        Options.DeploymentId = Deployment;
        ASSERT_TRUE(Made->Init(u"Sample Game", u"1.0", 0, &Options));
        // The config state is set by hand, so the service calls do not depend on a configuration
        // being loaded first.
        Made->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        User = FProductUserId::FromString(u"5a1e0001");
        // The user is seeded with a token before the login change from 0 to 2 is relayed. The
        // reverse change, 2 to 0, is what the last step of the refusal test uses as logout.
        TavTest::SeedProductUser(*Made, User, "token-5a1e0001");
        Made->RelayConnectLoginStatusChanged(User, 0, 2);
    }
    void TearDown() override
    {
        // Order matters: the platform is shut down while it still exists, then this reference to
        // it is dropped, and only then is the HTTP module it worked with unloaded.
        Made->Shutdown();
        Made.Reset();
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }
    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }
    // The opaque C handle is the client's interface pointer under another type. It is fetched anew
    // for each call, so no handle outlives the platform of its test.
    TAV_HProgressionSnapshot Handle()
    {
        return reinterpret_cast<TAV_HProgressionSnapshot>(Made->GetInterface<FProgressionSnapshotClient>());
    }
    // Done is asked before the first tick, so a condition that already holds costs no tick. On a
    // timeout the result is false instead of a hang, and callers must check it. The steady clock
    // keeps the limit independent of changes to the system time, and the short sleep leaves the
    // backend time to answer.
    bool Pump(const std::function<bool()>& Done)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
        {
            Made->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Done();
    }
    uint32_t Begin()
    {
        const TAV_ProgressionSnapshot_BeginSnapshotOptions Options{1, User.Handle};
        // 99 is none of the ids the tests expect, so an export that reported success without
        // writing the id would be noticed.
        uint32_t Id = 99;
        EXPECT_EQ(TAV_ProgressionSnapshot_BeginSnapshot(Handle(), &Options, &Id), TAV_Success);
        return Id;
    }
    TAV_EResult Add(uint32_t Id, const char* Key, const char* Value)
    {
        // The leading 1 is the ApiVersion, as in the other option records here; the refusal test
        // sends 2 to get TAV_IncompatibleVersion.
        const TAV_ProgressionSnapshot_AddProgressionOptions Options{1, Id, Key, Value};
        return TAV_ProgressionSnapshot_AddProgression(Handle(), &Options);
    }
    // Starts a submit without ticking, so a test can change the snapshot while the submit is under
    // way. Options dies when this returns, long before the answer, so the client has to take what
    // it needs inside the call.
    void SubmitAsync(uint32_t Id)
    {
        const TAV_ProgressionSnapshot_SubmitSnapshotOptions Options{1, Id};
        TAV_ProgressionSnapshot_SubmitSnapshot(Handle(), &Options, this, &OnSubmit);
    }
    TAV_EResult Submit(uint32_t Id)
    {
        // Turns the asynchronous submit into a waiting one by counting answers. The first new
        // answer is taken as this submit's, so no other submit may be in flight. After a timeout
        // back() would be a stale answer or an access to an empty vector, hence the second size
        // check.
        const size_t Before = GSubmits.size();
        SubmitAsync(Id);
        EXPECT_EQ(GSubmits.size(), Before) << "never answered inside the call";
        EXPECT_TRUE(Pump([&] { return GSubmits.size() > Before; }));
        return GSubmits.size() > Before ? GSubmits.back().ResultCode : TAV_UnexpectedError;
    }
    // The stored pairs of the user as "key=value" texts.
    std::vector<std::string> Stored()
    {
        std::vector<std::string> Pairs;
        // The backend answers with deployment, then user, then an array of [key, value] arrays. If
        // no array is found there, the result stays empty, which is what the test expects after a
        // delete. Each entry must hold two strings, since both are read by index.
        const FJsonVariant All = TavTest::ParseWebJson(Backend().Control("GET", "/control/snapshots", ""));
        if (const FJsonElementArray* Entries = All.GetMember(Wide(Deployment)).GetMember(u"5a1e0001").GetArray())
        {
            for (const FJsonVariant& Entry : *Entries)
                Pairs.push_back(Narrow(*(*Entry.GetArray())[0].GetString()) + "=" +
                                Narrow(*(*Entry.GetArray())[1].GetString()));
        }
        return Pairs;
    }

    TavTest::FTestConfigStore Config{u"ProgressionSnapshotClientTest.ini"};
    TSharedPointer<TavTest::FBackendPlatform> Made;
    FProductUserId User;
};

TEST_F(ProgressionSnapshotClientTest, SubmitSendsMergedPairsAndAnswersOnALaterTick)
{
    const uint32_t First = Begin();
    EXPECT_EQ(First, 1u);
    EXPECT_EQ(Submit(First), TAV_NoChange) << "nothing added yet";
    // The request log shows that NoChange was decided locally: the callback ran, but no post went
    // out.
    EXPECT_TRUE(Backend().Requests().find("progression-post") == std::string::npos);

    ASSERT_EQ(Add(First, "Level", "3"), TAV_Success);
    ASSERT_EQ(Add(First, "zone", "north"), TAV_Success);
    ASSERT_EQ(Add(First, "LEVEL", "4"), TAV_Success) << "caseless: the first key text stays";
    ASSERT_EQ(Submit(First), TAV_Success);
    EXPECT_EQ(GSubmits.back().SnapshotId, First);
    EXPECT_EQ(GSubmits.back().ClientData, this);
    // Three adds leave two pairs: 4 replaces 3 under the spelling "Level", and the pair keeps its
    // place ahead of zone.
    EXPECT_EQ(Stored(), (std::vector<std::string>{"Level=4", "zone=north"}));
    EXPECT_EQ(Submit(First), TAV_NoChange) << "nothing changed since the successful submit";

    // A change made while a submit is in flight is not lost: the next submit sends it.
    ASSERT_EQ(Add(First, "zone", "south"), TAV_Success);
    SubmitAsync(First);
    ASSERT_EQ(Add(First, "gold", "12"), TAV_Success);
    // The fourth answer is the one awaited: NoChange, Success and NoChange came before it.
    ASSERT_TRUE(Pump([] { return GSubmits.size() == 4; }));
    EXPECT_EQ(GSubmits.back().ResultCode, TAV_Success);
    // Gold was added before the first tick and is still missing, so the pairs are taken when
    // SubmitSnapshot is called, not when an answer arrives.
    EXPECT_EQ(Stored(), (std::vector<std::string>{"Level=4", "zone=south"}));
    // The success of the earlier submit must not mark gold as sent, or this one would answer
    // NoChange.
    ASSERT_EQ(Submit(First), TAV_Success);
    EXPECT_EQ(Stored(), (std::vector<std::string>{"Level=4", "zone=south", "gold=12"}));

    // Ids are never reused; the stored snapshot goes with DeleteSnapshot, the local one stays open.
    const TAV_ProgressionSnapshot_EndSnapshotOptions End{1, First};
    ASSERT_EQ(TAV_ProgressionSnapshot_EndSnapshot(Handle(), &End), TAV_Success);
    EXPECT_EQ(Begin(), 2u);
    // Delete names a user, not a snapshot id, so it works although snapshot 1, which sent the
    // pairs, has already ended.
    const TAV_ProgressionSnapshot_DeleteSnapshotOptions Delete{1, User.Handle};
    TAV_ProgressionSnapshot_DeleteSnapshot(Handle(), &Delete, this, &OnDelete);
    EXPECT_TRUE(GDeletes.empty());
    ASSERT_TRUE(Pump([] { return !GDeletes.empty(); }));
    EXPECT_EQ(GDeletes[0].ResultCode, TAV_Success);
    EXPECT_EQ(GDeletes[0].LocalUserId, User.Handle);
    EXPECT_EQ(GDeletes[0].ClientData, this);
    EXPECT_TRUE(Stored().empty());
    EXPECT_TRUE(Made->GetComponent<FProgressionSnapshotClient>()->FindSnapshot(2));
}

TEST_F(ProgressionSnapshotClientTest, BadIdsTextsAndVersionsAreRefused)
{
    const uint32_t Id = Begin();
    // The limit is 128 characters, not bytes: TwoByte holds 128 characters in 256 bytes and is
    // accepted, while 129 one-byte characters are refused.
    const std::string Max(128, 'k');
    const std::string Over(129, 'k');
    std::string TwoByte;
    for (int Index = 0; Index < 128; ++Index)
        TwoByte += "\xC3\xA9";
    struct FCase
    {
        const char* Key;
        const char* Value;
        TAV_EResult Expected;
    };
    const FCase Cases[] = {
        {Max.c_str(), "v", TAV_Success},
        {TwoByte.c_str(), Max.c_str(), TAV_Success},
        {Over.c_str(), "v", TAV_InvalidParameters},
        {"k", Over.c_str(), TAV_InvalidParameters},
        {"", "v", TAV_InvalidParameters},
        {nullptr, "v", TAV_InvalidParameters},
        {"k", "", TAV_InvalidParameters},
        {"k", nullptr, TAV_InvalidParameters},
    };
    // Lengths are printed instead of the long texts; null counts as 0 because strlen must not be
    // given null.
    for (const FCase& Case : Cases)
        EXPECT_EQ(Add(Id, Case.Key, Case.Value), Case.Expected)
            << (Case.Key ? std::strlen(Case.Key) : 0) << " " << (Case.Value ? std::strlen(Case.Value) : 0);
    // Only the first two cases were stored, so a refused Add leaves nothing behind.
    EXPECT_EQ(Made->GetComponent<FProgressionSnapshotClient>()->FindSnapshot(Id)->Progressions.Num(), 2);

    // An unknown id: NotFound from Add and End, InvalidParameters from Submit on a later tick.
    EXPECT_EQ(Add(77, "k", "v"), TAV_NotFound);
    const TAV_ProgressionSnapshot_EndSnapshotOptions End{1, 77};
    EXPECT_EQ(TAV_ProgressionSnapshot_EndSnapshot(Handle(), &End), TAV_NotFound);
    EXPECT_EQ(Submit(77), TAV_InvalidParameters);
    EXPECT_EQ(GSubmits.back().SnapshotId, 77u);

    const TAV_ProgressionSnapshot_BeginSnapshotOptions Begin2{2, User.Handle};
    // Starting from 5 makes the later check for 0 meaningful: the refused call itself clears the
    // output.
    uint32_t Out = 5;
    EXPECT_EQ(TAV_ProgressionSnapshot_BeginSnapshot(Handle(), &Begin2, &Out), TAV_IncompatibleVersion);
    EXPECT_EQ(Out, 0u);
    // A well-formed id that never logged in. Only the failure is checked, not which code it gives.
    const FProductUserId Stranger = FProductUserId::FromString(u"0dd0dd");
    const TAV_ProgressionSnapshot_BeginSnapshotOptions ForStranger{1, Stranger.Handle};
    EXPECT_NE(TAV_ProgressionSnapshot_BeginSnapshot(Handle(), &ForStranger, &Out), TAV_Success);

    // The last id of the counter is handed out once; after it none is.
    Made->GetComponent<FProgressionSnapshotClient>()->SetNextSnapshotIdForTesting(0xFFFFFFFFu);
    EXPECT_EQ(Begin(), 0xFFFFFFFFu);
    const TAV_ProgressionSnapshot_BeginSnapshotOptions Again{1, User.Handle};
    EXPECT_EQ(TAV_ProgressionSnapshot_BeginSnapshot(Handle(), &Again, &Out),
              TAV_ProgressionSnapshot_SnapshotIdUnavailable);

    // Logout removes the user's snapshots.
    Made->RelayConnectLoginStatusChanged(User, 2, 0);
    // Id accepted two pairs earlier in this test, so NotFound now shows the effect of the logout.
    EXPECT_EQ(Add(Id, "k", "v"), TAV_NotFound);
}
} // namespace
