// A C++ game of two players against the local backend (run by Tests/Scripts/run-with-local-backend.sh; with a media
// namespace and a capture tone for the voice modes, with an overlay host for the checkout and the portal). Each
// player registers every notification a voice game watches: the lobby's and its room's connection, the RTC room's
// participants and statistics, every RTCAudio kind and both logins. The handlers keep what they hear in a
// function-local static object, as a C++ game keeps its state. The library's lines at Warning and above go to
// standard output as they come ("warning" or "error", the category, the text), through write.
//
//   VoiceGameChild [the six arguments of run-with-local-backend.sh] <mode>
//
// The mode "match" plays a whole healthy match: both players join the voice lobby, player2 hears player1 speak,
// both leave the lobby with their notifications still registered, log out, release their platforms and shut the
// library down. The mode "fork" plays the same match, but with peer-to-peer open the game forks twice (on its thread
// and on another) and each child makes a few of the library's calls and exits; the parent writes how long each child
// took and that its voice room and peer-to-peer went on. The mode "exec" plays it too, but with peer-to-peer open and
// player2 hearing player1 the game starts a program that lists its descriptors, and writes which of them it holds of
// the library's. Every other mode returns from main (or exits) with neither platform released nor the library shut
// down; a handler called after that writes "late callback":
//   exit           both players in the connected voice room, peer-to-peer open both ways (its connection-closed
//                  notifications registered) and a change of player1's sending still unanswered;
//   exit-hooks     the same with the scope and thread hooks installed, as a profiler wires them: they keep their
//                  counts in a function-local static too, and main returns while one of them is under way;
//   exit-checkout  player1's checkout page open in the overlay (the headless host);
//   exit-portal    an account-portal login of the desktop runtime (the backend plays its local service) held open
//                  in the overlay (the headless host);
//   exit-hung      player1's lobby search and file upload in flight with the backend stopped (SIGSTOP; the
//                  backend's stop continues it);
//   exit-elsewhere as exit, but another thread of the game's calls exit while the game thread ticks on ("exit
//                  begins at" instead of "main returns at"; a handler called once that thread's exit handlers run
//                  writes "late callback");
//   exit-hooks-elsewhere as exit-hooks, exited from another thread as exit-elsewhere;
//   exit-worker-tick the whole game, from TAV_Initialize on, on a thread of its own that ticks for good, with player1
//                  asking again and again for something whose answer takes the game 80 ms: main returns while that
//                  thread is inside one;
//   exit-stuck-tick the same, but the game's handling of that answer never ends;
//   exit-lobby-copy, exit-lobby-modification, exit-session-call the whole game on a thread of its own, with the
//                  game's allocator given to TAV_Initialize: player1 makes a lobby, then that thread asks again and
//                  again for a copy of the lobby's details, a modification of it, or a session modification, and
//                  the allocator stalls each call's first allocation 80 ms: main returns while one is stalled.
// The game runs in a process of its own (ExitTiming.h): the lines "main returns at" and "process gone at" time the
// exit. Exits 1 when a step failed, 0 when main returns.
#include "../../Support/ChildDescriptors.h"
#include "ExitGame.h"
#include "VoiceGamePlayers.h"

#include <dlfcn.h>
#include <link.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::atomic<bool> GMainReturned{false};
std::atomic<bool> GPlayer1Heard{false};
std::atomic<int> GRoomsUp{0};

void Say(const std::string& Text)
{
    if (write(STDOUT_FILENO, Text.data(), Text.size()) < 0)
        _exit(3);
}

// Lines the modes wait for, seen at Log level; only Warnings and Errors are written out.
std::atomic<bool> GPortalPageLoaded{false};
std::atomic<bool> GPurchaseBegan{false};

void OnGameLog(const TAV_LogRecord* Record)
{
    if (std::strstr(Record->MessageText, "RequestDesktopCrossplayExchangeCode: Load: 0") != nullptr)
        GPortalPageLoaded = true;
    if (std::strstr(Record->MessageText, "Purchase update: Purchase began") != nullptr)
        GPurchaseBegan = true;
    if (Record->Level > 300)
        return;
    Say(std::string(Record->Level <= 200 ? "error " : "warning ") + Record->CategoryName + ": " + Record->MessageText +
        "\n");
}

// The game's record of its notifications: a function-local static, destroyed as main returns.
std::vector<std::string>& Heard()
{
    static std::vector<std::string> Events;
    return Events;
}

void Note(const char* What)
{
    if (GMainReturned.load())
        Say(std::string("late callback: ") + What + "\n");
    Heard().push_back(What);
}

// A profiler's record of the scope and thread hooks, which come from any thread: a function-local static too, which
// writes its report as the game ends (a while, under its lock).
struct FProfile
{
    std::mutex Lock;
    std::map<std::string, int> Counts;

