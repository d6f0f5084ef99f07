/* Lobby search: player1 creates an advertised lobby in a bucket with a "map" attribute, player2 finds it by bucket
 * and map and joins from the result, player1 changes the map, and both read it from their own LobbyDetails
 * handles. */
#include <stdio.h>
#include <string.h>

#include "Sample.h"

static int LobbyStepDone;
static TAV_EResult LobbyStepResult;
static char SearchLobbyId[64];

static void OnLobbyStep(const TAV_Lobby_CreateLobbyCallbackInfo* Info)
{
    LobbyStepResult = Info->ResultCode;
    if (Info->LobbyId)
        snprintf(SearchLobbyId, sizeof SearchLobbyId, "%s", Info->LobbyId);
    LobbyStepDone = 1;
}

static void OnLobbyFound(const TAV_LobbySearch_FindCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        LobbyStepResult = Info->ResultCode;
        LobbyStepDone = 1;
    }
}

/* Ticks both players until the pending lobby step answered; its result. */
static TAV_EResult WaitForLobbyStep(SamplePlayer* Players)
{
    int Tick;
    for (Tick = 0; Tick < 2000 && !LobbyStepDone; ++Tick)
        TickPlayers(Players, 2);
    if (!LobbyStepDone)
        return TAV_TimedOut;
    LobbyStepDone = 0;
    return LobbyStepResult;
}

/* The owner sets the lobby's "map" attribute. */
static TAV_EResult SetLobbyMap(SamplePlayer* Players, TAV_HLobby Lobby, TAV_ProductUserId Owner, const char* Map)
{
    TAV_Lobby_UpdateLobbyModificationOptions ModifyOptions = {
        .ApiVersion = TAV_LOBBY_UPDATELOBBYMODIFICATION_API_LATEST, .LocalUserId = Owner, .LobbyId = SearchLobbyId};
    TAV_Lobby_UpdateLobbyOptions UpdateOptions = {.ApiVersion = TAV_LOBBY_UPDATELOBBY_API_LATEST};
    TAV_Lobby_AttributeData Data = {.ApiVersion = TAV_LOBBY_ATTRIBUTEDATA_API_LATEST,
                                    .Key = "map",
                                    .Value.AsUtf8 = Map,
                                    .ValueType = TAV_AT_STRING};
    TAV_LobbyModification_AddAttributeOptions AddOptions = {
        .ApiVersion = TAV_LOBBYMODIFICATION_ADDATTRIBUTE_API_LATEST, .Attribute = &Data, .Visibility = TAV_LAT_PUBLIC};
    TAV_HLobbyModification Modification = NULL;
    TAV_EResult Result;
    if (TAV_Lobby_UpdateLobbyModification(Lobby, &ModifyOptions, &Modification) != TAV_Success)
        return TAV_NotFound;
    TAV_LobbyModification_AddAttribute(Modification, &AddOptions);
    UpdateOptions.LobbyModificationHandle = Modification;
    TAV_Lobby_UpdateLobby(Lobby, &UpdateOptions, NULL, &OnLobbyStep);
    Result = WaitForLobbyStep(Players);
    TAV_LobbyModification_Release(Modification);
    return Result;
}

