/// \file What a game sees of a broken environment, through the exports: two players against the local test backend
/// (voice-capable platforms, product users logged in through Connect, the overlay host registered but its browser
/// missing), each fault asserting what the game receives and that exactly one line at Warning or worse explains it.
/// Runs in a private network namespace with a media address of its own.
#include "Sdk/Exports/ExportFamilies.h"
#include "Sdk/Overlay/Social/SocialOverlayJavascript.h"
#include "Sdk/Overlay/UI/UIClient.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/Friends/FriendClient.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Sdk/Services/P2P/P2PClient.h"
#include "Tests/Support/MediaAddress.h"
#include "Tests/Support/MemoryRegistry.h"
#include "Tests/Support/Overlay/RealBrowserSigning.h"
#include "Tests/Support/P2PPlayerSupport.h"
#include "Tests/Support/TwoPlayerFixture.h"
#include "tav_friends.h"
#include "tav_lobby.h"
#include "tav_p2p.h"
#include "tav_rtc.h"
#include "tav_rtcaudio.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
using TavTest::FPlayer;
using TavTest::Narrow;
using TavTest::Wide;
using Vell::Tarnwick::FFriendClient;
using Vell::Tarnwick::FLobbyClient;
using Vell::Tarnwick::FP2PClient;
using Vell::Tarnwick::FSocialOverlayJavascript;
using Vell::Tarnwick::FSocialOverlayUserState;

// A UDP port of this process on every address: no other socket may bind it.
class FTakenPort
{
public:
    FTakenPort()
    {
        Socket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        socklen_t Length = sizeof(Address);
        if (Socket >= 0 && bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) == 0 &&
            getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length) == 0)
            Port = ntohs(Address.sin_port);
    }
    ~FTakenPort()
    {
        if (Socket >= 0)
            close(Socket);
    }
    FTakenPort(const FTakenPort&) = delete;
    FTakenPort& operator=(const FTakenPort&) = delete;
    uint16_t Port = 0;

private:
    int Socket = -1;
};

// A loopback TCP port nobody listens on.
uint16_t RefusedPort()
{
    const int Socket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Length = sizeof(Address);
    bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address));
    getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length);
    close(Socket);
    return ntohs(Address.sin_port);
}

// What reached the game's callbacks and notifications, as text.
std::vector<std::string> GHeard;

class EnvironmentFaultTest : public TavTest::FTwoPlayerTest
{
protected:
    static inline TavTest::FRealBrowserSigning Signing;

    static void SetUpTestSuite()
    {
        FTwoPlayerTest::SetUpTestSuite();
        // Read once per process, before the first platform: no sound device of the machine takes part, and the
        // overlay's browser is not there.
        setenv("TAV_AUDIO_BACKEND", "none", 1);
        setenv("TAV_OVERLAY_CHROMIUM", "/nonexistent/chromium", 1);
        Signing.Prepare();
    }
    void SetUp() override
    {
        GHeard.clear();
        FRegistryStore::SetBackendForTesting(&Registry);
        const std::string Path = Signing.Dir + "/chromium";
        Registry.Put(ERegistryRoot::CurrentUser, u"SOFTWARE\\Vell Games\\TAV", u"OverlayPath", ERegistryType::String,
                     TavTest::Utf16Bytes(std::u16string(Path.begin(), Path.end())));
        bWithProductUsers = true;
        const std::string Port = std::to_string(Backend().GetPort());
        // A relay by address: the namespace has no name service, and a relay name would add its own lines.
        ExtraConfig +=
            "[P2PClient]\nIceServers=turn:127.0.0.1:9\n[LobbyClient]\nLobbySocketURL=\"WSS://127.0.0.1:" + Port +
            "/lobby/ws/`DeploymentId\"\n[UIClient]\nFriendsURL=\"" + Backend().Url() + "/social\"\n";
        FTwoPlayerTest::SetUp();
        if (HasFatalFailure())
            return;
        TAV_SKIP_WITHOUT_MEDIA_ADDRESS();
        TavTest::PrepareP2PPlayer(One);
        TavTest::PrepareP2PPlayer(Two);
        Backend().Control("POST", "/control/media/clear", "");
    }
    void TearDown() override
    {
        FTwoPlayerTest::TearDown();
        FRegistryStore::SetBackendForTesting(nullptr);
    }
    void AdjustOptions(int32, TAV_Platform_Options& Options) override
    {
        Options.RTCOptions = TavTest::ValidRTCOptions();
    }

