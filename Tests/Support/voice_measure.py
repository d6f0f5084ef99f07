#!/usr/bin/env python3
"""Speech in, speech out: how cleanly a listener hears the voices sent to it.

  voice_measure.py speech OUT.wav SEED [SECONDS]   espeak-ng phrases (a voice chosen by SEED, and phrases that
      seeds 1, 2 and 3 do not share), 48 kHz mono
  voice_measure.py measure [--loop] [--own OWN.wav] HEARD.wav SENT.wav...   what the listener heard against what
      each talker sent, as JSON; with --loop each sent file played in a loop; OWN.wav the listener's own voice,
      fitted too and reported as "own_gain_db" (a listener who hears itself)

"measure" aligns each sent signal with what was heard by cross-correlation, fits one gain per talker by least squares
and reports: "slips", how often a sent signal's lag moved on the way (each followed over 250 ms blocks), "residual_db", what is not the talkers' signal relative to all that was heard; "gains_db", each talker's
level as heard relative to as sent, and "spread_db", the largest difference between two of them; per talker, "lsd_db",
the log-spectral distance of its voiced 20 ms frames (the heard mix less the other talkers' fitted parts, against the
sent signal at its fitted gain) over the bins where the talker's sent signal stands 10 dB above the other talkers'
(where it is masked, the others' coding noise would count as its distortion; with one talker every bin counts), and
"lsd_unmasked_db" over every bin, "quiet_share", the share of voiced frames heard more than 10 dB too quiet, and
"swing_db", the largest range of the heard level relative to the sent one, over 200 ms blocks within one phrase.
Voiced frames are those within 30 dB of the talker's loudest frame.

  voice_measure.py tones [--own OWN.wav] HEARD.wav SENT.wav...   each talker sending a steady tone of its own: per
      20 ms block, each tone's amplitude and phase in what was heard (a joint least-squares fit of all of them)

"tones" reports "gains_db", each talker's one level over the take relative to the tone it sent, "spread_db", the
largest difference between two of them, "residual_db", what is not the talkers' tones at their one level each
(only the phase is followed from block to block, as the jitter buffer moves it) relative to all that was heard,
"noise_db", the same with each block's level free (what is no tone at all), "swing_db" per talker, the range of its
level over 200 ms blocks, and "own_gain_db" for OWN.wav.

The numbers are the thresholds' business of whoever reads them; this tool only measures.
"""
import json
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 48000
FRAME = RATE // 50

# A third of them each for seeds 1, 2 and 3 (by seed modulo 3): talkers in one room never say the same phrase, whose
# copy in another's take the loop's alignment could lock on to (en-gb and en-gb+m3 come out nearly alike).
PHRASES = [
    "The quick brown fox jumps over the lazy dog near the river bank.",
    "Please keep your voice down, the others are trying to listen.",
    "We should head north before the storm reaches the valley tonight.",
    "Seven bright lanterns lit the harbour while the ships came home.",
    "Hold the bridge until the second team arrives with supplies.",
    "Nobody expected the old clock tower to ring again at midnight.",
    "Grab the map from the table and meet me by the western gate.",
    "The engine coughed twice and then the whole truck fell silent.",
    "Count the arrows left in the quiver before we climb the ridge.",
    "Her garden grew tomatoes, beans and a single enormous pumpkin.",
    "Turn left at the fountain and follow the lamps to the market.",
    "A cold wind swept across the frozen lake as the sun went down.",
    "Keep an eye on the scoreboard, we only need one more point.",
    "The library stays open late on Thursdays for the chess club.",
    "Watch out for the loose stones along the edge of the cliff.",
    "My brother painted the fence blue without asking anyone first.",
    "Fresh bread and hot soup were waiting when the hikers returned.",
    "Switch the radio to channel four and wait for the signal.",
]
VOICES = ["en-us", "en-gb", "en-us+f3", "en-gb+m3"]


