/// \file Tests of the account services' operations ("TAVAuth" and "OAuth"): the enum tables, form and JSON writers,
/// model readers (published RFC examples among the negatives), what every builder sets in order on a recording
/// request, and every operation against the local backend, where two platforms meet as the same product user.
/// A process of its own: ids need the process's account-id registry, made once.
#include "Core/Logging/LogCategories.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Time/Ticker.h"
#include "Net/Http/HttpRetryManager.h"
#include "Sdk/Services/Analytics/AnalyticsClient.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Sdk/WebApi/OAuth/OAuthWebApi.h"
#include "Sdk/WebApi/TAVAuth/TAVAuthWebApi.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/WebOperationTesting.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
class FAccountIdsEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override { ASSERT_TRUE(FAccountIdRegistry::Create()); }
};
const auto* const Environment = ::testing::AddGlobalTestEnvironment(new FAccountIdsEnvironment);

using TavTest::FBackendPlatform;
using TavTest::FJournal;
using TavTest::Narrow;
using TavTest::Wide;
constexpr auto* Parse = &TavTest::ParseJsonText;

TArray<uint8> Bytes(const char* Text)
{
    TArray<uint8> Out;
    for (const char* At = Text; *At; ++At)
        Out.Add(uint8(*At));
    return Out;
}

// ---- Tables ---------------------------------------------------------------------------------------------------------

TEST(AccountServiceTables, EachServiceKeepsItsOwnTexts)
{
    namespace T = TAVAuthWebApi;
    namespace O = OAuthWebApi;
    const char16_t* TavProviders[] = {u"amazon", u"apple",  u"deviceid", u"discord",  u"vaverazid",
                                      u"gog",    u"google", u"itchio",   u"nintendo", u"oculus",
                                      u"openid", u"psn",    u"steam",    u"uplay",    u"xbl"};
    for (int Index = 0; Index < 15; ++Index)
    {
        EXPECT_EQ(T::IdentityProviderIdToString(T::EIdentityProviderId(Index)), FWideString(TavProviders[Index]));
        T::EIdentityProviderId Read = T::EIdentityProviderId::Xbl;
        EXPECT_TRUE(T::TryParseIdentityProviderId(FWideString(TavProviders[Index]), Read));
        EXPECT_EQ(int(Read), Index);
    }
    EXPECT_EQ(T::IdentityProviderIdToString(T::EIdentityProviderId(15)), FWideString());
    EXPECT_EQ(T::ExternalAuthTypeToString(T::EExternalAuthType(11)), FWideString(u"nintendo_nsa_id_token"));
    EXPECT_EQ(T::ExternalAuthTypeToString(T::EExternalAuthType(12)), FWideString(u"nintendo_id_token"));
    EXPECT_EQ(T::ExternalAuthTypeToString(T::EExternalAuthType(19)), FWideString(u"xbl_xsts_token"));
    EXPECT_EQ(T::ExternalAuthTypeToString(T::EExternalAuthType(20)), FWideString(u"psn_id_token"));
    EXPECT_EQ(T::ExternalAuthTypeToString(T::EExternalAuthType(21)), FWideString());
    EXPECT_EQ(T::TokenGrantTypeToString(T::ETokenGrantType(1)), FWideString(u"client_credentials"));
    EXPECT_EQ(T::TokenGrantTypeToString(T::ETokenGrantType(2)), FWideString());

    const char16_t* Grants[] = {u"client_credentials", u"authorization_code", u"refresh_token",
                                u"device_code",        u"exchange_code",      u"password",
                                u"external_auth",      u"continuation_token", u"jwt-bearer"};
    for (int Index = 0; Index < 9; ++Index)
        EXPECT_EQ(O::TokenGrantTypeToString(O::ETokenGrantType(Index)), FWideString(Grants[Index]));
    EXPECT_EQ(O::TokenGrantTypeToString(O::ETokenGrantType(9)), FWideString());
    EXPECT_EQ(O::ExternalAuthTypeToString(O::EExternalAuthType(3)), FWideString(u"psnToken"));
    EXPECT_EQ(O::ExternalAuthTypeToString(O::EExternalAuthType(6)), FWideString());
    EXPECT_EQ(O::IdentityProviderIdToString(O::EIdentityProviderId(2)), FWideString(u"nintendo"));
    EXPECT_EQ(O::IdentityProviderIdToString(O::EIdentityProviderId(4)), FWideString());

    // Both tables: found whole and caseless, nothing else (the output is left alone).
    struct FCase
    {
        const char16_t* Text;
        int Tav; // -1: not found
        int OAuth;
    };
    const FCase Cases[] = {
        {u"STEAM", 12, 3}, {u"Xbl", 14, 1},      {u"steam ", -1, -1}, {u"ps", -1, -1},
        {u"", -1, -1},     {u"DeviceID", 2, -1}, {u"psnx", -1, -1},   {u"st\u00e9am", -1, -1},
    };
    for (const FCase& Case : Cases)
    {
        T::EIdentityProviderId TavOut = T::EIdentityProviderId(99);
        O::EIdentityProviderId OAuthOut = O::EIdentityProviderId(99);
        const FWideString Text(Case.Text);
        EXPECT_EQ(T::TryParseIdentityProviderId(Text, TavOut), Case.Tav >= 0) << Narrow(Text);
        EXPECT_EQ(int(TavOut), Case.Tav >= 0 ? Case.Tav : 99) << Narrow(Text);
        EXPECT_EQ(O::TryParseIdentityProviderId(Text, OAuthOut), Case.OAuth >= 0) << Narrow(Text);
        EXPECT_EQ(int(OAuthOut), Case.OAuth >= 0 ? Case.OAuth : 99) << Narrow(Text);
    }
}

// ---- Form and JSON bodies -------------------------------------------------------------------------------------------

TEST(AccountServiceBodies, FormsInTableOrderWithEmptyValuesKept)
{
    namespace T = TAVAuthWebApi;
    namespace O = OAuthWebApi;
    std::vector<std::pair<FWideString, std::string>> Cases;

    T::FTokenGrantRequestModel Client;
    Client.GrantType = T::ETokenGrantType::ClientCredentials;
    Client.DeploymentId = FWideString(u"dep");
    Cases.push_back({Client.WriteFormBody(), "grant_type=client_credentials&deployment_id=dep"});
    T::FTokenGrantRequestModel Login;
    Login.ExternalAuthType = T::EExternalAuthType::NintendoNsaIdToken;
    Login.ExternalAuthToken = FWideString(u"a+b/c=");
    Login.Nonce = FWideString(u"n");
    Login.DisplayName = FWideString(u"Player One");
    Login.NsaIdToken = FWideString();
    Cases.push_back({Login.WriteFormBody(), "grant_type=external_auth&external_auth_type=nintendo_nsa_id_token&"
                                            "external_auth_token=a%2Bb%2Fc%3D&deployment_id=&nonce=n&"
                                            "display_name=Player+One&nsa_id_token="});
    T::FTokenGrantRequestModel OutOfTable;
    OutOfTable.GrantType = T::ETokenGrantType(7);
    OutOfTable.ExternalAuthType = T::EExternalAuthType(21);
    Cases.push_back({OutOfTable.WriteFormBody(), "grant_type=&external_auth_type=&deployment_id="});
    T::FAccountTransferRequestModel Transfer;
    Transfer.ProductUserId = FProductUserId();
    Transfer.DeviceIdUserToken = FWideString(u"t");
    Cases.push_back({Transfer.WriteFormBody(), "transfer_type=deviceid&product_user_id=&deviceid_user_token=t"});
    T::FAccountTransferRequestModel OtherTransfer;
    OtherTransfer.TransferType = T::EAccountTransferType(1);
    Cases.push_back({OtherTransfer.WriteFormBody(), "transfer_type="});
    Cases.push_back(
        {T::FCreateDeviceIdRequestModel{FWideString(u"PC & Mac")}.WriteFormBody(), "deviceModel=PC+%26+Mac"});
    Cases.push_back({T::FLinkAccountRequestModel{}.WriteFormBody(), "continuation_token="});

    O::FTokenGrantRequestModel Refresh;
    Refresh.GrantType = O::ETokenGrantType::RefreshToken;
    Refresh.RefreshToken = FWideString(u"r&t=1+2 3");
    Cases.push_back({Refresh.WriteForm(), "grant_type=refresh_token&refresh_token=r%26t%3D1%2B2+3"});
    O::FTokenGrantRequestModel Every;
    Every.GrantType = O::ETokenGrantType(9);
    Every.Scope = FWideString(u"basic_profile openid");
    Every.Code = FWideString(u"c");
    Every.RedirectUri = FWideString(u"https://x/y");
    Every.RefreshToken = FWideString(u"r");
    Every.DeviceCode = FWideString(u"d");
    Every.ExchangeCode = FWideString(u"e");
    Every.DeploymentId = FWideString(u"dep");
    Every.Username = FWideString(u"u");
    Every.Password = FWideString(u"p");
    Every.ExternalAuthType = O::EExternalAuthType::PsnToken;
    Every.ExternalAuthToken = FWideString(u"x");
    Every.ContinuationToken = FWideString(u"k");
    Every.AccountId = FVellAccountId();
    Every.CodeVerifier = FWideString(u"v");
    Cases.push_back({Every.WriteForm(),
                     "grant_type=&scope=basic_profile+openid&code=c&redirect_uri=https%3A%2F%2Fx%2Fy&"
                     "refresh_token=r&device_code=d&exchange_code=e&deployment_id=dep&username=u&"
                     "password=p&external_auth_type=psnToken&external_auth_token=x&"
                     "continuation_token=k&account_id=&code_verifier=v"});
    Cases.push_back({O::FTokenRequestModel{}.WriteForm(), "token="});
    Cases.push_back({O::FTokenRequestModel{FWideString(u"t"), FWideString(u"refresh_token")}.WriteForm(),
                     "token=t&token_type_hint=refresh_token"});
    Cases.push_back({O::FDeviceAuthorizationRequestModel{}.WriteForm(), ""});
    O::FDeviceAuthorizationRequestModel Device;
    Device.ClientId = FWideString(u"c");
    Device.Scope = FWideString(u"s");
    Cases.push_back({Device.WriteForm(), "client_id=c&scope=s"});
    Cases.push_back({O::FExternalAuthLinkingRequestModel{}.WriteForm(), "continuation="});

    for (const auto& [Written, Expected] : Cases)
        EXPECT_EQ(Narrow(Written), Expected);

    // The grant's properties: the grant type always (empty outside the table), the external auth type when set.
    FJsonMemberMap Properties;
    Every.AddRequestProperties(Properties);
    EXPECT_EQ(Properties.Num(), 2);
    EXPECT_EQ(Properties.Find(FWideString(u"granttype"))->ToJsonText(), FWideString(u"\"\""));
    EXPECT_EQ(Properties.Find(FWideString(u"ExternalAuthType"))->ToJsonText(), FWideString(u"\"psnToken\""));
    Properties.Empty();
    Refresh.AddRequestProperties(Properties);
    EXPECT_EQ(Properties.Num(), 1);
}

