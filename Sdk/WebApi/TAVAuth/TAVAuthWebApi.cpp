/// \file The "TAVAuth" operations, enum tables, form writers and model readers.
#include "Sdk/WebApi/TAVAuth/TAVAuthWebApi.h"

#include "Core/Json/JsonAccess.h"
#include "Sdk/WebApi/TAVAuth/EnumTextTable.h"

namespace
{
constexpr const char16_t* IdentityProviderTexts[] = {
    u"amazon",   u"apple",  u"deviceid", u"discord", u"vaverazid", u"gog",   u"google", u"itchio",
    u"nintendo", u"oculus", u"openid",   u"psn",     u"steam",     u"uplay", u"xbl",
};
constexpr const char16_t* ExternalAuthTexts[] = {
    u"amazon_access_token",
    u"apple_id_token",
    u"deviceid_access_token",
    u"discord_access_token",
    u"vaverazid_access_token",
    u"vaverazid_exchange_code",
    u"vaverazid_id_token",
    u"gog_encrypted_sessionticket",
    u"google_id_token",
    u"itchio_jwt",
    u"itchio_key",
    u"nintendo_nsa_id_token",
    u"nintendo_id_token",
    u"oculus_userid_nonce",
    u"openid_access_token",
    u"steam_access_token",
    u"steam_encrypted_appticket",
    u"steam_session_ticket",
    u"uplay_access_token",
    u"xbl_xsts_token",
    u"psn_id_token",
};
constexpr const char16_t* GrantTypeTexts[] = {u"external_auth", u"client_credentials"};
constexpr const char16_t* TransferTypeTexts[] = {u"deviceid"};
constexpr const char16_t* TurnServiceTexts[] = {u"turn"};

bool TryReadRequiredDateTime(const FJsonVariant& Value, FCalendarTime& Out)
{
    return Value.TryGetDateTime(Out);
}
} // namespace

bool ReadJsonWebKey(const FJsonVariant& Value, FJsonWebKey& Out)
{
    return Value.IsObject() && TryReadJsonString(Value.GetMember(u"kty"), Out.Kty) &&
           TryReadJsonString(Value.GetMember(u"e"), Out.E) &&
           TryReadJsonOptionalString(Value.GetMember(u"use"), Out.Use) &&
           TryReadJsonString(Value.GetMember(u"kid"), Out.Kid) && TryReadJsonString(Value.GetMember(u"n"), Out.N);
}

bool ReadJsonWebKeyArray(const FJsonVariant& Value, TArray<FJsonWebKey>& Out)
{
    return TryReadJsonRecordArray(Value, Out, &ReadJsonWebKey);
}

bool ParseJsonWebKeySet(const TArray<uint8>& Body, FJsonWebKeySet& Out)
{
    return TryReadResponseMember(Body, u"keys", Out.Keys, &ReadJsonWebKeyArray);
}

bool TryReadJsonOptionalStringArray(const FJsonVariant& Value, TOptionalValue<TArray<FWideString>>& Out)
{
    return TryReadJsonOptionalModel(Value, Out, &TryReadJsonStringArray);
}

