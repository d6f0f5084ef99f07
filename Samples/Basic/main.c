/* A small game-side program: loads the library the way a game does and
   reports what it did. It grows with the library. */
#include <math.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "tav_sdk.h"

/* The watermark of the last product configuration the SDK applied, from its log line; -1 until one arrives. */
static long long AppliedWatermark = -1;

static void OnLog(const TAV_LogRecord* Record)
{
    static const char Marker[] = "SDK Config Data - Watermark: ";
    const char* Found = strstr(Record->MessageText, Marker);
    if (Found)
    {
        AppliedWatermark = strtoll(Found + sizeof(Marker) - 1, NULL, 10);
    }
    printf("log [%s] %d: %s\n", Record->CategoryName, (int)Record->Level, Record->MessageText);
}

/* The audio section: one second of a 1 kHz tone encoded by a broadcast input stream, its packets kept here, then
   decoded by a pull output stream whose level is measured. The callbacks run on the engine's timer threads. */
#define SAMPLE_PACKETS 50
static unsigned char PacketBytes[SAMPLE_PACKETS][1280];
static int PacketLengths[SAMPLE_PACKETS];
static atomic_int PacketCount;
static double TonePhase;
static atomic_int PulledFrames;
static double PulledEnergy;

static void OnToneSource(const TAV_BroadcastAudio_BufferInfo* Info)
{
    int Frame;
    for (Frame = 0; Frame < Info->NumFrames; ++Frame)
    {
        Info->Samples[Frame] = (float)(0.5 * sin(TonePhase));
        TonePhase += 2.0 * 3.14159265358979 * 1000.0 / 48000.0;
    }
}

static void OnTonePacket(const TAV_BroadcastAudio_PacketInfo* Info)
{
    const int Index = atomic_load(&PacketCount);
    if (Index < SAMPLE_PACKETS && Info->DataLength <= (int32_t)sizeof(PacketBytes[0]))
    {
        memcpy(PacketBytes[Index], Info->Data, (size_t)Info->DataLength);
        PacketLengths[Index] = Info->DataLength;
        atomic_store(&PacketCount, Index + 1);
    }
}

static void OnPulled(const TAV_BroadcastAudio_BufferInfo* Info)
{
    int Index;
    for (Index = 0; Index < Info->NumFrames * Info->NumChannels; ++Index)
    {
        PulledEnergy += (double)Info->Samples[Index] * Info->Samples[Index];
    }
    atomic_fetch_add(&PulledFrames, Info->NumFrames);
}

static void RunAudioSection(void)
{
    const struct timespec Pause = {0, 2 * 1000 * 1000};
    TAV_Ziderod_InitializeOptions EngineOptions = {1, NULL};
    TAV_BroadcastAudio_InputStreamOptions InputOptions = {0};
    TAV_BroadcastAudio_OutputStreamOptions OutputOptions = {0};
    TAV_HBroadcastAudioInputStream Input;
    TAV_HBroadcastAudioOutputStream Output;
    int32_t Inputs = 0;
    int32_t Outputs = 0;
    int Index;
    int Wait;

    printf("audio engine: %s\n", TAV_EResult_ToString(TAV_Ziderod_Initialize(&EngineOptions)));
    TAV_Audio_QueryInputDevices(&Inputs);
    TAV_Audio_QueryOutputDevices(&Outputs);
    printf("audio devices: %d input, %d output\n", (int)Inputs, (int)Outputs);

    InputOptions.ApiVersion = 1;
    InputOptions.PacketCallback = &OnTonePacket;
    InputOptions.SourceCallback = &OnToneSource;
    Input = TAV_BroadcastAudio_CreateNewInputStream(&InputOptions);
    TAV_BroadcastAudio_StartInputStream(Input);
    for (Wait = 0; Wait < 2000 && atomic_load(&PacketCount) < SAMPLE_PACKETS; ++Wait)
    {
        nanosleep(&Pause, NULL);
    }
    TAV_BroadcastAudio_StopInputStream(Input);
    TAV_BroadcastAudio_DestroyInputStream(Input);
    printf("encoded packets: %d\n", atomic_load(&PacketCount));

    OutputOptions.ApiVersion = 1;
    OutputOptions.PullCallback = &OnPulled;
    OutputOptions.NumChannels = 1;
    Output = TAV_BroadcastAudio_CreateNewOutputStream(&OutputOptions);
    TAV_BroadcastAudio_StartOutputStream(Output);
    for (Index = 0; Index < atomic_load(&PacketCount); ++Index)
    {
        TAV_BroadcastAudio_Packet Packet = {1, PacketBytes[Index], (uint32_t)PacketLengths[Index]};
        /* The stream holds three packets at a time: wait while it is full. */
        for (Wait = 0; Wait < 2000 && TAV_BroadcastAudio_PushPacketToOutputStream(Output, &Packet) != TAV_Success;
             ++Wait)
        {
            nanosleep(&Pause, NULL);
        }
    }
    for (Wait = 0; Wait < 2000 && atomic_load(&PulledFrames) < 48000 + 4800; ++Wait)
    {
        nanosleep(&Pause, NULL);
    }
    TAV_BroadcastAudio_StopOutputStream(Output);
    TAV_BroadcastAudio_DestroyOutputStream(Output);
    printf("decoded level: %.1f dB over %d frames\n",
           10.0 * log10(PulledEnergy / (atomic_load(&PulledFrames) > 0 ? atomic_load(&PulledFrames) : 1) + 1e-12),
           atomic_load(&PulledFrames));
    printf("audio engine shut down: %s\n", TAV_EResult_ToString(TAV_Ziderod_Shutdown()));
}

/* The value of "SDKConfigUrl=" among the arguments (the library reads it from the process's command line too). */
static const char* FindArgument(int Count, char** Arguments, const char* Name)
{
    int Index;
    const size_t Length = strlen(Name);
    for (Index = 1; Index < Count; ++Index)
    {
        if (strncmp(Arguments[Index], Name, Length) == 0)
        {
            return Arguments[Index] + Length;
        }
    }
    return NULL;
}

static const char* FindBackendUrl(int Count, char** Arguments)
{
    return FindArgument(Count, Arguments, "SDKConfigUrl=");
}

/* ---- Login ------------------------------------------------------------------------------------------------------ */

static TAV_EResult LoginResult;
static int LoginDone;
static TAV_VellAccountId LoginAccount;

static void OnLoginDone(const TAV_Auth_LoginCallbackInfo* Info)
{
    /* Interim codes (a PIN to show, a retry) come before the final one. */
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        LoginResult = Info->ResultCode;
        LoginAccount = Info->LocalUserId;
        LoginDone = 1;
    }
}

static TAV_EResult LogIn(TAV_HPlatform Platform, TAV_ELoginCredentialType Type, const char* Id, const char* Token)
{
    const struct timespec TickPause = {0, 10 * 1000 * 1000};
    TAV_Auth_Credentials Credentials = {0};
    TAV_Auth_LoginOptions Options = {0};
    int Tick;
    Credentials.ApiVersion = TAV_AUTH_CREDENTIALS_API_LATEST;
    Credentials.Type = Type;
    Credentials.Id = Id;
    Credentials.Token = Token;
    Options.ApiVersion = TAV_AUTH_LOGIN_API_LATEST;
    Options.Credentials = &Credentials;
    Options.ScopeFlags = 0x1 | 0x4; /* basic profile, presence */
    LoginDone = 0;
    TAV_Auth_Login(TAV_Platform_GetAuthInterface(Platform), &Options, NULL, &OnLoginDone);
    for (Tick = 0; Tick < 2000 && !LoginDone; ++Tick)
    {
        TAV_Platform_Tick(Platform);
        nanosleep(&TickPause, NULL);
    }
    return LoginDone ? LoginResult : TAV_TimedOut;
}

/* The persistent login of the last run when there is one, else the demo account's password (which the backend
 * grants offline access, so the next run needs no password). */
static void RunLoginSection(TAV_HPlatform Platform, const char* User, const char* Password)
{
    char Account[64];
    int32_t Length = sizeof(Account);
    TAV_EResult Result = LogIn(Platform, TAV_LCT_PersistentAuth, NULL, NULL);
    printf("login by persistent auth: %s\n", TAV_EResult_ToString(Result));
    if (Result != TAV_Success && User && Password)
    {
        Result = LogIn(Platform, TAV_LCT_Password, User, Password);
        printf("login by password: %s\n", TAV_EResult_ToString(Result));
    }
    if (Result == TAV_Success && TAV_VellAccountId_ToString(LoginAccount, Account, &Length) == TAV_Success)
    {
        /* Shown redacted, as the library's own log lines show account ids. */
        const size_t Size = strlen(Account);
        printf("logged in: %.3s...%s, status %d\n", Account, Size > 3 ? Account + Size - 3 : "",
               (int)TAV_Auth_GetLoginStatus(TAV_Platform_GetAuthInterface(Platform), LoginAccount));
    }
}

/* ---- Connect ---------------------------------------------------------------------------------------------------- */

static TAV_EResult ConnectResult;
static int ConnectDone;
static TAV_ProductUserId ConnectUser;
static TAV_ContinuanceToken ConnectContinuance;

static void OnConnectLogin(const TAV_Connect_LoginCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        ConnectResult = Info->ResultCode;
        ConnectUser = Info->LocalUserId;
        ConnectContinuance = Info->ContinuanceToken;
        ConnectDone = 1;
    }
}

static void OnConnectCreateUser(const TAV_Connect_CreateUserCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        ConnectResult = Info->ResultCode;
        ConnectUser = Info->LocalUserId;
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

static TAV_EResult WaitForConnect(TAV_HPlatform Platform)
{
    const struct timespec TickPause = {0, 10 * 1000 * 1000};
    int Tick;
    for (Tick = 0; Tick < 2000 && !ConnectDone; ++Tick)
    {
        TAV_Platform_Tick(Platform);
        nanosleep(&TickPause, NULL);
    }
    return ConnectDone ? ConnectResult : TAV_TimedOut;
}

/* Logs a product user in, making it first when Connect knows none for the credentials; ConnectUser is the user. */
static TAV_EResult LogInOrCreateProductUser(TAV_HPlatform Platform, const TAV_Connect_LoginOptions* Options)
{
    TAV_HConnect Connect = TAV_Platform_GetConnectInterface(Platform);
    TAV_EResult Result;
    ConnectDone = 0;
    TAV_Connect_Login(Connect, Options, NULL, &OnConnectLogin);
    Result = WaitForConnect(Platform);
    if (Result == TAV_InvalidUser && ConnectContinuance)
    {
        TAV_Connect_CreateUserOptions CreateOptions = {0};
        CreateOptions.ApiVersion = TAV_CONNECT_CREATEUSER_API_LATEST;
        CreateOptions.ContinuanceToken = ConnectContinuance;
        ConnectDone = 0;
        TAV_Connect_CreateUser(Connect, &CreateOptions, NULL, &OnConnectCreateUser);
        Result = WaitForConnect(Platform);
        printf("Connect: product user created: %s\n", TAV_EResult_ToString(Result));
    }
    return Result;
}

static void OnProductUserIdMappings(const TAV_Connect_QueryProductUserIdMappingsCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        ConnectResult = Info->ResultCode;
        ConnectDone = 1;
    }
}

/* The product user's external accounts, asked of the service: its platform account is the logged-in one. */
static void RunConnectMappingSection(TAV_HPlatform Platform, TAV_HConnect Connect)
{
    TAV_Connect_QueryProductUserIdMappingsOptions Query = {0};
    TAV_Connect_GetProductUserIdMappingOptions Read = {0};
    TAV_EResult Result;
    char Mapped[256];
    char Account[64];
    int32_t MappedLength = sizeof(Mapped);
    int32_t AccountLength = sizeof(Account);
    Query.ApiVersion = TAV_CONNECT_QUERYPRODUCTUSERIDMAPPINGS_API_LATEST;
    Query.LocalUserId = ConnectUser;
    Query.ProductUserIds = &ConnectUser;
    Query.ProductUserIdCount = 1;
    ConnectDone = 0;
    TAV_Connect_QueryProductUserIdMappings(Connect, &Query, NULL, &OnProductUserIdMappings);
    Result = WaitForConnect(Platform);
    printf("Connect: own external accounts queried: %s\n", TAV_EResult_ToString(Result));
    Read.ApiVersion = TAV_CONNECT_GETPRODUCTUSERIDMAPPING_API_LATEST;
    Read.LocalUserId = ConnectUser;
    Read.AccountIdType = 0; /* the platform's own accounts */
    Read.TargetProductUserId = ConnectUser;
    if (Result == TAV_Success &&
        TAV_Connect_GetProductUserIdMapping(Connect, &Read, Mapped, &MappedLength) == TAV_Success &&
        TAV_VellAccountId_ToString(LoginAccount, Account, &AccountLength) == TAV_Success)
    {
        printf("Connect: platform account of the product user is the logged-in one: %s\n",
               strcmp(Mapped, Account) == 0 ? "yes" : "no");
    }
}

/* The logged-in account's access token logs its product user in (made on the first run), which then verifies its
 * own id token. */
static void RunConnectSection(TAV_HPlatform Platform)
{
    TAV_HConnect Connect = TAV_Platform_GetConnectInterface(Platform);
    TAV_Auth_CopyUserAuthTokenOptions CopyOptions = {TAV_AUTH_COPYUSERAUTHTOKEN_API_LATEST};
    TAV_Auth_Token* Token = NULL;
    TAV_Connect_Credentials Credentials = {0};
    TAV_Connect_LoginOptions Options = {0};
    TAV_Connect_IdToken* IdToken = NULL;
    TAV_Connect_CopyIdTokenOptions IdOptions = {0};
    TAV_Connect_VerifyIdTokenOptions VerifyOptions = {0};
    TAV_EResult Result;
    char User[64];
    int32_t Length = sizeof(User);
    if (TAV_Auth_CopyUserAuthToken(TAV_Platform_GetAuthInterface(Platform), &CopyOptions, LoginAccount, &Token) !=
        TAV_Success)
    {
        return;
    }
    Credentials.ApiVersion = TAV_CONNECT_CREDENTIALS_API_LATEST;
    Credentials.Type = TAV_ECT_VAVERAZID;
    Credentials.Token = Token->AccessToken;
    Options.ApiVersion = TAV_CONNECT_LOGIN_API_LATEST;
    Options.Credentials = &Credentials;
    Result = LogInOrCreateProductUser(Platform, &Options);
    TAV_Auth_Token_Release(Token);
    if (Result != TAV_Success || TAV_ProductUserId_ToString(ConnectUser, User, &Length) != TAV_Success)
    {
        printf("Connect: login: %s\n", TAV_EResult_ToString(Result));
        return;
    }
    {
        /* Shown redacted, as the library's own log lines show ids. */
        const size_t Size = strlen(User);
        printf("Connect: product user %.3s...%s logged in\n", User, Size > 3 ? User + Size - 3 : "");
    }
    IdOptions.ApiVersion = TAV_CONNECT_COPYIDTOKEN_API_LATEST;
    IdOptions.LocalUserId = ConnectUser;
    if (TAV_Connect_CopyIdToken(Connect, &IdOptions, &IdToken) == TAV_Success)
    {
        VerifyOptions.ApiVersion = TAV_CONNECT_VERIFYIDTOKEN_API_LATEST;
        VerifyOptions.IdToken = IdToken;
        ConnectDone = 0;
        TAV_Connect_VerifyIdToken(Connect, &VerifyOptions, NULL, &OnVerifyIdToken);
        printf("Connect: own id token verified: %s\n", TAV_EResult_ToString(WaitForConnect(Platform)));
        TAV_Connect_IdToken_Release(IdToken);
    }
    RunConnectMappingSection(Platform, Connect);
}

/* ---- Commerce ---------------------------------------------------------------------------------------------------- */

