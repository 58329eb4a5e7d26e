#!/usr/bin/python3
"""The example programs as a user runs them: phonemize with the committed lexicons, with and without the
G2P models in the cache (English, and French with its multilingual fallback), and sentencepiece-encode
against spm_encode.

  test_examples.py PHONEMIZE SENTENCEPIECE_ENCODE EXAMPLES_DIR G2P_CACHE SPM_MODEL MULTILINGUAL_G2P_CACHE
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PHONEMIZE, ENCODE, EXAMPLES, G2P_CACHE, SPM_MODEL, MULTILINGUAL_CACHE = sys.argv[1:7]
FRENCH = ["--language", "fr", "--lexicon", os.path.join(EXAMPLES, "lexicon", "fr_lexicon_cache.json")]
LEXICON = ["--lexicon", os.path.join(EXAMPLES, "lexicon"),
           "--allowed-tokens", os.path.join(EXAMPLES, "lexicon", "allowed_tokens.txt")]


def run(args, cache, ci=None):
    env = {k: v for k, v in os.environ.items() if k != "CI"}
    env["XDG_CACHE_HOME"] = cache
    if ci is not None:
        env["CI"] = ci
    return subprocess.run(args, capture_output=True, text=True, env=env)


class Phonemize(unittest.TestCase):
    def setUp(self):
        self.cache = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.cache)

    def test_ssml_overrides_and_chunks(self):
        shutil.copytree(os.path.join(G2P_CACHE, "duzudadeve"), os.path.join(self.cache, "duzudadeve"))
        text = ("I say <phoneme alphabet='ipa' ph='təˈmeɪtoʊ'>tomato</phoneme>, <sub alias='World Health "
                "Organization'>WHO</sub> said <say-as interpret-as='date'>12/25/2023</say-as>.")
        result = run([PHONEMIZE, "--language", "en", "--ssml", *LEXICON, "--chunk", "10", text], self.cache)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertIn("text: I say tomato, World Health Organization said December twenty-fifth twenty "
                      "twenty-three.", lines)
        self.assertIn("override 2 tomato: təˈmeɪtoʊ", lines)
        self.assertEqual(lines[lines.index("override 2 tomato: təˈmeɪtoʊ") + 1],
                         "spoken: I say tomato, World Health Organization said December twenty-fifth twenty "
                         "twenty-three.")
        self.assertIn("tomato\ttəˈmeɪtoʊ\toverride", lines)
        chunks = [line[len("chunk: "):] for line in lines if line.startswith("chunk: ")]
        self.assertTrue(chunks)
        self.assertTrue(all(len(c) <= 10 for c in chunks))

    def test_chunks_of_the_spoken_form_cut_after_spaces_and_punctuation(self):
        text = "I say <sub alias='World Health Organization'>WHO</sub>, said it."
        result = run([PHONEMIZE, "--language", "en", "--ssml", "--chunk", "10", text], self.cache)
        self.assertEqual(result.returncode, 0, result.stderr)
        chunks = [line[len("chunk: "):] for line in result.stdout.splitlines() if line.startswith("chunk: ")]
        # "Organization," has no cut inside it, so it is cut hard after ten characters.
        self.assertEqual(chunks, ["I say", "World", "Health", "Organizati", "on, said", "it."])

    def test_check_reports_each_difference(self):
        table = os.path.join(self.cache, "table.tsv")
        with open(table, "w", encoding="utf-8") as f:
            f.write("# input, then its spoken form\nIt costs $25.\tIt costs twenty five dollars.\n"
                    "Room 101\tRoom one hundred one\n")
        result = run([PHONEMIZE, "--language", "en", "--check", table], self.cache)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        lines = result.stdout.splitlines()
        self.assertIn("ok\tIt costs $25.", lines)
        at = lines.index("DIFFERS\tRoom 101")
        self.assertEqual(lines[at + 1:at + 3], ["\texpected: Room one hundred one",
                                                "\tgot:      Room one hundred and one"])
        self.assertEqual(lines[-1], "1 of 2 as expected")

    def test_override_after_a_typographic_apostrophe(self):
        # Text pasted from a word processor carries U+2019: the override must land on the word it marks.
        shutil.copytree(os.path.join(G2P_CACHE, "duzudadeve"), os.path.join(self.cache, "duzudadeve"))
        text = "don\u2019t <phoneme ph='k æ t'>say</phoneme> so"
        result = run([PHONEMIZE, "--language", "en", "--ssml", *LEXICON, text], self.cache)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertIn("say\tkæt\toverride", lines)
        self.assertFalse(any(line.startswith("so\t") and line.endswith("\toverride") for line in lines))

    def test_word_missing_from_the_lexicon(self):
        shutil.copytree(os.path.join(G2P_CACHE, "duzudadeve"), os.path.join(self.cache, "duzudadeve"))
        result = run([PHONEMIZE, "--language", "en", *LEXICON, "NASA met the zorbs"], self.cache)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("zorbs\tzɑɹbs\tG2P model", result.stdout.splitlines())
        self.assertIn("NASA\tˈɛnˈeɪˈɛsˈeɪ\tinitialism", result.stdout.splitlines())

    def test_without_the_g2p_models(self):
        result = run([PHONEMIZE, "--language", "en", *LEXICON, "the zorbs"], self.cache)
        self.assertNotEqual(result.returncode, 0)
        vocab = os.path.join(self.cache, "duzudadeve", "Models", "kokoro", "g2p_vocab.json")
        self.assertIn("Failed to load G2P g2p_vocab.json: g2p_vocab.json not found at " + vocab, result.stderr)
        result = run([PHONEMIZE, "--language", "en", *LEXICON, "the zorbs"], self.cache, ci="1")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("zorbs\t\t(no pronunciation)", result.stdout.splitlines())
        self.assertIn("G2P unavailable in CI, returning nil for word: zorbs", result.stderr)


class FrenchAndSpanish(unittest.TestCase):
    def setUp(self):
        self.cache = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.cache)

    def with_model(self):
        shutil.copytree(os.path.join(MULTILINGUAL_CACHE, "duzudadeve"), os.path.join(self.cache, "duzudadeve"))

    def test_french_table_with_the_model_asked_once_per_word(self):
        self.with_model()
        table = os.path.join(EXAMPLES, "sentences", "fr.tsv")
        result = run([PHONEMIZE, *FRENCH, "--verbose", "--repeat", "2", "--check", table], self.cache)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(lines.count("all 27 as expected"), 2)
        second = lines.index("pass 2")
        asked = [line for line in lines[:second] if line.startswith("fallback: ")]
        self.assertEqual(asked, ["fallback: kiwi -> kivi", "fallback: taxi -> tasi", "fallback: wagon -> vagon",
                                 "fallback: boxe -> bose", "fallback: week -> veek", "fallback: end -> end"])
        self.assertFalse([line for line in lines[second:] if line.startswith("fallback: ")])

    def test_french_without_the_model(self):
        kokoro = os.path.join(self.cache, "duzudadeve", "Models", "kokoro")
        result = run([PHONEMIZE, *FRENCH, "Le kiwi est là."], self.cache)
        self.assertNotEqual(result.returncode, 0)
        self.assertTrue(result.stderr.rstrip().endswith(
            "Failed to load multilingual G2P ONNX Runtime model: MultilingualG2PEncoder.mlmodelc not found at "
            + os.path.join(kokoro, "MultilingualG2PEncoder.mlmodelc")), result.stderr)
        result = run([PHONEMIZE, *FRENCH, "Le kiwi est là."], self.cache, ci="1")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.splitlines()[1:], ["\tlə ɛ lˈa."])
        self.assertIn("Multilingual G2P unavailable in CI, returning nil for word: kiwi", result.stderr)

    def test_spanish_table_and_lexicon(self):
        result = run([PHONEMIZE, "--language", "es", "--check", os.path.join(EXAMPLES, "sentences", "es.tsv")],
                     self.cache)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("all 25 as expected", result.stdout.splitlines())
        lexicon = os.path.join(EXAMPLES, "lexicon", "es_lexicon_cache.json")
        result = run([PHONEMIZE, "--language", "es", "--lexicon", lexicon, "Me gusta la pizza."], self.cache)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.splitlines()[1:], ["\tme ɣˈusta la pˈitsa."])


class SentencePieceEncode(unittest.TestCase):
    def test_same_ids_as_spm_encode(self):
        lines = ["Hello world", "Prix: 5 €", "  two  spaces", "鬱 and 😀"]
        ours = subprocess.run([ENCODE, "--model", SPM_MODEL, *lines], capture_output=True, text=True, check=True)
        theirs = subprocess.run(["spm_encode", "--model=" + SPM_MODEL, "--output_format=id"],
                                input="\n".join(lines) + "\n", capture_output=True, text=True, check=True)
        self.assertEqual(ours.stdout, theirs.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