    ~FProfile()
    {
        const std::lock_guard<std::mutex> Guard(Lock);
        std::ofstream Report(std::string(std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "/tmp") +
                             "/profile.txt");
        for (const auto& [Name, Count] : Counts)
            Report << Name << ' ' << Count << '\n';
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
};

FProfile& Profile()
{
    static FProfile Kept;
    return Kept;
}

// The profiler starts once the players are logged in: its static is made by the first hook after that.
std::atomic<bool> GProfiling{false};
// As main is about to return, one hook is held a while (as a profiler's flush would), so that main returns while a
// hook is under way.
std::atomic<bool> GHoldAHook{false};
std::atomic<bool> GHookHeld{false};

void NoteHook(const char* What, const char* Name)
{
    if (GHoldAHook.load() && !GHookHeld.exchange(true))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (GMainReturned.load())
        Say(std::string("late callback: ") + What + " " + (Name ? Name : "") + "\n");
    if (!GProfiling.load())
        return;
    FProfile& Kept = Profile();
    const std::lock_guard<std::mutex> Guard(Kept.Lock);
    ++Kept.Counts[Name ? Name : ""];
}

void OnBeginScope(const char* Name)
{
    NoteHook("begin scope", Name);
}

void OnEndScope(const char* Name)
{
    NoteHook("end scope", Name);
}

void OnThreadAdded(uint32_t, const char* Text)
{
    NoteHook("thread added", Text);
}

void OnThreadRemoved(uint32_t, const char* Text)
{
    NoteHook("thread removed", Text);
}

// The frame kinds run on the library's audio threads: they keep only counts.
std::atomic<int> GFramesSent{0};
std::atomic<int> GFramesRendered{0};

// Ticks both players until Done holds, at most two minutes (a guard against a hang, not a pause).
bool TickUntil(const std::function<bool()>& Done)
{
    for (int Tick = 0; Tick < 12000 && !Done(); ++Tick)
        TickVoicePlayers();
    return Done();
}

// What a lobby call or a logout answered, per player.
struct FAnswer
{
    bool bDone = false;
    TAV_EResult Result = TAV_UnexpectedError;
    std::string LobbyId;
};
FAnswer Answers[2];

void OnLobbyAnswer(const TAV_Lobby_CreateLobbyCallbackInfo* Info)
{
    FAnswer& Answer = *static_cast<FAnswer*>(Info->ClientData);
    Answer.Result = Info->ResultCode;
    if (Info->LobbyId)
        Answer.LobbyId = Info->LobbyId;
    Answer.bDone = true;
}

void OnLogoutAnswer(const TAV_Auth_LogoutCallbackInfo* Info)
{
    FAnswer& Answer = *static_cast<FAnswer*>(Info->ClientData);
    Answer.Result = Info->ResultCode;
    Answer.bDone = true;
}

// Ticks until the player's call has answered; whether it succeeded.
bool Succeeded(int Index)
{
    FAnswer& Answer = Answers[Index];
    const bool bAnswered = TickUntil([&] { return Answer.bDone; });
    Answer.bDone = false;
    return bAnswered && Answer.Result == TAV_Success;
}

char RoomNames[2][256];

// Every notification a voice game watches, registered for the player in the lobby's voice room. ClientData is the
// player's index.
void WatchTheMatch(int Index)
{
    TAV_HPlatform Platform = VoicePlayerPlatform(Index);
    TAV_ProductUserId User = VoicePlayerUser(Index);
    void* const Who = reinterpret_cast<void*>(intptr_t(Index));
    TAV_HLobby Lobby = TAV_Platform_GetLobbyInterface(Platform);
    TAV_HRTC Rtc = TAV_Platform_GetRTCInterface(Platform);
    TAV_HRTCAudio Audio = TAV_RTC_GetAudioInterface(Rtc);
    const TAV_Lobby_GetRTCRoomNameOptions NameOptions{TAV_LOBBY_GETRTCROOMNAME_API_LATEST,
                                                      Answers[Index].LobbyId.c_str(), User};
    int32_t Length = int32_t(sizeof RoomNames[Index]);
    TAV_Lobby_GetRTCRoomName(Lobby, &NameOptions, RoomNames[Index], &Length);
    const char* Room = RoomNames[Index];

    const TAV_Auth_AddNotifyLoginStatusChangedOptions AuthLogin{TAV_AUTH_ADDNOTIFYLOGINSTATUSCHANGED_API_LATEST};
    TAV_Auth_AddNotifyLoginStatusChanged(TAV_Platform_GetAuthInterface(Platform), &AuthLogin, Who,
                                         [](const TAV_Auth_LoginStatusChangedCallbackInfo*) { Note("auth login"); });
    const TAV_Connect_AddNotifyLoginStatusChangedOptions ConnectLogin{
        TAV_CONNECT_ADDNOTIFYLOGINSTATUSCHANGED_API_LATEST};
    TAV_Connect_AddNotifyLoginStatusChanged(TAV_Platform_GetConnectInterface(Platform), &ConnectLogin, Who,
                                            [](const TAV_Connect_LoginStatusChangedCallbackInfo*)
                                            { Note("connect login"); });

    const TAV_Lobby_AddNotifyLobbyUpdateReceivedOptions Update{TAV_LOBBY_ADDNOTIFYLOBBYUPDATERECEIVED_API_LATEST};
    TAV_Lobby_AddNotifyLobbyUpdateReceived(
        Lobby, &Update, Who, [](const TAV_Lobby_LobbyUpdateReceivedCallbackInfo*) { Note("lobby update"); });
    const TAV_Lobby_AddNotifyLobbyMemberUpdateReceivedOptions MemberUpdate{
        TAV_LOBBY_ADDNOTIFYLOBBYMEMBERUPDATERECEIVED_API_LATEST};
    TAV_Lobby_AddNotifyLobbyMemberUpdateReceived(Lobby, &MemberUpdate, Who,
                                                 [](const TAV_Lobby_LobbyMemberUpdateReceivedCallbackInfo*)
                                                 { Note("lobby member update"); });
    const TAV_Lobby_AddNotifyLobbyMemberStatusReceivedOptions MemberStatus{
        TAV_LOBBY_ADDNOTIFYLOBBYMEMBERSTATUSRECEIVED_API_LATEST};
    TAV_Lobby_AddNotifyLobbyMemberStatusReceived(Lobby, &MemberStatus, Who,
                                                 [](const TAV_Lobby_LobbyMemberStatusReceivedCallbackInfo*)
                                                 { Note("lobby member status"); });
    const TAV_Lobby_AddNotifyRTCRoomConnectionChangedOptions Connection{
        TAV_LOBBY_ADDNOTIFYRTCROOMCONNECTIONCHANGED_API_LATEST, nullptr, nullptr};
    TAV_Lobby_AddNotifyRTCRoomConnectionChanged(Lobby, &Connection, Who,
                                                [](const TAV_Lobby_RTCRoomConnectionChangedCallbackInfo* Info)
                                                {
                                                    Note(Info->bIsConnected ? "voice room up" : "voice room down");
                                                    if (Info->bIsConnected)
                                                        ++GRoomsUp;
                                                });

    const TAV_RTC_AddNotifyParticipantStatusChangedOptions Participants{
        TAV_RTC_ADDNOTIFYPARTICIPANTSTATUSCHANGED_API_LATEST, User, Room};
    TAV_RTC_AddNotifyParticipantStatusChanged(Rtc, &Participants, Who,
                                              [](const TAV_RTC_ParticipantStatusChangedCallbackInfo*)
                                              { Note("participant status"); });
    const TAV_RTC_AddNotifyRoomStatisticsUpdatedOptions Statistics{TAV_RTC_ADDNOTIFYROOMSTATISTICSUPDATED_API_LATEST,
                                                                   User, Room};
    TAV_RTC_AddNotifyRoomStatisticsUpdated(Rtc, &Statistics, Who,
                                           [](const TAV_RTC_RoomStatisticsUpdatedInfo*) { Note("room statistics"); });

    const TAV_RTCAudio_AddNotifyParticipantUpdatedOptions Updated{TAV_RTCAUDIO_ADDNOTIFYPARTICIPANTUPDATED_API_LATEST,
                                                                  User, Room};
    TAV_RTCAudio_AddNotifyParticipantUpdated(Audio, &Updated, Who,
                                             [](const TAV_RTCAudio_ParticipantUpdatedCallbackInfo* Info)
                                             {
                                                 Note("participant updated");
                                                 if (Info->ClientData == reinterpret_cast<void*>(intptr_t(1)) &&
                                                     Info->bSpeaking && Info->ParticipantId == VoicePlayerUser(0))
                                                     GPlayer1Heard = true;
                                             });
    const TAV_RTCAudio_AddNotifyAudioDevicesChangedOptions Devices{
        TAV_RTCAUDIO_ADDNOTIFYAUDIODEVICESCHANGED_API_LATEST};
    TAV_RTCAudio_AddNotifyAudioDevicesChanged(Audio, &Devices, Who,
                                              [](const TAV_RTCAudio_AudioDevicesChangedCallbackInfo*)
                                              { Note("audio devices changed"); });
    const TAV_RTCAudio_AddNotifyAudioInputStateOptions Input{TAV_RTCAUDIO_ADDNOTIFYAUDIOINPUTSTATE_API_LATEST, User,
                                                             Room};
    TAV_RTCAudio_AddNotifyAudioInputState(
        Audio, &Input, Who, [](const TAV_RTCAudio_AudioInputStateCallbackInfo*) { Note("audio input state"); });
    const TAV_RTCAudio_AddNotifyAudioOutputStateOptions Output{TAV_RTCAUDIO_ADDNOTIFYAUDIOOUTPUTSTATE_API_LATEST, User,
                                                               Room};
    TAV_RTCAudio_AddNotifyAudioOutputState(
        Audio, &Output, Who, [](const TAV_RTCAudio_AudioOutputStateCallbackInfo*) { Note("audio output state"); });
    const TAV_RTCAudio_AddNotifyAudioBeforeSendOptions Send{TAV_RTCAUDIO_ADDNOTIFYAUDIOBEFORESEND_API_LATEST, User,
                                                            Room};
    TAV_RTCAudio_AddNotifyAudioBeforeSend(Audio, &Send, Who,
                                          [](const TAV_RTCAudio_AudioBeforeSendCallbackInfo*) { ++GFramesSent; });
    for (const TAV_Bool bUnmixed : {TAV_FALSE, TAV_TRUE})
    {
        const TAV_RTCAudio_AddNotifyAudioBeforeRenderOptions Render{TAV_RTCAUDIO_ADDNOTIFYAUDIOBEFORERENDER_API_LATEST,
                                                                    User, Room, bUnmixed};
        TAV_RTCAudio_AddNotifyAudioBeforeRender(
            Audio, &Render, Who, [](const TAV_RTCAudio_AudioBeforeRenderCallbackInfo*) { ++GFramesRendered; });
    }
}

// The game's allocator (the modes that stall a call): the C heap, with the first allocation after a call asks for
// a stall held 80 ms on the calling thread.
thread_local bool tStallNextAllocation = false;
std::atomic<bool> GStalled{false};

void* GameAllocate(size_t Size, size_t Alignment)
{
    if (tStallNextAllocation)
    {
        tStallNextAllocation = false;
        GStalled = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        GStalled = false;
    }
    void* Block = nullptr;
    return posix_memalign(&Block, std::max(Alignment, sizeof(void*)), Size ? Size : 1) == 0 ? Block : nullptr;
}

void* GameReallocate(void* Pointer, size_t Size, size_t Alignment)
{
    if (!Pointer)
        return GameAllocate(Size, Alignment);
    if (Alignment <= alignof(std::max_align_t))
        return std::realloc(Pointer, Size ? Size : 1);
    void* Moved = GameAllocate(Size, Alignment);
    if (Moved)
    {
        std::memcpy(Moved, Pointer, std::min(Size, malloc_usable_size(Pointer)));
        std::free(Pointer);
    }
    return Moved;
}

void GameFree(void* Pointer)
{
    std::free(Pointer);
}

// The library initialised (with the hooks, for the hook modes; with the game's allocator, for the stalling ones) and
// both players logged in.
bool StartTheGame(char** Arguments, bool bHooks, bool bAllocator = false)
{
    TAV_ScopeHookOptions Hooks{};
    Hooks.ApiVersion = TAV_SCOPEHOOKOPTIONS_API_LATEST;
    Hooks.BeginScope = &OnBeginScope;
    Hooks.EndScope = &OnEndScope;
    Hooks.ThreadAdded = &OnThreadAdded;
    Hooks.ThreadRemoved = &OnThreadRemoved;
    TAV_ReservedInitOptions Reserved{};
    Reserved.ApiVersion = TAV_RESERVEDINITOPTIONS_API_LATEST;
    Reserved.ScopeHooks = &Hooks;
    TAV_InitializeOptions Init{};
    Init.ApiVersion = TAV_INITIALIZE_API_LATEST;
    Init.ProductName = "Voice Game";
    Init.ProductVersion = "1.0";
    Init.ReservedOptions = bHooks ? &Reserved : nullptr;
    if (bAllocator)
    {
        Init.AllocateFunction = &GameAllocate;
        Init.ReallocateFunction = &GameReallocate;
        Init.FreeFunction = &GameFree;
    }
    if (TAV_Initialize(&Init) != TAV_Success || TAV_Logging_SetCallback(&OnGameLog) != TAV_Success)
        return false;
    TAV_Logging_SetLogLevel(TAV_LC_ALL_CATEGORIES, 300);
    // The lines the overlay modes wait for.
    TAV_Logging_SetLogLevel(TAV_LC_LogTAVAuth, 400);
    TAV_Logging_SetLogLevel(TAV_LC_LogTAVEcom, 400);
    if (OpenVoicePlayers(Arguments) != 0)
        return false;
    GProfiling = true;
    return true;
}

// Both players meet in the voice lobby, every notification registered, its room connected.
bool MeetInTheVoiceLobby()
{
    TAV_Lobby_LocalRTCOptions Devices{};
    Devices.ApiVersion = TAV_LOBBY_LOCALRTCOPTIONS_API_LATEST;
    TAV_Lobby_CreateLobbyOptions Create{};
    Create.ApiVersion = TAV_LOBBY_CREATELOBBY_API_LATEST;
    Create.LocalUserId = VoicePlayerUser(0);
    Create.MaxMembers = 4;
    Create.PermissionLevel = TAV_LPL_PUBLICADVERTISED;
    Create.bInvitesAllowed = TAV_TRUE;
    Create.BucketId = "demo:voice";
    Create.bEnableRTCRoom = TAV_TRUE;
    Create.LocalRTCOptions = &Devices;
    Create.LobbyId = "voice-game";
    TAV_Lobby_CreateLobby(TAV_Platform_GetLobbyInterface(VoicePlayerPlatform(0)), &Create, &Answers[0], &OnLobbyAnswer);
    if (!Succeeded(0))
        return false;
    WatchTheMatch(0);
    TAV_Lobby_JoinLobbyByIdOptions Join{};
    Join.ApiVersion = TAV_LOBBY_JOINLOBBYBYID_API_LATEST;
    Join.LobbyId = Answers[0].LobbyId.c_str();
    Join.LocalUserId = VoicePlayerUser(1);
    Join.LocalRTCOptions = &Devices;
    TAV_Lobby_JoinLobbyById(TAV_Platform_GetLobbyInterface(VoicePlayerPlatform(1)), &Join, &Answers[1], &OnLobbyAnswer);
    if (!Succeeded(1))
        return false;
    WatchTheMatch(1);
    if (!TickUntil([] { return GRoomsUp.load() >= 2; }))
        return false;
    Say("both players are in the voice room\n");
    return true;
}

// Player2 hears player1 speak.
bool HearPlayer1()
{
    if (!TickUntil([] { return GPlayer1Heard.load() && GFramesSent.load() > 0 && GFramesRendered.load() > 0; }))
        return false;
    Say("player2 heard player1 speak\n");
    return true;
}

// Player2, then player1 leaves the lobby, both log out, release their platforms and the library shuts down.
bool EndTheMatch()
{
    for (const int Index : {1, 0})
    {
        const TAV_Lobby_LeaveLobbyOptions Leave{TAV_LOBBY_LEAVELOBBY_API_LATEST, VoicePlayerUser(Index),
                                                Answers[Index].LobbyId.c_str()};
        TAV_Lobby_LeaveLobby(TAV_Platform_GetLobbyInterface(VoicePlayerPlatform(Index)), &Leave, &Answers[Index],
                             &OnLobbyAnswer);
        if (!Succeeded(Index))
            return false;
        Say(std::string(VoicePlayerName(Index)) + " left the lobby\n");
    }
    for (const int Index : {0, 1})
    {
        const TAV_Auth_LogoutOptions Logout{TAV_AUTH_LOGOUT_API_LATEST, VoicePlayerAccount(Index)};
        TAV_Auth_Logout(TAV_Platform_GetAuthInterface(VoicePlayerPlatform(Index)), &Logout, &Answers[Index],
                        &OnLogoutAnswer);
        if (!Succeeded(Index))
            return false;
        Say(std::string(VoicePlayerName(Index)) + " logged out\n");
    }
    TAV_Platform_Release(VoicePlayerPlatform(0));
    TAV_Platform_Release(VoicePlayerPlatform(1));
    return TAV_Shutdown() == TAV_Success;
}
// ---- What the exit modes leave open ------------------------------------------------------------------------------

TAV_P2P_SocketId GameSocket{TAV_P2P_SOCKETID_API_LATEST, "match"};
std::atomic<int> GPeersConnected{0};

bool SendAPacketEachWay();

// Both players connect over peer-to-peer, each accepting the other, and a packet goes each way; the connections'
// closed notifications are registered for the socket.
bool OpenPeerToPeer()
{
    for (const int Index : {0, 1})
    {
        TAV_HP2P P2P = TAV_Platform_GetP2PInterface(VoicePlayerPlatform(Index));
        void* const Who = reinterpret_cast<void*>(intptr_t(Index));
        const TAV_P2P_AddNotifyPeerConnectionRequestOptions Request{TAV_P2P_ADDNOTIFYPEERCONNECTIONREQUEST_API_LATEST,
                                                                    VoicePlayerUser(Index), &GameSocket};
        TAV_P2P_AddNotifyPeerConnectionRequest(P2P, &Request, Who,
                                               [](const TAV_P2P_PeerConnectionRequestInfo*) { Note("p2p request"); });
        const TAV_P2P_AddNotifyPeerConnectionEstablishedOptions Established{
            TAV_P2P_ADDNOTIFYPEERCONNECTIONESTABLISHED_API_LATEST, VoicePlayerUser(Index), &GameSocket};
        TAV_P2P_AddNotifyPeerConnectionEstablished(P2P, &Established, Who,
                                                   [](const TAV_P2P_PeerConnectionEstablishedInfo*)
                                                   {
                                                       Note("p2p established");
                                                       ++GPeersConnected;
                                                   });
        const TAV_P2P_AddNotifyPeerConnectionClosedOptions Closed{TAV_P2P_ADDNOTIFYPEERCONNECTIONCLOSED_API_LATEST,
                                                                  VoicePlayerUser(Index), &GameSocket};
        TAV_P2P_AddNotifyPeerConnectionClosed(P2P, &Closed, Who,
                                              [](const TAV_P2P_PeerConnectionClosedInfo*) { Note("p2p closed"); });
        const TAV_P2P_AcceptConnectionOptions Accept{TAV_P2P_ACCEPTCONNECTION_API_LATEST, VoicePlayerUser(Index),
                                                     VoicePlayerUser(1 - Index), &GameSocket};
        if (TAV_P2P_AcceptConnection(P2P, &Accept) != TAV_Success)
            return false;
    }
    return SendAPacketEachWay();
}

// A packet goes from each player to the other over the open connections.
bool SendAPacketEachWay()
{
    for (const int Index : {0, 1})
    {
        const char Data[] = "hello";
        TAV_P2P_SendPacketOptions Send{};
        Send.ApiVersion = TAV_P2P_SENDPACKET_API_LATEST;
        Send.LocalUserId = VoicePlayerUser(Index);
        Send.RemoteUserId = VoicePlayerUser(1 - Index);
        Send.SocketId = &GameSocket;
        Send.DataLengthBytes = sizeof Data;
        Send.Data = Data;
        Send.bQueueUntilConnected = TAV_TRUE;
        Send.Reliability = TAV_PR_ReliableOrdered;
        if (TAV_P2P_SendPacket(TAV_Platform_GetP2PInterface(VoicePlayerPlatform(Index)), &Send) != TAV_Success)
            return false;
    }
    int Received[2] = {0, 0};
    const bool bBothWays = TickUntil(
        [&]
        {
            for (const int Index : {0, 1})
            {
                TAV_P2P_ReceivePacketOptions Options{TAV_P2P_RECEIVEPACKET_API_LATEST, VoicePlayerUser(Index), 64,
                                                     nullptr};
                TAV_ProductUserId From = nullptr;
                TAV_P2P_SocketId Socket{};
                uint8_t Channel = 0;
                char Data[64];
                uint32_t Length = 0;
                while (TAV_P2P_ReceivePacket(TAV_Platform_GetP2PInterface(VoicePlayerPlatform(Index)), &Options, &From,
                                             &Socket, &Channel, Data, &Length) == TAV_Success)
                    ++Received[Index];
            }
            return Received[0] > 0 && Received[1] > 0 && GPeersConnected.load() >= 2;
        });
    if (bBothWays)
        Say("a packet went each way over peer-to-peer\n");
    return bBothWays;
}

// ---- Exits begun on another thread ------------------------------------------------------------------------------

std::atomic<bool> GInSlowCallback{false};
// The answer's handling never ends (exit-stuck-tick).
std::atomic<bool> GStuck{false};

// Player1 asks for the achievements' definitions again and again until main returns, each answer taking the game
// 80 ms: one is under way most of the time.
void AskSlowlyForTheDefinitions()
{
    const TAV_Achievements_QueryDefinitionsOptions Query{TAV_ACHIEVEMENTS_QUERYDEFINITIONS_API_LATEST,
                                                         VoicePlayerUser(0)};
    TAV_Achievements_QueryDefinitions(TAV_Platform_GetAchievementsInterface(VoicePlayerPlatform(0)), &Query, nullptr,
                                      [](const TAV_Achievements_QueryDefinitionsCallbackInfo*)
                                      {
                                          Note("definitions");
                                          GInSlowCallback = true;
                                          while (GStuck.load())
                                              std::this_thread::sleep_for(std::chrono::seconds(1));
                                          std::this_thread::sleep_for(std::chrono::milliseconds(80));
                                          GInSlowCallback = false;
                                          if (!GMainReturned.load())
                                              AskSlowlyForTheDefinitions();
                                      });
}

// The whole game (initialisation, both players in the voice lobby, peer-to-peer open, the slow definitions) on a
// thread of its own, which then ticks for good; main returns once that thread is inside an answer of the game's.
bool TickOnAThreadOfItsOwnAsMainReturns(char** Arguments)
{
    std::atomic<int> Ready{0};
    std::thread(
        [&Ready, Arguments]
        {
            if (!StartTheGame(Arguments, false) || !MeetInTheVoiceLobby() || !OpenPeerToPeer())
            {
                Ready = -1;
                return;
            }
            AskSlowlyForTheDefinitions();
            Ready = 1;
            for (;;)
                TickVoicePlayers();
        })
        .detach();
    while (Ready.load() == 0 || (Ready.load() == 1 && !GInSlowCallback.load()))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Ready.load() == 1;
}

// Another thread of the game's exits the process while the game thread ticks on.
[[noreturn]] void ExitFromAnotherThread()
{
    ExitGame::ExitOnAnotherThread(GMainReturned);
    for (;;)
        TickVoicePlayers();
}

// A call of the game's (a lobby copy, a lobby modification, a session call) whose first allocation stalls; the
// handle it made released.
using FStalledCall = void (*)();

void CopyTheLobby()
{
    const TAV_Lobby_CopyLobbyDetailsHandleOptions Copy{TAV_LOBBY_COPYLOBBYDETAILSHANDLE_API_LATEST,
                                                       Answers[0].LobbyId.c_str(), VoicePlayerUser(0)};
    TAV_HLobbyDetails Details = nullptr;
    tStallNextAllocation = true;
    if (TAV_Lobby_CopyLobbyDetailsHandle(TAV_Platform_GetLobbyInterface(VoicePlayerPlatform(0)), &Copy, &Details) ==
        TAV_Success)
        TAV_LobbyDetails_Release(Details);
}

void ModifyTheLobby()
{
    const TAV_Lobby_UpdateLobbyModificationOptions Update{TAV_LOBBY_UPDATELOBBYMODIFICATION_API_LATEST,
                                                          VoicePlayerUser(0), Answers[0].LobbyId.c_str()};
    TAV_HLobbyModification Modification = nullptr;
    tStallNextAllocation = true;
    if (TAV_Lobby_UpdateLobbyModification(TAV_Platform_GetLobbyInterface(VoicePlayerPlatform(0)), &Update,
                                          &Modification) == TAV_Success)
        TAV_LobbyModification_Release(Modification);
}

void ModifyASession()
{
    TAV_Sessions_CreateSessionModificationOptions Create{};
    Create.ApiVersion = TAV_SESSIONS_CREATESESSIONMODIFICATION_API_LATEST;
    Create.SessionName = "match";
    Create.BucketId = "demo:match";
    Create.MaxPlayers = 4;
    Create.LocalUserId = VoicePlayerUser(0);
    TAV_HSessionModification Modification = nullptr;
    tStallNextAllocation = true;
    if (TAV_Sessions_CreateSessionModification(TAV_Platform_GetSessionsInterface(VoicePlayerPlatform(0)), &Create,
                                               &Modification) == TAV_Success)
        TAV_SessionModification_Release(Modification);
}

// Player1 makes a lobby of its own (no voice room).
bool MakeALobby()
{
    TAV_Lobby_CreateLobbyOptions Create{};
    Create.ApiVersion = TAV_LOBBY_CREATELOBBY_API_LATEST;
    Create.LocalUserId = VoicePlayerUser(0);
    Create.MaxMembers = 4;
    Create.PermissionLevel = TAV_LPL_PUBLICADVERTISED;
    Create.BucketId = "demo:stall";
    TAV_Lobby_CreateLobby(TAV_Platform_GetLobbyInterface(VoicePlayerPlatform(0)), &Create, &Answers[0], &OnLobbyAnswer);
    return Succeeded(0);
}

// The game's settings, loaded before the library starts and saved as the game ends, which takes a while: the
// process lives on after the library's exit work, as long as the stalled call.
struct FSettings
{
    ~FSettings() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }
};

