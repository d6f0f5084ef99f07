/// \file The session search: its setters' checks, Find's checks and choice of route, the filter request and the
/// completion that turns the backend's documents into results.
#include "Sdk/Services/Sessions/SessionSearch.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/RateLimiter.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Sessions/SessionDetails.h"
#include "Sdk/Services/Sessions/SessionTasks.h"
#include "Sdk/Services/Sessions/SessionsUsage.h"

#include <cmath>
#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* SetSessionIdApi = u"TAV_SessionSearch_SetSessionId";
constexpr const char16_t* SetTargetUserIdApi = u"TAV_SessionSearch_SetTargetUserId";
constexpr const char16_t* SetParameterApi = u"TAV_SessionSearch_SetParameter";
constexpr const char16_t* RemoveParameterApi = u"TAV_SessionSearch_RemoveParameter";
constexpr const char16_t* SetMaxResultsApi = u"TAV_SessionSearch_SetMaxResults";
constexpr const char16_t* FindApi = u"TAV_SessionSearch_Find";
constexpr const char16_t* CountApi = u"TAV_SessionSearch_GetSearchResultCount";
constexpr const char16_t* CopyApi = u"TAV_SessionSearch_CopySearchResultByIndex";
constexpr uint32 MaxSearchResults = 200;
constexpr const char16_t* InProgressLine =
    u"Session search is already in progress, wait for the call to complete before changing parameters.";

bool IsEmptyText(const char* Text)
{
    return Text == nullptr || *Text == '\0';
}
} // namespace

bool FSessionSearchFilter::IsEmpty() const
{
    return Parameters.Num() == 0 && !MinSlotsAvailable.IsSet() && !EmptyOnly.IsSet() && !NonEmptyOnly.IsSet();
}

FFilterRequestModel BuildFilterRequest(const FSessionSearchFilter& Filter)
{
    FFilterRequestModel Body;
    if (Filter.MinSlotsAvailable.IsSet())
        Body.OpenPlayersRequired = Filter.MinSlotsAvailable.GetValue();
    if (Filter.EmptyOnly.IsSet() && Filter.EmptyOnly.GetValue())
        Body.MaxCurrentPlayers = 0;
    else if (Filter.NonEmptyOnly.IsSet() && Filter.NonEmptyOnly.GetValue())
        Body.MinCurrentPlayers = 1;
    Body.MaxResults = int32(Filter.MaxResults);
    AppendSearchCriteria(Filter.Parameters, LogTAVSessions, Body);
    return Body;
}

// ---- The search ---------------------------------------------------------------------------------------------------

FSessionSearch::FSessionSearch(TWeakPointer<FVaveRazidPlatform> InOwner) : Owner(std::move(InOwner)) {}

FSessionSearch::~FSessionSearch() = default;

TAV_EResult FSessionSearch::SetSessionId(const TAV_SessionSearch_SetSessionIdOptions* Options)
{
    const FSessionsUsageCall Call(Owner, SessionsUsageComponent, SetSessionIdApi);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVSessions))
        return TAV_IncompatibleVersion;
    if (IsEmptyText(Options->SessionId))
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    if (SearchState == SearchState_InProgress)
    {
        TAV_LOG(LogTAVSessions, Error, InProgressLine);
        Call.Record(EUsageOutcome::Failure);
        return TAV_AlreadyPending;
    }
    SessionId = WideFromUtf8(Options->SessionId);
    return TAV_Success;
}

TAV_EResult FSessionSearch::SetTargetUserId(const TAV_SessionSearch_SetTargetUserIdOptions* Options)
{
    const FSessionsUsageCall Call(Owner, SessionsUsageComponent, SetTargetUserIdApi);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVSessions))
        return TAV_IncompatibleVersion;
    if (Options->TargetUserId == nullptr)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    if (SearchState == SearchState_InProgress)
    {
        TAV_LOG(LogTAVSessions, Error, InProgressLine);
        Call.Record(EUsageOutcome::Failure);
        return TAV_AlreadyPending;
    }
    TargetUserId = FProductUserId{Options->TargetUserId};
    return TAV_Success;
}

