/// \file The Auth component's login: the request and its credentials, the early answers, the pending login, the
/// handling of every flow's result and the rule by which the game hears interim and final results.
#include "Core/Platform/GameCalls.h"
#include "Sdk/Services/Auth/AuthClient.h"

#include "Core/Crypto/JsonWebToken.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/Tasks/ParallelTasksTask.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Auth/AccountLookupTasks.h"
#include "Sdk/WebApi/Common/WebQueryBuilder.h"

namespace Vell::Tarnwick
{
namespace
{
bool IsMissing(const char* Text)
{
    return Text == nullptr || Text[0] == 0;
}

// These three codes tell the game that a login is still under way. DeliverLoginResult and
// MarkLoginFinished both rely on this one test, so a code added here can be reported repeatedly
// and no longer closes the login.
bool IsInterimCode(TAV_EResult Code)
{
    return Code == TAV_OperationWillRetry || Code == TAV_Auth_PinGrantCode || Code == TAV_Auth_MFARequired;
}

constexpr const char16_t* LoginApi = u"TAV_Auth_Login";
using FLoginCall = TComponentCall<TAV_Auth_LoginCallbackInfo, FAuthUsageMetrics>;

// Builds a fresh usage call for outcomes that arrive after Login has returned, when the call
// object made there no longer exists. The shared LoginApi constant keeps both under the same API
// name.
void RecordLoginOutcome(const TWeakPointer<FVaveRazidPlatform>& Platform, EUsageOutcome Outcome)
{
    TUsageCall<FAuthUsageMetrics>(Platform, FAuthClient::UsageComponent, LoginApi).Record(Outcome);
}

TAV_Auth_LoginCallbackInfo MakeLoginInfo(TAV_EResult Code, void* ClientData)
{
    TAV_Auth_LoginCallbackInfo Info{};
    Info.ResultCode = Code;
    Info.ClientData = ClientData;
    return Info;
}

// Up to 8 characters: the first, "...", the last; longer: the first 3, "...", the last 3.
FWideString RedactClaim(const FWideString& Text)
{
    // Keep is the number of characters shown at each end. "steam" has 5, so it becomes "s...m"; a
    // 9-character id such as "123456789" becomes "123...789". The empty text must return before
    // the last expression, because Len minus Keep would be -1 and point in front of the buffer.
    const int32 Keep = Text.Len() <= 8 ? 1 : 3;
    if (Text.IsEmpty())
        return Text;
    return FWideString(Keep, *Text) + u"..." + FWideString(Keep, *Text + (Text.Len() - Keep));
}

bool EqualsAsciiCaseless(const FWideString& A, const FWideString& B)
{
    return A.Len() == B.Len() && A.Equals(B, ESearchCase::IgnoreCase);
}
} // namespace

// Gives the name that a token's "eat" claim is compared with, so several credential types can
// share one name: 6 and 7 both give "nintendo", 1 and 18 both give "steam". A type without an
// entry, such as 10, gives the empty string, and RegisterPendingExternalLogin then expects no
// particular account.
FWideString ExternalAccountKindOfCredential(int32 ExternalType)
{
    switch (ExternalType)
    {
    case 0:
    case 16:
        return u"vell";
    case 1:
    case 18:
        return u"steam";
    case 2:
        return u"psn";
    case 3:
        return u"xbl";
    case 4:
        return u"discord";
    case 5:
        return u"gog";
    case 6:
    case 7:
        return u"nintendo";
    case 8:
        return u"uplay";
    case 9:
        return u"openid";
    case 11:
        return u"apple";
    case 12:
        return u"google";
    case 13:
        return u"oculus";
    case 14:
    case 15:
        return u"itchio";
    case 17:
        return u"amazon";
    default:
        return FWideString();
    }
}

namespace
{
// The external credential types an account login takes.
bool IsLoginExternalType(int32 ExternalType)
{
    // This list is narrower than the table above: 18 is accepted but 1 is not, although both map
    // to "steam". ValidateCredentials applies it only to TAV_LCT_ExternalAuth.
    return ExternalType == 2 || ExternalType == 3 || ExternalType == 6 || ExternalType == 7 || ExternalType == 18;
}
} // namespace

// Checks the struct's own version first, because later rules depend on it, then the fields that
// the credential type needs, then the external type. An unlisted credential type is refused, since
// bValid starts false and the default case leaves it so. bTokenRequiredForPersistentAuth lets a
// caller choose whether a persistent login must bring its own token.
TAV_EResult ValidateCredentials(const TAV_Auth_Credentials& Credentials, bool bTokenRequiredForPersistentAuth)
{
    if (CheckApiVersion(u"TAV_Auth_Credentials", Credentials.ApiVersion, 1, 4, LogTAVAuth) != TAV_Success)
        return TAV_IncompatibleVersion;
    const auto RequireId = [&Credentials]
    {
        if (IsMissing(Credentials.Id))
        {
            TAV_LOG(LogTAVAuth, Error, u"Invalid parameter TAV_Auth_Credentials.Id reason: must not be null or empty");
            return false;
        }
        return true;
    };
    const auto RequireToken = [&Credentials]
    {
        if (IsMissing(Credentials.Token))
        {
            TAV_LOG(LogTAVAuth, Error,
                    u"Invalid parameter TAV_Auth_Credentials.Token reason: must not be null or empty");
            return false;
        }
        return true;
    };
    bool bValid = false;
    switch (Credentials.Type)
    {
    case TAV_LCT_Password:
    case TAV_LCT_Developer:
        bValid = RequireId() && RequireToken();
        break;
    case TAV_LCT_ExchangeCode:
    case TAV_LCT_ExternalAuth:
        bValid = RequireToken();
        break;
    case TAV_LCT_PersistentAuth:
        // Login passes false here because it demands a null Token for this type and fills in the
        // stored one afterwards.
        bValid = !bTokenRequiredForPersistentAuth || RequireToken();
        break;
    case TAV_LCT_DeviceCode:
        // Device code is tied to the struct version: 3 or lower is accepted with a warning and
        // needs neither Id nor Token, while 4 is refused with an error.
        if (Credentials.ApiVersion <= 3)
        {
            TAV_LOG(LogTAVAuth, Warning,
                    u"Using deprecated TAV_LCT_DeviceCode credential type for Vell account login. Use "
                    u"TAV_LCT_ExternalAuth instead.");
            bValid = true;
        }
        else
        {
            TAV_LOG(LogTAVAuth, Error,
                    u"Invalid parameter TAV_Auth_Credentials.Type reason: TAV_LCT_DeviceCode is no longer supported "
                    u"since TAV_Auth_Credentials version %i",
                    4);
        }
        break;
    case TAV_LCT_RefreshToken:
        bValid = Credentials.ApiVersion >= 2 && RequireToken();
        break;
    case TAV_LCT_AccountPortal:
        bValid = true;
        break;
    default:
        break;
    }
    if (!bValid)
        return TAV_InvalidParameters;
    if (Credentials.Type == TAV_LCT_ExternalAuth && !IsLoginExternalType(Credentials.ExternalType))
    {
        TAV_LOG(LogTAVAuth, Error, u"Invalid parameter TAV_Auth_Credentials.ExternalType reason: invalid type");
        return TAV_InvalidParameters;
    }
    return TAV_Success;
}

// ---- Login --------------------------------------------------------------------------------------------------------

void FAuthClient::Login(const TAV_Auth_LoginOptions* Options, void* ClientData,
                        TGameFunction<TAV_Auth_OnLoginCallback> Callback)
{
    // Every answer before a login starts, a repeated login's success too, counts as invalid usage.
    FLoginCall Call(Platform, UsageComponent, LoginApi, ClientData, Callback);
    // Refuse answers the game, and the branches below return at once after it. From here the order
    // is: validate the options, try the short answers that need no new login, load a stored token
    // if one is asked for, then hand over to the desktop crossplay flow or the standard flow.
    const auto Finish = [&Call](TAV_EResult Code) { Call.Refuse(Code); };
    if (!Call.CheckVersion(Options->ApiVersion, 1, 3, LogTAVAuth))
        return;
    if (Options->Credentials == nullptr)
    {
        TAV_LOG(LogTAVAuth, Error,
                u"Invalid parameter TAV_Auth_LoginOptions.Credentials reason: property cannot be null");
        return Finish(TAV_InvalidParameters);
    }
    // A copy of the struct is taken because the persistent path below replaces Token, and the
    // game's own const data must not change.
    TAV_Auth_Credentials Credentials = *Options->Credentials;
    const TAV_EResult Valid = ValidateCredentials(Credentials, false);
    if (Valid != TAV_Success)
        return Finish(Valid);
    // The login flags are read only from version 3 on and the scope flags only from version 2 on,
    // since a caller built with an older options struct does not supply these members. A version 2
    // request therefore runs with login flags 0.
    const uint64 LoginFlags = Options->ApiVersion >= 3 ? Options->LoginFlags : 0;
    // Without a user interface these two types cannot succeed, so they are refused before anything
    // starts. Other types are let through; if the service later asks for a corrective action, that
    // handler ends the login with the same code.
    if ((LoginFlags & TAV_LF_NO_USER_INTERFACE) != 0)
    {
        if (Credentials.Type == TAV_LCT_DeviceCode)
        {
            TAV_LOG(LogTAVAuth, Error,
                    u"Invalid parameter TAV_Auth_LoginOptions.LoginFlags reason: user interface is required by the "
                    u"TAV_LCT_DeviceCode login method");
            return Finish(TAV_Auth_UserInterfaceRequired);
        }
        if (Credentials.Type == TAV_LCT_AccountPortal)
        {
            TAV_LOG(LogTAVAuth, Error,
                    u"Invalid parameter TAV_Auth_LoginOptions.LoginFlags reason: user interface is required by the "
                    u"TAV_LCT_AccountPortal login method");
            return Finish(TAV_Auth_UserInterfaceRequired);
        }
    }
    if (Credentials.Type == TAV_LCT_PersistentAuth)
    {
        // The pointers must be null, not just empty: an Id or Token of "" is refused as well. The
        // token for this type is loaded from the credential store further down.
        if (Credentials.Id != nullptr)
        {
            TAV_LOG(LogTAVAuth, Error,
                    u"Invalid parameter TAV_Auth_LoginOptions.Credentials reason: Id must be null when using "
                    u"TAV_ELoginCredentialType::TAV_LCT_PersistentAuth");
            return Finish(TAV_InvalidParameters);
        }
        if (Credentials.Token != nullptr)
        {
            TAV_LOG(LogTAVAuth, Error,
                    u"Invalid parameter TAV_Auth_LoginOptions.Credentials reason: Token must be null when using "
                    u"TAV_ELoginCredentialType::TAV_LCT_PersistentAuth");
            return Finish(TAV_InvalidParameters);
        }
    }
    if (!CheckRateLimit(u"GenerateUserAuth", true))
        return Finish(TAV_TooManyRequests);
    if (Credentials.Type == TAV_LCT_AccountPortal && Tracker)
    {
        // If verification pages from an earlier device login are still pending, a further portal
        // request shows those pages again and answers TAV_Auth_PinGrantPending instead of starting
        // a second login.
        const TArray<FWideString> Pending = Tracker->GetPendingDeviceVerificationUris();
        if (Pending.Num() > 0)
        {
            for (const FWideString& Uri : Pending)
                LaunchAccountPortalWithPlatformBrowser(Uri);
            return Finish(TAV_Auth_PinGrantPending);
        }
    }
    FAuthScopeRequest Scope;
    // The mask keeps the low six scope bits and drops the rest: 0x47 becomes 0x07. A version 1
    // request gets no scope flags.
    Scope.ScopeFlags = Options->ApiVersion >= 2 ? (Options->ScopeFlags & 0x3Fu) : 0u;
    Scope.bOpenId = true;
    if (Credentials.Type == TAV_LCT_RefreshToken)
    {
        const FWideString Given = WideFromUtf8(Credentials.Token);
        // A refresh token that already belongs to a logged-in account is answered with that
        // account and no new grant. A match whose status is not TAV_LS_LoggedIn does not end the
        // loop, so the login goes on as a normal one if nothing else fits.
        for (const auto& Pair : LoggedInAccounts)
        {
            const TSharedPointer<FUserAuthToken>& Token = Pair.Value->Token;
            if (!Token || !Token->HasRefreshToken() || Token->Response.RefreshToken.GetValue() != Given)
                continue;
            TAV_LOG(LogTAVAuth, Log, u"user already logged in");
            if (GetLoginStatus(Pair.Key) == TAV_LS_LoggedIn)
            {
                Call.Info.LocalUserId = Pair.Key.Handle;
                Call.Info.SelectedAccountId = Token->SelectedAccountId.Handle;
                return Finish(TAV_Success);
            }
        }
    }
    // Declared outside the block because Credentials.Token will point into its buffer, which has
    // to stay alive until the login call at the end of this function has read it.
    TArray<char> StoredToken;
    if (Credentials.Type == TAV_LCT_PersistentAuth)
    {
        FWideString RefreshToken;
        const TAV_EResult Loaded = LoadPersistentAuth(CredentialStore, RefreshToken);
        if (Loaded != TAV_Success)
            return Finish(Loaded);
        Utf8FromWide(RefreshToken, StoredToken);
        Credentials.Token = StoredToken.GetData();
    }
    auto Completion = [ClientData, Callback](const TAV_Auth_LoginCallbackInfo& Info)
    {
        (void)ClientData;
        Callback(&Info);
    };
    // True means that the crossplay flow has taken the login over and will answer it. On false, a
    // record it may have opened is closed without telling the game, so the standard flow can start
    // with the same completion.
    if (!BeginDesktopCrossplayLogin(ClientData, Credentials, Scope, LoginFlags, Completion))
        GenerateUserAuth(ClientData, Credentials, Scope, LoginFlags, Completion);
}

// Returns false only while nothing has been reported to the game, so the caller can fall back to
// GenerateUserAuth. When the service fails but is required, or once the configuration task has
// been queued, it returns true and the answer comes through UserAuthGenerated or the task's own
// callback.
bool FAuthClient::BeginDesktopCrossplayLogin(void* ClientData, const TAV_Auth_Credentials& Credentials,
                                             const FAuthScopeRequest& Scope, uint64 LoginFlags,
                                             const FLoginCompletion& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FWindowsDesktopCrossplay> Service =
        Pinned ? Pinned->GetDesktopCrossplayService() : TSharedPointer<FWindowsDesktopCrossplay>();
    if (!Service || !Service->SupportsLoginType(Credentials.Type))
        return false;
    TAV_LOG(LogTAVAuth, Log, u"BeginDesktopCrossplayLogin: Desktop crossplay can be used with this login type");
    const TSharedPointer<FPendingLogin> Pending = MakeShared<FPendingLogin>();
    Pending->ClientData = ClientData;
    Pending->CredentialType = Credentials.Type;
    Pending->ScopeRequest = Scope;
    Pending->LoginFlags = LoginFlags;
    Pending->Completion = Completion;
    if (Credentials.Type == TAV_LCT_AccountPortal)
    {
        // PersistRefreshToken stores a refresh token only when its scopes include offline access,
        // so the portal login has to ask for it here.
        Pending->ScopeRequest.bOfflineAccess = true;
    }
    else if (Credentials.Type == TAV_LCT_ExternalAuth)
    {
        Pending->ExternalCredentialType = Credentials.ExternalType;
        if (Credentials.Token)
            Pending->ExternalToken = WideFromUtf8(Credentials.Token);
    }
    PendingLogins.Add(Pending);
    RegisterPendingExternalLogin(Pending, Credentials);

    const TAV_EResult Status = Service->GetStatus();
    if (Status != TAV_Success)
    {
        TAV_LOG(LogTAVAuth, Warning, u"BeginDesktopCrossplayLogin: Desktop crossplay is not ready: %s",
                *ResultCodeToWideString(Status));
        // A service that is not ready ends the login only if it is required; the error then goes
        // through UserAuthGenerated like other failures. Otherwise this record is closed quietly
        // and GenerateUserAuth makes a new one.
        if (Service->IsRequiredForLogin())
        {
            TAV_LOG(LogTAVAuth, Error, u"BeginDesktopCrossplayLogin: Desktop crossplay is required for login");
            UserAuthGenerated(Pending, Status);
            return true;
        }
        MarkLoginFinished(Pending, Status);
        TAV_LOG(LogTAVAuth, Log, u"BeginDesktopCrossplayLogin: Desktop crossplay is not required for login");
        return false;
    }
    FTaskManager* Manager = Pinned->GetTaskManager();
    if (PortalManager && Manager)
    {
        Manager->AddTask(MakeShared<FAwaitSdkConfigTask>(Platform,
                                                         [Weak = GetWeakSelf(), Pending](TAV_EResult Result)
                                                         {
                                                             const TSharedPointer<FAuthClient> Self = Weak.Pin();
                                                             if (!Self)
                                                                 return;
                                                             if (Result != TAV_Success)
                                                             {
                                                                 // Marking comes first: DeliverLoginResult drops a
                                                                 // final code while bLoginFinished is still false, so
                                                                 // with the two swapped the game would never hear of
                                                                 // this failure.
                                                                 Self->MarkLoginFinished(Pending, Result);
                                                                 TAV_Auth_LoginCallbackInfo Info{};
                                                                 Info.ResultCode = Result;
                                                                 Info.ClientData = Pending->ClientData;
                                                                 Self->DeliverLoginResult(*Pending, Info);
                                                                 return;
                                                             }
                                                             Self->ContinueDesktopCrossplayLogin(Pending);
                                                         }));
        return true;
    }
    TAV_LOG(LogTAVAuth, Warning, u"BeginDesktopCrossplayLogin: Account portal browser manager is invalid");
    if (Service->IsRequiredForLogin())
    {
        TAV_LOG(LogTAVAuth, Error, u"BeginDesktopCrossplayLogin: Desktop crossplay is required for login");
        UserAuthGenerated(Pending, TAV_NotConfigured);
        return true;
    }
    RemovePendingLogin(Pending);
    Pending->bLoginFinished = true;
    TAV_LOG(LogTAVAuth, Log, u"BeginDesktopCrossplayLogin: Desktop crossplay is not required for login");
    return false;
}

void FAuthClient::ContinueDesktopCrossplayLogin(const TSharedPointer<FPendingLogin>& Pending)
{
    TAV_LOG(LogTAVAuth, Log, u"BeginDesktopCrossplayLogin: Desktop crossplay is ready");
    if (!PortalManager)
    {
        // The manager went while the configuration was awaited: the login cannot show the page.
        UserAuthGenerated(Pending, TAV_NotConfigured);
        return;
    }
    FDesktopCrossplayExchangeCodeRequest Request;
    Request.ExternalCredentialType = Pending->ExternalCredentialType;
    Request.ExternalAuthToken = Pending->ExternalToken;
    PortalManager->RequestDesktopCrossplayExchangeCode(
        Request,
        [Weak = GetWeakSelf(), Pending](const FRequestDesktopCrossplayExchangeCodeResult& Result)
        {
            if (const TSharedPointer<FAuthClient> Self = Weak.Pin())
                Self->OnDesktopCrossplayExchangeCode(Pending, Result);
        });
}

// Alternative 0 is the code and leads to a token grant, whose result returns through
// MakeLoginContinuation to UserAuthGenerated. Alternative 1 is a failure, which either ends the
// login or, for a page that did not load, can move it to the standard flow.
void FAuthClient::OnDesktopCrossplayExchangeCode(const TSharedPointer<FPendingLogin>& Pending,
                                                 const FRequestDesktopCrossplayExchangeCodeResult& Result)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (const FDesktopCrossplayExchangeCode* Code = Result.GetIf<0>())
    {
        TAV_LOG(LogTAVAuth, Log, u"BeginDesktopCrossplayLogin: Received exchange code from desktop crossplay");
        FOAuthTokenRequest Grant;
        Grant.GrantType = OAuthWebApi::ETokenGrantType::ExchangeCode;
        Grant.ExchangeCode = Code->ExchangeCode;
        Grant.CodeVerifier = Code->CodeVerifier;
        Grant.DeploymentId = Pinned ? Pinned->GetDeploymentId() : FWideString();
        Grant.Scope = ScopeRequestToString(Pending->ScopeRequest);
        if (!Tracker)
        {
            UserAuthGenerated(Pending, TAV_UnexpectedError);
            return;
        }
        Tracker->GenerateUserAuthByGrant(Grant, MakeLoginContinuation(Pending));
        return;
    }
    const TAV_EResult Failure = Result.Get<1>();
    TAV_LOG(LogTAVAuth, Error,
            u"BeginDesktopCrossplayLogin: Failed to receive exchange code from desktop crossplay: %s",
            *ResultCodeToWideString(Failure));
    const TSharedPointer<FWindowsDesktopCrossplay> Service =
        Pinned ? Pinned->GetDesktopCrossplayService() : TSharedPointer<FWindowsDesktopCrossplay>();
    // Falling back needs both conditions: the failure is a load error, and the service is absent
    // or not required. A cancelled page, for example, ends the login with its own code even where
    // crossplay is optional.
    if (Failure != TAV_Auth_AccountPortalLoadError || (Service && Service->IsRequiredForLogin()))
    {
        TAV_LOG(LogTAVAuth, Error, u"BeginDesktopCrossplayLogin: Desktop crossplay is required for login");
        UserAuthGenerated(Pending, Failure);
        return;
    }
    TAV_LOG(LogTAVAuth, Log,
            u"BeginDesktopCrossplayLogin: Desktop crossplay is not required for login. Falling back to standard login");
    // The old record is closed before GenerateUserAuth opens another, so a late answer to it is
    // discarded and the game gets one final result.
    RemovePendingLogin(Pending);
    Pending->bLoginFinished = true;
    // The credential struct has to be rebuilt because only the pending record survived the wait.
    // These arrays own the UTF-8 bytes it points to and must live until GenerateUserAuth returns.
    // The Id exists only if RegisterPendingExternalLogin recorded one; otherwise the pointer is
    // null.
    TArray<char> Id;
    TArray<char> Token;
    if (Pending->ExpectedExternalAccount.IsSet() && Pending->ExpectedExternalAccount.GetValue().Id.IsSet())
        Utf8FromWide(Pending->ExpectedExternalAccount.GetValue().Id.GetValue(), Id);
    if (Pending->ExternalToken.IsSet())
        Utf8FromWide(Pending->ExternalToken.GetValue(), Token);
    TAV_Auth_Credentials Credentials{};
    Credentials.ApiVersion = 4;
    Credentials.Id = Id.Num() > 0 ? Id.GetData() : nullptr;
    Credentials.Token = Token.Num() > 0 ? Token.GetData() : nullptr;
    Credentials.Type = TAV_ELoginCredentialType(Pending->CredentialType);
    Credentials.SystemAuthCredentialsOptions = nullptr;
    Credentials.ExternalType = Pending->ExternalCredentialType.IsSet() ? Pending->ExternalCredentialType.GetValue() : 0;
    GenerateUserAuth(Pending->ClientData, Credentials, Pending->ScopeRequest, Pending->LoginFlags,
                     std::move(Pending->Completion));
}

