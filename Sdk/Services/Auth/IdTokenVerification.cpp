/// \file The shared id-token verification.
#include "Sdk/Services/Auth/IdTokenVerification.h"

#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/SdkComponent.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/WebApi/Common/WebOperationTaskGlue.h"
#include "Sdk/WebApi/Runtime/WebApiRuntime.h"
#include "tav_auth.h"

#include <cmath>

namespace Vell::Tarnwick
{
namespace
{
constexpr int64 TicksPerSecond = 10000000;

bool ReadNumberClaim(const FJsonVariant& Payload, const char16_t* Name, double& Out)
{
    const FJsonVariant& Value = Payload.GetMember(Name);
    if (Value.TryGetDouble(Out))
        return true;
    bool Flag = false;
    if (Value.TryGetBool(Flag))
    {
        Out = Flag ? 1.0 : 0.0;
        return true;
    }
    return false;
}
} // namespace

bool TryGetStringClaim(const FJsonVariant& Object, const char16_t* Name, FWideString& Out)
{
    return Object.GetMember(Name).TryGetString(Out);
}

bool IsIssuerOfService(const FWideString& Issuer, const FWideString& BaseUrl)
{
    FWideString Base = BaseUrl;
    while (Base.Len() > 0 && (*Base)[Base.Len() - 1] == u'/')
        Base.RemoveAt(Base.Len() - 1, 1);
    if (Base.IsEmpty() || Issuer.Len() < Base.Len())
        return false;
    if (!FWideString::EqualsIgnoreCase(*Issuer, Base.Len(), *Base, Base.Len()))
        return false;
    return Issuer.Len() == Base.Len() || (*Issuer)[Base.Len()] == u'/';
}

bool CheckIdTokenHeader(const FIdTokenVerifier& Verifier, const FJsonWebToken& Token, const FWideString& BaseUrl,
                        FWideString& OutKid)
{
    FWideString Algorithm;
    if (!TryGetStringClaim(Token.GetHeader(), u"alg", Algorithm) || Algorithm.IsEmpty() ||
        Algorithm.EqualsIgnoreCase(u"none"))
    {
        TAV_LOG(*Verifier.Category, Warning, u"VerifyIdToken: Failed because algorithm is not found or invalid");
        return false;
    }
    FWideString Issuer;
    if (!TryGetStringClaim(Token.GetPayload(), u"iss", Issuer) || !IsIssuerOfService(Issuer, BaseUrl))
    {
        TAV_LOG(*Verifier.Category, Warning, u"VerifyIdToken: Failed because issuer is not found or invalid");
        return false;
    }
    if (!TryGetStringClaim(Token.GetHeader(), u"kid", OutKid))
    {
        TAV_LOG(*Verifier.Category, Warning, u"VerifyIdToken: Failed because key id is not found");
        return false;
    }
    return true;
}

void ReportMissingIdToken(const FIdTokenVerifier& Verifier)
{
    TAV_LOG(*Verifier.Category, Error, u"Invalid parameter %s.IdToken reason: property cannot be null",
            Verifier.OptionsName);
}

FIdTokenCheck CheckIdTokenText(const FIdTokenVerifier& Verifier, bool bIdRegistered, const char* Text,
                               FJsonWebToken& OutToken)
{
    if (!bIdRegistered)
    {
        TAV_LOG(*Verifier.Category, Error, u"Invalid parameter %s.IdToken reason: IdToken property %s is invalid",
                Verifier.OptionsName, Verifier.IdProperty);
        return {Verifier.UnregisteredId, EUsageOutcome::InvalidUsage};
    }
    if (Text == nullptr || Text[0] == '\0')
    {
        TAV_LOG(*Verifier.Category, Error,
                u"Invalid parameter %s.IdToken reason: IdToken property JsonWebToken is invalid", Verifier.OptionsName);
        return {TAV_InvalidParameters, EUsageOutcome::InvalidUsage};
    }
    const FWideString Wide = WideFromUtf8(Text);
    TOptionalValue<FJsonWebToken> Parsed = FJsonWebToken::Create(*Wide, Wide.Len());
    if (!Parsed.IsSet())
    {
        TAV_LOG(*Verifier.Category, Warning, u"VerifyIdToken: Failed because json web token could not be created");
        return {Verifier.InvalidToken, EUsageOutcome::Failure};
    }
    OutToken = std::move(Parsed.GetValue());
    return {};
}

FIdTokenCheck CheckIdTokenStart(const FIdTokenVerifier& Verifier, FVaveRazidPlatform& Platform, TAV_EResult WaitResult,
                                const FJsonWebToken& Token, FWideString& OutKid)
{
    if (WaitResult != TAV_Success)
    {
        TAV_LOG(*Verifier.Category, Warning, u"VerifyIdToken: Failed because SDK config did not become ready");
        return {WaitResult, EUsageOutcome::Failure};
    }
    if (!CheckIdTokenHeader(Verifier, Token, Platform.GetBaseURL(Verifier.IssuerService, Verifier.IssuerOperation),
                            OutKid))
        return {Verifier.InvalidToken, EUsageOutcome::Failure};
    return {};
}

FIdTokenCheck CheckIdTokenClaims(const FIdTokenVerifier& Verifier, FVaveRazidPlatform& Platform, bool bComplete,
                                 const FWideString& ProductId, bool bSameSubject)
{
    if (!bComplete)
    {
        TAV_LOG(*Verifier.Category, Warning, u"VerifyIdToken: Failed to extract required token claims");
        return {Verifier.InvalidToken, EUsageOutcome::Failure};
    }
    const FWideString Expected = Platform.GetProductId();
    if (!ProductId.EqualsIgnoreCase(Expected))
    {
        TAV_LOG(*Verifier.Category, Warning, u"VerifyIdToken: Product ID mismatch. Expected: '%s' Got: '%s'", *Expected,
                *ProductId);
        return {Verifier.InvalidToken, EUsageOutcome::InvalidUsage};
    }
    if (!bSameSubject)
    {
        TAV_LOG(*Verifier.Category, Warning, u"%s", Verifier.SubjectMismatch);
        return {Verifier.InvalidToken, EUsageOutcome::InvalidUsage};
    }
    return {};
}

const FJsonWebKey* FindSigningKey(const FJsonWebKeySet& Keys, const FWideString& Kid)
{
    const FJsonWebKey* Key = Keys.FindByKeyId(Kid);
    // An encryption key must never vouch for a signature.
    if (Key && Key->Use.IsSet() && !Key->Use.GetValue().Equals(u"sig"))
        return nullptr;
    return Key;
}

TAV_EResult VerifySignatureAndExpiry(const FIdTokenVerifier& Verifier, const FJsonWebKeySet& Keys,
                                     const FWideString& Kid, const FJsonWebToken& Token)
{
    const FJsonWebKey* Key = FindSigningKey(Keys, Kid);
    if (!Key)
    {
        TAV_LOG(*Verifier.Category, Warning,
                u"VerifyIdToken: Failed because no json web key exists for the given key id");
        return Verifier.InvalidToken;
    }
    if (!Token.Verify(Key->E, Key->N))
    {
        TAV_LOG(*Verifier.Category, Warning, u"VerifyIdToken: Failed to verify signature");
        return Verifier.InvalidToken;
    }
    double IssuedAt = 0.0;
    double Expires = 0.0;
    if (!ReadNumberClaim(Token.GetPayload(), u"iat", IssuedAt) ||
        !ReadNumberClaim(Token.GetPayload(), u"exp", Expires) || !(Expires > IssuedAt) || !std::isfinite(Expires) ||
        std::fabs(Expires) > 9.0e11)
    {
        TAV_LOG(*Verifier.Category, Warning,
                u"VerifyIdToken: Failed because issued at or expiration are not found or invalid");
        return Verifier.InvalidToken;
    }
    const int64 Epoch = FCalendarTime::FromUnixSeconds(0).TickCount;
    const int64 ExpiresTicks = int64(std::trunc(Expires)) * TicksPerSecond + Epoch;
    const int64 Now = Keys.FetchTime.TickCount;
    if (ExpiresTicks < Now)
    {
        TAV_LOG(*Verifier.Category, Warning, u"VerifyIdToken: Token has expired. TimeNow: %lld TimeExpires: %lld",
                (long long)((Now - Epoch) / TicksPerSecond), (long long)((ExpiresTicks - Epoch) / TicksPerSecond));
        return Verifier.InvalidToken;
    }
    return TAV_Success;
}

// ---- FFetchJsonWebKeysTask ----------------------------------------------------------------------------------------

FFetchJsonWebKeysTask::FFetchJsonWebKeysTask(TWeakPointer<FVaveRazidPlatform> InOwner, FLogChannel& InCategory,
                                             const char16_t* InLabel, const char16_t* InTaskName,
                                             FMakeRequest&& InMakeRequest, FCompletion&& InCompletion)
    : FBase(std::move(InOwner), std::move(InCompletion)), Category(InCategory), Label(InLabel), TaskName(InTaskName),
      MakeRequest(std::move(InMakeRequest))
{
    Result.SetResultCode(TAV_UnexpectedError);
}

TAV_EResult FFetchJsonWebKeysTask::Execute()
{
    if (const TSharedPointer<FVaveRazidPlatform> Pinned = Owner.Pin())
        Request = MakeRequest(*Pinned, ToTask<FFetchJsonWebKeysTask, TArray<FJsonWebKey>>(GetWeakSelf()));
    if (!Request)
    {
        State = ESdkTaskState::Failed;
        return TAV_UnexpectedError;
    }
    // A task without credential starts its request itself.
    SendRequest(FWideString());
    return TAV_Success;
}

void FFetchJsonWebKeysTask::OnRequestComplete(TWebResult<TArray<FJsonWebKey>>& Outcome)
{
    if (PassOnWillRetry<FResult>(Outcome.GetResultCode(), Owner, Completion))
        return;
    if (!Outcome.IsValue())
    {
        TAV_LOG(Category, Error, u"%s failed with %s", Label, *ResultCodeToWideString(Outcome.GetResultCode()));
        Result.SetResultCode(Outcome.GetResultCode());
        State = ESdkTaskState::Failed;
        return;
    }
    FFetchedKeySet Fetched;
    for (const FJsonWebKey& Key : Outcome.GetValue())
    {
        if (Key.Kid.IsEmpty())
        {
            TAV_LOG(Category, Warning, u"%s received a jwk with an empty kid", Label);
            continue;
        }
        if (Key.Kty.IsEmpty() || Key.E.IsEmpty() || Key.N.IsEmpty())
        {
            TAV_LOG(Category, Warning, u"%s received a jwk with invalid data for kid: %s", Label, *Key.Kid);
            continue;
        }
        Fetched.Keys.Add(Key);
    }
    const TOptionalValue<FWideString> Date = FWebApiRuntime::TryGetResponseHeader(Outcome.GetResponse(), u"Date");
    if (!Date.IsSet() || Date.GetValue().IsEmpty())
    {
        TAV_LOG(Category, Warning, u"JWKS endpoint did not return server date, using local system time");
        Fetched.FetchTime = FCalendarTime::UtcNow();
    }
    else if (!FCalendarTime::ParseHttpDate(Date.GetValue(), Fetched.FetchTime))
    {
        TAV_LOG(Category, Warning, u"Failed to parse response UTC time, using local system time");
        Fetched.FetchTime = FCalendarTime::UtcNow();
    }
    Result.SetValue(std::move(Fetched));
    State = ESdkTaskState::Succeeded;
}

// ---- Key cache and the keyed step ---------------------------------------------------------------------------------

namespace
{
constexpr int64 KeySetTrustTicks = int64(86400) * TicksPerSecond;
} // namespace

const FJsonWebKey* FIdTokenKeyCache::FindTrustedKey(const FWideString& Kid) const
{
    if (!FetchedAt.IsSet() || KeySet.FetchTime.TickCount - FetchedAt.GetValue() > KeySetTrustTicks)
        return nullptr;
    return FindSigningKey(KeySet, Kid);
}

void FIdTokenKeyCache::Assign(const FFetchedKeySet& Fetched)
{
    KeySet.Keys = Fetched.Keys;
    KeySet.FetchTime = Fetched.FetchTime;
    FetchedAt = KeySet.FetchTime.TickCount;
}

bool VerifyWithKeyCache(const FIdTokenVerifier& Verifier, const TSharedPointer<FVaveRazidPlatform>& Platform,
                        FIdTokenKeyCache& Cache, FFindKeyCache&& FindCache, TCallable<bool()>&& AllowFetch,
                        const TSharedPointer<FPendingIdTokenVerification>& Pending, FIdTokenReport&& Report)
{
    const TWeakPointer<FVaveRazidPlatform> WeakPlatform(Platform);
    const auto Record = [&Verifier, WeakPlatform](TAV_EResult Code)
    {
        Verifier.RecordResult(WeakPlatform.Pin(), FWideString(Verifier.ComponentName),
                              FWideString(Verifier.FunctionName), Code);
    };
    if (Cache.FindTrustedKey(Pending->Kid))
    {
        const TAV_EResult Code = VerifySignatureAndExpiry(Verifier, Cache.KeySet, Pending->Kid, Pending->Token);
        Record(Code);
        Report(Code);
        return true;
    }
    FTaskManager* Manager = Platform ? Platform->GetTaskManager() : nullptr;
    if (!Manager || !AllowFetch())
        return false;
    TAV_LOG(*Verifier.Category, Log, u"VerifyIdToken: Key not found in cache, fetching new public keys");
    const FIdTokenVerifier* Shared = &Verifier;
    Manager->AddTask(MakeShared<FFetchJsonWebKeysTask>(
        TWeakPointer<FVaveRazidPlatform>(Platform), *Verifier.Category, Verifier.FetchLabel, Verifier.FetchTaskName,
        [Make = Verifier.MakeFetchRequest](FVaveRazidPlatform& Target,
                                           TWebOperationCompletion<TArray<FJsonWebKey>>&& Completion)
        { return Make(Target, std::move(Completion)); },
        [Shared, Record, FindCache = std::move(FindCache), Pending,
         Report = std::move(Report)](const TWebResult<FFetchedKeySet>* Result)
        {
            FIdTokenKeyCache* Found = FindCache();
            if (!Found)
                return;
            TAV_EResult Code = Result->GetResultCode();
            if (Result->IsValue())
            {
                Found->Assign(Result->GetValue());
                Code = VerifySignatureAndExpiry(*Shared, Found->KeySet, Pending->Kid, Pending->Token);
            }
            Record(Code);
            Report(Code);
        }));
    return true;
}
} // namespace Vell::Tarnwick

namespace TavHandWritten
{
void TAV_Auth_IdToken_Release(TAV_Auth_IdToken* IdToken)
{
    if (IdToken == nullptr)
        return;
    if (IdToken->JsonWebToken != nullptr)
        GetSdkAllocator().Free(const_cast<char*>(IdToken->JsonWebToken));
    GetSdkAllocator().Free(IdToken);
}
} // namespace TavHandWritten
