// Lobby searches and LobbyDetails handles through the exports, against the local backend's lobby store: A creates a
// lobby with a bucket and attributes over its lobby connection, B finds it by a query, copies the result's handle and
// joins; the "FilterLobbies" body of the parameters; every check of the setters and Find in order; the search's
// states; no callback once nothing holds the search; a Find on a handle kept past its platform canceled at once;
// every handle given back.
#include "Sdk/Services/Lobby/LobbySearch.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Sdk/Services/Lobby/LobbyUsage.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/CountingAllocator.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"
#include "tav_lobbysearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace Vell::Tarnwick;
using TavTest::Narrow;

namespace
{
struct FSeen
{
    int32 Calls = 0;
    int32 Result = -1;
    std::string LobbyId;
};

void OnFind(const TAV_LobbySearch_FindCallbackInfo* Info)
{
    FSeen* Seen = static_cast<FSeen*>(Info->ClientData);
    ++Seen->Calls;
    Seen->Result = int32(Info->ResultCode);
}

void OnLobbyCall(const TAV_Lobby_CreateLobbyCallbackInfo* Info)
{
    FSeen* Seen = static_cast<FSeen*>(Info->ClientData);
    ++Seen->Calls;
    Seen->Result = int32(Info->ResultCode);
    Seen->LobbyId = Info->LobbyId ? Info->LobbyId : "";
}

struct FPlayer
{
    TSharedPointer<TavTest::FBackendPlatform> Platform;
    FProductUserId User;
    TAV_HLobby Lobby() const { return reinterpret_cast<TAV_HLobby>(Platform->GetInterface<FLobbyClient>()); }
    TSharedPointer<FLobbyClient> Client() const { return Platform->GetComponent<FLobbyClient>(); }
};

TAV_Lobby_AttributeData IntData(const char* Key, int64_t Value)
{
    TAV_Lobby_AttributeData Data{TAV_LOBBY_ATTRIBUTEDATA_API_LATEST, Key, {}, TAV_AT_INT64};
    Data.Value.AsInt64 = Value;
    return Data;
}
TAV_Lobby_AttributeData TextData(const char* Key, const char* Value)
{
    TAV_Lobby_AttributeData Data{TAV_LOBBY_ATTRIBUTEDATA_API_LATEST, Key, {}, TAV_AT_STRING};
    Data.Value.AsUtf8 = Value;
    return Data;
}
TAV_Lobby_AttributeData DoubleData(const char* Key, double Value)
{
    TAV_Lobby_AttributeData Data{TAV_LOBBY_ATTRIBUTEDATA_API_LATEST, Key, {}, TAV_AT_DOUBLE};
    Data.Value.AsDouble = Value;
    return Data;
}
TAV_Lobby_AttributeData BoolData(const char* Key, bool bValue)
{
    TAV_Lobby_AttributeData Data{TAV_LOBBY_ATTRIBUTEDATA_API_LATEST, Key, {}, TAV_AT_BOOLEAN};
    Data.Value.AsBool = bValue ? 1 : 0;
    return Data;
}

TAV_EResult SetParameter(TAV_HLobbySearch Search, const TAV_Lobby_AttributeData& Data, int32 Op)
{
    TAV_LobbySearch_SetParameterOptions Options{1, &Data, TAV_CO_EQUAL};
    std::memcpy(&Options.ComparisonOp, &Op, sizeof(Op));
    return TAV_LobbySearch_SetParameter(Search, &Options);
}
uint32 Count(TAV_HLobbySearch Search)
{
    const TAV_LobbySearch_GetSearchResultCountOptions Options{1};
    return TAV_LobbySearch_GetSearchResultCount(Search, &Options);
}
std::string DetailsLobbyId(TAV_HLobbyDetails Details)
{
    const TAV_LobbyDetails_CopyInfoOptions Options{1};
    TAV_LobbyDetails_Info* Info = nullptr;
    if (TAV_LobbyDetails_CopyInfo(Details, &Options, &Info) != TAV_Success)
        return "(none)";
    const std::string Id = Info->LobbyId;
    TAV_LobbyDetails_Info_Release(Info);
    return Id;
}
std::string ResultId(TAV_HLobbySearch Search, uint32 Index)
{
    const TAV_LobbySearch_CopySearchResultByIndexOptions Options{1, Index};
    TAV_HLobbyDetails Details = nullptr;
    if (TAV_LobbySearch_CopySearchResultByIndex(Search, &Options, &Details) != TAV_Success)
        return "(none)";
    const std::string Id = DetailsLobbyId(Details);
    TAV_LobbyDetails_Release(Details);
    return Id;
}
FLobbySearch& SearchOf(TAV_HLobbySearch Search)
{
    return *ObjectHandleTarget<FLobbySearch>(Search);
}

class LobbySearchTest : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create()); }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        Backend().Clear();
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n");
        Config.Add(*TavTest::Wide("[LobbyClient]\nLobbySocketURL=\"WSS://127.0.0.1:" +
                                  std::to_string(Backend().GetPort()) + "/lobby/ws/`DeploymentId\"\n"));
        Start(A, "0002aaaaaaaaaaaaaaaaaaaaaaaaaaaa");
        Start(B, "0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    }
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
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }
    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }

    void Start(FPlayer& Player, const char* Puid)
    {
        Player.Platform = MakeShared<TavTest::FBackendPlatform>();
        const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        ASSERT_TRUE(Player.Platform->Init(u"Sample Game", u"1.0", 0, &Options));
        if (const auto Sdk = Player.Platform->GetComponent<FSDKConfigClient>())
            Sdk->SetStateForTesting(ESDKConfigState::ProductLoaded);
        Player.User = FProductUserId::FromString(TavTest::Wide(Puid));
        FJsonVariant Answer;
        FJsonVariant::ParseWideText(TavTest::Wide(Backend().Control("POST", "/control/lobby-socket/token",
                                                                    std::string("{\"puid\":\"") + Puid + "\"}")),
                                    Answer);
        FWideString Token;
        Answer.FindMember(u"token")->TryGetString(Token);
        Player.Platform->GetComponent<FConnectComponent>()->SetLoginStateForTesting(Player.User,
                                                                                    FConnectLoginState{Token, 1e12});
    }

    bool Pump(const std::function<bool()>& Done, double Seconds = 20.0)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
        while (!Done())
        {
            if (std::chrono::steady_clock::now() > Deadline)
                return false;
            for (FPlayer* Player : {&A, &B})
            {
                if (Player->Platform)
                    Player->Platform->Tick();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    FSeen WaitFor(FSeen& Seen)
    {
        EXPECT_TRUE(Pump([&] { return Seen.Calls > 0 && Seen.Result != TAV_OperationWillRetry; }));
        return Seen;
    }

    // A's lobby: bucket "mode:duo", public attributes mode "duo" and level 7.
    std::string CreateLobby(const char* Bucket = "mode:duo", int64_t Level = 7)
    {
        TAV_Lobby_CreateLobbyOptions Options{};
        Options.ApiVersion = TAV_LOBBY_CREATELOBBY_API_LATEST;
        Options.LocalUserId = A.User.Handle;
        Options.MaxMembers = 4;
        Options.PermissionLevel = TAV_LPL_PUBLICADVERTISED;
        Options.bInvitesAllowed = 1;
        Options.BucketId = Bucket;
        FSeen Created;
        TAV_Lobby_CreateLobby(A.Lobby(), &Options, &Created, &OnLobbyCall);
        EXPECT_EQ(WaitFor(Created).Result, TAV_Success);
        const TAV_Lobby_UpdateLobbyModificationOptions ModifyOptions{TAV_LOBBY_UPDATELOBBYMODIFICATION_API_LATEST,
                                                                     A.User.Handle, Created.LobbyId.c_str()};
        TAV_HLobbyModification Modification = nullptr;
        EXPECT_EQ(TAV_Lobby_UpdateLobbyModification(A.Lobby(), &ModifyOptions, &Modification), TAV_Success);
        const TAV_Lobby_AttributeData Mode = TextData("mode", "duo");
        const TAV_Lobby_AttributeData LevelData = IntData("level", Level);
        for (const TAV_Lobby_AttributeData* Data : {&Mode, &LevelData})
        {
            const TAV_LobbyModification_AddAttributeOptions Add{2, Data, TAV_LAT_PUBLIC};
            EXPECT_EQ(TAV_LobbyModification_AddAttribute(Modification, &Add), TAV_Success);
        }
        const TAV_Lobby_UpdateLobbyOptions Update{1, Modification};
        FSeen Updated;
        TAV_Lobby_UpdateLobby(A.Lobby(), &Update, &Updated, &OnLobbyCall);
        EXPECT_EQ(WaitFor(Updated).Result, TAV_Success);
        TAV_LobbyModification_Release(Modification);
        return Created.LobbyId;
    }

    TAV_HLobbySearch NewSearch(const FPlayer& On, uint32 Max = 10)
    {
        const TAV_Lobby_CreateLobbySearchOptions Options{1, Max};
        TAV_HLobbySearch Out = nullptr;
        EXPECT_EQ(TAV_Lobby_CreateLobbySearch(On.Lobby(), &Options, &Out), TAV_Success);
        return Out;
    }
    FSeen RunFind(TAV_HLobbySearch Search, const FPlayer& Local)
    {
        FSeen Seen;
        const TAV_LobbySearch_FindOptions Options{1, Local.User.Handle};
        TAV_LobbySearch_Find(Search, &Options, &Seen, &OnFind);
        EXPECT_EQ(Seen.Calls, 0) << "called back inside the call";
        return WaitFor(Seen);
    }
    std::string LastFilterBody() const
    {
        const std::vector<FJsonVariant> Sent = TavTest::BackendRequestsOf(u"lobby-filter");
        return Sent.empty() ? std::string() : TavTest::WebMember(Sent.back(), u"body");
    }
    static uint64 Usage(const FPlayer& Player, const char16_t* Api, int32 Outcome)
    {
        const TSharedPointer<FLobbyUsageMetrics> Metrics = GetLobbyUsageMetrics(Player.Platform);
        if (!Metrics)
            return 0;
        for (const auto& Pair : Metrics->Counters)
        {
            if (Pair.Key.Matches(FWideString(u"LobbyClient"), FWideString(Api)))
                return Pair.Value.Counts[Outcome];
        }
        return 0;
    }
    bool LogHas(const char16_t* Text)
    {
        for (const std::u16string& Line : TakeCategoryTexts("LogTAVLobby"))
        {
            if (Line.find(Text) != std::u16string::npos)
                return true;
        }
        return false;
    }
    static std::string Text(FProductUserId User)
    {
        FWideString Out;
        FAccountIdRegistry::GetProductUserIdText(User.Handle, Out);
        return Narrow(Out);
    }

    TavTest::FTestConfigStore Config{u"LobbyClient.ini"};
    FPlayer A;
    FPlayer B;
};
} // namespace

