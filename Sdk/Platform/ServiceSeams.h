/// \file What the platform frame needs of the layers above it, as interfaces of its own: a platform account's login
/// (Auth implements it), a product user's login (Connect), the analytics client's event table, the SDK
/// configuration, and the web-API runtime's default request headers; and what a service needs of a service above
/// it. The composition root (Sdk/Exports) defines the lookups, so the frame names no service and a service none
/// above its own. Game thread, like the components behind them.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Callable.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WebResult.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"
#include "tav_result.h"

struct FAnalyticsAttribute;
class FAnalyticsComponent;
class FHttpComponentInterface;
class FHttpRequestInterface;
class FSdkComponent;
class FVaveRazidPlatform;
namespace Vell::Tarnwick
{
class FGenericPlatformSanitizer;
class FSocialOverlayFeatureCommon;
} // namespace Vell::Tarnwick

// A platform account's login, as the task manager, the call frame and the platform's statuses read it.
class FAccountLoginState
{
public:
    // What a task waiting for the account's token does on this tick.
    enum class ETokenUse : uint8
    {
        // The account is not logged in, or its token failed: the account's tasks are canceled.
        Cancel,
        Wait,
        // OutAccessToken holds the token.
        Use,
    };

    virtual ~FAccountLoginState() = default;
    virtual ETokenUse GetAccountAccessToken(FVellAccountId Account, FWideString& OutAccessToken) const = 0;
    // TAV_Success while logged in; TAV_InvalidUser for an account without a login record, TAV_InvalidAuth for one
    // logged out.
    virtual TAV_EResult CheckAccountLoggedIn(FVellAccountId Account) const = 0;
    // Whether the account's token carries every bit of ScopeBits.
    virtual bool HasAccountScopes(FVellAccountId Account, uint32 ScopeBits) const = 0;
    // The login's country and preferred locale; empty when the login gave none.
    virtual FWideString GetAccountCountry(FVellAccountId Account) const = 0;
    virtual FWideString GetAccountPreferredLocale(FVellAccountId Account) const = 0;
    // Every change of an account's login status; ids are never 0.
    virtual uint64 AddAccountLoginListener(TCallable<void(FVellAccountId, int32, int32)>&& Listener) = 0;
    virtual void RemoveAccountLoginListener(uint64 Id) = 0;
    // Asks the backend for a one-time exchange code of the account for the client, bound to a PKCE challenge and
    // its method. The completion runs once on the game thread with the code (TAV_Success) or a failure
    // (TAV_Canceled when the request was canceled).
    using FExchangeCodeCompletion = TCallable<void(TAV_EResult, const FWideString&)>;
    virtual void RequestExchangeCode(FVellAccountId Account, const FWideString& ClientId, const FWideString& Challenge,
                                     const FWideString& Method, FExchangeCodeCompletion&& Completion) = 0;
    // Each renewal of an account's token; ids are never 0.
    virtual uint64 AddAccountTokenListener(TCallable<void(FVellAccountId)>&& Listener) = 0;
    virtual void RemoveAccountTokenListener(uint64 Id) = 0;
};

// A product user's login and the client credential, as the task manager and the platform read them.
class FProductUserLoginState
{
public:
    virtual ~FProductUserLoginState() = default;
    // The client credential's access token while it is in effect; false otherwise.
    virtual bool GetClientAccessToken(FWideString& OutAccessToken) const = 0;
    // The user's access token while it is set and has an expiry; false otherwise.
    virtual bool GetProductUserAccessToken(FProductUserId User, FWideString& OutAccessToken) const = 0;
    // The platform account the user logged in with; invalid when none.
    virtual FVellAccountId GetProductUserLinkedAccount(FProductUserId User) const = 0;
    // The users logged in, in login order, and one user's login status.
    virtual void CopyLoggedInProductUsers(TArray<FProductUserId>& OutUsers) const = 0;
    virtual int32 GetProductUserLoginStatus(FProductUserId User) const = 0;
    // A call sent with the user's token was refused as unauthorised: the login ends through the expiry path.
    virtual void OnProductUserAuthRefused(FProductUserId User) = 0;
};

