/// \file Account id tokens through the exported functions against the local test backend, in a process of its own
/// (the account-id registry is process-wide): one instance copies the token its login left, another verifies it
/// against the OAuth key set; a logged-in account queries another account's token with the "jwt-bearer" grant; the
/// key set's blank, missing and extra keys; expiry on the Auth clock driven by ticks.
#include "Sdk/Services/Auth/AuthClient.h"

#include "Core/Crypto/JsonWebToken.h"
#include "Core/Json/JsonAccess.h"
#include "Core/Platform/ModuleRegistry.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Services/Auth/AuthSettings.h"
#include "Sdk/WebApi/Config/SdkConfigClient.h"
#include "Support/LogCapture.h"
#include "Support/PlatformOptions.h"
#include "Support/TestBackend.h"
#include "Support/TestConfigStore.h"
#include "Support/TestText.h"
#include "Support/WebOperationTesting.h"
#include "tav_account_ids.h"
#include "tav_auth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Vell::Tarnwick;
using TavTest::FBackendPlatform;
using TavTest::Narrow;
using TavTest::Wide;

std::string Text(const char* Value)
{
    return Value ? Value : "<null>";
}

struct FVerified
{
    TAV_EResult ResultCode = TAV_UnexpectedError;
    std::string ApplicationId, ClientId, ProductId, SandboxId, DeploymentId, DisplayName;
    int32 bExternal = -1;
    int32 Type = -1;
    std::string ExternalId, ExternalName, Platform;
};
std::optional<FVerified> GVerified;
void OnVerified(const TAV_Auth_VerifyIdTokenCallbackInfo* Info)
{
    if (Info->ResultCode == TAV_OperationWillRetry)
        return;
    GVerified = FVerified{Info->ResultCode,
                          Text(Info->ApplicationId),
                          Text(Info->ClientId),
                          Text(Info->ProductId),
                          Text(Info->SandboxId),
                          Text(Info->DeploymentId),
                          Text(Info->DisplayName),
                          Info->bHasExternalAccountInfo,
                          Info->ExternalAccountIdType,
                          Text(Info->ExternalAccountId),
                          Text(Info->ExternalAccountDisplayName),
                          Text(Info->Platform)};
}

std::optional<TAV_Auth_QueryIdTokenCallbackInfo> GQueried;
void OnQueried(const TAV_Auth_QueryIdTokenCallbackInfo* Info)
{
    if (Info->ResultCode != TAV_OperationWillRetry)
        GQueried = *Info;
}

std::optional<TAV_Auth_LoginCallbackInfo> GLogin;
void OnLogin(const TAV_Auth_LoginCallbackInfo* Info)
{
    if (Info->ResultCode != TAV_OperationWillRetry)
        GLogin = *Info;
}

