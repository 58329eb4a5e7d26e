#!/usr/bin/python3
"""speak as a new user runs it: local-hub serves the generated Kokoro repository, REGISTRY_URL points at it
and XDG_CACHE_HOME at a scratch folder. Each variant speaks into a WAV that ffprobe reads as 16-bit mono
24 kHz PCM of 600 samples per printed frame; a second run makes no request; a legacy bundle is replaced.

  test_speak.py SPEAK LOCAL_HUB KOKORO_MODELS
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

SPEAK, LOCAL_HUB, KOKORO = sys.argv[1:4]


def LocalHub():
    return local_hub.LocalHub(LOCAL_HUB, {"kokoro-82m-coreml": os.path.join(KOKORO, "kokoro-82m-coreml")})



class SpeakKokoro(unittest.TestCase):
    def setUp(self):
        self.cache = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.cache)
        self.models = os.path.join(self.cache, "duzudadeve", "Models")

    def speak(self, hub, *args, ok=True):
        env = {k: v for k, v in os.environ.items() if k not in ("CI", "MODEL_REGISTRY_URL")}
        env.update(REGISTRY_URL=hub.url, XDG_CACHE_HOME=self.cache, HOME=self.cache)
        out = os.path.join(self.cache, "out.wav")
        result = subprocess.run([SPEAK, "--engine", "kokoro", *args, "-o", out], capture_output=True, text=True,
                                env=env, timeout=280)
        if ok:
            self.assertEqual(result.returncode, 0, result.stderr)
            lines = printed(result.stdout)
            self.assertEqual(probe(out), ["pcm_s16le", "24000", "1", str(int(lines["frames"]) * 600)])
            for stage in ("albert", "postAlbert", "alignment", "prosody", "noise", "vocoder", "tail"):
                self.assertTrue(lines[stage].endswith(" ms"), stage)
        return result

    def test_english(self):
        with LocalHub() as hub:
            first = self.speak(hub, "Hello, world. We meet at 10:30.")
            counts = hub.close()
        self.assertIn("downloading kokoro:", first.stderr)
        # The progress line ends at 100 % once the engine is ready.
        self.assertEqual(re.findall(r"downloading kokoro: +(\d+)%", first.stderr)[-1], "100")
        self.assertGreater(int(counts["file requests"]), 0)
        self.assertTrue(os.path.isdir(os.path.join(self.models, "kokoro-82m-coreml", "ANE", "KokoroAlbert.mlmodelc")))
        lines = printed(first.stdout)
        self.assertEqual(lines["normalized"], "Hello, world. We meet at ten thirty.")
        self.assertEqual(len(lines["durations"].split()), len(lines["phonemes"]) + 2)
        with LocalHub() as hub:
            self.speak(hub, "Hello, world.")
            self.assertEqual(int(hub.close()["file requests"]), 0)
        # A legacy albert bundle is replaced from the hub on the next run, which speaks as before.
        shutil.copy(os.path.join(KOKORO, "legacy", "KokoroAlbert.mlmodelc", "model.onnx"),
                    os.path.join(self.models, "kokoro-82m-coreml", "ANE", "KokoroAlbert.mlmodelc", "model.onnx"))
        with LocalHub() as hub:
            again = self.speak(hub, "Hello, world. We meet at 10:30.")
        self.assertIn("KokoroAlbert.mlmodelc", again.stderr)
        self.assertEqual(printed(again.stdout)["durations"], lines["durations"])

    def test_spanish(self):
        with LocalHub() as hub:
            lines = printed(self.speak(hub, "--variant", "spanish", "\u00bfQu\u00e9 hora es?").stdout)
        self.assertIn("normalized", lines)
        self.assertTrue(lines["phonemes"])

    def test_french(self):
        with LocalHub() as hub:
            lines = printed(self.speak(hub, "--variant", "french", "Bonjour mes amis.").stdout)
        self.assertTrue(lines["phonemes"])

    def test_japanese_ipa_passes_unchanged(self):
        with LocalHub() as hub:
            lines = printed(self.speak(hub, "--variant", "japanese", "konnit\u0255iwa").stdout)
        self.assertEqual(lines["phonemes"], "konnit\u0255iwa")
        self.assertNotIn("normalized", lines)

    def test_japanese_text_goes_through_the_phonemizer(self):
        with LocalHub() as hub:
            lines = printed(self.speak(hub, "--variant", "japanese", "\u5b66\u6821\u3078\u884c\u304d\u307e\u3059\u3002").stdout)
        self.assertEqual(lines["phonemes"], "\u0261a\u0294ko\u02d0e ik\u02b2i mas\u0268.")
        self.assertIn("normalized", lines)

    def test_mandarin_without_han_passes_as_phonemes(self):
        with LocalHub() as hub:
            lines = printed(self.speak(hub, "--variant", "mandarin", "ni hao").stdout)
        self.assertEqual(lines["phonemes"], "ni hao")

    def test_mandarin_han_goes_through_the_phonemizer(self):
        with LocalHub() as hub:
            lines = printed(self.speak(hub, "--variant", "mandarin", "\u4f60\u597d\uff0c\u4e16\u754c\u3002").stdout)
        # Third-tone sandhi lifts the first syllable; the comma and full stop come out as ASCII marks.
        self.assertEqual(lines["phonemes"], "\u310b\u31272\u310f\u31203,\u3115\u53414\u3110\u311d4.")
        self.assertIn("normalized", lines)

    def test_unknown_voice_lists_the_variants_voices(self):
        with LocalHub() as hub:
            result = self.speak(hub, "--variant", "spanish", "--voice", "xx_none", "hola", ok=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn("KokoroAne voice 'xx_none' is not available for the spanish variant. Available: ef_dora, "
                      "em_alex, em_santa", result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
