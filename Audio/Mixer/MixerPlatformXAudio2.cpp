/// \file The output platform on the voice layer.
#include "Audio/Mixer/MixerPlatformXAudio2.h"

#include "Audio/Mixer/AudioClock.h"
#include "Audio/Mixer/DeviceErrors.h"
#include "Audio/Mixer/RtAudioBackends.h"
#include "Core/Internationalization/TextRegistry.h"
#include "Core/Logging/LogMacros.h"
#include "Core/Platform/MessageDialog.h"
#include "Core/Platform/PlatformDirs.h"
#include "Core/Platform/PlatformMisc.h"
#include "Core/Platform/SyncEvent.h"
#include "Core/Text/WideCStr.h"

#include <atomic>

namespace
{
const char16_t* const SourceFile = u"MixerPlatformXAudio2.cpp";
// A bare name, never an absolute path, so LoadLibrary always passes it over; it still takes its
// turn in the list and in the log.
const char16_t* const LegacyLibrary = u"XAudio2_7.dll";
// Stands for the built-in voice layer once a candidate "loads".
char GBuiltInVoiceLayer;
// Numbers the render threads across all platform objects, so their names differ in a debugger.
std::atomic<int32> GRenderThreadCounter{1};

FModuleInterface* MakeXAudio2Module()
{
    return new FAudioMixerXAudio2Module();
}
// Its constructor runs during static initialization and links the module name to the factory
// above.
const FStaticLinkedModuleRegistrant GXAudio2Registrant(u"AudioMixerXAudio2", &MakeXAudio2Module);

// Exactly one "/" between the parts.
FWideString JoinPath(const FWideString& Left, const char16_t* Right)
{
    // A slash at the end of Right is kept and goes at the next join: "/eng/" with "/a/" gives
    // "/eng/a/", and joining "b" to that gives "/eng/a/b". An empty Left gives a path that starts
    // with "/".
    FWideString Out = Left;
    while (!Out.IsEmpty() && Out[Out.Len() - 1] == u'/')
        Out.RemoveAt(Out.Len() - 1);
    while (*Right == u'/')
        ++Right;
    Out += u"/";
    Out += Right;
    return Out;
}

// "/" first, or a drive letter and ":", as the engine's options check it.
bool IsAbsolutePath(const FWideString& Path)
{
    const char16_t* Text = *Path;
    // "C:/x.dll" and "/x.dll" pass, "x.dll" does not. Only the letter and the colon are checked,
    // so "C:x.dll" passes too.
    const bool bLetter = (Text[0] >= u'a' && Text[0] <= u'z') || (Text[0] >= u'A' && Text[0] <= u'Z');
    return !Path.IsEmpty() && (Text[0] == u'/' || (Path.Len() >= 2 && Text[1] == u':' && bLetter));
}

// Device ids are compared without regard to case, here and in all the endpoint reactions below.
bool SameId(const FWideString& A, const FWideString& B)
{
    return FWideCStr::CompareNoCase(*A, *B) == 0;
}
} // namespace

void FAudioMixerXAudio2Module::Startup()
{
    FModuleRegistry::Get().LoadModule(u"AudioMixerCore");
}

FMixerPlatformXAudio2::FMixerPlatformXAudio2()
{
    // CreateSourceVoice gives this callback object to each voice, so it must know its platform
    // before the first voice exists.
    OutputVoiceCallback.Platform = this;
}

FMixerPlatformXAudio2::~FMixerPlatformXAudio2()
{
    // No thread may run on a destroyed platform: an owner that forgot to stop gets it stopped here.
    if (IsDeviceInitialized())
    {
        StopAudioStream();
        CloseStream();
    }
    // Also needed when the device is not initialized, since the block above is skipped then.
    StopRunningNullDevice();
    // Voices belong to the engine that made them, so the mastering voice goes before the engine is
    // released.
    if (MasteringVoice)
        MasteringVoice->DestroyVoice();
    MasteringVoice = nullptr;
    if (XAudio2)
        XAudio2->Release();
    XAudio2 = nullptr;
    // A client kept alive by other listeners must not call this one after it is gone.
    UnregisterFromEndpointEvents();
    ReleaseNotificationClient(EDeviceFlow::Render, NotificationClient);
}

void FMixerPlatformXAudio2::ReportState(const char16_t* Message, int32 Line, uint8 Verbosity)
{
    ReportDeviceError(*this, Message, SourceFile, Line, Verbosity);
}

// Returns true on failure, so callers write "if (ReportIfFailed(...)) return false". CallText
// names the failed call in the log.
bool FMixerPlatformXAudio2::ReportIfFailed(HRESULT Result, const char16_t* CallText, int32 Line)
{
    if (!Failed(Result))
        return false;
    // The device layer's sound server is away: the layer has told it in its own terms and connects again.
    if (Result == AUDCLNT_E_SERVICE_NOT_RUNNING)
        return true;
    const FWideString Text =
        FWideString::Sprintf(u"%s -> 0x%X: %s (line: %d)", CallText, uint32(Result), *GetHResultName(Result), Line);
    TAV_LOG(LogAudioMixer, Error, u"XAudio2 Error: %s", *Text);
    return true;
}