static int EcomDone;
static TAV_EResult EcomResult;
static int SwordOwned;
static size_t TokenLength;
static uint32_t RedeemedCount;

static void OnOwnershipDone(const TAV_Ecom_QueryOwnershipCallbackInfo* Info)
{
    if (Info->ResultCode == TAV_OperationWillRetry)
        return;
    EcomResult = Info->ResultCode;
    SwordOwned = Info->ItemOwnershipCount == 1 && Info->ItemOwnership[0].OwnershipStatus == TAV_OS_Owned;
    EcomDone = 1;
}

static void OnEntitlementsDone(const TAV_Ecom_QueryEntitlementsCallbackInfo* Info)
{
    if (Info->ResultCode == TAV_OperationWillRetry)
        return;
    EcomResult = Info->ResultCode;
    EcomDone = 1;
}

static void OnOwnershipTokenDone(const TAV_Ecom_QueryOwnershipTokenCallbackInfo* Info)
{
    if (Info->ResultCode == TAV_OperationWillRetry)
        return;
    EcomResult = Info->ResultCode;
    TokenLength = Info->OwnershipToken ? strlen(Info->OwnershipToken) : 0;
    EcomDone = 1;
}

static void OnRedeemDone(const TAV_Ecom_RedeemEntitlementsCallbackInfo* Info)
{
    if (Info->ResultCode == TAV_OperationWillRetry)
        return;
    EcomResult = Info->ResultCode;
    RedeemedCount = Info->RedeemedEntitlementCount;
    EcomDone = 1;
}

static void OnOffersDone(const TAV_Ecom_QueryOffersCallbackInfo* Info)
{
    if (Info->ResultCode == TAV_OperationWillRetry)
        return;
    EcomResult = Info->ResultCode;
    EcomDone = 1;
}

static void OnCheckoutDone(const TAV_Ecom_CheckoutCallbackInfo* Info)
{
    if (Info->ResultCode == TAV_OperationWillRetry)
        return;
    EcomResult = Info->ResultCode;
    EcomDone = 1;
}

static TAV_EResult WaitForEcom(TAV_HPlatform Platform)
{
    const struct timespec Pause = {0, 10 * 1000 * 1000};
    int Tick;
    for (Tick = 0; Tick < 2000 && !EcomDone; ++Tick)
    {
        TAV_Platform_Tick(Platform);
        nanosleep(&Pause, NULL);
    }
    return EcomDone ? EcomResult : TAV_TimedOut;
}

static void CheckSword(TAV_HPlatform Platform)
{
    const char* Sword = "sword";
    TAV_Ecom_QueryOwnershipOptions Options = {0};
    TAV_EResult Result;
    Options.ApiVersion = TAV_ECOM_QUERYOWNERSHIP_API_LATEST;
    Options.LocalUserId = LoginAccount;
    Options.CatalogItemIds = &Sword;
    Options.CatalogItemIdCount = 1;
    EcomDone = 0;
    TAV_Ecom_QueryOwnership(TAV_Platform_GetEcomInterface(Platform), &Options, NULL, &OnOwnershipDone);
    Result = WaitForEcom(Platform);
    printf("ownership of sword: %s (%s)\n", SwordOwned ? "owned" : "not owned", TAV_EResult_ToString(Result));
}

static void RunEcomSection(TAV_HPlatform Platform)
{
    TAV_HEcom Ecom = TAV_Platform_GetEcomInterface(Platform);
    TAV_Ecom_QueryEntitlementsOptions Query = {0};
    TAV_Ecom_GetEntitlementsCountOptions CountOptions = {0};
    TAV_Ecom_CopyEntitlementByIndexOptions Copy = {0};
    TAV_Ecom_QueryOwnershipTokenOptions TokenOptions = {0};
    TAV_Ecom_RedeemEntitlementsOptions Redeem = {0};
    const char* Sword = "sword";
    char Consumable[TAV_ECOM_ENTITLEMENTID_MAX_LENGTH + 1] = "";
    uint32_t Index;
    uint32_t Count;
    TAV_EResult Result;

    if (!TAV_VellAccountId_IsValid(LoginAccount))
        return;
    /* The backend's scenario buys the sword once a check finds it missing. */
    CheckSword(Platform);

    Query.ApiVersion = TAV_ECOM_QUERYENTITLEMENTS_API_LATEST;
    Query.LocalUserId = LoginAccount;
    EcomDone = 0;
    TAV_Ecom_QueryEntitlements(Ecom, &Query, NULL, &OnEntitlementsDone);
    Result = WaitForEcom(Platform);
    CountOptions.ApiVersion = TAV_ECOM_GETENTITLEMENTSCOUNT_API_LATEST;
    CountOptions.LocalUserId = LoginAccount;
    Count = TAV_Ecom_GetEntitlementsCount(Ecom, &CountOptions);
    printf("entitlements: %u (%s)\n", (unsigned)Count, TAV_EResult_ToString(Result));
    Copy.ApiVersion = TAV_ECOM_COPYENTITLEMENTBYINDEX_API_LATEST;
    Copy.LocalUserId = LoginAccount;
    for (Index = 0; Index < Count; ++Index)
    {
        TAV_Ecom_Entitlement* Entitlement = NULL;
        Copy.EntitlementIndex = (int32_t)Index;
        if (TAV_Ecom_CopyEntitlementByIndex(Ecom, &Copy, &Entitlement) == TAV_Success && Entitlement)
        {
            printf("  entitlement %s for item %s%s\n", Entitlement->EntitlementName, Entitlement->CatalogItemId,
                   Entitlement->bRedeemed ? " (redeemed)" : "");
            if (strcmp(Entitlement->EntitlementName, "potion") == 0 && !Entitlement->bRedeemed)
                snprintf(Consumable, sizeof(Consumable), "%s", Entitlement->EntitlementId);
        }
        TAV_Ecom_Entitlement_Release(Entitlement);
    }

    CheckSword(Platform);

    /* The catalogue's offers with their current prices (in cents, as the backend gives them). */
    {
        TAV_Ecom_QueryOffersOptions Offers = {0};
        TAV_Ecom_GetOfferCountOptions OfferCount = {0};
        TAV_Ecom_CopyOfferByIndexOptions CopyOffer = {0};
        Offers.ApiVersion = TAV_ECOM_QUERYOFFERS_API_LATEST;
        Offers.LocalUserId = LoginAccount;
        EcomDone = 0;
        TAV_Ecom_QueryOffers(Ecom, &Offers, NULL, &OnOffersDone);
        Result = WaitForEcom(Platform);
        OfferCount.ApiVersion = TAV_ECOM_GETOFFERCOUNT_API_LATEST;
        OfferCount.LocalUserId = LoginAccount;
        Count = TAV_Ecom_GetOfferCount(Ecom, &OfferCount);
        printf("offers: %u (%s)\n", (unsigned)Count, TAV_EResult_ToString(Result));
        CopyOffer.ApiVersion = TAV_ECOM_COPYOFFERBYINDEX_API_LATEST;
        CopyOffer.LocalUserId = LoginAccount;
        for (Index = 0; Index < Count; ++Index)
        {
            TAV_Ecom_CatalogOffer* Offer = NULL;
            CopyOffer.OfferIndex = Index;
            if (TAV_Ecom_CopyOfferByIndex(Ecom, &CopyOffer, &Offer) == TAV_Success && Offer)
                printf("  offer %s: %s, %lld %s\n", Offer->Id, Offer->Title, (long long)Offer->DiscountPrice,
                       Offer->CurrencyCode ? Offer->CurrencyCode : "-");
            TAV_Ecom_CatalogOffer_Release(Offer);
        }
    }

    /* Buying an offer opens the purchase page in the overlay; without an overlay the checkout is not configured. */
    {
        TAV_Ecom_CheckoutEntry Entry = {0};
        TAV_Ecom_CheckoutOptions Checkout = {0};
        Entry.ApiVersion = TAV_ECOM_CHECKOUTENTRY_API_LATEST;
        Entry.OfferId = "offer-sword";
        Checkout.ApiVersion = TAV_ECOM_CHECKOUT_API_LATEST;
        Checkout.LocalUserId = LoginAccount;
        Checkout.EntryCount = 1;
        Checkout.Entries = &Entry;
        EcomDone = 0;
        TAV_Ecom_Checkout(Ecom, &Checkout, NULL, &OnCheckoutDone);
        printf("checkout: %s\n", TAV_EResult_ToString(WaitForEcom(Platform)));
    }

    TokenOptions.ApiVersion = TAV_ECOM_QUERYOWNERSHIPTOKEN_API_LATEST;
    TokenOptions.LocalUserId = LoginAccount;
    TokenOptions.CatalogItemIds = &Sword;
    TokenOptions.CatalogItemIdCount = 1;
    EcomDone = 0;
    TAV_Ecom_QueryOwnershipToken(Ecom, &TokenOptions, NULL, &OnOwnershipTokenDone);
    Result = WaitForEcom(Platform);
    printf("ownership token: %u characters (%s)\n", (unsigned)TokenLength, TAV_EResult_ToString(Result));

    if (Consumable[0])
    {
        const char* Ids[1];
        Ids[0] = Consumable;
        Redeem.ApiVersion = TAV_ECOM_REDEEMENTITLEMENTS_API_LATEST;
        Redeem.LocalUserId = LoginAccount;
        Redeem.EntitlementIds = Ids;
        Redeem.EntitlementIdCount = 1;
        EcomDone = 0;
        TAV_Ecom_RedeemEntitlements(Ecom, &Redeem, NULL, &OnRedeemDone);
        Result = WaitForEcom(Platform);
        printf("redeemed a potion: %u redeemed (%s)\n", (unsigned)RedeemedCount, TAV_EResult_ToString(Result));
    }
}

/* ---- UserInfo --------------------------------------------------------------------------------------------------- */

static TAV_EResult UserInfoResult;
static int UserInfoDone;
static TAV_VellAccountId UserInfoTarget;

static void OnQueryByDisplayName(const TAV_UserInfo_QueryUserInfoByDisplayNameCallbackInfo* Info)
{
    UserInfoResult = Info->ResultCode;
    UserInfoTarget = Info->TargetUserId;
    UserInfoDone = 1;
}

static void OnQueryUserInfo(const TAV_UserInfo_QueryUserInfoCallbackInfo* Info)
{
    UserInfoResult = Info->ResultCode;
    UserInfoDone = 1;
}

static TAV_EResult WaitForUserInfo(TAV_HPlatform Platform)
{
    const struct timespec TickPause = {0, 10 * 1000 * 1000};
    int Tick;
    for (Tick = 0; Tick < 2000 && !UserInfoDone; ++Tick)
    {
        TAV_Platform_Tick(Platform);
        nanosleep(&TickPause, NULL);
    }
    return UserInfoDone ? UserInfoResult : TAV_TimedOut;
}

/* The logged-in player looks another one up by display name, then by account id, and prints what it learned. */
static void RunUserInfoSection(TAV_HPlatform Platform, const char* TargetName)
{
    TAV_HUserInfo UserInfo = TAV_Platform_GetUserInfoInterface(Platform);
    TAV_UserInfo_QueryUserInfoByDisplayNameOptions ByName = {0};
    TAV_UserInfo_QueryUserInfoOptions ById = {0};
    TAV_UserInfo_CopyUserInfoOptions CopyOptions = {0};
    TAV_UserInfo_CopyBestDisplayNameOptions BestOptions = {0};
    TAV_UserInfo_CopyBestDisplayNameWithPlatformOptions WithPlatform = {0};
    TAV_UserInfo* Info = NULL;
    TAV_UserInfo_BestDisplayName* Best = NULL;
    TAV_EResult Result;

    ByName.ApiVersion = TAV_USERINFO_QUERYUSERINFOBYDISPLAYNAME_API_LATEST;
    ByName.LocalUserId = LoginAccount;
    ByName.DisplayName = TargetName;
    UserInfoDone = 0;
    TAV_UserInfo_QueryUserInfoByDisplayName(UserInfo, &ByName, NULL, &OnQueryByDisplayName);
    Result = WaitForUserInfo(Platform);
    printf("UserInfo: %s found by display name: %s\n", TargetName, TAV_EResult_ToString(Result));
    if (Result != TAV_Success)
    {
        return;
    }
    ById.ApiVersion = TAV_USERINFO_QUERYUSERINFO_API_LATEST;
    ById.LocalUserId = LoginAccount;
    ById.TargetUserId = UserInfoTarget;
    UserInfoDone = 0;
    TAV_UserInfo_QueryUserInfo(UserInfo, &ById, NULL, &OnQueryUserInfo);
    printf("UserInfo: queried by account id: %s\n", TAV_EResult_ToString(WaitForUserInfo(Platform)));

    CopyOptions.ApiVersion = TAV_USERINFO_COPYUSERINFO_API_LATEST;
    CopyOptions.LocalUserId = LoginAccount;
    CopyOptions.TargetUserId = UserInfoTarget;
    if (TAV_UserInfo_CopyUserInfo(UserInfo, &CopyOptions, &Info) == TAV_Success)
    {
        printf("UserInfo: display name %s (sanitized %s), country %s\n", Info->DisplayName ? Info->DisplayName : "-",
               Info->DisplayNameSanitized ? Info->DisplayNameSanitized : "-", Info->Country ? Info->Country : "-");
        TAV_UserInfo_Release(Info);
    }
    /* Where the player is seen decides the name; with nothing known yet, the system's own platform is asked for. */
    BestOptions.ApiVersion = TAV_USERINFO_COPYBESTDISPLAYNAME_API_LATEST;
    BestOptions.LocalUserId = LoginAccount;
    BestOptions.TargetUserId = UserInfoTarget;
    Result = TAV_UserInfo_CopyBestDisplayName(UserInfo, &BestOptions, &Best);
    if (Result != TAV_Success)
    {
        printf("UserInfo: best display name from what is seen: %s\n", TAV_EResult_ToString(Result));
        WithPlatform.ApiVersion = TAV_USERINFO_COPYBESTDISPLAYNAMEWITHPLATFORM_API_LATEST;
        WithPlatform.LocalUserId = LoginAccount;
        WithPlatform.TargetUserId = UserInfoTarget;
        WithPlatform.TargetPlatformType = TAV_OPT_Vell;
        Result = TAV_UserInfo_CopyBestDisplayNameWithPlatform(UserInfo, &WithPlatform, &Best);
    }
    if (Result == TAV_Success)
    {
        printf("UserInfo: best display name %s on platform %d\n", Best->DisplayName ? Best->DisplayName : "-",
               (int)Best->PlatformType);
        TAV_UserInfo_BestDisplayName_Release(Best);
    }
    else
    {
        printf("UserInfo: best display name: %s\n", TAV_EResult_ToString(Result));
    }
}

/* ---- Achievements ----------------------------------------------------------------------------------------------- */

static int UnlockDone;
static int UnlockPushed;
static TAV_EResult AchievementsResult;

static void OnAchievementsQueried(const TAV_Achievements_QueryDefinitionsCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        AchievementsResult = Info->ResultCode;
        UnlockDone = 1;
    }
}

static void OnUnlockAnswered(const TAV_Achievements_UnlockAchievementsCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        AchievementsResult = Info->ResultCode;
        UnlockDone = 1;
    }
}

/* The backend's push: one call per unlocked achievement, shown with the display name of its copied definition. */
static void OnUnlockPushed(const TAV_Achievements_AchievementsUnlockedV2CallbackInfo* Info)
{
    TAV_HAchievements Achievements = (TAV_HAchievements)Info->ClientData;
    TAV_Achievements_CopyAchievementDefinitionV2ByAchievementIdOptions Options = {0};
    TAV_Achievements_DefinitionV2* Definition = NULL;
    Options.ApiVersion = TAV_ACHIEVEMENTS_COPYDEFINITIONV2BYACHIEVEMENTID_API_LATEST;
    Options.AchievementId = Info->AchievementId;
    if (TAV_Achievements_CopyAchievementDefinitionV2ByAchievementId(Achievements, &Options, &Definition) == TAV_Success)
    {
        printf("Achievements: unlock pushed: %s \"%s\"\n", Info->AchievementId, Definition->UnlockedDisplayName);
        TAV_Achievements_DefinitionV2_Release(Definition);
    }
    UnlockPushed = 1;
}