namespace TAVAuthWebApi
{
FWideString IdentityProviderIdToString(EIdentityProviderId Value)
{
    return EnumTableText(IdentityProviderTexts, Value);
}
FWideString ExternalAuthTypeToString(EExternalAuthType Value)
{
    return EnumTableText(ExternalAuthTexts, Value);
}
FWideString TokenGrantTypeToString(ETokenGrantType Value)
{
    return EnumTableText(GrantTypeTexts, Value);
}
FWideString AccountTransferTypeToString(EAccountTransferType Value)
{
    return EnumTableText(TransferTypeTexts, Value);
}
FWideString TurnCredentialsServiceToString(ETurnCredentialsService Value)
{
    return EnumTableText(TurnServiceTexts, Value);
}

bool TryParseIdentityProviderId(const FWideString& Text, EIdentityProviderId& Out)
{
    return TryParseEnumTableText(IdentityProviderTexts, Text, Out);
}

bool TryReadJsonIdentityProviderId(const FJsonVariant& Value, EIdentityProviderId& Out)
{
    const FWideString* Text = Value.GetString();
    return Text != nullptr && TryParseIdentityProviderId(*Text, Out);
}

FWideString FTokenGrantRequestModel::WriteFormBody() const
{
    return TokenGrantForm.Text(*this);
}
FWideString FAccountTransferRequestModel::WriteFormBody() const
{
    return AccountTransferForm.Text(*this);
}
FWideString FCreateDeviceIdRequestModel::WriteFormBody() const
{
    return CreateDeviceIdForm.Text(*this);
}
FWideString FLinkAccountRequestModel::WriteFormBody() const
{
    return LinkAccountForm.Text(*this);
}

bool FTokenGrantResponse::ReadJson(const FJsonVariant& Value, FTokenGrantResponse& Out)
{
    return Value.IsObject() && TryReadJsonString(Value.GetMember(u"access_token"), Out.AccessToken) &&
           TryReadJsonString(Value.GetMember(u"token_type"), Out.TokenType) &&
           TryReadRequiredDateTime(Value.GetMember(u"expires_at"), Out.ExpiresAt) &&
           TryReadJsonInt32(Value.GetMember(u"expires_in"), Out.ExpiresIn) &&
           TryReadJsonOptionalString(Value.GetMember(u"nonce"), Out.Nonce) &&
           TryReadJsonOptionalStringArray(Value.GetMember(u"features"), Out.Features) &&
           TryReadJsonString(Value.GetMember(u"organization_id"), Out.OrganizationId) &&
           TryReadJsonString(Value.GetMember(u"product_id"), Out.ProductId) &&
           TryReadJsonOptionalString(Value.GetMember(u"sandbox_id"), Out.SandboxId) &&
           TryReadJsonOptionalString(Value.GetMember(u"deployment_id"), Out.DeploymentId) &&
           TryReadJsonOptionalString(Value.GetMember(u"organization_user_id"), Out.OrganizationUserId) &&
           TryReadJsonOptionalString(Value.GetMember(u"product_user_id"), Out.ProductUserId) &&
           TryReadJsonOptionalBool(Value.GetMember(u"product_user_id_created"), Out.ProductUserIdCreated) &&
           TryReadJsonOptionalString(Value.GetMember(u"id_token"), Out.IdToken) &&
           TryReadJsonOptionalBool(Value.GetMember(u"nso"), Out.Nso);
}

void FAccountSearchRequestModel::WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key,
                                           const FAccountSearchRequestModel& Model)
{
    if (Key.IsSet())
        Writer.WriteKey(*Key.GetValue(), Key.GetValue().Len());
    Writer.StartObject();
    WriteJsonKey(Writer, u"identityProviderId");
    WriteJsonString(Writer, IdentityProviderIdToString(Model.IdentityProviderId));
    FJsonWriter::WriteStringArrayField(Writer, FWideString(u"accountIds"), Model.AccountIds);
    Writer.EndObject();
}

void FProductUserSearchRequestModel::WriteJson(FJsonTextWriter& Writer, const FJsonFieldKey& Key,
                                               const FProductUserSearchRequestModel& Model)
{
    if (Key.IsSet())
        Writer.WriteKey(*Key.GetValue(), Key.GetValue().Len());
    Writer.StartObject();
    WriteJsonKey(Writer, u"productUserIds");
    WriteJsonArray(Writer, Model.ProductUserIds,
                   [](FJsonTextWriter& Each, FProductUserId Id)
                   { FJsonWriter::WriteStringField(Each, FJsonFieldKey(), Id); });
    Writer.EndObject();
}

