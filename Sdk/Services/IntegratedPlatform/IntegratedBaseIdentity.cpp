/// \file FIntegratedBaseIdentity: platform, account and product-user logins mirrored onto local platform users.
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Accounts/AccountUtil.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/IntegratedPlatform/IntegratedPlatformBase.h"
#include "Sdk/Services/IntegratedPlatform/IntegratedPlatformEvents.h"

namespace Vell::Tarnwick
{
namespace
{
// Interim answers that the resolutions wait past.
bool IsInterimIdentityResult(TAV_EResult Code)
{
    return Code == TAV_OperationWillRetry || Code == TAV_Auth_PinGrantCode || Code == TAV_Auth_MFARequired;
}
} // namespace

bool FIntegratedBaseIdentity::InitBase(const TSharedPointer<FVaveRazidPlatform>& InPlatform)
{
    Platform = InPlatform;
    return true;
}

TAV_EResult FIntegratedBaseIdentity::InitializeBase(const TSharedPointer<IIntegratedPlatform>& InProvider)
{
    Provider = InProvider;
    bApplicationManagedIdentityLogin =
        InProvider && InProvider->HasAllFlags(IntegratedPlatformFlagApplicationManagedIdentityLogin);
    return TAV_Success;
}

TArray<TSharedPointer<FLocalPlatformUser>> FIntegratedBaseIdentity::CopyLocalUsers() const
{
    TArray<TSharedPointer<FLocalPlatformUser>> Users;
    for (const auto& Pair : LocalUsers)
        Users.Add(Pair.Value);
    return Users;
}

void FIntegratedBaseIdentity::Shutdown()
{
    DeferredLogouts.Empty();
    PreLogoutCallback.Reset();
    LocalUsers.Empty();
    Provider.Reset();
    Platform.Reset();
}

TSharedPointer<FLocalPlatformUser> FIntegratedBaseIdentity::AddLocalUser(const FIntegratedPlatformAccountId& Id)
{
    TSharedPointer<FLocalPlatformUser> User = MakeShared<FLocalPlatformUser>(Id);
    LocalUsers.Add(Id, User);
    return User;
}

// ---- Lookups ------------------------------------------------------------------------------------------------------

TSharedPointer<FLocalPlatformUser> FIntegratedBaseIdentity::FindLocalUserByProductUserId(FProductUserId User) const
{
    if (!User.IsValid())
        return {};
    for (const auto& Pair : LocalUsers)
    {
        if (Pair.Value->GetProductUserId() == User)
            return Pair.Value;
    }
    return {};
}

TSharedPointer<FLocalPlatformUser> FIntegratedBaseIdentity::FindLocalUserByVellAccountId(FVellAccountId Account) const
{
    if (!Account.IsValid())
        return {};
    for (const auto& Pair : LocalUsers)
    {
        if (Pair.Value->GetVellAccountId() == Account)
            return Pair.Value;
    }
    return {};
}

TSharedPointer<FLocalPlatformUser>
FIntegratedBaseIdentity::FindLocalUser(const FIntegratedPlatformAccountId& User) const
{
    const TSharedPointer<FLocalPlatformUser>* Found = LocalUsers.Find(User);
    return Found ? *Found : TSharedPointer<FLocalPlatformUser>();
}

TSharedPointer<FLocalPlatformUser>
FIntegratedBaseIdentity::FindFirstLocalUser(TOptionalValue<int32>& PlatformStatus, TOptionalValue<int32>& VellStatus,
                                            TOptionalValue<int32>& ConnectStatus) const
{
    TSharedPointer<FLocalPlatformUser> First;
    for (const auto& Pair : LocalUsers)
    {
        const FLocalPlatformUser& User = *Pair.Value;
        if (PlatformStatus.IsSet() && User.GetPlatformLoginStatus() != PlatformStatus.GetValue())
            continue;
        if (VellStatus.IsSet() &&
            (!User.GetVellAccountId().IsValid() || User.GetVellLoginStatus() != VellStatus.GetValue()))
            continue;
        if (ConnectStatus.IsSet() &&
            (!User.GetProductUserId().IsValid() || User.GetConnectLoginStatus() != ConnectStatus.GetValue()))
            continue;
        First = Pair.Value;
        break;
    }
    PlatformStatus.Reset();
    VellStatus.Reset();
    ConnectStatus.Reset();
    return First;
}

// ---- Platform login and logout --------------------------------------------------------------------------------------

void FIntegratedBaseIdentity::PostLoginStatusChange(const TSharedPointer<FLocalPlatformUser>& User, int32 Previous,
                                                    int32 Current)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    Pinned->EnqueueCallback(
        [WeakSelf = GetWeakSelf(), WeakUser = TWeakPointer<FLocalPlatformUser>(User), Previous, Current]()
        {
            const TSharedPointer<FIntegratedBaseIdentity> Self = WeakSelf.Pin();
            const TSharedPointer<FLocalPlatformUser> Held = WeakUser.Pin();
            if (!Self || !Held)
                return;
            if (const TSharedPointer<IIntegratedPlatform> Owner = Self->Provider.Pin())
                Owner->HandleLoginStatusChanged_Platform(Held, Previous, Current);
            if (const TSharedPointer<FVaveRazidPlatform> Live = Self->Platform.Pin())
                Live->BroadcastIntegratedLoginStatusChanged(Held->GetPlatformAccountId(), Held->GetVellAccountId(),
                                                            Held->GetProductUserId(), Previous, Current);
        });
}