TEST(AccountServiceBodies, SearchBodiesAreWholeDocuments)
{
    namespace T = TAVAuthWebApi;
    const auto Text = [](auto Write)
    {
        FJsonTextWriter Writer;
        Write(Writer);
        return Narrow(Writer.TakeText());
    };
    T::FAccountSearchRequestModel Accounts;
    Accounts.IdentityProviderId = T::EIdentityProviderId::Steam;
    Accounts.AccountIds = TArray<FWideString>{FWideString(u"1"), FWideString(u"a\"b")};
    EXPECT_EQ(Text([&](FJsonTextWriter& W) { T::WriteAccountSearchBody(W, Accounts); }),
              "{\"identityProviderId\":\"steam\",\"accountIds\":[\"1\",\"a\\\"b\"]}");
    Accounts.IdentityProviderId = T::EIdentityProviderId(15);
    Accounts.AccountIds.Empty();
    EXPECT_EQ(Text([&](FJsonTextWriter& W) { T::WriteAccountSearchBody(W, Accounts); }),
              "{\"identityProviderId\":\"\",\"accountIds\":[]}");
    T::FProductUserSearchRequestModel Users;
    Users.ProductUserIds =
        TArray<FProductUserId>{FProductUserId::FromString(FWideString(u"0123456789abcdef")), FProductUserId()};
    EXPECT_EQ(Text([&](FJsonTextWriter& W) { T::WriteProductUserSearchBody(W, Users); }),
              "{\"productUserIds\":[\"0123456789abcdef\",\"\"]}");
    // Under a key, inside an open object.
    EXPECT_EQ(Text(
                  [&](FJsonTextWriter& W)
                  {
                      W.StartObject();
                      T::FProductUserSearchRequestModel::WriteJson(W, FWideString(u"q"),
                                                                   T::FProductUserSearchRequestModel());
                      W.EndObject();
                  }),
              "{\"q\":{\"productUserIds\":[]}}");
}

// ---- Readers --------------------------------------------------------------------------------------------------------

template <typename ModelType> bool ReadAs(const FJsonVariant& Value)
{
    ModelType Model{};
    return ModelType::ReadJson(Value, Model);
}
bool ReadKeyArray(const FJsonVariant& Value)
{
    TArray<FJsonWebKey> Keys;
    return ReadJsonWebKeyArray(Value, Keys);
}

#define TAV_GRANT_REPLY                                                                                                \
    u"\"access_token\":\"a\",\"token_type\":\"bearer\",\"expires_at\":\"2030-01-02T03:04:05.678Z\",\"expires_in\":"    \
    u"3600"
#define TAV_ORG u",\"organization_id\":\"o\",\"product_id\":\"p\""
#define OAUTH_GRANT_REPLY                                                                                              \
    u"\"access_token\":\"a\",\"token_type\":\"bearer\",\"expires_in\":3600.0,\"expires_at\":\"2030-01-02T03:04:05Z\"," \
    u"\"client_id\":\"c\",\"application_id\":\"x\""
#define OAUTH_INFO                                                                                                     \
    u"\"token_type\":\"bearer\",\"expires_in\":1,\"expires_at\":\"2030-01-02T03:04:05Z\",\"account_id\":\"a\","        \
    u"\"client_id\":\"c\",\"application_id\":\"x\""
#define DEVICE_REPLY                                                                                                   \
    u"\"device_code\":\"d\",\"user_code\":\"u\",\"verification_uri\":\"v\",\"verification_uri_complete\":\"w\","       \
    u"\"expires_in\":600,\"interval\":5"

