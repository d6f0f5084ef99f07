/// \file FLobbySearch, the LobbySearch handle's object: a search by lobby id, by target user or by a query of
/// parameters, its checks, the "FilterLobbies" body it sends, its two list tasks and the lobby records it keeps as
/// results.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Core/Platform/GameCalls.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Services/Lobby/LobbyClient.h"
#include "Sdk/Services/Lobby/LobbyDetails.h"
#include "Sdk/Services/Lobby/LobbyLookupTasks.h"
#include "Sdk/Services/Lobby/SearchCriteria.h"
#include "Sdk/WebApi/Lobby/LobbyWebApi.h"
#include "tav_lobbysearch.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
// The search parameters; copied whole into the task when a query search starts.
struct FLobbySearchQuery
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<int32> MinCurrentMembers;
    TOptionalValue<int32> MinSlotsAvailable;
    FSearchParameterMap Parameters;
    TOptionalValue<FWideString> DistanceKey;
    int32 MaxResults = 1;

    // No parameter and neither minimum; MaxResults does not count.
    bool IsEmpty() const { return Parameters.Num() == 0 && !MinCurrentMembers.IsSet() && !MinSlotsAvailable.IsSet(); }
};

// The "FilterLobbies" body of a query, with a Warning in LogTAVLobby for each parameter it cannot send.
FFilterRequestModel BuildLobbyFilterRequest(const FLobbySearchQuery& Query);

// The lobby documents of a list answer that belong to Deployment (ASCII case ignored), in answer order.
TArray<FLobbyModel> KeepDeploymentLobbies(TArray<FLobbyPublicDataModel>&& Lobbies, const FWideString& Deployment);

// What both list tasks do with a list answer: keep the lobbies of the platform's deployment, or end with the error
// (a will-retry answer is passed on and the task keeps running).
class FLobbyListTask : public TLobbyLookupTask<TArray<FLobbyModel>>
{
public:
    using TLobbyLookupTask::TLobbyLookupTask;
    void TakeAnswer(TWebResult<FLobbyListModel>& Outcome);

protected:
    TWebOperationCompletion<FLobbyListModel> AnswerCompletion();
};

// "FindLobbiesTask": FilterLobbies with the query's body for the platform's deployment.
class FFindLobbiesTask final : public FLobbyListTask
{
public:
    FFindLobbiesTask(TWeakPointer<FVaveRazidPlatform> InOwner, FProductUserId InLocalUser, FLobbySearchQuery InQuery,
                     FCompletion&& InCompletion)
        : FLobbyListTask(std::move(InOwner), InLocalUser, std::move(InCompletion)), Query(std::move(InQuery))
    {
    }
    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"FindLobbiesTask"; }

private:
    FLobbySearchQuery Query;
};

// "FindLobbyByUserIdTask": FindPlayerLobbies for the user, no body.
class FFindLobbyByUserIdTask final : public FLobbyListTask
{
public:
    FFindLobbyByUserIdTask(TWeakPointer<FVaveRazidPlatform> InOwner, FProductUserId InLocalUser,
                           FProductUserId InTarget, FCompletion&& InCompletion)
        : FLobbyListTask(std::move(InOwner), InLocalUser, std::move(InCompletion)), Target(InTarget)
    {
    }
    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"FindLobbyByUserIdTask"; }

private:
    FProductUserId Target;
};

/// The object behind a LobbySearch handle, shared by the game's handles, the Lobby client (its user's latest
/// completed search) and, weakly, the running task's completion: once the handles and the client's reference are
/// gone the completion does nothing and the game is not called. Game thread only.
class FLobbySearch : public FLobbySearchOwnerPlatforms, public TSharedSelf<FLobbySearch>
{
public:
    enum ESearchState : uint8
    {
        SearchState_Idle = 0,
        SearchState_InProgress = 1,
        SearchState_Complete = 2,
        SearchState_Failed = 3,
    };

    explicit FLobbySearch(TWeakPointer<FVaveRazidPlatform> InOwner);
    ~FLobbySearch() override;

    void Find(const TAV_LobbySearch_FindOptions* Options, void* ClientData,
              TGameFunction<TAV_LobbySearch_OnFindCallback> Callback);
    TAV_EResult SetLobbyId(const TAV_LobbySearch_SetLobbyIdOptions* Options);
    TAV_EResult SetTargetUserId(const TAV_LobbySearch_SetTargetUserIdOptions* Options);
    TAV_EResult SetParameter(const TAV_LobbySearch_SetParameterOptions* Options);
    TAV_EResult RemoveParameter(const TAV_LobbySearch_RemoveParameterOptions* Options);
    // Above 200 TAV_InvalidParameters; no version check and no usage record (the creation path).
    TAV_EResult StoreMaxResults(uint32 MaxResults);
    TAV_EResult SetMaxResults(const TAV_LobbySearch_SetMaxResultsOptions* Options);
    uint32 GetSearchResultCount(const TAV_LobbySearch_GetSearchResultCountOptions* Options) const;
    TAV_EResult CopySearchResultByIndex(const TAV_LobbySearch_CopySearchResultByIndexOptions* Options,
                                        TAV_HLobbyDetails* OutLobbyDetailsHandle) const;

    const TOptionalValue<FWideString>& GetTargetLobbyId() const { return TargetLobbyId; }
    const TOptionalValue<FProductUserId>& GetTargetUserId() const { return TargetUserId; }
    const FLobbySearchQuery& GetQuery() const { return Query; }
    // The owner's platform of the first result the user owns; unset when none.
    TOptionalValue<int32> FindOwnerPlatform(FProductUserId Owner) const override;

    uint8 GetSearchState() const { return SearchState; }
    const TArray<TSharedPointer<FLobbyDetails>>& GetResults() const { return Results; }
    // The end of a search: the documents (already of this deployment) become the results. Game thread; public for
    // the completions and for driving the reader without a backend.
    void CompleteFind(TAV_EResult Result, FProductUserId LocalUser, const TArray<FLobbyModel>* Lobbies,
                      void* ClientData, TGameFunction<TAV_LobbySearch_OnFindCallback> Callback);

private:
    // Find's frame: its answer has no fields but the result, and counts in the lobby's usage metrics.
    using FFindCall = TComponentCall<TAV_LobbySearch_FindCallbackInfo, FLobbyUsageMetrics>;
    TUsageCall<FLobbyUsageMetrics> UsageCall(const char16_t* ApiName) const;
    void Record(const char16_t* ApiName, EUsageOutcome Outcome) const;

    TWeakPointer<FVaveRazidPlatform> OwningPlatform;
    TArray<TSharedPointer<FLobbyDetails>> Results;
    uint8 SearchState = SearchState_Idle;
    TOptionalValue<FWideString> TargetLobbyId;
    TOptionalValue<FProductUserId> TargetUserId;
    FLobbySearchQuery Query;
};
} // namespace Vell::Tarnwick
