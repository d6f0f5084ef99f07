/// \file The PulseAudio device layer. libpulse's threaded mainloop answers queries and subscriptions; events are
/// queued from it and delivered to the sinks on a thread of their own, so that a sink may query the layer.
#include "Audio/Mixer/PulseDeviceLayer.h"

#include "Audio/Mixer/RtAudioBackends.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkStdTypes.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using FNarrow = FSdkStdString;
template <typename K, typename V> using TMap = std::map<K, V, std::less<K>, TSdkStlAllocator<std::pair<const K, V>>>;

FWideString Wide(const char* Text)
{
    return WideFromUtf8(Text);
}

FNarrow Narrow(const FWideString& Text)
{
    return Utf8Text(Text);
}

// Speaker position bits of the endpoint format for Pulse channel positions (mono is the front centre).
uint32 SpeakerBit(pa_channel_position_t Position)
{
    switch (Position)
    {
    case PA_CHANNEL_POSITION_MONO:
    case PA_CHANNEL_POSITION_FRONT_CENTER:
        return 1u << 2;
    case PA_CHANNEL_POSITION_FRONT_LEFT:
        return 1u << 0;
    case PA_CHANNEL_POSITION_FRONT_RIGHT:
        return 1u << 1;
    case PA_CHANNEL_POSITION_LFE:
        return 1u << 3;
    case PA_CHANNEL_POSITION_REAR_LEFT:
        return 1u << 4;
    case PA_CHANNEL_POSITION_REAR_RIGHT:
        return 1u << 5;
    case PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER:
        return 1u << 6;
    case PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER:
        return 1u << 7;
    case PA_CHANNEL_POSITION_REAR_CENTER:
        return 1u << 8;
    case PA_CHANNEL_POSITION_SIDE_LEFT:
        return 1u << 9;
    case PA_CHANNEL_POSITION_SIDE_RIGHT:
        return 1u << 10;
    case PA_CHANNEL_POSITION_TOP_CENTER:
        return 1u << 11;
    case PA_CHANNEL_POSITION_TOP_FRONT_LEFT:
        return 1u << 12;
    case PA_CHANNEL_POSITION_TOP_FRONT_CENTER:
        return 1u << 13;
    case PA_CHANNEL_POSITION_TOP_FRONT_RIGHT:
        return 1u << 14;
    case PA_CHANNEL_POSITION_TOP_REAR_LEFT:
        return 1u << 15;
    case PA_CHANNEL_POSITION_TOP_REAR_CENTER:
        return 1u << 16;
    case PA_CHANNEL_POSITION_TOP_REAR_RIGHT:
        return 1u << 17;
    default:
        return 1u << 18;
    }
}

// What the layer remembers of one sink or source, by its index.
struct FKnownDevice
{
    FNarrow Name;
    FNarrow Description;
    EDeviceFlow Flow = EDeviceFlow::Render;
    pa_sample_spec Spec{};
    pa_channel_map Map{};
    int ActivePortAvailable = PA_PORT_AVAILABLE_UNKNOWN;
    bool bPresent = true;
};

FKnownDevice DeviceOf(EDeviceFlow Flow, const char* Name, const char* Description, const pa_sample_spec& Spec,
                      const pa_channel_map& Map, const void* ActivePort)
{
    FKnownDevice Device;
    Device.Name = Name ? Name : "";
    Device.Description = Description ? Description : "";
    Device.Flow = Flow;
    Device.Spec = Spec;
    Device.Map = Map;
    if (ActivePort)
        Device.ActivePortAvailable = Flow == EDeviceFlow::Render
                                         ? static_cast<const pa_sink_port_info*>(ActivePort)->available
                                         : static_cast<const pa_source_port_info*>(ActivePort)->available;
    return Device;
}