void FIntegratedBaseIdentity::HandleLocalUserLoggedIn(const TSharedPointer<FLocalPlatformUser>& User)
{
    if (User->GetPlatformLoginStatus() == 2)
    {
        if (FDeferredLogout* Deferred = DeferredLogouts.Find(User->GetPlatformAccountId()))
            Deferred->TargetStatus = 2;
        return;
    }
    const int32 Previous = User->GetPlatformLoginStatus();
    User->SetPlatformLoginStatus(2);
    TCallable<void(TAV_EResult)> Continue =
        [WeakSelf = GetWeakSelf(), WeakUser = TWeakPointer<FLocalPlatformUser>(User), Previous](TAV_EResult)
    {
        const TSharedPointer<FIntegratedBaseIdentity> Self = WeakSelf.Pin();
        const TSharedPointer<FLocalPlatformUser> Held = WeakUser.Pin();
        if (!Self || !Held || Held->GetPlatformLoginStatus() != 2)
            return;
        Self->OnLocalUserLoggedIn(Held);
        Self->PostLoginStatusChange(Held, Previous, 2);
    };
    if (User->GetVellAccountId().IsValid() && User->GetProductUserId().IsValid())
    {
        Continue(TAV_Success);
        return;
    }
    ResolveAccounts(User, std::move(Continue));
}

void FIntegratedBaseIdentity::CompleteLogout(const TSharedPointer<FLocalPlatformUser>& User)
{
    const int32 Previous = User->GetPlatformLoginStatus();
    User->SetPlatformLoginStatus(0);
    // The game was never told of a login whose resolution still runs.
    if (!User->bResolving && Previous != 0)
        PostLoginStatusChange(User, Previous, 0);
    OnLocalUserLoggedOut(User);
}

void FIntegratedBaseIdentity::HandleLocalUserLoggedOut(const TSharedPointer<FLocalPlatformUser>& User, bool bAllowDefer)
{
    if (User->GetPlatformLoginStatus() == 0)
        return;
    // A copy: the callback may clear itself (the game's handler may unbind) while it runs.
    if (bAllowDefer && PreLogoutCallback.IsSet() && FPreLogoutCallback(PreLogoutCallback.GetValue())(User) == 1)
    {
        FDeferredLogout& Deferred = *DeferredLogouts.Emplace(User->GetPlatformAccountId());
        Deferred.User = User;
        Deferred.TargetStatus = 0;
        return;
    }
    DeferredLogouts.Remove(User->GetPlatformAccountId());
    TAV_LOG(LogTAVIntegratedPlatform, Log, u"User has been logged-out. LocalPlatformType=[%s] LocalPlatformUser=[%s]",
            *FInternedName::ToWideString(User->GetPlatformAccountId().PlatformType),
            *User->GetPlatformAccountId().ToLogString());
    CompleteLogout(User);
}

TAV_EResult FIntegratedBaseIdentity::SetUserLoginStatus(const FIntegratedPlatformAccountId& Id, int32 Status)
{
    if (!bApplicationManagedIdentityLogin)
        return TAV_InvalidState;
    TSharedPointer<FLocalPlatformUser> User = FindLocalUser(Id);
    if (!User)
    {
        auto Made = GetOrCreateLocalUser(Id);
        if (const TAV_EResult* Error = Made.GetIf<1>())
            return *Error;
        User = Made.Get<0>();
    }
    if (Status != User->GetPlatformLoginStatus())
    {
        if (Status == 2)
            HandleLocalUserLoggedIn(User);
        else if (Status == 0)
            HandleLocalUserLoggedOut(User, false);
    }
    return TAV_Success;
}