TEST(AccountServiceReaders, ModelsReadWholeOrNotAtAll)
{
    namespace T = TAVAuthWebApi;
    namespace O = OAuthWebApi;
    struct FCase
    {
        bool (*Read)(const FJsonVariant&);
        const char16_t* Json;
        bool bRead;
    };
    const FCase Cases[] = {
        {&ReadAs<T::FTokenGrantResponse>, u"{" TAV_GRANT_REPLY TAV_ORG u"}", true},
        {&ReadAs<T::FTokenGrantResponse>, u"{" TAV_GRANT_REPLY u",\"product_id\":\"p\"}", false},
        {&ReadAs<T::FTokenGrantResponse>, u"{" TAV_GRANT_REPLY TAV_ORG u",\"nonce\":null,\"NSO\":true}", true},
        {&ReadAs<T::FTokenGrantResponse>, u"{" TAV_GRANT_REPLY TAV_ORG u",\"nonce\":5}", false},
        {&ReadAs<T::FTokenGrantResponse>, u"{" TAV_GRANT_REPLY TAV_ORG u",\"features\":[\"a\",1]}", false},
        {&ReadAs<T::FTokenGrantResponse>, u"{" TAV_GRANT_REPLY TAV_ORG u",\"product_user_id_created\":\"yes\"}", false},
        {&ReadAs<T::FTokenGrantResponse>,
         u"{\"access_token\":\"a\",\"token_type\":\"b\",\"expires_at\":1893553445,\"expires_in\":1" TAV_ORG u"}",
         false},
        {&ReadAs<T::FTokenGrantResponse>,
         u"{\"access_token\":\"a\",\"token_type\":\"b\",\"expires_at\":\"soon\",\"expires_in\":1" TAV_ORG u"}", false},
        {&ReadAs<T::FTokenGrantResponse>, u"[{" TAV_GRANT_REPLY TAV_ORG u"}]", false},
        {&ReadKeyArray, u"[]", true},
        {&ReadKeyArray, u"[{\"kty\":\"RSA\",\"e\":\"AQAB\",\"kid\":\"k\",\"n\":\"n\"}]", true},
        {&ReadKeyArray, u"[{\"kty\":\"RSA\",\"e\":\"AQAB\",\"kid\":\"k\",\"n\":\"n\",\"use\":7}]", false},
        {&ReadKeyArray, u"[{\"kty\":\"RSA\",\"e\":\"AQAB\",\"n\":\"n\"}]", false},
        {&ReadKeyArray, u"{\"keys\":[]}", false},
        {&ReadAs<T::FAccountSearchResponseModel>, u"{\"identityProviderId\":\"STEAM\",\"ids\":{}}", true},
        {&ReadAs<T::FAccountSearchResponseModel>, u"{\"identityProviderId\":\"steam \",\"ids\":{}}", false},
        {&ReadAs<T::FAccountSearchResponseModel>, u"{\"identityProviderId\":\"steam\",\"ids\":[]}", false},
        {&ReadAs<T::FAccountSearchResponseModel>, u"{\"identityProviderId\":\"steam\",\"ids\":{\"a\":1}}", false},
        {&ReadAs<T::FLinkedAccountModel>,
         u"{\"accountId\":\"a\",\"identityProviderId\":\"psn\",\"lastLogin\":\"2024-05-06T07:08:09.000Z\"}", true},
        {&ReadAs<T::FLinkedAccountModel>, u"{\"accountId\":\"a\",\"identityProviderId\":\"playstation\"}", false},
        {&ReadAs<T::FLinkedAccountModel>, u"{\"accountId\":\"a\",\"identityProviderId\":\"psn\",\"lastLogin\":\"x\"}",
         false},
        {&ReadAs<T::FTurnCredentialsModel>, u"{\"username\":\"u\",\"password\":\"p\",\"ttl\":true}", true},
        {&ReadAs<T::FTurnCredentialsModel>, u"{\"USERNAME\":\"u\",\"Password\":\"p\",\"TTL\":86400,\"uris\":null}",
         true},
        {&ReadAs<T::FTurnCredentialsModel>, u"{\"username\":\"u\",\"password\":\"p\",\"ttl\":\"60\"}", false},
        {&ReadAs<T::FTurnCredentialsModel>, u"{\"username\":\"u\",\"password\":\"p\",\"ttl\":1e19}", false},
        {&ReadAs<T::FTurnCredentialsModel>, u"{\"username\":\"u\",\"ttl\":1}", false},
        {&ReadAs<T::FTurnCredentialsModel>, u"{\"username\":\"u\",\"password\":\"p\",\"ttl\":1,\"uris\":[\"t\",2]}",
         false},

        {&ReadAs<O::FTokenGrantResult>, u"{" OAUTH_GRANT_REPLY u"}", true},
        {&ReadAs<O::FTokenGrantResult>, u"{" OAUTH_GRANT_REPLY u",\"refresh_token\":null,\"merged_accounts\":[]}",
         true},
        {&ReadAs<O::FTokenGrantResult>, u"{" OAUTH_GRANT_REPLY u",\"refresh_token\":1}", false},
        {&ReadAs<O::FTokenGrantResult>, u"{" OAUTH_GRANT_REPLY u",\"merged_accounts\":[\"a\",1]}", false},
        {&ReadAs<O::FTokenGrantResult>, u"{" OAUTH_GRANT_REPLY u",\"refresh_expires_at\":\"never\"}", false},
        {&ReadAs<O::FTokenGrantResult>,
         u"{\"access_token\":\"a\",\"token_type\":\"b\",\"expires_in\":\"3600\",\"expires_at\":\"2030-01-02T03:04:"
         u"05Z\","
         u"\"client_id\":\"c\",\"application_id\":\"x\"}",
         false},
        {&ReadAs<O::FTokenInfoModel>, u"{\"active\":0," OAUTH_INFO u"}", true},
        {&ReadAs<O::FTokenInfoModel>, u"{" OAUTH_INFO u"}", false},
        {&ReadAs<O::FTokenInfoModel>, u"{\"active\":\"true\"," OAUTH_INFO u"}", false},
        {&ReadAs<O::FTokenInfoModel>,
         u"{\"active\":true,\"token_type\":\"bearer\",\"expires_in\":1,\"expires_at\":\"2030-01-02T03:04:05Z\","
         u"\"client_id\":\"c\",\"application_id\":\"x\"}",
         false},
        {&ReadAs<O::FDeviceAuthorizationModel>, u"{" DEVICE_REPLY u",\"client_id\":\"c\"}", true},
        {&ReadAs<O::FExchangeCodeModel>, u"{\"expiresInSeconds\":300,\"code\":\"c\"}", true},
        {&ReadAs<O::FExchangeCodeModel>, u"{\"expiresInSeconds\":\"300\",\"code\":\"c\"}", false},
        {&ReadAs<O::FAccountModel>,
         u"{\"accountId\":\"a\",\"linkedAccounts\":[{\"identityProviderId\":\"Xbl\",\"accountId\":\"x\"}]}", true},
        {&ReadAs<O::FAccountModel>, u"{\"accountId\":\"a\",\"linkedAccounts\":[{\"identityProviderId\":\"deviceid\"}]}",
         false},
        {&ReadAs<O::FAccountModel>, u"{\"accountId\":\"a\",\"linkedAccounts\":{}}", false},
        {&ReadAs<O::FLinkedAccountModel>, u"{\"identityProviderId\":\"nintendo\"}", true},
        {&ReadAs<O::FLinkedAccountModel>, u"{\"accountId\":\"a\"}", false},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(Case.Read(Parse(Case.Json)), Case.bRead) << Narrow(Case.Json);
}

TEST(AccountServiceReaders, CollectionsAreEmptiedOnFailure)
{
    namespace T = TAVAuthWebApi;
    T::FAccountSearchResponseModel Search;
    ASSERT_TRUE(T::FAccountSearchResponseModel::ReadJson(
        Parse(u"{\"identityProviderId\":\"xbl\",\"ids\":{\"Ab\":\"1\",\"aB\":\"2\",\"c\":\"3\"}}"), Search));
    EXPECT_EQ(Search.IdentityProviderId, T::EIdentityProviderId::Xbl);
    EXPECT_EQ(Search.Ids.Num(), 2);
    EXPECT_EQ(*Search.Ids.Find(FWideString(u"ab")), FWideString(u"2"));
    EXPECT_FALSE(T::FAccountSearchResponseModel::ReadJson(
        Parse(u"{\"identityProviderId\":\"xbl\",\"ids\":{\"a\":\"1\",\"b\":2}}"), Search));
    EXPECT_EQ(Search.Ids.Num(), 0);

    TArray<FJsonWebKey> Keys;
    ASSERT_TRUE(ReadJsonWebKeyArray(Parse(u"[{\"kty\":\"RSA\",\"e\":\"AQAB\",\"kid\":\"k\",\"n\":\"n\"}]"), Keys));
    ASSERT_EQ(Keys.Num(), 1);
    EXPECT_FALSE(Keys[0].Use.IsSet());
    EXPECT_FALSE(ReadJsonWebKeyArray(Parse(u"[{\"kty\":\"RSA\",\"e\":\"AQAB\",\"kid\":\"k\",\"n\":\"n\"},{\"kty\":"
                                           u"\"RSA\",\"e\":\"AQAB\",\"n\":\"n\"}]"),
                                     Keys));
    EXPECT_EQ(Keys.Num(), 0);

    struct FCase
    {
        const char* Body;
        bool bRead;
        int Users;
    };
    const FCase Cases[] = {
        {"", false, 0},
        {"[]", false, 0},
        {"{}", false, 0},
        {"{\"productUsers\":[]}", false, 0},
        {"{\"productUsers\":{}}", true, 0},
        {"{\"productUsers\":{\"p1\":{\"accounts\":[]}}}", true, 1},
        {"{\"productUsers\":{\"p1\":{\"accounts\":[{\"accountId\":\"a\",\"identityProviderId\":\"steam\"}]},"
         "\"p2\":{\"accounts\":[{\"accountId\":\"b\",\"identityProviderId\":\"deviceid\",\"displayName\":null}]}}}",
         true, 2},
        {"{\"productUsers\":{\"p1\":{\"accounts\":[]},\"p2\":{}}}", false, 0},
        {"{\"productUsers\":{\"p1\":{\"accounts\":[]},\"p2\":{\"accounts\":[{\"accountId\":\"b\"}]}}}", false, 0},
    };
    for (const FCase& Case : Cases)
    {
        T::FProductUsersSearchModel Model;
        Model.ProductUsers.Add(FWideString(u"stale"), TArray<T::FLinkedAccountModel>());
        EXPECT_EQ(T::FProductUsersSearchModel::ReadJson(Bytes(Case.Body), Model), Case.bRead) << Case.Body;
        if (Case.bRead)
        {
            EXPECT_EQ(Model.ProductUsers.Num(), Case.Users) << Case.Body;
        }
        else if (std::string(Case.Body).find("\"productUsers\":{") != std::string::npos)
        {
            EXPECT_EQ(Model.ProductUsers.Num(), 0) << Case.Body;
        }
    }

    TOptionalValue<FWideString> Continuation;
    EXPECT_TRUE(OAuthWebApi::ReadExternalAuthLinkingReply(Bytes("{}"), Continuation));
    EXPECT_FALSE(Continuation.IsSet());
    EXPECT_TRUE(OAuthWebApi::ReadExternalAuthLinkingReply(Bytes("{\"Continuation\":\"k\"}"), Continuation));
    EXPECT_EQ(Continuation.GetValue(), FWideString(u"k"));
    for (const char* Bad : {"", "[]", "{\"continuation\":1}", "nope"})
        EXPECT_FALSE(OAuthWebApi::ReadExternalAuthLinkingReply(Bytes(Bad), Continuation)) << Bad;
}

// Published examples, which lack this service's own members.
TEST(AccountServiceReaders, PublishedExamplesAreNegatives)
{
    // RFC 6749 section 5.1: no "expires_at", "client_id" or "application_id".
    OAuthWebApi::FTokenGrantResult Grant;
    EXPECT_FALSE(OAuthWebApi::FTokenGrantResult::ReadJson(
        Parse(u"{\"access_token\":\"2YotnFZFEjr1zCsicMWpAA\",\"token_type\":\"example\",\"expires_in\":3600,"
              u"\"refresh_token\":\"tGzv3JOkF0XG5Qx2TlKWIA\",\"example_parameter\":\"example_value\"}"),
        Grant));
    // RFC 8628 section 3.2: no "client_id".
    OAuthWebApi::FDeviceAuthorizationModel Device;
    EXPECT_FALSE(OAuthWebApi::FDeviceAuthorizationModel::ReadJson(
        Parse(u"{\"device_code\":\"GmRhmhcxhwAzkoEqiMEg_DnyEysNkuNhszIySk9eS\",\"user_code\":\"WDJB-MJHT\","
              u"\"verification_uri\":\"https://example.com/device\","
              u"\"verification_uri_complete\":\"https://example.com/device?user_code=WDJB-MJHT\","
              u"\"expires_in\":1800,\"interval\":5}"),
        Device));
    // RFC 7517 appendix A.1: the EC key has no "n" or "e", so the set fails whole; the RSA key alone is read.
    const char* Ec = "{\"kty\":\"EC\",\"crv\":\"P-256\",\"x\":\"MKBCTNIcKUSDii11ySs3526iDZ8AiTo7Tu6KPAqv7D4\","
                     "\"y\":\"4Etl6SRW2YiLUrN5vfvVHuhp7x8PxltmWWlbbM4IFyM\",\"use\":\"enc\",\"kid\":\"1\"}";
    const char* Rsa =
        "{\"kty\":\"RSA\",\"n\":\"0vx7agoebGcQSuuPiLJXZptN9nndrQmbXEps2aiAFbWhM78LhWx4cbbfAAtVT86zwu1RK7aPFF"
        "xuhDR1L6tSoc_BJECPebWKRXjBZCiFV4n3oknjhMstn64tZ_2W-5JsGY4Hc5n9yBXArwl93lqt7_RN5w6Cf0h4QyQ5v-65YGjQ"
        "R0_FDW2QvzqY368QQMicAtaSqzs8KJZgnYb9c7d0zgdAZHzu6qMQvRL5hajrn1n91CbOpbISD08qNLyrdkt-bFTWhAI4vMQFh6"
        "WeZu0fM4lFd2NcRwr3XPksINHaQ-G_xBniIqbw0Ls1jF44-csFCur-kEgU8awapJzKnqDKgw\",\"e\":\"AQAB\","
        "\"alg\":\"RS256\",\"kid\":\"2011-04-29\"}";
    FJsonWebKeySet Set;
    EXPECT_FALSE(ParseJsonWebKeySet(Bytes(("{\"keys\":[" + std::string(Ec) + "," + Rsa + "]}").c_str()), Set));
    EXPECT_EQ(Set.Keys.Num(), 0);
    ASSERT_TRUE(ParseJsonWebKeySet(Bytes(("{\"keys\":[" + std::string(Rsa) + "]}").c_str()), Set));
    ASSERT_EQ(Set.Keys.Num(), 1);
    EXPECT_EQ(Set.Keys[0].Kid, FWideString(u"2011-04-29"));
    EXPECT_EQ(Set.Keys[0].E, FWideString(u"AQAB"));
    EXPECT_FALSE(Set.Keys[0].Use.IsSet());
    EXPECT_FALSE(ParseJsonWebKeySet(Bytes("{}"), Set));
    EXPECT_FALSE(ParseJsonWebKeySet(Bytes(""), Set));
}

// ---- Builders on a recording request --------------------------------------------------------------------------------

class AccountServiceBuilders : public TavTest::FWebRecordingTest
{
protected:
    template <typename ModelType> static TWebOperationCompletion<ModelType> Ignore()
    {
        return TWebOperationCompletion<ModelType>([](TWebResult<ModelType>&) {});
    }
    FJournal Take()
    {
        FJournal Out;
        Out.swap(Requests);
        return Out;
    }
};

TEST_F(AccountServiceBuilders, EveryOperationSetsItsUrlVerbHeadersAndBodyInOrder)
{
    namespace T = TAVAuthWebApi;
    namespace O = OAuthWebApi;
    using R = T::FTokenGrantResponse;
    const std::string Form = "Content-Type: application/x-www-form-urlencoded";
    const std::string Json = "Content-Type: application/json";
    const std::string Accept = "Accept: application/json";
    const std::string Base = "url https://base.test";
    auto& P = *Platform;

    T::FTokenGrantRequestModel Grant;
    Grant.GrantType = T::ETokenGrantType::ClientCredentials;
    Grant.DeploymentId = FWideString(u"d");
    ASSERT_TRUE(T::TokenGrant(P, Grant, Ignore<R>()));
    EXPECT_EQ(Take(), (FJournal{Base + "/auth/v1/oauth/token", "verb POST",
                                "body grant_type=client_credentials&deployment_id=d", Form, Accept}));
    ASSERT_TRUE(T::FetchPublicKeys(P, {}, Ignore<TArray<FJsonWebKey>>()));
    EXPECT_EQ(Take(), (FJournal{Base + "/auth/v1/oauth/jwks", "verb GET", Accept}));
    ASSERT_TRUE(T::Create(P, {}, Ignore<R>()));
    EXPECT_EQ(Take(), (FJournal{Base + "/auth/v1/users", "verb POST", Form, Accept}));
    ASSERT_TRUE(T::Link(P, T::FLinkAccountRequestModel{FWideString(u"k")}, Ignore<bool>()));
    EXPECT_EQ(Take(), (FJournal{Base + "/auth/v1/accounts", "verb POST", "body continuation_token=k", Form}));
    ASSERT_TRUE(T::Unlink(P, {}, Ignore<bool>()));
    EXPECT_EQ(Take(), (FJournal{Base + "/auth/v1/accounts/self", "verb DELETE"}));
    ASSERT_TRUE(T::CreateDeviceId(P, T::FCreateDeviceIdRequestModel{FWideString(u"PC")}, Ignore<FWideString>()));
    EXPECT_EQ(Take(),
              (FJournal{Base + "/auth/v1/accounts/deviceid", "verb POST", "body deviceModel=PC", Form, Accept}));
    ASSERT_TRUE(T::DeleteDeviceId(P, {}, Ignore<bool>()));
    EXPECT_EQ(Take(), (FJournal{Base + "/auth/v1/accounts/deviceid", "verb DELETE"}));
    T::FAccountTransferRequestModel Transfer;
    Transfer.ProductUserId = FProductUserId();
    ASSERT_TRUE(T::AccountTransfer(P, Transfer, Ignore<R>()));
    EXPECT_EQ(Take(), (FJournal{Base + "/auth/v1/account-transfers", "verb POST",
                                "body transfer_type=deviceid&product_user_id=", Form, Accept}));
    T::FAccountSearchRequestModel Search;
    Search.IdentityProviderId = T::EIdentityProviderId::Gog;
    ASSERT_TRUE(T::SearchAccounts(P, Search, Ignore<T::FAccountSearchResponseModel>()));
    EXPECT_EQ(Take(), (FJournal{Base + "/user/v1/accounts/search", "verb POST",
                                "body {\"identityProviderId\":\"gog\",\"accountIds\":[]}", Json, Accept}));
    ASSERT_TRUE(T::SearchProductUsersV8(P, {}, Ignore<T::FProductUsersSearchModel>()));
    EXPECT_EQ(Take(), (FJournal{Base + "/user/v8/product-users/search", "verb POST", "body {\"productUserIds\":[]}",
                                Json, Accept}));
    ASSERT_TRUE(T::GetTurnCredentials(P, {}, Ignore<T::FTurnCredentialsModel>()));
    EXPECT_EQ(Take(), (FJournal{Base + "/auth/v1/turn/credentials?service=turn&username=", "verb POST", Form, Accept}));
    ASSERT_TRUE(
        T::GetTurnCredentials(P, T::FGetTurnCredentialsParams{T::ETurnCredentialsService(1), FWideString(u"a b&c")},
                              Ignore<T::FTurnCredentialsModel>()));
    EXPECT_EQ(Take()[0], Base + "/auth/v1/turn/credentials?service=&username=a+b%26c");

    O::FFetchAccountsParams Fetch;
    ASSERT_TRUE(O::FetchAccounts(P, Fetch, Ignore<TArray<O::FAccountModel>>()));
    EXPECT_EQ(Take(), (FJournal{Base + "/vell/id/v2/sdk/accounts", "verb GET", Accept}));
    Fetch.AccountIds = TArray<FVellAccountId>{FVellAccountId::FromString(FWideString(u"aaaa1111")), FVellAccountId(),
                                              FVellAccountId::FromString(FWideString(u"bbbb2222"))};
    Fetch.ExternalAccountIds = TArray<FWideString>();
    Fetch.DisplayNames = TArray<FWideString>{FWideString(u"Jo Ann")};
    Fetch.IdentityProviderId = O::EIdentityProviderId::Nintendo;
    ASSERT_TRUE(O::FetchAccounts(P, Fetch, Ignore<TArray<O::FAccountModel>>()));
    EXPECT_EQ(Take()[0], Base + "/vell/id/v2/sdk/accounts?accountId=aaaa1111&accountId=&accountId=bbbb2222&"
                                "displayName=Jo+Ann&identityProviderId=nintendo");
    O::FTokenGrantRequestModel OGrant;
    OGrant.GrantType = O::ETokenGrantType::ExternalAuth;
    OGrant.ExternalAuthType = O::EExternalAuthType::SteamSessionTicket;
    ASSERT_TRUE(O::TokenGrantv2(P, OGrant, Ignore<O::FTokenGrantResult>()));
    EXPECT_EQ(Take(),
              (FJournal{Base + "/vell/oauth/v2/token", "verb POST",
                        "body grant_type=external_auth&external_auth_type=steam_session_ticket", Form, Accept}));
    ASSERT_TRUE(O::FetchPublicKeysv2(P, {}, Ignore<FJsonWebKeySet>()));
    EXPECT_EQ(Take(), (FJournal{Base + "/vell/oauth/v2/.well-known/jwks.json", "verb GET", Accept}));
    const O::FTokenRequestModel Token{FWideString(u"t"), FWideString(u"refresh_token")};
    ASSERT_TRUE(O::TokenInfov2(P, Token, Ignore<O::FTokenInfoModel>()));
    EXPECT_EQ(Take(), (FJournal{Base + "/vell/oauth/v2/tokenInfo", "verb POST",
                                "body token=t&token_type_hint=refresh_token", Form, Accept}));
    ASSERT_TRUE(O::TokenRevokev2(P, Token, Ignore<bool>()));
    EXPECT_EQ(Take(), (FJournal{Base + "/vell/oauth/v2/revoke", "verb POST",
                                "body token=t&token_type_hint=refresh_token", Form}));
    ASSERT_TRUE(O::InitiateDeviceFlowv2(P, {}, Ignore<O::FDeviceAuthorizationModel>()));
    EXPECT_EQ(Take(), (FJournal{Base + "/vell/oauth/v2/deviceAuthorization", "verb POST", "body ", Form, Accept}));
    ASSERT_TRUE(O::GetExchangeCodev2(P, {}, Ignore<O::FExchangeCodeModel>()));
    EXPECT_EQ(Take(), (FJournal{Base + "/vell/oauth/v2/exchange?consumingClientId=&codeChallenge=&codeChallengeMethod=",
                                "verb GET", Accept}));
    ASSERT_TRUE(O::GetExchangeCodev2(
        P, O::FGetExchangeCodeParams{FWideString(u"c"), FWideString(u"a+b/c"), FWideString(u"S256")},
        Ignore<O::FExchangeCodeModel>()));
    EXPECT_EQ(Take()[0], Base + "/vell/oauth/v2/exchange?consumingClientId=c&codeChallenge=a%2Bb%2Fc&"
                                "codeChallengeMethod=S256");
    ASSERT_TRUE(O::ExternalAuthLinkingv2(P, O::FExternalAuthLinkingRequestModel{FWideString(u"k")},
                                         Ignore<TOptionalValue<FWideString>>()));
    EXPECT_EQ(Take(), (FJournal{Base + "/vell/id/v2/externalAuths", "verb POST", "body continuation=k", Form, Accept}));

    Platform->bNoRequests = true;
    EXPECT_FALSE(T::TokenGrant(P, Grant, Ignore<R>()));
    EXPECT_FALSE(O::TokenGrantv2(P, OGrant, Ignore<O::FTokenGrantResult>()));
}

// ---- On the wire, against the local backend -------------------------------------------------------------------------

template <typename ModelType> struct TOutcome
{
    std::vector<int32> Codes;
    TWebResult<ModelType> Last;

    TWebOperationCompletion<ModelType> Into()
    {
        return TWebOperationCompletion<ModelType>(
            [this](TWebResult<ModelType>& Result)
            {
                Codes.push_back(Result.GetResultCode());
                if (Result.GetResultCode() != TAV_OperationWillRetry)
                    Last = std::move(Result);
            });
    }
    bool Ok() const { return Codes == std::vector<int32>{TAV_Success} && Last.IsValue(); }
    // The error body's string member.
    std::string ErrorMember(const char16_t* Name) const
    {
        FWideString Text;
        if (Last.GetResponse())
            TryReadJsonMemberString(Last.GetResponse()->GetContent(), Name, Text);
        return Narrow(Text);
    }
};

class AccountServiceWire : public TavTest::FProcessLogTest
{
protected:
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        Backend().Clear();
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n[BaseService]\nHttpRetryResponseCodes=503\n"
                   u"HttpRetryBackoffMaxSeconds=0.05\nHttpRetryLimit=1\n");
        // Secrets must stay out of every line, the transport's own debug output included.
        PreviousHttp = LogHttp.GetVerbosity();
        PreviousSerialization = LogHttpSerialization.GetVerbosity();
        LogHttp.SetVerbosity(EVerbosity::VeryVerbose);
        LogHttpSerialization.SetVerbosity(EVerbosity::VeryVerbose);
        for (auto& Made : Platforms)
        {
            // A real platform whose account services live on the local backend (their components come later).
            Made = MakeShared<FBackendPlatform>(std::map<std::string, std::string>{{"TAVAuth", ""}, {"OAuth", ""}},
                                                std::nullopt);
            const TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
            ASSERT_TRUE(Made->Init(u"Sample Game", u"1.0", 0, &Options));
            if (const auto Client = Made->GetComponent<FSDKConfigClient>())
                Client->SetStateForTesting(ESDKConfigState::ProductLoaded);
        }
    }
    void TearDown() override
    {
        for (auto& Made : Platforms)
        {
            if (Made)
                Made->Shutdown();
            Made.Reset();
        }
        LogHttp.SetVerbosity(PreviousHttp);
        LogHttpSerialization.SetVerbosity(PreviousSerialization);
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }
    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }
    FVaveRazidPlatform& A() { return *Platforms[0]; }
    FVaveRazidPlatform& B() { return *Platforms[1]; }
    FWideString Basic() { return A().GetBasicAuthorization(); }
    static FWideString Bearer(const FWideString& Token) { return FWideString(u"Bearer ") + Token; }

    // Sends with the Authorization the owning task would set (none when empty) and drives the transport until
    // the final result.
    void Run(const FHttpRequestPtr& Request, const std::vector<int32>& Codes, const FWideString& Authorization)
    {
        ASSERT_TRUE(Request);
        // As the sending task does: the default headers, then its Authorization.
        FWebApiRuntime::ApplyDefaultHeaders(TSharedPointer<FVaveRazidPlatform>(Platforms[0]), Request);
        if (!Authorization.IsEmpty())
            Request->SetHeader(u"Authorization", Authorization);
        ASSERT_TRUE(Request->ProcessRequest());
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((Codes.empty() || Codes.back() == TAV_OperationWillRetry) && std::chrono::steady_clock::now() < Deadline)
        {
            FDelegateTicker::GetCoreTicker()->Tick(0.01f);
            for (auto& Made : Platforms)
                Made->GetHttpRetryManager()->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(!Codes.empty() && Codes.back() != TAV_OperationWillRetry) << "no final result in 20 s";
    }
    static FJsonVariant LastRequest() { return TavTest::LastBackendRequest(); }
    static std::string Member(const FJsonVariant& Value, const char16_t* Name)
    {
        return TavTest::WebMember(Value, Name);
    }
    // The last request's body as Python's parse_qsl(keep_blank_values=True) reads it, as "k=v|k=v".
    std::string PythonPairs(const std::string& Body)
    {
        setenv("TAV_FORM_BODY", Body.c_str(), 1);
        return TavTest::CommandOutput(
            "/usr/bin/python3 -c \"import os, urllib.parse; print('|'.join(k + '=' + v for k, v in "
            "urllib.parse.parse_qsl(os.environ['TAV_FORM_BODY'], keep_blank_values=True, "
            "strict_parsing=True)), end='')\"");
    }
    // Checks the last request: route, verb, exact form body, its pairs, the header kinds.
    void ExpectSent(const char* Route, const char* Method, const std::string& Body, const std::string& Pairs,
                    const char* ContentType, const char* Accept)
    {
        const FJsonVariant Sent = LastRequest();
        EXPECT_EQ(Member(Sent, u"route"), Route);
        EXPECT_EQ(Member(Sent, u"method"), Method);
        EXPECT_EQ(Member(Sent, u"body"), Body) << Route;
        if (!Pairs.empty())
        {
            EXPECT_EQ(PythonPairs(Body), Pairs) << Route;
        }
        const FJsonVariant& Headers = Sent.GetMember(u"headers");
        EXPECT_EQ(Member(Headers, u"Content-Type"), ContentType) << Route;
        EXPECT_EQ(Member(Headers, u"Accept"), Accept) << Route;
    }
    void Secret(const FWideString& Text) { Secrets.push_back(std::u16string(*Text, Text.Len())); }
    // No captured line holds any secret seen.
    void ExpectNoSecretLogged()
    {
        FLogRedirector::Get().FlushQueuedLines();
        const std::vector<std::u16string> Lines = Device.TakeTexts();
        EXPECT_GT(Lines.size(), 0u);
        for (const std::u16string& Line : Lines)
        {
            for (const std::u16string& Hidden : Secrets)
                EXPECT_EQ(Line.find(Hidden), std::u16string::npos) << Narrow(FWideString(Line.c_str()));
        }
    }

    TavTest::FTestConfigStore Config{u"AccountServicesTest.ini"};
    TSharedPointer<FBackendPlatform> Platforms[2];
    std::vector<std::u16string> Secrets;
    uint8 PreviousHttp = 0;
    uint8 PreviousSerialization = 0;
};

