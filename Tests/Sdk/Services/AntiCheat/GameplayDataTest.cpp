/// \file The anti-cheat server's gameplay data through its exported functions: the store's checks, and what reaches
/// the local backend's gameplay-data socket, read there by its own decoder of the wire form.
#include "Core/Json/JsonVariant.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Services/AntiCheat/GameplayData/GameplayData_generated.h"
#include "Sdk/Services/AntiCheat/Server/AntiCheatServer.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"
#include "tav_anticheatserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::Wide;

// The time that the platform sees during these tests, in seconds. It is not reset between tests
// and only moves forward, so a test compares times with a value it read itself and not with 5000.
double GGameplayTestNow = 5000.0;
double GameplayTestSeconds()
{
    return GGameplayTestNow;
}

// Made-up addresses that serve only as identities for two players. No test code reads through
// them.
void* const GameplayVictim = reinterpret_cast<void*>(uintptr_t(0x5101));
void* const GameplayAttacker = reinterpret_cast<void*>(uintptr_t(0x5202));

double GameplayNumber(const FJsonVariant& Value, const char16_t* Member)
{
    // Starts at -1 so that a member the getter leaves alone does not pass for 0, which several
    // checks expect as a real value.
    double Number = -1;
    Value.GetMember(Member).TryGetDouble(Number);
    return Number;
}
std::string GameplayString(const FJsonVariant& Value, const char16_t* Member)
{
    FWideString Text;
    Value.GetMember(Member).TryGetString(Text);
    return TavTest::Narrow(Text);
}
// The field ids the backend found in the table's buffer.
std::vector<int> GameplayFields(const FJsonVariant& Table)
{
    std::vector<int> Out;
    // A table without the list gives an empty result, which the tests read as a table that carried
    // no fields.
    if (const FJsonElementArray* Items = Table.GetMember(u"_fields").GetArray())
    {
        for (const FJsonVariant& Item : *Items)
        {
            double Id = 0;
            Item.TryGetDouble(Id);
            Out.push_back(int(Id));
        }
    }
    return Out;
}
bool GameplayHasField(const FJsonVariant& Table, int Id)
{
    const std::vector<int> Fields = GameplayFields(Table);
    return std::find(Fields.begin(), Fields.end(), Id) != Fields.end();
}
// Returns a reference and not a copy, so the caller keeps the parsed document in a variable while
// it uses the list. A member that is missing or no array gives the shared empty list, which lets
// callers loop or count without a check.
const FJsonElementArray& GameplayList(const FJsonVariant& Value, const char16_t* Member)
{
    static const FJsonElementArray Empty;
    const FJsonElementArray* Items = Value.GetMember(Member).GetArray();
    return Items ? *Items : Empty;
}

