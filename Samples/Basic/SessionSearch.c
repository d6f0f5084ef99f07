/* Session search and registered players: player1 creates a session with an advertised room, player2 finds it by
 * that room and joins it, and player1 registers player2 and reads the registered player count. */
#include <stdio.h>

#include "Sample.h"

static int MatchDone;
static TAV_EResult MatchResult;

static void OnMatchUpdated(const TAV_Sessions_UpdateSessionCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        MatchResult = Info->ResultCode;
        MatchDone = 1;
    }
}

static void OnMatchFound(const TAV_SessionSearch_FindCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        MatchResult = Info->ResultCode;
        MatchDone = 1;
    }
}

static void OnMatchJoined(const TAV_Sessions_JoinSessionCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        MatchResult = Info->ResultCode;
        MatchDone = 1;
    }
}

static void OnMatchRegistered(const TAV_Sessions_RegisterPlayersCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        MatchResult = Info->ResultCode;
        MatchDone = 1;
    }
}

static void OnMatchDestroyed(const TAV_Sessions_DestroySessionCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        MatchResult = Info->ResultCode;
        MatchDone = 1;
    }
}

/* Ticks both players until the pending step answered; its result. */
static TAV_EResult WaitForMatch(SamplePlayer* Players)
{
    int Tick;
    for (Tick = 0; Tick < 2000 && !MatchDone; ++Tick)
        TickPlayers(Players, 2);
    if (!MatchDone)
        return TAV_TimedOut;
    MatchDone = 0;
    return MatchResult;
}

/* player2 finds the session by its room and joins it as "JoinedHarbourMatch". */
static void FindAndJoin(SamplePlayer* Players, TAV_HSessions Guest, TAV_ProductUserId User,
                        TAV_Sessions_AttributeData* Room)
{
    TAV_Sessions_CreateSessionSearchOptions SearchOptions = {.ApiVersion = TAV_SESSIONS_CREATESESSIONSEARCH_API_LATEST,
                                                             .MaxSearchResults = 10};
    TAV_SessionSearch_SetParameterOptions ParameterOptions = {
        .ApiVersion = TAV_SESSIONSEARCH_SETPARAMETER_API_LATEST, .Parameter = Room, .ComparisonOp = TAV_CO_EQUAL};
    TAV_SessionSearch_FindOptions FindOptions = {.ApiVersion = TAV_SESSIONSEARCH_FIND_API_LATEST, .LocalUserId = User};
    TAV_SessionSearch_GetSearchResultCountOptions CountOptions = {
        .ApiVersion = TAV_SESSIONSEARCH_GETSEARCHRESULTCOUNT_API_LATEST};
    TAV_SessionSearch_CopySearchResultByIndexOptions CopyOptions = {
        .ApiVersion = TAV_SESSIONSEARCH_COPYSEARCHRESULTBYINDEX_API_LATEST, .SessionIndex = 0};
    TAV_Sessions_JoinSessionOptions JoinOptions = {
        .ApiVersion = TAV_SESSIONS_JOINSESSION_API_LATEST, .SessionName = "JoinedHarbourMatch", .LocalUserId = User};
    TAV_HSessionSearch Search = NULL;
    TAV_HSessionDetails Found = NULL;
    TAV_EResult Result;
    uint32_t Count;
    TAV_Sessions_CreateSessionSearch(Guest, &SearchOptions, &Search);
    TAV_SessionSearch_SetParameter(Search, &ParameterOptions);
    TAV_SessionSearch_Find(Search, &FindOptions, NULL, &OnMatchFound);
    Result = WaitForMatch(Players);
    Count = TAV_SessionSearch_GetSearchResultCount(Search, &CountOptions);
    SampleStep("SessionSearch", Result == TAV_Success && Count == 1, "player2 searched by room: %s, %u found",
               TAV_EResult_ToString(Result), (unsigned)Count);
    if (TAV_SessionSearch_CopySearchResultByIndex(Search, &CopyOptions, &Found) == TAV_Success)
    {
        JoinOptions.SessionHandle = Found;
        TAV_Sessions_JoinSession(Guest, &JoinOptions, NULL, &OnMatchJoined);
        Result = WaitForMatch(Players);
        SampleStep("SessionSearch", Result == TAV_Success, "player2 joined: %s", TAV_EResult_ToString(Result));
        TAV_SessionDetails_Release(Found);
    }
    TAV_SessionSearch_Release(Search);
}