// The analytics client's event table and recording, as the usage metrics and the named events use them.
class FAnalyticsEventSink
{
public:
    virtual ~FAnalyticsEventSink() = default;
    virtual bool IsEventEnabled(const FWideString& EventName) const = 0;
    virtual bool IsDevPhaseEnabled(int32 Requirement) const = 0;
    // Routing 1 records a copy on route 0 and the event on route 1, 2 records on route 1, any other value on route
    // 0. Name and attributes are taken.
    virtual void RecordEvent(FWideString&& EventName, TArray<FAnalyticsAttribute>&& Attributes, bool bExpirable = true,
                             uint8 Routing = 0) = 0;
    void RecordEvent(const FWideString& EventName, TArray<FAnalyticsAttribute>&& Attributes, bool bExpirable = true,
                     uint8 Routing = 0)
    {
        RecordEvent(FWideString(EventName), std::move(Attributes), bExpirable, Routing);
    }
    // The event object at Index with one more reference; empty when there is none.
    virtual TSharedPointer<FAnalyticsComponent> FindComponent(int32 Index) const = 0;
    virtual void AddComponent(int32 Index, TSharedPointer<FAnalyticsComponent> Component) = 0;
};

// The SDK configuration as the platform and the task manager use it.
class FServiceConfigSource
{
public:
    virtual ~FServiceConfigSource() = default;
    // Whether the product's configuration has been fetched: tasks that wait for it may start.
    virtual bool IsProductConfigLoaded() const = 0;
    // Hands a component its configuration updates.
    virtual void RegisterComponent(const TSharedPointer<FSdkComponent>& Component) = 0;
    // Gives the component the live record of the service's configuration name; false when it has no such name.
    virtual bool GetServiceConfig(const FWideString& ServiceName,
                                  const TSharedPointer<FHttpComponentInterface>& Component) = 0;
};

// ---- The lookups, defined by the composition root ------------------------------------------------------------------
// Each is empty when the platform has no such component (not made, failed, or released at shutdown).
TSharedPointer<FAccountLoginState> FindAccountLoginState(const FVaveRazidPlatform& Platform);
TSharedPointer<FProductUserLoginState> FindProductUserLoginState(const FVaveRazidPlatform& Platform);
TSharedPointer<FAnalyticsEventSink> FindAnalyticsEventSink(const FVaveRazidPlatform& Platform);
TSharedPointer<FServiceConfigSource> FindServiceConfigSource(const FVaveRazidPlatform& Platform);
// Adds each default header of a backend request that Request does not carry yet.
void ApplyDefaultRequestHeaders(TSharedPointer<FVaveRazidPlatform> Platform,
                                const TSharedPointer<FHttpRequestInterface>& Request);

// Hands Texts to the platform's display-text sanitizer: Completion hears every report (one still running may come
// before the final one) with the sanitized texts in order. False, and Completion dropped, without a sanitizer.
using FDisplayTextSanitizeCompletion = TCallable<void(TAV_EResult, const TArray<FWideString>&)>;
bool SanitizeDisplayTexts(const TSharedPointer<FVaveRazidPlatform>& Platform, TArray<FWideString> Texts,
                          FDisplayTextSanitizeCompletion&& Completion);

// Deletes the process-wide trust-and-safety checker when it exists; its next user makes a new one.
void DeleteTrustAndSafetyInstance();

// The Lobby or the Sessions client drops what it keeps under a UI event id that was removed; nothing when the
// platform has no such client.
void ForgetLobbyUiEvent(const FVaveRazidPlatform& Platform, uint64 UiEventId);
void ForgetSessionsUiEvent(const FVaveRazidPlatform& Platform, uint64 UiEventId);

// The Friends client's friends of a local user, as the overlay's friends feature reads them: the count (0 without
// the client) and a query whose completion hears TAV_OperationWillRetry while it is retried, then the final code
// (TAV_NotConfigured at once without the client). The friends themselves arrive as FFriendsStateUpdateRequest.
int32 GetFriendsCountForOverlay(const FVaveRazidPlatform& Platform, FVellAccountId LocalUser);
void QueryFriendsForOverlay(const FVaveRazidPlatform& Platform, FVellAccountId LocalUser,
                            TCallable<void(TAV_EResult)>&& Completion);

// Another user's integrated-platform account, as Auth, Connect and UserInfo can resolve it; the completion runs
// once with the account (bResolved) or without, and never when the platform goes away first.
void ResolveIntegratedPlatformAccount(
    const TSharedPointer<FVaveRazidPlatform>& Platform, FVellAccountId Account,
    TCallable<void(bool bResolved, const FIntegratedPlatformAccountId&)>&& Completion);

// The user-information service's display name of the account (Kind 0) or of its linked account of Kind (1: the
// integrated platform's), as the account itself sees it. The completion runs once on the game thread with the result
// and the name (empty when there is none, or on failure); TAV_NotConfigured at once without that service.
void QueryAccountDisplayName(const TSharedPointer<FVaveRazidPlatform>& Platform, FVellAccountId Account, int32 Kind,
                             TCallable<void(TAV_EResult, const FWideString&)>&& Completion);

