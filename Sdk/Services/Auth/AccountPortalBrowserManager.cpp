/// \file The account-portal browser manager: portal pages and the desktop service's login page in the overlay's
/// browser, the page's "auth" calls, and the cancel sent to the desktop service when its page is closed.
#include "Sdk/Services/Auth/AccountPortalBrowserManager.h"

#include "Core/Crypto/Pkce.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Text/Guid.h"
#include "Net/Http/HttpService.h"
#include "Net/Http/HttpTransportManager.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/WebApi/Common/WebQueryBuilder.h"
#include "Sdk/WebApi/Runtime/WebApiRuntime.h"
#include "Sdk/WebApi/Runtime/WebOperationBinding.h"
#include "tav_platform.h"

namespace Vell::Tarnwick
{
namespace
{
// The host's browser display: mode 2 with all four option flags.
constexpr FOverlayDisplaySettings PortalDisplay{2, true, true, true, true, {}};
// The desktop service listens on this machine only.
constexpr const char16_t* DesktopServiceHost = u"http://127.0.0.1:";

// Runs logins and desktop code exchanges through web pages shown in the overlay's browser. Login
// and RequestDesktopCrossplayExchangeCode check what they need, then LoadPortalPage creates a
// state object that holds the caller's completion and travels with the browser as its context. The
// attempt ends through that object's Finish, reached from the page's script calls, a browser
// status, a failed load or FinishAll and FinishLoading. Finish closes the browser, takes the
// completion out of the state and calls it, so each attempt is answered once.
FWideString Encode(const FWideString& Value)
{
    return UrlEncodeString(FWebQueryBuilder(u"%20"), Value);
}

// Gives null when the page passed no argument or something other than an object. The readers below
// accept null and report failure, so callers can pass the result straight on.
const FJsBridgeValue* FirstObjectArgument(const FJsBridgeCall& Call)
{
    const FJsBridgeValue* First = Call.Args.Num() > 0 ? Call.Args[0] : nullptr;
    return First && First->GetType() == EJsBridgeType::Object ? First : nullptr;
}

bool ReadStringMember(const FJsBridgeValue* Object, const char* Name, FWideString& Out)
{
    return Object && ReadJsBridgeString(Object->GetMember(Name), Out);
}

// The page's error form: string "errorCode" and "errorMessage" and an integer "numericErrorCode", all present.
struct FPageError
{
    FWideString ErrorCode;
    FWideString ErrorMessage;
    int32 NumericErrorCode = 0;
    TAV_EResult Mapped() const
    {
        // The value 0x7FFFFFFF becomes TAV_UnexpectedError; any other lookup result is passed on
        // as the result code.
        const int32 Result = FWebApiRuntime::LookupBackendError(ErrorCode);
        return Result == 0x7FFFFFFF ? TAV_UnexpectedError : TAV_EResult(Result);
    }
};
bool ReadPageError(const FJsBridgeValue* Object, FPageError& Out)
{
    // Reading stops at the first member that is absent or of the wrong type, so Out may be partly
    // filled when this returns false.
    return Object && ReadStringMember(Object, "errorCode", Out.ErrorCode) &&
           ReadStringMember(Object, "errorMessage", Out.ErrorMessage) &&
           ReadJsBridgeInt32(Object->GetMember("numericErrorCode"), Out.NumericErrorCode);
}

FAccountPortalBrowserStateData* StateOf(FBrowserInstance* Browser)
{
    // Every browser of this manager's own browser manager carries portal state.
    return static_cast<FAccountPortalBrowserStateData*>(GetBrowserContext(Browser));
}

// The page that calls must be the one the manager loaded (same origin), not one it navigated to.
bool IsLoadedPage(const FAccountPortalBrowserStateData& State, const FJsBridgeCall& Call, const char16_t* Function)
{
    // PageOrigin was made with the same function from the URL given to LoadPortalPage, so the two
    // compare in the same form.
    if (OverlayOriginOf(Call.Origin) == State.PageOrigin)
        return true;
    TAV_LOG(LogTAVAuth, Warning, u"FAccountPortalBrowserManager::%s: Call from a page of another origin refused",
            Function);
    return false;
}

// The calling browser's state when it holds a login and the call comes from the loaded page; otherwise null, with
// the answer for the page in Out.
FAccountPortalBrowserStateData* LoginStateOfCall(FBrowserInstance* Instance, const FJsBridgeCall& Call,
                                                 const char16_t* Function, FJsBridgeResult& Out)
{
    FAccountPortalBrowserStateData* State = StateOf(Instance);
    if (!State)
    {
        TAV_LOG(LogTAVAuth, Error, u"FAccountPortalBrowserManager::%s: Browser state data invalid", Function);
    }
    else if (!State->Login.IsSet())
    {
        TAV_LOG(LogTAVAuth, Error,
                u"FAccountPortalBrowserManager::%s: Browser state data does not contain login browser state data",
                Function);
    }
    else if (!IsLoadedPage(*State, Call, Function))
    {
        Out = FJsBridgeResult(TVariantIndex<0>(), TAV_EResult(TAV_AccessDenied));
        return nullptr;
    }
    else
    {
        return State;
    }
    // Both a missing state and a state without a login end here. The foreign-origin case has
    // returned already with its own code.
    Out = FJsBridgeResult(TVariantIndex<0>(), TAV_EResult(TAV_UnexpectedError));
    return nullptr;
}

struct FLoginCancelOperation
{
    static constexpr const char16_t* ServiceName = u"TAVHAuth";
    static constexpr const char16_t* OperationName = u"LoginCancel";
    static constexpr FWebReadNone Response{};
};

FWideString NewCorrelationId()
{
    FHttpTransportManager* Manager = FHttpService::GetManager();
    // Without an HTTP manager a fresh GUID takes the place of the request id, so the attempt still
    // has a correlation id.
    return Manager ? Manager->NewRequestId() : FGuidValue::NewGuid().ToWideString(EGuidTextFormat::Hyphenated);
}
} // namespace

// ---- State data ---------------------------------------------------------------------------------------------------

void FAccountPortalBrowserStateData::Finish(TAV_EResult Result, const TSharedPointer<FVaveRazidPlatform>& Platform,
                                            FBrowserInstance* Browser)
{
    // Closing drops the browser's context, the only other reference to this object.
    const TSharedPointer<FAccountPortalBrowserStateData> Keep = GetWeakSelf().Pin();
    // The browser is closed before the completion runs. A null browser is allowed, for attempts
    // that have no page yet.
    if (Browser)
        Browser->Close(Platform, false);
    if (Login.IsSet())
    {
        TAV_LOG(
            LogTAVAuth, Log,
            u"FAccountPortalBrowserManager::FAccountPortalBrowserStateData::Finish: [Login] Finishing with result: %s",
            *ResultCodeToWideString(Result));
        // The part leaves the state before its completion is called. If the completion leads back
        // into Finish, no login is found and the caller is not answered twice.
        FLoginPart Part = std::move(Login.GetValue());
        Login.Reset();
        // The result has three forms: index 2 carries an error code, index 1 an auth code, and
        // index 0 is a success without a code, as after a scope consent.
        if (Result != TAV_Success)
            Part.Completion(FLoginResult(TVariantIndex<2>(), Result));
        else if (Part.AuthCode.IsSet())
            Part.Completion(FLoginResult(TVariantIndex<1>(), Part.AuthCode.GetValue()));
        else
            Part.Completion(FLoginResult(TVariantIndex<0>()));
        return;
    }
    if (ExchangeCode.IsSet())
    {
        TAV_LOG(LogTAVAuth, Log,
                u"FAccountPortalBrowserManager::FAccountPortalBrowserStateData::Finish: "
                u"[RequestDesktopCrossplayExchangeCode] Finishing with result: %s",
                *ResultCodeToWideString(Result));
        // Only a cancel is reported to the desktop service; a load error or a page error is not.
        // It must come before the move below, because SendCancelRequest reads the part from
        // ExchangeCode.
        if (Result == TAV_Canceled)
            SendCancelRequest(Platform);
        FExchangeCodePart Part = std::move(ExchangeCode.GetValue());
        ExchangeCode.Reset();
        // The verifier goes out together with the code, since under PKCE a code bound to a
        // challenge is redeemed with the matching verifier.
        if (Result == TAV_Success)
            Part.Completion(FRequestDesktopCrossplayExchangeCodeResult(FDesktopCrossplayExchangeCode{
                Part.SessionGuid, Part.CodeVerifier,
                Part.ExchangeCode.IsSet() ? Part.ExchangeCode.GetValue() : FWideString(), Part.CorrelationId}));
        else
            Part.Completion(FRequestDesktopCrossplayExchangeCodeResult(TVariantIndex<1>(), Result));
        return;
    }
    // Reached when the state holds neither part, for example on a second Finish; there is no
    // completion left to call.
    TAV_LOG(LogTAVAuth, Error,
            u"FAccountPortalBrowserManager::FAccountPortalBrowserStateData::Finish: Called with unknown browser state "
            u"data with result: %s",
            *ResultCodeToWideString(Result));
}

void FAccountPortalBrowserStateData::SendCancelRequest(const TSharedPointer<FVaveRazidPlatform>& Platform) const
{
    // ExchangeCode must be set here; Finish calls this only inside its exchange-code branch.
    const FExchangeCodePart& Part = ExchangeCode.GetValue();
    const TSharedPointer<FHttpRequestInterface> Request =
        Platform
            ? Platform->CreateRetryHttpRequest(FLoginCancelOperation::ServiceName, FLoginCancelOperation::OperationName)
            : TSharedPointer<FHttpRequestInterface>();
    // Without a platform or a request the cancel is skipped silently, and Finish still answers its
    // caller.
    if (!Request)
        return;
    TAV_LOG(
        LogTAVAuth, Log,
        u"FAccountPortalBrowserManager::FAccountPortalBrowserStateData::Finish: [RequestDesktopCrossplayExchangeCode] "
        u"Sending cancel request for attempt: %s",
        *Part.AttemptId);
    // The port, guid and attempt id are those of the login URL, kept in the part for this purpose.
    // The port is plain digits and needs no encoding.
    Request->SetURL(FWideString(DesktopServiceHost) + Part.ServicePort + u"/api/auth/login/cancel?guid=" +
                    Encode(Part.SessionGuid) + u"&attempt_id=" + Encode(Part.AttemptId));
    Request->SetVerb(u"GET");
    // The completion captures nothing and only logs, so the state object may be gone by the time
    // the answer arrives. The caller's result does not depend on it.
    BindWebOperation<FLoginCancelOperation>(
        Request, TWeakPointer<FVaveRazidPlatform>(Platform),
        TWebOperationCompletion<FWebNoModel>(
            [](TWebResult<FWebNoModel>& Outcome)
            {
                const TAV_EResult Code = Outcome.GetResultCode();
                // A will-retry outcome is not final, so nothing is logged until the real one
                // comes.
                if (Code == TAV_OperationWillRetry)
                    return;
                if (Code == TAV_Success)
                    TAV_LOG(LogTAVAuth, Log,
                            u"FAccountPortalBrowserManager::FAccountPortalBrowserStateData::Finish: "
                            u"[RequestDesktopCrossplayExchangeCode] Cancel succeeded");
                else
                    TAV_LOG(LogTAVAuth, Error,
                            u"FAccountPortalBrowserManager::FAccountPortalBrowserStateData::Finish: "
                            u"[RequestDesktopCrossplayExchangeCode] Cancel failed: %s",
                            *ResultCodeToWideString(Code));
            }),
        FWebOperationProgress());
    Request->ProcessRequest();
}

// ---- Manager ------------------------------------------------------------------------------------------------------

FAccountPortalBrowserManager::FAccountPortalBrowserManager() : Browser(MakeShared<FBrowserManager>()) {}

TAV_EResult FAccountPortalBrowserManager::Init(const TSharedPointer<FVaveRazidPlatform>& InPlatform)
{
    Platform = InPlatform;
    // Every failure in Init returns TAV_NotConfigured; where a more exact code exists, it goes to
    // the log only.
    if (!InPlatform || !Browser || InPlatform->HasAnyFlag(TAV_PF_LOADING_IN_EDITOR | TAV_PF_DISABLE_OVERLAY))
        return TAV_NotConfigured;
    if (!FBrowserManager::HasOverlay(InPlatform))
    {
        TAV_LOG(LogTAVAuth, Warning, u"FAccountPortalBrowserManager::Init: Failed to get overlay");
        return TAV_NotConfigured;
    }
    // The bound functions are stored in the browser manager that this object owns. A strong
    // pointer in them would form a cycle and keep both alive.
    const TWeakPointer<FAccountPortalBrowserManager> Weak = GetWeakSelf();
    auto Bind = [Weak](void (FAccountPortalBrowserManager::*Handler)(FJsBridgeResult&,
                                                                     const TSharedPointer<FVaveRazidPlatform>&,
                                                                     FBrowserInstance*, const FJsBridgeCall&))
    {
        // Wraps a member function so that it runs only while the manager can be pinned; the pin
        // also keeps the manager alive for the length of the call. Once the manager is gone the
        // page gets TAV_UnexpectedError.
        return FJsBridgeFunction(
            [Weak, Handler](FJsBridgeResult& Out, const TSharedPointer<FVaveRazidPlatform>& Pinned,
                            FBrowserInstance* Instance, const FJsBridgeCall& Call)
            {
                if (const TSharedPointer<FAccountPortalBrowserManager> Self = Weak.Pin())
                    ((*Self).*Handler)(Out, Pinned, Instance, Call);
                else
                    Out = FJsBridgeResult(TVariantIndex<0>(), TAV_EResult(TAV_UnexpectedError));
            });
    };
    FJsBridgeObject Auth;
    Auth.Add(u"completeScopeConsentLogin", Bind(&FAccountPortalBrowserManager::CompleteScopeConsentLogin));
    Auth.Add(u"completeAuthCodeLogin", Bind(&FAccountPortalBrowserManager::CompleteAuthCodeLogin));
    Auth.Add(u"completeLogin", Bind(&FAccountPortalBrowserManager::CompleteLogin));
    TAV_EResult Result = Browser->BindObject(FWideString(u"auth"), std::move(Auth));
    if (Result != TAV_Success)
    {
        TAV_LOG(LogTAVAuth, Warning, u"FAccountPortalBrowserManager::Init: Failed to add javascript class: %s",
                *ResultCodeToWideString(Result));
        return TAV_NotConfigured;
    }
    // Registration follows the binding of the auth object and is not tried when that binding
    // failed.
    Result = Browser->RegisterBindings(InPlatform, FBrowserManager::GetOverlay(InPlatform));
    if (Result != TAV_Success)
    {
        TAV_LOG(LogTAVAuth, Warning, u"FAccountPortalBrowserManager::Init: Failed to register overlay: %s",
                *ResultCodeToWideString(Result));
        return TAV_NotConfigured;
    }
    return TAV_Success;
}

void FAccountPortalBrowserManager::LoadPortalPage(const FWideString& Url, const char16_t* Operation,
                                                  TCallable<void(FAccountPortalBrowserStateData&)>&& MakePart)
{
    // Made before the load, so that a page that never loads still ends (its bound, or shutdown).
    const TSharedPointer<FAccountPortalBrowserStateData> Page = MakeShared<FAccountPortalBrowserStateData>();
    // MakePart is called once and before this function returns, which is why callers can pass
    // lambdas that move their completion into the state.
    MakePart(*Page);
    // The origin must be in place before the load starts, since IsLoadedPage tests the page's
    // calls against it.
    Page->PageOrigin = OverlayOriginOf(Url);
    Browser->LoadURL(
        Url, {}, {}, PortalDisplay,
        [Operation](const TSharedPointer<FVaveRazidPlatform>& Pinned, FBrowserInstance* Instance, int32 Status)
        {
            TAV_LOG(LogTAVAuth, Log, u"FAccountPortalBrowserManager::%s: Status: %d", Operation, Status);
            FAccountPortalBrowserStateData* State = StateOf(Instance);
            const EBrowserStatus Reported = EBrowserStatus(Status);
            // The start and end of a page load are progress only. Any other status ends the
            // attempt, including ones this code does not know.
            if (!State || Reported == EBrowserStatus::BeginLoad || Reported == EBrowserStatus::EndLoad)
                return;
            // A page that the user closes reports Closed and so becomes TAV_Canceled, which for a
            // code exchange also makes Finish send the cancel request.
            const TAV_EResult Result = Reported == EBrowserStatus::LoadError ? TAV_Auth_AccountPortalLoadError
                                       : Reported == EBrowserStatus::Closed  ? TAV_Canceled
                                                                             : TAV_UnexpectedError;
            State->Finish(Result, Pinned, Instance);
        },
        [Operation, Weak = TWeakPointer<FAccountPortalBrowserStateData>(Page)](
            const TSharedPointer<FVaveRazidPlatform>& Pinned, FBrowserInstance* Instance, int32* LoadResult)
        {
            // A missing load result counts as NotReady and so takes the failure path below.
            const int32 Load = LoadResult ? *LoadResult : int32(EBrowserLoadResult::NotReady);
            TAV_LOG(LogTAVAuth, Log, u"FAccountPortalBrowserManager::%s: Load: %d", Operation, Load);
            const TSharedPointer<FAccountPortalBrowserStateData> Loaded = Weak.Pin();
            if (!Loaded || Loaded->IsFinished())
            {
                // Finished while it loaded (shutdown): the page it brought only goes.
                if (Instance && Load == EBrowserLoadResult::Loaded)
                    Instance->Close(Pinned, false);
                return;
            }
            // The id lets FinishAll find this browser again and close it.
            if (Instance)
                Loaded->BrowserId = Instance->BrowserId;
            // A failed load may come without an instance, which Finish accepts.
            if (Load != EBrowserLoadResult::Loaded)
                Loaded->Finish(TAV_Auth_AccountPortalLoadError, Pinned, Instance);
        },
        LoadTimeoutSeconds, Page);
}

void FAccountPortalBrowserManager::Login(const FWideString& Url, FLoginCompletion&& Completion)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    // On failure the completion is called before Login returns, so callers must be ready for an
    // immediate answer.
    if (!Pinned || !FBrowserManager::HasOverlay(Pinned))
    {
        TAV_LOG(LogTAVAuth, Error, u"FAccountPortalBrowserManager::Login: Failed to get overlay");
        Completion(FLoginResult(TVariantIndex<2>(), TAV_EResult(TAV_NotConfigured)));
        return;
    }
    TAV_LOG(LogTAVAuth, Verbose, u"FAccountPortalBrowserManager::Login: Formed overlay request: %s", u"<Redacted>");
    LoadPortalPage(Url, u"Login",
                   [Completion = std::move(Completion)](FAccountPortalBrowserStateData& State) mutable {
                       // The auth code starts unset; CompleteAuthCodeLogin or CompleteLogin fills
                       // it in before finishing.
                       State.Login = FAccountPortalBrowserStateData::FLoginPart{{}, std::move(Completion)};
                   });
}

