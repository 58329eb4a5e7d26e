#!/usr/bin/python3
"""speak --engine supertonic3 as a new user runs it: local-hub serves the generated Supertonic 3 repository,
REGISTRY_URL points at it and XDG_CACHE_HOME at a scratch folder. The first run fetches the shared models, the
int4 buckets and the one voice asked for, prints the chunks with their durations and writes a WAV that ffprobe
reads as 16-bit mono 44.1 kHz PCM; another estimator fetches only itself; a second run makes no request; an
unsupported language lists the 32 codes.

  test_speak_supertonic3.py SPEAK LOCAL_HUB SUPERTONIC3_MODELS
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import local_hub  # noqa: E402

SPEAK, LOCAL_HUB, MODELS = sys.argv[1:4]
TEXT = "Dr. Smith arrived. He left at noon, after lunch."


def LocalHub():
    return local_hub.LocalHub(LOCAL_HUB, {"supertonic-3-coreml": os.path.join(MODELS, "supertonic-3-coreml")})


def probe(path):
    return subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                           "stream=codec_name,sample_rate,channels", "-of", "csv=p=0", path],
                          capture_output=True, text=True, check=True).stdout.strip()


def printed(stdout):
    return dict(line.split(": ", 1) for line in stdout.splitlines() if ": " in line)


class SpeakSupertonic3(unittest.TestCase):
    def setUp(self):
        self.cache = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.cache)
        self.repo = os.path.join(self.cache, "duzudadeve", "Models", "supertonic-3")

    def speak(self, hub, *args):
        env = {k: v for k, v in os.environ.items() if k not in ("CI", "MODEL_REGISTRY_URL")}
        env.update(REGISTRY_URL=hub.url, XDG_CACHE_HOME=self.cache, HOME=self.cache)
        self.out = os.path.join(self.cache, "st.wav")
        return subprocess.run([SPEAK, "--engine", "supertonic3", *args, "-o", self.out], capture_output=True,
                              text=True, env=env, timeout=120)

    def test_new_user(self):
        with LocalHub() as hub:
            first = self.speak(hub, "--language", "en", "--voice", "F2", TEXT)
            counts = hub.close()
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertGreater(int(counts["file requests"]), 0)
        lines = printed(first.stdout)
        self.assertEqual(lines["voice"], "F2")
        self.assertRegex(lines["chunk 1"], r"^" + TEXT.replace(".", r"\.") + r" \(\d+\.\d\d s\)$")
        self.assertEqual(probe(self.out), "pcm_s16le,44100,1")
        self.assertEqual(sorted(os.listdir(os.path.join(self.repo, "voice_styles"))), ["F2.json"])
        variants = sorted(os.listdir(os.path.join(self.repo, "VectorEstimatorVariants")))
        self.assertEqual(variants, ["VectorEstimator_L128_int4.mlmodelc", "VectorEstimator_L256_int4.mlmodelc",
                                    "VectorEstimator_L512_int4.mlmodelc"])
        self.assertFalse(os.path.exists(os.path.join(self.repo, "VectorEstimator.mlmodelc")))

        with LocalHub() as hub:
            again = self.speak(hub, "--language", "en", "--voice", "F2", TEXT)
            self.assertEqual(int(hub.close()["file requests"]), 0)
        self.assertEqual(printed(again.stdout)["chunk 1"], lines["chunk 1"])

        with LocalHub() as hub:
            flexible = self.speak(hub, "--estimator", "dyn-int8", "--voice", "F2", "--steps", "2", TEXT)
        self.assertEqual(flexible.returncode, 0, flexible.stderr)
        self.assertEqual(printed(flexible.stdout)["chunk 1"], lines["chunk 1"])
        self.assertIn("VectorEstimator_int8.mlmodelc", os.listdir(os.path.join(self.repo, "VectorEstimatorVariants")))

        with LocalHub() as hub:
            refused = self.speak(hub, "--language", "zh", TEXT)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("Supertonic3 unsupported language 'zh'. Available: en, ko, ja, ar, bg, cs, da, de, el, es, et, "
                      "fi, fr, hi, hr, hu, id, it, lt, lv, nl, pl, pt, ro, ru, sk, sl, sv, tr, uk, vi, na", refused.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