    static TAV_HP2P P2P(const FPlayer& Player) { return Player.Handle<TAV_HP2P, FP2PClient>(); }
    static TAV_HLobby Lobby(const FPlayer& Player) { return Player.Handle<TAV_HLobby, FLobbyClient>(); }
    // Lines at Warning or worse since the last call. The rate limiter's notice of an operation without limits of
    // its own comes with every call, healthy or not, so it explains nothing.
    std::vector<std::u16string> TakeWarnings()
    {
        FLogRedirector::Get().FlushQueuedLines();
        std::vector<std::u16string> Out;
        for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
        {
            if (Line.Verbosity <= uint8(EVerbosity::Warning) && Line.Category != "LogTAVRateLimiter")
                Out.push_back(Line.Text);
        }
        return Out;
    }
    bool Heard(const std::string& Text) const
    {
        for (const std::string& Seen : GHeard)
        {
            if (Seen == Text)
                return true;
        }
        return false;
    }

public:
    // ---- The faults (public: the table names them) -------------------------------------------------------------

    // The only port of One's range is taken; One sends to Two, who accepts.
    void TakeThePortRange()
    {
        const FTakenPort Taken;
        ASSERT_NE(Taken.Port, 0);
        const TAV_P2P_SetPortRangeOptions Range{TAV_P2P_SETPORTRANGE_API_LATEST, Taken.Port, 0};
        ASSERT_EQ(TAV_P2P_SetPortRange(P2P(One), &Range), TAV_Success);
        const TAV_P2P_AddNotifyPeerConnectionRequestOptions Request{1, Two.ProductUser.Handle, nullptr};
        ASSERT_NE(TAV_P2P_AddNotifyPeerConnectionRequest(
                      P2P(Two), &Request, P2P(Two),
                      [](const TAV_P2P_PeerConnectionRequestInfo* Info)
                      {
                          const TAV_P2P_AcceptConnectionOptions Accept{1, Info->LocalUserId, Info->RemoteUserId,
                                                                       Info->SocketId};
                          TAV_P2P_AcceptConnection(static_cast<TAV_HP2P>(Info->ClientData), &Accept);
                      }),
                  0u);
        const TAV_P2P_AddNotifyPeerConnectionClosedOptions Closed{1, One.ProductUser.Handle, nullptr};
        ASSERT_NE(TAV_P2P_AddNotifyPeerConnectionClosed(
                      P2P(One), &Closed, nullptr,
                      [](const TAV_P2P_PeerConnectionClosedInfo* Info)
                      { GHeard.push_back("closed " + std::to_string(int32(Info->Reason))); }),
                  0u);
        TAV_P2P_SocketId Socket{};
        Socket.ApiVersion = TAV_P2P_SOCKETID_API_LATEST;
        std::strncpy(Socket.Name, "Game", sizeof(Socket.Name));
        const uint8 Byte = 1;
        TAV_P2P_SendPacketOptions Send{};
        Send.ApiVersion = 3;
        Send.LocalUserId = One.ProductUser.Handle;
        Send.RemoteUserId = Two.ProductUser.Handle;
        Send.SocketId = &Socket;
        Send.DataLengthBytes = 1;
        Send.Data = &Byte;
        Send.bQueueUntilConnected = TAV_TRUE;
        Send.Reliability = TAV_PR_ReliableOrdered;
        ASSERT_EQ(TAV_P2P_SendPacket(P2P(One), &Send), TAV_Success);
        const std::string Failed = "closed " + std::to_string(int32(TAV_CCR_ConnectionFailed));
        EXPECT_TRUE(TickUntil([&] { return Heard(Failed); }, 30.0)) << "the game heard the connection fail";
        // Two's answers to the closed connection still arrive.
        TickUntil([] { return false; }, 2.0);
    }