static void WaitFor(TAV_HPlatform Platform, const int* Done, int Ticks)
{
    const struct timespec TickPause = {0, 10 * 1000 * 1000};
    int Tick;
    for (Tick = 0; Tick < Ticks && !*Done; ++Tick)
    {
        TAV_Platform_Tick(Platform);
        nanosleep(&TickPause, NULL);
    }
}

/* The logged-in product user unlocks an achievement; the backend pushes the unlock back over the messaging channel. */
static void RunAchievementsSection(TAV_HPlatform Platform)
{
    TAV_HAchievements Achievements = TAV_Platform_GetAchievementsInterface(Platform);
    TAV_Achievements_QueryDefinitionsOptions QueryOptions = {0};
    TAV_Achievements_AddNotifyAchievementsUnlockedV2Options NotifyOptions = {0};
    TAV_Achievements_UnlockAchievementsOptions UnlockOptions = {0};
    const char* Ids[] = {"sample-first-login"};
    TAV_NotificationId Notification;
    if (!ConnectUser)
    {
        return;
    }
    QueryOptions.ApiVersion = TAV_ACHIEVEMENTS_QUERYDEFINITIONS_API_LATEST;
    QueryOptions.LocalUserId = ConnectUser;
    UnlockDone = 0;
    TAV_Achievements_QueryDefinitions(Achievements, &QueryOptions, NULL, &OnAchievementsQueried);
    WaitFor(Platform, &UnlockDone, 2000);
    printf("Achievements: definitions queried: %s\n", TAV_EResult_ToString(AchievementsResult));
    UnlockPushed = 0;
    NotifyOptions.ApiVersion = TAV_ACHIEVEMENTS_ADDNOTIFYACHIEVEMENTSUNLOCKEDV2_API_LATEST;
    Notification =
        TAV_Achievements_AddNotifyAchievementsUnlockedV2(Achievements, &NotifyOptions, Achievements, &OnUnlockPushed);
    /* The product user's messaging channel connects inside the ticks after its login; give it two seconds. */
    WaitFor(Platform, &UnlockPushed, 200);
    UnlockOptions.ApiVersion = TAV_ACHIEVEMENTS_UNLOCKACHIEVEMENTS_API_LATEST;
    UnlockOptions.UserId = ConnectUser;
    UnlockOptions.AchievementIds = Ids;
    UnlockOptions.AchievementsCount = 1;
    UnlockDone = 0;
    TAV_Achievements_UnlockAchievements(Achievements, &UnlockOptions, NULL, &OnUnlockAnswered);
    WaitFor(Platform, &UnlockDone, 2000);
    printf("Achievements: unlock: %s\n", TAV_EResult_ToString(AchievementsResult));
    /* Only a newly unlocked achievement is pushed: the next run has nothing new, so the wait is short. */
    WaitFor(Platform, &UnlockPushed, 500);
    if (!UnlockPushed)
    {
        printf("Achievements: no unlock pushed\n");
    }
    TAV_Achievements_RemoveNotifyAchievementsUnlocked(Achievements, Notification);
}

/* ---- Sessions ---------------------------------------------------------------------------------------------------- */

static int SessionDone;
static TAV_EResult SessionResult;
static char SessionId[80];

static void OnSessionUpdated(const TAV_Sessions_UpdateSessionCallbackInfo* Info)
{
    if (!TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        return;
    }
    SessionResult = Info->ResultCode;
    snprintf(SessionId, sizeof(SessionId), "%s", Info->SessionId ? Info->SessionId : "");
    SessionDone = 1;
}

static void OnSessionStarted(const TAV_Sessions_StartSessionCallbackInfo* Info)
{
    SessionResult = Info->ResultCode;
    SessionDone = TAV_EResult_IsOperationComplete(Info->ResultCode);
}

static void OnSessionEnded(const TAV_Sessions_EndSessionCallbackInfo* Info)
{
    SessionResult = Info->ResultCode;
    SessionDone = TAV_EResult_IsOperationComplete(Info->ResultCode);
}

static void OnSessionDestroyed(const TAV_Sessions_DestroySessionCallbackInfo* Info)
{
    SessionResult = Info->ResultCode;
    SessionDone = TAV_EResult_IsOperationComplete(Info->ResultCode);
}

/* Waits for the step's callback, reports it and readies the next step. */
static void FinishSessionStep(TAV_HPlatform Platform, const char* Step)
{
    WaitFor(Platform, &SessionDone, 2000);
    printf("Sessions: %s: %s\n", Step, TAV_EResult_ToString(SessionResult));
    SessionDone = 0;
}

/* The logged-in product user creates a named session on the backend, starts and ends a match in it, and destroys
 * it. */
static void RunSessionsSection(TAV_HPlatform Platform)
{
    TAV_HSessions Sessions = TAV_Platform_GetSessionsInterface(Platform);
    TAV_Sessions_CreateSessionModificationOptions CreateOptions = {0};
    TAV_Sessions_UpdateSessionOptions UpdateOptions = {0};
    TAV_Sessions_StartSessionOptions StartOptions = {0};
    TAV_Sessions_EndSessionOptions EndOptions = {0};
    TAV_Sessions_DestroySessionOptions DestroyOptions = {0};
    TAV_SessionModification_AddAttributeOptions AttributeOptions = {0};
    TAV_Sessions_AttributeData Map = {0};
    TAV_HSessionModification Modification = NULL;
    TAV_EResult Made;
    if (!ConnectUser)
    {
        return;
    }
    CreateOptions.ApiVersion = TAV_SESSIONS_CREATESESSIONMODIFICATION_API_LATEST;
    CreateOptions.SessionName = "SampleMatch";
    CreateOptions.BucketId = "sample:mode";
    CreateOptions.MaxPlayers = 4;
    CreateOptions.LocalUserId = ConnectUser;
    Made = TAV_Sessions_CreateSessionModification(Sessions, &CreateOptions, &Modification);
    if (Made != TAV_Success)
    {
        printf("Sessions: modification: %s\n", TAV_EResult_ToString(Made));
        return;
    }
    Map.ApiVersion = TAV_LOBBY_ATTRIBUTEDATA_API_LATEST;
    Map.Key = "map";
    Map.Value.AsUtf8 = "harbour";
    Map.ValueType = TAV_AT_STRING;
    AttributeOptions.ApiVersion = TAV_SESSIONMODIFICATION_ADDATTRIBUTE_API_LATEST;
    AttributeOptions.SessionAttribute = &Map;
    AttributeOptions.AdvertisementType = TAV_SAAT_Advertise;
    TAV_SessionModification_AddAttribute(Modification, &AttributeOptions);
    UpdateOptions.ApiVersion = TAV_SESSIONS_UPDATESESSION_API_LATEST;
    UpdateOptions.SessionModificationHandle = Modification;
    SessionDone = 0;
    TAV_Sessions_UpdateSession(Sessions, &UpdateOptions, NULL, &OnSessionUpdated);
    TAV_SessionModification_Release(Modification);
    WaitFor(Platform, &SessionDone, 2000);
    printf("Sessions: created: %s (%s)\n", TAV_EResult_ToString(SessionResult), SessionId[0] ? "has an id" : "no id");
    StartOptions.ApiVersion = TAV_SESSIONS_STARTSESSION_API_LATEST;
    StartOptions.SessionName = EndOptions.SessionName = DestroyOptions.SessionName = "SampleMatch";
    EndOptions.ApiVersion = TAV_SESSIONS_ENDSESSION_API_LATEST;
    DestroyOptions.ApiVersion = TAV_SESSIONS_DESTROYSESSION_API_LATEST;
    SessionDone = 0;
    TAV_Sessions_StartSession(Sessions, &StartOptions, NULL, &OnSessionStarted);
    FinishSessionStep(Platform, "started");
    TAV_Sessions_EndSession(Sessions, &EndOptions, NULL, &OnSessionEnded);
    FinishSessionStep(Platform, "ended");
    TAV_Sessions_DestroySession(Sessions, &DestroyOptions, NULL, &OnSessionDestroyed);
    FinishSessionStep(Platform, "destroyed");
}

/* ---- Lobbies ---------------------------------------------------------------------------------------------------- */

static int LobbyDone;
static TAV_EResult LobbyResult;
static char LobbyIdText[64];

static void OnLobbyCall(const TAV_Lobby_CreateLobbyCallbackInfo* Info)
{
    LobbyResult = Info->ResultCode;
    if (Info->LobbyId)
    {
        snprintf(LobbyIdText, sizeof LobbyIdText, "%s", Info->LobbyId);
    }
    LobbyDone = 1;
}

static int HardMuteDone;
static TAV_EResult HardMuteResult;

static void OnHardMute(const TAV_Lobby_HardMuteMemberCallbackInfo* Info)
{
    HardMuteResult = Info->ResultCode;
    HardMuteDone = 1;
}

static void OnRTCRoomConnectionChanged(const TAV_Lobby_RTCRoomConnectionChangedCallbackInfo* Info)
{
    printf("Lobby: voice room of %s %s\n", Info->LobbyId, Info->bIsConnected ? "connected" : "disconnected");
}

/* The lobby's voice room as the game sees it: this lobby has none, so each call says so. */
static void RunLobbyVoiceStep(TAV_HPlatform Platform, TAV_HLobby Lobby)
{
    TAV_Lobby_AddNotifyRTCRoomConnectionChangedOptions WatchOptions = {
        TAV_LOBBY_ADDNOTIFYRTCROOMCONNECTIONCHANGED_API_LATEST, NULL, NULL};
    TAV_Lobby_GetRTCRoomNameOptions NameOptions = {TAV_LOBBY_GETRTCROOMNAME_API_LATEST, NULL, NULL};
    TAV_Lobby_IsRTCRoomConnectedOptions ConnectedOptions = {TAV_LOBBY_ISRTCROOMCONNECTED_API_LATEST, NULL, NULL};
    TAV_Lobby_HardMuteMemberOptions MuteOptions = {TAV_LOBBY_HARDMUTEMEMBER_API_LATEST, NULL, NULL, NULL, 1};
    TAV_NotificationId Watch = TAV_Lobby_AddNotifyRTCRoomConnectionChanged(Lobby, &WatchOptions, NULL,
                                                                           &OnRTCRoomConnectionChanged);
    char Name[64];
    int32_t NameLength = sizeof Name;
    TAV_Bool bConnected = 0;
    NameOptions.LobbyId = LobbyIdText;
    NameOptions.LocalUserId = ConnectUser;
    ConnectedOptions.LobbyId = LobbyIdText;
    ConnectedOptions.LocalUserId = ConnectUser;
    printf("Lobby: voice room name: %s\n",
           TAV_EResult_ToString(TAV_Lobby_GetRTCRoomName(Lobby, &NameOptions, Name, &NameLength)));
    printf("Lobby: voice room connected: %s\n",
           TAV_EResult_ToString(TAV_Lobby_IsRTCRoomConnected(Lobby, &ConnectedOptions, &bConnected)));
    MuteOptions.LobbyId = LobbyIdText;
    MuteOptions.LocalUserId = ConnectUser;
    MuteOptions.TargetUserId = ConnectUser;
    HardMuteDone = 0;
    TAV_Lobby_HardMuteMember(Lobby, &MuteOptions, NULL, &OnHardMute);
    WaitFor(Platform, &HardMuteDone, 2000);
    printf("Lobby: hard mute: %s\n", HardMuteDone ? TAV_EResult_ToString(HardMuteResult) : "no answer");
    TAV_Lobby_RemoveNotifyRTCRoomConnectionChanged(Lobby, Watch);
}

/* The product user opens a lobby over its lobby connection, changes it, then closes it. */
static void RunLobbySection(TAV_HPlatform Platform)
{
    TAV_HLobby Lobby = TAV_Platform_GetLobbyInterface(Platform);
    TAV_Lobby_CreateLobbyOptions CreateOptions = {0};
    TAV_Lobby_DestroyLobbyOptions DestroyOptions = {0};
    if (!ConnectUser)
    {
        return;
    }
    CreateOptions.ApiVersion = TAV_LOBBY_CREATELOBBY_API_LATEST;
    CreateOptions.LocalUserId = ConnectUser;
    CreateOptions.MaxMembers = 4;
    CreateOptions.PermissionLevel = TAV_LPL_PUBLICADVERTISED;
    CreateOptions.bInvitesAllowed = 1;
    CreateOptions.BucketId = "sample:mode";
    CreateOptions.LobbyId = "sample-lobby";
    LobbyDone = 0;
    TAV_Lobby_CreateLobby(Lobby, &CreateOptions, NULL, &OnLobbyCall);
    WaitFor(Platform, &LobbyDone, 2000);
    printf("Lobby: created: %s %s\n", LobbyDone ? TAV_EResult_ToString(LobbyResult) : "no answer", LobbyIdText);
    if (!LobbyDone || LobbyResult != TAV_Success)
    {
        return;
    }
    {
        /* The owner changes the lobby: one attribute and a larger maximum, sent together. */
        TAV_Lobby_UpdateLobbyModificationOptions ModifyOptions = {0};
        TAV_Lobby_UpdateLobbyOptions UpdateOptions = {0};
        TAV_Lobby_AttributeData Map = {TAV_LOBBY_ATTRIBUTEDATA_API_LATEST, "map", {0}, TAV_AT_STRING};
        TAV_LobbyModification_AddAttributeOptions AddOptions = {TAV_LOBBYMODIFICATION_ADDATTRIBUTE_API_LATEST, NULL,
                                                                TAV_LAT_PUBLIC};
        TAV_LobbyModification_SetMaxMembersOptions MaxOptions = {TAV_LOBBYMODIFICATION_SETMAXMEMBERS_API_LATEST, 8};
        TAV_HLobbyModification Modification = NULL;
        ModifyOptions.ApiVersion = TAV_LOBBY_UPDATELOBBYMODIFICATION_API_LATEST;
        ModifyOptions.LocalUserId = ConnectUser;
        ModifyOptions.LobbyId = LobbyIdText;
        if (TAV_Lobby_UpdateLobbyModification(Lobby, &ModifyOptions, &Modification) == TAV_Success)
        {
            Map.Value.AsUtf8 = "harbour";
            AddOptions.Attribute = &Map;
            TAV_LobbyModification_AddAttribute(Modification, &AddOptions);
            TAV_LobbyModification_SetMaxMembers(Modification, &MaxOptions);
            UpdateOptions.ApiVersion = TAV_LOBBY_UPDATELOBBY_API_LATEST;
            UpdateOptions.LobbyModificationHandle = Modification;
            LobbyDone = 0;
            TAV_Lobby_UpdateLobby(Lobby, &UpdateOptions, NULL, &OnLobbyCall);
            WaitFor(Platform, &LobbyDone, 2000);
            printf("Lobby: updated: %s\n", LobbyDone ? TAV_EResult_ToString(LobbyResult) : "no answer");
            TAV_LobbyModification_Release(Modification);
        }
    }
    RunLobbyVoiceStep(Platform, Lobby);
    DestroyOptions.ApiVersion = TAV_LOBBY_DESTROYLOBBY_API_LATEST;
    DestroyOptions.LocalUserId = ConnectUser;
    DestroyOptions.LobbyId = LobbyIdText;
    LobbyDone = 0;
    TAV_Lobby_DestroyLobby(Lobby, &DestroyOptions, NULL, &OnLobbyCall);
    WaitFor(Platform, &LobbyDone, 2000);
    printf("Lobby: destroyed: %s\n", LobbyDone ? TAV_EResult_ToString(LobbyResult) : "no answer");
}