void FAccountPortalBrowserManager::RequestDesktopCrossplayExchangeCode(
    const FDesktopCrossplayExchangeCodeRequest& Request, FExchangeCodeCompletion&& Completion)
{
    constexpr const char16_t* Prefix = u"FAccountPortalBrowserManager::RequestDesktopCrossplayExchangeCode";
    // Fail refers to Completion by reference, so it may be used only until Completion is moved
    // into the LoadPortalPage call below.
    auto Fail = [&Completion](TAV_EResult Code)
    { Completion(FRequestDesktopCrossplayExchangeCodeResult(TVariantIndex<1>(), Code)); };
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned || !FBrowserManager::HasOverlay(Pinned))
    {
        TAV_LOG(LogTAVAuth, Error, u"%s: Failed to get overlay", Prefix);
        return Fail(TAV_NotConfigured);
    }
    const TSharedPointer<FWindowsDesktopCrossplay> Service = Pinned->GetDesktopCrossplayService();
    if (!Service)
    {
        TAV_LOG(LogTAVAuth, Error, u"%s: Failed to ensure required TAV Redistributable", Prefix);
        return Fail(TAV_NotConfigured);
    }
    uint32 Port = 0;
    // The port and the session guid are both needed for the login URL, so lacking either one ends
    // the request before a page is opened.
    if (!Service->GetServicePort(Port))
    {
        TAV_LOG(LogTAVAuth, Error, u"%s: Failed to get service port", Prefix);
        return Fail(TAV_NotConfigured);
    }
    FWideString SessionGuid;
    if (!Service->GetSessionGuid(SessionGuid))
    {
        TAV_LOG(LogTAVAuth, Error, u"%s: Failed to get session guid", Prefix);
        return Fail(TAV_NotConfigured);
    }
    // The port is kept as text because both the login URL and a later cancel URL are built from
    // it.
    const FWideString PortText = FWideString::Sprintf(u"%u", Port);
    const FWideString CorrelationId = NewCorrelationId();
    const FPkcePair Pkce = GeneratePkceVerifierAndChallenge(nullptr, 0);
    // An empty verifier means that no PKCE pair was made. The request stops here, because the
    // exchange could not be completed without one.
    if (Pkce.CodeVerifier.IsEmpty())
        return Fail(TAV_UnexpectedError);
    // Each call makes its own attempt id, so two attempts under the same session guid can be told
    // apart.
    const FWideString AttemptId = FGuidValue::NewGuid().ToWideString(EGuidTextFormat::Hyphenated).ToLowerAscii();
    const FWideString Locale = Pinned->GetActiveLocaleCodeText(FVellAccountId::GetInvalid());

    // Only the challenge goes into the URL. The verifier stays in the state and is handed to the
    // caller on success.
    FWideString Url = FWideString(DesktopServiceHost) + PortText + u"/api/auth/login?guid=" + Encode(SessionGuid) +
                      u"&client_id=" + Encode(Pinned->GetClientId()) + u"&deployment_id=" +
                      Encode(Pinned->GetDeploymentId()) + u"&correlation_id=" + Encode(CorrelationId) +
                      u"&code_challenge=" + Encode(Pkce.CodeChallenge) + u"&code_challenge_method=S256" +
                      u"&attempt_id=" + Encode(AttemptId);
    // The type name is appended without encoding, as ExternalAuthTypeName returns only fixed names
    // of letters and underscores. The token is arbitrary text and is encoded.
    if (Request.ExternalCredentialType.IsSet())
        Url += FWideString(u"&external_auth_type=") + ExternalAuthTypeName(Request.ExternalCredentialType.GetValue());
    if (Request.ExternalAuthToken.IsSet())
        Url += u"&external_auth_token=" + Encode(Request.ExternalAuthToken.GetValue());
    // An empty locale leaves the lang parameter out instead of sending it blank.
    if (!Locale.IsEmpty())
        Url += u"&lang=" + Encode(Locale);

    // The URL contains the session guid and possibly an external auth token, so logging it would
    // expose both. The attempt id is logged separately for tracing.
    TAV_LOG(LogTAVAuth, Log, u"%s: Formed overlay request: %s", Prefix, u"<Redacted>");
    TAV_LOG(LogTAVAuth, Log, u"%s: Attempt: %s", Prefix, *AttemptId);
    // The state keeps what a later step needs: the port, guid and attempt id for a cancel, and the
    // guid, verifier and correlation id for the caller's result.
    LoadPortalPage(Url, u"RequestDesktopCrossplayExchangeCode",
                   [Completion = std::move(Completion), CorrelationId, PortText, SessionGuid,
                    Verifier = Pkce.CodeVerifier, AttemptId](FAccountPortalBrowserStateData& State) mutable
                   {
                       State.ExchangeCode = FAccountPortalBrowserStateData::FExchangeCodePart{
                           CorrelationId, PortText, SessionGuid, Verifier, AttemptId, {}, std::move(Completion)};
                   });
}

