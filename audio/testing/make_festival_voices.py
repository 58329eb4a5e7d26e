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


def quoted(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def render(out, prefix, voices, sentences):
    """<prefix>-<v>-<s>.wav in `out`: festival's voice `voices[v]` saying `sentences[s]`. One festival a
    voice: loading the voice is most of the time a sentence takes, and the sound is the one text2wave makes."""
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        for v, voice in enumerate(voices):
            paths = [os.path.join(out, "%s-%d-%d.wav" % (prefix, v, s)) for s in range(len(sentences))]
            script = ["(voice_%s)" % voice]
            for text, path in zip(sentences, paths):
                if os.path.exists(path):
                    os.remove(path)
                script.append("(set! utt (utt.synth (Utterance Text %s)))" % quoted(text))
                script.append("(utt.wave.resample utt 16000)")
                script.append("(utt.save.wave utt %s 'riff)" % quoted(path))
            scriptfile = os.path.join(scratch, "render.scm")
            with open(scriptfile, "w") as f:
                f.write("\n".join(script) + "\n")
            # The synthesizer names every diphone it lacks and stands in for: kept for a failure only. It
            # carries on past an error in batch mode, so what it wrote is what tells.
            done = subprocess.run(["festival", "-b", scriptfile], capture_output=True, text=True)
            missing = [s for s, path in enumerate(paths) if not os.path.exists(path) or os.path.getsize(path) <= 44]
            if done.returncode != 0 or missing:
                sys.exit("festival failed for %s, sentences %s:\n%s%s" % (voice, missing, done.stdout, done.stderr))


if __name__ == "__main__":
    render(sys.argv[1], "festival", VOICES, SENTENCES)
