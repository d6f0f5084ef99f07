/// \file The Connect component's backend tasks: the client's own token grant, the product-user login grant with its
/// continuation answer, user creation from a continuance token and account linking.
#pragma once

#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/VariantValue.h"
#include "Core/Containers/WideString.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/Tasks/WebOperationTask.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Connect/ConnectClient.h"
#include "Sdk/WebApi/Runtime/WebOperationBinding.h"
#include "Sdk/WebApi/TAVAuth/TAVAuthWebApi.h"

namespace Vell::Tarnwick
{
// The client-credentials grant; filed with the tasks that carry their own authorization (the client's Basic one).
class FConnectGenerateClientAuthTask final : public TKeyedTask<TWebOperationTask<FConnectAuthToken>, FWideString>
{
public:
    using FBase = TKeyedTask<TWebOperationTask<FConnectAuthToken>, FWideString>;
    FConnectGenerateClientAuthTask(TWeakPointer<FVaveRazidPlatform> InOwner, FWideString ClientAuthorization,
                                   FCompletion&& InCompletion);

    // Starts as soon as the SDK configuration client holds any configuration.
    bool WaitsForSdkConfig() const override;
    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"FConnectGenerateClientAuthTask"; }
    void OnRequestComplete(TWebResult<TAVAuthWebApi::FTokenGrantResponse>& Outcome);
};

// A login ends with a product user's token or, when no product user has the credential, a continuance token.
using FConnectLoginValue = TVariantValue<FConnectAuthToken, TSharedPointer<FContinuanceToken>>;

// The external-auth grant; filed with the tasks that carry their own authorization (the client's Basic one).
class FConnectLoginTask final : public TKeyedTask<TWebOperationTask<FConnectLoginValue>, FWideString>
{
public:
    using FBase = TKeyedTask<TWebOperationTask<FConnectLoginValue>, FWideString>;
    FConnectLoginTask(TWeakPointer<FVaveRazidPlatform> InOwner, FWideString ClientAuthorization,
                      TAVAuthWebApi::EExternalAuthType InType, FWideString InToken,
                      TOptionalValue<FWideString> InDisplayName, TOptionalValue<FWideString> InNsaIdToken,
                      FCompletion&& InCompletion);

    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"FConnectLoginTask"; }
    void OnRequestComplete(TWebResult<TAVAuthWebApi::FTokenGrantResponse>& Outcome, const FWideString& SentNonce);

    const TAVAuthWebApi::FTokenGrantRequestModel& GetGrant() const { return Grant; }

private:
    TAVAuthWebApi::FTokenGrantRequestModel Grant;
};

// Creates a product user from a continuance token, which is its "Bearer" authorization.
class FConnectCreateUserTask final : public TKeyedTask<TWebOperationTask<FConnectAuthToken>, FWideString>
{
public:
    using FBase = TKeyedTask<TWebOperationTask<FConnectAuthToken>, FWideString>;
    FConnectCreateUserTask(TWeakPointer<FVaveRazidPlatform> InOwner, const FWideString& ContinuationToken,
                           FCompletion&& InCompletion);

    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"FConnectCreateUserTask"; }
    void OnRequestComplete(TWebResult<TAVAuthWebApi::FTokenGrantResponse>& Outcome);
};

// Links the continuance token's external account to the logged-in product user; filed under that user.
class FConnectLinkUserTask final : public TKeyedTask<TWebOperationTask<bool>, FProductUserId>
{
public:
    using FBase = TKeyedTask<TWebOperationTask<bool>, FProductUserId>;
    FConnectLinkUserTask(TWeakPointer<FVaveRazidPlatform> InOwner, FProductUserId InLocalUser,
                         FWideString InContinuationToken, FCompletion&& InCompletion);

    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"FConnectLinkUserTask"; }
    void OnRequestComplete(TWebResult<FWebNoModel>& Outcome);

private:
    FWideString ContinuationToken;
};

// Asks for a device-id access token for the model; filed with the tasks that carry their own (Basic) authorization.
class FConnectCreateDeviceIdTask final : public TKeyedTask<TWebOperationTask<FWideString>, FWideString>
{
public:
    using FBase = TKeyedTask<TWebOperationTask<FWideString>, FWideString>;
    FConnectCreateDeviceIdTask(TWeakPointer<FVaveRazidPlatform> InOwner, FWideString ClientAuthorization,
                               FWideString InDeviceModel, FCompletion&& InCompletion);

    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"FConnectCreateDeviceIdTask"; }
    void OnRequestComplete(TWebResult<FWideString>& Outcome);

private:
    FWideString DeviceModel;
};