// The whole game on a thread of its own with the game's allocator, making the call again and again between ticks;
// main returns once that thread is inside a stalled allocation of one.
bool CallOnAThreadOfItsOwnAsMainReturns(char** Arguments, FStalledCall Call)
{
    std::atomic<int> Ready{0};
    std::thread(
        [&Ready, Arguments, Call]
        {
            static FSettings Settings;
            (void)Settings;
            if (!StartTheGame(Arguments, false, true) || !MakeALobby())
            {
                Ready = -1;
                return;
            }
            Ready = 1;
            for (;;)
            {
                Call();
                TickVoicePlayers();
            }
        })
        .detach();
    while (Ready.load() == 0 || (Ready.load() == 1 && !GStalled.load()))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Ready.load() == 1;
}

// ---- A forked child ----------------------------------------------------------------------------------------------

std::atomic<bool> GInForkedChild{false};
} // namespace

// LeakSanitizer's hook: a forked child's copy of the game lost the threads whose stacks held what they use, which
// the leak check would count as lost; the parent's own check stays.
extern "C" int __lsan_is_turned_off()
{
    return GInForkedChild.load() ? 1 : 0;
}

namespace
{
// The child of a fork makes a few of the library's calls, as a helper child or a worker might, writes what each
// answered and exits: its exit handlers, the library's among them, run.
[[noreturn]] void RunTheForkedChild()
{
    GInForkedChild = true;
    TAV_Platform_Tick(VoicePlayerPlatform(0));
    FAnswer Left;
    const TAV_Lobby_LeaveLobbyOptions Leave{TAV_LOBBY_LEAVELOBBY_API_LATEST, VoicePlayerUser(0),
                                            Answers[0].LobbyId.c_str()};
    TAV_Lobby_LeaveLobby(TAV_Platform_GetLobbyInterface(VoicePlayerPlatform(0)), &Leave, &Left, &OnLobbyAnswer);
    const TAV_ELoginStatus Status =
        TAV_Auth_GetLoginStatus(TAV_Platform_GetAuthInterface(VoicePlayerPlatform(0)), VoicePlayerAccount(0));
    TAV_Platform_Options Options{};
    Options.ApiVersion = TAV_PLATFORM_OPTIONS_API_LATEST;
    Options.ProductId = "demo-product";
    Options.SandboxId = "demo-sandbox";
    Options.DeploymentId = "demo-deployment";
    const bool bMade = TAV_Platform_Create(&Options) != nullptr;
    const TAV_EResult Shutdown = TAV_Shutdown();
    Say(std::string("the child's calls answered: leave ") + (Left.bDone ? TAV_EResult_ToString(Left.Result) : "later") +
        ", login status " + std::to_string(int(Status)) + ", platform " + (bMade ? "made" : "none") + ", shutdown " +
        TAV_EResult_ToString(Shutdown) + "\n");
    std::exit(0);
}

// The entries of one of this process's /proc folders (its threads, its descriptors).
int CountEntries(const char* Folder)
{
    return int(std::distance(std::filesystem::directory_iterator(Folder), std::filesystem::directory_iterator()));
}

// Forks (on the game's thread, or on another), and the game goes on while the child exits; how long the child took
// is written, with the parent's threads and descriptors before the fork and once the child is gone. Then the parent's
// voice room and peer-to-peer still work: player2 goes on hearing player1 and a packet goes each way.
bool ForkAChildThatExits(bool bOnAnotherThread)
{
    const int Threads = CountEntries("/proc/self/task");
    const int Descriptors = CountEntries("/proc/self/fd");
    pid_t Child = -1;
    const auto Fork = [&Child]
    {
        Child = fork();
        if (Child == 0)
            RunTheForkedChild();
    };
    if (bOnAnotherThread)
        std::thread(Fork).join();
    else
        Fork();
    if (Child < 0)
        return false;
    const auto Forked = std::chrono::steady_clock::now();
    int Status = 0;
    // At most 20 s: a guard against the hang, not a pause.
    bool bEnded = false;
    for (int Tick = 0; Tick < 2000 && !bEnded; ++Tick)
    {
        bEnded = waitpid(Child, &Status, WNOHANG) == Child;
        if (!bEnded)
            TickVoicePlayers();
    }
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Forked).count();
    if (!bEnded)
    {
        kill(Child, SIGKILL);
        waitpid(Child, &Status, 0);
        Say("the child forked on " + std::string(bOnAnotherThread ? "another thread" : "the game's thread") +
            " hung\n");
        return false;
    }
    char Line[256];
    std::snprintf(Line, sizeof Line,
                  "the child forked on %s ended after %.3f s with status %d (the parent: %d threads and %d "
                  "descriptors before, %d and %d after)\n",
                  bOnAnotherThread ? "another thread" : "the game's thread", Seconds,
                  WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status), Threads, Descriptors,
                  CountEntries("/proc/self/task"), CountEntries("/proc/self/fd"));
    Say(Line);
    const int Rendered = GFramesRendered.load();
    if (!TickUntil([Rendered] { return GFramesRendered.load() > Rendered + 50; }) || !SendAPacketEachWay())
        return false;
    for (const std::string& Event : Heard())
    {
        if (Event == "voice room down")
            return false;
    }
    Say("the parent's voice room and peer-to-peer go on\n");
    return true;
}

