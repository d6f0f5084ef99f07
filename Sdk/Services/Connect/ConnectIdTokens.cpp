/// \file Product-user id tokens: the copy handed to the game, and the verification of a token another player sent
/// against the TAVAuth service's key set.
#include "Core/Platform/GameCalls.h"
#include "Sdk/Services/Connect/ConnectClient.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/Calls/ComponentCallFrame.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/UsageMetrics/UsageMetrics.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Auth/IdTokenVerification.h"
#include "Sdk/Services/Connect/ConnectTasks.h"

namespace Vell::Tarnwick
{
namespace
{
const FIdTokenVerifier& ConnectVerifier()
{
    static const FIdTokenVerifier Verifier{
        &LogTAVConnect,
        TAV_Connect_InvalidToken,
        u"FConnectFetchJwkTask",
        u"FConnectFetchPublicKeysTask",
        [](FVaveRazidPlatform& Target, TWebOperationCompletion<TArray<FJsonWebKey>>&& Completion)
        { return TAVAuthWebApi::FetchPublicKeys(Target, TAVAuthWebApi::FNoParams{}, std::move(Completion)); },
        u"ConnectClient",
        u"TAV_Connect_VerifyIdToken",
        u"TAV_Connect_VerifyIdTokenOptions",
        u"ProductUserId",
        TAV_InvalidParameters,
        u"TAVAuth",
        u"TokenGrant",
        u"VerifyIdToken: Product User ID mismatch",
        &RecordApiUsage<>,
        &RecordApiResultUsage<>};
    return Verifier;
}

struct FConnectIdTokenClaims
{
    bool bComplete = false;
    FWideString ClientId;
    FWideString ProductId;
    FWideString SandboxId;
    FWideString DeploymentId;
    FProductUserId ProductUserId;
    TOptionalValue<int32> AccountType;
    TOptionalValue<FWideString> AccountId;
    TOptionalValue<FWideString> Platform;
    TOptionalValue<FWideString> DeviceType;
};

TOptionalValue<int32> ExternalAccountTypeFromIdentityProvider(const FWideString& Name)
{
    static const char16_t* const Names[] = {u"vaverazid", u"steam",    u"psn",    u"xbl",    u"discord",
                                            u"gog",       u"nintendo", u"uplay",  u"openid", u"apple",
                                            u"google",    u"oculus",   u"itchio", u"amazon"};
    for (int32 Index = 0; Index < int32(sizeof(Names) / sizeof(Names[0])); ++Index)
    {
        if (Name.EqualsIgnoreCase(Names[Index]))
            return Index;
    }
    return {};
}

void ReadActClaim(const FJsonVariant& Payload, FConnectIdTokenClaims& Claims)
{
    const FJsonVariant& Act = Payload.GetMember(u"act");
    if (Act.IsNull())
    {
        TAV_LOG(LogTAVConnect, Verbose, u"ID Token does not contain the `act` claim.");
        return;
    }
    TOptionalValue<FWideString> Fields[4];
    const char16_t* const Names[] = {u"eat", u"eaid", u"pltfm", u"dty"};
    bool bRead = Act.IsObject();
    for (int32 Index = 0; bRead && Index < 4; ++Index)
        bRead = TryReadJsonOptionalString(Act.GetMember(Names[Index]), Fields[Index]);
    if (!bRead)
    {
        TAV_LOG(LogTAVConnect, Warning, u"Failed to deserialize ID Token `act` claim.");
        return;
    }
    if (Fields[0].IsSet())
        Claims.AccountType = ExternalAccountTypeFromIdentityProvider(Fields[0].GetValue());
    Claims.AccountId = Fields[1];
    Claims.Platform = Fields[2];
    Claims.DeviceType = Fields[3];
}

FConnectIdTokenClaims ReadConnectIdTokenClaims(const FJsonWebToken& Token)
{
    FConnectIdTokenClaims Claims;
    const FJsonVariant& Payload = Token.GetPayload();
    ReadActClaim(Payload, Claims);
    FWideString Subject;
    if (!TryGetStringClaim(Payload, u"sub", Subject) || !TryGetStringClaim(Payload, u"aud", Claims.ClientId) ||
        !TryGetStringClaim(Payload, u"pfpid", Claims.ProductId) ||
        !TryGetStringClaim(Payload, u"pfsid", Claims.SandboxId) ||
        !TryGetStringClaim(Payload, u"pfdid", Claims.DeploymentId))
        return Claims;
    Claims.bComplete = true;
    Claims.ProductUserId = Subject.IsEmpty() ? FProductUserId::GetInvalid() : FProductUserId::FromString(Subject);
    return Claims;
}
} // namespace

struct FConnectClient::FPendingVerification : FPendingIdTokenVerification
{
    FProductUserId User;
    FConnectIdTokenClaims Claims;
    void* ClientData = nullptr;
    TGameFunction<TAV_Connect_OnVerifyIdTokenCallback> Callback = nullptr;
};

TAV_EResult FConnectClient::CopyIdToken(const TAV_Connect_CopyIdTokenOptions* Options, TAV_Connect_IdToken** OutIdToken)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TUsageCall<> Call(Platform, UsageComponent, u"TAV_Connect_CopyIdToken");
    if (!Call.CheckVersion(Options->ApiVersion, 1, 1, LogTAVConnect, EUsageOutcome::NotRecorded))
        return TAV_IncompatibleVersion;
    const FProductUserId User{Options->LocalUserId};
    if (Options->LocalUserId == nullptr || !User.IsValid() || OutIdToken == nullptr)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return TAV_InvalidParameters;
    }
    *OutIdToken = nullptr;
    const TAV_EResult LoggedIn = CheckConnectUserLoggedIn(Pinned, User);
    if (LoggedIn != TAV_Success)
    {
        Call.Record(EUsageOutcome::InvalidUsage);
        return LoggedIn;
    }
    const TSharedPointer<FConnectAuthToken> Token = FindUserAuthToken(User);
    if (!Token)
        return TAV_NotFound;
    if (!Token->Response.IdToken.IsSet())
        return TAV_Connect_InvalidToken;
    auto* Copy = static_cast<TAV_Connect_IdToken*>(GetSdkAllocator().Allocate(sizeof(TAV_Connect_IdToken), 0));
    if (!Copy)
        return TAV_LimitExceeded;
    Copy->ApiVersion = TAV_CONNECT_IDTOKEN_API_LATEST;
    Copy->ProductUserId = User.Handle;
    Copy->JsonWebToken = WideStringToNewUtf8(Token->Response.IdToken.GetValue());
    *OutIdToken = Copy;
    return TAV_Success;
}

