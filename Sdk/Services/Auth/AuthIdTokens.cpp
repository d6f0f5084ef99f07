/// \file Account id tokens: the copy handed to the game, the query of another account's token, and the verification
/// of a token another player sent against the OAuth service's key set.
#include "Core/Platform/GameCalls.h"
#include "Sdk/Services/Auth/AuthClient.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Auth/AuthSettings.h"

namespace Vell::Tarnwick
{
namespace
{

// The verifier is a function-local static, so it is built once, on the first call, and the
// verification steps then share one constant table. Its fields are filled by position, so an entry
// added, removed or moved here shifts the meaning of those after it.
const FIdTokenVerifier& AuthVerifier()
{
    static const FIdTokenVerifier Verifier{
        &LogTAVAuth,
        TAV_Auth_InvalidToken,
        u"FAuthFetchPublicKeysTask",
        u"AuthFetchPublicKeysTask",
        [](FVaveRazidPlatform& Target, TWebOperationCompletion<TArray<FJsonWebKey>>&& Completion)
        {
            // The OAuth operation reads the whole set; the shared fetch takes its keys.
            return OAuthWebApi::FetchPublicKeysv2(
                Target, OAuthWebApi::FNoParams{},
                TWebOperationCompletion<FJsonWebKeySet>(
                    [Completion = std::move(Completion)](TWebResult<FJsonWebKeySet>& Outcome)
                    {
                        // The result code is carried over first, so a failed fetch reaches the
                        // shared code with its own reason. Keys are moved out only when the
                        // outcome holds a value, while the web response is passed on in either
                        // case, after failures too.
                        TWebResult<TArray<FJsonWebKey>> Keys =
                            TWebResult<TArray<FJsonWebKey>>::FromResultCode(Outcome.GetResultCode());
                        if (Outcome.IsValue())
                            Keys.SetValue(std::move(Outcome.GetValue().Keys));
                        Keys.SetResponse(Outcome.GetResponse());
                        Completion(Keys);
                    }));
        },
        u"AuthClient",
        u"TAV_Auth_VerifyIdToken",
        u"TAV_Auth_VerifyIdTokenOptions",
        u"AccountId",
        TAV_InvalidUser,
        u"OAuth",
        u"TokenGrantv2",
        u"VerifyIdToken: Vell Account ID mismatch",
        &RecordApiUsage<FAuthUsageMetrics>,
        &RecordApiResultUsage<FAuthUsageMetrics>};
    return Verifier;
}

struct FIdTokenClaims
{
    bool bComplete = false;
    FWideString ApplicationId;
    FWideString ClientId;
    FWideString ProductId;
    FWideString SandboxId;
    FWideString DeploymentId;
    FWideString DisplayName;
    FVellAccountId AccountId;
    FExternalAccountClaims External;
};

// Only the four console and store types of an "eat" reach the game; the strings are read only with one of them.
FExternalAccountClaims ReadExternalAccountClaims(const FJsonVariant& Payload)
{
    FExternalAccountClaims External;
    FWideString Type;
    if (!TryGetStringClaim(Payload, u"eat", Type))
        return External;
    static const struct
    {
        const char16_t* Name;
        int32 Type;
    } Types[] = {{u"psn", 2}, {u"xbl", 3}, {u"nintendo", 6}, {u"steam", 1}};
    // The comparison ignores case, so an "eat" of "PSN" gives 2. The names differ from one
    // another, so at most one entry matches and the loop needs no break. Another type leaves
    // AccountType unset, and the function returns before the id, name and platform claims are
    // read.
    for (const auto& Each : Types)
    {
        if (Type.EqualsIgnoreCase(Each.Name))
            External.AccountType = Each.Type;
    }
    if (!External.AccountType.IsSet())
        return External;
    const auto Read = [&Payload](const char16_t* Name, TOptionalValue<FWideString>& Out)
    {
        FWideString Text;
        if (TryGetStringClaim(Payload, Name, Text))
            Out = std::move(Text);
    };
    Read(u"eaid", External.AccountId);
    Read(u"eadn", External.DisplayNameOrPlatform);
    Read(u"pltfm", External.PlatformOrDeviceType);
    return External;
}

// Turns a decoded payload into claims without failing outright: a missing required claim is
// reported through bComplete, which CheckIdTokenClaims then receives. External account claims and
// the display name are optional and have no influence on that flag.
FIdTokenClaims ReadIdTokenClaims(const FJsonWebToken& Token)
{
    FIdTokenClaims Claims;
    const FJsonVariant& Payload = Token.GetPayload();
    Claims.External = ReadExternalAccountClaims(Payload);
    FWideString Subject;
    // The chain stops at the first claim that is missing. A token with "sub" and "appid" but no
    // "aud" therefore returns with ApplicationId filled, bComplete false and AccountId never
    // assigned, so the flag has to be tested before the fields are used.
    if (!TryGetStringClaim(Payload, u"sub", Subject) || !TryGetStringClaim(Payload, u"appid", Claims.ApplicationId) ||
        !TryGetStringClaim(Payload, u"aud", Claims.ClientId) ||
        !TryGetStringClaim(Payload, u"pfpid", Claims.ProductId) ||
        !TryGetStringClaim(Payload, u"pfsid", Claims.SandboxId) ||
        !TryGetStringClaim(Payload, u"pfdid", Claims.DeploymentId))
        return Claims;
    Claims.bComplete = true;
    // An empty "sub" gives the invalid id (with the registry's warning), which then names nobody.
    Claims.AccountId = FVellAccountId::FromString(Subject);
    TryGetStringClaim(Payload, u"dn", Claims.DisplayName);
    return Claims;
}
} // namespace

struct FAuthClient::FPendingVerification : FPendingIdTokenVerification
{
    FVellAccountId Account;
    FIdTokenClaims Claims;
    void* ClientData = nullptr;
    TGameFunction<TAV_Auth_OnVerifyIdTokenCallback> Callback = nullptr;
};

TAV_EResult FAuthClient::CopyIdToken(const TAV_Auth_CopyIdTokenOptions* Options, TAV_Auth_IdToken** OutIdToken)
{
    if (!TUsageCall<FAuthUsageMetrics>(Platform, UsageComponent, u"TAV_Auth_CopyIdToken")
             .CheckVersion(Options->ApiVersion, 1, 1, LogTAVAuth, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    // The output is cleared as soon as the pointer is known to be non-null, so each failure after
    // this point leaves the caller with null. A version mismatch returns earlier and does not
    // touch the output.
    if (OutIdToken == nullptr)
        return TAV_InvalidParameters;
    *OutIdToken = nullptr;
    const FVellAccountId Account{Options->AccountId};
    if (!Account.IsValid())
        return TAV_InvalidUser;
    const TSharedPointer<FCachedIdToken> Token = Tracker ? Tracker->GetIdToken(Account) : nullptr;
    if (!Token)
        return TAV_NotFound;
    // The struct comes from the SDK allocator and its text is a separate UTF-8 string, so the
    // game's copy does not depend on the tracker's cached token staying alive. The output pointer
    // is set last, after the fields are filled.
    auto* Copy = static_cast<TAV_Auth_IdToken*>(GetSdkAllocator().Allocate(sizeof(TAV_Auth_IdToken), 0));
    if (!Copy)
        return TAV_LimitExceeded;
    Copy->ApiVersion = TAV_AUTH_IDTOKEN_API_LATEST;
    Copy->AccountId = Account.Handle;
    Copy->JsonWebToken = WideStringToNewUtf8(Token->Jwt);
    *OutIdToken = Copy;
    return TAV_Success;
}

void FAuthClient::QueryIdToken(const TAV_Auth_QueryIdTokenOptions* Options, void* ClientData,
                               TGameFunction<TAV_Auth_OnQueryIdTokenCallback> Callback)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    // Only a throttled query counts in the usage metrics.
    TComponentCall<TAV_Auth_QueryIdTokenCallbackInfo, FAuthUsageMetrics> Call(
        Platform, UsageComponent, u"TAV_Auth_QueryIdToken", ClientData, Callback);
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVAuth, EUsageOutcome::NotRecorded))
        return;
    const FVellAccountId Local{Options->LocalUserId};
    const FVellAccountId Target{Options->TargetAccountId};
    // The local user goes into the answer before the checks, so even a refusal names who asked.
    // The target is added only after both ids have passed, so a refused query reports no target.
    Call.Info.LocalUserId = Local.Handle;
    TAV_EResult Code = CheckLocalUserAuth(Pinned, Local);
    if (Code == TAV_Success && !Target.IsValid())
        Code = TAV_InvalidUser;
    if (!Call.Check(Code, EUsageOutcome::NotRecorded))
        return;
    Call.Info.TargetAccountId = Target.Handle;
    // A minimum of zero or less switches the shortcut off and the query goes on to the tracker.
    // With a minimum of 60, a held token with 60 seconds left is answered as success straight
    // away, while one with 59 seconds left is queried again. This comes before the rate check, so
    // answers from the cache do not depend on it.
    const double MinimumSeconds = GetAuthProcessSettings().IdTokenCacheMinExpirySeconds.load(std::memory_order_relaxed);
    if (MinimumSeconds > 0.0 && Tracker)
    {
        const TSharedPointer<FCachedIdToken> Held = Tracker->GetIdToken(Target);
        if (Held && !(Held->SecondsRemaining < MinimumSeconds))
        {
            Call.Post(TAV_Success);
            return;
        }
    }
    if (!Call.Admitted(CheckRateLimit(u"QueryIdToken", true) && Tracker))
        return;
    Tracker->QueryIdToken(Local, Target, [Call](TAV_EResult Result) { Call.Post(Result); });
}

