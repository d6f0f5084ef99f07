/* Connect: the logged-in account's access token logs its product user in (made through the create-user step when
 * the account has none yet), which verifies its own id token and reads its external accounts back. */
#include <stdio.h>
#include <string.h>

#include "Sample.h"

TAV_ProductUserId SampleUser;

static TAV_EResult ConnectResult;
static int ConnectDone;
static TAV_ProductUserId ConnectLoggedIn;
static TAV_ContinuanceToken ConnectContinuance;

static void OnConnectLogin(const TAV_Connect_LoginCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        ConnectResult = Info->ResultCode;
        ConnectLoggedIn = Info->LocalUserId;
        ConnectContinuance = Info->ContinuanceToken;
        ConnectDone = 1;
    }
}

static void OnConnectCreateUser(const TAV_Connect_CreateUserCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        ConnectResult = Info->ResultCode;
        ConnectLoggedIn = Info->LocalUserId;
        ConnectDone = 1;
    }
}

static void OnVerifyIdToken(const TAV_Connect_VerifyIdTokenCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        ConnectResult = Info->ResultCode;
        ConnectDone = 1;
    }
}

static void OnProductUserIdMappings(const TAV_Connect_QueryProductUserIdMappingsCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        ConnectResult = Info->ResultCode;
        ConnectDone = 1;
    }
}

static TAV_EResult WaitForConnect(TAV_HPlatform Platform)
{
    SampleWaitFor(Platform, &ConnectDone, 2000);
    return ConnectDone ? ConnectResult : TAV_TimedOut;
}

TAV_EResult SampleConnectLogin(TAV_HPlatform Platform, const TAV_Connect_LoginOptions* Options,
                               TAV_ProductUserId* OutUser, int* bOutCreated)
{
    TAV_HConnect Connect = TAV_Platform_GetConnectInterface(Platform);
    TAV_EResult Result;
    *bOutCreated = 0;
    ConnectDone = 0;
    ConnectLoggedIn = NULL;
    ConnectContinuance = NULL;
    TAV_Connect_Login(Connect, Options, NULL, &OnConnectLogin);
    Result = WaitForConnect(Platform);
    /* An account Connect has never seen: the login fails with a continuance token that makes its product user. */
    if (Result == TAV_InvalidUser && ConnectContinuance)
    {
        TAV_Connect_CreateUserOptions CreateOptions = {.ApiVersion = TAV_CONNECT_CREATEUSER_API_LATEST,
                                                       .ContinuanceToken = ConnectContinuance};
        ConnectDone = 0;
        TAV_Connect_CreateUser(Connect, &CreateOptions, NULL, &OnConnectCreateUser);
        Result = WaitForConnect(Platform);
        *bOutCreated = Result == TAV_Success;
    }
    *OutUser = Result == TAV_Success ? ConnectLoggedIn : NULL;
    return Result;
}

/* The account's access token as Connect credentials. */
static TAV_EResult ConnectWithAccessToken(TAV_HPlatform Platform, TAV_VellAccountId Account, TAV_ProductUserId* OutUser,
                                          int* bOutCreated)
{
    TAV_Auth_CopyUserAuthTokenOptions CopyOptions = {.ApiVersion = TAV_AUTH_COPYUSERAUTHTOKEN_API_LATEST};
    TAV_Auth_Token* Token = NULL;
    TAV_Connect_Credentials Credentials = {.ApiVersion = TAV_CONNECT_CREDENTIALS_API_LATEST, .Type = TAV_ECT_VAVERAZID};
    TAV_Connect_LoginOptions Options = {.ApiVersion = TAV_CONNECT_LOGIN_API_LATEST, .Credentials = &Credentials};
    TAV_EResult Result =
        TAV_Auth_CopyUserAuthToken(TAV_Platform_GetAuthInterface(Platform), &CopyOptions, Account, &Token);
    *OutUser = NULL;
    *bOutCreated = 0;
    if (Result != TAV_Success)
        return Result;
    Credentials.Token = Token->AccessToken;
    Result = SampleConnectLogin(Platform, &Options, OutUser, bOutCreated);
    TAV_Auth_Token_Release(Token);
    return Result;
}