/* ---- Stats and progression snapshot ----------------------------------------------------------------------------- */

static int ProgressDone;
static TAV_EResult ProgressResult;

static void OnScoreIngested(const TAV_Stats_IngestStatCompleteCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        ProgressResult = Info->ResultCode;
        ProgressDone = 1;
    }
}

static void OnStatsQueried(const TAV_Stats_OnQueryStatsCompleteCallbackInfo* Info)
{
    ProgressResult = Info->ResultCode;
    ProgressDone = 1;
}

static void OnSnapshotSubmitted(const TAV_ProgressionSnapshot_SubmitSnapshotCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        ProgressResult = Info->ResultCode;
        ProgressDone = 1;
    }
}

/* The product user adds Amount to its "sample-score"; the result. */
static TAV_EResult IngestScore(TAV_HPlatform Platform, TAV_ProductUserId User, int32_t Amount)
{
    TAV_Stats_IngestData Score = {TAV_STATS_INGESTDATA_API_LATEST, "sample-score", 0};
    TAV_Stats_IngestStatOptions Options = {0};
    Score.IngestAmount = Amount;
    Options.ApiVersion = TAV_STATS_INGESTSTAT_API_LATEST;
    Options.LocalUserId = User;
    Options.TargetUserId = User;
    Options.Stats = &Score;
    Options.StatsCount = 1;
    ProgressDone = 0;
    TAV_Stats_IngestStat(TAV_Platform_GetStatsInterface(Platform), &Options, NULL, &OnScoreIngested);
    WaitFor(Platform, &ProgressDone, 2000);
    return ProgressDone ? ProgressResult : TAV_TimedOut;
}

/* ---- Player data storage ---------------------------------------------------------------------------------------- */

static int StorageDone;
static TAV_EResult StorageResult;
static uint32_t StorageCount;

static void OnStorageList(const TAV_PlayerDataStorage_QueryFileListCallbackInfo* Info)
{
    if (Info->ResultCode == TAV_OperationWillRetry)
    {
        return;
    }
    StorageResult = Info->ResultCode;
    StorageCount = Info->FileCount;
    StorageDone = 1;
}

static void OnStorageQuery(const TAV_PlayerDataStorage_QueryFileCallbackInfo* Info)
{
    if (Info->ResultCode != TAV_OperationWillRetry)
    {
        StorageResult = Info->ResultCode;
        StorageDone = 1;
    }
}

static void OnStorageDeleteCache(const TAV_PlayerDataStorage_DeleteCacheCallbackInfo* Info)
{
    StorageResult = Info->ResultCode;
    StorageDone = 1;
}

static TAV_EResult WaitForStorage(TAV_HPlatform Platform)
{
    const struct timespec TickPause = {0, 10 * 1000 * 1000};
    int Tick;
    for (Tick = 0; Tick < 2000 && !StorageDone; ++Tick)
    {
        TAV_Platform_Tick(Platform);
        nanosleep(&TickPause, NULL);
    }
    return StorageDone ? StorageResult : TAV_TimedOut;
}

static const char SaveText[] = "slot 1: level 7, 1200 gold";
static size_t SaveWritten;
static char SaveRead[64];
static size_t SaveReadLength;
static uint32_t SaveProgressReports;

static TAV_PlayerDataStorage_EWriteDataResult OnSaveWriteData(const TAV_PlayerDataStorage_WriteDataCallbackInfo* Info,
                                                              void* Buffer, uint32_t* Count)
{
    size_t Left = sizeof(SaveText) - 1 - SaveWritten;
    if (Left > Info->BufferLengthBytes)
    {
        Left = Info->BufferLengthBytes;
    }
    memcpy(Buffer, SaveText + SaveWritten, Left);
    SaveWritten += Left;
    *Count = (uint32_t)Left;
    return SaveWritten == sizeof(SaveText) - 1 ? TAV_WR_FinishWriting : TAV_WR_WriteMoreData;
}

static TAV_PlayerDataStorage_EReadDataResult OnSaveReadData(const TAV_PlayerDataStorage_ReadDataCallbackInfo* Info)
{
    if (SaveReadLength + Info->ChunkLengthBytes >= sizeof(SaveRead))
    {
        return TAV_RR_FailTransfer;
    }
    memcpy(SaveRead + SaveReadLength, Info->ChunkData, Info->ChunkLengthBytes);
    SaveReadLength += Info->ChunkLengthBytes;
    return TAV_RR_ReadMoreData;
}

static void OnSaveProgress(const TAV_PlayerDataStorage_TransferProgressCallbackInfo* Info)
{
    (void)Info;
    ++SaveProgressReports;
}

static void OnSaveWritten(const TAV_PlayerDataStorage_WriteFileCallbackInfo* Info)
{
    if (Info->ResultCode != TAV_OperationWillRetry)
    {
        StorageResult = Info->ResultCode;
        StorageDone = 1;
    }
}

static void OnSaveRead(const TAV_PlayerDataStorage_ReadFileCallbackInfo* Info)
{
    if (Info->ResultCode != TAV_OperationWillRetry)
    {
        StorageResult = Info->ResultCode;
        StorageDone = 1;
    }
}

static const char* SampleCacheDirectory;

/* Whether the save's encrypted copy sits in the SDK's cache: the read then needs no download. */
static int IsSaveCached(void)
{
    char User[64];
    char Path[1024];
    int32_t Length = (int32_t)sizeof(User);
    if (!SampleCacheDirectory || TAV_ProductUserId_ToString(ConnectUser, User, &Length) != TAV_Success)
    {
        return 0;
    }
    snprintf(Path, sizeof(Path), "%s/datastorage/sample-sandbox/%s/saves/slot1.sav", SampleCacheDirectory, User);
    return access(Path, F_OK) == 0;
}

static void ReadSave(TAV_HPlatform Platform, TAV_HPlayerDataStorage Storage, const char* When)
{
    TAV_PlayerDataStorage_ReadFileOptions Options = {0};
    TAV_HPlayerDataStorageFileTransferRequest Request;
    TAV_EResult Result;
    const int bCached = IsSaveCached();
    Options.ApiVersion = TAV_PLAYERDATASTORAGE_READFILE_API_LATEST;
    Options.LocalUserId = ConnectUser;
    Options.Filename = "saves/slot1.sav";
    Options.ReadChunkLengthBytes = 16;
    Options.DataCallback = &OnSaveReadData;
    Options.ProgressCallback = &OnSaveProgress;
    SaveReadLength = 0;
    SaveProgressReports = 0;
    StorageDone = 0;
    Request = TAV_PlayerDataStorage_ReadFile(Storage, &Options, NULL, &OnSaveRead);
    Result = WaitForStorage(Platform);
    TAV_PlayerDataStorageFileTransferRequest_Release(Request);
    SaveRead[SaveReadLength] = 0;
    printf("PlayerDataStorage: read %s: %s, %u bytes, %s, %u progress reports: \"%s\"\n", When,
           TAV_EResult_ToString(Result), (unsigned)SaveReadLength, bCached ? "cached" : "downloaded",
           (unsigned)SaveProgressReports, SaveRead);
}

/* player1 writes a save, reads it back from its cache, deletes the cache and reads it again from the backend. */
static void RunSaveSection(TAV_HPlatform Platform, TAV_HPlayerDataStorage Storage)
{
    TAV_PlayerDataStorage_WriteFileOptions Options = {0};
    TAV_PlayerDataStorage_DeleteCacheOptions CacheOptions = {0};
    TAV_HPlayerDataStorageFileTransferRequest Request;
    TAV_EResult Result;
    Options.ApiVersion = TAV_PLAYERDATASTORAGE_WRITEFILE_API_LATEST;
    Options.LocalUserId = ConnectUser;
    Options.Filename = "saves/slot1.sav";
    Options.ChunkLengthBytes = 8;
    Options.DataCallback = &OnSaveWriteData;
    SaveWritten = 0;
    StorageDone = 0;
    Request = TAV_PlayerDataStorage_WriteFile(Storage, &Options, NULL, &OnSaveWritten);
    Result = WaitForStorage(Platform);
    TAV_PlayerDataStorageFileTransferRequest_Release(Request);
    printf("PlayerDataStorage: wrote saves/slot1.sav: %s, %u bytes\n", TAV_EResult_ToString(Result),
           (unsigned)SaveWritten);
    ReadSave(Platform, Storage, "back");
    CacheOptions.ApiVersion = TAV_PLAYERDATASTORAGE_DELETECACHE_API_LATEST;
    CacheOptions.LocalUserId = ConnectUser;
    StorageDone = 0;
    if (TAV_PlayerDataStorage_DeleteCache(Storage, &CacheOptions, NULL, &OnStorageDeleteCache) == TAV_Success)
    {
        WaitForStorage(Platform);
    }
    ReadSave(Platform, Storage, "after deleting the cache");
}

/* The product user's cloud folder is listed, a save that was never written is looked for, and the local cache of
 * the user's files is deleted; then a save goes through a write and two reads, and the folder is listed again. */
static void RunStorageSection(TAV_HPlatform Platform)
{
    TAV_HPlayerDataStorage Storage = TAV_Platform_GetPlayerDataStorageInterface(Platform);
    TAV_PlayerDataStorage_QueryFileListOptions ListOptions = {0};
    TAV_PlayerDataStorage_QueryFileOptions QueryOptions = {0};
    TAV_PlayerDataStorage_DeleteCacheOptions CacheOptions = {0};
    TAV_EResult Result;
    if (!Storage || !ConnectUser)
    {
        printf("PlayerDataStorage: not available\n");
        return;
    }
    ListOptions.ApiVersion = TAV_PLAYERDATASTORAGE_QUERYFILELIST_API_LATEST;
    ListOptions.LocalUserId = ConnectUser;
    StorageDone = 0;
    TAV_PlayerDataStorage_QueryFileList(Storage, &ListOptions, NULL, &OnStorageList);
    Result = WaitForStorage(Platform);
    printf("PlayerDataStorage: file list: %s, %u files\n", TAV_EResult_ToString(Result), (unsigned)StorageCount);
    QueryOptions.ApiVersion = TAV_PLAYERDATASTORAGE_QUERYFILE_API_LATEST;
    QueryOptions.LocalUserId = ConnectUser;
    QueryOptions.Filename = "never-written.sav";
    StorageDone = 0;
    TAV_PlayerDataStorage_QueryFile(Storage, &QueryOptions, NULL, &OnStorageQuery);
    printf("PlayerDataStorage: query of a save never written: %s\n", TAV_EResult_ToString(WaitForStorage(Platform)));
    CacheOptions.ApiVersion = TAV_PLAYERDATASTORAGE_DELETECACHE_API_LATEST;
    CacheOptions.LocalUserId = ConnectUser;
    StorageDone = 0;
    Result = TAV_PlayerDataStorage_DeleteCache(Storage, &CacheOptions, NULL, &OnStorageDeleteCache);
    if (Result == TAV_Success)
    {
        Result = WaitForStorage(Platform);
    }
    printf("PlayerDataStorage: local cache deleted: %s\n", TAV_EResult_ToString(Result));
    RunSaveSection(Platform, Storage);
    StorageDone = 0;
    TAV_PlayerDataStorage_QueryFileList(Storage, &ListOptions, NULL, &OnStorageList);
    Result = WaitForStorage(Platform);
    printf("PlayerDataStorage: file list: %s, %u files\n", TAV_EResult_ToString(Result), (unsigned)StorageCount);
}

/* ---- Title storage ---------------------------------------------------------------------------------------------- */

static char TitleText[256];
static size_t TitleLength;
static uint32_t TitleTransferred;
static uint32_t TitleStored;

static void OnTitleQuery(const TAV_TitleStorage_QueryFileCallbackInfo* Info)
{
    if (Info->ResultCode != TAV_OperationWillRetry)
    {
        StorageResult = Info->ResultCode;
        StorageDone = 1;
    }
}

static TAV_TitleStorage_EReadDataResult OnTitleData(const TAV_TitleStorage_ReadDataCallbackInfo* Info)
{
    size_t Length = Info->ChunkLengthBytes;
    if (Length > sizeof(TitleText) - 1 - TitleLength)
    {
        Length = sizeof(TitleText) - 1 - TitleLength;
    }
    memcpy(TitleText + TitleLength, Info->ChunkData, Length);
    TitleLength += Length;
    TitleText[TitleLength] = '\0';
    return TAV_TitleStorage_ReadMoreData;
}

static void OnTitleProgress(const TAV_TitleStorage_TransferProgressCallbackInfo* Info)
{
    TitleTransferred = Info->BytesTransferred;
    TitleStored = Info->TotalSizeBytes;
}

static void OnTitleRead(const TAV_TitleStorage_ReadFileCallbackInfo* Info)
{
    if (Info->ResultCode != TAV_OperationWillRetry)
    {
        StorageResult = Info->ResultCode;
        StorageDone = 1;
    }
}

/* The product's published message of the day is looked up and read in small chunks: the first run downloads it
 * into the encrypted local cache, the next run reads it from there. */
static void RunTitleStorageSection(TAV_HPlatform Platform)
{
    TAV_HTitleStorage Titles = TAV_Platform_GetTitleStorageInterface(Platform);
    TAV_TitleStorage_QueryFileOptions QueryOptions = {0};
    TAV_TitleStorage_CopyFileMetadataByFilenameOptions CopyOptions = {0};
    TAV_TitleStorage_ReadFileOptions ReadOptions = {0};
    TAV_TitleStorage_FileMetadata* Metadata = NULL;
    TAV_HTitleStorageFileTransferRequest Request;
    TAV_EResult Result;
    if (!Titles)
    {
        printf("TitleStorage: not available\n");
        return;
    }
    QueryOptions.ApiVersion = TAV_TITLESTORAGE_QUERYFILE_API_LATEST;
    QueryOptions.LocalUserId = ConnectUser;
    QueryOptions.Filename = "motd.txt";
    StorageDone = 0;
    TAV_TitleStorage_QueryFile(Titles, &QueryOptions, NULL, &OnTitleQuery);
    Result = WaitForStorage(Platform);
    printf("TitleStorage: query of motd.txt: %s\n", TAV_EResult_ToString(Result));
    CopyOptions.ApiVersion = TAV_TITLESTORAGE_COPYFILEMETADATABYFILENAME_API_LATEST;
    CopyOptions.LocalUserId = ConnectUser;
    CopyOptions.Filename = "motd.txt";
    if (Result != TAV_Success ||
        TAV_TitleStorage_CopyFileMetadataByFilename(Titles, &CopyOptions, &Metadata) != TAV_Success)
    {
        return;
    }
    printf("TitleStorage: motd.txt holds %u bytes (%u stored)\n", (unsigned)Metadata->UnencryptedDataSizeBytes,
           (unsigned)Metadata->FileSizeBytes);
    TAV_TitleStorage_FileMetadata_Release(Metadata);
    ReadOptions.ApiVersion = TAV_TITLESTORAGE_READFILE_API_LATEST;
    ReadOptions.LocalUserId = ConnectUser;
    ReadOptions.Filename = "motd.txt";
    ReadOptions.ReadChunkLengthBytes = 16;
    ReadOptions.DataCallback = &OnTitleData;
    ReadOptions.ProgressCallback = &OnTitleProgress;
    TitleLength = 0;
    TitleText[0] = '\0';
    TitleTransferred = 0;
    TitleStored = 0;
    StorageDone = 0;
    Request = TAV_TitleStorage_ReadFile(Titles, &ReadOptions, NULL, &OnTitleRead);
    Result = Request ? WaitForStorage(Platform) : TAV_InvalidParameters;
    TAV_TitleStorageFileTransferRequest_Release(Request);
    printf("TitleStorage: read of motd.txt: %s, progress %u of %u bytes: \"%s\"\n", TAV_EResult_ToString(Result),
           (unsigned)TitleTransferred, (unsigned)TitleStored, TitleText);
}

