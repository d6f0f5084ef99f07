/// \file Registering and unregistering players of a named session: the checks in order, the local change made at
/// once (never rolled back), the route (a full update while recovering, the players request with a lock, a local
/// answer without one) and the game's callback with the players lists.
#include "Core/Containers/Array.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Sessions/SessionTasks.h"
#include "Sdk/Services/Sessions/SessionsClient.h"
#include "Sdk/Services/Sessions/SessionsUsage.h"

namespace Vell::Tarnwick
{
namespace
{
constexpr uint32 MaxPlayersPerRegistration = 1000;

TArray<TAV_ProductUserId> Handles(const TArray<FProductUserId>& Ids)
{
    TArray<TAV_ProductUserId> Out;
    Out.Reserve(Ids.Num());
    for (const FProductUserId& Id : Ids)
        Out.Add(Id.Handle);
    return Out;
}
} // namespace

// What registration and unregistration differ in.
struct FSessionsClient::FRegisterOps
{
    using FOptions = TAV_Sessions_RegisterPlayersOptions;
    using FCallback = TGameFunction<TAV_Sessions_OnRegisterPlayersCallback>;
    using FCall = TSessionsCall<TAV_Sessions_RegisterPlayersCallbackInfo>;
    static constexpr const char16_t* Api = u"TAV_Sessions_RegisterPlayers";
    static constexpr const char16_t* OptionsName = u"TAV_Sessions_RegisterPlayersOptions";
    static constexpr int32 MaxVersion = 3;
    static constexpr bool bAdd = true;
    static TAV_ProductUserId* Players(const FOptions& Options) { return Options.PlayersToRegister; }
    static uint32 Count(const FOptions& Options) { return Options.PlayersToRegisterCount; }
    // The players this call changes: the requested ones not yet registered.
    static THashSet<FWideString> Changed(const THashSet<FWideString>& Requested,
                                         const THashSet<FWideString>& Registered)
    {
        return Requested.Difference(Registered);
    }
    static int32& Pending(FHeartbeatSchedule& Backend) { return Backend.NumPendingAddRegistrants; }
    static void Apply(THashSet<FWideString>& Registered, const THashSet<FWideString>& Changed)
    {
        Registered.AppendSet(Changed);
    }
    static FSessionPlayersResult LocalResult(const THashSet<FWideString>& Changed)
    {
        return FSessionPlayersResult(Changed, THashSet<FWideString>(), THashSet<FWideString>());
    }
    static void Post(const FCall& Call, TAV_EResult Result, const FSessionPlayersResult& Lists)
    {
        FAnswerStore Store;
        TAV_Sessions_RegisterPlayersCallbackInfo Answer{};
        Answer.RegisteredPlayersCount = uint32(Lists.AddedPlayers.Num());
        Answer.RegisteredPlayers = Store.List(Handles(Lists.AddedPlayers));
        Answer.SanctionedPlayersCount = uint32(Lists.SanctionedPlayers.Num());
        Answer.SanctionedPlayers = Store.List(Handles(Lists.SanctionedPlayers));
        Call.Post(Result, Answer, std::move(Store));
    }
};

struct FSessionsClient::FUnregisterOps
{
    using FOptions = TAV_Sessions_UnregisterPlayersOptions;
    using FCallback = TGameFunction<TAV_Sessions_OnUnregisterPlayersCallback>;
    using FCall = TSessionsCall<TAV_Sessions_UnregisterPlayersCallbackInfo>;
    static constexpr const char16_t* Api = u"TAV_Sessions_UnregisterPlayers";
    static constexpr const char16_t* OptionsName = u"TAV_Sessions_UnregisterPlayersOptions";
    static constexpr int32 MaxVersion = 2;
    static constexpr bool bAdd = false;
    static TAV_ProductUserId* Players(const FOptions& Options) { return Options.PlayersToUnregister; }
    static uint32 Count(const FOptions& Options) { return Options.PlayersToUnregisterCount; }
    static THashSet<FWideString> Changed(const THashSet<FWideString>& Requested,
                                         const THashSet<FWideString>& Registered)
    {
        return Requested.Intersect(Registered);
    }
    static int32& Pending(FHeartbeatSchedule& Backend) { return Backend.NumPendingRemoveRegistrants; }
    static void Apply(THashSet<FWideString>& Registered, const THashSet<FWideString>& Changed)
    {
        for (const FWideString& Player : Changed)
            Registered.Remove(Player);
    }
    static FSessionPlayersResult LocalResult(const THashSet<FWideString>& Changed)
    {
        return FSessionPlayersResult(THashSet<FWideString>(), Changed, THashSet<FWideString>());
    }
    static void Post(const FCall& Call, TAV_EResult Result, const FSessionPlayersResult& Lists)
    {
        FAnswerStore Store;
        TAV_Sessions_UnregisterPlayersCallbackInfo Answer{};
        Answer.UnregisteredPlayersCount = uint32(Lists.RemovedPlayers.Num());
        Answer.UnregisteredPlayers = Store.List(Handles(Lists.RemovedPlayers));
        Call.Post(Result, Answer, std::move(Store));
    }
};

void FSessionsClient::RegisterPlayers(const TAV_Sessions_RegisterPlayersOptions* Options, void* ClientData,
                                      TGameFunction<TAV_Sessions_OnRegisterPlayersCallback> Callback)
{
    ChangePlayers<FRegisterOps>(Options, ClientData, Callback);
}

void FSessionsClient::UnregisterPlayers(const TAV_Sessions_UnregisterPlayersOptions* Options, void* ClientData,
                                        TGameFunction<TAV_Sessions_OnUnregisterPlayersCallback> Callback)
{
    ChangePlayers<FUnregisterOps>(Options, ClientData, Callback);
}

template <typename Ops>
void FSessionsClient::ChangePlayers(const typename Ops::FOptions* Options, void* ClientData,
                                    typename Ops::FCallback Callback)
{
    const typename Ops::FCall Call(Platform, SessionsUsageComponent, Ops::Api, ClientData, Callback);
    const int32 Version = Options->ApiVersion;
    if (!Call.CheckVersion(Version, 1, Ops::MaxVersion, LogTAVSessions))
        return;
    if (Options->SessionName == nullptr || *Options->SessionName == '\0')
    {
        TAV_LOG(LogTAVSessions, Error, u"Invalid parameter %s.SessionName reason: cannot be null or empty",
                Ops::OptionsName);
        return Call.Refuse(TAV_InvalidParameters);
    }
    const uint32 Count = Ops::Count(*Options);
    const TAV_EResult TooMany = Version >= 3 ? TAV_Sessions_TooManyPlayers : TAV_LimitExceeded;
    if (Ops::bAdd && Count > MaxPlayersPerRegistration)
    {
        TAV_LOG(LogTAVSessions, Error,
                u"Invalid parameter %s.PlayersToRegisterCount reason: exceeded the maximum player count",
                Ops::OptionsName);
        return Call.Refuse(TooMany);
    }
    const FWideString Name = WideFromUtf8(Options->SessionName);
    const TSharedPointer<FActiveSession> Session = FindNamedSession(Name);
    if (!Session)
        return Call.Refuse(TAV_NotFound);
    // A count without an array names no player.
    const TAV_ProductUserId* Players = Ops::Players(*Options);
    if (Count > 0 && Players == nullptr)
        return Call.Refuse(TAV_InvalidParameters);
    THashSet<FWideString> Requested;
    Requested.Reserve(int32(Count < MaxPlayersPerRegistration ? Count : MaxPlayersPerRegistration));
    for (uint32 Index = 0; Index < Count; ++Index)
    {
        FWideString Text;
        if (!FAccountIdRegistry::GetProductUserIdText(Players[Index], Text))
            return Call.Refuse(TAV_InvalidParameters);
        Requested.Add(std::move(Text));
    }
    THashSet<FWideString> Changed = Ops::Changed(Requested, Session->RegisteredPlayers);
    if (Changed.Num() == 0)
        return Call.Post(TAV_NoChange);
    FSessionSettings& Settings = Session->GetSettings();
    if (Ops::bAdd && uint64(Session->RegisteredPlayers.Num()) + uint64(Changed.Num()) > Settings.NumPublicConnections)
        return Call.Refuse(TooMany);

    // Applied now and kept whatever the answer.
    ++Session->Backend.PendingRequestCount;
    Ops::Apply(Session->RegisteredPlayers, Changed);
    const uint32 Registered = uint32(Session->RegisteredPlayers.Num());
    Session->SetNumOpenPublicConnections(
        Settings.NumPublicConnections > Registered ? Settings.NumPublicConnections - Registered : 0u);
    const int32 Number = Changed.Num();
    Ops::Pending(Session->Backend) += Number;
    Session->BroadcastPlayersChanged(Changed, Ops::bAdd);

    auto Finish = [Weak = GetWeakSelf(), Name, Number, Call](TAV_EResult Result, FSessionPlayersResult&& Lists)
    {
        if (const TSharedPointer<FSessionsClient> Self = Weak.Pin())
            Self->FinishPlayers<Ops>(Name, Number, Call, Result, std::move(Lists));
    };
    if (Session->Backend.bRetryPending || Session->Backend.NumConsecutiveConnectionFailures > 0)
        return SendSessionUpdate(
            Session, FUpdateCompletion([Finish](const FWideString&, const FWideString&, TAV_EResult Result) mutable
                                       { Finish(Result, FSessionPlayersResult()); }));
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!SessionHasLock(*Session) || !Pinned)
        return Finish(TAV_Success, Ops::LocalResult(Changed));
    if (!FSdkComponent::CheckRateLimit(Platform, FWideString(u"RegisterPlayers"), 1))
    {
        // A refusal counts as a failed request of the session; the players stay.
        Session->OnBackendResult(TAV_TooManyRequests);
        Ops::Pending(Session->Backend) -= Number;
        Session->BroadcastPresenceSession(Pinned, false);
        return Call.FinishWithResult(TAV_TooManyRequests);
    }
    auto Task = MakeSessionPlayersTask(Platform, Session->GetSessionId(), Session->GetSessionLock(), Changed, Ops::bAdd,
                                       FSessionPlayersTask::FCompletion(
                                           [Finish](const FSessionPlayersTask::FResult* Result) mutable
                                           {
                                               if (Result->IsValue())
                                                   Finish(TAV_Success, FSessionPlayersResult(Result->GetValue()));
                                               else
                                                   Finish(static_cast<TAV_EResult>(Result->GetResultCode()),
                                                          FSessionPlayersResult());
                                           }));
    LaunchSessionTask(*Pinned, *Session, Task);
}

template <typename Ops>
void FSessionsClient::FinishPlayers(const FWideString& Name, int32 Count, const typename Ops::FCall& Call,
                                    TAV_EResult Result, FSessionPlayersResult&& Lists)
{
    // A will-retry report goes to the game; the final answer does the bookkeeping.
    if (Result == TAV_OperationWillRetry)
        return Call.Post(Result);
    const TSharedPointer<FActiveSession> Session = FindNamedSession(Name);
    if (!Session)
        return Call.Refuse(TAV_NotFound);
    Call.RecordResult(Result);
    Session->OnBackendResult(Result);
    Ops::Pending(Session->Backend) -= Count;
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        Session->BroadcastPresenceSession(Pinned, false);
    Ops::Post(Call, Result, Lists);
}
} // namespace Vell::Tarnwick
