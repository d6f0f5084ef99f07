/// \file The "TAVAuth" service: product-user tokens, key set, users, links, device ids, account transfers, the two
/// account searches and TURN credentials, with their models. The OAuth service has models of the same names with
/// other contents; each service keeps its own in its namespace.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonTextWriter.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/WebApi/Common/WebOperation.h"
#include "Sdk/WebApi/TAVAuth/JsonWebKeySetReader.h"

// Only an array of strings sets Out; null or absent leaves it unset.
bool TryReadJsonOptionalStringArray(const FJsonVariant& Value, TOptionalValue<TArray<FWideString>>& Out);

namespace TAVAuthWebApi
{
enum class EIdentityProviderId : uint8
{
    Amazon,
    Apple,
    DeviceId,
    Discord,
    VaveRazid,
    Gog,
    Google,
    Itchio,
    Nintendo,
    Oculus,
    OpenId,
    Psn,
    Steam,
    Uplay,
    Xbl,
};
enum class EExternalAuthType : uint8
{
    AmazonAccessToken,
    AppleIdToken,
    DeviceIdAccessToken,
    DiscordAccessToken,
    VaveRazidAccessToken,
    VaveRazidExchangeCode,
    VaveRazidIdToken,
    GogEncryptedSessionTicket,
    GoogleIdToken,
    ItchioJwt,
    ItchioKey,
    NintendoNsaIdToken,
    NintendoIdToken,
    OculusUserIdNonce,
    OpenIdAccessToken,
    SteamAccessToken,
    SteamEncryptedAppTicket,
    SteamSessionTicket,
    UplayAccessToken,
    XblXstsToken,
    PsnIdToken,
};
enum class ETokenGrantType : uint8
{
    ExternalAuth,
    ClientCredentials,
};
enum class EAccountTransferType : uint8
{
    DeviceId,
};
enum class ETurnCredentialsService : uint8
{
    Turn,
};

// Table texts; a value outside the table gives the empty text.
FWideString IdentityProviderIdToString(EIdentityProviderId Value);
FWideString ExternalAuthTypeToString(EExternalAuthType Value);
FWideString TokenGrantTypeToString(ETokenGrantType Value);
FWideString AccountTransferTypeToString(EAccountTransferType Value);
FWideString TurnCredentialsServiceToString(ETurnCredentialsService Value);
// A whole table text, ASCII letters caseless; Out is untouched when nothing matches.
bool TryParseIdentityProviderId(const FWideString& Text, EIdentityProviderId& Out);
// An enumeration in a form or query item is its table text.
inline FWideString WebValueText(EIdentityProviderId Value)
{
    return IdentityProviderIdToString(Value);
}
inline FWideString WebValueText(EExternalAuthType Value)
{
    return ExternalAuthTypeToString(Value);
}
inline FWideString WebValueText(ETokenGrantType Value)
{
    return TokenGrantTypeToString(Value);
}
inline FWideString WebValueText(EAccountTransferType Value)
{
    return AccountTransferTypeToString(Value);
}
inline FWideString WebValueText(ETurnCredentialsService Value)
{
    return TurnCredentialsServiceToString(Value);
}
// A JSON string that TryParseIdentityProviderId accepts.
bool TryReadJsonIdentityProviderId(const FJsonVariant& Value, EIdentityProviderId& Out);

// The client id and secret are not here: they travel in the Authorization header the sending task sets.
struct FTokenGrantRequestModel
{
    TAV_BITWISE_RELOCATABLE;
    ETokenGrantType GrantType = ETokenGrantType::ExternalAuth;
    TOptionalValue<EExternalAuthType> ExternalAuthType;
    TOptionalValue<FWideString> ExternalAuthToken;
    FWideString DeploymentId;
    TOptionalValue<FWideString> Nonce;
    TOptionalValue<FWideString> DisplayName;
    TOptionalValue<FWideString> NsaIdToken;

    FWideString WriteFormBody() const;
};

struct FAccountTransferRequestModel
{
    TAV_BITWISE_RELOCATABLE;
    EAccountTransferType TransferType = EAccountTransferType::DeviceId;
    TOptionalValue<FProductUserId> ProductUserId;
    TOptionalValue<FWideString> DeviceIdUserToken;

    FWideString WriteFormBody() const;
};

struct FCreateDeviceIdRequestModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString DeviceModel;

    FWideString WriteFormBody() const;
};

struct FLinkAccountRequestModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString ContinuationToken;

    FWideString WriteFormBody() const;
};

