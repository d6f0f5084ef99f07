/// \file The local backend as scripts/local-backend.sh runs it, met by a game through the shipped library: an
/// achievement that a stat threshold unlocks reaches the game's unlock notification, a friend who logs in later
/// sees the presence set before, and a restart in place mid-session: it keeps what a real service keeps (a cached
/// storage link still works, stats and unlocks read back as before), refuses no login during its set-up, and the
/// running game reaches it again once its player logs in anew (the tokens it gave are forgotten).
#include "Tests/Support/GameLogin.h"
#include "Tests/Support/InitializeOptions.h"
#include "Tests/Support/ServerProcesses.h"
#include "Tests/Support/TestPaths.h"

#include "tav_sdk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace
{
// The script's backend in a folder of this process, with the settings it printed.
struct FScriptBackend
{
    std::string Dir;
    std::string Settings;

    std::string Run(const std::string& Command, int* ExitCode = nullptr) const
    {
        return TavTest::CommandOutput("TAV_LOCAL_BACKEND_DIR=" + Dir + " " + TavTest::SourceDir() +
                                          "/scripts/local-backend.sh " + Command + " 2>&1",
                                      ExitCode);
    }
    // The second field of the settings line that starts with Key.
    std::string Value(const std::string& Key) const
    {
        std::istringstream Lines(Settings);
        for (std::string Line; std::getline(Lines, Line);)
        {
            std::istringstream Fields(Line);
            std::string First, Second;
            Fields >> First >> Second;
            if (First == Key)
                return Second;
        }
        return "";
    }
    std::string Password(const std::string& Player) const
    {
        std::istringstream Lines(Settings);
        for (std::string Line; std::getline(Lines, Line);)
        {
            std::istringstream Fields(Line);
            std::string Account, Name, Word, Secret;
            Fields >> Account >> Name >> Word >> Secret;
            if (Account == "account" && Name == Player)
                return Secret;
        }
        return "";
    }
};
FScriptBackend GBackend;

std::vector<std::string> GConfigLines;
void OnLog(const TAV_LogRecord* Record)
{
    if (std::strstr(Record->MessageText, "SDK Config Data - Watermark: ") != nullptr)
        GConfigLines.push_back(Record->MessageText);
}

// One asynchronous call's final result; interim codes are passed over.
struct FCall
{
    bool bDone = false;
    TAV_EResult Result = TAV_UnexpectedError;
};
template <typename InfoType> void OnDone(const InfoType* Info)
{
    if (!TAV_EResult_IsOperationComplete(Info->ResultCode))
        return;
    auto* Call = static_cast<FCall*>(Info->ClientData);
    Call->Result = Info->ResultCode;
    Call->bDone = true;
}

struct FPlayer
{
    std::string Name;
    TAV_HPlatform Platform = nullptr;
    TAV_VellAccountId Account = nullptr;
    TAV_ProductUserId User = nullptr;
};

// Ticks the platform until Done holds (at most a minute, a bound for a hang); whether it came.
bool Pump(TAV_HPlatform Platform, const std::function<bool()>& Done)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Done() && std::chrono::steady_clock::now() < Deadline)
    {
        TAV_Platform_Tick(Platform);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return Done();
}

TAV_EResult Finish(const FPlayer& Who, const FCall& Call)
{
    return Pump(Who.Platform, [&] { return Call.bDone; }) ? Call.Result : TAV_TimedOut;
}

// The demo product's platform, with its title key and a cache folder of its own.
TAV_HPlatform MakePlatform(const std::string& Cache)
{
    static std::string Key;
    Key = GBackend.Value("key");
    TAV_Platform_Options Options{};
    Options.ApiVersion = TAV_PLATFORM_OPTIONS_API_LATEST;
    Options.ProductId = "demo-product";
    Options.SandboxId = "demo-sandbox";
    Options.DeploymentId = "demo-deployment";
    Options.ClientCredentials.ClientId = "demo-client";
    Options.ClientCredentials.ClientSecret = "demo-secret";
    Options.EncryptionKey = Key.c_str();
    Options.CacheDirectory = Cache.c_str();
    TAV_HPlatform Platform = TAV_Platform_Create(&Options);
    // The product document (push and messaging addresses) arrives within the first ticks.
    const size_t Before = GConfigLines.size();
    EXPECT_TRUE(Pump(Platform, [&] { return GConfigLines.size() > Before; }));
    return Platform;
}

