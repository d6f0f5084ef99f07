/// \file The Connect component's frame: start-up, tick and token upkeep, shut-down, configuration, platform events,
/// the logged-in user queries, the notifications, client authentication and the login check.
#include "Sdk/Services/Connect/ConnectClient.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkStdTypes.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Text/Guid.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Connect/ConnectTasks.h"

#include <cmath>
#include <cstdlib>

namespace Vell::Tarnwick
{
namespace
{
// Ages the client token and the product users' tokens by elapsed seconds and reacts when they run
// low. For the client, TickTokens calls ClientAuth, which marks the token Pending and queues a
// task; ClientAuthCompletion then stores the new values or hands over to OnClientAuthFailed, and
// the next ticks go by the resulting State. User tokens are not renewed here: TickUserTokens
// announces the coming expiry once less than these 60 seconds are left, then the log-out.
// UserTokens and UserOrder describe the same users and are changed together. Init must come first,
// as it sets the platform.
constexpr double AuthExpirationNoticeSeconds = 60.0;

// Decimal text of the configuration; false when it is not a number.
bool ParseDecimal(const FWideString& Text, double& Out)
{
    FSdkStdString Narrow;
    for (int32 Index = 0; Index < Text.Len(); ++Index)
    {
        const char16_t Unit = (*Text)[Index];
        if (Unit > 0x7F)
            return false;
        Narrow.push_back(char(Unit));
    }
    char* End = nullptr;
    // strtod reads a leading number and leaves End at the start when there is none: "30s" gives
    // 30, "s30" fails. Out keeps its value on failure.
    const double Value = std::strtod(Narrow.c_str(), &End);
    if (Narrow.empty() || End == Narrow.c_str())
        return false;
    Out = Value;
    return true;
}

// Value holds the default on entry and keeps it when the key is missing or unreadable. The lower
// bound then applies to either source. Integers lose their fraction first, so "2.9" gives 2, and
// "0.5" with a minimum of 1 becomes 0 and is raised to 1.
template <typename T> void ReadClamped(const FWideString& Section, const char16_t* Key, T& Value, T Minimum)
{
    FWideString Text;
    double Parsed = 0.0;
    if (GConfig && GConfig->GetString(*Section, Key, Text, GDefaultConfigFile) && ParseDecimal(Text, Parsed))
        Value = std::is_integral_v<T> ? T(std::trunc(Parsed)) : T(Parsed);
    if (Value < Minimum)
        Value = Minimum;
}

// Copies into the existing object, so whoever shares it sees the new values. The user ids and the
// bExpirationNotified flag of Into stay as they were.
void TakeTokenValues(FConnectAuthToken& Into, const FConnectAuthToken& From)
{
    Into.Lifetime = From.Lifetime;
    Into.Response = From.Response;
    Into.Kind = From.Kind;
    Into.State = From.State;
    Into.Features = From.Features;
}
} // namespace

// ---- Tokens -------------------------------------------------------------------------------------------------------

TOptionalValue<EConnectClientFeature> ParseClientFeature(const FWideString& Text)
{
    static const struct
    {
        const char16_t* Name;
        EConnectClientFeature Feature;
    } Table[] = {{u"Achievements", EConnectClientFeature::Achievements},
                 {u"Leaderboards", EConnectClientFeature::Leaderboards},
                 {u"Stats", EConnectClientFeature::Stats}};
    for (const auto& Entry : Table)
    {
        // Names match whatever their case; an unknown one gives an unset result, which lets
        // FromResponse skip features this client does not know.
        if (Text.EqualsIgnoreCase(Entry.Name))
            return Entry.Feature;
    }
    return {};
}

FConnectAuthToken FConnectAuthToken::FromResponse(const TAVAuthWebApi::FTokenGrantResponse& InResponse, uint8 InKind)
{
    FConnectAuthToken Token;
    Token.Response = InResponse;
    Token.Kind = InKind;
    Token.Lifetime = double(InResponse.ExpiresIn);
    // A response counts as usable only with a token text and a positive lifetime; "expires in 0"
    // gives Invalid even when the text is there.
    Token.State = !InResponse.AccessToken.IsEmpty() && InResponse.ExpiresIn > 0 ? EConnectTokenState::Valid
                                                                                : EConnectTokenState::Invalid;
    if (InResponse.Features.IsSet())
    {
        for (const FWideString& Text : InResponse.Features.GetValue())
        {
            // An unrecognized name is left out of Features but stays in Response.Features, so
            // GetFeaturesString still lists it.
            if (const TOptionalValue<EConnectClientFeature> Feature = ParseClientFeature(Text); Feature.IsSet())
                Token.Features.Add(uint8(Feature.GetValue()));
        }
    }
    // User ids are taken for kind 1 alone. Missing or empty texts are skipped, leaving the member
    // at its default.
    if (InKind == 1)
    {
        if (InResponse.OrganizationUserId.IsSet() && !InResponse.OrganizationUserId.GetValue().IsEmpty())
            Token.OrganizationUserId = FProductUserId::FromString(InResponse.OrganizationUserId.GetValue());
        if (InResponse.ProductUserId.IsSet() && !InResponse.ProductUserId.GetValue().IsEmpty())
            Token.ProductUserId = FProductUserId::FromString(InResponse.ProductUserId.GetValue());
    }
    return Token;
}

FWideString FConnectAuthToken::GetFeaturesString() const
{
    FWideString Joined;
    // A token that has run out reports no features here, whatever its response still lists.
    if (!HasLifetime() || !Response.Features.IsSet())
        return Joined;
    for (const FWideString& Text : Response.Features.GetValue())
    {
        if (!Joined.IsEmpty())
            Joined += u" ";
        Joined += Text;
    }
    return Joined;
}

FWideString GenerateNonce()
{
    return FGuidValue::NewGuid().ToWideString(EGuidTextFormat::ShortBase64);
}

// ---- Frame --------------------------------------------------------------------------------------------------------

FConnectClient::FConnectClient()
    : FHttpCompomentCommon(u"TAVAuth"), ClientToken(MakeShared<FConnectAuthToken>()),
      PendingExternalIds(MakeShared<FPendingExternalIdQueue>())
{
    AddService(u"TAVAuth", u"TAVAuth");
    // A client that gave up would leave every client-authenticated request waiting for good.
    ClientAuthBackoff.bRetryForeverAtMaxDelay = true;
}

FConnectClient::~FConnectClient()
{
    // A handle of a token that dies here must not be read by TAV_ContinuanceToken_ToString.
    ReleaseContinuanceTokens();
}

bool FConnectClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FConnectClient::Init");
    Platform = InPlatform;
    SetHttpPlatform(InPlatform);
    // Without a platform the store's name becomes empty and no listeners are registered, yet Init
    // goes on to load the configuration and succeeds.
    CredentialStore.SetName(InPlatform ? InPlatform->GetProductId() : FWideString());
    if (InPlatform)
    {
        // The listeners hold a weak reference, so the platform's lists do not keep this component
        // alive; once it is gone they do nothing.
        const TWeakPointer<FConnectClient> Weak = GetWeakSelf();
        RequestFailureHandle = InPlatform->AddProductUserRequestFailureListener(
            [Weak](FProductUserId User, TAV_EResult Result)
            {
                // Other failures of a user's request leave the login alone. The log-out is queued
                // rather than run inside the listener, so UserTokens does not change in the middle
                // of the failing request's notification.
                const TSharedPointer<FConnectClient> Self = Weak.Pin();
                if (Self && Result == TAV_Auth_InvalidToken)
                    Self->PostToGameThread([User](FConnectClient& Client) { Client.LogoutOnInvalidToken(User); });
            });
        ApplicationStatusHandle = InPlatform->AddApplicationStatusListener(
            [Weak](int32, int32 Current, double SecondsAway)
            {
                if (const TSharedPointer<FConnectClient> Self = Weak.Pin())
                    Self->OnApplicationStatusChanged(Current, SecondsAway);
            });
        NetworkStatusHandle = InPlatform->AddNetworkStatusListener(
            [Weak](int32, int32 Current)
            {
                if (const TSharedPointer<FConnectClient> Self = Weak.Pin())
                    Self->OnNetworkStatusChanged(Current);
            });
        // The listeners report later changes, so the current values are taken once here; without
        // this, TickTokens would go by the member's initial network status until the first change.
        ApplicationStatus = InPlatform->GetApplicationStatus();
        NetworkStatus = InPlatform->GetNetworkStatus();
    }
    LoadConfig();
    return true;
}

