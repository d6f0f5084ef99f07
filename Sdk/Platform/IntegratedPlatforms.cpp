/// \file The platform's integrated platforms: the game's interface operations, the lookups and the application of
/// the options container.
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/GameCalls.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/ComponentFactory.h"
#include "Sdk/Platform/IntegratedPlatformProvider.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

#include <cinttypes>
#include <cstdio>

using Vell::Tarnwick::FIntegratedPlatformOptionsContainer;
using Vell::Tarnwick::FIntegratedPlatformOptionsRecord;
using Vell::Tarnwick::FLocalPlatformUser;
using Vell::Tarnwick::IIntegratedIdentity;
using Vell::Tarnwick::IIntegratedPlatform;

namespace
{
TArray<char> Utf8Of(const FWideString& Text)
{
    TArray<char> Out;
    Utf8FromWide(Text, Out);
    return Out;
}

// The platform user's id as text: a number as its decimal digits.
TArray<char> PlatformUserText(const FIntegratedPlatformAccountId& User)
{
    char Digits[24] = "";
    if (const uint64* Number = User.Value.GetIf<1>())
        std::snprintf(Digits, sizeof(Digits), "%" PRIu64, *Number);
    TArray<char> Out;
    Out.Append(Digits, int32(std::strlen(Digits)) + 1);
    return Out;
}

bool ContainsName(const TArray<FInternedName>& Names, FInternedName Name)
{
    for (const FInternedName& Entry : Names)
    {
        if (Entry == Name)
            return true;
    }
    return false;
}
} // namespace

TSharedPointer<IIntegratedIdentity>
FVaveRazidPlatform::FindIdentityService(const char* PlatformType, const char* LocalPlatformUserId,
                                        bool bNeedsManagedLogin, const char16_t* UnsupportedLine,
                                        FIntegratedPlatformAccountId& OutUser, TAV_EResult& OutResult)
{
    const FWideString TypeText = WideFromUtf8(PlatformType);
    const FInternedName Type = FInternedName::FromWideCString(*TypeText);
    const TSharedPointer<IIntegratedPlatform> Provider = GetIntegratedPlatform(Type);
    if (!Provider)
    {
        TAV_LOG(LogTAV, Warning, u"Unable to find Integrated Platform by name '%s'.", *TypeText);
        OutResult = TAV_NotConfigured;
        return {};
    }
    if (bNeedsManagedLogin && !Provider->HasAllFlags(IntegratedPlatformFlagApplicationManagedIdentityLogin))
    {
        TAV_LOG(LogTAV, Warning,
                u"Invalid call to SetIntegratedPlatformUserLoginStatus for Integrated platform '%s'; it was not "
                u"initialized with TAV_IPMF_ApplicationManagedIdentityLogin flag.",
                *TypeText);
        OutResult = TAV_InvalidState;
        return {};
    }
    const FWideString UserText = WideFromUtf8(LocalPlatformUserId);
    OutUser = FIntegratedPlatformAccountId::FromString(Type, UserText);
    if (!OutUser.IsValid())
    {
        TAV_LOG(LogTAV, Warning, u"Invalid user '%s' for Integrated Platform '%s'.", *MakeRedactedIdText(UserText),
                *TypeText);
        OutResult = TAV_InvalidUser;
        return {};
    }
    TSharedPointer<IIntegratedIdentity> Handler = Provider->GetIdentityService();
    if (!Handler)
    {
        TAV_LOG(LogTAV, Warning, UnsupportedLine, *TypeText);
        OutResult = TAV_UnexpectedError;
    }
    return Handler;
}

TAV_EResult FVaveRazidPlatform::SetUserLoginStatus(const TAV_IntegratedPlatform_SetUserLoginStatusOptions* Options)
{
    if (const TAV_EResult VersionCheck =
            CheckApiVersion(u"TAV_IntegratedPlatform_SetUserLoginStatus", Options->ApiVersion, 1, 1);
        VersionCheck != TAV_Success)
        return VersionCheck;
    FIntegratedPlatformAccountId User;
    TAV_EResult Result = TAV_Success;
    const TSharedPointer<IIntegratedIdentity> Handler = FindIdentityService(
        Options->PlatformType, Options->LocalPlatformUserId, true,
        u"SetIntegratedPlatformUserLoginStatus not supported for Integrated Platform '%s'.", User, Result);
    return Handler ? Handler->SetUserLoginStatus(User, Options->CurrentLoginStatus) : Result;
}

