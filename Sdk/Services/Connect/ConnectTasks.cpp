/// \file The Connect backend tasks.
#include "Sdk/Services/Connect/ConnectTasks.h"

#include "Core/Json/JsonVariant.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/AnalyticsSwitchAndBearer.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/WebApi/Common/WebOperationTaskGlue.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"

namespace Vell::Tarnwick
{
namespace
{
using TAVAuthWebApi::EExternalAuthType;
using TAVAuthWebApi::FTokenGrantResponse;

// A grant's answer as a token of the kind, or its code.
template <typename TaskType>
void CompleteWithToken(TaskType& Task, TWebResult<FTokenGrantResponse>& Outcome, uint8 Kind,
                       TWebResult<FConnectAuthToken>& Result, ESdkTaskState& State)
{
    (void)Task;
    if (Outcome.IsValue())
    {
        Result.SetValue(FConnectAuthToken::FromResponse(Outcome.GetValue(), Kind));
        State = ESdkTaskState::Succeeded;
        return;
    }
    Result.SetResultCode(Outcome.GetResultCode());
    State = ESdkTaskState::Failed;
}

// Credential types 0 .. 18 in order.
constexpr EExternalAuthType GCredentialWireTypes[] = {
    EExternalAuthType::VaveRazidAccessToken,
    EExternalAuthType::SteamEncryptedAppTicket,
    EExternalAuthType::PsnIdToken,
    EExternalAuthType::XblXstsToken,
    EExternalAuthType::DiscordAccessToken,
    EExternalAuthType::GogEncryptedSessionTicket,
    EExternalAuthType::NintendoIdToken,
    EExternalAuthType::NintendoNsaIdToken,
    EExternalAuthType::UplayAccessToken,
    EExternalAuthType::OpenIdAccessToken,
    EExternalAuthType::DeviceIdAccessToken,
    EExternalAuthType::AppleIdToken,
    EExternalAuthType::GoogleIdToken,
    EExternalAuthType::OculusUserIdNonce,
    EExternalAuthType::ItchioJwt,
    EExternalAuthType::ItchioKey,
    EExternalAuthType::VaveRazidIdToken,
    EExternalAuthType::AmazonAccessToken,
    EExternalAuthType::SteamSessionTicket,
};
} // namespace

TOptionalValue<EExternalAuthType> ExternalAuthTypeOfCredential(int32 CredentialType)
{
    if (CredentialType < 0 || CredentialType >= int32(sizeof(GCredentialWireTypes) / sizeof(GCredentialWireTypes[0])))
        return {};
    return GCredentialWireTypes[CredentialType];
}

TOptionalValue<FWideString> ParseContinuanceErrorBody(const FHttpResponsePtr& Response, const FWideString& SentNonce)
{
    if (!Response || Response->GetContent().Num() == 0)
        return {};
    const TArray<uint8>& Body = Response->GetContent();
    FJsonVariant Value;
    if (!FJsonVariant::ParseUtf8Bytes(Body.GetData(), Body.Num(), Value) || !Value.IsObject())
        return {};
    FWideString Continuation;
    FWideString Nonce;
    if (!Value.GetMember(u"continuation_token").TryGetString(Continuation) ||
        !Value.GetMember(u"nonce").TryGetString(Nonce))
        return {};
    // Base64url text: letter case is part of the value, so only the exact nonce proves the answer is ours.
    if (Nonce != SentNonce || Continuation.IsEmpty())
        return {};
    return Continuation;
}

// ---- FConnectGenerateClientAuthTask ---------------------------------------------------------------------------------

FConnectGenerateClientAuthTask::FConnectGenerateClientAuthTask(TWeakPointer<FVaveRazidPlatform> InOwner,
                                                               FWideString ClientAuthorization,
                                                               FCompletion&& InCompletion)
    : FBase(std::move(ClientAuthorization), std::move(InOwner), std::move(InCompletion))
{
}

bool FConnectGenerateClientAuthTask::WaitsForSdkConfig() const
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
    const TSharedPointer<FSDKConfigClient> Sdk = Pinned ? Pinned->GetComponent<FSDKConfigClient>() : nullptr;
    return !Sdk || !Sdk->IsReady();
}

