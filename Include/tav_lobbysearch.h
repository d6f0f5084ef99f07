/* tav_lobbysearch.h: finding lobbies: the LobbySearch handle, its parameters and results, and the Lobby calls that
 * create a search or hand out a LobbyDetails handle of a lobby the local user is in. */
#ifndef TAV_LOBBYSEARCH_H
#define TAV_LOBBYSEARCH_H

#include "tav_account_ids.h"
#include "tav_common.h"
#include "tav_lobby.h"
#include "tav_result.h"

/* A search for lobbies; released with TAV_LobbySearch_Release. */
typedef struct TAV_LobbySearchHandle* TAV_HLobbySearch;

/* The comparisons of a search parameter (lobby and session searches). Distance sorts by nearness to the value;
 * ONE_OF and NOT_ONE_OF are refused. */
typedef enum TAV_EComparisonOp
{
    TAV_CO_EQUAL = 0,
    TAV_CO_NOTEQUAL = 1,
    TAV_CO_GREATERTHAN = 2,
    TAV_CO_GREATERTHANOREQUAL = 3,
    TAV_CO_LESSTHAN = 4,
    TAV_CO_LESSTHANOREQUAL = 5,
    TAV_CO_DISTANCE = 6,
    TAV_CO_ANYOF = 7,
    TAV_CO_NOTANYOF = 8,
    TAV_CO_ONEOF = 9,
    TAV_CO_NOTONEOF = 10,
    TAV_CO_CONTAINS = 11
} TAV_EComparisonOp;

#define TAV_LOBBY_COPYLOBBYDETAILSHANDLE_API_LATEST 1
/* A lobby the local user is in; LobbyId compares without regard to ASCII case. */
typedef struct TAV_Lobby_CopyLobbyDetailsHandleOptions
{
    /* TAV_LOBBY_COPYLOBBYDETAILSHANDLE_API_LATEST. */
    int32_t ApiVersion;
    /* NUL-terminated UTF-8. */
    const char* LobbyId;
    /* TAV_ProductUserId. */
    TAV_ProductUserId LocalUserId;
} TAV_Lobby_CopyLobbyDetailsHandleOptions;

#define TAV_LOBBY_CREATELOBBYSEARCH_API_LATEST 1
/* MaxResults is 1 to 200. */
typedef struct TAV_Lobby_CreateLobbySearchOptions
{
    /* TAV_LOBBY_CREATELOBBYSEARCH_API_LATEST. */
    int32_t ApiVersion;
    /* The max results. */
    uint32_t MaxResults;
} TAV_Lobby_CreateLobbySearchOptions;

#define TAV_LOBBYSEARCH_SETLOBBYID_API_LATEST 1
/* Input of TAV_LobbySearch_SetLobbyId; read during the call only. */
typedef struct TAV_LobbySearch_SetLobbyIdOptions
{
    /* TAV_LOBBYSEARCH_SETLOBBYID_API_LATEST. */
    int32_t ApiVersion;
    /* UTF-8 text. */
    const char* LobbyId;
} TAV_LobbySearch_SetLobbyIdOptions;

#define TAV_LOBBYSEARCH_SETTARGETUSERID_API_LATEST 1
/* Input of TAV_LobbySearch_SetTargetUserId; read during the call only. */
typedef struct TAV_LobbySearch_SetTargetUserIdOptions
{
    /* TAV_LOBBYSEARCH_SETTARGETUSERID_API_LATEST. */
    int32_t ApiVersion;
    /* Product user id. */
    TAV_ProductUserId TargetUserId;
} TAV_LobbySearch_SetTargetUserIdOptions;

#define TAV_LOBBYSEARCH_SETPARAMETER_API_LATEST 1
/* Special keys (int64 values, the comparison ignored): "mincurrentmembers" and "minslotsavailable". One key may carry
 * one parameter per comparison; at most one distance parameter is kept. */
typedef struct TAV_LobbySearch_SetParameterOptions
{
    /* TAV_LOBBYSEARCH_SETPARAMETER_API_LATEST. */
    int32_t ApiVersion;
    /* Pointer to TAV_Lobby_AttributeData. */
    const TAV_Lobby_AttributeData* Parameter;
    /* The comparison op. */
    TAV_EComparisonOp ComparisonOp;
} TAV_LobbySearch_SetParameterOptions;

#define TAV_LOBBYSEARCH_REMOVEPARAMETER_API_LATEST 1
/* Input of TAV_LobbySearch_RemoveParameter; read during the call only. */
typedef struct TAV_LobbySearch_RemoveParameterOptions
{
    /* TAV_LOBBYSEARCH_REMOVEPARAMETER_API_LATEST. */
    int32_t ApiVersion;
    /* UTF-8 text. */
    const char* Key;
    /* The comparison op. */
    TAV_EComparisonOp ComparisonOp;
} TAV_LobbySearch_RemoveParameterOptions;

#define TAV_LOBBYSEARCH_SETMAXRESULTS_API_LATEST 1
/* At most 200. */
typedef struct TAV_LobbySearch_SetMaxResultsOptions
{
    /* TAV_LOBBYSEARCH_SETMAXRESULTS_API_LATEST. */
    int32_t ApiVersion;
    /* The max results. */
    uint32_t MaxResults;
} TAV_LobbySearch_SetMaxResultsOptions;

