/* Lobby: the product user opens a lobby over its lobby connection, changes it, then closes it. Lobby voice: player1
 * creates a lobby with a voice room and player2 joins it; both are in the room, player1 speaking from its audio
 * device (the file device layer's capture.wav) and player2 taking the room's audio itself, measured over a second of
 * its AudioBeforeRender frames. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "Sample.h"

static int LobbyDone;
static TAV_EResult LobbyResult;
static char LobbyIdText[64];

static void OnLobbyCall(const TAV_Lobby_CreateLobbyCallbackInfo* Info)
{
    LobbyResult = Info->ResultCode;
    if (Info->LobbyId)
        snprintf(LobbyIdText, sizeof LobbyIdText, "%s", Info->LobbyId);
    LobbyDone = 1;
}

static TAV_EResult WaitForLobby(TAV_HPlatform Platform)
{
    SampleWaitFor(Platform, &LobbyDone, 2000);
    return LobbyDone ? LobbyResult : TAV_TimedOut;
}

/* The owner changes the lobby: one attribute and a larger maximum, sent together. */
static void RunLobbyUpdateStep(TAV_HPlatform Platform, TAV_HLobby Lobby)
{
    TAV_Lobby_UpdateLobbyModificationOptions ModifyOptions = {
        .ApiVersion = TAV_LOBBY_UPDATELOBBYMODIFICATION_API_LATEST, .LocalUserId = SampleUser, .LobbyId = LobbyIdText};
    TAV_Lobby_UpdateLobbyOptions UpdateOptions = {.ApiVersion = TAV_LOBBY_UPDATELOBBY_API_LATEST};
    TAV_Lobby_AttributeData Map = {.ApiVersion = TAV_LOBBY_ATTRIBUTEDATA_API_LATEST,
                                   .Key = "map",
                                   .Value.AsUtf8 = "harbour",
                                   .ValueType = TAV_AT_STRING};
    TAV_LobbyModification_AddAttributeOptions AddOptions = {
        .ApiVersion = TAV_LOBBYMODIFICATION_ADDATTRIBUTE_API_LATEST, .Attribute = &Map, .Visibility = TAV_LAT_PUBLIC};
    TAV_LobbyModification_SetMaxMembersOptions MaxOptions = {
        .ApiVersion = TAV_LOBBYMODIFICATION_SETMAXMEMBERS_API_LATEST, .MaxMembers = 8};
    TAV_HLobbyModification Modification = NULL;
    TAV_EResult Result = TAV_Lobby_UpdateLobbyModification(Lobby, &ModifyOptions, &Modification);
    if (Result == TAV_Success)
    {
        TAV_LobbyModification_AddAttribute(Modification, &AddOptions);
        TAV_LobbyModification_SetMaxMembers(Modification, &MaxOptions);
        UpdateOptions.LobbyModificationHandle = Modification;
        LobbyDone = 0;
        TAV_Lobby_UpdateLobby(Lobby, &UpdateOptions, NULL, &OnLobbyCall);
        Result = WaitForLobby(Platform);
        TAV_LobbyModification_Release(Modification);
    }
    SampleStep("Lobby", Result == TAV_Success, "updated: %s", TAV_EResult_ToString(Result));
}

void RunLobbyFeature(TAV_HPlatform Platform)
{
    TAV_HLobby Lobby = TAV_Platform_GetLobbyInterface(Platform);
    TAV_Lobby_CreateLobbyOptions CreateOptions = {.ApiVersion = TAV_LOBBY_CREATELOBBY_API_LATEST,
                                                  .LocalUserId = SampleUser,
                                                  .MaxMembers = 4,
                                                  .PermissionLevel = TAV_LPL_PUBLICADVERTISED,
                                                  .bInvitesAllowed = 1,
                                                  .BucketId = "sample:mode",
                                                  .LobbyId = "sample-lobby"};
    TAV_Lobby_DestroyLobbyOptions DestroyOptions = {
        .ApiVersion = TAV_LOBBY_DESTROYLOBBY_API_LATEST, .LocalUserId = SampleUser, .LobbyId = LobbyIdText};
    TAV_EResult Result;
    if (!SampleUser)
    {
        SampleStep("Lobby", 0, "skipped: no product user");
        return;
    }
    LobbyDone = 0;
    TAV_Lobby_CreateLobby(Lobby, &CreateOptions, NULL, &OnLobbyCall);
    Result = WaitForLobby(Platform);
    SampleStep("Lobby", Result == TAV_Success, "created: %s %s", TAV_EResult_ToString(Result), LobbyIdText);
    if (Result != TAV_Success)
        return;
    RunLobbyUpdateStep(Platform, Lobby);
    LobbyDone = 0;
    TAV_Lobby_DestroyLobby(Lobby, &DestroyOptions, NULL, &OnLobbyCall);
    Result = WaitForLobby(Platform);
    SampleStep("Lobby", Result == TAV_Success, "destroyed: %s", TAV_EResult_ToString(Result));
    SampleWorked("Lobby", "%s created, updated and destroyed over the lobby connection", LobbyIdText);
}

