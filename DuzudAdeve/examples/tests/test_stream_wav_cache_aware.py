#!/usr/bin/python3
"""stream-wav with the cache-aware engines as a new user runs it: local-hub serves the generated
end-of-utterance and Nemotron sets, REGISTRY_URL points at it and XDG_DATA_HOME at a scratch folder. A
tone-spelled sentence followed by the end-of-utterance tone and a pause is read back by every chunk size,
with growing partial transcripts, token times and (end of utterance) the end about 1.3 s after its tone;
a second run makes no request, appending the whole file before finishing gives the same text, and one
session runs an end-of-utterance engine for the microphone beside a Nemotron engine for the system audio.

  test_stream_wav_cache_aware.py STREAM_WAV LOCAL_HUB EOU_MODELS NEMOTRON_MODELS
"""
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import local_hub  # noqa: E402

STREAM_WAV, LOCAL_HUB, EOU, NEMOTRON = sys.argv[1:5]
SENTENCE = "the cat sat on a mat"
EOU_FRAME = 32  # 2.56 s: no window of any size holds a word beside it


def band_centre(band, bands=128, top=8000.0):
    """The centre of a band of the Slaney mel scale the package's front end uses."""
    step, start = 200.0 / 3, 1000.0
    log_step = math.log(6.4) / 27
    to_mel = lambda hz: start / step + math.log(hz / start) / log_step if hz >= start else hz / step  # noqa: E731
    to_hz = lambda m: start * math.exp(log_step * (m - start / step)) if m >= start / step else m * step  # noqa: E731
    return to_hz(to_mel(top) / (bands + 1) * (band + 1))


def write_sentence(path, bands_by_frame, seconds):
    samples = [0.0] * int(seconds * 16000)
    for frame, band in bands_by_frame:
        hz = band_centre(band)
        for i in range(1280):
            samples[frame * 1280 + i] = 0.5 * math.sin(2 * math.pi * hz * i / 16000)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(16000)
        out.writeframes(b"".join(struct.pack("<h", int(round(v * 32767))) for v in samples))


def tones(folder):
    with open(os.path.join(folder, "tones.json"), encoding="utf-8") as f:
        return json.load(f)


def LocalHub():
    return local_hub.LocalHub(LOCAL_HUB, {
        "parakeet-realtime-eou-120m-coreml": os.path.join(EOU, "parakeet-eou-streaming"),
        "nemotron-speech-streaming-en-0.6b-coreml": NEMOTRON})


class StreamWavCacheAware(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp()
        eou, nemotron = tones(EOU), tones(NEMOTRON)
        words = [(3 + 3 * k, eou["bands"][str(k)]) for k in range(6)]
        cls.eou_wav = os.path.join(cls.scratch, "eou.wav")
        write_sentence(cls.eou_wav, words + [(EOU_FRAME, eou["bands"]["1024"])], 6.0)
        ids = nemotron["ids"]
        cls.nemotron_wav = os.path.join(cls.scratch, "tones-en.wav")
        write_sentence(cls.nemotron_wav, [(3 + 3 * k, nemotron["bands"][str(ids[k])]) for k in range(6)], 3.0)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def setUp(self):
        self.data = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.data)

    def run_program(self, hub, *args):
        env = {k: v for k, v in os.environ.items() if k not in ("CI", "MODEL_REGISTRY_URL")}
        env.update(REGISTRY_URL=hub.url, XDG_DATA_HOME=self.data)
        result = subprocess.run([STREAM_WAV, *args], capture_output=True, text=True, env=env, timeout=280)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.splitlines()

    def check_stream(self, lines):
        partials = [line[len("[partial] "):] for line in lines if line.startswith("[partial] ")]
        self.assertTrue(partials)
        for before, after in zip(partials, partials[1:]):
            self.assertTrue(after.startswith(before), (before, after))
        self.assertIn("[final] " + SENTENCE, lines)
        return [line for line in lines if line.startswith("[tokens]")][0]

    def test_end_of_utterance_engines(self):
        # "eou-160ms" is the short name of "parakeet-eou-160ms".
        for engine in ("eou-160ms", "parakeet-eou-320ms", "parakeet-eou-1280ms"):
            with self.subTest(engine=engine):
                with LocalHub() as hub:
                    lines = self.run_program(hub, "--engine", engine, self.eou_wav)
                    counts = hub.close()
                self.assertEqual(int(counts["file requests"]), 4)  # three bundles and the vocabulary, once
                # The default base folder names the family folder, and the repository's folder names it again.
                size = engine.split("-")[-1]
                self.assertTrue(os.path.isfile(os.path.join(self.data, "DuzudAdeve", "Models", "parakeet-eou-streaming",
                                                            "parakeet-eou-streaming", size, "vocab.json")))
                tokens = self.check_stream(lines)
                times = [int(t) for t in re.findall(r"@(\d+)ms", tokens)]
                self.assertEqual(len(times), 6)
                for k, time in enumerate(times):
                    self.assertLessEqual(abs(time - (3 + 3 * k) * 80), 80)
                ends = [int(m) for line in lines for m in re.findall(r"^\[eou\] at (\d+) ms$", line)]
                self.assertEqual(len(ends), 1)
                if engine == "eou-160ms":
                    self.assertEqual(ends[0], EOU_FRAME * 80 + 80 + 1280)
                with LocalHub() as hub:
                    again = self.run_program(hub, "--engine", engine, "--no-process", self.eou_wav)
                    counts = hub.close()
                self.assertEqual(int(counts.get("file requests", 0)), 0)
                self.assertIn("[final] " + SENTENCE, again)

    def test_nemotron_engines(self):
        for engine in ("nemotron-560ms", "nemotron-1120ms", "nemotron-2240ms"):
            with self.subTest(engine=engine):
                with LocalHub() as hub:
                    paced = ["--realtime"] if engine == "nemotron-560ms" else []  # one paced run is enough
                    lines = self.run_program(hub, "--engine", engine, *paced, self.nemotron_wav)
                size = engine.split("-")[1]
                self.assertTrue(os.path.isfile(os.path.join(self.data, "DuzudAdeve", "Models", "nemotron-streaming",
                                                            size, "metadata.json")))
                tokens = self.check_stream(lines)
                starts = [float(t) for t in re.findall(r"@([0-9.]+)s", tokens)]
                self.assertEqual(len(starts), 6)
                for k, start in enumerate(starts):
                    self.assertLessEqual(abs(start - (3 + 3 * k) * 0.08), 0.081)
                self.assertIn("[engine] Nemotron 0.6B (" + engine.split("-")[1] + ")", lines)
                with LocalHub() as hub:
                    again = self.run_program(hub, "--engine", engine, "--no-process", self.nemotron_wav)
                self.assertIn("[final] " + SENTENCE, again)

    def test_two_sources_in_one_session(self):
        # The session makes the microphone's engine and the system audio's, each for its own source.
        with LocalHub() as hub:
            lines = self.run_program(hub, "--engine", "eou-160ms", "--second", self.nemotron_wav,
                                     "--second-engine", "nemotron-560ms", self.eou_wav)
        for source, engine in (("microphone", "Parakeet EOU"), ("system", "Nemotron 0.6B (560ms)")):
            with self.subTest(source=source):
                own = [line[len(source) + 3:] for line in lines if line.startswith("[" + source + "] ")]
                self.assertTrue(any(line.startswith("[engine] " + engine) for line in own), lines)
                self.check_stream(own)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
