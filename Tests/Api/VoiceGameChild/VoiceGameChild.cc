// A C++ game of two players in a voice lobby, against the local backend and its media server (run by
// Tests/Scripts/run-with-local-backend.sh with a media namespace and a capture tone). Each player registers every
// notification a voice game watches: the lobby's and its room's connection, the RTC room's participants and
// statistics, every RTCAudio kind and both logins. The handlers keep what they hear in a function-local static
// object, as a C++ game keeps its state. The library's lines at Warning and above go to standard output as they come
// ("warning" or "error", the category, the text), through write.
//
//   VoiceGameChild [the six arguments of run-with-local-backend.sh] <mode>
//
// The mode "match" plays a whole healthy match: both players join the voice lobby, player2 hears player1 speak,
// both leave the lobby with their notifications still registered, log out, release their platforms and shut the
// library down. The mode "exit" returns from main with both players in the connected voice room, neither platform
// released nor the library shut down; a handler called after that writes "late callback". Exits 1 when a step
// failed, 0 when main returns.
#include "VoiceGamePlayers.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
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

void OnGameLog(const TAV_LogRecord* Record)
{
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

// Both players log in and meet in the voice lobby, every notification registered, its room connected.
bool MeetInTheVoiceLobby(char** Arguments)
{
    TAV_InitializeOptions Init{};
    Init.ApiVersion = TAV_INITIALIZE_API_LATEST;
    Init.ProductName = "Voice Game";
    Init.ProductVersion = "1.0";
    if (TAV_Initialize(&Init) != TAV_Success || TAV_Logging_SetCallback(&OnGameLog) != TAV_Success)
        return false;
    TAV_Logging_SetLogLevel(TAV_LC_ALL_CATEGORIES, 300);
    if (OpenVoicePlayers(Arguments) != 0)
        return false;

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

// Player2 hears player1 speak; player2, then player1 leaves the lobby, both log out, release their platforms and
// the library shuts down.
bool PlayTheMatch()
{
    if (!TickUntil([] { return GPlayer1Heard.load() && GFramesSent.load() > 0 && GFramesRendered.load() > 0; }))
        return false;
    Say("player2 heard player1 speak\n");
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
} // namespace

int main(int Count, char** Arguments)
{
    // The players' own lines (printf) in their place among the library's.
    setvbuf(stdout, nullptr, _IONBF, 0);
    const std::string Mode = Count > 7 ? Arguments[7] : "";
    if ((Mode != "match" && Mode != "exit") || !MeetInTheVoiceLobby(Arguments))
        return 1;
    if (Mode == "match")
    {
        if (!PlayTheMatch())
            return 1;
        Say("the match is over\n");
        return 0;
    }
    Say("main returns\n");
    GMainReturned = true;
    return 0;
}
