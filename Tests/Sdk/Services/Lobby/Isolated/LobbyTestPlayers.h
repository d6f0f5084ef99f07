/// \file Two lobby players against the local backend's lobby service, each on a platform of its own with a Connect
/// login the backend issued, the lobby clock in the test's hands (GLobbyClock), the game's lobby completions and
/// member statuses as they arrive, and the backend's frames, held lobbies and fault routes. Header-only; each file
/// using it runs in its own process.
#pragma once

#include "Core/Json/JsonVariant.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"
#include "tav_lobby.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace LobbyTest
{
using namespace Vell::Tarnwick;
using TavTest::Narrow;

// The lobby clock every record of both players reads.
inline double GLobbyClock = 1000.0;

struct FCompletion
{
    int32 Result = -1;
    std::string LobbyId;
};
inline std::vector<FCompletion> GCompletions;
inline void OnLobbyCall(const TAV_Lobby_CreateLobbyCallbackInfo* Info)
{
    GCompletions.push_back({int32(Info->ResultCode), Info->LobbyId ? Info->LobbyId : ""});
}

// "<lobby> <a|b> <self|other> <status>" of every member status the players' games were told.
inline std::vector<std::string> GStatuses;

struct FPlayer
{
    TSharedPointer<TavTest::FBackendPlatform> Platform;
    FProductUserId User;
    std::string Puid;
    TAV_HLobby Lobby() const { return reinterpret_cast<TAV_HLobby>(Platform->GetInterface<FLobbyClient>()); }
    TSharedPointer<FLobbyClient> Client() const { return Platform->GetComponent<FLobbyClient>(); }
    TSharedPointer<FLobbyDetails> Find(const char16_t* LobbyId) const { return Client()->FindLobby(User, LobbyId); }
};

class FLobbyPlayersTest : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::IsReady() || FAccountIdRegistry::Create()); }
    // Configuration lines a test adds before SetUp.
    std::u16string ExtraConfig;
    bool bVoice = false;

    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        Backend().Clear();
        GCompletions.clear();
        GStatuses.clear();
        GLobbyClock = 1000.0;
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n");
        // Quoted, as configuration text starts a comment at "//" outside quotes.
        Config.Add(*TavTest::Wide("[LobbyClient]\nLobbySocketURL=\"WSS://127.0.0.1:" +
                                  std::to_string(Backend().GetPort()) + "/lobby/ws/`DeploymentId\"\n"));
        if (!ExtraConfig.empty())
            Config.Add(ExtraConfig.c_str());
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
        // The shutdown's own "leave" frames reach the backend on sockets still closing: the next test's counts
        // start only once every socket of this one has gone.
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (OpenSockets() > 0 && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }
    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }
    static std::string Control(const char* Method, const std::string& Path, const std::string& Body = "")
    {
        return Backend().Control(Method, Path, Body);
    }
    static int64 OpenSockets()
    {
        FJsonVariant Document;
        FJsonVariant::ParseWideText(TavTest::Wide(Control("GET", "/control/lobby-socket/frames")), Document);
        const FJsonVariant* Open = Document.FindMember(u"open");
        int64 Count = 0;
        return Open && Open->TryGetInt64(Count) ? Count : 0;
    }
    static void Script(const std::string& Rule) { Control("POST", "/control/lobby-socket/script", Rule); }
    // The next Count requests of that name get the lobby service's error of that code.
    static void ScriptError(const char* Name, const char* Code, int32 Count = 1, int32 Status = 409)
    {
        Script(std::string("{\"match\":\"") + Name + "\",\"count\":" + std::to_string(Count) +
               ",\"action\":\"error\",\"statusCode\":" + std::to_string(Status) +
               ",\"errorCode\":\"errors.com.vaverazid.lobbies." + Code + "\"}");
    }

    void Start(FPlayer& Player, const char* Puid)
    {
        Player.Platform = MakeShared<TavTest::FBackendPlatform>();
        TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
        // Voice options make the platform one that may join voice rooms.
        if (bVoice)
            Options.RTCOptions = TavTest::ValidRTCOptions();
        ASSERT_TRUE(Player.Platform->Init(u"Sample Game", u"1.0", 0, &Options));
        if (const auto Sdk = Player.Platform->GetComponent<FSDKConfigClient>())
            Sdk->SetStateForTesting(ESDKConfigState::ProductLoaded);
        Player.Puid = Puid;
        Player.User = FProductUserId::FromString(TavTest::Wide(Puid));
        FJsonVariant Answer;
        FJsonVariant::ParseWideText(
            TavTest::Wide(Control("POST", "/control/lobby-socket/token", std::string("{\"puid\":\"") + Puid + "\"}")),
            Answer);
        FWideString Token;
        Answer.FindMember(u"token")->TryGetString(Token);
        Player.Platform->GetComponent<FConnectComponent>()->SetLoginStateForTesting(Player.User,
                                                                                    FConnectLoginState{Token, 1e12});
        Player.Client()->SetClockForTesting(FMonotonicClock([] { return GLobbyClock; }));
        const TAV_Lobby_AddNotifyLobbyMemberStatusReceivedOptions Watch{1};
        const bool bIsA = &Player == &A;
        EXPECT_NE(TAV_Lobby_AddNotifyLobbyMemberStatusReceived(Player.Lobby(), &Watch, bIsA ? &A : &B, &OnStatus), 0u);
    }
    static void OnStatus(const TAV_Lobby_LobbyMemberStatusReceivedCallbackInfo* Info)
    {
        const FPlayer* Player = static_cast<const FPlayer*>(Info->ClientData);
        const std::string Who = Info->TargetUserId == Player->User.Handle ? "self" : "other";
        GStatuses.push_back(std::string(Info->LobbyId ? Info->LobbyId : "") + " " + Player->Puid.substr(4, 1) + " " +
                            Who + " " + std::to_string(int32(Info->CurrentStatus)));
    }

    // Ticks both platforms until Done; false when it did not come within the (generous) limit.
    bool Pump(const std::function<bool()>& Done, double Seconds = 30.0)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
        while (!Done())
        {
            if (std::chrono::steady_clock::now() > Deadline)
                return false;
            Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void Tick()
    {
        for (FPlayer* Player : {&A, &B})
        {
            if (Player->Platform)
                Player->Platform->Tick();
        }
    }
    // A few rounds of both, for what must not happen.
    void Settle(int32 Rounds = 40)
    {
        for (int32 Round = 0; Round < Rounds; ++Round)
        {
            Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    FCompletion Next()
    {
        const size_t Before = GCompletions.size();
        EXPECT_TRUE(Pump([&] { return GCompletions.size() > Before; }));
        return GCompletions.size() > Before ? GCompletions[Before] : FCompletion{};
    }

    std::string Create(const FPlayer& Player, const char* LobbyId, bool bVoiceRoom = false, uint32 RTCFlags = 0)
    {
        TAV_Lobby_CreateLobbyOptions Options{};
        Options.ApiVersion = TAV_LOBBY_CREATELOBBY_API_LATEST;
        Options.LocalUserId = Player.User.Handle;
        Options.MaxMembers = 4;
        Options.PermissionLevel = TAV_LPL_PUBLICADVERTISED;
        Options.bInvitesAllowed = 1;
        Options.BucketId = "mode:ffa";
        Options.LobbyId = LobbyId;
        Options.bEnableRTCRoom = bVoiceRoom ? 1 : 0;
        // Manual audio both ways: the voice rooms join without audio devices.
        const TAV_Lobby_LocalRTCOptions Rtc{1, RTCFlags, 1, 1, 0};
        Options.LocalRTCOptions = bVoiceRoom ? &Rtc : nullptr;
        TAV_Lobby_CreateLobby(Player.Lobby(), &Options, nullptr, &OnLobbyCall);
        const FCompletion Done = Next();
        EXPECT_EQ(Done.Result, TAV_Success);
        return Done.LobbyId;
    }
    FCompletion JoinById(const FPlayer& Player, const char* LobbyId)
    {
        const TAV_Lobby_LocalRTCOptions Rtc{1, 0, 1, 1, 0};
        const TAV_Lobby_JoinLobbyByIdOptions Options{
            TAV_LOBBY_JOINLOBBYBYID_API_LATEST, LobbyId, Player.User.Handle, 0, bVoice ? &Rtc : nullptr, 0};
        TAV_Lobby_JoinLobbyById(Player.Lobby(), &Options, nullptr, &OnLobbyCall);
        return Next();
    }
    // One integer attribute of the lobby (or of the player as member) through the update exports; the completion
    // lands in GCompletions.
    void StartUpdate(const FPlayer& Player, const char* LobbyId, const char* Key, int64_t Value, bool bMember)
    {
        TAV_Lobby_AttributeData Data{TAV_LOBBY_ATTRIBUTEDATA_API_LATEST, Key, {}, TAV_AT_INT64};
        Data.Value.AsInt64 = Value;
        StartUpdate(Player, LobbyId, Data, bMember);
    }
    static void StartUpdate(const FPlayer& Player, const char* LobbyId, const TAV_Lobby_AttributeData& Data,
                            bool bMember)
    {
        const TAV_Lobby_UpdateLobbyModificationOptions Options{TAV_LOBBY_UPDATELOBBYMODIFICATION_API_LATEST,
                                                               Player.User.Handle, LobbyId};
        TAV_HLobbyModification Handle = nullptr;
        ASSERT_EQ(TAV_Lobby_UpdateLobbyModification(Player.Lobby(), &Options, &Handle), TAV_Success);
        if (bMember)
        {
            const TAV_LobbyModification_AddMemberAttributeOptions Add{2, &Data, TAV_LAT_PUBLIC};
            EXPECT_EQ(TAV_LobbyModification_AddMemberAttribute(Handle, &Add), TAV_Success);
        }
        else
        {
            const TAV_LobbyModification_AddAttributeOptions Add{2, &Data, TAV_LAT_PUBLIC};
            EXPECT_EQ(TAV_LobbyModification_AddAttribute(Handle, &Add), TAV_Success);
        }
        const TAV_Lobby_UpdateLobbyOptions Update{TAV_LOBBY_UPDATELOBBY_API_LATEST, Handle};
        TAV_Lobby_UpdateLobby(Player.Lobby(), &Update, nullptr, &OnLobbyCall);
        TAV_LobbyModification_Release(Handle);
    }

    // The texts of every frame the backend received of that request name, optionally from one player only.
    std::vector<std::string> SentFrames(const std::string& Name, const FPlayer* From = nullptr) const
    {
        std::vector<std::string> Out;
        FJsonVariant Document;
        FJsonVariant::ParseWideText(TavTest::Wide(Control("GET", "/control/lobby-socket/frames")), Document);
        for (const FJsonVariant& Frame : *Document.FindMember(u"frames")->GetArray())
        {
            FWideString Direction, Text, Puid;
            Frame.FindMember(u"dir")->TryGetString(Direction);
            Frame.FindMember(u"text")->TryGetString(Text);
            Frame.FindMember(u"puid")->TryGetString(Puid);
            const std::string Narrowed = Narrow(Text);
            if (Direction == u"in" && Narrowed.find("\"name\":\"" + Name + "\"") != std::string::npos &&
                (!From || Narrow(Puid) == From->Puid))
                Out.push_back(Narrowed);
        }
        return Out;
    }
    // The request names one player sent, in order, from the Skip-th on.
    std::vector<std::string> RequestNames(const FPlayer& From, size_t Skip = 0) const
    {
        std::vector<std::string> Out;
        FJsonVariant Document;
        FJsonVariant::ParseWideText(TavTest::Wide(Control("GET", "/control/lobby-socket/frames")), Document);
        for (const FJsonVariant& Frame : *Document.FindMember(u"frames")->GetArray())
        {
            FWideString Direction, Text, Puid;
            Frame.FindMember(u"dir")->TryGetString(Direction);
            Frame.FindMember(u"text")->TryGetString(Text);
            Frame.FindMember(u"puid")->TryGetString(Puid);
            FJsonVariant Parsed;
            FWideString Name;
            if (Direction == u"in" && Narrow(Puid) == From.Puid && FJsonVariant::ParseWideText(Text, Parsed) &&
                Parsed.FindMember(u"name") && Parsed.FindMember(u"name")->TryGetString(Name))
                Out.push_back(Narrow(Name));
        }
        return Skip < Out.size() ? std::vector<std::string>(Out.begin() + Skip, Out.end()) : std::vector<std::string>();
    }
    // The lobby as the backend holds it (its JSON text), or "" when it holds none.
    std::string HeldLobby(const std::string& LobbyId) const
    {
        const std::string Text = Control("GET", "/control/lobby-socket/lobby?lobbyId=" + LobbyId);
        return Text.find("\"public\"") == std::string::npos ? "" : Text;
    }
    // Ends the player's lobby socket without a close frame; the connection reconnects at once.
    void DropSocket(const FPlayer& Player)
    {
        if (const FLobbyConnectionPtr Connection = Player.Client()->GetLobbyConnectionForTesting(Player.User))
            Connection->SetNextRetryDelayForTesting(0.0f);
        Control("POST", "/control/lobby-socket/drop", "{\"puid\":\"" + Player.Puid + "\"}");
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

    TavTest::FTestConfigStore Config{u"LobbyClient.ini"};
    FPlayer A;
    FPlayer B;
};
} // namespace LobbyTest