// BuildCandidates reads the pending path once, on the first load. A path set after that no longer
// changes the list.
void FMixerPlatformXAudio2::SetCustomPath(const FWideString& Path)
{
    LoaderSettings.PendingCustomPath = Path;
    LoaderSettings.bHasPendingCustomPath = true;
}

void FMixerPlatformXAudio2::SetDeviceUsageScenario(int32 Scenario)
{
    // Ignored while a stream is open, because OpenStream chose its way by the old value.
    if ((Flags & FlagStreamOpened) == 0)
        DeviceUsageScenario = Scenario;
}

void FMixerPlatformXAudio2::SetCommunicationsMode(bool bEnabled)
{
    // The flag selects the role for which DescribeOutputDevice asks the default endpoint, so it
    // takes effect at the next description of a device.
    Flags = bEnabled ? (Flags | FlagCommunications) : (Flags & ~FlagCommunications);
}

// Builds the ordered list of libraries to try, once per platform. Mode 0 gives the custom path if
// set, the redistributable, then the legacy name; mode 1 leaves out the legacy name; mode 2 has
// the custom path alone. Another mode, or mode 2 without a path, gives an empty list and Current =
// -1.
void FMixerPlatformXAudio2::BuildCandidates()
{
    FXAudio2LoaderState& State = LoaderSettings;
    if (State.bBuilt)
        return;
    State.bBuilt = true;
    if (State.bHasPendingCustomPath)
    {
        State.CustomPath = State.PendingCustomPath;
        State.bHasCustomPath = true;
    }
    FWideString EngineDir;
    FPlatformDirs::ComputeEngineDir(EngineDir);
    const FWideString P9 = JoinPath(JoinPath(JoinPath(EngineDir, u"Binaries/ThirdParty/Windows/XAudio2_9/"), u"x64/"),
                                    u"xaudio2_9redist.dll");
    // Kept apart from the list so that LoadLibrary can recognize this candidate by value, even
    // where the engine folder is a relative path.
    State.RedistPath = P9;
    State.Candidates.Empty();
    if (State.LibraryMode >= 0 && State.LibraryMode <= 2 && State.bHasCustomPath)
        State.Candidates.Add(State.CustomPath);
    if (State.LibraryMode == 0 || State.LibraryMode == 1)
        State.Candidates.Add(P9);
    if (State.LibraryMode == 0)
        State.Candidates.Add(FWideString(LegacyLibrary));
    State.Current = State.Candidates.Num() > 0 ? 0 : -1;
}

// Goes through the candidates from Current on until one loads. Current outlives the call:
// OpenStream moves it past a candidate whose mastering voice failed, and the next call goes on
// from there. With a handle already set the loop is skipped.
bool FMixerPlatformXAudio2::LoadLibrary()
{
    BuildCandidates();
    FXAudio2LoaderState& State = LoaderSettings;
    while (!LibraryHandle && State.Current >= 0)
    {
        const FWideString& Path = State.Candidates[State.Current];
        TAV_LOG(LogAudioMixer, Verbose, u"Trying to load XAudio2 dll '%s'", *Path);
        // The voice layer is built in and plays on the device layer in use: the redistributable's place and an
        // absolute custom path stand for it and are never opened, so no file need exist there.
        const bool bLoads = Path == State.RedistPath || (Path != LegacyLibrary && IsAbsolutePath(Path));
        if (bLoads)
        {
            LibraryHandle = &GBuiltInVoiceLayer;
            break;
        }
        TAV_LOG(LogAudioMixer, Warning, u"Failed to load XAudio2 dll '%s'. Attempting fallback DLL", *Path);
        // -1 marks the list as used up and ends the loop; with 3 candidates Current goes 0, 1, 2,
        // -1.
        State.Current = State.Current + 1 < State.Candidates.Num() ? State.Current + 1 : -1;
    }
    if (State.Current < 0)
        TAV_LOG(LogAudioMixer, Warning, u"Failed to load XAudio2 dll. Out of DLL fallbacks");
    if (LibraryHandle)
        return true;
    TAV_LOG(LogInit, Warning, u"Failed to load XAudio2 dll");
    ShowLoadFailureDialog();
    return false;
}

// Picks the message for the library mode. A mode outside 0 to 2 shows no dialog, though
// LoadLibrary still fails.
void FMixerPlatformXAudio2::ShowLoadFailureDialog()
{
    const char16_t* Key = nullptr;
    const char16_t* Source = nullptr;
    switch (LoaderSettings.LibraryMode)
    {
    case 0:
        Key = u"XAudio27NotInstalled";
        Source = u"XAudio2.7 is not installed. Make sure you have XAudio 2.7 installed. XAudio 2.7 is available in "
                 u"the DirectX End-User Runtime (June 2010).";
        break;
    case 1:
        Key = u"XAudio29NotInstalled";
        Source = u"XAudio2.9 is not installed. Make sure you have XAudio 2.9 installed.";
        break;
    case 2:
        Key = u"XAudio29CustomNotInstalled";
        Source = u"Failed to load custom XAudio2.9 dll.";
        break;
    default:
        return;
    }
    FMessageDialog::Open(0, DialogOk, MakeLocalizedText(Source, u"AudioMixerXAudio2", Key).ToString());
}