// Runs a server platform on the test clock against the local backend. Tests act through the
// exported functions, drive time with Round or RunUntil, and then ask the backend over its control
// address what it received. Log lines are gathered separately, through TakeLines and HasLine.
class GameplayDataTest : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite()
    {
        TavTest::FTestBackend::Get();
        // The registry is shared by the whole process, so it is created only when nothing before
        // this suite has done so.
        ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create());
    }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        // What the backend recorded for an earlier test has to go first, since the tests count
        // messages and upgrades from the start.
        Backend().Clear();
        Backend().Control("POST", "/control/anticheat/gameplay/accept", "{\"token\":\"gameplay-token-for-tests\"}");
        // Installed before the platform is made, so that no part of it starts out on the real
        // time.
        FPlatformClockSeam::SetForTesting(&GameplayTestSeconds, nullptr);
        // The memory of what was logged once outlives a platform. Without this a line already
        // written in an earlier test would be missing where a test expects exactly one.
        FKessrow::ResetLogOnceForTesting();
        Config.Add(
            *Wide("[HTTP]\nAllowedDomains=127.0.0.1\n[AntiCheat]\nProtectionKey=" + std::string(64, '0') + "\n"));
        // The port is known only at run time, so the address is put together here. Its host is the
        // one listed in AllowedDomains above.
        Config.Add(*(FWideString(u"[AntiCheat.GameplayData]\nUrl=\"wss://127.0.0.1:") +
                     Wide(std::to_string(Backend().GetPort())) + u"/anticheat/gameplay\"\n"));
        Platform =
            MakeShared<TavTest::FBackendPlatform>(std::map<std::string, std::string>{{"AntiCheat", ""}}, std::nullopt);
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        Options.IsServer = TAV_TRUE;
        ASSERT_TRUE(Platform->Init(u"Sample Game", u"1.0", 0, &Options));
        // The config state and the credential are put in place by hand, with no requests to wait
        // for. The token is the same text that the backend was told to accept above.
        Platform->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        Platform->GetComponent<FConnectComponent>()->SetClientCredentialForTesting(
            FConnectClientCredential{EConnectTokenState::Valid, u"gameplay-token-for-tests"});
        // Both are plain pointers to the platform's component, one for the test hooks and one for
        // the exported functions. They must not be used once TearDown has released the platform.
        Server = Platform->GetComponent<FAntiCheatServer>().Get();
        Handle = reinterpret_cast<TAV_HAntiCheatServer>(Platform->GetInterface<FAntiCheatServer>());
        ASSERT_NE(Handle, nullptr);
        // A session needs both handlers bound.
        const TAV_AntiCheatServer_AddNotifyMessageToClientOptions MessageOptions{1};
        const TAV_AntiCheatServer_AddNotifyClientActionRequiredOptions ActionOptions{1};
        ASSERT_NE(TAV_AntiCheatServer_AddNotifyMessageToClient(
                      Handle, &MessageOptions, nullptr, [](const TAV_AntiCheatServer_MessageToClientCallbackInfo*) {}),
                  0u);
        ASSERT_NE(
            TAV_AntiCheatServer_AddNotifyClientActionRequired(
                Handle, &ActionOptions, nullptr, [](const TAV_AntiCheatServer_ClientActionRequiredCallbackInfo*) {}),
            0u);
    }
    void TearDown() override
    {
        FPlatformClockSeam::SetForTesting(nullptr, nullptr);
        // GoogleTest runs TearDown even when an assertion stopped SetUp, so the platform may not
        // exist yet.
        if (Platform)
            Platform->Shutdown();
        Platform.Reset();
        // A closed socket's last messages reach the backend ahead of its close: wait for it, so that none of them
        // lands after the next test cleared the backend.
        for (int32 Try = 0; Try < 100 && GameplayNumber(Received(), u"open") != 0; ++Try)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }
    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }

    TAV_EResult Begin(bool bGameplayData)
    {
        // The name given here comes back as server_name in SessionStart.
        const TAV_AntiCheatServer_BeginSessionOptions Options{3, 10, "match-7", bGameplayData ? 1 : 0, nullptr};
        return TAV_AntiCheatServer_BeginSession(Handle, &Options);
    }
    TAV_EResult End()
    {
        const TAV_AntiCheatServer_EndSessionOptions Options{1};
        return TAV_AntiCheatServer_EndSession(Handle, &Options);
    }
    TAV_EResult Register(void* Client, const char* Account)
    {
        // The backend later reports these two choices as client_type 1 and client_platform 3.
        const TAV_AntiCheatServer_RegisterClientOptions Options{
            1, Client, TAV_ACCCT_UnprotectedClient, TAV_ACCCP_Linux, Account, nullptr, nullptr};
        return TAV_AntiCheatServer_RegisterClient(Handle, &Options);
    }
    // The clock moves by Step, the platform ticks, and a little real time passes for the backend.
    void Round(double Step)
    {
        // The clock has to move before the tick, because the tick is what acts on the time that
        // has passed.
        GGameplayTestNow += Step;
        Platform->Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Plays rounds until Done holds or 15 s of real time are over. Step is test time per round: at
    // 5.0 a wait of 120 s takes 24 rounds, which sleep only about 48 ms. Done is called again for
    // the result, so it must give the same answer twice and may run many times.
    bool RunUntil(const std::function<bool()>& Done, double Step = 0.05)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
            Round(Step);
        return Done();
    }
    FJsonVariant Received() const
    {
        // Fetches the backend's whole record anew with each call. The result is a picture of that
        // moment and does not grow.
        return TavTest::ParseWebJson(Backend().Control("GET", "/control/anticheat/gameplay", ""));
    }
    // The decoded messages of a type, in arrival order.
    std::vector<FJsonVariant> MessagesOf(const char* Type) const
    {
        // The messages are copied out, so the result stays usable after the document they came
        // from is gone. Two calls in one expression may see different lists.
        std::vector<FJsonVariant> Out;
        const FJsonVariant All = Received();
        for (const FJsonVariant& Message : GameplayList(All, u"messages"))
        {
            if (GameplayString(Message, u"type") == Type)
                Out.push_back(Message);
        }
        return Out;
    }
    // Counts connection attempts and not open connections: an upgrade that the backend refuses is
    // included.
    size_t UpgradeCount() const
    {
        const FJsonVariant All = Received();
        return size_t(GameplayList(All, u"upgrades").Num());
    }
    // Looks for part of a line, and only in lines that TakeLines has already gathered.
    bool HasLine(const std::u16string& Text)
    {
        for (const std::u16string& Line : Lines)
        {
            if (Line.find(Text) != std::u16string::npos)
                return true;
        }
        return false;
    }
    // Adds to the lines kept so far and clears nothing. A condition that calls this in every round
    // therefore still finds a line that an earlier round took.
    void TakeLines()
    {
        for (std::u16string& Line : TakeCategoryTexts("LogTAVAntiCheat"))
            Lines.push_back(std::move(Line));
    }

    // Declared ahead of the platform, so that it is destroyed after it.
    TavTest::FTestConfigStore Config{u"GameplayDataTest.ini"};
    TSharedPointer<TavTest::FBackendPlatform> Platform;
    FAntiCheatServer* Server = nullptr;
    TAV_HAntiCheatServer Handle = nullptr;
    std::vector<std::u16string> Lines;
};

// The rows share one server and run in order. The last two depend on it: one registers 0x10000000,
// the next must be refused for using the same id.
TEST_F(GameplayDataTest, RegisterEventChecksEachFieldAndLocksAtTheFirstGameplaySession)
{
    // One more than the 12 allowed, so that the row with a count of 13 still points at real
    // elements.
    TAV_AntiCheatCommon_RegisterEventParamDef Params[13];
    for (auto& Param : Params)
        Param = {"Value_1-a", TAV_ACCEPT_UInt32};
    struct FCase
    {
        uint32_t EventId;
        const char* Name;
        uint32_t Count;
        // Replaces the type of the first parameter for the row; the other parameters keep the type
        // set above.
        int32_t FirstType;
        TAV_EResult Expected;
        // Part of the line the row must log, or null for the row that succeeds and is not checked
        // for text.
        const char16_t* Text;
    } Cases[] = {
        {0x0FFFFFFF, "Shot", 0, 3, TAV_InvalidParameters, u"EventId reason: must be >= "},
        {0x10000001, "", 0, 3, TAV_InvalidParameters, u"EventName reason: must not be empty or null"},
        {0x10000001, "Has Blank", 0, 3, TAV_InvalidParameters, u"EventName reason: must contain only characters"},
        {0x10000001, "N\xC3\xA4me", 0, 3, TAV_InvalidParameters, u"EventName reason: must contain only characters"},
        {0x10000001, "Shot", 13, 3, TAV_InvalidParameters,
         u"Invalid parameter range TAV_AntiCheatCommon_RegisterEventOptions.ParamDefsCount (13), expected (0) to "
         u"(12) "},
        {0x10000001, "Shot", 1, 0, TAV_InvalidParameters,
         u"ParamDefs[i].ParamType reason: must not be TAV_ACCEPT_Invalid"},
        {0x10000000, "Shot_1-x", 12, 9, TAV_Success, nullptr},
        {0x10000000, "Again", 0, 3, TAV_InvalidParameters, u"EventId 268435456 already exists"},
    };
    // The ids sit at the lower limit: 0x0FFFFFFF is one below 0x10000000, which is the 268435456
    // named in the last text.
    for (const FCase& Case : Cases)
    {
        Params[0].ParamType = Case.FirstType;
        const TAV_AntiCheatCommon_RegisterEventOptions Options{1,          Case.EventId, Case.Name, TAV_ACCET_GameEvent,
                                                               Case.Count, Params};
        EXPECT_EQ(TAV_AntiCheatServer_RegisterEvent(Handle, &Options), Case.Expected) << Case.Name;
        TakeLines();
        if (Case.Text)
            EXPECT_TRUE(HasLine(Case.Text)) << TavTest::Narrow(FWideString(Case.Text));
        // Without this the text of one row could satisfy the check of the next, as two rows share
        // the same wording.
        Lines.clear();
    }

    // A session without gameplay data locks nothing; one with it locks registration for good.
    ASSERT_EQ(Begin(false), TAV_Success);
    // Registered while the session is running, which shows that only the gameplay flag matters and
    // not the session itself.
    const TAV_AntiCheatCommon_RegisterEventOptions Late{1, 0x10000002, "Late", TAV_ACCET_PlayerEvent, 0, nullptr};
    EXPECT_EQ(TAV_AntiCheatServer_RegisterEvent(Handle, &Late), TAV_Success);
    ASSERT_EQ(End(), TAV_Success);
    ASSERT_EQ(Begin(true), TAV_Success);
    ASSERT_EQ(End(), TAV_Success);
    const TAV_AntiCheatCommon_RegisterEventOptions After{1, 0x10000003, "After", TAV_ACCET_GameEvent, 0, nullptr};
    // The session is over by now and the call is still refused, so ending a session does not
    // unlock registration.
    EXPECT_EQ(TAV_AntiCheatServer_RegisterEvent(Handle, &After), TAV_InvalidState);
    TakeLines();
    EXPECT_TRUE(HasLine(u"RegisterEvent cannot be called after BeginSession"));
}

