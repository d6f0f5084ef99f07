/* match.c: a match between product users: the host creates a session advertised by its map, the other player
 * finds it by that attribute and joins, the host registers the player and sends a custom invite whose payload names
 * the session; at the end both leave it. docs/local-backend.md runs it.
 *   cc -std=c99 match.c $(pkg-config --cflags --libs tavsdk) -Wl,-rpath,/opt/tavsdk/lib -o match
 *   SSL_CERT_FILE=<ca> ./match SDKConfigUrl=<url> player1 <password1> player2 <password2> */

/* First: it sets the POSIX level the system headers are read with. */
#include "example_players.h"

static char HostSessionId[128];

/* The attribute the host advertises and the search asks for. */
static const TAV_Sessions_AttributeData HarbourMap = {.ApiVersion = TAV_LOBBY_ATTRIBUTEDATA_API_LATEST,
                                                      .Key = "map",
                                                      .Value.AsUtf8 = "harbour",
                                                      .ValueType = TAV_AT_STRING};

static void OnSessionUpdated(const TAV_Sessions_UpdateSessionCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    if (Info->ResultCode == TAV_Success && Info->SessionId)
        snprintf(HostSessionId, sizeof HostSessionId, "%s", Info->SessionId);
    Who->Result = Info->ResultCode;
    Who->Done = 1;
}

/* The host creates the session "match" for four players, advertised with its map and the address to connect to. */
static int HostMatch(Player* Host)
{
    TAV_HSessions Sessions = TAV_Platform_GetSessionsInterface(Host->Platform);
    TAV_Sessions_CreateSessionModificationOptions Create = {.ApiVersion =
                                                                TAV_SESSIONS_CREATESESSIONMODIFICATION_API_LATEST,
                                                            .SessionName = "match",
                                                            .BucketId = "demo:matches",
                                                            .MaxPlayers = 4,
                                                            .LocalUserId = Host->User};
    TAV_SessionModification_AddAttributeOptions Add = {.ApiVersion = TAV_SESSIONMODIFICATION_ADDATTRIBUTE_API_LATEST,
                                                       .SessionAttribute = &HarbourMap,
                                                       .AdvertisementType = TAV_SAAT_Advertise};
    TAV_SessionModification_SetHostAddressOptions Address = {
        .ApiVersion = TAV_SESSIONMODIFICATION_SETHOSTADDRESS_API_LATEST, .HostAddress = "192.0.2.10:7777"};
    TAV_HSessionModification Change = NULL;
    if (TAV_Sessions_CreateSessionModification(Sessions, &Create, &Change) != TAV_Success)
        return 0;
    TAV_SessionModification_AddAttribute(Change, &Add);
    TAV_SessionModification_SetHostAddress(Change, &Address);
    {
        TAV_Sessions_UpdateSessionOptions Update = {.ApiVersion = TAV_SESSIONS_UPDATESESSION_API_LATEST,
                                                    .SessionModificationHandle = Change};
        TAV_Sessions_UpdateSession(Sessions, &Update, Host, &OnSessionUpdated);
    }
    /* The modification is the game's; UpdateSession has taken what it needs. */
    TAV_SessionModification_Release(Change);
    if (Wait(Host) != TAV_Success)
        return 0;
    printf("%s: hosting session %s\n", Host->Name, HostSessionId);
    return 1;
}

static void OnFound(const TAV_SessionSearch_FindCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    Who->Result = Info->ResultCode;
    Who->Done = 1;
}

static void OnJoined(const TAV_Sessions_JoinSessionCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    Who->Result = Info->ResultCode;
    Who->Done = 1;
}