void FConnectClient::LoadConfig()
{
    const FWideString Section = GetName();
    ReadClamped(Section, u"MaxProductUserIdMappingsQueryUserIds", Config.MaxProductUserIdMappingsQueryUserIds, 1);
    ReadClamped(Section, u"MinProductUserIdMappingsUpdateTimeInSeconds",
                Config.MinProductUserIdMappingsUpdateTimeInSeconds, 1.0f);
    // The threshold is read through a float and stored back, with a floor of one second.
    // TickTokens renews the client token once its remaining lifetime is below this value.
    float Threshold = float(Config.RefreshTokenThreshold);
    ReadClamped(Section, u"RefreshTokenThreshold", Threshold, 1.0f);
    Config.RefreshTokenThreshold = Threshold;
    ReadClamped(Section, u"MaxParallelTasksInFlight", Config.MaxParallelTasksInFlight, 1);
    ReadClamped(Section, u"MaxParalellSubTasks", Config.MaxParalellSubTasks, 1);
}

void FConnectClient::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FConnectClient::Shutdown");
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    // The users are dropped without a login-status broadcast, unlike in LogoutOnInvalidToken.
    UserTokens.Empty();
    UserOrder.Empty();
    ReleaseContinuanceTokens();
    ExternalAccountMappingCache.Empty();
    ExternalAccountInfoCache.Empty();
    ProductUserIdMappingRequests.Empty();
    DispatchedProductUserIdMappingRequests = 0;
    // Lookups still waiting, or in a search, are dropped without their callbacks.
    PendingExternalIds = MakeShared<FPendingExternalIdQueue>();
    LinkedAccounts.Empty();
    if (Pinned)
    {
        // A handle of 0 means that Init registered no such listener, which is the case when it ran
        // without a platform.
        if (RequestFailureHandle != 0)
            Pinned->RemoveProductUserRequestFailureListener(RequestFailureHandle);
        if (ApplicationStatusHandle != 0)
            Pinned->RemoveApplicationStatusListener(ApplicationStatusHandle);
        if (NetworkStatusHandle != 0)
            Pinned->RemoveNetworkStatusListener(NetworkStatusHandle);
    }
}

