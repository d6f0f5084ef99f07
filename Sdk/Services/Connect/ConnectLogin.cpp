/// \file Product-user login with an external credential, user creation and account linking through continuance
/// tokens, and the caches the three write.
#include "Core/Platform/GameCalls.h"
#include "Sdk/Services/Connect/ConnectClient.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Sdk/Services/Connect/ConnectTasks.h"

namespace Vell::Tarnwick
{
namespace
{
bool IsDisplayNameType(int32 Type)
{
    switch (Type)
    {
    case TAV_ECT_NINTENDO_ID_TOKEN:
    case TAV_ECT_NINTENDO_NSA_ID_TOKEN:
    case TAV_ECT_DEVICEID_ACCESS_TOKEN:
    case TAV_ECT_APPLE_ID_TOKEN:
    case TAV_ECT_GOOGLE_ID_TOKEN:
    case TAV_ECT_OCULUS_USERID_NONCE:
    case TAV_ECT_AMAZON_ACCESS_TOKEN:
        return true;
    default:
        return false;
    }
}

bool IsEmptyText(const char* Text)
{
    return Text == nullptr || Text[0] == '\0';
}

TAV_EResult InvalidParameter(const char16_t* Message)
{
    TAV_LOG(LogTAVConnect, Error, u"%s", Message);
    return TAV_InvalidParameters;
}

using FConnectLoginCall = TComponentCall<TAV_Connect_LoginCallbackInfo>;

// The user login info's checks as steps of Call: a null record passes unless the credential type needs a display
// name. A refusal logs its line and answers through Call: false then.
bool CheckConnectUserLoginInfo(const FConnectLoginCall& Call, int32 Type, const TAV_Connect_UserLoginInfo* Info)
{
    const bool bDisplayNameType = IsDisplayNameType(Type);
    if (Info == nullptr)
        return !bDisplayNameType ||
               Call.Check(InvalidParameter(u"Invalid parameter TAV_Connect_LoginOptions.UserLoginInfo reason: must not "
                                           u"be null"));
    if (!Call.CheckVersion(u"TAV_Connect_UserLoginInfo", Info->ApiVersion, 1, 2, LogTAVConnect))
        return false;
    if (bDisplayNameType)
    {
        if (IsEmptyText(Info->DisplayName))
            return Call.Check(
                InvalidParameter(u"Invalid parameter TAV_Connect_UserLoginInfo.DisplayName reason: must not be null"));
        if (WideFromUtf8(Info->DisplayName).Len() > TAV_CONNECT_USERLOGININFO_DISPLAYNAME_MAX_LENGTH)
        {
            TAV_LOG(LogTAVConnect, Error,
                    u"Invalid parameter TAV_Connect_UserLoginInfo.DisplayName reason: must be %d characters or less",
                    TAV_CONNECT_USERLOGININFO_DISPLAYNAME_MAX_LENGTH);
            return Call.Check(TAV_InvalidParameters);
        }
    }
    else if (!IsEmptyText(Info->DisplayName))
    {
        return Call.Check(InvalidParameter(u"Invalid parameter TAV_Connect_UserLoginInfo.DisplayName reason: must not "
                                           u"be set for this credential type"));
    }
    if (Info->ApiVersion >= 2 && Type == TAV_ECT_NINTENDO_NSA_ID_TOKEN && !IsEmptyText(Info->NsaIdToken))
        return Call.Check(InvalidParameter(u"Invalid parameter TAV_Connect_UserLoginInfo.NsaIdToken reason: must be "
                                           u"null when TAV_ECT_NINTENDO_NSA_ID_TOKEN is used"));
    return true;
}

// The credentials' type and token.
TAV_EResult ValidateConnectCredentials(const TAV_Connect_Credentials& Credentials)
{
    // Negative types are as unknown as those past the table.
    if (Credentials.Type < 0 || Credentials.Type > TAV_ECT_STEAM_SESSION_TICKET)
        return InvalidParameter(u"Invalid parameter TAV_Connect_Credentials.Type reason: invalid setting");
    if (Credentials.Type == TAV_ECT_DEVICEID_ACCESS_TOKEN)
    {
        if (!IsEmptyText(Credentials.Token))
            return InvalidParameter(u"Invalid parameter TAV_Connect_Credentials.Token reason: property must be null "
                                    u"when using the Device ID feature");
    }
    else if (IsEmptyText(Credentials.Token))
    {
        return InvalidParameter(u"Invalid parameter TAV_Connect_Credentials.Token reason: property cannot be null");
    }
    return TAV_Success;
}

// The login options' checks in order as steps of Call: the options' version, the credentials (null, version, type,
// token), then from version 2 the user login info. A refusal logs its line and answers through Call: false then.
bool CheckConnectLoginOptions(const FConnectLoginCall& Call, const TAV_Connect_LoginOptions* Options)
{
    if (!Call.CheckVersion(Options->ApiVersion, 1, 2, LogTAVConnect))
        return false;
    const TAV_Connect_Credentials* Credentials = Options->Credentials;
    if (Credentials == nullptr)
        return Call.Check(InvalidParameter(
            u"Invalid parameter TAV_Connect_LoginOptions.Credentials reason: must not be null or empty"));
    if (!Call.CheckVersion(u"TAV_Connect_Credentials", Credentials->ApiVersion, 1, 1, LogTAVConnect) ||
        !Call.Check(ValidateConnectCredentials(*Credentials)))
        return false;
    return Options->ApiVersion == 1 || CheckConnectUserLoginInfo(Call, Credentials->Type, Options->UserLoginInfo);
}
} // namespace

// ---- Login --------------------------------------------------------------------------------------------------------

TAV_EResult FConnectClient::LoadDeviceIdCredential(FWideString& OutToken)
{
    const TAV_EResult Available = CredentialStore.CheckAvailable();
    if (Available != TAV_Success)
    {
        TAV_LOG(LogTAVConnect, Error, u"DeviceId attempted to be used on an unsupported platform.");
        return Available;
    }
    const TAV_EResult Read = CredentialStore.Read(DeviceIdCredentialSlot, OutToken);
    if (Read == TAV_NotFound)
    {
        TAV_LOG(LogTAVConnect, Error, u"DeviceId access credentials not found on the local device.");
    }
    else if (Read != TAV_Success)
    {
        TAV_LOG(LogTAVConnect, Error, u"Failed to load DeviceId access credentials from the local device. Result: %d.",
                int32(Read));
    }
    return Read;
}

void FConnectClient::Login(const TAV_Connect_LoginOptions* Options, void* ClientData,
                           TGameFunction<TAV_Connect_OnLoginCallback> Callback)
{
    const FConnectLoginCall Call(Platform, UsageComponent, u"TAV_Connect_Login", ClientData, Callback);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Call.PinPlatform();
    if (!Pinned || !CheckConnectLoginOptions(Call, Options))
        return;
    const TAV_Connect_Credentials& Credentials = *Options->Credentials;
    FWideString Token = IsEmptyText(Credentials.Token) ? FWideString() : WideFromUtf8(Credentials.Token);

    FVellAccountId Account = FVellAccountId::GetInvalid();
    if (const TSharedPointer<FAuthClient> Auth = Pinned->GetComponent<FAuthClient>())
    {
        if (Credentials.Type == TAV_ECT_VAVERAZID)
            Account = Auth->FindLoggedInAccountByAccessToken(Token);
        else if (Credentials.Type == TAV_ECT_VAVERAZID_ID_TOKEN)
            Account = Auth->FindAccountIdByIdToken(Token);
    }
    if (!Account.IsValid())
        Account = FVellAccountId::GetInvalid();

    TOptionalValue<FWideString> DisplayName;
    TOptionalValue<FWideString> NsaIdToken;
    if (Options->ApiVersion >= 2 && Options->UserLoginInfo)
    {
        if (!IsEmptyText(Options->UserLoginInfo->DisplayName))
            DisplayName = WideFromUtf8(Options->UserLoginInfo->DisplayName);
        if (Options->UserLoginInfo->ApiVersion >= 2 && !IsEmptyText(Options->UserLoginInfo->NsaIdToken))
            NsaIdToken = WideFromUtf8(Options->UserLoginInfo->NsaIdToken);
    }
    if (Credentials.Type == TAV_ECT_DEVICEID_ACCESS_TOKEN)
    {
        // A device without its credential is answered uncounted, as a missing task manager is.
        if (!Call.Check(LoadDeviceIdCredential(Token), EUsageOutcome::NotRecorded))
            return;
    }
    if (!Call.Admitted(CheckRateLimit(u"LoginAccount", true)))
        return;
    FTaskManager* Manager = Pinned->GetTaskManager();
    if (!Manager)
    {
        Call.Post(TAV_UnexpectedError);
        return;
    }
    const TWeakPointer<FConnectClient> Weak = GetWeakSelf();
    CreateAndQueueTask<FConnectLoginTask>(
        [Manager](const TSharedPointer<FConnectLoginTask>& Task) { Manager->AddBasicAuthTask(Task); },
        TWeakPointer<FVaveRazidPlatform>(Pinned), Pinned->GetBasicAuthorization(),
        ExternalAuthTypeOfCredential(Credentials.Type).GetValue(), std::move(Token), std::move(DisplayName),
        std::move(NsaIdToken),
        [Weak, Account, Call](const TWebResult<FConnectLoginValue>* Result)
        {
            const TSharedPointer<FConnectClient> Self = Weak.Pin();
            const TSharedPointer<FVaveRazidPlatform> Owner = Self ? Self->Platform.Pin() : nullptr;
            if (!Owner)
                return;
            const TAV_EResult Code = Result->IsValue() ? TAV_Success : Result->GetResultCode();
            Call.RecordResult(Code);
            TAV_Connect_LoginCallbackInfo Info = Call.Info;
            if (!Result->IsValue())
            {
                Call.Post(Code, Info);
                return;
            }
            const FConnectLoginValue& Value = Result->GetValue();
            if (Value.GetIndex() == 0)
            {
                const FConnectAuthToken& Token = Value.Get<0>();
                const FProductUserId User = Token.ProductUserId;
                Self->CacheAccountMapping(Account, User);
                const int32 Before = Self->GetLoginStatus(User);
                Self->StoreUserToken(User, Token);
                Info.LocalUserId = User.Handle;
                Call.Post(Code, Info);
                const int32 After = Self->GetLoginStatus(User);
                if (Before != After)
                    Self->BroadcastLoginStatus(User, Before, After);
                return;
            }
            const TSharedPointer<FContinuanceToken>& Continuance = Value.Get<1>();
            if (Account.IsValid() && CheckLocalUserAuth(Owner, Account) == TAV_Success)
                Continuance->AccountId = Account;
            Self->ContinuanceTokens.Add(Continuance);
            RegisterContinuanceToken(&Continuance->ContinuationToken);
            Info.ContinuanceToken = Continuance->GetHandle();
            Call.Post(TAV_InvalidUser, Info);
        });
}

void FConnectClient::StoreUserToken(FProductUserId User, const FConnectAuthToken& Token)
{
    TSharedPointer<FConnectAuthToken> Stored = MakeShared<FConnectAuthToken>(Token);
    if (!Stored)
        return;
    if (!UserTokens.Find(User.Handle))
        UserOrder.Add(User);
    UserTokens.Add(User.Handle, std::move(Stored));
}

void FConnectClient::CacheAccountMapping(FVellAccountId Account, FProductUserId User)
{
    FWideString AccountText;
    if (!Account.IsValid() || !User.IsValid() || !FAccountIdRegistry::GetVellAccountIdText(Account.Handle, AccountText))
        return;
    TArray<FExternalAccountInfo> Own;
    Own.Add(FExternalAccountInfo{AccountText, User, FWideString(), FCalendarTime::UtcNow().ToUnixSeconds(), 0});
    CacheExternalAccountInfo(std::move(Own));
    LinkedAccounts.Add(User.Handle, Account);
}

TSharedPointer<FContinuanceToken> FConnectClient::FindContinuanceToken(TAV_ContinuanceToken Handle) const
{
    for (const TSharedPointer<FContinuanceToken>& Token : ContinuanceTokens)
    {
        if (Token && Token->GetHandle() == Handle)
            return Token;
    }
    return {};
}

void FConnectClient::ReleaseContinuanceToken(const TSharedPointer<FContinuanceToken>& Token)
{
    ContinuanceTokens.RemoveAll([&Token](const TSharedPointer<FContinuanceToken>& Each) { return Each == Token; });
    UnregisterContinuanceToken(&Token->ContinuationToken);
}

void FConnectClient::ReleaseContinuanceTokens()
{
    for (const TSharedPointer<FContinuanceToken>& Token : ContinuanceTokens)
        UnregisterContinuanceToken(&Token->ContinuationToken);
    ContinuanceTokens.Empty();
}

// ---- Creation and linking -----------------------------------------------------------------------------------------

void FConnectClient::CreateUser(const TAV_Connect_CreateUserOptions* Options, void* ClientData,
                                TGameFunction<TAV_Connect_OnCreateUserCallback> Callback)
{
    const TComponentCall<TAV_Connect_CreateUserCallbackInfo> Call(Platform, UsageComponent, u"TAV_Connect_CreateUser",
                                                                  ClientData, Callback);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Call.PinPlatform();
    if (!Pinned || !Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVConnect))
        return;
    if (Options->ContinuanceToken == nullptr)
    {
        Call.Refuse(InvalidParameter(
            u"Invalid parameter TAV_Connect_CreateUserOptions.ContinuanceToken reason: property must not be null"));
        return;
    }
    const TSharedPointer<FContinuanceToken> Continuance = FindContinuanceToken(Options->ContinuanceToken);
    if (!Continuance)
    {
        InvalidParameter(u"Invalid parameter TAV_Connect_CreateUserOptions.ContinuanceToken reason: is invalid");
        Call.Refuse(TAV_NotFound);
        return;
    }
    FTaskManager* Manager = Pinned->GetTaskManager();
    if (!Call.Admitted(CheckRateLimit(u"CreateAccount", true) && Manager))
        return;
    const TWeakPointer<FConnectClient> Weak = GetWeakSelf();
    CreateAndQueueTask<FConnectCreateUserTask>(
        [Manager](const TSharedPointer<FConnectCreateUserTask>& Task) { Manager->AddBasicAuthTask(Task); },
        TWeakPointer<FVaveRazidPlatform>(Pinned), Continuance->ContinuationToken,
        [Weak, Continuance, Call](const TWebResult<FConnectAuthToken>* Result)
        {
            const TSharedPointer<FConnectClient> Self = Weak.Pin();
            if (!Self || !Self->Platform.Pin())
                return;
            const TAV_EResult Code = Result->IsValue() ? TAV_Success : Result->GetResultCode();
            Call.RecordResult(Code);
            if (!Result->IsValue())
            {
                Call.Post(Code);
                return;
            }
            const FProductUserId User = Result->GetValue().ProductUserId;
            if (Continuance->AccountId.IsSet())
                Self->CacheAccountMapping(Continuance->AccountId.GetValue(), User);
            Self->ReleaseContinuanceToken(Continuance);
            Self->StoreUserToken(User, Result->GetValue());
            TAV_Connect_CreateUserCallbackInfo Info = Call.Info;
            Info.LocalUserId = User.Handle;
            Call.Post(Code, Info);
            Self->BroadcastLoginStatus(User, TAV_LS_NotLoggedIn, TAV_LS_LoggedIn);
        });
}

