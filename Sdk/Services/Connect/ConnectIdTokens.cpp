/// \file Product-user id tokens: the copy handed to the game, and the verification of a token another player sent
/// against the TAVAuth service's key set.
#include "Sdk/Services/Connect/ConnectClient.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkAllocator.h"
#include "Core/Platform/PlatformText.h"
#include "Sdk/Platform/SdkStringUtilities.h"
#include "Sdk/Platform/Tasks/TaskManager.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Services/Analytics/UsageMetrics.h"
#include "Sdk/Services/Auth/IdTokenVerification.h"
#include "Sdk/Services/Connect/ConnectTasks.h"


namespace Vell::Tarnwick
{
namespace
{
// A cached key set is trusted for a day; older, it is fetched again before a verification relies on it.
constexpr int64 KeySetTrustTicks = int64(86400) * 10000000;

// UTF-8 with its terminator, for the callback's texts.
TArray<char> TerminatedUtf8(const FWideString& Text)
{
    TArray<char> Out;
    Utf8FromWide(Text, Out);
    if (Out.Num() == 0 || Out[Out.Num() - 1] != '\0')
    {
        Out.Add('\0');
    }
    return Out;
}

const FIdTokenVerifier& ConnectVerifier()
{
    static const FIdTokenVerifier Verifier{&LogTAVConnect, TAV_Connect_InvalidToken};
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
    static const char16_t* const Names[] = {u"vaverazid", u"steam",  u"psn",   u"xbl",    u"discord",
                                            u"gog",       u"nintendo", u"uplay", u"openid", u"apple",
                                            u"google",    u"oculus", u"itchio", u"amazon"};
    for (int32 Index = 0; Index < int32(sizeof(Names) / sizeof(Names[0])); ++Index)
    {
        if (Name.EqualsIgnoreCase(Names[Index]))
        {
            return Index;
        }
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
    {
        bRead = TryReadJsonOptionalString(Act.GetMember(Names[Index]), Fields[Index]);
    }
    if (!bRead)
    {
        TAV_LOG(LogTAVConnect, Warning, u"Failed to deserialize ID Token `act` claim.");
        return;
    }
    if (Fields[0].IsSet())
    {
        Claims.AccountType = ExternalAccountTypeFromIdentityProvider(Fields[0].GetValue());
    }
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
    {
        return Claims;
    }
    Claims.bComplete = true;
    Claims.ProductUserId = Subject.IsEmpty() ? FProductUserId::GetInvalid() : FProductUserId::FromString(Subject);
    return Claims;
}
} // namespace

struct FConnectClient::FPendingVerification
{
    FProductUserId User;
    FJsonWebToken Token;
    FWideString Kid;
    FConnectIdTokenClaims Claims;
    void* ClientData = nullptr;
    TAV_Connect_OnVerifyIdTokenCallback Callback = nullptr;
};

TAV_EResult FConnectClient::CopyIdToken(const TAV_Connect_CopyIdTokenOptions* Options, TAV_Connect_IdToken** OutIdToken)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (CheckApiVersion(u"TAV_Connect_CopyIdToken", Options->ApiVersion, 1, 1, LogTAVConnect) != TAV_Success)
    {
        return TAV_IncompatibleVersion;
    }
    const FProductUserId User{Options->LocalUserId};
    if (Options->LocalUserId == nullptr || !User.IsValid() || OutIdToken == nullptr)
    {
        RecordApiUsage(Pinned, u"ConnectClient", u"TAV_Connect_CopyIdToken", 2);
        return TAV_InvalidParameters;
    }
    *OutIdToken = nullptr;
    const TAV_EResult LoggedIn = CheckConnectUserLoggedIn(Pinned, User);
    if (LoggedIn != TAV_Success)
    {
        RecordApiUsage(Pinned, u"ConnectClient", u"TAV_Connect_CopyIdToken", 2);
        return LoggedIn;
    }
    const TSharedPointer<FConnectAuthToken> Token = FindUserAuthToken(User);
    if (!Token)
    {
        return TAV_NotFound;
    }
    if (!Token->Response.IdToken.IsSet())
    {
        return TAV_Connect_InvalidToken;
    }
    auto* Copy = static_cast<TAV_Connect_IdToken*>(GetSdkAllocator().Allocate(sizeof(TAV_Connect_IdToken), 0));
    if (!Copy)
    {
        return TAV_LimitExceeded;
    }
    Copy->ApiVersion = TAV_CONNECT_IDTOKEN_API_LATEST;
    Copy->ProductUserId = User.Handle;
    Copy->JsonWebToken = WideStringToNewUtf8(Token->Response.IdToken.GetValue());
    *OutIdToken = Copy;
    return TAV_Success;
}

void FConnectClient::VerifyIdToken(const TAV_Connect_VerifyIdTokenOptions* Options, void* ClientData,
                                   TAV_Connect_OnVerifyIdTokenCallback Callback)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
    {
        return;
    }
    const auto Fail = [&Pinned, ClientData, Callback](TAV_EResult Code, int32 Outcome)
    {
        RecordApiUsage(Pinned, u"ConnectClient", u"TAV_Connect_VerifyIdToken", Outcome);
        TAV_Connect_VerifyIdTokenCallbackInfo Info{};
        Info.ResultCode = Code;
        Info.ClientData = ClientData;
        PostGameCallback(Pinned, Info, Callback);
    };
    if (CheckApiVersion(u"TAV_Connect_VerifyIdToken", Options->ApiVersion, 1, 1, LogTAVConnect) != TAV_Success)
    {
        Fail(TAV_IncompatibleVersion, 2);
        return;
    }
    const TAV_Connect_IdToken* IdToken = Options->IdToken;
    if (IdToken == nullptr)
    {
        TAV_LOG(LogTAVConnect, Error,
                u"Invalid parameter TAV_Connect_VerifyIdTokenOptions.IdToken reason: property cannot be null");
        Fail(TAV_InvalidParameters, 2);
        return;
    }
    if (CheckApiVersion(u"TAV_Connect_VerifyIdToken", IdToken->ApiVersion, 1, 1, LogTAVConnect) != TAV_Success)
    {
        Fail(TAV_IncompatibleVersion, 2);
        return;
    }
    if (!FProductUserId{IdToken->ProductUserId}.IsValid())
    {
        TAV_LOG(LogTAVConnect, Error,
                u"Invalid parameter TAV_Connect_VerifyIdTokenOptions.IdToken reason: IdToken property ProductUserId is "
                u"invalid");
        Fail(TAV_InvalidParameters, 2);
        return;
    }
    if (IdToken->JsonWebToken == nullptr || IdToken->JsonWebToken[0] == '\0')
    {
        TAV_LOG(LogTAVConnect, Error,
                u"Invalid parameter TAV_Connect_VerifyIdTokenOptions.IdToken reason: IdToken property JsonWebToken is "
                u"invalid");
        Fail(TAV_InvalidParameters, 2);
        return;
    }
    const FWideString Text = WideFromUtf8(IdToken->JsonWebToken);
    TOptionalValue<FJsonWebToken> Parsed = FJsonWebToken::Create(*Text, Text.Len());
    if (!Parsed.IsSet())
    {
        TAV_LOG(LogTAVConnect, Warning, u"VerifyIdToken: Failed because json web token could not be created");
        Fail(TAV_Connect_InvalidToken, 1);
        return;
    }
    TSharedPointer<FPendingVerification> Pending = MakeShared<FPendingVerification>();
    FTaskManager* Manager = Pinned->GetTaskManager();
    if (!Pending || !Manager)
    {
        Fail(TAV_UnexpectedError, 1);
        return;
    }
    Pending->User = FProductUserId{IdToken->ProductUserId};
    Pending->Token = std::move(Parsed.GetValue());
    Pending->ClientData = ClientData;
    Pending->Callback = Callback;
    const TWeakPointer<FConnectClient> Weak = GetWeakSelf();
    Manager->AddTask(MakeShared<FAwaitSdkConfigTask>(TWeakPointer<FVaveRazidPlatform>(Pinned),
                                                     [Weak, Pending](TAV_EResult Result)
                                                     {
                                                         if (const TSharedPointer<FConnectClient> Self = Weak.Pin())
                                                         {
                                                             Self->VerifyIdTokenContinuation(Pending, Result);
                                                         }
                                                     }));
}