// The standard flow records the login before asking the tracker, so that a result arriving
// immediately already finds the record in the lists. Scope and flags are stored because handlers
// need them after this call, for example to refuse user interface in a corrective action.
void FAuthClient::GenerateUserAuth(void* ClientData, const TAV_Auth_Credentials& Credentials,
                                   const FAuthScopeRequest& Scope, uint64 LoginFlags, FLoginCompletion Completion)
{
    const TSharedPointer<FPendingLogin> Pending = MakeShared<FPendingLogin>();
    Pending->ClientData = ClientData;
    Pending->CredentialType = Credentials.Type;
    Pending->ScopeRequest = Scope;
    Pending->LoginFlags = LoginFlags;
    Pending->Completion = std::move(Completion);
    PendingLogins.Add(Pending);
    RegisterPendingExternalLogin(Pending, Credentials);
    if (!Tracker)
    {
        UserAuthGenerated(Pending, TAV_UnexpectedError);
        return;
    }
    Tracker->GenerateUserAuth(Credentials, Scope, MakeLoginContinuation(Pending));
}

// Remembers which outside account the game expects, for the comparison made when the token
// arrives. A login without an Id, or with a type that has no kind name, leaves the expectation
// unset, and that comparison is then skipped.
void FAuthClient::RegisterPendingExternalLogin(const TSharedPointer<FPendingLogin>& Pending,
                                               const TAV_Auth_Credentials& Credentials)
{
    if (Pending->CredentialType != TAV_LCT_ExternalAuth || IsMissing(Credentials.Id))
        return;
    FWideString Kind = ExternalAccountKindOfCredential(Credentials.ExternalType);
    if (Kind.IsEmpty())
        return;
    FExpectedExternalAccount Expected;
    Expected.Kind = std::move(Kind);
    Expected.Id = WideFromUtf8(Credentials.Id);
    Pending->ExpectedExternalAccount = std::move(Expected);
    // The list keeps only a weak reference; ownership lies with PendingLogins and the callbacks in
    // flight. RemovePendingLogin also clears entries here whose login has expired.
    PendingExternalLogins.Add(TWeakPointer<FPendingLogin>(Pending));
}