TEST_F(GameplayDataTest, LogCallsOutsideAGameplaySessionAreRefusedAndSaySoOnce)
{
    const TAV_AntiCheatCommon_LogPlayerSpawnOptions Spawn{1, GameplayVictim, 1, 2};
    EXPECT_EQ(TAV_AntiCheatServer_LogPlayerSpawn(Handle, &Spawn), TAV_NotConfigured);
    EXPECT_EQ(TAV_AntiCheatServer_LogPlayerSpawn(Handle, &Spawn), TAV_NotConfigured);
    TakeLines();
    // Compares whole lines. Two refused calls must leave one, so both a second line and a changed
    // wording fail here.
    EXPECT_EQ(
        std::count(Lines.begin(), Lines.end(), u"[GameplayData] LogPlayerSpawn called while no session is active"), 1);

    // Without gameplay data the other text, once too.
    ASSERT_EQ(Begin(false), TAV_Success);
    // Uses another function than the part above, so the line counted here cannot come from its
    // calls.
    const TAV_AntiCheatCommon_LogPlayerDespawnOptions Despawn{1, GameplayVictim};
    EXPECT_EQ(TAV_AntiCheatServer_LogPlayerDespawn(Handle, &Despawn), TAV_NotConfigured);
    EXPECT_EQ(TAV_AntiCheatServer_LogPlayerDespawn(Handle, &Despawn), TAV_NotConfigured);
    TakeLines();
    EXPECT_EQ(std::count(Lines.begin(), Lines.end(),
                         u"[GameplayData] LogPlayerDespawn called with bEnableGameplayData false"),
              1);
    ASSERT_EQ(End(), TAV_Success);

    const TAV_AntiCheatCommon_Vec3f V3{1, 2, 3};
    const TAV_AntiCheatCommon_Vec4f V4{4, 5, 6, 7};
    const TAV_AntiCheatCommon_LogPlayerTickOptions OldTick{1, GameplayVictim, &V3, &V4, 0, 1.0f, 1};
    // The outdated version is not reported yet: without a session the call stops at NotConfigured.
    // The same record gets IncompatibleVersion once the session below has begun.
    EXPECT_EQ(TAV_AntiCheatServer_LogPlayerTick(Handle, &OldTick), TAV_NotConfigured);
    ASSERT_EQ(Begin(true), TAV_Success);
    // Version 1 passes the entry check and fails the store's; bad records and null options get their codes.
    EXPECT_EQ(TAV_AntiCheatServer_LogPlayerTick(Handle, &OldTick), TAV_IncompatibleVersion);
    // A version the store accepts, so that the null Vec4f is what it refuses.
    const TAV_AntiCheatCommon_LogPlayerTickOptions NoVector{2, GameplayVictim, &V3, nullptr, 0, 1.0f, 1};
    EXPECT_EQ(TAV_AntiCheatServer_LogPlayerTick(Handle, &NoVector), TAV_InvalidParameters);
    // One version above the accepted 2, with complete vectors, so that only the version can be at
    // fault.
    const TAV_AntiCheatCommon_LogPlayerTickOptions Future{3, GameplayVictim, &V3, &V4, 0, 1.0f, 1};
    EXPECT_EQ(TAV_AntiCheatServer_LogPlayerTick(Handle, &Future), TAV_IncompatibleVersion);
    EXPECT_EQ(TAV_AntiCheatServer_LogPlayerTick(Handle, nullptr), TAV_InvalidParameters);
    // Zeroed first, so what is not set below stays null or 0, AttackerVector4 and DamageResultKind
    // among them. The record that the next test logs sets both and succeeds.
    TAV_AntiCheatCommon_LogPlayerTakeDamageOptions Damage{};
    Damage.ApiVersion = 3;
    Damage.VictimHandle = GameplayVictim;
    Damage.VictimVector3 = &V3;
    Damage.VictimVector4 = &V4;
    Damage.DamageSourceKind = 1;
    Damage.AttackerHandle = GameplayAttacker;
    Damage.AttackerVector3 = &V3;
    EXPECT_EQ(TAV_AntiCheatServer_LogPlayerTakeDamage(Handle, &Damage), TAV_InvalidParameters);
    // Unregistered players are not an error.
    EXPECT_EQ(TAV_AntiCheatServer_LogPlayerSpawn(Handle, &Spawn), TAV_Success);
    // This id is registered in the test above, but each test has its own platform, so it is
    // unknown here.
    const TAV_AntiCheatCommon_LogEventOptions Unknown{1, nullptr, 0x10000000, 0, nullptr};
    EXPECT_EQ(TAV_AntiCheatServer_LogEvent(Handle, &Unknown), TAV_NotConfigured);
}

