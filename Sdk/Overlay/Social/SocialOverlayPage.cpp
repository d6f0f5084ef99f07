/// \file The social overlay page protocol: the "social" object's nine functions, the page's feature request, the
/// answer to its intents and the state push with its script.
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Version/LibraryVersion.h"
#include "Sdk/Overlay/Model/SocialOverlayStatePush.h"
#include "Sdk/Overlay/Social/SocialOverlayDocumentAccess.h"
#include "Sdk/Overlay/Social/SocialOverlayJavascript.h"
#include "Sdk/Platform/IntegratedPlatformProvider.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Platform/WindowsPlatformServices.h"
#include "Sdk/WebApi/Runtime/WebApiRuntime.h"

namespace Vell::Tarnwick
{
namespace
{
using FHostWeak = TWeakPointer<FSocialOverlayJavascript>;

// Builds the failure form of a bridge answer. Index 0 of the result variant carries a code, index
// 1 a list of return values and index 2 the promise of a later answer. The three are told apart by
// index alone, so the numbers here and in the helpers below must stay in step with
// FJsBridgeResult.
FJsBridgeResult SocialError(TAV_EResult Code)
{
    return FJsBridgeResult(TVariantIndex<0>(), Code);
}

// Wraps one value as a list of one, since index 1 holds a list. An array value is still a single
// return value: getFeatures with two names answers one array of two strings, not two values.
FJsBridgeResult SocialValues(FJsBridgeOwnedValue&& Value)
{
    TArray<FJsBridgeOwnedValue> Values;
    Values.Add(std::move(Value));
    return FJsBridgeResult(TVariantIndex<1>(), std::move(Values));
}

// Success with an empty list, for functions that have nothing to return. The page can tell it from
// SocialError because the variant index differs.
FJsBridgeResult SocialNoValues()
{
    return FJsBridgeResult(TVariantIndex<1>(), TArray<FJsBridgeOwnedValue>());
}

// Gives null for an argument the page did not pass, so that a missing argument and a null entry
// take the same path in the callers. Index is not checked below zero and must not be negative.
const FJsBridgeValue* SocialArgument(const FJsBridgeCall& Call, int32 Index)
{
    return Index < Call.Args.Num() ? Call.Args[Index] : nullptr;
}

// Accepts an array whose elements all read as strings; one bad element fails the whole list. An
// empty array succeeds with an empty Out.
bool ReadSocialStringList(const FJsBridgeValue* Value, TArray<FWideString>& Out)
{
    if (Value == nullptr || Value->GetType() != EJsBridgeType::Array)
        return false;
    // Cleared after the type check, so a value that is no array leaves Out as it was. A failure
    // further on leaves the strings read so far in Out: with a bad third element it holds two.
    // Callers must drop Out on false.
    Out.Reset();
    for (uint32 Index = 0; Index < Value->GetLength(); ++Index)
    {
        FWideString Text;
        if (!ReadJsBridgeString(Value->GetElement(Index), Text))
            return false;
        Out.Add(std::move(Text));
    }
    return true;
}

// The cast is unchecked: it holds only for browsers whose context was created as
// FSocialOverlayBrowserState. The result is a plain pointer that owns nothing, so it must not be
// kept beyond the call that asked for it.
FSocialOverlayBrowserState* SocialStateOf(FBrowserInstance* Browser)
{
    return static_cast<FSocialOverlayBrowserState*>(GetBrowserContext(Browser));
}

// The version object is read from the platform once per host: the page sees the values of its first call.
struct FSocialVersionCache
{
    // Tells a built object from a default one, since Object itself gives no sign of having been
    // filled.
    bool bBuilt = false;
    FJsBridgeOwnedValue Object;
};

// Every key is written even without a platform. The product and integrated platform entries are
// then empty strings and an empty array, so page script can read them without testing for missing
// members.
FJsBridgeOwnedValue MakeSocialVersionObject(const FVaveRazidPlatform* Platform)
{
    FJsBridgeOwnedValue::FMemberMap Members;
    Members.Add(FWideString(u"version"), FJsBridgeOwnedValue(TAV_VERSION_NUMBER_WIDE_TEXT));
    Members.Add(FWideString(u"changelist"), FJsBridgeOwnedValue(TAV_CHANGELIST_WIDE_TEXT));
    Members.Add(FWideString(u"platform"), FJsBridgeOwnedValue(u"Windows"));
    Members.Add(FWideString(u"osVersion"), FJsBridgeOwnedValue(GetOperatingSystemVersion()));
    Members.Add(FWideString(u"productId"), FJsBridgeOwnedValue(Platform ? Platform->GetProductId() : FWideString()));
    Members.Add(FWideString(u"productName"),
                FJsBridgeOwnedValue(Platform ? Platform->GetProductName() : FWideString()));
    Members.Add(FWideString(u"productVersion"),
                FJsBridgeOwnedValue(Platform ? Platform->GetProductVersion() : FWideString()));
    // Stays empty both without a platform and with a platform that has no preferred type; the page
    // cannot tell the two apart.
    FWideString Preferred;
    TArray<FJsBridgeOwnedValue> Integrated;
    if (Platform)
    {
        const TOptionalValue<FInternedName> Type = Platform->GetPreferredPlatformType();
        if (Type.IsSet())
            Preferred = Type.GetValue().ToWideString();
        for (const TSharedPointer<Vell::Tarnwick::IIntegratedPlatform>& Provider : Platform->GetIntegratedPlatforms())
        {
            // Null providers are skipped, so the array can be shorter than the platform's list and
            // its positions do not match that list.
            if (Provider)
                Integrated.Add(FJsBridgeOwnedValue(Provider->GetPlatformType().ToWideString()));
        }
    }
    Members.Add(FWideString(u"preferredIntegratedPlatform"), FJsBridgeOwnedValue(Preferred));
    Members.Add(FWideString(u"integratedPlatforms"), FJsBridgeOwnedValue::FromArray(std::move(Integrated)));
    return FJsBridgeOwnedValue::FromObject(std::move(Members));
}

// Three codes count as interim: the operation goes on and its callback is expected again.
// Everything else is final, failures included.
bool IsSocialOperationComplete(TAV_EResult Result)
{
    return Result != TAV_OperationWillRetry && Result != TAV_Auth_PinGrantCode && Result != TAV_Auth_MFARequired;
}

// What answering an intent needs of the host: its registry and the user's intent-status document.
class FSocialIntentHostAdapter final : public ISocialOverlayIntentHost
{
public:
    // Keeps a plain reference to the host, so an adapter must not outlive the call it serves.
    // HandleSendIntent makes one on the stack for each intent.
    FSocialIntentHostAdapter(FSocialOverlayJavascript& InHost, bool bInKnownUser)
        : Host(InHost), bKnownUser(bInKnownUser)
    {
    }
    // Pins the platform just for this lookup. An empty pointer means the platform is gone, and the
    // code that answers the intent has to cope with that.
    TSharedPointer<FNotificationRegistry> GetIntentRegistry() override
    {
        const TSharedPointer<FVaveRazidPlatform> Pinned = Host.PinPlatform();
        return Pinned ? Pinned->GetSharedLookupObject() : TSharedPointer<FNotificationRegistry>();
    }
    // The pointer leads into the host's own document map, so it must be used before that map
    // changes. Null stands for an unknown account, a user without documents and an id without a
    // status alike.
    const FIntentStatus* FindIntentStatus(FVellAccountId LocalUser, const FWideString& CorrelationId) override
    {
        const FSocialOverlayUserContext* Context = bKnownUser ? Host.FindUserDocuments(LocalUser) : nullptr;
        return Context ? Context->Documents.IntentStatuses.Find(CorrelationId) : nullptr;
    }
    void PublishIntentStatus(FVellAccountId LocalUser, const FWideString& CorrelationId,
                             const FIntentStatus& Status) override
    {
        // The status is queued, not stored here, so FindIntentStatus still returns the earlier one
        // until the queued callback has run. Without a known user and a context there is nothing
        // to attach it to, and it is dropped.
        if (bKnownUser && Host.FindUserContext(LocalUser))
            Host.PostIntentStatus(LocalUser, CorrelationId, Status);
    }

private:
    FSocialOverlayJavascript& Host;
    bool bKnownUser;
};
} // namespace

// ---- Browser state --------------------------------------------------------------------------------------------------

void FSocialOverlayBrowserState::SetLoadResult(TAV_EResult Result)
{
    // The first result wins and is the one the continuations receive. A later call with the same
    // code does nothing, and one with a different code is logged without replacing the first.
    if (!LoadResult.IsSet())
    {
        // Must be stored before FirePending, which does nothing while LoadResult is unset.
        LoadResult = int32(Result);
        FirePending();
        return;
    }
    if (LoadResult.GetValue() != int32(Result))
    {
        TAV_LOG(LogTAVUI, Warning,
                u"Social Overlay: LoadComplete called with new result code: existing '%s'; new '%s'.",
                *ResultCodeToWideString(TAV_EResult(LoadResult.GetValue())), *ResultCodeToWideString(Result));
    }
}

// Adds a continuation without running it, even when a result is already stored; FirePending is the
// step that runs them. Several continuations share the one PendingCompletion slot.
void FSocialOverlayBrowserState::AddLoadContinuation(FLoadContinuation&& Continuation)
{
    if (!PendingCompletion.IsBound())
    {
        PendingCompletion = std::move(Continuation);
        return;
    }
    // Both functions are moved into a new one that calls them in order of arrival. Adding A, B and
    // C gives ((A, B), C), which runs as A, B, C with the same result. The captures are taken
    // before the assignment, so the slot's old content is not lost.
    PendingCompletion = [Earlier = std::move(PendingCompletion), Later = std::move(Continuation)](TAV_EResult Result)
    {
        Earlier(Result);
        Later(Result);
    };
}

void FSocialOverlayBrowserState::FirePending()
{
    if (PendingCompletion.IsBound() && LoadResult.IsSet())
    {
        // Moved out and the slot emptied before the call, because a continuation may add another
        // one or cause a second FirePending. The running function is then neither overwritten nor
        // run twice.
        FLoadContinuation Completion = std::move(PendingCompletion);
        PendingCompletion.Reset();
        Completion(TAV_EResult(LoadResult.GetValue()));
    }
}

// ---- Features -------------------------------------------------------------------------------------------------------

int32 FSocialOverlayJavascript::FindFeatureBit(const FWideString& Name)
{
    return FindSocialOverlayFeatureBit(Name);
}

const char16_t* FSocialOverlayJavascript::GetFeatureName(int32 Bit)
{
    return GetSocialOverlayFeatureName(Bit);
}

// The return value passes on what ApplyFeatureList reported. On false the features are not
// initialized again, and the listener function below starts no user setup.
bool FSocialOverlayJavascript::RecomputeEnabledFeatures(uint32 Requested)
{
    if (!Features->ApplyFeatureList(DisabledFeatures, Requested))
        return false;
    Features->InitFeatures(Platform.Pin(), &FPlatformClock::Seconds);
    return true;
}

// ---- The "social" object --------------------------------------------------------------------------------------------

TAV_EResult FSocialOverlayJavascript::BindSocialObject()
{
    // The functions below are handed to the browser manager and may be called after the host has
    // gone. They hold a weak reference, so the binding does not keep the host alive, and those
    // that need the host pin it on each call.
    const FHostWeak Weak = GetWeakSelf();
    FJsBridgeObject Object;
    Object.Add(u"platformTestState",
               [Weak](FJsBridgeResult& Out, const TSharedPointer<FVaveRazidPlatform>&, FBrowserInstance*,
                      const FJsBridgeCall& Call)
               {
                   const FJsBridgeValue* Text = SocialArgument(Call, 0);
                   const bool bOneString = Call.Args.Num() == 1 && Text && Text->GetType() == EJsBridgeType::String;
                   Out = SocialError(bOneString && Weak.Pin() ? TAV_NotImplemented : TAV_NotFound);
               });
    Object.Add(
        u"getFeatures",
        [Weak](FJsBridgeResult& Out, const TSharedPointer<FVaveRazidPlatform>&, FBrowserInstance*, const FJsBridgeCall&)
        {
            const TSharedPointer<FSocialOverlayJavascript> Self = Weak.Pin();
            if (!Self)
            {
                Out = SocialError(TAV_NotFound);
                return;
            }
            TArray<FJsBridgeOwnedValue> Names;
            // Walks bits 0 to 9 in order, so the names come out by bit number and not in the order
            // the page requested them. With bits 0 and 3 enabled the answer is an array of two
            // names, bit 0 first.
            for (int32 Bit = 0; Bit < 10; ++Bit)
            {
                if (Self->IsFeatureEnabled(Bit))
                    Names.Add(FJsBridgeOwnedValue(GetSocialOverlayFeatureName(Bit)));
            }
            Out = SocialValues(FJsBridgeOwnedValue::FromArray(std::move(Names)));
        });
    Object.Add(u"getCodeVerifier",
               [Weak](FJsBridgeResult& Out, const TSharedPointer<FVaveRazidPlatform>&, FBrowserInstance* Browser,
                      const FJsBridgeCall&)
               {
                   const TSharedPointer<FSocialOverlayJavascript> Self = Weak.Pin();
                   const FSocialOverlayBrowserState* State = SocialStateOf(Browser);
                   // The user is taken from the state of the calling page and not from an
                   // argument, so a page cannot ask for another user's code.
                   const FSocialOverlayUserState* Context =
                       Self && State ? Self->FindUserContext(State->AccountId) : nullptr;
                   // Only the user's current page: an older page of the same user has no claim on the new code.
                   const bool bCurrentPage = Context && Context->BrowserId.IsSet() && Browser->BrowserId.IsSet() &&
                                             Context->BrowserId.GetValue() == Browser->BrowserId.GetValue();
                   // The order of the tests matters: bCurrentPage implies a non-null Context,
                   // which makes the later reads valid, and each optional is tested before its
                   // value is taken.
                   if (!bCurrentPage || !Context->UrlInfo.IsSet() || !Context->UrlInfo.GetValue().CodeVerifier.IsSet())
                   {
                       Out = SocialError(TAV_NotFound);
                       return;
                   }
                   Out = SocialValues(FJsBridgeOwnedValue(Context->UrlInfo.GetValue().CodeVerifier.GetValue()));
               });
    // The cache sits behind a shared pointer because the lambda is not mutable: it could not fill
    // a cache captured by value.
    Object.Add(u"getVersion",
               [Cache = MakeShared<FSocialVersionCache>()](FJsBridgeResult& Out,
                                                           const TSharedPointer<FVaveRazidPlatform>& Platform,
                                                           FBrowserInstance*, const FJsBridgeCall&)
               {
                   // Whatever the first call finds stays for the life of the binding, including
                   // the empty product strings of a call made without a platform.
                   if (!Cache->bBuilt)
                   {
                       Cache->Object = MakeSocialVersionObject(Platform.Get());
                       Cache->bBuilt = true;
                   }
                   // A copy is passed on purpose, as SocialValues moves its argument away and
                   // would leave the cache empty for the next call.
                   Out = SocialValues(FJsBridgeOwnedValue(Cache->Object));
               });
    Object.Add(u"sendIntent",
               [Weak](FJsBridgeResult& Out, const TSharedPointer<FVaveRazidPlatform>&, FBrowserInstance* Browser,
                      const FJsBridgeCall& Call)
               {
                   const TSharedPointer<FSocialOverlayJavascript> Self = Weak.Pin();
                   const FSocialOverlayBrowserState* State = SocialStateOf(Browser);
                   const FJsBridgeValue* Envelope = SocialArgument(Call, 0);
                   // Checks everything before the host is touched, so a malformed call has no
                   // effect. The account comes from the page's state, whatever the envelope may
                   // say.
                   if (Call.Args.Num() != 1 || !Envelope || !Self || !State || !Browser->BrowserId.IsSet())
                   {
                       Out = SocialError(TAV_NotFound);
                       return;
                   }
                   Out = Self->HandleSendIntent(State->AccountId, Envelope);
               });
    Object.Add(u"verifyIntent",
               [](FJsBridgeResult& Out, const TSharedPointer<FVaveRazidPlatform>&, FBrowserInstance*,
                  const FJsBridgeCall& Call)
               {
                   // The answer is a success with true or false in every case: a wrong argument
                   // count reads as false and not as an error. The identified message is dropped,
                   // so nothing is acted on.
                   bool bKnown = false;
                   if (Call.Args.Num() == 1)
                   {
                       FOverlayIntentMessage Message;
                       bKnown = IdentifyOverlayIntent(SocialArgument(Call, 0), Message);
                   }
                   Out = SocialValues(FJsBridgeOwnedValue(bKnown));
               });
    Object.Add(u"onStatesListenerUpdated",
               [Weak](FJsBridgeResult& Out, const TSharedPointer<FVaveRazidPlatform>&, FBrowserInstance* Browser,
                      const FJsBridgeCall& Call)
               {
                   int32 Listener = 0;
                   TArray<FWideString> Names;
                   const TSharedPointer<FSocialOverlayJavascript> Self = Weak.Pin();
                   // Both arguments and the host are checked before anything changes. The page
                   // must pass a listener number and an array of feature names; an empty array is
                   // valid and requests no features.
                   if (Call.Args.Num() != 2 || !ReadJsBridgeInt32(SocialArgument(Call, 0), Listener) ||
                       !ReadSocialStringList(SocialArgument(Call, 1), Names) || !Self)
                   {
                       Out = SocialError(TAV_NotFound);
                       return;
                   }
                   uint32 Requested = 0;
                   for (const FWideString& Name : Names)
                   {
                       const int32 Bit = FindFeatureBit(Name);
                       // FindFeatureBit gives a negative number for a name it does not know, and
                       // such names are ignored. Names with bits 0 and 3 give 1 | 8 = 9, and a
                       // repeated name changes nothing.
                       Requested |= Bit >= 0 ? 1u << Bit : 0u;
                   }
                   // The shared pointer keeps the state alive while the feature and user setup
                   // calls below run, since State is used again after them.
                   const TSharedPointer<FBrowserContext> Pinned = Browser ? Browser->Context : nullptr;
                   auto* State = static_cast<FSocialOverlayBrowserState*>(Pinned.Get());
                   // The features belong to the host and are recomputed even when the page has no
                   // state. User setup needs the state's account and starts just when the
                   // recomputation returned true.
                   if (Self->RecomputeEnabledFeatures(Requested) && State)
                       Self->BeginUserSetup(State->AccountId);
                   if (!State || !Browser->BrowserId.IsSet())
                   {
                       TAV_LOG(LogTAVUI, Error,
                               u"Overlay not able to properly initialize due to script processor not finding the "
                               u"associated state.");
                       Out = SocialError(TAV_NotFound);
                       return;
                   }
                   TAV_LOG(LogTAVUI, Log, u"Overlay ready for initial payload.");
                   // PushStateToPage refuses to send until the page is marked ready, so this call
                   // is what opens the way for the first payload.
                   Self->SetPageReady(State->AccountId);
                   Self->PayloadTimer = 0.0f;
                   // Makes the next push that passes its checks an initialization, which forgets
                   // what was delivered before. A page that registers its listener again therefore
                   // receives the full state once more.
                   State->bInitialPayloadPending = true;
                   State->ListenerNumber = Listener;
                   Out = SocialNoValues();
               });
    Object.Add(u"loadError",
               [](FJsBridgeResult& Out, const TSharedPointer<FVaveRazidPlatform>&, FBrowserInstance* Browser,
                  const FJsBridgeCall& Call)
               {
                   // The page must have a state for its report to be taken, but that state is not
                   // changed: the report ends in the log and does not go through SetLoadResult.
                   if (!SocialStateOf(Browser))
                   {
                       Out = SocialError(TAV_UnexpectedError);
                       return;
                   }
                   const FJsBridgeValue* Report = SocialArgument(Call, 0);
                   FWideString Code;
                   FWideString Message;
                   // Members are read only from an object, so the type is tested here already,
                   // ahead of the full check below.
                   const FJsBridgeValue* Numeric = Report && Report->GetType() == EJsBridgeType::Object
                                                       ? Report->GetMember("numericErrorCode")
                                                       : nullptr;
                   int32 NumericCode = 0;
                   // Report is tested first because the member reads depend on it. All three
                   // members must be present and readable; a report with just some of them is
                   // rejected as a whole.
                   if (!Report || Report->GetType() != EJsBridgeType::Object ||
                       !ReadJsBridgeString(Report->GetMember("errorCode"), Code) ||
                       !ReadJsBridgeString(Report->GetMember("errorMessage"), Message) ||
                       !ReadJsBridgeInt32(Numeric, NumericCode))
                   {
                       TAV_LOG(LogTAVUI, Error, u"Social Overlay loadError: Called with incorrect argument data");
                       Out = SocialError(TAV_InvalidParameters);
                       return;
                   }
                   const int32 Mapped = FWebApiRuntime::LookupBackendError(Code);
                   // A lookup result of 0x7FFFFFFF becomes TAV_UnexpectedError; any other number
                   // is taken as a result code as it stands.
                   const TAV_EResult Result = Mapped == 0x7FFFFFFF ? TAV_UnexpectedError : TAV_EResult(Mapped);
                   TAV_LOG(LogTAVUI, Error,
                           u"Social Overlay loadError: Result=[%s], NumericErrorCode=[%i], ErrorCode=[%s]",
                           *ResultCodeToWideString(Result), NumericCode, *BridgeTextForLog(Code));
                   Out = SocialNoValues();
               });
    Object.Add(u"sanitizeStrings",
               [Weak](FJsBridgeResult& Out, const TSharedPointer<FVaveRazidPlatform>& Platform, FBrowserInstance*,
                      const FJsBridgeCall& Call)
               {
                   TArray<FWideString> Texts;
                   // Errors found here are answered at once. After the texts have been sent, the
                   // answer travels through the callback id instead.
                   if (Call.Args.Num() != 1 || !ReadSocialStringList(SocialArgument(Call, 0), Texts) || !Weak.Pin())
                   {
                       Out = SocialError(TAV_NotFound);
                       return;
                   }
                   const bool bSent = SanitizeDisplayTexts(
                       Platform, std::move(Texts),
                       [Weak, CallbackId = Call.CallbackId](TAV_EResult Result, const TArray<FWideString>& Sanitized)
                       {
                           const TSharedPointer<FSocialOverlayJavascript> Host = Weak.Pin();
                           // An interim result is not answered, so the page keeps waiting for the
                           // final one. Result serves just this test: a final call answers with
                           // the strings in Sanitized and does not pass its code on.
                           if (!IsSocialOperationComplete(Result) || !Host)
                               return;
                           TArray<FJsBridgeOwnedValue> Values;
                           for (const FWideString& Text : Sanitized)
                               Values.Add(FJsBridgeOwnedValue(Text));
                           Host->GetBrowserManager()->InvokeJavascriptCallback(
                               CallbackId, SocialValues(FJsBridgeOwnedValue::FromArray(std::move(Values))));
                       });
                   // When nothing was sent there is no later answer to wait for, so the page gets
                   // the error now and not the asynchronous form.
                   if (!bSent)
                   {
                       Out = SocialError(TAV_NotFound);
                       return;
                   }
                   // Tells the bridge that the values will follow under Call.CallbackId, which the
                   // lambda above has copied because Call does not last that long.
                   Out = FJsBridgeResult(TVariantIndex<2>(), FJsBridgeAsync());
               });
    return BrowserManager->BindObject(FWideString(u"social"), std::move(Object));
}

// ---- Intents
// ----------------------------------------------------------------------------------------------------------

FJsBridgeResult FSocialOverlayJavascript::HandleSendIntent(FVellAccountId Account, const FJsBridgeValue* Envelope)
{
    // Whether the account is registered is settled once for the whole intent. For an unregistered
    // one the adapter finds no status and publishes none, though the intent is still answered.
    FSocialIntentHostAdapter Adapter(*this, FAccountIdRegistry::ContainsVellAccountId(Account.Handle));
    FJsBridgeOwnedValue Reply;
    const TAV_EResult Result = AnswerSendIntent(Adapter, Account, Envelope, Reply);
    if (Result != TAV_Success)
        return SocialError(Result);
    // Asks for a push after a successful intent alone; a failed one returns above. The result is
    // ignored because the reply is valid even when the user has no page to push to.
    RequestPush(Account, FWideString(u"intent handled"));
    return SocialValues(std::move(Reply));
}

void FSocialOverlayJavascript::PostIntentStatus(FVellAccountId Account, const FWideString& CorrelationId,
                                                const FIntentStatus& Status)
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Pinned)
        return;
    // On the next tick, as every status the features publish later.
    Pinned->EnqueueCallback(
        [Weak = GetWeakSelf(), WeakPlatform = Platform, Account, CorrelationId, Status]()
        {
            const TSharedPointer<FSocialOverlayJavascript> Self = Weak.Pin();
            // Checked again because the host or the user's context may have gone between queueing
            // and running.
            if (!Self || !Self->FindUserContext(Account))
                return;
            // The inner function borrows the id and status from the outer one, so it relies on
            // being run before AccessUserDocuments returns.
            AccessUserDocuments(WeakPlatform, Account,
                                [&CorrelationId, &Status](TAV_EResult Result, FSocialOverlayUserContext& Context)
                                {
                                    if (Result != TAV_Success)
                                        return;
                                    // The id is recorded as changed whether the status is new or
                                    // replaces an earlier one, even one with equal content.
                                    Context.Changes.IntentStatuses.Add(CorrelationId);
                                    if (FIntentStatus* Found = Context.Documents.IntentStatuses.Find(CorrelationId))
                                        *Found = Status;
                                    else
                                        Context.Documents.IntentStatuses.Add(CorrelationId, Status);
                                });
        });
}

