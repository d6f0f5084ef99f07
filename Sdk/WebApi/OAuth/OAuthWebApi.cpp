/// \file The "OAuth" operations, enum tables, form writers and model readers.
#include "Sdk/WebApi/OAuth/OAuthWebApi.h"

#include "Core/Json/JsonAccess.h"
#include "Sdk/WebApi/TAVAuth/EnumTextTable.h"

namespace
{
constexpr const char16_t* GrantTypeTexts[] = {
    u"client_credentials", u"authorization_code", u"refresh_token",      u"device_code", u"exchange_code",
    u"password",           u"external_auth",      u"continuation_token", u"jwt-bearer",
};
constexpr const char16_t* ExternalAuthTexts[] = {
    u"steam_encrypted_appticket", u"steam_session_ticket", u"xbl_xtoken", u"psnToken", u"nsa_id_token",
    u"nintendo_id_token",
};
constexpr const char16_t* IdentityProviderTexts[] = {u"psn", u"xbl", u"nintendo", u"steam"};

bool TryReadDate(const FJsonVariant& Value, FCalendarTime& Out)
{
    return Value.TryGetDateTime(Out);
}
bool TryReadBool(const FJsonVariant& Value, bool& Out)
{
    return Value.TryGetBool(Out);
}
bool TryReadIdentityProviderId(const FJsonVariant& Value, OAuthWebApi::EIdentityProviderId& Out)
{
    const FWideString* Text = Value.GetString();
    return Text != nullptr && OAuthWebApi::TryParseIdentityProviderId(*Text, Out);
}
} // namespace

