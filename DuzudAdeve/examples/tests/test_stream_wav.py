#!/usr/bin/python3
"""stream-wav and vad-segments as a new user runs them: local-hub serves the generated Parakeet v3 and voice
activity detector sets, REGISTRY_URL points at it and XDG_DATA_HOME at a scratch folder.

  test_stream_wav.py STREAM_WAV VAD_SEGMENTS LOCAL_HUB GENERATED_SPEECH PARAKEET_MODELS VAD_MODELS

The generated speech is written by generated-speech; the generated Parakeet model reads fixed places of
each 80-ms frame, so the windows are kept on frame boundaries with a 10.88-s chunk (the standard 11-s chunk
starts every other window half a frame in, which only that model minds).
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import local_hub  # noqa: E402

STREAM, SEGMENTS, LOCAL_HUB, GENERATE, PARAKEET, VAD = sys.argv[1:7]
SETS = {
    "parakeet-tdt-0.6b-v3-coreml": os.path.join(PARAKEET, "parakeet-tdt-0.6b-v3"),
    "silero-vad-coreml": os.path.join(VAD, "silero-vad-coreml"),
    "fsmn-vad-coreml": os.path.join(VAD, "fsmn-vad-coreml"),
}


def LocalHub():
    return local_hub.LocalHub(LOCAL_HUB, SETS)


class StreamWav(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        for seconds in (40, 30):
            subprocess.run([GENERATE, os.path.join(cls.folder, f"speech-{seconds}s.wav"), str(seconds),
                            str(seconds)], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def setUp(self):
        self.data = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.data)

    def run_program(self, hub, *args):
        env = {k: v for k, v in os.environ.items() if k not in ("CI", "MODEL_REGISTRY_URL")}
        env.update(REGISTRY_URL=hub.url, XDG_DATA_HOME=self.data)
        result = subprocess.run(list(args), capture_output=True, text=True, env=env, timeout=400)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_one_stream_with_speech_events_updates_and_the_offline_text(self):
        with LocalHub() as hub:
            out = self.run_program(hub, STREAM, "--engine", "sliding-window", "--vad", "--chunk-seconds", "10.88",
                                   "--compare-offline", os.path.join(self.folder, "speech-40s.wav"))
        starts = re.findall(r"^\[vad\] speech start at ([0-9.]+) s$", out, re.MULTILINE)
        ends = re.findall(r"^\[vad\] speech end at ([0-9.]+) s$", out, re.MULTILINE)
        self.assertGreater(len(starts), 0, out)
        self.assertEqual(len(starts), len(ends), out)
        self.assertTrue(all(float(s) < float(e) for s, e in zip(starts, ends)), out)
        updates = re.findall(r"^\[microphone\] (volatile|confirmed) ([0-9.]+): (.*)$", out, re.MULTILINE)
        self.assertEqual(len(updates), 4, out)  # three windows while streaming, one at the end
        self.assertEqual(updates[0][0], "confirmed")  # 13 s heard and confident
        self.assertRegex(out, r"\|\s+\S+@[0-9]+\.[0-9]{2}")  # token times on the stream
        final = re.search(r"^\[microphone\] final: (.*)$", out, re.MULTILINE).group(1)
        offline = re.search(r"^\[offline\] (.*)$", out, re.MULTILINE).group(1)
        self.assertTrue(final)
        self.assertEqual(final, offline)

    def test_two_sources_share_one_model_download(self):
        with LocalHub() as hub:
            out = self.run_program(hub, STREAM, "--chunk-seconds", "10.88", "--second",
                                   os.path.join(self.folder, "speech-30s.wav"), os.path.join(self.folder, "speech-40s.wav"))
            counts = hub.close()
        self.assertEqual(int(counts["file requests"]), 5)  # four bundles and the vocabulary, once
        microphone = re.search(r"^\[microphone\] final: (.+)$", out, re.MULTILINE)
        system = re.search(r"^\[system\] final: (.+)$", out, re.MULTILINE)
        self.assertTrue(microphone and system, out)
        self.assertNotEqual(microphone.group(1), system.group(1))
        self.assertIn("[system] ", out)

    def test_a_vocabulary_needs_its_file(self):
        # Boosted windows are tried with the sets that hold a term, in test_boost_vocabulary.py.
        result = subprocess.run([STREAM, "x.wav", "--vocabulary"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 2)

    def test_vad_segments_find_the_sentences(self):
        with open(os.path.join(VAD, "sentences.json")) as f:
            groups = json.load(f)["groups"]
        for detector in ("silero", "fsmn"):
            with LocalHub() as hub:
                out = self.run_program(hub, SEGMENTS, "--detector", detector, os.path.join(VAD, "sentences.wav"))
            segments = re.findall(r"^segment [0-9]+: ([0-9.]+) s - ([0-9.]+) s$", out, re.MULTILINE)
            self.assertEqual(len(segments), len(groups), f"{detector}: {out}")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