// What the transport sends when an operation sets no Accept (the recording builder test shows none is set).
constexpr const char* CurlAccept = "*/*";
// The transport sends a DELETE as an empty posted body, which libcurl labels a form.
constexpr const char* CurlDeleteType = "application/x-www-form-urlencoded";

std::string TurnPassword(const std::string& Secret, const std::string& Username)
{
    unsigned char Digest[EVP_MAX_MD_SIZE];
    unsigned int Length = 0;
    HMAC(EVP_sha1(), Secret.data(), int(Secret.size()), reinterpret_cast<const unsigned char*>(Username.data()),
         Username.size(), Digest, &Length);
    unsigned char Encoded[64] = {};
    EVP_EncodeBlock(Encoded, Digest, int(Length));
    return reinterpret_cast<const char*>(Encoded);
}

// Every TAVAuth operation in one story: two platforms log in with one external account and meet as one product
// user; a device id is linked, searched for, transferred and deleted; TURN credentials are real TURN REST ones.
TEST_F(AccountServiceWire, ProductUsersMeetAcrossPlatforms)
{
    namespace T = TAVAuthWebApi;
    const char* Form = "application/x-www-form-urlencoded";
    const char* Json = "application/json";

    TOutcome<T::FTokenGrantResponse> Client;
    T::FTokenGrantRequestModel ClientGrant;
    ClientGrant.GrantType = T::ETokenGrantType::ClientCredentials;
    ClientGrant.DeploymentId = FWideString(u"dep 1");
    Run(T::TokenGrant(A(), ClientGrant, Client.Into()), Client.Codes, Basic());
    ASSERT_TRUE(Client.Ok()) << Backend().Requests();
    Secret(Client.Last.GetValue().AccessToken);
    ExpectSent("tavauth-token", "POST", "grant_type=client_credentials&deployment_id=dep+1",
               "grant_type=client_credentials|deployment_id=dep 1", Form, Json);
    EXPECT_FALSE(Client.Last.GetValue().ProductUserId.IsSet());

    // An unknown external account: the error body carries the continuation and the nonce sent.
    T::FTokenGrantRequestModel Login;
    Login.ExternalAuthType = T::EExternalAuthType::SteamSessionTicket;
    Login.ExternalAuthToken = FWideString(u"ticket&1");
    Login.DeploymentId = FWideString(u"dep");
    Login.Nonce = FWideString(u"nonce-A");
    Login.DisplayName = FWideString(u"Player One");
    TOutcome<T::FTokenGrantResponse> Unknown;
    Run(T::TokenGrant(A(), Login, Unknown.Into()), Unknown.Codes, Basic());
    EXPECT_EQ(Unknown.Codes, std::vector<int32>{TAV_InvalidUser});
    ExpectSent("tavauth-token", "POST",
               "grant_type=external_auth&external_auth_type=steam_session_ticket&external_auth_token=ticket%261&"
               "deployment_id=dep&nonce=nonce-A&display_name=Player+One",
               "grant_type=external_auth|external_auth_type=steam_session_ticket|external_auth_token=ticket&1|"
               "deployment_id=dep|nonce=nonce-A|display_name=Player One",
               Form, Json);
    EXPECT_EQ(Unknown.ErrorMember(u"nonce"), "nonce-A");
    const FWideString Continuation = Wide(Unknown.ErrorMember(u"continuation_token"));
    ASSERT_FALSE(Continuation.IsEmpty());
    Secret(Continuation);

    TOutcome<T::FTokenGrantResponse> Created;
    Run(T::Create(A(), {}, Created.Into()), Created.Codes, Bearer(Continuation));
    ASSERT_TRUE(Created.Ok()) << Backend().Requests();
    ExpectSent("tavauth-users", "POST", "", "", Form, Json);
    const T::FTokenGrantResponse& User = Created.Last.GetValue();
    ASSERT_TRUE(User.ProductUserId.IsSet());
    EXPECT_TRUE(User.ProductUserIdCreated.IsSet() && User.ProductUserIdCreated.GetValue());
    ASSERT_TRUE(User.IdToken.IsSet());
    Secret(User.AccessToken);
    Secret(User.IdToken.GetValue());
    const FWideString ProductUser = User.ProductUserId.GetValue();

    // The second platform logs in with the same account and meets the same product user; its nonce comes back.
    Login.Nonce = FWideString(u"nonce-B");
    TOutcome<T::FTokenGrantResponse> Again;
    Run(T::TokenGrant(B(), Login, Again.Into()), Again.Codes, B().GetBasicAuthorization());
    ASSERT_TRUE(Again.Ok()) << Backend().Requests();
    EXPECT_EQ(Again.Last.GetValue().ProductUserId.GetValue(), ProductUser);
    EXPECT_EQ(Again.Last.GetValue().Nonce.GetValue(), FWideString(u"nonce-B"));
    const FWideString BToken = Again.Last.GetValue().AccessToken;
    Secret(BToken);

    // The id token names a key the key set serves.
    TOutcome<TArray<FJsonWebKey>> Keys;
    Run(T::FetchPublicKeys(B(), {}, Keys.Into()), Keys.Codes, FWideString());
    ASSERT_TRUE(Keys.Ok());
    ExpectSent("tavauth-jwks", "GET", "", "", "", Json);
    ASSERT_EQ(Keys.Last.GetValue().Num(), 1);
    EXPECT_EQ(Keys.Last.GetValue()[0].Kty, FWideString(u"RSA"));
    EXPECT_EQ(Keys.Last.GetValue()[0].E, FWideString(u"AQAB"));
    {
        // The protected header is Base64url JSON naming RS256 and the served key id.
        std::string Raw = Narrow(User.IdToken.GetValue());
        Raw = Raw.substr(0, Raw.find('.'));
        for (char& Unit : Raw)
            Unit = Unit == '-' ? '+' : Unit == '_' ? '/' : Unit;
        while (Raw.size() % 4)
            Raw.push_back('=');
        unsigned char Decoded[512] = {};
        const int Length =
            EVP_DecodeBlock(Decoded, reinterpret_cast<const unsigned char*>(Raw.data()), int(Raw.size()));
        const std::string Text(reinterpret_cast<const char*>(Decoded), size_t(Length > 0 ? Length : 0));
        EXPECT_NE(Text.find("\"RS256\""), std::string::npos) << Text;
        EXPECT_NE(Text.find("\"" + Narrow(Keys.Last.GetValue()[0].Kid) + "\""), std::string::npos) << Text;
    }

    // A device id, logged in (unknown) and linked to the product user.
    TOutcome<FWideString> Device;
    Run(T::CreateDeviceId(B(), T::FCreateDeviceIdRequestModel{FWideString(u"Test Rig")}, Device.Into()), Device.Codes,
        B().GetBasicAuthorization());
    ASSERT_TRUE(Device.Ok()) << Backend().Requests();
    ExpectSent("tavauth-deviceid", "POST", "deviceModel=Test+Rig", "deviceModel=Test Rig", Form, Json);
    const FWideString DeviceToken = Device.Last.GetValue();
    Secret(DeviceToken);
    T::FTokenGrantRequestModel DeviceLogin;
    DeviceLogin.ExternalAuthType = T::EExternalAuthType::DeviceIdAccessToken;
    DeviceLogin.ExternalAuthToken = DeviceToken;
    DeviceLogin.Nonce = FWideString(u"n3");
    TOutcome<T::FTokenGrantResponse> DeviceUnknown;
    Run(T::TokenGrant(B(), DeviceLogin, DeviceUnknown.Into()), DeviceUnknown.Codes, Basic());
    ASSERT_EQ(DeviceUnknown.Codes, std::vector<int32>{TAV_InvalidUser});
    const FWideString DeviceContinuation = Wide(DeviceUnknown.ErrorMember(u"continuation_token"));
    Secret(DeviceContinuation);
    TOutcome<bool> Linked;
    Run(T::Link(B(), T::FLinkAccountRequestModel{DeviceContinuation}, Linked.Into()), Linked.Codes, Bearer(BToken));
    ASSERT_TRUE(Linked.Ok()) << Backend().Requests();
    ExpectSent("tavauth-link", "POST", "continuation_token=" + Narrow(DeviceContinuation),
               "continuation_token=" + Narrow(DeviceContinuation), Form, CurlAccept);

    // Both searches see the links.
    T::FAccountSearchRequestModel Search;
    Search.IdentityProviderId = T::EIdentityProviderId::Steam;
    Search.AccountIds = TArray<FWideString>{FWideString(u"ticket&1"), FWideString(u"nobody")};
    TOutcome<T::FAccountSearchResponseModel> Found;
    Run(T::SearchAccounts(A(), Search, Found.Into()), Found.Codes, Bearer(User.AccessToken));
    ASSERT_TRUE(Found.Ok()) << Backend().Requests();
    ExpectSent("tavauth-search-accounts", "POST",
               "{\"identityProviderId\":\"steam\",\"accountIds\":[\"ticket&1\",\"nobody\"]}", "", Json, Json);
    ASSERT_EQ(Found.Last.GetValue().Ids.Num(), 1);
    EXPECT_EQ(*Found.Last.GetValue().Ids.Find(FWideString(u"ticket&1")), ProductUser);

    T::FProductUserSearchRequestModel Users;
    Users.ProductUserIds = TArray<FProductUserId>{FProductUserId::FromString(ProductUser)};
    TOutcome<T::FProductUsersSearchModel> Linkeds;
    Run(T::SearchProductUsersV8(A(), Users, Linkeds.Into()), Linkeds.Codes, Bearer(User.AccessToken));
    ASSERT_TRUE(Linkeds.Ok()) << Backend().Requests();
    const TArray<T::FLinkedAccountModel>* Accounts = Linkeds.Last.GetValue().ProductUsers.Find(ProductUser);
    ASSERT_NE(Accounts, nullptr);
    ASSERT_EQ(Accounts->Num(), 2);
    EXPECT_EQ((*Accounts)[0].IdentityProviderId, T::EIdentityProviderId::Steam);
    EXPECT_EQ((*Accounts)[0].DisplayName.GetValue(), FWideString(u"Player One"));
    EXPECT_TRUE((*Accounts)[0].LastLogin.IsSet());
    EXPECT_EQ((*Accounts)[1].IdentityProviderId, T::EIdentityProviderId::DeviceId);

    // A device-id product user of its own, transferred onto the first one.
    TOutcome<FWideString> Device2;
    Run(T::CreateDeviceId(A(), T::FCreateDeviceIdRequestModel{FWideString(u"Rig 2")}, Device2.Into()), Device2.Codes,
        Basic());
    ASSERT_TRUE(Device2.Ok());
    Secret(Device2.Last.GetValue());
    DeviceLogin.ExternalAuthToken = Device2.Last.GetValue();
    TOutcome<T::FTokenGrantResponse> Device2Unknown;
    Run(T::TokenGrant(A(), DeviceLogin, Device2Unknown.Into()), Device2Unknown.Codes, Basic());
    const FWideString Device2Continuation = Wide(Device2Unknown.ErrorMember(u"continuation_token"));
    Secret(Device2Continuation);
    TOutcome<T::FTokenGrantResponse> DeviceUser;
    Run(T::Create(A(), {}, DeviceUser.Into()), DeviceUser.Codes, Bearer(Device2Continuation));
    ASSERT_TRUE(DeviceUser.Ok()) << Backend().Requests();
    Secret(DeviceUser.Last.GetValue().AccessToken);
    T::FAccountTransferRequestModel Transfer;
    // The product user named is the one kept.
    Transfer.ProductUserId = FProductUserId::FromString(ProductUser);
    Transfer.DeviceIdUserToken = DeviceUser.Last.GetValue().AccessToken;
    TOutcome<T::FTokenGrantResponse> Transferred;
    Run(T::AccountTransfer(A(), Transfer, Transferred.Into()), Transferred.Codes, Bearer(User.AccessToken));
    ASSERT_TRUE(Transferred.Ok()) << Backend().Requests();
    EXPECT_EQ(Transferred.Last.GetValue().ProductUserId.GetValue(), ProductUser);
    Secret(Transferred.Last.GetValue().AccessToken);
    const std::string TransferBody = "transfer_type=deviceid&product_user_id=" + Narrow(ProductUser) +
                                     "&deviceid_user_token=" + Narrow(Transfer.DeviceIdUserToken.GetValue());
    EXPECT_EQ(Member(LastRequest(), u"body"), TransferBody);

    // Unlinking the steam login and deleting the first device id.
    TOutcome<bool> Unlinked;
    Run(T::Unlink(B(), {}, Unlinked.Into()), Unlinked.Codes, Bearer(BToken));
    ASSERT_TRUE(Unlinked.Ok()) << Backend().Requests();
    ExpectSent("tavauth-unlink", "DELETE", "", "", CurlDeleteType, CurlAccept);
    TOutcome<bool> Deleted;
    Run(T::DeleteDeviceId(B(), {}, Deleted.Into()), Deleted.Codes, Bearer(DeviceToken));
    ASSERT_TRUE(Deleted.Ok()) << Backend().Requests();
    ExpectSent("tavauth-deviceid-delete", "DELETE", "", "", CurlDeleteType, CurlAccept);
    Found = TOutcome<T::FAccountSearchResponseModel>();
    Run(T::SearchAccounts(A(), Search, Found.Into()), Found.Codes, Bearer(User.AccessToken));
    ASSERT_TRUE(Found.Ok());
    EXPECT_EQ(Found.Last.GetValue().Ids.Num(), 0);

    // TURN REST credentials: "expiry:user" and the Base64 HMAC-SHA1 of it under the backend's TURN secret.
    TOutcome<T::FTurnCredentialsModel> Turn;
    Run(T::GetTurnCredentials(A(), {}, Turn.Into()), Turn.Codes, Bearer(User.AccessToken));
    ASSERT_TRUE(Turn.Ok()) << Backend().Requests();
    ExpectSent("tavauth-turn", "POST", "", "", Form, Json);
    EXPECT_EQ(Member(LastRequest(), u"raw_query"), "service=turn&username=");
    const T::FTurnCredentialsModel& Credentials = Turn.Last.GetValue();
    const std::string Username = Narrow(Credentials.Username);
    EXPECT_EQ(Username.substr(Username.find(':') + 1), Narrow(ProductUser));
    EXPECT_GT(std::stoll(Username.substr(0, Username.find(':'))), int64(time(nullptr)));
    EXPECT_EQ(Narrow(Credentials.Password), TurnPassword("tav-test-turn-secret", Username));
    EXPECT_EQ(Credentials.Ttl, 86400000) << "a day, in milliseconds";
    ASSERT_TRUE(Credentials.Uris.IsSet());
    EXPECT_EQ(Credentials.Uris.GetValue().Num(), 2);
    Secret(Credentials.Password);

    Secret(Wide(TavTest::FTestBackend::ClientSecret));
    ExpectNoSecretLogged();
}