class AuthIdTokenTest : public TavTest::FProcessLogTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(FAccountIdRegistry::Create()); }
    void SetUp() override
    {
        FProcessLogTest::SetUp();
        ASSERT_TRUE(Backend().IsRunning()) << "local test backend";
        Backend().Clear();
        Config.Add(u"[HTTP]\nAllowedDomains=127.0.0.1\n[BaseService]\nHttpRetryResponseCodes=503\n"
                   u"HttpRetryBackoffMaxSeconds=0.05\nHttpRetryLimit=1\n");
        for (auto& Made : Platforms)
        {
            Made = MakeShared<FBackendPlatform>();
            TAV_Platform_Options Options = TavTest::DefaultPlatformOptions();
            ASSERT_TRUE(Made->Init(u"Sample Game", u"1.0", 0, &Options));
            Made->GetComponent<FSDKConfigClient>()->SetStateForTesting(ESDKConfigState::ProductLoaded);
        }
    }
    void TearDown() override
    {
        GetAuthProcessSettings().IdTokenCacheMinExpirySeconds.store(0.0);
        for (auto& Made : Platforms)
        {
            if (Made)
                Made->Shutdown();
            Made.Reset();
        }
        FModuleRegistry::Get().UnloadModule(FInternedName::FromWideCString(u"HTTP"), false);
        FProcessLogTest::TearDown();
    }

    static const TavTest::FTestBackend& Backend() { return TavTest::FTestBackend::Get(); }
    FAuthClient& Auth(int32 Index) { return *Platforms[Index]->GetComponent<FAuthClient>(); }
    TAV_HAuth Handle(int32 Index) { return reinterpret_cast<TAV_HAuth>(Platforms[Index]->GetInterface<FAuthClient>()); }

    bool Pump(const std::function<bool()>& Done, int32 Index)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
        {
            Platforms[Index]->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Done();
    }

    // A backend account with an external account, logged in on instance Index by password.
    TAV_VellAccountId LogIn(const std::string& Name, int32 Index, const std::string& External = "{}")
    {
        Backend().Control("POST", "/control/accounts",
                          "{\"username\":\"" + Name + "\",\"password\":\"pw\",\"display_name\":\"" + Name +
                              "\",\"external\":" + External + "}");
        const TAV_Auth_Credentials Password{
            TAV_AUTH_CREDENTIALS_API_LATEST, Name.c_str(), "pw", TAV_LCT_Password, nullptr, 0};
        const TAV_Auth_LoginOptions Options{TAV_AUTH_LOGIN_API_LATEST, &Password, 0x5, 0};
        GLogin.reset();
        TAV_Auth_Login(Handle(Index), &Options, nullptr, &OnLogin);
        EXPECT_TRUE(Pump([] { return GLogin.has_value(); }, Index));
        EXPECT_EQ(GLogin ? GLogin->ResultCode : TAV_UnexpectedError, TAV_Success);
        return GLogin ? GLogin->LocalUserId : nullptr;
    }

    static std::string IdText(TAV_VellAccountId Account)
    {
        FWideString Out;
        FAccountIdRegistry::GetVellAccountIdText(Account, Out);
        return Narrow(Out);
    }

    std::string Copy(int32 Index, TAV_VellAccountId Account)
    {
        const TAV_Auth_CopyIdTokenOptions Options{TAV_AUTH_COPYIDTOKEN_API_LATEST, Account};
        TAV_Auth_IdToken* Copied = nullptr;
        EXPECT_EQ(TAV_Auth_CopyIdToken(Handle(Index), &Options, &Copied), TAV_Success);
        if (!Copied)
            return {};
        EXPECT_EQ(Copied->AccountId, Account);
        const std::string Jwt = Copied->JsonWebToken;
        TAV_Auth_IdToken_Release(Copied);
        return Jwt;
    }

    FVerified Verify(int32 Index, const char* Jwt, TAV_VellAccountId Account, int32 Version = 1, int32 TokenVersion = 1)
    {
        const TAV_Auth_IdToken Token{TokenVersion, Account, Jwt};
        const TAV_Auth_VerifyIdTokenOptions Options{Version, &Token};
        GVerified.reset();
        TAV_Auth_VerifyIdToken(Handle(Index), &Options, nullptr, &OnVerified);
        EXPECT_FALSE(GVerified.has_value()) << "never inside the call";
        EXPECT_TRUE(Pump([] { return GVerified.has_value(); }, Index));
        return GVerified.value_or(FVerified{});
    }

    TAV_Auth_QueryIdTokenCallbackInfo Query(int32 Index, TAV_VellAccountId Local, TAV_VellAccountId Target,
                                            int32 Version = 1)
    {
        const TAV_Auth_QueryIdTokenOptions Options{Version, Local, Target};
        GQueried.reset();
        TAV_Auth_QueryIdToken(Handle(Index), &Options, nullptr, &OnQueried);
        EXPECT_FALSE(GQueried.has_value()) << "never inside the call";
        EXPECT_TRUE(Pump([] { return GQueried.has_value(); }, Index));
        return GQueried.value_or(TAV_Auth_QueryIdTokenCallbackInfo{TAV_UnexpectedError, nullptr, nullptr, nullptr});
    }

    static std::vector<FJsonVariant> RequestsOf(const char16_t* Route) { return TavTest::BackendRequestsOf(Route); }
    // Success, failure, invalid usage, throttled, retry counts of one Auth API on instance Index.
    std::vector<uint32> Usage(int32 Index, const char16_t* Api)
    {
        const TSharedPointer<FAuthUsageMetrics> Metrics = GetOrCreateUsageMetrics<FAuthUsageMetrics>(Platforms[Index]);
        if (Metrics)
        {
            for (const auto& Pair : Metrics->Counters)
            {
                if (Pair.Key.Matches(FWideString(u"AuthClient"), FWideString(Api)))
                    return std::vector<uint32>(Pair.Value.Counts, Pair.Value.Counts + 5);
            }
        }
        return {};
    }
    bool Logged(const std::vector<std::u16string>& Lines, const std::u16string& Line)
    {
        return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
    }

    TavTest::FTestConfigStore Config{u"AuthIdTokenTest.ini"};
    TSharedPointer<FBackendPlatform> Platforms[2];
};

