/// \file Vell::Tarnwick::FConnectClient, the platform's Connect component: the client's own token and the product
/// users' tokens with their upkeep on the tick, the login-status and auth-expiration notifications, product-user
/// login, creation and linking, and the check every component makes before acting for a product user.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/Relocatable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/SortedMap.h"
#include "Core/Containers/WideString.h"
#include "Core/Crypto/JsonWebKeySet.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/UsageMetrics/UsageOutcome.h"
#include "Sdk/Services/Auth/IdTokenVerification.h"
#include "Sdk/Services/Auth/PersistentCredentialStore.h"
#include "Sdk/WebApi/Runtime/HttpComponentCommon.h"
#include "Sdk/WebApi/Runtime/RetryBackoff.h"
#include "Sdk/WebApi/TAVAuth/TAVAuthWebApi.h"
#include "tav_connect.h"

class FVaveRazidPlatform;

namespace Vell::Tarnwick
{
enum class EConnectTokenState : uint8
{
    None = 0,
    Valid = 1,
    Pending = 2,
    Invalid = 3,
};
} // namespace Vell::Tarnwick

// What other components read of Connect's client token: Valid while it can be used, even during a refresh.
struct FConnectClientCredential
{
    TAV_BITWISE_RELOCATABLE;
    Vell::Tarnwick::EConnectTokenState State = Vell::Tarnwick::EConnectTokenState::None;
    FWideString AccessToken;
};

// One product user's login as other components read it: the token and its seconds left.
struct FConnectLoginState
{
    TAV_BITWISE_RELOCATABLE;
    FWideString AccessToken;
    double Expiry = 0.0;
};

namespace Vell::Tarnwick
{

// Features the backend enables for this client (the client token's "features").
enum class EConnectClientFeature : uint8
{
    Achievements = 0,
    Leaderboards = 1,
    Stats = 2,
};

// The client's token (kind 0) or a product user's (kind 1). Game thread only.
struct FConnectAuthToken
{
    TAV_BITWISE_RELOCATABLE;
    double Lifetime = 0.0;
    TAVAuthWebApi::FTokenGrantResponse Response;
    uint8 Kind = 0;
    EConnectTokenState State = EConnectTokenState::None;
    TArray<uint8> Features;
    bool bExpirationNotified = false;
    FProductUserId OrganizationUserId;
    FProductUserId ProductUserId;

    // Valid when the access token has text and expires_in is positive, else Invalid; features parsed.
    static FConnectAuthToken FromResponse(const TAVAuthWebApi::FTokenGrantResponse& Response, uint8 Kind);
    static FConnectAuthToken FromUserResponse(const TAVAuthWebApi::FTokenGrantResponse& Response)
    {
        return FromResponse(Response, 1);
    }
    bool HasLifetime() const { return !Response.AccessToken.IsEmpty() && Lifetime > 0.0; }
    // The response's feature strings joined by blanks; empty without a live token or a "features" list.
    FWideString GetFeaturesString() const;
};

// The feature a "features" string names (ASCII letters caseless); unset for any other string.
TOptionalValue<EConnectClientFeature> ParseClientFeature(const FWideString& Text);

// A continuance token handed to the game; the game's handle is the address of ContinuationToken.
struct FContinuanceToken
{
    FWideString ContinuationToken;
    TOptionalValue<FVellAccountId> AccountId;
    TOptionalValue<FWideString> ExternalAccount;

    TAV_ContinuanceToken GetHandle() const
    {
        return reinterpret_cast<TAV_ContinuanceToken>(const_cast<FWideString*>(&ContinuationToken));
    }
};

// The model a device id is created for: one leading double quote dropped, and a trailing one when two or more
// characters are left, then white space trimmed (the core's table, never the locale), then 64 UTF-16 units kept.
FWideString NormalizeDeviceModel(const char* Utf8Model);

// URL-safe Base64 of a fresh GUID, 22 characters.
FWideString GenerateNonce();

// The section "ConnectClient".
struct FConnectClientConfig
{
    int32 MaxProductUserIdMappingsQueryUserIds = 128;
    float MinProductUserIdMappingsUpdateTimeInSeconds = 300.0f;
    double RefreshTokenThreshold = 90.0;
    int32 MaxParallelTasksInFlight = 3;
    int32 MaxParalellSubTasks = 50;
};

class FConnectClient;

// Single external-id lookups waiting to go out, merged into one account search per account type and local user
// with at most one search of a type in flight. Game thread only; shared by the component and its searches'
// completions (which hold it weakly, so lookups still waiting when the component shuts down are dropped).
class FPendingExternalIdQueue : public TSharedSelf<FPendingExternalIdQueue>
{
public:
    using FCompletion = TCallable<void(TAV_EResult)>;
    struct FRequest
    {
        TAV_BITWISE_RELOCATABLE;
        FProductUserId LocalUser;
        FWideString ExternalId;
        FCompletion Completion;
    };

