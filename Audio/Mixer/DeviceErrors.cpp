/// \file The device-error reporter and the HRESULT names.
#include "Audio/Mixer/DeviceErrors.h"

#include "Audio/Mixer/AudioLog.h"
#include "Audio/Mixer/AudioMixerPlatform.h"
#include "Core/Containers/HashSet.h"
#include "Core/Hash/Crc.h"
#include "Core/Logging/LogCategories.h"

#include <mutex>

namespace
{
// Formats device errors into one line of text, logs each distinct text once per process and
// translates HRESULT codes to names. A report takes the process-wide lock, updates the platform's
// LastError when it is an error, then looks up the text's checksum among those already seen before
// it logs.
struct FReporterState
{
    std::recursive_mutex Lock;
    THashSet<int32> Seen;
};

FReporterState& Reporter()
{
    // Never deleted, so errors reported while static objects are being destroyed still find the
    // lock and the set.
    static FReporterState* State = new FReporterState();
    return *State;
}
} // namespace

void ReportDeviceError(AudioMixerPlatformInterface& Platform, const char16_t* Message, const char16_t* File, int32 Line,
                       uint8 Verbosity)
{
    FReporterState& State = Reporter();
    std::lock_guard Guard(State.Lock);
    FWideString Text = FWideString::Sprintf(u"Audio Platform Device: %s (File %s, Line %d)", Message, File, Line);
    // Done before the duplicate check, so a repeated error that is no longer logged still becomes
    // LastError.
    if (Verbosity == uint8(EVerbosity::Error))
        Platform.LastError = Text;
    // The checksum ignores case, so texts that differ only in case count as one.
    const int32 Hash = int32(CaselessWideCStrCrc32(*Text));
    if (State.Seen.Contains(Hash))
        return;
    LogAtVerbosity(LogAudioMixer, Verbosity, *Text);
    State.Seen.Add(Hash);
}

FWideString GetHResultName(HRESULT Code)
{
    switch (uint32(Code))
    {
    case 0x8007000Eu:
        return u"E_OUTOFMEMORY";
    case 0x80040154u:
        return u"REGDB_E_CLASSNOTREG";
    case 0x80040110u:
        return u"CLASS_E_NOAGGREGATION";
    case 0x80004002u:
        return u"E_NOINTERFACE";
    case 0x80004003u:
        return u"E_POINTER";
    case 0x80070057u:
        return u"E_INVALIDARG";
    case 0xE000020Bu:
        return u"ERROR_NO_SUCH_DEVINST";
    case 0x88960001u:
        return u"XAUDIO2_E_INVALID_CALL";
    case 0x88960002u:
        return u"XAUDIO2_E_XMA_DECODER_ERROR";
    case 0x88960003u:
        return u"XAUDIO2_E_XAPO_CREATION_FAILED";
    case 0x88960004u:
        return u"XAUDIO2_E_DEVICE_INVALIDATED";
    case 0x80004005u:
        // The system message table's text for E_FAIL, up to its first line end.
        return u"Unspecified error";
    default:
        return u"UNKNOWN";
    }
}
