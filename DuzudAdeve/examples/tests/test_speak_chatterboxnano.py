#!/usr/bin/python3
"""speak --engine chatterbox-nano as a new user runs it: local-hub serves the generated Nano repository,
REGISTRY_URL points at it and XDG_CACHE_HOME at a scratch folder. A sentence downloads the standard
bundles and the five side files, prints the timing line and writes 16-bit mono 24 kHz PCM of 960 samples
per token, three silence tokens included; the same command again gives an identical file and makes no
request; --capacity extended downloads its own bundles; a text too long for the 512
prompt positions fails with the text-too-long message.

  test_speak_chatterboxnano.py SPEAK LOCAL_HUB NANO_MODELS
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
SENTENCE = "Hello world."


def LocalHub():
    return local_hub.LocalHub(LOCAL_HUB, {"chatterbox-nano-coreml": os.path.join(MODELS, "chatterbox-nano-coreml")})


def probe(path):
    return subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                           "stream=codec_name,channels,sample_rate,duration_ts", "-of", "csv=p=0", path],
                          capture_output=True, text=True, check=True).stdout.strip().split(",")


class SpeakChatterboxNano(unittest.TestCase):
    def setUp(self):
        self.cache = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.cache)

    def speak(self, hub, *args, out="nano.wav"):
        env = {k: v for k, v in os.environ.items() if k not in ("CI", "MODEL_REGISTRY_URL")}
        env.update(REGISTRY_URL=hub.url, XDG_CACHE_HOME=self.cache, HOME=self.cache)
        path = os.path.join(self.cache, out)
        result = subprocess.run([SPEAK, "--engine", "chatterbox-nano", *args, "-o", path], capture_output=True,
                                text=True, env=env, timeout=240)
        return result, path

    def test_speaks_then_from_the_cache_in_both_capacities(self):
        with open(os.path.join(MODELS, "oracle.json"), encoding="utf-8") as f:
            tokens = len(json.load(f)["sentences"][SENTENCE]) + 3
        with LocalHub() as hub:
            result, out = self.speak(hub, "--seed", "1", SENTENCE)
            self.assertGreater(int(hub.close()["file requests"]), 0)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout, r"Synthesized [0-9.]+s \(%d tokens\): prefill \d+ms, decode [0-9.]+ms/token, "
                                        r"flow \d+ms, vocoder \d+ms" % tokens)
        self.assertEqual(probe(out), ["pcm_s16le", "24000", "1", str(960 * tokens)])
        with open(out, "rb") as f:
            first = f.read()

        with LocalHub() as hub:
            again, second = self.speak(hub, "--seed", "1", SENTENCE, out="again.wav")
            self.assertEqual(int(hub.close()["file requests"]), 0)
        self.assertEqual(again.returncode, 0, again.stderr)
        with open(second, "rb") as f:
            self.assertEqual(f.read(), first)

        with LocalHub() as hub:
            extended, path = self.speak(hub, "--capacity", "extended", "--seed", "2", SENTENCE, out="extended.wav")
            self.assertGreater(int(hub.close()["file requests"]), 0)  # the extended flow and vocoder
        self.assertEqual(extended.returncode, 0, extended.stderr)
        self.assertEqual(probe(path), ["pcm_s16le", "24000", "1", str(960 * tokens)])

        # Too long for one prefill: spoken in pieces cut at its blanks; with no blank, the engine's refusal.
        with LocalHub() as hub:
            long, _ = self.speak(hub, "hello " * 500, out="long.wav")
            refused, _ = self.speak(hub, "hello" * 500, out="whole.wav")
        self.assertEqual(long.returncode, 0, long.stderr)
        self.assertGreater(long.stdout.count("piece: "), 1)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("BPE tokens but the usable budget is 477", refused.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