// The closure holds the login strongly, so its state and completion survive until the answer, but
// the client weakly: if the client is gone, the answer is dropped and the game's callback is not
// called from here.
FUserAuthCompletion FAuthClient::MakeLoginContinuation(const TSharedPointer<FPendingLogin>& Pending)
{
    return [Weak = GetWeakSelf(), Pending](const FUserAuthResult& Result)
    {
        if (const TSharedPointer<FAuthClient> Self = Weak.Pin())
            Self->UserAuthGenerated(Pending, Result);
    };
}

// ---- Results ------------------------------------------------------------------------------------------------------

void FAuthClient::DeliverLoginResult(FPendingLogin& Pending, const TAV_Auth_LoginCallbackInfo& Info)
{
    if (Pending.bFinalCompletionDelivered)
        return;
    if (!IsInterimCode(Info.ResultCode))
    {
        // A final code passes only after the login was marked finished, whereas an interim code
        // passes until a final one has been delivered and leaves the flags alone. A device login
        // can thus report TAV_Auth_PinGrantCode first and its success later through the same
        // completion.
        if (!Pending.bLoginFinished)
            return;
        Pending.bFinalCompletionDelivered = true;
    }
    if (Pending.Completion)
        Pending.Completion(Info);
}

void FAuthClient::RemovePendingLogin(const TSharedPointer<FPendingLogin>& Pending)
{
    PendingLogins.RemoveAll([&Pending](const TSharedPointer<FPendingLogin>& Entry) { return Entry == Pending; });
    PendingExternalLogins.RemoveAll(
        [&Pending](const TWeakPointer<FPendingLogin>& Entry)
        {
            const TSharedPointer<FPendingLogin> Pinned = Entry.Pin();
            return !Pinned || Pinned == Pending;
        });
}

