#!/usr/bin/python3
"""transcribe-whisper: `Miravo --transcribe` against whisper-cli from the same whisper.cpp source.

Both transcribe the same generated 20-second and 2-minute files with the same generated model and matched
decoding: greedy with best-of 5, flash attention, non-speech suppression, no carried context,
automatic language, the thread count the engine picks. Runs alternate pairwise so drift in the
machine's speed cancels; the headline is the median of the per-pair ratios. The 2-minute file is also
run with both pinned to two processors (`taskset -c 0,1`), where the engine must count the processors
it may use rather than the machine's; whisper-cli gets the thread count that leaves it.

usage (from build/release): transcribe_whisper.py [runs]
"""
import math
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.getcwd()
CACHE = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
CLI = os.path.join(CACHE, "miravo-deps", "whisper-1.9.1", "bin", "whisper-cli")


def write_wav(path, seconds, rate=16000):
    n = int(seconds * rate)
    frames = b"".join(struct.pack("<h", int(6000 * math.sin(2 * math.pi * (220 + 3 * (i // 4000)) * i / rate)))
                      for i in range(n))
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(frames)) + b"WAVEfmt " +
                struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" + struct.pack("<I", len(frames)))
        f.write(frames)


def timed(command, env):
    start = time.monotonic()
    subprocess.run(command, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - start


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    work = tempfile.mkdtemp(prefix="transcribe-whisper-", dir=BUILD)
    try:
        models = os.path.join(work, "Models")
        subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "stt", "tests", "fixtures", "make_tiny_whisper.py"),
                        models], check=True)
        model = os.path.join(models, "ggml-small.bin")
        os.replace(os.path.join(models, "ggml-tiny-test.bin"), model)
        threads = max(1, (os.cpu_count() or 1) - 2)
        env = dict(os.environ, LORVAN_MODELS_DIR=models, XDG_DATA_HOME=os.path.join(work, "data"),
                   XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_STATE_HOME=os.path.join(work, "state"),
                   XDG_CACHE_HOME=os.path.join(work, "cache"))
        env.pop("LORVAN_WORD_TIMES", None)

        def compare(seconds, pinned=False):
            audio = os.path.join(work, f"speech-{seconds:.0f}s.wav")
            if not os.path.exists(audio):
                write_wav(audio, seconds)
            prefix = ["taskset", "-c", "0,1"] if pinned else []
            count = max(1, 2 - 2) if pinned else threads
            ours = prefix + [os.path.join(BUILD, "LorvanApp", "Miravo"), "--transcribe", audio, "auto"]
            reference = prefix + [CLI, "-m", model, "-f", audio, "-l", "auto", "-t", str(count), "-bs", "1",
                                  "-bo", "5", "-fa", "-sns", "-np"]
            timed(ours, env)
            timed(reference, env)
            ratios, a, b = [], [], []
            for _ in range(runs):
                a.append(timed(ours, env))
                b.append(timed(reference, env))
                ratios.append(a[-1] / b[-1])
            print(f"{seconds:.0f} s{' on cpus 0,1' if pinned else ''}: Miravo --transcribe median {statistics.median(a):.3f}s, "
                  f"whisper-cli median {statistics.median(b):.3f}s")
            return statistics.median(ratios)

        # The generated model is tiny, so on a short file the fixed cost of starting a process and
        # loading a model weighs far more than it does with a real model; the long file shows the
        # transcription itself.
        short = compare(20.0)
        long = compare(120.0)
        pinned = compare(120.0, pinned=True)
        print(f"transcribe-whisper: {short:.3f} ratio to whisper-cli on 20 s, {long:.3f} on 120 s, "
              f"{pinned:.3f} on 120 s pinned to 2 cpus (goal <= 1.05)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