    void Add(int32 AccountType, FRequest&& Request)
    {
        Entries.FindOrInsert(AccountType).Waiting.Add(std::move(Request));
    }
    // Sends one batch of every account type with waiting lookups and none in flight.
    void Tick(FConnectClient& Connect);
    bool IsInFlight(int32 AccountType) const
    {
        const FEntry* Entry = Entries.Find(AccountType);
        return Entry && Entry->bInFlight;
    }

private:
    struct FEntry
    {
        TAV_BITWISE_RELOCATABLE;
        TArray<FRequest> Waiting;
        bool bInFlight = false;
    };
    void SendBatch(FConnectClient& Connect, int32 AccountType);

    THashMap<int32, FEntry> Entries;
};

/// Game thread only. Created by the platform's factory; completions and listeners hold it weakly.
class FConnectClient final : public FHttpCompomentCommon,
                             public FProductUserLoginState,
                             public TSharedSelf<FConnectClient>
{
public:
    // What the usage of its exports counts under.
    static constexpr const char16_t* UsageComponent = u"ConnectClient";

    // ---- What the platform frame reads (ConnectLoginState.cpp) ---------------------------------------------------
    bool GetClientAccessToken(FWideString& OutAccessToken) const override;
    bool GetProductUserAccessToken(FProductUserId User, FWideString& OutAccessToken) const override;
    FVellAccountId GetProductUserLinkedAccount(FProductUserId User) const override;
    void CopyLoggedInProductUsers(TArray<FProductUserId>& OutUsers) const override;
    int32 GetProductUserLoginStatus(FProductUserId User) const override;
    void OnProductUserAuthRefused(FProductUserId User) override;

    using FLoginStatusCallable = TCallable<void(FProductUserId, int32, int32)>;
    using FUserCallable = TCallable<void(FProductUserId)>;
    using FClientAuthCallable = TCallable<void(TAV_EResult)>;

    FConnectClient();
    ~FConnectClient() override;

    // ---- Component ---------------------------------------------------------------------------------------------
    bool Init(TSharedPointer<FVaveRazidPlatform> InPlatform) override;
    void PreShutdown() override {}
    void Shutdown() override;
    void Tick(float DeltaSeconds) override;
    void HandleConnectLoginStatusChanged(FProductUserId LocalUser, int32 Previous, int32 Current) override;
    void HandleLoginStatusChanged(FVellAccountId, int32, int32) override {}
    void UpdateConfiguration() override { LoadConfig(); }
    FWideString GetName() const override { return u"ConnectClient"; }
    void AppendHeartbeatData(FSDKHeartbeatEventData& Data) override;

    void LoadConfig();
    TSharedPointer<FVaveRazidPlatform> GetPlatform() const { return Platform.Pin(); }
    const FConnectClientConfig& GetConfig() const { return Config; }
    FPersistentCredentialStore& GetCredentialStore() { return CredentialStore; }

    // ---- Logged-in users -----------------------------------------------------------------------------------------
    int32 GetLoggedInUsersCount() const { return UserOrder.Num(); }
    FProductUserId GetLoggedInUserByIndex(int32 Index) const;
    FProductUserId GetFirstLoggedInUser() const { return GetLoggedInUserByIndex(0); }
    int32 GetLoginStatus(FProductUserId User) const;
    TSharedPointer<FConnectAuthToken> FindUserAuthToken(FProductUserId User) const;
    const TSharedPointer<FConnectAuthToken>& GetClientAuthToken() const { return ClientToken; }
    bool IsClientFeatureEnabled(EConnectClientFeature Feature) const;
    // 0 no "nso" value, 1 true, 2 false.
    int32 GetNsoStatus(FProductUserId User) const;

    // What the task manager and other components read.
    FConnectClientCredential GetClientCredential() const;
    // Unset when the product user has no token.
    TOptionalValue<FConnectLoginState> GetLoginState(FProductUserId User) const;
    // The platform account the product user logged in with; the invalid id when none is known.
    FVellAccountId GetLinkedAccount(FProductUserId User) const;
    // The backend refused the user's token (the task manager saw it): the login ends as an expiry does, with the
    // auth-expiration notification (once per token) and then the login-status change; a token already spent
    // changes nothing.
    void OnUserAuthRefused(FProductUserId User);

#if TAV_TEST_SEAMS
    // Tests: seed a client token (the tick then leaves the client token alone), a product user's login (unset logs
    // out, silently) or its account.
    void SetClientCredentialForTesting(FConnectClientCredential Credential);
    void SetLoginStateForTesting(FProductUserId User, TOptionalValue<FConnectLoginState> State);
    void SetLinkedAccountForTesting(FProductUserId User, FVellAccountId Account);
#endif

    // ---- Notifications ------------------------------------------------------------------------------------------
    uint64 AddNotifyLoginStatusChanged(const TAV_Connect_AddNotifyLoginStatusChangedOptions* Options, void* ClientData,
                                       TGameFunction<TAV_Connect_OnLoginStatusChangedCallback> Callback);
    uint64 AddNotifyLoginStatusChangedDelegate(FLoginStatusCallable&& Callable);
    void RemoveNotifyLoginStatusChanged(uint64 Id)
    {
        LoginStatusHandlers.RemoveByHandle(Id);
    }
    uint64 AddNotifyAuthExpiration(const TAV_Connect_AddNotifyAuthExpirationOptions* Options, void* ClientData,
                                   TGameFunction<TAV_Connect_OnAuthExpirationCallback> Callback);
    void RemoveNotifyAuthExpiration(uint64 Id)
    {
        AuthExpirationHandlers.RemoveByHandle(Id);
    }
    uint64 AddNotifyClientAuthComplete(FClientAuthCallable&& Callable);
    bool RemoveNotifyClientAuthComplete(uint64 Id);

    // ---- Client authentication ------------------------------------------------------------------------------------
    // Starts one unless one is pending.
    void ClientAuth();
    void RecordClientAuthUsage(EUsageOutcome Outcome) const;
    static constexpr const char16_t* ClientAuthApi = u"TAV_Connect_ClientAuth";
    void ClientAuthCompletion(const TWebResult<FConnectAuthToken>& Result);
    const FRetryBackoff& GetClientAuthBackoff() const
    {
        return ClientAuthBackoff;
    }

    // ---- Login, creation, linking ---------------------------------------------------------------------------------
    void Login(const TAV_Connect_LoginOptions* Options, void* ClientData,
               TGameFunction<TAV_Connect_OnLoginCallback> Callback);
    void CreateUser(const TAV_Connect_CreateUserOptions* Options, void* ClientData,
                    TGameFunction<TAV_Connect_OnCreateUserCallback> Callback);
    void LinkAccount(const TAV_Connect_LinkAccountOptions* Options, void* ClientData,
                     TGameFunction<TAV_Connect_OnLinkAccountCallback> Callback);
    TAV_EResult LoadDeviceIdCredential(FWideString& OutToken);

    // ---- Device ids and unlinking ----------------------------------------------------------------------------------
    void CreateDeviceId(const TAV_Connect_CreateDeviceIdOptions* Options, void* ClientData,
                        TGameFunction<TAV_Connect_OnCreateDeviceIdCallback> Callback);
    void DeleteDeviceId(const TAV_Connect_DeleteDeviceIdOptions* Options, void* ClientData,
                        TGameFunction<TAV_Connect_OnDeleteDeviceIdCallback> Callback);
    void TransferDeviceIdAccount(const TAV_Connect_TransferDeviceIdAccountOptions* Options, void* ClientData,
                                 TGameFunction<TAV_Connect_OnTransferDeviceIdAccountCallback> Callback);
    void UnlinkAccount(const TAV_Connect_UnlinkAccountOptions* Options, void* ClientData,
                       TGameFunction<TAV_Connect_OnUnlinkAccountCallback> Callback);
    // The live token behind a handle (compared as an address, never read through); empty when none.
    TSharedPointer<FContinuanceToken> FindContinuanceToken(TAV_ContinuanceToken Handle) const;
    const TArray<TSharedPointer<FContinuanceToken>>& GetLiveContinuanceTokens() const
    {
        return ContinuanceTokens;
    }
    // Stores the product user's token (a new record replaces the old) and tells the handlers of a status change.
    void StoreUserToken(FProductUserId User, const FConnectAuthToken& Token);
    // Account type 0 mapping (account id text -> product user) and the user's external account record.
    void CacheAccountMapping(FVellAccountId Account, FProductUserId User);

    // One external account of one product user; LastLogin is UTC seconds since 1970, -1 when unknown.
    struct FExternalAccountInfo
    {
        TAV_BITWISE_RELOCATABLE;
        FWideString AccountId;
        FProductUserId ProductUserId;
        FWideString DisplayName;
        int64 LastLogin = -1;
        int32 AccountIdType = 0;
        // UTC seconds since 1970 when the record was cached: the freshness of product-user queries.
        int64 FetchedAt = -1;
    };
    // One record per account type, the types in the order each was first cached.
    struct FProductUserExternalAccounts
    {
        TAV_BITWISE_RELOCATABLE;
        THashMap<int32, FExternalAccountInfo> ExternalAccountInfoMapping;
        TArray<int32> AccountTypeOrder;
    };
    using FAccountMappings = THashMap<FWideString, FProductUserId>;
    const THashMap<int32, FAccountMappings>& GetExternalAccountMappingCache() const
    {
        return ExternalAccountMappingCache;
    }
    const THashMap<TAV_ProductUserId, FProductUserExternalAccounts>& GetExternalAccountInfoCache() const
    {
        return ExternalAccountInfoCache;
    }
    // Each record replaces the product user's record of its type (also within one call) and maps its account id.
    void CacheExternalAccountInfo(TArray<FExternalAccountInfo>&& Infos);
    // The record with the greatest known LastLogin, the earliest cached among equal times; false when none.
    bool GetMostRecentExternalAccountInfoPrivate(FProductUserId User, FExternalAccountInfo& Out) const;
    // Every local user sees the same records; empty when nothing of that type is cached.
    FWideString GetProductUserExternalAccountIdPrivate(FProductUserId LocalUser, int32 AccountType,
                                                       FProductUserId Target) const;

    // Calls Callback exactly once: at once from the cache, else after a product-user query.
    virtual void ResolveProductUserIdMappingPrivate(FProductUserId LocalUser, int32 AccountType, FProductUserId Target,
                                                    TCallable<void(TAV_EResult, FWideString)>&& Callback);

    // ---- Id mappings -----------------------------------------------------------------------------------------------
    // The result and its usage outcome (success, failure or throttled).
    using FMappingsCallable = TCallable<void(TAV_EResult, EUsageOutcome)>;
    void QueryExternalAccountMappings(const TAV_Connect_QueryExternalAccountMappingsOptions* Options, void* ClientData,
                                      TGameFunction<TAV_Connect_OnQueryExternalAccountMappingsCallback> Callback);
    FProductUserId GetExternalAccountMapping(const TAV_Connect_GetExternalAccountMappingOptions* Options);
    virtual void QueryExternalAccountMappingsPrivate(FProductUserId User, int32 AccountType,
                                                     TArray<FWideString> ExternalIds, FMappingsCallable&& Completion);
    // Every local user sees the same mappings; null when none is cached or the type is outside 0 .. 13.
    virtual FProductUserId GetExternalAccountMappingPrivate(FProductUserId User, int32 AccountType,
                                                            const FWideString& ExternalId) const;
    // Waits in the queue of pending external ids; Callback hears the result of the search that carried the id.
    virtual void QueryExternalAccountMappingPrivate(FProductUserId User, int32 AccountType,
                                                    const FWideString& ExternalId,
                                                    TCallable<void(TAV_EResult)>&& Callback);
    // From the cache inside the call, else after a search; a null product user id on any failure.
    virtual void ResolveExternalAccountMappingPrivate(FProductUserId User, int32 AccountType,
                                                      const FWideString& ExternalId,
                                                      TCallable<void(TAV_EResult, FProductUserId)>&& Callback);
    const TSharedPointer<FPendingExternalIdQueue>& GetPendingExternalIds() const
    {
        return PendingExternalIds;
    }

    void QueryProductUserIdMappings(const TAV_Connect_QueryProductUserIdMappingsOptions* Options, void* ClientData,
                                    TGameFunction<TAV_Connect_OnQueryProductUserIdMappingsCallback> Callback);
    TAV_EResult GetProductUserIdMapping(const TAV_Connect_GetProductUserIdMappingOptions* Options, char* OutBuffer,
                                        int32_t* InOutBufferLength);
    // Asks the product-user search about the ids not fresh in the cache, in batches on later ticks.
    virtual void QueryProductUserIdMappingPrivate(FProductUserId User, const TArray<FProductUserId>& Ids,
                                                  TCallable<void(TAV_EResult)>&& Completion);
    // A single-id query that joins the user's request not sent yet, so that one search carries every id asked for
    // before the next tick; a new joinable request when none waits.
    void QueryProductUserIdMappingJoined(FProductUserId User, FProductUserId Target,
                                         TCallable<void(TAV_EResult)>&& Completion);
    void TickProductUserIdMappingRequests(float DeltaSeconds);
    float GetProductUserIdMappingWaitSeconds() const
    {
        return ProductUserIdMappingWaitSeconds;
    }
#if TAV_TEST_SEAMS
    void SetConfigForTesting(const FConnectClientConfig& InConfig)
    {
        Config = InConfig;
    }
#endif

    uint32 GetProductUserExternalAccountCount(const TAV_Connect_GetProductUserExternalAccountCountOptions* Options);
    TAV_EResult
    CopyProductUserExternalAccountByIndex(const TAV_Connect_CopyProductUserExternalAccountByIndexOptions* Options,
                                          TAV_Connect_ExternalAccountInfo** Out);
    TAV_EResult CopyProductUserExternalAccountByAccountType(
        const TAV_Connect_CopyProductUserExternalAccountByAccountTypeOptions* Options,
        TAV_Connect_ExternalAccountInfo** Out);
    TAV_EResult CopyProductUserExternalAccountByAccountId(
        const TAV_Connect_CopyProductUserExternalAccountByAccountIdOptions* Options,
        TAV_Connect_ExternalAccountInfo** Out);
    TAV_EResult CopyProductUserInfo(const TAV_Connect_CopyProductUserInfoOptions* Options,
                                    TAV_Connect_ExternalAccountInfo** Out);

    // ---- Id tokens -------------------------------------------------------------------------------------------------
    TAV_EResult CopyIdToken(const TAV_Connect_CopyIdTokenOptions* Options, TAV_Connect_IdToken** OutIdToken);
    void VerifyIdToken(const TAV_Connect_VerifyIdTokenOptions* Options, void* ClientData,
                       TGameFunction<TAV_Connect_OnVerifyIdTokenCallback> Callback);
    const FJsonWebKeySet& GetKeySet() const
    {
        return KeyCache.KeySet;
    }

    // ---- Tick parts ----------------------------------------------------------------------------------------------
    void TickTokens(float DeltaSeconds);
    // The key set's clock: the server time of the last key fetch, grown by every tick since.
    int64 GetElapsedTime() const
    {
        return KeyCache.KeySet.FetchTime.TickCount;
    }
    void SetElapsedTime(int64 Ticks)
    {
        KeyCache.KeySet.FetchTime.TickCount = Ticks;
    }

private:
    bool IsProductUserMappingFresh(FProductUserId Id) const;
    void TickUserTokens(float DeltaSeconds);
    struct FProductUserIdMappingRequest;
    void DispatchProductUserIdMappingGroup(FProductUserId User, TArray<TArray<FProductUserId>>&& Batches,
                                           const TSharedPointer<FProductUserIdMappingRequest>& Request);
    void OnProductUserIdMappingBatchComplete(const TSharedPointer<FProductUserIdMappingRequest>& Request,
                                             const TWebResult<TArray<FExternalAccountInfo>>& Result);
    void OnClientAuthFailed(TAV_EResult Code);
    void NotifyClientAuthComplete(TAV_EResult Code);
    void BroadcastLoginStatus(FProductUserId User, int32 Previous, int32 Current);
    void BroadcastAuthExpiration(FProductUserId User);
    void LogoutOnInvalidToken(FProductUserId User);
    void OnApplicationStatusChanged(int32 Status, double SecondsAway);
    void OnNetworkStatusChanged(int32 Status);
    void PostToGameThread(TCallable<void(FConnectClient&)>&& Step);
    void ReleaseContinuanceToken(const TSharedPointer<FContinuanceToken>& Token);
    void ReleaseContinuanceTokens();
    struct FPendingVerification;
    template <typename ComponentType, typename PendingType>
    friend bool Vell::Tarnwick::VerifyWithComponentKeyCache(const FIdTokenVerifier&,
                                                            const TSharedPointer<FVaveRazidPlatform>&, ComponentType&,
                                                            const TSharedPointer<PendingType>&);
    template <typename ComponentType, typename PendingType>
    friend bool Vell::Tarnwick::AwaitConfigThenVerify(const TSharedPointer<FVaveRazidPlatform>&, ComponentType&,
                                                      const TSharedPointer<PendingType>&);
    void VerifyIdTokenContinuation(const TSharedPointer<FPendingVerification>& Pending, TAV_EResult WaitResult);
    void FinishVerification(const FPendingVerification& Pending, TAV_EResult Code);

    TWeakPointer<FVaveRazidPlatform> Platform;
    TSharedPointer<FConnectAuthToken> ClientToken;
    THashMap<TAV_ProductUserId, TSharedPointer<FConnectAuthToken>> UserTokens;
    TArray<FProductUserId> UserOrder;
    TArray<TSharedPointer<FContinuanceToken>> ContinuanceTokens;
    THashMap<int32, FAccountMappings> ExternalAccountMappingCache;
    TSortedMap<uint64, FUserCallable> AuthExpirationHandlers;
    uint64 RequestFailureHandle = 0;
    TSortedMap<uint64, FLoginStatusCallable> LoginStatusHandlers;
    THashMap<TAV_ProductUserId, FProductUserExternalAccounts> ExternalAccountInfoCache;
    THashMap<TAV_ProductUserId, FVellAccountId> LinkedAccounts;
    TSortedMap<uint64, FClientAuthCallable> ClientAuthHandlers;
    FConnectClientConfig Config;
    TArray<TSharedPointer<FProductUserIdMappingRequest>> ProductUserIdMappingRequests;
    TSharedPointer<FPendingExternalIdQueue> PendingExternalIds;
    int32 DispatchedProductUserIdMappingRequests = 0;
    float ProductUserIdMappingWaitSeconds = 0.0f;
    FIdTokenKeyCache KeyCache;
    FRetryBackoff ClientAuthBackoff;
    // Set only by SetClientCredentialForTesting.
    bool bClientTokenHandedIn = false;
    int32 ApplicationStatus = 3;
    int32 NetworkStatus = 2;
    uint64 ApplicationStatusHandle = 0;
    uint64 NetworkStatusHandle = 0;
    FLoginHeartbeatCounters HeartbeatCounters;
    FPersistentCredentialStore CredentialStore;
};

// The name text of an account type 0 .. 13 ("vell", "steam", ...); "UNKNOWN" outside.
FWideString ExternalAccountTypeToString(int32 AccountType);

// The check every component makes before acting for a product user: TAV_InvalidUser for an id that is not a valid
// registered product user or has no token, TAV_InvalidAuth when its login status is not logged in.
TAV_EResult CheckConnectUserLoggedIn(const TSharedPointer<FVaveRazidPlatform>& Platform, FProductUserId User);
} // namespace Vell::Tarnwick

// The component the platform returns for Connect.
using FConnectComponent = Vell::Tarnwick::FConnectClient;