TEST_F(AuthIdTokenTest, TokenCopiedOnOneInstanceIsVerifiedOnAnotherWithItsClaims)
{
    const std::string Name = "idtoken-" + std::to_string(getpid());
    const TAV_VellAccountId Account = LogIn(Name, 0, "{\"steam\":\"7656\"}");
    ASSERT_NE(Account, nullptr);
    const std::string Jwt = Copy(0, Account);
    ASSERT_FALSE(Jwt.empty());

    // The other instance knows the account only from the token's record.
    const TAV_VellAccountId Seen = TAV_VellAccountId_FromString(IdText(Account).c_str());
    const FVerified Good = Verify(1, Jwt.c_str(), Seen);
    ASSERT_EQ(Good.ResultCode, TAV_Success);
    EXPECT_EQ(Good.ApplicationId, "app-client");
    EXPECT_EQ(Good.ClientId, "client");
    EXPECT_EQ(Good.ProductId, "product-1");
    EXPECT_EQ(Good.SandboxId, "sandbox-1");
    EXPECT_EQ(Good.DeploymentId, "deployment-1");
    EXPECT_EQ(Good.DisplayName, Name);
    EXPECT_EQ(Good.bExternal, 1);
    EXPECT_EQ(Good.Type, 1);
    EXPECT_EQ(Good.ExternalId, "7656");
    EXPECT_EQ(Good.ExternalName, "Player 7656");
    EXPECT_EQ(Good.Platform, "other");
    EXPECT_EQ(RequestsOf(u"oauth-jwks").size(), 1u);

    // A known kid needs no fetch; one changed signature character fails, without claims.
    EXPECT_EQ(Verify(1, Jwt.c_str(), Seen).ResultCode, TAV_Success);
    EXPECT_EQ(RequestsOf(u"oauth-jwks").size(), 1u);
    std::string Tampered = Jwt;
    char& Last = Tampered[Tampered.size() - 2];
    Last = Last == 'A' ? 'B' : 'A';
    const FVerified Forged = Verify(1, Tampered.c_str(), Seen);
    EXPECT_EQ(Forged.ResultCode, TAV_Auth_InvalidToken);
    EXPECT_EQ(Forged.ClientId, "<null>");
    EXPECT_EQ(Forged.bExternal, 0);

    // "exp" equal to the Auth clock passes; a second later, by ticks, it fails.
    const FWideString WideJwt = Wide(Jwt);
    const TOptionalValue<FJsonWebToken> Parsed = FJsonWebToken::Create(*WideJwt, WideJwt.Len());
    ASSERT_TRUE(Parsed.IsSet());
    int64 Expires = 0;
    ASSERT_TRUE(Parsed.GetValue().GetPayload().GetMember(u"exp").TryGetInt64(Expires));
    Auth(1).SetAuthClock(FCalendarTime::FromUnixSeconds(Expires - 1));
    Auth(1).Tick(1.0f);
    EXPECT_EQ(Verify(1, Jwt.c_str(), Seen).ResultCode, TAV_Success);
    Auth(1).Tick(1.0f);
    TakeCategoryTexts("LogTAVAuth");
    EXPECT_EQ(Verify(1, Jwt.c_str(), Seen).ResultCode, TAV_Auth_InvalidToken);
    const std::string Expired = "VerifyIdToken: Token has expired. TimeNow: " + std::to_string(Expires + 1) +
                                " TimeExpires: " + std::to_string(Expires);
    EXPECT_TRUE(Logged(TakeCategoryTexts("LogTAVAuth"), std::u16string(*Wide(Expired))));
    Auth(1).SetAuthClock(FCalendarTime::FromUnixSeconds(Expires - 60));

    // Wrong forms, each with its code and line; none carries claims.
    const size_t Dot = Jwt.find('.');
    // {"alg":"NONE","kid":"x"}
    const std::string NoneHeader = "eyJhbGciOiJOT05FIiwia2lkIjoieCJ9" + Jwt.substr(Dot);
    const TAV_VellAccountId Other = TAV_VellAccountId_FromString("someone-else");
    struct FCase
    {
        const char* Jwt;
        TAV_VellAccountId Account;
        int32 Version;
        int32 TokenVersion;
        TAV_EResult Expected;
        const char16_t* Line;
    } Cases[] = {
        {Jwt.c_str(), Other, 1, 1, TAV_Auth_InvalidToken, u"VerifyIdToken: Vell Account ID mismatch"},
        {"not-a-jwt", Seen, 1, 1, TAV_Auth_InvalidToken,
         u"VerifyIdToken: Failed because json web token could not be created"},
        {NoneHeader.c_str(), Seen, 1, 1, TAV_Auth_InvalidToken,
         u"VerifyIdToken: Failed because algorithm is not found or invalid"},
        {Jwt.c_str(), nullptr, 1, 1, TAV_InvalidUser,
         u"Invalid parameter TAV_Auth_VerifyIdTokenOptions.IdToken reason: IdToken property AccountId is invalid"},
        {"", Seen, 1, 1, TAV_InvalidParameters,
         u"Invalid parameter TAV_Auth_VerifyIdTokenOptions.IdToken reason: IdToken property JsonWebToken is invalid"},
        {Jwt.c_str(), Seen, 2, 1, TAV_IncompatibleVersion, nullptr},
        {Jwt.c_str(), Seen, 1, 2, TAV_IncompatibleVersion, nullptr},
    };
    for (const FCase& Case : Cases)
    {
        TakeCategoryTexts("LogTAVAuth");
        const FVerified Got = Verify(1, Case.Jwt, Case.Account, Case.Version, Case.TokenVersion);
        EXPECT_EQ(Got.ResultCode, Case.Expected) << Case.Jwt;
        EXPECT_EQ(Got.ClientId, "<null>");
        if (Case.Line)
        {
            EXPECT_TRUE(Logged(TakeCategoryTexts("LogTAVAuth"), Case.Line)) << Narrow(Case.Line);
        }
    }

    // Usage by the check that ended each verification: three passed, a bad signature, an expired token, no token and
    // "none" failed, the rest were the caller's mistakes.
    EXPECT_EQ(Usage(1, u"TAV_Auth_VerifyIdToken"), (std::vector<uint32>{3, 4, 5, 0, 0}));

    // Copy: an account without a token, an unknown id, another version.
    TAV_Auth_IdToken* Copied = nullptr;
    const TAV_Auth_CopyIdTokenOptions Nobody{1, Other};
    EXPECT_EQ(TAV_Auth_CopyIdToken(Handle(0), &Nobody, &Copied), TAV_NotFound);
    const TAV_Auth_CopyIdTokenOptions Unknown{1, nullptr};
    EXPECT_EQ(TAV_Auth_CopyIdToken(Handle(0), &Unknown, &Copied), TAV_InvalidUser);
    const TAV_Auth_CopyIdTokenOptions Newer{2, Account};
    EXPECT_EQ(TAV_Auth_CopyIdToken(Handle(0), &Newer, &Copied), TAV_IncompatibleVersion);
    EXPECT_EQ(Copied, nullptr);
}

