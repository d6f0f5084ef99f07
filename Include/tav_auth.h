/* tav_auth.h: the Auth interface: the accounts logged in on this platform, their login status and its
 * notifications. */
#ifndef TAV_AUTH_H
#define TAV_AUTH_H

#include "tav_account_ids.h"
#include "tav_common.h"
#include "tav_integrated_platform.h"
#include "tav_result.h"

#define TAV_AUTH_ADDNOTIFYLOGINSTATUSCHANGED_API_LATEST 1
#define TAV_AUTH_CREDENTIALS_API_LATEST 4
#define TAV_AUTH_LOGIN_API_LATEST 3
#define TAV_AUTH_LOGOUT_API_LATEST 1
#define TAV_AUTH_LINKACCOUNT_API_LATEST 1
#define TAV_AUTH_VERIFYUSERAUTH_API_LATEST 1
#define TAV_AUTH_DELETEPERSISTENTAUTH_API_LATEST 2
#define TAV_AUTH_COPYUSERAUTHTOKEN_API_LATEST 1
#define TAV_AUTH_TOKEN_API_LATEST 2
#define TAV_AUTH_IDTOKEN_API_LATEST 1
#define TAV_AUTH_COPYIDTOKEN_API_LATEST 1
#define TAV_AUTH_QUERYIDTOKEN_API_LATEST 1
#define TAV_AUTH_VERIFYIDTOKEN_API_LATEST 1

/* How TAV_Auth_Login logs the account in. */
typedef int32_t TAV_ELoginCredentialType;
enum TAV_ELoginCredentialType_Values
{
    TAV_LCT_Password = 0,
    TAV_LCT_ExchangeCode = 1,
    TAV_LCT_PersistentAuth = 2,
    TAV_LCT_DeviceCode = 3,
    TAV_LCT_Developer = 4,
    TAV_LCT_RefreshToken = 5,
    TAV_LCT_AccountPortal = 6,
    TAV_LCT_ExternalAuth = 7
};

/* TAV_Auth_LoginOptions.LoginFlags: the game forbids any prompt. */
#define TAV_LF_NO_USER_INTERFACE 0x1ULL
/* TAV_Auth_LinkAccountOptions.LinkAccountFlags: link to the already logged-in LocalUserId. */
#define TAV_LA_LinkToLocalUser 0x1u

/* Whose token TAV_Auth_Token holds: the client's or a user's. */
typedef int32_t TAV_EAuthTokenType;
enum TAV_EAuthTokenType_Values
{
    TAV_ATT_Client = 0,
    TAV_ATT_User = 1
};

/* The credentials of TAV_Auth_Login: Id and Token by Type (account name and password, exchange code, refresh token,
 * developer tool host and credential name, external token). */
typedef struct TAV_Auth_Credentials
{
    /* TAV_AUTH_CREDENTIALS_API_LATEST */
    int32_t ApiVersion;
    /* See the table of types. */
    const char* Id;
    /* See the table of types. */
    const char* Token;
    /* The credential type. */
    TAV_ELoginCredentialType Type;
    /* Not read on this platform. */
    void* SystemAuthCredentialsOptions;
    /* The external credential type, for TAV_LCT_ExternalAuth. */
    int32_t ExternalType;
} TAV_Auth_Credentials;

/* Input of TAV_Auth_Login; read during the call only. */
typedef struct TAV_Auth_LoginOptions
{
    /* TAV_AUTH_LOGIN_API_LATEST */
    int32_t ApiVersion;
    /* Required. */
    const TAV_Auth_Credentials* Credentials;
    /* Version 2: the scopes asked for (six low bits: basic profile, friends list, presence, friends management,
     * email, country). */
    uint32_t ScopeFlags;
    /* Version 3: TAV_LF_NO_USER_INTERFACE. */
    uint64_t LoginFlags;
} TAV_Auth_LoginOptions;

#define TAV_AUTH_PINGRANTINFO_API_LATEST 2

/* The user code a device-code login asks the user to enter; valid only during the callback. */
typedef struct TAV_Auth_PinGrantInfo
{
    /* TAV_AUTH_PINGRANTINFO_API_LATEST */
    int32_t ApiVersion;
    /* The user code (UTF-8 text). */
    const char* UserCode;
    /* The verification URI (UTF-8 text). */
    const char* VerificationURI;
    /* The expires in. */
    int32_t ExpiresIn;
    /* Version 2: the address with the user code in it. */
    const char* VerificationURIComplete;
} TAV_Auth_PinGrantInfo;
/* Declared only: the login callback's AccountFeatureRestrictedInfo is always null on this platform. */
typedef struct TAV_Auth_AccountFeatureRestrictedInfo TAV_Auth_AccountFeatureRestrictedInfo;