#define TAV_LOBBYSEARCH_FIND_API_LATEST 1
/* Input of TAV_LobbySearch_Find; read during the call only. */
typedef struct TAV_LobbySearch_FindOptions
{
    /* TAV_LOBBYSEARCH_FIND_API_LATEST. */
    int32_t ApiVersion;
    /* Product user id. */
    TAV_ProductUserId LocalUserId;
} TAV_LobbySearch_FindOptions;

/* What the callback of TAV_LobbySearch_Find receives; valid only during the callback. */
typedef struct TAV_LobbySearch_FindCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
} TAV_LobbySearch_FindCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_LobbySearch_Find completes; the record is valid only
 * during the call. */
typedef void (*TAV_LobbySearch_OnFindCallback)(const TAV_LobbySearch_FindCallbackInfo* Data);

#define TAV_LOBBYSEARCH_GETSEARCHRESULTCOUNT_API_LATEST 1
/* Input of TAV_LobbySearch_GetSearchResultCount; read during the call only. */
typedef struct TAV_LobbySearch_GetSearchResultCountOptions
{
    /* TAV_LOBBYSEARCH_GETSEARCHRESULTCOUNT_API_LATEST. */
    int32_t ApiVersion;
} TAV_LobbySearch_GetSearchResultCountOptions;

#define TAV_LOBBYSEARCH_COPYSEARCHRESULTBYINDEX_API_LATEST 1
/* Input of TAV_LobbySearch_CopySearchResultByIndex; read during the call only. */
typedef struct TAV_LobbySearch_CopySearchResultByIndexOptions
{
    /* TAV_LOBBYSEARCH_COPYSEARCHRESULTBYINDEX_API_LATEST. */
    int32_t ApiVersion;
    /* Uint32, compared as signed 32-bit. */
    uint32_t LobbyIndex;
} TAV_LobbySearch_CopySearchResultByIndexOptions;

/* The handle is written only on success. */
TAV_API TAV_EResult TAV_Lobby_CreateLobbySearch(TAV_HLobby Handle, const TAV_Lobby_CreateLobbySearchOptions* Options,
                                                TAV_HLobbySearch* OutLobbySearchHandle);
/* A new LobbyDetails handle of a lobby the local user is in; the game releases it with TAV_LobbyDetails_Release.
 * TAV_NotFound when the user is in no such lobby. */
TAV_API TAV_EResult TAV_Lobby_CopyLobbyDetailsHandle(TAV_HLobby Handle,
                                                     const TAV_Lobby_CopyLobbyDetailsHandleOptions* Options,
                                                     TAV_HLobbyDetails* OutLobbyDetailsHandle);

/* The result arrives through the callback on a later tick, except for a null handle or options (at once). */
TAV_API void TAV_LobbySearch_Find(TAV_HLobbySearch Handle, const TAV_LobbySearch_FindOptions* Options, void* ClientData,
                                  const TAV_LobbySearch_OnFindCallback CompletionDelegate);
/* Makes the search look for the one lobby of that id (instead of parameters or a member). */
TAV_API TAV_EResult TAV_LobbySearch_SetLobbyId(TAV_HLobbySearch Handle,
                                               const TAV_LobbySearch_SetLobbyIdOptions* Options);
/* Makes the search look for the lobbies that user is a member of. */
TAV_API TAV_EResult TAV_LobbySearch_SetTargetUserId(TAV_HLobbySearch Handle,
                                                    const TAV_LobbySearch_SetTargetUserIdOptions* Options);
/* Adds or replaces a search parameter: a lobby attribute, its value and the comparison. */
TAV_API TAV_EResult TAV_LobbySearch_SetParameter(TAV_HLobbySearch Handle,
                                                 const TAV_LobbySearch_SetParameterOptions* Options);
/* Removes the parameter of that key and comparison from the search. */
TAV_API TAV_EResult TAV_LobbySearch_RemoveParameter(TAV_HLobbySearch Handle,
                                                    const TAV_LobbySearch_RemoveParameterOptions* Options);
/* Changes the most results the search keeps (1 to 200). */
TAV_API TAV_EResult TAV_LobbySearch_SetMaxResults(TAV_HLobbySearch Handle,
                                                  const TAV_LobbySearch_SetMaxResultsOptions* Options);
/* 0 unless the last search completed. */
TAV_API uint32_t TAV_LobbySearch_GetSearchResultCount(TAV_HLobbySearch Handle,
                                                      const TAV_LobbySearch_GetSearchResultCountOptions* Options);
/* A new LobbyDetails handle of one result; release it with TAV_LobbyDetails_Release. */
TAV_API TAV_EResult TAV_LobbySearch_CopySearchResultByIndex(
    TAV_HLobbySearch Handle, const TAV_LobbySearch_CopySearchResultByIndexOptions* Options,
    TAV_HLobbyDetails* OutLobbyDetailsHandle);
/* One function with TAV_ActiveSession_Release; null does nothing. */
TAV_API void TAV_LobbySearch_Release(TAV_HLobbySearch LobbySearchHandle);

#endif /* TAV_LOBBYSEARCH_H */
