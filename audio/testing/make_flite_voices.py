"""Renders the held-out table of a second synthesizer: flite's voices (through ffmpeg's flite source),
each saying twelve sentences of its own that no other table holds, one 16-bit 16 kHz WAV per voice
and sentence: flite-<v>-<s>.wav in the output folder. No constant of the diarizer is set on this
table; only the final checks read it."""
import os
import subprocess
import sys
import tempfile

# Three men and a woman, each recorded from a different person.
VOICES = ["awb", "rms", "kal16", "slt"]

SENTENCES = [
    "Right, the first thing on my list is the school trip in the spring.",
    "The bus company wants the deposit by the end of this month at the latest.",
    "Three parents offered to come along, which is one more than we need.",
    "I asked the museum whether the children can eat their lunch in the garden.",
    "They said yes, as long as somebody takes the rubbish back with them.",
    "The weather last year was awful, so please pack a coat for everyone.",
    "Has anybody checked whether the new pupils have their forms signed?",
    "Two of them are still missing, and I will ring the families tonight.",
    "We also need a list of allergies before the kitchen plans the packed lunches.",
    "The head teacher would like a short report on how the day went afterwards.",
    "If it rains all morning, we can move the visit to the week after.",
    "Let us meet again on Thursday and go through the timetable once more.",
]


def main(out):
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        for v, voice in enumerate(VOICES):
            for s, text in enumerate(SENTENCES):
                # The text goes through a file: the filter's own syntax reserves commas and colons.
                textfile = os.path.join(scratch, "sentence.txt")
                with open(textfile, "w") as f:
                    f.write(text + "\n")
                path = os.path.join(out, "flite-%d-%d.wav" % (v, s))
                subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                "flite=textfile=%s:voice=%s" % (textfile, voice), "-ar", "16000", "-ac", "1", "-c:a",
                                "pcm_s16le", path], check=True)


if __name__ == "__main__":
    main(sys.argv[1])
