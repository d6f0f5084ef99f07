#!/usr/bin/python3
"""Broadcast audio against a foreign opus codec, from a game in another language: ctypes drives the audio engine's
exports. A source-callback input stream encodes one second of a 1 kHz tone; its packets are framed into an Ogg Opus
file here (stdlib only) and decoded by opusdec. The other way, opusenc encodes a tone whose packets are pushed into a
pull output stream. Both check the length and the tone. Usage: broadcast_opus_tools.py <path of libtavsdk.so>"""
import ctypes
import math
import os
import struct
import subprocess
import sys
import tempfile
import time
import wave
from ctypes import CFUNCTYPE, POINTER, Structure, byref, c_float, c_int32, c_uint32, c_uint8, c_void_p

import numpy

SUCCESS, INVALID_REQUEST = 0, 11
RATE = 48000


class ZiderodInitializeOptions(Structure):
    _fields_ = [("ApiVersion", c_int32), ("PlatformOptions", c_void_p)]


class PacketInfo(Structure):
    _fields_ = [("ApiVersion", c_int32), ("ClientData", c_void_p), ("Data", POINTER(c_uint8)),
                ("DataLength", c_int32), ("NumFrames", c_int32), ("NumChannels", c_int32)]


class BufferInfo(Structure):
    _fields_ = [("ApiVersion", c_int32), ("ClientData", c_void_p), ("Samples", POINTER(c_float)),
                ("NumFrames", c_int32), ("NumChannels", c_int32)]


PACKET_FN = CFUNCTYPE(None, POINTER(PacketInfo))
BUFFER_FN = CFUNCTYPE(None, POINTER(BufferInfo))


class InputStreamOptions(Structure):
    _fields_ = [("ApiVersion", c_int32), ("ClientData", c_void_p), ("PacketCallback", PACKET_FN),
                ("SourceCallback", BUFFER_FN), ("ProcessCallback", BUFFER_FN), ("EncoderSettings", c_void_p),
                ("CustomEncoder", c_void_p), ("MicProcessingSettings", c_void_p), ("FramesPerBuffer", c_int32),
                ("SampleRate", c_float), ("NumChannels", c_int32)]


class OutputStreamOptions(Structure):
    _fields_ = [("ApiVersion", c_int32), ("PullCallback", BUFFER_FN), ("DecodedCallback", BUFFER_FN),
                ("ClientData", c_void_p), ("CustomDecoder", c_void_p), ("FramesPerBuffer", c_int32),
                ("SampleRate", c_float), ("NumChannels", c_int32)]


class Packet(Structure):
    _fields_ = [("ApiVersion", c_int32), ("Data", c_void_p), ("DataLength", c_uint32)]


def check(condition, text):
    if not condition:
        print("FAILED:", text)
        sys.exit(1)


def wait_for(condition, seconds=20):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.005)
    return True


def tone_share(samples, frequency):
    """The share of the signal's power in the bins around frequency."""
    spectrum = numpy.abs(numpy.fft.rfft(numpy.asarray(samples, dtype=numpy.float64) * numpy.hanning(len(samples))))
    power = spectrum ** 2
    bin_at = int(round(frequency * len(samples) / RATE))
    return power[max(0, bin_at - 3):bin_at + 4].sum() / power.sum()


# Ogg framing: the CRC of the page format (polynomial 0x04C11DB7, not reflected, start 0).
CRC_TABLE = []
for index in range(256):
    value = index << 24
    for _ in range(8):
        value = ((value << 1) ^ 0x04C11DB7) if value & 0x80000000 else (value << 1)
    CRC_TABLE.append(value & 0xFFFFFFFF)


def ogg_crc(data):
    crc = 0
    for byte in data:
        crc = ((crc << 8) & 0xFFFFFFFF) ^ CRC_TABLE[((crc >> 24) & 0xFF) ^ byte]
    return crc


