"""Renders the speakers of the diarizer's voice table with espeak-ng: six voices of different pitch
and accent, each saying the same twelve sentences (so that what tells them apart is the voice, not
the words), one 16-bit WAV per voice and sentence: voice-<v>-<s>.wav in the output folder."""
import os
import subprocess
import sys

VOICES = [
    ("en-us+Annie", 70),
    ("en-gb+Mike", 35),
    ("en-us+david", 20),
    ("en-gb-scotland+belinda", 55),
    ("en-gb-x-rp+Andrea", 62),
    ("en-029+edward", 28),
]

SENTENCES = [
    "Good morning everyone, thanks for joining so early this week.",
    "I wanted to start with the numbers from last week, because they surprised me.",
    "The new build went out on Tuesday, and by Thursday twice as many people tried it.",
    "A few wrote to say the first download took too long on hotel networks.",
    "So the plan is simple: make the first run faster and watch the crash reports.",
    "Can you all see the timeline on my screen now, or should I share it again?",
    "The blue bars are the tasks we agreed on in March, the grey ones slipped.",
    "I think the storage work is the one to watch, it touches every other part.",
    "If we start the migration now, we have six weeks of margin before August.",
    "The migration also needs a rollback path, and I have not seen it written down.",
    "Most of the crash reports come from one old graphics driver on older laptops.",
    "Let me check how many people use that driver and post the number after lunch.",
]


def main(out):
    os.makedirs(out, exist_ok=True)
    for v, (voice, pitch) in enumerate(VOICES):
        for s, text in enumerate(SENTENCES):
            path = os.path.join(out, "voice-%d-%d.wav" % (v, s))
            subprocess.run(["espeak-ng", "-v", voice, "-p", str(pitch), "-s", "165", "-w", path, text], check=True)


if __name__ == "__main__":
    main(sys.argv[1])
