/// \file The lobby search: its setters' checks, Find's checks and choice of route, the "FilterLobbies" body, the two
/// list tasks and the completion that turns lobby documents into results; and the Lobby client's calls that create
/// a search or hand out a LobbyDetails handle.
#include "Sdk/Services/Lobby/LobbySearch.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/ObjectHandle.h"
#include "Sdk/Platform/RateLimiter.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/Lobby/LobbyRecordReader.h"
#include "Sdk/Services/Lobby/LobbyUsage.h"

#include <cmath>
#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
constexpr const char16_t* ComponentName = u"LobbyClient";
constexpr const char16_t* FindApi = u"TAV_LobbySearch_Find";
constexpr const char16_t* SetLobbyIdApi = u"TAV_LobbySearch_SetLobbyId";
constexpr const char16_t* SetTargetUserIdApi = u"TAV_LobbySearch_SetTargetUserId";
constexpr const char16_t* SetParameterApi = u"TAV_LobbySearch_SetParameter";
constexpr const char16_t* RemoveParameterApi = u"TAV_LobbySearch_RemoveParameter";
constexpr const char16_t* SetMaxResultsApi = u"TAV_LobbySearch_SetMaxResults";
constexpr const char16_t* CountApi = u"TAV_LobbySearch_GetSearchResultCount";
constexpr const char16_t* CopyApi = u"TAV_LobbySearch_CopySearchResultByIndex";
constexpr const char16_t* CreateSearchApi = u"TAV_Lobby_CreateLobbySearch";
constexpr const char16_t* CopyDetailsApi = u"TAV_Lobby_CopyLobbyDetailsHandle";
constexpr uint32 MaxSearchResults = 200;
constexpr const char16_t* InProgressLine =
    u"Lobby search is already in progress, wait for the call to complete before changing parameters.";

bool IsEmptyText(const char* Text)
{
    return Text == nullptr || *Text == '\0';
}

// An enum field read as the int32 it is on the wire, whatever value the game put there.
template <typename EnumType> int32 EnumWord(const EnumType& Field)
{
    int32 Word = 0;
    std::memcpy(&Word, &Field, sizeof(Word));
    return Word;
}

} // namespace

FFilterRequestModel BuildLobbyFilterRequest(const FLobbySearchQuery& Query)
{
    FFilterRequestModel Body;
    AppendSearchCriteria(Query.Parameters, LogTAVLobby, Body);
    Body.OpenPlayersRequired = Query.MinSlotsAvailable;
    Body.MinCurrentPlayers = Query.MinCurrentMembers;
    Body.MaxResults = Query.MaxResults;
    return Body;
}

TArray<FLobbyModel> KeepDeploymentLobbies(TArray<FLobbyPublicDataModel>&& Lobbies, const FWideString& Deployment)
{
    TArray<FLobbyModel> Kept;
    Kept.Reserve(Lobbies.Num());
    for (FLobbyPublicDataModel& Lobby : Lobbies)
    {
        if (!Lobby.Deployment.EqualsIgnoreCase(Deployment))
            continue;
        FLobbyModel& Model = Kept[Kept.AddDefaulted()];
        Model.PublicData = std::move(Lobby);
    }
    return Kept;
}

// ---- The two list tasks ------------------------------------------------------------------------------------------

void FLobbyListTask::TakeAnswer(TWebResult<FLobbyListModel>& Outcome)
{
    if (TakeError(Outcome))
        return;
    const TSharedPointer<FVaveRazidPlatform> Platform = Owner.Pin();
    if (!Platform)
        return End(FResult::FromResultCode(TAV_InvalidState));
    End(FResult(KeepDeploymentLobbies(std::move(Outcome.GetValue().Sessions), Platform->GetDeploymentId())));
}

TWebOperationCompletion<FLobbyListModel> FLobbyListTask::AnswerCompletion()
{
    return TWebOperationCompletion<FLobbyListModel>(
        [Weak = GetWeakSelf()](TWebResult<FLobbyListModel>& Outcome)
        {
            TSharedPointer<FSdkTask> Pin;
            if (FLobbyListTask* Self = PinTask<FLobbyListTask>(Weak, Pin))
                Self->TakeAnswer(Outcome);
        });
}

