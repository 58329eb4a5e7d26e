"""Renders the held-out table of a third synthesizer: festival's diphone voices saying the sentences of
flite's table, one 16-bit 16 kHz WAV per voice and sentence: festival-<v>-<s>.wav in the output folder.
No constant of the diarizer is set on this table; only the final checks read it."""
import os
import subprocess
import sys
import tempfile

from make_flite_voices import SENTENCES

# Two American men (kal, ked) and an Italian man and woman (pc, lp) reading the English sentences by their
# own language's rules: four people recorded as diphones, none of them a voice of the other tables.
VOICES = ["kal_diphone", "ked_diphone", "pc_diphone", "lp_diphone"]


def main(out):
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        textfile = os.path.join(scratch, "sentence.txt")
        for v, voice in enumerate(VOICES):
            for s, text in enumerate(SENTENCES):
                with open(textfile, "w") as f:
                    f.write(text + "\n")
                path = os.path.join(out, "festival-%d-%d.wav" % (v, s))
                # The synthesizer names every diphone it lacks and stands in for: kept for a failure only.
                done = subprocess.run(["text2wave", "-eval", "(voice_%s)" % voice, "-otype", "riff", "-F", "16000",
                                       "-o", path, textfile], capture_output=True, text=True)
                if done.returncode != 0 or not os.path.exists(path):
                    sys.exit("text2wave failed for %s, sentence %d:\n%s" % (voice, s, done.stderr))


if __name__ == "__main__":
    main(sys.argv[1])
