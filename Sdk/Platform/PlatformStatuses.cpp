/// \file The platform's accessors, country and locale codes, desktop cross-play status, application and network
/// statuses, and its listener lists.
#include "Core/Base/NeverDestroyed.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformText.h"
#include "Core/Text/Base64.h"
#include "Core/Text/Guid.h"
#include "Sdk/Platform/OverlayModuleStatus.h"
#include "Sdk/Platform/PlatformClockSeam.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

#include <cstring>

namespace
{

const FWideString& EmptyText()
{
    static const TNeverDestroyed<FWideString> Empty;
    return Empty.Get();
}

FWideString ApplicationStatusName(int32 Status)
{
    return WideFromUtf8(TAV_EApplicationStatus_ToString(Status));
}

FWideString ElapsedText(int64 Ticks)
{
    return FormatDuration(FDuration(Ticks), Ticks >= FDuration::TicksPerDay || Ticks <= -FDuration::TicksPerDay
                                                ? u"%d.%h:%m:%s.%f"
                                                : u"%h:%m:%s.%f");
}
} // namespace

// ---- Configuration values ---------------------------------------------------------------------------------------

bool FVaveRazidPlatform::IsServer() const
{
    return Config && Config->IsServer;
}

uint64 FVaveRazidPlatform::GetFlags() const
{
    return Config ? Config->Flags : 0;
}

#define TAV_CONFIG_TEXT_GETTER(Field)                                                                                  \
    FWideString FVaveRazidPlatform::Get##Field() const                                                                 \
    {                                                                                                                  \
        return Config ? Config->Field : FWideString();                                                                 \
    }

TAV_CONFIG_TEXT_GETTER(Environment)
TAV_CONFIG_TEXT_GETTER(ClientId)
TAV_CONFIG_TEXT_GETTER(ClientSecret)
TAV_CONFIG_TEXT_GETTER(ProductId)
TAV_CONFIG_TEXT_GETTER(SandboxId)
TAV_CONFIG_TEXT_GETTER(DeploymentId)
TAV_CONFIG_TEXT_GETTER(ProductName)
TAV_CONFIG_TEXT_GETTER(ProductVersion)
TAV_CONFIG_TEXT_GETTER(CacheDirectory)
#undef TAV_CONFIG_TEXT_GETTER

int32 FVaveRazidPlatform::GetCallingLanguage() const
{
    return Config ? Config->CallingLanguage : 0;
}

const TArray<uint8>& FVaveRazidPlatform::GetEncryptionKey() const
{
    static const TNeverDestroyed<TArray<uint8>> Empty;
    return Config ? Config->EncryptionKey : Empty.Get();
}

const TOptionalValue<FPlatformRTCOptions>& FVaveRazidPlatform::GetRTCOptions() const
{
    static const TNeverDestroyed<TOptionalValue<FPlatformRTCOptions>> None;
    return Config ? Config->RTCOptions : None.Get();
}

FWideString FVaveRazidPlatform::GetBasicAuthorization() const
{
    const FWideString Joined = GetClientId() + u":" + GetClientSecret();
    TArray<uint8> Bytes;
    Bytes.Reserve(Joined.Len());
    for (int32 Index = 0; Index < Joined.Len(); ++Index)
        Bytes.Add(Joined[Index] > 0x7F ? uint8('?') : uint8(Joined[Index]));
    return FWideString(u"Basic ") + FBase64Codec::EncodeToWideString(Bytes.GetData(), Bytes.Num(), false);
}

namespace
{
// The key with byte i combined with the low 8 bits of unit i of the id text, for every i both have.
TArray<uint8> MixStorageKey(const TArray<uint8>& Key, const FWideString& IdText)
{
    TArray<uint8> Mixed = Key;
    for (int32 Index = 0; Index < Mixed.Num() && Index < IdText.Len(); ++Index)
        Mixed[Index] = uint8(Mixed[Index] ^ uint8(IdText[Index] & 0xFF));
    return Mixed;
}
} // namespace