// Loads the library, then creates the engine, and sets FlagInitialized only when both have worked,
// so a failed call can be repeated. A second call on an initialized device is refused with a
// warning.
bool FMixerPlatformXAudio2::InitDevice()
{
    if (IsDeviceInitialized())
    {
        ReportState(u"XAudio2 already initialized.", __LINE__, uint8(EVerbosity::Warning));
        return false;
    }
    if (!LoadLibrary())
        return false;
    // An engine left from before is kept. The pointer is set back to null on failure because later
    // code takes a non-null XAudio2 as usable.
    if (!XAudio2 && Failed(GetAudioDeviceLayer().CreateVoiceEngine(&XAudio2)))
    {
        XAudio2 = nullptr;
        FMessageDialog::Open(0, DialogOk,
                             MakeLocalizedText(u"Failed to initialize audio. This may be an issue with your "
                                               u"installation of XAudio 2.7. XAudio2 is available in the DirectX "
                                               u"End-User Runtime (June 2010).",
                                               u"Audio", u"XAudio2Error")
                                 .ToString());
        return false;
    }
    Flags |= FlagInitialized;
    return true;
}

// Releases the engine but keeps the library handle unless the program is exiting, so a later
// InitDevice skips the candidate search. OpenStream clears the handle itself when it wants the
// next candidate.
bool FMixerPlatformXAudio2::TeardownDevice()
{
    if (!IsDeviceInitialized())
    {
        ReportState(u"XAudio2 was already tore down.", __LINE__, uint8(EVerbosity::Warning));
        return false;
    }
    if (XAudio2)
        XAudio2->Release();
    XAudio2 = nullptr;
    if (LibraryHandle && FPlatformMisc::IsExitRequested())
        LibraryHandle = nullptr;
    Flags &= ~FlagInitialized;
    return true;
}

bool FMixerPlatformXAudio2::CountOutputDevices(uint32& OutCount)
{
    // Zeroed before any check, so a failed call leaves the count at 0.
    OutCount = 0;
    if (!IsDeviceInitialized())
    {
        ReportState(u"XAudio2 was not initialized.", __LINE__, uint8(EVerbosity::Error));
        return false;
    }
    TArray<FAudioEndpoint> Endpoints;
    if (ReportIfFailed(GetAudioDeviceLayer().EnumerateEndpoints(EDeviceFlow::Render, Endpoints), u"Result", __LINE__))
        return false;
    OutCount = uint32(Endpoints.Num());
    return true;
}

// Turns an endpoint into the mixer's device record. The id and name are filled in first and stay
// there even when the endpoint has no format and the result is false.
bool FMixerPlatformXAudio2::FillDeviceInfo(const FAudioEndpoint& Endpoint, FMixerDeviceInfo& OutInfo)
{
    OutInfo.Reset();
    OutInfo.DeviceId = Endpoint.Id;
    OutInfo.Name = Endpoint.FriendlyName;
    if (!Endpoint.bHasFormat)
    {
        ReportIfFailed(E_FAIL, u"Result", __LINE__);
        return false;
    }
    const int32 Channels = Endpoint.Channels;
    // The mixer gets 2 to 8 channels: a mono endpoint becomes 2, one with 12 becomes 8.
    OutInfo.NumChannels = Channels <= 1 ? 2 : (Channels > 8 ? 8 : Channels);
    OutInfo.SampleRate = Endpoint.SampleRate;
    OutInfo.Format = EMixerSampleFormat::Float;
    if (Endpoint.bHasChannelMask)
    {
        // Each mask bit is a speaker position, taken from the lowest up until there is one for
        // each channel. Position 18 stands for all of bits 18 to 30. Mask 0x3 with 2 channels
        // gives positions 0 and 1.
        for (int32 Position = 0; Position <= 18 && OutInfo.OutputChannels.Num() < OutInfo.NumChannels; ++Position)
        {
            const uint32 Bit = Position == 18 ? 0x7FFC0000u : (1u << Position);
            if ((Endpoint.ChannelMask & Bit) != 0)
                OutInfo.OutputChannels.Add(EMixerChannel(Position));
        }
        // The mask named fewer positions than there are channels, as with a mono endpoint raised
        // to 2. The partial list is thrown away for a fixed order.
        if (OutInfo.OutputChannels.Num() < OutInfo.NumChannels)
        {
            TAV_LOG(LogAudioMixer, Warning,
                    u"Did not find the channel type flags for audio device '%s'. Reverting to a default channel "
                    u"ordering.",
                    *OutInfo.Name);
            OutInfo.OutputChannels.Empty();
            static const int32 Four[] = {0, 1, 4, 5};
            static const int32 Six[] = {0, 1, 2, 3, 4, 5};
            static const int32 Other[] = {0, 1, 2, 3, 9, 10, 4, 5};
            // Counts other than 4 and 6 take the front of the longest table: 2 gives 0, 1 and 3
            // gives 0, 1, 2. Its 8 entries are enough because NumChannels is limited to 8 above.
            const int32* Order = OutInfo.NumChannels == 4 ? Four : (OutInfo.NumChannels == 6 ? Six : Other);
            for (int32 Index = 0; Index < OutInfo.NumChannels; ++Index)
                OutInfo.OutputChannels.Add(EMixerChannel(Order[Index]));
        }
    }
    else
    {
        OutInfo.OutputChannels.Add(EMixerChannel::FrontLeft);
        if (OutInfo.NumChannels == 2)
            OutInfo.OutputChannels.Add(EMixerChannel::FrontRight);
    }
    // Both bounds are needed: without a mask the list can hold fewer entries than NumChannels.
    for (int32 Index = 0; Index < OutInfo.NumChannels && Index < OutInfo.OutputChannels.Num(); ++Index)
        TAV_LOG(LogAudioMixer, Display, u"%d: %s", Index, GetChannelName(OutInfo.OutputChannels[Index]));
    return true;
}