// ---- A program the game starts ------------------------------------------------------------------------------------

// The game's own descriptors, from before it initialised the library.
std::map<int, std::string> GGameDescriptors;

// The game starts a program that lists its descriptors, and writes those it holds of the library's.
bool StartAProgramThatListsItsDescriptors()
{
    const std::vector<std::string> Held = TavTest::DescriptorsAStartedProgramHolds(GGameDescriptors);
    std::string Named;
    for (const std::string& Entry : Held)
        Named += " " + Entry + ";";
    Say("the started program held " + std::to_string(Held.size()) + " of the library's descriptors:" + Named + "\n");
    return true;
}

// Player1 asks to stop sending in the voice room and returns before the room answers.
void LeaveASendingChangeUnanswered()
{
    const TAV_RTCAudio_UpdateSendingOptions Sending{1, VoicePlayerUser(0), RoomNames[0], TAV_RTCAS_Disabled};
    TAV_RTCAudio_UpdateSending(TAV_RTC_GetAudioInterface(TAV_Platform_GetRTCInterface(VoicePlayerPlatform(0))),
                               &Sending, nullptr,
                               [](const TAV_RTCAudio_UpdateSendingCallbackInfo*) { Note("sending updated"); });
}

// An entry of the headless host's test control, in the host the overlay loaded (from the descriptor it verified).
void* FindOverlayHostEntry(const char* Name)
{
    struct FSearch
    {
        const char* Name;
        void* Entry;
    } Search{Name, nullptr};
    dl_iterate_phdr(
        [](dl_phdr_info* Info, size_t, void* Data)
        {
            FSearch& Into = *static_cast<FSearch*>(Data);
            void* Object =
                Info->dlpi_name && *Info->dlpi_name ? dlopen(Info->dlpi_name, RTLD_NOW | RTLD_NOLOAD) : nullptr;
            if (Object && !Into.Entry)
                Into.Entry = dlsym(Object, Into.Name);
            if (Object)
                dlclose(Object);
            return 0;
        },
        &Search);
    return Search.Entry;
}