// Every OAuth operation and every grant the operations send, against one account made for the test.
TEST_F(AccountServiceWire, OAuthGrantsAndLookups)
{
    namespace O = OAuthWebApi;
    const char* Form = "application/x-www-form-urlencoded";
    const char* Json = "application/json";
    const std::string Made = Backend().Control("POST", "/control/accounts",
                                               "{\"username\":\"alice@example.com\",\"password\":\"p "
                                               "w&=1\",\"display_name\":\"Alice A\",\"external\":{\"xbl\":\"x-1\"}}");
    FWideString AccountText;
    ASSERT_TRUE(TryReadJsonMemberString(Wide(Made), u"accountId", AccountText)) << Made;
    Secret(FWideString(u"p w&=1"));
    Secret(FWideString(u"p+w%26%3D1"));

    const auto Grant = [this](FVaveRazidPlatform& On, const O::FTokenGrantRequestModel& Model)
    {
        TOutcome<O::FTokenGrantResult> Out;
        Run(O::TokenGrantv2(On, Model, Out.Into()), Out.Codes, On.GetBasicAuthorization());
        if (Out.Last.IsValue())
        {
            Secret(Out.Last.GetValue().AccessToken);
            if (Out.Last.GetValue().RefreshToken.IsSet())
                Secret(Out.Last.GetValue().RefreshToken.GetValue());
            if (Out.Last.GetValue().IdToken.IsSet())
                Secret(Out.Last.GetValue().IdToken.GetValue());
        }
        return Out;
    };

    O::FTokenGrantRequestModel Password;
    Password.GrantType = O::ETokenGrantType::Password;
    Password.Username = FWideString(u"alice@example.com");
    Password.Password = FWideString(u"p w&=1");
    Password.Scope = FWideString(u"basic_profile openid");
    TOutcome<O::FTokenGrantResult> First = Grant(A(), Password);
    ASSERT_TRUE(First.Ok()) << Backend().Requests();
    ExpectSent("oauth-token", "POST",
               "grant_type=password&scope=basic_profile+openid&username=alice%40example.com&password=p+w%26%3D1",
               "grant_type=password|scope=basic_profile openid|username=alice@example.com|password=p w&=1", Form, Json);
    const O::FTokenGrantResult& Tokens = First.Last.GetValue();
    EXPECT_EQ(Tokens.AccountId.GetValue(), AccountText);
    EXPECT_EQ(Tokens.ClientId, Wide(TavTest::FTestBackend::ClientId));

    // Wrong password, then wrong client credentials: error bodies become their codes.
    Password.Password = FWideString(u"nope");
    EXPECT_EQ(Grant(A(), Password).Codes, std::vector<int32>{TAV_InvalidCredentials});
    {
        TOutcome<O::FTokenGrantResult> NoClient;
        O::FTokenGrantRequestModel Anonymous;
        Run(O::TokenGrantv2(A(), Anonymous, NoClient.Into()), NoClient.Codes, FWideString(u"Basic eDp5"));
        EXPECT_EQ(NoClient.Codes, std::vector<int32>{TAV_Auth_WrongClient});
    }

    // The grant's completion report carries its properties beside the correlation id.
    bool bReported = false;
    std::string Reports;
    for (const Vell::Tarnwick::FRecordedAnalyticsEvent& Event :
         A().GetComponent<Vell::Tarnwick::FAnalyticsClient>()->GetRecordedEvents())
    {
        for (const FAnalyticsAttribute& Attribute : Event.Attributes)
        {
            if (Event.Name == FWideString(u"DEVERU.HTTP.Complete") &&
                Attribute.Name == FWideString(u"RequestProperties"))
            {
                const std::string Text = Narrow(Attribute.Value);
                Reports += Text + "\n";
                bReported = bReported || (Text.find("\"GrantType\":\"password\"") != std::string::npos &&
                                          Text.find("CorrelationId") != std::string::npos);
            }
        }
    }
    EXPECT_TRUE(bReported) << Reports;

    TOutcome<O::FTokenInfoModel> Info;
    Run(O::TokenInfov2(A(), O::FTokenRequestModel{Tokens.AccessToken, {}}, Info.Into()), Info.Codes, Basic());
    ASSERT_TRUE(Info.Ok()) << Backend().Requests();
    ExpectSent("oauth-token-info", "POST", "token=" + Narrow(Tokens.AccessToken), "token=" + Narrow(Tokens.AccessToken),
               Form, Json);
    EXPECT_TRUE(Info.Last.GetValue().bActive);
    EXPECT_EQ(Info.Last.GetValue().AccountId, AccountText);

    O::FTokenGrantRequestModel Refresh;
    Refresh.GrantType = O::ETokenGrantType::RefreshToken;
    Refresh.RefreshToken = Tokens.RefreshToken.GetValue();
    EXPECT_TRUE(Grant(B(), Refresh).Ok());

    // An exchange code for each code grant.
    for (const O::ETokenGrantType Kind : {O::ETokenGrantType::ExchangeCode, O::ETokenGrantType::AuthorizationCode})
    {
        TOutcome<O::FExchangeCodeModel> Code;
        Run(O::GetExchangeCodev2(
                A(), O::FGetExchangeCodeParams{FWideString(u"other"), FWideString(u"ch+/"), FWideString(u"S256")},
                Code.Into()),
            Code.Codes, Bearer(Tokens.AccessToken));
        ASSERT_TRUE(Code.Ok()) << Backend().Requests();
        EXPECT_EQ(Member(LastRequest(), u"raw_query"),
                  "consumingClientId=other&codeChallenge=ch%2B%2F&codeChallengeMethod=S256");
        EXPECT_EQ(Code.Last.GetValue().ConsumingClientId.GetValue(), FWideString(u"other"));
        Secret(Code.Last.GetValue().Code);
        O::FTokenGrantRequestModel Exchange;
        Exchange.GrantType = Kind;
        (Kind == O::ETokenGrantType::ExchangeCode ? Exchange.ExchangeCode : Exchange.Code) = Code.Last.GetValue().Code;
        const TOutcome<O::FTokenGrantResult> Exchanged = Grant(B(), Exchange);
        ASSERT_TRUE(Exchanged.Ok()) << Backend().Requests();
        EXPECT_EQ(Exchanged.Last.GetValue().AccountId.GetValue(), AccountText);
        // A code is used once.
        EXPECT_EQ(Grant(B(), Exchange).Codes, std::vector<int32>{TAV_InvalidParameters});
    }

    // The device flow: pending until the user approves it.
    O::FDeviceAuthorizationRequestModel Start;
    Start.ClientId = Wide(TavTest::FTestBackend::ClientId);
    Start.Scope = FWideString(u"basic_profile");
    TOutcome<O::FDeviceAuthorizationModel> DeviceFlow;
    Run(O::InitiateDeviceFlowv2(B(), Start, DeviceFlow.Into()), DeviceFlow.Codes, Basic());
    ASSERT_TRUE(DeviceFlow.Ok()) << Backend().Requests();
    ExpectSent("oauth-device", "POST", "client_id=client&scope=basic_profile", "client_id=client|scope=basic_profile",
               Form, Json);
    Secret(DeviceFlow.Last.GetValue().DeviceCode);
    O::FTokenGrantRequestModel Poll;
    Poll.GrantType = O::ETokenGrantType::DeviceCode;
    Poll.DeviceCode = DeviceFlow.Last.GetValue().DeviceCode;
    EXPECT_EQ(Grant(B(), Poll).Codes, std::vector<int32>{TAV_Auth_PinGrantPending});
    Backend().Control("POST", "/control/oauth/device",
                      "{\"user_code\":\"" + Narrow(DeviceFlow.Last.GetValue().UserCode) + "\",\"accountId\":\"" +
                          Narrow(AccountText) + "\"}");
    EXPECT_TRUE(Grant(B(), Poll).Ok());

    // An unlinked external account: linked through the continuation, then logged in with it.
    O::FTokenGrantRequestModel External;
    External.GrantType = O::ETokenGrantType::ExternalAuth;
    External.ExternalAuthType = O::EExternalAuthType::SteamSessionTicket;
    External.ExternalAuthToken = FWideString(u"st-2");
    const TOutcome<O::FTokenGrantResult> NotLinked = Grant(B(), External);
    EXPECT_EQ(NotLinked.Codes.size(), 1u);
    EXPECT_NE(NotLinked.Codes.back(), TAV_Success);
    const FWideString LinkContinuation = Wide(NotLinked.ErrorMember(u"continuation"));
    ASSERT_FALSE(LinkContinuation.IsEmpty());
    Secret(LinkContinuation);
    TOutcome<TOptionalValue<FWideString>> Linking;
    Run(O::ExternalAuthLinkingv2(A(), O::FExternalAuthLinkingRequestModel{LinkContinuation}, Linking.Into()),
        Linking.Codes, Bearer(Tokens.AccessToken));
    ASSERT_TRUE(Linking.Ok()) << Backend().Requests();
    EXPECT_FALSE(Linking.Last.GetValue().IsSet());
    O::FTokenGrantRequestModel Continue;
    Continue.GrantType = O::ETokenGrantType::ContinuationToken;
    Continue.ContinuationToken = LinkContinuation;
    EXPECT_TRUE(Grant(B(), Continue).Ok());
    EXPECT_TRUE(Grant(B(), External).Ok());

    // The id token as an assertion, and the client's own grant.
    O::FTokenGrantRequestModel Assertion;
    Assertion.GrantType = O::ETokenGrantType::JwtBearer;
    Assertion.ExternalAuthToken = Tokens.IdToken.GetValue();
    EXPECT_TRUE(Grant(A(), Assertion).Ok());
    EXPECT_TRUE(Grant(A(), O::FTokenGrantRequestModel()).Ok());

    // The account lookup by id and by display name.
    O::FFetchAccountsParams Fetch;
    Fetch.AccountIds = TArray<FVellAccountId>{FVellAccountId::FromString(AccountText)};
    TOutcome<TArray<O::FAccountModel>> Found;
    Run(O::FetchAccounts(B(), Fetch, Found.Into()), Found.Codes, Bearer(Tokens.AccessToken));
    ASSERT_TRUE(Found.Ok()) << Backend().Requests();
    ASSERT_EQ(Found.Last.GetValue().Num(), 1);
    const O::FAccountModel& Alice = Found.Last.GetValue()[0];
    EXPECT_EQ(Alice.DisplayName.GetValue(), FWideString(u"Alice A"));
    ASSERT_EQ(Alice.LinkedAccounts.GetValue().Num(), 2);
    EXPECT_EQ(Alice.LinkedAccounts.GetValue()[1].IdentityProviderId, O::EIdentityProviderId::Steam);
    O::FFetchAccountsParams ByName;
    ByName.DisplayNames = TArray<FWideString>{FWideString(u"Alice A"), FWideString(u"Bob")};
    Found = TOutcome<TArray<O::FAccountModel>>();
    Run(O::FetchAccounts(B(), ByName, Found.Into()), Found.Codes, Bearer(Tokens.AccessToken));
    ASSERT_TRUE(Found.Ok());
    EXPECT_EQ(Member(LastRequest(), u"raw_query"), "displayName=Alice+A&displayName=Bob");
    EXPECT_EQ(Found.Last.GetValue().Num(), 1);

    TOutcome<FJsonWebKeySet> Keys;
    Run(O::FetchPublicKeysv2(A(), {}, Keys.Into()), Keys.Codes, FWideString());
    ASSERT_TRUE(Keys.Ok());
    ExpectSent("oauth-jwks", "GET", "", "", "", Json);
    EXPECT_EQ(Keys.Last.GetValue().Keys.Num(), 1);

    // Revoked, the token reads as inactive.
    TOutcome<bool> Revoked;
    Run(O::TokenRevokev2(A(), O::FTokenRequestModel{Tokens.AccessToken, {}}, Revoked.Into()), Revoked.Codes, Basic());
    ASSERT_TRUE(Revoked.Ok()) << Backend().Requests();
    ExpectSent("oauth-revoke", "POST", "token=" + Narrow(Tokens.AccessToken), "token=" + Narrow(Tokens.AccessToken),
               Form, CurlAccept);
    Info = TOutcome<O::FTokenInfoModel>();
    Run(O::TokenInfov2(A(), O::FTokenRequestModel{Tokens.AccessToken, {}}, Info.Into()), Info.Codes, Basic());
    ASSERT_TRUE(Info.Ok());
    EXPECT_FALSE(Info.Last.GetValue().bActive);

    Secret(Wide(TavTest::FTestBackend::ClientSecret));
    ExpectNoSecretLogged();
}