TAV_EResult FSessionSearch::SetParameter(const TAV_SessionSearch_SetParameterOptions* Options)
{
    const FSessionsUsageCall Call(Owner, SessionsUsageComponent, SetParameterApi);
    auto Refuse = [&Call](TAV_EResult Code)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return Code;
    };
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVSessions))
        return TAV_IncompatibleVersion;
    const TAV_Sessions_AttributeData* Data = Options->Parameter;
    if (Data == nullptr)
        return TAV_InvalidParameters;
    if (!Call.CheckVersion(u"TAV_Sessions_AttributeData", Data->ApiVersion, 1, 1, LogTAVSessions))
        return TAV_IncompatibleVersion;
    if (IsEmptyText(Data->Key))
        return Refuse(TAV_InvalidParameters);
    int32 Comparison = 0;
    std::memcpy(&Comparison, &Options->ComparisonOp, sizeof(Comparison));
    if (Comparison == SearchComparison_OneOf || Comparison == SearchComparison_NotOneOf)
    {
        TAV_LOG(LogTAVSessions, Warning, u"Container operation not supported yet.");
        return Refuse(TAV_NotImplemented);
    }
    if (SearchState == SearchState_InProgress)
    {
        TAV_LOG(LogTAVSessions, Error, InProgressLine);
        Call.Record(EUsageOutcome::Failure);
        return TAV_AlreadyPending;
    }
    int32 ValueType = 0;
    std::memcpy(&ValueType, &Data->ValueType, sizeof(ValueType));
    FWideString Key = WideFromUtf8(Data->Key);
    const bool bEmptyOnly = Key.EqualsIgnoreCase(u"emptyonly");
    if (bEmptyOnly || Key.EqualsIgnoreCase(u"nonemptyonly"))
    {
        if (ValueType != int32(EAttributeKind::Bool))
            return Refuse(TAV_InvalidParameters);
        (bEmptyOnly ? Filter.EmptyOnly : Filter.NonEmptyOnly) = Data->Value.AsBool != 0;
        return TAV_Success;
    }
    if (Key.EqualsIgnoreCase(u"minslotsavailable"))
    {
        if (ValueType != int32(EAttributeKind::Int64))
            return Refuse(TAV_InvalidParameters);
        Filter.MinSlotsAvailable = int32(uint32(uint64(Data->Value.AsInt64)));
        return TAV_Success;
    }
    if (!ComparisonSuitsType(Comparison, ValueType))
    {
        TAV_LOG(LogTAVSessions, Log, u"Comparison operation and parameter type are incompatible");
        return Refuse(TAV_InvalidParameters);
    }
    FAttributeValue Value;
    if (const TAV_EResult Code = FAttributeValue::FromApiAttributeData(*Data, Value); Code != TAV_Success)
        return Refuse(Code);
    // A NaN or infinite number matches nothing and cannot be written as JSON.
    if (Value.GetKind() == EAttributeKind::Double && !std::isfinite(Value.DoubleValue))
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter TAV_SessionSearch_SetParameterOptions.Parameter reason: the double is not finite");
        return Refuse(TAV_InvalidParameters);
    }
    if (Comparison == SearchComparison_Distance)
    {
        if (Filter.DistanceKey.IsSet() && !Filter.DistanceKey.GetValue().EqualsIgnoreCase(Key))
        {
            TAV_LOG(LogTAVSessions, Log, u"Replacing distance query %s with new value %s",
                    *Filter.DistanceKey.GetValue(), *Key);
            Filter.Parameters.Remove(FSearchParameterKey{Filter.DistanceKey.GetValue(), SearchComparison_Distance});
            Filter.DistanceKey.Reset();
        }
        Filter.DistanceKey = Key;
    }
    // A present entry takes the new key's letter case and value in its own slot.
    Filter.Parameters.Add(FSearchParameterKey{std::move(Key), Comparison}, std::move(Value));
    return TAV_Success;
}

TAV_EResult FSessionSearch::RemoveParameter(const TAV_SessionSearch_RemoveParameterOptions* Options)
{
    const FSessionsUsageCall Call(Owner, SessionsUsageComponent, RemoveParameterApi);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVSessions))
        return TAV_IncompatibleVersion;
    if (IsEmptyText(Options->Key))
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    int32 Comparison = 0;
    std::memcpy(&Comparison, &Options->ComparisonOp, sizeof(Comparison));
    if (Filter.Parameters.Remove(FSearchParameterKey{WideFromUtf8(Options->Key), Comparison}) == 0)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_NotFound;
    }
    return TAV_Success;
}

TAV_EResult FSessionSearch::StoreMaxResults(uint32 MaxResults)
{
    if (MaxResults > MaxSearchResults)
        return TAV_InvalidParameters;
    Filter.MaxResults = MaxResults;
    return TAV_Success;
}

TAV_EResult FSessionSearch::SetMaxResults(const TAV_SessionSearch_SetMaxResultsOptions* Options)
{
    const FSessionsUsageCall Call(Owner, SessionsUsageComponent, SetMaxResultsApi);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVSessions))
        return TAV_IncompatibleVersion;
    const TAV_EResult Code = StoreMaxResults(Options->MaxSearchResults);
    if (Code != TAV_Success)
        Call.Record(EUsageOutcome::InvalidUsage);
    return Code;
}