// One session is followed from connect to removal. The backend keeps all messages, so the later
// parts count on top of what the earlier ones caused, and the order of the parts matters.
TEST_F(GameplayDataTest, TheBackendReceivesSessionStartPlayersAndSnapshotsOfTheLoggedRecords)
{
    // The third type, 9, is outside the known range on purpose. Registration accepts it, and the
    // checks below follow what becomes of it in the definition and in a logged value.
    const TAV_AntiCheatCommon_RegisterEventParamDef Defs[] = {{"Label", TAV_ACCEPT_String}, {"Count", 3}, {"Odd", 9}};
    const TAV_AntiCheatCommon_RegisterEventOptions Event{1, 0x10000010, "Reload", TAV_ACCET_PlayerEvent, 3, Defs};
    ASSERT_EQ(TAV_AntiCheatServer_RegisterEvent(Handle, &Event), TAV_Success);
    // Record times count from the start of the session. The clock does not move between this line
    // and Begin, so the two agree exactly.
    const double SessionAt = GGameplayTestNow;
    ASSERT_EQ(Begin(true), TAV_Success);
    // The players are registered only after this, so that the list sent at connect is empty. The
    // end of the test relies on that.
    ASSERT_TRUE(RunUntil([&] { return !MessagesOf("SessionStart").empty(); })) << "no SessionStart";
    ASSERT_EQ(Register(GameplayVictim, "victim-account"), TAV_Success);
    ASSERT_EQ(Register(GameplayAttacker, "attacker-account"), TAV_Success);
    // Sent after the registration, so that it shows up as a change to one player and not as part
    // of the player being added.
    const TAV_AntiCheatCommon_SetClientDetailsOptions Details{1, GameplayAttacker, 1, 2};
    ASSERT_EQ(TAV_AntiCheatServer_SetClientDetails(Handle, &Details), TAV_Success);

    // SessionStart: protocol_version 2 and nothing else that equals its default.
    const FJsonVariant Start = MessagesOf("SessionStart").front();
    const FJsonVariant& Body = Start.GetMember(u"message");
    EXPECT_EQ(GameplayNumber(Body, u"protocol_version"), 2);
    // The ids 1 and 2 are absent because a field equal to its default is left out of the table.
    EXPECT_EQ(GameplayFields(Body), (std::vector<int>{0, 3, 4, 5}));
    EXPECT_EQ(GameplayString(Body, u"server_name"), "match-7");
    // Only the length is fixed here. The reconnect test checks that the value stays the same
    // within a session.
    EXPECT_EQ(GameplayString(Body, u"instance_id").size(), 32u);
    const FJsonElementArray& Events = GameplayList(Body, u"events");
    ASSERT_EQ(size_t(Events.Num()), 1u);
    const FJsonElementArray& ParamDefs = GameplayList(Events[0], u"params");
    ASSERT_EQ(size_t(ParamDefs.Num()), 3u);
    // Only the name, id 1, is present. The odd type turns into 0, which is not the default, and so
    // the third definition has id 0 as well.
    EXPECT_EQ(GameplayFields(ParamDefs[1]), (std::vector<int>{1})) << "type 3 is the default";
    EXPECT_EQ(GameplayNumber(ParamDefs[2], u"param_type"), 0) << "type 9 is written as 0";
    EXPECT_EQ(GameplayFields(ParamDefs[2]), (std::vector<int>{0, 1}));
    EXPECT_EQ(GameplayNumber(Start.GetMember(u"envelope"), u"compression"), 1);

    // Records: five spawns keep the last four; two ticks 10 ms apart keep one; a kill sends a type-2 snapshot.
    for (uint32_t Index = 1; Index <= 5; ++Index)
    {
        const TAV_AntiCheatCommon_LogPlayerSpawnOptions Spawn{1, GameplayVictim, Index, 100 + Index};
        ASSERT_EQ(TAV_AntiCheatServer_LogPlayerSpawn(Handle, &Spawn), TAV_Success);
    }
    const TAV_AntiCheatCommon_Vec3f V3{1, 2, 3};
    const TAV_AntiCheatCommon_Vec4f V4{4, 5, 6, 7};
    // The 100.0 and the 9 are chosen for the checks below: the first equals a default and is left
    // out, the second is outside 1 to 7 and is sent as 0.
    const TAV_AntiCheatCommon_LogPlayerTickOptions Tick{2, GameplayVictim, &V3, &V4, 1, 100.0f, 9};
    ASSERT_EQ(TAV_AntiCheatServer_LogPlayerTick(Handle, &Tick), TAV_Success);
    GGameplayTestNow += 0.01;
    // Succeeds although the record is not kept: a tick that comes too soon is no error for the
    // caller.
    ASSERT_EQ(TAV_AntiCheatServer_LogPlayerTick(Handle, &Tick), TAV_Success);
    TAV_AntiCheatCommon_LogEventParamValue Values[3] = {};
    Values[0].ParamValueType = TAV_ACCEPT_String;
    // 52 bytes long. The backend must see the first 39, which end at the 8 of the fourth run of
    // digits.
    Values[0].ParamValue.String = "0123456789012345678901234567890123456789_fifty_bytes";
    Values[1].ParamValueType = 3;
    Values[1].ParamValue.UInt32 = 77;
    // Matches the registered 9, so the event is taken even though the type itself is unknown.
    Values[2].ParamValueType = 9;
    const TAV_AntiCheatCommon_LogEventOptions Logged{1, GameplayVictim, 0x10000010, 3, Values};
    ASSERT_EQ(TAV_AntiCheatServer_LogEvent(Handle, &Logged), TAV_Success);
    // Now differs from the registered 9 and the whole event is refused. The snapshot must
    // therefore hold one event and not two.
    Values[2].ParamValueType = 3;
    EXPECT_EQ(TAV_AntiCheatServer_LogEvent(Handle, &Logged), TAV_InvalidParameters);
    // The values still have the wrong type, so the NotFound shows that the player is looked up
    // before the types are compared. A spawn of an unregistered player, by contrast, reports
    // success.
    const TAV_AntiCheatCommon_LogEventOptions Stranger{1, reinterpret_cast<void*>(uintptr_t(0x77)), 0x10000010, 3,
                                                       Values};
    EXPECT_EQ(TAV_AntiCheatServer_LogEvent(Handle, &Stranger), TAV_NotFound);
    // The name has 27 characters, of which the first 16, "a-weapon-name-of", reach the backend.
    const TAV_AntiCheatCommon_LogPlayerUseWeaponData Weapon{
        GameplayAttacker, &V3, &V4, 1, 0, "a-weapon-name-of-twenty-two"};
    TAV_AntiCheatCommon_LogPlayerTakeDamageOptions Damage{};
    Damage.ApiVersion = 2;
    Damage.VictimHandle = GameplayVictim;
    Damage.VictimVector3 = &V3;
    Damage.VictimVector4 = &V4;
    Damage.AttackerHandle = GameplayAttacker;
    Damage.AttackerVector3 = &V3;
    Damage.AttackerVector4 = &V4;
    // Set to false on purpose: the field must still be present in the table, as the check on id 3
    // shows.
    Damage.bDamageFlagB = 0;
    Damage.DamageValue = 55;
    Damage.DamageSourceKind = 1;
    Damage.DamageResultKind = 1;
    Damage.WeaponUseData = &Weapon;
    Damage.WeaponTimeOffsetMs = 3;
    // A fraction finer than a millisecond, so that the check on time_ms can tell cutting off from
    // keeping the fraction.
    GGameplayTestNow += 0.5123456;
    const double DamageAt = GGameplayTestNow;
    ASSERT_EQ(TAV_AntiCheatServer_LogPlayerTakeDamage(Handle, &Damage), TAV_Success);

    // Two are needed, the one the kill asks for and a periodic one. Either may come first, so the
    // loop below picks them by type.
    ASSERT_TRUE(RunUntil([&] { return !MessagesOf("Snapshot").empty() && MessagesOf("Snapshot").size() >= 2; }))
        << "no snapshots";
    const std::vector<FJsonVariant> Snapshots = MessagesOf("Snapshot");
    const FJsonVariant* Kill = nullptr;
    const FJsonVariant* Periodic = nullptr;
    // The pointers refer to elements of Snapshots, which is const and so keeps them valid to the
    // end of the test.
    for (const FJsonVariant& Snapshot : Snapshots)
    {
        const double Type = GameplayNumber(Snapshot.GetMember(u"message"), u"snapshot_type");
        if (Type == 2 && !Kill)
            Kill = &Snapshot;
        if (Type == 1 && !Periodic)
            Periodic = &Snapshot;
    }
    // Both are dereferenced below, so the test cannot go on without them.
    ASSERT_TRUE(Kill && Periodic);

    // The kill: victim then attacker, the whole history of the last 7 s, newest first.
    const FJsonVariant& KillBody = Kill->GetMember(u"message");
    const FJsonElementArray& KillPlayers = GameplayList(KillBody, u"players");
    ASSERT_EQ(size_t(KillPlayers.Num()), 2u);
    const FJsonElementArray& Spawns = GameplayList(KillPlayers[0], u"spawns");
    ASSERT_EQ(size_t(Spawns.Num()), 4u);
    // The values must be 5, 4, 3 and 2; spawn 1 was pushed out by the fifth.
    for (size_t Index = 0; Index < 4; ++Index)
        EXPECT_EQ(GameplayNumber(Spawns[Index], u"spawn_value_a"), double(5 - Index));
    EXPECT_EQ(size_t(GameplayList(KillPlayers[0], u"ticks").Num()), 1u);
    const FJsonVariant& Record = GameplayList(KillPlayers[0], u"ticks")[0];
    EXPECT_FALSE(GameplayHasField(Record, 4)) << "player_float 100.0 is the default";
    EXPECT_EQ(GameplayNumber(Record, u"player_value"), 0) << "values outside 1 to 7 are sent as 0";
    const FJsonElementArray& Damages = GameplayList(KillPlayers[0], u"damages");
    ASSERT_EQ(size_t(Damages.Num()), 1u);
    const FJsonVariant& Hit = Damages[0];
    EXPECT_TRUE(GameplayHasField(Hit, 3)) << "damage_flag_b false is written";
    EXPECT_FALSE(GameplayHasField(Hit, 8)) << "source kind 1 is the default";
    EXPECT_FALSE(GameplayHasField(Hit, 16)) << "no extra vector";
    EXPECT_EQ(GameplayNumber(Hit, u"damage_value"), 55);
    const double HitTime = GameplayNumber(Hit, u"time_ms");
    // Seconds become units of 100 ns, rounded to the nearest, and then whole milliseconds with the
    // rest cut off. An elapsed 0.5123456 s gives 5123456 units, then 512.3456, then 512.
    EXPECT_EQ(HitTime, std::trunc(std::trunc((DamageAt - SessionAt) * 1e7 + 0.5) * 0.0001));
    const FJsonVariant& Used = Hit.GetMember(u"weapon_use");
    EXPECT_EQ(GameplayString(Used, u"weapon_name"), "a-weapon-name-of");
    // The offset of 3 ms given with the damage is taken from the time of the hit.
    EXPECT_EQ(GameplayNumber(Used, u"time_ms"), HitTime - 3);
    const FJsonElementArray& PlayerEvents = GameplayList(KillPlayers[0], u"events");
    // The refused call and the one for the unknown player left nothing behind.
    ASSERT_EQ(size_t(PlayerEvents.Num()), 1u);
    const FJsonElementArray& Params = GameplayList(PlayerEvents[0], u"params");
    ASSERT_EQ(size_t(Params.Num()), 3u);
    EXPECT_EQ(GameplayString(Params[0].GetMember(u"value"), u"value"), "012345678901234567890123456789012345678");
    EXPECT_EQ(GameplayNumber(Params[1].GetMember(u"value"), u"value"), 77);
    EXPECT_TRUE(GameplayFields(Params[2]).empty()) << "a type outside 1 to 8 carries neither field";

    // The periodic snapshot carries each player with at most its newest tick; the next one only newer records.
    const FJsonVariant& PeriodicBody = Periodic->GetMember(u"message");
    EXPECT_EQ(size_t(GameplayList(PeriodicBody, u"players").Num()), 2u);
    // Nothing is logged while waiting for one more snapshot, so the newest can hold no records.
    // The step of a quarter second makes test time pass faster.
    ASSERT_TRUE(RunUntil([&] { return MessagesOf("Snapshot").size() >= Snapshots.size() + 1; }, 0.25));
    const FJsonVariant Later = MessagesOf("Snapshot").back();
    // Both players are still listed, each with its number alone.
    for (const FJsonVariant& Player : GameplayList(Later.GetMember(u"message"), u"players"))
        EXPECT_EQ(GameplayFields(Player), (std::vector<int>{0})) << "nothing new since the previous snapshot";

    // The players: both added with their accounts.
    size_t Added = 0;
    // Adds up over all messages, since the two players may arrive together or one by one. The
    // empty list from the connect adds 0.
    for (const FJsonVariant& List : MessagesOf("PlayersAdded"))
        Added += size_t(GameplayList(List.GetMember(u"message"), u"players").Num());
    EXPECT_EQ(Added, 2u);
    const std::vector<FJsonVariant> Updated = MessagesOf("PlayersUpdated");
    // Exactly one, which shows that registering alone causes no update.
    ASSERT_EQ(Updated.size(), 1u);
    const FJsonElementArray& Changed = GameplayList(Updated[0].GetMember(u"message"), u"players");
    // The victim did not change and must not be listed.
    ASSERT_EQ(Changed.Num(), 1);
    EXPECT_EQ(GameplayString(Changed[0], u"account_id"), "attacker-account");
    EXPECT_EQ(GameplayNumber(Changed[0], u"client_detail_flags"), 1);
    EXPECT_EQ(GameplayNumber(Changed[0], u"client_input_kind"), 2);
    EXPECT_EQ(GameplayNumber(Changed[0], u"client_type"), 1);
    EXPECT_EQ(GameplayNumber(Changed[0], u"client_platform"), 3);

    // Eight quiet seconds later a damage snapshot of the victim finds nothing in its 7-s window.
    for (int Step = 0; Step < 8; ++Step)
        Round(1.0);
    // Snapshots before this index are skipped in the search below. Periodic ones may still follow,
    // so that search also checks the type.
    const size_t Seen = MessagesOf("Snapshot").size();
    TArray<void*> Victims;
    Victims.Add(GameplayVictim);
    // Asks for the snapshot directly. Logging another damage would put a fresh record into the
    // window that has to be empty.
    Server->GetKessrowForTesting().RequestImmediateSnapshot(3, Victims);
    // Points into After, which each call of the condition refills. RunUntil calls the condition
    // once more after it held, and that call sets the pointer again, so it ends up on an element
    // of the final list.
    const FJsonVariant* Quiet = nullptr;
    std::vector<FJsonVariant> After;
    ASSERT_TRUE(RunUntil(
        [&]
        {
            After = MessagesOf("Snapshot");
            for (size_t Index = Seen; Index < After.size(); ++Index)
            {
                if (GameplayNumber(After[Index].GetMember(u"message"), u"snapshot_type") == 3)
                    Quiet = &After[Index];
            }
            return Quiet != nullptr;
        }));
    const FJsonVariant& QuietBody = Quiet->GetMember(u"message");
    // With no record found there is no window to describe, so all four values are 0. The player
    // that was asked for is listed all the same, with only its number.
    for (const char16_t* Field : {u"window_ms", u"window_start_ms", u"window_ticks", u"window_start_tick"})
        EXPECT_EQ(GameplayNumber(QuietBody, Field), 0) << TavTest::Narrow(FWideString(Field));
    ASSERT_EQ(GameplayList(QuietBody, u"players").Num(), 1);
    EXPECT_EQ(GameplayFields(GameplayList(QuietBody, u"players")[0]), (std::vector<int>{0}));

    // The list at connect had nobody: a table with no fields. A removal names the player's number.
    EXPECT_TRUE(GameplayFields(MessagesOf("PlayersAdded").front().GetMember(u"message")).empty());
    // Read before the player leaves, to be compared with the number in the removal.
    const double VictimNumber = GameplayNumber(GameplayList(QuietBody, u"players")[0], u"player_number");
    const TAV_AntiCheatServer_UnregisterClientOptions Leave{1, GameplayVictim};
    ASSERT_EQ(TAV_AntiCheatServer_UnregisterClient(Handle, &Leave), TAV_Success);
    ASSERT_TRUE(RunUntil([&] { return !MessagesOf("PlayersRemoved").empty(); }));
    const std::vector<FJsonVariant> Removed = MessagesOf("PlayersRemoved");
    const FJsonElementArray& Numbers = GameplayList(Removed.front().GetMember(u"message"), u"player_numbers");
    ASSERT_EQ(Numbers.Num(), 1);
    double Number = 0;
    Numbers[0].TryGetDouble(Number);
    EXPECT_EQ(Number, VictimNumber);
    ASSERT_EQ(End(), TAV_Success);
}

