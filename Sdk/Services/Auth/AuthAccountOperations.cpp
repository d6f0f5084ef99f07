/// \file The Auth component's account operations: linking after a missing link, log-out, a game server's check of a
/// client's token, forgetting the persistent login, and the copy of a user token with its release.
#include "Core/Platform/GameCalls.h"
#include "Sdk/Services/Auth/AuthClient.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

#include <cstring>

namespace Vell::Tarnwick
{
namespace
{
using FLinkAccountCall = TComponentCall<TAV_Auth_LinkAccountCallbackInfo, FAuthUsageMetrics>;
using FLogoutCall = TComponentCall<TAV_Auth_LogoutCallbackInfo, FAuthUsageMetrics>;
using FVerifyUserAuthCall = TComponentCall<TAV_Auth_VerifyUserAuthCallbackInfo, FAuthUsageMetrics>;
using FDeletePersistentAuthCall = TComponentCall<TAV_Auth_DeletePersistentAuthCallbackInfo, FAuthUsageMetrics>;
// The time format of the copied token: "%Y-%m-%dT%H:%M:%S.%sZ".
char* NewTimeText(const FCalendarTime& Time)
{
    return WideStringToNewUtf8(Time.Format(u"%Y-%m-%dT%H:%M:%S.%sZ"));
}

void ReleaseText(const char* Text)
{
    if (Text != nullptr)
        GetSdkAllocator().Free(const_cast<char*>(Text));
}
} // namespace

TSharedPointer<FContinuanceTokenRecord> FAuthClient::FindPendingLinkRecord(TAV_ContinuanceToken Handle) const
{
    for (const FContinuanceTokenEntry& Entry : ContinuanceTokens)
    {
        if (static_cast<const void*>(Entry.Handle) == static_cast<const void*>(Handle))
            return Entry.Record;
    }
    return {};
}

void FAuthClient::ReleaseContinuanceTokens()
{
    for (const FContinuanceTokenEntry& Entry : ContinuanceTokens)
        UnregisterContinuanceToken(Entry.Handle);
    ContinuanceTokens.Empty();
}

// ---- LinkAccount --------------------------------------------------------------------------------------------------

void FAuthClient::LinkAccount(const TAV_Auth_LinkAccountOptions* Options, void* ClientData,
                              TGameFunction<TAV_Auth_OnLinkAccountCallback> Callback)
{
    FLinkAccountCall Call(Platform, UsageComponent, u"TAV_Auth_LinkAccount", ClientData, Callback);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Call.PinPlatform();
    if (!Pinned || !Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVAuth))
        return;
    if (Options->ContinuanceToken == nullptr)
    {
        TAV_LOG(LogTAVAuth, Error,
                u"Invalid parameter TAV_Auth_LinkAccountOptions.ContinuanceToken reason: property must not be null");
        return Call.Refuse(TAV_InvalidParameters);
    }
    const TSharedPointer<FContinuanceTokenRecord> Record = FindPendingLinkRecord(Options->ContinuanceToken);
    if (!Record)
    {
        TAV_LOG(LogTAVAuth, Error,
                u"Invalid parameter TAV_Auth_LinkAccountOptions.ContinuanceToken reason: is invalid");
        return Call.Refuse(TAV_NotFound);
    }
    if (Record->Token.IsEmpty())
    {
        TAV_LOG(LogTAVAuth, Error,
                u"Invalid parameter TAV_Auth_LinkAccountOptions.ContinuanceToken reason: property must not be empty");
        return Call.Refuse(TAV_InvalidParameters);
    }
    const bool bToLocalUser = (Options->LinkAccountFlags & TAV_LA_LinkToLocalUser) != 0;
    if (!bToLocalUser && Options->LocalUserId != nullptr)
    {
        TAV_LOG(LogTAVAuth, Error,
                u"Invalid parameter TAV_Auth_LinkAccountOptions.LocalUserId reason: property must be null");
        return Call.Refuse(TAV_InvalidParameters);
    }
    const FVellAccountId LocalUser{Options->LocalUserId};
    Call.Info.LocalUserId = Options->LocalUserId;
    if (bToLocalUser && !Call.Check(CheckLocalUserAuth(Pinned, LocalUser)))
        return;
    // A throttled link counts as invalid usage, as every refusal of this call does.
    if (!CheckRateLimit(u"LinkAccount", true))
        return Call.Refuse(TAV_TooManyRequests);
    // A handle is usable once: its record leaves the list (and the live set) here.
    FWideString ContinuanceToken = std::move(Record->Token);
    const TOptionalValue<FExpectedExternalAccount> Expected = Record->ExpectedExternalAccount;
    const FWideString* Handle = reinterpret_cast<const FWideString*>(Options->ContinuanceToken);
    ContinuanceTokens.RemoveAll([Handle](const FContinuanceTokenEntry& Entry) { return Entry.Handle == Handle; });
    UnregisterContinuanceToken(Handle);