void FSessionSearch::Find(const TAV_SessionSearch_FindOptions* Options, void* ClientData,
                          TGameFunction<TAV_SessionSearch_OnFindCallback> Callback)
{
    // A handle kept past its platform's release: no tick will come to post to, so the frame answers at once.
    const FFindCall Call(Owner, SessionsUsageComponent, FindApi, ClientData, Callback);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Call.PinPlatform();
    if (!Pinned)
        return;
    // Every refusal reaches the game on a later tick while the search lives, as its outcomes do.
    auto Refuse = [&](const char16_t* Line, EUsageOutcome Outcome, TAV_EResult Code)
    {
        if (Line)
            TAV_LOG(LogTAVSessions, Error, Line);
        Call.Record(Outcome);
        Call.PostWhileHeld(GetWeakSelf(), Code);
    };
    const int32 Version = Options->ApiVersion;
    // The usage call's check only counts: the refusal, too, waits for its tick and for the search to live.
    if (!Call.FSessionsUsageCall::CheckVersion(Version, 1, 2, LogTAVSessions))
        return Call.PostWhileHeld(GetWeakSelf(), TAV_IncompatibleVersion);
    const bool bFilter = !Filter.IsEmpty();
    if (!SessionId.IsSet() && !TargetUserId.IsSet() && !bFilter)
        return Refuse(u"Search query is empty, search invalid.", EUsageOutcome::InvalidUsage, TAV_InvalidParameters);
    if (SessionId.IsSet() && TargetUserId.IsSet())
        return Refuse(u"Both session id and target user id cannot be set in the same search query.",
                      EUsageOutcome::InvalidUsage, TAV_InvalidParameters);
    if (bFilter && (SessionId.IsSet() || TargetUserId.IsSet()))
        return Refuse(u"Search parameters cannot be set when a specific target user or session id has also been set.",
                      EUsageOutcome::InvalidUsage, TAV_InvalidParameters);
    const bool bServer = Pinned->IsServer();
    const FProductUserId LocalUser = Version >= 2 ? FProductUserId{Options->LocalUserId} : FProductUserId();
    const bool bForUser = Version >= 2 && !bServer;
    if (Version >= 2)
    {
        if (!bServer)
        {
            if (const TAV_EResult Code = CheckConnectUserLoggedIn(Pinned, LocalUser); Code != TAV_Success)
                return Refuse(nullptr, EUsageOutcome::InvalidUsage, Code);
        }
        else if (TargetUserId.IsSet())
        {
            return Refuse(u"Servers cannot search for sessions by user id.", EUsageOutcome::InvalidUsage,
                          TAV_InvalidParameters);
        }
    }
    if (SearchState == SearchState_InProgress)
        return Refuse(u"Session search is already in progress, wait for the call to complete before requerying.",
                      EUsageOutcome::Failure, TAV_AlreadyPending);
    const TSharedPointer<FRateLimiter> Limiter = Pinned->GetComponent<FRateLimiter>();
    float Seconds = 0.0f;
    if (!Limiter || !Limiter->Check(FWideString(SessionsUsageComponent), FWideString(u"FindSession"), 1, true, Seconds))
        return Refuse(u"Session search has been called too frequently.", EUsageOutcome::Throttled, TAV_TooManyRequests);

    Results.Empty();
    SearchState = SearchState_InProgress;
    FTaskManager* Manager = Pinned->GetTaskManager();
    auto File = [&](const TSharedPointer<FSdkTask>& Task)
    {
        if (!Manager)
            return;
        if (bForUser)
            Manager->AddConnectAuthTaskForKey(Task, LocalUser);
        else
            Manager->AddClientAuthTask(Task);
    };
    using FModels = TArray<FSessionModel*>;
    // The completions are handed their posted result to take apart: the documents move into the results.
    auto ListCompletion = [Weak = GetWeakSelf(), ClientData, Callback](TWebResult<TArray<FSessionModel>>* Result)
    {
        const TSharedPointer<FSessionSearch> Self = Weak.Pin();
        if (!Self)
            return;
        FModels Models;
        if (Result->IsValue())
        {
            for (FSessionModel& Model : Result->GetValue())
                Models.Add(&Model);
        }
        Self->CompleteFind(static_cast<TAV_EResult>(Result->GetResultCode()), Models, ClientData, Callback);
    };
    auto FilterTask = [&](const FSessionSearchFilter& With) {
        File(MakeFindSessionsTask(Owner, BuildFilterRequest(With),
                                  FFindSessionsTask::FTakingCompletion(ListCompletion)));
    };

    if (SessionId.IsSet())
    {
        File(MakeFindSessionByIdTask(
            Owner, SessionId.GetValue(),
            FFindSessionByIdTask::FTakingCompletion(
                [Weak = GetWeakSelf(), ClientData, Callback](FFindSessionByIdTask::FResult* Result)
                {
                    const TSharedPointer<FSessionSearch> Self = Weak.Pin();
                    if (!Self)
                        return;
                    FModels Models;
                    TAV_EResult Code = static_cast<TAV_EResult>(Result->GetResultCode());
                    if (Result->IsValue())
                        Models.Add(&Result->GetValue().PublicData);
                    else if (Code == TAV_Sessions_NotAllowed)
                        Code = TAV_Success; // a session this user may not read is no result, not a failure
                    Self->CompleteFind(Code, Models, ClientData, Callback);
                })));
        return;
    }
    if (TargetUserId.IsSet())
    {
        const FProductUserId Target = TargetUserId.GetValue();
        if (!bForUser || Target == LocalUser)
        {
            File(MakeFindSessionByUserIdTask(Owner, Target,
                                             FFindSessionByUserIdTask::FTakingCompletion(ListCompletion)));
            return;
        }
        // Another player's sessions: the filter route with that player among the public players.
        FSessionSearchFilter ByPlayer;
        FWideString TargetText;
        FAccountIdRegistry::GetProductUserIdText(Target.Handle, TargetText);
        ByPlayer.Parameters.Add(FSearchParameterKey{FWideString(u"publicPlayers"), SearchComparison_OneOf},
                                FAttributeValue::MakeString(std::move(TargetText)));
        ByPlayer.MaxResults = Filter.MaxResults;
        FilterTask(ByPlayer);
        return;
    }
    FilterTask(Filter);
}