/* ---- Lobby voice --------------------------------------------------------------------------------------------- */

#define VOICE_LOBBY "sample-voice"
#define HEARD_SAMPLES 48000

/* Player2's received audio, first channel only, written on the audio thread until one second is held. Recording
   starts half a second after the first frame that carries sound, so the silence before player1's audio arrives and
   the gain control's first adjustments are not measured. */
#define ONSET_PEAK 1000
#define SETTLE_FRAMES 50
static int16_t HeardSamples[HEARD_SAMPLES];
static uint32_t HeardRate;
static int HeardCount;
static int HeardSettleFrames;

static void OnAudioBeforeRender(const TAV_RTCAudio_AudioBeforeRenderCallbackInfo* Info)
{
    const TAV_RTCAudio_AudioBuffer* Buffer = Info->Buffer;
    int Count = __atomic_load_n(&HeardCount, __ATOMIC_ACQUIRE);
    uint32_t Frame;
    if (!Buffer || !Buffer->Frames || Buffer->Channels == 0 || Buffer->SampleRate == 0)
        return;
    if (Count == 0)
    {
        if (HeardSettleFrames == 0)
        {
            int Peak = 0;
            for (Frame = 0; Frame < Buffer->FramesCount; ++Frame)
            {
                const int Sample = abs(Buffer->Frames[Frame * Buffer->Channels]);
                Peak = Sample > Peak ? Sample : Peak;
            }
            if (Peak < ONSET_PEAK)
                return;
        }
        if (++HeardSettleFrames <= SETTLE_FRAMES)
            return;
        __atomic_store_n(&HeardRate, Buffer->SampleRate < HEARD_SAMPLES ? Buffer->SampleRate : HEARD_SAMPLES,
                         __ATOMIC_RELEASE);
    }
    /* One second at the rate of the first recorded frame; a second held waits for the game thread to empty it. */
    if (Count >= (int)__atomic_load_n(&HeardRate, __ATOMIC_ACQUIRE))
        return;
    for (Frame = 0; Frame < Buffer->FramesCount && Count < (int)HeardRate; ++Frame)
        HeardSamples[Count++] = Buffer->Frames[Frame * Buffer->Channels];
    __atomic_store_n(&HeardCount, Count, __ATOMIC_RELEASE);
}

/* Goertzel power of one frequency over the recorded samples. */
static double TonePower(int Count, uint32_t Rate, double Hz)
{
    const double Coefficient = 2.0 * cos(2.0 * 3.14159265358979323846 * Hz / Rate);
    double Previous = 0.0;
    double BeforePrevious = 0.0;
    int Index;
    for (Index = 0; Index < Count; ++Index)
    {
        const double Next = HeardSamples[Index] + Coefficient * Previous - BeforePrevious;
        BeforePrevious = Previous;
        Previous = Next;
    }
    return Previous * Previous + BeforePrevious * BeforePrevious - Coefficient * Previous * BeforePrevious;
}

/* The tone in what player2 received: the strongest frequency from 100 Hz to 2 kHz in 1 Hz steps (Goertzel), the
   level as RMS in dBFS (a full-scale sine is 0). 0 when nothing was heard. */
static int MeasureHeardTone(int Count, uint32_t Rate, double* OutHz, double* OutLevel)
{
    double Sum = 0.0;
    double Best = 0.0;
    double Candidate;
    int Index;
    for (Index = 0; Index < Count; ++Index)
        Sum += (double)HeardSamples[Index] * HeardSamples[Index];
    *OutLevel = Sum > 0.0 ? 20.0 * log10(sqrt(Sum / Count) * sqrt(2.0) / 32767.0) : -200.0;
    *OutHz = 0.0;
    if (Rate == 0 || Count < (int)Rate || *OutLevel < -60.0)
        return 0;
    for (Candidate = 100.0; Candidate <= 2000.0; Candidate += 1.0)
    {
        const double Power = TonePower(Count, Rate, Candidate);
        if (Power > Best)
        {
            Best = Power;
            *OutHz = Candidate;
        }
    }
    return 1;
}