def read_wav(path):
    with wave.open(path, "rb") as source:
        channels, width, rate = source.getnchannels(), source.getsampwidth(), source.getframerate()
        data = np.frombuffer(source.readframes(source.getnframes()), dtype="<i2").astype(np.float64) / 32768.0
    if width != 2:
        raise SystemExit("%s: only 16-bit PCM is read" % path)
    if rate != RATE:
        raise SystemExit("%s: %d Hz, %d expected" % (path, rate, RATE))
    return data.reshape(-1, channels)[:, 0]


def write_wav(path, samples):
    pcm = np.clip(np.round(samples * 32767.0), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as sink:
        sink.setnchannels(1)
        sink.setsampwidth(2)
        sink.setframerate(RATE)
        sink.writeframes(pcm.tobytes())


def resample(samples, rate_in):
    # Band-limited by the FFT: the output keeps what lies below both Nyquist frequencies.
    count = int(round(len(samples) * RATE / rate_in))
    spectrum = np.fft.rfft(samples)
    out = np.zeros(count // 2 + 1, dtype=complex)
    keep = min(len(spectrum), len(out))
    out[:keep] = spectrum[:keep]
    return np.fft.irfft(out, count) * (count / len(samples))


def speech(path, seed, seconds):
    rng = np.random.default_rng(seed)
    voice = VOICES[seed % len(VOICES)]
    # Each of its six phrases once, in a shuffled order, before any again: a phrase heard twice in one loop would give
    # the alignment two places to lock on to.
    own = PHRASES[seed % 3 :: 3]
    order = []
    pieces = []
    total = 0
    with tempfile.TemporaryDirectory() as folder:
        while total < seconds * RATE:
            if not order:
                order = list(rng.permutation(len(own)))
            phrase = own[int(order.pop(0))]
            raw = folder + "/phrase.wav"
            subprocess.run(["espeak-ng", "-v", voice, "-s", "160", "-w", raw, phrase], check=True)
            with wave.open(raw, "rb") as source:
                rate = source.getframerate()
                data = np.frombuffer(source.readframes(source.getnframes()), dtype="<i2").astype(np.float64)
            voiced = resample(data / 32768.0, rate)
            gap = np.zeros(int(RATE * rng.uniform(0.4, 0.8)))
            pieces += [voiced, gap]
            total += len(voiced) + len(gap)
    signal = np.concatenate(pieces)[: int(seconds * RATE)]
    # Speech at -20 dBFS RMS over its voiced part.
    level = np.sqrt(np.mean(signal[np.abs(signal) > 1e-4] ** 2))
    write_wav(path, signal * (0.1 / level))


def best_lag(heard, sent, max_lag):
    size = 1 << int(np.ceil(np.log2(len(heard) + len(sent))))
    corr = np.fft.irfft(np.fft.rfft(heard, size) * np.conj(np.fft.rfft(sent, size)), size)
    lags = np.concatenate([corr[: max_lag + 1], corr[-max_lag:]])
    index = int(np.argmax(np.abs(lags)))
    return index if index <= max_lag else index - len(lags)


def looped_offset(heard, sent):
    # The offset into a looping sent signal at which the heard one starts.
    period = len(sent)
    tiled = np.resize(sent, len(heard) + period)
    size = 1 << int(np.ceil(np.log2(2 * len(tiled))))
    corr = np.fft.irfft(np.conj(np.fft.rfft(heard, size)) * np.fft.rfft(tiled, size), size)[:period]
    offset = int(np.argmax(np.abs(corr)))
    return tracked(heard, tiled[offset : offset + len(heard)], tiled, offset)


def tracked(heard, aligned, source, start):
    # A stream that slips (a 10 ms frame lost or played twice on its way) breaks one alignment for the whole take:
    # the lag is followed over 250 ms blocks within 30 ms of the first, the median of five blocks taken against a
    # voice's pitch making its own peaks. source[start + n] is aligned[n]; returns the re-aligned signal and the slips.
    block, reach = RATE // 4, RATE * 3 // 100
    padded = np.concatenate([np.zeros(reach), source, np.zeros(reach)])
    lags = []
    for first in range(0, len(heard), block):
        part = heard[first : first + block]
        around = padded[start + first : start + first + len(part) + 2 * reach]
        if len(part) < block // 2 or len(around) < len(part) + 2 * reach:
            lags.append(lags[-1] if lags else 0)
            continue
        corr = np.correlate(around, part, mode="valid")
        # The path keeps the polarity: the strongest positive peak.
        lags.append(int(np.argmax(corr)) - reach if np.any(corr) else 0)
    lags = [int(np.median(lags[max(0, i - 2) : i + 3])) for i in range(len(lags))]
    out = np.array(aligned)
    for index, lag in enumerate(lags):
        first = index * block
        take = min(block, len(heard) - first)
        out[first : first + take] = padded[reach + start + first + lag : reach + start + first + lag + take]
    slips = sum(1 for a, b in zip(lags, lags[1:]) if abs(a - b) > RATE // 1000)
    return out, slips


def shifted(signal, lag, count):
    out = np.zeros(count)
    if lag >= 0:
        part = signal[: max(0, count - lag)]
        out[lag : lag + len(part)] = part
    else:
        part = signal[-lag : -lag + count]
        out[: len(part)] = part
    return out


def frame_power(signal):
    count = len(signal) // FRAME
    frames = signal[: count * FRAME].reshape(count, FRAME)
    return np.mean(frames**2, axis=1), frames


def measure(heard, sents, loop=False, own=None):
    count = len(heard)
    aligned = []
    slips = 0
    for sent in sents + ([own] if own is not None else []):
        if loop:
            signal, slipped = looped_offset(heard, sent)
        else:
            lag = best_lag(heard, sent, RATE)
            source = np.concatenate([np.zeros(max(0, lag)), sent])
            signal, slipped = tracked(heard, shifted(sent, lag, count), source, max(0, -lag))
        aligned.append(signal)
        slips += slipped if len(aligned) <= len(sents) else 0
    basis = np.stack(aligned, axis=1)
    gains, *_ = np.linalg.lstsq(basis, heard, rcond=None)
    fitted = basis @ gains
    # What is not the talkers' signal: per frequency, the part of the heard spectrum that no linear filter of the sent
    # signals explains (a filter such as the high-pass one or the codec's phase is not counted as distortion).
    segment = 2048
    taper = np.hanning(segment)
    starts = range(0, count - segment, segment // 2)
    heard_spec = np.stack([np.fft.rfft(heard[s : s + segment] * taper) for s in starts])
    sent_spec = np.stack([np.stack([np.fft.rfft(a[s : s + segment] * taper) for s in starts]) for a in aligned], axis=2)
    unexplained = 0.0
    levels = np.zeros(len(aligned))
    for column in range(heard_spec.shape[1]):
        x = sent_spec[:, column, :]
        y = heard_spec[:, column]
        h, *_ = np.linalg.lstsq(x, y, rcond=None)
        unexplained += float(np.sum(np.abs(y - x @ h) ** 2))
        levels += np.abs(h) ** 2 * np.sum(np.abs(x) ** 2, axis=0)
    sent_levels = np.sum(np.abs(sent_spec) ** 2, axis=(0, 1))
    result = {
        "residual_db": float(10 * np.log10(unexplained / max(float(np.sum(np.abs(heard_spec) ** 2)), 1e-20))),
        "gains_db": [float(10 * np.log10(max(level / max(sent, 1e-20), 1e-20))) for level, sent in zip(levels, sent_levels)],
        "talkers": [],
    }
    result["slips"] = slips
    if own is not None:
        result["own_gain_db"] = result["gains_db"].pop()
    result["spread_db"] = float(max(result["gains_db"]) - min(result["gains_db"]))
    window = np.hanning(FRAME)
    # Bins up to 8 kHz, where speech from espeak-ng has its energy.
    bins = slice(1, int(8000 / (RATE / FRAME)))
    for index, reference in enumerate(aligned[: len(sents)]):
        # The heard part of this talker: the mix less the others' fitted parts.
        others = fitted - basis[:, index] * gains[index]
        ref_power, ref_frames = frame_power(reference * gains[index])
        own_power, own_frames = frame_power(heard - others)
        _, other_frames = frame_power(others)
        voiced = ref_power > np.max(ref_power) * 1e-3
        ref_spec = (np.abs(np.fft.rfft(ref_frames * window, axis=1)) ** 2)[:, bins]
        own_spec = (np.abs(np.fft.rfft(own_frames * window, axis=1)) ** 2)[:, bins]
        other_spec = (np.abs(np.fft.rfft(other_frames * window, axis=1)) ** 2)[:, bins]
        # Both spectra floored 40 dB below the sent frame's strongest bin: valleys deeper than that are not heard,
        # and on these phrases Opus at libopus's own rate (an aiortc pair's, near transparent) then reads 1.1-1.2 dB.
        # A 50 dB floor read 1.6-1.8 for it, counting coding noise in valleys no listener hears.
        floor = np.max(ref_spec, axis=1, keepdims=True) * 1e-4 + 1e-20
        distance = (10 * np.log10(np.maximum(ref_spec, floor) / np.maximum(own_spec, floor))) ** 2
        unmasked = ref_spec > other_spec * 10
        # Frames with fewer than a tenth of their bins unmasked say little about this talker.
        enough = voiced & (np.sum(unmasked, axis=1) >= unmasked.shape[1] // 10)
        lsd = np.sqrt(np.sum(distance * unmasked, axis=1)[enough] / np.sum(unmasked, axis=1)[enough])
        lsd_unmasked = np.sqrt(np.mean(distance[voiced], axis=1))
        ref_heard = np.sum(ref_spec * unmasked, axis=1)
        own_heard = np.sum(own_spec * unmasked, axis=1)
        ratio_db = 10 * np.log10((own_heard[enough] + 1e-20) / (ref_heard[enough] + 1e-20))
        ratio_unmasked_db = 10 * np.log10((own_power[voiced] + 1e-20) / (ref_power[voiced] + 1e-20))

        def swing_of(own_level, ref_level, usable):
            # Phrases: voiced frames with gaps of less than 300 ms; 200 ms blocks of them.
            positions = np.nonzero(voiced)[0]
            swing = 0.0
            start = 0
            for cut in list(np.nonzero(np.diff(positions) > 15)[0] + 1) + [len(positions)]:
                phrase = positions[start:cut]
                start = cut
                if len(phrase) < 20:
                    continue
                blocks = []
                for first in range(phrase[0], phrase[-1] - 9, 10):
                    take = usable[first : first + 10]
                    ref_sum = np.sum(ref_level[first : first + 10][take])
                    own_sum = np.sum(own_level[first : first + 10][take])
                    if np.sum(ref_power[first : first + 10][take]) > np.max(ref_power) * 1e-2:
                        blocks.append(10 * np.log10((own_sum + 1e-20) / ref_sum))
                if len(blocks) >= 2:
                    swing = max(swing, max(blocks) - min(blocks))
            return float(swing)

        result["talkers"].append(
            {
                "lsd_db": float(np.mean(lsd)) if len(lsd) else None,
                "quiet_share": float(np.mean(ratio_db < -10)) if len(ratio_db) else None,
                "swing_db": swing_of(own_heard, ref_heard, enough),
                "lsd_unmasked_db": float(np.mean(lsd_unmasked)),
                "quiet_share_unmasked": float(np.mean(ratio_unmasked_db < -10)),
                "swing_unmasked_db": swing_of(own_power, ref_power, np.ones(len(voiced), dtype=bool)),
                "voiced_frames": int(np.sum(voiced)),
                "unmasked_frames": int(np.sum(enough)),
            }
        )
    return result


def tone_of(sent):
    # The sent tone's frequency (a parabola through the peak's log magnitudes) and amplitude.
    taper = np.hanning(len(sent))
    spectrum = np.abs(np.fft.rfft(sent * taper))
    peak = int(np.argmax(spectrum[1:-1])) + 1
    a, b, c = np.log(spectrum[peak - 1 : peak + 2] + 1e-20)
    hz = (peak + 0.5 * (a - c) / (a - 2 * b + c)) * RATE / len(sent)
    t = np.arange(len(sent)) / RATE
    basis = np.stack([np.cos(2 * np.pi * hz * t), np.sin(2 * np.pi * hz * t)], axis=1)
    fit, *_ = np.linalg.lstsq(basis, sent, rcond=None)
    return hz, float(np.hypot(*fit))


def measure_tones(heard, sents, own=None):
    tones = [tone_of(sent) for sent in sents + ([own] if own is not None else [])]
    # 20 ms: a frame the jitter buffer drops or adds moves the phase, and spoils only the block it falls in.
    block = FRAME
    count = len(heard) // block
    t = np.arange(block) / RATE
    amplitudes = np.zeros((count, len(tones)), dtype=complex)
    fitted_free = np.zeros(count * block)
    bases = []
    for index in range(count):
        first = index * block
        start = first / RATE
        basis = np.concatenate(
            [np.stack([np.cos(2 * np.pi * hz * (t + start)), np.sin(2 * np.pi * hz * (t + start))], axis=1) for hz, _ in tones],
            axis=1,
        )
        fit, *_ = np.linalg.lstsq(basis, heard[first : first + block], rcond=None)
        amplitudes[index] = fit[0::2] - 1j * fit[1::2]
        fitted_free[first : first + block] = basis @ fit
        bases.append(basis)
    level = np.sqrt(np.mean(np.abs(amplitudes) ** 2, axis=0))
    fitted_one = np.zeros(count * block)
    for index, basis in enumerate(bases):
        phased = level * np.exp(1j * np.angle(amplitudes[index]))
        fit = np.empty(2 * len(tones))
        fit[0::2], fit[1::2] = phased.real, -phased.imag
        fitted_one[index * block : (index + 1) * block] = basis @ fit
    used = heard[: count * block]
    total = max(float(np.sum(used**2)), 1e-20)
    gains = [float(20 * np.log10(max(level[k], 1e-10) / amplitude)) for k, (_, amplitude) in enumerate(tones)]
    result = {
        "tones_hz": [float(hz) for hz, _ in tones[: len(sents)]],
        "residual_db": float(10 * np.log10(max(float(np.sum((used - fitted_one) ** 2)), 1e-20) / total)),
        "noise_db": float(10 * np.log10(max(float(np.sum((used - fitted_free) ** 2)), 1e-20) / total)),
        "gains_db": gains[: len(sents)],
    }
    result["spread_db"] = float(max(result["gains_db"]) - min(result["gains_db"]))
    tens = np.abs(amplitudes[: count // 10 * 10]).reshape(count // 10, 10, len(tones))
    blocks_db = 10 * np.log10(np.mean(tens**2, axis=1) + 1e-20)
    result["swing_db"] = [float(np.ptp(blocks_db[:, k])) for k in range(len(sents))]
    if own is not None:
        result["own_gain_db"] = gains[-1]
    return result


def main(argv):
    if len(argv) >= 3 and argv[0] == "speech":
        speech(argv[1], int(argv[2]), float(argv[3]) if len(argv) > 3 else 10.0)
        return 0
    if len(argv) >= 3 and argv[0] == "measure":
        paths = argv[1:]
        loop = "--loop" in paths
        own = paths[paths.index("--own") + 1] if "--own" in paths[:-1] else None
        paths = [path for path in paths if path not in ("--loop", "--own", own)]
        heard = read_wav(paths[0])
        sents = [read_wav(path) for path in paths[1:]]
        print(json.dumps(measure(heard, sents, loop, read_wav(own) if own else None)))
        return 0
    if len(argv) >= 3 and argv[0] == "tones":
        paths = argv[1:]
        own = paths[paths.index("--own") + 1] if "--own" in paths[:-1] else None
        paths = [path for path in paths if path not in ("--own", own)]
        heard = read_wav(paths[0])
        sents = [read_wav(path) for path in paths[1:]]
        print(json.dumps(measure_tones(heard, sents, read_wav(own) if own else None)))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