// Describes the endpoint at Index, or the default one for uint32(-1). The endpoints are enumerated
// anew on each call, so an index is only good for as long as the set of devices does not change.
bool FMixerPlatformXAudio2::DescribeOutputDevice(uint32 Index, FMixerDeviceInfo& OutInfo)
{
    if (!IsDeviceInitialized())
    {
        ReportState(u"XAudio2 was not initialized.", __LINE__, uint8(EVerbosity::Error));
        return false;
    }
    IAudioDeviceLayer& Layer = GetAudioDeviceLayer();
    TArray<FAudioEndpoint> Endpoints;
    if (ReportIfFailed(Layer.EnumerateEndpoints(EDeviceFlow::Render, Endpoints), u"Result", __LINE__))
        return false;
    if (Endpoints.Num() == 0)
    {
        TAV_LOG(LogAudioMixer, Warning, u"No available audio device");
        return false;
    }
    FAudioEndpoint Default;
    const int32 Role = (Flags & FlagCommunications) ? DeviceRoleCommunications : DeviceRoleMultimedia;
    // Fetched for an explicit index too, because its id decides bIsSystemDefault below.
    if (ReportIfFailed(Layer.GetDefaultEndpoint(EDeviceFlow::Render, Role, Default), u"Result", __LINE__))
        return false;
    // Has to come before the range check, where uint32(-1) would be larger than any count.
    if (Index == uint32(-1))
    {
        const bool bFilled = FillDeviceInfo(Default, OutInfo);
        OutInfo.bIsSystemDefault = false;
        return bFilled;
    }
    if (Index >= uint32(Endpoints.Num()))
    {
        TAV_LOG(LogAudioMixer, Error,
                u"Requested device index (%d) is larger than the number of devices available (%d)", int32(Index),
                Endpoints.Num());
        return false;
    }
    const bool bFilled = FillDeviceInfo(Endpoints[int32(Index)], OutInfo);
    OutInfo.bIsSystemDefault = SameId(OutInfo.DeviceId, Default.Id);
    return bFilled;
}

void FMixerPlatformXAudio2::GetDefaultStreamSettings(int32 OutSettings[5])
{
    OutSettings[0] = 48000;
    OutSettings[1] = 1024;
    OutSettings[2] = 2;
    OutSettings[3] = 32;
    OutSettings[4] = 0;
}

// Makes the source voice for the open stream without starting it. Needs an engine, a described
// device and the open parameters. SourceVoice is set only on success.
bool FMixerPlatformXAudio2::CreateSourceVoice(const char16_t* CallText)
{
    FVoiceWaveFormat Format;
    Format.FormatTag = 3;
    Format.Channels = uint16(AudioStreamInfo.DeviceInfo.NumChannels);
    // The rate is the one the stream was opened with, while the channel count is the device's. For
    // 2 channels at 48000 Hz, BlockAlign is 8 and AvgBytesPerSec 384000.
    Format.SamplesPerSec = OpenStreamParams.SampleRate;
    Format.BitsPerSample = 32;
    Format.BlockAlign = uint16(Format.Channels * 4);
    Format.AvgBytesPerSec = Format.SamplesPerSec * Format.Channels * 4;
    IVoiceSourceVoice* Voice = nullptr;
    if (ReportIfFailed(XAudio2->CreateSourceVoice(&Voice, Format, VoiceNoPitch, 2.0f, &OutputVoiceCallback), CallText,
                       __LINE__))
        return false;
    SourceVoice = Voice;
    return true;
}