// Interim codes return without effect, so the login stays in the lists and later results are still
// accepted. Any other code, success included, closes it.
void FAuthClient::MarkLoginFinished(const TSharedPointer<FPendingLogin>& Pending, TAV_EResult Code)
{
    if (IsInterimCode(Code))
        return;
    RemovePendingLogin(Pending);
    Pending->bLoginFinished = true;
}

// Unpacks the variant and lets overload resolution pick the handler by the alternative's type. The
// default case reads alternative 4, so a further alternative in FUserAuthResult needs a case of
// its own.
void FAuthClient::UserAuthGenerated(const TSharedPointer<FPendingLogin>& Pending, const FUserAuthResult& Result)
{
    switch (Result.GetIndex())
    {
    case 0:
        UserAuthGenerated(Pending, Result.Get<0>());
        break;
    case 1:
        UserAuthGenerated(Pending, Result.Get<1>());
        break;
    case 2:
        UserAuthGenerated(Pending, Result.Get<2>());
        break;
    case 3:
        UserAuthGenerated(Pending, Result.Get<3>());
        break;
    default:
        UserAuthGenerated(Pending, Result.Get<4>());
        break;
    }
}

// Handles a plain code from a flow. The state changes here at once, but the game is told later on
// the game thread; in between, bLoginFinished already makes the other handlers discard whatever
// else arrives after a final code.
void FAuthClient::UserAuthGenerated(const TSharedPointer<FPendingLogin>& Pending, TAV_EResult Code)
{
    TAV_LOG(LogTAVAuth, Log, u"UserAuthGenerated: Received %s", *ResultCodeToWideString(Code));
    if (Pending->bLoginFinished)
    {
        TAV_LOG(LogTAVAuth, Log, u"Received login result code after login complete, ignoring. ResultCode=[%s]",
                *ResultCodeToWideString(Code));
        return;
    }
    MarkLoginFinished(Pending, Code);
    // These four codes are taken to mean that the stored credential is no longer accepted, so it
    // is deleted and the next persistent login does not present it again. Other failures leave it
    // in place.
    if (Pending->CredentialType == TAV_LCT_PersistentAuth &&
        (Code == TAV_Auth_AccountLocked || Code == TAV_Auth_InvalidRefreshToken || Code == TAV_Auth_InvalidToken ||
         Code == TAV_Auth_Expired))
        Vell::Tarnwick::DeletePersistentAuth(CredentialStore);
    PostToGameThread(
        [Pending, Code](FAuthClient& Self)
        {
            Self.DeliverLoginResult(*Pending, MakeLoginInfo(Code, Pending->ClientData));
            RecordLoginOutcome(Self.Platform, EUsageOutcome::Failure);
        });
}