TEST_F(AuthIdTokenTest, QueryAsksWithTheJwtBearerGrantUnderTheLocalAccountsToken)
{
    const std::string Target = "idtoken-target-" + std::to_string(getpid());
    const TAV_VellAccountId TargetOnFirst = LogIn(Target, 0);
    const TAV_VellAccountId Local = LogIn("idtoken-asker-" + std::to_string(getpid()), 1);
    ASSERT_NE(TargetOnFirst, nullptr);
    ASSERT_NE(Local, nullptr);
    const TAV_VellAccountId TargetId = TAV_VellAccountId_FromString(IdText(TargetOnFirst).c_str());
    TAV_Auth_IdToken* Copied = nullptr;
    const TAV_Auth_CopyIdTokenOptions CopyTarget{1, TargetId};
    // Same process, one registry: the target's token from instance 0's login is not instance 1's.
    ASSERT_EQ(TAV_Auth_CopyIdToken(Handle(1), &CopyTarget, &Copied), TAV_NotFound);

    const size_t Before = RequestsOf(u"oauth-token").size();
    const TAV_Auth_QueryIdTokenCallbackInfo Got = Query(1, Local, TargetId);
    ASSERT_EQ(Got.ResultCode, TAV_Success);
    EXPECT_EQ(Got.LocalUserId, Local);
    EXPECT_EQ(Got.TargetAccountId, TargetId);
    const std::vector<FJsonVariant> Grants = RequestsOf(u"oauth-token");
    ASSERT_EQ(Grants.size(), Before + 1);
    const std::string Body = TavTest::WebMember(Grants.back(), u"body");
    EXPECT_NE(Body.find("grant_type=jwt-bearer"), std::string::npos) << Body;
    EXPECT_NE(Body.find("deployment_id=deployment-1"), std::string::npos) << Body;
    EXPECT_NE(Body.find("account_id=" + IdText(TargetId)), std::string::npos) << Body;
    TAV_Auth_Token* Token = nullptr;
    const TAV_Auth_CopyUserAuthTokenOptions TokenOptions{TAV_AUTH_COPYUSERAUTHTOKEN_API_LATEST};
    ASSERT_EQ(TAV_Auth_CopyUserAuthToken(Handle(1), &TokenOptions, Local, &Token), TAV_Success);
    EXPECT_EQ(TavTest::WebMember(Grants.back().GetMember(u"headers"), u"Authorization"),
              std::string("Bearer ") + Token->AccessToken);
    TAV_Auth_Token_Release(Token);

    // The queried token is the target's, and it verifies.
    const std::string Jwt = Copy(1, TargetId);
    const FVerified Verified = Verify(1, Jwt.c_str(), TargetId);
    EXPECT_EQ(Verified.ResultCode, TAV_Success);
    EXPECT_EQ(Verified.DisplayName, Target);
    EXPECT_EQ(Verified.bExternal, 0);
    EXPECT_EQ(Verified.ExternalId, "<null>");

    // Without a minimum every query asks; with one, a token that lives long enough is answered from the cache.
    EXPECT_EQ(Query(1, Local, TargetId).ResultCode, TAV_Success);
    EXPECT_EQ(RequestsOf(u"oauth-token").size(), Before + 2);
    GetAuthProcessSettings().IdTokenCacheMinExpirySeconds.store(60.0);
    EXPECT_EQ(Query(1, Local, TargetId).ResultCode, TAV_Success);
    EXPECT_EQ(RequestsOf(u"oauth-token").size(), Before + 2);

    // Wrong forms: the ids the callback carries are the invalid one where the check failed.
    const TAV_Auth_QueryIdTokenCallbackInfo Newer = Query(1, Local, TargetId, 2);
    EXPECT_EQ(Newer.ResultCode, TAV_IncompatibleVersion);
    EXPECT_EQ(Newer.LocalUserId, nullptr);
    EXPECT_EQ(Newer.TargetAccountId, nullptr);
    const TAV_Auth_QueryIdTokenCallbackInfo NotHere = Query(1, TargetId, Local);
    EXPECT_EQ(NotHere.ResultCode, TAV_InvalidUser);
    EXPECT_EQ(NotHere.TargetAccountId, nullptr);
    const TAV_Auth_QueryIdTokenCallbackInfo NoTarget = Query(1, Local, nullptr);
    EXPECT_EQ(NoTarget.ResultCode, TAV_InvalidUser);
    EXPECT_EQ(NoTarget.LocalUserId, Local);
    EXPECT_EQ(RequestsOf(u"oauth-token").size(), Before + 2);
}