    if (bToLocalUser)
    {
        if (!Tracker)
            return Call.Refuse(TAV_UnexpectedError);
        Tracker->LinkExternalAccount(LocalUser, ContinuanceToken,
                                     [Weak = GetWeakSelf(), LocalUser, Call](TAV_EResult Code)
                                     {
                                         const TSharedPointer<FAuthClient> Self = Weak.Pin();
                                         if (!Self)
                                             return;
                                         const TSharedPointer<FUserAuthToken> Token = Self->GetUserAuth(LocalUser);
                                         TAV_Auth_LinkAccountCallbackInfo Info = Call.Info;
                                         Info.SelectedAccountId = Token ? Token->SelectedAccountId.Handle : nullptr;
                                         Call.RecordResult(Code);
                                         Call.Complete(Code, Info);
                                     });
        return;
    }
    const TSharedPointer<FPendingLogin> Pending = MakeShared<FPendingLogin>();
    Pending->ClientData = ClientData;
    Pending->CredentialType = TAV_LCT_AccountPortal;
    Pending->Completion = [Callback](const TAV_Auth_LoginCallbackInfo& Login)
    {
        const TAV_Auth_LinkAccountCallbackInfo Info{Login.ResultCode, Login.ClientData, Login.LocalUserId,
                                                    Login.PinGrantInfo, Login.SelectedAccountId};
        Callback(&Info);
    };
    PendingLogins.Add(Pending);
    if (Expected.IsSet())
    {
        Pending->ExpectedExternalAccount = Expected;
        PendingExternalLogins.Add(TWeakPointer<FPendingLogin>(Pending));
    }
    if (!Tracker)
    {
        UserAuthGenerated(Pending, TAV_UnexpectedError);
        return;
    }
    Tracker->GenerateUserAuthByDeviceCode(Pending->ScopeRequest, ContinuanceToken, MakeLoginContinuation(Pending));
}

// ---- Logout -------------------------------------------------------------------------------------------------------

void FAuthClient::Logout(const TAV_Auth_LogoutOptions* Options, void* ClientData,
                         TGameFunction<TAV_Auth_OnLogoutCallback> Callback)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FLogoutCall Call(Platform, UsageComponent, u"TAV_Auth_Logout", ClientData, Callback, FLogoutCall::EAnswer::AtOnce);
    Call.Info.LocalUserId = Options->LocalUserId;
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVAuth))
        return;
    const FVellAccountId Account{Options->LocalUserId};
    if (!Account.IsValid() || !GetLoggedInAccountRecord(Account))
        return Call.Refuse(TAV_InvalidUser);
    const int32 Previous = GetLoginStatus(Account);
    Call.Record(EUsageOutcome::Success);
    // The presence is withdrawn while the token is still valid; the log-out goes on whatever the result.
    const auto Continue = [Account, Previous, Call](FAuthClient& Self)
    {
        if (Self.Tracker)
            Self.Tracker->Logout(Account, [](TAV_EResult) {});
        Self.PostToGameThread(
            [Account, Previous, Call](FAuthClient& Later)
            {
                Later.FinishLogout(Account, Previous);
                Call.Complete(TAV_Success);
            });
    };
    const TWeakPointer<FAuthClient> Weak = GetWeakSelf();
    if (!SetPresenceOfflineForLogout(Pinned, Account,
                                     [Weak, Continue](TAV_EResult)
                                     {
                                         if (const TSharedPointer<FAuthClient> Self = Weak.Pin())
                                             Continue(*Self);
                                     }))
        Continue(*this);
}

