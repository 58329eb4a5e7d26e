#!/usr/bin/python3
"""A simulated 76-s call: far-end speech played through a room into the microphone, a local talker, noise.

    make_echo_call.py NAME DELAY_MS RT60 GAIN NOISE [CLIP] [NEAR_GAIN]   (voices from $VOICES, default ./voices,
                                                                       made by make_echo_call_voices.sh)

The layout of the call (seconds):
    0-31     the far end alone (far_a)
    32-44.5  the local talker alone, the far end silent (near)
    45-58    both: a second far-end stretch (far_b) over the local talker's same words
    58-60    nobody
    60-75    the far end alone again, another voice (far_c)
The room: a direct path, eight early reflections, an exponential diffuse tail of RT60 seconds 8 dB below the
direct sound, DELAY_MS of latency, GAIN on the echo; CLIP > 0 soft-clips the loudspeaker (tanh(c x) / c).
Writes NAME_far.raw (the far end, what the loudspeaker plays), NAME_mic.raw (float32, 16 kHz) and
NAME_parts.npy (far, near, echo, noise) for measure_echo_call.py, and the echo and the local talker alone as
NAME_echo.raw and NAME_near.raw (float32) for the tests. Deterministic: the room is drawn from seed 7.
"""
import os
import sys

import numpy as np

fs = 16000
N = 76 * fs
folder = os.environ.get("VOICES", "voices")


def load(name):
    return np.fromfile(os.path.join(folder, name), np.float32).astype(np.float64)


def at_level(x, rms=0.1):
    active = x[np.abs(x) > 1e-3]
    return x * (rms / np.sqrt((active ** 2).mean()))


def put(into, signal, t):
    start = int(t * fs)
    into[start:start + len(signal)] += signal[:N - start]


name = sys.argv[1]
delay_ms, rt60, gain, noise = (float(a) for a in sys.argv[2:6])
clip = float(sys.argv[6]) if len(sys.argv) > 6 else 0.0
near_gain = float(sys.argv[7]) if len(sys.argv) > 7 else 1.0

far, near = np.zeros(N), np.zeros(N)
put(far, at_level(load("far_a.raw")[:31 * fs]), 0.0)
local = at_level(load("near.raw")[:int(12.5 * fs)]) * near_gain
put(near, local, 32.0)
put(far, at_level(load("far_b.raw")[:13 * fs]), 45.0)
put(near, local, 45.0)
put(far, at_level(load("far_c.raw"))[:15 * fs], 60.0)

rng = np.random.default_rng(7)
L = int(0.6 * fs)
h = np.zeros(L)
h[0] = 1.0
for _ in range(8):
    h[rng.integers(30, 320)] += rng.uniform(0.2, 0.5) * rng.choice([-1, 1])
t = np.arange(L) / fs
tail = rng.standard_normal(L) * np.exp(-6.91 * t / rt60) * 0.25
tail[:80] = 0
tail *= np.sqrt((h ** 2).sum() * 10 ** (-8 / 10) / (tail ** 2).sum())
h += tail
D = int(delay_ms * fs / 1000)
echo = np.concatenate([np.zeros(D), np.convolve(far, h)[:N]])[:N] * gain
if clip > 0:
    echo = np.tanh(clip * echo) / clip
noise_signal = rng.standard_normal(N) * noise
mic = echo + near + noise_signal

np.save("%s_parts.npy" % name, np.stack([far, near, echo, noise_signal]))
far.astype(np.float32).tofile("%s_far.raw" % name)
mic.astype(np.float32).tofile("%s_mic.raw" % name)
echo.astype(np.float32).tofile("%s_echo.raw" % name)
near.astype(np.float32).tofile("%s_near.raw" % name)
print("%s: delay %.0f ms (%d samples), RT60 %.2f s, echo/far level %.1f dB" % (
    name, delay_ms, D, rt60, 10 * np.log10((echo[:31 * fs] ** 2).sum() / (far[:31 * fs] ** 2).sum())))
