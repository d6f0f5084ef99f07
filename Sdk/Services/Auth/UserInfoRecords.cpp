/// \file The account types and the account-to-record conversion.
#include "Sdk/Services/Auth/UserInfoRecords.h"

namespace Vell::Tarnwick
{
using OAuthWebApi::EIdentityProviderId;

namespace
{
// Joins three numberings of the same platforms in one constant table, and answers each conversion
// by a linear scan of it. A miss gives 0, false or null, depending on the return type.
// MakeUserInfoRecord builds on this: a linked account whose provider has no row gets type 0 and is
// left out of the record.
struct FAccountTypeRow
{
    int32 AccountType;
    int32 PlatformType;
    EIdentityProviderId Provider;
};
// A new row extends all the lookups and the set of linked accounts kept in records. Values must be
// unique within a column, as the scans stop at the first match, and 0 must stay unused because it
// means no match.
constexpr FAccountTypeRow GAccountTypes[] = {
    {1, 4000, EIdentityProviderId::Steam},
    {2, 1000, EIdentityProviderId::Psn},
    {3, 3000, EIdentityProviderId::Xbl},
    {6, 2000, EIdentityProviderId::Nintendo},
};

const FAccountTypeRow* FindByAccountType(int32 AccountType)
{
    for (const FAccountTypeRow& Row : GAccountTypes)
    {
        if (Row.AccountType == AccountType)
            return &Row;
    }
    return nullptr;
}
} // namespace

bool IsUserInfoAccountType(int32 AccountType)
{
    return FindByAccountType(AccountType) != nullptr;
}

int32 AccountTypeToOnlinePlatformType(int32 AccountType)
{
    const FAccountTypeRow* Row = FindByAccountType(AccountType);
    return Row ? Row->PlatformType : 0;
}

int32 OnlinePlatformTypeToAccountType(int32 PlatformType)
{
    for (const FAccountTypeRow& Row : GAccountTypes)
    {
        if (Row.PlatformType == PlatformType)
            return Row.AccountType;
    }
    return 0;
}

bool AccountTypeToIdentityProvider(int32 AccountType, EIdentityProviderId& Out)
{
    // Out is written on success only, so a caller must check the result before using it.
    const FAccountTypeRow* Row = FindByAccountType(AccountType);
    if (!Row)
        return false;
    Out = Row->Provider;
    return true;
}

int32 IdentityProviderToAccountType(EIdentityProviderId Provider)
{
    for (const FAccountTypeRow& Row : GAccountTypes)
    {
        if (Row.Provider == Provider)
            return Row.AccountType;
    }
    return 0;
}

FUserInfoRecord MakeUserInfoRecord(const OAuthWebApi::FAccountModel& Account)
{
    FUserInfoRecord Record;
    Record.AccountIdText = Account.AccountId;
    Record.DisplayName = Account.DisplayName;
    Record.PreferredLanguage = Account.PreferredLanguage;
    Record.Country = Account.Country;
    if (!Account.LinkedAccounts.IsSet())
        return Record;
    for (const OAuthWebApi::FLinkedAccountModel& Linked : Account.LinkedAccounts.GetValue())
    {
        const int32 Type = IdentityProviderToAccountType(Linked.IdentityProviderId);
        if (Type == 0)
            continue;
        // A repeated provider is updated in place and its type is not added to the array again:
        // Steam "A" followed by Steam "B" leaves one entry of type 1 holding "B", and
        // ExternalAccountTypes holds a single 1.
        if (FExternalUserInfoRecord* Existing = Record.ExternalAccounts.Find(Type))
        {
            Existing->AccountId = Linked.AccountId;
            Existing->DisplayName = Linked.DisplayName;
            Existing->DisplayNameSanitized.Reset();
            continue;
        }
        Record.ExternalAccountTypes.Add(Type);
        FExternalUserInfoRecord External;
        External.AccountType = Type;
        External.AccountId = Linked.AccountId;
        External.DisplayName = Linked.DisplayName;
        Record.ExternalAccounts.Add(Type, std::move(External));
    }
    return Record;
}
} // namespace Vell::Tarnwick
