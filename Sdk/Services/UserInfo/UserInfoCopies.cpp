/// \file The read side of the UserInfo component: copies handed to the game and their releases, the external
/// account count, the local platform type, the cached lookups, and the best display name.
#include "Sdk/Services/UserInfo/UserInfoClient.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Auth/AuthClient.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/Services/UserInfo/RTCParticipantPlatformSource.h"

namespace
{
char* CopyOptional(const TOptionalValue<FWideString>& Text)
{
    return Text.IsSet() ? WideStringToNewUtf8(Text.GetValue()) : nullptr;
}

void FreeText(const char* Text)
{
    if (Text)
        GetSdkAllocator().Free(const_cast<char*>(Text));
}

template <typename T> T* NewRecord()
{
    void* Block = GetSdkAllocator().Allocate(sizeof(T), alignof(T));
    return Block ? new (Block) T{} : nullptr;
}

TAV_UserInfo_ExternalUserInfo* NewExternalCopy(const Vell::Tarnwick::FExternalUserInfoRecord& Entry)
{
    TAV_UserInfo_ExternalUserInfo* Out = NewRecord<TAV_UserInfo_ExternalUserInfo>();
    if (Out)
    {
        Out->ApiVersion = TAV_USERINFO_EXTERNALUSERINFO_API_LATEST;
        Out->AccountType = Entry.AccountType;
        Out->AccountId = nullptr;
        Out->DisplayName = CopyOptional(Entry.DisplayName);
        Out->DisplayNameSanitized = CopyOptional(Entry.DisplayNameSanitized);
    }
    return Out;
}

// The product user the account logged in to Connect with, as Connect's account mappings know it.
FProductUserId GetProductUserIdForVellAccountId(FVaveRazidPlatform& Platform, FVellAccountId Account)
{
    const TSharedPointer<Vell::Tarnwick::FConnectClient> Connect =
        Platform.GetComponent<Vell::Tarnwick::FConnectClient>();
    FWideString Text;
    if (!Connect || !FAccountIdRegistry::GetVellAccountIdText(Account.Handle, Text))
        return FProductUserId::GetInvalid();
    const auto* Mappings = Connect->GetExternalAccountMappingCache().Find(0);
    const FProductUserId* Found = Mappings ? Mappings->Find(Text) : nullptr;
    return Found ? *Found : FProductUserId::GetInvalid();
}
} // namespace

