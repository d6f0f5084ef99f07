/// \file The device layer on a PulseAudio server: endpoints and events from libpulse, output and capture through
/// RtAudio's Pulse API.
#pragma once

#include "Audio/Mixer/AudioDeviceLayer.h"

// Null when no server answers.
IAudioDeviceLayer* CreatePulseDeviceLayer(bool bRequired);
