"""Renders one meeting of drawn voices for the speaker tests and benchmarks, the same for the same draw.

    make_meeting.py FAMILY VOICES SECONDS SEED OUT [LONGEST_GAP] [loop=LOOP] [cast=NAME:PITCH:SPEED,...]

FAMILY is `espeak` (espeak-ng's voices and variants), `flite` (flite's voices through ffmpeg's flite
source), `festival` (festival's diphone voices) or `foreign` (festival's Czech, Finnish and Catalan voices
reading English); nothing is tuned on the last three. The seed draws everything: the voices (distinct variants),
each one's pitch, pace and level, the sentences (from the word lists below), turn lengths of 1 to 20 s,
gaps of -0.3 s (the next voice begins before the last ends) to LONGEST_GAP (3 s unless given), so some are
shorter than the detector's pause, each turn's level (0 to -12 dB: a speaker leaning back, a second microphone), and the
noise of a fan or of typing on some turns. Into OUT (written as a hidden folder beside it and renamed
into place, so two runs of the same draw never see half a meeting):
- meeting.wav: 16 kHz mono 16-bit;
- truth.u8: one byte per 10 ms, bit k set while voice k speaks (0: nobody, two bits: overlap);
- turns.txt: a line a turn, "voice startMs endMs";
- meeting.json: the voices drawn and every turn (voice, start and end in ms, level, noise, text).

With loop=LOOP the meeting is a conversation of LOOP seconds played over and over until SECONDS, as a call
that repeats itself: turns of one or two sentences from a list of thirty, each voice rendering each
sentence once (so it says it the same way every time) at its own level, without noise, 0.25 to 1.4 s
between turns (under 0.45 s a third of the time). cast= names the voices instead of drawing them
(espeak-ng voice names, their pitch and speed)."""
import json
import math
import os
import random
import re
import shutil
import subprocess
import sys
import wave

import numpy as np

# Two American men, an Italian man and woman reading English by their own language's rules; and a Czech
# man, a Finnish man, a Catalan woman and a Czech woman, the same way.
from make_festival_voices import VOICES as FESTIVAL_VOICES
from make_foreign_voices import VOICES as FOREIGN_VOICES

RATE = 16000
FRAME = RATE // 100  # 10 ms

# Base voices give the accent, variants the timbre; a meeting never draws a variant twice.
ESPEAK_BASES = ["en-us", "en-gb", "en-gb-scotland", "en-gb-x-rp", "en-gb-x-gbclan", "en-gb-x-gbcwmd", "en-029",
                "en-us-nyc"]
ESPEAK_VARIANTS = ["m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "f1", "f2", "f3", "f4", "f5", "Annie", "Mike",
                   "david", "belinda", "Andrea", "edward", "Andy", "linda", "Alex", "Alicia", "Gene", "Jacky", "Lee",
                   "max", "paul", "quincy", "rob", "robert", "steph", "zac", "john", "adam", "benjamin", "caleb",
                   "iven", "michel", "norbert", "shelby", "travis", "victor", "grandma", "grandpa", "anika"]
FLITE_VOICES = ["awb", "rms", "kal16", "slt", "kal"]
HELD_OUT_VOICES = {"flite": FLITE_VOICES, "festival": FESTIVAL_VOICES, "foreign": FOREIGN_VOICES}

SUBJECTS = ["the team", "our customer", "the new build", "finance", "the supplier", "marketing", "the night shift",
            "my manager", "the design group", "the support desk", "everyone here", "the lawyers", "our partner",
            "the school", "the council", "the landlord", "the new intern", "the sales office", "the board",
            "the warehouse", "the printer", "the vendor", "the research lab", "the mobile team", "the auditors"]
VERBS = ["wants to move", "has to finish", "asked about", "is still waiting for", "will look at", "promised to send",
         "forgot to check", "would like to change", "already approved", "cannot find", "needs to review",
         "is worried about", "took over", "could not open", "started rewriting", "wrote to us about",
         "should ship", "keeps asking for", "agreed to pay for", "is testing"]