TEST_F(LobbySearchTest, BFindsALobbyByAttributeCopiesTheResultAndJoins)
{
    const std::string Id = CreateLobby();
    TAV_HLobbySearch Search = NewSearch(B);
    ASSERT_EQ(SetParameter(Search, TextData("mode", "duo"), TAV_CO_EQUAL), TAV_Success);
    ASSERT_EQ(SetParameter(Search, TextData("bucket", "mode:duo"), TAV_CO_EQUAL), TAV_Success);
    ASSERT_EQ(SetParameter(Search, IntData("level", 5), TAV_CO_GREATERTHAN), TAV_Success);
    EXPECT_EQ(Count(Search), 0u) << "not searched yet";
    const FSeen Found = RunFind(Search, B);
    ASSERT_EQ(Found.Result, TAV_Success) << Backend().Requests();
    EXPECT_EQ(Found.Calls, 1);
    ASSERT_EQ(Count(Search), 1u) << LastFilterBody();
    EXPECT_EQ(ResultId(Search, 0), Id);
    EXPECT_NE(LastFilterBody().find("{\"key\":\"attributes.LEVEL_l\",\"op\":\"GREATER_THAN\",\"value\":5}"),
              std::string::npos)
        << "the public comparison 2 goes by name: " << LastFilterBody();

    // A level above 7 finds nothing; the search completes with no result.
    TAV_HLobbySearch Higher = NewSearch(B);
    ASSERT_EQ(SetParameter(Higher, IntData("level", 7), TAV_CO_GREATERTHAN), TAV_Success);
    EXPECT_EQ(RunFind(Higher, B).Result, TAV_Success);
    EXPECT_EQ(Count(Higher), 0u);
    TAV_LobbySearch_Release(Higher);

    // B joins from the copied result; the copy reads the lobby as the search found it.
    const TAV_LobbySearch_CopySearchResultByIndexOptions First{1, 0};
    TAV_HLobbyDetails Details = nullptr;
    ASSERT_EQ(TAV_LobbySearch_CopySearchResultByIndex(Search, &First, &Details), TAV_Success);
    const TAV_LobbyDetails_CopyAttributeByKeyOptions ModeKey{1, "MODE"};
    TAV_Lobby_Attribute* Mode = nullptr;
    ASSERT_EQ(TAV_LobbyDetails_CopyAttributeByKey(Details, &ModeKey, &Mode), TAV_Success);
    EXPECT_STREQ(Mode->Data->Value.AsUtf8, "duo");
    TAV_Lobby_Attribute_Release(Mode);
    const TAV_LobbyDetails_GetLobbyOwnerOptions OwnerOptions{1};
    EXPECT_EQ(TAV_LobbyDetails_GetLobbyOwner(Details, &OwnerOptions), A.User.Handle);
    const TAV_Lobby_JoinLobbyOptions Join{TAV_LOBBY_JOINLOBBY_API_LATEST, Details, B.User.Handle, 0, nullptr, 0};
    FSeen Joined;
    TAV_Lobby_JoinLobby(B.Lobby(), &Join, &Joined, &OnLobbyCall);
    EXPECT_EQ(WaitFor(Joined).Result, TAV_Success);
    EXPECT_EQ(Joined.LobbyId, Id);
    TAV_LobbyDetails_Release(Details);
    // The record outlives the released handle: the search still holds it.
    EXPECT_EQ(ResultId(Search, 0), Id);
    // The search's owner is known to B's lobby client through the latest search too.
    EXPECT_TRUE(B.Client()->GetTargetPlatformTypePrivate(B.User, A.User).IsValue());

    // B's own lobby, now by its id in other letter case; two copies, one released, the other still reads.
    std::string Upper = Id;
    for (char& Letter : Upper)
        Letter = char(std::toupper(static_cast<unsigned char>(Letter)));
    const TAV_Lobby_CopyLobbyDetailsHandleOptions Own{1, Upper.c_str(), B.User.Handle};
    TAV_HLobbyDetails Mine = nullptr;
    TAV_HLobbyDetails Again = nullptr;
    ASSERT_EQ(TAV_Lobby_CopyLobbyDetailsHandle(B.Lobby(), &Own, &Mine), TAV_Success);
    ASSERT_EQ(TAV_Lobby_CopyLobbyDetailsHandle(B.Lobby(), &Own, &Again), TAV_Success);
    EXPECT_NE(Mine, Again);
    const TAV_LobbyDetails_GetMemberCountOptions MemberCount{1};
    TAV_LobbyDetails_Release(Mine);
    EXPECT_EQ(TAV_LobbyDetails_GetMemberCount(Again, &MemberCount), 2u);
    TAV_LobbyDetails_Release(Again);
    EXPECT_TRUE(B.Client()->FindLobby(B.User, TavTest::Wide(Id))) << "the client keeps its record";

    // By lobby id; by target user (B's own: the players route; another user's: the public players filter).
    TAV_HLobbySearch ById = NewSearch(A);
    const TAV_LobbySearch_SetLobbyIdOptions IdOptions{1, Id.c_str()};
    ASSERT_EQ(TAV_LobbySearch_SetLobbyId(ById, &IdOptions), TAV_Success);
    EXPECT_EQ(RunFind(ById, A).Result, TAV_Success);
    EXPECT_EQ(ResultId(ById, 0), Id);
    TAV_HLobbySearch ByUser = NewSearch(B);
    const TAV_LobbySearch_SetTargetUserIdOptions Target{1, B.User.Handle};
    ASSERT_EQ(TAV_LobbySearch_SetTargetUserId(ByUser, &Target), TAV_Success);
    EXPECT_EQ(RunFind(ByUser, B).Result, TAV_Success);
    EXPECT_EQ(Count(ByUser), 1u);
    EXPECT_EQ(TavTest::BackendRequestsOf(u"lobby-find-player").size(), 1u);
    TAV_HLobbySearch Other = NewSearch(A, 5);
    ASSERT_EQ(TAV_LobbySearch_SetTargetUserId(Other, &Target), TAV_Success);
    EXPECT_EQ(RunFind(Other, A).Result, TAV_Success);
    EXPECT_EQ(ResultId(Other, 0), Id);
    EXPECT_EQ(LastFilterBody(), "{\"criteria\":[{\"key\":\"publicPlayers\",\"op\":\"ONE_OF\",\"value\":\"" +
                                    Text(B.User) + "\"}],\"maxResults\":5}");

    for (TAV_HLobbySearch Each : {Search, ById, ByUser, Other})
        TAV_LobbySearch_Release(Each);
    TAV_LobbySearch_Release(nullptr);
}

