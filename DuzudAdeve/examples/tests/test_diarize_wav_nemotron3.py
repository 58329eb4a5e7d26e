#!/usr/bin/python3
"""diarize-wav --diarizer nemotron3 as a new user runs it: local-hub serves the generated Nemotron 3 set,
REGISTRY_URL points at it and XDG_DATA_HOME at a scratch folder.

  test_diarize_wav_nemotron3.py DIARIZE_WAV LOCAL_HUB NEMOTRON3_MODELS TWO_VOICES
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import local_hub  # noqa: E402

DIARIZE, LOCAL_HUB, MODELS, VOICES = sys.argv[1:5]
REPOSITORY = "nemotron-3-diarization-coreml"
RTTM = os.path.join(VOICES, "two-voices.rttm")


def LocalHub():
    return local_hub.LocalHub(LOCAL_HUB, {REPOSITORY: os.path.join(MODELS, REPOSITORY)})


class DiarizeWavNemotron3(unittest.TestCase):
    def setUp(self):
        self.data = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.data)
        self.cache = os.path.join(self.data, "DuzudAdeve", "Models", "nemotron-3-diarization")

    def run_diarize(self, hub, diarizer, *args):
        env = {k: v for k, v in os.environ.items() if k not in ("CI", "MODEL_REGISTRY_URL")}
        env.update(REGISTRY_URL=hub.url, XDG_DATA_HOME=self.data)
        result = subprocess.run([DIARIZE, "--diarizer", diarizer, *args, os.path.join(VOICES, "two-voices.wav")],
                                capture_output=True, text=True, env=env, timeout=240)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def turns(self, stdout):
        return [line for line in stdout.splitlines() if line.startswith("S")]

    def cached(self):
        found = set()
        for folder, _, files in os.walk(self.cache):
            for name in files:
                found.add(os.path.relpath(os.path.join(folder, name), self.cache))
        return found

    def test_fetches_what_the_preset_needs_and_follows_the_voices(self):
        with LocalHub() as hub:
            first = self.run_diarize(hub, "nemotron3:fast", "--reference", RTTM, "--profile")
            counts = hub.close()
        self.assertGreater(int(counts["file requests"]), 0)
        self.assertEqual(self.cached(), {"monolithic/v2/Nemotron3Diarizer_fast.mlmodelc/model.onnx",
                                         "learnable_sil_emb.bin", ".duzudadeve-nemotron3-weights"})
        with open(os.path.join(self.cache, ".duzudadeve-nemotron3-weights")) as marker:
            self.assertEqual(marker.read(), "ga-2026-09-23\n")
        lines = first.stdout.splitlines()
        self.assertIn("speaker S1 is A", lines)
        self.assertIn("speaker S2 is B", lines)
        der = float(re.search(r"^DER ([0-9.]+)%", first.stdout, re.MULTILINE).group(1))
        self.assertLess(der, 5.0)
        self.assertTrue(any(line.startswith("profile: mel ") and "chunks, 0 skipped" in line for line in lines), lines)
        turns = self.turns(first.stdout)
        self.assertEqual({line.split("\t")[0] for line in turns}, {"S1", "S2"})

        # Streamed in 20-ms blocks: the same turns, nothing fetched.
        with LocalHub() as hub:
            streamed = self.run_diarize(hub, "nemotron3", "--stream-ms", "20")
            counts = hub.close()
        self.assertEqual(counts, {"file requests": "0", "listing requests": "0"})
        self.assertEqual(self.turns(streamed.stdout), turns)

        # A split int8 variant: its bundle and the projection, nothing else.
        with LocalHub() as hub:
            self.run_diarize(hub, "nemotron3:c128-split-int8")
        self.assertEqual(self.cached(), {"monolithic/v2/Nemotron3Diarizer_fast.mlmodelc/model.onnx",
                                         "split/Nemotron3Diarizer_c128_split_int8.mlmodelc/model.onnx",
                                         "pre_encode_proj_t.bin", "learnable_sil_emb.bin",
                                         ".duzudadeve-nemotron3-weights"})

        # Another release in the marker: the cache is replaced and fetched afresh.
        with open(os.path.join(self.cache, ".duzudadeve-nemotron3-weights"), "w") as marker:
            marker.write("ga-2025-01-01\n")
        with LocalHub() as hub:
            again = self.run_diarize(hub, "nemotron3:fast")
            counts = hub.close()
        self.assertGreater(int(counts["file requests"]), 0)
        self.assertEqual(self.cached(), {"monolithic/v2/Nemotron3Diarizer_fast.mlmodelc/model.onnx",
                                         "learnable_sil_emb.bin", ".duzudadeve-nemotron3-weights"})
        self.assertEqual(self.turns(again.stdout), turns)

    def test_refuses_what_it_does_not_know(self):
        for args in (["--diarizer", "nemotron3:Fast", "x.wav"], ["--diarizer", "nemotron3:fast-int8-int8", "x.wav"],
                     ["--diarizer", "nemotron3:", "x.wav"], ["--diarizer", "nemotron3", "--threshold", "high", "x.wav"],
                     ["--diarizer", "nemotron3", "--min-duration", "-1", "x.wav"]):
            result = subprocess.run([DIARIZE, *args], capture_output=True, text=True, timeout=60)
            self.assertEqual(result.returncode, 2, args)
            self.assertIn("usage:", result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