// Deletes the device id at the service; its "Bearer" authorization is the stored device-id access token.
class FConnectDeleteDeviceIdTask final : public TKeyedTask<TWebOperationTask<bool>, FWideString>
{
public:
    using FBase = TKeyedTask<TWebOperationTask<bool>, FWideString>;
    FConnectDeleteDeviceIdTask(TWeakPointer<FVaveRazidPlatform> InOwner, const FWideString& DeviceToken,
                               FCompletion&& InCompletion);

    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"FConnectDeleteDeviceIdTask"; }
    void OnRequestComplete(TWebResult<FWebNoModel>& Outcome);
};

// Merges the device user into the primary user or the other way round; filed under the primary user.
class FConnectTransferDeviceIdAccountTask final
    : public TKeyedTask<TWebOperationTask<FConnectAuthToken>, FProductUserId>
{
public:
    using FBase = TKeyedTask<TWebOperationTask<FConnectAuthToken>, FProductUserId>;
    FConnectTransferDeviceIdAccountTask(TWeakPointer<FVaveRazidPlatform> InOwner, FProductUserId InPrimaryUser,
                                        TSharedPointer<FConnectAuthToken> InDeviceToken, FProductUserId InPreserve,
                                        FCompletion&& InCompletion);

    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"FConnectTransferDeviceIdAccountTask"; }
    void OnRequestComplete(TWebResult<TAVAuthWebApi::FTokenGrantResponse>& Outcome);

private:
    TSharedPointer<FConnectAuthToken> DeviceToken;
    FProductUserId Preserve;
};

// Removes the external account the user logged in with from the user; filed under that user.
class FConnectUnlinkUserTask final : public TKeyedTask<TWebOperationTask<bool>, FProductUserId>
{
public:
    using FBase = TKeyedTask<TWebOperationTask<bool>, FProductUserId>;
    FConnectUnlinkUserTask(TWeakPointer<FVaveRazidPlatform> InOwner, FProductUserId InLocalUser,
                           FCompletion&& InCompletion);

    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"FConnectUnlinkUserTask"; }
    void OnRequestComplete(TWebResult<FWebNoModel>& Outcome);
};

// What an account search found: the account type it answered for and each external account id's product user.
struct FConnectExternalMappings
{
    TAV_BITWISE_RELOCATABLE;
    int32 AccountType = 0;
    FConnectClient::FAccountMappings Ids;
};

// The identity provider of an account type 0 .. 13; unset outside.
TOptionalValue<TAVAuthWebApi::EIdentityProviderId> IdentityProviderOfAccountType(int32 AccountType);
// The account type of an identity provider; unset for one without ("deviceid").
TOptionalValue<int32> AccountTypeOfIdentityProvider(TAVAuthWebApi::EIdentityProviderId Provider);

// One account search: the product users linked to external account ids of one account type; filed under the user.
class FConnectUserFromExternalMappingTask final
    : public TKeyedTask<TWebOperationTask<FConnectExternalMappings>, FProductUserId>
{
public:
    using FBase = TKeyedTask<TWebOperationTask<FConnectExternalMappings>, FProductUserId>;
    FConnectUserFromExternalMappingTask(TWeakPointer<FVaveRazidPlatform> InOwner, FProductUserId InLocalUser,
                                        int32 InAccountType, TArray<FWideString>&& InExternalIds,
                                        FCompletion&& InCompletion);

    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"FConnectUserFromExternalMappingTask"; }
    void OnRequestComplete(TWebResult<TAVAuthWebApi::FAccountSearchResponseModel>& Outcome);

private:
    int32 AccountType = 0;
    TArray<FWideString> ExternalIds;
};

// One batch of the product-user search: the external accounts linked to each product user; filed in its group.
class FConnectQueryUserTask final
    : public TKeyedTask<TWebOperationTask<TArray<FConnectClient::FExternalAccountInfo>>, FProductUserId>
{
public:
    using FBase = TKeyedTask<TWebOperationTask<TArray<FConnectClient::FExternalAccountInfo>>, FProductUserId>;
    FConnectQueryUserTask(TWeakPointer<FVaveRazidPlatform> InOwner, FProductUserId InLocalUser,
                          TArray<FProductUserId>&& InProductUserIds, FCompletion&& InCompletion);

    TAV_EResult Execute() override;
    FWideString GetName() const override { return u"FConnectQueryUserTask"; }
    void OnRequestComplete(TWebResult<TAVAuthWebApi::FProductUsersSearchModel>& Outcome);

private:
    TArray<FProductUserId> ProductUserIds;
};

// The wire type of each credential type 0 .. 18; unset outside.
TOptionalValue<TAVAuthWebApi::EExternalAuthType> ExternalAuthTypeOfCredential(int32 CredentialType);

// The error body's "continuation_token" when it also has a "nonce" equal to SentNonce (exact: the nonce is
// case-sensitive text) and the token has text; unset otherwise.
TOptionalValue<FWideString> ParseContinuanceErrorBody(const FHttpResponsePtr& Response, const FWideString& SentNonce);
} // namespace Vell::Tarnwick