TAV_EResult FIntegratedBaseIdentity::SetUserPreLogoutCallback(FPreLogoutCallback&& Callback)
{
    if (PreLogoutCallback.IsSet())
        return TAV_InvalidState;
    PreLogoutCallback = std::move(Callback);
    return TAV_Success;
}

void FIntegratedBaseIdentity::ClearUserPreLogoutCallback()
{
    PreLogoutCallback.Reset();
    THashMap<FIntegratedPlatformAccountId, FDeferredLogout> Deferred = std::move(DeferredLogouts);
    DeferredLogouts.Empty();
    for (const auto& Pair : Deferred)
    {
        if (Pair.Value.TargetStatus == 0 && Pair.Value.User && Pair.Value.User->GetPlatformLoginStatus() != 0)
            CompleteLogout(Pair.Value.User);
    }
}

TAV_EResult FIntegratedBaseIdentity::FinalizeDeferredUserLogout(const FIntegratedPlatformAccountId& Id,
                                                                int32 ExpectedStatus)
{
    const FDeferredLogout* Found = DeferredLogouts.Find(Id);
    if (!Found)
        return TAV_NotFound;
    if (Found->TargetStatus != ExpectedStatus)
        return TAV_InvalidState;
    const TSharedPointer<FLocalPlatformUser> User = Found->User;
    DeferredLogouts.Remove(Id);
    if (ExpectedStatus == 0 && User && User->GetPlatformLoginStatus() != 0)
        CompleteLogout(User);
    return TAV_Success;
}

void FIntegratedBaseIdentity::LogOutAllUsers()
{
    THashMap<FIntegratedPlatformAccountId, TSharedPointer<FLocalPlatformUser>> Users = std::move(LocalUsers);
    LocalUsers.Empty();
    for (const auto& Pair : Users)
    {
        if (Pair.Value->GetPlatformLoginStatus() != 0)
        {
            Pair.Value->SetPlatformLoginStatus(0);
            OnLocalUserLoggedOut(Pair.Value);
        }
    }
    // Silent: the deferred users are out already.
    PreLogoutCallback.Reset();
    DeferredLogouts.Empty();
}

// ---- Account and product-user logins
// ----------------------------------------------------------------------------------

void FIntegratedBaseIdentity::ApplyVellLoginStatus(const TSharedPointer<FLocalPlatformUser>& User,
                                                   FVellAccountId Account, int32 Status)
{
    User->SetVellAccountId(Account);
    User->SetVellLoginStatus(Status);
    if (Status != 2)
        return;
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        Pinned->EnqueueCallback(
            [WeakSelf = GetWeakSelf(), Account]()
            {
                const TSharedPointer<FIntegratedBaseIdentity> Self = WeakSelf.Pin();
                const TSharedPointer<IIntegratedPlatform> Owner = Self ? Self->Provider.Pin() : nullptr;
                const TSharedPointer<FVaveRazidPlatform> Live = Self ? Self->Platform.Pin() : nullptr;
                if (Owner && Live)
                    Live->GetSharedLookupObject()->Broadcast<FIntegratedPlatformUserResolvedEvent>(Account, Owner);
            });
}

void FIntegratedBaseIdentity::ApplyConnectLoginStatus(const TSharedPointer<FLocalPlatformUser>& User,
                                                      FProductUserId ProductUser, int32 Status)
{
    User->SetProductUserId(ProductUser);
    User->SetConnectLoginStatus(Status);
}

void FIntegratedBaseIdentity::MirrorResolvedLogin(const FIntegratedPlatformAccountId& Id, FVellAccountId Account,
                                                  FProductUserId ProductUser, int32 Status)
{
    TSharedPointer<FLocalPlatformUser> User = FindLocalUser(Id);
    if (!User && !bApplicationManagedIdentityLogin)
    {
        auto Made = GetOrCreateLocalUser(Id);
        if (!Made.GetIf<0>())
            return;
        User = Made.Get<0>();
        // The id is set first, so the login's resolution does not look it up again.
        if (Account.IsValid())
            User->SetVellAccountId(Account);
        else
            User->SetProductUserId(ProductUser);
        HandleLocalUserLoggedIn(User);
    }
    if (!User)
        return;
    if (Account.IsValid())
        ApplyVellLoginStatus(User, Account, Status);
    else
        ApplyConnectLoginStatus(User, ProductUser, Status);
}