// Describes the device, creates the mastering voice, starts the engine, then makes the source
// voice. The sound starts only in StartAudioStream. If the mastering voice fails, the next library
// candidate is tried by calling this method again. With no device at all, scenario 0 still opens a
// stream, without a voice.
bool FMixerPlatformXAudio2::OpenStream(const FMixerOpenParams& Params)
{
    if (!IsDeviceInitialized())
    {
        ReportState(u"XAudio2 was not initialized.", __LINE__, uint8(EVerbosity::Error));
        return false;
    }
    if (Flags & FlagStreamOpened)
    {
        ReportState(u"XAudio2 audio stream already opened.", __LINE__, uint8(EVerbosity::Warning));
        return false;
    }
    // The endpoint reactions on the device layer's thread read the device record under Lock.
    std::lock_guard DeviceGuard(Lock);
    OpenStreamParams = Params;
    // Clears the record of an earlier stream, so no old id or channel list is left if this open
    // fails.
    AudioStreamInfo.DeviceInfo.Reset();
    AudioStreamInfo.OutputDeviceIndex = Params.OutputDeviceIndex;
    AudioStreamInfo.NumOutputFrames = int32(Params.NumFrames);
    AudioStreamInfo.NumBuffers = Params.NumBuffers;
    AudioStreamInfo.MixerSource = Params.MixerSource;
    uint32 Count = 0;
    // A failed enumeration is treated like having no device.
    const bool bDevices = CountOutputDevices(Count) && Count > 0;
    if (DeviceUsageScenario != 0 && DeviceUsageScenario != 1)
    {
        ReportState(u"XAudio2 DeviceUsageScenario isn't supported.", __LINE__, uint8(EVerbosity::Error));
        ReportState(u"XAudio2 DeviceUsageScenario isn't supported.", __LINE__, uint8(EVerbosity::Error));
        ReportState(u"XAudio2 cannot open any device based on an used scenario.", __LINE__, uint8(EVerbosity::Warning));
        return false;
    }
    if (bDevices)
    {
        if (!DescribeOutputDevice(uint32(Params.OutputDeviceIndex), AudioStreamInfo.DeviceInfo))
            return false;
        // OnEndpointAdded moves the stream back when this id reappears. The id stays empty unless
        // a caller has asked for it, and then no move back happens.
        if (Params.bReturnToOpenedDevice)
            RestoreDeviceId = AudioStreamInfo.DeviceInfo.DeviceId;
        IVoiceMasteringVoice* Voice = nullptr;
        const HRESULT Result = XAudio2->CreateMasteringVoice(
            &Voice, uint32(AudioStreamInfo.DeviceInfo.NumChannels), uint32(AudioStreamInfo.DeviceInfo.SampleRate), 0,
            *AudioStreamInfo.DeviceInfo.DeviceId, AudioCategoryGameEffects);
        if (ReportIfFailed(Result, u"Result", __LINE__))
        {
            CloseStream();
            if (!MasteringVoice)
            {
                FXAudio2LoaderState& State = LoaderSettings;
                // Kept for the log line below, since Current moves on in the next statement.
                const int32 Failed = State.Current;
                State.Current =
                    State.Current >= 0 && State.Current + 1 < State.Candidates.Num() ? State.Current + 1 : -1;
                if (State.Current < 0)
                {
                    TAV_LOG(LogAudioMixer, Warning, u"Xaudio 2.9: Failed to create Master Voice. Out of DLL fallbacks");
                    return false;
                }
                TAV_LOG(LogAudioMixer, Warning,
                        u"Xaudio 2.9: Failed to create Master Voice with dll '%s'. Attempting fallback DLL",
                        Failed >= 0 ? *State.Candidates[Failed] : u"");
                // InitDevice refuses an initialized device, so this one is torn down before the
                // retry.
                TeardownDevice();
                // The next candidate is loaded in place of the failed one.
                LibraryHandle = nullptr;
                if (InitDevice())
                    return OpenStream(Params);
            }
            return false;
        }
        MasteringVoice = Voice;
        if (ReportIfFailed(XAudio2->StartEngine(), u"Result", __LINE__))
            return false;
        if (!CreateSourceVoice(u"Result"))
            return false;
        // A stream opened on a chosen device stays on it; one opened on the default follows the default.
        PendingDeviceId =
            Params.OutputDeviceIndex == -1 ? FWideString() : FWideString(AudioStreamInfo.DeviceInfo.DeviceId);
        Flags |= FlagStreamOpened;
        AudioStreamInfo.StreamState = EMixerStreamState::Open;
        return true;
    }
    // No endpoint, but the stream opens all the same: stereo float at the requested rate.
    // SourceVoice stays null, which makes StartAudioStream run the null device, and
    // OnHardwareUpdate then looks for a real one.
    if (DeviceUsageScenario == 0)
    {
        AudioStreamInfo.NumOutputFrames = int32(Params.NumFrames);
        AudioStreamInfo.DeviceInfo.OutputChannels.Empty();
        AudioStreamInfo.DeviceInfo.OutputChannels.Add(EMixerChannel::FrontLeft);
        AudioStreamInfo.DeviceInfo.OutputChannels.Add(EMixerChannel::FrontRight);
        AudioStreamInfo.DeviceInfo.SampleRate = int32(Params.SampleRate);
        AudioStreamInfo.DeviceInfo.NumChannels = 2;
        AudioStreamInfo.DeviceInfo.Format = EMixerSampleFormat::Float;
        Flags |= FlagStreamOpened;
        AudioStreamInfo.StreamState = EMixerStreamState::Open;
        return true;
    }
    ReportState(u"XAudio2 cannot open any device based on an used scenario.", __LINE__, uint8(EVerbosity::Warning));
    return false;
}

// Stops the stream if needed, then the engine, then destroys the voices. Returns false when there
// is nothing to close, or when stopping failed.
bool FMixerPlatformXAudio2::CloseStream()
{
    if (!IsDeviceInitialized() || AudioStreamInfo.StreamState == EMixerStreamState::Closed)
        return false;
    if ((Flags & FlagStreamOpened) && !StopAudioStream())
        return false;
    if (XAudio2)
        XAudio2->StopEngine();
    if (SourceVoice)
    {
        // SubmitBuffer uses SourceVoice, so the voice is destroyed and its pointer cleared under
        // the render lock as one step.
        std::lock_guard Guard(AudioRenderLock);
        SourceVoice->DestroyVoice();
        SourceVoice = nullptr;
    }
    if (MasteringVoice)
    {
        MasteringVoice->DestroyVoice();
        MasteringVoice = nullptr;
    }
    else
    {
        // Without a mastering voice the stream may have been running on the null device, which is
        // stopped in its place.
        StopRunningNullDevice();
    }
    Flags &= ~FlagStreamOpened;
    AudioStreamInfo.StreamState = EMixerStreamState::Closed;
    return true;
}