// Player1 buys the sword: its purchase page is open, and began (the page said so), when main returns.
bool OpenTheCheckoutPage()
{
    const TAV_Ecom_CheckoutEntry Sword{TAV_ECOM_CHECKOUTENTRY_API_LATEST, "offer-sword"};
    const TAV_Ecom_CheckoutOptions Checkout{TAV_ECOM_CHECKOUT_API_LATEST, VoicePlayerAccount(0), nullptr, 1, &Sword};
    TAV_Ecom_Checkout(TAV_Platform_GetEcomInterface(VoicePlayerPlatform(0)), &Checkout, nullptr,
                      [](const TAV_Ecom_CheckoutCallbackInfo*) { Note("checkout"); });
    using FLastBrowser = uint64_t (*)();
    using FInjectCall = int64_t (*)(uint64_t, const char*, const char*, const char*, const char*);
    const bool bBegan = TickUntil(
        [&]
        {
            const auto LastBrowser =
                reinterpret_cast<FLastBrowser>(FindOverlayHostEntry("TAVHeadless_GetLastBrowserId"));
            const auto Inject = reinterpret_cast<FInjectCall>(FindOverlayHostEntry("TAVHeadless_InjectCall"));
            // The page's own first call, until the library has the page's purchase and says it began.
            if (LastBrowser && Inject && LastBrowser() != 0 && !GPurchaseBegan.load())
                Inject(LastBrowser(), "purchaseflow", "beginpurchase", "[]", nullptr);
            return GPurchaseBegan.load();
        });
    if (bBegan)
        Say("the checkout page is open\n");
    return bBegan;
}