/* What the callback of TAV_Auth_Login receives; valid only during the callback. */
typedef struct TAV_Auth_LoginCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The account the login concerns: set on success and on the failures that the login completion of reports for a
     * known account; null on the early failures of this Part and on the result-code and not-linked outcomes of. */
    TAV_VellAccountId LocalUserId;
    /* Device-code details; null here. */
    const TAV_Auth_PinGrantInfo* PinGrantInfo;
    /* Continuance token for LinkAccount; null here. */
    TAV_ContinuanceToken ContinuanceToken;
    /* Restricted-feature details; null here. */
    const TAV_Auth_AccountFeatureRestrictedInfo* AccountFeatureRestrictedInfo;
    /* The account the user selected at login (the token's selected account id); null on failure. */
    TAV_VellAccountId SelectedAccountId;
} TAV_Auth_LoginCallbackInfo;

/* Input of TAV_Auth_Logout; read during the call only. */
typedef struct TAV_Auth_LogoutOptions
{
    /* TAV_AUTH_LOGOUT_API_LATEST. */
    int32_t ApiVersion;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
} TAV_Auth_LogoutOptions;

/* What the callback of TAV_Auth_Logout receives; valid only during the callback. */
typedef struct TAV_Auth_LogoutCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_VellAccountId LocalUserId;
} TAV_Auth_LogoutCallbackInfo;

/* Input of TAV_Auth_LinkAccount; read during the call only. */
typedef struct TAV_Auth_LinkAccountOptions
{
    /* TAV_AUTH_LINKACCOUNT_API_LATEST. */
    int32_t ApiVersion;
    /* The link account flags. */
    uint32_t LinkAccountFlags;
    /* The continuance token. */
    TAV_ContinuanceToken ContinuanceToken;
    /* The logged-in local user the call is made for. */
    TAV_VellAccountId LocalUserId;
} TAV_Auth_LinkAccountOptions;

/* What the callback of TAV_Auth_LinkAccount receives; valid only during the callback. */
typedef struct TAV_Auth_LinkAccountCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_VellAccountId LocalUserId;
    /* The pin grant info. */
    const TAV_Auth_PinGrantInfo* PinGrantInfo;
    /* The selected account id. */
    TAV_VellAccountId SelectedAccountId;
} TAV_Auth_LinkAccountCallbackInfo;

/* A user token as TAV_Auth_CopyUserAuthToken hands it out; released with TAV_Auth_Token_Release. */
typedef struct TAV_Auth_Token
{
    /* TAV_AUTH_TOKEN_API_LATEST */
    int32_t ApiVersion;
    /* Always the empty text when produced here. */
    const char* App;
    /* Client id of the token. */
    const char* ClientId;
    /* The account. */
    TAV_VellAccountId AccountId;
    /* The access token. */
    const char* AccessToken;
    /* Seconds the access token stays valid. */
    double ExpiresIn;
    /* UTC, "YYYY-MM-DDTHH:MM:SS.mmmZ". */
    const char* ExpiresAt;
    /* TAV_ATT_User (1) when produced here. */
    TAV_EAuthTokenType AuthType;
    /* Version 2. */
    const char* RefreshToken;
    /* Seconds the refresh token stays valid, or 0. */
    double RefreshExpiresIn;
    /* Refresh expiry in the same format, or 1970-01-01 00:00:00.000 UTC in that format. */
    const char* RefreshExpiresAt;
} TAV_Auth_Token;

/* Input of TAV_Auth_VerifyUserAuth; read during the call only. */
typedef struct TAV_Auth_VerifyUserAuthOptions
{
    /* TAV_AUTH_VERIFYUSERAUTH_API_LATEST. */
    int32_t ApiVersion;
    /* The auth token. */
    const TAV_Auth_Token* AuthToken;
} TAV_Auth_VerifyUserAuthOptions;

