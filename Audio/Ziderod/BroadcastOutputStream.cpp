/// \file The broadcast output stream and the broadcast mixer.
#include "Audio/Ziderod/BroadcastOutputStream.h"

#include "Audio/SignalProcessing/BufferOps.h"
#include "Audio/Ziderod/ZiderodStreams.h"

#include <opus/opus.h>

#include <cmath>
#include <cstring>
#include <thread>

namespace
{
constexpr int32 MaxPacketBytes = 1 << 20;
constexpr int32 OpusSlotBytes = 1280;

int32 ClampCodecBytes(int32 Bytes)
{
    return Bytes < 0 ? 0 : (Bytes > MaxPacketBytes ? MaxPacketBytes : Bytes);
}

void MixerRenderCallback(const TAV_Audio_RenderBufferInfo* Info)
{
    static_cast<FBroadcastMixer*>(Info->ClientData)->Render(Info->Samples, Info->NumFrames, Info->NumChannels);
}

// Pops up to Count decoded samples into Destination and zeros the rest.
void PopOrSilence(FSampleRingBuffer& Ring, float* Destination, int32 Count)
{
    const int32 Got = Ring.Pop(Destination, Count);
    if (Got < Count)
        std::memset(Destination + Got, 0, size_t(Count - Got) * sizeof(float));
}
} // namespace

FBroadcastPacketRing::FBroadcastPacketRing(int32 Reserve)
{
    for (TArray<uint8>& Slot : Slots)
        Slot.Reserve(Reserve);
}

bool FBroadcastPacketRing::Push(const void* Data, int32 Length)
{
    const int32 Write = WriteIndex.load();
    if ((Write + 1) % SlotCount == ReadIndex.load())
        return false;
    Slots[Write].SetNumUnconstructed(Length, false);
    if (Length > 0)
        std::memcpy(Slots[Write].GetData(), Data, size_t(Length));
    Lengths[Write] = Length;
    WriteIndex.exchange((Write + 1) % SlotCount);
    return true;
}

FZiderodBroadcastOutputStream::FZiderodBroadcastOutputStream(const TAV_BroadcastAudio_OutputStreamOptions& Options,
                                                             int32 InApiVersion)
    : ApiVersion(InApiVersion), ClientData(Options.ClientData), PullCallback(TGameFunction(Options.PullCallback)),
      DecodedCallback(TGameFunction(Options.DecodedCallback)), bCustomDecoder(Options.CustomDecoder != nullptr),
      FramesPerBuffer(Options.FramesPerBuffer == 0 ? 512 : Options.FramesPerBuffer),
      NumChannels(Options.NumChannels == 0 ? 2 : Options.NumChannels),
      SampleRate(Options.SampleRate == 0.0f ? 48000.0f : Options.SampleRate)
{
    const bool bUsable = FramesPerBuffer > 0 && NumChannels > 0 && NumChannels <= 64 && SampleRate > 0.0f &&
                         SampleRate < 1.0e6f && int64(FramesPerBuffer) * NumChannels < (int64(1) << 24);
    if (!bUsable)
        return; // no packet ring: pushes are refused, fetches give silence
    const int32 FrameSamples20 = NumChannels * int32(SampleRate * 0.02f);
    const int32 ForBlocks = 2 * FramesPerBuffer * NumChannels;
    Decoded.SetCapacity(ForBlocks > 2 * FrameSamples20 ? ForBlocks : 2 * FrameSamples20);
    if (bCustomDecoder)
    {
        DecoderData = Options.CustomDecoder->UserData;
        DecoderInit = TGameFunction(Options.CustomDecoder->InitCallback);
        Decode = TGameFunction(Options.CustomDecoder->DecodeCallback);
        TAV_BroadcastAudio_CodecFormatInfo Format{1, DecoderData, FramesPerBuffer, SampleRate, NumChannels};
        const int32 Bytes = DecoderInit.CallOr(0, &Format);
        Packets = new FBroadcastPacketRing(ClampCodecBytes(Bytes));
        DecodeBuffer.SetNumZeroed(NumChannels * FramesPerBuffer);
        return;
    }
    const int Size = opus_decoder_get_size(NumChannels);
    if (Size > 0)
    {
        DecoderMemory.SetNumZeroed(Size);
        OpusDecoder* State = reinterpret_cast<OpusDecoder*>(DecoderMemory.GetData());
        if (opus_decoder_init(State, opus_int32(std::lround(SampleRate)), NumChannels) == OPUS_OK)
            Decoder = State;
    }
    Packets = new FBroadcastPacketRing(OpusSlotBytes);
    DecodeBuffer.SetNumZeroed(int32(SampleRate * 0.02f) * NumChannels);
}