TAV_EResult LogIn(FPlayer& Who)
{
    const TavTest::FGameLogin Login =
        TavTest::LogInAsGame(Who.Platform, Who.Name.c_str(), GBackend.Password(Who.Name).c_str(),
                             [&](const std::function<bool()>& Done) { return Pump(Who.Platform, Done); });
    Who.Account = Login.Account;
    Who.User = Login.User;
    return Login.Result;
}

TAV_EResult QueryFriends(const FPlayer& Who)
{
    FCall Call;
    const TAV_Friends_QueryFriendsOptions Options{TAV_FRIENDS_QUERYFRIENDS_API_LATEST, Who.Account};
    TAV_Friends_QueryFriends(TAV_Platform_GetFriendsInterface(Who.Platform), &Options, &Call,
                             &OnDone<TAV_Friends_QueryFriendsCallbackInfo>);
    return Finish(Who, Call);
}

struct FSave : FCall
{
    std::string Bytes;
    size_t Sent = 0;
};
TAV_EResult WriteSave(const FPlayer& Who, const std::string& Bytes)
{
    FSave Save;
    Save.Bytes = Bytes;
    TAV_PlayerDataStorage_WriteFileOptions Options{};
    Options.ApiVersion = TAV_PLAYERDATASTORAGE_WRITEFILE_API_LATEST;
    Options.LocalUserId = Who.User;
    Options.Filename = "slot1.sav";
    Options.ChunkLengthBytes = 64;
    Options.DataCallback = [](const TAV_PlayerDataStorage_WriteDataCallbackInfo* Info, void* Out, uint32_t* Written)
    {
        auto* File = static_cast<FSave*>(Info->ClientData);
        const size_t Chunk = std::min<size_t>(File->Bytes.size() - File->Sent, Info->BufferLengthBytes);
        std::memcpy(Out, File->Bytes.data() + File->Sent, Chunk);
        *Written = uint32_t(Chunk);
        File->Sent += Chunk;
        return File->Sent == File->Bytes.size() ? TAV_WR_FinishWriting : TAV_WR_WriteMoreData;
    };
    TAV_PlayerDataStorageFileTransferRequest_Release(
        TAV_PlayerDataStorage_WriteFile(TAV_Platform_GetPlayerDataStorageInterface(Who.Platform), &Options, &Save,
                                        &OnDone<TAV_PlayerDataStorage_WriteFileCallbackInfo>));
    return Finish(Who, Save);
}

// The save's bytes as the player reads them back (the result on failure).
std::string ReadSave(const FPlayer& Who)
{
    FSave Save;
    TAV_PlayerDataStorage_ReadFileOptions Options{};
    Options.ApiVersion = TAV_PLAYERDATASTORAGE_READFILE_API_LATEST;
    Options.LocalUserId = Who.User;
    Options.Filename = "slot1.sav";
    Options.ReadChunkLengthBytes = 64;
    Options.DataCallback = [](const TAV_PlayerDataStorage_ReadDataCallbackInfo* Info)
    {
        static_cast<FSave*>(Info->ClientData)
            ->Bytes.append(static_cast<const char*>(Info->ChunkData), Info->ChunkLengthBytes);
        return TAV_RR_ReadMoreData;
    };
    TAV_PlayerDataStorageFileTransferRequest_Release(
        TAV_PlayerDataStorage_ReadFile(TAV_Platform_GetPlayerDataStorageInterface(Who.Platform), &Options, &Save,
                                       &OnDone<TAV_PlayerDataStorage_ReadFileCallbackInfo>));
    const TAV_EResult Result = Finish(Who, Save);
    return Result == TAV_Success ? Save.Bytes : TAV_EResult_ToString(Result);
}

TAV_EResult QuerySave(const FPlayer& Who)
{
    FCall Call;
    const TAV_PlayerDataStorage_QueryFileOptions Options{TAV_PLAYERDATASTORAGE_QUERYFILE_API_LATEST, Who.User,
                                                         "slot1.sav"};
    TAV_PlayerDataStorage_QueryFile(TAV_Platform_GetPlayerDataStorageInterface(Who.Platform), &Options, &Call,
                                    &OnDone<TAV_PlayerDataStorage_QueryFileCallbackInfo>);
    return Finish(Who, Call);
}

