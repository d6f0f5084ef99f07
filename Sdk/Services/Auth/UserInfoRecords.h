/// \file What the account lookup ("FetchAccounts") tells of an account (FUserInfoRecord) and of its linked platform
/// accounts, as the Auth login keeps it for its own account and the UserInfo component for every account; the
/// account types handled, and the conversion of a backend account into a record.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Services/Auth/AuthenticationTracker.h"
#include "Sdk/WebApi/OAuth/OAuthWebApi.h"

namespace Vell::Tarnwick
{
struct FExternalUserInfoRecord
{
    TAV_BITWISE_RELOCATABLE;
    int32 AccountType = 0;
    TOptionalValue<FWideString> AccountId;
    TOptionalValue<FWideString> DisplayName;
    TOptionalValue<FWideString> DisplayNameSanitized;
};

// ExternalAccountTypes and the keys of ExternalAccounts always hold the same types, the array in arrival order.
struct FUserInfoRecord
{
    TAV_BITWISE_RELOCATABLE;
    FWideString AccountIdText;
    TOptionalValue<FWideString> DisplayName;
    TOptionalValue<FWideString> DisplayNameSanitized;
    TOptionalValue<FWideString> PreferredLanguage;
    TOptionalValue<FWideString> Country;
    THashMap<int32, FExternalUserInfoRecord> ExternalAccounts;
    TArray<int32> ExternalAccountTypes;
};

// Records by account.
using FUserInfoResultMap = THashMap<FVellAccountId, FUserInfoRecord, Vell::Tarnwick::FVellAccountIdKeyTraits>;

// The four account types UserInfo handles: 1 steam, 2 psn, 3 xbl, 6 nintendo.
bool IsUserInfoAccountType(int32 AccountType);
// Their online platform types (4000, 1000, 3000, 2000); 0 for any other type.
int32 AccountTypeToOnlinePlatformType(int32 AccountType);
// The reverse; 0 for any other platform type.
int32 OnlinePlatformTypeToAccountType(int32 PlatformType);
// The identity provider of a handled account type; false for any other.
bool AccountTypeToIdentityProvider(int32 AccountType, OAuthWebApi::EIdentityProviderId& Out);
int32 IdentityProviderToAccountType(OAuthWebApi::EIdentityProviderId Provider);

// One backend account as a record: linked accounts of unhandled providers are skipped, a provider seen twice
// replaces the first one's id and name and clears its sanitized name; nothing is sanitized yet.
FUserInfoRecord MakeUserInfoRecord(const OAuthWebApi::FAccountModel& Account);
} // namespace Vell::Tarnwick
