/// \file The engine on the test device table: a speaker and a microphone, the engine initialised on the test's
/// thread, a consumer thread for the voice's buffers, and the scripted capture callback.
#pragma once

#include "../Mixer/TestDeviceTable.h"
#include "../Mixer/ToneTools.h"

#include "tav_audio.h"
#include "tav_broadcastaudio.h"
#include "tav_ziderod.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace TavTest
{
class FZiderodTest : public FDeviceTableTest
{
protected:
    void SetUp() override
    {
        FDeviceTableTest::SetUp();
        Table.Add({u"spk", u"Speakers", EDeviceFlow::Render, 2, 48000, 0x3, true});
        Table.Add({u"mic", u"Microphone", EDeviceFlow::Capture, 2, 48000});
        Table.DefaultRender = u"spk";
        Table.DefaultCapture = u"mic";
        TAV_Ziderod_InitializeOptions Options{1, nullptr};
        ASSERT_EQ(TAV_Ziderod_Initialize(&Options), TAV_Success);
    }
    void TearDown() override
    {
        StopConsuming();
        TAV_Ziderod_Shutdown();
        FDeviceTableTest::TearDown();
    }

    // Takes the voice's buffers as a device would, until StopConsuming.
    void StartConsuming()
    {
        bConsume.store(true);
        Consumer = std::thread(
            [this]
            {
                while (bConsume.load())
                {
                    Table.CompleteBuffer();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
    }
    void StopConsuming()
    {
        bConsume.store(false);
        if (Consumer.joinable())
            Consumer.join();
    }
    // The newest submitted buffer, once Condition holds for it.
    std::vector<float> WaitForBuffer(const std::function<bool(const std::vector<float>&)>& Condition)
    {
        std::vector<float> Found;
        WaitFor(
            [&]
            {
                std::lock_guard Guard(Table.Lock);
                if (Table.Submitted.empty() || !Condition(Table.Submitted.back()))
                    return false;
                Found = Table.Submitted.back();
                return true;
            });
        return Found;
    }
    // Runs the scripted capture callback with interleaved samples, on the calling thread.
    void Capture(const std::vector<float>& Samples, uint32 Channels)
    {
        ASSERT_NE(Table.Capture.Callback, nullptr);
        std::vector<float> Copy = Samples;
        Table.Capture.Callback(nullptr, Copy.data(), uint32(Copy.size() / Channels), 0.5, 0, Table.Capture.User);
    }

    std::atomic<bool> bConsume{false};
    std::thread Consumer;
};

// A 1 kHz sine of amplitude 0.5, continuing its phase across calls.
struct FSine
{
    double Rate = 48000;
    double Phase = 0;
    std::vector<float> Next(size_t Frames, uint32 Channels)
    {
        std::vector<float> Out(Frames * Channels);
        for (size_t Frame = 0; Frame < Frames; ++Frame)
        {
            const float Value = float(0.5 * std::sin(Phase));
            Phase += 2.0 * M_PI * 1000.0 / Rate;
            for (uint32 Channel = 0; Channel < Channels; ++Channel)
                Out[Frame * Channels + Channel] = Value;
        }
        return Out;
    }
};
} // namespace TavTest
