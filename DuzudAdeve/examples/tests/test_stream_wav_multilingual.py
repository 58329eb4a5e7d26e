#!/usr/bin/python3
"""stream-wav with the multilingual engine as a new user runs it: local-hub serves the generated repository
of variants, REGISTRY_URL points at it and XDG_DATA_HOME at a scratch folder. The tone-spelled German
sentence is fetched, loaded and read back with its language, times and a full stop; a second run makes no
request; a cached tokenizer with a second "<blank>" is repaired and decodes the same text; Japanese takes
the multilingual group, 560 the shorter chunks, --streams two recordings over one preloaded set, and
--model-dir a folder of packages that compiles once. A near miss of the vocabulary's terms becomes the terms
with --vocabulary (each flipped step traced with DUZUDADEVE_BIAS_LOG=1), also in two streams at once; a
word said again after a pause comes back through the blank-span rescue, unless it is switched off.

  test_stream_wav_multilingual.py STREAM_WAV LOCAL_HUB MODELS
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import local_hub  # noqa: E402

STREAM_WAV, LOCAL_HUB, MODELS = sys.argv[1:4]
GERMAN = os.path.join(MODELS, "tones-de.wav")
ENGLISH = os.path.join(MODELS, "tones-en.wav")
NEAR_MISS = os.path.join(MODELS, "near-miss.wav")
TERMS = os.path.join(MODELS, "near-miss-terms.json")
REPEATED = os.path.join(MODELS, "repeated-word.wav")
REPOSITORY = "Nemotron-3.5-ASR-Streaming-Multilingual-0.6b-CoreML"


def LocalHub():
    return local_hub.LocalHub(LOCAL_HUB, {REPOSITORY: os.path.join(MODELS, "hub")})


class StreamWavMultilingual(unittest.TestCase):
    def setUp(self):
        self.data = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.data)
        self.variants = os.path.join(self.data, "DuzudAdeve", "Models", "nemotron-multilingual")

    def run_program(self, hub, *args, **variables):
        env = {k: v for k, v in os.environ.items()
               if k not in ("CI", "MODEL_REGISTRY_URL", "DUZUDADEVE_BIAS_LOG", "DUZUDADEVE_DISABLE_BLANK_RESCUE")}
        env.update(REGISTRY_URL=hub.url if hub else "http://127.0.0.1:9", XDG_DATA_HOME=self.data, **variables)
        result = subprocess.run([STREAM_WAV, "--engine", "multilingual", *args], capture_output=True, text=True,
                                env=env, timeout=280)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.splitlines(), result.stderr.splitlines()

    def check_german(self, lines, final="[final] Hallo welt wie geht es dir."):
        partials = [line[len("[partial] "):] for line in lines if line.startswith("[partial] ")]
        self.assertEqual(len(partials), 2)  # the words end in the second chunk
        self.assertTrue(partials[1].startswith(partials[0]))
        self.assertIn(final, lines)
        self.assertIn("[language] de", lines)
        tokens = [line for line in lines if line.startswith("[tokens]")][0]
        starts = [float(t) for t in re.findall(r"@([0-9.]+)s", tokens)]
        self.assertEqual(len(starts), 6)
        for k, start in enumerate(starts):
            self.assertLessEqual(abs(start - (5 + 3 * k) * 0.08), 0.081)
        self.assertTrue(any(re.match(r"^\[timers\] mel [0-9.]+ ms, encoder [0-9.]+ ms, decoder [0-9.]+ ms$", line)
                            for line in lines))

    def test_a_variant_fetched_cached_and_repaired(self):
        with LocalHub() as hub:
            lines, log = self.run_program(hub, "--language", "de", "--chunk-ms", "1120", "--punctuation", "--realtime",
                                          GERMAN)
            counts = hub.close()
        self.assertIn("[log] Downloading multilingual variant latin/1120ms (.mlmodelc only)...", log)
        self.assertEqual(int(counts["file requests"]), 9)  # seven bundles and two side files, no package
        counters = [line for line in lines if line.startswith("[counters] ")]
        windows = re.match(r"^\[counters\] speculative windows (\d+), all blank (\d+), hit 7; "
                           r"blank spans detected 0, rescued 0$", counters[0])
        self.assertTrue(windows, counters)
        self.assertGreater(int(windows.group(2)), 0)
        folder = os.path.join(self.variants, "latin", "1120ms")
        self.assertFalse(os.path.exists(os.path.join(folder, "encoder.mlpackage")))
        self.check_german(lines)

        with LocalHub() as hub:
            lines, log = self.run_program(hub, "--language", "de", "--punctuation", GERMAN)
            counts = hub.close()
        self.assertIn("[log] Using cached multilingual variant at " + folder, log)
        self.assertEqual(int(counts.get("file requests", 0)), 0)
        self.check_german(lines)

        tokenizer = os.path.join(folder, "tokenizer.json")
        with open(tokenizer, encoding="utf-8") as f:
            pieces = json.load(f)
        pieces["29"] = "<blank>"
        with open(tokenizer, "w", encoding="utf-8") as f:
            json.dump(pieces, f)
        with LocalHub() as hub:
            lines, log = self.run_program(hub, "--language", "de", "--punctuation", GERMAN)
            counts = hub.close()
        self.assertIn("[log] Repaired tokenizer.json for latin/1120ms", log)
        self.assertGreaterEqual(int(counts["file requests"]), 1)
        self.check_german(lines)

    def test_other_groups_chunks_and_folders(self):
        with LocalHub() as hub:
            lines, log = self.run_program(hub, "--language", "ja", GERMAN)
            hub.close()
        self.assertIn("[log] Downloading multilingual variant multilingual/1120ms (.mlmodelc only)...", log)
        self.check_german(lines, "[final] hallo welt wie geht es dir")
        with LocalHub() as hub:
            lines, log = self.run_program(hub, "--language", "en", "--chunk-ms", "560", "--forced-prefix",
                                          "--punctuation", ENGLISH)
            hub.close()
        self.assertIn("[engine] Nemotron multilingual (560ms)", lines)
        self.assertIn("[final] Good morning how are you.", lines)
        self.assertIn("[language] en", lines)

        # Two recordings at once, each by its own recogniser over one preloaded set.
        with LocalHub() as hub:
            lines, log = self.run_program(hub, "--language", "de", "--streams", GERMAN, ENGLISH)
        self.assertIn("[tones-de.wav] [final] hallo welt wie geht es dir", lines)
        self.assertIn("[tones-en.wav] [final] good morning how are you", lines)
        self.assertIn("[tones-en.wav] [language] en", lines)
        self.assertEqual(len([line for line in log if line.startswith("[log] Preloading shared ")]), 1)

        packages = os.path.join(self.data, "packages")
        shutil.copytree(os.path.join(MODELS, "packages"), packages)
        lines, log = self.run_program(None, "--model-dir", packages, "--language", "de", GERMAN)
        self.assertEqual(len([line for line in log if line.startswith("[log] Compiling ")]), 3)
        self.assertIn("[final] hallo welt wie geht es dir", lines)
        lines, log = self.run_program(None, "--model-dir", packages, GERMAN)
        self.assertFalse([line for line in log if line.startswith("[log] Compiling ")])
        self.assertIn("[language] de", lines)

    def test_a_vocabulary_turns_a_near_miss_into_its_terms(self):
        with LocalHub() as hub:
            plain, _ = self.run_program(hub, "--language", "de", NEAR_MISS)
            biased, log = self.run_program(hub, "--language", "de", "--vocabulary", TERMS, NEAR_MISS,
                                           DUZUDADEVE_BIAS_LOG="1")
            hub.close()
        self.assertIn("[final] kupernetes\u6771\u666f", plain)
        self.assertIn("[final] kubernetes\u6771\u4eac", biased)
        # The lit piece scores 1 and the term's piece 4 below it: each flip names both, without the bonus.
        self.assertEqual([line for line in log if line.startswith("bias-flip: ")],
                         ["bias-flip: '\u2581kup'(1.0) -> '\u2581kub'(-3.0)", "bias-flip: '\u666f'(1.0) -> '\u4eac'(-3.0)"])
        tokens = [line for line in biased if line.startswith("[tokens]")][0]
        self.assertEqual(tokens.split()[1:], [f"{piece}@{0.08 * (5 + 3 * k):.2f}s" for k, piece in enumerate(
            ["\u2581kub", "er", "net", "es", "\u6771", "\u4eac"])])

        # Two streams over one preloaded set, each with the terms, give what a single run gives on each.
        with LocalHub() as hub:
            alone, _ = self.run_program(hub, "--language", "de", "--vocabulary", TERMS, GERMAN)
            lines, log = self.run_program(hub, "--language", "de", "--vocabulary", TERMS, "--streams", "2", NEAR_MISS,
                                          GERMAN)
            hub.close()
        self.assertEqual(len([line for line in log if line.startswith("[log] Preloading shared ")]), 1)
        self.assertIn("[near-miss.wav] [final] kubernetes\u6771\u4eac", lines)
        self.assertIn("[tones-de.wav] " + [line for line in alone if line.startswith("[final] ")][0], lines)
        self.assertIn("[tones-de.wav] [final] hallo welt wie geht es dir", lines)
        # A count that is not the number of recordings is refused.
        result = subprocess.run([STREAM_WAV, "--engine", "multilingual", "--streams", "3", NEAR_MISS, GERMAN],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 2)

    def test_a_word_lost_after_a_pause_is_rescued(self):
        with LocalHub() as hub:
            rescued, _ = self.run_program(hub, "--language", "de", REPEATED)
            plain, _ = self.run_program(hub, "--language", "de", REPEATED, DUZUDADEVE_DISABLE_BLANK_RESCUE="1")
            hub.close()
        self.assertIn("[final] hallo hallo", rescued)
        self.assertTrue([line for line in rescued if line.startswith("[counters] ") and
                         line.endswith("; blank spans detected 1, rescued 1")], rescued)
        tokens = [line for line in rescued if line.startswith("[tokens]")][0]
        self.assertEqual(tokens.split()[1:], ["\u2581hallo@0.40s", "\u2581hallo@1.12s"])
        self.assertIn("[final] hallo", plain)
        self.assertTrue([line for line in plain if line.startswith("[counters] ") and
                         line.endswith("; blank spans detected 0, rescued 0")], plain)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