// Sets the rich text; the callback comes once the update went out over the player's push connection.
TAV_EResult SetRichText(const FPlayer& Who, const char* Text)
{
    TAV_HPresence Presence = TAV_Platform_GetPresenceInterface(Who.Platform);
    const TAV_Presence_CreatePresenceModificationOptions Create{TAV_PRESENCE_CREATEPRESENCEMODIFICATION_API_LATEST,
                                                                Who.Account};
    TAV_HPresenceModification Change = nullptr;
    if (TAV_Presence_CreatePresenceModification(Presence, &Create, &Change) != TAV_Success)
        return TAV_InvalidParameters;
    const TAV_PresenceModification_SetRawRichTextOptions RichText{TAV_PRESENCEMODIFICATION_SETRAWRICHTEXT_API_LATEST,
                                                                  Text};
    TAV_PresenceModification_SetRawRichText(Change, &RichText);
    FCall Call;
    const TAV_Presence_SetPresenceOptions Set{TAV_PRESENCE_SETPRESENCE_API_LATEST, Who.Account, Change};
    TAV_Presence_SetPresence(Presence, &Set, &Call, &OnDone<TAV_Presence_SetPresenceCallbackInfo>);
    TAV_PresenceModification_Release(Change);
    return Finish(Who, Call);
}

TAV_EResult IngestScore(const FPlayer& Who, int32_t Points)
{
    TAV_Stats_IngestData Score{TAV_STATS_INGESTDATA_API_LATEST, "score", Points};
    const TAV_Stats_IngestStatOptions Options{TAV_STATS_INGESTSTAT_API_LATEST, Who.User, &Score, 1, Who.User};
    FCall Call;
    TAV_Stats_IngestStat(TAV_Platform_GetStatsInterface(Who.Platform), &Options, &Call,
                         &OnDone<TAV_Stats_IngestStatCompleteCallbackInfo>);
    return Finish(Who, Call);
}

// The player's "score" as the backend answers a query now (-1 when the query fails or has none).
int32_t QueryScore(const FPlayer& Who)
{
    TAV_HStats Stats = TAV_Platform_GetStatsInterface(Who.Platform);
    const TAV_Stats_QueryStatsOptions Options{TAV_STATS_QUERYSTATS_API_LATEST,
                                              Who.User,
                                              TAV_STATS_TIME_UNDEFINED,
                                              TAV_STATS_TIME_UNDEFINED,
                                              nullptr,
                                              0,
                                              Who.User};
    FCall Call;
    TAV_Stats_QueryStats(Stats, &Options, &Call, &OnDone<TAV_Stats_OnQueryStatsCompleteCallbackInfo>);
    if (Finish(Who, Call) != TAV_Success)
        return -1;
    const TAV_Stats_CopyStatByNameOptions Copy{TAV_STATS_COPYSTATBYNAME_API_LATEST, Who.User, "score"};
    TAV_Stats_Stat* Stat = nullptr;
    if (TAV_Stats_CopyStatByName(Stats, &Copy, &Stat) != TAV_Success)
        return -1;
    const int32_t Value = Stat->Value;
    TAV_Stats_Stat_Release(Stat);
    return Value;
}

// When the backend says "twenty-points" was unlocked for the player (TAV_ACHIEVEMENTS_ACHIEVEMENT_UNLOCKTIME_UNDEFINED
// while locked, 0 when the query fails).
int64_t TwentyPointsUnlockTime(const FPlayer& Who)
{
    TAV_HAchievements Achievements = TAV_Platform_GetAchievementsInterface(Who.Platform);
    FCall Query;
    const TAV_Achievements_QueryPlayerAchievementsOptions Options{TAV_ACHIEVEMENTS_QUERYPLAYERACHIEVEMENTS_API_LATEST,
                                                                  Who.User, Who.User};
    TAV_Achievements_QueryPlayerAchievements(Achievements, &Options, &Query,
                                             &OnDone<TAV_Achievements_QueryPlayerAchievementsCallbackInfo>);
    if (Finish(Who, Query) != TAV_Success)
        return 0;
    const TAV_Achievements_CopyPlayerAchievementByAchievementIdOptions Copy{
        TAV_ACHIEVEMENTS_COPYPLAYERACHIEVEMENTBYACHIEVEMENTID_API_LATEST, Who.User, "twenty-points", Who.User};
    TAV_Achievements_PlayerAchievement* Achievement = nullptr;
    if (TAV_Achievements_CopyPlayerAchievementByAchievementId(Achievements, &Copy, &Achievement) != TAV_Success)
        return 0;
    const int64_t Time = Achievement->UnlockTime;
    TAV_Achievements_PlayerAchievement_Release(Achievement);
    return Time;
}