/* Searches for a session on the map "harbour" and joins the first one found under the local name "match". */
static int FindAndJoin(Player* Who)
{
    TAV_HSessions Sessions = TAV_Platform_GetSessionsInterface(Who->Platform);
    TAV_Sessions_CreateSessionSearchOptions Create = {.ApiVersion = TAV_SESSIONS_CREATESESSIONSEARCH_API_LATEST,
                                                      .MaxSearchResults = 10};
    TAV_SessionSearch_SetParameterOptions Parameter = {.ApiVersion = TAV_SESSIONSEARCH_SETPARAMETER_API_LATEST,
                                                       .Parameter = &HarbourMap,
                                                       .ComparisonOp = TAV_CO_EQUAL};
    TAV_SessionSearch_FindOptions Find = {.ApiVersion = TAV_SESSIONSEARCH_FIND_API_LATEST, .LocalUserId = Who->User};
    TAV_SessionSearch_GetSearchResultCountOptions Count = {.ApiVersion =
                                                               TAV_SESSIONSEARCH_GETSEARCHRESULTCOUNT_API_LATEST};
    TAV_SessionSearch_CopySearchResultByIndexOptions First = {
        .ApiVersion = TAV_SESSIONSEARCH_COPYSEARCHRESULTBYINDEX_API_LATEST, .SessionIndex = 0};
    TAV_SessionDetails_CopyInfoOptions CopyInfo = {.ApiVersion = TAV_SESSIONDETAILS_COPYINFO_API_LATEST};
    TAV_HSessionSearch Search = NULL;
    TAV_HSessionDetails Found = NULL;
    TAV_SessionDetails_Info* Info = NULL;
    int Joined = 0;
    if (TAV_Sessions_CreateSessionSearch(Sessions, &Create, &Search) != TAV_Success)
        return 0;
    TAV_SessionSearch_SetParameter(Search, &Parameter);
    TAV_SessionSearch_Find(Search, &Find, Who, &OnFound);
    if (Wait(Who) == TAV_Success && TAV_SessionSearch_GetSearchResultCount(Search, &Count) > 0 &&
        TAV_SessionSearch_CopySearchResultByIndex(Search, &First, &Found) == TAV_Success)
    {
        if (TAV_SessionDetails_CopyInfo(Found, &CopyInfo, &Info) == TAV_Success)
        {
            printf("%s: found session %s at %s, %u places open\n", Who->Name, Info->SessionId,
                   Info->HostAddress ? Info->HostAddress : "(no address)", (unsigned)Info->NumOpenPublicConnections);
            TAV_SessionDetails_Info_Release(Info);
        }
        {
            TAV_Sessions_JoinSessionOptions Join = {.ApiVersion = TAV_SESSIONS_JOINSESSION_API_LATEST,
                                                    .SessionName = "match",
                                                    .SessionHandle = Found,
                                                    .LocalUserId = Who->User};
            TAV_Sessions_JoinSession(Sessions, &Join, Who, &OnJoined);
            Joined = Wait(Who) == TAV_Success;
        }
        /* The details handle is the game's; the joined session does not need it. */
        TAV_SessionDetails_Release(Found);
    }
    TAV_SessionSearch_Release(Search);
    printf("%s: joined: %s\n", Who->Name, Joined ? "yes" : "no");
    return Joined;
}

static void OnRegistered(const TAV_Sessions_RegisterPlayersCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    Who->Result = Info->ResultCode;
    Who->Done = 1;
}

/* The host registers the player that joined, as a host does for each player that connects to its game server. The
 * callback lists the players the backend newly added: none here, since joining through the backend added the player
 * already. */
static int RegisterPlayer(Player* Host, TAV_ProductUserId Joined)
{
    TAV_Sessions_RegisterPlayersOptions Register = {.ApiVersion = TAV_SESSIONS_REGISTERPLAYERS_API_LATEST,
                                                    .SessionName = "match",
                                                    .PlayersToRegister = &Joined,
                                                    .PlayersToRegisterCount = 1};
    TAV_EResult Result;
    TAV_Sessions_RegisterPlayers(TAV_Platform_GetSessionsInterface(Host->Platform), &Register, Host, &OnRegistered);
    Result = Wait(Host);
    printf("%s: player registered: %s\n", Host->Name, TAV_EResult_ToString(Result));
    return Result == TAV_Success;
}

/* What the invited player received. */
static char ReceivedPayload[TAV_CUSTOMINVITES_MAX_PAYLOAD_LENGTH + 1];

static void OnInviteReceived(const TAV_CustomInvites_OnCustomInviteReceivedCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    TAV_CustomInvites_FinalizeInviteOptions Finalize = {.ApiVersion = TAV_CUSTOMINVITES_FINALIZEINVITE_API_LATEST,
                                                        .TargetUserId = Info->TargetUserId,
                                                        .LocalUserId = Info->LocalUserId,
                                                        .CustomInviteId = Info->CustomInviteId,
                                                        .ProcessingResult = TAV_Success};
    snprintf(ReceivedPayload, sizeof ReceivedPayload, "%s", Info->Payload ? Info->Payload : "");
    /* Tells the library the game has acted on the invite. */
    TAV_CustomInvites_FinalizeInvite(TAV_Platform_GetCustomInvitesInterface(Who->Platform), &Finalize);
}