// Answers of every shape the readers refuse, through the backend's fault control: each ends in 12 with the
// deserialisation status text and the Error line naming service and operation; no value reaches the caller.
class AccountServiceRefusals : public AccountServiceWire
{
protected:
    template <typename OperationType>
    void ExpectRefused(const char* Route, const typename OperationType::ParamsType& Params,
                       const std::vector<std::string>& Bodies)
    {
        for (const std::string& Body : Bodies)
        {
            Backend().Clear();
            Backend().Inject(Route, 1, 200, Body);
            TOutcome<TWebModelOf<OperationType>> Out;
            Run(BuildWebOperation<OperationType>(A(), Params, Out.Into(), FWebOperationProgress()), Out.Codes, Basic());
            EXPECT_EQ(Out.Codes, std::vector<int32>{TAV_UnrecognizedResponse}) << Route << " " << Body;
            EXPECT_FALSE(Out.Last.IsValue()) << Route << " " << Body;
            FLogRedirector::Get().FlushQueuedLines();
            int Errors = 0;
            for (const TavTest::FCapturedLogLine& Line : Device.TakeLines())
            {
                const std::string Text = Narrow(FWideString(Line.Text.c_str()));
                Errors += Text.find("failed to deserialize payload") != std::string::npos &&
                          Text.find(std::string("ServiceName=[") + Narrow(OperationType::ServiceName) + "]") !=
                              std::string::npos &&
                          Text.find(std::string("OperationName=[") + Narrow(OperationType::OperationName) + "]") !=
                              std::string::npos;
            }
            EXPECT_EQ(Errors, 1) << Route << " " << Body;
        }
    }
};

