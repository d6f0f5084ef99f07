/// \file The Connect component's cache of product users' external accounts: one record per account type and
/// product user, the types in the order first cached, read alike by every local user.
#include "Sdk/Services/Connect/ConnectClient.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"

#include <cstring>
#include <iterator>

namespace Vell::Tarnwick
{
void FConnectClient::CacheExternalAccountInfo(TArray<FExternalAccountInfo>&& Infos)
{
    const int64 Now = FCalendarTime::UtcNow().ToUnixSeconds();
    for (FExternalAccountInfo& Info : Infos)
    {
        Info.FetchedAt = Now;
        // Ids redacted, the display name never shown.
        TAV_LOG(LogTAVConnect, Verbose,
                u"FConnectClient::CacheExternalAccountInfo - ProductUserId: %s, AccountType: %d, AccountId: %s, "
                u"DisplayName: %s",
                *Info.ProductUserId.ToRedactedString(), Info.AccountIdType, *MakeRedactedIdText(Info.AccountId),
                u"<Redacted>");
        ExternalAccountMappingCache.FindOrInsert(Info.AccountIdType).FindOrInsert(Info.AccountId) = Info.ProductUserId;
        FProductUserExternalAccounts& Accounts = ExternalAccountInfoCache.FindOrInsert(Info.ProductUserId.Handle);
        if (FExternalAccountInfo* Known = Accounts.ExternalAccountInfoMapping.Find(Info.AccountIdType))
        {
            *Known = std::move(Info);
            continue;
        }
        Accounts.AccountTypeOrder.Add(Info.AccountIdType);
        const int32 Type = Info.AccountIdType;
        Accounts.ExternalAccountInfoMapping.FindOrInsert(Type) = std::move(Info);
    }
}

bool FConnectClient::GetMostRecentExternalAccountInfoPrivate(FProductUserId User, FExternalAccountInfo& Out) const
{
    const FProductUserExternalAccounts* Accounts = ExternalAccountInfoCache.Find(User.Handle);
    if (!Accounts)
        return false;
    const FExternalAccountInfo* Best = nullptr;
    for (const int32 Type : Accounts->AccountTypeOrder)
    {
        const FExternalAccountInfo* Info = Accounts->ExternalAccountInfoMapping.Find(Type);
        if (Info && Info->LastLogin != -1 && (!Best || Info->LastLogin > Best->LastLogin))
            Best = Info;
    }
    if (Best)
        Out = *Best;
    return Best != nullptr;
}

FWideString FConnectClient::GetProductUserExternalAccountIdPrivate(FProductUserId, int32 AccountType,
                                                                   FProductUserId Target) const
{
    const FProductUserExternalAccounts* Accounts = ExternalAccountInfoCache.Find(Target.Handle);
    if (!Accounts)
    {
        TAV_LOG(LogTAVConnect, Verbose,
                u"FConnectClient::GetProductUserExternalAccountIdPrivate - TargetUserId not found in "
                u"ExternalAccountInfoCache: %s",
                *Target.ToRedactedString());
        return FWideString();
    }
    const FExternalAccountInfo* Info = Accounts->ExternalAccountInfoMapping.Find(AccountType);
    if (!Info)
    {
        TAV_LOG(LogTAVConnect, Verbose,
                u"FConnectClient::GetProductUserExternalAccountIdPrivate - AccountIdType (%d) not found in "
                u"ExternalAccountInfoMapping. TargetUserId=%s",
                AccountType, *Target.ToRedactedString());
        return FWideString();
    }
    return Info->AccountId;
}

FWideString ExternalAccountTypeToString(int32 AccountType)
{
    static constexpr const char16_t* Names[] = {u"vell",   u"steam",    u"psn",    u"xbl",    u"discord",
                                                u"gog",    u"nintendo", u"uplay",  u"openid", u"apple",
                                                u"google", u"oculus",   u"itchio", u"amazon"};
    return static_cast<uint32>(AccountType) < std::size(Names) ? FWideString(Names[AccountType])
                                                               : FWideString(u"UNKNOWN");
}

void FConnectClient::ResolveProductUserIdMappingPrivate(FProductUserId LocalUser, int32 AccountType,
                                                        FProductUserId Target,
                                                        TCallable<void(TAV_EResult, FWideString)>&& Callback)
{
    FWideString Known = GetProductUserExternalAccountIdPrivate(LocalUser, AccountType, Target);
    if (!Known.IsEmpty())
    {
        Callback(TAV_Success, std::move(Known));
        return;
    }
    const TWeakPointer<FConnectClient> Weak = GetWeakSelf();
    // A host that hears from many peers at once resolves them all in one search.
    QueryProductUserIdMappingJoined(
        LocalUser, Target,
        [Weak, LocalUser, AccountType, Target, Callback = std::move(Callback)](TAV_EResult Code)
        {
            const TSharedPointer<FConnectClient> Self = Weak.Pin();
            if (!Self)
            {
                Callback(TAV_UnexpectedError, FWideString());
                return;
            }
            if (Code != TAV_Success)
            {
                TAV_LOG(LogTAVConnect, Warning,
                        u"FConnectClient::ResolveProductUserIdMappingPrivate - QueryProductUserIdMappingPrivate Failed "
                        u"- Result: %s",
                        *ResultCodeToWideString(Code));
                Callback(Code, FWideString());
                return;
            }
            FWideString Found = Self->GetProductUserExternalAccountIdPrivate(LocalUser, AccountType, Target);
            if (Found.IsEmpty())
            {
                TAV_LOG(LogTAVConnect, Warning,
                        u"FConnectClient::ResolveProductUserIdMappingPrivate - GetProductUserExternalAccountIdPrivate "
                        u"Failed");
                Callback(TAV_NotFound, FWideString());
                return;
            }
            Callback(TAV_Success, std::move(Found));
        });
}

namespace
{
// The caller's UTF-8 against a cached id: ASCII letters caseless, every other byte and unit exact.
bool EqualsIgnoringAsciiCase(const char* Utf8, const FWideString& Cached)
{
    const size_t Bytes = std::strlen(Utf8);
    if (Bytes != static_cast<size_t>(Cached.Len()))
        return false;
    const char16_t* Units = *Cached;
    for (size_t Index = 0; Index < Bytes; ++Index)
    {
        const char16_t A = static_cast<unsigned char>(Utf8[Index]);
        const char16_t B = Units[Index];
        const auto Lower = [](char16_t C) { return C >= u'A' && C <= u'Z' ? static_cast<char16_t>(C + 32) : C; };
        if (A > 127 || B > 127 ? A != B : Lower(A) != Lower(B))
            return false;
    }
    return true;
}

TAV_Connect_ExternalAccountInfo* NewExternalAccountCopy(const FConnectClient::FExternalAccountInfo& Info)
{
    void* Block =
        GetSdkAllocator().Allocate(sizeof(TAV_Connect_ExternalAccountInfo), alignof(TAV_Connect_ExternalAccountInfo));
    if (!Block)
        return nullptr;
    TAV_Connect_ExternalAccountInfo* Out = new (Block) TAV_Connect_ExternalAccountInfo{};
    Out->ApiVersion = TAV_CONNECT_EXTERNALACCOUNTINFO_API_LATEST;
    Out->ProductUserId = Info.ProductUserId.Handle;
    Out->DisplayName = WideStringToNewUtf8(Info.DisplayName);
    Out->AccountId = WideStringToNewUtf8(Info.AccountId);
    Out->AccountIdType = Info.AccountIdType;
    Out->LastLogin = Info.LastLogin;
    return Out;
}
} // namespace

uint32
FConnectClient::GetProductUserExternalAccountCount(const TAV_Connect_GetProductUserExternalAccountCountOptions* Options)
{
    if (!TUsageCall<>(Platform, UsageComponent, u"TAV_Connect_GetProductUserExternalAccountCount")
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVConnect, EUsageOutcome::NotRecorded))
        return 0;
    const FProductUserExternalAccounts* Accounts = ExternalAccountInfoCache.Find(Options->TargetUserId);
    return Accounts ? static_cast<uint32>(Accounts->ExternalAccountInfoMapping.Num()) : 0u;
}

