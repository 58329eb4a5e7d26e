#!/usr/bin/python3
"""score-options as a new user runs it: local-hub serves the generated option scorer, REGISTRY_URL points at
it and XDG_DATA_HOME at a scratch folder; the first run fetches the model and marks the option sharing the
context's words, a second makes no request. A model package whose weight file is a symbolic link gives
the same answer and leaves nothing in $XDG_CACHE_HOME/DuzudAdeve.

  test_score_options.py SCORE_OPTIONS LOCAL_HUB CUAS1FORMS_MODELS
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import local_hub  # noqa: E402

SCORE, LOCAL_HUB, MODELS = sys.argv[1:4]
CONTEXT = ["--context", "the sky is blue today"]


class ScoreOptions(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.scratch)
        self.data = os.path.join(self.scratch, "data")
        self.cache = os.path.join(self.scratch, "cache")
        self.tmp = os.path.join(self.scratch, "tmp")
        os.makedirs(self.tmp)

    def run_program(self, *args, hub=None, status=0):
        env = {k: v for k, v in os.environ.items() if k not in ("CI", "MODEL_REGISTRY_URL", "REGISTRY_URL")}
        env.update(XDG_DATA_HOME=self.data, XDG_CACHE_HOME=self.cache, TMPDIR=self.tmp)
        if hub:
            env["REGISTRY_URL"] = hub.url
        result = subprocess.run([SCORE, *args], capture_output=True, text=True, env=env, timeout=120)
        self.assertEqual(result.returncode, status, result.stderr)
        return result

    def assert_blue_sky_marked(self, stdout):
        lines = stdout.splitlines()
        self.assertEqual(len(lines), 2, stdout)
        self.assertTrue(lines[0].startswith("* ") and lines[0].endswith(" blue sky"), lines[0])
        self.assertTrue(lines[1].startswith("  ") and lines[1].endswith(" green grass"), lines[1])
        chosen, model = float(lines[0].split()[1]), float(lines[0].split()[3].rstrip(")"))
        self.assertGreater(chosen, 0.5)
        self.assertAlmostEqual(chosen, model, places=3)

    def test_the_hub_model_marks_the_option_sharing_the_contexts_words(self):
        hub_folder = os.path.join(MODELS, "cua-s1-forms")
        with local_hub.LocalHub(LOCAL_HUB, {"cua-s1-forms-coreml": hub_folder}) as hub:
            first = self.run_program(*CONTEXT, "blue sky", "green grass", hub=hub)
            counts = hub.close()
        self.assert_blue_sky_marked(first.stdout)
        self.assertIn("100%", first.stderr)
        self.assertEqual(int(counts["file requests"]), 1)
        bundle = os.path.join(self.data, "DuzudAdeve", "Models", "cua-s1-forms", "cua_s1_forms_fp16_options32.mlmodelc")
        self.assertTrue(os.path.isfile(os.path.join(bundle, "model.onnx")))
        with local_hub.LocalHub(LOCAL_HUB, {"cua-s1-forms-coreml": hub_folder}) as hub:
            again = self.run_program(*CONTEXT, "blue sky", "green grass", hub=hub)
            counts = hub.close()
        self.assertEqual(counts, {"file requests": "0", "listing requests": "0"})
        self.assertEqual(again.stdout, first.stdout)

    def test_a_package_with_a_linked_weight_file_gives_the_same_answer_and_leaves_nothing(self):
        package = os.path.join(self.scratch, "cua_s1_forms.mlpackage")
        shutil.copytree(os.path.join(MODELS, "cua_s1_forms.mlpackage"), package)
        elsewhere = os.path.join(self.scratch, "weights.bin")
        os.rename(os.path.join(package, "weight.bin"), elsewhere)
        os.symlink(elsewhere, os.path.join(package, "weight.bin"))
        result = self.run_program("--model", package, *CONTEXT, "blue sky", "green grass")
        self.assert_blue_sky_marked(result.stdout)
        ours = os.path.join(self.cache, "DuzudAdeve")
        self.assertEqual(os.listdir(ours) if os.path.isdir(ours) else [], [])
        self.assertEqual([n for n in os.listdir(self.tmp) if n.startswith("compiled-model-")], [])

    def test_cut_texts_are_named_and_refusals_use_the_scorers_words(self):
        bundle = os.path.join(MODELS, "cua-s1-forms", "cua_s1_forms_fp16_options32.mlmodelc")
        result = self.run_program("--model", bundle, "--context", "c" * 230, "blue sky", "g" * 100)
        self.assertEqual(result.stdout.splitlines()[2:],
                         ["context cut to its first 224 bytes", "option 1 cut to its first 96 bytes"])
        refused = self.run_program("--model", bundle, *CONTEXT, "blue sky", status=1)
        self.assertIn("CUA-S1-FORMS requires 2\u201332 options; received 1.", refused.stderr)
        remote = self.run_program("--model", "https://example.invalid/x.mlpackage", *CONTEXT, "a", "b", status=1)
        self.assertIn("Invalid CUA-S1-FORMS model: A local file URL is required", remote.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
