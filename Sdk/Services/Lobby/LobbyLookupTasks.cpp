/// \file The lobby lookup tasks' requests and the handling of their answers.
#include "Sdk/Services/Lobby/LobbyLookupTasks.h"

namespace Vell::Tarnwick
{
TAV_EResult FFindLobbyByIdTask::Execute()
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
    {
        FGetLobbyParams Params;
        Params.Deployment = Pinned->GetDeploymentId();
        Params.LobbyId = LobbyId;
        const TWeakPointer<FSdkTask> Weak = GetWeakSelf();
        Request =
            LobbyWebApi::GetLobby(*Pinned, Params,
                                  TWebOperationCompletion<FLobbyModel>(
                                      [Weak](TWebResult<FLobbyModel>& Outcome)
                                      {
                                          TSharedPointer<FSdkTask> Pin;
                                          FFindLobbyByIdTask* Self = PinTask<FFindLobbyByIdTask>(Weak, Pin);
                                          if (Self == nullptr || Self->TakeError(Outcome))
                                              return;
                                          const TSharedPointer<FVaveRazidPlatform> Platform = Self->Owner.Pin();
                                          if (!Platform || !Outcome.GetValue().PublicData.Deployment.EqualsIgnoreCase(
                                                               Platform->GetDeploymentId()))
                                          {
                                              Self->End(FResult::FromResultCode(TAV_Invalid_Deployment));
                                              return;
                                          }
                                          Self->End(FResult(std::move(Outcome.GetValue())));
                                      }));
    }
    return Started();
}

TAV_EResult FLobbyRetrieveInviteTask::Execute()
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
    {
        FGetLobbyViaInviteParams Params;
        Params.Deployment = Pinned->GetDeploymentId();
        Params.Puid = TaskKey;
        Params.InviteId = InviteId;
        const TWeakPointer<FSdkTask> Weak = GetWeakSelf();
        Request = LobbyWebApi::GetLobbyViaInvite(
            *Pinned, Params,
            TWebOperationCompletion<FLobbyPublicDataModel>(
                [Weak](TWebResult<FLobbyPublicDataModel>& Outcome)
                {
                    TSharedPointer<FSdkTask> Pin;
                    FLobbyRetrieveInviteTask* Self = PinTask<FLobbyRetrieveInviteTask>(Weak, Pin);
                    if (Self == nullptr || Self->TakeError(Outcome))
                        return;
                    const TSharedPointer<FVaveRazidPlatform> Platform = Self->Owner.Pin();
                    if (!Platform || !Outcome.GetValue().Deployment.EqualsIgnoreCase(Platform->GetDeploymentId()))
                    {
                        Self->End(FResult::FromResultCode(TAV_Invalid_Deployment));
                        return;
                    }
                    FLobbyModel Lobby;
                    Lobby.PublicData = std::move(Outcome.GetValue());
                    Lobby.PublicData.PublicPlayers.Empty();
                    Self->End(FResult(std::move(Lobby)));
                }));
    }
    return Started();
}

TAV_EResult FLobbyRetrieveAllInvitesTask::Execute()
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
    {
        FGetAllLobbyInvitesParams Params;
        Params.Deployment = Pinned->GetDeploymentId();
        Params.Puid = TaskKey;
        const TWeakPointer<FSdkTask> Weak = GetWeakSelf();
        Request = LobbyWebApi::GetAllLobbyInvites(
            *Pinned, Params,
            TWebOperationCompletion<TArray<FInviteModel>>(
                [Weak](TWebResult<TArray<FInviteModel>>& Outcome)
                {
                    TSharedPointer<FSdkTask> Pin;
                    FLobbyRetrieveAllInvitesTask* Self = PinTask<FLobbyRetrieveAllInvitesTask>(Weak, Pin);
                    if (Self == nullptr || Self->TakeError(Outcome))
                        return;
                    TArray<FInviteRecord> Records;
                    for (const FInviteModel& Invite : Outcome.GetValue())
                    {
                        if (!Invite.FromAccountId.IsSet())
                            continue;
                        FInviteRecord Record;
                        Record.SenderId = FProductUserId::FromString(Invite.FromAccountId.GetValue());
                        Record.RecipientId = FProductUserId::FromString(Invite.ToAccountId);
                        Record.InviteId = Invite.InviteId;
                        Records.Add(std::move(Record));
                    }
                    Self->End(FResult(std::move(Records)));
                }));
    }
    return Started();
}
} // namespace Vell::Tarnwick
