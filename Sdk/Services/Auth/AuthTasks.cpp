/// \file The Auth backend tasks.
#include "Sdk/Services/Auth/AuthTasks.h"

#include "Core/Json/JsonAccess.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/WebApi/Common/WebOperationTaskGlue.h"
#include "Sdk/WebApi/Common/WebQueryBuilder.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Sdk/WebApi/Runtime/JsonResponseReaders.h"
#include "Sdk/WebApi/Runtime/WebApiRuntime.h"
#include "Sdk/WebApi/Runtime/WebOperationBinding.h"

namespace Vell::Tarnwick
{
namespace
{
// The error body's object, or null when there is none or it is not one.
bool ReadErrorObject(const FHttpResponsePtr& Response, FJsonVariant& Out)
{
    if (!Response || Response->GetContent().Num() == 0)
        return false;
    const TArray<uint8>& Body = Response->GetContent();
    return FJsonVariant::ParseUtf8Bytes(Body.GetData(), Body.Num(), Out) && Out.IsObject();
}
} // namespace

FUserAuthToken MakeGrantedToken(const TWebResult<FOAuthTokenResponse>& Outcome)
{
    FUserAuthToken Token(Outcome.GetValue());
    Token.State = EAuthTokenState::Valid;
    const TOptionalValue<FWideString> Date = FWebApiRuntime::TryGetResponseHeader(Outcome.GetResponse(), u"Date");
    if (Date.IsSet())
        Token.SyncExpiriesToServerTime(Date.GetValue());
    return Token;
}

// ---- FTokenGrantRequestTask ---------------------------------------------------------------------------------------

FTokenGrantRequestTask::FTokenGrantRequestTask(TWeakPointer<FVaveRazidPlatform> InOwner,
                                               FWideString ClientAuthorization, const FOAuthTokenRequest& InRequest,
                                               TOptionalValue<FWideString> InCorrelationId, FCompletion&& InCompletion)
    : FBase(std::move(ClientAuthorization), std::move(InOwner), std::move(InCompletion)), TokenRequest(InRequest),
      GrantCorrelationId(std::move(InCorrelationId))
{
}

bool FTokenGrantRequestTask::WaitsForSdkConfig() const
{
    if (TokenRequest.GrantType != OAuthWebApi::ETokenGrantType::ClientCredentials)
        return true;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
    const TSharedPointer<FSDKConfigClient> Config = Pinned ? Pinned->GetComponent<FSDKConfigClient>() : nullptr;
    return !Config || !Config->IsReady();
}

TAV_EResult FTokenGrantRequestTask::Execute()
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
    {
        const FOAuthTokenRequest Copy = TokenRequest;
        Request = OAuthWebApi::TokenGrantv2(*Pinned, Copy,
                                            ToTask<FTokenGrantRequestTask, FOAuthTokenResponse>(GetWeakSelf()));
    }
    if (!Request)
    {
        State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    if (GrantCorrelationId.IsSet())
        Request->SetHeader(u"X-Vell-Correlation-ID", GrantCorrelationId.GetValue());
    return TAV_Success;
}

void FTokenGrantRequestTask::OnRequestComplete(TWebResult<FOAuthTokenResponse>& Outcome)
{
    if (PassOnWillRetry<FResult>(Outcome.GetResultCode(), Owner, Completion))
        return;
    if (Outcome.IsValue())
    {
        Result.SetValue(FTokenGrantValue(TVariantIndex<0>{}, MakeGrantedToken(Outcome)));
        State = ESdkTaskState::Succeeded;
        return;
    }
    const TAV_EResult Code = Outcome.GetResultCode();
    TAV_LOG(LogTAVAuth, Log, u"FTokenGrantRequestTask: Received ResultCode: %s", *ResultCodeToWideString(Code));
    FJsonVariant Body;
    if (Code == TAV_Auth_CorrectiveActionRequired)
    {
        FCorrectiveActionRequired Action;
        if (ReadErrorObject(Outcome.GetResponse(), Body) &&
            Body.GetMember(u"continuationUrl").TryGetString(Action.ContinuationUrl) &&
            TryReadJsonOptionalString(Body.GetMember(u"continuation"), Action.ContinuationToken))
        {
            Result.SetValue(FTokenGrantValue(TVariantIndex<1>{}, std::move(Action)));
            State = ESdkTaskState::Succeeded;
            return;
        }
        TAV_LOG(LogTAVAuth, Warning,
                u"FTokenGrantRequestTask received corrective action error result without the required fields. Error "
                u"will be reported as TAV_UnrecognizedResponse");
        Result.SetResultCode(TAV_UnrecognizedResponse);
    }
    else if (Code == TAV_Auth_ExternalAuthNotLinked)
    {
        FExternalAuthNotLinked NotLinked;
        if (ReadErrorObject(Outcome.GetResponse(), Body) &&
            Body.GetMember(u"continuation").TryGetString(NotLinked.ContinuationToken))
        {
            Result.SetValue(FTokenGrantValue(TVariantIndex<2>{}, std::move(NotLinked)));
            State = ESdkTaskState::Succeeded;
            return;
        }
        TAV_LOG(LogTAVAuth, Warning,
                u"FTokenGrantRequestTask received external auth not found error without the required fields. Error "
                u"will be reported as TAV_UnrecognizedResponse");
        Result.SetResultCode(TAV_UnrecognizedResponse);
    }
    else
    {
        Result.SetResultCode(Code);
    }
    State = ESdkTaskState::Failed;
}

TSharedPointer<FTokenGrantRequestTask> CreateTokenGrantRequestTask(const TWeakPointer<FVaveRazidPlatform>& Platform,
                                                                   const FOAuthTokenRequest& Request,
                                                                   TOptionalValue<FWideString> CorrelationId,
                                                                   FTokenGrantRequestTask::FCompletion&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
        return {};
    return CreateAndQueueTask<FTokenGrantRequestTask>(
        [Manager](const TSharedPointer<FTokenGrantRequestTask>& Task) { Manager->AddBasicAuthTask(Task); }, Platform,
        Pinned->GetBasicAuthorization(), Request, std::move(CorrelationId), std::move(Completion));
}

// ---- FDeletePersistentAuthTask ------------------------------------------------------------------------------------

FDeletePersistentAuthTask::FDeletePersistentAuthTask(TWeakPointer<FVaveRazidPlatform> InOwner,
                                                     FWideString ClientAuthorization, FWideString InRefreshToken,
                                                     FCompletion&& InCompletion)
    : FBase(std::move(ClientAuthorization), std::move(InOwner), std::move(InCompletion)),
      RefreshToken(std::move(InRefreshToken))
{
}

TAV_EResult FDeletePersistentAuthTask::Execute()
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
    {
        OAuthWebApi::FTokenRequestModel Params;
        Params.Token = RefreshToken;
        Params.TokenTypeHint = FWideString(u"refresh_token");
        const TWeakPointer<FSdkTask> Weak = GetWeakSelf();
        Request = OAuthWebApi::TokenRevokev2(
            *Pinned, Params,
            TWebOperationCompletion<bool>(
                [Weak](TWebResult<bool>& Outcome)
                {
                    if (const TSharedPointer<FSdkTask> Task = Weak.Pin())
                    {
                        FDeletePersistentAuthTask* Self = TaskOf<FDeletePersistentAuthTask>(Task);
                        if (PassOnWillRetry<FResult>(Outcome.GetResultCode(), Self->Owner, Self->Completion))
                            return;
                        Self->Result = std::move(Outcome);
                        Self->State = Self->Result.IsValue() ? ESdkTaskState::Succeeded : ESdkTaskState::Failed;
                    }
                }));
    }
    if (!Request)
    {
        State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    return TAV_Success;
}

// ---- FExternalAuthLinkingTask -------------------------------------------------------------------------------------

FExternalAuthLinkingTask::FExternalAuthLinkingTask(TWeakPointer<FVaveRazidPlatform> InOwner, FVellAccountId InLocalUser,
                                                   FWideString InContinuationToken, FCompletion&& InCompletion)
    : FBase(InLocalUser, std::move(InOwner), std::move(InCompletion)), ContinuationToken(std::move(InContinuationToken))
{
}

TAV_EResult FExternalAuthLinkingTask::Execute()
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
    {
        OAuthWebApi::FExternalAuthLinkingRequestModel Params;
        Params.Continuation = ContinuationToken;
        const TWeakPointer<FSdkTask> Weak = GetWeakSelf();
        Request = OAuthWebApi::ExternalAuthLinkingv2(
            *Pinned, Params,
            TWebOperationCompletion<TOptionalValue<FWideString>>(
                [Weak](TWebResult<TOptionalValue<FWideString>>& Outcome)
                {
                    const TSharedPointer<FSdkTask> Task = Weak.Pin();
                    if (!Task)
                        return;
                    FExternalAuthLinkingTask* Self = TaskOf<FExternalAuthLinkingTask>(Task);
                    const TAV_EResult Code = Outcome.GetResultCode();
                    if (Code != TAV_Success)
                    {
                        // Reported like every user-authenticated request's failure, the interim retry too.
                        if (const TSharedPointer<FVaveRazidPlatform> Platform = Self->Owner.Pin())
                            Platform->BroadcastRequestFailure(Self->TaskKey, Code);
                    }
                    if (PassOnWillRetry<FResult>(Code, Self->Owner, Self->Completion))
                        return;
                    if (Outcome.IsValue())
                    {
                        Self->Result.SetValue(true);
                        Self->State = ESdkTaskState::Succeeded;
                    }
                    else
                    {
                        Self->Result.SetResultCode(Code);
                        Self->State = ESdkTaskState::Failed;
                    }
                }));
    }
    if (!Request)
    {
        State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    return TAV_Success;
}

// ---- FQueryIdTokenTask ---------------------------------------------------------------------------------------------

FQueryIdTokenTask::FQueryIdTokenTask(TWeakPointer<FVaveRazidPlatform> InOwner, FVellAccountId InLocalUser,
                                     FVellAccountId InTarget, FWideString InDeploymentId, FCompletion&& InCompletion)
    : FBase(InLocalUser, std::move(InOwner), std::move(InCompletion)), Target(InTarget),
      DeploymentId(std::move(InDeploymentId))
{
    Result.SetResultCode(TAV_UnexpectedError);
}

TAV_EResult FQueryIdTokenTask::Execute()
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
    {
        FOAuthTokenRequest Grant;
        Grant.GrantType = OAuthWebApi::ETokenGrantType::JwtBearer;
        Grant.DeploymentId = DeploymentId;
        Grant.AccountId = Target;
        Request =
            OAuthWebApi::TokenGrantv2(*Pinned, Grant, ToTask<FQueryIdTokenTask, FOAuthTokenResponse>(GetWeakSelf()));
    }
    if (!Request)
    {
        State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    return TAV_Success;
}

void FQueryIdTokenTask::OnRequestComplete(TWebResult<FOAuthTokenResponse>& Outcome)
{
    if (PassOnWillRetry<FResult>(Outcome.GetResultCode(), Owner, Completion))
        return;
    if (!Outcome.IsValue())
    {
        Result.SetResultCode(Outcome.GetResultCode());
        State = ESdkTaskState::Failed;
        return;
    }
    const FOAuthTokenResponse& Body = Outcome.GetValue();
    FCachedIdToken Token;
    Token.Jwt = Body.IdToken.IsSet() ? Body.IdToken.GetValue() : FWideString();
    Token.ExpiresAt = Body.ExpiresAt;
    Token.SecondsRemaining = double(Body.ExpiresIn);
    const TOptionalValue<FWideString> Date = FWebApiRuntime::TryGetResponseHeader(Outcome.GetResponse(), u"Date");
    if (Date.IsSet())
        Token.SecondsRemaining = double(Body.ExpiresAt.TickCount - ParseResponseTime(Date.GetValue()).TickCount) * 1e-7;
    Result.SetValue(std::move(Token));
    State = ESdkTaskState::Succeeded;
}

// ---- FGetExchangeCodeTask -----------------------------------------------------------------------------------------

FGetExchangeCodeTask::FGetExchangeCodeTask(TWeakPointer<FVaveRazidPlatform> InOwner, FVellAccountId InLocalUser,
                                           TOptionalValue<FWideString> InConsumingClientId,
                                           TOptionalValue<FWideString> InCodeChallenge,
                                           TOptionalValue<FWideString> InCodeChallengeMethod,
                                           FCompletion&& InCompletion)
    : FBase(InLocalUser, std::move(InOwner), std::move(InCompletion)),
      ConsumingClientId(std::move(InConsumingClientId)), CodeChallenge(std::move(InCodeChallenge)),
      CodeChallengeMethod(std::move(InCodeChallengeMethod))
{
}

TAV_EResult FGetExchangeCodeTask::Execute()
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
    {
        // The operation writes its three query items always; an unset one goes out empty.
        OAuthWebApi::FGetExchangeCodeParams Params;
        Params.ConsumingClientId = ConsumingClientId.IsSet() ? ConsumingClientId.GetValue() : FWideString();
        Params.CodeChallenge = CodeChallenge.IsSet() ? CodeChallenge.GetValue() : FWideString();
        Params.CodeChallengeMethod = CodeChallengeMethod.IsSet() ? CodeChallengeMethod.GetValue() : FWideString();
        const TWeakPointer<FSdkTask> Weak = GetWeakSelf();
        Request = OAuthWebApi::GetExchangeCodev2(
            *Pinned, Params,
            TWebOperationCompletion<OAuthWebApi::FExchangeCodeModel>(
                [Weak](TWebResult<OAuthWebApi::FExchangeCodeModel>& Outcome)
                {
                    const TSharedPointer<FSdkTask> Task = Weak.Pin();
                    if (!Task)
                        return;
                    FGetExchangeCodeTask* Self = TaskOf<FGetExchangeCodeTask>(Task);
                    if (PassOnWillRetry<FResult>(Outcome.GetResultCode(), Self->Owner, Self->Completion))
                        return;
                    if (Outcome.IsValue())
                    {
                        Self->Result.SetValue(Outcome.GetValue().Code);
                        Self->State = ESdkTaskState::Succeeded;
                    }
                    else
                    {
                        Self->Result.SetResultCode(Outcome.GetResultCode());
                        Self->State = ESdkTaskState::Failed;
                    }
                }));
    }
    if (!Request)
    {
        State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    return TAV_Success;
}
// ---- FInitiateDeviceFlowTask --------------------------------------------------------------------------------------

FInitiateDeviceFlowTask::FInitiateDeviceFlowTask(TWeakPointer<FVaveRazidPlatform> InOwner,
                                                 FWideString ClientAuthorization,
                                                 const FAuthScopeRequest& InScopeRequest,
                                                 TOptionalValue<FWideString> InContinuationToken,
                                                 FCompletion&& InCompletion)
    : FBase(std::move(ClientAuthorization), std::move(InOwner), std::move(InCompletion)), ScopeRequest(InScopeRequest),
      ContinuationToken(std::move(InContinuationToken))
{
    Result.SetResultCode(TAV_UnexpectedError);
}

TAV_EResult FInitiateDeviceFlowTask::Execute()
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
    {
        OAuthWebApi::FDeviceAuthorizationRequestModel Params;
        Params.ClientId = Pinned->GetClientId();
        Params.Scope = ScopeRequestToString(ScopeRequest);
        Params.ContinuationToken = ContinuationToken;
        const TWeakPointer<FSdkTask> Weak = GetWeakSelf();
        Request = OAuthWebApi::InitiateDeviceFlowv2(
            *Pinned, Params,
            TWebOperationCompletion<OAuthWebApi::FDeviceAuthorizationModel>(
                [Weak](TWebResult<OAuthWebApi::FDeviceAuthorizationModel>& Outcome)
                {
                    const TSharedPointer<FSdkTask> Task = Weak.Pin();
                    if (!Task)
                        return;
                    FInitiateDeviceFlowTask* Self = TaskOf<FInitiateDeviceFlowTask>(Task);
                    if (PassOnWillRetry<FResult>(Outcome.GetResultCode(), Self->Owner, Self->Completion))
                        return;
                    Self->Result = std::move(Outcome);
                    Self->State = Self->Result.IsValue() ? ESdkTaskState::Succeeded : ESdkTaskState::Failed;
                }));
    }
    if (!Request)
    {
        State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    return TAV_Success;
}

// ---- FPolledTokenGrantRequestTask ---------------------------------------------------------------------------------

FPolledTokenGrantRequestTask::FPolledTokenGrantRequestTask(TWeakPointer<FVaveRazidPlatform> InOwner,
                                                           FWideString InClientAuthorization,
                                                           const FOAuthTokenRequest& InRequest,
                                                           const OAuthWebApi::FDeviceAuthorizationModel& InDeviceAuth,
                                                           FCompletion&& InCompletion)
    : FBase(InClientAuthorization, std::move(InOwner), std::move(InCompletion)),
      ClientAuthorization(std::move(InClientAuthorization)), TokenRequest(InRequest), DeviceAuth(InDeviceAuth)
{
    Result.SetResultCode(TAV_UnexpectedError);
}

bool FPolledTokenGrantRequestTask::MakeRequest()
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
    {
        const FOAuthTokenRequest Copy = TokenRequest;
        Request = OAuthWebApi::TokenGrantv2(*Pinned, Copy,
                                            ToTask<FPolledTokenGrantRequestTask, FOAuthTokenResponse>(GetWeakSelf()));
    }
    return bool(Request);
}

