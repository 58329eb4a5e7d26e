#!/usr/bin/python3
"""boost-vocabulary as a new user runs it: local-hub serves the generated Parakeet v3 and CTC 110M sets,
REGISTRY_URL points at it and XDG_DATA_HOME at a scratch folder; the recording is the crafted "big cat" one
that the CTC set hears as "Bigcat".

  test_boost_vocabulary.py BOOST_VOCABULARY STREAM_WAV LOCAL_HUB BOOSTING_SPEECH PARAKEET_MODELS CTC_MODELS
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import local_hub  # noqa: E402

BOOST, STREAM, LOCAL_HUB, SPEECH, PARAKEET, CTC = sys.argv[1:7]


def LocalHub():
    return local_hub.LocalHub(LOCAL_HUB, {
        "parakeet-tdt-0.6b-v3-coreml": os.path.join(PARAKEET, "parakeet-tdt-0.6b-v3"),
        "parakeet-ctc-110m-coreml": os.path.join(CTC, "parakeet-ctc-110m-coreml"),
    })


class BoostVocabulary(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp()
        cls.wav = os.path.join(cls.scratch, "bigcat.wav")
        subprocess.run([SPEECH, cls.wav, os.path.join(CTC, "parakeet-ctc-110m-coreml")], check=True)
        cls.terms = os.path.join(cls.scratch, "terms.txt")
        with open(cls.terms, "w") as f:
            f.write("# the term the recording holds\nBigcat\nZelkova\n")
        cls.other = os.path.join(cls.scratch, "other.txt")
        with open(cls.other, "w") as f:
            f.write("Zelkova\nQuixotic\n")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def setUp(self):
        self.data = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.data)

    def run_boost(self, hub, *args, program=BOOST):
        env = {k: v for k, v in os.environ.items() if k not in ("CI", "MODEL_REGISTRY_URL")}
        env.update(REGISTRY_URL=hub.url, XDG_DATA_HOME=self.data)
        result = subprocess.run([program, *args, self.wav], capture_output=True, text=True, env=env, timeout=240)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.splitlines()

    def test_downloads_both_sets_and_boosts(self):
        with LocalHub() as hub:
            lines = self.run_boost(hub, "--vocabulary", self.terms, "--evidence")
        self.assertEqual(lines[:4], ["raw: big cat", "boosted: Bigcat", "detected: Bigcat", "applied: Bigcat"])
        candidates = [line for line in lines if line.startswith("candidate ")]
        self.assertTrue(candidates)
        applied = [line for line in candidates if "\tapplied\t" in line]
        self.assertEqual(len(applied), 1, candidates)
        self.assertIn("'big cat' -> 'Bigcat'", applied[0])
        self.assertTrue(applied[0].endswith("bytes 0..7"), applied[0])
        for line in candidates:
            self.assertRegex(line, r"^candidate \d+: \w+\t'.*' -> '.*'\tvocab \S+\toriginal \S+\tboost \S+\t\w+\tbytes ")
        models = os.listdir(os.path.join(self.data, "DuzudAdeve", "Models"))
        self.assertIn("parakeet-ctc-110m-coreml", models)
        self.assertTrue(any(name.startswith("parakeet-tdt-0.6b-v3") for name in models), models)

    def test_a_vocabulary_without_the_term_keeps_the_text(self):
        with LocalHub() as hub:
            lines = self.run_boost(hub, "--vocabulary", self.other)
        self.assertEqual(lines, ["raw: big cat", "boosted: big cat", "detected: ", "applied: "])

    def test_canary_is_the_same_on_every_run(self):
        runs = []
        for _ in range(3):
            with LocalHub() as hub:
                runs.append(self.run_boost(hub, "--vocabulary", self.terms, "--canary", "the big cat sat on a mat"))
        self.assertEqual(runs[0], runs[1])
        self.assertEqual(runs[0], runs[2])
        self.assertEqual(runs[0][0], "raw: the big cat sat on a mat")
        self.assertIn("detected: Bigcat", runs[0])
        self.assertTrue(any(line.startswith("applied: Bigcat") for line in runs[0]), runs[0])

    def test_stream_wav_boosts_its_windows(self):
        # A 10.88-s chunk keeps the generated model's windows on frame boundaries.
        with LocalHub() as hub:
            lines = self.run_boost(hub, "--chunk-seconds", "10.88", "--vocabulary", self.terms, program=STREAM)
        self.assertIn("[microphone] final: Bigcat", lines)
        updates = [line for line in lines if line.startswith("[microphone] ") and "final:" not in line]
        self.assertTrue(updates and updates[-1].endswith(" | heard: Bigcat | applied: Bigcat"), lines)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