void FAccountPortalBrowserManager::FinishAll(TAV_EResult Result)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    // The loop runs over a copy, because Finish closes browsers and so drops their contexts while
    // it is still going.
    for (const TWeakPointer<FBrowserContext>& Context : Browser->CopyBrowserContexts())
    {
        const TSharedPointer<FBrowserContext> Held = Context.Pin();
        if (!Held)
            continue;
        auto& State = static_cast<FAccountPortalBrowserStateData&>(*Held);
        // Without a browser id, or when the browser is no longer found, Finish gets null and
        // answers the caller without closing a page.
        FBrowserInstance* Instance =
            State.BrowserId.IsSet() ? Browser->FindBrowser(State.BrowserId.GetValue()) : nullptr;
        State.Finish(Result, Pinned, Instance);
    }
}

void FAccountPortalBrowserManager::FinishLoading(TAV_EResult Result)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    for (const TWeakPointer<FBrowserContext>& Context : Browser->CopyLoadingContexts())
    {
        const TSharedPointer<FBrowserContext> Held = Context.Pin();
        auto* State = static_cast<FAccountPortalBrowserStateData*>(Held.Get());
        // A state that has already finished can still be listed while its load is running, and
        // finishing it again would reach the error path. The null browser is enough here: if the
        // page does arrive later, the load callback in LoadPortalPage closes it.
        if (State && !State->IsFinished())
            State->Finish(Result, Pinned, nullptr);
    }
}

