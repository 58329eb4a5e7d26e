#!/usr/bin/python3
"""How much echo a canceller's output keeps, over the windows of make_echo_call.py's layout.

    measure_echo_call.py NAME TAG=OUTPUT.raw ...     (float32, 16 kHz, aligned with NAME_mic.raw)

Columns, one row per output:
    ERLE 20-31, 61-75, 65-75   far-end-only echo removed (microphone over output, where the echo is
                               active), before the local talker, and from 3 s and 7 s after both talked
    near-only, DT near/err     the local talker's speech against what else the output holds, alone
                               (33-43.5 s) and while both talk (46-57 s). The talker's speech in the output
                               is the talker's track through a 400-tap filter fitted over 33-43.5 s, so a
                               suppressor that only shapes it is not counted against the canceller.
The first line gives the microphone's own near/(echo + noise) while both talk.
"""
import sys

import numpy as np

fs = 16000
name = sys.argv[1]
far, near, echo, noise = np.load("%s_parts.npy" % name)
mic = np.fromfile("%s_mic.raw" % name, np.float32).astype(np.float64)
echo_active = np.convolve(echo ** 2, np.ones(320) / 320, "same") > 1e-5


def span(a, b):
    m = np.zeros(len(mic), bool)
    m[int(a * fs):int(b * fs)] = True
    return m


def ratio(signal, rest):
    return 10 * np.log10((signal ** 2).sum() / (rest ** 2).sum())


def fitted_filter(x, y, taps=400):
    a, b = int(33 * fs), int(43.5 * fs)
    X = np.stack([x[a - k:b - k] for k in range(taps)], 1)
    g, *_ = np.linalg.lstsq(X, y[a:b], rcond=None)
    return g


print("%s: microphone in double talk near/(echo+noise) %.1f dB" % (name, ratio(near[span(46, 57)], (mic - near)[span(46, 57)])))
print("  %-8s %10s %10s %10s %12s %12s" % ("", "ERLE 20-31", "ERLE 61-75", "ERLE 65-75", "near-only", "DT near/err"))
for item in sys.argv[2:]:
    tag, path = item.split("=", 1)
    out = np.fromfile(path, np.float32).astype(np.float64)[:len(mic)]
    if len(out) < len(mic):
        out = np.concatenate([out, np.zeros(len(mic) - len(out))])

    def erle(m):
        return ratio(mic[m & echo_active], out[m & echo_active])

    shaped = np.convolve(near, fitted_filter(near, out))[:len(mic)]
    alone, both = span(33, 43.5), span(46, 57)
    print("  %-8s %10.1f %10.1f %10.1f %12.1f %12.1f" % (
        tag, erle(span(20, 31)), erle(span(61, 75)), erle(span(65, 75)),
        ratio(shaped[alone], (out - shaped)[alone]), ratio(shaped[both], (out - shaped)[both])))