OBJECTS = ["the budget", "the release notes", "the contract", "the second floor", "the delivery dates",
           "the onboarding guide", "the shared calendar", "the safety audit", "the price list", "the old laptops",
           "the holiday rota", "the login page", "the tax forms", "the survey results", "the parking permits",
           "the sample boxes", "the backup drives", "the quarterly report", "the kitchen plans", "the train tickets",
           "the slide deck", "the test results", "the new logo", "the payroll export", "the meeting notes"]
WHENS = ["by Friday", "before the holidays", "next week", "this afternoon", "at the end of the month",
         "after lunch", "tomorrow morning", "in the spring", "on Monday", "before the board meets", "tonight",
         "as soon as possible", "in two weeks", "after the audit", "later today"]
OPENERS = ["well", "so", "right", "honestly", "okay", "look", "actually", "to be fair", "you know", "I think",
           "as far as I know", "if I remember correctly", "frankly"]
SHORT = ["Yes, exactly.", "Right.", "Okay, sounds good.", "I agree.", "Hmm, not sure.", "Sure.", "Thanks.",
         "Good point.", "Really?", "No, not yet.", "Fair enough.", "Makes sense.", "Go on.", "Wait a second.",
         "That works for me.", "Absolutely."]
NUMBERS = ["two", "three", "five", "seven", "twelve", "twenty", "forty", "a hundred", "half", "a third of"]


def sentence(rng):
    form = rng.random()
    if form < 0.5:
        text = "%s %s %s %s." % (rng.choice(SUBJECTS), rng.choice(VERBS), rng.choice(OBJECTS), rng.choice(WHENS))
    elif form < 0.7:
        text = "%s, %s %s %s." % (rng.choice(OPENERS), rng.choice(SUBJECTS), rng.choice(VERBS), rng.choice(OBJECTS))
    elif form < 0.85:
        text = "Can %s look at %s %s?" % (rng.choice(SUBJECTS), rng.choice(OBJECTS), rng.choice(WHENS))
    else:
        text = "About %s of %s are still open, and %s %s them." % (rng.choice(NUMBERS), rng.choice(OBJECTS),
                                                                   rng.choice(SUBJECTS), rng.choice(VERBS))
    return text[0].upper() + text[1:]


def text_for(rng, seconds):
    if seconds < 2.5:
        # A word or two said back: as many short answers as fill the turn.
        parts = [rng.choice(SHORT)]
        while len(" ".join(parts).split()) < seconds * 2.5:
            parts.append(rng.choice(SHORT))
        return " ".join(parts)
    # About two and a half words a second; more than enough, the turn is cut to its length.
    words, parts = 0, []
    while words < seconds * 3.2 + 2:
        s = sentence(rng)
        parts.append(s)
        words += len(s.split())
    return " ".join(parts)


def draw_voices(rng, family, count):
    voices = []
    if family == "espeak":
        variants = ESPEAK_VARIANTS[:]
        rng.shuffle(variants)
        for k in range(count):
            voices.append({"name": "%s+%s" % (rng.choice(ESPEAK_BASES), variants[k]),
                           "pitch": int(20 + rng.random() * 60), "speed": int(140 + rng.random() * 45),
                           "level": -4 * rng.random()})
    else:
        names = HELD_OUT_VOICES[family][:]
        if count > len(names):
            sys.exit("%s has %d voices, not %d" % (family, len(names), count))
        rng.shuffle(names)
        for k in range(count):
            voices.append({"name": names[k], "pitch": round(0.92 + rng.random() * 0.16, 3),
                           "speed": round(0.9 + rng.random() * 0.2, 3), "level": -4 * rng.random()})
    return voices


def pcm(data):
    return np.frombuffer(data, dtype="<i2").astype(np.float32) / 32768.0