// The target's presence as the player copies it: its status and rich text ("(none)" without a record).
std::pair<TAV_Presence_EStatus, std::string> PresenceSeen(const FPlayer& Who, TAV_VellAccountId Target)
{
    const TAV_Presence_CopyPresenceOptions Options{TAV_PRESENCE_COPYPRESENCE_API_LATEST, Who.Account, Target};
    TAV_Presence_Info* Info = nullptr;
    if (TAV_Presence_CopyPresence(TAV_Platform_GetPresenceInterface(Who.Platform), &Options, &Info) != TAV_Success)
        return {TAV_PS_Offline, "(none)"};
    std::pair<TAV_Presence_EStatus, std::string> Seen{Info->Status, Info->RichText};
    TAV_Presence_Info_Release(Info);
    return Seen;
}

bool FileExists(const std::string& Path)
{
    struct stat Status;
    return stat(Path.c_str(), &Status) == 0;
}

std::string ProductUserText(TAV_ProductUserId User)
{
    char Text[128] = {};
    int32_t Length = sizeof(Text);
    return TAV_ProductUserId_ToString(User, Text, &Length) == TAV_Success ? std::string(Text) : std::string();
}

class LocalBackend : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        char Template[] = "/tmp/tav-local-backend-test-XXXXXX";
        ASSERT_NE(mkdtemp(Template), nullptr);
        GBackend.Dir = Template;
        int ExitCode = -1;
        GBackend.Settings = GBackend.Run("start", &ExitCode);
        ASSERT_EQ(ExitCode, 0) << GBackend.Settings;
        setenv("SSL_CERT_FILE", GBackend.Value("ca").c_str(), 1);
        ASSERT_EQ(TavTest::InitializeWithConfigAt("Local Backend Test", GBackend.Value("url")), TAV_Success);
        ASSERT_EQ(TAV_Logging_SetCallback(&OnLog), TAV_Success);
        ASSERT_EQ(TAV_Logging_SetLogLevel(TAV_LC_LogTAV, 400), TAV_Success);
    }
    static void TearDownTestSuite()
    {
        TAV_Shutdown();
        GBackend.Run("stop");
        TavTest::RunShell("rm -rf " + GBackend.Dir);
    }
    void TearDown() override
    {
        for (FPlayer* Who : {&Player, &Friend})
        {
            if (Who->Platform)
                TAV_Platform_Release(Who->Platform);
        }
    }

    FPlayer Player;
    FPlayer Friend;
};

struct FUnlock
{
    TAV_ProductUserId User;
    std::string Id;
    int64_t Time;
};
std::vector<FUnlock> GUnlocks;

