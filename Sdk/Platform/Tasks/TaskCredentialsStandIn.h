/// \file Stand-in for what the task manager reads of Connect until that component lands: records that tests set.
#pragma once

#include "Core/Base/CoreTypes.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/Relocatable.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"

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
    // The account the product user logged in with; the invalid id when none is known.
    FVellAccountId GetLinkedAccount(FProductUserId User) const
    {
        const FVellAccountId* Found = LinkedAccounts.Find(User.Handle);
        return Found ? *Found : FVellAccountId::GetInvalid();
    }
    void SetLinkedAccountForTesting(FProductUserId User, FVellAccountId Account) { LinkedAccounts.Add(User.Handle, Account); }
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
    THashMap<TAV_ProductUserId, FVellAccountId> LinkedAccounts;
};
