/// \file The RTCAdmin component through its exports, against the local test backend's room routes: a server's and a
/// client's join tokens for one room, copied inside the callback only; the backend's odd answers (room id in
/// another case or another room, a participant without token, one listed twice, one not asked for, a retry); every
/// refusal before a request; kick and hard mute read back from the backend. Its own process: the platforms make the
/// RTC components, which bind the game thread once.
#include "Sdk/Rtc/Admin/RTCAdminClient.h"

#include "Core/Json/JsonVariant.h"
#include "Support/BackendServiceTest.h"
#include "Support/TestText.h"
#include "tav_rtcadmin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::Narrow;
using TavTest::Wide;

// What one join-token callback saw, copied while it ran.
struct FJoinAnswer
{
    TAV_EResult Code = TAV_UnexpectedError;
    void* ClientData = nullptr;
    std::string Room;
    bool bRoomNull = true;
    bool bBaseUrlNull = true;
    uint32 QueryId = 0;
    uint32 Count = 0;
    // By index, then by user id; a failed copy leaves the text empty.
    std::vector<std::pair<TAV_ProductUserId, std::string>> ByIndex;
    std::vector<std::string> ByUser;
    TAV_EResult PastEnd = TAV_Success;
    TAV_EResult NegativeIndex = TAV_Success;
};
std::vector<FJoinAnswer> GJoins;
TAV_HRTCAdmin GCopyHandle = nullptr;
std::vector<TAV_ProductUserId> GCopyUsers;

std::string CopyByIndex(TAV_HRTCAdmin Handle, uint32 QueryId, uint32 Index, TAV_EResult* Code = nullptr,
                        TAV_ProductUserId* User = nullptr)
{
    const TAV_RTCAdmin_CopyUserTokenByIndexOptions Options{TAV_RTCADMIN_COPYUSERTOKENBYINDEX_API_LATEST, Index,
                                                           QueryId};
    TAV_RTCAdmin_UserToken* Token = reinterpret_cast<TAV_RTCAdmin_UserToken*>(1);
    const TAV_EResult Result = TAV_RTCAdmin_CopyUserTokenByIndex(Handle, &Options, &Token);
    if (Code)
        *Code = Result;
    std::string Text;
    if (Result == TAV_Success)
    {
        Text = Token->Token;
        if (User)
            *User = Token->ProductUserId;
        EXPECT_EQ(Token->ApiVersion, 1);
    }
    else
    {
        EXPECT_EQ(Token, nullptr) << "cleared on every failure";
    }
    TAV_RTCAdmin_UserToken_Release(Result == TAV_Success ? Token : nullptr);
    return Text;
}
std::string CopyByUser(TAV_HRTCAdmin Handle, uint32 QueryId, TAV_ProductUserId User)
{
    const TAV_RTCAdmin_CopyUserTokenByUserIdOptions Options{TAV_RTCADMIN_COPYUSERTOKENBYUSERID_API_LATEST, User,
                                                            QueryId};
    TAV_RTCAdmin_UserToken* Token = nullptr;
    if (TAV_RTCAdmin_CopyUserTokenByUserId(Handle, &Options, &Token) != TAV_Success)
        return "";
    std::string Text = Token->Token;
    TAV_RTCAdmin_UserToken_Release(Token);
    return Text;
}

void OnJoin(const TAV_RTCAdmin_QueryJoinRoomTokenCallbackInfo* Info)
{
    FJoinAnswer Answer;
    Answer.Code = Info->ResultCode;
    Answer.ClientData = Info->ClientData;
    Answer.bRoomNull = Info->RoomName == nullptr;
    Answer.Room = Info->RoomName ? Info->RoomName : "";
    Answer.bBaseUrlNull = Info->ClientBaseUrl == nullptr;
    Answer.QueryId = Info->QueryId;
    Answer.Count = Info->TokenCount;
    for (uint32 Index = 0; Index < Info->TokenCount; ++Index)
    {
        TAV_ProductUserId User = nullptr;
        std::string Text = CopyByIndex(GCopyHandle, Info->QueryId, Index, nullptr, &User);
        Answer.ByIndex.emplace_back(User, std::move(Text));
    }
    for (TAV_ProductUserId User : GCopyUsers)
        Answer.ByUser.push_back(CopyByUser(GCopyHandle, Info->QueryId, User));
    CopyByIndex(GCopyHandle, Info->QueryId, Info->TokenCount, &Answer.PastEnd);
    CopyByIndex(GCopyHandle, Info->QueryId, 0x80000000u, &Answer.NegativeIndex);
    GJoins.push_back(std::move(Answer));
}

