/// \file The id-token verification both the Auth and the Connect components run, each with its own key set, clock,
/// log category and result code: the header checks, the signing-key choice, the signature and expiry step, the
/// external-account claims and the key-set fetch task.
#pragma once

#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Crypto/JsonWebKeySet.h"
#include "Core/Crypto/JsonWebToken.h"
#include "Core/Logging/LogCategories.h"
#include "Sdk/Platform/Tasks/WebOperationTask.h"
#include "Sdk/WebApi/Common/WebOperation.h"

// What differs between the two components that verify.
struct FIdTokenVerifier
{
    FLogChannel* Category = nullptr;
    TAV_EResult InvalidToken = TAV_Auth_InvalidToken;
};

// The external account an id token names; the strings are those the component reads.
struct FExternalAccountClaims
{
    TAV_BITWISE_RELOCATABLE;
    TOptionalValue<int32> AccountType;
    TOptionalValue<FWideString> AccountId;
    TOptionalValue<FWideString> DisplayNameOrPlatform;
    TOptionalValue<FWideString> PlatformOrDeviceType;
};

// The issuer is the service's base URL itself or continues it at a "/" (ASCII case ignored); a base URL that is
// only a prefix of the issuer's host ("https://svc.example.com.evil/") does not pass. An empty base URL fails.
bool IsIssuerOfService(const FWideString& Issuer, const FWideString& BaseUrl);

// Checks 2 to 4 of a verification (algorithm present and not "none", issuer of the service, key id present); the
// failure's Warning is logged. OutKid receives the header's "kid".
bool CheckIdTokenHeader(const FIdTokenVerifier& Verifier, const FJsonWebToken& Token, const FWideString& BaseUrl,
                        FWideString& OutKid);

// The key the token's kid names when it may sign: "use" absent or "sig". Null otherwise.
const FJsonWebKey* FindSigningKey(const FJsonWebKeySet& Keys, const FWideString& Kid);

// RS256 over the chosen key (the algorithm is the verifier's, never the token's), then "iat" and "exp" (numbers,
// "exp" after "iat"), then expiry against the key set's clock: a token that expires exactly at FetchTime passes.
TAV_EResult VerifySignatureAndExpiry(const FIdTokenVerifier& Verifier, const FJsonWebKeySet& Keys,
                                     const FWideString& Kid, const FJsonWebToken& Token);

// A string claim: present only when the member (ASCII case ignored) is a JSON string.
bool TryGetStringClaim(const FJsonVariant& Object, const char16_t* Name, FWideString& Out);

// A fetched key set: the keys that are usable and the server time of the answer.
struct FFetchedKeySet
{
    TAV_BITWISE_RELOCATABLE;
    TArray<FJsonWebKey> Keys;
    FCalendarTime FetchTime;
};

// Fetches a service's key set with the default headers only. Keys with an empty member are skipped with a warning;
// the fetch time is the answer's "Date", else the local UTC clock. Filed with the tasks that need no credential.
class FFetchJsonWebKeysTask final : public TWebOperationTask<FFetchedKeySet, ESendForm::NoAuthorization>
{
public:
    using FBase = TWebOperationTask<FFetchedKeySet, ESendForm::NoAuthorization>;
    using FMakeRequest = TCallable<FHttpRequestPtr(FVaveRazidPlatform&, TWebOperationCompletion<TArray<FJsonWebKey>>&&)>;

    // Label names the task in its log lines ("FConnectFetchJwkTask"), TaskName in the task manager's.
    FFetchJsonWebKeysTask(TWeakPointer<FVaveRazidPlatform> InOwner, FLogChannel& InCategory, const char16_t* InLabel,
                          const char16_t* InTaskName, FMakeRequest&& InMakeRequest, FCompletion&& InCompletion);

    TAV_EResult Execute() override;
    FWideString GetName() const override { return TaskName; }
    void OnRequestComplete(TWebResult<TArray<FJsonWebKey>>& Outcome);

private:
    FLogChannel& Category;
    const char16_t* Label;
    const char16_t* TaskName;
    FMakeRequest MakeRequest;
};