void FConnectClient::VerifyIdTokenContinuation(const TSharedPointer<FPendingVerification>& Pending,
                                               TAV_EResult WaitResult)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
    {
        return;
    }
    FPendingVerification& Verification = *Pending;
    const auto Fail = [this, &Verification](TAV_EResult Code, int32 Outcome)
    {
        RecordApiUsage(Platform.Pin(), u"ConnectClient", u"TAV_Connect_VerifyIdToken", Outcome);
        FinishVerification(Verification, Code);
    };
    if (WaitResult != TAV_Success)
    {
        TAV_LOG(LogTAVConnect, Warning, u"VerifyIdToken: Failed because SDK config did not become ready");
        Fail(WaitResult, 1);
        return;
    }
    if (!CheckIdTokenHeader(ConnectVerifier(), Verification.Token, Pinned->GetBaseURL(u"TAVAuth", u"TokenGrant"),
                            Verification.Kid))
    {
        Fail(TAV_Connect_InvalidToken, 1);
        return;
    }
    Verification.Claims = ReadConnectIdTokenClaims(Verification.Token);
    if (!Verification.Claims.bComplete)
    {
        TAV_LOG(LogTAVConnect, Warning, u"VerifyIdToken: Failed to extract required token claims");
        Fail(TAV_Connect_InvalidToken, 1);
        return;
    }
    if (!Verification.Claims.ProductId.EqualsIgnoreCase(Pinned->GetProductId()))
    {
        TAV_LOG(LogTAVConnect, Warning, u"VerifyIdToken: Product ID mismatch. Expected: '%s' Got: '%s'",
                *Pinned->GetProductId(), *Verification.Claims.ProductId);
        Fail(TAV_Connect_InvalidToken, 2);
        return;
    }
    if (!(Verification.Claims.ProductUserId == Verification.User))
    {
        TAV_LOG(LogTAVConnect, Warning, u"VerifyIdToken: Product User ID mismatch");
        Fail(TAV_Connect_InvalidToken, 2);
        return;
    }
    const bool bFresh =
        KeySetFetchedAt.IsSet() && KeySet.FetchTime.TickCount - KeySetFetchedAt.GetValue() <= KeySetTrustTicks;
    if (bFresh && FindSigningKey(KeySet, Verification.Kid))
    {
        const TAV_EResult Code = VerifySignatureAndExpiry(ConnectVerifier(), KeySet, Verification.Kid, Verification.Token);
        RecordApiResultUsage(Pinned, u"ConnectClient", u"TAV_Connect_VerifyIdToken", Code);
        FinishVerification(Verification, Code);
        return;
    }
    FTaskManager* Manager = Pinned->GetTaskManager();
    if (!CheckRateLimit(u"VerifyIdToken", true) || !Manager)
    {
        Fail(TAV_TooManyRequests, 3);
        return;
    }
    TAV_LOG(LogTAVConnect, Log, u"VerifyIdToken: Key not found in cache, fetching new public keys");
    const TWeakPointer<FConnectClient> Weak = GetWeakSelf();
    Manager->AddTask(MakeShared<FFetchJsonWebKeysTask>(
        TWeakPointer<FVaveRazidPlatform>(Pinned), LogTAVConnect, u"FConnectFetchJwkTask",
        u"FConnectFetchPublicKeysTask",
        [](FVaveRazidPlatform& Target, TWebOperationCompletion<TArray<FJsonWebKey>>&& Completion)
        { return TAVAuthWebApi::FetchPublicKeys(Target, TAVAuthWebApi::FNoParams{}, std::move(Completion)); },
        [Weak, Pending](const TWebResult<FFetchedKeySet>* Result)
        {
            const TSharedPointer<FConnectClient> Self = Weak.Pin();
            if (!Self)
            {
                return;
            }
            TAV_EResult Code = Result->GetResultCode();
            if (Result->IsValue())
            {
                Self->KeySet.Keys = Result->GetValue().Keys;
                Self->KeySet.FetchTime = Result->GetValue().FetchTime;
                Self->KeySetFetchedAt = Self->KeySet.FetchTime.TickCount;
                Code = VerifySignatureAndExpiry(ConnectVerifier(), Self->KeySet, Pending->Kid, Pending->Token);
            }
            RecordApiResultUsage(Self->Platform.Pin(), u"ConnectClient", u"TAV_Connect_VerifyIdToken", Code);
            Self->FinishVerification(*Pending, Code);
        }));
}