std::vector<TAV_EResult> GResults;
void OnKick(const TAV_RTCAdmin_KickCallbackInfo* Info)
{
    GResults.push_back(Info->ResultCode);
}
void OnMute(const TAV_RTCAdmin_SetParticipantHardMuteCallbackInfo* Info)
{
    GResults.push_back(Info->ResultCode);
}

class RTCAdminClientTest : public TavTest::FBackendServiceTest
{
protected:
    RTCAdminClientTest() : FBackendServiceTest(u"RTCAdminClientTest.ini") {}
    void AdjustOptions(TAV_Platform_Options& Options) override { Options.RTCOptions = TavTest::ValidRTCOptions(); }
    void SetUp() override
    {
        GJoins.clear();
        GResults.clear();
        GCopyUsers.clear();
        StartPlatform(Services(), std::nullopt, "4e90b001");
        Other = FProductUserId::FromString(u"4e90b002");
        Server = MakeShared<TavTest::FBackendPlatform>(Services(), std::nullopt);
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        Options.IsServer = TAV_TRUE;
        AdjustOptions(Options);
        ASSERT_TRUE(Server->Init(u"Sample Game", u"1.0", 0, &Options));
        Server->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        Control("{}");
    }
    void TearDown() override
    {
        if (Server)
        {
            Server->Shutdown();
            Server.Reset();
        }
        FBackendServiceTest::TearDown();
    }
    static std::map<std::string, std::string> Services() { return {{"RTC", ""}, {"TAVAuth", ""}}; }
    static void Control(const std::string& Switches) { Backend().Control("POST", "/control/rtc", Switches); }
    static TAV_HRTCAdmin Handle(TavTest::FBackendPlatform& Platform)
    {
        return reinterpret_cast<TAV_HRTCAdmin>(Platform.GetInterface<FRTCAdminClient>());
    }
    // Ticks both platforms until Done, for at most 20 seconds.
    bool PumpBoth(const std::function<bool()>& Done)
    {
        return Pump(
            [&]
            {
                Server->Tick();
                return Done();
            });
    }
    // Asks and waits for the final answer (retry notices stay in GJoins before it).
    const FJoinAnswer& Join(TavTest::FBackendPlatform& Platform, const char* Room, std::vector<FProductUserId> Ids,
                            const std::vector<const char*>& Ips = {}, FProductUserId Local = {})
    {
        GCopyHandle = Handle(Platform);
        std::vector<TAV_ProductUserId> Handles;
        for (FProductUserId Id : Ids)
            Handles.push_back(Id.Handle);
        const TAV_RTCAdmin_QueryJoinRoomTokenOptions Options{
            TAV_RTCADMIN_QUERYJOINROOMTOKEN_API_LATEST, Local.Handle, Room, Handles.data(), uint32(Handles.size()),
            Ips.empty() ? nullptr : Ips.data()};
        const size_t Before = GJoins.size();
        TAV_RTCAdmin_QueryJoinRoomToken(Handle(Platform), &Options, this, &OnJoin);
        EXPECT_EQ(GJoins.size(), Before) << "never answered inside the call";
        EXPECT_TRUE(PumpBoth([&] { return GJoins.size() > Before && GJoins.back().Code != TAV_OperationWillRetry; }));
        if (GJoins.size() == Before)
            GJoins.emplace_back();
        return GJoins.back();
    }
    template <typename OptionsType, typename CallbackType, typename CallType>
    TAV_EResult Moderate(CallType Call, TavTest::FBackendPlatform& Platform, const OptionsType& Options,
                         CallbackType Callback)
    {
        const size_t Before = GResults.size();
        Call(Handle(Platform), &Options, this, Callback);
        EXPECT_EQ(GResults.size(), Before);
        EXPECT_TRUE(PumpBoth([&] { return GResults.size() > Before && GResults.back() != TAV_OperationWillRetry; }));
        return GResults.size() > Before ? GResults.back() : TAV_UnexpectedError;
    }
    TAV_EResult Kick(TavTest::FBackendPlatform& Platform, const char* Room, TAV_ProductUserId Target, int32 Version = 1)
    {
        return Moderate(&TAV_RTCAdmin_Kick, Platform, TAV_RTCAdmin_KickOptions{Version, Room, Target}, &OnKick);
    }
    TAV_EResult Mute(TavTest::FBackendPlatform& Platform, const char* Room, TAV_ProductUserId Target, bool bMute,
                     int32 Version = 1)
    {
        return Moderate(&TAV_RTCAdmin_SetParticipantHardMute, Platform,
                        TAV_RTCAdmin_SetParticipantHardMuteOptions{Version, Room, Target, bMute ? 1 : 0}, &OnMute);
    }
    // The backend's participants of one room, by puid.
    FJsonVariant Room(const std::string& Name)
    {
        return TavTest::ParseWebJson(Backend().Control("GET", "/control/rtc-rooms", ""))
            .GetMember(Wide("deployment-1/" + Name));
    }
    static const FJsonVariant* Participant(const FJsonVariant& Room, const std::string& Puid)
    {
        if (const FJsonElementArray* All = Room.GetArray())
        {
            for (const FJsonVariant& Entry : *All)
            {
                if (Narrow(*Entry.GetMember(u"puid").GetString()) == Puid)
                    return &Entry;
            }
        }
        return nullptr;
    }
    static bool HardMuted(const FJsonVariant* Entry)
    {
        bool bValue = false;
        EXPECT_TRUE(Entry && Entry->GetMember(u"hardMuted").TryGetBool(bValue));
        return bValue;
    }
    // Every line logged so far, of every category.
    std::vector<TavTest::FCapturedLogLine> Lines()
    {
        FLogRedirector::Get().FlushQueuedLines();
        for (TavTest::FCapturedLogLine& Line : Device.TakeLines())
            Logged.push_back(std::move(Line));
        return Logged;
    }
    bool Logs(const char* Category, const std::string& Part)
    {
        for (const TavTest::FCapturedLogLine& Line : Lines())
        {
            if (Line.Category == Category && Narrow(FWideString(Line.Text.c_str())).find(Part) != std::string::npos)
                return true;
        }
        return false;
    }

