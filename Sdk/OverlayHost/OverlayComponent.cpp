/// \file The overlay component: module start, the host callbacks brought to the game thread, pages, bindings,
/// scripts, analytics and logs of the host, display state and input.
#include "Sdk/OverlayHost/OverlayComponent.h"

#include "Core/Config/ConfigCache.h"
#include "Core/Containers/StringConversion.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkHeapObject.h"
#include "Core/Memory/SdkStdTypes.h"
#include "Core/Platform/PlatformProcess.h"
#include "Core/Text/NumberText.h"
#include "Core/Version/LibraryVersion.h"
#include "Sdk/Platform/AnalyticsAttribute.h"
#include "Sdk/Platform/ComponentFactory.h"
#include "Sdk/Platform/IntegratedPlatformProvider.h"
#include "Sdk/Platform/PlatformScope.h"
#include "Sdk/Platform/ServiceSeams.h"
#include "Sdk/Platform/VaveRazidPlatform.h"
#include "Sdk/Platform/WindowsPlatformServices.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <utility>

namespace Vell::Tarnwick
{
// What host threads hand to the game thread: ids and values only, under the inbox lock.
struct FOverlayHostEvent
{
    enum class EKind : uint8
    {
        Load,
        Evaluate,
        Status,
        Key,
        Call,
        Analytics,
    };
    EKind Kind = EKind::Load;
    uint64 RequestId = 0;
    int32 Code = 0;
    uint64 BrowserId = 0;
    int64 CallbackId = 0;
    bool bFlag = false;
    FWideString Text;
    FWideString Text2;
    TArray<FJsBridgeValue*> Values;
    TArray<FAnalyticsAttribute> Attributes;
};

struct FOverlayHostInbox
{
    TAV_SDK_HEAP_OBJECT
    std::mutex Lock;
    // In arrival order; the game thread takes them from the front, a tick's budget at a time.
    std::deque<FOverlayHostEvent, TSdkStlAllocator<FOverlayHostEvent>> Events;
    // Page calls in Events.
    int32 WaitingCalls = 0;
    // Callback ids of the page calls refused for want of room, to answer with a failure.
    TSdkStdVector<int64> Refused;
    uint64 RefusedCount = 0;
    uint64 DroppedCount = 0;
    std::mutex AnalyticsLock;
    TSdkStdVector<FOverlayHostEvent> AnalyticsEvents;
};

namespace
{
// Page calls that may wait for the game thread at once: a page that calls faster than the game thread answers
// cannot grow its memory. More are refused with a failure to the page.
constexpr int32 MaxWaitingPageCalls = 512;
// Refusals waiting for their answer; past it a refused call is dropped unanswered, which only a host that holds far
// more calls open than it lets pages make could cause.
constexpr size_t MaxWaitingRefusals = 16384;
// Host events handled in one tick, and the time they may take; the rest waits for the next tick. Refusals take at
// most half of a tick's count while events wait. The first few always run, whatever they cost: a tick hears the
// handful of loads and statuses a page's ordinary use brings together on a slow machine too.
constexpr int32 MaxHostEventsPerTick = 256;
constexpr int32 MinHostEventsPerTick = 16;
constexpr double HostEventSecondsPerTick = 0.002;

// Live inboxes by serial: host callbacks carry the serial and a request id as client data, never a pointer.
std::mutex GOverlayInboxLock;
using FOverlayInboxMap = TSdkStdMap<uint32, FOverlayHostInbox*>;
FOverlayInboxMap& OverlayInboxes()
{
    // Never destroyed, so no exit-time destruction order applies.
    alignas(FOverlayInboxMap) static unsigned char Storage[sizeof(FOverlayInboxMap)];
    static FOverlayInboxMap* Inboxes = new (Storage) FOverlayInboxMap();
    return *Inboxes;
}
uint32 GNextOverlayInboxSerial = 0;

constexpr uint64 OverlayRequestBits = 40;
constexpr uint64 OverlayRequestMask = (uint64(1) << OverlayRequestBits) - 1;

void SplitOverlayClientData(void* ClientData, uint32& OutSerial, uint64& OutRequest)
{
    const uint64 Value = reinterpret_cast<uintptr_t>(ClientData);
    OutSerial = uint32(Value >> OverlayRequestBits);
    OutRequest = Value & OverlayRequestMask;
}

void ReleaseOverlayHostValues(TArray<FJsBridgeValue*>& Values)
{
    for (FJsBridgeValue* Value : Values)
        delete Value;
    Values.Reset();
}

// Appends to the inbox of ClientData's serial; a dropped or refused event gives its host values back.
void PostOverlayHostEvent(void* ClientData, FOverlayHostEvent&& Event, bool bAnalytics = false)
{
    uint32 Serial = 0;
    SplitOverlayClientData(ClientData, Serial, Event.RequestId);
    {
        std::lock_guard<std::mutex> Guard(GOverlayInboxLock);
        const auto Found = OverlayInboxes().find(Serial);
        if (Found != OverlayInboxes().end())
        {
            FOverlayHostInbox& Inbox = *Found->second;
            std::lock_guard<std::mutex> InboxGuard(bAnalytics ? Inbox.AnalyticsLock : Inbox.Lock);
            if (bAnalytics)
            {
                Inbox.AnalyticsEvents.push_back(std::move(Event));
                return;
            }
            if (Event.Kind != FOverlayHostEvent::EKind::Call || Inbox.WaitingCalls < MaxWaitingPageCalls)
            {
                Inbox.WaitingCalls += Event.Kind == FOverlayHostEvent::EKind::Call ? 1 : 0;
                Inbox.Events.push_back(std::move(Event));
                return;
            }
            if (Inbox.Refused.size() < MaxWaitingRefusals)
            {
                Inbox.Refused.push_back(Event.CallbackId);
                ++Inbox.RefusedCount;
            }
            else
            {
                ++Inbox.DroppedCount;
            }
        }
    }
    // Outside the locks: a page's values may be large.
    ReleaseOverlayHostValues(Event.Values);
}

FWideString OverlayWideFromUtf8(const char* Text)
{
    if (Text == nullptr)
        return FWideString();
    const TUtf8ToWideBuffer Wide(Text);
    return Wide.GetData() ? FWideString(Wide.GetLength(), Wide.GetData()) : FWideString();
}

// Host text made safe for a log line.
FWideString OverlayPrintableText(const char* Text)
{
    return BridgeTextForLog(OverlayWideFromUtf8(Text));
}

struct FOverlayUtf8Copy
{
    TArray<char> Bytes;
    explicit FOverlayUtf8Copy(const FWideString& Text)
    {
        const TWideToUtf8Buffer Buffer(Text.GetText(), Text.Len(), 1);
        Bytes.Append(Buffer.GetData(), Buffer.GetLength() + 1);
    }
    const char* Get() const { return Bytes.GetData(); }
};

uint8 OverlayHostLogLevel()
{
    switch (EVerbosity(LogTAVOverlay.GetVerbosity() & VerbosityMask))
    {
    case EVerbosity::NoLogging:
        return 0;
    case EVerbosity::Fatal:
    case EVerbosity::Error:
        return 1;
    case EVerbosity::Warning:
        return 2;
    case EVerbosity::Display:
    case EVerbosity::Log:
        return 3;
    default:
        return 4;
    }
}

// ---- Host callbacks (any thread) -------------------------------------------------------------------------------

void OnOverlayHostLog(const TAV_Overlay_LogMessage* Message)
{
    if (Message == nullptr || (Message->Level & 0x80) != 0)
        return;
    const FWideString Text = OverlayPrintableText(Message->Message);
    switch (Message->Level & 7)
    {
    case 1:
        TAV_LOG(LogTAVOverlay, Error, u"%s", *Text);
        break;
    case 2:
        TAV_LOG(LogTAVOverlay, Warning, u"%s", *Text);
        break;
    case 3:
        TAV_LOG(LogTAVOverlay, Display, u"%s", *Text);
        break;
    case 4:
        TAV_LOG(LogTAVOverlay, Verbose, u"%s", *Text);
        break;
    default:
        break;
    }
}

void OnOverlayHostAnalytics(void* ClientData, const TAV_Overlay_AnalyticsEvent* Event)
{
    if (Event == nullptr)
        return;
    FOverlayHostEvent Out;
    Out.Kind = FOverlayHostEvent::EKind::Analytics;
    Out.Text = OverlayPrintableText(Event->EventName);
    const FJsBridgeValue* Attributes = Event->Attributes;
    if (Attributes != nullptr && Attributes->GetType() == EJsBridgeType::Object)
    {
        const uint32 Count = Attributes->GetLength();
        for (uint32 Index = 0; Index < Count; ++Index)
        {
            TArray<char> Key;
            const uint32 KeyLength = Attributes->GetKeyLength(Index);
            Key.AddZeroed(int32(KeyLength + 1));
            if (!Attributes->CopyKey(Index, Key.GetData(), KeyLength))
                continue;
            const FJsBridgeValue* Member = Attributes->GetMember(Key.GetData());
            if (Member == nullptr)
                continue;
            FWideString Name = OverlayPrintableText(Key.GetData());
            FWideString Text;
            switch (Member->GetType())
            {
            case EJsBridgeType::String:
                ReadJsBridgeString(Member, Text);
                Out.Attributes.Add(FAnalyticsAttribute(std::move(Name), std::move(Text)));
                break;
            case EJsBridgeType::Int32:
            case EJsBridgeType::Uint32:
            case EJsBridgeType::Double:
            case EJsBridgeType::Bool:
            {
                FAnalyticsAttribute Attribute(std::move(Name), WriteJsBridgeJsonText(Member));
                Attribute.Kind = FAnalyticsAttribute::KindNumber;
                Out.Attributes.Add(std::move(Attribute));
                break;
            }
            default:
                break;
            }
        }
    }
    PostOverlayHostEvent(ClientData, std::move(Out), true);
}

void OnOverlayHostLoad(const TAV_Overlay_LoadURLResult* Result)
{
    if (Result == nullptr)
        return;
    FOverlayHostEvent Event;
    Event.Kind = FOverlayHostEvent::EKind::Load;
    Event.Code = Result->Result;
    Event.BrowserId = Result->BrowserId;
    PostOverlayHostEvent(Result->ClientData, std::move(Event));
}

void OnOverlayHostEvaluate(const TAV_Overlay_EvaluateJSResult* Result)
{
    if (Result == nullptr)
        return;
    FOverlayHostEvent Event;
    Event.Kind = FOverlayHostEvent::EKind::Evaluate;
    Event.bFlag = Result->bSuccess != 0;
    if (Event.bFlag)
        Event.Values.Add(static_cast<FJsBridgeValue*>(const_cast<void*>(Result->ValueOrError)));
    else
        Event.Text = OverlayWideFromUtf8(static_cast<const char*>(Result->ValueOrError));
    PostOverlayHostEvent(Result->ClientData, std::move(Event));
}

void OnOverlayHostStatus(const TAV_Overlay_BrowserStatusInfo* Info)
{
    if (Info == nullptr)
        return;
    FOverlayHostEvent Event;
    Event.Kind = FOverlayHostEvent::EKind::Status;
    Event.BrowserId = Info->BrowserId;
    Event.Code = Info->Status;
    PostOverlayHostEvent(Info->ClientData, std::move(Event));
}

void OnOverlayHostKey(const TAV_Overlay_KeyEventInfo* Info)
{
    if (Info == nullptr)
        return;
    FOverlayHostEvent Event;
    Event.Kind = FOverlayHostEvent::EKind::Key;
    Event.bFlag = Info->bPressed != 0;
    Event.Code = Info->KeyCombination;
    PostOverlayHostEvent(Info->ClientData, std::move(Event));
}

void OnOverlayHostCall(const TAV_Overlay_JSCallInfo* Info)
{
    if (Info == nullptr)
        return;
    FOverlayHostEvent Event;
    Event.Kind = FOverlayHostEvent::EKind::Call;
    Event.Text = OverlayWideFromUtf8(Info->ObjectName);
    Event.Text2 = OverlayWideFromUtf8(Info->FunctionName);
    Event.BrowserId = Info->BrowserId;
    Event.CallbackId = Info->CallbackId;
    for (int32 Index = 0; Info->Args != nullptr && Index < Info->ArgCount; ++Index)
        Event.Values.Add(Info->Args[Index]);
    PostOverlayHostEvent(Info->ClientData, std::move(Event));
}

void ToOverlayHostDisplaySettings(const FOverlayDisplaySettings& In, TAV_Overlay_DisplaySettings& Out,
                                  TAV_Overlay_HitBox* Box)
{
    Out.ApiVersion = 4;
    Out.HostValue = In.HostValue;
    Out.Flags =
        (In.bHostFlag0 ? 1u : 0u) | (In.bHostFlag1 ? 2u : 0u) | (In.Visible ? 4u : 0u) | (In.ExclusiveInput ? 8u : 0u);
    Out.HitBox = nullptr;
    if (Box != nullptr && In.HitBox.bPresent)
    {
        std::memcpy(Box->Values, In.HitBox.Values, sizeof(Box->Values));
        Out.HitBox = Box;
    }
}
} // namespace

// ---- Bootstrap script ----------------------------------------------------------------------------------------

FWideString EscapeOverlayScriptString(const FWideString& Text)
{
    FWideString Out;
    for (int32 Index = 0; Index < Text.Len(); ++Index)
    {
        const char16_t Unit = Text[Index];
        if (Unit == u'\\' || Unit == u'\'' || Unit == u'"')
        {
            Out.AppendChar(u'\\');
            Out.AppendChar(Unit);
        }
        else if (Unit < 32 || Unit == 0x2028 || Unit == 0x2029)
        {
            Out += FWideString::Sprintf(u"\\u%04x", unsigned(Unit));
        }
        else if (Unit == u'<' && Index + 1 < Text.Len() && Text[Index + 1] == u'/')
        {
            Out += u"<\\/";
            ++Index;
        }
        else
        {
            Out.AppendChar(Unit);
        }
    }
    return Out;
}

FWideString BuildOverlayBootstrapScript(const FOverlayBootstrapValues& Values)
{
    static constexpr const char16_t* Template =
        u"\n"
        u"\t(function(G)\n"
        u"{\n"
        u"    G.deveru = {\n"
        u"        getHostProperties: function()\n"
        u"        {\n"
        u"            return {\n"
        u"                sdkVersion: '`sdkVersion',\n"
        u"                platform: '`platform',\n"
        u"                osVersion: '`osVersion',\n"
        u"                productId: '`productId',\n"
        u"                productName: '`productName',\n"
        u"                productVersion: '`productVersion',\n"
        u"                preferredIntegratedPlatform: '`preferredIntegratedPlatform',\n"
        u"                integratedPlatforms: [`integratedPlatforms]\n"
        u"            }\n"
        u"        }\n"
        u"    };\n"
        u"\n"
        u"})(window);\n"
        u"\t\t";
    FWideString Platforms;
    for (int32 Index = 0; Index < Values.IntegratedPlatforms.Num(); ++Index)
    {
        if (Index > 0)
            Platforms.AppendChar(u',');
        Platforms += u"'" + EscapeOverlayScriptString(Values.IntegratedPlatforms[Index]) + u"'";
    }
    struct FPlaceholder
    {
        const char16_t* Name;
        FWideString Value;
    };
    const FPlaceholder Placeholders[] = {
        {u"sdkVersion", FWideString(TAV_VERSION_WIDE_TEXT)},
        {u"platform", FWideString(u"Windows")},
        {u"osVersion", EscapeOverlayScriptString(Values.OsVersion)},
        {u"productId", EscapeOverlayScriptString(Values.ProductId)},
        {u"productName", EscapeOverlayScriptString(Values.ProductName)},
        {u"productVersion", EscapeOverlayScriptString(Values.ProductVersion)},
        {u"preferredIntegratedPlatform", EscapeOverlayScriptString(Values.PreferredIntegratedPlatform)},
        {u"integratedPlatforms", Platforms},
    };
    // One pass over the template: a value that holds a placeholder's text is not substituted again.
    FWideString Out;
    for (const char16_t* Cursor = Template; *Cursor;)
    {
        bool bReplaced = false;
        if (*Cursor == u'`')
        {
            for (const FPlaceholder& Placeholder : Placeholders)
            {
                const int32 Length = int32(std::char_traits<char16_t>::length(Placeholder.Name));
                if (std::char_traits<char16_t>::compare(Cursor + 1, Placeholder.Name, size_t(Length)) == 0 &&
                    !(Cursor[1 + Length] >= u'a' && Cursor[1 + Length] <= u'z') &&
                    !(Cursor[1 + Length] >= u'A' && Cursor[1 + Length] <= u'Z'))
                {
                    Out += Placeholder.Value;
                    Cursor += 1 + Length;
                    bReplaced = true;
                    break;
                }
            }
        }
        if (!bReplaced)
            Out.AppendChar(*Cursor++);
    }
    return Out;
}

FOverlayComponent::FOverlayComponent()
{
    Inbox = new FOverlayHostInbox();
    std::lock_guard<std::mutex> Guard(GOverlayInboxLock);
    const uint32 Serial = ++GNextOverlayInboxSerial;
    OverlayInboxes()[Serial] = Inbox;
    InboxSerial = Serial;
}

FOverlayComponent::~FOverlayComponent()
{
    {
        std::lock_guard<std::mutex> Guard(GOverlayInboxLock);
        OverlayInboxes().erase(InboxSerial);
    }
    for (FOverlayHostEvent& Event : Inbox->Events)
        ReleaseOverlayHostValues(Event.Values);
    delete Inbox;
}

void* FOverlayComponent::ClientDataFor(uint64 RequestId) const
{
    return reinterpret_cast<void*>(
        uintptr_t((uint64(InboxSerial) << OverlayRequestBits) | (RequestId & OverlayRequestMask)));
}

bool FOverlayComponent::CreateExternalModule(std::unique_ptr<FWindowsOverlayExternalModule>& Out)
{
    FWindowsOverlayExternalModule* Made = nullptr;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    FComponentFactory* Factory = Pinned ? Pinned->GetComponentFactory() : nullptr;
    if (Factory == nullptr || !Factory->CreateOverlayExternalModule(Made) || Made == nullptr)
    {
        delete Made;
        return false;
    }
    Out.reset(Made);
    return true;
}

bool FOverlayComponent::Init(TSharedPointer<FVaveRazidPlatform> InPlatform)
{
    FPlatformScope Scope("Vell::Tarnwick::FOverlayComponent::Init");
    PlatformPointer = InPlatform.Get();
    Platform = InPlatform;
    FWideString Result;
    if (InPlatform && InPlatform->HasAnyFlag(3))
    {
        TAV_LOG(LogTAVOverlay, Log,
                u"Overlay will not load, because it was explicitly disabled when creating the platform");
        Result = u"DISABLED_BY_GAME";
        ModuleState = int32(EOverlayModuleState::DisabledByGame);
    }
    else if (!CreateExternalModule(Module))
    {
        TAV_LOG(LogTAVOverlay, Warning, u"Failed to initialize platform overlay module");
        Result = u"NO_EXTERNAL_MODULE";
        ModuleState = int32(EOverlayModuleState::NoExternalModule);
    }
    else
    {
        FWideString Error;
        ModuleState = int32(Module->Init(InPlatform, Error));
        if (ModuleState != int32(EOverlayModuleState::Loaded))
        {
            Module.reset();
            TAV_LOG(LogTAVOverlay, Warning, u"Failed to initialize overlay module: %s", *Error);
            Result = Error;
        }
        else
        {
            Module->SetLogMessageHandler(OverlayHostLogLevel(), &OnOverlayHostLog);
            Module->SetAnalyticsEventHandler(ClientDataFor(0), &OnOverlayHostAnalytics);
            const TAV_Overlay_ObserveBrowserStatusOptions Observe{1, this};
            Module->ObserveBrowserStatus(Observe, ClientDataFor(0), &OnOverlayHostStatus);
            TAV_LOG(LogTAVOverlay, Log, u"Overlay loaded and initialized");
            Result = u"Success";
            BuildBootstrap();
        }
    }
    if (InPlatform)
    {
        if (const TSharedPointer<FAnalyticsEventSink> Analytics = FindAnalyticsEventSink(*InPlatform))
        {
            TArray<FAnalyticsAttribute> Attributes;
            Attributes.Add(FAnalyticsAttribute(FWideString(u"Result"), std::move(Result)));
            Analytics->RecordEvent(FWideString(u"SDKOverlayComponent.Init"), std::move(Attributes));
        }
    }
    return true;
}

void FOverlayComponent::BuildBootstrap()
{
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (!Module || !Pinned)
        return;
    FOverlayBootstrapValues Values;
    Values.OsVersion = GetOperatingSystemVersion();
    Values.ProductId = Pinned->GetProductId();
    Values.ProductName = Pinned->GetProductName();
    Values.ProductVersion = Pinned->GetProductVersion();
    if (const TOptionalValue<FInternedName> Preferred = Pinned->GetPreferredPlatformType(); Preferred.IsSet())
        Values.PreferredIntegratedPlatform = Preferred.GetValue().ToWideString();
    for (const auto& Provider : Pinned->GetIntegratedPlatforms())
    {
        if (Provider)
            Values.IntegratedPlatforms.Add(Provider->GetPlatformType().ToWideString());
    }
    BootstrapScript = BuildOverlayBootstrapScript(Values);
}

void FOverlayComponent::HandleLoginStatusChanged(FVellAccountId, int32, int32)
{
    FPlatformScope Scope("Vell::Tarnwick::FOverlayComponent::HandleLoginStatusChanged");
    if (Module)
        Module->HandleLoginStatusChanged();
}

void FOverlayComponent::UpdateConfiguration()
{
    bool bEnabled = true;
    if (GConfig)
        GConfig->GetBool(*GetName(), u"bEnabled", bEnabled, GDefaultConfigFile);
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    if (Module)
    {
        Module->SetConfigSection(GetName());
        Module->SetDisableMarker(Pinned, bEnabled);
    }
    else
    {
        std::unique_ptr<FWindowsOverlayExternalModule> Temporary;
        if (CreateExternalModule(Temporary))
        {
            Temporary->SetConfigSection(GetName());
            Temporary->SetDisableMarker(Pinned, bEnabled);
        }
    }
    BuildBootstrap();
}

void FOverlayComponent::Shutdown()
{
    FPlatformScope Scope("Vell::Tarnwick::FOverlayComponent::Shutdown");
    if (!Module)
        return;
    for (const auto& Pair : KeyRequests)
        Module->UnregisterKeyListener(Pair.Key);
    // Ejecting and removing the handlers happens even when the platform is gone, so no host callback follows.
    Module->EjectInstance(this);
    Module->SetLogMessageHandler(0, nullptr);
    Module->SetAnalyticsEventHandler(nullptr, nullptr);
    Module->Shutdown();
    FlushAnalytics();
    Bindings.Empty();
    Loads.Empty();
    Evaluations.Empty();
    KeyListeners.Empty();
    KeyRequests.Empty();
    PendingButtonNotifications.Empty();
    Module.reset();
}

void FOverlayComponent::Tick(float DeltaSeconds)
{
    FPlatformScope Scope("Vell::Tarnwick::FOverlayComponent::Tick");
    if (Module)
    {
        Module->Tick(DeltaSeconds);
        Module->DispatchGamepadStates([this](const FOverlayButtonState& State)
                                      { ButtonListeners.BroadcastSnapshot(&State); });
    }
    DrainInbox();
    FlushAnalytics();
}

void FOverlayComponent::DrainInbox()
{
    FOverlayHostInbox& Box = *Inbox;
    TSdkStdVector<int64> Refusals;
    uint64 Refused = 0;
    uint64 Dropped = 0;
    {
        std::lock_guard<std::mutex> Guard(Box.Lock);
        // Most frames bring nothing: they leave the platform's and the handlers' memory alone.
        if (Box.Events.empty() && Box.Refused.empty())
            return;
        // With events waiting, refusals take half the tick's count; alone, all of it.
        const size_t Share = size_t(Box.Events.empty() ? MaxHostEventsPerTick : MaxHostEventsPerTick / 2);
        const size_t Taken = std::min(Share, Box.Refused.size());
        Refusals.assign(Box.Refused.end() - std::ptrdiff_t(Taken), Box.Refused.end());
        Box.Refused.resize(Box.Refused.size() - Taken);
        Refused = std::exchange(Box.RefusedCount, 0);
        Dropped = std::exchange(Box.DroppedCount, 0);
    }
    NoteRefusals(Refused, Dropped);
    const double Start = FPlatformClock::Seconds();
    int32 Spent = 0;
    for (const int64 CallbackId : Refusals)
    {
        InvokeJavascriptCallback(CallbackId, false, {});
        ++Spent;
    }
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    // One event at a time from the front: a tick's cost does not grow with what waits. The first few always run, so
    // a tick makes progress however slow its events.
    for (int32 Handled = 0;
         Handled < MinHostEventsPerTick ||
         (Spent < MaxHostEventsPerTick && FPlatformClock::Seconds() - Start < HostEventSecondsPerTick);
         ++Handled)
    {
        FOverlayHostEvent Event;
        {
            std::lock_guard<std::mutex> Guard(Box.Lock);
            if (Box.Events.empty())
                break;
            Event = std::move(Box.Events.front());
            Box.Events.pop_front();
            Box.WaitingCalls -= Event.Kind == FOverlayHostEvent::EKind::Call ? 1 : 0;
        }
        ++Spent;
        HandleHostEvent(Pinned, Event);
    }
}

int32 FOverlayComponent::GetWaitingPageCallCount() const
{
    std::lock_guard<std::mutex> Guard(Inbox->Lock);
    return Inbox->WaitingCalls;
}

// One Warning a second at most while a page's calls are refused.
void FOverlayComponent::NoteRefusals(uint64 Refused, uint64 Dropped)
{
    RefusalsUnlogged += Refused;
    DroppedUnlogged += Dropped;
    if (RefusalsUnlogged + DroppedUnlogged == 0)
        return;
    const double Now = FPlatformClock::Seconds();
    if (LastRefusalLog > 0.0 && Now - LastRefusalLog < 1.0)
        return;
    LastRefusalLog = Now;
    TAV_LOG(LogTAVOverlay, Warning,
            u"Refused %llu page calls with a failure: %d were already waiting for the game thread (%llu dropped "
            u"unanswered)",
            static_cast<unsigned long long>(RefusalsUnlogged), MaxWaitingPageCalls,
            static_cast<unsigned long long>(DroppedUnlogged));
    RefusalsUnlogged = 0;
    DroppedUnlogged = 0;
}

void FOverlayComponent::HandleHostEvent(const TSharedPointer<FVaveRazidPlatform>& Pinned, FOverlayHostEvent& Event)
{
    switch (Event.Kind)
    {
    case FOverlayHostEvent::EKind::Load:
    {
        FOverlayLoadCompletion* Found = Loads.Find(Event.RequestId);
        if (Found == nullptr)
            break;
        FOverlayLoadCompletion Completion = std::move(*Found);
        Loads.Remove(Event.RequestId);
        if (Event.Code != 0)
        {
            Completion(FOverlayLoadResult(TVariantIndex<1>(), Event.Code));
            break;
        }
        Completion(FOverlayLoadResult(TVariantIndex<0>(), Event.BrowserId));
        FOverlayDisplaySettings Settings;
        if (!GetDisplaySettings(Event.BrowserId, Settings))
        {
            TAV_LOG(LogTAVOverlay, Error, u"Unable to GetDisplaySettings after successful LoadURL.");
            Settings.Visible = true;
            Settings.ExclusiveInput = true;
        }
        RecordBrowserPair(Event.BrowserId, Settings.Visible, Settings.Visible && Settings.ExclusiveInput);
        break;
    }
    case FOverlayHostEvent::EKind::Evaluate:
    {
        FOverlayEvaluateCompletion* Found = Evaluations.Find(Event.RequestId);
        if (Found != nullptr)
        {
            FOverlayEvaluateCompletion Completion = std::move(*Found);
            Evaluations.Remove(Event.RequestId);
            if (Event.bFlag)
                Completion(
                    FOverlayEvaluateResult(TVariantIndex<0>(), static_cast<const FJsBridgeValue*>(Event.Values[0])));
            else
                Completion(FOverlayEvaluateResult(TVariantIndex<1>(), Event.Text));
        }
        ReleaseOverlayHostValues(Event.Values);
        break;
    }
    case FOverlayHostEvent::EKind::Status:
    {
        const uint64 BrowserId = Event.BrowserId;
        const int32 Status = Event.Code;
        StatusListeners.BroadcastSnapshot(&BrowserId, &Status);
        if (Status != 0 && Status != 1 && Status != 2)
            RemoveBrowser(BrowserId);
        break;
    }
    case FOverlayHostEvent::EKind::Key:
    {
        if (FOverlayKeyListener* Found = KeyListeners.Find(Event.RequestId))
        {
            const FOverlayKeyListener Listener = *Found;
            const int32 Combination = Event.Code;
            const bool bPressed = Event.bFlag;
            Listener(&Combination, &bPressed);
        }
        break;
    }
    case FOverlayHostEvent::EKind::Call:
    {
        FOverlayCallHandler* Found = Bindings.Find(Event.RequestId);
        if (Found != nullptr && Module)
        {
            FOverlayJsCall Call;
            Call.ObjectName = std::move(Event.Text);
            Call.FunctionName = std::move(Event.Text2);
            Call.BrowserId = Event.BrowserId;
            Call.CallbackId = Event.CallbackId;
            Call.Args = Event.Values;
            Call.Origin = Module->GetJSCallOrigin(Event.CallbackId);
            const FOverlayCallHandler Handler = *Found;
            Handler(Pinned, Call);
        }
        ReleaseOverlayHostValues(Event.Values);
        break;
    }
    case FOverlayHostEvent::EKind::Analytics:
        break;
    }
}

void FOverlayComponent::FlushAnalytics()
{
    TSdkStdVector<FOverlayHostEvent> Events;
    {
        std::lock_guard<std::mutex> Guard(Inbox->AnalyticsLock);
        Events.swap(Inbox->AnalyticsEvents);
    }
    if (Events.empty())
        return;
    const TSharedPointer<FVaveRazidPlatform> Pinned = Platform.Pin();
    const TSharedPointer<FAnalyticsEventSink> Analytics = Pinned ? FindAnalyticsEventSink(*Pinned) : nullptr;
    if (!Analytics)
        return;
    for (FOverlayHostEvent& Event : Events)
    {
        if (Analytics->IsEventEnabled(Event.Text))
            Analytics->RecordEvent(std::move(Event.Text), std::move(Event.Attributes));
    }
}

uint64 FOverlayComponent::LoadURL(const FWideString& Url, const TArray<FOverlayCookie>& Cookies,
                                  const TArray<FWideString>& Scripts, const FOverlayDisplaySettings& Display,
                                  FOverlayLoadCompletion&& Completion)
{
    if (!Module)
    {
        Completion(FOverlayLoadResult(TVariantIndex<1>(), int32(1)));
        return 0;
    }
    const FOverlayUtf8Copy UrlText(Url);
    TSdkStdVector<FOverlayUtf8Copy> Texts;
    Texts.reserve(size_t(Cookies.Num() * 2 + Scripts.Num() + 1));
    TArray<TAV_Overlay_Cookie> HostCookies;
    for (const FOverlayCookie& Cookie : Cookies)
    {
        Texts.emplace_back(Cookie.Name);
        const char* Name = Texts.back().Get();
        Texts.emplace_back(Cookie.Value);
        HostCookies.Add(TAV_Overlay_Cookie{Name, Texts.back().Get(), Cookie.Expires.ToUnixSeconds()});
    }
    TArray<const char*> HostScripts;
    for (const FWideString& Script : Scripts)
    {
        Texts.emplace_back(Script);
        HostScripts.Add(Texts.back().Get());
    }
    if (!BootstrapScript.IsEmpty())
    {
        Texts.emplace_back(BootstrapScript);
        HostScripts.Add(Texts.back().Get());
    }
    TAV_Overlay_HitBox Box{};
    TAV_Overlay_DisplaySettings Settings{};
    ToOverlayHostDisplaySettings(Display, Settings, &Box);
    TAV_Overlay_LoadURLOptions Options{};
    Options.ApiVersion = 2;
    Options.Instance = this;
    Options.Url = UrlText.Get();
    Options.Cookies = HostCookies.GetData();
    Options.CookieCount = HostCookies.Num();
    Options.CookieSize = int32(sizeof(TAV_Overlay_Cookie));
    Options.Scripts = HostScripts.GetData();
    Options.ScriptCount = HostScripts.Num();
    Options.DisplaySettings = &Settings;
    const uint64 RequestId = ++NextRequestId;
    Loads.Add(RequestId, std::move(Completion));
    const int32 Result = Module->LoadURL(Options, ClientDataFor(RequestId), &OnOverlayHostLoad);
    if (Result != 0)
    {
        FOverlayHostEvent Event;
        Event.Kind = FOverlayHostEvent::EKind::Load;
        Event.Code = Result;
        Event.BrowserId = uint64(-1);
        PostOverlayHostEvent(ClientDataFor(RequestId), std::move(Event));
    }
    return RequestId;
}

void FOverlayComponent::CancelLoad(uint64 RequestId)
{
    if (Module && RequestId != 0 && Loads.Find(RequestId) != nullptr)
        Module->CancelLoadURL(this, ClientDataFor(RequestId));
}

int32 FOverlayComponent::RegisterJSBindings(const FWideString& ObjectName, const TArray<FWideString>& FunctionNames,
                                            FOverlayCallHandler&& Handler)
{
    if (!Module || !Module->IsLoaded())
        return 1;
    if (ObjectName.IsEmpty() || FunctionNames.Num() == 0 || !Handler.IsBound())
        return 2;
    for (const FWideString& Name : FunctionNames)
    {
        if (Name.IsEmpty())
            return 2;
    }
    const uint64 RequestId = ++NextRequestId;
    const FOverlayUtf8Copy Object(ObjectName);
    TSdkStdVector<FOverlayUtf8Copy> Names;
    TArray<const char*> NamePointers;
    Names.reserve(size_t(FunctionNames.Num()));
    for (const FWideString& Name : FunctionNames)
    {
        Names.emplace_back(Name);
        NamePointers.Add(Names.back().Get());
    }
    const TAV_Overlay_RegisterJSBindingsOptions Options{1,
                                                        this,
                                                        Object.Get(),
                                                        NamePointers.GetData(),
                                                        NamePointers.Num(),
                                                        ClientDataFor(RequestId),
                                                        &OnOverlayHostCall};
    // Stored before the call: the host may call the page's functions at once from its thread.
    Bindings.Add(RequestId, std::move(Handler));
    if (Module->RegisterJSBindings(Options) != 0)
    {
        Bindings.Remove(RequestId);
        return 1;
    }
    return 0;
}

void FOverlayComponent::InvokeJavascriptCallback(int64 CallbackId, bool bSuccess,
                                                 const TArray<FJsBridgeOwnedValue>& Values)
{
    if (!Module)
        return;
    TArray<const FJsBridgeValue*> Pointers;
    for (const FJsBridgeOwnedValue& Value : Values)
        Pointers.Add(&Value);
    const TAV_Overlay_InvokeJavascriptCallbackOptions Options{
        1, this, CallbackId, bSuccess ? 1 : 0, Pointers.GetData(), Pointers.Num()};
    Module->InvokeJavascriptCallback(Options);
}

uint64 FOverlayComponent::AddNotifyBrowserStatus(FOverlayBrowserStatusListener&& Listener)
{
    if (!Module)
        return 0;
    const uint64 Id = DrawNotificationId();
    StatusListeners.Add(Id, std::move(Listener));
    return Id;
}

void FOverlayComponent::RemoveNotifyBrowserStatus(uint64* Id)
{
    if (Module && Id != nullptr)
        StatusListeners.RemoveByHandle(*Id);
}

void FOverlayComponent::CloseBrowser(uint64 BrowserId)
{
    if (Module)
        Module->CloseBrowser(this, BrowserId);
}

void FOverlayComponent::EvaluateJS(uint64 BrowserId, const FWideString& Script, FOverlayEvaluateCompletion&& Completion)
{
    if (!Module)
    {
        Completion(FOverlayEvaluateResult(TVariantIndex<1>(), FWideString(u"Overlay module is not ready")));
        return;
    }
    const uint64 RequestId = ++NextRequestId;
    Evaluations.Add(RequestId, std::move(Completion));
    const FOverlayUtf8Copy Text(Script);
    const TAV_Overlay_EvaluateJSOptions Options{1, this, BrowserId, Text.Get()};
    Module->EvaluateJS(Options, ClientDataFor(RequestId), &OnOverlayHostEvaluate);
}

// ---- Display state and input ---------------------------------------------------------------------------------

bool FOverlayComponent::SetDisplaySettings(uint64 BrowserId, const FOverlayDisplaySettings& Settings)
{
    if (!Module)
        return false;
    TAV_Overlay_HitBox Box{};
    TAV_Overlay_DisplaySettings Host{};
    ToOverlayHostDisplaySettings(Settings, Host, &Box);
    if (!Module->SetDisplaySettings(this, BrowserId, Host))
        return false;
    RecordBrowserPair(BrowserId, Settings.Visible, Settings.Visible && Settings.ExclusiveInput);
    return true;
}

bool FOverlayComponent::GetDisplaySettings(uint64 BrowserId, FOverlayDisplaySettings& Out)
{
    if (!Module)
        return false;
    TAV_Overlay_HitBox Box{};
    TAV_Overlay_DisplaySettings Host{4, 0, 0, &Box};
    if (!Module->GetDisplaySettings(this, BrowserId, Host))
        return false;
    Out = FOverlayDisplaySettings();
    Out.HostValue = Host.HostValue;
    Out.bHostFlag0 = (Host.Flags & 1) != 0;
    Out.bHostFlag1 = (Host.Flags & 2) != 0;
    Out.Visible = Host.ApiVersion >= 3 ? (Host.Flags & 4) != 0 : true;
    Out.ExclusiveInput = Host.ApiVersion >= 4 ? (Host.Flags & 8) != 0 : true;
    if (Host.ApiVersion >= 3 && Host.HitBox != nullptr)
    {
        std::memcpy(Out.HitBox.Values, Host.HitBox->Values, sizeof(Out.HitBox.Values));
        Out.HitBox.bPresent = true;
    }
    return true;
}

void FOverlayComponent::NotifyIfChanged(const FOverlayVisibility& Before)
{
    if (Before == Visibility)
        return;
    if (FVaveRazidPlatform* Pointer = Platform.Pin().Get())
        Pointer->EnqueueCallback(
            [Weak = GetWeakSelf()]
            {
                if (const auto Self = Weak.Pin())
                {
                    const FOverlayVisibility Now = Self->Visibility;
                    Self->DisplayListeners.BroadcastSnapshot(&Now);
                }
            });
}

void FOverlayComponent::RecordBrowserPair(uint64 BrowserId, bool bVisible, bool bExclusive)
{
    const FOverlayVisibility Before = Visibility;
    FBrowserPair* Known = Browsers.Find(BrowserId);
    if (Known == nullptr)
    {
        Browsers.Add(BrowserId, FBrowserPair{bVisible, bExclusive});
        Visibility.bAnyVisible |= bVisible;
        Visibility.bAnyExclusiveInput |= bExclusive;
    }
    else if (Known->bVisible != bVisible || Known->bExclusive != bExclusive)
    {
        const bool bOnlyTurnsOn = (bVisible || !Known->bVisible) && (bExclusive || !Known->bExclusive);
        *Known = FBrowserPair{bVisible, bExclusive};
        if (bOnlyTurnsOn)
        {
            Visibility.bAnyVisible |= bVisible;
            Visibility.bAnyExclusiveInput |= bExclusive;
        }
        else
        {
            Visibility = FOverlayVisibility();
            for (const auto& Pair : Browsers)
            {
                Visibility.bAnyVisible |= Pair.Value.bVisible;
                Visibility.bAnyExclusiveInput |= Pair.Value.bExclusive;
            }
        }
    }
    NotifyIfChanged(Before);
    if (bReported && !Visibility.bAnyExclusiveInput && Module)
    {
        // The stored input state once more with the button fields cleared; this platform ignores it.
        uint8 Again[sizeof(LastInput)];
        std::memcpy(Again, LastInput, sizeof(Again));
        std::memset(Again + 4, 0, 4);
        std::memset(Again + 12, 0, 4);
        Module->ReportInputState(Again);
    }
}

void FOverlayComponent::RemoveBrowser(uint64 BrowserId)
{
    const FBrowserPair* Known = Browsers.Find(BrowserId);
    if (Known == nullptr)
        return;
    const bool bMattered = Known->bVisible || Known->bExclusive;
    Browsers.Remove(BrowserId);
    if (!bMattered)
        return;
    const FOverlayVisibility Before = Visibility;
    Visibility = FOverlayVisibility();
    for (const auto& Pair : Browsers)
    {
        Visibility.bAnyVisible |= Pair.Value.bVisible;
        Visibility.bAnyExclusiveInput |= Pair.Value.bExclusive;
    }
    NotifyIfChanged(Before);
}

uint64 FOverlayComponent::AddNotifyDisplaySettingsUpdated(FOverlayDisplayListener&& Listener)
{
    const uint64 Id = DrawNotificationId();
    DisplayListeners.Add(Id, std::move(Listener));
    if (FVaveRazidPlatform* Pointer = Platform.Pin().Get())
        Pointer->EnqueueCallback(
            [Weak = GetWeakSelf(), Id]
            {
                const auto Self = Weak.Pin();
                const int32 Index = Self ? Self->DisplayListeners.Find(Id) : IndexNone;
                if (Index != IndexNone)
                {
                    const FOverlayDisplayListener Listener = Self->DisplayListeners[Index].Callable;
                    const FOverlayVisibility Now = Self->Visibility;
                    Listener(&Now);
                }
            });
    return Id;
}

void FOverlayComponent::RemoveNotifyDisplaySettingsUpdated(uint64* Id)
{
    if (Id != nullptr)
        DisplayListeners.RemoveByHandle(*Id);
}

uint64 FOverlayComponent::AddNotifyButtonState(FOverlayButtonListener&& Listener)
{
    const uint64 Id = DrawNotificationId();
    ButtonListeners.Add(Id, std::move(Listener));
    if (!bReported)
        return Id;
    PendingButtonNotifications.Add(Id);
    if (PendingButtonNotifications.Num() == 1)
    {
        if (FVaveRazidPlatform* Pointer = Platform.Pin().Get())
            Pointer->EnqueueCallback(
                [Weak = GetWeakSelf()]
                {
                    const auto Self = Weak.Pin();
                    if (!Self)
                        return;
                    TArray<uint64> Pending = std::move(Self->PendingButtonNotifications);
                    Self->PendingButtonNotifications.Empty();
                    uint32 Flags = 0;
                    std::memcpy(&Flags, Self->LastInput + 4, sizeof(Flags));
                    const FOverlayButtonState State{0, Flags};
                    for (const uint64 Pend : Pending)
                    {
                        const int32 Index = Self->ButtonListeners.Find(Pend);
                        if (Index != IndexNone)
                        {
                            const FOverlayButtonListener Listener = Self->ButtonListeners[Index].Callable;
                            Listener(&State);
                        }
                    }
                });
    }
    return Id;
}

void FOverlayComponent::RemoveNotifyButtonState(uint64* Id)
{
    if (Id != nullptr)
        ButtonListeners.RemoveByHandle(*Id);
}

int32 FOverlayComponent::ReportInputState(const void* Options)
{
    if (!Module)
        return TAV_NotConfigured;
    int32 Version = 0;
    if (Options != nullptr)
        std::memcpy(&Version, Options, sizeof(Version));
    if (Version != 1 && Version != 2)
        return TAV_IncompatibleVersion;
    // Version 1: the API version and five 32-bit fields; version 2 adds a 32-bit field, 16 bytes and two floats.
    const size_t Size = Version == 1 ? 24 : 52;
    uint8 Host[sizeof(LastInput)] = {};
    std::memcpy(Host, Options, Size);
    Host[0] = 2;
    if (!bReported || Visibility.bAnyExclusiveInput != bReportingFlag)
    {
        if (Visibility.bAnyExclusiveInput)
        {
            TAV_LOG(LogTAVOverlay, Log, u"ReportInputState has started reporting to overlays.");
        }
        else
        {
            TAV_LOG(LogTAVOverlay, Log,
                    u"ReportInputState has stopped reporting to overlays. The toggle button is still being monitored.");
        }
    }
    bReportingFlag = Visibility.bAnyExclusiveInput;
    bReported = true;
    std::memset(LastInput, 0, sizeof(LastInput));
    std::memcpy(LastInput, Options, Size);
    PendingButtonNotifications.Empty();
    uint32 Flags = 0;
    std::memcpy(&Flags, LastInput + 4, sizeof(Flags));
    const FOverlayButtonState State{0, Flags};
    ButtonListeners.BroadcastSnapshot(&State);
    if (!Visibility.bAnyExclusiveInput)
        return TAV_Success;
    return Module->ReportInputState(Host);
}

int32 FOverlayComponent::PrePresent(const void* Options)
{
    return Module ? Module->PrePresent(Options) : int32(TAV_NotConfigured);
}

void FOverlayComponent::AddNotifyMemoryMonitor(void** OutHandle)
{
    if (Module)
        Module->AddNotifyMemoryMonitor(OutHandle);
    else if (OutHandle != nullptr)
        *OutHandle = nullptr;
}

void FOverlayComponent::RemoveNotifyMemoryMonitor(void* Handle)
{
    if (Module)
        Module->RemoveNotifyMemoryMonitor(Handle);
}

int64 FOverlayComponent::RegisterKeyListener(int32 KeyCombination, FOverlayKeyListener&& Listener)
{
    if (!Module)
        return 0;
    const uint64 RequestId = ++NextRequestId;
    const int64 Id = Module->RegisterKeyListener(KeyCombination, ClientDataFor(RequestId), &OnOverlayHostKey);
    if (Id == 0)
        return 0;
    KeyListeners.Add(RequestId, std::move(Listener));
    KeyRequests.Add(Id, RequestId);
    return Id;
}

void FOverlayComponent::UnregisterKeyListener(int64 Id)
{
    if (!Module || Id == 0)
        return;
    Module->UnregisterKeyListener(Id);
    if (const uint64* RequestId = KeyRequests.Find(Id))
    {
        KeyListeners.Remove(*RequestId);
        KeyRequests.Remove(Id);
    }
}
} // namespace Vell::Tarnwick