/* The logged-in product user ingests a score, reads its stats back and submits a progression snapshot. */
static void RunProgressionSection(TAV_HPlatform Platform)
{
    TAV_HStats Stats = TAV_Platform_GetStatsInterface(Platform);
    TAV_HProgressionSnapshot Snapshots = TAV_Platform_GetProgressionSnapshotInterface(Platform);
    TAV_Stats_QueryStatsOptions QueryOptions = {0};
    TAV_Stats_CopyStatByNameOptions CopyOptions = {0};
    TAV_Stats_Stat* Copy = NULL;
    TAV_ProgressionSnapshot_BeginSnapshotOptions BeginOptions = {0};
    TAV_ProgressionSnapshot_AddProgressionOptions AddOptions = {0};
    TAV_ProgressionSnapshot_SubmitSnapshotOptions SubmitOptions = {0};
    TAV_ProgressionSnapshot_EndSnapshotOptions EndOptions = {0};
    uint32_t SnapshotId = TAV_PROGRESSIONSNAPSHOT_INVALID_SNAPSHOTID;
    if (!ConnectUser)
    {
        return;
    }
    printf("Stats: score ingested: %s\n", TAV_EResult_ToString(IngestScore(Platform, ConnectUser, 10)));
    QueryOptions.ApiVersion = TAV_STATS_QUERYSTATS_API_LATEST;
    QueryOptions.LocalUserId = ConnectUser;
    QueryOptions.TargetUserId = ConnectUser;
    QueryOptions.StartTime = TAV_STATS_TIME_UNDEFINED;
    QueryOptions.EndTime = TAV_STATS_TIME_UNDEFINED;
    ProgressDone = 0;
    TAV_Stats_QueryStats(Stats, &QueryOptions, NULL, &OnStatsQueried);
    WaitFor(Platform, &ProgressDone, 2000);
    CopyOptions.ApiVersion = TAV_STATS_COPYSTATBYNAME_API_LATEST;
    CopyOptions.TargetUserId = ConnectUser;
    CopyOptions.Name = "sample-score";
    if (TAV_Stats_CopyStatByName(Stats, &CopyOptions, &Copy) == TAV_Success)
    {
        printf("Stats: %s = %d\n", Copy->Name, Copy->Value);
        TAV_Stats_Stat_Release(Copy);
    }
    else
    {
        printf("Stats: query: %s\n", TAV_EResult_ToString(ProgressResult));
    }

    BeginOptions.ApiVersion = TAV_PROGRESSIONSNAPSHOT_BEGINSNAPSHOT_API_LATEST;
    BeginOptions.LocalUserId = ConnectUser;
    if (TAV_ProgressionSnapshot_BeginSnapshot(Snapshots, &BeginOptions, &SnapshotId) != TAV_Success)
    {
        return;
    }
    AddOptions.ApiVersion = TAV_PROGRESSIONSNAPSHOT_ADDPROGRESSION_API_LATEST;
    AddOptions.SnapshotId = SnapshotId;
    AddOptions.Key = "level";
    AddOptions.Value = "3";
    TAV_ProgressionSnapshot_AddProgression(Snapshots, &AddOptions);
    SubmitOptions.ApiVersion = TAV_PROGRESSIONSNAPSHOT_SUBMITSNAPSHOT_API_LATEST;
    SubmitOptions.SnapshotId = SnapshotId;
    ProgressDone = 0;
    TAV_ProgressionSnapshot_SubmitSnapshot(Snapshots, &SubmitOptions, NULL, &OnSnapshotSubmitted);
    WaitFor(Platform, &ProgressDone, 2000);
    printf("ProgressionSnapshot: submitted: %s\n", TAV_EResult_ToString(ProgressResult));
    EndOptions.ApiVersion = TAV_PROGRESSIONSNAPSHOT_ENDSNAPSHOT_API_LATEST;
    EndOptions.SnapshotId = SnapshotId;
    TAV_ProgressionSnapshot_EndSnapshot(Snapshots, &EndOptions);
}

/* ---- Leaderboard ranks ------------------------------------------------------------------------------------------ */

static int RanksDone;
static TAV_EResult RanksResult;

static void OnRanksQueried(const TAV_Leaderboards_OnQueryLeaderboardRanksCompleteCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        RanksResult = Info->ResultCode;
        RanksDone = 1;
    }
}

/* A rival product user (an Apple account with its display name) logs in beside the player on the same platform and
 * ingests a score too; the player then prints the leaderboard's ranks with both display names. */
static void RunRanksSection(TAV_HPlatform Platform)
{
    TAV_HLeaderboards Leaderboards = TAV_Platform_GetLeaderboardsInterface(Platform);
    const TAV_ProductUserId Player = ConnectUser;
    TAV_ProductUserId Rival = NULL;
    TAV_Connect_Credentials Credentials = {0};
    TAV_Connect_UserLoginInfo LoginInfo = {0};
    TAV_Connect_LoginOptions LoginOptions = {0};
    TAV_Leaderboards_QueryLeaderboardRanksOptions RanksOptions = {0};
    TAV_Leaderboards_GetLeaderboardRecordCountOptions CountOptions = {0};
    TAV_Leaderboards_CopyLeaderboardRecordByIndexOptions CopyOptions = {0};
    TAV_EResult Result;
    uint32_t Count;
    uint32_t Index;
    if (!Player)
    {
        return;
    }
    Credentials.ApiVersion = TAV_CONNECT_CREDENTIALS_API_LATEST;
    Credentials.Type = TAV_ECT_APPLE_ID_TOKEN;
    Credentials.Token = "sample-rival";
    LoginInfo.ApiVersion = TAV_CONNECT_USERLOGININFO_API_LATEST;
    LoginInfo.DisplayName = "Rival";
    LoginOptions.ApiVersion = TAV_CONNECT_LOGIN_API_LATEST;
    LoginOptions.Credentials = &Credentials;
    LoginOptions.UserLoginInfo = &LoginInfo;
    Result = LogInOrCreateProductUser(Platform, &LoginOptions);
    Rival = Result == TAV_Success ? ConnectUser : NULL;
    ConnectUser = Player;
    if (Rival)
    {
        printf("Leaderboards: rival's score ingested: %s\n", TAV_EResult_ToString(IngestScore(Platform, Rival, 25)));
    }
    else
    {
        printf("Leaderboards: rival login: %s\n", TAV_EResult_ToString(Result));
    }

    RanksOptions.ApiVersion = TAV_LEADERBOARDS_QUERYLEADERBOARDRANKS_API_LATEST;
    RanksOptions.LeaderboardId = "sample-ranks";
    RanksOptions.LocalUserId = Player;
    RanksDone = 0;
    TAV_Leaderboards_QueryLeaderboardRanks(Leaderboards, &RanksOptions, NULL, &OnRanksQueried);
    WaitFor(Platform, &RanksDone, 2000);
    printf("Leaderboards: ranks of sample-ranks: %s\n", TAV_EResult_ToString(RanksDone ? RanksResult : TAV_TimedOut));
    CountOptions.ApiVersion = TAV_LEADERBOARDS_GETLEADERBOARDRECORDCOUNT_API_LATEST;
    Count = TAV_Leaderboards_GetLeaderboardRecordCount(Leaderboards, &CountOptions);
    CopyOptions.ApiVersion = TAV_LEADERBOARDS_COPYLEADERBOARDRECORDBYINDEX_API_LATEST;
    for (Index = 0; Index < Count; ++Index)
    {
        TAV_Leaderboards_LeaderboardRecord* Record = NULL;
        CopyOptions.LeaderboardRecordIndex = Index;
        if (TAV_Leaderboards_CopyLeaderboardRecordByIndex(Leaderboards, &CopyOptions, &Record) == TAV_Success)
        {
            printf("Leaderboards: #%u %s %d%s\n", (unsigned)Record->Rank,
                   Record->UserDisplayName[0] ? Record->UserDisplayName : "(no name)", (int)Record->Score,
                   Record->UserId == Player ? " (you)" : "");
            TAV_Leaderboards_LeaderboardRecord_Release(Record);
        }
    }
}

/* ---- Friends ---------------------------------------------------------------------------------------------------- */

/* One of the two players of the friends section: its own platform and account, and whether it has a friend yet. */
typedef struct SamplePlayer
{
    const char* Name;
    TAV_HPlatform Platform;
    TAV_VellAccountId Account;
    int bHasFriend;
} SamplePlayer;

static const char* RelationName(TAV_EFriendRelation Relation)
{
    switch (Relation)
    {
    case TAV_FR_OutgoingInvite:
        return "invite sent";
    case TAV_FR_IncomingInvite:
        return "invite received";
    case TAV_FR_Friends:
        return "friends";
    default:
        return "none";
    }
}

/* An account id shortened the way the library's log lines show ids. */
static void ShortId(TAV_VellAccountId Id, char* Out, size_t Size)
{
    char Text[64];
    int32_t Length = sizeof(Text);
    if (TAV_VellAccountId_ToString(Id, Text, &Length) != TAV_Success)
    {
        snprintf(Out, Size, "?");
        return;
    }
    snprintf(Out, Size, "%.3s...%s", Text, strlen(Text) > 3 ? Text + strlen(Text) - 3 : "");
}

static void OnFriendsUpdate(const TAV_Friends_OnFriendsUpdateInfo* Info)
{
    SamplePlayer* Player = (SamplePlayer*)Info->ClientData;
    char Target[16];
    ShortId(Info->TargetUserId, Target, sizeof(Target));
    printf("friends: %s hears over its push connection: %s %s -> %s\n", Player->Name, Target,
           RelationName(Info->PreviousStatus), RelationName(Info->CurrentStatus));
    if (Info->CurrentStatus == TAV_FR_Friends)
    {
        Player->bHasFriend = 1;
    }
}

static int FriendsQueryDone;
static TAV_EResult FriendsQueryResult;

static void OnQueryFriends(const TAV_Friends_QueryFriendsCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        FriendsQueryResult = Info->ResultCode;
        FriendsQueryDone = 1;
    }
}

static void TickPlayers(SamplePlayer* Players, int Count)
{
    const struct timespec TickPause = {0, 10 * 1000 * 1000};
    int Index;
    for (Index = 0; Index < Count; ++Index)
    {
        if (Players[Index].Platform)
        {
            TAV_Platform_Tick(Players[Index].Platform);
        }
    }
    nanosleep(&TickPause, NULL);
}

/* ---- Presence --------------------------------------------------------------------------------------------------- */

static const char* PresenceStatusName(TAV_Presence_EStatus Status)
{
    static const char* const Names[] = {"Offline", "Online", "Away", "ExtendedAway", "DoNotDisturb"};
    return Status >= 0 && Status <= 4 ? Names[Status] : "?";
}

/* What player1 last saw of player2: the status, or -1 before anything arrived. */
static TAV_Presence_EStatus SeenStatus = -1;

/* player1 hears that player2's presence changed and reads it from its cache. */
static void OnPresenceChanged(const TAV_Presence_PresenceChangedCallbackInfo* Info)
{
    SamplePlayer* Players = (SamplePlayer*)Info->ClientData;
    TAV_HPresence Presence = TAV_Platform_GetPresenceInterface(Players[0].Platform);
    TAV_Presence_CopyPresenceOptions CopyOptions = {TAV_PRESENCE_COPYPRESENCE_API_LATEST, Info->LocalUserId,
                                                    Info->PresenceUserId};
    TAV_Presence_GetJoinInfoOptions JoinOptions = {TAV_PRESENCE_GETJOININFO_API_LATEST, Info->LocalUserId,
                                                   Info->PresenceUserId};
    TAV_Presence_Info* Copy = NULL;
    char JoinInfo[256] = "";
    int32_t JoinLength = sizeof(JoinInfo);
    if (Info->PresenceUserId != Players[1].Account ||
        TAV_Presence_CopyPresence(Presence, &CopyOptions, &Copy) != TAV_Success)
    {
        return;
    }
    if (TAV_Presence_GetJoinInfo(Presence, &JoinOptions, JoinInfo, &JoinLength) != TAV_Success)
    {
        snprintf(JoinInfo, sizeof(JoinInfo), "(none)");
    }
    printf("presence: player1 hears over its push connection: player2 is %s, \"%s\", join information %s\n",
           PresenceStatusName(Copy->Status), Copy->RichText, JoinInfo);
    SeenStatus = Copy->Status;
    TAV_Presence_Info_Release(Copy);
}

static void OnPresenceSet(const TAV_Presence_SetPresenceCallbackInfo* Info)
{
    printf("presence: player2 set its presence: %s\n", TAV_EResult_ToString(Info->ResultCode));
}

/* player2 goes Away with a rich text and join information; player1 sees it arrive, then sees player2 Offline once
 * player2's platform is released. */
static void RunPresenceSection(SamplePlayer* Players)
{
    TAV_HPresence Presence1 = TAV_Platform_GetPresenceInterface(Players[0].Platform);
    TAV_HPresence Presence2 = TAV_Platform_GetPresenceInterface(Players[1].Platform);
    TAV_Presence_AddNotifyOnPresenceChangedOptions NotifyOptions = {TAV_PRESENCE_ADDNOTIFYONPRESENCECHANGED_API_LATEST};
    TAV_Presence_CreatePresenceModificationOptions CreateOptions = {TAV_PRESENCE_CREATEPRESENCEMODIFICATION_API_LATEST,
                                                                    Players[1].Account};
    TAV_PresenceModification_SetStatusOptions StatusOptions = {TAV_PRESENCEMODIFICATION_SETSTATUS_API_LATEST,
                                                               TAV_PS_Away};
    TAV_PresenceModification_SetRawRichTextOptions TextOptions = {TAV_PRESENCEMODIFICATION_SETRAWRICHTEXT_API_LATEST,
                                                                  "Exploring the caves"};
    TAV_PresenceModification_SetJoinInfoOptions JoinOptions = {TAV_PRESENCEMODIFICATION_SETJOININFO_API_LATEST,
                                                               "room-7"};
    TAV_Presence_SetPresenceOptions SetOptions = {TAV_PRESENCE_SETPRESENCE_API_LATEST, Players[1].Account, NULL};
    TAV_HPresenceModification Modification = NULL;
    TAV_NotificationId Listener;
    int Tick;
    Listener = TAV_Presence_AddNotifyOnPresenceChanged(Presence1, &NotifyOptions, Players, &OnPresenceChanged);
    if (TAV_Presence_CreatePresenceModification(Presence2, &CreateOptions, &Modification) != TAV_Success)
    {
        printf("presence: no modification for player2\n");
        return;
    }
    TAV_PresenceModification_SetStatus(Modification, &StatusOptions);
    TAV_PresenceModification_SetRawRichText(Modification, &TextOptions);
    TAV_PresenceModification_SetJoinInfo(Modification, &JoinOptions);
    SetOptions.PresenceModificationHandle = Modification;
    TAV_Presence_SetPresence(Presence2, &SetOptions, NULL, &OnPresenceSet);
    TAV_PresenceModification_Release(Modification);
    for (Tick = 0; Tick < 2000 && SeenStatus != TAV_PS_Away; ++Tick)
    {
        TickPlayers(Players, 2);
    }
    TAV_Platform_Release(Players[1].Platform);
    Players[1].Platform = NULL;
    printf("presence: player2's platform released\n");
    for (Tick = 0; Tick < 2000 && SeenStatus != TAV_PS_Offline; ++Tick)
    {
        TickPlayers(Players, 2);
    }
    if (SeenStatus != TAV_PS_Offline)
    {
        printf("presence: player1 never saw player2 go offline\n");
    }
    TAV_Presence_RemoveNotifyOnPresenceChanged(Presence1, Listener);
}