TAV_EResult FConnectGenerateClientAuthTask::Execute()
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
    {
        TAVAuthWebApi::FTokenGrantRequestModel Grant;
        Grant.GrantType = TAVAuthWebApi::ETokenGrantType::ClientCredentials;
        Grant.DeploymentId = Pinned->GetDeploymentId();
        Request = TAVAuthWebApi::TokenGrant(*Pinned, Grant,
                                            ToTask<FConnectGenerateClientAuthTask, FTokenGrantResponse>(GetWeakSelf()));
    }
    if (!Request)
    {
        State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    return TAV_Success;
}

void FConnectGenerateClientAuthTask::OnRequestComplete(TWebResult<FTokenGrantResponse>& Outcome)
{
    if (PassOnWillRetry<FResult>(Outcome.GetResultCode(), Owner, Completion))
        return;
    CompleteWithToken(*this, Outcome, 0, Result, State);
}

// ---- FConnectLoginTask --------------------------------------------------------------------------------------------

FConnectLoginTask::FConnectLoginTask(TWeakPointer<FVaveRazidPlatform> InOwner, FWideString ClientAuthorization,
                                     EExternalAuthType InType, FWideString InToken,
                                     TOptionalValue<FWideString> InDisplayName,
                                     TOptionalValue<FWideString> InNsaIdToken, FCompletion&& InCompletion)
    : FBase(std::move(ClientAuthorization), std::move(InOwner), std::move(InCompletion))
{
    Grant.GrantType = TAVAuthWebApi::ETokenGrantType::ExternalAuth;
    Grant.ExternalAuthType = InType;
    Grant.ExternalAuthToken = std::move(InToken);
    Grant.DisplayName = std::move(InDisplayName);
    Grant.NsaIdToken = std::move(InNsaIdToken);
    Result.SetResultCode(TAV_UnexpectedError);
}

TAV_EResult FConnectLoginTask::Execute()
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
    {
        const FWideString Nonce = GenerateNonce();
        Grant.Nonce = Nonce;
        Grant.DeploymentId = Pinned->GetDeploymentId();
        const TWeakPointer<FSdkTask> Weak = GetWeakSelf();
        Request =
            TAVAuthWebApi::TokenGrant(*Pinned, Grant,
                                      TWebOperationCompletion<FTokenGrantResponse>(
                                          [Weak, Nonce](TWebResult<FTokenGrantResponse>& Outcome)
                                          {
                                              if (const TSharedPointer<FSdkTask> Task = Weak.Pin())
                                                  TaskOf<FConnectLoginTask>(Task)->OnRequestComplete(Outcome, Nonce);
                                          }));
    }
    if (!Request)
    {
        State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    return TAV_Success;
}

void FConnectLoginTask::OnRequestComplete(TWebResult<FTokenGrantResponse>& Outcome, const FWideString& SentNonce)
{
    const TAV_EResult Code = Outcome.GetResultCode();
    if (PassOnWillRetry<FResult>(Code, Owner, Completion))
        return;
    if (Outcome.IsValue())
    {
        Result.SetValue(
            FConnectLoginValue(TVariantIndex<0>{}, FConnectAuthToken::FromUserResponse(Outcome.GetValue())));
        State = ESdkTaskState::Succeeded;
        return;
    }
    if (Code == TAV_InvalidUser)
    {
        TOptionalValue<FWideString> Continuation = ParseContinuanceErrorBody(Outcome.GetResponse(), SentNonce);
        TSharedPointer<FContinuanceToken> Token = Continuation.IsSet() ? MakeShared<FContinuanceToken>() : nullptr;
        if (Token)
        {
            Token->ContinuationToken = std::move(Continuation.GetValue());
            Result.SetValue(FConnectLoginValue(TVariantIndex<1>{}, std::move(Token)));
            State = ESdkTaskState::Succeeded;
            return;
        }
        Result.SetResultCode(TAV_UnrecognizedResponse);
        State = ESdkTaskState::Failed;
        return;
    }
    Result.SetResultCode(Code);
    State = ESdkTaskState::Failed;
}