static void OnInviteSent(const TAV_CustomInvites_SendCustomInviteCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    Who->Result = Info->ResultCode;
    Who->Done = 1;
}

/* The host sends the invited player a custom invite naming the session; the invited player's listener receives it. */
static int Invite(Player* Host, Player* Guest)
{
    char Payload[160];
    TAV_HCustomInvites Invites = TAV_Platform_GetCustomInvitesInterface(Host->Platform);
    TAV_CustomInvites_SetCustomInviteOptions Set = {
        .ApiVersion = TAV_CUSTOMINVITES_SETCUSTOMINVITE_API_LATEST, .LocalUserId = Host->User, .Payload = Payload};
    TAV_CustomInvites_SendCustomInviteOptions Send = {.ApiVersion = TAV_CUSTOMINVITES_SENDCUSTOMINVITE_API_LATEST,
                                                      .LocalUserId = Host->User,
                                                      .TargetUserIds = &Guest->User,
                                                      .TargetUserIdsCount = 1};
    int Tick;
    snprintf(Payload, sizeof Payload, "session=%s", HostSessionId);
    if (TAV_CustomInvites_SetCustomInvite(Invites, &Set) != TAV_Success)
        return 0;
    TAV_CustomInvites_SendCustomInvite(Invites, &Send, Host, &OnInviteSent);
    if (Wait(Host) != TAV_Success)
        return 0;
    for (Tick = 0; Tick < 2000 && !ReceivedPayload[0]; ++Tick)
        TickBoth();
    printf("%s: invite received: %s\n", Guest->Name, ReceivedPayload[0] ? ReceivedPayload : "(none)");
    return strcmp(ReceivedPayload, Payload) == 0;
}

static void OnDestroyed(const TAV_Sessions_DestroySessionCallbackInfo* Info)
{
    Player* Who = (Player*)Info->ClientData;
    Who->Result = Info->ResultCode;
    Who->Done = 1;
}

/* Leaves the local session "match" (for the host: ends it on the backend). */
static int Leave(Player* Who)
{
    TAV_Sessions_DestroySessionOptions Destroy = {.ApiVersion = TAV_SESSIONS_DESTROYSESSION_API_LATEST,
                                                  .SessionName = "match"};
    TAV_Sessions_DestroySession(TAV_Platform_GetSessionsInterface(Who->Platform), &Destroy, Who, &OnDestroyed);
    return Wait(Who) == TAV_Success;
}

int main(int Count, char** Arguments)
{
    const TAV_Platform_Options Options = DemoPlatformOptions();
    const TAV_CustomInvites_AddNotifyCustomInviteReceivedOptions Listen = {
        .ApiVersion = TAV_CUSTOMINVITES_ADDNOTIFYCUSTOMINVITERECEIVED_API_LATEST};
    TAV_NotificationId Listener = TAV_INVALID_NOTIFICATIONID;
    int Ok = 0;
    const int Opened = OpenPlayers(Count, Arguments, &Options, "Match");
    if (Opened == 2)
        return 2;
    if (Opened == 0)
    {
        TAV_HCustomInvites GuestInvites = TAV_Platform_GetCustomInvitesInterface(Players[1].Platform);
        /* The guest listens for custom invites; removed before the platforms are released. */
        Listener =
            TAV_CustomInvites_AddNotifyCustomInviteReceived(GuestInvites, &Listen, &Players[1], &OnInviteReceived);
        Ok = HostMatch(&Players[0]) && FindAndJoin(&Players[1]) && RegisterPlayer(&Players[0], Players[1].User) &&
             Invite(&Players[0], &Players[1]);
        Ok = Leave(&Players[1]) && Ok;
        Ok = Leave(&Players[0]) && Ok;
        TAV_CustomInvites_RemoveNotifyCustomInviteReceived(GuestInvites, Listener);
    }
    ClosePlayers();
    printf("%s\n", Ok ? "every step worked" : "a step failed");
    return Ok ? 0 : 1;
}
