"""Renders the speakers of the diarizer's voice tables with espeak-ng, one 16-bit WAV per voice and
sentence in the output folder:
- voice-<v>-<s>.wav: six voices of different pitch and accent, each saying the same twelve sentences
  (so that what tells them apart is the voice, not the words);
- level-<v>-<s>.wav: four other voices at one pitch, the same twelve sentences;
- heldout-<v>-<s>.wav: four more voices at that pitch, twelve sentences of their own. No constant of
  the diarizer is set on this table: it tells how the others' settings carry over;
- call-<v>-<s>.wav: three voices of a call, each at its own pitch and pace, the first table's
  sentences: the long meetings the whole-meeting speaker pass is judged on. Nothing is set on it."""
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


LEVEL_VOICES = [
    ("en-gb-scotland", 50),
    ("en-029+f3", 50),
    ("en-gb-x-rp+m5", 50),
    ("en-us-nyc+m1", 50),
]

HELDOUT_VOICES = [
    ("en-us", 50),
    ("en-gb+m3", 50),
    ("de", 50),
    ("en-us+f2", 50),
]

HELDOUT_SENTENCES = [
    "Before we begin, has anyone heard back from the supplier about the late parts?",
    "The warehouse in the north moved to the new shelving system over the weekend.",
    "We lost about a day of picking, but the error rate dropped by almost half.",
    "I would like the night shift to try the same layout before the holidays start.",
    "Our biggest customer asked whether we can deliver on Saturdays from next month.",
    "That means two more drivers, or a later start for the people we already have.",
    "The budget for the second quarter leaves room for one driver, not for two.",
    "Could finance look at leasing a smaller van instead of hiring somebody new?",
    "The safety audit is on the fourteenth, and the fire doors still stick in the cold.",
    "Somebody from facilities promised to fix them, but nothing has happened yet.",
    "Please send me your holiday plans by Friday so I can draw up the rota.",
    "That is everything from my side, unless there are questions about the numbers.",
]


# A man, a woman and a slower man, each speaking at a pace of their own.
CALL_VOICES = [
    ("en-us+m3", 30, 160),
    ("en-gb+f4", 85, 175),
    ("en-gb-scotland+m7", 55, 145),
]


def render(out, prefix, voices, sentences):
    for v, (voice, pitch, *pace) in enumerate(voices):
        speed = pace[0] if pace else 165
        for s, text in enumerate(sentences):
            path = os.path.join(out, "%s-%d-%d.wav" % (prefix, v, s))
            subprocess.run(["espeak-ng", "-v", voice, "-p", str(pitch), "-s", str(speed), "-w", path, text],
                           check=True)


def main(out):
    os.makedirs(out, exist_ok=True)
    render(out, "voice", VOICES, SENTENCES)
    render(out, "level", LEVEL_VOICES, SENTENCES)
    render(out, "heldout", HELDOUT_VOICES, HELDOUT_SENTENCES)
    render(out, "call", CALL_VOICES, SENTENCES)


if __name__ == "__main__":
    main(sys.argv[1])