void FConnectClient::Tick(float DeltaSeconds)
{
    FPlatformScope Scope("Vell::Tarnwick::FConnectClient::Tick");
    TickTokens(DeltaSeconds);
    // Shutdown replaces PendingExternalIds with a new queue. The local reference keeps this one
    // alive until its Tick returns, even if a shut-down happens during the call.
    const TSharedPointer<FPendingExternalIdQueue> Pending = PendingExternalIds;
    Pending->Tick(*this);
    TickProductUserIdMappingRequests(DeltaSeconds);
}

void FConnectClient::TickTokens(float DeltaSeconds)
{
    FConnectAuthToken& Client = *ClientToken;
    // Requests are started only while online; offline, a valid token still ages and runs out.
    const bool bOnline = NetworkStatus == 2;
    // A client token handed in stays as it was given: the tick neither ages nor renews it.
    switch (bClientTokenHandedIn ? EConnectTokenState::Pending : Client.State)
    {
    case EConnectTokenState::Valid:
        Client.Lifetime -= DeltaSeconds;
        Client.State = Client.Lifetime > 0.0 ? EConnectTokenState::Valid : EConnectTokenState::Invalid;
        if (Client.HasLifetime())
        {
            // Renewal starts before the token ends: with a threshold of 120, a lifetime of 119
            // starts a request. ClientAuth sets Pending, so the following ticks do not start a
            // second one.
            if (Client.Lifetime < Config.RefreshTokenThreshold && bOnline)
                ClientAuth();
        }
        else
        {
            // None instead of Invalid lets an expired token be renewed at once, or at the first
            // online tick if there is no connection now. Invalid would go through the back-off,
            // which is meant for failed attempts.
            Client.State = EConnectTokenState::None;
            if (bOnline)
                ClientAuth();
        }
        break;
    case EConnectTokenState::None:
        if (bOnline)
            ClientAuth();
        break;
    case EConnectTokenState::Invalid:
        // Offline the back-off stands still: attempts are spent only on requests that can be sent.
        if (bOnline)
        {
            ClientAuthBackoff.Countdown -= DeltaSeconds;
            // Step answers 1 when the wait is over and another attempt may start; with other
            // answers the token stays Invalid until a later tick.
            if (ClientAuthBackoff.Step() == 1)
                ClientAuth();
        }
        break;
    // A running request ends this state through ClientAuthCompletion, so nothing is counted down
    // or started meanwhile.
    case EConnectTokenState::Pending:
        break;
    }
    TickUserTokens(DeltaSeconds);
    // The key set's fetch time moves on by the same elapsed time in ticks of 100 ns: 0.5 seconds
    // adds 5,000,000. This happens whatever the state of the client token or the network.
    KeyCache.KeySet.FetchTime.TickCount += int64(std::llround(double(DeltaSeconds) * 10000000.0));
}

