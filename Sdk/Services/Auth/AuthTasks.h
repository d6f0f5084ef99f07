/// \file The Auth component's backend tasks: the token grant (with the server-time correction of its expiries and
/// the two answers that send the user elsewhere), the persistent-login revocation, external-auth linking and the
/// exchange code.
#pragma once

#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/VariantValue.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/Tasks/WebOperationTask.h"
#include "Sdk/Services/Auth/UserAuthToken.h"
#include "Sdk/WebApi/OAuth/OAuthWebApi.h"

class FTaskManager;

namespace Vell::Tarnwick
{
using FOAuthTokenRequest = OAuthWebApi::FTokenGrantRequestModel;

// The backend asks the user to act (accept terms, fix the account) before the login can go on.
struct FCorrectiveActionRequired
{
    TAV_BITWISE_RELOCATABLE;
    FWideString ContinuationUrl;
    TOptionalValue<FWideString> ContinuationToken;
};

// The external account is not linked to an account yet; the token continues the linking.
struct FExternalAuthNotLinked
{
    TAV_BITWISE_RELOCATABLE;
    FWideString ContinuationToken;
};

// What a grant ends with when it succeeds: a token, or one of the two answers that need the user.
using FTokenGrantValue = TVariantValue<FUserAuthToken, FCorrectiveActionRequired, FExternalAuthNotLinked>;

// Exchanges a grant for user tokens. Filed with the basic-authorization tasks under the platform's client
// credentials, which become its "Authorization" header; the correlation id, when set, goes out as
// "X-Vell-Correlation-ID".
class FTokenGrantRequestTask final : public TKeyedTask<TWebOperationTask<FTokenGrantValue>, FWideString>
{
public:
    using FBase = TKeyedTask<TWebOperationTask<FTokenGrantValue>, FWideString>;
    FTokenGrantRequestTask(TWeakPointer<FVaveRazidPlatform> InOwner, FWideString ClientAuthorization,
                           const FOAuthTokenRequest& InRequest, TOptionalValue<FWideString> InCorrelationId,
                           FCompletion&& InCompletion);

    // A client-credentials grant waits only for the platform configuration.
    bool WaitsForSdkConfig() const override;
    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"TokenGrantRequestTask"; }
    void OnRequestComplete(TWebResult<FOAuthTokenResponse>& Outcome);

    const FOAuthTokenRequest& GetTokenRequest() const { return TokenRequest; }

private:
    FOAuthTokenRequest TokenRequest;
    TOptionalValue<FWideString> GrantCorrelationId;
};

// Revokes a persistent login's refresh token; sent without "Authorization".
class FDeletePersistentAuthTask final
    : public TKeyedTask<TWebOperationTask<bool, ESendForm::NoAuthorization>, FWideString>
{
public:
    using FBase = TKeyedTask<TWebOperationTask<bool, ESendForm::NoAuthorization>, FWideString>;
    FDeletePersistentAuthTask(TWeakPointer<FVaveRazidPlatform> InOwner, FWideString ClientAuthorization,
                              FWideString InRefreshToken, FCompletion&& InCompletion);

    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"DeletePersistentAuthTask"; }

private:
    FWideString RefreshToken;
};

// Links an external account to the signed-in account through a continuation token; filed under the account.
class FExternalAuthLinkingTask final : public TKeyedTask<TWebOperationTask<bool>, FVellAccountId>
{
public:
    using FBase = TKeyedTask<TWebOperationTask<bool>, FVellAccountId>;
    FExternalAuthLinkingTask(TWeakPointer<FVaveRazidPlatform> InOwner, FVellAccountId InLocalUser,
                             FWideString InContinuationToken, FCompletion&& InCompletion);

    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"ExternalAuthLinkingTask"; }

private:
    FWideString ContinuationToken;
};

// A one-time exchange code for a signed-in account; filed under the account.
class FGetExchangeCodeTask final : public TKeyedTask<TWebOperationTask<FWideString>, FVellAccountId>
{
public:
    using FBase = TKeyedTask<TWebOperationTask<FWideString>, FVellAccountId>;
    FGetExchangeCodeTask(TWeakPointer<FVaveRazidPlatform> InOwner, FVellAccountId InLocalUser,
                         TOptionalValue<FWideString> InConsumingClientId, TOptionalValue<FWideString> InCodeChallenge,
                         TOptionalValue<FWideString> InCodeChallengeMethod, FCompletion&& InCompletion);

    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"GetExchangeCodeTask"; }

private:
    TOptionalValue<FWideString> ConsumingClientId;
    TOptionalValue<FWideString> CodeChallenge;
    TOptionalValue<FWideString> CodeChallengeMethod;
};