namespace Vell::Tarnwick
{

const FUserInfoRecord* FUserInfoClient::GetCachedUserInfo(FVellAccountId LocalUser, FVellAccountId TargetUser) const
{
    const FTargetMap* Targets = CachedUserInfo.Find(LocalUser);
    return Targets ? Targets->Find(TargetUser) : nullptr;
}

TOptionalValue<FVellAccountId> FUserInfoClient::FindAccountIdByExternalAccount(FVellAccountId LocalUser,
                                                                               const FWideString& ExternalAccountId,
                                                                               int32 AccountType) const
{
    const FTargetMap* Targets = CachedUserInfo.Find(LocalUser);
    if (!Targets)
        return {};
    for (const auto& Pair : *Targets)
    {
        const FExternalUserInfoRecord* External = Pair.Value.ExternalAccounts.Find(AccountType);
        if (External && External->AccountId.IsSet() &&
            THashKeyTraits<FWideString>::Equals(External->AccountId.GetValue(), ExternalAccountId))
            return FVellAccountId::FromString(Pair.Value.AccountIdText);
    }
    return {};
}

TAV_EResult FUserInfoClient::CopyUserInfo(const TAV_UserInfo_CopyUserInfoOptions* Options, TAV_UserInfo** OutUserInfo)
{
    if (!TUsageCall<>(Platform, UsageComponent, u"TAV_UserInfo_CopyUserInfo")
             .CheckVersion(Options->ApiVersion, 1, 3, LogTAVUserInfo, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    if (!OutUserInfo)
    {
        TAV_LOG(LogTAVUserInfo, Warning,
                u"TAV_UserInfo_CopyUserInfo called with a nullptr out parameter. Call will be ignored");
        return TAV_InvalidParameters;
    }
    *OutUserInfo = nullptr;
    const FVellAccountId Local{Options->LocalUserId};
    const FVellAccountId Target{Options->TargetUserId};
    const FUserInfoRecord* Record = GetCachedUserInfo(Local, Target);
    if (!Record)
        return TAV_NotFound;
    TAV_UserInfo* Out = NewRecord<TAV_UserInfo>();
    if (!Out)
        return TAV_UnexpectedError;
    Out->ApiVersion = TAV_USERINFO_API_LATEST;
    Out->UserId = Target.Handle;
    Out->Country = CopyOptional(Record->Country);
    Out->DisplayName = CopyOptional(Record->DisplayName);
    Out->PreferredLanguage = CopyOptional(Record->PreferredLanguage);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (Options->ApiVersion >= 2 && Pinned)
        Out->Nickname = CopyOptional(FindFriendNickname(*Pinned, Local, Target));
    if (Options->ApiVersion >= 3)
        Out->DisplayNameSanitized = CopyOptional(Record->DisplayNameSanitized);
    *OutUserInfo = Out;
    return TAV_Success;
}

uint32 FUserInfoClient::GetExternalUserInfoCount(const TAV_UserInfo_GetExternalUserInfoCountOptions* Options)
{
    if (!TUsageCall<>(Platform, UsageComponent, u"TAV_UserInfo_GetExternalUserInfoCount")
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVUserInfo, EUsageOutcome::NotRecorded))
        return 0;
    const FUserInfoRecord* Record =
        GetCachedUserInfo(FVellAccountId{Options->LocalUserId}, FVellAccountId{Options->TargetUserId});
    return Record ? static_cast<uint32>(Record->ExternalAccounts.Num()) : 0;
}

TAV_EResult FUserInfoClient::CopyExternalUserInfoByIndex(const TAV_UserInfo_CopyExternalUserInfoByIndexOptions* Options,
                                                         TAV_UserInfo_ExternalUserInfo** OutInfo)
{
    if (!TUsageCall<>(Platform, UsageComponent, u"TAV_UserInfo_CopyExternalUserInfoByIndex")
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVUserInfo, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    if (!OutInfo)
    {
        TAV_LOG(LogTAVUserInfo, Warning,
                u"TAV_UserInfo_CopyExternalUserInfoByIndex called with a nullptr out parameter. Call will be ignored");
        return TAV_InvalidParameters;
    }
    *OutInfo = nullptr;
    const FUserInfoRecord* Record =
        GetCachedUserInfo(FVellAccountId{Options->LocalUserId}, FVellAccountId{Options->TargetUserId});
    const int32 Index = static_cast<int32>(Options->Index);
    if (!Record || Index < 0 || Index >= Record->ExternalAccountTypes.Num())
        return TAV_NotFound;
    const FExternalUserInfoRecord* Entry = Record->ExternalAccounts.Find(Record->ExternalAccountTypes[Index]);
    if (!Entry)
        return TAV_NotFound;
    *OutInfo = NewExternalCopy(*Entry);
    return *OutInfo ? TAV_Success : TAV_UnexpectedError;
}

TAV_EResult
FUserInfoClient::CopyExternalUserInfoByAccountType(const TAV_UserInfo_CopyExternalUserInfoByAccountTypeOptions* Options,
                                                   TAV_UserInfo_ExternalUserInfo** OutInfo)
{
    if (!TUsageCall<>(Platform, UsageComponent, u"TAV_UserInfo_CopyExternalUserInfoByAccountType")
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVUserInfo, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    if (!OutInfo)
    {
        TAV_LOG(LogTAVUserInfo, Warning,
                u"TAV_UserInfo_CopyExternalUserInfoByAccountType called with a nullptr out parameter. Call will be "
                u"ignored");
        return TAV_InvalidParameters;
    }
    *OutInfo = nullptr;
    if (!IsUserInfoAccountType(Options->AccountType))
        return TAV_InvalidParameters;
    const FUserInfoRecord* Record =
        GetCachedUserInfo(FVellAccountId{Options->LocalUserId}, FVellAccountId{Options->TargetUserId});
    const FExternalUserInfoRecord* Entry = Record ? Record->ExternalAccounts.Find(Options->AccountType) : nullptr;
    if (!Entry)
        return TAV_NotFound;
    *OutInfo = NewExternalCopy(*Entry);
    return *OutInfo ? TAV_Success : TAV_UnexpectedError;
}

TAV_EResult
FUserInfoClient::CopyExternalUserInfoByAccountId(const TAV_UserInfo_CopyExternalUserInfoByAccountIdOptions* Options,
                                                 TAV_UserInfo_ExternalUserInfo** OutInfo)
{
    if (!TUsageCall<>(Platform, UsageComponent, u"TAV_UserInfo_CopyExternalUserInfoByAccountId")
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVUserInfo, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    if (!Options->AccountId || !*Options->AccountId)
    {
        TAV_LOG(LogTAVUserInfo, Warning,
                u"TAV_UserInfo_CopyExternalUserInfoByAccountId called with a nullptr account id. Call will be ignored");
        return TAV_InvalidParameters;
    }
    if (!OutInfo)
    {
        TAV_LOG(LogTAVUserInfo, Warning,
                u"TAV_UserInfo_CopyExternalUserInfoByAccountId called with a nullptr out parameter. Call will be "
                u"ignored");
        return TAV_InvalidParameters;
    }
    *OutInfo = nullptr;
    const FUserInfoRecord* Record =
        GetCachedUserInfo(FVellAccountId{Options->LocalUserId}, FVellAccountId{Options->TargetUserId});
    if (!Record)
        return TAV_NotFound;
    const FWideString Wanted = WideFromUtf8(Options->AccountId);
    for (const auto& Pair : Record->ExternalAccounts)
    {
        if (Pair.Value.AccountId.IsSet() &&
            THashKeyTraits<FWideString>::Equals(Pair.Value.AccountId.GetValue(), Wanted))
        {
            *OutInfo = NewExternalCopy(Pair.Value);
            return *OutInfo ? TAV_Success : TAV_UnexpectedError;
        }
    }
    return TAV_NotFound;
}

int32 FUserInfoClient::GetLocalPlatformType(const TAV_UserInfo_GetLocalPlatformTypeOptions* Options)
{
    if (!TUsageCall<>(Platform, UsageComponent, u"TAV_UserInfo_GetLocalPlatformType")
             .CheckVersion(u"TAV_UserInfo_GetLocalPlatformTypeOptions", Options->ApiVersion, 1, 1, LogTAVUserInfo,
                           EUsageOutcome::NotRecorded))
        return 0;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!TAV_ENSURE(Pinned))
        return 0;
    return static_cast<int32>(
        Pinned->GetOnlinePlatformType(FInternedName::FromWideCString(*Pinned->GetPlatformName())));
}

// ---- Best display name -----------------------------------------------------------------------------------------

namespace
{
// The checks both copies share, with each export's own texts; TAV_Success when the selection may run.
TAV_EResult CheckBestDisplayNameCall(const char16_t* Api, int32 Version, const void* Out, FVellAccountId Local,
                                     FVellAccountId Target, const TSharedPointer<FVaveRazidPlatform>& Platform)
{
    if (!TUsageCall<>(Platform, FUserInfoClient::UsageComponent, Api)
             .CheckVersion(Version, 1, 1, LogTAVUserInfo, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    const char16_t* Problem = nullptr;
    if (!Out)
        Problem = u"%s called with a nullptr out parameter. Call will be ignored";
    else if (!Local.Handle)
        Problem = u"%s called with a nullptr for LocalUserId. Call will be ignored";
    else if (!Target.Handle)
        Problem = u"%s called with a nullptr for TargetUserId. Call will be ignored";
    else if (CheckLocalUserAuth(Platform, Local) != TAV_Success)
        Problem = u"%s called with invalid LocalUserId. Call will be ignored";
    if (Problem)
    {
        TAV_LOG(LogTAVUserInfo, Warning, Problem, Api);
        return TAV_InvalidParameters;
    }
    return TAV_Success;
}

} // namespace

TWebResult<FBestDisplayNameChoice> FUserInfoClient::CopyBestDisplayNamePrivate(FVellAccountId LocalUser,
                                                                               FVellAccountId TargetUser,
                                                                               int32 PlatformType) const
{
    using FResult = TWebResult<FBestDisplayNameChoice>;
    if (PlatformType == 0)
        return FResult::FromResultCode(TAV_UserInfo_BestDisplayNameIndeterminate);
    const FUserInfoRecord* Record = GetCachedUserInfo(LocalUser, TargetUser);
    if (!Record)
        return FResult::FromResultCode(TAV_NotFound);
    FBestDisplayNameChoice Chosen;
    int32 ChosenType = PlatformType;
    if (PlatformType == 100)
    {
        if (Record->DisplayName.IsSet())
        {
            Chosen.DisplayName = Record->DisplayName;
            Chosen.DisplayNameSanitized = Record->DisplayNameSanitized;
        }
        else if (Record->ExternalAccountTypes.Num() > 0)
        {
            const int32 First = Record->ExternalAccountTypes[0];
            const FExternalUserInfoRecord* External = Record->ExternalAccounts.Find(First);
            if (!IsUserInfoAccountType(First) || !External)
            {
                TAV_LOG(LogTAVUserInfo, Warning,
                        u"FUserInfoClient::CopyBestDisplayNamePrivate Unable to convert TAV_EExternalAccountType %d to "
                        u"TAV_OnlinePlatformType for the target %s",
                        First, *TargetUser.ToRedactedString());
                return FResult::FromResultCode(TAV_UserInfo_BestDisplayNameIndeterminate);
            }
            Chosen.DisplayName = External->DisplayName;
            Chosen.DisplayNameSanitized = External->DisplayNameSanitized;
            ChosenType = AccountTypeToOnlinePlatformType(First);
        }
        else
        {
            TAV_LOG(LogTAVUserInfo, Warning,
                    u"FUserInfoClient::CopyBestDisplayNamePrivate Unable to find a display name for the target %s",
                    *TargetUser.ToRedactedString());
            return FResult::FromResultCode(TAV_UserInfo_BestDisplayNameIndeterminate);
        }
    }
    else
    {
        const int32 AccountType = OnlinePlatformTypeToAccountType(PlatformType);
        const FExternalUserInfoRecord* External = AccountType ? Record->ExternalAccounts.Find(AccountType) : nullptr;
        if (!External || !External->DisplayName.IsSet())
        {
            TAV_LOG(LogTAVUserInfo, Warning,
                    u"FUserInfoClient::CopyBestDisplayNamePrivate Unable to find linked account of type %d for the "
                    u"target %s",
                    PlatformType, *TargetUser.ToRedactedString());
            return FResult::FromResultCode(TAV_UserInfo_BestDisplayNameIndeterminate);
        }
        Chosen.DisplayName = External->DisplayName;
        Chosen.DisplayNameSanitized = External->DisplayNameSanitized;
    }
    Chosen.PlatformType = ChosenType;
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin())
        Chosen.Nickname = FindFriendNickname(*Pinned, LocalUser, TargetUser);
    return FResult(std::move(Chosen));
}

namespace
{
TAV_EResult HandOut(const TWebResult<FBestDisplayNameChoice>& Chosen, FVellAccountId Target,
                    TAV_UserInfo_BestDisplayName** OutName)
{
    *OutName = nullptr;
    if (!Chosen.IsValue())
        return Chosen.GetResultCode();
    TAV_UserInfo_BestDisplayName* Out = NewRecord<TAV_UserInfo_BestDisplayName>();
    if (!Out)
        return TAV_UnexpectedError;
    const FBestDisplayNameChoice& Value = Chosen.GetValue();
    Out->ApiVersion = TAV_USERINFO_BESTDISPLAYNAME_API_LATEST;
    Out->UserId = Target.Handle;
    Out->DisplayName = CopyOptional(Value.DisplayName);
    Out->DisplayNameSanitized = CopyOptional(Value.DisplayNameSanitized);
    Out->Nickname = CopyOptional(Value.Nickname);
    Out->PlatformType = Value.PlatformType;
    *OutName = Out;
    return TAV_Success;
}
} // namespace

TAV_EResult FUserInfoClient::CopyBestDisplayName(const TAV_UserInfo_CopyBestDisplayNameOptions* Options,
                                                 TAV_UserInfo_BestDisplayName** OutName)
{
    static const char16_t* const Api = u"TAV_UserInfo_CopyBestDisplayName";
    const FVellAccountId Local{Options->LocalUserId};
    const FVellAccountId Target{Options->TargetUserId};
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TAV_EResult Check = CheckBestDisplayNameCall(Api, Options->ApiVersion, OutName, Local, Target, Pinned);
    if (Check != TAV_Success)
        return Check;
    if (!TAV_ENSURE(Pinned))
        return TAV_UnexpectedError;
    int32 Type = 0;
    const TWebResult<int32> Presence = GetPresencePlatformType(*Pinned, Local, Target);
    if (Presence.IsValue())
        Type = Presence.GetValue();
    if (Type == 0)
    {
        const FProductUserId LocalProduct = GetProductUserIdForVellAccountId(*Pinned, Local);
        if (!LocalProduct.IsValid())
        {
            TAV_LOG(LogTAVUserInfo, Warning,
                    u"TAV_UserInfo_CopyBestDisplayName unable to find Product User ID for local user");
            return TAV_NotFound;
        }
        const FProductUserId TargetProduct = GetProductUserIdForVellAccountId(*Pinned, Target);
        if (!TargetProduct.IsValid())
        {
            TAV_LOG(LogTAVUserInfo, Warning,
                    u"TAV_UserInfo_CopyBestDisplayName unable to find Product User ID for target");
            return TAV_NotFound;
        }
        TAV_LOG(
            LogTAVUserInfo, Verbose,
            u"TAV_UserInfo_CopyBestDisplayName Failed to find valid Presence data for target, now checking Lobby data");
        const TWebResult<int32> Lobby = GetLobbyPlatformType(*Pinned, LocalProduct, TargetProduct);
        Type = Lobby.IsValue() ? Lobby.GetValue() : 0;
        if (Type == 0)
        {
            TAV_LOG(
                LogTAVUserInfo, Verbose,
                u"TAV_UserInfo_CopyBestDisplayName Failed to find valid Lobby data for target, now checking RTC Room "
                u"data");
            const FComponentSlot* RtcSlot = Pinned->FindSlotByName(u"RTCClientPtr");
            const auto* RtcClient = RtcSlot && *RtcSlot
                                        ? dynamic_cast<const FRTCParticipantPlatformSource*>(RtcSlot->Component.Get())
                                        : nullptr;
            const TWebResult<int32> Rtc = RtcClient
                                              ? RtcClient->GetTargetPlatformTypePrivate(LocalProduct, TargetProduct)
                                              : TWebResult<int32>::FromResultCode(TAV_NotFound);
            Type = Rtc.IsValue() ? Rtc.GetValue() : 0;
        }
        if (Type == 0)
        {
            TAV_LOG(
                LogTAVUserInfo, Verbose,
                u"TAV_UserInfo_CopyBestDisplayName Failed to find valid RTC Room data, no remaining sources to check");
            return TAV_UserInfo_BestDisplayNameIndeterminate;
        }
    }
    return HandOut(CopyBestDisplayNamePrivate(Local, Target, Type), Target, OutName);
}

TAV_EResult
FUserInfoClient::CopyBestDisplayNameWithPlatform(const TAV_UserInfo_CopyBestDisplayNameWithPlatformOptions* Options,
                                                 TAV_UserInfo_BestDisplayName** OutName)
{
    const FVellAccountId Local{Options->LocalUserId};
    const FVellAccountId Target{Options->TargetUserId};
    const TAV_EResult Check = CheckBestDisplayNameCall(u"TAV_UserInfo_CopyBestDisplayNameWithPlatform",
                                                       Options->ApiVersion, OutName, Local, Target, Platform.Pin());
    if (Check != TAV_Success)
        return Check;
    return HandOut(CopyBestDisplayNamePrivate(Local, Target, Options->TargetPlatformType), Target, OutName);
}
} // namespace Vell::Tarnwick

namespace TavHandWritten
{
void TAV_UserInfo_Release(TAV_UserInfo* UserInfo)
{
    if (!UserInfo)
        return;
    FreeText(UserInfo->Country);
    FreeText(UserInfo->DisplayName);
    FreeText(UserInfo->PreferredLanguage);
    if (UserInfo->ApiVersion >= 2)
        FreeText(UserInfo->Nickname);
    if (UserInfo->ApiVersion >= 3)
        FreeText(UserInfo->DisplayNameSanitized);
    GetSdkAllocator().Free(UserInfo);
}

void TAV_UserInfo_ExternalUserInfo_Release(TAV_UserInfo_ExternalUserInfo* ExternalUserInfo)
{
    if (!ExternalUserInfo)
        return;
    FreeText(ExternalUserInfo->AccountId);
    FreeText(ExternalUserInfo->DisplayName);
    if (ExternalUserInfo->ApiVersion >= 2)
        FreeText(ExternalUserInfo->DisplayNameSanitized);
    GetSdkAllocator().Free(ExternalUserInfo);
}

void TAV_UserInfo_BestDisplayName_Release(TAV_UserInfo_BestDisplayName* BestDisplayName)
{
    if (!BestDisplayName)
        return;
    FreeText(BestDisplayName->DisplayName);
    FreeText(BestDisplayName->DisplayNameSanitized);
    FreeText(BestDisplayName->Nickname);
    GetSdkAllocator().Free(BestDisplayName);
}
} // namespace TavHandWritten