void FSessionSearch::CompleteFind(TAV_EResult Result, const TArray<FSessionModel*>& Models, void* ClientData,
                                  TGameFunction<TAV_SessionSearch_OnFindCallback> Callback)
{
    const FFindCall Call(Owner, SessionsUsageComponent, FindApi, ClientData, Callback);
    if (Result == TAV_OperationWillRetry)
        return Call.PostWhileHeld(GetWeakSelf(), Result);
    if (Result == TAV_Success)
    {
        Results.Reserve(Results.Num() + Models.Num());
        for (FSessionModel* Model : Models)
        {
            const TSharedPointer<FSessionDetails> Details = MakeShared<FSessionDetails>();
            ApplyBackendSessionToDetails(std::move(*Model), *Details);
            Results.Add(Details);
        }
        SearchState = SearchState_Complete;
        Call.Record(EUsageOutcome::Success);
    }
    else if (Result == TAV_NotFound)
    {
        SearchState = SearchState_Complete;
        Call.Record(EUsageOutcome::Success);
    }
    else
    {
        SearchState = SearchState_Failed;
        Call.Record(EUsageOutcome::Failure);
    }
    Call.PostWhileHeld(GetWeakSelf(), Result);
}

uint32 FSessionSearch::GetSearchResultCount(const TAV_SessionSearch_GetSearchResultCountOptions* Options) const
{
    const FSessionsUsageCall Call(Owner, SessionsUsageComponent, CountApi);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVSessions))
        return 0;
    if (SearchState != SearchState_Complete)
    {
        TAV_LOG(LogTAVSessions, Warning, u"Search is not complete, unable to get result count");
        Call.Record(EUsageOutcome::InvalidUsage);
        return 0;
    }
    return uint32(Results.Num());
}

TAV_EResult FSessionSearch::CopySearchResultByIndex(const TAV_SessionSearch_CopySearchResultByIndexOptions* Options,
                                                    TAV_HSessionDetails* OutSessionHandle) const
{
    const FSessionsUsageCall Call(Owner, SessionsUsageComponent, CopyApi);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVSessions))
        return TAV_IncompatibleVersion;
    if (SearchState != SearchState_Complete)
    {
        TAV_LOG(LogTAVSessions, Warning, u"Search is not complete, unable to get search result");
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_InvalidState;
    }
    const int32 Index = int32(Options->SessionIndex);
    if (Index < 0 || Index >= Results.Num())
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_NotFound;
    }
    // The results never change once the search completed (a new search makes new ones), so the handle shares the
    // result instead of copying its attributes.
    *OutSessionHandle = MakeSharedSessionDetailsHandle(Results[Index]);
    return TAV_Success;
}

TSharedPointer<FSessionSearch> MakeSharedSessionSearch(const TSharedPointer<FVaveRazidPlatform>& Platform)
{
    return MakeShared<FSessionSearch>(TWeakPointer<FVaveRazidPlatform>(Platform));
}
} // namespace Vell::Tarnwick