// Each status in the refusal list answers one attempt, in order. The test moves the clock from
// wait to wait and tells the failures apart by the line each of them logs.
TEST_F(GameplayDataTest, TheChannelAnswersPingsAndReconnectsAfterRefusals)
{
    ASSERT_EQ(Begin(true), TAV_Success);
    ASSERT_TRUE(RunUntil([&] { return !MessagesOf("SessionStart").empty(); }));
    Backend().Control("POST", "/control/anticheat/gameplay/send", "{\"ping\":42}");
    // The rounds are needed for the answer too, since the platform is driven by its ticks.
    ASSERT_TRUE(RunUntil([&] { return !MessagesOf("PingPong").empty(); }));
    const FJsonVariant Pong = MessagesOf("PingPong").front();
    // Compression 0 has to be written out. An envelope without the field is not read as
    // uncompressed, as the decoder test at the end shows.
    EXPECT_EQ(GameplayFields(Pong.GetMember(u"envelope")), (std::vector<int>{1, 2})) << "compression 0 present";
    EXPECT_EQ(GameplayNumber(Pong.GetMember(u"envelope"), u"compression"), 0);
    EXPECT_EQ(GameplayNumber(Pong.GetMember(u"message"), u"identifier"), 42);
    Backend().Control("POST", "/control/anticheat/gameplay/send", "{\"ping\":0}");
    ASSERT_TRUE(RunUntil([&] { return MessagesOf("PingPong").size() == 2; }));
    // The number 0 equals its default and is left out, so id 0 is all that remains.
    EXPECT_EQ(GameplayFields(MessagesOf("PingPong")[1].GetMember(u"message")), (std::vector<int>{0}))
        << "a pong for 0 carries only is_pong";

    // An oversized frame is dropped; a backend error is logged.
    Backend().Control("POST", "/control/anticheat/gameplay/send", "{\"error\":\"slow down\"}");
    // Gathers the log in each round, because the line appears only when a tick has handled the
    // frame.
    ASSERT_TRUE(RunUntil(
        [&]
        {
            TakeLines();
            return HasLine(u"[GameplayData] Backend error: slow down");
        }));

    // Closed by the backend, refused with 401, then 503: each failure waits 120 s for the next attempt.
    Backend().Control("POST", "/control/anticheat/gameplay/refuse", "{\"statuses\":[401,503,400]}");
    // Includes the upgrade that opened the present connection, so the attempts below are counted
    // relative to it.
    const size_t Before = UpgradeCount();
    Backend().Control("POST", "/control/anticheat/gameplay/close", "{\"code\":1001}");
    // The wait for the next attempt starts when the client notices the close, so the quiet rounds
    // must not begin earlier.
    ASSERT_TRUE(RunUntil([&] { return !Server->GetKessrowForTesting().IsChannelConnected(); }));
    // The loop variable hides the method of the same name, hence the explicit this. Twenty rounds
    // of 5 s make 100 s, still short of the 120 s.
    for (int Round = 0; Round < 20; ++Round)
        this->Round(5.0);
    EXPECT_EQ(UpgradeCount(), Before) << "no attempt within 100 s";
    // Steps of 5 s reach the end of the wait a few rounds later. This attempt gets the 401 and
    // logs an authorisation failure.
    ASSERT_TRUE(RunUntil([&] { return UpgradeCount() == Before + 1; }, 5.0));
    ASSERT_TRUE(RunUntil(
        [&]
        {
            TakeLines();
            return HasLine(u"[GameplayData] ConnectTask failed with TAV_InvalidAuth");
        }));
    // The 503 counts as having no connection, and the attempt after it, with 400, as an unexpected
    // error. Both follow a full wait of their own.
    ASSERT_TRUE(RunUntil([&] { return UpgradeCount() == Before + 2; }, 5.0));
    ASSERT_TRUE(RunUntil(
        [&]
        {
            TakeLines();
            return HasLine(u"[GameplayData] ConnectTask failed with TAV_NoConnection");
        }));
    ASSERT_TRUE(RunUntil([&] { return UpgradeCount() == Before + 3; }, 5.0));
    ASSERT_TRUE(RunUntil(
        [&]
        {
            TakeLines();
            return HasLine(u"[GameplayData] ConnectTask failed with TAV_UnexpectedError");
        }));
    // The refusals are used up, so the fourth attempt is accepted.
    ASSERT_TRUE(RunUntil([&] { return Server->GetKessrowForTesting().IsChannelConnected(); }, 5.0));
    ASSERT_TRUE(RunUntil([&] { return MessagesOf("SessionStart").size() == 2; }));
    const auto Instances = MessagesOf("SessionStart");
    // A new connection carries on the same session: SessionStart is sent again with an unchanged
    // instance_id.
    EXPECT_EQ(GameplayString(Instances[0].GetMember(u"message"), u"instance_id"),
              GameplayString(Instances[1].GetMember(u"message"), u"instance_id"));

    // Ended during a wait: nothing reconnects.
    Backend().Control("POST", "/control/anticheat/gameplay/refuse", "{\"statuses\":[500]}");
    // The refusal is set before the close, so that it is ready for whatever attempt comes next.
    Backend().Control("POST", "/control/anticheat/gameplay/close", "{}");
    ASSERT_TRUE(RunUntil([&] { return !Server->GetKessrowForTesting().IsChannelConnected(); }));
    const size_t Waiting = UpgradeCount();
    ASSERT_EQ(End(), TAV_Success);
    // Forty rounds of 5 s make 200 s, well past the 120 s after which an attempt would have been
    // made.
    for (int Round = 0; Round < 40; ++Round)
        this->Round(5.0);
    EXPECT_EQ(UpgradeCount(), Waiting);
}