// The desktop runtime's local service, as the backend plays it (started with the service's account): its install
// file and port in the registry, the session's startup variables. Before the library reads them.
bool InstallTheDesktopService(char** Arguments)
{
    const char* Home = std::getenv("XDG_CONFIG_HOME");
    const char* Certificates = std::getenv("SSL_CERT_FILE");
    if (!Home || !Certificates)
        return false;
    const std::string Url = std::string(Arguments[1]).substr(std::strlen("SDKConfigUrl="));
    const std::string Control = "curl -sf --cacert '" + std::string(Certificates) + "' -X POST '" + Url +
                                "/control/desktop' -d '{\"accountId\":\"desktop-account\"}'";
    std::FILE* Pipe = popen(Control.c_str(), "r");
    char Answer[256] = {};
    const size_t Read = Pipe ? std::fread(Answer, 1, sizeof Answer - 1, Pipe) : 0;
    if (!Pipe || pclose(Pipe) != 0 || Read == 0 || !std::strrchr(Answer, ':'))
        return false;
    const unsigned long Port = std::strtoul(std::strrchr(Answer, ':') + 1, nullptr, 10);
    // The registry as the library keeps it: a value per line, its name, type and bytes in hexadecimal.
    const std::string Service = std::string(Home) + "/desktop-service";
    std::ofstream(Service) << "x";
    const std::string Key = std::string(Home) + "/tavsdk/registry/software/vell%0020games/tav/mainservice";
    if (std::system(("mkdir -p '" + Key + "'").c_str()) != 0)
        return false;
    auto Hex = [](const std::vector<uint8_t>& Bytes)
    {
        std::string Text;
        char Pair[3];
        for (const uint8_t Byte : Bytes)
        {
            std::snprintf(Pair, sizeof Pair, "%02x", Byte);
            Text += Pair;
        }
        return Text;
    };
    std::vector<uint8_t> Path;
    for (const char Unit : Service + '\0')
        Path.insert(Path.end(), {uint8_t(Unit), 0});
    const std::vector<uint8_t> PortBytes = {uint8_t(Port), uint8_t(Port >> 8), uint8_t(Port >> 16),
                                            uint8_t(Port >> 24)};
    std::ofstream(Key + "/.values") << "path\t1\t" << Hex(Path) << "\nport\t4\t" << Hex(PortBytes) << "\n";
    setenv("TAV_SESSION_STARTUPINFO", "1,SUCCESS,0", 1);
    setenv("TAV_SESSION_GUID", "session-guid-1", 1);
    return true;
}