void FAccountPortalBrowserManager::Tick(float DeltaSeconds)
{
    Browser->TickLoads(DeltaSeconds);
}

// ---- Page functions -----------------------------------------------------------------------------------------------

void FAccountPortalBrowserManager::CompleteScopeConsentLogin(FJsBridgeResult& Out,
                                                             const TSharedPointer<FVaveRazidPlatform>& Pinned,
                                                             FBrowserInstance* Instance, const FJsBridgeCall& Call)
{
    TAV_LOG(LogTAVAuth, Log, u"FAccountPortalBrowserManager::completeScopeConsentLogin: Received");
    FAccountPortalBrowserStateData* State = LoginStateOfCall(Instance, Call, u"completeScopeConsentLogin", Out);
    if (!State)
        return;
    // No auth code was stored, so the caller receives the plain success form. State may be
    // destroyed once Finish returns and must not be used after it.
    State->Finish(TAV_Success, Pinned, Instance);
    Out = FJsBridgeResult(TVariantIndex<1>());
}

void FAccountPortalBrowserManager::CompleteAuthCodeLogin(FJsBridgeResult& Out,
                                                         const TSharedPointer<FVaveRazidPlatform>& Pinned,
                                                         FBrowserInstance* Instance, const FJsBridgeCall& Call)
{
    TAV_LOG(LogTAVAuth, Log, u"FAccountPortalBrowserManager::completeAuthCodeLogin: Received");
    FAccountPortalBrowserStateData* State = LoginStateOfCall(Instance, Call, u"completeAuthCodeLogin", Out);
    if (!State)
        return;
    FWideString Code;
    // A bad argument is answered with TAV_InvalidParameters but leaves the login pending, so the
    // page can call again.
    if (!ReadStringMember(FirstObjectArgument(Call), "authCode", Code))
    {
        TAV_LOG(LogTAVAuth, Error,
                u"FAccountPortalBrowserManager::completeAuthCodeLogin: Web page called function with invalid "
                u"parameters: {authCode} expected");
        Out = FJsBridgeResult(TVariantIndex<0>(), TAV_EResult(TAV_InvalidParameters));
        return;
    }
    TAV_LOG(LogTAVAuth, Log, u"FAccountPortalBrowserManager::completeAuthCodeLogin: Received auth code");
    // The code has to be stored before Finish, which moves the login part out and chooses the
    // result form by whether a code is set.
    State->Login.GetValue().AuthCode = std::move(Code);
    State->Finish(TAV_Success, Pinned, Instance);
    Out = FJsBridgeResult(TVariantIndex<1>());
}

