/// \file The device layer on a PulseAudio server: endpoints, events, output and capture, all through libpulse.
#pragma once

#include "Audio/Mixer/AudioDeviceLayer.h"

// Null when no server answers, unless WaitForServer: then a layer that connects again until one does.
IAudioDeviceLayer* CreatePulseDeviceLayer(bool bWaitForServer);
