#!/usr/bin/python3
"""diarize-wav --diarizer chunked and embed-speaker as a new user runs them: local-hub serves the generated
chunked-diarizer and CAM++ sets, REGISTRY_URL points at it and XDG_DATA_HOME at a scratch folder; the first
run downloads, the second makes no request.

  test_speaker_examples.py DIARIZE_WAV EMBED_SPEAKER LOCAL_HUB CHUNKED_MODELS CAMPPLUS_MODELS TWO_VOICES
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

DIARIZE, EMBED, LOCAL_HUB, CHUNKED, CAMPPLUS, VOICES = sys.argv[1:7]
STEP = 0.016875


def LocalHub():
    return local_hub.LocalHub(LOCAL_HUB, {
        "speaker-diarization-coreml": os.path.join(CHUNKED, "speaker-diarization-coreml"),
        "campplus-coreml": os.path.join(CAMPPLUS, "campplus-coreml"),
    })


def voice(name):
    return os.path.join(VOICES, name)


class SpeakerExamples(unittest.TestCase):
    def setUp(self):
        self.data = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.data)

    def run_program(self, hub, args):
        env = {k: v for k, v in os.environ.items() if k not in ("CI", "MODEL_REGISTRY_URL")}
        env.update(REGISTRY_URL=hub.url, XDG_DATA_HOME=self.data)
        result = subprocess.run(args, capture_output=True, text=True, env=env, timeout=240)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def diarize(self, hub, *args):
        result = self.run_program(hub, [DIARIZE, "--diarizer", "chunked", "--reference", voice("two-voices.rttm"),
                                        *args, voice("two-voices.wav")])
        segments = []
        for line in result.stdout.splitlines():
            fields = line.split("\t")
            if len(fields) == 4 and fields[3].startswith("activity "):
                segments.append((fields[0], float(fields[1]), float(fields[2])))
        der = re.search(r"^DER ([0-9.]+)%", result.stdout, re.MULTILINE)
        self.assertIsNotNone(der, result.stdout)
        return result, segments, float(der.group(1))

    def test_diarize_wav_chunked(self):
        with LocalHub() as hub:
            first, segments, der = self.diarize(hub)
            counts = hub.close()
        self.assertIn("downloading", first.stderr)
        self.assertGreater(int(counts["file requests"]), 0)
        folder = os.path.join(self.data, "DuzudAdeve", "Models", "speaker-diarization")
        for bundle in ("pyannote_segmentation.mlmodelc", "wespeaker_v2.mlmodelc"):
            self.assertTrue(os.path.exists(os.path.join(folder, bundle, "model.onnx")), bundle)
        self.assertEqual({s for s, _, _ in segments}, {"1", "2"})
        self.assertLess(der, 5.0)
        self.assertIn("speaker 1 is A", first.stdout.splitlines())
        self.assertIn("speaker 2 is B", first.stdout.splitlines())

        with LocalHub() as hub:
            _, blocks, block_der = self.diarize(hub, "--block-seconds", "30")
            _, known, known_der = self.diarize(hub, "--known", "Bea=" + voice("voice-b.wav"))
            counts = hub.close()
        self.assertEqual(int(counts.get("file requests", 0)), 0)  # present: no request
        self.assertEqual({s for s, _, _ in blocks}, {"1", "2"})
        self.assertLess(block_der, 5.0)
        self.assertEqual({s for s, _, _ in known}, {"1", "Bea"})
        self.assertLess(known_der, 5.0)
        # Voice B's turns are "Bea" where they were "2".
        self.assertEqual([(s == "2", a, b) for s, a, b in segments], [(s == "Bea", a, b) for s, a, b in known])

    def test_embed_speaker(self):
        files = [voice("voice-a.wav"), voice("voice-a-2.wav"), voice("voice-b.wav")]
        with LocalHub() as hub:
            first = self.run_program(hub, [EMBED, *files])
            second = self.run_program(hub, [EMBED, *files])
            counts = hub.close()
        self.assertTrue(os.path.exists(os.path.join(self.data, "DuzudAdeve", "Models", "campplus",
                                                    "CamPlusPlus.mlmodelc", "model.onnx")))
        self.assertEqual(int(counts["file requests"]), 2)  # the first run's two bundles only
        self.assertEqual(first.stdout, second.stdout)
        table = {}
        for line in first.stdout.splitlines():
            a, b, similarity = line.split("\t")
            table[(os.path.basename(a), os.path.basename(b))] = float(similarity)
        self.assertEqual(len(table), 3)
        self.assertGreater(table[("voice-a.wav", "voice-a-2.wav")], 0.99)
        self.assertLess(table[("voice-a.wav", "voice-b.wav")], 0.3)
        self.assertLess(table[("voice-a-2.wav", "voice-b.wav")], 0.3)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
