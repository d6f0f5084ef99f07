/// \file Counts the game passes beside an array, each far larger than its one-element array: refused through the
/// export with its code and one Error line before any element past the first is read (the sanitizer sees the rest).
/// A process of its own: it makes the account-id registry.
#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Services/Achievements/AchievementsClient.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Leaderboards/LeaderboardsClient.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Sdk/Services/Lobby/LobbyModification.h"
#include "Sdk/Services/Presence/PresenceModification.h"
#include "Sdk/Services/Sessions/SessionModification.h"
#include "Sdk/Services/Sessions/SessionsClient.h"
#include "Sdk/Services/TitleStorage/TitleStorageClient.h"
#include "Support/LogCapture.h"
#include "Support/TestPlatform.h"

#include "tav_sdk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

using namespace Vell::Tarnwick;

namespace
{
// A count no array behind it holds, and far beyond every bound.
constexpr uint32_t LyingCount = 0x40000000u;

// One call with an oversized count and what it must answer. The same loop runs immediate calls and
// callback calls, since Call hides the difference and returns a plain result.
struct FCountCase
{
    const char* Name;
    // Makes the call; answers the result, the immediate one or the callback's once the platform ticked.
    std::function<TAV_EResult(FVaveRazidPlatform&, FProductUserId)> Call;
    // Usually TAV_InvalidParameters, but not for each export: the presence call answers with a
    // code of its own.
    TAV_EResult Expected;
    // The full text of the Error line, which names the options struct, the count field and the
    // bound.
    const char16_t* Line;
};

// The exports take a plain function pointer, which can't carry state, so the result is kept in
// statics. Each InfoType gets its own pair, and these outlive a single call: Reset has to come
// before the call and Await after it.
template <typename InfoType> struct TCallbackResult
{
    // No case expects TAV_NotFound, so a callback that never came can't pass for the right answer.
    static inline TAV_EResult Code = TAV_NotFound;
    static inline int Calls = 0;
    static void Callback(const InfoType* Info)
    {
        Code = Info->ResultCode;
        ++Calls;
    }
    static void Reset()
    {
        Code = TAV_NotFound;
        Calls = 0;
    }
    static TAV_EResult Await(FVaveRazidPlatform& Platform)
    {
        // Callbacks are awaited by ticking. The loop stops at the first tick that delivered one,
        // and after 20 ticks it gives up instead of hanging the test.
        for (int Tick = 0; Tick < 20 && Calls == 0; ++Tick)
            Platform.Tick();
        // Two callbacks within one tick also count as failure: the code is passed on for exactly
        // one call.
        return Calls == 1 ? Code : TAV_NotFound;
    }
};

// The interface handle is the component's address under another type, and the cast checks nothing.
// HandleType and ComponentType must therefore belong together at each use.
template <typename HandleType, typename ComponentType> HandleType InterfaceOf(FVaveRazidPlatform& Platform)
{
    return reinterpret_cast<HandleType>(Platform.GetInterface<ComponentType>());
}

// One user and one stat behind the counts given.
TAV_EResult QueryUserScores(FVaveRazidPlatform& Platform, uint32_t UserIdsCount, uint32_t StatInfoCount)
{
    // One element, zero-initialised, so reading index 1 already leaves the array.
    static const TAV_ProductUserId OneUser[1] = {};
    // A complete entry, so that the case with too many user ids has nothing to complain about in
    // its stats.
    static const TAV_Leaderboards_UserScoresQueryStatInfo OneStat[1] = {{1, "stat", 1}};
    using FResult = TCallbackResult<TAV_Leaderboards_OnQueryLeaderboardUserScoresCompleteCallbackInfo>;
    // Needed although the statics start out reset: this helper runs for two cases, and the first
    // one's call count would make Await return at once with the old code.
    FResult::Reset();
    TAV_Leaderboards_QueryLeaderboardUserScoresOptions Options{};
    Options.ApiVersion = 1;
    Options.UserIds = OneUser;
    // The two callers make one count oversized and pass 1 for the other, so the Error line shows
    // which of the two bounds was hit.
    Options.UserIdsCount = UserIdsCount;
    Options.StatInfo = OneStat;
    Options.StatInfoCount = StatInfoCount;
    Options.StartTime = -1;
    Options.EndTime = -1;
    // The export itself returns nothing; even a refusal of the arguments arrives through the
    // callback.
    TAV_Leaderboards_QueryLeaderboardUserScores(InterfaceOf<TAV_HLeaderboards, FLeaderboardsClient>(Platform), &Options,
                                                nullptr, &FResult::Callback);
    return FResult::Await(Platform);
}

// Adds nothing to its base; it gives the suite its own name and the log capture in Device.
class InputCountBounds : public TavTest::FProcessLogTest
{
};
} // namespace