def render_espeak(voice, text):
    espeak = subprocess.run(["espeak-ng", "-v", voice["name"], "-p", str(voice["pitch"]), "-s", str(voice["speed"]),
                             "--stdout", text], check=True, capture_output=True).stdout
    resampled = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-f", "wav", "-i", "-",
                                "-ar", str(RATE), "-ac", "1", "-f", "s16le", "-"], input=espeak, check=True,
                               capture_output=True).stdout
    return pcm(resampled)


def render_flite(voice, text, scratch):
    # The text goes through a file: the filter's own syntax reserves commas and colons.
    textfile = os.path.join(scratch, "turn-%d.txt" % os.getpid())
    with open(textfile, "w") as f:
        f.write(text + "\n")
    shift = voice["pitch"]
    # Pitch moved by playing faster, the pace put back (and changed) by stretching.
    filters = "asetrate=%d,aresample=%d,atempo=%.4f" % (int(RATE * shift), RATE, voice["speed"] / shift)
    out = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                          "flite=textfile=%s:voice=%s" % (textfile, voice["name"]), "-af", filters, "-ar", str(RATE),
                          "-ac", "1", "-f", "s16le", "-"], check=True, capture_output=True).stdout
    return pcm(out)


def shifted(raw, voice):
    """Pitch moved by playing faster, the pace put back (and changed) by stretching."""
    shift = voice["pitch"]
    filters = "asetrate=%d,aresample=%d,atempo=%.4f" % (int(RATE * shift), RATE, voice["speed"] / shift)
    return subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-f", "wav", "-i", "-", "-af",
                           filters, "-ar", str(RATE), "-ac", "1", "-f", "s16le", "-"], input=raw, check=True,
                          capture_output=True).stdout