TEST_F(LocalBackend, AnAchievementAStatThresholdUnlocksIsNotified)
{
    Player.Name = "player2";
    Player.Platform = MakePlatform(GBackend.Dir + "/cache-threshold");
    ASSERT_EQ(LogIn(Player), TAV_Success);
    // The push reaches the messaging channels subscribed at the unlock: wait until the backend holds the player's.
    const std::string Destination = "/demo-deployment/account/" + ProductUserText(Player.User);
    ASSERT_TRUE(Pump(Player.Platform,
                     [&]
                     {
                         const std::string Log =
                             TavTest::CommandOutput("curl -s --cacert " + GBackend.Value("ca") + " " +
                                                    GBackend.Value("url") + "/control/push/log");
                         return Log.find("\"destination\": \"" + Destination + "\"") != std::string::npos;
                     }));
    TAV_HAchievements Achievements = TAV_Platform_GetAchievementsInterface(Player.Platform);
    const TAV_Achievements_AddNotifyAchievementsUnlockedV2Options Notify{
        TAV_ACHIEVEMENTS_ADDNOTIFYACHIEVEMENTSUNLOCKEDV2_API_LATEST};
    const TAV_NotificationId Id = TAV_Achievements_AddNotifyAchievementsUnlockedV2(
        Achievements, &Notify, nullptr,
        [](const TAV_Achievements_AchievementsUnlockedV2CallbackInfo* Info) {
            GUnlocks.push_back({Info->UserId, Info->AchievementId, Info->UnlockTime});
        });
    ASSERT_NE(Id, TAV_INVALID_NOTIFICATIONID);

    // "twenty-points" needs a score of 20: the second ingest reaches it.
    ASSERT_EQ(IngestScore(Player, 10), TAV_Success);
    ASSERT_EQ(IngestScore(Player, 10), TAV_Success);
    ASSERT_TRUE(Pump(Player.Platform, [] { return !GUnlocks.empty(); })) << "no unlock notification";
    ASSERT_EQ(GUnlocks.size(), 1u);
    EXPECT_EQ(GUnlocks[0].User, Player.User);
    EXPECT_EQ(GUnlocks[0].Id, "twenty-points");

    // The unlock notified is the one the backend keeps.
    FCall Query;
    const TAV_Achievements_QueryPlayerAchievementsOptions Options{TAV_ACHIEVEMENTS_QUERYPLAYERACHIEVEMENTS_API_LATEST,
                                                                  Player.User, Player.User};
    TAV_Achievements_QueryPlayerAchievements(Achievements, &Options, &Query,
                                             &OnDone<TAV_Achievements_QueryPlayerAchievementsCallbackInfo>);
    ASSERT_EQ(Finish(Player, Query), TAV_Success);
    const TAV_Achievements_CopyPlayerAchievementByAchievementIdOptions Copy{
        TAV_ACHIEVEMENTS_COPYPLAYERACHIEVEMENTBYACHIEVEMENTID_API_LATEST, Player.User, "twenty-points", Player.User};
    TAV_Achievements_PlayerAchievement* Achievement = nullptr;
    ASSERT_EQ(TAV_Achievements_CopyPlayerAchievementByAchievementId(Achievements, &Copy, &Achievement), TAV_Success);
    EXPECT_EQ(Achievement->UnlockTime, GUnlocks[0].Time);
    TAV_Achievements_PlayerAchievement_Release(Achievement);
    EXPECT_EQ(GUnlocks.size(), 1u);
    TAV_Achievements_RemoveNotifyAchievementsUnlocked(Achievements, Id);
}

TEST_F(LocalBackend, AFriendWhoLogsInLaterSeesThePresenceSetBefore)
{
    Player.Name = "player1";
    Player.Platform = MakePlatform(GBackend.Dir + "/cache-presence-1");
    ASSERT_EQ(LogIn(Player), TAV_Success);
    ASSERT_EQ(SetRichText(Player, "In the caves"), TAV_Success);

    // The friend's push connection comes up after the presence was set: it is told when it subscribes.
    Friend.Name = "player2";
    Friend.Platform = MakePlatform(GBackend.Dir + "/cache-presence-2");
    ASSERT_EQ(LogIn(Friend), TAV_Success);
    FCall Query;
    const TAV_Presence_QueryPresenceOptions Options{TAV_PRESENCE_QUERYPRESENCE_API_LATEST, Friend.Account,
                                                    Player.Account};
    TAV_Presence_QueryPresence(TAV_Platform_GetPresenceInterface(Friend.Platform), &Options, &Query,
                               &OnDone<TAV_Presence_QueryPresenceCallbackInfo>);
    ASSERT_EQ(Finish(Friend, Query), TAV_Success);
    // The rich text is sanitized on its way into the cache.
    const std::pair<TAV_Presence_EStatus, std::string> Expected{TAV_PS_Online, "In the caves"};
    EXPECT_TRUE(Pump(Friend.Platform, [&] { return PresenceSeen(Friend, Player.Account) == Expected; }))
        << "seen: " << PresenceSeen(Friend, Player.Account).first << " '" << PresenceSeen(Friend, Player.Account).second
        << "'";
}