// The login ends here with TAV_InvalidUser plus a continuance token in place of an account. In the
// usage metrics the outcome is recorded as a success, unlike the plain codes handled above.
void FAuthClient::UserAuthGenerated(const TSharedPointer<FPendingLogin>& Pending,
                                    const FExternalAuthNotLinked& NotLinked)
{
    if (Pending->bLoginFinished)
    {
        TAV_LOG(LogTAVAuth, Log, u"Received External Auth Not Linked result after login complete, ignoring.");
        return;
    }
    RemovePendingLogin(Pending);
    Pending->bLoginFinished = true;
    TAV_LOG(LogTAVAuth, Log, u"UserAuthGenerated: Received FExternalAuthNotLinked. ContinuationToken=%s",
            u"<Redacted>");
    const TSharedPointer<FContinuanceTokenRecord> Record = MakeShared<FContinuanceTokenRecord>();
    Record->Token = NotLinked.ContinuationToken;
    Record->ExpectedExternalAccount = Pending->ExpectedExternalAccount;
    // The handle given to the game is the address of the string inside the shared record. The
    // entry in ContinuanceTokens holds that record, so the address stays valid at least as long as
    // the entry does; relocating the string object would break the handle.
    const FWideString* Handle = &Record->Token;
    ContinuanceTokens.Add(FContinuanceTokenEntry{Handle, Record});
    RegisterContinuanceToken(Handle);
    PostToGameThread(
        [Pending, Handle](FAuthClient& Self)
        {
            TAV_Auth_LoginCallbackInfo Info = MakeLoginInfo(TAV_InvalidUser, Pending->ClientData);
            Info.ContinuanceToken = reinterpret_cast<TAV_ContinuanceToken>(const_cast<FWideString*>(Handle));
            Self.DeliverLoginResult(*Pending, Info);
            RecordLoginOutcome(Self.Platform, EUsageOutcome::Success);
        });
}

// The user has to complete a step on a web page before a token is granted. The login is not marked
// finished here; it stays pending while the page is open, and the overlay's answer decides which
// grant follows.
void FAuthClient::UserAuthGenerated(const TSharedPointer<FPendingLogin>& Pending,
                                    const FCorrectiveActionRequired& Action)
{
    if (Pending->bLoginFinished)
    {
        TAV_LOG(LogTAVAuth, Log, u"Received CorrectActionRequired result after login complete, ignoring.");
        return;
    }
    TAV_LOG(LogTAVAuth, Log,
            u"UserAuthGenerated: Received FCorrectiveActionRequired ContinuationUrl=%s ContinuationToken=%s",
            u"<Redacted>", u"<Redacted>");
    if ((Pending->LoginFlags & TAV_LF_NO_USER_INTERFACE) != 0)
    {
        TAV_LOG(LogTAVAuth, Warning,
                u"Login would require prompting user for interaction. Skipping because TAV_LF_NO_USER_INTERFACE was "
                u"set");
        UserAuthGenerated(Pending, TAV_Auth_UserInterfaceRequired);
        return;
    }
    const TOptionalValue<FWideString> ContinuationToken = Action.ContinuationToken;
    LaunchAccountPortalWithOverlay(
        Pending, Action.ContinuationUrl,
        [Weak = GetWeakSelf(), Pending, ContinuationToken](TAV_EResult Result, const TOptionalValue<FWideString>& Code)
        {
            const TSharedPointer<FAuthClient> Self = Weak.Pin();
            if (!Self)
                return;
            // The login may have been ended while the page was open, so the state is tested again
            // before any grant is requested.
            if (Pending->bLoginFinished)
            {
                TAV_LOG(LogTAVAuth, Log,
                        u"Overlay request for a Corrective Action completed, but the Login request was already "
                        u"externally ended. Discarding result.");
                return;
            }
            const TSharedPointer<FVaveRazidPlatform> Pinned = Self->Platform.Pin();
            const FWideString DeploymentId = Pinned ? Pinned->GetDeploymentId() : FWideString();
            // An auth code wins over the continuation token; the token is used only when the page
            // succeeded without a code. With neither, success cannot be turned into a grant and
            // the login fails with TAV_UnexpectedError.
            if (Result == TAV_Success && Code.IsSet())
            {
                TAV_LOG(LogTAVAuth, Log, u"UserAuthGenerated: Account Portal overlay succeeded with an auth code");
                FOAuthTokenRequest Grant;
                Grant.GrantType = OAuthWebApi::ETokenGrantType::AuthorizationCode;
                Grant.DeploymentId = DeploymentId;
                Grant.Code = Code.GetValue();
                Self->Tracker->GenerateUserAuthByGrant(Grant, Self->MakeLoginContinuation(Pending));
            }
            else if (Result == TAV_Success && ContinuationToken.IsSet())
            {
                TAV_LOG(LogTAVAuth, Log,
                        u"UserAuthGenerated: Account Portal overlay succeeded without an auth code; falling back to "
                        u"continuation token");
                FOAuthTokenRequest Grant;
                Grant.GrantType = OAuthWebApi::ETokenGrantType::ContinuationToken;
                Grant.DeploymentId = DeploymentId;
                Grant.ContinuationToken = ContinuationToken.GetValue();
                Self->Tracker->GenerateUserAuthByGrant(Grant, Self->MakeLoginContinuation(Pending));
            }
            else if (Result == TAV_Success)
            {
                TAV_LOG(LogTAVAuth, Error,
                        u"UserAuthGenerated: Account Portal overlay succeeded without an auth code and there is no "
                        u"continuation token to fall back on");
                Self->UserAuthGenerated(Pending, TAV_UnexpectedError);
            }
            else if (Result == TAV_Auth_AccountPortalLoadError)
            {
                TAV_LOG(LogTAVAuth, Warning,
                        u"UserAuthGenerated: Account Portal overlay failed to load for corrective action; falling "
                        u"back to browser based flow");
                // With the overlay unavailable, the tracker starts a device-code login that
                // carries the continuation token. Its answer comes back as a new result for the
                // same pending login, which UserAuthGenerated dispatches again.
                if (ContinuationToken.IsSet())
                {
                    Self->Tracker->GenerateUserAuthByDeviceCode(Pending->ScopeRequest, ContinuationToken,
                                                                Self->MakeLoginContinuation(Pending));
                }
                else
                {
                    TAV_LOG(LogTAVAuth, Error,
                            u"UserAuthGenerated: No continuation token provided for browser based corrective action "
                            u"fallback");
                    Self->UserAuthGenerated(Pending, TAV_UnexpectedError);
                }
            }
            else
            {
                TAV_LOG(LogTAVAuth, Error, u"UserAuthGenerated: Account Portal overlay failed: %s",
                        *ResultCodeToWideString(Result));
                Self->UserAuthGenerated(Pending, Result);
            }
        });
}