// A third login, through the account portal of the desktop runtime on player1's platform: its page loaded and
// waiting for the player.
bool HoldAPortalLogin()
{
    const TAV_Auth_Credentials Portal{TAV_AUTH_CREDENTIALS_API_LATEST, nullptr, nullptr,
                                      TAV_LCT_AccountPortal,           nullptr, 0};
    TAV_Auth_LoginOptions Login{};
    Login.ApiVersion = TAV_AUTH_LOGIN_API_LATEST;
    Login.Credentials = &Portal;
    Login.ScopeFlags = 0x1;
    TAV_Auth_Login(TAV_Platform_GetAuthInterface(VoicePlayerPlatform(0)), &Login, nullptr,
                   [](const TAV_Auth_LoginCallbackInfo*) { Note("portal login"); });
    const bool bLoaded = TickUntil([] { return GPortalPageLoaded.load(); });
    if (bLoaded)
        Say("the portal login page is open\n");
    return bLoaded;
}

std::atomic<int> GChunksAsked{0};

// Player1 uploads a file; once the upload has the file's bytes, the backend stops answering (its process stopped) and
// player1 searches for a lobby: both are on their way when main returns.
bool StopTheBackendMidRequests()
{
    TAV_PlayerDataStorage_WriteFileOptions Write{};
    Write.ApiVersion = TAV_PLAYERDATASTORAGE_WRITEFILE_API_LATEST;
    Write.LocalUserId = VoicePlayerUser(0);
    Write.Filename = "save.bin";
    Write.ChunkLengthBytes = 1024;
    Write.DataCallback = [](const TAV_PlayerDataStorage_WriteDataCallbackInfo*, void* Buffer, uint32_t* Written)
    {
        Note("upload data");
        ++GChunksAsked;
        std::memset(Buffer, 7, 1024);
        *Written = 1024;
        return TAV_WR_FinishWriting;
    };
    Write.ProgressCallback = [](const TAV_PlayerDataStorage_TransferProgressCallbackInfo*) { Note("upload progress"); };
    if (!TAV_PlayerDataStorage_WriteFile(TAV_Platform_GetPlayerDataStorageInterface(VoicePlayerPlatform(0)), &Write,
                                         nullptr,
                                         [](const TAV_PlayerDataStorage_WriteFileCallbackInfo*) { Note("upload"); }) ||
        !TickUntil([] { return GChunksAsked.load() > 0; }))
        return false;
    const char* Folder = std::getenv("TAV_LOCAL_BACKEND_DIR");
    pid_t Backend = 0;
    std::ifstream(std::string(Folder ? Folder : "") + "/backend.pid") >> Backend;
    if (Backend <= 0 || kill(Backend, SIGSTOP) != 0)
        return false;
    Say("the backend is stopped\n");
    TAV_HLobby Lobby = TAV_Platform_GetLobbyInterface(VoicePlayerPlatform(0));
    const TAV_Lobby_CreateLobbySearchOptions Create{TAV_LOBBY_CREATELOBBYSEARCH_API_LATEST, 10};
    TAV_HLobbySearch Search = nullptr;
    const TAV_LobbySearch_SetLobbyIdOptions ById{TAV_LOBBYSEARCH_SETLOBBYID_API_LATEST, "some-lobby"};
    if (TAV_Lobby_CreateLobbySearch(Lobby, &Create, &Search) != TAV_Success ||
        TAV_LobbySearch_SetLobbyId(Search, &ById) != TAV_Success)
        return false;
    const TAV_LobbySearch_FindOptions Find{TAV_LOBBYSEARCH_FIND_API_LATEST, VoicePlayerUser(0)};
    TAV_LobbySearch_Find(Search, &Find, nullptr, [](const TAV_LobbySearch_FindCallbackInfo*) { Note("search"); });
    TickVoicePlayers();
    return true;
}
} // namespace

