/// \file The browser manager of a build without an overlay host: objects are bound but never registered, and
/// every load fails at once.
#include "Sdk/Overlay/BrowserManagerStandIn.h"

namespace
{
FBrowserManager::FFactory& TestFactory()
{
    static FBrowserManager::FFactory Factory;
    return Factory;
}
} // namespace

void FJsBridgeObject::Add(const char16_t* Name, FJsBridgeFunction&& Function)
{
    Functions.Add(FEntry{FWideString(Name), std::move(Function)});
}

FJsBridgeFunction* FJsBridgeObject::Find(const FWideString& Name)
{
    for (FEntry& Entry : Functions)
    {
        if (Entry.Name.EqualsIgnoreCase(Name))
        {
            return &Entry.Function;
        }
    }
    return nullptr;
}

TSharedPointer<FBrowserManager> FBrowserManager::Create()
{
    if (TestFactory())
    {
        return TestFactory()();
    }
    return MakeShared<FBrowserManager>();
}

void FBrowserManager::SetFactoryForTesting(FFactory Factory)
{
    TestFactory() = std::move(Factory);
}

bool FBrowserManager::HasOverlay(const TSharedPointer<FVaveRazidPlatform>&) const
{
    return false;
}

FJsBridgeObject* FBrowserManager::FindObject(const FWideString& Name)
{
    const int32 Index = BoundNames.FindIgnoreCase(Name);
    return Index == IndexNone ? nullptr : &BoundObjects[Index];
}

TAV_EResult FBrowserManager::BindObject(const FWideString& Name, FJsBridgeObject&& Object)
{
    if (FindObject(Name))
    {
        return TAV_AlreadyConfigured;
    }
    BoundNames.Add(Name);
    BoundObjects.Add(std::move(Object));
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    return Pinned && HasOverlay(Pinned) ? RegisterBindings(Pinned) : TAV_Success;
}

TAV_EResult FBrowserManager::RegisterBindings(const TSharedPointer<FVaveRazidPlatform>& InPlatform)
{
    Platform = InPlatform;
    // No host library to take the bindings.
    return TAV_NotConfigured;
}

void FBrowserManager::LoadURL(const FWideString&, const TArray<FWideString>&, const TArray<FWideString>&,
                              const FOverlayDisplaySettings&, FStatusFunction&&, FLoadCompletion&& Completion)
{
    FBrowserInstance Empty;
    int32 Result = 1;
    Completion(Platform.Pin(), &Empty, &Result);
}

bool FBrowserManager::InvokeJavascriptCallback(int64, FJsBridgeResult&&)
{
    return false;
}

FBrowserInstance* FBrowserManager::FindBrowser(uint64)
{
    return nullptr;
}

void FBrowserManager::CloseBrowser(FBrowserInstance& Instance, const TSharedPointer<FVaveRazidPlatform>&, bool)
{
    Instance.BrowserId.Reset();
    Instance.ListenerId = 0;
}

TArray<TWeakPointer<FBrowserContext>> FBrowserManager::CopyBrowserContexts() const
{
    return {};
}
