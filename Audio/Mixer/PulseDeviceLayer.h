/// \file The device layer on a PulseAudio server: endpoints, events, output and capture, all through libpulse.
#pragma once

#include "Audio/Mixer/AudioDeviceLayer.h"

// Null when no server answers.
IAudioDeviceLayer* CreatePulseDeviceLayer(bool bRequired);