// Begin has already started the connection when End is called, and no tick runs between the two.
TEST_F(GameplayDataTest, AConnectionMadeAfterTheSessionEndedIsClosedAtOnce)
{
    ASSERT_EQ(Begin(true), TAV_Success);
    ASSERT_EQ(End(), TAV_Success);
    // The upgrade still reaches the backend although the session is over. Waiting for it makes
    // sure that the checks below see a connection that was really made.
    ASSERT_TRUE(RunUntil([&] { return UpgradeCount() == 1; }));
    // Gives the client 2 s of test time, and at least 80 ms of real time, to handle the new
    // connection and to close it.
    for (int Step = 0; Step < 40; ++Step)
        Round(0.05);
    EXPECT_FALSE(Server->GetKessrowForTesting().IsChannelConnected());
    // Nothing about the ended session may be sent before the close.
    EXPECT_TRUE(MessagesOf("SessionStart").empty());
    EXPECT_EQ(GameplayNumber(Received(), u"open"), 0);
}

// Calls the channel's handler directly. Its arguments are the data, its size and the number of
// bytes still to come, so 0 marks the last part of a message.
TEST_F(GameplayDataTest, IncomingFramesAreBoundedAndJoined)
{
    FKessrow& Channel = Server->GetKessrowForTesting();
    // One byte over the 16384 that a single frame may have.
    std::vector<uint8_t> Frame(16385, 0);
    Channel.OnChannelMessage(Frame.data(), 16385, 0);
    TakeLines();
    EXPECT_TRUE(HasLine(u"[GameplayData] Invalid message received - excessive frame size"));
    // The three parts hold 12000 bytes each, with 24000, 12000 and 0 still to come. Each is within
    // the limit for a frame, so only the joined size can be refused.
    Channel.OnChannelMessage(Frame.data(), 12000, 24000);
    Channel.OnChannelMessage(Frame.data(), 12000, 12000);
    Channel.OnChannelMessage(Frame.data(), 12000, 0);
    TakeLines();
    EXPECT_TRUE(HasLine(u"[GameplayData] Invalid message received - excessive size across multiple frames"));
    // A null buffer with a size and a buffer without one each get a text of their own.
    Channel.OnChannelMessage(nullptr, 3, 0);
    Channel.OnChannelMessage(Frame.data(), 0, 0);
    // A frame of 16384 bytes is read (and, being no envelope, ignored silently).
    Lines.clear();
    // The lines of the two calls above have not been gathered yet, so the clearing does not lose
    // them and the next TakeLines brings them in.
    Channel.OnChannelMessage(Frame.data(), 16384, 0);
    TakeLines();
    EXPECT_TRUE(HasLine(u"null data buffer"));
    EXPECT_TRUE(HasLine(u"data has zero size"));
    // The frame was not added to the refused parts either, or their joined size would have been
    // reported again.
    EXPECT_FALSE(HasLine(u"excessive"));
}
} // namespace