    // One invites Two while the social page cannot be shown: no browser to start.
    void InviteWithoutABrowser()
    {
        const TSharedPointer<FSocialOverlayJavascript> Social =
            One.Platform->GetComponent<Vell::Tarnwick::FUIClient>()->GetSocialOverlay();
        ASSERT_TRUE(Social);
        ASSERT_TRUE(TickUntil(
            [&]
            {
                const FSocialOverlayUserState* User = Social->FindUserContext(One.Account);
                return User && !User->bLoading && !User->BrowserId.IsSet() && User->RetryDelay.IsSet();
            }))
            << "the first page load failed";
        // The load's own lines came with the login; the invite's are the ones that count.
        TakeWarnings();
        const TAV_Friends_SendInviteOptions Options{1, One.Account.Handle, Two.Account.Handle};
        TAV_Friends_SendInvite(One.Handle<TAV_HFriends, FFriendClient>(), &Options, nullptr,
                               [](const TAV_Friends_SendInviteCallbackInfo* Info)
                               { GHeard.push_back("invite " + std::string(TAV_EResult_ToString(Info->ResultCode))); });
        EXPECT_TRUE(GHeard.empty()) << "answered on a later tick";
        EXPECT_TRUE(TickUntil([&] { return !GHeard.empty(); }, 10.0));
    }

    // One opens a voice lobby, with audio devices; the lobby service names its room "room-" + LobbyId when a test
    // gave it one.
    void CreateVoiceLobby(const std::string& LobbyId)
    {
        const TAV_Lobby_AddNotifyRTCRoomConnectionChangedOptions All{2, nullptr, nullptr};
        ASSERT_NE(TAV_Lobby_AddNotifyRTCRoomConnectionChanged(
                      Lobby(One), &All, nullptr,
                      [](const TAV_Lobby_RTCRoomConnectionChangedCallbackInfo* Info)
                      { GHeard.push_back(std::string("room ") + (Info->bIsConnected ? "up" : "down")); }),
                  0u);
        const TAV_Lobby_LocalRTCOptions Devices{TAV_LOBBY_LOCALRTCOPTIONS_API_LATEST, 0, 0, 0, 0};
        TAV_Lobby_CreateLobbyOptions Create{};
        Create.ApiVersion = TAV_LOBBY_CREATELOBBY_API_LATEST;
        Create.LocalUserId = One.ProductUser.Handle;
        Create.MaxMembers = 4;
        Create.PermissionLevel = TAV_LPL_PUBLICADVERTISED;
        Create.bInvitesAllowed = TAV_TRUE;
        Create.BucketId = "env:voice";
        Create.bEnableRTCRoom = TAV_TRUE;
        Create.LocalRTCOptions = &Devices;
        Create.LobbyId = LobbyId.c_str();
        TAV_Lobby_CreateLobby(Lobby(One), &Create, nullptr,
                              [](const TAV_Lobby_CreateLobbyCallbackInfo* Info)
                              { GHeard.push_back("created " + std::string(TAV_EResult_ToString(Info->ResultCode))); });
        ASSERT_TRUE(TickUntil([&] { return Heard("created TAV_Success"); })) << GHeard.size();
    }
    void OpenVoiceLobby(const std::string& LobbyId)
    {
        CreateVoiceLobby(LobbyId);
        if (HasFatalFailure())
            return;
        char Name[256] = {};
        int32_t Length = sizeof(Name);
        const TAV_Lobby_GetRTCRoomNameOptions Room{1, LobbyId.c_str(), One.ProductUser.Handle};
        ASSERT_EQ(TAV_Lobby_GetRTCRoomName(Lobby(One), &Room, Name, &Length), TAV_Success);
        EXPECT_EQ(std::string(Name), "room-" + LobbyId);
    }
    // Two joins with the game's own audio both ways: no device of Two's takes part.
    void JoinWithoutDevices(const std::string& LobbyId)
    {
        const TAV_Lobby_LocalRTCOptions Manual{TAV_LOBBY_LOCALRTCOPTIONS_API_LATEST, 0, 1, 1, 0};
        const TAV_Lobby_JoinLobbyByIdOptions Join{
            TAV_LOBBY_JOINLOBBYBYID_API_LATEST, LobbyId.c_str(), Two.ProductUser.Handle, 0, &Manual, 0};
        TAV_Lobby_JoinLobbyById(Lobby(Two), &Join, nullptr,
                                [](const TAV_Lobby_JoinLobbyByIdCallbackInfo* Info)
                                { GHeard.push_back("joined " + std::string(TAV_EResult_ToString(Info->ResultCode))); });
        ASSERT_TRUE(TickUntil([&] { return Heard("joined TAV_Success"); })) << GHeard.size();
    }

