/// \file The process-wide thread numbers: the first two render threads of the process are
/// "AudioMixerRenderThread(1)" and "(2)", the second capture callback thread is "AudioCaptureSendThread(2)".
#include "../Mixer/TestDeviceTable.h"

#include "Audio/Capture/AudioCaptureStream.h"
#include "Audio/Mixer/MixerPlatformXAudio2.h"
#include "Core/Platform/ThreadRegistry.h"

namespace
{
using namespace TavTest;

// Records the name of each thread the registry announces during a test, so that a test can ask
// with Saw whether a given number was handed out.
class AudioThreadNames : public FDeviceTableTest
{
protected:
    void SetUp() override
    {
        FDeviceTableTest::SetUp();
        Table.Add({u"spk", u"Speakers", EDeviceFlow::Render, 2, 48000});
        Table.Add({u"mic", u"Microphone", EDeviceFlow::Capture, 2, 48000});
        Table.DefaultRender = u"spk";
        Table.DefaultCapture = u"mic";
        // The handler captures this and may run on a thread other than the test's, hence the lock.
        // TearDown removes it by this handle before the fixture and its list are destroyed.
        Handle = FThreadRegistry::Get()->OnThreadAdded.AddLambda(
            [this](uint32, FPlatformThread* Thread)
            {
                std::lock_guard Guard(NamesLock);
                Names.push_back(std::u16string(*Thread->GetName()));
            });
    }
    void TearDown() override
    {
        FThreadRegistry::Get()->OnThreadAdded.Remove(Handle);
        FDeviceTableTest::TearDown();
    }
    bool Saw(const std::u16string& Name)
    {
        std::lock_guard Guard(NamesLock);
        for (const std::u16string& Seen : Names)
        {
            if (Seen == Name)
                return true;
        }
        return false;
    }
    uint64 Handle = 0;
    std::mutex NamesLock;
    std::vector<std::u16string> Names;
};

// The numbers belong to the process, so this holds only where no render thread was named before
// it. A repeat in the same process would see 3 and 4 instead.
TEST_F(AudioThreadNames, RenderThreadsAreNumberedFromOne)
{
    for (int32 Round = 1; Round <= 2; ++Round)
    {
        // A new platform each round: a count kept per object would give 1 twice.
        FMixerPlatformXAudio2 Platform;
        Platform.SetLibraryMode(1);
        ASSERT_TRUE(Platform.InitDevice());
        ASSERT_TRUE(Platform.OpenStream(FMixerOpenParams{}));
        ASSERT_TRUE(Platform.StartAudioStream());
        // There is no wait here, so the name has to be registered by the time StartAudioStream
        // returns.
        EXPECT_TRUE(Saw(std::u16string(*FWideString::Sprintf(u"AudioMixerRenderThread(%d)", Round))));
        EXPECT_TRUE(Platform.StopAudioStream());
        EXPECT_TRUE(Platform.CloseStream());
    }
}

TEST_F(AudioThreadNames, TheSecondCaptureCallbackThreadIsNumberTwo)
{
    // One stream serves both rounds and is opened again without a close between, so the second
    // number comes from a reopened stream.
    FRtAudioCaptureStream Stream;
    for (int32 Round = 1; Round <= 2; ++Round)
    {
        // Each delivery comes on a new thread: the stream names each one on its first callback.
        ASSERT_TRUE(Stream.OpenCaptureStream(FCaptureOpenParams{},
                                             FOnCaptureCallable([](const float*, int32, int32, int32, double, bool) {}),
                                             480, FOnStreamErrorCallable([] {})));
        Table.DeliverCapture(480, 0.0f);
        EXPECT_TRUE(Saw(std::u16string(*FWideString::Sprintf(u"AudioCaptureSendThread(%d)", Round))));
    }
    EXPECT_TRUE(Stream.CloseCaptureStream());
}
} // namespace