namespace
{
// An envelope as the backend would send it, with compression given or left out.
std::vector<uint8_t> GameplayEnvelopeOf(const std::vector<uint8_t>& Inner, int Compression)
{
    flatbuffers::FlatBufferBuilder Builder;
    // Nested data has to be finished before the table is started, as FlatBuffers does not allow
    // building one inside the other.
    const auto Payload = Builder.CreateVector(Inner);
    TavGameplay::GameplayEnvelopeBuilder Envelope(Builder);
    Envelope.add_payload(Payload);
    // The builder drops a value that equals the default it is given. With 99 as that default both
    // 0 and 1 are written; a negative argument leaves the field out.
    if (Compression >= 0)
        Builder.AddElement<int16_t>(TavGameplay::GameplayEnvelope::VT_COMPRESSION, int16_t(Compression), 99);
    Builder.Finish(Envelope.Finish());
    // Copied, because the builder owns its buffer and releases it on return.
    return std::vector<uint8_t>(Builder.GetBufferPointer(), Builder.GetBufferPointer() + Builder.GetSize());
}
std::vector<uint8_t> GameplayInnerError(bool bWithText)
{
    flatbuffers::FlatBufferBuilder Builder;
    // An offset of 0 leaves the field out of the table, which is not the same as an empty string.
    const auto Text = bWithText ? Builder.CreateString("busy") : 0;
    const auto Error = TavGameplay::CreateBackendError(Builder, Text);
    Builder.Finish(
        TavGameplay::CreateGameplayMessage(Builder, TavGameplay::GameplayMessageBody_BackendError, Error.Union()));
    return std::vector<uint8_t>(Builder.GetBufferPointer(), Builder.GetBufferPointer() + Builder.GetSize());
}
} // namespace