    // The lobby's voice room joins at the media server on a machine without sound devices. Alone in the room
    // nothing is sent or played; once Two sits in it One's capture and playback start, on devices looked for and
    // not found, and fail, which the room's audio-state notifications tell.
    void VoiceRoomWithoutADevice()
    {
        Backend().Control("POST", "/control/lobby-socket/room",
                          R"({"lobbyId":"env-nodevice","roomId":"room-env-nodevice"})");
        static std::vector<std::string> States;
        States.clear();
        const TAV_HRTCAudio Audio =
            TAV_RTC_GetAudioInterface(TavExports::PlatformInterface(*One.Platform).GetRTCInterface());
        const TAV_RTCAudio_AddNotifyAudioInputStateOptions Input{1, One.ProductUser.Handle, "room-env-nodevice"};
        const TAV_NotificationId InputId =
            TAV_RTCAudio_AddNotifyAudioInputState(Audio, &Input, nullptr,
                                                  [](const TAV_RTCAudio_AudioInputStateCallbackInfo* Info) {
                                                      States.push_back("input " + std::to_string(int32(Info->Status)));
                                                  });
        const TAV_RTCAudio_AddNotifyAudioOutputStateOptions Output{1, One.ProductUser.Handle, "room-env-nodevice"};
        const TAV_NotificationId OutputId = TAV_RTCAudio_AddNotifyAudioOutputState(
            Audio, &Output, nullptr,
            [](const TAV_RTCAudio_AudioOutputStateCallbackInfo* Info)
            { States.push_back("output " + std::to_string(int32(Info->Status))); });
        ASSERT_NE(InputId, 0u);
        ASSERT_NE(OutputId, 0u);
        OpenVoiceLobby("env-nodevice");
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(TickUntil([&] { return IsRoomConnected("env-nodevice"); }, 30.0));
        // The device look-ups run on their own threads after the join; alone, nothing starts.
        TickUntil([] { return false; }, 2.0);
        EXPECT_TRUE(States.empty()) << States.size();
        JoinWithoutDevices("env-nodevice");
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(TickUntil([&] { return States.size() >= 2; }, 30.0));
        // Nothing more while the room lasts: a failed start is not retried until a device appears.
        TickUntil([] { return false; }, 2.0);
        std::sort(States.begin(), States.end());
        GHeard.insert(GHeard.end(), States.begin(), States.end());
        TAV_RTCAudio_RemoveNotifyAudioInputState(Audio, InputId);
        TAV_RTCAudio_RemoveNotifyAudioOutputState(Audio, OutputId);
        CloseLobby("env-nodevice");
    }

    // The lobby service answers a voice lobby, its creation and Two's join, without its room. The Parts notify
    // nothing for it; the room's name and state read as disabled, however often the game asks.
    void VoiceLobbyWithoutItsRoom()
    {
        CreateVoiceLobby("env-noinfo");
        if (HasFatalFailure())
            return;
        JoinWithoutDevices("env-noinfo");
        if (HasFatalFailure())
            return;
        for (const FPlayer* Player : {&One, &Two})
        {
            char Name[256] = {};
            int32_t Length = sizeof(Name);
            const TAV_Lobby_GetRTCRoomNameOptions Room{1, "env-noinfo", Player->ProductUser.Handle};
            GHeard.push_back("name " + std::string(TAV_EResult_ToString(TAV_Lobby_GetRTCRoomName(
                                           Player->Handle<TAV_HLobby, FLobbyClient>(), &Room, Name, &Length))));
            EXPECT_EQ(Length, 0);
        }
        // A game asks every frame.
        for (int32 Frame = 0; Frame < 20; ++Frame)
        {
            const TAV_Lobby_IsRTCRoomConnectedOptions Options{TAV_LOBBY_ISRTCROOMCONNECTED_API_LATEST, "env-noinfo",
                                                              One.ProductUser.Handle};
            TAV_Bool Connected = TAV_TRUE;
            GHeard.push_back("connected " + std::string(TAV_EResult_ToString(
                                                TAV_Lobby_IsRTCRoomConnected(Lobby(One), &Options, &Connected))));
            EXPECT_EQ(Connected, TAV_FALSE);
            TickUntil([] { return false; }, 0.05);
        }
        CloseLobby("env-noinfo");
    }

