/// \file A device layer for tests: a table of endpoints, a voice engine that records what it is given, a scripted
/// capture device, any call failing with a chosen code, a manual clock, and events sent from its own thread.
#pragma once

#include "Audio/Mixer/AudioClock.h"
#include "Audio/Mixer/AudioDeviceLayer.h"
#include "Core/Logging/LogCategories.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TavTest
{
// One row of the table. Tests fill it by position in braces, so the order of the fields matters,
// and trailing fields left out take the defaults: a stereo render device at 48000 without a mask.
struct FTableDevice
{
    std::u16string Id;
    std::u16string Name;
    EDeviceFlow Flow = EDeviceFlow::Render;
    int32 Channels = 2;
    int32 SampleRate = 48000;
    uint32 Mask = 0;
    // Says whether Mask was given at all, so that a device without a mask differs from one whose
    // mask is 0.
    bool bMask = false;
};

// Polls every 2 ms and returns true as soon as Condition holds. The condition is tested before the
// time, so one that already holds succeeds even with a limit of 0. Condition runs on the calling
// thread and takes the locks it needs itself.
inline bool WaitFor(const std::function<bool()>& Condition, int Milliseconds = 20000)
{
    // Real time, independent of the manual clock: a test that holds its own clock still gets its
    // time-out.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
    while (!Condition())
    {
        if (std::chrono::steady_clock::now() > Deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Stands in for the operating system's audio. Lock is recursive because Send holds it while the
// sinks run, and a sink may ask the table something, such as GetDataFlow, on the same thread.
class FTestDeviceTable final : public IAudioDeviceLayer
{
public:
    // What one request for a mastering voice asked for.
    struct FMastering
    {
        std::u16string DeviceId;
        uint32 Channels;
        uint32 Rate;
    };

    // The table itself.
    std::recursive_mutex Lock;
    // The position in this list is the device number the capture adapter uses, so removing a row
    // shifts the numbers behind it.
    std::vector<FTableDevice> Devices;
    // Ids, not rows: they may name a device that is no longer in the list, and then the lookup of
    // the default finds nothing.
    std::u16string DefaultRender;
    std::u16string DefaultCapture;
    // Call name -> code and how many more calls fail (-1: all).
    std::map<std::string, std::pair<HRESULT, int>> Failures;
    // One entry per request in order, including requests that were made to fail.
    std::vector<FMastering> MasteringVoices;
    // One vector per submitted buffer, with the channels interleaved.
    std::vector<std::vector<float>> Submitted;
    // Not owned. A sink has to unregister before it is destroyed, or the next Send would call
    // through a dead pointer.
    std::vector<IEndpointEventSink*> Sinks;
    // Belongs to the source voice started last, null when there is none; CompleteBuffer calls it.
    IVoiceCallback* ActiveCallback = nullptr;
    // Goes up and down with the voices, while SourceVoicesStarted only grows; a test can thus tell
    // a restart from a voice that kept running.
    std::atomic<int32> SourceVoicesAlive{0};
    std::atomic<int32> SourceVoicesStarted{0};

    // Call has to be the exact string that the method in question passes to Check. A second Fail
    // for the same call replaces the first, including its remaining count.
    void Fail(const std::string& Call, HRESULT Code, int Times = -1)
    {
        std::lock_guard Guard(Lock);
        Failures[Call] = {Code, Times};
    }
    // Asked at the start of a call that can be made to fail. With Fail("openStream", E_FAIL, 1)
    // the first Check returns E_FAIL and lowers the count to 0, and the second returns S_OK.
    HRESULT Check(const std::string& Call)
    {
        std::lock_guard Guard(Lock);
        auto Found = Failures.find(Call);
        if (Found == Failures.end() || Found->second.second == 0)
            return S_OK;
        // A negative count is left as it is, so -1 goes on failing without end.
        if (Found->second.second > 0)
            --Found->second.second;
        return Found->second.first;
    }
    // Does not look for an equal id. Sends no event either; a test that wants one calls Send
    // itself.
    void Add(const FTableDevice& Device)
    {
        std::lock_guard Guard(Lock);
        Devices.push_back(Device);
    }
    // Takes out the first row with this id and leaves the default ids and Seen alone. An unknown
    // id changes nothing.
    void Remove(const std::u16string& Id)
    {
        std::lock_guard Guard(Lock);
        for (size_t Index = 0; Index < Devices.size(); ++Index)
        {
            if (Devices[Index].Id == Id)
            {
                Devices.erase(Devices.begin() + long(Index));
                break;
            }
        }
    }
    size_t SubmittedCount()
    {
        std::lock_guard Guard(Lock);
        return Submitted.size();
    }
    // The device takes its buffer: the buffer-end callback, on the calling thread.
    bool CompleteBuffer()
    {
        // Copied under the lock but called without it: the callback may wake a render thread that
        // needs the same lock to submit its next buffer.
        IVoiceCallback* Callback;
        {
            std::lock_guard Guard(Lock);
            Callback = ActiveCallback;
        }
        // No voice has been started, or the active one was destroyed; nothing was taken.
        if (!Callback)
            return false;
        Callback->OnBufferEnd(nullptr);
        return true;
    }
    // Sends an event from the table's own thread and waits for its delivery.
    void Send(const std::function<void(IEndpointEventSink*)>& Event)
    {
        std::thread Sender(
            [&]
            {
                // Held during the whole delivery, so other threads cannot change the list
                // meanwhile. The handlers must not register or unregister sinks, since that would
                // alter the vector this loop is walking.
                std::lock_guard Guard(Lock);
                for (IEndpointEventSink* Sink : Sinks)
                    Event(Sink);
            });
        // Without the join the reference to Event could outlive the call, and tests could not
        // check results right after Send.
        Sender.join();
    }

    const char16_t* GetName() const override { return u"test"; }
    // Out is emptied before the failure check, so a caller gets an empty list, not the previous
    // one, when the call fails.
    HRESULT EnumerateEndpoints(EDeviceFlow Flow, TArray<FAudioEndpoint>& Out) override
    {
        Out.Empty();
        if (HRESULT Result = Check("EnumAudioEndpoints"); Failed(Result))
            return Result;
        std::lock_guard Guard(Lock);
        for (const FTableDevice& Device : Devices)
        {
            if (Device.Flow == Flow)
                Out.Add(ToEndpoint(Device));
        }
        return S_OK;
    }
    // Ignores the role, so one default serves all roles. The row must match in both id and flow: a
    // default naming a removed device gives E_NOTFOUND.
    HRESULT GetDefaultEndpoint(EDeviceFlow Flow, int32, FAudioEndpoint& Out) override
    {
        if (HRESULT Result = Check("GetDefaultAudioEndpoint"); Failed(Result))
            return Result;
        std::lock_guard Guard(Lock);
        const std::u16string& Id = Flow == EDeviceFlow::Capture ? DefaultCapture : DefaultRender;
        for (const FTableDevice& Device : Devices)
        {
            if (Device.Flow == Flow && Device.Id == Id)
            {
                Out = ToEndpoint(Device);
                return S_OK;
            }
        }
        return E_NOTFOUND;
    }
    HRESULT GetDataFlow(const FWideString& Id, EDeviceFlow& Out) override
    {
        // Seen is searched before Devices, so a removed device can still be told apart as input or
        // output, and an id present in both takes its flow from Seen.
        std::lock_guard Guard(Lock);
        for (const FTableDevice& Device : Seen)
        {
            if (Device.Id == std::u16string(*Id))
            {
                Out = Device.Flow;
                return S_OK;
            }
        }
        for (const FTableDevice& Device : Devices)
        {
            if (Device.Id == std::u16string(*Id))
            {
                Out = Device.Flow;
                return S_OK;
            }
        }
        return E_NOTFOUND;
    }
    // Devices that were removed but whose flow is still known.
    std::vector<FTableDevice> Seen;

    // A sink registered twice is listed twice and gets each event twice; unregistering takes out
    // one entry at a time.
    HRESULT RegisterEndpointSink(IEndpointEventSink* Sink) override
    {
        if (HRESULT Result = Check("RegisterEndpointNotificationCallback"); Failed(Result))
            return Result;
        std::lock_guard Guard(Lock);
        Sinks.push_back(Sink);
        return S_OK;
    }
    HRESULT UnregisterEndpointSink(IEndpointEventSink* Sink) override
    {
        std::lock_guard Guard(Lock);
        for (size_t Index = 0; Index < Sinks.size(); ++Index)
        {
            if (Sinks[Index] == Sink)
            {
                Sinks.erase(Sinks.begin() + long(Index));
                break;
            }
        }
        // An unknown sink is no error.
        return S_OK;
    }
    // The engine belongs to the caller, who ends it with Release. It keeps a reference to this
    // table, which therefore has to outlive it.
    HRESULT CreateVoiceEngine(IVoiceEngine** Out) override
    {
        if (HRESULT Result = Check("XAudio2Create"); Failed(Result))
            return Result;
        *Out = new FEngine(*this);
        return S_OK;
    }
    // Each call makes a new adapter, but they share the one Capture state below, so the table
    // describes the stream opened last.
    IRtAudioAdapter* CreateCaptureAdapter() override { return new FCapture(*this); }

    // Scripted capture: the last opened stream's callback and parameters.
    struct FCaptureState
    {
        RtAudioCallback Callback = nullptr;
        void* User = nullptr;
        uint32 Device = 0;
        uint32 Channels = 0;
        uint32 Rate = 0;
        bool bOpen = false;
        bool bRunning = false;
        // Counts successful openings; one made to fail by Check leaves it and the other fields
        // untouched.
        int32 Opens = 0;
        int32 Closes = 0;
        RtAudioErrorCallback Error = nullptr;
    } Capture;

    // Runs the capture callback once with Frames frames of Value, on a new thread.
    void DeliverCapture(uint32 Frames, float Value)
    {
        std::thread Deliver(
            [&]
            {
                // Interleaved samples: 480 frames of 2 channels make 960 floats, each equal to
                // Value.
                std::vector<float> Samples(size_t(Frames) * Capture.Channels, Value);
                // Looks at the callback alone, so a delivery does not depend on StartStream.
                // Nothing happens before the first opening.
                if (Capture.Callback)
                    Capture.Callback(nullptr, Samples.data(), Frames, 0.5, 0, Capture.User);
            });
        // The samples live on that thread's stack and are gone after the join, so a receiver that
        // wants them later has to copy them.
        Deliver.join();
    }

private:
    static FAudioEndpoint ToEndpoint(const FTableDevice& Device)
    {
        FAudioEndpoint Endpoint;
        Endpoint.Id = FWideString(Device.Id.c_str());
        Endpoint.FriendlyName = FWideString(Device.Name.c_str());
        Endpoint.Channels = Device.Channels;
        Endpoint.SampleRate = Device.SampleRate;
        Endpoint.ChannelMask = Device.Mask;
        Endpoint.bHasChannelMask = Device.bMask;
        return Endpoint;
    }

    // Only has to exist and be destroyed. Deletes itself, so it must come from new, as in
    // CreateMasteringVoice.
    struct FMasteringVoice final : IVoiceMasteringVoice
    {
        void DestroyVoice() override { delete this; }
    };
    // Turns the calls of the platform into records in the table. It plays nothing and never ends a
    // buffer itself.
    struct FSourceVoice final : IVoiceSourceVoice
    {
        FTestDeviceTable& Table;
        IVoiceCallback* Callback;
        FSourceVoice(FTestDeviceTable& InTable, IVoiceCallback* InCallback) : Table(InTable), Callback(InCallback)
        {
            ++Table.SourceVoicesAlive;
        }
        // The voice becomes the one that CompleteBuffer serves, in place of any voice started
        // before. A scripted failure leaves the active one and the counter unchanged.
        HRESULT Start() override
        {
            if (HRESULT Result = Table.Check("Start"); Failed(Result))
                return Result;
            std::lock_guard Guard(Table.Lock);
            Table.ActiveCallback = Callback;
            ++Table.SourceVoicesStarted;
            return S_OK;
        }
        HRESULT SubmitSourceBuffer(const FVoiceBuffer& Buffer) override
        {
            std::lock_guard Guard(Table.Lock);
            const float* Data = reinterpret_cast<const float*>(Buffer.AudioData);
            // Copies the samples, so the caller may reuse its buffer at once. A float has 4 bytes:
            // 2048 bytes become 512 samples.
            Table.Submitted.emplace_back(Data, Data + Buffer.AudioBytes / 4);
            return S_OK;
        }
        // Sends no buffer-end callbacks for what was submitted.
        HRESULT FlushSourceBuffers() override { return S_OK; }
        void DestroyVoice() override
        {
            {
                std::lock_guard Guard(Table.Lock);
                // Cleared only while it is still this voice's callback, so that destroying an old
                // voice does not silence a newer one with another callback.
                if (Table.ActiveCallback == Callback)
                    Table.ActiveCallback = nullptr;
            }
            --Table.SourceVoicesAlive;
            // Comes last, after the final use of the members.
            delete this;
        }
    };
    struct FEngine final : IVoiceEngine
    {
        FTestDeviceTable& Table;
        explicit FEngine(FTestDeviceTable& InTable) : Table(InTable) {}
        // Can be made to fail under its own name, separately from creating the engine.
        HRESULT StartEngine() override { return Table.Check("StartEngine"); }
        void StopEngine() override {}
        HRESULT CreateMasteringVoice(IVoiceMasteringVoice** Out, uint32 Channels, uint32 Rate, uint32,
                                     const char16_t* DeviceId, int32) override
        {
            {
                // Recorded before the failure check, so a test also sees attempts that failed. A
                // null id is stored as an empty string, because a std::u16string cannot be built
                // from null.
                std::lock_guard Guard(Table.Lock);
                Table.MasteringVoices.push_back({DeviceId ? DeviceId : u"", Channels, Rate});
            }
            if (HRESULT Result = Table.Check("CreateMasteringVoice"); Failed(Result))
                return Result;
            *Out = new FMasteringVoice();
            return S_OK;
        }
        HRESULT CreateSourceVoice(IVoiceSourceVoice** Out, const FVoiceWaveFormat&, uint32, float,
                                  IVoiceCallback* Callback) override
        {
            // Fails before a voice exists, so neither *Out nor the count of living voices changes.
            if (HRESULT Result = Table.Check("CreateSourceVoice"); Failed(Result))
                return Result;
            *Out = new FSourceVoice(Table, Callback);
            return S_OK;
        }
        void Release() override { delete this; }
    };
    // Imitates RtAudio on the same table. Its device numbers cover inputs and outputs together,
    // and errors go to the callback, not into return values.
    struct FCapture final : IRtAudioAdapter
    {
        FTestDeviceTable& Table;
        explicit FCapture(FTestDeviceTable& InTable) : Table(InTable) {}
        ~FCapture() override
        {
            // An adapter destroyed with its stream open counts as a close; one already closed is
            // not counted twice.
            if (Table.Capture.bOpen)
                CloseStream();
        }
        // A copy, so callers can go on reading it without the lock while another thread changes
        // the table.
        std::vector<FTableDevice> List()
        {
            std::lock_guard Guard(Table.Lock);
            return Table.Devices;
        }
        uint32 GetDeviceCount() override { return uint32(List().size()); }
        // A number out of range is reported as INVALID_USE and answered with probed = false, which
        // the caller has to check before using the rest.
        RtAudio::DeviceInfo GetDeviceInfo(uint32 Device) override
        {
            RtAudio::DeviceInfo Info;
            const std::vector<FTableDevice> Devices = List();
            if (Device >= Devices.size())
            {
                Info.probed = false;
                Report(RtAudioError::INVALID_USE, "RtApi: device ID is invalid!");
                return Info;
            }
            const FTableDevice& Found = Devices[Device];
            Info.probed = true;
            // Narrows character by character, which keeps ASCII names only; the devices of the
            // tests have such names.
            Info.name = std::string(Found.Name.begin(), Found.Name.end());
            // A row is either input or output, so the other count is 0, and this is how a caller
            // recognises inputs.
            Info.inputChannels = Found.Flow == EDeviceFlow::Capture ? uint32(Found.Channels) : 0;
            Info.outputChannels = Found.Flow == EDeviceFlow::Render ? uint32(Found.Channels) : 0;
            Info.preferredSampleRate = uint32(Found.SampleRate);
            std::lock_guard Guard(Table.Lock);
            Info.isDefaultInput = Found.Id == Table.DefaultCapture;
            return Info;
        }
        FWideString GetDeviceId(uint32 Device) override
        {
            const std::vector<FTableDevice> Devices = List();
            return Device < Devices.size() ? FWideString(Devices[Device].Id.c_str()) : FWideString();
        }
        // Falls back to 0 when the default is not in the list. Number 0 is simply the first row
        // and may be an output.
        uint32 GetDefaultInputDevice() override
        {
            const std::vector<FTableDevice> Devices = List();
            std::lock_guard Guard(Table.Lock);
            for (uint32 Index = 0; Index < Devices.size(); ++Index)
            {
                if (Devices[Index].Id == Table.DefaultCapture)
                    return Index;
            }
            return 0;
        }
        // Has no return value: a failure shows only through the error callback and through the
        // stream not being open afterwards. Input has to be given, since its device and channel
        // count are read without a check.
        void OpenStream(RtAudio::StreamParameters*, RtAudio::StreamParameters* Input, RtAudioFormat, uint32 Rate,
                        uint32*, RtAudioCallback Callback, void* User, RtAudio::StreamOptions*) override
        {
            if (Failed(Table.Check("openStream")))
            {
                Report(RtAudioError::DRIVER_ERROR, "RtApiPulse::probeDeviceOpen: error connecting input.");
                return;
            }
            Table.Capture.Callback = Callback;
            Table.Capture.User = User;
            Table.Capture.Device = Input->deviceId;
            Table.Capture.Channels = Input->nChannels;
            Table.Capture.Rate = Rate;
            Table.Capture.bOpen = true;
            ++Table.Capture.Opens;
        }
        // Without an open stream this leaves the stream not running.
        void StartStream() override { Table.Capture.bRunning = Table.Capture.bOpen; }
        void AbortStream() override { Table.Capture.bRunning = false; }
        void CloseStream() override
        {
            Table.Capture.bOpen = false;
            Table.Capture.bRunning = false;
            ++Table.Capture.Closes;
        }
        // A fixed value, different from the 0.5 that DeliverCapture hands to the callback, so a
        // test can tell the two sources of time apart.
        double GetStreamTime() override { return 0.25; }
        bool IsStreamOpen() override { return Table.Capture.bOpen; }
        bool IsStreamRunning() override { return Table.Capture.bRunning; }
        uint32 GetStreamSampleRate() override { return Table.Capture.Rate; }
        void SetErrorCallback(RtAudioErrorCallback Callback) override { Table.Capture.Error = Callback; }
        // Without a registered callback the error is dropped.
        void Report(RtAudioError::Type Type, const std::string& Text)
        {
            if (Table.Capture.Error)
                Table.Capture.Error(Type, Text);
        }
    };
};

// A manual engine clock: sleeps advance it, the test moves it.
struct FManualClock
{
    // Static, so it is shared by all tests of the process. Install does not set it back: tests
    // should rely on differences, not on the value itself.
    static inline std::atomic<double> Now{16777216.0};
    static inline std::mutex SleepLock;
    // The requested durations in order. Hold SleepLock to read them while other threads may still
    // sleep.
    static inline std::vector<uint32> Sleeps;
    static double Seconds() { return Now.load(); }
    static void Sleep(uint32 Milliseconds)
    {
        {
            std::lock_guard Guard(SleepLock);
            Sleeps.push_back(Milliseconds);
        }
        double Value = Now.load();
        // Adds without losing a change made by the test or by another sleeper at the same moment.
        // On failure Value is reloaded and the sum formed anew: Sleep(5) moves the clock on by
        // 0.005.
        while (!Now.compare_exchange_weak(Value, Value + Milliseconds / 1000.0))
        {
        }
        // A short real pause, so that a loop polling with Sleep does not take a whole processor
        // and other threads get to run.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Forgets the sleeps of earlier tests before the clock takes over.
    static void Install()
    {
        {
            std::lock_guard Guard(SleepLock);
            Sleeps.clear();
        }
        FAudioClock::SetForTesting(&Seconds, &Sleep);
    }
    static void Uninstall() { FAudioClock::SetForTesting(nullptr, nullptr); }
};

// Installs a fresh table and captures the audio log categories.
class FDeviceTableTest : public FProcessLogTest
{
protected:
    void SetUp() override
    {
        // The base class comes first here and last in TearDown, so log capture covers the whole
        // life of the table.
        FProcessLogTest::SetUp();
        SetAudioDeviceLayerForTesting(&Table);
        // Lowers the threshold of both categories, so that their detailed messages are let through
        // and can be checked.
        LogAudioMixerDebug.SetVerbosity(EVerbosity::Log);
        LogAudioMixer.SetVerbosity(EVerbosity::VeryVerbose);
    }
    void TearDown() override
    {
        // The installed pointer leads to a member of this fixture, so it has to go before the
        // fixture is destroyed.
        SetAudioDeviceLayerForTesting(nullptr);
        // Done for each test, whether or not it installed the clock, so a test that ends early
        // does not leave it to the next one.
        FManualClock::Uninstall();
        // Verbosity belongs to the process, not to the fixture, so it is set back for the tests
        // that follow.
        LogAudioMixerDebug.SetVerbosity(EVerbosity::Warning);
        LogAudioMixer.SetVerbosity(EVerbosity::Log);
        FProcessLogTest::TearDown();
    }
    // Texts of the given category since the last call.
    std::vector<std::u16string> Lines(const char* Category = "LogAudioMixer")
    {
        // Lines may still wait in the redirector's queue; without the flush a message just logged
        // could be missing.
        FLogRedirector::Get().FlushQueuedLines();
        // Taking empties the device for all categories at once. The lines go to Kept first, so
        // those of other categories are there for a later call.
        for (FCapturedLogLine& Line : Device.TakeLines())
            Kept.push_back(std::move(Line));
        std::vector<std::u16string> Out;
        for (auto Iterator = Kept.begin(); Iterator != Kept.end();)
        {
            if (Iterator->Category == Category)
            {
                Out.push_back(Iterator->Text);
                // erase returns the next element, so the iterator advances only in the other
                // branch.
                Iterator = Kept.erase(Iterator);
            }
            else
            {
                ++Iterator;
            }
        }
        return Out;
    }
    // Compares whole texts; a test that knows only part of a line searches the lines itself.
    static bool Has(const std::vector<std::u16string>& Texts, const std::u16string& Text)
    {
        for (const std::u16string& Line : Texts)
        {
            if (Line == Text)
                return true;
        }
        return false;
    }
    static int Count(const std::vector<std::u16string>& Texts, const std::u16string& Text)
    {
        int N = 0;
        for (const std::u16string& Line : Texts)
            N += Line == Text ? 1 : 0;
        return N;
    }

    // A member, so each test starts with empty lists, no scripted failures and counters at 0.
    FTestDeviceTable Table;
    // Lines taken from the device that no call of Lines has asked for yet, in the order in which
    // they were logged.
    std::vector<FCapturedLogLine> Kept;
};
} // namespace TavTest
