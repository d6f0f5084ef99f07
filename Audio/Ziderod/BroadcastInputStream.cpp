/// \file The broadcast input stream and its microphone processing.
#include "Audio/Ziderod/BroadcastInputStream.h"

#include "Audio/SignalProcessing/BufferOps.h"
#include "Core/Platform/GameCalls.h"

#include <opus/opus.h>

#include <cmath>
#include <cstring>

namespace
{
constexpr int32 MaxPacketBytes = 1 << 20;
// The largest opus packet of one frame.
constexpr int32 LargestOpusPacket = 1276;

int32 FilterBlockSize(float Selector)
{
    if (Selector > 0.75f)
        return 1024;
    if (Selector > 0.5f)
        return 512;
    if (Selector > 0.25f)
        return 256;
    return 128;
}

TAV_BroadcastAudio_MicProcessingSettings SettingsOrDefaults(const TAV_BroadcastAudio_MicProcessingSettings* Given)
{
    return Given ? *Given : DefaultMicProcessingSettings();
}

// The largest 20 ms packet at a bitrate; a bitrate opus takes as a mode (automatic, maximal) gets the largest packet.
int32 PacketBytesForBitrate(int32 Bitrate)
{
    const int32 Bytes = int32(double(Bitrate) * 0.0025);
    return Bytes > 0 ? Bytes : LargestOpusPacket;
}

int32 ClampCodecBytes(int32 Bytes)
{
    return Bytes < 0 ? 0 : (Bytes > MaxPacketBytes ? MaxPacketBytes : Bytes);
}
} // namespace

TAV_BroadcastAudio_EncoderSettings DefaultEncoderSettings()
{
    return TAV_BroadcastAudio_EncoderSettings{1, 1, 512000, 1, 5};
}

TAV_BroadcastAudio_MicProcessingSettings DefaultMicProcessingSettings()
{
    return TAV_BroadcastAudio_MicProcessingSettings{1, 0, 1, 0, -16.0f, 0.75f, -6.0f, 0.1f, 0.8f, 0.5f};
}

FMicProcessor::FMicProcessor(int32 InApiVersion, void* InClientData, int32 InSampleRate, int32 InFramesPerBuffer,
                             int32 InNumChannels, TGameFunction<TAV_BroadcastAudio_OnBufferCallback> InProcessCallback,
                             const TAV_BroadcastAudio_MicProcessingSettings& InSettings)
    : ApiVersion(InApiVersion), ClientData(InClientData), SampleRate(InSampleRate), FramesPerBuffer(InFramesPerBuffer),
      NumChannels(InNumChannels), Settings(InSettings), ProcessCallback(InProcessCallback),
      FixedGain(std::pow(10.0f, 0.05f * InSettings.GainDb)), TargetLevel(FixedGain),
      Filter(InSettings.SpectrumFilterStepFactor, FilterBlockSize(InSettings.SpectrumFilterBlockSize))
{
    int32 Groups = 64;
    int32 K = 6;
    if (Settings.GateSpeed > 0.75f)
        Groups = 8, K = 3;
    else if (Settings.GateSpeed > 0.5f)
        Groups = 16, K = 4;
    else if (Settings.GateSpeed > 0.25f)
        Groups = 32, K = 5;
    Gate.SetDelayGroups(Groups);
    const int32 SmoothingSamples = int32((int64(SampleRate) * K) / 4);
    Gate.Smoothing = SmoothingSamples != 0 ? std::exp(-1.0f / float(SmoothingSamples)) : 0.0f;
    Gate.OpenThreshold = std::pow(10.0f, Settings.GateThresholdDb / 20.0f);
    Gate.CloseThreshold = std::pow(10.0f, (Settings.GateThresholdDb - 9.0f) / 20.0f);
    const double Window =
        FramesPerBuffer > 0 ? double(SampleRate) * Settings.AutoGainWindowSeconds / FramesPerBuffer : 1.0;
    const int32 History = Window >= 1.0 && Window < 65536.0 ? int32(Window) : (Window >= 65536.0 ? 65536 : 1);
    GainHistory.SetNumZeroed(History);
}