TAV_ProductUserId ConnectPlayer(SamplePlayer* Player)
{
    int bCreated;
    if (!Player->User)
        ConnectWithAccessToken(Player->Platform, Player->Account, &Player->User, &bCreated);
    return Player->User;
}

/* The product user's external accounts, asked of the service: its platform account is the logged-in one. */
static void RunConnectMappingStep(TAV_HPlatform Platform, TAV_HConnect Connect)
{
    TAV_Connect_QueryProductUserIdMappingsOptions Query = {.ApiVersion =
                                                               TAV_CONNECT_QUERYPRODUCTUSERIDMAPPINGS_API_LATEST,
                                                           .LocalUserId = SampleUser,
                                                           .ProductUserIds = &SampleUser,
                                                           .ProductUserIdCount = 1};
    TAV_Connect_GetProductUserIdMappingOptions Read = {.ApiVersion = TAV_CONNECT_GETPRODUCTUSERIDMAPPING_API_LATEST,
                                                       .LocalUserId = SampleUser,
                                                       .AccountIdType = 0 /* the platform's own accounts */,
                                                       .TargetProductUserId = SampleUser};
    TAV_EResult Result;
    char Mapped[256];
    char Account[64];
    int32_t MappedLength = sizeof(Mapped);
    int32_t AccountLength = sizeof(Account);
    ConnectDone = 0;
    TAV_Connect_QueryProductUserIdMappings(Connect, &Query, NULL, &OnProductUserIdMappings);
    Result = WaitForConnect(Platform);
    SampleStep("Connect", Result == TAV_Success, "own external accounts queried: %s", TAV_EResult_ToString(Result));
    if (Result == TAV_Success)
    {
        const int bSame = TAV_Connect_GetProductUserIdMapping(Connect, &Read, Mapped, &MappedLength) == TAV_Success &&
                          TAV_VellAccountId_ToString(SampleAccount, Account, &AccountLength) == TAV_Success &&
                          strcmp(Mapped, Account) == 0;
        SampleStep("Connect", bSame, "platform account of the product user is the logged-in one: %s",
                   bSame ? "yes" : "no");
    }
}

void RunConnectFeature(TAV_HPlatform Platform)
{
    TAV_HConnect Connect = TAV_Platform_GetConnectInterface(Platform);
    TAV_Connect_IdToken* IdToken = NULL;
    TAV_Connect_CopyIdTokenOptions IdOptions = {.ApiVersion = TAV_CONNECT_COPYIDTOKEN_API_LATEST};
    TAV_Connect_VerifyIdTokenOptions VerifyOptions = {.ApiVersion = TAV_CONNECT_VERIFYIDTOKEN_API_LATEST};
    TAV_EResult Result;
    char User[64];
    char Short[16];
    int32_t Length = sizeof(User);
    int bCreated = 0;
    if (!SampleAccount)
    {
        SampleStep("Connect", 0, "skipped: no account logged in");
        return;
    }
    Result = ConnectWithAccessToken(Platform, SampleAccount, &SampleUser, &bCreated);
    if (bCreated)
        SampleLine("Connect", "product user created (Connect knew no product user for the account)");
    if (Result != TAV_Success || TAV_ProductUserId_ToString(SampleUser, User, &Length) != TAV_Success)
    {
        SampleStep("Connect", 0, "login: %s", TAV_EResult_ToString(Result));
        return;
    }
    /* Shown redacted, as the library's own log lines show ids. */
    SampleShortText(User, Short, sizeof(Short));
    SampleStep("Connect", 1, "product user %s logged in", Short);
    IdOptions.LocalUserId = SampleUser;
    Result = TAV_Connect_CopyIdToken(Connect, &IdOptions, &IdToken);
    if (Result == TAV_Success)
    {
        VerifyOptions.IdToken = IdToken;
        ConnectDone = 0;
        TAV_Connect_VerifyIdToken(Connect, &VerifyOptions, NULL, &OnVerifyIdToken);
        Result = WaitForConnect(Platform);
        TAV_Connect_IdToken_Release(IdToken);
    }
    SampleStep("Connect", Result == TAV_Success, "own id token verified: %s", TAV_EResult_ToString(Result));
    RunConnectMappingStep(Platform, Connect);
    SampleWorked("Connect", "product user %s logged in%s, id token verified", Short, bCreated ? " (made now)" : "");
}