TArray<uint8> FVaveRazidPlatform::GetUserStorageKey(FVellAccountId Account) const
{
    FWideString Text;
    if (!Account.IsValid() || !FAccountIdRegistry::GetVellAccountIdText(Account.Handle, Text))
        return GetEncryptionKey();
    return MixStorageKey(GetEncryptionKey(), Text);
}

TArray<uint8> FVaveRazidPlatform::GetStorageEncryptionKey(FProductUserId User) const
{
    FWideString Text;
    if (!User.IsValid() || !FAccountIdRegistry::GetProductUserIdText(User.Handle, Text))
        return GetEncryptionKey();
    return MixStorageKey(GetEncryptionKey(), Text);
}

bool FVaveRazidPlatform::HasAccountPermission(FVellAccountId Account, int32 Permission) const
{
    const TSharedPointer<FAccountLoginState> Auth = FindAccountLoginState(*this);
    return Auth && Auth->HasAccountScopes(Account, uint32(Permission));
}

bool FVaveRazidPlatform::HasAccountScope(FProductUserId User, int32 ScopeBits) const
{
    const TSharedPointer<FProductUserLoginState> Connect = FindProductUserLoginState(*this);
    const FVellAccountId Account = Connect ? Connect->GetProductUserLinkedAccount(User) : FVellAccountId::GetInvalid();
    return Account.IsValid() && HasAccountPermission(Account, ScopeBits);
}

bool FVaveRazidPlatform::HasProductUserPermission(FProductUserId User, int32 Permission) const
{
    return HasAccountScope(User, Permission);
}

FWideString FVaveRazidPlatform::NewUniqueIdText() const
{
    return FGuidValue::NewGuid().ToWideString();
}

TOptionalValue<FWideString> FVaveRazidPlatform::GetAccountConnectionId(FVellAccountId Account) const
{
    if (const FWideString* Found = AccountConnectionIds.Find(Account.Handle))
        return *Found;
    return {};
}

void FVaveRazidPlatform::SetAccountConnectionId(FVellAccountId Account, const TOptionalValue<FWideString>& ConnectionId)
{
    if (ConnectionId.IsSet())
        AccountConnectionIds.Add(Account.Handle, ConnectionId.GetValue());
    else
        AccountConnectionIds.Remove(Account.Handle);
}

// ---- Country and locale -----------------------------------------------------------------------------------------

namespace
{
// The logged-in account's country or preferred locale, when Auth has the account and the login gave it.
FWideString AccountText(const FVaveRazidPlatform& Platform, FVellAccountId Account,
                        FWideString (FAccountLoginState::*Field)(FVellAccountId) const)
{
    const TSharedPointer<FAccountLoginState> Auth = FindAccountLoginState(Platform);
    return Auth ? ((*Auth).*Field)(Account) : FWideString();
}
} // namespace

FWideString FVaveRazidPlatform::GetActiveCountryCodeText(FVellAccountId Account)
{
    if (Config && !Config->OverrideCountryCode.IsEmpty())
        return Config->OverrideCountryCode;
    return AccountText(*this, Account, &FAccountLoginState::GetAccountCountry);
}

TAV_EResult FVaveRazidPlatform::GetActiveCountryCode(FVellAccountId Account, char* OutBuffer, int32* InOutLength)
{
    const FWideString Code = GetActiveCountryCodeText(Account);
    if (Code.IsEmpty())
        return TAV_NotFound;
    return CopyUtf8ToOutBuffer(Code, OutBuffer, InOutLength, 4);
}

FWideString FVaveRazidPlatform::GetActiveLocaleCodeText(FVellAccountId Account)
{
    if (Config && !Config->OverrideLocaleCode.IsEmpty())
        return Config->OverrideLocaleCode;
    return AccountText(*this, Account, &FAccountLoginState::GetAccountPreferredLocale);
}

TAV_EResult FVaveRazidPlatform::GetActiveLocaleCode(FVellAccountId Account, char* OutBuffer, int32* InOutLength)
{
    const FWideString Code = GetActiveLocaleCodeText(Account);
    if (Code.IsEmpty())
        return TAV_NotFound;
    return CopyUtf8ToOutBuffer(Code, OutBuffer, InOutLength, 9);
}

