#!/usr/bin/python3
"""speak --engine luxtts as a new user runs it: local-hub serves the generated LuxTTS repository, REGISTRY_URL
points at it and XDG_CACHE_HOME at a scratch folder; the prompt is espeak-ng's recording. The WAV is 16-bit
mono 48 kHz PCM of (generated frames - 1) x 512 samples; a second run makes no request; the "ane" variant
comes with DUZUDADEVE_LUXTTS_VARIANT; a 100-sample prompt and a text too long for 1,024 frames fail with
the engine's texts.

  test_speak_luxtts.py SPEAK LOCAL_HUB LUXTTS_MODELS
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import local_hub  # noqa: E402
from speak_output import printed, probe  # noqa: E402

SPEAK, LOCAL_HUB, LUXTTS = sys.argv[1:4]
PROMPT = os.path.join(LUXTTS, "prompts", "prompt.wav")
PROMPT_PHONES = "\u00f0\u026as \u026az ma\u026a v\u02c8\u0254\u026as."
SENTENCE_PHONES = "h\u02c8\u025blo\u028a, w\u02c8\u025c\u02d0ld."


def LocalHub():
    return local_hub.LocalHub(LOCAL_HUB, {"luxtts-coreml": os.path.join(LUXTTS, "luxtts-coreml")})



class SpeakLuxTTS(unittest.TestCase):
    def setUp(self):
        self.cache = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.cache)
        self.repo = os.path.join(self.cache, "duzudadeve", "Models", "luxtts")

    def speak(self, hub, *args, prompt=PROMPT, variant=None, prompt_text=PROMPT_PHONES, phonemes=True):
        env = {k: v for k, v in os.environ.items() if k not in ("CI", "MODEL_REGISTRY_URL", "DUZUDADEVE_LUXTTS_VARIANT")}
        env.update(REGISTRY_URL=hub.url, XDG_CACHE_HOME=self.cache, HOME=self.cache)
        if variant:
            env["DUZUDADEVE_LUXTTS_VARIANT"] = variant
        out = os.path.join(self.cache, "lux.wav")
        result = subprocess.run([SPEAK, "--engine", "luxtts", "--prompt", prompt, "--prompt-text", prompt_text,
                                 *(["--phonemes"] if phonemes else []), *args, "-o", out], capture_output=True,
                                text=True, env=env, timeout=120)
        return result, out

    def test_speaks_in_the_prompts_voice_at_48_khz(self):
        with LocalHub() as hub:
            result, out = self.speak(hub, "--seed", "7", SENTENCE_PHONES)
            counts = hub.close()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertGreater(int(counts["file requests"]), 0)
        lines = printed(result.stdout)
        generated = int(lines["generated frames"])
        self.assertGreater(int(lines["prompt frames"]), 0)
        self.assertEqual(lines["bucket frames"], "282")
        self.assertEqual(probe(out), ["pcm_s16le", "48000", "1", str((generated - 1) * 512)])
        self.assertTrue(os.path.isdir(os.path.join(self.repo, "gpu", "TextEncoder.mlmodelc")))
        with LocalHub() as hub:
            again, _ = self.speak(hub, "--seed", "7", SENTENCE_PHONES)
            self.assertEqual(int(hub.close()["file requests"]), 0)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(printed(again.stdout)["generated frames"], str(generated))
        with LocalHub() as hub:
            ane, _ = self.speak(hub, SENTENCE_PHONES, variant="ane")
        self.assertEqual(ane.returncode, 0, ane.stderr)
        self.assertTrue(os.path.isdir(os.path.join(self.repo, "ane", "FmDecoder.mlmodelc")))

    def test_speaks_text_through_its_normaliser_and_phonemizer(self):
        with LocalHub() as hub:
            result, out = self.speak(hub, "It costs $5.50, that's 2/3 of the 1990s price.",
                                     prompt_text="This is my voice.", phonemes=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = printed(result.stdout)
        self.assertIn("five  dollars,  fifty  cents", lines["normalized"])
        self.assertIn("two third", lines["normalized"])
        self.assertEqual(lines["prompt normalized"], "This is my voice.")
        self.assertEqual(lines["prompt phonemes"], "\u00f0\u02c8\u026as \u02c8\u026az m\u02c8a\u026a v\u02c8\u0254\u026as.")
        generated = int(lines["generated frames"])
        self.assertEqual(probe(out), ["pcm_s16le", "48000", "1", str((generated - 1) * 512)])

    def test_refuses_a_prompt_too_short_and_a_text_too_long_with_nowhere_to_split(self):
        tiny = os.path.join(self.cache, "tiny.wav")
        with wave.open(tiny, "wb") as f:
            f.setnchannels(1)
            f.setsampwidth(2)
            f.setframerate(24000)
            f.writeframes(b"\x10\x00" * 100)
        with LocalHub() as hub:
            short, _ = self.speak(hub, SENTENCE_PHONES, prompt=tiny)
            # Too long for one bucket: the door speaks it in pieces, cut at its sentence ends.
            long, _ = self.speak(hub, " ".join([SENTENCE_PHONES] * 12))
            # Too long and no blank or mark to cut at: the engine's own refusal.
            whole, _ = self.speak(hub, SENTENCE_PHONES.replace(" ", "") * 12)
        self.assertEqual(short.returncode, 1)
        self.assertIn("LuxTTS prompt audio invalid: prompt too short for one mel frame", short.stderr)
        self.assertEqual(long.returncode, 0, long.stderr)
        self.assertGreater(long.stdout.count("piece: "), 1)
        self.assertEqual(whole.returncode, 1)
        self.assertIn("LuxTTS input exceeds the fixed shape bucket: features length ", whole.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