FZiderodBroadcastOutputStream::~FZiderodBroadcastOutputStream()
{
    if (bStarted)
        Stop();
    bStopDecoding.store(1);
    while (RunningCount.load() != 0)
        std::this_thread::yield();
    delete Timer;
    delete Packets;
}

bool FZiderodBroadcastOutputStream::PushPacket(const void* Data, int32 Length)
{
    return Packets && Packets->Push(Data, Length);
}

void FZiderodBroadcastOutputStream::GetInfo(TAV_BroadcastAudio_OutputStreamInfo& OutInfo) const
{
    OutInfo.ClientData = ClientData;
    OutInfo.NumFrames = FramesPerBuffer;
    OutInfo.NumChannels = NumChannels;
    OutInfo.SampleRate = SampleRate;
}

void FZiderodBroadcastOutputStream::DecodeStep()
{
    if (bStopDecoding.load() || !Packets)
        return;
    while (!Packets->IsEmpty())
    {
        if (Decoded.FreeSpace() <= DecodeBuffer.Num())
            return;
        const int32 Read = Packets->ReadIndex.load();
        const uint8* Data = Packets->Slots[Read].GetData();
        const int32 Length = Packets->Lengths[Read];
        if (bCustomDecoder)
        {
            TAV_BroadcastAudio_DecodeInfo Info{
                1, DecoderData, DecodeBuffer.GetData(), DecodeBuffer.Num(), FramesPerBuffer, NumChannels, Data, Length};
            Decode(&Info);
            // A decoder that claims more frames than its buffer holds is held to the buffer.
            const int32 Capacity = DecodeBuffer.Num() / NumChannels;
            const int32 Frames = Info.NumFrames < 0 ? 0 : (Info.NumFrames > Capacity ? Capacity : Info.NumFrames);
            if (Frames != 0)
                Decoded.Push(DecodeBuffer.GetData(), Frames * NumChannels);
        }
        else if (Decoder)
        {
            const int Frames =
                opus_decode_float(Decoder, Data, Length, DecodeBuffer.GetData(), DecodeBuffer.Num() / NumChannels, 0);
            if (Frames >= 1)
                Decoded.Push(DecodeBuffer.GetData(), Frames * NumChannels);
        }
        Packets->ReadIndex.exchange((Read + 1) % FBroadcastPacketRing::SlotCount);
        if (bStopDecoding.load())
            return;
    }
}

