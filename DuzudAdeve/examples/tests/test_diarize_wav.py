#!/usr/bin/python3
"""diarize-wav as a new user runs it: local-hub serves the generated Sortformer and LS-EEND sets, REGISTRY_URL
points at it and XDG_DATA_HOME at a scratch folder; the first run downloads, the second makes no request.

  test_diarize_wav.py DIARIZE_WAV LOCAL_HUB SORTFORMER_MODELS TWO_VOICES LSEEND_MODELS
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

DIARIZE, LOCAL_HUB, MODELS, VOICES, LSEEND_MODELS = sys.argv[1:6]
REPOSITORY = "diar-streaming-sortformer-coreml"
LSEEND_REPOSITORY = "ls-eend-coreml"
BUNDLE = os.path.join("v3", "fp16", "SortformerOffline_v2.1.mlmodelc")


def LocalHub():
    """The hub program over the Sortformer and LS-EEND sets."""
    return local_hub.LocalHub(LOCAL_HUB, {REPOSITORY: os.path.join(MODELS, REPOSITORY),
                                          LSEEND_REPOSITORY: os.path.join(LSEEND_MODELS, LSEEND_REPOSITORY)})


def reference_turns():
    turns = []
    with open(os.path.join(VOICES, "two-voices.rttm")) as f:
        for line in f:
            fields = line.split()
            turns.append((fields[7], float(fields[3]), float(fields[3]) + float(fields[4])))
    return turns


class DiarizeWav(unittest.TestCase):
    def setUp(self):
        self.data = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.data)

    def run_diarize(self, hub, *args, diarizer="sortformer-offline"):
        env = {k: v for k, v in os.environ.items() if k not in ("CI", "MODEL_REGISTRY_URL")}
        env.update(REGISTRY_URL=hub.url, XDG_DATA_HOME=self.data)
        result = subprocess.run([DIARIZE, "--diarizer", diarizer, *args,
                                 os.path.join(VOICES, "two-voices.wav")],
                                capture_output=True, text=True, env=env, timeout=240)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def der(self, stdout):
        match = re.search(r"^DER ([0-9.]+)% \(collar ([0-9.]+) s\): miss ([0-9.]+) s, false alarm ([0-9.]+) s, "
                          r"confusion ([0-9.]+) s of ([0-9.]+) s of speech$", stdout, re.MULTILINE)
        self.assertIsNotNone(match, stdout)
        return [float(g) for g in match.groups()]

    def test_downloads_once_and_finds_both_voices(self):
        rttm = os.path.join(VOICES, "two-voices.rttm")
        with LocalHub() as hub:
            first = self.run_diarize(hub, "--reference", rttm)
            counts = hub.close()
        self.assertIn("downloading", first.stderr)
        self.assertIn("100%", first.stderr)
        self.assertGreater(int(counts["file requests"]), 0)
        self.assertTrue(os.path.exists(os.path.join(self.data, "DuzudAdeve", "Models", "sortformer", BUNDLE,
                                                    "model.onnx")))

        # One line per segment: two speakers, each reference turn found within two output frames by the
        # speaker that holds its voice, on both sides of every window join (22.72 s apart).
        segments = []
        for line in first.stdout.splitlines():
            if line.startswith("S"):
                speaker, start, end, activity = line.split("\t")
                segments.append((speaker, float(start), float(end)))
                self.assertTrue(activity.startswith("activity "), line)
                self.assertTrue(0.5 < float(activity.split()[1]) <= 1.0, line)
        self.assertEqual({s for s, _, _ in segments}, {"S1", "S2"})
        self.assertEqual([s[1] for s in segments], sorted(s[1] for s in segments))
        self.assertIn("speaker S1 is A", first.stdout.splitlines())
        self.assertIn("speaker S2 is B", first.stdout.splitlines())
        slot = {"A": "S1", "B": "S2"}
        for speaker, start, end in reference_turns():
            self.assertTrue(any(s == slot[speaker] and abs(a - start) <= 0.161 and abs(b - end) <= 0.161
                                for s, a, b in segments), (speaker, start, end))
        der, collar, miss, false_alarm, confusion, speech = self.der(first.stdout)
        self.assertLess(der, 2.0)
        self.assertEqual(collar, 0.25)
        self.assertEqual(confusion, 0.0)

        with LocalHub() as hub:
            second = self.run_diarize(hub, "--reference", rttm)
            counts = hub.close()
        self.assertEqual(counts, {"file requests": "0", "listing requests": "0"})
        self.assertEqual(second.stdout, first.stdout)

        # Without a collar the turn boundaries count: the rate rises, a little.
        with LocalHub() as hub:
            strict = self.run_diarize(hub, "--reference", rttm, "--collar", "0")
        strict_der = self.der(strict.stdout)[0]
        self.assertGreater(strict_der, der)
        self.assertLess(strict_der, 10.0)

    def test_streaming_sortformer(self):
        rttm = os.path.join(VOICES, "two-voices.rttm")
        with LocalHub() as hub:
            streamed = self.run_diarize(hub, "--stream-ms", "20", "--reference", rttm, diarizer="sortformer")
            counts = hub.close()
        self.assertGreater(int(counts["file requests"]), 0)
        self.assertTrue(os.path.exists(os.path.join(self.data, "DuzudAdeve", "Models", "sortformer", "v3", "fp16",
                                                    "Sortformer_v2.1.mlmodelc", "model.onnx")))
        lines = streamed.stdout.splitlines()
        # A turn shows as tentative while it plays, then as final.
        tentative = [line for line in lines if line.startswith("~\t")]
        final = [line for line in lines if line.startswith("+\t")]
        self.assertGreater(len(tentative), 20)
        self.assertEqual(len(final), 12)
        first_final = lines.index(final[0])
        self.assertTrue(any(lines.index(t) < first_final for t in tentative))
        self.assertLess(self.der(streamed.stdout)[0], 5.0)
        self.assertIn("speaker S1 is A", lines)
        self.assertIn("speaker S2 is B", lines)
        turns = [line for line in lines if line.startswith("S")]
        self.assertEqual(len(turns), 12)

        # One complete call gives the same turns; the model is not fetched again.
        with LocalHub() as hub:
            complete = self.run_diarize(hub, "--complete", "--reference", rttm, diarizer="sortformer")
            counts = hub.close()
        self.assertEqual(counts, {"file requests": "0", "listing requests": "0"})
        self.assertEqual([line for line in complete.stdout.splitlines() if line.startswith("S")], turns)

        # An enrolled voice comes out under its name.
        with LocalHub() as hub:
            enrolled = self.run_diarize(hub, "--enroll", "Bea=" + os.path.join(VOICES, "voice-b.wav"), "--reference",
                                        rttm, diarizer="sortformer:fastV2_1")
        lines = enrolled.stdout.splitlines()
        self.assertIn("enrolled Bea in slot S1", lines)
        self.assertIn("speaker Bea is B", lines)
        self.assertEqual(len([line for line in lines if line.startswith("Bea\t")]), 6)

    def test_streaming_lseend(self):
        rttm = os.path.join(VOICES, "two-voices.rttm")
        with LocalHub() as hub:
            streamed = self.run_diarize(hub, "--stream-ms", "20", "--reference", rttm, diarizer="lseend:dihard3:100ms")
            counts = hub.close()
        self.assertGreater(int(counts["file requests"]), 0)
        self.assertTrue(os.path.exists(os.path.join(self.data, "DuzudAdeve", "Models", "ls-eend", "dih3", "optimized",
                                                    "dih3", "100ms", "ls_eend_dih3_100ms.mlmodelc", "model.onnx")))
        lines = streamed.stdout.splitlines()
        # Every turn is final as soon as the model has heard it: twelve final lines as the file plays.
        self.assertEqual(len([line for line in lines if line.startswith("+\t")]), 12)
        self.assertLess(self.der(streamed.stdout)[0], 5.0)
        self.assertIn("speaker S1 is A", lines)
        self.assertIn("speaker S2 is B", lines)
        turns = [line for line in lines if line.startswith("S")]
        self.assertEqual(len(turns), 12)
        # The warm-up is dropped, not shifted into the output: the first turn starts with voice A's.
        first = turns[0].split("\t")
        self.assertEqual(first[0], "S1")
        self.assertAlmostEqual(float(first[1]), reference_turns()[0][1], delta=0.101)

        # The default model is the same one, not fetched again; one complete call gives the same turns.
        with LocalHub() as hub:
            complete = self.run_diarize(hub, "--complete", "--reference", rttm, diarizer="lseend")
            counts = hub.close()
        self.assertEqual(counts, {"file requests": "0", "listing requests": "0"})
        self.assertEqual([line for line in complete.stdout.splitlines() if line.startswith("S")], turns)

        with LocalHub() as hub:
            enrolled = self.run_diarize(hub, "--enroll", "Bea=" + os.path.join(VOICES, "voice-b.wav"), "--reference",
                                        rttm, diarizer="lseend")
        lines = enrolled.stdout.splitlines()
        self.assertIn("enrolled Bea in slot S2", lines)
        self.assertIn("speaker Bea is B", lines)
        self.assertEqual(len([line for line in lines if line.startswith("Bea\t")]), 6)

    def test_refuses_what_it_does_not_know(self):
        for args in (["--diarizer", "nobody", "x.wav"], ["--diarizer", "sortformer-offline"],
                     ["--diarizer", "sortformer:slowV9", "x.wav"], ["--diarizer", "sortformer:fastV2_1:int4", "x.wav"],
                     ["--diarizer", "sortformer", "--stream-ms", "0", "x.wav"],
                     ["--diarizer", "lseend:dihard3", "x.wav"], ["--diarizer", "lseend:dihard4:100ms", "x.wav"],
                     ["--diarizer", "lseend:ami:150ms", "x.wav"],
                     ["--diarizer", "sortformer", "--enroll", "Bea", "x.wav"],
                     ["--diarizer", "sortformer-offline", "--collar", "-1", "x.wav"],
                     ["--diarizer", "sortformer-offline", "--collar", "0.5s", "x.wav"]):
            result = subprocess.run([DIARIZE, *args], capture_output=True, text=True, timeout=60)
            self.assertEqual(result.returncode, 2, args)
            self.assertIn("usage:", result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