// Splits on who shows the page. A game that asked for a device code gets the code to display
// itself, while for other types the client opens the verification page in the overlay and, if that
// fails to load, in the platform browser.
void FAuthClient::UserAuthGenerated(const TSharedPointer<FPendingLogin>& Pending, const FDeviceAuth& DeviceAuth)
{
    if (Pending->bLoginFinished)
    {
        TAV_LOG(LogTAVAuth, Log, u"Received Device Auth after login complete, discarding result.");
        return;
    }
    TAV_LOG(LogTAVAuth, Log, u"UserAuthGenerated: Device auth to be continued at: %s", u"<Redacted>");
    if (Pending->CredentialType == TAV_LCT_DeviceCode)
    {
        PostToGameThread([Pending, DeviceAuth](FAuthClient& Self)
                         { Self.ContinueDeviceCodeLogin(Pending, DeviceAuth); });
        return;
    }
    LaunchAccountPortalWithOverlay(
        Pending, DeviceAuth.VerificationUriComplete,
        [Weak = GetWeakSelf(), Pending, DeviceAuth](TAV_EResult Result, const TOptionalValue<FWideString>&)
        {
            const TSharedPointer<FAuthClient> Self = Weak.Pin();
            if (!Self)
                return;
            if (Pending->bLoginFinished)
            {
                TAV_LOG(LogTAVAuth, Log,
                        u"Overlay request for Device Auth completed, but the Login request was already externally "
                        u"ended. Discarding result.");
                return;
            }
            if (Result == TAV_Success)
            {
                // The overlay reports when the page is done, so one grant request is made. The
                // platform browser gives no such signal, so that branch polls with the same kind
                // of grant instead.
                Self->Tracker->GenerateUserAuthByGrant(Self->MakeDeviceCodeGrant(DeviceAuth),
                                                       Self->MakeLoginContinuation(Pending));
            }
            else if (Result == TAV_Auth_AccountPortalLoadError)
            {
                TAV_LOG(LogTAVAuth, Warning,
                        u"UserAuthGenerated: Account Portal overlay failed to load for device auth continuation; "
                        u"falling back to browser based flow");
                if (Self->LaunchAccountPortalWithPlatformBrowser(DeviceAuth.VerificationUriComplete))
                {
                    Self->Tracker->PollTokenGrant(Pending, Self->MakeDeviceCodeGrant(DeviceAuth), DeviceAuth,
                                                  Self->MakeLoginContinuation(Pending));
                }
                else
                {
                    TAV_LOG(LogTAVAuth, Warning, u"UserAuthGenerated: Failed to launch platform browser");
                    Self->UserAuthGenerated(Pending, TAV_UnexpectedError);
                }
            }
            else
            {
                Self->UserAuthGenerated(Pending, Result);
            }
        });
}

// Reads the deployment id at the moment of use; without a platform it is left empty. The overlay,
// browser and device-code paths share this so that they redeem the device code with the same
// grant.
FOAuthTokenRequest FAuthClient::MakeDeviceCodeGrant(const FDeviceAuth& DeviceAuth) const
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FOAuthTokenRequest Grant;
    Grant.GrantType = OAuthWebApi::ETokenGrantType::DeviceCode;
    Grant.DeploymentId = Pinned ? Pinned->GetDeploymentId() : FWideString();
    Grant.DeviceCode = DeviceAuth.DeviceCode;
    return Grant;
}

// Reports the pin to the game first and only then starts polling, so the final result cannot
// overtake the code that the user must enter.
void FAuthClient::ContinueDeviceCodeLogin(const TSharedPointer<FPendingLogin>& Pending, const FDeviceAuth& DeviceAuth)
{
    // Pin points into these buffers and Info points at Pin, all of them local. The completion runs
    // inside DeliverLoginResult, so the pointers are good only during the game's callback, which
    // must copy what it wants to keep.
    TArray<char> UserCode;
    TArray<char> Uri;
    TArray<char> UriComplete;
    Utf8FromWide(DeviceAuth.UserCode, UserCode);
    Utf8FromWide(DeviceAuth.VerificationUri, Uri);
    Utf8FromWide(DeviceAuth.VerificationUriComplete, UriComplete);
    TAV_Auth_PinGrantInfo Pin{};
    Pin.ApiVersion = TAV_AUTH_PINGRANTINFO_API_LATEST;
    Pin.UserCode = UserCode.GetData();
    Pin.VerificationURI = Uri.GetData();
    Pin.ExpiresIn = DeviceAuth.ExpiresIn;
    Pin.VerificationURIComplete = UriComplete.GetData();
    TAV_Auth_LoginCallbackInfo Info = MakeLoginInfo(TAV_Auth_PinGrantCode, Pending->ClientData);
    Info.PinGrantInfo = &Pin;
    DeliverLoginResult(*Pending, Info);
    if (Tracker)
        Tracker->PollTokenGrant(Pending, MakeDeviceCodeGrant(DeviceAuth), DeviceAuth, MakeLoginContinuation(Pending));
    RecordLoginOutcome(Platform, EUsageOutcome::Success);
}

// Answers false only on a definite mismatch of type or id. When the token cannot be decoded, or a
// claim is missing or empty, there is nothing to compare, so it logs a warning and returns true.
bool FAuthClient::CheckExternalAccountOfToken(const FExpectedExternalAccount& Expected,
                                              const FUserAuthToken& Token) const
{
    const FWideString& Access = Token.Response.AccessToken;
    const TOptionalValue<FJsonWebToken> Decoded = FJsonWebToken::Create(*Access, Access.Len());
    if (!Decoded.IsSet())
    {
        TAV_LOG(LogTAVAuth, Warning, u"Unable to decode Auth Token, cannot verify external account ID.");
        return true;
    }
    FWideString Type;
    if (!Decoded.GetValue().GetPayload().GetMember(u"eat").TryGetString(Type) || Type.IsEmpty())
    {
        TAV_LOG(LogTAVAuth, Warning,
                u"External Account Type claim missing from Auth Token, cannot verify external account ID.");
        return true;
    }
    if (!EqualsAsciiCaseless(Type, Expected.Kind) && !EqualsAsciiCaseless(Type, FWideString(u"device_code")))
    {
        TAV_LOG(LogTAVAuth, Warning,
                u"Received User Auth for a different external account type than expected. Actual=[%s] "
                u"Expected=[%s]",
                *RedactClaim(Type), *RedactClaim(Expected.Kind));
        return false;
    }
    FWideString Id;
    if (!Decoded.GetValue().GetPayload().GetMember(u"eaid").TryGetString(Id) || Id.IsEmpty())
    {
        TAV_LOG(LogTAVAuth, Warning,
                u"External Account ID claim missing from Auth Token, cannot verify external account ID.");
        return true;
    }
    const FWideString ExpectedId = Expected.Id.IsSet() ? Expected.Id.GetValue() : FWideString();
    // The comparison ignores case, so "AB12" matches "ab12". An expected id that is unset counts
    // as empty and cannot match, because Id is known to be non-empty here.
    if (!EqualsAsciiCaseless(Id, ExpectedId))
    {
        TAV_LOG(LogTAVAuth, Warning,
                u"Received User Auth for a different external account ID than expected. Actual=[%s] Expected=[%s]",
                *RedactClaim(Id), *RedactClaim(ExpectedId));
        return false;
    }
    return true;
}

