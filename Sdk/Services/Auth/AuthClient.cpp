/// \file The Auth component's frame: start-up, tick, shut-down, configuration, platform events, the logged-in
/// account queries, the login-status notifications and the forced log-out.
#include "Sdk/Services/Auth/AuthClient.h"

#include "Sdk/Platform/Tasks/SdkTask.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Config/ConfigCache.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Text/StringUtilities.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

namespace Vell::Tarnwick
{
int64 AuthClockTicks(float Seconds)
{
    // Single precision on purpose: the clock keeps the value the 32-bit sum gives.
    const float Ticks = Seconds * 10000000.0f + 0.5f;
    return static_cast<int64>(Ticks);
}

FAuthClient::FAuthClient() : FHttpCompomentCommon(u"AccountsVellId")
{
    AddService(u"OAuth", u"AccountsVellId");
    AddService(u"Internal:AuthTracker", u"AccountsVellId");
}

FAuthClient::~FAuthClient()
{
    ReleaseContinuanceTokens();
}

bool FAuthClient::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FAuthClient::Init");
    Platform = InPlatform;
    SetHttpPlatform(InPlatform);
    if (!CreateAuthenticationTracker())
        return false;
    CredentialStore.SetName(InPlatform ? InPlatform->GetProductId() : FWideString());
    // Kept only when the platform has an overlay to show portal pages in.
    PortalManager = MakeShared<FAccountPortalBrowserManager>();
    if (PortalManager->Init(InPlatform) != TAV_Success)
        PortalManager.Reset();
    if (InPlatform)
    {
        const TWeakPointer<FAuthClient> Weak = GetWeakSelf();
        ApplicationStatusHandle = InPlatform->AddApplicationStatusListener(
            [Weak](int32 Previous, int32 Current, double SecondsAway)
            {
                if (const TSharedPointer<FAuthClient> Self = Weak.Pin())
                    Self->OnApplicationStatusChanged(Previous, Current, SecondsAway);
            });
        NetworkStatusHandle = InPlatform->AddNetworkStatusListener(
            [Weak](int32 Previous, int32 Current)
            {
                if (const TSharedPointer<FAuthClient> Self = Weak.Pin())
                    Self->OnNetworkStatusChanged(Previous, Current);
            });
        IntegratedLoginStatusHandle = InPlatform->AddIntegratedLoginStatusListener(
            [Weak](const FIntegratedPlatformAccountId& PlatformUser, FVellAccountId, FProductUserId, int32,
                   int32 Current)
            {
                if (const TSharedPointer<FAuthClient> Self = Weak.Pin())
                    Self->OnIntegratedLoginStatusChanged(PlatformUser, Current);
            });
        ApplicationStatus = InPlatform->GetApplicationStatus();
    }
    bFailLoginIfExternalAccountIdDoesNotMatchAuthToken = false;
    ReadConfiguration();
    return true;
}

bool FAuthClient::CreateAuthenticationTracker()
{
    Tracker = MakeShared<FAuthenticationTracker>();
    if (!Tracker || !Tracker->Init(Platform, FAuthenticationTracker::LogoutAllAtShutdown))
    {
        if (Tracker)
            Tracker->Shutdown();
        Tracker.Reset();
        return false;
    }
    const TWeakPointer<FAuthClient> Weak = GetWeakSelf();
    AuthLostHandle = Tracker->AddNotifyAuthLost(
        [Weak](FVellAccountId Account)
        {
            if (const TSharedPointer<FAuthClient> Self = Weak.Pin())
                Self->ForceLogout(Account);
        });
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        UserAuthResultHandle = Pinned->AddRequestFailureListener(
            [Weak](FVellAccountId Account, TAV_EResult Result)
            {
                const TSharedPointer<FAuthClient> Self = Weak.Pin();
                if (Self && Result == TAV_Auth_InvalidToken)
                    Self->ForceLogout(Account);
            });
    return true;
}