/* What the callback of TAV_Auth_VerifyUserAuth receives; valid only during the callback. */
typedef struct TAV_Auth_VerifyUserAuthCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
} TAV_Auth_VerifyUserAuthCallbackInfo;

/* Input of TAV_Auth_DeletePersistentAuth; read during the call only. */
typedef struct TAV_Auth_DeletePersistentAuthOptions
{
    /* TAV_AUTH_DELETEPERSISTENTAUTH_API_LATEST. */
    int32_t ApiVersion;
    /* Version 2; must be null on this platform. */
    const char* RefreshToken;
} TAV_Auth_DeletePersistentAuthOptions;

/* What the callback of TAV_Auth_DeletePersistentAuth receives; valid only during the callback. */
typedef struct TAV_Auth_DeletePersistentAuthCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
} TAV_Auth_DeletePersistentAuthCallbackInfo;

/* Input of TAV_Auth_CopyUserAuthToken; read during the call only. */
typedef struct TAV_Auth_CopyUserAuthTokenOptions
{
    /* TAV_AUTH_COPYUSERAUTHTOKEN_API_LATEST. */
    int32_t ApiVersion;
} TAV_Auth_CopyUserAuthTokenOptions;

/* Called on the game thread, from TAV_Platform_Tick, when TAV_Auth_Login completes; the record is valid only during
 * the call. */
typedef void (*TAV_Auth_OnLoginCallback)(const TAV_Auth_LoginCallbackInfo* Data);
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Auth_Logout completes; the record is valid only during
 * the call. */
typedef void (*TAV_Auth_OnLogoutCallback)(const TAV_Auth_LogoutCallbackInfo* Data);
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Auth_LinkAccount completes; the record is valid only
 * during the call. */
typedef void (*TAV_Auth_OnLinkAccountCallback)(const TAV_Auth_LinkAccountCallbackInfo* Data);
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Auth_VerifyUserAuth completes; the record is valid
 * only during the call. */
typedef void (*TAV_Auth_OnVerifyUserAuthCallback)(const TAV_Auth_VerifyUserAuthCallbackInfo* Data);
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Auth_DeletePersistentAuth completes; the record is
 * valid only during the call. */
typedef void (*TAV_Auth_OnDeletePersistentAuthCallback)(const TAV_Auth_DeletePersistentAuthCallbackInfo* Data);

/* Input of TAV_Auth_AddNotifyLoginStatusChanged; read during the call only. */
typedef struct TAV_Auth_AddNotifyLoginStatusChangedOptions
{
    /* TAV_AUTH_ADDNOTIFYLOGINSTATUSCHANGED_API_LATEST */
    int32_t ApiVersion;
} TAV_Auth_AddNotifyLoginStatusChangedOptions;

/* What the callback of TAV_Auth_AddNotifyLoginStatusChanged receives; valid only during the callback. */
typedef struct TAV_Auth_LoginStatusChangedCallbackInfo
{
    /* The ClientData the game gave with this callback. */
    void* ClientData;
    /* The local user it is for. */
    TAV_VellAccountId LocalUserId;
    /* The prev status. */
    TAV_ELoginStatus PrevStatus;
    /* The current status. */
    TAV_ELoginStatus CurrentStatus;
} TAV_Auth_LoginStatusChangedCallbackInfo;

/* Called on the game thread, from TAV_Platform_Tick, for each notification of TAV_Auth_AddNotifyLoginStatusChanged;
 * the record is valid only during the call. */
typedef void (*TAV_Auth_OnLoginStatusChangedCallback)(const TAV_Auth_LoginStatusChangedCallbackInfo* Data);

/* The handle comes from TAV_Platform_GetAuthInterface. Every callback runs inside a later TAV_Platform_Tick, except
 * the refusals of Logout and VerifyUserAuth, which are answered inside the call. */
TAV_API void TAV_Auth_Login(TAV_HAuth Handle, const TAV_Auth_LoginOptions* Options, void* ClientData,
                            TAV_Auth_OnLoginCallback CompletionDelegate);
/* Logs the account out and forgets its tokens; the callback fires on a later tick (at once for a refused call). */
TAV_API void TAV_Auth_Logout(TAV_HAuth Handle, const TAV_Auth_LogoutOptions* Options, void* ClientData,
                             TAV_Auth_OnLogoutCallback CompletionDelegate);
/* Links an external account to an account with the continuance token that a login handed out; the callback fires on
 * a later tick. */