// ---- FConnectCreateUserTask ---------------------------------------------------------------------------------------

FConnectCreateUserTask::FConnectCreateUserTask(TWeakPointer<FVaveRazidPlatform> InOwner,
                                               const FWideString& ContinuationToken, FCompletion&& InCompletion)
    : FBase(BuildBearerAuthorization(ContinuationToken), std::move(InOwner), std::move(InCompletion))
{
    Result.SetResultCode(TAV_UnexpectedError);
}

TAV_EResult FConnectCreateUserTask::Execute()
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
        Request = TAVAuthWebApi::Create(*Pinned, TAVAuthWebApi::FNoParams{},
                                        ToTask<FConnectCreateUserTask, FTokenGrantResponse>(GetWeakSelf()));
    if (!Request)
    {
        State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    return TAV_Success;
}

void FConnectCreateUserTask::OnRequestComplete(TWebResult<FTokenGrantResponse>& Outcome)
{
    if (PassOnWillRetry<FResult>(Outcome.GetResultCode(), Owner, Completion))
        return;
    CompleteWithToken(*this, Outcome, 1, Result, State);
}

// ---- FConnectLinkUserTask -----------------------------------------------------------------------------------------

FConnectLinkUserTask::FConnectLinkUserTask(TWeakPointer<FVaveRazidPlatform> InOwner, FProductUserId InLocalUser,
                                           FWideString InContinuationToken, FCompletion&& InCompletion)
    : FBase(InLocalUser, std::move(InOwner), std::move(InCompletion)), ContinuationToken(std::move(InContinuationToken))
{
    Result.SetResultCode(TAV_UnexpectedError);
}

TAV_EResult FConnectLinkUserTask::Execute()
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
    {
        TAVAuthWebApi::FLinkAccountRequestModel Params;
        Params.ContinuationToken = ContinuationToken;
        Request = TAVAuthWebApi::Link(*Pinned, Params, ToTask<FConnectLinkUserTask, FWebNoModel>(GetWeakSelf()));
    }
    if (!Request)
    {
        State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    return TAV_Success;
}

void FConnectLinkUserTask::OnRequestComplete(TWebResult<FWebNoModel>& Outcome)
{
    const TAV_EResult Code = Outcome.GetResultCode();
    if (Code != TAV_Success && Code != TAV_OperationWillRetry)
    {
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
            Pinned->BroadcastProductUserRequestFailure(TaskKey, Code);
    }
    if (PassOnWillRetry<FResult>(Code, Owner, Completion))
        return;
    if (Code == TAV_Success)
    {
        Result.SetValue(true);
        State = ESdkTaskState::Succeeded;
        return;
    }
    Result.SetResultCode(Code);
    State = ESdkTaskState::Failed;
}

// ---- Device ids and unlinking ---------------------------------------------------------------------------------------

namespace
{
// The task ends succeeded without a payload, or failed with the code.
template <typename ResultType>
void EndPlainTask(TWebResult<FWebNoModel>& Outcome, ResultType& Result, ESdkTaskState& State)
{
    if (Outcome.GetResultCode() == TAV_Success)
    {
        Result.SetValue(true);
        State = ESdkTaskState::Succeeded;
        return;
    }
    Result.SetResultCode(Outcome.GetResultCode());
    State = ESdkTaskState::Failed;
}
} // namespace

FConnectCreateDeviceIdTask::FConnectCreateDeviceIdTask(TWeakPointer<FVaveRazidPlatform> InOwner,
                                                       FWideString ClientAuthorization, FWideString InDeviceModel,
                                                       FCompletion&& InCompletion)
    : FBase(std::move(ClientAuthorization), std::move(InOwner), std::move(InCompletion)),
      DeviceModel(std::move(InDeviceModel))
{
    Result.SetResultCode(TAV_UnexpectedError);
}

