/// \file The RTC layers' audio-device observer on the test device table: a device change reaches every listener once
/// with its own key, and none after it is unregistered or the observer is gone.
#include "ZiderodTestSupport.h"

#include "Sdk/Rtc/AudioDeviceChangedObserver.h"

#include <map>
#include <memory>

namespace
{
using namespace TavTest;
using Vell::Tarnwick::BaseRTCTypesPrivate::FZiderodAudioDeviceChangedObserver;

class RtcDeviceObserver : public FZiderodTest
{
};

// Follows one observer through its life: no listener, three listeners, one removed, and then the
// observer itself gone while the device table goes on sending.
TEST_F(RtcDeviceObserver, ADeviceChangeReachesEachListenerOnceWithItsKey)
{
    std::map<void*, int> Calls;
    // Only the addresses matter. Each is a distinct key, and Calls counts how often a listener was
    // handed it.
    int Keys[3] = {};
    auto Observer = std::make_unique<FZiderodAudioDeviceChangedObserver>();
    ASSERT_TRUE(Observer->IsRegistered());
    Table.Send([](IEndpointEventSink* Sink) { Sink->OnDeviceStateChanged(u"spk", DeviceStateDisabled); });
    EXPECT_TRUE(Calls.empty()) << "no listener: nothing called";

    for (int& Key : Keys)
        ASSERT_TRUE(Observer->RegisterCallback(&Key, [&Calls](void* Seen) { ++Calls[Seen]; }));
    // The device is in the table before the event is sent, so anything that looks it up will find
    // it.
    Table.Add({u"mic2", u"Headset Mic", EDeviceFlow::Capture, 1, 16000});
    Table.Send([](IEndpointEventSink* Sink) { Sink->OnDeviceAdded(u"mic2"); });
    ASSERT_EQ(Calls.size(), 3u);
    for (int& Key : Keys)
        EXPECT_EQ(Calls[&Key], 1) << "once per notification, with its own key";

    // Removing the middle key shows that its neighbour keeps being called: key 0 goes to 2 while
    // key 1 stays at 1.
    Observer->UnregisterCallback(&Keys[1]);
    Table.Send([](IEndpointEventSink* Sink) { Sink->OnDeviceRemoved(u"mic2"); });
    EXPECT_EQ(Calls[&Keys[0]], 2);
    EXPECT_EQ(Calls[&Keys[1]], 1);
    Observer.reset();
    Table.Send([](IEndpointEventSink* Sink) { Sink->OnDeviceStateChanged(u"spk", DeviceStateActive); });
    EXPECT_EQ(Calls[&Keys[0]], 2) << "the engine's registration went with the observer";
}

// With the engine shut down the observer can still be constructed, but it reports itself
// unregistered and refuses callbacks.
TEST_F(RtcDeviceObserver, WithoutTheEngineItTakesNoListener)
{
    ASSERT_EQ(TAV_Ziderod_Shutdown(), TAV_Success);
    FZiderodAudioDeviceChangedObserver Observer;
    int Key = 0;
    EXPECT_FALSE(Observer.IsRegistered());
    EXPECT_FALSE(Observer.RegisterCallback(&Key, [](void*) {}));
    // Starts the engine again, so the test ends in the state it began in.
    TAV_Ziderod_InitializeOptions Options{1, nullptr};
    ASSERT_EQ(TAV_Ziderod_Initialize(&Options), TAV_Success);
}
} // namespace
