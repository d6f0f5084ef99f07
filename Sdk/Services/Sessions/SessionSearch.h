/// \file FSessionSearch, the SessionSearch handle's object: a search by session id, by target user or by attribute
/// filter, its checks, the filter request it sends and the session details it keeps as results.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Services/Lobby/LobbyAttributes.h"
#include "Sdk/Services/Lobby/SearchCriteria.h"
#include "Sdk/Services/Sessions/ActiveSession.h"
#include "Sdk/Services/Sessions/SessionsUsage.h"
#include "Sdk/WebApi/Multiplayer/MultiplayerWebModels.h"
#include "Sdk/WebApi/Sessions/SessionsWebApi.h"
#include "tav_sessions.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
// What a filter search asks for; copied whole into the task when a search starts.
struct FSessionSearchFilter
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<bool> EmptyOnly;
    TOptionalValue<bool> NonEmptyOnly;
    TOptionalValue<int32> MinSlotsAvailable;
    FSearchParameterMap Parameters;
    TOptionalValue<FWideString> DistanceKey;
    uint32 MaxResults = 0;

    // No parameter and no special filter; MaxResults does not count.
    bool IsEmpty() const;
};

// The "FilterSessions" body of a filter, with a Warning in LogTAVSessions for each parameter it cannot send.
FFilterRequestModel BuildFilterRequest(const FSessionSearchFilter& Filter);

/// The object behind a SessionSearch handle. Game thread only. The running task holds the search weakly: a
/// released search lets it finish without calling the game. Refusals of Find reach the game through the callback
/// queue like every other outcome.
class FSessionSearch : public TSharedSelf<FSessionSearch>
{
public:
    enum ESearchState : uint8
    {
        SearchState_Idle = 0,
        SearchState_InProgress = 1,
        SearchState_Complete = 2,
        SearchState_Failed = 3,
    };

    explicit FSessionSearch(TWeakPointer<FVaveRazidPlatform> InOwner);
    virtual ~FSessionSearch();

    virtual TAV_EResult SetSessionId(const TAV_SessionSearch_SetSessionIdOptions* Options);
    virtual TAV_EResult SetTargetUserId(const TAV_SessionSearch_SetTargetUserIdOptions* Options);
    virtual TAV_EResult SetParameter(const TAV_SessionSearch_SetParameterOptions* Options);
    virtual TAV_EResult RemoveParameter(const TAV_SessionSearch_RemoveParameterOptions* Options);
    // At most 200, else TAV_InvalidParameters; no version check (the creation path).
    virtual TAV_EResult StoreMaxResults(uint32 MaxResults);
    virtual TAV_EResult SetMaxResults(const TAV_SessionSearch_SetMaxResultsOptions* Options);
    virtual void Find(const TAV_SessionSearch_FindOptions* Options, void* ClientData,
                      TGameFunction<TAV_SessionSearch_OnFindCallback> Callback);
    virtual uint32 GetSearchResultCount(const TAV_SessionSearch_GetSearchResultCountOptions* Options) const;
    virtual TAV_EResult CopySearchResultByIndex(const TAV_SessionSearch_CopySearchResultByIndexOptions* Options,
                                                TAV_HSessionDetails* OutSessionHandle) const;
    const TOptionalValue<FWideString>& GetSessionId() const { return SessionId; }
    const TOptionalValue<FProductUserId>& GetTargetUserId() const { return TargetUserId; }
    const FSessionSearchFilter& GetFilter() const { return Filter; }

    uint8 GetSearchState() const { return SearchState; }
    const TArray<TSharedPointer<FSessionDetails>>& GetResults() const { return Results; }

    // The end of the task: the models (already of this deployment, given up by the caller) become the results,
    // their attributes moved out of them, and the game's callback is posted when the platform lives (a search
    // without one only keeps the results).
    void CompleteFind(TAV_EResult Result, const TArray<FSessionModel*>& Models, void* ClientData,
                      TGameFunction<TAV_SessionSearch_OnFindCallback> Callback);

private:
    using FFindCall = TSessionsCall<TAV_SessionSearch_FindCallbackInfo>;

    TWeakPointer<FVaveRazidPlatform> Owner;
    TArray<TSharedPointer<FSessionDetails>> Results;
    uint8 SearchState = SearchState_Idle;
    TOptionalValue<FWideString> SessionId;
    TOptionalValue<FProductUserId> TargetUserId;
    FSessionSearchFilter Filter;
};

// A new idle search holding the platform weakly.
TSharedPointer<FSessionSearch> MakeSharedSessionSearch(const TSharedPointer<FVaveRazidPlatform>& Platform);
} // namespace Vell::Tarnwick