TEST_F(AccountServiceRefusals, EveryReadingOperation)
{
    namespace T = TAVAuthWebApi;
    namespace O = OAuthWebApi;
    // JSON string literals for the fault control.
    const std::string Empty = "\"\"", Array = "\"[]\"", Text = "\"not json\"", Object = "\"{}\"";
    const std::string Grant = "\"{\\\"access_token\\\":\\\"a\\\",\\\"token_type\\\":\\\"b\\\",\\\"expires_at\\\":"
                              "\\\"2030-01-01T00:00:00Z\\\",\\\"expires_in\\\":1,\\\"product_id\\\":\\\"p\\\"}\"";
    ExpectRefused<T::FTokenGrantOperation>("tavauth-token", {}, {Empty, Array, Text, Grant});
    ExpectRefused<T::FCreateOperation>("tavauth-users", {}, {Empty, Array, Grant});
    ExpectRefused<T::FAccountTransferOperation>("tavauth-transfer", {}, {Empty, Array});
    ExpectRefused<T::FFetchPublicKeysOperation>(
        "tavauth-jwks", {},
        {Object, Array, "\"{\\\"keys\\\":[{\\\"kty\\\":\\\"RSA\\\",\\\"e\\\":\\\"AQAB\\\",\\\"n\\\":\\\"n\\\"}]}\""});
    ExpectRefused<T::FCreateDeviceIdOperation>("tavauth-deviceid", {},
                                               {Empty, Object, "\"{\\\"access_token\\\":null}\""});
    ExpectRefused<T::FSearchAccountsOperation>(
        "tavauth-search-accounts", {},
        {Empty, "\"{\\\"identityProviderId\\\":\\\"twitch\\\",\\\"ids\\\":{}}\"",
         "\"{\\\"identityProviderId\\\":\\\"steam\\\",\\\"ids\\\":{\\\"a\\\":1}}\""});
    ExpectRefused<T::FSearchProductUsersV8Operation>(
        "tavauth-search-users", {},
        {Empty, "\"{\\\"productUsers\\\":[]}\"", "\"{\\\"productUsers\\\":{\\\"p\\\":{\\\"accounts\\\":[{}]}}}\""});
    ExpectRefused<T::FGetTurnCredentialsOperation>(
        "tavauth-turn", {},
        {Empty, "\"{\\\"username\\\":\\\"u\\\",\\\"ttl\\\":1}\"",
         "\"{\\\"username\\\":\\\"u\\\",\\\"password\\\":\\\"p\\\",\\\"ttl\\\":\\\"1\\\"}\""});
    ExpectRefused<O::FTokenGrantv2Operation>("oauth-token", {}, {Empty, Array, Grant});
    ExpectRefused<O::FTokenInfov2Operation>("oauth-token-info", {}, {Empty, "\"{\\\"active\\\":true}\""});
    ExpectRefused<O::FFetchPublicKeysv2Operation>("oauth-jwks", {}, {Empty, Object, Text});
    ExpectRefused<O::FInitiateDeviceFlowv2Operation>("oauth-device", {}, {Empty, Object});
    ExpectRefused<O::FGetExchangeCodev2Operation>(
        "oauth-exchange", {}, {Empty, "\"{\\\"expiresInSeconds\\\":\\\"1\\\",\\\"code\\\":\\\"c\\\"}\""});
    ExpectRefused<O::FExternalAuthLinkingv2Operation>("oauth-external-auths", {},
                                                      {Empty, Array, "\"{\\\"continuation\\\":1}\""});
    ExpectRefused<O::FFetchAccountsOperation>(
        "oauth-accounts", {},
        {Empty, Object,
         "\"[{\\\"accountId\\\":\\\"a\\\",\\\"linkedAccounts\\\":[{\\\"identityProviderId\\\":\\\"gog\\\"}]}]\""});
}

