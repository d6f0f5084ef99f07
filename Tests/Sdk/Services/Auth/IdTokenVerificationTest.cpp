/// \file The verification's safe forms that no backend answer reaches on its own: the issuer must be the service's
/// base URL or continue it at a "/", a key whose "use" is not "sig" never vouches for a signature, and a cached key
/// set older than a day on its own clock is not trusted.
#include "Sdk/Services/Auth/IdTokenVerification.h"

#include <gtest/gtest.h>

using namespace Vell::Tarnwick;

namespace
{
TEST(IdTokenVerification, IssuerIsTheServiceBaseUrlOrContinuesItAtASlash)
{
    const struct
    {
        const char16_t* Issuer;
        const char16_t* BaseUrl;
        bool bExpected;
    } Cases[] = {
        {u"https://svc.example.com/vell/oauth/v2", u"https://svc.example.com", true},
        {u"https://svc.example.com/vell/oauth/v2", u"https://svc.example.com/", true},
        {u"HTTPS://SVC.example.com", u"https://svc.example.com", true},
        {u"https://svc.example.com.evil/", u"https://svc.example.com", false},
        {u"https://svc.example.co", u"https://svc.example.com", false},
        {u"https://svc.example.com/x", u"", false},
        {u"", u"https://svc.example.com", false},
    };
    for (const auto& Case : Cases)
    {
        EXPECT_EQ(IsIssuerOfService(FWideString(Case.Issuer), FWideString(Case.BaseUrl)), Case.bExpected)
            << "issuer " << FWideString(Case.Issuer).Len() << " base " << FWideString(Case.BaseUrl).Len();
    }
}

TEST(IdTokenVerification, OnlySigningKeysOfASetNoOlderThanADayAreTrusted)
{
    FIdTokenKeyCache Cache;
    FJsonWebKey Signing{FWideString(u"AQAB"), FWideString(u"abc"), FWideString(u"RSA"), FWideString(u"AQAB"), {}};
    FJsonWebKey Encrypting = Signing;
    Encrypting.Kid = FWideString(u"enc-key");
    Encrypting.Use = FWideString(u"enc");
    FFetchedKeySet Fetched;
    Fetched.Keys.Add(Signing);
    Fetched.Keys.Add(Encrypting);
    Fetched.FetchTime = FCalendarTime::FromUnixSeconds(1700000000);

    EXPECT_EQ(Cache.FindTrustedKey(FWideString(u"abc")), nullptr) << "nothing fetched yet";
    Cache.Assign(Fetched);
    // The kid compares without ASCII case; an encryption key is never a signing key.
    ASSERT_NE(Cache.FindTrustedKey(FWideString(u"ABC")), nullptr);
    EXPECT_EQ(Cache.FindTrustedKey(FWideString(u"enc-key")), nullptr);
    EXPECT_EQ(FindSigningKey(Cache.KeySet, FWideString(u"enc-key")), nullptr);

    const int64 Day = int64(86400) * 10000000;
    Cache.KeySet.FetchTime.TickCount += Day;
    EXPECT_NE(Cache.FindTrustedKey(FWideString(u"abc")), nullptr) << "a day old is still trusted";
    Cache.KeySet.FetchTime.TickCount += 1;
    EXPECT_EQ(Cache.FindTrustedKey(FWideString(u"abc")), nullptr) << "older is fetched again";
    EXPECT_NE(FindSigningKey(Cache.KeySet, FWideString(u"abc")), nullptr) << "the keys themselves stay";
}
} // namespace