/* What a player's own LobbyDetails handle of the lobby reads as "map", checked against Want. */
static void CheckLobbyMap(const char* Who, TAV_HLobby Lobby, TAV_ProductUserId User, const char* Want)
{
    TAV_Lobby_CopyLobbyDetailsHandleOptions CopyOptions = {
        .ApiVersion = TAV_LOBBY_COPYLOBBYDETAILSHANDLE_API_LATEST, .LobbyId = SearchLobbyId, .LocalUserId = User};
    TAV_LobbyDetails_CopyAttributeByKeyOptions KeyOptions = {
        .ApiVersion = TAV_LOBBYDETAILS_COPYATTRIBUTEBYKEY_API_LATEST, .AttributeKey = "map"};
    TAV_HLobbyDetails Details = NULL;
    TAV_Lobby_Attribute* Attribute = NULL;
    if (TAV_Lobby_CopyLobbyDetailsHandle(Lobby, &CopyOptions, &Details) != TAV_Success)
    {
        SampleStep("LobbySearch", 0, "%s holds no details of the lobby", Who);
        return;
    }
    if (TAV_LobbyDetails_CopyAttributeByKey(Details, &KeyOptions, &Attribute) == TAV_Success)
    {
        SampleStep("LobbySearch", strcmp(Attribute->Data->Value.AsUtf8, Want) == 0, "%s reads map = %s", Who,
                   Attribute->Data->Value.AsUtf8);
        TAV_Lobby_Attribute_Release(Attribute);
    }
    else
    {
        SampleStep("LobbySearch", 0, "%s reads no map", Who);
    }
    TAV_LobbyDetails_Release(Details);
}

/* player2 finds the lobby by bucket and map and joins it from the search result. */
static void FindAndJoinLobby(SamplePlayer* Players, TAV_HLobby Guest, TAV_ProductUserId User)
{
    TAV_Lobby_CreateLobbySearchOptions SearchOptions = {.ApiVersion = TAV_LOBBY_CREATELOBBYSEARCH_API_LATEST,
                                                        .MaxResults = 10};
    TAV_Lobby_AttributeData Bucket = {.ApiVersion = TAV_LOBBY_ATTRIBUTEDATA_API_LATEST,
                                      .Key = "bucket",
                                      .Value.AsUtf8 = "sample:lobbies",
                                      .ValueType = TAV_AT_STRING};
    TAV_Lobby_AttributeData Map = {.ApiVersion = TAV_LOBBY_ATTRIBUTEDATA_API_LATEST,
                                   .Key = "map",
                                   .Value.AsUtf8 = "harbour",
                                   .ValueType = TAV_AT_STRING};
    TAV_LobbySearch_SetParameterOptions ParameterOptions = {.ApiVersion = TAV_LOBBYSEARCH_SETPARAMETER_API_LATEST,
                                                            .ComparisonOp = TAV_CO_EQUAL};
    TAV_LobbySearch_FindOptions FindOptions = {.ApiVersion = TAV_LOBBYSEARCH_FIND_API_LATEST, .LocalUserId = User};
    TAV_LobbySearch_GetSearchResultCountOptions CountOptions = {.ApiVersion =
                                                                    TAV_LOBBYSEARCH_GETSEARCHRESULTCOUNT_API_LATEST};
    TAV_LobbySearch_CopySearchResultByIndexOptions CopyOptions = {
        .ApiVersion = TAV_LOBBYSEARCH_COPYSEARCHRESULTBYINDEX_API_LATEST, .LobbyIndex = 0};
    TAV_Lobby_JoinLobbyOptions JoinOptions = {.ApiVersion = TAV_LOBBY_JOINLOBBY_API_LATEST, .LocalUserId = User};
    TAV_HLobbySearch Search = NULL;
    TAV_HLobbyDetails Found = NULL;
    TAV_EResult Result;
    uint32_t Count;
    TAV_Lobby_CreateLobbySearch(Guest, &SearchOptions, &Search);
    ParameterOptions.Parameter = &Bucket;
    TAV_LobbySearch_SetParameter(Search, &ParameterOptions);
    ParameterOptions.Parameter = &Map;
    TAV_LobbySearch_SetParameter(Search, &ParameterOptions);
    TAV_LobbySearch_Find(Search, &FindOptions, NULL, &OnLobbyFound);
    Result = WaitForLobbyStep(Players);
    Count = TAV_LobbySearch_GetSearchResultCount(Search, &CountOptions);
    SampleStep("LobbySearch", Result == TAV_Success && Count == 1, "player2 searched by bucket and map: %s, %u found",
               TAV_EResult_ToString(Result), (unsigned)Count);
    if (TAV_LobbySearch_CopySearchResultByIndex(Search, &CopyOptions, &Found) == TAV_Success)
    {
        JoinOptions.LobbyDetailsHandle = Found;
        TAV_Lobby_JoinLobby(Guest, &JoinOptions, NULL, &OnLobbyStep);
        Result = WaitForLobbyStep(Players);
        SampleStep("LobbySearch", Result == TAV_Success, "player2 joined: %s", TAV_EResult_ToString(Result));
        TAV_LobbyDetails_Release(Found);
    }
    TAV_LobbySearch_Release(Search);
}

