/// \file The file device layer.
#include "Audio/Mixer/FileDeviceLayer.h"

#include "Audio/SignalProcessing/SampleRing.h"
#include "Core/Memory/SdkStdTypes.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace
{
using FBytes = std::vector<uint8, TSdkStlAllocator<uint8>>;
using FFloats = std::vector<float, TSdkStlAllocator<float>>;

// Describe hands these ids out, GetDataFlow maps them back to a direction and Watch sends them in
// events. Watch also compares them by address, so each has to stay one shared constant and not be
// spelled again as a literal.
const char16_t* const OutputId = u"file-output";
const char16_t* const CaptureId = u"file-capture";
// Describe reports these two values for the render endpoint. The output file itself takes its
// channels and rate from the format its voice was created with.
constexpr int32 OutputChannels = 2;
constexpr int32 OutputRate = 48000;

// Sleeps until Deadline (seconds on CLOCK_MONOTONIC).
void SleepUntil(double Deadline)
{
    // The cast truncates to whole seconds and the rest becomes nanoseconds: 12.25 gives 12 s and
    // 250000000 ns.
    timespec At{time_t(Deadline), long((Deadline - double(time_t(Deadline))) * 1e9)};
    // The time is absolute, so a sleep cut short by a signal is repeated with the same At and does
    // not grow longer. A deadline already past returns at once, which lets a late loop catch up.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &At, nullptr) != 0)
    {
    }
}

// Reads the clock SleepUntil waits on, so deadlines built from it are not moved by a change of the
// wall clock.
double Monotonic()
{
    timespec Now;
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return double(Now.tv_sec) + double(Now.tv_nsec) * 1e-9;
}

// Writes little-endian as WAV fields require, whatever the host's order: 384000 (0x0005DC00)
// becomes 00 DC 05 00. Out must already hold At + 4 bytes, since nothing here grows it.
void PutU32(FBytes& Out, size_t At, uint32 Value)
{
    for (int Byte = 0; Byte < 4; ++Byte)
        Out[At + size_t(Byte)] = uint8(Value >> (8 * Byte));
}

// A WAV file read whole: interleaved floats. 16-bit PCM and 32-bit float data are understood; anything else (or
// a damaged header) gives no samples.
struct FWave
{
    // Channels and Rate are filled from the format chunk before any sample is decoded, so they can
    // be set even when Read fails. Use them only after Read has returned true.
    int32 Channels = 0;
    int32 Rate = 0;
    FFloats Samples;

    // Walks the RIFF chunks and ends at the first "data" chunk that follows a usable "fmt " chunk.
    // True means at least one whole frame was decoded, which callers rely on when they divide by
    // or wrap at the frame count.
    bool Read(const FSdkStdString& Path)
    {
        FILE* File = fopen(Path.c_str(), "rbe");
        if (!File)
            return false;
        FBytes Data;
        uint8 Chunk[65536];
        size_t Got;
        // Reading stops once 256 MiB have been gathered. A data chunk reaching past what was read
        // is then refused by the size check in the chunk loop.
        while ((Got = fread(Chunk, 1, sizeof(Chunk), File)) > 0 && Data.size() < (size_t(256) << 20))
            Data.insert(Data.end(), Chunk, Chunk + Got);
        fclose(File);
        // Both readers index Data without a bounds check, so each use below comes after a check
        // that the bytes are there.
        auto U16 = [&](size_t At) { return uint32(Data[At]) | uint32(Data[At + 1]) << 8; };
        auto U32 = [&](size_t At) { return U16(At) | U16(At + 2) << 16; };
        if (Data.size() < 12 || std::memcmp(Data.data(), "RIFF", 4) != 0 ||
            std::memcmp(Data.data() + 8, "WAVE", 4) != 0)
            return false;
        uint32 Format = 0, Bits = 0;
        // Chunks start after the 12 bytes of "RIFF", size and "WAVE". The condition guarantees
        // that a chunk's 8-byte header lies inside Data before it is read.
        for (size_t At = 12; At + 8 <= Data.size();)
        {
            const uint32 Size = U32(At + 4);
            const size_t Body = At + 8;
            // The loop condition ensures Body is at most Data.size(), so the subtraction cannot
            // wrap, and a huge Size is caught without adding it to an offset.
            if (Size > Data.size() - Body)
                return false;
            if (std::memcmp(Data.data() + At, "fmt ", 4) == 0 && Size >= 16)
            {
                Format = U16(Body);
                Channels = int32(U16(Body + 2));
                Rate = int32(U32(Body + 4));
                Bits = U16(Body + 14);
            }
            else if (std::memcmp(Data.data() + At, "data", 4) == 0 && Channels > 0 && Rate > 0)
            {
                if (Format == 1 && Bits == 16)
                {
                    // Dividing by 32768 maps the 16-bit range to [-1, 1): -32768 gives -1.0 and
                    // 16384 gives 0.5. An odd last byte is left out by the loop condition.
                    for (size_t Index = 0; Index + 2 <= Size; Index += 2)
                        Samples.push_back(float(int16(U16(Body + Index))) / 32768.0f);
                }
                else if (Format == 3 && Bits == 32)
                {
                    for (size_t Index = 0; Index + 4 <= Size; Index += 4)
                    {
                        // The word is assembled byte by byte and its bits copied, because the data
                        // may start at an address not aligned for float.
                        const uint32 Word = U32(Body + Index);
                        float Value;
                        std::memcpy(&Value, &Word, 4);
                        Samples.push_back(Value);
                    }
                }
                // Drops an incomplete last frame: 7 samples in 2 channels become 6. Channels is
                // above zero here by the branch condition.
                Samples.resize(Samples.size() - Samples.size() % size_t(Channels));
                return !Samples.empty();
            }
            // RIFF pads odd chunks to an even length without counting the pad byte: a body at 20
            // with size 5 puts the next chunk at 26.
            At = Body + Size + (Size & 1);
        }
        return false;
    }
};

// Plays submitted buffers into a float WAV file, one buffer per period of its length.
class FFileSourceVoice final : public IVoiceSourceVoice
{
public:
    FFileSourceVoice(FSdkStdString InPath, const FVoiceWaveFormat& InFormat, IVoiceCallback* InCallback)
        : Path(std::move(InPath)), Format(InFormat), Callback(InCallback)
    {
        // Room for half a second plus 4096 frames: at 48000 Hz stereo, 28096 frames or 56192
        // floats. At most 64 buffers can wait, however short they are.
        Samples.SetCapacity(int32(Format.SamplesPerSec / 2 + 4096) * int32(Format.Channels));
        Lengths.SetCapacity(64);
    }
    // Creates the file, writes a provisional header and starts the play thread. A call while the
    // thread exists changes nothing. If the file cannot be opened no thread is made, so Start can
    // be tried again.
    HRESULT Start() override
    {
        if (Thread.joinable())
            return S_OK;
        File = fopen(Path.c_str(), "wbe");
        if (!File)
            return XAUDIO2_E_DEVICE_INVALIDATED;
        // The size fields at offsets 4 and 40 stay zero until DestroyVoice knows how much was
        // written.
        FBytes Header(44, 0);
        std::memcpy(Header.data(), "RIFF", 4);
        std::memcpy(Header.data() + 8, "WAVEfmt ", 8);
        PutU32(Header, 16, 16);
        // Tag 3 is IEEE float, the one format CreateSourceVoice accepts. With 2 channels at 48000
        // Hz the fields below become 384000 bytes per second and 8 bytes per frame.
        Header[20] = 3;
        Header[22] = uint8(Format.Channels);
        PutU32(Header, 24, Format.SamplesPerSec);
        PutU32(Header, 28, Format.SamplesPerSec * Format.Channels * 4);
        Header[32] = uint8(Format.Channels * 4);
        Header[34] = 32;
        std::memcpy(Header.data() + 36, "data", 4);
        fwrite(Header.data(), 1, Header.size(), File);
        // Has to be set before the thread exists, or Play could find it false and end at once.
        bRunning.store(true);
        Thread = std::thread([this] { Play(); });
        return S_OK;
    }
    // Takes a buffer whole or refuses it whole. 8192 bytes give a Count of 2048 floats, and both
    // rings must have room before either is touched, so that a length never stands without its
    // samples.
    HRESULT SubmitSourceBuffer(const FVoiceBuffer& Buffer) override
    {
        std::lock_guard Guard(SubmitLock);
        const int32 Count = int32(Buffer.AudioBytes / 4);
        if (!Buffer.AudioData || Count <= 0 || Samples.FreeSpace() < Count || Lengths.FreeSpace() < 1)
            return XAUDIO2_E_INVALID_CALL;
        // Samples go in before their length: the play thread takes the length as its sign that the
        // samples are there to pop.
        Samples.Push(reinterpret_cast<const float*>(Buffer.AudioData), Count);
        Lengths.Push(&Count, 1);
        return S_OK;
    }
    HRESULT FlushSourceBuffers() override
    {
        // Only raises a flag. The play thread empties the rings on its next pass, because it is
        // the reading side of both.
        bFlush.store(true);
        return S_OK;
    }
    // Ends the voice and deletes it, so the pointer is dead afterwards. It joins the play thread
    // and therefore must not be called from OnBufferEnd, which runs on that thread. Buffers still
    // queued are not written.
    void DestroyVoice() override
    {
        bRunning.store(false);
        // Play uses File and Written without a lock, so the thread has to be gone before they are
        // touched here.
        if (Thread.joinable())
            Thread.join();
        if (File)
        {
            // The header's sizes, now that the data is known.
            FBytes Sizes(4);
            // The RIFF size counts what follows its own field, 44 - 8 = 36 header bytes plus the
            // data: 8192 bytes of samples give 8228 here and 8192 at offset 40.
            PutU32(Sizes, 0, uint32(36 + Written));
            fseek(File, 4, SEEK_SET);
            fwrite(Sizes.data(), 1, 4, File);
            PutU32(Sizes, 0, uint32(Written));
            fseek(File, 40, SEEK_SET);
            fwrite(Sizes.data(), 1, 4, File);
            fclose(File);
        }
        delete this;
    }

private:
    // The play thread: takes one buffer, writes it, waits as long as it would have sounded, then
    // reports it finished. That report paces whoever submits the next buffer.
    void Play()
    {
        FFloats Block;
        double Deadline = Monotonic();
        while (bRunning.load())
        {
            if (bFlush.exchange(false))
            {
                Samples.Advance(Samples.Available());
                Lengths.Advance(Lengths.Available());
            }
            int32 Count = 0;
            if (Lengths.Pop(&Count, 1) == 0)
            {
                // Nothing queued: the device plays silence for a short period.
                Deadline += 0.005;
                // The deadline moves on but nothing is written, so waits of this kind leave no gap
                // in the file.
                SleepUntil(Deadline);
                continue;
            }
            Block.resize(size_t(Count));
            Samples.Pop(Block.data(), Count);
            Written += uint64(fwrite(Block.data(), 4, Block.size(), File)) * 4;
            // Count covers all channels: 2048 floats in stereo at 48000 Hz last 1024 frames, about
            // 21.3 ms. Adding to the old deadline instead of the current time keeps wake-up delays
            // from piling up.
            Deadline += double(Count) / double(Format.Channels) / double(Format.SamplesPerSec);
            SleepUntil(Deadline);
            if (Callback)
                Callback->OnBufferEnd(nullptr);
        }
    }

    FSdkStdString Path;
    FVoiceWaveFormat Format;
    IVoiceCallback* Callback;
    FSampleRingBuffer Samples;
    TSampleRing<int32> Lengths;
    // Serializes submitters only; the play thread pops without it.
    std::mutex SubmitLock;
    std::atomic<bool> bRunning{false};
    std::atomic<bool> bFlush{false};
    std::thread Thread;
    FILE* File = nullptr;
    // Data bytes written so far. It belongs to the play thread until DestroyVoice has joined it.
    uint64 Written = 0;
};

// Has no work of its own: sound is written by the source voice, and this object only gives the
// caller something to create and destroy.
class FFileMasteringVoice final : public IVoiceMasteringVoice
{
public:
    void DestroyVoice() override { delete this; }
};

class FFileVoiceEngine final : public IVoiceEngine
{
public:
    explicit FFileVoiceEngine(FSdkStdString InDirectory) : Directory(std::move(InDirectory)) {}
    HRESULT StartEngine() override { return S_OK; }
    void StopEngine() override {}
    HRESULT CreateMasteringVoice(IVoiceMasteringVoice** Out, uint32 Channels, uint32 Rate, uint32, const char16_t*,
                                 int32) override
    {
        if (!Out || Channels == 0 || Rate == 0)
            return E_INVALIDARG;
        *Out = new FFileMasteringVoice();
        return S_OK;
    }
    HRESULT CreateSourceVoice(IVoiceSourceVoice** Out, const FVoiceWaveFormat& Format, uint32, float,
                              IVoiceCallback* Callback) override
    {
        // The voice writes 32-bit float samples as they come, so other format tags are refused
        // here and not converted.
        if (!Out || Format.Channels == 0 || Format.SamplesPerSec == 0 || Format.FormatTag != 3)
            return E_INVALIDARG;
        *Out = new FFileSourceVoice(Directory + "/file-output.wav", Format, Callback);
        return S_OK;
    }
    void Release() override { delete this; }

private:
    FSdkStdString Directory;
};

// Loops the capture file, one buffer per period of its length, on a thread of its own.
class FFileCaptureAdapter final : public IRtAudioAdapter
{
public:
    explicit FFileCaptureAdapter(const FSdkStdString& Directory) { bHasFile = Wave.Read(Directory + "/capture.wav"); }
    // The delivery thread reads Wave, so it is joined before the members go.
    ~FFileCaptureAdapter() override { CloseStream(); }

    uint32 GetDeviceCount() override { return bHasFile ? 1 : 0; }
    RtAudio::DeviceInfo GetDeviceInfo(uint32 Device) override
    {
        RtAudio::DeviceInfo Info;
        Info.probed = false;
        if (!bHasFile || Device != 0)
        {
            Report(RtAudioError::INVALID_USE, "RtApi::getDeviceInfo: device ID is invalid!");
            return Info;
        }
        Info.probed = true;
        Info.name = "File Capture";
        Info.inputChannels = uint32(Wave.Channels);
        Info.preferredSampleRate = uint32(Wave.Rate);
        Info.isDefaultInput = true;
        return Info;
    }
    FWideString GetDeviceId(uint32 Device) override { return bHasFile && Device == 0 ? CaptureId : u""; }
    uint32 GetDefaultInputDevice() override { return 0; }
    // Records the stream's settings and starts nothing. Up to the file's channel count may be
    // asked for, and the first ones are taken. The format argument is not looked at: Deliver
    // passes floats.
    void OpenStream(RtAudio::StreamParameters*, RtAudio::StreamParameters* Input, RtAudioFormat, uint32 Rate,
                    uint32* BufferFrames, RtAudioCallback InCallback, void* InUser, RtAudio::StreamOptions*) override
    {
        if (!bHasFile || !Input || Input->deviceId != 0 || Input->nChannels == 0 ||
            Input->nChannels > uint32(Wave.Channels))
        {
            Report(RtAudioError::INVALID_PARAMETER, "RtApi::openStream: input parameters are invalid.");
            return;
        }
        // Deliver reads the settings below without a lock, so an earlier stream's thread must have
        // ended before they change.
        CloseStream();
        Channels = Input->nChannels;
        // A rate of 0 means the file's own. The rate sets only the pace and the stream time;
        // samples are not resampled.
        StreamRate = Rate ? Rate : uint32(Wave.Rate);
        Frames = BufferFrames && *BufferFrames ? *BufferFrames : 512;
        Callback = InCallback;
        User = InUser;
        bOpen = true;
    }
    void StartStream() override
    {
        if (!bOpen || Thread.joinable())
            return;
        // Set before the thread starts, since Deliver leaves as soon as it reads false.
        bRunning.store(true);
        Thread = std::thread([this] { Deliver(); });
    }
    // Joins the delivery thread, which can take up to one buffer period, and so must not be called
    // from the stream's callback. Without a running stream it does nothing.
    void AbortStream() override
    {
        bRunning.store(false);
        if (Thread.joinable())
            Thread.join();
    }
    void CloseStream() override
    {
        AbortStream();
        bOpen = false;
    }
    // The time is the delivered frames over the rate: 1024 frames at 48000 Hz give about 0.0213 s.
    // Before a stream is opened the rate is 0, and 1 stands in to avoid dividing by it.
    double GetStreamTime() override { return double(Delivered.load()) / double(StreamRate ? StreamRate : 1); }
    bool IsStreamOpen() override { return bOpen; }
    bool IsStreamRunning() override { return bRunning.load(); }
    uint32 GetStreamSampleRate() override { return StreamRate; }
    void SetErrorCallback(RtAudioErrorCallback InCallback) override { ErrorCallback = InCallback; }

private:
    void Report(RtAudioError::Type Type, const std::string& Text)
    {
        if (ErrorCallback)
            ErrorCallback(Type, Text);
    }
    // Fills a buffer from the looped file, passes it on and waits out its length. The first buffer
    // is delivered without a wait.
    void Deliver()
    {
        FFloats Block(size_t(Frames) * Channels);
        const size_t FileFrames = Wave.Samples.size() / size_t(Wave.Channels);
        size_t Position = 0;
        double Deadline = Monotonic();
        while (bRunning.load())
        {
            // Position survives from one buffer to the next and wraps inside one: with 700 file
            // frames and buffers of 512, the second takes frames 512 to 699 and then 0 to 323.
            for (uint32 Frame = 0; Frame < Frames; ++Frame, Position = (Position + 1) % FileFrames)
            {
                for (uint32 Channel = 0; Channel < Channels; ++Channel)
                    Block[size_t(Frame) * Channels + Channel] =
                        Wave.Samples[Position * size_t(Wave.Channels) + Channel];
            }
            if (Callback)
                Callback(nullptr, Block.data(), Frames, GetStreamTime(), 0, User);
            // Added after the callback, so the time passed to it is that of the buffer's first
            // frame.
            Delivered.fetch_add(Frames);
            Deadline += double(Frames) / double(StreamRate);
            SleepUntil(Deadline);
        }
    }

    FWave Wave;
    bool bHasFile = false;
    bool bOpen = false;
    uint32 Channels = 0;
    uint32 StreamRate = 0;
    uint32 Frames = 0;
    RtAudioCallback Callback = nullptr;
    void* User = nullptr;
    RtAudioErrorCallback ErrorCallback = nullptr;
    std::atomic<bool> bRunning{false};
    std::atomic<uint64> Delivered{0};
    std::thread Thread;
};

// False for a missing path as well as for one that is not a folder.
bool IsFolder(const FSdkStdString& Path)
{
    struct stat Info;
    return stat(Path.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

// The folder is the device: while it is gone there are no endpoints, and its removal and return reach the
// registered sinks as an unplugged device would.
class FFileDeviceLayer final : public IAudioDeviceLayer
{
public:
    explicit FFileDeviceLayer(FSdkStdString InDirectory) : Directory(std::move(InDirectory))
    {
        // The capture format is probed once. If the read fails, CaptureChannels stays 0 and no
        // capture endpoint is offered for this layer's lifetime, even if the file appears later.
        FWave Probe;
        if (Probe.Read(Directory + "/capture.wav"))
        {
            CaptureChannels = Probe.Channels;
            CaptureRate = Probe.Rate;
        }
        bPresent.store(IsFolder(Directory));
    }
    ~FFileDeviceLayer() override
    {
        // The watcher uses the members, so it is joined before they are destroyed. It may first
        // finish its 100 ms sleep.
        bStopWatching.store(true);
        if (Watcher.joinable())
            Watcher.join();
    }
    const char16_t* GetName() const override { return u"file"; }
    // Gives one endpoint or none; an absent device is an empty list and still a success, whereas
    // GetDefaultEndpoint answers E_NOTFOUND.
    HRESULT EnumerateEndpoints(EDeviceFlow Flow, TArray<FAudioEndpoint>& Out) override
    {
        Out.Empty();
        if (HasEndpoint(Flow))
            Out.Add(Describe(Flow));
        return S_OK;
    }
    HRESULT GetDefaultEndpoint(EDeviceFlow Flow, int32, FAudioEndpoint& Out) override
    {
        if (!HasEndpoint(Flow))
            return E_NOTFOUND;
        Out = Describe(Flow);
        return S_OK;
    }
    // Decided by the id alone, so it still answers while the folder is gone, as when a sink asks
    // about a device just removed.
    HRESULT GetDataFlow(const FWideString& Id, EDeviceFlow& Out) override
    {
        if (Id.Equals(FWideString(OutputId)))
            Out = EDeviceFlow::Render;
        else if (Id.Equals(FWideString(CaptureId)))
            Out = EDeviceFlow::Capture;
        else
            return E_NOTFOUND;
        return S_OK;
    }
    HRESULT RegisterEndpointSink(IEndpointEventSink* Sink) override
    {
        if (!Sink)
            return E_POINTER;
        std::lock_guard Guard(SinkLock);
        // A sink registered twice is kept once and gets each event once.
        if (std::find(Sinks.begin(), Sinks.end(), Sink) == Sinks.end())
            Sinks.push_back(Sink);
        // The first registration starts the watcher, and it runs until the layer is destroyed.
        // Before that bPresent keeps its value from construction.
        if (!Watcher.joinable())
            Watcher = std::thread([this] { Watch(); });
        return S_OK;
    }
    // No event reaches Sink once this returns.
    HRESULT UnregisterEndpointSink(IEndpointEventSink* Sink) override
    {
        std::lock_guard Guard(SinkLock);
        Sinks.erase(std::remove(Sinks.begin(), Sinks.end(), Sink), Sinks.end());
        return S_OK;
    }
    HRESULT CreateVoiceEngine(IVoiceEngine** Out) override
    {
        if (!Out)
            return E_POINTER;
        *Out = new FFileVoiceEngine(Directory);
        return S_OK;
    }
    IRtAudioAdapter* CreateCaptureAdapter() override { return new FFileCaptureAdapter(Directory); }

private:
    bool HasEndpoint(EDeviceFlow Flow) const
    {
        return bPresent.load() &&
               (Flow == EDeviceFlow::Render || (Flow == EDeviceFlow::Capture && CaptureChannels > 0));
    }
    // Polls the folder every 100 ms and reports only changes; one that is undone between two polls
    // goes unnoticed.
    void Watch()
    {
        while (!bStopWatching.load())
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const bool bNow = IsFolder(Directory);
            if (bNow == bPresent.load())
                continue;
            // Stored before the events go out, so a sink that enumerates endpoints from inside an
            // event sees the new state.
            bPresent.store(bNow);
            // Held while the sinks are called, so UnregisterEndpointSink on another thread waits
            // until the round of events is over.
            std::lock_guard Guard(SinkLock);
            for (const char16_t* Id : {OutputId, CaptureId})
            {
                if (Id == CaptureId && CaptureChannels == 0)
                    continue;
                const FWideString Endpoint(Id);
                for (IEndpointEventSink* Sink : Sinks)
                {
                    Sink->OnDeviceStateChanged(Endpoint, bNow ? DeviceStateActive : DeviceStateNotPresent);
                    if (bNow)
                        Sink->OnDeviceAdded(Endpoint);
                    else
                        Sink->OnDeviceRemoved(Endpoint);
                }
            }
        }
    }
    FAudioEndpoint Describe(EDeviceFlow Flow) const
    {
        FAudioEndpoint Endpoint;
        const bool bRender = Flow == EDeviceFlow::Render;
        Endpoint.Id = bRender ? OutputId : CaptureId;
        Endpoint.FriendlyName = bRender ? u"File Output" : u"File Capture";
        Endpoint.Channels = bRender ? OutputChannels : CaptureChannels;
        Endpoint.SampleRate = bRender ? OutputRate : CaptureRate;
        // Bits 0 and 1 match the two output channels. The capture endpoint carries no mask and
        // says so in bHasChannelMask.
        Endpoint.ChannelMask = bRender ? 0x3 : 0;
        Endpoint.bHasChannelMask = bRender;
        return Endpoint;
    }

    FSdkStdString Directory;
    int32 CaptureChannels = 0;
    int32 CaptureRate = 0;
    std::atomic<bool> bPresent{true};
    std::atomic<bool> bStopWatching{false};
    // Recursive: a sink may unregister itself from inside an event.
    std::recursive_mutex SinkLock;
    std::vector<IEndpointEventSink*> Sinks;
    std::thread Watcher;
};
} // namespace

// A null or empty Directory means the current folder. The layer is allocated with new and handed
// to the caller.
IAudioDeviceLayer* CreateFileDeviceLayer(const char* Directory)
{
    return new FFileDeviceLayer(Directory && *Directory ? Directory : ".");
}