void FConnectClient::TickUserTokens(float DeltaSeconds)
{
    // Users are collected first and told after the loop, because a handler may log users in or out
    // and so change UserOrder while it is being walked.
    TInlineArray<FProductUserId, 4> Expiring;
    TInlineArray<FProductUserId, 4> LoggedOut;
    for (const FProductUserId& User : UserOrder)
    {
        const TSharedPointer<FConnectAuthToken>* Found = UserTokens.Find(User.Handle);
        // A token that has run out stays in UserTokens but is skipped here, which keeps its
        // log-out from being announced again on the next tick.
        if (!Found || !*Found || !(*Found)->HasLifetime())
            continue;
        FConnectAuthToken& Token = **Found;
        Token.Lifetime -= DeltaSeconds;
        if (Token.Lifetime < AuthExpirationNoticeSeconds)
        {
            Token.State = Token.Lifetime > 0.0 ? EConnectTokenState::Valid : EConnectTokenState::Invalid;
            // The flag limits the notice to one per token. A lifetime of 60.5 with a step of 1
            // falls to 59.5 and gives the notice; later ticks count down silently.
            if (!Token.bExpirationNotified)
            {
                Token.bExpirationNotified = true;
                Expiring.Add(User);
            }
        }
        if (Token.Lifetime <= 0.0)
            LoggedOut.Add(User);
    }
    // Expiry notices go out before log-outs. A long step can put a user in both lists: 90 seconds
    // left and 100 elapsed gives -10, so the user gets both messages in this order.
    for (const FProductUserId& User : Expiring)
        BroadcastAuthExpiration(User);
    for (const FProductUserId& User : LoggedOut)
        BroadcastLoginStatus(User, TAV_LS_LoggedIn, TAV_LS_NotLoggedIn);
}

void FConnectClient::OnUserAuthRefused(FProductUserId User)
{
    const TSharedPointer<FConnectAuthToken>* Found = UserTokens.Find(User.Handle);
    // A login that has already ended is left as it is, so repeated refusals give one announcement.
    if (!Found || !*Found || !(*Found)->HasLifetime())
        return;
    FConnectAuthToken& Token = **Found;
    TAV_LOG(LogTAVConnect, Warning,
            u"The backend refused the product user's authentication; the login has ended. LocalUserId=[%s]",
            *User.ToRedactedString());
    // The token is changed before the handlers run, so that a handler asking for the login sees it
    // ended. The record itself is kept, and CheckConnectUserLoggedIn then answers TAV_InvalidAuth
    // rather than TAV_InvalidUser.
    Token.Lifetime = 0.0;
    Token.State = EConnectTokenState::Invalid;
    if (!Token.bExpirationNotified)
    {
        Token.bExpirationNotified = true;
        BroadcastAuthExpiration(User);
    }
    BroadcastLoginStatus(User, TAV_LS_LoggedIn, TAV_LS_NotLoggedIn);
}