TEST_F(LobbySearchTest, TheFilterBodyOfTheParametersInItsKeyOrder)
{
    TAV_HLobbySearch Search = NewSearch(A, 50);
    ASSERT_EQ(SetParameter(Search, TextData("mode", "a;;b;"), TAV_CO_ANYOF), TAV_Success);
    ASSERT_EQ(SetParameter(Search, TextData("map", ";;"), TAV_CO_NOTANYOF), TAV_Success);
    ASSERT_EQ(SetParameter(Search, TextData("Bucket", "mode:duo"), TAV_CO_EQUAL), TAV_Success);
    ASSERT_EQ(SetParameter(Search, TextData("Mode", "ffa"), TAV_CO_NOTEQUAL), TAV_Success);
    ASSERT_EQ(SetParameter(Search, IntData("level", 3), TAV_CO_GREATERTHANOREQUAL), TAV_Success);
    ASSERT_EQ(SetParameter(Search, IntData("level", 8), TAV_CO_LESSTHANOREQUAL), TAV_Success);
    ASSERT_EQ(SetParameter(Search, IntData("LEVEL", 9), TAV_CO_LESSTHANOREQUAL), TAV_Success) << "replaces 8";
    ASSERT_EQ(SetParameter(Search, TextData("tags", "eu"), TAV_CO_CONTAINS), TAV_Success);
    ASSERT_EQ(SetParameter(Search, BoolData("ranked", true), TAV_CO_EQUAL), TAV_Success);
    ASSERT_EQ(SetParameter(Search, DoubleData("skill", 1.5), TAV_CO_DISTANCE), TAV_Success);
    TakeCategoryTexts("LogTAVLobby");
    ASSERT_EQ(SetParameter(Search, IntData("ping", 40), TAV_CO_DISTANCE), TAV_Success);
    EXPECT_TRUE(LogHas(u"Replacing distance query skill with new value ping"));
    ASSERT_EQ(SetParameter(Search, IntData("PING", 30), TAV_CO_DISTANCE), TAV_Success);
    EXPECT_FALSE(LogHas(u"Replacing distance query")) << "the same key in other letter case only replaces the value";
    ASSERT_EQ(SetParameter(Search, IntData("minslotsavailable", 2), TAV_CO_CONTAINS), TAV_Success)
        << "the comparison of a minimum is ignored";
    ASSERT_EQ(SetParameter(Search, IntData("MinCurrentMembers", (int64_t(1) << 32) + 5), TAV_CO_EQUAL), TAV_Success);
    EXPECT_EQ(SearchOf(Search).GetQuery().MinCurrentMembers.GetValue(), 5) << "the low 32 bits";

    EXPECT_EQ(RunFind(Search, A).Result, TAV_Success) << Backend().Requests();
    EXPECT_TRUE(LogHas(u"No tokenized search elements in parameter: ;;"));
    EXPECT_EQ(LastFilterBody(), "{\"criteria\":["
                                "{\"key\":\"attributes.MODE_s\",\"op\":\"ANY_OF\",\"value\":[\"a\",\"b\"]},"
                                "{\"key\":\"Bucket\",\"op\":\"EQUAL\",\"value\":\"mode:duo\"},"
                                "{\"key\":\"attributes.MODE_s\",\"op\":\"NOT_EQUAL\",\"value\":\"ffa\"},"
                                "{\"key\":\"attributes.LEVEL_l\",\"op\":\"GREATER_THAN_OR_EQUAL\",\"value\":3},"
                                "{\"key\":\"attributes.LEVEL_l\",\"op\":\"LESS_THAN_OR_EQUAL\",\"value\":9},"
                                "{\"key\":\"attributes.TAGS_s\",\"op\":\"CONTAINS\",\"value\":\"eu\"},"
                                "{\"key\":\"attributes.RANKED_b\",\"op\":\"EQUAL\",\"value\":true}],"
                                "\"sortBy\":{\"key\":\"attributes.PING_l\",\"op\":\"DISTANCE\",\"value\":30},"
                                "\"openPlayersRequired\":2,\"minCurrentPlayers\":5,\"maxResults\":50}");

    // Removing by key in other case and comparison; the minimums alone are a query.
    const TAV_LobbySearch_RemoveParameterOptions RemoveLow{1, "LEVEL", TAV_CO_LESSTHANOREQUAL};
    EXPECT_EQ(TAV_LobbySearch_RemoveParameter(Search, &RemoveLow), TAV_Success);
    const TAV_LobbySearch_RemoveParameterOptions RemoveEqual{1, "level", TAV_CO_EQUAL};
    EXPECT_EQ(TAV_LobbySearch_RemoveParameter(Search, &RemoveEqual), TAV_NotFound);
    TAV_HLobbySearch Slots = NewSearch(A, 1);
    ASSERT_EQ(SetParameter(Slots, IntData("minslotsavailable", 1), TAV_CO_EQUAL), TAV_Success);
    EXPECT_EQ(RunFind(Slots, A).Result, TAV_Success);
    EXPECT_EQ(LastFilterBody(), "{\"criteria\":[],\"openPlayersRequired\":1,\"maxResults\":1}");
    TAV_LobbySearch_Release(Search);
    TAV_LobbySearch_Release(Slots);
}

