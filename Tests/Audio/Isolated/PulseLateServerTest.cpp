/// \file The device layer of a process started before its PulseAudio server, with TAV_AUDIO_BACKEND unset (and no
/// ALSA device): it is the PulseAudio layer, it lists nothing while no server answers, and once one does, its
/// devices and defaults reach the listeners and so do the server's later changes.
#include "../Mixer/DeviceLayerTesting.h"
#include "../Mixer/PulseTestServer.h"
#include "../Mixer/TestDeviceTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace
{
using namespace TavTest;

TEST(PulseLateServer, ALayerMadeBeforeItsServerWaitsForOneAndReportsItsDevices)
{
    FPulseTestServer Server;
    ASSERT_TRUE(Server.Prepare({"module-null-sink sink_name=tavsink", "module-sine-source source_name=tavsine"},
                               "tavsink", "tavsine"));
    unsetenv("TAV_AUDIO_BACKEND");
    IAudioDeviceLayer& Layer = GetAudioDeviceLayer();
    if (std::u16string(Layer.GetName()) == u"alsa")
        GTEST_SKIP() << "ALSA has devices here, which an unset backend takes before a PulseAudio server to come";
    ASSERT_EQ(std::u16string(Layer.GetName()), u"pulse");
    TArray<FAudioEndpoint> None;
    EXPECT_EQ(Layer.EnumerateEndpoints(EDeviceFlow::Render, None), AUDCLNT_E_SERVICE_NOT_RUNNING);
    EXPECT_TRUE(Layer.IsAwaitingServer());
    FEventLog Log;
    ASSERT_EQ(Layer.RegisterEndpointSink(&Log), S_OK);

    ASSERT_TRUE(Server.Launch());
    EXPECT_TRUE(WaitFor(
        [&] {
            return Log.Told(
                {"+tavsink", "+tavsink.monitor", "+tavsine", "default sink tavsink", "default source tavsine"});
        }))
        << Log.Text();
    EXPECT_FALSE(Layer.IsAwaitingServer());
    EXPECT_EQ(Listed(EDeviceFlow::Render), std::set<std::string>{"tavsink"});
    EXPECT_EQ(Listed(EDeviceFlow::Capture), (std::set<std::string>{"tavsink.monitor", "tavsine"}));

    // The connection is the server's to tell of its changes: a sink added now arrives.
    Log.Forget();
    ASSERT_EQ(Server.Pactl("pactl load-module module-null-sink sink_name=tavlate"), 0);
    EXPECT_TRUE(WaitFor([&] { return Log.Told({"+tavlate", "+tavlate.monitor"}); })) << Log.Text();
    Layer.UnregisterEndpointSink(&Log);
}
} // namespace