void FConnectClient::HandleConnectLoginStatusChanged(FProductUserId, int32, int32 Current)
{
    HeartbeatCounters.OnLoginStatusChanged(Current);
}

void FConnectClient::AppendHeartbeatData(FSDKHeartbeatEventData& Data)
{
    HeartbeatCounters.TakeInto(Data.Connect);
}

// ---- Platform events ----------------------------------------------------------------------------------------------

void FConnectClient::OnApplicationStatusChanged(int32 Status, double SecondsAway)
{
    ApplicationStatus = Status;
    // The time away is applied in one step on the return to the foreground, so tokens that ran out
    // meanwhile are renewed or announced now.
    if (Status == TAV_AS_Foreground)
        TickTokens(float(SecondsAway));
}

void FConnectClient::OnNetworkStatusChanged(int32 Status)
{
    // The old status has to be compared before the next line overwrites it; the back-off is reset
    // only on a real change to online, not on a repeated report.
    const bool bBackOnline = Status == 2 && NetworkStatus != 2;
    NetworkStatus = Status;
    if (bBackOnline)
    {
        // A failure seen while offline says nothing of the service: start afresh.
        ClientAuthBackoff.Reset();
        return;
    }
    if (Status == 2)
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FTaskManager* Manager = Pinned ? Pinned->GetTaskManager() : nullptr;
    if (!Manager)
        return;
    // Tasks waiting for authentication cannot go on without a connection, so they are failed now
    // instead of being left in their lists. This runs for any status other than 2, also when the
    // client was already offline.
    FTaskList::FailTasksOnDisconnect(Manager->GetClientAuthTasksForUpdate(), Manager->GetActiveTasksForUpdate());
    for (auto& Pair : Manager->GetConnectAuthTasks())
        FTaskList::FailTasksOnDisconnect(Pair.Value, Manager->GetActiveTasksForUpdate());
}

void FConnectClient::PostToGameThread(TCallable<void(FConnectClient&)>&& Step)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    // The step is dropped without notice when the platform is gone now or the component is gone by
    // the time the queue runs. Code that relies on the step must not expect it to run during
    // shut-down.
    Pinned->EnqueueCallback(
        [Weak = GetWeakSelf(), Step = std::move(Step)]() mutable
        {
            if (const TSharedPointer<FConnectClient> Self = Weak.Pin())
                Step(*Self);
        });
}

void FConnectClient::LogoutOnInvalidToken(FProductUserId User)
{
    // If the user was already removed, by an earlier queued step for example, nothing is
    // broadcast. Token and order entry go together, keeping the indices of GetLoggedInUserByIndex
    // in line with the tokens.
    if (!UserTokens.Remove(User.Handle))
        return;
    UserOrder.Remove(User);
    BroadcastLoginStatus(User, TAV_LS_LoggedIn, TAV_LS_NotLoggedIn);
}

// ---- Queries ------------------------------------------------------------------------------------------------------

FProductUserId FConnectClient::GetLoggedInUserByIndex(int32 Index) const
{
    if (Index < 0 || Index >= UserOrder.Num())
        return FProductUserId::GetInvalid();
    // A record is enough here, even one that has run out; GetLoginStatus tells whether the login
    // is still alive.
    const TSharedPointer<FConnectAuthToken> Token = FindUserAuthToken(UserOrder[Index]);
    return Token ? UserOrder[Index] : FProductUserId::GetInvalid();
}

int32 FConnectClient::GetLoginStatus(FProductUserId User) const
{
    if (!User.IsValid())
        return TAV_LS_NotLoggedIn;
    const TSharedPointer<FConnectAuthToken> Token = FindUserAuthToken(User);
    return Token && Token->HasLifetime() ? TAV_LS_LoggedIn : TAV_LS_NotLoggedIn;
}

