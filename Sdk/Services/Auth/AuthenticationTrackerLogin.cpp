/// \file The tracker's login grants: credentials to a token grant or a device authorization, the device-code polls
/// and the linking of an external account.
#include "Sdk/Services/Auth/AuthenticationTracker.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

namespace Vell::Tarnwick
{
namespace
{
FWideString FromUtf8(const char* Text)
{
    return Text != nullptr ? WideFromUtf8(Text) : FWideString();
}

OAuthWebApi::EExternalAuthType ExternalAuthTypeOfCredential(int32 ExternalType)
{
    switch (ExternalType)
    {
    case 2:
        return OAuthWebApi::EExternalAuthType::PsnToken;
    case 3:
        return OAuthWebApi::EExternalAuthType::XblXToken;
    case 6:
        return OAuthWebApi::EExternalAuthType::NintendoIdToken;
    case 7:
        return OAuthWebApi::EExternalAuthType::NsaIdToken;
    default:
        return OAuthWebApi::EExternalAuthType::SteamSessionTicket;
    }
}

bool IsInterim(TAV_EResult Code)
{
    return Code == TAV_OperationWillRetry || Code == TAV_Auth_PinGrantCode || Code == TAV_Auth_MFARequired;
}

// Equal as the poll list compares verification addresses: the empty ones match each other, ASCII letters caseless.
bool SameVerificationUri(const FWideString& A, const FWideString& B)
{
    const int32 LengthA = A.Len() + 1;
    const int32 LengthB = B.Len() + 1;
    if (LengthA != LengthB)
        return LengthA + LengthB == 1;
    if (LengthA < 2)
        return true;
    for (int32 Index = 0; Index < A.Len(); ++Index)
    {
        char16_t UnitA = A[Index];
        char16_t UnitB = B[Index];
        if (UnitA <= 127 && UnitB <= 127)
        {
            UnitA = (UnitA >= u'A' && UnitA <= u'Z') ? char16_t(UnitA + 32) : UnitA;
            UnitB = (UnitB >= u'A' && UnitB <= u'Z') ? char16_t(UnitB + 32) : UnitB;
        }
        if (UnitA != UnitB)
            return false;
    }
    return true;
}

// A granted token with its account, or the code a login ends with instead.
FUserAuthResult TokenResult(FUserAuthToken&& Token)
{
    if (!Token.AccountId.IsValid())
    {
        // Nothing to log in without the account it belongs to.
        return FUserAuthResult(TVariantIndex<4>{}, TAV_UnrecognizedResponse);
    }
    return FUserAuthResult(TVariantIndex<0>{}, MakeShared<FUserAuthToken>(std::move(Token)));
}
} // namespace

void FAuthenticationTracker::GenerateUserAuth(const TAV_Auth_Credentials& Credentials,
                                              const FAuthScopeRequest& ScopeRequest, FUserAuthCompletion&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TAV_EResult Valid = ValidateCredentials(Credentials, true);
    if (Valid != TAV_Success)
    {
        Completion(FUserAuthResult(TVariantIndex<4>{}, Valid));
        return;
    }
    switch (Credentials.Type)
    {
    case TAV_LCT_DeviceCode:
    case TAV_LCT_AccountPortal:
    {
        FAuthScopeRequest Offline = ScopeRequest;
        Offline.bOfflineAccess = true;
        GenerateUserAuthByDeviceCode(Offline, {}, std::move(Completion));
        return;
    }
    case TAV_LCT_Developer:
        StartDeveloperToolLogin(FromUtf8(Credentials.Id), FromUtf8(Credentials.Token), ScopeRequest,
                                std::move(Completion));
        return;
    default:
        break;
    }
    FOAuthTokenRequest Grant;
    FAuthScopeRequest Scope = ScopeRequest;
    switch (Credentials.Type)
    {
    case TAV_LCT_Password:
        Grant.GrantType = OAuthWebApi::ETokenGrantType::Password;
        Grant.Username = FromUtf8(Credentials.Id);
        Grant.Password = FromUtf8(Credentials.Token);
        break;
    case TAV_LCT_ExchangeCode:
        Grant.GrantType = OAuthWebApi::ETokenGrantType::ExchangeCode;
        Grant.ExchangeCode = FromUtf8(Credentials.Token);
        break;
    case TAV_LCT_PersistentAuth:
        Grant.GrantType = OAuthWebApi::ETokenGrantType::RefreshToken;
        Grant.RefreshToken = FromUtf8(Credentials.Token);
        Scope.bOfflineAccess = true;
        break;
    case TAV_LCT_RefreshToken:
        Grant.GrantType = OAuthWebApi::ETokenGrantType::RefreshToken;
        Grant.RefreshToken = FromUtf8(Credentials.Token);
        break;
    default:
        Grant.GrantType = OAuthWebApi::ETokenGrantType::ExternalAuth;
        Grant.ExternalAuthType = ExternalAuthTypeOfCredential(Credentials.ExternalType);
        Grant.ExternalAuthToken = FromUtf8(Credentials.Token);
        break;
    }
    Grant.Scope = ScopeRequestToString(Scope);
    Grant.DeploymentId = Pinned ? Pinned->GetDeploymentId() : FWideString();
    GenerateUserAuthByGrant(Grant, std::move(Completion));
}

void FAuthenticationTracker::StartDeveloperToolLogin(const FWideString& ToolAddress, const FWideString& CredentialName,
                                                     const FAuthScopeRequest& ScopeRequest,
                                                     FUserAuthCompletion&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
        return;
    if (!FDevAuthFlowReadyTask::IsToolAddress(ToolAddress))
    {
        // Only a host and port: anything else would change where the request, and the client's credentials, go.
        TAV_LOG(LogTAVAuth, Error,
                u"Invalid parameter TAV_Auth_Credentials.Id reason: must be the dev auth tool's host and port");
        Completion(FUserAuthResult(TVariantIndex<4>{}, TAV_InvalidParameters));
        return;
    }
    CreateAndQueueTask<FDevAuthFlowReadyTask>(
        [Manager](const TSharedPointer<FDevAuthFlowReadyTask>& Task) { Manager->AddBasicAuthTask(Task); }, Platform,
        Pinned->GetBasicAuthorization(), ToolAddress, CredentialName,
        [Weak = GetWeakSelf(), ScopeRequest, Completion](const TWebResult<FWideString>* Result) mutable
        {
            const TSharedPointer<FAuthenticationTracker> Self = Weak.Pin();
            if (!Self)
                return;
            if (Result->IsValue())
            {
                TAV_LOG(LogTAVAuth, Verbose,
                        u"Received exchange code from dev auth tool. Proceeding with exchange code login");
                const TSharedPointer<FVaveRazidPlatform> Owner = Self->Platform.Pin();
                FOAuthTokenRequest Grant;
                Grant.GrantType = OAuthWebApi::ETokenGrantType::ExchangeCode;
                Grant.ExchangeCode = Result->GetValue();
                Grant.DeploymentId = Owner ? Owner->GetDeploymentId() : FWideString();
                Grant.Scope = ScopeRequestToString(ScopeRequest);
                FUserAuthCompletion Next = Completion;
                Self->GenerateUserAuthByGrant(Grant, std::move(Next));
                return;
            }
            const TAV_EResult Code = Result->GetResultCode();
            if (IsInterim(Code))
            {
                TAV_LOG(LogTAVAuth, Error,
                        u"Failed to get an exchange code from the dev auth tool. Result=[%d] (will retry)",
                        int32(Code));
            }
            else
            {
                TAV_LOG(LogTAVAuth, Error, u"Failed to get an exchange code from the dev auth tool. Result=[%d]",
                        int32(Code));
            }
            Completion(FUserAuthResult(TVariantIndex<4>{}, Code));
        });
}

void FAuthenticationTracker::GenerateUserAuthByGrant(const FOAuthTokenRequest& Grant, FUserAuthCompletion&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    const auto Task = CreateTokenGrantRequestTask(
        Platform, Grant, {},
        [Weak = GetWeakSelf(), Completion](const TWebResult<FTokenGrantValue>* Result) mutable
        {
            if (!Weak.Pin())
                return;
            const TAV_EResult Code = Result->GetResultCode();
            if (!Result->IsValue())
            {
                Completion(FUserAuthResult(TVariantIndex<4>{}, Code));
                return;
            }
            FTokenGrantValue Value = Result->GetValue();
            switch (Value.GetIndex())
            {
            case 0:
                Completion(TokenResult(std::move(Value.Get<0>())));
                break;
            case 1:
                Completion(FUserAuthResult(TVariantIndex<2>{}, std::move(Value.Get<1>())));
                break;
            default:
                Completion(FUserAuthResult(TVariantIndex<3>{}, std::move(Value.Get<2>())));
                break;
            }
        });
    if (!Task)
        Completion(FUserAuthResult(TVariantIndex<4>{}, TAV_UnexpectedError));
}

void FAuthenticationTracker::GenerateUserAuthByDeviceCode(const FAuthScopeRequest& ScopeRequest,
                                                          TOptionalValue<FWideString> ContinuationToken,
                                                          FUserAuthCompletion&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
        return;
    CreateAndQueueTask<FInitiateDeviceFlowTask>(
        [Manager](const TSharedPointer<FInitiateDeviceFlowTask>& Task) { Manager->AddBasicAuthTask(Task); }, Platform,
        Pinned->GetBasicAuthorization(), ScopeRequest, std::move(ContinuationToken),
        [Weak = GetWeakSelf(), Completion](const TWebResult<FDeviceAuth>* Result) mutable
        {
            if (!Weak.Pin())
                return;
            if (Result->IsValue())
            {
                TAV_LOG(LogTAVAuth, Log, u"GenerateUserAuthByDeviceCode: Received FUserAuthToken");
                Completion(FUserAuthResult(TVariantIndex<1>{}, Result->GetValue()));
                return;
            }
            const TAV_EResult Code = Result->GetResultCode();
            if (IsInterim(Code))
            {
                TAV_LOG(LogTAVAuth, Warning, u"GenerateUserAuthByDeviceCode: Received FUserAuthError (will retry)");
            }
            else
            {
                TAV_LOG(LogTAVAuth, Warning, u"GenerateUserAuthByDeviceCode: Received FUserAuthError");
            }
            Completion(FUserAuthResult(TVariantIndex<4>{}, Code));
        });
}

void FAuthenticationTracker::PollTokenGrant(const TSharedPointer<FPendingLogin>& Login, const FOAuthTokenRequest& Grant,
                                            const FDeviceAuth& DeviceAuth, FUserAuthCompletion&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
        return;
    const FWideString Authorization = Pinned->GetBasicAuthorization();
    const TSharedPointer<FPolledTokenGrantRequestTask> Task = CreateAndQueueTask<FPolledTokenGrantRequestTask>(
        [Manager](const TSharedPointer<FPolledTokenGrantRequestTask>& Made) { Manager->AddBasicAuthTask(Made); },
        Platform, Authorization, Grant, DeviceAuth,
        [Weak = GetWeakSelf(), Login, Uri = DeviceAuth.VerificationUriComplete,
         Completion](const TWebResult<FUserAuthToken>* Result) mutable
        {
            const TSharedPointer<FAuthenticationTracker> Self = Weak.Pin();
            if (!Self)
                return;
            const TAV_EResult Code = Result->GetResultCode();
            if (IsInterim(Code))
            {
                Completion(FUserAuthResult(TVariantIndex<4>{}, Code));
                return;
            }
            if (Login)
                Login->RunningTask.Reset();
            for (int32 Index = Self->PendingTokenGrantPolls.Num() - 1; Index >= 0; --Index)
            {
                if (SameVerificationUri(Self->PendingTokenGrantPolls[Index]->GetDeviceAuth().VerificationUriComplete,
                                        Uri))
                    Self->PendingTokenGrantPolls.RemoveAt(Index);
            }
            if (Result->IsValue())
            {
                FUserAuthToken Token = Result->GetValue();
                Completion(TokenResult(std::move(Token)));
                return;
            }
            Completion(FUserAuthResult(TVariantIndex<4>{}, Code));
        });
    if (Task)
    {
        if (Login)
            Login->RunningTask = Task;
        PendingTokenGrantPolls.Add(Task);
    }
}

TArray<FWideString> FAuthenticationTracker::GetPendingDeviceVerificationUris() const
{
    TArray<FWideString> Uris;
    for (const TSharedPointer<FPolledTokenGrantRequestTask>& Poll : PendingTokenGrantPolls)
        Uris.Add(Poll->GetDeviceAuth().VerificationUriComplete);
    return Uris;
}

void FAuthenticationTracker::LinkExternalAccount(FVellAccountId LocalUser, const FWideString& ContinuanceToken,
                                                 FResultCompletion&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
        return;
    CreateAndQueueTask<FExternalAuthLinkingTask>(
        [Manager](const TSharedPointer<FExternalAuthLinkingTask>& Task) { Manager->AddUserAuthTask(Task); }, Platform,
        LocalUser, ContinuanceToken,
        [Weak = GetWeakSelf(), Completion](const TWebResult<bool>* Result) mutable
        {
            if (!Weak.Pin())
                return;
            const TAV_EResult Code = Result->GetResultCode();
            TAV_LOG(LogTAVAuth, Verbose, u"LinkExternalAccount %s", Result->IsValue() ? u"Success" : u"Failure");
            Completion(Result->IsValue() ? TAV_Success : Code);
        });
}

void FAuthenticationTracker::QueryIdToken(FVellAccountId LocalUser, FVellAccountId Target,
                                          FResultCompletion&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
        return;
    CreateAndQueueTask<FQueryIdTokenTask>(
        [Manager](const TSharedPointer<FQueryIdTokenTask>& Task) { Manager->AddUserAuthTask(Task); }, Platform,
        LocalUser, Target, Pinned->GetDeploymentId(),
        [Weak = GetWeakSelf(), Target, Completion](const TWebResult<FCachedIdToken>* Result) mutable
        {
            const TSharedPointer<FAuthenticationTracker> Self = Weak.Pin();
            if (!Self)
                return;
            if (Result->IsValue())
                Self->StoreIdToken(Target, Result->GetValue());
            Completion(Result->IsValue() ? TAV_Success : Result->GetResultCode());
        });
}
} // namespace Vell::Tarnwick
