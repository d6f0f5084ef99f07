/// \file The endpoint notification clients of both sides.
#include "Audio/Mixer/EndpointNotificationClient.h"

#include "Core/Base/NeverDestroyed.h"
#include "Core/Logging/LogMacros.h"

#include <cstring>

#include <mutex>

namespace
{
// Turns the device layer's endpoint events into listener calls, with one shared client for render
// and one for capture. The first acquire of a side creates its client, which registers with the
// layer; later ones pin the same client through the weak pointer held here, and the last release
// destroys it. Events arrive at the client, are filtered by data flow except for default-device
// changes, and go to each listener under a shared lock, while adding and removing listeners takes
// that lock exclusively.
struct FSideInstance
{
    std::recursive_mutex Lock;
    TWeakPointer<FEndpointNotificationClient> Instance;
    bool bHeld = false;
};

FSideInstance& Side(EDeviceFlow Flow)
{
    static TNeverDestroyed<FSideInstance> Render;
    static TNeverDestroyed<FSideInstance> Capture;
    return Flow == EDeviceFlow::Capture ? Capture.Get() : Render.Get();
}

EEndpointRole ToRole(int32 Role)
{
    if (Role == DeviceRoleConsole)
        return EEndpointRole::Console;
    if (Role == DeviceRoleMultimedia)
        return EEndpointRole::Multimedia;
    return EEndpointRole::Communications;
}

// The three property sets whose change counts as a removal.
const FPropertySetId RemovalSets[3] = {
    {0x1DA5D803, 0xD492, 0x4EDD, {0x8C, 0x23, 0xE0, 0xC0, 0xFF, 0xEE, 0x7F, 0x0E}},
    {0xF19F064D, 0x082C, 0x4E27, {0xBC, 0x73, 0x68, 0x82, 0xA1, 0xBB, 0x8E, 0x4C}},
    {0xE4870E26, 0x3CC5, 0x4CD2, {0xBA, 0x46, 0xCA, 0x0A, 0x9A, 0x70, 0xED, 0x04}},
};
} // namespace

bool FPropertySetId::operator==(const FPropertySetId& Other) const
{
    return Data1 == Other.Data1 && Data2 == Other.Data2 && Data3 == Other.Data3 &&
           std::memcmp(Data4, Other.Data4, sizeof(Data4)) == 0;
}

// Must stay below RemovalSets: objects in one source file are initialised in the order they are
// written.
const FPropertySetId DeviceFormatPropertySet = RemovalSets[1];

FEndpointNotificationClient::FEndpointNotificationClient(EDeviceFlow InFlow) : Flow(InFlow)
{
    Layer = &GetAudioDeviceLayer();
    // A failed registration leaves a client that accepts listeners but gets no events from the
    // layer; HasEnumerator tells the two cases apart.
    bRegistered = !Failed(Layer->RegisterEndpointSink(this));
}

FEndpointNotificationClient::~FEndpointNotificationClient()
{
    if (bRegistered)
        Layer->UnregisterEndpointSink(this);
}

void FEndpointNotificationClient::AddListener(FDeviceChangeListener* Listener)
{
    std::unique_lock Guard(ListenersLock);
    if (!Listeners.Contains(Listener))
        Listeners.Add(Listener);
}

void FEndpointNotificationClient::RemoveListener(FDeviceChangeListener* Listener)
{
    // Waits for event calls in progress, so once this returns the client no longer calls the
    // listener. For the same reason a listener must not add or remove listeners from inside a
    // callback: its thread already holds the lock shared.
    std::unique_lock Guard(ListenersLock);
    Listeners.Remove(Listener);
}

bool FEndpointNotificationClient::FlowMatches(const FWideString& Id) const
{
    EDeviceFlow Found = EDeviceFlow::All;
    // A device whose flow cannot be read counts as no match, and its event is dropped.
    return !Failed(Layer->GetDataFlow(Id, Found)) && Found == Flow;
}