// ---- VerifyUserAuth -----------------------------------------------------------------------------------------------

void FAuthClient::VerifyUserAuth(const TAV_Auth_VerifyUserAuthOptions* Options, void* ClientData,
                                 TGameFunction<TAV_Auth_OnVerifyUserAuthCallback> Callback)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const FVerifyUserAuthCall Call(Platform, UsageComponent, u"TAV_Auth_VerifyUserAuth", ClientData, Callback,
                                   FVerifyUserAuthCall::EAnswer::AtOnce);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVAuth))
        return;
    const TAV_Auth_Token* Given = Options->AuthToken;
    if (Given == nullptr)
    {
        TAV_LOG(LogTAVAuth, Error,
                u"Invalid parameter TAV_Auth_VerifyUserAuthOptions.AuthToken reason: property cannot be null");
        return Call.Refuse(TAV_InvalidParameters);
    }
    if (Given->App == nullptr || Given->ClientId == nullptr || Given->AccessToken == nullptr ||
        !(Given->ExpiresIn > 0.0) || Given->AuthType != TAV_ATT_User)
    {
        TAV_LOG(LogTAVAuth, Error,
                u"Invalid parameter TAV_Auth_VerifyUserAuthOptions.AuthToken reason: AuthToken properties App, "
                u"ClientId, AccessToken cannot be null and ExpiresIn must be > 0 and AuthType must be "
                u"TAV_EAuthTokenType::TAV_ATT_User");
        return Call.Refuse(TAV_InvalidAuth);
    }
    if (!Call.Admitted(CheckRateLimit(u"VerifyAuth", true)))
        return;
    if (!Pinned || !Pinned->IsServer())
        return Call.Refuse(TAV_NotImplemented);
    if (!Tracker)
        return Call.Refuse(TAV_UnexpectedError);
    FOAuthTokenResponse Response;
    Response.ClientId = WideFromUtf8(Given->ClientId);
    FWideString AccountText;
    if (FAccountIdRegistry::GetVellAccountIdText(Given->AccountId, AccountText))
        Response.AccountId = AccountText;
    Response.AccessToken = WideFromUtf8(Given->AccessToken);
    const TSharedPointer<FUserAuthToken> Token = MakeShared<FUserAuthToken>(Response);
    Token->AccessExpires = Given->ExpiresIn;
    Token->VerifyCountdown = double(GetVerifyTokenInterval());
    Tracker->VerifyAuth(Token,
                        [Weak = GetWeakSelf(), Call](const FAuthenticationTracker::FTokenResult& Result)
                        {
                            if (Weak.Pin())
                                Call.FinishWithResult(Result.IsValue() ? TAV_Success : Result.GetResultCode());
                        });
}

// ---- DeletePersistentAuth -----------------------------------------------------------------------------------------

void FAuthClient::DeletePersistentAuth(const TAV_Auth_DeletePersistentAuthOptions* Options, void* ClientData,
                                       TGameFunction<TAV_Auth_OnDeletePersistentAuthCallback> Callback)
{
    const FDeletePersistentAuthCall Call(Platform, UsageComponent, u"TAV_Auth_DeletePersistentAuth", ClientData,
                                         Callback);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Call.PinPlatform();
    // Every answer given here, the local ones included, counts as invalid usage, or as throttled.
    const auto Finish = [&Call](TAV_EResult Code)
    { Call.Finish(Code == TAV_TooManyRequests ? EUsageOutcome::Throttled : EUsageOutcome::InvalidUsage, Code); };
    if (!Pinned || !Call.CheckVersion(Options->ApiVersion, 1, 2, LogTAVAuth))
        return;
    if (Options->ApiVersion >= 2 && Options->RefreshToken != nullptr)
    {
        TAV_LOG(LogTAVAuth, Error,
                u"Invalid parameter TAV_Auth_DeletePersistentAuthOptions.RefreshToken reason: RefreshToken must be "
                u"null on the current platform");
        return Finish(TAV_InvalidParameters);
    }
    // The limit is asked before anything local goes: a throttled call forgets nothing.
    if (!CheckRateLimit(u"DeletePersistentAuth", true))
        return Finish(TAV_TooManyRequests);
    FWideString RefreshToken;
    const TAV_EResult Loaded = LoadPersistentAuth(CredentialStore, RefreshToken);
    const TAV_EResult Deleted = Vell::Tarnwick::DeletePersistentAuth(CredentialStore);
    if (Deleted != TAV_Success)
        return Finish(Deleted);
    if (Loaded != TAV_Success)
        return Finish(TAV_Success);
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
        return Finish(TAV_UnexpectedError);
    Manager->AddBasicAuthTask(MakeShared<FDeletePersistentAuthTask>(
        Platform, Pinned->GetBasicAuthorization(), RefreshToken,
        [Weak = GetWeakSelf(), Call](const TWebResult<bool>* Result)
        {
            if (Weak.Pin() && Result->GetResultCode() != TAV_OperationWillRetry)
                Call.FinishWithResult(Result->IsValue() ? TAV_Success : Result->GetResultCode());
        }));
}