void FAuthClient::VerifyIdToken(const TAV_Auth_VerifyIdTokenOptions* Options, void* ClientData,
                                TGameFunction<TAV_Auth_OnVerifyIdTokenCallback> Callback)
{
    const TComponentCall<TAV_Auth_VerifyIdTokenCallbackInfo, FAuthUsageMetrics> Call(
        Platform, UsageComponent, u"TAV_Auth_VerifyIdToken", ClientData, Callback);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Call.PinPlatform();
    if (!Pinned)
        return;
    // The pending record is created before the entry check because that check is given its Token
    // to fill. Later steps work from this record alone and do not go back to Options.
    TSharedPointer<FPendingVerification> Pending = MakeShared<FPendingVerification>();
    const TAV_Auth_IdToken* IdToken = Options->IdToken;
    if (!Pending)
        return Call.Finish(EUsageOutcome::Failure, TAV_UnexpectedError);
    // The null test in front of the account read matters: the expression is evaluated here, as an
    // argument, before CheckIdTokenEntry can refuse a null token. Past this check IdToken is
    // dereferenced without another test.
    if (!CheckIdTokenEntry(Call, AuthVerifier(), Options->ApiVersion, IdToken,
                           IdToken && FVellAccountId{IdToken->AccountId}.IsValid(), Pending->Token))
        return;
    Pending->Account = FVellAccountId{IdToken->AccountId};
    Pending->ClientData = ClientData;
    Pending->Callback = Callback;
    if (!AwaitConfigThenVerify(Pinned, *this, Pending))
        Call.Finish(EUsageOutcome::Failure, TAV_UnexpectedError);
}

