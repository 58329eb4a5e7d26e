#!/usr/bin/python3
"""stream-wav and transcribe-wav with the unified Parakeet recognisers as a new user runs them: local-hub
serves the generated unified set, REGISTRY_URL points at it and XDG_DATA_HOME at a scratch folder. Every
unified variant of the catalogue streams the first 8 s of the generated recording (sentences over faint
noise) into its text, fetching only its own encoder beside the shared files; --commit shows the text
committed at each full stop; transcribe-wav reads the whole 40 s with each token's time, and with a
vocabulary and the CTC 110M set (served beside it) turns a recording's near miss into the vocabulary term.

  test_stream_wav_unified.py STREAM_WAV TRANSCRIBE_WAV LOCAL_HUB UNIFIED_MODELS BOOSTING_SPEECH CTC_MODELS
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import local_hub  # noqa: E402

STREAM_WAV, TRANSCRIBE_WAV, LOCAL_HUB, MODELS, BOOSTING_SPEECH, CTC_MODELS = sys.argv[1:7]
CTC_SET = os.path.join(CTC_MODELS, "parakeet-ctc-110m-coreml")
SET = os.path.join(MODELS, "parakeet-unified-en-0.6b")
SECONDS = 8
VARIANTS = {"parakeet-unified-2080ms": "70_13_13", "parakeet-unified-1120ms": "70_7_7",
            "parakeet-unified-320ms": "70_2_2", "parakeet-unified-640ms": "70_7_1",
            "parakeet-unified-offline-15s": None}


def LocalHub():
    return local_hub.LocalHub(LOCAL_HUB, {"parakeet-unified-en-0.6b-coreml": SET,
                                          "parakeet-ctc-110m-coreml": CTC_SET})


class StreamWavUnified(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp()
        with open(os.path.join(MODELS, "sample-40s.json"), encoding="utf-8") as f:
            cls.sample = json.load(f)
        with open(os.path.join(SET, "vocab.json"), encoding="utf-8") as f:
            vocab = json.load(f)
        kept = [i for i, frame in zip(cls.sample["ids"], cls.sample["frames"]) if (frame + 1) * 1280 <= SECONDS * 16000]
        cls.expected = "".join(vocab[str(i)] for i in kept).replace("\u2581", " ").strip()
        cls.excerpt = os.path.join(cls.scratch, "excerpt.wav")
        with wave.open(os.path.join(MODELS, "sample-40s.wav"), "rb") as source, wave.open(cls.excerpt, "wb") as out:
            out.setparams(source.getparams())
            out.writeframes(source.readframes(SECONDS * 16000))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def setUp(self):
        self.data = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.data)

    def run_program(self, hub, program, *args):
        env = {k: v for k, v in os.environ.items() if k not in ("CI", "MODEL_REGISTRY_URL")}
        env.update(REGISTRY_URL=hub.url, XDG_DATA_HOME=self.data)
        result = subprocess.run([program, *args], capture_output=True, text=True, env=env, timeout=280)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.splitlines()

    def folder(self):
        return os.path.join(self.data, "DuzudAdeve", "Models", "parakeet-unified-en-0.6b")

    def test_every_unified_variant_streams_the_excerpt(self):
        for variant, suffix in VARIANTS.items():
            with self.subTest(variant=variant):
                shutil.rmtree(os.path.join(self.data, "DuzudAdeve"), ignore_errors=True)
                with LocalHub() as hub:
                    lines = self.run_program(hub, STREAM_WAV, "--engine", variant, self.excerpt)
                self.assertIn("[final] " + self.expected, lines)
                encoders = sorted(name for name in os.listdir(self.folder()) if "encoder" in name)
                own = ("parakeet_unified_encoder_streaming_" + suffix if suffix else "parakeet_unified_encoder") + \
                    "_int8.mlmodelc"
                self.assertEqual(encoders, [own])
                if suffix:
                    partials = [line[len("[partial] "):] for line in lines if line.startswith("[partial] ")]
                    self.assertTrue(partials)
                    for before, after in zip(partials, partials[1:]):
                        self.assertTrue(after.startswith(before), (before, after))
                    self.assertEqual(len(re.findall(r"@\d+\.\d+s", [l for l in lines if l.startswith("[tokens]")][0])),
                                     len(self.expected.replace(".", " .").split()))

    def test_commit_shows_what_is_final(self):
        with LocalHub() as hub:
            lines = self.run_program(hub, STREAM_WAV, "--engine", "parakeet-unified-320ms", "--commit",
                                     "--word-timings", self.excerpt)
        commits = [line for line in lines if line.startswith("[commit] ")]
        self.assertTrue(any(line.startswith("[commit] punctuation . | the cat sat on a mat.  | ") for line in commits),
                        commits)
        committed = commits[-1].split(" | ")[1]
        self.assertEqual(committed.strip(), self.expected)
        words = [line for line in lines if line.startswith("[tokens]")][0]
        self.assertIn(" the@0.80-0.88s", words)
        with LocalHub() as hub:  # a second run makes no request
            self.run_program(hub, STREAM_WAV, "--engine", "parakeet-unified-320ms", self.excerpt)
            counts = hub.close()
        self.assertEqual(int(counts.get("file requests", 0)), 0)

    def test_transcribe_wav_reads_the_recording_with_token_times(self):
        with LocalHub() as hub:
            lines = self.run_program(hub, TRANSCRIBE_WAV, "--engine", "unified", "--timings",
                                     os.path.join(MODELS, "sample-40s.wav"))
        self.assertEqual(lines[0], self.sample["text"])
        starts = [float(line.split()[0]) for line in lines[1:]]
        self.assertEqual(starts, [round(frame * 0.08, 2) for frame in self.sample["frames"]])

    def test_transcribe_wav_turns_the_near_miss_into_the_vocabulary_term(self):
        recording = os.path.join(self.data, "near-miss.wav")
        subprocess.run([BOOSTING_SPEECH, "--unified", recording, CTC_SET], check=True)
        terms = os.path.join(self.data, "terms.txt")
        with open(terms, "w") as f:
            f.write("Bigcat\nZelkova\n")
        with LocalHub() as hub:
            self.assertEqual(self.run_program(hub, TRANSCRIBE_WAV, "--engine", "unified", recording), ["big cat"])
            boosted = self.run_program(hub, TRANSCRIBE_WAV, "--engine", "unified", "--vocabulary", terms,
                                       "--ctc", "ctc110m", recording)
        self.assertEqual(boosted, ["Bigcat"])
        models = os.listdir(os.path.join(self.data, "DuzudAdeve", "Models"))
        self.assertIn("parakeet-ctc-110m-coreml", models)
        with LocalHub() as hub:
            again = self.run_program(hub, TRANSCRIBE_WAV, "--engine", "unified", "--vocabulary", terms,
                                     "--ctc", "ctc110m", recording)
            counts = hub.close()
        self.assertEqual(again, ["Bigcat"])
        self.assertEqual(int(counts.get("file requests", 0)), 0)


unittest.main(argv=[sys.argv[0]])