    // Two leaves, when Two joined; the lobby ends, and its room's retries with it.
    void CloseLobby(const char* LobbyId)
    {
        if (Heard("joined TAV_Success"))
        {
            const TAV_Lobby_LeaveLobbyOptions Leave{TAV_LOBBY_LEAVELOBBY_API_LATEST, Two.ProductUser.Handle, LobbyId};
            TAV_Lobby_LeaveLobby(Lobby(Two), &Leave, nullptr,
                                 [](const TAV_Lobby_LeaveLobbyCallbackInfo* Info)
                                 { GHeard.push_back("left " + std::string(TAV_EResult_ToString(Info->ResultCode))); });
            EXPECT_TRUE(TickUntil([&] { return Heard("left TAV_Success"); }));
        }
        const TAV_Lobby_DestroyLobbyOptions Options{TAV_LOBBY_DESTROYLOBBY_API_LATEST, One.ProductUser.Handle, LobbyId};
        TAV_Lobby_DestroyLobby(Lobby(One), &Options, nullptr,
                               [](const TAV_Lobby_DestroyLobbyCallbackInfo* Info)
                               { GHeard.push_back("ended " + std::string(TAV_EResult_ToString(Info->ResultCode))); });
        EXPECT_TRUE(TickUntil([&] { return Heard("ended TAV_Success"); }));
    }
    bool IsRoomConnected(const char* LobbyId)
    {
        const TAV_Lobby_IsRTCRoomConnectedOptions Options{TAV_LOBBY_ISRTCROOMCONNECTED_API_LATEST, LobbyId,
                                                          One.ProductUser.Handle};
        TAV_Bool Connected = TAV_FALSE;
        return TAV_Lobby_IsRTCRoomConnected(Lobby(One), &Options, &Connected) == TAV_Success && Connected;
    }

    // The lobby service describes a voice room at an address where nothing listens.
    void VoiceRoomNeverConnects()
    {
        const std::string Url = "wss://127.0.0.1:" + std::to_string(RefusedPort()) + "/rtc/deployment-1/media/a";
        Backend().Control("POST", "/control/lobby-socket/room",
                          R"({"lobbyId":"env-noroom","roomId":"room-env-noroom","clientBaseUrl":")" + Url + "\"}");
        OpenVoiceLobby("env-noroom");
        if (HasFatalFailure())
            return;
        // The first join and a retry fail; the game's state stays "not connected", with nothing notified.
        TickUntil([] { return false; }, 8.0);
        EXPECT_FALSE(IsRoomConnected("env-noroom"));
        CloseLobby("env-noroom");
    }

protected:
    TavTest::FMemoryBackend Registry;
};