void RunLobbySearchFeature(SamplePlayer* Players)
{
    TAV_ProductUserId Users[2];
    TAV_HLobby Host;
    TAV_HLobby Guest;
    TAV_Lobby_CreateLobbyOptions CreateOptions = {.ApiVersion = TAV_LOBBY_CREATELOBBY_API_LATEST,
                                                  .MaxMembers = 4,
                                                  .PermissionLevel = TAV_LPL_PUBLICADVERTISED,
                                                  .bInvitesAllowed = 1,
                                                  .BucketId = "sample:lobbies"};
    TAV_Lobby_LeaveLobbyOptions LeaveOptions = {.ApiVersion = TAV_LOBBY_LEAVELOBBY_API_LATEST,
                                                .LobbyId = SearchLobbyId};
    TAV_Lobby_DestroyLobbyOptions DestroyOptions = {.ApiVersion = TAV_LOBBY_DESTROYLOBBY_API_LATEST,
                                                    .LobbyId = SearchLobbyId};
    TAV_EResult Result;
    int Index;
    for (Index = 0; Index < 2; ++Index)
    {
        Users[Index] = ConnectPlayer(&Players[Index]);
        if (!Users[Index])
        {
            SampleStep("LobbySearch", 0, "skipped: %s has no product user", Players[Index].Name);
            return;
        }
    }
    Host = TAV_Platform_GetLobbyInterface(Players[0].Platform);
    Guest = TAV_Platform_GetLobbyInterface(Players[1].Platform);
    CreateOptions.LocalUserId = Users[0];
    TAV_Lobby_CreateLobby(Host, &CreateOptions, NULL, &OnLobbyStep);
    Result = WaitForLobbyStep(Players);
    SampleStep("LobbySearch", Result == TAV_Success, "player1 created a lobby: %s", TAV_EResult_ToString(Result));
    if (Result != TAV_Success)
        return;
    Result = SetLobbyMap(Players, Host, Users[0], "harbour");
    SampleStep("LobbySearch", Result == TAV_Success, "player1 set map: %s", TAV_EResult_ToString(Result));
    FindAndJoinLobby(Players, Guest, Users[1]);

    Result = SetLobbyMap(Players, Host, Users[0], "lighthouse");
    SampleStep("LobbySearch", Result == TAV_Success, "player1 changed map: %s", TAV_EResult_ToString(Result));
    /* player2 hears of the change over its lobby connection; a few ticks let it arrive. */
    for (Index = 0; Index < 50; ++Index)
        TickPlayers(Players, 2);
    CheckLobbyMap("player1", Host, Users[0], "lighthouse");
    CheckLobbyMap("player2", Guest, Users[1], "lighthouse");

    LeaveOptions.LocalUserId = Users[1];
    TAV_Lobby_LeaveLobby(Guest, &LeaveOptions, NULL, &OnLobbyStep);
    Result = WaitForLobbyStep(Players);
    SampleStep("LobbySearch", Result == TAV_Success, "player2 left: %s", TAV_EResult_ToString(Result));
    DestroyOptions.LocalUserId = Users[0];
    TAV_Lobby_DestroyLobby(Host, &DestroyOptions, NULL, &OnLobbyStep);
    Result = WaitForLobbyStep(Players);
    SampleStep("LobbySearch", Result == TAV_Success, "player1 destroyed the lobby: %s", TAV_EResult_ToString(Result));
    SampleWorked("LobbySearch", "player2 found player1's lobby by bucket and map, joined, and saw the map change");
}