    TSharedPointer<TavTest::FBackendPlatform> Server;
    FProductUserId Other;
    std::vector<TavTest::FCapturedLogLine> Logged;
};

TEST_F(RTCAdminClientTest, AServerGetsEveryTargetsTokenOnceInFirstPlaceWithTheLastIp)
{
    GCopyUsers = {User.Handle, Other.Handle, FProductUserId::FromString(u"4e90b0ff").Handle};
    const FJoinAnswer& Answer = Join(*Server, "arena", {User, Other, User}, {"10.0.0.1", "not-an-address", "::1"});
    ASSERT_EQ(Answer.Code, TAV_Success);
    EXPECT_EQ(Answer.ClientData, this);
    EXPECT_EQ(Answer.QueryId, 1u);
    EXPECT_EQ(Answer.Room, "arena");
    EXPECT_FALSE(Answer.bBaseUrlNull);
    ASSERT_EQ(Answer.Count, 2u);

    // The backend minted one token each, for the request's order; the copies are its texts.
    const FJsonVariant Held = Room("arena");
    const FJsonVariant* First = Participant(Held, "4e90b001");
    const FJsonVariant* Second = Participant(Held, "4e90b002");
    ASSERT_TRUE(First && Second);
    EXPECT_EQ(Narrow(*First->GetMember(u"clientIp").GetString()), "::1") << "the last IP given for the id";
    EXPECT_EQ(Second->GetMember(u"clientIp").GetString(), nullptr) << "a text that is no address sends none";
    const std::string FirstToken = Narrow(*First->GetMember(u"token").GetString());
    const std::string SecondToken = Narrow(*Second->GetMember(u"token").GetString());
    ASSERT_EQ(Answer.ByIndex.size(), 2u);
    EXPECT_EQ(Answer.ByIndex[0].first, User.Handle);
    EXPECT_EQ(Answer.ByIndex[0].second, FirstToken);
    EXPECT_EQ(Answer.ByIndex[1].first, Other.Handle);
    EXPECT_EQ(Answer.ByIndex[1].second, SecondToken);
    EXPECT_EQ(Answer.ByUser, (std::vector<std::string>{FirstToken, SecondToken, ""}));
    EXPECT_EQ(Answer.PastEnd, TAV_NotFound);
    EXPECT_EQ(Answer.NegativeIndex, TAV_NotFound);

    // Outside the callback nothing is held.
    TAV_EResult After = TAV_Success;
    CopyByIndex(Handle(*Server), 1, 0, &After);
    EXPECT_EQ(After, TAV_NotFound);
    EXPECT_EQ(CopyByUser(Handle(*Server), 1, User.Handle), "");

    // A client asks for itself only, under its own token; its query ids are its own.
    const FJoinAnswer& Own = Join(*Made, "arena", {User}, {}, User);
    ASSERT_EQ(Own.Code, TAV_Success);
    EXPECT_EQ(Own.QueryId, 1u);
    ASSERT_EQ(Own.ByIndex.size(), 1u);
    EXPECT_EQ(Own.ByIndex[0].second, Narrow(*Participant(Room("arena"), "4e90b001")->GetMember(u"token").GetString()));

    // No join token reaches a log line.
    for (const TavTest::FCapturedLogLine& Line : Lines())
    {
        for (const std::string& Token : {FirstToken, SecondToken, Own.ByIndex[0].second})
            EXPECT_EQ(Narrow(FWideString(Line.Text.c_str())).find(Token), std::string::npos) << Line.Category;
    }
}

