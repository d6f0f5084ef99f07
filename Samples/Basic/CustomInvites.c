/* CustomInvites: player1 sends player2 a custom invite, which player2 prints and finalizes; then player2 asks to join
 * player1, who accepts, and player2 hears the answer. */
#include <stdio.h>

#include "Sample.h"

static int InviteReceived;
static int InviteSent;
static int JoinAnswered;

static void OnInviteReceived(const TAV_CustomInvites_OnCustomInviteReceivedCallbackInfo* Info)
{
    SamplePlayer* Player = (SamplePlayer*)Info->ClientData;
    TAV_CustomInvites_FinalizeInviteOptions Options = {.ApiVersion = TAV_CUSTOMINVITES_FINALIZEINVITE_API_LATEST,
                                                       .TargetUserId = Info->TargetUserId,
                                                       .LocalUserId = Info->LocalUserId,
                                                       .CustomInviteId = Info->CustomInviteId,
                                                       .ProcessingResult = TAV_Success};
    TAV_EResult Result;
    SampleLine("CustomInvites", "%s received an invite: \"%s\"", Player->Name, Info->Payload);
    Result = TAV_CustomInvites_FinalizeInvite(TAV_Platform_GetCustomInvitesInterface(Player->Platform), &Options);
    SampleStep("CustomInvites", Result == TAV_Success, "%s finalized it: %s", Player->Name,
               TAV_EResult_ToString(Result));
    InviteReceived = 1;
}

static void OnInviteSent(const TAV_CustomInvites_SendCustomInviteCallbackInfo* Info)
{
    SampleStep("CustomInvites", Info->ResultCode == TAV_Success, "player1's invite sent: %s, reached %u player(s)",
               TAV_EResult_ToString(Info->ResultCode), (unsigned)Info->TargetUserIdsCount);
    InviteSent = 1;
}

static void OnJoinAccepted(const TAV_CustomInvites_AcceptRequestToJoinCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
        SampleStep("CustomInvites", Info->ResultCode == TAV_Success, "player1 accepted: %s",
                   TAV_EResult_ToString(Info->ResultCode));
}

static void OnJoinRequested(const TAV_CustomInvites_RequestToJoinReceivedCallbackInfo* Info)
{
    SamplePlayer* Player = (SamplePlayer*)Info->ClientData;
    TAV_CustomInvites_AcceptRequestToJoinOptions Options = {.ApiVersion =
                                                                TAV_CUSTOMINVITES_ACCEPTREQUESTTOJOIN_API_LATEST,
                                                            .LocalUserId = Info->LocalUserId,
                                                            .TargetUserId = Info->TargetUserId};
    SampleLine("CustomInvites", "%s was asked to let another player join", Player->Name);
    TAV_CustomInvites_AcceptRequestToJoin(TAV_Platform_GetCustomInvitesInterface(Player->Platform), &Options, NULL,
                                          &OnJoinAccepted);
}

static void OnJoinAnswered(const TAV_CustomInvites_RequestToJoinResponseReceivedCallbackInfo* Info)
{
    SamplePlayer* Player = (SamplePlayer*)Info->ClientData;
    SampleStep("CustomInvites", Info->Response == TAV_RTJR_ACCEPTED, "%s's request to join was %s", Player->Name,
               Info->Response == TAV_RTJR_ACCEPTED ? "accepted" : "rejected");
    JoinAnswered = 1;
}

static void OnJoinSent(const TAV_CustomInvites_SendRequestToJoinCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
        SampleStep("CustomInvites", Info->ResultCode == TAV_Success, "player2 asked to join player1: %s",
                   TAV_EResult_ToString(Info->ResultCode));
}