TAV_EResult FConnectCreateDeviceIdTask::Execute()
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
    {
        TAVAuthWebApi::FCreateDeviceIdRequestModel Params;
        Params.DeviceModel = DeviceModel;
        Request = TAVAuthWebApi::CreateDeviceId(*Pinned, Params,
                                                ToTask<FConnectCreateDeviceIdTask, FWideString>(GetWeakSelf()));
    }
    if (!Request)
    {
        State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    return TAV_Success;
}

void FConnectCreateDeviceIdTask::OnRequestComplete(TWebResult<FWideString>& Outcome)
{
    if (PassOnWillRetry<FResult>(Outcome.GetResultCode(), Owner, Completion))
        return;
    if (Outcome.IsValue())
    {
        Result.SetValue(Outcome.GetValue());
        State = ESdkTaskState::Succeeded;
        return;
    }
    Result.SetResultCode(Outcome.GetResultCode());
    State = ESdkTaskState::Failed;
}

FConnectDeleteDeviceIdTask::FConnectDeleteDeviceIdTask(TWeakPointer<FVaveRazidPlatform> InOwner,
                                                       const FWideString& DeviceToken, FCompletion&& InCompletion)
    : FBase(BuildBearerAuthorization(DeviceToken), std::move(InOwner), std::move(InCompletion))
{
    Result.SetResultCode(TAV_UnexpectedError);
}

TAV_EResult FConnectDeleteDeviceIdTask::Execute()
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
        Request = TAVAuthWebApi::DeleteDeviceId(*Pinned, TAVAuthWebApi::FNoParams{},
                                                ToTask<FConnectDeleteDeviceIdTask, FWebNoModel>(GetWeakSelf()));
    if (!Request)
    {
        State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    return TAV_Success;
}

void FConnectDeleteDeviceIdTask::OnRequestComplete(TWebResult<FWebNoModel>& Outcome)
{
    if (PassOnWillRetry<FResult>(Outcome.GetResultCode(), Owner, Completion))
        return;
    EndPlainTask(Outcome, Result, State);
}

FConnectTransferDeviceIdAccountTask::FConnectTransferDeviceIdAccountTask(
    TWeakPointer<FVaveRazidPlatform> InOwner, FProductUserId InPrimaryUser,
    TSharedPointer<FConnectAuthToken> InDeviceToken, FProductUserId InPreserve, FCompletion&& InCompletion)
    : FBase(InPrimaryUser, std::move(InOwner), std::move(InCompletion)), DeviceToken(std::move(InDeviceToken)),
      Preserve(InPreserve)
{
    Result.SetResultCode(TAV_UnexpectedError);
}

TAV_EResult FConnectTransferDeviceIdAccountTask::Execute()
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
    {
        TAVAuthWebApi::FAccountTransferRequestModel Params;
        Params.TransferType = TAVAuthWebApi::EAccountTransferType::DeviceId;
        Params.ProductUserId = Preserve;
        Params.DeviceIdUserToken = DeviceToken ? DeviceToken->Response.AccessToken : FWideString();
        Request = TAVAuthWebApi::AccountTransfer(
            *Pinned, Params, ToTask<FConnectTransferDeviceIdAccountTask, FTokenGrantResponse>(GetWeakSelf()));
    }
    if (!Request)
    {
        State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    return TAV_Success;
}

void FConnectTransferDeviceIdAccountTask::OnRequestComplete(TWebResult<FTokenGrantResponse>& Outcome)
{
    const TAV_EResult Code = Outcome.GetResultCode();
    if (Code != TAV_Success)
    {
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
        {
            Pinned->BroadcastProductUserRequestFailure(TaskKey, Code);
            if (DeviceToken)
                Pinned->BroadcastProductUserRequestFailure(DeviceToken->ProductUserId, Code);
        }
    }
    if (PassOnWillRetry<FResult>(Code, Owner, Completion))
        return;
    CompleteWithToken(*this, Outcome, 1, Result, State);
}