/* ---- Custom invites ---------------------------------------------------------------------------------------------- */

static int InviteReceived;
static int JoinAsked;
static int JoinAnswered;

static void OnInviteReceived(const TAV_CustomInvites_OnCustomInviteReceivedCallbackInfo* Info)
{
    SamplePlayer* Player = (SamplePlayer*)Info->ClientData;
    TAV_CustomInvites_FinalizeInviteOptions Options = {TAV_CUSTOMINVITES_FINALIZEINVITE_API_LATEST};
    printf("custom invites: %s received an invite: \"%s\"\n", Player->Name, Info->Payload);
    Options.TargetUserId = Info->TargetUserId;
    Options.LocalUserId = Info->LocalUserId;
    Options.CustomInviteId = Info->CustomInviteId;
    Options.ProcessingResult = TAV_Success;
    printf("custom invites: %s finalized it: %s\n", Player->Name,
           TAV_EResult_ToString(TAV_CustomInvites_FinalizeInvite(TAV_Platform_GetCustomInvitesInterface(Player->Platform),
                                                                 &Options)));
    InviteReceived = 1;
}

static void OnInviteSent(const TAV_CustomInvites_SendCustomInviteCallbackInfo* Info)
{
    printf("custom invites: player1's invite sent: %s, reached %u player(s)\n", TAV_EResult_ToString(Info->ResultCode),
           (unsigned)Info->TargetUserIdsCount);
}

static void OnJoinAccepted(const TAV_CustomInvites_AcceptRequestToJoinCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        printf("custom invites: player1 accepted: %s\n", TAV_EResult_ToString(Info->ResultCode));
    }
}

static void OnJoinRequested(const TAV_CustomInvites_RequestToJoinReceivedCallbackInfo* Info)
{
    SamplePlayer* Player = (SamplePlayer*)Info->ClientData;
    TAV_CustomInvites_AcceptRequestToJoinOptions Options = {TAV_CUSTOMINVITES_ACCEPTREQUESTTOJOIN_API_LATEST};
    printf("custom invites: %s was asked to let another player join\n", Player->Name);
    Options.LocalUserId = Info->LocalUserId;
    Options.TargetUserId = Info->TargetUserId;
    TAV_CustomInvites_AcceptRequestToJoin(TAV_Platform_GetCustomInvitesInterface(Player->Platform), &Options, NULL,
                                          &OnJoinAccepted);
    JoinAsked = 1;
}

static void OnJoinAnswered(const TAV_CustomInvites_RequestToJoinResponseReceivedCallbackInfo* Info)
{
    SamplePlayer* Player = (SamplePlayer*)Info->ClientData;
    printf("custom invites: %s's request to join was %s\n", Player->Name,
           Info->Response == TAV_RTJR_ACCEPTED ? "accepted" : "rejected");
    JoinAnswered = 1;
}

static void OnJoinSent(const TAV_CustomInvites_SendRequestToJoinCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        printf("custom invites: player2 asked to join player1: %s\n", TAV_EResult_ToString(Info->ResultCode));
    }
}

/* The account's access token logs the player's product user in through Connect (made on the first run). The
 * sample's own product user stays the one the later sections use. */
static TAV_ProductUserId ConnectPlayer(SamplePlayer* Player)
{
    const TAV_ProductUserId Kept = ConnectUser;
    TAV_ProductUserId Made;
    TAV_HConnect Connect = TAV_Platform_GetConnectInterface(Player->Platform);
    TAV_Auth_CopyUserAuthTokenOptions CopyOptions = {TAV_AUTH_COPYUSERAUTHTOKEN_API_LATEST};
    TAV_Auth_Token* Token = NULL;
    TAV_Connect_Credentials Credentials = {TAV_CONNECT_CREDENTIALS_API_LATEST};
    TAV_Connect_LoginOptions Options = {TAV_CONNECT_LOGIN_API_LATEST};
    TAV_EResult Result;
    if (TAV_Auth_CopyUserAuthToken(TAV_Platform_GetAuthInterface(Player->Platform), &CopyOptions, Player->Account,
                                   &Token) != TAV_Success)
    {
        return NULL;
    }
    Credentials.Type = TAV_ECT_VAVERAZID;
    Credentials.Token = Token->AccessToken;
    Options.Credentials = &Credentials;
    ConnectDone = 0;
    ConnectContinuance = NULL;
    TAV_Connect_Login(Connect, &Options, NULL, &OnConnectLogin);
    Result = WaitForConnect(Player->Platform);
    TAV_Auth_Token_Release(Token);
    if (Result == TAV_InvalidUser && ConnectContinuance)
    {
        TAV_Connect_CreateUserOptions CreateOptions = {TAV_CONNECT_CREATEUSER_API_LATEST};
        CreateOptions.ContinuanceToken = ConnectContinuance;
        ConnectDone = 0;
        TAV_Connect_CreateUser(Connect, &CreateOptions, NULL, &OnConnectCreateUser);
        Result = WaitForConnect(Player->Platform);
    }
    Made = Result == TAV_Success ? ConnectUser : NULL;
    ConnectUser = Kept;
    return Made;
}

/* player1 sends player2 a custom invite, which player2 prints and finalizes; then player2 asks to join player1,
 * who accepts, and player2 prints the answer. */
static void RunCustomInvitesSection(SamplePlayer* Players)
{
    TAV_ProductUserId Users[2];
    TAV_HCustomInvites Invites[2];
    TAV_NotificationId Listeners[3];
    TAV_CustomInvites_AddNotifyCustomInviteReceivedOptions ReceivedOptions = {
        TAV_CUSTOMINVITES_ADDNOTIFYCUSTOMINVITERECEIVED_API_LATEST};
    TAV_CustomInvites_AddNotifyRequestToJoinReceivedOptions AskedOptions = {
        TAV_CUSTOMINVITES_ADDNOTIFYREQUESTTOJOINRECEIVED_API_LATEST};
    TAV_CustomInvites_AddNotifyRequestToJoinResponseReceivedOptions AnsweredOptions = {
        TAV_CUSTOMINVITES_ADDNOTIFYREQUESTTOJOINRESPONSERECEIVED_API_LATEST};
    TAV_CustomInvites_SetCustomInviteOptions SetOptions = {TAV_CUSTOMINVITES_SETCUSTOMINVITE_API_LATEST};
    TAV_CustomInvites_SendCustomInviteOptions SendOptions = {TAV_CUSTOMINVITES_SENDCUSTOMINVITE_API_LATEST};
    TAV_CustomInvites_SendRequestToJoinOptions JoinOptions = {TAV_CUSTOMINVITES_SENDREQUESTTOJOIN_API_LATEST};
    int Index;
    int Tick;
    for (Index = 0; Index < 2; ++Index)
    {
        Users[Index] = ConnectPlayer(&Players[Index]);
        if (!Users[Index])
        {
            printf("custom invites: %s has no product user\n", Players[Index].Name);
            return;
        }
        Invites[Index] = TAV_Platform_GetCustomInvitesInterface(Players[Index].Platform);
    }
    Listeners[0] = TAV_CustomInvites_AddNotifyCustomInviteReceived(Invites[1], &ReceivedOptions, &Players[1],
                                                                   &OnInviteReceived);
    Listeners[1] =
        TAV_CustomInvites_AddNotifyRequestToJoinReceived(Invites[0], &AskedOptions, &Players[0], &OnJoinRequested);
    Listeners[2] = TAV_CustomInvites_AddNotifyRequestToJoinResponseReceived(Invites[1], &AnsweredOptions,
                                                                            &Players[1], &OnJoinAnswered);
    /* Both messaging channels come up within the next ticks. */
    for (Tick = 0; Tick < 300; ++Tick)
    {
        TickPlayers(Players, 2);
    }
    SetOptions.LocalUserId = Users[0];
    SetOptions.Payload = "{\"lobby\":\"north-gate\",\"mode\":\"coop\"}";
    printf("custom invites: player1 set its invite: %s\n",
           TAV_EResult_ToString(TAV_CustomInvites_SetCustomInvite(Invites[0], &SetOptions)));
    SendOptions.LocalUserId = Users[0];
    SendOptions.TargetUserIds = &Users[1];
    SendOptions.TargetUserIdsCount = 1;
    InviteReceived = 0;
    TAV_CustomInvites_SendCustomInvite(Invites[0], &SendOptions, NULL, &OnInviteSent);
    for (Tick = 0; Tick < 2000 && !InviteReceived; ++Tick)
    {
        TickPlayers(Players, 2);
    }
    JoinOptions.LocalUserId = Users[1];
    JoinOptions.TargetUserId = Users[0];
    JoinAsked = 0;
    JoinAnswered = 0;
    TAV_CustomInvites_SendRequestToJoin(Invites[1], &JoinOptions, NULL, &OnJoinSent);
    for (Tick = 0; Tick < 2000 && !JoinAnswered; ++Tick)
    {
        TickPlayers(Players, 2);
    }
    printf("custom invites: invite delivered: %s; request to join answered: %s\n", InviteReceived ? "yes" : "no",
           JoinAnswered ? "yes" : "no");
    TAV_CustomInvites_RemoveNotifyCustomInviteReceived(Invites[1], Listeners[0]);
    TAV_CustomInvites_RemoveNotifyRequestToJoinReceived(Invites[0], Listeners[1]);
    TAV_CustomInvites_RemoveNotifyRequestToJoinResponseReceived(Invites[1], Listeners[2]);
}

/* ---- Session search and registered players ----------------------------------------------------------------------- */

static int MatchDone;
static TAV_EResult MatchResult;

static void OnMatchUpdated(const TAV_Sessions_UpdateSessionCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        MatchResult = Info->ResultCode;
        MatchDone = 1;
    }
}

static void OnMatchFound(const TAV_SessionSearch_FindCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        MatchResult = Info->ResultCode;
        MatchDone = 1;
    }
}

static void OnMatchJoined(const TAV_Sessions_JoinSessionCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        MatchResult = Info->ResultCode;
        MatchDone = 1;
    }
}

static void OnMatchRegistered(const TAV_Sessions_RegisterPlayersCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        MatchResult = Info->ResultCode;
        MatchDone = 1;
    }
}

static void OnMatchDestroyed(const TAV_Sessions_DestroySessionCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        MatchResult = Info->ResultCode;
        MatchDone = 1;
    }
}

/* Ticks both players until the pending step answered; its result. */
static TAV_EResult WaitForMatch(SamplePlayer* Players)
{
    int Tick;
    for (Tick = 0; Tick < 2000 && !MatchDone; ++Tick)
    {
        TickPlayers(Players, 2);
    }
    MatchDone = 0;
    return MatchResult;
}

/* player1 creates a session with an advertised room, player2 finds it by that room and joins it, and player1
 * registers player2 and prints the registered player count. */
static void RunSessionSearchSection(SamplePlayer* Players)
{
    TAV_ProductUserId Users[2];
    TAV_HSessions Host;
    TAV_HSessions Guest;
    TAV_Sessions_CreateSessionModificationOptions CreateOptions = {TAV_SESSIONS_CREATESESSIONMODIFICATION_API_LATEST};
    TAV_Sessions_AttributeData Room = {TAV_LOBBY_ATTRIBUTEDATA_API_LATEST, "room", {0}, TAV_AT_STRING};
    TAV_SessionModification_AddAttributeOptions AttributeOptions = {TAV_SESSIONMODIFICATION_ADDATTRIBUTE_API_LATEST};
    TAV_Sessions_UpdateSessionOptions UpdateOptions = {TAV_SESSIONS_UPDATESESSION_API_LATEST};
    TAV_Sessions_CreateSessionSearchOptions SearchOptions = {TAV_SESSIONS_CREATESESSIONSEARCH_API_LATEST, 10};
    TAV_SessionSearch_SetParameterOptions ParameterOptions = {TAV_SESSIONSEARCH_SETPARAMETER_API_LATEST};
    TAV_SessionSearch_FindOptions FindOptions = {TAV_SESSIONSEARCH_FIND_API_LATEST};
    TAV_SessionSearch_GetSearchResultCountOptions CountOptions = {TAV_SESSIONSEARCH_GETSEARCHRESULTCOUNT_API_LATEST};
    TAV_SessionSearch_CopySearchResultByIndexOptions CopyOptions = {
        TAV_SESSIONSEARCH_COPYSEARCHRESULTBYINDEX_API_LATEST, 0};
    TAV_Sessions_JoinSessionOptions JoinOptions = {TAV_SESSIONS_JOINSESSION_API_LATEST};
    TAV_Sessions_RegisterPlayersOptions RegisterOptions = {TAV_SESSIONS_REGISTERPLAYERS_API_LATEST};
    TAV_Sessions_CopyActiveSessionHandleOptions ActiveOptions = {TAV_SESSIONS_COPYACTIVESESSIONHANDLE_API_LATEST};
    TAV_ActiveSession_GetRegisteredPlayerCountOptions RegisteredOptions = {
        TAV_ACTIVESESSION_GETREGISTEREDPLAYERCOUNT_API_LATEST};
    TAV_Sessions_DestroySessionOptions DestroyOptions = {TAV_SESSIONS_DESTROYSESSION_API_LATEST};
    TAV_HSessionModification Modification = NULL;
    TAV_HSessionSearch Search = NULL;
    TAV_HSessionDetails Found = NULL;
    TAV_HActiveSession Active = NULL;
    int Index;
    for (Index = 0; Index < 2; ++Index)
    {
        Users[Index] = ConnectPlayer(&Players[Index]);
        if (!Users[Index])
        {
            printf("session search: %s has no product user\n", Players[Index].Name);
            return;
        }
    }
    Host = TAV_Platform_GetSessionsInterface(Players[0].Platform);
    Guest = TAV_Platform_GetSessionsInterface(Players[1].Platform);
    CreateOptions.SessionName = "HarbourMatch";
    CreateOptions.BucketId = "sample:mode";
    CreateOptions.MaxPlayers = 4;
    CreateOptions.LocalUserId = Users[0];
    if (TAV_Sessions_CreateSessionModification(Host, &CreateOptions, &Modification) != TAV_Success)
    {
        printf("session search: no modification\n");
        return;
    }
    Room.Value.AsUtf8 = "sample-harbour-dock";
    AttributeOptions.SessionAttribute = &Room;
    AttributeOptions.AdvertisementType = TAV_SAAT_Advertise;
    TAV_SessionModification_AddAttribute(Modification, &AttributeOptions);
    UpdateOptions.SessionModificationHandle = Modification;
    TAV_Sessions_UpdateSession(Host, &UpdateOptions, NULL, &OnMatchUpdated);
    TAV_SessionModification_Release(Modification);
    printf("session search: player1 created a session: %s\n", TAV_EResult_ToString(WaitForMatch(Players)));

    TAV_Sessions_CreateSessionSearch(Guest, &SearchOptions, &Search);
    ParameterOptions.Parameter = &Room;
    ParameterOptions.ComparisonOp = TAV_CO_EQUAL;
    TAV_SessionSearch_SetParameter(Search, &ParameterOptions);
    FindOptions.LocalUserId = Users[1];
    TAV_SessionSearch_Find(Search, &FindOptions, NULL, &OnMatchFound);
    printf("session search: player2 searched by room: %s", TAV_EResult_ToString(WaitForMatch(Players)));
    printf(", %u found\n", (unsigned)TAV_SessionSearch_GetSearchResultCount(Search, &CountOptions));
    if (TAV_SessionSearch_CopySearchResultByIndex(Search, &CopyOptions, &Found) == TAV_Success)
    {
        JoinOptions.SessionName = "JoinedHarbourMatch";
        JoinOptions.SessionHandle = Found;
        JoinOptions.LocalUserId = Users[1];
        TAV_Sessions_JoinSession(Guest, &JoinOptions, NULL, &OnMatchJoined);
        printf("session search: player2 joined: %s\n", TAV_EResult_ToString(WaitForMatch(Players)));
        TAV_SessionDetails_Release(Found);
    }
    TAV_SessionSearch_Release(Search);

    RegisterOptions.SessionName = "HarbourMatch";
    RegisterOptions.PlayersToRegister = &Users[1];
    RegisterOptions.PlayersToRegisterCount = 1;
    TAV_Sessions_RegisterPlayers(Host, &RegisterOptions, NULL, &OnMatchRegistered);
    printf("session search: player1 registered player2: %s\n", TAV_EResult_ToString(WaitForMatch(Players)));
    ActiveOptions.SessionName = "HarbourMatch";
    if (TAV_Sessions_CopyActiveSessionHandle(Host, &ActiveOptions, &Active) == TAV_Success)
    {
        printf("session search: registered players: %u\n",
               (unsigned)TAV_ActiveSession_GetRegisteredPlayerCount(Active, &RegisteredOptions));
        TAV_ActiveSession_Release(Active);
    }
    DestroyOptions.SessionName = "JoinedHarbourMatch";
    TAV_Sessions_DestroySession(Guest, &DestroyOptions, NULL, &OnMatchDestroyed);
    WaitForMatch(Players);
    DestroyOptions.SessionName = "HarbourMatch";
    TAV_Sessions_DestroySession(Host, &DestroyOptions, NULL, &OnMatchDestroyed);
    printf("session search: player1 destroyed the session: %s\n", TAV_EResult_ToString(WaitForMatch(Players)));
}

