/// \file The Connect component's cache of product users' external accounts: one record per account type and
/// product user, the types in the order first cached, read alike by every local user.
#include "Sdk/Services/Connect/ConnectClient.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"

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
    {
        return false;
    }
    const FExternalAccountInfo* Best = nullptr;
    for (const int32 Type : Accounts->AccountTypeOrder)
    {
        const FExternalAccountInfo* Info = Accounts->ExternalAccountInfoMapping.Find(Type);
        if (Info && Info->LastLogin != -1 && (!Best || Info->LastLogin > Best->LastLogin))
        {
            Best = Info;
        }
    }
    if (Best)
    {
        Out = *Best;
    }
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
} // namespace Vell::Tarnwick