// Prepares the buffers and events, starts the render thread, then the voice or, without one, the
// null device. Expects a stream set up by OpenStream, whose frame and channel counts it uses.
bool FMixerPlatformXAudio2::StartAudioStream()
{
    TAV_LOG(LogAudioMixer, Log, u"FMixerPlatformXAudio2::StartAudioStream() called");
    // The render loop's device swap (under Lock) replaces the voice: it waits until this start has started it, as
    // long as a slow sound server takes.
    std::lock_guard SwapGuard(Lock);
    bStreamStarted.store(1);
    // At least 2 buffers, so that one can be filled while another plays; a request for 1 becomes 2
    // and a request for 3 stays 3.
    AudioStreamInfo.NumBuffers = OpenStreamParams.NumBuffers > 2 ? OpenStreamParams.NumBuffers : 2;
    const int32 Frames = AudioStreamInfo.NumOutputFrames;
    const int32 Channels = AudioStreamInfo.DeviceInfo.NumChannels;
    TAV_LOG(LogAudioMixer, Display, u"Output buffers initialized: Frames=%i, Channels=%i, Samples=%i", Frames, Channels,
            Frames * Channels);
    // The size is in samples, not frames: 1024 frames of 2 channels give 2048.
    OutputBuffer.Init(OpenStreamParams.MixerSource, Frames * Channels, AudioStreamInfo.NumBuffers,
                      AudioStreamInfo.DeviceInfo.Format);
    AudioStreamInfo.StreamState = EMixerStreamState::Running;
    // Both events are made before the thread, which may use them as soon as it runs.
    AudioRenderEvent = FSyncEventPool::GetEvent(false);
    FadeOutEvent = FSyncEventPool::GetEvent(false);
    const FWideString Name = FWideString::Sprintf(u"AudioMixerRenderThread(%d)", GRenderThreadCounter.fetch_add(1));
    RenderThread = FPlatformThread::Create(this, *Name, 0, EThreadPriority::Elevated);
    // The state was set before the render thread started: storing it again here would race its reads.
    if (SourceVoice)
        ReportIfFailed(SourceVoice->Start(), u"Result", __LINE__);
    else
        StartRunningNullDevice();
    return true;
}

// Destroys the voice first and ends the render loop afterwards. A stream that is closed or already
// stopped counts as success. One that is open but never started has no render loop, so only its
// voice goes.
bool FMixerPlatformXAudio2::StopAudioStream()
{
    if (!IsDeviceInitialized())
    {
        ReportState(u"XAudio2 was not initialized.", __LINE__, uint8(EVerbosity::Warning));
        return false;
    }
    TAV_LOG(LogAudioMixer, Log, u"FMixerPlatformXAudio2::StopAudioStream() called");
    // The render thread uses the same field, so it is read atomically. The local copy keeps the
    // state from before the change to Stopping, which decides below whether there is a loop to
    // end.
    const EMixerStreamState State = std::atomic_ref<EMixerStreamState>(AudioStreamInfo.StreamState).load();
    if (State == EMixerStreamState::Closed || State == EMixerStreamState::Stopped)
        return true;
    {
        // Lock keeps a device move of the render loop out; the render lock keeps buffers from being submitted.
        std::lock_guard SwapGuard(Lock);
        // Lock is taken first and AudioRenderLock second, the same order as a device move
        // (CheckDeviceSwap, then MoveStreamToDevice). Taking them the other way round could
        // deadlock the two threads.
        std::lock_guard Guard(AudioRenderLock);
        // The render loop makes no new voice once it sees the stream stopping.
        if (State == EMixerStreamState::Running)
            std::atomic_ref<EMixerStreamState>(AudioStreamInfo.StreamState).store(EMixerStreamState::Stopping);
        if (SourceVoice)
        {
            SourceVoice->DestroyVoice();
            SourceVoice = nullptr;
        }
    }
    if (State == EMixerStreamState::Running)
        StopRenderLoop();
    return true;
}

// Hands one mixed buffer to the voice. Without a voice, as on the null device or after a failed
// move, the buffer is dropped without a message.
void FMixerPlatformXAudio2::SubmitBuffer(const uint8* Buffer)
{
    if (!SourceVoice)
        return;
    FVoiceBuffer Submitted;
    // The size is in bytes at 4 per float sample: 1024 frames of 2 channels give 8192. Buffer must
    // hold that many, which follows from OutputBuffer being set up with the same frame and channel
    // counts.
    Submitted.AudioBytes = uint32(AudioStreamInfo.NumOutputFrames * AudioStreamInfo.DeviceInfo.NumChannels * 4);
    Submitted.AudioData = Buffer;
    Submitted.Context = this;
    SourceVoice->SubmitSourceBuffer(Submitted);
    if (!bFirstBufferSubmitted)
    {
        TAV_LOG(LogAudioMixer, Display, u"FMixerPlatformXAudio2::SubmitBuffer() called for the first time");
        bFirstBufferSubmitted = true;
    }
}

