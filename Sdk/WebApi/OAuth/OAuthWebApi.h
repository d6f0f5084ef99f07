/// \file The "OAuth" service: token grant, token info and revocation, the key set, device authorization, exchange
/// codes, external-auth linking and the account lookup, with their models. The "TAVAuth" service has models of the
/// same names with other contents; each service keeps its own in its namespace.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Json/JsonVariant.h"
#include "Core/Time/CalendarTime.h"
#include "Sdk/Platform/AccountIds.h"
#include "Sdk/WebApi/Common/WebOperation.h"
#include "Sdk/WebApi/TAVAuth/JsonWebKeySetReader.h"

namespace OAuthWebApi
{
enum class ETokenGrantType : uint8
{
    ClientCredentials,
    AuthorizationCode,
    RefreshToken,
    DeviceCode,
    ExchangeCode,
    Password,
    ExternalAuth,
    ContinuationToken,
    JwtBearer,
};
enum class EExternalAuthType : uint8
{
    SteamEncryptedAppTicket,
    SteamSessionTicket,
    XblXToken,
    PsnToken,
    NsaIdToken,
    NintendoIdToken,
};
enum class EIdentityProviderId : uint8
{
    Psn,
    Xbl,
    Nintendo,
    Steam,
};

// Table texts; a value outside the table gives the empty text.
FWideString TokenGrantTypeToString(ETokenGrantType Value);
FWideString ExternalAuthTypeToString(EExternalAuthType Value);
FWideString IdentityProviderIdToString(EIdentityProviderId Value);
// "psn", "xbl", "nintendo" or "steam", whole, ASCII letters caseless; Out is untouched otherwise.
bool TryParseIdentityProviderId(const FWideString& Text, EIdentityProviderId& Out);
// An enumeration in a form or query item is its table text.
inline FWideString WebValueText(ETokenGrantType Value)
{
    return TokenGrantTypeToString(Value);
}
inline FWideString WebValueText(EExternalAuthType Value)
{
    return ExternalAuthTypeToString(Value);
}
inline FWideString WebValueText(EIdentityProviderId Value)
{
    return IdentityProviderIdToString(Value);
}

// The parameters record of TokenGrantv2. Secrets in it travel only in the form body.
struct FTokenGrantRequestModel
{
    TAV_BITWISE_RELOCATABLE;
    ETokenGrantType GrantType = ETokenGrantType::ClientCredentials;
    TOptionalValue<FWideString> Scope;
    TOptionalValue<FWideString> Code;
    TOptionalValue<FWideString> RedirectUri;
    TOptionalValue<FWideString> RefreshToken;
    TOptionalValue<FWideString> DeviceCode;
    TOptionalValue<FWideString> ExchangeCode;
    TOptionalValue<FWideString> DeploymentId;
    TOptionalValue<FWideString> Username;
    TOptionalValue<FWideString> Password;
    TOptionalValue<EExternalAuthType> ExternalAuthType;
    TOptionalValue<FWideString> ExternalAuthToken;
    TOptionalValue<FWideString> ContinuationToken;
    TOptionalValue<FVellAccountId> AccountId;
    TOptionalValue<FWideString> CodeVerifier;

    FWideString WriteForm() const;
    // "GrantType", and "ExternalAuthType" when set, for the completion report.
    void AddRequestProperties(FJsonMemberMap& Properties) const;
};

// The parameters record of TokenInfov2 and TokenRevokev2.
struct FTokenRequestModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Token;
    TOptionalValue<FWideString> TokenTypeHint;

    FWideString WriteForm() const;
};

struct FDeviceAuthorizationRequestModel
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<FWideString> ClientId;
    TOptionalValue<FWideString> Platform;
    TOptionalValue<FWideString> Prompt;
    TOptionalValue<FWideString> Scope;
    TOptionalValue<FWideString> ContinuationToken;

    FWideString WriteForm() const;
};

struct FExternalAuthLinkingRequestModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString Continuation;

    FWideString WriteForm() const;
};

struct FTokenGrantResult
{
    TAV_BITWISE_RELOCATABLE;
    FWideString AccessToken;
    TOptionalValue<FWideString> RefreshToken;
    TOptionalValue<FWideString> IdToken;
    FWideString TokenType;
    int32 ExpiresIn = 0;
    FCalendarTime ExpiresAt;
    TOptionalValue<int32> RefreshExpiresIn;
    TOptionalValue<FCalendarTime> RefreshExpiresAt;
    TOptionalValue<FWideString> Scope;
    TOptionalValue<FWideString> AccountId;
    TOptionalValue<FWideString> SelectedAccountId;
    TOptionalValue<TArray<FWideString>> MergedAccounts;
    FWideString ClientId;
    FWideString ApplicationId;

    static bool ReadJson(const FJsonVariant& Value, FTokenGrantResult& Out);
};

