/// \file The overlay models' change records and merges: the Parts' cases written out, and the algebra over random
/// pairs: the page's view of the previous value with the change record merged in is the current value, once a
/// member the current side lacks is read as its zero value.
#include "Sdk/Overlay/Model/OverlayAccountInfo.h"
#include "Sdk/Overlay/Model/OverlayAchievementModels.h"
#include "Sdk/Overlay/Model/OverlayApplicationModels.h"
#include "Sdk/Overlay/Model/OverlayFriendEntries.h"
#include "Sdk/Overlay/Model/OverlayGameModels.h"
#include "Sdk/Overlay/Model/OverlayPlatformRequest.h"
#include "Tests/Sdk/Overlay/Model/OverlayModelSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

using namespace Vell::Tarnwick;

using namespace OverlayModelTesting;

namespace
{
class OverlayModelDeltaTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create() || FAccountIdRegistry::IsReady()); }
    void SetUp() override
    {
        Me = FVellAccountId::FromString(FWideString(u"delta-1"));
        Key = VariantOf(Me);
    }
    FVellAccountId Me;
    FAccountIdVariant Key;
};

// ---- The page's side of a change record: merge members in, arrays whole; then compare ----------------------------

void PageMerge(rapidjson::Value& Target, const rapidjson::Value& Patch, rapidjson::Document::AllocatorType& Allocator)
{
    if (!Target.IsObject() || !Patch.IsObject())
    {
        Target.CopyFrom(Patch, Allocator);
        return;
    }
    ForEachMember(Patch,
                  [&](const auto& Member)
                  {
                      rapidjson::Value* Found = FindMemberValue(Target, Member.name.GetString());
                      if (Found == nullptr)
                          Target.AddMember(rapidjson::Value(Member.name, Allocator),
                                           rapidjson::Value(Member.value, Allocator), Allocator);
                      else
                          PageMerge(*Found, Member.value, Allocator);
                  });
}

bool AsciiCaselessEqual(const char* A, const char* B)
{
    for (; *A && *B; ++A, ++B)
    {
        const auto Fold = [](char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; };
        if (Fold(*A) != Fold(*B))
            return false;
    }
    return *A == *B;
}

// Merged equals Current with texts compared caselessly; a member only Merged has must be its zero value: Zeros[key]
// when listed, else "", false, 0, [] or (for an object) an object of zero members.
bool SameUpToZeros(const rapidjson::Value& Merged, const rapidjson::Value* Current, const rapidjson::Value& Zeros,
                   std::string& Why, const std::string& Path)
{
    if (Current == nullptr)
    {
        if (Merged.IsObject())
        {
            const rapidjson::Value Empty(rapidjson::kObjectType);
            return SameUpToZeros(Merged, &Empty, Zeros, Why, Path);
        }
        const std::string Key = Path.substr(Path.rfind('/') + 1);
        const rapidjson::Value* Zero = FindMemberValue(Zeros, Key);
        bool bZero = false;
        if (Zero != nullptr)
            bZero = Merged == *Zero;
        else if (Merged.IsString())
            bZero = Merged.GetStringLength() == 0;
        else if (Merged.IsBool())
            bZero = !Merged.GetBool();
        else if (Merged.IsNumber())
            bZero = Merged.GetDouble() == 0.0;
        else if (Merged.IsArray())
            bZero = Merged.Empty();
        if (!bZero)
            Why = Path + " is left over but not its zero value";
        return bZero;
    }
    if (Merged.IsObject() && Current->IsObject())
    {
        bool bSame = true;
        ForEachMember(*Current,
                      [&](const auto& Member)
                      {
                          if (bSame && FindMemberValue(Merged, Member.name.GetString()) == nullptr)
                          {
                              Why = Path + "/" + Member.name.GetString() + " is missing after the merge";
                              bSame = false;
                          }
                      });
        ForEachMember(Merged,
                      [&](const auto& Member)
                      {
                          bSame =
                              bSame && SameUpToZeros(Member.value, FindMemberValue(*Current, Member.name.GetString()),
                                                     Zeros, Why, Path + "/" + Member.name.GetString());
                      });
        return bSame;
    }
    if (Merged.IsArray() && Current->IsArray() && Merged.Size() == Current->Size())
    {
        for (rapidjson::SizeType Index = 0; Index < Merged.Size(); ++Index)
        {
            if (!SameUpToZeros(Merged[Index], &(*Current)[Index], Zeros, Why, Path + "/" + std::to_string(Index)))
                return false;
        }
        return true;
    }
    if (Merged.IsString() && Current->IsString() && AsciiCaselessEqual(Merged.GetString(), Current->GetString()))
        return true;
    if (Merged == *Current)
        return true;
    Why = Path + " differs";
    return false;
}