def festival_wav(voice, text, scratch):
    """The synthesizer's WAV of `text`, or None where it writes nothing (its Italian voices stop at some
    English words with an error, and an empty file)."""
    textfile = os.path.join(scratch, "turn-%d.txt" % os.getpid())
    wavfile = os.path.join(scratch, "turn-%d.wav" % os.getpid())
    with open(textfile, "w") as f:
        f.write(text + "\n")
    if os.path.exists(wavfile):
        os.remove(wavfile)
    # The synthesizer names every diphone it lacks and stands in for: kept for a failure only.
    done = subprocess.run(["text2wave", "-eval", "(voice_%s)" % voice["name"], "-otype", "riff", "-F", str(RATE),
                           "-o", wavfile, textfile], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("text2wave failed for %s:\n%s" % (voice["name"], done.stderr))
    raw = b""
    if os.path.exists(wavfile):
        with open(wavfile, "rb") as f:
            raw = f.read()
        os.remove(wavfile)
    return raw if len(raw) > 44 else None


def render_festival(voice, text, scratch):
    raw = festival_wav(voice, text, scratch)
    if raw is not None:
        return pcm(shifted(raw, voice))
    # Sentence by sentence, leaving out those the voice cannot say.
    said = []
    for part in re.split(r"(?<=[.?!]) ", text):
        raw = festival_wav(voice, part, scratch)
        if raw is not None:
            said.append(pcm(shifted(raw, voice)))
    return np.concatenate(said) if said else np.zeros(0, dtype=np.float32)


def render(family, voice, text, scratch):
    if family == "espeak":
        return render_espeak(voice, text)
    if family == "flite":
        return render_flite(voice, text, scratch)
    return render_festival(voice, text, scratch)


# WAVs of one ffmpeg run in render_all: an ffmpeg started costs about a third of a second of CPU (its loader
# binds some two hundred libraries), which had been most of a call's rendering.
BATCH = 24


def resampled_each(wavs, scratch):
    """What render_espeak's ffmpeg makes of each WAV of `wavs`, in one ffmpeg run: each stream is resampled
    apart, its samples those of a run of its own."""
    arguments = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin"]
    for k, raw in enumerate(wavs):
        name = os.path.join(scratch, "turn-%d-in%d.wav" % (os.getpid(), k))
        with open(name, "wb") as f:
            f.write(raw)
        arguments += ["-f", "wav", "-i", name]
    outs = [os.path.join(scratch, "turn-%d-out%d.raw" % (os.getpid(), k)) for k in range(len(wavs))]
    for k, name in enumerate(outs):
        arguments += ["-map", "%d:a" % k, "-ar", str(RATE), "-ac", "1", "-f", "s16le", "-y", name]
    subprocess.run(arguments, check=True, capture_output=True)
    samples = []
    for k, name in enumerate(outs):
        with open(name, "rb") as f:
            samples.append(pcm(f.read()))
        os.remove(name)
        os.remove(os.path.join(scratch, "turn-%d-in%d.wav" % (os.getpid(), k)))
    return samples


def render_all(family, jobs, scratch):
    """render() of each (voice, text) of `jobs`, the same samples; espeak-ng's resampled by an ffmpeg run for
    every BATCH of them. (flite's streams, pitch-shifted, gave other samples beside another stream in one run;
    festival's are shifted by the same filters: their ffmpeg runs stay one a text.)"""
    if family != "espeak":
        return [render(family, v, text, scratch) for v, text in jobs]
    out = []
    for first in range(0, len(jobs), BATCH):
        out += resampled_each([subprocess.run(["espeak-ng", "-v", v["name"], "-p", str(v["pitch"]), "-s",
                                               str(v["speed"]), "--stdout", text], check=True,
                                              capture_output=True).stdout
                               for v, text in jobs[first:first + BATCH]], scratch)
    return out


def trimmed(samples, seconds):
    """The voiced part, cut to `seconds` at the quietest 10 ms near that length."""
    frames = len(samples) // FRAME
    if frames == 0:
        return samples
    energy = (samples[:frames * FRAME].reshape(frames, FRAME) ** 2).mean(axis=1)
    voiced = np.nonzero(energy > energy.max() * 1e-3)[0]
    if len(voiced) == 0:
        return samples[:0]
    samples = samples[voiced[0] * FRAME:(voiced[-1] + 1) * FRAME]
    energy = energy[voiced[0]:voiced[-1] + 1]
    want = int(seconds * 100)
    if len(energy) > want:
        lo, hi = max(1, want - 30), min(len(energy) - 1, want + 30)
        cut = lo + int(np.argmin(energy[lo:hi + 1]))
        samples = samples[:cut * FRAME].copy()
        fade = min(len(samples), 160)
        samples[len(samples) - fade:] *= np.linspace(1, 0, fade, dtype=np.float32)
    return samples


def fan(nprng, count, level):
    # A fan's hum: white noise whose spectrum falls off above 200 Hz, shaped in one transform.
    white = nprng.standard_normal(count).astype(np.float32)
    spectrum = np.fft.rfft(white)
    hz = np.fft.rfftfreq(count, 1 / RATE)
    shaped = np.fft.irfft(spectrum / np.sqrt(1 + (hz / 200) ** 2), count).astype(np.float32)
    rms = float(np.sqrt((shaped ** 2).mean())) or 1.0
    return shaped * (level / rms)


def typing(nprng, rng, count, level):
    out = np.zeros(count, dtype=np.float32)
    t = 0
    while True:
        t += int(RATE * (0.08 + rng.random() * 0.3))
        if t >= count:
            break
        n = min(count - t, int(RATE * 0.012))
        click = nprng.standard_normal(n).astype(np.float32) * np.exp(-np.arange(n) / (RATE * 0.002))
        out[t:t + n] += click
    peak = float(np.abs(out).max()) or 1.0
    return out * (level * 4 / peak)


# The reference loudness of a turn at 0 dB (RMS of its voiced frames): about -22 dBFS.
REFERENCE = 0.08


def at_level(samples, level):
    """Samples scaled so that their voiced frames' RMS is `level` dB from the reference."""
    frames = len(samples) // FRAME
    if frames == 0:
        return samples
    energy = (samples[:frames * FRAME].reshape(frames, FRAME) ** 2).mean(axis=1)
    loud = energy[energy > energy.max() * 1e-2]
    rms = float(np.sqrt(loud.mean())) if len(loud) else 1.0
    return samples * (REFERENCE * 10 ** (level / 20) / rms)


def next_voice(draws, previous, voice_count):
    """The voice of the next turn: any but the one before (where there are two or more)."""
    voice = int(draws.random() * voice_count)
    if voice == previous and voice_count > 1:
        voice = (voice + 1 + int(draws.random() * (voice_count - 1))) % voice_count
    return voice


def turn_level(draws, level):
    """A third of the turns come over a worse path: 3 to 8 dB quieter than the voice's own `level`."""
    return max(-12.0, level - (3 + 5 * draws.random() if draws.random() < 1 / 3 else 0))


def turn_noise(draws):
    """The noise under a turn (a fan, typing) and how far below the voice, or None."""
    draw = draws.random()
    if draw < 0.15:
        return {"kind": "fan", "below": round(22 + 10 * draws.random(), 1)}
    if draw < 0.25:
        return {"kind": "typing", "below": round(14 + 8 * draws.random(), 1)}
    return None


def drawn_turns(rng, nprng, family, voices, total, longest_gap, scratch):
    """Turns of 1-20 s of drawn sentences until `total` samples: (track, truth, turns)."""
    voice_count = len(voices)
    track = np.zeros(total + RATE * 25, dtype=np.float32)
    truth = np.zeros(len(track) // FRAME + 1, dtype=np.uint8)
    turns = []
    at = int(RATE * (0.5 + rng.random()))
    previous = -1
    rendered = {}
    # As a looped call's (conversation), espeak-ng's turns are rendered a dozen at a time.
    lookahead = 12 if family == "espeak" else 0

    def coming(voice):
        """The (voice, text) of the turns after this one, read off a copy of the draws below as if every turn
        were kept, up to one with typing under it (its clicks draw as many numbers as the turn is long)."""
        peek = random.Random()
        peek.setstate(rng.getstate())
        out = []
        while len(out) < lookahead:
            # The rest of the turn before: its level, its noise, the gap after it.
            turn_level(peek, 0)
            noise = turn_noise(peek)
            if noise and noise["kind"] == "typing":
                break
            peek.random()
            voice = next_voice(peek, voice, voice_count)
            length = 1 + peek.random() * 19
            out.append((voice, text_for(peek, length)))
        return out

    while at < total:
        voice = next_voice(rng, previous, voice_count)
        previous = voice
        length = 1 + rng.random() * 19
        text = text_for(rng, length)
        v = voices[voice]
        if (voice, text) not in rendered:
            wanted = list(dict.fromkeys([(voice, text)] + coming(voice)))
            for key, said in zip(wanted, render_all(family, [(voices[k], t) for k, t in wanted], scratch)):
                rendered[key] = said
        samples = trimmed(rendered.pop((voice, text)), length)
        if len(samples) < FRAME:
            continue
        level = turn_level(rng, v["level"])
        samples = at_level(samples, level)
        noise = turn_noise(rng)
        if noise:
            noise_level = REFERENCE * 10 ** ((level - noise["below"]) / 20)
            extra = fan(nprng, len(samples), noise_level) if noise["kind"] == "fan" else \
                typing(nprng, rng, len(samples), noise_level)
            samples = samples + extra
        end = min(len(track), at + len(samples))
        track[at:end] += samples[:end - at]
        truth[at // FRAME:(end + FRAME - 1) // FRAME] |= np.uint8(1 << voice)
        turns.append({"voice": voice, "startMs": at * 1000 // RATE, "endMs": end * 1000 // RATE,
                      "level": round(level, 2), "noise": noise, "text": text})
        # The next turn from 0.3 s before this one's end to the longest gap after it.
        gap = -0.3 + rng.random() * (longest_gap + 0.3)
        at = max(at + FRAME, end + int(gap * RATE))
    length = max(total, turns[-1]["endMs"] * RATE // 1000 if turns else total)
    return track[:length], truth[:(length + FRAME - 1) // FRAME], turns


def conversation(rng, family, voices, loop, scratch):
    """One pass of a conversation that repeats itself, `loop` samples long (a whole number of 10-ms frames):
    turns of one or two of thirty sentences, each voice saying each sentence the same way every time."""
    voice_count = len(voices)
    sentences = [sentence(rng) for _ in range(30)]
    said = {}

    def gap_draws(draws):
        return 0.25 + 0.2 * draws.random() if draws.random() < 1 / 3 else 0.45 + 0.95 * draws.random()

    def sentences_of_turn(draws):
        return [int(draws.random() * len(sentences)) for _ in range(1 if draws.random() < 0.5 else 2)]

    # espeak-ng's sentences share their ffmpeg runs (render_all): those of the next turns are rendered too.
    lookahead = 12 if family == "espeak" else 0

    def prefetch(voice, indices):
        """Renders this turn's pairs (voice, sentence) not yet said, together with those of the next turns,
        read off a copy of the draws below as if every turn fitted: what the turns are about to ask for."""
        wanted = list(dict.fromkeys((voice, k) for k in indices if (voice, k) not in said))
        if not wanted:
            return
        peek = random.Random()
        peek.setstate(rng.getstate())
        gap_draws(peek)
        previous = voice
        for _ in range(lookahead):
            voice = next_voice(peek, previous, voice_count)
            for k in sentences_of_turn(peek):
                if (voice, k) not in said and (voice, k) not in wanted:
                    wanted.append((voice, k))
            gap_draws(peek)
            previous = voice
        rendered = render_all(family, [(voices[v], sentences[k]) for v, k in wanted], scratch)
        for (v, k), samples in zip(wanted, rendered):
            said[(v, k)] = at_level(trimmed(samples, 1e9), voices[v]["level"])

    track = np.zeros(loop + RATE * 30, dtype=np.float32)
    turns = []
    at = int(RATE * (0.5 + rng.random()))
    previous = -1
    while True:
        voice = next_voice(rng, previous, voice_count)
        indices = sentences_of_turn(rng)
        pause = np.zeros(int(RATE * 0.15), dtype=np.float32)
        prefetch(voice, indices)
        parts = [said[(voice, indices[0])]] + [p for k in indices[1:] for p in (pause, said[(voice, k)])]
        samples = np.concatenate(parts)
        if len(samples) < FRAME:
            continue
        # A third of the hand-overs shorter than the detector's pause.
        gap = gap_draws(rng)
        if turns and at + len(samples) + int(gap * RATE) > loop:
            break
        previous = voice
        track[at:at + len(samples)] += samples
        turns.append({"voice": voice, "startMs": at * 1000 // RATE, "endMs": (at + len(samples)) * 1000 // RATE,
                      "level": round(voices[voice]["level"], 2), "noise": None,
                      "text": " ".join(sentences[k] for k in indices)})
        at += len(samples) + int(gap * RATE)
    # The pass ends after its last turn's gap; the next pass starts with its first turn's lead-in.
    length = (at + FRAME - 1) // FRAME * FRAME
    truth = np.zeros(length // FRAME, dtype=np.uint8)
    for turn in turns:
        truth[turn["startMs"] // 10:(turn["endMs"] + 9) // 10] |= np.uint8(1 << turn["voice"])
    return track[:length], truth, turns


def write_track(path, passes):
    """The WAV file of the track made of `passes`, one after the other (each an array of float samples)."""
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        for samples in passes:
            w.writeframes((np.clip(samples, -1, 1) * 32767).astype("<i2").tobytes())


def cast_voices(cast):
    voices = []
    for entry in cast.split(","):
        name, pitch, speed = entry.split(":")
        voices.append({"name": name, "pitch": int(pitch), "speed": int(speed), "level": 0.0})
    return voices


def main(family, voice_count, seconds, seed, out, longest_gap=3.0, loop=0.0, cast=""):
    rng = random.Random("%s-%d-%d" % (family, voice_count, seed) + ("-loop%g" % loop if loop else ""))
    nprng = np.random.default_rng(seed)
    voices = cast_voices(cast) if cast else draw_voices(rng, family, voice_count)
    parent = os.path.dirname(os.path.abspath(out))
    os.makedirs(parent, exist_ok=True)
    partial = os.path.join(parent, ".%s.%d" % (os.path.basename(out), os.getpid()))
    shutil.rmtree(partial, ignore_errors=True)
    os.makedirs(partial)

    total = int(seconds * RATE)
    if loop:
        once, once_truth, once_turns = conversation(rng, family, voices, int(loop * RATE) // FRAME * FRAME, partial)
        peak = float(np.abs(once).max())
        if peak > 0.99:
            once *= 0.99 / peak
        # Whole turns only: the pass the meeting ends in stops before its first turn that would run past the end.
        passes, truth_parts, turns = [], [], []
        start = 0
        while start < total:
            kept = [t for t in once_turns if start + t["endMs"] * RATE // 1000 <= total]
            if not kept:
                break
            for t in kept:
                turns.append(dict(t, startMs=t["startMs"] + start * 1000 // RATE,
                                  endMs=t["endMs"] + start * 1000 // RATE))
            if len(kept) == len(once_turns):
                passes.append(once)
                truth_parts.append(once_truth)
                start += len(once)
                continue
            cut = (start + once_turns[len(kept)]["startMs"] * RATE // 1000) - start
            cut = cut // FRAME * FRAME
            passes.append(once[:cut])
            truth_parts.append(once_truth[:cut // FRAME])
            start += cut
            break
        write_track(os.path.join(partial, "meeting.wav"), passes)
        truth = np.concatenate(truth_parts)
        described = {"family": family, "seed": seed, "seconds": seconds, "loopSeconds": len(once) / RATE,
                     "voices": voices, "turns": once_turns}
    else:
        track, truth, turns = drawn_turns(rng, nprng, family, voices, total, longest_gap, partial)
        peak = float(np.abs(track).max())
        if peak > 0.99:
            track *= 0.99 / peak
        write_track(os.path.join(partial, "meeting.wav"), [track])
        described = {"family": family, "seed": seed, "seconds": seconds, "voices": voices, "turns": turns}
    truth.tofile(os.path.join(partial, "truth.u8"))
    with open(os.path.join(partial, "turns.txt"), "w") as f:
        for turn in turns:
            f.write("%d %d %d\n" % (turn["voice"], turn["startMs"], turn["endMs"]))
    with open(os.path.join(partial, "meeting.json"), "w") as f:
        json.dump(described, f, indent=1)
    for name in os.listdir(partial):
        if name.startswith("turn-"):
            os.remove(os.path.join(partial, name))
    if os.path.exists(out):
        shutil.rmtree(partial)
        return
    try:
        os.rename(partial, out)
    except OSError:
        # Another run of the same draw got there first.
        shutil.rmtree(partial, ignore_errors=True)


if __name__ == "__main__":
    positional = [a for a in sys.argv[1:] if "=" not in a]
    options = dict(a.split("=", 1) for a in sys.argv[1:] if "=" in a)
    if len(positional) not in (5, 6) or positional[0] not in ("espeak", "flite", "festival", "foreign") or \
            set(options) - {"loop", "cast"}:
        sys.exit(__doc__)
    main(positional[0], int(positional[1]), float(positional[2]), int(positional[3]), positional[4],
         float(positional[5]) if len(positional) == 6 else 3.0, float(options.get("loop", 0)),
         options.get("cast", ""))
