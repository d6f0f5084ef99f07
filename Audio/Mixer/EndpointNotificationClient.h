/// \file The endpoint notification client: hears the device layer's endpoint events and fans them out to a set of
/// listeners. One client per side (capture, render) lives while a listener holds it.
#pragma once

#include "Audio/Mixer/AudioDeviceLayer.h"
#include "Audio/Mixer/MixerTypes.h"
#include "Core/Containers/HashSet.h"
#include "Core/Containers/SharedPointer.h"
#include "Core/Memory/SdkHeapObject.h"

#include <atomic>
#include <shared_mutex>

class FEndpointNotificationClient final : public IEndpointEventSink
{
public:
    TAV_SDK_HEAP_OBJECT

    // Flow: the data flow the device events are filtered on.
    explicit FEndpointNotificationClient(EDeviceFlow InFlow);
    ~FEndpointNotificationClient();

    void AddListener(FDeviceChangeListener* Listener);
    void RemoveListener(FDeviceChangeListener* Listener);
    bool HasEnumerator() const { return bRegistered; }

    int32 AddRef() { return RefCount.fetch_add(1) + 1; }
    int32 Release() { return RefCount.fetch_sub(1) - 1; }

    void OnDeviceStateChanged(const FWideString& Id, uint32 NewState) override;
    void OnDeviceAdded(const FWideString& Id) override;
    void OnDeviceRemoved(const FWideString& Id) override;
    void OnDefaultDeviceChanged(EDeviceFlow EventFlow, int32 Role, const FWideString& Id) override;
    void OnPropertyValueChanged(const FWideString& Id, const FPropertySetId& Set, uint32 PropertyId) override;

private:
    bool FlowMatches(const FWideString& Id) const;

    std::atomic<int32> RefCount{1};
    THashSet<FDeviceChangeListener*> Listeners;
    mutable std::shared_mutex ListenersLock;
    FAudioDeviceLayerUse LayerUse;
    IAudioDeviceLayer* Layer = nullptr;
    bool bRegistered = false;
    EDeviceFlow Flow;
};

using FEndpointNotificationClientPtr = TSharedPointer<FEndpointNotificationClient>;

// The live client of the side, made when there is none.
FEndpointNotificationClientPtr AcquireNotificationClient(EDeviceFlow Side);
// Drops a listener's reference (the last destroys the client) and forgets a side's client that is gone.
void ReleaseNotificationClient(EDeviceFlow Side, FEndpointNotificationClientPtr& Client);
