#!/usr/bin/env python3
"""Writes one second of a 440 Hz tone at -12 dBFS, or at the level given (48 kHz, mono, 16-bit PCM) as a WAV file:
the capture device's input of the file device layer, which loops it.

  write-tone.py <file> [dBFS]
"""
import math
import struct
import sys
import wave

level = float(sys.argv[2]) if len(sys.argv) > 2 else -12.0
amplitude = 32767 * 10 ** (level / 20)
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(1)
    out.setsampwidth(2)
    out.setframerate(48000)
    out.writeframes(b"".join(struct.pack("<h", round(amplitude * math.sin(2 * math.pi * 440 * n / 48000)))
                             for n in range(48000)))