TAV_EResult FVaveRazidPlatform::GetOverrideCountryCode(char* OutBuffer, int32* InOutLength)
{
    return CopyUtf8ToOutBuffer(Config ? Config->OverrideCountryCode : EmptyText(), OutBuffer, InOutLength, 4);
}

TAV_EResult FVaveRazidPlatform::GetOverrideLocaleCode(char* OutBuffer, int32* InOutLength)
{
    return CopyUtf8ToOutBuffer(Config ? Config->OverrideLocaleCode : EmptyText(), OutBuffer, InOutLength, 9);
}

TAV_EResult FVaveRazidPlatform::SetOverrideCountryCode(const char* CountryCode)
{
    if (!CountryCode)
    {
        TAV_LOG(LogTAV, Error, u"%s cannot be null", u"CountryCode");
        return TAV_NotConfigured;
    }
    if (CountryCode[0] == 0)
    {
        TAV_LOG(LogTAV, Error, u"%s cannot be empty", u"CountryCode");
        return TAV_NotConfigured;
    }
    if (std::strlen(CountryCode) > 4)
    {
        TAV_LOG(LogTAV, Error, u"%s must be less than (%u) characters", u"CountryCode", 4u);
        return TAV_LimitExceeded;
    }
    FWideString Wide = WideFromUtf8(CountryCode);
    if (Wide.Len() > 4)
        return TAV_LimitExceeded;
    if (!Config)
        return TAV_NotConfigured;
    Config->OverrideCountryCode = std::move(Wide);
    return TAV_Success;
}

TAV_EResult FVaveRazidPlatform::SetOverrideLocaleCode(const char* LocaleCode)
{
    FWideString Wide;
    if (LocaleCode)
    {
        if (LocaleCode[0] == 0)
        {
            TAV_LOG(LogTAV, Error, u"%s cannot be empty", u"LocaleCode");
            return TAV_NotConfigured;
        }
        if (std::strlen(LocaleCode) > 9)
        {
            TAV_LOG(LogTAV, Error, u"%s must be less than (%u) characters", u"LocaleCode", 9u);
            return TAV_LimitExceeded;
        }
        Wide = WideFromUtf8(LocaleCode);
        if (Wide.Len() > 9)
            return TAV_LimitExceeded;
    }
    if (!Config)
        return TAV_NotConfigured;
    if (Wide.EqualsIgnoreCase(Config->OverrideLocaleCode))
        return TAV_Success;
    Config->OverrideLocaleCode = Wide;
    if (SharedLookup)
        SharedLookup->Broadcast<FLocaleChangedEvent>(Wide);
    return TAV_Success;
}

// ---- Desktop cross-play -----------------------------------------------------------------------------------------

// The overlay's load status as a cross-play status, with its log line.
int32 DesktopCrossplayStatusFromOverlay(int32 OverlayLoadStatus)
{
    switch (OverlayLoadStatus)
    {
    case 1:
        return TAV_DCS_OK;
    case 3:
    case 4:
    case 5:
        TAV_LOG(LogTAV, Verbose, u"GetDesktopCrossplayStatus: Overlay disabled.");
        return TAV_DCS_OverlayDisabled;
    case 6:
        TAV_LOG(LogTAV, Verbose, u"GetDesktopCrossplayStatus: Overlay not installed.");
        return TAV_DCS_OverlayNotInstalled;
    case 7:
        TAV_LOG(LogTAV, Verbose, u"GetDesktopCrossplayStatus: Overlay trust check failed.");
        return TAV_DCS_OverlayTrustCheckFailed;
    default:
        TAV_LOG(LogTAV, Verbose, u"GetDesktopCrossplayStatus: Overlay load failed.");
        return TAV_DCS_OverlayLoadFailed;
    }
}