TAV_EResult FFindLobbiesTask::Execute()
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
    {
        FFilterLobbiesParams Params;
        Params.Deployment = Pinned->GetDeploymentId();
        Params.Body = BuildLobbyFilterRequest(Query);
        Request = LobbyWebApi::FilterLobbies(*Pinned, Params, AnswerCompletion());
    }
    return Started();
}

TAV_EResult FFindLobbyByUserIdTask::Execute()
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
    {
        FFindPlayerLobbiesParams Params;
        Params.Deployment = Pinned->GetDeploymentId();
        Params.Puid = Target;
        Request = LobbyWebApi::FindPlayerLobbies(*Pinned, Params, AnswerCompletion());
    }
    return Started();
}

// ---- The search ---------------------------------------------------------------------------------------------------

FLobbySearch::FLobbySearch(TWeakPointer<FVaveRazidPlatform> InOwner) : OwningPlatform(std::move(InOwner)) {}

FLobbySearch::~FLobbySearch() = default;

TUsageCall<FLobbyUsageMetrics> FLobbySearch::UsageCall(const char16_t* ApiName) const
{
    return TUsageCall<FLobbyUsageMetrics>(OwningPlatform, ComponentName, ApiName);
}

void FLobbySearch::Record(const char16_t* ApiName, EUsageOutcome Outcome) const
{
    UsageCall(ApiName).Record(Outcome);
}

