/// \file Device errors of the output platform, each distinct text logged once, and the names of HRESULT codes.
#pragma once

#include "Audio/Mixer/VoiceLayer.h"
#include "Core/Containers/WideString.h"

class AudioMixerPlatformInterface;

// "Audio Platform Device: %s (File %s, Line %d)" on LogAudioMixer at Verbosity (3..7, else Error), once per
// distinct text for the process; at Error the text also becomes the platform's LastError. Any thread.
void ReportDeviceError(AudioMixerPlatformInterface& Platform, const char16_t* Message, const char16_t* File, int32 Line,
                       uint8 Verbosity);

// The table's names; "Unspecified error" for E_FAIL (the system text), else "UNKNOWN".
FWideString GetHResultName(HRESULT Code);