void WriteAccountSearchBody(FJsonTextWriter& Writer, const FAccountSearchRequestModel& Model)
{
    FAccountSearchRequestModel::WriteJson(Writer, FJsonFieldKey(), Model);
}
void WriteProductUserSearchBody(FJsonTextWriter& Writer, const FProductUserSearchRequestModel& Model)
{
    FProductUserSearchRequestModel::WriteJson(Writer, FJsonFieldKey(), Model);
}

bool FAccountSearchResponseModel::ReadJson(const FJsonVariant& Value, FAccountSearchResponseModel& Out)
{
    return Value.IsObject() &&
           TryReadJsonIdentityProviderId(Value.GetMember(u"identityProviderId"), Out.IdentityProviderId) &&
           TryReadJsonObjectMap(Value.GetMember(u"ids"), Out.Ids, &TryReadJsonString);
}

bool FLinkedAccountModel::ReadJson(const FJsonVariant& Value, FLinkedAccountModel& Out)
{
    return Value.IsObject() && TryReadJsonString(Value.GetMember(u"accountId"), Out.AccountId) &&
           TryReadJsonIdentityProviderId(Value.GetMember(u"identityProviderId"), Out.IdentityProviderId) &&
           TryReadJsonOptionalString(Value.GetMember(u"displayName"), Out.DisplayName) &&
           TryReadJsonOptionalDateTime(Value.GetMember(u"lastLogin"), Out.LastLogin);
}

bool FProductUsersSearchModel::ReadJson(const TArray<uint8>& Body, FProductUsersSearchModel& Out)
{
    return TryReadResponseMember(Body, u"productUsers", Out.ProductUsers,
                                 [](const FJsonVariant& Users, THashMap<FWideString, TArray<FLinkedAccountModel>>& Map)
                                 {
                                     return TryReadJsonObjectMap(
                                         Users, Map,
                                         [](const FJsonVariant& User, TArray<FLinkedAccountModel>& Accounts)
                                         {
                                             return User.IsObject() &&
                                                    TryReadJsonRecordArray(User.GetMember(u"accounts"), Accounts,
                                                                           &FLinkedAccountModel::ReadJson);
                                         });
                                 });
}

bool FTurnCredentialsModel::ReadJson(const FJsonVariant& Value, FTurnCredentialsModel& Out)
{
    return Value.IsObject() && TryReadJsonString(Value.GetMember(u"username"), Out.Username) &&
           TryReadJsonString(Value.GetMember(u"password"), Out.Password) &&
           Value.GetMember(u"ttl").TryGetInt64(Out.Ttl) &&
           TryReadJsonOptionalStringArray(Value.GetMember(u"uris"), Out.Uris);
}
} // namespace TAVAuthWebApi

TAV_WEB_OPERATION_DEFINE(TAVAuthWebApi, TokenGrant, FTokenGrantOperation)
TAV_WEB_OPERATION_DEFINE(TAVAuthWebApi, FetchPublicKeys, FFetchPublicKeysOperation)
TAV_WEB_OPERATION_DEFINE(TAVAuthWebApi, Create, FCreateOperation)
TAV_WEB_OPERATION_DEFINE(TAVAuthWebApi, Link, FLinkOperation)
TAV_WEB_OPERATION_DEFINE(TAVAuthWebApi, Unlink, FUnlinkOperation)
TAV_WEB_OPERATION_DEFINE(TAVAuthWebApi, CreateDeviceId, FCreateDeviceIdOperation)
TAV_WEB_OPERATION_DEFINE(TAVAuthWebApi, DeleteDeviceId, FDeleteDeviceIdOperation)
TAV_WEB_OPERATION_DEFINE(TAVAuthWebApi, AccountTransfer, FAccountTransferOperation)
TAV_WEB_OPERATION_DEFINE(TAVAuthWebApi, SearchAccounts, FSearchAccountsOperation)
TAV_WEB_OPERATION_DEFINE(TAVAuthWebApi, SearchProductUsersV8, FSearchProductUsersV8Operation)
TAV_WEB_OPERATION_DEFINE(TAVAuthWebApi, GetTurnCredentials, FGetTurnCredentialsOperation)