FInternedName FMixerPlatformXAudio2::GetRuntimeFormat()
{
    // The name is made once, on the first call, and returned from then on.
    static const FInternedName Ogg = FInternedName::FromWideCString(u"OGG");
    static const FInternedName Others[3] = {FInternedName::FromWideCString(u"OPUS"),
                                            FInternedName::FromWideCString(u"XMA"),
                                            FInternedName::FromWideCString(u"ADPCM")};
    (void)Others;
    return Ogg;
}

// Restarts the sound after MoveStreamToDevice, which leaves its new voice unstarted. If the move
// ended on the null device or failed, there is no voice and nothing to do.
void FMixerPlatformXAudio2::ResumeAfterDeviceSwap()
{
    std::lock_guard Guard(Lock);
    if (!SourceVoice)
        return;
    OutputBuffer.PopIntoPopBuffer();
    // Submitted before Start, so the new voice has something to play from its first moment.
    SubmitBuffer(OutputBuffer.PopBuffer.GetData());
    if (AudioRenderEvent)
        AudioRenderEvent->Trigger();
    SourceVoice->Start();
}

// Carries out a move that the endpoint events or OnHardwareUpdate have asked for. Those only set
// the flag and the target, and the voices are replaced here. The result is true when the move was
// handled, which includes ending on the null device.
bool FMixerPlatformXAudio2::CheckDeviceSwap()
{
    std::lock_guard Guard(Lock);
    // A stream being stopped on the owner's thread gets no new voice.
    if (!bDeviceSwapRequested.load() ||
        std::atomic_ref<EMixerStreamState>(AudioStreamInfo.StreamState).load() != EMixerStreamState::Running)
        return false;
    // Cleared before the move, so a request raised while it runs is kept for the next check.
    bDeviceSwapRequested.store(0);
    const FWideString Target = PendingDeviceId;
    return MoveStreamToDevice(Target);
}

// Looks for a returning device while the stream is on the null device: about once a second it asks
// for a move. If there is still no endpoint, MoveStreamToDevice returns early and the null device
// runs on.
void FMixerPlatformXAudio2::OnHardwareUpdate()
{
    if (!bNullDeviceRunning.load())
        return;
    const double Now = FAudioClock::Seconds();
    if (Now - LastDeviceCheckSeconds > 1.0)
    {
        bDeviceSwapRequested.store(1);
        LastDeviceCheckSeconds = Now;
    }
}

// Takes the stream off its present device and builds engine, voices and buffers anew on the one
// with DeviceId, or on the default for an empty id. CheckDeviceSwap calls it with Lock held. The
// new voice is not started; ResumeAfterDeviceSwap does that.
bool FMixerPlatformXAudio2::MoveStreamToDevice(const FWideString& DeviceId)
{
    uint32 Count = 0;
    // If the devices cannot be counted, the stream is left as it is.
    if (!CountOutputDevices(Count))
        return false;
    const bool bOnNullDevice = bNullDeviceRunning.load() != 0;
    if (bOnNullDevice && Count == 0)
        return true;
    TAV_LOG(LogAudioMixer, Log, u"Resetting audio stream to device id %s", *DeviceId);
    if (bOnNullDevice)
    {
        StopRunningNullDevice();
    }
    else if (IsDeviceInitialized())
    {
        // Keeps buffers from being submitted while the voices are destroyed. The source voice goes
        // before the mastering voice it plays into.
        std::lock_guard Guard(AudioRenderLock);
        bDeviceSwapInProgress.store(1);
        if (SourceVoice)
        {
            // Drops the queued buffers, which were mixed for the old device.
            SourceVoice->FlushSourceBuffers();
            SourceVoice->DestroyVoice();
            SourceVoice = nullptr;
        }
        if (MasteringVoice)
        {
            MasteringVoice->DestroyVoice();
            MasteringVoice = nullptr;
        }
        bDeviceSwapInProgress.store(0);
    }
    // The last device is gone: the null device takes over, and OnHardwareUpdate begins its checks.
    if (Count == 0)
    {
        StartRunningNullDevice();
        return true;
    }
    // The engine is replaced as well, which is possible only now that its voices are destroyed.
    if (XAudio2)
        XAudio2->Release();
    XAudio2 = nullptr;
    if (Failed(GetAudioDeviceLayer().CreateVoiceEngine(&XAudio2)))
    {
        XAudio2 = nullptr;
        StartRunningNullDevice();
        return true;
    }
    // -1 means the default device. It also remains when DeviceId is no longer among the endpoints,
    // so a vanished target falls back to the default.
    int32 DeviceIndex = -1;
    if (!DeviceId.IsEmpty())
    {
        TArray<FAudioEndpoint> Endpoints;
        GetAudioDeviceLayer().EnumerateEndpoints(EDeviceFlow::Render, Endpoints);
        for (int32 Index = 0; Index < Endpoints.Num(); ++Index)
        {
            if (SameId(Endpoints[Index].Id, DeviceId))
            {
                DeviceIndex = Index;
                break;
            }
        }
    }
    AudioStreamInfo.OutputDeviceIndex = DeviceIndex;
    // A device that cannot be described has no id to open: the voice would land on the default device. The stream
    // stays without a voice, and its render loop's next starved wait asks for the move again.
    if (!DescribeOutputDevice(uint32(DeviceIndex), AudioStreamInfo.DeviceInfo))
        return false;
    // The described device, not always the default one.
    IVoiceMasteringVoice* Voice = nullptr;
    if (ReportIfFailed(XAudio2->CreateMasteringVoice(&Voice, uint32(AudioStreamInfo.DeviceInfo.NumChannels),
                                                     uint32(AudioStreamInfo.DeviceInfo.SampleRate), 0,
                                                     *AudioStreamInfo.DeviceInfo.DeviceId, AudioCategoryGameEffects),
                       u"XAudio2System->CreateMasteringVoice( &OutputAudioStreamMasteringVoice, "
                       u"AudioStreamInfo.DeviceInfo.NumChannels, AudioStreamInfo.DeviceInfo.SampleRate, 0, nullptr, "
                       u"nullptr, AudioCategory_GameEffects)",
                       __LINE__))
        return false;
    MasteringVoice = Voice;
    XAudio2->StartEngine();
    if (!CreateSourceVoice(u"XAudio2System->CreateSourceVoice(&OutputAudioStreamSourceVoice, &Format, "
                           u"XAUDIO2_VOICE_NOPITCH, 2.0f, &OutputVoiceCallback)"))
        return false;
    // Sized again because the new device may have another channel count: with 1024 frames, going
    // from 2 to 6 channels raises it from 2048 to 6144 samples.
    OutputBuffer.Init(OpenStreamParams.MixerSource,
                      AudioStreamInfo.NumOutputFrames * AudioStreamInfo.DeviceInfo.NumChannels,
                      AudioStreamInfo.NumBuffers, AudioStreamInfo.DeviceInfo.Format);
    return true;
}