TEST_F(RTCAdminClientTest, TheBackendsOddAnswers)
{
    const FProductUserId Stranger = FProductUserId::FromString(u"4e90b0aa");
    struct FCase
    {
        const char* Name;
        std::string Switches;
        const char* Room;
        TAV_EResult Code;
        uint32 Count;
        const char* Shown;
    };
    const FCase Cases[] = {
        {"room id in another case", R"({"roomId":"ARENA"})", "arena", TAV_Success, 2, "ARENA"},
        {"another room", R"({"roomId":"arena2"})", "arena", TAV_UnexpectedError, 0, nullptr},
        {"empty room id", R"({"roomId":""})", "arena", TAV_Success, 2, "arena"},
        {"a participant without token", R"({"withoutToken":"4e90b002"})", "arena", TAV_Success, 1, "arena"},
        {"a puid listed twice", R"({"twice":"4e90b001"})", "arena", TAV_Success, 2, "arena"},
        {"a token nobody asked for", R"({"extra":"4e90b0aa"})", "arena", TAV_Success, 2, "arena"},
        {"an expired token passes through", R"({"lifetime":-60})", "arena", TAV_Success, 2, "arena"},
        {"one retry", R"({"status":503,"count":1})", "arena", TAV_Success, 2, "arena"},
        // The web layer knows no such error code: the final 503 is unexpected.
        {"retries spent", R"({"status":503,"count":2})", "arena", TAV_UnexpectedError, 0, nullptr},
    };
    GCopyUsers = {User.Handle, Stranger.Handle};
    for (const FCase& Case : Cases)
    {
        Control(Case.Switches);
        const size_t Before = GJoins.size();
        const FJoinAnswer& Answer = Join(*Server, Case.Room, {User, Other});
        EXPECT_EQ(Answer.Code, Case.Code) << Case.Name;
        EXPECT_EQ(Answer.Count, Case.Count) << Case.Name;
        EXPECT_EQ(Answer.bRoomNull, Case.Shown == nullptr) << Case.Name;
        EXPECT_EQ(Answer.Room, Case.Shown ? Case.Shown : "") << Case.Name;
        if (Case.Code != TAV_Success)
            EXPECT_EQ(Answer.QueryId, 0u) << Case.Name;
        EXPECT_EQ(Answer.ByUser.size() == 2 && !Answer.ByUser[1].empty(), false) << Case.Name << ": stranger's token";
        const bool bRetried = std::string(Case.Switches).find("503") != std::string::npos;
        EXPECT_EQ(GJoins.size() - Before, bRetried ? 2u : 1u) << Case.Name;
        if (bRetried)
            EXPECT_EQ(GJoins[Before].Code, TAV_OperationWillRetry) << Case.Name;
    }
    EXPECT_TRUE(
        Logs("LogTAVRTCAdmin", "Unexpected room id received from the backend. Requested arena, received arena2"));
    EXPECT_TRUE(Logs("LogTAVRTCAdmin", "Failed to get token(s) to join room. Error=TAV_UnexpectedError"));
    EXPECT_TRUE(Logs("LogTAVRTC", "Token not set for puid "));
    EXPECT_FALSE(Logs("LogTAVRTC", "4e90b002")) << "the puid is redacted";

    // The later of two tokens for one puid is the one kept.
    Control(R"({"twice":"4e90b001"})");
    const FJoinAnswer& Twice = Join(*Server, "arena", {User});
    ASSERT_EQ(Twice.ByIndex.size(), 1u);
    EXPECT_EQ(Twice.ByIndex[0].second,
              Narrow(*Participant(Room("arena"), "4e90b001")->GetMember(u"token").GetString()));

    Control(R"({"clientBaseUrl":""})");
    EXPECT_TRUE(Join(*Server, "arena", {User}).bBaseUrlNull);
}

