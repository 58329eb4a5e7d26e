#!/usr/bin/python3
"""speak --engine chatterbox as a new user runs it: local-hub serves the generated Chatterbox repository,
REGISTRY_URL points at it and XDG_CACHE_HOME at a scratch folder. A French sentence downloads the four
bundles and then the three side files, prints the timing line and writes 16-bit mono 24 kHz PCM of 960
samples per token; the same command again gives an identical file and makes no request; --language zh
fails listing the 18 codes; a deleted tables file is fetched alone on the next run.

  test_speak_chatterbox.py SPEAK LOCAL_HUB CHATTERBOX_MODELS
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import local_hub  # noqa: E402

SPEAK, LOCAL_HUB, MODELS = sys.argv[1:4]
SENTENCE = "Bonjour, comment allez-vous ?"


def LocalHub():
    return local_hub.LocalHub(LOCAL_HUB, {"chatterbox-multilingual-coreml":
                                          os.path.join(MODELS, "chatterbox-multilingual-coreml")})


def probe(path):
    return subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                           "stream=codec_name,channels,sample_rate,duration_ts", "-of", "csv=p=0", path],
                          capture_output=True, text=True, check=True).stdout.strip().split(",")


class SpeakChatterbox(unittest.TestCase):
    def setUp(self):
        self.cache = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.cache)
        self.repo = os.path.join(self.cache, "duzudadeve", "Models", "chatterbox-multilingual")

    def speak(self, hub, *args, out="fr.wav"):
        env = {k: v for k, v in os.environ.items() if k not in ("CI", "MODEL_REGISTRY_URL")}
        env.update(REGISTRY_URL=hub.url, XDG_CACHE_HOME=self.cache, HOME=self.cache)
        path = os.path.join(self.cache, out)
        result = subprocess.run([SPEAK, "--engine", "chatterbox", *args, "-o", path], capture_output=True, text=True,
                                env=env, timeout=240)
        return result, path

    def test_speaks_french_then_from_the_cache(self):
        with open(os.path.join(MODELS, "oracle.json"), encoding="utf-8") as f:
            tokens = len(json.load(f)["sentences"][SENTENCE.lower()])
        with LocalHub() as hub:
            result, out = self.speak(hub, "--language", "fr", "--seed", "5", SENTENCE)
            self.assertGreater(int(hub.close()["file requests"]), 0)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout + result.stderr,
                         r"Synthesized [0-9.]+s \(%d tokens\): prefill \d+ms, decode [0-9.]+ms/token, flow \d+ms, "
                         r"vocoder \d+ms" % tokens)
        self.assertEqual(probe(out), ["pcm_s16le", "24000", "1", str(960 * tokens)])
        with open(out, "rb") as f:
            first = f.read()

        with LocalHub() as hub:
            again, second = self.speak(hub, "--language", "fr", "--seed", "5", SENTENCE, out="again.wav")
            self.assertEqual(int(hub.close()["file requests"]), 0)
        self.assertEqual(again.returncode, 0, again.stderr)
        with open(second, "rb") as f:
            self.assertEqual(f.read(), first)

        with LocalHub() as hub:
            refused, _ = self.speak(hub, "--language", "zh", SENTENCE, out="zh.wav")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("Supported: ar, da, de, el, en, es, fi, fr, hi, it, ms, nl, no, pl, pt, sv, sw, tr",
                      refused.stderr)

        os.remove(os.path.join(self.repo, "tables", "tables.safetensors"))
        with LocalHub() as hub:
            fetched, _ = self.speak(hub, "--language", "fr", SENTENCE, out="after.wav")
            counts = hub.close()
        self.assertEqual(fetched.returncode, 0, fetched.stderr)
        self.assertEqual(int(counts["file requests"]), 1)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