// Takes up the verification after the configuration wait and applies the gates in order: the token
// itself, its claims, then the key check. Each gate runs only if the one before returned success,
// so the first failure decides the code the game receives.
void FAuthClient::VerifyIdTokenContinuation(const TSharedPointer<FPendingVerification>& Pending, TAV_EResult WaitResult)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    FPendingVerification& Verification = *Pending;
    FIdTokenCheck Check = CheckIdTokenStart(AuthVerifier(), *Pinned, WaitResult, Verification.Token, Verification.Kid);
    if (Check.Code == TAV_Success)
    {
        Verification.Claims = ReadIdTokenClaims(Verification.Token);
        const FVellAccountId Subject = Verification.Claims.AccountId;
        // The account test needs both halves. An empty subject yields an invalid id, which is
        // refused for that reason rather than compared; a valid one must equal the account that
        // the game named in its options.
        Check = CheckIdTokenClaims(AuthVerifier(), *Pinned, Verification.Claims.bComplete,
                                   Verification.Claims.ProductId, Subject.IsValid() && Subject == Verification.Account);
    }
    // A key check that is not taken on is reported as throttled. When it is taken on, Check stays
    // successful and nothing is answered here; the game hears through FinishVerification once the
    // keys have been tried.
    if (Check.Code == TAV_Success && !VerifyWithComponentKeyCache(AuthVerifier(), Pinned, *this, Pending))
        Check = {TAV_TooManyRequests, EUsageOutcome::Throttled};
    if (Check.Code != TAV_Success)
    {
        AuthVerifier().RecordUsage(Pinned, Check.Usage);
        FinishVerification(Verification, Check.Code);
    }
}

void FAuthClient::FinishVerification(const FPendingVerification& Pending, TAV_EResult Code)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    // Claims go to the game only with a verified token: a forged or expired one names nobody.
    if (Code != TAV_Success)
    {
        TAV_Auth_VerifyIdTokenCallbackInfo Info{};
        Info.ResultCode = Code;
        Info.ClientData = Pending.ClientData;
        PostGameCallback(Pinned, Info, Pending.Callback);
        return;
    }
    const FIdTokenClaims& Claims = Pending.Claims;
    const FExternalAccountClaims& External = Claims.External;
    const bool bExternal = External.AccountType.IsSet();
    // The info struct holds bare pointers into texts owned by Store. Store is therefore moved into
    // the posted callback together with Info; if it ended with this function, the game would read
    // freed strings.
    FAnswerStore Store;
    TAV_Auth_VerifyIdTokenCallbackInfo Info{};
    Info.ResultCode = TAV_Success;
    Info.ClientData = Pending.ClientData;
    Info.ApplicationId = Store.Text(Claims.ApplicationId);
    SetDeploymentClaims(Info, Claims, Store);
    Info.DisplayName = Store.Text(Claims.DisplayName);
    Info.bHasExternalAccountInfo = bExternal ? 1 : 0;
    if (bExternal)
    {
        Info.ExternalAccountIdType = External.AccountType.GetValue();
        Info.ExternalAccountId = Store.Text(ClaimText(External.AccountId));
        Info.ExternalAccountDisplayName = Store.Text(ClaimText(External.DisplayNameOrPlatform));
        Info.Platform = Store.Text(ClaimText(External.PlatformOrDeviceType));
    }
    PostGameCallback(Pinned, Info, Pending.Callback, std::move(Store));
}
} // namespace Vell::Tarnwick