TEST_F(RTCAdminClientTest, RefusalsAnswerOnALaterTickAndTakeNoQueryId)
{
    const TAV_ProductUserId Unregistered = reinterpret_cast<TAV_ProductUserId>(&GJoins);
    struct FCase
    {
        const char* Name;
        TavTest::FBackendPlatform* Platform;
        int32 Version;
        const char* Room;
        std::vector<TAV_ProductUserId> Targets;
        FProductUserId Local;
        TAV_EResult Code;
        const char* Line;
    };
    const FCase Cases[] = {
        {"version 1", Server.Get(), 1, "r", {User.Handle}, {}, TAV_IncompatibleVersion, "expected range (2 to 2)"},
        {"null room",
         Server.Get(),
         2,
         nullptr,
         {User.Handle},
         {},
         TAV_InvalidParameters,
         "RoomName reason: cannot be null or empty"},
        {"empty room",
         Server.Get(),
         2,
         "",
         {User.Handle},
         {},
         TAV_InvalidParameters,
         "RoomName reason: cannot be null or empty"},
        {"no targets", Server.Get(), 2, "r", {}, {}, TAV_InvalidParameters, "must have at least one user id"},
        {"unregistered target",
         Server.Get(),
         2,
         "r",
         {User.Handle, Unregistered},
         {},
         TAV_Invalid_ProductUserID,
         "called with invalid user id"},
        {"client without login",
         Made.Get(),
         2,
         "r",
         {Other.Handle},
         Other,
         TAV_InvalidUser,
         "LocalUserId reason: is not a valid account id"},
        {"client, two targets",
         Made.Get(),
         2,
         "r",
         {User.Handle, Other.Handle},
         User,
         TAV_InvalidParameters,
         "must have one user id in non-server mode"},
        {"client, another target",
         Made.Get(),
         2,
         "r",
         {Other.Handle},
         User,
         TAV_InvalidParameters,
         "must match local user id in non-server mode"},
    };
    for (const FCase& Case : Cases)
    {
        const TAV_RTCAdmin_QueryJoinRoomTokenOptions Options{
            Case.Version, Case.Local.Handle, Case.Room, Case.Targets.data(), uint32(Case.Targets.size()), nullptr};
        GCopyHandle = Handle(*Case.Platform);
        TAV_RTCAdmin_QueryJoinRoomToken(Handle(*Case.Platform), &Options, this, &OnJoin);
        ASSERT_TRUE(GJoins.empty()) << Case.Name;
        ASSERT_TRUE(PumpBoth([] { return !GJoins.empty(); })) << Case.Name;
        EXPECT_EQ(GJoins[0].Code, Case.Code) << Case.Name;
        EXPECT_TRUE(GJoins[0].bRoomNull && GJoins[0].bBaseUrlNull && GJoins[0].QueryId == 0) << Case.Name;
        EXPECT_TRUE(Logs("LogTAVRTCAdmin", Case.Line)) << Case.Name;
        GJoins.clear();
    }
    EXPECT_EQ(Backend().Requests().find("rtc-join"), std::string::npos);
    EXPECT_EQ(Join(*Server, "r", {User}).QueryId, 1u) << "no refusal took a query id";
    Server->GetComponent<FRTCAdminClient>()->SetLastQueryIdForTesting(0xFFFFFFFFu);
    EXPECT_EQ(Join(*Server, "r", {User}).QueryId, 1u) << "0 is skipped";
    EXPECT_EQ(Join(*Server, "r", {User}).QueryId, 2u);

    // Moderation: a client may not; a server's options are checked in their own orders.
    Logged.clear();
    Lines();
    Logged.clear();
    EXPECT_EQ(Kick(*Made, "r", User.Handle), TAV_MissingPermissions);
    EXPECT_EQ(Mute(*Made, "r", User.Handle, true), TAV_MissingPermissions);
    for (const TavTest::FCapturedLogLine& Line : Lines())
        EXPECT_NE(Line.Category, "LogTAVRTCAdmin") << Narrow(FWideString(Line.Text.c_str()));
    EXPECT_EQ(Kick(*Server, "r", User.Handle, 2), TAV_IncompatibleVersion);
    EXPECT_EQ(Mute(*Server, "r", User.Handle, true, 0), TAV_IncompatibleVersion);
    EXPECT_EQ(Kick(*Server, "", User.Handle), TAV_InvalidParameters);
    EXPECT_EQ(Mute(*Server, nullptr, User.Handle, true), TAV_InvalidParameters);
    EXPECT_EQ(Kick(*Server, "r", nullptr), TAV_InvalidParameters);
    EXPECT_TRUE(Logs("LogTAVRTCAdmin", "TAV_RTCAdmin_KickOptions.TargetUserId reason: cannot be null"));
    EXPECT_EQ(Mute(*Server, "r", nullptr, true), TAV_InvalidParameters);
    Logged.clear();
    EXPECT_EQ(Mute(*Server, "r", Unregistered, true), TAV_Invalid_ProductUserID);
    EXPECT_FALSE(Logs("LogTAVRTCAdmin", "is not a valid account id")) << "only Kick logs it";
    EXPECT_EQ(Kick(*Server, "r", Unregistered), TAV_Invalid_ProductUserID);
    EXPECT_TRUE(Logs("LogTAVRTCAdmin", "TAV_RTCAdmin_KickOptions.TargetUserId reason: is not a valid account id"));
    EXPECT_EQ(Backend().Requests().find("rtc-remove"), std::string::npos);
    EXPECT_EQ(Backend().Requests().find("rtc-modify"), std::string::npos);
}

