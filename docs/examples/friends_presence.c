/* friends_presence.c: the social side of an Auth account: the friend list, a friend's account information and
 * presence, set by one player and seen by the other as it changes. docs/local-backend.md runs it: the local
 * backend makes its two demo accounts friends.
 *   cc -std=c99 friends_presence.c $(pkg-config --cflags --libs tavsdk) -Wl,-rpath,/opt/tavsdk/lib -o friends-presence
 *   SSL_CERT_FILE=<ca> ./friends-presence SDKConfigUrl=<url> player1 <password1> player2 <password2> */

/* First: it sets the POSIX level the system headers are read with. */
#include "example_players.h"

static void OnFriendsQueried(const TAV_Friends_QueryFriendsCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    /* A retry of the query comes before the final result. */
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        Who->Result = Info->ResultCode;
        Who->Done = 1;
    }
}

/* The player's first friend, once the friend list is cached; null when there is none. */
static TAV_VellAccountId FirstFriend(Player* Who)
{
    TAV_HFriends Friends = TAV_Platform_GetFriendsInterface(Who->Platform);
    TAV_Friends_QueryFriendsOptions Query = {.ApiVersion = TAV_FRIENDS_QUERYFRIENDS_API_LATEST,
                                             .LocalUserId = Who->Account};
    TAV_Friends_GetFriendsCountOptions Count = {.ApiVersion = TAV_FRIENDS_GETFRIENDSCOUNT_API_LATEST,
                                                .LocalUserId = Who->Account};
    TAV_Friends_GetFriendAtIndexOptions At = {
        .ApiVersion = TAV_FRIENDS_GETFRIENDATINDEX_API_LATEST, .LocalUserId = Who->Account, .Index = 0};
    TAV_Friends_GetStatusOptions Status = {.ApiVersion = TAV_FRIENDS_GETSTATUS_API_LATEST, .LocalUserId = Who->Account};
    TAV_Friends_QueryFriends(Friends, &Query, Who, &OnFriendsQueried);
    if (Wait(Who) != TAV_Success)
        return NULL;
    /* The list holds invites too: the relation tells them apart. */
    printf("%s: %d in the friend list\n", Who->Name, (int)TAV_Friends_GetFriendsCount(Friends, &Count));
    Status.TargetUserId = TAV_Friends_GetFriendAtIndex(Friends, &At);
    if (!Status.TargetUserId || TAV_Friends_GetStatus(Friends, &Status) != TAV_FR_Friends)
        return NULL;
    return Status.TargetUserId;
}

static void OnUserInfo(const TAV_UserInfo_QueryUserInfoCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    Who->Result = Info->ResultCode;
    Who->Done = 1;
}

/* Prints the friend's display name from the account information the backend gives; 1 when it is the expected one. */
static int ShowFriend(Player* Who, TAV_VellAccountId Friend, const char* Expected)
{
    TAV_HUserInfo UserInfo = TAV_Platform_GetUserInfoInterface(Who->Platform);
    TAV_UserInfo_QueryUserInfoOptions Query = {
        .ApiVersion = TAV_USERINFO_QUERYUSERINFO_API_LATEST, .LocalUserId = Who->Account, .TargetUserId = Friend};
    TAV_UserInfo_CopyUserInfoOptions Copy = {
        .ApiVersion = TAV_USERINFO_COPYUSERINFO_API_LATEST, .LocalUserId = Who->Account, .TargetUserId = Friend};
    TAV_UserInfo* Found = NULL;
    int Matches = 0;
    TAV_UserInfo_QueryUserInfo(UserInfo, &Query, Who, &OnUserInfo);
    if (Wait(Who) == TAV_Success && TAV_UserInfo_CopyUserInfo(UserInfo, &Copy, &Found) == TAV_Success)
    {
        printf("%s: friend %s\n", Who->Name, Found->DisplayName ? Found->DisplayName : "(no display name)");
        Matches = Found->DisplayName && strcmp(Found->DisplayName, Expected) == 0;
        /* The copy is the game's until it releases it. */
        TAV_UserInfo_Release(Found);
    }
    return Matches;
}

static void OnPresenceSet(const TAV_Presence_SetPresenceCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    Who->Result = Info->ResultCode;
    Who->Done = 1;
}

