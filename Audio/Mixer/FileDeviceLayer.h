/// \file The device layer on files: one output device writing a WAV file, paced by the monotonic clock, and a
/// capture device that loops "capture.wav" of the same folder.
#pragma once

#include "Audio/Mixer/AudioDeviceLayer.h"

IAudioDeviceLayer* CreateFileDeviceLayer(const char* Directory);