TAV_API void TAV_Auth_LinkAccount(TAV_HAuth Handle, const TAV_Auth_LinkAccountOptions* Options, void* ClientData,
                                  TAV_Auth_OnLinkAccountCallback CompletionDelegate);
/* Deletes the refresh token kept for TAV_LCT_PersistentAuth, on the backend and on this device; the callback fires
 * on a later tick. */
TAV_API void TAV_Auth_DeletePersistentAuth(TAV_HAuth Handle, const TAV_Auth_DeletePersistentAuthOptions* Options,
                                           void* ClientData,
                                           TAV_Auth_OnDeletePersistentAuthCallback CompletionDelegate);
/* Asks the backend whether a user token is still valid; the callback fires on a later tick (at once for a refused
 * call). */
TAV_API void TAV_Auth_VerifyUserAuth(TAV_HAuth Handle, const TAV_Auth_VerifyUserAuthOptions* Options, void* ClientData,
                                     TAV_Auth_OnVerifyUserAuthCallback CompletionDelegate);
/* Copies the account's current user token (its access token and expiry); the game releases it with
 * TAV_Auth_Token_Release. TAV_NotFound when the account is not logged in. */
TAV_API TAV_EResult TAV_Auth_CopyUserAuthToken(TAV_HAuth Handle, const TAV_Auth_CopyUserAuthTokenOptions* Options,
                                               TAV_VellAccountId LocalUserId, TAV_Auth_Token** OutUserAuthToken);
/* Null does nothing. */
TAV_API void TAV_Auth_Token_Release(TAV_Auth_Token* AuthToken);
/* The number of accounts logged in on this platform. */
TAV_API int32_t TAV_Auth_GetLoggedInAccountsCount(TAV_HAuth Handle);
/* Null outside 0 .. count - 1. */
TAV_API TAV_VellAccountId TAV_Auth_GetLoggedInAccountByIndex(TAV_HAuth Handle, int32_t Index);
/* The account's login status on this platform. */
TAV_API TAV_ELoginStatus TAV_Auth_GetLoginStatus(TAV_HAuth Handle, TAV_VellAccountId LocalUserId);
/* Writes the account the user selected at login (one of its merged accounts). */
TAV_API TAV_EResult TAV_Auth_GetSelectedAccountId(TAV_HAuth Handle, TAV_VellAccountId LocalUserId,
                                                  TAV_VellAccountId* OutSelectedAccountId);
/* The number of accounts merged into the logged-in account. */
TAV_API uint32_t TAV_Auth_GetMergedAccountsCount(TAV_HAuth Handle, TAV_VellAccountId LocalUserId);
/* One merged account of the logged-in account; null outside 0 .. count - 1. */
TAV_API TAV_VellAccountId TAV_Auth_GetMergedAccountByIndex(TAV_HAuth Handle, TAV_VellAccountId LocalUserId,
                                                           uint32_t Index);
/* The registration's id, or TAV_INVALID_NOTIFICATIONID. */
TAV_API TAV_NotificationId
TAV_Auth_AddNotifyLoginStatusChanged(TAV_HAuth Handle, const TAV_Auth_AddNotifyLoginStatusChangedOptions* Options,
                                     void* ClientData, TAV_Auth_OnLoginStatusChangedCallback Notification);
/* Removes the registration that TAV_Auth_AddNotifyLoginStatusChanged returned; its callback fires no more. */
TAV_API void TAV_Auth_RemoveNotifyLoginStatusChanged(TAV_HAuth Handle, TAV_NotificationId InId);

/* An account's id token as a compact JSON web token; a copy is returned with TAV_Auth_IdToken_Release. */
typedef struct TAV_Auth_IdToken
{
    /* TAV_AUTH_IDTOKEN_API_LATEST */
    int32_t ApiVersion;
    /* Account the token was issued to. */
    TAV_VellAccountId AccountId;
    /* The token as compact JWT text. */
    const char* JsonWebToken;
} TAV_Auth_IdToken;

/* Frees a copied id token (text, then record); null does nothing. */
TAV_API void TAV_Auth_IdToken_Release(TAV_Auth_IdToken* IdToken);

/* Input of TAV_Auth_CopyIdToken; read during the call only. */
typedef struct TAV_Auth_CopyIdTokenOptions
{
    /* TAV_AUTH_COPYIDTOKEN_API_LATEST */
    int32_t ApiVersion;
    /* TAV_VellAccountId. */
    TAV_VellAccountId AccountId;
} TAV_Auth_CopyIdTokenOptions;