// ---- The state push -----------------------------------------------------------------------------------------------

bool FSocialOverlayJavascript::RequestPush(FVellAccountId Account, const FWideString& Note)
{
    const FSocialOverlayUserState* Context = UserContexts.Find(Account);
    FSocialOverlayBrowserState* State = Context ? FindBrowserState(*Context) : nullptr;
    if (!State)
        return false;
    // Notes gather until a push takes them. Two intents handled before the next push give "intent
    // handled;intent handled", with no separator at the start.
    if (!State->HandledNotes.IsEmpty())
        State->HandledNotes += u";";
    State->HandledNotes += Note;
    PayloadTimer = 0.0f;
    return true;
}

// The return value does not say whether a script was sent. It is false while paused or not ready,
// true without a matching page or with an empty payload, and otherwise Push.bIncomplete.
bool FSocialOverlayJavascript::PushStateToPage(FSocialOverlayBrowserState& State)
{
    // Comes before anything is taken from State, so the notes and a pending initialization survive
    // the pause and go out with a later push. The same holds for the other early returns ahead of
    // the request.
    if (IsPaused())
    {
        TAV_LOG(LogTAVUI, VeryVerbose, u"Payload send skipped while paused.");
        return false;
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FOverlayComponent> Overlay = Pinned ? FBrowserManager::GetOverlay(Pinned) : nullptr;
    FSocialOverlayUserState* Context = UserContexts.Find(State.AccountId);
    FSocialOverlayUserContext* Documents = DocumentContexts.Find(State.AccountId);
    // The state's page must be the user's current one.
    if (!Overlay || !Context || !Documents || FindBrowserState(*Context) != &State)
        return true;
    if (!Context->bPageReady)
    {
        TAV_LOG(LogTAVUI, VeryVerbose, u"Payload send skipped while the overlay is not ready.");
        return false;
    }
    FStatePushRequest Request;
    Request.bInitialization = State.bInitialPayloadPending;
    // The notes are moved out and the string is reset below, because a moved-from string has no
    // dependable content and RequestPush appends to it.
    Request.CollectedReason = std::move(State.HandledNotes);
    Request.EnabledFeatures = Features->GetEnabledFeatures();
    State.HandledNotes.Reset();
    // Cleared after its value was copied into Request, so one listener registration leads to one
    // initialization.
    State.bInitialPayloadPending = false;
    if (Request.bInitialization)
    {
        // An initialization sends everything: the page holds nothing of what it was sent before.
        State.Delivered = FSocialOverlayUserDocuments();
    }
    const FStatePushResult Push = BuildStatePush(*Documents, State.Delivered, Request);
    const uint64 BrowserId = Context->BrowserId.GetValue();
    if (Context->bShowRequested)
    {
        TAV_LOG(LogTAVUI, Log, u"Unprocessed user requested show detected.  Triggering the show event now.");
        // Cleared before the call is queued, so a push that runs in between does not queue the
        // same show twice. This stands ahead of the empty payload check, so a show is honoured
        // even when there is no state to send.
        Context->bShowRequested = false;
        Pinned->EnqueueCallback(
            [Weak = GetWeakSelf(), Account = State.AccountId]()
            {
                if (const TSharedPointer<FSocialOverlayJavascript> Self = Weak.Pin())
                    Self->RequestVisibility(Account, true);
            });
    }
    // Nothing to tell the page, so no script is run.
    if (Push.JsonText.IsEmpty())
        return true;
    // Built by concatenation: the payload is JSON text, never a format.
    FWideString Script(u"window.tav.notifyStateListeners(");
    // The JSON text stands as the call's argument and is read as a script literal. A payload of
    // {"a":1} gives window.tav.notifyStateListeners({"a":1}).
    Script += Push.JsonText;
    Script += u")";
    // The callback captures the account and a weak host, not State or Context, as either may be
    // gone when the page answers. Without a host a failure can still be logged, but there is no
    // page left to close.
    Overlay->EvaluateJS(BrowserId, Script,
                        [Weak = GetWeakSelf(), Account = State.AccountId](const FOverlayEvaluateResult& Result)
                        {
                            if (const TSharedPointer<FSocialOverlayJavascript> Self = Weak.Pin())
                                Self->OnStatePushResult(Account, Result);
                            else if (Result.GetIndex() == 1)
                            {
                                TAV_LOG(LogTAVUI, Error,
                                        u"Social overlay state update failed (closing the social overlay): %s",
                                        *BridgeTextForLog(Result.Get<1>()));
                            }
                        });
    return Push.bIncomplete;
}

void FSocialOverlayJavascript::OnStatePushResult(FVellAccountId Account, const FOverlayEvaluateResult& Result)
{
    // Index 0 is success and needs no action; index 1 holds the error text that is logged below.
    if (Result.GetIndex() == 0)
        return;
    TAV_LOG(LogTAVUI, Error, u"Social overlay state update failed (closing the social overlay): %s",
            *BridgeTextForLog(Result.Get<1>()));
    // The page is looked up afresh by account, since it may have closed while the script was
    // running. If the context, its browser id or the browser is missing, the log entry is all that
    // happens.
    const FSocialOverlayUserState* Context = UserContexts.Find(Account);
    FBrowserInstance* Browser =
        Context && Context->BrowserId.IsSet() ? BrowserManager->FindBrowser(Context->BrowserId.GetValue()) : nullptr;
    if (Browser)
    {
        // As a page the host saw close: the context forgets it and the retry opens a new one.
        OnSocialBrowserStatus(Platform.Pin(), Browser, 3, Account);
    }
}
} // namespace Vell::Tarnwick
