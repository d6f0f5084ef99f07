/// \file Stand-in for what the task manager reads of Auth and Connect until those components land: records that
/// tests set.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/Relocatable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"

// Auth's token record of one account: 0 NotStarted, 1 Valid, 2 Verify_InProgress, 3 Refresh_InProgress, 4 Failed.
struct FAuthTokenRecord
{
    TAV_BITWISE_RELOCATABLE;
    uint8 State = 0;
    FWideString AccessToken;
};

// Auth's entry for one logged-in account; Token is unset until the login has one.
struct FAuthUserEntry
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<FAuthTokenRecord> Token;
};

// Connect's client-credential token record: 0 none, 1 authenticated, 2 pending, 3 failed.
struct FConnectClientCredential
{
    TAV_BITWISE_RELOCATABLE;
    uint8 State = 0;
    FWideString AccessToken;
};

// Connect's login state of one product user.
struct FConnectLoginState
{
    TAV_BITWISE_RELOCATABLE;
    FWideString AccessToken;
    double Expiry = 0.0;
};

// The Auth stub's user entries. Game thread only.
class FAuthCredentialsStandIn
{
public:
    // Empty when the account has no entry.
    TSharedPointer<FAuthUserEntry> GetUserEntry(FVellAccountId Account) const
    {
        const TSharedPointer<FAuthUserEntry>* Found = Entries.Find(Account.Handle);
        return Found ? *Found : TSharedPointer<FAuthUserEntry>();
    }
    // An empty entry removes the account's.
    void SetUserEntryForTesting(FVellAccountId Account, TSharedPointer<FAuthUserEntry> Entry)
    {
        if (Entry)
        {
            Entries.Add(Account.Handle, std::move(Entry));
        }
        else
        {
            Entries.Remove(Account.Handle);
        }
    }

private:
    THashMap<TAV_VellAccountId, TSharedPointer<FAuthUserEntry>> Entries;
};

// The token the Connect stub reports as its client credential until Connect's client authentication lands; the
// local test backend accepts it on the routes that want the client credential.
inline constexpr const char16_t* ConnectClientTokenStandIn = u"connect-client-stand-in";

// The Connect stub's client credential (authenticated with the stand-in token) and product-user logins. Game
// thread only.
class FConnectCredentialsStandIn
{
public:
    const FConnectClientCredential& GetClientCredential() const { return ClientCredential; }
    // Unset when the product user is not logged in.
    TOptionalValue<FConnectLoginState> GetLoginState(FProductUserId User) const
    {
        const FConnectLoginState* Found = Logins.Find(User.Handle);
        return Found ? TOptionalValue<FConnectLoginState>(*Found) : TOptionalValue<FConnectLoginState>();
    }
    void SetClientCredentialForTesting(FConnectClientCredential Credential)
    {
        ClientCredential = std::move(Credential);
    }
    // Unset logs the product user out.
    void SetLoginStateForTesting(FProductUserId User, TOptionalValue<FConnectLoginState> State)
    {
        if (State.IsSet())
        {
            Logins.Add(User.Handle, State.GetValue());
        }
        else
        {
            Logins.Remove(User.Handle);
        }
    }

private:
    FConnectClientCredential ClientCredential{1, ConnectClientTokenStandIn};
    THashMap<TAV_ProductUserId, FConnectLoginState> Logins;
};
