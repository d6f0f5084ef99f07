/// \file The PulseAudio device layer. libpulse's threaded mainloop answers queries and subscriptions; events are
/// queued from it and delivered to the sinks on a thread of their own, so that a sink may query the layer. Capture
/// and playback are libpulse streams on the same connection: the system's RtAudio (5.2) is not used here, since
/// its device listing crashes on a server without a default sink or source. A server that goes away takes every
/// device with it; the layer connects again until a server answers, and its devices arrive anew.
#include "Audio/Mixer/PulseDeviceLayer.h"

#include "Audio/Mixer/RtAudioBackends.h"
#include "Core/Logging/LogCategories.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Memory/SdkStdTypes.h"
#include "Core/Platform/PlatformProcess.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

// libpulse backs a new context's memory pool with a memory file it opens without close-on-exec: a program the game
// starts would keep it.
pa_context* NewContext(pa_mainloop_api* Api)
{
    const TArray<FInheritableDescriptor> Before = FPlatformProcess::ListInheritableDescriptors();
    pa_context* Context = pa_context_new(Api, "TAV SDK audio");
    FPlatformProcess::KeepNewDescriptorsFromChildren(Before, EOwnDescriptorKind::MemoryFile);
    return Context;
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
        Mapping.OpenOutput = TCallable<IVoiceOutput*(const FWideString&, uint32, uint32, FVoicePull&&)>(
            [this](const FWideString& Id, uint32 Channels, uint32 Rate, FVoicePull&& Pull)
            { return OpenOutput(Id, Channels, Rate, std::move(Pull)); });
    }

    ~FPulseDeviceLayer() override
    {
        bClosing.store(true);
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
        for (FLookup* Lookup : Lookups)
            delete Lookup;
        {
            std::lock_guard Guard(EventLock);
            bStopping = true;
        }
        EventReady.notify_all();
        if (EventThread.joinable())
            EventThread.join();
    }

    // False when no server answers and Wait is false. With Wait a layer without a server waits for one as for a
    // server that went away: nothing can be listed meanwhile, and the first server that answers brings its devices
    // to the sinks as arrivals.
    bool Connect(bool bWait)
    {
        Loop = pa_threaded_mainloop_new();
        if (!Loop)
            return false;
        Context = NewContext(pa_threaded_mainloop_get_api(Loop));
        if (!Context)
            return false;
        pa_context_set_state_callback(Context, &OnContextState, this);
        const bool bConnecting = pa_context_connect(Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
        pa_threaded_mainloop_lock(Loop);
        if (pa_threaded_mainloop_start(Loop) < 0)
        {
            pa_threaded_mainloop_unlock(Loop);
            return false;
        }
        bool bReady = false;
        while (bConnecting)
        {
            const pa_context_state_t State = pa_context_get_state(Context);
            bReady = State == PA_CONTEXT_READY;
            if (bReady || !PA_CONTEXT_IS_GOOD(State))
                break;
            pa_threaded_mainloop_wait(Loop);
        }
        if (!bReady && !bWait)
        {
            pa_threaded_mainloop_unlock(Loop);
            return false;
        }
        bConnected = true;
        if (bReady)
        {
            bAnswered = true;
            pa_context_set_subscribe_callback(Context, &OnSubscription, this);
            Wait(pa_context_subscribe(Context, SubscriptionMask, &OnSuccess, this));
            RefreshLocked();
            Tracked = Devices;
            TrackedSink = DefaultSink;
            TrackedSource = DefaultSource;
        }
        else
        {
            Lost();
        }
        pa_threaded_mainloop_unlock(Loop);
        EventThread = std::thread([this] { DeliverEvents(); });
        return true;
    }

    const char16_t* GetName() const override { return u"pulse"; }
    bool IsAwaitingServer() const override { return bAway.load(); }

    HRESULT EnumerateEndpoints(EDeviceFlow Flow, TArray<FAudioEndpoint>& Out) override
    {
        Out.Empty();
        pa_threaded_mainloop_lock(Loop);
        if (!RefreshLocked())
        {
            pa_threaded_mainloop_unlock(Loop);
            return AUDCLNT_E_SERVICE_NOT_RUNNING;
        }
        for (const auto& [Index, Device] : Devices)
        {
            if (Device.Flow == Flow)
                Out.Add(ToEndpoint(Device));
        }
        pa_threaded_mainloop_unlock(Loop);
        return S_OK;
    }

    HRESULT GetDefaultEndpoint(EDeviceFlow Flow, int32, FAudioEndpoint& Out) override
    {
        pa_threaded_mainloop_lock(Loop);
        if (!RefreshLocked())
        {
            pa_threaded_mainloop_unlock(Loop);
            return AUDCLNT_E_SERVICE_NOT_RUNNING;
        }
        const FNarrow& Name = Flow == EDeviceFlow::Capture ? DefaultSource : DefaultSink;
        HRESULT Result = E_NOTFOUND;
        for (const auto& [Index, Device] : Devices)
        {
            if (Device.Flow == Flow && Device.Name == Name)
            {
                Out = ToEndpoint(Device);
                Result = S_OK;
                break;
            }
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
        {
            if (Sinks[Index] == Sink)
            {
                Sinks.erase(Sinks.begin() + long(Index));
                break;
            }
        }
        return S_OK;
    }

    HRESULT CreateVoiceEngine(IVoiceEngine** Out) override
    {
        return CreateRtAudioVoiceEngine(RtAudio::LINUX_PULSE, &Mapping, Out);
    }
    IRtAudioAdapter* CreateCaptureAdapter() override;

    // What the capture side lists: the sources, the default first (as the capture library ordered them).
    struct FInput
    {
        FNarrow Name;
        FNarrow Description;
        uint32 Channels = 0;
        uint32 Rate = 0;
        bool bDefault = false;
    };
    using FInputs = std::vector<FInput, TSdkStlAllocator<FInput>>;
    FInputs ListInputs()
    {
        FInputs Inputs;
        pa_threaded_mainloop_lock(Loop);
        if (!RefreshLocked())
        {
            pa_threaded_mainloop_unlock(Loop);
            return Inputs;
        }
        for (const auto& [Index, Device] : Devices)
        {
            if (Device.Flow == EDeviceFlow::Capture)
            {
                const bool bDefault = Device.Name == DefaultSource;
                Inputs.insert(
                    bDefault ? Inputs.begin() : Inputs.end(),
                    FInput{Device.Name, Device.Description, Device.Spec.channels, Device.Spec.rate, bDefault});
            }
        }
        pa_threaded_mainloop_unlock(Loop);
        return Inputs;
    }

    // For the streams: the mainloop lock is held around every call on the context or a stream.
    void Lock() { pa_threaded_mainloop_lock(Loop); }
    void Unlock() { pa_threaded_mainloop_unlock(Loop); }
    // Under the lock, off the mainloop thread: until the next signal.
    void WaitSignal() { pa_threaded_mainloop_wait(Loop); }
    void Signal() { pa_threaded_mainloop_signal(Loop, 0); }
    void WaitOperation(pa_operation* Operation) { Wait(Operation); }
    // Under the lock: the connection, while a server answers on it.
    pa_context* ReadyContext() const { return Alive() ? Context : nullptr; }

    // The server answers; without it nothing can be listed.
    bool IsConnected()
    {
        pa_threaded_mainloop_lock(Loop);
        const bool bAlive = Alive();
        pa_threaded_mainloop_unlock(Loop);
        return bAlive;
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

    static constexpr pa_subscription_mask_t SubscriptionMask =
        pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
    // Between two attempts to reach a server after the last one went away.
    static constexpr pa_usec_t RetryUsec = 250 * PA_USEC_PER_MSEC;

    // Under the mainloop lock: the connection is replaced on the mainloop thread.
    bool Alive() const { return Context && pa_context_get_state(Context) == PA_CONTEXT_READY; }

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

    // One listing of the server's sinks, sources and defaults, filled on the mainloop thread.
    struct FListing
    {
        FPulseDeviceLayer* Self;
        TMap<uint64, FKnownDevice> Devices;
        FNarrow DefaultSink;
        FNarrow DefaultSource;
    };

    // The lock is given up while the server answers, so another thread's refresh may run meanwhile: each gathers a
    // listing of its own and puts it in place whole, and no reader sees one half made. False, the listing left as it
    // was, when no server answered all three questions on one connection.
    bool RefreshLocked()
    {
        pa_context* Asked = ReadyContext();
        if (!Asked)
            return false;
        FListing Listing{this, {}, {}, {}};
        Wait(pa_context_get_sink_info_list(Asked, &OnSinkListed, &Listing));
        if (ReadyContext() == Asked)
            Wait(pa_context_get_source_info_list(Asked, &OnSourceListed, &Listing));
        if (ReadyContext() == Asked)
            Wait(pa_context_get_server_info(Asked, &OnServerListed, &Listing));
        if (ReadyContext() != Asked)
            return false;
        Devices = std::move(Listing.Devices);
        DefaultSink = std::move(Listing.DefaultSink);
        DefaultSource = std::move(Listing.DefaultSource);
        return true;
    }

    static void Remember(FListing& Listing, uint32 Index, FKnownDevice&& Device)
    {
        {
            std::lock_guard Guard(Listing.Self->SeenLock);
            Listing.Self->SeenFlows[Device.Name] = Device.Flow;
        }
        Listing.Devices[Key(Device.Flow, Index)] = std::move(Device);
    }

    static uint64 Key(EDeviceFlow Flow, uint32 Index) { return (uint64(Flow) << 32) | Index; }

    // On the mainloop thread, for the current connection only (a replaced one says nothing more).
    static void OnContextState(pa_context* Changed, void* User)
    {
        FPulseDeviceLayer* Self = static_cast<FPulseDeviceLayer*>(User);
        const pa_context_state_t State = pa_context_get_state(Changed);
        if (Changed == Self->Context && Self->bConnected && !Self->bClosing.load())
        {
            if (State == PA_CONTEXT_READY)
                Self->Reconnected();
            else if (!PA_CONTEXT_IS_GOOD(State))
                Self->Lost();
        }
        pa_threaded_mainloop_signal(Self->Loop, 0);
    }

    // The server went away (or a new connection found none, or none answered at the start): every device it had is
    // gone, as if each were unplugged, and so are the defaults. Another connection is tried after a while. Told once
    // while no server answers, at Warning: the engine's own lines say nothing more of it meanwhile.
    void Lost()
    {
        if (!bAway.load() && Context)
        {
            const FWideString Reason = Wide(pa_strerror(pa_context_errno(Context)));
            if (bAnswered)
                TAV_LOG(LogAudioMixer, Warning,
                        u"PulseAudio server connection lost (%s): no devices until a server answers again", *Reason);
            else
                TAV_LOG(LogAudioMixer, Warning,
                        u"No PulseAudio server answers (%s): no devices until one does; trying again", *Reason);
        }
        bAway.store(true);
        for (const auto& [Index, Device] : Tracked)
            Queue({EEventKind::Removed, Device.Flow, Device.Name, 0});
        Tracked.clear();
        if (!TrackedSink.empty())
            Queue({EEventKind::Default, EDeviceFlow::Render, {}, 0});
        if (!TrackedSource.empty())
            Queue({EEventKind::Default, EDeviceFlow::Capture, {}, 0});
        TrackedSink.clear();
        TrackedSource.clear();
        pa_mainloop_api* Api = pa_threaded_mainloop_get_api(Loop);
        timeval When;
        pa_timeval_add(pa_gettimeofday(&When), RetryUsec);
        if (RetryEvent)
            Api->time_restart(RetryEvent, &When);
        else
            RetryEvent = Api->time_new(Api, &When, &OnRetry, this);
    }

    // A new connection in place of the failed one. Lookups of the old one will never be answered.
    static void OnRetry(pa_mainloop_api* Api, pa_time_event* Event, const timeval*, void* User)
    {
        FPulseDeviceLayer* Self = static_cast<FPulseDeviceLayer*>(User);
        Api->time_restart(Event, nullptr);
        if (Self->bClosing.load())
            return;
        if (Self->Context)
        {
            pa_context_set_state_callback(Self->Context, nullptr, nullptr);
            pa_context_set_subscribe_callback(Self->Context, nullptr, nullptr);
            pa_context_disconnect(Self->Context);
            pa_context_unref(Self->Context);
        }
        for (FLookup* Lookup : Self->Lookups)
            delete Lookup;
        Self->Lookups.clear();
        Self->Context = NewContext(Api);
        if (!Self->Context)
            return Self->Lost();
        pa_context_set_state_callback(Self->Context, &OnContextState, Self);
        // A failure to start connecting has already been told to the state callback.
        pa_context_connect(Self->Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    }

    // A server answers again: its devices and defaults arrive as the lookups answer, each an event by comparison
    // with what was known (nothing since the loss).
    void Reconnected()
    {
        if (bAnswered)
            TAV_LOG(LogAudioMixer, Log, u"PulseAudio server answers again: its devices are listed anew");
        else
            TAV_LOG(LogAudioMixer, Log, u"A PulseAudio server answers: its devices are listed");
        bAnswered = true;
        bAway.store(false);
        pa_context_set_subscribe_callback(Context, &OnSubscription, this);
        if (pa_operation* Operation = pa_context_subscribe(Context, SubscriptionMask, nullptr, nullptr))
            pa_operation_unref(Operation);
        for (const EDeviceFlow Flow : {EDeviceFlow::Render, EDeviceFlow::Capture})
        {
            FLookup* Lookup = new FLookup{this, false};
            Lookups.push_back(Lookup);
            pa_operation* Operation = Flow == EDeviceFlow::Render
                                          ? pa_context_get_sink_info_list(Context, &OnSinkEvent, Lookup)
                                          : pa_context_get_source_info_list(Context, &OnSourceEvent, Lookup);
            if (Operation)
                pa_operation_unref(Operation);
            else
                FinishLookup(Lookup);
        }
        if (pa_operation* Operation = pa_context_get_server_info(Context, &OnServerEvent, this))
            pa_operation_unref(Operation);
    }
    static void OnSuccess(pa_context*, int, void* User)
    {
        pa_threaded_mainloop_signal(static_cast<FPulseDeviceLayer*>(User)->Loop, 0);
    }
    static void OnSinkListed(pa_context*, const pa_sink_info* Info, int Last, void* User)
    {
        FListing& Listing = *static_cast<FListing*>(User);
        if (Last == 0 && Info)
            Remember(Listing, Info->index,
                     DeviceOf(EDeviceFlow::Render, Info->name, Info->description, Info->sample_spec, Info->channel_map,
                              Info->active_port));
        pa_threaded_mainloop_signal(Listing.Self->Loop, 0);
    }
    static void OnSourceListed(pa_context*, const pa_source_info* Info, int Last, void* User)
    {
        FListing& Listing = *static_cast<FListing*>(User);
        if (Last == 0 && Info)
            Remember(Listing, Info->index,
                     DeviceOf(EDeviceFlow::Capture, Info->name, Info->description, Info->sample_spec, Info->channel_map,
                              Info->active_port));
        pa_threaded_mainloop_signal(Listing.Self->Loop, 0);
    }
    static void OnServerListed(pa_context*, const pa_server_info* Info, void* User)
    {
        FListing& Listing = *static_cast<FListing*>(User);
        if (Info)
        {
            Listing.DefaultSink = Info->default_sink_name ? Info->default_sink_name : "";
            Listing.DefaultSource = Info->default_source_name ? Info->default_source_name : "";
        }
        pa_threaded_mainloop_signal(Listing.Self->Loop, 0);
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
        {
            Queue({EEventKind::Added, Device.Flow, Device.Name, 0});
        }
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
    // A lookup the server never answers (it went away) stays in Lookups instead of being lost. Mainloop thread.
    void FinishLookup(FLookup* Lookup)
    {
        Lookups.erase(std::remove(Lookups.begin(), Lookups.end(), Lookup), Lookups.end());
        delete Lookup;
    }
    static void OnSinkEvent(pa_context*, const pa_sink_info* Info, int Last, void* User)
    {
        FLookup* Lookup = static_cast<FLookup*>(User);
        if (Last == 0 && Info)
            Lookup->Self->Changed(Info->index,
                                  DeviceOf(EDeviceFlow::Render, Info->name, Info->description, Info->sample_spec,
                                           Info->channel_map, Info->active_port),
                                  Lookup->bNew);
        if (Last != 0)
            Lookup->Self->FinishLookup(Lookup);
    }
    static void OnSourceEvent(pa_context*, const pa_source_info* Info, int Last, void* User)
    {
        FLookup* Lookup = static_cast<FLookup*>(User);
        if (Last == 0 && Info)
            Lookup->Self->Changed(Info->index,
                                  DeviceOf(EDeviceFlow::Capture, Info->name, Info->description, Info->sample_spec,
                                           Info->channel_map, Info->active_port),
                                  Lookup->bNew);
        if (Last != 0)
            Lookup->Self->FinishLookup(Lookup);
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
        Self->Lookups.push_back(Lookup);
        pa_operation* Operation = Flow == EDeviceFlow::Render
                                      ? pa_context_get_sink_info_by_index(Context, Index, &OnSinkEvent, Lookup)
                                      : pa_context_get_source_info_by_index(Context, Index, &OnSourceEvent, Lookup);
        if (Operation)
            pa_operation_unref(Operation);
        else
            Self->FinishLookup(Lookup);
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

    IVoiceOutput* OpenOutput(const FWideString& Id, uint32 Channels, uint32 Rate, FVoicePull&& Pull);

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
    std::vector<FLookup*, TSdkStlAllocator<FLookup*>> Lookups;
    // Set while the layer closes its own connection, which is no server going away.
    std::atomic<bool> bClosing{false};
    // Mainloop lock: started (a connection that fails after that is tried again), a server answered once, and the
    // timer of the next attempt.
    bool bConnected = false;
    bool bAnswered = false;
    pa_time_event* RetryEvent = nullptr;
    // Written under the mainloop lock: no server answers, and the layer is trying again.
    std::atomic<bool> bAway{false};

    std::mutex EventLock;
    std::condition_variable EventReady;
    std::deque<FEvent, TSdkStlAllocator<FEvent>> Events;
    bool bStopping = false;
    std::thread EventThread;

    FRtAudioDeviceMapping Mapping;
};
// Capture from a source on the layer's connection. The server's blocks are gathered on the mainloop thread and
// handed to the callback in blocks of the asked size on a thread of the stream's own, so that the callback never
// runs under the mainloop lock.
class FPulseCaptureAdapter final : public IRtAudioAdapter
{
public:
    explicit FPulseCaptureAdapter(FPulseDeviceLayer& InLayer) : Layer(InLayer) {}
    ~FPulseCaptureAdapter() override { CloseStream(); }

    uint32 GetDeviceCount() override { return uint32(Layer.ListInputs().size()); }
    bool CanListDevices() override { return Layer.IsConnected(); }
    RtAudio::DeviceInfo GetDeviceInfo(uint32 Device) override
    {
        RtAudio::DeviceInfo Info;
        Info.probed = false;
        const FPulseDeviceLayer::FInputs Inputs = Layer.ListInputs();
        if (Device >= Inputs.size())
            return Info;
        const FPulseDeviceLayer::FInput& Input = Inputs[Device];
        Info.probed = true;
        Info.name = Input.Description.c_str();
        Info.inputChannels = Input.Channels;
        Info.isDefaultInput = Input.bDefault;
        Info.preferredSampleRate = Input.Rate;
        Info.sampleRates = {Input.Rate};
        Info.nativeFormats = RTAUDIO_FLOAT32;
        return Info;
    }
    FWideString GetDeviceId(uint32 Device) override
    {
        const FPulseDeviceLayer::FInputs Inputs = Layer.ListInputs();
        return Device < Inputs.size() ? Wide(Inputs[Device].Name.c_str()) : FWideString();
    }
    // The default source is listed first.
    uint32 GetDefaultInputDevice() override { return 0; }

    void OpenStream(RtAudio::StreamParameters* Output, RtAudio::StreamParameters* Input, RtAudioFormat Format,
                    uint32 SampleRate, uint32* BufferFrames, RtAudioCallback InCallback, void* InUserData,
                    RtAudio::StreamOptions*) override
    {
        if (Stream)
            return Report(RtAudioError::INVALID_USE, "PulseAudio capture: a stream is already open");
        if (Output || !Input || Format != RTAUDIO_FLOAT32 || Input->nChannels == 0 ||
            Input->nChannels > PA_CHANNELS_MAX || Input->firstChannel != 0 || SampleRate == 0 ||
            SampleRate > PA_RATE_MAX || !InCallback)
            return Report(RtAudioError::INVALID_PARAMETER, "PulseAudio capture: unsupported stream parameters");
        const FPulseDeviceLayer::FInputs Inputs = Layer.ListInputs();
        if (Input->deviceId >= Inputs.size())
            return Report(RtAudioError::INVALID_DEVICE, "PulseAudio capture: no such source");
        Channels = Input->nChannels;
        Rate = SampleRate;
        // No size asked: 10 ms blocks.
        Frames = BufferFrames && *BufferFrames > 0 ? *BufferFrames : (Rate / 100 > 0 ? Rate / 100 : 1);
        if (BufferFrames)
            *BufferFrames = Frames;
        Source = Inputs[Input->deviceId].Name;
        Layer.Lock();
        Stream = ConnectLocked(Source, true);
        const bool bReady = Stream != nullptr;
        Layer.Unlock();
        if (!bReady)
            return Report(RtAudioError::DRIVER_ERROR, "PulseAudio capture: the source could not be opened");
        Callback = InCallback;
        UserData = InUserData;
        Delivered.store(0);
        {
            std::lock_guard Guard(PendingLock);
            Pending.clear();
            bOverflowed = false;
            bServerLost = false;
        }
    }
    void StartStream() override
    {
        if (!Stream || bRunning.load())
            return;
        Layer.Lock();
        Layer.WaitOperation(pa_stream_cork(Stream, 0, &OnDone, this));
        Layer.Unlock();
        {
            std::lock_guard Guard(PendingLock);
            bStopping = false;
        }
        bRunning.store(true);
        DeliveryThread = std::thread([this] { Deliver(); });
    }
    void AbortStream() override
    {
        if (!bRunning.load())
            return;
        {
            std::lock_guard Guard(PendingLock);
            bStopping = true;
        }
        PendingReady.notify_all();
        // The delivery thread may be waiting for a server.
        Layer.Lock();
        Layer.Signal();
        Layer.Unlock();
        DeliveryThread.join();
        bRunning.store(false);
        Layer.Lock();
        if (Stream)
            Layer.WaitOperation(pa_stream_cork(Stream, 1, &OnDone, this));
        Layer.Unlock();
        std::lock_guard Guard(PendingLock);
        Pending.clear();
    }
    void CloseStream() override
    {
        AbortStream();
        if (!Stream)
            return;
        Layer.Lock();
        Release(Stream);
        Stream = nullptr;
        Layer.Unlock();
    }
    double GetStreamTime() override { return Rate > 0 ? double(Delivered.load()) / double(Rate) : 0.0; }
    bool IsStreamOpen() override { return Stream != nullptr; }
    bool IsStreamRunning() override { return bRunning.load(); }
    uint32 GetStreamSampleRate() override { return Stream ? Rate : 0; }
    void SetErrorCallback(RtAudioErrorCallback InCallback) override { ErrorCallback = InCallback; }

private:
    void Report(RtAudioError::Type Type, const char* Text)
    {
        if (ErrorCallback)
            ErrorCallback(Type, Text);
    }

    // Under the mainloop lock.
    static void Release(pa_stream* Gone)
    {
        pa_stream_set_state_callback(Gone, nullptr, nullptr);
        pa_stream_set_read_callback(Gone, nullptr, nullptr);
        pa_stream_disconnect(Gone);
        pa_stream_unref(Gone);
    }

    // Under the mainloop lock, off its thread: a record stream on the named source, ready (corked when asked), or
    // null. Its fragment size is the one the server granted.
    pa_stream* ConnectLocked(const FNarrow& Name, bool bCorked)
    {
        const pa_sample_spec Spec{PA_SAMPLE_FLOAT32LE, Rate, uint8(Channels)};
        pa_buffer_attr Attributes;
        Attributes.maxlength = uint32(-1);
        Attributes.tlength = uint32(-1);
        Attributes.prebuf = uint32(-1);
        Attributes.minreq = uint32(-1);
        Attributes.fragsize = Frames * Channels * uint32(sizeof(float));
        pa_context* Context = Layer.ReadyContext();
        pa_stream* New = Context ? pa_stream_new(Context, "TAV SDK capture", &Spec, nullptr) : nullptr;
        if (!New)
            return nullptr;
        pa_stream_set_state_callback(New, &OnState, this);
        pa_stream_set_read_callback(New, &OnRead, this);
        const pa_stream_flags_t Flags =
            pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | (bCorked ? PA_STREAM_START_CORKED : 0));
        bool bReady = false;
        if (pa_stream_connect_record(New, Name.c_str(), &Attributes, Flags) == 0)
        {
            while (pa_stream_get_state(New) == PA_STREAM_CREATING)
                Layer.WaitSignal();
            bReady = pa_stream_get_state(New) == PA_STREAM_READY;
        }
        if (!bReady)
        {
            Release(New);
            return nullptr;
        }
        // A source of a fixed latency is handed out in fragments of that latency, whatever was asked.
        const pa_buffer_attr* Granted = pa_stream_get_buffer_attr(New);
        FragmentSamples = Granted ? Granted->fragsize / sizeof(float) : 0;
        return New;
    }

    // On the delivery thread, after the server went away: once one answers, a stream on the same source, or on the
    // default one when the new server has no such source, as a lost device is handled. Nothing above the layer
    // would reopen it when the devices come back as they were. False when the stream stops first.
    bool Reopen()
    {
        const auto Stopping = [this]
        {
            std::lock_guard Guard(PendingLock);
            return bStopping;
        };
        for (;;)
        {
            const FPulseDeviceLayer::FInputs Inputs = Layer.ListInputs();
            const bool bSame =
                std::any_of(Inputs.begin(), Inputs.end(),
                            [&](const FPulseDeviceLayer::FInput& Input) { return Input.Name == Source; });
            Layer.Lock();
            if (Stopping())
            {
                Layer.Unlock();
                return false;
            }
            pa_stream* New = Inputs.empty() ? nullptr : ConnectLocked(bSame ? Source : Inputs[0].Name, false);
            if (New)
            {
                Release(Stream);
                Stream = New;
                {
                    std::lock_guard Guard(PendingLock);
                    bServerLost = false;
                }
                const FWideString Name = Wide(pa_stream_get_device_name(New));
                Layer.Unlock();
                if (bSame)
                    TAV_LOG(LogAudioMixer, Log, u"PulseAudio capture stream reopened on source '%s'", *Name);
                else
                    TAV_LOG(LogAudioMixer, Warning,
                            u"PulseAudio capture stream reopened on source '%s': the server has no '%s'", *Name,
                            *Wide(Source.c_str()));
                return true;
            }
            // Without a server, until the next word from the mainloop: a connection's change, or the stream
            // stopping. A server that lists no source or refuses the stream is asked again after a while.
            const bool bServer = Layer.ReadyContext() != nullptr;
            if (!bServer)
                Layer.WaitSignal();
            Layer.Unlock();
            if (bServer)
            {
                std::unique_lock Guard(PendingLock);
                PendingReady.wait_for(Guard, std::chrono::milliseconds(250), [this] { return bStopping; });
            }
        }
    }

    // On the mainloop thread. A stream that ends with its connection waits for the next one.
    static void OnState(pa_stream* Changed, void* User)
    {
        FPulseCaptureAdapter* Self = static_cast<FPulseCaptureAdapter*>(User);
        Self->Layer.Signal();
        pa_context* Owner = pa_stream_get_context(Changed);
        if (pa_stream_get_state(Changed) != PA_STREAM_FAILED || !Owner ||
            PA_CONTEXT_IS_GOOD(pa_context_get_state(Owner)))
            return;
        {
            std::lock_guard Guard(Self->PendingLock);
            Self->bServerLost = true;
        }
        Self->PendingReady.notify_all();
    }
    static void OnDone(pa_stream*, int, void* User) { static_cast<FPulseCaptureAdapter*>(User)->Layer.Signal(); }

    // On the mainloop thread. A hole in the stream is silence; more than twice a second or a fragment waiting is an
    // overflow.
    static void OnRead(pa_stream* From, size_t, void* User)
    {
        FPulseCaptureAdapter* Self = static_cast<FPulseCaptureAdapter*>(User);
        while (pa_stream_readable_size(From) > 0)
        {
            const void* Data = nullptr;
            size_t Bytes = 0;
            if (pa_stream_peek(From, &Data, &Bytes) < 0 || Bytes == 0)
                break;
            {
                std::lock_guard Guard(Self->PendingLock);
                const size_t Count = Bytes / sizeof(float);
                if (Data)
                    Self->Pending.insert(Self->Pending.end(), static_cast<const float*>(Data),
                                         static_cast<const float*>(Data) + Count);
                else
                    Self->Pending.insert(Self->Pending.end(), Count, 0.0f);
                const size_t Limit = 2 * std::max(size_t(Self->Rate) * Self->Channels, Self->FragmentSamples);
                if (Self->Pending.size() > Limit)
                {
                    const size_t Whole = (Self->Pending.size() - Limit) / Self->Channels * Self->Channels;
                    Self->Pending.erase(Self->Pending.begin(), Self->Pending.begin() + long(Whole));
                    Self->bOverflowed = true;
                }
            }
            pa_stream_drop(From);
        }
        Self->PendingReady.notify_all();
    }

    // Blocks leave at the pace they were recorded, one per block's duration, as a device's callbacks come: a source
    // handed out in fragments longer than a block (a fixed latency of seconds) would otherwise reach the conference
    // in bursts that its receivers cannot hold. More than a fragment and a block waiting (the source's clock a
    // little ahead of ours) leaves at once.
    void Deliver()
    {
        using FClock = std::chrono::steady_clock;
        std::vector<float, TSdkStlAllocator<float>> Block(size_t(Frames) * Channels);
        const auto Period =
            std::chrono::duration_cast<FClock::duration>(std::chrono::duration<double>(double(Frames) / double(Rate)));
        size_t Backlog = FragmentSamples + Block.size();
        FClock::time_point Due = FClock::now();
        for (;;)
        {
            bool bOverflow = false;
            bool bCatchingUp = false;
            {
                std::unique_lock Guard(PendingLock);
                PendingReady.wait(Guard, [&] { return bStopping || bServerLost || Pending.size() >= Block.size(); });
                if (!bStopping && bServerLost && Pending.size() < Block.size())
                {
                    Guard.unlock();
                    if (!Reopen())
                        return;
                    // The new source's fragments, and a fresh pace.
                    Layer.Lock();
                    Backlog = FragmentSamples + Block.size();
                    Layer.Unlock();
                    Due = FClock::now();
                    continue;
                }
                if (!bStopping && Pending.size() <= Backlog)
                    PendingReady.wait_until(Guard, Due, [&] { return bStopping || Pending.size() > Backlog; });
                if (bStopping)
                    return;
                bCatchingUp = Pending.size() > Backlog;
                std::copy(Pending.begin(), Pending.begin() + long(Block.size()), Block.begin());
                Pending.erase(Pending.begin(), Pending.begin() + long(Block.size()));
                bOverflow = std::exchange(bOverflowed, false);
            }
            Callback(nullptr, Block.data(), Frames, GetStreamTime(), bOverflow ? RTAUDIO_INPUT_OVERFLOW : 0, UserData);
            Delivered.fetch_add(Frames);
            // Late blocks keep their places, but a pause of more than a block starts the pace again. A block that
            // left early to work off a backlog takes no place ahead: counted on, the blocks it stood for would wait
            // out their places after it, and the backlog they make there would come back with every fragment.
            const FClock::time_point Now = FClock::now();
            Due = std::max(Due, Now - Period) + Period;
            if (bCatchingUp)
                Due = std::min(Due, Now + Period);
        }
    }

    FPulseDeviceLayer& Layer;
    // Replaced on the delivery thread (under the mainloop lock) when the server comes back, while the owner may ask
    // whether a stream is open: read and written atomically.
    std::atomic<pa_stream*> Stream{nullptr};
    uint32 Channels = 0;
    uint32 Rate = 0;
    uint32 Frames = 0;
    RtAudioCallback Callback = nullptr;
    void* UserData = nullptr;
    RtAudioErrorCallback ErrorCallback = nullptr;
    std::atomic<uint64> Delivered{0};
    std::atomic<bool> bRunning{false};
    std::mutex PendingLock;
    std::condition_variable PendingReady;
    std::vector<float, TSdkStlAllocator<float>> Pending;
    // The source asked for at open.
    FNarrow Source;
    // Samples of one fragment as the server hands them out; set under the mainloop lock.
    size_t FragmentSamples = 0;
    // PendingLock: an overflow to tell, the stream stopping, and the stream ended with its connection.
    bool bOverflowed = false;
    bool bStopping = false;
    bool bServerLost = false;
    std::thread DeliveryThread;
};

// Playback into a sink on the layer's connection: a thread of the output's own pulls blocks from the voice as the
// server makes room for them, so that the voice's callbacks never run under the mainloop lock.
class FPulseOutput final : public IVoiceOutput
{
public:
    FPulseOutput(FPulseDeviceLayer& InLayer, uint32 InChannels, FVoicePull&& InPull)
        : Layer(InLayer), Channels(InChannels), Pull(std::move(InPull))
    {
    }

    ~FPulseOutput() override
    {
        Layer.Lock();
        bStopping = true;
        Layer.Signal();
        std::thread Running = std::move(Thread);
        Layer.Unlock();
        if (Running.joinable())
            Running.join();
        Layer.Lock();
        if (Stream)
        {
            pa_stream_set_state_callback(Stream, nullptr, nullptr);
            pa_stream_set_write_callback(Stream, nullptr, nullptr);
            pa_stream_disconnect(Stream);
            pa_stream_unref(Stream);
        }
        Layer.Unlock();
    }

    // Sink empty: the server's default.
    bool Open(const FNarrow& Sink, uint32 Rate)
    {
        // Blocks of 512 frames, four in the server's buffer: playback starts after the first one.
        const uint32 BlockBytes = BlockFrames * Channels * uint32(sizeof(float));
        const pa_sample_spec Spec{PA_SAMPLE_FLOAT32LE, Rate, uint8(Channels)};
        pa_buffer_attr Attributes;
        Attributes.maxlength = uint32(-1);
        Attributes.tlength = BlockBytes * 4;
        Attributes.prebuf = BlockBytes;
        Attributes.minreq = BlockBytes;
        Attributes.fragsize = uint32(-1);
        Layer.Lock();
        pa_context* Context = Layer.ReadyContext();
        Stream = Context ? pa_stream_new(Context, "TAV SDK playback", &Spec, nullptr) : nullptr;
        bool bReady = false;
        if (Stream)
        {
            pa_stream_set_state_callback(Stream, &OnSignal, this);
            pa_stream_set_write_callback(Stream, &OnWritable, this);
            pa_stream_set_moved_callback(Stream, &OnMoved, this);
            // The server moves a stream off a sink that stops being the default, even one the game asked for by
            // name: a chosen sink's stream is pinned to it, and if that sink goes away the stream ends and the
            // engine reopens it on the default.
            const pa_stream_flags_t Flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED |
                                                              (Sink.empty() ? 0 : PA_STREAM_DONT_MOVE));
            if (pa_stream_connect_playback(Stream, Sink.empty() ? nullptr : Sink.c_str(), &Attributes, Flags, nullptr,
                                           nullptr) == 0)
            {
                while (pa_stream_get_state(Stream) == PA_STREAM_CREATING)
                    Layer.WaitSignal();
                bReady = pa_stream_get_state(Stream) == PA_STREAM_READY;
            }
        }
        // Where the server put the stream, which is what plays; a sink other than the one asked for is a Warning,
        // so that a game's log, which hears this category from Warning up, shows it.
        const char* Playing = bReady ? pa_stream_get_device_name(Stream) : nullptr;
        if (Playing && Sink.empty())
            TAV_LOG(LogAudioMixer, Log, u"PulseAudio playback stream on sink '%s' (the default sink)", *Wide(Playing));
        else if (Playing && Sink == Playing)
            TAV_LOG(LogAudioMixer, Log, u"PulseAudio playback stream on sink '%s' (asked for '%s')", *Wide(Playing),
                    *Wide(Sink.c_str()));
        else if (Playing)
            TAV_LOG(LogAudioMixer, Warning, u"PulseAudio playback stream on sink '%s', not on '%s' as asked",
                    *Wide(Playing), *Wide(Sink.c_str()));
        Layer.Unlock();
        return bReady;
    }

    // The thread is made and taken under the mainloop lock, which the uncork's wait gives up meanwhile; the mixer's
    // lock keeps a start and the output's destruction apart.
    bool Start() override
    {
        Layer.Lock();
        bool bReady = Thread.joinable();
        if (!bReady && !bStopping && Stream && pa_stream_get_state(Stream) == PA_STREAM_READY)
        {
            Layer.WaitOperation(pa_stream_cork(Stream, 0, &OnDone, this));
            bReady = !bStopping && pa_stream_get_state(Stream) == PA_STREAM_READY;
            if (bReady)
                Thread = std::thread([this] { Run(); });
        }
        Layer.Unlock();
        return bReady;
    }

private:
    static constexpr uint32 BlockFrames = 512;

    static void OnSignal(pa_stream*, void* User) { static_cast<FPulseOutput*>(User)->Layer.Signal(); }
    static void OnWritable(pa_stream*, size_t, void* User) { static_cast<FPulseOutput*>(User)->Layer.Signal(); }
    static void OnDone(pa_stream*, int, void* User) { static_cast<FPulseOutput*>(User)->Layer.Signal(); }
    static void OnMoved(pa_stream* Moved, void*)
    {
        TAV_LOG(LogAudioMixer, Warning, u"PulseAudio moved the playback stream to sink '%s'",
                *Wide(pa_stream_get_device_name(Moved)));
    }

    // Ends when the output is destroyed or its stream dies (its sink went away).
    void Run()
    {
        std::vector<float, TSdkStlAllocator<float>> Block(size_t(BlockFrames) * Channels);
        const size_t BlockBytes = Block.size() * sizeof(float);
        for (;;)
        {
            Layer.Lock();
            while (!bStopping && pa_stream_get_state(Stream) == PA_STREAM_READY &&
                   pa_stream_writable_size(Stream) < BlockBytes)
                Layer.WaitSignal();
            const bool bGo = !bStopping && pa_stream_get_state(Stream) == PA_STREAM_READY;
            Layer.Unlock();
            if (!bGo)
                return;
            Pull(Block.data(), int32(BlockFrames));
            Layer.Lock();
            if (!bStopping && pa_stream_get_state(Stream) == PA_STREAM_READY)
                pa_stream_write(Stream, Block.data(), BlockBytes, nullptr, 0, PA_SEEK_RELATIVE);
            Layer.Unlock();
        }
    }

    FPulseDeviceLayer& Layer;
    uint32 Channels;
    FVoicePull Pull;
    pa_stream* Stream = nullptr;
    // Guarded by the mainloop lock, both: the thread is joined after it has been taken out under the lock.
    bool bStopping = false;
    std::thread Thread;
};

IRtAudioAdapter* FPulseDeviceLayer::CreateCaptureAdapter()
{
    return new FPulseCaptureAdapter(*this);
}

IVoiceOutput* FPulseDeviceLayer::OpenOutput(const FWideString& Id, uint32 Channels, uint32 Rate, FVoicePull&& Pull)
{
    if (Channels == 0 || Channels > PA_CHANNELS_MAX || Rate == 0 || Rate > PA_RATE_MAX)
        return nullptr;
    // An id that names no sink plays on the default one.
    FNarrow Sink;
    if (!Id.IsEmpty())
    {
        const FNarrow Name = Narrow(Id);
        pa_threaded_mainloop_lock(Loop);
        const bool bListed = RefreshLocked();
        for (const auto& [Index, Device] : Devices)
        {
            if (bListed && Device.Flow == EDeviceFlow::Render && Device.Name == Name)
                Sink = Name;
        }
        pa_threaded_mainloop_unlock(Loop);
        if (bListed && Sink.empty())
            TAV_LOG(LogAudioMixer, Warning, u"PulseAudio has no sink '%s': the default sink plays instead", *Id);
    }
    FPulseOutput* Output = new FPulseOutput(*this, Channels, std::move(Pull));
    if (Output->Open(Sink, Rate))
        return Output;
    delete Output;
    return nullptr;
}
} // namespace

IAudioDeviceLayer* CreatePulseDeviceLayer(bool bWaitForServer)
{
    FPulseDeviceLayer* Layer = new FPulseDeviceLayer();
    if (Layer->Connect(bWaitForServer))
        return Layer;
    delete Layer;
    return nullptr;
}