TAV_EResult
FVaveRazidPlatform::FinalizeDeferredUserLogout(const TAV_IntegratedPlatform_FinalizeDeferredUserLogoutOptions* Options)
{
    if (const TAV_EResult VersionCheck =
            CheckApiVersion(u"TAV_IntegratedPlatform_FinalizeDeferredUserLogout", Options->ApiVersion, 1, 1);
        VersionCheck != TAV_Success)
        return VersionCheck;
    FIntegratedPlatformAccountId User;
    TAV_EResult Result = TAV_Success;
    const TSharedPointer<IIntegratedIdentity> Handler = FindIdentityService(
        Options->PlatformType, Options->LocalPlatformUserId, false,
        u"FinalizeIntegratedPlatformDeferredUserLogout not supported for Integrated Platform '%s'.", User, Result);
    return Handler ? Handler->FinalizeDeferredUserLogout(User, Options->ExpectedLoginStatus) : Result;
}

uint64 FVaveRazidPlatform::AddNotifyUserLoginStatusChanged(
    const TAV_IntegratedPlatform_AddNotifyUserLoginStatusChangedOptions* Options, void* ClientData,
    TGameFunction<TAV_IntegratedPlatform_OnUserLoginStatusChangedCallback> Callback)
{
    if (Options->ApiVersion != 1)
    {
        TAV_LOG(LogTAV, Error, u"Incompatible %s version specified (%d), expected range (%d to %d)",
                u"TAV_IntegratedPlatform_AddNotifyUserLoginStatusChanged", Options->ApiVersion, 1, 1);
        return 0;
    }
    return IntegratedLoginStatusListeners.Add(
        [ClientData, Callback](const FIntegratedPlatformAccountId& PlatformUser, FVellAccountId Account,
                               FProductUserId User, int32 Previous, int32 Current)
        {
            const TArray<char> Type = Utf8Of(FInternedName::ToWideString(PlatformUser.PlatformType));
            const TArray<char> UserText = PlatformUserText(PlatformUser);
            TAV_IntegratedPlatform_UserLoginStatusChangedCallbackInfo Info{};
            Info.ClientData = ClientData;
            Info.PlatformType = Type.GetData();
            Info.LocalPlatformUserId = UserText.GetData();
            Info.AccountId = Account.Handle;
            Info.ProductUserId = User.Handle;
            Info.PreviousLoginStatus = Previous;
            Info.CurrentLoginStatus = Current;
            Callback(&Info);
        });
}

void FVaveRazidPlatform::RemoveNotifyUserLoginStatusChanged(uint64 NotificationId)
{
    const uint64 Id = NotificationId;
    if (IntegratedLoginStatusListeners.Remove(NotificationId))
    {
        TAV_LOG(LogTAV, Verbose, u"Successfully removed IntegratedPlatformUserLoginStatusChanged notification id %llu.",
                (unsigned long long)Id);
        return;
    }
    TAV_LOG(LogTAV, Warning,
            u"Failed to remove IntegratedPlatformUserLoginStatusChanged notification id %llu, no notification by that "
            u"ID currently bound.",
            (unsigned long long)Id);
}

TAV_EResult
FVaveRazidPlatform::SetUserPreLogoutCallback(const TAV_IntegratedPlatform_SetUserPreLogoutCallbackOptions* Options,
                                             void* ClientData,
                                             TGameFunction<TAV_IntegratedPlatform_OnUserPreLogoutCallback> Callback)
{
    if (const TAV_EResult VersionCheck =
            CheckApiVersion(u"TAV_IntegratedPlatform_SetUserPreLogoutCallback", Options->ApiVersion, 1, 1);
        VersionCheck != TAV_Success)
        return VersionCheck;
    if (PreLogoutHandler.IsBound())
    {
        TAV_LOG(LogTAV, Warning,
                u"Failed to set IntegratedPlatformUserPreLogoutHandler, there is a handler currently bound.");
        return TAV_AlreadyConfigured;
    }
    PreLogoutHandler = [ClientData, Callback](const FIntegratedPlatformAccountId& PlatformUser, FVellAccountId Account,
                                              FProductUserId User) -> int32
    {
        const TArray<char> Type = Utf8Of(FInternedName::ToWideString(PlatformUser.PlatformType));
        const TArray<char> UserText = PlatformUserText(PlatformUser);
        TAV_IntegratedPlatform_UserPreLogoutCallbackInfo Info{};
        Info.ClientData = ClientData;
        Info.PlatformType = Type.GetData();
        Info.LocalPlatformUserId = UserText.GetData();
        Info.AccountId = Account.Handle;
        Info.ProductUserId = User.Handle;
        return Callback.CallOr(0, &Info);
    };
    for (const TSharedPointer<IIntegratedPlatform>& Provider : IntegratedPlatforms)
        BindPreLogoutForwarding(Provider);
    return TAV_Success;
}