static int VoiceLobbyDone;
static TAV_EResult VoiceLobbyResult;

static void OnVoiceLobbyCall(const TAV_Lobby_CreateLobbyCallbackInfo* Info)
{
    VoiceLobbyResult = Info->ResultCode;
    VoiceLobbyDone = 1;
}

static TAV_EResult WaitForVoiceLobby(SamplePlayer* Players)
{
    int Tick;
    int bDone;
    for (Tick = 0; Tick < 2000 && !VoiceLobbyDone; ++Tick)
        TickPlayers(Players, 2);
    bDone = VoiceLobbyDone;
    VoiceLobbyDone = 0;
    return bDone ? VoiceLobbyResult : TAV_TimedOut;
}

static int VoiceRoomConnected(TAV_HLobby Lobby, TAV_ProductUserId User)
{
    TAV_Lobby_IsRTCRoomConnectedOptions Options = {
        .ApiVersion = TAV_LOBBY_ISRTCROOMCONNECTED_API_LATEST, .LobbyId = VOICE_LOBBY, .LocalUserId = User};
    TAV_Bool bConnected = 0;
    return TAV_Lobby_IsRTCRoomConnected(Lobby, &Options, &bConnected) == TAV_Success && bConnected;
}

/* Both in the room, then one second of what player2 receives. */
static void RunVoiceRoomStep(SamplePlayer* Players, TAV_HLobby* Lobbies, TAV_ProductUserId* Users)
{
    TAV_Lobby_GetRTCRoomNameOptions NameOptions = {
        .ApiVersion = TAV_LOBBY_GETRTCROOMNAME_API_LATEST, .LobbyId = VOICE_LOBBY, .LocalUserId = Users[0]};
    TAV_RTCAudio_AddNotifyAudioBeforeRenderOptions HearOptions = {
        .ApiVersion = TAV_RTCAUDIO_ADDNOTIFYAUDIOBEFORERENDER_API_LATEST, .LocalUserId = Users[1], .bUnmixedAudio = 0};
    TAV_HRTCAudio Audio = TAV_RTC_GetAudioInterface(TAV_Platform_GetRTCInterface(Players[1].Platform));
    TAV_NotificationId Hearing;
    char Name[256] = "";
    int32_t NameLength = sizeof Name;
    TAV_EResult Result = TAV_Lobby_GetRTCRoomName(Lobbies[0], &NameOptions, Name, &NameLength);
    int Tick;
    int bHeard = 0;
    int bClear = 0;
    int Seconds = 0;
    double Hz = 0.0;
    double Level = -200.0;
    if (Result != TAV_Success)
    {
        SampleStep("Lobby", 0, "voice room name: %s", TAV_EResult_ToString(Result));
        return;
    }
    HearOptions.RoomName = Name;
    __atomic_store_n(&HeardCount, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&HeardRate, 0, __ATOMIC_RELEASE);
    HeardSettleFrames = 0;
    Hearing = TAV_RTCAudio_AddNotifyAudioBeforeRender(Audio, &HearOptions, NULL, &OnAudioBeforeRender);
    for (Tick = 0;
         Tick < 3000 && !(VoiceRoomConnected(Lobbies[0], Users[0]) && VoiceRoomConnected(Lobbies[1], Users[1])); ++Tick)
        TickPlayers(Players, 2);
    SampleStep("Lobby", Tick < 3000, "voice room %s %s for both players", Name,
               Tick < 3000 ? "connected" : "not connected");
    /* Up to ten seconds for a second of received audio that holds the tone. On a machine too busy to run the players
       in time a second can come through damaged (its strongest frequency a few hertz off): that second is recorded
       again. The audio thread writes no sample while a whole second is held, so the recording is read here and then
       started again by emptying it. */
    for (Tick = 0; Tick < 1000 && !bClear; ++Tick)
    {
        const uint32_t Rate = __atomic_load_n(&HeardRate, __ATOMIC_ACQUIRE);
        if (Rate > 0 && __atomic_load_n(&HeardCount, __ATOMIC_ACQUIRE) >= (int)Rate)
        {
            bHeard = MeasureHeardTone((int)Rate, Rate, &Hz, &Level);
            bClear = bHeard && fabs(Hz - 440.0) <= 2.0;
            ++Seconds;
            if (!bClear)
                __atomic_store_n(&HeardCount, 0, __ATOMIC_RELEASE);
        }
        TickPlayers(Players, 2);
    }
    if (Hearing)
        TAV_RTCAudio_RemoveNotifyAudioBeforeRender(Audio, Hearing);
    if (bHeard)
        SampleStep("Lobby", bClear, "player2 hears player1 at %.0f Hz, %.1f dBFS (second %d heard)", Hz, Level,
                   Seconds);
    else
        SampleStep("Lobby", 0, "player2 does not hear player1: %d samples recorded from its AudioBeforeRender frames",
                   __atomic_load_n(&HeardCount, __ATOMIC_ACQUIRE));
}

