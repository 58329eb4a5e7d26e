#!/usr/bin/python3
"""speak --engine pocket --session as a new user runs it: local-hub serves the generated PocketTTS
repository, and the test writes lines to the program's standard input with pauses between them. For each
spoken line the program prints the time from its arrival to its first frame, and the WAV holds the lines
one after the other: at temperature 0 the generated models render each frame as its token, so the
session's samples equal those of the lines spoken one by one. A blank line is not spoken; a cloned voice
speaks through a session too, and the stateful placement speaks the same samples.

  test_speak_pocket_session.py SPEAK LOCAL_HUB POCKETTTS_MODELS
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import local_hub  # noqa: E402

SPEAK, LOCAL_HUB, MODELS = sys.argv[1:4]
LINES = ["Good morning.", "", "The train leaves at nine."]


def pcm(path):
    with wave.open(path, "rb") as f:
        assert (f.getnchannels(), f.getsampwidth(), f.getframerate()) == (1, 2, 24000)
        return f.readframes(f.getnframes())


class SpeakPocketSession(unittest.TestCase):
    def setUp(self):
        self.cache = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.cache)
        self.env = {k: v for k, v in os.environ.items() if k not in ("CI", "MODEL_REGISTRY_URL")}
        self.env.update(XDG_CACHE_HOME=self.cache, HOME=self.cache)

    def path(self, name):
        return os.path.join(self.cache, name)

    def session(self, url, out, *args):
        """Runs a session fed LINES with pauses; returns its standard output."""
        process = subprocess.Popen([SPEAK, "--engine", "pocket", "--session", *args, "-o", self.path(out)],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True, env=dict(self.env, REGISTRY_URL=url))
        for line in LINES:
            process.stdin.write(line + "\n")
            process.stdin.flush()
            time.sleep(0.4)
        stdout, stderr = process.communicate(timeout=120)
        self.assertEqual(process.returncode, 0, stderr)
        return stdout

    def speak(self, url, text, out, *args):
        result = subprocess.run([SPEAK, "--engine", "pocket", *args, text, "-o", self.path(out)],
                                capture_output=True, text=True, env=dict(self.env, REGISTRY_URL=url), timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_lines_through_one_session(self):
        repository = {"pocket-tts-coreml": os.path.join(MODELS, "pocket-tts-coreml")}
        with local_hub.LocalHub(LOCAL_HUB, repository) as hub:
            printed = self.session(hub.url, "talk.wav", "--temperature", "0")
            self.session(hub.url, "state.wav", "--temperature", "0", "--placement", "ane-state")
            for i, line in enumerate(l for l in LINES if l):
                self.speak(hub.url, line, "line%d.wav" % i, "--temperature", "0")
            prompt = os.path.join(MODELS, "prompts", "prompt.flac")
            voice = self.path("me.voice")
            cloned = self.session(hub.url, "cloned.wav", "--clone", prompt, "--save-voice", voice, "--seed", "3")
            again = self.session(hub.url, "again.wav", "--voice-file", voice, "--seed", "3")

        lines = printed.splitlines()
        self.assertEqual(len(lines), 2, printed)
        for number, line in enumerate(lines, 1):
            self.assertRegex(line, r"^line %d: first frame after \d+\.\d ms$" % number)
        talk = pcm(self.path("talk.wav"))
        self.assertEqual(len(talk) % (2 * 1920), 0)
        self.assertEqual(talk, pcm(self.path("line0.wav")) + pcm(self.path("line1.wav")))
        # The stateful placement's session speaks the same stream.
        self.assertEqual(pcm(self.path("state.wav")), talk)

        self.assertRegex(cloned, r"^voice frames: \d+\n")
        self.assertEqual(len(re.findall(r"^line \d: first frame after", cloned, re.M)), 2)
        self.assertEqual(pcm(self.path("cloned.wav")), pcm(self.path("again.wav")))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
