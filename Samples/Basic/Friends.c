/* Friends, and the two players of every multiplayer feature: the backend's scenario has player1 invite player2 and
 * player2 accept once both are connected; both hear every step live, then player1's friend list is read. */
#include <stdio.h>

#include "Sample.h"

/* Creates a platform for each of two players, logs both in, and runs the friends feature and then
   the other two-player features on them before releasing the platforms. Progress depends on
   ticking: TickPlayers ticks every platform that exists and then pauses, and the wait loops here
   are built on it, so both players advance together while either one is waited for. Friend updates
   reach OnFriendsUpdate, which sets a flag on the player that heard them; RunFriendsFeature waits
   on those flags, and later features are chosen by them. */
void TickPlayers(SamplePlayer* Players, int Count)
{
    int Index;
    for (Index = 0; Index < Count; ++Index)
    {
        if (Players[Index].Platform)
            TAV_Platform_Tick(Players[Index].Platform);
    }
    SamplePause();
}

/* Gives the text for a relation; a value outside the three named cases reads as "none". */
static const char* RelationName(TAV_EFriendRelation Relation)
{
    switch (Relation)
    {
    case TAV_FR_OutgoingInvite:
        return "invite sent";
    case TAV_FR_IncomingInvite:
        return "invite received";
    case TAV_FR_Friends:
        return "friends";
    default:
        return "none";
    }
}

static void OnFriendsUpdate(const TAV_Friends_OnFriendsUpdateInfo* Info)
{
    /* One callback serves both players. The client data is the address given at registration, and
       it tells which player's connection heard the update. */
    SamplePlayer* Player = (SamplePlayer*)Info->ClientData;
    char Target[16];
    SampleShortAccount(Info->TargetUserId, Target, sizeof(Target));
    SampleLine("Friends", "%s hears over its push connection: %s %s -> %s", Player->Name, Target,
               RelationName(Info->PreviousStatus), RelationName(Info->CurrentStatus));
    /* Set once and not cleared here, so a later change of status does not undo it. Each player's
       flag records only what that player heard itself. */
    if (Info->CurrentStatus == TAV_FR_Friends)
        Player->bHasFriend = 1;
}

static int FriendsQueryDone;
static TAV_EResult FriendsQueryResult;

static void OnQueryFriends(const TAV_Friends_QueryFriendsCallbackInfo* Info)
{
    /* Results that do not complete the operation are ignored, so the wait goes on until the final
       one arrives. */
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        FriendsQueryResult = Info->ResultCode;
        FriendsQueryDone = 1;
    }
}

/* Both players must be logged in with their listeners registered, since the first wait ends early
   only through the flags set by OnFriendsUpdate. */
void RunFriendsFeature(SamplePlayer* Players)
{
    TAV_HFriends Friends = TAV_Platform_GetFriendsInterface(Players[0].Platform);
    TAV_Friends_QueryFriendsOptions QueryOptions = {.ApiVersion = TAV_FRIENDS_QUERYFRIENDS_API_LATEST,
                                                    .LocalUserId = Players[0].Account};
    TAV_Friends_GetFriendsCountOptions CountOptions = {.ApiVersion = TAV_FRIENDS_GETFRIENDSCOUNT_API_LATEST,
                                                       .LocalUserId = Players[0].Account};
    int32_t Count;
    int32_t Index;
    int Tick;
    /* Runs until both flags are set or 3000 rounds have passed. If player1 hears of the friendship
       in round 40 and player2 in round 55, the loop goes on after round 40 and stops after round
       55. */
    for (Tick = 0; Tick < 3000 && !(Players[0].bHasFriend && Players[1].bHasFriend); ++Tick)
        TickPlayers(Players, 2);
    SampleStep("Friends", Players[0].bHasFriend && Players[1].bHasFriend, "both players are friends: %s",
               Players[0].bHasFriend && Players[1].bHasFriend ? "yes" : "no");
    /* Cleared before the call so that the wait below can end only on this query's answer. */
    FriendsQueryDone = 0;
    TAV_Friends_QueryFriends(Friends, &QueryOptions, NULL, &OnQueryFriends);
    for (Tick = 0; Tick < 2000 && !FriendsQueryDone; ++Tick)
        TickPlayers(Players, 2);
    /* The stored result has a meaning only once the flag is set; without an answer the text says
       so and no result code is printed. */
    SampleStep("Friends", FriendsQueryDone && FriendsQueryResult == TAV_Success, "player1's query: %s",
               FriendsQueryDone ? TAV_EResult_ToString(FriendsQueryResult) : "no answer");
    /* Read after the query has been waited for, as the count comes from what the interface holds.
       The scenario makes one friendship, so exactly one entry is expected. */
    Count = TAV_Friends_GetFriendsCount(Friends, &CountOptions);
    SampleStep("Friends", Count == 1, "player1's friend list has %d entries", (int)Count);
    for (Index = 0; Index < Count; ++Index)
    {
        TAV_Friends_GetFriendAtIndexOptions AtOptions = {
            .ApiVersion = TAV_FRIENDS_GETFRIENDATINDEX_API_LATEST, .LocalUserId = Players[0].Account, .Index = Index};
        TAV_Friends_GetStatusOptions StatusOptions = {.ApiVersion = TAV_FRIENDS_GETSTATUS_API_LATEST,
                                                      .LocalUserId = Players[0].Account};
        char Target[16];
        /* The account found at this index becomes the target of the status lookup, and its short
           form labels the line. */
        StatusOptions.TargetUserId = TAV_Friends_GetFriendAtIndex(Friends, &AtOptions);
        SampleShortAccount(StatusOptions.TargetUserId, Target, sizeof(Target));
        SampleLine("Friends", "  %d: %s (%s)", (int)Index, Target,
                   RelationName(TAV_Friends_GetStatus(Friends, &StatusOptions)));
    }
    SampleWorked("Friends", "player1 and player2 became friends, heard live over both push connections");
}