TEST_F(RTCAdminClientTest, AServerHardMutesAndKicksAParticipantTheBackendHolds)
{
    ASSERT_EQ(Join(*Server, "arena", {User, Other}).Code, TAV_Success);
    ASSERT_EQ(Mute(*Server, "arena", Other.Handle, true), TAV_Success);
    EXPECT_TRUE(HardMuted(Participant(Room("arena"), "4e90b002")));
    EXPECT_FALSE(HardMuted(Participant(Room("arena"), "4e90b001")));
    ASSERT_EQ(Mute(*Server, "arena", Other.Handle, false), TAV_Success);
    EXPECT_FALSE(HardMuted(Participant(Room("arena"), "4e90b002")));

    ASSERT_EQ(Kick(*Server, "arena", Other.Handle), TAV_Success);
    EXPECT_EQ(Participant(Room("arena"), "4e90b002"), nullptr);
    EXPECT_NE(Participant(Room("arena"), "4e90b001"), nullptr);
    EXPECT_NE(Kick(*Server, "arena", Other.Handle), TAV_Success) << "no longer in the room";

    // A retried kick is noticed first.
    Control(R"({"status":503,"count":1})");
    const size_t Before = GResults.size();
    EXPECT_EQ(Kick(*Server, "arena", User.Handle), TAV_Success);
    ASSERT_EQ(GResults.size() - Before, 2u);
    EXPECT_EQ(GResults[Before], TAV_OperationWillRetry);
}
} // namespace