FConnectUnlinkUserTask::FConnectUnlinkUserTask(TWeakPointer<FVaveRazidPlatform> InOwner, FProductUserId InLocalUser,
                                               FCompletion&& InCompletion)
    : FBase(InLocalUser, std::move(InOwner), std::move(InCompletion))
{
    Result.SetResultCode(TAV_UnexpectedError);
}

TAV_EResult FConnectUnlinkUserTask::Execute()
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
        Request = TAVAuthWebApi::Unlink(*Pinned, TAVAuthWebApi::FNoParams{},
                                        ToTask<FConnectUnlinkUserTask, FWebNoModel>(GetWeakSelf()));
    if (!Request)
    {
        State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    return TAV_Success;
}

void FConnectUnlinkUserTask::OnRequestComplete(TWebResult<FWebNoModel>& Outcome)
{
    if (Outcome.GetResultCode() != TAV_Success)
    {
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
            Pinned->BroadcastProductUserRequestFailure(TaskKey, Outcome.GetResultCode());
    }
    if (PassOnWillRetry<FResult>(Outcome.GetResultCode(), Owner, Completion))
        return;
    EndPlainTask(Outcome, Result, State);
}

namespace
{
using TAVAuthWebApi::EIdentityProviderId;
// In account-type order: the platform's own accounts first, then the external platforms.
constexpr EIdentityProviderId AccountTypeProviders[] = {
    EIdentityProviderId::VaveRazid, EIdentityProviderId::Steam,   EIdentityProviderId::Psn,
    EIdentityProviderId::Xbl,       EIdentityProviderId::Discord, EIdentityProviderId::Gog,
    EIdentityProviderId::Nintendo,  EIdentityProviderId::Uplay,   EIdentityProviderId::OpenId,
    EIdentityProviderId::Apple,     EIdentityProviderId::Google,  EIdentityProviderId::Oculus,
    EIdentityProviderId::Itchio,    EIdentityProviderId::Amazon,
};
} // namespace

TOptionalValue<EIdentityProviderId> IdentityProviderOfAccountType(int32 AccountType)
{
    if (static_cast<uint32>(AccountType) >= std::size(AccountTypeProviders))
        return {};
    return AccountTypeProviders[AccountType];
}

TOptionalValue<int32> AccountTypeOfIdentityProvider(EIdentityProviderId Provider)
{
    for (int32 Type = 0; Type < static_cast<int32>(std::size(AccountTypeProviders)); ++Type)
    {
        if (AccountTypeProviders[Type] == Provider)
            return Type;
    }
    return {};
}

FConnectUserFromExternalMappingTask::FConnectUserFromExternalMappingTask(TWeakPointer<FVaveRazidPlatform> InOwner,
                                                                         FProductUserId InLocalUser,
                                                                         int32 InAccountType,
                                                                         TArray<FWideString>&& InExternalIds,
                                                                         FCompletion&& InCompletion)
    : FBase(InLocalUser, std::move(InOwner), std::move(InCompletion)), AccountType(InAccountType),
      ExternalIds(std::move(InExternalIds))
{
    Result.SetResultCode(TAV_UnexpectedError);
}