TEST_F(LobbySearchTest, RefusalsInTheirOrder)
{
    // Creation: the range is 1 to 200; a refusal leaves the out handle alone.
    for (const uint32 Max : {0u, 201u})
    {
        const TAV_Lobby_CreateLobbySearchOptions Options{1, Max};
        TAV_HLobbySearch Out = reinterpret_cast<TAV_HLobbySearch>(this);
        EXPECT_EQ(TAV_Lobby_CreateLobbySearch(A.Lobby(), &Options, &Out), TAV_InvalidParameters) << Max;
        EXPECT_EQ(Out, reinterpret_cast<TAV_HLobbySearch>(this));
    }
    EXPECT_TRUE(LogHas(u"Invalid parameter range TAV_Lobby_CreateLobbySearchOptions.MaxResults (201), expected (1) "
                       u"to (200) "));
    const TAV_Lobby_CreateLobbySearchOptions Wrong{2, 10};
    TAV_HLobbySearch Unused = nullptr;
    EXPECT_EQ(TAV_Lobby_CreateLobbySearch(A.Lobby(), &Wrong, &Unused), TAV_IncompatibleVersion);
    EXPECT_EQ(Usage(A, u"TAV_Lobby_CreateLobbySearch", 2), 3u);
    TAV_HLobbySearch One = NewSearch(A, 1);
    EXPECT_EQ(SearchOf(One).GetQuery().MaxResults, 1);
    TAV_LobbySearch_Release(One);
    TAV_HLobbySearch Search = NewSearch(A, 200);

    const struct
    {
        TAV_Lobby_AttributeData Data;
        int32 Op;
        TAV_EResult Expected;
    } Cases[] = {
        {{2, "level", {.AsInt64 = 1}, TAV_AT_INT64}, TAV_CO_EQUAL, TAV_IncompatibleVersion},
        {{1, "", {.AsInt64 = 1}, TAV_AT_INT64}, TAV_CO_EQUAL, TAV_InvalidParameters},
        {{1, nullptr, {.AsInt64 = 1}, TAV_AT_INT64}, TAV_CO_EQUAL, TAV_InvalidParameters},
        {{1, "mode", {.AsUtf8 = "x"}, TAV_AT_STRING}, TAV_CO_ONEOF, TAV_NotImplemented},
        {{1, "mode", {.AsUtf8 = "x"}, TAV_AT_STRING}, TAV_CO_NOTONEOF, TAV_NotImplemented},
        {{1, "mincurrentmembers", {.AsUtf8 = "2"}, TAV_AT_STRING}, TAV_CO_EQUAL, TAV_InvalidParameters},
        {{1, "minslotsavailable", {.AsBool = 1}, TAV_AT_BOOLEAN}, TAV_CO_EQUAL, TAV_InvalidParameters},
        {{1, "ranked", {.AsBool = 1}, TAV_AT_BOOLEAN}, TAV_CO_GREATERTHAN, TAV_InvalidParameters},
        {{1, "mode", {.AsUtf8 = "x"}, TAV_AT_STRING}, TAV_CO_DISTANCE, TAV_InvalidParameters},
        {{1, "level", {.AsInt64 = 1}, TAV_AT_INT64}, TAV_CO_ANYOF, TAV_InvalidParameters},
        {{1, "level", {.AsInt64 = 1}, TAV_AT_INT64}, 12, TAV_InvalidParameters},
        {{1, "level", {.AsInt64 = 1}, TAV_AT_INT64}, -1, TAV_InvalidParameters},
        {{1, "level", {.AsInt64 = 1}, static_cast<TAV_EAttributeType>(4)}, TAV_CO_EQUAL, TAV_InvalidParameters},
        {{1, "ratio", {.AsDouble = std::numeric_limits<double>::quiet_NaN()}, TAV_AT_DOUBLE},
         TAV_CO_EQUAL,
         TAV_InvalidParameters},
        {{1, "ratio", {.AsDouble = -std::numeric_limits<double>::infinity()}, TAV_AT_DOUBLE},
         TAV_CO_DISTANCE,
         TAV_InvalidParameters},
    };
    const uint64 InvalidBefore = Usage(A, u"TAV_LobbySearch_SetParameter", 2);
    for (const auto& Case : Cases)
        EXPECT_EQ(SetParameter(Search, Case.Data, Case.Op), Case.Expected)
            << (Case.Data.Key ? Case.Data.Key : "(null)") << " " << Case.Op;
    EXPECT_EQ(Usage(A, u"TAV_LobbySearch_SetParameter", 2), InvalidBefore + std::size(Cases));
    EXPECT_TRUE(LogHas(u"TAV_LobbySearch_SetParameter failed for ratio"));
    const TAV_LobbySearch_SetParameterOptions NoData{1, nullptr, TAV_CO_EQUAL};
    EXPECT_EQ(TAV_LobbySearch_SetParameter(Search, &NoData), TAV_InvalidParameters);
    EXPECT_EQ(Usage(A, u"TAV_LobbySearch_SetParameter", 2), InvalidBefore + std::size(Cases)) << "not counted";
    EXPECT_TRUE(SearchOf(Search).GetQuery().IsEmpty()) << "no refusal stored anything";
    EXPECT_EQ(SetParameter(Search, TextData("tags", "eu"), TAV_CO_CONTAINS), TAV_Success);
    const TAV_LobbySearch_RemoveParameterOptions RemoveTags{1, "tags", TAV_CO_CONTAINS};
    EXPECT_EQ(TAV_LobbySearch_RemoveParameter(Search, &RemoveTags), TAV_Success);

    // The maximum: 200 and 0 are kept, 201 refused.
    for (const auto& [Max, Expected] :
         {std::pair{200u, TAV_Success}, std::pair{201u, TAV_InvalidParameters}, std::pair{0u, TAV_Success}})
    {
        const TAV_LobbySearch_SetMaxResultsOptions Options{1, Max};
        EXPECT_EQ(TAV_LobbySearch_SetMaxResults(Search, &Options), Expected) << Max;
    }
    EXPECT_EQ(SearchOf(Search).GetQuery().MaxResults, 0);

    // Find: empty, both ids, an id with a parameter, not logged in; each calls back on a later tick.
    EXPECT_EQ(RunFind(Search, A).Result, TAV_InvalidParameters);
    EXPECT_TRUE(LogHas(u"Search query is empty, search invalid."));
    const TAV_LobbySearch_SetLobbyIdOptions Id{1, "no-such-lobby"};
    const TAV_LobbySearch_SetTargetUserIdOptions Target{1, B.User.Handle};
    ASSERT_EQ(TAV_LobbySearch_SetLobbyId(Search, &Id), TAV_Success);
    ASSERT_EQ(TAV_LobbySearch_SetTargetUserId(Search, &Target), TAV_Success);
    EXPECT_EQ(RunFind(Search, A).Result, TAV_InvalidParameters);
    EXPECT_TRUE(LogHas(u"Both lobby id and target user id cannot be set in the same search query."));
    TAV_HLobbySearch Mixed = NewSearch(A);
    ASSERT_EQ(TAV_LobbySearch_SetLobbyId(Mixed, &Id), TAV_Success);
    ASSERT_EQ(SetParameter(Mixed, IntData("mincurrentmembers", 1), TAV_CO_EQUAL), TAV_Success);
    EXPECT_EQ(RunFind(Mixed, A).Result, TAV_InvalidParameters);
    EXPECT_TRUE(LogHas(u"Search parameters cannot be set when a specific target user or lobby id has also been set."));
    TAV_LobbySearch_Release(Mixed);
    Mixed = NewSearch(A);
    ASSERT_EQ(TAV_LobbySearch_SetLobbyId(Mixed, &Id), TAV_Success);
    const FPlayer Stranger{A.Platform, FProductUserId::FromString(FWideString(u"0002cccccccccccccccccccccccccccc"))};
    EXPECT_EQ(RunFind(Mixed, Stranger).Result, TAV_InvalidUser) << "not logged in";
    const uint64 FindInvalid = Usage(A, u"TAV_LobbySearch_Find", 2);
    EXPECT_EQ(FindInvalid, 4u);
    const TAV_LobbySearch_SetLobbyIdOptions EmptyId{1, ""};
    EXPECT_EQ(TAV_LobbySearch_SetLobbyId(Mixed, &EmptyId), TAV_InvalidParameters);
    const TAV_LobbySearch_SetTargetUserIdOptions NoTarget{1, nullptr};
    EXPECT_EQ(TAV_LobbySearch_SetTargetUserId(Mixed, &NoTarget), TAV_InvalidParameters);

    // Results before any completed search: no count, no copy.
    TakeCategoryTexts("LogTAVLobby");
    EXPECT_EQ(Count(Mixed), 0u);
    EXPECT_TRUE(LogHas(u"Search is not complete, unable to get result count"));
    const TAV_LobbySearch_CopySearchResultByIndexOptions Zero{1, 0};
    TAV_HLobbyDetails Details = nullptr;
    EXPECT_EQ(TAV_LobbySearch_CopySearchResultByIndex(Mixed, &Zero, &Details), TAV_InvalidState);

    // An unknown lobby id completes with TAV_NotFound and no results; the count then logs nothing.
    EXPECT_EQ(RunFind(Mixed, A).Result, TAV_NotFound);
    TakeCategoryTexts("LogTAVLobby");
    EXPECT_EQ(Count(Mixed), 0u);
    EXPECT_FALSE(LogHas(u"Search is not complete"));
    for (const uint32 Index : {0u, 0xFFFFFFFFu})
    {
        const TAV_LobbySearch_CopySearchResultByIndexOptions Far{1, Index};
        EXPECT_EQ(TAV_LobbySearch_CopySearchResultByIndex(Mixed, &Far, &Details), TAV_NotFound) << Index;
    }
    // A lobby this user may not read is no result and no failure; another error fails the search.
    Backend().Inject("lobby-get", 1, 403, "{\"errorCode\":\"errors.com.vaverazid.lobbies.operation_not_allowed\"}");
    EXPECT_EQ(RunFind(Mixed, A).Result, TAV_Success);
    EXPECT_EQ(Count(Mixed), 0u);
    Backend().Inject("lobby-get", 1, 400, "{\"errorCode\":\"errors.com.vaverazid.lobbies.bad_request\"}");
    EXPECT_NE(RunFind(Mixed, A).Result, TAV_Success);
    EXPECT_EQ(SearchOf(Mixed).GetSearchState(), FLobbySearch::SearchState_Failed);
    TakeCategoryTexts("LogTAVLobby");
    EXPECT_EQ(Count(Mixed), 0u);
    EXPECT_TRUE(LogHas(u"Search is not complete, unable to get result count"));

    // While one runs: a second Find and the setters are refused; RemoveParameter and SetMaxResults are not.
    FSeen Running;
    FSeen Second;
    const TAV_LobbySearch_FindOptions FindOptions{1, A.User.Handle};
    TAV_LobbySearch_Find(Mixed, &FindOptions, &Running, &OnFind);
    TAV_LobbySearch_Find(Mixed, &FindOptions, &Second, &OnFind);
    EXPECT_EQ(TAV_LobbySearch_SetLobbyId(Mixed, &Id), TAV_AlreadyPending);
    EXPECT_EQ(TAV_LobbySearch_SetTargetUserId(Mixed, &Target), TAV_AlreadyPending);
    EXPECT_EQ(SetParameter(Mixed, IntData("level", 1), TAV_CO_EQUAL), TAV_AlreadyPending);
    const TAV_LobbySearch_SetMaxResultsOptions Ten{1, 10};
    EXPECT_EQ(TAV_LobbySearch_SetMaxResults(Mixed, &Ten), TAV_Success);
    EXPECT_EQ(TAV_LobbySearch_RemoveParameter(Mixed, &RemoveTags), TAV_NotFound) << "no in-progress check";
    EXPECT_EQ(SearchOf(Mixed).GetSearchState(), FLobbySearch::SearchState_InProgress);
    ASSERT_TRUE(Pump([&] { return Running.Calls > 0 && Second.Calls > 0; }));
    EXPECT_EQ(Second.Result, TAV_AlreadyPending);
    EXPECT_EQ(Running.Result, TAV_NotFound);

    // The wrappers' null checks: Find with null options calls back at once.
    FSeen Null;
    TAV_LobbySearch_Find(Mixed, nullptr, &Null, &OnFind);
    EXPECT_EQ(Null.Calls, 1);
    EXPECT_EQ(Null.Result, TAV_InvalidParameters);
    const TAV_LobbySearch_GetSearchResultCountOptions CountOptions{1};
    EXPECT_EQ(TAV_LobbySearch_GetSearchResultCount(nullptr, &CountOptions), 0u);
    const TAV_Lobby_CopyLobbyDetailsHandleOptions CopyOptions{1, "x", A.User.Handle};
    EXPECT_EQ(TAV_Lobby_CopyLobbyDetailsHandle(A.Lobby(), &CopyOptions, nullptr), TAV_InvalidParameters);
    bool bNullLine = false;
    for (const std::u16string& Line : TakeCategoryTexts("LogTAV"))
        bNullLine |= Line == u"TAV_Lobby_CopyLobbyDetailsHandle - One or more parameters are null";
    EXPECT_TRUE(bNullLine);
    TAV_LobbySearch_Release(Mixed);
    TAV_LobbySearch_Release(Search);
}