TAV_EResult FVaveRazidPlatform::GetDesktopCrossplayStatus(const TAV_Platform_GetDesktopCrossplayStatusOptions* Options,
                                                          TAV_Platform_DesktopCrossplayStatusInfo* OutStatus)
{
    if (const TAV_EResult VersionCheck =
            CheckApiVersion(u"TAV_Platform_GetDesktopCrossplayStatus", Options->ApiVersion, 1, 1);
        VersionCheck != TAV_Success)
        return VersionCheck;
    OutStatus->Status = 0;
    OutStatus->ServiceInitResult = 0;
    const TAV_EResult Service = DesktopCrossplay ? DesktopCrossplay->GetStatus() : TAV_UnexpectedError;
    switch (Service)
    {
    case TAV_Success:
        break;
    case TAV_DesktopCrossplay_ApplicationNotBootstrapped:
        TAV_LOG(LogTAV, Verbose, u"GetDesktopCrossplayStatus: Application not bootstrapped.");
        OutStatus->Status = TAV_DCS_ApplicationNotBootstrapped;
        return TAV_Success;
    case TAV_DesktopCrossplay_ServiceNotInstalled:
        TAV_LOG(LogTAV, Verbose, u"GetDesktopCrossplayStatus: Service not installed.");
        OutStatus->Status = TAV_DCS_ServiceNotInstalled;
        return TAV_Success;
    case TAV_DesktopCrossplay_ServiceStartFailed:
    {
        int32 Code = 0;
        DesktopCrossplay->GetServiceInitResult(Code);
        TAV_LOG(LogTAV, Verbose, u"GetDesktopCrossplayStatus: Service failed to start. ServiceInitResult: %d.", Code);
        OutStatus->Status = TAV_DCS_ServiceStartFailed;
        OutStatus->ServiceInitResult = Code;
        return TAV_Success;
    }
    case TAV_DesktopCrossplay_ServiceNotRunning:
        TAV_LOG(LogTAV, Verbose, u"GetDesktopCrossplayStatus: Service not running.");
        OutStatus->Status = TAV_DCS_ServiceNotRunning;
        return TAV_Success;
    default:
        TAV_LOG(LogTAV, Error, u"GetDesktopCrossplayStatus: Unrecognized erroneous ServiceStatus: %s.",
                *ResultCodeToWideString(Service));
        return TAV_UnexpectedError;
    }
    OutStatus->Status = DesktopCrossplayStatusFromOverlay(OverlayLoadStatus());
    return TAV_Success;
}

int32 FVaveRazidPlatform::OverlayLoadStatus() const
{
    // A platform whose overlay component could not be made reports it as having no module.
    const FComponentSlot* Slot = FindSlotByName(u"OverlayPtr");
    const auto* Status = Slot && *Slot ? dynamic_cast<const FOverlayModuleStatus*>(Slot->Component.Get()) : nullptr;
    return Status ? Status->GetModuleState() : 3;
}

// ---- Application and network status -----------------------------------------------------------------------------

TAV_EResult FVaveRazidPlatform::SetApplicationStatus(int32 NewStatus)
{
    FPlatformScope Scope("Vell::Tarnwick::FVaveRazidPlatform::SetApplicationStatus");
    if (NewStatus == TAV_AS_BackgroundConstrained || NewStatus == TAV_AS_BackgroundUnconstrained)
        return TAV_NotImplemented;
    if (NewStatus < 0 || NewStatus > 3)
        return TAV_InvalidParameters;
    const int32 Previous = ApplicationStatus;
    ApplicationStatus = NewStatus;
    TAV_LOG(LogTAV, Log, u"SetApplicationStatus - OldStatus: %s, NewStatus: %s, Current Time: %s",
            *ApplicationStatusName(Previous), *ApplicationStatusName(NewStatus),
            *LastTickUtc.Format(u"%Y.%m.%d-%H.%M.%S"));
    if (Previous == NewStatus)
        return TAV_Success;
    double BackgroundSeconds = 0.0;
    if (NewStatus == TAV_AS_Foreground)
    {
        int64 Elapsed = FPlatformClockSeam::UtcNow().TickCount - LastTickUtc.TickCount;
        if (Elapsed < 0)
        {
            TAV_LOG(LogTAV, Warning,
                    u"SetApplicationStatus - Calculated time delta was a negative number! Assuming that no added time "
                    u"passed. Elapsed Time: %s, Elapsed Secs: %.4g",
                    *ElapsedText(Elapsed), double(Elapsed) * 1e-7);
            Elapsed = 0;
        }
        BackgroundSeconds = double(Elapsed) * 1e-7;
        TAV_LOG(LogTAV, Log, u"SetApplicationStatus - Entered foreground. Elapsed Time: %s, Elapsed Secs: %.4g",
                *ElapsedText(Elapsed), BackgroundSeconds);
    }
    ApplicationStatusListeners.Broadcast(Previous, NewStatus, BackgroundSeconds);
    return TAV_Success;
}