void FIntegratedBaseIdentity::HandleLoginStatusChanged(FVellAccountId Account, int32, int32 Current)
{
    if (const TSharedPointer<FLocalPlatformUser> User = FindLocalUserByVellAccountId(Account))
    {
        ApplyVellLoginStatus(User, Account, Current);
        return;
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<IIntegratedPlatform> Owner = Provider.Pin();
    if (Current == 0 || !Pinned || !Owner)
        return;
    ResolveAndMirror(Pinned, Owner->GetPlatformType(), Account, FProductUserId(), Current);
}

void FIntegratedBaseIdentity::HandleConnectLoginStatusChanged(FProductUserId ProductUser, int32, int32 Current)
{
    if (const TSharedPointer<FLocalPlatformUser> User = FindLocalUserByProductUserId(ProductUser))
    {
        ApplyConnectLoginStatus(User, ProductUser, Current);
        return;
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<IIntegratedPlatform> Owner = Provider.Pin();
    if (Current == 0 || !Pinned || !Owner)
        return;
    const FVellAccountId Account = FAccountUtil(Pinned).GetAsVellAccountId(ProductUser);
    if (Account.IsValid())
    {
        if (const TSharedPointer<FLocalPlatformUser> User = FindLocalUserByVellAccountId(Account))
        {
            ApplyConnectLoginStatus(User, ProductUser, Current);
            return;
        }
    }
    ResolveAndMirror(Pinned, Owner->GetPlatformType(), FVellAccountId(), ProductUser, Current);
}

void FIntegratedBaseIdentity::ResolveAndMirror(const TSharedPointer<FVaveRazidPlatform>& Pinned, FInternedName Type,
                                               FVellAccountId Account, FProductUserId ProductUser, int32 Current)
{
    const FAccountIdVariant Id = Account.IsValid() ? FAccountIdVariant{Account} : FAccountIdVariant{ProductUser};
    FAccountUtil(Pinned).ResolveToIntegratedPlatformAccountId(
        Id, Type,
        [WeakSelf = GetWeakSelf(), Account, ProductUser,
         Current](const TResolveResult<FIntegratedPlatformAccountId>& Result)
        {
            if (!IsResolvedValue(Result))
                return;
            const TSharedPointer<FIntegratedBaseIdentity> Self = WeakSelf.Pin();
            if (!Self)
            {
                if (Account.IsValid())
                {
                    TAV_LOG(LogTAVIntegratedPlatform, Warning,
                            u"Failed to resolve set login state, we went away. AccountId=[%s]",
                            *Account.ToRedactedString());
                }
                else
                {
                    TAV_LOG(LogTAVIntegratedPlatform, Warning,
                            u"Failed to resolve set login state, we went away. ProductUserId=[%s]",
                            *ProductUser.ToRedactedString());
                }
                return;
            }
            Self->MirrorResolvedLogin(Result.Get<0>(), Account, ProductUser, Current);
        });
}

// ---- Account resolution -------------------------------------------------------------------------------------------

void FIntegratedBaseIdentity::EnsureAccountsResolved(const TSharedPointer<FLocalPlatformUser>& User,
                                                     TCallable<void(TAV_EResult)>&& Completion)
{
    if (User->GetVellAccountId().IsValid() && User->GetProductUserId().IsValid())
    {
        Completion(TAV_Success);
        return;
    }
    ResolveAccounts(User, std::move(Completion));
}

void FIntegratedBaseIdentity::ResolveAccounts(const TSharedPointer<FLocalPlatformUser>& User,
                                              TCallable<void(TAV_EResult)>&& Completion)
{
    if (Completion.IsBound())
        User->PendingCompletions.Add(std::move(Completion));
    if (User->bResolving)
    {
        User->bResolveAgain = true;
        return;
    }
    User->bResolving = true;
    User->bResolveAgain = false;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (User->GetVellAccountId().IsValid() || !Pinned)
    {
        ResolveProductUserStep(User, TAV_Success);
        return;
    }
    const TSharedPointer<FAuthClient> Auth = Pinned->GetComponent<FAuthClient>();
    if (!Auth || Auth->GetLoggedInAccountsCount() == 0)
    {
        ResolveProductUserStep(User, TAV_InvalidAuth);
        return;
    }
    FAccountUtil(Pinned).ResolveToVellAccount(
        FAccountIdVariant::FromIntegratedPlatformAccountId(User->GetPlatformAccountId()),
        [WeakSelf = GetWeakSelf(),
         WeakUser = TWeakPointer<FLocalPlatformUser>(User)](const TResolveResult<FVellAccountId>& Result)
        {
            if (const TAV_EResult* Error = Result.GetIf<1>(); Error && IsInterimIdentityResult(*Error))
                return;
            const TSharedPointer<FIntegratedBaseIdentity> Self = WeakSelf.Pin();
            const TSharedPointer<FLocalPlatformUser> Held = WeakUser.Pin();
            if (!Self)
                return;
            if (!Held)
            {
                Self->FinishResolution(WeakUser, TAV_UnexpectedError);
                return;
            }
            if (IsResolvedValue(Result) && Result.Get<0>().IsValid())
            {
                Held->SetVellAccountId(Result.Get<0>());
                const TSharedPointer<FVaveRazidPlatform> Live = Self->Platform.Pin();
                const TSharedPointer<FAuthClient> Auth = Live ? Live->GetComponent<FAuthClient>() : nullptr;
                Held->SetVellLoginStatus(Auth ? Auth->GetLoginStatus(Result.Get<0>()) : 0);
            }
            Self->ResolveProductUserStep(Held, IsResolvedValue(Result) ? TAV_Success : Result.Get<1>());
        });
}

void FIntegratedBaseIdentity::ResolveProductUserStep(const TSharedPointer<FLocalPlatformUser>& User, TAV_EResult)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TWeakPointer<FLocalPlatformUser> WeakUser(User);
    if (User->GetProductUserId().IsValid() || !Pinned)
    {
        FinishResolution(WeakUser, TAV_Success);
        return;
    }
    const TSharedPointer<FConnectClient> Connect = Pinned->GetComponent<FConnectClient>();
    if (!Connect || Connect->GetLoggedInUsersCount() == 0)
    {
        FinishResolution(WeakUser, TAV_InvalidAuth);
        return;
    }
    FAccountUtil(Pinned).ResolveToProductUserId(
        FAccountIdVariant::FromIntegratedPlatformAccountId(User->GetPlatformAccountId()),
        [WeakSelf = GetWeakSelf(), WeakUser](const TResolveResult<FProductUserId>& Result)
        {
            if (const TAV_EResult* Error = Result.GetIf<1>(); Error && IsInterimIdentityResult(*Error))
                return;
            const TSharedPointer<FIntegratedBaseIdentity> Self = WeakSelf.Pin();
            if (!Self)
                return;
            const TSharedPointer<FLocalPlatformUser> Held = WeakUser.Pin();
            if (Held && IsResolvedValue(Result) && Result.Get<0>().IsValid())
            {
                Held->SetProductUserId(Result.Get<0>());
                const TSharedPointer<FVaveRazidPlatform> Live = Self->Platform.Pin();
                const TSharedPointer<FConnectClient> Connect = Live ? Live->GetComponent<FConnectClient>() : nullptr;
                Held->SetConnectLoginStatus(Connect ? Connect->GetLoginStatus(Result.Get<0>()) : 0);
            }
            Self->FinishResolution(WeakUser, IsResolvedValue(Result) ? TAV_Success : Result.Get<1>());
        });
}

void FIntegratedBaseIdentity::FinishResolution(const TWeakPointer<FLocalPlatformUser>& WeakUser, TAV_EResult Result)
{
    const TSharedPointer<FLocalPlatformUser> User = WeakUser.Pin();
    if (!User)
        return;
    User->bResolving = false;
    if (User->bResolveAgain)
    {
        if (Platform.Pin())
        {
            ResolveAccounts(User, {});
            return;
        }
        User->bResolveAgain = false;
    }
    TArray<TCallable<void(TAV_EResult)>> Completions = std::move(User->PendingCompletions);
    User->PendingCompletions.Empty();
    for (TCallable<void(TAV_EResult)>& Completion : Completions)
        Completion(Result);
}
} // namespace Vell::Tarnwick
