/// \file The browser manager: bound objects registered with the overlay component, page calls run on the game
/// thread and answered through their callback ids, browsers opened and closed through the component.
#include "Sdk/OverlayHost/BrowserManager.h"

#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Sdk/Platform/ResultCodes.h"
#include "Sdk/Platform/VaveRazidPlatform.h"

#include <string>

namespace Vell::Tarnwick
{
void FJsBridgeObject::Add(const char16_t* Name, FJsBridgeFunction&& Function)
{
    Functions.Add(FEntry{FWideString(Name), std::move(Function)});
}

FJsBridgeFunction* FJsBridgeObject::Find(const FWideString& Name)
{
    for (FEntry& Entry : Functions)
    {
        if (Entry.Name.EqualsIgnoreCase(Name))
            return &Entry.Function;
    }
    return nullptr;
}

FWideString OverlayOriginOf(const FWideString& Url)
{
    const int32 SchemeEnd = Url.IndexOf(u"://");
    if (SchemeEnd <= 0)
        return FWideString();
    int32 HostStart = SchemeEnd + 3;
    int32 HostEnd = HostStart;
    while (HostEnd < Url.Len() && Url[HostEnd] != u'/' && Url[HostEnd] != u'?' && Url[HostEnd] != u'#')
    {
        if (Url[HostEnd] == u'@')
            HostStart = HostEnd + 1;
        ++HostEnd;
    }
    if (HostEnd == HostStart)
        return FWideString();
    const FWideString Scheme = FWideString(SchemeEnd, *Url).ToLowerAscii();
    FWideString Host = FWideString(HostEnd - HostStart, *Url + HostStart).ToLowerAscii();
    if ((Scheme == FWideString(u"https") && Host.EndsWith(u":443")) ||
        (Scheme == FWideString(u"http") && Host.EndsWith(u":80")))
        Host = FWideString(Host.Len() - (Scheme.Len() == 5 ? 4 : 3), *Host);
    return Scheme + u"://" + Host;
}

namespace
{
bool StartsWithText(const FWideString& Text, const char16_t* Prefix)
{
    const char16_t* Units = *Text;
    for (int32 Index = 0; Prefix[Index] != 0; ++Index)
    {
        if (Units[Index] != Prefix[Index])
            return false;
    }
    return true;
}
} // namespace

bool IsSecureOrLoopbackPage(const FWideString& Url)
{
    const FWideString Origin = OverlayOriginOf(Url);
    if (StartsWithText(Origin, u"https://"))
        return true;
    static constexpr const char16_t* Loopback[] = {u"http://localhost", u"http://127.0.0.1", u"http://[::1]"};
    for (const char16_t* Host : Loopback)
    {
        if (Origin == Host ||
            (StartsWithText(Origin, Host) && Origin[int32(std::char_traits<char16_t>::length(Host))] == u':'))
            return true;
    }
    return false;
}

// ---- Browser instance -----------------------------------------------------------------------------------------

void FBrowserInstance::Close(const TSharedPointer<FVaveRazidPlatform>& InPlatform, bool bNow)
{
    const TSharedPointer<FOverlayComponent> Overlay = FBrowserManager::GetOverlay(InPlatform);
    const TOptionalValue<uint64> Id = BrowserId;
    uint64 Listener = ListenerId;
    BrowserId.Reset();
    ListenerId = 0;
    if (bNow)
    {
        if (Overlay)
        {
            if (Listener != 0)
                Overlay->RemoveNotifyBrowserStatus(&Listener);
            if (Id.IsSet())
                Overlay->CloseBrowser(Id.GetValue());
        }
    }
    else if (InPlatform)
    {
        InPlatform->EnqueueCallback(
            [WeakOverlay = TWeakPointer<FOverlayComponent>(Overlay), Id, Listener]() mutable
            {
                const TSharedPointer<FOverlayComponent> Pinned = WeakOverlay.Pin();
                if (!Pinned)
                    return;
                if (Listener != 0)
                    Pinned->RemoveNotifyBrowserStatus(&Listener);
                if (Id.IsSet())
                    Pinned->CloseBrowser(Id.GetValue());
            });
    }
    if (!Id.IsSet())
        return;
    if (const TSharedPointer<FBrowserManager> Owner = Manager.Pin())
    {
        // The map may hold the last reference to this instance: it goes as this call returns, after its last use.
        TSharedPointer<FBrowserInstance>* Kept = Owner->Browsers.Find(Id.GetValue());
        const TSharedPointer<FBrowserInstance> Keep = Kept ? *Kept : TSharedPointer<FBrowserInstance>();
        Owner->Browsers.Remove(Id.GetValue());
    }
}

// ---- Manager --------------------------------------------------------------------------------------------------

TSharedPointer<FOverlayComponent> FBrowserManager::GetOverlay(const TSharedPointer<FVaveRazidPlatform>& InPlatform)
{
    return InPlatform ? InPlatform->GetComponent<FOverlayComponent>() : TSharedPointer<FOverlayComponent>();
}

FJsBridgeObject* FBrowserManager::FindObject(const FWideString& Name)
{
    const int32 Index = BoundNames.FindIgnoreCase(Name);
    return Index == IndexNone ? nullptr : &BoundObjects[Index];
}

TAV_EResult FBrowserManager::BindObject(const FWideString& Name, FJsBridgeObject&& Object)
{
    if (FindObject(Name))
        return TAV_AlreadyConfigured;
    BoundNames.Add(Name);
    BoundObjects.Add(std::move(Object));
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FOverlayComponent> Overlay = GetOverlay(Pinned);
    return Overlay ? RegisterBindings(Pinned, Overlay) : TAV_Success;
}

TAV_EResult FBrowserManager::RegisterBindings(const TSharedPointer<FVaveRazidPlatform>& InPlatform,
                                              const TSharedPointer<FOverlayComponent>& Overlay)
{
    Platform = InPlatform;
    for (int32 Index = 0; Index < BoundNames.Num(); ++Index)
    {
        const FWideString& Name = BoundNames[Index];
        if (RegisteredNames.ContainsIgnoreCase(Name))
            continue;
        TArray<FWideString> FunctionNames;
        for (const FJsBridgeObject::FEntry& Entry : BoundObjects[Index].Functions)
            FunctionNames.Add(Entry.Name);
        FOverlayCallHandler Handler =
            [Weak = GetWeakSelf(), Name](const TSharedPointer<FVaveRazidPlatform>& Pinned, const FOverlayJsCall& Call)
        {
            if (const TSharedPointer<FBrowserManager> Self = Weak.Pin())
            {
                Self->DispatchCall(Name, Pinned, Call);
                return;
            }
            // The manager is gone: the page still hears a failure.
            if (const TSharedPointer<FOverlayComponent> Overlay = GetOverlay(Pinned))
            {
                TAV_LOG(LogTAVOverlay, Warning, u"Error(%s) processing javascript bridge call: %s.%s",
                        *ResultCodeToWideString(TAV_NotFound), u"<Redacted>", u"<Redacted>");
                Overlay->InvokeJavascriptCallback(Call.CallbackId, false, {});
            }
        };
        if (!Overlay || Overlay->RegisterJSBindings(Name, FunctionNames, std::move(Handler)) != 0)
            return TAV_NotConfigured;
        RegisteredNames.Add(Name);
    }
    return TAV_Success;
}

void FBrowserManager::DispatchCall(const FWideString& ObjectName, const TSharedPointer<FVaveRazidPlatform>& InPlatform,
                                   const FJsBridgeCall& Call)
{
    FJsBridgeResult Result{TVariantIndex<0>(), TAV_EResult(TAV_NotFound)};
    // Held for the call: the function may close its own browser.
    const TSharedPointer<FBrowserInstance>* Found = Browsers.Find(Call.BrowserId);
    const TSharedPointer<FBrowserInstance> Browser = Found ? *Found : TSharedPointer<FBrowserInstance>();
    FJsBridgeObject* Object = FindObject(ObjectName);
    FJsBridgeFunction* Function = Object ? Object->Find(Call.FunctionName) : nullptr;
    if (Browser && Function)
    {
        bool bAllowed = true;
        if (Call.Origin.IsEmpty())
        {
            if (!Browser->bWarnedUncheckedOrigin)
            {
                Browser->bWarnedUncheckedOrigin = true;
                TAV_LOG(LogTAVOverlay, Warning,
                        u"The overlay host does not report the origin of page calls: calls of browser %llu cannot be "
                        u"checked",
                        static_cast<unsigned long long>(Call.BrowserId));
            }
        }
        else if (OverlayOriginOf(Call.Origin) != Browser->Origin)
        {
            bAllowed = false;
            Result = FJsBridgeResult(TVariantIndex<0>(), TAV_EResult(TAV_AccessDenied));
        }
        if (bAllowed)
        {
            // A copy: a function that binds another object may move the stored one while it runs.
            const FJsBridgeFunction Run = *Function;
            Run(Result, InPlatform, Browser.Get(), Call);
        }
    }
    const TSharedPointer<FOverlayComponent> Overlay = GetOverlay(InPlatform);
    if (!Overlay)
        return;
    switch (Result.GetIndex())
    {
    case 1:
        Overlay->InvokeJavascriptCallback(Call.CallbackId, true, Result.Get<1>());
        break;
    case 0:
        if (Result.Get<0>() != TAV_Success)
        {
            TAV_LOG(LogTAVOverlay, Warning, u"Error(%s) processing javascript bridge call: %s.%s",
                    *ResultCodeToWideString(Result.Get<0>()), u"<Redacted>", u"<Redacted>");
        }
        Overlay->InvokeJavascriptCallback(Call.CallbackId, false, {});
        break;
    default:
        break;
    }
}

bool FBrowserManager::InvokeJavascriptCallback(int64 CallbackId, FJsBridgeResult&& Result)
{
    const TSharedPointer<FOverlayComponent> Overlay = GetOverlay(Platform.Pin());
    if (!Overlay)
        return false;
    switch (Result.GetIndex())
    {
    case 1:
        Overlay->InvokeJavascriptCallback(CallbackId, true, Result.Get<1>());
        return true;
    case 2:
        TAV_LOG(LogTAVOverlay, Error,
                u"FBrowserManager::InvokeJavascriptCallback called with an Async result.  This has no effect.");
        return false;
    default:
        if (Result.Get<0>() != TAV_Success)
        {
            TAV_LOG(LogTAVOverlay, Warning, u"Sending error(%s) to callback %ld.",
                    *ResultCodeToWideString(Result.Get<0>()), static_cast<long>(CallbackId));
        }
        Overlay->InvokeJavascriptCallback(CallbackId, false, {});
        return true;
    }
}

void FBrowserManager::LoadURL(const FWideString& Url, const TArray<FOverlayCookie>& Cookies,
                              const TArray<FWideString>& Scripts, const FOverlayDisplaySettings& Display,
                              FStatusFunction&& Status, FLoadCompletion&& Completion, float LoadTimeoutSeconds,
                              TSharedPointer<FBrowserContext> Context)
{
    const TSharedPointer<FBrowserManager> Self = GetWeakSelf().Pin();
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FOverlayComponent> Overlay = GetOverlay(Pinned);
    if (!Overlay)
    {
        FBrowserInstance Empty;
        Empty.Context = Context;
        int32 Result = EBrowserLoadResult::NotReady;
        Completion(Pinned, &Empty, &Result);
        return;
    }
    const TWeakPointer<FBrowserManager> Weak = GetWeakSelf();
    const uint64 Listener = Overlay->AddNotifyBrowserStatus(
        [Weak, Status = std::move(Status)](const uint64* BrowserId, const int32* Value)
        {
            const TSharedPointer<FBrowserManager> Manager = Weak.Pin();
            if (!Manager || BrowserId == nullptr || Value == nullptr || !Status)
                return;
            const TSharedPointer<FBrowserInstance>* Found = Manager->Browsers.Find(*BrowserId);
            if (Found == nullptr)
                return;
            const TSharedPointer<FBrowserInstance> Browser = *Found;
            Status(Manager->Platform.Pin(), Browser.Get(), *Value);
        });
    // Kept before the component is asked: without a module it answers inside the call.
    const uint64 Number = ++NextLoadNumber;
    FLoadingPage Page;
    Page.Completion = std::move(Completion);
    Page.Context = std::move(Context);
    Page.ListenerId = Listener;
    if (LoadTimeoutSeconds > 0.0f)
        Page.TimeLeft = LoadTimeoutSeconds;
    LoadingPages.Add(Number, std::move(Page));
    const uint64 Request =
        Overlay->LoadURL(Url, Cookies, Scripts, Display,
                         [Weak, Number, Origin = OverlayOriginOf(Url)](const FOverlayLoadResult& Loaded)
                         {
                             if (const TSharedPointer<FBrowserManager> Manager = Weak.Pin())
                                 Manager->OnLoadAnswered(Number, Origin, Loaded);
                         });
    if (FLoadingPage* Loading = LoadingPages.Find(Number))
        Loading->RequestId = Request;
}

void FBrowserManager::OnLoadAnswered(uint64 Number, const FWideString& Origin, const FOverlayLoadResult& Loaded)
{
    const TSharedPointer<FVaveRazidPlatform> Owner = Platform.Pin();
    FLoadingPage* Found = LoadingPages.Find(Number);
    if (Found == nullptr)
    {
        // Its bound ran out and its owner heard that: a page the answer brings only goes.
        const TSharedPointer<FOverlayComponent> Overlay = GetOverlay(Owner);
        if (Overlay && Loaded.GetIndex() == 0)
            Overlay->CloseBrowser(Loaded.Get<0>());
        return;
    }
    FLoadingPage Page = std::move(*Found);
    LoadingPages.Remove(Number);
    if (Loaded.GetIndex() == 0)
    {
        const TSharedPointer<FBrowserInstance> Browser = MakeShared<FBrowserInstance>();
        Browser->BrowserId = Loaded.Get<0>();
        Browser->ListenerId = Page.ListenerId;
        Browser->Manager = GetWeakSelf();
        Browser->Context = std::move(Page.Context);
        Browser->Origin = Origin;
        Browsers.Add(Loaded.Get<0>(), Browser);
        int32 Result = EBrowserLoadResult::Loaded;
        Page.Completion(Owner, Browser.Get(), &Result);
        return;
    }
    FBrowserInstance Temporary;
    Temporary.ListenerId = Page.ListenerId;
    Temporary.Manager = GetWeakSelf();
    Temporary.Context = std::move(Page.Context);
    int32 Result = Loaded.Get<1>();
    Page.Completion(Owner, &Temporary, &Result);
}

TArray<uint64> FBrowserManager::CountDownLoads(float DeltaSeconds)
{
    TArray<uint64> Expired;
    for (auto& Pair : LoadingPages)
    {
        TOptionalValue<float>& TimeLeft = Pair.Value.TimeLeft;
        if (TimeLeft.IsSet())
        {
            TimeLeft.GetValue() -= DeltaSeconds;
            if (TimeLeft.GetValue() <= 0.0f)
                Expired.Add(Pair.Key);
        }
    }
    return Expired;
}

void FBrowserManager::EndTimedOutLoads(const TArray<uint64>& Expired)
{
    if (Expired.Num() == 0)
        return;
    const TSharedPointer<FVaveRazidPlatform> Owner = Platform.Pin();
    const TSharedPointer<FOverlayComponent> Overlay = GetOverlay(Owner);
    for (const uint64 Number : Expired)
    {
        FLoadingPage* Found = LoadingPages.Find(Number);
        if (Found == nullptr)
            continue;
        FLoadingPage Page = std::move(*Found);
        LoadingPages.Remove(Number);
        TAV_LOG(LogTAVOverlay, Warning, u"A page's load was not answered within its time: it counts as not loaded");
        if (Overlay)
        {
            if (Page.ListenerId != 0)
                Overlay->RemoveNotifyBrowserStatus(&Page.ListenerId);
            // Left to load, it would hold its renderer and its connections to the page's server until it answers.
            Overlay->CancelLoad(Page.RequestId);
        }
        FBrowserInstance Temporary;
        Temporary.Manager = GetWeakSelf();
        Temporary.Context = std::move(Page.Context);
        int32 Result = EBrowserLoadResult::TimedOut;
        Page.Completion(Owner, &Temporary, &Result);
    }
}

TArray<TWeakPointer<FBrowserContext>> FBrowserManager::CopyLoadingContexts() const
{
    TArray<TWeakPointer<FBrowserContext>> Copy;
    for (const auto& Pair : LoadingPages)
    {
        if (Pair.Value.Context)
            Copy.Add(TWeakPointer<FBrowserContext>(Pair.Value.Context));
    }
    return Copy;
}

FBrowserInstance* FBrowserManager::FindBrowser(uint64 BrowserId)
{
    TSharedPointer<FBrowserInstance>* Found = Browsers.Find(BrowserId);
    return Found ? Found->Get() : nullptr;
}

TArray<TWeakPointer<FBrowserContext>> FBrowserManager::CopyBrowserContexts() const
{
    TArray<TWeakPointer<FBrowserContext>> Copy;
    for (const auto& Pair : Browsers)
    {
        if (Pair.Value->Context)
            Copy.Add(TWeakPointer<FBrowserContext>(Pair.Value->Context));
    }
    return Copy;
}
} // namespace Vell::Tarnwick