// ---- CopyUserAuthToken --------------------------------------------------------------------------------------------

TAV_EResult FAuthClient::CopyUserAuthToken(const TAV_Auth_CopyUserAuthTokenOptions* Options, FVellAccountId Account,
                                           TAV_Auth_Token** OutToken) const
{
    if (!TUsageCall<FAuthUsageMetrics>(Platform, UsageComponent, u"TAV_Auth_CopyUserAuthToken")
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVAuth, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    if (OutToken == nullptr)
        return TAV_InvalidParameters;
    *OutToken = nullptr;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    TSharedPointer<FUserAuthToken> Token;
    if (Tracker)
        Token = (Pinned && Pinned->IsServer()) ? Tracker->GetVerifiedUserAuth(Account) : Tracker->GetUserAuth(Account);
    if (!Token || Token->IsAccessTokenEmpty() || !(Token->AccessExpires > 0.0))
        return TAV_NotFound;
    auto* Copy = static_cast<TAV_Auth_Token*>(GetSdkAllocator().Allocate(sizeof(TAV_Auth_Token), 0));
    if (Copy == nullptr)
        SdkOutOfMemory(sizeof(TAV_Auth_Token));
    std::memset(Copy, 0, sizeof(TAV_Auth_Token));
    Copy->ApiVersion = TAV_AUTH_TOKEN_API_LATEST;
    Copy->App = WideStringToNewUtf8(FWideString());
    Copy->ClientId = WideStringToNewUtf8(Token->Response.ClientId);
    Copy->AccountId = Token->AccountId.Handle;
    Copy->AccessToken = WideStringToNewUtf8(Token->Response.AccessToken);
    Copy->ExpiresIn = Token->AccessExpires;
    Copy->ExpiresAt = NewTimeText(Token->Response.ExpiresAt);
    Copy->AuthType = TAV_ATT_User;
    if (Token->HasRefreshToken() && Token->RefreshExpires > 0.0 && Token->Response.RefreshExpiresAt.IsSet())
    {
        Copy->RefreshToken = WideStringToNewUtf8(Token->Response.RefreshToken.GetValue());
        Copy->RefreshExpiresIn = Token->RefreshExpires;
        Copy->RefreshExpiresAt = NewTimeText(Token->Response.RefreshExpiresAt.GetValue());
    }
    else
    {
        Copy->RefreshToken = WideStringToNewUtf8(FWideString());
        Copy->RefreshExpiresIn = 0.0;
        Copy->RefreshExpiresAt = NewTimeText(FCalendarTime::FromUnixSeconds(0));
    }
    *OutToken = Copy;
    return TAV_Success;
}
void ReleaseAuthToken(TAV_Auth_Token* Token)
{
    if (Token == nullptr)
        return;
    ReleaseText(Token->App);
    ReleaseText(Token->ClientId);
    ReleaseText(Token->AccessToken);
    ReleaseText(Token->ExpiresAt);
    if (Token->ApiVersion > 1)
    {
        ReleaseText(Token->RefreshToken);
        ReleaseText(Token->RefreshExpiresAt);
    }
    GetSdkAllocator().Free(Token);
}
} // namespace Vell::Tarnwick

namespace TavHandWritten
{
void TAV_Auth_Token_Release(TAV_Auth_Token* AuthToken)
{
    Vell::Tarnwick::ReleaseAuthToken(AuthToken);
}
} // namespace TavHandWritten