/* Owns both platforms from creation to release. A failure on the way skips the features but still
   reaches the cleanup at the end. */
void RunTwoPlayerFeatures(const TAV_Platform_Options* Options, const char* Password1, const char* Password2)
{
    /* The members not named here start as zero, so a player has no platform, account or friend
       until a step below provides one. The guards and the cleanup rely on this. */
    SamplePlayer Players[2] = {{.Name = "player1"}, {.Name = "player2"}};
    const char* Passwords[2] = {Password1, Password2};
    TAV_NotificationId Listeners[2] = {0, 0};
    TAV_Friends_AddNotifyFriendsUpdateOptions NotifyOptions = {.ApiVersion =
                                                                   TAV_FRIENDS_ADDNOTIFYFRIENDSUPDATE_API_LATEST};
    /* The players' platforms have the RTC interface for the voice room. The audio library path is the one a Windows
     * build loads; on Linux the voice layer is built in, so the path is only checked (absolute) and no file need
     * exist there: sound plays on the device layer in use. */
    const TAV_Windows_RTCOptions WindowsRTC = {.ApiVersion = TAV_WINDOWS_RTCOPTIONS_API_LATEST,
                                               .XAudio29DllPath = "/opt/xaudio/xaudio2_9.dll"};
    const TAV_Platform_RTCOptions RTCOptions = {.ApiVersion = TAV_PLATFORM_RTCOPTIONS_API_LATEST,
                                                .PlatformSpecificOptions = &WindowsRTC,
                                                .BackgroundMode = TAV_RTCBM_KeepRoomsAlive};
    /* A copy, so the voice options can be added without changing the caller's. It points at locals
       of this function, which stay alive through all the features, including the RTC feature that
       receives these options again. */
    TAV_Platform_Options PlayerOptions = *Options;
    int Index;
    int Tick;
    PlayerOptions.RTCOptions = &RTCOptions;
    for (Index = 0; Index < 2; ++Index)
    {
        Players[Index].Platform = TAV_Platform_Create(&PlayerOptions);
        if (!Players[Index].Platform)
        {
            SampleStep("Friends", 0, "no platform for %s", Players[Index].Name);
            /* Leaves the platform null; the login loop stops at it and the cleanup passes over it. */
            break;
        }
    }
    /* A game that accepts connections asks for its P2P interface before its players log in. */
    if (Players[0].Platform && Players[1].Platform)
        PrepareP2PFeature(Players);
    for (Index = 0; Index < 2 && Players[Index].Platform; ++Index)
    {
        TAV_EResult Result;
        /* The platform's product configuration (with the push address) arrives within its first ticks. */
        for (Tick = 0; Tick < 100; ++Tick)
            TickPlayers(Players, 2);
        Result = SampleLogIn(Players[Index].Platform, TAV_LCT_Password, Players[Index].Name, Passwords[Index],
                             &Players[Index].Account);
        SampleStep("Friends", Result == TAV_Success, "%s logged in: %s", Players[Index].Name,
                   TAV_EResult_ToString(Result));
        /* If player1 fails, player2 is not tried and its account stays null, so the feature block
           below is skipped. */
        if (Result != TAV_Success)
            break;
        /* The listener keeps working on this element of Players, so the array has to outlive the
           registration; the cleanup removes the listener before this function returns. */
        Listeners[Index] = TAV_Friends_AddNotifyFriendsUpdate(TAV_Platform_GetFriendsInterface(Players[Index].Platform),
                                                              &NotifyOptions, &Players[Index], &OnFriendsUpdate);
    }
    if (Players[0].Account && Players[1].Account)
    {
        RunFriendsFeature(Players);
        if (SampleOverlay)
            RunSocialOverlayFriendsFeature(Players);
        RunCustomInvitesFeature(Players);
        RunSessionSearchFeature(Players);
        RunLobbySearchFeature(Players);
        RunLobbyVoiceFeature(Players);
        /* Needs the overlay and also player1's friendship, whereas the social overlay step above
           asks only for the overlay. */
        if (SampleOverlay && Players[0].bHasFriend)
            RunOverlayInviteFeature(Players);
        RunP2PFeature(Players);
        RunRTCFeature(&PlayerOptions, Players);
        RunAntiCheatFeature(Options, &Players[0]);
        RunModerationFeature(Players);
        /* Presence needs the friendship on both sides; when it is absent the step is reported as
           failed and not silently left out. */
        if (Players[0].bHasFriend && Players[1].bHasFriend)
            RunPresenceFeature(Players);
        else
            SampleStep("Presence", 0, "skipped: the players are not friends");
    }
    for (Index = 0; Index < 2; ++Index)
    {
        if (Players[Index].Platform)
        {
            /* The listener is removed while its platform still exists, because the friends
               interface is obtained from that platform; releasing first would leave nothing to
               remove it from. */
            TAV_Friends_RemoveNotifyFriendsUpdate(TAV_Platform_GetFriendsInterface(Players[Index].Platform),
                                                  Listeners[Index]);
            TAV_Platform_Release(Players[Index].Platform);
        }
    }
}
