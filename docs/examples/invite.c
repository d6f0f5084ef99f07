/* invite.c: an invite from a friend, shown by the overlay: player1 makes a lobby and invites player2, its friend;
 * player2's social overlay shows the invite (its page lists it among the pending game invites), the game hears of
 * it too and joins the lobby through it. Needs the overlay host installed, signed and registered
 * (docs/overlay.md, "Deploying the overlay host"). docs/local-backend.md runs it: the local backend's demo accounts
 * are friends, and its social page logs what it shows to /control/overlay/pages.
 *   cc -std=c99 invite.c $(pkg-config --cflags --libs tavsdk) -Wl,-rpath,/opt/tavsdk/lib -o invite
 *   SSL_CERT_FILE=<ca> TAV_CODE_SIGNING_ROOTS=<root> TAV_OVERLAY_CERT_PINS=<pin> \
 *     ./invite SDKConfigUrl=<url> player1 <password1> player2 <password2> */

/* First: it sets the POSIX level the system headers are read with. */
#include "example_players.h"

static char InviteId[TAV_LOBBY_INVITEID_MAX_LENGTH + 1];

/* player2's game hears of the invite as the overlay shows it. */
static void OnInviteReceived(const TAV_Lobby_LobbyInviteReceivedCallbackInfo* Info)
{
    snprintf(InviteId, sizeof InviteId, "%s", Info->InviteId ? Info->InviteId : "");
    printf("player2: invited to a lobby (invite %s)\n", InviteId);
}

static int InviteAndJoin(void)
{
    TAV_HLobby Host = TAV_Platform_GetLobbyInterface(Players[0].Platform);
    TAV_HLobby Guest = TAV_Platform_GetLobbyInterface(Players[1].Platform);
    /* A presence lobby: the overlay shows its player as in a game that can be joined. */
    TAV_Lobby_CreateLobbyOptions Create = {.ApiVersion = TAV_LOBBY_CREATELOBBY_API_LATEST,
                                           .LocalUserId = Players[0].User,
                                           .MaxMembers = 4,
                                           .PermissionLevel = TAV_LPL_INVITEONLY,
                                           .bPresenceEnabled = TAV_TRUE,
                                           .bInvitesAllowed = TAV_TRUE,
                                           .BucketId = "demo:invites"};
    TAV_Lobby_AddNotifyLobbyInviteReceivedOptions Listen = {.ApiVersion =
                                                                TAV_LOBBY_ADDNOTIFYLOBBYINVITERECEIVED_API_LATEST};
    TAV_Lobby_SendInviteOptions Invite = {
        .ApiVersion = TAV_LOBBY_SENDINVITE_API_LATEST, .LocalUserId = Players[0].User, .TargetUserId = Players[1].User};
    TAV_Lobby_CopyLobbyDetailsHandleByInviteIdOptions Details = {
        .ApiVersion = TAV_LOBBY_COPYLOBBYDETAILSHANDLEBYINVITEID_API_LATEST, .InviteId = InviteId};
    TAV_HLobbyDetails Lobby = NULL;
    const TAV_NotificationId Listening =
        TAV_Lobby_AddNotifyLobbyInviteReceived(Guest, &Listen, NULL, &OnInviteReceived);
    TAV_EResult Result;
    int Tick;
    TAV_Lobby_CreateLobby(Host, &Create, &Players[0], &OnLobby);
    Result = Wait(&Players[0]);
    printf("player1 created a lobby: %s\n", TAV_EResult_ToString(Result));
    if (Result != TAV_Success)
        return 0;
    Invite.LobbyId = Players[0].LobbyId;
    TAV_Lobby_SendInvite(Host, &Invite, &Players[0], &OnLobby);
    Result = Wait(&Players[0]);
    printf("player1 invited player2: %s\n", TAV_EResult_ToString(Result));
    /* The invite reaches player2 over its push connection, which may still be retrying its first connect (a minute
       at most here); its overlay's page shows it as it arrives. */
    for (Tick = 0; Tick < 6000 && Result == TAV_Success && !InviteId[0]; ++Tick)
        TickBoth();
    TAV_Lobby_RemoveNotifyLobbyInviteReceived(Guest, Listening);
    /* The player sees the invite in the overlay for a while (here 10 s) before accepting it: a join removes it. */
    for (Tick = 0; Tick < 1000 && InviteId[0]; ++Tick)
        TickBoth();
    if (!InviteId[0] || TAV_Lobby_CopyLobbyDetailsHandleByInviteId(Guest, &Details, &Lobby) != TAV_Success)
        return 0;
    {
        TAV_Lobby_JoinLobbyOptions Join = {.ApiVersion = TAV_LOBBY_JOINLOBBY_API_LATEST,
                                           .LobbyDetailsHandle = Lobby,
                                           .LocalUserId = Players[1].User,
                                           .bPresenceEnabled = TAV_TRUE};
        TAV_Lobby_JoinLobby(Guest, &Join, &Players[1], &OnLobby);
        Result = Wait(&Players[1]);
        /* The handle is the game's: released once the join has read it. */
        TAV_LobbyDetails_Release(Lobby);
    }
    printf("player2 joined through the invite: %s\n", TAV_EResult_ToString(Result));
    return Result == TAV_Success;
}

int main(int Count, char** Arguments)
{
    const TAV_Platform_Options Options = DemoPlatformOptions();
    int Ok = 0;
    const int Opened = OpenPlayers(Count, Arguments, &Options, "Invite");
    if (Opened == 2)
        return 2;
    Ok = Opened == 0 && InviteAndJoin();
    ClosePlayers();
    printf("%s\n", Ok ? "every step worked" : "a step failed");
    return Ok ? 0 : 1;
}