TAV_EResult FPolledTokenGrantRequestTask::Execute()
{
    if (!MakeRequest())
    {
        State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    Countdown = double(DeviceAuth.Interval);
    return TAV_Success;
}

void FPolledTokenGrantRequestTask::SendRequest(const FWideString& AuthorizationValue)
{
    if (State == ESdkTaskState::Pending)
        Send(AuthorizationValue);
}

void FPolledTokenGrantRequestTask::Send(const FWideString& AuthorizationValue)
{
    if (!Request)
    {
        State = ESdkTaskState::Failed;
        Result.SetResultCode(TAV_UnexpectedError);
        return;
    }
    State = ESdkTaskState::InProgress;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
    const FHttpRequestPtr Sending = Request;
    Sending->SetHeader(u"Authorization", AuthorizationValue);
    FWebApiRuntime::ApplyDefaultHeaders(Pinned, Sending);
    Sending->ProcessRequest();
}

void FPolledTokenGrantRequestTask::Tick(float DeltaSeconds)
{
    if (State != ESdkTaskState::InProgress)
        return;
    Elapsed += DeltaSeconds;
    if (Request)
        return;
    if (Elapsed > double(DeviceAuth.ExpiresIn))
    {
        TAV_LOG(LogTAVAuth, Verbose, u"Token grant poll timeout");
        State = ESdkTaskState::Failed;
        Result.SetResultCode(TAV_Auth_PinGrantExpired);
        return;
    }
    Countdown -= DeltaSeconds;
    if (Countdown > 0.0)
        return;
    TAV_LOG(LogTAVAuth, Verbose, u"Next token grant poll");
    MakeRequest();
    Send(ClientAuthorization);
}

void FPolledTokenGrantRequestTask::OnRequestComplete(TWebResult<FOAuthTokenResponse>& Outcome)
{
    const TAV_EResult Code = Outcome.GetResultCode();
    if (PassOnWillRetry<FResult>(Code, Owner, Completion))
        return;
    if (Outcome.IsValue())
    {
        TAV_LOG(LogTAVAuth, Verbose, u"FPolledTokenGrantRequestTask Success");
        Result.SetValue(MakeGrantedToken(Outcome));
        State = ESdkTaskState::Succeeded;
        return;
    }
    if (Code == TAV_Auth_PinGrantPending || Code == TAV_NoConnection || Code == TAV_Auth_CorrectiveActionRequired)
    {
        // The address holds the user code: it stays out of the log.
        TAV_LOG(LogTAVAuth, Verbose, u"Polling for token grant. Device auth flow to be continued at %s",
                DeviceAuth.VerificationUriComplete.IsEmpty() ? u"" : u"<Redacted>");
        Countdown = double(DeviceAuth.Interval);
        Request.Reset();
        return;
    }
    TAV_LOG(LogTAVAuth, Warning, u"Polling token grant failed");
    State = ESdkTaskState::Failed;
    Result.SetResultCode(Code);
}
// ---- FDevAuthFlowReadyTask ----------------------------------------------------------------------------------------

namespace
{
// The tool's answer: an object with a string "exchange_code" (the member's name caseless).
bool ReadDevToolExchangeCode(const TArray<uint8>& Body, FWideString& Out)
{
    FJsonVariant Root;
    if (Body.Num() > 0 && FJsonVariant::ParseUtf8Bytes(Body.GetData(), Body.Num(), Root) && Root.IsObject())
    {
        bool bFound = false;
        Root.ForEachMember(
            [&](const FWideString& Key, const FJsonVariant& Value)
            {
                bFound = Key.EqualsIgnoreCase(u"exchange_code") && Value.TryGetString(Out);
                return !bFound;
            });
        if (bFound)
            return true;
    }
    TAV_LOG(LogTAVAuth, Error,
            u"Failed to get an exchange code from the dev auth tool due to missing exchange_code field");
    return false;
}

struct FDevAuthToolOperation
{
    static constexpr const char16_t* ServiceName = u"Internal:AuthTracker";
    static constexpr const char16_t* OperationName = u"Internal:GenerateUserAuthByDeveloperFlow";
    static constexpr TWebReadBody<FWideString> Response{&ReadDevToolExchangeCode};
};
} // namespace

FDevAuthFlowReadyTask::FDevAuthFlowReadyTask(TWeakPointer<FVaveRazidPlatform> InOwner, FWideString ClientAuthorization,
                                             FWideString InToolAddress, FWideString InCredentialName,
                                             FCompletion&& InCompletion)
    : FBase(std::move(ClientAuthorization), std::move(InOwner), std::move(InCompletion)),
      ToolAddress(std::move(InToolAddress)), CredentialName(std::move(InCredentialName))
{
    Result.SetResultCode(TAV_UnexpectedError);
}

bool FDevAuthFlowReadyTask::IsToolAddress(const FWideString& Address)
{
    if (Address.IsEmpty())
        return false;
    for (int32 Index = 0; Index < Address.Len(); ++Index)
    {
        const char16_t Unit = Address[Index];
        if (Unit == u'/' || Unit == u'?' || Unit == u'#' || Unit == u'@' || Unit == u'\\' || Unit <= u' ' ||
            Unit == 0x7F)
            return false;
    }
    return true;
}

bool FDevAuthFlowReadyTask::IsLoopbackToolAddress(const FWideString& Address)
{
    for (const char16_t* Host : {u"127.0.0.1", u"localhost", u"[::1]"})
    {
        const int32 Length = WideTextLength(Host);
        if (Address.Len() >= Length && FWideString::EqualsIgnoreCase(*Address, Length, Host, Length) &&
            (Address.Len() == Length || Address[Length] == u':'))
            return true;
    }
    return false;
}

TAV_EResult FDevAuthFlowReadyTask::Execute()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin();
    if (Pinned)
        Request =
            Pinned->CreateRetryHttpRequest(FDevAuthToolOperation::ServiceName, FDevAuthToolOperation::OperationName);
    if (!Request)
    {
        State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    // The credential name is one path segment whatever it holds.
    Request->SetURL(u"http://" + ToolAddress + u"/" + UrlEncodeString(FWebQueryBuilder(u"%20"), CredentialName) +
                    u"/exchange_code");
    if (IsLoopbackToolAddress(ToolAddress))
        Request->SetHeader(u"Authorization", TaskKey);
    Request->SetHeader(u"Accept", u"application/json");
    Request->SetVerb(u"GET");
    const TWeakPointer<FSdkTask> Weak = GetWeakSelf();
    BindWebOperation<FDevAuthToolOperation>(
        Request, Owner,
        TWebOperationCompletion<FWideString>(
            [Weak](TWebResult<FWideString>& Outcome)
            {
                const TSharedPointer<FSdkTask> Task = Weak.Pin();
                if (!Task)
                    return;
                FDevAuthFlowReadyTask* Self = TaskOf<FDevAuthFlowReadyTask>(Task);
                if (PassOnWillRetry<FResult>(Outcome.GetResultCode(), Self->Owner, Self->Completion))
                    return;
                Self->Result = std::move(Outcome);
                Self->State = Self->Result.IsValue() ? ESdkTaskState::Succeeded : ESdkTaskState::Failed;
            }),
        FWebOperationProgress());
    return TAV_Success;
}

void FDevAuthFlowReadyTask::SendRequest(const FWideString& AuthorizationValue)
{
    if (IsLoopbackToolAddress(ToolAddress))
        SendStandard(AuthorizationValue);
    else
        SendWithoutAuthorization();
}
} // namespace Vell::Tarnwick