void FMicProcessor::Process(float* Samples, int32& Frames, int32& Channels)
{
    if (ProcessCallback)
    {
        TAV_BroadcastAudio_BufferInfo Info{1, ClientData, Samples, Frames, Channels};
        ProcessCallback(&Info);
    }
    const int32 Count = Frames * Channels;
    float BlockLevel;
    if (Settings.bGateEnabled)
    {
        const int32 Written = Gate.Process(Samples, Samples, Count);
        if (Written == 0)
        {
            Frames = 0;
            return;
        }
        Frames = Written / Channels;
        BlockLevel = Gate.Level;
    }
    else
    {
        BlockLevel = AverageAbsoluteValue(Samples, Count);
    }
    Level.store(BlockLevel);
    const int32 Processed = Frames * Channels;
    if (Settings.bAutoGainEnabled)
    {
        float Sum;
        {
            std::lock_guard Guard(HistoryLock);
            HistorySum += std::fabs(BlockLevel) - std::fabs(GainHistory[HistoryIndex]);
            GainHistory[HistoryIndex] = BlockLevel;
            HistoryIndex = (HistoryIndex + 1) % GainHistory.Num();
            // Rounding may leave a history of silence a hair below zero.
            if (HistorySum < 0.0f)
                HistorySum = 0.0f;
            Sum = HistorySum;
        }
        float Gain = TargetLevel / Sum;
        Gain = Gain < MinGain ? MinGain : (Gain < MaxGain ? Gain : MaxGain);
        ApplyGainRamp(Samples, Processed, AutoGain, Gain);
        AutoGain = Gain;
        CurrentGain.store(Gain);
    }
    else
    {
        const float Current = CurrentGain.load();
        if (std::fabs(Current - FixedGain) > 1e-8f)
        {
            ApplyGainRamp(Samples, Processed, Current, FixedGain);
            CurrentGain.store(FixedGain);
        }
        else
        {
            for (int32 Index = 0; Index < Processed; ++Index)
                Samples[Index] *= Current;
        }
    }
    if (Settings.bSpectrumFilterEnabled)
    {
        for (int32 Frame = 0; Frame < Frames; ++Frame)
        {
            float Sum = 0.0f;
            for (int32 Channel = 0; Channel < Channels; ++Channel)
                Sum += Samples[Frame * Channels + Channel];
            Samples[Frame] = Sum / float(Channels);
        }
        Filter.Process(Samples, Frames);
        Channels = 1;
    }
}

