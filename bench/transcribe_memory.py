#!/usr/bin/python3
"""transcribe-memory: what `Miravo --transcribe` holds while loading a long file, and how long loading takes.

A 2-hour 48 kHz stereo 16-bit WAV (a header over a sparse, silent body: written in no time) is loaded by
`Miravo --transcribe`. The model file exists but is no model, so the job ends right after the audio is
loaded and the model fails to load: the peak resident memory of the process is the loader's. It is set
against the size of the 16 kHz mono float result (the least any loader must hold), and the job's time
against ffmpeg converting the same file to 16 kHz mono float. Runs alternate pairwise; medians.

usage (from build/release): transcribe_memory.py [runs] [hours]
"""
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

BUILD = os.getcwd()


def write_silent_wav(path, seconds, rate=48000, channels=2):
    data = int(seconds * rate) * channels * 2
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + data) + b"WAVEfmt " +
                struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * channels * 2, channels * 2, 16) + b"data" +
                struct.pack("<I", data))
        f.truncate(44 + data)


def run(command, env):
    """Wall time and peak resident bytes of one process."""
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(process.pid, 0)
    return time.monotonic() - start, usage.ru_maxrss * 1024


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    hours = float(sys.argv[2]) if len(sys.argv) > 2 else 2.0
    work = tempfile.mkdtemp(prefix="transcribe-memory-", dir=BUILD)
    try:
        models = os.path.join(work, "Models")
        os.makedirs(models)
        with open(os.path.join(models, "ggml-small.bin"), "wb") as f:
            f.write(b"not a model")
        audio = os.path.join(work, "long.wav")
        seconds = hours * 3600
        write_silent_wav(audio, seconds)
        result_bytes = int(seconds * 16000) * 4
        env = dict(os.environ, LORVAN_MODELS_DIR=models, XDG_DATA_HOME=os.path.join(work, "data"),
                   XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_STATE_HOME=os.path.join(work, "state"),
                   XDG_CACHE_HOME=os.path.join(work, "cache"))
        ours = [os.path.join(BUILD, "LorvanApp", "Miravo"), "--transcribe", audio]
        reference = ["ffmpeg", "-v", "quiet", "-nostdin", "-i", audio, "-ar", "16000", "-ac", "1", "-f", "f32le",
                     "-y", os.path.join(work, "out.f32")]
        times, ffmpeg_times, peaks, ratios = [], [], [], []
        for _ in range(runs):
            t, peak = run(ours, env)
            r, _ = run(reference, env)
            times.append(t)
            ffmpeg_times.append(r)
            peaks.append(peak)
            ratios.append(t / r)
        memory = statistics.median(peaks) / result_bytes
        print(f"{hours:g} h 48 kHz stereo: Miravo --transcribe load median {statistics.median(times):.2f}s, "
              f"peak {statistics.median(peaks) / 1e6:.0f} MB for a {result_bytes / 1e6:.0f} MB result; "
              f"ffmpeg to 16 kHz mono median {statistics.median(ffmpeg_times):.2f}s")
        print(f"transcribe-memory: {memory:.3f} peak memory to result size (goal <= 1.2), "
              f"{statistics.median(ratios):.3f} load time ratio to ffmpeg (goal <= 1.0)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