// The smallest bound in the table is 32 and the largest 1024, while the count passed is
// 1073741824. If a check came after the copy or the walk, the call would run off the one-element
// array, so both the result and the absence of a crash matter.
TEST_F(InputCountBounds, CountsBeyondTheirBoundAreRefusedBeforeTheArrayIsRead)
{
    // Static, so the lambdas below can use these arrays without capturing them.
    static const TAV_ProductUserId OneUser[1] = {};
    static const char* OneText[1] = {"one"};
    static const uint32_t OnePlatform[1] = {100};
    static const TAV_PresenceModification_DataRecordId OneKey[1] = {{1, "key"}};

    const FCountCase Cases[] = {
        {"Connect_QueryProductUserIdMappings",
         [](FVaveRazidPlatform& Platform, FProductUserId User)
         {
             using FResult = TCallbackResult<TAV_Connect_QueryProductUserIdMappingsCallbackInfo>;
             // Clears the counter that belongs to this InfoType, so that Await sees this call's
             // callback and no earlier one.
             FResult::Reset();
             TAV_Connect_QueryProductUserIdMappingsOptions Options{};
             Options.ApiVersion = 2;
             // The user logged in by the loop below, so that the refusal comes from the count and
             // not from an unknown user.
             Options.LocalUserId = User.Handle;
             Options.ProductUserIds = OneUser;
             Options.ProductUserIdCount = LyingCount;
             TAV_Connect_QueryProductUserIdMappings(InterfaceOf<TAV_HConnect, FConnectClient>(Platform), &Options,
                                                    nullptr, &FResult::Callback);
             return FResult::Await(Platform);
         },
         TAV_InvalidParameters,
         u"Invalid parameter TAV_Connect_QueryProductUserIdMappingsOptions.ProductUserIdCount reason: can't be more "
         u"than 1024"},
        {"Leaderboards_QueryLeaderboardUserScores user ids",
         [](FVaveRazidPlatform& Platform, FProductUserId) { return QueryUserScores(Platform, LyingCount, 1); },
         TAV_InvalidParameters,
         u"Invalid parameter TAV_Leaderboards_QueryLeaderboardUserScoresOptions.UserIdsCount reason: can't be more "
         u"than 1000"},
        {"Leaderboards_QueryLeaderboardUserScores stats",
         [](FVaveRazidPlatform& Platform, FProductUserId) { return QueryUserScores(Platform, 1, LyingCount); },
         TAV_InvalidParameters,
         u"Invalid parameter TAV_Leaderboards_QueryLeaderboardUserScoresOptions.StatInfoCount reason: can't be more "
         u"than 100"},
        {"Achievements_UnlockAchievements",
         [](FVaveRazidPlatform& Platform, FProductUserId User)
         {
             using FResult = TCallbackResult<TAV_Achievements_UnlockAchievementsCallbackInfo>;
             FResult::Reset();
             // Filled by position: version, user, array, count. The array holds one text while the
             // count claims over a billion.
             TAV_Achievements_UnlockAchievementsOptions Options{1, User.Handle, OneText, LyingCount};
             TAV_Achievements_UnlockAchievements(InterfaceOf<TAV_HAchievements, FAchievementsClient>(Platform),
                                                 &Options, nullptr, &FResult::Callback);
             return FResult::Await(Platform);
         },
         TAV_InvalidParameters,
         u"Invalid parameter TAV_Achievements_UnlockAchievementsOptions.AchievementsCount reason: can't be more than "
         u"1000"},
        {"PresenceModification_DeleteData",
         [](FVaveRazidPlatform& Platform, FProductUserId)
         {
             // The object is built directly rather than through its client, because the check
             // under test sits in the modification's own export.
             const auto Modification =
                 MakeShared<FPresenceModification>(Platform.GetSharedPlatform(), FVellAccountId{});
             const auto Handle = reinterpret_cast<TAV_HPresenceModification>(MakeObjectHandle(Modification));
             // This count is signed. 0x40000000 still fits an int32 as a positive number, so the
             // upper bound has to refuse it and a test for negative values would not.
             const TAV_PresenceModification_DeleteDataOptions Options{1, int32_t(LyingCount), OneKey};
             // Kept in a variable because the handle must be released before the lambda returns.
             const TAV_EResult Result = TAV_PresenceModification_DeleteData(Handle, &Options);
             TAV_PresenceModification_Release(Handle);
             return Result;
         },
         TAV_Presence_DataLengthInvalid,
         u"Invalid parameter TAV_PresenceModification_DeleteDataOptions.RecordsCount reason: can't be more than 32"},
        {"TitleStorage_QueryFileList",
         [](FVaveRazidPlatform& Platform, FProductUserId)
         {
             using FResult = TCallbackResult<TAV_TitleStorage_QueryFileListCallbackInfo>;
             FResult::Reset();
             TAV_TitleStorage_QueryFileListOptions Options{};
             Options.ApiVersion = 1;
             // One real tag stands behind the oversized count.
             Options.ListOfTags = OneText;
             Options.ListOfTagsCount = LyingCount;
             TAV_TitleStorage_QueryFileList(InterfaceOf<TAV_HTitleStorage, FTitleStorageClient>(Platform), &Options,
                                            nullptr, &FResult::Callback);
             return FResult::Await(Platform);
         },
         TAV_InvalidParameters,
         u"Invalid parameter TAV_TitleStorage_QueryFileListOptions.ListOfTagsCount reason: can't be more than 100"},
        {"Lobby_CreateLobby",
         [](FVaveRazidPlatform& Platform, FProductUserId User)
         {
             using FResult = TCallbackResult<TAV_Lobby_CreateLobbyCallbackInfo>;
             FResult::Reset();
             TAV_Lobby_CreateLobbyOptions Options{};
             Options.ApiVersion = TAV_LOBBY_CREATELOBBY_API_LATEST;
             Options.LocalUserId = User.Handle;
             // The other fields get ordinary values, so that the platform count is what the single
             // Error line names.
             Options.MaxMembers = 4;
             Options.BucketId = "bucket";
             Options.AllowedPlatformIds = OnePlatform;
             Options.AllowedPlatformIdsCount = LyingCount;
             TAV_Lobby_CreateLobby(InterfaceOf<TAV_HLobby, FLobbyClient>(Platform), &Options, nullptr,
                                   &FResult::Callback);
             return FResult::Await(Platform);
         },
         TAV_InvalidParameters,
         u"Invalid parameter TAV_Lobby_CreateLobbyOptions.AllowedPlatformIdsCount reason: can't be more than 1024"},
        {"LobbyModification_SetAllowedPlatformIds",
         [](FVaveRazidPlatform& Platform, FProductUserId User)
         {
             // The weak pointer to the lobby details is empty; the count has to be refused without
             // them.
             const auto Modification = MakeShared<FLobbyModification>(
                 Platform.GetSharedPlatform(), User, FWideString(u"lobby-1"), TWeakPointer<FLobbyDetails>());
             // The export takes a handle made by MakeObjectHandle, not the object's address, and
             // each handle made here is given back through its Release below.
             const auto Handle = reinterpret_cast<TAV_HLobbyModification>(MakeObjectHandle(Modification));
             const TAV_LobbyModification_SetAllowedPlatformIdsOptions Options{1, OnePlatform, LyingCount};
             // Answers at once, so there is no callback and nothing to tick for.
             const TAV_EResult Result = TAV_LobbyModification_SetAllowedPlatformIds(Handle, &Options);
             TAV_LobbyModification_Release(Handle);
             return Result;
         },
         TAV_InvalidParameters,
         u"Invalid parameter TAV_LobbyModification_SetAllowedPlatformIdsOptions.AllowedPlatformIdsCount reason: can't "
         u"be more than 1024"},
        {"Sessions_CreateSessionModification",
         [](FVaveRazidPlatform& Platform, FProductUserId User)
         {
             TAV_Sessions_CreateSessionModificationOptions Options{};
             Options.ApiVersion = TAV_SESSIONS_CREATESESSIONMODIFICATION_API_LATEST;
             Options.SessionName = "session";
             Options.BucketId = "bucket";
             Options.MaxPlayers = 4;
             Options.LocalUserId = User.Handle;
             Options.AllowedPlatformIds = OnePlatform;
             Options.AllowedPlatformIdsCount = LyingCount;
             // Stays without a release, as the expected refusal creates no modification to give
             // back.
             TAV_HSessionModification Out = nullptr;
             // A session modification is created synchronously, so its refusal is the return
             // value, unlike the lobby creation above, which reports through a callback.
             return TAV_Sessions_CreateSessionModification(InterfaceOf<TAV_HSessions, FSessionsClient>(Platform),
                                                           &Options, &Out);
         },
         TAV_InvalidParameters,
         u"Invalid parameter TAV_Sessions_CreateSessionModificationOptions.AllowedPlatformIdsCount reason: can't be "
         u"more than 1024"},
        {"SessionModification_SetAllowedPlatformIds",
         [](FVaveRazidPlatform& Platform, FProductUserId)
         {
             // Built with an empty weak pointer to the active session, which the count check must
             // not depend on.
             const auto Modification = MakeShared<FSessionModification>(
                 Platform.GetSharedPlatform(), FWideString(u"session"), 0, TWeakPointer<FActiveSession>());
             const auto Handle = reinterpret_cast<TAV_HSessionModification>(MakeObjectHandle(Modification));
             const TAV_SessionModification_SetAllowedPlatformIdsOptions Options{1, OnePlatform, LyingCount};
             // Taken before the release for the same reason as in the other modification cases:
             // the handle is needed for the call.
             const TAV_EResult Result = TAV_SessionModification_SetAllowedPlatformIds(Handle, &Options);
             TAV_SessionModification_Release(Handle);
             return Result;
         },
         TAV_InvalidParameters,
         u"Invalid parameter TAV_SessionModification_SetAllowedPlatformIdsOptions.AllowedPlatformIdsCount reason: "
         u"can't be more than 1024"},
    };

    // Storage components need a cache directory and a key.
    char CacheTemplate[] = "/tmp/tav-counts-XXXXXX";
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a literal. From here on it holds the name of a fresh directory.
    ASSERT_NE(mkdtemp(CacheTemplate), nullptr);
    TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
    // Points at the array above, which stays in scope until the platform has been shut down.
    Options.CacheDirectory = CacheTemplate;
    Options.EncryptionKey = "1111111111111111111111111111111111111111111111111111111111111111";
    TavTest::FTestPlatform Made(Options);
    ASSERT_TRUE(Made.Platform);
    // The process's account-id registry, which a game's TAV_Initialize makes.
    ASSERT_TRUE(FAccountIdRegistry::Create());
    // Comes after the registry is made: without one, FromString would give a null handle and the
    // user-bound calls would have no user.
    const FProductUserId User = FProductUserId::FromString(FWideString(u"0123456789abcdef0123456789abcdef"));
    for (const FCountCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // Ticks may retire the token; each case starts logged in.
        Made->GetComponent<FConnectClient>()->SetLoginStateForTesting(User, FConnectLoginState{u"user-token", 1e9});
        // Lines from the platform's start, the login or the previous case are flushed and thrown
        // away, so the count below covers this call alone.
        FLogRedirector::Get().FlushQueuedLines();
        Device.TakeLines();
        EXPECT_EQ(Case.Call(*Made.Platform, User), Case.Expected);
        // The Error line may still be queued when the call returns; without this flush the count
        // could be 0.
        FLogRedirector::Get().FlushQueuedLines();
        int Errors = 0;
        bool bNamed = false;
        for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
        {
            // Lines of other verbosities are allowed and ignored; the rule is about Error lines.
            if (Line.Verbosity != uint8(EVerbosity::Error))
                continue;
            ++Errors;
            // Remembers a match on any Error line, so that a wrong text and a wrong number of
            // lines are reported as separate failures.
            bNamed = bNamed || Line.Text == Case.Line;
        }
        // Exactly one: none would mean a silent refusal, and more would mean that the call went on
        // after the bound was hit.
        EXPECT_EQ(Errors, 1);
        EXPECT_TRUE(bNamed);
    }
    // Shut down before the cache directory is deleted, so that the platform does not lose its
    // files while it is still running.
    Made->Shutdown();
    std::filesystem::remove_all(CacheTemplate);
}
