/* Presence: player2 goes Away with a rich text and join information; player1 sees it arrive over its push
 * connection, then sees player2 Offline once player2's platform is released. */
#include <stdio.h>

#include "Sample.h"

static const char* PresenceStatusName(TAV_Presence_EStatus Status)
{
    static const char* const Names[] = {"Offline", "Online", "Away", "ExtendedAway", "DoNotDisturb"};
    return Status >= 0 && Status <= 4 ? Names[Status] : "?";
}

/* What player1 last saw of player2: the status, or -1 before anything arrived. */
static TAV_Presence_EStatus SeenStatus = -1;

/* player1 hears that player2's presence changed and reads it from its cache. */
static void OnPresenceChanged(const TAV_Presence_PresenceChangedCallbackInfo* Info)
{
    SamplePlayer* Players = (SamplePlayer*)Info->ClientData;
    TAV_HPresence Presence = TAV_Platform_GetPresenceInterface(Players[0].Platform);
    TAV_Presence_CopyPresenceOptions CopyOptions = {.ApiVersion = TAV_PRESENCE_COPYPRESENCE_API_LATEST,
                                                    .LocalUserId = Info->LocalUserId,
                                                    .TargetUserId = Info->PresenceUserId};
    TAV_Presence_GetJoinInfoOptions JoinOptions = {.ApiVersion = TAV_PRESENCE_GETJOININFO_API_LATEST,
                                                   .LocalUserId = Info->LocalUserId,
                                                   .TargetUserId = Info->PresenceUserId};
    TAV_Presence_Info* Copy = NULL;
    char JoinInfo[256] = "";
    int32_t JoinLength = sizeof(JoinInfo);
    if (Info->PresenceUserId != Players[1].Account ||
        TAV_Presence_CopyPresence(Presence, &CopyOptions, &Copy) != TAV_Success)
        return;
    if (TAV_Presence_GetJoinInfo(Presence, &JoinOptions, JoinInfo, &JoinLength) != TAV_Success)
        snprintf(JoinInfo, sizeof(JoinInfo), "(none)");
    SampleLine("Presence", "player1 hears over its push connection: player2 is %s, \"%s\", join information %s",
               PresenceStatusName(Copy->Status), Copy->RichText, JoinInfo);
    SeenStatus = Copy->Status;
    TAV_Presence_Info_Release(Copy);
}

static void OnPresenceSet(const TAV_Presence_SetPresenceCallbackInfo* Info)
{
    SampleStep("Presence", Info->ResultCode == TAV_Success, "player2 set its presence: %s",
               TAV_EResult_ToString(Info->ResultCode));
}

void RunPresenceFeature(SamplePlayer* Players)
{
    TAV_HPresence Presence1 = TAV_Platform_GetPresenceInterface(Players[0].Platform);
    TAV_HPresence Presence2 = TAV_Platform_GetPresenceInterface(Players[1].Platform);
    TAV_Presence_AddNotifyOnPresenceChangedOptions NotifyOptions = {
        .ApiVersion = TAV_PRESENCE_ADDNOTIFYONPRESENCECHANGED_API_LATEST};
    TAV_Presence_CreatePresenceModificationOptions CreateOptions = {
        .ApiVersion = TAV_PRESENCE_CREATEPRESENCEMODIFICATION_API_LATEST, .LocalUserId = Players[1].Account};
    TAV_PresenceModification_SetStatusOptions StatusOptions = {
        .ApiVersion = TAV_PRESENCEMODIFICATION_SETSTATUS_API_LATEST, .Status = TAV_PS_Away};
    TAV_PresenceModification_SetRawRichTextOptions TextOptions = {
        .ApiVersion = TAV_PRESENCEMODIFICATION_SETRAWRICHTEXT_API_LATEST, .RichText = "Exploring the caves"};
    TAV_PresenceModification_SetJoinInfoOptions JoinOptions = {
        .ApiVersion = TAV_PRESENCEMODIFICATION_SETJOININFO_API_LATEST, .JoinInfo = "room-7"};
    TAV_Presence_SetPresenceOptions SetOptions = {.ApiVersion = TAV_PRESENCE_SETPRESENCE_API_LATEST,
                                                  .LocalUserId = Players[1].Account};
    TAV_HPresenceModification Modification = NULL;
    TAV_NotificationId Listener;
    int Tick;
    Listener = TAV_Presence_AddNotifyOnPresenceChanged(Presence1, &NotifyOptions, Players, &OnPresenceChanged);
    if (TAV_Presence_CreatePresenceModification(Presence2, &CreateOptions, &Modification) != TAV_Success)
    {
        SampleStep("Presence", 0, "no modification for player2");
        TAV_Presence_RemoveNotifyOnPresenceChanged(Presence1, Listener);
        return;
    }
    TAV_PresenceModification_SetStatus(Modification, &StatusOptions);
    TAV_PresenceModification_SetRawRichText(Modification, &TextOptions);
    TAV_PresenceModification_SetJoinInfo(Modification, &JoinOptions);
    SetOptions.PresenceModificationHandle = Modification;
    TAV_Presence_SetPresence(Presence2, &SetOptions, NULL, &OnPresenceSet);
    TAV_PresenceModification_Release(Modification);
    for (Tick = 0; Tick < 2000 && SeenStatus != TAV_PS_Away; ++Tick)
        TickPlayers(Players, 2);
    SampleStep("Presence", SeenStatus == TAV_PS_Away, "player1 saw player2 go Away: %s",
               SeenStatus == TAV_PS_Away ? "yes" : "no");
    TAV_Platform_Release(Players[1].Platform);
    Players[1].Platform = NULL;
    SampleLine("Presence", "player2's platform released");
    for (Tick = 0; Tick < 2000 && SeenStatus != TAV_PS_Offline; ++Tick)
        TickPlayers(Players, 2);
    SampleStep("Presence", SeenStatus == TAV_PS_Offline, "player1 saw player2 go offline: %s",
               SeenStatus == TAV_PS_Offline ? "yes" : "no");
    SampleWorked("Presence", "player1 saw player2 go Away with its rich text, then Offline");
    TAV_Presence_RemoveNotifyOnPresenceChanged(Presence1, Listener);
}