// The reply of TokenGrant, Create and AccountTransfer; the product user id stays text.
struct FTokenGrantResponse
{
    TAV_BITWISE_RELOCATABLE;
    FWideString AccessToken;
    FWideString TokenType;
    FCalendarTime ExpiresAt;
    int32 ExpiresIn = 0;
    TOptionalValue<FWideString> Nonce;
    TOptionalValue<TArray<FWideString>> Features;
    FWideString OrganizationId;
    FWideString ProductId;
    TOptionalValue<FWideString> SandboxId;
    TOptionalValue<FWideString> DeploymentId;
    TOptionalValue<FWideString> OrganizationUserId;
    TOptionalValue<FWideString> ProductUserId;
    TOptionalValue<bool> ProductUserIdCreated;
    TOptionalValue<FWideString> IdToken;
    TOptionalValue<bool> Nso;

    static bool ReadJson(const FJsonVariant& Value, FTokenGrantResponse& Out);
};

// One key of the service's key set.
using FJsonWebKeyModel = FJsonWebKey;

struct FAccountSearchRequestModel
{
    TAV_BITWISE_RELOCATABLE;
    EIdentityProviderId IdentityProviderId = EIdentityProviderId::Amazon;
    TArray<FWideString> AccountIds;

    static void WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key, const FAccountSearchRequestModel& Model);
};

struct FAccountSearchResponseModel
{
    TAV_BITWISE_RELOCATABLE;
    EIdentityProviderId IdentityProviderId = EIdentityProviderId::Amazon;
    // External account id -> the product user id linked to it.
    THashMap<FWideString, FWideString> Ids;

    static bool ReadJson(const FJsonVariant& Value, FAccountSearchResponseModel& Out);
};

struct FProductUserSearchRequestModel
{
    TAV_BITWISE_RELOCATABLE;
    TArray<FProductUserId> ProductUserIds;

    static void WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key,
                          const FProductUserSearchRequestModel& Model);
};

struct FLinkedAccountModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString AccountId;
    EIdentityProviderId IdentityProviderId = EIdentityProviderId::Amazon;
    TOptionalValue<FWideString> DisplayName;
    TOptionalValue<FCalendarTime> LastLogin;

    static bool ReadJson(const FJsonVariant& Value, FLinkedAccountModel& Out);
};

struct FProductUsersSearchModel
{
    TAV_BITWISE_RELOCATABLE;
    // Product user id -> its linked accounts, in the reply's order.
    THashMap<FWideString, TArray<FLinkedAccountModel>> ProductUsers;

    // Parses the body itself; the first product user or account that fails empties the map.
    static bool ReadJson(const TArray<uint8>& Body, FProductUsersSearchModel& Out);
};

struct FGetTurnCredentialsParams
{
    TAV_BITWISE_RELOCATABLE;
    ETurnCredentialsService Service = ETurnCredentialsService::Turn;
    FWideString Username;
};

struct FTurnCredentialsModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Username;
    FWideString Password;
    int64 Ttl = 0;
    TOptionalValue<TArray<FWideString>> Uris;

    static bool ReadJson(const FJsonVariant& Value, FTurnCredentialsModel& Out);
};

// The operations that take nothing.
struct FNoParams
{
};

inline constexpr auto TokenGrantForm = FormBody(
    Item(u"grant_type", &FTokenGrantRequestModel::GrantType),
    Item(u"external_auth_type", &FTokenGrantRequestModel::ExternalAuthType),
    Item(u"external_auth_token", &FTokenGrantRequestModel::ExternalAuthToken),
    Item(u"deployment_id", &FTokenGrantRequestModel::DeploymentId), Item(u"nonce", &FTokenGrantRequestModel::Nonce),
    Item(u"display_name", &FTokenGrantRequestModel::DisplayName),
    Item(u"nsa_id_token", &FTokenGrantRequestModel::NsaIdToken));
inline constexpr auto AccountTransferForm =
    FormBody(Item(u"transfer_type", &FAccountTransferRequestModel::TransferType),
             Item(u"product_user_id", &FAccountTransferRequestModel::ProductUserId),
             Item(u"deviceid_user_token", &FAccountTransferRequestModel::DeviceIdUserToken));
inline constexpr auto CreateDeviceIdForm = FormBody(Item(u"deviceModel", &FCreateDeviceIdRequestModel::DeviceModel));
inline constexpr auto LinkAccountForm =
    FormBody(Item(u"continuation_token", &FLinkAccountRequestModel::ContinuationToken));

void WriteAccountSearchBody(FJsonTextWriter& Writer, const FAccountSearchRequestModel& Model);
void WriteProductUserSearchBody(FJsonTextWriter& Writer, const FProductUserSearchRequestModel& Model);