/* Input of TAV_Auth_QueryIdToken; read during the call only. */
typedef struct TAV_Auth_QueryIdTokenOptions
{
    /* TAV_AUTH_QUERYIDTOKEN_API_LATEST */
    int32_t ApiVersion;
    /* The logged-in account that asks. */
    TAV_VellAccountId LocalUserId;
    /* The account whose id token is wanted. */
    TAV_VellAccountId TargetAccountId;
} TAV_Auth_QueryIdTokenOptions;

/* What the callback of TAV_Auth_QueryIdToken receives; valid only during the callback. */
typedef struct TAV_Auth_QueryIdTokenCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The local user the call was made for. */
    TAV_VellAccountId LocalUserId;
    /* The target account id. */
    TAV_VellAccountId TargetAccountId;
} TAV_Auth_QueryIdTokenCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Auth_QueryIdToken completes; the record is valid only
 * during the call. */
typedef void (*TAV_Auth_OnQueryIdTokenCallback)(const TAV_Auth_QueryIdTokenCallbackInfo* Data);

/* Input of TAV_Auth_VerifyIdToken; read during the call only. */
typedef struct TAV_Auth_VerifyIdTokenOptions
{
    /* TAV_AUTH_VERIFYIDTOKEN_API_LATEST */
    int32_t ApiVersion;
    /* Pointer to a TAV_Auth_IdToken; its own ApiVersion must be 1 too. */
    const TAV_Auth_IdToken* IdToken;
} TAV_Auth_VerifyIdTokenOptions;

/* The claims come only with TAV_Success; the texts live while the callback runs. */
typedef struct TAV_Auth_VerifyIdTokenCallbackInfo
{
    /* TAV_Success, or the code the call failed with. */
    TAV_EResult ResultCode;
    /* The ClientData the game passed to the call. */
    void* ClientData;
    /* The application id (UTF-8 text). */
    const char* ApplicationId;
    /* The client id (UTF-8 text). */
    const char* ClientId;
    /* The product id (UTF-8 text). */
    const char* ProductId;
    /* The sandbox id (UTF-8 text). */
    const char* SandboxId;
    /* The deployment id (UTF-8 text). */
    const char* DeploymentId;
    /* The display name (UTF-8 text). */
    const char* DisplayName;
    /* TAV_TRUE for has external account info. */
    TAV_Bool bHasExternalAccountInfo;
    /* The external account id type. */
    int32_t ExternalAccountIdType;
    /* The external account id (UTF-8 text). */
    const char* ExternalAccountId;
    /* The external account display name (UTF-8 text). */
    const char* ExternalAccountDisplayName;
    /* The platform (UTF-8 text). */
    const char* Platform;
} TAV_Auth_VerifyIdTokenCallbackInfo;
/* Called on the game thread, from TAV_Platform_Tick, when TAV_Auth_VerifyIdToken completes; the record is valid only
 * during the call. */
typedef void (*TAV_Auth_OnVerifyIdTokenCallback)(const TAV_Auth_VerifyIdTokenCallbackInfo* Data);

/* A copy of the id token the account holds (from its login or a query), for TAV_Auth_IdToken_Release. */
TAV_API TAV_EResult TAV_Auth_CopyIdToken(TAV_HAuth Handle, const TAV_Auth_CopyIdTokenOptions* Options,
                                         TAV_Auth_IdToken** OutIdToken);
/* Fetches the target account's id token on behalf of the logged-in local account; TAV_Auth_CopyIdToken then hands
 * it out. The callback runs inside a later TAV_Platform_Tick. */
TAV_API void TAV_Auth_QueryIdToken(TAV_HAuth Handle, const TAV_Auth_QueryIdTokenOptions* Options, void* ClientData,
                                   TAV_Auth_OnQueryIdTokenCallback CompletionDelegate);
/* Checks an id token against the OAuth service's public keys. The callback runs inside a later TAV_Platform_Tick. */
TAV_API void TAV_Auth_VerifyIdToken(TAV_HAuth Handle, const TAV_Auth_VerifyIdTokenOptions* Options, void* ClientData,
                                    TAV_Auth_OnVerifyIdTokenCallback CompletionDelegate);

#endif