void FZiderodBroadcastOutputStream::MapChannels(const float* Source, float* Destination, int32 Frames, int32 Channels)
{
    const int32 S = NumChannels;
    const int32 D = Channels;
    const int32 Pair = S * 1024 + D;
    if (Pair != GainsPair)
    {
        // Mono and stereo reach outputs 0 and 1 (stereo to mono as the mean); more channels go to output 0.
        Gains.SetNumZeroed(S * D);
        if (S == 1)
        {
            for (int32 Out = 0; Out < D && Out < 2; ++Out)
                Gains[Out] = 1.0f;
        }
        else if (S == 2 && D == 1)
        {
            Gains[0] = Gains[1] = 0.5f;
        }
        else if (S == 2)
        {
            Gains[0] = Gains[D + 1] = 1.0f;
        }
        else
        {
            for (int32 In = 0; In < S; ++In)
                Gains[In * D] = 1.0f;
        }
        GainsPair = Pair;
    }
    const float* G = Gains.GetData();
    if (S == 1 && D == 2)
        ChannelMatrix1x2(Source, Destination, Frames, G);
    else if (S == 1 && D == 4)
        ChannelMatrix1x4(Source, Destination, Frames, G);
    else if (S == 1 && D == 6)
        ChannelMatrix1x6(Source, Destination, Frames, G);
    else if (S == 1 && D == 8)
        ChannelMatrix1x8(Source, Destination, Frames, G);
    else if (S == 2 && D == 4)
        ChannelMatrix2x4(Source, Destination, Frames, G);
    else if (S == 2 && D == 6)
        ChannelMatrix2x6(Source, Destination, Frames, G);
    else if (S == 2 && D == 8)
        ChannelMatrix2x8(Source, Destination, Frames, G);
    else
        ChannelMatrixNxM(S, D, Source, Destination, Frames, G);
}

void FZiderodBroadcastOutputStream::Fetch(float* Destination, int32 Frames, int32 Channels)
{
    if (Frames <= 0 || Channels <= 0)
        return;
    int32 Idle = 0;
    if (RunningCount.compare_exchange_strong(Idle, 1))
    {
        DecodeStep();
        RunningCount.store(0);
    }
    const int32 Count = Frames * NumChannels;
    float* Decodes = Destination;
    if (Channels != NumChannels)
    {
        MapBuffer.SetNumUnconstructed(Count, false);
        Decodes = MapBuffer.GetData();
    }
    PopOrSilence(Decoded, Decodes, Count);
    if (DecodedCallback)
    {
        TAV_BroadcastAudio_BufferInfo Info{1, ClientData, Decodes, Frames, NumChannels};
        DecodedCallback(&Info);
    }
    if (Channels != NumChannels)
        MapChannels(Decodes, Destination, Frames, Channels);
}

void FZiderodBroadcastOutputStream::PullCycle()
{
    Fetch(PullBuffer.GetData(), FramesPerBuffer, NumChannels);
    TAV_BroadcastAudio_BufferInfo Info{1, ClientData, PullBuffer.GetData(), FramesPerBuffer, NumChannels};
    PullCallback(&Info);
}

void FZiderodBroadcastOutputStream::Start()
{
    if (bStarted)
        return;
    if (PullCallback)
    {
        delete Timer;
        Timer = nullptr;
        if (Packets)
        {
            PullBuffer.SetNumZeroed(FramesPerBuffer * NumChannels);
            Timer =
                new FNullDeviceTicker(TCallable<void()>([this] { PullCycle(); }), float(FramesPerBuffer) / SampleRate);
        }
    }
    else
    {
        FBroadcastMixer::Get().AddStream(this);
    }
    bStarted = true;
}

void FZiderodBroadcastOutputStream::Stop()
{
    if (!bStarted)
        return;
    if (PullCallback)
    {
        delete Timer;
        Timer = nullptr;
    }
    else
    {
        FBroadcastMixer::Get().RemoveStream(this);
    }
    bStarted = false;
    while (RunningCount.load() != 0)
        std::this_thread::yield();
}

FBroadcastMixer& FBroadcastMixer::Get()
{
    static FBroadcastMixer* Mixer = new FBroadcastMixer();
    return *Mixer;
}

FBroadcastMixer::FBroadcastMixer()
{
    Entries.Reserve(4);
}

void FBroadcastMixer::AddStream(FZiderodBroadcastOutputStream* Stream)
{
    std::lock_guard Guard(Lock);
    PendingStreams.Add(FPending{Stream, 1.0f});
    if (ActiveCount == 0)
    {
        if (RenderStream)
            FZiderodRenderStream::DestroyOrMark(RenderStream);
        TAV_Audio_OutputStreamOptions Options{};
        Options.ApiVersion = 1;
        Options.ClientData = this;
        Options.RenderCallback = &MixerRenderCallback;
        Options.FramesPerBuffer = 512;
        Options.SampleRate = 48000.0f;
        Options.DeviceIndex = -1;
        RenderStream = FZiderodRenderStream::Create(Options, 1);
        if (RenderStream)
            RenderStream->Start();
    }
    ++ActiveCount;
}