void FAuthClient::ReadConfiguration()
{
    if (!GConfig)
        return;
    const FWideString Section = GetName();
    FAuthProcessSettings& Settings = GetAuthProcessSettings();
    float Seconds = 0.0f;
    if (GConfig->GetFloat(*Section, u"RefreshTokenThreshold", Seconds))
        Settings.RefreshTokenThreshold.store(Seconds, std::memory_order_relaxed);
    if (GConfig->GetFloat(*Section, u"VerifyTokenInterval", Seconds))
        Settings.VerifyTokenInterval.store(Seconds, std::memory_order_relaxed);
    double Minimum = 0.0;
    if (GConfig->GetDouble(*Section, u"IdTokenCacheMinExpirySeconds", Minimum))
        Settings.IdTokenCacheMinExpirySeconds.store(Minimum, std::memory_order_relaxed);
    if (Tracker)
        Tracker->ReadConfig(Section);
    GConfig->GetString(*Section, u"AccountPortalURLLocaleSuffix", AccountPortalURLLocaleSuffix, GDefaultConfigFile);
    float LoadTimeout = FAccountPortalBrowserManager::DefaultLoadTimeoutSeconds;
    GConfig->GetFloat(*Section, u"LoadTimeoutSeconds", LoadTimeout);
    if (PortalManager)
        PortalManager->SetLoadTimeoutSeconds(LoadTimeout);
    GConfig->GetBool(*Section, u"bFailLoginIfExternalAccountIdDoesNotMatchAuthToken",
                     bFailLoginIfExternalAccountIdDoesNotMatchAuthToken, GDefaultConfigFile);
}

void FAuthClient::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FAuthClient::Shutdown");
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    // At process exit an open portal login is dropped unfinished: nobody hears its end (the game-call gate is closed),
    // no Error is logged for it, and no cancel request is sent that nothing would wait for.
    if (!FPlatformProcess::IsExiting())
    {
        // Their logins' results reach the game now: no tick follows to deliver a posted one.
        bDeliverPostsNow = true;
        if (PortalManager)
        {
            PortalManager->FinishAll(TAV_Canceled);
            PortalManager->FinishLoading(TAV_Canceled);
        }
        // A portal login that went on in the player's own browser (its overlay page did not load) waits for a poll
        // that no tick runs any more: it ends here too.
        TArray<TSharedPointer<FPendingLogin>> Portal;
        for (const TSharedPointer<FPendingLogin>& Login : PendingLogins)
        {
            if (Login->CredentialType == TAV_LCT_AccountPortal && !Login->bLoginFinished)
                Portal.Add(Login);
        }
        for (const TSharedPointer<FPendingLogin>& Login : Portal)
        {
            if (Login->RunningTask && !Login->RunningTask->IsComplete())
                Login->RunningTask->Cancel();
            // The task's completion holds the login: the pair would keep each other.
            Login->RunningTask.Reset();
            UserAuthGenerated(Login, TAV_Canceled);
        }
        bDeliverPostsNow = false;
    }
    PortalManager.Reset();
    if (Tracker)
        Tracker->RemoveNotifyAuthLost(AuthLostHandle);
    if (Tracker)
    {
        Tracker->Shutdown();
        Tracker.Reset();
    }
    ReleaseContinuanceTokens();
    if (Pinned)
    {
        if (ApplicationStatusHandle != 0)
            Pinned->RemoveApplicationStatusListener(ApplicationStatusHandle);
        if (NetworkStatusHandle != 0)
            Pinned->RemoveNetworkStatusListener(NetworkStatusHandle);
        if (IntegratedLoginStatusHandle != 0)
            Pinned->RemoveIntegratedLoginStatusListener(IntegratedLoginStatusHandle);
    }
}

void FAuthClient::Tick(float DeltaSeconds)
{
    FPlatformScope Scope("Vell::Tarnwick::FAuthClient::Tick");
    if (Tracker)
        Tracker->Tick(DeltaSeconds);
    if (PortalManager)
        PortalManager->Tick(DeltaSeconds);
    KeyCache.KeySet.FetchTime.TickCount += AuthClockTicks(DeltaSeconds);
}

void FAuthClient::HandleLoginStatusChanged(FVellAccountId, int32, int32 Current)
{
    HeartbeatCounters.OnLoginStatusChanged(Current);
}

void FAuthClient::AppendHeartbeatData(FSDKHeartbeatEventData& Data)
{
    HeartbeatCounters.TakeInto(Data.Auth);
}

const FHttpRetrySettings& FAuthClient::GetHttpSettings(const FWideString& OperationName) const
{
    // The developer tool's login must not be repeated: it answers once.
    static const TNeverDestroyed<FHttpRetrySettings> DeveloperFlow(
        []
        {
            FHttpRetrySettings Settings;
            Settings.RetryLimit = 0u;
            return Settings;
        }());
    if (OperationName.Equals(u"Internal:GenerateUserAuthByDeveloperFlow", ESearchCase::IgnoreCase))
        return DeveloperFlow.Get();
    return FHttpCompomentCommon::GetHttpSettings(OperationName);
}

// ---- Queries ------------------------------------------------------------------------------------------------------