// The steps every copy shares: version, out pointer, target; then Find gives the record (null: not found).
template <typename OptionsType, typename FindType>
static TAV_EResult CopyExternalAccount(FConnectClient& Client, const char16_t* ApiName, const char16_t* TargetLine,
                                       const OptionsType* Options, TAV_Connect_ExternalAccountInfo** Out,
                                       FindType&& Find)
{
    const TUsageCall<> Call(Client.GetPlatform(), FConnectClient::UsageComponent, ApiName);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVConnect, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    if (!Out)
        return TAV_InvalidParameters;
    *Out = nullptr;
    const FProductUserId Target{Options->TargetUserId};
    if (!Target.IsValid())
    {
        TAV_LOG(LogTAVConnect, Error, u"%s", TargetLine);
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    TAV_EResult Checked = TAV_Success;
    const FConnectClient::FExternalAccountInfo* Info = Find(Checked);
    if (Checked != TAV_Success)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return Checked;
    }
    if (!Info)
        return TAV_NotFound;
    *Out = NewExternalAccountCopy(*Info);
    return *Out ? TAV_Success : TAV_UnexpectedError;
}

TAV_EResult FConnectClient::CopyProductUserExternalAccountByIndex(
    const TAV_Connect_CopyProductUserExternalAccountByIndexOptions* Options, TAV_Connect_ExternalAccountInfo** Out)
{
    return CopyExternalAccount(
        *this, u"TAV_Connect_CopyProductUserExternalAccountByIndex",
        u"Invalid parameter TAV_Connect_CopyProductUserExternalAccountByIndexOptions.TargetUserId reason: is invalid",
        Options, Out,
        [this, Options](TAV_EResult&) -> const FExternalAccountInfo*
        {
            const FProductUserExternalAccounts* Accounts = ExternalAccountInfoCache.Find(Options->TargetUserId);
            const int32 Index = static_cast<int32>(Options->ExternalAccountIndex);
            if (!Accounts || Index < 0 || Index >= Accounts->AccountTypeOrder.Num())
                return nullptr;
            return Accounts->ExternalAccountInfoMapping.Find(Accounts->AccountTypeOrder[Index]);
        });
}