TSharedPointer<FConnectAuthToken> FConnectClient::FindUserAuthToken(FProductUserId User) const
{
    // Gives null for an unknown user. The token found may have run out, so callers that need a
    // live login check HasLifetime as well.
    const TSharedPointer<FConnectAuthToken>* Found = UserTokens.Find(User.Handle);
    return Found ? *Found : TSharedPointer<FConnectAuthToken>();
}

bool FConnectClient::IsClientFeatureEnabled(EConnectClientFeature Feature) const
{
    return ClientToken->Features.Contains(uint8(Feature));
}

int32 FConnectClient::GetNsoStatus(FProductUserId User) const
{
    const TSharedPointer<FConnectAuthToken> Token = FindUserAuthToken(User);
    // 0 stands for no token or no such field in the response, 1 for true and 2 for false, so a
    // missing answer stays apart from a negative one.
    if (!Token || !Token->Response.Nso.IsSet())
        return 0;
    return Token->Response.Nso.GetValue() ? 1 : 2;
}

FConnectClientCredential FConnectClient::GetClientCredential() const
{
    const FConnectAuthToken& Client = *ClientToken;
    // A refresh keeps the previous token usable while it runs.
    const bool bUsable = Client.HasLifetime() &&
                         (Client.State == EConnectTokenState::Valid || Client.State == EConnectTokenState::Pending);
    if (bUsable)
        return {EConnectTokenState::Valid, Client.Response.AccessToken};
    // Valid is never reported for a token without lifetime: it becomes None, and other states pass
    // through. The token text comes along in either case, so the caller must go by the state.
    return {Client.State == EConnectTokenState::Valid ? EConnectTokenState::None : Client.State,
            Client.Response.AccessToken};
}

TOptionalValue<FConnectLoginState> FConnectClient::GetLoginState(FProductUserId User) const
{
    const TSharedPointer<FConnectAuthToken> Token = FindUserAuthToken(User);
    if (!Token)
        return {};
    return FConnectLoginState{Token->Response.AccessToken, Token->Lifetime};
}

FVellAccountId FConnectClient::GetLinkedAccount(FProductUserId User) const
{
    const FVellAccountId* Found = LinkedAccounts.Find(User.Handle);
    return Found ? *Found : FVellAccountId::GetInvalid();
}

#if TAV_TEST_SEAMS
void FConnectClient::SetClientCredentialForTesting(FConnectClientCredential Credential)
{
    // From here on TickTokens treats the client token as Pending, so it stays as given while user
    // tokens still age.
    bClientTokenHandedIn = true;
    ClientToken->State = Credential.State;
    ClientToken->Response.AccessToken = std::move(Credential.AccessToken);
    ClientToken->Response.ExpiresIn = 3600;
    ClientToken->Lifetime = Credential.State == EConnectTokenState::Valid ? 3600.0 : 0.0;
}

void FConnectClient::SetLoginStateForTesting(FProductUserId User, TOptionalValue<FConnectLoginState> State)
{
    if (!State.IsSet())
    {
        if (UserTokens.Remove(User.Handle))
            UserOrder.Remove(User);
        return;
    }
    TSharedPointer<FConnectAuthToken> Token = MakeShared<FConnectAuthToken>();
    Token->Kind = 1;
    Token->ProductUserId = User;
    Token->Response.AccessToken = State.GetValue().AccessToken;
    Token->Lifetime = State.GetValue().Expiry;
    Token->State = Token->HasLifetime() ? EConnectTokenState::Valid : EConnectTokenState::Invalid;
    // The look-up must come before the Add below; afterwards the user would always be found and a
    // new one would never enter UserOrder. Replacing a token keeps the user's place.
    if (!UserTokens.Find(User.Handle))
        UserOrder.Add(User);
    UserTokens.Add(User.Handle, std::move(Token));
}

void FConnectClient::SetLinkedAccountForTesting(FProductUserId User, FVellAccountId Account)
{
    LinkedAccounts.Add(User.Handle, Account);
}
#endif

// ---- Notifications ------------------------------------------------------------------------------------------------

