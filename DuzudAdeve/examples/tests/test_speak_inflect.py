#!/usr/bin/python3
"""speak --engine inflect as a new user runs it: local-hub serves the generated Inflect repository and the Kokoro
repository's G2P files and lexicon, REGISTRY_URL points at it and XDG_CACHE_HOME at a scratch folder. The first run
on nano fetches the encoder and its eight bucket synthesizers, the G2P files and the lexicon, prints the phonemes and
the chunk's frame total and bucket, and writes a WAV that ffprobe reads as 16-bit mono 24 kHz PCM with 256 samples a
frame; the same command gives the same file without a request; a paragraph prints several chunks with the pause
its last punctuation chooses; --variant micro speaks the same frames; --ipa skips the phonemizer.

  test_speak_inflect.py SPEAK LOCAL_HUB INFLECT_MODELS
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
TEXT = "Is it ready? Yes, it is."


def LocalHub():
    return local_hub.LocalHub(LOCAL_HUB, {"inflect-v2-coreml": os.path.join(MODELS, "inflect-v2-coreml"),
                                          "kokoro-82m-coreml": os.path.join(MODELS, "kokoro-82m-coreml")})


class SpeakInflect(unittest.TestCase):
    def setUp(self):
        self.cache = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.cache)

    def speak(self, hub, *args, out="inf.wav"):
        env = {k: v for k, v in os.environ.items() if k not in ("CI", "MODEL_REGISTRY_URL")}
        env.update(REGISTRY_URL=hub.url, XDG_CACHE_HOME=self.cache, HOME=self.cache)
        self.out = os.path.join(self.cache, out)
        return subprocess.run([SPEAK, "--engine", "inflect", *args, "-o", self.out], capture_output=True, text=True,
                              env=env, timeout=120)

    def test_new_user(self):
        with LocalHub() as hub:
            first = self.speak(hub, "--variant", "nano", "--seed", "9", TEXT)
            self.assertGreater(int(hub.close()["file requests"]), 0)
        self.assertEqual(first.returncode, 0, first.stderr)
        lines = printed(first.stdout)
        self.assertIn("\u02c8", lines["phonemes"])
        match = re.match(r"^(\d+) frames, bucket (\d+)$", lines["chunk 1"])
        self.assertTrue(match, lines["chunk 1"])
        codec, rate, channels, samples = probe(self.out)
        self.assertEqual([codec, rate, channels], ["pcm_s16le", "24000", "1"])
        self.assertEqual(int(samples), int(match.group(1)) * 256)
        nano = os.path.join(self.cache, "duzudadeve", "Models", "inflect-v2-coreml", "nano")
        self.assertEqual(len([n for n in os.listdir(nano) if n.startswith("synthesizer_f")]), 8)
        with open(self.out, "rb") as f:
            audio = f.read()

        with LocalHub() as hub:
            again = self.speak(hub, "--variant", "nano", "--seed", "9", TEXT, out="again.wav")
            self.assertEqual(int(hub.close()["file requests"]), 0)
        self.assertEqual(again.returncode, 0, again.stderr)
        with open(self.out, "rb") as f:
            self.assertEqual(f.read(), audio)

        paragraph = " ".join(["Is the morning train ready to leave the station?",
                              "The conductor said yes, and the people found their seats."] * 3)
        with LocalHub() as hub:
            long = self.speak(hub, "--variant", "nano", "--seed", "9", paragraph)
        self.assertEqual(long.returncode, 0, long.stderr)
        pauses = [line.split(": ", 1)[1] for line in long.stdout.splitlines() if line.startswith("pause: ")]
        self.assertTrue(pauses)
        for pause in pauses:
            self.assertIn(pause, ["6720 samples (280 ms)", "5280 samples (220 ms)", "2160 samples (90 ms)",
                                  "1920 samples (80 ms)"])

        with LocalHub() as hub:
            micro = self.speak(hub, "--variant", "micro", "--seed", "9", TEXT)
        self.assertEqual(micro.returncode, 0, micro.stderr)
        self.assertEqual(printed(micro.stdout)["chunk 1"], lines["chunk 1"])

        with LocalHub() as hub:
            ipa = self.speak(hub, "--variant", "nano", "--ipa", "h\u0259l\u02c8o\u028a")
        self.assertEqual(ipa.returncode, 0, ipa.stderr)
        self.assertEqual(printed(ipa.stdout)["phonemes"], "h\u0259l\u02c8o\u028a")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