void FBroadcastMixer::RemoveStream(FZiderodBroadcastOutputStream* Stream)
{
    std::lock_guard Guard(Lock);
    for (FEntry* Entry : Entries)
    {
        std::lock_guard EntryGuard(Entry->EntryLock);
        if (Entry->Stream == Stream)
            Entry->Stream = nullptr;
    }
    // A stream stopped before the render thread merged it must not be merged later.
    for (int32 Index = PendingStreams.Num() - 1; Index >= 0; --Index)
    {
        if (PendingStreams[Index].Stream == Stream)
            PendingStreams.RemoveAtSwap(Index, 1, false);
    }
    if (--ActiveCount == 0 && RenderStream)
    {
        // The render callback only tries this lock, so stopping its stream under the lock cannot deadlock.
        RenderStream->Stop();
        FZiderodRenderStream::DestroyOrMark(RenderStream);
        RenderStream = nullptr;
    }
}

bool FBroadcastMixer::HasRenderStream()
{
    std::lock_guard Guard(Lock);
    return RenderStream != nullptr;
}

void FBroadcastMixer::AddTapOutput(TSharedPointer<FAudioTapOutput> Output)
{
    std::lock_guard Guard(TapLock);
    TapInputs.Add(std::move(Output));
}

void FBroadcastMixer::Merge()
{
    for (int32 Index = Entries.Num() - 1; Index >= 0; --Index)
    {
        if (!Entries[Index]->Stream)
        {
            delete Entries[Index];
            Entries.RemoveAtSwap(Index, 1, false);
        }
    }
    for (const FPending& Pending : PendingStreams)
    {
        FEntry* Entry = new FEntry();
        Entry->Stream = Pending.Stream;
        Entry->CurrentGain = Entry->TargetGain = Pending.Gain;
        Entries.Add(Entry);
    }
    PendingStreams.Reset();
}

void FBroadcastMixer::Render(float* Output, int32 Frames, int32 Channels)
{
    if (Frames <= 0 || Channels <= 0)
        return;
    if (Lock.try_lock())
    {
        Merge();
        Lock.unlock();
    }
    const int32 Count = Frames * Channels;
    std::memset(Output, 0, size_t(Count) * sizeof(float));
    MixTemp.SetNumUnconstructed(Count, false);
    for (FEntry* Entry : Entries)
    {
        std::lock_guard EntryGuard(Entry->EntryLock);
        if (!Entry->Stream)
            continue;
        Entry->Stream->Fetch(MixTemp.GetData(), Frames, Channels);
        if (std::fabs(Entry->CurrentGain - Entry->TargetGain) > 1e-8f)
        {
            MixInWithGainRamp(MixTemp.GetData(), Output, Count, Entry->CurrentGain, Entry->TargetGain);
            Entry->CurrentGain = Entry->TargetGain;
        }
        else
        {
            const float Gain = Entry->CurrentGain;
            const float* In = MixTemp.GetData();
            for (int32 Index = 0; Index < Count; ++Index)
                Output[Index] += In[Index] * Gain;
        }
    }
    const float* Mono = Output;
    if (Channels > 1)
    {
        ConvertChannels(Output, MixTemp.GetData(), Frames, Channels, 1);
        Mono = MixTemp.GetData();
    }
    std::lock_guard TapGuard(TapLock);
    for (int32 Index = TapInputs.Num() - 1; Index >= 0; --Index)
    {
        if (TapInputs[Index].Push(Mono, Frames) == -1)
            TapInputs.RemoveAt(Index);
    }
}