struct FTokenInfoModel
{
    TAV_BITWISE_RELOCATABLE;
    bool bActive = false;
    FWideString TokenType;
    int32 ExpiresIn = 0;
    FCalendarTime ExpiresAt;
    TOptionalValue<FWideString> Scope;
    FWideString AccountId;
    TOptionalValue<FWideString> SelectedAccountId;
    FWideString ClientId;
    FWideString ApplicationId;

    static bool ReadJson(const FJsonVariant& Value, FTokenInfoModel& Out);
};

struct FDeviceAuthorizationModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString DeviceCode;
    FWideString UserCode;
    FWideString VerificationUri;
    FWideString VerificationUriComplete;
    int32 ExpiresIn = 0;
    int32 Interval = 0;
    FWideString ClientId;

    static bool ReadJson(const FJsonVariant& Value, FDeviceAuthorizationModel& Out);
};

struct FExchangeCodeModel
{
    TAV_BITWISE_RELOCATABLE;
    int32 ExpiresInSeconds = 0;
    FWideString Code;
    TOptionalValue<FWideString> CreatingClientId;
    TOptionalValue<FWideString> ConsumingClientId;

    static bool ReadJson(const FJsonVariant& Value, FExchangeCodeModel& Out);
};

struct FLinkedAccountModel
{
    TAV_BITWISE_RELOCATABLE;
    EIdentityProviderId IdentityProviderId = EIdentityProviderId::Psn;
    TOptionalValue<FWideString> AccountId;
    TOptionalValue<FWideString> DisplayName;

    static bool ReadJson(const FJsonVariant& Value, FLinkedAccountModel& Out);
};

struct FAccountModel
{
    TAV_BITWISE_RELOCATABLE;
    FWideString AccountId;
    TOptionalValue<FWideString> DisplayName;
    TOptionalValue<FWideString> PreferredLanguage;
    TOptionalValue<FWideString> Country;
    TOptionalValue<TArray<FLinkedAccountModel>> LinkedAccounts;

    static bool ReadJson(const FJsonVariant& Value, FAccountModel& Out);
};

struct FFetchAccountsParams
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<TArray<FVellAccountId>> AccountIds;
    TOptionalValue<TArray<FWideString>> ExternalAccountIds;
    TOptionalValue<TArray<FWideString>> DisplayNames;
    TOptionalValue<EIdentityProviderId> IdentityProviderId;
};

struct FGetExchangeCodeParams
{
    TAV_BITWISE_RELOCATABLE;
    FWideString ConsumingClientId;
    FWideString CodeChallenge;
    FWideString CodeChallengeMethod;
};

// FetchPublicKeysv2 takes nothing.
struct FNoParams
{
};

// The "continuation" member of the linking reply: null or absent is unset, a string is set, anything else fails.
bool ReadExternalAuthLinkingReply(const TArray<uint8>& Body, TOptionalValue<FWideString>& Out);

// One "accountId" item per id, in order; an id that is not valid gives the empty value.
struct FAccountIdItems
{
    void Add(FWebQueryBuilder& Builder, const FFetchAccountsParams& Params) const;
};

inline constexpr auto TokenGrantForm = FormBody(
    Item(u"grant_type", &FTokenGrantRequestModel::GrantType), Item(u"scope", &FTokenGrantRequestModel::Scope),
    Item(u"code", &FTokenGrantRequestModel::Code), Item(u"redirect_uri", &FTokenGrantRequestModel::RedirectUri),
    Item(u"refresh_token", &FTokenGrantRequestModel::RefreshToken),
    Item(u"device_code", &FTokenGrantRequestModel::DeviceCode),
    Item(u"exchange_code", &FTokenGrantRequestModel::ExchangeCode),
    Item(u"deployment_id", &FTokenGrantRequestModel::DeploymentId),
    Item(u"username", &FTokenGrantRequestModel::Username), Item(u"password", &FTokenGrantRequestModel::Password),
    Item(u"external_auth_type", &FTokenGrantRequestModel::ExternalAuthType),
    Item(u"external_auth_token", &FTokenGrantRequestModel::ExternalAuthToken),
    Item(u"continuation_token", &FTokenGrantRequestModel::ContinuationToken),
    Item(u"account_id", &FTokenGrantRequestModel::AccountId),
    Item(u"code_verifier", &FTokenGrantRequestModel::CodeVerifier));
inline constexpr auto TokenForm =
    FormBody(Item(u"token", &FTokenRequestModel::Token), Item(u"token_type_hint", &FTokenRequestModel::TokenTypeHint));
inline constexpr auto DeviceAuthorizationForm =
    FormBody(Item(u"client_id", &FDeviceAuthorizationRequestModel::ClientId),
             Item(u"platform", &FDeviceAuthorizationRequestModel::Platform),
             Item(u"prompt", &FDeviceAuthorizationRequestModel::Prompt),
             Item(u"scope", &FDeviceAuthorizationRequestModel::Scope),
             Item(u"continuation_token", &FDeviceAuthorizationRequestModel::ContinuationToken));
inline constexpr auto ExternalAuthLinkingForm =
    FormBody(Item(u"continuation", &FExternalAuthLinkingRequestModel::Continuation));