// A key missing a member makes the whole fetch unreadable and leaves the cache as it was; blank members and an
// extra key are passed over with a warning each, and an answer without "Date" falls back to the local clock.
TEST_F(AuthIdTokenTest, KeySetWithMissingBlankAndRotatedKeys)
{
    const TAV_VellAccountId Account = LogIn("idtoken-keys-" + std::to_string(getpid()), 0);
    ASSERT_NE(Account, nullptr);
    const std::string Jwt = Copy(0, Account);
    const TAV_VellAccountId Seen = TAV_VellAccountId_FromString(IdText(Account).c_str());

    Backend().Control("POST", "/control/oauth/jwks", R"({"extra":[{"kid":"no-type","n":"AQAB","e":"AQAB"}]})");
    TakeCategoryTexts("LogTAVAuth");
    EXPECT_EQ(Verify(1, Jwt.c_str(), Seen).ResultCode, TAV_UnrecognizedResponse);
    EXPECT_EQ(Auth(1).GetKeySet().Keys.Num(), 0);
    EXPECT_TRUE(
        Logged(TakeCategoryTexts("LogTAVAuth"), u"FAuthFetchPublicKeysTask failed with TAV_UnrecognizedResponse"));

    Backend().Control("POST", "/control/oauth/jwks",
                      R"({"extra":[{"kty":"RSA","kid":"","n":"AQAB","e":"AQAB"},)"
                      R"({"kty":"RSA","kid":"blank-modulus","n":"","e":"AQAB"},)"
                      R"({"kty":"RSA","kid":"next-key","n":"AQAB","e":"AQAB","use":"sig"}]})");
    Backend().Control("POST", "/control/date", R"({"absent":true})");
    EXPECT_EQ(Verify(1, Jwt.c_str(), Seen).ResultCode, TAV_Success);
    EXPECT_EQ(Auth(1).GetKeySet().Keys.Num(), 2);
    const std::vector<std::u16string> Lines = TakeCategoryTexts("LogTAVAuth");
    EXPECT_TRUE(Logged(Lines, u"FAuthFetchPublicKeysTask received a jwk with an empty kid"));
    EXPECT_TRUE(Logged(Lines, u"FAuthFetchPublicKeysTask received a jwk with invalid data for kid: blank-modulus"));
    EXPECT_TRUE(Logged(Lines, u"JWKS endpoint did not return server date, using local system time"));
    EXPECT_TRUE(Logged(Lines, u"VerifyIdToken: Key not found in cache, fetching new public keys"));
}
} // namespace