void FVaveRazidPlatform::BindPreLogoutForwarding(const TSharedPointer<IIntegratedPlatform>& Provider)
{
    const TSharedPointer<IIntegratedIdentity> Identity = Provider->GetIdentityService();
    if (!Identity || !PreLogoutHandler.IsBound())
        return;
    Identity->SetUserPreLogoutCallback(
        [Weak = GetWeakSelf()](const TSharedPointer<FLocalPlatformUser>& User) -> int32
        {
            const TSharedPointer<FVaveRazidPlatform> Platform = Weak.Pin();
            if (!Platform || !User)
                return 0;
            const TOptionalValue<int32> Answer = Platform->CallPreLogoutHandler(
                User->GetPlatformAccountId(), User->GetVellAccountId(), User->GetProductUserId());
            return Answer.IsSet() ? Answer.GetValue() : 0;
        });
}

void FVaveRazidPlatform::ClearUserPreLogoutCallback(
    const TAV_IntegratedPlatform_ClearUserPreLogoutCallbackOptions* Options)
{
    if (Options->ApiVersion != 1)
    {
        TAV_LOG(LogTAV, Error, u"Incompatible %s version specified (%d), expected range (%d to %d)",
                u"TAV_IntegratedPlatform_ClearUserPreLogoutCallback", Options->ApiVersion, 1, 1);
        return;
    }
    if (PreLogoutHandler.IsBound())
    {
        PreLogoutHandler.Reset();
        TAV_LOG(LogTAV, Verbose, u"Successfully unbound IntegratedPlatformUserPreLogout handler.");
        // The identities' forwarding goes too, and the logouts it deferred complete.
        for (const TSharedPointer<IIntegratedPlatform>& Provider : IntegratedPlatforms)
        {
            if (const TSharedPointer<IIntegratedIdentity> Identity = Provider->GetIdentityService())
                Identity->ClearUserPreLogoutCallback();
        }
    }
}

TOptionalValue<int32> FVaveRazidPlatform::CallPreLogoutHandler(const FIntegratedPlatformAccountId& PlatformUser,
                                                               FVellAccountId Account, FProductUserId User)
{
    if (!PreLogoutHandler.IsBound())
        return {};
    // A copy: the game may clear or replace its handler from inside it.
    const TCallable<int32(const FIntegratedPlatformAccountId&, FVellAccountId, FProductUserId)> Handler =
        PreLogoutHandler;
    return Handler(PlatformUser, Account, User);
}

// ---- Lookups ----------------------------------------------------------------------------------------------------

TSharedPointer<IIntegratedPlatform> FVaveRazidPlatform::GetIntegratedPlatform(FInternedName PlatformType) const
{
    for (const TSharedPointer<IIntegratedPlatform>& Provider : IntegratedPlatforms)
    {
        if (Provider->GetPlatformType() == PlatformType)
            return Provider;
    }
    return {};
}

TOptionalValue<FInternedName> FVaveRazidPlatform::GetPreferredPlatformType() const
{
    if (PreferredPlatforms.Num() == 0)
        return {};
    return PreferredPlatforms[0];
}

FInternedName FVaveRazidPlatform::GetPrimaryPlatformTypeName() const
{
    return PreferredPlatforms.Num() > 0 ? PreferredPlatforms[0] : FInternedName();
}

FWideString FVaveRazidPlatform::GetPrimaryPlatformTypeText() const
{
    return PreferredPlatforms.Num() > 0 ? FInternedName::ToWideString(PreferredPlatforms[0]) : FWideString(u"UNKNOWN");
}

TArray<FWideString> FVaveRazidPlatform::GetPreferredPlatformTypeTexts() const
{
    TArray<FWideString> Texts;
    for (const FInternedName& Name : PreferredPlatforms)
        Texts.Add(FInternedName::ToWideString(Name));
    return Texts;
}

uint32 FVaveRazidPlatform::GetOnlinePlatformType(FInternedName PlatformType) const
{
    if (const uint32* Found = OnlinePlatformTypes.Find(PlatformType))
        return *Found;
    TAV_LOG(LogTAV, Warning, u"FVaveRazidPlatform::GetOnlinePlatformType - unable to map %s to TAV_OnlinePlatformType",
            *FInternedName::ToWideString(PlatformType));
    return 0;
}

void FVaveRazidPlatform::BroadcastIntegratedLoginStatusChanged(const FIntegratedPlatformAccountId& PlatformUser,
                                                               FVellAccountId Account, FProductUserId User,
                                                               int32 Previous, int32 Current)
{
    IntegratedLoginStatusListeners.Broadcast(PlatformUser, Account, User, Previous, Current);
}

uint64 FVaveRazidPlatform::AddIntegratedLoginStatusListener(TCallable<FIntegratedLoginStatusListener>&& Listener)
{
    return IntegratedLoginStatusListeners.Add(std::move(Listener));
}