// Asks for a device authorization for the scope request (and, continuing a corrective action, its continuation
// token). Filed with the client-authenticated tasks; sent without "Authorization", the client id in the form.
class FInitiateDeviceFlowTask final
    : public TKeyedTask<TWebOperationTask<OAuthWebApi::FDeviceAuthorizationModel, ESendForm::NoAuthorization>,
                        FWideString>
{
public:
    using FBase =
        TKeyedTask<TWebOperationTask<OAuthWebApi::FDeviceAuthorizationModel, ESendForm::NoAuthorization>, FWideString>;
    FInitiateDeviceFlowTask(TWeakPointer<FVaveRazidPlatform> InOwner, FWideString ClientAuthorization,
                            const FAuthScopeRequest& InScopeRequest, TOptionalValue<FWideString> InContinuationToken,
                            FCompletion&& InCompletion);

    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"InitiateDeviceFlowTask"; }

private:
    FAuthScopeRequest ScopeRequest;
    TOptionalValue<FWideString> ContinuationToken;
};

// Polls the device-code grant every interval until the user confirms (a token), the backend refuses, or the
// authorization's lifetime has passed in ticks (TAV_Auth_PinGrantExpired). Between polls it has no request.
class FPolledTokenGrantRequestTask final : public TKeyedTask<TWebOperationTask<FUserAuthToken>, FWideString>
{
public:
    using FBase = TKeyedTask<TWebOperationTask<FUserAuthToken>, FWideString>;
    FPolledTokenGrantRequestTask(TWeakPointer<FVaveRazidPlatform> InOwner, FWideString InClientAuthorization,
                                 const FOAuthTokenRequest& InRequest,
                                 const OAuthWebApi::FDeviceAuthorizationModel& InDeviceAuth,
                                 FCompletion&& InCompletion);

    TAV_EResult Execute() override;
    void SendRequest(const FWideString& AuthorizationValue) override;
    void Tick(float DeltaSeconds) override;
    FWideString GetName() const override { return u"PolledTokenGrantRequestTask"; }
    void OnRequestComplete(TWebResult<FOAuthTokenResponse>& Outcome);

    const OAuthWebApi::FDeviceAuthorizationModel& GetDeviceAuth() const { return DeviceAuth; }

private:
    bool MakeRequest();
    void Send(const FWideString& AuthorizationValue);

    FWideString ClientAuthorization;
    FOAuthTokenRequest TokenRequest;
    OAuthWebApi::FDeviceAuthorizationModel DeviceAuth;
    double Elapsed = 0.0;
    double Countdown = 0.0;
};

// Asks the developer authentication tool at "host:port" for an exchange code of a named credential. Filed with the
// client-authenticated tasks; the client's Basic credentials go only to a tool on this machine.
class FDevAuthFlowReadyTask final : public TKeyedTask<TWebOperationTask<FWideString>, FWideString>
{
public:
    using FBase = TKeyedTask<TWebOperationTask<FWideString>, FWideString>;
    FDevAuthFlowReadyTask(TWeakPointer<FVaveRazidPlatform> InOwner, FWideString ClientAuthorization,
                          FWideString InToolAddress, FWideString InCredentialName, FCompletion&& InCompletion);

    TAV_EResult Execute() override;
    void SendRequest(const FWideString& AuthorizationValue) override;
    FWideString GetName() const override { return u"DevAuthFlowReadyTask"; }

    // A host and port with no path, query, fragment, user part or white space in it.
    static bool IsToolAddress(const FWideString& Address);
    // The host is 127.0.0.1, localhost or [::1].
    static bool IsLoopbackToolAddress(const FWideString& Address);

private:
    FWideString ToolAddress;
    FWideString CredentialName;
};

// A target account's id token, asked for with a "jwt-bearer" grant under the local account's access token; filed
// under the local account. The lifetime is re-based on the answer's "Date" when it has one.
class FQueryIdTokenTask final : public TKeyedTask<TWebOperationTask<FCachedIdToken>, FVellAccountId>
{
public:
    using FBase = TKeyedTask<TWebOperationTask<FCachedIdToken>, FVellAccountId>;
    FQueryIdTokenTask(TWeakPointer<FVaveRazidPlatform> InOwner, FVellAccountId InLocalUser, FVellAccountId InTarget,
                      FWideString InDeploymentId, FCompletion&& InCompletion);

    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"QueryIdTokenTask"; }
    void OnRequestComplete(TWebResult<FOAuthTokenResponse>& Outcome);

private:
    FVellAccountId Target;
    FWideString DeploymentId;
};

// The token a grant answered with, as the grant tasks deliver it: Valid, its expiries re-based on the answer's
// "Date".
FUserAuthToken MakeGrantedToken(const TWebResult<FOAuthTokenResponse>& Outcome);

// Makes the grant task under the platform's client credentials and files it; empty when the platform or its task
// manager is gone.
TSharedPointer<FTokenGrantRequestTask> CreateTokenGrantRequestTask(const TWeakPointer<FVaveRazidPlatform>& Platform,
                                                                   const FOAuthTokenRequest& Request,
                                                                   TOptionalValue<FWideString> CorrelationId,
                                                                   FTokenGrantRequestTask::FCompletion&& Completion);
} // namespace Vell::Tarnwick