/* Sets the player's status and rich text; the backend passes them on to the player's friends. */
static int SetPresence(Player* Who, const char* RichText)
{
    TAV_HPresence Presence = TAV_Platform_GetPresenceInterface(Who->Platform);
    TAV_Presence_CreatePresenceModificationOptions Create = {
        .ApiVersion = TAV_PRESENCE_CREATEPRESENCEMODIFICATION_API_LATEST, .LocalUserId = Who->Account};
    TAV_PresenceModification_SetStatusOptions Status = {.ApiVersion = TAV_PRESENCEMODIFICATION_SETSTATUS_API_LATEST,
                                                        .Status = TAV_PS_Online};
    TAV_PresenceModification_SetRawRichTextOptions Text = {
        .ApiVersion = TAV_PRESENCEMODIFICATION_SETRAWRICHTEXT_API_LATEST, .RichText = RichText};
    TAV_HPresenceModification Change = NULL;
    if (TAV_Presence_CreatePresenceModification(Presence, &Create, &Change) != TAV_Success)
        return 0;
    TAV_PresenceModification_SetStatus(Change, &Status);
    TAV_PresenceModification_SetRawRichText(Change, &Text);
    {
        TAV_Presence_SetPresenceOptions Set = {.ApiVersion = TAV_PRESENCE_SETPRESENCE_API_LATEST,
                                               .LocalUserId = Who->Account,
                                               .PresenceModificationHandle = Change};
        TAV_Presence_SetPresence(Presence, &Set, Who, &OnPresenceSet);
    }
    /* The modification is the game's; SetPresence has taken what it needs. */
    TAV_PresenceModification_Release(Change);
    return Wait(Who) == TAV_Success;
}

/* Which friend's presence changed last, as the notification told the listening player. */
static TAV_VellAccountId ChangedPresence;

static void OnPresenceChanged(const TAV_Presence_PresenceChangedCallbackInfo* Info)
{
    ChangedPresence = Info->PresenceUserId;
}

/* Ticks until the listener has heard of the friend's presence (at most 20 s), then reads it from the cache. */
static int SeesPresence(Player* Who, TAV_VellAccountId Friend, const char* RichText)
{
    TAV_HPresence Presence = TAV_Platform_GetPresenceInterface(Who->Platform);
    TAV_Presence_CopyPresenceOptions Copy = {
        .ApiVersion = TAV_PRESENCE_COPYPRESENCE_API_LATEST, .LocalUserId = Who->Account, .TargetUserId = Friend};
    TAV_Presence_Info* Seen = NULL;
    int Tick;
    int Matches = 0;
    for (Tick = 0; Tick < 2000 && ChangedPresence != Friend; ++Tick)
        TickBoth();
    if (TAV_Presence_CopyPresence(Presence, &Copy, &Seen) == TAV_Success)
    {
        printf("%s: friend is %s, \"%s\"\n", Who->Name, Seen->Status == TAV_PS_Online ? "online" : "not online",
               Seen->RichText ? Seen->RichText : "");
        Matches = Seen->Status == TAV_PS_Online && Seen->RichText && strcmp(Seen->RichText, RichText) == 0;
        TAV_Presence_Info_Release(Seen);
    }
    return Matches;
}

int main(int Count, char** Arguments)
{
    const TAV_Platform_Options Options = DemoPlatformOptions();
    const TAV_Presence_AddNotifyOnPresenceChangedOptions Notify = {
        .ApiVersion = TAV_PRESENCE_ADDNOTIFYONPRESENCECHANGED_API_LATEST};
    TAV_NotificationId Listener = TAV_INVALID_NOTIFICATIONID;
    TAV_VellAccountId Friend = NULL;
    int Ok = 0;
    const int Opened = OpenPlayers(Count, Arguments, &Options, "Friends and Presence");
    if (Opened == 2)
        return 2;
    if (Opened == 0)
    {
        /* Player 1 listens for its friends' presence; removed before the platforms are released. */
        Listener = TAV_Presence_AddNotifyOnPresenceChanged(TAV_Platform_GetPresenceInterface(Players[0].Platform),
                                                           &Notify, NULL, &OnPresenceChanged);
        Friend = FirstFriend(&Players[0]);
        Ok = Friend == Players[1].Account && ShowFriend(&Players[0], Friend, Players[1].Name) &&
             SetPresence(&Players[1], "In the harbour") && SeesPresence(&Players[0], Friend, "In the harbour");
        TAV_Presence_RemoveNotifyOnPresenceChanged(TAV_Platform_GetPresenceInterface(Players[0].Platform), Listener);
    }
    ClosePlayers();
    printf("%s\n", Ok ? "every step worked" : "a step failed");
    return Ok ? 0 : 1;
}