FVellAccountId FAuthClient::GetLoggedInAccountByIndex(int32 Index) const
{
    if (Index < 0 || Index >= LoggedInAccounts.Num())
        return FVellAccountId::GetInvalid();
    int32 At = 0;
    for (const auto& Pair : LoggedInAccounts)
    {
        if (At++ == Index)
            return Pair.Key;
    }
    return FVellAccountId::GetInvalid();
}

TSharedPointer<FUserAuthToken> FAuthClient::GetUserAuth(FVellAccountId Account) const
{
    return Tracker ? Tracker->GetUserAuth(Account) : TSharedPointer<FUserAuthToken>();
}

int32 FAuthClient::GetLoginStatus(FVellAccountId Account) const
{
    const TSharedPointer<FUserAuthToken> Token = GetUserAuth(Account);
    if (Token && (Token->State == EAuthTokenState::Valid || Token->State == EAuthTokenState::Verify_InProgress ||
                  Token->State == EAuthTokenState::Refresh_InProgress))
        return TAV_LS_LoggedIn;
    return TAV_LS_NotLoggedIn;
}

TAV_EResult FAuthClient::GetSelectedAccountId(FVellAccountId Account, TAV_VellAccountId* OutSelected) const
{
    if (OutSelected == nullptr)
        return TAV_InvalidParameters;
    *OutSelected = nullptr;
    const TSharedPointer<FUserAuthToken> Token = GetUserAuth(Account);
    if (!Token)
        return TAV_InvalidUser;
    *OutSelected = Token->SelectedAccountId.Handle;
    return TAV_Success;
}

uint32 FAuthClient::GetMergedAccountsCount(FVellAccountId Account) const
{
    const TSharedPointer<FUserAuthToken> Token = GetUserAuth(Account);
    return Token ? uint32(Token->MergedAccountIds.Num()) : 0u;
}

FVellAccountId FAuthClient::GetMergedAccountByIndex(FVellAccountId Account, uint32 Index) const
{
    const TSharedPointer<FUserAuthToken> Token = GetUserAuth(Account);
    if (!Token || Index >= uint32(Token->MergedAccountIds.Num()))
        return FVellAccountId::GetInvalid();
    return Token->MergedAccountIds[int32(Index)];
}

TSharedPointer<FLoggedInUser> FAuthClient::GetLoggedInAccountRecord(FVellAccountId Account) const
{
    const TSharedPointer<FLoggedInUser>* Found = LoggedInAccounts.Find(Account);
    return Found ? *Found : TSharedPointer<FLoggedInUser>();
}

FVellAccountId FAuthClient::FindLoggedInAccountByAccessToken(const FWideString& Text) const
{
    // Exact: a token that differs only in letter case is another token.
    for (const auto& Pair : LoggedInAccounts)
    {
        const TSharedPointer<FUserAuthToken>& Token = Pair.Value->Token;
        if (Token && Token->Response.AccessToken == Text)
            return Pair.Key;
    }
    return FVellAccountId::GetInvalid();
}

FVellAccountId FAuthClient::FindAccountIdByIdToken(const FWideString& Text) const
{
    return Tracker ? Tracker->FindAccountIdByIdToken(Text) : FVellAccountId::GetInvalid();
}

bool FAuthClient::HasScopes(FVellAccountId Account, const FAuthScopeRequest& Required) const
{
    return Tracker && Tracker->HasScopes(Account, Required);
}

// ---- Notifications ------------------------------------------------------------------------------------------------

uint64 FAuthClient::AddNotifyLoginStatusChanged(const TAV_Auth_AddNotifyLoginStatusChangedOptions* Options,
                                                void* ClientData,
                                                TGameFunction<TAV_Auth_OnLoginStatusChangedCallback> Callback)
{
    if (!TUsageCall<FAuthUsageMetrics>(Platform, UsageComponent, u"TAV_Auth_AddNotifyLoginStatusChanged")
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVAuth, EUsageOutcome::NotRecorded))
        return 0;
    return AddLoginStatusListener(
        [ClientData, Callback](FVellAccountId Account, int32 Previous, int32 Current)
        {
            const TAV_Auth_LoginStatusChangedCallbackInfo Info{ClientData, Account.Handle, Previous, Current};
            Callback(&Info);
        });
}

uint64 FAuthClient::AddLoginStatusListener(FLoginStatusCallable&& Listener)
{
    const uint64 Id = DrawNotificationId();
    LoginStatusListeners.Add(Id, std::move(Listener));
    return Id;
}

void FAuthClient::RemoveNotifyLoginStatusChanged(uint64 Id)
{
    LoginStatusListeners.RemoveByHandle(Id);
}