TAV_EResult FVaveRazidPlatform::SetNetworkStatus(int32 NewStatus)
{
    FPlatformScope Scope("Vell::Tarnwick::FVaveRazidPlatform::SetNetworkStatus");
    if (NewStatus < 0 || NewStatus > 2)
        return TAV_InvalidParameters;
    const int32 Previous = NetworkStatus;
    NetworkStatus = NewStatus;
    TAV_LOG(LogTAV, Log, u"SetNetworkStatus - OldStatus: %s, NewStatus: %s", *NetworkStatusToWideString(Previous),
            *NetworkStatusToWideString(NewStatus));
    if (Previous != NewStatus)
        NetworkStatusListeners.Broadcast(Previous, NewStatus);
    return TAV_Success;
}

// ---- Listener lists ---------------------------------------------------------------------------------------------

uint64 FVaveRazidPlatform::AddApplicationStatusListener(TCallable<FApplicationStatusListener>&& Listener)
{
    return ApplicationStatusListeners.Add(std::move(Listener));
}

void FVaveRazidPlatform::RemoveApplicationStatusListener(uint64& Id)
{
    ApplicationStatusListeners.Remove(Id);
}

uint64 FVaveRazidPlatform::AddNetworkStatusListener(TCallable<FNetworkStatusListener>&& Listener)
{
    return NetworkStatusListeners.Add(std::move(Listener));
}

void FVaveRazidPlatform::RemoveNetworkStatusListener(uint64& Id)
{
    NetworkStatusListeners.Remove(Id);
}

void FVaveRazidPlatform::BroadcastRequestFailure(FVellAccountId User, TAV_EResult Result)
{
    RequestFailureListeners.Broadcast(User, Result);
}

uint64 FVaveRazidPlatform::AddRequestFailureListener(TCallable<FRequestFailureListener>&& Listener)
{
    return RequestFailureListeners.Add(std::move(Listener));
}

void FVaveRazidPlatform::RemoveRequestFailureListener(uint64& Id)
{
    RequestFailureListeners.Remove(Id);
}

void FVaveRazidPlatform::BroadcastProductUserRequestFailure(FProductUserId User, TAV_EResult Result)
{
    ProductUserRequestFailureListeners.Broadcast(User, Result);
}

uint64
FVaveRazidPlatform::AddProductUserRequestFailureListener(TCallable<FProductUserRequestFailureListener>&& Listener)
{
    return ProductUserRequestFailureListeners.Add(std::move(Listener));
}

void FVaveRazidPlatform::RemoveProductUserRequestFailureListener(uint64& Id)
{
    ProductUserRequestFailureListeners.Remove(Id);
}

void FVaveRazidPlatform::BroadcastP2PInterfaceCreated()
{
    P2PInterfaceCreatedListeners.Broadcast();
}

uint64 FVaveRazidPlatform::AddP2PInterfaceCreatedListener(TCallable<FP2PInterfaceCreatedListener>&& Listener)
{
    return P2PInterfaceCreatedListeners.Add(std::move(Listener));
}

bool FVaveRazidPlatform::RemoveP2PInterfaceCreatedListener(uint64& Id)
{
    return P2PInterfaceCreatedListeners.Remove(Id);
}
