#!/usr/bin/python3
"""ctc-decode as a new user runs it: local-hub serves the generated CTC sets, REGISTRY_URL points at it and
XDG_DATA_HOME at a scratch folder; the first run downloads, the second makes no request.

  test_ctc_decode.py CTC_DECODE LOCAL_HUB CTC_MODELS ARPA_FIXTURES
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

DECODE, LOCAL_HUB, MODELS, ARPA = sys.argv[1:5]
REPOSITORIES = {"ctc110m": "parakeet-ctc-110m-coreml", "ctc06b": "parakeet-ctc-0.6b-coreml"}


def LocalHub():
    """The hub program over both sets."""
    return local_hub.LocalHub(LOCAL_HUB, {name: os.path.join(MODELS, name) for name in REPOSITORIES.values()})


class CtcDecode(unittest.TestCase):
    def setUp(self):
        self.data = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.data)
        with open(os.path.join(MODELS, "sample.json")) as f:
            self.expected = json.load(f)

    def run_decode(self, hub, *args):
        env = {k: v for k, v in os.environ.items() if k not in ("CI", "MODEL_REGISTRY_URL")}
        env.update(REGISTRY_URL=hub.url, XDG_DATA_HOME=self.data)
        result = subprocess.run([DECODE, *args, os.path.join(MODELS, "sample.wav")], capture_output=True, text=True,
                                env=env, timeout=240)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def terms(self, stdout):
        return [line.split("\t")[0] for line in stdout.splitlines() if line.startswith("term: ")]

    def check_output(self, stdout):
        lines = stdout.splitlines()
        self.assertIn("greedy: " + self.expected["greedy"], lines)
        # The recording ties "dog" and "cat"; the bigram model (common layout) favours "cat".
        self.assertIn("beam: " + self.expected["beam"], lines)
        self.assertEqual(self.terms(stdout), ["term: " + t["term"] for t in self.expected["terms"]])
        duration = self.expected["samples"] / 16000 / 50  # 50 frames of the trimmed window
        for line, planted in zip([l for l in lines if l.startswith("term: ")], self.expected["terms"]):
            start, end = line.split("\t")[1].rstrip(" s").split("-")
            self.assertAlmostEqual(float(start), planted["startFrame"] * duration, delta=duration + 0.01)
            self.assertAlmostEqual(float(end), planted["endFrame"] * duration, delta=duration + 0.01)

    def test_both_variants_download_once_and_decode(self):
        for variant, folder in REPOSITORIES.items():
            with self.subTest(variant=variant):
                args = ["--variant", variant, "--vocabulary", os.path.join(MODELS, "terms.txt"),
                        "--lm", os.path.join(ARPA, "corpus.arpa")]
                with LocalHub() as hub:
                    first = self.run_decode(hub, *args)
                    counts = hub.close()
                self.assertIn("downloading", first.stderr)
                self.assertIn("100%", first.stderr)
                self.assertGreater(int(counts["file requests"]), 0)
                models = os.path.join(self.data, "DuzudAdeve", "Models", folder)
                for name in ("MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc", "vocab.json", "tokenizer.json"):
                    self.assertTrue(os.path.exists(os.path.join(models, name)), name)
                self.check_output(first.stdout)

                with LocalHub() as hub:
                    second = self.run_decode(hub, *args)
                    counts = hub.close()
                self.assertEqual(counts, {"file requests": "0", "listing requests": "0"})
                self.assertEqual(second.stdout, first.stdout)

    def test_json_vocabulary_gives_the_same_terms(self):
        with LocalHub() as hub:
            text = self.run_decode(hub, "--vocabulary", os.path.join(MODELS, "terms.txt"))
            json_run = self.run_decode(hub, "--vocabulary", os.path.join(MODELS, "terms.json"))
        self.assertEqual(self.terms(json_run.stdout), self.terms(text.stdout))
        self.assertEqual(len(self.terms(text.stdout)), 2)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