/* ---- Lobby search --------------------------------------------------------------------------------------------- */

static int LobbyStepDone;
static TAV_EResult LobbyStepResult;
static char SearchLobbyId[64];

static void OnLobbyStep(const TAV_Lobby_CreateLobbyCallbackInfo* Info)
{
    LobbyStepResult = Info->ResultCode;
    if (Info->LobbyId)
    {
        snprintf(SearchLobbyId, sizeof SearchLobbyId, "%s", Info->LobbyId);
    }
    LobbyStepDone = 1;
}

static void OnLobbyFound(const TAV_LobbySearch_FindCallbackInfo* Info)
{
    if (TAV_EResult_IsOperationComplete(Info->ResultCode))
    {
        LobbyStepResult = Info->ResultCode;
        LobbyStepDone = 1;
    }
}

/* Ticks both players until the pending lobby step answered; its result. */
static TAV_EResult WaitForLobbyStep(SamplePlayer* Players)
{
    int Tick;
    for (Tick = 0; Tick < 2000 && !LobbyStepDone; ++Tick)
    {
        TickPlayers(Players, 2);
    }
    if (!LobbyStepDone)
    {
        return TAV_TimedOut;
    }
    LobbyStepDone = 0;
    return LobbyStepResult;
}

/* The owner sets the lobby's "map" attribute. */
static TAV_EResult SetLobbyMap(SamplePlayer* Players, TAV_HLobby Lobby, TAV_ProductUserId Owner, const char* Map)
{
    TAV_Lobby_UpdateLobbyModificationOptions ModifyOptions = {TAV_LOBBY_UPDATELOBBYMODIFICATION_API_LATEST};
    TAV_Lobby_UpdateLobbyOptions UpdateOptions = {TAV_LOBBY_UPDATELOBBY_API_LATEST};
    TAV_Lobby_AttributeData Data = {TAV_LOBBY_ATTRIBUTEDATA_API_LATEST, "map", {0}, TAV_AT_STRING};
    TAV_LobbyModification_AddAttributeOptions AddOptions = {TAV_LOBBYMODIFICATION_ADDATTRIBUTE_API_LATEST, NULL,
                                                            TAV_LAT_PUBLIC};
    TAV_HLobbyModification Modification = NULL;
    TAV_EResult Result;
    ModifyOptions.LocalUserId = Owner;
    ModifyOptions.LobbyId = SearchLobbyId;
    if (TAV_Lobby_UpdateLobbyModification(Lobby, &ModifyOptions, &Modification) != TAV_Success)
    {
        return TAV_NotFound;
    }
    Data.Value.AsUtf8 = Map;
    AddOptions.Attribute = &Data;
    TAV_LobbyModification_AddAttribute(Modification, &AddOptions);
    UpdateOptions.LobbyModificationHandle = Modification;
    TAV_Lobby_UpdateLobby(Lobby, &UpdateOptions, NULL, &OnLobbyStep);
    Result = WaitForLobbyStep(Players);
    TAV_LobbyModification_Release(Modification);
    return Result;
}

/* What a player's own LobbyDetails handle of the lobby reads as "map". */
static void PrintLobbyMap(const char* Who, TAV_HLobby Lobby, TAV_ProductUserId User)
{
    TAV_Lobby_CopyLobbyDetailsHandleOptions CopyOptions = {TAV_LOBBY_COPYLOBBYDETAILSHANDLE_API_LATEST};
    TAV_LobbyDetails_CopyAttributeByKeyOptions KeyOptions = {TAV_LOBBYDETAILS_COPYATTRIBUTEBYKEY_API_LATEST, "map"};
    TAV_HLobbyDetails Details = NULL;
    TAV_Lobby_Attribute* Attribute = NULL;
    CopyOptions.LobbyId = SearchLobbyId;
    CopyOptions.LocalUserId = User;
    if (TAV_Lobby_CopyLobbyDetailsHandle(Lobby, &CopyOptions, &Details) != TAV_Success)
    {
        printf("lobby search: %s holds no details of the lobby\n", Who);
        return;
    }
    if (TAV_LobbyDetails_CopyAttributeByKey(Details, &KeyOptions, &Attribute) == TAV_Success)
    {
        printf("lobby search: %s reads map = %s\n", Who, Attribute->Data->Value.AsUtf8);
        TAV_Lobby_Attribute_Release(Attribute);
    }
    else
    {
        printf("lobby search: %s reads no map\n", Who);
    }
    TAV_LobbyDetails_Release(Details);
}

/* player1 creates an advertised lobby in a bucket with a "map" attribute, player2 finds it by bucket and map and
 * joins from the result, player1 changes the map, and both print it from their own LobbyDetails handles. */
static void RunLobbySearchSection(SamplePlayer* Players)
{
    TAV_ProductUserId Users[2];
    TAV_HLobby Host;
    TAV_HLobby Guest;
    TAV_Lobby_CreateLobbyOptions CreateOptions = {TAV_LOBBY_CREATELOBBY_API_LATEST};
    TAV_Lobby_CreateLobbySearchOptions SearchOptions = {TAV_LOBBY_CREATELOBBYSEARCH_API_LATEST, 10};
    TAV_Lobby_AttributeData Bucket = {TAV_LOBBY_ATTRIBUTEDATA_API_LATEST, "bucket", {0}, TAV_AT_STRING};
    TAV_Lobby_AttributeData Map = {TAV_LOBBY_ATTRIBUTEDATA_API_LATEST, "map", {0}, TAV_AT_STRING};
    TAV_LobbySearch_SetParameterOptions ParameterOptions = {TAV_LOBBYSEARCH_SETPARAMETER_API_LATEST, NULL,
                                                            TAV_CO_EQUAL};
    TAV_LobbySearch_FindOptions FindOptions = {TAV_LOBBYSEARCH_FIND_API_LATEST};
    TAV_LobbySearch_GetSearchResultCountOptions CountOptions = {TAV_LOBBYSEARCH_GETSEARCHRESULTCOUNT_API_LATEST};
    TAV_LobbySearch_CopySearchResultByIndexOptions CopyOptions = {TAV_LOBBYSEARCH_COPYSEARCHRESULTBYINDEX_API_LATEST,
                                                                   0};
    TAV_Lobby_JoinLobbyOptions JoinOptions = {TAV_LOBBY_JOINLOBBY_API_LATEST};
    TAV_Lobby_LeaveLobbyOptions LeaveOptions = {TAV_LOBBY_LEAVELOBBY_API_LATEST};
    TAV_Lobby_DestroyLobbyOptions DestroyOptions = {TAV_LOBBY_DESTROYLOBBY_API_LATEST};
    TAV_HLobbySearch Search = NULL;
    TAV_HLobbyDetails Found = NULL;
    int Index;
    for (Index = 0; Index < 2; ++Index)
    {
        Users[Index] = ConnectPlayer(&Players[Index]);
        if (!Users[Index])
        {
            printf("lobby search: %s has no product user\n", Players[Index].Name);
            return;
        }
    }
    Host = TAV_Platform_GetLobbyInterface(Players[0].Platform);
    Guest = TAV_Platform_GetLobbyInterface(Players[1].Platform);
    CreateOptions.LocalUserId = Users[0];
    CreateOptions.MaxMembers = 4;
    CreateOptions.PermissionLevel = TAV_LPL_PUBLICADVERTISED;
    CreateOptions.bInvitesAllowed = 1;
    CreateOptions.BucketId = "sample:lobbies";
    TAV_Lobby_CreateLobby(Host, &CreateOptions, NULL, &OnLobbyStep);
    printf("lobby search: player1 created a lobby: %s\n", TAV_EResult_ToString(WaitForLobbyStep(Players)));
    printf("lobby search: player1 set map: %s\n", TAV_EResult_ToString(SetLobbyMap(Players, Host, Users[0], "harbour")));

    TAV_Lobby_CreateLobbySearch(Guest, &SearchOptions, &Search);
    Bucket.Value.AsUtf8 = "sample:lobbies";
    ParameterOptions.Parameter = &Bucket;
    TAV_LobbySearch_SetParameter(Search, &ParameterOptions);
    Map.Value.AsUtf8 = "harbour";
    ParameterOptions.Parameter = &Map;
    TAV_LobbySearch_SetParameter(Search, &ParameterOptions);
    FindOptions.LocalUserId = Users[1];
    TAV_LobbySearch_Find(Search, &FindOptions, NULL, &OnLobbyFound);
    printf("lobby search: player2 searched by bucket and map: %s", TAV_EResult_ToString(WaitForLobbyStep(Players)));
    printf(", %u found\n", (unsigned)TAV_LobbySearch_GetSearchResultCount(Search, &CountOptions));
    if (TAV_LobbySearch_CopySearchResultByIndex(Search, &CopyOptions, &Found) == TAV_Success)
    {
        JoinOptions.LobbyDetailsHandle = Found;
        JoinOptions.LocalUserId = Users[1];
        TAV_Lobby_JoinLobby(Guest, &JoinOptions, NULL, &OnLobbyStep);
        printf("lobby search: player2 joined: %s\n", TAV_EResult_ToString(WaitForLobbyStep(Players)));
        TAV_LobbyDetails_Release(Found);
    }
    TAV_LobbySearch_Release(Search);

    printf("lobby search: player1 changed map: %s\n",
           TAV_EResult_ToString(SetLobbyMap(Players, Host, Users[0], "lighthouse")));
    /* player2 hears of the change over its lobby connection; a few ticks let it arrive. */
    for (Index = 0; Index < 50; ++Index)
    {
        TickPlayers(Players, 2);
    }
    PrintLobbyMap("player1", Host, Users[0]);
    PrintLobbyMap("player2", Guest, Users[1]);

    LeaveOptions.LocalUserId = Users[1];
    LeaveOptions.LobbyId = SearchLobbyId;
    TAV_Lobby_LeaveLobby(Guest, &LeaveOptions, NULL, &OnLobbyStep);
    printf("lobby search: player2 left: %s\n", TAV_EResult_ToString(WaitForLobbyStep(Players)));
    DestroyOptions.LocalUserId = Users[0];
    DestroyOptions.LobbyId = SearchLobbyId;
    TAV_Lobby_DestroyLobby(Host, &DestroyOptions, NULL, &OnLobbyStep);
    printf("lobby search: player1 destroyed the lobby: %s\n", TAV_EResult_ToString(WaitForLobbyStep(Players)));
}

/* ---- P2P -------------------------------------------------------------------------------------------------------- */

static const char* ConnectionTypeName(TAV_EConnectionEstablishedType Type)
{
    return Type == TAV_CET_NewConnection ? "new connection" : Type == TAV_CET_Reconnection ? "reconnection" : "?";
}

static const char* NetworkTypeName(TAV_ENetworkConnectionType Type)
{
    static const char* const Names[] = {"no connection", "direct", "relayed"};
    return Type >= 0 && Type <= 2 ? Names[Type] : "?";
}

static const char* NatTypeName(TAV_ENatType Type)
{
    static const char* const Names[] = {"Unknown", "Open", "Moderate", "Strict"};
    return Type >= 0 && Type <= 3 ? Names[Type] : "?";
}

/* What player2's listeners heard. */
typedef struct P2PEars
{
    TAV_HP2P Handle;
    int bEstablished;
    TAV_EConnectionEstablishedType ConnectionType;
    TAV_ENetworkConnectionType NetworkType;
} P2PEars;

static void OnP2PRequest(const TAV_P2P_PeerConnectionRequestInfo* Info)
{
    P2PEars* Ears = (P2PEars*)Info->ClientData;
    TAV_P2P_AcceptConnectionOptions Accept = {TAV_P2P_ACCEPTCONNECTION_API_LATEST, Info->LocalUserId,
                                              Info->RemoteUserId, Info->SocketId};
    printf("p2p: player2 accepts player1's request on socket %s: %s\n", Info->SocketId->Name,
           TAV_EResult_ToString(TAV_P2P_AcceptConnection(Ears->Handle, &Accept)));
}

static void OnP2PEstablished(const TAV_P2P_PeerConnectionEstablishedInfo* Info)
{
    P2PEars* Ears = (P2PEars*)Info->ClientData;
    Ears->bEstablished = 1;
    Ears->ConnectionType = Info->ConnectionType;
    Ears->NetworkType = Info->NetworkType;
}

static int NatDone;
static TAV_EResult NatResult;
static TAV_ENatType NatType;

static void OnNatType(const TAV_P2P_QueryNATTypeInfo* Info)
{
    NatDone = 1;
    NatResult = Info->ResultCode;
    NatType = Info->NATType;
}

/* player1 sends "hello" to player2 on socket "Game"; player2's listener accepts the request, and player2 prints the
 * packet with how the connection was made. Then player1 asks for its NAT type and closes the connection. */
