/* Audio: one second of a 1 kHz tone encoded by a broadcast input stream, its packets kept here, then decoded by a
 * pull output stream whose level is measured. The callbacks run on the engine's timer threads. */
#include <math.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "Sample.h"

#define SAMPLE_PACKETS 50
static unsigned char PacketBytes[SAMPLE_PACKETS][1280];
static int PacketLengths[SAMPLE_PACKETS];
static atomic_int PacketCount;
static double TonePhase;
static atomic_int PulledFrames;
static double PulledEnergy;

static void OnToneSource(const TAV_BroadcastAudio_BufferInfo* Info)
{
    int Frame;
    for (Frame = 0; Frame < Info->NumFrames; ++Frame)
    {
        Info->Samples[Frame] = (float)(0.5 * sin(TonePhase));
        TonePhase += 2.0 * 3.14159265358979 * 1000.0 / 48000.0;
    }
}

static void OnTonePacket(const TAV_BroadcastAudio_PacketInfo* Info)
{
    const int Index = atomic_load(&PacketCount);
    if (Index < SAMPLE_PACKETS && Info->DataLength <= (int32_t)sizeof(PacketBytes[0]))
    {
        memcpy(PacketBytes[Index], Info->Data, (size_t)Info->DataLength);
        PacketLengths[Index] = Info->DataLength;
        atomic_store(&PacketCount, Index + 1);
    }
}

static void OnPulled(const TAV_BroadcastAudio_BufferInfo* Info)
{
    int Index;
    for (Index = 0; Index < Info->NumFrames * Info->NumChannels; ++Index)
        PulledEnergy += (double)Info->Samples[Index] * Info->Samples[Index];
    atomic_fetch_add(&PulledFrames, Info->NumFrames);
}

static void AudioPause(void)
{
    const struct timespec Pause = {0, 2 * 1000 * 1000};
    nanosleep(&Pause, NULL);
}

static void EncodeTone(void)
{
    TAV_BroadcastAudio_InputStreamOptions InputOptions = {
        .ApiVersion = 1, .PacketCallback = &OnTonePacket, .SourceCallback = &OnToneSource};
    TAV_HBroadcastAudioInputStream Input = TAV_BroadcastAudio_CreateNewInputStream(&InputOptions);
    int Wait;
    TAV_BroadcastAudio_StartInputStream(Input);
    for (Wait = 0; Wait < 2000 && atomic_load(&PacketCount) < SAMPLE_PACKETS; ++Wait)
        AudioPause();
    TAV_BroadcastAudio_StopInputStream(Input);
    TAV_BroadcastAudio_DestroyInputStream(Input);
    SampleStep("Audio", atomic_load(&PacketCount) == SAMPLE_PACKETS, "encoded packets: %d", atomic_load(&PacketCount));
}

static double DecodeTone(void)
{
    TAV_BroadcastAudio_OutputStreamOptions OutputOptions = {
        .ApiVersion = 1, .PullCallback = &OnPulled, .NumChannels = 1};
    TAV_HBroadcastAudioOutputStream Output = TAV_BroadcastAudio_CreateNewOutputStream(&OutputOptions);
    double Level;
    int Index;
    int Wait;
    TAV_BroadcastAudio_StartOutputStream(Output);
    for (Index = 0; Index < atomic_load(&PacketCount); ++Index)
    {
        TAV_BroadcastAudio_Packet Packet = {
            .ApiVersion = 1, .Data = PacketBytes[Index], .DataLength = (uint32_t)PacketLengths[Index]};
        /* The stream holds three packets at a time: wait while it is full. */
        for (Wait = 0; Wait < 2000 && TAV_BroadcastAudio_PushPacketToOutputStream(Output, &Packet) != TAV_Success;
             ++Wait)
            AudioPause();
    }
    for (Wait = 0; Wait < 2000 && atomic_load(&PulledFrames) < 48000 + 4800; ++Wait)
        AudioPause();
    TAV_BroadcastAudio_StopOutputStream(Output);
    TAV_BroadcastAudio_DestroyOutputStream(Output);
    Level = 10.0 * log10(PulledEnergy / (atomic_load(&PulledFrames) > 0 ? atomic_load(&PulledFrames) : 1) + 1e-12);
    /* A sine of amplitude 0.5 has a mean power of 0.125, about -9 dB; silence would be far below. */
    SampleStep("Audio", Level > -40.0, "decoded level: %.1f dB over %d frames", Level, atomic_load(&PulledFrames));
    return Level;
}

void RunAudioFeature(void)
{
    TAV_Ziderod_InitializeOptions EngineOptions = {.ApiVersion = 1};
    int32_t Inputs = 0;
    int32_t Outputs = 0;
    double Level;
    TAV_EResult Result = TAV_Ziderod_Initialize(&EngineOptions);
    SampleStep("Audio", Result == TAV_Success, "audio engine: %s", TAV_EResult_ToString(Result));
    TAV_Audio_QueryInputDevices(&Inputs);
    TAV_Audio_QueryOutputDevices(&Outputs);
    SampleLine("Audio", "audio devices: %d input, %d output", (int)Inputs, (int)Outputs);
    EncodeTone();
    Level = DecodeTone();
    Result = TAV_Ziderod_Shutdown();
    SampleStep("Audio", Result == TAV_Success, "audio engine shut down: %s", TAV_EResult_ToString(Result));
    SampleWorked("Audio", "a 1 kHz tone encoded into %d packets and decoded at %.1f dB", atomic_load(&PacketCount),
                 Level);
}