int main(int Count, char** Arguments)
{
    // The players' own lines (printf) in their place among the library's.
    setvbuf(stdout, nullptr, _IONBF, 0);
    const std::string Mode = Count > 7 ? Arguments[7] : "";
    const std::map<std::string, std::function<bool()>> Modes = {
        {"match", [] { return MeetInTheVoiceLobby() && HearPlayer1() && EndTheMatch(); }},
        {"exit", [] { return MeetInTheVoiceLobby() && OpenPeerToPeer(); }},
        {"exit-hooks", [] { return MeetInTheVoiceLobby() && OpenPeerToPeer(); }},
        {"exit-checkout", &OpenTheCheckoutPage},
        {"exit-portal", &HoldAPortalLogin},
        {"exit-hung", &StopTheBackendMidRequests},
        {"exit-elsewhere", [] { return MeetInTheVoiceLobby() && OpenPeerToPeer(); }},
        {"exit-hooks-elsewhere", [] { return MeetInTheVoiceLobby() && OpenPeerToPeer(); }},
        {"exit-worker-tick", [] { return true; }},
        {"exit-stuck-tick", [] { return true; }},
        {"exit-lobby-copy", [] { return true; }},
        {"exit-lobby-modification", [] { return true; }},
        {"exit-session-call", [] { return true; }},
        {"fork",
         []
         {
             return MeetInTheVoiceLobby() && OpenPeerToPeer() && ForkAChildThatExits(false) &&
                    ForkAChildThatExits(true) && EndTheMatch();
         }},
        {"exec",
         []
         {
             return MeetInTheVoiceLobby() && OpenPeerToPeer() && HearPlayer1() &&
                    StartAProgramThatListsItsDescriptors() && EndTheMatch();
         }},
    };
    const auto Found = Modes.find(Mode);
    if (Found == Modes.end())
        return 1;
    RunGameInProcessOfItsOwn();
    GGameDescriptors = TavTest::OpenDescriptors();
    const std::map<std::string, FStalledCall> StalledCalls = {
        {"exit-lobby-copy", &CopyTheLobby},
        {"exit-lobby-modification", &ModifyTheLobby},
        {"exit-session-call", &ModifyASession},
    };
    if (const auto Stalled = StalledCalls.find(Mode); Stalled != StalledCalls.end())
    {
        if (!CallOnAThreadOfItsOwnAsMainReturns(Arguments, Stalled->second))
            return 1;
        SayMainReturns();
        ExitGame::MarkTheExitAsMainReturns(GMainReturned);
        return 0;
    }
    if (Mode == "exit-worker-tick" || Mode == "exit-stuck-tick")
    {
        GStuck = Mode == "exit-stuck-tick";
        if (!TickOnAThreadOfItsOwnAsMainReturns(Arguments))
            return 1;
        SayMainReturns();
        ExitGame::MarkTheExitAsMainReturns(GMainReturned);
        return 0;
    }
    const bool bHooks = Mode == "exit-hooks" || Mode == "exit-hooks-elsewhere";
    if ((Mode == "exit-portal" && !InstallTheDesktopService(Arguments)) || !StartTheGame(Arguments, bHooks) ||
        !Found->second())
        return 1;
    if (Mode == "exit-elsewhere" || Mode == "exit-hooks-elsewhere")
        ExitFromAnotherThread();
    if (Mode == "match" || Mode == "fork" || Mode == "exec")
    {
        Say("the match is over\n");
        return 0;
    }
    if (Mode == "exit" || Mode == "exit-hooks")
        LeaveASendingChangeUnanswered();
    if (Mode == "exit-hooks")
    {
        GHoldAHook = true;
        while (!GHookHeld.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    SayMainReturns();
    ExitGame::MarkTheExitAsMainReturns(GMainReturned);
    return 0;
}
