/* Lobby: the product user opens a lobby over its lobby connection, changes it, looks at its voice room, then closes
 * it. */
#include <stdio.h>

#include "Sample.h"

static int LobbyDone;
static TAV_EResult LobbyResult;
static char LobbyIdText[64];

static void OnLobbyCall(const TAV_Lobby_CreateLobbyCallbackInfo* Info)
{
    LobbyResult = Info->ResultCode;
    if (Info->LobbyId)
    {
        snprintf(LobbyIdText, sizeof LobbyIdText, "%s", Info->LobbyId);
    }
    LobbyDone = 1;
}

static int HardMuteDone;
static TAV_EResult HardMuteResult;

static void OnHardMute(const TAV_Lobby_HardMuteMemberCallbackInfo* Info)
{
    HardMuteResult = Info->ResultCode;
    HardMuteDone = 1;
}

static void OnRTCRoomConnectionChanged(const TAV_Lobby_RTCRoomConnectionChangedCallbackInfo* Info)
{
    SampleLine("Lobby", "voice room of %s %s", Info->LobbyId, Info->bIsConnected ? "connected" : "disconnected");
}

static TAV_EResult WaitForLobby(TAV_HPlatform Platform)
{
    SampleWaitFor(Platform, &LobbyDone, 2000);
    return LobbyDone ? LobbyResult : TAV_TimedOut;
}

/* The lobby's voice room as the game sees it: this lobby was made without one, so each call says so. */
static void RunLobbyVoiceStep(TAV_HPlatform Platform, TAV_HLobby Lobby)
{
    TAV_Lobby_AddNotifyRTCRoomConnectionChangedOptions WatchOptions = {
        .ApiVersion = TAV_LOBBY_ADDNOTIFYRTCROOMCONNECTIONCHANGED_API_LATEST};
    TAV_Lobby_GetRTCRoomNameOptions NameOptions = {.ApiVersion = TAV_LOBBY_GETRTCROOMNAME_API_LATEST,
                                                   .LobbyId = LobbyIdText, .LocalUserId = SampleUser};
    TAV_Lobby_IsRTCRoomConnectedOptions ConnectedOptions = {.ApiVersion = TAV_LOBBY_ISRTCROOMCONNECTED_API_LATEST,
                                                            .LobbyId = LobbyIdText, .LocalUserId = SampleUser};
    TAV_Lobby_HardMuteMemberOptions MuteOptions = {.ApiVersion = TAV_LOBBY_HARDMUTEMEMBER_API_LATEST,
                                                   .LobbyId = LobbyIdText, .LocalUserId = SampleUser,
                                                   .TargetUserId = SampleUser, .bHardMute = 1};
    TAV_NotificationId Watch = TAV_Lobby_AddNotifyRTCRoomConnectionChanged(Lobby, &WatchOptions, NULL,
                                                                           &OnRTCRoomConnectionChanged);
    char Name[64];
    int32_t NameLength = sizeof Name;
    TAV_Bool bConnected = 0;
    TAV_EResult Result = TAV_Lobby_GetRTCRoomName(Lobby, &NameOptions, Name, &NameLength);
    SampleStep("Lobby", Result == TAV_Disabled, "voice room name: %s (expected: the lobby has no voice room)",
               TAV_EResult_ToString(Result));
    Result = TAV_Lobby_IsRTCRoomConnected(Lobby, &ConnectedOptions, &bConnected);
    SampleStep("Lobby", Result == TAV_Disabled, "voice room connected: %s (expected: the lobby has no voice room)",
               TAV_EResult_ToString(Result));
    HardMuteDone = 0;
    TAV_Lobby_HardMuteMember(Lobby, &MuteOptions, NULL, &OnHardMute);
    SampleWaitFor(Platform, &HardMuteDone, 2000);
    SampleStep("Lobby", HardMuteDone && HardMuteResult == TAV_Lobby_VoiceNotEnabled,
               "hard mute: %s (expected: the lobby has no voice room)",
               HardMuteDone ? TAV_EResult_ToString(HardMuteResult) : "no answer");
    TAV_Lobby_RemoveNotifyRTCRoomConnectionChanged(Lobby, Watch);
}

/* The owner changes the lobby: one attribute and a larger maximum, sent together. */
static void RunLobbyUpdateStep(TAV_HPlatform Platform, TAV_HLobby Lobby)
{
    TAV_Lobby_UpdateLobbyModificationOptions ModifyOptions = {
        .ApiVersion = TAV_LOBBY_UPDATELOBBYMODIFICATION_API_LATEST, .LocalUserId = SampleUser, .LobbyId = LobbyIdText};
    TAV_Lobby_UpdateLobbyOptions UpdateOptions = {.ApiVersion = TAV_LOBBY_UPDATELOBBY_API_LATEST};
    TAV_Lobby_AttributeData Map = {.ApiVersion = TAV_LOBBY_ATTRIBUTEDATA_API_LATEST, .Key = "map",
                                   .Value.AsUtf8 = "harbour", .ValueType = TAV_AT_STRING};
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
                                                  .LocalUserId = SampleUser, .MaxMembers = 4,
                                                  .PermissionLevel = TAV_LPL_PUBLICADVERTISED, .bInvitesAllowed = 1,
                                                  .BucketId = "sample:mode", .LobbyId = "sample-lobby"};
    TAV_Lobby_DestroyLobbyOptions DestroyOptions = {.ApiVersion = TAV_LOBBY_DESTROYLOBBY_API_LATEST,
                                                    .LocalUserId = SampleUser, .LobbyId = LobbyIdText};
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
    {
        return;
    }
    RunLobbyUpdateStep(Platform, Lobby);
    RunLobbyVoiceStep(Platform, Lobby);
    LobbyDone = 0;
    TAV_Lobby_DestroyLobby(Lobby, &DestroyOptions, NULL, &OnLobbyCall);
    Result = WaitForLobby(Platform);
    SampleStep("Lobby", Result == TAV_Success, "destroyed: %s", TAV_EResult_ToString(Result));
    SampleWorked("Lobby", "%s created, updated and destroyed over the lobby connection", LobbyIdText);
}