void FConnectClient::VerifyIdToken(const TAV_Connect_VerifyIdTokenOptions* Options, void* ClientData,
                                   TGameFunction<TAV_Connect_OnVerifyIdTokenCallback> Callback)
{
    const TComponentCall<TAV_Connect_VerifyIdTokenCallbackInfo> Call(
        Platform, UsageComponent, u"TAV_Connect_VerifyIdToken", ClientData, Callback);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Call.PinPlatform();
    if (!Pinned)
        return;
    TSharedPointer<FPendingVerification> Pending = MakeShared<FPendingVerification>();
    const TAV_Connect_IdToken* IdToken = Options->IdToken;
    if (!Pending)
        return Call.Finish(EUsageOutcome::Failure, TAV_UnexpectedError);
    if (!CheckIdTokenEntry(Call, ConnectVerifier(), Options->ApiVersion, IdToken,
                           IdToken && FProductUserId{IdToken->ProductUserId}.IsValid(), Pending->Token))
        return;
    Pending->User = FProductUserId{IdToken->ProductUserId};
    Pending->ClientData = ClientData;
    Pending->Callback = Callback;
    if (!AwaitConfigThenVerify(Pinned, *this, Pending))
        Call.Finish(EUsageOutcome::Failure, TAV_UnexpectedError);
}

void FConnectClient::VerifyIdTokenContinuation(const TSharedPointer<FPendingVerification>& Pending,
                                               TAV_EResult WaitResult)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    FPendingVerification& Verification = *Pending;
    FIdTokenCheck Check =
        CheckIdTokenStart(ConnectVerifier(), *Pinned, WaitResult, Verification.Token, Verification.Kid);
    if (Check.Code == TAV_Success)
    {
        Verification.Claims = ReadConnectIdTokenClaims(Verification.Token);
        Check =
            CheckIdTokenClaims(ConnectVerifier(), *Pinned, Verification.Claims.bComplete, Verification.Claims.ProductId,
                               Verification.Claims.ProductUserId == Verification.User);
    }
    if (Check.Code == TAV_Success && !VerifyWithComponentKeyCache(ConnectVerifier(), Pinned, *this, Pending))
        Check = {TAV_TooManyRequests, EUsageOutcome::Throttled};
    if (Check.Code != TAV_Success)
    {
        ConnectVerifier().RecordUsage(Pinned, Check.Usage);
        FinishVerification(Verification, Check.Code);
    }
}

void FConnectClient::FinishVerification(const FPendingVerification& Pending, TAV_EResult Code)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    // Claims go to the game only with a verified token: a forged or expired one names nobody.
    if (Code != TAV_Success)
    {
        TAV_Connect_VerifyIdTokenCallbackInfo Info{};
        Info.ResultCode = Code;
        Info.ClientData = Pending.ClientData;
        PostGameCallback(Pinned, Info, Pending.Callback);
        return;
    }
    const FConnectIdTokenClaims& Claims = Pending.Claims;
    const bool bExternal = Claims.AccountType.IsSet();
    FAnswerStore Store;
    TAV_Connect_VerifyIdTokenCallbackInfo Info{};
    Info.ResultCode = TAV_Success;
    Info.ClientData = Pending.ClientData;
    Info.ProductUserId = Pending.User.Handle;
    Info.bHasExternalAccountInfo = bExternal ? 1 : 0;
    if (bExternal)
    {
        Info.ExternalAccountIdType = Claims.AccountType.GetValue();
        Info.ExternalAccountId = Store.Text(ClaimText(Claims.AccountId));
        Info.Platform = Store.Text(ClaimText(Claims.Platform));
        Info.DeviceType = Store.Text(ClaimText(Claims.DeviceType));
    }
    SetDeploymentClaims(Info, Claims, Store);
    PostGameCallback(Pinned, Info, Pending.Callback, std::move(Store));
}
} // namespace Vell::Tarnwick