FZiderodBroadcastInputStream::FZiderodBroadcastInputStream(const TAV_BroadcastAudio_InputStreamOptions& Options,
                                                           int32 InApiVersion)
    : ApiVersion(InApiVersion), ClientData(Options.ClientData), bCustomEncoder(Options.CustomEncoder != nullptr),
      Settings(Options.EncoderSettings ? *Options.EncoderSettings : DefaultEncoderSettings()),
      SampleRate(Options.SampleRate == 0.0f ? 48000.0f : Options.SampleRate),
      FramesPerBuffer(Options.FramesPerBuffer == 0 ? 512 : Options.FramesPerBuffer),
      NumChannels(Options.NumChannels == 0 ? 1 : Options.NumChannels), EncodeChannels(NumChannels),
      Processor(InApiVersion, Options.ClientData, SampleRate >= 0.0f && SampleRate < 2.0e9f ? int32(SampleRate) : 0,
                FramesPerBuffer, NumChannels, TGameFunction(Options.ProcessCallback),
                SettingsOrDefaults(Options.MicProcessingSettings)),
      SourceCallback(TGameFunction(Options.SourceCallback)), PacketCallback(TGameFunction(Options.PacketCallback))
{
    Ring.SetCapacity(1);
    if (!SourceCallback && Capture.Get())
    {
        FCaptureDeviceInfo Info;
        if (Capture->GetCaptureDeviceInfo(Info, -1))
        {
            // The capture delivers at most two channels.
            NumChannels = Info.InputChannels < 2 ? Info.InputChannels : 2;
            SampleRate = float(Info.PreferredSampleRate);
        }
    }
    EncodeChannels = Processor.GetSettings().bSpectrumFilterEnabled ? 1 : NumChannels;
    // Formats no buffer can hold make a stream that cannot start.
    bUsableFormat = FramesPerBuffer > 0 && NumChannels > 0 && NumChannels <= 64 && SampleRate > 0.0f &&
                    SampleRate < 1.0e6f && int64(FramesPerBuffer) * NumChannels < (int64(1) << 24);
    if (bCustomEncoder)
    {
        EncoderData = Options.CustomEncoder->UserData;
        EncoderInit = TGameFunction(Options.CustomEncoder->InitCallback);
        Encode = TGameFunction(Options.CustomEncoder->EncodeCallback);
        TAV_BroadcastAudio_CodecFormatInfo Format{1, EncoderData, FramesPerBuffer, SampleRate, NumChannels};
        const int32 Bytes = EncoderInit.CallOr(0, &Format);
        PacketBuffer.SetNumZeroed(ClampCodecBytes(Bytes));
    }
    else if (bUsableFormat)
    {
        const int Size = opus_encoder_get_size(EncodeChannels);
        if (Size > 0)
        {
            EncoderMemory.SetNumZeroed(Size);
            OpusEncoder* State = reinterpret_cast<OpusEncoder*>(EncoderMemory.GetData());
            const int32 Application = Settings.bVoiceApplication ? OPUS_APPLICATION_VOIP : OPUS_APPLICATION_AUDIO;
            if (opus_encoder_init(State, opus_int32(std::lround(SampleRate)), EncodeChannels, Application) == OPUS_OK)
            {
                std::lock_guard Guard(Lock);
                Encoder = State;
                if (!ApplySettings(Settings))
                    Encoder = nullptr;
            }
        }
        if (Encoder)
            PacketBuffer.SetNumZeroed(PacketBytesForBitrate(Settings.Bitrate));
        else
            EncoderMemory.Empty();
    }
    if (bUsableFormat)
    {
        FrameSamples = EncodeChannels * int32(SampleRate * 0.02f);
        const int64 ForFrames = 2 * int64(FrameSamples) + 1;
        const int64 ForBlocks = 2 * int64(NumChannels) * FramesPerBuffer + 1;
        const int64 Size = ForFrames > ForBlocks ? ForFrames : ForBlocks;
        if (Size < (int64(1) << 26))
            Ring.SetCapacity(int32(Size));
        FramePcm.SetNumZeroed(FrameSamples);
    }
    if (!SourceCallback && Capture.Get())
    {
        FCaptureOpenParams Params;
        Capture.OpenCaptureStream(Params,
                                  FOnCaptureCallable([this](const float* Samples, int32 Frames, int32 Channels, int32,
                                                            double, bool) { ProcessBlock(Frames, Channels, Samples); }),
                                  uint32(Options.FramesPerBuffer > 0 ? Options.FramesPerBuffer : 0),
                                  FOnStreamErrorCallable());
    }
}

FZiderodBroadcastInputStream::~FZiderodBroadcastInputStream()
{
    if (Capture.Get())
    {
        if (Capture->IsCapturing())
            Capture->StopCapture();
        if (Capture->IsStreamOpen())
            Capture->CloseCaptureStream();
    }
    delete Timer;
    Timer = nullptr;
}

bool FZiderodBroadcastInputStream::ApplySettings(const TAV_BroadcastAudio_EncoderSettings& Values)
{
    const int32 Application = Values.bVoiceApplication ? OPUS_APPLICATION_VOIP : OPUS_APPLICATION_AUDIO;
    return opus_encoder_ctl(Encoder, OPUS_SET_APPLICATION(Application)) == OPUS_OK &&
           opus_encoder_ctl(Encoder, OPUS_SET_VBR(Values.bVariableBitrate)) == OPUS_OK &&
           opus_encoder_ctl(Encoder, OPUS_SET_BITRATE(Values.Bitrate)) == OPUS_OK &&
           opus_encoder_ctl(Encoder, OPUS_SET_COMPLEXITY(Values.Complexity)) == OPUS_OK;
}

void FZiderodBroadcastInputStream::SetEncoderSettings(const TAV_BroadcastAudio_EncoderSettings& NewSettings)
{
    std::lock_guard Guard(Lock);
    if (Encoder && ApplySettings(NewSettings))
    {
        Settings = NewSettings;
        PacketBuffer.SetNumZeroed(PacketBytesForBitrate(NewSettings.Bitrate));
    }
}