// The display name of Account as the first logged-in account reads its user information: the user's own name, else
// the first linked account's that has one (TAV_NotFound without). TAV_UnexpectedError without a logged-in account.
// Completion runs once, on the game thread.
void LookUpSocialOverlayDisplayName(const TSharedPointer<FVaveRazidPlatform>& Platform, FVellAccountId Account,
                                    TCallable<void(TAV_EResult, const FWideString&)>&& Completion);

// One linked account of a user: the account (the empty variant when this system cannot name it) and its type's name
// ("STEAM", "PSN", "XBL", "NINTENDO").
struct FLinkedIdentity
{
    TAV_BITWISE_RELOCATABLE;
    FAccountIdVariant Account;
    FWideString TypeName;
};
// The user's linked accounts as the user-information service knows them; the completion runs once on the game
// thread, with an empty list when there is none or the lookup failed.
void GatherLinkedIdentities(const TSharedPointer<FVaveRazidPlatform>& Platform, FVellAccountId Account,
                            TCallable<void(TArray<FLinkedIdentity>&&)>&& Completion);

// The call frame's login check: TAV_InvalidUser for an invalid account or a platform without Auth, else the
// account's CheckAccountLoggedIn.
TAV_EResult CheckPlatformAccountLogin(const TSharedPointer<FVaveRazidPlatform>& Platform, FVellAccountId Account);

// ---- What a service needs of the services above it -----------------------------------------------------------------

// Whether the platform has a display-text sanitizer (SanitizeDisplayTexts then takes the texts).
bool HasDisplayTextSanitizer(const TSharedPointer<FVaveRazidPlatform>& Platform);

// The sanitizer the sanitizer component runs: the integrated platforms' one, whose filtering step goes to an outside
// platform's text filter when one can filter.
TSharedPointer<Vell::Tarnwick::FGenericPlatformSanitizer>
MakePlatformSanitizer(TWeakPointer<FVaveRazidPlatform> Platform);

// Whether LocalUser blocks RemoteUser, as the trust-and-safety checks answer it for the inbound message queues; the
// completion runs once, later, and never once the platform is gone.
void QueryRemoteUserBlockStatus(const TSharedPointer<FVaveRazidPlatform>& Platform, FVellAccountId LocalUser,
                                const FAccountIdVariant& RemoteUser, TCallable<void(bool bBlocked)>&& Completion);

// Before a platform account's logout the presence service sets the account offline; Completion hears the outcome.
// False, and Completion dropped, without that service.
bool SetPresenceOfflineForLogout(const TSharedPointer<FVaveRazidPlatform>& Platform, FVellAccountId Account,
                                 TCallable<void(TAV_EResult)>&& Completion);

// What the best display name reads of other services: the nickname LocalUser gave Target as a friend (unset without
// one or without the Friends client), and the online platform type Target is seen on by the presence service and by
// the lobbies (TAV_NotFound without that service).
TOptionalValue<FWideString> FindFriendNickname(const FVaveRazidPlatform& Platform, FVellAccountId LocalUser,
                                               FVellAccountId Target);
TWebResult<int32> GetPresencePlatformType(const FVaveRazidPlatform& Platform, FVellAccountId LocalUser,
                                          FVellAccountId Target);
TWebResult<int32> GetLobbyPlatformType(const FVaveRazidPlatform& Platform, FProductUserId LocalUser,
                                       FProductUserId Target);

// Whether the social overlay's platform-requests feature is enabled, so a friend request can go to its page.
bool IsSocialOverlayPlatformRequestFeatureEnabled(const FVaveRazidPlatform& Platform);
// A presence UI event of the UI client (a join accepted through an outside platform), for the lobby or session of
// Key; 0 without the UI client.
uint64 CreateLobbyPresenceUiEvent(const FVaveRazidPlatform& Platform, const FWideString& Payload,
                                  const FWideString& Key, int32 Type);
uint64 CreateSessionPresenceUiEvent(const FVaveRazidPlatform& Platform, const FWideString& Payload,
                                    const FWideString& Key, int32 Type);
// The social overlay's features in their fixed order (platform requests, friends, presence, game, achievements,
// leaderboards), added to Made; false when one could not be made.
bool MakeSocialOverlayFeatures(TArray<TSharedPointer<Vell::Tarnwick::FSocialOverlayFeatureCommon>>& Made);