uint64 FConnectClient::AddNotifyLoginStatusChanged(const TAV_Connect_AddNotifyLoginStatusChangedOptions* Options,
                                                   void* ClientData,
                                                   TGameFunction<TAV_Connect_OnLoginStatusChangedCallback> Callback)
{
    // An unsupported version gives 0 and registers nothing.
    if (!TUsageCall<>(Platform, UsageComponent, u"TAV_Connect_AddNotifyLoginStatusChanged")
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVConnect))
        return 0;
    return AddNotifyLoginStatusChangedDelegate(
        [ClientData, Callback](FProductUserId User, int32 Previous, int32 Current)
        {
            // The info lives on the stack for the duration of the call, so the callback must copy
            // what it wants to keep. ClientData is handed back as it was given.
            const TAV_Connect_LoginStatusChangedCallbackInfo Info{ClientData, User.Handle, Previous, Current};
            Callback(&Info);
        });
}

uint64 FConnectClient::AddNotifyLoginStatusChangedDelegate(FLoginStatusCallable&& Callable)
{
    const uint64 Id = DrawNotificationId();
    LoginStatusHandlers.Add(Id, std::move(Callable));
    return Id;
}

uint64 FConnectClient::AddNotifyAuthExpiration(const TAV_Connect_AddNotifyAuthExpirationOptions* Options,
                                               void* ClientData,
                                               TGameFunction<TAV_Connect_OnAuthExpirationCallback> Callback)
{
    (void)Options;
    const uint64 Id = DrawNotificationId();
    AuthExpirationHandlers.Add(Id,
                               [ClientData, Callback](FProductUserId User)
                               {
                                   const TAV_Connect_AuthExpirationCallbackInfo Info{ClientData, User.Handle};
                                   Callback(&Info);
                               });
    return Id;
}

uint64 FConnectClient::AddNotifyClientAuthComplete(FClientAuthCallable&& Callable)
{
    const uint64 Id = DrawNotificationId();
    FClientAuthCallable* Stored = ClientAuthHandlers.Add(Id, std::move(Callable));
    // With a valid client token in place the success may already have been broadcast, so a late
    // subscriber is told through a queued call. It runs after this method has returned the id.
    if (Stored && ClientToken->State == EConnectTokenState::Valid && ClientToken->HasLifetime())
        PostToGameThread(
            [Id](FConnectClient& Self)
            {
                // The handler is looked up again by id because it may have been removed while the
                // call was waiting.
                const int32 Index = Self.ClientAuthHandlers.Find(Id);
                if (Index != IndexNone)
                {
                    // A copy is called, so the handler may remove itself or add others without
                    // destroying the callable that is running.
                    FClientAuthCallable Copy = Self.ClientAuthHandlers[Index].Callable;
                    Copy(TAV_Success);
                }
            });
    return Id;
}

bool FConnectClient::RemoveNotifyClientAuthComplete(uint64 Id)
{
    return ClientAuthHandlers.RemoveByHandle(Id);
}

void FConnectClient::BroadcastLoginStatus(FProductUserId User, int32 Previous, int32 Current)
{
    // The component's own subscribers hear of the change first, then the platform passes it on.
    // With the platform gone the second part is left out.
    LoginStatusHandlers.BroadcastSnapshot(User, Previous, Current);
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        Pinned->RelayConnectLoginStatusChanged(User, Previous, Current);
}

void FConnectClient::BroadcastAuthExpiration(FProductUserId User)
{
    AuthExpirationHandlers.BroadcastSnapshot(User);
}

void FConnectClient::NotifyClientAuthComplete(TAV_EResult Code)
{
    // The code is queued, so handlers run outside the completion that reports it and receive it by
    // value.
    PostToGameThread([Code](FConnectClient& Self) { Self.ClientAuthHandlers.BroadcastSnapshot(Code); });
}

// ---- Client authentication ----------------------------------------------------------------------------------------

void FConnectClient::RecordClientAuthUsage(EUsageOutcome Outcome) const
{
    TUsageCall<>(Platform, UsageComponent, ClientAuthApi).Record(Outcome);
}