void FZiderodBroadcastInputStream::GetInfo(TAV_BroadcastAudio_InputStreamInfo& OutInfo)
{
    OutInfo.ClientData = ClientData;
    OutInfo.NumFrames = FramesPerBuffer;
    if (SourceCallback)
    {
        OutInfo.NumChannels = NumChannels;
        OutInfo.SampleRate = SampleRate;
        return;
    }
    FCaptureDeviceInfo Info;
    const bool bKnown = Capture.Get() && Capture->GetCaptureDeviceInfo(Info, -1);
    OutInfo.NumChannels = bKnown ? Info.InputChannels : 0;
    OutInfo.SampleRate = bKnown ? float(Info.PreferredSampleRate) : 0.0f;
}

void FZiderodBroadcastInputStream::Start()
{
    if (!SourceCallback)
    {
        if (Capture.Get())
            Capture->StartCapture();
        return;
    }
    delete Timer;
    Timer = nullptr;
    if (bUsableFormat)
        Timer =
            new FNullDeviceTicker(TCallable<void()>([this] { SourceCycle(); }), float(FramesPerBuffer) / SampleRate);
}

void FZiderodBroadcastInputStream::Stop()
{
    if (SourceCallback)
    {
        delete Timer;
        Timer = nullptr;
        return;
    }
    if (Capture.Get())
        Capture->StopCapture();
}

void FZiderodBroadcastInputStream::SourceCycle()
{
    WorkBuffer.SetNumZeroed(FramesPerBuffer * NumChannels, false);
    TAV_BroadcastAudio_BufferInfo Info{1, ClientData, WorkBuffer.GetData(), FramesPerBuffer, NumChannels};
    SourceCallback(&Info);
    ProcessBlock(FramesPerBuffer, NumChannels, nullptr);
}

void FZiderodBroadcastInputStream::ProcessBlock(int32 Frames, int32 Channels, const float* Samples)
{
    if (Frames <= 0 || Channels <= 0 || int64(Frames) * Channels > (int64(1) << 24))
        return;
    if (Samples)
    {
        WorkBuffer.SetNumUnconstructed(Frames * Channels, false);
        std::memcpy(WorkBuffer.GetData(), Samples, size_t(Frames) * Channels * sizeof(float));
    }
    int32 F = Frames;
    int32 C = Channels;
    Processor.Process(WorkBuffer.GetData(), F, C);
    if (F == 0)
        return;
    if (bCustomEncoder)
    {
        if (!Encode)
            return;
        TAV_BroadcastAudio_EncodeInfo Info{
            1, EncoderData, WorkBuffer.GetData(), F, C, PacketBuffer.GetData(), PacketBuffer.Num(), 0};
        Encode(&Info);
        // An encoder that claims more than its buffer holds is held to the buffer.
        const int32 Bytes =
            Info.OutBytesWritten < 0
                ? 0
                : (Info.OutBytesWritten > PacketBuffer.Num() ? PacketBuffer.Num() : Info.OutBytesWritten);
        if (Bytes >= 1 && PacketCallback)
        {
            TAV_BroadcastAudio_PacketInfo Packet{1, ClientData, PacketBuffer.GetData(), Bytes, F, C};
            PacketCallback(&Packet);
        }
        return;
    }
    if (FrameSamples <= 0)
        return;
    // A block larger than the ring (a device may deliver more than it was asked for) goes in piece by piece, each
    // piece encoded before the next: the ring always has room for more than one frame after encoding.
    const int32 Total = F * C;
    for (int32 Pushed = 0; Pushed < Total;)
    {
        const int32 Taken = Ring.Push(WorkBuffer.GetData() + Pushed, Total - Pushed);
        Pushed += Taken;
        while (Ring.Available() > FrameSamples)
        {
            Ring.Peek(FramePcm.GetData(), FrameSamples);
            Ring.Advance(FrameSamples);
            // The packet buffer is resized by new settings: it is handed out under the same lock.
            std::lock_guard Guard(Lock);
            if (!Encoder)
                return;
            const opus_int32 Bytes = opus_encode_float(Encoder, FramePcm.GetData(), FrameSamples / EncodeChannels,
                                                       PacketBuffer.GetData(), PacketBuffer.Num());
            if (Bytes > 0 && PacketCallback)
            {
                TAV_BroadcastAudio_PacketInfo Packet{1, ClientData, PacketBuffer.GetData(), int32(Bytes), F, C};
                PacketCallback(&Packet);
            }
        }
        if (Taken == 0)
            return;
    }
}