void AddTokenGrantProperties(const FTokenGrantRequestModel& Params, FJsonMemberMap& Properties);

struct FOAuthOperation : FWebOperationDefaults
{
    static constexpr const char16_t* ServiceName = u"OAuth";
};
struct FFetchAccountsOperation : FOAuthOperation
{
    using ParamsType = FFetchAccountsParams;
    static constexpr const char16_t* OperationName = u"FetchAccounts";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/vell/id/v2/sdk/accounts";
    static constexpr auto Query = std::make_tuple(
        FAccountIdItems{}, Item(u"externalAccountId", &ParamsType::ExternalAccountIds),
        Item(u"displayName", &ParamsType::DisplayNames), Item(u"identityProviderId", &ParamsType::IdentityProviderId));
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRootArray<FAccountModel> Response{&FAccountModel::ReadJson};
};
struct FTokenGrantv2Operation : FOAuthOperation
{
    using ParamsType = FTokenGrantRequestModel;
    static constexpr const char16_t* OperationName = u"TokenGrantv2";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/vell/oauth/v2/token";
    static constexpr auto Body = TokenGrantForm;
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FTokenGrantResult> Response{&FTokenGrantResult::ReadJson};
    static constexpr auto RequestProperties = &AddTokenGrantProperties;
};
struct FFetchPublicKeysv2Operation : FOAuthOperation
{
    using ParamsType = FNoParams;
    static constexpr const char16_t* OperationName = u"FetchPublicKeysv2";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/vell/oauth/v2/.well-known/jwks.json";
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadBody<FJsonWebKeySet> Response{&ParseJsonWebKeySet};
};
struct FTokenInfov2Operation : FOAuthOperation
{
    using ParamsType = FTokenRequestModel;
    static constexpr const char16_t* OperationName = u"TokenInfov2";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/vell/oauth/v2/tokenInfo";
    static constexpr auto Body = TokenForm;
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FTokenInfoModel> Response{&FTokenInfoModel::ReadJson};
};
struct FTokenRevokev2Operation : FOAuthOperation
{
    using ParamsType = FTokenRequestModel;
    static constexpr const char16_t* OperationName = u"TokenRevokev2";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/vell/oauth/v2/revoke";
    static constexpr auto Body = TokenForm;
};
struct FInitiateDeviceFlowv2Operation : FOAuthOperation
{
    using ParamsType = FDeviceAuthorizationRequestModel;
    static constexpr const char16_t* OperationName = u"InitiateDeviceFlowv2";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/vell/oauth/v2/deviceAuthorization";
    static constexpr auto Body = DeviceAuthorizationForm;
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FDeviceAuthorizationModel> Response{&FDeviceAuthorizationModel::ReadJson};
};
struct FGetExchangeCodev2Operation : FOAuthOperation
{
    using ParamsType = FGetExchangeCodeParams;
    static constexpr const char16_t* OperationName = u"GetExchangeCodev2";
    static constexpr EWebVerb Verb = EWebVerb::Get;
    static constexpr const char16_t* PathTemplate = u"/vell/oauth/v2/exchange";
    static constexpr auto Query = std::make_tuple(Item(u"consumingClientId", &ParamsType::ConsumingClientId),
                                                  Item(u"codeChallenge", &ParamsType::CodeChallenge),
                                                  Item(u"codeChallengeMethod", &ParamsType::CodeChallengeMethod));
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadRoot<FExchangeCodeModel> Response{&FExchangeCodeModel::ReadJson};
};
struct FExternalAuthLinkingv2Operation : FOAuthOperation
{
    using ParamsType = FExternalAuthLinkingRequestModel;
    static constexpr const char16_t* OperationName = u"ExternalAuthLinkingv2";
    static constexpr EWebVerb Verb = EWebVerb::Post;
    static constexpr const char16_t* PathTemplate = u"/vell/id/v2/externalAuths";
    static constexpr auto Body = ExternalAuthLinkingForm;
    static constexpr const char16_t* Accept = u"application/json";
    static constexpr TWebReadBody<TOptionalValue<FWideString>> Response{&ReadExternalAuthLinkingReply};
};

TAV_WEB_OPERATION(FetchAccounts, FFetchAccountsOperation);
TAV_WEB_OPERATION(TokenGrantv2, FTokenGrantv2Operation);
TAV_WEB_OPERATION(FetchPublicKeysv2, FFetchPublicKeysv2Operation);
TAV_WEB_OPERATION(TokenInfov2, FTokenInfov2Operation);
TAV_WEB_OPERATION(TokenRevokev2, FTokenRevokev2Operation);
TAV_WEB_OPERATION(InitiateDeviceFlowv2, FInitiateDeviceFlowv2Operation);
TAV_WEB_OPERATION(GetExchangeCodev2, FGetExchangeCodev2Operation);
TAV_WEB_OPERATION(ExternalAuthLinkingv2, FExternalAuthLinkingv2Operation);
} // namespace OAuthWebApi

// The token response as the Auth component names it: one record.
using FOAuthTokenResponse = OAuthWebApi::FTokenGrantResult;