class FPulseDeviceLayer final : public IAudioDeviceLayer
{
public:
    FPulseDeviceLayer()
    {
        Mapping.EndpointId = TCallable<FWideString(const RtAudio::DeviceInfo&, bool)>(
            [this](const RtAudio::DeviceInfo& Info, bool bInput) { return IdForDescription(Info.name, bInput); });
        Mapping.OutputDevice =
            TCallable<int32(const FWideString&)>([this](const FWideString& Id) { return RtAudioOutputFor(Id); });
        Mapping.CanList = TCallable<bool()>([this] { return RtAudioCanList(); });
    }

    ~FPulseDeviceLayer() override
    {
        if (Loop)
        {
            pa_threaded_mainloop_stop(Loop);
            if (Context)
            {
                pa_context_disconnect(Context);
                pa_context_unref(Context);
            }
            pa_threaded_mainloop_free(Loop);
        }
        {
            std::lock_guard Guard(EventLock);
            bStopping = true;
        }
        EventReady.notify_all();
        if (EventThread.joinable())
            EventThread.join();
    }

    bool Connect()
    {
        Loop = pa_threaded_mainloop_new();
        if (!Loop)
            return false;
        Context = pa_context_new(pa_threaded_mainloop_get_api(Loop), "TAV SDK audio");
        if (!Context)
            return false;
        pa_context_set_state_callback(Context, &OnContextState, this);
        if (pa_context_connect(Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        pa_threaded_mainloop_lock(Loop);
        if (pa_threaded_mainloop_start(Loop) < 0)
        {
            pa_threaded_mainloop_unlock(Loop);
            return false;
        }
        for (;;)
        {
            const pa_context_state_t State = pa_context_get_state(Context);
            if (State == PA_CONTEXT_READY)
                break;
            if (!PA_CONTEXT_IS_GOOD(State))
            {
                pa_threaded_mainloop_unlock(Loop);
                return false;
            }
            pa_threaded_mainloop_wait(Loop);
        }
        pa_context_set_subscribe_callback(Context, &OnSubscription, this);
        Wait(pa_context_subscribe(Context,
                                  pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                         PA_SUBSCRIPTION_MASK_SERVER),
                                  &OnSuccess, this));
        RefreshLocked();
        Tracked = Devices;
        TrackedSink = DefaultSink;
        TrackedSource = DefaultSource;
        pa_threaded_mainloop_unlock(Loop);
        EventThread = std::thread([this] { DeliverEvents(); });
        return true;
    }

    const char16_t* GetName() const override { return u"pulse"; }

    HRESULT EnumerateEndpoints(EDeviceFlow Flow, TArray<FAudioEndpoint>& Out) override
    {
        Out.Empty();
        if (!Alive())
            return E_FAIL;
        pa_threaded_mainloop_lock(Loop);
        RefreshLocked();
        for (const auto& [Index, Device] : Devices)
            if (Device.bPresent && Device.Flow == Flow)
                Out.Add(ToEndpoint(Device));
        pa_threaded_mainloop_unlock(Loop);
        return S_OK;
    }

    HRESULT GetDefaultEndpoint(EDeviceFlow Flow, int32, FAudioEndpoint& Out) override
    {
        if (!Alive())
            return E_FAIL;
        pa_threaded_mainloop_lock(Loop);
        RefreshLocked();
        const FNarrow& Name = Flow == EDeviceFlow::Capture ? DefaultSource : DefaultSink;
        HRESULT Result = E_NOTFOUND;
        for (const auto& [Index, Device] : Devices)
            if (Device.bPresent && Device.Flow == Flow && Device.Name == Name)
            {
                Out = ToEndpoint(Device);
                Result = S_OK;
                break;
            }
        pa_threaded_mainloop_unlock(Loop);
        return Result;
    }

    HRESULT GetDataFlow(const FWideString& Id, EDeviceFlow& Out) override
    {
        // From what the layer has seen, so that removed devices still have their flow.
        std::lock_guard Guard(SeenLock);
        const auto Found = SeenFlows.find(Narrow(Id));
        if (Found == SeenFlows.end())
            return E_NOTFOUND;
        Out = Found->second;
        return S_OK;
    }

    HRESULT RegisterEndpointSink(IEndpointEventSink* Sink) override
    {
        std::lock_guard Guard(SinkLock);
        Sinks.push_back(Sink);
        return S_OK;
    }

    HRESULT UnregisterEndpointSink(IEndpointEventSink* Sink) override
    {
        // Taken while events are delivered: after this returns the sink hears nothing more.
        std::lock_guard Guard(SinkLock);
        for (size_t Index = 0; Index < Sinks.size(); ++Index)
            if (Sinks[Index] == Sink)
            {
                Sinks.erase(Sinks.begin() + long(Index));
                break;
            }
        return S_OK;
    }

    HRESULT CreateVoiceEngine(IVoiceEngine** Out) override
    {
        return CreateRtAudioVoiceEngine(RtAudio::LINUX_PULSE, &Mapping, Out);
    }
    IRtAudioAdapter* CreateCaptureAdapter() override
    {
        return CreateRtAudioCaptureAdapter(RtAudio::LINUX_PULSE, &Mapping);
    }

private:
    enum class EEventKind
    {
        Added,
        Removed,
        State,
        Default,
        Format,
    };
    struct FEvent
    {
        EEventKind Kind;
        EDeviceFlow Flow;
        FNarrow Name;
        uint32 State;
    };

    bool Alive() const { return Loop && Context && pa_context_get_state(Context) == PA_CONTEXT_READY; }

    static FAudioEndpoint ToEndpoint(const FKnownDevice& Device)
    {
        FAudioEndpoint Endpoint;
        Endpoint.Id = Wide(Device.Name.c_str());
        Endpoint.FriendlyName = Wide(Device.Description.c_str());
        Endpoint.Channels = Device.Spec.channels;
        Endpoint.SampleRate = int32(Device.Spec.rate);
        Endpoint.bHasChannelMask = true;
        for (uint8 Channel = 0; Channel < Device.Map.channels; ++Channel)
            Endpoint.ChannelMask |= SpeakerBit(Device.Map.map[Channel]);
        return Endpoint;
    }

    // Under the mainloop lock, not on its thread.
    void Wait(pa_operation* Operation)
    {
        if (!Operation)
            return;
        while (pa_operation_get_state(Operation) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(Loop);
        pa_operation_unref(Operation);
    }

    void RefreshLocked()
    {
        for (auto& [Index, Device] : Devices)
            Device.bPresent = false;
        Wait(pa_context_get_sink_info_list(Context, &OnSinkListed, this));
        Wait(pa_context_get_source_info_list(Context, &OnSourceListed, this));
        Wait(pa_context_get_server_info(Context, &OnServerListed, this));
        for (auto Iterator = Devices.begin(); Iterator != Devices.end();)
            Iterator = Iterator->second.bPresent ? std::next(Iterator) : Devices.erase(Iterator);
    }

    void Remember(uint32 Index, FKnownDevice&& Device)
    {
        {
            std::lock_guard Guard(SeenLock);
            SeenFlows[Device.Name] = Device.Flow;
        }
        Devices[Key(Device.Flow, Index)] = std::move(Device);
    }

    static uint64 Key(EDeviceFlow Flow, uint32 Index) { return (uint64(Flow) << 32) | Index; }

    static void OnContextState(pa_context*, void* User)
    {
        pa_threaded_mainloop_signal(static_cast<FPulseDeviceLayer*>(User)->Loop, 0);
    }
    static void OnSuccess(pa_context*, int, void* User)
    {
        pa_threaded_mainloop_signal(static_cast<FPulseDeviceLayer*>(User)->Loop, 0);
    }
    static void OnSinkListed(pa_context*, const pa_sink_info* Info, int Last, void* User)
    {
        FPulseDeviceLayer* Self = static_cast<FPulseDeviceLayer*>(User);
        if (Last == 0 && Info)
            Self->Remember(Info->index, DeviceOf(EDeviceFlow::Render, Info->name, Info->description,
                                                 Info->sample_spec, Info->channel_map, Info->active_port));
        pa_threaded_mainloop_signal(Self->Loop, 0);
    }
    static void OnSourceListed(pa_context*, const pa_source_info* Info, int Last, void* User)
    {
        FPulseDeviceLayer* Self = static_cast<FPulseDeviceLayer*>(User);
        if (Last == 0 && Info)
            Self->Remember(Info->index, DeviceOf(EDeviceFlow::Capture, Info->name, Info->description,
                                                 Info->sample_spec, Info->channel_map, Info->active_port));
        pa_threaded_mainloop_signal(Self->Loop, 0);
    }
    static void OnServerListed(pa_context*, const pa_server_info* Info, void* User)
    {
        FPulseDeviceLayer* Self = static_cast<FPulseDeviceLayer*>(User);
        if (Info)
        {
            Self->DefaultSink = Info->default_sink_name ? Info->default_sink_name : "";
            Self->DefaultSource = Info->default_source_name ? Info->default_source_name : "";
        }
        pa_threaded_mainloop_signal(Self->Loop, 0);
    }
    static void OnServerEvent(pa_context*, const pa_server_info* Info, void* User)
    {
        FPulseDeviceLayer* Self = static_cast<FPulseDeviceLayer*>(User);
        if (!Info)
            return;
        const FNarrow Sink = Info->default_sink_name ? Info->default_sink_name : "";
        const FNarrow Source = Info->default_source_name ? Info->default_source_name : "";
        if (Sink != Self->TrackedSink)
            Self->Queue({EEventKind::Default, EDeviceFlow::Render, Sink, 0});
        if (Source != Self->TrackedSource)
            Self->Queue({EEventKind::Default, EDeviceFlow::Capture, Source, 0});
        Self->TrackedSink = Sink;
        Self->TrackedSource = Source;
    }

    // A changed or new device, from its info: events by comparison with what was known.
    void Changed(uint32 Index, FKnownDevice&& Device, bool bNew)
    {
        const auto Found = Tracked.find(Key(Device.Flow, Index));
        if (bNew || Found == Tracked.end())
            Queue({EEventKind::Added, Device.Flow, Device.Name, 0});
        else
        {
            const FKnownDevice& Old = Found->second;
            if (!pa_sample_spec_equal(&Old.Spec, &Device.Spec) || !pa_channel_map_equal(&Old.Map, &Device.Map))
                Queue({EEventKind::Format, Device.Flow, Device.Name, 0});
            if (Old.ActivePortAvailable != PA_PORT_AVAILABLE_NO && Device.ActivePortAvailable == PA_PORT_AVAILABLE_NO)
                Queue({EEventKind::State, Device.Flow, Device.Name, DeviceStateUnplugged});
            if (Old.ActivePortAvailable == PA_PORT_AVAILABLE_NO && Device.ActivePortAvailable == PA_PORT_AVAILABLE_YES)
                Queue({EEventKind::State, Device.Flow, Device.Name, DeviceStateActive});
        }
        {
            std::lock_guard Guard(SeenLock);
            SeenFlows[Device.Name] = Device.Flow;
        }
        Tracked[Key(Device.Flow, Index)] = std::move(Device);
    }

    struct FLookup
    {
        FPulseDeviceLayer* Self;
        bool bNew;
    };
    static void OnSinkEvent(pa_context*, const pa_sink_info* Info, int Last, void* User)
    {
        FLookup* Lookup = static_cast<FLookup*>(User);
        if (Last == 0 && Info)
            Lookup->Self->Changed(Info->index, DeviceOf(EDeviceFlow::Render, Info->name, Info->description,
                                                        Info->sample_spec, Info->channel_map, Info->active_port),
                                  Lookup->bNew);
        if (Last != 0)
            delete Lookup;
    }
    static void OnSourceEvent(pa_context*, const pa_source_info* Info, int Last, void* User)
    {
        FLookup* Lookup = static_cast<FLookup*>(User);
        if (Last == 0 && Info)
            Lookup->Self->Changed(Info->index, DeviceOf(EDeviceFlow::Capture, Info->name, Info->description,
                                                        Info->sample_spec, Info->channel_map, Info->active_port),
                                  Lookup->bNew);
        if (Last != 0)
            delete Lookup;
    }

    // On the mainloop thread: only asynchronous requests here.
    static void OnSubscription(pa_context* Context, pa_subscription_event_type_t Type, uint32 Index, void* User)
    {
        FPulseDeviceLayer* Self = static_cast<FPulseDeviceLayer*>(User);
        const uint32 Facility = Type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const uint32 Kind = Type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (Facility == PA_SUBSCRIPTION_EVENT_SERVER)
        {
            if (pa_operation* Operation = pa_context_get_server_info(Context, &OnServerEvent, Self))
                pa_operation_unref(Operation);
            return;
        }
        const EDeviceFlow Flow = Facility == PA_SUBSCRIPTION_EVENT_SINK ? EDeviceFlow::Render : EDeviceFlow::Capture;
        if (Facility != PA_SUBSCRIPTION_EVENT_SINK && Facility != PA_SUBSCRIPTION_EVENT_SOURCE)
            return;
        if (Kind == PA_SUBSCRIPTION_EVENT_REMOVE)
        {
            const auto Found = Self->Tracked.find(Key(Flow, Index));
            if (Found != Self->Tracked.end())
            {
                Self->Queue({EEventKind::Removed, Flow, Found->second.Name, 0});
                Self->Tracked.erase(Found);
            }
            return;
        }
        FLookup* Lookup = new FLookup{Self, Kind == PA_SUBSCRIPTION_EVENT_NEW};
        pa_operation* Operation =
            Flow == EDeviceFlow::Render ? pa_context_get_sink_info_by_index(Context, Index, &OnSinkEvent, Lookup)
                                        : pa_context_get_source_info_by_index(Context, Index, &OnSourceEvent, Lookup);
        if (Operation)
            pa_operation_unref(Operation);
        else
            delete Lookup;
    }

    void Queue(FEvent&& Event)
    {
        {
            std::lock_guard Guard(EventLock);
            Events.push_back(std::move(Event));
        }
        EventReady.notify_one();
    }

    void DeliverEvents()
    {
        for (;;)
        {
            FEvent Event;
            {
                std::unique_lock Guard(EventLock);
                EventReady.wait(Guard, [this] { return bStopping || !Events.empty(); });
                if (bStopping)
                    return;
                Event = std::move(Events.front());
                Events.pop_front();
            }
            const FWideString Id = Wide(Event.Name.c_str());
            std::lock_guard Guard(SinkLock);
            for (IEndpointEventSink* Sink : Sinks)
            {
                switch (Event.Kind)
                {
                case EEventKind::Added:
                    Sink->OnDeviceAdded(Id);
                    break;
                case EEventKind::Removed:
                    Sink->OnDeviceRemoved(Id);
                    break;
                case EEventKind::State:
                    Sink->OnDeviceStateChanged(Id, Event.State);
                    break;
                case EEventKind::Default:
                    Sink->OnDefaultDeviceChanged(Event.Flow, DeviceRoleConsole, Id);
                    break;
                case EEventKind::Format:
                    Sink->OnPropertyValueChanged(Id, DeviceFormatPropertySet, 0);
                    break;
                }
            }
        }
    }

    // RtAudio 5.2 copies the server's default sink and source names into strings without testing them for null:
    // listing devices on a server without a default sink or source crashes inside the library. The server is
    // asked here, on the layer's own connection, just before each call that lists.
    bool RtAudioCanList()
    {
        bool bCan = false;
        if (Alive())
        {
            FServerCheck Check{this, false};
            pa_threaded_mainloop_lock(Loop);
            Wait(pa_context_get_server_info(Context, &OnServerChecked, &Check));
            pa_threaded_mainloop_unlock(Loop);
            bCan = Check.bBoth;
        }
        const int32 Now = bCan ? 1 : 0;
        const int32 Before = ListState.exchange(Now);
        if (Now == 0 && Before != 0)
            TAV_LOG(LogAudioMixer, Warning,
                    u"PulseAudio server has no default sink or no default source: no audio device is listed");
        else if (Now == 1 && Before == 0)
            TAV_LOG(LogAudioMixer, Log, u"PulseAudio server has a default sink and source again");
        return bCan;
    }

    struct FServerCheck
    {
        FPulseDeviceLayer* Self;
        bool bBoth;
    };
    static void OnServerChecked(pa_context*, const pa_server_info* Info, void* User)
    {
        FServerCheck* Check = static_cast<FServerCheck*>(User);
        Check->bBoth = Info && Info->default_sink_name && Info->default_source_name;
        pa_threaded_mainloop_signal(Check->Self->Loop, 0);
    }

    // RtAudio's Pulse devices carry the description as their name.
    FWideString IdForDescription(const std::string& Description, bool bInput)
    {
        if (!Alive())
            return FWideString();
        FWideString Id;
        pa_threaded_mainloop_lock(Loop);
        RefreshLocked();
        for (const auto& [Index, Device] : Devices)
            if (Device.Description == Description.c_str() && (Device.Flow == EDeviceFlow::Capture) == bInput)
            {
                Id = Wide(Device.Name.c_str());
                break;
            }
        pa_threaded_mainloop_unlock(Loop);
        return Id;
    }

    int32 RtAudioOutputFor(const FWideString& Id)
    {
        FNarrow Description;
        {
            pa_threaded_mainloop_lock(Loop);
            for (const auto& [Index, Device] : Devices)
                if (Device.Flow == EDeviceFlow::Render && Device.Name == Narrow(Id))
                    Description = Device.Description;
            pa_threaded_mainloop_unlock(Loop);
        }
        if (!IsRtAudioApiCompiled(RtAudio::LINUX_PULSE) || !RtAudioCanList())
            return -1;
        try
        {
            RtAudio Audio(RtAudio::LINUX_PULSE);
            Audio.showWarnings(false);
            const uint32 Count = Audio.getDeviceCount();
            for (uint32 Index = 0; Index < Count; ++Index)
            {
                const RtAudio::DeviceInfo Info = Audio.getDeviceInfo(Index);
                if (Info.outputChannels > 0 && Info.name.c_str() == Description)
                    return int32(Index);
            }
        }
        catch (const RtAudioError&)
        {
        }
        return -1;
    }

    pa_threaded_mainloop* Loop = nullptr;
    pa_context* Context = nullptr;
    // Guarded by the mainloop lock: what the last listing found, and apart from it what the events have told
    // (so that a listing between two events hides no change).
    TMap<uint64, FKnownDevice> Devices;
    FNarrow DefaultSink;
    FNarrow DefaultSource;
    TMap<uint64, FKnownDevice> Tracked;
    FNarrow TrackedSink;
    FNarrow TrackedSource;

    std::mutex SeenLock;
    TMap<FNarrow, EDeviceFlow> SeenFlows;

    std::recursive_mutex SinkLock;
    std::vector<IEndpointEventSink*, TSdkStlAllocator<IEndpointEventSink*>> Sinks;

    std::mutex EventLock;
    std::condition_variable EventReady;
    std::deque<FEvent, TSdkStlAllocator<FEvent>> Events;
    bool bStopping = false;
    std::thread EventThread;

    // -1 before the first check, else whether the last one let RtAudio list (a change is logged once).
    std::atomic<int32> ListState{-1};

    FRtAudioDeviceMapping Mapping;
};
} // namespace

IAudioDeviceLayer* CreatePulseDeviceLayer(bool)
{
    FPulseDeviceLayer* Layer = new FPulseDeviceLayer();
    if (Layer->Connect())
        return Layer;
    delete Layer;
    return nullptr;
}