TAV_EResult FConnectClient::CopyProductUserExternalAccountByAccountType(
    const TAV_Connect_CopyProductUserExternalAccountByAccountTypeOptions* Options,
    TAV_Connect_ExternalAccountInfo** Out)
{
    return CopyExternalAccount(
        *this, u"TAV_Connect_CopyProductUserExternalAccountByAccountType",
        u"Invalid parameter TAV_Connect_CopyProductUserExternalAccountByAccountTypeOptions.TargetUserId reason: is "
        u"invalid",
        Options, Out,
        [this, Options](TAV_EResult& Checked) -> const FExternalAccountInfo*
        {
            if (static_cast<uint32>(Options->AccountIdType) > 13u)
            {
                TAV_LOG(LogTAVConnect, Error,
                        u"Invalid parameter TAV_Connect_CopyProductUserExternalAccountByAccountTypeOptions."
                        u"AccountIdType reason: is invalid");
                Checked = TAV_InvalidParameters;
                return nullptr;
            }
            const FProductUserExternalAccounts* Accounts = ExternalAccountInfoCache.Find(Options->TargetUserId);
            return Accounts ? Accounts->ExternalAccountInfoMapping.Find(Options->AccountIdType) : nullptr;
        });
}

TAV_EResult FConnectClient::CopyProductUserExternalAccountByAccountId(
    const TAV_Connect_CopyProductUserExternalAccountByAccountIdOptions* Options, TAV_Connect_ExternalAccountInfo** Out)
{
    return CopyExternalAccount(
        *this, u"TAV_Connect_CopyProductUserExternalAccountByAccountId",
        u"Invalid parameter TAV_Connect_CopyProductUserExternalAccountByAccountIdOptions.TargetUserId reason: is "
        u"invalid",
        Options, Out,
        [this, Options](TAV_EResult& Checked) -> const FExternalAccountInfo*
        {
            if (!Options->AccountId || *Options->AccountId == '\0')
            {
                TAV_LOG(LogTAVConnect, Error,
                        u"Invalid parameter TAV_Connect_CopyProductUserExternalAccountByAccountIdOptions.AccountId "
                        u"reason: is invalid");
                Checked = TAV_InvalidParameters;
                return nullptr;
            }
            const FProductUserExternalAccounts* Accounts = ExternalAccountInfoCache.Find(Options->TargetUserId);
            if (!Accounts)
                return nullptr;
            for (const int32 Type : Accounts->AccountTypeOrder)
            {
                const FExternalAccountInfo* Info = Accounts->ExternalAccountInfoMapping.Find(Type);
                if (Info && EqualsIgnoringAsciiCase(Options->AccountId, Info->AccountId))
                    return Info;
            }
            return nullptr;
        });
}

TAV_EResult FConnectClient::CopyProductUserInfo(const TAV_Connect_CopyProductUserInfoOptions* Options,
                                                TAV_Connect_ExternalAccountInfo** Out)
{
    FExternalAccountInfo Recent;
    return CopyExternalAccount(
        *this, u"TAV_Connect_CopyProductUserInfo",
        u"Invalid parameter TAV_Connect_CopyProductUserInfoOptions.TargetUserId reason: is invalid", Options, Out,
        [this, Options, &Recent](TAV_EResult&) -> const FExternalAccountInfo* {
            return GetMostRecentExternalAccountInfoPrivate(FProductUserId{Options->TargetUserId}, Recent) ? &Recent
                                                                                                          : nullptr;
        });
}
} // namespace Vell::Tarnwick

namespace TavHandWritten
{
void TAV_Connect_ExternalAccountInfo_Release(TAV_Connect_ExternalAccountInfo* ExternalAccountInfo)
{
    if (!ExternalAccountInfo)
        return;
    for (const char** Text : {&ExternalAccountInfo->DisplayName, &ExternalAccountInfo->AccountId})
    {
        if (*Text)
        {
            GetSdkAllocator().Free(const_cast<char*>(*Text));
            *Text = nullptr;
        }
    }
    GetSdkAllocator().Free(ExternalAccountInfo);
}
} // namespace TavHandWritten
