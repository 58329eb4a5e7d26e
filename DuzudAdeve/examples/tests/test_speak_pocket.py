#!/usr/bin/python3
"""speak --engine pocket as a new user runs it: local-hub serves the generated PocketTTS repository,
REGISTRY_URL points at it and XDG_CACHE_HOME at a scratch folder. The first run fetches only the English
pack's gpu files and writes a WAV that ffprobe reads as 16-bit mono 24 kHz PCM, 1920 samples a frame; the same
seed gives the same file and no seed another; --stream prints the time to the first frame, then each frame's
chunk and index; --precision int8 removes the other flow-LM variant; with the hub gone the cache speaks;
--language german_24l speaks with the 24-layer pack and clones through its own encoder, --language german
through the shared one; --placement ane-state speaks through the stateful bundle.
--clone speaks in the voice of an espeak-ng recording (a FLAC) and --save-voice keeps it in a file that
--voice-file speaks identically with the same seed; half a second of audio is too short to clone.

  test_speak_pocket.py SPEAK LOCAL_HUB POCKETTTS_MODELS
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
TEXT = "The first sentence. And a second one."


def LocalHub():
    return local_hub.LocalHub(LOCAL_HUB, {"pocket-tts-coreml": os.path.join(MODELS, "pocket-tts-coreml")})


def probe(path):
    return subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                           "stream=codec_name,sample_rate,channels,duration_ts", "-of", "csv=p=0", path],
                          capture_output=True, text=True, check=True).stdout.strip()


class SpeakPocket(unittest.TestCase):
    def setUp(self):
        self.cache = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.cache)
        self.pack = os.path.join(self.cache, "duzudadeve", "Models", "pocket-tts", "v2.1", "english")

    def speak(self, url, out, *args, expect=0):
        env = {k: v for k, v in os.environ.items() if k not in ("CI", "MODEL_REGISTRY_URL")}
        env.update(REGISTRY_URL=url, XDG_CACHE_HOME=self.cache, HOME=self.cache)
        result = subprocess.run([SPEAK, "--engine", "pocket", *args, TEXT, "-o", os.path.join(self.cache, out)],
                                capture_output=True, text=True, env=env, timeout=120)
        self.assertEqual(result.returncode, expect, result.stderr)
        return result

    def read(self, name):
        with open(os.path.join(self.cache, name), "rb") as f:
            return f.read()

    def test_new_user(self):
        with LocalHub() as hub:
            self.speak(hub.url, "a.wav", "--voice", "alba", "--seed", "7")
            self.assertGreater(int(hub.close()["file requests"]), 0)
        codec, rate, channels, samples = probe(os.path.join(self.cache, "a.wav")).split(",")
        self.assertEqual((codec, rate, channels), ("pcm_s16le", "24000", "1"))
        self.assertEqual(int(samples) % 1920, 0)
        self.assertEqual(sorted(os.listdir(self.pack)), ["cond_prefill.mlmodelc", "constants_bin",
                                                          "flow_decoder_fused.mlmodelc", "flowlm_step.mlmodelc",
                                                          "mimi_decoder.mlmodelc"])

        with LocalHub() as hub:
            self.speak(hub.url, "b.wav", "--seed", "7")
            streamed = self.speak(hub.url, "s.wav", "--seed", "7", "--stream")
            self.speak(hub.url, "c.wav")
            self.speak(hub.url, "d.wav")
            self.assertEqual(int(hub.close()["file requests"]), 0)
        self.assertEqual(self.read("a.wav"), self.read("b.wav"))
        self.assertNotEqual(self.read("c.wav"), self.read("d.wav"))
        lines = streamed.stdout.splitlines()
        self.assertRegex(lines[0], r"^first frame after \d+\.\d ms$")
        frames = [tuple(map(int, re.match(r"^chunk (\d+) frame (\d+)$", line).groups())) for line in lines[1:]]
        self.assertEqual(frames[0], (0, 0))
        self.assertEqual(len(frames) * 1920, int(probe(os.path.join(self.cache, "s.wav")).split(",")[3]))

        # The other precision keeps only its own flow-LM variant; offline, the cache speaks.
        with LocalHub() as hub:
            self.speak(hub.url, "e.wav", "--precision", "int8")
        self.assertIn("flowlm_stepv2.mlmodelc", os.listdir(self.pack))
        self.assertNotIn("flowlm_step.mlmodelc", os.listdir(self.pack))
        self.speak("http://127.0.0.1:9", "f.wav", "--precision", "int8")

    def test_cloned_voice(self):
        prompt = os.path.join(MODELS, "prompts", "prompt.flac")
        voice = os.path.join(self.cache, "me.voice")
        with LocalHub() as hub:
            cloned = self.speak(hub.url, "a.wav", "--clone", prompt, "--save-voice", voice, "--seed", "3")
            self.speak(hub.url, "b.wav", "--voice-file", voice, "--seed", "3")
            short = os.path.join(self.cache, "short.wav")
            subprocess.run(["ffmpeg", "-loglevel", "error", "-i", os.path.join(MODELS, "prompts", "prompt.wav"),
                            "-t", "0.5", short], check=True)
            refused = self.speak(hub.url, "c.wav", "--clone", short, expect=1)
        frames = int(re.search(r"^voice frames: (\d+)$", cloned.stdout, re.M).group(1))
        self.assertGreater(frames, 20)
        self.assertEqual(os.path.getsize(voice), frames * 4096)
        self.assertEqual(self.read("a.wav"), self.read("b.wav"))
        self.assertIn("Audio too short for voice cloning: 0.5s (minimum 1.0s required)", refused.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.cache, "c.wav")))

    def test_stateful_placement(self):
        # The stateful bundle speaks the same frames as the gpu placement for the same seed.
        with LocalHub() as hub:
            self.speak(hub.url, "state.wav", "--placement", "ane-state", "--seed", "7")
            self.speak(hub.url, "gpu.wav", "--seed", "7")
        self.assertIn("pocket_state.mlmodelc", os.listdir(self.pack))
        self.assertEqual(probe(os.path.join(self.cache, "state.wav")).split(",")[:3], ["pcm_s16le", "24000", "1"])
        self.assertEqual(self.read("state.wav"), self.read("gpu.wav"))

    def test_24_layer_pack(self):
        prompt = os.path.join(MODELS, "prompts", "prompt.flac")
        with LocalHub() as hub:
            self.speak(hub.url, "g.wav", "--language", "german_24l", "--seed", "7")
            own = self.speak(hub.url, "h.wav", "--language", "german_24l", "--clone", prompt, "--seed", "3")
            shared_root = os.path.dirname(os.path.dirname(self.pack))
            # The pack's own encoder clones; the shared one is never fetched for it.
            self.assertFalse(os.path.exists(os.path.join(shared_root, "mimi_encoderv2.mlmodelc")))
            fallback = self.speak(hub.url, "i.wav", "--language", "german", "--clone", prompt, "--seed", "3")
        for cloned in (own, fallback):
            self.assertGreater(int(re.search(r"^voice frames: (\d+)$", cloned.stdout, re.M).group(1)), 20)
        self.assertTrue(os.path.exists(os.path.join(os.path.dirname(self.pack), "german_24l", "mimi_encoderv3.mlmodelc")))
        # The 6-layer German pack has no encoder of its own: the shared one clones, with its warning.
        self.assertTrue(os.path.exists(os.path.join(shared_root, "mimi_encoderv2.mlmodelc")))
        self.assertIn("use the 24-layer variant (german_24l)", fallback.stderr)
        self.assertGreater(int(probe(os.path.join(self.cache, "i.wav")).split(",")[3]), 0)
        codec, rate, channels, samples = probe(os.path.join(self.cache, "g.wav")).split(",")
        self.assertEqual((codec, rate, channels), ("pcm_s16le", "24000", "1"))
        self.assertEqual(int(samples) % 1920, 0)
        self.assertGreater(int(samples), 0)
        pack = os.path.join(os.path.dirname(self.pack), "german_24l")
        self.assertTrue(os.path.exists(os.path.join(pack, "constants_bin", "speaker_proj_weight.bin")))
        self.assertFalse(os.path.exists(self.pack))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