TEST_F(EnvironmentFaultTest, EachFaultReachesTheGameWithOneLineThatExplainsIt)
{
    struct FCase
    {
        const char* Name;
        void (EnvironmentFaultTest::*Provoke)();
        // What the game's callbacks and notifications heard, in order (a repeat in a row counted once).
        std::vector<std::string> Received;
        // Each failure's line: exactly one line at Warning or worse holds each text.
        std::vector<std::u16string> Lines;
        // The Parts' own lines that come with the failure, as often as it happens (each attempt, each late message).
        std::vector<std::u16string> Accompanying;
        // The Parts' own lines that come with it once each: a repetition is the fault.
        std::vector<std::u16string> Once;
    };
    // Lines of what stays broken for the whole run, in whichever case they fall: the social page's retries without
    // a browser, and the local media server's join answer, which names no region and turns reserved streams off.
    const std::vector<std::u16string> Standing = {
        u"Social Overlay: Load failed (2). will retry in",
        u"Chromium host: no page can be shown: '/nonexistent/chromium'", u"RTCAnalytics. Cannot extract RegionName",
        u"LibRTCMediaService: The server 'reserved_audio_streams' functionality "
        u"is disabled"};
    const FCase Cases[] = {
        {"port taken",
         &EnvironmentFaultTest::TakeThePortRange,
         {"closed " + std::to_string(int32(TAV_CCR_ConnectionFailed))},
         {u"Connection failed before it had a local address: no UDP port of the range"},
         // Two's late answers, for a peer One no longer knows or, when they come sooner, for its closed session.
         {u"Dropping peer session signal message from unknown peer.", u"for unknown session id."},
         {}},
        {"no browser",
         &EnvironmentFaultTest::InviteWithoutABrowser,
         {"invite TAV_UI_SocialOverlayLoadError"},
         {u"failed: the social overlay page could not be loaded"},
         {},
         {}},
        {"no room",
         &EnvironmentFaultTest::VoiceRoomNeverConnects,
         {"created TAV_Success", "ended TAV_Success"},
         {u"Lobby RTC Room could not be joined and is tried again"},
         {u"LibRTCMediaService: Connection error. Error: WebSocketConnectionError"},
         {}},
        {"no device",
         &EnvironmentFaultTest::VoiceRoomWithoutADevice,
         {"created TAV_Success", "room up", "joined TAV_Success", "input " + std::to_string(int32(TAV_RTCAIS_Failed)),
          "output " + std::to_string(int32(TAV_RTCAOS_Failed)), "left TAV_Success", "room down", "ended TAV_Success"},
         {u"RTCAudio StartRecording failed.", u"RTCAudio StartRendering failed."},
         {},
         // The device look-up at the join, and each start.
         {u"RTCAudio Unable to get input device information by index.",
          u"RTCAudio Unable to get output device information by index.", u"No available audio device",
          u"RTCAudio None of the available input devices matches the rules.",
          u"RTCAudio None of the available output devices matches the rules.",
          u"RTCAudio ZiderodInputStream_Create unable to start",
          u"RTCAudio ZiderodOutputStream_Create unable to start"}},
        {"no room information",
         &EnvironmentFaultTest::VoiceLobbyWithoutItsRoom,
         {"created TAV_Success", "joined TAV_Success", "name TAV_Disabled", "connected TAV_Disabled",
          "left TAV_Success", "ended TAV_Success"},
         {u"Requested RTC Room but room information was missing!",
          u"RTC Room was enabled but room information was missing!",
          u"Unable to get RTC Room connection status for a lobby that does not have an RTC Room."},
         {},
         {}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        GHeard.clear();
        TakeWarnings();
        (this->*Case.Provoke)();
        if (HasFatalFailure())
            return;
        std::vector<std::string> Received;
        for (const std::string& Seen : GHeard)
        {
            if (Received.empty() || Received.back() != Seen)
                Received.push_back(Seen);
        }
        EXPECT_EQ(Received, Case.Received);
        std::vector<std::u16string> Warnings;
        std::string Seen;
        std::vector<size_t> OnceSeen(Case.Once.size(), 0);
        for (std::u16string& Line : TakeWarnings())
        {
            const auto Holds = [&Line](const std::u16string& Text) { return Line.find(Text) != std::u16string::npos; };
            if (std::any_of(Standing.begin(), Standing.end(), Holds) ||
                std::any_of(Case.Accompanying.begin(), Case.Accompanying.end(), Holds))
                continue;
            if (const auto Found = std::find_if(Case.Once.begin(), Case.Once.end(), Holds); Found != Case.Once.end())
            {
                ++OnceSeen[size_t(Found - Case.Once.begin())];
                continue;
            }
            Seen += "\n  " + Narrow(FWideString(Line.c_str()));
            Warnings.push_back(std::move(Line));
        }
        EXPECT_EQ(Warnings.size(), Case.Lines.size()) << Seen;
        for (const std::u16string& Text : Case.Lines)
        {
            size_t Holding = 0;
            for (const std::u16string& Line : Warnings)
                Holding += Line.find(Text) != std::u16string::npos;
            EXPECT_EQ(Holding, 1u) << Narrow(FWideString(Text.c_str())) << Seen;
        }
        for (size_t At = 0; At < Case.Once.size(); ++At)
            EXPECT_EQ(OnceSeen[At], 1u) << Narrow(FWideString(Case.Once[At].c_str()));
    }
}
} // namespace