void RunSessionSearchFeature(SamplePlayer* Players)
{
    TAV_ProductUserId Users[2];
    TAV_HSessions Host;
    TAV_HSessions Guest;
    TAV_Sessions_CreateSessionModificationOptions CreateOptions = {
        .ApiVersion = TAV_SESSIONS_CREATESESSIONMODIFICATION_API_LATEST,
        .SessionName = "HarbourMatch",
        .BucketId = "sample:mode",
        .MaxPlayers = 4};
    TAV_Sessions_AttributeData Room = {.ApiVersion = TAV_LOBBY_ATTRIBUTEDATA_API_LATEST,
                                       .Key = "room",
                                       .Value.AsUtf8 = "sample-harbour-dock",
                                       .ValueType = TAV_AT_STRING};
    TAV_SessionModification_AddAttributeOptions AttributeOptions = {.ApiVersion =
                                                                        TAV_SESSIONMODIFICATION_ADDATTRIBUTE_API_LATEST,
                                                                    .SessionAttribute = &Room,
                                                                    .AdvertisementType = TAV_SAAT_Advertise};
    TAV_SessionModification_SetInvitesAllowedOptions NoInvites = {
        .ApiVersion = TAV_SESSIONMODIFICATION_SETINVITESALLOWED_API_LATEST, .bInvitesAllowed = 0};
    TAV_Sessions_UpdateSessionOptions UpdateOptions = {.ApiVersion = TAV_SESSIONS_UPDATESESSION_API_LATEST};
    TAV_Sessions_RegisterPlayersOptions RegisterOptions = {.ApiVersion = TAV_SESSIONS_REGISTERPLAYERS_API_LATEST,
                                                           .SessionName = "HarbourMatch",
                                                           .PlayersToRegisterCount = 1};
    TAV_Sessions_CopyActiveSessionHandleOptions ActiveOptions = {
        .ApiVersion = TAV_SESSIONS_COPYACTIVESESSIONHANDLE_API_LATEST, .SessionName = "HarbourMatch"};
    TAV_ActiveSession_GetRegisteredPlayerCountOptions RegisteredOptions = {
        .ApiVersion = TAV_ACTIVESESSION_GETREGISTEREDPLAYERCOUNT_API_LATEST};
    TAV_Sessions_DestroySessionOptions DestroyOptions = {.ApiVersion = TAV_SESSIONS_DESTROYSESSION_API_LATEST};
    TAV_HSessionModification Modification = NULL;
    TAV_HActiveSession Active = NULL;
    TAV_EResult Result;
    uint32_t Registered = 0;
    int Index;
    for (Index = 0; Index < 2; ++Index)
    {
        Users[Index] = ConnectPlayer(&Players[Index]);
        if (!Users[Index])
        {
            SampleStep("SessionSearch", 0, "skipped: %s has no product user", Players[Index].Name);
            return;
        }
    }
    Host = TAV_Platform_GetSessionsInterface(Players[0].Platform);
    Guest = TAV_Platform_GetSessionsInterface(Players[1].Platform);
    CreateOptions.LocalUserId = Users[0];
    Result = TAV_Sessions_CreateSessionModification(Host, &CreateOptions, &Modification);
    if (Result != TAV_Success)
    {
        SampleStep("SessionSearch", 0, "modification: %s", TAV_EResult_ToString(Result));
        return;
    }
    TAV_SessionModification_AddAttribute(Modification, &AttributeOptions);
    /* Invites are advertised only by the presence session: this one, found by search, takes none. */
    TAV_SessionModification_SetInvitesAllowed(Modification, &NoInvites);
    UpdateOptions.SessionModificationHandle = Modification;
    TAV_Sessions_UpdateSession(Host, &UpdateOptions, NULL, &OnMatchUpdated);
    TAV_SessionModification_Release(Modification);
    Result = WaitForMatch(Players);
    SampleStep("SessionSearch", Result == TAV_Success, "player1 created a session: %s", TAV_EResult_ToString(Result));

    FindAndJoin(Players, Guest, Users[1], &Room);

    RegisterOptions.PlayersToRegister = &Users[1];
    TAV_Sessions_RegisterPlayers(Host, &RegisterOptions, NULL, &OnMatchRegistered);
    Result = WaitForMatch(Players);
    SampleStep("SessionSearch", Result == TAV_Success, "player1 registered player2: %s", TAV_EResult_ToString(Result));
    if (TAV_Sessions_CopyActiveSessionHandle(Host, &ActiveOptions, &Active) == TAV_Success)
    {
        Registered = TAV_ActiveSession_GetRegisteredPlayerCount(Active, &RegisteredOptions);
        TAV_ActiveSession_Release(Active);
    }
    SampleStep("SessionSearch", Registered == 1, "registered players: %u", (unsigned)Registered);
    DestroyOptions.SessionName = "JoinedHarbourMatch";
    TAV_Sessions_DestroySession(Guest, &DestroyOptions, NULL, &OnMatchDestroyed);
    WaitForMatch(Players);
    DestroyOptions.SessionName = "HarbourMatch";
    TAV_Sessions_DestroySession(Host, &DestroyOptions, NULL, &OnMatchDestroyed);
    Result = WaitForMatch(Players);
    SampleStep("SessionSearch", Result == TAV_Success, "player1 destroyed the session: %s",
               TAV_EResult_ToString(Result));
    SampleWorked("SessionSearch", "player2 found player1's session by its room, joined and was registered");
}