uint64 FAuthClient::AddNotifyAuthRefreshed(FAuthenticationTracker::FAccountCallable&& Callable)
{
    return Tracker ? Tracker->AddNotifyAuthRefreshed(std::move(Callable)) : 0;
}

void FAuthClient::RemoveNotifyAuthRefreshed(uint64& Id)
{
    if (Tracker)
        Tracker->RemoveNotifyAuthRefreshed(Id);
}

void FAuthClient::FireLoginStatusChanged(FVellAccountId Account, int32 Previous, int32 Current) const
{
    LoginStatusListeners.BroadcastSnapshot(Account, Previous, Current);
}

// ---- Login results and log-outs -----------------------------------------------------------------------------------

void FAuthClient::PostToGameThread(TCallable<void(FAuthClient&)>&& Step)
{
    if (bDeliverPostsNow)
    {
        Step(*this);
        return;
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    Pinned->EnqueueCallback(
        [Weak = GetWeakSelf(), Step = std::move(Step)]() mutable
        {
            if (const TSharedPointer<FAuthClient> Self = Weak.Pin())
                Step(*Self);
        });
}

void FAuthClient::ForceLogout(FVellAccountId Account)
{
    // No valid token is left to withdraw the presence with: the log-out goes on at once.
    PostToGameThread([Account](FAuthClient& Self) { Self.FinishLogout(Account, TAV_LS_LoggedIn); });
}

void FAuthClient::FinishLogout(FVellAccountId Account, int32 PreviousStatus)
{
    LoggedInAccounts.Remove(Account);
    if (PreviousStatus != TAV_LS_NotLoggedIn)
        FireLoginStatusChanged(Account, PreviousStatus, TAV_LS_NotLoggedIn);
}

// ---- Platform events ----------------------------------------------------------------------------------------------

void FAuthClient::OnApplicationStatusChanged(int32 Previous, int32 Current, double SecondsAway)
{
    ApplicationStatus = Current;
    if (Tracker)
        Tracker->OnApplicationStatusChanged(Previous, Current, SecondsAway);
    if (Current == TAV_AS_Foreground)
        KeyCache.KeySet.FetchTime.TickCount += AuthClockTicks(float(SecondsAway));
}

void FAuthClient::OnNetworkStatusChanged(int32 Previous, int32 Current)
{
    (void)Previous;
    if (Tracker)
        Tracker->OnNetworkStatusChanged(Current);
    if (Current != TAV_NS_Online && PortalManager)
        PortalManager->FinishAll(TAV_NetworkDisconnected);
}

void FAuthClient::OnIntegratedLoginStatusChanged(const FIntegratedPlatformAccountId& PlatformUser, int32 Current)
{
    const uint64* Number = PlatformUser.Value.GetIf<1>();
    if (Current != TAV_LS_NotLoggedIn || PendingExternalLogins.Num() == 0 || !Number ||
        !PlatformUser.PlatformType.ToWideString().EqualsIgnoreCase(FWideString(u"STEAM")))
        return;
    const FWideString Text = FWideString::Sprintf(u"%llu", static_cast<unsigned long long>(*Number));
    TArray<TSharedPointer<FPendingLogin>> Matching;
    PendingExternalLogins.RemoveAll([](const TWeakPointer<FPendingLogin>& Entry) { return !Entry.Pin(); });
    for (const TWeakPointer<FPendingLogin>& Entry : PendingExternalLogins)
    {
        const TSharedPointer<FPendingLogin> Login = Entry.Pin();
        const TOptionalValue<FExpectedExternalAccount>& Expected = Login->ExpectedExternalAccount;
        if (Expected.IsSet() && Expected.GetValue().Kind == FWideString(u"steam") && Expected.GetValue().Id.IsSet() &&
            Expected.GetValue().Id.GetValue().EqualsIgnoreCase(Text))
            Matching.Add(Login);
    }
    for (const TSharedPointer<FPendingLogin>& Login : Matching)
    {
        if (Login->bPortalOverlayOpen && PortalManager)
        {
            PortalManager->FinishAll(TAV_Auth_ExternalAuthRevoked);
            continue;
        }
        UserAuthGenerated(Login, TAV_Auth_ExternalAuthRevoked);
        if (Login->RunningTask && !Login->RunningTask->IsComplete())
            Login->RunningTask->Cancel();
    }
}

TAV_EResult CheckLocalUserAuth(const TSharedPointer<FVaveRazidPlatform>& Platform, FVellAccountId Account)
{
    return CheckPlatformAccountLogin(Platform, Account);
}
} // namespace Vell::Tarnwick