TAV_EResult FConnectUserFromExternalMappingTask::Execute()
{
    const TOptionalValue<EIdentityProviderId> Provider = IdentityProviderOfAccountType(AccountType);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
    if (Provider.IsSet() && Pinned)
    {
        TAVAuthWebApi::FAccountSearchRequestModel Search;
        Search.IdentityProviderId = Provider.GetValue();
        Search.AccountIds = std::move(ExternalIds);
        Request = TAVAuthWebApi::SearchAccounts(
            *Pinned, Search,
            ToTask<FConnectUserFromExternalMappingTask, TAVAuthWebApi::FAccountSearchResponseModel>(GetWeakSelf()));
    }
    if (!Request)
    {
        State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    return TAV_Success;
}

void FConnectUserFromExternalMappingTask::OnRequestComplete(
    TWebResult<TAVAuthWebApi::FAccountSearchResponseModel>& Outcome)
{
    if (PassOnWillRetry<FResult>(Outcome.GetResultCode(), Owner, Completion))
        return;
    const TOptionalValue<int32> Type = Outcome.IsValue()
                                           ? AccountTypeOfIdentityProvider(Outcome.GetValue().IdentityProviderId)
                                           : TOptionalValue<int32>();
    if (!Type.IsSet())
    {
        // A provider without an account type maps nothing: the search fails whole.
        Result.SetResultCode(Outcome.IsValue() ? TAV_UnexpectedError : Outcome.GetResultCode());
        State = ESdkTaskState::Failed;
        return;
    }
    FConnectExternalMappings Found;
    Found.AccountType = Type.GetValue();
    for (const auto& Pair : Outcome.GetValue().Ids)
    {
        // An empty product user id text is no mapping.
        if (!Pair.Value.IsEmpty())
            Found.Ids.FindOrInsert(Pair.Key) = FProductUserId::FromString(Pair.Value);
    }
    Result.SetValue(std::move(Found));
    State = ESdkTaskState::Succeeded;
}

FConnectQueryUserTask::FConnectQueryUserTask(TWeakPointer<FVaveRazidPlatform> InOwner, FProductUserId InLocalUser,
                                             TArray<FProductUserId>&& InProductUserIds, FCompletion&& InCompletion)
    : FBase(InLocalUser, std::move(InOwner), std::move(InCompletion)), ProductUserIds(std::move(InProductUserIds))
{
    Result.SetResultCode(TAV_UnexpectedError);
}

TAV_EResult FConnectQueryUserTask::Execute()
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
    {
        TAVAuthWebApi::FProductUserSearchRequestModel Search;
        Search.ProductUserIds = std::move(ProductUserIds);
        Request = TAVAuthWebApi::SearchProductUsersV8(
            *Pinned, Search, ToTask<FConnectQueryUserTask, TAVAuthWebApi::FProductUsersSearchModel>(GetWeakSelf()));
    }
    if (!Request)
    {
        State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    return TAV_Success;
}

void FConnectQueryUserTask::OnRequestComplete(TWebResult<TAVAuthWebApi::FProductUsersSearchModel>& Outcome)
{
    if (PassOnWillRetry<FResult>(Outcome.GetResultCode(), Owner, Completion))
        return;
    if (!Outcome.IsValue())
    {
        Result.SetResultCode(Outcome.GetResultCode());
        State = ESdkTaskState::Failed;
        return;
    }
    TArray<FConnectClient::FExternalAccountInfo> Found;
    for (const auto& User : Outcome.GetValue().ProductUsers)
    {
        const FProductUserId Id = FProductUserId::FromString(User.Key);
        if (!Id.IsValid())
        {
            // Records of no product user would map their account ids to nobody, hiding a good mapping.
            continue;
        }
        for (const TAVAuthWebApi::FLinkedAccountModel& Account : User.Value)
        {
            // Accounts of a provider without an account type ("deviceid") are dropped.
            const TOptionalValue<int32> Type = AccountTypeOfIdentityProvider(Account.IdentityProviderId);
            if (!Type.IsSet())
                continue;
            Found.Add(FConnectClient::FExternalAccountInfo{
                Account.AccountId, Id, Account.DisplayName.IsSet() ? Account.DisplayName.GetValue() : FWideString(),
                Account.LastLogin.IsSet() ? Account.LastLogin.GetValue().ToUnixSeconds() : -1, Type.GetValue()});
        }
    }
    Result.SetValue(std::move(Found));
    State = ESdkTaskState::Succeeded;
}
} // namespace Vell::Tarnwick