struct FTAVAuthOperation : FWebOperationDefaults
{
    static constexpr const char16_t* ServiceName = u"TAVAuth";
};
struct FTokenGrantOperation : FTAVAuthOperation
{
    using ParamsType = FTokenGrantRequestModel;
    static constexpr const char16_t* OperationName = u"TokenGrant";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/auth/v1/oauth/token";
    static constexpr auto Body = TokenGrantForm;
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FTokenGrantResponse> Response{&FTokenGrantResponse::ReadJson};
};
struct FFetchPublicKeysOperation : FTAVAuthOperation
{
    using ParamsType = FNoParams;
    static constexpr const char16_t* OperationName = u"FetchPublicKeys";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/auth/v1/oauth/jwks";
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadMember<TArray<FJsonWebKeyModel>> Response{u"keys", &ReadJsonWebKeyArray};
};
struct FCreateOperation : FTAVAuthOperation
{
    using ParamsType = FNoParams;
    static constexpr const char16_t* OperationName = u"Create";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/auth/v1/users";
    static constexpr FWebFormTypeOnly Body{};
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FTokenGrantResponse> Response{&FTokenGrantResponse::ReadJson};
};
struct FLinkOperation : FTAVAuthOperation
{
    using ParamsType = FLinkAccountRequestModel;
    static constexpr const char16_t* OperationName = u"Link";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/auth/v1/accounts";
    static constexpr auto Body = LinkAccountForm;
};
struct FUnlinkOperation : FTAVAuthOperation
{
    using ParamsType = FNoParams;
    static constexpr const char16_t* OperationName = u"Unlink";
    static constexpr EWebVerb Verb = EWebVerb::Delete;
    static constexpr const char16_t* PathTemplate = u"/auth/v1/accounts/self";
};
struct FCreateDeviceIdOperation : FTAVAuthOperation
{
    using ParamsType = FCreateDeviceIdRequestModel;
    static constexpr const char16_t* OperationName = u"CreateDeviceId";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/auth/v1/accounts/deviceid";
    static constexpr auto Body = CreateDeviceIdForm;
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadMember<FWideString> Response{u"access_token", &TryReadJsonString};
};
struct FDeleteDeviceIdOperation : FTAVAuthOperation
{
    using ParamsType = FNoParams;
    static constexpr const char16_t* OperationName = u"DeleteDeviceId";
    static constexpr EWebVerb Verb = EWebVerb::Delete;
    static constexpr const char16_t* PathTemplate = u"/auth/v1/accounts/deviceid";
};
struct FAccountTransferOperation : FTAVAuthOperation
{
    using ParamsType = FAccountTransferRequestModel;
    static constexpr const char16_t* OperationName = u"AccountTransfer";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/auth/v1/account-transfers";
    static constexpr auto Body = AccountTransferForm;
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FTokenGrantResponse> Response{&FTokenGrantResponse::ReadJson};
};
struct FSearchAccountsOperation : FTAVAuthOperation
{
    using ParamsType = FAccountSearchRequestModel;
    static constexpr const char16_t* OperationName = u"SearchAccounts";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/user/v1/accounts/search";
    static constexpr auto Body = JsonBody(&WriteAccountSearchBody);
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FAccountSearchResponseModel> Response{&FAccountSearchResponseModel::ReadJson};
};
struct FSearchProductUsersV8Operation : FTAVAuthOperation
{
    using ParamsType = FProductUserSearchRequestModel;
    static constexpr const char16_t* OperationName = u"SearchProductUsersV8";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/user/v8/product-users/search";
    static constexpr auto Body = JsonBody(&WriteProductUserSearchBody);
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadBody<FProductUsersSearchModel> Response{&FProductUsersSearchModel::ReadJson};
};
// The parameters travel in the query although the request announces a form and carries no body.
struct FGetTurnCredentialsOperation : FTAVAuthOperation
{
    using ParamsType = FGetTurnCredentialsParams;
    static constexpr const char16_t* OperationName = u"GetTurnCredentials";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/auth/v1/turn/credentials";
    static constexpr auto Query =
        std::make_tuple(Item(u"service", &ParamsType::Service), Item(u"username", &ParamsType::Username));
    static constexpr FWebFormTypeOnly Body{};
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FTurnCredentialsModel> Response{&FTurnCredentialsModel::ReadJson};
};

TAV_WEB_OPERATION(TokenGrant, FTokenGrantOperation);
TAV_WEB_OPERATION(FetchPublicKeys, FFetchPublicKeysOperation);
TAV_WEB_OPERATION(Create, FCreateOperation);
TAV_WEB_OPERATION(Link, FLinkOperation);
TAV_WEB_OPERATION(Unlink, FUnlinkOperation);
TAV_WEB_OPERATION(CreateDeviceId, FCreateDeviceIdOperation);
TAV_WEB_OPERATION(DeleteDeviceId, FDeleteDeviceIdOperation);
TAV_WEB_OPERATION(AccountTransfer, FAccountTransferOperation);
TAV_WEB_OPERATION(SearchAccounts, FSearchAccountsOperation);
TAV_WEB_OPERATION(SearchProductUsersV8, FSearchProductUsersV8Operation);
TAV_WEB_OPERATION(GetTurnCredentials, FGetTurnCredentialsOperation);
} // namespace TAVAuthWebApi