void FAccountPortalBrowserManager::CompleteLogin(FJsBridgeResult& Out, const TSharedPointer<FVaveRazidPlatform>& Pinned,
                                                 FBrowserInstance* Instance, const FJsBridgeCall& Call)
{
    TAV_LOG(LogTAVAuth, Log, u"FAccountPortalBrowserManager::completeLogin: Received");
    FAccountPortalBrowserStateData* State = StateOf(Instance);
    // This function serves both kinds of attempt, so it does its own checks; LoginStateOfCall
    // would refuse a code exchange.
    if (!State || (!State->Login.IsSet() && !State->ExchangeCode.IsSet()))
    {
        Out = FJsBridgeResult(TVariantIndex<0>(), TAV_EResult(TAV_UnexpectedError));
        return;
    }
    if (!IsLoadedPage(*State, Call, u"completeLogin"))
    {
        Out = FJsBridgeResult(TVariantIndex<0>(), TAV_EResult(TAV_AccessDenied));
        return;
    }
    const FJsBridgeValue* Argument = FirstObjectArgument(Call);
    FPageError Error;
    FWideString Code;
    // Success is the answer unless the last branch below replaces it. A page that properly reports
    // an error therefore still has its call accepted, while the caller gets the mapped error.
    Out = FJsBridgeResult(TVariantIndex<1>());
    if (State->Login.IsSet())
    {
        // For a login the error form is tested first, so an argument with both a complete error
        // and an authCode ends as an error.
        if (ReadPageError(Argument, Error))
        {
            const TAV_EResult Mapped = Error.Mapped();
            TAV_LOG(LogTAVAuth, Error,
                    u"FAccountPortalBrowserManager::completeLogin: [Login] Result=[%s], NumericErrorCode=[%d], "
                    u"ErrorCode=[%s]: %s",
                    *ResultCodeToWideString(Mapped), Error.NumericErrorCode, *Error.ErrorCode, *Error.ErrorMessage);
            State->Finish(Mapped, Pinned, Instance);
        }
        else if (ReadStringMember(Argument, "authCode", Code))
        {
            TAV_LOG(LogTAVAuth, Log, u"FAccountPortalBrowserManager::completeLogin: [Login] Received auth code");
            State->Login.GetValue().AuthCode = std::move(Code);
            State->Finish(TAV_Success, Pinned, Instance);
        }
        else
        {
            TAV_LOG(LogTAVAuth, Log, u"FAccountPortalBrowserManager::completeLogin: [Login] Successfully completed");
            // With neither a complete error form nor an auth code, the login ends as a success
            // without a code.
            State->Finish(TAV_Success, Pinned, Instance);
        }
        return;
    }
    // Here the order is the reverse of the login case: an exchange code wins even if error members
    // are present too.
    if (ReadStringMember(Argument, "exchangeCode", Code))
    {
        TAV_LOG(LogTAVAuth, Log,
                u"FAccountPortalBrowserManager::completeLogin: [RequestDesktopCrossplayExchangeCode] Successfully "
                u"received exchange code");
        // Stored before Finish for the same reason as the auth code: Finish copies it from the
        // part into the caller's result.
        State->ExchangeCode.GetValue().ExchangeCode = std::move(Code);
        State->Finish(TAV_Success, Pinned, Instance);
    }
    else if (ReadPageError(Argument, Error))
    {
        const TAV_EResult Mapped = Error.Mapped();
        // The correlation id is read for the log before Finish, which takes the part out of the
        // state.
        TAV_LOG(LogTAVAuth, Error,
                u"FAccountPortalBrowserManager::completeLogin: [RequestDesktopCrossplayExchangeCode] Result=[%s], "
                u"NumericErrorCode=[%d], ErrorCode=[%s], CorrId=[%s]: %s",
                *ResultCodeToWideString(Mapped), Error.NumericErrorCode, *Error.ErrorCode,
                *State->ExchangeCode.GetValue().CorrelationId, *Error.ErrorMessage);
        State->Finish(Mapped, Pinned, Instance);
    }
    else
    {
        TAV_LOG(LogTAVAuth, Error,
                u"FAccountPortalBrowserManager::completeLogin: [RequestDesktopCrossplayExchangeCode] Called with "
                u"incorrect argument data");
        // Unlike a bad argument in CompleteAuthCodeLogin, this ends the attempt. The code is not
        // TAV_Canceled, so no cancel request goes to the desktop service.
        State->Finish(TAV_UnexpectedError, Pinned, Instance);
        Out = FJsBridgeResult(TVariantIndex<0>(), TAV_EResult(TAV_InvalidParameters));
    }
}

// ---- Helpers ------------------------------------------------------------------------------------------------------

const char16_t* FAccountPortalBrowserManager::ExternalAuthTypeName(int32 ExternalCredentialType)
{
    // Numbers without a case of their own share the default: 3 gives xbl_xtoken, while 4 gives
    // steam_session_ticket. A new credential type therefore needs its own case to be sent under
    // another name.
    switch (ExternalCredentialType)
    {
    case 2:
        return u"psnToken";
    case 3:
        return u"xbl_xtoken";
    case 6:
        return u"nintendo_id_token";
    case 7:
        return u"nsa_id_token";
    default:
        return u"steam_session_ticket";
    }
}
} // namespace Vell::Tarnwick
