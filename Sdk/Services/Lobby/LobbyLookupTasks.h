/// \file The three lobby lookups that run as tasks over the lobby web operations: a lobby by id, the lobby an
/// invite names, and all invites of a local user. Each is filed under the local user (its product-user token).
#pragma once

#include "Core/Containers/Array.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/Tasks/WebOperationTask.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/WebApi/Lobby/LobbyWebApi.h"

namespace Vell::Tarnwick
{
// An invite as the Lobby component keeps it: sender, recipient and invite id (the display names stay unset here).
struct FInviteRecord
{
    TAV_BITWISE_RELOCATABLE;
    FProductUserId SenderId;
    FProductUserId RecipientId;
    FWideString InviteId;
    TOptionalValue<FWideString> SenderDisplayName;
    TOptionalValue<FWideString> RecipientDisplayName;
};
// A record worth processing: an invite id and two registered product users.
inline bool IsUsableInviteRecord(const FInviteRecord& Invite)
{
    return !Invite.InviteId.IsEmpty() && Invite.SenderId.IsValid() && Invite.RecipientId.IsValid();
}

// Shared steps of the three: a TAV_OperationWillRetry answer posts that code to the completion and leaves the task
// running; any other error is the result; a value is checked and converted by the task. Game thread only.
template <typename ValueType> class TLobbyLookupTask : public TKeyedTask<TWebOperationTask<ValueType>, FProductUserId>
{
public:
    using FBase = TKeyedTask<TWebOperationTask<ValueType>, FProductUserId>;
    using typename FBase::FCompletion;
    using typename FBase::FResult;
    TLobbyLookupTask(TWeakPointer<FVaveRazidPlatform> InOwner, FProductUserId InLocalUser, FCompletion&& InCompletion)
        : FBase(InLocalUser, std::move(InOwner), std::move(InCompletion))
    {
        this->Result.SetResultCode(TAV_UnexpectedError);
    }

protected:
    // The task behind a weak reference, or null once it is gone.
    template <typename TaskType>
    static TaskType* PinTask(const TWeakPointer<FSdkTask>& Weak, TSharedPointer<FSdkTask>& Pin)
    {
        Pin = Weak.Pin();
        return static_cast<TaskType*>(Pin.Get());
    }
    // Takes an answer that is not a value: posts a will-retry (the task keeps running) or ends with the error.
    // False for a value, which the task converts itself.
    template <typename ModelType> bool TakeError(const TWebResult<ModelType>& Outcome)
    {
        const TAV_EResult Code = static_cast<TAV_EResult>(Outcome.GetResultCode());
        if (Outcome.IsValue())
            return false;
        if (Code == TAV_OperationWillRetry)
        {
            if (const TSharedPointer<FVaveRazidPlatform> Platform = this->Owner.Pin())
                Platform->EnqueueResultCallback(this->Completion, FResult::FromResultCode(TAV_OperationWillRetry));
            return true;
        }
        End(FResult::FromResultCode(Code));
        return true;
    }
    void End(FResult&& Outcome)
    {
        this->Result = std::move(Outcome);
        this->State = this->Result.IsValue() ? ESdkTaskState::Succeeded : ESdkTaskState::Failed;
    }
    // The result of Execute: a request that could not be started fails the task.
    TAV_EResult Started()
    {
        if (this->Request)
            return TAV_Success;
        this->State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
};

// "FFindLobbyByIdTask": GetLobby; a lobby of another deployment (ASCII case ignored) is TAV_Invalid_Deployment.
class FFindLobbyByIdTask final : public TLobbyLookupTask<FLobbyModel>
{
public:
    FFindLobbyByIdTask(TWeakPointer<FVaveRazidPlatform> InOwner, FProductUserId InLocalUser, FWideString InLobbyId,
                       FCompletion&& InCompletion)
        : TLobbyLookupTask(std::move(InOwner), InLocalUser, std::move(InCompletion)), LobbyId(std::move(InLobbyId))
    {
    }
    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"FFindLobbyByIdTask"; }

private:
    FWideString LobbyId;
};

// "LobbyRetrieveInviteTask": GetLobbyViaInvite, answered with the lobby's public part; the result is a lobby
// document of that part with its player list emptied. Another deployment is TAV_Invalid_Deployment.
class FLobbyRetrieveInviteTask final : public TLobbyLookupTask<FLobbyModel>
{
public:
    FLobbyRetrieveInviteTask(TWeakPointer<FVaveRazidPlatform> InOwner, FProductUserId InLocalUser,
                             FWideString InInviteId, FCompletion&& InCompletion)
        : TLobbyLookupTask(std::move(InOwner), InLocalUser, std::move(InCompletion)), InviteId(std::move(InInviteId))
    {
    }
    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"LobbyRetrieveInviteTask"; }

private:
    FWideString InviteId;
};

// "LobbyRetrieveAllInvitesTask": GetAllLobbyInvites; one record per invite that names its sender, in order.
class FLobbyRetrieveAllInvitesTask final : public TLobbyLookupTask<TArray<FInviteRecord>>
{
public:
    using TLobbyLookupTask::TLobbyLookupTask;
    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"LobbyRetrieveAllInvitesTask"; }
};
} // namespace Vell::Tarnwick
