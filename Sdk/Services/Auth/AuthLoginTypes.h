/// \file What a login flow hands back and what a login in progress keeps: the flow's result, the pending login
/// and the continuance token a missing account link leaves for LinkAccount.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/VariantValue.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Services/Auth/AuthScopes.h"
#include "Sdk/Services/Auth/AuthTasks.h"
#include "Sdk/Services/Auth/UserAuthToken.h"
#include "tav_auth.h"

class FSdkTask;

namespace Vell::Tarnwick
{
// A device authorization as the backend issued it: the user enters UserCode at VerificationUri (or opens
// VerificationUriComplete) while the device code is polled.
using FDeviceAuth = OAuthWebApi::FDeviceAuthorizationModel;

// The outcome of one login step: a token (not yet stored: the login stores it once it accepts it), a device
// authorization, a corrective action, a missing link, or a result code (interim codes may come any number of
// times before the final outcome).
using FUserAuthResult = TVariantValue<TSharedPointer<FUserAuthToken>, FDeviceAuth, FCorrectiveActionRequired,
                                      FExternalAuthNotLinked, TAV_EResult>;
using FUserAuthCompletion = TCallable<void(const FUserAuthResult&)>;

// The external account a login expects its token to carry: the account kind's name ("psn", "xbl", "nintendo",
// "steam") and the id the game gave.
struct FExpectedExternalAccount
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Kind;
    TOptionalValue<FWideString> Id;
};

// The check of TAV_Auth_Credentials that Login makes (bTokenRequiredForPersistentAuth false) and the tracker
// repeats (true): TAV_Success, or the failure's code after its Error line.
TAV_EResult ValidateCredentials(const TAV_Auth_Credentials& Credentials, bool bTokenRequiredForPersistentAuth);

// The account kind an external credential type of a login names; empty outside the login's set.
FWideString ExternalAccountKindOfCredential(int32 ExternalType);

// One login between TAV_Auth_Login and its final result. Shared by the flow's continuations; game thread only.
struct FPendingLogin
{
    void* ClientData = nullptr;
    int32 CredentialType = 0;
    FAuthScopeRequest ScopeRequest;
    uint64 LoginFlags = 0;
    TOptionalValue<int32> ExternalCredentialType;
    TOptionalValue<FWideString> ExternalToken;
    TCallable<void(const TAV_Auth_LoginCallbackInfo&)> Completion;
    TOptionalValue<FExpectedExternalAccount> ExpectedExternalAccount;
    bool bPortalOverlayOpen = false;
    TSharedPointer<FSdkTask> RunningTask;
    bool bLoginFinished = false;
    bool bFinalCompletionDelivered = false;
};

// What a missing account link leaves for LinkAccount. The game's handle is the address of the token text.
struct FContinuanceTokenRecord
{
    FWideString Token;
    TOptionalValue<FExpectedExternalAccount> ExpectedExternalAccount;
};

} // namespace Vell::Tarnwick