void RunCustomInvitesFeature(SamplePlayer* Players)
{
    TAV_ProductUserId Users[2];
    TAV_HCustomInvites Invites[2];
    TAV_NotificationId Listeners[3];
    TAV_CustomInvites_AddNotifyCustomInviteReceivedOptions ReceivedOptions = {
        .ApiVersion = TAV_CUSTOMINVITES_ADDNOTIFYCUSTOMINVITERECEIVED_API_LATEST};
    TAV_CustomInvites_AddNotifyRequestToJoinReceivedOptions AskedOptions = {
        .ApiVersion = TAV_CUSTOMINVITES_ADDNOTIFYREQUESTTOJOINRECEIVED_API_LATEST};
    TAV_CustomInvites_AddNotifyRequestToJoinResponseReceivedOptions AnsweredOptions = {
        .ApiVersion = TAV_CUSTOMINVITES_ADDNOTIFYREQUESTTOJOINRESPONSERECEIVED_API_LATEST};
    TAV_CustomInvites_SetCustomInviteOptions SetOptions = {.ApiVersion = TAV_CUSTOMINVITES_SETCUSTOMINVITE_API_LATEST};
    TAV_CustomInvites_SendCustomInviteOptions SendOptions = {.ApiVersion =
                                                                 TAV_CUSTOMINVITES_SENDCUSTOMINVITE_API_LATEST};
    TAV_CustomInvites_SendRequestToJoinOptions JoinOptions = {.ApiVersion =
                                                                  TAV_CUSTOMINVITES_SENDREQUESTTOJOIN_API_LATEST};
    TAV_EResult Result;
    int Index;
    int Tick;
    for (Index = 0; Index < 2; ++Index)
    {
        Users[Index] = ConnectPlayer(&Players[Index]);
        if (!Users[Index])
        {
            SampleStep("CustomInvites", 0, "skipped: %s has no product user", Players[Index].Name);
            return;
        }
        Invites[Index] = TAV_Platform_GetCustomInvitesInterface(Players[Index].Platform);
    }
    Listeners[0] =
        TAV_CustomInvites_AddNotifyCustomInviteReceived(Invites[1], &ReceivedOptions, &Players[1], &OnInviteReceived);
    Listeners[1] =
        TAV_CustomInvites_AddNotifyRequestToJoinReceived(Invites[0], &AskedOptions, &Players[0], &OnJoinRequested);
    Listeners[2] = TAV_CustomInvites_AddNotifyRequestToJoinResponseReceived(Invites[1], &AnsweredOptions, &Players[1],
                                                                            &OnJoinAnswered);
    /* Both messaging channels come up within the next ticks. */
    for (Tick = 0; Tick < 300; ++Tick)
        TickPlayers(Players, 2);
    SetOptions.LocalUserId = Users[0];
    SetOptions.Payload = "{\"lobby\":\"north-gate\",\"mode\":\"coop\"}";
    Result = TAV_CustomInvites_SetCustomInvite(Invites[0], &SetOptions);
    SampleStep("CustomInvites", Result == TAV_Success, "player1 set its invite: %s", TAV_EResult_ToString(Result));
    SendOptions.LocalUserId = Users[0];
    SendOptions.TargetUserIds = &Users[1];
    SendOptions.TargetUserIdsCount = 1;
    InviteReceived = 0;
    InviteSent = 0;
    TAV_CustomInvites_SendCustomInvite(Invites[0], &SendOptions, NULL, &OnInviteSent);
    for (Tick = 0; Tick < 2000 && !(InviteReceived && InviteSent); ++Tick)
        TickPlayers(Players, 2);
    JoinOptions.LocalUserId = Users[1];
    JoinOptions.TargetUserId = Users[0];
    JoinAnswered = 0;
    TAV_CustomInvites_SendRequestToJoin(Invites[1], &JoinOptions, NULL, &OnJoinSent);
    for (Tick = 0; Tick < 2000 && !JoinAnswered; ++Tick)
        TickPlayers(Players, 2);
    SampleStep("CustomInvites", InviteReceived && JoinAnswered, "invite delivered: %s; request to join answered: %s",
               InviteReceived ? "yes" : "no", JoinAnswered ? "yes" : "no");
    SampleWorked("CustomInvites", "player2 got player1's invite; player1 let player2 join");
    TAV_CustomInvites_RemoveNotifyCustomInviteReceived(Invites[1], Listeners[0]);
    TAV_CustomInvites_RemoveNotifyRequestToJoinReceived(Invites[0], Listeners[1]);
    TAV_CustomInvites_RemoveNotifyRequestToJoinResponseReceived(Invites[1], Listeners[2]);
}