TEST_F(LobbySearchTest, SearchesByIdAndAllOthersTakeTheirOwnRateBuckets)
{
    // Two searches by id and one other search per ten minutes, each kind from its own bucket.
    Config.Add(u"[RateLimiter.LobbyClient.ById]\nOperation=GetByLobbyId\nMessageCount=2\nTimeIntervalInSeconds=600\n"
               u"[RateLimiter.LobbyClient.Find]\nOperation=FindLobby\nMessageCount=1\nTimeIntervalInSeconds=600\n");
    B.Platform->Shutdown();
    Start(B, "0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    const std::string Id = CreateLobby();
    TAV_HLobbySearch ById = NewSearch(B);
    const TAV_LobbySearch_SetLobbyIdOptions IdOptions{1, Id.c_str()};
    ASSERT_EQ(TAV_LobbySearch_SetLobbyId(ById, &IdOptions), TAV_Success);
    TAV_HLobbySearch ByMode = NewSearch(B);
    ASSERT_EQ(SetParameter(ByMode, TextData("mode", "duo"), TAV_CO_EQUAL), TAV_Success);

    const struct
    {
        TAV_HLobbySearch Search;
        TAV_EResult Expected;
    } Steps[] = {{ById, TAV_Success},
                 {ById, TAV_Success},
                 {ById, TAV_TooManyRequests},
                 {ByMode, TAV_Success},
                 {ByMode, TAV_TooManyRequests}};
    for (size_t Step = 0; Step < std::size(Steps); ++Step)
        EXPECT_EQ(RunFind(Steps[Step].Search, B).Result, Steps[Step].Expected) << Step;
    EXPECT_TRUE(LogHas(u"Lobby search has been called too frequently."));
    TAV_LobbySearch_Release(ById);
    TAV_LobbySearch_Release(ByMode);
}

TEST_F(LobbySearchTest, CopyLobbyDetailsHandleChecksInOrder)
{
    const std::string Id = CreateLobby();
    TAV_HLobbyDetails Out = reinterpret_cast<TAV_HLobbyDetails>(this);
    const struct
    {
        const FPlayer& Player;
        TAV_Lobby_CopyLobbyDetailsHandleOptions Options;
        TAV_EResult Expected;
        const char16_t* Line;
    } Cases[] = {
        {A,
         {2, Id.c_str(), A.User.Handle},
         TAV_IncompatibleVersion,
         u"Incompatible TAV_Lobby_CopyLobbyDetailsHandle version specified (2), expected range (1 to 1)"},
        {A,
         {1, "", A.User.Handle},
         TAV_InvalidParameters,
         u"Invalid parameter TAV_Lobby_CopyLobbyDetailsHandleOptions.LobbyId reason: cannot be null or empty"},
        {A, {1, nullptr, A.User.Handle}, TAV_InvalidParameters, u"LobbyId reason: cannot be null or empty"},
        {A, {1, "no-such-lobby", A.User.Handle}, TAV_NotFound, nullptr},
        {B, {1, Id.c_str(), B.User.Handle}, TAV_NotFound, nullptr},
    };
    for (const auto& Case : Cases)
    {
        TakeCategoryTexts("LogTAVLobby");
        EXPECT_EQ(TAV_Lobby_CopyLobbyDetailsHandle(Case.Player.Lobby(), &Case.Options, &Out), Case.Expected);
        if (Case.Line)
            EXPECT_TRUE(LogHas(Case.Line)) << Narrow(Case.Line);
        else
            EXPECT_TRUE(TakeCategoryTexts("LogTAVLobby").empty()) << "a lobby not found logs nothing";
    }
    EXPECT_EQ(Out, reinterpret_cast<TAV_HLobbyDetails>(this)) << "written on success only";
    EXPECT_EQ(Usage(A, u"TAV_Lobby_CopyLobbyDetailsHandle", 2), std::size(Cases) - 1);
    EXPECT_EQ(Usage(B, u"TAV_Lobby_CopyLobbyDetailsHandle", 2), 1u);
    const TAV_Lobby_CopyLobbyDetailsHandleOptions Stranger{
        1, Id.c_str(), FProductUserId::FromString(FWideString(u"0002cccccccccccccccccccccccccccc")).Handle};
    EXPECT_EQ(TAV_Lobby_CopyLobbyDetailsHandle(A.Lobby(), &Stranger, &Out), TAV_InvalidUser);
    EXPECT_TRUE(LogHas(u"LocalUserId reason: is not a valid Product User ID, Result: TAV_InvalidUser"));

    // Every handle given back returns every block: the copy, its reads and the releases.
    const TAV_Lobby_CopyLobbyDetailsHandleOptions Own{1, Id.c_str(), A.User.Handle};
    const TavTest::FAllocationDelta Delta;
    ASSERT_EQ(TAV_Lobby_CopyLobbyDetailsHandle(A.Lobby(), &Own, &Out), TAV_Success);
    EXPECT_EQ(DetailsLobbyId(Out), Id);
    TAV_LobbyDetails_Release(Out);
    EXPECT_EQ(Delta.LiveBlocks(), 0);
    EXPECT_TRUE(A.Client()->FindLobby(A.User, TavTest::Wide(Id)));
    EXPECT_FALSE(A.Client()->FindPresenceLobby(A.User)) << "created without presence";
}

TEST_F(LobbySearchTest, NoCallbackOnceNothingHoldsTheSearchAndEveryHandleIsGivenBack)
{
    const std::string Id = CreateLobby();
    // Never completed: the game's handle is the only reference; released before the answer, no callback.
    FSeen Orphan;
    {
        TAV_HLobbySearch Search = NewSearch(B);
        ASSERT_EQ(SetParameter(Search, TextData("mode", "duo"), TAV_CO_EQUAL), TAV_Success);
        const TAV_LobbySearch_FindOptions Options{1, B.User.Handle};
        TAV_LobbySearch_Find(Search, &Options, &Orphan, &OnFind);
        TAV_LobbySearch_Release(Search);
    }
    ASSERT_TRUE(Pump([&] { return TavTest::BackendRequestsOf(u"lobby-filter").size() > 0; }));

    // A completed search is B's latest: the lobby client holds it, so a later search of the same handle still
    // calls back after the game's handle is gone.
    TAV_HLobbySearch Kept = NewSearch(B);
    ASSERT_EQ(SetParameter(Kept, TextData("mode", "duo"), TAV_CO_EQUAL), TAV_Success);
    ASSERT_EQ(RunFind(Kept, B).Result, TAV_Success);
    ASSERT_EQ(Count(Kept), 1u);
    // The released search's answer came before this later one's (same user, same route); it called nobody.
    Pump([] { return false; }, 0.5);
    EXPECT_EQ(Orphan.Calls, 0);

    // Copying out every result and reading it, then giving each back, leaves no block behind.
    {
        const TavTest::FAllocationDelta Delta;
        const TAV_LobbySearch_CopySearchResultByIndexOptions First{1, 0};
        TAV_HLobbyDetails Details = nullptr;
        ASSERT_EQ(TAV_LobbySearch_CopySearchResultByIndex(Kept, &First, &Details), TAV_Success);
        const TAV_LobbyDetails_GetAttributeCountOptions CountOptions{1};
        const uint32 Attributes = TAV_LobbyDetails_GetAttributeCount(Details, &CountOptions);
        EXPECT_EQ(Attributes, 2u);
        for (uint32 Index = 0; Index < Attributes; ++Index)
        {
            const TAV_LobbyDetails_CopyAttributeByIndexOptions ByIndex{1, Index};
            TAV_Lobby_Attribute* Attribute = nullptr;
            ASSERT_EQ(TAV_LobbyDetails_CopyAttributeByIndex(Details, &ByIndex, &Attribute), TAV_Success);
            TAV_Lobby_Attribute_Release(Attribute);
        }
        EXPECT_EQ(DetailsLobbyId(Details), Id);
        TAV_LobbyDetails_Release(Details);
        EXPECT_EQ(Delta.LiveBlocks(), 0);
    }

    FSeen Held;
    const TAV_LobbySearch_FindOptions Options{1, B.User.Handle};
    TAV_LobbySearch_Find(Kept, &Options, &Held, &OnFind);
    TAV_LobbySearch_Release(Kept);
    EXPECT_EQ(WaitFor(Held).Result, TAV_Success);
}

TEST_F(LobbySearchTest, FindOnAHandleKeptPastItsPlatformIsCanceledAtOnce)
{
    // Searched once (and so perhaps held by the lobby client), never searched, and one whose query Find would refuse.
    TAV_HLobbySearch Searched = NewSearch(B);
    ASSERT_EQ(SetParameter(Searched, TextData("mode", "duo"), TAV_CO_EQUAL), TAV_Success);
    RunFind(Searched, B);
    TAV_HLobbySearch Fresh = NewSearch(B);
    ASSERT_EQ(SetParameter(Fresh, TextData("mode", "duo"), TAV_CO_EQUAL), TAV_Success);
    TAV_HLobbySearch Empty = NewSearch(B);
    const TAV_LobbySearch_FindOptions Options{1, B.User.Handle};
    B.Platform->Shutdown();
    B.Platform.Reset();
    TakeCategoryTexts("LogTAV");

    for (TAV_HLobbySearch Search : {Searched, Fresh, Empty})
    {
        // No tick will come: the answer comes inside the call.
        FSeen Seen;
        TAV_LobbySearch_Find(Search, &Options, &Seen, &OnFind);
        EXPECT_EQ(Seen.Calls, 1);
        EXPECT_EQ(Seen.Result, TAV_Canceled);
        TAV_LobbySearch_Release(Search);
    }
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAV");
    EXPECT_EQ(std::count(Lines.begin(), Lines.end(),
                         u"TAV_LobbySearch_Find: the platform of this handle was released; the call is canceled"),
              3);
}
