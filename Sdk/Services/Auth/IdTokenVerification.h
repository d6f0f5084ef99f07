/// \file The id-token verification both the Auth and the Connect components run, each with its own key set, clock,
/// log category and result code: the header checks, the signing-key choice, the signature and expiry step, the
/// external-account claims and the key-set fetch task.
#pragma once

#include "Core/Containers/OptionalValue.h"
#include "Core/Containers/WideString.h"
#include "Core/Crypto/JsonWebKeySet.h"
#include "Core/Crypto/JsonWebToken.h"
#include "Core/Logging/LogCategories.h"
#include "Sdk/Platform/Tasks/SdkTask.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/Tasks/WebOperationTask.h"
#include "Sdk/Platform/UsageMetrics/UsageOutcome.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/WebApi/Common/WebOperation.h"

namespace Vell::Tarnwick
{
using FMakeKeySetRequest = FHttpRequestPtr (*)(FVaveRazidPlatform&, TWebOperationCompletion<TArray<FJsonWebKey>>&&);
using FRecordUsageOutcome = void (*)(TSharedPointer<FVaveRazidPlatform>, FWideString&&, FWideString&&, EUsageOutcome);
using FRecordUsageResult = void (*)(TSharedPointer<FVaveRazidPlatform>, FWideString&&, FWideString&&, TAV_EResult);

// What differs between the two components that verify.
struct FIdTokenVerifier
{
    FLogChannel* Category = nullptr;
    TAV_EResult InvalidToken = TAV_Auth_InvalidToken;
    // The key-set fetch: its name in log lines, its task name and its request.
    const char16_t* FetchLabel = nullptr;
    const char16_t* FetchTaskName = nullptr;
    FMakeKeySetRequest MakeFetchRequest = nullptr;
    // The usage samples' component and API names; the options record named in the parameter lines.
    const char16_t* ComponentName = nullptr;
    const char16_t* FunctionName = nullptr;
    const char16_t* OptionsName = nullptr;
    // The token record's id member, and the code when it names no registered id.
    const char16_t* IdProperty = nullptr;
    TAV_EResult UnregisteredId = TAV_InvalidUser;
    // The service whose base URL the issuer must be.
    const char16_t* IssuerService = nullptr;
    const char16_t* IssuerOperation = nullptr;
    // Check 7's line.
    const char16_t* SubjectMismatch = nullptr;
    // The component's usage source: by outcome and by result code.
    FRecordUsageOutcome RecordOutcome = nullptr;
    FRecordUsageResult RecordResult = nullptr;

    void RecordUsage(const TSharedPointer<FVaveRazidPlatform>& Platform, EUsageOutcome Outcome) const
    {
        RecordOutcome(Platform, FWideString(ComponentName), FWideString(FunctionName), Outcome);
    }
};

// A failed check's result code and the usage outcome it records; TAV_Success when the checks passed.
struct FIdTokenCheck
{
    TAV_EResult Code = TAV_Success;
    EUsageOutcome Usage = EUsageOutcome::Success;
};

// The Error line of a null token record.
void ReportMissingIdToken(const FIdTokenVerifier& Verifier);

// The entry's checks after the record's version: the id it names, its text, then the parse into OutToken. Each
// failure logs its line.
FIdTokenCheck CheckIdTokenText(const FIdTokenVerifier& Verifier, bool bIdRegistered, const char* Text,
                               FJsonWebToken& OutToken);

// The entry's checks in order as steps of Call (the export's component call): the options' version, a null token
// record, its version, then CheckIdTokenText. A failure logs its line and answers through Call: false then.
template <typename CallType, typename TokenType>
bool CheckIdTokenEntry(const CallType& Call, const FIdTokenVerifier& Verifier, int32 OptionsVersion,
                       const TokenType* IdToken, bool bIdRegistered, FJsonWebToken& OutToken)
{
    if (!Call.CheckVersion(OptionsVersion, 1, 1, *Verifier.Category))
        return false;
    if (!IdToken)
    {
        ReportMissingIdToken(Verifier);
        Call.Refuse(TAV_InvalidParameters);
        return false;
    }
    if (!Call.CheckVersion(IdToken->ApiVersion, 1, 1, *Verifier.Category))
        return false;
    const FIdTokenCheck Check = CheckIdTokenText(Verifier, bIdRegistered, IdToken->JsonWebToken, OutToken);
    if (Check.Code != TAV_Success)
    {
        Call.Finish(Check.Usage, Check.Code);
        return false;
    }
    return true;
}

// The continuation's checks 1 to 4: the configuration wait, "alg", the issuer against the verifier's service, "kid"
// (into OutKid).
FIdTokenCheck CheckIdTokenStart(const FIdTokenVerifier& Verifier, FVaveRazidPlatform& Platform, TAV_EResult WaitResult,
                                const FJsonWebToken& Token, FWideString& OutKid);

// Checks 5 to 7: the claims were complete, "pfpid" is the platform's product id (ASCII case ignored), the subject is
// the id given with the token.
FIdTokenCheck CheckIdTokenClaims(const FIdTokenVerifier& Verifier, FVaveRazidPlatform& Platform, bool bComplete,
                                 const FWideString& ProductId, bool bSameSubject);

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

// An optional claim's text for a verification's callback: empty when the token lacks it.
inline FWideString ClaimText(const TOptionalValue<FWideString>& Claim)
{
    return Claim.IsSet() ? Claim.GetValue() : FWideString();
}

// The client, product, sandbox and deployment ids both verifications answer with, kept in Store (the answer's
// FAnswerStore).
template <typename InfoType, typename ClaimsType, typename StoreType>
void SetDeploymentClaims(InfoType& Info, const ClaimsType& Claims, StoreType& Store)
{
    Info.ClientId = Store.Text(Claims.ClientId);
    Info.ProductId = Store.Text(Claims.ProductId);
    Info.SandboxId = Store.Text(Claims.SandboxId);
    Info.DeploymentId = Store.Text(Claims.DeploymentId);
}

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
    using FMakeRequest =
        TCallable<FHttpRequestPtr(FVaveRazidPlatform&, TWebOperationCompletion<TArray<FJsonWebKey>>&&)>;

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

// One component's key cache. Its FetchTime is the component's clock: set by each fetch, advanced by the ticks.
struct FIdTokenKeyCache
{
    TAV_BITWISE_RELOCATABLE;
    FJsonWebKeySet KeySet;
    // The clock reading of the last fetch; unset before the first.
    TOptionalValue<int64> FetchedAt;