// ---- Random records ------------------------------------------------------------------------------------------

class FDeltaRandom : public TOverlayModelRandom<FDeltaRandom>
{
public:
    explicit FDeltaRandom(uint32 Seed) : TOverlayModelRandom(Seed) {}

    // Texts that differ only in ASCII case, and two that differ only above ASCII.
    FWideString Text()
    {
        static const char16_t* const Pool[] = {u"", u"ann", u"Ann", u"ANN", u"b\u00e9", u"B\u00c9", u"q\"\\/"};
        return FWideString(Pool[Below(7)]);
    }
    double Number()
    {
        static const double Pool[] = {0.0, 1.5, -2.25, 1e-3, 300.0};
        return Pool[Below(5)];
    }
    FCalendarTime Time() { return FCalendarTime::FromTicks(int64(Below(3)) * 10'000'000'000LL); }
    FVellAccountId Account()
    {
        static const char16_t* const Texts[] = {u"delta-1", u"delta-2", u"DELTA-2"};
        const uint32 Pick = Below(4);
        return Pick == 3 ? ReleasedAccount() : FVellAccountId::FromString(FWideString(Texts[Pick]));
    }
};

// One model under the algebra: a random value, its JSON, its change record's JSON, and (for the models that have one)
// the JSON of MergeFrom(previous, change record).
struct FDeltaModel
{
    const char* Name;
    const char* Schema;
    const char* Zeros;
    std::function<void(FDeltaRandom&, std::string& Previous, std::string& Current, std::string& Delta,
                       std::string& Merged)>
        Pair;
};

template <typename RecordType, typename WriteType, typename MakeType>
FDeltaModel MakeDeltaModel(const char* Name, const char* Schema, const char* Zeros, MakeType Make, WriteType Write,
                           bool bMerges)
{
    return {
        Name, Schema, Zeros,
        [=](FDeltaRandom& Random, std::string& Previous, std::string& Current, std::string& Delta, std::string& Merged)
        {
            const RecordType First = Make(Random);
            const RecordType Second = Make(Random);
            Previous = Write(First);
            Current = Write(Second);
            const RecordType Change = RecordType::MakeDelta(First, Second);
            Delta = Write(Change);
            Merged.clear();
            if constexpr (requires(RecordType R) { R.MergeFrom(R); })
            {
                if (bMerges)
                {
                    RecordType Into = First;
                    Into.MergeFrom(Change);
                    Merged = Write(Into);
                }
            }
        }};
}

std::vector<FDeltaModel> DeltaModels(const FAccountIdVariant& Key)
{
    std::vector<FDeltaModel> Models;
    Models.push_back(MakeDeltaModel<FOverlayAccountInfo>(
        "account info", "accountInfo", R"({"platform":"unknown"})",
        [](FDeltaRandom& R) { return RandomOverlayAccountInfo(R); },
        [](const FOverlayAccountInfo& V) { return JsonOf(V.WriteMembers()); }, true));
    Models.push_back(MakeDeltaModel<FOverlayFriendStatus>(
        "friend", "friend", R"({"type":"incoming"})", [](FDeltaRandom& R) { return RandomOverlayFriendStatus(R); },
        [Key](const FOverlayFriendStatus& V) { return JsonOf(V.WriteMembers(Key)); }, false));
    Models.push_back(MakeDeltaModel<FOverlayPresence>(
        "presence", "presence", R"({"status":"unknown","platform":"unknown"})",
        [](FDeltaRandom& R) { return RandomOverlayPresence(R); },
        [Key](const FOverlayPresence& V) { return JsonOf(V.WriteMembers(Key)); }, true));
    Models.push_back(MakeDeltaModel<FOverlayGameInvite>(
        "game invite", "gameInvite", "{}", [](FDeltaRandom& R) { return RandomOverlayGameInvite(R); },
        [Key](const FOverlayGameInvite& V) { return JsonOf(V.WriteMembers(Key)); }, false));
    Models.push_back(MakeDeltaModel<FOverlayOutgoingGameInvite>(
        "outgoing game invite", "outgoingGameInvite", "{}",
        [](FDeltaRandom& R) { return RandomOverlayOutgoingGameInvite(R); },
        [Key](const FOverlayOutgoingGameInvite& V) { return JsonOf(V.WriteMembers(Key)); }, false));
    Models.push_back(MakeDeltaModel<FOverlayRequestToJoin>(
        "request to join", "requestToJoin", R"({"lastUpdatedTime":"0001-01-01T00:00:00.000Z"})",
        [](FDeltaRandom& R) { return RandomOverlayRequestToJoin(R); },
        [](const FOverlayRequestToJoin& V) { return JsonOf(V.WriteMembers(FVellAccountId())); }, false));
    Models.push_back(MakeDeltaModel<FOverlayGameInfo>(
        "game info", "gameInfo", "{}", [](FDeltaRandom& R) { return RandomOverlayGameInfo(R); },
        [](const FOverlayGameInfo& V) { return JsonOf(V.WriteMembers()); }, true));
    Models.push_back(MakeDeltaModel<FOverlayAchievement>(
        "achievement", "achievement", R"({"unlockTime":"0001-01-01T00:00:00.000Z"})",
        [](FDeltaRandom& R) { return RandomOverlayAchievement(R); },
        [](const FOverlayAchievement& V) { return JsonOf(V.WriteMembers(FWideString(u"ach"))); }, false));
    Models.push_back(MakeDeltaModel<FOverlayLeaderboardInfo>(
        "leaderboard info", "leaderboardInfo",
        R"({"startTime":"0001-01-01T00:00:00.000Z","endTime":"0001-01-01T00:00:00.000Z"})",
        [](FDeltaRandom& R)
        {
            FOverlayLeaderboardInfo Info;
            Info.IsWorldLeaderboard = R.MaybeBool();
            Info.StartTime = R.Maybe<FCalendarTime>([&] { return R.Time(); });
            Info.EndTime = R.Maybe<FCalendarTime>([&] { return R.Time(); });
            Info.Id = R.MaybeText();
            Info.Name = R.MaybeText();
            return Info;
        },
        [](const FOverlayLeaderboardInfo& V) { return JsonOf(V.WriteMembers()); }, false));
    Models.push_back(MakeDeltaModel<FOverlayApplicationInfo>(
        "application info", "applicationInfo", R"({"displayPreference":"topLeft","launchPlatform":"unknown"})",
        [](FDeltaRandom& R) { return RandomOverlayApplicationInfo(R); },
        [](const FOverlayApplicationInfo& V) { return JsonOf(V.WriteMembers()); }, false));
    Models.push_back(MakeDeltaModel<FOverlayHotKeyInfo>(
        "hot key", "hotKeyInfo", "{}", [](FDeltaRandom& R) { return RandomOverlayHotKeyInfo(R); },
        [](const FOverlayHotKeyInfo& V) { return JsonOf(V.WriteMembers()); }, false));
    Models.push_back(MakeDeltaModel<FIntentStatus>(
        "intent status", "intentStatus", R"({"status":"processing"})",
        [](FDeltaRandom& R) { return RandomIntentStatus(R); },
        [](const FIntentStatus& V) { return JsonOf(V.WriteMembers(FWideString(u"K"))); }, true));
    Models.push_back(MakeDeltaModel<FOverlayPlatformRequestParams>(
        "platform request params", "platformRequestParams", "{}",
        [](FDeltaRandom& R) { return RandomOverlayPlatformRequestParams(R); },
        [](const FOverlayPlatformRequestParams& V) { return JsonOf(V.ToBridgeValue()); }, false));
    return Models;
}
} // namespace

TEST_F(OverlayModelDeltaTest, PartsCases)
{
    const struct
    {
        const char* Name;
        std::function<std::string()> Delta;
        const char* Expected;
    } Cases[] = {
        {"a letter-case change alone gives no member",
         [&]
         {
             FOverlayPresence Before;
             Before.DetailedStatus = FWideString(u"In a match");
             Before.AppName = FWideString(u"\u00e9x");
             FOverlayPresence After = Before;
             After.DetailedStatus = FWideString(u"IN A MATCH");
             return JsonOf(FOverlayPresence::MakeDelta(Before, After).WriteMembers(Key));
         },
         R"({"key":"[VELL]delta-1","source":"VELL","id":"delta-1"})"},
        {"a change above ASCII is a change",
         [&]
         {
             FOverlayGameInvite Before;
             Before.DisplayName = FWideString(u"\u00e9");
             FOverlayGameInvite After;
             After.DisplayName = FWideString(u"\u00c9");
             return JsonOf(FOverlayGameInvite::MakeDelta(Before, After).WriteMembers(Key));
         },
         "{\"key\":\"[VELL]delta-1\",\"source\":\"VELL\",\"friendId\":\"delta-1\",\"displayName\":\"\xc3\x89\"}"},
        {"identities differing in case only are no change",
         [&]
         {
             FOverlayIdentity Identity;
             Identity.Account = Key;
             Identity.DisplayName = FWideString(u"Zed");
             FOverlayAccountInfo Before;
             Before.Identities = TArray<FOverlayIdentity>{Identity};
             FOverlayAccountInfo After = Before;
             After.Identities.GetValue()[0].DisplayName = FWideString(u"zED");
             return JsonOf(FOverlayAccountInfo::MakeDelta(Before, After).WriteMembers());
         },
         "{}"},
        {"three identities after two carry all three",
         [&]
         {
             FOverlayIdentity One;
             One.DisplayName = FWideString(u"one");
             FOverlayIdentity Two;
             Two.Account = Key;
             FOverlayIdentity Three;
             Three.DisplayName = FWideString(u"three");
             FOverlayAccountInfo Before;
             Before.Identities = TArray<FOverlayIdentity>{One, Two};
             FOverlayAccountInfo After;
             After.Identities = TArray<FOverlayIdentity>{One, Two, Three};
             return JsonOf(FOverlayAccountInfo::MakeDelta(Before, After).WriteMembers());
         },
         R"({"identities":[{"displayName":"one"},{"source":"VELL","id":"delta-1"},{"displayName":"three"}]})"},
        {"a removed auth token and platform carry their zero values",
         [&]
         {
             FOverlayAccountInfo Before;
             Before.AuthToken = FWideString(u"secret");
             Before.Platform = EOverlayPlatform::Psn;
             FOverlayAccountInfo After;
             After.Platform.Reset();
             return JsonOf(FOverlayAccountInfo::MakeDelta(Before, After).WriteMembers());
         },
         R"({"authToken":"","platform":"unknown"})"},
        {"a lost identity list is carried empty",
         [&]
         {
             FOverlayAccountInfo Before;
             Before.Identities = TArray<FOverlayIdentity>{FOverlayIdentity()};
             return JsonOf(FOverlayAccountInfo::MakeDelta(Before, FOverlayAccountInfo()).WriteMembers());
         },
         R"({"identities":[]})"},
        {"a presence losing its status and platform",
         [&]
         {
             FOverlayPresence Before;
             Before.Status = EOverlayPresenceStatus::Away;
             Before.Platform = EOverlayPlatform::Xbl;
             Before.Joinable = true;
             Before.OnlinePlatformType = 9;
             return JsonOf(FOverlayPresence::MakeDelta(Before, FOverlayPresence()).WriteMembers(Key));
         },
         R"({"key":"[VELL]delta-1","source":"VELL","id":"delta-1","status":"unknown","joinable":false,)"
         R"("platform":"unknown","onlinePlatformType":0})"},
        {"a friend losing its type, renamed, keeps its platform account",
         [&]
         {
             FOverlayFriendStatus Before;
             Before.DisplayName = FWideString(u"Ann");
             Before.Type = EOverlayFriendStatus::Blocked;
             Before.Vell = FOverlayFriendAccount{Me, Key.ToKeyString()};
             FOverlayFriendStatus After = Before;
             After.DisplayName = FWideString(u"Anna");
             After.Type.Reset();
             return JsonOf(FOverlayFriendStatus::MakeDelta(Before, After).WriteMembers(Key));
         },
         R"({"key":"[VELL]delta-1","source":"VELL","id":"delta-1","displayName":"Anna","type":"incoming",)"
         R"("vell":{"id":"delta-1","key":"[VELL]delta-1"}})"},
        {"a friend losing its platform account carries an empty one",
         [&]
         {
             FOverlayFriendStatus Before;
             Before.Vell = FOverlayFriendAccount{Me, Key.ToKeyString()};
             return JsonOf(FOverlayFriendStatus::MakeDelta(Before, FOverlayFriendStatus()).WriteMembers(Key));
         },
         R"({"key":"[VELL]delta-1","source":"VELL","id":"delta-1","vell":{"id":"","key":""}})"},
        {"game info losing its lobby ownership",
         [&]
         {
             FOverlayGameInfo Before;
             Before.IsLobbyOwner = true;
             return JsonOf(FOverlayGameInfo::MakeDelta(Before, FOverlayGameInfo()).WriteMembers());
         },
         R"({"isLobbyOwner":false})"},
        {"an achievement whose only change is a stat value",
         [&]
         {
             FOverlayAchievement Before;
             Before.Name = FWideString(u"N");
             Before.Description = FWideString(u"D");
             Before.IconUrl = FWideString(u"I");
             Before.Status = EOverlayAchievementStatus::InProgress;
             Before.CompletionDescription = FWideString(u"C");
             Before.Progress = 0.25;
             Before.StatInfo = TArray<FOverlayStatInfo>{FOverlayStatInfo{FWideString(u"s"), 1.0, 4.0},
                                                        FOverlayStatInfo{FWideString(u"t"), {}, 2.0}};
             FOverlayAchievement After = Before;
             After.Name = FWideString(u"n");
             After.StatInfo.GetValue()[0].Current = 2.0;
             return JsonOf(FOverlayAchievement::MakeDelta(Before, After).WriteMembers(FWideString(u"a")));
         },
         R"({"id":"a","name":"n","description":"D","iconUrl":"I","status":"inprogress",)"
         R"("statInfo":[{"name":"s","current":2,"threshold":4},{"name":"t","threshold":2}]})"},
        {"an intent status losing its message",
         [&]
         {
             FIntentStatus Before;
             Before.ErrorMessage = FWideString(u"m");
             Before.Status = EIntentStatus::Error;
             FIntentStatus After;
             After.Status = EIntentStatus::Error;
             return JsonOf(FIntentStatus::MakeDelta(Before, After).WriteMembers(FWideString(u"K")));
         },
         R"({"correlationId":"K","errorMessage":""})"},
        {"hot key names changing case only",
         [&]
         {
             FOverlayHotKeyInfo Before;
             Before.Name = TArray<FWideString>{FWideString(u"Shift"), FWideString(u"F3")};
             FOverlayHotKeyInfo After = Before;
             After.Name.GetValue()[0] = FWideString(u"SHIFT");
             return JsonOf(FOverlayHotKeyInfo::MakeDelta(Before, After).WriteMembers());
         },
         "{}"},
        {"params whose target lost its user and name",
         [&]
         {
             FOverlayPlatformRequestTarget Target;
             Target.UserId = Me;
             Target.DisplayName = FWideString(u"Cy");
             FOverlayPlatformRequestParams Before;
             Before.Target = Target;
             return JsonOf(
                 FOverlayPlatformRequestParams::MakeDelta(Before, FOverlayPlatformRequestParams()).ToBridgeValue());
         },
         R"({"target":{"userId":"","displayName":""}})"},
        {"params whose previous target held nothing",
         [&]
         {
             FOverlayPlatformRequestParams Before;
             Before.Target = FOverlayPlatformRequestTarget();
             return JsonOf(
                 FOverlayPlatformRequestParams::MakeDelta(Before, FOverlayPlatformRequestParams()).ToBridgeValue());
         },
         R"({"target":{}})"},
        {"params whose target lost only its user",
         [&]
         {
             FOverlayPlatformRequestTarget Target;
             Target.UserId = Me;
             Target.DisplayName = FWideString(u"Cy");
             FOverlayPlatformRequestParams Before;
             Before.Target = Target;
             FOverlayPlatformRequestParams After = Before;
             After.Target.GetValue().UserId.Reset();
             return JsonOf(FOverlayPlatformRequestParams::MakeDelta(Before, After).ToBridgeValue());
         },
         R"({"target":{"userId":""}})"},
        {"params without a target on either side",
         [&]
         {
             return JsonOf(FOverlayPlatformRequestParams::MakeDelta(FOverlayPlatformRequestParams(),
                                                                    FOverlayPlatformRequestParams())
                               .ToBridgeValue());
         },
         "{}"},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(Case.Delta(), Case.Expected) << Case.Name;
}

TEST_F(OverlayModelDeltaTest, MergesTakeWhatIsSetAndClearNothing)
{
    FOverlayPresence Full;
    Full.Status = EOverlayPresenceStatus::Online;
    Full.AppId = FWideString(u"app");
    Full.Joinable = true;
    Full.LobbyId = FWideString(u"old");
    FOverlayPresence Partial;
    Partial.LobbyId = FWideString(u"new");
    FOverlayPresence Merged = Full;
    Merged.MergeFrom(Partial);
    FOverlayPresence Expected = Full;
    Expected.LobbyId = FWideString(u"new");
    EXPECT_TRUE(Merged == Expected);
    Merged.MergeFrom(FOverlayPresence());
    EXPECT_TRUE(Merged == Expected) << "a partial record with nothing set changes nothing";

    FOverlayAccountInfo Info;
    Info.DisplayName = FWideString(u"Me");
    FOverlayAccountInfo Nothing;
    Nothing.Platform.Reset();
    FOverlayAccountInfo Kept = Info;
    Kept.MergeFrom(Nothing);
    EXPECT_TRUE(Kept == Info);
    FOverlayGameInfo Game;
    Game.IsLobbyOwner = true;
    FOverlayGameInfo Empty;
    Empty.InvitesAllowed.Reset();
    Empty.Active.Reset();
    Empty.IsLobby.Reset();
    Game.MergeFrom(Empty);
    EXPECT_TRUE(Game.IsLobbyOwner.IsSet() && Game.IsLobbyOwner.GetValue());
    FIntentStatus Status;
    Status.ErrorCode = FWideString(u"E");
    Status.MergeFrom(FIntentStatus());
    EXPECT_EQ(JsonOf(Status.WriteMembers(FWideString(u"K"))), R"({"correlationId":"K","errorCode":"E"})");
}

TEST_F(OverlayModelDeltaTest, ChangeRecordsMergedByThePageGiveTheCurrentValue)
{
    const FSchemas& Schemas = FSchemas::Get();
    ASSERT_TRUE(Schemas.IsLoaded()) << Schemas.LoadError();
    for (const FDeltaModel& Model : DeltaModels(Key))
    {
        FDeltaRandom Random(0x5eed + uint32(Model.Name[0]));
        rapidjson::Document Zeros;
        Zeros.Parse(Model.Zeros);
        int32 Changed = 0;
        for (int32 Round = 0; Round < 150; ++Round)
        {
            std::string Previous, Current, Delta, Merged;
            Model.Pair(Random, Previous, Current, Delta, Merged);
            ASSERT_EQ(Schemas.Check(Model.Schema, Delta), "") << Model.Name << ": " << Delta;
            rapidjson::Document Page;
            Page.Parse<GParseFlags>(Previous.c_str());
            rapidjson::Document Patch;
            Patch.Parse<GParseFlags>(Delta.c_str());
            rapidjson::Document Wanted;
            Wanted.Parse<GParseFlags>(Current.c_str());
            ASSERT_FALSE(Page.HasParseError() || Patch.HasParseError() || Wanted.HasParseError()) << Model.Name;
            PageMerge(Page, Patch, Page.GetAllocator());
            std::string Why;
            EXPECT_TRUE(SameUpToZeros(Page, &Wanted, Zeros, Why, ""))
                << Model.Name << ": " << Why << "\n  previous " << Previous << "\n  current  " << Current
                << "\n  delta    " << Delta;
            if (!Merged.empty())
            {
                rapidjson::Document Record;
                Record.Parse<GParseFlags>(Merged.c_str());
                EXPECT_TRUE(Record == Page) << Model.Name << ": MergeFrom gave " << Merged;
            }
            Changed += Delta != Previous ? 1 : 0;
        }
        EXPECT_GT(Changed, 0) << Model.Name;
    }
}
