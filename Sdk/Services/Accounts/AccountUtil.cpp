/// \file FAccountUtil's lookups and resolutions between a user's three kinds of id, and the product-user waiter.
#include "Sdk/Services/Accounts/AccountUtil.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/UserInfo/UserInfoClient.h"

namespace Vell::Tarnwick
{
namespace
{
constexpr int32 VellAccountType = 0;
constexpr int32 SteamAccountType = 1;
// The platform's logged-condition bit of a look-up that names no Steam type.
constexpr uint32 IntegratedTypeUnsetCondition = 1u << 0;

bool IsIntermediate(TAV_EResult Code)
{
    return Code == TAV_OperationWillRetry || Code == TAV_Auth_PinGrantCode || Code == TAV_Auth_MFARequired;
}

template <typename T> TResolveResult<T> Error(TAV_EResult Code)
{
    return TResolveResult<T>(TVariantIndex<1>(), Code);
}

template <typename T> TResolveResult<T> Value(const T& Found)
{
    return TResolveResult<T>(TVariantIndex<0>(), Found);
}

// The decimal number, or empty for the empty value: the external account id Connect and UserInfo know.
FWideString IntegratedIdText(const FIntegratedPlatformAccountId& Id)
{
    const uint64* Number = Id.Value.GetIf<1>();
    return Number ? FWideString::Sprintf(u"%llu", static_cast<unsigned long long>(*Number)) : FWideString();
}

// Empty for an id that is not registered.
FWideString VellIdText(FVellAccountId Id)
{
    FWideString Text;
    FAccountIdRegistry::GetVellAccountIdText(Id.Handle, Text);
    return Text;
}

// A Steam id with a number that passes the Steam test.
bool IsUsableSteamId(const FIntegratedPlatformAccountId& Id)
{
    return Id.PlatformType == GetSteamPlatformType() && Id.IsValid() && Id.Value.GetIf<1>() != nullptr;
}

template <typename ComponentType> ComponentType* Find(const TSharedPointer<FVaveRazidPlatform>& Platform)
{
    return Platform ? Platform->GetComponent<ComponentType>().Get() : nullptr;
}

FVellAccountId FirstAccount(const TSharedPointer<FVaveRazidPlatform>& Platform)
{
    const FAuthClient* Auth = Find<FAuthClient>(Platform);
    return Auth ? Auth->GetFirstLoggedInAccount() : FVellAccountId::GetInvalid();
}

FProductUserId FirstProductUser(const TSharedPointer<FVaveRazidPlatform>& Platform)
{
    const FConnectClient* Connect = Find<FConnectClient>(Platform);
    return Connect ? Connect->GetFirstLoggedInUser() : FProductUserId::GetInvalid();
}
} // namespace

FInternedName GetSteamPlatformType()
{
    static FLazyName Steam(u"STEAM");
    return Steam.Resolve();
}

FAccountUtil::FPlatformType FAccountUtil::ChooseType(const FPlatformType& Type) const
{
    return Type.IsSet() ? Type : Platform->GetPreferredPlatformType();
}

// ---- Lookups -------------------------------------------------------------------------------------------------------

FVellAccountId FAccountUtil::GetAsVellAccountId(FProductUserId User) const
{
    const FConnectClient* Connect = Find<FConnectClient>(Platform);
    const FProductUserId Local = FirstProductUser(Platform);
    if (!Connect || !Local.IsValid())
    {
        TAV_LOG(LogTAVAuth, Warning, u"Unable to get Vell account id from product user id - No logged in user found");
        return FVellAccountId::GetInvalid();
    }
    const FWideString Text = Connect->GetProductUserExternalAccountIdPrivate(Local, VellAccountType, User);
    if (Text.IsEmpty())
    {
        TAV_LOG(LogTAVAuth, VeryVerbose,
                u"Unable to get Vell account id from product user id: %s - Vell account not found",
                *User.ToRedactedString());
        return FVellAccountId::GetInvalid();
    }
    return FVellAccountId::FromString(Text);
}

FVellAccountId FAccountUtil::GetAsVellAccountId(const FIntegratedPlatformAccountId& User) const
{
    const FVellAccountId Local = FirstAccount(Platform);
    const FUserInfoClient* UserInfo = Find<FUserInfoClient>(Platform);
    if (User.PlatformType != GetSteamPlatformType() || !Local.IsValid() || !UserInfo)
        return FVellAccountId::GetInvalid();
    const TOptionalValue<FVellAccountId> Found =
        UserInfo->FindAccountIdByExternalAccount(Local, IntegratedIdText(User), SteamAccountType);
    return Found.IsSet() ? Found.GetValue() : FVellAccountId::GetInvalid();
}

FProductUserId FAccountUtil::GetAsProductUserId(FVellAccountId Account) const
{
    const FConnectClient* Connect = Find<FConnectClient>(Platform);
    const FProductUserId Local = FirstProductUser(Platform);
    if (!Connect || !Local.IsValid())
        return FProductUserId::GetInvalid();
    return Connect->GetExternalAccountMappingPrivate(Local, VellAccountType, VellIdText(Account));
}

FIntegratedPlatformAccountId FAccountUtil::GetAsIntegratedPlatformAccountId(FVellAccountId Account,
                                                                            const FPlatformType& Type) const
{
    const FPlatformType Chosen = ChooseType(Type);
    const TSharedPointer<FVaveRazidPlatform>& Pinned = Platform;
    if (!Chosen.IsSet() || Chosen.GetValue() != GetSteamPlatformType())
    {
        // Every look-up on a platform without Steam meets this: told once until a look-up names Steam.
        if (!Pinned || Pinned->StartLoggedCondition(IntegratedTypeUnsetCondition))
            TAV_LOG(LogTAVAuth, Warning,
                    u"Unable to get integrated platform id from Vell account id - external account "
                    u"type unset");
        return FIntegratedPlatformAccountId::GetInvalid();
    }
    if (Pinned)
        Pinned->EndLoggedCondition(IntegratedTypeUnsetCondition);
    const FVellAccountId Local = FirstAccount(Platform);
    const FUserInfoClient* UserInfo = Find<FUserInfoClient>(Platform);
    if (Local.IsValid() && UserInfo)
    {
        const FUserInfoRecord* Record = UserInfo->GetCachedUserInfo(Local, Account);
        const FExternalUserInfoRecord* Steam = Record ? Record->ExternalAccounts.Find(SteamAccountType) : nullptr;
        if (Steam && Steam->AccountId.IsSet())
            return FIntegratedPlatformAccountId::FromString(Chosen.GetValue(), Steam->AccountId.GetValue());
    }
    // Only the most recently used external account counts here.
    const FConnectClient* Connect = Find<FConnectClient>(Platform);
    const FProductUserId User = GetAsProductUserId(Account);
    FConnectClient::FExternalAccountInfo Recent;
    if (Connect && User.IsValid() && Connect->GetMostRecentExternalAccountInfoPrivate(User, Recent) &&
        Recent.AccountIdType == SteamAccountType && !Recent.AccountId.IsEmpty())
        return FIntegratedPlatformAccountId::FromString(Chosen.GetValue(), Recent.AccountId);
    return FIntegratedPlatformAccountId::GetInvalid();
}

// ---- Resolutions ---------------------------------------------------------------------------------------------------

void FAccountUtil::ResolveToVellAccount(const FAccountIdVariant& Id, TCompletion<FVellAccountId>&& Completion) const
{
    switch (Id.Value.GetIndex())
    {
    case 1:
        Completion(Value(Id.Value.Get<1>()));
        return;
    case 2:
        ResolveProductUserToVellAccount(Id.Value.Get<2>(), std::move(Completion));
        return;
    case 3:
        ResolveIntegratedToVellAccount(Id.Value.Get<3>(), std::move(Completion));
        return;
    default:
        Completion(Error<FVellAccountId>(TAV_InvalidUser));
        return;
    }
}

void FAccountUtil::ResolveToProductUserId(const FAccountIdVariant& Id, TCompletion<FProductUserId>&& Completion) const
{
    switch (Id.Value.GetIndex())
    {
    case 1:
        ResolveVellAccountToProductUserId(Id.Value.Get<1>(), std::move(Completion));
        return;
    case 2:
        Completion(Value(Id.Value.Get<2>()));
        return;
    case 3:
        break;
    default:
        Completion(Error<FProductUserId>(TAV_InvalidUser));
        return;
    }
    const FIntegratedPlatformAccountId Integrated = Id.Value.Get<3>();
    const TWeakPointer<FVaveRazidPlatform> Weak = Platform;
    ResolveIntegratedToVellAccount(
        Integrated,
        [Weak, Integrated, Completion = std::move(Completion)](const TResolveResult<FVellAccountId>& Account) mutable
        {
            const TSharedPointer<FVaveRazidPlatform> Pinned = Weak.Pin();
            if (IsResolvedValue(Account))
            {
                if (Pinned)
                    FAccountUtil(Pinned).ResolveVellAccountToProductUserId(Account.Get<0>(), std::move(Completion));
                return;
            }
            const TAV_EResult Failed = Account.Get<1>();
            TAV_LOG(LogTAVAuth, VeryVerbose,
                    u"FAccountUtil::ResolveToProductUserId - ResolveToVellAccount failed - Result: %s",
                    *ResultCodeToWideString(Failed));
            if (Integrated.PlatformType != GetSteamPlatformType())
            {
                TAV_LOG(LogTAVAuth, Warning, u"FAccountUtil::ResolveToProductUserId - Invalid External Account Type");
                Completion(Error<FProductUserId>(Failed));
                return;
            }
            FConnectClient* Connect = Find<FConnectClient>(Pinned);
            if (!Connect)
            {
                TAV_LOG(LogTAVAuth, Warning, u"FAccountUtil::ResolveToProductUserId - Invalid Platform");
                Completion(Error<FProductUserId>(Failed));
                return;
            }
            const FProductUserId Local = Connect->GetFirstLoggedInUser();
            if (!Local.IsValid())
            {
                TAV_LOG(LogTAVAuth, VeryVerbose,
                        u"FAccountUtil::ResolveToProductUserId - No First Logged In Connect User");
                Completion(Error<FProductUserId>(Failed));
                return;
            }
            Connect->ResolveExternalAccountMappingPrivate(
                Local, SteamAccountType, IntegratedIdText(Integrated),
                [Completion = std::move(Completion)](TAV_EResult Code, FProductUserId Found)
                {
                    if (IsIntermediate(Code))
                        return;
                    if (Code == TAV_Success)
                    {
                        TAV_LOG(LogTAVAuth, VeryVerbose,
                                u"FAccountUtil::ResolveToProductUserId - Success - ProductUserId: %s",
                                *Found.ToRedactedString());
                        Completion(Value(Found));
                        return;
                    }
                    TAV_LOG(LogTAVAuth, VeryVerbose,
                            u"FAccountUtil::ResolveToProductUserId - ResolveExternalAccountMappingPrivate Fail - "
                            u"Result: %s",
                            *ResultCodeToWideString(Code));
                    Completion(Error<FProductUserId>(Code));
                });
        });
}

void FAccountUtil::ResolveToIntegratedPlatformAccountId(const FAccountIdVariant& Id, const FPlatformType& Type,
                                                        TCompletion<FIntegratedPlatformAccountId>&& Completion) const
{
    switch (Id.Value.GetIndex())
    {
    case 1:
        ResolveVellAccountToIntegrated(Id.Value.Get<1>(), Type, std::move(Completion));
        return;
    case 2:
    case 3:
        break;
    default:
        Completion(Error<FIntegratedPlatformAccountId>(TAV_InvalidUser));
        return;
    }
    if (Id.Value.GetIndex() == 3 && (!Type.IsSet() || Type.GetValue() == Id.Value.Get<3>().PlatformType))
    {
        Completion(Value(Id.Value.Get<3>()));
        return;
    }
    const TWeakPointer<FVaveRazidPlatform> Weak = Platform;
    // The account id found first, then its integrated-platform id; an error passes on unchanged.
    auto ThenFromAccount =
        [Weak, Type, Completion = std::move(Completion)](const TResolveResult<FVellAccountId>& Account) mutable
    {
        if (!IsResolvedValue(Account))
        {
            Completion(Error<FIntegratedPlatformAccountId>(Account.Get<1>()));
            return;
        }
        if (const TSharedPointer<FVaveRazidPlatform> Pinned = Weak.Pin())
            FAccountUtil(Pinned).ResolveVellAccountToIntegrated(Account.Get<0>(), Type, std::move(Completion));
    };
    if (Id.Value.GetIndex() == 2)
        ResolveProductUserToVellAccount(Id.Value.Get<2>(), std::move(ThenFromAccount));
    else
        ResolveIntegratedToVellAccount(Id.Value.Get<3>(), std::move(ThenFromAccount));
}

void FAccountUtil::ResolveProductUserToVellAccount(FProductUserId User, TCompletion<FVellAccountId>&& Completion) const
{
    FConnectClient* Connect = Find<FConnectClient>(Platform);
    const FProductUserId Local = FirstProductUser(Platform);
    if (!Connect || !Local.IsValid())
    {
        TAV_LOG(LogTAVAuth, Warning, u"Unable to resolve product user id to Vell account id - No logged in user found");
        Completion(Error<FVellAccountId>(TAV_InvalidAuth));
        return;
    }
    Connect->ResolveProductUserIdMappingPrivate(
        Local, VellAccountType, User,
        [User, Completion = std::move(Completion)](TAV_EResult Code, FWideString Text)
        {
            if (IsIntermediate(Code))
                return;
            if (Code == TAV_Success)
            {
                Completion(Value(FVellAccountId::FromString(Text)));
                return;
            }
            TAV_LOG(LogTAVAuth, VeryVerbose,
                    u"Attempt to resolve product user id: %s to Vell account id failed - result: %s",
                    *User.ToRedactedString(), *ResultCodeToWideString(Code));
            Completion(Error<FVellAccountId>(Code));
        });
}

void FAccountUtil::ResolveIntegratedToVellAccount(const FIntegratedPlatformAccountId& Id,
                                                  TCompletion<FVellAccountId>&& Completion) const
{
    if (Id.PlatformType != GetSteamPlatformType())
    {
        TAV_LOG(LogTAVAuth, Warning,
                u"Unable to resolve integrated platform account id to Vell account id - Account type unset");
        Completion(Error<FVellAccountId>(TAV_InvalidUser));
        return;
    }
    const FVellAccountId Local = FirstAccount(Platform);
    FUserInfoClient* UserInfo = Find<FUserInfoClient>(Platform);
    if (!Local.IsValid() || !UserInfo)
    {
        TAV_LOG(LogTAVAuth, Warning,
                u"Unable to resolve integrated platform account id to Vell account id - No logged in account found");
        Completion(Error<FVellAccountId>(TAV_InvalidAuth));
        return;
    }
    UserInfo->GetOrQueryAccountIdByExternalAccount(
        Local, IntegratedIdText(Id), SteamAccountType,
        [Id, Completion = std::move(Completion)](TAV_EResult Code, FVellAccountId Found)
        {
            if (IsIntermediate(Code))
                return;
            if (Code == TAV_Success)
            {
                Completion(Value(Found));
                return;
            }
            TAV_LOG(LogTAVAuth, VeryVerbose,
                    u"Attempt to resolve integrated platform account id: %s to Vell account id failed - result: %s",
                    *Id.ToLogString(), *ResultCodeToWideString(Code));
            Completion(Error<FVellAccountId>(Code));
        });
}

void FAccountUtil::ResolveVellAccountToProductUserId(FVellAccountId Account,
                                                     TCompletion<FProductUserId>&& Completion) const
{
    FConnectClient* Connect = Find<FConnectClient>(Platform);
    const FProductUserId Local = FirstProductUser(Platform);
    if (!Connect || !Local.IsValid())
    {
        TAV_LOG(LogTAVAuth, Warning, u"Unable to resolve Vell account id to product user id - No logged in user found");
        Completion(Error<FProductUserId>(TAV_InvalidAuth));
        return;
    }
    Connect->ResolveExternalAccountMappingPrivate(
        Local, VellAccountType, VellIdText(Account),
        [Account, Completion = std::move(Completion)](TAV_EResult Code, FProductUserId Found)
        {
            if (IsIntermediate(Code))
                return;
            if (Code == TAV_Success)
            {
                Completion(Value(Found));
                return;
            }
            TAV_LOG(LogTAVAuth, VeryVerbose,
                    u"Attempt to resolve Vell account id: %s to product user id failed - result: %s",
                    *Account.ToRedactedString(), *ResultCodeToWideString(Code));
            Completion(Error<FProductUserId>(Code));
        });
}

void FAccountUtil::ResolveVellAccountToIntegrated(FVellAccountId Account, const FPlatformType& Type,
                                                  TCompletion<FIntegratedPlatformAccountId>&& Completion) const
{
    const FIntegratedPlatformAccountId Cached = GetAsIntegratedPlatformAccountId(Account, Type);
    if (IsUsableSteamId(Cached))
    {
        Completion(Value(Cached));
        return;
    }
    const FPlatformType Chosen = ChooseType(Type);
    if (!Chosen.IsSet() || Chosen.GetValue() != GetSteamPlatformType())
    {
        Completion(Error<FIntegratedPlatformAccountId>(TAV_InvalidUser));
        return;
    }
    const FVellAccountId Local = FirstAccount(Platform);
    FUserInfoClient* UserInfo = Find<FUserInfoClient>(Platform);
    if (!Local.IsValid() || !UserInfo)
    {
        TAV_LOG(LogTAVAuth, Warning,
                u"Unable to resolve Vell account id to integrated platform account id - No logged in user found");
        Completion(Error<FIntegratedPlatformAccountId>(TAV_InvalidAuth));
        return;
    }
    const TWeakPointer<FVaveRazidPlatform> Weak = Platform;
    UserInfo->QueryUserInfoPrivate(
        Local, Account,
        [Weak, Local, Account, Type, Completion = std::move(Completion)](TAV_EResult Code) mutable
        {
            if (IsIntermediate(Code))
                return;
            if (Code != TAV_Success)
            {
                TAV_LOG(LogTAVAuth, VeryVerbose,
                        u"FAccountUtil::ResolveToIntegratedPlatformAccountId - QueryUserInfoPrivate for account id %s "
                        u"Fail - Result: %s",
                        *Account.ToRedactedString(), *ResultCodeToWideString(Code));
                Completion(Error<FIntegratedPlatformAccountId>(Code));
                return;
            }
            const TSharedPointer<FVaveRazidPlatform> Pinned = Weak.Pin();
            if (!Pinned)
            {
                Completion(Error<FIntegratedPlatformAccountId>(TAV_NotFound));
                return;
            }
            const FIntegratedPlatformAccountId Fresh =
                FAccountUtil(Pinned).GetAsIntegratedPlatformAccountId(Account, Type);
            if (IsUsableSteamId(Fresh))
            {
                TAV_LOG(LogTAVAuth, VeryVerbose,
                        u"FAccountUtil::ResolveToIntegratedPlatformAccountId - GetAsIntegratedPlatformAccountId for "
                        u"account id %s Success",
                        *Account.ToRedactedString());
                Completion(Value(Fresh));
                return;
            }
            TAV_LOG(LogTAVAuth, VeryVerbose,
                    u"FAccountUtil::ResolveToIntegratedPlatformAccountId - QueryUserInfoPrivate for account id %s Not "
                    u"Found, Using Connect instead ...",
                    *Account.ToRedactedString());
            FAccountUtil(Pinned).ResolveIntegratedThroughConnect(Local, Account, Type, std::move(Completion));
        });
}

// Steps on from the account's product user: the local account's product user asks for the target's Steam account.
void FAccountUtil::ResolveIntegratedThroughConnect(FVellAccountId Local, FVellAccountId Account,
                                                   const FPlatformType& Type,
                                                   TCompletion<FIntegratedPlatformAccountId>&& Completion) const
{
    using FResult = TResolveResult<FIntegratedPlatformAccountId>;
    const TWeakPointer<FVaveRazidPlatform> Weak = Platform;
    ResolveVellAccountToProductUserId(
        Account,
        [Weak, Local, Account, Type,
         Completion = std::move(Completion)](const TResolveResult<FProductUserId>& Target) mutable
        {
            if (!IsResolvedValue(Target))
            {
                TAV_LOG(LogTAVAuth, VeryVerbose,
                        u"FAccountUtil::ResolveToIntegratedPlatformAccountId - ResolveToProductUserId - "
                        u"Product User ID not found for account id: %s",
                        *Account.ToRedactedString());
                Completion(Error<FIntegratedPlatformAccountId>(TAV_NotFound));
                return;
            }
            const TSharedPointer<FVaveRazidPlatform> Owner = Weak.Pin();
            FConnectClient* Connect = Find<FConnectClient>(Owner);
            if (!Connect)
            {
                Completion(Error<FIntegratedPlatformAccountId>(TAV_NotFound));
                return;
            }
            const FProductUserId LocalUser = FAccountUtil(Owner).GetAsProductUserId(Local);
            if (!LocalUser.IsValid())
            {
                TAV_LOG(LogTAVAuth, VeryVerbose,
                        u"FAccountUtil::ResolveToIntegratedPlatformAccountId - GetAsProductUserId - Product "
                        u"User ID not found for local user: %s",
                        *Local.ToRedactedString());
                Completion(Error<FIntegratedPlatformAccountId>(TAV_NotFound));
                return;
            }
            const FProductUserId TargetUser = Target.Get<0>();
            Connect->ResolveProductUserIdMappingPrivate(
                LocalUser, SteamAccountType, TargetUser,
                [Weak, Type, TargetUser, Completion = std::move(Completion)](TAV_EResult Code, FWideString Text)
                {
                    if (IsIntermediate(Code))
                        return;
                    if (Code != TAV_Success)
                    {
                        TAV_LOG(LogTAVAuth, VeryVerbose,
                                u"FAccountUtil::ResolveToIntegratedPlatformAccountId - "
                                u"ResolveProductUserIdMappingPrivate for account id: %s Fail - Result: %s",
                                *TargetUser.ToRedactedString(), *ResultCodeToWideString(Code));
                        Completion(Error<FIntegratedPlatformAccountId>(Code));
                        return;
                    }
                    const TSharedPointer<FVaveRazidPlatform> Last = Weak.Pin();
                    if (!Last)
                    {
                        Completion(Error<FIntegratedPlatformAccountId>(TAV_NotFound));
                        return;
                    }
                    FIntegratedPlatformAccountId Parsed;
                    const FPlatformType Chosen = FAccountUtil(Last).ChooseType(Type);
                    if (Chosen.IsSet())
                    {
                        Parsed.PlatformType = Chosen.GetValue();
                        FIntegratedPlatformAccountId::TryParse(Parsed.Value, Parsed.PlatformType, Text);
                    }
                    // An id text that does not parse is not a success holding an invalid id.
                    Completion(IsUsableSteamId(Parsed) ? FResult(Value(Parsed))
                                                       : Error<FIntegratedPlatformAccountId>(TAV_NotFound));
                });
        });
}

// ---- The product-user waiter ---------------------------------------------------------------------------------------

TSharedPointer<FProductUserIdWaiter>
FAccountUtil::WaitForProductUserId(const TSharedPointer<FVaveRazidPlatform>& Platform, FVellAccountId Account,
                                   FProductUserIdWaiter::FCompletion&& Completion)
{
    if (Platform)
    {
        const FProductUserId User = FAccountUtil(Platform).GetAsProductUserId(Account);
        if (User.IsValid() && CheckConnectUserLoggedIn(Platform, User) == TAV_Success)
        {
            Completion(Value(User));
            return nullptr;
        }
    }
    return MakeShared<FProductUserIdWaiter>(TWeakPointer<FVaveRazidPlatform>(Platform), Account, std::move(Completion));
}

FProductUserIdWaiter::FProductUserIdWaiter(TWeakPointer<FVaveRazidPlatform> InPlatform, FVellAccountId InAccountId,
                                           FCompletion&& InCompletion)
    : Platform(std::move(InPlatform)), AccountId(InAccountId), Completion(std::move(InCompletion))
{
}

FProductUserIdWaiter::~FProductUserIdWaiter()
{
    Complete(Error<FProductUserId>(TAV_Canceled));
}

void FProductUserIdWaiter::Tick(float DeltaSeconds)
{
    switch (State)
    {
    case EState::New:
        State = EState::Waiting;
        ElapsedSeconds = 0.0f;
        LastCheckSeconds = 0.0f;
        return;
    case EState::Waiting:
    {
        const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
        const FAuthClient* Auth = Find<FAuthClient>(Pinned);
        if (!Auth || Auth->GetLoginStatus(AccountId) != TAV_LS_LoggedIn)
        {
            Complete(Error<FProductUserId>(TAV_InvalidAuth));
            return;
        }
        ElapsedSeconds += DeltaSeconds;
        if (ElapsedSeconds - LastCheckSeconds < 1.0f)
            return;
        LastCheckSeconds = ElapsedSeconds;
        const FProductUserId User = FAccountUtil(Pinned).GetAsProductUserId(AccountId);
        if (User.IsValid() && CheckConnectUserLoggedIn(Pinned, User) == TAV_Success)
            Complete(Value(User));
        else if (ElapsedSeconds > TimeoutSeconds)
            State = EState::ResolveRequested;
        return;
    }
    case EState::ResolveRequested:
    {
        State = EState::Resolving;
        const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
        if (!Pinned)
            return;
        const TWeakPointer<FProductUserIdWaiter> Weak = GetWeakSelf();
        FAccountUtil(Pinned).ResolveVellAccountToProductUserId(AccountId,
                                                               [Weak](const TResolveResult<FProductUserId>& Result)
                                                               {
                                                                   if (const auto Self = Weak.Pin())
                                                                       Self->Complete(Result);
                                                               });
        return;
    }
    default:
        return;
    }
}

void FProductUserIdWaiter::Complete(const TResolveResult<FProductUserId>& Result)
{
    if (State == EState::Done)
        return;
    State = EState::Done;
    FCompletion Done = std::move(Completion);
    Completion = FCompletion();
    if (Done.IsBound())
        Done(Result);
}
} // namespace Vell::Tarnwick