// Refuses the token if the login is over or the account is wrong; otherwise it stores the token
// under the account and runs the follow-up tasks. For an accepted token the game is answered at
// the end, in FinishLogin.
void FAuthClient::UserAuthGenerated(const TSharedPointer<FPendingLogin>& Pending,
                                    const TSharedPointer<FUserAuthToken>& Token)
{
    TAV_LOG(LogTAVAuth, Log, u"UserAuthGenerated: Received FUserAuthToken");
    if (Pending->bLoginFinished)
    {
        TAV_LOG(LogTAVAuth, Log, u"Received User Auth after login complete, discarding result.");
        if (Tracker)
            Tracker->KillAuth(Token, [](TAV_EResult) {});
        return;
    }
    if (Pending->ExpectedExternalAccount.IsSet() && Pending->ExpectedExternalAccount.GetValue().Id.IsSet() &&
        bFailLoginIfExternalAccountIdDoesNotMatchAuthToken &&
        !CheckExternalAccountOfToken(Pending->ExpectedExternalAccount.GetValue(), *Token))
    {
        // The login is left open until KillAuth has answered. Its result is ignored, so the game
        // receives TAV_Auth_WrongAccount whether or not the token could be killed.
        if (Tracker)
            Tracker->KillAuth(Token,
                              [Weak = GetWeakSelf(), Pending](TAV_EResult)
                              {
                                  if (const TSharedPointer<FAuthClient> Self = Weak.Pin())
                                      Self->UserAuthGenerated(Pending, TAV_Auth_WrongAccount);
                              });
        return;
    }
    // From here the login counts as finished, although the game is answered only after the tasks
    // below. Further results for it are discarded, and FinishLogin can pass DeliverLoginResult
    // because the flag is already set.
    RemovePendingLogin(Pending);
    Pending->bLoginFinished = true;
    const FVellAccountId Account = Token->AccountId;
    TSharedPointer<FLoggedInUser>& Record = LoggedInAccounts.FindOrInsert(Account);
    // Taken before the new token is stored, since afterwards the record would describe the new
    // state. FinishLogin compares it with the status at the end, so renewing an account that is
    // already logged in fires no status change.
    int32 Previous = TAV_LS_NotLoggedIn;
    if (!Record)
        Record = MakeShared<FLoggedInUser>();
    else if (Record->bUsingLocalProfile)
        Previous = 1;
    else if (Record->Token && !Record->Token->IsAccessTokenEmpty() && Record->Token->AccessExpires > 0.0)
        Previous = TAV_LS_LoggedIn;
    const TSharedPointer<FLoggedInUser> User = Record;
    PersistRefreshToken(*Token);
    // Stored only now that the login accepted it: a refused token never touches the account's live record.
    const TSharedPointer<FUserAuthToken> Stored = Tracker ? Tracker->UpdateUserAuthToken(*Token) : nullptr;
    User->Token = Stored ? Stored : Token;

    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    const TSharedPointer<FAccountParallelTasksTask> Group =
        Manager ? CreateAccountParallelTasksTask(*Manager, Platform, Account) : nullptr;
    // Without a task group the follow-up cannot run. FinishLogin gets an error, which takes the
    // account's record out of the map again.
    if (!Group)
    {
        FinishLogin(Pending, Account, Previous, User->Token, TAV_UnexpectedError);
        return;
    }
    const TWeakPointer<FAuthClient> Weak = GetWeakSelf();
    Group->PendingTasks.Add(MakeShared<FQueryLocalUserInfoTask>(
        Platform, Account,
        [Weak, Account](const TWebResult<FUserInfoRecord>* Result)
        {
            const TSharedPointer<FAuthClient> Self = Weak.Pin();
            if (!Self)
                return;
            if (!Result->IsValue())
            {
                TAV_LOG(LogTAVAuth, Warning, u"UserAuthGenerated: QueryUserInfo: %s",
                        *ResultCodeToWideString(Result->GetResultCode()));
                return;
            }
            // The account is looked up again because it can have been logged out while the query
            // ran; details written to a record that has left the map would reach nobody.
            const TSharedPointer<FLoggedInUser> Found = Self->GetLoggedInAccountRecord(Account);
            if (!Found)
            {
                TAV_LOG(LogTAVAuth, Error, u"UserAuthGenerated: QueryUserInfo: No user account found");
                return;
            }
            const FUserInfoRecord& Info = Result->GetValue();
            Found->DisplayName = Info.DisplayName;
            Found->Country = Info.Country;
            Found->PreferredLocale = Info.PreferredLanguage;
            Found->UserInfo = Info;
        }));
    Group->OnComplete = [Weak, Pending, Account, Previous, Token = User->Token](TAV_EResult Code)
    {
        if (const TSharedPointer<FAuthClient> Self = Weak.Pin())
            Self->FinishLogin(Pending, Account, Previous, Token, Code);
    };
}

// Stores the refresh token for later persistent logins. All three must hold: a refresh token is
// present, its RefreshExpires is above zero, and its scopes include offline access. Failing one of
// them, or without an available store, the previous entry is left untouched.
void FAuthClient::PersistRefreshToken(const FUserAuthToken& Token)
{
    if (!Token.HasRefreshToken() || Token.RefreshExpires <= 0.0 || !Token.Scopes.bOfflineAccess)
        return;
    if (CredentialStore.CheckAvailable() != TAV_Success)
        return;
    const FWideString& Refresh = Token.Response.RefreshToken.GetValue();
    TAV_EResult Written = CredentialStore.Write(PersistentAuthSlot, Refresh);
    // The store does not overwrite, so an existing entry is deleted and the write is tried once
    // more. If the delete fails, the function stops without a second write.
    if (Written == TAV_DuplicateNotAllowed)
    {
        TAV_LOG(LogTAVAuth, Verbose,
                u"An existing entry was found while updating the persistent auth credentials. Deleting it to update "
                u"with a newer entry.");
        const TAV_EResult Deleted = CredentialStore.Delete(PersistentAuthSlot);
        if (Deleted != TAV_Success)
        {
            TAV_LOG(LogTAVAuth, Error,
                    u"Failed to delete existing persistent auth credentials in the local keychain. Result: %d.",
                    int32(Deleted));
            TAV_LOG(LogTAVAuth, Error, u"Failed to save persistent auth credentials in the local keychain. Result: %d.",
                    int32(Deleted));
            return;
        }
        TAV_LOG(LogTAVAuth, Verbose,
                u"Existing persistent auth credentials successfully deleted for updating with newer credentials.");
        Written = CredentialStore.Write(PersistentAuthSlot, Refresh);
    }
    if (Written != TAV_Success)
    {
        TAV_LOG(LogTAVAuth, Error, u"Failed to save persistent auth credentials in the local keychain. Result: %d.",
                int32(Written));
        return;
    }
    TAV_LOG(LogTAVAuth, Verbose, u"Persistent auth credentials successfully updated in the local keychain.");
}