void FVaveRazidPlatform::RemoveIntegratedLoginStatusListener(uint64& Id)
{
    IntegratedLoginStatusListeners.Remove(Id);
}

// ---- Applying the options container -----------------------------------------------------------------------------

void FVaveRazidPlatform::PlaceIntegratedPlatform(const FIntegratedPlatformOptionsRecord& Entry, bool bPreferred,
                                                 TArray<FInternedName>& Preferred)
{
    const FWideString Name = FInternedName::ToWideString(Entry.Type);
    if (bPreferred)
    {
        TAV_LOG(LogTAV, Log, u"IntegratedPlatform (%s) added at preference location %d.", *Name, Preferred.Num());
        Preferred.Add(Entry.Type);
    }
    else
    {
        TAV_LOG(LogTAV, Log, u"IntegratedPlatform (%s) added at non-preference location %d.", *Name,
                PreferredPlatforms.Num());
    }
    PreferredPlatforms.Add(Entry.Type);
    OnlinePlatformTypes.Add(Entry.Type, uint32(Entry.OnlinePlatformType));
}

bool FVaveRazidPlatform::ApplyIntegratedPlatformOptions(const FIntegratedPlatformOptionsContainer& Container)
{
    const TSharedPointer<FVaveRazidPlatform> Self = PinSelf();
    TArray<FInternedName> Seen;
    TArray<FInternedName> Preferred;
    for (const TSharedPointer<const FIntegratedPlatformOptionsRecord>& Record : Container.GetEntries())
    {
        const FIntegratedPlatformOptionsRecord& Entry = *Record;
        const FWideString Name = FInternedName::ToWideString(Entry.Type);
        if (!ContainsName(Seen, Entry.Type))
            Seen.Add(Entry.Type);
        if (Entry.Flags & IntegratedPlatformFlagDisabled)
        {
            TAV_LOG(LogTAV, Log, u"IntegratedPlatform (%s) disabled.", *Name);
            continue;
        }
        TSharedPointer<IIntegratedPlatform> Provider;
        if (!Factory || !Factory->CreateIntegratedPlatform(Entry.Type, Provider))
        {
            TAV_LOG(LogTAV, Error, u"Unsupported IntegratedPlatform (%s) on platform (%s)", *Name, u"WIN");
            return false;
        }
        if (!Provider->Init(Self))
        {
            Provider->Shutdown();
            TAV_LOG(LogTAV, Error, u"IntegratedPlatform (%s) component failed to initialize with TAV_Platform.", *Name);
            return false;
        }
        const TAV_EResult Result = Provider->Initialize(Record);
        if (Result != TAV_Success)
        {
            Provider->Shutdown();
            TAV_LOG(LogTAV, Error, u"IntegratedPlatform (%s) provider failed to initialize. TAV_EResult: (%s)", *Name,
                    *ResultCodeToWideString(Result));
            return false;
        }
        TAV_LOG(LogTAV, Log, u"IntegratedPlatform (%s) enabled.", *Name);
        IntegratedPlatforms.Add(Provider);
        AddToTickList(TSharedPointer<FSdkComponent>(Provider));
        BindPreLogoutForwarding(Provider);
        const uint32 Placement =
            Entry.Flags & (IntegratedPlatformFlagPreferenceLow | IntegratedPlatformFlagPreferenceHigh);
        if (Placement == IntegratedPlatformFlagPreferenceHigh)
            PlaceIntegratedPlatform(Entry, true, Preferred);
    }
    if (Preferred.Num() < Seen.Num())
    {
        for (const TSharedPointer<const FIntegratedPlatformOptionsRecord>& Record : Container.GetEntries())
        {
            const FIntegratedPlatformOptionsRecord& Entry = *Record;
            const bool bLow = (Entry.Flags & IntegratedPlatformFlagPreferenceLow) != 0;
            const bool bHigh = (Entry.Flags & IntegratedPlatformFlagPreferenceHigh) != 0;
            if (!ContainsName(Preferred, Entry.Type) && GetIntegratedPlatform(Entry.Type) && (!bLow || bHigh))
                PlaceIntegratedPlatform(Entry, true, Preferred);
        }
    }
    if (Preferred.Num() < Seen.Num())
    {
        for (const TSharedPointer<const FIntegratedPlatformOptionsRecord>& Record : Container.GetEntries())
        {
            const FIntegratedPlatformOptionsRecord& Entry = *Record;
            if (!ContainsName(Preferred, Entry.Type) && !ContainsName(PreferredPlatforms, Entry.Type) &&
                GetIntegratedPlatform(Entry.Type))
                PlaceIntegratedPlatform(Entry, false, Preferred);
        }
    }
    return true;
}