def ogg_page(packet, serial, sequence, granule, flags):
    lacing = [255] * (len(packet) // 255) + [len(packet) % 255]
    header = struct.pack("<4sBBqIIIB", b"OggS", 0, flags, granule, serial, sequence, 0, len(lacing)) + bytes(lacing)
    page = bytearray(header + packet)
    struct.pack_into("<I", page, 22, ogg_crc(page))
    return bytes(page)


def write_ogg_opus(path, packets, pre_skip):
    serial = 0x7A1D
    head = b"OpusHead" + struct.pack("<BBHIhB", 1, 1, pre_skip, RATE, 0, 0)
    tags = b"OpusTags" + struct.pack("<I", 3) + b"tav" + struct.pack("<I", 0)
    pages = [ogg_page(head, serial, 0, 0, 2), ogg_page(tags, serial, 1, 0, 0)]
    granule = 0
    for index, data in enumerate(packets):
        granule += 960
        last = index == len(packets) - 1
        pages.append(ogg_page(data, serial, index + 2, granule, 4 if last else 0))
    with open(path, "wb") as out:
        out.write(b"".join(pages))


def read_ogg_packets(path):
    """Every packet of the file in order (one logical stream), the two header packets included."""
    data = open(path, "rb").read()
    packets, partial, at = [], b"", 0
    while at < len(data):
        check(data[at:at + 4] == b"OggS", "an Ogg page")
        count = data[at + 26]
        lacing = data[at + 27:at + 27 + count]
        body = at + 27 + count
        for size in lacing:
            partial += data[body:body + size]
            body += size
            if size < 255:
                packets.append(partial)
                partial = b""
        at = body
    return packets


def main():
    library = ctypes.CDLL(sys.argv[1])
    library.TAV_BroadcastAudio_CreateNewInputStream.restype = c_void_p
    library.TAV_BroadcastAudio_CreateNewInputStream.argtypes = [POINTER(InputStreamOptions)]
    library.TAV_BroadcastAudio_CreateNewOutputStream.restype = c_void_p
    library.TAV_BroadcastAudio_CreateNewOutputStream.argtypes = [POINTER(OutputStreamOptions)]
    for name in ("StartInputStream", "StopInputStream", "DestroyInputStream", "StartOutputStream",
                 "StopOutputStream", "DestroyOutputStream"):
        getattr(library, "TAV_BroadcastAudio_" + name).argtypes = [c_void_p]
    library.TAV_BroadcastAudio_PushPacketToOutputStream.argtypes = [c_void_p, POINTER(Packet)]
    options = ZiderodInitializeOptions(1, None)
    check(library.TAV_Ziderod_Initialize(byref(options)) == SUCCESS, "the engine initialises")
    folder = tempfile.mkdtemp(prefix="tav-opus-")

    # Engine to opusdec: one second of tone from the source callback.
    phase = [0.0]
    packets = []

    def source(info):
        frames = info.contents.NumFrames
        for frame in range(frames):
            info.contents.Samples[frame] = 0.5 * math.sin(phase[0])
            phase[0] += 2.0 * math.pi * 1000.0 / RATE

    def on_packet(info):
        packets.append(ctypes.string_at(info.contents.Data, info.contents.DataLength))

    source_fn, packet_fn = BUFFER_FN(source), PACKET_FN(on_packet)
    input_options = InputStreamOptions(1, None, packet_fn, source_fn, BUFFER_FN(), None, None, None, 480, RATE, 1)
    stream = library.TAV_BroadcastAudio_CreateNewInputStream(byref(input_options))
    check(stream, "an input stream")
    check(library.TAV_BroadcastAudio_StartInputStream(c_void_p(stream)) == SUCCESS, "the input stream starts")
    check(wait_for(lambda: len(packets) >= 50), "50 packets")
    check(library.TAV_BroadcastAudio_StopInputStream(c_void_p(stream)) == SUCCESS, "the input stream stops")
    check(library.TAV_BroadcastAudio_DestroyInputStream(c_void_p(stream)) == SUCCESS, "the input stream goes")
    encoded = os.path.join(folder, "engine.opus")
    decoded = os.path.join(folder, "engine.wav")
    write_ogg_opus(encoded, packets[:50], 312)
    subprocess.run(["opusdec", "--quiet", "--rate", "48000", encoded, decoded], check=True)
    with wave.open(decoded) as heard:
        check(heard.getnchannels() == 1 and heard.getframerate() == RATE, "opusdec writes mono at 48 kHz")
        samples = numpy.frombuffer(heard.readframes(heard.getnframes()), dtype="<i2") / 32768.0
    check(abs(len(samples) - (50 * 960 - 312)) <= 960, f"one second from opusdec ({len(samples)} samples)")
    middle = samples[4800:43200]
    check(tone_share(middle, 1000.0) > 0.9, "opusdec hears the tone")
    # The automatic gain aims the history's sum (ten blocks) at -6 dB: about 0.08 for this tone.
    check(numpy.abs(middle).max() > 0.03, "the tone is audible")

    # opusenc to the engine: its packets into a pull output stream.
    source_wav = os.path.join(folder, "tone.wav")
    with wave.open(source_wav, "wb") as tone:
        tone.setnchannels(1)
        tone.setsampwidth(2)
        tone.setframerate(RATE)
        tone.writeframes(b"".join(struct.pack("<h", int(16000 * math.sin(2 * math.pi * 1000 * n / RATE)))
                                  for n in range(RATE)))
    foreign = os.path.join(folder, "foreign.opus")
    subprocess.run(["opusenc", "--quiet", source_wav, foreign], check=True)
    foreign_packets = read_ogg_packets(foreign)
    check(foreign_packets[0].startswith(b"OpusHead") and foreign_packets[1].startswith(b"OpusTags"),
          "opusenc headers")
    audio_packets = foreign_packets[2:]
    pulled = []

    def pull(info):
        pulled.extend(info.contents.Samples[:info.contents.NumFrames])

    pull_fn = BUFFER_FN(pull)
    output_options = OutputStreamOptions(1, pull_fn, BUFFER_FN(), None, None, 480, RATE, 1)
    output = library.TAV_BroadcastAudio_CreateNewOutputStream(byref(output_options))
    check(output, "an output stream")
    check(library.TAV_BroadcastAudio_StartOutputStream(c_void_p(output)) == SUCCESS, "the output stream starts")
    for data in audio_packets:
        buffer = ctypes.create_string_buffer(data, len(data))
        packet = Packet(1, ctypes.cast(buffer, c_void_p), len(data))
        check(wait_for(lambda: library.TAV_BroadcastAudio_PushPacketToOutputStream(c_void_p(output), byref(packet))
                       == SUCCESS), "a packet is taken")
    check(wait_for(lambda: len(pulled) > RATE + 24000), "the packets are pulled")
    check(library.TAV_BroadcastAudio_StopOutputStream(c_void_p(output)) == SUCCESS, "the output stream stops")
    check(library.TAV_BroadcastAudio_DestroyOutputStream(c_void_p(output)) == SUCCESS, "the output stream goes")
    heard = numpy.asarray(pulled)
    loud = numpy.nonzero(numpy.abs(heard) > 0.05)[0]
    check(len(loud) > 0, "the pulled audio is not silent")
    span = loud[-1] - loud[0]
    check(abs(span - RATE) < 2400, f"one second of tone pulled ({span} samples)")
    check(tone_share(heard[loud[0] + 4800:loud[0] + 43200], 1000.0) > 0.9, "the engine hears opusenc's tone")
    check(library.TAV_Ziderod_Shutdown() == SUCCESS, "the engine shuts down")
    subprocess.run(["rm", "-rf", folder], check=False)
    print("broadcast audio against opus-tools: both ways")


if __name__ == "__main__":
    main()