namespace OAuthWebApi
{
FWideString TokenGrantTypeToString(ETokenGrantType Value)
{
    return EnumTableText(GrantTypeTexts, Value);
}
FWideString ExternalAuthTypeToString(EExternalAuthType Value)
{
    return EnumTableText(ExternalAuthTexts, Value);
}
FWideString IdentityProviderIdToString(EIdentityProviderId Value)
{
    return EnumTableText(IdentityProviderTexts, Value);
}

bool TryParseIdentityProviderId(const FWideString& Text, EIdentityProviderId& Out)
{
    return TryParseEnumTableText(IdentityProviderTexts, Text, Out);
}

FWideString FTokenGrantRequestModel::WriteForm() const
{
    return TokenGrantForm.Text(*this);
}
void FTokenGrantRequestModel::AddRequestProperties(FJsonMemberMap& Properties) const
{
    Properties.Add(FWideString(u"GrantType"), FJsonVariant(TokenGrantTypeToString(GrantType)));
    if (ExternalAuthType.IsSet())
        Properties.Add(FWideString(u"ExternalAuthType"),
                       FJsonVariant(ExternalAuthTypeToString(ExternalAuthType.GetValue())));
}
void AddTokenGrantProperties(const FTokenGrantRequestModel& Params, FJsonMemberMap& Properties)
{
    Params.AddRequestProperties(Properties);
}
FWideString FTokenRequestModel::WriteForm() const
{
    return TokenForm.Text(*this);
}
FWideString FDeviceAuthorizationRequestModel::WriteForm() const
{
    return DeviceAuthorizationForm.Text(*this);
}
FWideString FExternalAuthLinkingRequestModel::WriteForm() const
{
    return ExternalAuthLinkingForm.Text(*this);
}

void FAccountIdItems::Add(FWebQueryBuilder& Builder, const FFetchAccountsParams& Params) const
{
    if (!Params.AccountIds.IsSet())
        return;
    const FWideString Key(u"accountId");
    for (const FVellAccountId& Id : Params.AccountIds.GetValue())
        Builder.AddItem(Key, WebIdText(Id));
}

bool FTokenGrantResult::ReadJson(const FJsonVariant& Value, FTokenGrantResult& Out)
{
    return Value.IsObject() && TryReadJsonString(Value.GetMember(u"access_token"), Out.AccessToken) &&
           TryReadJsonOptionalString(Value.GetMember(u"refresh_token"), Out.RefreshToken) &&
           TryReadJsonOptionalString(Value.GetMember(u"id_token"), Out.IdToken) &&
           TryReadJsonString(Value.GetMember(u"token_type"), Out.TokenType) &&
           TryReadJsonInt32(Value.GetMember(u"expires_in"), Out.ExpiresIn) &&
           TryReadDate(Value.GetMember(u"expires_at"), Out.ExpiresAt) &&
           TryReadJsonOptionalInt32(Value.GetMember(u"refresh_expires_in"), Out.RefreshExpiresIn) &&
           TryReadJsonOptionalDateTime(Value.GetMember(u"refresh_expires_at"), Out.RefreshExpiresAt) &&
           TryReadJsonOptionalString(Value.GetMember(u"scope"), Out.Scope) &&
           TryReadJsonOptionalString(Value.GetMember(u"account_id"), Out.AccountId) &&
           TryReadJsonOptionalString(Value.GetMember(u"selected_account_id"), Out.SelectedAccountId) &&
           TryReadJsonOptionalArray(Value.GetMember(u"merged_accounts"), Out.MergedAccounts, &TryReadJsonString) &&
           TryReadJsonString(Value.GetMember(u"client_id"), Out.ClientId) &&
           TryReadJsonString(Value.GetMember(u"application_id"), Out.ApplicationId);
}

bool FTokenInfoModel::ReadJson(const FJsonVariant& Value, FTokenInfoModel& Out)
{
    return Value.IsObject() && TryReadBool(Value.GetMember(u"active"), Out.bActive) &&
           TryReadJsonString(Value.GetMember(u"token_type"), Out.TokenType) &&
           TryReadJsonInt32(Value.GetMember(u"expires_in"), Out.ExpiresIn) &&
           TryReadDate(Value.GetMember(u"expires_at"), Out.ExpiresAt) &&
           TryReadJsonOptionalString(Value.GetMember(u"scope"), Out.Scope) &&
           TryReadJsonString(Value.GetMember(u"account_id"), Out.AccountId) &&
           TryReadJsonOptionalString(Value.GetMember(u"selected_account_id"), Out.SelectedAccountId) &&
           TryReadJsonString(Value.GetMember(u"client_id"), Out.ClientId) &&
           TryReadJsonString(Value.GetMember(u"application_id"), Out.ApplicationId);
}

bool FDeviceAuthorizationModel::ReadJson(const FJsonVariant& Value, FDeviceAuthorizationModel& Out)
{
    return Value.IsObject() && TryReadJsonString(Value.GetMember(u"device_code"), Out.DeviceCode) &&
           TryReadJsonString(Value.GetMember(u"user_code"), Out.UserCode) &&
           TryReadJsonString(Value.GetMember(u"verification_uri"), Out.VerificationUri) &&
           TryReadJsonString(Value.GetMember(u"verification_uri_complete"), Out.VerificationUriComplete) &&
           TryReadJsonInt32(Value.GetMember(u"expires_in"), Out.ExpiresIn) &&
           TryReadJsonInt32(Value.GetMember(u"interval"), Out.Interval) &&
           TryReadJsonString(Value.GetMember(u"client_id"), Out.ClientId);
}

bool FExchangeCodeModel::ReadJson(const FJsonVariant& Value, FExchangeCodeModel& Out)
{
    return Value.IsObject() && TryReadJsonInt32(Value.GetMember(u"expiresInSeconds"), Out.ExpiresInSeconds) &&
           TryReadJsonString(Value.GetMember(u"code"), Out.Code) &&
           TryReadJsonOptionalString(Value.GetMember(u"creatingClientId"), Out.CreatingClientId) &&
           TryReadJsonOptionalString(Value.GetMember(u"consumingClientId"), Out.ConsumingClientId);
}

bool FLinkedAccountModel::ReadJson(const FJsonVariant& Value, FLinkedAccountModel& Out)
{
    return Value.IsObject() &&
           TryReadIdentityProviderId(Value.GetMember(u"identityProviderId"), Out.IdentityProviderId) &&
           TryReadJsonOptionalString(Value.GetMember(u"accountId"), Out.AccountId) &&
           TryReadJsonOptionalString(Value.GetMember(u"displayName"), Out.DisplayName);
}

bool FAccountModel::ReadJson(const FJsonVariant& Value, FAccountModel& Out)
{
    return Value.IsObject() && TryReadJsonString(Value.GetMember(u"accountId"), Out.AccountId) &&
           TryReadJsonOptionalString(Value.GetMember(u"displayName"), Out.DisplayName) &&
           TryReadJsonOptionalString(Value.GetMember(u"preferredLanguage"), Out.PreferredLanguage) &&
           TryReadJsonOptionalString(Value.GetMember(u"country"), Out.Country) &&
           TryReadJsonOptionalArray(Value.GetMember(u"linkedAccounts"), Out.LinkedAccounts,
                                    &FLinkedAccountModel::ReadJson);
}

bool ReadExternalAuthLinkingReply(const TArray<uint8>& Body, TOptionalValue<FWideString>& Out)
{
    return TryReadResponseMember(Body, u"continuation", Out, &TryReadJsonOptionalString);
}
} // namespace OAuthWebApi

TAV_WEB_OPERATION_DEFINE(OAuthWebApi, FetchAccounts, FFetchAccountsOperation)
TAV_WEB_OPERATION_DEFINE(OAuthWebApi, TokenGrantv2, FTokenGrantv2Operation)
TAV_WEB_OPERATION_DEFINE(OAuthWebApi, FetchPublicKeysv2, FFetchPublicKeysv2Operation)
TAV_WEB_OPERATION_DEFINE(OAuthWebApi, TokenInfov2, FTokenInfov2Operation)
TAV_WEB_OPERATION_DEFINE(OAuthWebApi, TokenRevokev2, FTokenRevokev2Operation)
TAV_WEB_OPERATION_DEFINE(OAuthWebApi, InitiateDeviceFlowv2, FInitiateDeviceFlowv2Operation)
TAV_WEB_OPERATION_DEFINE(OAuthWebApi, GetExchangeCodev2, FGetExchangeCodev2Operation)
TAV_WEB_OPERATION_DEFINE(OAuthWebApi, ExternalAuthLinkingv2, FExternalAuthLinkingv2Operation)