void FEndpointNotificationClient::OnDeviceStateChanged(const FWideString& Id, uint32 NewState)
{
    EEndpointState State;
    switch (NewState)
    {
    case DeviceStateActive:
        State = EEndpointState::Active;
        break;
    case DeviceStateDisabled:
        State = EEndpointState::Disabled;
        break;
    case DeviceStateNotPresent:
        State = EEndpointState::NotPresent;
        break;
    case DeviceStateUnplugged:
        State = EEndpointState::Unplugged;
        break;
    default:
        return;
    }
    if (!FlowMatches(Id))
        return;
    std::shared_lock Guard(ListenersLock);
    for (FDeviceChangeListener* Listener : Listeners)
        Listener->OnEndpointStateChanged(Id, State);
}

void FEndpointNotificationClient::OnDeviceAdded(const FWideString& Id)
{
    if (!FlowMatches(Id))
        return;
    std::shared_lock Guard(ListenersLock);
    for (FDeviceChangeListener* Listener : Listeners)
        Listener->OnEndpointAdded(Id);
}

void FEndpointNotificationClient::OnDeviceRemoved(const FWideString& Id)
{
    if (!FlowMatches(Id))
        return;
    std::shared_lock Guard(ListenersLock);
    for (FDeviceChangeListener* Listener : Listeners)
        Listener->OnEndpointRemoved(Id);
}

void FEndpointNotificationClient::OnDefaultDeviceChanged(EDeviceFlow EventFlow, int32 Role, const FWideString& Id)
{
    // No flow filter here: a client passes on default changes of both sides, and the listener
    // tells them apart by the method called.
    const EEndpointRole EndpointRole = ToRole(Role);
    std::shared_lock Guard(ListenersLock);
    for (FDeviceChangeListener* Listener : Listeners)
    {
        if (EventFlow == EDeviceFlow::Render)
        {
            Listener->OnDefaultRenderChanged(EndpointRole, Id);
        }
        else if (EventFlow == EDeviceFlow::Capture)
        {
            Listener->OnDefaultCaptureChanged(EndpointRole, Id);
        }
        else
        {
            Listener->OnDefaultCaptureChanged(EndpointRole, Id);
            Listener->OnDefaultRenderChanged(EndpointRole, Id);
        }
    }
}

void FEndpointNotificationClient::OnPropertyValueChanged(const FWideString& Id, const FPropertySetId& Set, uint32)
{
    bool bRemoval = false;
    for (const FPropertySetId& Candidate : RemovalSets)
        bRemoval = bRemoval || Candidate == Set;
    // The set is compared first, so that other property changes, whatever their number, cost no
    // query to the layer.
    if (!bRemoval || !FlowMatches(Id))
        return;
    std::shared_lock Guard(ListenersLock);
    for (FDeviceChangeListener* Listener : Listeners)
        Listener->OnEndpointRemoved(Id);
}

FEndpointNotificationClientPtr AcquireNotificationClient(EDeviceFlow Flow)
{
    FSideInstance& Instance = Side(Flow);
    // Held from the pin to the store, so that two threads acquiring at once cannot create two
    // clients for one side.
    std::lock_guard Guard(Instance.Lock);
    FEndpointNotificationClientPtr Client = Instance.Instance.Pin();
    if (!Client.IsValid())
    {
        Client = FEndpointNotificationClientPtr(new FEndpointNotificationClient(Flow));
        Instance.Instance = Client;
        Instance.bHeld = true;
        if (Flow == EDeviceFlow::Render)
            TAV_LOG(LogAudioMixer, VeryVerbose, u"'WindowsNotificationClientInstance' has been created");
    }
    return Client;
}

void ReleaseNotificationClient(EDeviceFlow Flow, FEndpointNotificationClientPtr& Client)
{
    if (!Client.IsValid())
        return;
    // The reference is dropped first, so that the check below can see whether it was the last.
    // With two holders the first release finds the client still alive and changes nothing; the
    // second clears the side. bHeld keeps two racing releases from both logging the deletion.
    Client.Reset();
    FSideInstance& Instance = Side(Flow);
    std::lock_guard Guard(Instance.Lock);
    if (Instance.bHeld && !Instance.Instance.IsValid())
    {
        Instance.Instance.Reset();
        Instance.bHeld = false;
        if (Flow == EDeviceFlow::Render)
            TAV_LOG(LogAudioMixer, VeryVerbose, u"'WindowsNotificationClientInstance' has been deleted");
    }
}