// The operations without a reply model succeed whatever a 2xx body holds, and an error body on demand becomes its
// code for them too.
TEST_F(AccountServiceRefusals, OperationsWithoutAModelIgnoreTheBody)
{
    namespace T = TAVAuthWebApi;
    namespace O = OAuthWebApi;
    const auto Check = [this](const char* Route, auto Build)
    {
        for (const auto& [Status, Body, Code] : std::vector<std::tuple<int, std::string, int32>>{
                 {200, "\"not json\"", TAV_Success},
                 {204, "\"\"", TAV_Success},
                 {403, "\"{\\\"errorCode\\\":\\\"errors.com.vaverazid.common.missing_permission\\\"}\"",
                  TAV_MissingPermissions}})
        {
            Backend().Clear();
            Backend().Inject(Route, 1, Status, Body);
            TOutcome<bool> Out;
            Run(Build(Out.Into()), Out.Codes, Basic());
            EXPECT_EQ(Out.Codes, std::vector<int32>{Code}) << Route << " " << Status;
        }
    };
    Check("tavauth-link", [this](auto Done) { return T::Link(A(), {}, std::move(Done)); });
    Check("tavauth-unlink", [this](auto Done) { return T::Unlink(A(), {}, std::move(Done)); });
    Check("tavauth-deviceid-delete", [this](auto Done) { return T::DeleteDeviceId(A(), {}, std::move(Done)); });
    Check("oauth-revoke", [this](auto Done) { return O::TokenRevokev2(A(), {}, std::move(Done)); });
}
} // namespace
