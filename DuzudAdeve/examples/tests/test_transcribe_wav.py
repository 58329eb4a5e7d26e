#!/usr/bin/python3
"""transcribe-wav as a new user runs it: local-hub serves the generated Canary, Cohere, Paraformer and SenseVoice sets, REGISTRY_URL
points at it and XDG_DATA_HOME at a scratch folder; each engine reads its tone-spelled recording back as its
sentence, once, and a second run makes no request.

  test_transcribe_wav.py TRANSCRIBE_WAV LOCAL_HUB CANARY_MODELS COHERE_MODELS PARAFORMER_MODELS SENSEVOICE_MODELS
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

TRANSCRIBE, LOCAL_HUB, CANARY, COHERE, PARAFORMER, SENSEVOICE = sys.argv[1:7]


def LocalHub():
    return local_hub.LocalHub(LOCAL_HUB, {"canary-1b-v2-coreml": os.path.join(CANARY, "canary-1b-v2"),
                                          "cohere-transcribe-03-2026-coreml":
                                              os.path.join(COHERE, "cohere-transcribe-03-2026-coreml"),
                                          "paraformer-large-zh-coreml": os.path.join(PARAFORMER, "paraformer-large-zh"),
                                          "sensevoice-small-coreml": os.path.join(SENSEVOICE, "sensevoice-small")})


def expected(folder, name):
    with open(os.path.join(folder, name), encoding="utf-8") as f:
        return json.load(f)


class TranscribeWav(unittest.TestCase):
    def setUp(self):
        self.data = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.data)
        self.models = os.path.join(self.data, "DuzudAdeve", "Models")

    def run_program(self, hub, *args):
        env = {k: v for k, v in os.environ.items() if k not in ("CI", "MODEL_REGISTRY_URL")}
        env.update(REGISTRY_URL=hub.url, XDG_DATA_HOME=self.data)
        result = subprocess.run([TRANSCRIBE, *args], capture_output=True, text=True, env=env, timeout=280)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def test_canary_fetches_each_precision_once(self):
        sample = os.path.join(CANARY, "sample-38s.wav")
        text = expected(CANARY, "sample-38s.json")["text"]
        with LocalHub() as hub:
            first = self.run_program(hub, "--engine", "canary:int8", sample)
            counts = hub.close()
        self.assertEqual(first.stdout, text + "\n")
        self.assertIn("100%", first.stderr)
        self.assertEqual(int(counts["file requests"]), 5)  # four bundles and the vocabulary
        self.assertTrue(os.path.exists(os.path.join(self.models, "canary-1b-v2", "EncoderInt8.mlmodelc")))
        with LocalHub() as hub:
            fp16 = self.run_program(hub, "--engine", "canary:fp16", sample)
            counts = hub.close()
        self.assertEqual(fp16.stdout, text + "\n")
        self.assertEqual(int(counts["file requests"]), 2)  # only the fp16 encoder and decoder
        with LocalHub() as hub:
            again = self.run_program(hub, "--engine", "canary:int8", sample)
            counts = hub.close()
        self.assertEqual(counts, {"file requests": "0", "listing requests": "0"})
        self.assertEqual(again.stdout, first.stdout)

    def test_cohere_long_short_and_both_decoders(self):
        sample = os.path.join(COHERE, "sample-40s.wav")
        truth = expected(COHERE, "sample-40s.json")
        with LocalHub() as hub:
            long = self.run_program(hub, "--engine", "cohere", "--language", "en", "--long", "--ids", sample)
        lines = long.stdout.splitlines()
        self.assertEqual(lines[0], truth["text"])
        self.assertEqual(lines[1], "ids: " + " ".join(str(i) for i in truth["ids"]))
        seconds = {line.split(": ")[0]: float(line.split(": ")[1].rstrip(" s")) for line in lines[2:]}
        self.assertEqual(set(seconds), {"encoder", "decoder", "total"})
        self.assertLessEqual(seconds["encoder"] + seconds["decoder"], seconds["total"] + 0.002)
        with LocalHub() as hub:
            short = self.run_program(hub, "--engine", "cohere", "--language", "en", sample)
            counts = hub.close()
        self.assertEqual(short.stdout.splitlines()[0], truth["first35Text"])
        self.assertEqual(counts, {"file requests": "0", "listing requests": "0"})
        with LocalHub() as hub:
            v1 = self.run_program(hub, "--engine", "cohere:v1", "--long", sample)
        self.assertEqual(v1.stdout.splitlines()[0], truth["text"])

    def test_paraformer_downloads_into_the_data_folder_once(self):
        sample = os.path.join(PARAFORMER, "sample-zh.wav")
        text = expected(PARAFORMER, "sample-zh.json")["text"]
        with LocalHub() as hub:
            first = self.run_program(hub, "--engine", "paraformer", sample)
        self.assertEqual(first.stdout, text + "\n")
        self.assertTrue(os.path.exists(os.path.join(self.models, "paraformer-large-zh", "ParaformerEncoder.mlmodelc")))
        with LocalHub() as hub:
            again = self.run_program(hub, "--engine", "paraformer:int8", sample)
            counts = hub.close()
        self.assertEqual(again.stdout, first.stdout)
        self.assertEqual(counts, {"file requests": "0", "listing requests": "0"})
        with LocalHub() as hub:
            timed = self.run_program(hub, "--engine", "paraformer", "--timestamps", sample)
        lines = [line.split(None, 2) for line in timed.stdout.splitlines()]
        self.assertEqual([line[2] for line in lines], ["\u4eca", "\u5929", "hello", "world", "\u597d"])
        spans = expected(PARAFORMER, "sample-zh.json")["spans"]
        for (start, end, _), first, last in zip(lines, [0, 1, 2, 4, 5], [0, 1, 3, 4, 5]):
            self.assertAlmostEqual(float(start), spans[first][0], delta=0.045)
            self.assertAlmostEqual(float(end), spans[last][1], delta=0.045)

    def test_sensevoice_prints_the_words_the_language_and_the_tags(self):
        sample = os.path.join(SENSEVOICE, "sample.wav")
        text = expected(SENSEVOICE, "sample.json")["text"]
        with LocalHub() as hub:
            first = self.run_program(hub, "--engine", "sensevoice", "--language", "3", sample)
        self.assertEqual(first.stdout, text + "\nlanguage: zh\ntags: zh NEUTRAL Speech woitn\n")
        with LocalHub() as hub:
            english = self.run_program(hub, "--engine", "sensevoice", "--language", "4", "--textnorm", "14", sample)
            counts = hub.close()
        self.assertEqual(english.stdout, text + "\nlanguage: en\ntags: en NEUTRAL Speech withitn\n")
        self.assertEqual(counts, {"file requests": "0", "listing requests": "0"})

    def test_wrong_arguments(self):
        for args in (["--engine", "canary:INT8", "x.wav"], ["--engine", "cohere", "--language", "EN", "x.wav"],
                     ["--engine", "whisper", "x.wav"], ["--engine", "paraformer:int4", "x.wav"],
                     ["--engine", "sensevoice", "--language", "zh", "x.wav"], ["--engine", "sensevoice:int4", "x.wav"], ["--engine", "cohere"]):
            result = subprocess.run([TRANSCRIBE, *args], capture_output=True, text=True, timeout=30)
            self.assertEqual(result.returncode, 2, args)
            self.assertIn("usage:", result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