static void RunP2PSection(SamplePlayer* Players)
{
    TAV_ProductUserId Users[2];
    TAV_HP2P Sender;
    TAV_HP2P Receiver;
    TAV_P2P_SocketId Game = {TAV_P2P_SOCKETID_API_LATEST, "Game"};
    TAV_P2P_AddNotifyPeerConnectionRequestOptions RequestOptions = {
        TAV_P2P_ADDNOTIFYPEERCONNECTIONREQUEST_API_LATEST};
    TAV_P2P_AddNotifyPeerConnectionEstablishedOptions EstablishedOptions = {
        TAV_P2P_ADDNOTIFYPEERCONNECTIONESTABLISHED_API_LATEST};
    TAV_P2P_SendPacketOptions SendOptions = {TAV_P2P_SENDPACKET_API_LATEST};
    TAV_P2P_ReceivePacketOptions ReceiveOptions = {TAV_P2P_RECEIVEPACKET_API_LATEST};
    TAV_P2P_QueryNATTypeOptions NatOptions = {TAV_P2P_QUERYNATTYPE_API_LATEST};
    TAV_P2P_CloseConnectionOptions CloseOptions = {TAV_P2P_CLOSECONNECTION_API_LATEST};
    P2PEars Ears = {NULL, 0, 0, 0};
    TAV_NotificationId RequestId;
    TAV_NotificationId EstablishedId;
    TAV_ProductUserId From = NULL;
    TAV_P2P_SocketId FromSocket;
    uint8_t Channel = 0;
    char Data[64];
    uint32_t Length = 0;
    int Received = 0;
    int Tick;
    int Index;
    for (Index = 0; Index < 2; ++Index)
    {
        Users[Index] = ConnectPlayer(&Players[Index]);
        if (!Users[Index])
        {
            printf("p2p: %s has no product user\n", Players[Index].Name);
            return;
        }
    }
    Sender = TAV_Platform_GetP2PInterface(Players[0].Platform);
    Receiver = TAV_Platform_GetP2PInterface(Players[1].Platform);
    Ears.Handle = Receiver;
    RequestOptions.LocalUserId = Users[1];
    RequestOptions.SocketId = &Game;
    RequestId = TAV_P2P_AddNotifyPeerConnectionRequest(Receiver, &RequestOptions, &Ears, &OnP2PRequest);
    EstablishedOptions.LocalUserId = Users[1];
    EstablishedOptions.SocketId = &Game;
    EstablishedId = TAV_P2P_AddNotifyPeerConnectionEstablished(Receiver, &EstablishedOptions, &Ears, &OnP2PEstablished);

    SendOptions.LocalUserId = Users[0];
    SendOptions.RemoteUserId = Users[1];
    SendOptions.SocketId = &Game;
    SendOptions.Channel = 0;
    SendOptions.DataLengthBytes = 5;
    SendOptions.Data = "hello";
    SendOptions.bQueueUntilConnected = 1;
    SendOptions.Reliability = TAV_PR_ReliableOrdered;
    printf("p2p: player1 sends \"hello\" on socket Game: %s\n",
           TAV_EResult_ToString(TAV_P2P_SendPacket(Sender, &SendOptions)));
    ReceiveOptions.LocalUserId = Users[1];
    ReceiveOptions.OutBufferSizeBytes = sizeof(Data) - 1;
    for (Tick = 0; Tick < 3000 && !Received; ++Tick)
    {
        TickPlayers(Players, 2);
        Received = TAV_P2P_ReceivePacket(Receiver, &ReceiveOptions, &From, &FromSocket, &Channel, Data, &Length) ==
                   TAV_Success;
    }
    if (Received)
    {
        Data[Length] = '\0';
        printf("p2p: player2 received \"%s\" from %s on socket %s, channel %u (%s, %s)\n", Data,
               From == Users[0] ? "player1" : "another user", FromSocket.Name, (unsigned)Channel,
               Ears.bEstablished ? ConnectionTypeName(Ears.ConnectionType) : "not established",
               Ears.bEstablished ? NetworkTypeName(Ears.NetworkType) : "-");
    }
    else
    {
        printf("p2p: player2 received nothing\n");
    }

    NatDone = 0;
    TAV_P2P_QueryNATType(Sender, &NatOptions, NULL, &OnNatType);
    for (Tick = 0; Tick < 3000 && !NatDone; ++Tick)
    {
        TickPlayers(Players, 2);
    }
    printf("p2p: player1's NAT type: %s (%s)\n", NatDone ? NatTypeName(NatType) : "?",
           NatDone ? TAV_EResult_ToString(NatResult) : "no answer");

    CloseOptions.LocalUserId = Users[0];
    CloseOptions.RemoteUserId = Users[1];
    CloseOptions.SocketId = &Game;
    printf("p2p: player1 closes the connection: %s\n",
           TAV_EResult_ToString(TAV_P2P_CloseConnection(Sender, &CloseOptions)));
    TAV_P2P_RemoveNotifyPeerConnectionRequest(Receiver, RequestId);
    TAV_P2P_RemoveNotifyPeerConnectionEstablished(Receiver, EstablishedId);
}

/* Two players on two platforms: the backend's sample scenario has player1 invite player2 and player2 accept once
 * both are connected; both hear every step live, then player1's friend list is read. */
static void RunFriendsSection(const TAV_Platform_Options* Options, const char* Password1, const char* Password2)
{
    SamplePlayer Players[2] = {{"player1", NULL, NULL, 0}, {"player2", NULL, NULL, 0}};
    const char* Passwords[2] = {Password1, Password2};
    TAV_NotificationId Listeners[2] = {0, 0};
    TAV_Friends_AddNotifyFriendsUpdateOptions NotifyOptions = {TAV_FRIENDS_ADDNOTIFYFRIENDSUPDATE_API_LATEST};
    int Index;
    int Tick;
    for (Index = 0; Index < 2; ++Index)
    {
        TAV_EResult Result;
        Players[Index].Platform = TAV_Platform_Create(Options);
        if (!Players[Index].Platform)
        {
            printf("friends: no platform for %s\n", Players[Index].Name);
            break;
        }
        /* The platform's product configuration (with the push address) arrives within its first ticks. */
        for (Tick = 0; Tick < 100; ++Tick)
        {
            TickPlayers(Players, 2);
        }
        Result = LogIn(Players[Index].Platform, TAV_LCT_Password, Players[Index].Name, Passwords[Index]);
        printf("friends: %s logged in: %s\n", Players[Index].Name, TAV_EResult_ToString(Result));
        if (Result != TAV_Success)
        {
            break;
        }
        Players[Index].Account = LoginAccount;
        Listeners[Index] = TAV_Friends_AddNotifyFriendsUpdate(TAV_Platform_GetFriendsInterface(Players[Index].Platform),
                                                              &NotifyOptions, &Players[Index], &OnFriendsUpdate);
    }
    if (Players[1].Account)
    {
        for (Tick = 0; Tick < 3000 && !(Players[0].bHasFriend && Players[1].bHasFriend); ++Tick)
        {
            TickPlayers(Players, 2);
        }
        printf("friends: both players are friends: %s\n",
               Players[0].bHasFriend && Players[1].bHasFriend ? "yes" : "no");
    }
    if (Players[0].Account)
    {
        TAV_HFriends Friends = TAV_Platform_GetFriendsInterface(Players[0].Platform);
        TAV_Friends_QueryFriendsOptions QueryOptions = {TAV_FRIENDS_QUERYFRIENDS_API_LATEST, Players[0].Account};
        TAV_Friends_GetFriendsCountOptions CountOptions = {TAV_FRIENDS_GETFRIENDSCOUNT_API_LATEST, Players[0].Account};
        int32_t Count;
        FriendsQueryDone = 0;
        TAV_Friends_QueryFriends(Friends, &QueryOptions, NULL, &OnQueryFriends);
        for (Tick = 0; Tick < 2000 && !FriendsQueryDone; ++Tick)
        {
            TickPlayers(Players, 2);
        }
        printf("friends: player1's query: %s\n",
               FriendsQueryDone ? TAV_EResult_ToString(FriendsQueryResult) : "no answer");
        Count = TAV_Friends_GetFriendsCount(Friends, &CountOptions);
        printf("friends: player1's friend list has %d entries\n", (int)Count);
        for (Index = 0; Index < Count; ++Index)
        {
            TAV_Friends_GetFriendAtIndexOptions AtOptions = {TAV_FRIENDS_GETFRIENDATINDEX_API_LATEST,
                                                             Players[0].Account, Index};
            TAV_Friends_GetStatusOptions StatusOptions = {TAV_FRIENDS_GETSTATUS_API_LATEST, Players[0].Account, NULL};
            char Target[16];
            StatusOptions.TargetUserId = TAV_Friends_GetFriendAtIndex(Friends, &AtOptions);
            ShortId(StatusOptions.TargetUserId, Target, sizeof(Target));
            printf("friends:   %d: %s (%s)\n", (int)Index, Target,
                   RelationName(TAV_Friends_GetStatus(Friends, &StatusOptions)));
        }
    }
    if (Players[0].Account && Players[1].Account)
    {
        RunCustomInvitesSection(Players);
        RunSessionSearchSection(Players);
        RunLobbySearchSection(Players);
        RunP2PSection(Players);
    }
    if (Players[0].bHasFriend && Players[1].bHasFriend)
    {
        RunPresenceSection(Players);
    }
    for (Index = 0; Index < 2; ++Index)
    {
        if (Players[Index].Platform)
        {
            TAV_Friends_RemoveNotifyFriendsUpdate(TAV_Platform_GetFriendsInterface(Players[Index].Platform),
                                                  Listeners[Index]);
            TAV_Platform_Release(Players[Index].Platform);
        }
    }
}

/* ---- Analytics ------------------------------------------------------------------------------------------------- */

static int CountOccurrences(const char* Text, const char* Needle)
{
    int Found = 0;
    const char* At = Text;
    while ((At = strstr(At, Needle)) != NULL)
    {
        ++Found;
        At += strlen(Needle);
    }
    return Found;
}

/* What the backend's analytics sink received, once the platform's release has sent its final uploads. Read with
 * curl, started directly (no shell), so the URL is only ever an argument. */
static void PrintAnalyticsSummary(const char* BackendUrl)
{
    char Url[512];
    char Chunk[4096];
    char* Text = NULL;
    size_t Size = 0;
    ssize_t Read;
    int Pipe[2];
    pid_t Child;
    const char* Certificates = getenv("SSL_CERT_FILE");
    if (snprintf(Url, sizeof(Url), "%s/control/analytics", BackendUrl) >= (int)sizeof(Url) || pipe(Pipe) != 0)
    {
        return;
    }
    Child = fork();
    if (Child == 0)
    {
        dup2(Pipe[1], STDOUT_FILENO);
        close(Pipe[0]);
        close(Pipe[1]);
        if (Certificates)
        {
            execlp("curl", "curl", "-s", "--cacert", Certificates, Url, (char*)NULL);
        }
        else
        {
            execlp("curl", "curl", "-s", Url, (char*)NULL);
        }
        _exit(127);
    }
    close(Pipe[1]);
    while (Child > 0 && (Read = read(Pipe[0], Chunk, sizeof(Chunk))) > 0)
    {
        char* Grown = realloc(Text, Size + (size_t)Read + 1);
        if (!Grown)
        {
            break;
        }
        Text = Grown;
        memcpy(Text + Size, Chunk, (size_t)Read);
        Size += (size_t)Read;
        Text[Size] = '\0';
    }
    close(Pipe[0]);
    if (Child > 0)
    {
        waitpid(Child, NULL, 0);
    }
    if (Text)
    {
        printf("analytics: %d events, %d UsageMetric\n", CountOccurrences(Text, "\"EventName\": \""),
               CountOccurrences(Text, "\"EventName\": \"UsageMetric\""));
    }
    else
    {
        printf("analytics: the sink could not be read\n");
    }
    free(Text);
}

int main(int Count, char** Arguments)
{
    const uint8_t Bytes[] = {0x0A, 0xFF, 0x42};
    char Hex[16];
    uint32_t HexLength = sizeof(Hex);
    TAV_EResult Result;
    TAV_InitializeOptions Options = {0};
    TAV_Platform_Options PlatformOptions = {0};
    TAV_HPlatform Platform;
    int Tick;
    const char* BackendUrl = FindBackendUrl(Count, Arguments);
    const struct timespec TickPause = {0, 10 * 1000 * 1000};

    printf("TAV SDK sample\n");
    printf("library version: %s\n", TAV_GetVersion());
    printf("result %d is %s; operation complete: %d\n", (int)TAV_Auth_PinGrantCode,
           TAV_EResult_ToString(TAV_Auth_PinGrantCode), (int)TAV_EResult_IsOperationComplete(TAV_Auth_PinGrantCode));
    printf("network status 2 is %s\n", TAV_ENetworkStatus_ToString(TAV_NS_Online));

    Result = TAV_ByteArray_ToString(Bytes, sizeof(Bytes), Hex, &HexLength);
    printf("bytes as text: %s (%s, length %u)\n", Result == TAV_Success ? Hex : "-", TAV_EResult_ToString(Result),
           (unsigned)HexLength);

    /* Logging answers TAV_NotConfigured until the library is initialised. */
    Result = TAV_Logging_SetLogLevel(TAV_LC_ALL_CATEGORIES, 400);
    printf("set log level before initialisation: %s\n", TAV_EResult_ToString(Result));

    Options.ApiVersion = TAV_INITIALIZE_API_LATEST;
    Options.ProductName = "TAV Sample";
    Options.ProductVersion = "1.0";
    Result = TAV_Initialize(&Options);
    printf("initialise: %s\n", TAV_EResult_ToString(Result));
    if (Result == TAV_Success)
    {
        printf("log callback: %s\n", TAV_EResult_ToString(TAV_Logging_SetCallback(&OnLog)));
        printf("set log level: %s\n", TAV_EResult_ToString(TAV_Logging_SetLogLevel(TAV_LC_ALL_CATEGORIES, 400)));
        printf("initialise again: %s\n", TAV_EResult_ToString(TAV_Initialize(&Options)));

        /* A platform: its boot lines arrive through the log callback. */
        PlatformOptions.ApiVersion = TAV_PLATFORM_OPTIONS_API_LATEST;
        PlatformOptions.ProductId = "sample-product";
        PlatformOptions.SandboxId = "sample-sandbox";
        PlatformOptions.DeploymentId = "sample-deployment";
        PlatformOptions.ClientCredentials.ClientId = "sample-client";
        PlatformOptions.ClientCredentials.ClientSecret = "sample-secret";
        /* Player data and title storage need a key for their local caches and the directory they live in; the
         * title files are published sealed with the same key. */
        PlatformOptions.EncryptionKey = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
        PlatformOptions.CacheDirectory = FindArgument(Count, Arguments, "CacheDir=");
        SampleCacheDirectory = PlatformOptions.CacheDirectory;
        Platform = TAV_Platform_Create(&PlatformOptions);
        printf("platform created: %s\n", Platform ? "yes" : "no");
        if (Platform)
        {
            for (Tick = 0; Tick < 3; ++Tick)
            {
                TAV_Platform_Tick(Platform);
            }
            printf("ticked 3 times\n");
            if (BackendUrl)
            {
                /* The SDK fetches its remote configuration from the backend inside the ticks: at most 20 s. */
                for (Tick = 0; Tick < 2000 && AppliedWatermark < 0; ++Tick)
                {
                    TAV_Platform_Tick(Platform);
                    nanosleep(&TickPause, NULL);
                }
                if (AppliedWatermark >= 0)
                {
                    printf("SDK configuration applied: watermark %lld from %s\n", AppliedWatermark, BackendUrl);
                }
                else
                {
                    printf("SDK configuration not applied from %s\n", BackendUrl);
                }
                RunLoginSection(Platform, FindArgument(Count, Arguments, "DemoUser="),
                                FindArgument(Count, Arguments, "DemoPassword="));
                RunConnectSection(Platform);
                RunEcomSection(Platform);
                if (LoginAccount && FindArgument(Count, Arguments, "LookupUser="))
                {
                    RunUserInfoSection(Platform, FindArgument(Count, Arguments, "LookupUser="));
                }
                if (FindArgument(Count, Arguments, "Player1Password=") &&
                    FindArgument(Count, Arguments, "Player2Password="))
                {
                    RunFriendsSection(&PlatformOptions, FindArgument(Count, Arguments, "Player1Password="),
                                      FindArgument(Count, Arguments, "Player2Password="));
                }
                RunAchievementsSection(Platform);
                RunProgressionSection(Platform);
                RunRanksSection(Platform);
                RunSessionsSection(Platform);
                RunLobbySection(Platform);
                RunStorageSection(Platform);
                RunTitleStorageSection(Platform);
            }
            printf("application status: %s\n",
                   TAV_EApplicationStatus_ToString(TAV_Platform_GetApplicationStatus(Platform)));
            printf("network status: %s\n", TAV_ENetworkStatus_ToString(TAV_Platform_GetNetworkStatus(Platform)));
        }
        TAV_Platform_Release(Platform);
        printf("platform released\n");
        if (Platform && BackendUrl)
        {
            PrintAnalyticsSummary(BackendUrl);
        }
        RunAudioSection();
        printf("shut down: %s\n", TAV_EResult_ToString(TAV_Shutdown()));
        printf("shut down again: %s\n", TAV_EResult_ToString(TAV_Shutdown()));
    }
    printf("done\n");
    return 0;
}