void FConnectClient::ClientAuth()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    // One request at a time: Pending is the guard, and a second call is recorded as invalid usage
    // and logged, leaving the running request alone.
    if (ClientToken->State == EConnectTokenState::Pending)
    {
        RecordClientAuthUsage(EUsageOutcome::InvalidUsage);
        TAV_LOG(LogTAVConnect, Warning, u"Auth Client %s already pending", *MakeRedactedIdText(Pinned->GetClientId()));
        return;
    }
    FTaskManager* Manager = Pinned->GetTaskManager();
    // This exit must come before Pending is set. Otherwise no task would exist to end that state,
    // and TickTokens would never start another attempt.
    if (!Manager)
        return;
    ClientToken->State = EConnectTokenState::Pending;
    const TWeakPointer<FConnectClient> Weak = GetWeakSelf();
    CreateAndQueueTask<FConnectGenerateClientAuthTask>(
        [Manager](const TSharedPointer<FConnectGenerateClientAuthTask>& Task) { Manager->AddBasicAuthTask(Task); },
        TWeakPointer<FVaveRazidPlatform>(Pinned), Pinned->GetBasicAuthorization(),
        [Weak](const TWebResult<FConnectAuthToken>* Result)
        {
            // The task may outlive the component; its result is then dropped.
            if (const TSharedPointer<FConnectClient> Self = Weak.Pin())
                Self->ClientAuthCompletion(*Result);
        });
}

void FConnectClient::ClientAuthCompletion(const TWebResult<FConnectAuthToken>& Result)
{
    const TAV_EResult Code = Result.GetResultCode();
    TAV_LOG(LogTAVConnect, Verbose, u"ConnectClientAuthTask %s", Result.IsValue() ? u"Success" : u"Failure");
    // An attempt that will be repeated is not the final answer: the token stays Pending, and
    // neither the back-off nor the subscribers are touched.
    if (Code == TAV_OperationWillRetry)
        return;
    if (!Result.IsValue())
    {
        OnClientAuthFailed(Code);
        return;
    }
    // This ends Pending by taking over the state of the new token. It comes before the
    // notification, so subscribers find the new access token and features.
    TakeTokenValues(*ClientToken, Result.GetValue());
    ClientAuthBackoff.Reset();
    TAV_LOG(LogTAVConnect, VeryVerbose, u"Client features enabled: '%s'", *ClientToken->GetFeaturesString());
    RecordClientAuthUsage(EUsageOutcome::Success);
    NotifyClientAuthComplete(TAV_Success);
}

void FConnectClient::OnClientAuthFailed(TAV_EResult Code)
{
    TUsageCall<>(Platform, UsageComponent, ClientAuthApi).RecordResult(Code);
    // Invalid sends the next online ticks through the back-off instead of straight into a new
    // request.
    ClientToken->State = EConnectTokenState::Invalid;
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
    {
        // Tasks waiting for client authentication are failed with the same code, so they do not
        // wait through the back-off. Later requests can still succeed once a new attempt does.
        if (FTaskManager* Manager = Pinned->GetTaskManager())
            FTaskList::FailTasks(Manager->GetClientAuthTasksForUpdate(), Manager->GetActiveTasksForUpdate(), Code);
    }
    NotifyClientAuthComplete(Code);
}

// ---- The login check ----------------------------------------------------------------------------------------------

TAV_EResult CheckConnectUserLoggedIn(const TSharedPointer<FVaveRazidPlatform>& Platform, FProductUserId User)
{
    if (!User.IsValid())
        return TAV_InvalidUser;
    const TSharedPointer<FConnectClient> Connect = Platform ? Platform->GetComponent<FConnectClient>() : nullptr;
    // A user without a record, or a platform without this component, is answered like an invalid
    // id.
    if (!Connect || !Connect->FindUserAuthToken(User))
        return TAV_InvalidUser;
    // A known user whose token has run out or was refused gets TAV_InvalidAuth, which lets the
    // caller tell an ended login from an unknown user.
    return Connect->GetLoginStatus(User) == TAV_LS_LoggedIn ? TAV_Success : TAV_InvalidAuth;
}
} // namespace Vell::Tarnwick