TEST_F(LocalBackend, ARestartInPlaceKeepsThePlayersStateAndIsReachedAgainOnceThePlayerLogsInAnew)
{
    Player.Name = "player1";
    Player.Platform = MakePlatform(GBackend.Dir + "/cache-restart");
    ASSERT_EQ(LogIn(Player), TAV_Success);
    const TAV_ProductUserId FirstUser = Player.User;
    ASSERT_EQ(QueryFriends(Player), TAV_Success);
    ASSERT_EQ(WriteSave(Player, "level=1"), TAV_Success) << "the write caches the file's links";
    const int32_t Score = QueryScore(Player);
    ASSERT_EQ(IngestScore(Player, 20 - std::max(Score, 0)), TAV_Success);
    ASSERT_EQ(QueryScore(Player), 20);
    const int64_t Unlocked = TwentyPointsUnlockTime(Player);
    ASSERT_GT(Unlocked, 0) << "a score of 20 unlocks it";
    ASSERT_EQ(SetRichText(Player, "before"), TAV_Success);

    // The restart runs beside the game; a player logs in the moment the backend listens again, during its set-up.
    Friend.Name = "player2";
    Friend.Platform = MakePlatform(GBackend.Dir + "/cache-restart-2");
    const std::string PortFile = GBackend.Dir + "/backend.port";
    ASSERT_TRUE(FileExists(PortFile));
    int ExitCode = -1;
    std::future<std::string> Restart =
        std::async(std::launch::async, [&] { return GBackend.Run("restart", &ExitCode); });
    ASSERT_TRUE(Pump(Player.Platform, [&] { return !FileExists(PortFile); })) << "the backend never stopped";
    ASSERT_TRUE(Pump(Player.Platform, [&] { return FileExists(PortFile); })) << "the backend never came back";
    EXPECT_EQ(LogIn(Friend), TAV_Success) << "a login during the set-up is answered once the set-up is done";
    const std::string Again = Restart.get();
    ASSERT_EQ(ExitCode, 0) << Again;
    EXPECT_EQ(Again, GBackend.Settings) << "the same address, PKI, key and accounts";

    // The links the game cached were signed with the key the backend kept: the save goes through at once.
    EXPECT_EQ(WriteSave(Player, "level=2"), TAV_Success) << "the cached write link";

    // The backend forgot the tokens it gave: what the game meets is what the docs say it meets.
    TAV_HAuth Auth = TAV_Platform_GetAuthInterface(Player.Platform);
    EXPECT_EQ(QueryFriends(Player), TAV_InvalidCredentials);
    EXPECT_EQ(TAV_Auth_GetLoginStatus(Auth, Player.Account), TAV_LS_LoggedIn) << "until its next verification";
    struct FConnectStatus
    {
        TAV_ELoginStatus Status = TAV_LS_LoggedIn;
    } Connect;
    const TAV_Connect_AddNotifyLoginStatusChangedOptions Watch{TAV_CONNECT_ADDNOTIFYLOGINSTATUSCHANGED_API_LATEST};
    const TAV_NotificationId Watching = TAV_Connect_AddNotifyLoginStatusChanged(
        TAV_Platform_GetConnectInterface(Player.Platform), &Watch, &Connect,
        [](const TAV_Connect_LoginStatusChangedCallbackInfo* Info)
        { static_cast<FConnectStatus*>(Info->ClientData)->Status = Info->CurrentStatus; });
    EXPECT_EQ(QuerySave(Player), TAV_InvalidAuth) << "the product user's token, refused: its login ends";
    EXPECT_TRUE(Pump(Player.Platform, [&] { return Connect.Status == TAV_LS_NotLoggedIn; }));
    TAV_Connect_RemoveNotifyLoginStatusChanged(TAV_Platform_GetConnectInterface(Player.Platform), Watching);

    // Logged out and in again, the player reaches everything as it was: the same product user, its friend, its
    // stats and unlock, the save written after the restart, and its push connection.
    FCall Logout;
    const TAV_Auth_LogoutOptions LogoutOptions{TAV_AUTH_LOGOUT_API_LATEST, Player.Account};
    TAV_Auth_Logout(Auth, &LogoutOptions, &Logout, &OnDone<TAV_Auth_LogoutCallbackInfo>);
    ASSERT_EQ(Finish(Player, Logout), TAV_Success);
    ASSERT_EQ(LogIn(Player), TAV_Success);
    EXPECT_EQ(Player.User, FirstUser);
    ASSERT_EQ(QueryFriends(Player), TAV_Success);
    const TAV_Friends_GetFriendsCountOptions Count{TAV_FRIENDS_GETFRIENDSCOUNT_API_LATEST, Player.Account};
    EXPECT_EQ(TAV_Friends_GetFriendsCount(TAV_Platform_GetFriendsInterface(Player.Platform), &Count), 1);
    EXPECT_EQ(QueryScore(Player), 20) << "the stats the backend kept";
    EXPECT_EQ(TwentyPointsUnlockTime(Player), Unlocked) << "the unlock the backend kept";
    EXPECT_EQ(ReadSave(Player), "level=2");
    EXPECT_EQ(WriteSave(Player, "level=3"), TAV_Success);
    EXPECT_EQ(SetRichText(Player, "after"), TAV_Success);
}
} // namespace