void FConnectClient::LinkAccount(const TAV_Connect_LinkAccountOptions* Options, void* ClientData,
                                 TGameFunction<TAV_Connect_OnLinkAccountCallback> Callback)
{
    TComponentCall<TAV_Connect_LinkAccountCallbackInfo> Call(Platform, UsageComponent, u"TAV_Connect_LinkAccount",
                                                             ClientData, Callback);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Call.PinPlatform();
    if (!Pinned || !Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVConnect))
        return;
    if (Options->ContinuanceToken == nullptr)
    {
        Call.Refuse(InvalidParameter(
            u"Invalid parameter TAV_Connect_LinkAccountOptions.ContinuanceToken reason: property must not be null"));
        return;
    }
    const FProductUserId User{Options->LocalUserId};
    Call.Info.LocalUserId = User.Handle;
    if (!Call.Check(CheckConnectUserLoggedIn(Pinned, User)))
        return;
    const TSharedPointer<FContinuanceToken> Continuance = FindContinuanceToken(Options->ContinuanceToken);
    if (!Continuance)
    {
        InvalidParameter(u"Invalid parameter TAV_Connect_LinkAccountOptions.ContinuanceToken reason: is invalid");
        Call.Refuse(TAV_NotFound);
        return;
    }
    FTaskManager* Manager = Pinned->GetTaskManager();
    if (!Call.Admitted(CheckRateLimit(u"LinkAccount", true) && Manager))
        return;
    const TWeakPointer<FConnectClient> Weak = GetWeakSelf();
    CreateAndQueueTask<FConnectLinkUserTask>(
        [Manager](const TSharedPointer<FConnectLinkUserTask>& Task) { Manager->AddConnectAuthTask(Task); },
        TWeakPointer<FVaveRazidPlatform>(Pinned), User, Continuance->ContinuationToken,
        [Weak, Continuance, User, Call](const TWebResult<bool>* Result)
        {
            const TSharedPointer<FConnectClient> Self = Weak.Pin();
            if (!Self || !Self->Platform.Pin())
                return;
            const TAV_EResult Code = Result->IsValue() ? TAV_Success : Result->GetResultCode();
            Call.RecordResult(Code);
            if (Code == TAV_Success)
            {
                if (Continuance->AccountId.IsSet())
                    Self->CacheAccountMapping(Continuance->AccountId.GetValue(), User);
                Self->ReleaseContinuanceToken(Continuance);
            }
            Call.Post(Code);
        });
}
} // namespace Vell::Tarnwick