// Gets the notification client on first use and keeps it for later calls.
void FMixerPlatformXAudio2::RegisterForEndpointEvents()
{
    if (!NotificationClient.IsValid())
        NotificationClient = AcquireNotificationClient(EDeviceFlow::Render);
    NotificationClient->AddListener(this);
}

// Only takes this listener off; the client itself is held until the destructor releases it. Does
// nothing if none was ever acquired, so the destructor can call it in any case.
void FMixerPlatformXAudio2::UnregisterFromEndpointEvents()
{
    if (NotificationClient.IsValid())
        NotificationClient->RemoveListener(this);
}

// Asks for a move to the new default device. Nothing is moved on this thread: the request waits
// for CheckDeviceSwap.
void FMixerPlatformXAudio2::OnDefaultRenderChanged(EEndpointRole, const FWideString& DeviceId)
{
    const double Now = FAudioClock::Seconds();
    // A move is already waiting. The event only renews the time, which stretches the quiet period
    // below.
    if (bDeviceSwapRequested.load())
    {
        LastDefaultChangeTime = Now;
    }
    else if (Now - LastDefaultChangeTime > 0.01)
    {
        LastDefaultChangeTime = Now;
        // Never waits on the notifying thread: if a start, stop or move holds Lock, this event
        // makes no request. The listeners are told either way.
        std::unique_lock Guard(Lock, std::try_to_lock);
        if (Guard.owns_lock())
        {
            TAV_LOG(LogAudioMixer, Warning, u"Changing default audio render device to new device: %s.", *DeviceId);
            // An empty id lets the move look up the default itself; DeviceId is used for the log
            // only.
            PendingDeviceId = FWideString();
            bDeviceSwapRequested.store(1);
        }
    }
    DevicesChanged.Broadcast();
}

void FMixerPlatformXAudio2::OnEndpointAdded(const FWideString& DeviceId)
{
    {
        std::unique_lock Guard(Lock, std::try_to_lock);
        // Moves back only if there is a device to return to, the stream is now on another one, and
        // the added device is the one wanted. Adding an unrelated device just informs the
        // listeners.
        if (Guard.owns_lock() && !SameId(AudioStreamInfo.DeviceInfo.DeviceId, RestoreDeviceId) &&
            !RestoreDeviceId.IsEmpty() && SameId(DeviceId, RestoreDeviceId))
        {
            TAV_LOG(LogAudioMixer, Warning,
                    u"Original audio device re-added. Moving audio back to original audio device %s.",
                    *RestoreDeviceId);
            PendingDeviceId = RestoreDeviceId;
            bDeviceSwapRequested.store(1);
        }
    }
    // Sent after the inner scope has released Lock, so listeners do not run while this method
    // holds it.
    DevicesChanged.Broadcast();
}

void FMixerPlatformXAudio2::OnEndpointRemoved(const FWideString& DeviceId)
{
    {
        std::unique_lock Guard(Lock, std::try_to_lock);
        // Only the loss of the device in use matters to the stream. The empty id sends it to the
        // default device, or to the null device if none is left.
        if (Guard.owns_lock() && SameId(DeviceId, AudioStreamInfo.DeviceInfo.DeviceId))
        {
            TAV_LOG(LogAudioMixer, Warning, u"Audio device removed, falling back to other windows default device.");
            PendingDeviceId = FWideString();
            bDeviceSwapRequested.store(1);
        }
    }
    DevicesChanged.Broadcast();
}

// A state change alone moves nothing; the added, removed and default-changed events do that.
// Listeners are still told so they can refresh their lists.
void FMixerPlatformXAudio2::OnEndpointStateChanged(const FWideString&, EEndpointState)
{
    DevicesChanged.Broadcast();
}