TAV_EResult FLobbySearch::SetLobbyId(const TAV_LobbySearch_SetLobbyIdOptions* Options)
{
    if (!UsageCall(SetLobbyIdApi).CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
        return TAV_IncompatibleVersion;
    if (IsEmptyText(Options->LobbyId))
    {
        Record(SetLobbyIdApi, EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    if (SearchState == SearchState_InProgress)
    {
        TAV_LOG(LogTAVLobby, Error, InProgressLine);
        Record(SetLobbyIdApi, EUsageOutcome::Failure);
        return TAV_AlreadyPending;
    }
    TargetLobbyId = WideFromUtf8(Options->LobbyId);
    return TAV_Success;
}

TAV_EResult FLobbySearch::SetTargetUserId(const TAV_LobbySearch_SetTargetUserIdOptions* Options)
{
    if (!UsageCall(SetTargetUserIdApi).CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
        return TAV_IncompatibleVersion;
    if (Options->TargetUserId == nullptr)
    {
        Record(SetTargetUserIdApi, EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    if (SearchState == SearchState_InProgress)
    {
        TAV_LOG(LogTAVLobby, Error, InProgressLine);
        Record(SetTargetUserIdApi, EUsageOutcome::Failure);
        return TAV_AlreadyPending;
    }
    TargetUserId = FProductUserId{Options->TargetUserId};
    return TAV_Success;
}

TAV_EResult FLobbySearch::SetParameter(const TAV_LobbySearch_SetParameterOptions* Options)
{
    auto Refuse = [this](TAV_EResult Code)
    {
        Record(SetParameterApi, EUsageOutcome::InvalidUsage);
        return Code;
    };
    const TUsageCall<FLobbyUsageMetrics> Call = UsageCall(SetParameterApi);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
        return TAV_IncompatibleVersion;
    const TAV_Lobby_AttributeData* Data = Options->Parameter;
    if (Data == nullptr)
        return TAV_InvalidParameters;
    if (!Call.CheckVersion(u"TAV_Lobby_AttributeData", Data->ApiVersion, 1, 1, LogTAVLobby))
        return TAV_IncompatibleVersion;
    if (IsEmptyText(Data->Key))
        return Refuse(TAV_InvalidParameters);
    const int32 Comparison = EnumWord(Options->ComparisonOp);
    if (Comparison == SearchComparison_OneOf || Comparison == SearchComparison_NotOneOf)
    {
        TAV_LOG(LogTAVLobby, Warning, u"Container operation not supported yet.");
        return Refuse(TAV_NotImplemented);
    }
    if (SearchState == SearchState_InProgress)
    {
        TAV_LOG(LogTAVLobby, Error, InProgressLine);
        Record(SetParameterApi, EUsageOutcome::Failure);
        return TAV_AlreadyPending;
    }
    FWideString Key = WideFromUtf8(Data->Key);
    auto Fail = [&](TAV_EResult Code)
    {
        Record(SetParameterApi, EUsageOutcome::InvalidUsage);
        TAV_LOG(LogTAVLobby, Log, u"TAV_LobbySearch_SetParameter failed for %s", *Key);
        return Code;
    };
    const int32 ValueType = EnumWord(Data->ValueType);
    const bool bMinMembers = Key.EqualsIgnoreCase(u"mincurrentmembers");
    if (bMinMembers || Key.EqualsIgnoreCase(u"minslotsavailable"))
    {
        if (ValueType != int32(EAttributeKind::Int64))
            return Fail(TAV_InvalidParameters);
        // The low 32 bits, as the service reads an int32.
        (bMinMembers ? Query.MinCurrentMembers : Query.MinSlotsAvailable) = int32(uint32(uint64(Data->Value.AsInt64)));
        return TAV_Success;
    }
    if (!ComparisonSuitsType(Comparison, ValueType))
    {
        TAV_LOG(LogTAVLobby, Log, u"Comparison operation and parameter type are incompatible");
        return Fail(TAV_InvalidParameters);
    }
    FAttributeValue Value;
    if (const TAV_EResult Code = FAttributeValue::FromApiAttributeData(*Data, Value); Code != TAV_Success)
        return Fail(Code);
    // A NaN or infinite number matches nothing and cannot be written as JSON.
    if (Value.GetKind() == EAttributeKind::Double && !std::isfinite(Value.DoubleValue))
    {
        TAV_LOG(LogTAVLobby, Error,
                u"Invalid parameter TAV_LobbySearch_SetParameterOptions.Parameter reason: the double is not finite");
        return Fail(TAV_InvalidParameters);
    }
    if (Comparison == SearchComparison_Distance)
    {
        if (Query.DistanceKey.IsSet() && !Query.DistanceKey.GetValue().EqualsIgnoreCase(Key))
        {
            TAV_LOG(LogTAVLobby, Log, u"Replacing distance query %s with new value %s", *Query.DistanceKey.GetValue(),
                    *Key);
            Query.Parameters.Remove(FSearchParameterKey{Query.DistanceKey.GetValue(), SearchComparison_Distance});
            Query.DistanceKey.Reset();
        }
        Query.DistanceKey = Key;
    }
    Query.Parameters.Add(FSearchParameterKey{std::move(Key), Comparison}, std::move(Value));
    return TAV_Success;
}

TAV_EResult FLobbySearch::RemoveParameter(const TAV_LobbySearch_RemoveParameterOptions* Options)
{
    if (!UsageCall(RemoveParameterApi).CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
        return TAV_IncompatibleVersion;
    if (IsEmptyText(Options->Key))
    {
        Record(RemoveParameterApi, EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    if (Query.Parameters.Remove(FSearchParameterKey{WideFromUtf8(Options->Key), EnumWord(Options->ComparisonOp)}) == 0)
    {
        Record(RemoveParameterApi, EUsageOutcome::InvalidUsage);
        return TAV_NotFound;
    }
    return TAV_Success;
}

TAV_EResult FLobbySearch::StoreMaxResults(uint32 MaxResults)
{
    if (MaxResults > MaxSearchResults)
        return TAV_InvalidParameters;
    Query.MaxResults = int32(MaxResults);
    return TAV_Success;
}

TAV_EResult FLobbySearch::SetMaxResults(const TAV_LobbySearch_SetMaxResultsOptions* Options)
{
    if (!UsageCall(SetMaxResultsApi).CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
        return TAV_IncompatibleVersion;
    const TAV_EResult Code = StoreMaxResults(Options->MaxResults);
    if (Code != TAV_Success)
        Record(SetMaxResultsApi, EUsageOutcome::InvalidUsage);
    return Code;
}

void FLobbySearch::Find(const TAV_LobbySearch_FindOptions* Options, void* ClientData,
                        TGameFunction<TAV_LobbySearch_OnFindCallback> Callback)
{
    // A handle kept past its platform's release: no tick will come to post to, so the frame answers at once.
    const FFindCall Call(OwningPlatform, ComponentName, FindApi, ClientData, Callback);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Call.PinPlatform();
    if (!Pinned)
        return;
    auto Refuse = [&](const char16_t* Line, EUsageOutcome Outcome, TAV_EResult Code)
    {
        if (Line)
            TAV_LOG(LogTAVLobby, Error, Line);
        Call.Finish(Outcome, Code);
    };
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
        return;
    if (TargetLobbyId.IsSet() && TargetUserId.IsSet())
        return Refuse(u"Both lobby id and target user id cannot be set in the same search query.",
                      EUsageOutcome::InvalidUsage, TAV_InvalidParameters);
    const bool bQuery = !Query.IsEmpty();
    if (!TargetLobbyId.IsSet() && !TargetUserId.IsSet() && !bQuery)
        return Refuse(u"Search query is empty, search invalid.", EUsageOutcome::InvalidUsage, TAV_InvalidParameters);
    if (bQuery && (TargetLobbyId.IsSet() || TargetUserId.IsSet()))
        return Refuse(u"Search parameters cannot be set when a specific target user or lobby id has also been set.",
                      EUsageOutcome::InvalidUsage, TAV_InvalidParameters);
    const FProductUserId LocalUser{Options->LocalUserId};
    if (!Call.Check(CheckConnectUserLoggedIn(Pinned, LocalUser)))
        return;
    if (SearchState == SearchState_InProgress)
        return Refuse(u"Lobby search is already in progress, wait for the call to complete before requerying.",
                      EUsageOutcome::Failure, TAV_AlreadyPending);
    const TSharedPointer<FRateLimiter> Limiter = Pinned->GetComponent<FRateLimiter>();
    float Seconds = 0.0f;
    const FWideString Operation(TargetLobbyId.IsSet() ? u"GetByLobbyId" : u"FindLobby");
    if (!Limiter || !Limiter->Check(FWideString(ComponentName), Operation, 1, true, Seconds))
        return Refuse(u"Lobby search has been called too frequently.", EUsageOutcome::Throttled, TAV_TooManyRequests);

    FTaskManager* Manager = Pinned->GetTaskManager();
    if (!Manager)
        return Call.Finish(EUsageOutcome::Failure, TAV_InvalidState);
    Results.Empty();
    SearchState = SearchState_InProgress;
    auto ListCompletion =
        [Weak = GetWeakSelf(), LocalUser, ClientData, Callback](const TWebResult<TArray<FLobbyModel>>* Result)
    {
        if (const TSharedPointer<FLobbySearch> Self = Weak.Pin())
            Self->CompleteFind(static_cast<TAV_EResult>(Result->GetResultCode()), LocalUser,
                               Result->IsValue() ? &Result->GetValue() : nullptr, ClientData, Callback);
    };
    auto QueryTask = [&](FLobbySearchQuery&& With)
    {
        Manager->AddConnectAuthTaskForKey(MakeShared<FFindLobbiesTask>(OwningPlatform, LocalUser, std::move(With),
                                                                       FFindLobbiesTask::FCompletion(ListCompletion)),
                                          LocalUser);
    };

    if (TargetLobbyId.IsSet())
    {
        Manager->AddConnectAuthTaskForKey(
            MakeShared<FFindLobbyByIdTask>(
                OwningPlatform, LocalUser, TargetLobbyId.GetValue(),
                FFindLobbyByIdTask::FCompletion(
                    [Weak = GetWeakSelf(), LocalUser, ClientData, Callback](const FFindLobbyByIdTask::FResult* Result)
                    {
                        const TSharedPointer<FLobbySearch> Self = Weak.Pin();
                        if (!Self)
                            return;
                        TArray<FLobbyModel> One;
                        TAV_EResult Code = static_cast<TAV_EResult>(Result->GetResultCode());
                        if (Result->IsValue())
                            One.Add(Result->GetValue());
                        else if (Code == TAV_Lobby_NotAllowed)
                            Code = TAV_Success; // a lobby this user may not read is no result, not a failure
                        Self->CompleteFind(Code, LocalUser, &One, ClientData, Callback);
                    })),
            LocalUser);
        return;
    }
    if (TargetUserId.IsSet())
    {
        const FProductUserId Target = TargetUserId.GetValue();
        if (Target == LocalUser)
        {
            Manager->AddConnectAuthTaskForKey(
                MakeShared<FFindLobbyByUserIdTask>(OwningPlatform, LocalUser, Target,
                                                   FFindLobbyByUserIdTask::FCompletion(ListCompletion)),
                LocalUser);
            return;
        }
        // Another player's lobbies: the filter on the public players.
        FLobbySearchQuery ByPlayer;
        FWideString TargetText;
        FAccountIdRegistry::GetProductUserIdText(Target.Handle, TargetText);
        ByPlayer.Parameters.Add(FSearchParameterKey{FWideString(u"publicPlayers"), SearchComparison_OneOf},
                                FAttributeValue::MakeString(std::move(TargetText)));
        ByPlayer.MaxResults = Query.MaxResults;
        QueryTask(std::move(ByPlayer));
        return;
    }
    QueryTask(FLobbySearchQuery(Query));
}

void FLobbySearch::CompleteFind(TAV_EResult Result, FProductUserId LocalUser, const TArray<FLobbyModel>* Lobbies,
                                void* ClientData, TGameFunction<TAV_LobbySearch_OnFindCallback> Callback)
{
    // Inside the task's completion, so within a tick: the answer is given at once.
    const FFindCall Call(OwningPlatform, ComponentName, FindApi, ClientData, Callback, FFindCall::EAnswer::AtOnce);
    if (Result == TAV_OperationWillRetry)
        return Call.Complete(Result);
    if (Result == TAV_Success)
    {
        const TSharedPointer<FVaveRazidPlatform> Pinned = OwningPlatform.Pin();
        if (Pinned)
        {
            if (const TSharedPointer<FLobbyClient> Client = Pinned->GetComponent<FLobbyClient>())
                Client->RegisterLobbySearch(LocalUser, TSharedPointer<FLobbySearchOwnerPlatforms>(GetWeakSelf().Pin()));
        }
        if (Lobbies)
        {
            Results.Reserve(Lobbies->Num());
            for (const FLobbyModel& Model : *Lobbies)
                Results.Add(MakeSnapshotLobbyDetails(OwningPlatform, LocalUser, Model));
        }
        SearchState = SearchState_Complete;
        Call.Record(EUsageOutcome::Success);
    }
    else
    {
        SearchState = Result == TAV_NotFound ? SearchState_Complete : SearchState_Failed;
        Call.Record(Result == TAV_NotFound ? EUsageOutcome::Success : EUsageOutcome::Failure);
    }
    Call.Complete(Result);
}

uint32 FLobbySearch::GetSearchResultCount(const TAV_LobbySearch_GetSearchResultCountOptions* Options) const
{
    if (!UsageCall(CountApi).CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
        return 0;
    if (SearchState != SearchState_Complete)
    {
        TAV_LOG(LogTAVLobby, Warning, u"Search is not complete, unable to get result count");
        Record(CountApi, EUsageOutcome::InvalidUsage);
        return 0;
    }
    return uint32(Results.Num());
}

TAV_EResult FLobbySearch::CopySearchResultByIndex(const TAV_LobbySearch_CopySearchResultByIndexOptions* Options,
                                                  TAV_HLobbyDetails* OutLobbyDetailsHandle) const
{
    if (!UsageCall(CopyApi).CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
        return TAV_IncompatibleVersion;
    if (SearchState != SearchState_Complete)
    {
        TAV_LOG(LogTAVLobby, Warning, u"Search is not complete, unable to get search result");
        Record(CopyApi, EUsageOutcome::InvalidUsage);
        return TAV_InvalidState;
    }
    const int32 Index = int32(Options->LobbyIndex);
    if (Index < 0 || Index >= Results.Num())
    {
        Record(CopyApi, EUsageOutcome::InvalidUsage);
        return TAV_NotFound;
    }
    *OutLobbyDetailsHandle = MakeLobbyDetailsHandle(Results[Index]);
    return TAV_Success;
}

TOptionalValue<int32> FLobbySearch::FindOwnerPlatform(FProductUserId Owner) const
{
    for (const TSharedPointer<FLobbyDetails>& Result : Results)
    {
        if (Result->GetOwnerUserId() == Owner)
            return TOptionalValue<int32>(Result->OwnerPlatformId);
    }
    return TOptionalValue<int32>();
}

// ---- The Lobby client's search creation and details handles -----------------------------------------------------

TSharedPointer<FLobbySearch> FLobbyClient::MakeLobbySearch() const
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return nullptr;
    return MakeShared<FLobbySearch>(TWeakPointer<FVaveRazidPlatform>(Pinned));
}

TSharedPointer<FLobbyDetails> FLobbyClient::FindPresenceLobby(FProductUserId LocalUser) const
{
    if (const FLobbyMap* Lobbies = LobbiesByLocalUser.Find(LocalUser.Handle))
    {
        for (const auto& Pair : *Lobbies)
        {
            if (Pair.Value->IsPresenceEnabled())
                return Pair.Value;
        }
    }
    return nullptr;
}

TAV_EResult FLobbyClient::CreateLobbySearch(const TAV_Lobby_CreateLobbySearchOptions* Options,
                                            TAV_HLobbySearch* OutHandle)
{
    const TUsageCall<FLobbyUsageMetrics> Call(Platform, LobbyUsageComponent, CreateSearchApi);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
        return TAV_IncompatibleVersion;
    if (Options->MaxResults < 1 || Options->MaxResults > MaxSearchResults)
    {
        TAV_LOG(LogTAVLobby, Error,
                u"Invalid parameter range TAV_Lobby_CreateLobbySearchOptions.MaxResults (%d), expected (%d) to (%d) ",
                int32(Options->MaxResults), 1, int32(MaxSearchResults));
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    const TSharedPointer<FLobbySearch> Search = MakeLobbySearch();
    if (!Search)
        return TAV_InvalidState;
    Search->StoreMaxResults(Options->MaxResults);
    *OutHandle = reinterpret_cast<TAV_HLobbySearch>(MakeObjectHandle<FLobbySearch>(Search));
    return TAV_Success;
}

TAV_EResult FLobbyClient::CopyLobbyDetailsHandle(const TAV_Lobby_CopyLobbyDetailsHandleOptions* Options,
                                                 TAV_HLobbyDetails* OutHandle)
{
    const TUsageCall<FLobbyUsageMetrics> Call(Platform, LobbyUsageComponent, CopyDetailsApi);
    auto Refuse = [&Call](TAV_EResult Result)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return Result;
    };
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVLobby))
        return TAV_IncompatibleVersion;
    if (IsEmptyText(Options->LobbyId))
    {
        TAV_LOG(LogTAVLobby, Error,
                u"Invalid parameter TAV_Lobby_CopyLobbyDetailsHandleOptions.LobbyId reason: cannot be null or empty");
        return Refuse(TAV_InvalidParameters);
    }
    const FProductUserId LocalUser{Options->LocalUserId};
    if (const TAV_EResult Code =
            CheckLobbyUserLogin(Platform.Pin(), u"TAV_Lobby_CopyLobbyDetailsHandleOptions", LocalUser);
        !Call.Check(Code))
        return Code;
    const TSharedPointer<FLobbyDetails> Record = FindLobby(LocalUser, WideFromUtf8(Options->LobbyId));
    if (!Record)
        return Refuse(TAV_NotFound);
    *OutHandle = MakeLobbyDetailsHandle(Record);
    return TAV_Success;
}
} // namespace Vell::Tarnwick
