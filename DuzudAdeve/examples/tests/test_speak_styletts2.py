#!/usr/bin/python3
"""speak --engine styletts2 as a new user runs it: local-hub serves the generated StyleTTS2 and Kokoro
repositories, REGISTRY_URL points at it and XDG_CACHE_HOME at a scratch folder, and the reference is an espeak-ng
recording. The first run fetches the eight default models, the G2P files and the lexicon, prints the phonemes and
one chunk with its token and frame counts, and writes a WAV that ffprobe reads as 16-bit mono 24 kHz PCM; the same
command again gives the same file without a request; a text of 400 characters goes in several chunks and fetches
its bucket; --ipa with more than 256 ids fails with the bucket text.

  test_speak_styletts2.py SPEAK LOCAL_HUB STYLETTS2_MODELS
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
from speak_output import printed, probe  # noqa: E402

SPEAK, LOCAL_HUB, MODELS = sys.argv[1:4]
TEXT = "The NASA launch is at dawn, isn't it?"


def LocalHub():
    return local_hub.LocalHub(LOCAL_HUB, {"StyleTTS-2-coreml": os.path.join(MODELS, "StyleTTS-2-coreml"),
                                          "kokoro-82m-coreml": os.path.join(MODELS, "kokoro-82m-coreml")})


class SpeakStyleTTS2(unittest.TestCase):
    def setUp(self):
        self.cache = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.cache)
        self.reference = os.path.join(self.cache, "ref.wav")
        subprocess.run(["espeak-ng", "-w", self.reference, "My voice sounds like this."], check=True)
        self.repo = os.path.join(self.cache, "duzudadeve", "Models", "styletts2")

    def speak(self, hub, *args, out="s2.wav"):
        env = {k: v for k, v in os.environ.items() if k not in ("CI", "MODEL_REGISTRY_URL")}
        env.update(REGISTRY_URL=hub.url, XDG_CACHE_HOME=self.cache, HOME=self.cache)
        self.out = os.path.join(self.cache, out)
        return subprocess.run([SPEAK, "--engine", "styletts2", "--reference", self.reference, *args, "-o", self.out],
                              capture_output=True, text=True, env=env, timeout=120)

    def test_new_user(self):
        with LocalHub() as hub:
            first = self.speak(hub, "--seed", "4", TEXT)
            counts = hub.close()
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertGreater(int(counts["file requests"]), 0)
        lines = printed(first.stdout)
        self.assertIn("\u02c8", lines["phonemes"])
        self.assertEqual(lines["chunks"], "1")
        self.assertRegex(lines["chunk 1"], r"^\d+ tokens, \d+ frames$")
        self.assertEqual(probe(self.out)[:3], ["pcm_s16le", "24000", "1"])
        self.assertEqual(sorted(n for n in os.listdir(self.repo) if "_t" in n.replace("_text", "")), [])
        kokoro = os.path.join(self.cache, "duzudadeve", "Models", "kokoro")
        self.assertTrue(os.path.exists(os.path.join(kokoro, "us_lexicon_cache.json")))
        with open(self.out, "rb") as f:
            audio = f.read()

        with LocalHub() as hub:
            again = self.speak(hub, "--seed", "4", TEXT, out="again.wav")
            self.assertEqual(int(hub.close()["file requests"]), 0)
        self.assertEqual(again.returncode, 0, again.stderr)
        with open(self.out, "rb") as f:
            self.assertEqual(f.read(), audio)

        long_text = " ".join(["Hello there, my friend, the launch is at dawn."] * 9)[:400]
        with LocalHub() as hub:
            long = self.speak(hub, "--seed", "4", long_text)
            self.assertGreater(int(hub.close()["file requests"]), 0)
        self.assertEqual(long.returncode, 0, long.stderr)
        self.assertGreater(int(printed(long.stdout)["chunks"]), 1)
        buckets = sorted(n for n in os.listdir(self.repo) if re.search(r"_t\d+\.mlmodelc$", n))
        self.assertTrue(buckets)

        # Phonemes beyond the largest bucket are spoken in pieces cut at their blanks; with no blank to cut
        # at, the engine's own refusal stays.
        with LocalHub() as hub:
            split = self.speak(hub, "--ipa", "h\u0259l\u02c8o\u028a " * 60)
            refused = self.speak(hub, "--ipa", "h\u0259l\u02c8o\u028a" * 60)
        self.assertEqual(split.returncode, 0, split.stderr)
        self.assertGreater(split.stdout.count("piece: "), 1)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("No StyleTTS2 token-axis bucket fits", refused.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