    // The signing key of Kid while the set is at most a day old on its own clock; null otherwise, so an old set is
    // fetched again before it is trusted.
    const FJsonWebKey* FindTrustedKey(const FWideString& Kid) const;
    void Assign(const FFetchedKeySet& Fetched);
};

// The token and key id a verification checks once its claims have passed.
struct FPendingIdTokenVerification
{
    FWideString Kid;
    FJsonWebToken Token;
};

using FFindKeyCache = TCallable<FIdTokenKeyCache*()>;
using FIdTokenReport = TCallable<void(TAV_EResult)>;

// The last step of every verification: with a trusted cached key the signature and expiry are checked at once;
// otherwise, when AllowFetch grants a unit of the rate limit, the key set is fetched (Log line), replaces the cache
// found again through FindCache (null: the component is gone, nothing is reported) and the token is checked against
// it, or the fetch's code is the result. Report hears every result, TAV_OperationWillRetry before the final one.
// False, with nothing reported, when the fetch was refused.
bool VerifyWithKeyCache(const FIdTokenVerifier& Verifier, const TSharedPointer<FVaveRazidPlatform>& Platform,
                        FIdTokenKeyCache& Cache, FFindKeyCache&& FindCache, TCallable<bool()>&& AllowFetch,
                        const TSharedPointer<FPendingIdTokenVerification>& Pending, FIdTokenReport&& Report);

// The last step for a component that owns a KeyCache and ends a verification with FinishVerification (pending,
// code); the usage sample by result is recorded for every report.
template <typename ComponentType, typename PendingType>
bool VerifyWithComponentKeyCache(const FIdTokenVerifier& Verifier, const TSharedPointer<FVaveRazidPlatform>& Platform,
                                 ComponentType& Self, const TSharedPointer<PendingType>& Pending)
{
    const TWeakPointer<ComponentType> Weak = Self.GetWeakSelf();
    return VerifyWithKeyCache(
        Verifier, Platform, Self.KeyCache,
        [Weak]() -> FIdTokenKeyCache*
        {
            const TSharedPointer<ComponentType> Pinned = Weak.Pin();
            return Pinned ? &Pinned->KeyCache : nullptr;
        },
        [&Self] { return Self.CheckRateLimit(u"VerifyIdToken", true); }, Pending,
        [Weak, Pending](TAV_EResult Code)
        {
            if (const TSharedPointer<ComponentType> Pinned = Weak.Pin())
                Pinned->FinishVerification(*Pending, Code);
        });
}

// After the entry's checks: waits for the SDK configuration, then runs the component's VerifyIdTokenContinuation
// (pending, wait result) while the component lives. False when the platform has no task manager.
template <typename ComponentType, typename PendingType>
bool AwaitConfigThenVerify(const TSharedPointer<FVaveRazidPlatform>& Platform, ComponentType& Self,
                           const TSharedPointer<PendingType>& Pending)
{
    FTaskManager* Manager = Platform ? Platform->GetTaskManager() : nullptr;
    if (!Manager || !Pending)
        return false;
    const TWeakPointer<ComponentType> Weak = Self.GetWeakSelf();
    Manager->AddTask(MakeShared<FAwaitSdkConfigTask>(TWeakPointer<FVaveRazidPlatform>(Platform),
                                                     [Weak, Pending](TAV_EResult Result)
                                                     {
                                                         if (const TSharedPointer<ComponentType> Pinned = Weak.Pin())
                                                             Pinned->VerifyIdTokenContinuation(Pending, Result);
                                                     }));
    return true;
}
} // namespace Vell::Tarnwick