// Last step of an accepted token. It settles the account's record according to the code, then
// delivers the result. A status change is fired before the completion is called, so that order
// must be kept for listeners that expect the new status first.
void FAuthClient::FinishLogin(const TSharedPointer<FPendingLogin>& Pending, FVellAccountId Account, int32 Previous,
                              const TSharedPointer<FUserAuthToken>& Token, TAV_EResult Code)
{
    TAV_Auth_LoginCallbackInfo Info = MakeLoginInfo(Code, Pending->ClientData);
    Info.LocalUserId = Account.Handle;
    // The account may have been logged out while the tasks ran. Then the given code, even a
    // success, is replaced by TAV_InvalidUser, because the client no longer has a user to report.
    if (GetLoggedInAccountRecord(Account))
    {
        if (Code != TAV_Success)
        {
            // A failed follow-up undoes the login: the record goes first, so the client no longer
            // lists the account, and the tracker's logout follows. Its callback only logs, and the
            // game's answer does not wait for it.
            LoggedInAccounts.Remove(Account);
            if (Tracker)
                Tracker->Logout(Account,
                                [](TAV_EResult Revoked)
                                {
                                    if (Revoked == TAV_Success)
                                    {
                                        TAV_LOG(LogTAVAuth, Log, u"UserAuthGenerated: RevokeActiveUserAuths: Success");
                                    }
                                    else
                                    {
                                        TAV_LOG(LogTAVAuth, Warning, u"UserAuthGenerated: RevokeActiveUserAuths: %d",
                                                int32(Revoked));
                                    }
                                });
        }
        else
        {
            const int32 Current = GetLoginStatus(Account);
            if (Current != Previous)
                FireLoginStatusChanged(Account, Previous, Current);
            Info.SelectedAccountId = Token ? Token->SelectedAccountId.Handle : nullptr;
        }
    }
    else
    {
        TAV_LOG(LogTAVAuth, Error, u"UserAuthGenerated: No user account found");
        Info.ResultCode = TAV_InvalidUser;
    }
    TAV_LOG(LogTAVAuth, Log, u"UserAuthGenerated: Login complete: %s", *ResultCodeToWideString(Code));
    DeliverLoginResult(*Pending, Info);
    RecordLoginOutcome(Platform, EUsageOutcome::Success);
}

// ---- Account portal -----------------------------------------------------------------------------------------------

FWideString FAuthClient::ApplyLocaleSuffix(const FWideString& Url) const
{
    if (AccountPortalURLLocaleSuffix.IsEmpty())
        return Url;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const FWideString Locale = Pinned ? Pinned->GetActiveLocaleCodeText(FVellAccountId::GetInvalid()) : FWideString();
    if (Locale.IsEmpty())
        return Url;
    // The code is percent-encoded: it comes from the game or the environment and must stay one query value.
    const FWideString Encoded = UrlEncodeString(FWebQueryBuilder(u"%20"), Locale);
    // The setting is a template whose placeholder is replaced by the encoded locale. With "lang="
    // before the placeholder and locale "de", "page" becomes "page?lang=de" and "page?a=1" becomes
    // "page?a=1&lang=de".
    FWideString Replaced = AccountPortalURLLocaleSuffix;
    Replaced.ReplaceAllInPlace(u"`code", *Encoded, ESearchCase::IgnoreCase);
    return Url + (Url.Contains(u"?") ? u"&" : u"?") + Replaced;
}

// Opens the page in the portal manager and translates its variant answer into a result code with
// an optional auth code. Without a manager, Completion runs before this function returns and
// reports a load error, which sends both the corrective-action and the device-auth caller to their
// browser fallback.
void FAuthClient::LaunchAccountPortalWithOverlay(const TSharedPointer<FPendingLogin>& Pending, const FWideString& Url,
                                                 FOverlayCompletion&& Completion)
{
    if (!PortalManager)
    {
        Completion(TAV_Auth_AccountPortalLoadError, TOptionalValue<FWideString>());
        return;
    }
    Pending->bPortalOverlayOpen = true;
    const FWideString Page = ApplyLocaleSuffix(Url);
    TAV_LOG(LogTAVAuth, Log, u"LaunchAccountPortalWithOverlay: Launching with overlay: %s", u"<Redacted>");
    PortalManager->Login(
        Page,
        [Weak = GetWeakSelf(), Pending, Completion = std::move(Completion)](const FLoginResult& Result)
        {
            // Cleared before the client is checked, so the flag is right even when the client has
            // gone and the completion is skipped.
            Pending->bPortalOverlayOpen = false;
            if (!Weak.Pin())
                return;
            switch (Result.GetIndex())
            {
            case 0:
                TAV_LOG(LogTAVAuth, Log, u"LaunchAccountPortalWithOverlay: Overlay returned success");
                Completion(TAV_Success, TOptionalValue<FWideString>());
                return;
            case 1:
                TAV_LOG(LogTAVAuth, Log, u"LaunchAccountPortalWithOverlay: Overlay returned success with auth code");
                Completion(TAV_Success, TOptionalValue<FWideString>(Result.Get<1>()));
                return;
            case 2:
            {
                const TAV_EResult Failure = Result.Get<2>();
                if (Failure == TAV_Auth_AccountPortalLoadError)
                    TAV_LOG(LogTAVAuth, Warning, u"LaunchAccountPortalWithOverlay: Failed to utilize the overlay");
                else if (Failure == TAV_Canceled)
                    TAV_LOG(LogTAVAuth, Warning,
                            u"LaunchAccountPortalWithOverlay: Canceled because the overlay browser was closed");
                else
                    TAV_LOG(LogTAVAuth, Error, u"LaunchAccountPortalWithOverlay: Failed with result: %s",
                            *ResultCodeToWideString(Failure));
                Completion(Failure, TOptionalValue<FWideString>());
                return;
            }
            default:
                TAV_LOG(LogTAVAuth, Error, u"LaunchAccountPortalWithOverlay: Overlay returned unhandled FLoginResult");
                Completion(TAV_UnexpectedError, TOptionalValue<FWideString>());
            }
        });
}

// Returns whether the launch was accepted, which says nothing about the user finishing the page. A
// caller that needs the outcome has to poll for it, as the device-auth fallback does.
bool FAuthClient::LaunchAccountPortalWithPlatformBrowser(const FWideString& Url)
{
    const FWideString Page = ApplyLocaleSuffix(Url);
    TAV_LOG(LogTAVAuth, Log, u"LaunchAccountPortalWithPlatformBrowser: Launching with platform browser: %s",
            u"<Redacted>");
    if (!IsPortalUrlAllowed(Page))
    {
        TAV_LOG(LogTAVAuth, Error,
                u"LaunchAccountPortalWithPlatformBrowser: Failed to launch with platform browser because the url "
                u"can't be launched");
        return false;
    }
    FWideString Error;
    FPlatformProcess::LaunchURL(*Page, &Error);
    if (!Error.IsEmpty())
    {
        TAV_LOG(LogTAVAuth, Error,
                u"LaunchAccountPortalWithPlatformBrowser: Failed to launch with platform browser: %s", *Error);
        return false;
    }
    TAV_LOG(LogTAVAuth, Log, u"LaunchAccountPortalWithPlatformBrowser: Successfully launched with platform browser");
    return true;
}

bool FAuthClient::IsPortalUrlAllowed(const FWideString& Url)
{
    // https anywhere; plain http only to this machine.
    const auto StartsWith = [&Url](const char16_t* Prefix)
    {
        const int32 Length = WideTextLength(Prefix);
        return Url.Len() >= Length && FWideString::EqualsIgnoreCase(*Url, Length, Prefix, Length);
    };
    if (StartsWith(u"https://"))
        return Url.Len() > 8;
    // Each prefix ends in ":" or "/", so a longer host name that merely begins with localhost does
    // not match, and neither does a bare host without a port or path.
    for (const char16_t* Loopback : {u"http://127.0.0.1:", u"http://127.0.0.1/", u"http://localhost:",
                                     u"http://localhost/", u"http://[::1]:", u"http://[::1]/"})
    {
        if (StartsWith(Loopback))
            return true;
    }
    return false;
}
} // namespace Vell::Tarnwick