TEST(GameplayDataMessages, OnlyVerifiedUncompressedPingsAndErrorsDecode)
{
    using namespace GameplayDataMessages;
    // Also the source of the shortened buffers below, so it must first be shown to decode in full.
    const std::vector<uint8_t> Error = GameplayEnvelopeOf(GameplayInnerError(true), 0);
    const FGameplayIncomingMessagePtr Decoded = DecodeGameplayMessage(Error.data(), int32(Error.size()));
    ASSERT_TRUE(Decoded);
    // The kind decides which type the cast below may use, so a wrong one has to stop the test.
    ASSERT_EQ(Decoded->GetKind(), FGameplayIncomingMessage::KindBackendError);
    EXPECT_EQ(static_cast<const FGameplayBackendErrorMessage&>(*Decoded).Text, FWideString(u"busy"));
    // An error without a text is still a message and gives an empty text, not a failed decode.
    const std::vector<uint8_t> Silent = GameplayEnvelopeOf(GameplayInnerError(false), 0);
    const FGameplayIncomingMessagePtr Empty = DecodeGameplayMessage(Silent.data(), int32(Silent.size()));
    ASSERT_TRUE(Empty);
    EXPECT_TRUE(static_cast<const FGameplayBackendErrorMessage&>(*Empty).Text.IsEmpty());

    // Compression absent or 1 is not read even over a valid payload; a cut buffer never is.
    for (const int Compression : {-1, 1})
    {
        const std::vector<uint8_t> Bytes = GameplayEnvelopeOf(GameplayInnerError(true), Compression);
        EXPECT_FALSE(DecodeGameplayMessage(Bytes.data(), int32(Bytes.size()))) << Compression;
    }
    // Tries each length from 0 up to one byte short of the full buffer.
    for (size_t Cut = 0; Cut < Error.size(); ++Cut)
    {
        const std::vector<uint8_t> Short(Error.begin(), Error.begin() + std::ptrdiff_t(Cut));
        EXPECT_FALSE(DecodeGameplayMessage(Short.data(), int32(Short.size()))) << Cut;
    }

    // Our own pong reads back, and an empty payload makes no envelope.
    const FGameplayWireBytes Pong = BuildPongMessage(7);
    // The pong passes through both directions, which also shows that its envelope is marked as
    // uncompressed.
    const FGameplayIncomingMessagePtr Back = DecodeGameplayMessage(Pong.GetData(), Pong.Num());
    ASSERT_TRUE(Back && Back->GetKind() == FGameplayIncomingMessage::KindPingPong);
    EXPECT_TRUE(static_cast<const FGameplayPingPongMessage&>(*Back).bIsPong);
    EXPECT_EQ(static_cast<const FGameplayPingPongMessage&>(*Back).Identifier, 7u);
    // The size alone decides: it is 0 with a null pointer and with a real one, and the last
    // argument makes no difference.
    EXPECT_EQ(WrapGameplayEnvelope(nullptr, 0, true).Num(), 0);
    const uint8_t One = 1;
    EXPECT_EQ(WrapGameplayEnvelope(&One, 0, false).Num(), 0);
}