void FConnectClient::FinishVerification(const FPendingVerification& Pending, TAV_EResult Code)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
    {
        return;
    }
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
    const auto Utf8 = [](const FWideString& Text) { return TerminatedUtf8(Text); };
    const auto OptionalUtf8 = [](const TOptionalValue<FWideString>& Text)
    { return TerminatedUtf8(Text.IsSet() ? Text.GetValue() : FWideString()); };
    Pinned->EnqueueCallback(
        [Callback = Pending.Callback, ClientData = Pending.ClientData, User = Pending.User.Handle, bExternal,
         Type = bExternal ? Claims.AccountType.GetValue() : 0, AccountId = OptionalUtf8(Claims.AccountId),
         PlatformText = OptionalUtf8(Claims.Platform), DeviceType = OptionalUtf8(Claims.DeviceType),
         ClientId = Utf8(Claims.ClientId), ProductId = Utf8(Claims.ProductId), SandboxId = Utf8(Claims.SandboxId),
         DeploymentId = Utf8(Claims.DeploymentId)]()
        {
            TAV_Connect_VerifyIdTokenCallbackInfo Info{};
            Info.ResultCode = TAV_Success;
            Info.ClientData = ClientData;
            Info.ProductUserId = User;
            Info.bHasExternalAccountInfo = bExternal ? 1 : 0;
            Info.ExternalAccountIdType = Type;
            Info.ExternalAccountId = bExternal ? AccountId.GetData() : nullptr;
            Info.Platform = bExternal ? PlatformText.GetData() : nullptr;
            Info.DeviceType = bExternal ? DeviceType.GetData() : nullptr;
            Info.ClientId = ClientId.GetData();
            Info.ProductId = ProductId.GetData();
            Info.SandboxId = SandboxId.GetData();
            Info.DeploymentId = DeploymentId.GetData();
            Callback(&Info);
        });
}
} // namespace Vell::Tarnwick
