/* Auth: the sample's player logs in by its persistent login of the last run, else by the demo account's password. */
#include <stdio.h>
#include <string.h>

#include "Sample.h"

TAV_VellAccountId SampleAccount;
int SampleFirstRun;
int SampleOverlay;

static TAV_EResult AuthLoginResult;
static int AuthLoginDone;
static TAV_VellAccountId AuthLoginAccount;

static void OnAuthLoginDone(const TAV_Auth_LoginCallbackInfo* Info)
{
    /* Interim codes (a PIN to show, a retry) come before the final one. */
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        AuthLoginResult = Info->ResultCode;
        AuthLoginAccount = Info->LocalUserId;
        AuthLoginDone = 1;
    }
}

TAV_EResult SampleLogIn(TAV_HPlatform Platform, TAV_ELoginCredentialType Type, const char* Id, const char* Token,
                        TAV_VellAccountId* OutAccount)
{
    TAV_Auth_Credentials Credentials = {
        .ApiVersion = TAV_AUTH_CREDENTIALS_API_LATEST, .Id = Id, .Token = Token, .Type = Type};
    TAV_Auth_LoginOptions Options = {.ApiVersion = TAV_AUTH_LOGIN_API_LATEST,
                                     .Credentials = &Credentials,
                                     .ScopeFlags = 0x1 | 0x4 /* basic profile, presence */};
    AuthLoginDone = 0;
    AuthLoginAccount = NULL;
    TAV_Auth_Login(TAV_Platform_GetAuthInterface(Platform), &Options, NULL, &OnAuthLoginDone);
    SampleWaitFor(Platform, &AuthLoginDone, 2000);
    *OutAccount = AuthLoginDone && AuthLoginResult == TAV_Success ? AuthLoginAccount : NULL;
    return AuthLoginDone ? AuthLoginResult : TAV_TimedOut;
}

/* The backend grants the demo account offline access, so the next run needs no password. */
void RunAuthFeature(TAV_HPlatform Platform, const char* User, const char* Password)
{
    char Account[64];
    char Short[16];
    int32_t Length = sizeof(Account);
    TAV_EResult Result = SampleLogIn(Platform, TAV_LCT_PersistentAuth, NULL, NULL, &SampleAccount);
    const char* How = "persistent auth";
    if (Result == TAV_Success || !User || !Password)
    {
        SampleStep("Auth", Result == TAV_Success, "login by persistent auth: %s", TAV_EResult_ToString(Result));
    }
    else
    {
        SampleStep("Auth", Result == TAV_InvalidAuth,
                   "login by persistent auth: %s (expected on a first run: no persistent login stored yet)",
                   TAV_EResult_ToString(Result));
        Result = SampleLogIn(Platform, TAV_LCT_Password, User, Password, &SampleAccount);
        SampleStep("Auth", Result == TAV_Success, "login by password: %s", TAV_EResult_ToString(Result));
        How = "password";
        SampleFirstRun = 1;
    }
    if (Result == TAV_Success && TAV_VellAccountId_ToString(SampleAccount, Account, &Length) == TAV_Success)
    {
        /* Shown redacted, as the library's own log lines show account ids. */
        SampleShortText(Account, Short, sizeof(Short));
        SampleLine("Auth", "logged in: %s, status %d", Short,
                   (int)TAV_Auth_GetLoginStatus(TAV_Platform_GetAuthInterface(Platform), SampleAccount));
        SampleWorked("Auth", "the demo account logged in by %s", How);
    }
}

/* The portal's page signs the demo account in again by itself (the local backend's page fills in its form) and tells
 * the SDK; the account stays logged in as before. */
void RunPortalLoginFeature(TAV_HPlatform Platform)
{
    TAV_VellAccountId Portal = NULL;
    TAV_EResult Result;
    if (!SampleOverlay || !SampleAccount)
        return;
    Result = SampleLogIn(Platform, TAV_LCT_AccountPortal, NULL, NULL, &Portal);
    SampleStep("Auth", Result == TAV_Success, "portal login: %s", TAV_EResult_ToString(Result));
}