void RunLobbyVoiceFeature(SamplePlayer* Players)
{
    TAV_ProductUserId Users[2];
    TAV_HLobby Lobbies[2];
    /* Player1 speaks from its device; player2 takes the room's audio itself and sends none. */
    const TAV_Lobby_LocalRTCOptions Speaker = {
        .ApiVersion = TAV_LOBBY_LOCALRTCOPTIONS_API_LATEST, .bManualAudioInput = 0, .bManualAudioOutput = 1};
    const TAV_Lobby_LocalRTCOptions Listener = {
        .ApiVersion = TAV_LOBBY_LOCALRTCOPTIONS_API_LATEST, .bManualAudioInput = 1, .bManualAudioOutput = 1};
    TAV_Lobby_CreateLobbyOptions CreateOptions = {.ApiVersion = TAV_LOBBY_CREATELOBBY_API_LATEST,
                                                  .MaxMembers = 4,
                                                  .PermissionLevel = TAV_LPL_PUBLICADVERTISED,
                                                  .bInvitesAllowed = 1,
                                                  .BucketId = "sample:voice",
                                                  .LobbyId = VOICE_LOBBY,
                                                  .bEnableRTCRoom = 1,
                                                  .LocalRTCOptions = &Speaker};
    TAV_Lobby_JoinLobbyByIdOptions JoinOptions = {
        .ApiVersion = TAV_LOBBY_JOINLOBBYBYID_API_LATEST, .LobbyId = VOICE_LOBBY, .LocalRTCOptions = &Listener};
    TAV_Lobby_LeaveLobbyOptions LeaveOptions = {.ApiVersion = TAV_LOBBY_LEAVELOBBY_API_LATEST, .LobbyId = VOICE_LOBBY};
    TAV_Lobby_DestroyLobbyOptions DestroyOptions = {.ApiVersion = TAV_LOBBY_DESTROYLOBBY_API_LATEST,
                                                    .LobbyId = VOICE_LOBBY};
    TAV_EResult Result;
    int Index;
    for (Index = 0; Index < 2; ++Index)
    {
        Users[Index] = ConnectPlayer(&Players[Index]);
        if (!Users[Index])
        {
            SampleStep("Lobby", 0, "voice skipped: %s has no product user", Players[Index].Name);
            return;
        }
        Lobbies[Index] = TAV_Platform_GetLobbyInterface(Players[Index].Platform);
    }
    CreateOptions.LocalUserId = Users[0];
    TAV_Lobby_CreateLobby(Lobbies[0], &CreateOptions, NULL, &OnVoiceLobbyCall);
    Result = WaitForVoiceLobby(Players);
    SampleStep("Lobby", Result == TAV_Success, "player1 created a lobby with voice: %s", TAV_EResult_ToString(Result));
    if (Result != TAV_Success)
        return;
    JoinOptions.LocalUserId = Users[1];
    TAV_Lobby_JoinLobbyById(Lobbies[1], &JoinOptions, NULL, &OnVoiceLobbyCall);
    Result = WaitForVoiceLobby(Players);
    SampleStep("Lobby", Result == TAV_Success, "player2 joined it: %s", TAV_EResult_ToString(Result));
    if (Result == TAV_Success)
    {
        RunVoiceRoomStep(Players, Lobbies, Users);
        LeaveOptions.LocalUserId = Users[1];
        TAV_Lobby_LeaveLobby(Lobbies[1], &LeaveOptions, NULL, &OnVoiceLobbyCall);
        WaitForVoiceLobby(Players);
    }
    DestroyOptions.LocalUserId = Users[0];
    TAV_Lobby_DestroyLobby(Lobbies[0], &DestroyOptions, NULL, &OnVoiceLobbyCall);
    Result = WaitForVoiceLobby(Players);
    SampleStep("Lobby", Result == TAV_Success, "voice lobby destroyed: %s", TAV_EResult_ToString(Result));
}
