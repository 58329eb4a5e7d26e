#!/usr/bin/python3
"""speak --engine neutts as a new user runs it: local-hub serves the generated NeuTTS repository,
REGISTRY_URL points at it and XDG_CACHE_HOME at a scratch folder. Paul, happy, downloads the three
bundles, the tokenizer and the four speaker references, prints the timing line and writes 16-bit mono
24 kHz PCM of 480 samples per code; the same command again gives an identical file and makes no request;
--speaker bob fails with the unknown-speaker text and --emotion Happy with the list of seven.

  test_speak_neutts.py SPEAK LOCAL_HUB NEUTTS_MODELS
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

SPEAK, LOCAL_HUB, MODELS = sys.argv[1:4]
SENTENCE = "I can't believe it worked!"


def LocalHub():
    return local_hub.LocalHub(LOCAL_HUB, {"neutts-2e-coreml": os.path.join(MODELS, "neutts-2e-coreml")})


def probe(path):
    return subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                           "stream=codec_name,channels,sample_rate,duration_ts", "-of", "csv=p=0", path],
                          capture_output=True, text=True, check=True).stdout.strip().split(",")


class SpeakNeuTTS(unittest.TestCase):
    def setUp(self):
        self.cache = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.cache)

    def speak(self, hub, *args, out="neu.wav"):
        env = {k: v for k, v in os.environ.items() if k not in ("CI", "MODEL_REGISTRY_URL")}
        env.update(REGISTRY_URL=hub.url, XDG_CACHE_HOME=self.cache, HOME=self.cache)
        path = os.path.join(self.cache, out)
        result = subprocess.run([SPEAK, "--engine", "neutts", *args, "-o", path], capture_output=True, text=True,
                                env=env, timeout=240)
        return result, path

    def test_speaks_then_from_the_cache(self):
        with LocalHub() as hub:
            result, out = self.speak(hub, "--speaker", "paul", "--emotion", "happy", "--seed", "1", SENTENCE)
            self.assertGreater(int(hub.close()["file requests"]), 0)
        self.assertEqual(result.returncode, 0, result.stderr)
        timing = re.search(r"Synthesized [0-9.]+s \((\d+) codes\): prefill \d+ms, decode [0-9.]+ms/token, codec \d+ms",
                           result.stdout)
        self.assertIsNotNone(timing, result.stdout)
        self.assertEqual(probe(out), ["pcm_s16le", "24000", "1", str(480 * int(timing.group(1)))])
        with open(out, "rb") as f:
            first = f.read()

        with LocalHub() as hub:
            again, second = self.speak(hub, "--speaker", "paul", "--emotion", "happy", "--seed", "1", SENTENCE,
                                       out="again.wav")
            self.assertEqual(int(hub.close()["file requests"]), 0)
        self.assertEqual(again.returncode, 0, again.stderr)
        with open(second, "rb") as f:
            self.assertEqual(f.read(), first)

        with LocalHub() as hub:
            bob, _ = self.speak(hub, "--speaker", "bob", SENTENCE, out="bob.wav")
            happy, _ = self.speak(hub, "--emotion", "Happy", SENTENCE, out="happy.wav")
        self.assertEqual(bob.returncode, 1)
        self.assertIn("Unknown speaker 'bob'. Available: emily, paul, sophie, steven", bob.stderr)
        self.assertEqual(happy.returncode, 1)
        self.assertIn("Unknown emotion 'Happy'. Available: angry, disgusted, fearful, happy, neutral, sad, surprised",
                      happy.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
