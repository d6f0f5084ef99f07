/// \file The anti-cheat server's backend relay: client messages into the pending list and out in batches, the
/// backend's answers to their owners, the service-unavailable back-off and the service-status query.
#include "Sdk/Services/AntiCheat/Server/AntiCheatServer.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Names/InternedName.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Achievements/AchievementsTasks.h"
#include "Sdk/WebApi/AntiCheat/AntiCheatWebApi.h"

namespace Vell::Tarnwick
{
namespace
{
// One backend operation of the relay, run under the client credential or the session's user.
template <typename OperationType> using TAntiCheatRelayTask = TAchievementsTask<OperationType>;
using FBatchTask = TAntiCheatRelayTask<FAntiCheatClientMessageBatchOperation>;
using FGameStatusTask = TAntiCheatRelayTask<FAntiCheatGameStatusOperation>;
} // namespace

void FAntiCheatServer::SendClientMessageToBackend(void* Handle, int32 Serial, FAntiCheatClientMessage&& Request,
                                                  bool bRetry, FBackendCompletion&& Completion)
{
    const double Time = Now();
    double Delay = 0.0;
    if (BackoffEnd <= Time)
    {
        if (!FSdkComponent::CheckRateLimit(Platform, FWideString(u"SendClientMessage"), 1))
        {
            TAV_LOG(LogTAVAntiCheat, Warning,
                    u"[AntiCheatServer] SendClientMessage backend API called too many times, throttling.");
            if (!bRetry)
                return;
            Delay = FPendingClientMessages::RetryDelay;
        }
    }
    else
    {
        if (!bRetry)
            return;
        Delay = BackoffEnd - Time;
    }
    Pending.AddMessage(
        Handle, std::move(Request), bRetry, Delay,
        [Weak = GetWeakSelf(), Handle, Serial, Sender = std::move(Completion)](FAntiCheatBackendMessage& Message,
                                                                               double& OutDelay) -> bool
        {
            const TSharedPointer<FAntiCheatServer> Self = Weak.Pin();
            if (!Self)
            {
                Sender(OutcomeFailed, Message);
                return false;
            }
            return Self->OnBackendMessageResult(Handle, Serial, Sender, Message, OutDelay);
        },
        Time);
}

bool FAntiCheatServer::OnBackendMessageResult(void* Handle, int32 Serial, const FBackendCompletion& Sender,
                                              FAntiCheatBackendMessage& Message, double& OutDelay)
{
    TAV_LOG(LogTAVAntiCheat, VeryVerbose, u"[AntiCheatServer] Backend message request completed for client: %p",
            Handle);
    OutDelay = 0.0;
    int32 Outcome = OutcomeFailed;
    if (const TSharedPointer<FClientConnection> Client = FindClient(Handle, Serial))
    {
        switch (EAntiCheatBackendKind(Message.Kind))
        {
        case EAntiCheatBackendKind::Deliver:
            if (!Message.Cookie.IsEmpty())
                Client->BackendCookie = Message.Cookie;
            Outcome = OutcomeDone;
            break;
        case EAntiCheatBackendKind::ServiceUnavailable:
        {
            double Delay = 600.0;
            if (Message.bHasRetryAfter && double(Message.RetryAfterMilliseconds) / 1000.0 < 600.0)
                Delay = double(Message.RetryAfterMilliseconds) / 1000.0;
            BackoffEnd = Now() + Delay;
            OutDelay = Delay;
            TAV_LOG(LogTAVAntiCheat, Warning,
                    u"[AntiCheatServer] Backend responded with ServiceUnavailable. Waiting %u ms (%f seconds) before "
                    u"querying again.",
                    uint32(Delay * 1000.0), Delay);
            Outcome = OutcomeResend;
            break;
        }
        case EAntiCheatBackendKind::InvalidMessage:
            QueueRemoveClientAction(*Client, 2, u"Corrupt or invalid backend message");
            break;
        case EAntiCheatBackendKind::Banned:
            if (Message.BanValue != 0)
                QueueRemoveClientAction(*Client, 9,
                                        Message.BanText.IsEmpty() ? FWideString(u"Client is temporarily banned")
                                                                  : Message.BanText);
            else
                QueueRemoveClientAction(*Client, 10,
                                        Message.BanText.IsEmpty() ? FWideString(u"Client is permanently banned")
                                                                  : Message.BanText);
            Outcome = OutcomeDone;
            break;
        case EAntiCheatBackendKind::RuntimeCheckFailed:
            QueueRemoveClientAction(*Client, 7,
                                    Message.BanText.IsEmpty() ? FWideString(u"Client failed a run-time check")
                                                              : Message.BanText);
            Outcome = OutcomeDone;
            break;
        case EAntiCheatBackendKind::UnexpectedError:
            TAV_LOG(LogTAVAntiCheat, Warning, u"[AntiCheatServer] Unexpected error for client: %p", Handle);
            break;
        default:
            TAV_LOG(LogTAVAntiCheat, Warning, u"[AntiCheatServer] Invalid response from backend for client: %p: %d",
                    Handle, Message.Kind);
            break;
        }
    }
    if (!Message.InfoText.IsEmpty())
        TAV_LOG(LogTAVAntiCheat, Warning, u"[AntiCheatServer] Received backend info message: %s", *Message.InfoText);
    Sender(Outcome, Message);
    return Outcome == OutcomeResend;
}

bool FAntiCheatServer::ProcessPendingClientMessagesTask()
{
    const double Time = Now();
    Pending.ExpireUnanswered(Time);
    if (!Pending.IsBatchDue(Time))
        return true;
    TArray<uint8> Body;
    uint64 BatchId = 0;
    const FPendingClientMessages::FClientLookup Lookup = [this](void* Handle)
    {
        const TSharedPointer<FClientConnection> Client = FindClient(Handle);
        return !Client                         ? EPendingClientState::Gone
               : Client->bRemovalQueued.load() ? EPendingClientState::RemovalRequested
                                               : EPendingClientState::Present;
    };
    if (!Pending.BuildBatchMessage(Lookup, Time, Body, BatchId))
        return true;
    if (!FSdkComponent::CheckRateLimit(Platform, FWideString(u"SendClientMessage"), 1))
    {
        TAV_LOG(LogTAVAntiCheat, Warning,
                u"[AntiCheatServer] [ProcessPendingClientMessagesTask] SendClientMessage backend API called too many "
                u"times, throttling.");
        Pending.OnBatchFailed(true, BatchId, Time);
        return true;
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
    {
        Pending.OnBatchFailed(false, BatchId, Time);
        return true;
    }
    auto MakeParams = [Body = std::move(Body)](FVaveRazidPlatform&)
    {
        FAntiCheatClientMessageBatchRequest Params;
        Params.Content.Kind = FWebContent::EKind::Bytes;
        Params.Content.Bytes = Body;
        return Params;
    };
    auto OnResult = [Weak = GetWeakSelf(), BatchId](const TWebResult<TArray<uint8>>* Result)
    {
        // A will-retry notice is not the batch's end.
        if (Result->GetResultCode() == TAV_OperationWillRetry)
            return;
        if (const TSharedPointer<FAntiCheatServer> Self = Weak.Pin())
            Self->OnBatchResponse(BatchId, Result->GetResultCode(), Result->IsValue() ? &Result->GetValue() : nullptr);
    };
    const bool bServer = Pinned->IsServer();
    const TSharedPointer<FBatchTask> Task =
        MakeShared<FBatchTask>(u"FAntiCheatClientMessageBatchTask", &AntiCheatWebApi::ClientMessageBatch,
                               bServer ? FProductUserId() : LocalUserId, TWeakPointer<FVaveRazidPlatform>(Pinned),
                               std::move(MakeParams), std::move(OnResult));
    if (!Task)
    {
        Pending.OnBatchFailed(false, BatchId, Time);
        return true;
    }
    if (bServer)
    {
        static FLazyName Group(u"ClientMessageTaskGroup");
        Manager->AddSerialClientAuthTask(Task, Group.Resolve());
    }
    else
    {
        Manager->AddConnectAuthTask(Task);
    }
    return true;
}

void FAntiCheatServer::OnBatchResponse(uint64 BatchId, TAV_EResult Code, const TArray<uint8>* Body)
{
    const double Time = Now();
    if (!Body)
    {
        Pending.OnBatchFailed(Code == TAV_NoConnection, BatchId, Time);
        return;
    }
    Pending.ReceiveBatchMessageResponse(BatchId, Body->GetData(), Body->Num(), Time);
}

bool FAntiCheatServer::QueryServiceStatus()
{
    if (!FSdkComponent::CheckRateLimit(Platform, FWideString(u"QueryServiceStatus"), 1))
    {
        TAV_LOG(LogTAVAntiCheat, Warning,
                u"[AntiCheatServer] QueryServiceStatus backend API called too many times, throttling.");
        return true;
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
        return true;
    auto OnResult = [Weak = GetWeakSelf()](const TWebResult<FAntiCheatGameStatusModel>* Result)
    {
        if (Result->GetResultCode() == TAV_OperationWillRetry)
            return;
        const TSharedPointer<FAntiCheatServer> Self = Weak.Pin();
        if (!Self)
            return;
        const bool bNew = Result->IsValue() && Result->GetValue().bServerKick;
        if (!Result->IsValue())
            TAV_LOG(LogTAVAntiCheat, Warning,
                    u"[AntiCheatServer] The service status query failed (%s): kicks are off, removals are deferred "
                    u"and the clients reported authenticated until a query enables them",
                    *ResultCodeToWideString(Result->GetResultCode()));
        bool bPrevious = !bNew;
        if (Self->bKicksEnabled.compare_exchange_strong(bPrevious, bNew))
            Self->OnServiceStatusUpdated(!bNew, bNew);
    };
    const bool bServer = Pinned->IsServer();
    const TSharedPointer<FGameStatusTask> Task = MakeShared<FGameStatusTask>(
        u"FAntiCheatGameStatusTask", &AntiCheatWebApi::GameStatus, bServer ? FProductUserId() : LocalUserId,
        TWeakPointer<FVaveRazidPlatform>(Pinned), [](FVaveRazidPlatform&) { return FAntiCheatGameStatusParams{}; },
        std::move(OnResult));
    if (!Task)
        return true;
    if (bServer)
        Manager->AddClientAuthTask(Task);
    else
        Manager->AddConnectAuthTask(Task);
    return true;
}

void FAntiCheatServer::OnServiceStatusUpdated(bool bPrevious, bool bNew)
{
    TAV_LOG(LogTAVAntiCheat, Log,
            u"[AntiCheatServer] Service status updated. PreviousKicksEnabledValue: %i NewKicksEnabledValue: %i",
            int32(bPrevious), int32(bNew));
    if (bPrevious || !bNew)
        return;
    TArray<TSharedPointer<FClientConnection>> Snapshot;
    SnapshotClients(Snapshot);
    for (const TSharedPointer<FClientConnection>& Client : Snapshot)
    {
        if (!Client->bRemovalQueued.load() || Client->DeferredAction == 0)
            continue;
        TAV_LOG(LogTAVAntiCheat, Log,
                u"[AntiCheatServer] [ClientActionRequired] Delivering previously deferred action. Client: %p Action: "
                u"%i ActionReason: %i Details: %s",
                Client->Handle, Client->DeferredAction, Client->DeferredReason, *Client->DeferredDetails);
        const int32 Action = Client->DeferredAction;
        const int32 Reason = Client->DeferredReason;
        const FWideString Details = Client->DeferredDetails;
        Client->DeferredAction = 0;
        Client->DeferredReason = 0;
        Client->DeferredDetails.Empty();
        DeliverAction(Client->Handle, Action, Reason, Details);
    }
}
} // namespace Vell::Tarnwick
